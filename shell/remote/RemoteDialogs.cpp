// The Remote Control window's dialogs: Controller Ranges, Display Rectangle and Remote System
// Exclusive, each on a copy of one event that OK stores back.

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/toolbox/MacResources.h"
#include "platform/win32/Windows.h"
#include "shell/DialogHelpers.h"
#include "shell/ErrorReporter.h"
#include "shell/PStrings.h"
#include "shell/PlatformUtilities.h"
#include "shell/remote/RemoteWindow.h"

namespace {

// Control id of the up-down control that all three dialogs share; StepFocused ignores
// notifications from any other id.
constexpr int kSpin = 16;

// Copies the event out while the lists are held, so the dialog never keeps a pointer into the
// handle. An index at or past the end, or a null list (which counts 0), gives false and leaves the
// output untouched.
bool CopyShown(size_t index, RemoteEvent* out)
{
    RemoteListsHold hold(1);
    Handle list = CurrentRemoteEventList();
    if (index >= RemoteEventCount(list)) return false;
    *out = RemoteEvents(list)[index];
    return true;
}

// Stores the copy back when the event is still there (the list may have changed meanwhile).
void StoreShown(size_t index, const RemoteEvent& e)
{
    {
        // The inner block ends the hold before the change is marked and the window invalidated, so
        // neither of those calls runs with the lists held.
        RemoteListsHold hold;
        Handle list = CurrentRemoteEventList();
        if (index >= RemoteEventCount(list)) return;
        RemoteEvents(list)[index] = e;
    }
    MarkRemoteEventsChanged();
    InvalidateRemoteWindow();
}

// State of one dialog run: the event copy that the controls edit, and the spin limits indexed by
// control id, so min[5] and max[5] bound field 5. A spun field therefore needs an id below 20.
struct DialogState {
    RemoteEvent event{};
    // The field the spin control steps until another one takes the focus; each of the three
    // dialogs has a number field 3.
    int focused = 3;
    SInt32 min[20] = {}, max[20] = {};
};

// One spin control serves whichever number field had the focus last. The delta is subtracted, so a
// field at 10 with iDelta -1 becomes 11, and the result is clamped to that field's limits.
bool StepFocused(HWND d, DialogState* st, LPARAM lparam)
{
    auto* nm = reinterpret_cast<NMUPDOWN*>(lparam);
    if (!nm || nm->hdr.idFrom != static_cast<UINT_PTR>(kSpin) || nm->hdr.code != UDN_DELTAPOS) return false;
    const int f = st->focused;
    SetDlgItemSigned(d, std::clamp<SInt32>(GetDlgItemSigned(d, f) - nm->iDelta, st->min[f], st->max[f]), f);
    // A dialog procedure returns a notification's result through DWLP_MSGRESULT. TRUE for
    // UDN_DELTAPOS keeps the control from changing its own position, so only the field's text
    // carries the value.
    SetWindowLongPtrA(d, DWLP_MSGRESULT, TRUE);
    return true;
}

// Remembers the focus for the listed ids alone. Focus on another control, such as the text field
// 11 of the System Exclusive dialog, leaves the spin on the last number field.
void TrackFocus(DialogState* st, WPARAM wparam, std::initializer_list<int> fields)
{
    if (HIWORD(wparam) != EN_SETFOCUS) return;
    for (int f : fields)
        if (LOWORD(wparam) == f) st->focused = f;
}

// ---- Controller Ranges ----------------------------------------------------------------------

void SetRangeLimits(HWND d, DialogState* st)
{
    // The limits are worked out on a probe that carries the state of box 14 as shown, since the
    // user may have toggled it; the event copy itself keeps its flag until OK.
    RemoteEvent probe = st->event;
    const bool relative = IsDlgItemChecked(d, 14);
    probe.flags = static_cast<UInt8>(relative ? probe.flags | kRemoteRelative : probe.flags & ~kRemoteRelative);
    // Input limits for fields 3 and 4: a pitch bend status gives -8192 to 8191, any other gives
    // -64 to 63 when relative and 0 to 127 when not.
    DefaultRemoteRange(probe, probe.status, &st->min[3], &st->max[3]);
    st->min[4] = st->min[3];
    st->max[4] = st->max[3];
    RemoteOutputLimits(probe, relative, &st->min[5], &st->max[5]);
    st->min[6] = st->min[5];
    st->max[6] = st->max[5];
    const bool map = IsDlgItemChecked(d, 8);
    // The output fields can be edited only while box 8 is checked. Disabled fields keep their
    // text, and OK still reads them.
    EnableWindow(GetDlgItem(d, 5), map);
    EnableWindow(GetDlgItem(d, 6), map);
}

INT_PTR CALLBACK RangesProc(HWND d, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* st = static_cast<DialogState*>(BeginDialogProc(d, message, wparam, lparam));
    if (!st) return FALSE;
    RemoteEvent& e = st->event;
    switch (message) {
    case WM_INITDIALOG: {
        // Four zero ranges stand for "not set" and are filled in on the copy first, so a plain
        // control change event opens with 0 to 127 on both sides.
        EnsureRemoteRanges(e);
        // Track numbers are stored from 0 and shown from 1: a stored outMin of 0 appears as 1, and
        // the OK branch takes the one off again.
        const bool selectTrack = e.action == kRemoteSelectTrack;
        SetDlgItemSigned(d, e.inMin, 3);
        SetDlgItemSigned(d, e.inMax, 4);
        SetDlgItemSigned(d, e.outMin + (selectTrack ? 1 : 0), 5);
        SetDlgItemSigned(d, e.outMax + (selectTrack ? 1 : 0), 6);
        SetDlgItemCheck(d, 8, (e.flags & kRemoteMapOutput) != 0);
        SetDlgItemCheck(d, 13, (e.flags & kRemotePassResult) != 0);
        SetDlgItemCheck(d, 14, (e.flags & kRemoteRelative) != 0);
        SetDlgItemCheck(d, 15, (e.flags & kRemoteToggles) != 0);
        // Has to follow the box settings above, because it reads boxes 8 and 14 from the dialog
        // and not from the event.
        SetRangeLimits(d, st);
        return TRUE;
    }
    case WM_NOTIFY: return StepFocused(d, st, lparam) ? TRUE : FALSE;
    case WM_COMMAND: {
        TrackFocus(st, wparam, {3, 4, 5, 6});
        if ((LOWORD(wparam) == 8 || LOWORD(wparam) == 14) && HIWORD(wparam) == BN_CLICKED) SetRangeLimits(d, st);
        return EndOnOkOrCancel(d, wparam, [&] {
            RemoteRangeChoice c;
            const bool selectTrack = e.action == kRemoteSelectTrack;
            c.inMin = GetDlgItemSigned(d, 3);
            c.inMax = GetDlgItemSigned(d, 4);
            c.outMin = GetDlgItemSigned(d, 5) - (selectTrack ? 1 : 0);
            c.outMax = GetDlgItemSigned(d, 6) - (selectTrack ? 1 : 0);
            c.map = IsDlgItemChecked(d, 8);
            c.pass = IsDlgItemChecked(d, 13);
            c.relative = IsDlgItemChecked(d, 14);
            c.toggles = IsDlgItemChecked(d, 15);
            // The result is true when a number had to be pulled into its range. The pulled-in
            // number is what gets stored, and the beep tells the user so.
            if (StoreRemoteRanges(e, c)) SoundBeep(1);
        });
    }
    default: return FALSE;
    }
}

// ---- Display Rectangle ----------------------------------------------------------------------

INT_PTR CALLBACK RectangleProc(HWND d, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* st = static_cast<DialogState*>(BeginDialogProc(d, message, wparam, lparam));
    if (!st) return FALSE;
    RemoteEvent& e = st->event;
    switch (message) {
    case WM_INITDIALOG:
        for (int f = 3; f <= 6; ++f) st->max[f] = 4096;
        SetDlgItemSigned(d, e.rectX, 3);
        SetDlgItemSigned(d, e.rectY, 4);
        SetDlgItemSigned(d, e.rectWidth, 5);
        SetDlgItemSigned(d, e.rectHeight, 6);
        return TRUE;
    case WM_NOTIFY: return StepFocused(d, st, lparam) ? TRUE : FALSE;
    case WM_COMMAND:
        TrackFocus(st, wparam, {3, 4, 5, 6});
        return EndOnOkOrCancel(d, wparam, [&] {
            // The record keeps one byte per side.
            const auto side = [&](int f) { return static_cast<UInt8>(std::clamp<SInt32>(GetDlgItemSigned(d, f), 0, 255)); };
            // The clamp comes before the cast to a byte: a typed 300 is kept as 255, where a bare
            // cast would wrap it to 44.
            e.rectX = side(3);
            e.rectY = side(4);
            e.rectWidth = side(5);
            e.rectHeight = side(6);
        });
    default: return FALSE;
    }
}

// ---- Remote System Exclusive ----------------------------------------------------------------

std::string SysExText(const RemoteEvent& e)
{
    // The low half of argument is the message length. It is capped at the size of the array, so a
    // larger count cannot read past it.
    const size_t count = std::min<size_t>(e.argument & 0xFFFF, sizeof e.sysex);
    std::string s;
    for (size_t i = 0; i < count; ++i) {
        if (!s.empty()) s += ' ';
        // byte12 is the offset of the byte that the control's value replaces, shown as VV. Zero
        // means there is none, which fits the OK branch refusing a VV in first place.
        if (e.byte12 && i == e.byte12) {
            s += "VV";
            continue;
        }
        static const char* const hex = "0123456789ABCDEF";
        s += hex[e.sysex[i] >> 4];
        s += hex[e.sysex[i] & 15];
    }
    return s;
}

// OK is handled here and not by the shared helper, because text that fails to parse must keep the
// dialog open. The event copy is written only after all checks have passed.
INT_PTR CALLBACK SysExProc(HWND d, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* st = static_cast<DialogState*>(BeginDialogProc(d, message, wparam, lparam));
    if (!st) return FALSE;
    RemoteEvent& e = st->event;
    switch (message) {
    case WM_INITDIALOG: {
        st->min[3] = st->min[14] = 1;
        st->max[3] = st->max[14] = 63;
        SetDlgItemTextA(d, 11, SysExText(e).c_str());
        SetDlgItemSigned(d, std::clamp<SInt32>(e.outChannel, 1, 63), 3);
        SetDlgItemSigned(d, e.byte11 ? e.byte11 : 1, 14);
        return TRUE;
    }
    case WM_NOTIFY: return StepFocused(d, st, lparam) ? TRUE : FALSE;
    case WM_COMMAND: {
        TrackFocus(st, wparam, {3, 14});
        if (LOWORD(wparam) != IDOK) return EndOnOkOrCancel(d, wparam, [] {});
        std::vector<UInt8> bytes;
        int position = 0;
        size_t errorAt = 0;
        const std::string text = GetDlgItemString(d, 11);
        if (!ParseRemoteSysEx(text, &bytes, &position, &errorAt)) {
            // The offending text is selected and the dialog stays.
            SelectDlgItemText(d, 11, static_cast<int>(errorAt), static_cast<int>(errorAt + 1), true);
            SoundBeep(1);
            return TRUE;
        }
        const size_t count = bytes.size();
        // Asks for two bytes or more, no more than the event can hold, and a VV after the first
        // byte. Position 0 comes from a missing VV as well as from a leading one, and both are
        // refused.
        if (count < 2 || count > sizeof e.sysex || position <= 0 || static_cast<size_t>(position) >= count) {
            Str255 message;
            GetIndString(message, 505, 38);
            ShowErrorDialogWindow(message);
            return TRUE;
        }
        // Only the low half takes the length; the upper half, where FinishLearn puts an event's
        // parameter, stays as it was.
        e.argument = (e.argument & 0xFFFF0000u) | static_cast<UInt32>(count);
        e.outChannel = static_cast<UInt8>(std::clamp<SInt32>(GetDlgItemSigned(d, 3), 1, 63));
        e.byte11 = static_cast<UInt8>(std::clamp<SInt32>(GetDlgItemSigned(d, 14), 1, 63));
        e.byte12 = static_cast<UInt8>(position);
        e.byte13 = static_cast<UInt8>(position);
        // Clearing the whole array first leaves no tail of a longer earlier message behind the new
        // bytes.
        std::memset(e.sysex, 0, sizeof e.sysex);
        std::memcpy(e.sysex, bytes.data(), count);
        EndDialog(d, IDOK);
        return TRUE;
    }
    default: return FALSE;
    }
}

// Runs one dialog on a copy of the event and stores it only on IDOK. The lists are not held while
// the dialog is open, which is why StoreShown checks the index a second time.
bool Run(size_t index, SInt16 id, DLGPROC proc)
{
    DialogState st;
    if (!CopyShown(index, &st.event)) return false;
    if (RunModalDialog(id, proc, &st) != IDOK) return false;
    StoreShown(index, st.event);
    return true;
}

}  // namespace

