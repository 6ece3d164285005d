// Score item records: the failure signal, the record layouts and kinds, binding by type, the
// single-record stream form, and the item arrays with their shortened stored form.

#include "notation/framework/ByteStream.h"
#include "notation/score/Bar.h"
#include "notation/score/ItemArray.h"
#include "notation/score/ScoreArrays.h"
#include "notation/score/ScoreFailure.h"
#include "platform/toolbox/MacErrors.h"
#include "platform/toolbox/MacResources.h"
#include "platform/toolbox/ToolboxTesting.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The code a routine throws (0 when it returns).
template <typename F>
SInt16 Thrown(F&& routine)
{
    // A FrameworkFailure is turned into its code; any other exception passes through and fails the
    // test. Since 0 stands for a normal return, a failure carrying 0 could not be told from none.
    try {
        routine();
    } catch (const FrameworkFailure& failure) {
        return failure.code;
    }
    return 0;
}

TEST(ScoreFailure, RoutinesThrowTheirCodesAndKeepThem)
{
    // The 7 is a marker that has to survive the two calls that return; the first throw replaces it
    // with -39.
    gLastFailureCode = 7;
    EXPECT_EQ(Thrown([] { Failure(0); }), 0);
    EXPECT_EQ(Thrown([] { Failure(0x10000); }), 0) << "only the low 16 bits count";
    EXPECT_EQ(gLastFailureCode, 7) << "a returning routine leaves the code";
    EXPECT_EQ(Thrown([] { FailOSErr(-39); }), -39);
    EXPECT_EQ(gLastFailureCode, -39);
    // Cut to 16 bits, 0x1FFFF is 0xFFFF, which is -1 as a signed code, whereas 0x10000 above is
    // cut to 0 and does not throw.
    EXPECT_EQ(Thrown([] { Failure(0x1FFFF); }), -1);
    EXPECT_EQ(Thrown([] { FailNIL(nullptr); }), -109);
    int x = 0;
    EXPECT_EQ(Thrown([&] { FailNIL(&x); }), 0);

    // A resource that did not load: the Resource Manager's code, or -192 when it has none.
    ASSERT_EQ(GetResource(FourCharCode("Zzzz"), 1), nullptr);
    // ResError reports on the latest Resource Manager call, so it is read before another one can
    // replace the code.
    const OSErr resErr = ResError();
    EXPECT_EQ(Thrown([] { FailNILRes(nullptr); }), resErr != noErr ? resErr : -192);
    gLastFailureCode = 0;
}

// Offsets of fields, measured on the records themselves.
template <typename R, typename F>
ptrdiff_t At(const R& record, const F& field)
{
    // The distance in bytes from the start of the record to the field. Both are taken by reference
    // because a field passed by value would give the address of a copy outside the record.
    return reinterpret_cast<const UInt8*>(&field) - reinterpret_cast<const UInt8*>(&record);
}

TEST(ScoreRecords, FieldsLieAtTheirStoredOffsets)
{
    CBar bar{};
    CBarItem item{};
    CLyricLine lyric{};
    CJumper jumper{};
    CBeatChart chart{};
    struct Row {
        const char* field;
        ptrdiff_t at, expected;
    };
    // A field that changes its size shifts those behind it, so one edit can break many rows. The
    // records share their layout up to offset 8 and then part: offset 8 is the track byte of a bar
    // item but the index of an array record, and offset 10 is the time of the one and the flags of
    // the other.
    const Row rows[] = {
        {"length", At(item, item.length), 4},
        {"type", At(item, item.type), 6},
        {"size percent", At(item, item.sizePercent), 7},
        {"item track", At(item, item.trackByte), 8},
        {"item flags", At(item, item.itemFlags), 9},
        {"item time", At(item, item.time), 10},
        {"item position", At(item, item.position), 12},
        {"array index", At(bar, bar.index), 8},
        {"array flags", At(bar, bar.arrayFlags), 10},
        {"bar flags", At(bar, bar.barFlags), 12},
        {"bar numerator", At(bar, bar.numerator), 14},
        {"bar metre length", At(bar, bar.metreLength), 18},
        {"bar tempo", At(bar, bar.tempo), 40},
        {"bar measured length", At(bar, bar.measuredLength), 42},
        {"bar total width", At(bar, bar.totalWidth), 60},
        {"bar left", At(bar, bar.left), 64},
        {"bar multi-rest", At(bar, bar.multiRestCount), 76},
        {"bar buffer", At(bar, bar.itemBufferLink), 88},
        {"bar buffer size", At(bar, bar.bufferSize), 92},
        {"bar jumpers", At(bar, bar.jumpersLink), 100},
        {"bar line", At(bar, bar.lineLink), 112},
        {"chart count", At(chart, chart.count), 8},
        {"chart entries", At(chart, chart.entries), 10},
        {"jumper kind", At(jumper, jumper.kind), 8},
        {"jumper target", At(jumper, jumper.target), 12},
        {"lyric name", At(lyric, lyric.name), 14},
        {"lyric syllables", At(lyric, lyric.syllableCount), 46},
        {"lyric text length", At(lyric, lyric.textLength), 48},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.at, row.expected) << row.field;
}

