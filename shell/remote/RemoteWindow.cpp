/*
 * Draws the remote event list as a table and turns clicks in it into changes of the events. A
 * click is mapped to a row and a column; the row is selected, and the column decides which popup,
 * number field or dialog opens. Changes from popups and fields go through ChangeEvents, which
 * edits the clicked event, or the selected events of its group, under a RemoteListsHold, then
 * marks the list changed and redraws. Popups work on a copy of the event, so no hold lasts while
 * the user chooses. The header's buttons arrive by RemoteButtonClicked and end in
 * RemoteControlChanged.
 */
#include "shell/remote/RemoteWindow.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "midi/InputPorts.h"
#include "midi/MidiDevices.h"
#include "midi/PortMenu.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/Windows.h"
#include "shell/ColorSchemes.h"
#include "shell/DialogHelpers.h"
#include "shell/FieldEntry.h"
#include "shell/IntegerMath.h"
#include "shell/NoteNames.h"
#include "shell/PStrings.h"
#include "shell/PlatformUtilities.h"
#include "shell/PopupMenu.h"
#include "shell/ScrollBars.h"
#include "shell/WindowGeometry.h"
#include "shell/WindowButtons.h"
#include "shell/WindowKinds.h"
#include "shell/remote/RemoteFiles.h"
#include "shell/remote/RemoteKeys.h"

namespace {

// Left edges of the columns at a text size of 9 points; ScaleRemoteColumns works from these.
constexpr SInt16 kBaseColumns[kColumnCount] = {10, 90, 130, 173, 213, 245, 340, 365, 410, 510, 590, 630};
constexpr SInt16 kCommandNames = 504, kInsertList = 90, kViewList = 5004, kLedList = 167, kFaderList = 221,
                 kModeKindList = 171;

// Insert items (1-based) and what they insert: status, data 1, data 2 (128: any).
struct InsertTemplate {
    int item;
    UInt8 status, data1, data2;
};
// Data 2 is 0x80 throughout, so a new trigger accepts any value there. Pitch bend, aftertouch and
// item 9 have no data 1 to compare and get 0x80 for it too.
constexpr InsertTemplate kInputTemplates[] = {{1, 0x90, 60, 0x80}, {2, 0x80, 60, 0x80}, {3, 0xB0, 1, 0x80},
                                              {4, 0xC0, 1, 0x80},  {5, 0xE0, 0x80, 0x80}, {6, 0xD0, 0x80, 0x80},
                                              {7, 0xA0, 60, 0x80}, {9, 0x60, 0x80, 0x80}};
// Output events: the Insert item of each output kind.
struct OutputTemplate {
    int item;
    UInt8 kind;
};
constexpr OutputTemplate kOutputTemplates[] = {{11, 7},  {12, 8},  {13, 9},  {14, 10}, {15, 11}, {16, 12},
                                               {17, 13}, {18, 14}, {19, 19}, {20, 20}, {21, 21}, {22, 22},
                                               {23, 23}, {24, 24}, {26, 16}, {28, 18}};

bool gActive = false;
// -1 stands for no row, so that the next click can't count as the second of a pair.
int gLastClickRow = -1;
DWORD gLastClickTime = 0;
// Negative until the font has been looked up by the first drawing of text.
short gFont = -1;
size_t gEntryIndex = 0;  // the event whose parameter is being typed
// The note being typed into a note trigger's data-1 field: a note played takes its place.
bool gNoteFieldActive = false;
// Status kind of the trigger whose note is being typed; CommitNoteField changes only events of
// this kind.
UInt8 gNoteFieldKind = 0;
std::vector<FSSpec> gPresetFiles;
std::vector<std::string> gPresetNames;
// Cleared after a preset is saved from the menu, so that the next opening scans the folder again.
bool gPresetsFilled = false;

WindowRecord* Window() { return gRemoteWindow; }

Rect Client() { return ListWindowClient(Window()); }

SInt32 FirstRow() { return std::max<SInt32>(0, GetScrollBarValue(Window(), nullptr, false)); }

std::string ListString(SInt16 id, int index)
{
    Str255 s;
    GetIndString(s, id, static_cast<SInt16>(index));
    return std::string(reinterpret_cast<const char*>(s + 1), s[0]);
}

// The mask drops the "any" bit, so the number passed on stays between 0 and 127.
std::string NoteName(int pitch)
{
    Str255 s;
    FormatNoteName(s, pitch & 0x7F, 0);
    return std::string(reinterpret_cast<const char*>(s + 1), s[0]);
}

// Takes up to four numbers and ignores those the format does not use. The result is cut at 63
// characters.
std::string Format(const char* format, SInt32 a, SInt32 b = 0, SInt32 c = 0, SInt32 d = 0)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, static_cast<int>(a), static_cast<int>(b), static_cast<int>(c), static_cast<int>(d));
    return buffer;
}

COLORREF Sys(int index) { return static_cast<COLORREF>(GetSysColor(index)); }

// A COLORREF has red in its lowest byte and 8 bits per part, while RGBColor wants 16. Multiplying
// by 257 maps the range exactly: 255 becomes 65535 and 0 stays 0.
void Fore(COLORREF c)
{
    RGBColor rgb{static_cast<unsigned short>((c & 0xFF) * 257), static_cast<unsigned short>(((c >> 8) & 0xFF) * 257),
                 static_cast<unsigned short>(((c >> 16) & 0xFF) * 257)};
    RGBForeColor(&rgb);
}

void Fill(const Rect& r, COLORREF c)
{
    Fore(c);
    PaintRect(&r);
}

// Draws one line within a cell, taking characters off the end until it fits. Two pixels are left
// free at the aligned side, and the baseline lies three above the bottom of the row.
void Text(SInt16 left, SInt16 right, SInt16 top, const std::string& s, COLORREF colour, bool slanted = false, bool rightAlign = false)
{
    // The literal is in two parts because a hex escape would otherwise take in the D and e that
    // follow. 0x0B is the length, 11 characters.
    if (gFont < 0) GetFNum(reinterpret_cast<ConstStr255Param>("\x0B" "DejaVu Sans"), &gFont);
    TextFont(gFont);
    TextSize(9);
    TextFace(slanted ? italic : normal);
    Str255 t;
    std::string cut = s;
    while (!cut.empty()) {
        CToPString(cut.substr(0, 255).c_str(), t);
        if (StringWidth(t) <= right - left - 2) break;
        cut.pop_back();
    }
    CToPString(cut.substr(0, 255).c_str(), t);
    Fore(colour);
    TextMode(srcOr);
    const SInt16 x = rightAlign ? static_cast<SInt16>(right - 2 - StringWidth(t)) : static_cast<SInt16>(left + 2);
    MoveTo(x, static_cast<short>(top + kRemoteRowHeight - 3));
    DrawString(t);
}

// No erasing is asked for, since DrawRemoteWindow fills the whole background itself and erasing
// first would only flicker.
void Invalidate()
{
    if (Window() && Window()->window) InvalidateRect(Window()->window, nullptr, FALSE);
}

