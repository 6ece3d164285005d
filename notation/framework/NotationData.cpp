/*
 * Turns the notation of the current score into flat blocks of records and puts such blocks back
 * into a score. A block is a run of records, each a time followed by an item's image with its
 * length and type near the front, and the checks, the applying and the time shifts go through one
 * walker over it. Writing copies items out of the score by section or by staff; reading checks the
 * whole block first, then feeds its records to an applier that keeps counters and cached bar
 * starts between them. Those paths work in the machine's byte order, so a block from a file must
 * be swapped first, and one of the old layout then closed up, before anything else reads it.
 */
#include "notation/framework/NotationData.h"

#include "notation/framework/FrameworkFailure.h"
#include "notation/framework/NotationAlerts.h"
#include "notation/framework/ScoreEntry.h"
#include "notation/score/Bar.h"
#include "notation/score/Line.h"
#include "notation/score/Score.h"
#include "notation/score/ScoreStorage.h"
#include "notation/score/Track.h"
#include "platform/toolbox/Endian.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

// An image's link slot, length and type come first; the shortest record is that much.
constexpr SInt32 kImageHeader = 8;
// Lengths of the images written for fixed-size records. They are copied straight out of the
// score's objects or, for a font, built by hand, so they must stay in step with those objects'
// layout and with what the record conversion accepts.
constexpr SInt32 kTrackRecordLength = 308;
constexpr SInt32 kStaffRecordLength = 90;
constexpr SInt32 kLineRecordLength = 74;
constexpr SInt32 kStoredBarBytes = 46;
constexpr SInt32 kFontRecordLength = 42;
constexpr SInt32 kMostBars = 999;
// Fields of the records that the data applies.
constexpr SInt32 kLineSpaceAbove = 56;
// First and last stored offsets are half open: a staff record gives bytes 12 to 85, which is 74
// bytes, and a track record bytes 44 to 291, which is 248. The clef and key offsets lie inside
// these ranges, so applying has to put the score's own values back after the copy.
constexpr SInt32 kStaffFirstStored = 12, kStaffLastStored = 86, kStaffClef = 17, kStaffKey = 18;
constexpr SInt32 kTrackFirstStored = 44, kTrackLastStored = 292;
constexpr SInt32 kTrackHidden = 85, kTrackClef = 92, kTrackStartKey = 94, kTrackSizePercent = 95, kTrackMode = 112;
constexpr SInt32 kBarIndex = 8, kBarlines = 13;

// Copies the bytes instead of casting the pointer, since records of odd length can leave the next
// one at an odd address. The result is signed, so a damaged length can come out negative and
// callers must check for it.
SInt16 Native16(const UInt8* p)
{
    SInt16 v;
    std::memcpy(&v, p, 2);
    return v;
}

SInt32 Native32(const UInt8* p)
{
    SInt32 v;
    std::memcpy(&v, p, 4);
    return v;
}

// A view of one record inside somebody else's buffer; it owns nothing and ends with that buffer.
// The length counts the image with its 8 header bytes but not the time in front of it.
struct Record {
    SInt32 time;
    UInt8* image;
    SInt32 length;
    UInt8 Type() const { return image[6]; }
};

// Calls visit for each record of a block in the current layout and the machine's order; false
// when a record's length does not fit the block or visit refuses it.
template <typename Visit>
bool WalkRecords(UInt8* bytes, Size size, Visit&& visit)
{
    // An empty block has no records and counts as well formed. The remaining size is tested before
    // the length is read, so a tail too short for a time and a header ends the walk with false.
    Size at = 0;
    while (at < size) {
        if (size - at < kNotationTimeBytes + kImageHeader)
            return false;
        UInt8* image = bytes + at + kNotationTimeBytes;
        const SInt32 length = Native16(image + 4);
        // The lower bound rejects negative lengths before the cast to Size and also guarantees
        // that the walk moves forward. The upper bound is what remains after the time: with 100
        // bytes left behind it, a length of 100 fits and 101 does not.
        if (length < kImageHeader || static_cast<Size>(length) > size - at - kNotationTimeBytes)
            return false;
        if (!visit(Record{Native32(bytes + at), image, length}))
            return false;
        at += kNotationTimeBytes + length;
    }
    return true;
}

