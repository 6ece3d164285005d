/*
 * Keeps a bar of the score: a buffer of variable-length item records closed by an end record, with
 * a beat chart, jumpers and a bar number in blocks of their own, reached through link slots.
 * LayoutWidths divides the bar's width into areas, from which the coordinate functions convert
 * between x and positions, 1024 to a bar. Edits insert, resize, pack or sort records; as the
 * buffer may move, they return fresh pointers and tell an open TrackRecordIndex what changed.
 * MakeBarCurrent sets the globals used by the free functions and hit tests, and kBarClass connects
 * bars to the generic item calls.
 */
#include "notation/score/Bar.h"

#include "notation/framework/NotationAlerts.h"
#include "notation/framework/NotationMemory.h"
#include "notation/framework/ScorePrefs.h"
#include "notation/framework/CZelDoc.h"
#include "notation/score/BarQueries.h"
#include "notation/score/ItemArray.h"
#include "notation/score/Score.h"
#include "notation/score/ScoreArrays.h"
#include "notation/score/TrackRecordIndex.h"
#include "notation/tasks/DragTask.h"
#include "platform/toolbox/MacMemory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Four beats of 480 ticks make the 1920 ticks of a default 4/4 bar.
constexpr SInt16 kDefaultMetreLength = 1920;
constexpr SInt16 kDefaultBeatLength = 480;
constexpr SInt16 kDefaultNaturalWidth = 576;

Handle BufferOf(const CBar& bar) { return static_cast<Handle>(LinkedObject(GetLinkSlot(bar.itemBufferLink))); }

// Goes by way of the bar's page and falls back on the current score, so a bar not yet placed on a
// line still finds one. Callers test for null, since there may be no current score either.
CScore* ScoreOf(const CBar& bar)
{
    if (CPage* page = bar.GetPage())
        if (CScore* score = page->GetScore())
            return score;
    return gCurrentScore;
}

SInt16 ToI16(SInt32 v) { return static_cast<SInt16>(v); }

// Loops over the buffer stop at this record, so a buffer has to end with one. The caller provides
// kItemEndLength bytes at the given place.
void WriteEndRecord(void* at)
{
    auto* end = static_cast<CBarItem*>(at);
    std::memset(end, 0, kItemEndLength);
    end->binding = static_cast<UInt32>(ItemClassId::BarItem);
    end->length = kItemEndLength;
    end->type = kItemEnd;
}

}  // namespace

// ---- Set-up and context ---------------------------------------------------------------------------------------

bool CBar::Init()
{
    NoteScoreItemsChanged();
    // The owned blocks are freed while their links can still be followed; ClearBody would wipe the
    // links first.
    Dispose(true);
    // The index, array flags and line link tell where the bar belongs rather than what it holds,
    // so they are carried over the clearing.
    const SInt16 keptIndex = index;
    const UInt8 keptFlags = arrayFlags;
    const RecordLink keptLine = GetLinkSlot(lineLink);
    ClearBody();
    index = keptIndex;
    arrayFlags = keptFlags;
    SetLinkSlot(lineLink, keptLine);
    binding = static_cast<UInt32>(ItemClassId::Bar);
    SetTypeAndLength(kBarType);
    // Even an empty bar needs a buffer, with room for the end record.
    if (!EnsureBufferSize(kItemEndLength))
        return false;
    WriteEndRecord(Items());
    numerator = 4;
    denominator = 4;
    beatLength = kDefaultBeatLength;
    metreLength = kDefaultMetreLength;
    secondMetreLength = metreLength;
    secondBeatLength = beatLength;
    signatureWidth = 3;
    beatsPerBar = 4;
    byte26 |= 0x80;
    beamFlags = index == 0 ? kBarFirstMetreMark : 0;
    grouping[0] = 4;
    halfGroupSize = 4;
    quarterGroupSize = 0;
    tempo = 96;
    measuredLength = metreLength;
    naturalWidth = kDefaultNaturalWidth;
    widthWeight = kDefaultNaturalWidth;
    beatChartStaff = 0;
    barlines = 0;
    // Minus one stands for no source bar and, below, for no ending; zero would name the first bar.
    barNumberSource = -1;
    endingBar = -1;
    // Comes last because the table's times use beatLength: its four entries fall at 0, 480, 960
    // and 1440.
    return NewSpacingTable(4, true);
}

// Builds the new chart completely before freeing the old one, so a failed allocation leaves the
// bar with the chart it had. Without even, the entries stay zero for the caller to fill.
bool CBar::NewSpacingTable(SInt16 count, bool even)
{
    count = std::clamp<SInt16>(count, 1, 255);
    CBeatChart* old = GetBeatChart();
    // A link is set but leads to no chart; replacing it would hide the damage, so the call beeps
    // and gives up.
    if (!old && GetLinkSlot(beatChartLink) != 0) {
        ScoreBeep();
        return false;
    }
    auto* chart = reinterpret_cast<CBeatChart*>(NewScorePtrClear(CBeatChart::LengthFor(count)));
    if (!chart)
        return false;
    chart->binding = static_cast<UInt32>(ItemClassId::BeatChart);
    chart->length = CBeatChart::LengthFor(count);
    chart->type = kBeatChartType;
    chart->count = count;
    if (even) {
        const SInt16 width = ToI16(1024 / count);
        for (SInt16 i = 0; i < count; ++i) {
            BeatChartEntry& entry = chart->entries[i];
            entry.position = ToI16(i * width);
            // The last entry takes what the division leaves over: three entries get widths 341,
            // 341 and 342, which add up to 1024.
            entry.width = i == count - 1 ? ToI16(1024 - i * width) : width;
            entry.time = ToI16(i * beatLength);
        }
    }
    if (old) {
        DisposeScorePtr(reinterpret_cast<Ptr>(old));
        ReleaseLink(GetLinkSlot(beatChartLink));
    }
    SetLinkSlot(beatChartLink, LinkObject(chart));
    return true;
}

// Makes the buffer count exactly this many bytes, growing or shrinking. The block may move, so
// pointers into it must be fetched again afterwards. On failure bufferSize keeps its old value.
bool CBar::EnsureBufferSize(SInt32 bytes)
{
    if (bytes < 0 || bytes > 32767 * 64)
        return false;
    Handle buffer = BufferOf(*this);
    if (!buffer) {
        buffer = NewScoreHandle(bytes);
        if (!buffer)
            return false;
        LockScoreHandle(buffer);
        const RecordLink link = LinkObject(buffer);
        SetLinkSlot(itemBufferLink, link);
        // Both slots carry the same link; Dispose therefore releases it once, through
        // itemBufferLink.
        SetLinkSlot(itemsLink, link);
    } else {
        // The block keeps room beyond the buffer's bytes, so that inserting item after item
        // grows it a few times rather than once per item; a block far larger than needed shrinks.
        const Size held = GetHandleSize(buffer);
        // For 100 bytes, a block of 100 to 456 bytes is kept as it is.
        const bool fits = held >= bytes && held <= 2 * static_cast<Size>(bytes) + 256;
        if (!fits) {
            // The block is locked between calls so that record pointers hold; it is unlocked just
            // for the resize.
            UnlockScoreHandle(buffer);
            // Starts as an error so that shrinking, which skips the generous attempt, goes
            // straight to the exact size. Growing from 200 to 210 first asks for 300, and for 210
            // if that fails.
            OSErr err = paramErr;
            if (held < bytes)
                err = ResizeScoreHandle(buffer, std::max<Size>(bytes, held + held / 2));
            if (err != noErr)
                err = ResizeScoreHandle(buffer, bytes);
            LockScoreHandle(buffer);
            if (err != noErr)
                return false;
        }
        SetLinkSlot(itemsLink, GetLinkSlot(itemBufferLink));
    }
    // Counts the bytes in use, not the size of the block, which may be larger.
    bufferSize = bytes;
    return true;
}

