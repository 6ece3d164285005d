#pragma once
// What the jukebox does to its songs' files: the facts of a song's format for Get Info, moving
// songs into a "Disabled" folder beside them, and sending them to the trash.

#include <string>

#include "media/JukeboxList.h"
#include "platform/toolbox/MacTypes.h"

struct JukeboxFileFacts {
    std::string typeText;  // the format's name, or its four characters
    double rate = 0;       // Hz
    SInt32 bits = 0;
    SInt32 channels = 0;
};

// The format of a song's file as its reader sees it; an error when no reader takes it.
OSErr ReadJukeboxFileFacts(const JukeboxEntry& entry, JukeboxFileFacts* facts);
// The File Info dialog of a song; the reader's error instead when the file cannot be read.
OSErr ShowJukeboxFileInfo(const JukeboxEntry& entry);

// Moves the song's file into the folder "Disabled" beside it (made when missing); nothing for a
// song already moved. paramErr for a path without a folder.
OSErr MoveToDisabledFolder(JukeboxList& list, SInt32 index);
// Every marked song, in index order, is moved and taken off the list (a playing one is stopped
// first); the first failure ends the walk and is given back.
OSErr DisableMarkedSongs(JukeboxList& list);
// A song written again in another format, beside it under its own name with the format's
// extension (" 2", " 3"... when that name is taken); the new file's path in `made`. The song
// stays as it was; a failed conversion leaves no file behind.
enum class SongFormat { Mp3, Aiff, Wav, Flac, Ogg };
OSErr ConvertJukeboxSong(const JukeboxEntry& entry, SongFormat format, std::string* made);

// Every marked song's file, in index order, goes to the trash (the players stop first when it
// is the current song or the one after it); the first failure ends the walk silently. The songs
// stay listed: the caller takes them off.
void RecycleMarkedSongs(JukeboxList& list);
