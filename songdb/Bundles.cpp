// Bundles: writing the audio files after the song body, and unpacking them again on opening.

#include "songdb/Bundles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <vector>

#include "media/AudioFileHeaders.h"
#include "media/AudioFileNames.h"
#include "media/AudioFiles.h"
#include "media/AudioProbe.h"
#include "media/media_services.h"
#include "media/SampleFormats.h"
#include "platform/toolbox/MacAliases.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/win32/WinKernel.h"
#include "shell/FileLayer.h"
#include "shell/ProgressWindow.h"
#include "songdb/ByteOrder.h"
#include "songdb/DocumentFile.h"
#include "editors/edit_services.h"
#include "midi/Engine.h"
#include "songdb/KnownFiles.h"
#include "songdb/OpenSave.h"
#include "songdb/SongFile.h"
#include "songdb/SongModel.h"
#include "media/AudioFileSweep.h"

namespace {

constexpr SInt16 kUnpackingMessage = 21;
// Pieces of this size already copy at the disk's speed; more memory buys nothing.
constexpr Size kMostBuffer = 16 << 20;
constexpr Size kBufferReserve = 96 * 1024;
// One length byte and up to 63 characters.
constexpr size_t kNameBytes = 64;
constexpr OSType kMovieFileType = FourCharCode("MooV");
constexpr OSType kMovieCreator = FourCharCode("TVOD");
constexpr SInt16 kSaveBundlePrompt = 9;

std::string SpecPath(const FSSpec& spec) { return std::string(reinterpret_cast<const char*>(spec.name + 1), spec.name[0]); }

struct PName {
    Str255 text{};
    explicit PName(const std::string& s)
    {
        // The length byte holds at most 255, so longer text is cut to fit.
        text[0] = static_cast<UInt8>(std::min<size_t>(s.size(), 255));
        std::memcpy(text + 1, s.data(), text[0]);
    }
};

std::string LeafWithoutExtension(const std::string& path)
{
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
    // string. /a/Song.v2.bndl gives Song.v2, while a leading dot alone, as in .song, stays part of
    // the name.
    std::string leaf = path.substr(path.find_last_of('/') + 1);
    if (const size_t dot = leaf.rfind('.'); dot != std::string::npos && dot > 0) leaf.resize(dot);
    return leaf;
}

UInt32 BytesPerSample(SInt16 bits) { return bits <= 8 ? 1 : bits <= 16 ? 2 : bits <= 24 ? 3 : bits <= 32 ? 4 : 8; }

// The header the unpacking writes at the start of an embedded audio file, made the same way
// here, so that the samples that follow it start where the header says.
OSErr HeaderBytes(OSType fileType, const AudioFormatInfo& format, float rate, UInt64 sampleBytes,
                  std::vector<UInt8>* out)
{
    std::string path = std::filesystem::temp_directory_path().string() + "/velto-bundle-XXXXXX";
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) return ioErr;
    close(fd);
    path = name.data();
    // mkstemp has made the file only to reserve a unique name; it is opened again here because
    // CreateAudioFile takes a HANDLE.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    OSErr err = h == INVALID_HANDLE_VALUE ? ioErr : noErr;
    if (err == noErr) err = CreateAudioFile(h, format.channels, rate, format.bits, format.format, sampleBytes, fileType);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (err == noErr) {
        std::error_code ec;
        // CreateAudioFile decides how long the header is, so the size is taken from the file it
        // wrote.
        const auto size = std::filesystem::file_size(path, ec);
        if (ec) err = ioErr;
        else if (FILE* f = std::fopen(path.c_str(), "rb")) {
            out->resize(size);
            if (std::fread(out->data(), 1, size, f) != size) err = ioErr;
            std::fclose(f);
        } else {
            err = ioErr;
        }
    }
    std::remove(path.c_str());
    return err;
}

OSErr CopyFileToDocument(FileHandle file, SInt64 offset, UInt64 count, Ptr buffer, Size bufferSize)
{
    // n goes in as the wanted count and comes back as the count read, so a short read just makes
    // another round; a read of nothing is eofErr, without which the loop would never end. 40 MB
    // through a 16 MB buffer take pieces of 16, 16 and 8 MB.
    while (count > 0) {
        SInt32 n = static_cast<SInt32>(std::min<UInt64>(count, static_cast<UInt64>(bufferSize)));
        if (const OSErr e = ReadFileBytesAt(file, offset, &n, buffer); e != noErr) return e;
        if (n <= 0) return eofErr;
        if (const OSErr e = WriteDocumentBytes(buffer, static_cast<UInt32>(n)); e != noErr) return e;
        offset += n;
        count -= static_cast<UInt64>(n);
    }
    return noErr;
}