// With release the owned blocks are freed; without it the links are merely forgotten, as CopyInto
// needs for a fresh copy whose links still name the source's blocks. In both cases the bar ends
// with no buffer, not even an end record.
void CBar::Dispose(bool release)
{
    NoteScoreItemsChanged();
    if (TrackRecordIndex* index = TrackRecordIndex::Open())
        index->NoteRearranged(*this);
    if (release) {
        if (CBeatChart* chart = GetBeatChart())
            DisposeScorePtr(reinterpret_cast<Ptr>(chart));
        if (auto* number = static_cast<CScoreItem*>(LinkedObject(GetLinkSlot(barNumberLink))))
            DisposeScorePtr(reinterpret_cast<Ptr>(number));
        delete GetJumperArray();
        DisposeScoreHandle(BufferOf(*this));
        for (UInt8* slot : {beatChartLink, barNumberLink, jumpersLink, itemBufferLink})
            ReleaseLink(GetLinkSlot(slot));
    }
    for (UInt8* slot : {beatChartLink, barNumberLink, jumpersLink, itemBufferLink, itemsLink})
        SetLinkSlot(slot, 0);
    bufferSize = 0;
}

CLine* CBar::GetLine() const { return static_cast<CLine*>(LinkedElement(GetLinkSlot(lineLink))); }

// Stores the line as an element of the score's line array, found by its index. The score comes
// from the line's page, or else is the current one; without a line or a score the link is cleared.
void CBar::SetLine(CLine* line)
{
    CScore* score = nullptr;
    if (line)
        if (CPage* page = line->GetPage())
            score = page->GetScore();
    if (!score)
        score = gCurrentScore;
    SetLinkSlot(lineLink, line && score ? LinkElement(&score->lines, line->index) : 0);
}

CPage* CBar::GetPage() const
{
    CLine* line = GetLine();
    return line ? line->GetPage() : nullptr;
}

SInt16 CBar::GetPageIndex() const
{
    CLine* line = GetLine();
    return line ? line->pageIndex : SInt16{0};
}

CStaff* CBar::GetStaff(SInt32 n) const
{
    CLine* line = GetLine();
    return line ? line->GetStaff(n) : nullptr;
}

CTrack* CBar::GetTrack(SInt32 n) const
{
    CScore* score = ScoreOf(*this);
    if (!score || n < 0 || n >= score->tracks.GetCount())
        return nullptr;
    return score->GetTrack(n);
}

CBeatChart* CBar::GetBeatChart() const { return static_cast<CBeatChart*>(LinkedObject(GetLinkSlot(beatChartLink))); }

// The pointer holds until the buffer is next resized.
CBarItem* CBar::Items() const
{
    Handle buffer = BufferOf(*this);
    return buffer && *buffer ? reinterpret_cast<CBarItem*>(*buffer) : nullptr;
}

UInt8* CBar::BufferBytes() const { return reinterpret_cast<UInt8*>(Items()); }

// Gives the processor a hint for every 64 bytes of the buffer, ahead of a walk over the records;
// no data changes.
void CBar::PrefetchBuffer() const
{
    const UInt8* data = BufferBytes();
    if (!data)
        return;
    const SInt32 size = bufferSize;
    for (SInt32 at = 0; at < size; at += 64)
        __builtin_prefetch(data + at);
}

// Sets the current bar, line, page, score and document and the artist's scale to match, then
// returns the first record. A null bar clears gCurrentBar and leaves the other globals alone; a
// bar without a page leaves the score and document as they were.
CBarItem* MakeBarCurrent(CBar* bar)
{
    gCurrentBar = bar;
    if (!bar)
        return nullptr;
    gCurrentLine = bar->GetLine();
    gCurrentPage = gCurrentLine ? gCurrentLine->GetPage() : nullptr;
    if (gCurrentPage) {
        gCurrentScore = gCurrentPage->GetScore();
        gCurrentDocument = gCurrentScore ? gCurrentScore->owner : nullptr;
    }
    SetArtistScale(gCurrentDocument ? gCurrentDocument->scale : 100);
    SetLinkSlot(bar->itemsLink, GetLinkSlot(bar->itemBufferLink));
    return bar->Items();
}

// ---- Coordinates ----------------------------------------------------------------------------------------------

SInt16 CBar::PositionToX(SInt16 pos) const
{
    // Adding 511 rounds to the nearest pixel, exact halves going down: position 512 in a note area
    // 100 wide lies 50 from its start, and in one 3 wide it lies 1 from it.
    return ToI16((static_cast<SInt32>(pos) * noteAreaWidth + 511) / 1024 + left + noteAreaOffset);
}

SInt16 CBar::XToPosition(SInt16 x) const
{
    const SInt32 width = noteAreaWidth;
    if (width <= 0)
        return 0;
    // The inverse of PositionToX: 50 pixels into an area 100 wide gives (50 + 51200 - 1) / 100 =
    // 512. A width of zero or less is answered with 0 above, before this division.
    return ToI16((width / 2 + (static_cast<SInt32>(x) - noteAreaOffset - left) * 1024 - 1) / width);
}

SInt16 CBar::OffsetToPosition(SInt16 dx) const
{
    const SInt32 width = noteAreaWidth;
    if (width <= 0)
        return 0;
    // Converts a distance, so the bar's left edge and the note area's offset play no part.
    return ToI16((width / 2 + static_cast<SInt32>(dx) * 1024 - 1) / width);
}

// With a metre of 1920 ticks, position 512 is tick 960. This and TicksToPosition are straight
// proportions that ignore the beat chart; TimeToPosition follows it.
SInt16 CBar::PositionToTicks(SInt16 pos) const { return ToI16(static_cast<SInt32>(metreLength) * pos / 1024); }

SInt16 CBar::TicksToPosition(SInt16 t) const
{
    return metreLength != 0 ? ToI16(static_cast<SInt32>(t) * 1024 / metreLength) : SInt16{0};
}

// Places a time by the beat chart: it finds the two entries around the time and interpolates
// between them. This way notes follow beats that have been moved apart or together.
SInt16 CBar::TimeToPosition(SInt16 t) const
{
    // A bar may measure longer than its metre; the longer length then stands for the bar's end.
    const SInt32 length = std::max<SInt32>(metreLength, measuredLength);
    const CBeatChart* chart = GetBeatChart();
    // Trusts no more entries than the chart's own length holds, with 10 bytes ahead of the entries
    // and 8 for each: a length of 42 allows 4.
    const SInt32 count = chart ? std::min<SInt32>(chart->count, (chart->length - 10) / 8) : 0;
    // Without entries the time is spread evenly over the bar. A time before the bar is treated
    // likewise, starting from the first entry's position.
    if (count <= 0 || t < 0) {
        if (length <= 0)
            return 0;
        SInt32 p = static_cast<SInt32>(t) * 1024 / length;
        if (count > 0 && t < 0)
            p += chart->entries[0].position;
        return ToI16(p);
    }
    auto interpolate = [](SInt32 t, SInt32 p0, SInt32 t0, SInt32 p1, SInt32 t1) {
        // A segment of no time between two entries cannot place anything inside it.
        if (t1 == t0)
            return p0;
        return p0 + (t - t0) * (p1 - p0) / (t1 - t0);
    };
    for (SInt32 i = 1; i < count; ++i) {
        const BeatChartEntry& e = chart->entries[i];
        if (e.time > t) {
            const BeatChartEntry& p = chart->entries[i - 1];
            // With entries at position 0, time 0 and position 256, time 480, a time of 240 gives
            // position 128.
            return ToI16(interpolate(t, p.position, p.time, e.position, e.time));
        }
    }
    const BeatChartEntry& last = chart->entries[count - 1];
    // No time is left after the last entry, so the answer is the last position still inside the
    // bar.
    if (last.time == length)
        return 1023;
    // The last stretch runs to 1024 at the bar's end: from an entry at position 768, time 1440, a
    // time of 1680 in a bar of 1920 gives 896.
    return ToI16(interpolate(t, last.position, last.time, 1024, length));
}

