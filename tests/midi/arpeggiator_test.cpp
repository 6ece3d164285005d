// The real-time arpeggiator, tick by tick: keys played into the input port feed it, and what it
// sends through the port's thru target is read back with its ticks. The order methods, octave
// copies, swing, "Chords2" lengths, tone masks with their fill, the output range, the play
// modes, Latch and the sustain pedal, "Fixed Note", flams and chains of patterns.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "midi/Arpeggiator.h"
#include "midi/InputPorts.h"
#include "midi/MidiClock.h"
#include "midi/Scheduler.h"
#include "songdb/Conductor.h"
#include "midi/Arpeggiator.h"
#include "tests/midi/engine_fixture.h"
#include "tests/compose/scale_lists_fixture.h"

namespace {

struct Played {
    SInt32 tick;
    UInt8 key;
    UInt8 velocity;
    SInt32 length;  // to its note-off; -1 while it sounds
};

class Arpeggiator : public testing::Test {
protected:
    ScaleListsForTest lists_;  // the named scales and chords
    void SetUp() override
    {
        ResetEngineForTest();
        DisposeArpeggiators();
        EnsureMidiInputPorts();
        port_ = FirstInputPort();
        ASSERT_NE(port_, nullptr);
        SetInputThruTarget(RecordSend, 0);
        port_->arpeggiator.store(0);
        rec_ = EnsureArpeggiator(0);
        ASSERT_NE(rec_, nullptr);
        gArpeggiatorsOn.store(true);
        gKeyboardChannel.store(0);
        gCurrentTick.store(1);
        gSent.clear();
    }
    void TearDown() override
    {
        gArpeggiatorsOn.store(false);
        port_->arpeggiator.store(8);
        ReleaseInputHeldNotes();
        SetInputThruTarget(nullptr, 0);
        DisposeArpeggiators();
    }

    ArpPattern& P() { return rec_->pattern[0]; }

    void Key(UInt8 key, UInt8 velocity)
    {
        InputEvent e;
        e.tick = static_cast<UInt32>(gCurrentTick.load());
        e.status = velocity ? 0x90 : 0x80;
        e.data1 = key;
        e.data2 = velocity;
        DispatchMidiInput(port_, e);
    }
    void Pedal(UInt8 value)
    {
        InputEvent e;
        e.tick = static_cast<UInt32>(gCurrentTick.load());
        e.status = 0xB0;
        e.data1 = 64;
        e.data2 = value;
        DispatchMidiInput(port_, e);
    }
    // The clock's idle ticks: the note-offs that are due, then the arpeggiators.
    void Run(int ticks)
    {
        for (int i = 0; i < ticks; ++i) {
            gCurrentTick.fetch_add(1);
            ServiceNoteOffQueue();
            RunArpeggiators();
        }
    }
    // The notes sent, with their lengths, from tick `from` on (ticks relative to it).
    std::vector<Played> Notes(SInt32 from) const
    {
        std::vector<Played> out;
        for (const Sent& s : gSent) {
            const bool on = (s.data[0] & 0xF0) == 0x90 && s.data[2] != 0;
            const bool off = (s.data[0] & 0xF0) == 0x80 || ((s.data[0] & 0xF0) == 0x90 && s.data[2] == 0);
            if (on && s.tick >= from) out.push_back(Played{s.tick - from, s.data[1], s.data[2], -1});
            else if (off)
                for (Played& p : out)
                    if (p.key == s.data[1] && p.length < 0) {
                        p.length = s.tick - from - p.tick;
                        break;
                    }
        }
        return out;
    }
    static std::vector<UInt8> Keys(const std::vector<Played>& notes)
    {
        std::vector<UInt8> k;
        for (const Played& p : notes) k.push_back(p.key);
        return k;
    }

    MidiInputPort* port_ = nullptr;
    ArpRecord* rec_ = nullptr;
};

}  // namespace

