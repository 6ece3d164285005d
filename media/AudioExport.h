#pragma once
// File > Export Track... for an audio track: the audio of the track's first region, encoded
// into FLAC, Ogg Vorbis or MP3 at a place the Save dialog asks for.

#include "media/CompressedAudio.h"

// The encoded format of a Save dialog's answer: the extension the name was given (".flac",
// ".ogg", ".mp3"), else the chosen filter (1 FLAC, 2 Ogg Vorbis, 3 MP3); the spec gets the
// format's extension when its name has none of them.
CompressedKind ExportKindOfChoice(FSSpec* spec, SInt16 filterIndex);

// Encodes the current track's first region into the file; 58 when the track holds no audio.
OSErr ExportTrackAudio(const FSSpec* output, CompressedKind kind);

void ExportTrackCommand();
