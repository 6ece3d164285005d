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

// ---------------------------------------------------------------------------------------------
// The folder new audio files go to, and their unique names.

// The document's own audio folder (empty when it has none) and the folder that new files go to
// once one has been found writable (empty until then).
extern FSSpec gDocAudioFolder;
extern FSSpec gAudioFolder;

// What the name makers fill: made is non-zero when spec names a file that does not exist yet in
// a writable folder; refNum stays -1 (no file is open).
struct AudioFileSpecRecord {
    UInt8 made = 0;
    FSSpec spec{};
    SInt16 refNum = -1;
};

// The error of a newly chosen folder: the caller makes its name once more.
constexpr OSErr kAudioFolderChosenErr = -2550;

// Makes the folder gAudioFolder when a test file can be made in it (and deleted again);
// otherwise both folders are forgotten and the system's error is returned.
OSErr ProbeFolderWritable(const FSSpec* folder);
// A name for a new file in the audio folder: the base name's last path component (without its
// extension when stripExtension), its forbidden characters replaced, "Untitled" followed by
// the UTC date and time, and a counter before the extension while a file of that name exists.
// Without a usable folder the user is asked for one; the answer gives kAudioFolderChosenErr.
OSErr MakeUniqueAudioFileSpec(AudioFileSpecRecord* out, ConstStr255Param extension, ConstStr255Param baseName,
                              bool stripExtension);
// MakeUniqueAudioFileSpec, made once more after a newly chosen folder. True when made.
bool MakeFileSpecInAudioFolder(AudioFileSpecRecord* out, ConstStr255Param extension, ConstStr255Param baseName,
                               bool stripExtension);
// A new file named after the document (or "Untitled").
bool MakeNewFileSpecInAudioFolder(AudioFileSpecRecord* out, ConstStr255Param extension);
// Before an import: when no audio folder is known yet, the remembered default folder for
// (temporary) audio files is tried.
void EnsureAudioFolder();
// Removes a trailing "Mix" from a length-prefixed name.
void StripMixSuffix(unsigned char* name);
