#pragma once
// Open and save commands of the song document: the document's name and untitled state, Open
// with its queue, Save with its backup and last-save copies, Save As, the save prompt and
// stationery.

#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacTypes.h"

// The document's file and the file it was last saved to or opened from.
struct DocumentFileRecord {
    SInt16 refNum = 0;
    FSSpec spec{};       // empty name: untitled
    FSSpec lastSaved{};
};
extern DocumentFileRecord gDocumentFile;

OSType GetExtensionOSType(const FSSpec* spec, FInfo* info);
// 0 presets, 1 song, 2 bundle, 3 MIDI file, 4 audio, 5 jukebox preset, 6 overview, 7 movie; or
// a negative result code.
SInt16 SniffFileKind(const FSSpec* spec, OSType* type);
void MakeDefaultDocumentSpec(FSSpec* out);
bool HasDocumentName();
void ForgetDocumentName();
OSErr CreateFileWithCreator(const FSSpec* spec, OSType type);
void SaveDocumentTo(DocumentFileRecord* file, bool autosave);
OSErr SaveSongFile(DocumentFileRecord* file, bool autosave);
void ChooseSaveName();
// True when the operation that asked is to be cancelled. Reasons: 2 new document, 3 quitting,
// 4 opening (the item of the reason texts less one).
bool ConfirmSaveChanges(SInt16 reason);
void RequestOpenDocument(const FSSpec* spec, SInt16 mode, bool intoTrack);
bool OpenPendingFile(bool intoTrack);
void OpenCommand();
void ImportMidiFileCommand();
