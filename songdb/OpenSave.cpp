// The open and save commands of the song document.

#include "songdb/OpenSave.h"
#include "songdb/Bundles.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "audio/RunControl.h"
#include "editors/edit_services.h"
#include "media/AudioFiles.h"
#include "media/Overviews.h"
#include "media/media_services.h"
#include "audio/engine_services.h"
#include "midi/Transport.h"
#include "midi/Engine.h"
#include "platform/toolbox/Endian.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/CurrentDocument.h"
#include "shell/DialogHelpers.h"
#include "shell/ErrorReporter.h"
#include "shell/FileLayer.h"
#include "shell/FrameWindow.h"
#include "shell/GuardedMemory.h"
#include "shell/MessageLoop.h"
#include "shell/PStrings.h"
#include "shell/ResultCodes.h"
#include "shell/RecentFiles.h"
#include "songdb/DocumentFile.h"
#include "songdb/KnownFiles.h"
#include "songdb/SongFile.h"
#include "songdb/SongModel.h"
#include "songdb/MidiFile.h"

// Opens, imports and saves song documents and supplies the file dialogs around them. An open
// request is kept as the pending file, checked, sorted into a numeric kind by SniffFileKind and
// passed to the song, MIDI, audio or movie reader; a false result from OpenPendingFile means the
// song changed and RebuildAfterLoad is due. A save writes a scratch file beside the target and
// replaces the target once the writing has succeeded, so a failed write leaves the old file in
// place. gDocumentFile holds the current document's name and open file number, and
// gDocumentIOError carries results between the save functions.
DocumentFileRecord gDocumentFile;
Str255 gDocumentTitle = {13, 'V', 'e', 'l', 't', 'o', 'D', 'o', 'c', '.', 'b', 'y', 's', 'q'};
bool gOpenQueued = false;
// While set, opening a song or bundle through OpenPendingFile skips the question about unsaved
// changes.
bool gMergeOpen = false;

