#pragma once
// What the program's drawing code shares: the scratch rectangle and mouse sample, saving and
// restoring a port's drawing state, colour calls that respect the colour setting, colour
// arithmetic and palettes, picture bounds and offscreen copies, 1-bit 'BYBM' pictures drawn in
// the foreground colour, digits drawn from bitmaps, padded number fields, the screen bounds over
// all monitors, mouse tracking over a rectangle and the busy cursor. Everything works on the
// current QuickDraw port.

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"

struct WindowRecord;

// ---- Shared state ------------------------------------------------------------------------------------
// The shared rectangle most routines below act on: callers set it right before use.
extern Rect gScratchRect;
// The last mouse sample (local coordinates of the current port) and its tick count.
extern Point gMousePoint;
extern UInt32 gMouseTick;

// The display flag byte: bit 3 the screen shows colour, bit 6 nothing is redrawn (edits running
// as one step), bit 7 colour drawing is on.
extern UInt8 gDisplayFlagByte;
constexpr UInt8 kDisplayColourPort = 0x08;
constexpr UInt8 kDisplayNoRedraw = 0x40;
constexpr UInt8 kDisplayColour = 0x80;
// The display option byte, a preference.
extern UInt8 gDisplayOptionByte;
constexpr UInt8 kDisplayHueWheel = 0x40;  // linked copies take their colours from the hue wheel
// Set by OnDisplayChange; read and cleared by the windows that lay themselves out by the screen.
extern bool gDisplayChanged;

// The bits per pixel of the main display (0 when unknown) and the union of all work areas.
extern SInt32 gScreenDepth;
extern Rect gScreenBounds;

// The font metrics of the current port's font, filled by CacheFontMetrics.
struct FontMetricsCache {
    SInt16 ascent;
    SInt16 descent;
    SInt16 digitWidth;  // the width of "8"
    SInt16 leading;
};
extern FontMetricsCache gFontMetrics;

// Column buffers: 4 bytes per pixel column of the screen bounds plus one, and 16 cached blocks
// that belong to it; all are made again when the screen's width changes.
extern Ptr gColumnBuffer;
extern Handle gColumnCache[16];
// Makes the column buffer for the current screen bounds; false when memory runs out.
bool MakeColumnBuffer();

// The eight channel colours (a preference); channels 9 to 16 use them darkened.
extern RGBColor gChannelColors[8];
void ResetChannelColors();

// A saved drawing state of the current port.
struct DrawingState {
    UInt8 colourPort;
    RGBColor fore;
    RGBColor back;
    PenState pen;
    SInt16 textMode;
    PixPatHandle penPixPat;   // null when the pen pattern is plain
    PixPatHandle backPixPat;  // null when the background pattern is plain
    Pattern backPattern;
    SInt32 classicFore;
    SInt32 classicBack;
};

// ---- Scratch rectangle and text ------------------------------------------------------------------------
void SetRectLTRB(Rect* rect, short left, short top, short right, short bottom);
void SetScratchRect(const Rect* rect);
void SetScratchRectWH(short left, short top, short width, short height);
void ClipScratchRect();
void EraseScratchRect();
void FrameScratchRect();
void InsetScratchRect(short d);
// Paints the scratch rectangle in the highlight pen mode, then returns to copy mode.
void PaintScratchRectHilite();
// The highlight on a colour port, else the rectangle inverted.
void HiliteScratchRect();
void InvertScratchRoundRect(short corner);
void SetTextBold();
// Draws the string centred across rect at the baseline (shadowed when asked).
void DrawCenteredPStringEx(ConstStr255Param text, const Rect* rect, short baseline, bool shadow);
void DrawCenteredPString(ConstStr255Param text, const Rect* rect, short baseline);
// Fills the font metrics cache from the current port; gives the line height.
short CacheFontMetrics();
// Erases (in copy mode) n digit widths right of the pen and moves the pen past them.
void AdvancePenDigits(short n);
// Formats n and advances the pen by the digits it lacks, so that it ends right-aligned.
void NumToPStringPadded(long n, short digits, StringPtr out);
void DrawNumber(long n);
void DrawNumberPadded(long n, short digits);
// Draws at the pen unless the text's box lies outside the visible and clip regions.
void DrawPStringIfVisible(ConstStr255Param text);
// Erases up to where the string must start to end at the field's right edge and moves there.
void PadToWidth(ConstStr255Param text, short width);
void DrawPaddedString(ConstStr255Param text, short width, bool shadow);
void DrawPaddedBarBeatClock(StringPtr text, short width, long bar, long beat, long clock, bool shadow);
// The extra height of a row whose height setting exceeds the text line: 0 below 2 pixels more,
// else a proportion of it.
short RowExtraHeight();

