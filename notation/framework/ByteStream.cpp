/*
 * Backs the byte stream with a growing vector: writes append at the end, reads copy from a
 * separate position, and a bad count raises a failure before anything is copied.
 */
#include "notation/framework/ByteStream.h"

#include "notation/score/ScoreFailure.h"
#include "platform/toolbox/MacErrors.h"

#include <cstring>

MemoryStream::MemoryStream(const void* data, size_t size)
    : bytes_(static_cast<const UInt8*>(data), static_cast<const UInt8*>(data) + size)
{
}

void MemoryStream::ReadSome(void* buffer, SInt32 count)
{
    if (count < 0)
        FailOSErr(paramErr);
    // The subtraction cannot wrap, because position_ never passes the size.
    if (static_cast<size_t>(count) > bytes_.size() - position_)
        FailOSErr(eofErr);
    if (count > 0)
        std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(count));
    position_ += static_cast<size_t>(count);
}

void MemoryStream::WriteSome(const void* buffer, SInt32 count)
{
    if (count < 0)
        FailOSErr(paramErr);
    const auto* bytes = static_cast<const UInt8*>(buffer);
    bytes_.insert(bytes_.end(), bytes, bytes + count);
}
