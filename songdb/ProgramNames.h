#pragma once
// Program (patch), controller and bank names. Program-name sets live in one table of 128-byte
// records; a track or mixer channel names its set by the set's 16-bit key. The table is saved
// whole in the program-names file of the application-data folder, independent of songs.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacTypes.h"
#include "songdb/SongRecords.h"

// One set. Multi-byte fields are in host order, in memory and in the file alike. The three
// lists are live handles in memory; in the file their slots only say that a block follows.
struct ProgramNameSet {
    UInt8 legacyNames[4];        // 0: names slot of old files, moved to `names` on load
    UInt16 channelMask;          // 4: bit n = MIDI channel n+1
    UInt8 port;                  // 6
    UInt8 kind;                  // 7: 22 MIDI device, 20 plug-in, 21 ReWire, 6 and 18 devices
    UInt16 legacyIdentityLow;    // 8
    SInt16 bank;                 // 10: MSB x 128 + LSB
    UInt8 name[32];              // 12: length-prefixed, at most 31 characters
    UInt8 options;               // 44: kSetSortNames, kSetNumbersFrom1
    UInt8 nameChecksum;          // 45
    UInt8 legacyBankSelect[4];   // 46
    UInt16 key;                  // 50
    UInt8 abbreviation[6];       // 52: length-prefixed, at most 5 characters
    UInt8 bankMethod;            // 58
    UInt8 identityRecorded;      // 59
    UInt16 legacyIdentityHigh;   // 60
    UInt8 kept62;                // 62
    UInt8 origin;                // 63: 0, 'C', 'M', 'A', 'G' (and 't', 'D', 'O' while importing)
    UInt8 favorites[16];         // 64: controller n is a favourite when bit n%8 of byte n/8 is set
    UInt8 legacyControllers[4];  // 80
    UInt32 pluginId;             // 84
    UInt32 kept88;               // 88
    HandleSlot names;            // 92: string list of program names; empty = free slot
    HandleSlot bankSelect;       // 100: packed event list
    HandleSlot controllers;      // 108: string list of controller names
    UInt32 identity;             // 116: device identifier or plug-in instance reference
    UInt8 reserved[8];           // 120
};
static_assert(sizeof(ProgramNameSet) == 128);
static_assert(offsetof(ProgramNameSet, key) == 50 && offsetof(ProgramNameSet, origin) == 63);
static_assert(offsetof(ProgramNameSet, pluginId) == 84 && offsetof(ProgramNameSet, names) == 92);
static_assert(offsetof(ProgramNameSet, controllers) == 108 && offsetof(ProgramNameSet, identity) == 116);
constexpr Size kProgramNameSetSize = sizeof(ProgramNameSet);

constexpr UInt8 kSetSortNames = 0x01;
constexpr UInt8 kSetNumbersFrom1 = 0x04;
constexpr UInt8 kSetOriginInstrument = 'C';
constexpr UInt8 kSetOriginPluginBank = 'M';
constexpr UInt8 kSetOriginPluginAuto = 'A';
constexpr UInt8 kSetOriginRebindPort = 'G';

// The version the program-names file is written with, and the oldest layouts it reads.
constexpr UInt16 kProgramNamesVersion = 933;
constexpr OSType kProgramNamesFileType = FourCharCode("MPN ");
constexpr OSType kSingleNamesFileType = FourCharCode("MPN2");
constexpr OSType kOldSingleNamesFileType = FourCharCode("MPNM");
// A program-names file or a single names file whose blocks do not fit it.
constexpr OSErr kProgramNamesDamagedErr = -9876;
// The file is too old: its bank selection was dropped.
constexpr OSErr kProgramNamesTooOldErr = 14;
// A string list of 128 empty names.
constexpr Size kEmptyNameListSize = 130;
constexpr Size kStandardBankSelectSize = 30;

// The table (a handle of consecutive sets, or null) and the state of the names in use.
extern Handle gProgramNameSets;
extern UInt8 gCurrentSetOptions;    // options of the set last found for a track
extern Handle gControllerNames;     // controller-name list in use (null: none)
extern Handle gDefaultControllerNames;
extern Str31 gLaneControllerName;   // cache of the lane controller's name
extern UInt8 gDefaultFavorites[16];
extern const UInt8* gFavoriteControllers;
// The port and kind the Program Names dialog works on.
extern UInt8 gDialogSetPort, gDialogSetKind;
// The set the Program Names dialog works on (index into the table, -1 none).
extern SInt32 gDialogSetIndex;

UInt32 ProgramNameSetCount();
ProgramNameSet* ProgramNameSetAt(UInt32 index);  // null past the end
ProgramNameSet* ProgramNameSetByKey(UInt16 key); // the set with names that carries the key
inline bool SetHasNames(const ProgramNameSet* set) { return set && set->names.get() != nullptr; }

