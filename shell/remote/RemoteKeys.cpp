/*
 * Turns a Keystroke event's key into text, records a key for such an event, and plays it back.
 * Recording is a small state machine: BeginKeyCapture notes the event's index, the next suitable
 * key offered to CaptureRemoteKey is stored and ends the wait, and CancelKeyCapture drops it. The
 * key code, scan code and modifier bytes stored there are what KeystrokeName and ReplayKeystroke
 * read later.
 */
#include "shell/remote/RemoteKeys.h"

#include <cstdio>
#include <vector>

#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/remote/RemoteWindow.h"

namespace {

struct KeyName {
    UInt8 code;
    const char* name;
};
// Numeric keypad digits and function keys are missing here because KeystrokeName works out their
// names by arithmetic.
constexpr KeyName kNames[] = {
    {1, "VK_LBUTTON"}, {2, "VK_RBUTTON"}, {3, "VK_CANCEL"}, {4, "VK_MBUTTON"}, {5, "VK_XBUTTON1"}, {6, "VK_XBUTTON2"},
    {8, "VK_BACK"}, {9, "VK_TAB"}, {12, "VK_CLEAR"}, {13, "VK_RETURN"}, {16, "VK_SHIFT"}, {17, "VK_CONTROL"},
    {18, "VK_MENU"}, {19, "VK_PAUSE"}, {20, "VK_CAPITAL"}, {21, "VK_KANA"}, {23, "VK_JUNJA"}, {24, "VK_FINAL"},
    {25, "VK_KANJI"}, {27, "VK_ESCAPE"}, {28, "VK_CONVERT"}, {29, "VK_NONCONVERT"}, {30, "VK_ACCEPT"},
    {31, "VK_MODECHANGE"}, {32, "VK_SPACE"}, {33, "VK_PRIOR"}, {34, "VK_NEXT"}, {35, "VK_END"}, {36, "VK_HOME"},
    {37, "VK_LEFT"}, {38, "VK_UP"}, {39, "VK_RIGHT"}, {40, "VK_DOWN"}, {41, "VK_SELECT"}, {42, "VK_PRINT"},
    {43, "VK_EXECUTE"}, {44, "VK_SNAPSHOT"}, {45, "VK_INSERT"}, {46, "VK_DELETE"}, {47, "VK_HELP"}, {91, "VK_LWIN"},
    {92, "VK_RWIN"}, {93, "VK_APPS"}, {95, "VK_SLEEP"}, {106, "VK_MULTIPLY"}, {107, "VK_ADD"}, {108, "VK_SEPARATOR"},
    {109, "VK_SUBTRACT"}, {110, "VK_DECIMAL"}, {111, "VK_DIVIDE"}, {144, "VK_NUMLOCK"}, {145, "VK_SCROLL"},
    {146, "VK_OEM_NEC_EQUAL"}, {147, "VK_OEM_FJ_MASSHOU"}, {148, "VK_OEM_FJ_TOUROKU"}, {149, "VK_OEM_FJ_LOYA"},
    {150, "VK_OEM_FJ_ROYA"}, {160, "VK_LSHIFT"}, {161, "VK_RSHIFT"}, {162, "VK_LCONTROL"}, {163, "VK_RCONTROL"},
    {164, "VK_LMENU"}, {165, "VK_RMENU"}, {166, "VK_BROWSER_BACK"}, {167, "VK_BROWSER_FORWARD"},
    {168, "VK_BROWSER_REFRESH"}, {169, "VK_BROWSER_STOP"}, {170, "VK_BROWSER_SEARCH"}, {171, "VK_BROWSER_FAVORITES"},
    {172, "VK_BROWSER_HOME"}, {173, "VK_VOLUME_MUTE"}, {174, "VK_VOLUME_DOWN"}, {175, "VK_VOLUME_UP"},
    {176, "VK_MEDIA_NEXT_TRACK"}, {177, "VK_MEDIA_PREV_TRACK"}, {178, "VK_MEDIA_STOP"}, {179, "VK_MEDIA_PLAY_PAUSE"},
    {180, "VK_LAUNCH_MAIL"}, {181, "VK_LAUNCH_MEDIA_SELECT"}, {182, "VK_LAUNCH_APP1"}, {183, "VK_LAUNCH_APP2"},
    {186, "VK_OEM_1"}, {187, "VK_OEM_PLUS"}, {188, "VK_OEM_COMMA"}, {189, "VK_OEM_MINUS"}, {190, "VK_OEM_PERIOD"},
    {191, "VK_OEM_2"}, {192, "VK_OEM_3"}, {219, "VK_OEM_4"}, {220, "VK_OEM_5"}, {221, "VK_OEM_6"}, {222, "VK_OEM_7"},
    {223, "VK_OEM_8"}, {225, "VK_OEM_AX"}, {226, "VK_OEM_102"}, {227, "VK_ICO_HELP"}, {228, "VK_ICO_00"},
    {229, "VK_PROCESSKEY"}, {230, "VK_ICO_CLEAR"}, {231, "VK_PACKET"},
};

bool gCapturePending = false;
size_t gCaptureIndex = 0;

// A modifier key alone is the start of a combination, not the key awaited.
bool IsModifierKey(UInt8 vk) { return (vk >= 16 && vk <= 18) || (vk >= 160 && vk <= 165); }

}  // namespace

