#pragma once
// Music codes: the generator's small language for motifs. A table is a library of fixed-width
// entries of 32-bit words, filed by the pitch class of their first note; a word is a note, a
// tie, a rest or (over three words) a call of another table, with attribute fields. This holds
// the word fields and their labels, the table directory and its storage block, the call stack,
// the lookups, the extension candidates of a played motif and the call-sequence builder.
//
// The word field decoders (MusicCodeCode ... MusicCodeKind) and FirstNoteCode live with the
// generator toolbox.

#include <memory>
#include <string>
#include <vector>

#include "compose/GeneratorState.h"
#include "compose/GeneratorToolbox.h"
#include "platform/toolbox/MacTypes.h"

using MusicCodeWord = UInt32;

// Command codes.
constexpr UInt8 kCodeOther = 128;
constexpr UInt8 kCodeTie = 129;       // 130..137: a tie of code - 128 steps
constexpr UInt8 kCodeLastTie = 137;
constexpr UInt8 kCodeRest = 138;      // 139..144: a rest of code - 137 steps
constexpr UInt8 kCodeLastRest = 144;
constexpr UInt8 kCodeFirstCall = 145; // 145 + i: a call of table i (three words)
constexpr UInt8 kDeletedEntry = 255;  // first word of an entry that callers skip
constexpr UInt16 kShuffleStep = 0x8000;
constexpr int kMusicCodePitchClasses = 12;
constexpr int kMaxEntryWidth = 16;

inline bool IsTieCode(UInt8 c) { return c >= kCodeTie && c <= kCodeLastTie; }
inline bool IsRestCode(UInt8 c) { return c >= kCodeRest && c <= kCodeLastRest; }
inline bool IsNoteCode(UInt8 c) { return c < 128; }

// The word's fields set (each value is cut to its field's width).
MusicCodeWord WithCode(MusicCodeWord w, UInt32 code);
MusicCodeWord WithAmount(MusicCodeWord w, SInt32 amount);
MusicCodeWord WithVelocity(MusicCodeWord w, UInt32 v);
MusicCodeWord WithBend(MusicCodeWord w, UInt32 bend);
MusicCodeWord WithRepeat(MusicCodeWord w, UInt32 repeat);
MusicCodeWord WithQuantize(MusicCodeWord w, UInt32 q);
MusicCodeWord WithKind(MusicCodeWord w, UInt32 kind);

// One list: the entry count, then count x width words.
using MusicCodeList = std::vector<UInt32>;
SInt32 ListCount(const MusicCodeList& list);

struct MusicCodeTable {
    UInt16 width = 0;  // words per entry
    SInt16 step = 0;   // low 15 bits: step in 72nds of a quarter; bit 15: shuffle
    MusicCodeList lists[kMusicCodePitchClasses];
};
inline SInt32 TableStep(const MusicCodeTable& t) { return static_cast<UInt16>(t.step) & 0x7FFF; }
inline bool IsShuffleTable(const MusicCodeTable& t) { return (static_cast<UInt16>(t.step) & kShuffleStep) != 0; }
// The sum of the entry counts of the twelve lists.
SInt32 TableEntryCount(const MusicCodeTable& t);

// The directory: call code 145 + i addresses slot i.
extern std::vector<std::unique_ptr<MusicCodeTable>> gMusicCodeTables;
// Installs the built-in table (width 4, eighth notes, no entries) when no table is loaded.
void EnsureMusicCodeTables();
void ClearMusicCodeTables();

// Entry `index` of a list, or null past its count (status 145 then, when given).
const UInt32* MusicCodeEntryAt(const MusicCodeList& list, int width, SInt32 index, UInt8* status);
UInt32* MusicCodeEntryAt(MusicCodeList& list, int width, SInt32 index, UInt8* status);
MusicCodeTable* TableOfCode(MusicCodeWord word);
UInt8 CodeOfTable(const MusicCodeTable* table);
inline bool IsCallWord(MusicCodeWord w) { return TableOfCode(w) != nullptr; }
// step x PPQ / 72 ticks; the remainder in 1800ths of a tick.
SInt32 TableStepTicks(const MusicCodeTable& table, SInt32* remainder);
// The first note's difference from the reference in the low byte (0 when no note), with the
// other bits of that word.
MusicCodeWord FirstNoteOffset(const UInt32* words, SInt32 reference, int n);
// The last note code met playing the first count words through their calls; 138 when none.
UInt8 NoteAfterCalls(const UInt32* words, int count);
// The note word last before position, looking into the calls; 129 when none.
MusicCodeWord LastNoteWord(int position, const UInt32* entry);
// 129 starts with a tie, 9 extension only, 23 continue, else the bend of the last note when it
// is 1, 2 or 14, else 0.
int EntryEndsWith(const UInt32* words, int n, bool stopAtContinue, bool skipTieTest);
UInt16 ScaleMaskOfRepeat(int mode, UInt16 mask, UInt16 fallback);

// Duration ratios in 1800ths; the list of a word: 1 "Alternate", 2 "Alternate 2", 0 or 3 the
// standard list.
int QuantizeListOf(MusicCodeWord word);
// The ratio of an index (1-based) of a list, 0 when the index is outside it.
SInt32 QuantizeRatio(int list, int index);
int QuantizeListLength(int list);
SInt32 ScaleByQuantizeCore(SInt32 duration, SInt32 remainder, SInt32 ratio, SInt32* carry);
SInt32 ScaleByQuantize(SInt32 duration, SInt32 remainder, MusicCodeWord word, int index, SInt32* carry);
SInt32 TableBeatGrouping(const MusicCodeTable& table);
// A table slot drawn by the entry counts of the pitch class among the tables of that step
// (stepTicks in ticks); -1 when none.
int PickTableForStep(SInt32 stepTicks, int pitchClass, bool divides);
MusicCodeTable* PickTable(SInt32 stepTicks, int pitchClass, bool divides, int* width);