// To be called after each edit of the shown list. Callers end their hold first.
void Changed()
{
    MarkRemoteEventsChanged();
    UpdateRemoteScroll();
    Invalidate();
}

int InsertItemOfOutputKind(UInt8 kind)
{
    for (const OutputTemplate& t : kOutputTemplates)
        if (t.kind == kind) return t.item;
    return 9;
}

// The list shown, for a change; the caller holds the lists.
RemoteEvent* Events(size_t* count)
{
    Handle list = CurrentRemoteEventList();
    *count = RemoteEventCount(list);
    return RemoteEvents(list);
}

// These kinds keep a choice of two in the low half of the status byte, where other events have a
// channel.
bool IsLedKind(UInt8 kind) { return (kind >= 7 && kind <= 14) || (kind >= 19 && kind <= 24); }

// Applies a change to the clicked event, or to every selected event of its group (input or output).
template <typename Change>
void ChangeEvents(size_t index, bool allSelected, Change change)
{
    {
        RemoteListsHold hold;
        size_t n = 0;
        RemoteEvent* e = Events(&n);
        if (index >= n) return;
        const bool output = IsRemoteOutputEvent(e[index]);
        for (size_t i = 0; i < n; ++i) {
            // The clicked event is taken even when it is not selected. Selected events join only
            // if they are on the same side, input or output, but their kinds may differ, so a
            // change that suits one kind must test for it itself.
            const bool take = i == index || (allSelected && (e[i].flags & kRemoteSelected) && IsRemoteOutputEvent(e[i]) == output);
            if (take) change(e[i]);
        }
    }
    // Reached after the hold has ended. An index past the end returns above and leaves the
    // document unmarked.
    Changed();
}

// A Point holds the vertical part first, hence y before x.
Point ScreenPoint(SInt16 h, SInt16 v)
{
    POINT p{h, v};
    if (Window() && Window()->window) ClientToScreen(Window()->window, &p);
    return Point{static_cast<SInt16>(p.y), static_cast<SInt16>(p.x)};
}

// Rows scrolled out above the table get positions over the header, or negative ones; drawing
// starts at FirstRow and so does not meet them.
SInt16 RowTop(SInt32 row) { return static_cast<SInt16>(kRemoteHeaderHeight + (row - FirstRow()) * kRemoteRowHeight); }

}  // namespace

SInt16 gRemoteColumns[kColumnCount] = {10, 90, 130, 173, 213, 245, 340, 365, 410, 510, 590, 630};

// Starts from the base widths, not the current ones, so repeated calls do not add up rounding
// errors. At 12 points the edge at 90 moves to 120 and the one at 630 to 840; at 9 points or less
// the base widths are used.
void ScaleRemoteColumns(int points)
{
    for (int i = 0; i < kColumnCount; ++i)
        gRemoteColumns[i] = points <= 9 ? kBaseColumns[i] : static_cast<SInt16>(MulDivRound(kBaseColumns[i], points, 9));
    Invalidate();
}

std::string RemoteEventText(const RemoteEvent& e)
{
    const UInt8 kind = e.status & 0xF0;
    const bool any1 = e.data1 & kRemoteAny;
    switch (kind) {
    case 0x90: return std::string(" Note on ") + (any1 ? "any" : NoteName(e.data1));
    case 0x80: return std::string(" Note off ") + (any1 ? "any" : NoteName(e.data1));
    case 0xA0: return std::string(" PAft ") + (any1 ? "any" : NoteName(e.data1));
    case 0xB0: return " Ctrl " + (any1 ? std::string("any") : Format("%03d", e.data1));
    case 0xC0: return " Program " + (any1 ? std::string("any") : Format("%d", e.data1));
    case 0xD0: return " AfterTouch";
    case 0xE0: return " PitchBend";
    case kRemoteBlockNotesKind: return " Block All Notes";
    // Items count from 1, and the text of item n is string n + 1: kind 7 is item 11 and shows
    // string 12.
    case kRemoteOutputKind: return " " + ListString(kInsertList, InsertItemOfOutputKind(e.data1) + 1);
    default: return {};
    }
}

// Bit 0 of the conditions is Shift and bits 1 to 7 are the options. Conditions 0x0B with mode 2
// give "Shift,1,3,Mode2". Modes 1 to 15 are numbered, 16 is Initialize and higher values show as
// Play.
std::string RemoteModifiersText(const RemoteEvent& e)
{
    std::string s;
    // An output of kind 14 without a mode refers to a single option, kept from 0 in byte11: 2
    // shows as "Option3".
    if (IsRemoteOutputEvent(e) && e.data1 == 14 && !e.mode) return Format("Option%d", e.byte11 + 1);
    if (e.conditions & 1) s = "Shift";
    for (int n = 1; n <= 7; ++n)
        if (e.conditions & (1u << n)) {
            if (!s.empty()) s += ",";
            s += static_cast<char>('0' + n);
        }
    if (e.mode) {
        if (!s.empty()) s += ",";
        s += e.mode <= 15 ? Format("Mode%d", e.mode) : (e.mode == 16 ? std::string("Initialize") : std::string("Play"));
    }
    return s;
}

// The low half of the status byte means different things: a channel from 0 for inputs and plain
// outputs, one of two strings for LED kinds, and a track position for kind 18. Block events have
// none and show nothing.
std::string RemoteChannelText(const RemoteEvent& e)
{
    if (IsRemoteOutputEvent(e)) {
        const UInt8 ch = e.status & 0x0F;
        if (IsLedKind(e.data1)) return ListString(kLedList, std::min<int>(ch, 1) + 1);
        // Faders: 1 the track, 2..15 the tracks after it, 0 the master.
        if (e.data1 == 18) return ListString(kFaderList, ch == 0 ? 16 : ch);
        return Format("%d", ch + 1);
    }
    if ((e.status & 0xF0) == kRemoteBlockNotesKind) return {};
    return Format("%d", (e.status & 0x0F) + 1);
}

std::string RemoteCommandText(const RemoteEvent& e)
{
    // A number beyond the known commands can come from a file; it is shown as it is, with no
    // string looked up.
    if (e.action >= kRemoteActionCount) return Format("%d", e.action);
    return ListString(kCommandNames, e.action + 1);
}

