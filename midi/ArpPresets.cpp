// Arpeggiator preset files (see ArpPresets.h).

#include "midi/ArpPresets.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <string>

#include "midi/Engine.h"
#include "midi/transport_services.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacFiles.h"
#include "shell/FileLayer.h"
#include "shell/Preferences.h"
#include "songdb/KnownFiles.h"
#include "songdb/SongModel.h"

namespace {

constexpr size_t kRecordSize = sizeof(ArpRecord);
// The extra block holds the arpeggiator controls' remote assignments: a few kilobytes at most.
constexpr UInt32 kMaxExtra = 1u << 20;
constexpr SInt16 kPresetFileKind = 14;

UInt16 Swap16(UInt16 v) { return static_cast<UInt16>((v >> 8) | (v << 8)); }
UInt32 Swap32(UInt32 v) { return __builtin_bswap32(v); }

// The record's 16- and 32-bit fields between host and file order (the same swap both ways).
void SwapRecord(ArpRecord* r)
{
    if constexpr (std::endian::native == std::endian::big) return;
    r->version = Swap16(r->version);
    r->patternCount = Swap32(r->patternCount);
    r->ppq = Swap32(r->ppq);
    r->extraSize = Swap32(r->extraSize);
    for (ArpPattern& p : r->pattern) {
        p.stepLength = Swap16(p.stepLength);
        for (ArpStep& s : p.step) {
            s.pitch = static_cast<SInt16>(Swap16(static_cast<UInt16>(s.pitch)));
            s.velocity = static_cast<SInt16>(Swap16(static_cast<UInt16>(s.velocity)));
            // Offset 4 holds the duration and the tone choice as one stored word.
            std::swap(s.duration, s.toneChoice);
            s.toneMask = Swap16(s.toneMask);
            s.flamOverride = static_cast<SInt16>(Swap16(static_cast<UInt16>(s.flamOverride)));
        }
    }
}

bool ValidSync(UInt8 sync)
{
    return std::find(std::begin(kArpSyncValues), std::end(kArpSyncValues), sync) != std::end(kArpSyncValues);
}

UInt8 Below(UInt8 v, UInt8 limit, UInt8 otherwise) { return v < limit ? v : otherwise; }

}  // namespace

void NormalizeArpRecord(ArpRecord* r, SInt32 ppq)
{
    if (ppq <= 0) ppq = 384;
    r->version = kArpRecordVersion;
    r->runState = 0;
    r->extraSize = 0;
    r->fileMask = 0;
    r->patternCount = std::clamp<UInt32>(r->patternCount, 1, 32);
    r->editPattern = Below(r->editPattern, 32, 0);
    r->playPattern = Below(r->playPattern, 32, 0);
    r->patternCount = std::max<UInt32>(r->patternCount, r->editPattern + 1u);
    r->direction = r->direction < 0 ? -1 : 1;
    r->stepPosition = 0;
    r->velocityPosition = 0;
    r->between = 0;
    if (r->outputLow == 0 && r->outputHigh == 0) r->outputHigh = 127;
    r->outputLow = std::min<UInt8>(r->outputLow, 127);
    r->outputHigh = std::min<UInt8>(r->outputHigh, 127);
    r->inputLow = std::min<UInt8>(r->inputLow, 127);
    r->inputHigh = std::min<UInt8>(r->inputHigh, 127);
    if (r->table[0] == 0) {
        static constexpr UInt8 kTable[7] = {1, 2, 6, 3, 7, 4, 0};
        std::memcpy(r->table, kTable, sizeof kTable);
    }
    if (r->lowestRoot == 0) r->lowestRoot = 38;
    r->name[sizeof r->name - 1] = 0;
    const bool rescale = r->ppq != static_cast<UInt32>(ppq);
    for (ArpPattern& p : r->pattern) {
        if (!ValidSync(p.sync)) p.sync = 9;
        if (rescale || p.stepLength == 0) p.stepLength = ArpStepLength(p.sync, ppq);
        p.steps = std::min<UInt8>(p.steps, 32);
        p.method = Below(p.method, 7, kArpUpDown);
        p.octaves = std::min<UInt8>(p.octaves, 2);
        p.flam = static_cast<SInt8>(std::clamp<int>(p.flam, -99, 99));
        p.velocitySteps = std::min<UInt8>(p.velocitySteps, 32);
        p.next = std::min<UInt8>(p.next, 32);
        p.playMode = Below(p.playMode, 5, kArpDontPlay);
        p.velocityMode = Below(p.velocityMode, 3, kArpRelative);
        for (UInt8& f : p.fixedTones) f = std::min<UInt8>(f, 127);
        for (ArpStep& s : p.step) {
            s.duration = Below(s.duration, 24, 0);
            s.velocity = static_cast<SInt16>(std::clamp<int>(s.velocity, 0, 127));
            s.flamOverride = static_cast<SInt16>(std::clamp<int>(s.flamOverride, -99, 99));
            s.revolutions = 0;
            s.revCountA = std::min<UInt8>(s.revCountA, 12);
            s.revCountB = std::min<UInt8>(s.revCountB, 12);
            s.addTone = std::min<UInt8>(s.addTone, 16);
            for (UInt8& v : s.noteVelocity) v = std::min<UInt8>(v, 127);
            if (s.flags & kArpStepAbsolute) s.pitch = static_cast<SInt16>(std::clamp<int>(s.pitch, 0, 127));
            else s.pitch = static_cast<SInt16>(std::clamp<int>(s.pitch, -127, 127));
        }
    }
    if (r->pattern[r->editPattern].swing == 0) r->pattern[r->editPattern].swing = 50;
    r->ppq = static_cast<UInt32>(ppq);
}

