// Arpeggiator preset files (see ArpPresets.h).

#include "midi/ArpPresets.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <string>

#include "midi/Engine.h"
#include "midi/Arpeggiator.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacRoman.h"
#include "shell/FileLayer.h"
#include "shell/Preferences.h"
#include "songdb/KnownFiles.h"
#include "songdb/SongModel.h"

namespace {

// This size has to agree with the current version's layout, 84 + 32 * 1088 = 34900 bytes:
// BuildArpPreset writes this many bytes for a record, while ParseArpPreset advances by the layout.
constexpr size_t kRecordSize = sizeof(ArpRecord);
// The extra block holds the arpeggiator controls' remote assignments: a few kilobytes at most.
constexpr UInt32 kMaxExtra = 1u << 20;
constexpr SInt16 kPresetFileKind = 14;

// Works on single bytes, so the field may stand at an odd or unaligned address, as the 32-bit ones
// at +2 and +10 of a record do.
void Swap16At(UInt8* p)
{
    std::swap(p[0], p[1]);
}

void Swap32At(UInt8* p)
{
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
}

// These two give the same value on any host, so ParseArpPreset can use them on the raw file bytes
// before a record is swapped.
UInt16 BigEndian16(const UInt8* p) { return static_cast<UInt16>(p[0] << 8 | p[1]); }
UInt32 BigEndian32(const UInt8* p) { return UInt32(p[0]) << 24 | UInt32(p[1]) << 16 | UInt32(p[2]) << 8 | p[3]; }

// The bytes of a pattern's own fields before its steps, and its steps' size, by version.
Size PatternHeaderSize(UInt16 version) { return version >= 9 ? 64 : version == 8 ? 32 : 28; }
Size StepSize(UInt16 version) { return version >= 7 ? 32 : version == 6 ? 8 : 3; }
int StepCount(UInt16 version) { return version >= 7 ? 32 : 16; }

// A stored record between file and host order (the same swap both ways): the version, the
// pattern count, the ticks per quarter and (from version 9) the extra-data size; in each stored
// pattern its step length and, for the layouts with 16-bit step fields, every step's five
// 16-bit fields. The older layouts' steps are single bytes.
void SwapStoredRecord(UInt8* b, UInt16 version, const ArpRecordLayout& layout, int stored)
{
    // On a big-endian host the file order is already the host order.
    if constexpr (std::endian::native == std::endian::big) return;
    // From here on the version in the buffer is in the other order, which is why the caller passes
    // the version as an argument instead of having it read from the bytes.
    Swap16At(b);
    Swap32At(b + 2);
    Swap32At(b + 10);
    if (version >= 9) Swap32At(b + 20);
    for (int i = 0; i < stored; ++i) {
        UInt8* p = b + layout.header + static_cast<Size>(i) * layout.pattern;
        Swap16At(p);
        // Before version 7 the step length is the only field of a pattern wider than a byte that
        // needs the swap.
        if (version < 7) continue;
        for (int k = 0; k < 32; ++k)
            for (Size o = 0; o <= 8; o += 2) Swap16At(p + PatternHeaderSize(version) + static_cast<Size>(k) * 32 + o);
    }
}

bool ValidSync(UInt8 sync)
{
    return std::find(std::begin(kArpSyncValues), std::end(kArpSyncValues), sync) != std::end(kArpSyncValues);
}

// For codes rather than amounts: a value out of range is replaced, not moved to the nearest one. A
// method of 9 with the limit 7 becomes kArpUpDown, not 6.
UInt8 Below(UInt8 v, UInt8 limit, UInt8 otherwise) { return v < limit ? v : otherwise; }

}  // namespace

