/*
 * Checks the filters that turn big-endian resources into the machine's byte order and back, then
 * the calls that load resources through them, the swap helpers and the string lists. The filter
 * tests share one method: fill a handle, copy its bytes, run the filter, and compare each field
 * with the copy. A filter's Boolean is false for reading and true for writing. The filter for SERR
 * also depends on gLastResourceId, which has to be set before it is called. The swap checks assume
 * a little-endian machine.
 */
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "shell/PStrings.h"
#include "shell/ResourceAccess.h"
#include "shell/ResultCodes.h"
#include "tests/shell/shell_test_util.h"
#include "tests/support/services.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

// Copies the bytes into a new handle, which the caller disposes of.
Handle Make(std::vector<UInt8> bytes)
{
    Handle h = nullptr;
    PtrToHand(bytes.data(), &h, static_cast<long>(bytes.size()));
    return h;
}

// Neighbouring bytes differ by 7 and bytes three apart by 21, so a swapped field never looks like
// an untouched one. The values run 1, 8, 15 and so on, modulo 256.
Handle Pattern(Size n)
{
    std::vector<UInt8> b(static_cast<size_t>(n));
    for (Size i = 0; i < n; ++i)
        b[static_cast<size_t>(i)] = static_cast<UInt8>(i * 7 + 1);
    return Make(b);
}

// Returns a copy, so it keeps the old contents when a filter later changes the handle in place.
std::vector<UInt8> Bytes(Handle h) { return std::vector<UInt8>(reinterpret_cast<UInt8*>(*h), reinterpret_cast<UInt8*>(*h) + GetHandleSize(h)); }

// Two equal bytes would pass whether swapped or not, so the data must differ within a pair, as
// Pattern's does.
bool Swapped16(const std::vector<UInt8>& before, const std::vector<UInt8>& after, size_t at)
{
    return after[at] == before[at + 1] && after[at + 1] == before[at];
}

bool Swapped32(const std::vector<UInt8>& before, const std::vector<UInt8>& after, size_t at)
{
    return after[at] == before[at + 3] && after[at + 1] == before[at + 2] && after[at + 2] == before[at + 1] &&
           after[at + 3] == before[at];
}

TEST(ByteOrderFilters, SizeRules)
{
    // Most filters are tried one byte below their smallest size and exactly at it. FilterMSTL has
    // two refusals: 767 is too short, while 1000 is long enough but is not a size it knows.
    // FilterFirstWord and FilterStyl accept data too small for even one word.
    struct {
        OSErr (*filter)(Handle, Boolean);
        Size size;
        OSErr expected;
    } cases[] = {
        {FilterMSTL, 767, kResourceTooShortErr}, {FilterMSTL, 1000, kResourceBadSizeErr},
        {FilterMSTL, 768, noErr},                {FilterMSTL, 1808, noErr},
        {FilterBYBM, 13, kResourceTooShortErr},  {FilterBYBM, 14, noErr},
        {FilterDSET, 133, kResourceTooShortErr}, {FilterDSET, 134, noErr},
        {FilterChordProgressions, 17, kResourceTooShortErr}, {FilterChordProgressions, 18, noErr},
        {FilterDIDS, 15, kResourceTooShortErr},  {FilterDIDS, 16, noErr},
        {FilterScPn, 35, kResourceTooShortErr},  {FilterScPn, 36, noErr},
        {FilterGRVE, 361, kResourceTooShortErr}, {FilterGRVE, 362, noErr},
        {FilterGRVE, 548, noErr},                {FilterGRVE, 788, noErr},
        {FilterFirstWord, 0, noErr},             {FilterFirstWord, 1, noErr},
        {FilterStyl, 1, noErr},
    };
    for (const auto& c : cases) {
        Handle h = Pattern(c.size);
        std::vector<UInt8> before = Bytes(h);
        EXPECT_EQ(c.filter(h, false), c.expected) << c.size;
        if (c.expected != noErr) {
            EXPECT_EQ(Bytes(h), before) << "a refused resource stays untouched";
        }
        DisposeHandle(h);
    }
}

