#pragma once
// The shared toolbox of the generators: cheap random decisions with fixed draw counts, the
// note-value vocabulary and its weighted choice, the pulse, the generated-event buffer through
// which every generator writes its notes, track roles and partner tracks, velocity ranges and
// the conversions between scale steps and semitones.
//
// Every routine makes exactly the draws documented for it, and the combinators evaluate every
// operand (no short-circuit), so that a take rebuilt from a saved random state repeats itself.

#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacTypes.h"
#include "songdb/SongRecords.h"

// ---- Random decisions ---------------------------------------------------------------------------

// The bit buffer: a word of the generator's bits, taken lowest first. It is not part of the
// generator's saved state, so it is emptied whenever a state is saved or restored for a take.
void ResetRandomBits();
bool RandomBit();
bool ThreeIn4();  // bit | bit
bool SevenIn8();  // bit | ThreeIn4
bool OneIn4();    // bit & bit
bool OneIn8();    // bit & OneIn4
bool FiveIn8();   // bit | OneIn4
bool OneIn16();   // OneIn4 & OneIn4
bool OneIn32();   // OneIn8 & OneIn4
SInt32 Percent();         // RandomIndex(100)
bool Chance(SInt32 p);    // no draw when p >= 100
bool ChanceOfPasses();    // by the settings' pass count
UInt64 Random64();        // two words, the first as the high half
// Position of the (n+1)-th set bit among the lowest `width` bits; 0 when there is none.
int NthSetBit(int n, int width, UInt64 mask);
void ShuffleBytes(UInt8* list, int n);
void ShuffleWords(UInt16* list, int n);
void SwapRandomPairs(UInt8* list, int n, int keep);

// The saved random state with the bit buffer emptied, and its restoration (the same).
#include "shell/RandomNumbers.h"
void SaveTakeRandomState(RandomState* out);
void RestoreTakeRandomState(const RandomState* state);
// The generator's state and the bit buffer together, for an action that must leave the random
// sequence exactly where it found it.
struct RandomSnapshot {
    RandomState state;
    UInt32 bits;
    int bitsLeft;
};
void TakeRandomSnapshot(RandomSnapshot* out);
void PutRandomSnapshot(const RandomSnapshot* snapshot);

// ---- Note values --------------------------------------------------------------------------------

// 18 values in ticks of the current PPQ: whole, dotted half, whole triplet, half, dotted
// quarter, half triplet, quarter, dotted eighth, quarter triplet, eighth, dotted sixteenth,
// eighth triplet, sixteenth, dotted thirty-second, sixteenth triplet, thirty-second,
// thirty-second triplet, sixty-fourth. A mask has bit n for value n.
constexpr int kNoteValueCount = 18;
constexpr UInt32 kAllNoteValues = 0x1FFFF;
extern UInt16 gNoteValueTicks[kNoteValueCount];
// Rebuilds the table when the PPQ changed since the last call; gives value k.
SInt32 NoteValueTicks(int k);
void RefreshNoteValueTicks();

UInt32 AllowedNoteValues();
SInt32 NoteValueWeights(UInt32 mask, UInt8 weights[kNoteValueCount]);
int WeightedIndex(const UInt8* weights, SInt32 total, UInt32 mask);
SInt32 PickNoteValue(UInt32 mask);
SInt32 PickNoteValueForTempo(UInt32 mask);
bool IsDottedValue(SInt32 ticks);
bool IsTripletValue(SInt32 ticks);

// Lengths from the PPQ.
SInt32 QuarterTicks();
SInt32 SixteenthTicks();
SInt32 EighthTicks();
SInt32 EighthTripletTicks();
SInt32 ThirtySecondTicks();
SInt32 HundredTwentyEighthTicks();  // the minimum generated length (a sixteenth / 8)

bool IsCompoundMeter();
SInt32 PulseLength();
bool MarkerAt(SInt32 time);

// ---- The generated-event buffer -----------------------------------------------------------------

