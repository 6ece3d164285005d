/*
 * Shows pop-up menus and acts on the choice, colours selections, and resizes tables of four-byte
 * entries. PopUpMenuAt is the common route: it builds a string-table menu when handed none, waits
 * for the choice and returns a command counted from 1, and the windows, control and frame-size
 * menus go through it. ShowDocumentPathMenu tracks a menu of its own, because its items carry icon
 * bitmaps that must outlive the menu. Ownership of a menu travels in the flags: without kMenuKeep
 * it is destroyed after use.
 */
#include "shell/ShellControls.h"

#include "platform/shell/ShellApi.h"
#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/AppGlobals.h"
#include "shell/ColorSchemes.h"
#include "shell/CurrentDocument.h"
#include "shell/PStrings.h"
#include "shell/PlatformUtilities.h"
#include "shell/WindowKinds.h"
#include "songdb/ExplorerReveal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

Handle gLongTable = nullptr;
std::atomic<UInt32> gDeviceRescanDeadline{0};

void SetDeviceRescanDeadline(UInt32 ticks)
{
    const UInt32 at = TickCount() + ticks;
    // Zero means that no rescan is due, so a sum that wraps to exactly 0 is stored as 1, one tick
    // late.
    gDeviceRescanDeadline.store(at ? at : 1);
}

OSErr ResizeLongTable(Handle* table, SInt32 count)
{
    if (!table || count < 0) return memFullErr;
    // The new block is made before the old one is touched, so a failed allocation leaves the table
    // as it was.
    Handle grown = NewHandleClear(static_cast<Size>(count) * 4);
    if (!grown) return memFullErr;
    if (*table) {
        // The smaller of the two sizes is copied: going from 32 entries to 8 copies 32 bytes,
        // going from 8 to 32 copies the same 32 and leaves the rest cleared.
        const Size keep = std::min<Size>(GetHandleSize(*table), static_cast<Size>(count) * 4);
        if (keep > 0) std::memcpy(*grown, **table, static_cast<size_t>(keep));
        DisposeHandle(*table);
    }
    *table = grown;
    return noErr;
}

