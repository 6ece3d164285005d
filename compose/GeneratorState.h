#pragma once
// What the lead generator and its methods share during one run: the phrase being built, the
// memory of earlier phrases, the run's working values, the log of the methods used and their
// names, and the harmony (one chord context per stretch of the selection) that the notes
// follow. A run lives on the user-interface thread and two runs never overlap, so these are
// plain records and globals with no lock.

#include <cstddef>

#include "platform/toolbox/MacTypes.h"

// The phrase's generation method (PhraseRecord::method).
enum GenerationMethod : UInt8 {
    kMethodNormal = 0,     // "Norm": weighted note values aligned to the beat
    kMethodAlternate = 1,  // "Alt ": a short list of the enabled values from the dotted eighth down
    kMethodPreset = 2,     // "Pres": an artist preset pattern
    kMethodChordal = 3,    // "Chrd": the chordal strum rhythm
    kMethodMusicCode = 4,  // "MuCo": the lead method with music code
    kMethodTrackSync = 5,  // "Sync": the track sync method
    kMethodSpiral = 6,     // "ScSp": the lead method without music code
    kMethodFill = 7,       // "Fill": gap fills and the one-note fills of single-note mode
    kMethodLeadIn = 8,     // "LdIn": lead-in runs and the rest search
    kMethodTurn = 9,       // "Turn": turnarounds
    kMethodUnknown = 10,   // "????": never written; shown for any value above 10
};
constexpr int kMethodChoiceCount = 8;  // the method draw picks 0..7

// The four-character name of a method ("????" above 10), zero-terminated in one static buffer
// that the next call overwrites.
const char* MethodName(int method);

// A stretch of the selection with one chord over one scale, in ascending time order.
struct ChordContext {
    SInt32 start;
    SInt32 end;             // the start of the next context
    UInt16 chordMask;       // bit n: n semitones above the chord root
    UInt8 chordRoot;        // pitch class
    UInt8 chordId;
    UInt16 scaleMask;       // bit n: n semitones above the scale root
    UInt16 savedScaleMask;  // the scale as the marker builder chose it (restored by a chord reset)
    UInt8 scaleRoot;        // pitch class of the scale's tonic
    UInt8 scaleRootCopy;
    UInt8 keyTonic;         // the key's tonic
    UInt8 scaleId;
    UInt16 firstLength;     // the gap a phrase starting the context may leave before its first note
    UInt16 flags;           // kContext* below; other bits belong to the marker builder and the methods
    UInt8 scaleSteps;       // set bits of scaleMask: the steps of one octave of a phrase's pitches
    UInt8 densityOverride;  // density + 1 (0 none; 1 a silent stretch the generator passes over)
    UInt8 sourceTrack;
    UInt8 forcedMethod;     // method + 1 (0 none)
};
constexpr UInt16 kContextTrackSync = 0x0004;    // only the track sync method writes here
constexpr UInt16 kContextMusicCode = 0x0008;    // the music-code editor's motif may be used
constexpr UInt16 kContextBoundary = 0x0010;     // a phrase boundary at the context's start
constexpr UInt16 kContextPhraseEnds = 0x0020;   // the phrase ends with this context

// The interval of the chord root above the scale root, 0..11: 7 marks a dominant context and 0
// a tonic one.
int KeyRootOffset(const ChordContext& context);

constexpr int kPhraseNotes = 128;
constexpr SInt8 kNoChordInterval = 31;
constexpr SInt8 kNoTransposition = static_cast<SInt8>(251);

// PhraseRecord::noteFlags.
constexpr UInt16 kNoteAnchor = 0x0001;
constexpr UInt16 kNoteTied = 0x0002;
constexpr UInt16 kNoteGesture = 0x0020;     // bend or accent gesture
constexpr UInt16 kNoteRest = 0x0040;        // silent
constexpr UInt16 kNoteLong = 0x0080;
constexpr UInt16 kNoteChord = 0x0200;       // voiced as a chord by the performer
constexpr UInt16 kNoteBendTarget = 0x0800;
constexpr UInt16 kNoteStruck = 0x1000;      // struck chord
constexpr UInt16 kNoteCopyOnSplit = 0x4000; // the flags go to the next note when it is split

