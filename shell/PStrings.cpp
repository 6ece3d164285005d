// Copying, comparing and searching length-prefixed strings, and string lists in handles.

#include "shell/PStrings.h"

#include "platform/toolbox/MacTextUtils.h"

#include <cstring>

Str255 gScratchString;
Str255 gConvertScratch;

void AppendPStringChar(StringPtr string, unsigned char ch)
{
    if (string[0] < 255) {
        string[0]++;
        string[string[0]] = ch;
    }
}

void AppendScratchChar(unsigned char ch) { AppendPStringChar(gScratchString, ch); }

StringPtr CopyPString(StringPtr destination, ConstStringPtr source)
{
    std::memmove(destination, source, static_cast<size_t>(source[0]) + 1);
    return destination;
}

void BlockCopyPString(ConstStringPtr source, StringPtr destination) { CopyPString(destination, source); }

void BlockCopyPStringMax(ConstStringPtr source, StringPtr destination, int max)
{
    int len = source[0];
    if (max < 0)
        max = 0;
    if (len > max)
        len = max;
    std::memmove(destination + 1, source + 1, static_cast<size_t>(len));
    destination[0] = static_cast<unsigned char>(len);
}

void AppendPString(StringPtr destination, ConstStringPtr source)
{
    int have = destination[0];
    int add = source[0];
    if (have + add > 255)
        add = 255 - have;
    std::memmove(destination + 1 + have, source + 1, static_cast<size_t>(add));
    destination[0] = static_cast<unsigned char>(have + add);
}

StringPtr ScratchPStringFromC(const char* text)
{
    size_t len = text ? std::strlen(text) : 0;
    if (len >= 256)
        len = 0;
    std::memcpy(gConvertScratch + 1, text, len);
    gConvertScratch[0] = static_cast<unsigned char>(len);
    return gConvertScratch;
}

void BlankFill(void* buffer, long n)
{
    if (n > 0)
        std::memset(buffer, ' ', static_cast<size_t>(n));
}

void CToPString(const char* text, StringPtr out)
{
    size_t len = text ? std::strlen(text) : 0;
    if (len > 255)
        len = 255;
    std::memmove(out + 1, text, len);
    out[0] = static_cast<unsigned char>(len);
}

char* PToCString(ConstStringPtr string, char* out257)
{
    std::memmove(out257, string + 1, string[0]);
    out257[string[0]] = 0;
    return out257;
}

SInt16 ComparePStrings(ConstStringPtr a, ConstStringPtr b)
{
    if (a[0] != b[0])
        return -1;
    int c = std::memcmp(a, b, static_cast<size_t>(a[0]) + 1);
    return static_cast<SInt16>(c < 0 ? -1 : c > 0 ? 1 : 0);
}

SInt16 ComparePStringPrefix(ConstStringPtr a, ConstStringPtr b, int n)
{
    int longer = a[0] > b[0] ? a[0] : b[0];
    if (n > a[0] && n > b[0])
        n = longer;
    for (int i = 1; i <= n; ++i) {
        if (a[0] < i || b[0] < i)
            return 1;
        if (a[i] != b[i])
            return static_cast<SInt16>(static_cast<unsigned>(a[i]) - static_cast<unsigned>(b[i]));
    }
    return 0;
}

SInt16 RelStringNoCase(ConstStringPtr a, ConstStringPtr b, Boolean diacriticalSensitive)
{
    return RelString(a, b, false, diacriticalSensitive);
}

Boolean EqualStringNoCase(ConstStringPtr a, ConstStringPtr b, Boolean diacriticalSensitive)
{
    return RelStringNoCase(a, b, diacriticalSensitive) == 0;
}

