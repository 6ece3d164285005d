// Favourite controllers and Find Program (see the header).

#include "songdb/FavoriteControllers.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "editors/sequence/ControlStrip.h"
#include "editors/sequence/SongRefresh.h"
#include "midi/MidiMessages.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacRoman.h"
#include "platform/toolbox/MacResources.h"
#include "platform/vst/VstApi.h"
#include "platform/win32/Windows.h"
#include "plugins/PluginInstance.h"
#include "plugins/PluginTable.h"
#include "shell/DialogHelpers.h"
#include "shell/EditorPanes.h"
#include "shell/ErrorReporter.h"
#include "shell/PStrings.h"
#include "shell/Preferences.h"
#include "songdb/MixerTable.h"
#include "songdb/ProgramNames.h"
#include "songdb/SongModel.h"

// Result rows shared by the search, the list and ApplyFindResult. The list holds no text of its
// own: a list row number is an index into this vector, and a negative set marks a preset of the
// track's plug-in.
std::vector<FindResult> gFindResults;
std::string gLastFindText;

namespace {

constexpr SInt16 kFavoritesDialog = 538;
constexpr SInt16 kFindDialog = 606;
constexpr ResID kFavoritesRecord = 200;
constexpr ResID kControllerNamesRecord = 500;
constexpr int kMaxControllerName = 40;
// Limit in bytes for the remembered text and, through Upper, for both sides of a comparison.
constexpr size_t kMaxFindText = 63;

enum : int {
    kFavList = 3,
    kFavScroll = 4,
};
// Items 1 and 2 are also Windows' IDOK and IDCANCEL, so Escape arrives as kFindCancel, while the
// button that applies a row is item 3.
enum : int {
    kFindButton = 1,
    kFindCancel = 2,
    kFindOk = 3,
    kFindText = 7,
    kFindList = 8,
};

// One bit per controller, lowest bit first: controller 74 is bit 2 of byte 9. The 16-byte maps
// cover n from 0 to 127, and nothing here checks the range.
bool IsFavourite(const UInt8* bits, int n) { return (bits[n / 8] >> (n % 8)) & 1; }
void SetFavourite(UInt8* bits, int n, bool on)
{
    if (on) bits[n / 8] = static_cast<UInt8>(bits[n / 8] | 1u << (n % 8));
    else bits[n / 8] = static_cast<UInt8>(bits[n / 8] & ~(1u << (n % 8)));
}

// What the favourites dialog works on. The bits are a private copy, so Cancel can drop them; the
// names are edited directly in the live list, which is why OpenFavoriteControllers takes a backup
// first.
struct FavoritesState {
    UInt8 bits[16] = {};
    Handle names = nullptr;  // the list being edited (gControllerNames while the dialog is up)
    int lineHeight = 12;
    int scroll = 0;
    // Row of the last single click, or -1 before the first. A double click opens the name editor
    // when it lands on this same row.
    int lastRow = -1;
    bool namesChanged = false;
    std::string title;
};

// Counts whole rows: a list 200 pixels high with 13-pixel lines gives 15. The minimum of 1 keeps a
// very low list from yielding an empty page.
int VisibleRows(HWND dialog, const FavoritesState* st)
{
    RECT r{};
    GetClientRect(GetDlgItem(dialog, kFavList), &r);
    return std::max(1, static_cast<int>(r.bottom - r.top) / st->lineHeight);
}

// Scrolling goes through here, so the stored top row, the scroll bar and the drawn list stay in
// step. Callers may pass positions out of range: with 20 visible rows the top row is held within 0
// to 108.
void SetFavScroll(HWND dialog, FavoritesState* st, int position)
{
    const int page = VisibleRows(dialog, st);
    st->scroll = std::clamp(position, 0, std::max(0, 128 - page));
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    // The maximum is the last row, not the last top row. Windows itself stops the thumb at nMax -
    // nPage + 1, which for a page of 20 is 108, the same limit as the clamp above.
    info.nMax = 127;
    info.nPage = static_cast<UINT>(page);
    info.nPos = st->scroll;
    SetScrollInfo(GetDlgItem(dialog, kFavScroll), SB_CTL, &info, TRUE);
    InvalidateRect(GetDlgItem(dialog, kFavList), nullptr, TRUE);
}

void DrawFavorites(HWND dialog, const DRAWITEMSTRUCT* di, const FavoritesState* st)
{
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(di->hDC, &di->rcItem, white);
    DeleteObject(white);
    // The dialog's font is the one lineHeight was measured with, so text and row pitch agree. The
    // old font goes back into the device context at the end.
    HGDIOBJ oldFont = SelectObject(di->hDC, reinterpret_cast<HGDIOBJ>(SendMessageA(dialog, WM_GETFONT, 0, 0)));
    TEXTMETRICA tm{};
    GetTextMetricsA(di->hDC, &tm);
    SetBkMode(di->hDC, TRANSPARENT);
    // Leaves room for a three-digit number plus margins: with an average character width of 6 the
    // names start at 5 + 18 + 2 + 12 = 37 pixels.
    const int nameColumn = 5 + 3 * static_cast<int>(tm.tmAveCharWidth) + 2 + 12;
    HBRUSH mark = CreateSolidBrush(RGB(0, 90, 200));
    // Runs one row past the whole ones so that a partly visible row at the bottom is painted too;
    // the check for 127 ends the list.
    for (int i = 0; i <= VisibleRows(dialog, st); ++i) {
        const int n = st->scroll + i;
        if (n > 127) break;
        const int top = di->rcItem.top + i * st->lineHeight;
        RECT row{di->rcItem.left, top, di->rcItem.right, top + st->lineHeight};
        const bool favourite = IsFavourite(st->bits, n);
        // Favourites are drawn marked: white on the selection colour.
        if (favourite) FillRect(di->hDC, &row, mark);
        SetTextColor(di->hDC, favourite ? RGB(255, 255, 255) : RGB(0, 0, 0));
        char number[16];
        std::snprintf(number, sizeof number, "%3d", n);
        RECT numberRect{row.left + 5, row.top, row.right, row.bottom};
        DrawTextA(di->hDC, number, -1, &numberRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        Str255 name{};
        GetControllerName(n, name);
        RECT nameRect{row.left + nameColumn, row.top, row.right, row.bottom};
        const std::string text(reinterpret_cast<const char*>(name + 1), name[0]);
        DrawTextA(di->hDC, text.c_str(), -1, &nameRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    DeleteObject(mark);
    SelectObject(di->hDC, oldFont);
}

// The static control's click notifications carry no coordinates, so the row comes from the current
// cursor position. With scroll 10, 12-pixel lines and y = 30 the result is 10 + 2 = 12; -1 means
// no controller there.
int RowAtCursor(HWND dialog, const FavoritesState* st)
{
    POINT at{};
    GetCursorPos(&at);
    ScreenToClient(GetDlgItem(dialog, kFavList), &at);
    const int n = st->scroll + static_cast<int>(at.y) / st->lineHeight;
    return n >= 0 && n <= 127 ? n : -1;
}

// Edits one name over its row. The cell is built in list coordinates and then mapped to the
// dialog, because the dialog is the window given to the editor. A cancelled edit leaves the list
// and namesChanged alone.
void RenameInPlace(HWND dialog, FavoritesState* st, int n)
{
    HWND list = GetDlgItem(dialog, kFavList);
    RECT cell{};
    GetClientRect(list, &cell);
    cell.top = (n - st->scroll) * st->lineHeight;
    cell.bottom = cell.top + st->lineHeight + 4;
    cell.left += 30;
    MapWindowPoints(list, dialog, reinterpret_cast<POINT*>(&cell), 2);
    // The toolbox Rect is ordered top, left, bottom, right, unlike the Win32 RECT it is filled
    // from.
    gScratchRect = Rect{static_cast<SInt16>(cell.top), static_cast<SInt16>(cell.left), static_cast<SInt16>(cell.bottom),
                        static_cast<SInt16>(cell.right)};
    InlineEditRecord edit;
    const std::string name = NameListEntry(st->names, static_cast<UInt32>(n));
    // The length byte is cut to 40 first and then drives the copy, so a longer stored name is
    // shortened in the editor.
    edit.text[0] = static_cast<UInt8>(std::min<size_t>(name.size(), kMaxControllerName));
    std::memcpy(edit.text + 1, name.data(), edit.text[0]);
    edit.maxLength = kMaxControllerName;
    edit.window = dialog;
    InlineEditPString(&edit, reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0)));
    if (!edit.accepted) return;
    const std::string typed(reinterpret_cast<const char*>(edit.text + 1), edit.text[0]);
    if (SetNameListEntry(st->names, static_cast<UInt32>(n), typed) != noErr) {
        MessageBeep(0);
        return;
    }
    // Set after a successful store; without it OpenFavoriteControllers skips writing the default
    // names on OK.
    st->namesChanged = true;
    InvalidateRect(list, nullptr, TRUE);
}

INT_PTR CALLBACK FavoritesDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* st = static_cast<FavoritesState*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!st) return FALSE;
    switch (message) {
    case WM_INITDIALOG: {
        HDC dc = GetDC(dialog);
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(dialog, WM_GETFONT, 0, 0)));
        TEXTMETRICA tm{};
        GetTextMetricsA(dc, &tm);
        SelectObject(dc, old);
        ReleaseDC(dialog, dc);
        // Has to be known before SetFavScroll below, which divides by it to find the page size.
        st->lineHeight = std::max(8, static_cast<int>(tm.tmHeight + tm.tmExternalLeading));
        SetWindowTextA(dialog, st->title.c_str());
        SetFavScroll(dialog, st, 0);
        return TRUE;
    }
    case WM_DRAWITEM:
        if (static_cast<int>(wparam) != kFavList) return FALSE;
        DrawFavorites(dialog, reinterpret_cast<const DRAWITEMSTRUCT*>(lparam), st);
        return TRUE;
    case WM_VSCROLL:
        SetFavScroll(dialog, st, ScrolledRowPosition(wparam, st->scroll, VisibleRows(dialog, st), 127));
        return TRUE;
    case WM_MOUSEWHEEL:
        // One wheel notch is 120 and moves three rows; a positive delta scrolls towards row 0.
        // Multiplying before dividing lets finer wheels work: a delta of 40 still moves one row.
        SetFavScroll(dialog, st, st->scroll - 3 * static_cast<SInt16>(HIWORD(wparam)) / 120);
        return TRUE;
    case WM_COMMAND: {
        const int item = LOWORD(wparam);
        if (item == kFavList) {
            const int n = RowAtCursor(dialog, st);
            if (n < 0) return TRUE;
            if (HIWORD(wparam) == STN_DBLCLK) {
                // A double click never clears the mark: the first click of it toggled, so the
                // row is marked again and its name edited.
                SetFavourite(st->bits, n, true);
                InvalidateRect(GetDlgItem(dialog, kFavList), nullptr, TRUE);
                if (n == st->lastRow) RenameInPlace(dialog, st, n);
            } else if (HIWORD(wparam) == STN_CLICKED) {
                // A single click flips the mark in the private bits and remembers the row. Windows
                // sends this notification before the STN_DBLCLK of a double click, so lastRow is
                // already set when that arrives.
                SetFavourite(st->bits, n, !IsFavourite(st->bits, n));
                st->lastRow = n;
                InvalidateRect(GetDlgItem(dialog, kFavList), nullptr, TRUE);
            }
            return TRUE;
        }
        if (item == IDOK || item == IDCANCEL) {
            // The item number becomes the dialog's result, which OpenFavoriteControllers compares
            // with IDOK to keep or undo the edits.
            EndDialog(dialog, item);
            return TRUE;
        }
        return FALSE;
    }
    default: return FALSE;
    }
}

