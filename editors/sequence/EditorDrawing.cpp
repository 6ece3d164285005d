
/*
 * Supplies the sequence window's drawing code with colours from the scheme table and with small
 * QuickDraw helpers for boxes, text, visibility and modifier keys. GetSchemeColor finds an entry,
 * Rgb widens it, and the fore and back setters apply it to the current port, doing nothing when
 * the screen depth is too low or no table is loaded. Several helpers work on the shared
 * gScratchRect, which the caller must fill first, and some leave the port's background colour
 * changed.
 */
#include "editors/sequence/EditorDrawing.h"


#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/quickdraw/QTML.h"
#include "shell/ColorSchemes.h"
#include "shell/DrawingUtilities.h"

#include <cstring>

namespace {
// Shared by every entry of an old-version scheme. SetSchemeColorEntry compares against its address
// so that it does not write to it.
const UInt8 kDefaultColour[4] = {0, 0, 0, 0};

bool SchemeColoursOn() { return gSchemeColorTable && ColourLevel() > 2; }

// Repeating the byte spreads 8 bits over the full 16-bit range: 0xFF becomes 0xFFFF, where a plain
// shift would stop at 0xFF00. The fourth byte is not used.
RGBColor Rgb(const UInt8* c)
{
    return RGBColor{static_cast<UInt16>(c[0] << 8 | c[0]), static_cast<UInt16>(c[1] << 8 | c[1]),
                    static_cast<UInt16>(c[2] << 8 | c[2])};
}
}  // namespace

int ColourLevel()
{
    const SInt32 depth = ColorDepthForDrawing();
    return depth > 8 ? 3 : depth > 1 ? 2 : 1;
}

// The table is a 16-bit count followed by 4-byte entries, so entry 73 starts at byte 2 + 4 * 73 =
// 294. The index is checked against both the count and the block's real size. The pointer leads
// into the handle's block, so use it before anything can move or resize that block.
const UInt8* GetSchemeColor(int n)
{
    if (!gSchemeColorTable || !*gSchemeColorTable || n < 0) return nullptr;
    if (StyleWord(style::kVersion) <= 2) return kDefaultColour;
    const Size size = GetHandleSize(gSchemeColorTable);
    SInt16 count = 0;
    std::memcpy(&count, *gSchemeColorTable, 2);
    if (n >= count || 2 + 4 * static_cast<Size>(n) + 4 > size) return nullptr;
    return reinterpret_cast<const UInt8*>(*gSchemeColorTable) + 2 + 4 * n;
}

bool SetSchemeColorEntry(int n, UInt8 red, UInt8 green, UInt8 blue)
{
    const UInt8* at = GetSchemeColor(n);
    if (!at || at == kDefaultColour) return false;
    auto* c = const_cast<UInt8*>(at);
    c[0] = red;
    c[1] = green;
    c[2] = blue;
    return true;
}

void SetSchemeForeColor(int n)
{
    if (!SchemeColoursOn()) return;
    if (const UInt8* c = GetSchemeColor(n)) {
        const RGBColor rgb = Rgb(c);
        RGBForeColor(&rgb);
    }
}

void SetSchemeBackColor(int n)
{
    if (!SchemeColoursOn() || !StyleFlag(style::kSchemeFlags, style::kSchemeBackgrounds)) return;
    if (const UInt8* c = GetSchemeColor(n)) {
        // EraseRect fills with the background pattern, and a white pattern shows as the plain
        // background colour.
        Pattern white;
        GetQDGlobalsWhite(&white);
        BackPat(&white);
        const RGBColor rgb = Rgb(c);
        RGBBackColor(&rgb);
    }
}

void EraseAndFrameScratchRect(bool skipErase, int n)
{
    if (!skipErase) {
        SetSchemeBackColor(n);
        EraseRect(&gScratchRect);
    }
    // The foreground colour is put back after framing, but a background colour set by the erase
    // stays in force.
    RGBColor fore;
    GetForeColor(&fore);
    SetSchemeForeColor(73);
    FrameRect(&gScratchRect);
    RGBForeColor(&fore);
}

