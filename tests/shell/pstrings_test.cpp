/*
 * Checks the strings that carry their length in byte 0: appending, copying, comparing and
 * searching, and then lists of such strings held in a handle. A list is a 2-byte count in the
 * machine's own byte order followed by the strings packed end to end, with no table of offsets, so
 * an item is reached by stepping over those before it. MakeList and ListItems convert between such
 * a handle and a vector, which lets the tests compare a whole list after each change. The steps
 * inside a test build on each other, so their order matters.
 */
#include "platform/toolbox/ToolboxTesting.h"
#include "shell/PStrings.h"
#include "tests/shell/shell_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(PStrings, AppendCutsAt255)
{
    PStr a(std::string(200, 'a'));
    // 200 characters leave room for 55: the 45 x's and the first 10 y's. Placing the change of
    // letter before the cut shows that the right end is dropped.
    PStr b(std::string(45, 'x') + std::string(55, 'y'));
    AppendPString(a, b);
    EXPECT_EQ(a.s[0], 255);
    EXPECT_EQ(a.str(), std::string(200, 'a') + std::string(45, 'x') + std::string(10, 'y'));
    AppendPStringChar(a, 'z');  // full: nothing added
    EXPECT_EQ(a.s[0], 255);
    PStr c("ab");
    AppendPStringChar(c, 'c');
    EXPECT_EQ(c.str(), "abc");

    PStr d;
    // The last argument is a limit, not a length: 3 cuts "hello" to "hel", while 9 copies just the
    // two characters of "hi".
    BlockCopyPStringMax(PStr("hello"), d, 3);
    EXPECT_EQ(d.str(), "hel");
    BlockCopyPStringMax(PStr("hi"), d, 9);
    EXPECT_EQ(d.str(), "hi");
    // A C string too long for a length byte gives an empty result, unlike AppendPString, which
    // cuts. 255 is the longest that is taken.
    EXPECT_EQ(Text(ScratchPStringFromC(std::string(300, 'q').c_str())), "");
    EXPECT_EQ(Text(ScratchPStringFromC(std::string(255, 'q').c_str())), std::string(255, 'q'));
}

TEST(PStrings, Compare)
{
    EXPECT_EQ(ComparePStringPrefix(PStr("abc"), PStr("abd"), 2), 0);
    // A string shorter than the number of characters asked for does not match: "ab" has two and
    // three are compared.
    EXPECT_EQ(ComparePStringPrefix(PStr("ab"), PStr("abc"), 3), 1);
    EXPECT_EQ(ComparePStringPrefix(PStr("b"), PStr("a"), 5), 1);
    EXPECT_EQ(ComparePStringPrefix(PStr("a"), PStr("b"), 1), -1);
    // Strings of different length give -1 whichever comes first, so this result tells equal from
    // unequal and cannot be used for sorting. RelStringNoCase below does give an order.
    EXPECT_EQ(ComparePStrings(PStr("abc"), PStr("abcd")), -1);
    EXPECT_EQ(ComparePStrings(PStr("abcd"), PStr("abc")), -1);
    EXPECT_EQ(ComparePStrings(PStr("abc"), PStr("abc")), 0);
    EXPECT_NE(ComparePStrings(PStr("abc"), PStr("abd")), 0);
    EXPECT_EQ(RelStringNoCase(PStr("Alpha"), PStr("alpha"), true), 0);
    // By character code 'a' (97) comes after 'B' (66); -1 shows that case is set aside before
    // ordering.
    EXPECT_EQ(RelStringNoCase(PStr("alpha"), PStr("Beta"), true), -1);
    EXPECT_TRUE(EqualStringNoCase(PStr("MIDI"), PStr("midi"), false));
}

TEST(PStrings, Search)
{
    PStr hay("Hello World");
    const unsigned char* hit = FindPStringNoCase(hay, PStr("WORLD"));
    // The result points into the searched string. Byte 0 is the length, so the 7th character, 'W',
    // is at s + 7.
    EXPECT_EQ(hit, hay.s + 7);
    EXPECT_EQ(FindPString(hay, PStr("WORLD")), nullptr);
    EXPECT_EQ(FindPString(hay, PStr("World")), hay.s + 7);
    EXPECT_EQ(FindCharInPString(hay, 'o'), hay.s + 5);
    EXPECT_EQ(FindLastCharInPString(hay, 'o'), hay.s + 8);
    EXPECT_EQ(FindCharInPString(hay, 'z'), nullptr);
    const char* text = "Some Text";
    EXPECT_EQ(FindCStringNoCase(text, "TEXT"), text + 5);
    // An empty pattern is found at the start, not reported as missing.
    EXPECT_EQ(FindCStringNoCase(text, ""), text);
    EXPECT_EQ(FindCStringNoCase(text, "xyz"), nullptr);

    // A full 255-character string is searched to its last character.
    std::string longest(254, 'a');
    longest += 'Z';  // (g++ 12 -O2 misreads `std::string(254, 'a') + "Z"` as reading past a short string)
    PStr full(longest);
    // The 'Z' is character 255, at index 255, so a loop that ended one short, or a byte-sized
    // index that wrapped, would miss it.
    EXPECT_EQ(FindPStringNoCase(full, PStr("z")), full.s + 255);
    EXPECT_TRUE(IsAllDigits(PStr("0123")));
    EXPECT_FALSE(IsAllDigits(PStr("")));
    EXPECT_FALSE(IsAllDigits(PStr("12a")));
    EXPECT_EQ(UpperChar('q'), 'Q');
    EXPECT_EQ(UpperChar('1'), '1');
}

