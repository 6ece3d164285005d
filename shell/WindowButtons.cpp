/*
 * Makes button windows from 'CNTL' resources and tells, for a button window, which group it
 * belongs to and which handler it calls. Creation reads the record, picks a style, makes the child
 * window and, for a pop-up, keeps its menu in the window's user data, where the value functions
 * and ForgetButtonMenu look for it later. The groups are plain tables of window handles, so a
 * button is recognised by searching them, and its place in the table is the index its handler
 * receives.
 */
#include "shell/WindowButtons.h"

#include <string>

#include "platform/toolbox/Endian.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "plugins/menu_services.h"
#include "plugins/mixer/MixerWindow.h"
#include "shell/MenuBar.h"
#include "shell/ScrollBars.h"
#include "shell/WindowGeometry.h"
#include "shell/WindowKinds.h"
#include "shell/remote/RemoteWindow.h"

HWND gRemoteButtons[kRemoteButtonCount] = {};

namespace {

// The 'CNTL' record: bounds (top, left, bottom, right), value, visible, maximum, minimum,
// procedure id, reference value, then the title as a length byte and its characters.
constexpr Size kControlRecordSize = 22;

// The size field has to be filled in before the call. A failed query counts as an older system.
bool IsModernSystem()
{
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    return GetVersionExA(&info) && info.dwMajorVersion >= 6;
}

// GetKeyState gives a negative value while the key is down, so the second argument says whether
// Alt is held.
void TracksZoomHandler(SInt16 index) { TracksZoomButton(index, GetKeyState(VK_MENU) < 0); }

bool FindIn(HWND button, HWND* table, int count, SInt16* index)
{
    for (int i = 0; i < count; ++i)
        if (table[i] == button) {
            *index = static_cast<SInt16>(i);
            return true;
        }
    return false;
}

HWND OwnerOf(WindowRecord* record) { return record ? record->window : nullptr; }

}  // namespace

DWORD ButtonStyleForProcedure(SInt16 procedureId, SInt16 minimum)
{
    // The low four bits are the variation within a family of sixteen ids: 377 is 368 + 9, so it
    // gets 0x50000003, while 376 gets 0x50001000.
    const int variation = procedureId & 15;
    if (procedureId >= 32 && procedureId <= 47)
        return variation == 1 && IsModernSystem() ? 0x5000000C : 0x50001003;
    if (procedureId >= 368 && procedureId <= 383) return variation == 9 ? 0x50000003 : 0x50001000;
    if (procedureId >= 400 && procedureId <= 415 && variation == 9 && minimum != 0)
        return IsModernSystem() ? 0x5000500C : 0x50005000;
    return 0x50001000;
}