namespace {

constexpr OSErr kNoNameErr = -53;
constexpr OSErr kNotMidiFile = 43;
constexpr OSErr kMidiFileInvalid = 71;
constexpr OSErr kSilentResult = 48;
constexpr SInt16 kMiscStrings = 129;
constexpr SInt16 kTitleStrings = 149;
constexpr SInt16 kSaveDocumentPrompt = 9;
constexpr SInt16 kSaveAlert = 510;
constexpr SInt16 kMidiErrorAlert = 520;

// When set, it answers the save question in place of the alert, with the alert's numbers: 1 saves,
// 3 discards, anything else cancels.
SaveChangesAnswerProc gSaveAnswerProc = nullptr;
FSSpec gPendingFile{};
bool gPendingIntoTrack = false;
unsigned gTempCounter = 0;

// The spec's name field holds a whole path as a Pascal string here, not a bare leaf name. A null
// spec gives an empty path.
std::string PathOf(const FSSpec* spec)
{
    return spec ? std::string(reinterpret_cast<const char*>(spec->name + 1), spec->name[0]) : std::string();
}

std::string LeafOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string JoinPath(const std::string& folder, const std::string& leaf)
{
    return folder == "/" ? "/" + leaf : folder + "/" + leaf;
}

// A spec for a path that may not exist yet; false when it does not fit.
bool SpecOfPath(const std::string& path, FSSpec* spec)
{
    if (path.empty() || path.size() > 255)
        return false;
    OSErr err = NativePathNameToFSSpec(path.c_str(), spec, 0);
    return err == noErr || err == fnfErr;
}

void SetPString(Str255 out, const std::string& text)
{
    const size_t n = std::min<size_t>(text.size(), 255);
    out[0] = static_cast<UInt8>(n);
    std::memcpy(out + 1, text.data(), n);
}

std::string ExtensionOf(const std::string& leaf)
{
    size_t dot = leaf.rfind('.');
    return dot == std::string::npos ? std::string() : leaf.substr(dot + 1);
}

bool EqualsNoCase(const std::string& a, const char* b)
{
    const size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool FileExistsAt(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

bool FileHasContent(const std::string& path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return !ec && size > 0;
}

void SetUntitledTitle()
{
    SetPString(gDocumentTitle, kDefaultDocumentName);
    ShowDocumentTitle();
}

// Copies the document's name into the shell's globals. Code that changes gDocumentFile.spec calls
// this afterwards, or the shell's copy would still name the former file.
void SyncShellDocument()
{
    gDocumentHasFile = HasDocumentName();
    gDocumentSpec = gDocumentHasFile ? gDocumentFile.spec : FSSpec{};
}

// A fresh name in the folder of `target` for the file a save writes first.
bool MakeTempSpec(const std::string& target, FSSpec* temp)
{
    const std::string folder = FolderOf(target);
    // The counter moves on with each attempt, so a taken name leads to a new one, and after 100
    // tries the caller gets false. For the target /songs/a.bysq, process 4211 and a counter that
    // reaches 1 the path is /songs/.a.bysq.saving-4211-1.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string leaf = "." + LeafOf(target) + ".saving-" + std::to_string(getpid()) + "-" + std::to_string(++gTempCounter);
        std::string path = JoinPath(folder, leaf);
        // A path too long for a Pascal string drops the target's name but keeps the process id and
        // the number. SavingProcessOf has to recognize both forms, so change them together.
        if (path.size() > 255)
            path = JoinPath(folder, ".velto-saving-" + std::to_string(getpid()) + "-" + std::to_string(gTempCounter));
        if (!FileExistsAt(path) && SpecOfPath(path, temp))
            return true;
    }
    return false;
}

// The process id in a name MakeTempSpec gave (".NAME.saving-PID-N", ".velto-saving-PID-N"),
// or 0 for any other name.
pid_t SavingProcessOf(const std::string& leaf)
{
    // The leading dot also guarantees that a dash found below is not at position 0, so lastDash -
    // 1 cannot wrap around.
    if (leaf.size() < 2 || leaf[0] != '.')
        return 0;
    const size_t lastDash = leaf.rfind('-');
    if (lastDash == std::string::npos || lastDash + 1 == leaf.size())
        return 0;
    const size_t pidDash = leaf.rfind('-', lastDash - 1);
    if (pidDash == std::string::npos || pidDash + 1 == lastDash)
        return 0;
    // Nine digits at most keep the number within a 32-bit pid_t, so std::stol cannot fail on it.
    auto digits = [&](size_t from, size_t to) {
        return to - from <= 9 && std::all_of(leaf.begin() + static_cast<long>(from), leaf.begin() + static_cast<long>(to),
                                             [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(lastDash + 1, leaf.size()) || !digits(pidDash + 1, lastDash))
        return 0;
    const std::string head = leaf.substr(0, pidDash);
    // The longer form needs at least one character between the dot and ".saving", hence more than
    // 8. For ".a.bysq.saving-4211-1" the head is ".a.bysq.saving" and the result is 4211.
    const bool ours = head == ".velto-saving" ||
                      (head.size() > 8 && head.compare(head.size() - 7, 7, ".saving") == 0);
    return ours ? static_cast<pid_t>(std::stol(leaf.substr(pidDash + 1, lastDash - pidDash - 1))) : 0;
}

// The name of the program file process `pid` runs, without its folder: another installation of
// this program, or this one replaced by an update while it runs ("velto (deleted)"), has the
// same name.
std::string ProgramNameOf(pid_t pid)
{
    char buffer[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    // readlink adds no terminating zero, so the string is built from the returned length. A
    // failure, such as a link this user may not read, gives an empty name.
    const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0)
        return std::string();
    std::string name(buffer, static_cast<size_t>(n));
    const std::string deleted = " (deleted)";
    if (name.size() > deleted.size() && name.compare(name.size() - deleted.size(), deleted.size(), deleted) == 0)
        name.resize(name.size() - deleted.size());
    return name.substr(name.rfind('/') + 1);
}

// Whether the save that made a scratch file of process `pid` can no longer be under way: this
// process saves one file at a time and starts no save while it clears, a process that is gone
// saves nothing, and a process id taken again by another program is not a copy of this one.
bool SavingProcessIsGone(pid_t pid)
{
    if (pid == getpid())
        return true;
    // Signal 0 sends nothing and just tests for the process. Failure with EPERM means that it
    // exists under another user, so ESRCH alone counts as gone.
    if (kill(pid, 0) != 0)
        return errno == ESRCH;
    const std::string other = ProgramNameOf(pid);
    // When the other name cannot be read, the process counts as still running and its file stays.
    return !other.empty() && other != ProgramNameOf(getpid());
}

}  // namespace

// Deletes the files in the folder that carry a scratch name and whose save cannot be running.
// Files of this very process count as finished, so this must not run between making a scratch file
// and replacing the target; WriteBesideTarget therefore calls it before it picks its own name.
void RemoveStaleSaveFiles(const std::string& folder)
{
    DIR* d = opendir(folder.empty() ? "." : folder.c_str());
    if (!d)
        return;
    // Paths are gathered first and removed after closedir, so the folder does not change while
    // readdir walks it.
    std::vector<std::string> stale;
    while (const dirent* e = readdir(d)) {
        const std::string leaf = e->d_name;
        const pid_t pid = SavingProcessOf(leaf);
        // Zero marks a name that is not a scratch name. It must not reach kill, where process 0
        // means the caller's own process group.
        if (pid <= 0)
            continue;
        const std::string path = JoinPath(folder.empty() ? "." : folder, leaf);
        struct stat st;
        // Only files of this user: never a folder, a link or another user's file.
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid())
            continue;
        if (SavingProcessIsGone(pid))
            stale.push_back(path);
    }
    closedir(d);
    for (const std::string& path : stale)
        unlink(path.c_str());
}

namespace {

// Writes the file through `body` into a new file beside the target and forces it to the disk.
// On failure the new file is gone again.
template <typename Body>
OSErr WriteBesideTarget(const std::string& target, OSType type, FSSpec* temp, Body body)
{
    RemoveStaleSaveFiles(FolderOf(target));
    if (!MakeTempSpec(target, temp))
        return bdNamErr;
    OSErr err = CreateDocumentFile(temp, type);
    if (err != noErr)
        return err;
    err = OpenDocumentFile(temp, kFileWritePermission);
    if (err == noErr) {
        // Success takes three results: the writer's own, the I/O error recorded for the file and
        // the one from closing. The first failure is the one kept.
        err = body();
        if (err == noErr)
            err = GetDocumentIOError();
        const OSErr closeErr = CloseDocumentFile();
        if (err == noErr)
            err = closeErr;
    }
    // The sync comes before the caller replaces the target, so that the target is not replaced by
    // data that has yet to reach the disk.
    if (err == noErr)
        err = SyncFileSpec(temp);
    if (err != noErr) {
        CloseDocumentFile();
        FSpDelete(temp);
    }
    return err;
}

// Keeps the target's present version under a second name before it is replaced: a second link
// to the same file, so the target itself is never missing. Where links cannot be made the bytes
// are copied. Gives the spec of the copy.
OSErr KeepBackup(const std::string& target, FSSpec* backup)
{
    Str255 name;
    FSSpec targetSpec{};
    SpecOfPath(target, &targetSpec);
    BackupNameFor(&targetSpec, name);
    // The copy waits under a scratch name of this process until the save is through, so that a
    // save cut off leaves only files that the next save clears away; a backup file of the
    // user's stays where it is.
    if (!MakeTempSpec(std::string(reinterpret_cast<const char*>(name + 1), name[0]), backup))
        return bdNamErr;
    const std::string path = PathOf(backup);
    SetPString(name, path);
    OSErr err = LinkFileSpec(&targetSpec, name);
    if (err == noErr)
        return noErr;
    std::error_code ec;
    std::filesystem::copy_file(target, path, std::filesystem::copy_options::none, ec);
    if (!ec && SyncFileSpec(backup) == noErr)
        return noErr;
    FSpDelete(backup);
    return err;
}

std::string MiscString(SInt16 index)
{
    Str255 s;
    GetIndString(s, index < 0 ? kTitleStrings : kMiscStrings, static_cast<SInt16>(index < 0 ? -index : index));
    return std::string(reinterpret_cast<const char*>(s + 1), s[0]);
}

// Display names of the file types the dialogs list.
std::string TypeDisplayName(OSType type)
{
    switch (type) {
    case FourCharCode("BYSQ"):
    case FourCharCode("BSEQ"): return "Velto Document";
    case FourCharCode("Midi"): return "Standard MIDI File";
    case FourCharCode("AIFF"): return "AIFF Audio File";
    case FourCharCode("WAVE"): return "WAVE Audio File";
    case FourCharCode("FLAC"): return "FLAC Audio File";
    case FourCharCode("OggV"): return "Ogg Vorbis Audio File";
    case FourCharCode("mp3 "):
    case FourCharCode("MP3 "): return "MP3 Audio File";
    case FourCharCode("MRDM"): return "Drum Set";
    case FourCharCode("MPW "):
    case FourCharCode("MRC "):
    case FourCharCode("MRT "): return "Preset File";
    case FourCharCode("WPL "): return "Windows Media Playlist";
    default: return {};
    }
}

std::string TypeCodeText(OSType type)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8)
        s.push_back(static_cast<char>((type >> shift) & 0xFF));
    return s;
}

std::string TypePattern(OSType type)
{
    // MIDI files come as .mid, .midi and .kar alike.
    if (type == FourCharCode("Midi"))
        return "*.mid;*.midi;*.kar";
    // Short codes are padded with blanks, which must not reach the pattern: "MPW " becomes
    // "*.mpw".
    std::string code = TypeCodeText(type);
    while (!code.empty() && code.back() == ' ')
        code.pop_back();
    if (type == FourCharCode("AIFF") || type == FourCharCode("DLL ") || type == FourCharCode("WAVE") ||
        type == FourCharCode("caff") || type == FourCharCode("MooV") || type == FourCharCode("mov ") ||
        type == FourCharCode("OggV"))
        code.pop_back();
    std::transform(code.begin(), code.end(), code.begin(), [](unsigned char c) { return std::tolower(c); });
    return "*." + code;
}

void ReportOpenResult(OSErr err, const FSSpec* spec)
{
    if (err == noErr || err == kSilentResult)
        return;
    if (err == kMidiFileInvalid) {
        char text[256];
        if (LoadStringA(gAppInstance, 1200, text, sizeof text) <= 0)
            std::snprintf(text, sizeof text, "MIDI file is not valid or complete: ");
        // The alert's text control breaks lines at line feeds.
        std::string message = std::string(text) + "\n\n" + LeafOf(PathOf(spec));
        Str255 p;
        SetPString(p, message);
        SetParamText(p, nullptr, nullptr, nullptr);
        RunAlert(kMidiErrorAlert, 0);
        return;
    }
    SongReportErrorNaming(err, spec);
}

// Reads a song document into the program; the previous document stays when the read fails.
OSErr ReadSongDocument(const FSSpec* spec)
{
    gDocumentOpening = true;
    const OSErr err = ReadSongFile(spec);
    if (err != noErr) {
        // The reader reported it, naming the file.
        gDocumentOpening = false;
        return kAlreadyReportedErr;
    }
    // Scratch files of saves that were cut off in this folder go now rather than at its next save.
    RemoveStaleSaveFiles(FolderOf(PathOf(spec)));
    // Write access is tested up front: a read-only document opens untitled, so its first save asks
    // for a name instead of running into the refusal.
    bool readOnly = access(PathOf(spec).c_str(), W_OK) != 0;
    if (IsBundleSpec(spec)) {
        // A bundle is never saved in place: the unpacked song is untitled, named as the bundle
        // says, and its next save asks for a name.
        MakeDocumentUntitled();
        if (!gBundleTitle.empty()) {
            SetPString(gDocumentTitle, gBundleTitle);
            ShowDocumentTitle();
        }
    } else if (IsStationeryFile(spec) || readOnly) {
        MakeDocumentUntitled();
        gDocumentFile.lastSaved = *spec;
    } else {
        SetDocumentFile(spec);
    }
    gDocumentDirty = 0;
    AddRecentFile(spec, &gRecentDocuments, nullptr);
    return noErr;
}

}  // namespace

