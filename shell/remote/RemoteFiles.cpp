/*
 * Moves remote event lists between memory and two places on disk: preset or preferences files, and
 * the block inside a song. In memory a list is a Handle of 128-byte records in machine order. On
 * the way in, bytes are widened if they are old, swapped, then given ranges; on the way out a copy
 * is swapped, so the list itself stays in machine order. Records are copied or replaced under a
 * RemoteListsHold, while the files are read and written outside it. Once a list has been replaced
 * or extended, ListLoaded has to run so that inputs are matched again and plug-in instances are
 * cleared.
 */
#include "shell/remote/RemoteFiles.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>

#include "midi/MidiDevices.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacRoman.h"
#include "shell/FileLayer.h"
#include "shell/Preferences.h"
#include "shell/Startup.h"
#include "shell/remote/RemoteEvents.h"
#include "shell/remote/RemoteFeedback.h"
#include "songdb/DocumentFile.h"
#include "songdb/KnownFiles.h"
#include "songdb/SongModel.h"

char gRemotePresetName[33] = {};

namespace {

constexpr size_t kRecord = sizeof(RemoteEvent);
constexpr SInt16 kPresetFileKind = 14;
// Byte offsets of the 32-bit fields in a record; the single 16-bit field that is swapped lies at
// 4. Bytes 10 to 13, 48 and 49 belong to none of these fields, so a swap leaves them in place, and
// ConvertVersion1Ranges can read them after it.
constexpr size_t kWords[] = {6, 16, 20, 24, 28, 32, 36, 44, 52, 96};

void Swap16(UInt8* p) { std::swap(p[0], p[1]); }
void Swap32(UInt8* p)
{
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
}

UInt32 Big32(const UInt8* p) { return (UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | p[3]; }

// The blob at `at`: its records' bytes, or false when it runs past the end.
bool TakeBlob(const UInt8* bytes, size_t size, size_t at, const UInt8** data, size_t* length)
{
    // This test has to come first: it keeps size - at - 4 below from wrapping round. With size 20
    // and at 2, a count of up to 14 is accepted.
    if (size < at + 4) return false;
    const UInt32 n = Big32(bytes + at);
    if (n > size - at - 4) return false;
    *data = bytes + at + 4;
    *length = n;
    return true;
}

std::string NativePath(const FSSpec* spec)
{
    char path[1024] = {};
    if (FSSpecToNativePathName(spec, path, sizeof path, kFullNativePath) != noErr) return {};
    return path;
}

// Reads the file in one go. A short read counts as damage, so a caller that gets noErr has the
// whole file in `bytes`. Once the file is open, success and failure both pass through the close at
// the end.
OSErr ReadWholeFile(const FSSpec* spec, std::vector<UInt8>* bytes)
{
    FileHandle h{};
    OSErr err = OpenFileSpec(spec, kFileReadPermission, &h);
    if (err != noErr) return err;
    SInt32 size = 0;
    err = GetFileEOF(h, &size);
    // A list of 100,000 events is far more than a control surface has.
    if (err == noErr && (size < 0 || size > 100000 * SInt32(kRecord))) err = kRemoteFileDamagedErr;
    if (err == noErr) {
        // The size was checked above to lie between 0 and 12,800,000, so the cast can't turn a
        // negative length into a huge one.
        bytes->resize(static_cast<size_t>(size));
        SInt32 n = size;
        err = ReadFileBytes(h, &n, bytes->data());
        if (err == noErr && n != size) err = kRemoteFileDamagedErr;
    }
    CloseFileHandle(h);
    return err;
}

OSErr WriteWholeFile(const FSSpec* spec, const std::vector<UInt8>& bytes)
{
    // The result is not looked at, because a first save has no old file to delete; a real obstacle
    // shows up in the create that follows.
    FSpDelete(spec);
    OSErr err = FSpCreate(spec, kPreferencesCreator, kRemotePresetFileType, 0);
    if (err != noErr) return err;
    FileHandle h{};
    err = OpenFileSpec(spec, kFileWritePermission, &h);
    if (err != noErr) return err;
    SInt32 n = static_cast<SInt32>(bytes.size());
    err = WriteFileBytes(h, &n, bytes.data());
    if (err == noErr) err = SetFileEOF64(h, static_cast<SInt64>(bytes.size()));
    CloseFileHandle(h);
    return err;
}

// Puts a whole path into the name field as a Pascal string, leaving the other fields zero. The
// length byte can count no further than 255, so a longer path is refused rather than cut, as a cut
// path would name another file.
bool SpecOfPath(const std::string& path, FSSpec* spec)
{
    if (path.empty() || path.size() > 255) return false;
    *spec = FSSpec{};
    spec->name[0] = static_cast<UInt8>(path.size());
    std::memcpy(spec->name + 1, path.data(), path.size());
    return true;
}

std::string PresetsFolder()
{
    const std::string folder = AppDataFolder();
    return folder.empty() ? std::string() : folder + "/Presets/Remote Control Presets";
}

// An input event whose input is no longer in the MIDI setup finds it again by its saved name.
void ResolveInputPort(RemoteEvent& e)
{
    if (!IsRemoteInputEvent(e) || !e.portFilter) return;
    for (const MidiDeviceSlot& s : gMidiSetup.inputs)
        if (SlotIdentity(s) == e.portFilter) return;
    const std::string saved(reinterpret_cast<const char*>(e.portName + 1), std::min<size_t>(e.portName[0], 15));
    if (saved.empty()) return;
    for (const MidiDeviceSlot& s : gMidiSetup.inputs)
        if (SlotIdentity(s) && std::string(s.name, strnlen(s.name, sizeof s.name)).compare(0, 15, saved) == 0) {
            e.portFilter = SlotIdentity(s);
            return;
        }
}

// Goes over the three lists, not just the one that was read, which does no harm to the others'
// inputs: an event whose input is still present is left as it is.
void ListLoaded()
{
    // Plug-in instances do not survive a load: the events find theirs again when bound.
    {
        RemoteListsHold hold;
        for (SInt16 view = 1; view <= 3; ++view) {
            Handle list = GetRemoteEventList(view);
            RemoteEvent* e = RemoteEvents(list);
            for (size_t i = 0; i < RemoteEventCount(list); ++i) {
                if (e[i].action == kRemoteEfxParam) e[i].instance = 0;
                ResolveInputPort(e[i]);
            }
        }
    }
    // The callback is empty until the window has been drawn once. It is called after the hold has
    // ended.
    if (gRemoteWindowChanged) gRemoteWindowChanged();
}

// Returns null when memory runs out. Empty input gives a Handle of length zero, not null, so
// callers that want "no list" for no records must test for that themselves.
Handle HandleOfBytes(const std::vector<UInt8>& bytes)
{
    Handle h = NewHandle(static_cast<Size>(bytes.size()));
    if (h && !bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
    return h;
}

}  // namespace

void SwapRemoteEventBytes(UInt8* records, size_t byteCount)
{
    if constexpr (std::endian::native == std::endian::big) return;
    // Works on whole records only; a partial record at the end is left unswapped. Swapping twice
    // restores the first state, so each buffer must pass through here exactly once per direction.
    for (size_t at = 0; at + kRecord <= byteCount; at += kRecord) {
        UInt8* r = records + at;
        Swap16(r + 4);
        for (size_t w : kWords) Swap32(r + w);
    }
}

// A partial record at the end is dropped: 35 bytes of 16-byte records give two records, 256 bytes,
// and the last 3 bytes are lost. `oldSize` must not exceed 128, or the copy would run into the
// next record; 0 gives an empty result.
std::vector<UInt8> WidenRemoteRecords(const UInt8* bytes, size_t byteCount, size_t oldSize)
{
    const size_t n = oldSize ? byteCount / oldSize : 0;
    std::vector<UInt8> out(n * kRecord, 0);
    for (size_t i = 0; i < n; ++i) std::memcpy(out.data() + i * kRecord, bytes + i * oldSize, oldSize);
    return out;
}

// Expects records already in machine order and in the full size, because it reads them as
// RemoteEvent. An input maximum other than 0 means the record has ranges of its own, and it is
// left alone.
void ConvertVersion1Ranges(UInt8* records, size_t byteCount)
{
    for (size_t at = 0; at + kRecord <= byteCount; at += kRecord) {
        RemoteEvent e;
        // The bytes are copied into a real RemoteEvent and back, since the buffer promises no
        // alignment for the structure.
        std::memcpy(&e, records + at, kRecord);
        if (!IsRemoteInputEvent(e) || e.inMax != 0) continue;
        const UInt8* b = records + at;
        e.inMin = b[10];
        e.inMax = b[11];
        // Relative events kept their output range in bytes 48 and 49, the others in 12 and 13.
        // After widening from 16 bytes, 48 and 49 are zero, and EnsureRemoteRanges gets those
        // zeros to work on.
        if (IsRelativeRemoteEvent(e, e.action)) {
            e.outMin = b[48];
            e.outMax = b[49];
        } else {
            e.outMin = b[12];
            e.outMax = b[13];
        }
        EnsureRemoteRanges(e);
        std::memcpy(records + at, &e, kRecord);
    }
}

OSErr ParseRemoteEventFile(const UInt8* bytes, size_t size, std::vector<UInt8>* records, bool* ignored)
{
    records->clear();
    *ignored = false;
    if (size < 2) return kRemoteFileDamagedErr;
    const UInt16 version = static_cast<UInt16>((bytes[0] << 8) | bytes[1]);
    // Tested before the blob is looked at, so that a newer layout is reported as ignored and not
    // as damaged.
    if (version > kRemoteFileVersion) {
        *ignored = true;
        return noErr;
    }
    const UInt8* data = nullptr;
    size_t length = 0;
    if (!TakeBlob(bytes, size, 2, &data, &length)) return kRemoteFileDamagedErr;
    // The order of the next steps matters: widening gives the records the size that swapping steps
    // by, and the ranges can be worked out only in machine order.
    if (version == 256) *records = WidenRemoteRecords(data, length, 16);
    else records->assign(data, data + (length / kRecord) * kRecord);
    SwapRemoteEventBytes(records->data(), records->size());
    if (version < kRemoteFileVersion) ConvertVersion1Ranges(records->data(), records->size());
    return noErr;
}

// Two records make 256 bytes of data, so the file starts 01 02 00 00 01 00 and is 262 bytes long.
// With no records the pointer may be null, and the result is the six header bytes alone.
std::vector<UInt8> BuildRemoteEventFile(const UInt8* records, size_t byteCount)
{
    byteCount = (byteCount / kRecord) * kRecord;
    std::vector<UInt8> out(6 + byteCount);
    out[0] = kRemoteFileVersion >> 8;
    out[1] = kRemoteFileVersion & 0xFF;
    const UInt32 n = static_cast<UInt32>(byteCount);
    out[2] = UInt8(n >> 24), out[3] = UInt8(n >> 16), out[4] = UInt8(n >> 8), out[5] = UInt8(n);
    if (byteCount) std::memcpy(out.data() + 6, records, byteCount);
    SwapRemoteEventBytes(out.data() + 6, byteCount);
    return out;
}

// Songs below 1392 have 10-byte records, those from 1392 to 1408 have 16-byte ones, and from 1409
// on they are full size. The ranges are a separate matter: they are converted up to 1599, so a
// song of 1500 has full-size records that still need it. A 10-byte record ends just before the old
// range bytes, which therefore read as zero.
std::vector<UInt8> ConvertRemoteBlock(const UInt8* bytes, size_t size, SInt32 fileVersion)
{
    std::vector<UInt8> out;
    if (fileVersion < 1409) out = WidenRemoteRecords(bytes, size, fileVersion < 1392 ? 10 : 16);
    else out.assign(bytes, bytes + (size / kRecord) * kRecord);
    SwapRemoteEventBytes(out.data(), out.size());
    if (fileVersion < 1600) ConvertVersion1Ranges(out.data(), out.size());
    return out;
}

// Takes over `block` and disposes of it. Slot 2 is replaced in any case, so a song without a
// block, or with one too short for a record, clears the list left by the previous song.
void InstallDocumentRemoteBlock(Handle block, SInt32 fileVersion)
{
    Handle list = nullptr;
    if (block) {
        const std::vector<UInt8> records =
            ConvertRemoteBlock(reinterpret_cast<const UInt8*>(*block), static_cast<size_t>(GetHandleSize(block)), fileVersion);
        DisposeHandle(block);
        if (!records.empty()) list = HandleOfBytes(records);
    }
    {
        RemoteListsHold hold;
        // The new list goes into the slot before the old one is freed, so the slot does not point
        // at freed memory.
        Handle old = GetRemoteEventList(2);
        SetRemoteEventList(2, list);
        if (old && old != list) DisposeHandle(old);
    }
    ListLoaded();
}

// Swaps a copy; the list in use stays in machine order.
std::vector<UInt8> DocumentRemoteBlockBytes()
{
    RemoteListsHold hold(1);
    Handle list = GetRemoteEventList(2);
    const size_t n = RemoteEventCount(list) * kRecord;
    std::vector<UInt8> out(n);
    if (n) std::memcpy(out.data(), *list, n);
    SwapRemoteEventBytes(out.data(), out.size());
    return out;
}

OSErr WriteRemoteEventBlock()
{
    // A song without a list has no block (the header's slot says so).
    if (!GetRemoteEventList(2)) return GetDocumentIOError();
    const std::vector<UInt8> bytes = DocumentRemoteBlockBytes();
    return WriteBytesBlob(bytes.empty() ? nullptr : bytes.data(), static_cast<UInt32>(bytes.size()));
}

// The file is read and parsed in full before a list is touched, so a damaged or ignored file
// leaves the lists as they were. An ignored file also returns noErr, and the caller can't tell it
// from a loaded one by the result.
OSErr ReadRemoteEventFile(const FSSpec* spec, SInt16 slot, bool quiet, bool append)
{
    std::vector<UInt8> bytes, records;
    OSErr err = ReadWholeFile(spec, &bytes);
    bool ignored = false;
    if (err == noErr) err = ParseRemoteEventFile(bytes.data(), bytes.size(), &records, &ignored);
    if (err != noErr || ignored) return err;
    {
        RemoteListsHold hold;
        if (append) {
            // Appending works on the shown list and does not look at `slot`.
            Handle list = GetRemoteEventList(0);
            if (!list) {
                list = HandleOfBytes(records);
                if (!list) return -108;
                SetRemoteEventList(0, list);
            } else if (!records.empty()) {
                const Size old = GetHandleSize(list);
                SetHandleSize(list, old + static_cast<Size>(records.size()));
                if (MemError() != noErr) return -108;
                // The address is taken from the Handle again here, because resizing may have moved
                // the block.
                std::memcpy(*list + old, records.data(), records.size());
            }
        } else {
            // A file without records clears the slot; only a failed allocation for real records is
            // an error, and then the old list stays.
            Handle list = records.empty() ? nullptr : HandleOfBytes(records);
            if (!records.empty() && !list) return -108;
            Handle old = GetRemoteEventList(slot);
            SetRemoteEventList(slot, list);
            DisposeHandle(old);
        }
    }
    ListLoaded();
    // The surface is brought up to date: its Initialize notes and every LED.
    RequestRemoteInitialize();
    if (!quiet) {
        MarkDocumentDirty();
        // The cut to 32 comes after the conversion to MacRoman, where a character is one byte, so
        // it can't split a character. The buffer is zeroed first, which leaves byte 33 as the
        // terminator.
        const std::string name = Utf8ToMacRoman(std::filesystem::path(NativePath(spec)).stem().string()).substr(0, 32);
        std::memset(gRemotePresetName, 0, sizeof gRemotePresetName);
        std::memcpy(gRemotePresetName, name.data(), name.size());
    }
    gRemotePresetUnsaved = false;
    return noErr;
}

// The bytes are built under the hold and written after it, so the lists are not held during disk
// access. A missing list still gives a valid file with no records.
OSErr WriteRemoteEventFile(const FSSpec* spec, SInt16 slot)
{
    std::vector<UInt8> bytes;
    {
        RemoteListsHold hold(1);
        Handle list = GetRemoteEventList(slot);
        bytes = BuildRemoteEventFile(list ? reinterpret_cast<const UInt8*>(*list) : nullptr, RemoteEventCount(list) * kRecord);
    }
    return WriteWholeFile(spec, bytes);
}

// Slot 1 is the persistent list. The read is quiet, so starting up neither marks the document
// changed nor sets a preset name, and a failed read leaves the list as it is.
void LoadRemotePreferences(bool load)
{
    const std::string folder = PreferencesFolderPath();
    if (folder.empty()) return;
    std::string path = folder;
    path.append("/Velto RC Preferences");
    FSSpec spec{};
    if (!SpecOfPath(path, &spec)) return;
    if (load) {
        ReadRemoteEventFile(&spec, 1, true, false);
    } else if (gPersistentRemoteEvents) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        WriteRemoteEventFile(&spec, 1);
    }
}

// Sorts by path and then fills both results in the same loop, so names[i] belongs to specs[i].
// Names are appended, so the caller must pass an empty vector to keep the indices equal. A folder
// that can't be opened gives no entries, as the error code form does not throw.
std::vector<FSSpec> ScanRemotePresets(std::vector<std::string>* names)
{
    std::vector<std::filesystem::path> paths;
    std::error_code ec;
    const std::string folder = PresetsFolder();
    if (!folder.empty())
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
            if (entry.is_regular_file(ec)) {
                std::vector<UInt8> head;
                FSSpec spec{};
                if (!SpecOfPath(entry.path().string(), &spec)) continue;
                FInfo info{};
                // Files of the preset type, or with a preset name when the type is not kept.
                if ((FSpGetFInfo(&spec, &info) == noErr && info.fdType == kRemotePresetFileType) ||
                    entry.path().extension() == ".mrc")
                    paths.push_back(entry.path());
            }
    std::sort(paths.begin(), paths.end());
    std::vector<FSSpec> specs;
    for (const auto& p : paths) {
        FSSpec spec{};
        if (!SpecOfPath(p.string(), &spec)) continue;
        specs.push_back(spec);
        if (names) names->push_back(Utf8ToMacRoman(p.stem().string()));
    }
    return specs;
}

namespace {

// Called back by ChooseFileToSaveThen with the chosen file; slot 0 makes it write the shown list.
OSErr WriteChosenPreset(FSSpec* spec, SaveChoiceContext*) { return WriteRemoteEventFile(spec, 0); }

}  // namespace

// Proposes the current preset name, or "Untitled", with ".mrc" added. The folder is created first
// so that the dialog can start there; if its path does not fit an FSSpec, no folder is passed.
OSErr SaveRemotePreset()
{
    const std::string folder = PresetsFolder();
    std::error_code ec;
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    Str255 name;
    std::string base = gRemotePresetName[0] ? std::string(gRemotePresetName) : std::string("Untitled");
    base.append(".mrc");
    name[0] = static_cast<UInt8>(std::min<size_t>(base.size(), 255));
    std::memcpy(name + 1, base.data(), name[0]);
    FSSpec spec{}, folderSpec{};
    const bool haveFolder = SpecOfPath(folder, &folderSpec);
    const OSType types[] = {kRemotePresetFileType};
    SaveChoiceContext context;
    const OSErr err = ChooseFileToSaveThen(types, 1, 0, name, &spec, haveFolder ? &folderSpec : nullptr, kPresetFileKind,
                                           WriteChosenPreset, &context);
    if (err != noErr) return err;
    // The name is taken from the file actually chosen, which may differ from the one proposed. An
    // error returns earlier and leaves both the name and the unsaved mark alone.
    const std::string saved = Utf8ToMacRoman(std::filesystem::path(NativePath(&spec)).stem().string()).substr(0, 32);
    std::memset(gRemotePresetName, 0, sizeof gRemotePresetName);
    std::memcpy(gRemotePresetName, saved.data(), saved.size());
    gRemotePresetUnsaved = false;
    return noErr;
}

OSErr LoadRemotePreset(const FSSpec& spec, bool append) { return ReadRemoteEventFile(&spec, 0, false, append); }
