// The Program Name Editor dialog: the names of a program-name set in a list view, edited in
// place one cell after another.

#include "songdb/ProgramNameEditor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacRoman.h"
#include "shell/DialogHelpers.h"
#include "shell/PStrings.h"
#include "songdb/ProgramNames.h"

namespace {

constexpr int kNumberColumnWidth = 40;
constexpr int kTwoNameColumnWidth = 200;
constexpr int kMinEditWidth = 50;
constexpr UInt8 kMaxProgramName = 255;

// Null for a negative index, an unknown set and a set without a list alike, so callers need one
// test. The handle still belongs to the set.
Handle NamesOf(SInt32 setIndex)
{
    const ProgramNameSet* s = setIndex >= 0 ? ProgramNameSetAt(static_cast<UInt32>(setIndex)) : nullptr;
    return s ? s->names.get() : nullptr;
}

// The list begins with its count as a two-byte word in host order, followed by the names as Pascal
// strings. A missing list, or one too short for the count, has 0 names.
UInt16 NameCount(Handle list)
{
    UInt16 count = 0;
    if (list && GetHandleSize(list) >= 2) std::memcpy(&count, *list, 2);
    return count;
}

// "--" is what GetProgramNameText shows for an empty name, so a name entered as "--" counts as
// empty when the list is trimmed.
bool IsBlankName(const std::string& name) { return name.empty() || name == "--"; }

HWND ListOf(HWND dialog) { return GetDlgItem(dialog, kProgramNameEditorList); }

// The name a cell of the list stands for; -1 for the number column.
SInt32 NameOfCell(const ProgramNameEditorContext* c, int row, int column)
{
    // With two names per row, row 3 and column 1 stand for name 7; CellOfName does the reverse.
    if (c->twoPerRow) return row * 2 + column;
    return column == 0 ? -1 : row;
}

void CellOfName(const ProgramNameEditorContext* c, SInt32 n, int* row, int* column)
{
    *row = c->twoPerRow ? n / 2 : n;
    *column = c->twoPerRow ? n % 2 : 1;
}

void InsertColumn(HWND list, int at, const char* title, int width)
{
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.pszText = const_cast<char*>(title);
    column.cx = width;
    column.iSubItem = at;
    SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&column));
}

void InitEditor(HWND dialog, ProgramNameEditorContext* c)
{
    HWND list = ListOf(dialog);
    SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES,
                 LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    if (c->twoPerRow) {
        InsertColumn(list, 0, "Program Name", kTwoNameColumnWidth);
        InsertColumn(list, 1, "Program Name", kTwoNameColumnWidth);
    } else {
        InsertColumn(list, 0, "No.", kNumberColumnWidth);
        InsertColumn(list, 1, "Program Name", 100);
        // The 100 above is only a starting width: for the last column this setting stretches it
        // over the rest of the list.
        SendMessageA(list, LVM_SETCOLUMNWIDTH, 1, static_cast<LPARAM>(static_cast<UInt16>(LVSCW_AUTOSIZE_USEHEADER)));
    }
    // Only the number of rows is given. Their texts are fetched from the set through EditorNotify
    // whenever a cell is drawn.
    SendMessageA(list, LVM_SETITEMCOUNT, static_cast<WPARAM>(c->rows), 0);
    SetFocus(list);
}