OSErr BeginGeneratedEvents();
// Adds an event (see the .cpp for the velocity cap, the cut at the selection end and the
// refusal of durations of 0 or above 33000 with -50).
OSErr AddGeneratedEvent(UInt32 size, const SeqEvent* event);
// Merges the buffer into the current track (the track's list keeps its handle) and frees it.
void FlushGeneratedEvents();
// Merges a packed list (closed by its end marker) into the current track the same way.
OSErr MergeEventListIntoTrack(Handle list);
// Frees the buffer without merging.
void DiscardGeneratedEvents();
bool HasGeneratedEventBuffer();
// The notes added since BeginGeneratedEvents and the sum of their velocities.
UInt32 GeneratedNoteCount();
UInt32 GeneratedVelocitySum();
// Puts the current track's events back in time order after in-place moves (stable: events of
// one tick keep their order); the list keeps its handle.
void SortTrackEvents();
// Removes the accepted events of the selection from the current track.
void DeleteFilteredEvents();
void SetScratchFromEvent(const SeqEvent* event);
UInt8 EventTag();
void SetEventTag(UInt8 tag);
// After tracks move: every generator record that refers to a moved track follows it.
void RenumberTrackReferences(SInt32 first, SInt32 count, SInt32 to);
// The latest sounding note-on of the buffer before `time` that is not a switch key.
SInt32 LastBufferedKeyBefore(SInt32 time, SInt32 fallback);
// Whether a note-on's velocity lies in a row that switches by velocity, or its key in a row
// that switches by key.
bool IsVelocitySwitchValue(UInt8 velocity);
bool IsKeySwitchKey(UInt8 key);
// Removes the last buffered event when it is a note-on carrying any of the flag bits (true when
// one was removed); once fewer than 14 bytes remain, the latest time and the counters restart.
bool DropLastGeneratedNote(UInt8 flags);
// Set when a generator could not allocate or a groove operation failed.
extern bool gGeneratorError;

// ---- Track roles --------------------------------------------------------------------------------

bool TrackNameHasRole(const char* role);
bool IsBassName();
bool IsGuitarName();
SInt32 TrackType();
bool IsBassTrackType();
bool IsDrumLaneTrack(const TrackRecord* track);
SInt32 PickPartnerTrack(SInt32 mode);
extern bool gIgnoreRegenerationMarks;
const char* PresetsFolderName();
bool PresetsFolderSpec(FSSpec* spec);

// ---- Velocity -----------------------------------------------------------------------------------

SInt32 ClampToVelocityRange(SInt32 v);
bool EnsureControllerRange();
// The lowest and highest velocity of the accepted events of the selection, widened by down and
// up when they lie less than 20 apart; -1 when there are none.
OSErr SelectionVelocityRange(SInt32* low, SInt32* high, SInt32 down, SInt32 up);
SInt32 VelocityNear(SInt32 low, SInt32 high);

// ---- Pitches and scales -------------------------------------------------------------------------

SInt32 PitchClassFrom(SInt32 pitch, SInt32 root);
SInt32 SnapPitchToMask(SInt32 pitch, UInt16 mask, SInt32 root, SInt32 step, SInt32 avoid);
SInt32 StepToPitch(UInt16 mask, SInt32 step, SInt32 base, SInt32 root, SInt32 stepsPerOctave);
SInt32 PitchToStep(SInt32 pitch, UInt16 mask, SInt32 root, SInt32 base, SInt32 stepsPerOctave, bool* onScale);
SInt32 StepsBelow(UInt16 mask, SInt32 semitones, SInt32 stepsPerOctave, SInt32* rest);
SInt32 ScaleSteps(SInt32 n, UInt16 mask);

// ---- Music-code words ---------------------------------------------------------------------------

inline UInt8 MusicCodeCode(UInt32 w) { return static_cast<UInt8>(w & 0xFF); }
inline SInt32 MusicCodeAmount(UInt32 w)
{
    const SInt32 a = static_cast<SInt32>((w >> 8) & 0x3F);
    return a >= 32 ? a - 64 : a;
}
inline UInt8 MusicCodeVelocityField(UInt32 w) { return static_cast<UInt8>((w >> 14) & 3); }
inline UInt8 MusicCodeBend(UInt32 w) { return static_cast<UInt8>((w >> 16) & 0xF); }
inline UInt8 MusicCodeRepeat(UInt32 w) { return static_cast<UInt8>((w >> 20) & 7); }
inline UInt8 MusicCodeQuantize(UInt32 w) { return static_cast<UInt8>((w >> 23) & 0xF); }
inline UInt8 MusicCodeKind(UInt32 w) { return static_cast<UInt8>((w >> 27) & 0x1F); }
UInt8 FirstNoteCode(const UInt32* words, int n);
bool IsHarmonyAmount(bool on, SInt32 amount, SInt32 kind);

