#pragma once
// The preferences file: one file in the user's configuration folder ($XDG_CONFIG_HOME, else
// ~/.config, in the program's folder "velto", private to the user). Its data fork holds one
// fixed record of option values in the machine's byte order, followed by blocks of other
// subsystems; its resource fork holds the 'BMID' records and the other private resources of
// many subsystems. The resource fork is opened under a named mutex shared by every running
// copy: only the copy that created the mutex may change it.
//
// The data fork is replaced whole and atomically (a temporary file renamed over it), so a write
// that fails leaves the previous file as it was, and two copies writing at once leave one of
// the two complete files.

#include <string>
#include <vector>

#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacResources.h"
#include "platform/toolbox/MacTypes.h"
#include "shell/SetupRecord.h"

constexpr OSType kPreferencesFileType = FourCharCode("MPRF");
constexpr OSType kPreferencesCreator = FourCharCode("VLTx");
constexpr UInt16 kPreferencesVersion = 933;
constexpr UInt16 kOldestPreferencesVersion = 585;
constexpr Size kPreferencesRecordSize = 347;
constexpr Size kPreferencesColourBlockSize = 96;
constexpr ResID kSetupResourceId = 128;
constexpr ResID kPortTableResourceId = 133;

// A damaged preferences file (a record or block cut short or out of bounds).
constexpr OSErr kPreferencesDamagedErr = -9879;

// The option record in memory: the data fork's record image in the machine's byte order, read
// and written at the record's offsets. The owners of the fields take them from here.
extern UInt8 gPreferencesRecord[kPreferencesRecordSize];
UInt32 PrefU32(Size offset);
UInt16 PrefU16(Size offset);
UInt8 PrefU8(Size offset);
void SetPrefU32(Size offset, UInt32 value);
void SetPrefU16(Size offset, UInt16 value);
void SetPrefU8(Size offset, UInt8 value);

// Offsets of the fields that this file or its checks name.
enum : Size {
    kPrefVersion = 0,
    kPrefNoteGrid = 2,
    kPrefVerticalGrid = 3,
    kPrefMaxLoopTracks = 8,
    kPrefViewSetting = 20,
    kPrefViewSettingAgain = 24,
    kPrefPriorityClass = 37,
    kPrefLayoutFlags = 55,  // bit 0x200: the Transport stays in the frame
    kPrefOptionA = 59,
    kPrefDrumOptions = 80,        // bit 7 (kDrumMapsOff), bit 6 (kDrumStrikesInNoteColour)
    kPrefChaseFlags = 95,
    kPrefOptionG = 97,
    kPrefChaseSysexDelay = 99,
    kPrefScrollMode = 102,        // Switches > Playback Scrolling: 0 off, 1 the front window, 2 all
    kPrefDisplayMode = 109,       // Switches > SMPTE Display: 0 SMPTE times, 1 bars
    kPrefShowSysEx = 110,         // bit 0: SysEx messages shown in the Sequence window's note lanes
    kPrefVelocityStems = 111,
    kPrefTracksZoom = 116,
    kPrefDisplayOptions = 120,    // bit 5 (kDisplayNoDataBackground): no notes behind the data lanes
    kPrefSysExCount = 129,
    kPrefSysExSize = 131,
    kPrefReserved135 = 135,
    kPrefTimerKind = 138,
    kPrefWindowOptionByte = 143,  // bit 2 (kWindowColourBySelection): notes coloured by selection, else by channel
    kPrefShiftValue = 179,
    kPrefShiftFlag = 183,
    kPrefPlaybackBuffer = 184,
    kPrefRecordCountOffBars = 103,
    kPrefThruByte = 188,  // bit 0 automatic MIDI thru, bit 1 software audio thru
    kPrefShowAudioRegions = 247,
    kPrefRecordBuffer = 189,
    kPrefMmcBlock = 193,
    kPrefRecordBufferCount = 234,
    kPrefCaptureMinutes = 309,
    kPrefSyncOptions = 313,
    kPrefRegionsTieToTempo = 327,  // 1: audio regions keep their musical place when the tempo changes
    kPrefUndoLevels = 328,
    kPrefHelpOptions = 332,
    kPrefMovieSyncMode = 334,
    kPrefPlayBarColour = 335,     // a Windows colour value; 0: the colour scheme's
    kPrefScrollButton = 343,
    kPrefMidiInputBuffer = 345,
};
constexpr UInt8 kWindowColourBySelection = 0x04;
constexpr UInt8 kDisplayNoDataBackground = 0x20;
// Drum maps are neither built nor brought up to date; drum strikes take the note colour rather
// than their velocity's.
constexpr UInt8 kDrumMapsOff = 0x80;
constexpr UInt8 kDrumStrikesInNoteColour = 0x40;

