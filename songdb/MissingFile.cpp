/*
 * Settles what happens to an audio file reference that cannot be resolved: ignore it, unlink it,
 * or search for the file. ReportMissingFile builds a message from the alias's stored path, asks
 * through a modal dialog unless the caller's remembered answer already decides, then acts on the
 * answer. The dialog procedure only turns buttons into a result code, except that it also lets the
 * user set the alternate audio folder while the question stays open. That folder lives in a global
 * handle and is also written as a resource.
 */
#include "songdb/MissingFile.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "media/AudioFiles.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/DialogHelpers.h"
#include "shell/FileAliases.h"
#include "shell/Preferences.h"
#include "shell/PreferencesDialog.h"
#include "songdb/KnownFiles.h"

namespace {

enum : int {
    kItemMessage = 7,
    kItemSetFolder = 8,
    kItemFolder = 9,
    kItemUnlink = 12,  // not 2, which Escape gives: Escape ignores the file
    kItemIgnoreAll = 4,
};
constexpr int kAlertUnlink = 3;
constexpr INT_PTR kAnswered = 100;
constexpr SInt16 kAlternatePathResource = 153;
constexpr SInt16 kAudioFolderKind = 17;
constexpr UINT kMissingMessage = 420;

struct MissingFileContext {
    std::string message;
};

// The buffer starts zeroed, so a lookup that writes nothing yields an empty string.
std::string MiscText(SInt16 item)
{
    Str255 s{};
    GetIndString(s, 129, item);
    return std::string(reinterpret_cast<const char*>(s + 1), s[0]);
}

// Text beyond 255 bytes is cut, because the length must fit in the leading byte.
void ToPString(const std::string& text, Str255 out)
{
    out[0] = static_cast<UInt8>(std::min<size_t>(text.size(), 255));
    std::memcpy(out + 1, text.data(), out[0]);
}

void ShowAlternateFolder(HWND d)
{
    const std::string folder = AlternateAudioFolder();
    if (!folder.empty()) SetDlgItemTextA(d, kItemFolder, folder.c_str());
}

// Set...: the folder in which missing audio files are looked for next, kept in the preferences.
void ChooseAlternateFolder(HWND d)
{
    FSSpec folder{};
    if (ChooseFolder(&folder, kAudioFolderKind) != noErr || folder.name[0] == 0) return;
    const std::string path(reinterpret_cast<const char*>(folder.name + 1), folder.name[0]);
    // The extra byte keeps the terminating zero. Allocating before the old handle is disposed
    // means that a failure here leaves the previous folder in force.
    Handle h = NewHandleClear(static_cast<Size>(path.size() + 1));
    if (!h) return;
    std::memcpy(*h, path.c_str(), path.size() + 1);
    if (gAlternateAudioPath) DisposeHandle(gAlternateAudioPath);
    gAlternateAudioPath = h;
    // The resource gets its own copy, so the handle kept in the global is not the one handed over.
    Handle stored = NewHandleClear(GetHandleSize(h));
    if (stored) {
        std::memcpy(*stored, *h, static_cast<size_t>(GetHandleSize(h)));
        WriteBmidResource(stored, kAlternatePathResource, nullptr, true);
    }
    ShowAlternateFolder(d);
}

INT_PTR CALLBACK MissingFileProc(HWND d, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* c = static_cast<MissingFileContext*>(BeginDialogProc(d, message, wparam, lparam));
    if (!c) return FALSE;
    if (message == WM_INITDIALOG) {
        SetDlgItemTextA(d, kItemMessage, c->message.c_str());
        ShowAlternateFolder(d);
        return TRUE;
    }
    if (message != WM_COMMAND || HIWORD(wparam) != BN_CLICKED) return FALSE;
    // The dialog ends with kAnswered + the answer, so that a dialog ended any other way (Escape,
    // or no one there to answer) ignores the file and never unlinks it.
    const int item = LOWORD(wparam);
    switch (item) {
    case kItemSetFolder: ChooseAlternateFolder(d); return TRUE;
    case IDCANCEL: EndDialog(d, kAnswered + kMissingIgnore); return TRUE;
    case kItemUnlink: EndDialog(d, kAnswered + kMissingUnlink); return TRUE;
    // These buttons have their item number as the answer; 4 to 6 are the forms that also apply to
    // later files.
    case 1:
    case 3:
    case 4:
    case 5:
    case 6: EndDialog(d, kAnswered + item); return TRUE;
    default: return FALSE;
    }
}

OSErr Unlink(AliasHandle* alias)
{
    // The caller's alias is cleared along with the disposal so that it cannot dangle. The result
    // is still fnfErr, since unlinking finds no file.
    DisposeHandle(*alias);
    *alias = nullptr;
    return fnfErr;
}

}  // namespace

