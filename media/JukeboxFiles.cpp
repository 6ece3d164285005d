/*
 * Reads the technical facts of a jukebox song, shows them in a dialog, takes marked songs out of
 * use and converts songs to other formats. The entry's kind picks the path: compressed kinds go
 * through a CompressedDecoder, PCM and WAV kinds through the program's own readers. Conversion
 * chooses an unused name beside the song, decodes compressed input to an AIFF, and then runs the
 * writer for the wanted format. List changes stop playback when they touch the song being played,
 * and list.current is a position to compare with PositionOfEntry, not an entry index.
 */
#include "media/JukeboxFiles.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "shell/FileLayer.h"
#include "media/AudioConversion.h"
#include "media/AudioFileHeaders.h"
#include "media/AudioFiles.h"
#include "media/AudioFileNames.h"
#include "media/AudioProbe.h"
#include "media/CompressedAudio.h"
#include "media/JukeboxPlayer.h"
#include "media/JukeboxScan.h"
#include "media/SampleFormats.h"
#include "platform/shell/ShellApi.h"
#include "platform/toolbox/FileSpecPaths.h"
#include "platform/win32/Windows.h"
#include "shell/DialogHelpers.h"

namespace fs = std::filesystem;

namespace {

constexpr SInt16 kFileInfoTemplate = 568;
// Control ids in the dialog template; they have to match the resource.
enum : int { kInfoWhere = 2, kInfoType = 3, kInfoRate = 4, kInfoBits = 5, kInfoChannels = 6 };

// Takes the code's bytes from the most significant down, so 0x41494646 gives "AIFF". Unprintable
// bytes become spaces, which keeps the result four characters long.
std::string FourCharText(OSType t)
{
    std::string s;
    for (int i = 3; i >= 0; --i) {
        const char c = static_cast<char>((t >> (8 * i)) & 0xFF);
        // isprint is undefined for negative values, hence the cast to unsigned char first.
        s += std::isprint(static_cast<unsigned char>(c)) ? c : ' ';
    }
    return s;
}

// Bits of a sample code that says them itself.
SInt32 BitsOfFormat(OSType format, SInt32 stated)
{
    // These codes fix the sample size themselves, so the stated figure is ignored; 'in24' stated
    // as 16 still gives 24.
    if (format == FourCharCode("fl32") || format == FourCharCode("23lf") || format == FourCharCode("in32") ||
        format == FourCharCode("23ni"))
        return 32;
    if (format == FourCharCode("in24") || format == FourCharCode("42ni")) return 24;
    return stated;
}

// The name of a sample code the program's own readers give, its four characters for others.
std::string PcmFormatName(OSType format, SInt32 bits)
{
    // `bits` goes into the name as passed, so 'sowt' with 16 reads "16-bit little-endian integer".
    // An unlisted code returns from the default case without using `bits`, so `kind` is set
    // whenever the last line is reached.
    const char* kind = nullptr;
    switch (format) {
    case FourCharCode("NONE"):
    case FourCharCode("twos"):
    case FourCharCode("in24"):
    case FourCharCode("in32"): kind = "big-endian integer"; break;
    case FourCharCode("sowt"):
    case FourCharCode("42ni"):
    case FourCharCode("23ni"): kind = "little-endian integer"; break;
    case FourCharCode("fl32"):
    case FourCharCode("fl64"): kind = "big-endian floating point"; break;
    case FourCharCode("23lf"):
    case FourCharCode("46lf"): kind = "little-endian floating point"; break;
    case FourCharCode("raw "): kind = "offset binary"; break;
    default: return FourCharText(format);
    }
    return std::to_string(bits) + "-bit " + kind;
}

// Opens the file just long enough to ask the decoder for its figures; the decoder is released on
// return. typeText is left to the caller.
OSErr FactsFromDecoder(CompressedKind kind, const JukeboxEntry& entry, JukeboxFileFacts* facts)
{
    FSSpec spec{};
    if (OSErr err = toolbox::SpecFromPath(entry.path, &spec); err != noErr) return err;
    std::unique_ptr<CompressedDecoder> decoder;
    if (OSErr err = OpenCompressedFile(kind, &spec, &decoder); err != noErr) return err;
    facts->rate = decoder->Rate();
    facts->bits = decoder->Bits();
    facts->channels = decoder->Channels();
    return noErr;
}

// State of the info dialog. The entry is borrowed and must outlive the dialog, while the facts are
// held by value and filled in before it opens.
struct InfoDialog {
    const JukeboxEntry* entry;
    JukeboxFileFacts facts;
};

INT_PTR CALLBACK FileInfoProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* st = static_cast<InfoDialog*>(BeginDialogProc(dialog, message, wparam, lparam));
    // Without its state the dialog has nothing to show, so the message is left to default
    // handling.
    if (!st) return FALSE;
    switch (message) {
    case WM_INITDIALOG: {
        char text[64];
        SetDlgItemTextA(dialog, kInfoType, st->facts.typeText.c_str());
        std::snprintf(text, sizeof text, "%.0f", st->facts.rate);
        SetDlgItemTextA(dialog, kInfoRate, text);
        SetDlgItemInt(dialog, kInfoBits, static_cast<UINT>(st->facts.bits), FALSE);
        SetDlgItemInt(dialog, kInfoChannels, static_cast<UINT>(st->facts.channels), FALSE);
        SetDlgItemTextA(dialog, kInfoWhere, st->entry->path.c_str());
        return TRUE;
    }
    case WM_COMMAND:
        // The dialog only displays, so OK and Cancel close it with the same result.
        if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) EndDialog(dialog, IDOK);
        return TRUE;
    default: return FALSE;
    }
}