TEST(ScoreRecords, TypesSelectTheirClassesAndLengths)
{
    struct Row {
        UInt8 type, subKind;
        SInt16 length;
        ItemClassId id;
    };
    // For jumpers and graphics the type alone does not decide: jumper kind 3 needs 74 bytes, a
    // repeat end 18 and an ending 70. The data types are checked at both ends of their range.
    const Row rows[] = {
        {kPageType, 0, 52, ItemClassId::Page},        {kLineType, 0, 74, ItemClassId::Line},
        {kStaffType, 0, 90, ItemClassId::Staff},      {kTrackType, 0, 308, ItemClassId::Track},
        {kBarType, 0, 116, ItemClassId::Bar},         {kBeatChartType, 0, 18, ItemClassId::BeatChart},
        {kJumperType, 3, 74, ItemClassId::TextJumper}, {kJumperType, kRepeatEndJumper, 18, ItemClassId::Jumper},
        {kJumperType, kFirstEndingKind, 70, ItemClassId::Ending}, {kJumperType, kSecondEndingKind, 70, ItemClassId::Ending},
        {kPageTextType, 0, 42, ItemClassId::PageText}, {kClefType, 0, 18, ItemClassId::Clef},
        {kTempoType, 0, 72, ItemClassId::Tempo},      {kSlurType, 0, 40, ItemClassId::Slur},
        {kGraphicType, kGrRectShape, 40, ItemClassId::GrRect}, {kGraphicType, kGrRndRectShape, 42, ItemClassId::GrRndRect},
        {kGraphicType, kGrCurveShape, 48, ItemClassId::GrCurve}, {kPedalType, 0, 42, ItemClassId::Pedal},
        {kNoteType, 0, 38, ItemClassId::Note},        {kRestType, 0, 20, ItemClassId::Rest},
        {kFirstDataType, 0, 14, ItemClassId::Data},   {kLastDataType, 0, 14, ItemClassId::Data},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(NeededLengthOfType(row.type, row.subKind), row.length) << int(row.type) << "/" << int(row.subKind);
        EXPECT_EQ(ClassForType(row.type, row.subKind), row.id) << int(row.type) << "/" << int(row.subKind);
    }
    UInt8 lyric[50] = {};
    // Byte 6 is the type field, set directly because the function is given raw bytes. The answer 0
    // means that no fixed length is known: a lyric line varies with its text and syllables, and
    // type 200 is unknown.
    lyric[6] = kLyricLineType;
    EXPECT_EQ(GetNeededItemLength(lyric), 0) << "lyric lines select no class of their own";
    EXPECT_EQ(NeededLengthOfType(200, 0), 0);

    EXPECT_TRUE(IsKindOfClass(ItemClassId::Pedal, ItemClassId::TieType));
    EXPECT_TRUE(IsKindOfClass(ItemClassId::Note, ItemClassId::BarItem));
    EXPECT_TRUE(IsKindOfClass(ItemClassId::PageText, ItemClassId::Text));
    EXPECT_FALSE(IsKindOfClass(ItemClassId::Ending, ItemClassId::BarItem));
    EXPECT_STREQ(ItemClassName(ItemClassId::GrCurve), "CGrCurve");
}