// Formats the parameter as each command stores it. Where the number shown is p + 1 the stored
// value counts from 0, and ParameterLimits has to give the matching offset when it is typed in.
std::string RemoteParametersText(const RemoteEvent& e)
{
    const SInt32 p = RemoteParameter(e);
    switch (e.action) {
    case 6: case 19: return Format("%d", p + 1);
    case 20: case 56: case 57: case 67: case 70: case 71: case 72: return Format("%03d", p);
    case 21: case 22: return Format("%04d", p);
    case 23: return "--";
    case 24:
        if (IsRemoteOutputEvent(e)) return NoteName(p) + Format(" %d %d", e.outChannel + 1, e.byte12);
        return NoteName(p);
    case 30: case 31: case 32: case 54: case 55: return Format("%d", p + 1);
    case 48: {
        const UInt32 count = e.argument & 0xFFFF;
        std::string s = "F0 ";
        // Shows the opening F0 and at most three more bytes, within both the message length and
        // the space in the record. A message of six bytes starting F0 43 10 4C reads "F0 43 10 4C
        // p...".
        for (UInt32 i = 1; i < 4 && i < count && i < sizeof e.sysex; ++i) s += Format("%02X ", e.sysex[i]);
        if (count > 4) s += "p...";
        return s;
    }
    // byte12 numbers the options from 1, so option 3 is bit 2 of gRemoteOptions. The max keeps a
    // byte of 0 from shifting by -1.
    case 53: return Format("%d ", e.byte12) + ((gRemoteOptions >> (std::max(1, int(e.byte12)) - 1)) & 1 ? "On" : "Off");
    case 61: return KeystrokeName(e);
    case 66: return ListString(kModeKindList, p == 0 ? 1 : 2).substr(0, 1);
    case 73: {
        std::string s(4, ' ');
        // Four characters packed with the first in the highest byte: 0x41424344 reads "ABCD".
        for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((e.argument >> (24 - 8 * i)) & 0xFF);
        return s;
    }
    case 81: return p >= 8 ? std::string("All") : Format("Arp %d", p + 1);
    default: return {};
    }
}

std::string RemoteRangeText(const RemoteEvent& in)
{
    if (IsRemoteOutputEvent(in)) return {};
    // Worked out on a copy, so that showing a row does not write ranges into the event in the
    // list.
    RemoteEvent e = in;
    EnsureRemoteRanges(e);
    std::string s = Format("%d-%d ", e.inMin, e.inMax);
    const bool toggleKind = (e.action >= 30 && e.action <= 32) || (e.action >= 34 && e.action <= 36);
    if (toggleKind && !(e.flags & kRemoteMapOutput)) return s + "Toggles";
    // Tracks are stored from 0 and shown from 1: 0 to 98 reads "1-99".
    if (e.action == kRemoteSelectTrack) return s + Format("%d-%d", e.outMin + 1, e.outMax + 1);
    return s + Format("%d-%d", e.outMin, e.outMax);
}

// The result has two uses. An empty text means that the event can't have a rectangle, and
// RemoteWindowClick relies on that to leave the dialog closed; "None" means that it can but has
// not been given one.
std::string RemoteRectangleText(const RemoteEvent& e)
{
    const UInt16 a = e.action;
    if (IsRemoteOutputEvent(e) || a == 24 || (a >= 30 && a <= 36) || (a >= 76 && a <= 80) || a == 82) return {};
    if (!e.rectHeight) return "None";
    return Format("R=%d,%d,%d,%d", e.rectX, e.rectY, e.rectWidth, e.rectHeight);
}

// Uses the real button's place, turned from screen into parent coordinates, when the button window
// exists. Otherwise a fixed layout is used, and then `index` must lie between 0 and 4, the size of
// the tables.
Rect RemoteControlRect(int index)
{
    if (index >= 0 && index < kRemoteButtonCount && gRemoteButtons[index]) {
        HWND b = gRemoteButtons[index];
        RECT r{};
        GetWindowRect(b, &r);
        MapWindowPoints(nullptr, GetParent(b), reinterpret_cast<POINT*>(&r), 2);
        return Rect{static_cast<SInt16>(r.top), static_cast<SInt16>(r.left), static_cast<SInt16>(r.bottom),
                    static_cast<SInt16>(r.right)};
    }
    static const SInt16 left[] = {8, 62, 166, 340, 490};
    static const SInt16 width[] = {50, 50, 120, 100, 130};
    const SInt16 l = left[index];
    return Rect{4, l, 20, static_cast<SInt16>(l + width[index])};
}

namespace {

// The header's buttons are their own windows; their texts follow the preset loaded and the
// list shown.
void SyncButtonTexts()
{
    const auto set = [](int index, const std::string& text) {
        HWND b = gRemoteButtons[index];
        if (!b) return;
        char now[256] = "";
        GetWindowTextA(b, now, sizeof now);
        // The text is set only when it differs, so that drawing the window does not repaint the
        // buttons each time.
        if (text != now) SetWindowTextA(b, text.c_str());
    };
    set(2, gRemotePresetName[0] ? gRemotePresetName : "Presets");
    set(4, ListString(kViewList, gRemoteView + 1));
}

void DrawHeader(const Rect& c)
{
    const COLORREF text = Sys(COLOR_BTNTEXT);
    SyncButtonTexts();
    static const char* const labels[] = {"Presets:", "Insert:", "View:"};
    // The three labels stand to the left of buttons 2 to 4, right-aligned up to their edges.
    for (int i = 0; i < 3; ++i) {
        const Rect r = RemoteControlRect(i + 2);
        Text(static_cast<SInt16>(r.left - 50), static_cast<SInt16>(r.left - 2), static_cast<SInt16>(r.top + 1), labels[i], text, false, true);
    }
    static const char* const titles[] = {"Event", "Modifiers", "Device", "Ch.", "Command", "Parameters", "Rectangle", "Pass"};
    static const int at[] = {kColEvent, kColModifiers, kColDevice, kColChannel, kColCommand, kColParameters, kColRectangle, kColPass};
    const SInt16 top = static_cast<SInt16>(kRemoteHeaderHeight - kRemoteRowHeight - 1);
    // Each title reaches to the start of the next titled column. The data-1 and range columns have
    // no title, so "Ch." and "Parameters" extend over them.
    for (int i = 0; i < 8; ++i) {
        const SInt16 right = i + 1 < 8 ? gRemoteColumns[at[i + 1]] : gRemoteColumns[kColEnd];
        Text(gRemoteColumns[at[i]], right, top, titles[i], text);
    }
    Fore(Sys(COLOR_BTNSHADOW));
    MoveTo(c.left, static_cast<short>(kRemoteHeaderHeight - 1));
    LineTo(c.right, static_cast<short>(kRemoteHeaderHeight - 1));
}

}  // namespace

