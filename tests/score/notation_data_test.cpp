// The notation data the song keeps: a score's decorations, settings, bar lines, jumpers, page
// texts and lyric verses travel through a saved song in the record layout and come back on the
// rebuilt score; the byte order and the old layout; damaged blocks; moving the data with time
// inserted or deleted.

#include "notation/framework/NotationBridge.h"
#include "notation/framework/NotationData.h"
#include "notation/framework/ScoreEntry.h"
#include "notation/score/Bar.h"
#include "notation/score/ItemArray.h"
#include "notation/score/Line.h"
#include "notation/score/Track.h"
#include "notation/score/score_services.h"
#include "platform/toolbox/Endian.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/RangeEngines.h"
#include "songdb/Conductor.h"
#include "songdb/MidiFile.h"
#include "songdb/SongFile.h"
#include "songdb/SongModel.h"
#include "tests/score/score_test_util.h"
#include "tests/songdb/song_builder.h"
#include "tests/support/services.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Writes in the machine's byte order by memcpy, so the offset need not be aligned. The caller must
// make sure that offset + 2 lies inside the record.
void Put16(void* record, SInt32 offset, SInt16 value) { std::memcpy(static_cast<UInt8*>(record) + offset, &value, 2); }

// Copies the block out, so the result stays as it was when the handle is later swapped, shifted or
// disposed of.
std::vector<UInt8> Bytes(Handle h)
{
    // A null handle gives an empty vector, so a refused extraction shows up as a failed
    // comparison.
    if (!h)
        return {};
    return std::vector<UInt8>(reinterpret_cast<UInt8*>(*h), reinterpret_cast<UInt8*>(*h) + GetHandleSize(h));
}

// The caller owns the new handle and disposes of it, unless it passes it to a call that does so
// itself.
Handle HandleOf(const std::vector<UInt8>& bytes)
{
    Handle h = NewHandle(static_cast<Size>(bytes.size()));
    // An empty vector may have a null data pointer, so the copy is left out for it.
    if (!bytes.empty())
        std::memcpy(*h, bytes.data(), bytes.size());
    return h;
}

// The records of a block in the machine's order: (time, type, length).
struct Rec {
    // In the block the time takes the first 4 bytes and the item's image follows. The image's own
    // length is at its offset 4 and its type at offset 6, which are offsets 8 and 10 of the
    // record. The length counts the image without the time, so a track record of 308 takes 312
    // bytes.
    SInt32 time;
    UInt8 type;
    SInt16 length;
    bool operator==(const Rec& o) const { return time == o.time && type == o.type && length == o.length; }
};

// Steps from record to record by the stored lengths, with checks of its own rather than those of
// the code under test. It understands only the machine's order and the current layout; a block in
// the file's order gives nonsense lengths.
std::vector<Rec> RecordsOf(const std::vector<UInt8>& b)
{
    std::vector<Rec> out;
    // Twelve bytes are enough to read the time, length and type. Fewer than that at the end are
    // ignored without a sign, so this walk is no test of whether a block is whole.
    for (size_t at = 0; at + 12 <= b.size();) {
        SInt32 time;
        SInt16 length;
        std::memcpy(&time, b.data() + at, 4);
        std::memcpy(&length, b.data() + at + 8, 2);
        out.push_back({time, b[at + 10], length});
        // A length of 0 or less would hold the walk in place or send it back. The record is
        // already in the list by then, so a test can still see it.
        if (length <= 0)
            break;
        at += 4 + static_cast<size_t>(length);
    }
    return out;
}

std::vector<Rec> RecordsOf(Handle h) { return RecordsOf(Bytes(h)); }

// A block (machine order) in the old layout: four more bytes before each image, counted in its
// stored length.
std::vector<UInt8> OldLayoutOf(const std::vector<UInt8>& current)
{
    std::vector<UInt8> old;
    size_t at = 0;
    for (const Rec& r : RecordsOf(current)) {
        const auto from = current.begin() + static_cast<long>(at);
        // The time stays in front, then come the four extra bytes, then the image. The extra bytes
        // are not zero, so a reader that kept them would give a block that differs from the
        // current one.
        old.insert(old.end(), from, from + 4);
        old.insert(old.end(), {0xAB, 0xCD, 0xEF, 0x01});
        const size_t image = old.size();
        old.insert(old.end(), from + 4, from + 4 + r.length);
        // A track record of 308 is stored as 312 and takes 4 + 4 + 308 = 316 bytes, so stepping by
        // 4 plus the stored length still lands on the next record.
        const auto stored = static_cast<SInt16>(r.length + 4);
        std::memcpy(old.data() + image + 4, &stored, 2);
        at += 4 + static_cast<size_t>(r.length);
    }
    return old;
}

