#pragma once
// A growable array of fixed-size elements lying back to back in one relocatable block (kept
// locked while it holds anything), indexed from 0, with a stream form. Every array of the score
// model derives from it, so its stream form ends up in the notation data kept in song files.
//
// Stream form (machine byte order, fields written one at a time):
//   0  tag          4   a four-character code chosen by the owner
//   4  total        4   HeaderSize() + byte size: the bytes that follow this field
//   8  element size 2
//  10  count        2
//  12  byte size    4
//  16  a subclass's further header fields (HeaderSize() - 8 bytes), then the elements.
//
// The block grows geometrically, so appending n elements costs time linear in n; an element's
// address stays valid until the next insert, delete or resize. Subclasses with records of their
// own length answer it from ElementSizeOf (which sets the element size before each insert or
// copy) and check their records in StoredElementsValid.

#include "notation/framework/ByteStream.h"
#include "platform/toolbox/MacTypes.h"

#include <memory>

class CStdArray {
public:
    CStdArray();
    virtual ~CStdArray();
    CStdArray& operator=(const CStdArray&) = delete;

    // A gap at the end of the data holding a copy of the element; null when the block cannot
    // grow (the array unchanged).
    virtual void* Append(const void* element);
    // No elements; the block shrinks to nothing.
    virtual void RemoveAll();
    // Removes the element at that address (inside the data; any other address only beeps).
    virtual void DeleteElement(void* address);
    // Opens a gap of one element before element index (0..count); its contents are undefined.
    // Null when the block cannot grow or the index lies outside.
    virtual void* InsertAt(SInt32 index);
    virtual void* InsertCopyAt(SInt32 index, const void* element);
    // DeleteElement of element index, when the index lies below the count.
    virtual void DeleteAt(SInt32 index);
    // InsertAt positioned by an address inside the data (or its end); gives the gap's address.
    virtual void* InsertGapBefore(void* address);
    // The address of element index; index = count gives the end of the data. An index whose
    // offset lies outside the data sounds the notation beep and raises the failure -50.
    virtual void* ElementAt(SInt32 index) const;
    // Copies element index out, when the index lies below the count.
    virtual void CopyElementOut(SInt32 index, void* destination);

    SInt32 GetCount() const { return count_; }
    SInt32 GetByteSize() const { return byteSize_; }
    SInt16 GetElementSize() const { return elementSize_; }
    virtual void SetElementSize(SInt16 size);
    // Gives the block exactly `bytes` of room (it is made when there is none); false, with the
    // notation beep, when memory is short.
    virtual bool ResizeBlock(SInt32 bytes);
    // InsertCopyAt(index, element), then DeleteAt(index + 1); false when the insert failed.
    virtual bool ReplaceAt(SInt32 index, const void* element);
    // Room for n elements and a byte size to match; the count is the caller's to set.
    virtual bool SetSizeFor(SInt32 n);
    // The size of that element: the element size here.
    virtual SInt16 ElementSizeOf(const void* element);

    // ReadHeader then ReadData; gives the tag read (owners compare it). A damaged stored form
    // raises the failure -39 and leaves the array empty.
    virtual OSType Read(ByteStream& stream);
    // Reads and checks the head and the header fields. When HeaderSize() + byte size differs
    // from the total, the total holds. The array is empty until ReadData has read the elements.
    virtual OSType ReadHeader(ByteStream& stream);
    // Reads the elements announced by the header; the failure 100 when memory is short.
    virtual void ReadData(ByteStream& stream);
    virtual void Write(ByteStream& stream, OSType tag) const;
    // An array of more than 32767 elements has no stored form: the failure -50, nothing written.
    virtual void WriteHeader(ByteStream& stream, OSType tag) const;
    virtual void WriteData(ByteStream& stream) const;
    // The bytes written after the tag and the total by WriteHeader.
    virtual SInt16 HeaderSize() const { return 8; }
    // The base header alone: tag and total, element size, count, byte size.
    OSType ReadHeaderFields(ByteStream& stream);
    void WriteHeaderFields(ByteStream& stream, OSType tag) const;

    // Gives the other array this one's fields and a copy of its elements in its own block; false
    // when the other's block cannot take them. Subclasses copy their own fields too.
    virtual bool CopyInto(CStdArray& other) const;
    // A new array of the same class with a copy of the elements (elements that hold handles
    // keep the same handles); null when memory is short.
    virtual std::unique_ptr<CStdArray> Clone() const;

    // Calls function(element address) for every element in index order; gives the last answer.
    template <class Function>
    SInt32 ForEach(Function&& function) const
    {
        SInt32 last = 0;
        for (SInt32 i = 0; i < count_; ++i)
            last = static_cast<SInt32>(function(ElementAt(i)));
        return last;
    }
    template <class Function>
    SInt32 ForEachWith(Function&& function, void* data) const
    {
        return ForEach([&](void* element) { return function(element, data); });
    }
    // The first element for which the predicate holds; null when none.
    template <class Predicate>
    void* FindFirst(Predicate&& predicate) const
    {
        for (SInt32 i = 0; i < count_; ++i)
            if (void* element = ElementAt(i); predicate(element))
                return element;
        return nullptr;
    }
    template <class Predicate>
    void* FindFirstWith(Predicate&& predicate, void* data) const
    {
        return FindFirst([&](void* element) { return predicate(element, data); });
    }

protected:
    // The fields of the other array and a new empty block of its own (for Clone).
    CStdArray(const CStdArray& other);
    template <class T>
    static std::unique_ptr<CStdArray> CloneAs(const T& self)
    {
        std::unique_ptr<T> copy(new T(self));
        if (!self.CopyInto(*copy))
            return nullptr;
        return copy;
    }

    // A subclass's header fields after the base ones, in declaration order.
    virtual void ReadHeaderExtra(ByteStream& stream) {}
    virtual void WriteHeaderExtra(ByteStream& stream) const {}
    // Whether a stored header describes elements this class can hold; the base asks for
    // count x element size = byte size.
    virtual bool AcceptsStoredShape(SInt16 elementSize, SInt32 count, SInt32 byteSize) const;
    // Whether the elements just read are sound; the base has nothing more to check.
    virtual bool StoredElementsValid() const { return true; }

    char* Data() const { return block_ ? *block_ : nullptr; }
    void SetCountField(SInt32 count) { count_ = count; }
    // Gives the block exactly `bytes` and makes them the data (the count is the caller's); false,
    // the array unchanged, when memory is short.
    bool ResizeData(SInt32 bytes);

private:
    // A gap of `bytes` at a byte offset inside the data (or at its end).
    void* OpenGap(SInt32 offset, SInt32 bytes);
    // Room for at least `bytes`, growing geometrically.
    bool Reserve(SInt32 bytes);
    SInt32 OffsetOf(const void* address) const;
    void FailDamaged();

    Handle block_ = nullptr;
    SInt16 elementSize_ = 0;
    SInt32 count_ = 0;
    SInt32 byteSize_ = 0;
    SInt32 capacity_ = 0;
    // The shape announced by the last ReadHeader, for ReadData.
    SInt32 storedCount_ = 0;
    SInt32 storedBytes_ = 0;
};
