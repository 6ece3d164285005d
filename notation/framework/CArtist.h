#pragma once
// The drawing device of the notation editor. Score items, panes, the status bar and the edit
// tasks draw only through the current artist (gArtist): plain QuickDraw wrappers on the current
// port, the artist's state stacks (clip, text state, colours), its colours and pen patterns, pen
// sizes in 1/288 of a pixel, the display scale, and the music-font constructs of the score
// (ledger and staff lines, stems, beams, arrows, curves, braces, rows of glyphs, rotated text).
// A printing artist takes its place while a page prints.
//
// Coordinates are 16-bit QuickDraw local coordinates. Pen sizes and line widths are in 1/288
// pixel: a width becomes pixels by integer division by 288, and is never less than one pixel.

#include "platform/toolbox/quickdraw/QuickDraw.h"

#include <cstdint>
#include <map>
#include <string>
#include <tuple>

// The font, size and face (QuickDraw style byte: bit 0 bold, bit 1 italic, bit 3 outline).
struct ArtistTextState {
    SInt16 font;
    SInt16 size;
    SInt16 face;
};

// A glyph's ink: height of its top above the baseline, depth of its bottom below it, its
// black-box width and the x of its ink from the origin.
struct GlyphInfo {
    SInt16 ascent;
    SInt16 descent;
    SInt16 width;
    SInt16 leftBearing;
};

constexpr SInt16 kOnePixel = 288;  // a pen width of one pixel, in 1/288 pixel
constexpr int kArtistStackDepth = 16;

// Colour entries of the artist.
constexpr SInt16 kArtistWhite = 0, kArtistLightestGrey = 1, kArtistLightGrey = 2, kArtistGrey = 3, kArtistBlack = 4,
                 kArtistMidGrey = 5, kArtistLightBlue = 6;

class CArtist {
public:
    CArtist();
    virtual ~CArtist();
    CArtist(const CArtist&) = delete;
    CArtist& operator=(const CArtist&) = delete;

    // ---- State ----
    // Keeps the two rectangles (nothing in the notation reads them back); draws nothing.
    virtual void SetDeviceRects(const Rect& a, const Rect& b);
    virtual void Flush();
    // The stacks hold 16 entries each: a push beyond them and a pop of an empty stack are
    // ignored (and counted), so that a failure thrown through drawing never writes past them.
    virtual void PushClip();
    virtual void PopClip();
    virtual void PushTextState();
    virtual void PopTextState();
    virtual void PushBackColor();
    virtual void PopBackColor();
    virtual void PushForeColor();
    virtual void PopForeColor();

    // ---- Text ----
    // One character at the pen (an outlined face is drawn as an outline).
    virtual void DrawChar(UInt8 ch);
    virtual void DrawCharAt(SInt16 h, SInt16 v, UInt8 ch);
    // A zero-terminated string at the pen: in the music font a string with any byte of 0x80 or
    // more goes through as its bytes, any other through a length-prefixed copy.
    virtual void DrawString(const char* text);
    virtual void DrawStringAt(SInt16 h, SInt16 v, const char* text);
    virtual void DrawStringCentered(SInt16 h, SInt16 v, const char* text);
    virtual void DrawStringRight(SInt16 h, SInt16 v, const char* text);
    virtual void DrawNumberAt(SInt16 h, SInt16 v, SInt16 n);
    virtual void DrawNumberCentered(SInt16 h, SInt16 v, SInt16 n);
    virtual void DrawNumberRight(SInt16 h, SInt16 v, SInt16 n);

    // ---- Lines and shapes ----
    virtual void Move(SInt16 dh, SInt16 dv);
    virtual void MoveTo(SInt16 h, SInt16 v);
    virtual void LineTo(SInt16 h, SInt16 v);
    virtual void ThickLine(SInt16 fromH, SInt16 fromV, SInt16 toH, SInt16 toV, SInt16 width);
    virtual void Line(SInt16 fromH, SInt16 fromV, SInt16 toH, SInt16 toV);
    // Style 0 plain, 1 with pen pattern 5, 2 with pen pattern 3 (toH rounded down to even).
    virtual void StyledLine(SInt16 fromH, SInt16 fromV, SInt16 toH, SInt16 toV, SInt16 style);
    virtual void GrayLine(SInt16 fromH, SInt16 fromV, SInt16 toH, SInt16 toV);
    virtual void GrayFrame(const Rect& rect);
    // FrameRect with the right and bottom edges taken as inside.
    virtual void FrameBox(const Rect& rect);
    virtual void EraseRect(const Rect& rect);
    virtual void FillOval(const Rect& rect, SInt16 pattern);
    virtual void FillRect(const Rect& rect, SInt16 pattern);
    virtual void FillRoundRect(const Rect& rect, SInt16 ovalWidth, SInt16 ovalHeight, SInt16 pattern);
    virtual void EraseGray(const Rect& rect);
    virtual void EraseWhite(const Rect& rect);
    virtual void DimRect(const Rect& rect);
    virtual void FrameRect(const Rect& rect);
    virtual void FrameRoundRect(const Rect& rect, SInt16 ovalWidth, SInt16 ovalHeight);
    virtual void FrameOval(const Rect& rect);
    virtual void InvertRect(const Rect& rect);
    virtual void InvertRoundRect(const Rect& rect, SInt16 ovalWidth, SInt16 ovalHeight);
    // Highlights the parts in which the two rectangles differ (a rubber band's change).
    virtual void HiliteChange(const Rect& oldRect, const Rect& newRect);
    virtual void HiliteRect(const Rect& rect);
    virtual void HiliteFill(const Rect& rect);
    virtual void FrameArc(const Rect& rect, SInt16 startAngle, SInt16 arcAngle);
    // Draws length bytes of picture data (the program's picture form) into the rectangle;
    // nothing when the bytes are not a readable picture.
    virtual void DrawPictureData(const void* bytes, SInt32 length, const Rect& rect, bool erase);
    virtual void ClipRect(const Rect& rect);
    virtual void GetClipRect(Rect* rect);
    virtual void SetResolution(SInt16 deviceUnits, SInt16 pageUnits);
    virtual void SetOrigin(SInt16 h, SInt16 v);