// Paints background, header, visible rows and separators, in that order, so that the separators
// lie over the highlighted rows.
void DrawRemoteWindow(GrafPtr port)
{
    // Connects file loading to this window: from the first drawing on, ListLoaded can have it
    // redrawn.
    if (!gRemoteWindowChanged) gRemoteWindowChanged = InvalidateRemoteWindow;
    Rect all;
    GetPortBounds(port, &all);
    Fill(all, Sys(COLOR_BTNFACE));
    const Rect c = Client();
    DrawHeader(c);
    // Taken after the header is drawn and kept to the end, because `events` points into the list.
    RemoteListsHold hold(1);
    size_t n = 0;
    const RemoteEvent* events = Events(&n);
    for (SInt32 i = FirstRow(); i < static_cast<SInt32>(n); ++i) {
        const SInt16 top = RowTop(i);
        // Rows are laid out downwards, so the first one below the window ends the loop; one that
        // is partly visible is still drawn.
        if (top >= c.bottom) break;
        const RemoteEvent& e = events[i];
        const Rect row{top, c.left, static_cast<SInt16>(top + kRemoteRowHeight), c.right};
        // The highlight appears only while the window is active; the selection itself stays in the
        // flags.
        const bool selected = (e.flags & kRemoteSelected) && gActive;
        if (selected) Fill(row, Sys(COLOR_HIGHLIGHT));
        const bool disabled = e.flags & kRemoteDisabled;
        // Disabled wins over selected: such a row keeps its grey, slanted text on the highlight.
        const COLORREF colour = disabled ? Sys(COLOR_GRAYTEXT) : (selected ? Sys(COLOR_HIGHLIGHTTEXT) : Sys(COLOR_BTNTEXT));
        const SInt16* x = gRemoteColumns;
        Text(x[kColEvent], x[kColModifiers], top, RemoteEventText(e), colour, disabled);
        Text(x[kColModifiers], x[kColDevice], top, RemoteModifiersText(e), colour, disabled);
        std::string device;
        if (IsRemoteOutputEvent(e)) {
            const std::string saved(reinterpret_cast<const char*>(e.portName + 1), std::min<size_t>(e.portName[0], 15));
            // A channel byte of 255 means no output. A name still saved with it is put in
            // brackets, which shows the device that is not connected.
            device = e.outPortChannel == 255 && !saved.empty() ? "[" + saved + "]" : saved;
        } else {
            device = e.portFilter ? std::string(reinterpret_cast<const char*>(e.portName + 1), std::min<size_t>(e.portName[0], 15)) : "all";
        }
        Text(x[kColDevice], x[kColChannel], top, device, colour, disabled);
        // The text stops at the data-1 column, which is left blank here since the event text
        // already names that value. It still takes clicks.
        Text(x[kColChannel], x[kColData1], top, RemoteChannelText(e), colour, disabled);
        Text(x[kColCommand], x[kColParameters], top, RemoteCommandText(e), colour, disabled);
        Text(x[kColParameters], x[kColRange], top, RemoteParametersText(e), colour, disabled);
        Text(x[kColRange], x[kColRectangle], top, RemoteRangeText(e), colour, disabled);
        Text(x[kColRectangle], x[kColPass], top, RemoteRectangleText(e), colour, disabled);
        if (e.flags & kRemotePassResult) {
            // The check mark.
            Fore(colour);
            const short cx = static_cast<short>(x[kColPass] + 10), cy = static_cast<short>(top + 8);
            MoveTo(static_cast<short>(cx - 3), static_cast<short>(cy - 1));
            LineTo(cx, static_cast<short>(cy + 2));
            LineTo(static_cast<short>(cx + 5), static_cast<short>(cy - 4));
        }
        Fore(Sys(COLOR_BTNSHADOW));
        MoveTo(c.left, static_cast<short>(row.bottom - 1));
        LineTo(c.right, static_cast<short>(row.bottom - 1));
    }
    // The column separators.
    Fore(Sys(COLOR_BTNSHADOW));
    for (int col : {kColModifiers, kColDevice, kColChannel, kColCommand, kColParameters, kColRange, kColRectangle, kColPass}) {
        MoveTo(static_cast<short>(gRemoteColumns[col] - 2), static_cast<short>(kRemoteHeaderHeight - kRemoteRowHeight));
        LineTo(static_cast<short>(gRemoteColumns[col] - 2), c.bottom);
    }
}

// Lets a note played on the MIDI input fill the field opened by Data1Popup. It only changes the
// number shown; the events change when the field is committed.
void RemoteWindowIdle()
{
    if (!gNoteFieldActive) return;
    // The field can close without a commit, so the flag is dropped here as well; otherwise played
    // notes would go on being polled.
    if (!IsFieldEntryActive()) {
        gNoteFieldActive = false;
        return;
    }
    UInt8 key = 0, velocity = 0;
    bool played = false;
    {
        RemoteListsHold hold;
        played = PollInputNote(&key, &velocity);
    }
    // Done after the hold has ended.
    if (played) ShowFieldValue(key);
}

void InvalidateRemoteWindow()
{
    UpdateRemoteScroll();
    Invalidate();
}

void ActivateRemoteWindow(bool active)
{
    gActive = active;
    if (active) UpdateRemoteScroll();
    Invalidate();
}

// Packs a template into the trigger word, status highest. Item 1 gives 0x903C8000: note on, note
// 60, any velocity. An unknown item returns before the selection is touched.
OSErr InsertRemoteTemplate(int item)
{
    UInt32 trigger = 0;
    UInt16 action = kRemotePlayStop;
    bool found = false;
    for (const InsertTemplate& t : kInputTemplates)
        if (t.item == item) {
            trigger = (UInt32(t.status) << 24) | (UInt32(t.data1) << 16) | (UInt32(t.data2) << 8);
            found = true;
        }
    for (const OutputTemplate& t : kOutputTemplates)
        if (t.item == item) {
            // The low half of the status starts at 1. By RemoteChannelText that is the second
            // string for an LED kind and the first one for kind 18.
            trigger = (UInt32(0x51) << 24) | (UInt32(t.kind) << 16);
            action = kRemoteNote;
            found = true;
        }
    if (!found) return paramErr;
    SetAllRemoteSelected(false);
    const OSErr err = AddRemoteEvent(trigger, action, 0, 0);
    if (err == noErr) Changed();
    return err;
}

// Changes the flags without redrawing; the caller does that.
void SetAllRemoteSelected(bool on)
{
    RemoteListsHold hold;
    size_t n = 0;
    RemoteEvent* e = Events(&n);
    for (size_t i = 0; i < n; ++i) e[i].flags = static_cast<UInt8>(on ? e[i].flags | kRemoteSelected : e[i].flags & ~kRemoteSelected);
}

void SelectAllRemoteEvents()
{
    SetAllRemoteSelected(true);
    Invalidate();
}

// Tells whether a flag really changed, so that the caller marks the document only then. Events
// already in the wanted state do not count.
bool SetSelectedRemoteDisabled(bool disabled)
{
    bool changed = false;
    RemoteListsHold hold;
    size_t n = 0;
    RemoteEvent* e = Events(&n);
    for (size_t i = 0; i < n; ++i) {
        if (!(e[i].flags & kRemoteSelected)) continue;
        const UInt8 flags = static_cast<UInt8>(disabled ? e[i].flags | kRemoteDisabled : e[i].flags & ~kRemoteDisabled);
        changed |= flags != e[i].flags;
        e[i].flags = flags;
    }
    return changed;
}

void DeleteSelectedRemoteEvents()
{
    {
        RemoteListsHold hold;
        Handle list = CurrentRemoteEventList();
        size_t n = RemoteEventCount(list);
        RemoteEvent* e = RemoteEvents(list);
        size_t kept = 0;
        // Moves the kept events forward over the deleted ones, in their old order. `kept` is never
        // ahead of `i`, so no event is overwritten before it has been looked at.
        for (size_t i = 0; i < n; ++i)
            if (!(e[i].flags & kRemoteSelected)) e[kept++] = e[i];
        // Covers a missing list too, where both counts are 0, so the dispose below is reached only
        // with a real Handle.
        if (kept == n) return;
        if (kept == 0) {
            // A list without events is removed, not kept at length zero. The slot is emptied
            // before the Handle is freed.
            SetRemoteEventList(0, nullptr);
            DisposeHandle(list);
        } else {
            SetHandleSize(list, static_cast<Size>(kept * sizeof(RemoteEvent)));
        }
    }
    // Rows have moved up, so the next click at the same place may meet another event and must not
    // count as a double click.
    gLastClickRow = -1;
    Changed();
}

