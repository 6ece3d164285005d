// The generator settings record, its copies and its files (see GeneratorSettings.h).

#include "compose/GeneratorSettings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "compose/ArtistPresets.h"
#include "compose/GeneratorRecord.h"
#include "compose/GeneratorToolbox.h"
#include "compose/PulsewrightWindow.h"
#include "editors/generator_services.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/ErrorReporter.h"
#include "shell/FileAliases.h"
#include "shell/FileLayer.h"
#include "shell/PStrings.h"
#include "shell/Startup.h"
#include "shell/WindowKinds.h"
#include "songdb/KnownFiles.h"
#include "songdb/OpenSave.h"
#include "songdb/SongModel.h"
#include "songdb/DocumentFile.h"

// The program's own record holds the initial settings from the start, before any file is read.
GeneratorSettings gProgramGeneratorSettings = [] {
    GeneratorSettings s;
    InitialGeneratorSettings(&s);
    return s;
}();
// Points at the settings in use: the program's own record or a track's copy inside a handle.
// DisposeCompositionRecord moves it back to the program's record before such a copy is freed.
GeneratorSettings* gGeneratorSettings = &gProgramGeneratorSettings;
// The document's settings in file byte order, waiting for ApplyDocumentGeneratorSettings, which
// takes the handle over, empties this variable and disposes the block.
Handle gCompositionRecord = nullptr;
// Points into a settings record at +222, not at storage of its own, or is null when the motif is
// off; SetUseEditorMotif sets it.
const UInt32* gEditorMotif = nullptr;
// Set once start-up has tried to read the preferences, whatever the result; quitting writes no
// file while it is false.
bool gPulsewrightPrefsLoaded = false;
Str255 gLastPatternPresetName = {0};

namespace {

UInt8* Bytes(GeneratorSettings* s) { return reinterpret_cast<UInt8*>(s); }

UInt16 U16(const UInt8* p, Size o)
{
    // Copying through memcpy lets a word be read at any byte offset without alignment or aliasing
    // trouble. The value is in the machine's own byte order, unlike ReadBE16.
    UInt16 v;
    std::memcpy(&v, p + o, 2);
    return v;
}
void SetU16(UInt8* p, Size o, UInt16 v) { std::memcpy(p + o, &v, 2); }
UInt16 ReadBE16(const UInt8* p) { return static_cast<UInt16>(p[0] << 8 | p[1]); }
UInt32 ReadBE32(const UInt8* p) { return static_cast<UInt32>(p[0]) << 24 | static_cast<UInt32>(p[1]) << 16 | static_cast<UInt32>(p[2]) << 8 | p[3]; }
void PutBE32(std::vector<UInt8>& out, UInt32 v)
{
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<UInt8>(v >> s));
}

void Swap16(UInt8* p, Size size, Size o)
{
    // A field that does not fit within size is skipped, so a shortened record can be swapped with
    // the same offset lists.
    if (o + 2 <= size) std::swap(p[o], p[o + 1]);
}
void Swap32(UInt8* p, Size size, Size o)
{
    if (o + 4 > size) return;
    std::swap(p[o], p[o + 3]);
    std::swap(p[o + 1], p[o + 2]);
}

// In a file the eight bytes of a handle slot are a mark: any nonzero byte means that a blob
// follows the record.
bool SlotPresent(const UInt8* p, Size o)
{
    for (int i = 0; i < 8; ++i)
        if (p[o + i]) return true;
    return false;
}

// A null source gives null without setting failed, so callers can tell "nothing to copy" from "out
// of memory".
Handle Duplicate(Handle h, bool* failed)
{
    if (!h) return nullptr;
    Handle copy = h;
    // HandToHand replaces the handle in its argument with the new one, hence the local variable; h
    // itself stays with its owner.
    if (HandToHand(&copy) != noErr) {
        if (failed) *failed = true;
        return nullptr;
    }
    return copy;
}

}  // namespace

void InitialGeneratorSettings(GeneratorSettings* s)
{
    // This also empties the alias and log slots without disposing what they hold, so a record that
    // owns handles must release them first, as ResetGeneratorSettings does.
    std::memset(s, 0, sizeof *s);
    s->version = kGeneratorSettingsVersion;
    s->densityFrom = 40;
    s->densityTo = 100;
    s->durationVariability = 1;
    s->velocitySpread = 1;
    s->chordProbability = 22;
    s->passes = 1;
    s->algorithmMask = kAllAlgorithms;
    s->userPattern = 12;
    s->layerRatio = 50;
    s->articulation = 50;
    s->noteValueMask = 0xDB60;
}

