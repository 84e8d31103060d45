// The painted background of both modes' full-desktop windows: three colour
// bands drawn on erase and the eight images of the program's own archive,
// loaded one per timer tick and kept for every repaint.
#pragma once

#include <windows.h>

#include "background/background_layout.h"

// The colour of the middle band.
inline constexpr COLORREF BandBlue = RGB(86, 128, 170);
inline constexpr COLORREF BandWhite = RGB(255, 255, 255);
// Height of the lower white band.
inline constexpr int LowerBandHeight = 61;

// Loads and places the image of one slot (0 to 7, one per tick) and asks for a
// repaint of its area; true while slots remain (slot below 7).
bool LoadBackgroundSlot(int slot);
// WM_PAINT of the main windows: draws every loaded image; returns 1.
int PaintBackground(HWND window);
// WM_ERASEBKGND of the main windows: the three colour bands.
void EraseBackground(HDC dc);
// Sets PaletteMode from the window's display (100 at 8 bits per pixel or fewer).
void DetectPaletteDisplay(HWND window);
// Shared handler of WM_ACTIVATE and the palette messages; the caller decides
// the message result.
void OnPaletteMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