TEST(ByteOrderFilters, MSTLFields)
{
    Handle h = Pattern(768);
    std::vector<UInt8> before = Bytes(h);
    (*h)[58] = static_cast<char>(0x81);
    (*h)[640] = 0x01;
    // The copy gets the same two bytes as the handle, so that both describe the state before the
    // filter ran.
    before[58] = 0x81;
    before[640] = 0x01;
    ASSERT_EQ(FilterMSTL(h, false), noErr);
    std::vector<UInt8> after = Bytes(h);
    // The last word of this run starts at 56 and ends at 57. Byte 58 has its bits reversed
    // instead, and so has byte 640.
    for (size_t at = 0; at <= 56; at += 2)
        EXPECT_TRUE(Swapped16(before, after, at)) << at;
    EXPECT_EQ(after[58], 0x81);  // mirrored: 1000 0001 stays
    EXPECT_EQ(after[640], 0x80);
    for (size_t at = 60; at <= 638; at += 2)
        EXPECT_TRUE(Swapped16(before, after, at)) << at;
    // Byte 641 sits beside a byte of bits and is not part of a word, so it stays.
    EXPECT_EQ(after[641], before[641]);
    EXPECT_TRUE(Swapped16(before, after, 642));
    EXPECT_TRUE(Swapped16(before, after, 644));
    // Nothing from 646 to the end is swapped.
    for (size_t at = 646; at < 768; ++at)
        EXPECT_EQ(after[at], before[at]) << at;
    DisposeHandle(h);
}

TEST(ByteOrderFilters, SERRByIdAndDamagedCounts)
{
    // 819 entries, as the shipped table has.
    std::vector<UInt8> table = {0x03, 0x33, 0, 0};
    // Each entry is a code and an offset, high byte first as stored. The codes run from -32768 to
    // -32768 + 80 * 818 = 32672, which still fits in 16 bits. The first offset, 3280, is 4 + 4 *
    // 819, the end of the entries.
    for (int i = 0; i < 819; ++i) {
        UInt16 code = static_cast<UInt16>(-32768 + 80 * i);
        UInt16 offset = static_cast<UInt16>(3280 + i);
        table.insert(table.end(), {static_cast<UInt8>(code >> 8), static_cast<UInt8>(code),
                                   static_cast<UInt8>(offset >> 8), static_cast<UInt8>(offset)});
    }
    table.resize(31744, 'x');
    // The id selects the layout: 128 is swapped as a table of entries, 130 as a list with just its
    // first word swapped.
    gLastResourceId = 128;
    Handle h = Make(table);
    ASSERT_EQ(FilterSERR(h, false), noErr);
    SInt16 count, code, offset;
    std::memcpy(&count, *h, 2);
    EXPECT_EQ(count, 819);
    // Entry i has its code at 4 + 4 * i and its offset two bytes later; 818 is the last entry.
    std::memcpy(&code, *h + 4 + 4 * 818, 2);
    std::memcpy(&offset, *h + 6 + 4 * 818, 2);
    EXPECT_EQ(code, static_cast<SInt16>(-32768 + 80 * 818));
    EXPECT_EQ(offset, 3280 + 818);
    // Written back, the whole table is big-endian again.
    ASSERT_EQ(FilterSERR(h, true), noErr);
    EXPECT_EQ(Bytes(h), table);
    DisposeHandle(h);

    gLastResourceId = 130;  // the same bytes as a list: only the first word
    h = Make(table);
    ASSERT_EQ(FilterSERR(h, false), noErr);
    std::vector<UInt8> after = Bytes(h);
    EXPECT_TRUE(Swapped16(table, after, 0));
    EXPECT_TRUE(std::equal(after.begin() + 2, after.end(), table.begin() + 2));
    DisposeHandle(h);

    // A count larger than the resource holds is refused before anything is swapped.
    gLastResourceId = 128;
    // 0x7FFF claims 32767 entries, which need 4 + 4 * 32767 = 131072 bytes, and there are 12.
    h = Make({0x7F, 0xFF, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8});
    std::vector<UInt8> damaged = Bytes(h);
    EXPECT_EQ(FilterSERR(h, false), kResourceTooShortErr);
    EXPECT_EQ(Bytes(h), damaged);
    DisposeHandle(h);
    // As a signed word 0x8000 is -32768, for which 4 + 4 * count is below zero and thus smaller
    // than any real size, so comparing sizes would not be enough.
    h = Make({0x80, 0x00, 0, 0, 1, 2, 3, 4});  // a negative count
    EXPECT_EQ(FilterSERR(h, false), kResourceTooShortErr);
    DisposeHandle(h);
    h = Make({0, 5});
    EXPECT_EQ(FilterSERR(h, false), kResourceTooShortErr);
    gLastResourceId = -10879;
    // The same two bytes that were too short as a table are accepted under this id.
    EXPECT_EQ(FilterSERR(h, false), noErr);
    DisposeHandle(h);
}