void DrawSchemeBox(int n)
{
    if (EmptyRect(&gScratchRect)) return;
    RGBColor fore, back;
    GetForeColor(&fore);
    GetBackColor(&back);
    const UInt8* c = GetSchemeColor(n);
    RGBColor face = c ? Rgb(c) : RGBColor{0xE000, 0xE000, 0xE000};
    RGBForeColor(&face);
    PaintRect(&gScratchRect);
    // The raised edges: lighter along the top and left, darker along the bottom and right.
    RGBColor light = face, dark = face;
    LightenRGB(&light, 0x2800);
    LightenRGB(&dark, -0x3000);
    RGBForeColor(&light);
    // QuickDraw's right and bottom edges are exclusive, so the last pixels lie at - 1. The light
    // lines stop at - 2 and leave the two shared corners to the dark ones.
    MoveTo(gScratchRect.left, static_cast<short>(gScratchRect.bottom - 2));
    LineTo(gScratchRect.left, gScratchRect.top);
    LineTo(static_cast<short>(gScratchRect.right - 2), gScratchRect.top);
    RGBForeColor(&dark);
    MoveTo(static_cast<short>(gScratchRect.right - 1), gScratchRect.top);
    LineTo(static_cast<short>(gScratchRect.right - 1), static_cast<short>(gScratchRect.bottom - 1));
    LineTo(gScratchRect.left, static_cast<short>(gScratchRect.bottom - 1));
    RGBForeColor(&fore);
    RGBBackColor(&back);
}

void FillScratchRectBlack()
{
    Pattern black;
    GetQDGlobalsBlack(&black);
    FillRect(&gScratchRect, &black);
}

void DrawShadowedString(ConstStr255Param text, bool shadow)
{
    if (!text) return;
    if (shadow && gSchemeNewerLook && SchemeColoursOn()) {
        GrafPtr port = nullptr;
        GetPort(&port);
        Point pen;
        GetPen(&pen);
        RGBColor fore;
        GetForeColor(&fore);
        const SInt16 mode = port ? port->txMode : srcOr;
        // srcOr draws just the glyph pixels, so the second pass leaves the shadow one pixel above
        // it visible. The pen is set back in between because DrawString advances it.
        TextMode(srcOr);
        SetSchemeForeColor(73);
        MoveTo(pen.h, static_cast<short>(pen.v - 1));
        DrawString(text);
        RGBForeColor(&fore);
        MoveTo(pen.h, pen.v);
        DrawString(text);
        TextMode(mode);
        return;
    }
    DrawPStringIfVisible(text);
}

// Pair with ReleasePortHDC, passing the same port and offscreen flag. A context from GetDC has to
// be released, while the port's own must not be; both functions decide by whether the port has a
// window.
HDC GetCurrentPortHDC(GrafPtr* port, bool offscreen)
{
    GrafPtr current = nullptr;
    GetPort(&current);
    if (port) *port = current;
    if (!current) return nullptr;
    if (offscreen) return static_cast<HDC>(GetPortHDC(current));
    HWND window = static_cast<HWND>(GetPortNativeWindow(current));
    return window ? GetDC(window) : static_cast<HDC>(GetPortHDC(current));
}

void ReleasePortHDC(GrafPtr port, HDC dc, const Rect*, bool offscreen)
{
    if (offscreen || !dc || !port) return;
    if (HWND window = static_cast<HWND>(GetPortNativeWindow(port))) ReleaseDC(window, dc);
}

bool IsRectVisible(const Rect& rect)
{
    if (EmptyRect(&rect)) return false;
    GrafPtr port = nullptr;
    GetPort(&port);
    if (!port) return false;
    // The region is made on the first call and reused, which spares an allocation per test.
    static RgnHandle visible = NewRgn();
    GetPortVisibleRegion(port, visible);
    return RectInRgn(&rect, visible);
}

bool IsScratchRectVisible() { return IsRectVisible(gScratchRect); }

void ResetPenAndColour()
{
    PenNormal();
    if (SchemeColoursOn()) {
        const RGBColor black{0, 0, 0};
        RGBForeColor(&black);
    }
}

// Mixes three parts colour with one part background: black on white gives 65535 / 4 = 16383 per
// channel. It also sets the port's background colour, even when out is null.
void BlendWithLaneBackground(const RGBColor& colour, RGBColor* out)
{
    SetSchemeBackColor(27);
    RGBColor back{0xFFFF, 0xFFFF, 0xFFFF};
    if (const UInt8* c = GetSchemeColor(27)) back = Rgb(c);
    auto mix = [](UInt16 a, UInt16 b) { return static_cast<UInt16>((3 * static_cast<UInt32>(a) + b) / 4); };
    if (out) *out = RGBColor{mix(colour.red, back.red), mix(colour.green, back.green), mix(colour.blue, back.blue)};
}

void SetDataCurveColours()
{
    SetSchemeBackColor(27);
    SetSchemeForeColor(24);
}

// The top bit of the result means the key is down at this moment, which makes the signed value
// negative. Alt stands in for Option and Control for Command.
bool IsOptionKeyHeld() { return GetAsyncKeyState(VK_MENU) < 0; }
bool IsCommandKeyHeld() { return GetAsyncKeyState(VK_CONTROL) < 0; }
bool IsShiftKeyHeld() { return GetAsyncKeyState(VK_SHIFT) < 0; }

int EditorScrollBarMargin() { return GetSystemMetrics(SM_CXVSCROLL); }

