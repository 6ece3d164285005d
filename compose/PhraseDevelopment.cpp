/*
 * Marks notes to keep as anchors, then either moves the remaining notes within the phrase's range
 * or shortens the phrase and repeats it as a sequence. The helpers choose anchors by chance, scale
 * degree, neighbourhood or length, and edit the phrase in place. Velocity limits come from
 * gGeneratorSettings. Marking has to come first, since ShapePhraseInRange leaves anchored notes
 * where they are.
 */
#include "compose/PhraseDevelopment.h"

#include <algorithm>

#include "compose/GeneratorSettings.h"
#include "compose/GeneratorToolbox.h"
#include "compose/PhraseFitting.h"
#include "compose/PhraseOps.h"
#include "shell/RandomValues.h"

namespace {

int Count(const PhraseRecord& p) { return std::min<int>(p.noteCount, kPhraseNotes); }

// Folds steps below the base into the same octave, so step -1 in a seven-step scale becomes 6.
int PitchClassStep(SInt32 pitch, int steps) { return steps > 0 ? ((pitch % steps) + steps) % steps : 0; }

int FirstOnStep(const PhraseRecord& p, int step, int steps)
{
    for (int i = 0; i < Count(p); ++i)
        if (PitchClassStep(p.pitches[i], steps) == step) return i;
    return -1;
}

// The draw has n slots for plain notes, then two for the fifth and two for the root, or just two
// for the root when the scale lacks bit 7. With six notes and a fifth, 0 to 5 mark that note, 6
// and 7 the fifth, 8 and 9 the root.
void MarkFifthOrRoot(PhraseRecord& p, const ChordContext* ctx)
{
    const int n = Count(p);
    const int s = std::max<int>(1, ctx->scaleSteps);
    const bool fifthIn = ctx->scaleMask & 0x80;
    int f = 0;
    // Counting the scale tones below the seventh semitone gives the fifth's step number: 0xAB5 has
    // 0, 2, 4 and 5 there, so f is 4.
    for (int k = 0; k < 7; ++k) f += ctx->scaleMask >> k & 1u;
    const SInt32 r = RandomIndex(n + (fifthIn ? 4 : 2));
    if (r < n) {
        MarkNote(p, static_cast<int>(r));
    } else {
        int i = FirstOnStep(p, r >= n + 2 || !fifthIn ? 0 : f, s);
        if (i < 0) i = FirstOnStep(p, 0, s);
        if (i >= 0) MarkNote(p, i);
    }
    if (n > 2 && OneIn4()) {
        int k = 1;
        while (k < n && OneIn4()) ++k;
        for (int j = 0; j < k; ++j) MarkNote(p, static_cast<int>(RandomIndex(n)));
    }
}

void MarkNeighbours(PhraseRecord& p)
{
    const int n = Count(p);
    if (n <= 2) return;
    // Drawing from n - 1 leaves room for the right-hand neighbour.
    const int i = static_cast<int>(RandomIndex(n - 1));
    MarkNote(p, i);
    MarkNote(p, i + 1);
    if (n >= 4 && RandomBit() && i + 2 < n) MarkNote(p, i + 2);
}

// The answer: a phrase cut after its first beat-ending note among the first eight; returns the
// direction of the answer in steps.
int MarkAnswer(PhraseRecord& p)
{
    int n = Count(p);
    if (n > 6) {
        SInt32 end = 0;
        int cut = -1;
        for (int i = 0; i < std::min(n, 8); ++i) {
            end += p.durations[i];
            // Later hits overwrite cut, so the last of the first eight notes that ends on a
            // quarter becomes the final note.
            if (end % std::max<SInt32>(1, QuarterTicks()) == 0) cut = i;
        }
        if (cut >= 0) SetNoteCount(p, cut + 1);
        n = Count(p);
    }
    int last = n - 1;
    while (last > 0 && (p.noteFlags[last] & kNoteTied)) --last;
    // A closing fall is answered upward and anything else, including a single note, downward: 4
    // then 2 gives 2.
    const int direction = last > 0 && p.pitches[last] < p.pitches[last - 1] ? 2 : -2;
    for (int i = 0; i < last; ++i) p.noteFlags[i] &= static_cast<UInt16>(~kNoteChord);
    return direction;
}

// A held note: the longest note's chain is kept free; every other tied note becomes an anchor.
void MarkHeldNote(PhraseRecord& p)
{
    const int n = Count(p);
    if (n == 0) return;
    const int longest = JoinedRunStart(p, LongestNote(p, n));
    bool keep[kPhraseNotes]{};
    keep[longest] = true;
    if (ThreeIn4() && CountWithFlag(p, kNoteLong) == 0) {
        if (!(p.noteFlags[longest] & kNoteTied)) {
            if (longest > 0) {
                keep[longest - 1] = true;
                if (!((p.noteFlags[longest] | p.noteFlags[longest - 1]) & kNoteChord)) {
                    p.noteFlags[longest] |= kNoteLong;
                    p.noteFlags[longest - 1] |= kNoteLong;
                }
            }
        } else {
            for (int i = longest; i < n && (i == longest || IsJoinedFromPrevious(p, i)); ++i) keep[i] = true;
        }
    }
    if (n > 7 && RandomBit() && longest + 1 < n) keep[longest + 1] = true;
    for (int i = 0; i < n; ++i)
        if ((p.noteFlags[i] & kNoteTied) && !keep[i]) MarkNote(p, i);
}

}  // namespace

