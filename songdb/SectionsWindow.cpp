// The Sections window: its rows, the selection of sections, new sections, renaming, moving
// rows and type-ahead.

#include "songdb/SectionsWindow.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "editors/undo_services.h"
#include "midi/Engine.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/Windows.h"
#include "shell/ColorSchemes.h"
#include "shell/DialogHelpers.h"
#include "shell/DocumentWindow.h"
#include "shell/DrawingUtilities.h"
#include "shell/ErrorReporter.h"
#include "shell/FieldEntry.h"
#include "shell/PlatformUtilities.h"
#include "shell/ScrollBars.h"
#include "shell/WindowGeometry.h"
#include "shell/WindowKinds.h"
#include "shell/WindowLayout.h"
#include "songdb/SectionFollow.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"

namespace {

constexpr SInt16 kMiscStrings = 129;
constexpr SInt16 kEmptyItem = 28, kTitleItem = 29;
constexpr SInt16 kWarningAlert = 520;
// Scheme colours (resources/schemes.vres).
constexpr int kHeaderBack = 4, kHeaderText = 24, kListBack = 34, kListAltRow = 35, kListText = 36, kGrid = 38,
              kSelection = 46, kFrame = 73, kDimText = 77;
constexpr UInt32 kTypeAheadTicks = 60;

Str255 gTyped = {0};
UInt32 gTypedAt = 0;
SInt32 gDropMarkRow = -1;  // while rows are dragged: where they would go
LONG gLastClickTime = 0;

SectionHeader* SectionIn(SInt32 index)
{
    Handle* slot = GetSectionSlot(index);
    return slot && *slot && **slot ? reinterpret_cast<SectionHeader*>(**slot) : nullptr;
}

SInt32 SlotCount() { return static_cast<SInt32>(GetSectionSlotCount()); }

void Fill(const Rect& r, int colour)
{
    SchemeForeColor(colour, RGBColor{0xFFFF, 0xFFFF, 0xFFFF});
    PaintRect(&r);
}

void Line(short x1, short y1, short x2, short y2, int colour)
{
    SchemeForeColor(colour);
    MoveTo(x1, y1);
    LineTo(x2, y2);
}

short gFont = -1;

// Text in a rectangle, vertically centred, cut to the rectangle's width; right-aligned when
// asked.
void Text(const Rect& r, ConstStr255Param s, int colour, bool right, short size, bool bold)
{
    if (gFont < 0) GetFNum(reinterpret_cast<ConstStr255Param>("\x0B" "DejaVu Sans"), &gFont);
    TextFont(gFont);
    TextSize(size);
    TextFace(bold ? ::bold : normal);
    Str255 t;
    std::memcpy(t, s, static_cast<size_t>(s[0]) + 1);
    const short room = static_cast<short>(r.right - r.left);
    while (t[0] > 0 && StringWidth(t) > room) --t[0];
    SchemeForeColor(colour);
    FontInfo fi;
    GetFontInfo(&fi);
    const short baseline = static_cast<short>(r.top + (r.bottom - r.top + fi.ascent - fi.descent) / 2);
    TextMode(srcOr);
    MoveTo(right ? static_cast<short>(r.right - StringWidth(t)) : r.left, baseline);
    DrawString(t);
}

void SetP(Str255 out, const char* text)
{
    const size_t n = std::min<size_t>(std::strlen(text), 255);
    out[0] = static_cast<UInt8>(n);
    std::memcpy(out + 1, text, n);
}

Rect ListArea()
{
    Rect r{0, 0, 0, 0};
    if (!gSectionsWindow || !gSectionsWindow->port) return r;
    GetPortBounds(gSectionsWindow->port, &r);
    r.top = static_cast<SInt16>(r.top + kSectionsHeaderHeight);
    return r;
}

Rect NewSectionButton(const Rect& list)
{
    return Rect{4, static_cast<SInt16>(list.right - kNewSectionButtonWidth - 4), 22, static_cast<SInt16>(list.right - 4)};
}

Rect RowRect(const Rect& list, SInt32 visibleRow)
{
    const SInt16 top = static_cast<SInt16>(list.top + visibleRow * kSectionsRowHeight);
    return Rect{top, list.left, static_cast<SInt16>(top + kSectionsRowHeight), list.right};
}

Rect NameRect(const Rect& row)
{
    return Rect{row.top, static_cast<SInt16>(row.left + kSectionNumberWidth), row.bottom,
                std::min<SInt16>(row.right, kSectionNameRight)};
}

void MarkDirty() { gDocumentDirty = 1; }

void CommitRename(FieldEntry* entry)
{
    Str255 name;
    std::memcpy(name, entry->buffer, static_cast<size_t>(entry->buffer[0]) + 1);
    RenameCurrentSection(name);
}

void BeginRename(const Rect& nameRect)
{
    if (!gCurrentSection || !gSectionsWindow) return;
    BeginNumberField(gSectionsWindow->port, nameRect, 1, 0, 0, 0, kMaxSectionNameLength, kTextField, CommitRename);
    const UInt8 n = std::min<UInt8>(gCurrentSection->name[0], kMaxSectionNameLength);
    gFieldEntry.buffer[0] = n;
    std::memcpy(gFieldEntry.buffer + 1, gCurrentSection->name + 1, n);
    RGBColor back{0xFFFF, 0xFFFF, 0xFFFF}, fore{0, 0, 0};
    SchemeColor(kListBack, &back);
    SchemeColor(kListText, &fore);
    gFieldEntry.back = back;
    gFieldEntry.fore = fore;
    GetFNum(reinterpret_cast<ConstStr255Param>("\x0B" "DejaVu Sans"), &gFieldEntry.font);
    gFieldEntry.size = 11;
    DrawFieldEntry();
}

bool AltDown() { return GetKeyState(VK_MENU) < 0; }

// Drags the selected rows by their numbers; on release they move where the mark stands.
void DragSelectedRows(SInt32 pressedRow, SInt16 pressY, bool ctrl)
{
    if (!gSectionsWindow || !gSectionsWindow->window) return;
    SInt32 first = 0, last = 0, count = 0;
    GetSelectedSectionRange(&first, &last, &count);
    if (count == 0) return;
    SInt32 offset = 0;
    while (IsMouseStillDown()) {
        POINT p;
        GetCursorPos(&p);
        ScreenToClient(gSectionsWindow->window, &p);
        const SInt32 now = (p.y - pressY + (p.y >= pressY ? kSectionsRowHeight / 2 : -kSectionsRowHeight / 2)) /
                           kSectionsRowHeight;
        // The list follows the mouse past its top and bottom edges, a row at a time.
        const Rect list = ListArea();
        if (p.y < list.top && FirstVisibleSectionRow() > 0)
            SetScrollBarValue(gSectionsWindow, nullptr, false, FirstVisibleSectionRow() - 1);
        else if (p.y > list.bottom)
            SetScrollBarValue(gSectionsWindow, nullptr, false, FirstVisibleSectionRow() + 1);
        const SInt32 mark = std::clamp<SInt32>(pressedRow + now, 0, SlotCount());
        if (mark != gDropMarkRow) {
            offset = mark - pressedRow;
            gDropMarkRow = mark;
            InvalidateRect(gSectionsWindow->window, nullptr, FALSE);
            UpdateWindow(gSectionsWindow->window);
        }
        Sleep(10);
    }
    gDropMarkRow = -1;
    if (offset != 0) {
        const SInt32 drop = std::max<SInt32>(0, first + offset);
        if (!ctrl) DoUndoableSectionsEdit(BeginDragUndo, false);
        const OSErr err = MoveSelectedSections(drop);
        if (err != noErr) ReportError(err);
    }
    RedrawSectionsWindow();
}

}  // namespace

