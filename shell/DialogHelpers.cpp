// Dialog helpers: the modal dialog runner, alerts, the dialog-item wrappers, spin controls and
// the in-place text editor.

#include "shell/AboutWindow.h"
#include "shell/HelpTags.h"
#include "shell/DialogHelpers.h"

#include "compose/ScaleLists.h"
#include "editors/dialog_services.h"
#include "media/dialog_services.h"
#include "midi/transport/TempoControl.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/toolbox/MacRoman.h"
#include "platform/win32/WinBackend.h"
#include "shell/AppGlobals.h"
#include "shell/ErrorReporter.h"
#include "shell/MenuBar.h"
#include "shell/MenuCommands.h"
#include "shell/NoteNames.h"
#include "shell/NumberText.h"
#include "shell/PStrings.h"
#include "shell/PlatformUtilities.h"
#include "shell/UserInterfaceHooks.h"
#include "shell/WindowKinds.h"
#include "shell/dialog_services.h"
#include "songdb/Conductor.h"
#include "songdb/KeyByte.h"
#include "songdb/SongModel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Runs dialog-box templates modally and moves values between dialog controls and the program's own
// forms: length-prefixed Mac Roman strings, numbers, bar/beat/clock positions, note and key names.
// A caller's context goes through RunModalDialog into the dialog, where BeginDialogProc hands it
// back to the dialog procedure on later messages. RunModalDialog, RunNestedDialogProc and
// InlineTextEdit each save gModalDialogState, raise it to at least 1 and put it back, so they can
// run inside one another. Spin, list and popup helpers read a control back after changing it,
// since the control applies its own limits. Several helpers pass results through shared scratch
// variables, which the next such call overwrites.
bool gModalOptionBit = false;
SInt16 gDialogOpenWord = 0;
// The texts for ^0 to ^3. They are copies, so the strings given to SetParamText may go away before
// the alert is shown.
Str255 gParamText[4] = {};
void* gCurrentMacDialog = nullptr;
SInt16 gItemHit = 0;
SInt16 gItemBase = 0;
SInt16 gDialogStateWords[3] = {};
// GetCheckedDlgItemInt clears this at the first value out of range and does not set it again, so
// it has to be true before a new set of fields is read.
Boolean gFieldCheckFlag = true;
// The edit control of the running InlineTextEdit, null once that has ended.
HWND gInlineEdit = nullptr;
// How the last in-place edit ended: 0x08 for Tab, with 0x04 added for Shift+Tab. The bits outlive
// the edit, so a caller can move to the next or previous field.
UInt8 gInlineEditFlags = 0;

namespace {

// ---- Text between the window layer (UTF-8) and length-prefixed Mac Roman strings -------------------

std::string ItemText(HWND dlg, int item, int max)
{
    HWND c = GetDlgItem(dlg, item);
    if (!c)
        return {};
    // GetWindowTextA counts the closing zero in its size, hence the extra byte. The string is then
    // cut to the count really copied; text longer than max loses its end.
    std::string s(static_cast<size_t>(max) + 1, '\0');
    int n = GetWindowTextA(c, s.data(), max + 1);
    s.resize(static_cast<size_t>(std::max(0, n)));
    return s;
}

std::string PToUtf8(ConstStr255Param p)
{
    if (!p)
        return {};
    return MacRomanToUtf8(std::string(reinterpret_cast<const char*>(p + 1), p[0]));
}

void Utf8ToP(const std::string& text, StringPtr out)
{
    // Converting comes before cutting, so the limit of 255 counts Mac Roman characters of one byte
    // and not UTF-8 bytes. The caller's buffer needs room for 256 bytes: the length byte and up to
    // 255 characters.
    std::string mac = Utf8ToMacRoman(text);
    if (mac.size() > 255)
        mac.resize(255);
    out[0] = static_cast<UInt8>(mac.size());
    std::memcpy(out + 1, mac.data(), mac.size());
}

void SetItemText(HWND dlg, int item, const char* text) { SetDlgItemTextA(dlg, item, text); }

// ---- Templates from the resource files ----------------------------------------------------------------

bool LoadTemplateResource(UINT id, std::vector<BYTE>* data)
{
    // Resource ids are signed 16-bit numbers, so an id above 32767 wraps to a negative one: 40000
    // asks for -25536.
    Handle h = GetResource(FourCharCode("W32D"), static_cast<SInt16>(static_cast<UInt16>(id)));
    if (!h)
        return false;
    Size size = GetHandleSize(h);
    const BYTE* p = reinterpret_cast<const BYTE*>(*h);
    // The bytes are copied out of the handle, so the template no longer depends on the resource
    // staying in memory.
    data->assign(p, p + size);
    return true;
}

bool FrontIsJukebox()
{
    WindowRecord* front = FrontWindowRecord();
    return front && front->kind == kJukeboxKind;
}

// What RunAlert passes to AlertProc. A kind of 4 or more gives a one-button alert placed over
// another window; place, when set, may move it afterwards.
struct AlertContext {
    SInt16 kind = 0;
    void (*place)(HWND alert) = nullptr;
};

struct ErrorContext {
    Str255 message;
};

}  // namespace

// Has to run before a dialog is created from a template; RunModalDialog calls it each time, so its
// callers need not.
void InstallDialogTemplateLoader() { velto::win32::SetDialogResourceLoader(LoadTemplateResource); }

// ---- Modal dialogs ---------------------------------------------------------------------------------------

void* BeginDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_INITDIALOG)
        SetWindowLongPtrA(dialog, DWLP_USER, lparam);
    void* context = reinterpret_cast<void*>(GetWindowLongPtrA(dialog, DWLP_USER));
    // The template id is kept by the dialog itself: a caller's context need not have room for it.
    if (message == WM_COMMAND && LOWORD(wparam) == kDialogHelpItem && context)
        OpenHelpTopic(static_cast<UInt32>(velto::win32::DialogTemplateId(dialog)));
    return context;
}

// Blocks until the procedure calls EndDialog and returns the value given there, or what
// DialogBoxParamA returns on failure. Since it blocks, a context on the caller's stack stays valid
// for the whole dialog.
INT_PTR RunModalDialog(SInt16 templateId, DLGPROC proc, void* context)
{
    gPendingDragWord = 0;
    bool oldBit = gModalOptionBit;
    gModalOptionBit = true;
    SInt32 oldState = gModalDialogState;
    // While the Error dialog is up (4) a nested dialog keeps that state, so that a second
    // report still beeps instead of opening another Error dialog.
    gModalDialogState = oldState >= kErrorDialogUp ? oldState : 1;
    gDialogOpenWord = 1;
    ShowArrowCursor();
    HideAboutWindow();
    InstallDialogTemplateLoader();
    // The main window may be absent or already destroyed; the dialog then runs without an owner.
    HWND owner = gMainWindow && IsWindow(gMainWindow) ? gMainWindow : nullptr;
    // While the dialog runs its own loop the idle timer only keeps playback going: nothing is
    // opened, redrawn or rebuilt under the dialog.
    ++gModalLevel;
    INT_PTR result = DialogBoxParamA(gAppInstance, MAKEINTRESOURCEA(static_cast<UInt16>(templateId)), owner, proc,
                                     reinterpret_cast<LPARAM>(context));
    --gModalLevel;
    gModalDialogState = oldState;
    // Floating windows come back only after the outermost dialog. A dialog opened from another one
    // finds oldState at 1 or more and leaves them to the outer call.
    if (oldState == 0 && !gDocumentOpening && !FrontIsJukebox())
        ShowFloatingWindows(1);
    gModalOptionBit = oldBit;
    return result;
}