// Finds the offset in quarter-units that brings a position to the given x. Of the offsets that
// reach this x on screen it returns the one nearest zero. The scale is the staff's, else the
// current page's, else 4 units to a pixel.
SInt16 CBar::XToOffsetUnits(SInt16 x, SInt16 pos, const CStaff* staff) const
{
    const CScoreItem* scale = staff ? static_cast<const CScoreItem*>(staff) : reinterpret_cast<const CScoreItem*>(gCurrentPage);
    const SInt32 d = static_cast<SInt32>(x) - PositionToX(pos);
    auto view = [&](SInt32 e) { return scale ? scale->QuarterToView(ToI16(e)) : ToI16(e / 4); };
    // A first estimate; rounding in the conversion can miss by some units, so the loops below step
    // until converting back reaches the distance. At 4 units to a pixel, 3 pixels give 12 and -3
    // give -12.
    SInt32 e = scale ? scale->ViewToQuarter(ToI16(d)) : d * 4;
    if (d >= 0) {
        while (e < 32767 && view(e) < d)
            ++e;
        while (e > 0 && view(e - 1) >= d)
            --e;
    } else {
        while (e > -32768 && view(e) > d)
            --e;
        while (e < 0 && view(e + 1) <= d)
            ++e;
    }
    return ToI16(e);
}

// Moves a position until its pixel changes, because several positions can share one: about ten do
// in a note area 100 wide. With no change after 4096 steps, or beyond the 16-bit range, the place
// reached is returned, clamped.
SInt16 CBar::StepPosition(SInt16 pos, SInt16 step) const
{
    if (step == 0)
        return pos;
    const SInt16 x = PositionToX(pos);
    SInt32 p = pos;
    for (int guard = 0; guard < 4096; ++guard) {
        p += step;
        if (p < -32768 || p > 32767)
            break;
        if (PositionToX(ToI16(p)) != x)
            return ToI16(p);
    }
    return ToI16(std::clamp<SInt32>(p, -32768, 32767));
}

// A pickup bar lasts as long as measured, other bars as long as their metre.
SInt16 CBar::GetTickLength() const { return (barFlags & kBarPickup) ? measuredLength : metreLength; }

SInt16 CBar::MissingTicks() const
{
    if ((barFlags & kBarPickup) && measuredLength < metreLength)
        return ToI16(metreLength - measuredLength);
    return 0;
}

bool CBar::IsFirstOnLine() const
{
    const CLine* line = GetLine();
    return line && line->firstBar == index;
}

bool CBar::IsLastOnLine() const
{
    const CLine* line = GetLine();
    return line && index == line->firstBar + line->barCount - 1;
}

void CBar::InvalidateTrackItems(SInt16 track)
{
    // The bar stays current after the call; a caller working on another bar has to make that one
    // current again.
    MakeBarCurrent(this);
    for (CBarItem* item = Items(); item && item->type != kItemEnd; item = item->NextInBar())
        if (!item->IsDeleted() && item->GetTrack() == track)
            item->Invalidate();
}

// The staff space by which the bar's areas are scaled; 6 stands in when the bar has no line or the
// line has no size yet.
static SInt16 LineSpace(const CBar& bar)
{
    const CLine* line = bar.GetLine();
    return line && line->staffSpace > 0 ? static_cast<SInt16>(line->staffSpace) : SInt16{6};
}

SInt16 CBar::TimeSignatureX() const
{
    const SInt32 space = LineSpace(*this);
    // The high four bits of barlines hold the kind of the left bar line, the low four that of the
    // right one.
    const UInt8 leftKind = barlines >> 4;
    if (leftKind == 7)
        return ToI16(left + keyArea + 2 * space);
    SInt32 x = left + keyArea + space;
    // A left bar line of kind 2 needs more room: with a space of 6 the signature starts 6 + 9 = 15
    // after the key area.
    if (leftKind == 2)
        x += space * 3 / 2;
    return ToI16(x);
}

SInt16 CBar::NoteAreaCentre() const
{
    SInt32 x = left + noteAreaOffset + noteAreaWidth / 2;
    // A key or time signature at the start shifts the centre one staff space to the left.
    if (keyArea != 0 || signatureArea != 0)
        x -= LineSpace(*this);
    return ToI16(x);
}

// Divides totalWidth into key area, signature area, note area and right margin. The sums are in
// units of 24 to a staff space and scaled at the end. It has to run again when the width, bar
// lines, signatures or staff space change, since the coordinate functions read its results.
void CBar::LayoutWidths()
{
    const ScorePrefsRecord* prefs = gScorePrefs;
    const bool drawsSignature = (barFlags & kBarDrawsTimeSignature) != 0;
    SInt32 base = prefs ? prefs->staffUnits[5] : 24;
    SInt32 key = 0;
    if (keyChangeWidth != 0) {
        const SInt32 margin = prefs ? (drawsSignature ? prefs->staffUnits[3] : prefs->staffUnits[7]) : 36;
        key = keyChangeWidth + margin;
        // Once a key change or a time signature is present, the base from the preferences gives
        // way to 24, as those widths bring margins of their own.
        base = 24;
    }
    SInt32 signature = 0;
    if (drawsSignature) {
        signature = signatureWidth * 12 + (prefs ? prefs->staffUnits[4] : 48);
        base = 24;
    }
    SInt32 barlineRoom = 4;
    switch (barlines >> 4) {
    case 1: barlineRoom = 12; break;
    case 7: barlineRoom = 24; break;
    case 2: barlineRoom = 48; break;
    default: break;
    }
    SInt32 offset = base + key + signature + barlineRoom;
    SInt32 margin = 24;
    switch (barlines & 0x0F) {
    case 4: margin = 48; break;
    case 3: margin = 72; break;
    default: break;
    }
    if (barFlags & kBarCourtesySignatures)
        margin += courtesyWidth;
    const SInt32 space = LineSpace(*this);
    keyArea = ToI16(key * space / 24);
    signatureArea = ToI16(signature * space / 24);
    noteAreaOffset = ToI16(offset * space / 24);
    rightMargin = ToI16(margin * space / 24);
    // Without preferences, with plain bar lines, no signatures and a space of 6, the offset is 28
    // units or 7 pixels and the margin 6; a bar 200 wide keeps 187 for notes. In a very narrow bar
    // this can fall to zero or below, which XToPosition and OffsetToPosition answer with 0.
    noteAreaWidth = ToI16(totalWidth - rightMargin - noteAreaOffset);
}

// Works on the current bar, so MakeBarCurrent comes first. The shift is in quarter-units of the
// current staff and is ignored when there is none.
SInt16 PositionToXWithDY(SInt16 pos, SInt16 dy)
{
    if (!gCurrentBar)
        return 0;
    SInt32 x = gCurrentBar->PositionToX(pos);
    if (dy != 0 && gCurrentStaff)
        x += gCurrentStaff->QuarterToView(dy);
    return ToI16(x);
}

// Gives the x where something starting in the current bar ends, barOffset bars further on. An end
// on a later line is measured as if the lines stood side by side, so the result can lie far beyond
// the right edge of the line.
SInt16 SpanEndX(SInt16 barOffset, SInt16 pos, SInt16 dy)
{
    CBar* current = gCurrentBar;
    CScore* score = current ? ScoreOf(*current) : nullptr;
    if (!current || !score)
        return 0;
    const SInt32 lastBar = score->bars.GetCount() - 1;
    SInt32 b = std::clamp<SInt32>(current->index + barOffset, 0, lastBar);
    SInt32 p = pos;
    // Positions past the bar carry into the following ones: 2100 becomes 52 two bars later. In the
    // score's last bar the rest stays and points beyond its end.
    while (p > 1023 && b < lastBar) {
        p -= 1024;
        ++b;
    }
    CBar* bar = score->GetBar(b);
    SInt32 x = bar->PositionToX(ToI16(p));
    const CLine* own = current->GetLine();
    const CLine* there = bar->GetLine();
    if (own && there && there->index > own->index) {
        // Adds up the line's right edge, the bar widths of the lines between and the distance into
        // the last line: with an edge at 500 and an end 80 after the next line's first bar, x is
        // 580.
        SInt32 continued = own->frame.right;
        for (SInt32 j = own->index + 1; j < there->index; ++j) {
            const CLine* between = score->GetLine(j);
            continued += between->frame.right - between->firstBarX;
        }
        x = continued + (x - there->firstBarX);
    }
    if (dy != 0 && gCurrentStaff)
        x += gCurrentStaff->QuarterToView(dy);
    return ToI16(x);
}

