// The byte-order filters of the program's private resource types. Each checks the resource's
// size against its format before it converts anything (in 64-bit arithmetic, so that a count
// read from a damaged resource cannot wrap), and leaves the data untouched when it refuses.

#include "shell/ResourceAccess.h"

#include "platform/toolbox/Endian.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/ResultCodes.h"

#include <cstring>
#include <initializer_list>

namespace {

// Converts resources in place between the big-endian order of the file and native order.
// RegisterResourceFlippers ties each filter to its resource types, and the filters share the small
// swap helpers, which work at byte offsets in the handle. A swap is its own inverse, so the same
// code serves both directions; currentlyNative matters where a stored value has to be read before
// it is swapped. BMID and TRKD are passed on to procedures set from outside, and until one is set
// they report success and change nothing.
BMIDRecordFilterProc gBMIDFilter = nullptr;
TrackTemplateFilterProc gTrackTemplateFilter = nullptr;

UInt8* Bytes(Handle h) { return reinterpret_cast<UInt8*>(*h); }

void W(Handle h, Size at) { SwapWordInPlace(Bytes(h) + at); }
void L(Handle h, Size at) { SwapLongInPlace(Bytes(h) + at); }

// Swaps the words from `from` up to `to` (inclusive start addresses).
void WordsFromTo(Handle h, Size from, Size to)
{
    for (Size at = from; at <= to; at += 2)
        W(h, at);
}

// A count word in native order: the raw value when the data is native, else swapped.
UInt16 NativeWord(Handle h, Size at, Boolean currentlyNative)
{
    const UInt16 v = GetHost<UInt16>(Bytes(h) + at);
    return currentlyNative ? v : Swap16(v);
}

UInt32 NativeLong(Handle h, Size at, Boolean currentlyNative)
{
    const UInt32 v = GetHost<UInt32>(Bytes(h) + at);
    return currentlyNative ? v : Swap32(v);
}

// Gives 0 for a null or empty handle, so the size checks turn such a handle away before Bytes
// dereferences it.
Size SizeOf(Handle h) { return h && *h ? GetHandleSize(h) : 0; }

}  // namespace

void SetBMIDRecordFilter(BMIDRecordFilterProc proc) { gBMIDFilter = proc; }
void SetTrackTemplateFilter(TrackTemplateFilterProc proc) { gTrackTemplateFilter = proc; }

OSErr FilterMSTL(Handle h, Boolean currentlyNative)
{
    Size size = SizeOf(h);
    if (size < 768)
        return kResourceTooShortErr;
    // Just two lengths are accepted: 500 bytes is too short, while 900 bytes is a bad size.
    if (size != 768 && size != 1808)
        return kResourceBadSizeErr;
    WordsFromTo(h, 0, 56);
    // Bytes 58, 59 and 640 have their bits reversed one byte at a time, so the word runs stop on
    // either side of them: 0 to 57, then 60 to 639.
    ReverseBitOrder(Bytes(h) + 58);
    ReverseBitOrder(Bytes(h) + 59);
    WordsFromTo(h, 60, 638);
    ReverseBitOrder(Bytes(h) + 640);
    W(h, 642);
    W(h, 644);
    // The longer form adds words from byte 744 to its end; bytes 646 to 743 stay as stored.
    if (size == 1808)
        WordsFromTo(h, 744, size - 2);
    return noErr;
}

OSErr FilterFirstWord(Handle h, Boolean currentlyNative)
{
    // No size rule; a resource too short to hold the word is left as it is.
    if (SizeOf(h) >= 2)
        W(h, 0);
    return noErr;
}

OSErr FilterBYBM(Handle h, Boolean currentlyNative)
{
    if (SizeOf(h) < 14)
        return kResourceTooShortErr;
    // Five words are swapped, at 4, 6, 8, 10 and 12; the first four bytes stay as stored.
    for (Size at = 4; at <= 12; at += 2)
        W(h, at);
    return noErr;
}

OSErr FilterSERR(Handle h, Boolean currentlyNative)
{
    Size size = SizeOf(h);
    // The id selects the format: 128 is a counted table, any other id has just its first word
    // converted. gLastResourceId must therefore name the resource being filtered.
    if (gLastResourceId != 128) {
        if (size < 2)
            return kResourceTooShortErr;
        W(h, 0);
        return noErr;
    }
    if (size < 8)
        return kResourceTooShortErr;
    // The count is read before its word is swapped. A count of 3 needs 4 + 4 * 3 = 16 bytes.
    SInt16 count = static_cast<SInt16>(NativeWord(h, 0, currentlyNative));
    if (count < 0 || 4 + 4 * static_cast<SInt64>(count) > static_cast<SInt64>(size))
        return kResourceTooShortErr;
    W(h, 0);
    // The entries are converted in both directions, so that a table written back is stored
    // big-endian as a whole.
    for (SInt64 i = 0; i < count; ++i) {
        W(h, static_cast<Size>(4 + 4 * i));
        W(h, static_cast<Size>(6 + 4 * i));
    }
    return noErr;
}

OSErr FilterDSET(Handle h, Boolean currentlyNative)
{
    if (SizeOf(h) < 134)
        return kResourceTooShortErr;
    W(h, 0);
    return noErr;
}

OSErr FilterBMID(Handle h, Boolean currentlyNative)
{
    if (!gBMIDFilter)
        return noErr;
    return gBMIDFilter(h, gLastResourceId, SizeOf(h), currentlyNative);
}

