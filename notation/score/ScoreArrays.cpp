/*
 * Keeps fixed-size score records in growable arrays, stamps each with its class, length and type,
 * and moves them to and from a byte stream. Insertion, deletion and resizing end by renumbering,
 * so a record's index and last-element flag follow its position. Reading runs in two stages that
 * share storedCount_: the header checks the shape and notes the count, then the data stage sizes
 * the array and reads record by record. The line array adds ownership of a staff array per line,
 * which it clones, writes and reads along with the line. The font table turns stored font numbers
 * into numbers valid on the running system.
 */
#include "notation/score/ScoreArrays.h"

#include "notation/framework/ByteStream.h"
#include "notation/framework/NotationAlerts.h"
#include "notation/framework/NotationEnvironment.h"
#include "notation/score/Bar.h"
#include "notation/score/ScoreFailure.h"
#include "platform/toolbox/MacErrors.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "shell/PStrings.h"

#include <cstring>
#include <limits>

namespace {

// The header stores the count in two bytes, so 32767 records is the most that can be written.
constexpr SInt32 kLargestStoredCount = std::numeric_limits<SInt16>::max();
// Covers the element size (2), the count (2) and the byte size (4). The stored total counts these
// and the records, but not the tag or the total itself.
constexpr SInt32 kArrayHeaderSize = 8;

}  // namespace

// ---- CScoreArray ---------------------------------------------------------------------------------------------

CScoreArray::CScoreArray(SInt16 elementSize, ItemClassId elementClass, UInt8 elementType)
    : elementSize_(elementSize), elementClass_(elementClass), elementType_(elementType)
{
    SetElementSize(elementSize);
}

CScoreArray::CScoreArray(const CScoreArray& other)
    : CItemArray(other), elementSize_(other.elementSize_), elementClass_(other.elementClass_),
      elementType_(other.elementType_)
{
}

CScoreArray::~CScoreArray()
{
    // The records are disposed through the array's own class: a record's binding is not trusted
    // to choose what is freed.
    const CScoreItemClass& behaviour = ClassObjectOf(elementClass_ == ItemClassId::None ? ItemClassId::ArrayItem : elementClass_);
    for (SInt32 i = 0; i < GetCount(); ++i)
        behaviour.Dispose(*RecordAt(i));
    ForgetElementLinks(this);
}

void* CScoreArray::ElementAt(SInt32 index) const { return CStdArray::ElementAt(index); }

// Stamps the identity fields only and leaves the rest of the record alone, so it can be repeated
// on live records. Arrays of class None hold records without a stamp.
void CScoreArray::ConstructElement(CScoreItem* record) const
{
    if (elementClass_ == ItemClassId::None)
        return;
    record->binding = static_cast<UInt32>(elementClass_);
    record->length = elementSize_;
    record->type = elementType_;
}

void CScoreArray::Renumber()
{
    const SInt32 count = GetCount();
    for (SInt32 i = 0; i < count; ++i) {
        CArrayItem* record = RecordAt(i);
        record->index = static_cast<SInt16>(i);
        if (i == count - 1)
            record->arrayFlags |= kLastElementFlag;
        else
            record->arrayFlags &= static_cast<UInt8>(~kLastElementFlag);
    }
}

// The new record starts as zeros apart from its stamp and index. A pointer to a later record taken
// before the call no longer names the same record.
void* CScoreArray::InsertAt(SInt32 index)
{
    SetElementSize(elementSize_);
    void* gap = CItemArray::InsertAt(index);
    if (!gap)
        return nullptr;
    std::memset(gap, 0, static_cast<size_t>(elementSize_));
    ConstructElement(static_cast<CScoreItem*>(gap));
    Renumber();
    return gap;
}

void CScoreArray::DeleteAt(SInt32 index)
{
    if (index < 0 || index >= GetCount())
        return;
    // The record must give back what it owns while its bytes are still in place, because the
    // removal closes the gap over them.
    ClassObjectOf(elementClass_ == ItemClassId::None ? ItemClassId::ArrayItem : elementClass_).Dispose(*RecordAt(index));
    CItemArray::DeleteAt(index);
    Renumber();
}

