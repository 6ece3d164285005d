#pragma once
// Known files: every file and folder dialog belongs to one of 23 kinds, and each kind remembers
// the file or folder chosen last, offers it the next time, and keeps it across runs in the
// preferences ('BMID' 161).

#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacTypes.h"

constexpr SInt16 kKnownFileKinds = 23;
constexpr ResID kKnownFilesResID = 161;
constexpr Size kKnownFileEntrySize = 262;  // u16 volume, u32 folder id, length-prefixed path
constexpr SInt16 kNavigationStrings = 169;

enum : SInt16 {
    kKnownOpen = 1,
    kKnownLameLibrary = 2,
    kKnownOpenMovie = 3,
    kKnownImportAudio = 4,
    kKnownImportMidi = 5,
    kKnownImportDrumSet = 6,
    kKnownProgramNames = 7,
    kKnownSysExFile = 8,
    kKnownSaveDocument = 9,
    kKnownExport = 10,
    kKnownSaveEfxPreset = 11,
    kKnownSaveBundle = 12,
    kKnownSaveMovie = 13,
    kKnownSavePreset = 14,
    kKnownSaveInstrumentDefinitions = 15,
    kKnownJukeboxFolder = 16,
    kKnownTempFolder = 17,
    kKnownSoundFont = 18,
    kKnownExportDrumSet = 19,
    kKnownLyricsFile = 20,
    kKnownSaveCopy = 21,
    kKnownArtistPresets = 22,
};

// The remembered specs; null for a kind with none.
extern FSSpec* gKnownFiles[kKnownFileKinds];
// Set while a file or folder dialog is up.
extern bool gModalFileDialogUp;

// -50 for a kind above 22 (or negative); memFullErr when the slot cannot be made.
OSErr RememberKnownFile(const FSSpec* spec, SInt16 kind);
// The remembered spec of a kind, or null.
const FSSpec* KnownFile(SInt16 kind);
void ForgetKnownFiles();

// The record of all kinds (23 x 262 bytes, an empty kind as zeros) and its reading: a record
// of 6026 bytes or another non-zero multiple of 262 fills that many kinds; any other size is
// ignored.
void EncodeKnownFiles(UInt8* out);
void DecodeKnownFiles(const UInt8* bytes, Size size);
OSErr SaveKnownFiles();
void LoadKnownFiles();

// The Open dialog for files of the given types; on success the file is remembered under the
// kind (a bundle chosen through kind 1 under kind 12, a MIDI file under kind 5). -128 when
// cancelled.
OSErr ChooseFileToOpen(SInt16 typeCount, const OSType* types, FSSpec* result, SInt16 kind);

// What the writer of ChooseFileToSaveThen gets with the chosen file.
struct SaveChoiceContext {
    bool firstType = false;  // the user kept the first file type of the list
    void* data = nullptr;
};
using SaveChoiceWriter = OSErr (*)(FSSpec* result, SaveChoiceContext* context);

// The Save dialog with a prompt (an item of 'STR#' 129) and a default name, starting in the
// folder given or the kind's remembered one. On success the file is remembered and the writer
// called; -128 when cancelled (the writer is not called).
OSErr ChooseFileToSaveThen(const OSType* types, SInt16 typeCount, SInt16 prompt, ConstStr255Param defaultName,
                           FSSpec* result, const FSSpec* folder, SInt16 kind, SaveChoiceWriter writer,
                           SaveChoiceContext* context);

// A folder dialog starting at the kind's remembered folder; on success the folder is
// remembered. -4 when cancelled (the remembered folder stays).
OSErr ChooseFolder(FSSpec* result, SInt16 kind);
