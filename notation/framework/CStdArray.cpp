/*
 * Keeps elements back to back in one memory-manager block and moves the bytes behind an insert or
 * delete so that no holes remain. Three sizes work together: the block's room, the bytes in use
 * and the element count. Inserts pass through OpenGap, which gets room from Reserve, while deletes
 * end in DeleteElement, which may hand room back. Growing can move the block, so positions are
 * kept as byte offsets across it and addresses are taken afresh afterwards. For reading,
 * ReadHeader leaves the announced shape in the stored fields and ReadData uses it up, so the
 * header has to come first.
 */
#include "notation/framework/CStdArray.h"

#include "notation/framework/FrameworkFailure.h"
#include "notation/framework/NotationAlerts.h"
#include "notation/score/ScoreFailure.h"
#include "platform/toolbox/MacMemory.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr SInt32 kLargestStoredCount = std::numeric_limits<SInt16>::max();
constexpr SInt32 kFirstRoom = 64;
// Stored elements are read in pieces of at most this many bytes, so that a damaged header
// announcing more than the stream holds never makes the block larger than what was read.
constexpr SInt32 kReadPiece = 64 * 1024;
constexpr SInt16 kArrayReadMemoryFailure = 100;

template <class T>
void ReadField(ByteStream& stream, T* field)
{
    stream.ReadSome(field, static_cast<SInt32>(sizeof(T)));
}

template <class T>
void WriteField(ByteStream& stream, T value)
{
    stream.WriteSome(&value, static_cast<SInt32>(sizeof(T)));
}

}  // namespace

CStdArray::CStdArray() : block_(NewHandle(0))
{
    if (block_)
        HLock(block_);
}

// Only the element size comes across. Count, byte size and room stay zero until CopyInto fills the
// new block.
CStdArray::CStdArray(const CStdArray& other) : block_(NewHandle(0)), elementSize_(other.elementSize_)
{
    if (block_)
        HLock(block_);
}

CStdArray::~CStdArray() { DisposeHandle(block_); }

// The end of the data counts as inside and gives byteSize_, which lets InsertGapBefore open a gap
// after the last element. DeleteElement has to rule that offset out itself.
SInt32 CStdArray::OffsetOf(const void* address) const
{
    const char* data = Data();
    const char* at = static_cast<const char*>(address);
    if (!data || !at || at < data || at > data + byteSize_)
        return -1;
    return static_cast<SInt32>(at - data);
}

// Changes the room only: byteSize_ and count_ are left to the caller, who must bring them into
// line when the block becomes smaller than the data. On failure the old block and capacity_ stay
// in force.
bool CStdArray::ResizeBlock(SInt32 bytes)
{
    bytes = std::max(bytes, SInt32{0});
    if (!block_) {
        block_ = NewHandle(bytes);
        if (!block_) {
            ScoreBeep();
            return false;
        }
    } else {
        // A locked block cannot be moved, so growing it could fail although memory is free
        // elsewhere. It is locked again below because Data() hands out plain pointers into it.
        HUnlock(block_);
        SetHandleSize(block_, bytes);
        if (MemError() != noErr) {
            if (capacity_ > 0)
                HLock(block_);
            ScoreBeep();
            return false;
        }
    }
    capacity_ = bytes;
    if (bytes > 0)
        HLock(block_);
    return true;
}

// Makes room without changing the bytes in use. With 64 bytes of room and 65 wanted, 128 are tried
// first and then exactly 65; an empty block asked for 10 bytes tries 64.
bool CStdArray::Reserve(SInt32 bytes)
{
    if (bytes <= capacity_ && block_)
        return true;
    // Doubling keeps the total copying of n appends linear; when memory is too short for the
    // doubled room the exact room is tried.
    SInt64 grown = std::max<SInt64>({static_cast<SInt64>(bytes), static_cast<SInt64>(capacity_) * 2, kFirstRoom});
    grown = std::min<SInt64>(grown, std::numeric_limits<SInt32>::max());
    if (grown > bytes) {
        HUnlock(block_);
        SetHandleSize(block_, grown);
        bool grew = MemError() == noErr;
        // The lock is restored whether or not the block grew, since after a failure the old block
        // is still the one in use.
        HLock(block_);
        if (grew) {
            capacity_ = static_cast<SInt32>(grown);
            return true;
        }
    }
    return ResizeBlock(bytes);
}