// The range and the stored-kind test must both hold. This set is what the applier accepts as staff
// items; what gets written is chosen separately by IsStoredDecorationKind.
bool IsBarItemKind(UInt8 type) { return type >= 4 && type <= 38 && IsStoredItemType(type); }

// A record is sound when its kind is one the data knows, its time is not negative and a copy of
// it turns into the file's order (which checks its length and every count and text inside it).
bool RecordSound(const Record& r)
{
    // The type is tested first because it selects the conversion. The conversion rewrites bytes in
    // place, which is why it runs on a throwaway copy and the block stays in the machine's order.
    const UInt8 type = r.Type();
    if (type == 0 || type > kLastNotationKind || r.time < 0)
        return false;
    std::vector<UInt8> copy(r.image, r.image + r.length);
    return ConvertStoredRecord(copy.data(), r.length, Direction::ToFile);
}

// One unsound record makes the whole block unsound, so callers can refuse it before they touch the
// score.
bool BlockSound(UInt8* bytes, Size size) { return WalkRecords(bytes, size, RecordSound); }

// Gives a private copy of a handle's bytes, empty for a null handle. Code that allocates while
// reading needs it, because a handle's block may move when memory is allocated.
std::vector<UInt8> BytesOf(Handle h)
{
    if (!h || !*h)
        return {};
    const auto* p = reinterpret_cast<const UInt8*>(*h);
    return std::vector<UInt8>(p, p + GetHandleSize(h));
}

// ---- Writing ------------------------------------------------------------------------------------------------

class RecordWriter {
public:
    // Appends a record as it is stored: its copy loses its link slot and transient state. A
    // record that could not be read back (its fields do not fit it) is left out, with a beep.
    void Append(SInt32 time, const void* record, SInt32 length)
    {
        // Anything shorter than the header has no room for the link, length and type that are
        // about to be written or read.
        if (length < kImageHeader) {
            ScoreBeep();
            return;
        }
        std::vector<UInt8> image(static_cast<const UInt8*>(record), static_cast<const UInt8*>(record) + length);
        // The link slot holds a value that means something only in the running program. Clearing
        // it also lets equal items give equal bytes.
        std::memset(image.data(), 0, 4);
        const auto stored = static_cast<SInt16>(length);
        std::memcpy(image.data() + 4, &stored, 2);
        PrepareStoredRecord(&image);
        // Testing here keeps one bad item from spoiling the rest: readers refuse a block as a
        // whole, so a record they would reject must never get into it.
        if (!RecordSound(Record{time, image.data(), length})) {
            ScoreBeep();
            return;
        }
        const size_t at = bytes_.size();
        bytes_.resize(at + kNotationTimeBytes + image.size());
        std::memcpy(bytes_.data() + at, &time, kNotationTimeBytes);
        std::memcpy(bytes_.data() + at + kNotationTimeBytes, image.data(), image.size());
    }
    // Gives a new handle that the caller owns, or null when memory ran out. With no records the
    // handle exists but has size 0, which readers take as a block with nothing in it.
    Handle Finish() const
    {
        Handle h = NewHandle(static_cast<Size>(bytes_.size()));
        if (h && !bytes_.empty())
            std::memcpy(*h, bytes_.data(), bytes_.size());
        return h;
    }

private:
    // Finished records back to back, in the machine's order; turning them to the file's order is a
    // separate step.
    std::vector<UInt8> bytes_;
};

std::vector<SInt32> BarStarts(const CScore& score) { return StoredBarStarts(score); }

bool IsSelected(const CScoreItem* item) { return (static_cast<const CBarItem*>(item)->itemFlags & kItemSelected) != 0; }

