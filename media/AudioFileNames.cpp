/*
 * Builds names for new audio files and settles which writable folder they go into. gAudioFolder
 * and gDocAudioFolder carry that choice between calls: a successful probe sets the first, a failed
 * one clears both. MakeUniqueAudioFileSpec consults them before asking the user, and a newly
 * chosen folder yields an error code instead of a name, so MakeFileSpecInAudioFolder calls it a
 * second time. The name is only tested for existence; the file itself is not created or reserved
 * here.
 */
#include "media/AudioFileNames.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/toolbox/MacResources.h"
#include "platform/win32/WinKernel.h"
#include "shell/FileLayer.h"
#include "songdb/KnownFiles.h"
#include "songdb/OpenSave.h"
#include "songdb/SongModel.h"

SInt16 PathNameLengthNoExt(const unsigned char* name)
{
    const SInt16 length = name[0];
    // For "kick.wav" (length 8) positions 8 down to 4 are tried; the dot at 5 gives 4. Stopping
    // above 1 keeps a name such as ".wav" whole.
    for (SInt16 i = length; i > 1 && i > length - 5; --i)
        if (name[i] == '.') return static_cast<SInt16>(i - 1);
    return length;
}

void ReplaceForbiddenFileChars(unsigned char* name, SInt32 length)
{
    // strchr also matches the terminator of its string, so a zero byte has to be excluded
    // separately.
    for (SInt32 i = 0; i < length; ++i)
        if (std::strchr("<>:\"/\\|?*", name[i]) && name[i] != 0) name[i] = '_';
}

bool ReplaceSpecFileName(FSSpec* spec, const unsigned char* name)
{
    SInt32 keep = 0;
    for (SInt32 i = spec->name[0]; i >= 1; --i)
        if (spec->name[i] == '/') {
            keep = i;
            break;
        }
    // The sum is tested before the copy, so a name that does not fit leaves the spec untouched.
    // Without a '/' keep is 0 and the whole spec name is replaced.
    if (keep + name[0] > 255) return false;
    std::memcpy(spec->name + 1 + keep, name + 1, name[0]);
    spec->name[0] = static_cast<unsigned char>(keep + name[0]);
    return true;
}

// ---------------------------------------------------------------------------------------------
// The audio folder and unique names.

FSSpec gDocAudioFolder{};
FSSpec gAudioFolder{};

