#pragma once
// A per-line staff record: how one notation track is shown on one line. Every line holds one per
// track in its staff array. The staff converts between staff positions (half staff spaces, 0 on
// the middle line, upwards positive), layout units (24 to a staff space) and view coordinates
// for everything drawn on it, keeps its size for the view percent, places its frame, holds the
// line's bracket slots and the rows of lyric and chord entry, and answers hit tests on its ends.

#include "notation/score/ScoreItem.h"

struct CBar;
struct CLine;

// A rectangle of four 16-bit fields: top, left, bottom, right.
struct RectField {
    FS16 top, left, bottom, right;
    Rect Get() const { return Rect{top, left, bottom, right}; }
    void Set(const Rect& r)
    {
        top = r.top;
        left = r.left;
        bottom = r.bottom;
        right = r.right;
    }
};
static_assert(sizeof(RectField) == 8);

// A bracket slot of a staff (four per staff).
constexpr UInt8 kNoBracket = 0;
constexpr UInt8 kBraceBracket = 1;
constexpr UInt8 kHookedBracket = 2;
constexpr UInt8 kContinuedBracket = 7;
// The kind that joins bar lines instead of drawing a bracket (SetBracket only).
constexpr UInt8 kJoinBarlines = 127;
constexpr int kBracketSlots = 4;

struct BracketSlot {
    UInt8 kind;     // 0 none, 1 brace, 2 with hooks, 3 and 4 plain, 7 continuation
    UInt8 span;     // further staves covered
    UInt8 width;    // layout units: 28 for a brace, 20 otherwise
    UInt8 above;    // extension above the first covered staff, layout units (signed)
    UInt8 below;    // extension below the last covered staff, layout units (signed)
    UInt8 zero;
    FS16 offset;    // horizontal offset, layout units, negative left of the staff
    bool StartsBracket() const { return kind >= 1 && kind <= 4; }
};
static_assert(sizeof(BracketSlot) == 8);

// Line flags of a staff.
constexpr UInt8 kStaffVisible = 0x40;
constexpr UInt8 kStaffJoinsNext = 0x20;
constexpr UInt8 kStaffOpeningBarline = 0x10;
constexpr UInt8 kStaffDrawnNow = 0x80;
// Display flags of a staff.
constexpr UInt8 kStaffShowsKey = 0x01;
constexpr UInt8 kStaffShowsMeter = 0x02;
constexpr UInt8 kStaffShowsClef = 0x04;
constexpr UInt8 kStaffLedgerLines = 0x08;
constexpr UInt8 kStaffNoMeterHere = 0x10;
constexpr UInt8 kStaffNoClefHere = 0x20;

constexpr UInt16 kFiveLineStaff = 0x7C0;
constexpr UInt16 kSixLineStaff = 0x7E0;
constexpr UInt16 kFourLineStaff = 0x3C0;
constexpr UInt8 kTablatureClef = 13;
constexpr SInt16 kLyricVerses = 8;
// Row numbers of RowRect and HitTestRow.
constexpr SInt16 kChordRow = 0;
constexpr SInt16 kPositionRow = 1;
constexpr SInt16 kFirstLyricRow = 2;
// The document cursor's entry modes that show row markers.
constexpr SInt16 kNoRowEntry = 0, kLyricRowEntry = 1, kChordRowEntry = 2, kPositionRowEntry = 3;

struct CStaff : CArrayItem {
    FS16 noteheadWidth;      // 12: view units (set when the staff is drawn)
    UInt8 lineThickness;     // 14: pixels
    UInt8 fontSize;          // 15: the music font size, view units
    UInt8 staffSpace;        // 16: view units between two staff lines
    UInt8 clef;              // 17: at the line start
    UInt8 key;               // 18: at the line start
    UInt8 positionRow;       // 19: staff position of the position entry row
    FU16 lineMask;           // 20: bit n a line at position n (8 the middle line)
    UInt8 lineFlags;         // 22
    UInt8 displayFlags;      // 23
    FS16 distance;           // 24: layout units from the previous visible staff
    FS16 middleY;            // 26: view y of the middle line
    RectField frame;         // 28
    BracketSlot brackets[4]; // 36
    FS16 lyricRows[8];       // 68: layout units from the middle line to each verse's baseline
    FS16 chordRow;           // 84: layout units from the middle line to the chord row
    UInt8 reserved86[4];     // 86

    // Type and length and the values of a new staff record.
    void Init();
    bool IsVisible() const { return (lineFlags & kStaffVisible) != 0; }
    bool IsTablature() const { return clef == kTablatureClef; }
    void SetClef(UInt8 code) { clef = code; }