// ---- The item buffer ---------------------------------------------------------------------------------------------

CBarItem* CBar::InsertSpace(SInt16 atTime, SInt16 bytes) { return InsertSpaceFrom(0, atTime, bytes); }

// Opens a zeroed gap behind the records whose time is not later than atTime, so new items follow
// older ones of the same time. The caller must write the gap's length and type at once, as a zero
// length stops the walks. The start offset from must be a record's beginning with no later record
// before it; it saves walking from the front.
CBarItem* CBar::InsertSpaceFrom(SInt32 from, SInt16 atTime, SInt16 bytes)
{
    NoteScoreItemsChanged();
    UInt8* data = BufferBytes();
    if (!data || bytes <= 1) {
        ScoreBeep();
        return nullptr;
    }
    const SInt32 used = bufferSize;
    if (from < 0 || from > used)
        from = 0;
#ifndef NDEBUG
    // Debug builds check the promise about from and abort when a live record ahead of it is later
    // or the offset falls inside a record.
    for (SInt32 before = 0; before < from;) {
        const auto* item = reinterpret_cast<const CBarItem*>(data + before);
        if (item->length <= 1 || item->type == kItemEnd || (!item->IsDeleted() && item->time > atTime)) {
            std::fprintf(stderr, "InsertSpaceFrom: a record before offset %d is later than %d\n", static_cast<int>(from),
                         static_cast<int>(atTime));
            std::abort();
        }
        before += item->length;
        if (before > from)
            std::abort();
    }
#endif
    SInt32 at = from;
    while (at < used) {
        auto* item = reinterpret_cast<CBarItem*>(data + at);
        // Such a length could never carry the walk to the next record, so the call gives up before
        // changing anything.
        if (item->length <= 1) {
            ScoreBeep();
            return nullptr;
        }
        // Deleted records are passed over whatever their time. With times 0, 480, 480 and 960, a
        // gap for 480 opens ahead of 960.
        if (item->type == kItemEnd || (!item->IsDeleted() && item->time > atTime))
            break;
        at += item->length;
    }
    if (at > used)
        return nullptr;
    TrackRecordIndex* index = TrackRecordIndex::Open();
    // The index is settled while the offsets it knows are still the old ones, and told of the gap
    // once the records have moved.
    if (index)
        index->Settle(*this);
    if (!EnsureBufferSize(used + bytes))
        return nullptr;
    // Growing may have moved the block, so the address is fetched again before the tail, end
    // record included, shifts up.
    data = BufferBytes();
    std::memmove(data + at + bytes, data + at, static_cast<size_t>(used - at));
    std::memset(data + at, 0, static_cast<size_t>(bytes));
    arrayFlags |= kBarBufferChanged;
    if (index)
        index->NoteInserted(*this, at, bytes);
    return reinterpret_cast<CBarItem*>(data + at);
}

// Lengthens or shortens a record in place, shifting what follows; added bytes are zero. The
// pointer passed in may be stale afterwards, so callers go on with the returned one. Null means
// the record lies outside the buffer, the new length is not within 1 to 32767, or memory ran out.
CBarItem* CBar::ResizeItem(CBarItem* record, SInt16 delta)
{
    NoteScoreItemsChanged();
    UInt8* data = BufferBytes();
    if (!data || !record)
        return nullptr;
    const SInt32 at = static_cast<SInt32>(reinterpret_cast<UInt8*>(record) - data);
    const SInt32 used = bufferSize;
    const SInt32 length = record->length;
    if (at < 0 || at + length > used || length + delta < 1 || length + delta > 32767)
        return nullptr;
    const SInt32 tail = at + length;
    TrackRecordIndex* index = TrackRecordIndex::Open();
    if (index)
        index->Settle(*this);
    if (delta > 0) {
        // Growing makes room before the tail moves up; shrinking moves the tail down before the
        // buffer is cut, or the tail would be lost.
        if (!EnsureBufferSize(used + delta))
            return nullptr;
        data = BufferBytes();
        std::memmove(data + tail + delta, data + tail, static_cast<size_t>(used - tail));
        std::memset(data + tail, 0, static_cast<size_t>(delta));
    } else if (delta < 0) {
        std::memmove(data + tail + delta, data + tail, static_cast<size_t>(used - tail));
        EnsureBufferSize(used + delta);
        data = BufferBytes();
    }
    auto* moved = reinterpret_cast<CBarItem*>(data + at);
    moved->length = ToI16(length + delta);
    arrayFlags |= kBarBufferChanged;
    if (index)
        index->NoteResized(*this, at, delta);
    return moved;
}

CBarItem* CBar::InsertItemCopy(const CBarItem* record)
{
    if (!record || record->length <= 0)
        return nullptr;
    // The record may lie in this buffer, which moves as it grows.
    std::vector<UInt8> kept(reinterpret_cast<const UInt8*>(record), reinterpret_cast<const UInt8*>(record) + record->length);
    // The type, time and length come from the kept bytes, since the pointer passed in may no
    // longer be valid once the space is opened.
    const auto* copy = reinterpret_cast<const CBarItem*>(kept.data());
    CBarItem* room = InsertSpace(copy->time, copy->length);
    if (room)
        std::memcpy(room, kept.data(), kept.size());
    return room;
}

// Puts a copy directly behind the record by doubling its length and splitting it: 40 bytes become
// 80, then two records of 40. It fails when the doubled length would pass 32767.
CBarItem* CBar::DuplicateItem(CBarItem* record)
{
    if (!record)
        return nullptr;
    const SInt16 length = record->length;
    CBarItem* first = ResizeItem(record, length);
    if (!first)
        return nullptr;
    // The length is set back before the copying, so both halves carry the right one.
    first->length = length;
    std::memcpy(reinterpret_cast<UInt8*>(first) + length, first, static_cast<size_t>(length));
    // The index has heard of one record growing, not of a second one, so it is told that the bar
    // was rearranged.
    if (TrackRecordIndex* index = TrackRecordIndex::Open())
        index->NoteRearranged(*this);
    return first;
}

// Makes an empty record of the type behind those of the same time. A type with no needed length
// gives null and leaves the buffer untouched.
CBarItem* CBar::NewItem(UInt8 itemType, SInt16 atTime)
{
    const SInt16 needed = NeededLengthOfType(itemType, 0);
    if (needed == 0)
        return nullptr;
    CBarItem* room = InsertSpace(atTime, needed);
    if (!room)
        return nullptr;
    std::memset(room, 0, static_cast<size_t>(needed));
    room->type = itemType;
    RebindScoreItem(itemType, room);
    // Type, length and time are written after the binding, so these values stand whatever
    // RebindScoreItem sets.
    room->type = itemType;
    room->length = needed;
    room->time = atTime;
    return room;
}

// Drops the deleted records, clears the touched and part-selected flags of the rest, cuts the
// buffer to fit, then brings records to their needed length. Record pointers taken earlier are
// stale afterwards. False means there is no buffer or a record could not be resized.
bool CBar::PackItems()
{
    NoteScoreItemsChanged();
    UInt8* data = BufferBytes();
    if (!data)
        return false;
    // The open index follows the records that stay to their new places.
    TrackRecordIndex* index = TrackRecordIndex::Open();
    if (index)
        index->Settle(*this);
    static thread_local std::vector<SInt32> from, to;
    static const std::vector<SInt32> none;
    from.clear();
    to.clear();
    // The live records go down over the deleted ones, each run of them in one move.
    SInt32 read = 0, write = 0, runFrom = 0;
    const auto moveRun = [&]() {
        if (write != runFrom && read > runFrom)
            std::memmove(data + write, data + runFrom, static_cast<size_t>(read - runFrom));
        write += read - runFrom;
    };
    const SInt32 used = bufferSize;
    while (read < used) {
        auto* item = reinterpret_cast<CBarItem*>(data + read);
        const SInt32 length = item->length;
        if (item->type == kItemEnd || length <= 0 || read + length > used)
            break;
        if (index) {
            from.push_back(read);
            // The new place counts from where the present run will land; -1 marks a record that
            // goes away.
            to.push_back(item->IsDeleted() ? -1 : write + read - runFrom);
        }
        if (item->IsDeleted()) {
            // A deleted record ends the run before it; the next run starts behind it.
            moveRun();
            runFrom = read + length;
        } else {
            item->itemFlags &= static_cast<UInt8>(~(kItemTouched | kItemPartSelected));
        }
        read += length;
    }
    moveRun();
    // The old end record did not travel with the runs, so a new one closes the buffer before it is
    // cut.
    WriteEndRecord(data + write);
    EnsureBufferSize(write + kItemEndLength);
    if (index)
        index->NoteMoved(*this, from, to, none);
    // Records whose variable tail now needs another length are resized to it.
    SInt32 at = 0;
    data = BufferBytes();
    for (;;) {
        auto* item = reinterpret_cast<CBarItem*>(data + at);
        if (item->type == kItemEnd)
            break;
        const SInt16 needed = item->GetNeededLength();
        if (needed != item->length && needed > 0) {
            item = ResizeItem(item, ToI16(needed - item->length));
            if (!item)
                return false;
            data = BufferBytes();
        }
        at += item->length;
    }
    // Cleared last, since ResizeItem sets this flag again.
    arrayFlags &= static_cast<UInt8>(~kBarBufferChanged);
    return true;
}