// The list in file order ('BMID' 500 keeps its count big-endian).
OSErr WriteControllerNames(Handle names)
{
    // HandToHand replaces the handle variable with a duplicate, so the byte swap below changes the
    // copy and the list in memory keeps its own byte order.
    Handle copy = names;
    if (HandToHand(&copy) != noErr) return memFullErr;
    // The count is the first two bytes: 128 is held as 80 00 in memory and goes out as 00 80.
    if (GetHandleSize(copy) >= 2) std::swap((*copy)[0], (*copy)[1]);
    Str255 name;
    CToPString("CNAM", name);
    const OSErr err = WriteBmidResource(copy, kControllerNamesRecord, name, true);
    DisposeHandle(copy);
    return err;
}

// The bitmap is plain bytes without a count, so unlike the names it needs no swapping.
OSErr WriteFavorites(const UInt8* bits)
{
    Handle h = NewHandle(16);
    if (!h) return memFullErr;
    std::memcpy(*h, bits, 16);
    Str255 name;
    CToPString("FAVC", name);
    const OSErr err = WriteBmidResource(h, kFavoritesRecord, name, true);
    DisposeHandle(h);
    return err;
}

// Folds case for the search. Text is cut to 63 bytes first, so a match that lies beyond that point
// in a long name is not found. The unsigned cast is needed because toupper is undefined for
// negative values, which Mac Roman bytes above 127 would give.
std::string Upper(std::string s)
{
    if (s.size() > kMaxFindText) s.resize(kMaxFindText);
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The output the current track plays on: its main channel's first layer when bound.
void TrackOutput(UInt8* port, UInt8* kind)
{
    // Starts from the track's own port and overrides it when a bound mixer channel is found.
    // Without a track the answer is MIDI device port 0, so callers need no check of their own.
    const TrackRecord* t = gCurrentTrack;
    *kind = t ? t->portKind : kPortKindMidiDevice;
    *port = t ? t->portChannel : 0;
    if (!t || !(t->playFlags & kTrackBound) || t->layerCount == 0 || gMainChannelCount == 0) return;
    if (const MixerChannel* c = MixerChannelAt(static_cast<UInt32>(GetTrackMixerChannelForLayer(t, 0))))
        *kind = c->layerPortKind[0], *port = c->layerPort[0];
}

// The plug-in instrument the current track plays into, or null.
PluginInstance* TrackPlugin()
{
    UInt8 port, kind;
    TrackOutput(&port, &kind);
    return kind == kPortKindPlugin ? FindPluginInstanceById(port) : nullptr;
}

std::string PresetName(PluginInstance* plugin, UInt32 index)
{
    // Zeroed beforehand and terminated again afterwards: a plug-in that writes nothing gives an
    // empty name, and one that fills the buffer still gives a terminated string.
    char name[256] = {};
    PluginDispatch(plugin, effGetProgramNameIndexed, static_cast<VstInt32>(index), 0, name);
    name[sizeof name - 1] = 0;
    return name;
}

// Gives a cell's text in Mac Roman for both kinds of row; plug-in names are converted to it, and
// the dialog turns the result into UTF-8. Preset names are asked of the plug-in afresh rather than
// kept with the result.
std::string FindRowText(UInt32 row, int column)
{
    if (row >= gFindResults.size()) return {};
    const FindResult& r = gFindResults[row];
    if (r.set < 0) {
        if (column == 0) return "Preset";
        PluginInstance* plugin = TrackPlugin();
        return plugin ? Utf8ToMacRoman(PresetName(plugin, r.program)) : std::string();
    }
    const ProgramNameSet* s = ProgramNameSetAt(static_cast<UInt32>(r.set));
    if (!s) return {};
    if (column == 0) return std::string(reinterpret_cast<const char*>(s->name + 1), s->name[0]);
    return ProgramNameOf(s, static_cast<UInt8>(r.program));
}

// The list asks for its cells' texts (LVN_GETDISPINFOA); rows past the results show nothing.
void FillFindList(HWND dialog, UInt32 count)
{
    HWND list = GetDlgItem(dialog, kFindList);
    SendMessageA(list, LVM_SETITEMCOUNT, static_cast<WPARAM>(count), 0);
    InvalidateRect(list, nullptr, TRUE);
}

std::string FieldText(HWND dialog, int item)
{
    char text[256] = {};
    GetDlgItemTextA(dialog, item, text, sizeof text);
    return text;
}

// The track's output is looked up again for this search, and SearchProgramNames refills
// gFindResults before the list learns its new row count.
void DoFind(HWND dialog)
{
    UInt8 port, kind;
    TrackOutput(&port, &kind);
    FillFindList(dialog, SearchProgramNames(FieldText(dialog, kFindText), port, kind));
}

struct FindState {
    int unused = 0;
};

INT_PTR CALLBACK FindDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (!BeginDialogProc(dialog, message, wparam, lparam)) return FALSE;
    switch (message) {
    case WM_INITDIALOG: {
        HWND list = GetDlgItem(dialog, kFindList);
        SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
        const char* titles[] = {"Bank", "Program Name"};
        for (int i = 0; i < 2; ++i) {
            LVCOLUMNA column{};
            column.mask = LVCF_TEXT | LVCF_WIDTH;
            column.cx = 150;
            column.pszText = const_cast<char*>(titles[i]);
            SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
        }
        // For the last column this width means the rest of the list's width, so it comes after
        // both columns exist.
        SendMessageA(list, LVM_SETCOLUMNWIDTH, 1, static_cast<LPARAM>(static_cast<UInt16>(LVSCW_AUTOSIZE_USEHEADER)));
        SetDlgItemTextA(dialog, kFindText, gLastFindText.c_str());
        // Selects the whole remembered text, so typing replaces it.
        SendDlgItemMessageA(dialog, kFindText, EM_SETSEL, 0, -1);
        // Runs the last search again instead of showing old rows, since the current track and its
        // output may have changed.
        if (!gLastFindText.empty()) DoFind(dialog);
        return TRUE;
    }
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lparam);
        if (!header || header->idFrom != static_cast<UINT_PTR>(kFindList)) return FALSE;
        if (header->code == NM_DBLCLK) {
            // Takes the same path as the OK button. It is posted, so the dialog ends after the
            // list has finished handling the double click.
            PostMessageA(dialog, WM_COMMAND, kFindOk, 0);
            return TRUE;
        }
        if (header->code == LVN_GETDISPINFOA) {
            auto* info = reinterpret_cast<NMLVDISPINFOA*>(lparam);
            if (!(info->item.mask & LVIF_TEXT) || !info->item.pszText || info->item.cchTextMax <= 0) return TRUE;
            const std::string text = MacRomanToUtf8(FindRowText(static_cast<UInt32>(info->item.iItem), info->item.iSubItem));
            // strncpy adds no terminator when the text fills the buffer, hence the explicit zero
            // on the next line.
            std::strncpy(info->item.pszText, text.c_str(), static_cast<size_t>(info->item.cchTextMax) - 1);
            info->item.pszText[info->item.cchTextMax - 1] = 0;
            return TRUE;
        }
        return FALSE;
    }
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case kFindButton: DoFind(dialog); return TRUE;
        case kFindOk: {
            std::string text = FieldText(dialog, kFindText);
            if (text.size() > kMaxFindText) text.resize(kMaxFindText);
            // Remembered on OK even if no row is selected; Cancel keeps the earlier text.
            gLastFindText = text;
            // Starting from -1 searches from the first row; the answer is -1 when nothing is
            // selected, and then no program is applied.
            const int row = static_cast<int>(SendDlgItemMessageA(dialog, kFindList, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
            if (row >= 0) ApplyFindResult(static_cast<UInt32>(row), static_cast<UInt32>(gFindResults.size()));
            EndDialog(dialog, kFindOk);
            return TRUE;
        }
        case kFindCancel: EndDialog(dialog, kFindCancel); return TRUE;
        default: return FALSE;
        }
    default: return FALSE;
    }
}

}  // namespace

