/*
 * Finds, edits, reads and writes records of varying length that lie back to back in one block.
 * Lookup goes through a table of record offsets built on demand; edits drop the table, and the
 * next ElementAt walks the lengths again. Reading takes in the shortened records, expands them and
 * binds each one; writing reverses this, with WriteHeader announcing the byte count that WriteData
 * then produces. The lyric array adds its own check of the text, style runs and syllables inside
 * each line.
 */
#include "notation/score/ItemArray.h"

#include "notation/framework/ByteStream.h"
#include "notation/framework/NotationAlerts.h"
#include "notation/framework/NotationMemory.h"
#include "notation/score/ScoreArrays.h"
#include "notation/score/ScoreFailure.h"
#include "platform/toolbox/MacErrors.h"

#include <cstring>
#include <limits>

namespace {

constexpr SInt32 kLargestStoredCount = std::numeric_limits<SInt16>::max();

SInt16 StoredLengthAt(const char* record)
{
    SInt16 length;
    std::memcpy(&length, record + 2, sizeof length);
    return length;
}

SInt16 LengthAt(const char* record)
{
    SInt16 length;
    std::memcpy(&length, record + 4, sizeof length);
    return length;
}

// A block of the notation's own allocator for the length of a scope.
class ScratchBlock {
public:
    // Asking for at least one byte keeps an empty request from looking like a failed one: the
    // users of the block treat a null Get() as out of memory.
    explicit ScratchBlock(SInt32 size) : block_(NewScorePtr(size > 0 ? size : 1)) {}
    ~ScratchBlock() { DisposeScorePtr(block_); }
    ScratchBlock(const ScratchBlock&) = delete;
    ScratchBlock& operator=(const ScratchBlock&) = delete;
    char* Get() const { return block_; }

private:
    Ptr block_;
};

}  // namespace

// ---- Walking ----------------------------------------------------------------------------------------------

void CItemArray::BuildOffsets() const
{
    offsets_.clear();
    offsets_.reserve(static_cast<size_t>(GetCount()) + 1);
    const char* data = ItemData();
    SInt32 at = 0;
    // Lengths 10 and 14 give the offsets 0 and 10 and, after the loop, the end 24.
    for (SInt32 i = 0; i < GetCount(); ++i) {
        offsets_.push_back(at);
        // The length field fills bytes 4 and 5, so six bytes must remain before it may be read;
        // otherwise the length counts as 0 and the walk ends.
        const SInt16 length = at + 6 <= GetByteSize() ? LengthAt(data + at) : 0;
        // A record whose length would leave the data ends the walk there: the elements after it
        // answer the end of the data.
        if (length <= 0 || at + length > GetByteSize())
            at = GetByteSize();
        else
            at += length;
    }
    offsets_.push_back(GetByteSize());
    offsetsCount_ = GetCount();
    offsetsBytes_ = GetByteSize();
}

void* CItemArray::ElementAt(SInt32 index) const
{
    // An index equal to the count is allowed and answers the end of the data.
    if (index < 0 || index > GetCount()) {
        ScoreBeep();
        FailOSErr(paramErr);
    }
    // A built table holds at least its closing entry, even for an empty array, so an empty vector
    // means not built. Equal count and byte size do not prove the layout unchanged, since records
    // of other lengths can give the same totals; hence the calls to Changed.
    if (offsets_.empty() || offsetsCount_ != GetCount() || offsetsBytes_ != GetByteSize())
        BuildOffsets();
    return ItemData() + offsets_[static_cast<size_t>(index)];
}

SInt16 CItemArray::ElementSizeOf(const void* element)
{
    const SInt16 length = static_cast<const CScoreItem*>(element)->length;
    SetElementSize(length);
    return length;
}

void* CItemArray::Append(const void* element)
{
    Changed();
    return CStdArray::Append(element);
}

void CItemArray::RemoveAll()
{
    Changed();
    CStdArray::RemoveAll();
}

void CItemArray::DeleteElement(void* address)
{
    Changed();
    CStdArray::DeleteElement(address);
    // The base call may look elements up and so rebuild the table from the old layout; this second
    // drop discards it.
    Changed();
}

void* CItemArray::InsertAt(SInt32 index)
{
    // The walk reads lengths from the data itself, so the gap needs a valid length field before
    // ElementAt is next used.
    void* gap = CStdArray::InsertAt(index);
    Changed();
    return gap;
}

bool CItemArray::CopyInto(CStdArray& other) const
{
    // The target may end with the same count and byte size but other record lengths, which
    // ElementAt could not tell from its kept totals.
    if (auto* items = dynamic_cast<CItemArray*>(&other))
        items->Changed();
    return CStdArray::CopyInto(other);
}