// Returns noErr only when the search succeeds. On any error the caller must look at *alias again,
// as it may now be null. *remembered must be set before the first call and kept between calls for
// an answer to carry over.
OSErr ReportMissingFile(AliasHandle* alias, const FSSpec* document, FSSpec* found, SInt16 kindItem, SInt16 reasonItem,
                        SInt32* remembered)
{
    char stored[256] = "";
    if (!*alias || GetAliasTargetPath(*alias, stored, sizeof stored, false) != noErr) stored[0] = 0;
    // A path kept relative to the document is shown from the document's folder, and a long one
    // by its last 63 characters, where the file's name is.
    std::string path = stored;
    // With the document at /Songs/a and a stored path of Audio/kick.wav, the message shows
    // /Songs/Audio/kick.wav.
    if (!path.empty() && path[0] != '/' && document && document->name[0]) {
        const std::string doc(reinterpret_cast<const char*>(document->name + 1), document->name[0]);
        if (const size_t slash = doc.find_last_of('/'); slash != std::string::npos) path = doc.substr(0, slash + 1) + path;
    }
    // An 80-character path becomes three dots and its last 60 characters, 63 in all.
    if (path.size() > 63) path = "..." + path.substr(path.size() - 60);
    const std::string kind = MiscText(kindItem), reason = MiscText(reasonItem);
    SInt32 answer = *remembered;
    if (answer <= kMissingAsk) {
        char format[128] = "";
        LoadStringA(gAppInstance, kMissingMessage, format, sizeof format);
        MissingFileContext context;
        char text[261];
        std::snprintf(text, sizeof text, format[0] ? format : "%s %s %s", kind.c_str(), path.c_str(), reason.c_str());
        context.message = text;
        const INT_PTR end = RunModalDialog(kMissingFileDialogId, MissingFileProc, &context);
        // Without an answer (the template missing, no one there) the file is ignored.
        answer = end > kAnswered && end <= kAnswered + 6 ? static_cast<SInt32>(end - kAnswered) : kMissingIgnore;
        // Item 5, for example, becomes answer 2 and is stored, so the next call skips the dialog.
        if (answer >= kItemIgnoreAll) {
            answer -= 3;
            *remembered = answer;
        }
    }
    if (answer == kMissingUnlink) return Unlink(alias);
    if (answer != kMissingSearch) return fnfErr;
    bool byName = false;
    // A null alias gives the search nothing to start from and counts as not found.
    const OSErr err = *alias ? FindFileNearDocument(*alias, document, found, &byName) : fnfErr;
    if (err == noErr) return noErr;
    Str255 k{}, p{}, r{};
    ToPString(kind, k);
    ToPString(path, p);
    ToPString(reason, r);
    SetParamText(k, p, r, nullptr);
    // This alert follows every failed search, even when the search was a remembered answer, and
    // offers unlinking as a last choice.
    if (RunAlert(kMissingFileAlertId, 0) == kAlertUnlink) return Unlink(alias);
    return err;
}