TEST_F(Arpeggiator, OrderMethodsOverAHeldChord)
{
    struct Case {
        UInt8 method;
        UInt8 octaves;
        std::vector<UInt8> keys;
    };
    const Case cases[] = {
        {kArpUp, 0, {60, 64, 67, 60, 64, 67, 60}},
        {kArpDown, 0, {67, 64, 60, 67, 64, 60, 67}},
        {kArpUpDown, 0, {60, 64, 67, 64, 60, 64, 67}},
        {kArpUpDownEdges, 0, {60, 64, 67, 67, 64, 60, 60}},
        {kArpUp, 1, {60, 64, 67, 72, 76, 79, 60}},
    };
    for (const Case& c : cases) {
        SetUp();
        P().method = c.method;
        P().octaves = c.octaves;
        const SInt32 start = gCurrentTick.load();
        for (UInt8 k : {60, 64, 67}) Key(k, 100);
        Run(7 * 192 - 1);
        const std::vector<Played> notes = Notes(start + 1);
        ASSERT_EQ(notes.size(), c.keys.size()) << kArpMethodNames[c.method];
        EXPECT_EQ(Keys(notes), c.keys) << kArpMethodNames[c.method] << " octaves " << int(c.octaves);
        // Eighths at 384 a quarter, each lasting its step; the key's velocity (relative mode
        // without a step velocity).
        for (size_t i = 0; i < notes.size(); ++i) {
            EXPECT_EQ(notes[i].tick, SInt32(i) * 192);
            EXPECT_EQ(notes[i].velocity, 100);
            if (i + 1 < notes.size()) {
                EXPECT_EQ(notes[i].length, 192);
            }
        }
        // The keys themselves are not heard ("Don't Play").
        EXPECT_EQ(port_->thru.held[60], 0);
        TearDown();
    }
}