// Counts one more element whatever the number of bytes. With 12 bytes in use, a gap of 4 at offset
// 4 moves the 8 bytes behind it to offset 8 and leaves 16 in use.
void* CStdArray::OpenGap(SInt32 offset, SInt32 bytes)
{
    if (offset < 0 || offset > byteSize_ || bytes < 0 ||
        static_cast<SInt64>(byteSize_) + bytes > std::numeric_limits<SInt32>::max())
        return nullptr;
    if (!Reserve(byteSize_ + bytes))
        return nullptr;
    // The data address is taken only after Reserve, which may have moved the block.
    char* data = Data();
    std::memmove(data + offset + bytes, data + offset, static_cast<size_t>(byteSize_ - offset));
    byteSize_ += bytes;
    ++count_;
    return data + offset;
}

void* CStdArray::Append(const void* element)
{
    SInt16 size = ElementSizeOf(element);
    // The element may lie in this block, which can move as it grows.
    std::vector<char> kept;
    if (OffsetOf(element) >= 0) {
        kept.assign(static_cast<const char*>(element), static_cast<const char*>(element) + size);
        element = kept.data();
    }
    void* gap = OpenGap(byteSize_, size);
    if (gap)
        std::memcpy(gap, element, static_cast<size_t>(size));
    return gap;
}

void CStdArray::RemoveAll()
{
    // The fields are cleared before the block shrinks, so the array is empty even if the resize
    // fails.
    count_ = 0;
    byteSize_ = 0;
    ResizeBlock(0);
}

void CStdArray::DeleteElement(void* address)
{
    SInt32 offset = OffsetOf(address);
    if (offset < 0 || offset >= byteSize_) {
        ScoreBeep();
        return;
    }
    // Limiting the size to the bytes left keeps a record that claims to be longer from driving the
    // move count and byteSize_ below zero.
    SInt32 size = std::min<SInt32>(ElementSizeOf(address), byteSize_ - offset);
    char* data = Data();
    std::memmove(data + offset, data + offset + size, static_cast<size_t>(byteSize_ - offset - size));
    --count_;
    byteSize_ -= size;
    // Shrinks only below a quarter full and keeps twice the data as room, so alternating inserts
    // and deletes do not resize each time. With 1024 bytes of room, falling to 255 in use gives a
    // block of 510.
    if (capacity_ > kFirstRoom && byteSize_ < capacity_ / 4)
        ResizeBlock(std::max(byteSize_ * 2, kFirstRoom));
}

void* CStdArray::InsertAt(SInt32 index)
{
    if (index < 0 || index > count_) {
        ScoreBeep();
        return nullptr;
    }
    // The end is taken from byteSize_, so appending by index does not go through ElementAt.
    SInt32 offset = index == count_ ? byteSize_ : OffsetOf(ElementAt(index));
    return OpenGap(offset, elementSize_);
}

void* CStdArray::InsertCopyAt(SInt32 index, const void* element)
{
    // The size is asked before InsertAt because a subclass may set elementSize_ while answering,
    // and InsertAt opens a gap of elementSize_ bytes.
    SInt16 size = ElementSizeOf(element);
    std::vector<char> kept;
    if (OffsetOf(element) >= 0) {
        kept.assign(static_cast<const char*>(element), static_cast<const char*>(element) + size);
        element = kept.data();
    }
    void* gap = InsertAt(index);
    if (gap)
        std::memcpy(gap, element, static_cast<size_t>(size));
    return gap;
}