// Writes what belongs to no single staff, with time 0 throughout. With selectedOnly the page texts
// are filtered and the lyric lines left out, but fonts and lines are still written.
void ExtractSection(CScore& score, bool selectedOnly, RecordWriter& out)
{
    // Fonts are numbered afresh first, so that the items' numbers name the fonts written.
    score.RemapFonts(true);
    score.RenumberHierarchy();
    for (SInt32 i = 0; i < score.pageTexts.GetCount(); ++i)
        if (CScoreItem* text = score.pageTexts.ItemAt(i); !selectedOnly || IsSelected(text))
            out.Append(0, text, text->length);
    if (!selectedOnly)
        for (SInt32 i = 0; i < score.lyricLines.GetCount(); ++i)
            if (CLyricLine* line = score.lyricLines.LineAt(i))
                out.Append(0, line, line->length);
    for (SInt32 i = 0; i < score.fonts.GetCount(); ++i) {
        const FontEntry* entry = score.fonts.EntryAt(i);
        // A font has no item image of its own, so one is built: the number at 8, the name from 10
        // to the end at 42. That leaves 32 bytes for the name, a length byte and up to 31
        // characters, hence the cap on the length. Append fills in the record's length.
        UInt8 font[kFontRecordLength] = {};
        font[6] = kBareItemType;
        std::memcpy(font + 8, &entry->number, 2);
        std::memcpy(font + 10, entry->name, sizeof entry->name);
        font[10] = std::min<UInt8>(font[10], 31);
        out.Append(0, font, kFontRecordLength);
    }
    // The order matters: a line record carries no index that the applier reads, so the first one
    // written goes to the first line when it is read back.
    for (SInt32 j = 0; j < score.lines.GetCount(); ++j)
        out.Append(0, score.GetLine(j), kLineRecordLength);
}

// Writes one staff: its track record and its staff records in line order, then the decorations bar
// by bar. With selectedOnly just the selected decorations are written. The staff must exist, which
// ExtractNotationRecords checks beforehand.
void ExtractStaff(CScore& score, SInt16 staff, bool selectedOnly, RecordWriter& out)
{
    if (!selectedOnly) {
        out.Append(0, score.GetTrack(staff), kTrackRecordLength);
        for (SInt32 j = 0; j < score.lines.GetCount(); ++j)
            if (CStaff* s = score.GetLine(j)->GetStaff(staff))
                out.Append(0, s, kStaffRecordLength);
    }
    const std::vector<SInt32> starts = BarStarts(score);
    for (SInt32 b = 0; b < score.bars.GetCount(); ++b) {
        CBar* bar = score.GetBar(b);
        // Records of a bar carry the bar's start as their time, and applying finds the bar again
        // from it. With bars of 1920 ticks, an item in the third bar is written at 3840.
        const SInt32 start = starts[static_cast<size_t>(b)];
        // Jumpers and barlines belong to the whole score, so they travel with staff 0 alone;
        // written with each staff they would be applied once per staff. A bar whose barlines are 0
        // needs no record.
        if (staff == 0 && !selectedOnly) {
            for (SInt32 i = 0; i < bar->GetJumperCount(); ++i)
                if (CJumper* jumper = bar->GetJumper(i))
                    out.Append(start, jumper, jumper->length);
            if (bar->barlines != 0)
                out.Append(start, bar, kStoredBarBytes);
        }
        // In the bar's own order, so that the same score gives the same data.
        std::vector<UInt8> records(bar->BufferBytes(), bar->BufferBytes() + bar->bufferSize);
        // Sorting is done on a copy, so the bar's own buffer keeps its order.
        SortItemRecords(records.data(), static_cast<SInt32>(records.size()));
        for (size_t at = 0; at + kImageHeader <= records.size();) {
            const auto* item = reinterpret_cast<const CBarItem*>(records.data() + at);
            // The end marker stops the scan, and so does a length that is not positive or runs
            // past the buffer, either of which would make the next step loop or read outside it.
            if (item->type == kItemEnd || item->length <= 0 || at + static_cast<size_t>(item->length) > records.size())
                break;
            if (!item->IsDeleted() && item->GetTrack() == staff && IsStoredDecorationKind(item->type) &&
                (!selectedOnly || (item->itemFlags & kItemSelected)))
                out.Append(start, item, item->length);
            at += static_cast<size_t>(item->length);
        }
    }
}

// ---- Applying --------------------------------------------------------------------------------------------