// Ctrl toggles one row and leaves the rest, Shift extends the selection, and a plain click selects
// this row alone. A row outside the list changes nothing. The caller redraws.
void SelectRemoteRow(int row, bool ctrl, bool shift)
{
    RemoteListsHold hold;
    size_t n = 0;
    RemoteEvent* e = Events(&n);
    if (row < 0 || static_cast<size_t>(row) >= n) return;
    const size_t r = static_cast<size_t>(row);
    if (ctrl) {
        e[r].flags ^= kRemoteSelected;
        return;
    }
    if (shift) {
        // From the nearest selected row to this one.
        long nearest = -1;
        // With rows 2 and 9 selected, Shift on row 5 finds row 2 nearer, at 3 against 4, and
        // selects 2 to 5; row 9 stays selected. At equal distance the upper row is used, and with
        // no selection just the clicked one.
        for (size_t i = 0; i < n; ++i)
            if ((e[i].flags & kRemoteSelected) &&
                (nearest < 0 || std::labs(long(i) - row) < std::labs(nearest - row)))
                nearest = long(i);
        const size_t from = nearest < 0 ? r : std::min(r, size_t(nearest)), to = nearest < 0 ? r : std::max(r, size_t(nearest));
        for (size_t i = from; i <= to; ++i) e[i].flags |= kRemoteSelected;
        return;
    }
    for (size_t i = 0; i < n; ++i) e[i].flags = static_cast<UInt8>(i == r ? e[i].flags | kRemoteSelected : e[i].flags & ~kRemoteSelected);
}

