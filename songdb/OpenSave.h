#pragma once
// Open and save commands of the song document: the document's name and untitled state, Open
// with its queue, Save with its backup and last-save copies, Save As, the save prompt and
// stationery.
//
// Saving never puts the user's file at risk: the song is written to a new file in the same
// folder and forced to the disk, and only then renamed over the document in one step. The
// previous version is kept as "<App>LastSave.msd" beside it. Any failure leaves the document's
// file as it was and removes only what the save itself made.

#include <string>

#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacTypes.h"

// The document's file and the file it was last saved to or opened from.
struct DocumentFileRecord {
    SInt16 refNum = 0;
    FSSpec spec{};       // empty name: untitled
    FSSpec lastSaved{};
};
extern DocumentFileRecord gDocumentFile;

// The title of the document's windows: the default document's name when untitled, else the
// file's full path.
extern Str255 gDocumentTitle;
// Set while a file dropped, given on the command line or picked from a recent-files menu waits
// for the program to come to the front (RunQueuedOpen opens it).
extern bool gOpenQueued;
// Set while documents are merged into the current one: opening does not ask to save first.
extern bool gMergeOpen;

// The name of the default document, proposed when an untitled document is saved.
constexpr const char* kDefaultDocumentName = "VeltoDoc.bysq";
constexpr UInt16 kStationeryFlag = 0x0800;

OSType GetExtensionOSType(const FSSpec* spec, FInfo* info);
// 0 presets, 1 song, 2 bundle, 3 MIDI file, 4 audio, 5 jukebox preset, 6 overview, 7 movie; or
// a negative result code.
SInt16 SniffFileKind(const FSSpec* spec, OSType* type);
// Whether opening the file gives an untitled copy: the stationery flag, or the extension msd.
bool IsStationeryFile(const FSSpec* spec);
// The default document in the user's Documents folder (created when missing).
void MakeDefaultDocumentSpec(FSSpec* out);
bool HasDocumentName();
void ForgetDocumentName();
// Gives the document a file: its spec, the last-saved spec and the title (its full path).
void SetDocumentFile(const FSSpec* spec);
// The untitled state's part of the record: no file, the untitled title.
void ClearDocumentFile();
OSErr CreateFileWithCreator(const FSSpec* spec, OSType type);
void SaveDocumentTo(DocumentFileRecord* file, bool autosave);
OSErr SaveSongFile(DocumentFileRecord* file, bool autosave);
// Removes from a folder the scratch files of saves (the new version, the backup copy) that were
// cut off: files of this user named as a save names them, whose process no longer runs or is
// no copy of this program. Runs before every save and when a song is opened.
void RemoveStaleSaveFiles(const std::string& folder);
// The backup and last-save names of a document's folder.
void BackupNameFor(const FSSpec* spec, Str255 path);
void LastSaveNameFor(const FSSpec* spec, Str255 path);
void ChooseSaveName();
// File > Save: an untitled document goes to Save As. File > Save As.
void SaveCommand();
void SaveAsCommand();
// True when the operation that asked is to be cancelled. Reasons: 2 new document, 3 quitting,
// 4 opening (the item of the reason texts less one).
bool ConfirmSaveChanges(SInt16 reason);
constexpr SInt16 kSaveReasonNewDocument = 2;
constexpr SInt16 kSaveReasonQuitting = 3;
constexpr SInt16 kSaveReasonOpening = 4;
bool ConfirmSaveBeforeOpen();
// Test hook for the save prompt: gets the document title and the reason text and answers with
// the prompt's button: 1 Save, 2 Cancel, 3 Don't Save. Null: the alert is shown.
using SaveChangesAnswerProc = SInt16 (*)(ConstStr255Param title, ConstStr255Param reason);
void SetSaveChangesAnswerProc(SaveChangesAnswerProc proc);

// Opens a file as the document, or queues it for the idle routine (RunQueuedOpen) while the
// program is in the background. Modes: kOpenNow opens at once; kOpenFromIdle waits for the
// program to come to the front; kOpenWhenClean opens at once unless the document has unsaved
// changes, whose prompt then waits for the front. gDocumentOpening stays set afterwards only
// when something was opened (or is queued): the caller then runs RebuildAfterLoad.
constexpr SInt16 kOpenWhenClean = 0;
constexpr SInt16 kOpenFromIdle = 1;
constexpr SInt16 kOpenNow = 2;
void RequestOpenDocument(const FSSpec* spec, SInt16 mode, bool intoTrack);
// Whether a file can be opened: fnfErr when it is missing, kNotAFileErr for a folder, a pipe or
// a device, permErr when it cannot be read.
OSErr CheckFileToOpen(const FSSpec* spec);
bool OpenPendingFile(bool intoTrack);
// Opens a queued file (see gOpenQueued) and rebuilds after it; true when something was opened.
bool RunQueuedOpen();
void OpenCommand();
void ImportMidiFileCommand();

// The chosen file of a file dialog, and for Save dialogs the chosen filter (1-based).
struct FileDialogReply {
    FSSpec spec{};
    SInt16 filterIndex = 0;
};
// The filter list of a type list, as the Win32 dialog takes it (NUL-separated, ended by two).
std::string FileDialogFilter(const OSType* types, SInt16 count);
bool RunFileDialog(bool save, const OSType* types, SInt16 count, ConstStr255Param title, ConstStr255Param defaultName,
                   FileDialogReply* reply, const FSSpec* startFolder);
// The title is item `title` of 'STR#' 129 (positive) or item -`title` of 'STR#' 149 (negative).
bool RunTitledFileDialog(bool save, const OSType* types, SInt16 count, SInt16 title, ConstStr255Param defaultName,
                         FileDialogReply* reply, const FSSpec* startFolder);

// Writes a single-block file through the document file: the writer is called with the file
// open and empty. Written beside the target and renamed over it, so a failure keeps an older
// file of that name.
using NewFileWriter = OSErr (*)(void* argument);
OSErr WriteNewFile(const FSSpec* spec, OSType type, NewFileWriter writer, void* argument);

// The open dialog of a known-file kind, then the chosen file opened for reading as the document
// file. The caller's document file reference is handed back in savedRefNum. -128 when
// cancelled (extensionType 0).
OSErr ChooseAndOpenFile(FileDialogReply* reply, const OSType* types, SInt16 typeCount, SInt16* savedRefNum,
                        OSType* extensionType, SInt16 kind);

// The drum editor's import of a drum set file ('MRDM': one blob whose first 16-bit word is
// big-endian). The chosen file's name is left in gScratchString. Null on any failure.
Handle ReadDrumSetFile();

// The number of message bytes of a SysEx event.
UInt32 SysExDataLength(const UInt8* event);
// Hands the data bytes one at a time to the context's step, in its current-byte field, until
// the step sets the stop flag or the bytes (bounded by the event's size) end. Gives the address
// of the next event.
struct SysExByteContext {
    UInt8 currentByte = 0;
    bool stop = false;
    void (*step)(SysExByteContext* context) = nullptr;
    void* data = nullptr;
};
const UInt8* ForEachSysExByte(const UInt8* event, SysExByteContext* context);
