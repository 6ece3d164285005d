// The preset phrase generator: a phrase that is not a phrase head, a head without material, and
// heads strung from presets and remembered phrases, which stay within their maximum, end on the
// beat and come back in steps of the scale collected from their material.

#include <bit>
#include <memory>
#include <string>
#include <vector>

#include "compose/ArtistPresetChoice.h"
#include "compose/GeneratorSettings.h"
#include "compose/PhraseOps.h"
#include "compose/PresetPhrase.h"
#include "compose/PresetRhythm.h"
#include "shell/RandomNumbers.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "tests/compose/compose_fixture.h"
#include "tests/compose/preset_choice_fixture.h"

namespace {

// Length of the phrase in ticks. Entries from noteCount on are left out, as they are not part of
// the phrase.
SInt32 Sum(const PhraseRecord& p)
{
    SInt32 s = 0;
    for (int i = 0; i < p.noteCount; ++i) s += p.durations[i];
    return s;
}

// "240 480r ..." for failure messages (r: a rest).
std::string Durations(const PhraseRecord& p)
{
    std::string d;
    for (int i = 0; i < p.noteCount; ++i) {
        d.append(std::to_string(p.durations[i]));
        d.append(p.noteFlags[i] & kNoteRest ? "r " : " ");
    }
    return d;
}

// Fixture for whole runs of the generator. A run may change the phrase, the context and the
// details text, but Head renews the phrase alone, so a test that loops has to renew ctx_ and
// details_ itself.
class PresetPhraseTest : public ComposeTest {
protected:
    void SetUp() override
    {
        ComposeTest::SetUp();
        // Loads gConductorState for the first tick. The totals checked below count on its 480
        // ticks a beat and 1920 a bar.
        GetConductorStateAt(1);
        GeneratorSettings& s = *gGeneratorSettings;
        s.scaleFlags2 = 0x8000;
        s.scaleFlags1 = 0;
        s.presetFrom = 0;
        s.pitchbendChance = 10;
        s.turnaroundPresets = 50;
        for (auto& m : s.scaleMasks) m = 0;
        phrase_ = std::make_unique<PhraseRecord>();
        memory_ = std::make_unique<PhraseMemory>();
        ctx_ = MajorContext();
        // The cursor from which the rhythm is placed. Ticks count from 1, so this is the start of
        // the first bar and lies on a beat.
        gScratchEvent.tick = 1;
    }
    void TearDown() override
    {
        gArtistPresets = ArtistPresets{};
        ComposeTest::TearDown();
    }
    // Resets the whole record before filling it, so a preset pattern or octave has to be set after
    // this call. Pass 0 as runFlags for a phrase that is not a head.
    void Head(std::vector<SInt16> durations, UInt8 runFlags = kRunPhraseHead)
    {
        *phrase_ = PhraseRecord{};
        phrase_->runFlags = runFlags;
        phrase_->noteCount = static_cast<UInt16>(durations.size());
        for (size_t i = 0; i < durations.size(); ++i) {
            phrase_->durations[i] = durations[i];
            phrase_->pitches[i] = static_cast<SInt8>(i);
        }
        phrase_->lowestStep = -14;
        phrase_->highestStep = 21;
    }
    // By default nothing is remembered and the reuse chance is 0, which leaves the presets as the
    // one source of material. The input just points at the fixture's memory and text.
    SInt32 Run(SInt32 reuse = 0, int remembered = 0)
    {
        PresetPhraseInput in;
        in.memory = memory_.get();
        in.remembered = remembered;
        in.reuseChance = reuse;
        in.details = &details_;
        return PresetPhraseGenerator(&ctx_, *phrase_, in, line_);
    }
    std::unique_ptr<PhraseRecord> phrase_;
    std::unique_ptr<PhraseMemory> memory_;
    ChordContext ctx_{};
    IntervalPattern line_;
    DetailsText details_;
};

// Durations are in 768ths of a quarter: 384 becomes 240 ticks, and 256, a triplet eighth, 160.
PresetSpec Pattern(std::vector<SInt16> durations, UInt16 chordMask, UInt16 flags = 0)
{
    PresetSpec s;
    s.durations = std::move(durations);
    s.chordMask = chordMask;
    s.flags = flags;
    return s;
}

}  // namespace

// The phrase has a preset and an octave, so the missing head flag is what stops the run.
TEST_F(PresetPhraseTest, NotAPhraseHeadLeavesTheContextAlone)
{
    LoadPresets({Pattern({768, 768, 768, 768}, 0x091)});
    Head({480, 480}, 0);
    phrase_->presetPattern = PresetRecord(0);
    phrase_->presetOctave = 7;
    const ChordContext before = ctx_;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(ctx_.scaleMask, before.scaleMask);
    EXPECT_EQ(ctx_.scaleSteps, before.scaleSteps);
    EXPECT_EQ(ctx_.scaleRoot, before.scaleRoot);
    EXPECT_EQ(phrase_->presetOctave, 7);
    EXPECT_TRUE(details_.text.empty());
}

