// The score's stream form: the round trip, the canonical bytes, and the refusal of damaged parts.

#include "notation/score/ItemArray.h"
#include "notation/score/ScoreFailure.h"
#include "notation/score/ScoreStorage.h"
#include "platform/toolbox/ToolboxTesting.h"
#include "songdb/ByteOrder.h"
#include "songdb/SongFile.h"
#include "songdb/SongModel.h"
#include "tests/score/score_test_util.h"
#include "tests/songdb/song_builder.h"

#include "tests/support/services.h"

#include <cstring>
#include <fstream>

namespace {

// Each test starts from the same filled score of 8 bars and 2 tracks and from the parts it was
// stored to in SetUp. Several tests then damage those parts, or a copy of them, and check how the
// reader answers.
class ScoreStorage : public ScoreTest {
protected:
    void SetUp() override
    {
        // The base points the globals at the test's own preferences and document, which has to be
        // done before NewScore builds a score on them.
        ScoreTest::SetUp();
        // A song of three tracks in its first section, with notation data of its own there.
        BuildCompactRichSong();
        score = NewScore(8, 2);
        FillWithStoredKinds(*score);
        // A fatal failure in SetUp keeps the test body from running, so no test works on parts
        // that were not written.
        ASSERT_EQ(WriteStoredScore(*score, &stored), noErr);
    }