bool IsSectionSelected(SInt32 index)
{
    const SectionHeader* s = SectionIn(index);
    return s && (s->options & kSectionSelected);
}

void SetSectionSelected(SInt32 index, bool selected)
{
    if (SectionHeader* s = SectionIn(index))
        s->options = static_cast<UInt8>(selected ? (s->options | kSectionSelected) : (s->options & ~kSectionSelected));
}

void DeselectAllSections()
{
    for (SInt32 i = 0; i < SlotCount(); ++i) SetSectionSelected(i, false);
}

void SelectOnlyCurrentSection()
{
    DeselectAllSections();
    SetSectionSelected(gCurrentSectionIndex, true);
}

void GetSelectedSectionRange(SInt32* first, SInt32* last, SInt32* count)
{
    SInt32 f = kMaxSectionSlots + 1, l = -1, n = 0;
    for (SInt32 i = 0; i < SlotCount(); ++i)
        if (IsSectionSelected(i)) {
            f = std::min(f, i);
            l = i;
            ++n;
        }
    if (first) *first = f;
    if (last) *last = l;
    if (count) *count = n;
}

void SelectSectionWithModifiers(SInt32 index, EventModifiers modifiers)
{
    if (modifiers & cmdKey) {
        SetSectionSelected(index, !IsSectionSelected(index));
        return;
    }
    if (modifiers & shiftKey) {
        SInt32 first = 0, last = 0, count = 0;
        GetSelectedSectionRange(&first, &last, &count);
        if (count > 0) {
            const SInt32 from = std::min(index, first), to = std::max(index, last);
            for (SInt32 i = from; i <= to; ++i) SetSectionSelected(i, true);
            return;
        }
    }
    DeselectAllSections();
    SetSectionSelected(index, true);
}

