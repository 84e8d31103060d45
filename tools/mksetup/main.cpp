// mksetup: builds, lists, inspects, extracts and verifies setup programs.
#include <iostream>

#include "commands.h"

int main(int argc, char** argv) { return RunMksetup(argc, argv, std::cout, std::cerr); }