// Sets all four parameters at once. A null one becomes empty, so no text from an earlier alert can
// show up in the next.
void SetParamText(ConstStr255Param a, ConstStr255Param b, ConstStr255Param c, ConstStr255Param d)
{
    ConstStr255Param in[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) {
        if (in[i])
            std::memcpy(gParamText[i], in[i], static_cast<size_t>(in[i][0]) + 1);
        else
            gParamText[i][0] = 0;
    }
}

// Replaces ^0 to ^3 in a control's text with the texts from SetParamText. With "Bass" as the first
// parameter, "Delete ^0?" becomes "Delete Bass?".
void ApplyParamText(HWND dialog, int item)
{
    HWND c = GetDlgItem(dialog, item);
    if (!c)
        return;
    std::string text = ItemText(dialog, item, 256);
    // One pass from left to right: an inserted parameter is never scanned again, so a parameter
    // that itself holds "^0" stays as it is.
    std::string out;
    bool replaced = false;
    for (size_t i = 0; i < text.size() && out.size() < kParamTextLimit; ++i) {
        // Needs a digit from 0 to 3 after the caret, so "^4" and a caret at the very end are
        // copied as they stand.
        if (text[i] == '^' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3') {
            out += PToUtf8(gParamText[text[i + 1] - '0']);
            ++i;
            replaced = true;
        } else {
            out += text[i];
        }
    }
    // Text without a parameter is not written back, so a control with more than the 256 bytes read
    // above keeps its full text.
    if (!replaced)
        return;
    // The loop tests the length before adding, so the last parameter can carry the text past the
    // limit.
    if (out.size() > kParamTextLimit) {
        out.resize(kParamTextLimit);
        // The cut counts bytes and may fall inside a UTF-8 character. Continuation bytes
        // (10xxxxxx) are taken off the end first, then the lead byte they belonged to, so the text
        // does not end in part of a character.
        while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80)
            out.pop_back();
        if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0)
            out.pop_back();
    }
    SetWindowTextA(c, out.c_str());
}

// Serves the alerts that RunAlert opens. The id of the button or link that closes the dialog
// becomes RunAlert's result.
INT_PTR AlertProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* ctx = static_cast<AlertContext*>(BeginDialogProc(dialog, message, wparam, lparam));
    switch (message) {
    case WM_INITDIALOG: {
        SInt16 kind = ctx ? ctx->kind : 0;
        if (kind >= 4) {
            if (HWND two = GetDlgItem(dialog, 2))
                ShowWindow(two, SW_HIDE);
            // Kind 4 goes over the Pulsewright window when there is one; higher kinds, and kind 4
            // without it, go over the active window.
            HWND over = nullptr;
            if (kind == 4 && gPulsewrightWindow)
                over = gPulsewrightWindow->window;
            else
                over = GetActiveWindow();
            PositionWindowOver(dialog, over);
        }
        // Runs after the placing above, so a caller's own position wins.
        if (ctx && ctx->place) ctx->place(dialog);
        // Ids 1 to 3 are the buttons that end the alert, so the search for parameters starts at 4.
        for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            if (GetDlgCtrlID(c) >= 4)
                ApplyParamText(dialog, GetDlgCtrlID(c));
        SetForegroundWindow(dialog);
        return TRUE;
    }
    case WM_COMMAND: {
        WORD id = LOWORD(wparam);
        if (id >= 1 && id <= 3) {
            EndDialog(dialog, id);
            return TRUE;
        }
        return FALSE;
    }
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lparam);
        if (header && (header->code == NM_CLICK || header->code == NM_RETURN)) {
            // Other controls send NM_CLICK as well. Only a link control's notification can be read
            // as an NMLINK, so the class is checked before the cast.
            char cls[16] = {};
            GetClassNameA(header->hwndFrom, cls, sizeof cls);
            if (std::strcmp(cls, WC_LINK) == 0) {
                OpenShellAddress(reinterpret_cast<NMLINK*>(lparam)->item.szUrl);
                // Following a link also closes the alert, with the link control's id as the
                // result.
                EndDialog(dialog, static_cast<INT_PTR>(header->idFrom));
                return TRUE;
            }
        }
        return FALSE;
    }
    default: return FALSE;
    }
}

// The context lives on this stack frame, which is enough because RunModalDialog does not return
// before the dialog has closed.
SInt16 RunAlert(SInt16 templateId, SInt16 kind, void (*place)(HWND))
{
    AlertContext ctx{kind, place};
    return static_cast<SInt16>(RunModalDialog(templateId, AlertProc, &ctx));
}

// Shows the message in item 3 and marks the Error dialog as up. RunModalDialog puts the earlier
// state back once the dialog has closed, so nothing is reset here.
INT_PTR ErrorDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* ctx = static_cast<ErrorContext*>(BeginDialogProc(dialog, message, wparam, lparam));
    switch (message) {
    case WM_INITDIALOG:
        if (ctx)
            SetItemText(dialog, 3, PToUtf8(ctx->message).c_str());
        gModalDialogState = kErrorDialogUp;
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wparam));
            return TRUE;
        }
        return FALSE;
    default: return FALSE;
    }
}

void ShowErrorDialogWindow(ConstStr255Param message)
{
    // Without a display no one sees the dialog: the message goes to the standard error too.
    if (gHeadlessRun && message)
        std::fprintf(stderr, "Error: %s\n", PToUtf8(message).c_str());
    // Zeroed first, so a null message shows as an empty string. A full message of 255 characters
    // plus its length byte just fits.
    ErrorContext ctx{};
    if (message)
        std::memcpy(ctx.message, message, static_cast<size_t>(message[0]) + 1);
    RunModalDialog(kErrorDialogId, ErrorDialogProc, &ctx);
}

// ---- Nested Mac-style dialogs ------------------------------------------------------------------------

namespace {
// One saved level of the Mac-style dialog globals: the state of the outer dialog while an inner
// one runs.
struct NestedFrame {
    void* dialog;
    SInt16 itemHit, itemBase, words[3];
};
NestedFrame gNested[kMaxNestedDialogs];
SInt16 gNestedDepth = 0;
}  // namespace