// Builds the type from the first four characters of the extension, in upper case and padded with
// blanks: "a.mid" gives 'MID ' and "a.aiff" gives 'AIFF'. A name without a dot gives 'xxxx'.
// Unlike SniffFileKind it goes by the name alone and does not look at the file.
OSType GetExtensionOSType(const FSSpec* spec, FInfo* info)
{
    if (info)
        *info = FInfo{};
    const std::string leaf = LeafOf(PathOf(spec));
    OSType type = FourCharCode("xxxx");
    const size_t dot = leaf.rfind('.');
    if (dot != std::string::npos) {
        std::string ext = leaf.substr(dot + 1, 4);
        ext.resize(4, ' ');
        type = 0;
        for (char c : ext)
            type = type << 8 | static_cast<UInt8>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (info)
        info->fdType = type;
    return type;
}

// The result decides which reader gets the file: 0 presets, 1 song documents, 2 bundles, 3
// unrecognized types, which are tried as MIDI, 4 mainly audio, 5 and 6 types that OpenPendingFile
// does not read, 7 movies. A missing file gives the negative fnfErr, so callers test for a value
// below zero.
SInt16 SniffFileKind(const FSSpec* spec, OSType* outType)
{
    FInfo info{};
    if (!spec || !FileExistsAt(PathOf(spec)))
        return fnfErr;
    OSType type = 0;
    if (FSpGetFInfo(spec, &info) == noErr)
        type = info.fdType;
    const std::string ext = ExtensionOf(LeafOf(PathOf(spec)));
    // With no type recorded for the file the extension stands in, padded to four characters with
    // its case kept: "flac" becomes 'flac', which is mapped to 'FLAC' further down.
    if (type == 0) {
        std::string four = ext.substr(0, 4);
        if (!ext.empty()) {
            four.resize(4, ' ');
            for (char c : four)
                type = type << 8 | static_cast<UInt8>(c);
        }
    }
    // A known extension overrules the recorded type, so a file marked with a foreign type still
    // goes to the reader its name calls for.
    if (EqualsNoCase(ext, "aif") || EqualsNoCase(ext, "aiff") || EqualsNoCase(ext, "caf") || EqualsNoCase(ext, "frz"))
        type = FourCharCode("AIFF");
    else if (EqualsNoCase(ext, "mid") || EqualsNoCase(ext, "midi") || EqualsNoCase(ext, "kar"))
        type = FourCharCode("Midi");
    else if (EqualsNoCase(ext, "wav"))
        type = FourCharCode("WAVE");
    else if (EqualsNoCase(ext, "bndl") || EqualsNoCase(ext, "bnd"))
        type = FourCharCode("BNDL");
    else if (EqualsNoCase(ext, "msd") || EqualsNoCase(ext, "bysq"))
        type = FourCharCode("BYSQ");
    if (type == FourCharCode("AIFC"))
        type = FourCharCode("AIFF");
    else if (type == FourCharCode("FLA ") || type == FourCharCode("flac"))
        type = FourCharCode("FLAC");
    if (outType)
        *outType = type;
    switch (type) {
    case FourCharCode("MPW "):
    case FourCharCode("MRC "):
    case FourCharCode("MRT "): return 0;
    case FourCharCode("BYSQ"):
    case FourCharCode("BSEQ"):
    case FourCharCode("BYS "):
    case FourCharCode("MSD "): return 1;
    case FourCharCode("BNDL"): return 2;
    case FourCharCode("AIFF"):
    case FourCharCode("FLAC"):
    case FourCharCode("OggV"):
    case FourCharCode("OGG "):
    case FourCharCode("TEXT"):
    case FourCharCode("UNKN"):
    case FourCharCode("WAVE"):
    case FourCharCode("caff"): return 4;
    case FourCharCode("MJP "): return 5;
    case FourCharCode("MDAV"): return 6;
    case FourCharCode("MooV"): return 7;
    default: return 3;
    }
}

// The names made by BackupNameFor end in .msd too, so opening such a copy gives an untitled
// document, and the next save asks for a name instead of writing over it.
bool IsStationeryFile(const FSSpec* spec)
{
    FInfo info{};
    if (FSpGetFInfo(spec, &info) == noErr && (info.fdFlags & kStationeryFlag))
        return true;
    return EqualsNoCase(ExtensionOf(LeafOf(PathOf(spec))), "msd");
}

void MakeDefaultDocumentSpec(FSSpec* out)
{
    *out = FSSpec{};
    std::string folder;
    // Both variables count just when they hold absolute paths. With neither usable the spec stays
    // empty, which ChooseSaveName detects by its name length.
    if (const char* docs = std::getenv("XDG_DOCUMENTS_DIR"); docs && docs[0] == '/')
        folder = docs;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        folder = std::string(home) + "/Documents";
    if (folder.empty())
        return;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    SpecOfPath(JoinPath(folder, kDefaultDocumentName), out);
}

bool HasDocumentName() { return gDocumentFile.spec.name[0] != 0; }

// Makes the next Save ask for a name, since SaveCommand looks at HasDocumentName. It runs when
// writing is refused, so that the same refusal is not met again on each save.
void ForgetDocumentName()
{
    gDocumentFile.spec = FSSpec{};
    ForgetDocumentMovie();
    SyncShellDocument();
}

void SetDocumentFile(const FSSpec* spec)
{
    gDocumentFile.spec = *spec;
    gDocumentFile.lastSaved = *spec;
    SetPString(gDocumentTitle, PathOf(spec));
    ShowDocumentTitle();
    SyncShellDocument();
}

void ClearDocumentFile()
{
    gDocumentFile.spec = FSSpec{};
    SetUntitledTitle();
    SyncShellDocument();
}

OSErr CreateFileWithCreator(const FSSpec* spec, OSType type)
{
    OSErr err = FSpCreate(spec, kSongFileCreator, type, smSystemScript);
    if (err == dupFNErr)
        err = noErr;
    if (err == permErr || err == wrPermErr)
        ForgetDocumentName();
    return err;
}

void BackupNameFor(const FSSpec* spec, Str255 out)
{
    const std::string path = PathOf(spec);
    std::string leaf = LeafOf(path);
    // A dot in first place belongs to a hidden name and starts no extension: "a.bysq" becomes
    // "abu.msd", while ".song" becomes ".songbu.msd".
    const size_t dot = leaf.rfind('.');
    if (dot != std::string::npos && dot > 0)
        leaf.resize(dot);
    if (leaf.size() > 250)
        leaf.resize(250);
    SetPString(out, JoinPath(FolderOf(path), leaf + "bu.msd"));
}

// The name depends on the folder, not on the document: with no application name set it is
// "VeltoLastSave.msd". Documents saved in the same folder therefore share a single last-save copy.
void LastSaveNameFor(const FSSpec* spec, Str255 out)
{
    std::string leaf = std::string(gAppName[0] ? gAppName : "Velto") + "LastSave.msd";
    if (leaf.size() > 31)
        leaf.resize(31);
    SetPString(out, JoinPath(FolderOf(PathOf(spec)), leaf));
}

// Saves in a fixed order: write a scratch file, give it the old file's rights, keep the old
// version, replace the target, then move the old version to the last-save name. An error before
// the replacement returns with the target as it was. Autosaves keep no old version, nor do saves
// over a missing or empty file. Reporting the error is left to SaveDocumentTo.
OSErr SaveSongFile(DocumentFileRecord* file, bool autosave)
{
    CloseDocumentFile();
    if (!file || file->spec.name[0] == 0)
        return kNoNameErr;
    std::string target = PathOf(&file->spec);
    std::error_code ec;
    if (std::filesystem::is_directory(target, ec))
        return dupFNErr;
    // A document reached through a symbolic link is saved where the link points, so the link
    // stays a link.
    if (std::filesystem::is_symlink(target, ec)) {
        const std::string real = std::filesystem::weakly_canonical(target, ec).string();
        if (!ec && real.size() <= 255)
            target = real;
    }
    const bool hadContent = FileHasContent(target);
    // The overview files go first, so that the song keeps their aliases; an autosave keeps the
    // ones the last save wrote. One that cannot be written is only made again when the song is
    // next opened.
    if (!autosave) WriteAllOverviewFiles(&file->spec);

    FSSpec temp{};
    // The selection is stored in the section before the body is written, so that the file carries
    // the selection as it is now.
    OSErr err = WriteBesideTarget(target, kSongFileType, &temp, [] {
        StoreSelectionInSection();
        return WriteSongBody();
    });
    if (err == permErr || err == wrPermErr) {
        if (file == &gDocumentFile)
            ForgetDocumentName();
        return err;
    }
    if (err != noErr)
        return err;

    // The new version keeps the access rights of the file it replaces.
    const auto perms = std::filesystem::status(target, ec).permissions();
    if (!ec && FileExistsAt(target))
        std::filesystem::permissions(PathOf(&temp), perms, ec);

    FSSpec targetSpec{};
    if (!SpecOfPath(target, &targetSpec)) {
        FSpDelete(&temp);
        return bdNamErr;
    }
    FSSpec backup{};
    bool backedUp = false;
    if (!autosave && hadContent) {
        err = KeepBackup(target, &backup);
        if (err != noErr) {
            FSpDelete(&temp);
            return err;
        }
        backedUp = true;
    }
    err = ReplaceFileSpec(&temp, &targetSpec);
    if (err != noErr) {
        FSpDelete(&temp);
        if (backedUp)
            FSpDelete(&backup);
        return err;
    }
    file->lastSaved = file->spec;
    if (backedUp) {
        Str255 lastSave;
        LastSaveNameFor(&targetSpec, lastSave);
        FSSpec lastSaveSpec{};
        // The previous version replaces the older last-save copy; should that fail, it stays
        // under its backup name.
        if (SpecOfPath(std::string(reinterpret_cast<const char*>(lastSave + 1), lastSave[0]), &lastSaveSpec))
            ReplaceFileSpec(&backup, &lastSaveSpec);
    }
    return noErr;
}

// Wraps SaveSongFile with what the user sees: it reports errors, and on success clears the dirty
// flag and adds the file to the recent list. It returns nothing, so SaveAsChosen reads the outcome
// from gDocumentIOError.
void SaveDocumentTo(DocumentFileRecord* file, bool autosave)
{
    if (!file)
        return;
    if (file->spec.name[0] && EqualsNoCase(ExtensionOf(LeafOf(PathOf(&file->spec))), "bndl")) {
        ChooseSaveName();
        return;
    }
    StopTransport();
    OSErr err = kNoNameErr;
    if (file->spec.name[0])
        err = SaveSongFile(file, autosave);
    CloseDocumentFile();
    gDocumentIOError = err;
    ReportDocumentIOError();
    if (err != noErr) {
        // The user's file was not touched; only what the save wrote is gone.
        file->lastSaved = FSSpec{};
        if (file == &gDocumentFile)
            SyncShellDocument();
        return;
    }
    gDocumentDirty = 0;
    AddRecentFile(&file->spec, &gRecentDocuments, nullptr);
}

namespace {

// Called for the file chosen in the save dialog. It saves through a record of its own, so the
// document takes the chosen name just after a successful save. With the first type the file
// becomes the document; with another one lastSaved alone follows.
OSErr SaveAsChosen(FSSpec* chosen, SaveChoiceContext* context)
{
    const bool firstType = context && context->firstType;
    DocumentFileRecord record;
    record.spec = *chosen;
    // Another type than the document's own (stationery) saves a copy without a backup.
    SaveDocumentTo(&record, !firstType);
    const OSErr err = gDocumentIOError;
    if (err == noErr && firstType)
        SetDocumentFile(&record.spec);
    else if (err == noErr)
        gDocumentFile.lastSaved = record.lastSaved;
    return err;
}

}  // namespace

void ChooseSaveName()
{
    static const OSType kTypes[] = {kSongFileType, FourCharCode("BSEQ")};
    Str255 defaultName;
    FSSpec folder{};
    // A named document offers its own name and folder. An unnamed one offers the default name, and
    // suggests the documents folder just when no earlier save location is known, so that the last
    // place used is not overridden.
    if (HasDocumentName()) {
        SetPString(defaultName, LeafOf(PathOf(&gDocumentFile.spec)));
        SpecOfPath(FolderOf(PathOf(&gDocumentFile.spec)), &folder);
    } else {
        SetPString(defaultName, kDefaultDocumentName);
        if (!KnownFile(kKnownSaveDocument)) {
            FSSpec def{};
            MakeDefaultDocumentSpec(&def);
            if (def.name[0])
                SpecOfPath(FolderOf(PathOf(&def)), &folder);
        }
    }
    SaveChoiceContext context;
    FSSpec result{};
    ChooseFileToSaveThen(kTypes, 2, kSaveDocumentPrompt, defaultName, &result, folder.name[0] ? &folder : nullptr,
                         kKnownSaveDocument, SaveAsChosen, &context);
}

void SaveCommand()
{
    if (!HasDocumentName()) {
        ChooseSaveName();
        return;
    }
    SaveDocumentTo(&gDocumentFile, false);
}

void SaveAsCommand() { ChooseSaveName(); }

void SetSaveChangesAnswerProc(SaveChangesAnswerProc proc) { gSaveAnswerProc = proc; }

// True means stop: the caller must not go on to replace the document. An unchanged document
// returns false without asking.
bool ConfirmSaveChanges(SInt16 reason)
{
    bool cancel = false;
    if (gDocumentDirty) {
        Str255 reasonText;
        GetIndString(reasonText, kMiscStrings, static_cast<SInt16>(reason + 1));
        SInt16 answer;
        if (gSaveAnswerProc) {
            answer = gSaveAnswerProc(gDocumentTitle, reasonText);
        } else {
            SetParamText(gDocumentTitle, reasonText, nullptr, nullptr);
            answer = RunAlert(kSaveAlert, 0);
        }
        if (answer == 1) {
            StopTransport();
            if (HasDocumentName())
                SaveDocumentTo(&gDocumentFile, false);
            else
                ChooseSaveName();
            // A save that failed or was cancelled in the name dialog leaves the document dirty, so
            // the flag tells whether the caller may go on.
            cancel = gDocumentDirty != 0;
        } else if (answer != 3) {
            cancel = true;
        }
    }
    return cancel;
}

bool ConfirmSaveBeforeOpen() { return ConfirmSaveChanges(kSaveReasonOpening); }

// Opens the file at once, or puts it off while the program is in the background: there mode 1
// waits, and mode 0 waits when there are unsaved changes to ask about. After an immediate open
// that loaded something, rebuilding is the caller's part, as in ImportMidiFileCommand.
void RequestOpenDocument(const FSSpec* spec, SInt16 mode, bool intoTrack)
{
    if (!spec)
        return;
    gDocumentOpening = true;
    gPendingFile = *spec;
    gPendingIntoTrack = intoTrack;
    const bool later = gAppInBackground && (mode == 1 || (mode == 0 && gDocumentDirty));
    if (later) {
        // Opened once the program is in front again, from the idle routine.
        RunIdleTasks();
        // Set after RunIdleTasks, so that this idle pass cannot already run the open that is being
        // put off.
        gOpenQueued = true;
        if (gMainWindow)
            SetForegroundWindow(gMainWindow);
        return;
    }
    if (OpenPendingFile(intoTrack))
        gDocumentOpening = false;
}

bool RunQueuedOpen()
{
    if (!gOpenQueued)
        return false;
    gOpenQueued = false;
    if (OpenPendingFile(gPendingIntoTrack)) {
        gDocumentOpening = false;
        return false;
    }
    RebuildAfterLoad(true);
    return true;
}

OSErr CheckFileToOpen(const FSSpec* spec)
{
    const std::string path = PathOf(spec);
    struct stat st;
    // The empty path is tested first, as stat has not set errno for it. A missing file, or a path
    // that leads through something other than a folder, gives fnfErr, refused access gives
    // permErr, and the rest gives ioErr.
    if (path.empty() || stat(path.c_str(), &st) != 0)
        return path.empty() || errno == ENOENT || errno == ENOTDIR ? fnfErr : errno == EACCES ? permErr : ioErr;
    // Folders, pipes and devices are turned away before a reader opens them; opening a pipe can
    // wait without end for a writer.
    if (!S_ISREG(st.st_mode))
        return kNotAFileErr;
    return access(path.c_str(), R_OK) == 0 ? noErr : permErr;
}

// Returns true when the caller has nothing to rebuild: after an error, a cancelled question, or an
// audio or movie import, which keeps the open song. False means that a song or a MIDI section was
// loaded.
bool OpenPendingFile(bool intoTrack)
{
    const FSSpec spec = gPendingFile;
    // A file that is missing, a folder, a pipe or unreadable gets its message here.
    if (const OSErr unusable = CheckFileToOpen(&spec); unusable != noErr) {
        ReportOpenResult(unusable, &spec);
        return true;
    }
    OSType type = 0;
    const SInt16 kind = SniffFileKind(&spec, &type);
    if (kind < 0 || kind == 0 || kind == 6)
        return true;
    // Songs and bundles replace the open document, so unsaved changes are asked about first.
    // Imports go into the open song and skip the question, as does a merge.
    if ((kind == 1 || kind == 2) && !gMergeOpen && ConfirmSaveBeforeOpen())
        return true;
    // Audio files are imported with the engine left running; for the other kinds it is stopped
    // before the song changes.
    if (kind != 4)
        StopAudioEngine();
    OSErr err = noErr;
    switch (kind) {
    case 1:
    case 2:
        err = ReadSongDocument(&spec);
        break;
    case 3:
        err = ImportMidiFileAsSection(&spec);
        if (err == kNotMidiFile && ExtensionOf(LeafOf(PathOf(&spec))).empty()) {
            // A file without an extension that is no MIDI file may be a song document.
            err = ReadSongDocument(&spec);
            break;
        }
        if (err == noErr) {
            MakeDocumentUntitled();
            AddRecentFile(&spec, &gRecentMidiFiles, nullptr);
        }
        break;
    case 4: {
        // Into the current audio track at the cursor when it already holds audio, else into a
        // new track; the song stays the one that is open.
        const TrackRecord* t = gCurrentTrack;
        // The current track counts when it is a real one: not null, not the blank placeholder, of
        // kind 1 and with a regions block in its audio state. Otherwise intoTrack alone decides.
        const bool holdsAudio = t && t != &gBlankTrackRecord && t->kind == 1 && t->audio.get() &&
                                GetBlockSlot(t->audio.get(), kAudioStateRegions);
        err = ImportAudioFile(&spec, intoTrack || holdsAudio, false, true, type, true);
        if (err != noErr) ReportError(err);
        return true;
    }
    case 7:
        // A movie goes into the song that is open, like File > Import Movie.
        err = ImportMovieFile(&spec);
        if (err != noErr && err != userCanceledErr) ReportError(err);
        return true;
    default:
        // Jukebox presets have no importer here yet.
        err = unimpErr;
        break;
    }
    ReportOpenResult(err, &spec);
    return err != noErr;
}

// Unlike in OpenPendingFile, a MIDI file chosen here becomes a document of its own rather than a
// section of the open song. The question about unsaved changes therefore comes before the dialog,
// whatever is then chosen.
void OpenCommand()
{
    static const OSType kTypes[] = {kSongFileType, FourCharCode("BSEQ"), FourCharCode("Midi"), FourCharCode("BNDL"),
                                    FourCharCode("****")};
    if (ConfirmSaveBeforeOpen())
        return;
    FSSpec chosen{};
    if (ChooseFileToOpen(5, kTypes, &chosen, kKnownOpen) != noErr)
        return;
    StopAudioEngine();
    OSType type = 0;
    const SInt16 kind = SniffFileKind(&chosen, &type);
    OSErr err = noErr;
    if (kind == 7) {
        RequestOpenDocument(&chosen, 0, false);
        return;
    }
    if (type == FourCharCode("Midi") || kind == 3) {
        err = OpenMidiFileAsDocument(&chosen);
        if (err == noErr) {
            MakeDocumentUntitled();
            AddRecentFile(&chosen, &gRecentMidiFiles, nullptr);
        } else if (err == kNotMidiFile) {
            err = ReadSongDocument(&chosen);
        }
    } else if (kind >= 0) {
        err = ReadSongDocument(&chosen);
    } else {
        err = kind;
    }
    if (err != noErr) {
        ReportOpenResult(err, &chosen);
        return;
    }
    RebuildAfterLoad(true);
}

void ImportMidiFileCommand()
{
    static const OSType kTypes[] = {FourCharCode("Midi")};
    FSSpec chosen{};
    if (ChooseFileToOpen(1, kTypes, &chosen, kKnownImportMidi) != noErr)
        return;
    RequestOpenDocument(&chosen, 0, false);
    RebuildAfterLoad(true);
}

// Builds the Windows filter list: pairs of name and pattern, each part ended by a zero byte, with
// one more zero at the end. The types BYSQ, BSEQ and Midi give "Velto Document" with
// "*.bysq;*.msd;*.bndl", then "Velto Stationery File" with "*.msd", then "Standard MIDI File" with
// "*.mid;*.midi;*.kar". As the text holds zero bytes, a copy made from c_str() would end after the
// first name.
std::string FileDialogFilter(const OSType* types, SInt16 count)
{
    std::string filter;
    std::string firstPattern;
    std::string extra;
    const SInt16 n = count < 0 ? 1 : count;
    bool stationery = false;
    for (SInt16 i = 0; i < n; ++i) {
        const OSType t = types[i];
        std::string name;
        std::string pattern;
        if (t == FourCharCode("****") || t == FourCharCode("TEXT") || t == FourCharCode("????")) {
            name = "All Files";
            pattern = "*.*";
        } else if (t == FourCharCode("BNDL") && i > 0) {
            name = "Velto Compacted Bundle File";
            pattern = "*.bndl";
        } else if ((t == FourCharCode("BSEQ") || t == FourCharCode("BYSQ")) && i > 0 &&
                   (types[0] == FourCharCode("BYSQ") || types[0] == FourCharCode("BSEQ"))) {
            stationery = true;
            continue;
        } else if (t == FourCharCode("MDRM")) {
            continue;
        } else if (t == FourCharCode("MRT ") && i > 0) {
            name = "Selected Arpeggiator Only";
            pattern = TypePattern(t);
        } else if (t == FourCharCode("MooV") || t == FourCharCode("mov ")) {
            name = "QuickTime Movie w/Alternate Audio File";
            pattern = TypePattern(t);
        } else {
            name = TypeDisplayName(t);
            if (name.empty())
                name = n == 1 ? TypeCodeText(t) : TypeCodeText(t) + " File";
            pattern = TypePattern(t);
        }
        if (i == 0) {
            firstPattern = pattern;
            filter += name + '\0' + "\x01";
        } else {
            extra += name + '\0' + pattern + '\0';
        }
    }
    if (stationery) {
        firstPattern += ";*.msd;*.bndl";
        extra = std::string("Velto Stationery File") + '\0' + "*.msd" + '\0' + extra;
    }
    // The first entry's pattern is known only once the whole list is seen.
    const size_t mark = filter.find('\x01');
    if (mark != std::string::npos)
        filter.replace(mark, 1, firstPattern + '\0');
    filter += extra;
    filter += '\0';
    return filter;
}

// Returns true with reply->spec set once a file was chosen whose path fits a spec; on cancel or
// failure the reply is left as it was. The filter index is given for saves, counted from 1, and is
// 0 for opens.
bool RunFileDialog(bool save, const OSType* types, SInt16 count, ConstStr255Param title, ConstStr255Param defaultName,
                   FileDialogReply* reply, const FSSpec* startFolder)
{
    if (!reply || !types)
        return false;
    const std::string filter = FileDialogFilter(types, count);
    char file[1024] = {};
    if (defaultName && defaultName[0]) {
        std::memcpy(file, defaultName + 1, defaultName[0]);
    } else if (reply->spec.name[0]) {
        // A start name with its extension replaced by the first type's.
        std::string leaf = LeafOf(PathOf(&reply->spec));
        const size_t dot = leaf.rfind('.');
        std::string ext = TypePattern(types[0]).substr(1);
        if (ext != ".*")
            leaf = (dot == std::string::npos ? leaf : leaf.substr(0, dot)) + ext;
        std::snprintf(file, sizeof file, "%s", leaf.c_str());
    }
    std::string folder = PathOf(startFolder);
    std::string titleText = title ? std::string(reinterpret_cast<const char*>(title + 1), title[0]) : std::string();
    std::string defExt = TypePattern(types[0]);
    // The default extension is the pattern without its "*.": 'AIFF' gives "aif". A pattern that
    // lists several, as for MIDI, gives none.
    defExt = defExt.size() > 2 && defExt.find(';') == std::string::npos && defExt != "*.*" ? defExt.substr(2) : std::string();
    char currentDir[kMaxNativePath] = {};
    // The common dialogs can change the process's current folder, so it is noted here and put back
    // afterwards, whatever the user answered.
    GetCurrentDirectoryA(sizeof currentDir, currentDir);

    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = gMainWindow;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    ofn.lpstrTitle = titleText.empty() ? nullptr : titleText.c_str();
    ofn.lpstrDefExt = defExt.empty() ? nullptr : defExt.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_ENABLESIZING | OFN_HIDEREADONLY | (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
    const BOOL chosen = save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn);
    if (currentDir[0])
        SetCurrentDirectoryA(currentDir);
    if (!chosen) {
        // The code is zero when the user just cancelled, so the message appears for failures of
        // the dialog itself.
        if (DWORD code = CommDlgExtendedError()) {
            char text[64];
            std::snprintf(text, sizeof text, "Common Dialog Error # 0x%x", static_cast<unsigned>(code));
            MessageBoxA(nullptr, text, gAppName, MB_OK | MB_ICONERROR | MB_SYSTEMMODAL);
        }
        return false;
    }
    FSSpec spec{};
    if (!SpecOfPath(file, &spec)) {
        ReportError(bdNamErr);
        return false;
    }
    reply->spec = spec;
    reply->filterIndex = save ? static_cast<SInt16>(ofn.nFilterIndex) : 0;
    return true;
}

bool RunTitledFileDialog(bool save, const OSType* types, SInt16 count, SInt16 title, ConstStr255Param defaultName,
                         FileDialogReply* reply, const FSSpec* startFolder)
{
    Str255 text;
    SetPString(text, MiscString(title));
    return RunFileDialog(save, types, count, text, defaultName, reply, startFolder);
}

// Writes other files the way songs are written, but without a backup: the writer fills a scratch
// file, which then replaces the target. A null writer makes an empty file. Errors from writing or
// replacing are reported here as well as returned, so the caller need not report them again; a
// missing name is just returned.
OSErr WriteNewFile(const FSSpec* spec, OSType type, NewFileWriter writer, void* argument)
{
    gDiskFullError = noErr;
    if (!spec || spec->name[0] == 0)
        return kNoNameErr;
    const std::string target = PathOf(spec);
    FSSpec temp{};
    OSErr err = WriteBesideTarget(target, type, &temp, [&] { return writer ? writer(argument) : OSErr(noErr); });
    if (err == noErr) {
        err = ReplaceFileSpec(&temp, spec);
        if (err != noErr)
            FSpDelete(&temp);
    }
    if (err != noErr) {
        gDocumentIOError = err;
        ReportDocumentIOError();
    }
    return err;
}

// Takes over gDocumentFile.refNum for the chosen file. The caller receives the former number in
// savedRefNum and has to put it back after closing, as ReadDrumSetFile does, even when this fails,
// since the number is already cleared by then. A failed choice gives userCanceledErr whatever its
// cause.
OSErr ChooseAndOpenFile(FileDialogReply* reply, const OSType* types, SInt16 typeCount, SInt16* savedRefNum,
                        OSType* extensionType, SInt16 kind)
{
    gLowMemoryFlag = 0;
    if (savedRefNum)
        *savedRefNum = gDocumentFile.refNum;
    gDocumentFile.refNum = 0;
    if (extensionType)
        *extensionType = 0;
    FSSpec chosen = reply ? reply->spec : FSSpec{};
    OSErr err = ChooseFileToOpen(typeCount, types, &chosen, kind);
    gDocumentIOError = noErr;
    if (err != noErr)
        return userCanceledErr;
    if (reply)
        reply->spec = chosen;
    err = OpenDocumentFile(&chosen, kFileReadPermission);
    gDocumentIOError = err;
    if (err == noErr && extensionType)
        *extensionType = GetExtensionOSType(&chosen, nullptr);
    return err;
}

// The returned handle belongs to the caller; null means that the choice was cancelled or the file
// gave no usable data. gScratchString receives the name of the file that was opened.
Handle ReadDrumSetFile()
{
    static const OSType kTypes[] = {FourCharCode("MRDM")};
    FileDialogReply reply{};
    SInt16 saved = 0;
    OSType ext = 0;
    Handle drums = nullptr;
    if (ChooseAndOpenFile(&reply, kTypes, 1, &saved, &ext, kKnownImportDrumSet) == noErr) {
        drums = ReadHandleBlob();
        SetPString(gScratchString, LeafOf(PathOf(&reply.spec)));
        if (drums && GetHandleSize(drums) >= 2) {
            // The first two bytes are a big-endian number in the file and are turned into the
            // machine's own order in place. A blob too short to hold them is disposed of instead.
            auto* b = reinterpret_cast<UInt8*>(*drums);
            PutHost(b, GetBE16(b));
        } else if (drums) {
            DisposeHandle(drums);
            drums = nullptr;
        }
    }
    // Closing comes before the saved number is put back, as it must act on the drum set file and
    // not on the document's.
    CloseDocumentFile();
    ReportPendingLowMemory();
    gDocumentFile.refNum = saved;
    return drums;
}

UInt32 SysExDataLength(const UInt8* event)
{
    return reinterpret_cast<const SysExEventHeader*>(event)->dataLength;
}

// Calls step for the data bytes in order until they end or step sets context->stop. The result is
// the address just past the event, even after an early stop, so a caller can walk from one event
// to the next.
const UInt8* ForEachSysExByte(const UInt8* event, SysExByteContext* context)
{
    const UInt32 size = reinterpret_cast<const SysExEventHeader*>(event)->size;
    context->stop = false;
    // A count past the event's own size is cut to the bytes the event has.
    const UInt32 room = size > kSysExOverhead ? size - kSysExOverhead : 0u;
    // An event smaller than kSysExOverhead has no room at all; subtracting without that test would
    // wrap the unsigned size to a huge count.
    const UInt32 count = std::min(SysExDataLength(event), room);
    for (UInt32 i = 0; i < count && !context->stop; ++i) {
        context->currentByte = event[sizeof(SysExEventHeader) + i];
        if (context->step)
            context->step(context);
    }
    return event + size;
}
