#pragma once
// Item arrays: growable arrays whose elements are score item records of varying length lying back
// to back in one block. The count is the number of records and the byte size the sum of their
// lengths; the element size holds the length of the element last handled. The score's arrays,
// the libraries, the lyric lines, the page texts and each bar's jumpers derive from it.
//
// ElementAt walks records by their lengths; the offsets of the records are kept after the first
// walk until the array changes, so visiting every element costs time linear in the count.
//
// Shortened stored form: each record is stored without the first two bytes of its binding and
// with its length field holding length - 2; the element size and the byte size of the header are
// written smaller by 2 and by 2 per element. Reading checks every stored length against the
// block, expands the records again and binds each to its class.

#include "notation/framework/CStdArray.h"
#include "notation/score/ScoreItem.h"

#include <vector>

class CFontArray;

class CItemArray : public CStdArray {
public:
    CItemArray() = default;

    void* Append(const void* element) override;
    void RemoveAll() override;
    void DeleteElement(void* address) override;
    void* InsertAt(SInt32 index) override;
    void* ElementAt(SInt32 index) const override;
    // Sets the element size to the record's length and gives it.
    SInt16 ElementSizeOf(const void* element) override;
    void ReadData(ByteStream& stream) override;
    void WriteHeader(ByteStream& stream, OSType tag) const override;
    void WriteData(ByteStream& stream) const override;
    bool CopyInto(CStdArray& other) const override;
    std::unique_ptr<CStdArray> Clone() const override;

    CScoreItem* ItemAt(SInt32 index) const { return static_cast<CScoreItem*>(ElementAt(index)); }
    // With expand, the stored records are expanded first; then every record is bound to its class,
    // keeping its length.
    virtual void Relink(bool expand);
    virtual void RebindItem(CScoreItem* record) const;
    // Turns the shortened stored form back into records; on a memory failure the array is left
    // empty and the failure 100 raised.
    void ExpandStored();
    void ForEachRemapFonts(CFontArray* fonts);
    // The smallest length a record of this array may have (stored records are checked against
    // it).
    virtual SInt16 MinimumRecordLength() const { return 8; }

protected:
    friend class CStdArray;  // CloneAs makes the copy
    CItemArray(const CItemArray& other) : CStdArray(other) {}
    bool AcceptsStoredShape(SInt16 elementSize, SInt32 count, SInt32 byteSize) const override;
    bool StoredElementsValid() const override;
    // The array's data changed: the offsets kept for ElementAt are walked again when next needed.
    void Changed() const { offsets_.clear(); }
    char* ItemData() const { return Data(); }

private:
    void BuildOffsets() const;
    mutable std::vector<SInt32> offsets_;  // of each record, then the byte size
    mutable SInt32 offsetsCount_ = -1;
    mutable SInt32 offsetsBytes_ = -1;
};

// The score's lyric lines. A lyric line: the item header, a name (at most 31 characters) at 14,
// the syllable count at 46, the text length at 48, the text from 50, then the style table (a
// run count and 20-byte style runs whose font number is at offset 8 of the run), the syllables
// (6 bytes each) and, when the record reaches that far, their offsets (4 bytes each).
struct CLyricLine : CScoreItem {
    UInt8 voice;           // 8: 0 to 7
    UInt8 verse;           // 9: 0 to 7
    FS16 startBar;         // 10
    UInt8 track;           // 12
    UInt8 tokenFlag;       // 13: the text is read with the token list
    char name[32];         // 14
    FS16 syllableCount;    // 46
    FS16 textLength;       // 48
};
static_assert(sizeof(CLyricLine) == 50);
constexpr SInt32 kStyleRunSize = 20;
constexpr SInt32 kStyleRunFontOffset = 8;
constexpr SInt32 kSyllableSize = 6;
constexpr SInt32 kSyllableOffsetSize = 4;

class CLyricArray : public CItemArray {
public:
    CLyricArray() = default;
    std::unique_ptr<CStdArray> Clone() const override { return CloneAs(*this); }
    void RebindItem(CScoreItem* record) const override;
    SInt16 MinimumRecordLength() const override { return static_cast<SInt16>(sizeof(CLyricLine)); }
    CLyricLine* LineAt(SInt32 index) const { return static_cast<CLyricLine*>(ElementAt(index)); }
    // Maps the font number of every style run of every line with text through the font array.
    void RemapFonts(CFontArray* fonts);

protected:
    friend class CStdArray;  // CloneAs makes the copy
    CLyricArray(const CLyricArray& other) : CItemArray(other) {}
    bool StoredElementsValid() const override;
};

// The score's page texts (type 12 records).
class CPageTextArray : public CItemArray {
public:
    CPageTextArray() = default;
    std::unique_ptr<CStdArray> Clone() const override { return CloneAs(*this); }
    void RebindItem(CScoreItem* record) const override;
    SInt16 MinimumRecordLength() const override { return 42; }

protected:
    friend class CStdArray;  // CloneAs makes the copy
    CPageTextArray(const CPageTextArray& other) : CItemArray(other) {}
};

// The jumpers, endings and text jumpers of one bar (type 11 records).
class CJumperArray : public CItemArray {
public:
    CJumperArray() = default;
    std::unique_ptr<CStdArray> Clone() const override { return CloneAs(*this); }
    void RebindItem(CScoreItem* record) const override;
    SInt16 MinimumRecordLength() const override { return 18; }

protected:
    friend class CStdArray;  // CloneAs makes the copy
    CJumperArray(const CJumperArray& other) : CItemArray(other) {}
};

// Whether the variable parts of a lyric line stay inside its record: the text, the style table and
// the syllable entries.
bool LyricLineFits(const CLyricLine& line);
