#pragma once
// File > Export Track... for an audio track: the audio of the track's first region, encoded
// into FLAC, Ogg Vorbis or MP3 at a place the Save dialog asks for.

#include "media/CompressedAudio.h"

// The encoded format of a Save dialog's answer: the chosen filter (1 FLAC, 2 Ogg Vorbis, 3 MP3),
// or with the first filter the extension the name was given (".flac", ".ogg", ".mp3"); the spec
// ends with the format's extension.
CompressedKind ExportKindOfChoice(FSSpec* spec, SInt16 filterIndex);

// Encodes the current track's first region into the file; 58 when the track holds no audio.
OSErr ExportTrackAudio(const FSSpec* output, CompressedKind kind);

void ExportTrackCommand();