// Works in place and expects host order. It forces the fields used as indexes, counts and codes
// into their ranges, clears what belongs to a running arpeggiator, and converts the step lengths
// to the given ticks per quarter. The run state is only set to 0 here, nothing is released, so the
// record should not be one that is playing.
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
    // The pattern selected for editing must lie within the count. With a count of 2 and
    // editPattern 5, the count becomes 6.
    r->patternCount = std::max<UInt32>(r->patternCount, r->editPattern + 1u);
    r->direction = r->direction < 0 ? -1 : 1;
    r->stepPosition = 0;
    r->velocityPosition = 0;
    r->between = 0;
    // An output range of 0 to 0 counts as unset and opens to all keys. The input range gets no
    // such default, since 0 there means that there is none.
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
    // Decided before the loop, while the record still holds its old ticks per quarter; the new
    // value is stored only at the end.
    const bool rescale = r->ppq != static_cast<UInt32>(ppq);
    for (ArpPattern& p : r->pattern) {
        if (!ValidSync(p.sync)) p.sync = 9;
        // The step length is in ticks, so it is derived again from the sync when the resolution
        // differs. At the same resolution a stored length other than 0 is kept.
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
            // Not a value that lasts outside a running program: it is cleared here on the way in
            // and by BuildArpPreset on the way out.
            s.revolutions = 0;
            s.revCountA = std::min<UInt8>(s.revCountA, 12);
            s.revCountB = std::min<UInt8>(s.revCountB, 12);
            s.addTone = std::min<UInt8>(s.addTone, 16);
            for (UInt8& v : s.noteVelocity) v = std::min<UInt8>(v, 127);
            // With the absolute flag the pitch is a key, otherwise a signed distance. A pitch of
            // -5 therefore stays -5 in a relative step and becomes 0 in an absolute one.
            if (s.flags & kArpStepAbsolute) s.pitch = static_cast<SInt16>(std::clamp<int>(s.pitch, 0, 127));
            else s.pitch = static_cast<SInt16>(std::clamp<int>(s.pitch, -127, 127));
        }
    }
    if (r->pattern[r->editPattern].swing == 0) r->pattern[r->editPattern].swing = 50;
    r->ppq = static_cast<UInt32>(ppq);
}

// Gives the header size, the size of one pattern and the number of patterns stored. A stored
// number of 0 means that it varies, and the caller must take it from the pattern count or from the
// size of the data.
bool ArpLayoutOfVersion(UInt16 version, ArpRecordLayout* out)
{
    if (version < 3 || version > kArpRecordVersion) return false;
    // The pattern sizes are the pattern's own fields plus its steps: 28 + 16 * 3 = 76 here, 28 +
    // 16 * 8 = 156 for version 6, 28 + 32 * 32 = 1052 for version 7, and 64 + 32 * 32 = 1088 from
    // version 9.
    if (version <= 5) *out = {30, 76, 0};
    else if (version == 6) *out = {30, 156, 0};
    else if (version == 7) *out = {30, 1052, 0};
    else if (version == 8) *out = {30, 1056, 8};
    else if (version == 9) *out = {34, 1088, 8};
    else if (version <= 11) *out = {52, 1088, 8};
    else *out = {84, 1088, 32};
    return true;
}

