// The Sections window: its rows, the selection of sections, new sections, renaming, moving
// rows and type-ahead.

#include "songdb/SectionsWindow.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "editors/edit_services.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/LaneRows.h"
#include "editors/undo_services.h"
#include "midi/Engine.h"
#include "midi/MidiClock.h"
#include "midi/Transport.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/Windows.h"
#include "plugins/PluginTable.h"
#include "plugins/PluginTable.h"
#include "shell/ColorSchemes.h"
#include "shell/DialogHelpers.h"
#include "shell/DocumentWindow.h"
#include "shell/DragSource.h"
#include "shell/DrawingUtilities.h"
#include "shell/ErrorReporter.h"
#include "shell/FieldEntry.h"
#include "shell/MenuCommands.h"
#include "shell/PopupMenu.h"
#include "shell/PlatformUtilities.h"
#include "shell/ScrollBars.h"
#include "shell/WindowGeometry.h"
#include "shell/WindowKinds.h"
#include "shell/WindowLayout.h"
#include "songdb/Conductor.h"
#include "songdb/DocumentBlocks.h"
#include "songdb/SectionCopy.h"
#include "songdb/SectionDrag.h"
#include "songdb/SectionFollow.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"

namespace {

constexpr SInt16 kMiscStrings = 129;
// Each of these is an index into string list 129. Wherever one is read, a built-in English text
// takes over if the list gives an empty string, so a lost resource entry leaves no blank label.
constexpr SInt16 kEmptyItem = 28, kTitleItem = 29, kEachItem = 54, kEachRemainItem = 55, kTotalRemainItem = 56;
constexpr SInt16 kSectionsContextList = 220;
constexpr SInt16 kSectionsHelpTags = 193;
constexpr SInt16 kTimingDialogId = 147;
constexpr SInt16 kMixOrRenderItem = 16;  // of the File menu
// The layout record's bytes of the window.
constexpr Size kLayoutAdvanceMode = offsetof(WindowLayoutRecord, advanceMode),
               kLayoutWaitSeconds = offsetof(WindowLayoutRecord, waitSeconds),
               kLayoutSectionFlags = offsetof(WindowLayoutRecord, sectionsFlags);
// The remaining time at which a playing section counts as played in the remaining-time column.
constexpr SInt32 kPlayedSubframes = 15;
// Equal to kEndlessLength in SectionFollow.h, and the two must stay equal. Sums of times are
// capped at this value as well, so a total that reaches it reads as endless too.
constexpr SInt32 kEndless = 0x7FFFFFFF;
// DeleteSelectedSections does not shrink the slot table below this many rows.
constexpr SInt32 kMinSectionSlots = 32;
constexpr SInt16 kWarningAlert = 520;
// Scheme colours (resources/schemes.vres).
constexpr int kHeaderBack = 4, kHeaderText = 24, kListBack = 34, kListAltRow = 35, kListText = 36, kGrid = 38,
              kSelection = 46, kEmptyTile = 68, kFrame = 73, kDimText = 77;
// TickCount runs at 60 ticks a second, so a pause of more than one second starts a new name.
constexpr UInt32 kTypeAheadTicks = 60;
constexpr SInt32 kNestingNotSupportedErr = 10;

// The letters typed so far as a Pascal string, already in upper case. Length 0 means that no name
// is being typed.
Str255 gTyped = {0};
// TickCount at the last accepted key. It has a meaning only while gTyped is not empty.
UInt32 gTypedAt = 0;
// Set to -1 when no drag runs, which is how DrawSectionsWindow knows to draw no mark. SlotCount()
// is also a valid value and stands for the place after the last row.
SInt32 gDropMarkRow = -1;  // while rows are dragged: where they would go
// Message time of the last left click in the rows. Clicks in the header and right clicks return
// before it is updated.
LONG gLastClickTime = 0;

// The one test for a filled slot that the rest of the code builds on: an index without a slot, an
// empty slot and a handle without a block all give nullptr. The result points straight into the
// handle's block, so fetch it again after a call that may resize or move the block.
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

// Font number of the window's text, looked up once by whichever of Text and UseFont runs first. A
// negative value means not looked up yet.
short gFont = -1;

// Text in a rectangle, vertically centred, cut to the rectangle's width; right-aligned when
// asked.
void Text(const Rect& r, ConstStr255Param s, int colour, bool right, short size, bool bold)
{
    // The leading \x0B is the Pascal length byte for the 11 characters. The literal is split after
    // it because "De" would otherwise be read as further hex digits of the escape.
    if (gFont < 0) GetFNum(reinterpret_cast<ConstStr255Param>("\x0B" "DejaVu Sans"), &gFont);
    TextFont(gFont);
    TextSize(size);
    TextFace(bold ? ::bold : normal);
    Str255 t;
    // The text is cut by lowering its length byte, so this works on a copy and the caller's string
    // stays whole.
    std::memcpy(t, s, static_cast<size_t>(s[0]) + 1);
    const short room = static_cast<short>(r.right - r.left);
    while (t[0] > 0 && StringWidth(t) > room) --t[0];
    if (colour >= 0) SchemeForeColor(colour);  // below 0: the fore colour set already
    FontInfo fi;
    GetFontInfo(&fi);
    // Centres ascent and descent together. In a rectangle from 0 to 20 with ascent 10 and descent
    // 2, the baseline is (20 + 10 - 2) / 2 = 14, so the glyphs cover 4 to 16 with equal space
    // above and below.
    const short baseline = static_cast<short>(r.top + (r.bottom - r.top + fi.ascent - fi.descent) / 2);
    TextMode(srcOr);
    MoveTo(right ? static_cast<short>(r.right - StringWidth(t)) : r.left, baseline);
    DrawString(t);
}

// Makes a Pascal string from a C string. Text beyond 255 characters is dropped, since the length
// has to fit in one byte.
void SetP(Str255 out, const char* text)
{
    const size_t n = std::min<size_t>(std::strlen(text), 255);
    out[0] = static_cast<UInt8>(n);
    std::memcpy(out + 1, text, n);
}

// The window's area below the header. Without a window or port the rectangle is empty, and
// SectionRowAt then finds no row in it.
Rect ListArea()
{
    Rect r{0, 0, 0, 0};
    if (!gSectionsWindow || !gSectionsWindow->port) return r;
    GetPortBounds(gSectionsWindow->port, &r);
    r.top = static_cast<SInt16>(r.top + kSectionsHeaderHeight);
    return r;
}

// Takes a row counted from the top of the visible list, not a section index. Callers subtract
// FirstVisibleSectionRow() from the index first.
Rect RowRect(const Rect& list, SInt32 visibleRow)
{
    const SInt16 top = static_cast<SInt16>(list.top + visibleRow * kSectionsRowHeight);
    return Rect{top, list.left, static_cast<SInt16>(top + kSectionsRowHeight), list.right};
}

// The name part of a row, from the end of the number column to the fixed name edge. In a window
// narrower than that edge it stops at the row's right side.
Rect NameRect(const Rect& row)
{
    return Rect{row.top, static_cast<SInt16>(row.left + kSectionNumberWidth), row.bottom,
                std::min<SInt16>(row.right, kSectionNameRight)};
}

void MarkDirty() { gDocumentDirty = 1; }

// Receives the finished entry field. It names whatever section is current at that moment, so an
// open field has to be committed before another section is selected.
void CommitRename(FieldEntry* entry)
{
    Str255 name;
    std::memcpy(name, entry->buffer, static_cast<size_t>(entry->buffer[0]) + 1);
    RenameCurrentSection(name);
}

// Opens an entry field over the current section's name. The field is first set up and only then
// given the present name, colours and font, so the order of these steps matters; the drawing at
// the end shows them together.
void BeginRename(const Rect& nameRect)
{
    if (!gCurrentSection || !gSectionsWindow) return;
    BeginNumberField(gSectionsWindow->port, nameRect, 1, 0, 0, 0, kMaxSectionNameLength, kTextField, CommitRename);
    // The length is clamped before the copy, so a stored length byte above the limit cannot carry
    // more than kMaxSectionNameLength characters into the field.
    const UInt8 n = std::min<UInt8>(gCurrentSection->name[0], kMaxSectionNameLength);
    gFieldEntry.buffer[0] = n;
    std::memcpy(gFieldEntry.buffer + 1, gCurrentSection->name + 1, n);
    // White and black are starting values, for the case that SchemeColor leaves them untouched.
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
    // The distance in rows between the pressed row and the mark. It stays 0 if the mouse is
    // released where it was pressed, and then nothing is moved.
    SInt32 offset = 0;
    while (IsMouseStillDown()) {
        POINT p;
        GetCursorPos(&p);
        ScreenToClient(gSectionsWindow->window, &p);
        // Rounds the distance to the nearest row instead of cutting it off. Half a row is added in
        // the direction of the movement, because integer division cuts towards zero on both sides;
        // the mark therefore jumps after half a row, upwards as well as downwards.
        const SInt32 now = (p.y - pressY + (p.y >= pressY ? kSectionsRowHeight / 2 : -kSectionsRowHeight / 2)) /
                           kSectionsRowHeight;
        // The list follows the mouse past its top and bottom edges, a row at a time.
        const Rect list = ListArea();
        if (p.y < list.top && FirstVisibleSectionRow() > 0)
            SetScrollBarValue(gSectionsWindow, nullptr, false, FirstVisibleSectionRow() - 1);
        else if (p.y > list.bottom)
            SetScrollBarValue(gSectionsWindow, nullptr, false, FirstVisibleSectionRow() + 1);
        const SInt32 mark = std::clamp<SInt32>(pressedRow + now, 0, SlotCount());
        // Repaints only when the mark has moved. On the first pass gDropMarkRow is still -1, so
        // the mark appears as soon as the drag starts.
        if (mark != gDropMarkRow) {
            offset = mark - pressedRow;
            gDropMarkRow = mark;
            InvalidateRect(gSectionsWindow->window, nullptr, FALSE);
            // The loop keeps control until release, so the window is painted here at once instead
            // of at the next paint message.
            UpdateWindow(gSectionsWindow->window);
        }
        // Gives up the processor for about 10 ms a pass, so that holding the mouse still does not
        // keep a core busy.
        Sleep(10);
    }
    // Cleared before the rows are moved, so the repaint that follows shows no mark.
    gDropMarkRow = -1;
    if (offset != 0) {
        // The block is placed by its first row, not by the pressed one. With rows 2 and 3
        // selected, row 3 pressed and the mark at 6, the offset is 3 and the drop row is 2 + 3 =
        // 5.
        const SInt32 drop = std::max<SInt32>(0, first + offset);
        if (!ctrl) DoUndoableSectionsEdit(BeginDragUndo, false);
        const OSErr err = MoveSelectedSections(drop);
        if (err != noErr) ReportError(err);
    }
    RedrawSectionsWindow();
}

void UseFont(short size, bool bold)
{
    if (gFont < 0) GetFNum(reinterpret_cast<ConstStr255Param>("\x0B" "DejaVu Sans"), &gFont);
    TextFont(gFont);
    TextSize(size);
    TextFace(bold ? ::bold : normal);
}

// Text is measured in the window's own port (a click may come while another port is current),
// and the port that was current is set again afterwards.
struct MeasuringPort {
    GrafPtr saved = nullptr;
    bool set = false;
    MeasuringPort()
    {
        GetPort(&saved);
        // The port is switched only if it differs, and the destructor sets the old one again only
        // after such a switch.
        if (gSectionsWindow && gSectionsWindow->port && gSectionsWindow->port != saved) {
            SetPort(gSectionsWindow->port);
            set = true;
        }
    }
    ~MeasuringPort()
    {
        if (set) SetPort(saved);
    }
    // A copy would set the saved port a second time when it is destroyed, so copying is ruled out.
    MeasuringPort(const MeasuringPort&) = delete;
    MeasuringPort& operator=(const MeasuringPort&) = delete;
};

Rect PortRect()
{
    Rect r{0, 0, 0, 0};
    if (gSectionsWindow && gSectionsWindow->port) GetPortBounds(gSectionsWindow->port, &r);
    return r;
}

// Column text for mode 1 (whole length) and for the remaining-time mode. Mode 0 has no column and
// gives an empty string.
void TimeColumnLabel(UInt8 mode, Str255 out)
{
    out[0] = 0;
    if (mode == 0) return;
    GetIndString(out, kMiscStrings, mode == 1 ? kEachItem : kEachRemainItem);
    if (!out[0]) SetP(out, mode == 1 ? "Each" : "Each Remain");
}

void TotalRemainLabel(Str255 out)
{
    GetIndString(out, kMiscStrings, kTotalRemainItem);
    if (!out[0]) SetP(out, "Total Remain");
}

// The left edge of the time column in the given mode, where the name area ends: the window's
// width less the wider of the label and the widest time, at most x = 334.
SInt16 TimeColumnLeft(UInt8 mode)
{
    if (mode == 0) return kSectionNameRight;
    Str255 label, widest;
    TimeColumnLabel(mode, label);
    // Stands in for the widest time expected, so that the column keeps its width while the times
    // in it change.
    SetP(widest, "999:08:08");
    const MeasuringPort measuring;
    UseFont(10, false);
    const short w = std::max(StringWidth(label), StringWidth(widest));
    // The 4 pixels are the right margin DrawSectionsWindow leaves beside the times. In a window
    // 300 wide with a text of 50, the column starts at 300 - 54 = 246.
    return static_cast<SInt16>(std::min<int>(kSectionNameRight, PortRect().right - (w + 4)));
}

// The header's total field: from x = 340 (further left in a window too narrow for it) over the
// width of its label, down to 28 pixels below the top.
Rect TotalRect()
{
    Str255 label;
    TotalRemainLabel(label);
    const MeasuringPort measuring;
    UseFont(9, false);
    const short w = StringWidth(label);
    const SInt16 right = PortRect().right;
    // With kSectionsTotalLeft at 340, a window 400 wide and a label of 100, the field starts at
    // min(340, 296) = 296 and ends at 396. The outer max keeps it from starting left of the
    // window.
    const SInt16 left = static_cast<SInt16>(std::max<int>(0, std::min<int>(kSectionsTotalLeft, right - w - 4)));
    // Rect lists top, left, bottom, right in that order, here and in every other braced Rect of
    // this code.
    return Rect{2, left, 28, static_cast<SInt16>(std::min<int>(right, left + w))};
}

// Draws a button's symbol around the centre of its rectangle. The colour parameter hides the
// constant kHeaderText within this function, so a highlighted button really is drawn in the colour
// passed to it.
void Glyph(const Rect& r, int part, int kHeaderText)
{
    const short cx = static_cast<short>((r.left + r.right) / 2), cy = static_cast<short>((r.top + r.bottom) / 2);
    switch (part) {
    case kAdvancePlayButton:
        // A play triangle before a bar: play on into the next section.
        for (short i = 0; i <= 6; ++i)
            Line(static_cast<short>(cx - 5 + i), static_cast<short>(cy - 6 + i), static_cast<short>(cx - 5 + i),
                 static_cast<short>(cy + 6 - i), kHeaderText);
        Line(static_cast<short>(cx + 4), static_cast<short>(cy - 5), static_cast<short>(cx + 4), static_cast<short>(cy + 5),
             kHeaderText);
        Line(static_cast<short>(cx + 5), static_cast<short>(cy - 5), static_cast<short>(cx + 5), static_cast<short>(cy + 5),
             kHeaderText);
        break;
    case kAdvanceNextButton:
        // An arrow to a bar: move on to the next section.
        Line(static_cast<short>(cx - 6), cy, static_cast<short>(cx + 3), cy, kHeaderText);
        Line(static_cast<short>(cx), static_cast<short>(cy - 3), static_cast<short>(cx + 3), cy, kHeaderText);
        Line(static_cast<short>(cx), static_cast<short>(cy + 3), static_cast<short>(cx + 3), cy, kHeaderText);
        Line(static_cast<short>(cx + 5), static_cast<short>(cy - 5), static_cast<short>(cx + 5), static_cast<short>(cy + 5),
             kHeaderText);
        break;
    case kTimingButton: {
        // A clock face.
        const Rect face{static_cast<SInt16>(cy - 6), static_cast<SInt16>(cx - 6), static_cast<SInt16>(cy + 7),
                        static_cast<SInt16>(cx + 7)};
        SchemeForeColor(kHeaderText);
        FrameOval(&face);
        Line(cx, cy, cx, static_cast<short>(cy - 4), kHeaderText);
        Line(cx, cy, static_cast<short>(cx + 3), cy, kHeaderText);
        break;
    }
    case kClearSectionsButton:
        Line(static_cast<short>(cx - 4), static_cast<short>(cy - 4), static_cast<short>(cx + 4), static_cast<short>(cy + 4),
             kHeaderText);
        Line(static_cast<short>(cx - 4), static_cast<short>(cy + 4), static_cast<short>(cx + 4), static_cast<short>(cy - 4),
             kHeaderText);
        break;
    // Whatever part has no case of its own gets a plus sign; DrawSectionsWindow relies on this for
    // the new-section button.
    default:
        Line(static_cast<short>(cx - 5), cy, static_cast<short>(cx + 5), cy, kHeaderText);
        Line(cx, static_cast<short>(cy - 5), cx, static_cast<short>(cy + 5), kHeaderText);
        break;
    }
}

void DrawHeaderButton(int part, bool highlighted)
{
    const Rect r = SectionsHeaderPartRect(part);
    Fill(r, highlighted ? kSelection : kListBack);
    // Black is the frame's colour if SchemeColor leaves the value as it is.
    RGBColor frame{0, 0, 0};
    SchemeColor(kFrame, &frame);
    RGBForeColor(&frame);
    FrameRect(&r);
    Glyph(r, part, highlighted ? kListText : kHeaderText);
}

// A section's length in subframes, with kEndless passed through unconverted so that it isn't
// scaled as if it were a number of ticks. A missing section counts as 0.
SInt32 SectionLengthSubframes(const SectionHeader* s)
{
    if (!s) return 0;
    if (SInt32(s->lengthTicks) == kEndless || SInt32(s->lengthSubframes) == kEndless) return kEndless;
    // A stored length above 0 is preferred. Only without one is the length worked out from the
    // ticks.
    if (SInt32(s->lengthSubframes) > 0) return SInt32(s->lengthSubframes);
    return static_cast<SInt32>(SectionTicksToSubframes(const_cast<SectionHeader*>(s), SInt32(s->lengthTicks)));
}

// What is left of the playing section: its wait and whole length while the gap runs, else its
// length less the time played.
SInt64 PlayingRemainder(SInt32 index, bool* waiting)
{
    SectionHeader* s = SectionIn(index);
    const SInt32 length = SectionLengthSubframes(s);
    *waiting = false;
    // A deadline other than 0 means that the gap before the section is still running.
    if (gSectionGapDeadline) {
        const UInt32 now = TickCount();
        *waiting = true;
        // The deadline is compared before subtracting because both values are unsigned, and a
        // deadline just passed would otherwise give a huge remainder.
        const SInt64 left = gSectionGapDeadline > now ? SInt64(gSectionGapDeadline - now) : 0;
        // TickCount ticks are 1/60 second. With 120 ticks left and 2400 subframes a second, the
        // wait is 120 * 2400 / 60 = 4800 subframes, to which the whole length is added.
        return static_cast<SInt64>(left * DocumentSubframesPerSecond() / 60.0) + length;
    }
    if (length == kEndless) return kEndless;
    // Section time starts at tick 1, so an earlier position is counted as the start.
    const SInt32 played = static_cast<SInt32>(SectionTicksToSubframes(s, std::max<SInt32>(1, gCurrentTick.load())));
    return std::max<SInt64>(0, SInt64(length) - played);
}

}  // namespace