// Runs proc as an inner dialog and returns its result. The current dialog, item hit, item base and
// state words are pushed before the call and popped after it, so proc may change them freely and
// the outer dialog finds them as it left them. A null proc or a full stack gives kNestingRefused,
// and proc is not run.
SInt32 RunNestedDialogProc(NestedDialogProc proc, void* arg)
{
    if (!proc)
        return kNestingRefused;
    if (gNestedDepth >= kMaxNestedDialogs) {
        // The stack holds four levels; a fifth is refused rather than written past its end.
        SoundBeep(5);
        return kNestingRefused;
    }
    NestedFrame& f = gNested[gNestedDepth++];
    f.dialog = gCurrentMacDialog;
    f.itemHit = gItemHit;
    f.itemBase = gItemBase;
    std::memcpy(f.words, gDialogStateWords, sizeof f.words);
    SInt32 oldState = gModalDialogState;
    gModalDialogState = oldState >= kErrorDialogUp ? oldState : 1;
    // The drawing port belongs to the saved state too: proc may leave another port current, and
    // the outer dialog would then draw into it.
    GrafPtr port = CurrentPort();
    SInt32 result = proc(arg);
    SetPort(port);
    gModalDialogState = oldState;
    // Calls made from within proc have popped their own frames by now, so the top of the stack is
    // the frame pushed above.
    NestedFrame& back = gNested[--gNestedDepth];
    gCurrentMacDialog = back.dialog;
    gItemHit = back.itemHit;
    gItemBase = back.itemBase;
    std::memcpy(gDialogStateWords, back.words, sizeof back.words);
    return result;
}

int NestedDialogDepth() { return gNestedDepth; }

// first and last count from gItemBase: with a base of 10, a range of 1 to 3 accepts hits 11 to 13.
Boolean ItemHitInRange(SInt16 first, SInt16 last)
{
    return gItemHit >= first + gItemBase && gItemHit <= last + gItemBase;
}

// ---- Dialog items ----------------------------------------------------------------------------------------

void SetDlgItemCheck(HWND dlg, int item, Boolean on) { CheckDlgButton(dlg, item, on ? BST_CHECKED : BST_UNCHECKED); }
// A three-state box in its indeterminate state counts as not checked.
Boolean IsDlgItemChecked(HWND dlg, int item) { return IsDlgButtonChecked(dlg, item) == BST_CHECKED; }
void ToggleDlgItemCheck(HWND dlg, int item) { SetDlgItemCheck(dlg, item, !IsDlgItemChecked(dlg, item)); }

// Copies a check box into one bit and leaves the other seven alone: with flags 0x05, bit 1 checked
// gives 0x07, and bit 0 unchecked gives 0x04. A bit outside 0 to 7 changes nothing.
void SetFlagFromDlgCheck(HWND dlg, UInt8* flags, int bit, int item)
{
    if (!flags || bit < 0 || bit > 7)
        return;
    if (IsDlgItemChecked(dlg, item))
        *flags = static_cast<UInt8>(*flags | (1u << bit));
    else
        *flags = static_cast<UInt8>(*flags & ~(1u << bit));
}

// Gives the offset from first, not the control id. With no button checked the result is 0, the
// same as for the first button.
int GetCheckedRadioIndex(HWND dlg, int first, int n)
{
    for (int i = 0; i < n; ++i)
        if (IsDlgItemChecked(dlg, first + i))
            return i;
    return 0;
}

// Compares gItemHit with plain control ids, without the gItemBase that ItemHitInRange adds.
// CheckRadioButton also clears the rest of the group, so the ids from first to last have to belong
// together.
void CheckRadioIfClicked(HWND dlg, int first, int last)
{
    if (gItemHit >= first && gItemHit <= last)
        CheckRadioButton(dlg, first, last, gItemHit);
}

// Mind the argument order: the value comes before the item here, but after it in SetDlgItemInt64
// and SetDlgItemFloat. Both are integers here, so swapped arguments still compile.
void SetDlgItemSigned(HWND dlg, SInt32 value, int item) { SetDlgItemInt(dlg, item, static_cast<UINT>(value), TRUE); }

// Empty or unreadable text, and a number too large for 32 bits, all give 0, which cannot be told
// from a typed 0.
SInt32 GetDlgItemSigned(HWND dlg, int item)
{
    return static_cast<SInt32>(GetDlgItemInt(dlg, item, nullptr, TRUE));
}

void SetDlgItemInt64(HWND dlg, int item, SInt64 value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    SetItemText(dlg, item, text);
}

// Reads as far as the digits go: "12abc" gives 12 and text without a leading number gives 0.
// Values beyond 64 bits stop at the nearest limit.
SInt64 GetDlgItemInt64(HWND dlg, int item)
{
    std::string t = ItemText(dlg, item, 255);
    if (t.empty())
        return 0;
    return static_cast<SInt64>(std::strtoll(t.c_str(), nullptr, 10));
}

// The text is left in gScratchString, where the next user of that buffer overwrites it; copy it if
// it must last. An empty field returns -50, and the scratch string is then empty too.
OSErr GetDlgItemPString(HWND dlg, int item)
{
    std::string t = ItemText(dlg, item, 255);
    Utf8ToP(t, gScratchString);
    return gScratchString[0] == 0 ? -50 : noErr;
}

void SetDlgItemPString(HWND dlg, ConstStr255Param string, int item) { SetItemText(dlg, item, PToUtf8(string).c_str()); }

// buffer must hold at least 32 bytes. A whole number is written without decimals, others with
// four: 3.0 gives "3" and 2.5 gives "2.5000". The size test keeps the cast to int in range.
void FormatFieldFloat(char* buffer, double value)
{
    if (value == std::floor(value) && std::fabs(value) < 2147483648.0)
        std::snprintf(buffer, 32, "%d", static_cast<int>(value));
    else
        std::snprintf(buffer, 32, "%.4f", value);
}

void SetDlgItemFloat(HWND dlg, int item, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    // Zeros are stripped only behind a decimal point: "1.500000" becomes "1.5" and "2.000000"
    // becomes "2.", then "2". The loop stops at the point, so zeros in front of it stay.
    if (std::strchr(text, '.')) {
        size_t n = std::strlen(text);
        while (n > 0 && text[n - 1] == '0')
            text[--n] = 0;
        if (n > 0 && text[n - 1] == '.')
            text[--n] = 0;
    }
    SetItemText(dlg, item, text);
}

double GetDlgItemFloat(HWND dlg, int item)
{
    Str255 p;
    Utf8ToP(ItemText(dlg, item, 255), p);
    return ParseFactor(p);
}

// Reads the selected list entry, not what is typed into the combo's edit field. The fallback is
// returned when the control or a selection is missing, or when the entry does not begin with a
// number.
double GetComboFloat(HWND dlg, int item, double fallback)
{
    HWND c = GetDlgItem(dlg, item);
    if (!c)
        return fallback;
    LRESULT sel = SendMessageA(c, CB_GETCURSEL, 0, 0);
    if (sel < 0)
        return fallback;
    LRESULT len = SendMessageA(c, CB_GETLBTEXTLEN, static_cast<WPARAM>(sel), 0);
    // CB_GETLBTEXT takes no buffer size, so the length has to be checked beforehand against the 32
    // bytes below.
    if (len < 0 || len >= 30)
        return fallback;
    char text[32] = {};
    SendMessageA(c, CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(text));
    char* end = nullptr;
    double v = std::strtod(text, &end);
    return end == text ? fallback : v;
}

long GetDlgItemTenths(HWND dlg, int item)
{
    Str255 p;
    Utf8ToP(ItemText(dlg, item, 255), p);
    return ParseTenths(p);
}

void SetDlgItemTenths(HWND dlg, long value, int item)
{
    Str255 p;
    InsertDecimalPoint(p, value);
    char text[257];
    SetItemText(dlg, item, PToCString(p, text));
}