TEST(ByteOrderFilters, RSFdSizesIn64Bits)
{
    // The size must be exactly 36 + 4 * n, so n = 2 needs 44. With n = 0x40000000 the product is
    // 2^32, which would become 0 in 32 bits and make 36 look right.
    struct {
        UInt32 n;
        Size size;
        OSErr expected;
    } cases[] = {{2, 44, noErr}, {2, 43, kResourceTooShortErr}, {2, 45, kResourceBadSizeErr},
                 {0, 36, noErr}, {0x40000000u, 36, kResourceTooShortErr},  // 36 + 4n wraps in 32 bits
                 {0xFFFFFFFFu, 40, kResourceTooShortErr}, {0, 35, kResourceTooShortErr}};
    for (const auto& c : cases) {
        Handle h = Pattern(c.size);
        if (c.size >= 4) {
            UInt8 be[4] = {static_cast<UInt8>(c.n >> 24), static_cast<UInt8>(c.n >> 16), static_cast<UInt8>(c.n >> 8),
                           static_cast<UInt8>(c.n)};
            std::memcpy(*h, be, 4);
        }
        // Taken after the count has been written, so the count is compared as a swapped field too.
        std::vector<UInt8> before = Bytes(h);
        EXPECT_EQ(FilterRSFd(h, false), c.expected) << c.n << " " << c.size;
        if (c.expected == noErr) {
            std::vector<UInt8> after = Bytes(h);
            // Eight 4-byte fields fill bytes 0 to 31, the next four bytes are kept, and the n
            // values start at 36.
            for (size_t at = 0; at <= 28; at += 4)
                EXPECT_TRUE(Swapped32(before, after, at));
            for (size_t at = 32; at < 36; ++at)
                EXPECT_EQ(after[at], before[at]);
            for (size_t at = 36; at + 4 <= static_cast<size_t>(c.size); at += 4)
                EXPECT_TRUE(Swapped32(before, after, at));
        } else {
            EXPECT_EQ(Bytes(h), before);
        }
        DisposeHandle(h);
    }
}

TEST(ByteOrderFilters, GrooveFieldsAndStyleRuns)
{
    Handle h = Pattern(362);
    std::vector<UInt8> before = Bytes(h);
    ASSERT_EQ(FilterGRVE(h, false), noErr);
    std::vector<UInt8> after = Bytes(h);
    EXPECT_TRUE(Swapped32(before, after, 222));
    EXPECT_TRUE(Swapped32(before, after, 278));
    EXPECT_TRUE(Swapped16(before, after, 286));
    int changed = 0;
    for (size_t i = 0; i < before.size(); ++i)
        changed += before[i] != after[i];
    // Two fields of 4 bytes and one of 2 make 10, so a swap anywhere else in the 362 bytes would
    // exceed this.
    EXPECT_LE(changed, 10);
    DisposeHandle(h);

    // 788 bytes: the block at 404; the word at 30 swaps when writing, or when reading while it
    // is above 4096 unswapped.
    for (UInt16 word30 : {0x0010, 0x2000}) {
        for (Boolean native : {false, true}) {
            h = Pattern(788);
            std::memcpy(*h + 30, &word30, 2);
            before = Bytes(h);
            ASSERT_EQ(FilterGRVE(h, native), noErr);
            after = Bytes(h);
            // The same three fields as in the 362-byte form, at the same distances: the second is
            // 56 bytes after the first and the third 64.
            EXPECT_TRUE(Swapped32(before, after, 408));
            EXPECT_TRUE(Swapped32(before, after, 464));
            EXPECT_TRUE(Swapped16(before, after, 472));
            // Both directions of the condition are checked. On reading, 0x2000 (8192) is above
            // 4096 and is swapped to 0x0020, while 0x0010 (16) is left alone. On writing, both are
            // swapped.
            EXPECT_EQ(Swapped16(before, after, 30), native || word30 > 4096) << word30 << " " << int(native);
            DisposeHandle(h);
        }
    }

    // A style list whose count claims more runs than it holds loads with a count of 0.
    h = Make({0, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20});
    // Three runs of 20 bytes need 2 + 60 = 62 bytes and there are 22. The filter reports no error
    // but sets the count to 0 and leaves the rest, so the text can load without styles.
    ASSERT_EQ(FilterStyl(h, false), noErr);
    EXPECT_EQ((*h)[0], 0);
    EXPECT_EQ((*h)[1], 0);
    EXPECT_EQ((*h)[2], 1);
    DisposeHandle(h);
    h = Make({0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20});
    before = Bytes(h);
    ASSERT_EQ(FilterStyl(h, false), noErr);
    after = Bytes(h);
    EXPECT_TRUE(Swapped16(before, after, 0));
    EXPECT_TRUE(Swapped32(before, after, 2));
    // The run starts at 2 with a 4-byte field. Words follow, except for the two single bytes at 12
    // and 13.
    for (size_t at : {6, 8, 10, 14, 16, 18, 20})
        EXPECT_TRUE(Swapped16(before, after, at)) << at;
    EXPECT_EQ(after[12], before[12]);
    EXPECT_EQ(after[13], before[13]);
    DisposeHandle(h);
}