void ResetGeneratorSettings()
{
    DisposeHandle(gProgramGeneratorSettings.artistAlias.get());
    DisposeHandle(gProgramGeneratorSettings.logText.get());
    InitialGeneratorSettings(&gProgramGeneratorSettings);
    gGeneratorSettings = &gProgramGeneratorSettings;
    gEditorMotif = nullptr;
}

// ---- Byte order ---------------------------------------------------------------------------------

// The fields swapped depend on the version, and two quirks of the writers this format comes
// from are kept so that their files read the same: the seven "Polyrhythms" bytes at +30 are
// swapped as four 16-bit words (files carry them in pairs), and of the eight scale masks at
// +150 only the first four are swapped (the last four stay little-endian). The handle slots
// at +86 and +320 are never swapped: in a file they only say whether a blob follows.
void SwapGeneratorSettingsBytes(UInt8* p, Size size, bool toFile)
{
    if (size < 2) return;
    // The version decides which fields are swapped, so it must be in native order when read. From
    // a file it is swapped before the read; to a file it is read first and swapped afterwards.
    if (!toFile) Swap16(p, size, 0);
    const UInt16 v = U16(p, 0);
    if (toFile) Swap16(p, size, 0);
    for (Size o : {2, 4, 14, 16, 18, 30, 32, 34, 36}) Swap16(p, size, o);
    Swap32(p, size, 10);
    if (v > 256) {
        Swap16(p, size, 20);
        Swap32(p, size, 22);
    }
    if (v > 257) {
        for (Size o : {150, 152, 154, 156, 68}) Swap16(p, size, o);
        Swap32(p, size, 70);
    }
    if (v >= 265)
        for (Size o : {82, 84, 146}) Swap16(p, size, o);
    if (v >= 279) {
        Swap32(p, size, 222);
        Swap16(p, size, 226);
        Swap16(p, size, 228);
        // Sixteen 32-bit values, at +230 through +290.
        for (Size o = 230; o < 294; o += 4) Swap32(p, size, o);
        Swap32(p, size, 210);
        Swap32(p, size, 214);
    }
    if (v >= 281) Swap16(p, size, 208);
}

void SwapGeneratorSettings(GeneratorSettings* record, bool toFile)
{
    // The record's own version field must be valid before this call, since it selects the fields.
    // Swapping to file order and back restores the record.
    SwapGeneratorSettingsBytes(Bytes(record), kGeneratorSettingsSize, toFile);
}

// ---- Upgrade ------------------------------------------------------------------------------------

void SetDefaultScaleFlags()
{
    gGeneratorSettings->scaleFlags1 = 0x0142;
    gGeneratorSettings->scaleFlags2 = 0x0102;
}

void SumMethodWeights()
{
    UInt16 sum = 0;
    // The total is stored beside the weights, so it has to be computed again whenever a weight
    // changes.
    for (UInt8 w : gGeneratorSettings->typeWeights) sum = static_cast<UInt16>(sum + w);
    gGeneratorSettings->typeWeightSum = sum;
}

void SetUseEditorMotif(bool on)
{
    GeneratorSettings& s = *gGeneratorSettings;
    s.motifFlags = static_cast<UInt16>(on ? (s.motifFlags | 1u) : (s.motifFlags & ~1u));
    // The pointer refers to the record that is in use at this moment. After gGeneratorSettings
    // moves or its flags are replaced, this has to be called again.
    gEditorMotif = on ? reinterpret_cast<const UInt32*>(Bytes(&s) + 222) : nullptr;
}