SInt32 CScoreArray::GetStorageSize() const
{
    SInt32 total = 0;
    for (SInt32 i = 0; i < GetCount(); ++i)
        total += RecordAt(i)->GetStorageSize();
    return total;
}

// Surviving records keep their contents and only those added are zeroed. Growing from 3 to 5
// clears records 3 and 4, then stamps and renumbers all five.
bool CScoreArray::SetCount(SInt32 count)
{
    if (count < 0)
        return false;
    const SInt32 old = GetCount();
    // Records beyond the new count give back what they own before they go.
    for (SInt32 i = count; i < old; ++i)
        ClassObjectOf(elementClass_ == ItemClassId::None ? ItemClassId::ArrayItem : elementClass_).Dispose(*RecordAt(i));
    SetElementSize(elementSize_);
    if (!SetSizeFor(count)) {
        // The records past the new count are already disposed, so the count drops even though the
        // resize failed; otherwise they could be reached and disposed again.
        if (count < old)
            SetCountField(count);
        Changed();
        return false;
    }
    SetCountField(count);
    Changed();
    if (count > old)
        std::memset(ItemData() + static_cast<SInt64>(old) * elementSize_, 0,
                    static_cast<size_t>(count - old) * static_cast<size_t>(elementSize_));
    for (SInt32 i = 0; i < count; ++i)
        ConstructElement(RecordAt(i));
    Renumber();
    return true;
}

// Stamps the records again but keeps each one's own length, which ConstructElement would overwrite
// with the array's element size.
void CScoreArray::Relink(bool expand)
{
    if (expand)
        ExpandStored();
    for (SInt32 i = 0; i < GetCount(); ++i) {
        CScoreItem* record = RecordAt(i);
        const SInt16 length = record->length;
        ConstructElement(record);
        record->length = length;
    }
}

// A stored record is two bytes shorter than in memory. Pages take 52 bytes in memory, so three
// stored pages must declare an element size of 50 and a byte size of 150.
bool CScoreArray::AcceptsStoredShape(SInt16 elementSize, SInt32 count, SInt32 byteSize) const
{
    return elementSize == elementSize_ - 2 && static_cast<SInt64>(count) * elementSize == byteSize;
}

bool CScoreArray::StoredElementsValid() const { return true; }

OSType CScoreArray::Read(ByteStream& stream)
{
    OSType tag = ReadHeader(stream);
    ReadData(stream);
    return tag;
}

OSType CScoreArray::ReadHeader(ByteStream& stream)
{
    OSType tag = 0;
    SInt32 total = 0, byteSize = 0;
    SInt16 elementSize = 0, count = 0;
    stream.ReadSome(&tag, 4);
    stream.ReadSome(&total, 4);
    stream.ReadSome(&elementSize, 2);
    stream.ReadSome(&count, 2);
    stream.ReadSome(&byteSize, 4);
    storedCount_ = 0;
    // The sum is done in 64 bits so that a huge byte size from the stream cannot overflow and
    // match by accident. The count is kept only after these checks, so a refused header leaves
    // storedCount_ at zero.
    if (total != kArrayHeaderSize + static_cast<SInt64>(byteSize) || count < 0 ||
        !AcceptsStoredShape(elementSize, count, byteSize))
        Failure(eofErr);
    storedCount_ = count;
    return tag;
}

// Needs a preceding ReadHeader and uses up its count; a second call without a new header would
// read no records and empty the array.
void CScoreArray::ReadData(ByteStream& stream)
{
    const SInt32 count = storedCount_;
    storedCount_ = 0;
    if (!SetCount(count))
        FailOSErr(kScoreMemoryFailure);
    try {
        for (SInt32 i = 0; i < count; ++i)
            ReadRecord(RecordAt(i), stream);
    } catch (const FrameworkFailure&) {
        // A partly read array is emptied before the failure travels on, so callers never see
        // half-filled records.
        SetCount(0);
        throw;
    }
    // Each record was read whole by its own Read: nothing is left in the shortened form, so the
    // records are bound again without expanding them.
    Relink(false);
    Renumber();
}