// The three controls must have consecutive ids, starting at first.
void SetDlgItemsInt3(HWND dlg, long a, long b, long c, int first)
{
    SetDlgItemSigned(dlg, static_cast<SInt32>(a), first);
    SetDlgItemSigned(dlg, static_cast<SInt32>(b), first + 1);
    SetDlgItemSigned(dlg, static_cast<SInt32>(c), first + 2);
}

// Sizes the buffer from the control itself, so long text is not cut at 255 as in the
// length-prefixed readers.
std::string GetDlgItemString(HWND dlg, int item)
{
    HWND c = GetDlgItem(dlg, item);
    return c ? ItemText(dlg, item, std::max(0, GetWindowTextLengthA(c))) : std::string();
}

// Bars and beats are counted from 0 inside the program and from 1 on screen; clocks start at 0 in
// both. Bar 0, beat 0, clock 5 is shown as 1, 1, 5. GetDlgItemsBarBeatClock takes the ones off
// again, so the two have to change together.
void SetDlgItemsBarBeatClock(HWND dlg, SInt32 tick, int first)
{
    SInt32 bar = 0, beat = 0, clock = 0;
    TicksToBarBeatTick(tick, &bar, &beat, &clock);
    SetDlgItemsInt3(dlg, bar + 1, beat + 1, clock, first);
}

SInt32 GetDlgItemsBarBeatClock(HWND dlg, int first)
{
    return BarBeatTickToTicks(GetDlgItemSigned(dlg, first) - 1, GetDlgItemSigned(dlg, first + 1) - 1,
                              GetDlgItemSigned(dlg, first + 2));
}

void SetDlgItemNoteName(HWND dlg, int pitch, int item)
{
    Str255 name;
    FormatNoteName(name, pitch, 0);
    SetDlgItemPString(dlg, name, item);
}

// Callers treat a negative result as text that is not a note name. Parsing may also set
// gTypedAccidentals, which GetDlgItemKeySignature relies on.
int GetDlgItemNoteNumber(HWND dlg, int item)
{
    Str255 p;
    Utf8ToP(ItemText(dlg, item, 255), p);
    int kind = 0;
    return ParseNoteName(p, &kind);
}

void StepDlgPitchField(HWND dlg, int item, int part, Boolean asKey)
{
    int step = StepForPart(part, 0);
    // Stepping stops at the ends of the MIDI note range: 127 stepped up stays 127.
    int pitch = std::clamp(GetDlgItemNoteNumber(dlg, item) + step, 0, 127);
    (void)asKey;  // key names are spelled like note names until the key speller is there
    SetDlgItemNoteName(dlg, pitch, item);
    // Selecting comes after writing, since new text drops the old selection. It also moves the
    // focus to the field.
    SelectAllDlgItemText(dlg, item);
}

