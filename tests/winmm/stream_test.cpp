/*
 * Feeds raw MIDI bytes to a splitter and compares what it hands to its sink, written as text, with
 * the expected lines in order. A second test checks how UTF-8 device names are turned into short
 * 8-bit names.
 */
#include "platform/winmm/WinMMInternal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using velto::winmm::detail::DeviceNameFromUtf8;
using velto::winmm::detail::MidiStreamSplitter;

// Writes what the splitter hands on as text: "M 90 3C 64" a message, "S[ F0 01" a SysEx piece
// ("[" starts, "]" ends), "E 07" a stray byte.
class TextSink : public MidiStreamSplitter::Sink {
public:
    std::vector<std::string> out;
    void Message(const BYTE* b, size_t n) override { out.push_back("M" + Hex(b, n)); }
    void SysEx(const BYTE* b, size_t n, bool start, bool end) override
    {
        // A SysEx that arrives whole gives "S[]", and a middle piece has neither mark.
        out.push_back(std::string("S") + (start ? "[" : "") + (end ? "]" : "") + Hex(b, n));
    }
    void Stray(BYTE b) override { out.push_back("E" + Hex(&b, 1)); }

private:
    static std::string Hex(const BYTE* b, size_t n)
    {
        std::string s;
        // Holds a space, two hex digits and the terminator.
        char buf[4];
        for (size_t i = 0; i < n; ++i) {
            std::snprintf(buf, sizeof buf, " %02X", b[i]);
            s += buf;
        }
        return s;
    }
};

// Each inner vector of feeds goes into its own Feed call, so the splits between them are part of
// the case. The name in what is printed on failure.
struct Case {
    const char* what;
    std::vector<std::vector<BYTE>> feeds;
    std::vector<std::string> want;
};

TEST(MidiStreamSplitter, SplitsStreams)
{
    // Data is given mostly in decimal and expected in hex: 60, 62 and 100 appear as 3C, 3E and 64.
    // With running status, 62 100 becomes a second 90 message without a new status byte. A SysEx
    // cut short by another status byte is closed with an F7 that was not in the input, while a
    // real-time byte is passed on at once and leaves the SysEx open.
    const Case cases[] = {
        {"running status", {{0x90, 60, 100, 62, 100}}, {"M 90 3C 64", "M 90 3E 64"}},
        {"message across feeds", {{0xB0, 7}, {100}}, {"M B0 07 64"}},
        {"two-byte messages", {{0xC3, 5, 6}}, {"M C3 05", "M C3 06"}},
        {"real-time inside a message", {{0x90, 60, 0xF8, 100}}, {"M F8", "M 90 3C 64"}},
        {"system common ends running status",
         {{0x90, 60, 100, 0xF3, 2, 61}},
         {"M 90 3C 64", "M F3 02", "E 3D"}},
        {"stray data and a lone F7", {{5, 0xF7}}, {"E 05", "E F7"}},
        {"tune request and undefined bytes stand alone", {{0xF6, 0xF4}}, {"M F6", "M F4"}},
        {"SysEx whole", {{0xF0, 1, 2, 0xF7}}, {"S[] F0 01 02 F7"}},
        {"SysEx across feeds", {{0xF0, 1}, {2}, {3, 0xF7}}, {"S[ F0 01", "S 02", "S] 03 F7"}},
        {"real-time inside SysEx", {{0xF0, 1, 0xFE, 2, 0xF7}}, {"S[ F0 01", "M FE", "S] 02 F7"}},
        {"SysEx cut short by a status byte",
         {{0xF0, 1, 0x90, 60, 1}},
         {"S[ F0 01", "S] F7", "M 90 3C 01"}},
        {"SysEx after SysEx", {{0xF0, 1, 0xF0, 2, 0xF7}}, {"S[ F0 01", "S] F7", "S[] F0 02 F7"}},
    };
    for (const Case& c : cases) {
        // A new splitter for each case, since running status and an open SysEx carry over between
        // feeds.
        MidiStreamSplitter splitter;
        TextSink sink;
        for (const auto& feed : c.feeds)
            splitter.Feed(feed.data(), feed.size(), sink);
        EXPECT_EQ(sink.out, c.want) << c.what;
    }
}

TEST(MidiDeviceNames, AreEightBitAndFitTheCapsField)
{
    EXPECT_EQ(DeviceNameFromUtf8("velto:out_1"), "velto:out_1");
    // The two bytes C3 A9 are one character, U+00E9, which fits in a single byte.
    EXPECT_EQ(DeviceNameFromUtf8("Caf\xC3\xA9"), "Caf\xE9");
    // A character with no 8-bit form becomes one question mark, not one for each of its three
    // bytes.
    EXPECT_EQ(DeviceNameFromUtf8("\xE6\x97\xA5 A"), "? A");
    // 31 characters leave room for the terminator in the 32-character name field of the caps
    // structures.
    EXPECT_EQ(DeviceNameFromUtf8(std::string(40, 'x')), std::string(31, 'x'));
}

}  // namespace