// Works on the settings in use, in native byte order. The parameter v stays the old version
// throughout, so a record passes through each later step in turn, and steps rely on earlier ones:
// below 272, +144 becomes 14, the step for 275 copies it to +34, and the step for 278 copies that
// to +36.
void UpgradeGeneratorSettings(UInt16 v)
{
    UInt8* p = Bytes(gGeneratorSettings);
    auto clamp = [](SInt32 x) { return static_cast<UInt8>(std::clamp<SInt32>(x, 0, 127)); };
    // 1.
    if (!(p[41] & 0x10)) {
        const bool bit1 = p[41] & 0x02;
        p[41] |= 0x30;
        if (p[39] == 0 && p[40] == 0) p[40] = 101;
        UInt8 a = 21, c = 10, b = 50;
        if (bit1) {
            // The old values at +45 and +47 have to be read before the fill below, which
            // overwrites +45 through +50.
            a = p[42];
            c = p[45];
            b = p[47];
            std::memset(p + 52, 100, 5);
        }
        std::memset(p + 45, c, 6);
        p[51] = b;
        std::memset(p + 57, a, 5);
        p[43] = 35;
        p[44] = 40;
        if (p[28] == 0) p[28] = 10;
        if (p[97] == 0) p[97] = 50;
        p[113] = 127;
        p[105] = 0;
    }
    // 2. Older records had other fields past +90; the alias and log slots are handles owned by
    // this record and are kept (clearing them would lose the alias and leak the log).
    if (v < 259) {
        // Everything to be moved is saved first, because the clearing and the two word writes
        // overlap the old places. Bytes 5 at +78 and 9 at +79 become the words 5 at +78 and 9 at
        // +80.
        const UInt8 old78 = p[78], old79 = p[79];
        UInt8 old30[8], old74[4];
        std::memcpy(old30, p + 30, 8);
        std::memcpy(old74, p + 74, 4);
        std::memset(p + 94, 0, 320 - 94);
        SetU16(p, 80, old79);
        SetU16(p, 78, old78);
        // These two copies land inside the range just cleared, so they must come after the memset.
        std::memcpy(p + 150, old30, 8);
        std::memcpy(p + 166, old74, 4);
    }
    if (v < 261) p[96] = p[43];
    if (v < 262) {
        // Single values move to the first places of four groups, at +97, +105, +113 and +121, and
        // the bytes from +74 to the second places. The old places are then zeroed, so later steps
        // that read +75 find 0.
        p[97] = p[29];
        p[105] = p[62];
        p[113] = p[63];
        p[121] = p[95];
        p[98] = p[74];
        p[106] = p[75];
        p[114] = p[76];
        p[122] = p[77];
        std::memset(p + 74, 0, 4);
        p[29] = p[62] = p[63] = p[95] = 0;
    }
    // Also repairs a record of any version whose lower velocity bound is not below the upper one.
    if (v < 263 || p[130] >= p[131]) {
        static const SInt32 kSpread[3] = {15, 35, 50};
        const SInt32 s = kSpread[std::min<UInt8>(p[7], 2)];
        // With a step velocity of 80 and +7 equal to 1, the spread is 35 and its half 17, giving
        // 63 to 97. A value of 2 or more uses 50, and exactly 2 then raises the upper bound to
        // 127.
        p[130] = clamp(gStepVelocity - s / 2);
        p[131] = clamp(gStepVelocity + s / 2);
        if (p[7] == 2) p[131] = 127;
    }
    if (v < 264) {
        const SInt32 e = p[43];
        // Three values are derived from +43. For 35 they are 35, 3 * 65 / 4 = 48 and 17 * 65 / 100
        // = 11, with fractions dropped.
        p[135] = static_cast<UInt8>(e);
        p[134] = static_cast<UInt8>(3 * (100 - e) / 4);
        p[133] = static_cast<UInt8>(17 * (100 - e) / 100);
        if (p[8] != 0) p[136] = 0;
        // Lowers the value by a thirty-second, rounded down: 100 becomes 97, and anything under 32
        // stays as it is.
        p[141] = static_cast<UInt8>(p[67] - (p[67] >> 5));
    }
    if (v < 265) SetDefaultScaleFlags();
    if (v < 272) p[144] = 14;
    // Must run before the next step, which clears +138.
    if (v < 273) p[137] = p[138];
    if (v < 274) {
        p[74] = 51;
        p[138] = 0;
    }
    if (v < 275) {
        std::memset(p + 30, 0, 8);
        p[34] = p[144];
        p[32] = p[75];
        p[62] = 4;
    }
    if (v < 276) p[63] = 25;
    if (v < 277) p[174] = 60;
    if (v < 278) {
        // Splits one value into two parts by the percentage at +74. With 40 and 51 percent the
        // first part is (2040 + 50) / 100 = 20 and the second 20; taking the second by subtraction
        // keeps the sum exact.
        const SInt32 x = p[137];
        p[137] = static_cast<UInt8>((x * p[74] + 50) / 100);
        p[139] = static_cast<UInt8>(x - p[137]);
        p[36] = p[34];
        p[142] = 50;
        SumMethodWeights();
    }
    if (v < 280) SetU16(p, 14, 6);
    // Comes after the split above, which still needs the old percentage.
    if (v < 281) p[74] = 50;
    if (v <= 281) {
        // Turns a single index into a bit mask when no mask is stored yet: index 3 gives 0x0008,
        // and an index of 16 or more gives 0.
        if (U16(p, 208) == 0) SetU16(p, 208, p[207] < 16 ? static_cast<UInt16>(1u << p[207]) : 0);
        p[174] = 48;
    }
    // From here a zero byte counts as "not set" and is filled in whatever the version.
    if (p[177] == 0) {
        p[176] = p[26];
        p[177] = p[27];
    }
    if (p[181] == 0) p[181] = 51;
    if (p[184] == 0) p[184] = 13;
    if (p[183] == 0) p[183] = 13;
    if (v < 290) p[175] = 0;
    if (U16(p, 0) != kGeneratorSettingsVersion) {
        SetU16(p, 0, kGeneratorSettingsVersion);
        // After a real change of version, a current track that has no copy yet is given one from
        // the upgraded settings; an existing copy is left alone.
        if (!TrackSettingsCopy()) SyncTrackGeneratorSettings(false);
    }
}

