#pragma once
// Artist presets: the lead generator's stored patterns (members with pitch, harmony,
// articulation and length) and, in the same ".maf" file, the music-code tables. One file is
// loaded at a time; the generator settings keep an alias of it.
//
// The file is in the machine's (little-endian) byte order: a 96-byte header, the preset
// records (46 bytes each), the preset index (u32 offsets into the data block), the data block
// (8-byte members) and the music-code block. Files of the previous version are upgraded on
// reading. Every size and offset of a file is checked against the file before it is used; a
// file that does not hold together is refused and the presets in use stay as they were.

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/toolbox/MacAliases.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacTypes.h"
#include "shell/FileLayer.h"

constexpr UInt32 kArtistPresetMagic = 0x415270F3;
constexpr UInt32 kOldArtistPresetMagic = 0x415270F2;
constexpr OSErr kBadArtistPresetFileErr = -206;
constexpr OSErr kNotArtistPresetFileErr = -208;
constexpr int kMaxPresetMembers = 64;
constexpr OSType kArtistPresetFileType = 0x4D414620;  // 'MAF '

struct ArtistPresetHeader {
    UInt32 magic;            // 0
    UInt32 presetCount;      // 4
    UInt32 kept8[2];         // 8
    UInt32 dataSize;         // 16
    UInt32 kept20[3];        // 20
    UInt32 recordsOffset;    // 32
    UInt32 recordsCapacity;  // 36
    UInt32 kept40[4];        // 40
    UInt32 indexOffset;      // 56
    UInt32 kept60;           // 60
    UInt32 musicCodeSize;    // 64: without the block's table count; 0 (or 96 with no block) none
    UInt32 kept68;           // 68
    UInt32 dataOffset;       // 72
    UInt32 dataCapacity;     // 76
    UInt32 kept80[4];        // 80
};
static_assert(sizeof(ArtistPresetHeader) == 96);
static_assert(offsetof(ArtistPresetHeader, recordsOffset) == 32);
static_assert(offsetof(ArtistPresetHeader, indexOffset) == 56);
static_assert(offsetof(ArtistPresetHeader, musicCodeSize) == 64);
static_assert(offsetof(ArtistPresetHeader, dataOffset) == 72);

#pragma pack(push, 1)
struct ArtistPresetRecord {
    UInt16 memberCount;   // 0: at most 64
    UInt16 chordMask;     // 2: 0 none
    UInt16 flags;         // 4: bits 6 and 7 are read by the generator
    UInt16 zero6;         // 6
    UInt64 tiedMask;      // 8: bit i = member i is tied to the next
    UInt64 maskA;         // 16
    UInt64 maskB;         // 24
    UInt8 zero32[8];      // 32
    UInt32 presetNumber;  // 40: the preset's entry in the index
    SInt16 barPosition;   // 44: of the first note in its bar, in 768ths of a quarter note
};
struct PatternMember {
    SInt8 pitch;          // 0: scale steps
    SInt8 chordInterval;  // 1: semitones, 31 none
    UInt8 velocity;       // 2
    UInt8 lengthPercent;  // 3: written length as a percentage of the duration
    UInt8 valueA;         // 4
    UInt8 valueB;         // 5
    SInt16 duration;      // 6: 768ths of a quarter note
};
#pragma pack(pop)
static_assert(sizeof(ArtistPresetRecord) == 46);
static_assert(offsetof(ArtistPresetRecord, tiedMask) == 8);
static_assert(offsetof(ArtistPresetRecord, presetNumber) == 40);
static_assert(offsetof(ArtistPresetRecord, barPosition) == 44);
static_assert(sizeof(PatternMember) == 8);
static_assert(offsetof(PatternMember, duration) == 6);

// The presets in memory: the header as read (its reserved fields are written back as they
// stand) and its three sections.
struct ArtistPresets {
    ArtistPresetHeader header{};
    std::vector<ArtistPresetRecord> records;
    std::vector<UInt32> index;
    std::vector<UInt8> data;
};
extern ArtistPresets gArtistPresets;

// Parses a file image (current or previous version) into presets and music-code tables (the
// latter only when the file has a block: *hasTables). -208 for a wrong magic, -206 for a file
// that does not hold together, -108 for memory; the outputs are untouched on failure.
struct MusicCodeTable;
OSErr ParseArtistPresetImage(const UInt8* bytes, size_t size, ArtistPresets* out,
                             std::vector<std::unique_ptr<MusicCodeTable>>* tables, bool* hasTables);
// Converts a previous-version image; *endOffset is where its music-code block would start.
OSErr UpgradeArtistPresets(const UInt8* bytes, size_t size, ArtistPresets* out, size_t* endOffset);
// The file image of the presets in use and the music-code tables (the built-in table is
// installed first when none is loaded).
std::vector<UInt8> ArtistPresetImage();
// The image of a new empty file.
std::vector<UInt8> EmptyArtistPresetImage();

// Reads an open file into the presets and tables and closes it. With resetWarning the
// settings' already-warned flag is cleared first; a wrong magic shows its message once.
OSErr ReadArtistPresetFile(const FSSpec* spec, FileHandle file, bool resetWarning);
// Writes the presets to the loaded file; errors are reported.
OSErr WriteArtistPresetFile();
// A Save dialog proposing "Untitled.maf": the chosen file is written empty, read back and made
// the artist preset file.
OSErr NewArtistPresetFile();
// When no presets are loaded: the settings' file, else "Artist Presets.maf" of the presets
// folder; silent.
void OpenDefaultArtistPresets();
// "Artist Presets...": an Open dialog starting at the loaded file; the chosen one is read and
// becomes the settings' artist preset file. False when nothing was chosen or it failed.
bool ChooseArtistPresetFile();
// Keeps the spec as the loaded file and gives the settings' alias slot a new alias of it.
OSErr RememberArtistPresetFile(const FSSpec* spec, Handle* aliasSlot);
void ClearArtistPresets(ArtistPresets& presets);

// The loaded file.
bool IsLoadedArtistPresetFile(const FSSpec* spec);
bool LoadedArtistPresetFile(FSSpec* spec);
// Opens and reads a file; it becomes the loaded one on success (the settings' alias is not
// touched). fnfErr when missing.
OSErr LoadArtistPresetFile(const FSSpec* spec);
OSErr LoadArtistPresetsFromAlias(Handle alias);
void ForgetArtistPresetFile();

UInt32 PresetCount();
// Record i, or the first record (null when none) for an i out of range.
const ArtistPresetRecord* PresetRecord(UInt32 i);
// The members of a record (memberCount of them), null when they lie outside the data block.
const PatternMember* PresetMembers(const ArtistPresetRecord* record);
inline int LeadPresetCount() { return static_cast<int>(PresetCount()); }

void SetPresetsModified(bool modified);
bool PresetsModified();
