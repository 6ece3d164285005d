#pragma once
// The rhythm algorithms the take generator draws from: the table of 21 slots with their names
// and colours, and the actions that rework the notes of the time selection that the edit filter
// accepts (splits, quantize, duration, trill, flam, delete and shift, the pattern entries).
// Each action answers whether it changed the material.

#include "platform/toolbox/MacTypes.h"

constexpr int kRhythmActionCount = 21;
constexpr int kReservedAction = 19;
constexpr int kLeadGeneratorAction = 20;

struct RhythmAction {
    bool (*run)();
    UInt8 red, green, blue;
};
extern const RhythmAction kRhythmActionTable[kRhythmActionCount];
// The colour of log index 21 (the lead generator's own log of a track).
constexpr UInt8 kTrackLogColour[3] = {192, 192, 255};
// The name of slot i (items 2..22 of the string list "Algorithms"), into `name`.
void RhythmActionName(int slot, char* name, int size);

// The lead generator of slot 20, which runs the master generator; it is not built yet and
// answers false, so a take never gets it.
extern bool (*gLeadGeneratorEntry)();

bool SplitAction(SInt32 mode, SInt32 second = 0);
bool GrooveAction();
bool DurationAction();
bool TrillAction();
bool FlamAction();
bool FlamChords(SInt32 type, SInt32 spacing, bool withChance);
bool SwingPattern(SInt32 length);
bool UserPattern();
bool ThinOrShiftNotes(SInt32 mode);
bool SplitThenQuantize();
bool ArpeggiateMode0();
bool ArpeggiateMode1to4();
bool ArpeggiateMode5to9();

// The accepted notes of the selection of the current track, as byte offsets into its list in
// time order (offsets stay valid while the list is edited in place without moving events).
#include <vector>
std::vector<UInt32> AcceptedNoteOffsets();