TEST(ByteOrderFilters, EntryListsAndPictures)
{
    Handle h = Pattern(32);
    std::vector<UInt8> before = Bytes(h);
    ASSERT_EQ(FilterDIDS(h, false), noErr);
    std::vector<UInt8> after = Bytes(h);
    // Two 16-byte entries. Each has words at 0 and 4 and a 4-byte field at 6, and what lies
    // between and after is kept.
    for (size_t e : {0, 16}) {
        EXPECT_TRUE(Swapped16(before, after, e));
        EXPECT_TRUE(Swapped16(before, after, e + 4));
        EXPECT_TRUE(Swapped32(before, after, e + 6));
        EXPECT_EQ(after[e + 2], before[e + 2]);
        EXPECT_EQ(after[e + 10], before[e + 10]);
    }
    DisposeHandle(h);
    h = Pattern(37);  // two whole 18-byte entries and a stray byte
    before = Bytes(h);
    ASSERT_EQ(FilterChordProgressions(h, false), noErr);
    after = Bytes(h);
    for (size_t e : {0, 18}) {
        EXPECT_TRUE(Swapped32(before, after, e));
        EXPECT_TRUE(Swapped32(before, after, e + 12));
        EXPECT_EQ(after[e + 4], before[e + 4]);
    }
    // Two entries end at 36, so the stray byte belongs to none and is not touched.
    EXPECT_EQ(after[36], before[36]);
    DisposeHandle(h);
    h = Pattern(20);
    before = Bytes(h);
    ASSERT_EQ(FilterBYBM(h, false), noErr);
    after = Bytes(h);
    for (size_t at = 0; at < 4; ++at)
        EXPECT_EQ(after[at], before[at]);
    for (size_t at = 4; at <= 12; at += 2)
        EXPECT_TRUE(Swapped16(before, after, at));
    EXPECT_EQ(after[14], before[14]);
    DisposeHandle(h);
}

// Holds the id the filter last received, which shows that it was called and for which resource.
OSErr gSeenBMID = 0;
// Refuses 3-byte data on reading but not on writing, so resource 162 can be saved to the file and
// then fail when loaded.
OSErr RecordBMID(Handle, SInt16 id, Size size, Boolean native)
{
    gSeenBMID = static_cast<OSErr>(id);
    return size == 3 && !native ? kResourceTooShortErr : noErr;
}