// ---- Copies -------------------------------------------------------------------------------------

Handle NewGeneratorSettingsCopy(bool toFile)
{
    Handle h = NewHandle(kGeneratorSettingsSize);
    if (!h) return nullptr;
    // The alias and log slots are copied as plain handle values and still belong to the program's
    // record. Handing this block to DisposeCompositionRecord would free them there too.
    std::memcpy(*h, &gProgramGeneratorSettings, kGeneratorSettingsSize);
    auto* copy = reinterpret_cast<GeneratorSettings*>(*h);
    copy->version = kGeneratorSettingsVersion;
    if (toFile) SwapGeneratorSettings(copy, true);
    return h;
}

// A null track means the current one. The result points into the track's handle, so it is valid
// only while that block stays in place; a block too small for a full record counts as no copy.
GeneratorSettings* TrackSettingsCopy(TrackRecord* track)
{
    if (!track) track = gCurrentTrack;
    if (!track || track == &gBlankTrackRecord) return nullptr;
    Handle h = track->composition.get();
    if (!h || GetHandleSize(h) < kGeneratorSettingsSize) return nullptr;
    return reinterpret_cast<GeneratorSettings*>(*h);
}

void SyncTrackGeneratorSettings(bool load)
{
    GeneratorSettings* copy = TrackSettingsCopy();
    // When the track's copy is itself in use there is nothing to transfer, and going on would
    // dispose the alias that is about to be copied.
    if (copy && gGeneratorSettings == copy) return;
    GeneratorSettings& own = gProgramGeneratorSettings;
    if (load) {
        if (!copy) {
            // Without a copy the program's settings stay as they are, except that a regeneration
            // mark left from another track is dropped.
            own.regenerate = 0;
            return;
        }
        // The old alias is kept until the duplicate exists, so that a failed duplication can fall
        // back to it.
        Handle remembered = own.artistAlias.get();
        DisposeHandle(own.logText.get());
        std::memcpy(&own, copy, kGeneratorSettingsSize);
        // After the copy this slot holds the track's log handle. It is emptied, not disposed,
        // because the log still belongs to the track.
        own.logText.clear();
        bool failed = false;
        Handle mine = Duplicate(copy->artistAlias.get(), &failed);
        if (failed) {
            own.artistAlias.set(remembered);
        } else {
            own.artistAlias.set(mine);
            DisposeHandle(remembered);
        }
        SetUseEditorMotif(own.motifFlags & 1u);
        // Passes the track's copy rather than the program's record, so the "already reported" flag
        // is remembered per track.
        CheckArtistPresetFile(copy, gCurrentTrack->number);
        return;
    }
    if (!gCurrentTrack || gCurrentTrack == &gBlankTrackRecord || !IsCurrentRecordValid()) return;
    const GeneratorSettings& inUse = *gGeneratorSettings;
    if (copy) {
        // The log belongs to the track and survives the overwrite; the old alias is replaced and
        // must be disposed before its slot is lost.
        Handle log = copy->logText.get();
        DisposeHandle(copy->artistAlias.get());
        std::memcpy(copy, &inUse, kGeneratorSettingsSize);
        copy->logText.set(log);
    } else {
        Handle h = NewHandle(kGeneratorSettingsSize);
        if (!h) return;
        std::memcpy(*h, &inUse, kGeneratorSettingsSize);
        copy = reinterpret_cast<GeneratorSettings*>(*h);
        copy->version = kGeneratorSettingsVersion;
        copy->regenerate = 0;
        // The copied value is the log handle of the settings in use; leaving it would give one
        // handle two owners.
        copy->logText.clear();
        gCurrentTrack->composition.set(h);
    }
    // Each copy owns its alias: the copy keeps the one it got, the settings in use a duplicate.
    bool failed = false;
    Handle mine = Duplicate(copy->artistAlias.get(), &failed);
    // If the duplicate cannot be made, the settings in use go without an alias, since both records
    // would otherwise dispose the same handle.
    gGeneratorSettings->artistAlias.set(failed ? nullptr : mine);
}

void LoadTrackGeneratorSettings()
{
    if (gCurrentTrack && gCurrentTrack != &gBlankTrackRecord && IsCurrentRecordValid()) SyncTrackGeneratorSettings(true);
}

void DisposeCompositionRecord(Handle record)
{
    if (!record) return;
    // A shorter block has no complete set of handle slots, so it is freed without looking for an
    // alias or a log.
    if (GetHandleSize(record) >= kGeneratorSettingsSize) {
        auto* s = reinterpret_cast<GeneratorSettings*>(*record);
        // The pointer must leave the block before it is freed.
        if (gGeneratorSettings == s) gGeneratorSettings = &gProgramGeneratorSettings;
        DisposeHandle(s->artistAlias.get());
        DisposeHandle(s->logText.get());
    }
    DisposeHandle(record);
}