// One entry's group: nothing for an entry without a readable file.
OSErr WriteEntryGroup(AudioFileEntry* e, Ptr buffer, Size bufferSize)
{
    FSSpec spec{};
    Boolean changed = false;
    // ExtractBundle reads one length word per entry in table order, so an entry with nothing to
    // embed must still write a zero, or the groups after it would go to the wrong entries.
    if (e->kind != 0 || !e->alias || (e->flags & kAudioFileSkip) ||
        ResolveAlias(nullptr, reinterpret_cast<AliasHandle>(e->alias), &spec, &changed) != noErr)
        return WriteBE32ToDocument(0);
    FileHandle file = kInvalidFileHandle;
    if (OpenFileSpec(&spec, kFileReadPermission, &file) != noErr) return WriteBE32ToDocument(0);
    AudioFormatInfo format{};
    SInt64 frames = 0;
    UInt32 dataOffset = 0;
    float rate = 0;
    SInt64 length = 0;
    UInt8 magic[4] = {};
    SInt32 four = 4;
    OSErr err = ProbeAudioFile(file, &format, &frames, &dataOffset, &rate);
    if (err == noErr) err = GetFileEOF64(file, &length);
    if (err == noErr) err = ReadFileBytesAt(file, 0, &four, magic);
    if (err != noErr || four != 4 || format.channels <= 0 || format.bits <= 0) {
        CloseFileHandle(file);
        return WriteBE32ToDocument(0);
    }
    const OSType fileType = std::memcmp(magic, "caff", 4) == 0 ? kFileTypeCaf : kFileTypeAiff;
    const UInt64 available = length > static_cast<SInt64>(dataOffset) ? static_cast<UInt64>(length - dataOffset) : 0;
    // The smaller of what the file holds after dataOffset and what its format calls for, which
    // leaves out chunks behind the samples: 1000 stereo frames of 24 bits need 1000 * 2 * 3 = 6000
    // bytes, even when 6500 follow.
    const UInt64 sampleBytes =
        std::min<UInt64>(available, static_cast<UInt64>(frames) * static_cast<UInt64>(format.channels) * BytesPerSample(format.bits));
    std::vector<UInt8> header;
    // The group stores the sample length in 32 bits, so larger audio is not embedded.
    if (sampleBytes > 0xFFFFFFFFu || HeaderBytes(fileType, format, rate, sampleBytes, &header) != noErr) {
        CloseFileHandle(file);
        return WriteBE32ToDocument(0);
    }
    // From here on the group has begun and can no longer be turned into a zero length, so a
    // failure is returned and ends the bundle. The parts go out in the order in which UnpackEntry
    // reads them.
    err = WriteBE32ToDocument(static_cast<UInt32>(header.size()));
    if (err == noErr) err = WriteDocumentBytes(header.data(), static_cast<UInt32>(header.size()));
    // A copy, because ConvertBundleFormat reverses the fields in place.
    AudioFormatInfo record = format;
    if (err == noErr) {
        ConvertBundleFormat(&record, sizeof record);
        err = WriteDocumentBytes(&record, sizeof record);
    }
    if (err == noErr) err = WriteBE32ToDocument(static_cast<UInt32>(sampleBytes));
    if (err == noErr) err = CopyFileToDocument(file, dataOffset, sampleBytes, buffer, bufferSize);
    CloseFileHandle(file);
    return err;
}

// Copies count bytes of the document file to the target file.
OSErr CopyFromDocumentFile(Ptr buffer, Size bufferSize, FileHandle target, UInt64 count)
{
    // Reads from the document's current position and writes at the target's, so both must already
    // stand at the right place.
    while (count > 0) {
        const UInt32 n = static_cast<UInt32>(std::min<UInt64>(count, static_cast<UInt64>(bufferSize)));
        if (const OSErr e = ReadDocumentBytes(buffer, n); e != noErr) return e;
        SInt32 written = static_cast<SInt32>(n);
        if (const OSErr e = WriteFileBytes(target, &written, buffer); e != noErr) return e;
        if (written != static_cast<SInt32>(n)) return dskFulErr;
        count -= n;
        if (const OSErr e = AdvanceProgress(n); e != noErr && e != kProgressStopped) return e;
    }
    return noErr;
}

void ResetEntry(AudioFileEntry* e)
{
    CloseAudioFileEntry(e);
    e->flags = 0;
    e->id = 0;
    e->openFile = nullptr;
}

