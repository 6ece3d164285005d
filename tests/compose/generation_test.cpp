// Rhythm take generation and the takes of a track: the driver's contract (takes inside the
// selection, sources untouched, repeatable from the kept seeds), the seed history, keeping and
// releasing takes, and golden takes for a fixed seed.

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "compose/GeneratorRecord.h"
#include "compose/GeneratorSettings.h"
#include "compose/GeneratorToolbox.h"
#include "compose/PulsewrightWindow.h"
#include "compose/TakeGeneration.h"
#include "midi/MidiClock.h"
#include "midi/Transport.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/winmm/WinMMControl.h"
#include "shell/RandomNumbers.h"
#include "songdb/Conductor.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"
#include "tests/compose/compose_fixture.h"
#include "tests/support/services.h"

namespace {

using Takes = std::vector<std::vector<NoteOf>>;

Takes TakesOf(const TrackGeneratorRecord* r)
{
    Takes out;
    for (int t = 0; t < kTakeCount; ++t) out.push_back(NotesOf(r->takes[t]));
    return out;
}

std::string DumpTakes(const Takes& takes)
{
    std::ostringstream s;
    for (size_t t = 0; t < takes.size(); ++t) s << "take " << t + 1 << '\n' << DumpNotes(takes[t]);
    return s.str();
}

SInt16 gAnswer = 1;
SInt16 Answer() { return gAnswer; }

class GenerationTest : public ComposeTest {
protected:
    TrackGeneratorRecord* Generate(char mode = kModeGenerate)
    {
        GenerateTakes(mode, false);
        return CurrentGeneratorRecord();
    }
};

}  // namespace

TEST_F(GenerationTest, EightTakesStayInsideTheSelectionAndLeaveTheSourceAlone)
{
    SelectBars(1, 2);
    const std::vector<NoteOf> source = TrackNotes();
    TrackGeneratorRecord* r = Generate();
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->sourceList, nullptr);
    EXPECT_EQ(NotesOf(r->sourceList), source);
    EXPECT_EQ(gCurrentTrack->events.get(), r->sourceList);
    EXPECT_EQ(NotesOf(r->takes[kTakeCount]), source) << "the ninth slot keeps the source";
    const SInt32 start = gSelectionStart.tick, end = gSelectionEnd.tick;
    int changed = 0;
    for (int t = 0; t < kTakeCount; ++t) {
        SCOPED_TRACE(t);
        ASSERT_NE(r->takes[t], nullptr);
        const std::vector<NoteOf> take = NotesOf(r->takes[t]);
        for (const NoteOf& n : take) {
            EXPECT_GE(n.velocity, 1);
            EXPECT_LE(n.velocity, 127);
            EXPECT_GE(n.duration, 1);
            EXPECT_LE(n.duration, 33000);
            if (n.tick >= start && n.tick < end) {
                EXPECT_LT(n.tick + n.duration, end) << "notes of the selection end inside it";
            }
        }
        // Every note outside the selection is still there.
        for (const NoteOf& n : source) {
            if (n.tick < start || n.tick >= end) {
                EXPECT_NE(std::find(take.begin(), take.end(), n), take.end());
            }
        }
        changed += take != source ? 1 : 0;
        // The first pass of every take names the algorithm that applied.
        EXPECT_LE(PassLog(r, t, 0)->algorithm, 20);
    }
    EXPECT_GE(changed, 6);
    EXPECT_EQ(r->requestedTakes, kTakeCount);
    EXPECT_EQ(gJamTrack, gCurrentTrack->number);
}

TEST_F(GenerationTest, RegenerateRepeatsTheTakesAndGenerateMakesNewOnes)
{
    gGeneratorSettings->passes = 3;
    gGeneratorSettings->layerRatio = 50;
    TrackGeneratorRecord* r = Generate();
    const Takes first = TakesOf(r);
    r = Generate(kModeRegenerate);
    if (TakesOf(r) != first) {
        const Takes again = TakesOf(r);
        for (int t = 0; t < kTakeCount; ++t)
            if (again[t] != first[t]) {
                std::string algs;
                for (int p = 0; p < kMaxPasses; ++p) algs += std::to_string(PassLog(r, t, p)->algorithm) + " ";
                ADD_FAILURE() << "take " << t << " differs; layered " << int(r->layeredTakes[t]) << " algorithms " << algs
                              << "\n" << DumpNotes(first[t]) << "----\n" << DumpNotes(again[t]);
            }
    }
    // The same twice more, after the random generator moved on.
    for (int i = 0; i < 50; ++i) NextRandom();
    r = Generate(kModeRegenerate);
    EXPECT_EQ(TakesOf(r), first);
    r = Generate();
    EXPECT_NE(TakesOf(r), first);
}

