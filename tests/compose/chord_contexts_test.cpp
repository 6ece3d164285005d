// The harmony of a run built from the song's chord markers: where the contexts start, which
// scale each gets, the summary in the details log, and the small routines that walk and test
// the contexts.

#include <memory>
#include <string>
#include <vector>

#include "compose/ChordContexts.h"
#include "compose/GeneratorSettings.h"
#include "compose/PhraseFitting.h"
#include "editors/markers/MarkerList.h"
#include "platform/toolbox/MacMemory.h"
#include "songdb/Conductor.h"
#include "songdb/SongModel.h"
#include "tests/compose/compose_fixture.h"
#include "tests/compose/scale_lists_fixture.h"

namespace {

// Key indexes on the circle of fifths.
constexpr UInt8 kC = 0, kG = 1, kD = 2, kF = 11;
// The chord type whose mask is 0x091: bits 0, 4 and 7 above the root, a major triad.
constexpr UInt8 kTriad = 1;
constexpr SInt32 kBarTicks = 4 * 480;
// Bars count from 0 and ticks from 1, so bar 2 starts at 1 + 3840 = 3841.
SInt32 BarTick(int bar) { return 1 + bar * kBarTicks; }

// Describes a chord marker by what a test cares about. A length of 0 lets the chord last until the
// next marker, and a scale of 0 means that the marker names none.
struct ChordAt {
    int bar;
    UInt8 root;
    UInt8 chord;
    UInt16 length = 0;
    UInt16 scale = 0;  // the marker's own scale mask
    UInt8 scaleRoot = 0;
};

// Supplies scale lists, a details log and chord markers to the builder's tests. The contexts and
// the scale pin are globals that a build leaves behind, so the teardown resets them.
class ChordContextsTest : public ComposeTest {
protected:
    std::unique_ptr<ScaleListsForTest> lists;
    GeneratorLogEntry log{};

    void SetUp() override
    {
        ComposeTest::SetUp();
        lists = std::make_unique<ScaleListsForTest>();
        // The builder draws on these lists. A fatal failure in SetUp keeps the test body from
        // running without them.
        ASSERT_TRUE(lists->ok);
        GeneratorSettings& s = *gGeneratorSettings;
        // Starts every test without turnaround, scale override or override masks; a test switches
        // on only what it examines.
        s.scaleFlags2 = 0x0102;
        s.flags41 = 0;
        s.flags94 = 0;
        s.findTurnaround = 0;
        s.overrideScale = 0;
        for (auto& m : s.scaleMasks) m = 0;
    }
    void TearDown() override
    {
        // The contexts, the pin and the log go before the lists and the base fixture, the reverse
        // of the order in which they came.
        FreeChordContexts();
        gScalePinned = false;  // the builder pins the scale to the chords' keys
        // The handle exists only once something was logged; a test without log output leaves it
        // null.
        if (log.text) DisposeHandle(log.text);
        lists.reset();
        ComposeTest::TearDown();
    }