// Unpacks one entry whose group holds `length` bytes (the length word is read).
OSErr UnpackEntry(AudioFileEntry* e, UInt32 version, UInt32 length, const std::string& title, Ptr buffer, Size bufferSize)
{
    // The new file takes its name from the file the alias pointed to, even when that file can't be
    // found but the alias still gave its name; the bundle's title stands in when there is none.
    std::string base = title;
    if (e->alias) {
        FSSpec old{};
        Boolean changed = false;
        if (ResolveAlias(nullptr, reinterpret_cast<AliasHandle>(e->alias), &old, &changed) == noErr || old.name[0])
            base = LeafWithoutExtension(SpecPath(old)).substr(0, 64);
    }
    CloseAudioFileEntry(e);
    const bool movie = e->kind == 1;
    // The first bytes tell a CAF file from an AIFF file; they are written out again below.
    const UInt32 first = std::min<UInt32>(length, static_cast<UInt32>(bufferSize));
    if (first > 0)
        if (const OSErr r = ReadDocumentBytes(buffer, first); r != noErr) return r;
    const bool caf = !movie && first >= 4 && std::memcmp(buffer, "caff", 4) == 0;
    const OSType type = movie ? kMovieFileType : caf ? kFileTypeCaf : kFileTypeAiff;
    if (movie) e->flags &= static_cast<UInt16>(~0x80);
    const PName ext(movie ? ".Mov" : caf ? ".caf" : ".AIF");
    const PName baseName(base.empty() ? title : base);
    AudioFileSpecRecord made;
    if (!MakeFileSpecInAudioFolder(&made, ext.text, baseName.text, false) || !made.made) return fnfErr;
    if (const OSErr r = FSpCreate(&made.spec, movie ? kMovieCreator : FourCharCode("VLTx"), type, -1); r != noErr) return r;
    FileHandle file = kInvalidFileHandle;
    OSErr err = OpenFileSpec(&made.spec, kFileReadWritePermission, &file);
    if (err == noErr) {
        SInt32 n = static_cast<SInt32>(first);
        err = WriteFileBytes(file, &n, buffer);
        if (err == noErr && n != static_cast<SInt32>(first)) err = dskFulErr;
        if (err == noErr) AdvanceProgress(first);
        if (err == noErr) err = CopyFromDocumentFile(buffer, bufferSize, file, length - first);
        // In version 2 the leading part is just the header; the samples are appended to it before
        // the header is written again with dataLength.
        if (err == noErr && !movie && version >= 2) {
            AudioFormatInfo record{};
            UInt32 dataLength = 0;
            err = ReadDocumentBytes(&record, sizeof record);
            if (err == noErr) {
                ConvertBundleFormat(&record, sizeof record);
                err = ReadBE32FromDocument(&dataLength);
            }
            if (err == noErr) err = CopyFromDocumentFile(buffer, bufferSize, file, dataLength);
            // Goes back to the start, since CreateAudioFile writes the header over the one copied
            // before; both have to be equally long, or the samples would no longer begin where the
            // header says.
            if (err == noErr) err = SetFilePos64(file, kFromStart, 0);
            if (err == noErr) {
                // The record keeps the rate as 16.16 fixed point: 0x56220000 / 65536 gives 22050.
                // The entry's own rate wins when it is positive.
                const float rate = e->rate > 0 ? e->rate : static_cast<float>(record.rate) / 65536.0f;
                err = CreateAudioFile(file, record.channels, rate, record.bits, record.format, dataLength, type);
            }
        }
        CloseFileHandle(file);
    }
    // An unfinished file is deleted, and the entry still has its old alias at this point.
    if (err != noErr) {
        FSpDelete(&made.spec);
        return err;
    }
    // Made before the old alias is disposed, so that running out of memory leaves the entry with
    // the alias it had.
    AliasHandle alias = nullptr;
    if (NewAlias(nullptr, &made.spec, &alias) != noErr) return memFullErr;
    if (e->alias) DisposeHandle(e->alias);
    e->alias = reinterpret_cast<Handle>(alias);
    e->flags = static_cast<UInt16>((e->flags & ~(kAudioFileSkip | kAudioFileNoAlias)) | kAudioFileTemporary);
    // Written by this run into a new file: the sweep may delete it once nothing uses it.
    NoteSessionTemporaryFile(SpecPath(made.spec));
    return noErr;
}

}  // namespace

bool IsBundleSpec(const FSSpec* spec)
{
    const std::string path = SpecPath(*spec);
    // A dot in a folder name does no harm: /a.b/song gives b/song, which matches neither
    // extension. Case is ignored, so Song.BNDL counts.
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == "bndl" || ext == "bnd";
}

Ptr AllocateCopyBuffer(Size* size)
{
    Size want = FreeMem() - kBufferReserve;
    // Too little free memory makes want negative; that case too asks for the full 16 MB and leaves
    // the answer to NewPtr, whose refusals halve the request. With 1 MB free the first try is
    // 1048576 - 98304 = 950272 bytes.
    if (want < 0 || want > kMostBuffer) want = kMostBuffer;
    // From 0 to 511 bytes this leaves 0, and the loop is skipped.
    want &= ~static_cast<Size>(511);
    while (want > 256) {
        if (Ptr p = NewPtr(want)) {
            *size = want;
            return p;
        }
        want /= 2;
    }
    *size = 0;
    return nullptr;
}

