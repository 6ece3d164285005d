#pragma once
// The program's own clipboard of song material and the commands built on it: Copy, Cut,
// Clear, Paste and Duplicate. A copy keeps, per copied track, the events the edit filter took
// from the time selection at their source ticks, with the range they came from; a paste rebases
// them to the destination's selection start, track by track (clipboard track n goes to the first
// destination track + (n - first copied track), modulo 99).

#include <memory>
#include <vector>

#include "audio/MixerValues.h"
#include "platform/toolbox/MacTypes.h"
#include "songdb/SongRecords.h"

// What an empty destination track takes over from the track a clipboard track was copied from.
struct ClipboardTrackSettings {
    char name[32];  // blank-padded
    UInt8 kind, bound, portKind, portChannel, midiChannel, program, editChannel, layerCount;
    UInt16 outputLayers[8];
    UInt32 outputName, colour;
    UInt16 programSetKey;
    SInt16 transpose, velocityOffset, playQuantize;
};

struct ClipboardTrack {
    UInt8 number = 0;
    std::vector<UInt8> events;  // packed, without an end marker
    ClipboardTrackSettings settings{};
    // An audio track's volume, pan and send points of the range, from the automation lanes the
    // sequence window showed for it: times relative to the range's start, frames at `rate`,
    // over a range of `frames`.
    std::vector<AutomationRecord> automation;
    float automationRate = 0;
    SInt64 automationFrames = 0;
};

struct EventClipboard {
    bool valid = false;
    UInt8 kind = 1;  // 1 tracks and their events, 2 lane data, 3 mixer channels
    UInt32 target = 0;
    SInt32 start = 0, end = 0;
    SInt32 sectionLength = 0;  // the section's length in ticks at copy time
    UInt8 pitchLow = 0, pitchHigh = 127;
    TrackSet tracks{};
    std::vector<ClipboardTrack> content;
    // Lane data (kind 2): 2 the Tempo row's, 4 the Master row's, 0 the conductor list's entries.
    UInt8 laneCode = 0;
    std::vector<ConductorEntry> conductor;
    // Mixer channels (kind 3): a copy of the whole mixer table with its plug-in chains as
    // stored data (the selected main channels are the ones pasted), and the counts at copy time.
    std::shared_ptr<Ptr> mixer;
    UInt32 mixerMain = 0, mixerAux = 0;
};

extern EventClipboard gEventClipboard;

// The clipboard keeps its tracks' events in its own lists, never in a section of the song: no
// section handle is the clipboard's.
bool IsClipboardSection(Handle section);

// Copies the accepted events of the time selection from the edit tracks into `into`; false
// (the clipboard left empty) when the selection is empty or a list is damaged.
bool CopySelectionInto(EventClipboard* into);

// The commands. Each edit is one undoable edit of the tracks it changes; an edit whose undo
// snapshot cannot be taken changes nothing.
void CopySelection();
void CutSelection();
void ClearSelection();
// Pastes at the selection start; the selection then becomes the point after the pasted range.
// merge keeps the destination's events in the range. With the Tracks window in front, a
// clipboard of whole tracks replaces the destination tracks whole.
void PasteClipboard(bool merge);
// Copies the selection and pastes it right after itself; the selection becomes the copy's range.
// The user's clipboard survives.
void DuplicateSelection();

// The clipboard holds its tracks whole: its range ran from the section's start to its end.
bool ClipboardCoversWholeTracks(const EventClipboard& from);

// The tracks a paste of the clipboard writes into (its undo step's tracks).
TrackSet PasteDestinationSet(const EventClipboard& from);

// The clipboard's events pasted into the edit tracks at the selection start (no undo); with
// intoTrack (0..98) every clipboard track goes into that one track. A destination track that is
// still empty takes over its clipboard track's settings and name (a MIDI track only: an audio
// track's mixer binding is not carried over).
// replaceWhole, each destination track is emptied first and then takes its clipboard track's
// settings and name, whatever it held (MIDI tracks; audio tracks are pasted into as usual).
OSErr PasteTracks(const EventClipboard& from, bool merge, int intoTrack = -1, bool replaceWhole = false);

// Edit > Delete Tracks: every selected track removed, as one undoable edit over all tracks.
void DeleteSelectedTracks();
// Edit > Merge Tracks to New: the time selection of the selected tracks merged into the first
// free track, which becomes the only selected and the current track; with Alt the merged range
// is cleared from the source tracks first. The user's clipboard survives.
void MergeTracksToNew();
