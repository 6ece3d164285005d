// The document file and its error state.

#include "songdb/DocumentFile.h"

#include <cstring>

#include "platform/toolbox/MacMemory.h"
#include "songdb/ByteOrder.h"
#include "songdb/SongModel.h"

OSErr gDocumentIOError = noErr;
OSErr gDiskFullError = noErr;
UInt32 gDocumentBytesRead = 0;

namespace {
struct MemoryDocument {
    bool open = false;
    std::vector<UInt8>* out = nullptr;
    const UInt8* in = nullptr;
    Size size = 0;
    Size pos = 0;
};
MemoryDocument gMemory;
}  // namespace

void OpenDocumentMemoryForWrite(std::vector<UInt8>* out)
{
    gMemory = MemoryDocument{true, out, nullptr, 0, 0};
    gDocumentIOError = noErr;
    gDiskFullError = noErr;
    gDocumentBytesRead = 0;
}

void OpenDocumentMemoryForRead(const UInt8* bytes, Size size)
{
    gMemory = MemoryDocument{true, nullptr, bytes, size, 0};
    gDocumentIOError = noErr;
    gDiskFullError = noErr;
    gDocumentBytesRead = 0;
}

void CloseDocumentFile()
{
    gMemory = MemoryDocument{};
}

bool IsDocumentFileOpen()
{
    return gMemory.open;
}

static void NoteResult(OSErr err)
{
    gDocumentIOError = err;
    if (err == dskFulErr) gDiskFullError = dskFulErr;
}

OSErr WriteDocumentBytes(const void* bytes, UInt32 count)
{
    OSErr err = noErr;
    if (!gMemory.open || !gMemory.out)
        err = fnOpnErr;
    else
        gMemory.out->insert(gMemory.out->end(), static_cast<const UInt8*>(bytes),
                            static_cast<const UInt8*>(bytes) + count);
    NoteResult(err);
    return err;
}

OSErr ReadDocumentBytes(void* bytes, UInt32 count)
{
    OSErr err = noErr;
    if (!gMemory.open || !gMemory.in) {
        err = fnOpnErr;
    } else {
        const Size left = gMemory.size - gMemory.pos;
        const Size n = static_cast<Size>(count) < left ? static_cast<Size>(count) : left;
        if (n > 0) std::memcpy(bytes, gMemory.in + gMemory.pos, static_cast<size_t>(n));
        gMemory.pos += n;
        gDocumentBytesRead += static_cast<UInt32>(n);
        if (count > 0 && n < static_cast<Size>(count)) err = eofErr;
    }
    NoteResult(err);
    return err;
}

UInt64 DocumentBytesLeft()
{
    if (!gMemory.open || !gMemory.in) return 0;
    return static_cast<UInt64>(gMemory.size - gMemory.pos);
}

OSErr SkipDocumentBytes(UInt32 count)
{
    if (count > DocumentBytesLeft()) {
        gMemory.pos = gMemory.size;
        NoteResult(eofErr);
        return eofErr;
    }
    gMemory.pos += count;
    gDocumentBytesRead += count;
    return noErr;
}

OSErr GetDocumentIOError()
{
    return gDocumentIOError != noErr ? gDocumentIOError : gDiskFullError;
}

bool IsDocumentIOOk()
{
    return GetDocumentIOError() == noErr && !gStopFlag && gLowMemoryFlag == noErr;
}

OSErr ReportDocumentIOError()
{
    OSErr code = noErr;
    if (gDiskFullError != noErr) {
        gDiskFullError = noErr;
        code = 13;
    }
    if (gDocumentIOError != noErr) code = gDocumentIOError;
    if (code != noErr) SongReportError(code);
    gLowMemoryFlag = noErr;
    return code;
}

void ReportPendingLowMemory()
{
    if (gLowMemoryFlag != noErr) {
        SongAlert("Insufficient Memory");
        gLowMemoryFlag = noErr;
    }
}

OSErr WriteBE32ToDocument(UInt32 value)
{
    UInt8 b[4];
    WriteBE32(b, value);
    return WriteDocumentBytes(b, 4);
}

OSErr WriteBE16ToDocument(UInt16 value)
{
    UInt8 b[2];
    WriteBE16(b, value);
    return WriteDocumentBytes(b, 2);
}

OSErr ReadBE32FromDocument(UInt32* value)
{
    UInt8 b[4] = {0, 0, 0, 0};
    const OSErr err = ReadDocumentBytes(b, 4);
    *value = ReadBE32(b);
    return err;
}

OSErr ReadBE16FromDocument(UInt16* value)
{
    UInt8 b[2] = {0, 0};
    const OSErr err = ReadDocumentBytes(b, 2);
    *value = ReadBE16(b);
    return err;
}

OSErr WriteBytesBlob(const void* bytes, UInt32 count)
{
    if (WriteBE32ToDocument(count) == noErr && count) WriteDocumentBytes(bytes, count);
    return GetDocumentIOError();
}

OSErr WriteHandleBlob(Handle h)
{
    if (!h) return GetDocumentIOError();
    const UInt32 n = static_cast<UInt32>(GetHandleSize(h));
    if (WriteBE32ToDocument(n) == noErr && n) {
        HLock(h);
        WriteDocumentBytes(*h, n);
        HUnlock(h);
    }
    return GetDocumentIOError();
}

Handle ReadHandleBlob(bool present)
{
    if (!present) return nullptr;
    UInt32 n = 0;
    if (ReadBE32FromDocument(&n) != noErr) return nullptr;
    if (n > DocumentBytesLeft()) {
        NoteResult(eofErr);
        return nullptr;
    }
    Handle h = NewHandle(static_cast<Size>(n));
    if (!h) {
        gLowMemoryFlag = MemError() != noErr ? MemError() : memFullErr;
        gStopFlag = 1;
        return nullptr;
    }
    HLock(h);
    const OSErr err = n ? ReadDocumentBytes(*h, n) : noErr;
    HUnlock(h);
    if (err != noErr) {
        DisposeHandle(h);
        return nullptr;
    }
    return h;
}
