/*
 * Sets up, fills and compares the scores that the score tests work on. The fixtures point the
 * global preferences and document at objects of the test and clear them afterwards, so their SetUp
 * must run before NewScore builds a score on that document. FillWithStoredKinds then writes
 * content into the score, partly through fields and partly at raw byte offsets. ExpectSameScore
 * compares two scores by the bytes of their records, taking the items of a bar through
 * StoredItemsOf so that order in the buffer and unstored kinds do not count.
 */
#include "tests/score/score_test_util.h"

#include "notation/framework/ScoreEntry.h"
#include "notation/score/ItemArray.h"
#include "notation/score/score_services.h"
#include "songdb/MidiFile.h"
#include "tests/songdb/song_builder.h"
#include "tests/support/services.h"
#include "platform/toolbox/ToolboxTesting.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Writes in the machine's own byte order, as records in memory are held; the stored parts are
// big-endian. The copy by bytes allows odd offsets such as 49 and 71. The caller must know that
// the record reaches that far.
void Put16(void* record, SInt32 offset, SInt16 value) { std::memcpy(static_cast<UInt8*>(record) + offset, &value, 2); }

// Copies the closing zero too, so the record needs one byte more than the text has letters.
void PutText(void* record, SInt32 offset, const char* text)
{
    std::memcpy(static_cast<UInt8*>(record) + offset, text, std::strlen(text) + 1);
}

// False for the kinds that are made again from the notes and for the end marker, which is not an
// item of its own.
bool IsStoredKind(UInt8 type)
{
    return type != kNoteType && type != kRestType && type != kRawNoteType && type != kTieType && type != kBeamType &&
           type != kTupletType && type != kItemEnd;
}

// Bytes of a record from `from` to `to`, to compare.
std::vector<UInt8> Span(const void* record, SInt32 from, SInt32 to)
{
    const auto* p = static_cast<const UInt8*>(record);
    return std::vector<UInt8>(p + from, p + to);
}

}  // namespace

void ScoreTest::SetUp()
{
    prefs = ScorePrefsRecord();
    gScorePrefs = &prefs;
    gCurrentDocument = &doc;
}

// Clears the globals so that the next test does not find pointers into a score that is gone. The
// document's score is only let go here, not deleted, because the test owns it.
void ScoreTest::TearDown()
{
    // Lifts the memory limit, in case a test ended with one still set.
    ToolboxTestSetFreeMemory(-1);
    gScorePrefs = nullptr;
    gCurrentDocument = nullptr;
    gCurrentScore = nullptr;
    gCurrentPage = nullptr;
    gCurrentLine = nullptr;
    gCurrentBar = nullptr;
    gCurrentStaff = nullptr;
    gHitBar = nullptr;
    gHitItem = nullptr;
    doc.score = nullptr;
    doc.cursor = ScoreCursor{};
}

// The base comes first because the document must be in place, and the song is reset so that
// nothing is carried over from the test before.
void ScoreSongTest::SetUp()
{
    ScoreTest::SetUp();
    MakeScoreModelObjects();
    ResetSongForTest();
    SetCurrentScoreDocument(&doc);
}

// Undoes SetUp from the end: the score is ended while its document is still current and the model
// objects exist, and the base clears the globals last.
void ScoreSongTest::TearDown()
{
    EndScore();
    SetCurrentScoreDocument(nullptr);
    DisposeScoreModelObjects();
    ScoreTest::TearDown();
}

// An ASSERT that fails here ends this function only. The calling test goes on unless it checks for
// the failure itself.
void ScoreSongTest::Import(const std::string& fixture)
{
    const std::string path = velto::test::Fixture(fixture).string();
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being read as the declaration of a function.
    const std::vector<UInt8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Also catches a fixture that could not be opened, since reading from it gives no bytes.
    ASSERT_FALSE(bytes.empty());
    ASSERT_EQ(ImportMidiBytes(bytes.data(), bytes.size(), path.c_str(), false, 0), noErr);
}

// The caller owns the score, and the document points to it from before Build on. A second call
// moves that pointer to the newer score. Build is checked with EXPECT because ASSERT cannot be
// used in a function that returns a value.
std::unique_ptr<CScore> ScoreTest::NewScore(SInt16 barTotal, SInt16 trackTotal)
{
    auto score = std::make_unique<CScore>(&doc);
    doc.score = score.get();
    EXPECT_TRUE(score->Build(barTotal, trackTotal));
    return score;
}

