// Drawing utilities, colours and pictures.

#include "shell/DrawingUtilities.h"

#include "editors/menu_services.h"
#include "editors/sequence/EditorDrawing.h"
#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/toolbox/MacTextUtils.h"
#include "platform/toolbox/quickdraw/QTML.h"
#include "shell/AppGlobals.h"
#include "shell/NumberText.h"
#include "shell/PlatformUtilities.h"
#include "shell/ResourceAccess.h"
#include "shell/SkinPictures.h"
#include "shell/WindowKinds.h"
#include "songdb/SongModel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

// Most routines here draw on the current QuickDraw port, and many act on the rectangle or mouse
// point held in globals, so a caller selects its port and sets those first. Number and field text
// goes through a measure, pad, draw sequence in which the pen position carries the result from
// step to step. Colour calls depend on flag bits that the display change handler and other code
// maintain. Pictures arrive as handles, either skin records or ordinary pictures, and the two are
// measured and released differently. One-bit bitmaps leave QuickDraw and go straight to the port's
// Windows device context. A display change refreshes the screen bounds, the column buffers and the
// depth together.
Rect gScratchRect = {0, 0, 0, 0};
Point gMousePoint = {0, 0};
UInt32 gMouseTick = 0;
UInt8 gDisplayFlagByte = 0;
UInt8 gDisplayOptionByte = 0;
bool gDisplayChanged = false;
SInt32 gScreenDepth = 0;
Rect gScreenBounds = {0, 0, 0, 0};
FontMetricsCache gFontMetrics = {0, 0, 0, 0};
Ptr gColumnBuffer = nullptr;
Handle gColumnCache[16] = {};
RGBColor gChannelColors[8];

namespace {

constexpr OSType kBYBMType = 0x4259424D;  // 'BYBM'
// This flag exists only in the loaded copy of the resource, so it lasts as long as the inverted
// bits it describes.
constexpr UInt16 kBYBMInverted = 0x8000;  // row bytes bit 15: the bits were inverted in memory
// The header holds row bytes at offset 4 and the bounds at offset 6; the bits follow directly at
// 14.
constexpr Size kBYBMHeader = 14;

bool ColourDrawing() { return (gDisplayFlagByte & kDisplayColour) != 0; }
bool ColourPort() { return (gDisplayFlagByte & kDisplayColourPort) != 0; }

GrafPtr Port()
{
    GrafPtr p = nullptr;
    GetPort(&p);
    return p;
}

// The width the column buffer was last made for; UpdateScreenBounds compares against it to decide
// whether to make the buffer again.
short gColumnWidth = 0;
// A blank has no picture to measure, so DrawBYBMDigits gives it the width of the last digit drawn,
// or 9 before there was one.
short gLastDigitWidth = 9;
UInt32 gLastSpinTick = 0;
int gSpinStep = 0;

// Limits a result to a colour component's range, so that arithmetic past either end saturates
// instead of wrapping round.
UInt16 Clamp16(long v) { return static_cast<UInt16>(std::clamp<long>(v, 0, 0xFFFF)); }

}  // namespace

void ResetChannelColors()
{
    const RGBColor defaults[8] = {{0xFFFF, 0, 0},      {0, 0xFFFF, 0},      {0, 0, 0xFFFF},
                                  {0xFFFF, 0xFFFF, 0}, {0xFFFF, 0, 0xFFFF}, {0, 0xFFFF, 0xFFFF},
                                  {0xFFFF, 0x8000, 0}, {0xFFFF, 0xFFFF, 0xC000}};
    std::copy(std::begin(defaults), std::end(defaults), gChannelColors);
}

namespace {
// Its constructor runs during static initialisation, so the channel colours hold their defaults
// before main starts.
struct ChannelColourDefaults {
    ChannelColourDefaults() { ResetChannelColors(); }
} gChannelColourDefaults;
}  // namespace

// ---- Scratch rectangle and text ----------------------------------------------------------------------

void SetRectLTRB(Rect* rect, short left, short top, short right, short bottom)
{
    // Rect stores top, left, bottom, right, while the parameters come as left, top, right, bottom,
    // so the order changes here.
    if (rect) *rect = Rect{top, left, bottom, right};
}

void SetScratchRect(const Rect* rect)
{
    if (rect) gScratchRect = *rect;
}

void SetScratchRectWH(short left, short top, short width, short height)
{
    SetRectLTRB(&gScratchRect, left, top, static_cast<short>(left + width), static_cast<short>(top + height));
}

void ClipScratchRect() { ClipRect(&gScratchRect); }
void EraseScratchRect() { EraseRect(&gScratchRect); }
void FrameScratchRect() { FrameRect(&gScratchRect); }
void InsetScratchRect(short d) { InsetRect(&gScratchRect, d, d); }

