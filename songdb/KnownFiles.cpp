// The remembered file or folder of each dialog kind, and the pickers built on the file dialogs.

#include "songdb/KnownFiles.h"

#include <cstring>
#include <string>

#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/Preferences.h"
#include "songdb/OpenSave.h"

// Keeps one heap-allocated spec per dialog kind in gKnownFiles and runs the open, save and folder
// dialogs around it. A picker works out where to start, runs its dialog with gModalFileDialogUp
// set, and stores a confirmed choice through RememberKnownFile. The specs reach the preferences as
// one fixed-size record: SaveKnownFiles encodes the slots into it, and LoadKnownFiles decodes it
// and fills them again from the stored paths. The pickers change only the slots in memory, so
// SaveKnownFiles must be called for a choice to last.
FSSpec* gKnownFiles[kKnownFileKinds] = {};
bool gModalFileDialogUp = false;

namespace {

constexpr Size kKnownFilesRecordSize = kKnownFileKinds * kKnownFileEntrySize;
constexpr ResType kBmid = FourCharCode("BMID");

bool ValidKind(SInt16 kind) { return kind >= 0 && kind < kKnownFileKinds; }

std::string PathOf(const FSSpec& spec) { return std::string(reinterpret_cast<const char*>(spec.name + 1), spec.name[0]); }

// The folder that holds a remembered file (a remembered folder is its own start).
void StartFolderOf(const FSSpec* spec, FSSpec* out)
{
    *out = FSSpec{};
    if (!spec || spec->name[0] == 0)
        return;
    std::string path = PathOf(*spec);
    SInt32 dirID = 0;
    // A path that is no folder loses its last part: "/songs/a.mid" starts in "/songs" and "/a.mid"
    // in "/". Without a slash the result stays empty, which the callers pass on as no start
    // folder.
    if (FSpGetDirectoryID(spec, &dirID) != noErr) {
        size_t slash = path.rfind('/');
        if (slash == std::string::npos)
            return;
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
    NativePathNameToFSSpec(path.c_str(), out, 0);
}

void KindTitle(SInt16 kind, Str255 title)
{
    title[0] = 0;
    // The kind doubles as the 1-based index into the string list, so kind 0 gets an empty title.
    if (kind > 0 && kind < kKnownFileKinds && kind != kKnownSavePreset)
        GetIndString(title, kNavigationStrings, kind);
    if (kind == kKnownLameLibrary) {
        static const char kLame[] = "Find LAME Encoding DLL";
        title[0] = sizeof kLame - 1;
        std::memcpy(title + 1, kLame, sizeof kLame - 1);
    }
}

bool gFirstPresetOpenDone = false;
bool gFirstArtistOpenDone = false;

}  // namespace

OSErr RememberKnownFile(const FSSpec* spec, SInt16 kind)
{
    if (!ValidKind(kind) || !spec)
        return paramErr;
    // The slot is made once and then overwritten in place, so a pointer from KnownFile shows the
    // newer choice after the next call for that kind. It dangles after ForgetKnownFiles.
    if (!gKnownFiles[kind]) {
        gKnownFiles[kind] = reinterpret_cast<FSSpec*>(NewPtrClear(sizeof(FSSpec)));
        if (!gKnownFiles[kind])
            return memFullErr;
    }
    *gKnownFiles[kind] = *spec;
    return noErr;
}

const FSSpec* KnownFile(SInt16 kind)
{
    return ValidKind(kind) && gKnownFiles[kind] && gKnownFiles[kind]->name[0] ? gKnownFiles[kind] : nullptr;
}

void ForgetKnownFiles()
{
    for (FSSpec*& slot : gKnownFiles) {
        if (slot)
            DisposePtr(reinterpret_cast<Ptr>(slot));
        slot = nullptr;
    }
}

void EncodeKnownFiles(UInt8* out)
{
    std::memset(out, 0, static_cast<size_t>(kKnownFilesRecordSize));
    for (SInt16 kind = 0; kind < kKnownFileKinds; ++kind) {
        const FSSpec* spec = KnownFile(kind);
        if (!spec)
            continue;
        UInt8* e = out + kind * kKnownFileEntrySize;
        const UInt16 volume = static_cast<UInt16>(spec->vRefNum);
        const UInt32 parent = static_cast<UInt32>(spec->parID);
        e[0] = static_cast<UInt8>(volume >> 8);
        e[1] = static_cast<UInt8>(volume);
        for (int i = 0; i < 4; ++i)
            e[2 + i] = static_cast<UInt8>(parent >> (24 - 8 * i));
        // Copies the length byte and the path. The longest, 1 + 255 bytes after the 6 bytes of
        // ids, fills the 262-byte entry exactly.
        std::memcpy(e + 6, spec->name, static_cast<size_t>(spec->name[0]) + 1);
    }
}

void DecodeKnownFiles(const UInt8* bytes, Size size)
{
    if (!bytes || size <= 0 || size % kKnownFileEntrySize != 0)
        return;
    // A shorter record fills the first kinds and a longer one is cut off: 1310 bytes give 5 kinds,
    // and entries past the 23rd are ignored.
    const Size count = std::min<Size>(size / kKnownFileEntrySize, kKnownFileKinds);
    for (SInt16 kind = 0; kind < count; ++kind) {
        const UInt8* e = bytes + kind * kKnownFileEntrySize;
        // An empty entry leaves its slot as it was rather than clearing it.
        if (e[6] == 0)
            continue;
        // Folder ids are handed out afresh in every run: the spec is made again from its path.
        char path[256];
        std::memcpy(path, e + 7, e[6]);
        path[e[6]] = 0;
        FSSpec spec{};
        OSErr err = NativePathNameToFSSpec(path, &spec, 0);
        // A path whose file does not exist is still remembered, since its folder can serve as the
        // start.
        if (err != noErr && err != fnfErr)
            continue;
        RememberKnownFile(&spec, kind);
    }
}

OSErr SaveKnownFiles()
{
    Handle h = NewHandle(kKnownFilesRecordSize);
    if (!h)
        return memFullErr;
    EncodeKnownFiles(reinterpret_cast<UInt8*>(*h));
    OSErr err = WriteBmidResource(h, kKnownFilesResID, nullptr, true);
    DisposeHandle(h);
    return err;
}

void LoadKnownFiles()
{
    // Get1Resource looks in the current resource file only, so the preferences file must be made
    // current first and the application's restored at the end.
    if (!UsePrefsResFile())
        return;
    Handle h = Get1Resource(kBmid, kKnownFilesResID);
    if (h) {
        // Decoding can allocate a slot while it still reads from this block, so the handle is
        // locked to keep the bytes in place.
        HLock(h);
        DecodeKnownFiles(reinterpret_cast<const UInt8*>(*h), GetHandleSize(h));
        HUnlock(h);
        ReleaseResource(h);
    }
    UseAppResFile();
}

// Starts the dialog by kind, then files the choice under the kind that fits what was picked. For
// kKnownArtistPresets `result` is also an input: until one has been chosen in this run, its spec
// gives the start folder. On cancel neither `result` nor a slot changes.
OSErr ChooseFileToOpen(SInt16 typeCount, const OSType* types, FSSpec* result, SInt16 kind)
{
    Str255 title;
    KindTitle(kind, title);
    FSSpec start{};
    if (kind == kKnownSavePreset) {
        // The remembered folder once a preset was chosen in this run.
        if (gFirstPresetOpenDone)
            StartFolderOf(KnownFile(kind), &start);
    } else if (kind == kKnownArtistPresets) {
        if (!gFirstArtistOpenDone && result && result->name[0])
            StartFolderOf(result, &start);
        else if (gFirstArtistOpenDone)
            StartFolderOf(KnownFile(kind), &start);
    } else if (kind == kKnownOpen && HasDocumentName()) {
        // Songs are opened from beside the current one first.
        StartFolderOf(&gDocumentFile.spec, &start);
    } else if (ValidKind(kind)) {
        StartFolderOf(KnownFile(kind), &start);
    }
    FileDialogReply reply{};
    gModalFileDialogUp = true;
    const bool chosen = RunFileDialog(false, types, typeCount, title, nullptr, &reply, start.name[0] ? &start : nullptr);
    gModalFileDialogUp = false;
    if (!chosen)
        return userCanceledErr;
    // Set only after a confirmed choice, so a cancelled first dialog does not yet bring in the
    // folder remembered from an earlier run.
    if (kind == kKnownSavePreset)
        gFirstPresetOpenDone = true;
    if (kind == kKnownArtistPresets)
        gFirstArtistOpenDone = true;
    // The choice goes to one slot only: a bundle or MIDI file picked through kKnownOpen leaves the
    // kKnownOpen slot as it was.
    SInt16 rememberAs = kind;
    if (kind == kKnownOpen) {
        OSType type = 0;
        const SInt16 fileKind = SniffFileKind(&reply.spec, &type);
        if (fileKind == 2)
            rememberAs = kKnownSaveBundle;
        else if (type == FourCharCode("Midi"))
            rememberAs = kKnownImportMidi;
    }
    if (ValidKind(rememberAs))
        RememberKnownFile(&reply.spec, rememberAs);
    if (result)
        *result = reply.spec;
    return noErr;
}

OSErr ChooseFileToSaveThen(const OSType* types, SInt16 typeCount, SInt16 prompt, ConstStr255Param defaultName,
                           FSSpec* result, const FSSpec* folder, SInt16 kind, SaveChoiceWriter writer,
                           SaveChoiceContext* context)
{
    // A folder passed in is used as it stands, while a remembered spec goes through StartFolderOf,
    // which takes off a file name.
    FSSpec start{};
    if (folder && folder->name[0])
        NativePathNameToFSSpec(PathOf(*folder).c_str(), &start, 0);
    else if (ValidKind(kind))
        StartFolderOf(KnownFile(kind), &start);
    FileDialogReply reply{};
    gModalFileDialogUp = true;
    const bool chosen = RunTitledFileDialog(true, types, typeCount, prompt, defaultName, &reply, start.name[0] ? &start : nullptr);
    gModalFileDialogUp = false;
    if (!chosen)
        return userCanceledErr;
    if (context)
        context->firstType = reply.filterIndex == 1;
    // Remembered before the writer runs, so the next dialog starts here even when writing fails.
    // `result` is also filled by then, and the writer's error becomes the return value.
    if (ValidKind(kind))
        RememberKnownFile(&reply.spec, kind);
    if (result)
        *result = reply.spec;
    return writer ? writer(&reply.spec, context) : noErr;
}

namespace {

int BrowseCallback(HWND hwnd, UINT msg, LPARAM, LPARAM data)
{
    const auto* remembered = reinterpret_cast<const FSSpec*>(data);
    // The start folder can be set only once the dialog window exists, which BFFM_INITIALIZED
    // tells. TRUE says the selection is a path string and not an item list; SendMessageA returns
    // after it is handled, so the local string lives long enough.
    if (msg == BFFM_INITIALIZED && remembered) {
        std::string path = PathOf(*remembered);
        SendMessageA(hwnd, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(path.c_str()));
    }
    return 0;
}

}  // namespace

OSErr ChooseFolder(FSSpec* result, SInt16 kind)
{
    Str255 title;
    if (kind == kKnownSoundFont) {
        static const char kPlugins[] = "Select VST Plug-ins Path";
        title[0] = sizeof kPlugins - 1;
        std::memcpy(title + 1, kPlugins, sizeof kPlugins - 1);
    } else {
        KindTitle(kind, title);
    }
    char titleText[256];
    std::memcpy(titleText, title + 1, title[0]);
    // The title is a length-prefixed string and the Windows dialog wants a terminated one; 255
    // characters and the zero just fit.
    titleText[title[0]] = 0;
    BROWSEINFOA info{};
    info.hwndOwner = gMainWindow;
    info.lpszTitle = titleText;
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    info.lpfn = BrowseCallback;
    // Null when the kind has no remembered folder; BrowseCallback then leaves the selection alone.
    info.lParam = reinterpret_cast<LPARAM>(KnownFile(kind));
    gModalFileDialogUp = true;
    LPITEMIDLIST chosen = SHBrowseForFolderA(&info);
    gModalFileDialogUp = false;
    if (!chosen)
        return -4;
    char path[MAX_PATH];
    const BOOL ok = SHGetPathFromIDListA(chosen, path);
    // The item list belongs to the caller, so it is freed before the result is tested and no
    // return path leaks it.
    CoTaskMemFree(chosen);
    if (!ok)
        return bdNamErr;
    FSSpec spec{};
    if (OSErr err = NativePathNameToFSSpec(path, &spec, 0))
        return err;
    if (ValidKind(kind))
        RememberKnownFile(&spec, kind);
    if (result)
        *result = spec;
    return noErr;
}