OSErr FilterChordProgressions(Handle h, Boolean currentlyNative)
{
    // Records are 18 bytes long, and a partial one at the end is left alone: 40 bytes hold two
    // records and 4 bytes that are not touched.
    Size n = SizeOf(h) / 18;
    if (n == 0)
        return kResourceTooShortErr;
    for (Size i = 0; i < n; ++i) {
        L(h, 18 * i);
        L(h, 18 * i + 12);
    }
    return noErr;
}

OSErr FilterDIDS(Handle h, Boolean currentlyNative)
{
    Size n = SizeOf(h) / 16;
    if (n == 0)
        return kResourceTooShortErr;
    // In each 16-byte record the words at 0 and 4 and the long at 6 are swapped; bytes 2, 3 and 10
    // to 15 keep their order.
    for (Size i = 0; i < n; ++i) {
        W(h, 16 * i);
        W(h, 16 * i + 4);
        L(h, 16 * i + 6);
    }
    return noErr;
}

OSErr FilterStyl(Handle h, Boolean currentlyNative)
{
    Size size = SizeOf(h);
    if (size < 2)
        return noErr;
    SInt64 count = NativeWord(h, 0, currentlyNative);
    // A count that does not fit becomes 0 instead of an error, which leaves a valid empty style
    // list. Zero reads the same in both byte orders, so no swap is needed.
    if (size < 2 + 20 * count) {
        std::memset(Bytes(h), 0, 2);
        return noErr;
    }
    W(h, 0);
    for (SInt64 i = 0; i < count; ++i) {
        Size run = static_cast<Size>(2 + 20 * i);
        L(h, run);
        // Offsets within a 20-byte style run. Bytes 10 and 11 are left out because the style there
        // is a single byte, not a word.
        for (Size at : {4, 6, 8, 12, 14, 16, 18})
            W(h, run + at);
    }
    return noErr;
}

OSErr FilterScPn(Handle h, Boolean currentlyNative)
{
    if (SizeOf(h) < 36)
        return kResourceTooShortErr;
    WordsFromTo(h, 0, 34);
    return noErr;
}

OSErr FilterRSFd(Handle h, Boolean currentlyNative)
{
    Size size = SizeOf(h);
    if (size < 36)
        return kResourceTooShortErr;
    // The count at the start fixes the exact length: 2 entries need 36 + 4 * 2 = 44 bytes, and
    // both a shorter and a longer resource are refused. It has to be read before the loop below
    // swaps it.
    SInt64 n = NativeLong(h, 0, currentlyNative);
    SInt64 expected = 36 + 4 * n;
    if (size < expected)
        return kResourceTooShortErr;
    if (size > expected)
        return kResourceBadSizeErr;
    for (Size at = 0; at <= 28; at += 4)
        L(h, at);
    // The entries begin at 36; bytes 32 to 35 are not converted.
    for (Size at = 36; at + 4 <= size; at += 4)
        L(h, at);
    return noErr;
}

OSErr FilterTRKD(Handle h, Boolean currentlyNative)
{
    if (!gTrackTemplateFilter)
        return noErr;
    return gTrackTemplateFilter(h, currentlyNative);
}

OSErr FilterGRVE(Handle h, Boolean currentlyNative)
{
    Size size = SizeOf(h);
    Size block = 0;
    if (size == 788 || size == 548) {
        block = 404;
        UInt16 raw;
        std::memcpy(&raw, Bytes(h) + 30, 2);
        // When the data is not marked native, this word is swapped only if it reads above 4096. On
        // a little-endian machine a stored 120 reads as 30720 and is swapped, while one that
        // already reads as 120 is kept.
        if (currentlyNative || raw > 4096)
            W(h, 30);
    } else if (size == 362) {
        block = 218;
    } else {
        return kResourceTooShortErr;
    }
    // The offsets count from the block: a block at 404 has its longs at 408 and 464 and its word
    // at 472.
    L(h, block + 4);
    L(h, block + 60);
    W(h, block + 68);
    return noErr;
}

OSErr RegisterResourceFlippers()
{
    struct Entry {
        const char* type;
        ResourceEndianFilterPtr filter;
    };
    static const Entry kFilters[] = {
        {"MSTL", FilterMSTL},    {"aIsN", FilterFirstWord}, {"aOsN", FilterFirstWord},
        {"DRUM", FilterFirstWord}, {"BYBM", FilterBYBM},  {"SERR", FilterSERR},
        {"DSET", FilterDSET},    {"DSEt", FilterDSET},      {"BMID", FilterBMID},
        {"MSG\xA8", FilterChordProgressions}, {"DIDS", FilterDIDS}, {"DIDs", FilterDIDS},
        {"styl", FilterStyl},    {"ScPn", FilterScPn},      {"RSFd", FilterRSFd},
        {"TRKD", FilterTRKD},    {"GRVE", FilterGRVE},      {"FRNK", FilterGRVE},
    };
    for (const auto& e : kFilters) {
        char code[5];
        std::memcpy(code, e.type, 4);
        code[4] = 0;
        OSErr err = RegisterResourceEndianFilter(FourCharCode(code), e.filter);
        // A refused registration for 'styl' is passed over; for any other type the first error
        // ends the loop and is returned.
        if (std::strcmp(code, "styl") == 0)
            continue;
        if (err != noErr)
            return err;
    }
    return noErr;
}