TEST_F(Arpeggiator, SwingPairsAndChords2Lengths)
{
    ArpPattern p{};
    p.stepLength = 120;
    for (UInt8 swing : {50, 0, 100}) {
        p.swing = swing;
        UInt16 a = 0, b = 0;
        ArpSwingPair(p, &a, &b);
        EXPECT_EQ(a, 120);
        EXPECT_EQ(b, 120);
    }
    p.swing = 66;
    UInt16 a = 0, b = 0;
    ArpSwingPair(p, &a, &b);
    EXPECT_EQ(a, 158);
    EXPECT_EQ(b, 82);

    P().method = kArpUp;
    P().stepLength = 120;
    P().swing = 66;
    const SInt32 start = gCurrentTick.load() + 1;
    Key(60, 90);
    Run(500);
    std::vector<Played> notes = Notes(start);
    ASSERT_GE(notes.size(), 4u);
    EXPECT_EQ(notes[1].tick - notes[0].tick, 158);
    EXPECT_EQ(notes[2].tick - notes[1].tick, 82);
    EXPECT_EQ(notes[3].tick - notes[2].tick, 158);

    // Four tones sounded at once, each a tick shorter than the one before.
    SetUp();
    P().method = kArpChords2;
    P().stepLength = 120;
    P().steps = 1;
    for (UInt8 k : {60, 64, 67, 70}) Key(k, 90);
    Run(121);
    notes = Notes(gCurrentTick.load() - 120);
    ASSERT_GE(notes.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(notes[static_cast<size_t>(i)].length, 120 - i) << i;
}

TEST_F(Arpeggiator, ASwingChangedWithinAPairTakesEffectFromTheNextPair)
{
    P().method = kArpUp;
    P().stepLength = 120;
    P().swing = 66;
    const SInt32 start = gCurrentTick.load() + 1;
    Key(60, 90);
    Run(10);
    // Straight again while the pair's long first step sounds: its short second step keeps the
    // pair at two steps, so the arpeggio stays on the beat.
    P().swing = 50;
    Run(600);
    const std::vector<Played> notes = Notes(start);
    ASSERT_GE(notes.size(), 5u);
    EXPECT_EQ(notes[1].tick - notes[0].tick, 158);
    EXPECT_EQ(notes[2].tick - notes[1].tick, 82);
    EXPECT_EQ(notes[3].tick - notes[2].tick, 120);
    EXPECT_EQ(notes[4].tick - notes[3].tick, 120);
}

TEST_F(Arpeggiator, ThePitchRangeSpansTheEditedPatternsChainWithoutRestsAndTies)
{
    P().steps = 3;
    P().step[0].pitch = 5;
    P().step[1].pitch = -7;
    P().step[1].duration = kArpRest;
    P().step[2].pitch = 2;
    P().next = 2;
    ArpPattern& second = rec_->pattern[1];
    second.steps = 2;
    second.step[0].pitch = 9;
    second.step[0].duration = kArpTie;
    second.step[1].pitch = -3;
    second.next = 1;  // round again: the chain is walked once
    rec_->pattern[2].step[0].pitch = 40;  // not chained: left out
    rec_->editPattern = 0;
    UpdateArpPitchRange(0);
    SInt32 low = 0, high = 0;
    ASSERT_TRUE(ArpPitchRange(0, &low, &high));
    EXPECT_EQ(low, -3);
    EXPECT_EQ(high, 5);
    // From the second pattern on, the chain comes round to the first.
    rec_->editPattern = 1;
    UpdateArpPitchRange(0);
    ASSERT_TRUE(ArpPitchRange(0, &low, &high));
    EXPECT_EQ(low, -3);
    EXPECT_EQ(high, 5);
    // Nothing but rests: no range.
    rec_->editPattern = 3;
    rec_->pattern[3].steps = 2;
    for (ArpStep& step : rec_->pattern[3].step) step.duration = kArpRest;
    UpdateArpPitchRange(0);
    EXPECT_FALSE(ArpPitchRange(0, &low, &high));
}

TEST_F(Arpeggiator, ToneMasksFillAndTheOutputRange)
{
    // A step asking for tones 1 and 5 with three keys held.
    const auto play = [&](UInt8 fill, UInt8 outLow, UInt8 outHigh, SInt16 pitch) {
        SetUp();
        P().method = kArpUp;
        P().steps = 1;
        P().fill = static_cast<UInt8>(fill << 2);
        P().step[0].toneChoice = kArpToneMask;
        P().step[0].toneMask = 0x11;
        P().step[0].pitch = pitch;
        rec_->outputLow = outLow;
        rec_->outputHigh = outHigh;
        for (UInt8 k : {60, 64, 67}) Key(k, 90);
        Run(10);
        std::vector<UInt8> keys = Keys(Notes(1));
        TearDown();
        return keys;
    };
    EXPECT_EQ(play(kArpFillAsPlayed, 0, 0, 0), (std::vector<UInt8>{60}));
    EXPECT_EQ(play(kArpFillHighest, 0, 0, 0), (std::vector<UInt8>{60, 67}));
    // Folded by octaves into 60..72: 60 - 10 = 50 comes up to 62, 67 + 13 = 80 down to 68.
    EXPECT_EQ(play(kArpFillHighest, 60, 72, -10), (std::vector<UInt8>{62, 69}));
    EXPECT_EQ(play(kArpFillHighest, 60, 72, 13), (std::vector<UInt8>{61, 68}));
    EXPECT_EQ(FoldIntoRange(50, 60, 72), 62);
    EXPECT_EQ(FoldIntoRange(80, 60, 72), 68);
    // Diatonic in C: a step of 4 semitones on D plays a third up to F.
    EXPECT_EQ(DiatonicInterval(2, 4), 3);
    EXPECT_EQ(DiatonicInterval(0, 4), 4);
}

TEST_F(Arpeggiator, PlayModesAndLatch)
{
    P().method = kArpUp;
    P().playMode = kArpPlay;
    Key(60, 100);
    EXPECT_EQ(port_->thru.held[60], 1);  // heard directly as well
    Key(60, 0);
    SetUp();
    P().playMode = kArpDontPlay;
    P().flags = kArpLatch;
    Key(60, 100);
    Key(64, 100);
    EXPECT_EQ(port_->thru.held[60], 0);
    Run(10);
    Key(60, 0);
    Key(64, 0);
    // Latched: the arpeggio goes on after the keys were released.
    const SInt32 from = gCurrentTick.load() + 1;
    Run(192 * 3);
    EXPECT_EQ(Keys(Notes(from)).size(), 3u);
    // Without Latch a release stops it.
    SetUp();
    P().method = kArpUp;
    Key(60, 100);
    Run(10);
    Key(60, 0);
    const SInt32 after = gCurrentTick.load() + 1;
    Run(192 * 3);
    EXPECT_TRUE(Notes(after).empty());
}

TEST_F(Arpeggiator, NothingRunsWhileOffOrWithoutSteps)
{
    gArpeggiatorsOn.store(false);
    Key(60, 100);
    Run(400);
    // Off, the key goes through unchanged.
    EXPECT_EQ(Keys(Notes(1)), (std::vector<UInt8>{60}));
    SetUp();
    P().steps = 0;
    Key(60, 100);
    Run(400);
    EXPECT_TRUE(Notes(1).empty());
}

TEST_F(Arpeggiator, FixedNotePlaysTheTableByKeysHeldAllTonesOrTheStepsMask)
{
    struct Case {
        const char* name;
        bool allTones;
        std::vector<UInt8> keys;  // held
        UInt16 mask;              // of every step
        std::vector<std::vector<UInt8>> steps;  // the notes of the first steps
    };
    const Case cases[] = {
        // As many tones as keys are held, in the table's order (not sorted), whatever keys.
        {"two keys", false, {70, 50}, 0, {{36}, {42}, {36}, {42}}},
        {"one key", false, {61}, 0, {{36}, {36}, {36}}},
        {"all tones", true, {61}, 0, {{36}, {42}, {38}, {46}, {49}}},
        // The mask picks table entries 1 and 3 together; with one key held only the first is
        // there to pick.
        {"mask", true, {61}, 0x5, {{36, 38}, {36, 38}}},
        {"mask, one tone", false, {61}, 0x5, {{36}, {36}}},
    };
    for (const Case& c : cases) {
        SetUp();
        P().method = kArpFixedNote;
        P().steps = 4;
        P().stepLength = 100;
        const UInt8 table[12] = {36, 42, 38, 46, 49, 51, 0, 0, 0, 0, 0, 0};
        std::memcpy(P().fixedTones, table, 12);
        if (c.allTones) P().fill |= kArpAllTones;
        for (ArpStep& st : P().step) st.toneMask = c.mask;
        for (UInt8 k : c.keys) Key(k, 77);
        Run(static_cast<int>(c.steps.size()) * 100 - 1);
        const std::vector<Played> notes = Notes(2);
        std::vector<std::vector<UInt8>> got;
        for (const Played& n : notes) {
            if (got.size() <= static_cast<size_t>(n.tick / 100)) got.resize(static_cast<size_t>(n.tick / 100) + 1);
            got[static_cast<size_t>(n.tick / 100)].push_back(n.key);
            EXPECT_EQ(n.velocity, 77) << c.name;
        }
        for (auto& g : got) std::sort(g.begin(), g.end());
        EXPECT_EQ(got, c.steps) << c.name;
        TearDown();
    }
}

TEST_F(Arpeggiator, FlamStrumsAStepsNotesAndAltFlamTurnsItOnOddSteps)
{
    struct Case {
        const char* name;
        SInt8 flam;
        bool alt;
        bool override;
        // (tick within its step, key) of the first two steps
        std::vector<std::pair<SInt32, UInt8>> notes;
    };
    const Case cases[] = {
        {"down", 25, false, false, {{0, 60}, {30, 64}, {60, 67}, {120, 60}, {150, 64}, {180, 67}}},
        {"up", -25, false, false, {{0, 67}, {30, 64}, {60, 60}, {120, 67}, {150, 64}, {180, 60}}},
        {"alt", 25, true, false, {{0, 60}, {30, 64}, {60, 67}, {120, 67}, {150, 64}, {180, 60}}},
        // "Up Down" under a flam starts on the second tone.
        {"up down", 25, false, false, {{0, 64}, {120, 67}}},
        // The step's own flam of 60 % (72 ticks) instead of the pattern's; the third note would
        // start after the next step began and is not played.
        {"override", 25, false, true, {{0, 60}, {72, 64}, {120, 60}, {192, 64}}},
    };
    for (const Case& c : cases) {
        SetUp();
        P().method = std::string(c.name) == "up down" ? kArpUpDown : kArpChords;
        P().steps = 2;
        P().stepLength = 120;
        P().flam = c.flam;
        if (c.alt) P().flags |= kArpAltFlam;
        if (c.override)
            for (ArpStep& st : P().step) {
                st.flags |= kArpStepFlamOverride;
                st.flamOverride = 60;
            }
        for (UInt8 k : {60, 64, 67}) Key(k, 90);
        const SInt32 from = gCurrentTick.load() + 1;
        Run(239);
        std::vector<std::pair<SInt32, UInt8>> got;
        for (const Played& n : Notes(from)) got.emplace_back(n.tick, n.key);
        EXPECT_EQ(got, c.notes) << c.name;
        TearDown();
    }
    EXPECT_EQ(ArpFlamOffset(120, 25), 30);
    EXPECT_EQ(ArpFlamOffset(100, -33), -33);
    EXPECT_EQ(ArpFlamOffset(90, 50), 45);
    EXPECT_EQ(ArpFlamOffset(3, 50), 2);  // 1.5 rounds away from 0
    EXPECT_EQ(ArpFlamOffset(3, -50), -2);
}

TEST_F(Arpeggiator, TheSustainPedalHoldsTheKeysAndLatchStartsANewChordAfterARelease)
{
    P().method = kArpUp;
    Key(60, 100);
    Key(64, 100);
    Pedal(127);
    Run(10);
    Key(60, 0);
    Key(64, 0);
    SInt32 from = gCurrentTick.load() + 1;
    Run(192 * 4);
    // Held by the pedal: the arpeggio goes on over both keys, and the pedal is not sent on.
    EXPECT_EQ(Keys(Notes(from)), (std::vector<UInt8>{64, 60, 64, 60}));
    for (const Sent& sent : gSent) EXPECT_NE(sent.data[0] & 0xF0, 0xB0);
    Pedal(0);
    Run(192);
    from = gCurrentTick.load() + 1;
    Run(192 * 3);
    EXPECT_TRUE(Notes(from).empty());

    // Latch: after all keys were let go the next key starts a chord of its own.
    SetUp();
    P().method = kArpUp;
    P().flags = kArpLatch;
    Key(60, 100);
    Key(64, 100);
    Key(60, 0);
    Key(64, 0);
    Run(10);
    Key(67, 100);
    Key(67, 0);
    from = gCurrentTick.load() + 1;
    Run(192 * 3);
    EXPECT_EQ(Keys(Notes(from)), (std::vector<UInt8>{67, 67, 67}));
    // Keys played while one is still down join its chord.
    Key(72, 100);
    Key(76, 100);
    Key(72, 0);
    Key(76, 0);
    EXPECT_TRUE(ArpKeyHeld(0, 72));
    EXPECT_TRUE(ArpKeyHeld(0, 76));
    EXPECT_FALSE(ArpKeyHeld(0, 67));
    Run(10);
    Key(79, 100);
    Key(79, 0);
    EXPECT_TRUE(ArpKeyHeld(0, 79));
    EXPECT_FALSE(ArpKeyHeld(0, 72));
    // The transport's stop lets a Latch arpeggiator's keys go.
    ReleaseLatchedSustain();
    Run(2);
    from = gCurrentTick.load() + 1;
    Run(192 * 2);
    EXPECT_TRUE(Notes(from).empty());
}

TEST_F(Arpeggiator, AChainedPatternFollowsAtTheEndOfTheOneBefore)
{
    // Pattern 1: two steps, then pattern 2: three steps an octave up, then back to 1.
    P().method = kArpUp;
    P().steps = 2;
    P().stepLength = 100;
    P().next = 2;
    ArpPattern& second = rec_->pattern[1];
    second = P();
    second.steps = 3;
    second.stepLength = 50;
    second.next = 1;
    for (ArpStep& st : second.step) st.pitch = 12;
    rec_->patternCount = 2;
    Key(60, 100);
    const SInt32 from = gCurrentTick.load() + 1;
    Run(2 * 100 + 3 * 50 + 2 * 100 + 1);
    std::vector<std::pair<SInt32, UInt8>> got;
    for (const Played& n : Notes(from)) got.emplace_back(n.tick, n.key);
    const std::vector<std::pair<SInt32, UInt8>> want = {
        {0, 60}, {100, 60}, {200, 72}, {250, 72}, {300, 72}, {350, 60}, {450, 60}, {550, 72}};
    EXPECT_EQ(got, want);
    // The second pattern plays again.
    EXPECT_EQ(rec_->playPattern, 1);
}

TEST_F(Arpeggiator, ALegatoNoteLastsThroughTheChainedPatterns)
{
    // A legato first step, then rests: to the end of pattern 1 (200 ticks) and through pattern
    // 2 (150), less a tick; with the chain ended at pattern 1, to the end of pattern 1 only.
    for (UInt8 next : {2, 0}) {
        SetUp();
        P().method = kArpUp;
        P().steps = 2;
        P().stepLength = 100;
        P().step[0].duration = kArpLegato;
        P().step[1].duration = kArpRest;
        P().next = next;
        ArpPattern& second = rec_->pattern[1];
        second = P();
        second.steps = 3;
        second.stepLength = 50;
        second.next = 0;
        for (ArpStep& st : second.step) st.duration = kArpRest;
        rec_->patternCount = 2;
        Key(60, 100);
        const SInt32 from = gCurrentTick.load() + 1;
        Run(400);
        const std::vector<Played> notes = Notes(from);
        ASSERT_FALSE(notes.empty());
        EXPECT_EQ(notes[0].length, next ? 349 : 199) << int(next);
        TearDown();
    }
}

TEST_F(Arpeggiator, BetweenLetsTheFirstKeyBeHeardAndAReleaseEndsItsNotesAtTheNextStep)
{
    P().method = kArpUp;
    P().playMode = kArpBetween;
    P().steps = 8;
    for (int k = 0; k < 8; ++k) P().step[k].duration = kArpLegato;  // every note would last on
    const SInt32 start = gCurrentTick.load();
    Key(60, 100);
    // The chord's first key is heard as it is played; no arpeggio yet.
    EXPECT_EQ(port_->thru.held[60], 1);
    Key(64, 100);
    EXPECT_EQ(port_->thru.held[64], 0);  // the chord's other keys wait for the arpeggio
    Run(50);
    EXPECT_TRUE(Notes(start + 1).empty());
    // After the start delay (a sixteenth) the heard key gives way and the arpeggio begins.
    Run(60);
    EXPECT_EQ(port_->thru.held[60], 0);
    std::vector<Played> notes = Notes(start + 1);
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.front().key, 60);
    // Released, a key's notes end at the next step though they were to sound on.
    Run(192);
    const SInt32 released = gCurrentTick.load();
    Key(60, 0);
    Run(192 * 2);
    bool ended = false;
    for (const Played& p : Notes(start + 1))
        if (p.key == 60 && p.length >= 0 && start + 1 + p.tick + p.length <= released + 192) ended = true;
    EXPECT_TRUE(ended);
    // A single key let go before the delay never starts an arpeggio.
    SetUp();
    P().playMode = kArpBetween;
    const SInt32 again = gCurrentTick.load();
    Key(62, 100);
    Run(10);
    Key(62, 0);
    Run(400);
    EXPECT_TRUE(Notes(again + 1).empty());
}

