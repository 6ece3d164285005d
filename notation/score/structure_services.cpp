/*
 * Sets up pages, lines, staves and tracks with their defaults, and lays the staves of a line out
 * on its page. Records refer to each other through link slots rather than pointers: a line reaches
 * its page, the page its score, and the score its document. A line owns its staff array, which the
 * line's behaviour class deletes, copies and counts in storage. Heights and distances are kept in
 * quarter-units, 24 to a staff space, and become view coordinates in LayoutStaves and the page
 * conversions. The MakeCurrent methods pass the current line, page, score, document and scale down
 * to global state.
 */
#include "notation/score/structure_services.h"

#include "notation/framework/ScorePrefs.h"
#include "notation/framework/document_services.h"
#include "notation/score/Bar.h"
#include "notation/score/Score.h"
#include "notation/score/ScoreArrays.h"

#include <cstring>

// ---- Pages -------------------------------------------------------------------------------------------------

void CPage::Init(CScore* score)
{
    SetTypeAndLength(kPageType);
    lineCount = 0;
    SetLinkSlot(scoreLink, score ? score->GetLink() : 0);
    // Without a score or its document, the paper and printable rectangles keep whatever the record
    // held.
    if (score && score->owner) {
        paper.Set(score->owner->paperRect);
        printable.Set(score->owner->printableRect);
    }
    groupGap = gScorePrefs ? gScorePrefs->groupGap : 120;
    systemGap = gScorePrefs ? gScorePrefs->systemGap : 168;
    staffGap = gScorePrefs ? gScorePrefs->staffGap : 120;
}

CScore* CPage::GetScore() const { return static_cast<CScore*>(LinkedObject(GetLinkSlot(scoreLink))); }

// Measures to the bottom of the page's last line from that line's own offset and height instead of
// adding up the lines, so topOffset must be current. A page without lines, or with a range outside
// the score's lines, gives 0.
SInt16 CPage::UsedHeight() const
{
    CScore* score = GetScore();
    if (!score || lineCount <= 0 || firstLine < 0 || firstLine + lineCount > score->lines.GetCount())
        return 0;
    const CLine* last = score->GetLine(firstLine + lineCount - 1);
    return QuarterToView(static_cast<SInt16>(last->topOffset + last->GetHeight()));
}

// The printable top is in view units, so it is added after scaling here and taken off before
// scaling in ViewYToLayout.
SInt16 CPage::LayoutToViewY(SInt16 n) const { return static_cast<SInt16>(QuarterToView(n) + printable.top); }
SInt16 CPage::ViewYToLayout(SInt16 y) const { return ViewToQuarter(static_cast<SInt16>(y - printable.top)); }

void CPage::MakeCurrent()
{
    // Each global is derived from the one before, so the order matters; without a document the
    // scale falls back to 100 percent.
    gCurrentPage = this;
    gCurrentScore = GetScore();
    gCurrentDocument = gCurrentScore ? gCurrentScore->owner : nullptr;
    SetArtistScale(gCurrentDocument ? gCurrentDocument->viewPercent : 100);
}

// ---- Staves --------------------------------------------------------------------------------------------------

void CStaff::Init()
{
    SetTypeAndLength(kStaffType);
    sizePercent = 0;
    noteheadWidth = 6;
    lineThickness = 1;
    fontSize = static_cast<UInt8>(gStaffSize);
    staffSpace = 6;
    clef = 0;
    key = 0;
    lineMask = 0x7C0;
    lineFlags = kStaffVisible | kStaffOpeningBarline;
    // Of these three flags just the shown-at-line-start one ends up set; the other bits of the
    // byte are kept.
    displayFlags = static_cast<UInt8>((displayFlags & ~(kStaffShownAtLineStart | kStaffNoTimeHere | kStaffNoClefHere)) |
                                       kStaffShownAtLineStart);
    // The distance runs from staff top to staff top: the gap plus 96 for the staff's own four
    // spaces of 24, so 120 + 96 = 216 without preferences.
    distance = static_cast<SInt16>((gScorePrefs ? gScorePrefs->staffGap : 120) + 96);
    for (int v = 0; v < 8; ++v)
        lyricRows[v] = static_cast<SInt16>(120 + 48 * v);
    chordRow = -96;
}

// ---- Notation tracks -------------------------------------------------------------------------------------------

