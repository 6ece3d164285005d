#pragma once
// QuickDraw of the Toolbox layer: graphics ports, colours, the pen, rectangles, regions,
// patterns, offscreen worlds, CopyBits and text. It draws on the Win32 layer's raster, so a port
// and the device context it lends show the same pixels.

#include "platform/toolbox/MacTypes.h"

// ---- Basic records ------------------------------------------------------------------------------
struct RGBColor {
    UInt16 red;
    UInt16 green;
    UInt16 blue;
};

struct Pattern {
    UInt8 pat[8];
};
using ConstPatternParam = const Pattern*;
using PatPtr = Pattern*;
using PatHandle = Pattern**;

// A region. rgnSize is 10 for a rectangle (or an empty region), more for any other shape;
// `shape` holds the layer's exact form (rectangles in local coordinates). Regions are made and
// freed only with NewRgn and DisposeRgn (they are not Memory Manager handles).
struct MacRegion {
    UInt16 rgnSize;
    Rect rgnBBox;
    void* shape;
};
using RgnPtr = MacRegion*;
using RgnHandle = MacRegion**;

struct BitMap {
    Ptr baseAddr;
    SInt16 rowBytes;
    Rect bounds;
};
using BitMapPtr = BitMap*;

struct PixMap {
    Ptr baseAddr;
    SInt16 rowBytes;  // bit 15 set for a pixel map
    Rect bounds;
    SInt16 pmVersion;
    SInt16 packType;
    SInt32 packSize;
    Fixed hRes;
    Fixed vRes;
    SInt16 pixelType;
    SInt16 pixelSize;
    SInt16 cmpCount;
    SInt16 cmpSize;
    UInt32 pixelFormat;
    void* pmTable;
    void* pmExt;
};
using PixMapPtr = PixMap*;
using PixMapHandle = PixMap**;

// A pixel pattern: a colour pattern of 8 x 8 pixels (patType 1) or a plain one (0).
struct PixPat {
    SInt16 patType;
    Pattern pat1Data;
    RGBColor colors[64];
};
using PixPatPtr = PixPat*;
using PixPatHandle = PixPat**;

struct PenState {
    Point pnLoc;
    Point pnSize;
    SInt16 pnMode;
    Pattern pnPat;
};

struct FontInfo {
    SInt16 ascent;
    SInt16 descent;
    SInt16 widMax;
    SInt16 leading;
};

using Style = UInt8;
using StyleParameter = short;
using StyleField = Style;
constexpr Style normal = 0, bold = 1, italic = 2, underline = 4, outline = 8, shadow = 0x10, condense = 0x20,
                extend = 0x40;

// Transfer modes.
constexpr SInt16 srcCopy = 0, srcOr = 1, srcXor = 2, srcBic = 3, notSrcCopy = 4, notSrcOr = 5, notSrcXor = 6,
                 notSrcBic = 7, patCopy = 8, patOr = 9, patXor = 10, patBic = 11, notPatCopy = 12, notPatOr = 13,
                 notPatXor = 14, notPatBic = 15, blend = 32, addPin = 33, addOver = 34, subPin = 35,
                 transparent = 36, addMax = 37, subOver = 38, adMin = 39, grayishTextOr = 49, hilite = 50,
                 ditherCopy = 64;
// The program's highlight pen mode; it behaves as hilite.
constexpr SInt16 kProgramHiliteMode = 60;

// Classic colours (ForeColor, BackColor).
constexpr long whiteColor = 30, blackColor = 33, yellowColor = 69, magentaColor = 137, redColor = 205,
               cyanColor = 273, greenColor = 341, blueColor = 409;

// Font numbers.
constexpr short systemFont = 0, applFont = 1, newYork = 2, geneva = 3, monaco = 4, venice = 5, london = 6,
                athens = 7, sanFran = 8, toronto = 9, losAngeles = 12, times = 20, helvetica = 21,
                courier = 22, symbol = 23, mobile = 24;