// ---- Files --------------------------------------------------------------------------------------

namespace {

constexpr Size kMaxAliasBlob = 64 * 1024;
constexpr Size kMaxLogBlob = 1024 * 1024;
// The 8 bytes are the two 4-byte lengths in front of the alias and log blobs.
constexpr Size kMaxSettingsFile = kGeneratorSettingsSize + 8 + kMaxAliasBlob + kMaxLogBlob;
constexpr OSErr kNotSettingsFileErr = -9860;

// How many bytes of the record a file of this version holds: 20 for 256, 222 for 257 to 278, 278
// for 279 to 288, and the full record from 289. The blobs start right after them.
Size StoredLength(UInt16 v)
{
    if (v < 257) return 20;
    if (v < 279) return 222;
    if (v < 289) return 278;
    return kGeneratorSettingsSize;
}

// One big-endian sized blob at *at; every size is checked against what is left and a cap.
OSErr ReadBlob(const UInt8* bytes, Size size, Size* at, Size cap, Handle* out)
{
    *out = nullptr;
    if (*at + 4 > size) return eofErr;
    const UInt32 n = ReadBE32(bytes + *at);
    *at += 4;
    // The cap is tested on the unsigned value first, so a length such as 0xFFFFFFFF is refused
    // before it is converted to Size. The second test refuses a blob longer than the bytes left.
    if (n > static_cast<UInt32>(cap) || static_cast<Size>(n) > size - *at) return kNotSettingsFileErr;
    Handle h = NewHandle(static_cast<Size>(n));
    if (!h) return memFullErr;
    std::memcpy(*h, bytes + *at, n);
    *at += static_cast<Size>(n);
    *out = h;
    return noErr;
}

void AppendBlob(std::vector<UInt8>& out, Handle h)
{
    // A missing handle writes nothing, not even a zero length; the reader knows this from the mark
    // in the slot.
    if (!h) return;
    const Size n = GetHandleSize(h);
    PutBE32(out, static_cast<UInt32>(n));
    out.insert(out.end(), reinterpret_cast<UInt8*>(*h), reinterpret_cast<UInt8*>(*h) + n);
}

bool ReadWholeFile(const FSSpec* spec, std::vector<UInt8>* out, OSErr* error)
{
    FileHandle f = kInvalidFileHandle;
    *error = OpenFileSpec(spec, kFileReadPermission, &f);
    if (*error != noErr) return false;
    SInt32 size = 0;
    *error = GetFileEOF(f, &size);
    // The size is checked before the buffer is allocated, so an unrelated large file costs no
    // memory.
    if (*error == noErr && (size < 0 || size > static_cast<SInt32>(kMaxSettingsFile))) *error = kNotSettingsFileErr;
    if (*error == noErr) {
        out->resize(static_cast<size_t>(size));
        SInt32 count = size;
        if (size > 0) *error = ReadFileBytes(f, &count, out->data());
        if (*error == noErr && count != size) *error = eofErr;
    }
    CloseFileHandle(f);
    return *error == noErr;
}

std::string SpecPath(const FSSpec* spec) { return std::string(reinterpret_cast<const char*>(spec->name + 1), spec->name[0]); }

bool SpecOf(const std::string& path, FSSpec* spec)
{
    // The path is held as a Pascal string, whose length byte ends at 255. On failure the spec is
    // left untouched.
    if (path.empty() || path.size() > 255) return false;
    *spec = FSSpec{};
    spec->name[0] = static_cast<UInt8>(path.size());
    std::memcpy(spec->name + 1, path.data(), path.size());
    return true;
}

}  // namespace