namespace {

// Gives a popup its own copy, so the hold can end before the user is asked for a choice. The list
// may change meanwhile, which is why ChangeEvents tests the index again.
bool CopyEvent(size_t index, RemoteEvent* out)
{
    RemoteListsHold hold(1);
    size_t n = 0;
    const RemoteEvent* e = Events(&n);
    if (index >= n) return false;
    *out = e[index];
    return true;
}

void ModifiersPopup(size_t index, const RemoteEvent& e, Point at)
{
    const bool optionKind = IsRemoteOutputEvent(e) && e.data1 == 14;
    const bool blockKind = (e.status & 0xF0) == kRemoteBlockNotesKind;
    const bool noShift = optionKind || blockKind;
    BeginPopupMenu();
    int first = 0;
    if (!noShift) {
        AppendPopupItemC("Shift");
        if (e.conditions & 1) CheckPopupItem(0);
        first = 1;
    }
    for (int n = 1; n <= 7; ++n) {
        AppendPopupItemC(Format("Option%d", n).c_str());
        const bool on = optionKind ? e.byte11 + 1 == n : (e.conditions & (1u << n)) != 0;
        if (on) CheckPopupItem(first + n - 1);
    }
    AppendPopupItemC("-");
    const int modes = first + 8;
    for (int m = 1; m <= 17; ++m) {
        AppendPopupItemC(m <= 15 ? Format("Mode%d", m).c_str() : (m == 16 ? "Initialize" : "Play"));
        if (e.mode == m) CheckPopupItem(modes + m - 1);
    }
    if (!PopUpChoice(at.h, at.v, -1)) return;
    const int c = PopupChoice();
    // Conditions are flipped in each event separately, so a mixed selection stays mixed.
    ChangeEvents(index, true, [&](RemoteEvent& x) {
        if (!noShift && c == 0) x.conditions ^= 1;
        else if (c >= first && c < first + 7) {
            const int n = c - first + 1;
            if (optionKind) x.byte11 = static_cast<UInt8>(n - 1);
            else x.conditions ^= static_cast<UInt8>(1u << n);
        } else if (c >= modes) {
            const int m = c - modes + 1;
            // Choosing the mode an event already has takes it away again.
            x.mode = x.mode == m ? 0 : static_cast<UInt8>(m);
        }
    });
}

// The record inputs of the MIDI setup, after "all": the trigger's input.
void OutputPopup(size_t index, const RemoteEvent& e, Point at)
{
    // Byte 14 keeps the port kind, byte 15 the port (255: no output).
    gPortMenuOptions = kPortMenuLayers;
    // These globals work both ways: they tell the menu what is current and hold the choice when it
    // returns true.
    gChosenPortKind = e.outPortChannel == 255 ? kPortKindOff : e.outPort;
    gChosenPort = e.outPortChannel == 255 ? 0 : e.outPortChannel;
    if (!PopUpPortMenu(at.h, at.v)) return;
    const UInt8 kind = gChosenPortKind, port = gChosenPort;
    const std::string name = kind == kPortKindOff ? std::string() : GetPortShortName(kind, port);
    ChangeEvents(index, true, [&](RemoteEvent& x) {
        if (!IsRemoteOutputEvent(x)) return;
        x.outPort = kind == kPortKindOff ? 0 : kind;
        x.outPortChannel = kind == kPortKindOff ? 255 : port;
        // Clearing the field first leaves no remains of a longer name. It holds a length byte and
        // at most 15 characters, so a longer name is cut.
        std::memset(x.portName, 0, sizeof x.portName);
        const size_t n = std::min<size_t>(name.size(), 15);
        x.portName[0] = static_cast<UInt8>(n);
        std::memcpy(x.portName + 1, name.data(), n);
    });
}

void DevicePopup(size_t index, const RemoteEvent& e, Point at)
{
    if (IsRemoteOutputEvent(e)) {
        OutputPopup(index, e, at);
        return;
    }
    // Empty inputs are left out of the menu, so a menu position is not a setup index. Item 0 is
    // "all" and item n is slots[n - 1].
    std::vector<const MidiDeviceSlot*> slots;
    BeginPopupMenu();
    AppendPopupItemC("all");
    if (!e.portFilter) CheckPopupItem(0);
    for (const MidiDeviceSlot& s : gMidiSetup.inputs) {
        if (!SlotIdentity(s)) continue;
        slots.push_back(&s);
        AppendPopupItemC(std::string(s.name, strnlen(s.name, sizeof s.name)).c_str());
        if (SlotIdentity(s) == e.portFilter) CheckPopupItem(static_cast<int>(slots.size()));
    }
    if (!PopUpChoice(at.h, at.v, -1)) return;
    const int c = PopupChoice();
    const MidiDeviceSlot* chosen = c > 0 && static_cast<size_t>(c) <= slots.size() ? slots[static_cast<size_t>(c - 1)] : nullptr;
    ChangeEvents(index, true, [&](RemoteEvent& x) {
        if (IsRemoteOutputEvent(x)) return;
        // The name is saved next to the identity so that ResolveInputPort can find the input again
        // when the identity is no longer there.
        x.portFilter = chosen ? SlotIdentity(*chosen) : 0;
        std::memset(x.portName, 0, sizeof x.portName);
        if (chosen) {
            const size_t n = std::min<size_t>(strnlen(chosen->name, sizeof chosen->name), 15);
            x.portName[0] = static_cast<UInt8>(n);
            std::memcpy(x.portName + 1, chosen->name, n);
        }
    });
}

void ChannelPopup(size_t index, const RemoteEvent& e, Point at)
{
    if (IsRemoteOutputEvent(e)) {
        const SInt16 list = IsLedKind(e.data1) ? kLedList : (e.data1 == 18 ? kFaderList : 0);
        // Other output kinds have no list to choose from, and a click does nothing.
        if (!list) return;
        BeginPopupMenu();
        LoadPopupFromStringsAt(list, 0, 0);
        const bool fader = list == kFaderList;
        // The fader list runs from status 1 at item 0 to 15 at item 14, with 0 last at item 15. On
        // the way back, item 15 gives 16, and the mask turns that into 0.
        const int current = fader ? ((e.status & 0x0F) == 0 ? 15 : (e.status & 0x0F) - 1) : (e.status & 0x0F);
        CheckPopupItem(current);
        if (!PopUpChoice(at.h, at.v, current)) return;
        const UInt8 ch = static_cast<UInt8>(fader ? (PopupChoice() + 1) & 0x0F : PopupChoice());
        ChangeEvents(index, true, [&](RemoteEvent& x) {
            if (IsRemoteOutputEvent(x)) x.status = static_cast<UInt8>((x.status & 0xF0) | (ch & 0x0F));
        });
        return;
    }
    if ((e.status & 0xF0) == kRemoteBlockNotesKind) return;
    const SInt16 ch = PopUpChannelChoice(at.h, at.v, static_cast<SInt16>((e.status & 0x0F) + 1), 0xFFFF, 0);
    // The choice counts from 1, so anything outside 1 to 16 is treated as none made.
    if (ch < 1 || ch > 16) return;
    ChangeEvents(index, true, [&](RemoteEvent& x) {
        // The selection may include block events, whose low half is no channel; they are passed
        // over.
        if (IsRemoteInputEvent(x) && (x.status & 0xF0) != kRemoteBlockNotesKind)
            x.status = static_cast<UInt8>((x.status & 0xF0) | (ch - 1));
    });
}

void CommitNoteField(FieldEntry* entry)
{
    gNoteFieldActive = false;
    const UInt8 note = static_cast<UInt8>(std::clamp<SInt32>(entry->value, 0, 127));
    const UInt8 kind = gNoteFieldKind;
    // Changes just the selected events of the kind the field was opened for: a note typed for a
    // note on leaves selected controllers and note offs alone.
    ChangeEvents(gEntryIndex, true, [&](RemoteEvent& x) {
        if ((x.status & 0xF0) == kind) x.data1 = note;
    });
}

// Note on and note off get a number field, which the user may also fill by playing; the other
// kinds that have a data 1 get a menu of 128 values, with note names for polyphonic aftertouch.
void Data1Popup(size_t index, const RemoteEvent& e, Point at, const Rect& cell)
{
    const UInt8 kind = e.status & 0xF0;
    if (IsRemoteOutputEvent(e) || kind == 0xD0 || kind == 0xE0 || kind == kRemoteBlockNotesKind) return;
    if (kind == 0x80 || kind == 0x90) {
        // Typed, or played on the MIDI input.
        gEntryIndex = index;
        gNoteFieldKind = kind;
        gNoteFieldActive = true;
        // A trigger for any note has no number to show, and the field starts at 60.
        BeginNumberField(Window()->port, cell, 1, (e.data1 & kRemoteAny) ? 60 : e.data1, 0, 127, 3, kNumberRight, CommitNoteField);
        return;
    }
    const bool notes = kind == 0xA0;
    BeginPopupMenu();
    SetPopupItemsPerColumn(16);
    for (int v = 0; v < 128; ++v) AppendPopupItemC((notes ? NoteName(v) : Format("%d", v)).c_str());
    // With "any" set, no item is checked or preselected.
    const int current = (e.data1 & kRemoteAny) ? -1 : e.data1;
    if (current >= 0) CheckPopupItem(current);
    if (!PopUpChoice(at.h, at.v, current)) return;
    const UInt8 d1 = static_cast<UInt8>(PopupChoice());
    ChangeEvents(index, true, [&](RemoteEvent& x) {
        if ((x.status & 0xF0) == kind) x.data1 = d1;
    });
}

// Output events may use four commands only. A note off may use all but 20 to 22.
bool CommandAllowed(const RemoteEvent& e, int action)
{
    if (IsRemoteOutputEvent(e)) return action == 20 || action == 24 || action == 48 || action == 60;
    if (action == 48) return true;
    const UInt8 kind = e.status & 0xF0;
    if (kind == 0x80) return action < 20 || action > 22;
    if (kind == 0xB0 || kind == 0xC0 || kind == 0xD0 || kind == 0xA0 || kind == 0xE0) return true;
    return true;
}

void CommandPopup(size_t index, const RemoteEvent& e, Point at)
{
    BeginPopupMenu();
    LoadPopupFromStringsAt(kCommandNames, 0, 0);
    SetPopupItemsPerColumn(28);
    // Commands that don't apply are greyed out but keep their places, because the menu position is
    // the action number itself.
    for (int a = 0; a < kRemoteActionCount; ++a)
        if (!CommandAllowed(e, a)) DisablePopupItem(a);
    if (e.action < kRemoteActionCount) CheckPopupItem(e.action);
    if (!PopUpChoice(at.h, at.v, e.action)) return;
    const UInt16 action = static_cast<UInt16>(PopupChoice());
    ChangeEvents(index, true, [&](RemoteEvent& x) {
        x.action = action;
        // An instance found for the previous parameter must not be kept; 0 makes the event look
        // for its own again.
        if (action == kRemoteEfxParam) x.instance = 0;
        if (action == 17 || action == 18 || action == 28 || action == 29) x.argument = x.argument & 0xFFFF0000u;
        // The parameter is shared by all commands, so one left by the last command may exceed what
        // a controller number can be. It then starts at 0.
        if (action == kRemoteController && RemoteParameter(x) > 127) SetRemoteParameter(x, 0);
        if (action == kRemoteSelectTrack) {
            // Track targets count from 0, so 98 is track 99.
            x.outMin = std::clamp<SInt32>(x.outMin, 0, 98);
            x.outMax = std::clamp<SInt32>(x.outMax, 0, 98);
        }
    });
}

// The limits of a parameter typed in, and how it is stored (minus one for 1-based ones).
bool ParameterLimits(UInt16 action, SInt32* min, SInt32* max, SInt32* offset)
{
    *offset = 0;
    switch (action) {
    case 6: *min = 1, *max = 25000, *offset = 1; return true;
    case 19: *min = 12, *max = 323, *offset = 1; return true;
    case 20: *min = 0, *max = 127; return true;
    case 21: case 22: *min = 0, *max = 16383; return true;
    case 24: *min = 0, *max = 127; return true;
    case 30: case 31: case 32: case 54: case 55: *min = 1, *max = 99, *offset = 1; return true;
    case 53: *min = 1, *max = 7; return true;
    case 56: case 57: case 67: case 70: case 71: case 72: *min = -100, *max = 100; return true;
    default: return false;
    }
}

// The offset travels in the field's context pointer, so no further global is needed. Typing 5 for
// action 30 stores 4. The clicked event alone is changed, even in a larger selection.
void CommitParameter(FieldEntry* entry)
{
    const SInt32 value = entry->value;
    const SInt32 offset = static_cast<SInt32>(reinterpret_cast<intptr_t>(entry->context));
    ChangeEvents(gEntryIndex, false, [&](RemoteEvent& x) {
        // The option number is kept in byte12 and not in the parameter.
        if (x.action == kRemoteToggleOption) x.byte12 = static_cast<UInt8>(value);
        else SetRemoteParameter(x, value - offset);
    });
}

// Chooses the editor that suits the command: a dialog for SysEx, a wait for a key, a menu for mode
// and arpeggio pattern, or a number field for the rest that have limits.
void ParametersClick(size_t index, const RemoteEvent& e, const Rect& cell)
{
    if (e.action == kRemoteSysEx) {
        RunRemoteSysExDialog(index);
        return;
    }
    if (e.action == kRemoteKeystroke) {
        // The cell turns black while the key is awaited.
        BeginKeyCapture(index);
        Fill(cell, RGB(0, 0, 0));
        return;
    }
    if (e.action == kRemoteSetMode || e.action == kRemoteArpPattern) {
        BeginPopupMenu();
        if (e.action == kRemoteSetMode) LoadPopupFromStringsAt(kModeKindList, 0, 0);
        else {
            for (int i = 1; i <= 8; ++i) AppendPopupItemC(Format("Arp %d", i).c_str());
            AppendPopupItemC("All");
        }
        const Point at = ScreenPoint(cell.left, cell.bottom);
        if (!PopUpChoice(at.h, at.v, -1)) return;
        const SInt32 c = PopupChoice();
        // The menu position is stored as it is; for the patterns that makes 8 "All", as
        // RemoteParametersText reads it.
        ChangeEvents(index, false, [&](RemoteEvent& x) { SetRemoteParameter(x, c); });
        return;
    }
    SInt32 min = 0, max = 0, offset = 0;
    if (!ParameterLimits(e.action, &min, &max, &offset)) return;
    SInt32 value = RemoteParameter(e) + offset;
    if (e.action == kRemoteToggleOption) value = std::max<SInt32>(1, e.byte12);
    gEntryIndex = index;
    // An event from a file can hold a value outside the limits, so it is clamped before being
    // shown. An option byte of 0 has already been raised to 1.
    BeginNumberField(Window()->port, cell, 1, std::clamp(value, min, max), min, max, 6, kNumberRight, CommitParameter,
                     reinterpret_cast<void*>(static_cast<intptr_t>(offset)));
}

Point MouseInWindow()
{
    POINT p;
    GetCursorPos(&p);
    if (Window() && Window()->window) ScreenToClient(Window()->window, &p);
    return Point{static_cast<SInt16>(p.y), static_cast<SInt16>(p.x)};
}

// Clamped to the list, so a mouse above or below the table counts as the first or last row.
// `count` must be at least 1, or the upper bound would fall below the lower one; RemoteWindowClick
// returns earlier for an empty list.
int RowUnderMouse(size_t count)
{
    const Point m = MouseInWindow();
    const SInt32 row = FirstRow() + (m.v - kRemoteHeaderHeight) / kRemoteRowHeight;
    return static_cast<int>(std::clamp<SInt32>(row, 0, static_cast<SInt32>(count) - 1));
}

// Follows the pressed mouse: the rows it passes take the pressed row's selection state, or
// (dragging) the event goes where the button is let go.
void FollowPress(size_t row, size_t count, bool drag)
{
    size_t target = row;
    bool selected = true;
    {
        RemoteListsHold hold(1);
        size_t n = 0;
        const RemoteEvent* e = Events(&n);
        // Read after the click has been applied to the selection, so sweeping from a row just
        // selected selects the others.
        if (row < n) selected = (e[row].flags & kRemoteSelected) != 0;
    }
    while (IsMouseStillDown()) {
        const size_t at = static_cast<size_t>(RowUnderMouse(count));
        // Work is done only when the mouse reaches another row.
        if (at == target) continue;
        target = at;
        if (drag) continue;
        {
            RemoteListsHold hold;
            size_t n = 0;
            RemoteEvent* e = Events(&n);
            // The whole span from the pressed row is set each time, so rows skipped by a fast
            // mouse are included. Rows passed earlier keep their state when the mouse moves back.
            for (size_t i = std::min(row, at); i <= std::max(row, at) && i < n; ++i)
                e[i].flags = static_cast<UInt8>(selected ? e[i].flags | kRemoteSelected : e[i].flags & ~kRemoteSelected);
        }
        Invalidate();
        // Paints at once, while the button is still held.
        if (Window()->window) UpdateWindow(Window()->window);
    }
    if (!drag || target == row) return;
    {
        RemoteListsHold hold;
        size_t n = 0;
        RemoteEvent* e = Events(&n);
        // The count dates from the press, so both rows are checked against the list as it is now.
        if (row >= n || target >= n) return;
        const RemoteEvent moved = e[row];
        // Dragging row 2 to 5 moves rows 3 to 5 up by one and puts the event at 5; dragging 4 to 1
        // moves rows 1 to 3 down by one. The event is copied out first because the move overwrites
        // it.
        if (target > row) std::memmove(e + row, e + row + 1, (target - row) * sizeof(RemoteEvent));
        else std::memmove(e + target + 1, e + target, (row - target) * sizeof(RemoteEvent));
        e[target] = moved;
    }
    Changed();
}

}  // namespace