// Takes an entry out of the list, first stopping playback if it is the current song. The position
// has to be looked up before the deletion, while `index` still refers to this entry.
void RemoveEntryAt(JukeboxList& list, SInt32 index)
{
    const SInt32 position = PositionOfEntry(list, index);
    if (position >= 0 && position == list.current && gJukeboxPlayState != kJukeboxStopped) StopJukeboxPlayback();
    DeleteJukeboxEntry(list, index);
}

// A PCM song written again as an AIFF ('AIFF') or WAV ('WAVE') file of the same depth, rate
// and channels.
OSErr ConvertPcmFile(const FSSpec* source, const FSSpec* target, OSType fileType)
{
    FSpDelete(target);
    if (OSErr err = FSpCreate(target, FourCharCode("VLTx"), fileType, -1); err != noErr) return err;
    FileHandle out = kInvalidFileHandle;
    OSErr err = OpenFileSpec(target, kFileReadWritePermission, &out);
    if (err == noErr) {
        ConversionTarget same;
        same.fileType = fileType;
        err = ConvertAudioFile(source, out, fileType, &same);
        // A failed close counts as a failed conversion, but it doesn't replace an earlier error.
        // Either way the target is deleted, so no partial file stays behind.
        const OSErr closed = CloseFileHandle(out);
        if (err == noErr) err = closed;
    }
    if (err != noErr) FSpDelete(target);
    return err;
}

// A free name beside `path` with `extension`: "name.ext", else "name 2.ext", "name 3.ext"...
std::string FreeNameBeside(const std::string& path, const char* extension)
{
    // Only the last extension is replaced: "a.b.flac" with ".aif" gives "a.b.aif". Converting
    // "a.wav" to WAV gives "a 2.wav", which keeps the source clear of the writers, since they
    // delete their target first. After "name 999" the result is empty, and callers must check for
    // that.
    const fs::path p(path);
    std::error_code ec;
    for (int n = 1; n < 1000; ++n) {
        const std::string stem = n == 1 ? p.stem().string() : p.stem().string() + " " + std::to_string(n);
        const fs::path candidate = p.parent_path() / (stem + extension);
        if (!fs::exists(candidate, ec)) return candidate.string();
    }
    return {};
}

// A compressed song decoded into a new AIFF file.
OSErr DecodeSongToAiff(CompressedKind kind, const FSSpec* source, const FSSpec* target)
{
    std::unique_ptr<CompressedDecoder> decoder;
    // The source is opened before the target is touched, so a song that can't be decoded leaves no
    // new file and deletes nothing.
    if (OSErr err = OpenCompressedFile(kind, source, &decoder); err != noErr) return err;
    FSpDelete(target);
    if (OSErr err = FSpCreate(target, FourCharCode("VLTx"), kFileTypeAiff, -1); err != noErr) return err;
    FileHandle file = kInvalidFileHandle;
    OSErr err = OpenFileSpec(target, kFileReadWritePermission, &file);
    if (err == noErr) {
        err = DecodeToAiff(*decoder, file, false);
        const OSErr closed = CloseFileHandle(file);
        if (err == noErr) err = closed;
    }
    if (err != noErr) FSpDelete(target);
    return err;
}