OSErr ParseArpPreset(const UInt8* bytes, size_t size, ArpPresetFile* out)
{
    *out = ArpPresetFile{};
    if (!bytes || size < kRecordSize) return kArpPresetDamagedErr;
    ArpPresetFile file;
    file.mask = bytes[18];
    const int count = file.mask ? std::popcount(file.mask) : 1;
    if (size < kRecordSize * static_cast<size_t>(count)) return kArpPresetDamagedErr;
    const SInt32 ppq = gPPQ > 0 ? gPPQ : 384;
    UInt32 extra = 0;
    for (int i = 0; i < count; ++i) {
        ArpRecord r;
        std::memcpy(&r, bytes + kRecordSize * static_cast<size_t>(i), kRecordSize);
        SwapRecord(&r);
        // Only the current layout is read; a record of another version has other sizes.
        if (r.version != kArpRecordVersion || r.patternCount > 32) return kArpPresetDamagedErr;
        if (i == 0) extra = r.extraSize;
        NormalizeArpRecord(&r, ppq);
        file.records.push_back(r);
    }
    size_t at = kRecordSize * static_cast<size_t>(count);
    if (extra) {
        if (size - at < 4) return kArpPresetDamagedErr;
        UInt32 length = 0;
        std::memcpy(&length, bytes + at, 4);
        if constexpr (std::endian::native == std::endian::little) length = Swap32(length);
        at += 4;
        if (length > kMaxExtra || length > size - at) return kArpPresetDamagedErr;
        file.extra.assign(bytes + at, bytes + at + length);
    }
    *out = std::move(file);
    return noErr;
}

std::vector<UInt8> BuildArpPreset(const std::vector<const ArpRecord*>& records, UInt8 mask)
{
    std::vector<UInt8> out;
    for (const ArpRecord* src : records) {
        ArpRecord r = *src;
        r.runState = 0;
        r.extraSize = 0;
        for (ArpPattern& p : r.pattern)
            for (ArpStep& s : p.step) s.revolutions = 0;
        SwapRecord(&r);
        auto* b = reinterpret_cast<UInt8*>(&r);
        b[18] = mask;
        b[19] = 0;
        out.insert(out.end(), b, b + kRecordSize);
    }
    return out;
}

void InstallArpPreset(const ArpPresetFile& file, int shownSlot)
{
    const SInt32 token = LockEngineBounded(&gEngineLock, 4, kEngineWaitMilliseconds);
    size_t next = 0;
    for (int slot = 0; slot < kArpCount && next < file.records.size(); ++slot) {
        const bool wanted = file.mask ? (file.mask & (1u << slot)) != 0 : slot == shownSlot;
        if (!wanted) continue;
        if (ArpRecord* r = EnsureArpeggiator(slot)) {
            *r = file.records[next];
            ReleaseArpeggiatorKeys(slot);
        }
        ++next;
    }
    if (token >= 0) UnlockEngine(&gEngineLock, token);
    if (gCurrentSection) MarkDocumentDirty();
}

