#pragma once
// The desktop shell: the small icons of files and folders, and showing a file in the desktop's
// file manager. Commands go to the desktop's own tools (the file manager's D-Bus interface,
// xdg-open), started with argument vectors and never through a command interpreter.

#include "platform/win32/Windows.h"

#include <string>
#include <vector>

struct SHFILEINFOA {
    HICON hIcon;
    int iIcon;
    DWORD dwAttributes;
    char szDisplayName[260];
    char szTypeName[80];
};

constexpr UINT SHGFI_LARGEICON = 0x000, SHGFI_SMALLICON = 0x001, SHGFI_ICON = 0x100, SHGFI_DISPLAYNAME = 0x200,
               SHGFI_TYPENAME = 0x400;

// Fills `info` for the file, folder or volume root at `path`: with SHGFI_ICON a new icon
// (16 pixels with SHGFI_SMALLICON, else 32) that the caller destroys; with SHGFI_DISPLAYNAME the
// name the file manager shows; with SHGFI_TYPENAME "File folder", "Drive" or "File". Gives 0
// when nothing exists at the path, non-zero otherwise.
DWORD_PTR SHGetFileInfoA(const char* path, DWORD attributes, SHFILEINFOA* info, UINT size, UINT flags);

// Shows the file or folder at `path` in the desktop's file manager, selected in a window of its
// folder (the file manager reuses a window that already shows that folder); without a file
// manager that answers on the session bus, the folder is opened with xdg-open. Runs in the
// background; false when the path does not exist or no command could be started.
bool ShellShowInFolder(const char* path);

// Opens a file or an address with the desktop's opener (xdg-open), in the background. The
// callers hand it only paths and addresses the program makes itself, never text from a file.
// False when the opener could not be started.
bool ShellOpenTarget(const std::string& target);

// Moves the file at `path` into the user's trash (the desktop's trash folder, with the record of
// where it came from and when, so that the file manager can put it back). Gives 0, or the
// errno of the step that failed (the file is then where it was).
int ShellMoveToTrash(const std::string& path);

// The file URI of an absolute path, every byte but the unreserved ones and '/' percent-encoded.
std::string FileUriOfPath(const std::string& path);

// For tests: while a recorder is set, commands are appended to it instead of being run, and
// count as answered.
void SetShellCommandRecorder(std::vector<std::vector<std::string>>* recorder);