// Takes a record already in host order and converts its layout only. Values are not brought into
// range here, which is why ParseArpPreset calls NormalizeArpRecord on the result.
OSErr UpgradeArpRecord(const UInt8* bytes, Size size, ArpRecord* out)
{
    if (!bytes || size < 10) return kArpPresetDamagedErr;
    UInt16 version = 0;
    std::memcpy(&version, bytes, 2);
    ArpRecordLayout layout;
    // The smallest header is 30 bytes, so this check also covers the read of the ticks per quarter
    // at +10.
    if (!ArpLayoutOfVersion(version, &layout) || size < layout.header) return kArpPresetDamagedErr;
    if (version == kArpRecordVersion && size >= static_cast<Size>(sizeof(ArpRecord))) {
        std::memcpy(out, bytes, sizeof(ArpRecord));
        return noErr;
    }
    UInt32 ppq = 0;
    std::memcpy(&ppq, bytes + 10, 4);
    // Defaults come first, so header fields and patterns that the stored version lacks still hold
    // usable values after the copies below.
    InitializeArpRecord(out, ppq > 0 && ppq <= 65535 ? static_cast<SInt32>(ppq) : 384);
    // The header's fields keep their places; the run-state pointer (+24) means nothing.
    auto* header = reinterpret_cast<UInt8*>(out);
    std::memcpy(header, bytes, 24);
    // Bytes 24 to 31 are skipped. A version 9 header of 34 bytes adds just two bytes here, one of
    // 52 bytes adds 20.
    if (layout.header > 32) std::memcpy(header + 32, bytes + 32, std::min<Size>(layout.header, 84) - 32);
    // The patterns a record holds: those that fit, at most the version's stored count (a song
    // keeps eight of every older version).
    const Size fit = (size - layout.header) / layout.pattern;
    // A version 5 record of 258 bytes has (258 - 30) / 76 = 3 patterns; the others keep their
    // defaults.
    const int patterns = static_cast<int>(std::min<Size>(fit, layout.stored ? layout.stored : 8));
    const Size own = PatternHeaderSize(version), step = StepSize(version);
    for (int i = 0; i < patterns; ++i) {
        const UInt8* src = bytes + layout.header + static_cast<Size>(i) * layout.pattern;
        ArpPattern& p = out->pattern[i];
        if (version >= 9) {
            // From version 9 a stored pattern has the same form as one in memory, and the step
            // conversions below do not apply.
            std::memcpy(&p, src, sizeof p);
            continue;
        }
        std::memcpy(&p, src, own);
        // Clears the default pattern's remaining fields and steps, so that none of them mix with
        // the stored ones. For the 16-step versions this also leaves steps 17 to 32 at zero.
        std::memset(reinterpret_cast<UInt8*>(&p) + own, 0, sizeof p - own);
        const UInt8* steps = src + own;
        if (version >= 7) {
            std::memcpy(p.step, steps, 32 * sizeof(ArpStep));
        } else {
            // Single bytes: the pitch, the velocity, and the duration with (in the three-byte
            // steps) the tone choice in its top three bits; the eight-byte steps give the tone
            // choice and the mask of the first eight tones a byte each.
            for (int k = 0; k < StepCount(version); ++k) {
                const UInt8* b = steps + static_cast<Size>(k) * step;
                ArpStep& s = p.step[k];
                // The byte is signed: 0xFB is a pitch of -5. The velocity after it is taken as
                // unsigned.
                s.pitch = static_cast<SInt8>(b[0]);
                s.velocity = b[1];
                if (version == 6) {
                    s.duration = b[2];
                    s.toneChoice = b[3];
                    s.toneMask = b[4];
                } else {
                    // The low five bits are the duration and the top three the tone choice: 0x45
                    // gives duration 5 and tone choice 2.
                    s.duration = b[2] & 0x1F;
                    s.toneChoice = static_cast<UInt8>(b[2] >> 5);
                }
            }
            // These versions store 16 steps, so a larger count would play the cleared ones.
            p.steps = std::min<UInt8>(p.steps, 16);
        }
        for (ArpStep& s : p.step) {
            // The rest and tie of the first versions had codes of their own.
            if (version <= 4 && s.duration == 16) s.duration = kArpRest;
            else if (version <= 4 && s.duration == 17) s.duration = kArpTie;
            // Above "Random" the first versions only had absolute pitches.
            if (version < 5 && s.toneChoice > kArpToneRandom) {
                // The higher choices fold into "Random", and the flag carries the absolute pitch
                // instead. It also makes NormalizeArpRecord hold the pitch to 0..127.
                s.toneChoice = kArpToneRandom;
                s.flags |= kArpStepAbsolute;
            }
        }
    }
    // The header copy above brought in the old version number, which no longer describes the
    // converted record.
    out->version = kArpRecordVersion;
    return noErr;
}

