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

// Paints on window from now on: the loaded images' areas and the palette's
// repaints go to it.
void AttachBackground(HWND window);
// Loads and places the image of one slot (0 to 7, one per tick) and asks for a
// repaint of its area; true while slots remain (slot below 7).
bool LoadBackgroundSlot(int slot);
// WM_PAINT of the main windows: draws every loaded image.
void PaintBackground(HWND window);
// WM_ERASEBKGND of the main windows: the three colour bands.
void EraseBackground(HDC dc);
// Notes whether the window's display has 8 bits per pixel or fewer; until then,
// and in a mode that never asks, the display counts as a true-colour one.
void DetectPaletteDisplay(HWND window);
// True on a display that DetectPaletteDisplay found to have a palette.
bool PaletteDisplay();
// Handler of WM_ACTIVATE and the palette messages of the window and its
// dialogs: on a palette display the attached window is repainted; the caller
// decides the message result.
void OnPaletteMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
