// Choosing an artist preset for a phrase: the preset range, the lists by flags, the draw with
// its passes over unsuitable presets, what a taken preset copies into the phrase, and the
// details tokens.

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "compose/ArtistPresetChoice.h"
#include "compose/GeneratorSettings.h"
#include "compose/PhraseOps.h"
#include "shell/RandomNumbers.h"
#include "shell/UserInterfaceHooks.h"
#include "tests/compose/compose_fixture.h"
#include "tests/compose/preset_choice_fixture.h"

namespace {

// Texts handed to the error dialog hook, in call order. It stands outside the fixture because the
// hook's lambda captures nothing and can reach only objects of static lifetime; SetUp empties it,
// so no test sees the alerts of another.
std::vector<std::string> gAlerts;

// Fixture for the choice of one preset. The presets, the settings and the dialog hook are globals,
// so SetUp gives them known values and a test changes what it needs afterwards; the phrase and the
// context belong to the fixture and are what a taken preset writes to.
class PresetChoiceTest : public ComposeTest {
protected:
    void SetUp() override
    {
        ComposeTest::SetUp();
        gAlerts.clear();
        // The text is a Pascal string: its first byte is the length and the characters begin at
        // the second, with no closing zero to rely on. Hence the pointer is text + 1 and the
        // length is passed along.
        SetErrorDialogProc([](ConstStr255Param text) { gAlerts.emplace_back(reinterpret_cast<const char*>(text + 1), text[0]); });
        GeneratorSettings& s = *gGeneratorSettings;
        s.presetFrom = 0;
        s.presetTo = 0;
        // Above zero, so that tied presets can be drawn; a test that wants them refused sets it to
        // 0.
        s.pitchbendChance = 10;
        s.scaleFlags2 = 0x8000;  // a lead run: a fitting scale is installed at once
        for (auto& m : s.scaleMasks) m = 0;
        phrase_ = std::make_unique<PhraseRecord>();
        ctx_ = MajorContext();
    }
    void TearDown() override
    {
        // The hook and the presets are globals that outlive the fixture, so both are put back here
        // for the tests that follow.
        SetErrorDialogProc(nullptr);
        gArtistPresets = ArtistPresets{};
        ComposeTest::TearDown();
    }
    // A number of -1 asks for a draw, and 0 or more for that preset. The result is the member
    // count of the preset taken; a refusal gives 1 and writes -1 to taken. As a preset of one
    // member gives 1 too, taken is what tells the two apart.
    int Choose(SInt32 number, SInt32* taken)
    {
        PresetRequest r;
        r.number = number;
        r.taken = taken;
        return ChoosePresetForPhrase(r, *phrase_, &ctx_);
    }
    std::unique_ptr<PhraseRecord> phrase_;
    ChordContext ctx_{};
};

// Each member lasts 384, half of the 768 units of a quarter, so an eighth. The member count is
// what Choose returns, so presets of different sizes can be told apart by the result.
PresetSpec Plain(int members, UInt16 flags = 0)
{
    PresetSpec s;
    s.flags = flags;
    s.durations.assign(static_cast<size_t>(members), 384);
    return s;
}

// Bit 0 ties the first member. One tied member is enough for the whole preset to be refused when
// pitchbendChance is 0.
PresetSpec Tied(int members, UInt16 flags = 0, UInt16 chordMask = 0)
{
    PresetSpec s = Plain(members, flags);
    s.tied = 1;
    s.chordMask = chordMask;
    return s;
}

}  // namespace

// The settings count presets from 1, with 0 for no range, while low and high count from 0. The
// result is high - low + 1: 2..4 gives 1, 3 and 3, and the backward range 4..2 gives 3, 1 and 1 -
// 3 + 1 = -1, so a caller has to test for less than one, not just for zero.
TEST_F(PresetChoiceTest, TheRangeOfTheSettings)
{
    LoadPresets({Plain(1), Plain(1), Plain(1), Plain(1), Plain(1)});
    const struct {
        UInt16 from, to;
        SInt32 low, high, result;
    } cases[] = {
        {0, 0, 0, 4, 5},   // no range: every preset
        {2, 4, 1, 3, 3},
        {3, 3, 2, 2, 1},
        {2, 9, 1, 4, 4},   // the end is cut to the last preset
        {4, 2, 3, 1, -1},  // a range backwards holds nothing
    };
    for (const auto& c : cases) {
        gGeneratorSettings->presetFrom = c.from;
        gGeneratorSettings->presetTo = c.to;
        // No row expects -9, so an output left unwritten fails.
        SInt32 low = -9, high = -9;
        EXPECT_EQ(PresetRange(&low, &high), c.result) << c.from << ".." << c.to;
        EXPECT_EQ(low, c.low);
        EXPECT_EQ(high, c.high);
    }
}

