#pragma once
// The small drawing routines the editor lanes share with the other windows (the Tracks window,
// the event lists, the mixer, the transport): scheme colours by number, the shadowed string,
// boxes in scheme colours, the current port's device context, visibility tests, the lane
// background blend, the modifier keys and the sequence window's geometry. All of them draw on
// the current port; scheme colours apply only with a scheme loaded above 256 colours.

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "platform/win32/Windows.h"

// The address of colour entry n of the loaded scheme (r, g, b, unused); the default colour for a
// low-colour scheme; null without a scheme or past the table's end.
const UInt8* GetSchemeColor(int n);
// Changes entry n of the loaded table (until a scheme is applied again); false without one.
bool SetSchemeColorEntry(int n, UInt8 red, UInt8 green, UInt8 blue);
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

// The rectangle meets the current port's visible region (an empty one never does).
bool IsRectVisible(const Rect& rect);
bool IsScratchRectVisible();
// The pen reset, and with scheme colours the default (black) fore colour.
void ResetPenAndColour();
// Back colour scheme 27; the colour blended a quarter of the way toward that background.
void BlendWithLaneBackground(const RGBColor& colour, RGBColor* out);
// The data-lane curve colours: back colour scheme 27, fore colour scheme 24.
void SetDataCurveColours();
// The modifier keys as the editors read them.
bool IsOptionKeyHeld();
bool IsCommandKeyHeld();
bool IsShiftKeyHeld();
// The width the sequence window's pane scroll bars take (its right edge and the tick there are
// EditorCoords.h's GetGraphicEditorRight and RightEdgeTick).
int EditorScrollBarMargin();