// Reads into the program's own record, whichever settings are in use, in this order: check, copy
// to a local image, swap, read the blobs, apply, upgrade. The current settings change only after
// the last read that can fail.
OSErr ReadGeneratorSettingsImage(const UInt8* bytes, Size size, UInt16* version)
{
    if (size < 20) return eofErr;
    const UInt16 v = ReadBE16(bytes);
    if (version) *version = v;
    // A record of a version this program does not know is refused before anything is read or
    // upgraded, so the settings in use keep their values.
    if (v < 256 || v > kGeneratorSettingsVersion) return kNotSettingsFileErr;
    const Size stored = StoredLength(v);
    if (size < stored) return eofErr;
    // Zero-filled to full size, so fields an older version did not store read as 0 and the swap
    // can use its full offset lists.
    UInt8 image[kGeneratorSettingsSize] = {};
    std::memcpy(image, bytes, static_cast<size_t>(stored));
    SwapGeneratorSettingsBytes(image, kGeneratorSettingsSize, false);
    // The blobs follow; read them all before anything is applied.
    Size at = stored;
    Handle alias = nullptr, log = nullptr;
    const bool aliasStored = stored > 86 && SlotPresent(image, 86);
    const bool logStored = stored > 320 && SlotPresent(image, 320);
    // The alias comes before the log, the order in which WriteGeneratorSettingsImage appends them.
    OSErr err = aliasStored ? ReadBlob(bytes, size, &at, kMaxAliasBlob, &alias) : noErr;
    if (err == noErr && logStored) err = ReadBlob(bytes, size, &at, kMaxLogBlob, &log);
    if (err != noErr) {
        DisposeHandle(alias);
        DisposeHandle(log);
        return err;
    }
    GeneratorSettings& own = gProgramGeneratorSettings;
    UInt8* p = Bytes(&own);
    Handle ownAlias = own.artistAlias.get(), ownLog = own.logText.get();
    // Only the stored bytes are replaced. Fields beyond them keep the values already in the record
    // until the upgrade sets or clears them.
    std::memcpy(p, image, static_cast<size_t>(stored));
    // The live slots are this record's: a stored slot replaces the handle, one not stored keeps it.
    if (stored > 86) {
        DisposeHandle(ownAlias);
        own.artistAlias.set(alias);
    } else {
        own.artistAlias.set(ownAlias);
    }
    if (stored > 320) {
        DisposeHandle(ownLog);
        own.logText.set(log);
    } else {
        own.logText.set(ownLog);
    }
    if (v == 256) {
        // Version 256 holds this mask at +14, and the upgrade later writes 6 there, so it has to
        // be taken out first.
        own.noteValueMask = U16(p, 14);
        own.articulation = 50;
    }
    // Equal bounds count as invalid too: 60 and 60 are replaced by the defaults for the track
    // type.
    if (!(own.insertLow < own.insertHigh)) SetDefaultRangesForType(TrackType(), false);
    GeneratorSettings* saved = gGeneratorSettings;
    // The upgrade works through this pointer, so it is aimed at the program's record for the call
    // and then put back.
    gGeneratorSettings = &own;
    UpgradeGeneratorSettings(v);
    gGeneratorSettings = saved;
    return noErr;
}

OSErr LoadGeneratorSettingsFile(const FSSpec* spec)
{
    std::vector<UInt8> bytes;
    OSErr err = noErr;
    if (!ReadWholeFile(spec, &bytes, &err)) return err;
    return ReadGeneratorSettingsImage(bytes.data(), static_cast<Size>(bytes.size()), nullptr);
}

// Writes the settings in use, which may be a track's copy, while reading fills the program's own
// record. On success the caller owns the new handle.
OSErr WriteGeneratorSettingsImage(Handle* out)
{
    GeneratorSettings copy = *gGeneratorSettings;
    UInt8* p = Bytes(&copy);
    copy.version = kGeneratorSettingsVersion;
    Handle alias = gGeneratorSettings->artistAlias.get(), log = gGeneratorSettings->logText.get();
    // The live handle values are replaced by marks, so no memory address reaches the file. One
    // nonzero byte in a slot is enough for SlotPresent.
    std::memset(p + 86, 0, 8);
    std::memset(p + 320, 0, 8);
    if (alias) p[89] = 1;
    if (log) p[323] = 1;
    SwapGeneratorSettings(&copy, true);
    std::vector<UInt8> image(p, p + kGeneratorSettingsSize);
    AppendBlob(image, alias);
    AppendBlob(image, log);
    Handle h = NewHandle(static_cast<Size>(image.size()));
    if (!h) return memFullErr;
    std::memcpy(*h, image.data(), image.size());
    *out = h;
    return noErr;
}

namespace {

OSErr WriteImageBody(void* argument)
{
    Handle image = static_cast<Handle>(argument);
    return WriteDocumentBytes(*image, static_cast<UInt32>(GetHandleSize(image)));
}

}  // namespace

OSErr SavePulsewrightPrefs(const FSSpec* spec)
{
    Handle image = nullptr;
    OSErr err = WriteGeneratorSettingsImage(&image);
    if (err != noErr) return err;
    std::error_code ec;
    // An error here is not reported on its own; the result returned is that of the write below.
    std::filesystem::create_directories(std::filesystem::path(SpecPath(spec)).parent_path(), ec);
    err = WriteNewFile(spec, kPatternPresetType, WriteImageBody, image);
    DisposeHandle(image);
    return err;
}

bool MakePulsewrightPrefsSpec(FSSpec* spec)
{
    const std::string folder = AppDataFolder();
    return !folder.empty() && SpecOf(folder + "/Velto PW Preferences", spec);
}

