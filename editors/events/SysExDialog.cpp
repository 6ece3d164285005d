// The System Exclusive Event Edit dialog: a SysEx event's name, start and message as text, in
// hexadecimal. The message is checked before anything is written; a message that is not one
// keeps the dialog open with the text in front.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "editors/events/EventEditor.h"
#include "midi/ArpBankDump.h"
#include "platform/win32/Windows.h"
#include "shell/DialogHelpers.h"
#include "shell/ErrorReporter.h"
#include "shell/ProgressWindow.h"
#include "shell/WindowGeometry.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "songdb/SongRecords.h"

namespace {

// Shows a row's SysEx event as editable text and writes it back when OK is pressed. FillDialog
// turns the stored event into fields, ShowSize follows the typing, and Commit parses the text and
// hands name, tick and message to ReplaceSysExEvent. The event stores its data without the leading
// F0, while the text, the parser and ReplaceSysExEvent work with the whole message from F0 to F7.
// The dialog finds its event by row number, held in a state that EditSysExEvent owns.
constexpr SInt16 kSysExDialogId = 583;
constexpr int kItemName = 3, kItemBar = 4, kItemBeat = 5, kItemClock = 6, kItemData = 17, kItemSaveArp = 18, kItemSize = 20;
constexpr SInt32 kInvalidSysExError = 37;

// Lives on EditSysExEvent's stack while the modal dialog runs. The font is made when the dialog
// opens and stays null if that step is not reached or fails.
struct SysExDialogState {
    int row = -1;
    HFONT font = nullptr;
};

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string ItemText(HWND dialog, int item)
{
    const int n = GetWindowTextLengthA(GetDlgItem(dialog, item));
    // The extra character is room for the terminator, which the count given to GetDlgItemTextA
    // includes; the string is then cut to the text really received.
    std::string s(static_cast<size_t>(std::max(0, n)) + 1, '\0');
    GetDlgItemTextA(dialog, item, s.data(), n + 1);
    s.resize(std::strlen(s.c_str()));
    return s;
}

void ShowSize(HWND dialog)
{
    std::vector<UInt8> message;
    const std::string text = ItemText(dialog, kItemData);
    char size[48];
    if (ParseSysExText(text, &message)) std::snprintf(size, sizeof size, "Size: %u", static_cast<unsigned>(message.size()));
    else std::snprintf(size, sizeof size, "Size: %u", static_cast<unsigned>((text.size() + 1) / 3));
    SetDlgItemTextA(dialog, kItemSize, size);
}

void FillDialog(HWND dialog, const SeqEvent* e)
{
    const auto* x = reinterpret_cast<const SysExEventHeader*>(e);
    const int n = std::min<int>(x->name[0], 14);
    const std::string name(reinterpret_cast<const char*>(x->name + 1), static_cast<size_t>(n));
    SetDlgItemTextA(dialog, kItemName, name.c_str());
    SInt32 bar = 0, beat = 0, clock = 0;
    TicksToBarBeatTick(SInt32(UInt32(e->tick)), &bar, &beat, &clock);
    // Bar and beat count from 0 inside and from 1 in the dialog, so Commit takes the 1 off again;
    // the clock is shown as it is.
    SetDlgItemInt(dialog, kItemBar, static_cast<UINT>(bar + 1), FALSE);
    SetDlgItemInt(dialog, kItemBeat, static_cast<UINT>(beat + 1), FALSE);
    SetDlgItemInt(dialog, kItemClock, static_cast<UINT>(clock), FALSE);
    const UInt32 length = x->dataLength;
    // One byte more than the stored data, with F0 in front; the copy below starts at the second
    // byte.
    std::vector<UInt8> message(size_t(length) + 1, 0xF0);
    if (length) std::memcpy(message.data() + 1, reinterpret_cast<const UInt8*>(e) + sizeof(SysExEventHeader), length);
    SetDlgItemTextA(dialog, kItemData, FormatSysExText(message.data(), static_cast<UInt32>(message.size())).c_str());
    SendMessageA(GetDlgItem(dialog, kItemName), EM_LIMITTEXT, 14, 0);
    ShowSize(dialog);
    // A bank dump of arpeggiator patterns can be saved as presets.
    ShowWindow(GetDlgItem(dialog, kItemSaveArp), IsArpBankDump(message) ? SW_SHOW : SW_HIDE);
}

// The message in the text as arpeggiator presets; a text that is no message is reported.
void SaveAsArp(HWND dialog)
{
    std::vector<UInt8> message;
    if (!ParseSysExText(ItemText(dialog, kItemData), &message)) {
        ReportError(kInvalidSysExError);
        SetFocus(GetDlgItem(dialog, kItemData));
        return;
    }
    const OSErr err = SaveArpBankDump(ConvertArpBankDump(message, gPPQ));
    // Cancelling or stopping the save is the user's own choice and is not reported as an error.
    if (err != noErr && err != userCanceledErr && err != kProgressStopped) ReportError(err);
}

bool Commit(HWND dialog, SysExDialogState* state)
{
    std::vector<UInt8> message;
    if (!ParseSysExText(ItemText(dialog, kItemData), &message)) {
        ReportError(kInvalidSysExError);
        SetFocus(GetDlgItem(dialog, kItemData));
        return false;
    }
    const SInt32 bar = std::clamp<SInt32>(static_cast<SInt32>(GetDlgItemInt(dialog, kItemBar, nullptr, FALSE)), 1, 9999);
    // GetDlgItemInt gives 0 for an empty or unreadable field, so bar and beat are raised to 1 to
    // keep the values passed on from going below 0.
    const SInt32 beat = std::max<SInt32>(1, static_cast<SInt32>(GetDlgItemInt(dialog, kItemBeat, nullptr, FALSE)));
    const SInt32 clock = static_cast<SInt32>(GetDlgItemInt(dialog, kItemClock, nullptr, FALSE));
    ReplaceSysExEvent(state->row, ItemText(dialog, kItemName), BarBeatTickToTicks(bar - 1, beat - 1, clock), message);
    return true;
}

INT_PTR CALLBACK SysExDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* state = static_cast<SysExDialogState*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!state) return FALSE;
    switch (message) {
    case WM_INITDIALOG: {
        // The End row, or a row past it, has no event, and the dialog then closes before it is
        // filled.
        const SeqEvent* e = EventOfRow(state->row);
        if (!e) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        // The message in a fixed-pitch font, so that its bytes line up.
        state->font = CreateFontA(12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, FIXED_PITCH,
                                  "Courier New");
        if (state->font) SendMessageA(GetDlgItem(dialog, kItemData), WM_SETFONT, reinterpret_cast<WPARAM>(state->font), TRUE);
        FillDialog(dialog, e);
        SetFocus(GetDlgItem(dialog, kItemName));
        SendMessageA(GetDlgItem(dialog, kItemName), EM_SETSEL, 0, -1);
        // FALSE tells Windows that the focus has been set here; TRUE would let it move the focus
        // to its default control.
        return FALSE;
    }
    case WM_COMMAND: {
        const int item = LOWORD(wparam);
        if (item == kItemData && HIWORD(wparam) == EN_CHANGE) {
            ShowSize(dialog);
            return TRUE;
        }
        if (item == kItemSaveArp) {
            SaveAsArp(dialog);
            return TRUE;
        }
        if (item == IDOK) {
            if (Commit(dialog, state)) EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (item == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    }
    default: return FALSE;
    }
}

}  // namespace