bool IsSectionSelected(SInt32 index)
{
    const SectionHeader* s = SectionIn(index);
    return s && (s->options & kSectionSelected);
}

// The selection is a bit in the section's own header, so it travels with the section when rows are
// moved. An empty slot has no header: the call does nothing there, and such a row cannot be
// selected.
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

// Reports the lowest and highest selected index and how many are selected. Rows between first and
// last need not be selected, so a caller that acts on the range tests each row. Any of the
// pointers may be null.
void GetSelectedSectionRange(SInt32* first, SInt32* last, SInt32* count)
{
    // With nothing selected, first ends up beyond the last possible slot and last at -1, so check
    // count before using either of them.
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

// With cmdKey the row is toggled, with shiftKey the selection is extended, otherwise the row
// becomes the only selected one. This changes selection bits alone; making a section current is
// the work of SelectSectionRow.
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
            // Fills the span that covers both the old selection and the new row. With 2 and 4
            // selected, a click on 7 selects 2 to 7, and a click on 3 selects 2 to 4. With nothing
            // selected, shift falls through to a plain click.
            const SInt32 from = std::min(index, first), to = std::max(index, last);
            for (SInt32 i = from; i <= to; ++i) SetSectionSelected(i, true);
            return;
        }
    }
    DeselectAllSections();
    SetSectionSelected(index, true);
}