TEST_F(Arpeggiator, RevolutionsStepThroughTheirDegreesPassByPass)
{
    // One step, played once a pass: three entries up and then one down, in semitones, a major
    // scale, or the held chord's tones.
    struct Case {
        const char* what;
        UInt8 scaleA;
        UInt8 flags;
        std::vector<UInt8> keys;
    };
    const Case cases[] = {
        {"chromatic", 0, 0, {60, 61, 62, 61, 60, 61}},
        {"major", 1, 0, {60, 62, 64, 62, 60, 62}},
        {"chord tones", 0, kArpStepRevAChord | kArpStepRevBChord, {60, 64, 67, 64, 60, 64}},
    };
    for (const Case& c : cases) {
        SetUp();
        P().method = kArpChords;
        P().steps = 1;
        ArpStep& s = P().step[0];
        s.revCountA = 3;
        s.revCountB = 1;
        s.flags = static_cast<UInt8>(c.flags | kArpStepRevBDown);
        s.revScaleA = s.revScaleB = c.scaleA;
        const SInt32 start = gCurrentTick.load();
        if (c.flags) {
            // The chord C E G is held; the step plays its lowest tone only.
            for (UInt8 k : {60, 64, 67}) Key(k, 100);
            s.toneChoice = kArpToneLow;
        } else {
            Key(60, 100);
        }
        Run(6 * 192 - 1);
        EXPECT_EQ(Keys(Notes(start + 1)), c.keys) << c.what;
        TearDown();
    }
}