// Gives null, with a failure noted, if the bar could not make the item. The track is kept in a
// single byte.
CBarItem* AddItem(CBar* bar, UInt8 type, SInt16 time, SInt16 track)
{
    CBarItem* item = bar->NewItem(type, time);
    EXPECT_NE(item, nullptr) << "type " << int(type);
    if (item)
        item->trackByte = static_cast<UInt8>(track);
    return item;
}

// Needs at least 4 bars and 2 tracks, since it writes to bars 0 to 3 and to track 1. The storage
// tests count on the exact kinds, places and lengths set here, so a change must be carried over to
// them.
void FillWithStoredKinds(CScore& score)
{
    CBar* bar0 = score.GetBar(0);
    bar0->barFlags |= kBarPickup;
    bar0->measuredLength = 480;
    AddItem(bar0, kClefType, 0, 1)->position = 10;
    AddItem(bar0, kKeySigType, 0, 0);
    CBarItem* tempo = AddItem(bar0, kTempoType, 0, 0);
    Put16(tempo, 16, 120);
    PutText(tempo, 40, "Allegro");

    CBar* bar1 = score.GetBar(1);
    CBarItem* text = AddItem(bar1, kTextType, 480, 0);
    // ResizeItem returns where the item is now, and that pointer must be used from here on. The
    // tail starts at 42 with the text length, then 5 bytes of text, the run count at 49, one run
    // of 20 bytes from 51 and the line count at 71.
    text = bar1->ResizeItem(text, 40);  // 82 bytes: a styled tail
    ASSERT_NE(text, nullptr);
    Put16(text, 16, 300);
    Put16(text, 42, 5);
    std::memcpy(reinterpret_cast<UInt8*>(text) + 44, "hello", 5);
    Put16(text, 49, 1);                  // one style run
    Put16(text, 51 + 8, 0);              // its font
    Put16(text, 51 + 10, 12);            // its size
    Put16(text, 71, 1);                  // one line entry
    Put16(text, 73, 5);
    CBarItem* dynamic = AddItem(bar1, kDynamicType, 960, 1);
    dynamic->position = 512;
    CBarItem* slur = AddItem(bar1, kSlurType, 0, 0);
    Put16(slur, 20, 2);  // ends two bars on
    Put16(slur, 22, 300);
    CBarItem* graphic = AddItem(bar1, kGraphicType, 0, 1);
    Put16(graphic, 18, -4);
    Put16(graphic, 26, 1);

    CBar* bar2 = score.GetBar(2);
    AddItem(bar2, kOttavaType, 0, 0);
    CBarItem* pedal = AddItem(bar2, kPedalType, 480, 1);
    // The 20 bytes are two points of 10, at 42 and 52, and the record becomes 62 bytes long. The
    // count at 34 must agree with them.
    pedal = bar2->ResizeItem(pedal, 20);  // two points
    ASSERT_NE(pedal, nullptr);
    Put16(pedal, 34, 2);
    Put16(pedal, 42 + 2, 100);
    Put16(pedal, 52 + 2, 900);
    CBarItem* expression = AddItem(bar2, kExpressionType, 0, 0);
    // Makes room before the text goes in: "cresc." with its closing zero takes bytes 40 to 46.
    expression = bar2->ResizeItem(expression, 8);
    ASSERT_NE(expression, nullptr);
    reinterpret_cast<UInt8*>(expression)[26] = 0x10;
    PutText(expression, 40, "cresc.");
    // The notator's kinds: they go and come back from the notes.
    AddItem(bar2, kNoteType, 0, 0);
    AddItem(bar2, kTieType, 0, 0);

    // Zeroed, so that the fields not set below have a known value when records are compared byte
    // by byte.
    UInt8 ending[70] = {};
    auto* endingRecord = reinterpret_cast<CJumper*>(ending);
    endingRecord->length = 70;
    endingRecord->type = kJumperType;
    endingRecord->kind = kFirstEndingKind;
    endingRecord->barCount = 1;
    PutText(ending, 38, "1.");
    ASSERT_NE(bar2->AddJumper(endingRecord), nullptr);
    ASSERT_TRUE(score.GetBar(3)->AddRepeatEnd());
    UInt8 jump[74] = {};
    auto* jumpRecord = reinterpret_cast<CJumper*>(jump);
    jumpRecord->length = 74;
    jumpRecord->type = kJumperType;
    jumpRecord->kind = 2;
    // The text of this record starts at 42, and that of the ending at 38. With lengths of 74 and
    // 70, both have 32 bytes for it.
    PutText(jump, 42, "D.C.");
    ASSERT_NE(score.GetBar(3)->AddJumper(jumpRecord), nullptr);

    UInt8 number[42] = {};
    auto* numberRecord = reinterpret_cast<CScoreItem*>(number);
    numberRecord->length = 42;
    numberRecord->type = kBarNumberType;
    Put16(number, 12, 7);
    score.GetBar(1)->SetBarNumberItem(numberRecord);

    UInt8 pageText[42] = {};
    auto* pageRecord = reinterpret_cast<CBarItem*>(pageText);
    pageRecord->length = 42;
    pageRecord->type = kPageTextType;
    pageRecord->position = 40;
    Put16(pageText, 16, 90);
    ASSERT_NE(score.AddPageText(pageRecord), nullptr);

    // A lyric line with a name, text, one style run and two syllables, and a bare one.
    std::vector<UInt8> lyric(50 + 6 + 2 + 20 + 2 * 6, 0);
    // The text is at 50 to 55, the run count at 56, the run at 58 and the two syllables at 78 and
    // 84, which ends the record at 90. The text length and syllable count below must match this
    // layout.
    auto* line = reinterpret_cast<CLyricLine*>(lyric.data());
    line->length = static_cast<SInt16>(lyric.size());
    line->type = kLyricLineType;
    line->verse = 1;
    line->track = 1;
    std::strcpy(line->name, "Verse 2");
    line->textLength = 6;
    line->syllableCount = 2;
    std::memcpy(lyric.data() + 50, "la-la ", 6);
    Put16(lyric.data(), 56, 1);
    Put16(lyric.data(), 58 + 10, 12);
    Put16(lyric.data(), 78, 0);
    // "la-" starts at 0 in the text and the second syllable at 3.
    Put16(lyric.data(), 84, 3);
    ASSERT_NE(score.lyricLines.Append(lyric.data()), nullptr);
    std::vector<UInt8> bare(50, 0);
    auto* bareLine = reinterpret_cast<CLyricLine*>(bare.data());
    bareLine->length = 50;
    bareLine->type = kLyricLineType;
    ASSERT_NE(score.lyricLines.Append(bare.data()), nullptr);
    score.lyricLines.Relink(false);

    std::strcpy(score.GetTrack(1)->name, "Bass");
    // Comes last, so that the numbering is done on the finished score.
    score.RenumberHierarchy();
}