// A preset is listed when it has all bits of the mask: 0x84 finds preset 1 alone, though presets
// 0, 2 and 3 have one of the two bits.
TEST_F(PresetChoiceTest, ListsByFlags)
{
    LoadPresets({Plain(1, 0x80), Plain(1, 0x84), Plain(1, 0x04), Plain(1, 0x80), Plain(1)});
    const struct {
        UInt16 from, to, mask;
        // Last preset number searched, itself included; 0 sets no limit. With 3, preset 3 is still
        // listed. With 2, the range 3..5 leaves just preset 2, which lacks 0x80, and the second
        // search over all presets drops the limit as well, so preset 3 comes back.
        SInt32 limit;
        std::vector<UInt16> list;
    } cases[] = {
        {0, 0, 0x80, 0, {0, 1, 3}},
        {0, 0, 0x84, 0, {1}},
        {4, 5, 0x04, 0, {1, 2}},     // none in the range: all presets searched again
        {2, 5, 0x80, 3, {1, 3}},     // a limit below the end stops the search
        {3, 5, 0x80, 2, {0, 1, 3}},  // nothing up to the limit: all presets
        {0, 0, 0x100, 0, {}},
    };
    for (const auto& c : cases) {
        gGeneratorSettings->presetFrom = c.from;
        gGeneratorSettings->presetTo = c.to;
        std::vector<UInt16> list;
        EXPECT_EQ(PresetList(c.mask, list, false, c.limit), static_cast<int>(c.list.size()));
        EXPECT_EQ(list, c.list) << c.from << ".." << c.to << " mask " << c.mask;
    }
    // presetTo is still 0 from the last row, so this removes the range. Mask 0 asks for no bits
    // and lists every preset; the order is random, hence the comparison as sets.
    gGeneratorSettings->presetFrom = 0;
    std::vector<UInt16> shuffled;
    PresetList(0, shuffled, true, 0);
    EXPECT_EQ(std::set<UInt16>(shuffled.begin(), shuffled.end()), (std::set<UInt16>{0, 1, 2, 3, 4}));
}

// The presets have 2, 3, 4 and 5 members, so the result names the preset. Settings 2..2 mean
// preset 1 and give 3; settings 3..1 start at preset 2 and give 4, without an alert.
TEST_F(PresetChoiceTest, FixedAndSinglePresetRequests)
{
    LoadPresets({Plain(2), Plain(3), Plain(4), Tied(5)});
    const struct {
        UInt16 from, to;
        SInt32 number;
        int result;
        SInt32 taken;
        size_t alerts;
    } cases[] = {
        {2, 2, -1, 3, 1, 0},  // a range of one preset never draws
        {0, 0, 2, 4, 2, 0},
        {0, 0, 7, 2, 0, 1},   // beyond the last preset: reported, preset 0 used
        {3, 1, -1, 4, 2, 0},  // a range holding nothing: its first number
    };
    for (const auto& c : cases) {
        gGeneratorSettings->presetFrom = c.from;
        gGeneratorSettings->presetTo = c.to;
        gAlerts.clear();
        *phrase_ = PhraseRecord{};
        SInt32 taken = -5;
        EXPECT_EQ(Choose(c.number, &taken), c.result) << c.number;
        EXPECT_EQ(taken, c.taken);
        // The phrase holds a pointer to the loaded record, not a copy, so loading other presets
        // while a phrase still points at one would leave it dangling.
        EXPECT_EQ(phrase_->presetPattern, PresetRecord(static_cast<UInt32>(c.taken)));
        EXPECT_EQ(PresetNumberOf(phrase_->presetPattern), c.taken);
        ASSERT_EQ(gAlerts.size(), c.alerts);
        if (c.alerts) {
            EXPECT_EQ(gAlerts[0], "Artist Preset Range Error");
        }
    }
    // The loaded records keep their own numbers.
    for (UInt32 k = 0; k < PresetCount(); ++k) EXPECT_EQ(PresetRecord(k)->presetNumber, k);
}

// With no presets a draw is a quiet refusal: no alert, though an outdated pitch flag is still
// cleared. taken and pitchFlags start with other values so that both writes show.
TEST_F(PresetChoiceTest, NothingToChooseFrom)
{
    gArtistPresets = ArtistPresets{};
    phrase_->pitchFlags = 0x10;
    SInt32 taken = 3;
    EXPECT_EQ(Choose(-1, &taken), 1);
    EXPECT_EQ(taken, -1);
    EXPECT_EQ(phrase_->presetPattern, nullptr);
    EXPECT_EQ(phrase_->pitchFlags, 0);
    EXPECT_TRUE(gAlerts.empty());
}