void InitPulsewrightPrefsAtStart()
{
    // Set before the file is read, so these flags have values even when there is no preferences
    // file.
    SetDefaultScaleFlags();
    if (gGeneratorSettings->passes == 255) gGeneratorSettings->passes = 1;
    FSSpec spec;
    if (MakePulsewrightPrefsSpec(&spec)) {
        LoadGeneratorSettingsFile(&spec);
        // The result of loading is not looked at, so a first start without a file still lets
        // quitting create one.
        gPulsewrightPrefsLoaded = true;
    }
}

void SavePulsewrightPrefsAtQuit()
{
    FSSpec spec;
    // Without a window nothing is written, so the existing preferences file stays as it was.
    if (gPulsewrightWindow && gPulsewrightPrefsLoaded && MakePulsewrightPrefsSpec(&spec)) SavePulsewrightPrefs(&spec);
}

// ---- Pattern presets ----------------------------------------------------------------------------

namespace {

OSErr WritePresetChosen(FSSpec* spec, SaveChoiceContext*)
{
    std::string path = SpecPath(spec);
    // The length test comes first because the comparison starts four characters before the end.
    // Case counts: "Bass.MPW" becomes "Bass.MPW.mpw".
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".mpw") != 0) {
        path += ".mpw";
        // Adding the extension can break the 255 limit: a path of 252 characters would become 256.
        // Otherwise the caller's spec now holds the final name.
        if (!SpecOf(path, spec)) return bdNamErr;
    }
    OSErr err = SavePulsewrightPrefs(spec);
    if (err == noErr) {
        const std::string leaf = std::filesystem::path(path).stem().string();
        CToPString(leaf.substr(0, 255).c_str(), gLastPatternPresetName);
    }
    return err;
}

}  // namespace

OSErr SavePatternPresetAs()
{
    FSSpec folder{};
    if (!PresetsFolderSpec(&folder)) return fnfErr;
    std::error_code ec;
    std::filesystem::create_directories(SpecPath(&folder), ec);
    const OSType types[1] = {kPatternPresetType};
    Str255 name;
    CToPString(gLastPatternPresetName[0] ? "" : "Untitled Pattern", name);
    // Copies the length byte together with the characters, hence the extra 1.
    if (gLastPatternPresetName[0]) std::memcpy(name, gLastPatternPresetName, gLastPatternPresetName[0] + 1u);
    FSSpec chosen{};
    OSErr err = ChooseFileToSaveThen(types, 1, 0, name, &chosen, &folder, kKnownSavePreset, WritePresetChosen, nullptr);
    if (err != noErr && err != userCanceledErr) ReportError(err);
    return err;
}

OSErr LoadPatternPreset(const FSSpec* spec)
{
    // A preset changes what is generated, not the window's Jam state, the stored selection or
    // the regeneration mark.
    GeneratorSettings& own = gProgramGeneratorSettings;
    const UInt8 regenerate = own.regenerate, windowFlags = own.windowFlags;
    const SInt32 start = own.storedSelectionStart, end = own.storedSelectionEnd;
    std::vector<UInt8> bytes;
    OSErr err = noErr;
    if (ReadWholeFile(spec, &bytes, &err)) err = ReadGeneratorSettingsImage(bytes.data(), static_cast<Size>(bytes.size()), nullptr);
    // Restored after a failed load as well, where the values have not been changed by the image.
    own.regenerate = regenerate;
    own.windowFlags = windowFlags;
    own.storedSelectionStart = start;
    own.storedSelectionEnd = end;
    if (err == noErr) {
        own.useScale = 0;
        const std::string leaf = std::filesystem::path(SpecPath(spec)).stem().string();
        CToPString(leaf.substr(0, 255).c_str(), gLastPatternPresetName);
    } else if (err == kNotSettingsFileErr) {
        // A file that was read but is not a settings record gets its own message; other errors go
        // to the general report. Names are cut to 200 characters so that the message fits a Pascal
        // string.
        char text[300];
        std::snprintf(text, sizeof text, "\"%s\" is not a Pulsewright settings file.",
                      std::filesystem::path(SpecPath(spec)).filename().string().substr(0, 200).c_str());
        Str255 message;
        CToPString(text, message);
        ShowErrorAlert(message);
    } else {
        ReportError(err);
    }
    return err;
}

int ListPatternPresets(FSSpec* out, int max)
{
    FSSpec folder{};
    if (!PresetsFolderSpec(&folder)) return 0;
    std::vector<std::string> paths;
    std::error_code ec;
    // With the error code given, a folder that cannot be opened yields no entries instead of an
    // exception, and the list is empty.
    for (const auto& entry : std::filesystem::directory_iterator(SpecPath(&folder), ec)) {
        const std::string path = entry.path().string();
        if (entry.is_regular_file(ec) && entry.path().extension() == ".mpw" && path.size() <= 255) paths.push_back(path);
    }
    // Directory order is unspecified, so the paths are sorted before the list is cut at max.
    std::sort(paths.begin(), paths.end());
    int n = 0;
    for (const std::string& p : paths) {
        if (n >= max) break;
        SpecOf(p, &out[n++]);
    }
    return n;
}