void CTrack::Init(UInt8 kind, UInt8 clefCode, UInt16 mask)
{
    SetTypeAndLength(kTrackType);
    name[0] = 0;
    abbreviation[0] = 0;
    nameX = -6;
    nameY = 18;
    abbreviationX = -6;
    abbreviationY = 18;
    hidden = 0;
    nameFlags = static_cast<UInt8>((nameFlags | kTrackNameNew) & ~(kTrackAbbreviationShown | kTrackTransposedDisplay));
    // The low three bits hold the kind and the bits above them the voice count of 8; kind 2 gives
    // 0x42.
    kindAndVoices = static_cast<UInt8>((8 << 3) | (kind & 0x07));
    clef = clefCode;
    writtenClef = clefCode;
    highestNote = 127;
    lowestNote = 0;
    staffSizePercent = 100;
    // Turns on every display flag except flat beams, while the first-line-only clef flag keeps its
    // earlier value. The kind then adjusts the result at the end, so this must come first.
    displayFlags = static_cast<UInt8>((displayFlags & kTrackClefFirstLineOnly) | static_cast<UInt8>(~(kTrackClefFirstLineOnly | kTrackFlatBeams)));
    lineMask = mask;
    for (int v = 0; v < 8; ++v) {
        // Only bytes 0, 1, 5 and 8 to 11 of each voice record are written. The -1 goes in by
        // memcpy because the records are raw bytes with no promised alignment.
        UInt8* voice = voiceRecords + v * kVoiceRecordSize;
        std::memset(voice, 0, 2);
        voice[5] = 255;
        const SInt32 none = -1;
        std::memcpy(voice + 8, &none, 4);
    }
    static constexpr UInt8 kDrumNotes[8] = {35, 38, 41, 42, 46, 47, 49, 51};
    std::memcpy(drumNotes, kDrumNotes, sizeof kDrumNotes);
    if (kind == 2)
        displayFlags &= static_cast<UInt8>(~(kTrackLedgerLines | kTrackKeySignatures | kTrackFilledRests));
    else if (kind == 1)
        displayFlags = static_cast<UInt8>((displayFlags & ~(kTrackLedgerLines | kTrackKeySignatures)) | kTrackFlatBeams);
}

// ---- Lines ----------------------------------------------------------------------------------------------------------

bool CLine::Init(CPage* page)
{
    SetTypeAndLength(kLineType);
    CScore* score = page ? page->GetScore() : nullptr;
    SetLinkSlot(pageLink, score ? LinkElement(&score->pages, page->index) : 0);
    // An array already linked is reused, so the slot must hold zero or a valid link before the
    // call. If allocation fails, the fields below are left unset and the caller gets false.
    if (!GetStaffArray()) {
        auto* staves = new (std::nothrow) CStaffArray();
        if (!staves)
            return false;
        SetLinkSlot(staffArrayLink, LinkObject(staves));
    }
    barCount = 0;
    staffCount = 0;
    staffFontSize = gStaffSize;
    headerWidth = 6;
    leftIndent = 0;
    rightIndent = 0;
    topOffset = 288;
    return true;
}

CPage* CLine::GetPage() const { return static_cast<CPage*>(LinkedElement(GetLinkSlot(pageLink))); }
CBar* CLine::GetFirstBar() const { return static_cast<CBar*>(LinkedElement(GetLinkSlot(firstBarLink))); }
CStaffArray* CLine::GetStaffArray() const { return static_cast<CStaffArray*>(LinkedObject(GetLinkSlot(staffArrayLink))); }

// Null is returned only when the line has no staves. Other indexes are clamped: with three staves,
// 5 gives staff 2 and -1 gives staff 0.
CStaff* CLine::GetStaff(SInt32 n) const
{
    CStaffArray* staves = GetStaffArray();
    if (!staves || staves->GetCount() == 0)
        return nullptr;
    const SInt32 count = staves->GetCount();
    auto at = [&](SInt32 i) { return static_cast<CStaff*>(staves->ElementAt(i)); };
    // These two values are requests, not indexes: 0x8000 asks for the first visible staff and
    // 0x7FFF for the last. With all staves hidden, staff 0 is returned.
    if (n == 0x8000 || n == 0x7FFF) {
        for (SInt32 k = 0; k < count; ++k) {
            CStaff* staff = at(n == 0x8000 ? k : count - 1 - k);
            if (staff->IsVisible())
                return staff;
        }
        return at(0);
    }
    if (n < 0)
        return at(0);
    return at(n >= count ? count - 1 : n);
}

// An index equal to the count appends; a bad index or a failed insertion returns false before
// staffCount changes.
bool CLine::InsertStaff(SInt16 staffIndex)
{
    CStaffArray* staves = GetStaffArray();
    if (!staves || staffIndex < 0 || staffIndex > staves->GetCount())
        return false;
    auto* staff = static_cast<CStaff*>(staves->InsertAt(staffIndex));
    if (!staff)
        return false;
    staff->Init();
    staffCount = static_cast<SInt16>(staffCount + 1);
    // The top staff has no distance above it. The staff it pushed down to index 1 may have had 0
    // for that reason, so it gets the normal distance.
    if (staffIndex == 0) {
        staff->distance = 0;
        if (staves->GetCount() > 1)
            static_cast<CStaff*>(staves->ElementAt(1))->distance =
                static_cast<SInt16>((gScorePrefs ? gScorePrefs->staffGap : 120) + 96);
    }
    RenumberStaves();
    return true;
}