namespace {

std::string PathOf(const FSSpec& spec) { return std::string(reinterpret_cast<const char*>(spec.name + 1), spec.name[0]); }

std::string PString(ConstStr255Param s) { return s ? std::string(reinterpret_cast<const char*>(s + 1), s[0]) : std::string(); }

bool IsDirectory(const std::string& path)
{
    const DWORD a = path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// A path whose attributes cannot be read for another reason, such as denied access, also counts as
// absent.
bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The longest file name the layer's specs leave room for beside a folder path.
constexpr size_t kLongestShortName = 31;

}  // namespace

OSErr ProbeFolderWritable(const FSSpec* folder)
{
    std::string path = PathOf(*folder);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // The fallback below reads *folder after this clearing, so folder must not point at
    // gAudioFolder itself.
    gAudioFolder = FSSpec{};
    if (NativePathNameToFSSpec(path.c_str(), &gAudioFolder, 0) != noErr) gAudioFolder = *folder;
    if (!IsDirectory(path)) {
        gAudioFolder = FSSpec{};
        gDocAudioFolder = FSSpec{};
        return fnfErr;
    }
    // The test file is made new (never over a file of the user's that has the name), and only
    // the file made here is deleted again.
    HANDLE h = INVALID_HANDLE_VALUE;
    std::string probe;
    // A taken name moves on to the next one (isPathWriteable.zzz, isPathWriteable1.zzz, up to 99);
    // any other error ends the loop, since a different name would not help.
    for (int n = 0; n < 100 && h == INVALID_HANDLE_VALUE; ++n) {
        probe = path + "/isPathWriteable" + (n ? std::to_string(n) : std::string()) + ".zzz";
        h = CreateFileA(probe.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    if (h == INVALID_HANDLE_VALUE) {
        const OSErr e = MapLastErrorToOSErr();
        gAudioFolder = FSSpec{};
        gDocAudioFolder = FSSpec{};
        // A failure that maps to noErr becomes ioErr, so callers cannot take it for success while
        // both folders are cleared.
        return e != noErr ? e : ioErr;
    }
    // The handle was opened without delete sharing, so it must be closed before the file can be
    // deleted.
    CloseHandle(h);
    DeleteFileA(probe.c_str());
    return noErr;
}

void StripMixSuffix(unsigned char* name)
{
    Str255 item{};
    GetIndString(item, 129, 82);
    // The suffix comes from the string list without its extension, with "Mix" as the fallback. The
    // comparison is case-sensitive and takes only the suffix: "Song Mix" becomes "Song " with its
    // space.
    SInt16 n = item[0] ? PathNameLengthNoExt(item) : 0;
    if (n <= 0) {
        item[0] = 3;
        std::memcpy(item + 1, "Mix", 3);
        n = 3;
    }
    if (name[0] >= n && std::memcmp(name + 1 + name[0] - n, item + 1, static_cast<size_t>(n)) == 0)
        name[0] = static_cast<unsigned char>(name[0] - n);
}

OSErr MakeUniqueAudioFileSpec(AudioFileSpecRecord* out, ConstStr255Param extension, ConstStr255Param baseName,
                              bool stripExtension)
{
    // Cleared first, so every early return leaves the record marked as not made.
    out->made = 0;
    out->refNum = -1;
    const std::string ext = PString(extension);
    std::string base = PString(baseName);
    if (const size_t slash = base.find_last_of("/\\"); slash != std::string::npos) base = base.substr(slash + 1);
    if (stripExtension) {
        Str255 leaf{};
        leaf[0] = static_cast<UInt8>(std::min<size_t>(base.size(), 255));
        std::memcpy(leaf + 1, base.data(), leaf[0]);
        base.resize(static_cast<size_t>(std::max<SInt16>(0, PathNameLengthNoExt(leaf))));
    }
    // Only the base is shortened to hold the total to 248 bytes; with ".caf" it keeps at most 244.
    if (base.size() + ext.size() > 248) base.resize(248 - std::min<size_t>(ext.size(), 248));

    // The folder: the document's own when it is writable, else the one found before, else one the
    // user chooses (the caller then makes the name once more).
    std::string folder;
    // The probe leaves the usable folder in gAudioFolder, hence the read from there. If it fails
    // it clears gAudioFolder too, so the next branch finds nothing and the user is asked; an
    // earlier folder is reused only when gDocAudioFolder holds no '/'.
    if (PathOf(gDocAudioFolder).find('/') != std::string::npos && ProbeFolderWritable(&gDocAudioFolder) == noErr)
        folder = PathOf(gAudioFolder);
    else if (IsDirectory(PathOf(gAudioFolder)))
        folder = PathOf(gAudioFolder);
    if (folder.empty()) {
        FSSpec chosen{};
        if (ChooseFolder(&chosen, kKnownTempFolder) != noErr) return userCanceledErr;
        const OSErr e = ProbeFolderWritable(&chosen);
        // With this empty, the repeated call skips the document branch and takes the chosen folder
        // from gAudioFolder.
        gDocAudioFolder = FSSpec{};
        return e != noErr ? e : kAudioFolderChosenErr;
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();

    ReplaceForbiddenFileChars(reinterpret_cast<unsigned char*>(base.data()), static_cast<SInt32>(base.size()));
    Str255 pbase{};
    pbase[0] = static_cast<UInt8>(std::min<size_t>(base.size(), 255));
    std::memcpy(pbase + 1, base.data(), pbase[0]);
    if (IsUntitledName(pbase)) {
        SYSTEMTIME t{};
        GetSystemTime(&t);
        char stamp[64];
        // Each field is padded to two digits (month 3 prints as 03), so the stamp adds 12 digits
        // to the base.
        std::snprintf(stamp, sizeof stamp, "%s%.2d%.2d%.2d%.2d%.2d%.2d", base.c_str(), t.wYear % 100, t.wMonth, t.wDay,
                      t.wHour, t.wMinute, t.wSecond);
        base = stamp;
    }

    std::string name = base + ext;
    // The counter starts at 1 directly after the base: Song.caf, Song1.caf, Song2.caf.
    for (int counter = 1; Exists(folder + "/" + name); ++counter) name = base + std::to_string(counter) + ext;
    OSErr e = NativePathNameToFSSpec((folder + "/" + name).c_str(), &out->spec, 0);
    if (e == bdNamErr && name.size() > kLongestShortName) {
        // A path too long for a spec: the name is cut short, in the audio folder.
        std::string shortName = name.substr(0, kLongestShortName);
        std::string at = PathOf(gAudioFolder);
        while (at.size() > 1 && at.back() == '/') at.pop_back();
        e = NativePathNameToFSSpec((at + "/" + shortName).c_str(), &out->spec, 0);
    }
    // fnfErr is the normal answer for a file that does not exist yet, so it counts as success.
    if (e != noErr && e != fnfErr) return e;
    out->made = 1;
    return noErr;
}

bool MakeFileSpecInAudioFolder(AudioFileSpecRecord* out, ConstStr255Param extension, ConstStr255Param baseName,
                               bool stripExtension)
{
    // Only a newly chosen folder earns the second call; cancelling or a failed probe does not. The
    // second result can be ignored because made tells the outcome.
    if (MakeUniqueAudioFileSpec(out, extension, baseName, stripExtension) == kAudioFolderChosenErr)
        MakeUniqueAudioFileSpec(out, extension, baseName, stripExtension);
    return out->made != 0;
}

bool MakeNewFileSpecInAudioFolder(AudioFileSpecRecord* out, ConstStr255Param extension)
{
    Str255 name{};
    // A saved document gives the last component of its path, and the true passed below drops its
    // extension. An unsaved one gives the untitled name, which later receives the time stamp.
    if (gDocumentFile.spec.name[0]) {
        std::string path = PathOf(gDocumentFile.spec);
        if (const size_t slash = path.find_last_of('/'); slash != std::string::npos) path = path.substr(slash + 1);
        name[0] = static_cast<UInt8>(std::min<size_t>(path.size(), 255));
        std::memcpy(name + 1, path.data(), name[0]);
    } else {
        const unsigned char* untitled = GetUntitledName();
        std::memcpy(name, untitled, static_cast<size_t>(untitled[0]) + 1);
    }
    return MakeFileSpecInAudioFolder(out, extension, name, true);
}

void EnsureAudioFolder()
{
    // A folder already found wins here, whereas MakeUniqueAudioFileSpec tries the document's
    // folder first.
    if (IsDirectory(PathOf(gAudioFolder))) return;
    if (PathOf(gDocAudioFolder).find('/') != std::string::npos && ProbeFolderWritable(&gDocAudioFolder) == noErr) return;
    // The result is not needed: a failed probe leaves both folders empty, and the next request for
    // a name asks the user.
    if (const FSSpec* known = KnownFile(kKnownTempFolder); known && known->name[0]) ProbeFolderWritable(known);
}