namespace {

unsigned char AsciiUpper(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

// The first match of needle in text (both NUL-terminated), or null.
const char* Search(const char* text, const char* needle, bool ignoreCase)
{
    size_t n = std::strlen(needle);
    for (const char* p = text; *p; ++p) {
        size_t i = 0;
        while (i < n && p[i] &&
               (ignoreCase ? AsciiUpper(static_cast<unsigned char>(p[i])) ==
                                 AsciiUpper(static_cast<unsigned char>(needle[i]))
                           : p[i] == needle[i]))
            ++i;
        if (i == n)
            return p;
    }
    return n == 0 ? text : nullptr;
}

}  // namespace

const unsigned char* FindPStringIn(ConstStringPtr haystack, ConstStringPtr needle, Boolean ignoreCase)
{
    char hay[257];
    char pat[257];
    PToCString(haystack, hay);
    PToCString(needle, pat);
    const char* hit = Search(hay, pat, ignoreCase);
    if (!hit)
        return nullptr;
    return haystack + 1 + (hit - hay);
}

const unsigned char* FindPString(ConstStringPtr haystack, ConstStringPtr needle)
{
    return FindPStringIn(haystack, needle, false);
}

const unsigned char* FindPStringNoCase(ConstStringPtr haystack, ConstStringPtr needle)
{
    return FindPStringIn(haystack, needle, true);
}

const unsigned char* FindCharInPString(ConstStringPtr string, unsigned char ch)
{
    for (int i = 1; i <= string[0]; ++i)
        if (string[i] == ch)
            return string + i;
    return nullptr;
}

const unsigned char* FindLastCharInPString(ConstStringPtr string, unsigned char ch)
{
    for (int i = string[0]; i >= 1; --i)
        if (string[i] == ch)
            return string + i;
    return nullptr;
}

const char* FindCStringNoCase(const char* text, const char* pattern)
{
    if (!text || !pattern)
        return nullptr;
    return Search(text, pattern, true);
}

Boolean IsDigitChar(unsigned char ch) { return ch >= '0' && ch <= '9'; }

Boolean IsAllDigits(ConstStringPtr string)
{
    if (string[0] == 0)
        return false;
    for (int i = 1; i <= string[0]; ++i)
        if (!IsDigitChar(string[i]))
            return false;
    return true;
}

unsigned char UpperChar(unsigned char ch) { return AsciiUpper(ch); }

const unsigned char* SkipPStrings(const unsigned char* first, int n)
{
    const unsigned char* p = first;
    for (int i = 0; i < n; ++i)
        p += p[0] + 1;
    return p;
}

namespace {

// The offset of string n of a list, checked against the handle's size; -1 when it lies
// outside the list or outside the handle.
long ListItemOffset(Handle list, int n)
{
    if (!list || !*list || n < 0)
        return -1;
    Size size = GetHandleSize(list);
    if (size < 2)
        return -1;
    const unsigned char* data = reinterpret_cast<const unsigned char*>(*list);
    UInt16 count;
    std::memcpy(&count, data, 2);  // lists in memory hold their count in native order
    if (n >= count)
        return -1;
    long offset = 2;
    for (int i = 0; i < n; ++i) {
        if (offset >= size)
            return -1;
        offset += data[offset] + 1;
    }
    if (offset >= size || offset + data[offset] + 1 > size)
        return -1;
    return offset;
}

}  // namespace

void GetListString(Handle listHandle, StringPtr out, int n)
{
    out[0] = 0;
    long offset = ListItemOffset(listHandle, n);
    if (offset < 0)
        return;
    CopyPString(out, reinterpret_cast<const unsigned char*>(*listHandle) + offset);
}

OSErr ReplaceStringInList(Handle listHandle, int n, ConstStringPtr newString)
{
    long offset = ListItemOffset(listHandle, n);
    if (offset < 0)
        return paramErr;
    // The new text may come from the list itself, which can move as it grows.
    Str255 text;
    CopyPString(text, newString);
    Size size = GetHandleSize(listHandle);
    long oldLen = static_cast<unsigned char>((*listHandle)[offset]);
    long delta = static_cast<long>(text[0]) - oldLen;
    long tail = offset + 1 + oldLen;
    if (delta > 0) {
        SetHandleSize(listHandle, size + delta);
        if (OSErr err = MemError())
            return err;
        std::memmove(*listHandle + tail + delta, *listHandle + tail, static_cast<size_t>(size - tail));
        std::memset(*listHandle + tail, 0, static_cast<size_t>(delta));
    } else if (delta < 0) {
        std::memmove(*listHandle + tail + delta, *listHandle + tail, static_cast<size_t>(size - tail));
        SetHandleSize(listHandle, size + delta);
        if (OSErr err = MemError())
            return err;
    }
    std::memcpy(*listHandle + offset, text, static_cast<size_t>(text[0]) + 1);
    return noErr;
}