TEST_F(GenerationTest, ReservedAloneLeavesEveryTakeAsTheSource)
{
    gGeneratorSettings->algorithmMask = 1u << 19;
    gGeneratorSettings->passes = 4;
    const std::vector<NoteOf> source = TrackNotes();
    TrackGeneratorRecord* r = Generate();
    for (int t = 0; t < kTakeCount; ++t) {
        EXPECT_EQ(NotesOf(r->takes[t]), source) << t;
        for (int p = 0; p < kMaxPasses; ++p) EXPECT_EQ(PassLog(r, t, p)->algorithm, kNoAlgorithm);
    }
}

TEST_F(GenerationTest, SeedHistoryStepsBackAndKeepsTheNewest)
{
    gGeneratorSettings->algorithmMask = 1u << 4;  // Split: quick and always applies
    TrackGeneratorRecord* r = Generate();
    const Takes a = TakesOf(r);
    Generate();
    const Takes b = TakesOf(r);
    Generate();
    EXPECT_EQ(SeedHistoryCount(r), 3u);
    // Previous 8 goes back one generation each time.
    Generate(kModePrevious);
    EXPECT_EQ(TakesOf(r), b);
    Generate(kModePrevious);
    EXPECT_EQ(TakesOf(r), a);
    EXPECT_EQ(SeedHistoryCount(r), 1u);
    // With one entry left it is restored and the history is emptied.
    Generate(kModePrevious);
    EXPECT_EQ(TakesOf(r), a);
    EXPECT_EQ(SeedHistoryCount(r), 0u);

    // Sixty-five generations keep the 32 most recent ones and the new one.
    for (int i = 0; i < 64; ++i) Generate();
    EXPECT_EQ(SeedHistoryCount(r), 64u);
    const TakeSeedBlock newest = r->takeSeeds[0];
    Generate();
    EXPECT_EQ(SeedHistoryCount(r), 33u);
    Generate(kModePrevious);
    EXPECT_EQ(std::memcmp(&r->takeSeeds[0], &newest, sizeof newest), 0);
}

TEST_F(GenerationTest, ApplyKeepsATakeAndApplyingAgainGivesTheOldListBack)
{
    gGeneratorSettings->algorithmMask = 1u << 4;
    const std::vector<NoteOf> source = TrackNotes();
    TrackGeneratorRecord* r = Generate();
    SelectTake(r, r->takes, 2, 0, kSelectSkipTransport);
    const std::vector<NoteOf> third = NotesOf(r->takes[2]);
    EXPECT_EQ(TrackNotes(), third);
    KeepTake(r, true, true);
    EXPECT_EQ(TrackNotes(), third);
    EXPECT_EQ(NotesOf(r->sourceList), third);
    EXPECT_EQ(NotesOf(r->takes[2]), source);
    KeepTake(r, true, true);
    EXPECT_EQ(TrackNotes(), source);
    EXPECT_EQ(NotesOf(r->takes[2]), third);
}

