/*
 * Decides which files become jukebox entries and fills those entries in. Folder loads and drops
 * both end in ScanJukeboxFile, which lets the extension choose a probe for kind, type, length and
 * bit rate, then adds the file times, fills empty tags from the path and inserts the entry in the
 * list. One JukeboxScan travels through a whole load or drop with the insertion place, the date
 * filter and the running count, so later files see what earlier ones did. A skipped file gives 0,
 * and a negative result stops the run.
 */
#include "media/JukeboxScan.h"

#include <sys/stat.h>
#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "media/AudioProbe.h"
#include "media/CompressedAudio.h"
#include "media/JukeboxTags.h"
#include "media/SampleFormats.h"
#include "platform/movie/Movies.h"
#include "platform/toolbox/FileSpecPaths.h"
#include "shell/FileLayer.h"

namespace fs = std::filesystem;

namespace {

constexpr int kScanDepth = 5;  // the folder and four levels below it

// tolower is given an unsigned char because a negative value, which a byte of a UTF-8 name can be,
// is outside what it accepts.
std::string Lower(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

constexpr OSType Code(const char (&c)[5])
{
    return OSType(UInt8(c[0])) << 24 | OSType(UInt8(c[1])) << 16 | OSType(UInt8(c[2])) << 8 | UInt8(c[3]);
}

// Windows file time (100 ns since 1601) of a Unix time.
SInt64 FileTimeOf(const timespec& t) { return (static_cast<SInt64>(t.tv_sec) + 11644473600LL) * 10000000LL + t.tv_nsec / 100; }

SInt64 LastWriteTime(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? FileTimeOf(st.st_mtim) : 0;
}

// The own readers' probe: kind 2 with the file's format, duration and bit rate.
// Movies and the audio files of movie formats: opened through the movie layer, taken when they
// have a sound track (kind 1), their length the movie's and their bit rate from the file's size.
bool ProbeMovie(JukeboxEntry& e, OSType type)
{
    Movie m = nullptr;
    if (OpenMovieAtPath(e.path.c_str(), &m) != noErr) return false;
    const bool sound = MovieHasSound(m);
    const TimeScale scale = GetMovieTimeScale(m);
    const double seconds = sound && scale > 0 ? static_cast<double>(GetMovieDuration(m)) / scale : 0;
    // Released before the sound test, so that both ways out below leave no movie open.
    DisposeMovie(m);
    if (!sound) return false;
    e.kind = kJukeboxKindMovie;
    e.fileType = type;
    SetEntryDuration(e, seconds);
    std::error_code ec;
    const UInt64 bytes = fs::file_size(e.path, ec);
    // Kilobits per second over the whole file, pictures included: 4,000,000 bytes in 200 seconds
    // give 160.
    if (!ec && seconds > 0) e.bitRate = static_cast<SInt32>(static_cast<double>(bytes) * 8 / seconds / 1000);
    return true;
}

bool ProbePcm(JukeboxEntry& e)
{
    AudioFormatInfo format{};
    SInt64 frames = 0;
    float rate = 0;
    if (ProbeSongFormat(e.path, &format, &frames, &rate) != noErr || rate <= 0 || format.channels < 1) return false;
    e.kind = kJukeboxKindPcm;
    if (e.fileType == 0) e.fileType = format.bits == 24 ? Code("in24") : format.format;
    SetEntryDuration(e, static_cast<double>(frames) / rate);
    e.bitRate = static_cast<SInt32>(static_cast<double>(rate) * format.channels * format.bits / 1000.0);
    return true;
}

// In kbit/s, indexed by MPEG version, by layer number less one and by the header's four rate bits.
// The 0 at both ends of a row stands for codes that EstimateMp3Duration refuses before it looks
// here.
const int kBitRates[2][3][16] = {
    // MPEG-1: layers I, II, III
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    // MPEG-2 and 2.5
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};
// The first index is the header's raw version code: 0 is MPEG-2.5, 1 is reserved, 2 is MPEG-2 and
// 3 is MPEG-1.
const int kSampleRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

}  // namespace

// Tries each byte as the start of a frame header and measures from the first that passes the
// tests. The bytes from there to the end of the file are divided by the bit rate. Header FF FB 90
// 00 means MPEG-1 Layer III, 128 kbit/s and 44100 Hz; with 4,000,000 bytes left that gives 31250 *
// 8 / 1000 = 250 seconds.
SInt32 EstimateMp3Duration(const UInt8* head, size_t n, UInt64 fileSize, SInt32* bitRate)
{
    *bitRate = 0;
    for (size_t i = 0; i + 4 <= n; ++i) {
        if (head[i] != 0xFF) continue;
        const UInt32 h = UInt32(head[i]) << 24 | UInt32(head[i + 1]) << 16 | UInt32(head[i + 2]) << 8 | head[i + 3];
        const UInt32 version = (h >> 19) & 3, layer = (h >> 17) & 3, rateIndex = (h >> 12) & 15, srIndex = (h >> 10) & 3;
        // Reserved and free-format codes are refused here, so the table lookups below get indexes
        // that have an answer. Other data that happens to hold an FF byte is mostly weeded out as
        // well.
        if ((h >> 21) != 0x7FF || version == 1 || layer == 0 || rateIndex == 0 || rateIndex == 15 || srIndex == 3 ||
            (h & 3) == 2)
            continue;
        const bool mpeg1 = version == 3;
        const bool mono = ((h >> 6) & 3) == 3;
        const int sampleRate = kSampleRates[version][srIndex];
        const UInt64 bytes = fileSize > i ? fileSize - i : 0;
        // The Xing or Info mark follows the four header bytes and the side information, whose size
        // depends on version and channels: 32 bytes for MPEG-1 stereo, hence 36.
        const size_t xing = i + static_cast<size_t>(mpeg1 ? (mono ? 21 : 36) : (mono ? 13 : 21));
        SInt32 rate = 0;
        // Encoders mark a constant-rate stream's header "Info" and a variable one's "Xing"; the
        // frame that carries either may itself be of another rate than the stream.
        const bool counted = xing + 8 <= n && (std::equal(head + xing, head + xing + 4, "Xing") ||
                                               std::equal(head + xing, head + xing + 4, "Info"));
        if (counted) {
            const UInt32 flags = UInt32(head[xing + 4]) << 24 | UInt32(head[xing + 5]) << 16 | UInt32(head[xing + 6]) << 8 | head[xing + 7];
            UInt32 frames = 0, byteCount = 0;
            size_t at = xing + 8;
            // The values are packed without gaps, so `at` moves on only when a frame count is
            // there; otherwise the byte count takes its place.
            if ((flags & 1) && at + 4 <= n) {
                frames = UInt32(head[at]) << 24 | UInt32(head[at + 1]) << 16 | UInt32(head[at + 2]) << 8 | head[at + 3];
                at += 4;
            }
            if ((flags & 2) && at + 4 <= n)
                byteCount = UInt32(head[at]) << 24 | UInt32(head[at + 1]) << 16 | UInt32(head[at + 2]) << 8 | head[at + 3];
            if (frames) {
                const double perFrame = static_cast<double>(byteCount ? byteCount : bytes) / frames;
                rate = static_cast<SInt32>(perFrame * sampleRate / (layer == 3 ? 12000.0 : 144000.0) + 0.5);
            }
        } else
            rate = kBitRates[mpeg1 ? 0 : 1][3 - layer][rateIndex];
        // A Xing or Info header without a frame count leaves the rate at 0; returning here also
        // keeps that 0 out of the division below.
        if (rate <= 0) return 0;
        *bitRate = rate;
        return static_cast<SInt32>(bytes / static_cast<UInt64>(rate) * 8 / 1000);
    }
    return 0;
}

OSErr ProbeSongFormat(const std::string& path, AudioFormatInfo* format, SInt64* frames, float* rate)
{
    FSSpec spec{};
    if (OSErr err = toolbox::SpecFromPath(path, &spec); err != noErr) return err;
    FileHandle file = kInvalidFileHandle;
    if (OSErr err = OpenFileSpec(&spec, kFileReadPermission, &file); err != noErr) return err;
    UInt32 dataOffset = 0;
    // The result is held until the handle is closed, so a failed probe does not leave the file
    // open.
    const OSErr err = ProbeAudioFile(file, format, frames, &dataOffset, rate);
    CloseFileHandle(file);
    return err;
}

void FillTagsFromPath(JukeboxEntry& e)
{
    const fs::path p(e.path);
    const fs::path folder = p.parent_path();
    auto take = [](std::string& field, std::string value) {
        if (!field.empty()) return;
        if (value.size() > kJukeboxTagChars) value.resize(kJukeboxTagChars);
        field = std::move(value);
    };
    take(e.title, p.filename().string());
    if (folder.has_filename()) take(e.album, folder.filename().string());
    if (folder.has_parent_path() && folder.parent_path().has_filename()) take(e.artist, folder.parent_path().filename().string());
}

bool RefreshEntryFileInfo(JukeboxEntry& e)
{
    struct stat st{};
    if (::stat(e.path.c_str(), &st) != 0) return false;
    e.modified = FileTimeOf(st.st_mtim);
    // Stands as the creation time when the file system reports no birth time.
    e.created = e.modified;
    struct statx sx{};
    if (::statx(AT_FDCWD, e.path.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        e.created = FileTimeOf(timespec{static_cast<time_t>(sx.stx_btime.tv_sec), static_cast<long>(sx.stx_btime.tv_nsec)});
    // Sizes from 2 GB up to 4 GB keep their 32 bits and look negative as signed numbers:
    // 3,000,000,000 is stored as -1294967296. From 4 GB on the size is given as -1.
    e.size = st.st_size >= (SInt64(1) << 32) ? -1 : static_cast<SInt32>(static_cast<UInt32>(st.st_size));
    return true;
}

SInt32 ScanJukeboxFile(JukeboxList& list, JukeboxScan& scan, const std::string& path)
{
    const fs::path p(path);
    const std::string name = p.filename().string();
    if (name.empty() || name[0] == '.') return 0;
    const std::string ext = Lower(p.extension().string());
    // Both the date test and the search for the same path belong to a filtered scan. With
    // threshold 0 a song already listed is added again.
    if (scan.threshold != 0) {
        if (LastWriteTime(path) < scan.threshold) return 0;
        for (const JukeboxEntry& e : list.entries)
            if (e.path == path) return 0;
    }
    JukeboxEntry e;
    e.path = path;
    if (ext == ".aif" || ext == ".aiff" || ext == ".aifc" || ext == ".caf" || ext == ".wav") {
        e.fileType = ext == ".wav" ? Code("WAVE") : ext == ".caf" ? Code("CAF ") : ext == ".aifc" ? Code("AIFC") : Code("AIFF");
        if (!ProbePcm(e)) return 0;
    } else if (ext == ".ogg" || ext == ".oga") {
        e.kind = kJukeboxKindOgg;
        e.fileType = Code("OggS");
        FSSpec spec{};
        OggTags tags;
        // Unlike a PCM or movie file, an Ogg file whose tags cannot be read is still added,
        // without a length; FLAC below is treated alike.
        if (toolbox::SpecFromPath(path, &spec) == noErr && ReadOggTags(&spec, &tags) == noErr) {
            e.title = tags.title;
            e.artist = tags.artist;
            e.album = tags.album;
            e.year = tags.year;
            e.bitRate = tags.kbps;
            SetEntryDuration(e, tags.seconds);
        }
    } else if (ext == ".flac") {
        e.kind = kJukeboxKindFlac;
        e.fileType = Code("FLAC");
        // The stream information at the head of the file gives the length.
        FSSpec spec{};
        std::unique_ptr<CompressedDecoder> d;
        if (toolbox::SpecFromPath(path, &spec) == noErr && OpenCompressedFile(CompressedKind::Flac, &spec, &d) == noErr &&
            d->Frames() > 0) {
            const double seconds = static_cast<double>(d->Frames()) / d->Rate();
            SetEntryDuration(e, seconds);
            std::error_code ec;
            const UInt64 bytes = fs::file_size(p, ec);
            if (!ec && seconds > 0) e.bitRate = static_cast<SInt32>(static_cast<double>(bytes) * 8 / seconds / 1000);
        }
    } else if (ext == ".mp3") {
        // Measured from its first frame header without decoding.
        std::ifstream f(path, std::ios::binary);
        UInt8 head[16384];
        f.read(reinterpret_cast<char*>(head), sizeof head);
        std::error_code ec;
        const UInt64 size = fs::file_size(p, ec);
        SInt32 rate = 0;
        // A file shorter than the buffer sets the stream's fail bit, so gcount tells how much
        // arrived. A size that could not be found goes in as 0, which makes the length 0, and the
        // file is skipped.
        const SInt32 seconds = EstimateMp3Duration(head, static_cast<size_t>(f.gcount()), ec ? 0 : size, &rate);
        if (seconds <= 0) return 0;
        e.kind = kJukeboxKindDecoder;
        e.fileType = Code("MPG3");
        e.bitRate = rate;
        SetEntryDuration(e, seconds);
        SongTags tags;
        if (ReadId3Tags(path, &tags) == noErr) {
            e.title = tags.title;
            e.artist = tags.artist;
            e.album = tags.album;
            // atoi stops at the first character that is no digit, so 1999-05 becomes 1999.
            if (!tags.year.empty() && std::isdigit(static_cast<unsigned char>(tags.year[0]))) e.year = std::atoi(tags.year.c_str());
        }
    } else if (ext == ".mov" || ext == ".mp4" || ext == ".m4v" || ext == ".qt") {
        if (!ProbeMovie(e, Code("MooV"))) return 0;
    } else if (ext == ".m4a" || ext == ".aac") {
        if (!ProbeMovie(e, Code("M4A "))) return 0;
    } else
        // MIDI files, songs, pictures and texts are not jukebox songs.
        return 0;
    RefreshEntryFileInfo(e);
    FillTagsFromPath(e);
    // Read before the next statement moves the entry away.
    scan.totalSeconds += e.minutes * 60 + e.seconds;
    if (const OSErr err = AddJukeboxEntry(list, scan.insertAt, std::move(e)); err != noErr) return err;
    // Keeps the songs of one drop in their order: three dropped at 4 go in at 4, 5 and 6.
    if (scan.insertAt >= 0) ++scan.insertAt;
    ++scan.added;
    return 1;
}

namespace {

// Adds the songs of a folder and four levels below it, in name order, where the scan inserts.
OSErr AddFolderSongs(JukeboxList& list, JukeboxScan& scan, const std::string& folder)
{
    std::error_code ec;
    // Sorted by name, so a folder loads the same way every time.
    std::vector<std::string> files;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // Items directly in the folder have depth 0, so a folder found at depth 4 is listed but
        // not entered.
        if (it.depth() >= kScanDepth - 1 && it->is_directory(ec)) it.disable_recursion_pending();
        if (it->is_regular_file(ec)) files.push_back(it->path().string());
    }
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) {
        if (EntryCount(list) >= kJukeboxMaxEntries) break;
        const SInt32 r = ScanJukeboxFile(list, scan, f);
        if (r < 0) return static_cast<OSErr>(r);
    }
    return noErr;
}

}  // namespace

OSErr LoadJukeboxFolder(JukeboxList& list, const std::string& folder, bool replace, SInt64 threshold)
{
    std::error_code ec;
    // Tested before the list is cleared, so a missing folder does not cost the user the list.
    if (!fs::is_directory(folder, ec)) return fnfErr;
    if (replace) ClearJukeboxList(list);
    JukeboxScan scan;
    scan.threshold = threshold;
    scan.totalSeconds = TotalListSeconds(list);
    if (const OSErr err = AddFolderSongs(list, scan, folder); err != noErr) return err;
    if (replace) list.changed = false;
    return noErr;
}

OSErr AddDroppedItems(JukeboxList& list, const std::vector<std::string>& paths, SInt32 position, SInt32* added)
{
    JukeboxScan scan;
    // With 10 visible songs position 9 is used as it is, while 10 or -1 appends.
    scan.insertAt = position < 0 || position >= list.visible ? -1 : position;
    scan.totalSeconds = TotalListSeconds(list);
    OSErr err = noErr;
    for (const std::string& path : paths) {
        if (EntryCount(list) >= kJukeboxMaxEntries) break;
        std::error_code ec;
        if (fs::is_directory(path, ec)) err = AddFolderSongs(list, scan, path);
        else if (const SInt32 r = ScanJukeboxFile(list, scan, path); r < 0) err = static_cast<OSErr>(r);
        if (err != noErr) break;
    }
    // Reported on errors as well, since the songs added before one stay in the list.
    if (added) *added = scan.added;
    if (scan.added > 0) list.changed = true;
    return err;
}
