#pragma once
// Song files: type 'BYSQ', creator 'VLTx'. One forward pass of big-endian blocks; every block is
// always present or announced by a presence marker written earlier in the stream.

#include <string>
#include <vector>

#include "songdb/SongRecords.h"

constexpr OSType kSongFileType = FourCharCode("BYSQ");
constexpr OSType kSongFileCreator = FourCharCode("VLTx");
constexpr UInt16 kOldestReadableVersion = 784;

// Writes the whole song to the open document file. Returns the first error of the document
// blocks, -108 when memory ran short while writing the mixer, else 0; errors of the section
// table, the mixer, the audio files and the sections are left in the document I/O error.
OSErr WriteSongBody();

// Reads a song from the open document file into the globals. On success the previous document
// is disposed; on any failure the half-read document is disposed and the previous one is back
// as it was. Returns 0 or the first error.
OSErr ReadSongBody();

// The song as the bytes of a song file, and the song from such bytes.
OSErr SaveSongToMemory(std::vector<UInt8>* out);
OSErr ReadSongFromMemory(const UInt8* bytes, Size size);

struct FSSpec;

// Writes the song into the file of the spec (created with type 'BYSQ' when missing, its old
// contents replaced), and reads a song file. Both give 0 or the first error.
OSErr WriteSongFile(const FSSpec* spec);
OSErr ReadSongFile(const FSSpec* spec);

// The mixer block alone: the size, the channel records (converted to big-endian when asked),
// then each channel's audio state or SysEx templates. The reader makes what it reads the mixer
// table, bringing records of older versions to the current layout. The song file, the
// preferences and the default-outputs file keep this block.
OSErr WriteMixerChannels(bool convert);
void ReadMixerChannels(UInt16 version, bool convert);

// Set while a bundle is read (its files follow the song body), and the name the unpacked
// document takes.
extern bool gReadingBundle;
extern std::string gBundleTitle;

// The version the reader works on while it reads (after the 1911 rule).
extern UInt16 gReadVersion;
