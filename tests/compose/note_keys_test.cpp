// Phrase notes realised as MIDI keys against the chord, the scale and the walking line.

#include <memory>

#include "compose/GeneratorSettings.h"
#include "compose/NoteKeys.h"
#include "compose/PhraseFitting.h"
#include "compose/PhraseOps.h"
#include "songdb/EventList.h"
#include "tests/compose/compose_fixture.h"

namespace {

constexpr UInt16 kMajor = 0xAB5, kTriad = 0x091;

ChordContext Span(UInt16 scale, UInt8 scaleRoot, UInt16 chord, UInt8 chordRoot)
{
    ChordContext c{};
    c.start = 1;
    c.end = 1 + 4 * 480;
    c.scaleMask = c.savedScaleMask = scale;
    c.scaleRoot = c.scaleRootCopy = c.keyTonic = scaleRoot;
    c.chordMask = chord;
    c.chordRoot = chordRoot;
    CountChordNotes(&c);
    return c;
}

std::unique_ptr<PhraseRecord> OneNote(SInt8 pitch, SInt16 duration, UInt16 flags = 0)
{
    auto p = std::make_unique<PhraseRecord>();
    p->noteCount = 1;
    p->pitches[0] = pitch;
    p->durations[0] = duration;
    p->writtenDurations[0] = duration;
    p->noteFlags[0] = flags;
    p->chordIntervals[0] = kNoChordInterval;
    return p;
}

class NoteKeysTest : public ComposeTest {
protected:
    void SetUp() override
    {
        ComposeTest::SetUp();
        gGeneratorSettings->insertLow = 36;
        gGeneratorSettings->insertHigh = 96;
        gGeneratorSettings->flags94 = 0;
        gScratchEvent = SeqEvent{};
        gScratchEvent.tick = 481;
    }
};

}  // namespace

TEST_F(NoteKeysTest, StepsBecomeKeysOfTheSpan)
{
    const struct {
        UInt16 scale;
        UInt8 scaleRoot;
        UInt16 chord;
        UInt8 chordRoot;
        SInt8 pitch;
        SInt32 base;
        SInt32 key;
    } cases[] = {
        {kMajor, 7, kTriad, 7, 0, 60, 55},    // a root above 6 counts an octave down: base - 5
        {kMajor, 0, kTriad, 0, 0, 60, 60},
        {kMajor, 0, kTriad, 0, 4, 60, 67},    // G
        {kMajor, 0, kTriad, 0, 7, 60, 72},    // an octave of steps is 12 semitones
        {kMajor, 0, kTriad, 0, -3, 60, 55},   // down into the octave below: G
        {kMajor, 2, kTriad, 2, 2, 60, 66},    // D major: F#
        {kMajor, 0, 0x491, 0, 6, 60, 70},     // B over C7 (minor seventh, no major): leans to Bb
        {kMajor, 0, kTriad, 0, 3, 36, 40},    // F below 43 snaps to the chord: E
    };
    for (const auto& c : cases) {
        const ChordContext span = Span(c.scale, c.scaleRoot, c.chord, c.chordRoot);
        auto p = OneNote(c.pitch, 480);
        NoteKeyState state;
        EXPECT_EQ(RealiseNoteKey(*p, 0, &span, nullptr, state, c.base, 0, false, 0, nullptr), c.key)
            << "pitch " << int(c.pitch) << " over root " << int(c.scaleRoot);
        EXPECT_EQ(state.key, c.key);
    }
}

TEST_F(NoteKeysTest, KeysStayInTheInsertRange)
{
    const ChordContext span = Span(kMajor, 0, kTriad, 0);
    for (SInt8 pitch : {SInt8(-30), SInt8(-10), SInt8(0), SInt8(20), SInt8(40)}) {
        auto p = OneNote(pitch, 480);
        NoteKeyState state;
        const SInt32 key = RealiseNoteKey(*p, 0, &span, nullptr, state, 60, 0, false, 0, nullptr);
        EXPECT_GE(key, 36) << int(pitch);
        EXPECT_LE(key, 96) << int(pitch);
    }
    EXPECT_EQ(FoldIntoInsertRange(100), 88);
    EXPECT_EQ(FoldIntoInsertRange(20), 44);
    EXPECT_EQ(MaybeNearestOctave(80, kTriad, 60), 80);  // three tones: no move
    EXPECT_EQ(OctaveNear(7, 60), 55);   // G nearest below-or-around C4
    EXPECT_EQ(OctaveNear(5, 60), 65);
}

TEST_F(NoteKeysTest, AWalkingLineTurnsAtTheRangeAndRestartsItsCount)
{
    gGeneratorSettings->insertLow = 48;
    gGeneratorSettings->insertHigh = 72;
    const ChordContext span = Span(kMajor, 0, kTriad, 0);

    // Reaching the top turns the line down.
    auto p = OneNote(0, 480, kNoteLong);
    p->walkState[0] = 71;
    p->walkState[1] = 1;
    p->walkState[3] = 10;
    NoteKeyState state;
    EXPECT_EQ(RealiseNoteKey(*p, 0, &span, nullptr, state, 60, 0, false, 0, nullptr), 72);
    EXPECT_EQ(static_cast<SInt8>(p->walkState[1]), -1);
    EXPECT_EQ(p->walkState[0], 72);
    EXPECT_EQ(p->walkState[2], 1);
    gScratchEvent.data[0] = 72;
    EXPECT_EQ(RealiseNoteKey(*p, 0, &span, nullptr, state, 60, 0, false, 0, nullptr), 67);

    // Outside the range: folded back in, the run count starts again.
    auto q = OneNote(0, 480, kNoteLong);
    q->walkState[0] = 75;
    q->walkState[1] = 1;
    q->walkState[2] = 5;
    q->walkState[3] = 10;
    NoteKeyState outside;
    const SInt32 key = RealiseNoteKey(*q, 0, &span, nullptr, outside, 60, 0, false, 0, nullptr);
    EXPECT_GE(key, 48);
    EXPECT_LE(key, 72);
    EXPECT_EQ(q->walkState[2], 1);
    EXPECT_EQ(static_cast<SInt8>(q->walkState[1]), -1);
}