// The offset of the first byte where two files differ, -1 when none does.
long FirstDifference(const std::vector<UInt8>& a, const std::vector<UInt8>& b)
{
    // The form with both ends stops at the shorter file. When one file is the start of the other,
    // the result is the shorter one's size, not -1.
    const auto [x, y] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return x == a.end() && y == b.end() ? -1 : static_cast<long>(x - a.begin());
}

// The decorations of a bar on a staff, as bytes, in bar order.
std::vector<std::vector<UInt8>> DecorationsOf(const CBar& bar, SInt16 staff)
{
    std::vector<std::vector<UInt8>> out;
    for (const std::vector<UInt8>& item : StoredItemsOf(bar)) {
        const auto* header = reinterpret_cast<const CBarItem*>(item.data());
        const UInt8 type = header->type;
        // Notes, slurs and the other kinds are passed over, so two scores compare equal here even
        // when those differ.
        if (header->GetTrack() == staff && (type == kTextType || type == kDynamicType || type == kExpressionType ||
                                            type == kCrescType || type == kSymbolType || type == kGlissandoType)) {
            std::vector<UInt8> copy = item;
            // The binding and the selection marks may differ between a score and the one rebuilt
            // from its block, so both are cleared in the copy. The bar's own item is not touched.
            std::memset(copy.data(), 0, 4);  // the binding
            copy[9] &= static_cast<UInt8>(~(kItemSelected | kItemPartSelected));
            out.push_back(copy);
        }
    }
    return out;
}

// Fixture for tests on the global score. SetUpScore and BuildScoreFromSection put a new score in
// gScore, so what a test carries across such a call is held in byte copies and handles, and bars
// are fetched again.
class NotationData : public ScoreSongTest {
protected:
    void TearDown() override
    {
        // The old layout test leaves kDocumentOldNotation set. Without this reset, later tests in
        // the same process would start with the old layout's flag on.
        gSongHeader.documentFlags = 0;
        ScoreSongTest::TearDown();
    }

    // A score of two staves and four bars of 4/4 with a decoration of each kind the data keeps,
    // and items it does not keep (a note, a slur).
    void MakeDecoratedScore()
    {
        // A failed ASSERT here leaves only this helper, not the test that called it.
        ASSERT_TRUE(SetUpScore(2, 4, ScoreLayoutValues{}));
        CBar* bar1 = gScore->GetBar(1);
        AddItem(bar1, kTextType, 480, 0);
        // The position is changed after the item is added, so this dynamic stands at 512 and not
        // at 960.
        AddItem(bar1, kDynamicType, 960, 1)->position = 512;
        AddItem(bar1, kSlurType, 0, 0);
        AddItem(bar1, kNoteType, 0, 0);
        CBar* bar2 = gScore->GetBar(2);
        AddItem(bar2, kCrescType, 0, 1);
        // The only selected item in the score; the test of extracting the selection relies on
        // that.
        AddItem(bar2, kSymbolType, 240, 0)->itemFlags |= kItemSelected;
        AddItem(bar2, kGlissandoType, 0, 1);
        // Added after the symbol but at position 0, before the symbol's 240. The expected record
        // order shows that a block follows the order in the bar, not the order of adding.
        AddItem(bar2, kExpressionType, 0, 0);
        ASSERT_TRUE(gScore->GetBar(3)->AddRepeatEnd());
        // Set after the repeat end is added, so 5 is the value in place whatever the repeat did to
        // the bar lines.
        gScore->GetBar(3)->barlines = 0x05;
    }
};

