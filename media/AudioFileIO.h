#pragma once
// The bytes of an audio file as the header readers see them: read at a position, and the
// length. A file opened through the kernel layer and a block in memory both serve, so the
// readers are the same for the program and for the fuzz targets. Every read is bounded by the
// length, so no size taken from a file can make a reader allocate or read without limit.

#include <vector>

#include "platform/toolbox/MacErrors.h"
#include "platform/toolbox/MacTypes.h"
#include "platform/win32/WinTypes.h"

class AudioByteSource {
public:
    virtual ~AudioByteSource() = default;
    // Reads exactly n bytes at pos; eofErr when the file ends first (nothing is promised about
    // the buffer then), or the read error.
    virtual OSErr ReadAt(UInt64 pos, void* buffer, UInt32 n) = 0;
    virtual UInt64 Length() const = 0;
    // Where the reader starts (the file's current position).
    virtual UInt64 Start() const { return 0; }
};

class MemoryByteSource final : public AudioByteSource {
public:
    MemoryByteSource(const void* data, UInt64 size) : data_(static_cast<const UInt8*>(data)), size_(size) {}
    OSErr ReadAt(UInt64 pos, void* buffer, UInt32 n) override;
    UInt64 Length() const override { return size_; }

private:
    const UInt8* data_;
    UInt64 size_;
};

// A file of the kernel layer, read from its current position.
class FileByteSource final : public AudioByteSource {
public:
    explicit FileByteSource(HANDLE file);
    OSErr ReadAt(UInt64 pos, void* buffer, UInt32 n) override;
    UInt64 Length() const override { return length_; }
    UInt64 Start() const override { return start_; }
    // Leaves the file at pos (for readers that end positioned at the data).
    OSErr SeekTo(UInt64 pos);
    OSErr Error() const { return error_; }

private:
    HANDLE file_;
    UInt64 length_ = 0;
    UInt64 start_ = 0;
    OSErr error_ = noErr;
};

// Writes all of bytes at the file's position: dskFulErr for a short write, or the error.
OSErr WriteAll(HANDLE file, const void* bytes, UInt32 n);
OSErr SeekFile(HANDLE file, UInt64 pos);

// The 80-bit big-endian extended float of an AIFF header.
double Extended80ToDouble(const UInt8 in[10]);
void DoubleToExtended80(double value, UInt8 out[10]);