// Starts from 0 to 127, or -127 to 127 when relative, and then lets the action replace one or both
// ends.
void RemoteOutputLimits(const RemoteEvent& e, bool relative, SInt32* min, SInt32* max)
{
    *min = relative ? -127 : 0;
    *max = 127;
    switch (e.action) {
    case 75: *min = -65535, *max = 65535; break;
    case kRemoteSelectTrack: *min = 0, *max = 98; break;
    case kRemoteSelectTrackStep: *min = -98, *max = 98; break;
    case kRemoteSetMode: *max = 16; break;
    case kRemotePitchBend: *min = -8192, *max = 8191; break;
    default: break;
    }
}

bool StoreRemoteRanges(RemoteEvent& e, const RemoteRangeChoice& c)
{
    // The relative flag goes in first, because DefaultRemoteRange reads it from the event to pick
    // the input limits.
    e.flags = static_cast<UInt8>(c.relative ? e.flags | kRemoteRelative : e.flags & ~kRemoteRelative);
    SInt32 inLo = 0, inHi = 0, outLo = 0, outHi = 0;
    DefaultRemoteRange(e, e.status, &inLo, &inHi);
    RemoteOutputLimits(e, c.relative, &outLo, &outHi);
    // The wider end sets both sides: select track, 0 to 98, becomes -98 to 98, and pitch bend
    // becomes -8192 to 8192.
    if (c.relative) {
        // A relative output goes either way up to the limit.
        const SInt32 limit = std::max(std::abs(outLo), std::abs(outHi));
        outLo = -limit;
        outHi = limit;
    }
    bool clamped = false;
    const auto hold = [&](SInt32 v, SInt32 lo, SInt32 hi) {
        const SInt32 r = std::clamp(v, lo, hi);
        clamped |= r != v;
        return r;
    };
    e.inMin = hold(c.inMin, inLo, inHi);
    e.inMax = hold(c.inMax, inLo, inHi);
    e.outMin = hold(c.outMin, outLo, outHi);
    e.outMax = hold(c.outMax, outLo, outHi);
    bool map = c.map;
    // For a controller event the box is overruled: mapping is on exactly when the ranges differ
    // from 0 to 127 on both sides, so an output of 0 to 100 turns it on.
    if (e.action == kRemoteController) map = !(e.inMin == 0 && e.inMax == 127 && e.outMin == 0 && e.outMax == 127);
    e.flags = static_cast<UInt8>(map ? e.flags | kRemoteMapOutput : e.flags & ~kRemoteMapOutput);
    e.flags = static_cast<UInt8>(c.pass ? e.flags | kRemotePassResult : e.flags & ~kRemotePassResult);
    e.flags = static_cast<UInt8>(c.toggles ? e.flags | kRemoteToggles : e.flags & ~kRemoteToggles);
    return clamped;
}