std::string FormatSysExText(const UInt8* message, UInt32 length)
{
    std::string s;
    // Each byte takes two digits and a space, the last one included.
    s.reserve(size_t(length) * 3);
    char byte[4];
    for (UInt32 i = 0; i < length; ++i) {
        std::snprintf(byte, sizeof byte, "%02X ", message[i]);
        s += byte;
    }
    return s;
}

bool ParseSysExText(const std::string& text, std::vector<UInt8>* message)
{
    // The output is cleared first and filled as tokens are read, so after a false result it may
    // hold part of a message and must not be used.
    message->clear();
    // Tokens of two digits; blanks and line breaks between them are passed over.
    for (size_t i = 0; i < text.size();) {
        if (std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        if (i + 1 >= text.size()) return false;
        const char a = text[i], b = text[i + 1];
        // A token must end at a blank or at the end of the text, so "F043" is refused rather than
        // split in two.
        if (i + 2 < text.size() && !std::isspace(static_cast<unsigned char>(text[i + 2]))) return false;
        const int hi = HexDigit(a), lo = HexDigit(b);
        if (hi >= 0 && lo >= 0) message->push_back(static_cast<UInt8>(hi * 16 + lo));
        else if (a == b && (a == 'N' || a == 'S' || a == 'V')) message->push_back(0);
        else return false;
        i += 2;
    }
    // The length is tested first because front and back need a byte to look at; "F0 F7" is the
    // shortest message accepted.
    if (message->size() < 2 || message->front() != 0xF0 || message->back() != 0xF7) return false;
    // Starts after F0 and stops before F7, the two bytes that may have the high bit set.
    for (size_t i = 1; i + 1 < message->size(); ++i)
        if ((*message)[i] >= 0x80) return false;
    return true;
}

void EditSysExEvent(int row)
{
    const SeqEvent* e = EventOfRow(row);
    // A high nibble of 4 in the status marks a SysEx event; other kinds and the End row open
    // nothing.
    if (!e || (e->status & 0xF0) != 0x40) return;
    SysExDialogState state;
    state.row = row;
    RunModalDialog(kSysExDialogId, SysExDialogProc, &state);
    // Deleted only once the dialog has ended, since the message field draws with this font until
    // then.
    if (state.font) DeleteObject(state.font);
    UpdateEventEditorScroll();
}