TEST_F(Arpeggiator, ScalesAndTheKeyDecideTheIntervalsOfStepPitches)
{
    struct Case {
        const char* what;
        UInt8 scale;
        UInt8 flags;
        UInt8 key;       // key byte: 0 C major, 1 G major
        SInt16 pitch;
        UInt8 tone;
        UInt8 want;
    };
    const Case cases[] = {
        {"a pentatonic scale counts its degrees", 5, 0, 0, 2, 60, 65},
        {"a scale counts from the key's tonic", 1, 0, 1, 1, 69, 71},
        {"an off-scale tone keeps its offset", 1, 0, 0, 1, 61, 63},
        {"chromatic (3) stays in semitones", 3, 0, 0, 4, 62, 66},
        {"diatonic in C: D up a third", 0, kArpDiatonic, 0, 4, 62, 65},
        {"diatonic in G: A up a third", 0, kArpDiatonic, 1, 4, 69, 72},
    };
    for (const Case& c : cases) {
        SetUp();
        gConductorState.key = c.key;
        P().method = kArpUp;
        P().steps = 1;
        P().scale = c.scale;
        P().flags = c.flags;
        P().step[0].pitch = c.pitch;
        const SInt32 start = gCurrentTick.load();
        Key(c.tone, 100);
        Run(10);
        const std::vector<Played> notes = Notes(start + 1);
        ASSERT_EQ(notes.size(), 1u) << c.what;
        EXPECT_EQ(notes[0].key, c.want) << c.what;
        TearDown();
    }
    gConductorState.key = 0;
}

