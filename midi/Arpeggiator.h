#pragma once
// The real-time arpeggiators: eight of them, each an `ArpRecord` of up to 32 patterns of up to
// 32 steps. An input port that names one feeds it the keys held on it; once per clock tick
// (stopped or playing) the step engine chooses the tones of the current step by the pattern's
// order method and the step's tone choice, transposes and folds them into the output range, and
// sends them as notes with automatic note-offs through the port's thru path.
//
// The records keep the stored layout (34,900 bytes, host order in memory) and live in the
// song's arpeggiator slots, so that they are saved and loaded with it.

#include <atomic>
#include <string>

#include "platform/toolbox/MacTypes.h"

#pragma pack(push, 1)
struct ArpStep {
    SInt16 pitch;           // 0: interval from the tone (or an absolute note with kArpStepAbsolute)
    SInt16 velocity;        // 2: 0 the key's velocity, else 1..127
    UInt8 duration;         // 4: 0 no change, 1..20 sixteenths of the step, 21 rest, 22 tie, 23 legato
    UInt8 toneChoice;       // 5: kArpToneNormal ...; 7 and above the tones of the mask
    UInt16 toneMask;        // 6: bit n plays tone n + 1
    SInt16 flamOverride;    // 8
    UInt8 revScaleA;        // 10
    UInt8 revScaleB;        // 11
    UInt8 revCountA;        // 12
    UInt8 revCountB;        // 13
    UInt8 revStartPitch;    // 14
    UInt8 flags;            // 15: kArpStepAbsolute ...
    UInt64 revolutions;     // 16: a pointer in memory, meaningless in a file (0 here)
    UInt8 addTone;          // 24: an additional note at tone 1..16 (0 none)
    SInt8 addInterval;      // 25
    UInt8 inversionSkip;    // 26
    UInt8 inversionOctave;  // 27
    UInt8 noteVelocity[4];  // 28: of the 2nd to 5th note of the step (0: the step's)
};
static_assert(sizeof(ArpStep) == 32);

struct ArpPattern {
    UInt16 stepLength;      // 0: ticks, from the sync value at the record's resolution
    UInt8 sync;             // 2: a note-value index (0 whole ... 17 sixty-fourth)
    UInt8 steps;            // 3: 1..32 (0 stops the arpeggiator)
    UInt8 method;           // 4: kArpUpDown ...
    UInt8 flags;            // 5: kArpRetrigger, kArpLatch, kArpDiatonic, kArpAltFlam
    UInt8 octaves;          // 6: added above the held keys, 0..2
    UInt8 swing;            // 7: percent; 50 and values outside 1..99 are straight
    SInt8 flam;             // 8
    UInt8 velocitySteps;    // 9
    UInt8 next;             // 10: next pattern of the chain, 1-based (0 none)
    UInt8 scale;            // 11
    UInt8 playMode;         // 12: kArpDontPlay ...
    UInt8 velocityMode;     // 13: 0 relative, 1 absolute, 2 key
    UInt8 fixedTones[12];   // 14
    UInt8 reserved26[5];
    UInt8 fill;             // 31: bits 2-3 the fill kind, bit 5 all tones
    UInt8 reserved32[32];
    ArpStep step[32];       // 64
};
static_assert(sizeof(ArpPattern) == 1088);

struct ArpRecord {
    UInt16 version;            // 0: 12
    UInt32 patternCount;       // 2
    UInt8 stepPosition;        // 6
    SInt8 direction;           // 7
    UInt8 reserved8;
    UInt8 velocityPosition;    // 9
    UInt32 ppq;                // 10
    UInt8 inputLow;            // 14: 0 no input range
    UInt8 inputHigh;           // 15
    UInt8 between;             // 16
    UInt8 editPattern;         // 17
    UInt8 fileMask;            // 18: in a preset file, the arpeggiators saved in it
    UInt8 playPattern;         // 19
    UInt32 extraSize;          // 20
    UInt64 runState;           // 24: a pointer in memory, meaningless in a file (0 here)
    UInt8 reserved32;
    UInt8 options;             // 33: bit 0 root from chord detection, bits 1-4 octave + 1, bits 5-6 inversion mode
    UInt8 outputLow;           // 34
    UInt8 outputHigh;          // 35: 127 when both are 0
    UInt8 reserved36;
    UInt8 table[7];            // 37
    UInt8 reserved44[7];
    UInt8 lowestRoot;          // 51
    char name[32];             // 52
    ArpPattern pattern[32];    // 84
};
static_assert(sizeof(ArpRecord) == 34900);
#pragma pack(pop)

