#pragma once
// The document's audio file table and the audio data of tracks. Every audio file that a
// document uses has one 64-byte entry in gAudioFiles; regions point into it by index, the
// engine streams from the open file an entry holds, and the song file saves the table with one
// alias record per entry. A track or mixer channel that carries audio owns a ChannelAudioState
// block (158 bytes, layout in songdb/SongRecords.h) with its format, region list and the rest.

#include <cstddef>
#include <string>

#include "media/SampleFormats.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacTypes.h"

struct HandleSlot;
struct TrackRecord;

struct AudioFileEntry {
    UInt16 reserved0;   // 0
    UInt16 flags;       // 2: kAudioFile... below
    UInt32 reserved4;   // 4
    SInt32 useCount;    // 8: regions and movie tracks that refer to the file
    UInt32 dataOffset;  // 12: byte offset of the first sample
    UInt32 reserved16;  // 16
    UInt8 bits;         // 20
    UInt8 channels;     // 21
    UInt8 kind;         // 22: 0 audio file, 1 movie reference
    UInt8 reserved23;   // 23
    UInt32 frames;      // 24
    float rate;         // 28: 0.0 accepts any file when the document is opened
    void* openFile;     // 32: the file open for reading (run time)
    Handle alias;       // 40: alias record of the file (saved after the table)
    UInt32 id;          // 48: the movie a kind-1 entry stands for
    UInt8 reserved52[12];
};
static_assert(sizeof(AudioFileEntry) == 64);
static_assert(offsetof(AudioFileEntry, frames) == 24 && offsetof(AudioFileEntry, openFile) == 32 &&
              offsetof(AudioFileEntry, alias) == 40 && offsetof(AudioFileEntry, id) == 48);

// Bits of AudioFileEntry::flags.
constexpr UInt16 kAudioFileTemporary = 0x0002;  // made by a conversion; deleted with the entry
constexpr UInt16 kAudioFileNoAlias = 0x0004;
constexpr UInt16 kAudioFileSkip = 0x0008;       // not found when the document was opened
constexpr UInt16 kAudioFileStaleOverview = 0x0010;
constexpr UInt16 kAudioFileUsed = 0x0020;
constexpr UInt16 kAudioFileKeep = 0x0040;
constexpr UInt16 kAudioFileNoOwnAlias = 0x0080;  // flags argument: make no alias
constexpr UInt16 kAudioFileMovieData = 0x0100;
constexpr UInt16 kAudioFileRegionFlag = 0x0200;  // passed on to the region's flags

constexpr OSErr kUnsupportedCompressedErr = 48;    // "This compressed audio file is unsupported..."
constexpr OSErr kConversionComponentErr = 105;     // "The component required to do the file conversion..."
constexpr OSErr kNoTrackForAudioErr = 148;
constexpr OSErr kAudioFileChangedErr = 113;
constexpr OSErr kDifferingFormatsErr = 49;        // "Cannot paste or record when source and destinations..."       // "A referenced audio file has been changed..."

// The entry of index i (null beyond the handle).
AudioFileEntry* AudioFileEntryAt(UInt32 index);
// The entry whose alias leads to the file of spec (and, when id is not 0, with that id);
// entries flagged skip are passed over. -1 when none.
SInt32 FindAudioFileEntry(const FSSpec* spec, UInt32 id);
// The highest index whose entry has no alias and is no movie entry (a free slot), else -1.
SInt32 FindFreeAudioFileSlot();
// Closes the entry's file (kind 0) and disposes its alias.
void CloseAudioFileEntry(AudioFileEntry* entry);

// A new audio state block for a slot: 158 zeroed bytes with the default waveform colour.
OSErr NewAudioStateHandle(HandleSlot* slot);

// Imports a file whose format the readers take into the current track (a new one when asked):
// the file gets its table entry (shared when already listed), the track an audio block and,
// when asked, one region covering the file. flags carry kAudioFileRegionFlag (WAV files) and
// kAudioFileTemporary. The entry index is returned in any case.
OSErr ImportAudioFileIntoTrack(const FSSpec* spec, SInt32* index, bool newTrack, UInt16 flags, bool makeRegion,
                               bool frozenSlot, bool adoptTempo);