std::unique_ptr<CStdArray> CItemArray::Clone() const { return CloneAs(*this); }

// ---- The stored form -----------------------------------------------------------------------------------------

bool CItemArray::AcceptsStoredShape(SInt16 elementSize, SInt32 count, SInt32 byteSize) const
{
    if (count == 0)
        return byteSize == 0;
    // Every shortened record holds at least its length field, type and size bytes.
    return elementSize >= 0 && byteSize >= static_cast<SInt64>(count) * 4;
}

bool CItemArray::StoredElementsValid() const
{
    // The data is still in the shortened form: each record's length field lies two bytes in and
    // holds its length - 2. The records must tile the data exactly.
    const char* data = ItemData();
    const SInt32 minimum = MinimumRecordLength() - 2;
    SInt32 at = 0;
    for (SInt32 i = 0; i < GetCount(); ++i) {
        if (at + 4 > GetByteSize())
            return false;
        const SInt32 stored = StoredLengthAt(data + at);
        // Besides the array's own minimum, 6 leaves room for an 8-byte expanded header, the data
        // left must hold the record, and the length plus 2 must still fit an SInt16.
        if (stored < minimum || stored < 6 || stored > GetByteSize() - at || stored + 2 > 32767)
            return false;
        at += stored;
    }
    return at == GetByteSize();
}

void CItemArray::ExpandStored()
{
    Changed();
    const SInt32 count = GetCount();
    const SInt32 expandedBytes = GetByteSize() + 2 * count;
    SetElementSize(static_cast<SInt16>(GetElementSize() + 2));
    // Expanded records are longer, so writing them straight over the stored ones would destroy
    // data not yet read. Records stored in 40 and 16 bytes grow from 56 to 60 in all.
    ScratchBlock expanded(expandedBytes);
    if (!expanded.Get()) {
        RemoveAll();
        Failure(kScoreMemoryFailure);
    }
    const char* from = ItemData();
    char* to = expanded.Get();
    SInt32 at = 0, out = 0;
    for (SInt32 i = 0; i < count; ++i) {
        const SInt16 stored = StoredLengthAt(from + at);
        const auto real = static_cast<SInt16>(stored + 2);
        std::memset(to + out, 0, 4);
        // A stored length of 40 becomes 42: 38 bytes go from offset 2 to offset 4, and the copied
        // length 40 is then overwritten with 42.
        std::memcpy(to + out + 4, from + at + 2, static_cast<size_t>(real - 4));
        std::memcpy(to + out + 4, &real, sizeof real);
        at += stored;
        out += real;
    }
    if (!ResizeData(expandedBytes)) {
        RemoveAll();
        Failure(kScoreMemoryFailure);
    }
    if (expandedBytes > 0)
        std::memcpy(ItemData(), expanded.Get(), static_cast<size_t>(expandedBytes));
    Changed();
}

void CItemArray::Relink(bool expand)
{
    if (expand)
        ExpandStored();
    for (SInt32 i = 0; i < GetCount(); ++i) {
        CScoreItem* record = ItemAt(i);
        // RebindItem is virtual and may write more than the binding; putting the length back keeps
        // the record in step with the kept offsets.
        const SInt16 length = record->length;
        RebindItem(record);
        record->length = length;
    }
}

void CItemArray::RebindItem(CScoreItem* record) const { record->binding = static_cast<UInt32>(ItemClassId::ScoreItem); }

void CItemArray::ReadData(ByteStream& stream)
{
    Changed();
    CStdArray::ReadData(stream);
    Relink(true);
}

void CItemArray::WriteHeader(ByteStream& stream, OSType tag) const
{
    if (GetCount() > kLargestStoredCount)
        FailOSErr(paramErr);
    const SInt32 reducedBytes = GetByteSize() - 2 * GetCount();
    const SInt32 total = HeaderSize() + reducedBytes;
    const auto reducedSize = static_cast<SInt16>(GetElementSize() - 2);
    const auto count = static_cast<SInt16>(GetCount());
    stream.WriteSome(&tag, 4);
    stream.WriteSome(&total, 4);
    stream.WriteSome(&reducedSize, 2);
    stream.WriteSome(&count, 2);
    stream.WriteSome(&reducedBytes, 4);
    WriteHeaderExtra(stream);
}

