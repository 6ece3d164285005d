// The artist preset file (see ArtistPresets.h).

#include "compose/ArtistPresets.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "compose/GeneratorSettings.h"
#include "compose/GeneratorToolbox.h"
#include "compose/MusicCodeTables.h"
#include "media/MediaAliases.h"
#include "platform/toolbox/MacErrors.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/ErrorReporter.h"
#include "shell/FileAliases.h"
#include "shell/PStrings.h"
#include "songdb/KnownFiles.h"

static_assert(std::endian::native == std::endian::little, "the artist preset file is read in the machine's order");

ArtistPresets gArtistPresets;

namespace {

// Meaningful only while gHaveLoaded is true; forgetting the file clears that flag and leaves the
// old value here.
FSSpec gLoaded{};
bool gHaveLoaded = false;
// Cleared by a successful read or write of the file. Code that edits the presets has to set it
// through SetPresetsModified.
bool gModified = false;

UInt32 U32At(const UInt8* p)
{
    // Copied bytewise because the offsets in a file need not be aligned for a 32-bit read.
    UInt32 v;
    std::memcpy(&v, p, 4);
    return v;
}

// [offset, offset + length) lies within size.
bool Fits(UInt64 offset, UInt64 length, size_t size) { return offset <= size && length <= size - offset; }

// Fractions of a tick are dropped and the result is held to 16 bits: 0.25 gives 768, 0.33 gives
// 1013, and 20 whole notes (61440) give 32767.
SInt16 ClampedTicks(float wholeNotes)
{
    // 3072 = 768ths of a quarter note per whole note; a NaN counts as 0.
    const double v = static_cast<double>(wholeNotes) * 3072.0;
    // Has to come before the conversion, as turning a NaN into an integer is undefined.
    if (!(v == v)) return 0;
    return static_cast<SInt16>(std::clamp(std::trunc(v), -32768.0, 32767.0));
}

float F32At(const UInt8* p)
{
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// A section of rows of the previous version: its bytes, or none.
struct OldTable {
    // Points into the caller's file image and owns nothing, so a table must not outlive those
    // bytes.
    const UInt8* rows = nullptr;
    UInt32 count = 0;
    size_t width = 0;
    const UInt8* Row(UInt32 oneBased) const
    {
        // Row numbers count from 1. Number 0 and numbers past the end give null, which the upgrade
        // turns into zero values.
        return rows && oneBased >= 1 && oneBased - 1 < count ? rows + (oneBased - 1) * width : nullptr;
    }
};

bool OldSection(const UInt8* bytes, size_t size, UInt32 offset, UInt32 count, size_t width, OldTable* out)
{
    *out = {};
    // An empty section succeeds without a look at its offset and leaves rows null; a caller that
    // needs the section must test for that.
    if (count == 0) return true;
    if (!Fits(offset, static_cast<UInt64>(count) * width, size)) return false;
    *out = {bytes + offset, count, width};
    return true;
}

// The current version's sections, checked.
OSErr ParseCurrent(const UInt8* bytes, size_t size, ArtistPresets* out, size_t* endOffset)
{
    ArtistPresetHeader h;
    std::memcpy(&h, bytes, sizeof h);
    // Widened to 64 bits so that the products below cannot wrap. The sections are checked against
    // the file size before anything is allocated, so a huge count in a small file fails here and
    // not in resize.
    const UInt64 n = h.presetCount;
    if (!Fits(h.recordsOffset, n * sizeof(ArtistPresetRecord), size) || !Fits(h.indexOffset, n * 4, size) ||
        !Fits(h.dataOffset, h.dataSize, size))
        return kBadArtistPresetFileErr;
    ArtistPresets p;
    p.header = h;
    try {
        p.records.resize(static_cast<size_t>(n));
        p.index.resize(static_cast<size_t>(n));
        p.data.assign(bytes + h.dataOffset, bytes + h.dataOffset + h.dataSize);
    } catch (const std::bad_alloc&) {
        return memFullErr;
    }
    if (n) {
        std::memcpy(p.records.data(), bytes + h.recordsOffset, static_cast<size_t>(n) * sizeof(ArtistPresetRecord));
        std::memcpy(p.index.data(), bytes + h.indexOffset, static_cast<size_t>(n) * 4);
    }
    // Each record names an index entry, and that entry is the byte offset of its members in the
    // data block. Both steps are checked here, so that later lookups start from a consistent file.
    for (const ArtistPresetRecord& r : p.records) {
        if (r.memberCount > kMaxPresetMembers || r.presetNumber >= n) return kBadArtistPresetFileErr;
        if (!Fits(p.index[r.presetNumber], static_cast<UInt64>(r.memberCount) * sizeof(PatternMember), p.data.size()))
            return kBadArtistPresetFileErr;
    }
    *out = std::move(p);
    *endOffset = static_cast<size_t>(h.dataOffset) + h.dataSize;
    return noErr;
}

}  // namespace

// Converts the old layout, where a preset's values are spread over several shared tables, into one
// PatternMember per note. Everything is built in a local ArtistPresets, so out is untouched on
// failure.
OSErr UpgradeArtistPresets(const UInt8* bytes, size_t size, ArtistPresets* out, size_t* endOffset)
{
    if (size < sizeof(ArtistPresetHeader)) return kBadArtistPresetFileErr;
    auto field = [&](int offset) { return U32At(bytes + offset); };
    const UInt32 n = field(4), indexCount = field(8), rows128 = field(12), dataSize = field(16);
    OldTable records, table1, table128, index, data, table2, table3;
    if (!OldSection(bytes, size, field(32), n, 104, &records) || !OldSection(bytes, size, field(40), field(20), 64, &table1) ||
        !OldSection(bytes, size, field(48), rows128, 128, &table128) ||
        !OldSection(bytes, size, field(56), indexCount, 4, &index) || !OldSection(bytes, size, field(72), dataSize, 1, &data) ||
        !OldSection(bytes, size, field(80), field(24), 64, &table2) || !OldSection(bytes, size, field(88), field(28), 64, &table3))
        return kBadArtistPresetFileErr;
    // These three sections are required, so an old file without any presets is refused; the other
    // tables may be empty and then yield zeros.
    if (!records.rows || !index.rows || !data.rows) return kBadArtistPresetFileErr;
    ArtistPresets p;
    try {
        for (UInt32 k = 0; k < n; ++k) {
            const UInt8* old = records.rows + static_cast<size_t>(k) * 104;
            UInt16 members, chord, flags, entry, row1, row2, row3, row128;
            std::memcpy(&members, old + 0, 2);
            std::memcpy(&chord, old + 2, 2);
            std::memcpy(&flags, old + 28, 2);
            std::memcpy(&row1, old + 30, 2);
            std::memcpy(&entry, old + 32, 2);
            std::memcpy(&row2, old + 34, 2);
            std::memcpy(&row3, old + 36, 2);
            std::memcpy(&row128, old + 38, 2);
            // A row that cannot be resolved is left out instead of failing the file. The presets
            // after it move down: if row 2 is dropped, row 3 becomes preset 2.
            if (entry >= indexCount) continue;
            const UInt32 at = U32At(index.rows + static_cast<size_t>(entry) * 4);
            // Only entry 0 may lie at offset 0; in any other entry a 0 means there is nothing to
            // read.
            if (entry != 0 && at == 0) continue;
            // The old entry: u16 count of durations, f32 position, the durations (whole notes).
            if (!Fits(at, 6, dataSize)) continue;
            UInt16 durations;
            std::memcpy(&durations, data.rows + at, 2);
            // The check above has shown that at + 6 lies within the data, so this 32-bit sum
            // cannot wrap.
            if (!Fits(at + 6u, static_cast<UInt64>(durations) * 4, dataSize)) continue;
            members = std::min<UInt16>(members, kMaxPresetMembers);
            ArtistPresetRecord r{};
            r.memberCount = members;
            r.chordMask = chord;
            r.flags = flags;
            std::memcpy(&r.tiedMask, old + 4, 8);
            std::memcpy(&r.maskA, old + 12, 8);
            std::memcpy(&r.maskB, old + 20, 8);
            // One index entry is added per kept record, so the record's position is also the
            // number of its index entry.
            r.presetNumber = static_cast<UInt32>(p.records.size());
            r.barPosition = ClampedTicks(F32At(data.rows + at + 2));
            // Must be taken before the members are appended, as the present end of the data is
            // where they will begin.
            p.index.push_back(static_cast<UInt32>(p.data.size()));
            const UInt8 *t1 = table1.Row(row1), *t2 = table2.Row(row2), *t3 = table3.Row(row3), *t128 = table128.Row(row128);
            for (int i = 0; i < members; ++i) {
                PatternMember m{};
                m.pitch = static_cast<SInt8>(old[40 + i]);
                m.chordInterval = t1 ? static_cast<SInt8>(t1[i]) : 0;
                m.velocity = t2 ? t2[i] : 0;
                m.lengthPercent = t3 ? t3[i] : 0;
                // A row of this table holds two halves of 64 bytes, valueA first and valueB after
                // it.
                m.valueA = t128 ? t128[i] : 0;
                m.valueB = t128 ? t128[i + 64] : 0;
                // A list shorter than the preset is cycled: with 3 durations, members 0 to 4 take
                // 0, 1, 2, 0, 1. An empty list gives 0 and avoids a division by zero.
                m.duration = durations ? ClampedTicks(F32At(data.rows + at + 6 + 4 * (i % durations))) : 0;
                const UInt8* b = reinterpret_cast<const UInt8*>(&m);
                p.data.insert(p.data.end(), b, b + sizeof m);
            }
            p.records.push_back(r);
        }
    } catch (const std::bad_alloc&) {
        return memFullErr;
    }
    // The section offsets are not filled in, because ArtistPresetImage works them out when the
    // file is written.
    p.header.magic = kArtistPresetMagic;
    p.header.presetCount = static_cast<UInt32>(p.records.size());
    p.header.dataSize = static_cast<UInt32>(p.data.size());
    *out = std::move(p);
    *endOffset = table128.rows ? static_cast<size_t>(field(48)) + static_cast<size_t>(rows128) * 128 : 0;
    return noErr;
}

// Tells a foreign file (unknown magic) from a damaged one by its error code; ReadArtistPresetFile
// words its message by that. The outputs are assigned only after every part has parsed, so a
// failure leaves the caller's data alone.
OSErr ParseArtistPresetImage(const UInt8* bytes, size_t size, ArtistPresets* out,
                             std::vector<std::unique_ptr<MusicCodeTable>>* tables, bool* hasTables)
{
    if (size < 4) return kNotArtistPresetFileErr;
    const UInt32 magic = U32At(bytes);
    if (magic != kArtistPresetMagic && magic != kOldArtistPresetMagic) return kNotArtistPresetFileErr;
    if (size < sizeof(ArtistPresetHeader)) return kBadArtistPresetFileErr;
    ArtistPresets p;
    size_t end = 0;
    const OSErr err = magic == kOldArtistPresetMagic ? UpgradeArtistPresets(bytes, size, &p, &end) : ParseCurrent(bytes, size, &p, &end);
    if (err != noErr) return err;
    // The block is there when its size is set and bytes follow the data (a block of exactly 96
    // bytes is a block, not the empty file's mark).
    std::vector<std::unique_ptr<MusicCodeTable>> parsed;
    bool present = false;
    // end is 0 when an old file has no 128-byte table to locate the block by. In the image of
    // EmptyArtistPresetImage the data ends at 96, the file's size, so no block is read although
    // its size field is set.
    if (end != 0 && U32At(bytes + 64) != 0 && end < size && size - end >= 2) {
        const OSErr blockErr = ParseMusicCodeBlock(bytes + end, size - end, &parsed, nullptr);
        if (blockErr != noErr) return blockErr;
        present = true;
    }
    *out = std::move(p);
    *tables = std::move(parsed);
    *hasTables = present;
    return noErr;
}

std::vector<UInt8> ArtistPresetImage()
{
    // Comes before the size is asked for and the block appended, since both depend on the tables
    // being there.
    EnsureMusicCodeTables();
    const ArtistPresets& p = gArtistPresets;
    const UInt32 n = static_cast<UInt32>(p.records.size());
    ArtistPresetHeader h = p.header;
    h.magic = kArtistPresetMagic;
    h.presetCount = n;
    // The order is header, records of 46 bytes, index entries of 4, data, music code block. With
    // 10 presets the index starts at 556 and the data at 596. A change to the size of
    // ArtistPresetRecord has to be carried into these figures.
    h.recordsOffset = 96;
    h.indexOffset = 96 + 46 * n;
    h.dataOffset = 96 + 50 * n;
    h.dataSize = static_cast<UInt32>(p.data.size());
    h.musicCodeSize = MusicCodeStorageSize();
    std::vector<UInt8> out(sizeof h);
    std::memcpy(out.data(), &h, sizeof h);
    const UInt8* r = reinterpret_cast<const UInt8*>(p.records.data());
    out.insert(out.end(), r, r + p.records.size() * sizeof(ArtistPresetRecord));
    std::vector<UInt32> index = p.index;
    // The data offset above assumes exactly n entries, so a shorter index is padded with 0 and a
    // longer one cut.
    index.resize(n, 0);
    const UInt8* i = reinterpret_cast<const UInt8*>(index.data());
    out.insert(out.end(), i, i + index.size() * 4);
    out.insert(out.end(), p.data.begin(), p.data.end());
    AppendMusicCodeBlock(out);
    return out;
}

std::vector<UInt8> EmptyArtistPresetImage()
{
    ArtistPresetHeader h{};
    h.magic = kArtistPresetMagic;
    h.recordsOffset = h.indexOffset = h.musicCodeSize = h.dataOffset = 96;
    std::vector<UInt8> out(sizeof h);
    std::memcpy(out.data(), &h, sizeof h);
    return out;
}

void ClearArtistPresets(ArtistPresets& presets) { presets = ArtistPresets{}; }

// Takes over the file handle and closes it whether or not reading succeeds, so callers must not
// close it. Errors before the close are carried in err for that reason. The presets and tables in
// memory are replaced only after the whole image has parsed.
OSErr ReadArtistPresetFile(const FSSpec* spec, FileHandle file, bool resetWarning)
{
    GeneratorSettings& s = *gGeneratorSettings;
    if (resetWarning) s.flags94 = static_cast<UInt8>(s.flags94 & ~1u);
    SInt64 size = 0;
    OSErr err = GetFileEOF64(file, &size);
    std::vector<UInt8> image;
    // The read call counts in 32-bit signed numbers, so a larger file cannot be read in one piece.
    if (err == noErr && size > 0x7FFFFFFF) err = kBadArtistPresetFileErr;
    if (err == noErr) {
        try {
            image.resize(static_cast<size_t>(size));
        } catch (const std::bad_alloc&) {
            err = memFullErr;
        }
    }
    if (err == noErr) err = SetFilePos64(file, kFromStart, 0);
    if (err == noErr && size > 0) {
        SInt32 count = static_cast<SInt32>(size);
        err = ReadFileBytes(file, &count, image.data());
        if (err == noErr && count != size) err = eofErr;
    }
    CloseFileHandle(file);
    if (err != noErr) return err;
    ArtistPresets presets;
    std::vector<std::unique_ptr<MusicCodeTable>> tables;
    bool hasTables = false;
    err = ParseArtistPresetImage(image.data(), image.size(), &presets, &tables, &hasTables);
    if (err == kNotArtistPresetFileErr) {
        // Bit 0 of flags94 remembers that the message was shown, so repeated loads stay quiet
        // until a call with resetWarning clears it.
        if (!(s.flags94 & 1u)) {
            s.flags94 |= 1u;
            Str255 name;
            GetFileSpecName(spec, name);
            std::string text(reinterpret_cast<const char*>(name + 1), name[0]);
            text.append(" is not an up to date artist preset file");
            Str255 message;
            // A long name plus the text can exceed the 255 characters that a Str255 holds, so the
            // end is cut off.
            CToPString(text.substr(0, 255).c_str(), message);
            ShowErrorAlert(message);
        }
        return err;
    }
    if (err != noErr) return err;
    gMusicCodeTables = std::move(tables);
    // The depth goes back to 0 together with the change of tables, so no nesting from the previous
    // set carries over.
    gMusicCodeCallStack.depth = 0;
    gArtistPresets = std::move(presets);
    gModified = false;
    return noErr;
}

// ---- The loaded file ----------------------------------------------------------------------------

bool IsLoadedArtistPresetFile(const FSSpec* spec)
{
    // Only the names are compared, byte for byte and with case. The lengths are tested first, and
    // the + 1 takes in the length byte.
    return gHaveLoaded && spec && spec->name[0] == gLoaded.name[0] &&
           std::memcmp(spec->name, gLoaded.name, spec->name[0] + 1u) == 0;
}

bool LoadedArtistPresetFile(FSSpec* spec)
{
    if (gHaveLoaded && spec) *spec = gLoaded;
    return gHaveLoaded;
}

OSErr LoadArtistPresetFile(const FSSpec* spec)
{
    FileHandle f = kInvalidFileHandle;
    OSErr err = OpenFileSpec(spec, kFileReadPermission, &f);
    if (err != noErr) return err;
    // Passing false leaves the warning state as it is, so a file already complained about is not
    // reported again.
    err = ReadArtistPresetFile(spec, f, false);
    if (err != noErr) return err;
    // Noted only after a successful read; until then the earlier file remains the loaded one. The
    // alias in the settings is not changed here.
    gLoaded = *spec;
    gHaveLoaded = true;
    return noErr;
}

OSErr LoadArtistPresetsFromAlias(Handle alias)
{
    FSSpec spec{};
    OSErr err = AliasToFileSpec(reinterpret_cast<AliasHandle>(alias), &spec, false);
    if (err != noErr) return err;
    return LoadArtistPresetFile(&spec);
}

// The presets stay in memory, but they no longer belong to a file, so WriteArtistPresetFile fails
// with fnfErr until one is loaded or remembered again.
void ForgetArtistPresetFile() { gHaveLoaded = false; }

// The new alias is made first, so a failure leaves both the slot and the loaded file as they were.
// With a slot, the old handle is disposed of and the slot owns the new one; without a slot the new
// one is disposed of too.
OSErr RememberArtistPresetFile(const FSSpec* spec, Handle* aliasSlot)
{
    AliasHandle alias = nullptr;
    const OSErr err = NewAliasWithShortPath(spec, &alias);
    if (err != noErr) return err;
    gLoaded = *spec;
    gHaveLoaded = true;
    if (aliasSlot) {
        DisposeHandle(*aliasSlot);
        *aliasSlot = reinterpret_cast<Handle>(alias);
    } else {
        DisposeHandle(reinterpret_cast<Handle>(alias));
    }
    return noErr;
}

namespace {

OSErr RememberInSettings(const FSSpec* spec)
{
    GeneratorSettings& s = *gGeneratorSettings;
    Handle slot = s.artistAlias.get();
    const OSErr err = RememberArtistPresetFile(spec, &slot);
    // Also right after a failure: slot then still holds the old handle, and the same value is put
    // back.
    s.artistAlias.set(slot);
    return err;
}

OSErr WriteImageTo(const FSSpec* spec, const std::vector<UInt8>& image)
{
    FileHandle f = kInvalidFileHandle;
    OSErr err = OpenFileSpec(spec, kFileWritePermission, &f);
    if (err != noErr) return err;
    SInt32 count = static_cast<SInt32>(image.size());
    err = WriteFileBytes(f, &count, image.data());
    SInt64 at = 0;
    if (err == noErr) err = GetFilePos64(f, &at);
    // The end of the file is set to where writing stopped, so that a shorter image leaves no tail
    // of the previous contents.
    if (err == noErr) err = SetFileEOF64(f, at);
    const OSErr closed = CloseFileHandle(f);
    // The file is closed after a failed write as well, and the write error takes precedence. An
    // error that appears only on closing is still returned.
    return err != noErr ? err : closed;
}

OSErr WriteEmptyFile(FSSpec* result, SaveChoiceContext*) { return WriteImageTo(result, EmptyArtistPresetImage()); }

}  // namespace

OSErr WriteArtistPresetFile()
{
    // The presets in memory are the loaded file's: they go back there and nowhere else, so an
    // alias that came with a song can never make this overwrite another file.
    FSSpec spec{};
    OSErr err = gHaveLoaded ? noErr : fnfErr;
    if (err == noErr) {
        spec = gLoaded;
        FSSpec aliased{};
        // Refuses to write if the settings' alias leads to a file other than the loaded one. An
        // alias that cannot be resolved does not stop the write.
        if (AliasToFileSpec(reinterpret_cast<AliasHandle>(gGeneratorSettings->artistAlias.get()), &aliased, false) == noErr &&
            !IsLoadedArtistPresetFile(&aliased))
            err = fnfErr;
    }
    if (err == noErr) err = WriteImageTo(&spec, ArtistPresetImage());
    if (err != noErr) {
        ReportError(err);
        return err;
    }
    gModified = false;
    return noErr;
}

// WriteEmptyFile creates the file during the save dialog; it is then read back, which replaces the
// presets in memory with none. Cancelling returns before anything is changed.
OSErr NewArtistPresetFile()
{
    FSSpec chosen{};
    Str255 name;
    CToPString("Untitled.maf", name);
    const OSType types[] = {kArtistPresetFileType};
    OSErr err = ChooseFileToSaveThen(types, 1, kKnownArtistPresets, name, &chosen, nullptr, kKnownArtistPresets,
                                     WriteEmptyFile, nullptr);
    if (err == userCanceledErr) return err;
    if (err == noErr) {
        FileHandle f = kInvalidFileHandle;
        err = OpenFileSpec(&chosen, kFileReadPermission, &f);
        if (err == noErr) err = ReadArtistPresetFile(&chosen, f, true);
    }
    if (err == noErr) err = RememberInSettings(&chosen);
    // The wrong-format error is left out because ReadArtistPresetFile has its own message for it.
    if (err != noErr && err != kNotArtistPresetFileErr) ReportError(err);
    return err;
}

void OpenDefaultArtistPresets()
{
    // Presets already in memory are kept, even when their file has been forgotten.
    if (gHaveLoaded || !gArtistPresets.records.empty()) return;
    FSSpec spec{};
    bool have = AliasToFileSpec(reinterpret_cast<AliasHandle>(gGeneratorSettings->artistAlias.get()), &spec, false) == noErr;
    // Without a usable alias the file in the presets folder is tried. The name field holds the
    // path, so one over 255 characters cannot be expressed.
    if (!have) {
        FSSpec folder{};
        if (!PresetsFolderSpec(&folder)) return;
        std::string path(reinterpret_cast<const char*>(folder.name + 1), folder.name[0]);
        path.append("/Artist Presets.maf");
        if (path.size() > 255) return;
        spec = folder;
        CToPString(path.c_str(), spec.name);
    }
    FileHandle f = kInvalidFileHandle;
    if (OpenFileSpec(&spec, kFileReadPermission, &f) != noErr) return;
    GeneratorSettings& s = *gGeneratorSettings;
    const UInt8 warned = s.flags94;
    s.flags94 |= 1u;  // silent: a wrong file shows nothing
    const OSErr err = ReadArtistPresetFile(&spec, f, false);
    // Puts back only bit 0 as it was, so that the silent attempt does not use up the warning of a
    // later load.
    s.flags94 = static_cast<UInt8>((s.flags94 & ~1u) | (warned & 1u));
    if (err != noErr) return;
    // An alias that led here is already in the settings, so only the loaded file is noted; the
    // file from the presets folder still needs an alias made.
    if (have) {
        gLoaded = spec;
        gHaveLoaded = true;
    } else {
        RememberInSettings(&spec);
    }
}

bool ChooseArtistPresetFile()
{
    // The loaded file, if there is one, is handed to the dialog in the same variable that receives
    // the choice.
    FSSpec spec = gHaveLoaded ? gLoaded : FSSpec{};
    const OSType types[] = {kArtistPresetFileType};
    OSErr err = ChooseFileToOpen(1, types, &spec, kKnownArtistPresets);
    if (err == userCanceledErr) return false;
    if (err == noErr) {
        FileHandle f = kInvalidFileHandle;
        err = OpenFileSpec(&spec, kFileReadPermission, &f);
        if (err == noErr) err = ReadArtistPresetFile(&spec, f, true);
    }
    if (err == noErr) err = RememberInSettings(&spec);
    if (err == kNotArtistPresetFileErr) return false;  // its message is shown
    if (err != noErr) {
        ReportErrorNamingFile(err, spec.name);
        return false;
    }
    return true;
}

// ---- Access -------------------------------------------------------------------------------------

UInt32 PresetCount() { return static_cast<UInt32>(gArtistPresets.records.size()); }

const ArtistPresetRecord* PresetRecord(UInt32 i)
{
    const auto& r = gArtistPresets.records;
    if (r.empty()) return nullptr;
    // A number past the end gives the first record, so null comes back only when no presets are
    // loaded. The loops in ArtistPresetChoice.cpp rely on this when they use the result untested.
    return i < r.size() ? &r[i] : r.data();
}

// The result points into the loaded data block, so it must not be kept across a load. Null means
// that the members cannot be found.
const PatternMember* PresetMembers(const ArtistPresetRecord* record)
{
    if (!record) return nullptr;
    const ArtistPresets& p = gArtistPresets;
    if (record->presetNumber >= p.index.size()) return nullptr;
    const UInt32 at = p.index[record->presetNumber];
    if (!Fits(at, static_cast<UInt64>(record->memberCount) * sizeof(PatternMember), p.data.size())) return nullptr;
    static const PatternMember kNoMembers{};
    // An empty vector may return a null data pointer, which callers would take for a failure, so a
    // placeholder stands in. Its contents must not be used, as the member count is 0.
    if (p.data.empty()) return &kNoMembers;  // a preset of no members in an empty block
    return reinterpret_cast<const PatternMember*>(p.data.data() + at);
}

void SetPresetsModified(bool modified) { gModified = modified; }
bool PresetsModified() { return gModified; }