HWND CreateButtonFromResource(WindowRecord* record, SInt16 id)
{
    HWND parent = OwnerOf(record);
    if (!parent) return nullptr;
    Handle h = GetResource(FourCharCode("CNTL"), id);
    if (!h || !*h) return nullptr;
    const Size size = GetHandleSize(h);
    const UInt8* p = reinterpret_cast<const UInt8*>(*h);
    // The title's length byte sits at offset 22 and its characters follow, so a five-letter title
    // needs 28 bytes. The first test has to come first, since it makes that length byte readable.
    if (size < kControlRecordSize + 1 || kControlRecordSize + 1 + p[kControlRecordSize] > size) {
        ReleaseResource(h);
        return nullptr;
    }
    const auto field = [p](int at) { return static_cast<SInt16>(GetBE16(p + at)); };
    const SInt16 top = field(0), left = field(2), bottom = field(4), right = field(6);
    const SInt16 value = field(8), minimum = field(14), procedureId = field(16);
    const std::string title(reinterpret_cast<const char*>(p + kControlRecordSize + 1), p[kControlRecordSize]);
    // The fields and the title are copied out by now; `p` points into the resource and must not be
    // used after this.
    ReleaseResource(h);
    const DWORD style = ButtonStyleForProcedure(procedureId, minimum);
    HWND button = CreateWindowExA(0, "Button", title.c_str(), style, left, top, right - left, bottom - top, parent,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    if (!button) return nullptr;
    // For a pop-up the record's minimum is the id of its menu, and 0 means it has none. If the
    // menu cannot be built the button is still returned, and the value functions then treat it as
    // a plain one.
    const bool popup = procedureId >= 400 && procedureId <= 415 && (procedureId & 15) == 9 && minimum != 0;
    if (popup) {
        if (HMENU menu = NewMenuFromResource(minimum, 0))
            SetWindowLongPtrA(button, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(menu));
    } else if ((style & 3) == 3 && value) {
        SendMessageA(button, BM_SETCHECK, BST_CHECKED, 0);
    }
    return button;
}

UInt32 CreateWindowButtons(WindowRecord* record, SInt16 firstId, int count, HWND* table)
{
    UInt32 failed = 0;
    // The result has 32 bits, so no more than 32 buttons are made. If just the third fails the
    // result is 4, and its slot in the table is null.
    for (int i = 0; i < count && i < 32; ++i) {
        table[i] = CreateButtonFromResource(record, static_cast<SInt16>(firstId + i));
        if (!table[i]) failed |= 1u << i;
    }
    return failed;
}

void ForgetButtonMenu(HWND button)
{
    if (!button || !IsWindow(button)) return;
    HMENU menu = reinterpret_cast<HMENU>(GetWindowLongPtrA(button, GWLP_USERDATA));
    if (menu && IsMenu(menu)) DestroyMenu(menu);
    // Clearing the user data lets a second call find no menu to destroy.
    SetWindowLongPtrA(button, GWLP_USERDATA, 0);
}

HWND* PopupButtonTable(UInt16 firstId)
{
    switch (firstId) {
    case kMixerFirstButtonId: return gMixerButtons;
    case kRemoteFirstButtonId: return gRemoteButtons;
    default: return nullptr;
    }
}

bool FindButtonHandler(HWND button, ButtonHandler* out)
{
    if (!button || !out) return false;
    // The result is gathered in a local, so `*out` keeps its old contents when no table holds the
    // button.
    ButtonHandler found;
    if (FindIn(button, gTracksZoomButtons, 4, &found.index)) {
        found.handler = TracksZoomHandler;
        found.table = gTracksZoomButtons;
        found.firstId = kTracksZoomFirstId;
        found.owner = OwnerOf(gTracksWindow);
    } else if (FindIn(button, gMixerButtons, kMixerButtonCount, &found.index)) {
        found.handler = MixerPopupButtonChosen;
        found.table = gMixerButtons;
        found.firstId = kMixerFirstButtonId;
        found.owner = OwnerOf(gMixerWindow);
    } else if (FindIn(button, gRemoteButtons, kRemoteButtonCount, &found.index)) {
        found.handler = RemoteButtonClicked;
        found.table = gRemoteButtons;
        found.firstId = kRemoteFirstButtonId;
        found.owner = OwnerOf(gRemoteWindow);
    } else {
        return false;
    }
    *out = found;
    return true;
}

namespace {

HMENU PopupMenuOf(HWND button)
{
    HMENU menu = button ? reinterpret_cast<HMENU>(GetWindowLongPtrA(button, GWLP_USERDATA)) : nullptr;
    // User data that is not a live menu counts as none, which sends the caller down the
    // plain-button path.
    return menu && IsMenu(menu) ? menu : nullptr;
}

}  // namespace

SInt16 GetControlValue(HWND button)
{
    if (!button) return 0;
    if (HMENU menu = PopupMenuOf(button)) {
        const int n = GetMenuItemCount(menu);
        for (int i = 1; i <= n; ++i)
            if (IsMenuItemChecked(menu, static_cast<SInt16>(i))) return static_cast<SInt16>(i);
        return 0;
    }
    return static_cast<SInt16>(SendMessageA(button, BM_GETCHECK, 0, 0));
}

void SetControlValue(HWND button, SInt16 value)
{
    if (!button) return;
    if (HMENU menu = PopupMenuOf(button)) {
        const int n = GetMenuItemCount(menu);
        // Items count from 1, so a value of 0, or one past the last item, leaves the whole menu
        // unchecked.
        for (int i = 1; i <= n; ++i) SetMenuItemChecked(menu, static_cast<SInt16>(i), i == value);
        if (IsSkinnedControl(button)) InvalidateRect(button, nullptr, FALSE);
        return;
    }
    SendMessageA(button, BM_SETCHECK, static_cast<WPARAM>(value), 0);
    SetSkinnedButtonState(button, value);
}