    // Builds a whole new marker list and stores it, so a second call in one test replaces the
    // chords of the first.
    void PutChords(const std::vector<ChordAt>& chords)
    {
        MarkerList list;
        for (const ChordAt& c : chords) {
            Marker m = MakeMarker("chord", static_cast<UInt32>(BarTick(c.bar)), marker::kMarker, 0);
            m.chordRoot = c.root;
            m.chordType = c.chord;
            m.chordLength = c.length;
            m.scale = c.scale;
            m.scaleRoot = c.scaleRoot;
            list.markers.push_back(m);
        }
        ASSERT_EQ(StoreCurrentMarkers(list), noErr);
    }
    // Dereferences the handle to its characters, which must end in a zero. The log's length field
    // counts that zero too.
    std::string LogText() const { return log.text ? std::string(*log.text) : std::string(); }
};

TEST_F(ChordContextsTest, TheFirstContextIsTheMarkerThatReachesIntoTheSelection)
{
    struct Case {
        const char* what;
        std::vector<ChordAt> chords;
        SInt32 firstStart;
        SInt32 count;
    };
    const Case cases[] = {
        {"a long chord before the selection lasts into it", {{0, kC, kTriad, 3 * kBarTicks}, {2, kF, kTriad}}, BarTick(0), 2},
        {"a chord without length lasts until the next marker", {{0, kC, kTriad}, {2, kF, kTriad}}, BarTick(0), 2},
        {"a short chord before the selection is not used", {{0, kC, kTriad, 480}, {2, kF, kTriad}}, BarTick(2), 1},
        {"markers at the selection end are not used", {{1, kC, kTriad}, {3, kG, kTriad}}, BarTick(1), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PutChords(c.chords);
        // Selects bars 1 and 2, ticks 1921 to 5761. The chord of 480 ticks at tick 1 ends at 481
        // and does not reach in, while one of three bars does. The marker on bar 3 stands exactly
        // at the end and is outside.
        SelectBars(1, 2);
        ASSERT_EQ(BuildChordContexts(0, nullptr, kNoDefaultScale, false, false), c.count);
        EXPECT_EQ(gChordContexts[0].start, c.firstStart);
        EXPECT_EQ(gChordContexts[c.count - 1].end, BarTick(3));
        // The end pointer is one past the last context, and the routines that walk the contexts
        // stop at it.
        EXPECT_EQ(gContextsEnd, gChordContexts + c.count);
        // Each context ends where the next begins, so every tick from the first start to the
        // selection's end has a chord.
        for (SInt32 i = 0; i + 1 < c.count; ++i) EXPECT_EQ(gChordContexts[i].end, gChordContexts[i + 1].start);
    }
}

TEST_F(ChordContextsTest, AdjacentChordsOverOneScaleShareALogLine)
{
    // C and F name the same scale on the same root and share a line. The seventh chord on G has
    // the same mask on another root and starts a new one.
    PutChords({{0, kC, kTriad, 0, 0xAB5, kC}, {1, kF, kTriad, 0, 0xAB5, kC}, {2, kG, 2, 0, 0xAB5, kG}});
    SelectBars(0, 3);
    ASSERT_EQ(BuildChordContexts(0, &log, kNoDefaultScale, false, false), 3);
    EXPECT_EQ(LogText(), "Scales - Chords:\r\nC Major - C, F\r\nG Major - G7\r\nPresets: ");
    EXPECT_EQ(log.length, LogText().size() + 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(gChordContexts[i].flags & kContextMarkerScale);
        EXPECT_EQ(gChordContexts[i].scaleSteps, 7);
    }
    // Roots are stored as places on the circle of fifths and become semitones: 11 x 7 = 77, and 77
    // % 12 = 5.
    EXPECT_EQ(gChordContexts[1].chordRoot, 5);
    // Chord masks count from the chord's own root, so F has the same 0x091 as C. The added bit 10
    // in 0x491 is the minor seventh.
    EXPECT_EQ(gChordContexts[1].chordMask, 0x091);
    EXPECT_EQ(gChordContexts[2].chordMask, 0x491);
    EXPECT_EQ(gChordContexts[2].scaleRoot, 7);
}

TEST_F(ChordContextsTest, AOneFourFiveSongGetsTheBluesScaleOnItsTonic)
{
    PutChords({{0, kC, kTriad}, {1, kF, kTriad}, {2, kG, kTriad}, {3, kC, kTriad}});
    SelectBars(0, 4);
    // The roots C, F and G are the first, fourth and fifth degrees of one key, which is what
    // selects the blues scale for all four contexts.
    ASSERT_EQ(BuildChordContexts(0, &log, kNoDefaultScale, false, false), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(gChordContexts[i].scaleMask, kBluesScaleMask);
        EXPECT_EQ(gChordContexts[i].savedScaleMask, kBluesScaleMask);
        EXPECT_EQ(gChordContexts[i].scaleRoot, 0);
        EXPECT_EQ(gChordContexts[i].scaleSteps, 6);
        EXPECT_TRUE(gChordContexts[i].flags & kContextBluesScale);
    }
    EXPECT_EQ(LogText(), "Scales - Chords:\r\nC Blues - C, F, G, C\r\nPresets: ");

    // With key finding off, the chord's own smallest scale holds instead.
    gGeneratorSettings->flags41 = 0x08;
    ASSERT_EQ(BuildChordContexts(0, nullptr, kNoDefaultScale, false, false), 4);
    for (int i = 0; i < 4; ++i) {
        // The fallback scale has just the triad's three notes.
        EXPECT_EQ(gChordContexts[i].scaleMask, 0x091);
        EXPECT_FALSE(gChordContexts[i].flags & kContextBluesScale);
    }
    // Two roots are no I-IV-V: every context draws a scale that holds its chord and the key's tonic.
    gGeneratorSettings->flags41 = 0;
    PutChords({{0, kC, kTriad}, {1, kD, kTriad}});
    SelectBars(0, 2);
    ASSERT_EQ(BuildChordContexts(0, nullptr, kNoDefaultScale, false, false), 2);
    for (int i = 0; i < 2; ++i) {
        const ChordContext& c = gChordContexts[i];
        // Turns a mask that counts from its root into one of absolute pitch classes, so scale and
        // chord can be compared. For F, 0x091 on root 5 becomes 5, 9 and 0, or 0x221.
        const UInt16 scale = RotatePitchMask(c.scaleMask, -SInt32(c.scaleRoot));
        const UInt16 chord = RotatePitchMask(c.chordMask, -SInt32(c.chordRoot));
        // The scale is drawn, so its mask is not fixed. What must hold is that no chord note falls
        // outside it.
        EXPECT_EQ(scale & chord, chord);
        EXPECT_TRUE((scale >> c.keyTonic) & 1);
        EXPECT_FALSE(c.flags & kContextBluesScale);
    }
}

TEST_F(ChordContextsTest, ADefaultScaleHoldsWhereItSuitsTheChord)
{
    // On C: C and F take the default; D (2 above the tonic) does not, A (9 above) neither.
    PutChords({{0, kC, kTriad}, {1, kF, kTriad}, {2, kD, kTriad}, {3, 3 /* A */, kTriad}});
    SelectBars(0, 4);
    gGeneratorSettings->flags41 = 0x08;  // no key finding: what is left keeps the chord's scale
    // The default is the major scale on C. F has the notes 5, 9 and 0, all in it; the third of D
    // is 6 and that of A is 1, and neither is.
    ASSERT_EQ(BuildChordContexts(0, nullptr, 0xAB5, false, false), 4);
    EXPECT_EQ(gChordContexts[0].scaleMask, 0xAB5);
    EXPECT_EQ(gChordContexts[1].scaleMask, 0xAB5);
    EXPECT_EQ(gChordContexts[1].scaleRoot, 0);
    EXPECT_TRUE(gChordContexts[1].flags & kContextDefaultScale);
    EXPECT_FALSE(gChordContexts[2].flags & kContextDefaultScale);
    // The rejected chord takes a scale on its own root, D.
    EXPECT_EQ(gChordContexts[2].scaleRoot, 2);
    EXPECT_FALSE(gChordContexts[3].flags & kContextDefaultScale);

    // The blues default stays on an unsuited chord, a minor third below the tonic.
    ASSERT_EQ(BuildChordContexts(0, nullptr, kBluesScaleMask, false, false), 4);
    EXPECT_EQ(gChordContexts[2].scaleMask, kBluesScaleMask);
    // Three semitones below the tonic 0 is 9. The shift applies only to the unsuited chord; C
    // keeps its root 0.
    EXPECT_EQ(gChordContexts[2].scaleRoot, 9);
    EXPECT_TRUE(gChordContexts[2].flags & kContextDefaultScale);
    EXPECT_EQ(gChordContexts[0].scaleRoot, 0);
}

TEST_F(ChordContextsTest, WithoutMarkersThereIsNoHarmony)
{
    PutChords({});
    // No contexts means null pointers and an untouched log, so code that follows can test the
    // pointer alone.
    ASSERT_EQ(BuildChordContexts(0, &log, kNoDefaultScale, false, false), 0);
    EXPECT_EQ(gChordContexts, nullptr);
    EXPECT_EQ(gContextsEnd, nullptr);
    EXPECT_EQ(log.text, nullptr);
    // Markers that hold no chord make no context either.
    PutChords({{0, kC, static_cast<UInt8>(kNoChordId)}});
    ASSERT_EQ(BuildChordContexts(0, &log, kNoDefaultScale, false, false), 0);
    EXPECT_EQ(gChordContexts, nullptr);
}

TEST_F(ChordContextsTest, UnknownChordsAreSkippedAndReportedOnce)
{
    PutChords({{0, kC, kTriad}, {1, kF, 60}, {2, kG, 61}, {3, kC, kTriad}});
    SelectBars(0, 4);
    ASSERT_EQ(BuildChordContexts(0, &log, 0xAB5, false, false), 2);
    // The two dropped chords leave no hole: the first context is extended over their bars up to
    // the next known chord.
    EXPECT_EQ(gChordContexts[0].end, gChordContexts[1].start);
    EXPECT_EQ(gChordContexts[1].start, BarTick(3));
    const std::string text = LogText();
    // The message counts bars from 1 and names the first unknown chord, so bar index 1 appears as
    // 2.
    const std::string error = "\r\nERROR:Unknown chord(s) found in markers: ignored. Starting at bar 2\r\n";
    EXPECT_EQ(text.find(error), std::string("Scales - Chords:").size()) << text;
    // The search goes on behind the first message, so a second report for chord 61 would be found.
    EXPECT_EQ(text.find("ERROR", text.find(error) + error.size()), std::string::npos);
}

TEST_F(ChordContextsTest, MarkerInstructionsAndTheCurrentTracksOverride)
{
    const UInt8 track = gCurrentTrack->number;
    auto chord = [](int bar, UInt8 root) {
        Marker m = MakeMarker("chord", static_cast<UInt32>(BarTick(bar)), marker::kMarker, 0);
        m.chordRoot = root;
        m.chordType = kTriad;
        return m;
    };
    MarkerList list;
    Marker other = MakeMarker("other track", 1, marker::kLeadTrack, 0);
    // Lead tracks are stored with one added: the current track would be its number + 1, so + 2
    // addresses the next one.
    other.leadTrack = static_cast<UInt8>(track + 2);
    other.flags = marker::kUseMotif;
    list.markers.push_back(other);
    Marker c = chord(0, kC);  // density 70, synced to track 3 (stored 3 + 1)
    c.flags = marker::kDensitySet | marker::kTrackSync;
    c.density = 70;
    c.syncTrack = 4;
    c.method = marker::kMethodTrackSync;
    list.markers.push_back(c);
    // The override comes before the chord at the same tick in the list, and that chord already
    // falls under it.
    Marker override = MakeMarker("override", static_cast<UInt32>(BarTick(1)), marker::kLeadTrack, 0);
    override.leadTrack = static_cast<UInt8>(track + 1);
    override.flags = marker::kDensitySet | marker::kUseMotif;
    override.density = 0;
    list.markers.push_back(override);
    Marker f = chord(1, kF);  // its own density and sync give way to the override
    f.flags = marker::kDensitySet | marker::kTrackSync;
    f.density = 90;
    f.syncTrack = 4;
    f.method = marker::kMethodTrackSync;
    list.markers.push_back(f);
    Marker g = chord(2, kG);  // a forced method, "Transpose To Chord"
    // Forced methods are stored with one added, so that 0 can stand for no forced method.
    g.method = kMethodPreset + 1;
    g.options = 1;
    list.markers.push_back(g);
    ASSERT_EQ(StoreCurrentMarkers(list), noErr);
    SelectBars(0, 3);
    ASSERT_EQ(BuildChordContexts(0, nullptr, 0xAB5, false, false), 3);

    const ChordContext& first = gChordContexts[0];
    // The density is kept with one added, 70 as 71. A context with 0 has no override, which an
    // override to density 0 must stay distinct from.
    EXPECT_EQ(first.densityOverride, 71);
    EXPECT_TRUE(first.flags & kContextSourceTrack);
    EXPECT_FALSE(first.flags & kContextMusicRegion);  // the other track's override does not apply
    EXPECT_EQ(first.sourceTrack, 4);
    EXPECT_EQ(first.forcedMethod, marker::kMethodTrackSync);

    const ChordContext& second = gChordContexts[1];
    EXPECT_EQ(second.densityOverride, 1);               // density 0: a silent stretch
    EXPECT_TRUE(second.flags & kContextMusicRegion);
    EXPECT_FALSE(second.flags & kContextSourceTrack);   // a music-code region takes no source
    EXPECT_EQ(second.forcedMethod, 0);                  // so no Track Sync method either

    const ChordContext& third = gChordContexts[2];
    EXPECT_EQ(third.densityOverride, 1);                // the override still holds
    EXPECT_EQ(third.forcedMethod, kMethodPreset + 1);
    // The option bit of the marker is carried over as a flag of the context.
    EXPECT_TRUE(third.flags & kContextMarkerBit0);

    // The current track is never its own source.
    ChordContext ctx{};
    // A refused source returns false and leaves the forced method unset, so no context asks for
    // Track Sync without a track to follow.
    EXPECT_FALSE(SetContextSource(&ctx, track, 0, marker::kMethodTrackSync));
    EXPECT_EQ(ctx.forcedMethod, 0);
    EXPECT_TRUE(SetContextSource(&ctx, track + 1, 0, marker::kMethodTrackSync));
    EXPECT_EQ(ChordContextSourceTrack(&ctx), track + 1);
    // The first source wins; a later call neither replaces it nor reports success.
    EXPECT_FALSE(SetContextSource(&ctx, track + 5, 0, 0));  // it has one already
    EXPECT_EQ(ChordContextSourceTrack(&ctx), track + 1);
}

TEST_F(ChordContextsTest, TheCursorMovesOnAtTheMiddleOfAContext)
{
    ChordContext contexts[3]{};
    contexts[0] = {.start = 1, .end = 961};
    contexts[1] = {.start = 961, .end = 1921};
    contexts[2] = {.start = 1921, .end = 2881};
    // The walk needs the end pointer to know its last context, so it is set to the end of this
    // local array.
    gContextsEnd = contexts + 3;
    // Ticks in ascending order, as the callers pass them, with the context expected for each.
    const struct {
        SInt32 tick;
        int context;
    } walk[] = {
        {1, 0}, {481, 0},     // the first half, its middle included
        {482, 1},             // the second half already selects the next context
        {961, 1}, {1441, 1},  // 1441 - 961 = 480 = 1921 - 1441
        {1442, 2}, {2880, 2}, // the last context holds to its end
    };
    ChordContext* cursor = contexts;
    for (const auto& w : walk) {
        // At 482 the next start is 479 ticks away and the current one 481, so the cursor moves on.
        // At 481 both are 480 away and it stays.
        AdvanceChordContext(&cursor, w.tick);
        EXPECT_EQ(cursor - contexts, w.context) << "tick " << w.tick;
    }
    // Tick 5 belongs to the first context, but the cursor keeps its place. Callers therefore have
    // to pass ascending ticks or start with a new cursor.
    AdvanceChordContext(&cursor, 5);  // never backwards
    EXPECT_EQ(cursor - contexts, 2);
    // The array is about to go out of scope, and the global must not point into it during the
    // teardown.
    gContextsEnd = nullptr;
}

TEST_F(ChordContextsTest, ContextsRefusePhrasesByTheirRules)
{
    // One flag is enough to enter a music-code region that is not strict, while a forced method
    // gives way only to both.
    constexpr UInt8 kBoth = kRunPartFlags, kOne = 0x08;
    const struct {
        const char* what;
        UInt8 density, method, runFlags;
        UInt16 flags;
        UInt8 forced;
        bool strict, refused;
    } cases[] = {
        {"an open context takes any phrase", 50, kMethodNormal, 0, 0, 0, false, false},
        {"density 0 is refused", 0, kMethodNormal, kBoth, 0, 0, false, true},
        {"a source-track context refuses others", 50, kMethodNormal, kBoth, kContextSourceTrack, 0, false, true},
        {"a source-track context takes Track Sync", 50, kMethodTrackSync, 0, kContextSourceTrack, 0, false, false},
        {"music code refuses without part flags", 50, kMethodMusicCode, 0, kContextMusicRegion, 0, false, true},
        {"music code takes a part phrase", 50, kMethodNormal, kOne, kContextMusicRegion, 0, false, false},
        {"strict music code refuses it", 50, kMethodNormal, kBoth, kContextMusicRegion, 0, true, true},
        {"a forced method refuses another", 50, kMethodNormal, 0, 0, kMethodPreset + 1, false, true},
        {"a forced method takes its own", 50, kMethodPreset, 0, 0, kMethodPreset + 1, false, false},
        {"both part flags pass a forced method", 50, kMethodNormal, kBoth, 0, kMethodPreset + 1, false, false},
        {"one part flag does not", 50, kMethodNormal, kOne, 0, kMethodPreset + 1, false, true},
    };
    auto phrase = std::make_unique<PhraseRecord>();
    for (const auto& c : cases) {
        *phrase = PhraseRecord{};
        phrase->density = c.density;
        phrase->method = c.method;
        phrase->runFlags = c.runFlags;
        ChordContext ctx{};
        ctx.flags = c.flags;
        ctx.forcedMethod = c.forced;
        EXPECT_EQ(ContextRefusesPhrase(*phrase, ctx, c.strict), c.refused) << c.what;
    }
}

TEST_F(ChordContextsTest, TheLogGrowsInSteps)
{
    const std::string chunk(3000, 'x');
    ASSERT_EQ(AppendToDetailsLog(&log, chunk.c_str()), noErr);
    // 3000 characters and the closing zero fit into the first 4096 bytes. The second piece needs
    // 6001, and one step of 2048 more gives 6144.
    EXPECT_EQ(GetHandleSize(log.text), 4096);
    ASSERT_EQ(AppendToDetailsLog(&log, chunk.c_str()), noErr);
    EXPECT_EQ(GetHandleSize(log.text), 4096 + 2048);
    EXPECT_EQ(LogText(), chunk + chunk);
    EXPECT_EQ(log.length, 6001);
    // A null log is accepted and ignored, so the builder can run without one.
    EXPECT_EQ(AppendToDetailsLog(nullptr, "nothing"), noErr);
}

TEST_F(ChordContextsTest, OverrideMasksAndThePartRange)
{
    GeneratorSettings& s = *gGeneratorSettings;
    s.scaleMasks[2] = 0xAB5;
    s.scaleMasks[5] = 0x4E9;
    EXPECT_EQ(OverrideMaskIndex(s.scaleMasks, 0x4E9), 5);
    EXPECT_EQ(OverrideMaskIndex(s.scaleMasks, 0x5AD), -1);
    // The unused slots hold 0 as well, but a mask of 0 must not match them.
    EXPECT_EQ(OverrideMaskIndex(s.scaleMasks, 0), -1);

    s.insertLow = 48;
    s.insertHigh = 72;
    // The result stays inside the limits with room to spare: 48 + 6 = 54 below and 72 - 8 = 64
    // above. A key between them is unchanged.
    EXPECT_EQ(ClampToPartRange(30), 54);
    EXPECT_EQ(ClampToPartRange(100), 64);
    EXPECT_EQ(ClampToPartRange(60), 60);

    // Both masks cover the C major context; the percentages add up to 100.
    ChordContext ctx{};
    ctx.scaleMask = 0xAB5;
    ctx.chordMask = 0x091;
    auto phrase = std::make_unique<PhraseRecord>();
    UInt8 shares[8];
    // The array is not initialised and the sum reads all eight entries, so the call has to write
    // every one, unused slots included.
    WeighOverrideMasks(*phrase, ctx, shares);
    int sum = 0;
    for (UInt8 v : shares) sum += v;
    // Whole percentages can miss 100 through rounding; the shares must make that up exactly.
    EXPECT_EQ(sum, 100);
    // Mask 2 equals the context's scale bit for bit, whereas 0x4E9 lacks bit 4, the third of the
    // chord, and so weighs less. Slot 0 has no mask and gets no share.
    EXPECT_GT(shares[2], shares[5]);
    EXPECT_EQ(shares[0], 0);
}

}  // namespace