namespace {

constexpr UINT kPathItemFirst = 100;
constexpr int kPathItemsMax = 16;

bool IsRootPath(const std::string& p) { return p == "/"; }

std::string ParentPath(const std::string& p)
{
    // "/a/b" gives "/a", then "/". The root gives itself again, so a loop over parents must stop
    // there; a name without a slash gives an empty string.
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : p.substr(0, slash);
}

std::string LastComponent(const std::string& p)
{
    if (IsRootPath(p)) return "/";
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

}  // namespace

HMENU BuildStringTableMenu(UINT first, UINT last, UInt16 every, UInt32 current, UInt16 flags)
{
    HMENU menu = CreatePopupMenu();
    if (!menu) return nullptr;
    MENUINFO info{};
    info.cbSize = sizeof info;
    info.fMask = MIM_MENUDATA;
    info.dwMenuData = kStringTableMenuId;
    SetMenuInfo(menu, &info);
    UINT command = 1;
    // The second test ends the loop if `id` wraps past the largest UINT. Separators use up a
    // command number too, so a command is always id - first + 1.
    for (UINT id = first; id <= last && id >= first; ++id, ++command) {
        char text[256] = {};
        if (flags & kMenuNumbers)
            std::snprintf(text, sizeof text, "%u", id);
        else
            LoadStringA(gAppInstance, id, text, sizeof text);
        if (std::strcmp(text, "-") == 0) {
            AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        UINT itemFlags = MF_STRING;
        // With `every` 4, items 5 and 9 open new columns.
        if (every && command > 1 && (command - 1) % every == 0) itemFlags |= MF_MENUBARBREAK;
        // A mask of 5 checks items 1 and 3. The limit of 32 keeps the shift within the mask's
        // width; without the mask flag, a `current` of 0 checks nothing.
        const bool checked = (flags & kMenuCurrentMask) ? command <= 32 && (current >> (command - 1)) & 1
                                                        : current == command;
        if (checked) itemFlags |= MF_CHECKED;
        AppendMenuA(menu, itemFlags, command, text);
    }
    return menu;
}

int PopUpMenuAt(HWND window, POINT client, HMENU menu, UINT first, UINT last, UInt16 every, UInt32 current,
                UInt16 flags)
{
    if (!window) return 0;
    if (!menu) menu = BuildStringTableMenu(first, last, every, current, flags);
    if (!menu) return 0;
    POINT screen = client;
    ClientToScreen(window, &screen);
    // TPM_RETURNCMD hands the command back as the result instead of posting it to the window; 0
    // means the menu was dismissed or failed.
    const int chosen = static_cast<int>(
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, screen.x, screen.y, 0, window, nullptr));
    // The text is read from the menu itself, so this has to come before the menu is destroyed.
    if (chosen > 0 && !(flags & kMenuKeepText) && ((flags & kMenuNumbers) || current)) {
        char text[256] = {};
        if (GetMenuStringA(menu, static_cast<UINT>(chosen), text, sizeof text, MF_BYCOMMAND) > 0)
            SetWindowTextA(window, text);
    }
    // This applies to a menu passed in as well as to one built here, so callers that own theirs
    // must set kMenuKeep.
    if (!(flags & kMenuKeep)) DestroyMenu(menu);
    return chosen > 0 ? chosen : 0;
}

HMENU gWindowsPopupMenus[2] = {nullptr, nullptr};

int ShowWindowsPopup(HWND window, POINT client)
{
    if (!window) return -1;
    HMENU menu = gWindowsPopupMenus[GetWindowKindOfWindow(window) == kRemoteKind ? 0 : 1];
    if (!menu) return -1;
    const int chosen = PopUpMenuAt(window, client, menu, 0, 0, 0, 0, kMenuKeepText | kMenuKeep);
    return chosen > 0 ? chosen : -1;
}

int PopUpMenuBelowControl(HWND control, HMENU menu)
{
    if (!control || !menu) return 0;
    RECT r{};
    GetClientRect(control, &r);
    return PopUpMenuAt(control, POINT{0, r.bottom}, menu, 0, 0, 0, 0, kMenuKeepText | kMenuKeep);
}

void FrameSizeMenu(HWND frame, POINT client)
{
    constexpr UINT kFirst = 40100, kLast = 40103;
    const int chosen = PopUpMenuAt(frame, client, nullptr, kFirst, kLast, 0, 0, kMenuKeepText);
    if (chosen <= 0) return;
    char text[256] = {};
    // Command n is string 40100 + n - 1, so the chosen preset is read again from the table.
    if (LoadStringA(gAppInstance, kFirst + static_cast<UINT>(chosen) - 1, text, sizeof text) <= 0) return;
    // "width x height ...": the first field is the width, the third the height.
    char* fields[3] = {};
    int n = 0;
    // strtok cuts the local buffer in place: "640 x 480" yields "640", "x" and "480".
    for (char* f = std::strtok(text, " "); f && n < 3; f = std::strtok(nullptr, " ")) fields[n++] = f;
    if (n < 3) return;
    const int width = std::atoi(fields[0]), height = std::atoi(fields[2]);
    // atoi gives 0 for text that is not a number, and such a preset leaves the frame alone.
    if (height > 0 && width > 0) SetWindowPos(frame, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
}

HBITMAP IconToBitmap(HICON icon, int width, int height, COLORREF background)
{
    if (!icon || width <= 0 || height <= 0) return nullptr;
    HDC screen = GetDC(nullptr);
    if (!screen) return nullptr;
    HDC dc = CreateCompatibleDC(screen);
    // Made from the screen's context, since a new memory context holds a monochrome bitmap and
    // would give a monochrome result.
    HBITMAP bitmap = dc ? CreateCompatibleBitmap(screen, width, height) : nullptr;
    ReleaseDC(nullptr, screen);
    if (!bitmap) {
        if (dc) DeleteDC(dc);
        return nullptr;
    }
    HGDIOBJ was = SelectObject(dc, bitmap);
    HBRUSH brush = CreateSolidBrush(background);
    RECT r{0, 0, width, height};
    const bool filled = brush && FillRect(dc, &r, brush);
    if (brush) DeleteObject(brush);
    const bool drawn = filled && DrawIconEx(dc, 0, 0, icon, width, height, 0, nullptr, DI_NORMAL);
    // The bitmap must leave the context before it can be deleted or used elsewhere.
    SelectObject(dc, was);
    DeleteDC(dc);
    if (!drawn) {
        DeleteObject(bitmap);
        return nullptr;
    }
    return bitmap;
}

void ShowDocumentPathMenu(HWND window)
{
    if (!window || !gDocumentHasFile || !gDocumentSpec.name[0]) return;
    char full[257];
    PToCString(gDocumentSpec.name, full);
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    std::vector<std::string> paths;
    std::vector<HBITMAP> bitmaps;
    for (std::string p = full; !p.empty() && static_cast<int>(paths.size()) < kPathItemsMax; p = ParentPath(p)) {
        paths.push_back(p);
        const std::string name = LastComponent(p);
        MENUITEMINFOA item{};
        item.cbSize = sizeof item;
        item.fMask = MIIM_ID | MIIM_STRING | MIIM_FTYPE;
        item.fType = MFT_STRING;
        // Item 100 + i stands for paths[i], which is how the choice is turned back into a path
        // below.
        item.wID = kPathItemFirst + static_cast<UINT>(paths.size() - 1);
        item.dwTypeData = const_cast<char*>(name.c_str());
        SHFILEINFOA info{};
        if (SHGetFileInfoA(p.c_str(), 0, &info, sizeof info, SHGFI_ICON | SHGFI_SMALLICON) && info.hIcon) {
            if (HBITMAP b = IconToBitmap(info.hIcon, 16, 16, GetSysColor(COLOR_MENU))) {
                item.fMask |= MIIM_BITMAP;
                item.hbmpItem = b;
                bitmaps.push_back(b);
            }
            DestroyIcon(info.hIcon);
        }
        InsertMenuItemA(menu, GetMenuItemCount(menu), TRUE, &item);
        if (IsRootPath(p)) break;
    }
    RECT wr{};
    GetWindowRect(window, &wr);
    const UINT chosen = static_cast<UINT>(
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, wr.left, wr.top, 0, window, nullptr));
    DestroyMenu(menu);
    // A menu does not own its item bitmaps, so they are deleted here, once the menu no longer uses
    // them.
    for (HBITMAP b : bitmaps) DeleteObject(b);
    // A dismissed menu gives 0, which lies below the first item's command.
    if (chosen < kPathItemFirst || chosen >= kPathItemFirst + paths.size()) return;
    FSSpec spec{};
    CToPString(paths[chosen - kPathItemFirst].c_str(), spec.name);
    RevealFileInExplorer(&spec);
}

void SetHighlightColours(bool allWindows)
{
    // No preference of its own: the system's colour, over which the scheme's selection colour
    // goes.
    RGBColor colour;
    GetSystemHiliteRGB(&colour);
    SchemeColor(46, &colour);
    if (!allWindows) {
        HiliteColor(&colour);
        return;
    }
    // HiliteColor works on the current port, so each window's port is made current in turn and the
    // caller's port is put back at the end.
    GrafPtr saved = nullptr;
    GetPort(&saved);
    for (WindowRecord* r = gWindowListHead; r; r = r->nextWindow) {
        if (!r->port) continue;
        if (r == gNotationWindow || r->kind == kNotationKind) {
            ClearPortHiliteColor(r->port);
            continue;
        }
        SetPort(r->port);
        HiliteColor(&colour);
    }
    SetPort(saved);
}