    // ---- Text state ----
    virtual void TextFont(SInt16 font);
    virtual void TextSize(SInt16 size);
    virtual void TextFace(SInt16 face);
    virtual void TextMode(SInt16 mode);
    virtual void GetPen(Point* point);
    virtual void PenMode(SInt16 mode);
    virtual void PenNormal();
    virtual void PenPattern(SInt16 index);
    virtual void PenSize(SInt16 width, SInt16 height);
    virtual void PenShade(SInt16 shade);
    virtual void PenWidth(SInt16 width);
    virtual void GetTextState(ArtistTextState* state);
    virtual void SetTextState(SInt16 font, SInt16 size, SInt16 face);
    virtual void SetTextStateRec(const ArtistTextState& state);
    virtual void SetTextStateScaled(const ArtistTextState& state);
    virtual void TextSizePercent(SInt16 percent, SInt16 size);
    virtual void MusicFont(SInt16 size);
    virtual void SmallTextFont();
    virtual void ApplyTextStyle();
    virtual SInt16 CharWidth(UInt8 ch);
    // 0 for 256 bytes or more.
    virtual SInt16 TextWidth(const char* bytes, SInt16 length);
    virtual SInt16 StringWidth(const char* text);
    // glyphWidth: the note head's width; secondMetric: the stem width in whole pixels. Gives the
    // stem width in 1/288 pixel.
    virtual SInt32 GetMusicMetrics(SInt16* glyphWidth, SInt16* secondMetric, SInt16 size);
    virtual SInt16 Distance(Point p1, Point p2);
    virtual void GetFontInfo(FontInfo* info);

    // ---- Music-font constructs ----
    virtual void DrawGlyphColumn(SInt16 h, SInt16 top, SInt16 bottom, UInt8 glyph, SInt16 step, bool alignRight);
    // v: the staff's middle line; position: the note's staff position in half spaces above it.
    virtual void DrawLedgerLines(SInt16 h, SInt16 v, SInt16 position, SInt16 spacing, SInt16 headWidth);
    virtual void DrawStem(SInt16 h, SInt16 top, SInt16 bottom, bool shifted);
    virtual void FillBeam(Point p1, Point p2, Point q1, Point q2, SInt16 thickness, bool stemRight1, bool stemRight2);
    virtual void DrawArrowHead(Point from, Point to, SInt16 size);
    virtual void DrawArrow(Point from, Point to, bool straight);
    // The text turned by angle degrees (0 along the baseline to the right, counterclockwise).
    virtual void DrawRotatedText(const char* text, Point point, SInt16 angle);
    virtual void DrawGlyphRight(SInt16 h, SInt16 v, UInt8 glyph);
    virtual void DrawBrace(const Rect& rect);
    // align 0: at h + gStemPixels - the glyph's width; 2: h + gHeadWidth - the glyph's width;
    // 3: h + gHeadWidth - gStemPixels; others at h.
    virtual void DrawHeadGlyph(SInt16 h, SInt16 v, UInt8 glyph, SInt16 align);
    virtual void DrawGlyphShifted(SInt16 h, SInt16 v, UInt8 glyph, bool shift);
    virtual void DrawGlyphLine(Point from, Point to, UInt8 glyph);
    // points: the four control points of a cubic Bezier curve; style 1 shaded, 2 dotted.
    virtual void DrawCurve(const Point points[4], SInt16 thickness, bool layered, SInt16 style);
    // Bit i of the mask draws a line at v + (8 - i) x spacing.
    virtual void DrawStaffLines(SInt16 h1, SInt16 v, SInt16 h2, UInt16 mask, SInt16 spacing);
    // points: one end, the apex and the other end.
    virtual void DrawArcThrough(const Point points[3], SInt16 thickness, bool dotted);