void CItemArray::WriteData(ByteStream& stream) const
{
    // This must equal the reducedBytes of WriteHeader, or the header would announce a different
    // amount of data than follows it.
    const SInt32 bytes = GetByteSize() - 2 * GetCount();
    if (bytes <= 0)
        return;
    ScratchBlock shortened(bytes);
    if (!shortened.Get())
        Failure(kScoreMemoryFailure);
    char* out = shortened.Get();
    for (SInt32 i = 0; i < GetCount(); ++i) {
        const char* record = static_cast<const char*>(ElementAt(i));
        const SInt16 length = LengthAt(record);
        const auto stored = static_cast<SInt16>(length - 2);
        // Starting at offset 2 drops half the binding and brings the length field to offset 2,
        // where the shortened length replaces it: a record of 42 bytes goes out as 40.
        std::memcpy(out, record + 2, static_cast<size_t>(stored));
        std::memcpy(out + 2, &stored, sizeof stored);
        out += stored;
    }
    stream.WriteSome(shortened.Get(), bytes);
}

void CItemArray::ForEachRemapFonts(CFontArray* fonts)
{
    for (SInt32 i = 0; i < GetCount(); ++i)
        ItemAt(i)->RemapFonts(fonts);
}

// ---- Lyric lines ------------------------------------------------------------------------------------------------

bool LyricLineFits(const CLyricLine& line)
{
    // Text of 10 bytes, one style run and two syllables need 50 + 10 + 2 + 20 + 12 = 94 bytes.
    const SInt32 length = line.length;
    if (length < static_cast<SInt32>(sizeof(CLyricLine)) || line.textLength < 0 || line.syllableCount < 0)
        return false;
    SInt32 at = static_cast<SInt32>(sizeof(CLyricLine)) + line.textLength;
    // With no room for a run count only a bare line passes, one without text or syllables that
    // ends right after its fixed fields.
    if (at + 2 > length)
        return line.textLength == 0 && line.syllableCount == 0 && at == length;
    SInt16 runs;
    std::memcpy(&runs, reinterpret_cast<const char*>(&line) + at, sizeof runs);
    at += 2;
    if (runs < 0 || at + static_cast<SInt32>(runs) * kStyleRunSize > length)
        return false;
    at += runs * kStyleRunSize;
    return at + static_cast<SInt32>(line.syllableCount) * kSyllableSize <= length;
}

void CLyricArray::RebindItem(CScoreItem* record) const { record->binding = static_cast<UInt32>(ItemClassId::LyricLine); }

bool CLyricArray::StoredElementsValid() const
{
    // The base check goes first: it proves that each stored record lies within the data and covers
    // all the fixed fields, which the copying and reading below rely on.
    if (!CItemArray::StoredElementsValid())
        return false;
    // The lines are still shortened (two bytes less in front); their fields lie two bytes early.
    const char* data = ItemData();
    SInt32 at = 0;
    std::vector<char> line;
    for (SInt32 i = 0; i < GetCount(); ++i) {
        const SInt16 stored = StoredLengthAt(data + at);
        line.assign(static_cast<size_t>(stored + 2), 0);
        // Two bytes of padding in front put every field back at its usual offset, so LyricLineFits
        // can judge stored lines too.
        std::memcpy(line.data() + 2, data + at, static_cast<size_t>(stored));
        const auto real = static_cast<SInt16>(stored + 2);
        std::memcpy(line.data() + 4, &real, sizeof real);
        if (!LyricLineFits(*reinterpret_cast<const CLyricLine*>(line.data())))
            return false;
        at += stored;
    }
    return true;
}

void CLyricArray::RemapFonts(CFontArray* fonts)
{
    if (!fonts)
        return;
    for (SInt32 i = 0; i < GetCount(); ++i) {
        CLyricLine* line = LineAt(i);
        // A line that does not fit is left as it is, since its run count could lead outside the
        // record.
        if (line->textLength == 0 || !LyricLineFits(*line))
            continue;
        char* bytes = reinterpret_cast<char*>(line);
        SInt32 at = static_cast<SInt32>(sizeof(CLyricLine)) + line->textLength;
        SInt16 runs;
        std::memcpy(&runs, bytes + at, sizeof runs);
        at += 2;
        for (SInt16 r = 0; r < runs; ++r, at += kStyleRunSize) {
            SInt16 font;
            std::memcpy(&font, bytes + at + kStyleRunFontOffset, sizeof font);
            font = fonts->MapFont(font);
            std::memcpy(bytes + at + kStyleRunFontOffset, &font, sizeof font);
        }
    }
}

// ---- Page texts and jumpers -------------------------------------------------------------------------------------

void CPageTextArray::RebindItem(CScoreItem* record) const { record->binding = static_cast<UInt32>(ItemClassId::PageText); }

void CJumperArray::RebindItem(CScoreItem* record) const { RebindScoreItem(record->type, record); }
