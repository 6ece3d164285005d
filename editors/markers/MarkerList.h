#pragma once
// The section's markers as records one can edit: the list is read out of the section's handle
// into decoded markers, changed, and written back whole. A plain marker (type 0) is the short
// record (its name follows the type byte); every other type has the 36-byte fixed part with the
// stored time, the chord and the lead generator's instructions. Bytes the composition tools own
// (22, 23 and 25 to 35) travel unchanged.

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/toolbox/MacTypes.h"

struct SectionHeader;

namespace marker {
constexpr UInt8 kLocked = 0x01, kTrackSync = 0x10, kDensitySet = 0x20, kUseMotif = 0x40, kSelected = 0x80;
constexpr UInt8 kPlain = 0, kMarker = 1, kLyric = 2, kCopyright = 3, kLeadTrack = 4;
constexpr UInt8 kNoChord = 1;
constexpr UInt8 kMethodTrackSync = 6;
constexpr UInt32 kEndTick = 0x7FFFFFFF;
}  // namespace marker

struct Marker {
    UInt32 tick = 1;
    UInt8 type = marker::kMarker;
    UInt8 flags = 0;
    UInt32 time = 0;  // microseconds from the section's start
    UInt8 chordType = marker::kNoChord;
    UInt8 chordRoot = 0;  // key index on the circle of fifths; bit 7 an enharmonic naming flag
    UInt16 chordLength = 0;
    UInt8 scaleRoot = 0;
    UInt8 density = 0;
    UInt16 scale = 0;  // 0 none
    UInt8 syncTrack = 0;
    UInt8 turnaround = 0;
    UInt8 method = 0;
    UInt8 leadTrack = 0;
    UInt8 options = 0;  // bit 0 "Transpose To Chord"
    std::array<UInt8, 36> raw{};  // the fixed part as read, for the bytes nobody here interprets
    std::string name;             // Mac Roman, at most 255 characters

    bool selected() const { return (flags & marker::kSelected) != 0; }
    bool locked() const { return type != marker::kPlain && (flags & marker::kLocked); }
};

struct MarkerList {
    std::vector<Marker> markers;
    std::vector<UInt8> tail;  // what followed the last record (the end record), kept as it was
};

// The record's bytes (even length) and back. DecodeMarkerRecord gives the bytes it used, 0 when
// the record does not lie whole within `size`.
std::vector<UInt8> EncodeMarkerRecord(const Marker& m);
Size DecodeMarkerRecord(const UInt8* bytes, Size size, Marker* out);

// A list's bytes (host order) and back; false when the count names records the bytes do not
// hold, or a record stands at tick 0 or past the end tick (a damaged list is left alone).
bool ReadMarkerBytes(const UInt8* bytes, Size size, MarkerList* out);
std::vector<UInt8> WriteMarkerBytes(const MarkerList& list);

// The current section's list (an empty one when it has none); false when it is damaged.
bool ReadCurrentMarkers(MarkerList* out);
// Replaces the current section's list; memFullErr (-108) leaves it as it was, paramErr without
// a section.
OSErr StoreCurrentMarkers(const MarkerList& list);

// Stable by tick: markers of one tick keep their order.
void SortMarkers(std::vector<Marker>& markers);
// Puts m after every marker at or before its tick; gives its index.
size_t InsertMarkerInOrder(std::vector<Marker>& markers, const Marker& m);
// Deletes the selected markers; *current (when given) follows the marker it named, or becomes
// the one after the deleted one. Gives how many went.
size_t DeleteSelectedMarkers(std::vector<Marker>& markers, size_t* current);
// The sync and lead generator tracks (stored counted from 1, 0 none) through a map of track
// numbers counted from 0.
void RenumberMarkerTracks(std::vector<Marker>& markers, const std::function<SInt32(SInt32)>& map);
// Markers through a time edit at `at`: Insert Time (amount > 0) moves every unlocked marker at or
// after it later by amount; Delete Time (amount < 0, the range at .. at - amount) removes the
// unlocked markers inside the range and moves the later ones earlier. Locked markers keep their
// times. The list stays in tick order.
void ShiftMarkersForTimeEdit(std::vector<Marker>& markers, UInt32 at, SInt32 amount);
// The same on the current section's list, inside an edit that has taken its undo step already;
// the stored times then follow the ticks and locked markers find theirs.
void ShiftCurrentMarkersForTimeEdit(SInt32 at, SInt32 amount);
// A new marker of a type at a tick, unlocked, with no chord, its stored time `time`.
Marker MakeMarker(const std::string& name, UInt32 tick, UInt8 type, UInt32 time);

// The names of the key indexes (the circle of fifths from C).
extern const char* const kMarkerRootNames[12];

// The row text: the name, ", root scale" with a lead scale, and the lead generator's
// instructions in brackets ("[Track:3 Density=50 Motif]").
std::string MarkerRowText(const Marker& m);

// The marker clipboard: the selected markers, their ticks counted from the first one's.
struct MarkerClip {
    std::vector<Marker> markers;
};
extern MarkerClip gMarkerClipboard;
MarkerClip CopySelectedMarkers(const std::vector<Marker>& markers);
// Inserts the clip's markers at `at` (each at at + its offset), selected, the others deselected;
// unlocked pasted markers keep their ticks, locked ones take the time of their new tick later
// (see SyncMarkersToTempo). Gives the index of the first pasted marker.
size_t PasteMarkers(std::vector<Marker>& markers, const MarkerClip& clip, UInt32 at);

// "[position]" CR LF name CR LF for every marker; `position` formats a marker's place.
std::string MarkersChapterText(const std::vector<Marker>& markers, const std::function<std::string(const Marker&)>& position);

// Runs edit on a copy of the current section's list and, when it gives true, keeps the result as
// one undoable "Marker Edit": the stored times of unlocked markers follow their ticks, the list is
// sorted, locked markers find their ticks again, the section's length is recomputed and the
// windows that show markers are redrawn. False when nothing was changed (a damaged list, an edit
// that declined, an undo snapshot that could not be taken, memory short).
bool EditCurrentMarkers(const std::function<bool(MarkerList&)>& edit);

// The tick after the current section's last marker (0 without markers): a section lasts at least
// until its markers.
SInt32 MarkersEndTick();

// The stored time of a tick in the current section (microseconds), and its tick back.
UInt32 MarkerTimeOfTick(SInt32 tick);