// Makes the row's section current, creating it first if the slot is empty. Returns false, with a
// section still current where possible, if the row is out of range, creation fails, or the slot is
// empty while the transport runs. The selection bits are left to the caller, who normally follows
// with SelectSectionWithModifiers.
bool SelectSectionRow(SInt32 index)
{
    if (index < 0 || index >= SlotCount()) return false;
    Handle* slot = GetSectionSlot(index);
    const bool empty = !slot || !*slot;
    // While the transport runs no section is created, and the check stands before the state of the
    // current section is stored, so a refused click changes nothing.
    if (empty && gTransportRunning) return false;
    // The section that was current keeps the time and track selection the user left in it,
    // and a linked copy edited while it played hands its changes to its master.
    StoreSelectionInSection();
    if (gCurrentSection) gCurrentSection->lastEdit = gTrackSelection;
    if (HasCurrentSubSection()) SyncLinkedSectionToMaster();
    SaveLaneRowsToSection();
    if (empty) {
        // Remembered because SelectSection below changes the current index, and a failed creation
        // has to find its way back.
        const SInt32 previous = gCurrentSectionIndex;
        // The empty slot becomes current first, so that the new section is made in it.
        SelectSection(index);
        OSErr err = CreateSection(SectionBlockSize(1), true);
        if (err == noErr) err = SetTrackRecordCount(1);
        if (err != noErr) {
            // CreateSection may have succeeded before SetTrackRecordCount failed, so a half-made
            // section is removed and the slot is empty again.
            if (Handle* s = GetSectionSlot(index); s && *s) {
                DisposeSectionAux();
                DisposeSectionHandle(s);
            }
            // Goes back to the section that was current, or to the first one if that index is out
            // of range or its slot is empty.
            SelectSectionAndRefresh(previous >= 0 && previous < SlotCount() && *GetSectionSlot(previous) ? previous : 0);
            ReportError(err);
            return false;
        }
        // A new section starts with an empty selection at its start.
        gCurrentSection->selectionStart = 1;
        gCurrentSection->selectionEnd = 1;
        MarkDirty();
    }
    // Runs for new and existing sections alike. For a new one it brings the rest of the program in
    // line with the section just filled in.
    SelectSectionAndRefresh(index);
    RefreshSectionLinkedFlag();
    SetSectionWindowTitle();
    return gCurrentSection != nullptr;
}

// Adds an empty slot, not a section: the section is made when the row is clicked and
// SelectSectionRow finds the slot empty.
OSErr AddNewSection()
{
    const SInt32 count = SlotCount();
    // The alert has already told the user, so the limit is returned as noErr and not reported
    // again.
    if (count >= kMaxSectionSlots) {
        Str255 text;
        SetP(text, "This document already contains the maximum number of sections supported.");
        SetParamText(text, nullptr, nullptr, nullptr);
        RunAlert(kWarningAlert, 0);
        return noErr;
    }
    SetSectionSlotCount(static_cast<UInt32>(count + 1));
    // Success is judged by reading the count back, here and in MoveSelectedSections.
    if (SlotCount() != count + 1) {
        ReportError(memFullErr);
        return memFullErr;
    }
    MarkDirty();
    // The scroll range has to include the new row before the list can be scrolled to it.
    UpdateSectionsScroll();
    // The new "Empty" row is the list's last: it is scrolled into view, so that the click shows
    // the row that makes the section.
    if (gSectionsWindow && gSectionsWindow->window) {
        const SInt32 rows = std::max<SInt32>(1, SectionsVisibleRows());
        // The old count is the index of the new row. With 20 old rows and 10 visible, the list
        // scrolls to 20 - 10 + 1 = 11 and shows rows 11 to 20.
        if (count >= FirstVisibleSectionRow() + rows) SetScrollBarValue(gSectionsWindow, nullptr, false, count - rows + 1);
    }
    RedrawSectionsWindow();
    return noErr;
}

