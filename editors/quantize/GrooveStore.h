#pragma once
// Grooves of the user's own: 'GRVE' resources of the preferences resource file. A groove is a
// section header and one track record (788 bytes; two older layouts of 362 and 548 bytes are
// expanded on load) whose event list is the 'TRKD' resource it names. The track record holds the
// groove's PPQ (+4), its length in ticks (+60, a looped groove repeats every length - 1) and the
// event list's id (+68); the 'GRVE' byte-order filter keeps those three in host order in memory
// and everything else as on disk (big-endian). The grooves that come with the program (ids
// 1..26) are resources of its own fork (resources/grooves.vres); lookups search the preferences
// file first.

#include <string>
#include <vector>

#include "editors/quantize/Quantize.h"
#include "platform/toolbox/MacResources.h"

constexpr ResType kGrooveType = FourCharCode("GRVE");
constexpr ResType kGrooveEventsType = FourCharCode("TRKD");
constexpr Size kGrooveBlockSize = 788;
constexpr int kGrooveNameLength = 63;

// A stored groove's section, expanded to the current layout.
struct GrooveSection {
    std::vector<UInt8> block;  // kGrooveBlockSize bytes, the handle slots cleared
    SInt32 length = 0;
    SInt32 ppq = 0;
    ResID eventsId = 0;
};
// A 'GRVE' resource as the byte-order filter leaves it. Refuses (kResourceBadSizeErr) a size that
// is none of the three layouts, and (paramErr) a PPQ outside 1..65535 or a length under 2 ticks.
OSErr ReadGrooveSection(const UInt8* data, Size size, GrooveSection* out);
// A 'TRKD' event list as stored (big-endian): the list in host order, up to and including its
// end marker. A damaged list (an unknown event, a record past the end, no end marker) is refused.
OSErr ReadGrooveEventList(const UInt8* data, Size size, std::vector<UInt8>* events);
// The notes of a host-order event list.
std::vector<QuantizeGrooveNote> GrooveNotesOf(const std::vector<UInt8>& events);
// A tick of a groove at `from` ticks a quarter, at `to`: round((t - 1) x to / from) + 1, so that
// tick 1 stays the groove's start. Lengths scale the same way; durations by to / from.
SInt32 RescaleGrooveTick(SInt32 tick, SInt32 from, SInt32 to);
void RescaleGrooveToSongPPQ(Groove* groove, SInt32 songPpq);

// The groove of an id at the song's PPQ: the preferences file's, else the program's own. False
// when no groove has that id or the stored one is damaged.
bool LoadGroove(UInt16 id, SInt32 songPpq, Groove* out);

// The grooves that can be chosen (built-in and the user's), sorted by name without regard to
// case; names in UTF-8.
struct GrooveEntry {
    UInt16 id;
    std::string name;
};
std::vector<GrooveEntry> ListGrooves();
// The name of a groove id, empty when there is none.
std::string GrooveNameOf(UInt16 id);

// An id no open file gives a groove (from 128 up, clear of the built-in ones).
ResID UniqueGrooveId();
// The current track's notes of the time selection become a groove of that name (Mac Roman) in
// the preferences file, its times from 1 and its length the selection's plus 1; the groove menus
// are rebuilt. Nothing is written without an open, writable preferences file; a failed write
// leaves nothing behind. Gives the new groove's id through `id` when asked.
OSErr SaveSelectionAsGroove(ConstStr255Param name, ResID* id = nullptr);
// Removes the user's groove of that name and its event list from the preferences file (also a
// damaged one) and rebuilds the groove menus.
OSErr RemoveGrooveNamed(ConstStr255Param name);
// Pastes the user's groove of that name at the selection start on the current track, replacing
// the events of the span it covers, as one undoable edit ("Paste").
OSErr PasteGrooveNamed(ConstStr255Param name);

// Setup > Groove Quantize: item 1 "Add Selection as Groove..." asks for a name (dialog 590) and
// saves the current track's selection; the Paste Groove and Remove Groove lists by 1-based item.
void GrooveMenuCommand(SInt16 item);
void PasteGrooveCommand(SInt16 item);
void RemoveGrooveCommand(SInt16 item);

// Tests answer the name prompt here: true for OK, with the name (Mac Roman) filled in.
using GrooveNamePromptProc = bool (*)(Str255 name);
void SetGrooveNamePromptProc(GrooveNamePromptProc proc);
