/*
 * Reads the editor's strings and text styles from resources. The string functions all start from
 * GetScoreString, which splits an id into list and item and fills the next buffer of a shared
 * ring. The C-string and field versions then work on that buffer, so each of their calls also uses
 * up one turn of the ring.
 */
#include "notation/framework/NotationStrings.h"

#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kRingSize = 4;
Str255 gRing[kRingSize];
int gNextRing = 0;

constexpr SInt16 kRomanTokenList = 10000;

}  // namespace

StringPtr GetScoreString(SInt16 id)
{
    StringPtr buffer = gRing[gNextRing];
    gNextRing = (gNextRing + 1) % kRingSize;
    SInt16 item = static_cast<SInt16>(id % 100);
    GetIndString(buffer, static_cast<SInt16>(id - item), static_cast<SInt16>(item + 1));
    return buffer;
}

char* GetScoreCString(SInt16 id)
{
    StringPtr s = GetScoreString(id);
    // The length byte is read first because the move overwrites it. Shifting the text down by one
    // frees the byte that the terminator needs, so even 255 characters fit.
    UInt8 length = s[0];
    std::memmove(s, s + 1, length);
    s[length] = 0;
    return reinterpret_cast<char*>(s);
}

bool GetScoreListField(SInt16 id, SInt16 n, StringPtr out)
{
    StringPtr s = GetScoreString(id);
    out[0] = 0;
    SInt16 field = 0;
    for (int i = 1; i <= s[0]; ++i) {
        if (s[i] == ':') {
            ++field;
            continue;
        }
        if (field == n)
            out[++out[0]] = s[i];
    }
    return s[0] != 0;
}

void LoadTextStyle(SampleTextStyle* style, SInt16 id)
{
    Handle text = GetResource(FourCharCode("TEXT"), id);
    if (!text) {
        style->text[0] = 0;
        return;
    }
    size_t length = std::min<size_t>(static_cast<size_t>(GetHandleSize(text)), sizeof style->text - 1);
    std::memcpy(style->text, *text, length);
    style->text[length] = 0;
    // The style scrap (native after loading): s16 count, then 20-byte runs of s32 start,
    // s16 height, s16 ascent, s16 font, u8 face, u8 filler, s16 size and a colour.
    Handle runs = GetResource(FourCharCode("styl"), id);
    // 22 bytes are the 2-byte count and one 20-byte run, the least that holds a first style. With
    // less, the sample text stays loaded and the style keeps its values.
    if (!runs || GetHandleSize(runs) < 22)
        return;
    SInt16 count = 0;
    std::memcpy(&count, *runs, 2);
    if (count < 1)
        return;
    const char* run = *runs + 2;
    // Start, height and ascent take 4 + 2 + 2 bytes, which puts the font at 8, the face at 10 and
    // the size at 12.
    std::memcpy(&style->font, run + 8, 2);
    style->face = static_cast<UInt8>(run[10]);
    std::memcpy(&style->size, run + 12, 2);
}

void GetScriptCharacters(char* out, SInt16 index)
{
    Str255 item;
    GetIndString(item, kRomanTokenList, static_cast<SInt16>(index + 1));
    size_t length = std::min<size_t>(item[0], 2);
    std::memcpy(out, item + 1, length);
    out[length] = 0;
}