namespace {

// Where a record goes among those of its time: key signatures, clefs, octave lines, the other
// items, then raw notes, rests and notes.
int OrderGroup(const CBarItem& item)
{
    // Tested first, so notes and rests go behind the other items of their time.
    if (item.IsHeadItem())
        return 4;
    if (item.IsKeySig())
        return 0;
    if (item.IsClef())
        return 1;
    if (item.IsOttava())
        return 2;
    return 3;
}

SInt16 FirstOnset(const CBarItem& item)
{
    // The onset takes bytes 36 and 37, so a shorter record has none and counts as 0.
    if (item.length < 38)
        return 0;
    SInt16 onset;
    std::memcpy(&onset, reinterpret_cast<const UInt8*>(&item) + 36, sizeof onset);
    return onset;
}

// Stands for a record while sorting, so that small entries are exchanged instead of the records.
// The offset stays the old one until the bytes are copied.
struct SortEntry {
    SInt32 offset;
    SInt32 ordinal;   // its place in the buffer before sorting
    SInt16 length;
    SInt16 time;
    SInt16 key;       // notes: the onset of the first head; tuplets: minus the end position
    UInt8 group;
    bool comparable;  // takes part in the order within its group (notes, raw notes, tuplets)
};

}  // namespace

void SortItemRecords(UInt8* data, SInt32 bytes) { SortItemRecords(data, bytes, nullptr, nullptr); }


// Returns true when records changed places. The two lists are then filled in the old order of the
// records, with old and new offsets; on false they are left untouched. The end record and what
// follows it stay where they are.
bool SortItemRecords(UInt8* data, SInt32 bytes, std::vector<SInt32>* movedFrom, std::vector<SInt32>* movedTo)
{
    // The order that repeated exchanges of neighbours would give, found in n log n: exchanges
    // order records by time, then by group; inside a group of one time only notes (by onset)
    // and tuplets (the later ending first) are ever exchanged, and every other record of that
    // group keeps its place relative to all of them, so the notes or tuplets between two such
    // records are sorted among themselves and nothing crosses the records that stay.
    if (!data)
        return false;
    // Kept from call to call: a bar is sorted after every few edits.
    static thread_local std::vector<SortEntry> entries;
    static thread_local std::vector<UInt8> sorted;
    entries.clear();
    entries.reserve(static_cast<size_t>(bytes / 32 + 1));
    SInt32 at = 0;
    while (at < bytes) {
        auto* item = reinterpret_cast<CBarItem*>(data + at);
        // The walk ends at the end record or at a length that does not fit; the records ahead of
        // that point are still sorted.
        if (at + 8 > bytes || item->type == kItemEnd || item->length <= 0 || at + item->length > bytes)
            break;
        SortEntry e{at, static_cast<SInt32>(entries.size()), item->length, item->time, 0, static_cast<UInt8>(OrderGroup(*item)), false};
        if (e.group == 4 && item->IsAnyNote()) {
            e.comparable = true;
            e.key = FirstOnset(*item);
        } else if (e.group == 3 && item->IsTuplet()) {
            e.comparable = true;
            // Negated so that the later end sorts first: ends of 900 and 400 give -900 and -400.
            e.key = ToI16(-static_cast<SInt32>(item->GetEndPosition()));
        }
        entries.push_back(e);
        at += item->length;
    }
    const SInt32 sortedBytes = at;
    const auto byTimeAndGroup = [](const SortEntry& a, const SortEntry& b) {
        if (a.time != b.time)
            return a.time < b.time;
        return a.group < b.group;
    };
    // A buffer already in order (by time and group, and by key within each run of comparable
    // records) stays as it is; otherwise the records before the first out of order are.
    size_t firstOut = entries.size();
    for (size_t i = 1; i < entries.size(); ++i) {
        const SortEntry& a = entries[i - 1];
        const SortEntry& b = entries[i];
        if (byTimeAndGroup(b, a) || (a.comparable && b.comparable && a.time == b.time && a.group == b.group && b.key < a.key)) {
            firstOut = i;
            break;
        }
    }
    if (firstOut == entries.size())
        return false;
    // Bars are sorted after edits that move a few records a short way (quantizing, merging
    // chords), so the records are first moved into place one by one; if that goes on too long
    // the merge sort finishes. Both keep equal records in their order, so the result is the
    // same either way. The records before the first out of order are in order already and move
    // only to let a later one in.
    SInt64 budget = 8 * static_cast<SInt64>(entries.size()) + 64;
    size_t settled = firstOut;
    size_t lowest = firstOut;  // the first place that may have changed
    for (; settled < entries.size() && budget > 0; ++settled) {
        const SortEntry moving = entries[settled];
        size_t k = settled;
        // The comparison is strict, so equal records do not pass each other. If the budget runs
        // out here, the moving entry is still put down at the place reached, and none is lost.
        while (k > 0 && byTimeAndGroup(moving, entries[k - 1]) && budget > 0) {
            entries[k] = entries[k - 1];
            --k;
            --budget;
        }
        entries[k] = moving;
        lowest = std::min(lowest, k);
    }
    // An empty budget counts even when the last entry was reached, as that one may have stopped
    // halfway.
    if (settled < entries.size() || budget <= 0) {
        std::stable_sort(entries.begin(), entries.end(), byTimeAndGroup);
        // The full sort may have changed any place, so the runs are checked from the start.
        lowest = 0;
    }
    // The runs are put in order from the group of the first place that may have changed: the
    // groups before it stand as they stood, in order.
    size_t runsFrom = lowest;
    // An entry may have landed in the middle of its group, so the work starts at the group's
    // beginning.
    while (runsFrom > 0 && entries[runsFrom - 1].time == entries[runsFrom].time && entries[runsFrom - 1].group == entries[runsFrom].group)
        --runsFrom;
    for (size_t i = runsFrom; i < entries.size();) {
        size_t j = i;
        while (j < entries.size() && entries[j].time == entries[i].time && entries[j].group == entries[i].group)
            ++j;
        for (size_t k = i; k < j;) {
            // Other records act as walls: notes before and after one are sorted apart and do not
            // cross it.
            if (!entries[k].comparable) {
                ++k;
                continue;
            }
            size_t m = k;
            while (m < j && entries[m].comparable)
                ++m;
            // Runs are the few heads struck together; short ones are put in order in place.
            if (m - k <= 32) {
                for (size_t r = k + 1; r < m; ++r) {
                    const SortEntry moving = entries[r];
                    size_t q = r;
                    while (q > k && moving.key < entries[q - 1].key) {
                        entries[q] = entries[q - 1];
                        --q;
                    }
                    entries[q] = moving;
                }
            } else {
                std::stable_sort(entries.begin() + static_cast<std::ptrdiff_t>(k), entries.begin() + static_cast<std::ptrdiff_t>(m),
                                 [](const SortEntry& a, const SortEntry& b) { return a.key < b.key; });
            }
            k = m;
        }
        i = j;
    }
    // The records before the first that moved stay where they are; the rest are copied out in
    // their new order and back.
    size_t first = 0;
    SInt32 from = 0;
    // An entry whose old offset equals the bytes counted so far has not moved. When the last two
    // of records 40, 30 and 50 long change places, the old offsets read 0, 70, 40, and the copying
    // starts at 40.
    while (first < entries.size() && entries[first].offset == from) {
        from += entries[first].length;
        ++first;
    }
    if (first == entries.size())
        return false;
    // Filled by each record's old place in the buffer: in the example above, the old offsets 0,
    // 40, 70 go to 0, 90, 40.
    if (movedFrom && movedTo) {
        movedFrom->resize(entries.size());
        movedTo->resize(entries.size());
        SInt32 newAt = 0;
        for (const SortEntry& e : entries) {
            (*movedFrom)[static_cast<size_t>(e.ordinal)] = e.offset;
            (*movedTo)[static_cast<size_t>(e.ordinal)] = newAt;
            newAt += e.length;
        }
    }
    sorted.resize(static_cast<size_t>(sortedBytes - from));
    size_t write = 0;
    // Records that still follow each other go across together.
    for (size_t i = first; i < entries.size();) {
        const SInt32 runStart = entries[i].offset;
        SInt32 runEnd = runStart + entries[i].length;
        for (++i; i < entries.size() && entries[i].offset == runEnd; ++i)
            runEnd += entries[i].length;
        std::memcpy(sorted.data() + write, data + runStart, static_cast<size_t>(runEnd - runStart));
        write += static_cast<size_t>(runEnd - runStart);
    }
    // The records go through a second buffer, because old and new places overlap.
    std::memcpy(data + from, sorted.data(), write);
    return true;
}

