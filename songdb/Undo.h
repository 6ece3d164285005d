#pragma once
// The undo history: one ring of records, each a snapshot of exactly what an edit may touch
// (the current section header and the selected tracks with all their data, or every section,
// optionally the mixer). Undo and Redo do not replay edits: applying a record exchanges the
// snapshot with the live song, so the same operation, applied again, redoes. The ring owns
// every handle of its records; applying never frees anything.

#include "songdb/SongModel.h"

struct UndoRecord {
    SInt32 kind = -1;                    // -1 empty; else item kind + 1 of the "Undos" list
    Handle* sectionSnapshots = nullptr;  // a block of section handles (song snapshots)
    Handle trackSnapshot = nullptr;      // header plus the snapshotted track records
    Handle subSectionSnapshot = nullptr; // masters of linked sub-sections of those tracks
    Handle mixerSnapshot = nullptr;
    Handle pluginOutputSnapshot = nullptr;
    TrackSet trackSet{};
    Handle programNames = nullptr;       // kind 49 only
    UInt8 selectionHighKey = 127;
    UInt8 selectionLowKey = 0;
    SInt16 effectsWindowBounds[4] = {0, 0, 0, 0};
};

struct UndoRing {
    SInt32 head;
    SInt32 tail;
    SInt32 current;
    UndoRecord slots[1];  // gUndoLevels + 1 of them
};

extern UndoRing* gUndoRing;
extern SInt32 gUndoLevels;

// Kinds with their own application.
constexpr SInt32 kUndoKindShift = 15;
constexpr SInt32 kUndoKindNotation = 39;
constexpr SInt32 kUndoKindProgramNames = 49;

// The "Undos" and "Undo" string lists.
constexpr SInt16 kUndoNamesListId = 501;
constexpr SInt16 kUndoMenuListId = 145;

// The selection's key range (a snapshot keeps it).
extern UInt8 gSelectionHighKey;
extern UInt8 gSelectionLowKey;

// The Edit menu's Undo and Redo texts and their accelerator texts (captured at start-up).
extern Str255 gUndoMenuText;
extern Str255 gRedoMenuText;
extern Str255 gUndoAcceleratorText;
extern Str255 gRedoAcceleratorText;
void CaptureUndoAcceleratorTexts(ConstStr255Param undoItem, ConstStr255Param redoItem);

// Ring.
SInt32 PrevUndoSlot(SInt32 i);
SInt32 NextUndoSlot(SInt32 i);
OSErr SetUndoLevels(SInt32 levels);
UndoRecord* CurrentUndoRecord();
UndoRecord* OpenUndoRecord();
void PrepareUndoRecord();
void FreeUndoRecord(UndoRecord* record);
void FreeUndoRecords(SInt32 mode, bool recount);
void ClearUndoHistory(SInt32 mode);
void ResetUndoTask();
void ReportUndoMemoryFailure();
// Takes back the record the last undoable edit opened, when that edit failed: with putBack the
// record is applied first, so that the song is as it stood before the edit began; the Edit menu
// then offers the step before it again.
void DiscardCurrentUndoRecord(bool putBack);
// Frees the whole ring (at quit).
void DisposeUndoRing();

// Starting tasks.
using UndoEditFn = void (*)();
void BeginUndoTask(SInt32 kind);
void BeginNameEditUndo();
void BeginRecordUndo();
void BeginClearUndo();
void BeginTransposeUndo();
void BeginDeleteUndo();
void BeginInsertUndo();
void BeginContinuousUndo();
void BeginPitchBendUndo();
void BeginTempoUndo();
void BeginSignaturesUndo();
void BeginDragUndo();
void BeginGrowUndo();
void BeginChangePortsUndo();
void BeginPulsewrightUndo();
void BeginInsertPluginUndo();

// Undoable edits.
bool DoUndoableTrackEdit(UndoEditFn edit);
bool DoUndoableTrackEditWithSet(UndoEditFn edit, const TrackSet& set);
bool DoUndoableEditCurrentTrack(UndoEditFn edit);
OSErr DoUndoableEditAllTracks(UndoEditFn edit);
bool DoUndoableEditNoTracks(UndoEditFn edit);
bool DoUndoableTimeEdit(UndoEditFn edit);
OSErr DoUndoableSectionsEdit(UndoEditFn edit, bool withMixer);
bool DoUndoableDelete();
bool DoUndoableDrag();
bool DoUndoableGrow();
void AddCurrentTrackToUndoSet();
void BeginNotationUndo();
void BeginProgramNamesUndo();

// Commands and queries.
void UndoCommand();
void RedoCommand();
bool CanUndo();
bool CanRedo();
SInt32 GetUndoKind();
bool IsShiftUndoOfCurrentSection();
bool IsSectionInUndoRecords();
bool IsClipboardSectionCurrent();
void WalkUndoSections(SongWalkFn step, void* arg);
// Whether any track of the song or of the undo history plays the movie.
bool IsMovieInUse(void* movie);
bool ApplyUndoRecord(UndoRecord* record);

// Menu texts.
void UpdateUndoMenuTexts();
void ResetUndoMenuTexts();

// The position word of a snapshot header.
UInt32 MakeUndoPosition(UInt16 sectionIndex, UInt8 subIndex, UInt8 trackNumber);
void ReadUndoPosition(UInt32 word, UInt16* sectionIndex, UInt8* subIndex, UInt8* trackNumber);
UInt32 GetUndoPositionWord(Handle snapshot);
void SetUndoPositionWord(Handle snapshot, UInt32 word);
