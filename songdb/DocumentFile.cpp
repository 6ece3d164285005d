// The document file and its error state.

#include "songdb/DocumentFile.h"

#include <algorithm>
#include <cstring>

#include "platform/toolbox/MacFiles.h"
#include "midi/InputPorts.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/FileLayer.h"
#include "songdb/ByteOrder.h"
#include "songdb/SongModel.h"

OSErr gDocumentIOError = noErr;
OSErr gDiskFullError = noErr;
UInt32 gDocumentBytesRead = 0;

namespace {

constexpr Size kDocumentBufferSize = 64 * 1024;

// The document: bytes in memory, or a file read and written through a buffer.
struct Document {
    bool open = false;
    std::vector<UInt8>* out = nullptr;  // memory, writing
    const UInt8* in = nullptr;          // memory, reading
    Size size = 0;                      // bytes of the document when reading
    Size pos = 0;                       // read position
    FileHandle file = kInvalidFileHandle;
    std::vector<UInt8> buffer;          // file: bytes written but not yet passed on, or read ahead
    Size bufferPos = 0;                 // file reading: next byte of the buffer
};
Document gDoc;

void NoteResult(OSErr err)
{
    gDocumentIOError = err;
    if (err == dskFulErr) gDiskFullError = dskFulErr;
}

OSErr FlushWrites()
{
    if (gDoc.file == kInvalidFileHandle || gDoc.in || gDoc.buffer.empty()) return noErr;
    SInt32 count = static_cast<SInt32>(gDoc.buffer.size());
    const OSErr err = WriteFileBytes(gDoc.file, &count, gDoc.buffer.data());
    gDoc.buffer.clear();
    return err;
}

void ResetState()
{
    gDocumentIOError = noErr;
    gDocumentBytesRead = 0;
}

}  // namespace

OSErr CreateDocumentFile(const FSSpec* spec, OSType fileType)
{
    gDiskFullError = noErr;
    OSErr err = FSpCreate(spec, FourCharCode("VLTx"), fileType, smSystemScript);
    if (err == dupFNErr) err = noErr;
    gDocumentIOError = err;
    return err;
}

OSErr OpenDocumentFile(const FSSpec* spec, SInt16 permission)
{
    CloseDocumentFile();
    ResetState();
    FileHandle file = kInvalidFileHandle;
    OSErr err = OpenFileSpec(spec, permission, &file);
    if (err == noErr) {
        SInt64 size = 0;
        err = GetFileEOF64(file, &size);
        gDoc = Document{};
        gDoc.open = true;
        gDoc.file = file;
        gDoc.size = static_cast<Size>(size);
        // Opened for reading only, the document reads; otherwise it is written from the start.
        if (permission == kFileReadPermission)
            gDoc.in = reinterpret_cast<const UInt8*>(1);
        else if (err == noErr)
            err = SetFileEOF64(file, 0);
    }
    gDocumentIOError = err;
    return err;
}

void OpenDocumentMemoryForWrite(std::vector<UInt8>* out)
{
    CloseDocumentFile();
    gDoc = Document{};
    gDoc.open = true;
    gDoc.out = out;
    gDiskFullError = noErr;
    ResetState();
}

void OpenDocumentMemoryForRead(const UInt8* bytes, Size size)
{
    CloseDocumentFile();
    gDoc = Document{};
    gDoc.open = true;
    gDoc.in = bytes;
    gDoc.size = size;
    gDiskFullError = noErr;
    ResetState();
}

OSErr CloseDocumentFile()
{
    OSErr err = noErr;
    if (gDoc.file != kInvalidFileHandle) {
        err = FlushWrites();
        const OSErr closeErr = CloseFileHandle(gDoc.file);
        if (err == noErr) err = closeErr;
        if (gDocumentIOError == noErr && err != noErr) NoteResult(err);
    }
    gDoc = Document{};
    return err;
}

bool IsDocumentFileOpen()
{
    return gDoc.open;
}

OSErr WriteDocumentBytes(const void* bytes, UInt32 count)
{
    OSErr err = noErr;
    const auto* b = static_cast<const UInt8*>(bytes);
    if (!gDoc.open || gDoc.in) {
        err = fnOpnErr;
    } else if (gDoc.out) {
        gDoc.out->insert(gDoc.out->end(), b, b + count);
    } else {
        gDoc.buffer.insert(gDoc.buffer.end(), b, b + count);
        if (static_cast<Size>(gDoc.buffer.size()) >= kDocumentBufferSize) err = FlushWrites();
    }
    NoteResult(err);
    return err;
}