    // ---- The names the score model's Parts use for two of the above ----
    void UseMusicFont(SInt16 size) { MusicFont(size); }
    void PenWeight(SInt16 width) { PenWidth(width); }

    // ---- Non-virtual helpers ----
    void SetBackColorIndex(SInt16 n);
    void SetForeColorIndex(SInt16 n);
    // value x the scale percent / 100, toward zero.
    SInt16 Scale(SInt16 value) const;
    SInt16 GetScalePercent() const { return scalePercent; }
    void SetScalePercent(SInt16 percent);
    void DrawSicn(SInt16 id, SInt16 h, SInt16 v, SInt16 mode);
    void DrawIconInRect(SInt16 id, const Rect& rect);
    void DrawShadowBox(const Rect& rect);
    void DrawPopupBox(const Rect& rect, const char* label);
    void DrawSunkenBox(const Rect& rect);
    void DrawTickMark(SInt16 h, SInt16 v);
    void DrawSelectionHandle(SInt16 h, SInt16 v, bool filled);
    // Draws the text, the sharp glyph for '#' and the flat glyph for 'b' in gaps left for them.
    void DrawChordName(SInt16 h, SInt16 v, const char* text);
    // Fills buffer (of bufferSize bytes) with the glyph repeated until the run's width plus half
    // the glyph's width reaches width (at least one glyph; one when half the width is not
    // positive); zero-terminated.
    void FillGlyphRun(char* buffer, size_t bufferSize, SInt16 width, UInt8 glyph);
    // The ink of one character of the port's font (measured once per font, size, face and
    // character); false when it cannot be measured.
    bool GetGlyphInfo(GlyphInfo* info, UInt8 glyph);

    // Pushes beyond a stack's depth and pops of an empty stack, since construction.
    SInt32 StackFaults() const { return stackFaults_; }
    // How many glyph measures and rotated fonts are kept.
    size_t CachedGlyphCount() const { return glyphInfo_.size(); }
    size_t CachedRotatedFontCount() const { return rotatedFonts_.size(); }
    const RGBColor& ColorAt(SInt16 n) const { return colors[n < 0 || n > 6 ? kArtistBlack : n]; }
    const Pattern& PatternAt(SInt16 n) const { return patterns[n < 0 || n > 9 ? 0 : n]; }

    // ---- Fields ----
    SInt16 scalePercent = 100;
    SInt16 backColorDepth = 0, foreColorDepth = 0, textStateDepth = 0, clipDepth = 0;
    RGBColor colors[7];
    RGBColor backColorStack[kArtistStackDepth];
    RGBColor foreColorStack[kArtistStackDepth];
    Pattern patterns[10];
    Rect clipStack[kArtistStackDepth];
    ArtistTextState textStateStack[kArtistStackDepth];
    Rect deviceRects[2];
    SInt16 font = 0, size = 0, face = 0;
    SInt16 patternIndex = -1;
    // How the last staff position converted to a vertical coordinate fell on the pixel grid: 0
    // on a whole pixel, 1 half a pixel below, -1 half a pixel above. Glyph drawing puts glyphs
    // one pixel lower while it is 1.
    SInt16 halfPixel = 0;

protected:
    // Whether the rectangle lies on a screen of at most two bits per pixel.
    static bool IsMono(const Rect& rect);

private:
    SInt32 stackFaults_ = 0;
    // Native fonts of rotated text, one per face, size, weight, italic and angle.
    std::map<std::tuple<std::string, int, int, bool, int>, void*> rotatedFonts_;
    // Glyph ink by font, size, face and character (0x7FFF: could not be measured).
    std::map<std::tuple<SInt16, SInt16, SInt16, UInt8>, GlyphInfo> glyphInfo_;
};

// ---- Globals the artist reads (widths in 1/288 pixel) ----
extern CArtist* gArtist;
// A copy of the current artist's scale percent, written together with it.
extern SInt16 gArtistScale;
extern SInt16 gSmallTextFont;
extern SInt16 gRuleWidth;       // 172: the rule of glyph 187
extern SInt16 gConnectorWidth;  // 144: a plain connecting line
extern SInt16 gStemWidth;       // 144
extern SInt16 gStaffLineWidth;  // 144: staff and ledger lines
extern SInt16 gHeadWidth;       // the note head's width as the layout last measured it
extern SInt16 gStemPixels;      // the stem width in whole pixels of the same measurement
extern bool gPrinting;
extern bool gDragFeedback;

// The current artist's scale becomes the percent; gives the previous one.
SInt16 SetArtistScale(SInt16 percent);
SInt16 GetArtistScale();

// The screen artist is made at notation start-up and lives as long as the notation editor.
void MakeScreenArtist();
void DisposeScreenArtist();
