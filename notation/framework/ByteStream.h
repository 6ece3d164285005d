#pragma once
// What the stored forms of the notation objects are written to and read from: any object with a
// read and a write of a byte count. The data file object and the memory stream below serve.

#include "platform/toolbox/MacTypes.h"

#include <cstddef>
#include <vector>

class ByteStream {
public:
    // Reads exactly `count` bytes; raises the framework failure when they cannot be had (-39 at
    // the end of the data).
    virtual void ReadSome(void* buffer, SInt32 count) = 0;
    virtual void WriteSome(const void* buffer, SInt32 count) = 0;

protected:
    ~ByteStream() = default;
};

// Bytes in memory: written at the end, read from a position that starts at the beginning.
class MemoryStream final : public ByteStream {
public:
    MemoryStream() = default;
    MemoryStream(const void* data, size_t size);
    void ReadSome(void* buffer, SInt32 count) override;
    void WriteSome(const void* buffer, SInt32 count) override;

    const std::vector<UInt8>& Bytes() const { return bytes_; }
    size_t Position() const { return position_; }
    void Rewind() { position_ = 0; }

private:
    std::vector<UInt8> bytes_;
    size_t position_ = 0;
};