bool SelectSectionRow(SInt32 index)
{
    if (index < 0 || index >= SlotCount()) return false;
    Handle* slot = GetSectionSlot(index);
    const bool empty = !slot || !*slot;
    if (empty && gTransportRunning) return false;
    SaveLaneRowsToSection();
    if (empty) {
        const SInt32 previous = gCurrentSectionIndex;
        // The empty slot becomes current first, so that the new section is made in it.
        SelectSection(index);
        OSErr err = CreateSection(SectionBlockSize(1), true);
        if (err == noErr) err = SetTrackRecordCount(1);
        if (err != noErr) {
            if (Handle* s = GetSectionSlot(index); s && *s) {
                DisposeSectionAux();
                DisposeSectionHandle(s);
            }
            SelectSectionAndRefresh(previous >= 0 && previous < SlotCount() && *GetSectionSlot(previous) ? previous : 0);
            ReportError(err);
            return false;
        }
        // A new section starts with an empty selection at its start.
        gCurrentSection->selectionStart = 1;
        gCurrentSection->selectionEnd = 1;
        MarkDirty();
    }
    SelectSectionAndRefresh(index);
    RefreshSectionLinkedFlag();
    SetSectionWindowTitle();
    return gCurrentSection != nullptr;
}

OSErr AddNewSection()
{
    const SInt32 count = SlotCount();
    if (count >= kMaxSectionSlots) {
        Str255 text;
        SetP(text, "This document already contains the maximum number of sections supported.");
        SetParamText(text, nullptr, nullptr, nullptr);
        RunAlert(kWarningAlert, 0);
        return noErr;
    }
    SetSectionSlotCount(static_cast<UInt32>(count + 1));
    if (SlotCount() != count + 1) {
        ReportError(memFullErr);
        return memFullErr;
    }
    MarkDirty();
    UpdateSectionsScroll();
    RedrawSectionsWindow();
    return noErr;
}