// False means the entry has no decoder here, and `kind` is then left unwritten.
bool CompressedKindOfEntry(const JukeboxEntry& entry, CompressedKind* kind)
{
    switch (entry.kind) {
    case kJukeboxKindFlac: *kind = CompressedKind::Flac; return true;
    case kJukeboxKindOgg: *kind = CompressedKind::Ogg; return true;
    case kJukeboxKindDecoder:
    case kJukeboxKindMp3Movie: *kind = CompressedKind::Mp3; return true;
    default: return false;
    }
}

}  // namespace

OSErr ReadJukeboxFileFacts(const JukeboxEntry& entry, JukeboxFileFacts* facts)
{
    *facts = JukeboxFileFacts{};
    switch (entry.kind) {
    case kJukeboxKindFlac:
        facts->typeText = "Free Lossless Audio Codec";
        return FactsFromDecoder(CompressedKind::Flac, entry, facts);
    case kJukeboxKindOgg:
        facts->typeText = "Ogg Vorbis Audio File";
        return FactsFromDecoder(CompressedKind::Ogg, entry, facts);
    case kJukeboxKindDecoder:
    case kJukeboxKindMp3Movie:
        // An entry without a file type is shown as MPG3.
        facts->typeText = FourCharText(entry.fileType ? entry.fileType : FourCharCode("MPG3"));
        return FactsFromDecoder(CompressedKind::Mp3, entry, facts);
    case kJukeboxKindPcm:
    case kJukeboxKindWav: {
        AudioFormatInfo format{};
        SInt64 frames = 0;
        float rate = 0;
        if (OSErr err = ProbeSongFormat(entry.path, &format, &frames, &rate); err != noErr) return err;
        facts->rate = rate;
        // The depth is settled before the name because the name contains it: 'in24' ends up as
        // "24-bit big-endian integer" whatever the header states.
        facts->bits = BitsOfFormat(format.format, format.bits);
        facts->typeText = PcmFormatName(format.format, facts->bits);
        facts->channels = format.channels;
        return noErr;
    }
    default:
        // Songs the movie layer opened: only what the list knows.
        facts->typeText = FourCharText(entry.fileType);
        return noErr;
    }
}

OSErr ShowJukeboxFileInfo(const JukeboxEntry& entry)
{
    InfoDialog st{&entry, {}};
    // The facts are read first, so an unreadable song returns its error and no dialog appears.
    if (OSErr err = ReadJukeboxFileFacts(entry, &st.facts); err != noErr) return err;
    RunModalDialog(kFileInfoTemplate, FileInfoProc, &st);
    return noErr;
}

// Moves the song into a "Disabled" folder beside it and points the entry at the new path. The
// entry stays in the list; DisableMarkedSongs removes it.
OSErr MoveToDisabledFolder(JukeboxList& list, SInt32 index)
{
    if (index < 0 || index >= EntryCount(list)) return paramErr;
    JukeboxEntry& e = list.entries[static_cast<size_t>(index)];
    // A song already disabled counts as done; moving it again would nest a second "Disabled"
    // folder inside the first.
    if (e.flags & kJukeboxDisabled) return noErr;
    const fs::path song(e.path);
    if (!song.has_parent_path() || song.parent_path().empty()) return paramErr;
    e.flags |= kJukeboxDisabled;
    const fs::path folder = song.parent_path() / "Disabled";
    std::error_code ec;
    fs::create_directories(folder, ec);
    // An existing folder is no error for create_directories, so the move is skipped only when the
    // folder can't be made. `ec` then carries the failure of either step.
    if (!ec) fs::rename(song, folder / song.filename(), ec);
    if (ec) {
        // The flag was set ahead of the move, so a failure takes it back and the entry keeps its
        // old path.
        e.flags &= static_cast<UInt8>(~kJukeboxDisabled);
        return ec == std::errc::no_such_file_or_directory ? fnfErr : ioErr;
    }
    e.path = (folder / song.filename()).string();
    return noErr;
}

