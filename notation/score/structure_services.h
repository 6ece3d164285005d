#pragma once
// The least of the score's pages, lines, staves and notation tracks that the score container, the
// bars and the bar items call: the four records with their fixed layouts (they are stored with the
// score and kept by the score's arrays), their set-up with the values a new record has, a line's
// staff records, and the unit conversions of a staff. The pages, lines, staves and notation
// tracks proper (their layout, drawing, hit tests and drags) replace this file.

#include "notation/score/ScoreItem.h"

class CStaffArray;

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

// ---- Pages ----------------------------------------------------------------------------------------------
constexpr UInt8 kPageNeedsLayout = 0x40;

struct CPage : CArrayItem {
    FS16 firstLine;          // 12
    FS16 lineCount;          // 14
    UInt8 reserved16[4];     // 16
    RectField paper;         // 20: the whole page, view coordinates
    RectField printable;     // 28: the printable area
    FS16 groupGap;           // 36: layout units added to 96 around a bracket group
    FS16 systemGap;          // 38: layout units added to 96 below a line
    FS16 staffGap;           // 40: layout units added to 96 between staves
    UInt8 reserved42[6];     // 42
    UInt8 scoreLink[4];      // 48: the score that holds the page

    // Type and length; no lines; the score link; the page setup of the score's document and
    // the gaps of the notation preferences.
    void Init(CScore* score);
    CScore* GetScore() const;
    // View units from the printable top to the last line's bottom (its top offset + height); 0
    // without lines.
    SInt16 UsedHeight() const;
    SInt16 LayoutToViewY(SInt16 n) const;
    SInt16 ViewYToLayout(SInt16 y) const;
    // The page, its score and the score's document become current; the artist takes the view
    // percent.
    void MakeCurrent();
};
static_assert(sizeof(CPage) == 52);

// ---- Staves ----------------------------------------------------------------------------------------------
struct BracketSlot {
    UInt8 kind;     // 0 none, 1 brace, 2 with hooks, 3 and 4 plain, 7 continuation
    UInt8 span;     // further staves covered
    UInt8 width;
    UInt8 above;
    UInt8 below;
    UInt8 zero;
    FS16 offset;    // horizontal offset, layout units
};
static_assert(sizeof(BracketSlot) == 8);

constexpr UInt8 kStaffVisible = 0x40;
constexpr UInt8 kStaffJoinsNext = 0x20;
constexpr UInt8 kStaffOpeningBarline = 0x10;
constexpr UInt8 kStaffDrawnNow = 0x80;

// Bits of a staff record's display flags (byte 23).
constexpr UInt8 kStaffKeyShown = 0x01;          // key signature shown at the line start
constexpr UInt8 kStaffTimeShown = 0x02;         // time signature shown at the line start
constexpr UInt8 kStaffClefShown = 0x04;         // clef shown at the line start
constexpr UInt8 kStaffLedgerLines = 0x08;       // ledger lines are drawn on this staff
constexpr UInt8 kStaffNoTimeHere = 0x10;        // no time signature at this line's start
constexpr UInt8 kStaffNoClefHere = 0x20;        // no clef at this line's start
constexpr UInt8 kStaffShownAtLineStart = kStaffKeyShown | kStaffTimeShown | kStaffClefShown | kStaffLedgerLines;

struct CStaff : CArrayItem {
    FS16 noteheadWidth;      // 12
    UInt8 lineThickness;     // 14
    UInt8 fontSize;          // 15
    UInt8 staffSpace;        // 16: view units between two staff lines
    UInt8 clef;              // 17
    UInt8 key;               // 18
    UInt8 positionRow;       // 19
    FU16 lineMask;           // 20
    UInt8 lineFlags;         // 22
    UInt8 displayFlags;      // 23
    FS16 distance;           // 24: layout units from the previous visible staff
    FS16 middleY;            // 26: view y of the middle line
    RectField frame;         // 28
    BracketSlot brackets[4]; // 36
    FS16 lyricRows[8];       // 68
    FS16 chordRow;           // 84
    UInt8 reserved86[4];     // 86

    // Type and length and the values of a new staff record.
    void Init();
    void SetClef(UInt8 code) { clef = code; }
    bool IsVisible() const { return (lineFlags & kStaffVisible) != 0; }
};
static_assert(sizeof(CStaff) == 90);

// ---- Notation tracks ----------------------------------------------------------------------------------------

// Bits of a notation track's name flags (byte 86).
constexpr UInt8 kTrackNameShown = 0x80;         // the name on the first line
constexpr UInt8 kTrackAbbreviationShown = 0x40; // the abbreviation on later lines
constexpr UInt8 kTrackTransposedDisplay = 0x10; // written pitch shown
constexpr UInt8 kTrackNameNew = 0x08;           // set at creation