void PaintScratchRectHilite()
{
    PenMode(kProgramHiliteMode);
    PaintRect(&gScratchRect);
    // The pen mode always ends as srcCopy, not as whatever it was before; a caller using another
    // mode must set it again.
    PenMode(srcCopy);
}

void HiliteScratchRect()
{
    if (ColourPort())
        PaintScratchRectHilite();
    else
        InvertRect(&gScratchRect);
}

void InvertScratchRoundRect(short corner) { InvertRoundRect(&gScratchRect, corner, corner); }

void SetTextBold() { TextFace(bold); }

// The spare width is split evenly: in a rect from 10 to 110, text 40 wide starts at 10 + (100 -
// 40) / 2 = 40. Text wider than the rect gives a negative share and sticks out on both sides.
void DrawCenteredPStringEx(ConstStr255Param text, const Rect* rect, short baseline, bool shadow)
{
    if (!text || !rect) return;
    const short width = StringWidth(text);
    MoveTo(static_cast<short>(rect->left + (rect->right - rect->left - width) / 2), baseline);
    DrawShadowedString(text, shadow);
}

void DrawCenteredPString(ConstStr255Param text, const Rect* rect, short baseline)
{
    DrawCenteredPStringEx(text, rect, baseline, false);
}

// The cache is not tied to a font, so it describes the font that was current at the last call.
// Call this again after changing font or size, before using code that reads the cache.
short CacheFontMetrics()
{
    FontInfo info{};
    GetFontInfo(&info);
    gFontMetrics.ascent = info.ascent;
    gFontMetrics.descent = info.descent;
    gFontMetrics.leading = info.leading;
    gFontMetrics.digitWidth = CharWidth('8');
    return static_cast<short>(info.ascent + info.descent + info.leading);
}

void AdvancePenDigits(short n)
{
    if (n <= 0) return;
    GrafPtr port = Port();
    if (!port) return;
    // A zero digit width means the cache was never filled; any other value is used as it stands.
    if (!gFontMetrics.digitWidth) CacheFontMetrics();
    Point pen;
    GetPen(&pen);
    const short width = static_cast<short>(n * gFontMetrics.digitWidth);
    // Only copy mode replaces what lies behind the text, so only then are old digits in the
    // skipped part of the field erased.
    if (port->txMode == srcCopy) {
        Rect box{static_cast<SInt16>(pen.v - gFontMetrics.ascent), pen.h,
                 static_cast<SInt16>(pen.v + gFontMetrics.descent + gFontMetrics.leading),
                 static_cast<SInt16>(pen.h + width)};
        EraseRect(&box);
    }
    MoveTo(static_cast<short>(pen.h + width), pen.v);
}

// The length byte tells how many places are missing: 42 in a field of 5 has length 2, so the pen
// moves 3 digit widths. A minus sign takes one place, and a number that fills or exceeds the field
// leaves the pen where it is.
void NumToPStringPadded(long n, short digits, StringPtr out)
{
    NumToString(n, out);
    AdvancePenDigits(static_cast<short>(digits - out[0]));
}

void DrawNumber(long n)
{
    Str255 text;
    NumToString(n, text);
    DrawPStringIfVisible(text);
}

void DrawNumberPadded(long n, short digits)
{
    Str255 text;
    // Padding must come first, because it moves the pen to where the number has to start.
    NumToPStringPadded(n, digits, text);
    DrawPStringIfVisible(text);
}

void DrawPStringIfVisible(ConstStr255Param text)
{
    GrafPtr port = Port();
    if (!port || !text) return;
    FontInfo info{};
    GetFontInfo(&info);
    Point pen;
    GetPen(&pen);
    // An empty string would give an empty box, which intersects no region, so the box is kept at
    // least 1 pixel wide.
    const short width = StringWidth(text);
    Rect box{static_cast<SInt16>(pen.v - info.ascent), pen.h, static_cast<SInt16>(pen.v + info.descent),
             static_cast<SInt16>(pen.h + std::max<short>(width, 1))};
    // A port without one of these regions counts as unrestricted by it.
    const bool visible = (!port->visRgn || RectInRgn(&box, port->visRgn)) && (!port->clipRgn || RectInRgn(&box, port->clipRgn));
    if (visible)
        DrawString(text);
    else
        Move(width, 0);
}