TEST_F(NotationData, AStaffsBlockHoldsItsTrackStavesBarsJumpersAndDecorationsInOrder)
{
    MakeDecoratedScore();
    // The staff records expected below are one for each line, so their number depends on the four
    // bars being laid out on two lines.
    ASSERT_EQ(gScore->lines.GetCount(), 2);
    Handle first = ExtractNotationRecords(0, false);
    ASSERT_NE(first, nullptr);
    std::vector<std::pair<SInt32, UInt8>> records;
    for (const Rec& r : RecordsOf(first))
        records.emplace_back(r.time, r.type);
    // Four quarters of 480 ticks.
    const SInt32 bar = 1920;
    // A record's time is the start of its bar: the text at position 480 of bar 1 has time 1920,
    // not 2400, and its position travels in the image. Both staff records have time 0, the second
    // line's too. Bars 0 to 2 give no bar record; only bar 3, with its changed bar line, has one.
    const std::vector<std::pair<SInt32, UInt8>> expected = {
        {0, kTrackType},          {0, kStaffType},        {0, kStaffType},     {bar, kTextType},
        {2 * bar, kExpressionType}, {2 * bar, kSymbolType}, {3 * bar, kJumperType}, {3 * bar, kBarType}};
    EXPECT_EQ(records, expected) << "the first staff: its staff on both lines, no slur, no note";
    EXPECT_EQ(RecordsOf(first)[0].length, 308);
    EXPECT_EQ(RecordsOf(first).back().length, 46) << "a bar's first 46 bytes";

    // The second staff has no bars or jumpers of its own.
    Handle second = ExtractNotationRecords(1, false);
    std::vector<UInt8> kinds;
    for (const Rec& r : RecordsOf(second))
        kinds.push_back(r.type);
    // The text, symbol, expression and repeat are missing here because they are in the first
    // staff's block. The two blocks together hold each decoration once.
    EXPECT_EQ(kinds, (std::vector<UInt8>{kTrackType, kStaffType, kStaffType, kDynamicType, kCrescType, kGlissandoType}));

    // Selected only: the selected items alone, no track, staff, bar or jumper records.
    Handle selected = ExtractNotationRecords(0, true);
    // The symbol in bar 2 is the one item marked as selected. A staff's full block starts with its
    // track record, but this one starts with the item itself.
    ASSERT_EQ(RecordsOf(selected).size(), 1u);
    EXPECT_EQ(RecordsOf(selected)[0].type, kSymbolType);

    // A staff the score does not have gives none.
    EXPECT_EQ(ExtractNotationRecords(2, false), nullptr);
    DisposeHandle(first);
    DisposeHandle(second);
    DisposeHandle(selected);
}

TEST_F(NotationData, AppliedToAFreshScoreTheBlocksGiveBackTheDecorationsSettingsAndBarLines)
{
    MakeDecoratedScore();
    // A page text built by hand as a raw image of 42 bytes. Its length field must give that same
    // size; everything not set here stays zero.
    UInt8 pageText[42] = {};
    reinterpret_cast<CBarItem*>(pageText)->length = 42;
    reinterpret_cast<CBarItem*>(pageText)->type = kPageTextType;
    Put16(pageText, 16, 90);
    ASSERT_NE(gScore->AddPageText(reinterpret_cast<CScoreItem*>(pageText)), nullptr);
    gScore->GetTrack(1)->staffSizePercent = 75;
    gScore->GetTrack(1)->hidden = 1;
    gScore->GetTrack(1)->clef = 1;
    gScore->GetLine(0)->spaceAbove = 40;
    using Items = std::vector<std::vector<UInt8>>;
    // Indexed by staff, then by bar. It is filled before the next SetUpScore, which takes the
    // decorated score away.
    std::vector<std::vector<Items>> before(2);
    for (SInt16 t = 0; t < 2; ++t)
        for (SInt32 b = 0; b < 4; ++b)
            before[t].push_back(DecorationsOf(*gScore->GetBar(b), t));
    // The section's block and the two staff blocks are all taken while the decorated score exists.
    // They stay usable after it is replaced.
    Handle section = ExtractNotationRecords(-1, false);
    Handle staff0 = ExtractNotationRecords(0, false), staff1 = ExtractNotationRecords(1, false);

    ASSERT_TRUE(SetUpScore(2, 4, ScoreLayoutValues{}));
    ASSERT_TRUE(ApplyScoreNotation(section, -1));
    ASSERT_TRUE(ApplyScoreNotation(staff0, 0));
    ASSERT_TRUE(ApplyScoreNotation(staff1, 1));
    for (SInt16 t = 0; t < 2; ++t)
        for (SInt32 b = 0; b < 4; ++b)
            EXPECT_EQ(DecorationsOf(*gScore->GetBar(b), t), before[t][b]) << "staff " << t << " bar " << b;
    // The right bar line kind is in the low four bits; the rest of the byte is not compared.
    EXPECT_EQ(gScore->GetBar(3)->barlines & 0x0F, 5) << "the right bar line kind";
    // One jumper in all, though three blocks were applied: the repeat is neither lost nor added
    // twice.
    EXPECT_EQ(gScore->GetBar(3)->GetJumperCount(), 1);
    EXPECT_EQ(gScore->CountPageTexts(), 1);
    EXPECT_EQ(gScore->GetLine(0)->spaceAbove, 40);
    EXPECT_EQ(gScore->GetTrack(1)->GetClef(), 1) << "the stored clef, set after the records";
    EXPECT_EQ(gScore->GetTrack(1)->staffSizePercent, 75);
    EXPECT_EQ(gScore->GetLine(0)->GetStaff(1)->sizePercent, 75);
    EXPECT_FALSE(gScore->GetLine(0)->GetStaff(1)->IsVisible()) << "the hidden track's staves";
    EXPECT_TRUE(gScore->GetLine(0)->GetStaff(0)->IsVisible());
    for (Handle h : {section, staff0, staff1})
        DisposeHandle(h);
}