OSErr WriteBundleTail(const std::string& name)
{
    Size bufferSize = 0;
    Ptr buffer = AllocateCopyBuffer(&bufferSize);
    if (!buffer) return memFullErr;
    OSErr err = WriteBE32ToDocument(kBundleVersion);
    if (err == noErr) {
        // Zeroed first, so that the bytes behind a short name are written as zeros.
        UInt8 field[kNameBytes] = {};
        field[0] = static_cast<UInt8>(std::min<size_t>(name.size(), kNameBytes - 1));
        std::memcpy(field + 1, name.data(), field[0]);
        err = WriteDocumentBytes(field, sizeof field);
    }
    for (UInt32 i = 0; err == noErr && i < gAudioFileCount; ++i)
        if (AudioFileEntry* e = AudioFileEntryAt(i)) err = WriteEntryGroup(e, buffer, bufferSize);
    DisposePtr(buffer);
    return err;
}

OSErr ExtractBundle(std::string* title)
{
    Size bufferSize = 0;
    Ptr buffer = AllocateCopyBuffer(&bufferSize);
    if (!buffer) return memFullErr;
    BeginProgress(kUnpackingMessage, 0, static_cast<SInt64>(DocumentBytesLeft()), 0);
    UInt32 version = 0;
    OSErr err = ReadBE32FromDocument(&version);
    // A newer version is refused before anything more is read, because its layout is unknown here;
    // the entries are then left as they are, unlike after other errors.
    if (err == noErr && version > kBundleVersion) err = unimpErr;
    if (err == noErr && version >= 1) {
        UInt8 field[kNameBytes] = {};
        err = ReadDocumentBytes(field, sizeof field);
        // The length byte comes from the file, so it is capped at the 63 characters the field can
        // hold; an empty name leaves the title as the caller set it.
        if (err == noErr && field[0] > 0) *title = std::string(reinterpret_cast<const char*>(field + 1), std::min<UInt8>(field[0], 63));
    }
    // The first entry that was not unpacked; the table's length stands for none.
    UInt32 failed = gAudioFileCount;
    for (UInt32 i = 0; err == noErr && i < gAudioFileCount; ++i) {
        AudioFileEntry* e = AudioFileEntryAt(i);
        if (!e) break;
        UInt32 length = 0;
        err = ReadBE32FromDocument(&length);
        if (err != noErr) {
            failed = i;
            break;
        }
        if (length == 0) continue;
        if (e->kind > 1) {
            err = kBadSongFileErr;
            failed = i;
            break;
        }
        // Has to use up exactly this entry's group, since the next length word is read from
        // wherever it stops.
        err = UnpackEntry(e, version, length, *title, buffer, bufferSize);
        if (err != noErr) failed = i;
    }
    // Entries after a failure point at nothing that was unpacked.
    if (err != noErr && err != unimpErr)
        for (UInt32 i = 0; i < gAudioFileCount; ++i)
            if (AudioFileEntry* e = AudioFileEntryAt(i); e && (i >= failed || e->kind == 1)) ResetEntry(e);
    DisposePtr(buffer);
    CloseProgressWindow();
    return err;
}

namespace {

OSErr WriteBundleFile(void* argument)
{
    StoreSelectionInSection();
    OSErr err = WriteSongBody();
    // Checked separately, so that an I/O error noted while the body was written stops the tail
    // from being added.
    if (err == noErr) err = GetDocumentIOError();
    if (err == noErr) err = WriteBundleTail(*static_cast<const std::string*>(argument));
    return err;
}

OSErr SaveBundleChosen(FSSpec* chosen, SaveChoiceContext*) { return WriteBundle(chosen); }

}  // namespace

OSErr WriteBundle(const FSSpec* spec)
{
    std::string name = LeafWithoutExtension(SpecPath(*spec));
    if (name.size() > kNameBytes - 1) name.resize(kNameBytes - 1);
    // name lives until WriteNewFile returns and reaches WriteBundleFile through the untyped
    // argument, which has to be a std::string.
    return WriteNewFile(spec, kBundleFileType, WriteBundleFile, &name);
}

void SaveAsBundleCommand()
{
    static const OSType kTypes[] = {kBundleFileType};
    std::string base = LeafWithoutExtension(std::string(reinterpret_cast<const char*>(gDocumentTitle + 1), gDocumentTitle[0]));
    if (base.empty()) base = "Untitled";
    // An existing extension is replaced: Demo.song is offered as Demo.bndl.
    const PName defaultName(base + ".bndl");
    SaveChoiceContext context;
    FSSpec result{};
    StopTransport();
    ChooseFileToSaveThen(kTypes, 1, kSaveBundlePrompt, defaultName.text, &result, nullptr, kKnownSaveBundle, SaveBundleChosen,
                         &context);
}