class Applier {
public:
    // A negative staff means the section's data. The offset is added to the times of jumpers and
    // staff items; the other kinds are placed by order, by index or by appending.
    Applier(CScore& score, SInt16 staff, SInt32 offset) : score_(score), staff_(staff), offset_(offset) {}

    // Returns false only when something could not be added, which ends the walk. Records that do
    // not concern this staff or have no place in the score give true, so the ones after them are
    // still applied.
    bool Apply(const Record& r)
    {
        switch (r.Type()) {
        case kLineType: ApplyLine(r); return true;
        case kStaffType: ApplyStaff(r); return true;
        case kTrackType: ApplyTrack(r); return true;
        case kBarType: ApplyBar(r); return true;
        case kJumperType: return ApplyJumper(r);
        case kPageTextType: return AppendTo(score_.pageTexts, r, true);
        case kLyricLineType: return AppendTo(score_.lyricLines, r, false);
        case kBareItemType: {
            FontEntry entry{};
            std::memcpy(&entry.number, r.image + 8, 2);
            std::memcpy(entry.name, r.image + 10, sizeof entry.name);
            return score_.fonts.Append(&entry) != nullptr;
        }
        default:
            // Bar items of a staff; beat charts and bar numbers are made by the layout, and the
            // whole section's data has no staff to put items on.
            if (!IsBarItemKind(r.Type()) || staff_ < 0)
                return true;
            return ApplyItem(r);
        }
    }

    // What follows the last record: the track's clef, size and hidden switch, and the bars
    // numbered afresh.
    void Finish()
    {
        // The track's size and hidden switch hold on every line, whatever its staff records said.
        if (trackClef_ >= 0) {
            // Runs after the last record because staff records copy their own size and flags and
            // could otherwise overwrite the track's. A track size of 100 is stored as 0, while 75
            // stays 75. Without a track record trackClef_ is still -1 and the lines are left as
            // they are.
            for (SInt32 j = 0; j < score_.lines.GetCount(); ++j)
                if (CStaff* s = score_.GetLine(j)->GetStaff(staff_)) {
                    // A staff's size of 0 is the full size.
                    s->sizePercent = trackSize_ == 100 ? UInt8{0} : trackSize_;
                    s->lineFlags = static_cast<UInt8>(trackHidden_ ? s->lineFlags & ~kStaffVisible : s->lineFlags | kStaffVisible);
                }
            SetScoreClef(staff_, static_cast<UInt8>(trackClef_));
        }
        if (renumber_)
            score_.RenumberHierarchy();
    }

private:
    // Takes just the two bytes of the space above from the record; the rest of the line stays as
    // the score has it. The count goes up even for surplus records, which are then ignored.
    void ApplyLine(const Record& r)
    {
        const SInt32 n = lineRecords_++;
        if (n < score_.lines.GetCount())
            std::memcpy(reinterpret_cast<UInt8*>(score_.GetLine(n)) + kLineSpaceAbove, r.image + kLineSpaceAbove, 2);
    }

    // The n-th staff record goes to the n-th line. Clef and key on the line are saved before the
    // copy and put back after it, so the score's own values survive.
    void ApplyStaff(const Record& r)
    {
        const SInt32 n = staffRecords_++;
        if (staff_ < 0 || n >= score_.lines.GetCount())
            return;
        CStaff* s = score_.GetLine(n)->GetStaff(staff_);
        if (!s)
            return;
        auto* bytes = reinterpret_cast<UInt8*>(s);
        const UInt8 clef = bytes[kStaffClef], key = bytes[kStaffKey];
        std::memcpy(bytes + kStaffFirstStored, r.image + kStaffFirstStored, kStaffLastStored - kStaffFirstStored);
        bytes[kStaffClef] = clef;
        bytes[kStaffKey] = key;
    }