TEST_F(PresetChoiceTest, DrawsPassOverUnsuitablePresets)
{
    // Presets 0 and 2 end at a boundary; 1 and 3 are tied.
    LoadPresets({Plain(2, 0x80), Tied(3), Plain(4), Tied(5, 0x80)});
    const struct {
        UInt8 bends;
        UInt8 stateFlags;
        std::set<SInt32> allowed;
    } cases[] = {
        {10, 0, {1, 2}},
        {10, kStateBoundary, {0, 3}},
        {0, 0, {2}},               // without bends only untied presets can be drawn
        {0, kStateBoundary, {0}},
    };
    for (const auto& c : cases) {
        gGeneratorSettings->pitchbendChance = c.bends;
        std::set<SInt32> seen;
        // The draw is random, so the presets taken over 60 runs are gathered: one outside the
        // row's set fails, and so does an allowed one that does not turn up.
        for (int run = 0; run < 60; ++run) {
            *phrase_ = PhraseRecord{};
            phrase_->stateFlags = c.stateFlags;
            SInt32 taken = -1;
            Choose(-1, &taken);
            if (taken >= 0) seen.insert(taken);
        }
        EXPECT_EQ(seen, c.allowed) << int(c.bends) << " " << int(c.stateFlags);
    }
    // A fixed tied preset without bends is refused at once.
    gGeneratorSettings->pitchbendChance = 0;
    *phrase_ = PhraseRecord{};
    // Starts at 0, a valid preset number, so the -1 must come from the refusal.
    SInt32 taken = 0;
    EXPECT_EQ(Choose(1, &taken), 1);
    EXPECT_EQ(taken, -1);
    EXPECT_EQ(phrase_->presetPattern, nullptr);
}

TEST_F(PresetChoiceTest, TiedPresetsNeedTheirScale)
{
    // The preset's scale adds more than tensions to the context's, outside a lead run.
    gGeneratorSettings->scaleFlags2 = 0;
    // 0x9B3 has degrees 1, 8 and 11, which the context's 0x0B5 lacks.
    LoadPresets({Tied(3, 0, 0x9B3)});
    ctx_.scaleMask = 0x0B5;
    ctx_.savedScaleMask = 0x0B5;
    // The masks have changed since MajorContext counted them, so the counts are taken again.
    CountChordNotes(&ctx_);
    SInt32 taken = -1;
    PresetRequest r;
    r.number = 0;
    r.taken = &taken;
    EXPECT_EQ(ChoosePresetForPhrase(r, *phrase_, &ctx_), 1);
    EXPECT_EQ(taken, -1);
    EXPECT_EQ(ctx_.scaleMask, 0x0B5);  // reset after each refusal
    r.fitScale = false;                // never fit: taken as it is
    EXPECT_EQ(ChoosePresetForPhrase(r, *phrase_, &ctx_), 3);
    EXPECT_EQ(taken, 0);
}

TEST_F(PresetChoiceTest, ATakenPresetShapesThePhrase)
{
    PresetSpec s = Plain(4, 0x40);
    s.tied = 0;
    s.maskA = 0b0110;
    s.maskB = 0b1001;
    s.chordMask = 0x0B4;  // without its root: the root is added
    LoadPresets({s});
    gGeneratorSettings->scaleFlags2 = 0x8000 | 0x0010;  // degree 4 is avoided
    // Six notes are filled for a preset of four, so notes 4 and 5 show what happens past the
    // pattern: values and accents go to 0, flags stay. 77 is no expected value, so a note left
    // alone is noticed.
    for (int i = 0; i < 6; ++i) {
        phrase_->noteFlags[i] = kNoteRest | kNoteTied | kNoteHeld;
        phrase_->noteValues[i] = phrase_->accentRequests[i] = 77;
    }
    phrase_->stateFlags = kStateDerived;
    phrase_->pitchFlags = kPitchKeepsMethod;
    SInt32 taken = -1;
    ASSERT_EQ(Choose(-1, &taken), 4);
    EXPECT_EQ(taken, 0);
    // maskA, 0b0110, marks members 1 and 2 as kNotePreset, and maskB, 0b1001, marks 0 and 3 as
    // kNoteSlide. The rest and tie bits set above are cleared, while kNoteHeld survives.
    const UInt16 expected[4] = {kNoteSlide, kNotePreset, kNotePreset, kNoteSlide};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(phrase_->noteFlags[i], expected[i] | kNoteHeld) << i;
        EXPECT_EQ(phrase_->noteValues[i], i);
        EXPECT_EQ(phrase_->accentRequests[i], 100 + i);
    }
    EXPECT_EQ(phrase_->noteValues[4], 0);
    EXPECT_EQ(phrase_->accentRequests[5], 0);
    EXPECT_EQ(phrase_->noteFlags[4], kNoteRest | kNoteTied | kNoteHeld);  // past the pattern: untouched
    EXPECT_EQ(phrase_->runFlags & kRunPresetFlag, kRunPresetFlag);
    EXPECT_EQ(phrase_->stateFlags & kStateDerived, 0);
    EXPECT_EQ(phrase_->pitchFlags & kPitchKeepsMethod, 0);
    EXPECT_EQ(phrase_->pitchFlags & kPitchOwnAvoid, kPitchOwnAvoid);
    // 0x0B4 with bit 0 added is 0x0B5, which has five bits set, hence five steps.
    EXPECT_EQ(ctx_.scaleMask, 0x0B5);
    EXPECT_EQ(ctx_.scaleSteps, 5);
    EXPECT_EQ(phrase_->heldScale, 0x0B5);
    EXPECT_EQ(phrase_->scaleRoot, 0);
}