void CScoreArray::ReadRecord(CScoreItem* record, ByteStream& stream)
{
    record->Read(stream);
    // The stored binding bytes mean nothing; links are never read from a stream.
    ConstructElement(record);
    record->Class().DropLinks(*record);
}

// The byte size counts the records alone: five lines of 74 bytes give 5 * 72 = 360 and a total of
// 368. Staff arrays written between the lines are not included.
void CScoreArray::WriteHeader(ByteStream& stream, OSType tag) const
{
    if (GetCount() > kLargestStoredCount)
        FailOSErr(paramErr);
    const auto elementSize = static_cast<SInt16>(elementSize_ - 2);
    const auto count = static_cast<SInt16>(GetCount());
    const SInt32 byteSize = GetCount() * elementSize;
    const SInt32 total = kArrayHeaderSize + byteSize;
    stream.WriteSome(&tag, 4);
    stream.WriteSome(&total, 4);
    stream.WriteSome(&elementSize, 2);
    stream.WriteSome(&count, 2);
    stream.WriteSome(&byteSize, 4);
}

void CScoreArray::WriteData(ByteStream& stream) const
{
    for (SInt32 i = 0; i < GetCount(); ++i)
        WriteRecord(RecordAt(i), stream);
}

void CScoreArray::WriteRecord(CScoreItem* record, ByteStream& stream) const { record->Write(stream, GetTag()); }

// ---- The five arrays of the hierarchy ---------------------------------------------------------------------------

CTrackArray::CTrackArray() : CScoreArray(308, ItemClassId::Track, kTrackType) {}
// These sizes also fix the stored format, since AcceptsStoredShape compares against them. Changing
// one makes data written with the former size unreadable.
CPageArray::CPageArray() : CScoreArray(52, ItemClassId::Page, kPageType) {}
CStaffArray::CStaffArray() : CScoreArray(90, ItemClassId::Staff, kStaffType) {}
CLineArray::CLineArray() : CScoreArray(74, ItemClassId::Line, kLineType) {}
CBarArray::CBarArray() : CScoreArray(kBarLength, ItemClassId::Bar, kBarType) {}

void* CBarArray::InsertAt(SInt32 index)
{
    auto* bar = static_cast<CBar*>(CScoreArray::InsertAt(index));
    // A bar that cannot be initialised is taken out again, which also renumbers the bars, so null
    // means the array holds no half-made bar.
    if (bar && !bar->Init()) {
        CScoreArray::DeleteAt(index);
        return nullptr;
    }
    return bar;
}

bool CLineArray::CopyInto(CStdArray& other) const
{
    if (&other == this)
        return true;
    // The destination's lines give back their own staff arrays before they are overwritten.
    if (auto* lines = dynamic_cast<CLineArray*>(&other)) {
        for (SInt32 i = 0; i < lines->GetCount(); ++i) {
            auto* line = static_cast<CLine*>(lines->ElementAt(i));
            delete line->GetStaffArray();
            ReleaseLink(GetLinkSlot(line->staffArrayLink));
            SetLinkSlot(line->staffArrayLink, 0);
        }
    }
    if (!CScoreArray::CopyInto(other))
        return false;
    // The copied records still carry the source's staff links. All are cleared before the first
    // clone, so if cloning fails midway no remaining line shares, and later deletes, a staff array
    // that the source owns.
    for (SInt32 i = 0; i < other.GetCount(); ++i)
        SetLinkSlot(static_cast<CLine*>(other.ElementAt(i))->staffArrayLink, 0);
    for (SInt32 i = 0; i < other.GetCount(); ++i) {
        const CStaffArray* source = static_cast<CLine*>(ElementAt(i))->GetStaffArray();
        if (!source)
            continue;
        std::unique_ptr<CStdArray> copy = source->Clone();
        if (!copy)
            return false;
        SetLinkSlot(static_cast<CLine*>(other.ElementAt(i))->staffArrayLink, LinkObject(copy.release()));
    }
    return true;
}