void CStdArray::DeleteAt(SInt32 index)
{
    if (index >= 0 && index < count_)
        DeleteElement(ElementAt(index));
}

void* CStdArray::InsertGapBefore(void* address)
{
    SInt32 offset = OffsetOf(address);
    if (offset < 0) {
        ScoreBeep();
        return nullptr;
    }
    return OpenGap(offset, elementSize_);
}

// The bound is the byte size, not the count. With three elements of 4 bytes, index 3 gives offset
// 12, the end, and index 4 gives 16 and fails.
void* CStdArray::ElementAt(SInt32 index) const
{
    SInt64 offset = static_cast<SInt64>(index) * elementSize_;
    if (offset < 0 || offset > byteSize_) {
        ScoreBeep();
        FailOSErr(paramErr);
    }
    return Data() + offset;
}

// The destination needs room for the whole element; an index out of range leaves it untouched
// without a beep.
void CStdArray::CopyElementOut(SInt32 index, void* destination)
{
    if (index < 0 || index >= count_)
        return;
    void* element = ElementAt(index);
    std::memcpy(destination, element, static_cast<size_t>(ElementSizeOf(element)));
}

void CStdArray::SetElementSize(SInt16 size) { elementSize_ = std::max<SInt16>(size, 0); }

// Inserting first means a failed insert leaves the old element in place. With index equal to the
// count this appends, because DeleteAt then finds nothing at index + 1.
bool CStdArray::ReplaceAt(SInt32 index, const void* element)
{
    if (!InsertCopyAt(index, element))
        return false;
    DeleteAt(index + 1);
    return true;
}

bool CStdArray::SetSizeFor(SInt32 n)
{
    SInt64 bytes = static_cast<SInt64>(std::max(n, SInt32{0})) * elementSize_;
    if (bytes > std::numeric_limits<SInt32>::max() || !ResizeBlock(static_cast<SInt32>(bytes)))
        return false;
    byteSize_ = static_cast<SInt32>(bytes);
    return true;
}

SInt16 CStdArray::ElementSizeOf(const void*) { return elementSize_; }

bool CStdArray::ResizeData(SInt32 bytes)
{
    if (bytes < 0 || !ResizeBlock(bytes))
        return false;
    byteSize_ = bytes;
    return true;
}

// ---- Stream form ------------------------------------------------------------------------------------------

OSType CStdArray::ReadHeaderFields(ByteStream& stream)
{
    OSType tag = 0;
    SInt32 total = 0;
    SInt16 elementSize = 0, count = 0;
    SInt32 byteSize = 0;
    ReadField(stream, &tag);
    ReadField(stream, &total);
    ReadField(stream, &elementSize);
    ReadField(stream, &count);
    ReadField(stream, &byteSize);
    // With a header size of 8, a total of 28 and a stored byte size of 24, the byte size becomes
    // 20. A total shorter than the header gives -1, which the next test rejects.
    if (HeaderSize() + static_cast<SInt64>(byteSize) != total)
        byteSize = total < HeaderSize() ? -1 : total - HeaderSize();
    if (total < HeaderSize() || byteSize < 0 || count < 0 || elementSize < 0 ||
        !AcceptsStoredShape(elementSize, count, byteSize))
        FailDamaged();
    count_ = 0;
    byteSize_ = 0;
    elementSize_ = elementSize;
    storedCount_ = count;
    storedBytes_ = byteSize;
    return tag;
}

OSType CStdArray::ReadHeader(ByteStream& stream)
{
    storedCount_ = 0;
    storedBytes_ = 0;
    OSType tag = 0;
    try {
        tag = ReadHeaderFields(stream);
        ReadHeaderExtra(stream);
    } catch (const FrameworkFailure&) {
        count_ = 0;
        byteSize_ = 0;
        storedCount_ = storedBytes_ = 0;
        throw;
    }
    return tag;
}