// ---- Mouse and cursor ---------------------------------------------------------------------------------------
void SampleMouse();
bool MouseInScratchRect();
using TrackWhileInsideProc = void (*)(void* arg);
using TrackHiliteProc = void (*)(void* arg, bool on);
// Tracks the mouse over the scratch rectangle while the button is held, showing the highlight
// while it is inside; true when it was released inside.
bool TrackMouseInScratchRect(TrackWhileInsideProc whileInside, TrackHiliteProc hilite, void* arg);
bool TrackScratchRectHilite();
void SpinWaitCursor();
void SpinWaitCursorIfDue();
void SetCursorId(SInt16 id);
void HideCursorFully();
void ShowCursorFully(bool force);

// ---- Colours -------------------------------------------------------------------------------------------------
// Only while colour drawing is on.
void SetForeRGB(const RGBColor* color);
void SetBackRGB(const RGBColor* color);
void SetBackgroundWhite();
RGBColor ChannelColor(int n);
void SetChannelForeColor(int n);
void SaveDrawingState(DrawingState* state);
void RestoreDrawingState(const DrawingState* state);
long RGBSum(const RGBColor* color);
bool IsDarkColor(const RGBColor* color);
void SetHiliteColors();
void BlendRGBColor(RGBColor* out, const RGBColor* from, const RGBColor* to, int percent);
RGBColor RGBColorFromBytes(const UInt8* bytes);
void RGBColorToBytes(const RGBColor* color, UInt8* bytes);
void SetForeColorBytes(const UInt8* bytes);
void SetBackColorBytes(const UInt8* bytes);
void LightenRGB(RGBColor* color, long delta);
void DarkenColorBytes(UInt8* bytes);
// Hue in degrees, saturation 0..1, value 0..255.
struct HSVColor {
    double hue;
    double saturation;
    double value;
};
void HSVToRGBBytes(const HSVColor* hsv, UInt8* out);
// Palette colour n as r, g, b and the set marker 0xAA.
void PaletteColor(UInt8* out, int n);
// The 4-byte colour of a track record (the current track when null).
UInt8* GetTrackColorPtr(void* trackRecord);
// Moves the fore colour away from the back colour when the two are too close to read.
void EnsureTextContrast();

// ---- Pictures, bitmaps and screens -----------------------------------------------------------------------------
// The tag of a skin picture record (a picture handle whose first four bytes hold it).
constexpr UInt32 kSkinPictureTag = 0x564C5478;  // 'VLTx'
bool IsSkinPicture(PicHandle picture);
void GetPictureBounds(PicHandle picture, Rect* rect);
PicHandle LoadPicture(Rect* rect, short id, bool fromResource);
// Draws picture id into an offscreen world of its size (made or remade in *world); -192 when
// the picture is missing.
OSErr DrawPictureOffscreen(GWorldPtr* world, Rect* rect, short id);
void CopyOffscreenToPort(GWorldPtr world, const Rect* source, const Rect* destination);
void GetColorIconBounds(CIconHandle icon, Rect* rect);
void DrawColorIcon(short id);
void GetBYBMBounds(short id, Rect* rect);
// Draws 'BYBM' id with its top-left at (h, v) in the port's foreground colour; gives its width.
short DrawBYBMResource(GrafPtr port, short h, short v, short id);
short DrawBYBMInWindow(WindowRecord* window, short h, short v, short id);
// Draws the digits of a string from 'BYBM' baseId + digit, tops at pen.v - height; 0xCA erases
// one digit's box. Gives the new pen point.
Point DrawBYBMDigits(ConstStr255Param text, short baseId, short height);
SInt32 DisplayBitDepth();
SInt32 ColorDepthForDrawing();
void UpdateScreenBounds();
void GetMainClientRect(Rect* rect);
OSErr OnDisplayChange();