// Carries out a header control. 0 disables and 1 enables the selected events; 2 to 4 take the
// position chosen in their menus, counted from 0.
void RemoteControlChanged(int index, int item)
{
    switch (index) {
    case 0:
    case 1:
        if (SetSelectedRemoteDisabled(index == 0)) Changed();
        break;
    case 2:
        if (item == 0) {
            // Positions 0 to 3 are the fixed entries that ControlClick adds, so the file at index
            // 0 is position 4.
            if (SaveRemotePreset() == noErr) gPresetsFilled = false;
        } else if (item >= 4 && static_cast<size_t>(item - 4) < gPresetFiles.size()) {
            // Read before the alert opens, so a Shift key let go during the alert still means
            // append.
            const bool append = GetKeyState(VK_SHIFT) < 0;
            if (gRemotePresetUnsaved) {
                // Unsaved changes: save them first, go on without, or stay.
                Str255 name, reason;
                CToPString(gRemotePresetName[0] ? gRemotePresetName : "Untitled", name);
                GetIndString(reason, 129, 5);  // "Opening"
                SetParamText(name, reason, nullptr, nullptr);
                const SInt16 answer = RunAlert(510, 0);
                // Answer 2 stays. Answer 1 goes on only if the save succeeded, so a failed or
                // abandoned save does not lose the changes. Any other answer loads without saving.
                if (answer == 2 || (answer == 1 && SaveRemotePreset() != noErr)) {
                    InvalidateRemoteWindow();
                    break;
                }
            }
            LoadRemotePreset(gPresetFiles[static_cast<size_t>(item - 4)], append);
        }
        InvalidateRemoteWindow();
        break;
    case 3: InsertRemoteTemplate(item + 1); break;
    case 4:
        if (item >= 0 && item < 3) gRemoteView = static_cast<SInt16>(item + 1);
        InvalidateRemoteWindow();
        break;
    default: break;
    }
}