TEST_F(NotationData, AnItemPastTheLastBarAddsBarsUpToIt)
{
    MakeDecoratedScore();
    Handle staff0 = ExtractNotationRecords(0, false);
    // Two bars only, while the block has records at bars 2 and 3 (times 3840 and 5760), past the
    // end of the score.
    ASSERT_TRUE(SetUpScore(2, 2, ScoreLayoutValues{}));
    ASSERT_TRUE(ApplyNotationRecords(staff0, 0, 0));
    EXPECT_EQ(gScore->bars.GetCount(), 4) << "bars 2 and 3 were added for the symbol and the repeat";
    // The expression and the symbol. The repeat is a jumper, which DecorationsOf does not count.
    EXPECT_EQ(DecorationsOf(*gScore->GetBar(2), 0).size(), 2u);
    // The offset moves every item a bar on.
    ASSERT_TRUE(SetUpScore(2, 4, ScoreLayoutValues{}));
    // With 1920 added, the text goes from time 1920 to 3840, bar 2, and the expression and symbol
    // from 3840 to 5760, bar 3.
    ASSERT_TRUE(ApplyNotationRecords(staff0, 0, 1920));
    EXPECT_EQ(DecorationsOf(*gScore->GetBar(2), 0).size(), 1u) << "the text of bar 1";
    EXPECT_EQ(DecorationsOf(*gScore->GetBar(3), 0).size(), 2u);
    DisposeHandle(staff0);
}

TEST_F(NotationData, SwappingToTheFileAndBackRestoresTheBlockExactly)
{
    MakeDecoratedScore();
    for (SInt16 staff : {SInt16{-1}, SInt16{0}, SInt16{1}}) {
        Handle h = ExtractNotationRecords(staff, false);
        const std::vector<UInt8> machine = Bytes(h);
        // The second argument is true for turning to the file's order and false for turning back;
        // the third is true for the old layout. The block is changed in place, hence the copy
        // taken before.
        ASSERT_EQ(SwapNotationRecords(h, true, false), noErr);
        const std::vector<UInt8> file = Bytes(h);
        // Makes sure the swap did something. A swap that did nothing would pass the round trip
        // below.
        EXPECT_NE(file, machine);
        // In the file, the first record's length and type read big-endian.
        EXPECT_EQ(GetBE16(file.data() + 8), RecordsOf(machine)[0].length);
        ASSERT_EQ(SwapNotationRecords(h, false, false), noErr);
        EXPECT_EQ(Bytes(h), machine) << "staff " << staff;
        DisposeHandle(h);
    }
}

TEST_F(NotationData, AnOldLayoutBlockReadsAsTheCurrentOne)
{
    MakeDecoratedScore();
    Handle h = ExtractNotationRecords(0, false);
    const std::vector<UInt8> current = Bytes(h);
    Handle oldBlock = HandleOf(OldLayoutOf(current));
    // OldLayoutOf gives the machine's order, but ReadStoredNotation expects the file's. The third
    // argument must be true here because each stored length counts the four extra bytes.
    ASSERT_EQ(SwapNotationRecords(oldBlock, true, true), noErr);
    // Read as a song reads it: the section says its notation is of the old layout.
    ASSERT_NE(gCurrentSection, nullptr);
    gCurrentSection->options |= kSectionOldNotation;
    ASSERT_TRUE(IsNotationOldLayout());
    EXPECT_TRUE(ReadStoredNotation(oldBlock, true));
    // Reading has to turn the byte order, drop the four extra bytes of each record and bring the
    // lengths back, such as 312 to 308, all in the caller's handle.
    EXPECT_EQ(Bytes(oldBlock), current);
    // The whole song's flag says the same.
    gCurrentSection->options &= static_cast<UInt8>(~kSectionOldNotation);
    EXPECT_FALSE(IsNotationOldLayout());
    // With the section's own mark cleared, this flag alone has to give the answer. It stays set
    // until TearDown.
    gSongHeader.documentFlags |= kDocumentOldNotation;
    EXPECT_TRUE(IsNotationOldLayout());
    DisposeHandle(oldBlock);
    DisposeHandle(h);
}

