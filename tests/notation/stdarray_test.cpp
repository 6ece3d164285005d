// The standard array: elements in one block, and its stream form in the notation data.

#include "notation/framework/CStdArray.h"
#include "notation/framework/FrameworkFailure.h"
#include "notation/framework/NotationAlerts.h"
#include "platform/toolbox/ToolboxTesting.h"
#include "platform/win32/WinBackend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Three 32-bit fields with no padding, so an element is 12 bytes and its block can be compared by
// plain offsets.
struct Element {
    SInt32 a;
    SInt32 b;
    SInt32 c;
};
// The element size 12 is written out as a number in the tests and in the stored headers; a field
// added here would make the arrays copy only part of an Element.
static_assert(sizeof(Element) == 12);

// An array with a header field of its own, as the score's arrays have.
class TaggedArray : public CStdArray {
public:
    // Counts the bytes between the total and the elements: element size (2), count (2), byte size
    // (4) and the two bytes of extra. The plain array has 8. It has to grow with whatever the two
    // header hooks below read and write.
    SInt16 HeaderSize() const override { return 10; }
    // Hands over the array as a TaggedArray, so that the clone has this type and carries extra.
    std::unique_ptr<CStdArray> Clone() const override { return CloneAs(*this); }
    bool CopyInto(CStdArray& other) const override
    {
        // A plain CStdArray has no place for extra, so the field is copied only into another
        // TaggedArray; the elements are copied either way.
        if (auto* tagged = dynamic_cast<TaggedArray*>(&other))
            tagged->extra = extra;
        return CStdArray::CopyInto(other);
    }
    SInt16 extra = 0;

protected:
    void ReadHeaderExtra(ByteStream& stream) override { stream.ReadSome(&extra, 2); }
    void WriteHeaderExtra(ByteStream& stream) const override { stream.WriteSome(&extra, 2); }
};

// Copies the elements out, so the result stays valid after the array changes or its block moves.
// The array must hold 12-byte elements.
std::vector<Element> Contents(const CStdArray& array)
{
    std::vector<Element> out;
    array.ForEach([&](void* e) {
        out.push_back(*static_cast<Element*>(e));
        // Zero lets the walk go on to the next element.
        return 0;
    });
    return out;
}

// Stands in the namespace of Element, where the vector comparisons inside EXPECT_EQ find it by
// argument-dependent lookup.
bool operator==(const Element& x, const Element& y) { return x.a == y.a && x.b == y.b && x.c == y.c; }

// Each test starts with the elements {1, 10, 100}, {2, 20, 200} and {3, 30, 300}.
class StdArray : public testing::Test {
protected:
    void SetUp() override
    {
        array.SetElementSize(12);
        for (SInt32 i = 1; i <= 3; ++i) {
            Element e{i, i * 10, i * 100};
            ASSERT_NE(array.Append(&e), nullptr);
        }
    }
    // The memory limit is global to the process. Lifting it here, and not at the end of a test,
    // also covers a test that a failed ASSERT leaves early.
    void TearDown() override { ToolboxTestSetFreeMemory(-1); }

    // A stored form of 12-byte elements with the given header fields and data bytes.
    static std::vector<UInt8> Stored(SInt32 total, SInt16 elementSize, SInt16 count, SInt32 byteSize, size_t dataBytes)
    {
        // The fields are written as given, without any check against each other, so a test can
        // store a contradictory header. The header takes 16 bytes: tag 4, total 4, element size 2,
        // count 2, byte size 4.
        MemoryStream out;
        OSType tag = FourCharCode("ZBAR");
        out.WriteSome(&tag, 4);
        out.WriteSome(&total, 4);
        out.WriteSome(&elementSize, 2);
        out.WriteSome(&count, 2);
        out.WriteSome(&byteSize, 4);
        std::vector<UInt8> data(dataBytes, 0x5A);
        out.WriteSome(data.data(), static_cast<SInt32>(data.size()));
        return out.Bytes();
    }

    CStdArray array;
};

// The total leaves out the tag and itself: 8 bytes of remaining header plus 3 * 12 of data give
// 44, and the 8 bytes before them make 52.
TEST_F(StdArray, ThreeElementsOfTwelveBytesStoreAs52BytesWithTotal44)
{
    MemoryStream out;
    array.Write(out, FourCharCode("ZBAR"));
    const std::vector<UInt8>& bytes = out.Bytes();
    ASSERT_EQ(bytes.size(), 52u);
    OSType tag;
    SInt32 total, byteSize;
    SInt16 elementSize, count;
    std::memcpy(&tag, bytes.data(), 4);
    std::memcpy(&total, bytes.data() + 4, 4);
    std::memcpy(&elementSize, bytes.data() + 8, 2);
    std::memcpy(&count, bytes.data() + 10, 2);
    std::memcpy(&byteSize, bytes.data() + 12, 4);
    EXPECT_EQ(tag, FourCharCode("ZBAR"));
    EXPECT_EQ(total, 44);
    EXPECT_EQ(elementSize, 12);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(byteSize, 36);
    Element second;
    // Element 1 begins 12 bytes into the data, which starts after the 16 header bytes.
    std::memcpy(&second, bytes.data() + 16 + 12, 12);
    EXPECT_EQ(second, (Element{2, 20, 200}));

    MemoryStream in(bytes.data(), bytes.size());
    CStdArray copy;
    EXPECT_EQ(copy.Read(in), FourCharCode("ZBAR"));
    EXPECT_EQ(Contents(copy), Contents(array));
    EXPECT_EQ(in.Position(), bytes.size());
}