TEST_F(GenerationTest, ChangingTracksAsksAboutTheTakeInUse)
{
    gGeneratorConfirmAnswer = Answer;
    gGeneratorSettings->algorithmMask = 1u << 4;
    const std::vector<NoteOf> source = TrackNotes();
    struct Case {
        SInt16 answer;
        bool goesOn;
        bool takeKept;
    } cases[] = {{2, false, true}, {3, true, false}, {1, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        PutNotes(source);
        TrackGeneratorRecord* r = Generate();
        SelectTake(r, r->takes, 1, 0, kSelectSkipTransport);
        const std::vector<NoteOf> take = TrackNotes();
        gAnswer = c.answer;
        EXPECT_EQ(ConfirmGeneratorTrackChange(), c.goesOn);
        EXPECT_EQ(TrackNotes(), c.takeKept ? take : source);
        // Cancel leaves the takes to choose from; the other answers release them.
        EXPECT_EQ(r->sourceList != nullptr, c.answer == 2);
        ReleaseTakes(r);
    }
    gGeneratorConfirmAnswer = nullptr;
}

TEST_F(GenerationTest, OneTrackTakeFromItsOwnSettings)
{
    gGeneratorSettings->algorithmMask = 1u << 6;  // Quantize
    SyncTrackGeneratorSettings(false);
    GeneratorSettings* copy = TrackSettingsCopy();
    ASSERT_NE(copy, nullptr);
    copy->storedSelectionStart = 1;
    copy->storedSelectionEnd = 1 + kBar;
    const std::vector<NoteOf> source = TrackNotes();
    TrackGeneratorRecord* r = GetOrCreateGeneratorRecord();
    RegenerateTrackTake(nullptr, r, copy, kModeGenerate);
    // The kept take is the track's list; the selection and the settings in use are as before.
    EXPECT_EQ(gGeneratorSettings, &gProgramGeneratorSettings);
    EXPECT_EQ(SInt32(gSelectionEnd.tick), 1 + 4 * kBar);
    std::vector<NoteOf> laterBefore, laterNow;
    for (const NoteOf& n : source)
        if (n.tick >= 1 + kBar) laterBefore.push_back(n);
    for (const NoteOf& n : TrackNotes())
        if (n.tick >= 1 + kBar) laterNow.push_back(n);
    EXPECT_EQ(laterNow, laterBefore) << "only the stored selection changes";
    EXPECT_EQ(r->appliedTake, 0);
}

TEST_F(GenerationTest, TransposedTakesStayInTheKeyRange)
{
    gGeneratorSettings->algorithmMask = 1u << 4;
    PutNotes({{1, 120, 90, 100}, {481, 5, 90, 100}});
    TrackGeneratorRecord* r = Generate();
    TransposeTakes(r, 12);
    for (int t = 0; t < kTakeCount; ++t)
        for (const NoteOf& n : NotesOf(r->takes[t])) {
            EXPECT_LE(n.key, 127);
            EXPECT_GE(n.key, 17);
        }
    EXPECT_EQ(r->transposition, 12);
}

TEST_F(GenerationTest, SeedOfALogGivesItsStateBack)
{
    RandomState s{0x11, 0x22, 0x33, 0x44, 0x55};
    Handle log = NewHandle(256);
    std::snprintf(*log, 256, "Density: 80%%\r%s\r", FormatRandomState(&s));
    RandomState parsed{};
    ASSERT_TRUE(ParseSeedFromLog(log, &parsed));
    EXPECT_EQ(std::memcmp(&parsed, &s, sizeof s), 0);
    std::snprintf(*log, 256, "no seed here");
    EXPECT_FALSE(ParseSeedFromLog(log, &parsed));
    DisposeHandle(log);
}

// Fixed seed, settings and song: the same eight takes on every run and every machine. The
// fixtures hold them; VELTO_UPDATE_GOLDEN=1 writes them anew after a deliberate change.
TEST_F(GenerationTest, GoldenTakesForFixedSeeds)
{
    struct Case {
        const char* name;
        UInt32 seed;
        UInt8 passes;
        UInt16 layerRatio;
        UInt32 mask;
    } cases[] = {
        {"all-one-pass", 7, 1, 0, kAllAlgorithms},
        {"all-layered", 1234, 4, 100, kAllAlgorithms},
        {"patterns-three-passes", 99, 3, 0, 0x7E000},
        {"arpeggiators", 5, 2, 50, 0x7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReleaseTakes(nullptr);
        gGeneratorSettings->passes = c.passes;
        gGeneratorSettings->layerRatio = c.layerRatio;
        gGeneratorSettings->algorithmMask = c.mask;
        SeedRandom(c.seed);
        ResetRandomBits();
        TrackGeneratorRecord* r = Generate();
        const std::string got = DumpTakes(TakesOf(r));
        const auto path = velto::test::Fixture(std::string("compose/takes-") + c.name + ".txt");
        if (std::getenv("VELTO_UPDATE_GOLDEN")) {
            std::ofstream(path) << got;
            continue;
        }
        std::ifstream in(path);
        ASSERT_TRUE(in.good()) << path;
        std::stringstream want;
        want << in.rdbuf();
        EXPECT_EQ(got, want.str());
    }
}

// A track whose settings copy carries the regeneration mark gets a new take as playback starts,
// as one undoable edit; without the mark, or with Auto off, the run plays the track as it is.
namespace {

struct MarkCase {
    UInt8 mark;
    bool autoOff, changes;
};

class MarkedTrackTest : public GenerationTest, public testing::WithParamInterface<MarkCase> {};

}  // namespace

TEST_P(MarkedTrackTest, GetsANewTakeAsPlaybackStarts)
{
    const MarkCase c = GetParam();
    gUndoLevels = 8;
    ASSERT_EQ(SetUndoLevels(8), noErr);
    ResetUndoTask();
    ASSERT_TRUE(velto::winmm::SetTimerManualMode(true));
    const std::vector<NoteOf> source = TrackNotes();
    gGeneratorSettings->algorithmMask = 1u << 4;  // Split: always changes the notes
    SyncTrackGeneratorSettings(false);
    GeneratorSettings* copy = TrackSettingsCopy();
    ASSERT_NE(copy, nullptr);
    copy->regenerate = c.mark;
    copy->storedSelectionStart = 1;
    copy->storedSelectionEnd = 1 + kBar;
    gAutoOff = c.autoOff;
    SetPlayPosition(1);
    TransportCommand(0, 0);
    TransportIdle();
    EXPECT_TRUE(gTransportRunning);
    TransportCommand(1, 0);
    TransportIdle();
    const std::vector<NoteOf> played = TrackNotes();
    EXPECT_EQ(played != source, c.changes) << DumpNotes(played);
    if (c.changes) {
        // Only the stored selection, the first bar, was regenerated.
        for (const NoteOf& n : source) {
            if (n.tick >= 1 + kBar) {
                EXPECT_NE(std::find(played.begin(), played.end(), n), played.end()) << n.tick;
            }
        }
        UndoCommand();
        ReselectCurrentTrack();
        EXPECT_EQ(TrackNotes(), source);
        EXPECT_NE(CurrentGeneratorRecord(), nullptr) << "the track keeps its seeds through Undo";
    }
    gAutoOff = false;
    ShutDownClock();
    velto::winmm::SetTimerManualMode(false);
    DisposeUndoRing();
}

INSTANTIATE_TEST_SUITE_P(Marks, MarkedTrackTest,
                         testing::Values(MarkCase{1, false, true}, MarkCase{0, false, false}, MarkCase{1, true, false}),
                         [](const testing::TestParamInfo<MarkCase>& info) {
                             return std::string(info.param.mark ? "Marked" : "Unmarked") +
                                    (info.param.autoOff ? "AutoOff" : "AutoOn");
                         });

// Undo takes the generator record off a track before exchanging the track with its kept copy: a
// take in use gives way to the source list (the take lists share the track's list), and the
// seeds stay, so that Regenerate repeats the takes once the record is back on the track.
TEST_F(GenerationTest, AnUndoExchangeKeepsTheSeedsAndGivesUpTheTakes)
{
    const std::vector<NoteOf> source = TrackNotes();
    TrackGeneratorRecord* r = Generate();
    const Takes first = TakesOf(r);
    SelectTake(r, r->takes, 2, 0, kSelectSkipRegeneration | kSelectSkipTransport);
    ASSERT_EQ(TrackNotes(), first[2]);
    Handle record = DetachGeneratorRecordForUndo(gCurrentTrack);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(CurrentGeneratorRecord(), nullptr);
    EXPECT_EQ(TrackNotes(), source);
    EXPECT_EQ(r->sourceList, nullptr);
    for (Handle take : r->takes) EXPECT_EQ(take, nullptr);
    gCurrentTrack->generatedTake.set(record);
    r = Generate(kModeRegenerate);
    EXPECT_EQ(TakesOf(r), first);
}
