#pragma once
// A line (one system of the score): a run of consecutive bars of one page with, in its own staff
// array, one staff record per notation track. The line places its staves vertically, sizes its
// header (clef, key and time signature at its start), shares its width among its bars, keeps its
// brackets and its name margin, hides staves without items and answers hit tests on brackets,
// names and bars.

#include "notation/score/Staff.h"

#include <vector>

struct CBar;
struct CPage;
class CStaffArray;
struct ScoreCursor;

// Line flags (offset 52).
constexpr UInt8 kFirstLineOfPage = 0x02;
constexpr UInt8 kLastLineOfPage = 0x04;
// Staff selectors of GetStaff and GetItemExtent.
constexpr SInt32 kFirstVisibleStaff = 0x8000;
constexpr SInt32 kLastVisibleStaff = 0x7FFF;

struct CLine : CArrayItem {
    FS16 pageIndex;          // 12
    FS16 firstBar;           // 14
    FS16 barCount;           // 16
    FS16 staffCount;         // 18
    UInt8 reserved20[4];     // 20
    FS16 topOffset;          // 24: layout units below the page's printable top
    FS16 leftIndent;         // 26: layout units added to the printable left
    FS16 rightIndent;        // 28: layout units added to the printable right
    FS16 clefKeyWidth;       // 30: view units
    FS16 timeSignatureWidth; // 32: view units (may be negative)
    FS16 headerWidth;        // 34
    FS16 firstBarX;          // 36
    FS16 endAllowance;       // 38: layout units kept free at the right end
    RectField frame;         // 40: the line in view coordinates of its page
    FS16 staffSpace;         // 48: of the largest visible staff that is not a tablature staff
    FS16 staffFontSize;      // 50
    UInt8 lineFlags;         // 52
    UInt8 reserved53;        // 53
    FS16 nameCentre;         // 54: layout units left of the line to the names' centre
    FS16 spaceAbove;         // 56: layout units added above when the page stacks its lines
    UInt8 reserved58[4];     // 58
    UInt8 firstBarLink[4];   // 62
    UInt8 pageLink[4];       // 66
    UInt8 staffArrayLink[4]; // 70: the line's own staff array

    // Type and length, the page link, a staff array when the line has none, and the values of a
    // new line. False when the staff array cannot be made.
    bool Init(CPage* page);
    void MakeCurrent();
    CPage* GetPage() const;
    CBar* GetFirstBar() const;
    CStaffArray* GetStaffArray() const;

    // ---- Staves
    // The staff record n (kFirstVisibleStaff, kLastVisibleStaff, below 0 the first, beyond the
    // end the last); null when the line has none.
    CStaff* GetStaff(SInt32 n) const;
    SInt16 StaffTotal() const;
    SInt16 CountVisibleStaves() const;
    // Indexes; 0 when none is visible.
    SInt16 FirstVisibleStaff() const;
    SInt16 LastVisibleStaff() const;
    SInt16 CountShownBars() const;
    void GetClefAndKey(SInt16 staff, UInt8* clef, UInt8* key) const;
    SInt16 GetHeaderRight() const { return static_cast<SInt16>(frame.left + clefKeyWidth); }
    SInt16 GetFirstBarX() const { return firstBarX; }
    // A new staff record at that index, set up; false when the array cannot grow.
    bool InsertStaff(SInt16 staffIndex);
    bool DeleteStaff(SInt16 staffIndex);
    // Index and last flag of every staff record; brackets end at the last staff.
    void RenumberStaves();
    // Flag 0x80 on the track's staff (every staff for -1), cleared on the others.
    void MarkTrackStaves(SInt16 track);
    // Kind 127 joins bar lines of staves f to e; other kinds make a bracket from f to e in the
    // first free slot of f. False when f's four slots are taken (nothing changes).
    bool SetBracket(UInt8 kind, SInt16 first, SInt16 end);
    // Layout units: the preference's system gap + the visible staves' distances + 96.
    SInt16 GetHeight();

    // ---- Layout
    void ComputeHeaderWidths();
    void LayoutStaves();
    void JustifyBars();
    // Frame from the page and indents, then header widths, staves and bars.
    void Layout();
    void ComputeNameMargin();
    void HideEmptyStaves();
    void SetStaffSizes(SInt16 viewPercent);
    // The top (first visible staff selector) or bottom reached by a staff and its items on the
    // line; the rectangles go to the collector when one is given.
    SInt16 GetItemExtent(SInt32 selector, std::vector<Rect>* collector);
    // Moves this line and the following lines of its page down by what this line's first staff
    // overlaps the line above (or the page texts above a page's first line).
    void AvoidCollisions();

    // ---- Brackets and hit tests
    // The rectangle a bracket slot draws into; empty when none of its staves is visible.
    Rect BracketRect(SInt16 staff, SInt16 slot) const;

    // ---- Drawing (through gArtist)
    // The system's opening bar line, every staff's brackets, the staves that meet the area with
    // their clefs, keys and the time signature at the line start, and the track names. The bars
    // draw themselves.
    void Draw(const Rect& area);
    void DrawBracket(SInt16 staff, SInt16 slot);
    bool HitTestBrackets(Point point, SInt16* staff);
    bool HitTestTrackNames(Point point, SInt16* staff);
    CStaff* NearestStaff(Point point) const;
    // The first shown bar whose right edge lies right of x (the last shown bar when none does).
    CBar* ShownBarAt(SInt16 x) const;
    // ShownBarAt(x) with its index, the position at x and the time there written to the location.
    CBar* PlaceInBar(SInt16 x, ScoreCursor& location) const;
    // The bar under the point: its index, the time and staff position there go to the location;
    // answers 0 without bars, else 1 + what the bar's own hit test says (2 a bar item).
    SInt16 HitTestBars(Point point, ScoreCursor& location);
};
static_assert(sizeof(CLine) == 74);
constexpr SInt16 kLineLength = 74;

// The slot of the last bracket hit (for the bracket tools).
extern SInt16 gHitBracketSlot;

const CScoreItemClass& LineClassObject();