// ---- Ports ------------------------------------------------------------------------------------------
// One record for window ports and offscreen worlds (colour ports). The fields are the port's
// state: the calls below read and write them.
struct GrafPort {
    SInt16 device;
    PixMapHandle portPixMap;
    SInt16 portVersion;  // 0xC000: a colour port
    Rect portRect;
    RgnHandle visRgn;
    RgnHandle clipRgn;
    Pattern bkPat;
    Pattern pnPat;
    PixPatHandle bkPixPat;
    PixPatHandle pnPixPat;
    RGBColor rgbFgColor;
    RGBColor rgbBkColor;
    Point pnLoc;
    Point pnSize;
    SInt16 pnMode;
    SInt16 pnVis;
    SInt16 txFont;
    StyleField txFace;
    SInt16 txMode;
    SInt16 txSize;
    SInt32 fgColor;
    SInt32 bkColor;
    void* native;  // the layer's side of the port
};
using GrafPtr = GrafPort*;
using CGrafPort = GrafPort;
using CGrafPtr = GrafPort*;
using GWorldPtr = CGrafPtr;
using WindowPtr = GrafPtr;
using WindowRef = GrafPtr;
using GDHandle = void*;
using CTabHandle = void*;
using GWorldFlags = unsigned long;
using QDErr = OSErr;

void GetPort(GrafPtr* port);
void SetPort(GrafPtr port);
void GetGWorld(CGrafPtr* port, GDHandle* device);
void SetGWorld(CGrafPtr port, GDHandle device);
void SetOrigin(short h, short v);
void PortSize(short width, short height);
void GetPortBounds(CGrafPtr port, Rect* bounds);
RgnHandle GetPortVisibleRegion(CGrafPtr port, RgnHandle out);
void SetPortVisibleRegion(CGrafPtr port, RgnHandle region);
RgnHandle GetPortClipRegion(CGrafPtr port, RgnHandle out);
void SetPortClipRegion(CGrafPtr port, RgnHandle region);
Boolean IsPortColor(CGrafPtr port);
CGrafPtr GetWindowPort(WindowRef window);
const BitMap* GetPortBitMapForCopyBits(CGrafPtr port);
void LocalToGlobal(Point* pt);
void GlobalToLocal(Point* pt);
void GetMouse(Point* mouse);
// Keeps the visible region as it is while the update draws, and puts it back afterwards;
// EndUpdate validates the port's window.
void BeginUpdate(WindowRef window);
void EndUpdate(WindowRef window);

// ---- Colours ----------------------------------------------------------------------------------------
void RGBForeColor(const RGBColor* color);
void RGBBackColor(const RGBColor* color);
void GetForeColor(RGBColor* color);
void GetBackColor(RGBColor* color);
void ForeColor(long color);
void BackColor(long color);
// The current port's highlight colour (the program's when no port is current); the program's
// (the system's until one is set) stands for ports that set none.
void HiliteColor(const RGBColor* color);
void LMGetHiliteRGB(RGBColor* color);
// A port's highlight colour as it draws it, and the return of a port to the program's.
void GetPortHiliteColor(GrafPtr port, RGBColor* color);
void ClearPortHiliteColor(GrafPtr port);

// ---- Pen ---------------------------------------------------------------------------------------------
void MoveTo(short h, short v);
void Move(short dh, short dv);
void LineTo(short h, short v);
void Line(short dh, short dv);
void GetPen(Point* pt);
void PenSize(short width, short height);
void PenMode(short mode);
void PenPat(const Pattern* pat);
void PenPixPat(PixPatHandle pattern);
void PenNormal();
void HidePen();
void ShowPen();
void GetPenState(PenState* state);
void SetPenState(const PenState* state);
void BackPat(const Pattern* pat);
void BackPixPat(PixPatHandle pattern);
void GetQDGlobalsBlack(Pattern* pat);
void GetQDGlobalsWhite(Pattern* pat);
void GetQDGlobalsGray(Pattern* pat);
void GetQDGlobalsLightGray(Pattern* pat);
void GetQDGlobalsDarkGray(Pattern* pat);
PixPatHandle NewPixPat();
void DisposePixPat(PixPatHandle pattern);
void MakeRGBPat(PixPatHandle pattern, const RGBColor* color);