TEST(ResourceAccess, WrappersNoteTheIdAndBMIDIsDetached)
{

    std::string path = (velto::test::TestHome() / "prefs").string();
    FSSpec spec{};
    NativePathNameToFSSpec(path.c_str(), &spec, 0);
    FSpCreateResFile(&spec, 0, 0, smSystemScript);
    ResFileRefNum ref = FSpOpenResFile(&spec, fsRdWrPerm);
    ASSERT_NE(ref, kResFileNotOpened);
    // The filters have to be registered before the resources are written, because they run on the
    // way out as well as in.
    ASSERT_EQ(RegisterResourceFlippers(), noErr);
    SetBMIDRecordFilter(RecordBMID);
    AddResourceNoted(Make({1, 2, 3, 4}), FourCharCode("BMID"), 161, nullptr);
    AddResourceNoted(Make({1, 2, 3}), FourCharCode("BMID"), 162, nullptr);
    EXPECT_EQ(gLastResourceId, 162);
    UpdateResFile(ref);
    ASSERT_EQ(ResError(), noErr);
    // Closing and reopening the file makes the next read come from disk and pass through the
    // filter, not find a handle already in memory.
    CloseResFile(ref);
    ref = FSpOpenResFile(&spec, fsRdWrPerm);
    Handle out = nullptr;
    EXPECT_NE(ReadBMIDResource(&out, 161), nullptr);
    EXPECT_EQ(gSeenBMID, 161);
    EXPECT_EQ(HomeResFile(out), kResFileNotOpened);  // detached: the caller owns it
    DisposeHandle(out);
    EXPECT_EQ(ReadBMIDResource(&out, 162), nullptr);  // refused by its filter
    // After a refusal the output is null, so the handle disposed of above is not left in it. An id
    // that does not exist, 170, also gives null.
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(ReadBMIDResource(&out, 170), nullptr);
    // Unlike the handle from ReadBMIDResource, this one still belongs to the file: it can be
    // renamed through the resource calls, and CloseResFile releases it, so it is not disposed of
    // here.
    Handle named = Get1ResourceNoted(FourCharCode("BMID"), 161);
    ASSERT_NE(named, nullptr);
    SetResInfo(named, 161, PStr("Known Files"));
    EXPECT_EQ(Text(GetResourceName(named)), "Known Files");
    CloseResFile(ref);
    // The filter is global and would otherwise stay in force for later tests.
    SetBMIDRecordFilter(nullptr);

}

TEST(ResourceAccess, SwapHelpers)
{
    UInt8 b = 0x01;
    ReverseBitOrder(&b);
    EXPECT_EQ(b, 0x80);
    b = 0xB4;  // 1011 0100
    ReverseBitOrder(&b);
    EXPECT_EQ(b, 0x2D);  // 0010 1101
    UInt8 w[2] = {0x12, 0x34};
    // Returns the word as it was before the swap, in the machine's own order. The expected value
    // is read with memcpy from the same bytes, so the check does not depend on that order.
    UInt16 old = SwapWordInPlace(w);
    EXPECT_EQ(w[0], 0x34);
    EXPECT_EQ(w[1], 0x12);
    UInt16 expected;
    const UInt8 orig[2] = {0x12, 0x34};
    std::memcpy(&expected, orig, 2);
    EXPECT_EQ(old, expected);
    float f = 1.5f;
    EXPECT_EQ(SwapFloatBytes(SwapFloatBytes(f)), f);
    UInt32 raw;
    float swapped = SwapFloatBytes(f);
    // The bits are compared, not the floats: 1.5 is 0x3FC00000, and reversed, 0x0000C03F, it is a
    // tiny denormal number.
    std::memcpy(&raw, &swapped, 4);
    UInt32 fraw;
    std::memcpy(&fraw, &f, 4);
    EXPECT_EQ(raw, __builtin_bswap32(fraw));
}

TEST(ResourceStrings, ListsOfTheProgramFork)
{
    ResFileRefNum ref = OpenProgramForkCopy();
    ASSERT_NE(ref, kResFileNotOpened);
    EXPECT_EQ(CountIndStrings(505), 127);
    // A list that does not exist counts as empty.
    EXPECT_EQ(CountIndStrings(4242), 0);
    PStr s;
    GetMiscString(71, s);
    EXPECT_EQ(s.str(), "Out of memory");
    PStr t("Error: ");
    AppendIndString(t, 505, 7);
    EXPECT_EQ(t.str(), "Error: No record track selected.");
    PStr full(std::string(250, 'x'));
    // 250 characters leave room for 5 of the 25 in the message, and the rest is cut.
    AppendIndString(full, 505, 7);
    EXPECT_EQ(full.s[0], 255);
    CloseResFile(ref);
}

}  // namespace