// Centers over the parent, else over the owner, else on the primary screen. A window 200 wide over
// a parent from 100 to 500 gets its left edge at 200.
void CenterOverParent(HWND window)
{
    if (!window)
        return;
    HWND parent = GetParent(window);
    if (!parent)
        parent = GetWindow(window, GW_OWNER);
    RECT w, p;
    GetWindowRect(window, &w);
    if (parent)
        GetWindowRect(parent, &p);
    else
        p = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    POINT at{p.left + ((p.right - p.left) - (w.right - w.left)) / 2, p.top + ((p.bottom - p.top) - (w.bottom - w.top)) / 2};
    // The position was worked out in screen coordinates, but SetWindowPos places a child window
    // relative to its parent's client area.
    if (GetWindowLongPtrA(window, GWL_STYLE) & WS_CHILD)
        ScreenToClient(GetParent(window), &at);
    SetWindowPos(window, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Meant for reading several fields in a row: after the first failure, later calls return false at
// once, so the user sees one message and the focus stays on the field at fault. On failure *out is
// not written.
Boolean GetCheckedDlgItemInt(HWND dlg, long min, long max, long* out, int item)
{
    if (!gFieldCheckFlag)
        return gFieldCheckFlag;
    long v = GetDlgItemSigned(dlg, item);
    if (v >= min && v <= max) {
        if (out)
            *out = v;
    } else {
        ShowErrString(27);  // "Value out of range."
        gFieldCheckFlag = false;
        SelectAllDlgItemText(dlg, item);
    }
    return gFieldCheckFlag;
}

void SetTrackbar(HWND dlg, int item, int position, int max)
{
    HWND c = GetDlgItem(dlg, item);
    if (!c)
        return;
    // The range is set before the position, because the trackbar holds the position within its
    // current range. Only the last message asks for a redraw.
    SendMessageA(c, TBM_SETRANGEMIN, FALSE, 0);
    SendMessageA(c, TBM_SETRANGEMAX, FALSE, max);
    SendMessageA(c, TBM_SETPOS, TRUE, position);
    // Longer ranges get a tick at each quarter: a max of 100 puts them 25 apart.
    if (max > 20)
        SendMessageA(c, TBM_SETTICFREQ, static_cast<WPARAM>(max / 4), 0);
}

// An id of 0 means there is nothing to show or hide. Hiding comes first, so two controls sharing
// one place are not visible together.
void ShowHideDlgItems(HWND dlg, int show, int hide)
{
    if (hide)
        if (HWND c = GetDlgItem(dlg, hide))
            ShowWindow(c, SW_HIDE);
    if (show)
        if (HWND c = GetDlgItem(dlg, show))
            ShowWindow(c, SW_SHOWNA);
}

void EnableDlgItemList(HWND dlg, const int* ids, int n, Boolean on)
{
    for (int i = 0; ids && i < n; ++i)
        if (HWND c = GetDlgItem(dlg, ids[i]))
            EnableWindow(c, on);
}

void ShowDlgItemList(HWND dlg, const int* ids, int n, Boolean on)
{
    for (int i = 0; ids && i < n; ++i)
        if (HWND c = GetDlgItem(dlg, ids[i]))
            ShowWindow(c, on ? SW_SHOWNA : SW_HIDE);
}

// A from of 0 with a to of -1 selects everything. Without focus the selection changes but the
// keyboard stays where it is, which the spin helpers use.
void SelectDlgItemText(HWND dlg, int item, int from, int to, Boolean focus)
{
    HWND c = GetDlgItem(dlg, item);
    if (!c)
        return;
    if (focus)
        SetFocus(c);
    SendMessageA(c, EM_SETSEL, static_cast<WPARAM>(from), to);
}

void SelectAllDlgItemText(HWND dlg, int item) { SelectDlgItemText(dlg, item, 0, -1, true); }

void SetComboSelection(HWND dlg, int item, int index) { SendDlgItemMessageA(dlg, item, CB_SETCURSEL, static_cast<WPARAM>(index), 0); }

void TrimComboToThree(HWND combo)
{
    // Removes entries from the end, so the first three stay. A failed delete ends the loop, which
    // would otherwise see the same count forever.
    while (combo && SendMessageA(combo, CB_GETCOUNT, 0, 0) > 3)
        if (SendMessageA(combo, CB_DELETESTRING, static_cast<WPARAM>(SendMessageA(combo, CB_GETCOUNT, 0, 0) - 1), 0) < 0)
            break;
}

// first and last are both included, and selected is an index into the list, not a string id. An id
// without a string still adds an empty entry, so in an unsorted combo entry i matches string first
// + i.
void FillComboFromStrings(HWND dlg, int item, int selected, UINT first, UINT last)
{
    HWND c = GetDlgItem(dlg, item);
    if (!c)
        return;
    SendMessageA(c, CB_RESETCONTENT, 0, 0);
    for (UINT id = first; id <= last; ++id) {
        char text[256] = {};
        LoadStringA(gAppInstance, id, text, sizeof text);
        SendMessageA(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    SendMessageA(c, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

// Adds six strings to list 8 without emptying it first, so a second call on the same dialog would
// add them again.
void FillTriggerKeyList(HWND dlg)
{
    HWND c = GetDlgItem(dlg, 8);
    if (!c)
        return;
    for (UINT id = 440; id <= 445; ++id) {
        char text[256] = {};
        LoadStringA(gAppInstance, id, text, sizeof text);
        SendMessageA(c, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
}

void InvalidateDlgItem(HWND dlg, int item)
{
    HWND c = GetDlgItem(dlg, item);
    if (!c)
        return;
    RECT r;
    GetWindowRect(c, &r);
    // Passing two points converts the whole rectangle. What gets invalidated is the dialog's own
    // area beneath the control, background included.
    MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&r), 2);
    InvalidateRect(dlg, &r, TRUE);
}

// ids is a list of single bytes ended by 0, so it can name controls 1 to 255. Ids without a
// control are skipped.
void MakeSplitButtons(HWND dlg, const UInt8* ids)
{
    for (const UInt8* p = ids; p && *p; ++p) {
        HWND c = GetDlgItem(dlg, *p);
        if (!c)
            continue;
        LONG_PTR style = GetWindowLongPtrA(c, GWL_STYLE);
        DWORD kind = static_cast<DWORD>(style) & BS_TYPEMASK;
        // The button type is one value within the style, not a flag: it is replaced as a whole,
        // and a default button takes the split type that keeps it the default.
        DWORD split = kind == BS_DEFPUSHBUTTON ? BS_DEFSPLITBUTTON : BS_SPLITBUTTON;
        SendMessageA(c, BM_SETSTYLE, static_cast<WPARAM>((style & ~static_cast<LONG_PTR>(BS_TYPEMASK)) | split), TRUE);
    }
}

// Expects the bar, beat and clock fields at consecutive ids from barItem. With 4 beats to the bar
// and 480 ticks to the beat, beats run from 1 to 4 and clocks from 0 to 479. Other items leave the
// spin alone.
void SetBarBeatClockSpinRange(HWND dlg, int item, int spin, int barItem)
{
    int lo = 0, hi = 0;
    if (item == barItem) {
        lo = 1;
        hi = MaxBarNumber();
    } else if (item == barItem + 1) {
        lo = 1;
        hi = static_cast<int>(gConductorState.beatsPerBar);
    } else if (item == barItem + 2) {
        hi = static_cast<int>(gConductorState.ticksPerBeat) - 1;
    } else {
        return;
    }
    // The upper end is raised to lo if need be, so the range is not upside down. SetSpinRange also
    // selects the field and gives it the focus.
    SetSpinRange(dlg, item, spin, lo, std::max(lo, hi));
}

// Breaks a path into at most four lines by the width it takes in dc, so the font must be selected
// there already. Text past 260 bytes is dropped.
std::vector<std::string> WrapPathText(HDC dc, const std::string& full, int width)
{
    std::string rest = full.substr(0, 260);
    std::vector<std::string> lines;
    auto fits = [&](const std::string& s) {
        SIZE sz{};
        GetTextExtentPoint32A(dc, s.c_str(), static_cast<int>(s.size()), &sz);
        return sz.cx <= width;
    };
    while (!rest.empty()) {
        // After three lines the whole rest becomes the fourth, even when it is too wide;
        // DrawWrappedPathText shortens it with an ellipsis.
        if (lines.size() == 3 || fits(rest)) {
            lines.push_back(rest);
            break;
        }
        // Starts at 1 so that each round takes at least one byte, even when nothing fits the
        // width.
        size_t n = 1;
        while (n < rest.size() && fits(rest.substr(0, n + 1)))
            ++n;
        // The break falls before the separator, which then starts the next line. If ten characters
        // of "C:\Songs\Demo" fit, the last separator among them is at index 8, giving "C:\Songs"
        // and "\Demo". A separator at index 0 is no use as a break: it would give an empty line
        // and leave the rest as it was.
        size_t cut = rest.find_last_of("\\ ", n - 1);
        if (cut == std::string::npos || cut == 0)
            cut = n;  // nothing to break before: break where it stops fitting
        lines.push_back(rest.substr(0, cut));
        rest = rest.substr(cut);
    }
    return lines;
}

void DrawWrappedPathText(const DRAWITEMSTRUCT* item)
{
    if (!item || !item->hDC || !item->hwndItem)
        return;
    char text[261] = {};
    GetWindowTextA(item->hwndItem, text, sizeof text);
    HDC dc = item->hDC;
    // The control's font goes in before measuring, so that the widths used for wrapping are those
    // of the text drawn. The old font goes back into the DC at the end.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(item->hwndItem, WM_GETFONT, 0, 0)));
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    RECT r = item->rcItem;
    std::vector<std::string> lines = WrapPathText(dc, text, r.right - r.left);
    SetBkMode(dc, TRANSPARENT);
    for (size_t i = 0; i < lines.size(); ++i) {
        RECT line{r.left, r.top + static_cast<int>(i) * tm.tmHeight, r.right, r.top + static_cast<int>(i + 1) * tm.tmHeight};
        DrawTextA(dc, lines[i].c_str(), static_cast<int>(lines[i].size()), &line,
                  DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | (i + 1 == lines.size() ? DT_PATH_ELLIPSIS : 0));
    }
    SelectObject(dc, old);
}

Boolean IsDoubleClick(DWORD* lastTime)
{
    DWORD now = static_cast<DWORD>(GetMessageTime());
    // The subtraction is unsigned and stays right when the message time wraps: from 0xFFFFFF00 to
    // 0x00000100 is 512 ms. The position of the clicks is not compared.
    bool twice = lastTime && now - *lastTime <= GetDoubleClickTime();
    if (lastTime)
        *lastTime = now;
    return twice;
}

// ---- Spin controls ----------------------------------------------------------------------------------------

int StepForPart(int part, int delta)
{
    switch (part) {
    case 20:
    case 601: return 1;
    case 21:
    case 600: return -1;
    case 0: return delta > 0 ? 1 : delta < 0 ? -1 : 0;
    default: SoundBeep(5); return 0;
    }
}

// Steps from the number in the edit field, so a value just typed counts, and lets the spin control
// apply its range. With a range of 1 to 16 and 16 in the field, a step up asks for 17, the spin
// holds 16, and nothing is written.
void StepDlgSpinValue(HWND dlg, int spin, int delta, int part, int edit)
{
    HWND s = GetDlgItem(dlg, spin);
    if (!s)
        return;
    SInt64 value = GetDlgItemInt64(dlg, edit);
    SInt64 sum = value + StepForPart(part, delta);
    // UDM_SETPOS32 takes 32 bits; without the clamp a larger sum would wrap round to a wrong
    // position.
    SInt64 clamped = std::clamp<SInt64>(sum, INT32_MIN, INT32_MAX);
    SendMessageA(s, UDM_SETPOS32, 0, static_cast<LPARAM>(clamped));
    int lo = 0, hi = 0;
    SendMessageA(s, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lo), reinterpret_cast<LPARAM>(&hi));
    // A spin without an upper bound keeps the sum itself, beyond what 32 bits hold.
    SInt64 now = hi == 0x7FFFFFFF ? sum : static_cast<SInt64>(SendMessageA(s, UDM_GETPOS32, 0, 0));
    if (now == value)
        return;
    SetDlgItemInt64(dlg, edit, now);
    SelectDlgItemText(dlg, edit, 0, -1, false);
}

// The search for "EDIT" within the upper-cased class name also finds rich edit controls. The
// result is 0 when the focus is elsewhere.
int GetFocusedEditId()
{
    HWND f = GetFocus();
    if (!f)
        return 0;
    char cls[64] = {};
    GetClassNameA(f, cls, sizeof cls);
    for (char& c : cls)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return std::strstr(cls, "EDIT") ? GetDlgCtrlID(f) : 0;
}

void StepFocusedSpin(HWND dlg, int spin, int part)
{
    int edit = GetFocusedEditId();
    HWND s = GetDlgItem(dlg, spin);
    if (!edit || !s)
        return;
    // Steps only when the focused field is this spin's buddy, so a key press in one field does not
    // change the value of another.
    HWND buddy = reinterpret_cast<HWND>(SendMessageA(s, UDM_GETBUDDY, 0, 0));
    if (buddy && buddy == GetDlgItem(dlg, edit))
        StepDlgSpinValue(dlg, spin, 0, part, edit);
}

void SetSpinRange(HWND dlg, int edit, int spin, int min, int max)
{
    SelectAllDlgItemText(dlg, edit);
    SendDlgItemMessageA(dlg, spin, UDM_SETRANGE32, static_cast<WPARAM>(min), max);
}

// Brings both sources of a step to one signed number for StepForPart. A spin's notification also
// gives its id; for the wheel, whose delta comes in units of 120, id stays 0. Other messages
// return 0.
int GetSpinOrWheelDelta(HWND dlg, UINT message, WPARAM wparam, LPARAM lparam, int* id)
{
    if (id)
        *id = 0;
    if (message == WM_NOTIFY) {
        auto* nm = reinterpret_cast<NMUPDOWN*>(lparam);
        if (nm && nm->hdr.code == UDN_DELTAPOS) {
            if (id)
                *id = static_cast<int>(nm->hdr.idFrom);
            return nm->iDelta;
        }
        return 0;
    }
    if (message == WM_MOUSEWHEEL)
        return GET_WHEEL_DELTA_WPARAM(wparam);
    return 0;
}

// ---- In-place text editing ------------------------------------------------------------------------------

int InlineTextEdit(HFONT font, HWND parent, InlineEditRequest* request)
{
    if (!parent || !request || !request->text)
        return 0;
    RECT r = request->rect;
    HWND edit = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_CLIPSIBLINGS | ES_AUTOHSCROLL,
                                r.left, r.top, r.right - r.left, r.bottom - r.top, parent,
                                reinterpret_cast<HMENU>(static_cast<LONG_PTR>(kInlineEditId)), gAppInstance, nullptr);
    if (!edit)
        return 0;
    gInlineEdit = edit;
    SInt32 oldState = gModalDialogState;
    gModalDialogState = oldState >= kErrorDialogUp ? oldState : 1;
    gInlineEditFlags &= static_cast<UInt8>(~0x0C);
    SetWindowPos(edit, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    if (font)
        SendMessageA(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // A limit of 0 would mean the control's own largest size, so at least 1 is sent.
    SendMessageA(edit, EM_LIMITTEXT, static_cast<WPARAM>(std::max(1, request->maxLength)), 0);
    SetWindowTextA(edit, request->text);
    HWND oldFocus = SetFocus(edit);
    SendMessageA(edit, EM_SETSEL, 0, -1);

    int result = 0;
    bool accept = false;
    for (;;) {
        MSG m;
        BOOL got = GetMessageA(&m, nullptr, 0, 0);
        if (got <= 0) {
            // This loop has taken WM_QUIT out of the queue; it is posted again so that the outer
            // loops end too.
            if (got == 0)
                PostQuitMessage(static_cast<int>(m.wParam));
            break;
        }
        bool mouse = m.message == WM_LBUTTONDOWN || m.message == WM_RBUTTONDOWN || m.message == WM_NCLBUTTONDOWN;
        if (mouse) {
            // A click outside the edit accepts the text. The message is dropped here, so the click
            // does not also act on what lies under it.
            if (m.hwnd != edit) {
                accept = true;
                break;
            }
            if (m.message == WM_NCLBUTTONDOWN && (request->flags & 1)) {
                accept = true;
                break;
            }
        }
        if (m.message == WM_KEYDOWN && m.hwnd == edit) {
            if (m.wParam == VK_TAB) {
                gInlineEditFlags |= 0x08;
                if (GetKeyState(VK_SHIFT) & 0x8000)
                    gInlineEditFlags |= 0x04;
                accept = true;
                break;
            }
            if (m.wParam == VK_RETURN || m.wParam == 3) {
                accept = true;
                break;
            }
            if (m.wParam == VK_ESCAPE) {
                result = 1;
                break;
            }
            if ((GetKeyState(VK_CONTROL) & 0x8000) && gModalDialogState) {
                UINT command = 0;
                switch (m.wParam) {
                case 'A': SendMessageA(edit, EM_SETSEL, 0, -1); command = 1; break;
                case 'C': command = WM_COPY; break;
                case 'V': command = WM_PASTE; break;
                case 'X': command = WM_CUT; break;
                case 'Z': command = WM_UNDO; break;
                default: break;
                }
                if (command) {
                    // 1 marks Select All, which has already been carried out and has no message of
                    // its own to send.
                    if (command != 1)
                        SendMessageA(edit, command, 0, 0);
                    // The command has run: the key is not handed on, or the edit would act a
                    // second time on its Ctrl character.
                    continue;
                }
            }
        }
        TranslateMessage(&m);
        DispatchMessageA(&m);
        // A dispatched message may have destroyed the edit along with its parent; there is then no
        // text left to read.
        if (!IsWindow(edit))
            break;
        if (m.message == WM_ACTIVATE || m.message == WM_CAPTURECHANGED)
            break;
        if (GetFocus() != edit && GetActiveWindow() != GetAncestor(parent, GA_ROOT))
            break;  // activation moved away
    }
    if (accept && IsWindow(edit)) {
        int max = std::max(0, request->maxLength);
        std::string text(static_cast<size_t>(max) + 1, '\0');
        int n = GetWindowTextA(edit, text.data(), max + 1);
        std::memcpy(request->text, text.data(), static_cast<size_t>(std::max(0, n)));
        request->text[std::max(0, n)] = 0;
        result = 2;
    }
    // The shared state is put back before the control is destroyed, so code that runs during its
    // destruction does not find gInlineEdit pointing at a dying window.
    gModalDialogState = oldState;
    gInlineEdit = nullptr;
    if (IsWindow(edit))
        DestroyWindow(edit);
    if (oldFocus && IsWindow(oldFocus))
        SetFocus(oldFocus);
    return result;
}

// ---- Key fields and the scale button ----------------------------------------------------------------------

Boolean gKeyNameShown = false;

namespace {

// The speller asks for its key through a callback without arguments, so SpellInKey hands the key
// over in this variable.
UInt8 gSpellingKey = 0;
UInt8 SpellingKey() { return gSpellingKey; }

// The letter of a pitch spelled in a key, as the note speller spells it under that key.
void SpellInKey(StringPtr out, int pitch, UInt8 keyByte)
{
    // The callback is shared with the rest of the program: it is replaced for this one name and
    // then put back, or other note names would be spelled in the dialog's key.
    const NoteKeyByteProc saved = GetNoteKeyByteProc();
    gSpellingKey = keyByte;
    SetNoteKeyByteProc(SpellingKey);
    FormatNoteLetter(out, pitch, kSpellByKey);
    SetNoteKeyByteProc(saved);
}

}  // namespace

void SetDlgItemKeyName(HWND dlg, UInt8 keyByte, int item)
{
    // The tonic is spelled with the minor bit cleared: the key's position and spelling alone.
    Str255 name;
    SpellInKey(name, KeyByteTonic(keyByte), static_cast<UInt8>(keyByte & ~kKeyMinorBit));
    SetDlgItemPString(dlg, name, item);
    gKeyNameShown = true;
}

Boolean GetDlgItemKeySignature(HWND dlg, UInt8* out, int item)
{
    // Cleared before parsing, so that an accidental left from an earlier field cannot decide this
    // spelling.
    gTypedAccidentals = 0;
    const int pitch = GetDlgItemNoteNumber(dlg, item);
    if (pitch < 0 || !out)
        return false;
    // A typed flat or sharp decides the spelling; otherwise the key's own.
    const int prefer = (gTypedAccidentals & 1) ? 1 : (gTypedAccidentals & 2) ? 2 : 0;
    *out = MakeKeyByte(pitch % 12, IsMinorScaleMode(), prefer);
    return true;
}

// Builds the name in gScratchString, so text read earlier with GetDlgItemPString is lost.
void SetDlgItemTonicName(HWND dlg, int pitch, int item)
{
    SpellInKey(gScratchString, pitch, MakeKeyByte(pitch, false));
    SetDlgItemPString(dlg, gScratchString, item);
}

int GetDlgItemPitchClass(HWND dlg, int item)
{
    const int pitch = GetDlgItemNoteNumber(dlg, item);
    // Cleared so that the accidental typed here does not carry over to a later reading.
    gTypedAccidentals = 0;
    return pitch < 0 ? pitch : pitch % 12;
}

// Builds the scale menu and stores it in the button's user data, which owns it until the next
// call. It is called again after each choice to move the check mark.
void SetupScalePopupButton(HWND dlg, int item)
{
    HWND button = GetDlgItem(dlg, item);
    if (!button)
        return;
    const UInt8 ids[2] = {static_cast<UInt8>(item), 0};
    // MakeSplitButtons takes ids as bytes ended by 0, so an id outside 1 to 255 cannot be passed
    // to it.
    if (item > 0 && item < 256)
        MakeSplitButtons(dlg, ids);
    HMENU old = reinterpret_cast<HMENU>(GetWindowLongPtrA(button, GWLP_USERDATA));
    if (old && IsMenu(old))
        DisposeMenuTree(old);
    HMENU menu = NewScaleMenu();
    // Stored even when null, so the button does not keep the handle of the menu just disposed.
    SetWindowLongPtrA(button, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(menu));
    if (!menu)
        return;
    const SInt16 current = CurrentScaleItem(&gScaleList);
    const int n = GetMenuItemCount(menu);
    for (int i = 1; i <= n; ++i)
        SetMenuItemChecked(menu, static_cast<SInt16>(i), i == current);
}

void RunScalePopupButton(HWND dlg, int item, UINT message)
{
    HWND button = GetDlgItem(dlg, item);
    if (!button || message != WM_COMMAND)
        return;
    HWND table[1] = {button};
    TrackPopupButtonMenu(dlg, table, static_cast<WORD>(item), 0, static_cast<WORD>(item), nullptr);
    // Menu items count from 1, so 0 means nothing was chosen. Setting the button up again replaces
    // the menu with one that has the new scale checked.
    if (SInt16 chosen = LastPopupButtonChoice(); chosen > 0 && chosen <= ScaleMenuItemCount(gScaleList)) {
        gScaleList.currentId = gScaleList.itemIds[chosen];
        SetupScalePopupButton(dlg, item);
    }
}

// ---- Outputs and tracks -------------------------------------------------------------------------------------

namespace {
// The list of outputs comes from outside through these two functions. FillOutputCombo shows an
// empty list until both are set.
OutputChoiceCountProc gOutputCount = nullptr;
OutputChoiceProc gOutputEntry = nullptr;
}  // namespace

void SetOutputChoiceSource(OutputChoiceCountProc count, OutputChoiceProc entry)
{
    gOutputCount = count;
    gOutputEntry = entry;
}

void FillOutputCombo(HWND dlg, int item, UInt8 kind, UInt16 number)
{
    HWND combo = GetDlgItem(dlg, item);
    if (!combo)
        return;
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    const int n = gOutputCount && gOutputEntry ? gOutputCount() : 0;
    int selected = -1;
    for (int i = 0; i < n; ++i) {
        OutputChoice c;
        if (!gOutputEntry(i, &c))
            continue;
        LRESULT at = SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(c.name.c_str()));
        // Uses the index the combo returned, not i, since the two part once an entry is skipped.
        // The first match wins; with none, the -1 below leaves the combo without a selection.
        if (selected < 0 && c.kind == kind && c.number == number)
            selected = static_cast<int>(at);
    }
    SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

void SetDlgItemTrackName(HWND dlg, int item, int track)
{
    if (track < 0) {
        SetItemText(dlg, item, "");
        return;
    }
    // The name is read through the current track, so the track is switched for a moment. The name
    // is copied before the switch back, after which the pointer need no longer be valid.
    const UInt32 saved = gCurrentTrackNumber;
    SelectTrackNumber(static_cast<UInt32>(track));
    Str255 name;
    const unsigned char* p = GetTrackNameOrUntitled();
    std::memcpy(name, p, static_cast<size_t>(p[0]) + 1);
    SelectTrackNumber(saved);
    SetDlgItemPString(dlg, name, item);
}

// ---- Rectangles, scroll bars and bit names -----------------------------------------------------------------

void GetDlgItemRectToScratch(HWND dlg, int item)
{
    HWND c = GetDlgItem(dlg, item);
    // A missing control leaves an empty rectangle at 0, 0. The result is in the dialog's client
    // coordinates, the form in which InlineEditPString reads gScratchRect for the record's window.
    RECT r{};
    if (c) {
        GetWindowRect(c, &r);
        MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&r), 2);
    }
    gScratchRect = Rect{static_cast<SInt16>(r.top), static_cast<SInt16>(r.left), static_cast<SInt16>(r.bottom),
                        static_cast<SInt16>(r.right)};
}

// Moves the bar for one SB_ code and returns the resulting position, or 0 when there is no usable
// bar. The item is redrawn only if the position changed.
int StepDlgScrollBar(HWND dlg, int item, int part, HWND bar)
{
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    if (!bar || !GetScrollInfo(bar, SB_CTL, &si))
        return 0;
    const int page = std::max(1, static_cast<int>(si.nPage));
    int pos = si.nPos;
    switch (part) {
    case SB_LINEUP: pos -= 1; break;
    case SB_LINEDOWN: pos += 1; break;
    case SB_PAGEUP: pos -= page; break;
    case SB_PAGEDOWN: pos += page; break;
    case SB_THUMBTRACK: pos = si.nTrackPos; break;
    case SB_TOP: pos = si.nMin; break;
    case SB_BOTTOM: pos = si.nMax; break;
    default: return si.nPos;
    }
    const int now = SetScrollPos(bar, SB_CTL, pos, TRUE);
    (void)now;
    // Windows limits the position, so it is read back. With a range of 0 to 99 and a page of 10, a
    // page down from 85 asks for 95 and ends at 90.
    const int after = GetScrollPos(bar, SB_CTL);
    if (after != si.nPos)
        InvalidateDlgItem(dlg, item);
    return after;
}

// The string list that names the bits; with 0, BitsAsNames writes numbers instead.
SInt16 gBitNameListId = 0;

// Lists the set bits of a 128-bit map, lowest bit of each byte first. Bit 9 is mask 0x02 of byte 1
// and is named by string 10; without names, bits 0 and 9 give "1, 10". The length is tested before
// each entry, so the result can run somewhat past 80 bytes.
std::string BitsAsNames(const UInt8 bits[16])
{
    std::string out;
    if (!bits)
        return out;
    for (int n = 0; n < 128 && out.size() <= 80; ++n) {
        if (!(bits[n >> 3] & (1u << (n & 7))))
            continue;
        Str255 name;
        name[0] = 0;
        if (gBitNameListId)
            GetIndString(name, gBitNameListId, static_cast<SInt16>(n + 1));
        if (!out.empty())
            out += ", ";
        out += name[0] ? PToUtf8(name) : std::to_string(n + 1);
    }
    return out;
}

void DrawBitsAsNames(const DRAWITEMSTRUCT* item, const UInt8 bits[16])
{
    if (!item || !item->hDC)
        return;
    RECT r = item->rcItem;
    std::string text = BitsAsNames(bits);
    SetBkMode(item->hDC, TRANSPARENT);
    DrawTextA(item->hDC, text.c_str(), static_cast<int>(text.size()), &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE |
                                                                             DT_END_ELLIPSIS | DT_NOPREFIX);
}

// ---- Table spins ------------------------------------------------------------------------------------------

namespace {
// Borrowed, not copied: the caller's table has to outlive its use by the spin. Positions into it
// count from 1.
const SInt16* gListSpinValues = nullptr;
int gListSpinCount = 0;
int gListSpinPosition = 1;
}  // namespace

void SetListSpinTable(const SInt16* values, int count, int position)
{
    gListSpinValues = values;
    gListSpinCount = values ? std::max(0, count) : 0;
    gListSpinPosition = position;
}

int ListSpinPosition() { return gListSpinPosition; }

// The spin's own range limits the position and should match the table. From position 3, part 20
// moves to position 2 and shows values[1].
void StepListSpin(HWND dlg, int spin, int part, int valueItem, int redrawItem)
{
    HWND s = GetDlgItem(dlg, spin);
    if (!s)
        return;
    // The list runs downwards: up lowers the position.
    SendMessageA(s, UDM_SETPOS32, 0, static_cast<LPARAM>(gListSpinPosition - StepForPart(part, 0)));
    const int now = static_cast<int>(SendMessageA(s, UDM_GETPOS32, 0, 0));
    if (now == gListSpinPosition)
        return;
    gListSpinPosition = now;
    if (gListSpinValues && now >= 1 && now <= gListSpinCount) {
        SetDlgItemSigned(dlg, gListSpinValues[now - 1], valueItem);
        SelectDlgItemText(dlg, valueItem, 0, -1, false);
    }
    InvalidateDlgItem(dlg, redrawItem);
}

// ---- Length-prefixed strings edited in place ---------------------------------------------------------------

int InlineEditPString(InlineEditRecord* record, HFONT font)
{
    if (!record)
        return 0;
    HWND owner = record->window ? record->window : gMainWindow;
    HWND parent = record->inFrameWindow || !record->window ? gMainWindow : record->window;
    if (!parent)
        return 0;
    RECT r{gScratchRect.left, gScratchRect.top, gScratchRect.right, gScratchRect.bottom};
    // When the edit sits in the frame window, the rectangle is converted from the record's window
    // to the frame's coordinates.
    if (owner && owner != parent)
        MapWindowPoints(owner, parent, reinterpret_cast<POINT*>(&r), 2);
    HFONT use = font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    HDC dc = GetDC(parent);
    HGDIOBJ old = SelectObject(dc, use);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(parent, dc);
    // The height follows the font, not the given rectangle: an ascent of 11 and a descent of 3
    // give 18 pixels.
    r.bottom = r.top + tm.tmAscent + tm.tmDescent + 4;

    char text[257] = "";
    std::string shown = PToUtf8(record->text);
    std::strncpy(text, shown.c_str(), 256);
    InlineEditRequest request{text, 256, 0, r};
    const int result = InlineTextEdit(use, parent, &request);
    if (result == 2) {
        Str255 edited;
        Utf8ToP(text, edited);
        // The record's limit is applied after the conversion to Mac Roman, so it counts characters
        // and not UTF-8 bytes. record->text needs maxLength + 1 bytes.
        edited[0] = std::min(edited[0], record->maxLength);
        std::memcpy(record->text, edited, static_cast<size_t>(edited[0]) + 1);
        record->accepted = true;
    }
    return result;
}

// Sets inFrameWindow in the caller's record, where it stays set after the call.
int InlineEditPStringDefault(InlineEditRecord* record)
{
    if (!record)
        return 0;
    record->inFrameWindow = true;
    return InlineEditPString(record, nullptr);
}

// Handles at most rounds waiting messages and returns as soon as the queue is empty, so it does
// not wait. WM_QUIT is posted again for the main loop.
void LetPendingMessagesThrough(int rounds)
{
    MSG msg;
    for (int i = 0; i < rounds && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// Turns a scroll message into a row without limiting it: a line up from row 0 gives -1, so the
// caller has to clamp the result.
int ScrolledRowPosition(WPARAM wparam, int position, int page, int last)
{
    switch (LOWORD(wparam)) {
    case SB_LINEUP: return position - 1;
    case SB_LINEDOWN: return position + 1;
    case SB_PAGEUP: return position - page;
    case SB_PAGEDOWN: return position + page;
    case SB_THUMBTRACK:
    // The thumb position arrives in 16 bits and is read as signed, so this suits lists of up to
    // 32767 rows.
    case SB_THUMBPOSITION: return static_cast<SInt16>(HIWORD(wparam));
    case SB_TOP: return 0;
    case SB_BOTTOM: return last;
    default: return position;
    }
}