// ---- Rectangles ---------------------------------------------------------------------------------------
void SetRect(Rect* r, short left, short top, short right, short bottom);
void OffsetRect(Rect* r, short dh, short dv);
void InsetRect(Rect* r, short dh, short dv);
Boolean SectRect(const Rect* a, const Rect* b, Rect* out);
void UnionRect(const Rect* a, const Rect* b, Rect* out);
Boolean PtInRect(Point pt, const Rect* r);
Boolean EqualRect(const Rect* a, const Rect* b);
Boolean EmptyRect(const Rect* r);
void Pt2Rect(Point a, Point b, Rect* out);
void FrameRect(const Rect* r);
void PaintRect(const Rect* r);
// This layer's own: paints many rectangles as PaintRect would, one after the other, taking the
// port's clip once (for drawing thousands of small bars).
void PaintRectList(const Rect* rects, size_t count);
void EraseRect(const Rect* r);
void InvertRect(const Rect* r);
void FillRect(const Rect* r, const Pattern* pat);
void FillOval(const Rect* r, const Pattern* pat);
void FillRoundRect(const Rect* r, short ovalWidth, short ovalHeight, const Pattern* pat);
void FrameRoundRect(const Rect* r, short ovalWidth, short ovalHeight);
void PaintRoundRect(const Rect* r, short ovalWidth, short ovalHeight);
void EraseRoundRect(const Rect* r, short ovalWidth, short ovalHeight);
void InvertRoundRect(const Rect* r, short ovalWidth, short ovalHeight);
void FrameOval(const Rect* r);
void PaintOval(const Rect* r);
void EraseOval(const Rect* r);
void InvertOval(const Rect* r);
Boolean GetPixel(short h, short v);  // true when the pixel is not the background colour
void GetCPixel(short h, short v, RGBColor* color);
void SetCPixel(short h, short v, const RGBColor* color);

// Frames the arc of the oval inscribed in the rectangle with the pen: from startAngle through
// arcAngle degrees (0 at twelve o'clock, clockwise positive; a negative arc runs the other way).
void FrameArc(const Rect* r, short startAngle, short arcAngle);
void PaintArc(const Rect* r, short startAngle, short arcAngle);

// ---- Polygons ---------------------------------------------------------------------------------------
// A polygon: between OpenPoly and ClosePoly the pen's moves (MoveTo, LineTo, Line) are recorded
// as its points instead of drawing. Made and freed only with OpenPoly and KillPoly.
struct MacPolygon {
    SInt16 polySize;
    Rect polyBBox;
    void* points;  // the layer's list of points
};
using PolyPtr = MacPolygon*;
using PolyHandle = MacPolygon**;
PolyHandle OpenPoly();
void ClosePoly();
void KillPoly(PolyHandle poly);
void OffsetPoly(PolyHandle poly, short dh, short dv);
void FramePoly(PolyHandle poly);
void PaintPoly(PolyHandle poly);
void FillPoly(PolyHandle poly, const Pattern* pat);
void ErasePoly(PolyHandle poly);
void InvertPoly(PolyHandle poly);

// ---- Scrolling and updates ----------------------------------------------------------------------------
// Moves the pixels of the rectangle (within the visible and clip regions) by (dh, dv), fills the
// part left behind with the background and gives that part in updateRgn (when not null).
void ScrollRect(const Rect* r, short dh, short dv, RgnHandle updateRgn);
// Adds the rectangle or region (local coordinates) to the update region of the current port's
// window, or takes it away; nothing for a port without a window.
void InvalRect(const Rect* r);
void ValidRect(const Rect* r);
void InvalRgn(RgnHandle rgn);
void ValidRgn(RgnHandle rgn);