OSErr ReadDocumentBytes(void* bytes, UInt32 count)
{
    OSErr err = noErr;
    if (!gDoc.open || !gDoc.in) {
        err = fnOpnErr;
    } else {
        const Size left = gDoc.size - gDoc.pos;
        const Size n = static_cast<Size>(count) < left ? static_cast<Size>(count) : left;
        if (gDoc.file == kInvalidFileHandle) {
            if (n > 0) std::memcpy(bytes, gDoc.in + gDoc.pos, static_cast<size_t>(n));
        } else {
            auto* out = static_cast<UInt8*>(bytes);
            Size done = 0;
            while (done < n && err == noErr) {
                if (gDoc.bufferPos >= static_cast<Size>(gDoc.buffer.size())) {
                    gDoc.buffer.resize(static_cast<size_t>(kDocumentBufferSize));
                    SInt32 got = static_cast<SInt32>(kDocumentBufferSize);
                    err = ReadFileBytes(gDoc.file, &got, gDoc.buffer.data());
                    gDoc.buffer.resize(static_cast<size_t>(got > 0 ? got : 0));
                    gDoc.bufferPos = 0;
                    if (got <= 0) break;
                }
                const Size take = std::min<Size>(n - done, static_cast<Size>(gDoc.buffer.size()) - gDoc.bufferPos);
                std::memcpy(out + done, gDoc.buffer.data() + gDoc.bufferPos, static_cast<size_t>(take));
                gDoc.bufferPos += take;
                done += take;
            }
        }
        gDoc.pos += n;
        gDocumentBytesRead += static_cast<UInt32>(n);
        if (err == noErr && count > 0 && n < static_cast<Size>(count)) err = eofErr;
    }
    NoteResult(err);
    return err;
}

UInt64 DocumentBytesLeft()
{
    if (!gDoc.open || !gDoc.in) return 0;
    return static_cast<UInt64>(gDoc.size - gDoc.pos);
}

OSErr SkipDocumentBytes(UInt32 count)
{
    if (count > DocumentBytesLeft()) {
        NoteResult(eofErr);
        return eofErr;
    }
    std::vector<UInt8> sink(count);
    return ReadDocumentBytes(sink.data(), count);
}

OSErr GetDocumentIOError()
{
    return gDocumentIOError != noErr ? gDocumentIOError : gDiskFullError;
}

bool IsDocumentIOOk()
{
    return GetDocumentIOError() == noErr && !gStopFlag && gLowMemoryFlag == noErr;
}

OSErr ReportDocumentIOErrorFor(const FSSpec* file)
{
    OSErr code = noErr;
    if (gDiskFullError != noErr) {
        gDiskFullError = noErr;
        code = 13;
    }
    if (gDocumentIOError != noErr) code = gDocumentIOError;
    if (code != noErr) SongReportErrorNaming(code, file);
    gLowMemoryFlag = noErr;
    return code;
}

OSErr ReportDocumentIOError() { return ReportDocumentIOErrorFor(nullptr); }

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
    PutBE32(b, value);
    return WriteDocumentBytes(b, 4);
}

OSErr WriteBE16ToDocument(UInt16 value)
{
    UInt8 b[2];
    PutBE16(b, value);
    return WriteDocumentBytes(b, 2);
}

OSErr ReadBE32FromDocument(UInt32* value)
{
    UInt8 b[4] = {0, 0, 0, 0};
    const OSErr err = ReadDocumentBytes(b, 4);
    *value = GetBE32(b);
    return err;
}

OSErr ReadBE16FromDocument(UInt16* value)
{
    UInt8 b[2] = {0, 0};
    const OSErr err = ReadDocumentBytes(b, 2);
    *value = GetBE16(b);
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

OSErr ReadIntoHandle(Handle h, UInt32 count)
{
    if (!h || GetHandleSize(h) < static_cast<Size>(count)) return paramErr;
    HLock(h);
    const OSErr err = ReadDocumentBytes(*h, count);
    HUnlock(h);
    return err;
}

void LockHandleHigh(Handle h)
{
    if (h) HLockHi(h);
}

UInt8 PauseMidiInputPorts()
{
    const UInt8 saved = InputPortFlags();
    // The held notes go and the forced thru and record channels are let go.
    ResetMidiInputPorts();
    return saved;
}

void RestoreMidiInputPorts(UInt8 saved) { SetInputPortFlags(0, saved); }
