// The file dialogs and the folder browser, drawn by the layer as modal windows of its own.

#include "platform/win32/CommDlg.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/WinDialogs.h"
#include "platform/win32/WinGdi.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Runs the modal open, save and folder-choosing dialogs behind GetOpenFileNameA, GetSaveFileNameA
// and SHBrowseForFolderA. Each entry point turns its Win32 structure into a FileDialogRequest and
// a DialogState on its own stack, and AskChoice gets the answer from the installed hook or from a
// window run by RunDialogWindow. That window's messages go to DialogProc, which changes the
// DialogState until its done flag ends the message loop. The chosen path comes back as a string,
// which is copied into the caller's buffer or wrapped in a new ITEMIDLIST. The hook, the headless
// switch and the last error are globals that outlive a single dialog.
struct ITEMIDLIST {
    std::string path;
};

namespace velto::win32 {
namespace {

// When set, it answers in place of the window, on every kind of display.
FileDialogHook gHook;
// Without this, AskChoice reports a cancel on any display other than Sdl, unless a hook answers.
bool gShowHeadless = false;
// Reset at the start of each open or save call, so a FALSE result with 0 here means the user
// cancelled.
DWORD gExtendedError = 0;

struct FilterEntry {
    std::string name;
    std::string patterns;
};

// The filter is a run of null-terminated strings in name and pattern pairs, closed by an empty
// string: "Text\0*.txt\0All\0*.*\0\0" gives two entries. A null filter gives none.
std::vector<FilterEntry> ParseFilter(LPCSTR filter)
{
    std::vector<FilterEntry> out;
    if (!filter)
        return out;
    const char* p = filter;
    while (*p) {
        FilterEntry e;
        e.name = p;
        // The extra 1 steps over the terminator: after "Text" the pointer moves by 5.
        p += e.name.size() + 1;
        e.patterns = p;
        p += e.patterns.size() + 1;
        out.push_back(e);
    }
    return out;
}

bool IsFolder(const std::string& path)
{
    struct stat st{};
    // stat follows symbolic links, so a link to a directory counts as a folder. A path that cannot
    // be read counts as none.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0;
}

// "/a/b" gives "/a", "/a" gives "/", and a name without a slash gives an empty string.
std::string FolderOf(const std::string& path)
{
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Join(const std::string& folder, const std::string& name)
{
    // Avoids a doubled slash at the root: "/" and "a" give "/a". An empty folder leaves the name
    // as it is.
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    // An unset and an empty HOME both fall back to the root.
    return home && *home ? home : "/";
}

// Matches the whole name without regard to case. A star tries every remaining tail of the name,
// the empty one included, by calling itself: for "*.txt" and "A.TXT" it fails at "A.TXT" and
// succeeds at ".TXT".
bool WildMatch(const char* pat, const char* s)
{
    for (; *pat; ++pat, ++s) {
        if (*pat == '*') {
            for (const char* t = s;; ++t) {
                if (WildMatch(pat + 1, t))
                    return true;
                if (!*t)
                    return false;
            }
        }
        if (!*s)
            return false;
        // The casts matter for bytes above 127: tolower is undefined for negative values other
        // than EOF.
        if (*pat != '?' && std::tolower(static_cast<unsigned char>(*pat)) != std::tolower(static_cast<unsigned char>(*s)))
            return false;
    }
    // The pattern is used up, so the name must be too: "a" does not match "ab".
    return *s == 0;
}

// ---- The dialog window ---------------------------------------------------------------------------------

constexpr int kWidth = 660;
constexpr int kHeight = 440;
constexpr int kRowHeight = 18;
constexpr int kListTop = 44;
constexpr int kListBottom = 340;
// These rectangles are client coordinates shared by painting, hit testing and control placement,
// so a change here moves all three together.
constexpr RECT kFolderList{12, kListTop, 212, kListBottom};
constexpr RECT kFileList{222, kListTop, 648, kListBottom};
constexpr RECT kNameField{100, 352, 470, 374};
constexpr RECT kFilterField{100, 384, 470, 406};
constexpr RECT kOkButton{484, 352, 564, 378};
constexpr RECT kCancelButton{572, 352, 648, 378};
// The name field and the file types are the standard edit and combo box controls.
constexpr int kNameEditId = 1152;
constexpr int kFilterComboId = 1136;

// Lives on the stack of the function that asks. The window points to it only while RunDialogWindow
// is running.
struct DialogState {
    FileDialogRequest::Kind kind = FileDialogRequest::Open;
    std::vector<FilterEntry> filters;
    // Counts from 1, as in OPENFILENAMEA. With 0 or a number past the last filter, ReadFolder
    // lists files of every type.
    DWORD filterIndex = 1;
    bool overwritePrompt = false;
    std::string defExt;
    std::string folder;
    std::string name;
    // Row 0 is ".." except at the root, and Finish relies on that.
    std::vector<std::string> folders;
    std::vector<std::string> files;
    int folderScroll = 0;
    int fileScroll = 0;
    // An index into files, or -1 when no row is picked.
    int selectedFile = -1;
    int selectedFolder = -1;
    HWND nameEdit = nullptr;
    HWND filterCombo = nullptr;
    // Ends the message loop. Cancelling sets only this, while ok is set along with it when result
    // holds a choice.
    bool done = false;
    bool ok = false;
    std::string result;
};

// The right and bottom edges are outside, as usual for a RECT: x = 212 is no longer in the folder
// list.
bool InRect(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// Rebuilds both lists from the current folder, kind and filter. Scroll positions and selections
// are reset with them, since old indices would point at different entries.
void ReadFolder(DialogState& s)
{
    s.folders.clear();
    s.files.clear();
    s.folderScroll = s.fileScroll = 0;
    s.selectedFile = s.selectedFolder = -1;
    // Added before the directory is opened, so a folder that cannot be read still offers the way
    // up.
    if (s.folder != "/")
        s.folders.push_back("..");
    DIR* d = opendir(s.folder.c_str());
    if (!d)
        return;
    std::string patterns = "*";
    if (s.filterIndex >= 1 && s.filterIndex <= s.filters.size())
        patterns = s.filters[s.filterIndex - 1].patterns;
    std::vector<std::string> dirs;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        // Names that begin with a dot are left out of both lists.
        if (n == "." || n == ".." || n[0] == '.')
            continue;
        if (IsFolder(Join(s.folder, n)))
            dirs.push_back(n);
        else if (s.kind != FileDialogRequest::Folder && FileMatchesFilterPatterns(n, patterns))
            s.files.push_back(n);
    }
    closedir(d);
    std::sort(dirs.begin(), dirs.end());
    std::sort(s.files.begin(), s.files.end());
    // The folders are sorted on their own and then appended, which keeps ".." in front. The order
    // is by byte, so capitals come before small letters.
    s.folders.insert(s.folders.end(), dirs.begin(), dirs.end());
}

void EnterFolder(DialogState& s, const std::string& entry)
{
    // Going up cuts the path text and does not ask the file system, so from a linked folder it
    // leads back to the folder that holds the link.
    if (entry == "..")
        s.folder = FolderOf(s.folder).empty() ? "/" : FolderOf(s.folder);
    else
        s.folder = Join(s.folder, entry);
    ReadFolder(s);
}

std::string NameField(const DialogState& s)
{
    // The folder browser has no edit control, so the stored name stands in for its text.
    if (!s.nameEdit)
        return s.name;
    // Fits the edit control's limit of MAX_PATH - 1 characters plus the terminator.
    char text[MAX_PATH] = "";
    GetWindowTextA(s.nameEdit, text, sizeof text);
    return text;
}

void SetNameField(DialogState& s, const std::string& name)
{
    s.name = name;
    if (s.nameEdit) {
        SetWindowTextA(s.nameEdit, name.c_str());
        SendMessageA(s.nameEdit, EM_SETSEL, 0, -1);
    }
}

// Sets done only when there is a final answer. An empty name, a folder name, a missing file or a
// declined overwrite returns early and leaves the dialog open.
void Finish(HWND hwnd, DialogState& s)
{
    s.name = NameField(s);
    if (s.kind == FileDialogRequest::Folder) {
        // With nothing selected, or with "..", the folder being shown is the answer. At the root,
        // row 0 is a real folder and can be chosen.
        s.result = s.selectedFolder > 0 || (s.selectedFolder == 0 && s.folders[0] != "..")
                       ? Join(s.folder, s.folders[static_cast<size_t>(s.selectedFolder)])
                       : s.folder;
        s.ok = s.done = true;
        return;
    }
    if (s.name.empty())
        return;
    // A typed absolute path is taken as it is, whatever folder is shown.
    std::string path = s.name[0] == '/' ? s.name : Join(s.folder, s.name);
    // Naming a folder opens it instead of choosing it. This comes before the default extension is
    // added, so "docs" can still mean the folder.
    if (IsFolder(path)) {
        s.folder = path;
        SetNameField(s, "");
        ReadFolder(s);
        return;
    }
    if (s.kind == FileDialogRequest::Save) {
        std::string leaf = path.substr(path.rfind('/') + 1);
        // Only a name without any dot gets the extension: with "txt", "report" becomes
        // "report.txt" and "notes.v2" stays. The overwrite check follows, so it looks at the name
        // that will be returned.
        if (!s.defExt.empty() && leaf.find('.') == std::string::npos)
            path += "." + s.defExt;
        if (s.overwritePrompt && Exists(path)) {
            std::string text = path.substr(path.rfind('/') + 1) + " already exists.\nDo you want to replace it?";
            if (MessageBoxA(hwnd, text.c_str(), "Confirm Save As", MB_YESNO | MB_ICONWARNING) != IDYES)
                return;
        }
    } else if (!Exists(path)) {
        MessageBoxA(hwnd, (s.name + "\nFile not found.").c_str(), "Open", MB_OK | MB_ICONWARNING);
        return;
    }
    s.result = path;
    s.ok = s.done = true;
}

void DrawList(HDC dc, const RECT& box, const std::vector<std::string>& items, int scroll, int selected, bool folders)
{
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    HBRUSH frame = CreateSolidBrush(RGB(170, 176, 186));
    HBRUSH pick = CreateSolidBrush(RGB(204, 226, 252));
    FillRect(dc, &box, white);
    FrameRect(dc, &box, frame);
    // Whole rows only: (340 - 44 - 4) / 18 gives 16, and the last 4 pixels stay blank.
    int rows = (box.bottom - box.top - 4) / kRowHeight;
    for (int i = 0; i < rows && scroll + i < static_cast<int>(items.size()); ++i) {
        int index = scroll + i;
        // The offset of 2 and the row height must agree with RowAt, or a click would pick a
        // different row from the one drawn.
        RECT row{box.left + 2, box.top + 2 + i * kRowHeight, box.right - 2, box.top + 2 + (i + 1) * kRowHeight};
        if (index == selected)
            FillRect(dc, &row, pick);
        // The brackets exist only on screen. The stored entry stays a bare name that can be joined
        // to a path.
        std::string text = folders ? "[" + items[static_cast<size_t>(index)] + "]" : items[static_cast<size_t>(index)];
        RECT textRect{row.left + 4, row.top, row.right - 2, row.bottom};
        DrawTextA(dc, text.c_str(), -1, &textRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    }
    // The brushes are created anew for each paint, so leaving them would use up GDI objects.
    DeleteObject(white);
    DeleteObject(frame);
    DeleteObject(pick);
}

void DrawButton(HDC dc, const RECT& r, const char* text, bool primary)
{
    HBRUSH fill = CreateSolidBrush(primary ? RGB(0, 103, 192) : RGB(232, 234, 238));
    HBRUSH frame = CreateSolidBrush(RGB(140, 146, 156));
    FillRect(dc, &r, fill);
    FrameRect(dc, &r, frame);
    SetTextColor(dc, primary ? RGB(255, 255, 255) : RGB(20, 20, 20));
    RECT t = r;
    DrawTextA(dc, text, -1, &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    // Puts back the colour Paint works with, so white from a primary button does not carry over to
    // later text.
    SetTextColor(dc, RGB(20, 20, 20));
    DeleteObject(fill);
    DeleteObject(frame);
}

void Paint(HWND hwnd, DialogState& s)
{
    PAINTSTRUCT ps;
    // BeginPaint also marks the window as up to date. Without it WM_PAINT would keep coming.
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client;
    GetClientRect(hwnd, &client);
    HBRUSH back = CreateSolidBrush(RGB(243, 244, 247));
    FillRect(dc, &client, back);
    DeleteObject(back);
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(20, 20, 20));
    RECT look{12, 12, 648, 36};
    std::string where = "Look in:  " + s.folder;
    DrawTextA(dc, where.c_str(), -1, &look, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_PATH_ELLIPSIS);
    DrawList(dc, kFolderList, s.folders, s.folderScroll, s.selectedFolder, true);
    if (s.kind != FileDialogRequest::Folder) {
        DrawList(dc, kFileList, s.files, s.fileScroll, s.selectedFile, false);
        RECT label{12, kNameField.top, kNameField.left - 6, kNameField.bottom};
        DrawTextA(dc, "File name:", -1, &label, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        RECT typeLabel{12, kFilterField.top, kFilterField.left - 6, kFilterField.bottom};
        DrawTextA(dc, "Files of type:", -1, &typeLabel, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    }
    DrawButton(dc, kOkButton, s.kind == FileDialogRequest::Save ? "Save" : (s.kind == FileDialogRequest::Open ? "Open" : "OK"), true);
    DrawButton(dc, kCancelButton, "Cancel", false);
    // The old font goes back before EndPaint releases the device context.
    SelectObject(dc, oldFont);
    EndPaint(hwnd, &ps);
}

int RowAt(const RECT& box, int y, int scroll, size_t count)
{
    // With y = 80 and scroll 5 in a list that starts at 44, 34 / 18 gives 1, and the row is 6.
    // Clicks below the last entry give -1.
    int row = (y - box.top - 2) / kRowHeight + scroll;
    return row >= 0 && row < static_cast<int>(count) ? row : -1;
}

LRESULT DialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    auto* s = reinterpret_cast<DialogState*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    // The pointer is absent while the window is being created and again while it is destroyed, so
    // those messages take the default path.
    if (!s)
        return DefWindowProcA(hwnd, msg, wp, lp);
    // The casts through short keep the sign, which screen coordinates need on a monitor to the
    // left of or above the main one.
    int x = static_cast<short>(LOWORD(lp));
    int y = static_cast<short>(HIWORD(lp));
    switch (msg) {
    case WM_PAINT:
        Paint(hwnd, *s);
        return 0;
    case WM_CLOSE:
        // The window is not destroyed here: RunDialogWindow does that after it has enabled the
        // owner again.
        s->done = true;
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        bool twice = msg == WM_LBUTTONDBLCLK;
        if (InRect(kFolderList, x, y)) {
            int row = RowAt(kFolderList, y, s->folderScroll, s->folders.size());
            if (row >= 0) {
                // In the folder browser a first click only selects a row, and a double click or
                // another click on the selected row opens it. In the file dialogs one click opens
                // the folder.
                if (s->kind == FileDialogRequest::Folder && !twice && s->selectedFolder != row)
                    s->selectedFolder = row;
                else
                    EnterFolder(*s, s->folders[static_cast<size_t>(row)]);
            }
        } else if (s->kind != FileDialogRequest::Folder && InRect(kFileList, x, y)) {
            int row = RowAt(kFileList, y, s->fileScroll, s->files.size());
            if (row >= 0) {
                s->selectedFile = row;
                // Finish takes the path from the name field, not from selectedFile, so the field
                // must be filled before a double click finishes the dialog.
                SetNameField(*s, s->files[static_cast<size_t>(row)]);
                if (twice)
                    Finish(hwnd, *s);
            }
        } else if (InRect(kOkButton, x, y)) {
            Finish(hwnd, *s);
        } else if (InRect(kCancelButton, x, y)) {
            s->done = true;
        }
        // Typing goes on in the name field.
        if (!s->done && s->nameEdit)
            SetFocus(s->nameEdit);
        // No background erase is needed, as Paint fills the whole client area.
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    }
    case WM_SETFOCUS:
        if (s->nameEdit)
            SetFocus(s->nameEdit);
        return 0;
    // The buttons are drawn and are not controls, so this is how IsDialogMessageA learns that
    // Enter means IDOK.
    case DM_GETDEFID: return MAKELRESULT(IDOK, DC_HASDEFID);
    case WM_COMMAND:
        if (LOWORD(wp) == IDOK) {
            Finish(hwnd, *s);
        } else if (LOWORD(wp) == IDCANCEL) {
            s->done = true;
        } else if (LOWORD(wp) == kFilterComboId && HIWORD(wp) == CBN_SELCHANGE) {
            LRESULT chosen = SendMessageA(s->filterCombo, CB_GETCURSEL, 0, 0);
            // CB_GETCURSEL gives a negative value when nothing is chosen. Its index counts from 0,
            // hence the 1 added below.
            if (chosen >= 0) {
                s->filterIndex = static_cast<DWORD>(chosen) + 1;
                ReadFolder(*s);
                InvalidateRect(hwnd, nullptr, FALSE);
            }
        }
        return 0;
    case WM_MOUSEWHEEL: {
        int step = GET_WHEEL_DELTA_WPARAM(wp) > 0 ? -3 : 3;
        POINT p{x, y};
        // Wheel messages carry screen coordinates, unlike clicks, so they are converted before the
        // hit test.
        ScreenToClient(hwnd, &p);
        bool onFolders = InRect(kFolderList, p.x, p.y);
        // Anywhere outside the folder list, the wheel scrolls the files.
        int& scroll = onFolders ? s->folderScroll : s->fileScroll;
        int count = static_cast<int>(onFolders ? s->folders.size() : s->files.size());
        // Ten entries allow 0 to 9, so the last one can reach the top row. The inner max keeps the
        // upper limit at 0 for an empty list, where clamp would otherwise get a range below its
        // lower end.
        scroll = std::clamp(scroll + step, 0, std::max(0, count - 1));
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    }
    default:
        return DefWindowProcA(hwnd, msg, wp, lp);
    }
}

// Runs the dialog as a modal window; false when cancelled.
bool RunDialogWindow(HWND owner, const FileDialogRequest& request, DialogState& s)
{
    // The class is registered once for the process. If that fails the flag stays false and the
    // next dialog tries again.
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = DialogProc;
        wc.lpszClassName = "VeltoFileDialog";
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        registered = RegisterClassA(&wc) != 0;
        if (!registered)
            return false;
    }
    HWND hwnd = CreateCommonDialogWindow("VeltoFileDialog", request.title.c_str(), kWidth, kHeight, owner);
    if (!hwnd)
        return false;
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&s));
    if (s.kind != FileDialogRequest::Folder) {
        RegisterStandardControls();
        // The height is passed apart from the rectangle because a combo box's height includes its
        // dropped list.
        auto make = [&](const char* cls, DWORD style, const RECT& r, int height, int id) {
            HWND c = CreateWindowExA(0, cls, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, r.left, r.top,
                                     r.right - r.left, height, hwnd,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
            if (c)
                SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
            return c;
        };
        s.nameEdit = make("EDIT", WS_BORDER | ES_AUTOHSCROLL, kNameField, kNameField.bottom - kNameField.top,
                          kNameEditId);
        s.filterCombo = make("COMBOBOX", CBS_DROPDOWNLIST, kFilterField, 200, kFilterComboId);
        for (const FilterEntry& f : s.filters) {
            std::string text = f.name + " (" + f.patterns + ")";
            SendMessageA(s.filterCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        }
        // The index is 0 when there are no filters, and then nothing is selected.
        if (s.filterIndex >= 1)
            SendMessageA(s.filterCombo, CB_SETCURSEL, s.filterIndex - 1, 0);
        // The proposed name is selected: what is typed replaces it.
        SendMessageA(s.nameEdit, EM_LIMITTEXT, MAX_PATH - 1, 0);
        SetNameField(s, s.name);
    }
    // Remembers the owner's state, so an owner that was already disabled is not enabled at the
    // end.
    bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (ownerWasEnabled)
        EnableWindow(owner, FALSE);
    ShowWindow(hwnd, SW_SHOW);
    SetFocus(s.nameEdit ? s.nameEdit : hwnd);
    MSG msg;
    while (!s.done) {
        BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got <= 0) {
            // Quitting ends the dialog; the loop that owns the quit still sees it.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        // Tab, Enter (Open or Save) and Escape (Cancel) as in every dialog.
        if (IsDialogMessageA(hwnd, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    // Comes before DestroyWindow: a disabled owner cannot take the activation, which could then go
    // to some unrelated window.
    if (ownerWasEnabled)
        EnableWindow(owner, TRUE);
    // The state belongs to the caller, so the window is cut off from it before the messages sent
    // during destruction arrive.
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
    if (owner)
        SetActiveWindow(owner);
    return s.ok;
}

bool AskChoice(HWND owner, const FileDialogRequest& request, DialogState& s, std::string* path, DWORD* filterIndex)
{
    // An index of 0 from the hook keeps the requested filter, and an empty path counts as a
    // cancel.
    if (gHook) {
        DWORD index = 0;
        if (!gHook(request, path, &index))
            return false;
        *filterIndex = index ? index : request.filterIndex;
        return !path->empty();
    }
    if (CurrentDisplay() != DisplayKind::Sdl && !gShowHeadless)
        return false;
    s.kind = request.kind;
    // An initial folder that does not exist is replaced by the home folder.
    s.folder = IsFolder(request.initialFolder) ? request.initialFolder : HomeFolder();
    s.name = request.initialName;
    s.filterIndex = request.filterIndex;
    // Needs kind, folder and filterIndex, so it comes after they are set and before the window
    // first paints.
    ReadFolder(s);
    if (!RunDialogWindow(owner, request, s))
        return false;
    *path = s.result;
    *filterIndex = s.filterIndex;
    return true;
}

// Flattens the entries for the request in the form "Text|*.txt|All|*.*".
std::string FilterText(const std::vector<FilterEntry>& filters)
{
    std::string out;
    for (const FilterEntry& f : filters)
        out += (out.empty() ? "" : "|") + f.name + "|" + f.patterns;
    return out;
}

BOOL RunFileDialogOf(LPOPENFILENAMEA ofn, bool save)
{
    gExtendedError = 0;
    if (!ofn || ofn->lStructSize != sizeof(OPENFILENAMEA)) {
        gExtendedError = CDERR_STRUCTSIZE;
        return FALSE;
    }
    if (!ofn->lpstrFile || ofn->nMaxFile == 0) {
        gExtendedError = CDERR_INITIALIZATION;
        return FALSE;
    }
    DialogState s;
    s.filters = ParseFilter(ofn->lpstrFilter);
    s.overwritePrompt = save && (ofn->Flags & OFN_OVERWRITEPROMPT);
    s.defExt = ofn->lpstrDefExt ? ofn->lpstrDefExt : "";
    FileDialogRequest request;
    request.kind = save ? FileDialogRequest::Save : FileDialogRequest::Open;
    request.title = ofn->lpstrTitle ? ofn->lpstrTitle : (save ? "Save As" : "Open");
    request.filter = FilterText(s.filters);
    // With two filters, 0 becomes 1 and 9 becomes 2. No filters at all is handled apart, because
    // clamp needs an upper end no lower than 1.
    request.filterIndex = s.filters.empty() ? 0 : std::clamp<DWORD>(ofn->nFilterIndex, 1, static_cast<DWORD>(s.filters.size()));
    // The length is bounded by the buffer size, so a buffer without a terminator is not read past
    // its end.
    std::string start(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile));
    // A full path is split: "/home/a.txt" starts in "/home" with "a.txt" proposed.
    if (!start.empty() && start[0] == '/') {
        request.initialFolder = FolderOf(start);
        request.initialName = start.substr(start.rfind('/') + 1);
    } else {
        request.initialName = start;
    }
    // Comes after the split, so an explicit initial folder wins over the one taken from the path.
    if (ofn->lpstrInitialDir && *ofn->lpstrInitialDir)
        request.initialFolder = ofn->lpstrInitialDir;
    std::string path;
    DWORD index = request.filterIndex;
    if (!AskChoice(ofn->hwndOwner, request, s, &path, &index))
        return FALSE;
    // The 1 is for the terminator. A path that does not fit is an error and is never cut short.
    if (path.size() + 1 > ofn->nMaxFile) {
        gExtendedError = FNERR_BUFFERTOOSMALL;
        if (ofn->nMaxFile >= 2) {
            // The size needed, as Windows gives it, in the first two bytes.
            WORD need = static_cast<WORD>(std::min<size_t>(path.size() + 1, 0xFFFF));
            std::memcpy(ofn->lpstrFile, &need, sizeof need);
        }
        return FALSE;
    }
    std::memcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
    size_t slash = path.rfind('/');
    size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    ofn->nFileOffset = static_cast<WORD>(nameAt);
    size_t dot = path.rfind('.');
    // For "/a/b.txt" the name starts at 3, the dot is at 4 and the extension at 5. A dot in a
    // folder name or at the start of the file name gives 0.
    ofn->nFileExtension = static_cast<WORD>(dot != std::string::npos && dot > nameAt ? dot + 1 : 0);
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
        std::string leaf = path.substr(nameAt);
        // The title, unlike the path, is cut to fit, with one byte kept for the terminator.
        size_t n = std::min<size_t>(leaf.size(), ofn->nMaxFileTitle - 1);
        std::memcpy(ofn->lpstrFileTitle, leaf.data(), n);
        ofn->lpstrFileTitle[n] = 0;
    }
    ofn->nFilterIndex = index;
    return TRUE;
}

}  // namespace

void SetFileDialogHook(FileDialogHook hook) { gHook = std::move(hook); }
// The other common dialogs report their errors through the same CommDlgExtendedError.
void SetCommonDialogError(DWORD error) { gExtendedError = error; }
void ShowFileDialogWindowsHeadless(bool show) { gShowHeadless = show; }

HWND CreateCommonDialogWindow(const char* className, const char* title, int clientWidth, int clientHeight,
                              HWND owner)
{
    int sx = GetSystemMetrics(SM_CXSCREEN);
    int sy = GetSystemMetrics(SM_CYSCREEN);
    RECT frame{0, 0, clientWidth, clientHeight};
    // Enlarges the rectangle by caption and border, so the client area has exactly the size asked
    // for and the fixed layout fits.
    AdjustWindowRectEx(&frame, WS_POPUP | WS_CAPTION | WS_SYSMENU, FALSE, WS_EX_DLGMODALFRAME);
    int w = frame.right - frame.left;
    int h = frame.bottom - frame.top;
    return CreateWindowExA(WS_EX_DLGMODALFRAME, className, title, WS_POPUP | WS_CAPTION | WS_SYSMENU, (sx - w) / 2,
                           (sy - h) / 2, w, h, owner, nullptr, nullptr, nullptr);
}

bool FileMatchesFilterPatterns(const std::string& name, const std::string& patterns)
{
    size_t start = 0;
    // For "*.c;*.h" each piece is tried in turn, and empty pieces are skipped. After the last
    // piece, end is the size of the text, so start moves past it and the loop ends.
    while (start <= patterns.size()) {
        size_t end = patterns.find(';', start);
        if (end == std::string::npos)
            end = patterns.size();
        std::string pattern = patterns.substr(start, end - start);
        // "*.*" accepts every name, even "Makefile", which WildMatch would refuse for want of a
        // dot.
        if (!pattern.empty() && (pattern == "*.*" || WildMatch(pattern.c_str(), name.c_str())))
            return true;
        start = end + 1;
    }
    return false;
}

}  // namespace velto::win32

using namespace velto::win32;

BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn) { return RunFileDialogOf(ofn, false); }
BOOL GetSaveFileNameA(LPOPENFILENAMEA ofn) { return RunFileDialogOf(ofn, true); }
DWORD CommDlgExtendedError() { return gExtendedError; }

namespace {

// The browser's callback chooses the folder shown first by sending BFFM_SETSELECTIONA to the
// window it is given: a hidden window that takes the path down.
std::string* gBrowseSelection = nullptr;

LRESULT BrowseHelperProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == BFFM_SETSELECTIONA) {
        // A nonzero wParam says that lParam is a path string. With zero it would be an item list,
        // and the message is ignored.
        if (gBrowseSelection && wp && lp)
            *gBrowseSelection = reinterpret_cast<LPCSTR>(lp);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

HWND MakeBrowseHelper()
{
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = BrowseHelperProc;
        wc.lpszClassName = "VeltoBrowseHelper";
        registered = RegisterClassA(&wc) != 0;
    }
    // Created without WS_VISIBLE and never shown: it exists only to receive messages.
    return registered ? CreateWindowExA(0, "VeltoBrowseHelper", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr)
                      : nullptr;
}

}  // namespace

