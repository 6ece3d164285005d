#pragma once
// The notation editor's strings. A notation string id n names item (n mod 100) + 1 of the 'STR#'
// list n - (n mod 100): 3304 is item 5 of list 3300.

#include "platform/toolbox/MacTypes.h"
#include "shell/PStrings.h"  // CToPString and the other length-prefixed string helpers

// The string in the next of four buffers used in turn (length-prefixed; empty when missing), so
// that a result stays valid until four more calls have been made. The buffers take whole
// strings of up to 255 characters.
StringPtr GetScoreString(SInt16 id);
// The same, turned into a zero-terminated string in its buffer.
char* GetScoreCString(SInt16 id);
// Field n (from 0) of the notation string, fields separated by ':', into `out`
// (length-prefixed; empty when there is no such field); whether the string was not empty.
bool GetScoreListField(SInt16 id, SInt16 n, StringPtr out);

// A text style with a sample text: LoadTextStyle takes the 'TEXT' resource `id` as the sample
// and the first style run of the 'styl' resource `id` for font, size and face; without the
// 'TEXT' resource the sample is empty and the style untouched.
struct SampleTextStyle {
    SInt16 font = 0;
    SInt16 size = 0;
    SInt16 face = 0;
    char text[256] = {};
};
void LoadTextStyle(SampleTextStyle* style, SInt16 id);

// Two characters of item index + 1 of the script's token list (10000 for the Roman script),
// zero-terminated in `out` (3 bytes).
void GetScriptCharacters(char* out, SInt16 index);