    // The fixture owns the score. The document holds a plain pointer to it, which TearDown clears
    // before this member is destroyed.
    std::unique_ptr<CScore> score;
    StoredScore stored;
};

// The records of a part: (time, type, length) in order.
struct PartRecord {
    SInt32 time;
    UInt8 type;
    SInt16 length;
    bool operator==(const PartRecord& o) const { return time == o.time && type == o.type && length == o.length; }
};

// Walks the records from offset `from`, which must be the start of one. In the part a record is a
// 4-byte big-endian time followed by the record itself, with its length at offset 4 and its type
// at offset 6, hence at + 8 and at + 10 here. The walk ends quietly when fewer than 12 bytes are
// left.
std::vector<PartRecord> RecordsOf(const std::vector<UInt8>& part, size_t from)
{
    std::vector<PartRecord> out;
    for (size_t at = from; at + 12 <= part.size();) {
        const auto length = static_cast<SInt16>(GetBE16(part.data() + at + 8));
        out.push_back({static_cast<SInt32>(GetBE32(part.data() + at)), part[at + 10], length});
        // The length counts the record but not the time before it: a clef of 18 bytes takes 22
        // bytes of the part.
        at += 4 + static_cast<size_t>(length);
    }
    return out;
}

TEST_F(ScoreStorage, AStoredScoreReadsBackEqualAndStoresToTheSameBytes)
{
    std::unique_ptr<CScore> back;
    ASSERT_EQ(ReadStoredScore(&doc, stored, &back), noErr);
    ASSERT_NE(back, nullptr);
    ExpectSameScore(*score, *back);

    // What the reader made answers as the original did.
    EXPECT_TRUE(back->HasPickupBar());
    EXPECT_EQ(back->GetBar(1)->displayNumber, 0) << "after the pick-up";
    EXPECT_STREQ(back->GetTrack(1)->name, "Bass");
    // The end of the repeat and the "D.C." jump that FillWithStoredKinds puts on bar 3.
    EXPECT_EQ(back->GetBar(3)->GetJumperCount(), 2);
    EXPECT_TRUE(back->GetBar(2)->FindEnding() != nullptr);
    EXPECT_EQ(back->GetLyricLine(0)->ClassId(), ItemClassId::LyricLine);
    EXPECT_EQ(back->GetPageText(0)->ClassId(), ItemClassId::PageText);
    EXPECT_STREQ(back->GetLyricLine(0)->name, "Verse 2");
    // One lyric line is of verse 1 and the bare one of verse 0.
    EXPECT_EQ(back->CountLyricVerses(), 2);
    for (SInt32 b = 0; b < back->bars.GetCount(); ++b)
        EXPECT_EQ(back->GetBar(b)->GetLine(), back->GetLine(b / 3)) << "bar " << b;

    // Storing the copy catches what a comparison in memory could miss: a difference that matters
    // to the format shows up in these bytes.
    StoredScore again;
    ASSERT_EQ(WriteStoredScore(*back, &again), noErr);
    EXPECT_EQ(again.score, stored.score);
    EXPECT_EQ(again.tracks, stored.tracks);
}

TEST_F(ScoreStorage, PartsHoldTheStoredKindsInTheirOrder)
{
    ASSERT_EQ(stored.tracks.size(), 2U);
    // The part header has the tag at 0, the format version at 4, the track number at 6 and the
    // size of the body at 8. That size leaves out the header itself.
    EXPECT_EQ(GetBE32(stored.score.data()), kScorePartTag);
    EXPECT_EQ(GetBE16(stored.score.data() + 4), kStoredScoreVersion);
    EXPECT_EQ(GetBE32(stored.score.data() + 8), stored.score.size() - kStoredPartHeader);
    EXPECT_EQ(GetBE16(stored.tracks[1].data() + 6), 1);
    EXPECT_EQ(GetBE16(stored.score.data() + kStoredPartHeader + 4), 2) << "the track count, big-endian";

    // Score part: page text, lyric lines, fonts, then the three lines.
    std::vector<PartRecord> records = RecordsOf(stored.score, kStoredPartHeader + sizeof(ScoreRecord));
    // The lookups below take the first three records and the fourth from the end, so a shorter
    // list must stop the test here.
    ASSERT_GE(records.size(), 6U);
    EXPECT_EQ(records[0], (PartRecord{0, kPageTextType, 42}));
    // The filled lyric line is 50 bytes of fixed fields, 6 of text, a 2-byte run count, one run of
    // 20 and two syllables of 6, which makes 90. The bare line is the fixed 50 alone.
    EXPECT_EQ(records[1], (PartRecord{0, kLyricLineType, 90}));
    EXPECT_EQ(records[2], (PartRecord{0, kLyricLineType, 50}));
    EXPECT_EQ(records.back(), (PartRecord{0, kLineType, 74}));
    // The last three records are the lines, so the fourth from the end is the last font.
    EXPECT_EQ(records[records.size() - 4].type, kBareItemType) << "a font record before the lines";

    // Track 1: its record, a staff per line, then its items at their bar's start (the pick-up
    // bar is 480 ticks long); no note and no tie.
    std::vector<PartRecord> track1 = RecordsOf(stored.tracks[1], kStoredPartHeader);
    // The time of an item is that of its bar, not its own place in it: the dynamic stands at 960
    // in bar 1 but is stored with 480, like the graphic at 0. Bar 2 starts one full bar of 1920
    // ticks later, and its pedal is stored there although it stands at 480 in the bar.
    const std::vector<PartRecord> expected = {
        {0, kTrackType, 308}, {0, kStaffType, 90}, {0, kStaffType, 90}, {0, kStaffType, 90},
        {0, kClefType, 18}, {480, kGraphicType, 40}, {480, kDynamicType, 20}, {480 + 1920, kPedalType, 62}};
    EXPECT_EQ(track1, expected);
    // Track 0 carries the bars; bar 2 holds its chart, the ending, and no note or tie.
    std::vector<PartRecord> track0 = RecordsOf(stored.tracks[0], kStoredPartHeader);
    SInt32 bars = 0, notes = 0;
    for (const PartRecord& r : track0) {
        bars += r.type == kBarType;
        notes += r.type == kNoteType || r.type == kTieType;
    }
    EXPECT_EQ(bars, 8);
    // FillWithStoredKinds put a note and a tie on track 0 in bar 2, so a count of 0 shows that the
    // writer left them out.
    EXPECT_EQ(notes, 0);
}

TEST_F(ScoreStorage, TheSameScoreGivesTheSameBytesWhateverItsTransientState)
{
    CBar* bar = score->GetBar(1);
    // Records whose times were changed in place lie out of their order; they are stored in it.
    AddItem(bar, kClefType, 0, 0);
    AddItem(bar, kClefType, 1440, 0);
    // The end marker closes the item buffer. The two clefs, the only ones in this bar, swap times
    // where they lie: 0 becomes 1440 and 1440 becomes 0, so the buffer is no longer in time order.
    for (CBarItem* item = bar->Items(); item->type != kItemEnd; item = static_cast<CBarItem*>(item->Next())) {
        item->itemFlags |= kItemSelected | kItemTouched;
        if (item->type == kClefType)
            item->time = static_cast<SInt16>(1440 - item->time);
    }
    bar->arrayFlags |= kBarBufferChanged;
    StoredScore withClefs;
    // Stored while the clefs are still out of order; the second store follows the bar's own sort.
    // Equal bytes mean that the writer does not depend on the order in the buffer.
    ASSERT_EQ(WriteStoredScore(*score, &withClefs), noErr);
    bar->SortItems();
    StoredScore sorted;
    ASSERT_EQ(WriteStoredScore(*score, &sorted), noErr);
    EXPECT_EQ(withClefs.tracks[0], sorted.tracks[0]);
    // Guards the comparison above: the clefs did reach the bytes of track 0.
    EXPECT_NE(withClefs.tracks[0], stored.tracks[0]);
    // Bar 1 also holds the graphic and the dynamic of track 1, whose flags were set in the loop.
    // Their part is unchanged, so the selected and touched flags are not stored.
    EXPECT_EQ(withClefs.tracks[1], stored.tracks[1]);
}

TEST_F(ScoreStorage, EveryTruncationAndFlippedByteIsRefused)
{
    // Taken with the score already built, so that a refused read must come back to exactly this
    // figure.
    const Size allocated = ToolboxTestAllocatedBytes();
    // A refusal is more than an error code: no score is handed out and no toolbox memory stays
    // allocated. Which error it is does not matter here, since the damage may fall on any field.
    auto refused = [&](const StoredScore& damaged) {
        std::unique_ptr<CScore> back;
        const OSErr err = ReadStoredScore(&doc, damaged, &back);
        return err != noErr && back == nullptr && ToolboxTestAllocatedBytes() == allocated;
    };
    // Pointers into `stored`, so a part is damaged in place while the others stay whole.
    std::vector<std::vector<UInt8>*> parts = {&stored.score, &stored.tracks[0], &stored.tracks[1]};
    for (size_t p = 0; p < parts.size(); ++p) {
        // The copy from which the part is restored, both between flips and before the next part
        // has its turn.
        const std::vector<UInt8> whole = *parts[p];
        // Starts with the empty part and ends one byte short of the whole.
        for (size_t n = 0; n < whole.size(); ++n) {
            parts[p]->assign(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
            EXPECT_TRUE(refused(stored)) << "part " << p << " cut to " << n;
        }
        // The second XOR, with 0x81, takes back bit 0 and flips bit 7, so one bit is wrong at a
        // time: 0x40 becomes 0x41 and then 0xC0.
        for (size_t at = 0; at < whole.size(); ++at) {
            *parts[p] = whole;
            (*parts[p])[at] ^= 0x01;
            EXPECT_TRUE(refused(stored)) << "part " << p << " bit 0 of byte " << at;
            (*parts[p])[at] ^= 0x81;
            EXPECT_TRUE(refused(stored)) << "part " << p << " bit 7 of byte " << at;
        }
        *parts[p] = whole;
    }
    StoredScore missing = stored;
    missing.tracks.pop_back();
    EXPECT_TRUE(refused(missing));
    StoredScore swapped = stored;
    // Each part is intact in itself. Only their places are wrong, so tracks[0] now holds the part
    // that is numbered 1.
    std::swap(swapped.tracks[0], swapped.tracks[1]);
    EXPECT_TRUE(refused(swapped));
}

// A damaged part whose checksum was made good again: the reader's own checks must refuse it or
// read a score that stores again as it reads.
TEST_F(ScoreStorage, ResealedDamageIsRefusedOrReadsToAScoreThatStoresAgain)
{
    SInt32 refusedCount = 0, readCount = 0;
    std::vector<std::vector<UInt8>*> parts = {&stored.score, &stored.tracks[0], &stored.tracks[1]};
    for (size_t p = 0; p < parts.size(); ++p) {
        const std::vector<UInt8> whole = *parts[p];
        // Starts after the header, so the damage falls on the body.
        for (size_t at = kStoredPartHeader; at < whole.size(); ++at) {
            {
                // One mask for each byte keeps the run short and still varies the damage: all
                // bits, the lowest bit or the top bit, in turn. Offset 30 gets 0xFF, 31 gets 0x01
                // and 32 gets 0x80.
                const UInt8 mask = at % 3 == 0 ? 0xFF : at % 3 == 1 ? 0x01 : 0x80;
                *parts[p] = whole;
                (*parts[p])[at] ^= mask;
                // Without this the checksum would refuse the part before the checks on its records
                // had anything to do.
                SealStoredPart(parts[p]);
                std::unique_ptr<CScore> back;
                const OSErr err = ReadStoredScore(&doc, stored, &back);
                if (err != noErr) {
                    // Another error, such as a lack of memory, would mean that the damage was
                    // taken for something else.
                    EXPECT_TRUE(err == kDamagedScoreErr || err == kNewerScoreErr) << err;
                    EXPECT_EQ(back, nullptr);
                    ++refusedCount;
                    continue;
                }
                ++readCount;
                ASSERT_NE(back, nullptr);
                StoredScore again;
                ASSERT_EQ(WriteStoredScore(*back, &again), noErr) << "part " << p << " byte " << at;
                std::unique_ptr<CScore> third;
                ASSERT_EQ(ReadStoredScore(&doc, again, &third), noErr) << "part " << p << " byte " << at;
                StoredScore fourth;
                ASSERT_EQ(WriteStoredScore(*third, &fourth), noErr);
                // The comparison is with the first store after reading, not with the damaged part:
                // the reader may put values right, but from then on the bytes must stay the same.
                EXPECT_EQ(fourth.score, again.score) << "part " << p << " byte " << at;
                EXPECT_EQ(fourth.tracks, again.tracks) << "part " << p << " byte " << at;
            }
        }
        *parts[p] = whole;
    }
    // Both outcomes must occur, or one branch of the loop would have passed without being tried.
    EXPECT_GT(refusedCount, 0);
    EXPECT_GT(readCount, 0);
}

TEST_F(ScoreStorage, ReadingRefusesWhatTheFormatDoesNotAllow)
{
    struct Case {
        const char* what;
        void (*damage)(std::vector<UInt8>& part);
        // Whether the checksum is made good after the damage. The newer format goes without, and
        // must still be reported as newer and not as damaged.
        bool reseal;
        OSErr expected;
    };
    const Case cases[] = {
        {"a newer format", [](std::vector<UInt8>& p) { PutBE16(p.data() + 4, kStoredScoreVersion + 1); }, false, kNewerScoreErr},
        {"format 0", [](std::vector<UInt8>& p) { PutBE16(p.data() + 4, 0); }, false, kDamagedScoreErr},
        {"another tag", [](std::vector<UInt8>& p) { PutBE32(p.data(), kTrackPartTag); }, true, kDamagedScoreErr},
        {"a track count of 3", [](std::vector<UInt8>& p) { PutBE16(p.data() + kStoredPartHeader + 4, 3); }, true, kDamagedScoreErr},
        {"no bars", [](std::vector<UInt8>& p) { PutBE16(p.data() + kStoredPartHeader + 10, 0); }, true, kDamagedScoreErr},
        {"a body longer than said", [](std::vector<UInt8>& p) { p.push_back(0); }, false, kDamagedScoreErr},
        {"a record that names a class", [](std::vector<UInt8>& p) { p[kStoredPartHeader + 84 + 4 + 3] = 4; }, true, kDamagedScoreErr},
    };
    for (const Case& c : cases) {
        // A fresh copy, so that the damage of one case does not carry over to the next.
        StoredScore damaged = stored;
        c.damage(damaged.score);
        if (c.reseal)
            SealStoredPart(&damaged.score);
        std::unique_ptr<CScore> back;
        EXPECT_EQ(ReadStoredScore(&doc, damaged, &back), c.expected) << c.what;
        EXPECT_EQ(back, nullptr) << c.what;
    }
}

TEST_F(ScoreStorage, RecordsTooShortForTheirKindAreRefused)
{
    for (UInt8 type : {kJumperType, kGraphicType, kClefType, kBarType, kLyricLineType, kBeatChartType}) {
        for (SInt16 length : {8, 10, 13}) {
            StoredScore damaged = stored;
            std::vector<UInt8>& part = damaged.tracks[0];
            // Room for the 4-byte time and the longest record tried, zeroed so that only length
            // and type are set. The shortest, of 8 bytes, still reaches past the type at offset 6.
            UInt8 record[4 + 13] = {};
            PutBE16(record + 4 + 4, static_cast<UInt16>(length));
            record[4 + 6] = type;
            // Only the first 4 + length bytes are added, so the part ends exactly where the record
            // says it does.
            part.insert(part.end(), record, record + 4 + length);
            SealStoredPart(&part);
            std::unique_ptr<CScore> back;
            EXPECT_EQ(ReadStoredScore(&doc, damaged, &back), kDamagedScoreErr) << int(type) << " of " << length;
        }
    }
}

TEST_F(ScoreStorage, ReadingWithoutMemoryGivesFailure100AndNoScore)
{
    const Size allocated = ToolboxTestAllocatedBytes();
    SInt32 failed = 0;
    // Tries 160 limits from 0 to 39750 bytes, so that the reading fails at many different
    // allocations.
    for (SInt32 free = 0; free < 40000; free += 250) {
        ToolboxTestSetFreeMemory(free);
        std::unique_ptr<CScore> back;
        const OSErr err = ReadStoredScore(&doc, stored, &back);
        // The limit is lifted before the checks, so that it covers the reading alone.
        ToolboxTestSetFreeMemory(-1);
        if (err == noErr)
            continue;
        ++failed;
        EXPECT_EQ(err, kScoreMemoryFailure) << free;
        EXPECT_EQ(back, nullptr);
        EXPECT_EQ(ToolboxTestAllocatedBytes(), allocated) << "nothing kept after failing with " << free << " bytes";
    }
    EXPECT_GT(failed, 0);
}

TEST_F(ScoreStorage, SpanEndsBeyondTheScoreAreCutOnReading)
{
    CBar* last = score->GetBar(7);
    // Offset 20 of a slur says how many bars on it ends. From bar 7 of 8 nothing but 0 lies inside
    // the score, and 30000 is far beyond it.
    CBarItem* slur = AddItem(last, kSlurType, 0, 0);
    const SInt16 far = 30000;
    std::memcpy(reinterpret_cast<UInt8*>(slur) + 20, &far, 2);
    StoredScore withSlur;
    ASSERT_EQ(WriteStoredScore(*score, &withSlur), noErr);
    // The last bar's record says it is bar 0: its place decides, not what it says.
    std::vector<UInt8>& part = withSlur.tracks[0];
    size_t lastBar = 0;
    // Steps through the records as RecordsOf does and keeps the start of the last bar record, past
    // its time. The bar's index is at offset 8 of the record.
    for (size_t at = kStoredPartHeader; at + 12 <= part.size(); at += 4 + GetBE16(part.data() + at + 8))
        if (part[at + 10] == kBarType)
            lastBar = at + 4;
    PutBE16(part.data() + lastBar + 8, 0);
    SealStoredPart(&part);
    std::unique_ptr<CScore> back;
    ASSERT_EQ(ReadStoredScore(&doc, withSlur, &back), noErr);
    EXPECT_EQ(back->GetBar(7)->index, 7);
    std::vector<std::vector<UInt8>> items = StoredItemsOf(*back->GetBar(7));
    // The slur is the only item that was put in bar 7.
    ASSERT_EQ(items.size(), 1U);
    SInt16 offset;
    std::memcpy(&offset, items[0].data() + 20, 2);
    EXPECT_EQ(offset, 0) << "the last bar's span ends in it";
    for (const std::vector<UInt8>& item : StoredItemsOf(*back->GetBar(1)))
        if (item[6] == kSlurType) {
            std::memcpy(&offset, item.data() + 20, 2);
            // Bar 1 plus 2 is bar 3, which exists, so the cut must leave this one alone.
            EXPECT_EQ(offset, 2) << "a span inside the score keeps its end";
        }
}

// The seeds of the score reader's fuzz target: a flags byte, then each part with its length
// (run with --gtest_also_run_disabled_tests --gtest_filter=*WriteFuzzSeeds after a format
// change).
std::vector<UInt8> FuzzInput(const StoredScore& parts, UInt8 flags)
{
    std::vector<UInt8> input{flags};
    auto add = [&](const std::vector<UInt8>& part) {
        UInt8 length[4];
        // The length is big-endian, like the numbers in the parts. The score part comes first and
        // the tracks follow in order.
        PutBE32(length, static_cast<UInt32>(part.size()));
        input.insert(input.end(), length, length + 4);
        input.insert(input.end(), part.begin(), part.end());
    };
    add(parts.score);
    for (const std::vector<UInt8>& part : parts.tracks)
        add(part);
    return input;
}

TEST_F(ScoreStorage, DISABLED_WriteFuzzSeeds)
{
    // Writes into the source tree, over the seeds already there. The folder must exist, since
    // ofstream does not create it.
    const auto folder = velto::test::SourceDir() / "tests/fixtures/fuzz/score";
    auto write = [&](const char* name, const std::vector<UInt8>& bytes) {
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    write("rich.bin", FuzzInput(stored, 0));
    write("rich-resealed.bin", FuzzInput(stored, 1));
    auto small = NewScore(1, 1);
    StoredScore smallParts;
    ASSERT_EQ(WriteStoredScore(*small, &smallParts), noErr);
    write("one-bar.bin", FuzzInput(smallParts, 1));
}

}  // namespace