// Three elements of 4 bytes must announce 12 bytes. An empty array must announce none, but its
// element size may be zero.
bool CStdArray::AcceptsStoredShape(SInt16 elementSize, SInt32 count, SInt32 byteSize) const
{
    if (count == 0)
        return byteSize == 0;
    return elementSize > 0 && static_cast<SInt64>(count) * elementSize == byteSize;
}

void CStdArray::FailDamaged()
{
    count_ = 0;
    byteSize_ = 0;
    storedCount_ = storedBytes_ = 0;
    FailOSErr(eofErr);
}

void CStdArray::ReadData(ByteStream& stream)
{
    // The announced shape is taken and cleared at once, so a second call without a new header
    // reads nothing.
    SInt32 count = storedCount_, bytes = storedBytes_;
    storedCount_ = storedBytes_ = 0;
    if (bytes <= 0)
        return;
    count_ = 0;
    byteSize_ = 0;
    try {
        SInt32 read = 0;
        // 150000 bytes arrive as pieces of 65536, 65536 and 18928. Data() is asked again for each
        // piece because Reserve may move the block.
        while (read < bytes) {
            SInt32 piece = std::min(kReadPiece, bytes - read);
            if (!Reserve(read + piece))
                FailOSErr(kArrayReadMemoryFailure);
            stream.ReadSome(Data() + read, piece);
            read += piece;
        }
    } catch (const FrameworkFailure&) {
        ResizeBlock(0);
        throw;
    }
    // Both fields are set before the check so that a subclass can walk its elements in
    // StoredElementsValid.
    byteSize_ = bytes;
    count_ = count;
    if (!StoredElementsValid()) {
        ResizeBlock(0);
        FailDamaged();
    }
}

OSType CStdArray::Read(ByteStream& stream)
{
    OSType tag = ReadHeader(stream);
    ReadData(stream);
    return tag;
}

void CStdArray::WriteHeaderFields(ByteStream& stream, OSType tag) const
{
    // Tested before the first field goes out, so a refused array leaves no partial header in the
    // stream.
    if (count_ > kLargestStoredCount || HeaderSize() + static_cast<SInt64>(byteSize_) > std::numeric_limits<SInt32>::max())
        FailOSErr(paramErr);
    WriteField<OSType>(stream, tag);
    WriteField<SInt32>(stream, HeaderSize() + byteSize_);
    WriteField<SInt16>(stream, elementSize_);
    WriteField<SInt16>(stream, static_cast<SInt16>(count_));
    WriteField<SInt32>(stream, byteSize_);
}

void CStdArray::WriteHeader(ByteStream& stream, OSType tag) const
{
    WriteHeaderFields(stream, tag);
    WriteHeaderExtra(stream);
}

void CStdArray::WriteData(ByteStream& stream) const
{
    if (byteSize_ > 0)
        stream.WriteSome(Data(), byteSize_);
}

void CStdArray::Write(ByteStream& stream, OSType tag) const
{
    WriteHeader(stream, tag);
    WriteData(stream);
}

// ---- Copies -------------------------------------------------------------------------------------------------

bool CStdArray::CopyInto(CStdArray& other) const
{
    if (&other == this)
        return true;
    // Resizing comes before any field is copied, so a failure leaves the other array's fields as
    // they were.
    if (!other.ResizeBlock(byteSize_))
        return false;
    other.elementSize_ = elementSize_;
    other.count_ = count_;
    other.byteSize_ = byteSize_;
    if (byteSize_ > 0)
        std::memcpy(other.Data(), Data(), static_cast<size_t>(byteSize_));
    return true;
}

// CloneAs builds an object of the type it is given, here CStdArray, so a subclass must override
// this to get its own type.
std::unique_ptr<CStdArray> CStdArray::Clone() const { return CloneAs(*this); }