// Odd runs are centred and move by 12, even runs by 7; both may also stay at 0. A null taken is
// allowed.
TEST_F(PresetChoiceTest, OctaveOffsetAndTheMemberDraw)
{
    LoadPresets({Plain(3)});
    std::set<int> octaves;
    bool drawSet = false, drawClear = false;
    for (int run = 0; run < 1000; ++run) {
        *phrase_ = PhraseRecord{};
        phrase_->stateFlags = (run & 1) ? kStateCentred : 0;
        ASSERT_EQ(Choose(-1, nullptr), 3);
        octaves.insert(phrase_->presetOctave);
        const int o = phrase_->presetOctave;
        EXPECT_TRUE(o == 0 || o == ((run & 1) ? 12 : 7) || o == ((run & 1) ? -12 : -7)) << o;
        (phrase_->phraseFlags & kPhrasePresetDraw ? drawSet : drawClear) = true;
    }
    EXPECT_EQ(octaves, (std::set<int>{-12, -7, 0, 7, 12}));
    EXPECT_TRUE(drawSet);
    EXPECT_TRUE(drawClear);
}

// Preset 2 has neither 0x04 nor 0x80 and must not be picked. With no flagged preset loaded, the
// answer is -1 even when a list is asked for.
TEST_F(PresetChoiceTest, PresetListsForBoundaries)
{
    LoadPresets({Plain(1, 0x04), Plain(1, 0x80), Plain(1), Plain(1, 0x80)});
    gGeneratorSettings->turnaroundPresets = 0;
    for (int run = 0; run < 20; ++run) EXPECT_EQ(PickArtistPresetList(false), -1);
    std::set<SInt32> seen;
    for (int run = 0; run < 1000; ++run) seen.insert(PickArtistPresetList(true));
    EXPECT_EQ(seen, (std::set<SInt32>{0, 1, 3}));  // 0 when the draw is 0 (0 <= 0 / 32)
    gGeneratorSettings->turnaroundPresets = 100;
    seen.clear();
    for (int run = 0; run < 300; ++run) seen.insert(PickArtistPresetList(false));
    EXPECT_EQ(seen, (std::set<SInt32>{0, 1, 3}));
    LoadPresets({Plain(1), Plain(1)});
    EXPECT_EQ(PickArtistPresetList(true), -1);
}

// Numbers are written from 1, so 4 becomes "5", and a nonzero count puts ", " before the next one.
// AppendSeparator writes while its flag is set and then clears it, so the second call adds
// nothing.
TEST_F(PresetChoiceTest, DetailsTokens)
{
    std::string text;
    int count = 0;
    AppendNumberToken(text, 4, &count);
    AppendNumberToken(text, 11, &count);
    AppendCharToken(text, '[');
    bool separator = true;
    AppendSeparator(text, &separator);
    AppendSeparator(text, &separator);
    AppendNewline(text);
    EXPECT_EQ(text, "5, 12[, \r\n");
    EXPECT_EQ(count, 2);
    EXPECT_FALSE(separator);
}

// After the swap, record 0 has number 1 and index[1] holds offset 0, its own members. The values 0
// and 1 show that the data is found through the record's number; index[0] would lead to 10 and 11.
// taken is still the position, 0.
TEST_F(PresetChoiceTest, TheLoadedRecordsAreLeftAsTheyStand)
{
    // Records stored in the other order than their index entries, as a file may hold them.
    LoadPresets({Plain(2), Plain(3)});
    ArtistPresets& p = gArtistPresets;
    std::swap(p.records[0].presetNumber, p.records[1].presetNumber);
    std::swap(p.index[0], p.index[1]);
    const std::vector<ArtistPresetRecord> before = p.records;
    SInt32 taken = -1;
    ASSERT_EQ(Choose(0, &taken), 2);
    EXPECT_EQ(taken, 0);
    EXPECT_EQ(phrase_->noteValues[0], 0);
    EXPECT_EQ(phrase_->noteValues[1], 1);
    EXPECT_EQ(phrase_->accentRequests[1], 101);
    EXPECT_EQ(std::memcmp(before.data(), p.records.data(), before.size() * sizeof(ArtistPresetRecord)), 0);
}
