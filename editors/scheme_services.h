#pragma once
// The least of the editors' drawing routines that the shell's drawing and the least windows use:
// scheme colours by number, the shadowed string, boxes in scheme colours, and the current port's
// device context. The editors' own drawing utilities replace this file.

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "platform/win32/Windows.h"

// The address of colour entry n of the loaded scheme (r, g, b, unused); the default colour for a
// low-colour scheme; null without a scheme or past the table's end.
const UInt8* GetSchemeColor(int n);
// Fore and back colours from the scheme (nothing without one, or at two colour levels or fewer;
// the back colour only while the scheme's backgrounds are on, with a white back pattern).
void SetSchemeForeColor(int n);
void SetSchemeBackColor(int n);
// Unless skipErase, erases the scratch rectangle in scheme colour n; then frames it in scheme
// colour 73.
void EraseAndFrameScratchRect(bool skipErase, int n);
// Unless the scratch rectangle is empty: a raised box in scheme colour n.
void DrawSchemeBox(int n);
void FillScratchRectBlack();
// Draws the string at the pen; in the newer look with the shadow flag, first one pixel higher in
// scheme colour 73.
void DrawShadowedString(ConstStr255Param text, bool shadow);
// The current port (stored in *port) and a device context for it: its window's, or with the
// offscreen flag the port's own.
HDC GetCurrentPortHDC(GrafPtr* port, bool offscreen = true);
void ReleasePortHDC(GrafPtr port, HDC dc, const Rect* update, bool offscreen = true);
// Colour levels: 3 above 256 colours, 2 for 256 or fewer, 1 for black and white.
int ColourLevel();