// Values derived on reading.
extern UInt8 gSavedLayoutFlags;
// The layout flag word's bit for a Transport kept in the frame (clear: it floats).
constexpr UInt16 kLayoutTransportDocked = 0x200;
extern UInt32 gOptionAWorking;
extern UInt8 gVelocityStemsWorking;
extern UInt8 gLoadedTimerKind;  // read and not applied

// The trailing blocks of the data fork, kept for their owners (null when absent).
extern Handle gPrefsWindowLayoutBlock;
extern UInt8 gPrefsColourBlock[kPreferencesColourBlockSize];
extern Handle gPrefsMixerBlock;
extern Handle gPrefsProgramNameBlock;

// The 'BMID' records loaded at start-up for their owners (200, 500, 152, 160).
extern Handle gStartupBmid200;
extern Handle gStartupBmid500;
extern Handle gStartupBmid152;
extern Handle gStartupBmid160;

// Set when the setup record has unsaved changes (bit 3).
extern UInt8 gSetupOptionByte;
constexpr UInt8 kSetupChanged = 0x08;

// The preferences folder, the file's name and its spec (built once and kept).
std::string PreferencesFolderPath();
void PreferencesFileName(StringPtr name);
const FSSpec* PreferencesFileSpec();
// The default-outputs file beside it.
const FSSpec* DefaultOutputsFileSpec();

// The resource fork.
OSErr OpenPrefsFile(const FSSpec* spec, SInt8 permission, ResFileRefNum* refNum);
bool UsePrefsResFile();
void UseAppResFile();
void ClosePrefsFiles();
extern ResFileRefNum gPrefsResFile;
extern bool gPrefsForkReadOnly;  // another running copy holds the mutex, or writing was refused

// The data fork.
void ResetPreferenceValues();
SInt32 ReadPreferences();
OSErr WritePreferences(UInt8 timerKind);
OSErr SaveDefaultOutputs();
// Keeps a new help option word in the preferences file at once.
OSErr SaveHelpOptions(UInt16 word);
// Under the port-id option, every mixer channel's output layers get their port id and channel
// mask looked up again.
void RefreshMixerPortIds();
// The first MIDI input port takes the preferences' "no program changes in thru" option: with it
// set, program changes played in are recorded but not sent thru. Called whenever the
// preferences change.
void SyncInputPortOption();
// For every track of every section, the initial bank and program are read again from the
// program-name sets, unless the track's instrument definition gives them (the song reader
// passes the document's file version).
void ReloadInitialPrograms(UInt32 version);

// The 'BMID' records.
OSErr WriteBmidResource(Handle handle, ResID id, ConstStr255Param name, bool usePreferencesFile);
OSErr SaveSetupResource();

// For start-up: the stored Setup record (the preferences fork's, else the program's default)
// decoded into `out`. Returns the stored record's length, 0 when there is none (then `out` is
// unchanged).
Size ReadSetupRecord(SetupSettings* out);

// The record as written, and reading one from bytes (for tests and tools): the value checks are
// the same as for the file.
std::vector<UInt8> BuildPreferencesBytes();
OSErr ParsePreferencesBytes(const UInt8* bytes, Size size, SInt32* recordRead);

// The MIDI input ring size rule: rounded down to a power of two from 64 to 32,768.
UInt32 CheckMidiInputBufferSize(UInt32 entries);

// Forgets the cached specs and the open fork (tests that change HOME).
void ForgetPreferencesFile();