void PadToWidth(ConstStr255Param text, short width)
{
    GrafPtr port = Port();
    if (!port || !text) return;
    Point pen;
    GetPen(&pen);
    // With the pen at 100, a field of 50 and text 20 wide, the text starts at 131 and ends at 151.
    // Text wider than the field starts left of the pen, so its right edge still lines up.
    const short end = static_cast<short>(pen.h + width + 1 - StringWidth(text));
    // Only the gap before the text is cleared; the text itself covers the rest in copy mode.
    if (port->txMode == srcCopy && end > pen.h) {
        FontInfo info{};
        GetFontInfo(&info);
        Rect box{static_cast<SInt16>(pen.v - info.ascent), pen.h,
                 static_cast<SInt16>(pen.v + info.descent + info.leading), end};
        EraseRect(&box);
    }
    MoveTo(end, pen.v);
}

void DrawPaddedString(ConstStr255Param text, short width, bool shadow)
{
    PadToWidth(text, width);
    DrawShadowedString(text, shadow);
}

// The caller's buffer receives the formatted position and still holds it after drawing.
void DrawPaddedBarBeatClock(StringPtr text, short width, long bar, long beat, long clock, bool shadow)
{
    FormatBarBeatClock(text, bar, beat, clock);
    DrawPaddedString(text, width, shadow);
}

short RowExtraHeight()
{
    FontInfo info{};
    GetFontInfo(&info);
    const int d = gTracksRowHeight - (info.ascent + info.descent + info.leading);
    // With a row of 22 and a text line of 12, d is 10 and the result is 10 / 8 + 2 = 3.
    return static_cast<short>(d < 2 ? 0 : d / 8 + 2);
}

// ---- Mouse and cursor -----------------------------------------------------------------------------------

void SampleMouse()
{
    GetMouse(&gMousePoint);
    gMouseTick = TickCount();
}

bool MouseInScratchRect() { return PtInRect(gMousePoint, &gScratchRect); }

// The first test uses the point already in gMousePoint, so sample the mouse before calling. The
// highlight is switched on at once and afterwards called only when the state changes. When the
// result is true the highlight is still on, and removing it is left to the caller.
bool TrackMouseInScratchRect(TrackWhileInsideProc whileInside, TrackHiliteProc hilite, void* arg)
{
    GrafPtr port = Port();
    HWND window = port ? static_cast<HWND>(GetPortNativeWindow(port)) : nullptr;
    // Capture keeps mouse messages coming to this window while the pointer is outside it.
    if (window && WindowRecordForWindow(window)) SetCapture(window);
    const Point start = gMousePoint;
    bool inside = true;
    if (hilite) hilite(arg, true);
    // GDI batches its drawing, so without the flush the highlight could appear late while the loop
    // spins.
    GdiFlush();
    do {
        if (MouseInScratchRect() != inside) {
            inside = !inside;
            if (hilite) hilite(arg, inside);
            GdiFlush();
        }
        if (inside && whileInside) whileInside(arg);
        SampleMouse();
    } while (IsMouseStillDown());
    // The last sample decides: a release outside leaves the highlight off.
    if (MouseInScratchRect() != inside) {
        inside = !inside;
        if (hilite) hilite(arg, inside);
    }
    // Capture is given up only if this window still holds it, so another window's capture is not
    // disturbed.
    if (window && GetCapture() == window) ReleaseCapture();
    // Callers get the press point back in gMousePoint, but gMouseTick keeps the time of the last
    // sample.
    gMousePoint = start;
    return inside;
}

namespace {
// The on flag is ignored: the same painting serves for both states, which relies on a second pass
// undoing the first and on the tracker calling only on a change.
void HiliteProc(void*, bool) { PaintScratchRectHilite(); }
}  // namespace

bool TrackScratchRectHilite() { return TrackMouseInScratchRect(nullptr, HiliteProc, nullptr); }

void SpinWaitCursor()
{
    // The eight steps use cursor ids 1256 to 1263 in turn.
    SetCursorById(static_cast<SInt16>(1256 + gSpinStep));
    gSpinStep = (gSpinStep + 1) % 8;
    gLastSpinTick = TickCount();
}

void SpinWaitCursorIfDue()
{
    // The unsigned difference stays right when the tick counter wraps past its maximum.
    if (TickCount() - gLastSpinTick >= 10) SpinWaitCursor();
}

void SetCursorId(SInt16 id) { SetCursorById(id); }

void HideCursorFully()
{
    // ShowCursor changes a counter, and the cursor is hidden only once it falls below 0. The guard
    // ends the loop after 64 calls if the counter never gets there.
    for (int guard = 0; guard < 64 && ShowCursor(FALSE) >= 0; ++guard) {
    }
}

// Without force this undoes a single hide, so nested hides stay balanced; with force it keeps
// raising the counter until the cursor shows, within the same limit.
void ShowCursorFully(bool force)
{
    int count = ShowCursor(TRUE);
    for (int guard = 0; force && guard < 64 && count < 0; ++guard) count = ShowCursor(TRUE);
}