TEST_F(Arpeggiator, InversionsTakeTheTonesUpwardsWithTheirOctaveAndSkipMarks)
{
    struct Case {
        UInt8 octave;
        UInt8 skip;
        std::vector<UInt8> keys;
    };
    const Case cases[] = {
        {0x00, 0x00, {60, 64, 67}},
        {0x01, 0x00, {64, 67, 72}},  // 8va on tone 1: E, G and C an octave up
        {0x01, 0x02, {67, 72}},      // and tone 2 not played: never E
    };
    for (const Case& c : cases) {
        SetUp();
        P().method = kArpUp;
        P().steps = 1;
        ArpStep& s = P().step[0];
        s.toneChoice = kArpToneInversions;
        s.inversionOctave = c.octave;
        s.inversionSkip = c.skip;
        const SInt32 start = gCurrentTick.load();
        for (UInt8 k : {60, 64, 67}) Key(k, 100);
        Run(10);
        std::vector<UInt8> keys = Keys(Notes(start + 1));
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(keys, c.keys) << int(c.octave) << " " << int(c.skip);
        TearDown();
    }
}

TEST_F(Arpeggiator, AStartLocatesTheStepWhereItFallsInThePatternChain)
{
    // Two chained patterns of four eighths (192 ticks) each; the second chains back to the first.
    P().steps = 4;
    rec_->pattern[1] = P();
    P().next = 2;
    rec_->pattern[1].next = 1;
    rec_->patternCount = 2;
    struct Case {
        SInt32 tick;
        UInt8 pattern, step;
        SInt32 countdown;
    };
    const Case cases[] = {
        {1, 0, 0, 0},
        {1 + 3 * 192, 0, 3, 0},
        {1 + 3 * 192 + 50, 1, 0, 142},  // mid-step: the next is the second pattern's first
        {1 + 5 * 192, 1, 1, 0},
        {1 + 8 * 192 + 10, 0, 1, 182},  // round the chain again
    };
    // A key held while the clock starts: its next step comes when the located step falls due.
    Key(60, 100);
    Run(1);
    for (const Case& c : cases) {
        rec_->playPattern = 0;
        gCurrentTick.store(c.tick - 1);
        ResetArpeggiators(c.tick);
        EXPECT_EQ(rec_->playPattern, c.pattern) << c.tick;
        EXPECT_EQ(rec_->stepPosition, c.step) << c.tick;
        gSent.clear();
        Run(200);
        const std::vector<Played> notes = Notes(c.tick);
        ASSERT_FALSE(notes.empty()) << c.tick;
        EXPECT_EQ(notes.front().tick, c.countdown) << c.tick;
    }
}