namespace {

// The first two buttons act at once; the others open a menu under the button and pass the choice
// on.
void ControlClick(int index)
{
    if (index <= 1) {
        RemoteControlChanged(index, 0);
        return;
    }
    Point at;
    if (HWND b = gRemoteButtons[index]) {
        RECT r{};
        GetWindowRect(b, &r);
        at = Point{static_cast<SInt16>(r.bottom), static_cast<SInt16>(r.left)};
    } else {
        const Rect r = RemoteControlRect(index);
        at = ScreenPoint(r.left, r.bottom);
    }
    BeginPopupMenu();
    int preselect = -1;
    if (index == 2) {
        // The folder is scanned when the menu is first opened, and the result is kept for later
        // openings. The names are cleared first because the scan appends to them, and names and
        // files must share their indices.
        if (!gPresetsFilled) {
            gPresetNames.clear();
            gPresetFiles = ScanRemotePresets(&gPresetNames);
            gPresetsFilled = true;
        }
        AppendPopupItemC("Save Preset As...");
        AppendPopupItemC("-");
        AppendPopupItemC("Load Preset (shift key to append)");
        DisablePopupItem(2);
        AppendPopupItemC("-");
        // These must follow exactly four fixed entries, as RemoteControlChanged subtracts 4 to
        // find the file.
        for (const std::string& n : gPresetNames) AppendPopupItemC(n.c_str());
    } else if (index == 3) {
        LoadPopupFromStringsAt(kInsertList, 1, 0);
    } else {
        LoadPopupFromStringsAt(kViewList, 1, 0);
        CheckPopupItem(gRemoteView - 1);
        preselect = gRemoteView - 1;
    }
    if (!PopUpChoice(at.h, at.v, preselect)) return;
    RemoteControlChanged(index, PopupChoice());
}

}  // namespace

void RemoteButtonClicked(SInt16 index)
{
    if (index < 0 || index >= kRemoteButtonCount) return;
    CancelKeyCapture();
    ControlClick(index);
}

// Handles a press in the table from start to finish, including drags, menus and dialogs. Where the
// press lands decides: left of the event text it drags the row, on the event text it sweeps the
// selection, and further right it edits the cell.
void RemoteWindowClick(EventRecord* event)
{
    WindowRecord* w = Window();
    if (!w || !w->window || !event) return;
    POINT pt{event->where.h, event->where.v};
    ScreenToClient(w->window, &pt);
    const Point p{static_cast<SInt16>(pt.y), static_cast<SInt16>(pt.x)};
    // A click elsewhere ends the wait for a key.
    CancelKeyCapture();
    // The header's buttons take their own clicks.
    if (p.v < kRemoteHeaderHeight) return;
    size_t count = 0;
    {
        RemoteListsHold hold(1);
        Events(&count);
    }
    if (count == 0) return;
    // A click below the last event counts as one on the last row.
    const int row = std::min<int>(static_cast<int>(FirstRow() + (p.v - kRemoteHeaderHeight) / kRemoteRowHeight), static_cast<int>(count) - 1);
    // The time test stands first so that it is called on each click, whichever row was hit.
    const bool twice = IsDoubleClick(&gLastClickTime) && gLastClickRow == row;
    gLastClickRow = row;
    RemoteEvent e{};
    if (!CopyEvent(static_cast<size_t>(row), &e)) return;
    const SInt16* x = gRemoteColumns;
    if (twice && IsRemoteInputEvent(e) && p.h < x[kColRectangle]) {
        // Reset so that a third quick click does not open the dialog again.
        gLastClickTime = 0;
        if ((e.status & 0xF0) != kRemoteBlockNotesKind) RunControllerRangesDialog(static_cast<size_t>(row));
        return;
    }
    const bool ctrl = (event->modifiers & controlKey) != 0, shift = (event->modifiers & shiftKey) != 0;
    // A plain click in a cell of a selected row keeps a larger selection, so that the popup can
    // change all of it. `e` was copied before this click altered the selection, and that earlier
    // state is what the test needs.
    const bool keep = p.h >= x[kColModifiers] && (e.flags & kRemoteSelected) && !ctrl && !shift;
    if (!keep) SelectRemoteRow(row, ctrl, shift);
    Invalidate();
    // Shows the new selection before a menu or drag takes over.
    if (Window()->window) UpdateWindow(Window()->window);
    const SInt16 top = RowTop(row);
    const auto cell = [&](int from, int to) {
        return Rect{top, x[from], static_cast<SInt16>(top + kRemoteRowHeight), x[to]};
    };
    const size_t index = static_cast<size_t>(row);
    if (p.h < x[kColEvent] && !ctrl && !shift) {
        FollowPress(index, count, true);
        return;
    }
    if (p.h < x[kColModifiers] && !ctrl && !shift) {
        FollowPress(index, count, false);
        return;
    }
    // With Ctrl or Shift a click serves the selection only and opens no editor.
    if (p.h < x[kColModifiers] || ctrl || shift) return;
    if (p.h < x[kColDevice]) ModifiersPopup(index, e, ScreenPoint(x[kColModifiers], static_cast<SInt16>(top + kRemoteRowHeight)));
    else if (p.h < x[kColChannel]) DevicePopup(index, e, ScreenPoint(x[kColDevice], static_cast<SInt16>(top + kRemoteRowHeight)));
    else if (p.h < x[kColData1]) ChannelPopup(index, e, ScreenPoint(x[kColChannel], static_cast<SInt16>(top + kRemoteRowHeight)));
    else if (p.h < x[kColCommand])
        Data1Popup(index, e, ScreenPoint(x[kColData1], static_cast<SInt16>(top + kRemoteRowHeight)), cell(kColData1, kColCommand));
    else if (p.h < x[kColParameters]) CommandPopup(index, e, ScreenPoint(x[kColCommand], static_cast<SInt16>(top + kRemoteRowHeight)));
    else if (p.h < x[kColRectangle]) {
        // The range column opens the ranges dialog for inputs that have ranges; for outputs and
        // block events a click there is treated as one on the parameter.
        if (p.h >= x[kColRange] && IsRemoteInputEvent(e) && (e.status & 0xF0) != kRemoteBlockNotesKind) RunControllerRangesDialog(index);
        else ParametersClick(index, e, cell(kColParameters, kColRange));
    } else if (p.h < x[kColPass]) {
        if (IsRemoteInputEvent(e) && !RemoteRectangleText(e).empty()) RunDisplayRectangleDialog(index);
    } else {
        // Affects the clicked event alone, unlike the popups, which change the selection.
        ChangeEvents(index, false, [](RemoteEvent& y) { y.flags ^= kRemotePassResult; });
    }
}
