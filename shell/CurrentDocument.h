#pragma once
// The open document and the application state that follows it: a new document, rebuilding after
// a load, opening a requested file, the save prompt at quit, and activation changes.

#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacTypes.h"

void RebuildAfterLoad(bool rearmRecordTrack);
void ResetToNewDocument(bool freshView, bool restoreDefaultOutputs, bool disposeOld);
void NewDocument(bool restoreDefaultOutputs);
void ApplicationActivationChanged();
void StopAndClose();
void RestoreAppResFile();

// The document's own file: the spec and whether the document has one (untitled otherwise).
extern FSSpec gDocumentSpec;
extern bool gDocumentHasFile;
extern UInt32 gRebuildCount;
// Opens a file handed to the program (the command line, a forwarded command line, a drop)
// through the document opener with its mode, and brings the program in line with what was
// read. A file queued for the front is opened and rebuilt by the idle routine instead. False
// when nothing was opened (a failure is reported; the current document stays).
bool OpenRequestedDocument(const FSSpec* spec, SInt16 mode);
void MakeDocumentUntitled();
// The save prompt at quit: 0 when the program may quit (saved, or not to be saved), -128 when
// the user cancelled.
OSErr AskSaveBeforeQuit();
void ForgetDocumentMovie();
// The Windows menu: shows and brings to the front the window of a 1-based item.
void ShowWindowOfMenuItem(SInt16 item);