// ---- Colours -----------------------------------------------------------------------------------------------

void SetForeRGB(const RGBColor* color)
{
    if (ColourDrawing() && color) RGBForeColor(color);
}

void SetBackRGB(const RGBColor* color)
{
    if (ColourDrawing() && color) RGBBackColor(color);
}

void SetBackgroundWhite()
{
    Pattern white;
    GetQDGlobalsWhite(&white);
    // A white pattern is drawn entirely in the background colour, so both must be set for an erase
    // to come out white.
    BackPat(&white);
    if (ColourDrawing()) {
        const RGBColor w{0xFFFF, 0xFFFF, 0xFFFF};
        RGBBackColor(&w);
    }
}

// Channels count from 1, and 0 or less gives a light grey. Channel 15 takes entry 6, orange, and
// since 14 has bit 3 set it is halved to 0x7FFF, 0x4000, 0. Channel 17 starts again at full
// strength.
RGBColor ChannelColor(int n)
{
    if (n <= 0) return RGBColor{0xE000, 0xE000, 0xE000};
    RGBColor c = gChannelColors[(n - 1) % 8];
    if ((n - 1) & 8) {
        c.red /= 2;
        c.green /= 2;
        c.blue /= 2;
    }
    return c;
}

void SetChannelForeColor(int n)
{
    if (!ColourDrawing()) return;
    const RGBColor c = ChannelColor(n);
    RGBForeColor(&c);
}

void SaveDrawingState(DrawingState* state)
{
    GrafPtr port = Port();
    if (!state || !port) return;
    *state = DrawingState{};
    // The kind of port is recorded here, so that restoring follows what was saved even if the
    // display flag changes in between.
    state->colourPort = ColourPort() ? 1 : 0;
    state->classicFore = port->fgColor;
    state->classicBack = port->bkColor;
    state->backPattern = port->bkPat;
    GetPenState(&state->pen);
    state->textMode = port->txMode;
    if (state->colourPort) {
        GetForeColor(&state->fore);
        GetBackColor(&state->back);
        // Only the handle is kept, not a copy, so the pattern must stay alive until the state is
        // restored. Type 0 is a plain pattern, which the pen state already covers.
        if (port->pnPixPat && *port->pnPixPat && (*port->pnPixPat)->patType != 0) state->penPixPat = port->pnPixPat;
        if (port->bkPixPat && *port->bkPixPat && (*port->bkPixPat)->patType != 0)
            state->backPixPat = port->bkPixPat;
    }
}

// Acts on the port that is current now, so the caller must first select the port the state was
// saved from.
void RestoreDrawingState(const DrawingState* state)
{
    GrafPtr port = Port();
    if (!state || !port) return;
    SetPenState(&state->pen);
    if (state->colourPort) {
        RGBForeColor(&state->fore);
        RGBBackColor(&state->back);
        // This follows SetPenState, which sets a plain pen pattern and would otherwise replace the
        // pixel pattern.
        if (state->penPixPat) PenPixPat(state->penPixPat);
        if (state->backPixPat)
            BackPixPat(state->backPixPat);
        else
            BackPat(&state->backPattern);
    } else {
        BackPat(&state->backPattern);
        ForeColor(state->classicFore);
        BackColor(state->classicBack);
    }
    TextMode(state->textMode);
}

long RGBSum(const RGBColor* color) { return color ? long{color->red} + color->green + color->blue : 0; }
// The sum runs from 0 to 196605, so the limit is about a quarter of full white. Full blue alone
// gives 65535 and is not dark; a null colour sums to 0 and is.
bool IsDarkColor(const RGBColor* color) { return RGBSum(color) < 47000; }

void SetHiliteColors()
{
    // At 2 bits or fewer the colours are left alone and only the text mode changes.
    if (DisplayBitDepth() > 2) {
        Pattern white;
        GetQDGlobalsWhite(&white);
        BackPat(&white);
        RGBColor hilite;
        GetSystemHiliteRGB(&hilite);
        RGBBackColor(&hilite);
        // The text turns white or black depending on the system highlight colour, so it stays
        // readable on any choice.
        const RGBColor fore = IsDarkColor(&hilite) ? RGBColor{0xFFFF, 0xFFFF, 0xFFFF} : RGBColor{0, 0, 0};
        RGBForeColor(&fore);
    }
    TextMode(srcCopy);
}