TEST(ScoreRecords, RebindingKeepsEveryByteButTheBinding)
{
    UInt8 record[90];
    for (size_t i = 0; i < sizeof record; ++i)
        record[i] = static_cast<UInt8>(i * 3);
    auto* item = reinterpret_cast<CScoreItem*>(record);
    item->length = 90;
    item->type = kJumperType;
    record[8] = kFirstEndingKind;
    // The snapshot starts at byte 4 because the first four bytes hold the binding, the one part
    // that rebinding may change. The class follows from the type and, for a jumper, the kind in
    // byte 8.
    const std::vector<UInt8> before(record + 4, record + 90);
    EXPECT_EQ(RebindScoreItem(kJumperType, record), item);
    EXPECT_EQ(item->ClassId(), ItemClassId::Ending);
    EXPECT_EQ(item->length, 90) << "not the 70 a new ending has";
    EXPECT_EQ(std::vector<UInt8>(record + 4, record + 90), before);

    item->type = 200;
    RebindScoreItem(200, record);
    EXPECT_EQ(item->ClassId(), ItemClassId::BarItem) << "an unknown type binds to the bare bar item";
}

TEST(ScoreRecords, SizePercentOf100IsStoredAs0)
{
    UInt8 record[18] = {};
    auto* item = reinterpret_cast<CScoreItem*>(record);
    item->length = 18;
    RebindScoreItem(kClefType, record);
    item->SetSizePercent(100);
    // Storing 100 as 0 means that a record cleared to zeros reads as full size.
    EXPECT_EQ(item->sizePercent, 0);
    EXPECT_EQ(item->GetSizePercent(), 100);
    item->SetSizePercent(75);
    EXPECT_EQ(item->sizePercent, 75);
    EXPECT_EQ(item->GetSizePercent(), 75);
}

TEST(ScoreRecords, NextStopsAtTheLastArrayElementButNotInABar)
{
    CTrackArray tracks;
    ASSERT_TRUE(tracks.SetCount(2));
    EXPECT_EQ(tracks.RecordAt(0)->Next(), tracks.RecordAt(1));
    EXPECT_EQ(tracks.RecordAt(1)->Next(), nullptr);

    UInt8 buffer[18 + 14] = {};
    auto* clef = reinterpret_cast<CScoreItem*>(buffer);
    clef->length = 18;
    clef->type = kClefType;
    RebindScoreItem(kClefType, clef);
    // Offset 10 holds the flags of an array record but the time of a bar item, so here the bit is
    // part of an ordinary time. Next has to go by the class of the record before it trusts the
    // flag; otherwise it steps on by the length, 18 bytes to the end item.
    reinterpret_cast<CArrayItem*>(clef)->arrayFlags = kLastElementFlag;  // the bit means nothing here
    auto* end = reinterpret_cast<CScoreItem*>(buffer + 18);
    end->length = kItemEndLength;
    end->type = kItemEnd;
    EXPECT_EQ(clef->Next(), end);
}

TEST(ScoreRecords, TheSingleRecordStreamFormDropsTheBindingAndTwoLengthBytes)
{
    UInt8 full[20] = {};
    auto* item = reinterpret_cast<CBarItem*>(full);
    item->length = 20;
    item->type = kBareItemType;
    RebindScoreItem(kBareItemType, full);
    item->time = 960;
    full[19] = 0x5A;

    MemoryStream out;
    item->Write(out, FourCharCode("ZBAR"));
    const std::vector<UInt8>& bytes = out.Bytes();
    // Eight bytes of tag and count come first, then the 20-byte record without its 4 binding
    // bytes. The length inside it is written as 18, two less than in memory.
    ASSERT_EQ(bytes.size(), 8U + 16U);
    SInt32 count;
    std::memcpy(&count, bytes.data() + 4, 4);
    EXPECT_EQ(count, 16);
    SInt16 storedLength;
    std::memcpy(&storedLength, bytes.data() + 8, 2);
    EXPECT_EQ(storedLength, 18);
    EXPECT_EQ(item->length, 20) << "the record itself keeps its length";

    // Read back into a record of the same length, into a shorter one (the surplus skipped), and
    // into a longer one (its tail kept).
    for (SInt16 length : {20, 16, 24}) {
        std::vector<UInt8> into(static_cast<size_t>(length) + 4, 0xEE);
        auto* target = reinterpret_cast<CBarItem*>(into.data());
        // The length has to be set before Read, which fits the stored bytes to it. Of the 16
        // stored bytes a 16-byte target takes 12 and skips 4; a 24-byte target takes all 16 into
        // bytes 4 to 19 and keeps its own from 20 on.
        target->length = length;
        RebindScoreItem(kBareItemType, target);
        std::vector<UInt8> stream = bytes;
        const UInt8 follower[] = {1, 2, 3, 4};
        // The bytes 1 to 4 stand for whatever comes next in a stream. Reading 1 afterwards shows
        // that Read used up exactly the stored count, whatever the length of the target.
        stream.insert(stream.end(), follower, follower + 4);
        MemoryStream in(stream.data(), stream.size());
        target->Read(in);
        EXPECT_EQ(target->length, length);
        EXPECT_EQ(target->time, 960);
        UInt8 next[4];
        in.ReadSome(next, 4);
        EXPECT_EQ(next[0], 1) << "the stream stands after the record, length " << length;
        if (length == 20) {
            EXPECT_EQ(into[19], 0x5A);
        }
        if (length == 24) {
            EXPECT_EQ(into[20], 0xEE) << "bytes beyond the stored record stay";
        }
    }

    // A negative count is a damaged stream; the record keeps its length.
    std::vector<UInt8> damaged = bytes;
    const SInt32 negative = -4;
    std::memcpy(damaged.data() + 4, &negative, 4);
    MemoryStream in(damaged.data(), damaged.size());
    EXPECT_THROW(item->Read(in), FrameworkFailure);
    EXPECT_EQ(item->length, 20);
    // Twelve bytes hold the tag, the count and just 4 of the 16 record bytes. Those 4 include the
    // stored length 18, so a failed read that left it in the record would show in the next check.
    MemoryStream cut(bytes.data(), 12);
    EXPECT_THROW(item->Read(cut), FrameworkFailure);
    EXPECT_EQ(item->length, 20);
}