TEST_F(NotationData, DamagedBlocksAreRefusedWhicheverWayTheyAreTurned)
{
    MakeDecoratedScore();
    Handle h = ExtractNotationRecords(0, false);
    const std::vector<UInt8> good = Bytes(h);
    // The track record comes first in a staff's block, so offsets 8 and 10 used below are its
    // length and type, and offset 312 is the time of the first staff record.
    DisposeHandle(h);
    // The second record starts after the 4-byte time and the 308-byte track record.
    const size_t second = 4 + 308;
    struct Damage {
        const char* what;
        size_t at;
        std::vector<UInt8> bytes;  // machine order
    };
    // The bytes are little-endian: FE FF is -2, FF 7F is 32767, which is far past the end of the
    // block, and 100 is positive but less than the 308 of a track record.
    const std::vector<Damage> damages = {
        {"a length of 0", 8, {0, 0}},
        {"a negative length", 8, {0xFE, 0xFF}},
        {"a length past the block", 8, {0xFF, 0x7F}},
        {"a track record too short for its kind", 8, {100, 0}},
        {"kind 0", 10, {0}},
        {"a kind above 39", 10, {40}},
        {"a negative time", second, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Damage& d : damages) {
        // Each case damages a new copy of the good block, so a refusal can come only from that one
        // change.
        std::vector<UInt8> bad = good;
        std::memcpy(bad.data() + d.at, d.bytes.data(), d.bytes.size());
        Handle block = HandleOf(bad);
        EXPECT_FALSE(NotationRecordsValid(block)) << d.what;
        EXPECT_FALSE(ApplyNotationRecords(block, 0, 0)) << d.what;
        // GetStoredTrackMode takes the handle's address, disposes of a damaged block and sets the
        // handle to null. It therefore gets a handle of its own, which is not disposed of again
        // here.
        Handle stored = HandleOf(bad);
        EXPECT_EQ(GetStoredTrackMode(&stored), 0) << d.what;
        EXPECT_EQ(stored, nullptr) << d.what << ": the damaged block goes";
        DisposeHandle(block);
    }
    // Cut short anywhere inside its last record, the block is refused both ways.
    for (size_t cut = good.size() - 1; cut > good.size() - 40; --cut) {
        Handle block = HandleOf(std::vector<UInt8>(good.begin(), good.begin() + static_cast<long>(cut)));
        EXPECT_EQ(SwapNotationRecords(block, true, false), kBadNotationDataErr) << cut;
        DisposeHandle(block);
    }
    // A text whose text size reaches past its record.
    ASSERT_TRUE(SetUpScore(1, 2, ScoreLayoutValues{}));
    CBarItem* text = AddItem(gScore->GetBar(0), kTextType, 0, 0);
    // Resizing may move the item, so the returned pointer replaces the old one before anything is
    // written. The fields below fill offsets 42 to 49.
    text = gScore->GetBar(0)->ResizeItem(text, 8);
    ASSERT_NE(text, nullptr);
    Put16(text, 42, 2);  // two characters
    Put16(text, 44, 0);
    Put16(text, 46, 0);  // no style runs
    Put16(text, 48, 0);  // no line entries
    Handle withText = ExtractNotationRecords(0, false);
    // The block must be valid before the damage; otherwise the refusal below would prove nothing
    // about the text size.
    ASSERT_TRUE(NotationRecordsValid(withText));
    std::vector<UInt8> bytes = Bytes(withText);
    size_t textAt = 0;
    for (const Rec& r : RecordsOf(withText)) {
        if (r.type == kTextType)
            break;
        // Adds up the sizes of the records before the text, each its 4-byte time and its length,
        // to reach the start of the text's record.
        textAt += 4 + static_cast<size_t>(r.length);
    }
    // Had no text record been found, textAt would equal the block's size and the write below would
    // fall outside the vector.
    ASSERT_LT(textAt, bytes.size());
    // The 4 passes over the record's time and 42 is the text size's offset in the image. The
    // record's length stays right, so only a check of the text's own fields can find this damage.
    Put16(bytes.data(), static_cast<SInt32>(textAt + 4 + 42), 500);
    Handle overrun = HandleOf(bytes);
    EXPECT_FALSE(NotationRecordsValid(overrun));
    EXPECT_EQ(SwapNotationRecords(overrun, true, false), kBadNotationDataErr);
    DisposeHandle(overrun);
    DisposeHandle(withText);
}

TEST_F(NotationData, InsertedAndDeletedTimeMoveTheRecordsInsideBars)
{
    MakeDecoratedScore();
    Handle h = ExtractNotationRecords(0, false);
    const std::vector<Rec> before = RecordsOf(h);
    struct Case {
        SInt32 from, delta;
        std::vector<SInt32> times;  // of the records after the track and staff
    };
    const SInt32 bar = 1920;
    // Unshifted, the times are one bar for the text, two bars for the expression and symbol, and
    // three for the repeat. A record exactly at the start point moves too. A negative delta
    // removes the records from the start point up to start minus delta: for 0 and -3840 the text
    // at 1920 goes, 3840 becomes 0 and 5760 becomes 1920.
    const std::vector<Case> cases = {
        {bar, bar, {2 * bar, 3 * bar, 3 * bar, 4 * bar}},  // a bar inserted at bar 1
        {2 * bar, 480, {bar, 2 * bar + 480, 2 * bar + 480, 3 * bar + 480}},
        {bar, -bar, {bar, bar, 2 * bar}},  // bar 1 deleted: its text goes
        {0, -2 * bar, {0, 0, bar}},        // bars 0 and 1 deleted
    };
    for (const Case& c : cases) {
        // The shift changes the block in place, so each case works on its own copy.
        Handle block = HandleOf(Bytes(h));
        ShiftNotationRecords(block, c.from, c.delta);
        const std::vector<Rec> after = RecordsOf(block);
        ASSERT_GE(after.size(), 3u);
        // The track record and two staff records have time 0, so the last case, which deletes from
        // 0, would take them if they were treated like items.
        EXPECT_EQ(std::vector<Rec>(after.begin(), after.begin() + 3), std::vector<Rec>(before.begin(), before.begin() + 3))
            << "the track and staff records stay";
        // The records inside bars: the items and jumpers (the bar records are placed by index).
        std::vector<SInt32> times;
        for (const Rec& r : after)
            if (r.type != kTrackType && r.type != kStaffType && r.type != kBarType)
                times.push_back(r.time);
        EXPECT_EQ(times, c.times) << c.from << " " << c.delta;
        EXPECT_TRUE(NotationRecordsValid(block));
        DisposeHandle(block);
    }
    DisposeHandle(h);
}

TEST_F(NotationData, TheScoresNotationTravelsThroughASavedSongAndSavesToTheSameBytes)
{
    Import("smf/lilypond_waltz.mid");
    ASSERT_EQ(BuildScoreFromSection(), 0);
    AddItem(gScore->GetBar(1), kTextType, 0, 0);
    AddItem(gScore->GetBar(2), kDynamicType, 480, 1);
    gScore->GetBar(3)->barlines = 0x02;
    // The first staff drawn at 80 percent on every line.
    gScore->GetTrack(0)->staffSizePercent = 80;
    // The staves on the lines have their own size, so it is set together with the track's before
    // the score is laid out.
    for (SInt32 j = 0; j < gScore->lines.GetCount(); ++j)
        gScore->GetLine(j)->GetStaff(0)->sizePercent = 80;
    LayOutScore();
    std::vector<std::vector<std::vector<UInt8>>> before;
    for (SInt16 t = 0; t < 2; ++t)
        for (SInt32 b = 0; b < 4; ++b)
            before.push_back(DecorationsOf(*gScore->GetBar(b), t));

    std::vector<UInt8> song;
    // Saved while the score is still open. The decorations were added to the score alone, so the
    // save has to collect them from it.
    ASSERT_EQ(SaveSongToMemory(&song), noErr);
    EndScore();
    ResetSongForTest();
    // The counter runs on through the process, so only its change during the read is compared.
    const UInt32 alerts = gSongAlertCount;
    ASSERT_EQ(ReadSongFromMemory(song.data(), static_cast<Size>(song.size())), noErr);
    EXPECT_EQ(gSongAlertCount, alerts) << "nothing was damaged";
    ASSERT_NE(gCurrentSection->notation.get(), nullptr);
    EXPECT_TRUE(NotationRecordsValid(gCurrentSection->notation.get())) << "the machine's order in memory";

    // The rebuilt score can take the decorations only from the song just read, because both the
    // earlier score and the song were cleared.
    ASSERT_EQ(BuildScoreFromSection(), 0);
    std::vector<std::vector<std::vector<UInt8>>> after;
    for (SInt16 t = 0; t < 2; ++t)
        for (SInt32 b = 0; b < 4; ++b)
            after.push_back(DecorationsOf(*gScore->GetBar(b), t));
    EXPECT_EQ(after, before);
    EXPECT_EQ(gScore->GetBar(3)->barlines & 0x0F, 2);
    EXPECT_EQ(gScore->GetTrack(0)->staffSizePercent, 80);
    EXPECT_FALSE(gScore->GetBar(1)->Items()->IsDeleted());

    // Saved again, the song gives the same bytes (the read mark aside).
    std::vector<UInt8> again;
    ASSERT_EQ(SaveSongToMemory(&again), noErr);
    // The second save comes from a song that was read, so its header has kDocumentRead set and the
    // first has not. Setting it in the first copy leaves any other difference to be found.
    song[offsetof(SongHeader, documentFlags)] |= kDocumentRead;
    EXPECT_EQ(again.size(), song.size());
    // On failure this gives the offset of the first differing byte, which tells more than two
    // whole files printed out.
    EXPECT_EQ(FirstDifference(again, song), -1);
}

TEST_F(NotationData, ADamagedBlockInASongFileIsLeftOutWithANoticeAndTheSongReads)
{
    Import("smf/lilypond_waltz.mid");
    ASSERT_EQ(BuildScoreFromSection(), 0);
    AddItem(gScore->GetBar(1), kTextType, 0, 0);
    std::vector<UInt8> song;
    ASSERT_EQ(SaveSongToMemory(&song), noErr);
    // The first track's block in the file (its track record at time 0 comes first): its length
    // now says 4 bytes.
    const std::vector<UInt8> head = {0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x34, kTrackType};
    // The pattern is a zero time, a zero binding, the length 308 as 01 34 in the file's order, and
    // the track type. The first match is the first track's block.
    const auto found = std::search(song.begin(), song.end(), head.begin(), head.end());
    ASSERT_NE(found, song.end());
    // Four bytes would cover only the binding and not even the record's own length and type, so
    // the block cannot be valid.
    found[8] = 0;
    found[9] = 4;
    EndScore();
    ResetSongForTest();
    const UInt32 alerts = gSongAlertCount;
    ASSERT_EQ(ReadSongFromMemory(song.data(), static_cast<Size>(song.size())), noErr);
    // One notice for one damaged block; the rest of the song raises none.
    EXPECT_EQ(gSongAlertCount, alerts + 1);
    EXPECT_NE(std::string(gLastSongAlert).find("notation of Section 1, Track 1"), std::string::npos) << gLastSongAlert;
    EXPECT_EQ(GetNthTrackRecord(0)->notation.get(), nullptr) << "the damaged block goes";
    EXPECT_NE(GetNthTrackRecord(1)->notation.get(), nullptr) << "the other track's notation stays";
    // A track without notation must not stop the score from being built; both tracks are still
    // there.
    ASSERT_EQ(BuildScoreFromSection(), 0);
    EXPECT_EQ(gScore->tracks.GetCount(), 2);
}

TEST_F(NotationData, ATrackBlockOfTheOldFormLosesItsLeadingZeroWordOnlyWhenItHasOne)
{
    MakeDecoratedScore();
    Handle h = ExtractNotationRecords(0, false);
    const std::vector<UInt8> current = Bytes(h);
    // A block with the extra word and one without it both begin with four zero bytes, so the first
    // word alone cannot tell them apart. Offset 8 can: it holds the length 308 in the plain block,
    // but the zero binding in the one with the extra word.
    ASSERT_EQ(RecordsOf(h)[0].time, 0) << "a track's block starts with a zero time";
    ASSERT_EQ(SwapNotationRecords(h, true, false), noErr);
    std::vector<UInt8> prefixed = {0, 0, 0, 0};
    const std::vector<UInt8> file = Bytes(h);
    prefixed.insert(prefixed.end(), file.begin(), file.end());

    Handle plain = HandleOf(file);
    EXPECT_TRUE(ReadStoredNotation(plain, true));
    EXPECT_EQ(Bytes(plain), current) << "its own zero time stays";
    Handle old = HandleOf(prefixed);
    EXPECT_TRUE(ReadStoredNotation(old, true));
    EXPECT_EQ(Bytes(old), current);
    // The same bytes as the block accepted just before; only the second argument differs.
    Handle section = HandleOf(prefixed);
    EXPECT_FALSE(ReadStoredNotation(section, false)) << "only a track's block had that word";
    for (Handle x : {h, plain, old, section})
        DisposeHandle(x);
}

TEST_F(NotationData, TimeInsertedOrDeletedInTheSequencerMovesAStaffsDecorations)
{
    Import("smf/lilypond_waltz.mid");
    ASSERT_EQ(BuildScoreFromSection(), 0);
    AddItem(gScore->GetBar(2), kTextType, 0, 0);
    ConductorState state;
    // Bar starts come from the section's own metre, not from the 1920 ticks of the 4/4 scores
    // above.
    const SInt32 bar1 = BarsToTicksIn(gCurrentSection, &state, 1), bar2 = BarsToTicksIn(gCurrentSection, &state, 2);
    SelectAllTracks();

    // A bar inserted before bar 1: the text goes to bar 3 with the notes.
    SetTimeSelection(bar1, bar2);
    InsertTime();
    // The score is built again from the section, so the text can be in bar 3 only if the edit
    // moved the stored notation and not just the open score.
    ASSERT_EQ(BuildScoreFromSection(), 0);
    EXPECT_TRUE(DecorationsOf(*gScore->GetBar(2), 0).empty());
    EXPECT_EQ(DecorationsOf(*gScore->GetBar(3), 0).size(), 1u);

    // Bars 1 and 2 deleted: the text comes back to bar 1.
    SetTimeSelection(bar1, BarsToTicksIn(gCurrentSection, &state, 3));
    DeleteTime(false, 0);
    ASSERT_EQ(BuildScoreFromSection(), 0);
    EXPECT_EQ(DecorationsOf(*gScore->GetBar(1), 0).size(), 1u);
    EXPECT_TRUE(DecorationsOf(*gScore->GetBar(3), 0).empty());
}

// The DISABLED_ prefix makes GoogleTest skip this unless disabled tests are asked for. It writes
// into the source tree and overwrites seeds of the same names.
TEST_F(NotationData, DISABLED_WriteFuzzSeeds)
{
    const auto folder = velto::test::SourceDir() / "tests/fixtures/fuzz/notation_data";
    std::filesystem::create_directories(folder);
    // A seed: the flags byte, then the block in the file's order.
    auto write = [&](const char* name, UInt8 flags, Handle block, bool prefixed = false) {
        // Takes over the block: it is turned in place and disposed of at the end, so callers pass
        // a newly extracted handle. Only the current layout can go through here.
        ASSERT_EQ(SwapNotationRecords(block, true, false), noErr);
        std::vector<UInt8> bytes = {flags};
        if (prefixed)
            bytes.insert(bytes.end(), 4, 0);
        const std::vector<UInt8> file = Bytes(block);
        bytes.insert(bytes.end(), file.begin(), file.end());
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        DisposeHandle(block);
    };
    MakeDecoratedScore();
    write("staff0.bin", 1, ExtractNotationRecords(0, false));
    // The fuzz target's flags can choose staff 0 or the whole section only, so this block of staff
    // 1 is applied there to staff 0.
    write("staff1.bin", 1, ExtractNotationRecords(1, false));
    write("leading-word.bin", 1, ExtractNotationRecords(0, false), true);
    write("section.bin", 4, ExtractNotationRecords(-1, false));
    Handle current = ExtractNotationRecords(0, false);
    Handle old = HandleOf(OldLayoutOf(Bytes(current)));
    DisposeHandle(current);
    // The old layout is turned to the file's order by its own walk.
    ASSERT_EQ(SwapNotationRecords(old, true, true), noErr);
    // Bits 0 and 1 together: a track's block in the old layout.
    std::vector<UInt8> oldSeed = {3};
    const std::vector<UInt8> oldFile = Bytes(old);
    oldSeed.insert(oldSeed.end(), oldFile.begin(), oldFile.end());
    std::ofstream(folder / "old-layout.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(oldSeed.data()), static_cast<std::streamsize>(oldSeed.size()));
    DisposeHandle(old);

    ASSERT_TRUE(SetUpScore(2, 8, ScoreLayoutValues{}));
    FillWithStoredKinds(*gScore);
    write("rich-section.bin", 4, ExtractNotationRecords(-1, false));
    write("rich-staff1.bin", 1, ExtractNotationRecords(1, false));

    // The size of a user's song: a text and a dynamic in every bar of 96.
    ASSERT_TRUE(SetUpScore(2, 96, ScoreLayoutValues{}));
    for (SInt32 b = 0; b < 96; ++b) {
        AddItem(gScore->GetBar(b), kTextType, 0, 0);
        AddItem(gScore->GetBar(b), kDynamicType, 960, 0);
    }
    // Two items in each of 96 bars give 192 decoration records after the track and staff records.
    write("long-staff.bin", 1, ExtractNotationRecords(0, false));
}

}  // namespace