// ---- Regions ------------------------------------------------------------------------------------------
RgnHandle NewRgn();
void DisposeRgn(RgnHandle rgn);
void CopyRgn(RgnHandle from, RgnHandle to);
void SetEmptyRgn(RgnHandle rgn);
void SetRectRgn(RgnHandle rgn, short left, short top, short right, short bottom);
void RectRgn(RgnHandle rgn, const Rect* r);
void OffsetRgn(RgnHandle rgn, short dh, short dv);
void InsetRgn(RgnHandle rgn, short dh, short dv);
void SectRgn(RgnHandle a, RgnHandle b, RgnHandle out);
void UnionRgn(RgnHandle a, RgnHandle b, RgnHandle out);
void DiffRgn(RgnHandle a, RgnHandle b, RgnHandle out);
void XorRgn(RgnHandle a, RgnHandle b, RgnHandle out);
Boolean PtInRgn(Point pt, RgnHandle rgn);
Boolean RectInRgn(const Rect* r, RgnHandle rgn);
Boolean EqualRgn(RgnHandle a, RgnHandle b);
Boolean EmptyRgn(RgnHandle rgn);
Rect* GetRegionBounds(RgnHandle rgn, Rect* bounds);
Boolean IsRegionRectangular(RgnHandle rgn);
void FrameRgn(RgnHandle rgn);
void PaintRgn(RgnHandle rgn);
void EraseRgn(RgnHandle rgn);
void InvertRgn(RgnHandle rgn);
void FillRgn(RgnHandle rgn, const Pattern* pat);
void GetClip(RgnHandle rgn);
void SetClip(RgnHandle rgn);
void ClipRect(const Rect* r);

// ---- Offscreen worlds and CopyBits -------------------------------------------------------------------
constexpr GWorldFlags pixPurge = 1u << 0, noNewDevice = 1u << 1, useTempMem = 1u << 2, keepLocal = 1u << 3,
                      pixelsLocked = 1u << 7;
// Gives 0, -50 for bad bounds or depth, -108 when memory runs out.
QDErr NewGWorld(GWorldPtr* world, short depth, const Rect* bounds, CTabHandle colors, GDHandle device, GWorldFlags flags);
void DisposeGWorld(GWorldPtr world);
PixMapHandle GetGWorldPixMap(GWorldPtr world);
Boolean LockPixels(PixMapHandle pixels);
void UnlockPixels(PixMapHandle pixels);
Ptr GetPixBaseAddr(PixMapHandle pixels);
long GetPixRowBytes(PixMapHandle pixels);
// Copies between the bit maps of two ports (a window's or an offscreen world's), scaling the
// source rectangle to the destination rectangle, through the mask region when one is given.
void CopyBits(const BitMap* src, const BitMap* dst, const Rect* srcRect, const Rect* dstRect, short mode,
              RgnHandle mask);

// ---- Text ---------------------------------------------------------------------------------------------
// Texts are Mac Roman; they are converted for drawing.
void TextFont(short font);
void TextFace(StyleParameter face);
void TextMode(short mode);
void TextSize(short size);
void DrawChar(short ch);
void DrawString(ConstStr255Param s);
void DrawText(const void* text, short first, short count);
short CharWidth(short ch);
short StringWidth(ConstStr255Param s);
short TextWidth(const void* text, short first, short count);
void GetFontInfo(FontInfo* info);
void GetFNum(ConstStr255Param name, short* number);
void GetFontName(short number, Str255 name);

// ---- Pictures and colour icons ------------------------------------------------------------------------
// The program's pictures ('PICT') are a 10-byte header, u16 size and the frame (s16 top, left,
// bottom, right; big-endian, as stored), followed by a PNG image of the frame's size. Colour
// icons ('cicn') have the same header (size 0) and a PNG with alpha. A picture of another
// form draws nothing.
struct Picture {
    SInt16 picSize;
    Rect picFrame;  // big-endian, as stored
};
using PicPtr = Picture*;
using PicHandle = Picture**;
PicHandle GetPicture(short id);
// Draws the picture scaled to dst (nearest pixel), over the port's visible and clip regions;
// transparent pixels leave the port as it was.
void DrawPicture(PicHandle picture, const Rect* dst);
// The picture's frame in native order (an empty rectangle for a null or short handle).
Rect PictureFrame(PicHandle picture);
// Frees a picture: a resource is released, any other handle disposed.
void KillPicture(PicHandle picture);

struct CIcon {
    PixMap iconPMap;  // bounds: the icon's size
    BitMap iconMask;
    BitMap iconBMap;
    Handle iconData;  // the icon's PNG
    SInt16 iconMaskData[1];
};
using CIconPtr = CIcon*;
using CIconHandle = CIcon**;
// A colour icon of the current resource chain, or null when there is none or it is not a
// readable icon.
CIconHandle GetCIcon(short id);
void PlotCIcon(const Rect* dst, CIconHandle icon);
void DisposeCIcon(CIconHandle icon);