void BlendRGBColor(RGBColor* out, const RGBColor* from, const RGBColor* to, int percent)
{
    if (!out || !from || !to) return;
    // 0 percent gives from and 100 gives to: 25 percent between 4096 and 12288 is 4096 + 8192 * 25
    // / 100 = 6144. Percentages outside that range extrapolate and are then clamped.
    auto mix = [percent](long a, long b) { return Clamp16(a + (b - a) * percent / 100); };
    *out = RGBColor{mix(from->red, to->red), mix(from->green, to->green), mix(from->blue, to->blue)};
}

// Each byte becomes the high half of a component, so 0xFF gives 0xFF00 rather than 0xFFFF.
// Converting back with RGBColorToBytes returns the same bytes; null gives black.
RGBColor RGBColorFromBytes(const UInt8* bytes)
{
    return bytes ? RGBColor{static_cast<UInt16>(bytes[0] << 8), static_cast<UInt16>(bytes[1] << 8),
                            static_cast<UInt16>(bytes[2] << 8)}
                 : RGBColor{0, 0, 0};
}

void RGBColorToBytes(const RGBColor* color, UInt8* bytes)
{
    if (!color || !bytes) return;
    bytes[0] = static_cast<UInt8>(color->red >> 8);
    bytes[1] = static_cast<UInt8>(color->green >> 8);
    bytes[2] = static_cast<UInt8>(color->blue >> 8);
}

// Unlike SetForeRGB, this sets the colour even when colour drawing is off.
void SetForeColorBytes(const UInt8* bytes)
{
    const RGBColor c = RGBColorFromBytes(bytes);
    RGBForeColor(&c);
}

void SetBackColorBytes(const UInt8* bytes)
{
    const RGBColor c = RGBColorFromBytes(bytes);
    RGBBackColor(&c);
}

void LightenRGB(RGBColor* color, long delta)
{
    if (!color) return;
    color->red = Clamp16(color->red + delta);
    color->green = Clamp16(color->green + delta);
    color->blue = Clamp16(color->blue + delta);
}

void DarkenColorBytes(UInt8* bytes)
{
    if (!bytes) return;
    RGBColor c = RGBColorFromBytes(bytes);
    LightenRGB(&c, -24);
    RGBColorToBytes(&c, bytes);
}

void HSVToRGBBytes(const HSVColor* hsv, UInt8* out)
{
    if (!hsv || !out) return;
    const double v = hsv->value;
    if (hsv->saturation <= 0) {
        out[0] = out[1] = out[2] = static_cast<UInt8>(std::clamp(v, 0.0, 255.0));
        return;
    }
    // A full turn is the same hue as 0, and folding it keeps the sector within 0 to 5.
    double h = hsv->hue >= 360 ? 0 : hsv->hue;
    h /= 60;
    const int sector = static_cast<int>(h);
    const double f = h - sector;
    const double s = hsv->saturation;
    // These are the three lower levels a component can take. Hue 90 at full saturation and value
    // 255 falls in sector 1 with f 0.5, so q is 127.5 and the bytes are 127, 255, 0.
    const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    double r = v, g = t, b = p;
    switch (sector) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
    }
    auto byte = [](double c) { return static_cast<UInt8>(std::clamp(c, 0.0, 255.0)); };
    out[0] = byte(r);
    out[1] = byte(g);
    out[2] = byte(b);
}

// Writes four bytes. Colours run in rows of 22 hues, each row 15 points more saturated from 55
// percent. So 25 is row 1, hue 3 * 360 / 21 = 51, saturation 0.70.
void PaletteColor(UInt8* out, int n)
{
    if (!out) return;
    if (n < 0) n = 0;
    HSVColor hsv;
    hsv.hue = (n % 22) * 360 / 21;
    const double saturation = ((n / 22) * 15 + 55) / 100.0;
    // Beyond full saturation the excess darkens the colour instead: row 4 reaches 1.15, giving
    // saturation 1 and value 0.85 * 255. From row 10 on the value is negative and comes out black.
    if (saturation > 1) {
        hsv.saturation = 1;
        hsv.value = (2 - saturation) * 255;
    } else {
        hsv.saturation = saturation;
        hsv.value = 255;
    }
    HSVToRGBBytes(&hsv, out);
    out[3] = 0xAA;
}

// The result points into the track record itself, so writing through it changes the track's
// colour. It is null when no record is given and there is no current track.
UInt8* GetTrackColorPtr(void* trackRecord)
{
    auto* track = static_cast<TrackRecord*>(trackRecord ? trackRecord : gCurrentTrack);
    return track ? reinterpret_cast<UInt8*>(&track->colour) : nullptr;
}