TEST(ScoreRecords, CopyingABarKeepsTheDestinationsPlace)
{
    CBarArray bars;
    ASSERT_TRUE(bars.SetCount(3));
    CBar* first = static_cast<CBar*>(bars.ElementAt(0));
    CBar* last = static_cast<CBar*>(bars.ElementAt(2));
    first->tempo = 77;
    // A bar copied as a record takes the fields but not the index or the last-element bit; the
    // item buffer links are handled by the bar's own copy, so compare the plain fields only.
    CBar copy{};
    // This bar stands outside any array, so its binding, index and flag are set by hand. They
    // differ from the source, which has index 0 and is not the last, so overwriting them would
    // show.
    copy.binding = static_cast<UInt32>(ItemClassId::Bar);
    copy.index = 2;
    copy.arrayFlags = kLastElementFlag;
    first->CopyTo(&copy);
    EXPECT_EQ(copy.tempo, 77);
    EXPECT_EQ(copy.index, 2);
    EXPECT_TRUE(copy.IsLastElement());
    EXPECT_TRUE(last->IsLastElement());
    // The copy shares the buffer: forget its links so that only the array disposes.
    std::memset(copy.itemBufferLink, 0, 28);
}

// ---- Item arrays ------------------------------------------------------------------------------------------

std::vector<UInt8> Record(SInt16 length, UInt8 type, UInt8 fill)
{
    // The whole record is filled first and the header set over it, so the fill remains from byte 8
    // on. The length must therefore be at least 8.
    std::vector<UInt8> r(static_cast<size_t>(length), fill);
    auto* item = reinterpret_cast<CScoreItem*>(r.data());
    item->binding = 0U;
    item->length = length;
    item->type = type;
    item->sizePercent = 0;
    return r;
}