// ---- The document's copy ------------------------------------------------------------------------

Handle CopyCompositionForSave() { return NewGeneratorSettingsCopy(true); }

// The handle returned still belongs to the track or its generator record; the caller must not
// dispose it.
Handle TrackSettingsLogForSave(TrackRecord* track)
{
    GeneratorSettings* copy = TrackSettingsCopy(track);
    if (!copy) return nullptr;
    if (TrackGeneratorRecord* r = GeneratorRecordOf(track)) {
        Handle list = track->events.get();
        // If the track's event list is one of its takes, the log of that take's first pass is
        // used: take 2 is entry 12, with six passes per take. Otherwise the log in the settings
        // copy serves.
        for (int t = 0; t < kTakeCount; ++t)
            if (list && r->takes[t] == list && r->passLogs[t * kMaxPasses].text) return r->passLogs[t * kMaxPasses].text;
    }
    return copy->logText.get();
}

void ApplyDocumentGeneratorSettings()
{
    Handle slot = gCompositionRecord;
    if (!slot) return;
    // Emptied at once, so a second call does nothing.
    gCompositionRecord = nullptr;
    GeneratorSettings& own = gProgramGeneratorSettings;
    gGeneratorSettings = &own;
    Handle previousAlias = own.artistAlias.get(), previousLog = own.logText.get();
    const Size n = std::min<Size>(GetHandleSize(slot), kGeneratorSettingsSize);
    std::memcpy(&own, *slot, static_cast<size_t>(n));
    if (n < kGeneratorSettingsSize) {
        // A short record that ends before a slot brings no handle for it, so the previous one is
        // put back.
        if (n <= 86) own.artistAlias.set(previousAlias);
        if (n <= 320) own.logText.set(previousLog);
    }
    if (own.logText.get() != previousLog) DisposeHandle(previousLog);
    // Only the block is freed. Its alias and log handles have moved into the program's record, so
    // DisposeCompositionRecord must not be used here.
    DisposeHandle(slot);
    SwapGeneratorSettings(&own, false);
    // The version is usable only after the swap above.
    UpgradeGeneratorSettings(own.version);
    // The document's artist preset file when it can be read; otherwise the one used before.
    Handle documentAlias = own.artistAlias.get();
    const bool loaded = documentAlias && documentAlias != previousAlias && LoadArtistPresetsFromAlias(documentAlias) == noErr;
    // Exactly one of the two aliases is kept: the document's if its presets loaded, otherwise the
    // previous one. When both are the same handle, nothing is disposed.
    if (documentAlias != previousAlias) {
        if (loaded) {
            DisposeHandle(previousAlias);
        } else {
            DisposeHandle(documentAlias);
            own.artistAlias.set(previousAlias);
        }
    }
    // Done last because the copy and the upgrade can change the motif flags.
    SetUseEditorMotif(own.motifFlags & 1u);
    ShowJamState();
    ResetPresetsButton();
}

// ---- The artist preset file of a copy -------------------------------------------------------------

void CheckArtistPresetFile(GeneratorSettings* copy, SInt32 trackNumber)
{
    if (!copy || !copy->artistAlias.get()) return;
    FSSpec spec{};
    Boolean changed = false;
    OSErr err = ResolveAliasToSpec(reinterpret_cast<AliasHandle>(copy->artistAlias.get()), &spec, &changed);
    // The presets are already in memory, so the file is not read again.
    if (err == noErr && IsLoadedArtistPresetFile(&spec)) return;
    if (err == noErr) err = LoadArtistPresetFile(&spec);
    // Bit 0 of flags94 limits the alert to one per copy. Errors other than a missing file pass
    // without a message and do not set the bit.
    if ((err == fnfErr || err == kAliasPathNotFound) && !(copy->flags94 & 1u)) {
        copy->flags94 |= 1u;
        char name[256] = "";
        GetAliasTargetPath(reinterpret_cast<AliasHandle>(copy->artistAlias.get()), name, sizeof name, false);
        const std::string leaf = std::filesystem::path(name).filename().string();
        char text[400];
        // Track numbers count from 0 inside the program and from 1 in the message: track 0 is
        // shown as #1.
        std::snprintf(text, sizeof text, "Artist Preset File: \"%s\" not found for track #%d.", leaf.substr(0, 200).c_str(),
                      static_cast<int>(trackNumber) + 1);
        Str255 message;
        CToPString(text, message);
        ShowErrorAlert(message);
    }
}
