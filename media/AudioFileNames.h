#pragma once
// Names of the audio files the program makes.

#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacTypes.h"

// The length of a length-prefixed file name without its extension: the position before the
// last '.' among the last five characters (never the first character), else the whole length.
SInt16 PathNameLengthNoExt(const unsigned char* name);
// Each of < > : " / \ | ? * becomes '_'.
void ReplaceForbiddenFileChars(unsigned char* name, SInt32 length);
// Keeps the spec's path up to and including its last '/' and appends the name (length-prefixed);
// false when the result does not fit a spec.
bool ReplaceSpecFileName(FSSpec* spec, const unsigned char* name);