    // ---- Sizes and place
    // The staff space, font size and line thickness for a view percent (and the record's size
    // percent).
    void UpdateSize(SInt16 viewPercent);
    // Middle line at y, left edge at x; the frame covers the staff lines (2 spaces around the
    // middle line for a staff of one line or none).
    void SetPosition(SInt16 x, SInt16 y, SInt16 width);
    // The highest and lowest set bit of the line mask among bits 0 to 14 (7 when none is set).
    SInt16 HighestLine() const;
    SInt16 LowestLine() const;
    // The index of the last staff covered by the first bracket (kinds 1 to 4) of the staff.
    bool FirstBracketEnd(SInt16* index) const;

    // ---- Conversions (view units of the staff)
    SInt16 LayoutToY(SInt16 n) const;
    SInt16 YToLayout(SInt16 y) const;
    // middle y - p x staff space / 2; tells the artist whether the product was odd.
    SInt16 PositionToY(SInt16 p) const;
    SInt16 PositionToYPlus(SInt16 p, SInt16 n) const;
    SInt16 PositionAt(SInt16 y) const;
    // The position under y and the fine offset (layout units) from that position's y to y.
    SInt16 PositionAndOffset(SInt16 y, SInt16* offset) const;
    SInt16 HalfSpace() const { return static_cast<SInt16>(staffSpace / 2); }
    SInt16 QuarterSpaces(SInt16 n) const;
    // n scaled half-way to the size percent (small items).
    SInt16 HalfScale(SInt16 n) const;
    // n moved by step until LayoutToY changes.
    SInt16 StepY(SInt16 n, SInt16 step) const;

    // ---- Rows of lyric, chord and position entry
    Rect RowRect(SInt16 row) const;
    bool HitTestRow(Point point, SInt16 row) const;
    // The entry mode's markers left of the staff: one per lyric verse, or the chord row's, or
    // the position row's.
    void DrawRowMarkers(SInt16 entryMode);

    // ---- Drawing (through gArtist, in the view coordinates of the staff's page)
    // The staff lines, and the clef and key signature the line starts with; keeps the note head
    // width at the staff's font size. line is the staff's line (for its staff space and the
    // staff before this one).
    void Draw(const CLine& line);
    // The lines of the mask (every other one when the staff space is below 2).
    void DrawLines(const CStaff* previous);
    void DrawClef(SInt16 x);
    // The cancelling naturals of previousKey and the signs of newKey from x (modes as
    // PlanKeySignature takes them).
    void DrawKeySignature(SInt16 x, UInt8 newKey, UInt8 previousKey, SInt16 cancelMode, SInt16 drawMode, bool naturalsFirst);
    // The bar's metre at x: its first signature (numerator over denominator, or the common or
    // cut time symbol), then half a staff space on, its composite one (fractions joined by plus
    // signs, or the sums of its numerators over its denominators), each in parentheses when the
    // bar asks.
    void DrawTimeSignature(SInt16 x, const CBar& bar);
    // The width of a row of music-font characters, and the row drawn at (x, y), giving the x
    // after it; a '+' is the plus glyph of the alternate face.
    SInt16 MeasureMusicText(const char* text);
    SInt16 DrawMusicText(SInt16 x, SInt16 y, const char* text);
    // The ledger lines of a head at x on staff position p (none inside the staff).
    void DrawLedgerLines(SInt16 x, SInt16 p);

    // ---- Drawing helpers
    // The ledger lines a note at position p needs: how many, and the position of the first (the
    // others follow one staff space further from the staff).
    static SInt16 LedgerLineCount(SInt16 p, SInt16* firstPosition);
};
static_assert(sizeof(CStaff) == 90);
constexpr SInt16 kStaffLength = 90;

// The signs of a key signature in the order they are drawn: the naturals that cancel the
// previous key and then the new key's sharps or flats, each with its number in the sharp or flat
// order (0 the first sharp or flat) and its x in staff spaces from the signature's x (naturals
// left of it unless drawn first).
struct KeySignatureSign {
    UInt8 glyph;      // 33 sharp, 34 flat, 35 natural
    SInt16 order;     // which sharp (glyph 33, or a natural of a sharp) or flat
    bool ofSharp;     // the sign stands on a sharp's position
    double x;         // staff spaces from the signature's x
};
constexpr UInt8 kSharpGlyph = 33, kFlatGlyph = 34, kNaturalGlyph = 35;
// Key codes: 0 none, 1-7 flats, 8-14 sharps. The draw mode is 0 (naturals only), 1 (the new
// key's signs only, the naturals' room kept) or 2 (both); cancel mode 0 draws no naturals, 1
// cancels every sign of the previous key, others only those the new key drops.
SInt16 PlanKeySignature(UInt8 newKey, UInt8 previousKey, SInt16 cancelMode, SInt16 drawMode, bool naturalsFirst,
                        KeySignatureSign* out, SInt16 room);
// The number of sharps (positive) or flats (negative) of a key code.
SInt16 KeyAccidentals(UInt8 key);

const CScoreItemClass& StaffClassObject();