// Gives the items of a bar as the storage sees them: in order, without deleted ones and without
// the kinds made from the notes.
std::vector<std::vector<UInt8>> StoredItemsOf(const CBar& bar)
{
    std::vector<UInt8> copy(bar.BufferBytes(), bar.BufferBytes() + bar.bufferSize);
    // Sorts the copy, so the bar itself stays as it is and two bars that differ only in buffer
    // order compare equal.
    SortItemRecords(copy.data(), static_cast<SInt32>(copy.size()));
    std::vector<std::vector<UInt8>> items;
    for (SInt32 at = 0; at < static_cast<SInt32>(copy.size());) {
        const auto* item = reinterpret_cast<const CBarItem*>(copy.data() + at);
        if (item->type == kItemEnd)
            break;
        if (!item->IsDeleted() && IsStoredKind(item->type))
            items.push_back(BytesOf(item, item->length));
        // Deleted and skipped records still take up space in the buffer, so the step is made for
        // them too.
        at += item->length;
    }
    return items;
}

void ExpectSameScore(const CScore& a, const CScore& b)
{
    // The cast narrows the score to its plain record, leaving out the live members such as the
    // arrays.
    EXPECT_EQ(Span(static_cast<const ScoreRecord*>(&a), 0, sizeof(ScoreRecord)),
              Span(static_cast<const ScoreRecord*>(&b), 0, sizeof(ScoreRecord)));
    // The counts are asserted, not just expected, because the loops below use the indexes of one
    // score on both.
    ASSERT_EQ(a.tracks.GetCount(), b.tracks.GetCount());
    ASSERT_EQ(a.pages.GetCount(), b.pages.GetCount());
    ASSERT_EQ(a.lines.GetCount(), b.lines.GetCount());
    ASSERT_EQ(a.bars.GetCount(), b.bars.GetCount());
    for (SInt32 t = 0; t < a.tracks.GetCount(); ++t)
        EXPECT_EQ(Span(a.GetTrack(t), 0, 308), Span(b.GetTrack(t), 0, 308)) << "track " << t;
    for (SInt32 k = 0; k < a.pages.GetCount(); ++k)
        EXPECT_EQ(Span(a.GetPage(k), 0, 48), Span(b.GetPage(k), 0, 48)) << "page " << k;
    for (SInt32 j = 0; j < a.lines.GetCount(); ++j) {
        EXPECT_EQ(Span(a.GetLine(j), 0, 62), Span(b.GetLine(j), 0, 62)) << "line " << j;
        for (SInt32 t = 0; t < a.tracks.GetCount(); ++t)
            EXPECT_EQ(Span(a.GetLine(j)->GetStaff(t), 0, 90), Span(b.GetLine(j)->GetStaff(t), 0, 90))
                << "line " << j << " staff " << t;
    }
    for (SInt32 i = 0; i < a.bars.GetCount(); ++i) {
        const CBar* x = a.GetBar(i);
        const CBar* y = b.GetBar(i);
        // The buffer-changed mark is transient and not stored.
        std::vector<UInt8> fx = Span(x, 0, 88), fy = Span(y, 0, 88);
        // Masked in the copies, so the bars keep their own marks.
        fx[10] &= static_cast<UInt8>(~kBarBufferChanged);
        fy[10] &= static_cast<UInt8>(~kBarBufferChanged);
        EXPECT_EQ(fx, fy) << "bar " << i;
        EXPECT_EQ(StoredItemsOf(*x), StoredItemsOf(*y)) << "items of bar " << i;
        ASSERT_EQ(x->GetJumperCount(), y->GetJumperCount()) << "bar " << i;
        for (SInt32 k = 0; k < x->GetJumperCount(); ++k)
            EXPECT_EQ(BytesOf(x->GetJumper(k), x->GetJumper(k)->length), BytesOf(y->GetJumper(k), y->GetJumper(k)->length));
        const CBeatChart* cx = x->GetBeatChart();
        const CBeatChart* cy = y->GetBeatChart();
        // Either both bars have a chart or neither has, so testing one pointer below is enough for
        // both.
        ASSERT_EQ(cx == nullptr, cy == nullptr);
        if (cx) {
            EXPECT_EQ(BytesOf(cx, cx->length), BytesOf(cy, cy->length)) << "beat chart of bar " << i;
        }
        // GetBarNumberItem is not a const method, hence the cast.
        CScoreItem* nx = const_cast<CBar*>(x)->GetBarNumberItem(false);
        CScoreItem* ny = const_cast<CBar*>(y)->GetBarNumberItem(false);
        ASSERT_EQ(nx == nullptr, ny == nullptr) << "bar number of bar " << i;
        if (nx) {
            EXPECT_EQ(BytesOf(nx, nx->length), BytesOf(ny, ny->length));
        }
    }
    ASSERT_EQ(a.pageTexts.GetCount(), b.pageTexts.GetCount());
    for (SInt32 i = 0; i < a.pageTexts.GetCount(); ++i)
        EXPECT_EQ(BytesOf(a.GetPageText(i), a.GetPageText(i)->length), BytesOf(b.GetPageText(i), b.GetPageText(i)->length));
    ASSERT_EQ(a.lyricLines.GetCount(), b.lyricLines.GetCount());
    // Each side is taken at its own length, so a difference in length alone already makes the
    // bytes unequal.
    for (SInt32 i = 0; i < a.lyricLines.GetCount(); ++i)
        EXPECT_EQ(BytesOf(a.lyricLines.LineAt(i), a.lyricLines.LineAt(i)->length),
                  BytesOf(b.lyricLines.LineAt(i), b.lyricLines.LineAt(i)->length));
    ASSERT_EQ(a.fonts.GetCount(), b.fonts.GetCount());
    for (SInt32 i = 0; i < a.fonts.GetCount(); ++i)
        EXPECT_EQ(BytesOf(a.fonts.EntryAt(i), sizeof(FontEntry)), BytesOf(b.fonts.EntryAt(i), sizeof(FontEntry)));
}

std::vector<UInt8> BytesOf(const void* record, SInt32 length) { return Span(record, 0, length); }