OSErr MoveSelectedSections(SInt32 dropRow)
{
    SInt32 first = 0, last = 0, count = 0;
    GetSelectedSectionRange(&first, &last, &count);
    if (count == 0 || dropRow < 0) return paramErr;
    if (dropRow + count >= SlotCount()) {
        if (dropRow + count >= kMaxSectionSlots) return kSectionTableLimitErr;
        SetSectionSlotCount(static_cast<UInt32>(dropRow + count));
        if (SlotCount() != dropRow + count) return memFullErr;
    }
    std::vector<Handle> block, rest;
    for (SInt32 i = 0; i < SlotCount(); ++i) (IsSectionSelected(i) ? block : rest).push_back(gSectionTable[i]);
    const size_t at = std::min<size_t>(static_cast<size_t>(dropRow), rest.size());
    rest.insert(rest.begin() + static_cast<std::ptrdiff_t>(at), block.begin(), block.end());
    std::copy(rest.begin(), rest.end(), gSectionTable.begin());
    if (!gSectionTable[0]) {
        // The song always has a first section.
        SelectSection(0);
        if (CreateSection(SectionBlockSize(1), true) == noErr) SetTrackRecordCount(1);
    }
    SelectSectionAndRefresh(static_cast<SInt32>(at));
    SetPlaySection(gCurrentSectionHandle);
    SetSectionWindowTitle();
    MarkDirty();
    UpdateSectionsScroll();
    return noErr;
}

void RenameCurrentSection(ConstStr255Param name)
{
    if (!gCurrentSection || !name) return;
    const UInt8 n = std::min<UInt8>(name[0], kMaxSectionNameLength);
    if (n == gCurrentSection->name[0] && std::memcmp(name + 1, gCurrentSection->name + 1, n) == 0) return;
    std::memset(gCurrentSection->name, 0, sizeof gCurrentSection->name);
    gCurrentSection->name[0] = n;
    std::memcpy(gCurrentSection->name + 1, name + 1, n);
    SetSectionWindowTitle();
    MarkDirty();
    RedrawSectionsWindow();
}

void SectionNameOrEmpty(SInt32 index, Str255 out)
{
    const SectionHeader* s = SectionIn(index);
    if (!s) {
        GetIndString(out, kMiscStrings, kEmptyItem);
        if (!out[0]) SetP(out, "Empty");
    } else if (s->name[0]) {
        const UInt8 n = std::min<UInt8>(s->name[0], kMaxSectionNameLength);
        out[0] = n;
        std::memcpy(out + 1, s->name + 1, n);
    } else {
        const unsigned char* untitled = GetUntitledName();
        std::memcpy(out, untitled, static_cast<size_t>(untitled[0]) + 1);
    }
}

SInt32 FindSectionByTypedName(ConstStr255Param typed)
{
    if (!typed || !typed[0]) return -1;
    SInt32 best = -1;
    int bestLength = 256;
    for (SInt32 i = 0; i < SlotCount(); ++i) {
        if (!SectionIn(i)) continue;
        Str255 name;
        SectionNameOrEmpty(i, name);
        if (name[0] < typed[0]) continue;
        bool match = true;
        for (int k = 1; k <= typed[0] && match; ++k)
            match = std::toupper(name[k]) == std::toupper(typed[k]);
        if (!match || name[0] >= bestLength) continue;
        best = i;
        bestLength = name[0];
        if (bestLength == typed[0]) break;
    }
    return best;
}

void ClearSectionsTypeAhead() { gTyped[0] = 0; }

bool SectionsKeyDown(UInt8 character)
{
    if (TickCount() - gTypedAt > kTypeAheadTicks) gTyped[0] = 0;
    if (gTyped[0] == 0 && !(character <= 9 || (character >= '0' && character <= 'z'))) return false;
    if (gTyped[0] >= 63) return true;
    gTyped[++gTyped[0]] = static_cast<UInt8>(std::toupper(character));
    gTypedAt = TickCount();
    const SInt32 found = FindSectionByTypedName(gTyped);
    if (found >= 0 && found != gCurrentSectionIndex && SelectSectionRow(found)) SelectSectionWithModifiers(found, 0);
    ScrollToCurrentSection();
    RedrawSectionsWindow();
    return true;
}

SInt32 FirstVisibleSectionRow()
{
    if (!gSectionsWindow || !gSectionsWindow->window) return 0;
    return std::max<SInt32>(0, GetScrollBarValue(gSectionsWindow, nullptr, false));
}

