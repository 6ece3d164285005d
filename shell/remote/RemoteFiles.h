#pragma once
// Remote event lists in files. A list is kept as a blob (a big-endian 32-bit byte count, then the
// 128-byte records with their multi-byte fields big-endian). Preset files ('MRC ') and the
// " RC Preferences" file hold two version bytes (01 02) and then the blob; version 256 files hold
// 16-byte records, which are widened with zeros; versions above 258 are not read. Songs keep the
// document list in their remote-control block.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/MacFiles.h"

constexpr OSType kRemotePresetFileType = FourCharCode("MRC ");
constexpr UInt16 kRemoteFileVersion = 258;
// A file whose blob runs past its end, or that is too short to hold its version.
constexpr OSErr kRemoteFileDamagedErr = -39;

// Swaps the multi-byte fields of whole records between machine order and the files' big-endian
// order (the same call both ways).
void SwapRemoteEventBytes(UInt8* records, size_t byteCount);
// Widens records of `oldSize` bytes (10 or 16) to 128 bytes, the rest zero.
std::vector<UInt8> WidenRemoteRecords(const UInt8* bytes, size_t byteCount, size_t oldSize);
// Input events whose input maximum is 0 take their ranges from the old byte fields.
void ConvertVersion1Ranges(UInt8* records, size_t byteCount);

// A preset or preferences file's bytes -> its records in machine order. noErr with nothing for
// a version above 258 (*ignored set); kRemoteFileDamagedErr for a damaged file.
OSErr ParseRemoteEventFile(const UInt8* bytes, size_t size, std::vector<UInt8>* records, bool* ignored);
// The bytes of a preset file holding these records (machine order).
std::vector<UInt8> BuildRemoteEventFile(const UInt8* records, size_t byteCount);

// The song's remote-control block: records in file order as read, of a song of `fileVersion`,
// put into machine order in the current record size.
std::vector<UInt8> ConvertRemoteBlock(const UInt8* bytes, size_t size, SInt32 fileVersion);
// Installs the document list read from a song (null: none).
void InstallDocumentRemoteBlock(Handle block, SInt32 fileVersion);
// The document list's records in file order, and the song writer's blob of them.
std::vector<UInt8> DocumentRemoteBlockBytes();
OSErr WriteRemoteEventBlock();

// Reads a file into a list (slot: 1..3, 0 the shown one); with append the records go to the end
// of the shown list. Unless quiet, the document is marked changed and the file's name becomes the
// preset name.
OSErr ReadRemoteEventFile(const FSSpec* spec, SInt16 slot, bool quiet, bool append);
OSErr WriteRemoteEventFile(const FSSpec* spec, SInt16 slot);
// At start-up (load) reads the " RC Preferences" file into the persistent list; at quit writes
// it when the list exists.
void LoadRemotePreferences(bool load);
// The preset name shown (at most 32 characters; empty for none).
extern char gRemotePresetName[33];
// The Presets pop-up's files: the "Remote Control Presets" folder scanned by name.
std::vector<FSSpec> ScanRemotePresets(std::vector<std::string>* names);
OSErr SaveRemotePreset();
OSErr LoadRemotePreset(const FSSpec& spec, bool append);