    // Copies the stored range but keeps the score's clef and start key. The recorded clef, size
    // and hidden switch are only remembered here, since Finish has to set them across the lines
    // once the staff records are in.
    void ApplyTrack(const Record& r)
    {
        if (staff_ < 0 || staff_ >= score_.tracks.GetCount())
            return;
        auto* bytes = reinterpret_cast<UInt8*>(score_.GetTrack(staff_));
        const UInt8 clef = bytes[kTrackClef], key = bytes[kTrackStartKey];
        std::memcpy(bytes + kTrackFirstStored, r.image + kTrackFirstStored, kTrackLastStored - kTrackFirstStored);
        bytes[kTrackClef] = clef;
        bytes[kTrackStartKey] = key;
        trackClef_ = r.image[kTrackClef];
        trackSize_ = r.image[kTrackSizePercent];
        trackHidden_ = r.image[kTrackHidden] != 0;
    }

    void ApplyBar(const Record& r)
    {
        // Read as unsigned, a negative index becomes a large one, so -1 turns into 65535 and fails
        // the single comparison below.
        const UInt16 index = static_cast<UInt16>(Native16(r.image + kBarIndex));
        if (index >= score_.bars.GetCount())
            return;
        CBar* bar = score_.GetBar(index);
        // The low four bits come from the record and the high four stay the bar's own: 0x30 in the
        // score with 0x12 in the record gives 0x32.
        bar->barlines = static_cast<UInt8>((bar->barlines & 0xF0) | (r.image[kBarlines] & 0x0F));
        renumber_ = true;
    }

    bool ApplyJumper(const Record& r)
    {
        // A missing bar has two meanings. Beyond the largest bar count the jumper is skipped and
        // the walk goes on; when a bar could not be added, barFailed_ makes this false and the
        // walk ends.
        CBar* bar = BarAt(r.time + offset_);
        if (!bar)
            return !barFailed_;
        std::vector<UInt8> image(r.image, r.image + r.length);
        RebindScoreItem(kJumperType, image.data());
        renumber_ = true;
        return bar->AddJumper(reinterpret_cast<const CScoreItem*>(image.data())) != nullptr;
    }

    // Page texts come in deselected; lyric lines are appended with their bytes unchanged. The
    // changes are made on a copy, never in the record being walked.
    static bool AppendTo(CItemArray& array, const Record& r, bool deselect)
    {
        std::vector<UInt8> image(r.image, r.image + r.length);
        if (deselect)
            reinterpret_cast<CBarItem*>(image.data())->itemFlags &= static_cast<UInt8>(~(kItemSelected | kItemPartSelected));
        auto* added = static_cast<CScoreItem*>(array.Append(image.data()));
        if (!added)
            return false;
        array.RebindItem(added);
        added->length = static_cast<SInt16>(r.length);
        return true;
    }

    bool ApplyItem(const Record& r)
    {
        const SInt32 time = r.time + offset_;
        // This must come before the span is clamped below: finding the bar may add bars, and the
        // clamp needs the final count and the bar's index.
        CBar* bar = BarAt(time);
        if (!bar)
            return !barFailed_;
        std::vector<UInt8> image(r.image, r.image + r.length);
        auto* item = reinterpret_cast<CBarItem*>(image.data());
        item->itemFlags &= static_cast<UInt8>(~(kItemSelected | kItemPartSelected | kItemTouched | kItemDeleted));
        // The item goes to the staff being applied, whatever staff it was stored from; the other
        // bits of the byte are kept.
        item->trackByte = static_cast<UInt8>((item->trackByte & ~kItemTrackMask) | (staff_ & kItemTrackMask));
        ClampStoredSpanEnd(&image, bar->index, score_.bars.GetCount());
        RebindScoreItem(r.Type(), image.data());
        return bar->InsertItemCopy(reinterpret_cast<const CBarItem*>(image.data())) != nullptr;
    }