// Everything is collected in a local file and moved to the result at the end, so a failure at any
// point leaves the result empty, never half filled.
OSErr ParseArpPreset(const UInt8* bytes, size_t size, ArpPresetFile* out)
{
    *out = ArpPresetFile{};
    if (!bytes || size < 24) return kArpPresetDamagedErr;
    ArpPresetFile file;
    file.mask = bytes[18];
    // One record for each bit set in the mask: a mask of 5 means two records, for slots 0 and 2. A
    // mask of 0 means a single record tied to no slot.
    const int count = file.mask ? std::popcount(file.mask) : 1;
    const SInt32 ppq = gPPQ > 0 ? gPPQ : 384;
    UInt32 extra = 0;
    size_t at = 0;
    for (int i = 0; i < count; ++i) {
        // The version and the pattern count first: they give the record's size.
        if (size - at < 10) return kArpPresetDamagedErr;
        const UInt16 version = BigEndian16(bytes + at);
        const UInt32 patterns = BigEndian32(bytes + at + 2);
        ArpRecordLayout layout;
        if (!ArpLayoutOfVersion(version, &layout)) return kArpPresetDamagedErr;
        // Checked before the count is used in a multiplication, so a damaged count cannot produce
        // a huge or overflowing length.
        if (patterns > (version < kArpRecordVersion ? 8u : 32u)) return kArpPresetDamagedErr;
        const int stored = layout.stored ? layout.stored : static_cast<int>(patterns);
        // For example, a version 6 record with 3 patterns takes 30 + 3 * 156 = 498 bytes.
        const Size length = layout.header + static_cast<Size>(stored) * layout.pattern;
        if (size - at < static_cast<size_t>(length)) return kArpPresetDamagedErr;
        // The swap works in place, so it is done on a copy and the caller's bytes stay as they
        // are.
        std::vector<UInt8> record(bytes + at, bytes + at + length);
        SwapStoredRecord(record.data(), version, layout, stored);
        // Only the first record's field counts, and it has to be read now because
        // NormalizeArpRecord sets it to 0.
        if (i == 0 && version >= 9) std::memcpy(&extra, record.data() + 20, 4);
        ArpRecord r;
        if (UpgradeArpRecord(record.data(), length, &r) != noErr) return kArpPresetDamagedErr;
        NormalizeArpRecord(&r, ppq);
        // A file keeps 0 where the record says which pattern plays (byte 19): the pattern
        // selected for editing plays.
        r.playPattern = r.editPattern;
        file.records.push_back(r);
        at += static_cast<size_t>(length);
    }
    // The record's field only tells that a block follows; its length comes from the four bytes in
    // front of it.
    if (extra) {
        if (size - at < 4) return kArpPresetDamagedErr;
        const UInt32 length = BigEndian32(bytes + at);
        at += 4;
        // Comparing with what remains, rather than adding the length to the position, leaves no
        // sum that could overflow.
        if (length > kMaxExtra || length > size - at) return kArpPresetDamagedErr;
        file.extra.assign(bytes + at, bytes + at + length);
    }
    *out = std::move(file);
    return noErr;
}

// The records must come in slot order with one mask bit for each, as ParseArpPreset counts the
// bits and InstallArpPreset hands the records out from the lowest slot up. No extra block is
// written.
std::vector<UInt8> BuildArpPreset(const std::vector<const ArpRecord*>& records, UInt8 mask)
{
    std::vector<UInt8> out;
    for (const ArpRecord* src : records) {
        // A copy, since the fields cleared and swapped below belong to an arpeggiator that may be
        // in use.
        ArpRecord r = *src;
        r.runState = 0;
        r.extraSize = 0;
        for (ArpPattern& p : r.pattern)
            for (ArpStep& s : p.step) s.revolutions = 0;
        auto* b = reinterpret_cast<UInt8*>(&r);
        ArpRecordLayout layout;
        ArpLayoutOfVersion(kArpRecordVersion, &layout);
        SwapStoredRecord(b, kArpRecordVersion, layout, 32);
        // Written after the swap; both are single bytes, which the swap leaves alone. Every record
        // carries the same mask, though the first one's is what ParseArpPreset reads.
        b[18] = mask;
        b[19] = 0;
        out.insert(out.end(), b, b + kRecordSize);
    }
    return out;
}

void InstallArpPreset(const ArpPresetFile& file, int shownSlot)
{
    size_t next = 0;
    for (int slot = 0; slot < kArpCount && next < file.records.size(); ++slot) {
        // Without a mask the single record goes to the slot on show, whichever slot it was saved
        // from.
        const bool wanted = file.mask ? (file.mask & (1u << slot)) != 0 : slot == shownSlot;
        // A slot passed over uses up no record and keeps its arpeggiator.
        if (!wanted) continue;
        // The pedal its ports hold comes up before the arpeggiator is replaced.
        if (ArpeggiatorRecord(slot)) SendArpeggiatorSustain(slot, false);
        SetArpeggiatorRecord(slot, file.records[next]);
        ++next;
    }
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
    // The largest file accepted is a full record for every slot plus the extra block and its
    // four-byte length. This comes before the buffer is sized, so choosing some large unrelated
    // file allocates nothing.
    if (err == noErr && (size < 0 || static_cast<size_t>(size) > kRecordSize * kArpCount + kMaxExtra + 4)) err = kArpPresetDamagedErr;
    if (err == noErr) {
        bytes->resize(static_cast<size_t>(size));
        SInt32 n = size;
        err = ReadFileBytes(h, &n, bytes->data());
        // A short read counts as damage, because the rest of the buffer would be zeros.
        if (err == noErr && n != size) err = kArpPresetDamagedErr;
    }
    CloseFileHandle(h);
    return err;
}

}  // namespace