// Gathers the selected sections into one block and puts it at dropRow, counted in the list that is
// left once the selected rows are taken out. With 0 to 7 in order, 2 and 3 selected and dropRow 5,
// the result is 0 1 4 5 6 2 3 7. Only handles change place; the sections' contents are not
// touched.
OSErr MoveSelectedSections(SInt32 dropRow)
{
    SInt32 first = 0, last = 0, count = 0;
    GetSelectedSectionRange(&first, &last, &count);
    if (count == 0 || dropRow < 0) return paramErr;
    // The table grows so that a block dropped at the end finds room. With 8 slots, 2 rows selected
    // and dropRow 7, it becomes 9 slots and the block takes rows 7 and 8.
    if (dropRow + count >= SlotCount()) {
        if (dropRow + count >= kMaxSectionSlots) return kSectionTableLimitErr;
        SetSectionSlotCount(static_cast<UInt32>(dropRow + count));
        if (SlotCount() != dropRow + count) return memFullErr;
    }
    std::vector<Handle> block, rest;
    // Both lists keep the table's order, and empty slots go into rest, so gaps between sections
    // survive the move.
    for (SInt32 i = 0; i < SlotCount(); ++i) (IsSectionSelected(i) ? block : rest).push_back(gSectionTable[i]);
    // A drop row beyond the remaining rows is pulled back to their end, as inserting past the end
    // of a vector is undefined.
    const size_t at = std::min<size_t>(static_cast<size_t>(dropRow), rest.size());
    rest.insert(rest.begin() + static_cast<std::ptrdiff_t>(at), block.begin(), block.end());
    std::copy(rest.begin(), rest.end(), gSectionTable.begin());
    if (!gSectionTable[0]) {
        // The song always has a first section.
        SelectSection(0);
        if (CreateSection(SectionBlockSize(1), true) == noErr) SetTrackRecordCount(1);
    }
    // The current section is known by its index, which may now stand for another section. The
    // first moved row is made current, and the play section is then set from the new handle.
    SelectSectionAndRefresh(static_cast<SInt32>(at));
    SetPlaySection(gCurrentSectionHandle);
    SetSectionWindowTitle();
    MarkDirty();
    UpdateSectionsScroll();
    return noErr;
}

// Renames the current section and updates the title and the list. The name is cut to
// kMaxSectionNameLength.
void RenameCurrentSection(ConstStr255Param name)
{
    if (!gCurrentSection || !name) return;
    const UInt8 n = std::min<UInt8>(name[0], kMaxSectionNameLength);
    // Committing an unchanged name leaves the document unmodified.
    if (n == gCurrentSection->name[0] && std::memcmp(name + 1, gCurrentSection->name + 1, n) == 0) return;
    // The whole field is cleared first, so no characters of a longer old name stay behind the new
    // one.
    std::memset(gCurrentSection->name, 0, sizeof gCurrentSection->name);
    gCurrentSection->name[0] = n;
    std::memcpy(gCurrentSection->name + 1, name + 1, n);
    SetSectionWindowTitle();
    MarkDirty();
    RedrawSectionsWindow();
}

// Gives the text a row shows: the section's name, the untitled name for a section without one, or
// the word for an empty slot. Type-ahead searches these same texts.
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

// Finds the shortest name that starts with the typed letters, ignoring case. For "VER", "Verse"
// wins over "Verse 2". Among names of equal length the lowest index wins, because a later one has
// to be shorter to replace it. Returns -1 if nothing matches.
SInt32 FindSectionByTypedName(ConstStr255Param typed)
{
    if (!typed || !typed[0]) return -1;
    SInt32 best = -1;
    int bestLength = 256;
    for (SInt32 i = 0; i < SlotCount(); ++i) {
        // Empty slots are passed over, so typing their label does not lead to them and no section
        // is created by typing.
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
        // A name exactly as long as the typed text is a full match that no other can beat.
        if (bestLength == typed[0]) break;
    }
    return best;
}

void ClearSectionsTypeAhead() { gTyped[0] = 0; }

// Adds a key to the typed name and goes to the best match. The result tells whether the key was
// used up; false leaves it to the caller.
bool SectionsKeyDown(UInt8 character)
{
    if (TickCount() - gTypedAt > kTypeAheadTicks) gTyped[0] = 0;
    // This test applies to the first key only. Once a name has been begun, other characters such
    // as a space are accepted too.
    if (gTyped[0] == 0 && !(character <= 9 || (character >= '0' && character <= 'z'))) return false;
    // Further letters are swallowed until the pause clears the name, so the typed text stays at 63
    // characters at most.
    if (gTyped[0] >= 63) return true;
    gTyped[++gTyped[0]] = static_cast<UInt8>(std::toupper(character));
    gTypedAt = TickCount();
    const SInt32 found = FindSectionByTypedName(gTyped);
    // The section already current isn't selected again, which keeps the selection bits steady
    // while more letters narrow down the same name.
    if (found >= 0 && found != gCurrentSectionIndex && SelectSectionRow(found)) SelectSectionWithModifiers(found, 0);
    ScrollToCurrentSection();
    RedrawSectionsWindow();
    return true;
}

SInt32 FirstVisibleSectionRow()
{
    if (!gSectionsWindow || !gSectionsWindow->window) return 0;
    // The scroll bar counts in rows, so its value is directly the index of the top section.
    return std::max<SInt32>(0, GetScrollBarValue(gSectionsWindow, nullptr, false));
}

SInt32 SectionsVisibleRows()
{
    if (!gSectionsWindow) return 0;
    // The rows below the two header bands, never more than there are slots.
    return std::min<SInt32>(VisibleRows(gSectionsWindow, kSectionsHeaderHeight, kSectionsRowHeight), SlotCount());
}

// Turns a point in window coordinates into a section index. Points outside the list and below the
// last slot give -1; an empty slot is a valid row.
SInt32 SectionRowAt(Point local)
{
    const Rect list = ListArea();
    if (local.v < list.top || local.v >= list.bottom || local.h < list.left || local.h >= list.right) return -1;
    const SInt32 row = FirstVisibleSectionRow() + (local.v - list.top) / kSectionsRowHeight;
    return row < SlotCount() ? row : -1;
}

// Scrolls no further than needed to show the current row. With first row 0, 10 visible rows and
// section 12 current, the new first row is 12 - 10 + 1 = 3, and section 12 is the bottom row.
void ScrollToCurrentSection()
{
    if (!gSectionsWindow || !gSectionsWindow->window) return;
    UpdateSectionsScroll();
    const SInt32 first = FirstVisibleSectionRow(), rows = std::max<SInt32>(1, SectionsVisibleRows());
    if (gCurrentSectionIndex < first)
        SetScrollBarValue(gSectionsWindow, nullptr, false, gCurrentSectionIndex);
    else if (gCurrentSectionIndex >= first + rows)
        SetScrollBarValue(gSectionsWindow, nullptr, false, gCurrentSectionIndex - rows + 1);
}

void RedrawSectionsWindow()
{
    // Counted even if no window is open, so the counter tells of requests, not of paintings.
    ++gEditorRequests.sectionsRedrawn;
    // FALSE asks for no background erase; DrawSectionsWindow fills the whole port itself.
    if (gSectionsWindow && gSectionsWindow->window) InvalidateRect(gSectionsWindow->window, nullptr, FALSE);
}

