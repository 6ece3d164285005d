#include "media/AudioFileNames.h"

#include <cstring>

SInt16 PathNameLengthNoExt(const unsigned char* name)
{
    const SInt16 length = name[0];
    for (SInt16 i = length; i > 1 && i > length - 5; --i)
        if (name[i] == '.') return static_cast<SInt16>(i - 1);
    return length;
}

void ReplaceForbiddenFileChars(unsigned char* name, SInt32 length)
{
    for (SInt32 i = 0; i < length; ++i)
        if (std::strchr("<>:\"/\\|?*", name[i]) && name[i] != 0) name[i] = '_';
}

bool ReplaceSpecFileName(FSSpec* spec, const unsigned char* name)
{
    SInt32 keep = 0;
    for (SInt32 i = spec->name[0]; i >= 1; --i)
        if (spec->name[i] == '/') {
            keep = i;
            break;
        }
    if (keep + name[0] > 255) return false;
    std::memcpy(spec->name + 1 + keep, name + 1, name[0]);
    spec->name[0] = static_cast<unsigned char>(keep + name[0]);
    return true;
}