TEST_F(Arpeggiator, TheArrangerVoicesChordsFromItsLowestRoot)
{
    struct Case {
        const char* what;
        UInt16 mask;
        int root;
        int octaves, inversion;
        std::vector<UInt8> notes;
    };
    const Case cases[] = {
        {"C major: 36 lies below the lowest root, so from 48", 0x091, 0, 0, 0, {48, 52, 55}},
        {"D major from 38", 0x091, 2, 0, 0, {38, 42, 45}},
        {"a lone note makes three", 0x001, 7, 0, 0, {43, 55, 67}},
        {"the first inversion", 0x091, 0, 0, 1, {52, 55, 60}},
        {"a seventh an octave wider", 0x491, 0, 1, 0, {48, 52, 55, 58, 60, 64, 67, 70}},
    };
    for (const Case& c : cases) {
        UInt8 out[48];
        const int n = VoiceAccompanimentChord(c.mask, c.root, 38, c.octaves, c.inversion, out);
        EXPECT_EQ(std::vector<UInt8>(out, out + n), c.notes) << c.what;
    }
    // The release delay at the tempo: 50,000 / (tempo x PPQ / 600), at most 255.
    EXPECT_EQ(AccompanimentReleaseDelay(1200, 384), 65);
    EXPECT_EQ(AccompanimentReleaseDelay(1200, 96), 255);
    EXPECT_EQ(AccompanimentReleaseDelay(0, 384), 255);
}