    // The bar that holds the time; bars are added at the end while it lies past the last one (at
    // most up to the score's largest bar count, beyond which the record is left out).
    CBar* BarAt(SInt32 time)
    {
        // Filled on first use and again after each added bar, so blocks without timed items never
        // compute the starts. The score must hold at least one bar, as the last one is read right
        // away.
        if (starts_.empty())
            starts_ = BarStarts(score_);
        {
            // Added bars take the last one's metre: a time they would never reach within the
            // score's largest bar count adds none.
            const SInt32 count = score_.bars.GetCount();
            // At least 1, because it divides below. With 10 bars of 1920 ticks the end is 19200; a
            // time of 23040 gives 10 + 3840 / 1920 + 1 = 13 bars, well within 999, so three are
            // added. The sum is 64 bits wide so that it cannot overflow.
            const SInt32 length = std::max<SInt32>(1, score_.GetBar(count - 1)->GetTickLength());
            const SInt64 end = static_cast<SInt64>(starts_[static_cast<size_t>(count - 1)]) + length;
            if (time >= end && count + (time - end) / length + 1 > kMostBars)
                return nullptr;
        }
        for (;;) {
            const SInt32 count = score_.bars.GetCount();
            const auto last = static_cast<size_t>(count - 1);
            const SInt32 end = starts_[last] + score_.GetBar(count - 1)->GetTickLength();
            if (time < end)
                break;
            if (count >= kMostBars)
                return nullptr;
            // Both the result and the count are checked: a call that added nothing would otherwise
            // keep this loop running forever.
            if (!score_.AddBar(static_cast<SInt16>(count)) || score_.bars.GetCount() <= count) {
                barFailed_ = true;
                return nullptr;
            }
            starts_ = BarStarts(score_);
        }
        // Finds the first bar that starts after the time and steps back one, so a time equal to a
        // bar's start belongs to that bar. A time before the first bar, possible with a negative
        // offset, goes to bar 0.
        const auto after = std::upper_bound(starts_.begin(), starts_.end(), time);
        const SInt32 index = std::max<SInt32>(0, static_cast<SInt32>(after - starts_.begin()) - 1);
        return score_.GetBar(index);
    }

    CScore& score_;
    SInt16 staff_;
    SInt32 offset_;
    // Positions in the run of line and staff records, which are matched to the score's lines by
    // order.
    SInt32 lineRecords_ = 0, staffRecords_ = 0;
    // -1 until a track record has been applied; Finish uses it to tell whether size and hidden
    // switch hold anything.
    SInt16 trackClef_ = -1;
    UInt8 trackSize_ = 100;
    bool trackHidden_ = false;
    bool renumber_ = false;
    // Tells a failed addition of a bar from a time that is simply out of reach, as BarAt gives
    // null for both.
    bool barFailed_ = false;
    std::vector<SInt32> starts_;
};

// The first notation track record of a block, or none.
const UInt8* FirstTrackRecord(std::vector<UInt8>& bytes)
{
    const UInt8* found = nullptr;
    // Returning false from the visitor is used here to stop at the first match, so the walk's own
    // result says nothing and is ignored. The pointer leads into the caller's bytes and lasts as
    // long as they do.
    WalkRecords(bytes.data(), static_cast<Size>(bytes.size()), [&](const Record& r) {
        if (r.Type() == kTrackType && r.length > kTrackMode)
            found = r.image;
        return found == nullptr;
    });
    return found;
}

}  // namespace

// Decides which bar items ExtractStaff writes. A kind missing from this list is dropped from the
// stored data without notice.
bool IsStoredDecorationKind(UInt8 type)
{
    switch (type) {
    case kTextType:
    case kCrescType:
    case kDynamicType:
    case kExpressionType:
    case kSymbolType:
    case kGlissandoType: return true;
    default: return false;
    }
}

// A negative staff gives the section's data. Null comes back without a score, for a staff past the
// last one (with a beep) or when memory ran out; otherwise the caller owns the handle, which may
// be empty.
Handle ExtractNotationRecords(SInt16 staff, bool selectedOnly)
{
    if (!gScore)
        return nullptr;
    if (staff >= gScore->tracks.GetCount()) {
        ScoreBeep();
        return nullptr;
    }
    RecordWriter out;
    try {
        if (staff < 0)
            ExtractSection(*gScore, selectedOnly, out);
        else
            ExtractStaff(*gScore, staff, selectedOnly, out);
    } catch (const FrameworkFailure&) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return out.Finish();
}

// A null or empty handle is valid, since it holds no record that could fail.
bool NotationRecordsValid(Handle data)
{
    std::vector<UInt8> bytes = BytesOf(data);
    return BlockSound(bytes.data(), static_cast<Size>(bytes.size()));
}

