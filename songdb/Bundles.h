#pragma once
// Bundles: a song file followed by the audio and movie files it uses, so that a song moves to
// another computer as one file. After the song body: the bundle version (0..2), for version 1
// and up a 64-byte length-prefixed name, then one group per audio-file table entry: a 32-bit
// length (0: nothing embedded) and the file's bytes; version 2 stores an audio file as its
// leading part, its 28-byte format record, a 32-bit data length and the sample data.

#include <string>

#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacTypes.h"

constexpr OSType kBundleFileType = FourCharCode("BNDL");
constexpr UInt32 kBundleVersion = 2;

// Whether the spec names a bundle (by its extension).
bool IsBundleSpec(const FSSpec* spec);

// Writes the bundle's part after the song body to the open document file: the version, the
// name and every entry's embedded file. Errors stay in the document I/O error too.
OSErr WriteBundleTail(const std::string& name);

// Reads the bundle's part after the song body from the open document file and unpacks each
// embedded file into a new file of the audio folder, the entries pointing at the new files.
// `title` receives the name the unpacked document takes. A file that could not be written
// whole is deleted; after an error the remaining entries are reset.
OSErr ExtractBundle(std::string* title);

// The copy buffer: as large as memory allows up to 16 MB, a multiple of 512 bytes (null when not
// even 256 bytes can be had).
Ptr AllocateCopyBuffer(Size* size);

// Writes the song and its files as a bundle into the file of the spec (replaced whole, or left
// as it was when the write fails).
OSErr WriteBundle(const FSSpec* spec);

// File > Save As Bundle...: the Save dialog for a bundle and the write.
void SaveAsBundleCommand();
