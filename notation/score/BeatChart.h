#pragma once
// Two records that a bar owns outside its item buffer. The beat chart lists where the beats and
// the other rhythmic points of the bar lie across its note area; the bar-number record says how
// bar numbers or rehearsal letters are shown from its bar on: in which bars, on which staff,
// where, in which font, boxed or not.

#include "notation/score/ScoreItem.h"

#include <algorithm>

struct CBar;
struct CStaff;

// ---- Beat charts ---------------------------------------------------------------------------------------
struct BeatChartEntry {
    FS16 position;  // 1/1024 of the note area
    FS16 width;     // to the next entry's position
    FS16 spacing;   // layout units the respacing gives the entry
    FS16 time;      // ticks from the bar's start
};
static_assert(sizeof(BeatChartEntry) == 8);

// A point of the bar's respacing: its time, its width and the extra space before it (layout
// units).
struct BeatSpacing {
    SInt16 time;
    SInt16 width;
    SInt16 extra;
};

struct CBeatChart : CScoreItem {
    FS16 count;                // 8
    BeatChartEntry entries[1]; // 10: count of them
    static SInt16 LengthFor(SInt16 count) { return static_cast<SInt16>(10 + 8 * count); }

    // Count even entries: width 1024 / count, times ticksPerBeat apart, spacing of the note
    // value; gives 1024 / count.
    SInt16 SetEvenBeats(SInt16 durationCode, SInt16 ticksPerBeat);
    // The chart's count entries from the respacing's points over a bar of totalWidth layout
    // units; with closing, the last entry is no wider than the one before it.
    void SetBeatsFromEvents(const BeatSpacing* points, SInt16 totalWidth, bool closing);
};
static_assert(sizeof(CBeatChart) == 18);

// ---- Bar numbers ------------------------------------------------------------------------------------------
// Number flags (offset 8).
constexpr UInt8 kBarNumberBoxed = 0x01;
constexpr UInt8 kBarNumberLetters = 0x02;
constexpr UInt8 kBarNumberRepeatedLetters = 0x04;
// Display modes (offset 10).
constexpr UInt8 kNumberFirstOfPage = 0, kNumberFirstOfLine = 1, kNumberEveryNth = 2, kNumberNever = 3;

struct CBarNumber : CScoreItem {
    UInt8 numberFlags;    // 8: bit 0 boxed, 1 letters, 2 repeated letters, 3-4 alignment, 5-6 anchor
    UInt8 staff;          // 9
    UInt8 displayMode;    // 10
    UInt8 firstLetter;    // 11
    FS16 xOffset;         // 12: layout units (page conversion)
    FS16 yOffset;         // 14: layout units (staff conversion)
    FS16 numberOffset;    // 16: added to the bar's display number
    FS16 textWidth;       // 18: of the text last drawn
    FS16 interval;        // 20: n of display mode 2
    UInt8 prefix[2];      // 22: up to two characters before the number
    FS16 font[3];         // 24: number, size (0 taken as 12), style
    FS16 border[6];       // 30: margins and pen of the box

    // 0 left, 1 centred, 2 right.
    SInt16 Alignment() const { return (numberFlags >> 3) & 0x03; }
    // 0 the bar's left edge, 1 the start of its note area, 2 its right edge.
    SInt16 Anchor() const { return std::min((numberFlags >> 5) & 0x03, 2); }
    // Whether the bar shows a number by this record: n is 0 in the bar that holds the record,
    // else the bar's distance from it.
    bool ShowsIn(const CBar& bar, SInt16 n) const;
    // The text shown in the bar: the prefix, then the display number (+ offset + 1) or letters.
    void FormatText(const CBar& bar, SInt16 n, char* out, SInt16 room) const;
    // The staff the number stands on (the record's staff index kept within the score's tracks),
    // or the nearest shown one on the line; null when the line shows none.
    CStaff* ChooseStaff(const CBar& bar);
    // A size of 0 becomes 12.
    SInt16 PointSize();
};
static_assert(sizeof(CBarNumber) == 42);

// The bar's number (its own record's, else its bar-number source's) where its record shows it;
// a pick-up bar draws none.
void DrawBarNumber(CBar* bar);
// Whether the bar's own record shows a number there and the point lies on it.
bool HitTestBarNumber(CBar* bar, Point point);
// The strip of the bar's beat chart under its staves, a handle at each entry (off-beat entries
// lower).
void DrawBeatChart(CBar* bar);

const CScoreItemClass& BeatChartClassObject();
const CScoreItemClass& BarNumberClassObject();