void EnsureTextContrast()
{
    RGBColor fore, back;
    GetForeColor(&fore);
    GetBackColor(&back);
    const long s = RGBSum(&back);
    // Only the sums are compared, so red on blue of equal strength counts as too close although
    // the hues differ.
    if (std::labs(s - RGBSum(&fore)) > 26367) return;
    // On white, a fore colour of 0xE000 in each part differs by 24573, so it drops to 0x6000. On a
    // dark back colour the text is lightened instead.
    LightenRGB(&fore, s > 0xEFFF ? -0x8000 : 0x6000);
    RGBForeColor(&fore);
}

// ---- Pictures -------------------------------------------------------------------------------------------------

bool IsSkinPicture(PicHandle picture)
{
    Handle h = reinterpret_cast<Handle>(picture);
    // The minimum size also covers the width and height that GetPictureBounds reads at offsets 12
    // and 16.
    if (!h || !*h || GetHandleSize(h) < 20) return false;
    UInt32 tag;
    std::memcpy(&tag, *h, 4);
    return tag == kSkinPictureTag;
}

void GetPictureBounds(PicHandle picture, Rect* rect)
{
    if (!rect) return;
    *rect = Rect{0, 0, 0, 0};
    if (!picture) return;
    if (IsSkinPicture(picture)) {
        SInt16 width, height;
        std::memcpy(&width, *reinterpret_cast<Handle>(picture) + 12, 2);
        std::memcpy(&height, *reinterpret_cast<Handle>(picture) + 16, 2);
        *rect = Rect{0, 0, height, width};
        return;
    }
    *rect = PictureFrame(picture);
}

PicHandle LoadPicture(Rect* rect, short id, bool fromResource)
{
    PicHandle p = fromResource ? GetPicture(id) : LoadPictureOrJpeg(id);
    GetPictureBounds(p, rect);
    return p;
}

// The world belongs to the caller and is reused while its bounds match the picture, which saves
// remaking it on each draw. It is still the current port on return, so set the window's port again
// before drawing on screen. A missing picture leaves *world as it was; a failed allocation leaves
// it null.
OSErr DrawPictureOffscreen(GWorldPtr* world, Rect* rect, short id)
{
    if (!world || !rect) return paramErr;
    PicHandle picture = LoadPictureOrJpeg(id);
    if (!picture) return resNotFound;
    GetPictureBounds(picture, rect);
    if (*world) {
        Rect bounds;
        GetPortBounds(*world, &bounds);
        if (!EqualRect(&bounds, rect)) {
            DisposeGWorld(*world);
            *world = nullptr;
        }
    }
    if (!*world) {
        const QDErr e = NewGWorld(world, 32, rect, nullptr, nullptr, 0);
        if (e != noErr) {
            if (!IsSkinPicture(picture)) ReleaseResource(reinterpret_cast<Handle>(picture));
            *world = nullptr;
            return e;
        }
    }
    PixMapHandle pixels = GetGWorldPixMap(*world);
    // The pixels must stay locked while they are drawn into, since their block may otherwise move.
    LockPixels(pixels);
    SetGWorld(*world, nullptr);
    DrawPictureInRect(picture, rect);
    // A skin picture stays loaded with its record, so that it is read from disk only once.
    if (!IsSkinPicture(picture)) ReleaseResource(reinterpret_cast<Handle>(picture));
    UnlockPixels(pixels);
    return noErr;
}

void CopyOffscreenToPort(GWorldPtr world, const Rect* source, const Rect* destination)
{
    GrafPtr port = Port();
    if (!world || !port || !source || !destination) return;
    RGBColor fore, back;
    GetForeColor(&fore);
    GetBackColor(&back);
    // CopyBits tints its result with the port's colours; black on white copies the pixels
    // unchanged.
    ForeColor(blackColor);
    BackColor(whiteColor);
    CopyBits(GetPortBitMapForCopyBits(world), GetPortBitMapForCopyBits(port), source, destination, srcCopy, nullptr);
    RGBForeColor(&fore);
    RGBBackColor(&back);
}

void GetColorIconBounds(CIconHandle icon, Rect* rect)
{
    if (icon && *icon && rect) *rect = (**icon).iconPMap.bounds;
}

void DrawColorIcon(short id)
{
    CIconHandle icon = GetCIcon(id);
    if (!icon) return;
    PlotCIcon(&gScratchRect, icon);
    // GetCIcon makes a new icon on each call, so it must be disposed of here.
    DisposeCIcon(icon);
}