// ---- Lookups ------------------------------------------------------------------------------
// The output of a lookup source: 0 the current track's own output, 1 the current mixer
// channel's, 2 the mixer channel the current track is bound to (which also gives the channel).
struct SetOutput {
    UInt8 port = 0, kind = 0, channel = 0;
};
SetOutput GetSetOutput(int source);
// Plug-ins behind plug-in ports (kind 20): the instance reference and unique id, 0 for none.
// The plug-in host installs the source.
using PluginOfPortProc = bool (*)(UInt8 port, UInt32* instance, UInt32* uniqueId);
void SetPluginOfPortSource(PluginOfPortProc proc);
bool PluginOfPort(UInt8 port, UInt32* instance, UInt32* uniqueId);
bool SetMatchesPort(const ProgramNameSet* set, UInt8 port, UInt8 kind);
bool SetServesPort(const ProgramNameSet* set, UInt8 port, UInt8 kind);
// Gives the set index (-1 none) and sets gCurrentSetOptions.
SInt32 FindProgramNameSet(UInt8 channel, UInt16 key, int source);
// The set of the current track by its key (see FindProgramNameSet).
SInt32 FindTrackProgramSet();
SInt32 FindSetForTrack(SInt32 start);
SInt32 FindSetByName(ConstStr255Param name);
SInt32 FindSetForPortKind(UInt8 port, UInt8 kind);
UInt32 CountSetsForTrack(bool onlyChannel);
UInt32 CountNamedSets();
UInt16 FindSetByBank(SInt16 bank, UInt16 key);

// ---- Names --------------------------------------------------------------------------------
// Entry n of a string list (empty past its count or for no list).
std::string NameListEntry(Handle list, UInt32 n);
// Sets entry n, growing the list with empty entries up to it.
OSErr SetNameListEntry(Handle list, UInt32 n, const std::string& name);
Handle NewEmptyNameList();
// The name of a program of the set (empty when it has none).
std::string ProgramNameOf(const ProgramNameSet* set, UInt8 program);
void GetControllerName(SInt32 n, Str255 out);
// With "Undefined" for an unnamed controller up to 127; also fills gLaneControllerName.
void GetControllerNameString(SInt32 n, Str255 out);
void SelectLaneController(SInt16 n);
// The program's own controller names (the MIDI standard's), made once.
void MakeDefaultControllerNames();

// ---- Making and changing sets -------------------------------------------------------------
SInt32 NewProgramNameSet(UInt16 mask, ConstStr255Param name);  // index, -1 on failure
void SetProgramSetName(ProgramNameSet* set, ConstStr255Param name);
void SetProgramSetAbbreviation(ProgramNameSet* set, ConstStr255Param text);
UInt16 MakeProgramSetKey(const ProgramNameSet* set, UInt16 preferred);
void BindSetToPlugin(ProgramNameSet* set, UInt8 port);
SInt32 AddPluginProgramSet(Handle names, SInt16 bank, ConstStr255Param name, UInt8 origin, UInt32 plugin);
void RemovePluginSets(UInt8 port, UInt8 origin);
Handle MakeStandardBankSelect(ProgramNameSet* set, SInt16 bank);
bool ParseBankSelect(const UInt8* list, Size size, UInt8* msb, UInt8* lsb);
bool ParseBankSelectHandle(Handle list, UInt8* msb, UInt8* lsb);
void ClearProgramNameSet(ProgramNameSet* set);
void DisposeProgramNameSets(Handle table, bool dispose);
// A deep copy (the lists too); null when any part could not be made.
Handle CopyProgramNameSets(Handle table);

// ---- The table's store --------------------------------------------------------------------
// The body after the version: the table block, then per set its lists' blocks.
void WriteNameTable(std::vector<UInt8>* out);
// Reads a body of the given version into a new table (*table, null when the file held none).
// A damaged list block stops the reading: the sets read so far keep their lists, the rest
// become free slots, and kProgramNamesDamagedErr is given.
OSErr ReadNameTable(const UInt8* bytes, Size size, UInt16 version, Handle* table);
// Installs a table read from the preferences or the program-names file (the old one goes) and
// drops the automatic plug-in sets.
void InstallProgramNameSets(Handle table);
// Swaps the live table with another one (the undo history's copy).
void ExchangeProgramNameSets(Handle* other);
std::string ProgramNamesPath();
OSErr LoadProgramNameSets();
OSErr SaveProgramNameSets();

// ---- Single program-name files ------------------------------------------------------------
struct SingleNamesFile {
    Handle names = nullptr;
    Handle bankSelect = nullptr;
};
// The bytes of an 'MPN2' file (withVersion) or an 'MPNM' file. The names come back whenever
// they could be read; a bank block of a file older than 784 is dropped with
// kProgramNamesTooOldErr.
OSErr ParseSingleNamesFile(const UInt8* bytes, Size size, bool withVersion, SingleNamesFile* out);
// Reads a chosen file into a new set for the dialog's port (name = file name) and gives its
// index; a file of neither program-name type is read as an instrument definition file, whose
// sets are made by their own names (the index stays -1).
OSErr OpenProgramNamesFile(const FSSpec* spec, UInt16 mask, SInt32* index);

// ---- Tracks -------------------------------------------------------------------------------
bool TrackInstrumentGivesPrograms();
void ReadInitialBankAndProgram();
// Sends the set's bank selection to the current track's output at once, every event of the list
// (a program change in it becomes the track's program). Nothing without a list.
void SendBankSelect(const ProgramNameSet* set);
// The program becomes the current track's and is sent as a program change on its output.
void SendTrackProgram(UInt8 program);
// The pop-up of the sets for the current track's output ("--" first); true when one was chosen;
// a chosen set's bank selection is sent.
bool ChooseSetForTrack(short h, short v, bool all);
// The set moves to the current track's output port (a plug-in's set binds to the plug-in).
void BindSetToTrackPort(ProgramNameSet* set);
// A set on a MIDI port that is not open, while the program tells ports apart by their devices.
bool IsSetPortUnavailable(const ProgramNameSet* set);