TEST_F(Arpeggiator, TheArrangerPlaysItsSectionsInTurnOverTheChordHeld)
{
    // Intro (pattern 1) four eighths up, Verse (pattern 3) four down, Ending (pattern 7) two up.
    for (int k : {0, 2, 6}) {
        rec_->pattern[k].steps = k == 6 ? 2 : 4;
        rec_->pattern[k].method = k == 2 ? kArpDown : kArpUp;
    }
    rec_->patternCount = 7;
    gAccompanimentMode.store(true);
    RequestAccompanimentSection(1);
    // The intro waits for the first chord.
    Run(100);
    EXPECT_EQ(AccompanimentSection(), 0);
    const SInt32 start = gCurrentTick.load();
    // The chord is held, then let go: the arranger keeps it.
    for (UInt8 k : {60, 64, 67}) Key(k, 100);
    Run(10);
    for (UInt8 k : {60, 64, 67}) Key(k, 0);
    EXPECT_EQ(AccompanimentSection(), 1);
    Run(4 * 192 - 9);  // it began on the first tick
    // The intro has gone round: the verse follows by itself.
    EXPECT_EQ(AccompanimentSection(), 2);
    RequestAccompanimentSection(4);
    Run(4 * 192);
    EXPECT_EQ(AccompanimentSection(), 4);
    Run(2 * 192);
    // The ending has played: the arranger stops and is silent.
    EXPECT_EQ(AccompanimentSection(), 0);
    const std::vector<Played> notes = Notes(start + 1);
    EXPECT_EQ(Keys(notes), (std::vector<UInt8>{48, 52, 55, 48, 55, 52, 48, 55, 48, 52}));
    const SInt32 after = gCurrentTick.load() + 1;
    Run(400);
    EXPECT_TRUE(Notes(after).empty());
    gAccompanimentMode.store(false);
}