SInt32 VisibleSectionRows()
{
    const Rect list = ListArea();
    return std::max<SInt32>(0, (list.bottom - list.top) / kSectionsRowHeight);
}

SInt32 SectionRowAt(Point local)
{
    const Rect list = ListArea();
    if (local.v < list.top || local.v >= list.bottom || local.h < list.left || local.h >= list.right) return -1;
    const SInt32 row = FirstVisibleSectionRow() + (local.v - list.top) / kSectionsRowHeight;
    return row < SlotCount() ? row : -1;
}

void ScrollToCurrentSection()
{
    if (!gSectionsWindow || !gSectionsWindow->window) return;
    UpdateSectionsScroll();
    const SInt32 first = FirstVisibleSectionRow(), rows = std::max<SInt32>(1, VisibleSectionRows());
    if (gCurrentSectionIndex < first)
        SetScrollBarValue(gSectionsWindow, nullptr, false, gCurrentSectionIndex);
    else if (gCurrentSectionIndex >= first + rows)
        SetScrollBarValue(gSectionsWindow, nullptr, false, gCurrentSectionIndex - rows + 1);
}

void RedrawSectionsWindow()
{
    ++gEditorRequests.sectionsRedrawn;
    if (gSectionsWindow && gSectionsWindow->window) InvalidateRect(gSectionsWindow->window, nullptr, FALSE);
}

void RedrawSectionRow(SInt32 index)
{
    ++gEditorRequests.sectionRowsRedrawn;
    if (!gSectionsWindow || !gSectionsWindow->window) return;
    const SInt32 r = index - FirstVisibleSectionRow();
    if (r < 0 || r > VisibleSectionRows()) return;
    const Rect row = RowRect(ListArea(), r);
    RECT rect{row.left, row.top, row.right, row.bottom};
    InvalidateRect(gSectionsWindow->window, &rect, FALSE);
}

void UpdateSectionsScrollRange()
{
    ++gEditorRequests.sectionsScrollUpdated;
    UpdateSectionsScroll();
}

void SelectOnlySection(SInt32 index)
{
    gEditorRequests.onlySelectedSection = index;
    DeselectAllSections();
    SetSectionSelected(index, true);
}

void DrawSectionsWindow(GrafPtr port)
{
    Rect all;
    GetPortBounds(port, &all);
    Fill(all, kListBack);
    const Rect list = ListArea();
    const Rect header{all.top, all.left, list.top, all.right};
    Fill(header, kHeaderBack);
    Line(header.left, static_cast<short>(header.bottom - 1), header.right, static_cast<short>(header.bottom - 1), kFrame);
    Str255 title;
    GetIndString(title, kMiscStrings, kTitleItem);
    if (!title[0]) SetP(title, "Sections");
    Text(Rect{4, 8, 22, static_cast<SInt16>(list.right - kNewSectionButtonWidth - 8)}, title, kHeaderText, false, 12, true);
    // The new-section button: a framed "+".
    const Rect button = NewSectionButton(list);
    Fill(button, kListBack);
    RGBColor frame{0, 0, 0};
    SchemeColor(kFrame, &frame);
    RGBForeColor(&frame);
    FrameRect(&button);
    const short cx = static_cast<short>((button.left + button.right) / 2), cy = static_cast<short>((button.top + button.bottom) / 2);
    Line(static_cast<short>(cx - 5), cy, static_cast<short>(cx + 5), cy, kHeaderText);
    Line(cx, static_cast<short>(cy - 5), cx, static_cast<short>(cy + 5), kHeaderText);
    Str255 columns;
    SetP(columns, "#");
    Text(Rect{24, 8, static_cast<SInt16>(list.top), kSectionNumberWidth}, columns, kDimText, false, 10, false);
    SetP(columns, "Name");
    Text(Rect{24, static_cast<SInt16>(kSectionNumberWidth + 4), static_cast<SInt16>(list.top), kSectionNameRight}, columns,
         kDimText, false, 10, false);

    const SInt32 first = FirstVisibleSectionRow(), rows = VisibleSectionRows() + 1;
    for (SInt32 r = 0; r < rows && first + r < SlotCount(); ++r) {
        const SInt32 index = first + r;
        const Rect row = RowRect(list, r);
        const bool selected = IsSectionSelected(index), current = index == gCurrentSectionIndex && gCurrentSection;
        if (selected) Fill(row, kSelection);
        else if (index & 1) Fill(row, kListAltRow);
        if (current) Fill(Rect{row.top, row.left, row.bottom, static_cast<SInt16>(row.left + 3)}, kHeaderText);
        Line(row.left, static_cast<short>(row.bottom - 1), row.right, static_cast<short>(row.bottom - 1), kGrid);
        char number[16];
        std::snprintf(number, sizeof number, "%d)", static_cast<int>(index + 1));
        Str255 text;
        SetP(text, number);
        Text(Rect{row.top, 6, row.bottom, static_cast<SInt16>(kSectionNumberWidth - 4)}, text, selected ? kListText : kDimText,
             true, 10, false);
        SectionNameOrEmpty(index, text);
        const Rect name = NameRect(row);
        Text(Rect{name.top, static_cast<SInt16>(name.left + 4), name.bottom, static_cast<SInt16>(name.right - 4)}, text,
             SectionIn(index) ? kListText : kDimText, false, 11, current);
    }
    if (gDropMarkRow >= 0) {
        const SInt32 r = gDropMarkRow - first;
        const short y = static_cast<short>(list.top + r * kSectionsRowHeight);
        if (y >= list.top && y <= list.bottom) {
            Fill(Rect{static_cast<SInt16>(y - 1), list.left, static_cast<SInt16>(y + 1), list.right}, kHeaderText);
        }
    }
    if (IsFieldEntryActive() && gFieldEntry.port == port) DrawFieldEntry();
}