// The rhythm adds up to 1060 ticks, 100 past the second beat, so the end has to move to reach a
// multiple of 480.
TEST_F(PresetPhraseTest, WithoutMaterialTheHeadKeepsItsRhythm)
{
    for (int run = 0; run < 20; ++run) {
        Head({240, 240, 480, 100});
        details_ = DetailsText{};
        EXPECT_EQ(Run(), 0);
        ASSERT_GE(phrase_->noteCount, 1);
        EXPECT_EQ(Sum(*phrase_) % 480, 0) << run;
        const std::vector<SInt16> rhythm{240, 240, 480};
        // The last note is left out of the comparison, since it may be cut or lengthened to end on
        // the beat.
        for (int i = 0; i + 1 < phrase_->noteCount && i < 3; ++i) EXPECT_EQ(phrase_->durations[i], rhythm[size_t(i)]);
        EXPECT_EQ(ctx_.scaleMask, 0xAB5);
        EXPECT_EQ(phrase_->heldScale, 0xAB5);
        EXPECT_EQ(phrase_->stepsPerOctave, 7);
        EXPECT_EQ(details_.text, "[]");
        ctx_ = MajorContext();
    }
}

// The patterns last 1440, 2400 and 960 ticks, so a head needs more than one to fill two bars of
// 3840, and the longest can overrun them if added whole.
TEST_F(PresetPhraseTest, PresetsAreStrungUpToTheMaximum)
{
    LoadPresets({Pattern({384, 384, 768, 768}, 0x0B5), Pattern({768, 384, 384, 1536, 768}, 0x891),
                 Pattern({256, 256, 256, 768}, 0)});
    for (int run = 0; run < 60; ++run) {
        Head({480});
        // Each preset opens a third of the runs. This must follow Head, which clears the pattern.
        phrase_->presetPattern = PresetRecord(static_cast<UInt32>(run % 3));
        details_ = DetailsText{};
        ctx_ = MajorContext();
        Run();
        const SInt32 total = Sum(*phrase_);
        EXPECT_GT(phrase_->noteCount, 0);
        EXPECT_LE(phrase_->noteCount, kPhraseNotes);
        EXPECT_LE(total, 2 * 1920 + 480) << run;  // two bars at this tempo, a tie held on at most
        EXPECT_EQ(total % 480, 0) << run << ": " << Durations(*phrase_);
        EXPECT_LE(phrase_->plannedCount, phrase_->noteCount);
        // The collected scale: the context's and the presets' masks, with the root.
        EXPECT_EQ(phrase_->heldScale & 1, 1);
        // Phrase and context each hold the scale and its step count, and the two must agree: a
        // mask of 0xAB5 has seven bits set, so both counts are 7.
        EXPECT_EQ(ctx_.scaleMask, phrase_->heldScale);
        EXPECT_EQ(phrase_->stepsPerOctave, std::popcount(static_cast<unsigned>(phrase_->heldScale)));
        EXPECT_EQ(ctx_.scaleSteps, phrase_->stepsPerOctave);
        EXPECT_EQ(details_.text.front(), '[');
        EXPECT_EQ(details_.text.back(), ']');
        EXPECT_TRUE(phrase_->stateFlags & kStateCentred);
    }
}

TEST_F(PresetPhraseTest, RememberedPhrasesAreReused)
{
    // Without presets, a phrase can grow from the remembered slots alone.
    gArtistPresets = ArtistPresets{};
    for (int k = 0; k < 2; ++k) {
        PhraseRecord& slot = memory_->slots[k];
        slot.noteCount = 4;
        for (int i = 0; i < 4; ++i) {
            slot.durations[i] = 240;
            slot.pitches[i] = static_cast<SInt8>(i);
        }
        slot.heldScale = k ? 0x0A5 : 0x8A5;  // the second brings the major 7th
        slot.stepsPerOctave = 5;
    }
    bool grew = false;
    for (int run = 0; run < 10; ++run) {
        Head({480, 480});
        ctx_ = MajorContext();
        // Narrower than the usual scale, so that a slot can add to it; the run must still keep all
        // of these degrees.
        ctx_.scaleMask = ctx_.savedScaleMask = 0x0A5;
        CountChordNotes(&ctx_);
        Run(100, 2);
        EXPECT_EQ(Sum(*phrase_) % 480, 0) << Durations(*phrase_);
        EXPECT_LE(Sum(*phrase_), 2 * 1920 + 480);
        // The head starts with two notes, so a third shows that remembered material was added. One
        // such run among the ten is enough.
        if (phrase_->noteCount > 2) grew = true;
        EXPECT_EQ(phrase_->heldScale & 0x0A5, 0x0A5);
    }
    EXPECT_TRUE(grew);
}