constexpr UInt16 kArpRecordVersion = 12;
constexpr int kArpCount = 8;

enum : UInt8 { kArpUpDown = 0, kArpUpDownEdges = 1, kArpUp = 2, kArpDown = 3, kArpChords = 4, kArpChords2 = 5, kArpFixedNote = 6 };
enum : UInt8 {
    kArpToneNormal = 0, kArpToneChord = 1, kArpToneLow = 2, kArpToneHigh = 3, kArpToneRandom = 4,
    kArpToneRandomNoChords = 5, kArpToneInversions = 6, kArpToneMask = 7
};
enum : UInt8 { kArpDontPlay = 0, kArpBetween = 1, kArpPlay = 2, kArpInRangeOnly = 3, kArpOutOfRangeOnly = 4 };
enum : UInt8 { kArpRelative = 0, kArpAbsolute = 1, kArpKeyVelocity = 2 };
enum : UInt8 { kArpFillAsPlayed = 0, kArpFillHighest = 1, kArpFillUp = 2, kArpFillUpDown = 3 };
constexpr UInt8 kArpRetrigger = 0x01, kArpLatch = 0x02, kArpDiatonic = 0x08, kArpAltFlam = 0x10;
constexpr UInt8 kArpAllTones = 0x20;  // pattern fill byte: "All Tones" of "Fixed Note"
constexpr UInt8 kArpStepRevADown = 0x01, kArpStepRevBDown = 0x02, kArpStepFlamOverride = 0x04, kArpStepAbsolute = 0x08,
                kArpStepRevAChord = 0x10, kArpStepRevBChord = 0x20;
// Record options (header byte 33): bit 0 the root from the held chord (clear: the key's tonic),
// bits 1-4 the Keyboard window's octave + 1, bits 5-6 the inversion chord mode.
constexpr UInt8 kArpRootFromChord = 0x01;
constexpr UInt8 kArpRest = 21, kArpTie = 22, kArpLegato = 23;

// The sync values the pattern offers, with their names.
constexpr int kArpSyncCount = 13;
extern const UInt8 kArpSyncValues[kArpSyncCount];
extern const char* const kArpSyncNames[kArpSyncCount];
extern const char* const kArpMethodNames[7];

// The song's arpeggiators: a handle of one `ArpRecord` per slot (null: the arpeggiator does not
// exist), and the second remote-control trigger table that the song file keeps with them.
extern Handle gArpSlots[kArpCount];
extern Handle gArpeggiatorTriggerTable;
// Takes a record read from a song file (its own version at +0, host order, of the size
// ArpeggiatorRecordSize gives) into a slot, converted to the current layout and brought into
// range; the slot's old record goes. A record that cannot be converted leaves the slot with a new
// arpeggiator's settings.
void ApplyArpeggiatorRecord(int slot, Handle record);
// Replaces (or makes) an arpeggiator with a copy of a record that is in range; its playing state
// starts over.
void SetArpeggiatorRecord(int slot, const ArpRecord& record);
// The bit set of the slots that exist.
UInt8 ArpeggiatorSlotMask();
// The byte size of an arpeggiator record of a version in a song file.
Size ArpeggiatorRecordSize(UInt16 version);
// Every arpeggiator and the trigger table go (the song is closed).
void DisposeArpeggiators();

// The record of an arpeggiator (null when it does not exist).
ArpRecord* ArpeggiatorRecord(int slot);
// Makes an arpeggiator (its record initialised) when it does not exist; its record.
ArpRecord* EnsureArpeggiator(int slot);
// A pattern as "Initialize" leaves it: 16 steps of "Up Down" eighths, one octave.
void InitializeArpPattern(ArpPattern* p, SInt32 ppq);
void InitializeArpRecord(ArpRecord* r, SInt32 ppq);
// The step length of a sync value at a resolution.
UInt16 ArpStepLength(UInt8 sync, SInt32 ppq);

// While clear, no input port feeds its arpeggiator (the Keyboard window's "Real Time
// Arpeggiator On").
extern std::atomic<bool> gArpeggiatorsOn;
extern std::atomic<bool> gArpSuspended;
// The Keyboard window's MIDI channel (0..15): the channel of the arpeggiators' notes.
extern std::atomic<UInt8> gKeyboardChannel;

