#pragma once
// Fitting a phrase onto the harmony: the scale a phrase uses, its notes kept inside the allowed
// pitch range, its melodic direction stepped, its tonal centre moved onto the chord root and
// single notes moved off avoided degrees. Pitches are steps of the context's scale.

#include "compose/GeneratorState.h"
#include "platform/toolbox/MacTypes.h"

// ChordContext::flags used here.
constexpr UInt16 kContextReplaceable = 0x0001;  // the scale may be replaced by a chosen mask
constexpr UInt16 kContextFromMarker = 0x0002;   // the scale comes from a marker
constexpr UInt16 kContextOwnFirstSlot = 0x0040; // an empty first choice slot takes the context's scale
constexpr UInt16 kContextToChord = 0x0200;      // transpose to the chord
constexpr UInt16 kContextKeepInMode6 = 0x0400;  // with kContextReplaceable, mode 6 keeps the scale
// PhraseRecord::noteFlags 0x4000 as the fitting sees it: the note keeps the previous scale.
constexpr UInt16 kNoteKeepsScale = kNoteCopyOnSplit;
// PhraseRecord::pitchFlags 0x02 as the fitting sees it: the phrase's own mask holds an avoid
// degree, so it moves by whole octaves and installs its scale without the tension test.
constexpr UInt8 kPitchOwnAvoid = kPitchAllChromatic;
// PhraseRecord::slotFlags 0x04: no scale choice is made for the phrase.
constexpr UInt8 kSlotNoScaleChoice = 0x04;

// The chord-choice record of a run: how the scale of each step is chosen.
struct ChordChoice {
    UInt8 mode;        // 0, 1, 3, 4, 5 or 6
    UInt8 kind;        // 1: the shares of the override masks weigh the draw
    UInt8 changed;     // set in mode 0 when a step changed the context's scale
    UInt8 slot;        // the slot chosen in modes 1 and 5
    SInt32 tick;       // the tick of the last change
    SInt32 total;      // the total of the weights drawn against
    UInt8 order[8];    // mode 4: slot numbers in turn
    UInt8 position;    // mode 4: the next entry of order
    UInt8 length;      // mode 4: the entries of order in use
    UInt8 shares[8];   // kind 1: the percentages of the eight masks
};

// The scale remembered for the current phrase across its steps (0 none).
extern UInt16 gChosenScale;
// One past the last context of the run's array: a step moves to the next context only below it.
extern ChordContext* gContextsEnd;

// ---- Contexts -----------------------------------------------------------------------------------

bool ChordMemberTest(SInt32 pitch, UInt16 mask, SInt32 root);
// The steps per octave of a context from its scale mask.
void CountChordNotes(ChordContext* ctx);
// The saved scale and root back, and the steps counted again.
void ResetChord(ChordContext* ctx);
// The pitch of a step of the context's scale from base (12 lower when the root is 7 or more).
SInt32 StepToPitchInContext(const ChordContext* ctx, SInt32 step, SInt32 base);
SInt32 PitchToStepInContext(const ChordContext* ctx, SInt32 pitch, SInt32 base);
// The phrase takes the context's scale: mask, root and steps per octave (also in *steps).
void InstallContextScale(PhraseRecord& phrase, const ChordContext* ctx, int* steps);
void SetPhraseStepsPerOctave(PhraseRecord& phrase, int steps, const ChordContext* ctx);

// ---- Avoid degrees ------------------------------------------------------------------------------

// The pitch class above the root (the context's key tonic with a context) when it is an avoid
// degree of the strict or the plain avoid mask, else 0; a chord tone of the context is never one.
int AvoidDegree(SInt32 pitch, const ChordContext* ctx, SInt32 root, bool strict);
int AvoidDegreeOfStep(const ChordContext* ctx, SInt32 step, bool strict, UInt16 mask);
// The classes of newMask not in oldMask go to *resultMask; those that are chord tones or
// tensions (2, 9, 10 above the chord root, 11 with noSeventh) are taken out again. True when
// none is left; more than three new classes fail at once.
bool OnlyTensionsAdded(const ChordContext* ctx, UInt16 newMask, UInt16 oldMask, UInt16* resultMask, bool noSeventh);
bool ChooseChordMask(PhraseRecord& phrase, ChordContext* ctx, UInt16 candidate, UInt8 root, ChordChoice* choice,
                     bool allowAdd, bool force);