void LoadFavoriteControllerDefaults()
{
    if (gStartupBmid200 && GetHandleSize(gStartupBmid200) >= 16) std::memcpy(gDefaultFavorites, *gStartupBmid200, 16);
    // The stored names replace the program's own (a damaged list reads as empty names, never
    // past its end).
    if (gStartupBmid500 && GetHandleSize(gStartupBmid500) >= 2) {
        Handle copy = gStartupBmid500;
        if (HandToHand(&copy) == noErr) {
            // This test must come before the dispose: names in use that are the old defaults move
            // to the new list, while a list belonging to a program name set stays in use.
            if (gControllerNames == gDefaultControllerNames) gControllerNames = copy;
            DisposeHandle(gDefaultControllerNames);
            gDefaultControllerNames = copy;
        }
    }
}

// Edits the favourites and names of the current track's program name set, or the defaults when
// there is none. While the dialog runs, the two globals point at the data being edited, so both
// exits have to put them back.
void OpenFavoriteControllers()
{
    MakeDefaultControllerNames();
    Str255 title;
    GetMiscString(94, title);  // "(Default)"
    ProgramNameSet* set = nullptr;
    if (const SInt32 index = FindTrackProgramSet(); index >= 0) set = ProgramNameSetAt(static_cast<UInt32>(index));
    if (set && !set->controllers.get()) {
        // A set without names of its own starts from copies of the defaults.
        Handle names = gDefaultControllerNames;
        if (names && HandToHand(&names) == noErr) {
            set->controllers.set(names);
            std::memcpy(set->favorites, gDefaultFavorites, 16);
        } else {
            // Without memory for the copy the dialog edits the defaults instead.
            set = nullptr;
        }
    }
    // A Pascal string needs its length byte copied too: a name of 5 characters takes 6 bytes.
    if (set) std::memcpy(title, set->name, set->name[0] + 1u);
    FavoritesState st;
    std::memcpy(st.bits, set ? set->favorites : gDefaultFavorites, 16);
    st.names = set ? set->controllers.get() : gDefaultControllerNames;
    // Needed for the names alone, as they are edited in place. On OK the copy is disposed; on
    // Cancel it replaces the edited list.
    Handle backup = st.names;
    if (!st.names || HandToHand(&backup) != noErr) {
        ReportError(memFullErr);
        return;
    }
    const UInt8* previous = gFavoriteControllers;
    const Handle previousNames = gControllerNames;
    // Points into a local variable, so it must not outlive this function; both branches after the
    // dialog reassign it.
    gFavoriteControllers = st.bits;
    gControllerNames = st.names;
    Str255 suffix;
    GetMiscString(95, suffix);  // " Favorite Controllers"
    st.title = std::string(reinterpret_cast<const char*>(title + 1), title[0]) +
               std::string(reinterpret_cast<const char*>(suffix + 1), suffix[0]);
    const bool ok = RunModalDialog(kFavoritesDialog, FavoritesDialogProc, &st) == IDOK;
    if (ok) {
        OSErr err = noErr;
        if (set) {
            std::memcpy(set->favorites, st.bits, 16);
            err = SaveProgramNameSets();
        } else {
            std::memcpy(gDefaultFavorites, st.bits, 16);
            err = WriteFavorites(st.bits);
            // Names are written if one was edited and the bitmap was stored. A failed write is
            // reported, but the edits stay in memory.
            if (err == noErr && st.namesChanged) err = WriteControllerNames(st.names);
        }
        if (err != noErr) ReportError(err);
        DisposeHandle(backup);
        // The bitmap in use takes the edited bits.
        gFavoriteControllers = previous == gDefaultFavorites || !set ? gDefaultFavorites : previous;
        if (set && previous != gDefaultFavorites) std::memcpy(const_cast<UInt8*>(previous), st.bits, 16);
        // OK replaces no names handle, so the one in use before the dialog is still valid.
        gControllerNames = previousNames;
        RedrawSequenceWindow();
    } else {
        // The list as it was before the dialog comes back.
        if (set) {
            DisposeHandle(set->controllers.get());
            set->controllers.set(backup);
            // If the names in use were the list just disposed, they must move to the backup that
            // took its place; otherwise the earlier list simply returns.
            if (previousNames == st.names) gControllerNames = backup;
            else gControllerNames = previousNames;
        } else {
            DisposeHandle(gDefaultControllerNames);
            gDefaultControllerNames = backup;
            gControllerNames = previousNames == st.names ? backup : previousNames;
        }
        // The earlier bitmap was not touched during the dialog, so restoring the pointer undoes
        // the marks.
        gFavoriteControllers = previous;
    }
    Str255 scratch;
    GetControllerNameString(gLaneController, scratch);
}

