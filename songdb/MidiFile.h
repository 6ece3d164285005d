#pragma once
// Standard MIDI Files: the import of formats 0, 1 and 2 into the song (as the tracks of a
// section, or into the current track at a tick), and the export of a section as a format-1
// file.
//
// The import reads the whole file first, without touching the song: chunks, delta times, meta
// events and SysEx packets are decoded here, and each track's channel bytes go through the
// input port's byte-stream parser and record buffer (midi/RecordBuffer.h), as live input
// would. Only a file that reads completely is placed in the song, so a damaged file leaves the
// open song as it was. Every read is bounded by its chunk.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacTypes.h"

// Results of the import: not a MIDI file (no 'MThd' chunk), and a file that is damaged or
// incomplete (a missing or short track chunk, a length past its chunk, a bad division).
constexpr OSErr kNotMidiFileErr = 43;
constexpr OSErr kMidiFileInvalidErr = 71;

// At most this many tracks are made from one file.
constexpr int kMaxImportTracks = 98;

// Marker kinds made from the text meta events.
constexpr UInt8 kMarkerKindText = 1;
constexpr UInt8 kMarkerKindLyric = 2;
constexpr UInt8 kMarkerKindCopyright = 3;

// One track of the file as read: its recorded events, ready to be a track's event list.
struct MidiImportTrack {
    Handle events = nullptr;   // a plain event list closed by its end marker
    std::string name;          // from the track name (or the first text) meta event
    bool named = false;        // a track name meta event named it
    std::string instrument;    // the instrument name meta event
    SInt32 endTick = 1;        // the end of track, at least the last event's tick
};

struct MidiImportConductor {
    UInt8 type;                // the conductor entry type (meter, tempo, key)
    SInt32 tick;
    UInt16 value;              // tempo in tenths of BPM, ticks per beat, or the key byte
    UInt16 beats;              // meters: beats per bar
};

struct MidiImportMarker {
    SInt32 tick;
    UInt8 kind;
    std::string text;
};

// What a file holds, with times in ticks of the song's resolution (1 is the file's time 0).
struct MidiImport {
    UInt16 format = 0;
    UInt16 fileTracks = 0;
    SInt16 division = 0;
    std::vector<MidiImportTrack> tracks;     // the tracks to make
    Handle conductorEvents = nullptr;        // format 1: channel events of the tempo track
    std::vector<MidiImportConductor> conductor;
    std::vector<MidiImportMarker> markers;
    std::string sectionName;                 // the tempo track's name (format 1)
    bool hasSmpteOffset = false;
    UInt8 smpteStart[5] = {0, 0, 0, 0, 0};   // hours, minutes, seconds, frames, 1/80 frames
    UInt8 smpteRate = 0;                     // 0 = 24, 1 = 25, 2 = 30 drop-frame, 3 = 30

    MidiImport() = default;
    MidiImport(const MidiImport&) = delete;
    MidiImport& operator=(const MidiImport&) = delete;
    ~MidiImport();
};

struct MidiImportOptions {
    SInt32 ppq = 384;            // the song's resolution
    bool intoTrack = false;      // into the current track: no meters, no SMPTE offset, and the
                                 // first track of a format-1 file is no tempo track
    bool keepTempo = true;       // clear: the song keeps its own tempo map
    bool karaoke = false;        // a .kar file: text events are lyrics
    UInt16 initialTempo = 1200;  // tenths of BPM before the file's first tempo (SMPTE times)
};

// Reads a whole file's bytes. Gives 0, 43, 71 or a memory error; on failure `out` holds
// nothing.
OSErr ParseMidiFile(const UInt8* bytes, size_t size, const MidiImportOptions& options, MidiImport* out);

// Imports a file into the song. Not into a track: the current section's tracks are replaced by
// the file's (the section gets its conductor map, markers and, when it has none, a name).
// Into a track: a format-0 file goes into the current track from `insertTick` on; the tracks of
// a larger file each go into a new track. Gives 0, 43, 71 or a file or memory error; on any
// failure the song is left as it was.
OSErr ImportMidiFile(const FSSpec* spec, bool intoTrack, SInt32 insertTick);
// The same from bytes in memory (tests, the benchmark); `name` names the section or tracks.
OSErr ImportMidiBytes(const UInt8* bytes, size_t size, const char* name, bool intoTrack, SInt32 insertTick);
// Places what ParseMidiFile read into the song (the second half of the import). On a memory
// failure the song is left as it was.
OSErr PlaceMidiImport(MidiImport* import, const char* name, bool intoTrack, SInt32 insertTick);
// The first half of ImportMidiFile: reads and parses the file (the song is not touched), with
// the options an import into the current song takes.
OSErr ReadMidiFile(const FSSpec* spec, bool intoTrack, MidiImport* out);
MidiImportOptions ImportOptionsFor(const char* name, bool intoTrack);
std::string MidiFilePath(const FSSpec* spec);

// Writes the current section as a format-1 file at the song's resolution: a first track with
// the section's name, tempo, meter and key changes and markers, then one track per MIDI track
// that has events, with its name, its events (notes, controllers, programs, aftertouch, pitch
// bend, SysEx) and its end.
OSErr WriteMidiFileBytes(std::vector<UInt8>* out);
OSErr ExportMidiFile(const FSSpec* spec);
// File > Export MIDI File...: asks for the file and writes it.
void ExportMidiFileCommand();

// The open commands. File > Open: the file becomes a new untitled document (the open song is
// replaced only once the file has read completely). Drops, the command line and File > Import
// MIDI File: the file's tracks go into the current section when it is unused, otherwise into a
// new section after it, which becomes current.
OSErr OpenMidiFileAsDocument(const FSSpec* spec);
OSErr ImportMidiFileAsSection(const FSSpec* spec);
// Whether the current section holds anything: a name, a track with a name, events or audio, or
// more than one track record.
bool IsCurrentSectionInUse();
