/*
 * Turns a score into stored parts, one for the whole score and one per track, and builds a score
 * again from them. Writing copies each record, strips its transient state, swaps it to big-endian
 * order and puts its start time in front; a sealed header then holds the body's length and
 * checksum. Reading parses and checks all parts before it makes a CScore, and the build step works
 * from pointers into those parsed records. Bars, bar numbers, beat charts and jumpers travel in
 * track 0 alone, so that part must be read first; items of later tracks find their bar by start
 * time.
 */
#include "notation/score/ScoreStorage.h"

#include "notation/framework/FrameworkFailure.h"
#include "notation/framework/NotationMemory.h"
#include "notation/score/Score.h"
#include "notation/score/ScoreFailure.h"
#include "platform/toolbox/MacErrors.h"
#include "platform/toolbox/MacMemory.h"
#include "songdb/ByteOrder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>

namespace {

// ---- Checksums ---------------------------------------------------------------------------------------

std::array<UInt32, 256> MakeCrcTable()
{
    // One entry per byte value for the reflected CRC-32 polynomial, so that the checksum can take
    // a whole byte at a time.
    std::array<UInt32, 256> table{};
    for (UInt32 n = 0; n < 256; ++n) {
        UInt32 c = n;
        // Each step drops the lowest bit and folds the polynomial in when that bit was 1. For n =
        // 128 seven steps only shift, down to 1, and the eighth gives 0xEDB88320.
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

// ---- The kinds that are stored -------------------------------------------------------------------------

// Bar items that the notator does not make again from the track's notes.
bool IsStoredBarItemType(UInt8 type)
{
    // Beams, ties, tuplets, rests and both note types are absent. The writer passes over them
    // without an error, while the reader refuses a track part that contains one.
    switch (type) {
    case kChordType: case kClefType: case kCrescType: case kDynamicType: case kGlissandoType: case kSymbolType:
    case kKeySigType: case kLyricType: case kOttavaType: case kPictType: case kSlurType: case kTempoType:
    case kTextType: case kGraphicType: case kBendType: case kBarreType: case kPedalType: case kGroupType:
    case kExpressionType: case kHarpPedType:
        return true;
    default:
        // The upper bound matters: the end record has type 255, and IsData() would accept it.
        return type >= kFirstDataType && type <= kLastDataType;
    }
}

// Page texts live in the score part, not in a bar, but they share the item flags and the header
// words at 10 and 12, so conversion and preparation treat them alike.
bool IsBarItemType(UInt8 type) { return IsStoredBarItemType(type) || type == kPageTextType; }

// The span items whose end bar offset (at the given offset) must stay inside the score.
SInt32 EndBarOffsetField(UInt8 type)
{
    // The field lies at a different place from kind to kind; -1 tells ClampSpanEnd to leave the
    // record alone.
    switch (type) {
    case kGlissandoType: case kSlurType: case kBendType: case kBarreType: case kPedalType: case kGroupType:
        return 20;
    case kCrescType: return 22;
    case kExpressionType: return 18;
    case kGraphicType: return 26;
    default: return -1;
    }
}

// The writer stores exactly this many bytes of a bar, while the reader also takes shorter even
// lengths down to kShortestStoredBar.
constexpr SInt16 kStoredBarLength = 88;
constexpr SInt16 kShortestStoredBar = 46;
// The 8-byte header, a 2-byte font number, and 32 bytes for a name that starts with its length
// byte.
constexpr SInt16 kFontRecordLength = 42;

// ---- Byte order ------------------------------------------------------------------------------------------

// Turns a record image between the machine's order and the stored big-endian order, checking that
// every field and every counted part it touches lies inside the record. Counts are read in the
// machine's order: before the swap going out, after it coming in.
class Converter {
public:
    // The image is borrowed and changed in place; it must outlive the converter.
    Converter(UInt8* image, SInt32 length, Direction dir) : p_(image), length_(length), dir_(dir) {}
    // A failure sticks: no later call sets this back to true. Fields swapped before the failure
    // stay swapped, so an image that failed is of no further use.
    bool Ok() const { return ok_; }
    SInt32 Length() const { return length_; }

    void S16(SInt32 offset)
    {
        if (offset < 0 || offset + 2 > length_) {
            ok_ = false;
            return;
        }
        Swap16At(p_, offset);
    }
    void S32(SInt32 offset)
    {
        if (offset < 0 || offset + 4 > length_) {
            ok_ = false;
            return;
        }
        Swap32At(p_, offset);
    }
    // Every 16-bit field from `from` up to (not including) `to`.
    void Range(SInt32 from, SInt32 to)
    {
        // The test on at + 1 keeps a lone last byte out, and an empty or reversed range does
        // nothing. For a 46-byte bar Range(40, 46) swaps 40, 42 and 44, and Range(84, 46) swaps
        // nothing.
        for (SInt32 at = from; at + 1 < to; at += 2)
            S16(at);
    }
    // A 16-bit count or size, swapped and given in the machine's order; -1 when outside.
    SInt32 Count(SInt32 offset)
    {
        if (offset < 0 || offset + 2 > length_) {
            ok_ = false;
            return -1;
        }
        SInt16 value;
        // The order of reading and swapping depends on the direction. A count of 3 going out must
        // be read before the swap; on a little-endian machine it would read as 768 afterwards.
        if (dir_ == Direction::ToFile) {
            std::memcpy(&value, p_ + offset, 2);
            Swap16At(p_, offset);
        } else {
            Swap16At(p_, offset);
            std::memcpy(&value, p_ + offset, 2);
        }
        // A negative count fails the record but is still returned, so callers test Ok() before
        // they loop on it.
        if (value < 0)
            ok_ = false;
        return value;
    }
    void Require(bool condition)
    {
        if (!condition)
            ok_ = false;
    }
    // A zero-terminated text of at most `size` bytes at the offset.
    void Terminated(SInt32 offset, SInt32 size)
    {
        // The bounds test comes first, so memchr doesn't look past the record. A size of 0 finds
        // no terminator and fails.
        if (offset + size > length_ || std::memchr(p_ + offset, 0, static_cast<size_t>(size)) == nullptr)
            ok_ = false;
    }
    // Past the end a byte reads as 0, so flag tests on a short record see no flags set.
    UInt8 Byte(SInt32 offset) const { return offset < length_ ? p_[offset] : 0; }

    // A text block's styled tail: text size, the text, style runs, line entries.
    void TextTail(SInt32 at)
    {
        // The parts follow each other without padding, so one wrong size shifts all that follow.
        // With the size field at 42 and 5 bytes of text, the run count lies at 49; with one run,
        // the line count lies at 71.
        const SInt32 textSize = Count(at);
        at += 2 + textSize;
        StyleRuns(at);
        // After a failure `at` no longer points behind the runs, so the line count must not be
        // read from there.
        if (!ok_)
            return;
        const SInt32 lines = Count(at);
        at += 2;
        Require(lines >= 0 && at + 8 * lines <= length_);
        if (!ok_)
            return;
        Range(at, at + 8 * lines);
    }
    // A style table: its count and 20-byte runs; `at` moves past it.
    void StyleRuns(SInt32& at)
    {
        // `at` is a reference because the caller goes on reading right behind the table. When the
        // check fails it has moved past the count alone.
        const SInt32 runs = Count(at);
        at += 2;
        // All runs are checked against the record's end before the first is swapped.
        Require(runs >= 0 && at + 20 * static_cast<SInt64>(runs) <= length_);
        if (!ok_)
            return;
        // Within a run, bytes 0-3 are one 32-bit value and 4-9 and 12-19 are 16-bit values. Bytes
        // 10 and 11 are left as they are.
        for (SInt32 r = 0; r < runs; ++r, at += 20) {
            S32(at);
            Range(at + 4, at + 10);
            Range(at + 12, at + 20);
        }
    }

private:
    UInt8* p_;
    SInt32 length_;
    Direction dir_;
    bool ok_ = true;
};

bool ConvertRecord(UInt8* image, SInt32 length, Direction dir)
{
    // The length and type fields lie in the first 8 bytes, so nothing may be read from a shorter
    // image.
    if (length < 8)
        return false;
    Converter c(image, length, dir);
    // The length field is swapped here but not compared with `length`; callers keep the two equal.
    // The binding at 0 isn't swapped, as stored records hold 0 there.
    c.S16(4);
    // The type is a single byte, the same in both orders, so it can choose the layout before the
    // rest is converted.
    const UInt8 type = image[6];
    // The sub-kind lies inside the record only when the record reaches it.
    const UInt8 subKind = (type == kJumperType && length > 8) || (type == kGraphicType && length > 14) ? SubKindOf(image) : 0;
    // In stored form type 39 stands for a font record, so its length comes from the constant and
    // not from the item lengths.
    const SInt16 needed = type == kBareItemType ? kFontRecordLength : NeededLengthOfType(type, subKind);
    if (type == kLyricLineType)
        c.Require(length >= static_cast<SInt32>(sizeof(CLyricLine)));
    else if (type == kBarType)
        c.Require(length >= kShortestStoredBar && length <= kStoredBarLength && length % 2 == 0);
    else
        c.Require(needed > 0 && length >= needed);
    if (!c.Ok())
        return false;
    // The words at 10 and 12 belong to the shared header of bar items. Data items (170 to 175)
    // have only the first swapped.
    if (IsBarItemType(type)) {
        c.S16(10);
        if (type < kFirstDataType)
            c.S16(12);
    }
    // Each case names just the multi-byte fields. Offsets that a case passes over keep their byte
    // order, so a new 16-bit field needs an entry here, which then serves writing and reading
    // alike.
    switch (type) {
    case kLineType:
        // The exact length is the one that WriteStoredScore passes for a line; a change to one
        // needs a change to the other.
        c.Require(length == 74);
        c.S16(8);
        c.Range(12, 52);
        c.S16(54);
        c.S16(56);
        break;
    case kStaffType:
        c.Require(length == 90);
        c.S16(8);
        c.S16(12);
        c.S16(20);
        c.Range(24, 36);
        // Four 8-byte entries start at 36, and in each only the last two bytes are a 16-bit value:
        // offsets 42, 50, 58 and 66.
        for (SInt32 k = 0; k < 4; ++k)
            c.S16(36 + 8 * k + 6);
        c.Range(68, 86);
        break;
    case kTrackType:
        c.Require(length == 308);
        c.S16(8);
        c.Range(76, 84);
        c.S16(98);
        // Eight voice records start at 110, each with a 16-bit value at its start and a 32-bit
        // value 8 bytes in.
        for (SInt32 v = 0; v < 8; ++v) {
            c.S16(110 + kVoiceRecordSize * v);
            c.S32(118 + kVoiceRecordSize * v);
        }
        c.Terminated(12, 32);
        c.Terminated(44, 32);
        break;
    case kBarType:
        c.S16(8);
        c.Range(16, 24);
        // Bars may be shorter than 88 bytes, so the range is cut at the record's end. Bytes 82 and
        // 83 are not swapped.
        c.Range(40, std::min<SInt32>(82, length));
        c.Range(84, length);
        break;
    case kBeatChartType: {
        // The count is followed by 8 bytes per entry from offset 10, so a chart with 4 entries
        // needs at least 42 bytes.
        const SInt32 count = c.Count(8);
        c.Require(10 + 8 * static_cast<SInt64>(count) <= length);
        if (c.Ok())
            c.Range(10, 10 + 8 * count);
        break;
    }
    case kBarNumberType:
        c.Require(length == 42);
        c.Range(12, 22);
        c.Range(24, 42);
        break;
    case kJumperType: {
        // The kind decides where the text lies: at 38 for the two endings, at 42 for other
        // jumpers, while a repeat end has none.
        const UInt8 kind = image[8];
        c.Range(12, 18);
        if (kind == kFirstEndingKind || kind == kSecondEndingKind) {
            c.Range(18, 38);
            c.Terminated(38, 32);
        } else if (kind != kRepeatEndJumper) {
            c.Range(18, 42);
            c.Terminated(42, 32);
        }
        break;
    }
    case kPageTextType:
    case kTextType:
        c.S16(16);
        c.S16(18);
        c.Range(20, 42);
        // A text of exactly 42 bytes has no tail, not even a size field, and is valid as it is.
        if (length > 42)
            c.TextTail(42);
        break;
    case kLyricLineType: {
        c.S16(10);
        c.Terminated(14, 32);
        const SInt32 syllables = c.Count(46);
        const SInt32 textLength = c.Count(48);
        // The text starts at 50, right after the two counts, and the style table follows it.
        SInt32 at = 50 + textLength;
        // A line without syllables and text may end right here, at 50 bytes. In other cases the
        // style table's count must follow.
        if (!c.Ok() || (at == length && syllables == 0 && textLength == 0))
            break;
        c.Require(at < length);
        if (!c.Ok())
            break;
        c.StyleRuns(at);
        c.Require(at + kSyllableSize * static_cast<SInt64>(syllables) <= length);
        if (!c.Ok())
            break;
        // Only the first 4 bytes of a syllable are 16-bit values; the others are carried over as
        // they are.
        for (SInt32 s = 0; s < syllables; ++s, at += kSyllableSize)
            c.Range(at, at + 4);
        // The offset table behind the syllables is optional. If the record has no room for it,
        // nothing is swapped and the record still passes.
        if (at + kSyllableOffsetSize * static_cast<SInt64>(syllables) <= length)
            c.Range(at, at + kSyllableOffsetSize * syllables);
        break;
    }
    case kChordType:
        c.S16(16);
        c.S16(18);
        break;
    case kClefType: c.S16(16); break;
    case kCrescType: c.Range(16, 30); break;
    case kDynamicType:
        c.S16(14);
        c.S16(18);
        break;
    case kGlissandoType: c.Range(16, 32); break;
    case kSymbolType:
        c.S16(14);
        c.S16(16);
        c.Range(22, 28);
        break;
    case kKeySigType: c.Range(20, 24); break;
    case kLyricType: c.Range(16, 28); break;
    case kOttavaType: c.Range(16, 26); break;
    case kPictType:
        // The picture keeps the big-endian order of its own format in memory too.
        c.S16(14);
        // The size at 18 counts from its own position and is read as big-endian in both
        // directions. A record of 100 bytes allows at most 82. The length test comes first so that
        // the size field exists when it is read.
        c.Require(length >= 20 && GetBE16(image + 18) <= length - 18);
        break;
    case kSlurType: c.Range(16, 40); break;
    case kTempoType:
        c.Range(16, 40);
        c.Terminated(40, 31);
        break;
    case kGraphicType: {
        c.Range(18, 36);
        // Only two shapes have words behind the common part: one for the rounded rectangle and
        // four for the curve.
        const UInt8 shape = image[14];
        if (shape == kGrRndRectShape)
            c.S16(40);
        else if (shape == kGrCurveShape)
            c.Range(40, 48);
        break;
    }
    case kBendType:
    case kPedalType: {
        c.Range(16, 32);
        // The points start at 42 and take 10 bytes each, so 3 points need at least 72 bytes.
        const SInt32 points = c.Count(34);
        c.Range(36, 42);
        c.Require(42 + 10 * static_cast<SInt64>(points) <= length);
        if (!c.Ok())
            break;
        // A point's first two bytes are not swapped; the four words after them are.
        for (SInt32 k = 0; k < points; ++k)
            c.Range(42 + 10 * k + 2, 42 + 10 * k + 10);
        break;
    }
    case kBarreType:
    case kGroupType:
        c.Range(16, 32);
        c.Range(34, 42);
        break;
    case kExpressionType: {
        // Word 30 is swapped for the built-in tempo kind alone; for the other kinds its bytes keep
        // their order.
        c.Range(14, 26);
        c.S16(28);
        if ((c.Byte(kExpressionFlagsOffset) & kExpressionKindMask) == kExpressionTempo)
            c.S16(30);
        c.Range(34, 40);
        // The record's own text runs from 40 to the end and must hold a zero. A record that claims
        // its own text but ends at 40 is therefore refused.
        if (c.Byte(kExpressionFlagsOffset) & kExpressionOwnText)
            c.Terminated(40, length - 40);
        break;
    }
    case kHarpPedType: c.Range(14, 20); break;
    case kBareItemType:
        // A font record of the score part.
        c.Require(length == kFontRecordLength && image[10] <= 31);
        c.S16(8);
        break;
    // Data items are carried as raw bytes behind their header, because their content has no known
    // fields here. A type that no case names fails.
    default:
        c.Require(type >= kFirstDataType && type <= kLastDataType);
        break;
    }
    return c.Ok();
}

void ConvertScoreRecord(UInt8* record)
{
    // No direction is needed: swapping twice gives the first bytes back, and no count has to be
    // read on the way. The caller provides a whole ScoreRecord.
    for (SInt32 at : {0, 2, 4, 6, 8, 10, 14})
        Swap16At(record, at);
    for (SInt32 at = 38; at < 72; at += 2)
        Swap16At(record, at);
}

// ---- Writing ------------------------------------------------------------------------------------------------

void ForceTerminated(UInt8* text, SInt32 size) { text[size - 1] = 0; }

// A record image loses its transient state (selection, touched and relayout marks, the
// buffer-changed mark) and gets its texts terminated, so that it is stored the same way each time.
void PrepareImage(std::vector<UInt8>& image)
{
    // The image must still be in the machine's order, so this runs before ConvertRecord.
    UInt8* p = image.data();
    const UInt8 type = p[6];
    // Only the named bits go; the other bits of both bytes are stored with the item.
    if (IsBarItemType(type)) {
        auto* item = reinterpret_cast<CBarItem*>(p);
        item->itemFlags &= static_cast<UInt8>(~(kItemTouched | kItemPartSelected | kItemSelected));
        item->trackByte &= static_cast<UInt8>(~kItemRelayout);
    }
    switch (type) {
    // CopyFields takes a line back only up to byte 62, so the last 12 bytes have no meaning in a
    // stored part.
    case kLineType: std::memset(p + 62, 0, 12); break;
    case kStaffType: reinterpret_cast<CStaff*>(p)->lineFlags &= static_cast<UInt8>(~kStaffDrawnNow); break;
    // The converter refuses a text without a terminator. A name that fills all 32 bytes loses its
    // last one and can then be stored.
    case kTrackType:
        ForceTerminated(p + 12, 32);
        ForceTerminated(p + 44, 32);
        break;
    case kBarType: reinterpret_cast<CBar*>(p)->arrayFlags &= static_cast<UInt8>(~kBarBufferChanged); break;
    // The size tests keep the write inside the image: 38 + 32 = 70 for endings, 42 + 32 = 74 for
    // the others. A shorter record is left alone, and the converter then judges it.
    case kJumperType: {
        const UInt8 kind = p[8];
        if ((kind == kFirstEndingKind || kind == kSecondEndingKind) && image.size() >= 70)
            ForceTerminated(p + 38, 32);
        else if (kind != kRepeatEndJumper && image.size() >= 74)
            ForceTerminated(p + 42, 32);
        break;
    }
    case kTempoType:
        if (image.size() >= 72)
            ForceTerminated(p + 40, 31);
        break;
    case kLyricLineType:
        if (image.size() >= 46)
            ForceTerminated(p + 14, 32);
        break;
    // The text reaches to the record's end, so the terminator goes into the last byte.
    case kExpressionType:
        if ((p[kExpressionFlagsOffset] & kExpressionOwnText) && image.size() > 40)
            ForceTerminated(p + 40, static_cast<SInt32>(image.size()) - 40);
        break;
    default:
        break;
    }
}

// Builds one part: the header, then the records in the order of the calls, which the reader
// checks.
class PartWriter {
public:
    PartWriter(OSType tag, UInt16 number) : bytes_(kStoredPartHeader, 0)
    {
        // The length at 8 and the checksum at 12 stay 0 until Finish, since they depend on the
        // whole body.
        PutBE32(bytes_.data(), tag);
        PutBE16(bytes_.data() + 4, kStoredScoreVersion);
        PutBE16(bytes_.data() + 6, number);
    }
    void Raw(const void* data, size_t size)
    {
        const auto* from = static_cast<const UInt8*>(data);
        bytes_.insert(bytes_.end(), from, from + size);
    }
    // A record as stored: its copy loses its binding, links and transient state, then goes into
    // the stored order. False when the record cannot be stored (its own fields do not fit it).
    bool Record(SInt32 time, const void* record, SInt32 length)
    {
        // `length` says how many bytes are read from the record, so the record must be at least
        // that long. The copy leaves the live score with its selection and links.
        std::vector<UInt8> image(static_cast<const UInt8*>(record), static_cast<const UInt8*>(record) + length);
        auto* item = reinterpret_cast<CScoreItem*>(image.data());
        item->binding = 0U;
        // The reader steps from record to record by this field, so it must hold the length that is
        // written, not the one the live record had.
        item->length = static_cast<SInt16>(length);
        PrepareImage(image);
        // The time and the image are appended only after the conversion worked, so a refused
        // record leaves no trace in the part.
        if (!ConvertRecord(image.data(), length, Direction::ToFile))
            return false;
        UInt8 head[4];
        PutBE32(head, static_cast<UInt32>(time));
        Raw(head, 4);
        Raw(image.data(), image.size());
        return true;
    }
    std::vector<UInt8> Finish()
    {
        // The bytes are moved out, so the writer is spent after this call.
        SealStoredPart(&bytes_);
        return std::move(bytes_);
    }

private:
    std::vector<UInt8> bytes_;
};

SInt32 BarStart(const std::vector<SInt32>& starts, SInt32 bar) { return starts[static_cast<size_t>(bar)]; }

std::vector<SInt32> BarStarts(const CScore& score) { return StoredBarStarts(score); }

// The bar's records in their bar order, as a copy.
std::vector<UInt8> SortedRecords(const CBar& bar)
{
    // Sorting a copy keeps the live bar unchanged, and pointers into its buffer keep their
    // meaning.
    std::vector<UInt8> copy(bar.BufferBytes(), bar.BufferBytes() + bar.bufferSize);
    SortItemRecords(copy.data(), static_cast<SInt32>(copy.size()));
    return copy;
}

bool WriteTrackItems(PartWriter& part, const std::vector<UInt8>& records, SInt32 start, SInt16 track)
{
    // The loop needs 8 bytes left because the type and length are read from the header first.
    for (SInt32 at = 0; at + 8 <= static_cast<SInt32>(records.size());) {
        const auto* item = reinterpret_cast<const CBarItem*>(records.data() + at);
        // A length of 0 would keep the walk on the same spot for good, and a length past the end
        // would read outside the copy. Either one ends the walk like the end record does.
        if (item->type == kItemEnd || item->length <= 0 || at + item->length > static_cast<SInt32>(records.size()))
            break;
        // Deleted items, items of other tracks and kinds that aren't stored are passed over; only
        // a failed conversion gives false.
        if (!item->IsDeleted() && item->GetTrack() == track && IsStoredBarItemType(item->type) &&
            !part.Record(start, item, item->length))
            return false;
        at += item->length;
    }
    return true;
}

// ---- Reading ------------------------------------------------------------------------------------------------------

struct StoredRecord {
    // The start time of the record's bar, or 0 for the score part's records and for tracks and
    // staves.
    SInt32 time;
    std::vector<UInt8> image;  // in the machine's order
    UInt8 Type() const { return image[6]; }
    // The size came from a 16-bit length field, so it fits.
    SInt16 Length() const { return static_cast<SInt16>(image.size()); }
};

struct PartView {
    UInt16 number = 0;
    // ScoreReader keeps pointers to these elements, so the vector must not change once parsing is
    // done.
    std::vector<StoredRecord> records;
    std::vector<UInt8> scoreRecord;  // the score part's record, machine order
};

OSErr ParsePart(const std::vector<UInt8>& bytes, OSType tag, PartView* view)
{
    // The header is tested in steps: first that it is there, then the tag, version, body length
    // and checksum, and only after that is the body read.
    if (bytes.size() < static_cast<size_t>(kStoredPartHeader) || GetBE32(bytes.data()) != tag)
        return kDamagedScoreErr;
    // A higher version gets its own error, before the checks on length and checksum, so that a
    // newer score isn't reported as damaged.
    if (GetBE16(bytes.data() + 4) > kStoredScoreVersion)
        return kNewerScoreErr;
    if (GetBE16(bytes.data() + 4) != kStoredScoreVersion)
        return kDamagedScoreErr;
    const UInt32 bodyLength = GetBE32(bytes.data() + 8);
    // The length must match exactly; extra bytes after the body are refused too. The subtraction
    // can't go below 0 because the size was tested above.
    if (bodyLength != bytes.size() - kStoredPartHeader)
        return kDamagedScoreErr;
    const UInt8* body = bytes.data() + kStoredPartHeader;
    if (GetBE32(bytes.data() + 12) != ScorePartChecksum(body, bodyLength))
        return kDamagedScoreErr;
    view->number = GetBE16(bytes.data() + 6);
    size_t at = 0;
    if (tag == kScorePartTag) {
        // The score part starts with its ScoreRecord, which has no time in front and no record
        // header.
        if (view->number != 0 || bodyLength < sizeof(ScoreRecord))
            return kDamagedScoreErr;
        view->scoreRecord.assign(body, body + sizeof(ScoreRecord));
        ConvertScoreRecord(view->scoreRecord.data());
        at = sizeof(ScoreRecord);
    }
    while (at < bodyLength) {
        // At least a 4-byte time and an 8-byte header must remain. This also keeps the subtraction
        // in the length test from wrapping.
        if (bodyLength - at < 4 + 8)
            return kDamagedScoreErr;
        const auto time = static_cast<SInt32>(GetBE32(body + at));
        // The length field is 4 bytes into the record, which itself starts 4 bytes after the time.
        // It is read as signed, so 0x8000 becomes negative and fails.
        const SInt32 length = static_cast<SInt16>(GetBE16(body + at + 8));
        if (length < 8 || static_cast<size_t>(length) > bodyLength - at - 4)
            return kDamagedScoreErr;
        StoredRecord record{time, std::vector<UInt8>(body + at + 4, body + at + 4 + length)};
        // A stored record carries no binding: its class comes from its type alone.
        if (GetBE32(record.image.data()) != 0 || !ConvertRecord(record.image.data(), length, Direction::FromFile))
            return kDamagedScoreErr;
        view->records.push_back(std::move(record));
        // A 42-byte record at body offset 100 has its time at 100-103 and its image at 104-145;
        // the next time is at 146.
        at += 4 + static_cast<size_t>(length);
    }
    return noErr;
}

// A bar of a track part, with what belongs to it.
struct StoredBar {
    // The pointers in this struct refer to records owned by the track parts. A bar has at most one
    // number and one chart; null means none.
    const StoredRecord* record = nullptr;
    const StoredRecord* number = nullptr;
    const StoredRecord* chart = nullptr;
    std::vector<const StoredRecord*> jumpers;
    std::vector<const StoredRecord*> items;  // of every track, in track order
};

struct StoredTrack {
    const StoredRecord* track = nullptr;
    // One staff for each line of the score, in line order.
    std::vector<const StoredRecord*> staves;
};

SInt16 TickLengthOf(const StoredRecord& bar)
{
    // This must agree with CBar::GetTickLength, from which the writer sums its start times. If the
    // two differ, SplitTrack finds a bar at the wrong time and refuses the score.
    const auto* b = reinterpret_cast<const CBar*>(bar.image.data());
    return (b->barFlags & kBarPickup) ? SInt16(b->measuredLength) : SInt16(b->metreLength);
}

bool BarValuesSound(const StoredRecord& bar)
{
    // The metre length must be above 0, so only a pickup bar, which uses its measured length, can
    // have 0 ticks.
    const auto* b = reinterpret_cast<const CBar*>(bar.image.data());
    // The metre values divide layout and respacing: none may be 0.
    return b->numerator > 0 && b->denominator > 0 && b->metreLength > 0 && b->beatLength > 0 && TickLengthOf(bar) >= 0;
}

bool ItemFitsTrack(const StoredRecord& item, UInt16 track, SInt32 barIndex, SInt32 barTotal)
{
    // The item's own track must match the part it was found in, and a deleted item is refused
    // because the writer leaves those out.
    const auto* bar = reinterpret_cast<const CBarItem*>(item.image.data());
    if (bar->GetTrack() != track || bar->IsDeleted())
        return false;
    return barIndex >= 0 && barIndex < barTotal;
}

// The end of a span stays inside the score: its end bar offset is cut to the bars that follow,
// at most the reach that span drawing keeps.
void ClampSpanEnd(std::vector<UInt8>& image, SInt32 barIndex, SInt32 barTotal)
{
    const SInt32 field = EndBarOffsetField(image[6]);
    if (field < 0 || field + 2 > static_cast<SInt32>(image.size()))
        return;
    SInt16 offset;
    std::memcpy(&offset, image.data() + field, 2);
    // Bar 10 of 12 has one bar after it, so an end offset of 5 becomes 1 there. In the last bar
    // the limit is 0.
    const SInt32 most = std::min<SInt32>(kLargestSpanReach, barTotal - 1 - barIndex);
    if (offset > most) {
        offset = static_cast<SInt16>(most);
        std::memcpy(image.data() + field, &offset, 2);
    }
}

class ScoreReader {
public:
    // The stored score is held by reference and must outlive the reader.
    ScoreReader(CZelDoc* owner, const StoredScore& stored) : owner_(owner), stored_(stored) {}

    OSErr Read(std::unique_ptr<CScore>* out)
    {
        // Everything is checked before a CScore exists, so damaged input never leaves a half-built
        // one.
        if (OSErr err = Parse(); err != noErr)
            return err;
        try {
            // The new score belongs to this local pointer until Build succeeds. On a failure or an
            // exception it is destroyed, and the caller's pointer is left alone.
            auto score = std::make_unique<CScore>(owner_);
            if (!Build(*score))
                return kScoreMemoryFailure;
            *out = std::move(score);
        } catch (const FrameworkFailure& failure) {
            // A failure without a code would look like noErr to the caller, so it is reported as a
            // memory failure.
            return failure.code == 0 ? kScoreMemoryFailure : failure.code;
        } catch (const std::bad_alloc&) {
            return kScoreMemoryFailure;
        }
        return noErr;
    }

private:
    OSErr Parse()
    {
        if (OSErr err = ParsePart(stored_.score, kScorePartTag, &scorePart_); err != noErr)
            return err;
        // ParsePart made sure that the record is complete and already turned it into the machine's
        // order.
        record_ = *reinterpret_cast<const ScoreRecord*>(scorePart_.scoreRecord.data());
        const SInt32 trackTotal = record_.trackCount, barTotal = record_.barCount, lineTotal = record_.lineCount;
        // Build uses these counts as array sizes and indices, so none may be below 1, and the
        // track count must match the parts that are there.
        if (trackTotal < 1 || barTotal < 1 || lineTotal < 1 || record_.pageCount < 1 ||
            static_cast<size_t>(trackTotal) != stored_.tracks.size())
            return kDamagedScoreErr;
        // The score part: page texts, lyric lines, fonts, lines, in that order.
        int phase = 0;
        for (const StoredRecord& r : scorePart_.records) {
            const int kind = r.Type() == kPageTextType ? 0 : r.Type() == kLyricLineType ? 1 : r.Type() == kBareItemType ? 2
                                                        : r.Type() == kLineType      ? 3
                                                                                     : -1;
            // The kinds may only go up. A font after a line gives 2 after 3 and fails, and an
            // unknown type gives -1, which is below any phase.
            if (kind < phase || r.time != 0)
                return kDamagedScoreErr;
            phase = kind;
            switch (kind) {
            case 0: pageTexts_.push_back(&r); break;
            case 1: lyricLines_.push_back(&r); break;
            case 2: fonts_.push_back(&r); break;
            default: lines_.push_back(&r); break;
            }
        }
        if (lines_.size() != static_cast<size_t>(lineTotal))
            return kDamagedScoreErr;
        // The lines tile the bars in order, and their pages run from 0 up without a gap.
        SInt32 bar = 0, page = 0;
        for (size_t j = 0; j < lines_.size(); ++j) {
            const auto* line = reinterpret_cast<const CLine*>(lines_[j]->image.data());
            // Lines of 4, 3 and 5 bars must start at bars 0, 4 and 7. Each line must also have one
            // staff per track.
            if (line->firstBar != bar || line->barCount < 1 || line->staffCount != trackTotal)
                return kDamagedScoreErr;
            // The first line is on page 0; a later one is on the same page as the line before it
            // or on the next.
            if (j == 0 ? line->pageIndex != 0 : line->pageIndex != page && line->pageIndex != page + 1)
                return kDamagedScoreErr;
            page = line->pageIndex;
            bar += line->barCount;
        }
        // This also proves that each line's page index lies below the page count, which Build
        // relies on when it fetches the page.
        if (bar != barTotal || page + 1 != record_.pageCount)
            return kDamagedScoreErr;

        parts_.resize(stored_.tracks.size());
        tracks_.resize(stored_.tracks.size());
        // Track 0 must come first: its part fills the bar list and the table of start times in
        // which the other tracks look up their bars.
        for (size_t t = 0; t < stored_.tracks.size(); ++t) {
            if (OSErr err = ParsePart(stored_.tracks[t], kTrackPartTag, &parts_[t]); err != noErr)
                return err;
            // A part names its own track, so parts given in the wrong order are refused.
            if (parts_[t].number != t)
                return kDamagedScoreErr;
            if (OSErr err = SplitTrack(static_cast<UInt16>(t)); err != noErr)
                return err;
        }
        if (bars_.size() != static_cast<size_t>(barTotal))
            return kDamagedScoreErr;
        return noErr;
    }

    OSErr SplitTrack(UInt16 t)
    {
        const std::vector<StoredRecord>& records = parts_[t].records;
        const size_t lineTotal = lines_.size();
        // A track part starts with the track, then one staff per line, all at time 0. The size
        // test lets the loop below index the staves without another check.
        if (records.size() < 1 + lineTotal || records[0].Type() != kTrackType || records[0].time != 0)
            return kDamagedScoreErr;
        tracks_[t].track = &records[0];
        for (size_t j = 0; j < lineTotal; ++j) {
            if (records[1 + j].Type() != kStaffType || records[1 + j].time != 0)
                return kDamagedScoreErr;
            tracks_[t].staves.push_back(&records[1 + j]);
        }
        const SInt32 barTotal = record_.barCount;
        if (t == 0) {
            SInt32 start = 0;
            for (size_t i = 1 + lineTotal; i < records.size(); ++i) {
                const StoredRecord& r = records[i];
                if (r.Type() == kBarType) {
                    // The start moves on only when the next bar appears, so the records between
                    // two bars share the first one's time. With lengths of 100 and 80 the third
                    // bar must be at 180.
                    if (!bars_.empty())
                        start += TickLengthOf(*bars_.back().record);
                    if (r.time != start || !BarValuesSound(r) || static_cast<SInt32>(bars_.size()) >= barTotal)
                        return kDamagedScoreErr;
                    bars_.push_back(StoredBar{&r});
                    starts_.push_back(start);
                    continue;
                }
                // Nothing may come before the first bar, and a record must carry the time of the
                // bar it follows.
                if (bars_.empty() || r.time != start)
                    return kDamagedScoreErr;
                StoredBar& bar = bars_.back();
                // A second number or chart in the same bar fails its own test, matches none of the
                // others, and ends at the refusal.
                if (r.Type() == kBarNumberType && !bar.number)
                    bar.number = &r;
                else if (r.Type() == kBeatChartType && !bar.chart)
                    bar.chart = &r;
                else if (r.Type() == kJumperType)
                    bar.jumpers.push_back(&r);
                else if (IsStoredBarItemType(r.Type()) &&
                         ItemFitsTrack(r, 0, static_cast<SInt32>(bars_.size()) - 1, barTotal))
                    bar.items.push_back(&r);
                else
                    return kDamagedScoreErr;
            }
            if (bars_.size() != static_cast<size_t>(barTotal))
                return kDamagedScoreErr;
            // A bar of 0 ticks starts at the same time as the next one. try_emplace keeps the
            // first entry, so this pass gives the time to the bar with ticks: with lengths 0 and
            // 100, time 0 means bar 1.
            for (SInt32 b = 0; b < barTotal; ++b)
                if (TickLengthOf(*bars_[static_cast<size_t>(b)].record) > 0)
                    barAt_.try_emplace(starts_[static_cast<size_t>(b)], b);
            // The second pass adds the times that only bars without ticks have, such as an empty
            // bar at the very end.
            for (SInt32 b = 0; b < barTotal; ++b)
                barAt_.try_emplace(starts_[static_cast<size_t>(b)], b);
            return noErr;
        }
        SInt32 lastTime = 0;
        for (size_t i = 1 + lineTotal; i < records.size(); ++i) {
            const StoredRecord& r = records[i];
            // The time must be exactly a bar's start; a time within a bar isn't rounded down.
            const auto at = barAt_.find(r.time);
            if (r.time < lastTime || at == barAt_.end() || !IsStoredBarItemType(r.Type()) ||
                !ItemFitsTrack(r, t, at->second, barTotal))
                return kDamagedScoreErr;
            lastTime = r.time;
            // Tracks are split in ascending order, so each bar's list comes out in track order.
            bars_[static_cast<size_t>(at->second)].items.push_back(&r);
        }
        return noErr;
    }

    bool Build(CScore& score)
    {
        const SInt16 trackTotal = record_.trackCount, barTotal = record_.barCount;
        const SInt16 lineTotal = record_.lineCount, pageTotal = record_.pageCount;
        std::memcpy(static_cast<ScoreRecord*>(&score), &record_, sizeof(ScoreRecord));

        if (!score.tracks.SetCount(trackTotal))
            return false;
        for (SInt16 t = 0; t < trackTotal; ++t)
            CopyFields(score.tracks.RecordAt(t), *tracks_[static_cast<size_t>(t)].track, 308);

        if (!score.pages.SetCount(pageTotal))
            return false;
        // Pages are not stored. They are made new with a line count of 0, which goes up by one for
        // each line placed on them below.
        for (SInt16 k = 0; k < pageTotal; ++k) {
            CPage* page = score.GetPage(k);
            page->Init(&score);
            page->lineCount = 0;
        }
        if (!score.lines.SetCount(lineTotal))
            return false;
        for (SInt16 j = 0; j < lineTotal; ++j) {
            CLine* line = score.GetLine(j);
            // The copy stops at 62, before the bytes that were cleared for storage, so the tail
            // stays as the array made it.
            CopyFields(line, *lines_[static_cast<size_t>(j)], 62);
            auto* staves = new CStaffArray();
            // The staff array is linked to its line before it is filled, so it can already be
            // reached from the line if SetCount fails.
            SetLinkSlot(line->staffArrayLink, LinkObject(staves));
            if (!staves->SetCount(trackTotal))
                return false;
            for (SInt16 t = 0; t < trackTotal; ++t)
                CopyFields(staves->RecordAt(t), *tracks_[static_cast<size_t>(t)].staves[static_cast<size_t>(j)], 90);
            CPage* page = score.GetPage(line->pageIndex);
            page->lineCount = static_cast<SInt16>(page->lineCount + 1);
        }

        if (!score.bars.SetCount(barTotal))
            return false;
        for (SInt16 b = 0; b < barTotal; ++b)
            if (!BuildBar(*score.GetBar(b), bars_[static_cast<size_t>(b)]))
                return false;

        for (const StoredRecord* r : pageTexts_)
            if (!AppendRecord(score.pageTexts, *r))
                return false;
        for (const StoredRecord* r : lyricLines_)
            if (!AppendRecord(score.lyricLines, *r))
                return false;
        for (const StoredRecord* r : fonts_) {
            FontEntry entry{};
            std::memcpy(&entry.number, r->image.data() + 8, 2);
            std::memcpy(entry.name, r->image.data() + 10, sizeof entry.name);
            if (!score.fonts.Append(&entry))
                return false;
        }
        // This comes last, when all arrays are filled.
        score.RenumberHierarchy();
        return true;
    }

    // The stored bytes of a fixed-size array record from its index on (binding, length and type
    // stay as the array made them; links were never stored).
    static void CopyFields(CArrayItem* record, const StoredRecord& stored, SInt32 upTo)
    {
        // The record's place is where it lies, not what it says.
        const SInt16 index = record->index;
        // Byte 7 is the size percent, the first byte after binding, length and type. This brings
        // in the stored index at 8 as well, so the saved one is put back afterwards.
        std::memcpy(reinterpret_cast<UInt8*>(record) + 7, stored.image.data() + 7, static_cast<size_t>(upTo - 7));
        record->index = index;
    }

    static bool AppendRecord(CItemArray& array, const StoredRecord& stored)
    {
        auto* added = static_cast<CScoreItem*>(array.Append(stored.image.data()));
        if (!added)
            return false;
        // The stored image has a binding of 0, so the new element must be bound to its class
        // before an operation is called on it.
        array.RebindItem(added);
        added->length = stored.Length();
        return true;
    }

    bool BuildBar(CBar& bar, const StoredBar& stored)
    {
        if (!bar.Init())
            return false;
        const StoredRecord& r = *stored.record;
        const SInt16 index = bar.index;
        // A shorter stored bar leaves the rest of the record as Init made it. The index is kept as
        // in CopyFields.
        std::memcpy(reinterpret_cast<UInt8*>(&bar) + 8, r.image.data() + 8, static_cast<size_t>(r.Length() - 8));
        bar.index = index;
        bar.arrayFlags &= static_cast<UInt8>(~kBarBufferChanged);
        if (stored.number) {
            // Rebinding writes into the record, so it works on a copy and the parsed one stays as
            // it was read.
            std::vector<UInt8> number = stored.number->image;
            RebindScoreItem(kBarNumberType, number.data());
            bar.SetBarNumberItem(reinterpret_cast<const CScoreItem*>(number.data()));
            // The setter's result isn't visible at the call, so asking for the item shows whether
            // it is there.
            if (!bar.GetBarNumberItem(false))
                return false;
        }
        if (stored.chart) {
            auto* chart = reinterpret_cast<CScoreItem*>(NewScorePtr(stored.chart->Length()));
            if (!chart)
                return false;
            std::memcpy(chart, stored.chart->image.data(), stored.chart->image.size());
            // The chart is bound directly, since its type was already checked when the part was
            // split.
            chart->binding = static_cast<UInt32>(ItemClassId::BeatChart);
            // An earlier chart is disposed of and its link released before the slot takes the new
            // link; otherwise nothing would refer to the old block any more.
            if (CBeatChart* old = bar.GetBeatChart())
                DisposeScorePtr(reinterpret_cast<Ptr>(old));
            ReleaseLink(GetLinkSlot(bar.beatChartLink));
            SetLinkSlot(bar.beatChartLink, LinkObject(chart));
        }
        for (const StoredRecord* jumper : stored.jumpers)
            if (!bar.AddJumper(reinterpret_cast<const CScoreItem*>(jumper->image.data())))
                return false;
        // The end record needs room too: items of 30 and 42 bytes take 30 + 42 + 14 = 86 bytes.
        SInt32 bytes = kItemEndLength;
        for (const StoredRecord* item : stored.items)
            bytes += item->Length();
        if (!bar.EnsureBufferSize(bytes))
            return false;
        // The address is taken only after the size is secured.
        UInt8* at = bar.BufferBytes();
        for (const StoredRecord* item : stored.items) {
            // The span end may be cut, which must not change the parsed record.
            std::vector<UInt8> image = item->image;
            ClampSpanEnd(image, bar.index, record_.barCount);
            std::memcpy(at, image.data(), image.size());
            RebindScoreItem(image[6], at);
            at += image.size();
        }
        auto* end = reinterpret_cast<CBarItem*>(at);
        // The record is zeroed first so that no old buffer bytes remain in it. Walks over the
        // bar's items stop at its type, 255.
        std::memset(end, 0, kItemEndLength);
        end->binding = static_cast<UInt32>(ItemClassId::BarItem);
        end->length = kItemEndLength;
        end->type = kItemEnd;
        // The items lie track after track at this point; sorting brings them into the order of the
        // bar.
        bar.SortItems();
        return true;
    }

    CZelDoc* owner_;
    const StoredScore& stored_;
    PartView scorePart_;
    ScoreRecord record_{};
    // These point into scorePart_.records, which isn't changed after Parse.
    std::vector<const StoredRecord*> pageTexts_, lyricLines_, fonts_, lines_;
    std::vector<PartView> parts_;
    std::vector<StoredTrack> tracks_;
    std::vector<StoredBar> bars_;
    // Runs parallel to bars_: the same index gives a bar and its start.
    std::vector<SInt32> starts_;
    std::map<SInt32, SInt32> barAt_;  // the bar that starts at a time (one with ticks first)
};

}  // namespace

UInt32 ScorePartChecksum(const UInt8* bytes, size_t size)
{
    static const std::array<UInt32, 256> table = MakeCrcTable();
    // The start value and the final inversion are those of the usual CRC-32: the text "123456789"
    // gives 0xCBF43926, and an empty body gives 0.
    UInt32 c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i)
        c = table[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void SealStoredPart(std::vector<UInt8>* part)
{
    // A part shorter than its header is left unchanged.
    if (part->size() < static_cast<size_t>(kStoredPartHeader))
        return;
    const size_t body = part->size() - kStoredPartHeader;
    // Length and checksum cover the body alone, so this must run after the last change to the
    // body.
    PutBE32(part->data() + 8, static_cast<UInt32>(body));
    PutBE32(part->data() + 12, ScorePartChecksum(part->data() + kStoredPartHeader, body));
}

OSErr WriteStoredScore(CScore& score, StoredScore* out)
{
    try {
        // Both calls change the live score, and they come before the first record is copied so
        // that all parts show the same state.
        score.RemapFonts(true);
        score.RenumberHierarchy();
    } catch (const FrameworkFailure& failure) {
        return failure.code;
    }
    // A score without tracks or bars, or with more than 63 tracks, is refused before a part is
    // begun.
    if (score.tracks.GetCount() < 1 || score.bars.GetCount() < 1 || score.tracks.GetCount() > 63)
        return paramErr;
    StoredScore result;
    PartWriter part(kScorePartTag, 0);
    // Only the ScoreRecord part of the score is copied; its arrays follow as records of their own.
    std::vector<UInt8> record(reinterpret_cast<const UInt8*>(static_cast<ScoreRecord*>(&score)),
                              reinterpret_cast<const UInt8*>(static_cast<ScoreRecord*>(&score)) + sizeof(ScoreRecord));
    ConvertScoreRecord(record.data());
    part.Raw(record.data(), record.size());
    // Page texts, lyric lines, fonts and lines must be written in this order, because Parse
    // refuses a kind that comes too late.
    for (SInt32 i = 0; i < score.pageTexts.GetCount(); ++i)
        if (CScoreItem* text = score.pageTexts.ItemAt(i); !part.Record(0, text, text->length))
            return kDamagedScoreErr;
    for (SInt32 i = 0; i < score.lyricLines.GetCount(); ++i)
        if (CLyricLine* line = score.lyricLines.LineAt(i); !part.Record(0, line, line->length))
            return kDamagedScoreErr;
    for (SInt32 i = 0; i < score.fonts.GetCount(); ++i) {
        const FontEntry* entry = score.fonts.EntryAt(i);
        // Fonts are no score records in memory, so a record is put together here with a header the
        // reader can step over.
        UInt8 font[kFontRecordLength] = {};
        auto* header = reinterpret_cast<CScoreItem*>(font);
        header->length = kFontRecordLength;
        header->type = kBareItemType;
        std::memcpy(font + 8, &entry->number, 2);
        std::memcpy(font + 10, entry->name, sizeof entry->name);
        // The converter refuses a length byte above 31, so a longer one is cut to 31.
        font[10] = std::min<UInt8>(font[10], 31);
        if (!part.Record(0, font, kFontRecordLength))
            return kDamagedScoreErr;
    }
    for (SInt32 j = 0; j < score.lines.GetCount(); ++j)
        if (!part.Record(0, score.GetLine(j), 74))
            return kDamagedScoreErr;
    result.score = part.Finish();

    // Computed once, so that all track parts give the same time for the same bar.
    const std::vector<SInt32> starts = BarStarts(score);
    for (SInt16 t = 0; t < score.tracks.GetCount(); ++t) {
        PartWriter track(kTrackPartTag, static_cast<UInt16>(t));
        if (!track.Record(0, score.GetTrack(t), 308))
            return kDamagedScoreErr;
        for (SInt32 j = 0; j < score.lines.GetCount(); ++j) {
            CStaffArray* staves = score.GetLine(j)->GetStaffArray();
            // The part needs exactly one staff per line for this track, so each line must have a
            // staff array that fits the track count.
            if (!staves || staves->GetCount() != score.tracks.GetCount())
                return paramErr;
            if (!track.Record(0, staves->ElementAt(t), 90))
                return kDamagedScoreErr;
        }
        for (SInt32 b = 0; b < score.bars.GetCount(); ++b) {
            CBar* bar = score.GetBar(b);
            const SInt32 start = BarStart(starts, b);
            // Only track 0 carries the bars and what belongs to them; later tracks refer to a bar
            // by its start time.
            if (t == 0) {
                if (!track.Record(start, bar, kStoredBarLength))
                    return kDamagedScoreErr;
                // A bar without a number or a chart gets no record for it, and the reader then
                // leaves the pointer null.
                if (CScoreItem* number = bar->GetBarNumberItem(false); number && !track.Record(start, number, number->length))
                    return kDamagedScoreErr;
                if (CBeatChart* chart = bar->GetBeatChart(); chart && !track.Record(start, chart, chart->length))
                    return kDamagedScoreErr;
                for (SInt32 i = 0; i < bar->GetJumperCount(); ++i)
                    if (CJumper* jumper = bar->GetJumper(i); !track.Record(start, jumper, jumper->length))
                        return kDamagedScoreErr;
            }
            if (!WriteTrackItems(track, SortedRecords(*bar), start, t))
                return kDamagedScoreErr;
        }
        result.tracks.push_back(track.Finish());
    }
    *out = std::move(result);
    return noErr;
}

OSErr ReadStoredScore(CZelDoc* owner, const StoredScore& stored, std::unique_ptr<CScore>* out)
{
    // The pointer is cleared first, so after an error the caller holds no score, not even the one
    // passed in.
    out->reset();
    ScoreReader reader(owner, stored);
    return reader.Read(out);
}

// ---- Records one at a time ---------------------------------------------------------------------------------------

bool ConvertStoredRecord(UInt8* image, SInt32 length, Direction dir) { return ConvertRecord(image, length, dir); }

bool IsStoredItemType(UInt8 type) { return IsStoredBarItemType(type); }

// The image must be a complete record in the machine's order: line and track fields are written at
// fixed offsets without a size test.
void PrepareStoredRecord(std::vector<UInt8>* image) { PrepareImage(*image); }

void ClampStoredSpanEnd(std::vector<UInt8>* image, SInt32 barIndex, SInt32 barTotal) { ClampSpanEnd(*image, barIndex, barTotal); }

std::vector<SInt32> StoredBarStarts(const CScore& score)
{
    // Lengths of 100, 0 and 80 give the starts 0, 100 and 100, so two bars can share a time.
    std::vector<SInt32> starts;
    SInt32 at = 0;
    for (SInt32 b = 0; b < score.bars.GetCount(); ++b) {
        starts.push_back(at);
        at += score.GetBar(b)->GetTickLength();
    }
    return starts;
}