// Builds the list in a new handle that the caller must dispose of. Items must have at most 255
// characters, as the length is stored in one byte.
Handle MakeList(const std::vector<std::string>& items)
{
    UInt16 count = static_cast<UInt16>(items.size());
    std::vector<unsigned char> bytes(2);
    std::memcpy(bytes.data(), &count, 2);
    for (const auto& s : items) {
        bytes.push_back(static_cast<unsigned char>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
    Handle h = nullptr;
    PtrToHand(bytes.data(), &h, static_cast<long>(bytes.size()));
    return h;
}

// Needs a handle with at least the 2-byte count. The items are read through GetListString, so a
// damaged one would appear as "".
std::vector<std::string> ListItems(Handle h)
{
    std::vector<std::string> out;
    UInt16 count;
    std::memcpy(&count, *h, 2);
    for (int i = 0; i < count; ++i) {
        PStr s;
        GetListString(h, s, i);
        out.push_back(s.str());
    }
    return out;
}

TEST(PStrings, StringListsReplaceGrowAndShrink)
{
    Handle list = MakeList({"one", "two", "three"});
    PStr s;
    GetListString(list, s, 1);
    EXPECT_EQ(s.str(), "two");
    // Valid indexes are 0 to 2. One past the end empties the output, so the "two" from the
    // previous call does not linger.
    GetListString(list, s, 3);
    EXPECT_EQ(s.str(), "");
    GetListString(nullptr, s, 0);
    EXPECT_EQ(s.str(), "");
    // Past the count of 2 bytes, "one" and "two" take 1 + 3 bytes each, so two skips land on the
    // length byte of "three".
    EXPECT_EQ(SkipPStrings(reinterpret_cast<unsigned char*>(*list) + 2, 2),
              reinterpret_cast<unsigned char*>(*list) + 2 + 4 + 4);

    // The size is 2 + 4 + 4 + 6 = 16 bytes.
    Size before = GetHandleSize(list);
    // An index equal to the count is refused: replacing cannot append.
    EXPECT_EQ(ReplaceStringInList(list, 3, PStr("x")), paramErr);
    EXPECT_EQ(GetHandleSize(list), before);
    EXPECT_EQ(ReplaceStringInList(list, 1, PStr("twenty-two")), noErr);
    EXPECT_EQ(ListItems(list), (std::vector<std::string>{"one", "twenty-two", "three"}));
    // Going from 3 to 10 characters adds 7 bytes, and the items after it move up.
    EXPECT_EQ(GetHandleSize(list), before + 7);
    // An empty string keeps its length byte, so the item stays in the list and the later ones keep
    // their indexes.
    EXPECT_EQ(ReplaceStringInList(list, 0, PStr("")), noErr);
    EXPECT_EQ(ListItems(list), (std::vector<std::string>{"", "twenty-two", "three"}));
    EXPECT_EQ(ReplaceStringInList(list, 2, PStr("3")), noErr);
    EXPECT_EQ(ListItems(list), (std::vector<std::string>{"", "twenty-two", "3"}));
    EXPECT_EQ(GetHandleSize(list), before + 7 - 3 - 4);

    // A growth that the memory cannot give leaves the list as it was.
    ToolboxTestSetFreeMemory(0);
    EXPECT_EQ(ReplaceStringInList(list, 2, PStr(std::string(100, 'w'))), memFullErr);
    // The limit is global, so it is lifted here before later tests need memory.
    ToolboxTestSetFreeMemory(-1);
    EXPECT_EQ(ListItems(list), (std::vector<std::string>{"", "twenty-two", "3"}));
    DisposeHandle(list);
}

TEST(PStrings, DamagedListsGiveEmptyItems)
{
    // The count claims four items; the data ends inside the third.
    unsigned char bytes[] = {0, 0, 1, 'a', 1, 'b', 9, 'c'};
    UInt16 four = 4;
    std::memcpy(bytes, &four, 2);
    Handle h = nullptr;
    PtrToHand(bytes, &h, sizeof bytes);
    PStr s;
    GetListString(h, s, 1);
    EXPECT_EQ(s.str(), "b");
    // The item claims 9 characters but one is left, so it reads as empty, not as a shortened "c".
    GetListString(h, s, 2);
    EXPECT_EQ(s.str(), "");
    // Index 3 is within the claimed count of four but would start beyond the data.
    GetListString(h, s, 3);
    EXPECT_EQ(s.str(), "");
    EXPECT_EQ(ReplaceStringInList(h, 2, PStr("x")), paramErr);
    DisposeHandle(h);
}

}  // namespace