TEST_F(StdArray, AHeaderWhoseTotalDisagreesKeepsTheTotalsFigure)
{
    // The total gives 44 - 8 = 36 bytes of data while the byte size field says 30; 36 wins, and it
    // fits three elements of 12.
    std::vector<UInt8> stored = Stored(44, 12, 3, 30, 36);
    MemoryStream in(stored.data(), stored.size());
    CStdArray copy;
    copy.Read(in);
    EXPECT_EQ(copy.GetByteSize(), 36);
    EXPECT_EQ(copy.GetCount(), 3);
}

TEST_F(StdArray, AStoredByteSizeOfZeroReadsNoElements)
{
    std::vector<UInt8> stored = Stored(8, 12, 0, 0, 4);
    MemoryStream in(stored.data(), stored.size());
    // Reads into an array that already holds three elements, so the zero count also shows that a
    // read replaces the old contents.
    array.Read(in);
    EXPECT_EQ(array.GetCount(), 0);
    EXPECT_EQ(array.GetByteSize(), 0);
    EXPECT_EQ(in.Position(), 16u) << "the bytes after the header are not read";
}

TEST_F(StdArray, DamagedStoredFormsAreRefusedAndLeaveTheArrayEmpty)
{
    struct Case {
        const char* what;
        SInt32 total;
        SInt16 elementSize, count;
        SInt32 byteSize;
        size_t data;
    } cases[] = {
        {"more elements than bytes", 44, 12, 4, 36, 36},
        {"a count over no bytes", 8, 12, 2, 0, 0},
        {"a negative count", 44, 12, -3, 36, 36},
        {"elements of no size", 44, 0, 3, 36, 36},
        {"a negative element size", 44, -12, 3, 36, 36},
        {"a total shorter than the header", 4, 12, 0, 0, 0},
        {"a total that announces more than the stream holds", 8 + 12000 * 12, 12, 12000, 12000 * 12, 24},
        {"data cut short", 44, 12, 3, 36, 20},
    };
    // The same array is read into again and again; a refused read has to leave it empty and usable
    // for the next one.
    for (const Case& c : cases) {
        std::vector<UInt8> stored = Stored(c.total, c.elementSize, c.count, c.byteSize, c.data);
        MemoryStream in(stored.data(), stored.size());
        try {
            array.Read(in);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const FrameworkFailure& failure) {
            EXPECT_EQ(failure.code, -39) << c.what;
        }
        EXPECT_EQ(array.GetCount(), 0) << c.what;
        EXPECT_EQ(array.GetByteSize(), 0) << c.what;
    }
    // Ten bytes hold the tag, the total and the element size; the stream ends before the count.
    std::vector<UInt8> stored = Stored(20, 12, 0, 0, 0);
    MemoryStream cut(stored.data(), 10);
    EXPECT_THROW(array.Read(cut), FrameworkFailure) << "a header cut short";
}

TEST_F(StdArray, ReadingWithoutMemoryGivesFailure100)
{
    // The stored form is complete and consistent, so only the allocation of 72000 bytes with 1000
    // free can fail. That gives code 100, unlike the -39 of damaged data.
    std::vector<UInt8> stored = Stored(8 + 6000 * 12, 12, 6000, 6000 * 12, 6000 * 12);
    MemoryStream in(stored.data(), stored.size());
    CStdArray copy;
    ToolboxTestSetFreeMemory(1000);
    try {
        copy.Read(in);
        ADD_FAILURE() << "accepted";
    } catch (const FrameworkFailure& failure) {
        EXPECT_EQ(failure.code, 100);
    }
    EXPECT_EQ(copy.GetCount(), 0);
}

TEST_F(StdArray, ElementAtTheCountIsTheEndAndBeyondItBeepsAndFails)
{
    gNotationBeep = 1;
    int beeps = velto::win32::BeepCount();
    // Index 3 equals the count and is allowed as an end position, 36 bytes after element 0,
    // without a beep.
    EXPECT_EQ(static_cast<char*>(array.ElementAt(3)), static_cast<char*>(array.ElementAt(0)) + 36);
    EXPECT_EQ(velto::win32::BeepCount(), beeps);
    try {
        array.ElementAt(4);
        ADD_FAILURE() << "no failure";
    } catch (const FrameworkFailure& failure) {
        EXPECT_EQ(failure.code, -50);
    }
    EXPECT_THROW(array.ElementAt(-1), FrameworkFailure);
    // One beep each for index 4 and index -1.
    EXPECT_EQ(velto::win32::BeepCount(), beeps + 2);
    gNotationBeep = 0;
}