// Anchors are marked before the pool masks are compared, so a phrase can come back changed
// together with kDevelopNothing.
int DevelopPhrase(PhraseRecord& phrase, ChordContext* ctx, int type)
{
    if (!ctx || ctx->scaleSteps > 10 || Count(phrase) == 0) return kDevelopNothing;
    const int steps = ctx->scaleSteps;
    bool answer = false;
    int direction = 0;
    switch (type) {
    case 0:
        MarkFifthOrRoot(phrase, ctx);
        break;
    case 1:
    case 2:
        MarkNeighbours(phrase);
        break;
    case 3:
        if (RandomBit()) {
            answer = true;
            direction = MarkAnswer(phrase);
        } else {
            MarkHeldNote(phrase);
        }
        break;
    default:
        return kDevelopNothing;
    }

    int result = kDevelopNothing;
    if (phrase.poolMask == phrase.secondPoolMask) {
        const int n = Count(phrase);
        const SInt32 longestAverage = answer ? EighthTicks() * 3 / 2 : EighthTicks();
        if (phrase.noContour || n < 4 || AverageNoteLength(phrase) > longestAverage) {
            ShapePhraseInRange(phrase, ctx, steps, true, false, false, 0, 0);
            phrase.phraseFlags |= kPhraseFresh;
            result = kDevelopReshaped;
        } else {
            const bool boundary = phrase.stateFlags & kStateBoundary;
            if (n > 5 && ((ctx->flags & kContextMusicCode) || boundary)) {
                SplitPoint(phrase, n);
                BeatSplitPoint(phrase);
                result = kDevelopRepeated;
            }
            // A phrase at a boundary may be cut above but is not repeated.
            if (!boundary) {
                const int m = Count(phrase);
                // Zero keeps SplitAndRepeat from setting a new direction between repeats, which is
                // the case for phrases under five notes.
                const SInt32 interval = m < 5 ? 0 : RandomIndex(8);
                const bool presetPhrase = phrase.method == kMethodPreset && (phrase.stateFlags & kStateCentred);
                SplitAndRepeat(phrase, steps, type != 2, direction, static_cast<int>(interval), presetPhrase ? 2 * m : 0);
                if (answer) phrase.stepDirection = 0;
                const GeneratorSettings& s = *gGeneratorSettings;
                AssignVelocities(s.velocityLow, phrase, s.velocityHigh, Count(phrase), false);
                if (answer) WidenRange(phrase, s.velocityLow, s.velocityHigh);
                result = kDevelopRepeated;
            }
        }
    }
    // Cutting may have left fewer notes than were planned.
    phrase.plannedCount = std::min<SInt32>(phrase.plannedCount, phrase.noteCount);
    return result;
}