// Stops at the first line that fails; lines before it keep their new staff.
bool CLineArray::InsertStaffInAll(SInt16 staffIndex)
{
    for (SInt32 i = 0; i < GetCount(); ++i)
        if (!static_cast<CLine*>(ElementAt(i))->InsertStaff(staffIndex))
            return false;
    return true;
}

bool CLineArray::DeleteStaffInAll(SInt16 staffIndex)
{
    for (SInt32 i = 0; i < GetCount(); ++i)
        static_cast<CLine*>(ElementAt(i))->DeleteStaff(staffIndex);
    return true;
}

// The staff array follows its line directly, with its own header, and ReadRecord depends on that
// order.
void CLineArray::WriteRecord(CScoreItem* record, ByteStream& stream) const
{
    record->Write(stream, GetTag());
    if (const CStaffArray* staves = static_cast<CLine*>(record)->GetStaffArray())
        staves->Write(stream, staves->GetTag());
}

void CLineArray::ReadRecord(CScoreItem* record, ByteStream& stream)
{
    auto* line = static_cast<CLine*>(record);
    // SetCount keeps surviving records as they were, so a line may still own a staff array from
    // before the read. It is freed before the stored bytes overwrite the link.
    delete line->GetStaffArray();
    ReleaseLink(GetLinkSlot(line->staffArrayLink));
    SetLinkSlot(line->staffArrayLink, 0);
    record->Read(stream);
    ConstructElement(record);
    // The writer leaves a marker where the line names its staff array; it is never an address.
    const bool hasStaves = GetLinkSlot(line->staffArrayLink) != 0;
    // The marker is tested before this call because the links, the staff link among them, are
    // cleared here.
    line->Class().DropLinks(*line);
    if (!hasStaves)
        return;
    // The pointer owns the array until the link takes it over, so a failure thrown while reading
    // frees it.
    auto staves = std::make_unique<CStaffArray>();
    staves->Read(stream);
    SetLinkSlot(line->staffArrayLink, LinkObject(staves.release()));
}

// ---- Fonts ----------------------------------------------------------------------------------------------------------

CFontArray::CFontArray() { SetElementSize(static_cast<SInt16>(sizeof(FontEntry))); }

SInt16 DefaultScoreFont() { return gFallbackFont; }

// Looks the number up in the table and resolves the saved name on this system, as the same font
// may have another number here. An unlisted number is checked against the system and added.
SInt16 CFontArray::MapFont(SInt16 number)
{
    for (SInt32 i = 0; i < GetCount(); ++i) {
        FontEntry* entry = EntryAt(i);
        if (entry->number != number)
            continue;
        Str255 name{};
        // Copies the length byte and at most 31 characters, whatever length the entry claims.
        std::memcpy(name, entry->name, std::min<size_t>(entry->name[0], 31) + 1);
        name[0] = std::min<UInt8>(name[0], 31);
        short found = 0;
        GetFNum(name, &found);
        // Zero means either that the name is unknown or that it is the system font, whose number
        // is 0. Comparing with the name of font 0 tells the two apart.
        if (found == 0) {
            Str255 systemName;
            GetFontName(0, systemName);
            if (!EqualStringNoCase(name, systemName, false))
                return DefaultScoreFont();
        }
        return found;
    }
    FontEntry entry{};
    entry.number = number;
    Str255 name;
    GetFontName(number, name);
    short found = 0;
    GetFNum(name, &found);
    // The number is good only if its name leads back to it. If 200 names no font and the default
    // is 3, the result is 3 and the table gains at most one entry, for 3.
    if (found != number) {
        // A number that names no font now stands for the default font, which keeps a single
        // entry however many numbers fall back on it.
        entry.number = DefaultScoreFont();
        for (SInt32 i = 0; i < GetCount(); ++i)
            if (EntryAt(i)->number == entry.number)
                return entry.number;
        GetFontName(DefaultScoreFont(), name);
    }
    name[0] = std::min<UInt8>(name[0], 31);
    std::memcpy(entry.name, name, static_cast<size_t>(name[0]) + 1);
    // When the table cannot grow, the caller gets its own number back unmapped.
    if (!Append(&entry))
        return number;
    return entry.number;
}