// Edits name n in place over its cell; Tab goes on to the next name (Shift+Tab the one before)
// until an edit ends some other way.
void EditNamesFrom(HWND dialog, ProgramNameEditorContext* c, SInt32 n)
{
    HWND list = ListOf(dialog);
    // While this is set, EditorNotify ignores clicks, so a second edit cannot start inside the
    // running one.
    c->editing = true;
    // Tab past the last name and Shift+Tab before the first end the editing here.
    while (n >= 0 && n < static_cast<SInt32>(kProgramNameEditorNames)) {
        Handle names = NamesOf(c->setIndex);
        if (!names) break;
        int row = 0, column = 0;
        CellOfName(c, n, &row, &column);
        LVITEMA state{};
        state.stateMask = state.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
        // The row is scrolled into view and painted before its cell is measured, so the edit field
        // lands where the name is now.
        SendMessageA(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
        UpdateWindow(list);
        RECT cell{};
        cell.top = column;  // the list view takes the column in `top` and the part in `left`
        cell.left = LVIR_LABEL;
        if (!SendMessageA(list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell))) break;
        // Gives a narrow column an edit field at least 50 pixels wide.
        cell.right = std::max<LONG>(cell.right, cell.left + kMinEditWidth);
        // The cell is measured in the list's coordinates, while the edit belongs to the dialog.
        MapWindowPoints(list, dialog, reinterpret_cast<POINT*>(&cell), 2);
        // The edit record is given no rectangle; the place is left in this shared variable just
        // before the call, so nothing that might change it may come between.
        gScratchRect = Rect{static_cast<SInt16>(cell.top), static_cast<SInt16>(cell.left),
                            static_cast<SInt16>(cell.bottom), static_cast<SInt16>(cell.right)};
        InlineEditRecord edit;
        const std::string name = NameListEntry(names, static_cast<UInt32>(n));
        // Pascal string: the length byte first, then the characters without a closing zero.
        edit.text[0] = static_cast<UInt8>(name.size());
        std::memcpy(edit.text + 1, name.data(), name.size());
        edit.maxLength = kMaxProgramName;
        edit.window = dialog;
        InlineEditPString(&edit, reinterpret_cast<HFONT>(SendMessageA(list, WM_GETFONT, 0, 0)));
        // An edit that was not accepted ends the whole run and leaves this name alone; names
        // accepted earlier with Tab stay changed.
        if (!edit.accepted) break;
        // Looked up again after the edit instead of reusing the old handle, so a list replaced or
        // removed meanwhile is not written through it.
        names = NamesOf(c->setIndex);
        if (!names || ReplaceStringInList(names, static_cast<int>(n), edit.text) != noErr) {
            MessageBeep(0);
            break;
        }
        SendMessageA(list, LVM_REDRAWITEMS, static_cast<WPARAM>(row), static_cast<LPARAM>(row));
        InvalidateRect(list, nullptr, FALSE);
        // Without bit 0x08 the edit ended some other way than by Tab; with it, bit 0x04 turns the
        // step backwards.
        if (!(gInlineEditFlags & 0x08)) break;
        n += (gInlineEditFlags & 0x04) ? -1 : 1;
    }
    c->editing = false;
}

LRESULT EditorNotify(HWND dialog, ProgramNameEditorContext* c, NMHDR* header)
{
    if (!header || header->idFrom != static_cast<UINT_PTR>(kProgramNameEditorList)) return 0;
    switch (header->code) {
    case LVN_GETDISPINFOA: {
        auto* info = reinterpret_cast<NMLVDISPINFOA*>(header);
        // The later code relies on a buffer of at least one byte, because it always writes a
        // closing zero.
        if (!(info->item.mask & LVIF_TEXT) || !info->item.pszText || info->item.cchTextMax <= 0) return 0;
        const SInt32 n = NameOfCell(c, info->item.iItem, info->item.iSubItem);
        std::string text;
        if (n < 0) {
            char number[16];
            // With a first number of 1, row 0 shows "1"; the index of the name stays 0.
            std::snprintf(number, sizeof number, "%d", info->item.iItem + c->firstNumber);
            text = number;
        } else {
            text = MacRomanToUtf8(GetProgramNameText(c->setIndex, static_cast<UInt32>(n)));
        }
        // strncpy adds no closing zero when the text fills the space, so the next line sets one; a
        // long name is cut to fit.
        std::strncpy(info->item.pszText, text.c_str(), static_cast<size_t>(info->item.cchTextMax) - 1);
        info->item.pszText[info->item.cchTextMax - 1] = 0;
        return 0;
    }
    case NM_DBLCLK:
    case NM_CLICK: {
        const auto* click = reinterpret_cast<NMITEMACTIVATE*>(header);
        // A negative item means the click hit no row.
        if (c->editing || click->iItem < 0) return 0;
        // A double click edits at once, a single click only with Alt held; a plain click just
        // selects.
        if (header->code == NM_CLICK && !(click->uKeyFlags & LVKF_ALT)) return 0;
        // A press on the number edits the row's name.
        const SInt32 n = NameOfCell(c, click->iItem, c->twoPerRow ? click->iSubItem : 1);
        EditNamesFrom(dialog, c, n);
        return 0;
    }
    default: return 0;  // keys and selection changes need nothing more
    }
}

