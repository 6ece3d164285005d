#pragma once
// Length-prefixed strings: byte 0 is the length (0 to 255), then the Mac Roman characters. No NUL
// is stored; where a routine needs a terminated text it makes a 257-byte copy, so that a string
// of 255 characters is never terminated beyond its 256-byte buffer.

#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacTypes.h"

// The shared output of many text routines. Callers copy it out before the next call that may
// write it.
extern Str255 gScratchString;
// The output of ScratchPStringFromC only.
extern Str255 gConvertScratch;

// Copying and appending.
void AppendPStringChar(StringPtr string, unsigned char ch);  // when shorter than 255
void AppendScratchChar(unsigned char ch);
StringPtr CopyPString(StringPtr destination, ConstStringPtr source);
void BlockCopyPString(ConstStringPtr source, StringPtr destination);
void BlockCopyPStringMax(ConstStringPtr source, StringPtr destination, int max);
void AppendPString(StringPtr destination, ConstStringPtr source);  // cut at 255
StringPtr ScratchPStringFromC(const char* text);  // 256 characters or more give ""
void BlankFill(void* buffer, long n);

// A length-prefixed copy of a C text, cut at 255 characters.
void CToPString(const char* text, StringPtr out);
// A NUL-terminated copy of a string into a buffer of at least 257 bytes.
char* PToCString(ConstStringPtr string, char* out257);

// Comparing and searching.
SInt16 ComparePStrings(ConstStringPtr a, ConstStringPtr b);
SInt16 ComparePStringPrefix(ConstStringPtr a, ConstStringPtr b, int n);
SInt16 RelStringNoCase(ConstStringPtr a, ConstStringPtr b, Boolean diacriticalSensitive);
Boolean EqualStringNoCase(ConstStringPtr a, ConstStringPtr b, Boolean diacriticalSensitive);
const unsigned char* FindPStringIn(ConstStringPtr haystack, ConstStringPtr needle, Boolean ignoreCase);
const unsigned char* FindPString(ConstStringPtr haystack, ConstStringPtr needle);
const unsigned char* FindPStringNoCase(ConstStringPtr haystack, ConstStringPtr needle);
const unsigned char* FindCharInPString(ConstStringPtr string, unsigned char ch);
const unsigned char* FindLastCharInPString(ConstStringPtr string, unsigned char ch);
const char* FindCStringNoCase(const char* text, const char* pattern);
Boolean IsDigitChar(unsigned char ch);
Boolean IsAllDigits(ConstStringPtr string);
unsigned char UpperChar(unsigned char ch);

// String lists: a u16 count, then that many packed strings (the layout of 'STR#'). Items are
// counted from 0 here.
const unsigned char* SkipPStrings(const unsigned char* first, int n);
SInt16 CountIndStrings(SInt16 listId);
// Empty when the handle is null, n is out of range or the list is shorter than its count says.
void GetListString(Handle listHandle, StringPtr out, int n);
OSErr ReplaceStringInList(Handle listHandle, int n, ConstStringPtr newString);
// Item index+1 of 'STR#' listId appended to destination (cut at 255).
StringPtr AppendIndString(StringPtr destination, SInt16 listId, SInt16 index);
// Item index+1 of 'STR#' 129 "Misc".
void GetMiscString(SInt16 index, StringPtr out);
// Draws that item at the current port's pen position, through gScratchString.
void DrawMiscString(SInt16 index);
