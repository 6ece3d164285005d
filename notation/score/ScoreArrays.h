#pragma once
// The score's arrays of fixed-size records: tracks, pages, lines, bars and each line's staves.
// A score array constructs its records in place, numbers them and flags the last one; destroying
// it disposes every record first (a line its staff array, a bar its item buffer and jumpers).
// CFontArray is the score's font table.
//
// Stream form (machine order): tag, 8, element size - 2, count, byte size - 2 x count, then each
// record as its own Write gives it with the array's tag (a line follows with its staff array).

#include "notation/score/ItemArray.h"

struct CBar;
struct CLine;
struct CPage;
struct CStaff;
struct CTrack;

class CScoreArray : public CItemArray {
public:
    ~CScoreArray() override;
    std::unique_ptr<CStdArray> Clone() const override { return CloneAs(*this); }

    // A zeroed record at the index, constructed in place; the array renumbered. Null when the
    // array cannot grow (the array unchanged).
    void* InsertAt(SInt32 index) override;
    // Disposes the record and removes it; an index outside the array does nothing.
    void DeleteAt(SInt32 index) override;
    void* ElementAt(SInt32 index) const override;
    SInt16 ElementSizeOf(const void* element) override { return GetElementSize(); }
    OSType Read(ByteStream& stream) override;
    OSType ReadHeader(ByteStream& stream) override;
    void ReadData(ByteStream& stream) override;
    void WriteHeader(ByteStream& stream, OSType tag) const override;
    void WriteData(ByteStream& stream) const override;
    void Relink(bool expand) override;
    void RebindItem(CScoreItem* record) const override { ConstructElement(record); }
    SInt16 MinimumRecordLength() const override { return elementSize_; }

    // The sum of the records' storage sizes.
    SInt32 GetStorageSize() const;
    // count records; the new ones zeroed; every record constructed, numbered and flagged. False,
    // the array unchanged, when memory is short.
    virtual bool SetCount(SInt32 count);
    // Puts the class's binding, length and type into the record.
    virtual void ConstructElement(CScoreItem* record) const;
    virtual OSType GetTag() const { return FourCharCode("ITEM"); }
    void RemapFonts(CFontArray* fonts) { ForEachRemapFonts(fonts); }
    // Index and last flag of every record.
    void Renumber();
    CArrayItem* RecordAt(SInt32 index) const { return static_cast<CArrayItem*>(ElementAt(index)); }

protected:
    friend class CStdArray;  // CloneAs makes the copy
    CScoreArray(SInt16 elementSize, ItemClassId elementClass, UInt8 elementType);
    CScoreArray(const CScoreArray& other);
    bool AcceptsStoredShape(SInt16 elementSize, SInt32 count, SInt32 byteSize) const override;
    bool StoredElementsValid() const override;
    // Writes one record (a line adds its staff array).
    virtual void WriteRecord(CScoreItem* record, ByteStream& stream) const;
    virtual void ReadRecord(CScoreItem* record, ByteStream& stream);

    SInt16 elementSize_;
    ItemClassId elementClass_;
    UInt8 elementType_;
    SInt32 storedCount_ = 0;
};

class CTrackArray : public CScoreArray {
public:
    CTrackArray();
    std::unique_ptr<CStdArray> Clone() const override { return CloneAs(*this); }
    OSType GetTag() const override { return FourCharCode("TRAK"); }

protected:
    friend class CStdArray;  // CloneAs makes the copy
    CTrackArray(const CTrackArray& other) = default;
};

class CPageArray : public CScoreArray {
public:
    CPageArray();
    std::unique_ptr<CStdArray> Clone() const override { return CloneAs(*this); }
    OSType GetTag() const override { return FourCharCode("PAGE"); }

protected:
    friend class CStdArray;  // CloneAs makes the copy
    CPageArray(const CPageArray& other) = default;
};

class CStaffArray : public CScoreArray {
public:
    CStaffArray();
    std::unique_ptr<CStdArray> Clone() const override { return CloneAs(*this); }
    OSType GetTag() const override { return FourCharCode("STAF"); }

protected:
    friend class CStdArray;  // CloneAs makes the copy
    CStaffArray(const CStaffArray& other) = default;
};

class CLineArray : public CScoreArray {
public:
    CLineArray();
    std::unique_ptr<CStdArray> Clone() const override { return CloneAs(*this); }
    OSType GetTag() const override { return FourCharCode("LINE"); }
    // Copies the records, then gives every copied line a copy of its source line's staff array;
    // false at the first copy that fails. The copies never share a staff array with the source.
    bool CopyInto(CStdArray& other) const override;
    // A staff record at that index in every line; false at the first line that fails.
    bool InsertStaffInAll(SInt16 staffIndex);
    bool DeleteStaffInAll(SInt16 staffIndex);

protected:
    friend class CStdArray;  // CloneAs makes the copy
    CLineArray(const CLineArray& other) = default;
    void WriteRecord(CScoreItem* record, ByteStream& stream) const override;
    void ReadRecord(CScoreItem* record, ByteStream& stream) override;
};

class CBarArray : public CScoreArray {
public:
    CBarArray();
    std::unique_ptr<CStdArray> Clone() const override { return CloneAs(*this); }
    OSType GetTag() const override { return FourCharCode("BAR "); }
    // The new bar is set up; null (the array as it was) when that fails.
    void* InsertAt(SInt32 index) override;
    // The copies get item buffers, beat charts, bar-number records and jumpers of their own.
    bool CopyInto(CStdArray& other) const override;

protected:
    friend class CStdArray;  // CloneAs makes the copy
    CBarArray(const CBarArray& other) = default;
};

// The score's font table: 34-byte entries of a font number and a length-prefixed name.
struct FontEntry {
    FS16 number;
    UInt8 name[32];
};
static_assert(sizeof(FontEntry) == 34);

class CFontArray : public CStdArray {
public:
    CFontArray();
    std::unique_ptr<CStdArray> Clone() const override { return CloneAs(*this); }
    FontEntry* EntryAt(SInt32 index) const { return static_cast<FontEntry*>(ElementAt(index)); }
    // The font number to use now for a number that the score's items store.
    SInt16 MapFont(SInt16 number);

protected:
    friend class CStdArray;  // CloneAs makes the copy
    CFontArray(const CFontArray& other) : CStdArray(other) {}
};

// The font number that MapFont falls back on (the notation's default text font).
SInt16 DefaultScoreFont();
