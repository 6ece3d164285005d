// Placeholder until the open and save commands are written: every entry fails or does nothing,
// so callers can be built against the header.
#include "songdb/OpenSave.h"

DocumentFileRecord gDocumentFile;

OSType GetExtensionOSType(const FSSpec*, FInfo*) { return 0; }
SInt16 SniffFileKind(const FSSpec*, OSType*) { return -43; }
void MakeDefaultDocumentSpec(FSSpec* out) { *out = FSSpec{}; }
bool HasDocumentName() { return false; }
void ForgetDocumentName() {}
OSErr CreateFileWithCreator(const FSSpec*, OSType) { return -1; }
void SaveDocumentTo(DocumentFileRecord*, bool) {}
OSErr SaveSongFile(DocumentFileRecord*, bool) { return -1; }
void ChooseSaveName() {}
bool ConfirmSaveChanges(SInt16) { return false; }
void RequestOpenDocument(const FSSpec*, SInt16, bool) {}
bool OpenPendingFile(bool) { return true; }
void OpenCommand() {}
void ImportMidiFileCommand() {}