void CBar::SortItems()
{
    NoteScoreItemsChanged();
    TrackRecordIndex* index = TrackRecordIndex::Open();
    if (!index) {
        SortItemRecords(BufferBytes(), bufferSize);
        return;
    }
    // The index follows the records to their new places.
    static thread_local std::vector<SInt32> from, to;
    static const std::vector<SInt32> none;
    // Settled before the sort, so that the index and the from list speak of the same old offsets.
    index->Settle(*this);
    if (SortItemRecords(BufferBytes(), bufferSize, &from, &to))
        index->NoteMoved(*this, from, to, none);
}

// ---- Jumpers, endings and bar numbers --------------------------------------------------------------------------

CJumperArray* CBar::GetJumperArray() const { return static_cast<CJumperArray*>(LinkedObject(GetLinkSlot(jumpersLink))); }

// Copies the record into the bar's jumper array, creating the array on first use, and returns the
// stored copy. The caller keeps its own record.
CJumper* CBar::AddJumper(const CScoreItem* record)
{
    if (!record || record->length < static_cast<SInt16>(sizeof(CJumper)))
        return nullptr;
    CJumperArray* jumpers = GetJumperArray();
    if (!jumpers) {
        jumpers = new (std::nothrow) CJumperArray();
        if (!jumpers)
            return nullptr;
        SetLinkSlot(jumpersLink, LinkObject(jumpers));
    }
    auto* added = static_cast<CScoreItem*>(jumpers->Append(record));
    if (added)
        jumpers->RebindItem(added);
    return static_cast<CJumper*>(added);
}

SInt32 CBar::GetJumperCount() const
{
    const CJumperArray* jumpers = GetJumperArray();
    return jumpers ? jumpers->GetCount() : 0;
}

CJumper* CBar::GetJumper(SInt32 i) const
{
    const CJumperArray* jumpers = GetJumperArray();
    if (!jumpers || i < 0 || i >= jumpers->GetCount())
        return nullptr;
    return static_cast<CJumper*>(jumpers->ItemAt(i));
}

CJumper* CBar::FindEnding() const
{
    for (SInt32 i = 0; i < GetJumperCount(); ++i)
        if (CJumper* jumper = GetJumper(i); jumper->IsEnding())
            return jumper;
    return nullptr;
}

// Finds the jumper by address, so the pointer must come from this bar's own array. Removing an
// ending also removes the repeat end in the last bar it covers.
void CBar::RemoveJumper(CScoreItem* record)
{
    CJumperArray* jumpers = GetJumperArray();
    if (!jumpers || !record)
        return;
    SInt32 at = -1;
    for (SInt32 i = 0; i < jumpers->GetCount(); ++i)
        if (jumpers->ItemAt(i) == record)
            at = i;
    if (at < 0)
        return;
    auto* jumper = static_cast<CJumper*>(record);
    // Read before the deletion, after which the record no longer exists.
    const UInt8 kind = jumper->kind;
    // An ending of 3 bars that starts in bar 5 reaches to bar 7.
    const SInt32 reach = index + jumper->barCount - 1;
    if (jumper->IsEnding()) {
        jumpers->DeleteAt(at);
        if (CScore* score = ScoreOf(*this); score && reach >= 0 && reach < score->bars.GetCount())
            score->GetBar(reach)->RemoveJumperOfKind(kRepeatEndJumper);
        return;
    }
    // A repeat end shows as the right bar line, so that goes back to plain with it.
    if (kind == kRepeatEndJumper)
        barlines &= 0xF0;
    jumpers->DeleteAt(at);
}

// Resets the right bar line first, also when no jumper matches, then deletes the first jumper of
// the kind and has the score link its jumpers afresh.
void CBar::RemoveJumperOfKind(UInt8 kind)
{
    barlines &= 0xF0;
    if (CJumperArray* jumpers = GetJumperArray())
        for (SInt32 i = 0; i < jumpers->GetCount(); ++i)
            if (static_cast<CJumper*>(jumpers->ItemAt(i))->kind == kind) {
                jumpers->DeleteAt(i);
                break;
            }
    if (CScore* score = ScoreOf(*this))
        score->LinkJumpers();
}

bool CBar::AddRepeatEnd()
{
    CBar* bar = this;
    CScore* score = ScoreOf(*this);
    // In a rest over several bars the repeat belongs to the last of them: from bar 10 with a count
    // of 4 that is bar 13, or the score's last bar if that comes sooner.
    if (score && multiRestCount > 0)
        bar = score->GetBar(std::min<SInt32>(index + multiRestCount - 1, score->bars.GetCount() - 1));
    // The old repeat end goes first, so repeated calls do not pile them up.
    bar->RemoveJumperOfKind(kRepeatEndJumper);
    CJumper repeat{};
    repeat.binding = static_cast<UInt32>(ItemClassId::Jumper);
    repeat.length = static_cast<SInt16>(sizeof repeat);
    repeat.type = kJumperType;
    repeat.kind = kRepeatEndJumper;
    repeat.initialised = 1;
    repeat.barCount = 1;
    if (!bar->AddJumper(&repeat))
        return false;
    // Whatever the low four bits held, they become 3, the kind for which LayoutWidths keeps the
    // widest right margin.
    bar->barlines = static_cast<UInt8>((bar->barlines & ~0x0C) | 3);
    if (score)
        score->LinkJumpers();
    return true;
}

void CBar::SetBarNumberItem(const CScoreItem* record)
{
    // The old item is freed before the new one is copied, so the record must not be the bar's own
    // number item.
    ClearBarNumberItem();
    if (!record)
        return;
    if (CScoreItem* copy = record->Clone()) {
        copy->binding = static_cast<UInt32>(ItemClassId::BarNumber);
        SetLinkSlot(barNumberLink, LinkObject(copy));
    }
}

void CBar::ClearBarNumberItem()
{
    if (auto* number = static_cast<CScoreItem*>(LinkedObject(GetLinkSlot(barNumberLink))))
        DisposeScorePtr(reinterpret_cast<Ptr>(number));
    ReleaseLink(GetLinkSlot(barNumberLink));
    SetLinkSlot(barNumberLink, 0);
}