// A missing array or a bad index counts as success, since there is nothing to delete. A staff that
// becomes the first keeps its distance, which GetHeight and LayoutStaves skip for the first
// visible staff.
bool CLine::DeleteStaff(SInt16 staffIndex)
{
    CStaffArray* staves = GetStaffArray();
    if (!staves || staffIndex < 0 || staffIndex >= staves->GetCount())
        return true;
    staves->DeleteAt(staffIndex);
    staffCount = static_cast<SInt16>(staffCount - 1);
    RenumberStaves();
    return true;
}

void CLine::RenumberStaves()
{
    CStaffArray* staves = GetStaffArray();
    if (!staves)
        return;
    staves->Renumber();
    const SInt32 last = staves->GetCount() - 1;
    // A bracket may not reach past the last staff. With three staves, a span of 3 starting on
    // staff 1 is cut to 1. An empty array makes last -1 and the loop does not run.
    for (SInt32 i = 0; i <= last; ++i)
        for (BracketSlot& slot : static_cast<CStaff*>(staves->ElementAt(i))->brackets)
            if (slot.kind != 0 && i + slot.span > last)
                slot.span = static_cast<UInt8>(last - i);
}

// One staff's height plus the system gap, with the distance of each visible staff after the first
// added. Two visible staves at 216 give 168 + 96 + 216 = 480; hidden staves take no room.
SInt16 CLine::GetHeight() const
{
    SInt32 height = (gScorePrefs ? gScorePrefs->systemGap : 168) + 96;
    CStaffArray* staves = GetStaffArray();
    bool first = true;
    for (SInt32 i = 0; staves && i < staves->GetCount(); ++i) {
        auto* staff = static_cast<CStaff*>(staves->ElementAt(i));
        if (!staff->IsVisible())
            continue;
        if (!first)
            height += staff->distance;
        first = false;
    }
    return static_cast<SInt16>(height);
}

// Places the visible staves from the line's top offset downwards and derives the line's vertical
// extent from them. The left and right edges of the line's frame must be set beforehand, because
// the staff frames copy them.
void CLine::LayoutStaves()
{
    CStaffArray* staves = GetStaffArray();
    CPage* page = GetPage();
    if (!staves || !page)
        return;
    staffSpace = 0;
    SInt16 y = page->LayoutToViewY(topOffset);
    bool first = true;
    SInt16 top = 0, bottom = 0;
    for (SInt32 i = 0; i < staves->GetCount(); ++i) {
        auto* staff = static_cast<CStaff*>(staves->ElementAt(i));
        // Hidden staves are numbered too, but keep their old frame and add nothing to y.
        staff->index = static_cast<SInt16>(i);
        if (!staff->IsVisible())
            continue;
        if (!first)
            y = static_cast<SInt16>(y + page->QuarterToView(staff->distance));
        const SInt16 space = staff->staffSpace;
        // With a staff space of 6 and y at 100, the middle line is at 112 and the frame runs from
        // 100 to 124.
        staff->middleY = static_cast<SInt16>(y + 2 * space);
        staff->frame.Set(Rect{y, frame.left, static_cast<SInt16>(y + 4 * space), frame.right});
        if (first)
            top = y;
        bottom = static_cast<SInt16>(y + 4 * space);
        first = false;
        // The line takes the space and font size of its largest visible staff, the upper one on a
        // tie; staves with clef 13 do not count. If no staff qualifies, staffSpace stays 0 and the
        // font size is unchanged.
        if (staff->clef != 13 && space > staffSpace) {
            staffSpace = space;
            staffFontSize = staff->fontSize;
        }
    }
    frame.top = top;
    // Keeps the frame at least one unit high, even when no staff is visible.
    frame.bottom = bottom > top ? bottom : static_cast<SInt16>(top + 1);
}

// Without a page, the current page, score, document and scale stay as they were.
void CLine::MakeCurrent()
{
    gCurrentLine = this;
    if (CPage* page = GetPage())
        page->MakeCurrent();
}

// ---- Behaviour -------------------------------------------------------------------------------------------------------