// Passed to ChooseFileToSaveThen by SaveArpPresetFile. The context only points to the bytes, which
// remain the caller's and must outlive the call.
OSErr WriteArpPresetBytes(FSSpec* spec, SaveChoiceContext* context)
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

namespace {

// The preset file last opened or saved: the Keyboard window's arrows step from it through its
// folder. Kept until the program quits.
FSSpec gLastPreset{};
// While this is false gLastPreset holds no file and StepArpPresetFile does nothing.
bool gHaveLastPreset = false;

// The file is read and parsed in full before any arpeggiator is touched, so an error leaves them
// all as they were.
OSErr LoadArpPreset(const FSSpec& spec, int shownSlot)
{
    std::vector<UInt8> bytes;
    OSErr err = ReadFile(&spec, &bytes);
    ArpPresetFile file;
    if (err == noErr) err = ParseArpPreset(bytes.data(), bytes.size(), &file);
    if (err != noErr) return err;
    // The arpeggiators are named after the file.
    char path[1024] = {};
    // Failing to get a path is not an error: the records then keep the names stored in them.
    if (FSSpecToNativePathName(&spec, path, sizeof path, kFullNativePath) == noErr) {
        // Converted before it is cut, so the limit counts Mac Roman bytes and the cut cannot split
        // a UTF-8 character. One byte is left for the closing zero.
        const std::string name = Utf8ToMacRoman(std::filesystem::path(path).stem().string()).substr(0, sizeof(ArpRecord::name) - 1);
        for (ArpRecord& r : file.records) {
            std::memset(r.name, 0, sizeof r.name);
            std::memcpy(r.name, name.data(), name.size());
        }
    }
    InstallArpPreset(file, shownSlot);
    // Reached only when the preset was installed, so a file that failed to load never becomes the
    // one the arrows step from.
    gLastPreset = spec;
    gHaveLastPreset = true;
    return noErr;
}

bool IsPresetName(const std::filesystem::path& p)
{
    std::string ext = p.extension().string();
    // Lower case for the comparison, so "Untitled.MRT" matches too. The unsigned parameter
    // matters, as tolower is undefined for negative values.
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

// The folder is listed again on each call, so presets added or removed in the meantime are taken
// into account.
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
    // If the current file is gone from the folder, the start is chosen so that stepping forward
    // gives the first preset and stepping back the last.
    long i = at == presets.end() ? (direction > 0 ? -1 : 0) : static_cast<long>(at - presets.begin());
    // The remainder of a negative number is negative in C++, hence the added n: with 4 presets,
    // back from 0 gives (-1 + 4) % 4 = 3, and forward from 3 gives 0.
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
    // With no arpeggiator in any slot no dialog appears, and that is not an error.
    if (records.empty()) return noErr;
    // Built before the dialog opens, so the file holds the arpeggiators as they were when the
    // command was given.
    std::vector<UInt8> bytes = BuildArpPreset(records, mask);
    FSSpec spec{};
    const OSType types[] = {kArpPresetFileType};
    SaveChoiceContext context;
    context.data = &bytes;
    // A Pascal string: the first byte is the length, 12 here, and must change with the name.
    static const unsigned char kName[] = "\x0c" "Untitled.MRT";
    const OSErr err = ChooseFileToSaveThen(types, 1, 0, kName, &spec, nullptr, kPresetFileKind, WriteArpPresetBytes, &context);
    if (err == noErr) {
        gLastPreset = spec;
        gHaveLastPreset = true;
    }
    return err;
}
