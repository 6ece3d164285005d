#pragma once
// The song in memory: the document header, the section table, section blocks with their track
// records, and the current registers through which every subsystem reaches them.

#include <vector>

#include "platform/toolbox/MacFiles.h"
#include "shell/GuardedMemory.h"
#include "songdb/SongRecords.h"

// ---------------------------------------------------------------------------------------------
// Result codes of the song model.

constexpr OSErr kContextStackFullErr = -9870;   // a push past the context stack's 18 frames
constexpr OSErr kContextStackEmptyErr = -9871;  // a pop of an empty context stack
constexpr OSErr kSectionTooLargeErr = -9872;    // a section block past the file's 16-bit size
constexpr OSErr kBadSongFileErr = -9873;        // a damaged song file
constexpr OSErr kSongFileTooNewErr = 15;        // message: the file is too new for this program
constexpr OSErr kSongFileTooOldErr = 14;        // message: the file is too old

// Error reporting of the song model: through the central error reporter; the last code and
// alert text are also kept.
void SongReportError(OSErr code);
// The same, naming the file the failure is about (by its name without its folders).
void SongReportErrorNaming(OSErr code, const FSSpec* file);
void SongAlert(const char* text);
extern OSErr gLastReportedSongError;
extern UInt32 gSongErrorReports;  // the reports made through SongReportError
extern UInt32 gSongAlertCount;
extern const char* gLastSongAlert;

// The memory-shortage word that stops document reading and writing is the shell's
// gLowMemoryFlag.

// ---------------------------------------------------------------------------------------------
// Document globals.

constexpr UInt16 kProgramVersion = 1888;
constexpr UInt16 kWrittenFileVersion = 1872;

extern SongHeader gSongHeader;
extern std::vector<Handle> gSectionTable;   // one section handle per slot; null = empty
extern SInt32 gPPQ;                         // the program's resolution
extern UInt16 gNewSectionId;
extern TrackRecord gBlankTrackRecord;
extern UInt8 gDocumentText[64];             // the default document text (length-prefixed)
extern UInt16 gViewPreference;
extern UInt16 gColourScheme;

// ---------------------------------------------------------------------------------------------
// Current registers.

extern SInt32 gCurrentSectionIndex;
extern Handle gCurrentSectionHandle;
extern SectionHeader* gCurrentSection;
extern SInt32 gCurrentSubIndex;
extern TrackRecord* gCurrentTrack;
extern UInt32 gCurrentTrackNumber;
extern UInt8 gTrackNumberMap[256];
// The sub-section entered last, kept as a place (its parent's block, the record and the entry)
// rather than as a pointer: walking the sub-section's own tracks resizes blocks, and a resized
// block may move.
struct SubSectionPlace {
    Handle parent = nullptr;
    UInt16 record = 0;
    UInt8 index = 0;
};
extern SubSectionPlace gSubSectionPlace;
// The entry at that place, or null when the place holds none (no parent, or a record or entry
// that is no longer there).
SubSectionEntry* CurrentSubSectionEntry();
extern UInt32 gSubSectionParentTrack;
extern UInt8 gStopFlag;
extern UInt8 gDocumentDirty;
extern UInt8 gFollowLinks;
extern UInt8 gMissingMasterFlags;
extern UInt8 gSoloChangedFlags;
extern UInt8 gUndoCopyInProgress;

// The saved context; the stack refuses to grow past its 18 frames.
struct ContextFrame {
    Handle section;
    UInt16 index;
    SInt16 subIndex;
    TrackRecord* track;
    UInt16 recordIndex;
};
constexpr int kContextStackDepth = 18;
int SongContextDepth();

// ---------------------------------------------------------------------------------------------
// Records (constructors, queries, disposal).