namespace {

class CPageClass final : public CArrayItemClass {
public:
    void StoreLinks(CScoreItem& copy) const override { SetLinkSlot(static_cast<CPage&>(copy).scoreLink, 0); }
    void DropLinks(CScoreItem& record) const override { SetLinkSlot(static_cast<CPage&>(record).scoreLink, 0); }
    void GetPartBounds(CScoreItem& item, Rect* rect, SInt16) const override { *rect = static_cast<CPage&>(item).paper.Get(); }
};

class CLineClass final : public CArrayItemClass {
public:
    void Dispose(CScoreItem& item) const override
    {
        auto& line = static_cast<CLine&>(item);
        // The array is reached through the link, so it has to be deleted before the link is
        // released.
        delete line.GetStaffArray();
        ReleaseLink(GetLinkSlot(line.staffArrayLink));
        SetLinkSlot(line.staffArrayLink, 0);
    }
    // The record goes over the other line, which keeps its own staff array and takes copies of
    // this line's staff records into it.
    bool CopyTo(const CScoreItem& item, CScoreItem* dest) const override
    {
        if (!dest || dest == &item)
            return true;
        auto& target = static_cast<CLine&>(*dest);
        // Copying the record overwrites this slot too. Without putting the old link back, both
        // lines would own one array and disposing of both would delete it twice.
        const RecordLink kept = GetLinkSlot(target.staffArrayLink);
        CArrayItemClass::CopyTo(item, dest);
        SetLinkSlot(target.staffArrayLink, kept);
        const CStaffArray* from = static_cast<const CLine&>(item).GetStaffArray();
        CStaffArray* into = target.GetStaffArray();
        // False means that copying the staves failed; the line's record has been overwritten by
        // then.
        return !from || !into || from->CopyInto(*into);
    }
    void GetPartBounds(CScoreItem& item, Rect* rect, SInt16) const override { *rect = static_cast<CLine&>(item).frame.Get(); }
    SInt32 GetStorageSize(const CScoreItem& item) const override
    {
        const CStaffArray* staves = static_cast<const CLine&>(item).GetStaffArray();
        return item.length + (staves ? staves->GetStorageSize() : 0);
    }
    void StoreLinks(CScoreItem& copy) const override
    {
        auto& line = static_cast<CLine&>(copy);
        SetLinkSlot(line.firstBarLink, 0);
        SetLinkSlot(line.pageLink, 0);
        // The marker replaces the link number, so the stored copy still tells whether the line had
        // a staff array.
        SetLinkSlot(line.staffArrayLink, GetLinkSlot(line.staffArrayLink) ? kLinkPresentMarker : 0);
    }
    // Clears the slots without deleting the array, which is the work of Dispose; a marker left by
    // StoreLinks goes too.
    void DropLinks(CScoreItem& record) const override
    {
        auto& line = static_cast<CLine&>(record);
        SetLinkSlot(line.firstBarLink, 0);
        SetLinkSlot(line.pageLink, 0);
        SetLinkSlot(line.staffArrayLink, 0);
    }
};

class CStaffClass final : public CArrayItemClass {
public:
    SInt16 ScaleToView(const CScoreItem& item, SInt16 n) const override
    {
        const SInt32 size = item.GetSizePercent();
        const SInt32 view = gCurrentDocument ? gCurrentDocument->viewPercent : 100;
        if (size == 100 && view == 100)
            return n;
        // Both percentages are applied in one 32-bit product, so there is a single rounding: 40 at
        // size 75 and view 200 gives 40 * 75 * 200 / 10000 = 60.
        if (size != 100)
            return static_cast<SInt16>(static_cast<SInt32>(n) * size * view / 10000);
        return CArrayItemClass::ScaleToView(item, n);
    }
    SInt16 QuarterToView(const CScoreItem& item, SInt16 n) const override
    {
        // With a staff space of 6, a distance of 96 becomes 96 * 6 / 24 = 24; fractions are cut
        // off towards zero.
        return static_cast<SInt16>(static_cast<SInt32>(n) * static_cast<const CStaff&>(item).staffSpace / 24);
    }
    SInt16 ViewToQuarter(const CScoreItem& item, SInt16 v) const override
    {
        const SInt32 space = static_cast<const CStaff&>(item).staffSpace;
        // A staff without a space would divide by zero below, so the value goes back unconverted.
        if (space <= 0)
            return v;
        return static_cast<SInt16>((static_cast<SInt32>(v) * 24 + space / 2 - 1) / space);
    }
    void GetPartBounds(CScoreItem& item, Rect* rect, SInt16) const override { *rect = static_cast<CStaff&>(item).frame.Get(); }
};

class CTrackClass final : public CArrayItemClass {};

const CPageClass kPageClass;
const CLineClass kLineClass;
const CStaffClass kStaffClass;
const CTrackClass kTrackClass;

}  // namespace

// These four hand out shared constants that live as long as the program, so references to them may
// be kept.
const CScoreItemClass& PageClassObject() { return kPageClass; }
const CScoreItemClass& LineClassObject() { return kLineClass; }
const CScoreItemClass& StaffClassObject() { return kStaffClass; }
const CScoreItemClass& TrackClassObject() { return kTrackClass; }