namespace {

OSErr ReadFile(const FSSpec* spec, std::vector<UInt8>* bytes)
{
    FileHandle h{};
    OSErr err = OpenFileSpec(spec, kFileReadPermission, &h);
    if (err != noErr) return err;
    SInt32 size = 0;
    err = GetFileEOF(h, &size);
    if (err == noErr && (size < 0 || static_cast<size_t>(size) > kRecordSize * kArpCount + kMaxExtra + 4)) err = kArpPresetDamagedErr;
    if (err == noErr) {
        bytes->resize(static_cast<size_t>(size));
        SInt32 n = size;
        err = ReadFileBytes(h, &n, bytes->data());
        if (err == noErr && n != size) err = kArpPresetDamagedErr;
    }
    CloseFileHandle(h);
    return err;
}

OSErr WritePreset(FSSpec* spec, SaveChoiceContext* context)
{
    const auto* bytes = static_cast<const std::vector<UInt8>*>(context->data);
    // A file of that name is replaced.
    FSpDelete(spec);
    OSErr err = FSpCreate(spec, kPreferencesCreator, kArpPresetFileType, 0);
    if (err != noErr) return err;
    FileHandle h{};
    err = OpenFileSpec(spec, kFileWritePermission, &h);
    if (err != noErr) return err;
    SInt32 n = static_cast<SInt32>(bytes->size());
    err = WriteFileBytes(h, &n, bytes->data());
    if (err == noErr) err = SetFileEOF64(h, static_cast<SInt64>(bytes->size()));
    CloseFileHandle(h);
    return err;
}

}  // namespace

namespace {

// The preset file last opened or saved: the Keyboard window's arrows step from it through its
// folder. Kept until the program quits.
FSSpec gLastPreset{};
bool gHaveLastPreset = false;

OSErr LoadArpPreset(const FSSpec& spec, int shownSlot)
{
    std::vector<UInt8> bytes;
    OSErr err = ReadFile(&spec, &bytes);
    ArpPresetFile file;
    if (err == noErr) err = ParseArpPreset(bytes.data(), bytes.size(), &file);
    if (err != noErr) return err;
    InstallArpPreset(file, shownSlot);
    gLastPreset = spec;
    gHaveLastPreset = true;
    return noErr;
}

bool IsPresetName(const std::filesystem::path& p)
{
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".mrt";
}

}  // namespace

OSErr OpenArpPresetFile(int shownSlot)
{
    FSSpec spec{};
    const OSType types[] = {kArpPresetFileType};
    OSErr err = ChooseFileToOpen(1, types, &spec, kPresetFileKind);
    if (err != noErr) return err;
    return LoadArpPreset(spec, shownSlot);
}

OSErr StepArpPresetFile(int shownSlot, int direction)
{
    if (!gHaveLastPreset || direction == 0) return noErr;
    char path[1024] = {};
    if (FSSpecToNativePathName(&gLastPreset, path, sizeof path, kFullNativePath) != noErr) return fnfErr;
    namespace fs = std::filesystem;
    const fs::path current(path);
    std::vector<fs::path> presets;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(current.parent_path(), ec))
        if (entry.is_regular_file(ec) && IsPresetName(entry.path())) presets.push_back(entry.path());
    if (presets.empty()) return fnfErr;
    // By name, and round from the last to the first.
    std::sort(presets.begin(), presets.end());
    const auto at = std::find(presets.begin(), presets.end(), current);
    const long n = static_cast<long>(presets.size());
    long i = at == presets.end() ? (direction > 0 ? -1 : 0) : static_cast<long>(at - presets.begin());
    i = ((i + (direction > 0 ? 1 : -1)) % n + n) % n;
    FSSpec next{};
    if (NativePathNameToFSSpec(presets[static_cast<size_t>(i)].c_str(), &next, 0) != noErr) return fnfErr;
    return LoadArpPreset(next, shownSlot);
}

OSErr SaveArpPresetFile()
{
    std::vector<const ArpRecord*> records;
    UInt8 mask = 0;
    for (int slot = 0; slot < kArpCount; ++slot)
        if (const ArpRecord* r = ArpeggiatorRecord(slot)) {
            records.push_back(r);
            mask = static_cast<UInt8>(mask | (1u << slot));
        }
    if (records.empty()) return noErr;
    std::vector<UInt8> bytes = BuildArpPreset(records, mask);
    FSSpec spec{};
    const OSType types[] = {kArpPresetFileType};
    SaveChoiceContext context;
    context.data = &bytes;
    static const unsigned char kName[] = "\x0c" "Untitled.MRT";
    const OSErr err = ChooseFileToSaveThen(types, 1, 0, kName, &spec, nullptr, kPresetFileKind, WritePreset, &context);
    if (err == noErr) {
        gLastPreset = spec;
        gHaveLastPreset = true;
    }
    return err;
}