UInt16 ChooseSettingsScale(const ChordContext* ctx, UInt16 mask);
bool RaiseIntervalOffAvoid(const ChordContext* ctx, PhraseRecord& phrase, int pos, SInt32 pitch);
bool RaiseOffAvoid(PhraseRecord& phrase, const ChordContext* ctx, int pos, SInt32 limit, int delta);
bool IsSymmetricChord(UInt16 mask);
UInt16 ScaleChoiceUnion();
bool AllowedAfterTransposition(const ChordContext* ctx, SInt32 a, SInt32 b);
// mask (relative to oldRoot) turned to the new root and met with newMask (the context's scale
// when 0); newMask itself when nothing is left. *newRoot receives the context's scale root.
UInt16 RotateToRoot(const ChordContext* ctx, UInt16 mask, SInt32 oldRoot, UInt16 newMask, SInt32* newRoot);
// Bits 0, 1, 2: pitch - 1, pitch and pitch + 1 are tones of the mask.
UInt8 NeighbourTones(SInt32 pitch, UInt16 mask, SInt32 root);
SInt32 ChordRootShift(PhraseRecord& phrase, const ChordContext* ctx, SInt32 pitch);
bool IsPlainLongNote(const PhraseRecord& phrase, int pos);

// ---- Range and direction ------------------------------------------------------------------------

struct StepRange {
    SInt32 low;
    SInt32 high;
};
// The centre of the insert range by octaves (at most 72); *remainder gets (low + high) mod 24.
SInt32 CentreOctave(SInt32* remainder = nullptr);
StepRange RangeForTransposition(PhraseRecord& phrase, SInt32 centre, SInt32 offset, SInt32 n);
void ChooseDirection(PhraseRecord& phrase, SInt32 pitch);
SInt32 NextStep(PhraseRecord& phrase, bool forceDown, bool forceUp);
// The lowest and highest sounding step; {127, -128} when nothing sounds.
StepRange PhrasePitchSpan(const PhraseRecord& phrase);
SInt32 TieChainSpread(const PhraseRecord& phrase, int pos);
int TiedPairBoundary(const PhraseRecord& phrase, int from, int steps);
void TransposePhrase(PhraseRecord& phrase, SInt32 n);
void SetPhraseDensity(const ChordContext* ctx, PhraseRecord& phrase);

// ---- Fitting ------------------------------------------------------------------------------------

bool ChordToneShare(const PhraseRecord& phrase, const ChordContext* ctx, SInt32 offset, SInt32 root);
void MapToScaleSteps(PhraseRecord& phrase, const ChordContext* ctx, SInt32 offset);
// Moves the phrase so that its tonal centre lies on the chord root; returns the move in
// semitones (0 when nothing changed).
SInt32 FitPhraseToChord(PhraseRecord& phrase, const ChordContext* ctx);
void FitNoteToChord(PhraseRecord& phrase, const ChordContext* ctx, int pos, SInt32 step);
// Moves notes first..first + n - 1 (n 0: all) by the phrase's run direction inside its range.
void ShapePhraseInRange(PhraseRecord& phrase, ChordContext* ctx, int steps, bool useScale, bool breakRepeats,
                        bool wholeOctaves, int first, int n);
// Repeats the phrase and reshapes each repetition in its range; returns the length before.
int SplitAndRepeat(PhraseRecord& phrase, int steps, bool wholeRest, int direction, int interval, int length);

// ---- Scale per step -----------------------------------------------------------------------------

StepRange SelectChordForStep(PhraseRecord& phrase, ChordContext* ctx, ChordChoice* choice, int mode);
ChordContext* PrepareStepChord(ChordContext* ctx, int* stepsOut, PhraseRecord& phrase, int pos, ChordChoice* choice,
                               int mode);