TEST_F(StdArray, InsertsDeletesAndReplacementsMoveTheElementsBehind)
{
    Element x{7, 7, 7};
    ASSERT_NE(array.InsertCopyAt(1, &x), nullptr);
    EXPECT_EQ(Contents(array), (std::vector<Element>{{1, 10, 100}, {7, 7, 7}, {2, 20, 200}, {3, 30, 300}}));
    array.DeleteAt(0);
    // Three elements are left after the first delete, so index 3 is the end position and this call
    // removes nothing.
    array.DeleteAt(3);
    EXPECT_EQ(Contents(array), (std::vector<Element>{{7, 7, 7}, {2, 20, 200}, {3, 30, 300}}));
    // Replacing with an element of the array itself: the block may move while it grows.
    EXPECT_TRUE(array.ReplaceAt(0, array.ElementAt(2)));
    EXPECT_EQ(Contents(array), (std::vector<Element>{{3, 30, 300}, {2, 20, 200}, {3, 30, 300}}));
    void* gap = array.InsertGapBefore(array.ElementAt(1));
    ASSERT_NE(gap, nullptr);
    *static_cast<Element*>(gap) = {5, 5, 5};
    EXPECT_EQ(Contents(array)[1], (Element{5, 5, 5}));
    // With four elements, position 9 lies beyond the end: the insert returns null and adds
    // nothing.
    EXPECT_EQ(array.InsertAt(9), nullptr);
    Element outside{};
    // The pointer is not into the array's block, so the count stays at 4.
    array.DeleteElement(&outside);
    EXPECT_EQ(array.GetCount(), 4);
    Element out{};
    array.CopyElementOut(3, &out);
    EXPECT_EQ(out, (Element{3, 30, 300}));
    // The search value is out.b, which is 30, while the a fields are 3, 5, 2 and 3, so nothing
    // matches.
    auto* found = static_cast<Element*>(array.FindFirstWith([](void* e, void* d) { return static_cast<Element*>(e)->a == *static_cast<SInt32*>(d); }, &out.b));
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(array.ForEach([](void* e) { return static_cast<Element*>(e)->a; }), 3);
    array.RemoveAll();
    EXPECT_EQ(array.GetCount(), 0);
    EXPECT_EQ(array.GetByteSize(), 0);
}

TEST_F(StdArray, ManyAppendsKeepEveryElementAndAFullMemoryRefusesOne)
{
    for (SInt32 i = 4; i <= 40000; ++i) {
        Element e{i, i * 10, i * 100};
        ASSERT_NE(array.Append(&e), nullptr);
    }
    ASSERT_EQ(array.GetCount(), 40000);
    ASSERT_EQ(array.GetByteSize(), 40000 * 12);
    for (SInt32 i = 0; i < 40000; i += 997)
        EXPECT_EQ(*static_cast<Element*>(array.ElementAt(i)), (Element{i + 1, (i + 1) * 10, (i + 1) * 100}));
    MemoryStream out;
    // 40000 is above 32767, the largest signed 16-bit count. The failure comes before the first
    // byte is written, so the stream stays empty.
    EXPECT_THROW(array.Write(out, 0), FrameworkFailure) << "the stored count has 16 bits";
    EXPECT_TRUE(out.Bytes().empty());

    CStdArray small;
    small.SetElementSize(4096);
    std::vector<char> big(4096, 1);
    ToolboxTestSetFreeMemory(1000);
    // One element of 4096 bytes does not fit into 1000 free bytes; the append returns null instead
    // of throwing, and count and byte size stay at zero.
    EXPECT_EQ(small.Append(big.data()), nullptr);
    EXPECT_EQ(small.GetCount(), 0);
    EXPECT_EQ(small.GetByteSize(), 0);
}

TEST_F(StdArray, ClonesAndCopiesHaveTheirOwnBlocksAndTheSubclassFields)
{
    TaggedArray tagged;
    tagged.SetElementSize(12);
    tagged.extra = 0x1234;
    for (const Element& e : Contents(array))
        tagged.Append(&e);
    std::unique_ptr<CStdArray> clone = tagged.Clone();
    ASSERT_NE(dynamic_cast<TaggedArray*>(clone.get()), nullptr);
    EXPECT_EQ(static_cast<TaggedArray*>(clone.get())->extra, 0x1234);
    // Changed after cloning: if the two shared a block, the clone would show 99 as well.
    static_cast<Element*>(tagged.ElementAt(0))->a = 99;
    EXPECT_EQ(Contents(*clone), Contents(array));

    MemoryStream out;
    tagged.Write(out, FourCharCode("ZTRK"));
    EXPECT_EQ(out.Bytes().size(), 8u + 10 + 36);
    MemoryStream in(out.Bytes().data(), out.Bytes().size());
    TaggedArray back;
    // No element size is set on this array beforehand; it comes from the stored header.
    back.Read(in);
    EXPECT_EQ(back.extra, 0x1234);
    EXPECT_EQ(Contents(back), Contents(tagged));

    CStdArray target;
    EXPECT_TRUE(array.CopyInto(target));
    EXPECT_EQ(Contents(target), Contents(array));
    // The target never had an element size set, so the copy must bring it along with the elements.
    EXPECT_EQ(target.GetElementSize(), 12);
}

}  // namespace
