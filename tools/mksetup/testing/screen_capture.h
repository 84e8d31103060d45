// The screens of an interactive run: the driver program that runs a setup on
// the virtual display, presses each dialog's default button and saves every
// new screen as a BMP; and those BMPs turned into PNG files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SetupTestOptions;

// The driver's file name for a Wine of bits: screen-driver32.exe or screen-driver64.exe.
std::string ScreenDriverName(int bits);
// Beside mksetup, in ../share/mksetup, or in the build tree of the Windows
// preset of the same width; "" when none is there.
std::string LocateScreenDriver(const std::string& programDir, int bits);
// Where the PNG files go: --screens, else screens/ in the run's kept folder,
// else screens/ in the current folder.
std::string ScreensFolder(const SetupTestOptions& options, const std::string& runDir);
// Turns every NN-*.bmp of from (in name order) into <to>/<phase>-NN-*.png.
// The paths of the PNG files; *problem when one could not be read or written.
std::vector<std::string> SaveScreens(const std::string& from, const std::string& to, const std::string& phase,
                                     std::string* problem);
// A BMP of 24 or 32 bits per pixel as rows of RGB from the top; false when it is not one.
bool DecodeScreenBitmap(const std::vector<uint8_t>& bmp, uint32_t* width, uint32_t* height,
                        std::vector<uint8_t>* rgb);
// Writes RGB rows as a PNG file (libpng); "" or the problem.
std::string WritePng(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb);
