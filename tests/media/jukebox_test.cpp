// The jukebox: its song list and play order, its preset files, the folder scan and the file
// player's stream.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "audio/EngineChannel.h"
#include "media/AudioFiles.h"
#include "media/JukeboxFiles.h"
#include "media/JukeboxList.h"
#include "media/JukeboxPlayer.h"
#include "media/JukeboxPreset.h"
#include "media/JukeboxScan.h"
#include "media/JukeboxTags.h"
#include "platform/shell/ShellApi.h"
#include "shell/RandomNumbers.h"
#include "tests/media/audio_file_fixture.h"

namespace fs = std::filesystem;
using velto::test::MediaTempPath;
using velto::test::RunSox;

namespace {

// Builds an entry by hand without touching the disk, so the path under /music need not exist. The
// fixed 10 seconds make a default song 3:10, or 190 seconds, which the total in DurationsAndTimes
// counts on.
JukeboxEntry Song(const std::string& title, const std::string& artist = "", const std::string& album = "", SInt32 year = 0,
                  UInt8 minutes = 3)
{
    JukeboxEntry e;
    e.path = "/music/" + title + ".wav";
    e.kind = kJukeboxKindPcm;
    e.title = title;
    e.artist = artist;
    e.album = album;
    e.year = year;
    e.minutes = minutes;
    e.seconds = 10;
    return e;
}

// Position -1 appends, so the play order starts out equal to the entry order and a position and an
// entry index are the same number until a test sorts, shuffles or moves. EXPECT is used because
// ASSERT cannot stand in a function that returns a value.
JukeboxList ListOf(std::vector<JukeboxEntry> songs)
{
    JukeboxList list;
    for (JukeboxEntry& e : songs) EXPECT_EQ(AddJukeboxEntry(list, -1, std::move(e)), noErr);
    return list;
}

// Reads the titles through the play order rather than the entry order, and stops at the visible
// count, so songs hidden by a search are left out.
std::vector<std::string> TitlesInOrder(const JukeboxList& list)
{
    std::vector<std::string> out;
    for (SInt32 p = 0; p < list.visible; ++p) out.push_back(list.entries[static_cast<size_t>(EntryOfPosition(list, p))].title);
    return out;
}

// With n entries, n distinct values, a smallest of 0 and a largest of n - 1, each index must occur
// exactly once: {2, 0, 1} passes for 3, while {2, 2, 7} fails on its two distinct values. The size
// tests come first so that an empty set is not dereferenced when n is above zero; n must be at
// least 1.
bool IsPermutation(const std::vector<SInt16>& order, size_t n)
{
    std::set<SInt16> seen(order.begin(), order.end());
    return order.size() == n && seen.size() == n && *seen.begin() == 0 && *seen.rbegin() == static_cast<SInt16>(n - 1);
}

TEST(JukeboxList, ShuffleKeepsSongsTheSearchHidesAfterTheVisibleOnes)
{
    // The seed makes a failure repeatable, but nothing below depends on which order the shuffle
    // gives.
    SeedRandom(7);
    JukeboxList list = ListOf({Song("Alpha", "X"), Song("Beta", "Y"), Song("Gamma", "X"), Song("Delta", "Y"), Song("Eps", "X")});
    // The lower-case search matches artist "X" on entries 0, 2 and 4, leaving entries 1 and 3
    // hidden.
    FilterJukeboxList(list, "x");
    ASSERT_EQ(list.visible, 3);
    ShufflePlayOrder(list);
    ASSERT_TRUE(IsPermutation(list.order, 5));
    // Reads list.order directly, since TitlesInOrder stops at the visible count and could not show
    // where the hidden songs went. Positions 0 to 2 must hold visible songs and 3 to 4 the hidden
    // ones.
    for (SInt32 p = 0; p < 5; ++p)
        EXPECT_EQ((list.entries[static_cast<size_t>(list.order[static_cast<size_t>(p)])].flags & kJukeboxHidden) != 0, p >= 3);
    // A shuffle made during a search also becomes the saved order, so the two must agree
    // afterwards.
    EXPECT_EQ(list.saved, list.order);
}

TEST(JukeboxList, SortsByColumnKeepsTiesInListOrderAndFollowsTheCurrentSong)
{
    JukeboxList list = ListOf({Song("Same", "b", "", 1990), Song("Apple", "a", "", 2005), Song("same", "c", "", 1970)});
    SetCurrentPosition(list, 2);  // "same" (entry 2)
    // The cases run one after another on the same list, so each sort starts from the order the
    // last one left. The number column comes last for that reason: it has to bring the entry order
    // back from a reversed artist sort.
    struct Case {
        SInt32 column;
        bool reverse;
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        {kJukeboxColumnTitle, false, {"Apple", "Same", "same"}},     // equal titles keep list order
        {kJukeboxColumnYear, false, {"Apple", "Same", "same"}},      // newest first
        {kJukeboxColumnYear, true, {"same", "Same", "Apple"}},
        {kJukeboxColumnArtist, true, {"same", "Same", "Apple"}},
        {kJukeboxColumnNumber, false, {"Same", "Apple", "same"}},
    };
    for (const Case& c : cases) {
        list.sortColumn = c.column;
        SortPlayOrder(list, false, c.reverse);
        EXPECT_EQ(TitlesInOrder(list), c.titles) << "column " << c.column << (c.reverse ? " reversed" : "");
        // The current song is kept as a position, so each sort has to move that number to wherever
        // entry 2 lands: position 2 after the title sort, position 0 after the reversed year sort.
        EXPECT_EQ(EntryOfPosition(list, list.current), 2);
        EXPECT_EQ(list.saved, list.order);
    }
    // The last case left Same, Apple, same. Turning it round puts entry 2 first, so the current
    // position has to go from 2 to 0 along with it.
    ReversePlayOrder(list);
    EXPECT_EQ(TitlesInOrder(list), (std::vector<std::string>{"same", "Apple", "Same"}));
    EXPECT_EQ(list.current, 0);
}

TEST(JukeboxList, RemovingSongsMovesTheCurrentPositionAndRenumbersTheOrder)
{
    JukeboxList list = ListOf({Song("A"), Song("B"), Song("C"), Song("D")});
    SetCurrentPosition(list, 2);  // C
    // Taking A away shifts the rest up by one, so C stays current only if the current position
    // drops from 2 to 1.
    DeleteJukeboxEntry(list, 0);
    EXPECT_EQ(list.current, 1);
    EXPECT_EQ(TitlesInOrder(list), (std::vector<std::string>{"B", "C", "D"}));
    // Both orders hold entry indices, so both must be renumbered when an entry goes. An index of 3
    // left in either would point past the three remaining entries.
    EXPECT_TRUE(IsPermutation(list.order, 3));
    EXPECT_TRUE(IsPermutation(list.saved, 3));
    // Marked songs go together; the current one among them leaves the song after it current.
    list.entries[1].flags |= kJukeboxMarked;  // C, the current one
    // Marks are flags on entries, not on positions. With A gone, index 0 is B and index 1 is C, so
    // D alone survives and takes over as the current song at position 0.
    list.entries[0].flags |= kJukeboxMarked;  // B
    RemoveMarkedEntries(list);
    EXPECT_EQ(TitlesInOrder(list), (std::vector<std::string>{"D"}));
    EXPECT_EQ(list.current, 0);
    // Removing the last song leaves no valid position, which is shown by -1 and not by 0. The
    // position text must cope with that and give "0 of 0".
    DeleteJukeboxEntry(list, 0);
    EXPECT_EQ(list.current, -1);
    EXPECT_EQ(FormatPositionText(list), "0 of 0");
}

TEST(JukeboxList, SearchWordsMustEachBeFoundInSomeField)
{
    JukeboxList list = ListOf({Song("Blue Moon", "Ella", "Songbook"), Song("Moonlight", "Other", "Night"),
                               Song("Red", "Ella", "Moon Album"), Song("Green", "Nobody", "Else")});
    // Sorting first makes the starting order Blue Moon, Green, Moonlight, Red, which is {0, 3, 1,
    // 2}. As that differs from the entry order, the final check can tell a restored order from one
    // merely rebuilt by index.
    list.sortColumn = kJukeboxColumnTitle;
    SortPlayOrder(list, false, false);
    const std::vector<SInt16> sorted = list.order;
    // Case is ignored, the carriage return does not count as part of the last word, and the words
    // may match in different fields. "Blue Moon" has moon in its title and Ella as artist, "Red"
    // has moon in its album; "Moonlight" fails because nothing in it holds "ella".
    FilterJukeboxList(list, "moon ELLA\r");
    EXPECT_EQ(TitlesInOrder(list), (std::vector<std::string>{"Blue Moon", "Red"}));
    FilterJukeboxList(list, "");
    EXPECT_EQ(list.visible, 4);
    EXPECT_EQ(list.order, sorted);  // the order the search started from comes back
}

TEST(JukeboxList, ValidationMendsAnOrderReadFromAFile)
{
    JukeboxList list = ListOf({Song("A"), Song("B"), Song("C")});
    // The first 2 is kept, the second is dropped as a repeat and 7 as out of range for three
    // entries. The missing indices 0 and 1 then follow in rising order, giving {2, 0, 1}. The
    // false result says that the order had to be changed.
    list.order = {2, 2, 7};
    EXPECT_FALSE(ValidatePlayOrder(list));
    EXPECT_EQ(list.order, (std::vector<SInt16>{2, 0, 1}));
    // An order that is too short is mended too: index 2 is missing here. The second call returns
    // true because the first already left a full permutation behind.
    list.order = {1, 0};
    EXPECT_FALSE(ValidatePlayOrder(list));
    EXPECT_TRUE(IsPermutation(list.order, 3));
    EXPECT_TRUE(ValidatePlayOrder(list));
}

TEST(JukeboxList, MarkedSongsMoveTogetherInIndexOrder)
{
    JukeboxList list = ListOf({Song("A"), Song("B"), Song("C"), Song("D"), Song("E")});
    SetCurrentPosition(list, 3);  // D
    list.entries[0].flags |= kJukeboxMarked;
    list.entries[2].flags |= kJukeboxMarked;
    // The target is a position in the order before the move. A and C leave positions 0 and 2, B
    // and D close up, and the pair goes in ahead of E with A still before C. D slides from
    // position 3 to 1, and the current position follows it.
    MoveMarkedEntries(list, 4);  // before E
    EXPECT_EQ(TitlesInOrder(list), (std::vector<std::string>{"B", "D", "A", "C", "E"}));
    EXPECT_EQ(list.saved, list.order);
    EXPECT_EQ(EntryOfPosition(list, list.current), 3);
}

TEST(JukeboxList, TypeAheadFindsTheFirstSongShownByItsSortedField)
{
    JukeboxList list = ListOf({Song("Zebra", "Beatles", "Abbey"), Song("Bee Song", "Abba", "Zoo"), Song("Be Here", "Cream", "Best"),
                               Song("beep", "X", "Y")});
    // FindTypeAhead returns a position, which is turned into an entry index here so that the
    // checks still read the same after a sort. Bee Song, Be Here and beep all start with "be" when
    // case is ignored; entry 1 is the first of them in the order.
    EXPECT_EQ(EntryOfPosition(list, FindTypeAhead(list, "be")), 1);
    // The blank counts as part of the typed text, so "Bee Song" no longer matches and "Be Here"
    // does.
    EXPECT_EQ(EntryOfPosition(list, FindTypeAhead(list, "BE ")), 2);
    EXPECT_EQ(FindTypeAhead(list, "q"), -1);
    EXPECT_EQ(FindTypeAhead(list, ""), -1);
    list.sortColumn = kJukeboxColumnArtist;
    SortPlayOrder(list, false, false);
    // The artist order is Abba, Beatles, Cream, X, so the match is entry 0 at position 1.
    EXPECT_EQ(EntryOfPosition(list, FindTypeAhead(list, "be")), 0);  // by artist
    // The column is changed without sorting again: the field searched follows sortColumn at once,
    // while the walk still goes through the artist order. Of the albums only "Best" starts with
    // "be".
    list.sortColumn = kJukeboxColumnAlbum;
    EXPECT_EQ(EntryOfPosition(list, FindTypeAhead(list, "be")), 2);
    // A song the search hides is not found.
    list.sortColumn = 0;
    // "song" leaves only Bee Song visible, so it moves to position 0, and beep, though still in
    // the list, can no longer be reached by typing.
    FilterJukeboxList(list, "song");
    EXPECT_EQ(FindTypeAhead(list, "be"), 0);
    EXPECT_EQ(FindTypeAhead(list, "beep"), -1);
}

TEST(JukeboxList, DurationsAndTimes)
{
    struct Case {
        double seconds;
        UInt8 minutes, rest;
    };
    // Fractions are cut off, so 59.6 gives 59 and 187.4 gives 3:07. Where the seconds would come
    // to 0 they are stored as 1, which is why exactly two minutes reads 2:01 and 0.2 seconds reads
    // 0:01.
    for (const Case& c : {Case{120.0, 2, 1}, Case{187.4, 3, 7}, Case{59.6, 0, 59}, Case{0.2, 0, 1}}) {
        JukeboxEntry e;
        SetEntryDuration(e, c.seconds);
        EXPECT_EQ(e.minutes, c.minutes) << c.seconds;
        EXPECT_EQ(e.seconds, c.rest) << c.seconds;
    }
    JukeboxEntry untouched;
    // A length of zero leaves the entry's time as it was.
    SetEntryDuration(untouched, 0);
    EXPECT_EQ(untouched.seconds, 0);
    // The first flag asks for the two-digit hours form, the second rounds a fraction up to the
    // next second. So 120.3 becomes 121, or 2:01, a whole 187 is not raised, and 3725 splits into
    // 3600 + 120 + 5, or 01:02:05.
    EXPECT_EQ(FormatJukeboxTime(187, false, false), "3:07");
    EXPECT_EQ(FormatJukeboxTime(187, true, true), "00:03:07");
    EXPECT_EQ(FormatJukeboxTime(120.3, false, true), "2:01");
    EXPECT_EQ(FormatJukeboxTime(3725, true, false), "01:02:05");
    JukeboxList list = ListOf({Song("A"), Song("B"), Song("C")});
    SetCurrentPosition(list, 1);
    EXPECT_EQ(FormatPositionText(list), "2 of 3");
    EXPECT_EQ(TotalListSeconds(list), 3 * 190);
}

TEST(JukeboxList, ThePlayNextRulesWithTheSleepTimer)
{
    // Four-minute songs (4:00 exactly).
    auto four = [](const char* t) {
        JukeboxEntry e = Song(t, "", "", 0, 4);
        // Song always adds 10 seconds; clearing them makes each song 240 seconds, so the remaining
        // sleep time below comes out in round numbers.
        e.seconds = 0;
        return e;
    };
    struct Case {
        const char* what;
        SInt32 sleepSeconds;
        bool sleepTimer, overallLoop;
        std::vector<SInt32> next;  // after each song from position 0 on: the next position, -1 stop
        bool sleepsAtTheEnd;
        SInt32 secondsLeft;
    };
    // With 600 seconds set, the first two songs leave 360 and then 120. The third uses up the
    // rest, so the jukebox stops there even with Overall Loop on, and the time left is 0, not
    // -120. In the last case four songs take 960 of 7200 seconds, and the list's end stops play
    // before the time does.
    const Case cases[] = {
        {"ten minutes: the third song is the last", 600, true, true, {1, 2, -1}, true, 0},
        {"the time counts only with the timer on", 600, false, false, {1, 2, 3, -1}, false, 600},
        {"no time set: the list's end sleeps", 0, true, false, {1, 2, 3, -1}, true, 0},
        {"no time set and Overall Loop: round", 0, true, true, {1, 2, 3, 0}, false, 0},
        {"a time past the list's end", 7200, true, false, {1, 2, 3, -1}, true, 7200 - 4 * 240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JukeboxList list = ListOf({four("A"), four("B"), four("C"), four("D")});
        SetCurrentPosition(list, 0);
        // The remaining time is a global that JukeboxNextAfterSong counts down, so it must be set
        // afresh for each case and cleared after the loop, or it would carry over into the next
        // test.
        gJukeboxSleepSeconds = c.sleepSeconds;
        bool sleep = false;
        for (size_t i = 0; i < c.next.size(); ++i) {
            const SInt32 next = JukeboxNextAfterSong(list, c.overallLoop, false, c.sleepTimer, &sleep);
            EXPECT_EQ(next, c.next[i]) << "after song " << i;
            if (next < 0) break;
            // The sleep flag may be raised only together with a stop; while there is a next song
            // it has to stay false.
            EXPECT_FALSE(sleep);
            // The next call charges the length of whichever song is current, so the returned
            // position has to be made current before the loop goes on.
            SetCurrentPosition(list, next);
        }
        EXPECT_EQ(sleep, c.sleepsAtTheEnd);
        EXPECT_EQ(gJukeboxSleepSeconds, c.secondsLeft);
    }
    gJukeboxSleepSeconds = 0;
}

// ---- Presets ------------------------------------------------------------------------------

JukeboxPreset SamplePreset()
{
    // The values are chosen to show mix-ups: numbers that differ from the defaults, a 64-bit time
    // whose halves differ, a negative size, and an order that is the reverse of the entry order so
    // that a default order would not pass.
    JukeboxPreset p;
    p.settings.sortColumn = kJukeboxColumnTime;
    p.settings.current = 1;
    p.settings.columnWidths[1] = 117;
    p.settings.options = kJukeboxAutoSize | kJukeboxOverallLoop | kJukeboxFastScan;
    p.settings.colours[1][0] = 200;
    p.settings.fontName = "DejaVu Sans";
    p.settings.fontSize = 11;
    p.settings.fontStyle = 2;
    JukeboxEntry a = Song("First", "Band", "Album", 1999);
    a.modified = 0x01D0000012345678LL;
    a.size = -1;
    a.bitRate = 1411;
    a.fileType = 0x57415645;
    JukeboxEntry b = Song("Second");
    // Both flags are set so that reading back can show one of them kept and the other dropped.
    b.flags = kJukeboxHidden | kJukeboxMarked;
    p.entries = {a, b};
    p.order = {1, 0};
    return p;
}

TEST(JukeboxPreset, SavesAndReadsBackTheListAndItsSettings)
{
    const JukeboxPreset in = SamplePreset();
    const std::vector<UInt8> bytes = EncodeJukeboxPreset(in);
    // A version-6 file is a 656-byte header, a 4-byte count, the 498-byte entries, another 4-byte
    // count, and two bytes for each order number: 656 + 4 + 996 + 4 + 4 = 1664 bytes here.
    ASSERT_EQ(bytes.size(), 656u + 4 + 2 * 498 + 4 + 2 * 2);
    EXPECT_EQ(bytes[3], 6);
    // Worked through, bits 0, 1 and 7 give 1000 0011, which reads 1100 0001 from the other end.
    EXPECT_EQ(bytes[88], 0xC1);  // options byte 1 (bits 0, 1 and 7) with its bit order reversed
    JukeboxPreset out;
    ASSERT_EQ(DecodeJukeboxPreset(bytes.data(), bytes.size(), &out), noErr);
    EXPECT_EQ(out.settings.sortColumn, kJukeboxColumnTime);
    EXPECT_FALSE(out.settings.shuffled);
    EXPECT_EQ(out.settings.current, 1);
    EXPECT_EQ(out.settings.options, in.settings.options);
    EXPECT_EQ(out.settings.colours[1][0], 200);
    EXPECT_EQ(out.settings.fontName, "DejaVu Sans");
    EXPECT_EQ(out.settings.fontStyle, 2);
    ASSERT_EQ(out.entries.size(), 2u);
    const JukeboxEntry& a = out.entries[0];
    EXPECT_EQ(a.path, "/music/First.wav");
    EXPECT_EQ(a.title, "First");
    EXPECT_EQ(a.artist, "Band");
    EXPECT_EQ(a.year, 1999);
    EXPECT_EQ(a.modified, 0x01D0000012345678LL);
    EXPECT_EQ(a.size, -1);
    EXPECT_EQ(a.bitRate, 1411);
    EXPECT_EQ(a.fileType, 0x57415645u);
    // The hidden flag is kept; the marks are not.
    EXPECT_EQ(out.entries[1].flags, kJukeboxHidden);
    EXPECT_EQ(out.order, in.order);
}

TEST(JukeboxPreset, ReadingAFileAppliesOnlyTheOptionsAPresetCarries)
{
    const fs::path path = MediaTempPath("options.mjp");
    JukeboxList list = ListOf({Song("A"), Song("B"), Song("C")});
    SeedRandom(3);
    ShufflePlayOrder(list);
    // The flag is set by hand and not by a search, so the order is built again before the second
    // shuffle. That shuffle then mixes the two visible songs and leaves the hidden one last.
    list.entries[2].flags |= kJukeboxHidden;
    BuildPlayOrder(list);
    ShufflePlayOrder(list);
    const std::vector<SInt16> shuffled = list.order;
    JukeboxSettings saved;
    saved.shuffled = true;
    // All the option bits are switched on in the file, so any bit that reading should not take
    // over would show up in the result.
    saved.options = 0xFFFF;
    saved.searchText = "a b";
    ASSERT_EQ(WriteJukeboxPresetFile(path.string(), list, saved), noErr);

    JukeboxList loaded;
    JukeboxSettings settings;
    // The last argument is the options in force before reading. The result keeps those and takes
    // from the file only the bits in kJukeboxPresetOptionsV5, although the file was written from
    // 0xFFFF. The search text is not carried over either.
    ASSERT_EQ(ReadJukeboxPresetFile(path.string(), &loaded, &settings, kJukeboxFastScan | kJukeboxSleepTimer), noErr);
    EXPECT_TRUE(settings.shuffled);
    EXPECT_EQ(loaded.order, shuffled);
    EXPECT_EQ(loaded.visible, 2);  // the hidden song stays hidden without its search text
    EXPECT_TRUE(settings.searchText.empty());
    EXPECT_EQ(settings.options, kJukeboxFastScan | kJukeboxSleepTimer | kJukeboxPresetOptionsV5);
    EXPECT_FALSE(loaded.changed);
}

// A version-5 preset: a 640-byte header with its block markers at 8 and 16, and 494-byte entries.
std::vector<UInt8> Version5Preset(UInt32 entryCount, bool withAliases)
{
    // Starts from zeroes and sets only what the tests look at. Numbers are big-endian, so a small
    // value goes into the last byte of its field: the version at 3, the block markers at 11 and
    // 19.
    std::vector<UInt8> b(640);
    b[3] = 5;
    b[11] = 1;  // entries
    b[19] = 1;  // order
    b[88] = 0x01;  // options byte 1, bit 7 (Overall Loop) reversed
    b[92] = 10;
    auto put32 = [&](UInt32 v) {
        for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<UInt8>(v >> s));
    };
    // The count in front of a block is in bytes, not entries: two entries give 988.
    put32(494 * entryCount);
    for (UInt32 i = 0; i < entryCount; ++i) {
        // Path and title are stored as a length byte followed by the text: the path length at 6
        // with text from 7, the title length at 266 with text from 267. A path of 255 bytes would
        // end just before the kind at 262.
        std::vector<UInt8> e(494);
        const std::string path = "/old/song" + std::to_string(i) + ".aif";
        e[6] = static_cast<UInt8>(path.size());
        std::memcpy(&e[7], path.data(), path.size());
        e[262] = kJukeboxKindPcm;
        e[264] = 1;
        e[266] = 4;
        std::memcpy(&e[267], "Song", 4);
        if (withAliases) e[493] = 1;  // the alias marker at 490
        b.insert(b.end(), e.begin(), e.end());
    }
    // One alias block follows for each entry, between the entries and the order: a 4-byte size and
    // that many filler bytes. A reader that does not step over them would take their bytes for the
    // order block.
    if (withAliases)
        for (UInt32 i = 0; i < entryCount; ++i) {
            put32(6);
            for (int k = 0; k < 6; ++k) b.push_back(0xAA);
        }
    put32(2 * entryCount);
    // The order is written back to front, so three entries give 2, 1, 0 and cannot be confused
    // with a default order. Only the low byte of each number is filled in, which limits the
    // builder to 256 entries.
    for (UInt32 i = 0; i < entryCount; ++i) {
        b.push_back(0);
        b.push_back(static_cast<UInt8>(entryCount - 1 - i));
    }
    return b;
}

TEST(JukeboxPreset, ReadsOlderVersionsAndRefusesDamage)
{
    JukeboxPreset out;
    // Both layouts decode into the same object, so the second pass also shows that a decode
    // replaces the earlier entries and does not add to them.
    for (bool aliases : {false, true}) {
        const std::vector<UInt8> v5 = Version5Preset(3, aliases);
        ASSERT_EQ(DecodeJukeboxPreset(v5.data(), v5.size(), &out), noErr) << aliases;
        ASSERT_EQ(out.entries.size(), 3u);
        EXPECT_EQ(out.entries[2].path, "/old/song2.aif");
        EXPECT_EQ(out.entries[1].title, "Song");
        EXPECT_EQ(out.entries[0].minutes, 1);
        EXPECT_EQ(out.order, (std::vector<SInt16>{2, 1, 0}));
        EXPECT_EQ(out.settings.options, kJukeboxOverallLoop);
        EXPECT_EQ(out.settings.colours[0][0], 10);
    }

    std::vector<UInt8> bad = Version5Preset(2, false);
    // An unknown version is refused with -1 before anything else matters. Calling the same bytes
    // version 6 and passing only 600 of them cuts into the 656-byte header, which gives a
    // different error.
    bad[3] = 7;
    EXPECT_EQ(DecodeJukeboxPreset(bad.data(), bad.size(), &out), -1);
    bad[3] = 6;
    EXPECT_EQ(DecodeJukeboxPreset(bad.data(), 600, &out), eofErr);
    // A block count past the end of the file, or one that is no whole number of entries.
    std::vector<UInt8> big = Version5Preset(2, false);
    // Byte 640 is the top byte of the entry block's count, so 988 (0x000003DC) turns into
    // 0x7F0003DC, far more than the file holds. The decode must fail and leave no entries in the
    // output.
    big[640] = 0x7F;
    EXPECT_EQ(DecodeJukeboxPreset(big.data(), big.size(), &out), ioErr);
    EXPECT_TRUE(out.entries.empty());
    std::vector<UInt8> odd = Version5Preset(2, false);
    // Byte 643 is the low byte of the same count: 987 bytes fit in the file but are not a multiple
    // of 494.
    odd[643] = static_cast<UInt8>(odd[643] - 1);
    EXPECT_EQ(DecodeJukeboxPreset(odd.data(), odd.size(), &out), ioErr);
    // A cut order block keeps the entries read before it, and reading the file mends the order.
    std::vector<UInt8> cut = Version5Preset(3, false);
    // The order block still claims 6 bytes, but only two of its three numbers are left.
    cut.resize(cut.size() - 2);
    EXPECT_EQ(DecodeJukeboxPreset(cut.data(), cut.size(), &out), ioErr);
    EXPECT_EQ(out.entries.size(), 3u);
    EXPECT_FALSE(out.hasOrder);
    const fs::path path = MediaTempPath("cut.mjp");
    velto::test::WriteBytes(path, cut);
    JukeboxList list = ListOf({Song("Kept")});
    JukeboxSettings settings;
    // The error is returned and yet the list is replaced: "Kept" gives way to the three entries
    // read before the cut, with a usable order. A caller must therefore not take ioErr to mean
    // that the list is untouched.
    EXPECT_EQ(ReadJukeboxPresetFile(path.string(), &list, &settings, 0), ioErr);
    EXPECT_EQ(list.entries.size(), 3u);
    EXPECT_TRUE(IsPermutation(list.order, 3));
    // A file that is no preset leaves the list as it was.
    velto::test::WriteBytes(path, bad = std::vector<UInt8>(700, 0));
    // Here the version is 0, so reading stops at the header, and the three entries from the cut
    // file are still listed.
    EXPECT_EQ(ReadJukeboxPresetFile(path.string(), &list, &settings, 0), -1);
    EXPECT_EQ(list.entries.size(), 3u);
}

// ---- The folder scan ------------------------------------------------------------------------

TEST(JukeboxScan, AddsTheSongsOfAFolderAndTakesMissingTagsFromThePath)
{
    const fs::path root = MediaTempPath("jukebox_scan");
    fs::remove_all(root);
    const fs::path album = root / "Artists" / "Band" / "Album";
    fs::create_directories(album);
    RunSox("-n -r 44100 -c 2 -b 16 \"" + (album / "01 Song.wav").string() + "\" synth 2 sine 440");
    RunSox("-n -r 48000 -c 1 -b 24 \"" + (album / "02 Other.aif").string() + "\" synth 1.5 sine 440");
    // A file whose name starts with a dot is passed over even though its contents are a playable
    // song. The text file, the MIDI file and the truncated WAV written next to it add nothing
    // either.
    fs::copy_file(album / "01 Song.wav", album / ".01 Song.wav");
    velto::test::WriteBytes(album / "notes.txt", {'x'});
    velto::test::WriteBytes(album / "song.mid", {'M', 'T', 'h', 'd'});
    velto::test::WriteBytes(album / "broken.wav", {'R', 'I', 'F', 'F'});
    // Five levels below the folder is too deep.
    const fs::path deep = root / "1" / "2" / "3" / "4" / "5";
    fs::create_directories(deep);
    fs::copy_file(album / "01 Song.wav", deep / "deep.wav");
    // Four levels down is the deepest folder still scanned, so this copy is found while the one a
    // level below is not.
    fs::copy_file(album / "01 Song.wav", root / "1" / "2" / "3" / "4" / "shallow.wav");

    JukeboxList list;
    ASSERT_EQ(LoadJukeboxFolder(list, root.string(), true, 0), noErr);
    std::vector<std::string> titles;
    for (const JukeboxEntry& e : list.entries) titles.push_back(e.title);
    // Folder "1" is walked before "Artists", and the files within a folder come in name order.
    // Without tags the title is the file name, the album the folder holding it and the artist the
    // folder above that.
    EXPECT_EQ(titles, (std::vector<std::string>{"shallow.wav", "01 Song.wav", "02 Other.aif"}));
    const JukeboxEntry& song = list.entries[1];
    EXPECT_EQ(song.album, "Album");
    EXPECT_EQ(song.artist, "Band");
    EXPECT_EQ(song.kind, kJukeboxKindPcm);
    EXPECT_EQ(song.minutes * 60 + song.seconds, 2);
    // 44100 frames of two 16-bit channels make 1,411,200 bits a second, stored as whole kilobits.
    EXPECT_EQ(song.bitRate, 1411);
    EXPECT_GT(song.modified, 0);
    EXPECT_EQ(song.size, static_cast<SInt32>(fs::file_size(album / "01 Song.wav")));
    EXPECT_EQ(list.entries[2].fileType, 0x41494646u);  // 'AIFF'
    EXPECT_FALSE(list.changed);

    // Adding again finds nothing new; a file written after the newest listed one is added.
    ASSERT_EQ(LoadJukeboxFolder(list, root.string(), false, NewestModifiedTime(list)), noErr);
    EXPECT_EQ(list.entries.size(), 3u);
    fs::copy_file(album / "01 Song.wav", album / "03 New.wav");
    // The time is pushed an hour ahead so that the new file is clearly newer than the listed ones,
    // however coarse the file system's clock is.
    fs::last_write_time(album / "03 New.wav", fs::file_time_type::clock::now() + std::chrono::hours(1));
    ASSERT_EQ(LoadJukeboxFolder(list, root.string(), false, NewestModifiedTime(list)), noErr);
    ASSERT_EQ(list.entries.size(), 4u);
    EXPECT_EQ(list.entries[3].title, "03 New.wav");
    // A folder that is missing is refused before the list is cleared, even though the call asks
    // for a replacement.
    EXPECT_EQ(LoadJukeboxFolder(list, (root / "missing").string(), true, 0), fnfErr);
    EXPECT_EQ(list.entries.size(), 4u);
}

TEST(JukeboxScan, DroppedFilesAndFoldersGoInTogetherAtTheDropRow)
{
    const fs::path root = MediaTempPath("jukebox_drop");
    fs::remove_all(root);
    fs::create_directories(root / "Folder" / "Inner");
    RunSox("-n -r 44100 -c 1 -b 16 \"" + (root / "loose.wav").string() + "\" synth 1 sine 440");
    fs::copy_file(root / "loose.wav", root / "Folder" / "b.wav");
    fs::copy_file(root / "loose.wav", root / "Folder" / "Inner" / "a.wav");
    velto::test::WriteBytes(root / "Folder" / "notes.txt", {'x'});
    velto::test::WriteBytes(root / "broken.wav", {'R', 'I', 'F', 'F'});

    struct Case {
        const char* name;
        std::vector<std::string> dropped;  // under root
        SInt32 position;
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        // A folder is walked in name order, the file after it; both go in before "Y".
        {"between rows", {"Folder", "loose.wav"}, 1, {"X", "a.wav", "b.wav", "loose.wav", "Y", "Z"}},
        {"at the top", {"loose.wav"}, 0, {"loose.wav", "X", "Y", "Z"}},
        {"no row (the end)", {"loose.wav"}, -1, {"X", "Y", "Z", "loose.wav"}},
        {"past the rows", {"loose.wav"}, 7, {"X", "Y", "Z", "loose.wav"}},
        // Files no reader takes and paths that are not there add nothing.
        {"nothing playable", {"broken.wav", "missing.wav", "Folder/notes.txt"}, 1, {"X", "Y", "Z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JukeboxList list = ListOf({Song("X"), Song("Y"), Song("Z")});
        // Z sits behind most of the drop rows, so its position has to move with the songs put in
        // ahead of it; the check after the drop looks at the title, not the number.
        SetCurrentPosition(list, 2);  // Z
        // Cleared after the list is built, so that the flag checked below can only come from the
        // drop. A drop that adds nothing must leave it false.
        list.changed = false;
        std::vector<std::string> paths;
        for (const std::string& d : c.dropped) paths.push_back((root / d).string());
        // Starts at -1 so that a count that is never written would fail the cases expecting 0.
        SInt32 added = -1;
        ASSERT_EQ(AddDroppedItems(list, paths, c.position, &added), noErr);
        EXPECT_EQ(TitlesInOrder(list), c.titles);
        EXPECT_EQ(added, static_cast<SInt32>(c.titles.size()) - 3);
        EXPECT_EQ(list.changed, added > 0);
        EXPECT_EQ(list.entries[static_cast<size_t>(EntryOfPosition(list, list.current))].title, "Z");
        EXPECT_EQ(list.saved, list.order);
    }
}

TEST(JukeboxFiles, DisabledSongsMoveBesideThemselvesAndDeletedOnesToTheTrash)
{
    const fs::path root = MediaTempPath("jukebox_files");
    fs::remove_all(root);
    fs::create_directories(root / "a");
    fs::create_directories(root / "b");
    // Four bytes are no playable song, but they are enough here, because disabling and recycling
    // only move files.
    for (const char* name : {"a/one.wav", "a/two.wav", "a/three.wav", "b/one.wav"})
        velto::test::WriteBytes(root / name, {'R', 'I', 'F', 'F'});
    JukeboxList list;
    for (const char* name : {"a/one.wav", "a/two.wav", "a/three.wav", "b/one.wav"}) {
        JukeboxEntry e = Song(fs::path(name).stem().string());
        e.path = (root / name).string();
        ASSERT_EQ(AddJukeboxEntry(list, -1, std::move(e)), noErr);
    }

    // One and three go into "Disabled" beside them and off the list; two stays.
    MarkOnlyPosition(list, 0);
    // MarkOnlyPosition sets the first mark; ToggleMarkAt adds another without taking the first
    // away.
    ToggleMarkAt(list, 2);
    EXPECT_TRUE(IsPositionMarked(list, 2));
    ASSERT_EQ(DisableMarkedSongs(list), noErr);
    EXPECT_TRUE(fs::exists(root / "a" / "Disabled" / "one.wav"));
    EXPECT_TRUE(fs::exists(root / "a" / "Disabled" / "three.wav"));
    EXPECT_FALSE(fs::exists(root / "a" / "one.wav"));
    // Each song goes into a "Disabled" folder beside its own file, so the file of the same name in
    // folder b is not affected and stays listed.
    EXPECT_EQ(TitlesInOrder(list), (std::vector<std::string>{"two", "one"}));
    // A song whose file has gone stays listed, and the walk reports it.
    fs::remove(root / "a" / "two.wav");
    MarkOnlyPosition(list, 0);
    // If the move fails, the entry must stay in the list without the disabled flag, so that the
    // list keeps matching what is on disk.
    EXPECT_EQ(DisableMarkedSongs(list), fnfErr);
    EXPECT_EQ(list.entries.size(), 2u);
    EXPECT_FALSE(list.entries[0].flags & kJukeboxDisabled);

    // Deleted songs go to the trash with where they came from; a second file of the same name
    // does not take the first one's place there.
    const fs::path trash = root / "data" / "Trash";
    // Points the trash at the test's own folder, so nothing lands in the user's real one. The
    // variable is removed again once the files have been moved.
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    // The first one.wav went into "Disabled", so it is written anew and trashed directly. That
    // takes the name one.wav in the trash before the song from folder b arrives.
    velto::test::WriteBytes(root / "a" / "one.wav", {'x'});
    EXPECT_EQ(ShellMoveToTrash((root / "a" / "one.wav").string()), 0);
    MarkOnlyPosition(list, 1);
    RecycleMarkedSongs(list);
    unsetenv("XDG_DATA_HOME");
    EXPECT_FALSE(fs::exists(root / "b" / "one.wav"));
    EXPECT_TRUE(fs::exists(trash / "files" / "one.wav"));
    EXPECT_TRUE(fs::exists(trash / "files" / "one.wav.2"));
    // The record is named after the file's name inside the trash, "one.wav.2", while its Path line
    // gives the place the file came from.
    std::ifstream record(trash / "info" / "one.wav.2.trashinfo");
    std::string header, path;
    std::getline(record, header);
    std::getline(record, path);
    EXPECT_EQ(header, "[Trash Info]");
    EXPECT_EQ(path, "Path=" + FileUriOfPath((root / "b" / "one.wav").string()).substr(7));
    EXPECT_EQ(ShellMoveToTrash((root / "b" / "missing.wav").string()), ENOENT);
}

TEST(JukeboxFiles, GetInfoReadsEachKindOfSongThroughItsReader)
{
    const fs::path folder = MediaTempPath("jukebox_info");
    fs::remove_all(folder);
    fs::create_directories(folder);
    // The kind is set by hand, because it decides which reader ReadJukeboxFileFacts goes through.
    // Ogg Vorbis has no sample size of its own and is reported as 16 bits.
    const struct {
        const char* name;
        const char* sox;
        UInt8 kind;
        const char* type;
        double rate;
        SInt32 bits, channels;
    } cases[] = {
        {"pcm.wav", "-r 44100 -c 2 -b 16", kJukeboxKindPcm, "16-bit little-endian integer", 44100, 16, 2},
        {"deep.aif", "-r 48000 -c 1 -b 24", kJukeboxKindPcm, "24-bit big-endian integer", 48000, 24, 1},
        {"lossless.flac", "-r 96000 -c 2 -b 24", kJukeboxKindFlac, "Free Lossless Audio Codec", 96000, 24, 2},
        {"vorbis.ogg", "-r 32000 -c 1", kJukeboxKindOgg, "Ogg Vorbis Audio File", 32000, 16, 1},
    };
    for (const auto& c : cases) {
        const fs::path file = folder / c.name;
        RunSox(std::string("-n ") + c.sox + " \"" + file.string() + "\" synth 0.5 sine 440");
        JukeboxEntry e = Song(c.name);
        e.path = file.string();
        e.kind = c.kind;
        JukeboxFileFacts facts;
        ASSERT_EQ(ReadJukeboxFileFacts(e, &facts), noErr) << c.name;
        EXPECT_EQ(facts.typeText, c.type) << c.name;
        EXPECT_DOUBLE_EQ(facts.rate, c.rate) << c.name;
        EXPECT_EQ(facts.bits, c.bits) << c.name;
        EXPECT_EQ(facts.channels, c.channels) << c.name;
    }
    JukeboxEntry gone = Song("gone");
    gone.path = (folder / "gone.wav").string();
    JukeboxFileFacts facts;
    EXPECT_NE(ReadJukeboxFileFacts(gone, &facts), noErr);
}

TEST(JukeboxFiles, SongsAreWrittenAgainInAnotherFormatBesideThemselves)
{
    const fs::path folder = MediaTempPath("jukebox_convert");
    fs::remove_all(folder);
    fs::create_directories(folder);
    // The order of the cases matters: the last one repeats the first and expects "a 2.aif",
    // because the first has already made "a.aif". The 8-bit case crosses from unsigned WAV samples
    // to signed AIFF ones, so the bytes change while the decoded sound must not.
    const struct {
        const char* source;
        const char* sox;
        UInt8 kind;
        SongFormat format;
        const char* made;
        const char* codec;  // as ffprobe names it
        bool sameSamples;   // PCM to PCM keeps every sample
    } cases[] = {
        {"a.wav", "-r 44100 -c 2 -b 16", kJukeboxKindPcm, SongFormat::Aiff, "a.aif", "codec_name=pcm_s16be", true},
        {"b.aif", "-r 48000 -c 1 -b 24", kJukeboxKindPcm, SongFormat::Wav, "b.wav", "codec_name=pcm_s24le", true},
        {"c.wav", "-r 22050 -c 1 -b 8", kJukeboxKindPcm, SongFormat::Aiff, "c.aif", "codec_name=pcm_s8", true},
        {"d.flac", "-r 44100 -c 2 -b 16", kJukeboxKindFlac, SongFormat::Wav, "d.wav", "codec_name=pcm_s16le", true},
        {"e.wav", "-r 44100 -c 2 -b 16", kJukeboxKindPcm, SongFormat::Flac, "e.flac", "codec_name=flac", false},
        {"f.aif", "-r 44100 -c 1 -b 16", kJukeboxKindPcm, SongFormat::Ogg, "f.ogg", "codec_name=vorbis", false},
        {"g.ogg", "-r 44100 -c 2", kJukeboxKindOgg, SongFormat::Mp3, "g.mp3", "codec_name=mp3", false},
        // The name is taken: the new file takes the next free one.
        {"a.wav", "-r 44100 -c 2 -b 16", kJukeboxKindPcm, SongFormat::Aiff, "a 2.aif", "codec_name=pcm_s16be", true},
    };
    for (const auto& c : cases) {
        const fs::path source = folder / c.source;
        // A source that is already there is used again, so a.wav is made once for its two cases.
        if (!fs::exists(source)) RunSox(std::string("-n ") + c.sox + " \"" + source.string() + "\" synth 0.5 sine 440 vol 0.5");
        JukeboxEntry e = Song(c.source);
        e.path = source.string();
        e.kind = c.kind;
        std::string made;
        ASSERT_EQ(ConvertJukeboxSong(e, c.format, &made), noErr) << c.source;
        EXPECT_EQ(made, (folder / c.made).string());
        const std::string probed = velto::test::FfprobeStream(made);
        EXPECT_NE(probed.find(c.codec), std::string::npos) << c.made << ": " << probed;
        // Compares decoded samples and not file bytes, as the headers and the byte order differ
        // between the formats.
        if (c.sameSamples) {
            EXPECT_EQ(velto::test::FfmpegSamples(made), velto::test::FfmpegSamples(source)) << c.made;
        }
        EXPECT_TRUE(fs::exists(source));
    }
    // A song no reader takes is refused and leaves nothing behind.
    velto::test::WriteBytes(folder / "broken.wav", {'R', 'I', 'F', 'F', 1, 0, 0, 0});
    JukeboxEntry broken = Song("broken");
    broken.path = (folder / "broken.wav").string();
    std::string made;
    // After a refusal the output path must still be empty and no half-written file may be left in
    // the folder.
    EXPECT_NE(ConvertJukeboxSong(broken, SongFormat::Aiff, &made), noErr);
    EXPECT_TRUE(made.empty());
    EXPECT_FALSE(fs::exists(folder / "broken.aif"));
}

TEST(JukeboxTags, Mp3TagsAreReadWhenListedAndWrittenBackWhenEdited)
{
    const fs::path folder = MediaTempPath("jukebox_tags");
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path tagged = folder / "tagged.mp3";
    const fs::path bare = folder / "bare.mp3";
    // The title literal is split after \x9C because a hex escape takes in as many hex digits as
    // follow, and the "be" of "ber" would be read as part of it.
    velto::test::RunFfmpeg("-f lavfi -i sine=frequency=440:duration=2 -ac 1 -id3v2_version 3 -write_id3v1 1 "
                           "-metadata title=\"\xC3\x9C" "ber Song\" -metadata artist=Band -metadata album=LP "
                           "-metadata date=1999 \"" + tagged.string() + "\"");
    // Made without an ID3v2 tag, so the song has nothing to be named from except its path.
    velto::test::RunFfmpeg("-f lavfi -i sine=frequency=440:duration=2 -ac 1 -write_xing 0 -id3v2_version 0 \"" +
                           bare.string() + "\"");

    // Listing reads the tags (a title outside ASCII comes back as it was written); a song
    // without tags is named from its path.
    JukeboxList list;
    ASSERT_EQ(LoadJukeboxFolder(list, folder.string(), true, 0), noErr);
    ASSERT_EQ(list.entries.size(), 2u);
    const JukeboxEntry* song = nullptr;
    const JukeboxEntry* plain = nullptr;
    // The conditional picks which of the two pointers to assign, so the check does not depend on
    // the order the scan found the files in. The pointers lead into list.entries and hold only
    // while that vector is not changed.
    for (const JukeboxEntry& e : list.entries) (e.path == tagged.string() ? song : plain) = &e;
    ASSERT_TRUE(song && plain);
    EXPECT_EQ(song->title, "\xC3\x9C" "ber Song");
    EXPECT_EQ(song->artist, "Band");
    EXPECT_EQ(song->album, "LP");
    EXPECT_EQ(song->year, 1999);
    EXPECT_TRUE(HasId3Tags(*song));
    EXPECT_EQ(plain->title, "bare.mp3");

    // A title too long for ID3v1 is written into ID3v2 and read back whole, the other tags kept.
    JukeboxEntry edited = *plain;
    // 38 characters, while an ID3v1 title field holds 30 bytes, so only ID3v2 can give it back in
    // full.
    edited.title = "A title of more than thirty characters";
    edited.year = 2024;
    ASSERT_EQ(WriteEntryId3Tags(edited), noErr);
    SongTags back;
    ASSERT_EQ(ReadId3Tags(bare.string(), &back), noErr);
    EXPECT_EQ(back.title, edited.title);
    EXPECT_EQ(back.year, "2024");
    EXPECT_EQ(back.artist, plain->artist);
    // Other programs read the tag the same.
    const std::string probed = velto::test::FfprobeTags(bare);
    EXPECT_NE(probed.find("title=" + edited.title), std::string::npos) << probed;
    EXPECT_NE(probed.find("2024"), std::string::npos) << probed;
    // An empty field means that the tag already in the file is kept, which is why the artist is
    // still "Band" after this write.
    ASSERT_EQ(WriteId3Tags(tagged.string(), SongTags{"N\xC3\xA9o \xE2\x99\xAA", "", "", ""}), noErr);
    ASSERT_EQ(ReadId3Tags(tagged.string(), &back), noErr);
    EXPECT_EQ(back.title, "N\xC3\xA9o \xE2\x99\xAA");
    EXPECT_EQ(back.artist, "Band");
    EXPECT_NE(velto::test::FfprobeTags(tagged).find("title=N\xC3\xA9o \xE2\x99\xAA"), std::string::npos);
    // Decodes the file to nowhere, which takes ffmpeg through the sound that follows the rewritten
    // tag.
    velto::test::RunFfmpeg("-i \"" + tagged.string() + "\" -f null -");

    // A file that cannot be written is refused and left as it was.
    const auto size = fs::file_size(tagged);
    fs::permissions(tagged, fs::perms::owner_read, fs::perm_options::replace);
    // The superuser can write in spite of the permission bits, so the refusal is checked only if
    // the file really cannot be written by this process.
    if (access(tagged.c_str(), W_OK) != 0) {
        EXPECT_EQ(WriteId3Tags(tagged.string(), SongTags{"Other", "", "", ""}), -61);
        EXPECT_EQ(fs::file_size(tagged), size);
    }
    fs::permissions(tagged, fs::perms::owner_all, fs::perm_options::replace);
    EXPECT_EQ(ReadId3Tags("", &back), -43);
}

TEST(JukeboxScan, TakesTheLengthOfOggAndFlacSongsAndTheTagsOfOggOnes)
{
    const fs::path dir = MediaTempPath("jukebox_codecs");
    fs::create_directories(dir);
    const fs::path wav = dir / "tone.wav";
    RunSox("-n -r 44100 -c 2 -b 16 \"" + wav.string() + "\" synth 3 sine 440");
    ASSERT_EQ(std::system(("oggenc -Q -t 'A Title' -a 'An Artist' -l 'An Album' -c YEAR=1999 -o '" + (dir / "t.ogg").string() +
                           "' '" + wav.string() + "'").c_str()), 0);
    ASSERT_EQ(std::system(("flac -s -f -o '" + (dir / "t.flac").string() + "' '" + wav.string() + "'").c_str()), 0);
    JukeboxList list;
    JukeboxScan scan;
    // The result is the number of songs added. The same scan object is handed to both calls.
    ASSERT_EQ(ScanJukeboxFile(list, scan, (dir / "t.ogg").string()), 1);
    ASSERT_EQ(ScanJukeboxFile(list, scan, (dir / "t.flac").string()), 1);
    // These references are taken only after both scans, since adding an entry can move the
    // vector's contents and leave an earlier reference dangling.
    const JukeboxEntry& ogg = list.entries[0];
    EXPECT_EQ(ogg.title, "A Title");
    EXPECT_EQ(ogg.artist, "An Artist");
    EXPECT_EQ(ogg.album, "An Album");
    EXPECT_EQ(ogg.year, 1999);
    EXPECT_EQ(ogg.minutes * 60 + ogg.seconds, 3);
    EXPECT_GT(ogg.bitRate, 0);
    const JukeboxEntry& flac = list.entries[1];
    EXPECT_EQ(flac.kind, kJukeboxKindFlac);
    EXPECT_EQ(flac.minutes * 60 + flac.seconds, 3);
    EXPECT_GT(flac.bitRate, 0);
    EXPECT_EQ(flac.title, "t.flac");  // from the path
}

TEST(JukeboxScan, MeasuresMp3FilesFromTheirFirstFrameHeader)
{
    // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, stereo, after some bytes of junk.
    std::vector<UInt8> head(2048, 0);
    head[10] = 0xFF;  // no frame header: the next byte fails the sync
    const size_t at = 100;
    head[at] = 0xFF;
    head[at + 1] = 0xFB;
    head[at + 2] = 0x90;
    head[at + 3] = 0x00;
    SInt32 rate = 0;
    // The 100 bytes of junk do not count as sound: 160100 - 100 leaves 160000 bytes, or 1,280,000
    // bits, which at 128 kbit/s last 10 seconds.
    EXPECT_EQ(EstimateMp3Duration(head.data(), head.size(), 160100, &rate), 10);
    EXPECT_EQ(rate, 128);
    // A Xing header with a frame count and a byte count sets the mean bit rate.
    const size_t xing = at + 36;
    std::memcpy(&head[xing], "Xing", 4);
    // The two low flag bits say that the frame count and the byte count are present, in that
    // order, as big-endian numbers.
    head[xing + 7] = 3;
    // A frame holds 1152 samples, so 418 bytes a frame at 44.1 kHz come to 418 * 8 * 44100 / 1152,
    // about 128,012 bits a second.
    const UInt32 frames = 100, bytes = 41800;  // 418 bytes a frame: 128 kbit/s
    for (int k = 0; k < 4; ++k) {
        head[xing + 8 + static_cast<size_t>(k)] = static_cast<UInt8>(frames >> (24 - 8 * k));
        head[xing + 12 + static_cast<size_t>(k)] = static_cast<UInt8>(bytes >> (24 - 8 * k));
    }
    EXPECT_EQ(EstimateMp3Duration(head.data(), head.size(), 160100, &rate), 10);
    EXPECT_EQ(rate, 128);
    // A constant-rate stream's "Info" header counts the same, though the frame that carries it
    // says 64 kbit/s.
    head[at + 2] = 0x50;
    std::memcpy(&head[xing], "Info", 4);
    EXPECT_EQ(EstimateMp3Duration(head.data(), head.size(), 160100, &rate), 10);
    EXPECT_EQ(rate, 128);
    // The sync bits match at each position here, but the remaining header fields are not valid, so
    // no frame may be accepted. The rate must be set to 0 and not left at the 128 from the call
    // before.
    std::vector<UInt8> none(4096, 0xFF);
    EXPECT_EQ(EstimateMp3Duration(none.data(), none.size(), 4096, &rate), 0);
    EXPECT_EQ(rate, 0);
}

// ---- The player's stream ----------------------------------------------------------------------

struct PlayerChannel {
    EngineChannel channel;
    std::vector<UInt8> half;
    PlayerChannel(SInt32 channels, bool floats, UInt32 frames)
    {
        // One half of the stream buffer holds the given number of frames, with 4 bytes a sample
        // for float processing and 2 otherwise: 4096 mono 16-bit frames take 8192 bytes. The
        // vector is exactly that long, so a refill must not write past sourceBytes.
        channel.streamChannels = channels;
        channel.processBits = floats ? 32 : 16;
        channel.sourceBytes = frames * static_cast<UInt32>(channels) * (floats ? 4u : 2u);
        half.resize(channel.sourceBytes);
    }
};

TEST(JukeboxPlayer, StreamsEachPcmFileToItsEnd)
{
    const fs::path dir = MediaTempPath("jukebox_play");
    fs::create_directories(dir);
    struct Case {
        const char* name;
        const char* sox;
        double seconds;
        bool floats;
        const char* encoder = nullptr;  // makes the song (OUT) from the file sox made (IN)
    };
    const Case cases[] = {
        {"a.wav", "-r 44100 -c 2 -b 16", 2.0, false},
        {"b.aif", "-r 48000 -c 2 -b 24", 1.5, true},
        {"c.wav", "-r 48000 -c 1 -b 16", 1.0, false},
        {"d.caf", "-r 22050 -c 2 -b 32 -e floating-point", 1.0, true},
        {"e.flac", "-r 44100 -c 2 -b 24", 1.5, true, "flac -s -f -o OUT IN"},
        {"f.ogg", "-r 48000 -c 1 -b 16", 1.0, false, "oggenc -Q -o OUT IN"},
        {"g.mp3", "-r 44100 -c 2 -b 16", 2.0, true, "lame --quiet IN OUT"},
        // Movies: one whose sound is PCM, one compressed without loss.
        {"h.mov", "-r 44100 -c 2 -b 16", 1.5, false, "ffmpeg -loglevel error -y -i IN -c:a pcm_s16le OUT"},
        {"i.m4a", "-r 48000 -c 1 -b 16", 2.0, false, "ffmpeg -loglevel error -y -i IN -c:a alac OUT"},
    };
    for (const Case& c : cases) {
        const fs::path path = dir / c.name;
        // A case with an encoder first gets a plain WAV with ".wav" added to its name, and the
        // encoder turns that into the song. Without an encoder, sox writes the song itself.
        const fs::path made = c.encoder ? dir / (std::string(c.name) + ".wav") : path;
        RunSox("-n " + std::string(c.sox) + " \"" + made.string() + "\" synth " + std::to_string(c.seconds) + " sine 440 vol 0.5");
        if (c.encoder) {
            std::string cmd = c.encoder;
            cmd.replace(cmd.find("OUT"), 3, "'" + path.string() + "'");
            cmd.replace(cmd.find("IN"), 2, "'" + made.string() + "'");
            ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        }
        JukeboxList list;
        JukeboxScan scan;
        ASSERT_EQ(ScanJukeboxFile(list, scan, path.string()), 1) << c.name;
        ASSERT_EQ(OpenJukeboxPlayer(list, 0), noErr) << c.name;
        JukeboxPlayer& p = gJukeboxPlayer;
        // The ratio is source frames for each output frame at 48 kHz: 44100 gives 0.91875. The
        // checks below therefore count 48000 frames to the second, whatever the file's own rate.
        p.baseRatio = p.sampleRate / 48000.0f;
        PlayerChannel ch(p.converter.channels, c.floats, 4096);
        UInt64 frames = 0;
        float loudest = 0;
        // Refills alternate between the two halves and go on until two in a row of the stream's
        // end have come back empty. The limit of 200 refills, about 17 seconds of sound, ends the
        // loop if the end is never reported; the longest song lasts 2 seconds.
        for (int refill = 0; refill < 200 && p.emptyRefills.load() < 2; ++refill) {
            ASSERT_EQ(RefillJukeboxHalf(&ch.channel, static_cast<UInt32>(refill & 1), ch.half.data(), 0), noErr);
            // A half not marked valid carries no sound, so it is not counted.
            if (!ch.channel.halfValid[refill & 1].load()) continue;
            frames += 4096;
            for (size_t i = 0; i < 4096u * static_cast<size_t>(ch.channel.streamChannels); ++i) {
                const float v = c.floats ? reinterpret_cast<const float*>(ch.half.data())[i]
                                         : reinterpret_cast<const SInt16*>(ch.half.data())[i] / 32768.0f;
                loudest = std::max(loudest, std::abs(v));
            }
        }
        EXPECT_EQ(p.emptyRefills.load(), 2u) << c.name;
        EXPECT_EQ(p.position, p.byteCount) << c.name;
        // Whole halves: the last one is padded with silence.
        EXPECT_NEAR(static_cast<double>(frames), c.seconds * 48000, 4096) << c.name;
        // The tone was made at half volume. The files sox wrote and the FLAC one must keep that
        // peak within 0.02; the other encoded ones get 0.06.
        EXPECT_NEAR(loudest, 0.5, c.encoder && std::string(c.name).find(".flac") == std::string::npos ? 0.06 : 0.02) << c.name;
        // The listed length is rounded to the nearest second, with at least one: 1.5 gives 2.
        EXPECT_EQ(list.entries[0].minutes * 60 + list.entries[0].seconds, std::max(1, static_cast<int>(c.seconds + 0.5)));
        // The player is a global, so it has to be let go before the next case opens another song
        // in it.
        StopJukeboxPlayback();
    }
}

TEST(JukeboxPlayer, ASeekWhileStoppedLeavesTheCurrentSongReadyAtThatPlace)
{
    const fs::path dir = MediaTempPath("jukebox_seek");
    fs::create_directories(dir);
    RunSox("-n -r 44100 -c 2 -b 16 \"" + (dir / "two.wav").string() + "\" synth 2 sine 440");
    RunSox("-n -r 48000 -c 1 -b 24 \"" + (dir / "four.wav").string() + "\" synth 4 sine 440");
    JukeboxList list;
    JukeboxScan scan;
    ASSERT_EQ(ScanJukeboxFile(list, scan, (dir / "two.wav").string()), 1);
    ASSERT_EQ(ScanJukeboxFile(list, scan, (dir / "four.wav").string()), 1);
    ASSERT_EQ(AddJukeboxEntry(list, -1, Song("gone")), noErr);  // a file that is not there

    // Nothing is current: nothing to make ready.
    ASSERT_EQ(SeekJukebox(list, 50), noErr);
    EXPECT_EQ(gJukeboxPlayState, kJukeboxStopped);

    struct Step {
        SInt32 position, percent;
        double seconds;  // where the song is left, -1: stays stopped
        // Bytes in one source frame: two 16-bit channels make 4, one 24-bit channel makes 3.
        UInt32 frameBytes;
    };
    const Step steps[] = {
        {0, 50, 1.0, 4},   // half of two seconds, on a whole frame
        {0, 25, 0.5, 4},   // the same song moves
        {1, 75, 3.0, 3},   // another current song is opened in its place
        {1, 100, 4.0, 3},
        {2, 50, -1, 0},    // one that cannot be opened leaves nothing ready, silently
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.percent);
        SetCurrentPosition(list, s.position);
        // The steps build on each other, as the player stays open between them. A song that cannot
        // be opened still returns noErr; the failure shows only in the stopped state and the empty
        // path, which replace the paused song of the step before.
        ASSERT_EQ(SeekJukebox(list, s.percent), noErr);
        if (s.seconds < 0) {
            EXPECT_EQ(gJukeboxPlayState, kJukeboxStopped);
            EXPECT_TRUE(gJukeboxCurrentPath.empty());
            continue;
        }
        EXPECT_EQ(gJukeboxPlayState, kJukeboxPaused);
        EXPECT_EQ(gJukeboxCurrentPath, list.entries[static_cast<size_t>(s.position)].path);
        // A start inside a frame would swap channels or split samples, so the byte offset must be
        // a multiple of the frame size.
        EXPECT_EQ(gJukeboxPlayer.startByte % s.frameBytes, 0u);
        EXPECT_NEAR(JukeboxElapsedSeconds(), s.seconds, 0.001);
    }
    StopJukeboxPlayback();
}

TEST(JukeboxPlayer, TheNextSongIsMadeReadyAheadOnlyWhenItIsAMovie)
{
    if (!velto::test::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    const fs::path dir = MediaTempPath("jukebox_prepare");
    fs::create_directories(dir);
    RunSox("-n -r 44100 -c 2 -b 16 \"" + (dir / "a.wav").string() + "\" synth 1 sine 440");
    velto::test::RunFfmpeg("-f lavfi -i sine=frequency=880:sample_rate=48000:duration=1 -c:a aac '" + (dir / "b.m4a").string() + "'");
    JukeboxList list;
    JukeboxScan scan;
    ASSERT_EQ(ScanJukeboxFile(list, scan, (dir / "a.wav").string()), 1);
    ASSERT_EQ(ScanJukeboxFile(list, scan, (dir / "b.m4a").string()), 1);
    ASSERT_EQ(list.entries[1].kind, kJukeboxKindMovie);
    EXPECT_EQ(list.entries[1].minutes * 60 + list.entries[1].seconds, 1);

    // For a PCM song the call declines with userCanceledErr and prepares nothing, so this result
    // is an ordinary answer and not a failure to report.
    EXPECT_EQ(PrepareJukeboxEntry(list, 0), userCanceledErr) << "the program's own reader needs no preparing";
    EXPECT_EQ(gJukeboxPreload, 0);
    ASSERT_EQ(PrepareJukeboxEntry(list, 1), noErr);
    EXPECT_EQ(gJukeboxPreload, 2);
    EXPECT_EQ(gJukeboxPreparedPath, list.entries[1].path);
    // The prepared song lives in a second player, gJukeboxNextPlayer, so that the one for the
    // current song is not disturbed while the next is opened.
    EXPECT_NE(gJukeboxNextPlayer.decoder, nullptr);
    EXPECT_EQ(gJukeboxNextPlayer.state, 4);
    EXPECT_EQ(gJukeboxPlayer.decoder, nullptr) << "the current song's player is left alone";
    // The list has two songs, so position 2 is just past its end. The refusal must come before the
    // song already prepared is dropped.
    EXPECT_EQ(PrepareJukeboxEntry(list, 2), paramErr);
    EXPECT_EQ(gJukeboxPreload, 2) << "a place past the list changes nothing";
    // Stopping the jukebox lets the prepared song go too.
    StopJukeboxPlayback();
    // The prepared player holds a decoder of its own, which a stop has to release together with
    // the current one.
    EXPECT_EQ(gJukeboxPreload, 0);
    EXPECT_EQ(gJukeboxNextPlayer.decoder, nullptr);
}

TEST(JukeboxPlayer, RefusesSongsWithoutADecoderOrFile)
{
    JukeboxList list = ListOf({Song("gone"), Song("movie"), Song("disabled")});
    // Changing the kind sends this entry down the movie path, whose error for a missing file is
    // not pinned to one code, so only a failure is asked for.
    list.entries[1].kind = kJukeboxKindMovie;
    list.entries[2].flags |= kJukeboxDisabled;
    EXPECT_EQ(OpenJukeboxPlayer(list, 0), fnfErr);
    EXPECT_NE(OpenJukeboxPlayer(list, 1), noErr) << "a movie that is not there";
    EXPECT_EQ(OpenJukeboxPlayer(list, 2), fnfErr);
    EXPECT_EQ(OpenJukeboxPlayer(list, 5), paramErr);
    // After all these refusals the global player must not be left holding a file.
    EXPECT_EQ(gJukeboxPlayer.file, nullptr);
}

}  // namespace
