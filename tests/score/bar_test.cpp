// Bars and their item buffers: a new bar, time to position, inserting, packing and sorting
// records, the barline drag, and the bar item placement operations.

#include "notation/score/ItemArray.h"
#include "notation/score/TrackRecordIndex.h"
#include "notation/tasks/DragTask.h"
#include "tests/score/score_test_util.h"

#include <cstring>
#include <random>

namespace {

using Bars = ScoreTest;

// Bars of 300 view units side by side on each line from x 100 (the line layout is not the
// bar's).
void LayOut(CScore& score)
{
    // A bar's left edge counts from the first bar of its own line: the third bar of a line starts
    // at 100 + 300 * 2 = 700, and each new line begins at 100 again. The total width is set before
    // LayoutWidths so that the widths inside the bar are worked out from 300.
    for (SInt32 b = 0; b < score.bars.GetCount(); ++b) {
        CBar* bar = score.GetBar(b);
        const CLine* line = bar->GetLine();
        bar->SetLeft(static_cast<SInt16>(100 + 300 * (b - line->firstBar)));
        bar->SetTotalWidth(300);
        bar->LayoutWidths();
    }
}

TEST_F(Bars, ANewBarIsAnEmptyFourFourBarWithAnEvenBeatChart)
{
    auto score = NewScore(1, 1);
    CBar* bar = score->GetBar(0);
    // Even an empty bar holds one record, the end record, so a walk over the items can always stop
    // on its type without checking the buffer's size.
    EXPECT_EQ(bar->bufferSize, kItemEndLength);
    EXPECT_EQ(bar->Items()->type, kItemEnd);
    EXPECT_EQ(bar->numerator, 4);
    EXPECT_EQ(bar->denominator, 4);
    EXPECT_EQ(bar->GetTickLength(), 1920);
    const CBeatChart* chart = bar->GetBeatChart();
    ASSERT_NE(chart, nullptr);
    ASSERT_EQ(chart->count, 4);
    // A quarter is 480 ticks and takes 256 position units, so a four-four bar runs over 1920 ticks
    // and 1024 positions.
    for (SInt16 i = 0; i < 4; ++i) {
        EXPECT_EQ(chart->entries[i].position, 256 * i);
        EXPECT_EQ(chart->entries[i].time, 480 * i);
    }
    struct Row {
        SInt16 time, position;
    };
    // Times between two beats are interpolated: 1200 lies halfway from 960 to 1440 and gives 512 +
    // 128 = 640. The last two rows lie outside the chart's entries and continue at the same rate,
    // so the bar's end gives 1024 and a time before the bar gives a negative position.
    for (const Row& r : {Row{0, 0}, Row{480, 256}, Row{960, 512}, Row{1200, 640}, Row{1680, 896}, Row{1920, 1024},
                         Row{-480, -256}})
        EXPECT_EQ(bar->TimeToPosition(r.time), r.position) << r.time;
}

TEST_F(Bars, TimeToPositionFollowsTheChartAndSurvivesDamagedOnes)
{
    auto score = NewScore(1, 1);
    CBar* bar = score->GetBar(0);
    CBeatChart* chart = bar->GetBeatChart();
    // A chart whose last entry lies at the bar's end maps that time to 1023.
    chart->entries[3].time = 1920;
    // The entry's own position is 1000, but the time of the bar's end still gives 1023. Times
    // before it use the changed entry: 1440 lies halfway between 960 and 1920 and gives 512 + 480
    // * 488 / 960 = 756.
    chart->entries[3].position = 1000;
    EXPECT_EQ(bar->TimeToPosition(1920), 1023);
    EXPECT_EQ(bar->TimeToPosition(1440), 512 + (1440 - 960) * (1000 - 512) / (1920 - 960));
    // Two entries at one time leave no room between them; nothing divides by it.
    chart->entries[1].time = 0;
    chart->entries[2].time = 0;
    // Three entries now share time 0 and the last of them counts, hence 512 and not 0 or 256.
    // Later times go on from there towards position 1000.
    EXPECT_EQ(bar->TimeToPosition(0), 512);
    EXPECT_GE(bar->TimeToPosition(100), 512);
    // A chart whose count says more than its record holds reads only what is there.
    chart->count = 200;
    EXPECT_EQ(bar->TimeToPosition(1920), 1023);
    bar->metreLength = 0;
    bar->measuredLength = 0;
    bar->NewSpacingTable(1, true);
    // The chart is fetched again after NewSpacingTable instead of being used through the earlier
    // pointer, which belongs to the old table. With no entries there is nothing to interpolate,
    // and the answer is 0.
    bar->GetBeatChart()->count = 0;
    EXPECT_EQ(bar->TimeToPosition(500), 0);
}

// The positions serve as labels for the order of insertion. The fifth record has time 480 and
// lands behind labels 2 and 3 but before label 4, so records of equal time keep the order in which
// they came.
TEST_F(Bars, InsertedRoomGoesAfterTheRecordsOfItsTime)
{
    auto score = NewScore(1, 1);
    CBar* bar = score->GetBar(0);
    AddItem(bar, kClefType, 0, 0)->position = 1;
    AddItem(bar, kClefType, 480, 0)->position = 2;
    AddItem(bar, kClefType, 480, 0)->position = 3;
    AddItem(bar, kClefType, 960, 0)->position = 4;
    AddItem(bar, kClefType, 480, 0)->position = 5;
    std::vector<SInt16> order;
    for (CBarItem* item = bar->Items(); item->type != kItemEnd; item = static_cast<CBarItem*>(item->Next()))
        order.push_back(item->position);
    EXPECT_EQ(order, (std::vector<SInt16>{1, 2, 3, 5, 4}));
    // A clef record takes 18 bytes. The end record stays in place behind the five of them and is
    // counted once.
    EXPECT_EQ(bar->bufferSize, 5 * 18 + kItemEndLength);
    EXPECT_TRUE(bar->arrayFlags & kBarBufferChanged);
    EXPECT_EQ(bar->InsertSpace(0, 1), nullptr) << "room for less than a length field";
}

// Raw notes inserted together land where inserting them one by one puts them, with the same
// bytes: among live and deleted records of other times and tracks, with and without a key change
// in the line, at equal times and out of time order.
TEST_F(Bars, RawNotesInsertedTogetherEqualThemInsertedOneByOne)
{
    using Request = CBar::RawNoteRequest;
    // The defaults keep the table of cases short: a row names a track or an accidental just where
    // it differs from 0.
    auto request = [](SInt16 time, SInt16 pitch, SInt16 track = 0, SInt16 accidental = 0) {
        Request r;
        r.track = track;
        r.time = time;
        r.duration = 200;
        r.pitch = pitch;
        r.velocity = 90;
        r.accidental = accidental;
        return r;
    };
    struct Case {
        const char* name;
        bool keyChange;
        std::vector<Request> requests;
    };
    const std::vector<Case> cases = {
        {"in time order", false, {request(0, 60), request(240, 66), request(480, 70), request(1800, 61)}},
        {"equal times", false, {request(480, 60), request(480, 64), request(480, 67, 1), request(960, 63, 0, 2)}},
        {"a key change in the line", true, {request(0, 66), request(480, 66), request(1440, 70)}},
        {"out of time order", false, {request(960, 60), request(0, 62), request(480, 64)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<UInt8>> buffers;
        // Each way starts from its own new score, since the first run changes the bar. The result
        // of inserting one by one goes into buffers[0] and that of inserting together into
        // buffers[1].
        for (bool together : {false, true}) {
            auto score = NewScore(2, 2);
            // The second bar is used so that a key change can stand before it, in the first bar of
            // the line, without adding a record to the buffer that is compared.
            CBar* bar = score->GetBar(1);
            AddItem(bar, kClefType, 480, 1);
            // The deleted record still takes up room in the buffer. Merging has to carry it along
            // in its place, because inserting single notes does not remove it either.
            AddItem(bar, kClefType, 720, 0)->itemFlags |= kItemDeleted;
            AddItem(bar, kClefType, 1200, 1);
            if (c.keyChange)
                AddItem(score->GetBar(0), kKeySigType, 0, 0);
            MakeBarCurrent(bar);
            if (together) {
                ASSERT_TRUE(bar->InsertRawNotes(c.requests.data(), static_cast<SInt32>(c.requests.size())));
            } else {
                for (const Request& r : c.requests)
                    ASSERT_TRUE(bar->InsertRawNote(r));
            }
            // The bytes are copied because the score and its buffers are gone at the end of each
            // pass.
            buffers.emplace_back(bar->BufferBytes(), bar->BufferBytes() + bar->bufferSize);
        }
        EXPECT_EQ(buffers[0], buffers[1]);
    }
}

TEST_F(Bars, PackingDropsDeletedRecordsAndClearsTheMarks)
{
    auto score = NewScore(1, 1);
    CBar* bar = score->GetBar(0);
    for (SInt16 t = 0; t < 5; ++t) {
        CBarItem* item = AddItem(bar, kDynamicType, static_cast<SInt16>(t * 100), 0);
        // Odd rounds give the deleted records, at times 100 and 300; even rounds give selected
        // ones. The records are marked touched and part-selected in either case, so the survivors
        // have marks that packing must clear.
        item->itemFlags = static_cast<UInt8>(kItemTouched | kItemPartSelected | (t % 2 ? kItemDeleted : kItemSelected));
    }
    AddItem(bar, kClefType, 900, 0);
    ASSERT_TRUE(bar->PackItems());
    EXPECT_FALSE(bar->arrayFlags & kBarBufferChanged);
    std::vector<SInt16> times;
    for (CBarItem* item = bar->Items(); item->type != kItemEnd; item = static_cast<CBarItem*>(item->Next())) {
        // kItemSelected is left out of this mask on purpose: the three surviving dynamics were
        // selected before packing, and this check makes no demand on that flag.
        EXPECT_EQ(item->itemFlags & (kItemDeleted | kItemTouched | kItemPartSelected), 0);
        times.push_back(item->time);
    }
    EXPECT_EQ(times, (std::vector<SInt16>{0, 200, 400, 900}));
    // The three dynamics left take 20 bytes each and the clef 18, so the space of the deleted
    // records has really been given up.
    EXPECT_EQ(bar->bufferSize, 3 * 20 + 18 + kItemEndLength);
}

// The order of the records by repeated exchanges of neighbours, as the rule is stated.
bool Exchanges(const CBarItem& r, const CBarItem& q)
{
    // Time decides before any rule about kinds. The comparisons are strict, so records that rank
    // equal are not exchanged; this keeps their order and lets the repeated passes come to an end.
    if (r.time != q.time)
        return r.time > q.time;
    // The onset is read from bytes 36 and 37 with memcpy, as CBarItem has no field for it and the
    // record may lie at an odd address. It is asked for notes alone, whose records reach that far.
    auto onset = [](const CBarItem& n) {
        SInt16 v;
        std::memcpy(&v, reinterpret_cast<const UInt8*>(&n) + 36, 2);
        return v;
    };
    // Head items go behind the other records of their time. Two notes are ordered by onset, but a
    // note and a rest never change places, so with note, rest, note the two notes stay as they are
    // even if the first has the later onset. The rule is thus not a full ordering, and a standard
    // sort with it as comparison could give another result.
    if (r.IsHeadItem())
        return !q.IsHeadItem() || (r.IsAnyNote() && q.IsAnyNote() && onset(r) > onset(q));
    if (q.IsHeadItem())
        return false;
    // The chain puts key signatures first, then clefs, then ottavas. Each step excuses the kinds
    // that rank before q or equal to it: a clef in front of an ottava stays, while a text there
    // moves back.
    if (q.IsKeySig())
        return !r.IsKeySig();
    if (q.IsClef())
        return !r.IsClef() && !r.IsKeySig();
    if (q.IsOttava())
        return !r.IsOttava() && !r.IsClef() && !r.IsKeySig();
    // Of two neighbouring tuplets at one time the one that ends later comes first, so a longer
    // group precedes a shorter one. Other pairs of kinds keep their order.
    return r.IsTuplet() && q.IsTuplet() && r.GetEndPosition() < q.GetEndPosition();
}

// The reference for SortItemRecords. It works on its own copy of the bytes and moves whole records
// of differing lengths, passing over the buffer until a pass makes no exchange.
std::vector<UInt8> ExchangeSort(std::vector<UInt8> data)
{
    for (bool exchanged = true; exchanged;) {
        exchanged = false;
        for (size_t at = 0;;) {
            auto* r = reinterpret_cast<CBarItem*>(data.data() + at);
            if (r->type == kItemEnd)
                break;
            auto* q = reinterpret_cast<CBarItem*>(data.data() + at + r->length);
            if (q->type == kItemEnd)
                break;
            if (Exchanges(*r, *q)) {
                // The first record is saved because moving the second one down overwrites it. The
                // second one's length is also read beforehand, as q points into bytes that the
                // move may change. The two areas can overlap, hence memmove.
                std::vector<UInt8> first(data.begin() + static_cast<std::ptrdiff_t>(at),
                                         data.begin() + static_cast<std::ptrdiff_t>(at + r->length));
                const SInt16 second = q->length;
                std::memmove(data.data() + at, q, static_cast<size_t>(second));
                std::memcpy(data.data() + at + second, first.data(), first.size());
                exchanged = true;
                // The next comparison starts at the record just moved back, so one pass carries it
                // on as far as the rule allows.
                at += second;
            } else {
                at += r->length;
            }
        }
    }
    return data;
}

// The six records are put in with the head items and the others mixed, at one time, so their final
// order comes from the kinds alone. The text, which has no rank of its own, ends up before the
// note and the rest because those are head items.
TEST_F(Bars, SortingGivesTheOrderOfNeighbourExchanges)
{
    auto score = NewScore(1, 1);
    CBar* bar = score->GetBar(0);
    AddItem(bar, kNoteType, 0, 0);
    AddItem(bar, kTextType, 0, 0);
    AddItem(bar, kOttavaType, 0, 0);
    AddItem(bar, kClefType, 0, 0);
    AddItem(bar, kKeySigType, 0, 0);
    AddItem(bar, kRestType, 0, 0);
    for (CBarItem* item = bar->Items(); item->type != kItemEnd; item = static_cast<CBarItem*>(item->Next()))
        item->time = 0;
    bar->SortItems();
    std::vector<UInt8> types;
    for (CBarItem* item = bar->Items(); item->type != kItemEnd; item = static_cast<CBarItem*>(item->Next()))
        types.push_back(item->type);
    // Head items keep their order among themselves unless both are notes.
    EXPECT_EQ(types, (std::vector<UInt8>{kKeySigType, kClefType, kOttavaType, kTextType, kNoteType, kRestType}));

    // Random buffers of the kinds that the rule orders, compared with exchange sorting.
    std::mt19937 random(36);
    const UInt8 kinds[] = {kNoteType, kRawNoteType, kRestType, kKeySigType, kClefType, kOttavaType,
                           kTupletType, kTextType, kDynamicType};
    for (int round = 0; round < 400; ++round) {
        std::vector<UInt8> data;
        const int count = 1 + static_cast<int>(random() % 24);
        for (int i = 0; i < count; ++i) {
            const UInt8 type = kinds[random() % std::size(kinds)];
            std::vector<UInt8> record(static_cast<size_t>(NeededLengthOfType(type, 0)), 0);
            auto* item = reinterpret_cast<CBarItem*>(record.data());
            item->length = static_cast<SInt16>(record.size());
            item->type = type;
            RebindScoreItem(type, item);
            // Four times, five positions and three onsets spread over as many as 24 records
            // produce many ties, and the ties are where a different way of sorting would show.
            item->time = static_cast<SInt16>(120 * (random() % 4));
            item->position = static_cast<SInt16>(random() % 5);
            item->trackByte = static_cast<UInt8>(i);  // tells equal records apart
            // The onset takes bytes 36 and 37, so a record needs at least 38 bytes to hold one;
            // writing it into a shorter record would run past its end. The values are -1, 0 and 1.
            if (record.size() >= 38) {
                const auto onset = static_cast<SInt16>(random() % 3 - 1);
                std::memcpy(record.data() + 36, &onset, 2);
            }
            data.insert(data.end(), record.begin(), record.end());
        }
        // Both sorts stop at the end record, so the buffer must have one. Its type is at byte 6
        // and its length is set like that of the other records.
        std::vector<UInt8> end(kItemEndLength, 0);
        reinterpret_cast<CScoreItem*>(end.data())->length = kItemEndLength;
        end[6] = kItemEnd;
        data.insert(data.end(), end.begin(), end.end());
        std::vector<UInt8> sorted = data;
        SortItemRecords(sorted.data(), static_cast<SInt32>(sorted.size()));
        ASSERT_EQ(sorted, ExchangeSort(data)) << "round " << round;
    }
}

TEST_F(Bars, BufferOperationsKeepTheListWhole)
{
    auto score = NewScore(1, 1);
    CBar* bar = score->GetBar(0);
    CBarItem* clef = AddItem(bar, kClefType, 0, 0);
    clef->position = 9;
    // The duplicate carries the fields of its source and not just its type, which the position 9
    // shows in the record after the returned one. Each of the two operations adds one 18-byte
    // clef.
    CBarItem* twin = bar->DuplicateItem(clef);
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(bar->bufferSize, 2 * 18 + kItemEndLength);
    auto* second = static_cast<CBarItem*>(twin->Next());
    EXPECT_EQ(second->position, 9);
    EXPECT_EQ(second->ClassId(), ItemClassId::Clef);
    CBarItem* copy = bar->InsertItemCopy(second);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(bar->bufferSize, 3 * 18 + kItemEndLength);
    EXPECT_EQ(bar->NewItem(kLyricLineType, 0), nullptr) << "a type of no bar item class";

    // The copies of a bar array own their own buffers, charts, numbers and jumpers.
    ASSERT_TRUE(bar->AddRepeatEnd());
    CBarArray copies;
    ASSERT_TRUE(score->bars.CopyInto(copies));
    auto* copied = static_cast<CBar*>(copies.ElementAt(0));
    // Different addresses with equal contents show that the copy is deep. With a shared buffer,
    // chart or jumper array an edit of the copy would alter the bar it came from.
    EXPECT_NE(copied->BufferBytes(), bar->BufferBytes());
    EXPECT_EQ(std::vector<UInt8>(copied->BufferBytes(), copied->BufferBytes() + copied->bufferSize),
              std::vector<UInt8>(bar->BufferBytes(), bar->BufferBytes() + bar->bufferSize));
    EXPECT_NE(copied->GetBeatChart(), bar->GetBeatChart());
    EXPECT_NE(copied->GetJumperArray(), bar->GetJumperArray());
    EXPECT_EQ(copied->GetJumperCount(), 1);
}

// The offsets of a track's records as a walk of the buffer finds them.
std::vector<SInt32> WalkedOffsets(const CBar& bar, SInt16 track)
{
    std::vector<SInt32> offsets;
    const UInt8* data = bar.BufferBytes();
    // A plain walk from record to record, used as the reference for the index. It goes on just
    // while a whole record header fits in the buffer.
    for (SInt32 at = 0; at + kBarItemLength <= bar.bufferSize;) {
        const auto* item = reinterpret_cast<const CBarItem*>(data + at);
        // A length of 0 would keep the walk at the same place forever and a negative one would
        // lead it backwards, so both end it like the end record does.
        if (item->type == kItemEnd || item->length <= 0)
            break;
        if (item->GetTrack() == track)
            offsets.push_back(at);
        at += item->length;
    }
    return offsets;
}

// The index of a track's records stays what a walk finds through every kind of edit of the
// buffer, among the records of other tracks, and so does an index set aside by a later one.
TEST_F(Bars, ATracksRecordIndexFollowsEveryEditOfTheBuffer)
{
    auto score = NewScore(2, 3);
    CBar* bar = score->GetBar(0);
    CBar* next = score->GetBar(1);
    MakeBarCurrent(bar);
    // Tracks 0, 1 and 2 take turns, with notes on track 1 and clefs on the others. Track 1 gets
    // its notes at times 0, 480 and 720, each with records of other tracks around it, so edits of
    // those tracks shift its offsets too.
    for (SInt16 t = 0; t < 9; ++t)
        AddItem(bar, t % 3 == 1 ? kNoteType : kClefType, static_cast<SInt16>(240 * (t / 2)), static_cast<SInt16>(t % 3));
    AddItem(next, kNoteType, 0, 1);
    // Created once the bars have records and kept open to the end. The checks compare this one
    // index after each step, so a change it missed would still show in a later comparison.
    TrackRecordIndex index(1);
    // Both bars are compared each time, so an edit in one that disturbs the offsets kept for the
    // other is found as well.
    const auto check = [&](const char* step) {
        for (CBar* b : {bar, next})
            ASSERT_EQ(index.Offsets(*b), WalkedOffsets(*b, 1)) << step << ", bar " << b->index;
    };
    check("made");
    AddItem(bar, kNoteType, 480, 1);
    // The clef belongs to track 0 but goes in near the start, which moves track 1's later records
    // without adding one to them.
    AddItem(bar, kClefType, 0, 0);
    check("records added");
    // Room for two records at once, as ties are added, written after the insertion: one of the
    // track and one of another.
    const SInt16 length = NeededLengthOfType(kClefType, 0);
    // The room is inserted as one block and its records get their type, length and track
    // afterwards. An index that looked at the block just once, during the insertion, could not
    // know that its second half belongs to track 1.
    CBarItem* room = bar->InsertSpace(240, static_cast<SInt16>(2 * length));
    ASSERT_NE(room, nullptr);
    for (SInt16 r = 0; r < 2; ++r) {
        auto* record = reinterpret_cast<CBarItem*>(reinterpret_cast<UInt8*>(room) + r * length);
        record->type = kClefType;
        RebindScoreItem(kClefType, record);
        record->length = length;
        record->time = 240;
        record->trackByte = static_cast<UInt8>(r == 0 ? 2 : 1);
    }
    AddItem(bar, kClefType, 960, 1);
    check("room of two records");
    CBarItem* first = bar->Items();
    // Growing the first record moves the records behind it without adding or removing one.
    ASSERT_NE(bar->ResizeItem(first, 12), nullptr);
    check("the first record grown");
    CBarItem* note = nullptr;
    // The search runs on to the end and keeps the last note of track 1. It is done here because
    // the edits above may have moved the records, so a pointer taken earlier could be out of date.
    for (CBarItem* item = bar->Items(); item->type != kItemEnd; item = item->NextInBar())
        if (item->IsNote() && item->GetTrack() == 1)
            note = item;
    ASSERT_NE(note, nullptr);
    ASSERT_NE(bar->InsertHeads(note, nullptr, 2), nullptr);
    check("heads added");
    // Times turned round, some records deleted: sorting and packing move nearly everything.
    int n = 0;
    for (CBarItem* item = bar->Items(); item->type != kItemEnd; item = item->NextInBar(), ++n) {
        // Subtracting from 1800 reverses the order in time: 0 becomes 1800 and 960 becomes 840.
        // The buffer is out of order until SortItems runs, and the records marked deleted stay in
        // it until PackItems.
        item->time = static_cast<SInt16>(1800 - item->time);
        if (n % 3 == 1)
            item->itemFlags |= kItemDeleted;
    }
    bar->SortItems();
    check("sorted");
    ASSERT_TRUE(bar->PackItems());
    check("packed");
    CBar::RawNoteRequest a, b, c;
    // The requests put notes at the start, in the middle and near the end of the bar, with the
    // middle one on another track, so the merge moves track 1's offsets by different amounts.
    a.track = 1, a.time = 0, a.pitch = 60, a.duration = 100;
    b.track = 0, b.time = 480, b.pitch = 62, b.duration = 100;
    c.track = 1, c.time = 1900, c.pitch = 64, c.duration = 100;
    const CBar::RawNoteRequest requests[] = {a, b, c};
    ASSERT_TRUE(bar->InsertRawNotes(requests, 3));
    check("raw notes merged in");
    {
        // The newer index becomes the open one, and the older is set aside until this block ends.
        // The clef added to track 1 meanwhile concerns the older index, which must have taken it
        // in when it is checked after the block.
        TrackRecordIndex later(2);
        EXPECT_EQ(TrackRecordIndex::Open(), &later);
        EXPECT_EQ(later.Offsets(*bar), WalkedOffsets(*bar, 2));
        AddItem(bar, kClefType, 720, 1);
        ASSERT_NE(bar->InsertItemCopy(bar->Items()), nullptr);
        EXPECT_EQ(later.Offsets(*bar), WalkedOffsets(*bar, 2));
    }
    EXPECT_EQ(TrackRecordIndex::Open(), &index);
    check("edits while another index was open");
    ASSERT_NE(next->InsertItemCopy(next->Items()), nullptr);
    ASSERT_NE(bar->DuplicateItem(bar->Items()), nullptr);
    check("a record copied and duplicated");
}

// Narrowing a bar past its limit must have the same effect as narrowing it exactly to the limit,
// so the result for the least width is the measure for the smaller ones.
TEST_F(Bars, ABarlineDragStopsAtTheNarrowestBar)
{
    auto score = NewScore(3, 1);
    CBar* bar = score->GetBar(0);
    CBar* next = score->GetBar(1);
    LayOut(*score);
    MakeBarCurrent(bar);
    const SInt16 least = reinterpret_cast<CScoreItem*>(gCurrentPage)->QuarterToView(96);
    const SInt16 width = bar->GetTotalWidth();
    // The starting width has to lie clearly above the limit; otherwise the drag to the least width
    // would hardly move the barline and the comparisons would show little.
    ASSERT_GT(width, least + 10);
    const SInt16 natural = bar->naturalWidth, nextNatural = next->naturalWidth;

    // Each drag begins from the same state: natural widths, weights and total width are put back
    // first, as DragEnd changes them in both bars. The width before the drag goes into hookWord
    // and the new one is set on the bar, which is what DragEnd finds after the mouse has moved.
    auto dragTo = [&](SInt16 newWidth) {
        bar->naturalWidth = natural;
        bar->widthWeight = natural;
        next->naturalWidth = nextNatural;
        next->widthWeight = nextNatural;
        bar->SetTotalWidth(width);
        MakeBarCurrent(bar);
        DragState drag;
        drag.moved = 1;
        drag.hookWord = width;
        bar->SetTotalWidth(newWidth);
        bar->DragEnd(drag);
        bar->SetTotalWidth(width);
        return std::pair<SInt16, SInt16>(bar->naturalWidth, next->naturalWidth);
    };
    // The least width must really shrink the bar's natural width. Half of it and a width of 1 then
    // give the same pair, so the limit also governs what the next bar receives.
    const auto atLeast = dragTo(least);
    EXPECT_LT(atLeast.first, natural);
    EXPECT_EQ(atLeast.first + atLeast.second, natural + nextNatural) << "what one bar loses the next gains";
    EXPECT_EQ(dragTo(static_cast<SInt16>(least / 2)), atLeast);
    EXPECT_EQ(dragTo(1), atLeast);
}

TEST_F(Bars, OffsetMovesAnItemByOneViewUnit)
{
    auto score = NewScore(1, 1);
    CBar* bar = score->GetBar(0);
    CBarItem* dynamic = AddItem(bar, kDynamicType, 0, 0);
    LayOut(*score);
    MakeBarCurrent(bar);
    ASSERT_GT(bar->noteAreaWidth, 0);
    // The bar has 1024 positions on fewer view units, so several positions share one x. Moving by
    // one unit must reach the next x with the smallest position that does so, which is why one
    // position less still gives the old x. Moving back is compared by x and not by position, since
    // the exact start need not be reached again.
    for (SInt16 start : {0, 100, 511, 900}) {
        dynamic->position = start;
        const SInt16 x = bar->PositionToX(start);
        dynamic->Offset(1, 0);
        EXPECT_EQ(bar->PositionToX(dynamic->position), x + 1) << start;
        EXPECT_EQ(bar->PositionToX(static_cast<SInt16>(dynamic->position - 1)), x) << "the least step, from " << start;
        dynamic->Offset(-1, 0);
        EXPECT_EQ(bar->PositionToX(dynamic->position), x) << start;
    }
}

TEST_F(Bars, HiddenItemsShowOnlyWithTheShowHiddenOption)
{
    auto score = NewScore(1, 1);
    CBar* bar = score->GetBar(0);
    CBarItem* text = AddItem(bar, kTextType, 0, 0);
    MakeBarCurrent(bar);
    EXPECT_TRUE(text->IsVisible());
    text->itemFlags |= kItemHidden;
    EXPECT_FALSE(text->IsVisible());
    // A hidden item must not be hit either, or a click could select something the user does not
    // see.
    EXPECT_FALSE(text->HitTest(Point{0, 0}));
    doc.cursor.flags |= kCursorShowsHidden;
    EXPECT_TRUE(text->IsVisible());
}

TEST_F(Bars, ItemsPlaceThemselvesAndKeepTheirTrackInItsBits)
{
    auto score = NewScore(1, 2);
    CBar* bar = score->GetBar(0);
    CBarItem* item = AddItem(bar, kDynamicType, 0, 0);
    // Both bytes are given a flag that Place must leave alone: the relayout mark shares trackByte
    // with the track number, and the selection is held in itemFlags. Assigning the track to the
    // whole byte would lose the mark.
    item->trackByte = kItemRelayout;
    item->itemFlags = kItemSelected;
    item->Place(5, 3, 240, 128);
    EXPECT_EQ(item->GetTrack(), 5);
    EXPECT_TRUE(item->trackByte & kItemRelayout);
    EXPECT_EQ(item->GetVoice(), 3);
    EXPECT_TRUE(item->itemFlags & kItemSelected);
    EXPECT_EQ(item->time, 240);
    EXPECT_EQ(item->position, 128);
    EXPECT_EQ(item->length, 20);
    // A number too large for the track bits is cut to them, so it cannot spill into the mark
    // beside them.
    item->SetTrack(70);
    EXPECT_EQ(item->GetTrack(), 70 & kItemTrackMask);
}

}  // namespace