void NewEmptyDocument();
// A new section in the current slot; its id is the smallest free one unless the caller gives
// it one of its own (a reader, which takes the ids from the file).
OSErr CreateSection(UInt32 size, bool assignId = true);
OSErr CreateDetachedSection(bool linked, UInt32 size);
void InitSectionHeader();
void InitSectionViewDefaults(SectionHeader* section);
OSErr SetTrackRecordCount(UInt16 n, bool callback = true);
void InitNewSection(Handle section);
void InitTrackRecord(SInt32 length, SInt32 trackNumber);
void BuildBlankTrackRecord();
bool IsTrackEmpty(bool nameBlank, bool compareColour);
bool IsSectionLinked();
void SetSectionLinked();
void ClearSectionLinked();
void AssignFreeSectionId();
bool IsSectionIdUnique();
void SetTrackMidiChannel(UInt8 channel);
UInt8 GetTrackMidiChannel(const TrackRecord* track);
void DisposeTrackData();
UInt32 DisposeAudioData(HandleSlot* audio);
void DisposeTrackAudioData();
void FlagSubSectionChanged();
// Forget, without disposing them, the data handles of a record that shares another's data: its
// events, loops, audio, drum map, notation, frozen audio and composition; and the first `count`
// sub-section references.
void ClearTrackDataSlots(TrackRecord* t);
void ClearSubSectionSlots(TrackRecord* t, Size count);
void ClearTrackHandles();
void ClearTrackHandlesAndSubSections();
void ClearAllTrackHandles();
void DisposeConductorList();
void DisposeSectionAux();
void DisposeSectionHandle(Handle* section);
void DisposeCurrentSection(void* arg = nullptr);
void ResetSection(Handle section);
void DeleteSection(void* arg = nullptr);
OSErr InitMarkerList();
[[noreturn]] void FatalError(OSErr code);
Ptr NewPtrOrFatal(Size size);

// Disposes every section, the document blocks and the mixer channels' audio states, leaving no
// document at all (the state before NewEmptyDocument). The mixer table itself stays.
void DisposeDocumentData();

// ---------------------------------------------------------------------------------------------
// Selection and context.

void SelectSection(SInt32 index);
SectionHeader* GetSectionAt(SInt32 index);
void SetCurrentSectionPointers(Handle section);
void SelectSectionByHandle(Handle section);
void RelockCurrentSection();
void UnlockCurrentSection();
TrackRecord* GetNthTrackRecord(UInt16 n);
UInt16 GetCurrentRecordIndex();
bool IsCurrentRecordValid();
void SelectTrackRecord(UInt16 index);
void ReselectCurrentTrack();
void SelectTrackNumber(UInt32 number);
TrackRecord* GetTrackRecordByNumber(UInt16 number);
void SelectCurrentTrackNumber();
Handle* GetSectionSlot(SInt32 index);
Handle* GetCurrentSectionSlot();
void SetPlaySection(Handle section);
UInt32 GetSectionSlotCount();
void SetSectionSlotCount(UInt32 count);

OSErr PushSongContext();
OSErr PopSongContext();
void DiscardSongContext();

using SongWalkFn = void (*)(void* arg);
using SongRecordFn = SInt32 (*)(void* arg, TrackRecord* record);

void ForEachTrack(SongWalkFn fn, void* arg);
void ForEachTrackContinue(SongWalkFn fn, void* arg);
void ForEachTrackWithEvents(SongWalkFn fn, void* arg);
void ForEachTrackWithData(SongWalkFn fn, void* arg);
void ForEachSelectedTrack(SongWalkFn fn, void* arg);
SInt32 ForEachTrackRecordEx(SongRecordFn fn, void* arg, bool selectedOnly);
void ForEachTrackNumberUpTo(SongWalkFn fn, void* arg);
void ForEachSelectedTrackWithEvents(SongWalkFn fn, void* arg);
void ForEachSelectedAudioTrack(SongWalkFn fn, void* arg);
void ForEachSelectedTrackWithContent(SongWalkFn fn, void* arg);
void ForEachSelectedTrackBusy(SongWalkFn fn, void* arg);
void ForEachSelectedTrackWithEventsBusy(SongWalkFn fn, void* arg);
void ForEachSelectedTrackWithContentBusy(SongWalkFn fn, void* arg);
void ForEachTrackInGroup(SongWalkFn fn, void* arg, UInt32 mode);
void ForEachGroupedTrack(SongWalkFn fn, void* arg);
// Every section and sub-section, then the sections held by undo (mode bit 0) and the edit
// clipboard's (mode bit 1); neither holds sections yet.
void ForEachSectionAll(SongWalkFn fn, void* arg, UInt32 modes, bool lock);
void ForEachSection(SongWalkFn fn, void* arg);
void ForEachSubSection(SongWalkFn fn, void* arg);
void ForEachSubSectionNoLinks(SongWalkFn fn, void* arg);
void ForEachSectionDeep(SongWalkFn fn, void* arg);
UInt32 GetTrackNumberLimit();