void RedrawSectionRow(SInt32 index)
{
    ++gEditorRequests.sectionRowsRedrawn;
    if (!gSectionsWindow || !gSectionsWindow->window) return;
    // The total remaining time changes with the row's time.
    if (GetSectionTiming().flags & kShowTotalRemaining) {
        const Rect total = TotalRect();
        RECT header{total.left, total.top, PortRect().right, total.bottom};
        InvalidateRect(gSectionsWindow->window, &header, FALSE);
    }
    const SInt32 r = index - FirstVisibleSectionRow();
    // A row equal to the visible count is let through: it is the partly visible one at the bottom,
    // which DrawSectionsWindow paints as well.
    if (r < 0 || r > SectionsVisibleRows()) return;
    const Rect row = RowRect(ListArea(), r);
    RECT rect{row.left, row.top, row.right, row.bottom};
    InvalidateRect(gSectionsWindow->window, &rect, FALSE);
}

void UpdateSectionsScrollRange()
{
    ++gEditorRequests.sectionsScrollUpdated;
    UpdateSectionsScroll();
}

// Like SelectOnlyCurrentSection but for a given index, which is also noted in gEditorRequests. It
// does not make the section current.
void SelectOnlySection(SInt32 index)
{
    gEditorRequests.onlySelectedSection = index;
    DeselectAllSections();
    SetSectionSelected(index, true);
}

// Reads the window's timing settings out of the document's layout record. If the record is missing
// or ends before the time column's byte, the defaults of SectionTiming are returned.
SectionTiming GetSectionTiming()
{
    SectionTiming t;
    if (!gWindowLayout || GetHandleSize(gWindowLayout) <= kLayoutTimeColumn) return t;
    const UInt8* r = reinterpret_cast<const UInt8*>(*gWindowLayout);
    t.advanceMode = r[kLayoutAdvanceMode];
    t.waitSeconds = r[kLayoutWaitSeconds];
    t.flags = r[kLayoutSectionFlags];
    t.timeColumn = r[kLayoutTimeColumn];
    return t;
}

// Writes all four settings back. It returns false without writing if no layout record can be had.
// Marking the document as changed is left to the caller.
bool SetSectionTiming(const SectionTiming& t)
{
    if (!EnsureWindowLayoutRecord()) return false;
    // The address is taken only after EnsureWindowLayoutRecord, which may have to provide the
    // block.
    UInt8* r = reinterpret_cast<UInt8*>(*gWindowLayout);
    r[kLayoutAdvanceMode] = t.advanceMode;
    r[kLayoutWaitSeconds] = t.waitSeconds;
    r[kLayoutSectionFlags] = t.flags;
    r[kLayoutTimeColumn] = t.timeColumn;
    return true;
}

// The mode in force: a stored mode 1 becomes 3 when the overall loop is on. SectionsHeaderClick
// stores only 0, 1 and 2, so code that reads the setting through here has to expect 3 as well.
UInt8 SectionAdvanceMode()
{
    const SectionTiming t = GetSectionTiming();
    return t.advanceMode == 1 && (t.flags & kOverallLoop) ? 3 : t.advanceMode;
}

SInt32 VisibleSectionCount() { return std::min<SInt32>(SlotCount(), kMaxSectionSlots); }

// Moves by delta to another filled section, wrapping around at both ends and passing over empty
// slots. The index after the step is returned, which is the old one if nothing else was found or
// the selection failed.
SInt32 StepToNextSection(SInt32 delta)
{
    const SInt32 n = VisibleSectionCount();
    if (n <= 0 || delta == 0) return gCurrentSectionIndex;
    SInt32 i = gCurrentSectionIndex;
    // At most one full round, so the loop ends even if no other slot is filled.
    for (SInt32 step = 0; step < n; ++step) {
        // The second modulo is needed because C++ gives a negative remainder for negative values.
        // From index 0 with delta -1 and 8 slots: -1 % 8 = -1, then (-1 + 8) % 8 = 7.
        i = ((i + delta) % n + n) % n;
        if (SectionIn(i)) break;
    }
    if (i != gCurrentSectionIndex && SectionIn(i) && SelectSectionRow(i)) {
        SelectSectionWithModifiers(i, 0);
        ScrollToCurrentSection();
        RedrawSectionsWindow();
    }
    return gCurrentSectionIndex;
}

// Formats a time as h:mm:ss, or m:ss below one hour. Negative times count as 0.
void FormatSectionTime(SInt32 subframes, double subframesPerSecond, Str255 out)
{
    // There are 80 subframes to a frame. At 2400 subframes a second this gives 30 frames a second,
    // and 222000 subframes are 2775 frames.
    const SInt64 frames = std::max<SInt32>(0, subframes) / 80;
    const SInt64 fps = std::max<SInt64>(1, std::llround(subframesPerSecond / 80.0));
    SInt64 seconds = frames / fps;
    // A rest of 15 frames or more rounds up. The 2775 frames at 30 a second are 92 seconds and 15
    // frames, so they show as 1:33.
    if (frames % fps >= 15) ++seconds;
    const SInt64 h = seconds / 3600, m = (seconds / 60) % 60, sec = seconds % 60;
    char text[32];
    if (h > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(h), static_cast<long long>(m),
                      static_cast<long long>(sec));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(m), static_cast<long long>(sec));
    SetP(out, text);
}

SInt32 SectionPlaySubframes(SInt32 index) { return SectionLengthSubframes(SectionIn(index)); }

// Index of the section the engine plays, which may differ from the current one; -1 when the
// transport stands still. The table is searched for the engine's handle because rows can have
// moved, and the current section stands in if the handle is unset or not found.
SInt32 PlayingSectionIndex()
{
    if (!gTransportRunning) return -1;
    if (gEnginePlaySectionHandle)
        for (SInt32 i = 0; i < SlotCount(); ++i)
            if (gSectionTable[static_cast<size_t>(i)] == gEnginePlaySectionHandle) return i;
    return gCurrentSectionIndex;
}

// Time left until the end of the song: the rest of the playing section and, for each later one,
// the wait plus its length. Stopped, with three sections of 10 s and a wait of 2 s, it is 3 * 12 =
// 36 s; with the second playing and 4 s of it played, 6 + 12 = 18 s.
SInt64 TotalRemainingSubframes()
{
    const SectionTiming t = GetSectionTiming();
    const SInt64 wait = static_cast<SInt64>(t.waitSeconds * DocumentSubframesPerSecond());
    const SInt32 playing = PlayingSectionIndex();
    SInt64 total = 0;
    for (SInt32 i = 0; i < VisibleSectionCount(); ++i) {
        if (!SectionIn(i) || (playing >= 0 && i < playing)) continue;
        if (i == playing) {
            bool waiting = false;
            // No wait is added here, as PlayingRemainder already includes what is left of a
            // running gap.
            total += PlayingRemainder(i, &waiting);
        } else {
            total += wait + SectionPlaySubframes(i);
        }
        // One endless section makes the whole total endless. The cap also guarantees that
        // DrawSectionsWindow can narrow the result to 32 bits.
        if (total >= kEndless) return kEndless;
    }
    return total;
}

// Text of a row's time column: empty for mode 0 or an empty slot, the length for mode 1, the time
// left for mode 2. When nothing plays, mode 2 shows the whole length too.
void SectionTimeText(SInt32 index, Str255 out)
{
    out[0] = 0;
    const UInt8 mode = GetSectionTiming().timeColumn;
    if (mode == 0 || !SectionIn(index)) return;
    SInt64 time = SectionPlaySubframes(index);
    const SInt32 playing = PlayingSectionIndex();
    if (mode == 2 && playing >= 0) {
        bool waiting = false;
        // Sections before the playing one count as played, and so does the playing one when next
        // to nothing is left of it. During the gap it still has its whole length ahead, so it
        // keeps showing a time.
        if (index < playing) return SetP(out, "-----");
        if (index == playing) {
            time = PlayingRemainder(index, &waiting);
            if (!waiting && time < kPlayedSubframes) return SetP(out, "-----");
        }
    }
    FormatSectionTime(static_cast<SInt32>(std::min<SInt64>(time, kEndless)), DocumentSubframesPerSecond(), out);
}