TEST(ItemArrays, StoredFormShortensEachRecordByTwoBytes)
{
    CItemArray array;
    ASSERT_NE(array.Append(Record(20, kClefType, 0x11).data()), nullptr);
    ASSERT_NE(array.Append(Record(42, kTextType, 0x22).data()), nullptr);
    array.Relink(false);
    EXPECT_EQ(array.GetByteSize(), 62);
    EXPECT_EQ(array.ElementAt(0), array.ItemAt(0));
    EXPECT_EQ(array.ElementAt(1), array.ItemAt(0)->Next());
    EXPECT_EQ(array.ElementAt(2), static_cast<void*>(reinterpret_cast<char*>(array.ItemAt(1)) + 42));

    MemoryStream out;
    array.Write(out, FourCharCode("ZITM"));
    const std::vector<UInt8>& bytes = out.Bytes();
    SInt16 elementSize, count, firstLength, secondLength;
    SInt32 byteSize;
    std::memcpy(&elementSize, bytes.data() + 8, 2);
    std::memcpy(&count, bytes.data() + 10, 2);
    std::memcpy(&byteSize, bytes.data() + 12, 4);
    // The records follow a 16-byte header. A stored record has its length at offset 2 instead of
    // 4, because the two bytes dropped lie before it. The first record takes 18 bytes, which puts
    // the second length at 16 + 18 + 2.
    std::memcpy(&firstLength, bytes.data() + 16 + 2, 2);
    std::memcpy(&secondLength, bytes.data() + 16 + 18 + 2, 2);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(byteSize, 58);
    EXPECT_EQ(elementSize, array.GetElementSize() - 2);
    EXPECT_EQ(firstLength, 18);
    EXPECT_EQ(secondLength, 40);
    EXPECT_EQ(bytes.size(), 16U + 58U);

    CItemArray back;
    MemoryStream in(bytes.data(), bytes.size());
    EXPECT_EQ(back.Read(in), FourCharCode("ZITM"));
    ASSERT_EQ(back.GetCount(), 2);
    EXPECT_EQ(back.GetByteSize(), 62);
    EXPECT_EQ(back.ItemAt(0)->length, 20);
    EXPECT_EQ(back.ItemAt(1)->length, 42);
    EXPECT_EQ(back.ItemAt(1)->type, kTextType);
    // Byte 41 is the last of the 42, so its fill shows that widening the records on reading kept
    // the tail as well.
    EXPECT_EQ(reinterpret_cast<UInt8*>(back.ItemAt(1))[41], 0x22);
    // A plain item array binds its records to the base class even when the type says clef; the
    // jumper array is one that chooses the class by the record.
    EXPECT_EQ(back.ItemAt(0)->ClassId(), ItemClassId::ScoreItem);
}

TEST(ItemArrays, AJumperArrayBindsEndingsAndKeepsTheirLength)
{
    CJumperArray jumpers;
    // This is 6 bytes more than the 70 a new ending needs. On reading, the record's own length has
    // to win, or the extra bytes would be lost.
    std::vector<UInt8> ending = Record(76, kJumperType, 0);
    ending[8] = kFirstEndingKind;
    ending[38] = 0;
    ASSERT_NE(jumpers.Append(ending.data()), nullptr);
    std::vector<UInt8> repeat = Record(18, kJumperType, 0);
    repeat[8] = kRepeatEndJumper;
    ASSERT_NE(jumpers.Append(repeat.data()), nullptr);
    MemoryStream out;
    jumpers.Write(out, FourCharCode("JUMP"));
    CJumperArray back;
    MemoryStream in(out.Bytes().data(), out.Bytes().size());
    back.Read(in);
    ASSERT_EQ(back.GetCount(), 2);
    EXPECT_EQ(back.ItemAt(0)->ClassId(), ItemClassId::Ending);
    EXPECT_EQ(back.ItemAt(0)->length, 76);
    EXPECT_EQ(back.ItemAt(1)->ClassId(), ItemClassId::Jumper);
}

TEST(ItemArrays, DamagedStoredRecordsAreRefused)
{
    CItemArray array;
    ASSERT_NE(array.Append(Record(20, kClefType, 0x11).data()), nullptr);
    ASSERT_NE(array.Append(Record(42, kTextType, 0x22).data()), nullptr);
    MemoryStream out;
    array.Write(out, FourCharCode("ZITM"));
    const std::vector<UInt8> good = out.Bytes();
    struct Case {
        const char* what;
        size_t at;
        SInt16 value;
    };
    // The offsets count from the start of the stream. The first record begins at 16 with its
    // length, 18, at offset 18; the second begins at 34 with its length, 40, at offset 36.
    // Together they fill 58 bytes. A length of 60 overruns these at once, 18 + 42 overruns them by
    // 2, and 16 makes the next record start two bytes early. Forty records would have less than 2
    // bytes each.
    const Case cases[] = {
        {"a stored length of 0", 18, 0},
        {"a stored length of 1", 18, 1},
        {"a negative stored length", 18, -6},
        {"a stored length past the data", 18, 60},
        {"lengths that do not tile the data", 18, 16},
        {"a second record past the data", 36, 42},
        {"a negative count", 10, -1},
        {"more records than bytes", 10, 40},
    };
    for (const Case& c : cases) {
        std::vector<UInt8> bad = good;
        std::memcpy(bad.data() + c.at, &c.value, 2);
        CItemArray back;
        MemoryStream in(bad.data(), bad.size());
        EXPECT_THROW(back.Read(in), FrameworkFailure) << c.what;
        // Nothing may remain after a refusal, even where the first record was good and the second
        // was not.
        EXPECT_EQ(back.GetCount(), 0) << c.what;
    }
    // Every cut of the stream is refused.
    for (size_t n = 0; n < good.size(); ++n) {
        CItemArray back;
        MemoryStream in(good.data(), n);
        EXPECT_THROW(back.Read(in), FrameworkFailure) << n;
    }
}