// Returns the bar's own number item or, with inherit, the one of the bar named by barNumberSource.
// The second look passes false, so it goes one step and cannot run in a circle.
CScoreItem* CBar::GetBarNumberItem(bool inherit)
{
    if (auto* own = static_cast<CScoreItem*>(LinkedObject(GetLinkSlot(barNumberLink))))
        return own;
    if (!inherit || barNumberSource < 0)
        return nullptr;
    CScore* score = ScoreOf(*this);
    // A source beyond the score's bars is reported with a beep and reset to none, so the next call
    // stays quiet.
    if (!score || barNumberSource >= score->bars.GetCount()) {
        ScoreBeep();
        barNumberSource = -1;
        return nullptr;
    }
    return score->GetBar(barNumberSource)->GetBarNumberItem(false);
}

// ---- Hit tests ----------------------------------------------------------------------------------------------------

static bool InRect(Point p, const Rect& r) { return p.v >= r.top && p.v < r.bottom && p.h >= r.left && p.h < r.right; }

bool CBar::HitStaffLabel(Point point, const CStaff* staff) const
{
    if (!staff || !(staff->displayFlags & kStaffShowsClef))
        return false;
    // The label area is a strip 72 wide to the left of the staff, as high as the staff.
    const Rect box = staff->frame.Get();
    return InRect(point, Rect{box.top, static_cast<SInt16>(box.left - 72), box.bottom, box.left});
}

bool CBar::HitLineStartArea(Point point, const CStaff* staff) const
{
    if (!staff || !IsFirstOnLine())
        return false;
    // From the staff's left edge to the bar's left edge, where the line's opening clef and
    // signatures stand.
    const Rect box = staff->frame.Get();
    return InRect(point, Rect{box.top, box.left, box.bottom, left});
}

bool CBar::HitSignatureArea(Point point, const CStaff* staff) const
{
    if (!staff)
        return false;
    const Rect box = staff->frame.Get();
    // In a line's first bar the meter belongs to the line's opening and ends at firstBarX;
    // elsewhere the bar draws its own at TimeSignatureX.
    if (IsFirstOnLine()) {
        if (!(staff->displayFlags & kStaffShowsMeter))
            return false;
        const CLine* line = GetLine();
        const SInt16 from = line ? line->firstBarX : box.left;
        return InRect(point, Rect{box.top, static_cast<SInt16>(from - line->timeSignatureWidth), box.bottom, from});
    }
    if (!(barFlags & kBarDrawsTimeSignature))
        return false;
    const SInt16 x = TimeSignatureX();
    return InRect(point, Rect{box.top, x, box.bottom, static_cast<SInt16>(x + staff->QuarterToView(GetSignatureUnits()))});
}

// Puts the chart midway between its staff and the nearest visible staff above, looking on the
// previous line too: a staff top at 200 and a bottom at 140 above it give 170. If the chart's own
// staff is hidden, the chart is switched off and 0 returned, so this call can change the bar.
SInt16 CBar::BeatChartY()
{
    CLine* line = GetLine();
    CStaffArray* staves = line ? line->GetStaffArray() : nullptr;
    if (!staves || staves->GetCount() == 0)
        return 0;
    const SInt32 chartStaff = std::min<SInt32>(beatChartStaff, staves->GetCount() - 1);
    auto* staff = static_cast<CStaff*>(staves->ElementAt(chartStaff));
    if (!staff->IsVisible()) {
        barFlags &= static_cast<UInt8>(~kBarShowsBeatChart);
        return 0;
    }
    for (SInt32 s = chartStaff - 1; s >= 0; --s) {
        auto* above = static_cast<CStaff*>(staves->ElementAt(s));
        if (above->IsVisible())
            return ToI16((staff->frame.top + above->frame.bottom) / 2);
    }
    CScore* score = ScoreOf(*this);
    // The line before is considered only within the same page, as the first line of a page has
    // nothing above it there.
    if (score && !(line->lineFlags & kFirstLineOfPage) && line->index > 0) {
        CStaffArray* before = score->GetLine(line->index - 1)->GetStaffArray();
        for (SInt32 s = before ? before->GetCount() - 1 : -1; s >= 0; --s) {
            auto* above = static_cast<CStaff*>(before->ElementAt(s));
            if (above->IsVisible())
                return ToI16((staff->frame.top + above->frame.bottom) / 2);
        }
    }
    // With no visible staff above, the chart goes 8 staff spaces over its own.
    return ToI16(staff->frame.top - 8 * staff->staffSpace);
}

// ---- Behaviour ------------------------------------------------------------------------------------------------------