bool ApplyScoreNotation(Handle data, SInt16 staff)
{
    if (!gScore)
        return false;
    if (staff < 0) {
        // The section's data replaces what the score held of it.
        if (data && !NotationRecordsValid(data)) {
            ScoreBeep();
            return false;
        }
        gScore->pageTexts.RemoveAll();
        gScore->lyricLines.RemoveAll();
        if (!data)
            return true;
        // The fonts go only when data follows, because that data brings the fonts its items refer
        // to. With no data the score keeps its own.
        gScore->fonts.RemoveAll();
    }
    return ApplyNotationRecords(data, staff, 0);
}

// Adds a block's records to the score without removing what is there, moving timed items by the
// offset. A damaged block is refused before the first change, but a failure while applying leaves
// the records already applied in the score.
bool ApplyNotationRecords(Handle data, SInt16 staff, SInt32 timeOffset)
{
    if (!gScore || staff >= gScore->tracks.GetCount())
        return false;
    // A copy: the score's allocations must not move the bytes being read.
    std::vector<UInt8> bytes = BytesOf(data);
    if (bytes.empty())
        return true;
    if (!BlockSound(bytes.data(), static_cast<Size>(bytes.size()))) {
        ScoreBeep();
        return false;
    }
    Applier applier(*gScore, staff, timeOffset);
    bool ok = true;
    try {
        ok = WalkRecords(bytes.data(), static_cast<Size>(bytes.size()), [&](const Record& r) { return applier.Apply(r); });
        // Runs even when the walk stopped early, so that bars already changed are renumbered. An
        // exception skips it.
        applier.Finish();
    } catch (const FrameworkFailure&) {
        ok = false;
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    return ok;
}

// Swaps in place, record by record. An error leaves the records before the damaged one already
// swapped, so a block that gave an error must not be used further. An old-layout block keeps its
// gap here; ConvertOldNotationLayout takes it out afterwards.
OSErr SwapNotationRecords(Handle data, bool toFile, bool oldLayout)
{
    if (!data || !*data)
        return noErr;
    auto* bytes = reinterpret_cast<UInt8*>(*data);
    const Size size = GetHandleSize(data);
    const SInt32 gap = oldLayout ? kOldNotationGap : 0;
    Size at = 0;
    while (at < size) {
        if (size - at < kNotationTimeBytes + gap + kImageHeader)
            return kBadNotationDataErr;
        // The length is read before the conversion, which turns the length field along with the
        // rest, and is kept for the step to the next record. Which order it is in depends on the
        // direction.
        UInt8* image = bytes + at + kNotationTimeBytes + gap;
        // The stored length (which counts the old layout's gap) in the machine's order.
        const SInt32 stored = toFile ? Native16(image + 4) : static_cast<SInt16>(GetBE16(image + 4));
        if (stored < kImageHeader + gap || static_cast<Size>(stored) > size - at - kNotationTimeBytes)
            return kBadNotationDataErr;
        const UInt8 type = image[6];
        if (type == 0 || type > kLastNotationKind)
            return kBadNotationDataErr;
        Swap32At(bytes, at);
        // The converter gets the length without the gap, which is the size of the image itself.
        if (!ConvertStoredRecord(image, stored - gap, toFile ? Direction::ToFile : Direction::FromFile))
            return kBadNotationDataErr;
        at += kNotationTimeBytes + static_cast<Size>(stored);
    }
    return noErr;
}

// Drops the gap between time and image and lowers each stored length by it. It reads lengths in
// the machine's order, so the block must have been swapped from the file already. The handle is
// written only after the whole block was read, so a damaged one stays unchanged.
bool ConvertOldNotationLayout(Handle data)
{
    if (!data || !*data)
        return true;
    const std::vector<UInt8> old = BytesOf(data);
    std::vector<UInt8> current;
    current.reserve(old.size());
    for (size_t at = 0; at < old.size();) {
        if (old.size() - at < static_cast<size_t>(kNotationTimeBytes + kOldNotationGap + kImageHeader))
            return false;
        const UInt8* image = old.data() + at + kNotationTimeBytes + kOldNotationGap;
        const SInt32 stored = Native16(image + 4);
        if (stored < kImageHeader + kOldNotationGap || static_cast<size_t>(stored) > old.size() - at - kNotationTimeBytes)
            return false;
        const auto length = static_cast<SInt16>(stored - kOldNotationGap);
        current.insert(current.end(), old.data() + at, old.data() + at + kNotationTimeBytes);
        const size_t imageAt = current.size();
        current.insert(current.end(), image, image + length);
        std::memcpy(current.data() + imageAt + 4, &length, 2);
        at += kNotationTimeBytes + static_cast<size_t>(stored);
    }
    SetHandleSize(data, static_cast<Size>(current.size()));
    if (MemError() != noErr)
        return false;
    if (!current.empty())
        std::memcpy(*data, current.data(), current.size());
    return true;
}

// Moves the timed records at or after a point. Taking 480 ticks out at 960 puts the end of the
// removed range at 1440: a record at 900 stays, one at 1000 goes, and one at 1500 moves to 1020.
// With a positive delta nothing is dropped.
void ShiftNotationRecords(Handle data, SInt32 from, SInt32 delta)
{
    if (!data || !*data || delta == 0)
        return;
    std::vector<UInt8> bytes = BytesOf(data);
    std::vector<UInt8> out;
    out.reserve(bytes.size());
    // The time taken out by a negative delta.
    const SInt64 removedEnd = delta < 0 ? static_cast<SInt64>(from) - delta : from;
    const bool walked = WalkRecords(bytes.data(), static_cast<Size>(bytes.size()), [&](const Record& r) {
        SInt64 time = r.time;
        switch (r.Type()) {
        case kLineType:
        case kStaffType:
        case kTrackType:
        case kBarType:
        case kPageTextType:
        case kLyricLineType:
        // These kinds keep their time: applying places them by order, by index or by appending,
        // not by their time.
        case kBareItemType: break;
        default:
            if (time >= removedEnd)
                time += delta;
            else if (time >= from)
                return true;  // inside the time taken out: the record goes
            break;
        }
        // The sum is made in 64 bits and limited here, since a negative time would make the whole
        // block unsound for its readers.
        const auto shifted = static_cast<SInt32>(std::clamp<SInt64>(time, 0, 0x7FFFFFFF));
        const size_t at = out.size();
        out.resize(at + kNotationTimeBytes + static_cast<size_t>(r.length));
        std::memcpy(out.data() + at, &shifted, kNotationTimeBytes);
        std::memcpy(out.data() + at + kNotationTimeBytes, r.image, static_cast<size_t>(r.length));
        return true;
    });
    // A damaged block is left as it is (applying it refuses it).
    if (!walked)
        return;
    // Should resizing fail, the old bytes are not overwritten and the block stays unshifted.
    SetHandleSize(data, static_cast<Size>(out.size()));
    if (MemError() == noErr && !out.empty())
        std::memcpy(*data, out.data(), out.size());
}

// Takes the address of the handle because a damaged block is disposed of and the caller's handle
// set to null. Without a block or a track record the mode is 0.
SInt16 GetStoredTrackMode(Handle* data)
{
    if (!data || !*data)
        return 0;
    std::vector<UInt8> bytes = BytesOf(*data);
    if (!BlockSound(bytes.data(), static_cast<Size>(bytes.size()))) {
        DisposeHandle(*data);
        *data = nullptr;
        ScoreBeep();
        return 0;
    }
    const UInt8* track = FirstTrackRecord(bytes);
    return track ? track[kTrackMode] : SInt16{0};
}

// Unlike the mode query, this leaves a damaged block alone and gives -1, the same answer as for an
// empty block or one without a track record.
SInt16 GetStoredTrackClef(Handle data)
{
    std::vector<UInt8> bytes = BytesOf(data);
    if (bytes.empty() || !BlockSound(bytes.data(), static_cast<Size>(bytes.size())))
        return -1;
    const UInt8* track = FirstTrackRecord(bytes);
    return track ? track[kTrackClef] : SInt16{-1};
}