// The call stack of one rendering pass.
struct MusicCodeCallFrame {
    const UInt32* entry = nullptr;
    MusicCodeTable* table = nullptr;
    UInt16 width = 0;
    SInt32 resume = 0;   // the call word's position + 3
    SInt32 state[9] = {};
    UInt8 stateByte = 0;
};
constexpr int kCallStackFrames = 8;
struct MusicCodeCallStack {
    MusicCodeCallFrame frames[kCallStackFrames];
    int depth = 0;
};
extern MusicCodeCallStack gMusicCodeCallStack;
// false (and nothing done) at depth 8, resp. 0.
bool PushMusicCodeCall(MusicCodeCallStack& stack, const MusicCodeCallFrame& frame);
bool PopMusicCodeCall(MusicCodeCallStack& stack, MusicCodeCallFrame* frame);

// The storage block: its size (without the leading count) and its bytes (little-endian).
UInt32 MusicCodeStorageSize();
void AppendMusicCodeBlock(std::vector<UInt8>& out);
// Parses a block of at most `size` bytes into tables; *used gets the bytes it took. -206 for a
// block that does not fit or a width outside 0..16; the output is untouched then.
OSErr ParseMusicCodeBlock(const UInt8* bytes, size_t size, std::vector<std::unique_ptr<MusicCodeTable>>* out,
                          size_t* used);
// Calls back (data, table, slot) for each slot until one returns true; gives that slot or -1.
int CountMusicCodeTables(bool (*callback)(void* data, MusicCodeTable* table, int slot), void* data);

// Word comparison across entries (kind 26 never matches).
SInt64 NormaliseWord(MusicCodeWord word, bool strict);
bool WordsMatch(MusicCodeWord word, MusicCodeWord other, SInt32 transposition, bool strict);

// ---- Labels -------------------------------------------------------------------------------------

// The line of a table: its count of steps, step length and shuffle mark.
std::string TableDescription(const MusicCodeTable& table, bool withCount = true);
// A length in 72nds of a quarter note labelled like a table ("8th Note", "3 Quarter Notes / 2").
std::string StepLengthLabel(SInt32 step72, bool shuffle);
// The length label of word `position` of an entry of the table.
std::string WordLengthLabel(const MusicCodeTable& table, MusicCodeWord word, int position);
std::string CodeLabel(UInt8 code);
// afterCall: the word is the pitch word of a call.
std::string AmountLabel(MusicCodeWord word, bool afterCall);
// afterCall: the pitch word of a call; callWord the call word before it (for "Goto").
std::string VelocityLabel(MusicCodeWord word, bool afterCall, MusicCodeWord callWord);
std::string RepeatLabel(int repeat);
std::string BendLabel(int bend, int repeat);
std::string KindLabel(int kind, int repeat);
std::string QuantizeLabel(MusicCodeWord word);

// ---- Extension candidates -----------------------------------------------------------------------

#pragma pack(push, 1)
struct ExtensionCandidate {
    UInt8 code;           // the table's call code
    UInt8 pitchClass;     // the list
    SInt8 transposition;
    UInt8 pad;
    SInt32 entry;
};
#pragma pack(pop)
static_assert(sizeof(ExtensionCandidate) == 8);
constexpr int kMaxCandidates = 255;
constexpr size_t kCandidateAreaSize = 2040;
static_assert(kMaxCandidates * sizeof(ExtensionCandidate) == kCandidateAreaSize);
struct CandidateArea {
    ExtensionCandidate items[kMaxCandidates];
    int count = 0;
};
void CollectCandidates(const MusicCodeTable& table, const UInt32* played, int p, CandidateArea& area);
void CollectAllCandidates(const MusicCodeTable& table, const UInt32* played, int p, CandidateArea& area);

// What the lead method hands the extension chooser.
struct ExtensionRequest {
    MusicCodeTable* table = nullptr;   // the table being played; becomes the winner's
    const UInt32* played = nullptr;
    int playedCount = 0;
    const ChordContext* context = nullptr;
    // The context in effect at a tick (the request's context when null).
    const ChordContext* (*contextAt)(SInt32 tick, void* data) = nullptr;
    void* contextData = nullptr;
    SInt32 startTick = 0;              // where the extension begins
    SInt32 stepTicks = 0;              // the length of one step
    UInt16 scaleMask = 0;              // the chosen scale, relative to the context's scale root
    int stepsPerOctave = 7;
    const UInt8* permissions = nullptr; // by call class (index 9..14); null permits every class
};
// Continuation words (at most 128) and their count; 0 when nothing was chosen.
int ChooseExtension(ExtensionRequest& request, CandidateArea& area, UInt32* out, int outSize);
int CallClassOf(UInt8 code);

// ---- Call sequences -----------------------------------------------------------------------------

struct CallSequenceRequest {
    const ChordContext* context = nullptr;
    SInt32 startStep = 0;
    UInt16 scaleMask = 0;
    int stepsPerOctave = 7;
    UInt16 allowedMask = 0xFFF;  // pitch classes relative to 0
    SInt32 stepTicks = 0;
    const UInt8* weights = nullptr;  // note weights (18), with their sum and mask
    SInt32 weightSum = 0;
    UInt32 weightMask = 0;
    bool firstPlaysOnce = false;
};
// Writes the words of a motif made only of calls; gives their number (0 when fewer than two
// tables are loaded).
int BuildCallSequence(const CallSequenceRequest& request, UInt32* out, int outSize);