// A track that can take audio: the current one when it is empty, else a new record; its output
// becomes the given audio port kind. 0, or 148 when no track could be made.
OSErr PrepareAudioTrack(UInt8 outputKind);
// The current track's name becomes the file's name without its extension.
void SetTrackNameFromFile(const FSSpec* spec);
// The current track's mixer strip for an audio output: an existing strip of the same port kind,
// port and number, else a new one (volume 127, pan 64), bound to the track. As an aux strip the
// track keeps its output and binding: the strip becomes the one its frozen audio plays through.
void AssignTrackMixerChannel(UInt8 portKind, UInt8 port, bool aux = false);
// The lowest of the 64 output numbers of the kind and port that no other track playing straight
// to it and no mixer strip uses. For a track (aux false) the number goes into the current track
// and the kind and port become the defaults of the next audio track; 64 when all are taken (-1
// for an aux).
SInt32 FindFreeOutputChannel(UInt8 kind, UInt8 port, bool aux);
// The output new audio tracks take (the PortAudio driver's port kind 24, port 0 at first).
extern UInt8 gDefaultAudioOutputKind;
extern UInt8 gDefaultAudioOutputPort;

// The song takes the tempo of a file eight beats long (halved above 200 BPM) as its first tempo.
void AdoptFileTempo(float bpm);

// The longest audio file imported, in seconds.
extern double gLongestAudioSeconds;

// Opening a document: finds and opens each audio entry's file through its alias (by name beside
// the document and in the alternate folder first). A file that cannot be found is asked for in
// the missing-file dialog, whose answer may hold for the rest of the load (*remembered). A file
// still missing, or whose rate or sample size differs from the entry's, leaves the entry
// flagged skip (kAudioFileSkip, and kAudioFileNoAlias once unlinked); the document opens all
// the same. The result of the last entry.
OSErr LocateDocumentAudioFiles(const FSSpec* document);
OSErr LocateAudioFile(AudioFileEntry* entry, const FSSpec* document, SInt32* remembered);
// The alias's file by its name in the document's folder, then in the alternate audio search
// folder of the preferences; without an alternate folder the alias itself is resolved
// (foundByName false then). fnfErr for a document without a name or when nothing is found.
OSErr FindFileNearDocument(Handle alias, const FSSpec* document, FSSpec* spec, bool* foundByName);
// The alternate audio search folder of the preferences (empty when none is set).
std::string AlternateAudioFolder();

// Before a save: flags the entries that some region of a section (also the sub-sections and
// the sections of undo and the clipboard) plays with kAudioFileUsed, and clears the temporary
// flag of those. The song file saves the others with no flags and no alias, keeping their
// places, so that the regions' indexes stay valid.
void MarkUsedAudioFiles();
// Part of the save preparation: the regions of files a conversion made lose that mark once
// their entry is kept (its temporary flag cleared).
void ClearRegionMissingMarks();

// The file type the import takes a file as: from its Finder type, else from its extension.
OSType AudioFileTypeOf(const FSSpec* spec);
// File > Import Audio...: the Open dialog, then the import of the chosen file into a new track.
OSErr ImportAudioFile(const FSSpec* spec, bool paste, bool temporary, bool textIsOgg, OSType fileType, bool undoable);
void ImportAudioCommand();
// The file's region laid into the current track at the selection's start, replacing what lay
// there; 49 when the track's audio differs from the file in rate, sample size or channels.
OSErr PasteAudioFileAtCursor(const FSSpec* spec, UInt16 flags);
// The file's region, less its first skipFrames frames, laid into the current track from frame
// atFrame (the cursor when negative), replacing what lay there; a track without audio takes the
// file's format. An unnamed track is named after the file when nameTrack is set. 49 as above.
OSErr LayAudioFileIntoTrack(const FSSpec* spec, UInt16 flags, SInt64 atFrame, SInt64 skipFrames, bool nameTrack);

// The background size check. Going to the background, the sizes of the table's open files are
// kept (once; not with gAudioFileSizeCheckOff); coming back, each file whose alias resolution
// says it was found elsewhere is measured again, and a size that differs gives error 113. After
// an error the sizes are kept, so the next activation checks against them again.
extern Handle gAudioFileSizeSnapshot;
extern bool gAudioFileSizeCheckOff;
void SnapshotAudioFileSizes();
void CheckAudioFileSizes();

// ReportError for an error of the audio side, with gAudioErrorDialogUp set while it shows.
extern bool gAudioErrorDialogUp;
void ReportAudioError(OSErr code);
