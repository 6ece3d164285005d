/*
 * Supplies bounded positional reads from a memory block or an open file, along with seeking,
 * writing and the 80-bit float conversions for audio headers. A file source takes its length and
 * starting position once, on construction, and later reads are checked against that length even if
 * the file grows. Its reads seek first and so move the handle's position, which WriteAll also
 * writes at.
 */
#include "media/AudioFileIO.h"

#include <cmath>
#include <cstring>

#include "platform/win32/WinKernel.h"

OSErr MemoryByteSource::ReadAt(UInt64 pos, void* buffer, UInt32 n)
{
    // Testing pos first keeps the subtraction from wrapping, and pos + n is never formed: with
    // size 10, pos 8 and n 3, the test 3 > 2 gives eofErr.
    if (pos > size_ || n > size_ - pos) return eofErr;
    if (n) std::memcpy(buffer, data_ + pos, n);
    return noErr;
}

FileByteSource::FileByteSource(HANDLE file) : file_(file)
{
    LARGE_INTEGER zero{}, here{}, size{};
    if (!SetFilePointerEx(file, zero, &here, FILE_CURRENT) || !GetFileSizeEx(file, &size)) {
        // ReadAt returns this error before touching the file.
        error_ = ioErr;
        return;
    }
    start_ = static_cast<UInt64>(here.QuadPart);
    length_ = static_cast<UInt64>(size.QuadPart);
}

OSErr FileByteSource::SeekTo(UInt64 pos) { return SeekFile(file_, pos); }

OSErr FileByteSource::ReadAt(UInt64 pos, void* buffer, UInt32 n)
{
    if (error_) return error_;
    if (pos > length_ || n > length_ - pos) return eofErr;
    if (OSErr err = SeekFile(file_, pos)) return err;
    auto* at = static_cast<UInt8*>(buffer);
    while (n > 0) {
        DWORD got = 0;
        if (!ReadFile(file_, at, n, &got, nullptr)) return ioErr;
        if (got == 0) return eofErr;
        at += got;
        n -= got;
    }
    return noErr;
}

OSErr SeekFile(HANDLE file, UInt64 pos)
{
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(pos);
    return SetFilePointerEx(file, to, nullptr, FILE_BEGIN) ? noErr : posErr;
}

OSErr WriteAll(HANDLE file, const void* bytes, UInt32 n)
{
    DWORD written = 0;
    if (!WriteFile(file, bytes, n, &written, nullptr)) return ioErr;
    return written == n ? noErr : dskFulErr;
}

double Extended80ToDouble(const UInt8 in[10])
{
    const int exponent = ((in[0] & 0x7f) << 8) | in[1];
    UInt64 mantissa = 0;
    for (int i = 2; i < 10; ++i) mantissa = (mantissa << 8) | in[i];
    if (exponent == 0 && mantissa == 0) return 0;
    if (exponent == 0x7fff) return 0;  // infinities and NaNs are no rate
    // The mantissa's integer bit is bit 63, hence the extra 63: 44100 has exponent 16398 and
    // mantissa 44100 * 2^48, scaled by 2^-48.
    const double v = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
    return (in[0] & 0x80) ? -v : v;
}

void DoubleToExtended80(double value, UInt8 out[10])
{
    std::memset(out, 0, 10);
    // Zero, infinities and NaN stay ten zero bytes.
    if (!(value != 0) || !std::isfinite(value)) return;
    if (value < 0) {
        out[0] = 0x80;
        value = -value;
    }
    int e = 0;
    const double m = std::frexp(value, &e);  // value = m * 2^e, m in [0.5, 1)
    // The format counts from [1, 2), not frexp's [0.5, 1), hence e - 1: 44100 gives e = 16 and
    // exponent 16398.
    const int exponent = e - 1 + 16383;
    const UInt64 mantissa = static_cast<UInt64>(std::ldexp(m, 64));
    out[0] = static_cast<UInt8>(out[0] | ((exponent >> 8) & 0x7f));
    out[1] = static_cast<UInt8>(exponent);
    for (int i = 0; i < 8; ++i) out[2 + i] = static_cast<UInt8>(mantissa >> (56 - 8 * i));
}