std::string KeystrokeName(const RemoteEvent& e)
{
    const UInt8 code = static_cast<UInt8>(e.argument & 0xFF);
    std::string name;
    char buffer[24];
    // Code 96 is keypad 0 and 105 keypad 9; in the next branch 112 gives F1 and 135 gives F24.
    if (code >= 96 && code <= 105) {
        std::snprintf(buffer, sizeof buffer, "VK_NUMPAD%d", code - 96);
        name = buffer;
    } else if (code >= 112 && code <= 135) {
        std::snprintf(buffer, sizeof buffer, "VK_F%d", code - 111);
        name = buffer;
    } else {
        for (const KeyName& k : kNames)
            if (k.code == code) name = k.name;
        // Letters and digits have codes equal to their characters, so 65 becomes "A".
        if (name.empty()) name.assign(1, static_cast<char>(code));
    }
    std::string s;
    // byte13 is the high byte of the modifier word, so 0x0200 for Shift appears here as 2, 0x0800
    // for Alt as 8 and 0x0100 for Ctrl as 1.
    if (e.byte12 || e.byte13) {
        if (e.byte13 & 2) s += "Shift+";
        if (e.byte13 & 8) s += "Alt+";
        if (e.byte13 & 1) s += "Ctrl+";
    }
    s += name;
    // Return, code 13, is shown as "VK_RETURN 13"; Tab, code 9, gets two spaces before its number.
    if (code <= 32) {
        std::snprintf(buffer, sizeof buffer, "%3d", code);
        s += buffer;
    }
    return s;
}

// A second call replaces the event that was waiting. The index is looked up in the list shown when
// the key arrives, so the window cancels the wait on clicks, before the view can change.
void BeginKeyCapture(size_t index)
{
    gCapturePending = true;
    gCaptureIndex = index;
}

void CancelKeyCapture() { gCapturePending = false; }

bool IsKeyCapturePending() { return gCapturePending; }

// A refused key leaves the wait in place: pressing Shift and then A records A with Shift. Once a
// key is accepted it is used up, even if the index no longer fits the list, in which case nothing
// is stored.
bool CaptureRemoteKey(UInt8 vk, UInt8 scan, UInt16 modifiers)
{
    // Ctrl keeps its usual meaning while a key is awaited.
    if (!gCapturePending || (modifiers & 0x0100) || IsModifierKey(vk)) return false;
    gCapturePending = false;
    {
        RemoteListsHold hold;
        Handle list = CurrentRemoteEventList();
        if (gCaptureIndex < RemoteEventCount(list)) {
            RemoteEvent& e = RemoteEvents(list)[gCaptureIndex];
            // The upper half of the argument is kept. A with scan code 30 makes the lower half
            // 0x1E41.
            e.argument = (e.argument & 0xFFFF0000u) | (static_cast<UInt32>(scan) << 8) | vk;
            e.byte12 = static_cast<UInt8>(modifiers & 0xFF);
            e.byte13 = static_cast<UInt8>(modifiers >> 8);
        }
    }
    MarkRemoteEventsChanged();
    InvalidateRemoteWindow();
    return true;
}

// Works with a key message that is built here and did not come from the queue. An accelerator that
// matches uses it up; otherwise it is posted to the focus window.
void ReplayKeystroke(const RemoteEvent& e)
{
    const UInt8 vk = static_cast<UInt8>(e.argument & 0xFF), scan = static_cast<UInt8>((e.argument >> 8) & 0xFF);
    MSG msg{};
    msg.hwnd = GetFocus();
    msg.message = WM_KEYDOWN;
    msg.wParam = vk;
    // Laid out as Windows does for key messages: scan code from bit 16, and bit 29 set when Alt is
    // held.
    msg.lParam = static_cast<LPARAM>(static_cast<UInt32>(scan) << 16) | ((e.byte13 & 8) ? (1 << 29) : 0);
    msg.time = static_cast<DWORD>(GetMessageTime());
    ReleaseCapture();
    HACCEL table = gAccelerators;
    HACCEL temporary = nullptr;
    // Windows compares an accelerator's Ctrl flag with the real keyboard, where Ctrl is not down
    // during a replay. A table copied without that flag lets Ctrl entries match all the same.
    if ((e.byte13 & 1) && gAccelerators) {
        // The entries that need Ctrl, matched without it; every other entry can never match.
        const int n = CopyAcceleratorTableA(gAccelerators, nullptr, 0);
        std::vector<ACCEL> entries(static_cast<size_t>(std::max(n, 0)));
        // If the copy or the new table fails, `table` is still the program's own, and the key is
        // tried against that.
        if (n > 0 && CopyAcceleratorTableA(gAccelerators, entries.data(), n) == n) {
            for (ACCEL& a : entries) {
                if (a.fVirt & FCONTROL) a.fVirt = static_cast<BYTE>(a.fVirt & ~FCONTROL);
                else a.key = 1;
            }
            temporary = CreateAcceleratorTableA(entries.data(), n);
            if (temporary) table = temporary;
        }
    }
    if (!table || !gMainWindow || !TranslateAcceleratorA(gMainWindow, table, &msg)) PostMessageA(msg.hwnd, msg.message, msg.wParam, msg.lParam);
    // Only the temporary table is destroyed; the program's own stays in use.
    if (temporary) DestroyAcceleratorTable(temporary);
}
