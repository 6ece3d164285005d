#pragma once
// The music-code walk: the inner part of the music-code lead method. It takes the words of one
// motif (a table entry, the editor's code or words of a motif maker) and writes notes into the
// phrase from the current note index on. The prescan checks an entry and builds the motif's
// pitch list (a refused entry makes the method try another); the walk then realises each word:
// notes, ties and rests with their lengths, calls into other tables through the call stack,
// repetitions, velocities, harmony amounts, step kinds and bends.
//
// Per note it writes: the pitch (scale steps), the duration, the flag word (kWalk* below), the
// velocity mark (marks: 1 mute, 2 ghost, or a key/velocity switch 1..8), the added-harmony
// interval (chordIntervals, kNoChordInterval none), the pitch-bend mark (noteValues: amount +
// 127), and into the walk's own arrays the modulation byte (127 full) and the crescendo mark
// (255 crescendo start, 254 decrescendo start).

#include "compose/GeneratorState.h"
#include "compose/MusicCodeTables.h"
#include "platform/toolbox/MacTypes.h"

// Note flags of the walk.
constexpr UInt16 kWalkLocked = 0x0001;
constexpr UInt16 kWalkJoined = 0x0002;
constexpr UInt16 kWalkLegato = 0x0004;
constexpr UInt16 kWalkHeadBend = 0x0008;
constexpr UInt16 kWalkTailBend = 0x0010;
constexpr UInt16 kWalkRest = 0x0040;
constexpr UInt16 kWalkChordAccent = 0x0080;
constexpr UInt16 kWalkFullChord = 0x0200;
constexpr UInt16 kWalkTremolo = 0x0400;
constexpr UInt16 kWalkTrill = 0x0800;
constexpr UInt16 kWalkAccent = 0x1000;
constexpr UInt16 kWalkHarmonyBend = 0x2000;
constexpr UInt16 kWalkToChord = 0x4000;
constexpr UInt16 kWalkLetRing = 0x8000;

// Stop codes of the prescan.
enum : int {
    kStopExtensionOnly = 1,
    kStopSwitch = 6,
    kStopHarmony = 9,
    kStopRepeatedWord = 11,
    kStopInScale = 25,
    kStopLongTie = 129,
    kStopListFull = 145,
    kStopNesting = 146,
    kStopClassWeight = 147,
};

constexpr int kPitchListSlots = 128;
constexpr SInt8 kEmptySlot = -128;

struct MusicCodeWalk {
    // Given by the lead method.
    PhraseRecord* phrase = nullptr;
    const ChordContext* span = nullptr;
    UInt16 scaleMask = 0xAB5;  // the phrase's scale, pitch classes above the tonic
    int stepsPerOctave = 7;
    SInt32 octaveBase = 0;     // in steps: where the motif's pitches start
    SInt32 selectionEnd = 0x7FFFFFFF;
    bool editorMotif = false;
    bool harmonies = false;    // "Chord Probability:" is not 0
    bool mayExtend = false;    // continuation words may follow the motif
    SInt32 classWeight = 0;    // of the motif's note-value class, for calls
    SInt32 classWeightSum = 0;
    const UInt8* callPermissions = nullptr;  // for the extension chooser

    // The motif being played.
    MusicCodeTable* table = nullptr;
    SInt32 noteValue = 0;      // ticks
    SInt32 fraction = 0;       // 1800ths of a tick per step
    SInt32 carry = 0;
    int index = 0;             // the next note to write
    SInt32 cursor = 0;         // its tick

    // The prescan's results.
    SInt8 pitchList[kPitchListSlots] = {};
    int pitchCount = 0;
    int stopCode = 0;
    int lowestAt = -1;         // kind 20: where the lowest pitch lies

    // What the walk leaves for the lead method.
    UInt8 modulation[kPhraseNotes] = {};
    UInt8 crescendo[kPhraseNotes] = {};
    int chordKind = 0;         // the motif's random chord kind (cleared by a harmony amount)
    UInt8 chordSize = 0;
    int endFlag = 0;           // 0 go on, 1 last motif, 2 stop
    bool legato = false;
    bool honourTransposition = false;
    bool notExtended = false;
    bool chordNoteFlag = false;
    bool repeatNext = false;   // the next motif is told to repeat
    int repetitions = 1;
};

// Sets the table the words come from: its step becomes the note value (with its fraction).
void SetWalkTable(MusicCodeWalk& walk, MusicCodeTable* table);
// Checks the words and builds the pitch list; gives 0 when they are accepted, else the stop
// code (also in walk.stopCode). The call stack is left empty.
int PrescanMotif(MusicCodeWalk& walk, const UInt32* words, int n);
// Walks the words (after an accepting prescan) into the phrase from walk.index on; gives the
// number of notes written. The call stack is empty again at the end.
int WalkMotif(MusicCodeWalk& walk, const UInt32* words, int n);