// Stops at the first song that can't be moved; those handled before it are already moved and gone
// from the list.
OSErr DisableMarkedSongs(JukeboxList& list)
{
    for (SInt32 i = 0; i < EntryCount(list);) {
        if (!(list.entries[static_cast<size_t>(i)].flags & kJukeboxMarked)) {
            ++i;
            continue;
        }
        if (OSErr err = MoveToDisabledFolder(list, i); err != noErr) return err;
        // `i` isn't advanced, because the next entry slides into this index. With entries 0 and 1
        // marked, removing 0 puts the former 1 at 0, where the next pass finds it.
        RemoveEntryAt(list, i);
    }
    return noErr;
}

void RecycleMarkedSongs(JukeboxList& list)
{
    for (SInt32 i = 0; i < EntryCount(list); ++i) {
        const JukeboxEntry& e = list.entries[static_cast<size_t>(i)];
        if (!(e.flags & kJukeboxMarked)) continue;
        const SInt32 position = PositionOfEntry(list, i);
        // With current at 4, recycling position 4 or 5 stops playback before the file goes. The
        // check for a negative current matters: at -1, position 0 would otherwise match current +
        // 1.
        if (list.current >= 0 && (position == list.current || position == list.current + 1)) StopJukeboxPlayback();
        // The first failure ends the run and leaves later marked songs where they are. Entries
        // aren't removed here, so the index simply moves on.
        if (ShellMoveToTrash(e.path) != 0) return;
    }
}

// Writes the song in `format` beside the original, which is kept. `made` receives the new path on
// success only and is empty after any error.
OSErr ConvertJukeboxSong(const JukeboxEntry& entry, SongFormat format, std::string* made)
{
    made->clear();
    // Indexed by the value of SongFormat, so the order here must follow that enum.
    static const char* const kExtensions[] = {".mp3", ".aif", ".wav", ".flac", ".ogg"};
    const std::string targetPath = FreeNameBeside(entry.path, kExtensions[static_cast<int>(format)]);
    FSSpec source{}, target{};
    if (targetPath.empty()) return dupFNErr;
    if (OSErr err = toolbox::SpecFromPath(entry.path, &source); err != noErr) return err;
    if (OSErr err = toolbox::SpecFromPath(targetPath, &target); err != noErr) return err;
    // A compressed song is decoded into a working AIFF first (straight into the target when
    // that is AIFF); the program's own readers take a PCM song as it is.
    CompressedKind codec{};
    const bool compressed = CompressedKindOfEntry(entry, &codec);
    // Entries that are neither compressed nor PCM or WAV have no reader here and are refused
    // before any file is created.
    if (!compressed && entry.kind != kJukeboxKindPcm && entry.kind != kJukeboxKindWav) return kConversionComponentErr;
    FSSpec working{};
    if (compressed) {
        if (format == SongFormat::Aiff) {
            const OSErr err = DecodeSongToAiff(codec, &source, &target);
            if (err == noErr) *made = targetPath;
            return err;
        }
        // The working name is built on the target's, for example "song.wav.decoding.aif" for
        // "song.wav".
        if (OSErr err = toolbox::SpecFromPath(targetPath + ".decoding.aif", &working); err != noErr) return err;
        if (OSErr err = DecodeSongToAiff(codec, &source, &working); err != noErr) return err;
        // From here on the writers read the decoded AIFF just as they would a PCM song.
        source = working;
    }
    OSErr err = noErr;
    switch (format) {
    case SongFormat::Aiff:
    case SongFormat::Wav: err = ConvertPcmFile(&source, &target, format == SongFormat::Wav ? kFileTypeWave : kFileTypeAiff); break;
    case SongFormat::Flac:
    case SongFormat::Ogg:
    case SongFormat::Mp3: {
        AudioFileSpecRecord out;
        out.spec = target;
        err = format == SongFormat::Flac ? EncodeFlacFile(&source, &out)
              : format == SongFormat::Ogg ? ExportOggVorbis(&source, &out)
                                          : EncodeMp3WithLame(&source, &out);
        // The encoders' leftovers are removed here; ConvertPcmFile clears up its own target.
        if (err != noErr) FSpDelete(&target);
        break;
    }
    }
    // The working AIFF goes whether or not the writer succeeded. If the decoding itself failed,
    // DecodeSongToAiff has already dealt with it.
    if (compressed) FSpDelete(&working);
    if (err == noErr) *made = targetPath;
    return err;
}
