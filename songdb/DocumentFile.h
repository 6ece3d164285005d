#pragma once
// The one document file of the process and its error state. Song files, bundles and the other
// document formats are read and written through it; every long operation stops at its first
// failure. The document file is an open file of the file layer or, for tests, the fuzzer and
// copies in memory, a byte buffer.

#include <vector>

#include "songdb/SongRecords.h"

extern OSErr gDocumentIOError;
extern OSErr gDiskFullError;
extern UInt32 gDocumentBytesRead;

struct FSSpec;

// A file of the file layer as the document file. Creating clears the remembered disk-full
// error; "already exists" counts as success. Writes and reads are buffered; closing writes what
// is left and keeps the first error.
OSErr CreateDocumentFile(const FSSpec* spec, OSType fileType);
OSErr OpenDocumentFile(const FSSpec* spec, SInt16 permission);

// Memory documents: writes append to `out`; reads take from the bytes given.
void OpenDocumentMemoryForWrite(std::vector<UInt8>* out);
void OpenDocumentMemoryForRead(const UInt8* bytes, Size size);
OSErr CloseDocumentFile();
bool IsDocumentFileOpen();

OSErr WriteDocumentBytes(const void* bytes, UInt32 count);
OSErr ReadDocumentBytes(void* bytes, UInt32 count);
// Bytes between the read position and the end of the document.
UInt64 DocumentBytesLeft();
OSErr SkipDocumentBytes(UInt32 count);

OSErr GetDocumentIOError();
bool IsDocumentIOOk();
OSErr ReportDocumentIOError();
// The same, with the name of the file it is about after the text (none for a null spec).
OSErr ReportDocumentIOErrorFor(const FSSpec* file);
void ReportPendingLowMemory();

// A blob: a big-endian u32 count, then the bytes. A null handle writes nothing.
OSErr WriteHandleBlob(Handle h);
OSErr WriteBytesBlob(const void* bytes, UInt32 count);
OSErr WriteBE32ToDocument(UInt32 value);
OSErr WriteBE16ToDocument(UInt16 value);
OSErr ReadBE32FromDocument(UInt32* value);
OSErr ReadBE16FromDocument(UInt16* value);

// Reads a blob into a new handle (null on failure). With checkPresence, nothing is read when
// `present` is false. A count past the end of the document fails with -39 before anything is
// allocated; a memory failure flags the shortage and sets the stop flag.
Handle ReadHandleBlob(bool present = true);

// Reads count bytes into a handle (locked for the read).
OSErr ReadIntoHandle(Handle h, UInt32 count);
// Moves a handle's block high and locks it.
void LockHandleHigh(Handle h);

// MIDI input is paused while a document is read: the first port's flag byte is saved, the two
// low flag bits of every input port are cleared; RestoreMidiInputPorts sets them back.
UInt8 PauseMidiInputPorts();
void RestoreMidiInputPorts(UInt8 saved);