// One phrase: its notes in steps of the context's scale (of its chord with kEndChordSteps),
// turned into keys only when the phrase is performed. Note -1, the note before note 0, is read
// by the methods through PitchAt and DurationAt; it is the phrase's lead-in note (0 when none).
struct PhraseRecord {
    UInt16 noteCount;    // 1..128
    UInt8 repeatCount;   // 1..255
    UInt8 density;       // percent
    SInt32 startTick;
    SInt8 pitchBefore;
    SInt8 pitches[kPhraseNotes];
    UInt8 marks[kPhraseNotes];  // 1 or 2 from music code; 254 and 255 pick the strum notes
    SInt16 durationBefore;
    SInt16 durations[kPhraseNotes];
    UInt8 velocityPattern[kPhraseNotes];
    SInt32 velocityIndex;
    SInt32 velocityCount;
    SInt32 plannedCount;
    SInt16 writtenDurations[kPhraseNotes];  // the written length before ties and splits
    UInt16 noteFlags[kPhraseNotes];
    const void* presetPattern;  // the artist preset pattern the phrase came from
    UInt16 averageLength;
    SInt8 octaveShift;     // preferred direction of the line, -1 or +1 (0 not chosen yet)
    UInt8 runDensity;
    SInt8 timingOffset;    // start step of the melodic walk
    SInt8 directionHint;   // increment of the walk step
    SInt8 presetOctave;
    SInt8 stepDirection;
    SInt8 chordIntervals[kPhraseNotes];  // semitones, kNoChordInterval for none
    UInt8 noteValues[kPhraseNotes];      // note value + 127
    UInt8 accentRequests[kPhraseNotes];
    SInt8 scaleRoot;
    UInt16 heldScale;      // the scale the phrase was made in (0 none)
    UInt16 savedScale;
    UInt16 turnScale;
    UInt16 allowedMask;
    UInt16 secondAllowedMask;
    UInt16 pendingScale;   // the held scale of the next phrase (0 none)
    UInt8 phraseFlags;
    UInt8 pitchFlags;
    UInt8 runFlags;
    UInt8 stateFlags;
    UInt8 shapeFlags;
    UInt8 splitCount;
    UInt8 endFlags;
    UInt8 slotFlags;
    SInt8 velocityOffset;
    UInt8 stepsPerOctave;
    SInt8 transposition;   // in steps, kNoTransposition for none
    SInt8 direction;       // 1 or -1
    UInt8 fillKind;
    UInt8 previousRangeStep;
    UInt8 rangeStep;
    UInt8 method;          // GenerationMethod
    UInt8 walkState[4];    // last key, direction, run counter, run limit
    SInt8 lowestStep;
    SInt8 highestStep;
    UInt8 noContour;
    UInt8 middleIndex;
    SInt8 timingPush;
    UInt8 poolSize;        // 0, 2..6
    UInt16 poolMask;       // bit 15 selects the fixed pool 0x7E
    UInt16 secondPoolMask;
};

// PhraseRecord::phraseFlags.
constexpr UInt8 kPhraseSingleAfter = 0x01;
constexpr UInt8 kPhraseSingleNote = 0x02;
constexpr UInt8 kPhraseTernary = 0x20;
constexpr UInt8 kPhraseFresh = 0x80;
// PhraseRecord::pitchFlags.
constexpr UInt8 kPitchCountUnchanged = 0x01;
constexpr UInt8 kPitchAllChromatic = 0x02;
constexpr UInt8 kPitchHeldScaleApplied = 0x08;
constexpr UInt8 kPitchKeepsMethod = 0x10;
constexpr UInt8 kPitchRrp = 0x40;
constexpr UInt8 kPitchPreferRoot = 0x80;
// PhraseRecord::endFlags.
constexpr UInt8 kEndWindowReset = 0x02;
constexpr UInt8 kEndChordSteps = 0x04;
constexpr UInt8 kEndChordStaccato = 0x20;
constexpr UInt8 kEndArrival = 0x80;

// Note i's pitch and duration, with i == -1 the note before note 0.
SInt8 PitchAt(const PhraseRecord& phrase, int i);
SInt16 DurationAt(const PhraseRecord& phrase, int i);
// A count of 0 or above 128 becomes 1 (after a performance).
void ClampNoteCount(PhraseRecord& phrase);

constexpr int kMemorySlots = 9;  // 0..7 the phrases remembered in order, 8 the last motif
constexpr int kLastMotifSlot = 8;
constexpr int kCrescendoBytes = 384;

struct PhraseMemory {
    PhraseRecord slots[kMemorySlots];
    UInt8 crescendo[kCrescendoBytes];  // the derivation routines' work array
    UInt8 memoryFlags[3];
};
// A slot is empty when its note count is 0.
inline bool IsEmptySlot(const PhraseRecord& slot) { return slot.noteCount == 0; }
// Copies a phrase into a memory slot; a track-sync phrase is remembered as a normal one.
void StorePhrase(PhraseMemory& memory, int slot, const PhraseRecord& phrase);

// The run's working values.
struct GeneratorRun {
    SInt32 density;     // percent of the selection to cover with sounding notes
    SInt32 derivation;  // percent chance that a new phrase is derived from a remembered one
    UInt32 magic;       // the derivation modes allowed
    bool posts;         // the pitch window starts open
    bool rrp;
    bool ternary;
    SInt32 stepLength;
    bool kindTwo;
    UInt8 velocityLow;
    UInt8 velocityHigh;
    double coverage;    // percent of the selection already covered by notes
    double target;
    UInt8 formSequence[16];  // slots 1..12 that derived phrases walk through
    SInt8 contour[9];
    UInt64 rhythmMasks[2];
    SInt32 typicalLength;
    SInt32 memoryCount;
    SInt32 nextSlot;  // 0..7
    SInt32 phraseCount;
    SInt64 lengthSum;
    SInt32 noteCount;
    ChordContext* context;
    SInt32 carriedMethod;  // -1 none
    SInt32 pendingStart;
    SInt32 pendingEnd;
};

// The methods used, in the order their phrases began.
constexpr int kMethodLogEntries = 128;
struct MethodLogEntry {
    SInt32 tick;
    UInt8 method;
};
struct MethodLog {
    UInt16 count;
    MethodLogEntry entries[kMethodLogEntries];
};
// Appends an entry; past 128 nothing is written.
void LogMethod(MethodLog& log, SInt32 tick, UInt8 method);

// The run's method log (null outside a run).
extern MethodLog* gMethodLog;

// The pitch window of the melodic line, shared by all phrases of a pass: low, high in steps;
// kPostsOpen means no window and {0, 0} a cleared one.
struct PitchPosts {
    SInt8 low;
    SInt8 high;
};
constexpr PitchPosts kPostsOpen{-128, 127};
extern PitchPosts gPitchPosts;