void SectionsWindowClick(EventRecord* event)
{
    if (!event || !gSectionsWindow || !gSectionsWindow->window) return;
    POINT at{event->where.h, event->where.v};
    ScreenToClient(gSectionsWindow->window, &at);
    const Point p{static_cast<SInt16>(at.y), static_cast<SInt16>(at.x)};
    const Rect list = ListArea();
    if (p.v < list.top) {
        const Rect button = NewSectionButton(list);
        if (PtInRect(p, &button)) AddNewSection();
        return;
    }
    // A right click has its own menu, which the window does not offer yet.
    if (GetKeyState(VK_RBUTTON) < 0) return;
    const SInt32 index = SectionRowAt(p);
    if (index < 0) return;
    const SInt32 before = gCurrentSectionIndex;
    const LONG time = GetMessageTime();
    const bool doubleClick = static_cast<UInt32>(time - gLastClickTime) <= GetDoubleClickTime();
    gLastClickTime = time;
    CommitFieldEntry();
    const EventModifiers modifiers = event->modifiers;
    if (p.h < list.left + kSectionNumberWidth) {
        // The number: select, then drag the selected rows to another place.
        if (!(modifiers & shiftKey) && !IsSectionSelected(index)) DeselectAllSections();
        if (SectionIn(index)) SetSectionSelected(index, true);
        RedrawSectionsWindow();
        UpdateWindow(gSectionsWindow->window);
        if (SectionIn(index)) DragSelectedRows(index, p.v, (modifiers & cmdKey) != 0);
        return;
    }
    if (SelectSectionRow(index) && gCurrentSectionIndex == index) SelectSectionWithModifiers(index, modifiers);
    RedrawSectionsWindow();
    if (gCurrentSectionIndex != index) return;
    if (AltDown() || (modifiers & optionKey)) {
        UpdateWindow(gSectionsWindow->window);
        const Rect row = RowRect(list, index - FirstVisibleSectionRow());
        Rect name = NameRect(row);
        name.left = static_cast<SInt16>(name.left + 2);  // the entry's text stands where the name stood
        BeginRename(name);
    } else if (doubleClick && before == index && gTracksWindow) {
        SelectAppWindow(gTracksWindow);
    }
}
