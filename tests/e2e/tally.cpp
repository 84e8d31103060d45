// Tally, a made-up product for the publisher's path test: a program that does
// nothing and ends at once, whatever its arguments (the setup runs it once
// with "-unpack").
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return 0; }