UInt8 GetSubSectionCount();
bool HasCurrentSubSection();
SubSectionEntry* GetSubSectionEntry();
// Makes the n-th sub-section entry of the current track the place register.
void SetSubSectionPlace(UInt32 n);
Handle GetSubSectionHandle(UInt32 n);
bool EnterSubSection(UInt32 n);
Handle FindSectionById(UInt16 id, SInt32* outIndex, bool inPlayingTree);
Handle FindMasterSection();
UInt16 CountSubSections();
UInt16 CountFlaggedSections();

// ---------------------------------------------------------------------------------------------
// Track-number map and track records.

bool IsSectionHeldByUndo();
void RegisterTrackNumber();
void RebuildTrackNumberMap();
bool FindFreeTrackNumber();
UInt8 AppendTrackRecord(SInt32 length);
bool CreateTrackRecord();
bool EnsureTrackRecord();
void ResizeCurrentTrackRecord(SInt32 newLength);
// Disposes the blocks of the current track's sub-sections (the record keeps its entries).
void DisposeTrackSubSectionBlocks();
void ClearTrackContents(void* arg = nullptr);
bool FindRecordOfCurrentNumber(void* arg = nullptr);
bool SelectOrCreateCurrentTrack();
void SetCurrentNumberRecordLength(SInt32 length);
void DeleteCurrentTrackRecord();
void DeleteEmptyTracks();

// ---------------------------------------------------------------------------------------------
// Section resize and handle bytes.

OSErr ResizeCurrentSection(UInt32 newSize, SInt32 mode);
bool IsSectionInUseByEngine();
OSErr InsertHandleBytes(Handle h, SInt32 offset, SInt32 count, bool quiet);
void DeleteHandleBytes(Handle h, SInt32 offset, SInt32 count);
void ShrinkHandle(Handle h, SInt32 count);
OSErr InsertZeroedHandleBytes(Handle h, SInt32 offset, SInt32 count);

// ---------------------------------------------------------------------------------------------
// Names, flags and kinds.

const unsigned char* GetUntitledName();
bool IsUntitledName(const unsigned char* name);
bool EqualPStrings(const unsigned char* a, const unsigned char* b);
UInt32 GetTrackNameLength();
const unsigned char* GetTrackName();
const unsigned char* NameOrUntitled(const unsigned char* name);
const unsigned char* GetTrackNameOrUntitled();
void SetTrackRecordName(TrackRecord* record, const unsigned char* name);
void SetCurrentTrackName(const unsigned char* name);
void SetTrackEventsAndName(Handle events);
extern unsigned char gScratchString2[256];

void MarkDocumentDirty();
void DeriveTrackAudible();
bool IsTrackFrozen(const TrackRecord* track);
bool IsAudioTrack();
void UpdateTrackOutputKind();
bool IsTrackPlayingWithLoops(const TrackRecord* track);
bool IsAudioRenderedTrack(const TrackRecord* track);
bool IsTrackOutputReWire();
Handle GetTrackPlayableAudio();
// A solo or mute change altered the current track's audible bit.
void MarkTrackAudibleChanged();
// Of the selected tracks: [0] archived (kTrackSilenced), [1] frozen, [2] tracks, [3] grouped,
// [4] a frozen grouped track seen; over the unfrozen ones: [5] some have an event list, [6] some
// have one while the song has sub-sections, [7] some have loops, [8] some have one while the
// lane kind given is a drum lane (1, 16 or 17).
constexpr int kTrackTraitCount = 9;
void CountSelectedTrackTraits(UInt8 out[kTrackTraitCount], UInt8 laneKind = 0);

// Frees memory for a block of `needed` bytes while the transport is stopped: every section
// block is unlocked while the memory layer compacts, then locked high again.
void CompactSongMemory(UInt32 needed);