// Bits of a notation track's display flags (byte 96), the staff settings of its lines.
constexpr UInt8 kTrackClefFirstLineOnly = 0x01; // "Hide Staff Clefs"
constexpr UInt8 kTrackFlatBeams = 0x02;
constexpr UInt8 kTrackFilledRests = 0x04;
constexpr UInt8 kTrackBarlines = 0x08;
constexpr UInt8 kTrackKeySignatures = 0x10;
constexpr UInt8 kTrackTimeSignatures = 0x20;
constexpr UInt8 kTrackClefs = 0x40;
constexpr UInt8 kTrackLedgerLines = 0x80;

struct CTrack : CArrayItem {
    char name[32];               // 12
    char abbreviation[32];       // 44
    FS16 nameX, nameY;           // 76
    FS16 abbreviationX, abbreviationY;  // 80
    UInt8 byte84;                // 84
    UInt8 hidden;                // 85
    UInt8 nameFlags;             // 86
    UInt8 kindAndVoices;         // 87: low 3 bits the kind, bits 3-6 the voices allowed
    UInt8 byte88;                // 88
    UInt8 transposition;         // 89: signed semitones
    UInt8 highestNote;           // 90
    UInt8 lowestNote;            // 91
    UInt8 clef;                  // 92
    UInt8 writtenClef;           // 93
    UInt8 startKey;              // 94
    UInt8 staffSizePercent;      // 95
    UInt8 displayFlags;          // 96
    UInt8 strings;               // 97
    FU16 lineMask;               // 98
    UInt8 openStrings[8];        // 100
    UInt8 bytes108[2];           // 108
    // Eight voice records of 14 bytes from 110; the last one's two spare bytes lie under the stem
    // directions.
    UInt8 voiceRecords[110];     // 110
    UInt8 stemDirections[8];     // 220
    UInt8 drumPositions[16];     // 228
    UInt8 drumHeads[16];         // 244
    UInt8 drumNotes[16];         // 260
    UInt8 drumVoices[16];        // 276
    UInt8 bytes292[16];          // 292

    // Type and length and the values of a new track of that kind (0 normal, 1 percussion, 2
    // tablature), clef and staff lines.
    void Init(UInt8 kind, UInt8 clefCode, UInt16 mask);
};
static_assert(sizeof(CTrack) == 308);
constexpr SInt32 kVoiceRecordSize = 14;
constexpr UInt16 kFiveLineStaff = 0x7C0;

// ---- Lines ------------------------------------------------------------------------------------------------
constexpr UInt8 kFirstLineOfPage = 0x02;
constexpr UInt8 kLastLineOfPage = 0x04;

struct CLine : CArrayItem {
    FS16 pageIndex;          // 12
    FS16 firstBar;           // 14
    FS16 barCount;           // 16
    FS16 staffCount;         // 18
    UInt8 reserved20[4];     // 20
    FS16 topOffset;          // 24: layout units below the page's printable top
    FS16 leftIndent;         // 26
    FS16 rightIndent;        // 28
    FS16 clefKeyWidth;       // 30
    FS16 timeSignatureWidth; // 32
    FS16 headerWidth;        // 34
    FS16 firstBarX;          // 36
    FS16 endAllowance;       // 38
    RectField frame;         // 40: the line in view coordinates of its page
    FS16 staffSpace;         // 48
    FS16 staffFontSize;      // 50
    UInt8 lineFlags;         // 52
    UInt8 reserved53;        // 53
    FS16 nameCentre;         // 54
    FS16 spaceAbove;         // 56
    UInt8 reserved58[4];     // 58
    UInt8 firstBarLink[4];   // 62
    UInt8 pageLink[4];       // 66
    UInt8 staffArrayLink[4]; // 70: the line's own staff array

    // Type and length, the page link, a staff array when the line has none, and the values of a
    // new line. False when the staff array cannot be made.
    bool Init(CPage* page);
    CPage* GetPage() const;
    CBar* GetFirstBar() const;
    CStaffArray* GetStaffArray() const;
    // The staff record n (0x8000 the first visible, 0x7FFF the last visible, below 0 the first,
    // beyond the end the last); null when the line has none.
    CStaff* GetStaff(SInt32 n) const;
    // A new staff record at that index, set up; false when the array cannot grow.
    bool InsertStaff(SInt16 staffIndex);
    bool DeleteStaff(SInt16 staffIndex);
    // Index and last flag of every staff record.
    void RenumberStaves();
    // Places the staves: the first visible staff's middle line at the page's printable top + the
    // top offset, each later visible one its distance below; the frame spans them.
    void LayoutStaves();
    // The line's layout (its staves) and name margin (nothing more in the least form).
    void Layout() { LayoutStaves(); }
    void ComputeNameMargin() {}
    // Layout units: the preference's system gap + the visible staves' distances (the first
    // counted as 0) + 96.
    SInt16 GetHeight() const;
    void MakeCurrent();
};
static_assert(sizeof(CLine) == 74);

// The behaviour objects of the four records.
const CScoreItemClass& PageClassObject();
const CScoreItemClass& LineClassObject();
const CScoreItemClass& StaffClassObject();
const CScoreItemClass& TrackClassObject();