namespace {

// The 'BYBM' as loaded: row bytes (without the inverted flag), bounds and bits.
struct BYBMView {
    // Borrowed from the resource code: a view is never disposed of by the routines that use it.
    Handle handle = nullptr;
    int rowBytes = 0;
    Rect bounds{0, 0, 0, 0};
    int width = 0, height = 0;
};

bool ViewBYBM(short id, BYBMView* v)
{
    Handle h = GetResourceNoted(kBYBMType, id);
    if (!h || !*h || GetHandleSize(h) < kBYBMHeader) return false;
    v->handle = h;
    UInt16 rb;
    std::memcpy(&rb, *h + 4, 2);
    // The flag bit must be masked off, because an earlier draw may have set it in this loaded
    // copy.
    v->rowBytes = rb & 0x7FFF;
    std::memcpy(&v->bounds, *h + 6, sizeof(Rect));
    v->width = v->bounds.right - v->bounds.left;
    v->height = v->bounds.bottom - v->bounds.top;
    // Rejects empty bounds and rows too short to hold the width, so the drawing code can rely on
    // both.
    return v->width > 0 && v->height > 0 && v->rowBytes > 0 && v->rowBytes * 8 >= v->width;
}

}  // namespace

void GetBYBMBounds(short id, Rect* rect)
{
    if (!rect) return;
    *rect = Rect{0, 0, 0, 0};
    BYBMView v;
    if (ViewBYBM(id, &v)) *rect = v.bounds;
}

// Returns 0 when the resource is missing or malformed, but the width once it is readable, even if
// no bitmap or device context could be had, so a caller's pen still advances.
short DrawBYBMResource(GrafPtr port, short h, short v, short id)
{
    BYBMView b;
    if (!port || !ViewBYBM(id, &b)) return 0;
    UInt8* data = reinterpret_cast<UInt8*>(*b.handle);
    const Size size = GetHandleSize(b.handle);
    UInt16 rb;
    std::memcpy(&rb, data + 4, 2);
    // Short resources are read only as far as their data goes.
    const Size bits = std::min<Size>(size - kBYBMHeader, static_cast<Size>(b.height) * b.rowBytes);
    if (!(rb & kBYBMInverted)) {
        // Inverted once in memory: the native bitmap takes 0 for ink.
        for (Size i = 0; i < bits; ++i) data[kBYBMHeader + i] = static_cast<UInt8>(~data[kBYBMHeader + i]);
        // Marks the copy in memory, so the next draw does not invert the bits back.
        rb |= kBYBMInverted;
        std::memcpy(data + 4, &rb, 2);
    }
    // The native bitmap's rows are word aligned; rows the resource lacks stay blank (all 1).
    const int stride = ((b.width + 15) / 16) * 2;
    std::vector<UInt8> packed(static_cast<size_t>(stride) * b.height, 0xFF);
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < std::min(stride, b.rowBytes); ++x) {
            const Size at = static_cast<Size>(y) * b.rowBytes + x;
            if (at < bits) packed[static_cast<size_t>(y) * stride + x] = data[kBYBMHeader + at];
        }
    HBITMAP bitmap = CreateBitmap(b.width, b.height, 1, 1, packed.data());
    HDC dc = static_cast<HDC>(GetPortHDC(port));
    if (!bitmap || !dc) {
        if (bitmap) DeleteObject(bitmap);
        return static_cast<short>(b.width);
    }
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, bitmap);
    Rect bounds;
    GetPortBounds(port, &bounds);
    // Turns the port's local coordinates into device coordinates by taking off the origin of its
    // bounds; the clip region below is shifted the same way.
    const int x = h - bounds.left, y = v - bounds.top;
    // The clip and colours set below are undone together by RestoreDC.
    const int saved = SaveDC(dc);
    if (port->clipRgn) {
        RgnHandle clip = NewRgn();
        CopyRgn(port->clipRgn, clip);
        OffsetRgn(clip, static_cast<short>(-bounds.left), static_cast<short>(-bounds.top));
        HRGN native = static_cast<HRGN>(MacRegionToNativeRegion(clip));
        SelectClipRgn(dc, native);
        // SelectClipRgn works on a copy, so the region can be deleted at once.
        DeleteObject(native);
        DisposeRgn(clip);
    }
    // Ink pixels become black, then take the fore colour; the others stay as they were.
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, RGB(255, 255, 255));
    // In a one-bit source, 0 bits take the text colour and 1 bits the background colour; ANDing
    // with white leaves a pixel unchanged.
    BitBlt(dc, x, y, b.width, b.height, memory, 0, 0, SRCAND);
    const RGBColor fore = port->rgbFgColor;
    SetTextColor(dc, RGB(fore.red >> 8, fore.green >> 8, fore.blue >> 8));
    // With black as background the blank pixels add nothing to the OR.
    SetBkColor(dc, RGB(0, 0, 0));
    BitBlt(dc, x, y, b.width, b.height, memory, 0, 0, SRCPAINT);
    RestoreDC(dc, saved);
    // The bitmap must be deselected before it can be deleted.
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(bitmap);
    return static_cast<short>(b.width);
}