TEST(ItemArrays, LyricLinesAreCheckedAgainstTheirOwnCounts)
{
    // The sum is 50 bytes of header, 4 of text, 2 for the number of style runs, 20 for the one run
    // and 6 for the one syllable, 82 in all. The run count follows the text directly, hence offset
    // 54 below.
    std::vector<UInt8> bytes(50 + 4 + 2 + 20 + 6, 0);
    auto* line = reinterpret_cast<CLyricLine*>(bytes.data());
    line->length = static_cast<SInt16>(bytes.size());
    line->type = kLyricLineType;
    line->textLength = 4;
    line->syllableCount = 1;
    const SInt16 runs = 1;
    std::memcpy(bytes.data() + 54, &runs, 2);
    EXPECT_TRUE(LyricLineFits(*line));
    line->syllableCount = 2;
    EXPECT_FALSE(LyricLineFits(*line)) << "a syllable past the record";
    line->syllableCount = 1;
    // With 30 bytes of text the run count would move to offset 80 and end at 82, where the record
    // ends, leaving no room for the syllable.
    line->textLength = 30;
    EXPECT_FALSE(LyricLineFits(*line)) << "the style table past the record";
    // A negative length needs a refusal of its own, since in a sum it would just make the line
    // look shorter.
    line->textLength = -1;
    EXPECT_FALSE(LyricLineFits(*line));

    CLyricArray lyrics;
    line->textLength = 4;
    ASSERT_NE(lyrics.Append(bytes.data()), nullptr);
    MemoryStream out;
    lyrics.Write(out, FourCharCode("LYRC"));
    std::vector<UInt8> stored = out.Bytes();
    CLyricArray back;
    MemoryStream in(stored.data(), stored.size());
    back.Read(in);
    ASSERT_EQ(back.GetCount(), 1);
    EXPECT_EQ(back.LineAt(0)->ClassId(), ItemClassId::LyricLine);
    // The same stream with the syllable count raised past the record.
    const SInt16 tooMany = 9;
    // The syllable count lies at offset 46 in memory and at 44 in the stored form. Nine syllables
    // need 48 bytes more than the record has.
    std::memcpy(stored.data() + 16 + 44, &tooMany, 2);
    CLyricArray refused;
    MemoryStream bad(stored.data(), stored.size());
    EXPECT_THROW(refused.Read(bad), FrameworkFailure);
}

TEST(ItemArrays, ExpandingWithoutMemoryLeavesAnEmptyArrayAndFailure100)
{
    CItemArray array;
    for (int i = 0; i < 200; ++i)
        ASSERT_NE(array.Append(Record(40, kClefType, 1).data()), nullptr);
    MemoryStream out;
    array.Write(out, FourCharCode("ZITM"));
    // The 200 records take 8000 bytes in memory but 38 each, or 7600, when stored. So 7800 covers
    // the stored bytes but not the widened ones, and 100 covers neither.
    for (SInt32 free : {7800, 8000, 100}) {
        CItemArray back;
        MemoryStream in(out.Bytes().data(), out.Bytes().size());
        ToolboxTestSetFreeMemory(free);
        SInt16 code = 0;
        try {
            back.Read(in);
        } catch (const FrameworkFailure& failure) {
            code = failure.code;
        }
        ToolboxTestSetFreeMemory(-1);
        // A read that succeeds is accepted if it is complete, so the test does not fix which
        // amounts of memory have to fail. A failure has to carry the memory code and leave the
        // array empty.
        if (code == 0) {
            EXPECT_EQ(back.GetCount(), 200);
            continue;
        }
        EXPECT_EQ(code, kScoreMemoryFailure) << free;
        EXPECT_EQ(back.GetCount(), 0);
        EXPECT_NE(back.Append(Record(20, kClefType, 2).data()), nullptr) << "the array stays usable";
    }
}

}  // namespace