INT_PTR CALLBACK ProgramNameEditorProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* c = static_cast<ProgramNameEditorContext*>(BeginDialogProc(dialog, message, wparam, lparam));
    // Until the context is known, messages are left to the default handling.
    if (!c) return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        InitEditor(dialog, c);
        return FALSE;  // the list has the focus
    case WM_NOTIFY:
        // A dialog procedure hands back a notification's result through this slot; the TRUE below
        // only says that the message was handled.
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, EditorNotify(dialog, c, reinterpret_cast<NMHDR*>(lparam)));
        return TRUE;
    // Accepted names are already in the set by now, so no text is copied here; the callback only
    // trims the list.
    case WM_COMMAND: return EndOnOkOrCancel(dialog, wparam, [c] { TrimProgramNameList(c->setIndex); });
    default: return FALSE;
    }
}

}  // namespace

// A missing set, a missing list, an index past the end and an empty name all give "--", so a cell
// is never left without text.
std::string GetProgramNameText(SInt32 setIndex, UInt32 n)
{
    Handle names = NamesOf(setIndex);
    const std::string name = names && n < NameCount(names) ? NameListEntry(names, n) : std::string();
    return name.empty() ? std::string("--") : name;
}

// Takes off the empty names that RunProgramNameEditor adds to fill the rows, and returns how many
// names remain.
UInt32 TrimProgramNameList(SInt32 setIndex)
{
    ProgramNameSet* s = setIndex >= 0 ? ProgramNameSetAt(static_cast<UInt32>(setIndex)) : nullptr;
    Handle names = s ? s->names.get() : nullptr;
    if (!names) return 0;
    // Only blanks at the end go: for "Piano", "", "Bass", "--", "" the count falls from 5 to 3,
    // and the blank in the middle keeps "Bass" at its index.
    UInt32 keep = NameCount(names);
    while (keep > 0 && IsBlankName(NameListEntry(names, keep - 1))) --keep;
    // A list with nothing but blanks is given up altogether; the set then has none, which NamesOf
    // and NameCount treat as no names.
    if (keep == 0) {
        DisposeHandle(names);
        s->names.set(nullptr);
        return 0;
    }
    // The entries before `keep` stay as they are; the list ends after the last of them.
    const unsigned char* end = SkipPStrings(reinterpret_cast<const unsigned char*>(*names) + 2, static_cast<int>(keep));
    // The end is a raw pointer into the block, so it is turned into a size before the handle is
    // resized.
    const Size size = static_cast<Size>(end - reinterpret_cast<const unsigned char*>(*names));
    const UInt16 count = static_cast<UInt16>(keep);
    std::memcpy(*names, &count, 2);
    SetHandleSize(names, size);
    return keep;
}

bool RunProgramNameEditor(ProgramNameEditorContext* context, SInt16 templateId)
{
    if (!context) return false;
    ProgramNameSet* s = context->setIndex >= 0 ? ProgramNameSetAt(static_cast<UInt32>(context->setIndex)) : nullptr;
    if (!s) return false;
    // Any template other than the plain editor's shows two names per row and no number column.
    context->twoPerRow = templateId != kProgramNameEditorDialogId;
    // A set without a list gets an empty one that it keeps, so the edits have somewhere to go.
    if (!s->names.get()) {
        Handle empty = NewEmptyNameList();
        if (!empty) return false;
        s->names.set(empty);
    }
    // Every name has its row; a shorter list is filled with empty names.
    if (NameCount(s->names.get()) < kProgramNameEditorNames &&
        SetNameListEntry(s->names.get(), kProgramNameEditorNames - 1, std::string()) != noErr)
        return false;
    context->rows = static_cast<int>(context->twoPerRow ? kProgramNameEditorNames / 2 : kProgramNameEditorNames);
    context->editing = false;
    return RunModalDialog(templateId, ProgramNameEditorProc, context) == IDOK;
}

bool EditProgramNames(SInt32 setIndex)
{
    const ProgramNameSet* s = setIndex >= 0 ? ProgramNameSetAt(static_cast<UInt32>(setIndex)) : nullptr;
    if (!s) return false;
    ProgramNameEditorContext context;
    // Only the set and the first number are filled in here; RunProgramNameEditor sets the layout,
    // the row count and the editing flag.
    context.setIndex = setIndex;
    // The option changes only the numbers shown; names are indexed from 0 either way.
    context.firstNumber = (s->options & kSetNumbersFrom1) ? 1 : 0;
    return RunProgramNameEditor(&context, kProgramNameEditorDialogId);
}