short DrawBYBMInWindow(WindowRecord* window, short h, short v, short id)
{
    return window ? DrawBYBMResource(window->port, h, v, id) : 0;
}

Point DrawBYBMDigits(ConstStr255Param text, short baseId, short height)
{
    Point pen;
    GetPen(&pen);
    if (!text) return pen;
    GrafPtr port = Port();
    for (int i = 1; i <= text[0]; ++i) {
        const UInt8 c = text[i];
        short width = gLastDigitWidth;
        if (c == 0xCA) {
            Rect box{static_cast<SInt16>(pen.v - height), pen.h, pen.v, static_cast<SInt16>(pen.h + width)};
            EraseRect(&box);
        } else {
            // The character picks the picture, so '7' uses baseId + 7, and the pen's v is the
            // bottom of the digits.
            width = DrawBYBMResource(port, pen.h, static_cast<short>(pen.v - height), static_cast<short>(baseId + c - '0'));
            gLastDigitWidth = width;
        }
        pen.h = static_cast<SInt16>(pen.h + width);
    }
    MoveTo(pen.h, pen.v);
    return pen;
}

// ---- Screens -------------------------------------------------------------------------------------------------

SInt32 DisplayBitDepth()
{
    HDC screen = GetDC(nullptr);
    const int depth = screen ? GetDeviceCaps(screen, BITSPIXEL) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    return depth > 0 ? depth : 0;
}

SInt32 ColorDepthForDrawing()
{
    if (!ColourDrawing()) return 0;
    const SInt32 depth = DisplayBitDepth();
    // Depths of 1 to 3 bits also report 0, so callers treat them like no colour.
    return depth > 3 ? depth : 0;
}

// The cached blocks go together with the buffer they belong to, so code that uses them must expect
// null entries afterwards. A screen 1920 wide gives 4 * 1920 + 1 = 7681 bytes.
bool MakeColumnBuffer()
{
    for (Handle& h : gColumnCache) {
        if (h) DisposeHandle(h);
        h = nullptr;
    }
    if (gColumnBuffer) DisposePtr(gColumnBuffer);
    const int width = std::max(0, gScreenBounds.right - gScreenBounds.left);
    gColumnBuffer = NewPtrClear(4 * static_cast<Size>(width) + 1);
    gColumnWidth = static_cast<short>(width);
    return gColumnBuffer != nullptr;
}

namespace {
BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data)
{
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    // TRUE keeps the enumeration going, so one monitor that cannot be read does not hide the rest.
    if (!GetMonitorInfoA(monitor, &mi)) return TRUE;
    auto* all = reinterpret_cast<RECT*>(data);
    // The first monitor replaces the empty start value; later ones widen it.
    if (IsRectEmpty(all))
        *all = mi.rcWork;
    else
        UnionRect(all, all, &mi.rcWork);
    return TRUE;
}
}  // namespace

void UpdateScreenBounds()
{
    RECT all{0, 0, 0, 0};
    EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&all));
    gScreenBounds = Rect{static_cast<SInt16>(all.top), static_cast<SInt16>(all.left), static_cast<SInt16>(all.bottom),
                         static_cast<SInt16>(all.right)};
    const int width = gScreenBounds.right - gScreenBounds.left;
    // The buffer is remade only if it already exists, so the first one has to come from a direct
    // call to MakeColumnBuffer.
    if (gColumnBuffer && width != gColumnWidth && !MakeColumnBuffer()) FatalError(memFullErr);
}

void GetMainClientRect(Rect* rect)
{
    if (!rect) return;
    RECT c{0, 0, 0, 0};
    if (gMainWindow) GetClientRect(gMainWindow, &c);
    *rect = Rect{static_cast<SInt16>(c.top), static_cast<SInt16>(c.left), static_cast<SInt16>(c.bottom),
                 static_cast<SInt16>(c.right)};
}

OSErr OnDisplayChange()
{
    // The colour bit is cleared first and set again only if the new depth allows it, so a change
    // to a one-bit screen leaves it off.
    gDisplayFlagByte &= static_cast<UInt8>(~kDisplayColourPort);
    if (gGraphicEditorWindow && gGraphicEditorWindow->port) SetPort(gGraphicEditorWindow->port);
    UpdateScreenBounds();
    // The scratch rectangle is overwritten with the new bounds, so this must follow
    // UpdateScreenBounds and callers must not expect their old rectangle to survive.
    gScratchRect = gScreenBounds;
    gScreenDepth = DisplayBitDepth();
    gDisplayChanged = true;
    if (gScreenDepth > 1) gDisplayFlagByte |= kDisplayColourPort;
    return noErr;
}
