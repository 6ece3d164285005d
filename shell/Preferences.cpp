// The preferences file: its place, the data fork's record with its version gates and value
// checks, the resource fork under the cross-process mutex, and the 'BMID' records.

#include "shell/Preferences.h"

#include "platform/toolbox/Endian.h"
#include "shell/ColorSchemes.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

#include "midi/MidiClock.h"
#include "midi/InputPorts.h"
#include "midi/prefs_services.h"
#include "platform/win32/WinKernel.h"
#include "midi/Engine.h"
#include "platform/toolbox/MacMemory.h"
#include "songdb/MixerTable.h"
#include "songdb/Outputs.h"
#include "shell/ErrorReporter.h"
#include "shell/GuardedMemory.h"
#include "shell/FileLayer.h"
#include "shell/PStrings.h"
#include "shell/SetupRecord.h"
#include "shell/AppGlobals.h"
#include "shell/PreferencesDialog.h"
#include "shell/SwitchesMenu.h"
#include "shell/FloatingWindows.h"
#include "shell/prefs_services.h"
#include "shell/HelpTags.h"
#include "songdb/Chase.h"
#include "songdb/SongModel.h"
#include "songdb/WindowPlacements.h"
#include "songdb/ProgramNames.h"
#include "songdb/Conductor.h"
#include "songdb/Undo.h"
#include "editors/conductor/ConductorList.h"
#include "editors/sequence/PlayCursorFollow.h"

UInt8 gPreferencesRecord[kPreferencesRecordSize];
UInt8 gSavedLayoutFlags = 0;
UInt32 gOptionAWorking = 0;
UInt8 gVelocityStemsWorking = 0;
UInt8 gLoadedTimerKind = 3;
Handle gPrefsWindowLayoutBlock = nullptr;
UInt8 gPrefsColourBlock[kPreferencesColourBlockSize];
Handle gPrefsMixerBlock = nullptr;
Handle gPrefsProgramNameBlock = nullptr;
Handle gStartupBmid200 = nullptr;
Handle gStartupBmid500 = nullptr;
Handle gStartupBmid152 = nullptr;
Handle gStartupBmid160 = nullptr;
UInt8 gSetupOptionByte = 0;
ResFileRefNum gPrefsResFile = kResFileNotOpened;
bool gPrefsForkReadOnly = false;