// The single source of the header's geometry, used for drawing, hit testing and repainting, so a
// button moved here moves in all three. Unknown parts give an empty rectangle, which no point can
// hit.
Rect SectionsHeaderPartRect(int part)
{
    // The first three buttons stand one step apart. Clear and new follow at positions 3 and 4,
    // shifted by a further 8 pixels that set them off as a group.
    constexpr SInt16 first = 78, step = kNewSectionButtonWidth + 2;
    const SInt16 listTop = static_cast<SInt16>(PortRect().top + kSectionsHeaderHeight);
    auto button = [](SInt16 left) {
        return Rect{4, left, 22, static_cast<SInt16>(left + kNewSectionButtonWidth)};
    };
    switch (part) {
    case kAdvancePlayButton:
    case kAdvanceNextButton:
    case kTimingButton: return button(static_cast<SInt16>(first + (part - kAdvancePlayButton) * step));
    case kClearSectionsButton: return button(static_cast<SInt16>(first + 3 * step + 8));
    case kNewSectionButton: return button(static_cast<SInt16>(first + 4 * step + 8));
    case kTimeColumnLabel: {
        // Right of the name area (the column it would have in mode 1), the last 12 pixels above
        // the list.
        return Rect{static_cast<SInt16>(listTop - 12), TimeColumnLeft(1), listTop, PortRect().right};
    }
    default: return Rect{0, 0, 0, 0};
    }
}

int SectionsHeaderPartAt(Point local)
{
    // Relies on the part constants being consecutive from kAdvancePlayButton to kTimeColumnLabel.
    for (int part = kAdvancePlayButton; part <= kTimeColumnLabel; ++part) {
        const Rect r = SectionsHeaderPartRect(part);
        if (PtInRect(local, &r)) return part;
    }
    return kNoHeaderPart;
}

// Carries out a press on a header part. The advance and column settings are changed in a local
// copy and written back whole, so the other settings keep their values.
void SectionsHeaderClick(int part)
{
    SectionTiming t = GetSectionTiming();
    const UInt8 mode = SectionAdvanceMode();
    switch (part) {
    case kAdvancePlayButton:
    case kAdvanceNextButton: {
        UInt8 next = 0;
        // Each button switches its mode on, or back to 0 if it is already in force. Mode 3 counts
        // as mode 1 here, so with the overall loop on, one click still turns playing on off.
        // Choosing one mode replaces the other.
        if (part == kAdvancePlayButton) next = (mode == 1 || mode == 3) ? 0 : 1;
        else next = mode == 2 ? 0 : 2;
        t.advanceMode = next;
        if (!SetSectionTiming(t)) return ReportError(memFullErr);
        MarkDirty();
        // Only the buttons are invalidated, as the rows do not depend on the mode. The redraw
        // counter is therefore raised by hand below.
        for (int b = kAdvancePlayButton; b <= kTimingButton; ++b) {
            const Rect r = SectionsHeaderPartRect(b);
            RECT rect{r.left, r.top, r.right, r.bottom};
            if (gSectionsWindow && gSectionsWindow->window) InvalidateRect(gSectionsWindow->window, &rect, FALSE);
        }
        ++gEditorRequests.sectionsRedrawn;
        return;
    }
    case kTimingButton:
        SectionTimingOptions();
        RedrawSectionsWindow();
        return;
    case kClearSectionsButton: DeleteSelectedSections(true); return;
    case kNewSectionButton: AddNewSection(); return;
    case kTimeColumnLabel:
        // Cycles through no column, length and remaining time: 0, 1, 2 and back to 0.
        t.timeColumn = static_cast<UInt8>((t.timeColumn + 1) % 3);
        if (!SetSectionTiming(t)) return ReportError(memFullErr);
        MarkDirty();
        RedrawSectionsWindow();
        return;
    default: return;
    }
}