namespace {

// Passes the generic item calls on to CBar. It holds no data, so one constant object serves the
// bars.
class CBarClass final : public CArrayItemClass {
public:
    void Dispose(CScoreItem& item) const override { static_cast<CBar&>(item).Dispose(true); }
    void Draw(CScoreItem& item) const override { static_cast<CBar&>(item).DrawBar(); }
    void GetPartBounds(CScoreItem& item, Rect* rect, SInt16) const override
    {
        auto& bar = static_cast<CBar&>(item);
        const CLine* line = bar.GetLine();
        *rect = Rect{line ? static_cast<SInt16>(line->frame.top) : SInt16{0}, bar.left,
                     line ? static_cast<SInt16>(line->frame.bottom) : SInt16{0}, bar.GetRight()};
    }
    SInt32 GetStorageSize(const CScoreItem& item) const override
    {
        // Adds the blocks the bar owns to its record, counting the buffer's used bytes rather than
        // its block size.
        auto& bar = static_cast<const CBar&>(item);
        SInt32 size = bar.length + bar.bufferSize;
        if (const CBeatChart* chart = bar.GetBeatChart())
            size += chart->GetStorageSize();
        if (auto* number = static_cast<const CScoreItem*>(LinkedObject(GetLinkSlot(bar.barNumberLink))))
            size += number->GetStorageSize();
        if (const CJumperArray* jumpers = bar.GetJumperArray())
            size += jumpers->GetByteSize();
        return size;
    }
    bool HitTest(CScoreItem& item, Point point) const override;
    CDragTask* NewDragTask(CScoreItem& item, SInt16 kind) const override
    {
        switch (kind) {
        case 0: case 2: case 3: return new CDragTask();
        case 1: return new CDragBeatChart();
        case 4: return new CDragEnding();
        default: return nullptr;
        }
    }
    void DragBegin(CScoreItem& item, DragState& drag) const override
    {
        CArrayItemClass::DragBegin(item, drag);
        // Keeps the width at the start of the drag, from which DragTrack and DragEnd work.
        drag.hookWord = static_cast<CBar&>(item).totalWidth;
        drag.heldStep = 0;
    }
    void DragTrack(CScoreItem& item, DragState& drag) const override
    {
        auto& bar = static_cast<CBar&>(item);
        // Steps are summed and added to the starting width: from 200, steps of 5 and 3 give 208.
        // The width is provisional until DragEnd.
        drag.heldStep = ToI16(drag.heldStep + drag.deltaH);
        bar.totalWidth = ToI16(drag.hookWord + drag.heldStep);
    }
    void DragDraw(CScoreItem& item) const override
    {
        auto& bar = static_cast<CBar&>(item);
        const CLine* line = bar.GetLine();
        if (!line || !gArtist)
            return;
        // The guide line stops at the line's right edge even when the bar is pulled further.
        const SInt16 x = std::min<SInt16>(line->frame.right, bar.GetRight());
        gArtist->Line(x, line->frame.top, x, line->frame.bottom);
    }
    void DragEnd(CScoreItem& item, DragState& drag) const override;
    void Read(CScoreItem&, ByteStream&) const override {}
    void Write(CScoreItem&, ByteStream&, OSType) const override {}
    void RemapFonts(CScoreItem& item, void* fontArray) const override
    {
        auto& bar = static_cast<CBar&>(item);
        for (CBarItem* record = bar.Items(); record && record->type != kItemEnd; record = record->NextInBar())
            if (!record->IsDeleted())
                record->RemapFonts(fontArray);
        if (CJumperArray* jumpers = bar.GetJumperArray())
            jumpers->ForEachRemapFonts(static_cast<CFontArray*>(fontArray));
        // Asks for the bar's own number alone; an inherited one belongs to another bar and would
        // be remapped twice.
        if (CScoreItem* number = bar.GetBarNumberItem(false))
            number->RemapFonts(fontArray);
    }
    void StoreLinks(CScoreItem& copy) const override { DropLinks(copy); }
    // Clears the slots without freeing anything, so it is meant for a record that does not own the
    // blocks. On a live bar they would be lost.
    void DropLinks(CScoreItem& record) const override
    {
        auto& bar = static_cast<CBar&>(record);
        for (UInt8* slot : {bar.itemBufferLink, bar.itemsLink, bar.jumpersLink, bar.beatChartLink, bar.barNumberLink, bar.lineLink})
            SetLinkSlot(slot, 0);
        bar.bufferSize = 0;
    }
};

// Tests the handles at the bar's right end, then the beat chart, then the jumpers; the first hit
// wins and fills the hit globals. gHitBar and gHitItem name this bar even when nothing is hit.
bool CBarClass::HitTest(CScoreItem& item, Point point) const
{
    auto& bar = static_cast<CBar&>(item);
    gHitBar = &bar;
    gHitItem = &bar;
    CLine* line = bar.GetLine();
    if (!(bar.barFlags & kBarHiddenInRest) && line) {
        CStaffArray* staves = line->GetStaffArray();
        const SInt16 reach = gArtist ? gArtist->Scale(2) : 2;
        for (SInt32 s = 0; staves && s < staves->GetCount(); ++s) {
            auto* staff = static_cast<CStaff*>(staves->ElementAt(s));
            if (!staff->IsVisible())
                continue;
            // The handle sits on the bar's right edge, one pixel over the top of the staff.
            const SInt16 hx = bar.GetRight(), hy = static_cast<SInt16>(staff->frame.top - 1);
            const SInt16 d = gShowHandles ? std::max<SInt16>(1, reach) : 1;
            if (std::abs(point.h - hx) <= d && std::abs(point.v - hy) <= d) {
                gHitPart = static_cast<SInt16>(s);
                gHitKind = 0;
                return true;
            }
        }
        const CBeatChart* chart = bar.GetBeatChart();
        if ((bar.barFlags & kBarShowsBeatChart) && chart && bar.multiRestCount == 0) {
            const SInt16 y = bar.BeatChartY();
            for (SInt16 i = 0; i < chart->count && 10 + 8 * (i + 1) <= chart->length; ++i) {
                const BeatChartEntry& entry = chart->entries[i];
                SInt16 my = y;
                // Entries off the beat are drawn lower: with beats of 480, time 240 is off and 960
                // is on.
                if (bar.beatLength > 0 && entry.time % bar.beatLength != 0)
                    my = static_cast<SInt16>(my + bar.ScaleToView(6));
                const SInt16 mx = bar.PositionToX(entry.position);
                if (std::abs(point.h - mx) <= reach && std::abs(point.v - my) <= reach) {
                    gHitPart = i;
                    gHitKind = 1;
                    return true;
                }
            }
        }
    }
    CScore* score = ScoreOf(bar);
    auto testJumpers = [&](CBar& owner) {
        // The jumper's owner becomes current for its test and stays so after a hit; after a miss
        // the bar itself is made current again at the end.
        MakeBarCurrent(&owner);
        for (SInt32 i = 0; i < owner.GetJumperCount(); ++i)
            if (CJumper* jumper = owner.GetJumper(i); jumper->HitTest(point)) {
                gHitItem = jumper;
                gHitBar = &owner;
                return true;
            }
        return false;
    };
    if (testJumpers(bar))
        return true;
    // An ending that starts in an earlier bar is stored there, so that bar's jumpers are tested as
    // well.
    if (score && bar.endingBar >= 0 && bar.endingBar < score->bars.GetCount() && testJumpers(*score->GetBar(bar.endingBar)))
        return true;
    MakeBarCurrent(&bar);
    return false;
}

// Turns the dragged width into new natural widths and lays the line out again. What this bar gains
// the next visible bar on the line loses; with no such bar the line's end allowance takes up the
// difference.
void CBarClass::DragEnd(CScoreItem& item, DragState& drag) const
{
    auto& bar = static_cast<CBar&>(item);
    if (!drag.moved)
        return;
    CLine* line = bar.GetLine();
    // Invalidated before the layout changes, so that the old picture is refreshed too; the new one
    // follows at the end.
    if (line)
        line->Invalidate();
    const SInt16 oldRight = ToI16(bar.left + drag.hookWord);
    SInt32 newRight = bar.GetRight();
    // The starting width comes back, because the share below is a ratio to it and Layout works out
    // the final one.
    bar.totalWidth = ToI16(drag.hookWord);
    const SInt16 least = gCurrentPage ? reinterpret_cast<CScoreItem*>(gCurrentPage)->QuarterToView(96) : 24;
    CScore* score = ScoreOf(bar);
    CBar* next = nullptr;
    if (score && line)
        for (SInt32 b = bar.index + 1; b < line->firstBar + line->barCount && b < score->bars.GetCount(); ++b)
            if (!(score->GetBar(b)->barFlags & kBarHiddenInRest)) {
                next = score->GetBar(b);
                break;
            }
    const SInt32 limit = next ? next->GetRight() - least : (line ? line->frame.right : newRight);
    // Both bars keep at least the least width. The upper bound is raised to the lower one where
    // needed, because clamp requires them in order.
    newRight = std::clamp<SInt32>(newRight, bar.left + least, std::max<SInt32>(limit, bar.left + least));
    const SInt32 moved = newRight - oldRight;
    if (next) {
        // Scales the pixels to natural width: 20 pixels on a bar 192 wide with a natural width of
        // 576 make 60.
        const SInt32 f = bar.totalWidth != 0 ? moved * bar.naturalWidth / bar.totalWidth : 0;
        bar.naturalWidth = ToI16(bar.naturalWidth + f);
        bar.widthWeight = ToI16(bar.widthWeight + f);
        next->naturalWidth = ToI16(next->naturalWidth - f);
        next->widthWeight = ToI16(next->widthWeight - f);
    } else if (line) {
        line->endAllowance = ToI16(std::max<SInt32>(0, line->endAllowance - moved));
    }
    if (line) {
        // Layout reads the changed natural widths, so it comes after them.
        line->Layout();
        line->Invalidate();
    }
}

const CBarClass kBarClass;

}  // namespace

const CScoreItemClass& BarClassObject() { return kBarClass; }

// ---- Copies of bar arrays ------------------------------------------------------------------------------------------

bool CBarArray::CopyInto(CStdArray& other) const
{
    if (&other == this)
        return true;
    // The destination's bars give back what they own before they are overwritten.
    if (auto* destination = dynamic_cast<CBarArray*>(&other))
        for (SInt32 i = 0; i < destination->GetCount(); ++i)
            static_cast<CBar*>(destination->ElementAt(i))->Dispose(true);
    // Copies the bare bar records, links included, so for a moment both arrays name the same
    // blocks.
    if (!CScoreArray::CopyInto(other))
        return false;
    for (SInt32 i = 0; i < other.GetCount(); ++i) {
        auto* copy = static_cast<CBar*>(other.ElementAt(i));
        const auto* source = static_cast<const CBar*>(ElementAt(i));
        // Forgets the copied links without freeing them, since those blocks belong to the source.
        copy->Dispose(false);
        // Each copy gets blocks of its own, so the two arrays never free the same block.
        if (!copy->EnsureBufferSize(source->bufferSize))
            return false;
        // The copied bytes include the end record, so the new buffer is complete.
        std::memcpy(copy->BufferBytes(), source->BufferBytes(), static_cast<size_t>(source->bufferSize));
        if (const CBeatChart* chart = source->GetBeatChart()) {
            CScoreItem* chartCopy = chart->Clone();
            if (!chartCopy)
                return false;
            SetLinkSlot(copy->beatChartLink, LinkObject(chartCopy));
        }
        if (auto* number = static_cast<const CScoreItem*>(LinkedObject(GetLinkSlot(source->barNumberLink))))
            copy->SetBarNumberItem(number);
        if (const CJumperArray* jumpers = source->GetJumperArray()) {
            std::unique_ptr<CStdArray> jumpersCopy = jumpers->Clone();
            if (!jumpersCopy)
                return false;
            // The bar takes over the array here; Dispose deletes it later.
            SetLinkSlot(copy->jumpersLink, LinkObject(jumpersCopy.release()));
        }
    }
    return true;
}