// Refills gFindResults with names that contain the text, ignoring case, and returns their number.
// Port and kind filter the name sets; the plug-in is taken from the current track. Searching
// "piano" with "Grand Piano" as program 0 of set 2 adds the row {2, 0}.
UInt32 SearchProgramNames(const std::string& text, UInt8 port, UInt8 kind)
{
    gFindResults.clear();
    const std::string wanted = Upper(text);
    // The programs of a plug-in instrument behind the track come first (an empty text is in
    // every name, so it lists them all).
    if (PluginInstance* plugin = TrackPlugin(); plugin && plugin->effect) {
        const SInt32 count = std::max<SInt32>(0, plugin->effect->numPrograms);
        for (SInt32 i = 0; i < count; ++i)
            if (Upper(Utf8ToMacRoman(PresetName(plugin, static_cast<UInt32>(i)))).find(wanted) != std::string::npos)
                gFindResults.push_back({-1, static_cast<UInt32>(i)});
    }
    // An empty text would match every name, so the sets are left out and just the plug-in's
    // presets are listed.
    if (wanted.empty()) return static_cast<UInt32>(gFindResults.size());
    for (UInt32 i = 0, n = ProgramNameSetCount(); i < n; ++i) {
        const ProgramNameSet* s = ProgramNameSetAt(i);
        if (!SetHasNames(s) || !SetMatchesPort(s, port, kind)) continue;
        for (UInt32 j = 0; j < 128; ++j) {
            const std::string name = NameListEntry(s->names.get(), j);
            if (!name.empty() && Upper(name).find(wanted) != std::string::npos) gFindResults.push_back({static_cast<SInt32>(i), j});
        }
    }
    return static_cast<UInt32>(gFindResults.size());
}

void ApplyFindResult(UInt32 row, UInt32 count)
{
    // The row must lie within both the caller's count and the present results, which a later
    // search may have made fewer.
    if (row >= count || row >= gFindResults.size() || !gCurrentTrack) return;
    const FindResult r = gFindResults[row];
    if (r.set < 0) {
        if (PluginInstance* plugin = TrackPlugin()) PluginSetProgram(plugin, static_cast<SInt32>(r.program));
        RedrawSequenceWindow();
        return;
    }
    const ProgramNameSet* s = ProgramNameSetAt(static_cast<UInt32>(r.set));
    if (!s) return;
    gCurrentTrack->programSetKey = s->key;
    // Goes out before the program is set, because a MIDI bank select takes effect with the program
    // change that follows it.
    SendBankSelect(s);
    // The program goes to the track as the control strip gives it one: sent, kept as the track's
    // program event and shown.
    SetTrackProgram(gCurrentTrack, static_cast<int>(r.program));
}

void OpenFindProgram()
{
    // Search and apply both work on the current track, so without one the dialog does not open.
    if (!gCurrentTrack) return;
    FindState st;
    RunModalDialog(kFindDialog, FindDialogProc, &st);
}