// Reads pairs of hex digits, with or without spaces, commas and tabs between pairs. "F0 7F VV F7"
// gives the bytes F0 7F 00 F7 and a value position of 2.
bool ParseRemoteSysEx(const std::string& text, std::vector<UInt8>* bytes, int* valuePosition, size_t* errorAt)
{
    bytes->clear();
    *valuePosition = 0;
    size_t i = 0;
    const auto digit = [](char ch) -> int {
        if (ch >= '0' && ch <= '9') return ch - '0';
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
        return -1;
    };
    while (i < text.size()) {
        const char ch = text[i];
        if (ch == ' ' || ch == ',' || ch == '\t') {
            ++i;
            continue;
        }
        if (i + 1 < text.size() && std::toupper(static_cast<unsigned char>(ch)) == 'V' &&
            std::toupper(static_cast<unsigned char>(text[i + 1])) == 'V') {
            if (*valuePosition) {
                *errorAt = i;
                return false;
            }
            *valuePosition = static_cast<int>(bytes->size());
            // The zero holds the value's place, so the offsets of the bytes after it are those of
            // the finished message.
            bytes->push_back(0);
            i += 2;
            continue;
        }
        const int hi = digit(ch);
        // A lone last digit counts as a bad pair. The error position is that of the digit at
        // fault: for "F0 7G" it is 4, the G.
        const int lo = i + 1 < text.size() ? digit(text[i + 1]) : -1;
        if (hi < 0 || lo < 0) {
            *errorAt = hi < 0 ? i : i + 1;
            return false;
        }
        bytes->push_back(static_cast<UInt8>(hi * 16 + lo));
        i += 2;
    }
    return true;
}

bool RunControllerRangesDialog(size_t index) { return Run(index, 558, RangesProc); }
bool RunDisplayRectangleDialog(size_t index) { return Run(index, 555, RectangleProc); }
bool RunRemoteSysExDialog(size_t index) { return Run(index, 586, SysExProc); }
