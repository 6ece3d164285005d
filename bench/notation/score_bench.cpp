// The score model's walks over records of varying length: visiting every record of an item
// array by index, sorting a bar's buffer, and storing and reading a whole score. Each grows in
// proportion to the records (n log n for the sort).

#include "notation/framework/ScorePrefs.h"
#include "notation/framework/CZelDoc.h"
#include "notation/score/Bar.h"
#include "notation/score/BarQueries.h"
#include "notation/score/ItemArray.h"
#include "notation/score/Score.h"
#include "notation/score/ScoreStorage.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// Returns one record as its own byte buffer, sized by NeededLengthOfType and zeroed, so whatever
// is not set here stays 0. The length field repeats the buffer's size, which lets records be
// joined end to end in one buffer as SortABarBuffer does.
std::vector<UInt8> Record(UInt8 type, SInt16 time)
{
    std::vector<UInt8> r(static_cast<size_t>(NeededLengthOfType(type, 0)), 0);
    auto* item = reinterpret_cast<CBarItem*>(r.data());
    item->length = static_cast<SInt16>(r.size());
    item->type = type;
    RebindScoreItem(type, item);
    item->time = time;
    return r;
}

void VisitEveryRecordByIndex(benchmark::State& state)
{
    const auto count = static_cast<SInt32>(state.range(0));
    CItemArray array;
    // The four kinds take turns, so a count of 1,000 gives 250 of each.
    const UInt8 kinds[] = {kClefType, kTextType, kTempoType, kDynamicType};
    for (SInt32 i = 0; i < count; ++i)
        array.Append(Record(kinds[i % 4], 0).data());
    for (auto _ : state) {
        // Sixty-four bits wide because 100,000 lengths of up to 32,767 could pass the range of 32.
        // Handing the sum to DoNotOptimize keeps the loop from being dropped as unused.
        SInt64 sum = 0;
        for (SInt32 i = 0; i < count; ++i)
            sum += array.ItemAt(i)->length;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetComplexityN(count);
}

void SortABarBuffer(benchmark::State& state)
{
    const auto count = static_cast<SInt32>(state.range(0));
    // The fixed seed repeats the same buffer on each run of one build. Both draws for a record are
    // arguments of a single call, so the compiler chooses which is made first.
    std::mt19937 random(7);
    const UInt8 kinds[] = {kNoteType, kRestType, kClefType, kKeySigType, kTextType, kSlurType};
    std::vector<UInt8> shuffled;
    for (SInt32 i = 0; i < count; ++i) {
        // Times run from 0 to 1919, so with 10,000 records many must share a time and the sort
        // also meets ties.
        std::vector<UInt8> r = Record(kinds[random() % 6], static_cast<SInt16>(random() % 1920));
        shuffled.insert(shuffled.end(), r.begin(), r.end());
    }
    // The end record goes in last, after all the shuffled ones. It is part of the size given to
    // SortItemRecords but not of the count reported as items processed.
    std::vector<UInt8> end(kItemEndLength, 0);
    reinterpret_cast<CScoreItem*>(end.data())->length = kItemEndLength;
    end[6] = kItemEnd;
    shuffled.insert(shuffled.end(), end.begin(), end.end());
    std::vector<UInt8> data;
    for (auto _ : state) {
        // The sort works in place, so each pass needs the shuffled bytes again; without the copy,
        // later passes would time a buffer already in order. The copy is kept off the clock.
        state.PauseTiming();
        data = shuffled;
        state.ResumeTiming();
        SortItemRecords(data.data(), static_cast<SInt32>(data.size()));
        benchmark::DoNotOptimize(data.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetComplexityN(count);
}

void StoreAndReadAScore(benchmark::State& state)
{
    const auto bars = static_cast<SInt16>(state.range(0));
    ScorePrefsRecord prefs;
    gScorePrefs = &prefs;
    // Each bar gets 16 items: on each of four tracks a text at 0 and 960 and a dynamic at 480 and
    // 1440. At 4,000 bars that is up to 64,000 items.
    CScore score(nullptr);
    score.Build(bars, 4);
    for (SInt16 b = 0; b < bars; ++b)
        for (SInt16 t = 0; t < 4; ++t)
            for (SInt16 k = 0; k < 4; ++k)
                if (CBarItem* item = score.GetBar(b)->NewItem(k % 2 ? kDynamicType : kTextType, static_cast<SInt16>(480 * k)))
                    item->trackByte = static_cast<UInt8>(t);
    for (auto _ : state) {
        // Both the stored form and the score read back are created and destroyed inside the loop,
        // so their allocation and release are part of the measured time.
        StoredScore stored;
        WriteStoredScore(score, &stored);
        std::unique_ptr<CScore> back;
        benchmark::DoNotOptimize(ReadStoredScore(nullptr, stored, &back));
    }
    state.SetItemsProcessed(state.iterations() * bars);
    state.SetComplexityN(bars);
    gScorePrefs = nullptr;
}

// Writes two bytes in the machine's own order at a byte offset from the record's start; memcpy
// makes this valid at any alignment.
void Put16(void* record, SInt32 at, SInt16 v) { std::memcpy(static_cast<UInt8*>(record) + at, &v, 2); }

// A score of 16 tracks by 400 bars: in every bar and track eight eighth notes, the first tied
// from the bar before and beamed from it, a beam over the rest of the bar that runs into the next
// bar, a tie from the last note into the next bar, and a slur that starts in the bar and ends
// four bars later.
struct QueryScore {
    QueryScore() : score(&doc)
    {
        // Both globals are set before Build and the item calls, and point into this object, so it
        // must outlive their use.
        gScorePrefs = &prefs;
        gCurrentDocument = &doc;
        score.Build(kBars, kTracks);
        for (SInt16 b = 0; b < kBars; ++b) {
            CBar* bar = score.GetBar(b);
            for (SInt16 t = 0; t < kTracks; ++t) {
                for (SInt16 k = 0; k < 8; ++k) {
                    CBarItem* note = bar->NewItem(kNoteType, static_cast<SInt16>(240 * k));
                    auto* bytes = reinterpret_cast<UInt8*>(note);
                    note->trackByte = static_cast<UInt8>(t);
                    note->position = static_cast<SInt16>(128 * k);
                    // Bar 0 has nothing before it, so its first note gets 0x08 here and 0 in byte
                    // 23, while in bar 3 the first note gets 0x0C and 0x04.
                    bytes[16] = k == 0 && b > 0 ? 0x0C : 0x08;
                    bytes[20] = k == 1 ? 0x02 : k == 5 ? 0x01 : 0;
                    bytes[21] = 1;
                    // Offsets written as 22 + n count from byte 22: this is byte 23, the 60 goes
                    // to byte 29 and the four-byte duration to bytes 32 to 35.
                    bytes[22 + 1] = static_cast<UInt8>((k == 0 && b > 0 ? 0x04 : 0) | (k == 7 ? 0x08 : 0));
                    bytes[22 + 7] = 60;
                    const SInt32 duration = 240;
                    std::memcpy(bytes + 22 + 10, &duration, 4);
                }
                CBarItem* beam = bar->NewItem(kBeamType, 240);
                beam->trackByte = static_cast<UInt8>(t);
                // 128 is the position of note k = 1, which sits at the beam's own time, 240.
                Put16(beam, 24, 128);
                Put16(beam, 26, 0);
                reinterpret_cast<UInt8*>(beam)[23] = 1;
                // Time 1680 is 240 * 7 and position 896 is 128 * 7, the bar's last note. The end
                // is one bar on at position 0, where that bar's first note stands.
                CBarItem* tie = bar->NewItem(kTieType, 1680);
                tie->trackByte = static_cast<UInt8>(t);
                tie->position = 896;
                tie->SetEnd(1, 0);
                CBarItem* slur = bar->NewItem(kSlurType, 240);
                slur->trackByte = static_cast<UInt8>(t);
                slur->position = 128;
                // The end position 640 is 128 * 5, note k = 5. Bar 395 still reaches bar 399, but
                // in the last four bars the slur ends in its own bar.
                slur->SetEnd(b + 4 < kBars ? 4 : 0, 640);
                CBarItem* ottava = bar->NewItem(kOttavaType, 0);
                ottava->trackByte = static_cast<UInt8>(t);
            }
        }
    }
    ~QueryScore()
    {
        gScorePrefs = nullptr;
        gCurrentDocument = nullptr;
    }
    // The first record of the type on the last track in the bar.
    static CBarItem* FirstOfLastTrack(CBar* bar, UInt8 type)
    {
        // The walk relies on the end record to stop; a bar without a match gives nullptr.
        for (CBarItem* item = bar->Items(); item->type != kItemEnd; item = static_cast<CBarItem*>(item->Next()))
            if (item->type == type && item->GetTrack() == kTracks - 1)
                return item;
        return nullptr;
    }
    static CBarItem* FirstNote(CBar* bar) { return FirstOfLastTrack(bar, kNoteType); }
    static constexpr SInt16 kBars = 400, kTracks = 16;
    // Declaration order matters: score is constructed with the address of doc, so doc must come
    // first, and score is then destroyed before it.
    ScorePrefsRecord prefs;
    CZelDoc doc;
    CScore score;
};

QueryScore& TheQueryScore()
{
    // Built on the first call and shared by all later runs, so the 400 bars are filled once and
    // outside the timed loop.
    static QueryScore query;
    return query;
}

// Every search of a bar's items once, on the first note of the last track of the bar and the
// tie, slur and octave line of that track, and the spans a line starting at the bar carries on
// (the first, second, middle or last bar of the score).
void EveryQueryOfABar(benchmark::State& state)
{
    QueryScore& q = TheQueryScore();
    // Set again on every run, because the end of the previous run cleared both globals and the
    // constructor does not run twice.
    gScorePrefs = &q.prefs;
    gCurrentDocument = &q.doc;
    CBar* bar = q.score.GetBar(static_cast<SInt32>(state.range(0)));
    q.doc.cursor.barIndex = bar->index;
    q.doc.cursor.pageIndex = bar->GetPageIndex();
    q.doc.cursor.lineIndex = bar->GetLine()->index;
    CBarItem* out[256];
    for (auto _ : state) {
        // These four lookups are inside the loop, so their walks over the bar count towards the
        // time.
        CBarItem* note = q.FirstNote(bar);
        CBarItem* tie = q.FirstOfLastTrack(bar, kTieType);
        CBarItem* slur = q.FirstOfLastTrack(bar, kSlurType);
        CBarItem* ottava = q.FirstOfLastTrack(bar, kOttavaType);
        SInt16 head = 0;
        MakeBarCurrent(bar);
        benchmark::DoNotOptimize(bar->FindItemAt(Point{0, 0}, q.doc.cursor));
        benchmark::DoNotOptimize(FindTieStartingAt(bar, note, 0));
        benchmark::DoNotOptimize(FindTieEndingAt(bar, note, 0));
        benchmark::DoNotOptimize(bar->FindGlissandoStartingAt(note, 0));
        benchmark::DoNotOptimize(FindGlissandoEndingAt(bar, note, 0));
        benchmark::DoNotOptimize(bar->FindSpanPartner(tie, 0, false, &head));
        benchmark::DoNotOptimize(bar->FindSpanPartner(tie, 0, true, &head));
        benchmark::DoNotOptimize(FollowTieForward(bar, note, 0, &head));
        benchmark::DoNotOptimize(bar->FollowTieBack(note, 0, &head));
        benchmark::DoNotOptimize(bar->TiedDuration(note, 0, nullptr, nullptr));
        benchmark::DoNotOptimize(bar->FindBeamOf(note));
        // The two beam searches that follow receive only the note and no bar, so the bar is made
        // current just before them.
        MakeBarCurrent(bar);
        benchmark::DoNotOptimize(FindBeamStartingAt(note));
        benchmark::DoNotOptimize(FindBeamEndingAt(note));
        benchmark::DoNotOptimize(bar->FindSpanEndingAt(note, kSlurType));
        benchmark::DoNotOptimize(bar->FindSpanStartingAt(note, kAnyBendOrSlur));
        benchmark::DoNotOptimize(bar->FindSpanStartNote(slur));
        MakeBarCurrent(bar);
        benchmark::DoNotOptimize(FindSpanEndNote(slur));
        benchmark::DoNotOptimize(bar->FindTupletAt(note, false));
        benchmark::DoNotOptimize(bar->FindMatchingOttava(ottava));
        // No note lies at 500, whereas 512 is 128 * 4 and 960 is 240 * 4, so the next two searches
        // aim at note k = 4, by its position and by its time.
        benchmark::DoNotOptimize(bar->FindNearestNoteOrRest(note->GetTrack(), 0, 500));
        benchmark::DoNotOptimize(bar->FindNoteOrRestAt(note->GetTrack(), 0, 512));
        benchmark::DoNotOptimize(bar->FindNoteAtTime(note->GetTrack(), 0, 960));
        benchmark::DoNotOptimize(bar->CollectLinkedSpans(note, out, kBeamsAt, 256));
        SInt16 searched = 0;
        benchmark::DoNotOptimize(bar->FindNextOfKind(note, &searched));
        bar->CheckHeadLinks(note);
        benchmark::DoNotOptimize(q.score.reach.ReachingInto(q.score, bar->index).size());
    }
    gScorePrefs = nullptr;
    gCurrentDocument = nullptr;
}

}  // namespace

// Arguments are bar indexes and must stay within 0 to 399. Bar 0 has no tie coming in, and bar 1
// is the first that has one.
BENCHMARK(EveryQueryOfABar)->Arg(0)->Arg(1)->Arg(200)->Arg(399)->Unit(benchmark::kMicrosecond);
// With no argument, Complexity picks the best fitting curve itself, from the counts given to
// SetComplexityN.
BENCHMARK(VisitEveryRecordByIndex)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond)->Complexity();
BENCHMARK(SortABarBuffer)->Arg(100)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oNLogN);
BENCHMARK(StoreAndReadAScore)->Arg(100)->Arg(1'000)->Arg(4'000)->Unit(benchmark::kMillisecond)->Complexity();