// The arranger ("Accompaniment" in the Keyboard window): while it is on, every arpeggiator plays
// the pattern of the section that plays (section k plays pattern 2k - 1), the keys held are
// latched as a chord, and the chord is voiced from the record's lowest root upward. A section
// asked for begins when the one that plays has gone through its pattern chain (all the
// arpeggiators at once); an intro then goes on to its verse, an ending stops the arranger.
extern std::atomic<bool> gAccompanimentMode;
constexpr int kAccompanimentSections = 12;
// "Intro", "Verse", "Chorus", "Ending", then the same with " 2" and " 3".
extern const char* const kAccompanimentSectionNames[4];
std::string AccompanimentSectionName(int section);  // 1..12
// The section that plays (0 none) and asking for one (0 stops after the one that plays).
int AccompanimentSection();
void RequestAccompanimentSection(int section);
// The delay added to a key's release (`gArpReleaseDelay`, ticks): in accompaniment mode the
// time of a short tremolo at the tempo, so that a chord changed with both hands is taken whole.
extern std::atomic<UInt8> gArpReleaseDelay;
UInt8 AccompanimentReleaseDelay(UInt32 tempoTenths, SInt32 ppq);
// The notes of a chord as the arranger voices it: its root's pitch class from 36 (from 48 when
// that falls below `lowestRoot`), then its pitch classes upward (at least three notes), the
// lowest `inversion` of them an octave up, with `octaves` more copies an octave apart each; the
// count (at most 48), lowest first.
int VoiceAccompanimentChord(UInt16 chordMask, int rootClass, UInt8 lowestRoot, int octaves, int inversion, UInt8* out);

// The input path's feed, on the MIDI callback thread: a key of a port whose arpeggiator exists
// went down (velocity > 0) or up. True when the played key is also heard (sent thru).
bool FeedArpeggiator(int slot, UInt8 key, UInt8 velocity);
// A change of settings: the tones are rebuilt and the pattern goes on from the next tick.
void TriggerArpeggiator(int slot, SInt32 kind);
// Once per clock tick, on the timer thread under the engine lock.
void RunArpeggiators();
// Puts every arpeggiator where its steps fall at a tick (the clock starts, a song loads): the
// pattern of its chain, the step and the ticks to the next, counted from the song's start.
void ResetArpeggiators(SInt32 startTick = 1);
// The sustain pedal on a port that feeds the arpeggiator (from the input path): down, the keys
// held and those played next sound on after their release; up, they are let go.
void SustainArpeggiator(int slot, bool down);
// Plays the sustain pedal (127 or 0) into the input path of every port that feeds the
// arpeggiator ("Latch" does so).
void SendArpeggiatorSustain(int slot, bool down);
// The transport stopped: the arpeggiators with Latch let their sustain go.
void ReleaseLatchedSustain();
// Forgets the keys held on an arpeggiator (and its latched keys).
void ReleaseArpeggiatorKeys(int slot);

// For drawing: the notes the arpeggiator sounds now (up to 15), the step playing, and whether
// either changed since the last call.
int ArpSoundingNotes(int slot, UInt8* notes);
int ArpPlayingStep(int slot);
// Whether a key is held on the arpeggiator (latched keys too).
bool ArpKeyHeld(int slot, int key);
bool TakeArpRedrawRequest();
// The lowest and highest step pitch of the edited pattern and the patterns chained after it
// (rests and ties left out), recomputed after an edit for the step display; false when no step
// counts.
void UpdateArpPitchRange(int slot);
bool ArpPitchRange(int slot, SInt32* low, SInt32* high);

// A step's revolutions: the entries of its list (0: none; a list needs two entries or more), and
// entry k: the step's start pitch, then A - 1 degrees on in A's direction, then B more in B's.
int ArpRevolutionCount(const ArpStep& s);
SInt32 ArpRevolutionPitch(const ArpStep& s, int k);

// The swing pair of a pattern: the lengths of its even and odd steps.
void ArpSwingPair(const ArpPattern& p, UInt16* first, UInt16* second);
// The interval played for a step pitch of r semitones (0..11) on a tone `distance` semitones
// above the root, diatonically.
SInt32 DiatonicInterval(SInt32 distance, SInt32 r);
// The ticks between the notes of a strummed step: the step length x flam / 100, rounded.
SInt32 ArpFlamOffset(UInt16 stepLength, SInt32 flam);
// A note folded by whole octaves into [low, high].
SInt32 FoldIntoRange(SInt32 note, UInt8 low, UInt8 high);