LPITEMIDLIST SHBrowseForFolderA(LPBROWSEINFOA info)
{
    if (!info)
        return nullptr;
    std::string selection;
    // Points at a local string, so it is set only around the callback and cleared straight after.
    gBrowseSelection = &selection;
    if (info->lpfn) {
        HWND helper = MakeBrowseHelper();
        // The callback runs to its end before the browser opens, so what it selects can become the
        // initial folder.
        info->lpfn(helper, BFFM_INITIALIZED, 0, info->lParam);
        if (helper)
            DestroyWindow(helper);
    }
    gBrowseSelection = nullptr;
    FileDialogRequest request;
    request.kind = FileDialogRequest::Folder;
    request.title = info->lpszTitle ? info->lpszTitle : "Browse For Folder";
    request.initialFolder = selection;
    DialogState s;
    std::string path;
    DWORD index = 0;
    if (!AskChoice(info->hwndOwner, request, s, &path, &index))
        return nullptr;
    if (info->pszDisplayName) {
        std::string leaf = path.substr(path.rfind('/') + 1);
        size_t n = std::min<size_t>(leaf.size(), MAX_PATH - 1);
        std::memcpy(info->pszDisplayName, leaf.data(), n);
        info->pszDisplayName[n] = 0;
    }
    // The caller owns the result and gives it back through CoTaskMemFree.
    return new ITEMIDLIST{path};
}

BOOL SHGetPathFromIDListA(LPCITEMIDLIST pidl, LPSTR path)
{
    // Callers provide MAX_PATH bytes, so the longest path that passes is one character shorter,
    // leaving room for the terminator.
    if (!pidl || !path || pidl->path.size() >= MAX_PATH)
        return FALSE;
    std::memcpy(path, pidl->path.c_str(), pidl->path.size() + 1);
    return TRUE;
}

// The counterpart of the new in SHBrowseForFolderA. The cast lets the string inside be destroyed
// too, so the pointer must be null or come from there.
void CoTaskMemFree(void* p) { delete static_cast<ITEMIDLIST*>(p); }