namespace {

constexpr OSType kBmidType = FourCharCode("BMID");
constexpr UInt32 kMaxBlockBytes = 16u << 20;  // no block of the file is larger
constexpr Size kMaxPreferencesFile = 64 << 20;

bool gSpecsMade = false;
FSSpec gPrefsSpec;
FSSpec gOutputsSpec;
bool gMutexChecked = false;
HANDLE gPrefsMutex = nullptr;
bool gPrefsMutexOwned = false;

// ---------------------------------------------------------------------------------------------
// The record's fields, in file order, with the version from which each is read. A field whose
// version is not reached is skipped (its bytes are there) before offset 209 and ends the record
// from there on.

struct PrefField {
    Size offset;
    Size width;
    UInt16 fromVersion;
};

constexpr PrefField kFields[] = {
    {0, 2, 0},     {2, 1, 0},     {3, 1, 922},   {4, 4, 0},     {8, 4, 0},     {12, 4, 0},    {16, 4, 0},
    {20, 4, 0},    {24, 4, 0},    {28, 4, 0},    {32, 4, 0},    {36, 1, 0},    {37, 1, 0},    {38, 4, 0},
    {42, 4, 0},    {46, 4, 0},    {50, 4, 0},    {54, 1, 0},    {55, 2, 0},    {57, 2, 0},    {59, 4, 0},
    {63, 4, 0},    {67, 2, 0},    {69, 2, 0},    {71, 4, 0},    {75, 4, 0},    {79, 1, 0},    {80, 1, 0},
    {81, 1, 0},    {82, 1, 0},    {83, 4, 0},    {87, 2, 0},    {89, 2, 0},    {91, 4, 0},    {95, 2, 0},
    {97, 2, 0},    {99, 2, 0},    {101, 1, 0},   {102, 1, 0},   {103, 4, 0},   {107, 2, 0},   {109, 1, 0},
    {110, 1, 0},   {111, 1, 0},   {112, 4, 0},   {116, 4, 0},   {120, 1, 0},   {121, 4, 0},   {125, 4, 0},
    {129, 2, 0},   {131, 4, 0},   {135, 1, 0},   {136, 1, 0},   {137, 1, 0},   {138, 1, 0},   {139, 1, 0},
    {140, 1, 0},   {141, 2, 0},   {143, 1, 0},   {144, 1, 0},   {145, 1, 0},   {146, 1, 0},   {147, 10, 0},
    {157, 16, 0},  {173, 4, 0},   {177, 2, 0},   {179, 4, 0},   {183, 1, 0},   {184, 4, 0},   {188, 1, 0},
    {189, 4, 0},   {193, 12, 903}, {205, 4, 0},  {209, 24, 905}, {233, 1, 905}, {234, 4, 912}, {238, 4, 915},
    {242, 4, 915}, {246, 1, 915}, {247, 1, 915}, {248, 4, 917}, {252, 4, 917}, {256, 12, 918}, {268, 40, 918},
    {308, 1, 918}, {309, 4, 919}, {313, 4, 919}, {317, 4, 919}, {321, 2, 920}, {323, 4, 920}, {327, 1, 925},
    {328, 4, 926}, {332, 2, 927}, {334, 1, 928}, {335, 4, 930}, {339, 4, 931}, {343, 2, 932}, {345, 2, 933},
};
constexpr Size kFirstStoppingOffset = 209;

// Fields that are read and not applied.
bool SkippedOnRead(Size offset)
{
    return offset == kPrefViewSettingAgain || offset == kPrefReserved135 || offset == 177 || offset == 205;
}

void AppendBlob(std::vector<UInt8>* out, Handle h)
{
    const Size n = h ? GetHandleSize(h) : 0;
    AppendBE32(out, static_cast<UInt32>(n));
    if (n > 0) out->insert(out->end(), reinterpret_cast<UInt8*>(*h), reinterpret_cast<UInt8*>(*h) + n);
}

// A blob from the bytes at *pos; false when it does not fit.
bool TakeBlob(const UInt8* bytes, Size size, Size* pos, Handle* out)
{
    *out = nullptr;
    if (*pos + 4 > size) return false;
    const UInt32 n = GetBE32(bytes + *pos);
    *pos += 4;
    if (n > kMaxBlockBytes || static_cast<Size>(n) > size - *pos) return false;
    if (n == 0) return true;
    Handle h = NewHandle(static_cast<Size>(n));
    if (!h) return false;
    std::memcpy(*h, bytes + *pos, n);
    *pos += n;
    *out = h;
    return true;
}

void ReplaceHandle(Handle* slot, Handle value)
{
    DisposeHandle(*slot);
    *slot = value;
}

UInt32 Clamp(UInt32 v, UInt32 lo, UInt32 hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// The record's values as the Preferences dialog would accept them.
void CheckRecordValues(UInt8* r)
{
    auto u32 = [&](Size o) { return GetLE(r + o, 4); };
    auto set32 = [&](Size o, UInt32 v) { PutLE(r + o, 4, v); };
    if (u32(kPrefMaxLoopTracks) > 98) set32(kPrefMaxLoopTracks, 1);
    if (r[kPrefPriorityClass] > 3) r[kPrefPriorityClass] = 3;
    const UInt16 chase = static_cast<UInt16>(GetLE(r + kPrefChaseFlags, 2));
    if (!(chase & kChaseSet)) PutLE(r + kPrefChaseFlags, 2, chase | kChaseOnPlay | kChaseOnRecord | kChaseSet);
    if (u32(kPrefTracksZoom) == 0) set32(kPrefTracksZoom, 6);
    if (GetLE(r + kPrefSysExCount, 2) == 0) {
        PutLE(r + kPrefSysExCount, 2, 4);
        set32(kPrefSysExSize, 8192);
    }
    set32(kPrefSysExSize, Clamp(u32(kPrefSysExSize), 0, 2048u * 1024u));
    if (r[kPrefShiftFlag] == 0) {
        r[kPrefShiftFlag] = 1;
        set32(kPrefShiftValue, 1);
    }
    if (u32(kPrefPlaybackBuffer) == 0) set32(kPrefPlaybackBuffer, 61440);
    set32(kPrefPlaybackBuffer, Clamp(u32(kPrefPlaybackBuffer), 4u * 1024u, 512u * 1024u));
    if (u32(kPrefRecordBuffer) == 0) set32(kPrefRecordBuffer, 131072);
    set32(kPrefRecordBuffer, Clamp(u32(kPrefRecordBuffer), 4u * 1024u, 512u * 1024u));
    set32(kPrefRecordBufferCount, Clamp(u32(kPrefRecordBufferCount), 2, 8));
    const SInt32 minutes = static_cast<SInt32>(u32(kPrefCaptureMinutes));
    const SInt32 magnitude = minutes < 0 ? (minutes < -500 ? 500 : -minutes) : (minutes > 500 ? 500 : minutes);
    const SInt32 checked = magnitude < 1 ? 1 : magnitude;
    set32(kPrefCaptureMinutes, static_cast<UInt32>(minutes < 0 ? -checked : checked));
    set32(kPrefUndoLevels, Clamp(u32(kPrefUndoLevels), 1, 2048));
    const SInt16 button = static_cast<SInt16>(GetLE(r + kPrefScrollButton, 2));
    if (button > 126) PutLE(r + kPrefScrollButton, 2, 126);
    if (button < -128) PutLE(r + kPrefScrollButton, 2, static_cast<UInt16>(-128));
    if (r[kPrefMovieSyncMode] > 1) r[kPrefMovieSyncMode] = 1;
    PutLE(r + kPrefMidiInputBuffer, 2, CheckMidiInputBufferSize(GetLE(r + kPrefMidiInputBuffer, 2)));
}

std::string SpecPathOf(const FSSpec* spec)
{
    char path[kMaxNativePath];
    if (FSSpecToNativePathName(spec, path, sizeof path, kFullNativePath) != noErr) return {};
    return path;
}

void ReportDamaged(OSErr err)
{
    ReportError(err != noErr ? err : kPreferencesDamagedErr);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Field access.

UInt32 PrefU32(Size o) { return GetLE(gPreferencesRecord + o, 4); }
UInt16 PrefU16(Size o) { return static_cast<UInt16>(GetLE(gPreferencesRecord + o, 2)); }
UInt8 PrefU8(Size o) { return gPreferencesRecord[o]; }
void SetPrefU32(Size o, UInt32 v) { PutLE(gPreferencesRecord + o, 4, v); }
void SetPrefU16(Size o, UInt16 v) { PutLE(gPreferencesRecord + o, 2, v); }
void SetPrefU8(Size o, UInt8 v) { gPreferencesRecord[o] = v; }

UInt32 CheckMidiInputBufferSize(UInt32 entries)
{
    UInt32 size = 64;
    while (size < 32768 && size * 2 <= entries) size *= 2;
    return size;
}

// ---------------------------------------------------------------------------------------------
// Name and place.

std::string PreferencesFolderPath()
{
    std::string base;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
        base = config;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::string(home) + "/.config";
    } else {
        base = "/tmp";
    }
    return base + "/velto";
}

// The application name from the string table, or the program's own name before start-up has
// read it.
static const char* AppNameText() { return gAppName[0] ? gAppName : "Velto"; }

void PreferencesFileName(StringPtr name)
{
    CToPString(AppNameText(), name);
    Str255 suffix;
    CToPString(" 7w Preferences", suffix);
    AppendPString(name, suffix);
    if (name[0] > 31) name[0] = 31;
}

static void MakeSpecs()
{
    if (gSpecsMade) return;
    const std::string folder = PreferencesFolderPath();
    // The folder is the user's own: created private, never widened.
    std::string partial;
    for (size_t i = 1; i <= folder.size(); ++i) {
        if (i == folder.size() || folder[i] == '/') {
            partial = folder.substr(0, i);
            if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) break;
        }
    }
    Str255 name;
    PreferencesFileName(name);
    std::string leaf(reinterpret_cast<char*>(name + 1), name[0]);
    NativePathNameToFSSpec((folder + "/" + leaf).c_str(), &gPrefsSpec, 0);
    // The default-outputs file: the name without its last character, then "outputs".
    leaf.pop_back();
    NativePathNameToFSSpec((folder + "/" + leaf + "outputs").c_str(), &gOutputsSpec, 0);
    gSpecsMade = true;
}

const FSSpec* PreferencesFileSpec()
{
    MakeSpecs();
    return &gPrefsSpec;
}

const FSSpec* DefaultOutputsFileSpec()
{
    MakeSpecs();
    return &gOutputsSpec;
}

void ForgetPreferencesFile()
{
    ClosePrefsFiles();
    gSpecsMade = false;
    if (gPrefsMutex) CloseHandle(gPrefsMutex);
    gPrefsMutex = nullptr;
    gPrefsMutexOwned = false;
    gMutexChecked = false;
    gPrefsForkReadOnly = false;
}

// ---------------------------------------------------------------------------------------------
// The resource fork.

OSErr OpenPrefsFile(const FSSpec* spec, SInt8 permission, ResFileRefNum* refNum)
{
    *refNum = kResFileNotOpened;
    if (!gMutexChecked) {
        gMutexChecked = true;
        std::string name = "Global\\";
        name += AppNameText();
        name += "PRFMTX";
        gPrefsMutex = CreateMutexA(nullptr, TRUE, name.c_str());
        bool owned = gPrefsMutex != nullptr;
        if (owned && GetLastError() == ERROR_ALREADY_EXISTS) {
            // The mutex is there: it is another running copy's when it cannot be taken at once.
            const DWORD wait = WaitForSingleObject(gPrefsMutex, 0);
            owned = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
        }
        if (!owned) {
            // Another running copy owns the fork: this one only reads it.
            if (gPrefsMutex) CloseHandle(gPrefsMutex);
            gPrefsMutex = nullptr;
            gPrefsForkReadOnly = true;
        } else {
            gPrefsMutexOwned = true;  // kept for the life of the process
        }
    }
    if (gPrefsForkReadOnly) permission = fsRdPerm;
    ResFileRefNum ref = FSpOpenResFile(spec, permission);
    if (ref != kResFileNotOpened) {
        *refNum = ref;
        return noErr;
    }
    OSErr err = ResError();
    // A fork is created only when none exists (no file, or no fork beside it); a fork that is
    // there but cannot be opened is never replaced by an empty one.
    if (gPrefsForkReadOnly || (err != fnfErr && err != eofErr)) return err != noErr ? err : resFNotFound;
    if (err == fnfErr) {
        const OSErr created = FSpCreate(spec, kPreferencesCreator, kPreferencesFileType, smSystemScript);
        if (created != noErr && created != dupFNErr) return created;
        ref = FSpOpenResFile(spec, permission);
        if (ref != kResFileNotOpened) {
            *refNum = ref;
            return noErr;
        }
        err = ResError();
        if (err != eofErr) return err;
    }
    FSpCreateResFile(spec, kPreferencesCreator, kPreferencesFileType, smSystemScript);
    if (ResError() != noErr) return ResError();
    ref = FSpOpenResFile(spec, fsRdWrPerm);
    if (ref == kResFileNotOpened) return ResError();
    *refNum = ref;
    return noErr;
}

bool UsePrefsResFile()
{
    if (gPrefsResFile == kResFileNotOpened) {
        ResFileRefNum ref;
        OSErr err = OpenPrefsFile(PreferencesFileSpec(), fsRdWrPerm, &ref);
        if (err != noErr && !gPrefsForkReadOnly) {
            ReportError(err);
            gPrefsForkReadOnly = true;
            err = OpenPrefsFile(PreferencesFileSpec(), fsRdPerm, &ref);
        }
        if (err != noErr) return false;
        gPrefsResFile = ref;
    }
    UseResFile(gPrefsResFile);
    return ResError() == noErr;
}

void UseAppResFile()
{
    if (gPrefsResFile != kResFileNotOpened && gAppResFile != kResFileNotOpened) UseResFile(gAppResFile);
}

void ClosePrefsFiles()
{
    if (gPrefsResFile != kResFileNotOpened) CloseResFile(gPrefsResFile);
    gPrefsResFile = kResFileNotOpened;
}

// ---------------------------------------------------------------------------------------------
// The data fork.

void ResetPreferenceValues()
{
    std::memset(gPreferencesRecord, 0, sizeof gPreferencesRecord);
    SetPrefU16(kPrefVersion, kPreferencesVersion);
    // The Transport starts in the frame until the user floats it.
    SetPrefU16(kPrefLayoutFlags, kLayoutTransportDocked);
    SetPrefU8(kPrefPriorityClass, 3);
    SetPrefU16(kPrefChaseFlags, 0xFC1D);
    SetPrefU16(kPrefChaseSysexDelay, 7);
    SetPrefU32(kPrefTracksZoom, 6);
    SetPrefU16(kPrefSysExCount, 4);
    SetPrefU32(kPrefSysExSize, 8192);
    SetPrefU32(kPrefShiftValue, 1);
    SetPrefU8(kPrefShiftFlag, 1);
    SetPrefU32(kPrefPlaybackBuffer, 61440);
    SetPrefU32(kPrefRecordBuffer, 131072);
    SetPrefU32(kPrefRecordBufferCount, 4);
    SetPrefU32(kPrefCaptureMinutes, static_cast<UInt32>(-60));
    SetPrefU32(kPrefUndoLevels, 48);
    SetPrefU8(kPrefMovieSyncMode, 1);
    SetPrefU16(kPrefScrollButton, static_cast<UInt16>(-1));
    SetPrefU16(kPrefMidiInputBuffer, 1024);
    SetPrefU8(kPrefTimerKind, 3);
    // Notes take the note and selected-note colours until the user chooses channel colours: a
    // new preferences file holds no colours of its own for the channels.
    SetPrefU8(kPrefWindowOptionByte, kWindowColourBySelection);
    // Automatic MIDI Thru and Software Audio Thru on: what is played in is heard on the armed
    // track, MIDI or audio.
    SetPrefU8(kPrefThruByte, 0x03);
    // Audio lanes show their regions' boxes.
    SetPrefU8(kPrefShowAudioRegions, 1);
    // Recording: a bar of count-off, and Record Loop makes up to eight takes.
    SetPrefU32(kPrefMaxLoopTracks, 8);
    SetPrefU32(kPrefRecordCountOffBars, 1);
    // Machine control: 100 ms between commands, master id 127 (all devices; stored less one).
    SetPrefU32(kPrefMmcBlock, 100);
    SetPrefU32(kPrefMmcBlock + 6, 126);
    std::memset(gPrefsColourBlock, 0, sizeof gPrefsColourBlock);
    gSavedLayoutFlags = 0;
    gOptionAWorking = 0;
    // The windows follow playback in the front window, and positions show as bars.
    SetPrefU8(kPrefScrollMode, 1);
    SetPrefU8(kPrefDisplayMode, 1);
    // Notes show their velocity stems until the switch turns them off.
    SetPrefU8(kPrefVelocityStems, 1);
    gVelocityStemsWorking = 1;
    gLoadedTimerKind = 3;
}

std::vector<UInt8> BuildPreferencesBytes()
{
    SetPrefU16(kPrefVersion, kPreferencesVersion);
    SetPrefU32(kPrefViewSettingAgain, PrefU32(kPrefViewSetting));
    SetPrefU8(kPrefReserved135, 0);
    SetPrefU32(kPrefUndoLevels, static_cast<UInt32>(gUndoLevels));
    SetPrefU16(kPrefMidiInputBuffer, static_cast<UInt16>(CheckMidiInputBufferSize(gMidiInputBufferSize)));
    StoreSwitchOptions();
    std::vector<UInt8> out(gPreferencesRecord, gPreferencesRecord + kPreferencesRecordSize);
    AppendBlob(&out, gPrefsWindowLayoutBlock);
    out.insert(out.end(), gPrefsColourBlock, gPrefsColourBlock + kPreferencesColourBlockSize);
    // The mixer channels without their handles (written with no flags).
    Handle mixer = gMixerTable;
    if (mixer) {
        const Size n = GetHandleSize(mixer);
        AppendBE32(&out, static_cast<UInt32>(n));
        const Size start = static_cast<Size>(out.size());
        out.insert(out.end(), reinterpret_cast<UInt8*>(*mixer), reinterpret_cast<UInt8*>(*mixer) + n);
        for (Size c = 0; c + kMixerChannelSize <= n; c += kMixerChannelSize) {
            auto* channel = reinterpret_cast<MixerChannel*>(out.data() + start + c);
            for (HandleSlot* slot : {&channel->knobSysEx, &channel->faderSysEx, &channel->audioState}) slot->clear();
        }
    } else {
        AppendBlob(&out, gPrefsMixerBlock);
    }
    // The program-name table with its lists, as the program-names file holds it.
    if (gProgramNameSets) {
        std::vector<UInt8> names;
        WriteNameTable(&names);
        AppendBE32(&out, static_cast<UInt32>(names.size()));
        out.insert(out.end(), names.begin(), names.end());
    } else {
        AppendBlob(&out, gPrefsProgramNameBlock);
    }
    return out;
}

OSErr ParsePreferencesBytes(const UInt8* bytes, Size size, SInt32* recordRead)
{
    *recordRead = 0;
    if (size < 2) return size == 0 ? noErr : kPreferencesDamagedErr;
    const UInt16 version = static_cast<UInt16>(GetLE(bytes, 2));
    if (version < kOldestPreferencesVersion) return noErr;  // ignored, defaults stay
    UInt8 r[kPreferencesRecordSize];
    std::memcpy(r, gPreferencesRecord, sizeof r);
    Size pos = 0;
    for (const PrefField& f : kFields) {
        if (version < f.fromVersion) {
            if (f.offset >= kFirstStoppingOffset) break;
            if (f.offset + f.width > size) return kPreferencesDamagedErr;
            pos = f.offset + f.width;
            continue;
        }
        if (f.offset + f.width > size) return kPreferencesDamagedErr;
        if (!SkippedOnRead(f.offset)) std::memcpy(r + f.offset, bytes + f.offset, f.width);
        pos = f.offset + f.width;
    }
    // Version rules.
    if (version < 922 && r[kPrefNoteGrid] != 0) r[kPrefNoteGrid] = bytes[3] == 0 ? 2 : 1;
    if (version < 922) r[kPrefVerticalGrid] = gPreferencesRecord[kPrefVerticalGrid];
    UInt16 optionG = static_cast<UInt16>(GetLE(r + kPrefOptionG, 2));
    if (version < 789) optionG |= 0x0400;
    PutLE(r + kPrefOptionG, 2, optionG);
    // Option word G is also the low half of the sync option word.
    PutLE(r + kPrefSyncOptions, 4, (GetLE(r + kPrefSyncOptions, 4) & 0xFFFF0000u) | optionG);
    if (version < 916) r[kPrefScrollMode] ^= 0x01;
    if (version < 928) r[kPrefMovieSyncMode] = 1;
    CheckRecordValues(r);

    // The trailing blocks (not for files newer than this program).
    Handle layout = nullptr, mixer = nullptr, names = nullptr;
    UInt8 colours[kPreferencesColourBlockSize];
    std::memcpy(colours, gPrefsColourBlock, sizeof colours);
    bool blocksOk = true;
    if (version <= kPreferencesVersion) {
        blocksOk = TakeBlob(bytes, size, &pos, &layout);
        if (blocksOk) {
            if (pos + kPreferencesColourBlockSize > size) {
                blocksOk = false;
            } else {
                std::memcpy(colours, bytes + pos, kPreferencesColourBlockSize);
                pos += kPreferencesColourBlockSize;
            }
        }
        blocksOk = blocksOk && TakeBlob(bytes, size, &pos, &mixer) && TakeBlob(bytes, size, &pos, &names);
        if (blocksOk && mixer && GetHandleSize(mixer) % kMixerChannelSize != 0) blocksOk = false;
    }
    // The record is good: it is taken over even when a block after it is damaged.
    std::memcpy(gPreferencesRecord, r, sizeof r);
    gSavedLayoutFlags = static_cast<UInt8>(PrefU16(kPrefLayoutFlags) & 0xFF);
    gOptionAWorking = PrefU32(kPrefOptionA);
    gVelocityStemsWorking = PrefU8(kPrefVelocityStems);
    gLoadedTimerKind = PrefU8(kPrefTimerKind);
    *recordRead = 1;
    if (!blocksOk) {
        DisposeHandle(layout);
        DisposeHandle(mixer);
        DisposeHandle(names);
        return kPreferencesDamagedErr;
    }
    if (version <= kPreferencesVersion) {
        ReplaceHandle(&gPrefsWindowLayoutBlock, layout);
        std::memcpy(gPrefsColourBlock, colours, sizeof colours);
        ReplaceHandle(&gPrefsMixerBlock, mixer);
        ReplaceHandle(&gPrefsProgramNameBlock, names);
    }
    return noErr;
}

static void ApplyRecordValues(SInt32 recordRead)
{
    if (!recordRead) return;
    gTransportSavedFloating = !(PrefU16(kPrefLayoutFlags) & kLayoutTransportDocked);
    gSmpteDisplay = PrefU8(kPrefDisplayMode) == 0;
    gPlaybackScrollOption = static_cast<UInt8>(std::min<int>(PrefU8(kPrefScrollMode), 2));
    ApplyDisplayOptions();
    LoadSwitchOptions();
    // The colour block's note colour (offset 0) and selected-note colour (offset 6) go into
    // the colour record.
    std::memcpy(gNoteColour, gPrefsColourBlock + 0, 3);
    std::memcpy(gSelectedNoteColour, gPrefsColourBlock + 6, 3);
    if (gPrefsProgramNameBlock) {
        // A damaged block leaves the table as it was; the program-names file read after it
        // usually replaces it anyway.
        Handle table = nullptr;
        const OSErr err = ReadNameTable(reinterpret_cast<const UInt8*>(*gPrefsProgramNameBlock),
                                        GetHandleSize(gPrefsProgramNameBlock), PrefU16(kPrefVersion), &table);
        if (err == noErr) InstallProgramNameSets(table);
        else DisposeProgramNameSets(table, true);
    }
    const SInt32 levels = static_cast<SInt32>(PrefU32(kPrefUndoLevels));
    if (PrefU16(kPrefVersion) >= 926 && levels != gUndoLevels) SetUndoLevels(levels);
    const UInt32 ring = PrefU16(kPrefMidiInputBuffer);
    if (PrefU16(kPrefVersion) >= 933 && ring != gMidiInputBufferSize) ReallocateMidiInputRings(ring);
    LoadChaseOptions();
}

static void LoadStartupResources()
{
    if (!UsePrefsResFile()) return;
    auto load = [](ResID id, Handle* slot) {
        Handle h = Get1Resource(kBmidType, id);
        if (h) DetachResource(h);
        ReplaceHandle(slot, h);
    };
    load(200, &gStartupBmid200);
    load(500, &gStartupBmid500);
    // Its first word is kept in either byte order: a value above 128 was stored swapped.
    if (gStartupBmid500 && GetHandleSize(gStartupBmid500) >= 2) {
        UInt8* w = reinterpret_cast<UInt8*>(*gStartupBmid500);
        UInt16 first;
        std::memcpy(&first, w, 2);
        if (first > 128) std::swap(w[0], w[1]);
    }
    load(152, &gStartupBmid152);
    load(160, &gStartupBmid160);
    UseAppResFile();
}

// The part of loading that runs whether or not the data fork was read: the floating windows,
// the window placements, the program-name sets, the colour scheme, the transport's size mode
// and the help options.
static void ApplyLoadedSettings(SInt32 recordRead)
{
    if (gMixerSavedFloating && !gMixerFloating) DoSwitchesMenuCommand(17);
    UInt8 frame[8];
    UInt8 layoutByte = 0;
    const SInt16 placedScheme = ReadWindowPlacements(frame, &layoutByte);
    // The placements hold the Transport in the frame (it is put back there before they are
    // saved); it floats from that place.
    if (gTransportSavedFloating && !gTransportFloating) DoSwitchesMenuCommand(16);
    LoadProgramNameSets();
    SInt16 scheme = placedScheme != 0 ? placedScheme : gCurrentSchemeId;
    if (scheme == 0 || (recordRead && PrefU16(kPrefVersion) <= 912)) scheme = kGoldenScheme;
    gCurrentSchemeId = scheme;
    SelectColorScheme(true, gColorSchemeOption);
    SyncTransportSizeMode();
    ApplyHelpOptions(PrefU16(kPrefHelpOptions));
}

SInt32 ReadPreferences()
{
    // Defaults first: a missing file, an older one or a damaged one leaves them standing.
    ResetPreferenceValues();
    SInt32 recordRead = 0;
    FileHandle fh = kInvalidFileHandle;
    if (OpenFileSpec(PreferencesFileSpec(), kFileReadPermission, &fh) == noErr) {
        SInt64 size = 0;
        OSErr err = GetFileEOF64(fh, &size);
        std::vector<UInt8> bytes;
        if (err == noErr && (size < 0 || size > kMaxPreferencesFile)) err = kPreferencesDamagedErr;
        if (err == noErr) {
            bytes.resize(static_cast<size_t>(size));
            SInt32 count = static_cast<SInt32>(size);
            if (count > 0) err = ReadFileBytes(fh, &count, bytes.data());
            if (err == noErr && count != static_cast<SInt32>(size)) err = kPreferencesDamagedErr;
        }
        CloseFileHandle(fh);
        if (err == noErr) err = ParsePreferencesBytes(bytes.data(), static_cast<Size>(bytes.size()), &recordRead);
        // A damaged file is reported; start-up goes on with what could be read.
        if (err != noErr) ReportDamaged(err);
        ApplyRecordValues(recordRead);
    }
    LoadStartupResources();
    ApplyLoadedSettings(recordRead);
    return recordRead;
}

void SyncInputPortOption()
{
    const bool filter = (gSetupSettings.transportOptions & kTransportNoThruPrograms) != 0;
    SetFirstInputPortFlags(static_cast<UInt8>(~kPortFiltersPrograms), filter ? kPortFiltersPrograms : 0);
}

void RefreshMixerPortIds()
{
    if (!(gMidiOptionByte & kPortIdOption) || !gMixerTable) return;
    const UInt32 n = MixerRecordCount();
    for (UInt32 c = 0; c < n; ++c)
        for (int layer = 0; layer < 8; ++layer) RefreshChannelLayerPort(c, layer);
}

static void ReloadTrackPrograms(void*)
{
    if (!TrackInstrumentGivesPrograms()) ReadInitialBankAndProgram();
}

void ReloadInitialPrograms(UInt32 version)
{
    (void)version;  // the program-name sets read every version the same way here
    const UInt8 savedStop = gStopFlag;
    gStopFlag = 0;
    ForEachSectionDeep([](void*) { ForEachTrack(ReloadTrackPrograms, nullptr); }, nullptr);
    gStopFlag = savedStop;
}

static OSErr WriteWholeFile(const FSSpec* target, const std::vector<UInt8>& bytes, OSType type, OSType creator)
{
    const std::string path = SpecPathOf(target);
    if (path.empty()) return bdNamErr;
    const std::string temp = path + ".new-" + std::to_string(getpid());
    FSSpec tempSpec;
    NativePathNameToFSSpec(temp.c_str(), &tempSpec, 0);
    FSpDelete(&tempSpec);  // a leftover of a copy that died while writing
    OSErr err = FSpCreate(&tempSpec, creator, type, smSystemScript);
    if (err != noErr) return err;
    HANDLE file = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        err = MapPlatformErrorToOSErr(GetLastError());
    } else {
        DWORD written = 0;
        if (!bytes.empty() && !WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
            err = MapPlatformErrorToOSErr(GetLastError());
        else if (written != bytes.size())
            err = dskFulErr;
        // The data is on the disk before the new file takes the old one's place.
        if (err == noErr && !FlushFileBuffers(file)) err = MapPlatformErrorToOSErr(GetLastError());
        if (!CloseHandle(file) && err == noErr) err = ioErr;
    }
    if (err == noErr && !MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        err = MapPlatformErrorToOSErr(GetLastError());
    if (err != noErr) FSpDelete(&tempSpec);  // the old file stays as it was
    return err;
}

OSErr WritePreferences(UInt8 timerKind)
{
    SetPrefU8(kPrefTimerKind, timerKind);
    const UInt16 layout = PrefU16(kPrefLayoutFlags);
    SetPrefU16(kPrefLayoutFlags, static_cast<UInt16>(gTransportFloating ? layout & ~kLayoutTransportDocked
                                                                       : layout | kLayoutTransportDocked));
    const std::vector<UInt8> bytes = BuildPreferencesBytes();
    const OSErr err = WriteWholeFile(PreferencesFileSpec(), bytes, kPreferencesFileType, kPreferencesCreator);
    if (err == noErr) {
        WritePortTableResource();
        const OSErr outputs = SaveDefaultOutputs();
        if (outputs != noErr) ReportError(outputs);
    } else {
        ReportError(err);
    }
    FixUpTimingAfterPreferences();
    return err;
}

OSErr SaveHelpOptions(UInt16 word)
{
    SetPrefU16(kPrefHelpOptions, word);
    if (gPrefsForkReadOnly) return wrPermErr;  // another running copy owns the file
    // Only the word changes in a file that exists: the rest of what it keeps stays as the
    // Preferences dialog last saved it.
    const std::string path = SpecPathOf(PreferencesFileSpec());
    std::vector<UInt8> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        UInt8 chunk[4096];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(f);
    }
    if (bytes.size() >= kPrefHelpOptions + 2 && GetLE(bytes.data(), 2) >= 927) {
        PutLE(bytes.data() + kPrefHelpOptions, 2, word);
    } else {
        bytes = BuildPreferencesBytes();
    }
    return WriteWholeFile(PreferencesFileSpec(), bytes, kPreferencesFileType, kPreferencesCreator);
}

OSErr SaveDefaultOutputs()
{
    std::vector<UInt8> bytes;
    const OSErr err = BuildDefaultOutputsBytes(&bytes);
    if (err != noErr) return err;
    return WriteWholeFile(DefaultOutputsFileSpec(), bytes, 0, kPreferencesCreator);
}

// ---------------------------------------------------------------------------------------------
// 'BMID' records.

OSErr WriteBmidResource(Handle handle, ResID id, ConstStr255Param name, bool usePreferencesFile)
{
    if (!handle) return nilHandleErr;
    if (usePreferencesFile) {
        if (!UsePrefsResFile()) return resFNotFound;
        if (gPrefsForkReadOnly) {
            UseAppResFile();
            return wrPermErr;  // another running copy owns the fork
        }
    }
    if (Handle old = Get1Resource(kBmidType, id)) {
        RemoveResource(old);
        DisposeHandle(old);
    }
    if (name && name[0]) {
        if (Handle old = Get1NamedResource(kBmidType, name)) {
            RemoveResource(old);
            DisposeHandle(old);
        }
    }
    AddResource(handle, kBmidType, id, name ? name : reinterpret_cast<ConstStr255Param>("\0"));
    OSErr err = ResError();
    if (err == noErr) {
        WriteResource(handle);
        err = ResError();
        DetachResource(handle);
    }
    if (usePreferencesFile) UseAppResFile();
    return err;
}

// ---------------------------------------------------------------------------------------------
// The Setup record.

// The stored Setup record: the preferences fork's own, else the default the program carries
// (the resource chain is searched from the preferences fork down). A copy: the resource
// itself stays with its file.
static Handle CopyStoredSetupRecord()
{
    if (!UsePrefsResFile()) return nullptr;
    Handle stored = GetResource(kBmidType, kSetupResourceId);
    Handle copy = nullptr;
    if (stored) {
        LoadResource(stored);
        if (*stored && CopyHandleSafe(stored, &copy) != noErr) copy = nullptr;
    }
    UseAppResFile();
    return copy;
}

Size ReadSetupRecord(SetupSettings* out)
{
    Handle h = CopyStoredSetupRecord();
    if (!h) return 0;
    const Size size = GetHandleSize(h);
    DecodeSetupRecord(reinterpret_cast<const UInt8*>(*h), size, out);
    DisposeHandle(h);
    return size;
}

OSErr SaveSetupResource()
{
    if (!(gSetupOptionByte & kSetupChanged)) return noErr;
    Handle stored = CopyStoredSetupRecord();
    if (!stored) return noErr;  // a missing record is not written
    const Size storedSize = GetHandleSize(stored);
    std::vector<UInt8> before(reinterpret_cast<UInt8*>(*stored), reinterpret_cast<UInt8*>(*stored) + storedSize);
    SetHandleSize(stored, kSetupRecordSize);
    OSErr err = MemError();
    if (err == noErr) {
        if (storedSize < kSetupRecordSize) std::memset(*stored + storedSize, 0, kSetupRecordSize - storedSize);
        EncodeSetupRecord(gSetupSettings, reinterpret_cast<UInt8*>(*stored));
        const bool same = static_cast<Size>(before.size()) == kSetupRecordSize &&
                          std::memcmp(before.data(), *stored, kSetupRecordSize) == 0;
        if (!same) {
            Str255 name;
            CToPString("Setup", name);
            err = WriteBmidResource(stored, kSetupResourceId, name, true);
            if (err != noErr) ReportError(err);
        }
        if (err == noErr) gSetupOptionByte &= static_cast<UInt8>(~kSetupChanged);
    }
    DisposeHandle(stored);
    UseAppResFile();
    return err;
}