namespace {

// What the dialog works on. The settings are filled in before it opens and overwritten only on OK,
// so Cancel loses nothing but what was typed.
struct TimingDialogState {
    SectionTiming timing;
};

// Item numbers in the dialog resource. The three radio buttons must stay consecutive and in the
// order of the timeColumn values, because mode and button are converted by adding or subtracting
// kNoTimesRadio.
enum : int {
    kWaitField = 3,
    kWaitSpin = 4,
    kShowTotalBox = 11,
    kNoTimesRadio = 12,
    kEachTotalRadio = 13,
    kEachRemainRadio = 14,
    kOverallLoopBox = 15,
};

// Reads the wait as a signed number, so a negative entry arrives as such and can be clamped. An
// empty or unreadable field counts as 0.
SInt32 WaitFieldValue(HWND dialog)
{
    BOOL ok = FALSE;
    const int v = static_cast<int>(GetDlgItemInt(dialog, kWaitField, &ok, TRUE));
    return ok ? v : 0;
}

INT_PTR CALLBACK TimingDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* state = static_cast<TimingDialogState*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!state) return FALSE;
    switch (message) {
    case WM_INITDIALOG: {
        const SectionTiming& t = state->timing;
        SetDlgItemInt(dialog, kWaitField, t.waitSeconds, FALSE);
        CheckDlgButton(dialog, kShowTotalBox, (t.flags & kShowTotalRemaining) ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(dialog, kOverallLoopBox, (t.flags & kOverallLoop) ? BST_CHECKED : BST_UNCHECKED);
        // A stored mode of 1 checks button 12 + 1 = 13. Values above 2 are treated as 2, so the
        // button is one of the group.
        CheckRadioButton(dialog, kNoTimesRadio, kEachRemainRadio, kNoTimesRadio + std::min<int>(t.timeColumn, 2));
        return TRUE;
    }
    case WM_NOTIFY: {
        auto* nm = reinterpret_cast<NMUPDOWN*>(lparam);
        if (!nm || nm->hdr.idFrom != static_cast<UINT_PTR>(kWaitSpin) || nm->hdr.code != UDN_DELTAPOS) return FALSE;
        // The spin control keeps no value of its own.
        const SInt32 v = std::clamp<SInt32>(WaitFieldValue(dialog) + nm->iDelta, 0, kMaxSectionWait);
        SetDlgItemInt(dialog, kWaitField, static_cast<UINT>(v), FALSE);
        // A dialog procedure hands a notification's result over through DWLP_MSGRESULT. A nonzero
        // result tells the spin control not to change its own position.
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    case WM_COMMAND: {
        const int item = LOWORD(wparam);
        if (item >= kNoTimesRadio && item <= kEachRemainRadio) {
            CheckRadioButton(dialog, kNoTimesRadio, kEachRemainRadio, item);
            return TRUE;
        }
        if (item == IDOK) {
            SectionTiming& t = state->timing;
            const SInt32 typed = WaitFieldValue(dialog);
            const SInt32 wait = std::clamp<SInt32>(typed, 0, kMaxSectionWait);
            // The beep tells the user that the number typed was out of range and has been replaced
            // by the nearest allowed one.
            if (wait != typed) MessageBeep(0);
            t.waitSeconds = static_cast<UInt8>(wait);
            // Only these two bits are cleared and set anew; other bits in flags pass through the
            // dialog unchanged.
            t.flags = static_cast<UInt8>(t.flags & ~(kShowTotalRemaining | kOverallLoop));
            if (IsDlgButtonChecked(dialog, kShowTotalBox) == BST_CHECKED) t.flags |= kShowTotalRemaining;
            if (IsDlgButtonChecked(dialog, kOverallLoopBox) == BST_CHECKED) t.flags |= kOverallLoop;
            // The max turns a negative index, meaning that no button is checked, into mode 0.
            t.timeColumn = static_cast<UInt8>(std::max(0, GetCheckedRadioIndex(dialog, kNoTimesRadio, 3)));
            EndDialog(dialog, IDOK);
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

// Runs the timing dialog on a copy of the settings and stores it on OK. Without a layout record
// that reaches the time column it does nothing.
void SectionTimingOptions()
{
    if (!gWindowLayout || GetHandleSize(gWindowLayout) <= kLayoutTimeColumn) return;
    TimingDialogState state;
    state.timing = GetSectionTiming();
    if (RunModalDialog(kTimingDialogId, TimingDialogProc, &state) != IDOK) return;
    SetSectionTiming(state.timing);
    MarkDirty();
    RedrawSectionsWindow();
}

// Empties the slots of the selected sections, or of the current section alone if forClear is
// false. Rows keep their numbers: the slots stay as empty rows, and only unused ones at the
// table's end are dropped.
void DeleteSelectedSections(bool forClear)
{
    SInt32 first = gCurrentSectionIndex, last = gCurrentSectionIndex, count = 1;
    if (forClear) GetSelectedSectionRange(&first, &last, &count);
    if (count == 0 || first < 0 || last >= SlotCount()) return;
    // The undo state is taken while the sections still exist. If that fails, nothing is deleted.
    if (DoUndoableSectionsEdit(BeginClearUndo, true) != noErr) return;
    if (gTransportRunning) TransportCommand(1, 0);
    // Stores the current section's lane rows before the loop below makes other sections current.
    SaveLaneRowsToSection();
    for (SInt32 i = first; i <= last; ++i) {
        // Tests each row because the range may hold empty slots and, when clearing, unselected
        // sections between selected ones.
        if (!SectionIn(i) || (forClear && !IsSectionSelected(i))) continue;
        // DeleteSection is given no section here, so the one to be deleted is made current first.
        SelectSection(i);
        DeleteSection(nullptr);
    }
    // Drops the play section while its handle may belong to a deleted section; it is set again
    // below, once a new section has been chosen.
    SetPlaySection(nullptr);
    // Shrinks the table only if the deletion reached its last slot. With 40 slots and 38 and 39
    // deleted, a highest used index of 20 leaves max(32, 21) = 32 slots, and one of 34 leaves 35.
    if (last >= kMinSectionSlots && last == SlotCount() - 1) {
        SInt32 highest = -1;
        for (SInt32 i = 0; i < SlotCount(); ++i)
            if (SectionIn(i)) highest = i;
        SetSectionSlotCount(static_cast<UInt32>(std::max(kMinSectionSlots, highest + 1)));
    }
    // The instruments of the deleted sections' tracks leave the plug-in table, and the tracks
    // that played into them are routed again.
    EnsureSectionLists();
    RebuildPluginTable();
    UpdatePluginOutputRouting();
    // The section before the first deleted one is selected next, or the first section if that slot
    // is empty.
    SInt32 next = first > 0 ? first - 1 : 0;
    if (!SectionIn(next)) next = 0;
    SelectSectionAndRefresh(next);
    SelectOnlySection(next);
    SetPlaySection(gCurrentSectionHandle);
    RefreshAfterSectionChange(true);
    SetSectionWindowTitle();
    UpdateSectionsScroll();
    RedrawSectionsWindow();
    MarkDirty();
}

void SectionsContextMenu(SInt32 index, Point where)
{
    // A right click on a selected row keeps the selection, so Clear can act on several sections.
    // On an unselected row that row is selected alone first.
    if (!IsSectionSelected(index) && SelectSectionRow(index) && gCurrentSectionIndex == index)
        SelectSectionWithModifiers(index, 0);
    RedrawSectionsWindow();
    if (!gCurrentSection) return;
    // The menu's commands act on the whole of the current section: every track, all its time.
    TrackSetFill(gTrackSelection);
    // The end is at least 2, so even a section with a shorter length gives a time range that isn't
    // empty.
    SetTimeSelection(1, std::max<SInt32>(2, SInt32(gCurrentSection->lengthTicks)));
    RefreshSongViews(false);
    BeginPopupMenu();
    static const char* const kFallback[] = {"Add New Section", "Clear", "Mix or Render Tracks"};
    // List entries count from 1 while the fallbacks and PopupChoice count from 0; the order here
    // has to match the cases below.
    for (SInt16 i = 1; i <= 3; ++i) {
        Str255 item;
        GetIndString(item, kSectionsContextList, i);
        if (!item[0]) SetP(item, kFallback[i - 1]);
        AppendPopupItem(item);
    }
    if (!RunPopupMenu(where.h, where.v, -1, true)) return;
    switch (PopupChoice()) {
    case 0: AddNewSection(); break;
    case 1: DeleteSelectedSections(true); break;
    case 2: DoFileMenuCommand(kMixOrRenderItem); break;
    default: break;
    }
}

// Paints the whole window from back to front: background, header, rows, drop mark and last an open
// entry field. Each layer covers the one below, so the order of the steps matters.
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
    Text(Rect{4, 8, 22, static_cast<SInt16>(SectionsHeaderPartRect(kAdvancePlayButton).left - 4)}, title, kHeaderText,
         false, 12, true);
    // The advance buttons show the mode in force; the timing button a wait between sections.
    const SectionTiming timing = GetSectionTiming();
    const UInt8 mode = SectionAdvanceMode();
    DrawHeaderButton(kAdvancePlayButton, mode == 1 || mode == 3);
    DrawHeaderButton(kAdvanceNextButton, mode == 2);
    DrawHeaderButton(kTimingButton, timing.waitSeconds != 0);
    DrawHeaderButton(kClearSectionsButton, false);
    DrawHeaderButton(kNewSectionButton, false);
    if (timing.flags & kShowTotalRemaining) {
        const Rect total = TotalRect();
        Str255 text;
        TotalRemainLabel(text);
        Text(Rect{total.top, total.left, static_cast<SInt16>(total.top + 12), static_cast<SInt16>(all.right)}, text,
             kDimText, false, 9, false);
        FormatSectionTime(static_cast<SInt32>(TotalRemainingSubframes()), DocumentSubframesPerSecond(), text);
        Text(Rect{static_cast<SInt16>(total.top + 12), total.left, total.bottom, static_cast<SInt16>(all.right)}, text,
             kHeaderText, false, 10, true);
    }
    // In mode 0 this is the fixed right edge of the names, so one value limits the name column
    // whether or not times are shown.
    const SInt16 nameRight = TimeColumnLeft(timing.timeColumn);
    Str255 columns;
    SetP(columns, "#");
    Text(Rect{28, 8, static_cast<SInt16>(list.top), kSectionNumberWidth}, columns, kDimText, false, 10, false);
    SetP(columns, "Name");
    Text(Rect{28, static_cast<SInt16>(kSectionNumberWidth + 4), static_cast<SInt16>(list.top), nameRight}, columns,
         kDimText, false, 10, false);
    if (timing.timeColumn) {
        TimeColumnLabel(timing.timeColumn, columns);
        Text(Rect{28, nameRight, static_cast<SInt16>(list.top), static_cast<SInt16>(all.right - 4)}, columns, kDimText, true,
             10, false);
    }
    const bool tiles = (gDisplayOptionByte & kDisplayHueWheel) != 0;

    // One row more than fit completely, for the row cut off at the bottom edge.
    const SInt32 first = FirstVisibleSectionRow(), rows = SectionsVisibleRows() + 1;
    for (SInt32 r = 0; r < rows && first + r < SlotCount(); ++r) {
        const SInt32 index = first + r;
        const Rect row = RowRect(list, r);
        const bool selected = IsSectionSelected(index), current = index == gCurrentSectionIndex && gCurrentSection;
        // Even unselected rows need no fill, as the list background is already painted.
        if (selected) Fill(row, kSelection);
        else if (index & 1) Fill(row, kListAltRow);
        if (current) Fill(Rect{row.top, row.left, row.bottom, static_cast<SInt16>(row.left + 3)}, kHeaderText);
        Line(row.left, static_cast<short>(row.bottom - 1), row.right, static_cast<short>(row.bottom - 1), kGrid);
        char number[16];
        Str255 text;
        if (tiles) {
            // A colour tile per section (the hue wheel of its index, the empty colour for an
            // empty slot) carrying its number with at least two digits.
            const Rect tile{static_cast<SInt16>(row.top + 1), 6, static_cast<SInt16>(row.bottom - 2),
                            static_cast<SInt16>(kSectionNumberWidth - 4)};
            if (SectionIn(index)) {
                UInt8 rgba[4];
                SectionIndexColour(index, rgba);
                // Stretches 8 bits to 16: 255 * 257 = 65535, so full brightness stays full.
                RGBColor c{static_cast<UInt16>(rgba[0] * 257), static_cast<UInt16>(rgba[1] * 257),
                           static_cast<UInt16>(rgba[2] * 257)};
                RGBForeColor(&c);
                PaintRect(&tile);
            } else {
                Fill(tile, kEmptyTile);
            }
            std::snprintf(number, sizeof number, "%02d", static_cast<int>(index + 1));
            SetP(text, number);
            // Black on a light tile, white on a dark one.
            RGBColor back{0, 0, 0};
            // Reads back the colour that either branch has just painted the tile with, so one test
            // serves section tiles and empty ones.
            GetForeColor(&back);
            // Weighted brightness, at most 1000 * 255 = 255000. Pure green gives 587 * 255 =
            // 149685 and gets black ink; pure red gives 299 * 255 = 76245 and gets white.
            const bool light = 299 * (back.red >> 8) + 587 * (back.green >> 8) + 114 * (back.blue >> 8) > 140000;
            const RGBColor ink = light ? RGBColor{0, 0, 0} : RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
            RGBForeColor(&ink);
            Text(Rect{tile.top, static_cast<SInt16>(tile.left + 3), tile.bottom, tile.right}, text, -1, false, 10, true);
        } else {
            std::snprintf(number, sizeof number, "%d)", static_cast<int>(index + 1));
            SetP(text, number);
            Text(Rect{row.top, 6, row.bottom, static_cast<SInt16>(kSectionNumberWidth - 4)}, text,
                 selected ? kListText : kDimText, true, 10, false);
        }
        SectionNameOrEmpty(index, text);
        Rect name = NameRect(row);
        // Names end where the time column begins, so long ones are cut and do not run under the
        // times.
        name.right = std::min(name.right, nameRight);
        Text(Rect{name.top, static_cast<SInt16>(name.left + 4), name.bottom, static_cast<SInt16>(name.right - 4)}, text,
             SectionIn(index) ? kListText : kDimText, false, 11, current);
        SectionTimeText(index, text);
        if (text[0])
            Text(Rect{row.top, nameRight, row.bottom, static_cast<SInt16>(all.right - 4)}, text, kListText, true, 10, false);
    }
    if (gDropMarkRow >= 0) {
        const SInt32 r = gDropMarkRow - first;
        const short y = static_cast<short>(list.top + r * kSectionsRowHeight);
        // The mark may lie in a part of the list that is scrolled away, and without this test a
        // mark above the first row would be drawn over the header.
        if (y >= list.top && y <= list.bottom) {
            Fill(Rect{static_cast<SInt16>(y - 1), list.left, static_cast<SInt16>(y + 1), list.right}, kHeaderText);
        }
    }
    // Drawn last because the rows painted above would otherwise cover the name being edited.
    if (IsFieldEntryActive() && gFieldEntry.port == port) DrawFieldEntry();
}

// Chooses the help text for a point. The tag is returned and its text is copied if a buffer is
// given. While a sub-section is current the rows have no help, and neither does the name of the
// current section.
SInt16 SectionsHelpTag(Point p, Str255 text)
{
    if (text) text[0] = 0;
    SInt16 tag = kNoSectionsTag;
    const Rect list = ListArea();
    if (p.v < list.top) {
        const int part = SectionsHeaderPartAt(p);
        if (part == kAdvancePlayButton) tag = kTagAdvancePlay;
        if (part == kAdvanceNextButton) tag = kTagAdvanceNext;
        if (part == kTimingButton) tag = kTagTimingOptions;
    } else if (!HasCurrentSubSection() && p.h >= list.left && p.h < list.right && p.v < list.bottom) {
        const SInt32 visibleRow = (p.v - list.top) / kSectionsRowHeight;
        const SInt32 index = FirstVisibleSectionRow() + visibleRow;
        const Rect name = NameRect(RowRect(list, visibleRow));
        const bool onName = PtInRect(p, &name);
        // Space below the last slot gets the same help as an empty slot.
        if (index >= SlotCount() || !SectionIn(index))
            tag = kTagNewSection;
        else if (!onName)
            tag = kTagSelectSection;
        else if (index != gCurrentSectionIndex)
            tag = kTagDragSection;
    }
    if (tag != kNoSectionsTag && text) GetIndString(text, kSectionsHelpTags, tag);
    return tag;
}

// Sorts a press by place: the header's buttons, the right-button menu, the number column for
// moving rows, or the name area for selecting, dragging, renaming and opening. An open entry field
// is committed before any of these acts.
void SectionsWindowClick(EventRecord* event)
{
    if (!event || !gSectionsWindow || !gSectionsWindow->window) return;
    POINT at{event->where.h, event->where.v};
    ScreenToClient(gSectionsWindow->window, &at);
    // Point lists the vertical coordinate first, so y and x change places here.
    const Point p{static_cast<SInt16>(at.y), static_cast<SInt16>(at.x)};
    const Rect list = ListArea();
    if (p.v < list.top) {
        CommitFieldEntry();
        SectionsHeaderClick(SectionsHeaderPartAt(p));
        return;
    }
    const SInt32 index = SectionRowAt(p);
    if (index < 0) return;
    if (GetKeyState(VK_RBUTTON) < 0) {
        CommitFieldEntry();
        SectionsContextMenu(index, event->where);
        return;
    }
    // Kept because the selection below changes the current index, and a double click counts only
    // on a section that was current before it. A first click on row 4 makes it current; the second
    // finds before equal to 4 and brings up the Tracks window.
    const SInt32 before = gCurrentSectionIndex;
    const LONG time = GetMessageTime();
    const bool doubleClick = static_cast<UInt32>(time - gLastClickTime) <= GetDoubleClickTime();
    gLastClickTime = time;
    // A rename goes to the section that is current when it is committed, so this has to come
    // before the click selects another one.
    CommitFieldEntry();
    const EventModifiers modifiers = event->modifiers;
    if (p.h < list.left + kSectionNumberWidth) {
        // The number: select, then drag the selected rows to another place.
        if (!(modifiers & shiftKey) && !IsSectionSelected(index)) DeselectAllSections();
        if (SectionIn(index)) SetSectionSelected(index, true);
        RedrawSectionsWindow();
        // Shows the new selection before the drag loop takes over.
        UpdateWindow(gSectionsWindow->window);
        if (SectionIn(index)) DragSelectedRows(index, p.v, (modifiers & cmdKey) != 0);
        return;
    }
    // A press on the name of another section that moves before it is let go drags the
    // section towards the sequence window; let go at once, it selects the section.
    if (p.h < kSectionNameRight && index != gCurrentSectionIndex && SectionIn(index) &&
        DragDetect(gSectionsWindow->window, POINT{event->where.h, event->where.v})) {
        if (CanDragSectionAsSubSection(index)) {
            const Rect name = NameRect(RowRect(list, index - FirstVisibleSectionRow()));
            CreateDragImage(gSectionsWindow->window, name, p);
            POINT topLeft{name.left, name.top}, bottomRight{name.right, name.bottom};
            ClientToScreen(gSectionsWindow->window, &topLeft);
            ClientToScreen(gSectionsWindow->window, &bottomRight);
            StartSectionDrag(index,
                             Rect{static_cast<SInt16>(topLeft.y), static_cast<SInt16>(topLeft.x),
                                  static_cast<SInt16>(bottomRight.y), static_cast<SInt16>(bottomRight.x)},
                             event->where);
            ReselectCurrentTrack();
        } else {
            ShowErrString(kNestingNotSupportedErr);
        }
        return;
    }
    // The selection bits are changed only if the section really became current, so a failed or
    // refused creation leaves the old selection as it was.
    if (SelectSectionRow(index) && gCurrentSectionIndex == index) SelectSectionWithModifiers(index, modifiers);
    RedrawSectionsWindow();
    if (gCurrentSectionIndex != index) return;
    if (AltDown() || (modifiers & optionKey)) {
        // Paints the newly selected row first, so that the entry field is laid over an up-to-date
        // list.
        UpdateWindow(gSectionsWindow->window);
        const Rect row = RowRect(list, index - FirstVisibleSectionRow());
        Rect name = NameRect(row);
        name.left = static_cast<SInt16>(name.left + 2);  // the entry's text stands where the name stood
        BeginRename(name);
    } else if (doubleClick && before == index && gTracksWindow) {
        SelectAppWindow(gTracksWindow);
    }
}
