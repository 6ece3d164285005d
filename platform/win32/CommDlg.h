#pragma once
// The common file dialogs and the folder browser. The layer draws them itself as modal windows
// of its own: a folder list, the file list filtered by the chosen filter, a name field and
// OK/Cancel. Tests answer them through SetFileDialogHook without any window.

#include "platform/win32/WinUser.h"

#include <functional>
#include <string>

using LPOFNHOOKPROC = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

struct OPENFILENAMEA {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCSTR lpstrFilter;        // pairs of NUL-ended texts (display name, patterns "*.a;*.b"), ended by an empty one
    LPSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;        // 1-based; receives the chosen filter
    LPSTR lpstrFile;           // in: start name or path; out: the chosen path
    DWORD nMaxFile;
    LPSTR lpstrFileTitle;      // out: the chosen name alone
    DWORD nMaxFileTitle;
    LPCSTR lpstrInitialDir;
    LPCSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;          // out: offset of the name in lpstrFile
    WORD nFileExtension;       // out: offset of the extension (0 when none)
    LPCSTR lpstrDefExt;        // added to a typed name that has no extension
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCSTR lpTemplateName;
    void* pvReserved;
    DWORD dwReserved;
    DWORD FlagsEx;
};
using LPOPENFILENAMEA = OPENFILENAMEA*;

constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_ENABLEHOOK = 0x00000020;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_EXPLORER = 0x00080000;
constexpr DWORD OFN_ENABLESIZING = 0x00800000;

// Extended errors of CommDlgExtendedError.
constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
constexpr DWORD CDERR_INITIALIZATION = 0x0002;
constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;
constexpr DWORD FNERR_INVALIDFILENAME = 0x3002;

// Shows the Open or Save dialog; TRUE when a file was chosen. FALSE with CommDlgExtendedError()
// 0 when the user cancelled.
BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn);
BOOL GetSaveFileNameA(LPOPENFILENAMEA ofn);
DWORD CommDlgExtendedError();

// ---- Folder browser ------------------------------------------------------------------------------------
struct ITEMIDLIST;  // a chosen folder; the layer's own record
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;
using BFFCALLBACK = int (*)(HWND, UINT, LPARAM, LPARAM);

struct BROWSEINFOA {
    HWND hwndOwner;
    LPCITEMIDLIST pidlRoot;
    LPSTR pszDisplayName;  // out: the chosen folder's name (MAX_PATH bytes)
    LPCSTR lpszTitle;
    UINT ulFlags;
    BFFCALLBACK lpfn;
    LPARAM lParam;
    int iImage;
};
using LPBROWSEINFOA = BROWSEINFOA*;

constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
constexpr UINT BIF_NEWDIALOGSTYLE = 0x0040;
constexpr UINT BFFM_INITIALIZED = 1;
constexpr UINT BFFM_SELCHANGED = 2;
constexpr UINT BFFM_SETSELECTIONA = WM_USER + 102;

// Shows the folder browser; null when cancelled. The callback gets BFFM_INITIALIZED when the
// browser is up and may send it BFFM_SETSELECTIONA (wParam TRUE, lParam a path) to choose the
// folder shown first.
LPITEMIDLIST SHBrowseForFolderA(LPBROWSEINFOA info);
BOOL SHGetPathFromIDListA(LPCITEMIDLIST pidl, LPSTR path);
void CoTaskMemFree(void* p);

namespace velto::win32 {

// What a file or folder dialog was asked to show, as a test hook sees it.
struct FileDialogRequest {
    enum Kind { Open, Save, Folder } kind = Open;
    std::string title;
    std::string initialFolder;
    std::string initialName;
    std::string filter;        // display names and patterns joined with '|'
    DWORD filterIndex = 1;
};
// The hook's answer: false cancels; true chooses `path` (a file, or a folder for Folder), with
// the filter index for Open and Save (0 keeps the request's).
using FileDialogHook = std::function<bool(const FileDialogRequest& request, std::string* path, DWORD* filterIndex)>;
// While a hook is set every file and folder dialog asks it instead of showing a window.
// Without a hook and without a display, the dialogs are cancelled.
void SetFileDialogHook(FileDialogHook hook);

// Lets the drawn dialog windows run on the headless display too, for tests that drive them
// with input.
void ShowFileDialogWindowsHeadless(bool show);

// Whether a name matches one of the patterns of a filter entry ("*.mid;*.midi", case-insensitive).
bool FileMatchesFilterPatterns(const std::string& name, const std::string& patterns);

// Sets what CommDlgExtendedError reports, for the common dialogs made in other files.
void SetCommonDialogError(DWORD error);

// A common dialog's window: a captioned modal frame around a client area of the size given,
// centred on the screen and owned by `owner`. Null when it cannot be made.
HWND CreateCommonDialogWindow(const char* className, const char* title, int clientWidth, int clientHeight,
                              HWND owner);

}  // namespace velto::win32
