/*
 * Draws the list of meter, tempo, key and master-volume changes of the current section and turns
 * clicks and typed numbers into edits of it. Geometry flows from the measured font height through
 * the header and row heights to the field rectangles, which drawing and hit testing share, so a
 * field is clicked where it is drawn. A click opens a number field, opens a pop-up or commits at
 * once. List edits take an undo step first, then change entries between BeginConductorChange and
 * EndConductorChange, and then refresh from the earliest affected tick. Rows are addressed by
 * index and looked up again after a change, because entries move. During playback a follower marks
 * the row in force and scrolls it into view.
 */
#include "editors/conductor/ConductorList.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "editors/conductor/ConductorDialogs.h"
#include "editors/sequence/DataLanes.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/PlayCursorFollow.h"
#include "editors/sequence/SequenceWindow.h"
#include "midi/Engine.h"
#include "midi/ExternalSync.h"
#include "midi/MidiClock.h"
#include "midi/Scheduler.h"
#include "midi/Transport.h"
#include "midi/keyboard/KeyboardWindow.h"
#include "platform/toolbox/MacResources.h"
#include "shell/AppGlobals.h"
#include "shell/ColorSchemes.h"
#include "shell/DialogHelpers.h"
#include "shell/EditorPanes.h"
#include "shell/FieldEntry.h"
#include "shell/MenuBar.h"
#include "shell/PlatformUtilities.h"
#include "shell/PopupMenu.h"
#include "shell/Preferences.h"
#include "shell/PStrings.h"
#include "shell/ScrollBars.h"
#include "shell/StyleRecord.h"
#include "shell/WindowGeometry.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/KeyByte.h"
#include "songdb/Resolution.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"

namespace {

// Scheme colour numbers (see resources/schemes.vres).
constexpr int kHeaderBack = 4, kHeaderText = 24, kListBack = 34, kListAltRow = 35, kListText = 36, kGrid = 38,
              kSelection = 46, kFrame = 73, kDimText = 77;

constexpr SInt16 kNamesId = 140, kColumnsId = 141, kInsertId = 135;
// The header's lines from the top: the Insert box and loop box, the section's starting values, the
// column titles.
constexpr int kHeaderLines = 3;

// Column edges; the names column, left of the value columns, selects.
constexpr SInt16 kNameLeft = 8, kBarLeft = 84, kBeatLeft = 124, kClockLeft = 160, kValueLeft = 212, kValue2Left = 262,
                 kValue2Right = 322;

// -1 until UseListFont has looked the font up; the number is then reused.
short gFont = -1;
// Row and header heights derive from this, so it has to be measured before a rectangle is computed
// for drawing.
SInt16 gLineHeight = 14;  // the list font's, measured as it is drawn

// What the open number field will change. Row -1 goes with the header fields, which belong to no
// row; CommitTyped reads this when the typing ends.
struct EditState {
    int row = -1;
    ConductorField field = kNoConductorField;
};
EditState gEdit;
int gPlayingRow = -1;
// The tick last handled by FollowConductorPlayback; -1 makes the next call work the row out again.
SInt32 gPlayingTick = -1;

// Sets the font, size and face together, so text measured after this call has the widths it is
// drawn with.
void UseListFont(bool boldFace = false)
{
    // A Pascal string: 0x0B is the length byte for the 11 characters. The literal is split because
    // the D that follows would otherwise be read as part of the hex escape.
    if (gFont < 0) GetFNum(reinterpret_cast<ConstStr255Param>("\x0B" "DejaVu Sans"), &gFont);
    TextFont(gFont);
    TextSize(11);
    TextFace(boldFace ? bold : normal);
}

// Measures the plain face. The floor of 8 keeps the height above zero, since row heights are used
// as divisors.
void MeasureLineHeight()
{
    UseListFont();
    FontInfo fi;
    GetFontInfo(&fi);
    gLineHeight = static_cast<SInt16>(std::max(8, fi.ascent + fi.descent + fi.leading));
}

bool NewerLook() { return StyleFlag(style::kDrawingFlags, style::kNewerLook); }

WindowRecord* Window() { return gSectionEventWindow; }

// Null for a row outside 0..count-1 or without a section. The pointer reaches straight into the
// section's list, so it should not be kept across an insertion or deletion.
ConductorEntry* EntryOfRow(int row)
{
    if (!gCurrentSection || row < 0 || row >= CountConductorListRows()) return nullptr;
    return GetConductorList() + row;
}

// The meter, tempo, key and volume in force at a tick; without a section the default state comes
// back.
ConductorState StateAt(SInt32 tick)
{
    ConductorState s;
    if (gCurrentSection) GetConductorStateAtIn(tick, gCurrentSection, &s);
    return s;
}

int Ppq() { return gPPQ > 0 ? gPPQ : 384; }

// Turns stored ticks per beat into the printed denominator: at 384 ticks per quarter, 192 gives
// 1536 / 192 = 8. Zero ticks count as one to avoid dividing by zero.
SInt32 Denominator(UInt32 ticksPerBeat) { return 4 * Ppq() / static_cast<SInt32>(std::max<UInt32>(1, ticksPerBeat)); }

// Ticks per beat of a denominator (a power of two from 1 to 64).
UInt16 TicksPerBeatOf(SInt32 denominator)
{
    // Stops at the first power of two not below the denominator, so other numbers round up. At 384
    // ticks per quarter a typed 6 ends with k = 3, which is 1536 >> 3 = 192 ticks, an eighth.
    // Above 64, k stays at 6.
    int k = 0;
    while ((1 << k) < denominator && k < 6) ++k;
    return static_cast<UInt16>(4 * Ppq() >> k);
}

Rect Client() { return ListWindowClient(Window()); }

SInt32 FirstRow() { return std::max<SInt32>(0, GetSectionEventEditorScroll()); }

// Counts whole rows only; a row cut off by the lower edge is neither drawn nor given field
// rectangles.
SInt32 VisibleRowCount()
{
    const Rect c = Client();
    return std::max<SInt32>(0, (c.bottom - ConductorHeaderHeight()) / ConductorRowHeight());
}

Rect HeaderLine(int line)
{
    const Rect c = Client();
    // Integer division can leave a spare pixel below the last line: a header of 52 pixels gives
    // three lines of 17.
    const SInt16 h = static_cast<SInt16>(ConductorHeaderHeight() / kHeaderLines);
    return Rect{static_cast<SInt16>(c.top + line * h), c.left, static_cast<SInt16>(c.top + (line + 1) * h), c.right};
}

void Fill(const Rect& r, int colour)
{
    SchemeForeColor(colour, RGBColor{0xFFFF, 0xFFFF, 0xFFFF});
    PaintRect(&r);
}

void Frame(const Rect& r, int colour)
{
    SchemeForeColor(colour);
    FrameRect(&r);
}

// Text vertically centred in a rectangle: left-aligned, or right-aligned 3 pixels in.
void Text(const Rect& r, const char* s, int colour, bool right, bool boldFace = false)
{
    UseListFont(boldFace);
    Str255 t;
    CToPString(s, t);
    SchemeForeColor(colour);
    FontInfo fi;
    GetFontInfo(&fi);
    // Centres the span from ascent to descent. In a 17-pixel row with ascent 10 and descent 3 the
    // baseline is (17 + 10 - 3) / 2 = 12 below the top.
    const short baseline = static_cast<short>(r.top + (r.bottom - r.top + fi.ascent - fi.descent) / 2);
    // srcOr paints only the glyphs, so the row or box colour filled beforehand stays visible
    // around them.
    TextMode(srcOr);
    MoveTo(right ? static_cast<short>(r.right - 3 - StringWidth(t)) : static_cast<short>(r.left + 2), baseline);
    DrawString(t);
}

void IndexedText(SInt16 list, SInt16 index, char* out, size_t size)
{
    Str255 s;
    GetIndString(s, list, index);
    PToCString(s, out);
    out[size - 1] = 0;
}

// Writes at most 8 bytes including the terminator, so the buffer passed needs room for 8.
void TonicName(UInt8 key, char* out) { std::snprintf(out, 8, "%s", KeyTonicName(key)); }

const char* ModeText(UInt8 key) { return (key & kKeyMinorBit) ? "minor" : "major"; }

// The left and right edges of a row field.
void FieldEdges(ConductorField field, SInt16* left, SInt16* right)
{
    switch (field) {
    case kFieldBar: *left = kBarLeft, *right = kBeatLeft; break;
    case kFieldBeat: *left = kBeatLeft, *right = kClockLeft; break;
    // Ends 10 pixels before the value column; a click in that gap hits no field.
    case kFieldClock: *left = kClockLeft, *right = static_cast<SInt16>(kValueLeft - 10); break;
    case kFieldValue: *left = kValueLeft, *right = kValue2Left; break;
    default: *left = kValue2Left, *right = kValue2Right; break;
    }
}

// Places a row relative to the scroll position without checking that it is visible. Callers that
// draw or hit-test check the range first.
Rect RowRect(int row)
{
    const Rect c = Client();
    const SInt16 top = static_cast<SInt16>(c.top + ConductorHeaderHeight() + (row - FirstRow()) * ConductorRowHeight());
    return Rect{top, c.left, static_cast<SInt16>(top + ConductorRowHeight()), c.right};
}

void InvalidateList()
{
    if (Window() && Window()->window) InvalidateRect(Window()->window, nullptr, FALSE);
}

// The usual end of an edit. The document is brought up to date first, then the scroll bar, whose
// range depends on the row count, and then the window is redrawn.
void RefreshList(SInt32 tick)
{
    RefreshAfterConductorChange(tick);
    UpdateSectionEventEditorScroll();
    InvalidateList();
}

// A tick of the current section as SMPTE time (the document's SMPTE start added), and back.
SmpteTime TickToSmpte(SInt32 tick)
{
    SmpteTime t;
    SplitSmpteTime(gCurrentSection ? static_cast<SInt64>(SectionTicksToSubframes(gCurrentSection, tick)) : 0, &t);
    return t;
}

SInt32 SmpteToTick(const SmpteTime& t)
{
    if (!gCurrentSection) return 1;
    // The document's SMPTE start is taken off again. A time before that start counts as zero, and
    // the result is never below tick 1, the first tick of a section.
    const SInt64 subframes = std::max<SInt64>(0, SmpteToSubframes(t) - gSmpteStart);
    ConductorState state{};
    return static_cast<SInt32>(std::max<SInt64>(1, SubframesToTicksIn(&state, gCurrentSection, static_cast<double>(subframes))));
}

// Rate code 0 is 24 frames, 1 is 25, and other codes count as 30. The highest frame that can be
// typed is one less.
int FramesPerSecond() { return gSongHeader.smpteRate == 0 ? 24 : gSongHeader.smpteRate == 1 ? 25 : 30; }

// The number shown in a field of an entry, and its limits for typing.
struct FieldValue {
    SInt32 value, minimum, maximum;
    // Passed through to BeginNumberField; tempos add kFieldTenths because they are stored in
    // tenths of a BPM.
    UInt32 bits;
    // The most characters the field takes: 5 for a tempo, as in 120.5.
    UInt8 chars;
};

// Fills in the number to edit and its range, or returns false where nothing can be typed: both
// value fields of a key entry and the second value of a tempo or volume entry. Positions can be
// typed for entries of each type.
bool RowFieldValue(const ConductorEntry& e, ConductorField field, FieldValue* out)
{
    SInt32 bar = 0, beat = 0, clock = 0;
    TicksToBarBeatTick(e.tick, &bar, &beat, &clock);
    const ConductorState s = StateAt(e.tick);
    // The comparison relies on bar, beat and clock being the lowest field numbers, which drawing
    // also uses as indexes 0 to 2.
    if (gSmpteDisplay && field <= kFieldClock) {
        // Hours and minutes are typed as minutes, then seconds, then frames.
        const SmpteTime t = TickToSmpte(e.tick);
        // 1 hour 5 minutes is offered as 65; CommitConductorEdit splits it again by dividing by
        // 60.
        if (field == kFieldBar) *out = {(t.hours & 0x1F) * 60 + t.minutes, 0, 24 * 60 - 1, 1, 4};
        else if (field == kFieldBeat) *out = {t.seconds, 0, 59, 1, 2};
        else *out = {t.frames, 0, FramesPerSecond() - 1, 1, 2};
        return true;
    }
    // Bars and beats are stored from 0 and shown from 1, while clocks are shown as stored. The
    // beat and clock limits come from the meter in force at the entry: 1..6 and 0..191 in 6/8 at
    // 384 ticks per quarter.
    switch (field) {
    case kFieldBar: *out = {bar + 1, 1, 9999, 1, 4}; return true;
    case kFieldBeat: *out = {beat + 1, 1, static_cast<SInt32>(std::max<UInt32>(1, s.beatsPerBar)), 1, 2}; return true;
    case kFieldClock: *out = {clock, 0, static_cast<SInt32>(std::max<UInt32>(1, s.ticksPerBeat)) - 1, 1, 4}; return true;
    default: break;
    }
    const bool second = field == kFieldValue2;
    switch (e.type) {
    case kConductorMeter:
        // A meter entry keeps its ticks per beat in value and its beat count in the low bits of
        // flags.
        if (second) *out = {Denominator(e.value), 1, 64, 1, 2};
        else *out = {e.flags & kMeterBeatsMask, 1, 64, 1, 2};
        return true;
    case kConductorTempo:
        if (second) return false;
        *out = {e.value, kMinTempo, kMaxTempo, kFieldTenths | 1, 5};
        return true;
    case kConductorVolume:
        if (second) return false;
        *out = {e.value, 0, 127, 1, 3};
        return true;
    default: return false;
    }
}

// Called back when the number field ends. The edit state is copied and cleared before the commit,
// so no field is recorded as open while the list changes and redraws.
void CommitTyped(FieldEntry* entry)
{
    const EditState edit = gEdit;
    gEdit = EditState{};
    CommitConductorEdit(edit.row, edit.field, entry->value);
}

void BeginEntry(const Rect& r, int row, ConductorField field, const FieldValue& v)
{
    if (!Window() || !Window()->port) return;
    BeginNumberField(Window()->port, r, v.bits, v.value, v.minimum, v.maximum, v.chars, kNumberRight, CommitTyped,
                     &gEdit);
    // Set only after BeginNumberField has returned, so a CommitTyped run from inside that call
    // would still find the previous field's row.
    gEdit = EditState{row, field};
    RGBColor fore{0xFFFF, 0xFFFF, 0xFFFF}, back{0, 0, 0};
    // The list's colours are swapped on purpose: the text takes the list background and the field
    // takes the list text colour, so the field being typed in stands out inverted.
    SchemeColor(kListBack, &fore);
    SchemeColor(kListText, &back);
    gFieldEntry.fore = fore;
    gFieldEntry.back = back;
    UseListFont();
    gFieldEntry.font = gFont;
    gFieldEntry.size = 11;
    DrawFieldEntry();
    SetFocus(Window()->window);
}

// The twelve tonics at a point of the window; the chosen pitch class, or -1.
int TonicPopup(const Rect& at, UInt8 key)
{
    BeginPopupMenu();
    for (int pc = 0; pc < 12; ++pc) {
        char name[16];
        // Black keys read as flats except F sharp.
        TonicName(MakeKeyByte(pc, false, pc == 6 ? 2 : (pc == 1 || pc == 3 || pc == 8 || pc == 10) ? 1 : 0), name);
        AppendPopupItemC(name);
    }
    const int current = KeyByteTonic(key);
    CheckPopupItem(current);
    POINT p{at.left, at.top};
    ClientToScreen(Window()->window, &p);
    if (!PopUpChoice(static_cast<short>(p.x), static_cast<short>(p.y), current)) return -1;
    return std::clamp(gPopupChoice, 0, 11);
}

// Tempo edits and signature edits save through different undo setups, and volume edits use the
// signature one. When this returns false the callers leave without touching the list.
bool TakeUndo(bool tempo) { return DoUndoableEditNoTracks(tempo ? BeginTempoUndo : BeginSignaturesUndo); }

// Changes the section's starting values by setting them at tick 1. Meter and key are first put
// into gConductorState and then applied by the setter that follows, so that order matters. The
// value is ignored for the mode field, which just flips.
void CommitHeader(ConductorField field, SInt32 value)
{
    if (!gCurrentSection) return;
    const bool tempo = field == kHeaderTempo;
    if (!TakeUndo(tempo)) return;
    BeginConductorChange();
    // Numerator and denominator are set as a pair, so the half that is not edited is passed on
    // unchanged: typing 3 over 4/4 sets 3 and the present 4.
    const SInt32 numerator = gCurrentSection->beatsPerBar, denominator = Denominator(gCurrentSection->ticksPerBeat);
    switch (field) {
    case kHeaderNumerator: SetMeter(value, denominator), SetMeterAt(1); break;
    case kHeaderDenominator: SetMeter(numerator, value), SetMeterAt(1); break;
    case kHeaderTempo:
        SetTempoAt(static_cast<UInt16>(std::clamp<SInt32>(value, kMinTempo, kMaxTempo)), 1);
        break;
    case kHeaderKey:
        // Only the tonic changes; the minor bit of the present key is carried over.
        gConductorState.key = MakeKeyByte(value, (gCurrentSection->key & kKeyMinorBit) != 0);
        SetKeySignatureAt(1);
        break;
    case kHeaderMode:
        gConductorState.key = MakeKeyByte(KeyByteTonic(gCurrentSection->key), !(gCurrentSection->key & kKeyMinorBit));
        SetKeySignatureAt(1);
        break;
    default: break;
    }
    EndConductorChange();
    RefreshList(1);
}

// Acts on the first header field that contains the point, then stops. Numbers open a number field
// and are committed later; the key pop-up, the mode flip and the loop box take effect within the
// click.
void ClickHeader(Point p)
{
    if (!gCurrentSection) return;
    for (int f = kHeaderNumerator; f <= kHeaderLoop; ++f) {
        const ConductorField field = static_cast<ConductorField>(f);
        const Rect r = ConductorFieldRect(0, field);
        if (!PtInRect(p, &r)) continue;
        switch (field) {
        case kHeaderNumerator:
            BeginEntry(r, -1, field, FieldValue{gCurrentSection->beatsPerBar, 1, 64, 1, 2});
            break;
        case kHeaderDenominator:
            BeginEntry(r, -1, field, FieldValue{Denominator(gCurrentSection->ticksPerBeat), 1, 64, 1, 2});
            break;
        case kHeaderTempo:
            BeginEntry(r, -1, field, FieldValue{gCurrentSection->tempo, kMinTempo, kMaxTempo, kFieldTenths | 1, 5});
            break;
        case kHeaderKey:
            if (const int tonic = TonicPopup(r, gCurrentSection->key); tonic >= 0) CommitHeader(field, tonic);
            break;
        // No entry is needed: the click itself flips major and minor, and the 0 is unused.
        case kHeaderMode: CommitHeader(field, 0); break;
        case kHeaderInsert: {
            BeginPopupMenu();
            // Strings 3 to 6 become choices 0 to 3, which are cast directly to
            // ConductorInsertKind, so the strings have to stay in the order of that enumeration.
            // String 2 is the title drawn in the box.
            for (SInt16 i = 3; i <= 6; ++i) {
                Str255 s;
                GetIndString(s, kInsertId, i);
                AppendPopupItem(s);
            }
            POINT at{r.left, r.bottom};
            ClientToScreen(Window()->window, &at);
            if (RunPopupMenu(static_cast<short>(at.x), static_cast<short>(at.y), 0, true))
                InsertConductorEntry(static_cast<ConductorInsertKind>(std::clamp(gPopupChoice, 0, 3)));
            break;
        }
        case kHeaderLoop:
            // Looping is a section option and not a list entry, so it is toggled directly, outside
            // the undo and conductor-change steps.
            gCurrentSection->options ^= kSectionCycle;
            MarkDocumentDirty();
            InvalidateList();
            if (gGraphicEditorWindow && gGraphicEditorWindow->window)
                InvalidateRect(gGraphicEditorWindow->window, nullptr, FALSE);
            break;
        default: break;
        }
        return;
    }
}

Point MouseInWindow()
{
    POINT p;
    GetCursorPos(&p);
    ScreenToClient(Window()->window, &p);
    return Point{static_cast<SInt16>(p.y), static_cast<SInt16>(p.x)};
}

// A press on the names column: the rows passed take the opposite of the first row's state.
void DragSelect(int first, bool shift)
{
    const SInt32 count = CountConductorListRows();
    if (!shift)
        for (int i = 0; i < count; ++i) EntryOfRow(i)->flags &= static_cast<UInt8>(~kConductorSelected);
    // Read after the clearing above, so a plain press always selects. Only with Shift can the
    // first row still be selected here, and the drag then deselects.
    const bool select = !(EntryOfRow(first)->flags & kConductorSelected);
    auto mark = [&](int row) {
        ConductorEntry* e = EntryOfRow(row);
        if (!e) return;
        if (select) e->flags |= kConductorSelected;
        else e->flags &= static_cast<UInt8>(~kConductorSelected);
    };
    SInt32 earliest = EntryOfRow(first)->tick;
    int last = first;
    mark(first);
    InvalidateList();
    // Paints at once, because this loop holds control until the button is released.
    UpdateWindow(Window()->window);
    while (IsMouseStillDown()) {
        const Point m = MouseInWindow();
        const Rect c = Client();
        const SInt32 top = FirstRow(), shown = VisibleRowCount();
        // Outside the rows the list scrolls one row per pass, and only while rows remain hidden on
        // that side.
        if (m.v < ConductorHeaderHeight() && top > 0) {
            SetScrollBarValue(Window(), nullptr, false, top - 1);
        } else if (m.v >= c.bottom && top + shown < count) {
            SetScrollBarValue(Window(), nullptr, false, top + 1);
        }
        // Computed after the scrolling so that it uses the new first row. The clamp keeps a
        // pointer above or below the list on an existing row.
        const int row = static_cast<int>(std::clamp<SInt32>(
            FirstRow() + (m.v - ConductorHeaderHeight()) / std::max<SInt16>(1, ConductorRowHeight()), 0, count - 1));
        if (row != last) {
            // A fast drag can skip rows, so the whole span is marked: from row 3 to row 7 in one
            // pass marks 3 to 7. Marking sets a fixed state, so going over a row twice is
            // harmless, and dragging back does not undo the rows passed.
            for (int r = std::min(row, last); r <= std::max(row, last); ++r) {
                mark(r);
                earliest = std::min<SInt32>(earliest, EntryOfRow(r)->tick);
            }
            last = row;
            InvalidateList();
            UpdateWindow(Window()->window);
        }
        // Keeps the loop from taking the whole processor and sets the pace of the scrolling.
        Sleep(10);
    }
    // The play position goes to the earliest entry passed, even when the drag was deselecting.
    LocatePlayPosition(earliest);
    SetTimeSelectionToPoint(earliest);
    // Rebuilt from the selected rows, including ones kept by Shift. The end is exclusive, hence
    // tick + 1: entries at 1000 and 3000 give 1000..3001. If nothing is selected, to stays 0 and
    // the selection collapses to tick 1.
    SInt32 from = 0x7FFFFFFF, to = 0;
    for (int i = 0; i < count; ++i)
        if (const ConductorEntry* e = EntryOfRow(i); e->flags & kConductorSelected) {
            from = std::min<SInt32>(from, e->tick);
            to = std::max<SInt32>(to, e->tick + 1);
        }
    if (to > 0) SetTimeSelection(from, to);
    else SetTimeSelectionToPoint(1);
    if (gMainWindow) RedrawWindow(gMainWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
    InvalidateList();
}

// The sequence window shows a tempo or master-volume lane at the entry's tick: the first row of
// that kind becomes current, or, with none, a new row takes the kind.
void ShowEntryLane(UInt8 kind, SInt32 tick)
{
    if (!gGraphicEditorWindow || !gGraphicEditorWindow->window) return;
    const int found = FindEditorPaneOfKind(kind);
    if (found >= 0) {
        ActivateEditorPane(found);
    } else if (gLaneRowCount < kMaxEditorPanes) {
        // The new pane is opened at the lower edge of the last one, on the current track, and the
        // panes are then laid out again before it is activated by index.
        CreateEditorPane(static_cast<SInt16>(PaneBottom(gLaneRowCount - 1) - 1), false, CurrentPaneTrack());
        DistributePaneHeights();
        RelayoutAllEditorPanes();
        ActivateEditorPane(gLaneRowCount - 1);
        SetCurrentLaneKind(kind);
    } else {
        // With the maximum number of panes already open, the current pane changes its lane
        // instead.
        SetCurrentLaneKind(kind);
    }
    ScrollToTick(tick);
    InvalidateRect(gGraphicEditorWindow->window, nullptr, FALSE);
}

// Time of the last click on the names column. Together with the row below it decides a double
// click, so two quick clicks on different rows do not count as one.
DWORD gLastRowClick = 0;
int gLastClickedRow = -1;

// Handed to SetWindowFollower with FollowConductorPlayback; removes the playing mark and forgets
// the last tick.
void ResetPlaying()
{
    gPlayingRow = -1;
    gPlayingTick = -1;
    InvalidateList();
}

}  // namespace

// Walks the list on each call, so the count is never stale after an edit. It stops at the end
// entry, which is not a row, or at the end of the list's storage.
SInt32 CountConductorListRows()
{
    if (!gCurrentSection || !gCurrentSection->conductor.get()) return 0;
    const ConductorEntry* first = GetConductorList();
    const ConductorEntry* end = GetConductorListEnd(gCurrentSection);
    SInt32 n = 0;
    for (const ConductorEntry* p = first; p < end && !IsEndEntry(p); ++p) ++n;
    return n;
}

// Three pixels are added to the line height in the older look: 17 for a 14-pixel line, against 14
// in the newer one.
SInt16 ConductorRowHeight() { return static_cast<SInt16>(NewerLook() ? gLineHeight : gLineHeight + 3); }

// For a 14-pixel line this is 3 * (14 + 15) = 87 in the newer look and 3 * (14 + 2) + 4 = 52 in
// the older.
SInt16 ConductorHeaderHeight()
{
    return static_cast<SInt16>(NewerLook() ? kHeaderLines * (gLineHeight + 15) : kHeaderLines * (gLineHeight + 2) + 4);
}

int ConductorPlayingRow() { return gPlayingRow; }

// The one source of field positions for drawing, clicking and typing. For header fields, numbered
// from kHeaderNumerator up, the row is ignored. A row that is not fully visible gives an empty
// rectangle, in which no click can land.
Rect ConductorFieldRect(int row, ConductorField field)
{
    if (field >= kHeaderNumerator) {
        const Rect line = HeaderLine(field == kHeaderInsert || field == kHeaderLoop ? 0 : 1);
        // Leaves the text height plus about 4 pixels for the box, with a margin of at least 2. A
        // 29-pixel line gives (29 - 14 - 4) / 2 = 5; a 17-pixel line comes out below 2 and uses 2.
        const SInt16 inset = static_cast<SInt16>(std::max(2, (line.bottom - line.top - gLineHeight - 4) / 2));
        auto box = [&](SInt16 left, SInt16 right) {
            return Rect{static_cast<SInt16>(line.top + inset), left, static_cast<SInt16>(line.bottom - inset), right};
        };
        switch (field) {
        case kHeaderInsert: return box(kNameLeft, 180);
        case kHeaderLoop: {
            const SInt16 mid = static_cast<SInt16>((line.top + line.bottom) / 2);
            return Rect{static_cast<SInt16>(mid - 6), 196, static_cast<SInt16>(mid + 6), 208};
        }
        case kHeaderNumerator: return box(kBarLeft, static_cast<SInt16>(kBarLeft + 26));
        case kHeaderDenominator: return box(static_cast<SInt16>(kBarLeft + 36), static_cast<SInt16>(kBarLeft + 62));
        case kHeaderTempo: return box(kClockLeft, static_cast<SInt16>(kValueLeft - 6));
        case kHeaderKey: return box(kValueLeft, kValue2Left);
        default: return box(kValue2Left, kValue2Right);
        }
    }
    if (row < FirstRow() || row >= FirstRow() + VisibleRowCount()) return Rect{0, 0, 0, 0};
    Rect r = RowRect(row);
    FieldEdges(field, &r.left, &r.right);
    return r;
}

void DrawConductorRow(int row)
{
    const ConductorEntry* e = EntryOfRow(row);
    if (!e || row < FirstRow() || row >= FirstRow() + VisibleRowCount()) return;
    const UInt8 type = e->type;
    // The type also picks the name from the string list and the value format below, so an entry of
    // another type is not drawn.
    if (type < kConductorMeter || type > kConductorVolume) return;
    const Rect r = RowRect(row);
    const bool selected = (e->flags & kConductorSelected) != 0;
    // Selection takes precedence over the striping of odd rows.
    Fill(r, selected ? kSelection : ((row & 1) ? kListAltRow : kListBack));
    RGBColor grid{0, 0, 0};
    SchemeColor(kGrid, &grid);
    RGBForeColor(&grid);
    MoveTo(r.left, static_cast<short>(r.bottom - 1));
    LineTo(r.right, static_cast<short>(r.bottom - 1));
    const bool playing = row == gPlayingRow;
    // The entry in force while the section plays is marked along the row's left edge.
    if (playing) Fill(Rect{r.top, r.left, r.bottom, static_cast<SInt16>(r.left + 4)}, kHeaderText);
    const int ink = selected ? kListBack : kListText;
    char name[32];
    IndexedText(kNamesId, type, name, sizeof name);
    Text(Rect{r.top, kNameLeft, r.bottom, kBarLeft}, name, ink, false, playing);
    SInt32 bar = 0, beat = 0, clock = 0;
    TicksToBarBeatTick(e->tick, &bar, &beat, &clock);
    char t[32];
    const SmpteTime smpte = TickToSmpte(e->tick);
    for (int f = kFieldBar; f <= kFieldClock; ++f) {
        if (!gSmpteDisplay) {
            // Indexed by the field number, so bar, beat and clock must remain 0, 1 and 2.
            const SInt32 parts[3] = {bar + 1, beat + 1, clock};
            std::snprintf(t, sizeof t, "%d", static_cast<int>(parts[f]));
        } else if (f == kFieldBar) {
            std::snprintf(t, sizeof t, "%d:%02d", smpte.hours & 0x1F, smpte.minutes);
        } else if (f == kFieldBeat) {
            std::snprintf(t, sizeof t, ":%02d", smpte.seconds);
        } else {
            std::snprintf(t, sizeof t, ":%02d.%02d", smpte.frames, smpte.subframes);
        }
        Rect fr = r;
        FieldEdges(static_cast<ConductorField>(f), &fr.left, &fr.right);
        Text(fr, t, ink, true);
    }
    Rect v = r, v2 = r;
    FieldEdges(kFieldValue, &v.left, &v.right);
    FieldEdges(kFieldValue2, &v2.left, &v2.right);
    switch (type) {
    case kConductorMeter:
        std::snprintf(t, sizeof t, "%d", e->flags & kMeterBeatsMask);
        Text(v, t, ink, true);
        std::snprintf(t, sizeof t, "%d", static_cast<int>(Denominator(e->value)));
        Text(v2, t, ink, true);
        break;
    case kConductorTempo:
        // Tempos are whole tenths of a BPM: 1205 prints as 120.5.
        std::snprintf(t, sizeof t, "%d.%d", e->value / 10, e->value % 10);
        Text(v, t, ink, true);
        break;
    case kConductorKey:
        TonicName(static_cast<UInt8>(e->value), t);
        Text(v, t, ink, true);
        Text(v2, ModeText(static_cast<UInt8>(e->value)), ink, true);
        break;
    default:
        std::snprintf(t, sizeof t, "%d", e->value & 0x7F);
        Text(v, t, ink, true);
        break;
    }
}

void DrawConductorList(GrafPtr port)
{
    SetWindowFollower(kSectionEventKind, FollowConductorPlayback, ResetPlaying);
    // Must come before the geometry below, since the header and row heights follow from it.
    MeasureLineHeight();
    Rect all;
    GetPortBounds(port, &all);
    Fill(all, kListBack);
    const Rect c = Client();
    const Rect header{c.top, c.left, static_cast<SInt16>(c.top + ConductorHeaderHeight()), c.right};
    Fill(header, kHeaderBack);
    char t[64];
    if (gCurrentSection) {
        // The Insert pop-up and the loop box.
        const Rect insert = ConductorFieldRect(0, kHeaderInsert);
        Fill(insert, kListBack);
        Frame(insert, kFrame);
        IndexedText(kInsertId, 2, t, sizeof t);
        Text(insert, t, kListText, false);
        const Rect loop = ConductorFieldRect(0, kHeaderLoop);
        Fill(loop, kListBack);
        Frame(loop, kFrame);
        // The cross runs from 2 pixels in to 3 before the right and bottom edges, because those
        // edges lie one pixel outside the box. For a box from 196 to 208 it covers 198 to 205,
        // with equal margins on both sides.
        if (gCurrentSection->options & kSectionCycle) {
            RGBColor ink{0, 0, 0};
            SchemeColor(kListText, &ink);
            RGBForeColor(&ink);
            MoveTo(static_cast<short>(loop.left + 2), static_cast<short>(loop.top + 2));
            LineTo(static_cast<short>(loop.right - 3), static_cast<short>(loop.bottom - 3));
            MoveTo(static_cast<short>(loop.left + 2), static_cast<short>(loop.bottom - 3));
            LineTo(static_cast<short>(loop.right - 3), static_cast<short>(loop.top + 2));
        }
        Text(Rect{loop.top, static_cast<SInt16>(loop.right + 4), loop.bottom, static_cast<SInt16>(loop.right + 60)}, "Loop",
             kHeaderText, false);
        // The section's starting meter, tempo and key.
        const Rect line = HeaderLine(1);
        Text(Rect{line.top, kNameLeft, line.bottom, kBarLeft}, "Start", kHeaderText, false, true);
        const SectionHeader& s = *gCurrentSection;
        const struct {
            ConductorField field;
            int value;
        } numbers[] = {{kHeaderNumerator, s.beatsPerBar}, {kHeaderDenominator, static_cast<int>(Denominator(s.ticksPerBeat))}};
        for (const auto& n : numbers) {
            const Rect r = ConductorFieldRect(0, n.field);
            Fill(r, kListBack);
            std::snprintf(t, sizeof t, "%d", n.value);
            Text(r, t, kListText, true);
        }
        const Rect num = ConductorFieldRect(0, kHeaderNumerator), den = ConductorFieldRect(0, kHeaderDenominator);
        Text(Rect{num.top, num.right, num.bottom, den.left}, "/", kHeaderText, false, true);
        const Rect tempo = ConductorFieldRect(0, kHeaderTempo);
        Fill(tempo, kListBack);
        std::snprintf(t, sizeof t, "%d.%d", s.tempo / 10, s.tempo % 10);
        Text(tempo, t, kListText, true);
        const Rect key = ConductorFieldRect(0, kHeaderKey), mode = ConductorFieldRect(0, kHeaderMode);
        Fill(key, kListBack);
        Fill(mode, kListBack);
        TonicName(s.key, t);
        Text(key, t, kListText, true);
        Text(mode, ModeText(s.key), kListText, true);
    }
    // The column titles.
    const Rect titles = HeaderLine(2);
    const struct {
        // index is the string number of the title. The last title spans both value columns.
        SInt16 index, left, right;
    } columns[] = {{28, kNameLeft, kBarLeft},   {25, kBarLeft, kBeatLeft},     {26, kBeatLeft, kClockLeft},
                   {27, kClockLeft, kValueLeft}, {38, kValueLeft, kValue2Right}};
    for (const auto& col : columns) {
        IndexedText(kColumnsId, col.index, t, sizeof t);
        // SMPTE positions: hours and minutes, seconds, frames and subframes.
        if (gSmpteDisplay && col.index == 25) std::snprintf(t, sizeof t, "H:Min");
        // These replace the title already loaded; the name and value titles are the same in both
        // displays.
        if (gSmpteDisplay && col.index == 26) std::snprintf(t, sizeof t, "Sec");
        if (gSmpteDisplay && col.index == 27) std::snprintf(t, sizeof t, "Frame");
        Text(Rect{titles.top, col.left, titles.bottom, col.right}, t, kDimText, false, true);
    }
    RGBColor frame{0, 0, 0};
    SchemeColor(kFrame, &frame);
    RGBForeColor(&frame);
    MoveTo(c.left, static_cast<short>(header.bottom - 1));
    LineTo(c.right, static_cast<short>(header.bottom - 1));
    // Stops at the last entry or the last fully visible row, whichever comes first; the area
    // beyond keeps the background.
    const SInt32 last = std::min<SInt32>(CountConductorListRows(), FirstRow() + VisibleRowCount());
    for (SInt32 row = FirstRow(); row < last; ++row) DrawConductorRow(static_cast<int>(row));
    // Drawn last, or the rows just painted would cover the number being typed.
    if (IsFieldEntryActive() && gFieldEntry.port == port) DrawFieldEntry();
}

// Routes a press, given in screen coordinates, to the open number field, the header, the names
// column or a value column.
void ConductorListClick(EventRecord* event)
{
    WindowRecord* w = Window();
    if (!w || !w->window || !event) return;
    POINT at{event->where.h, event->where.v};
    ScreenToClient(w->window, &at);
    const Point p{static_cast<SInt16>(at.y), static_cast<SInt16>(at.x)};
    if (IsFieldEntryActive()) {
        // A click inside the open field leaves it open. One elsewhere commits it first, and that
        // can move or reorder entries, so the row is worked out only afterwards.
        if (gFieldEntry.port == w->port && PtInRect(p, &gFieldEntry.rect)) return;
        CommitFieldEntry();
    }
    if (p.v < ConductorHeaderHeight()) return ClickHeader(p);
    const SInt32 row = FirstRow() + (p.v - ConductorHeaderHeight()) / std::max<SInt16>(1, ConductorRowHeight());
    ConductorEntry* e = EntryOfRow(static_cast<int>(row));
    // Below the last entry there is nothing to click.
    if (!e) return;
    if (p.h < kBarLeft) {
        // A second click on a tempo or master-volume row shows its lane in the sequence window.
        const bool twice = IsDoubleClick(&gLastRowClick) && gLastClickedRow == row;
        gLastClickedRow = static_cast<int>(row);
        if (twice && (e->type == kConductorTempo || e->type == kConductorVolume)) {
            ShowEntryLane(e->type == kConductorTempo ? kLaneTempo : kLaneMasterVolume, e->tick);
            return;
        }
        return DragSelect(static_cast<int>(row), (event->modifiers & shiftKey) != 0);
    }
    for (int f = kFieldBar; f <= kFieldValue2; ++f) {
        const ConductorField field = static_cast<ConductorField>(f);
        const Rect r = ConductorFieldRect(static_cast<int>(row), field);
        if (!PtInRect(p, &r)) continue;
        if (e->type == kConductorKey && field == kFieldValue) {
            if (const int tonic = TonicPopup(r, static_cast<UInt8>(e->value)); tonic >= 0)
                CommitConductorEdit(static_cast<int>(row), field, tonic);
        } else if (e->type == kConductorKey && field == kFieldValue2) {
            // The second value of a key is its mode, which flips on the click without a value.
            CommitConductorEdit(static_cast<int>(row), field, 0);
        } else if (FieldValue v{}; RowFieldValue(*e, field, &v)) {
            BeginEntry(r, static_cast<int>(row), field, v);
        }
        return;
    }
}

// Applies one edited field, typed or chosen, to a row. The change is worked out on a copy, and the
// list is written only once something is known to differ and the undo step was taken. A value edit
// stays in its row; a position edit removes the entry and adds it again at the new tick.
void CommitConductorEdit(int row, ConductorField field, SInt32 value)
{
    if (field >= kHeaderNumerator) return CommitHeader(field, value);
    const ConductorEntry* at = EntryOfRow(row);
    if (!at) return;
    ConductorEntry e = *at;
    // Kept so that the refresh can also cover the place the entry leaves.
    const SInt32 oldTick = e.tick;
    SInt32 bar = 0, beat = 0, clock = 0;
    TicksToBarBeatTick(oldTick, &bar, &beat, &clock);
    SInt32 tick = oldTick;
    if (gSmpteDisplay && field <= kFieldClock) {
        SmpteTime t = TickToSmpte(oldTick);
        if (field == kFieldBar) {
            // Only the low five bits are the hour; the bits in 0x60 are carried over. A typed 65
            // becomes hour 1, minute 5.
            t.hours = static_cast<UInt8>((t.hours & 0x60) | (value / 60));
            t.minutes = static_cast<UInt8>(value % 60);
        } else if (field == kFieldBeat) {
            t.seconds = static_cast<UInt8>(value);
        } else {
            t.frames = static_cast<UInt8>(value);
        }
        // The time is read through the tempo map without the entry itself, so that a moved
        // tempo lands where the time typed falls before it takes effect.
        auto* self = const_cast<ConductorEntry*>(at);
        const UInt8 type = self->type;
        // A volume entry has no effect on time, so relabelling the entry takes its tempo out of
        // the conversion. The real type has to be put back directly after it, before anything else
        // reads the list.
        if (type == kConductorTempo) self->type = kConductorVolume;
        tick = SmpteToTick(t);
        self->type = type;
        // The position is settled, so the switch below must not read the value as a bar, beat or
        // clock.
        field = kNoConductorField;
    }
    switch (field) {
    // Bar and beat are shown from 1 but converted from 0. The other two parts keep their old
    // values.
    case kFieldBar: tick = BarBeatTickToTicks(value - 1, beat, clock); break;
    case kFieldBeat: tick = BarBeatTickToTicks(bar, value - 1, clock); break;
    case kFieldClock: tick = BarBeatTickToTicks(bar, beat, value); break;
    default: break;
    }
    tick = std::max<SInt32>(1, tick);
    const bool second = field == kFieldValue2;
    if (field == kFieldValue || second) {
        switch (e.type) {
        case kConductorMeter: {
            SInt32 beats = e.flags & kMeterBeatsMask;
            UInt16 perBeat = e.value;
            if (second) perBeat = TicksPerBeatOf(value);
            else beats = std::clamp<SInt32>(value, 1, 64);
            // Rebuilt from the selection bit and the beat count, since both share this byte.
            e.flags = static_cast<UInt8>((e.flags & kConductorSelected) | beats);
            e.value = perBeat;
            // Depends on both halves of the meter, so it is recomputed whichever one was typed:
            // 6/8 at 384 ticks per quarter gives 6 * 192 = 1152.
            e.ticksPerBar = static_cast<UInt16>(beats * perBeat);
            break;
        }
        case kConductorTempo: e.value = static_cast<UInt16>(std::clamp<SInt32>(value, kMinTempo, kMaxTempo)); break;
        case kConductorKey: {
            const UInt8 key = static_cast<UInt8>(e.value);
            e.value = second ? MakeKeyByte(KeyByteTonic(key), !(key & kKeyMinorBit))
                             : MakeKeyByte(value, (key & kKeyMinorBit) != 0);
            break;
        }
        default: e.value = static_cast<UInt16>(std::clamp<SInt32>(value, 0, 127)); break;
        }
    }
    // Retyping the same number leaves no undo step and does not mark the document changed. Flags
    // are compared as well because a meter's beat count is kept there.
    if (tick == oldTick && e.value == at->value && e.flags == at->flags) return;
    if (!TakeUndo(e.type == kConductorTempo)) return;
    BeginConductorChange();
    if (tick == oldTick) {
        // In place: the entry keeps its row.
        if (ConductorEntry* p = EntryOfRow(row)) *p = e;
    } else if (ConductorEntry* p = EntryOfRow(row)) {
        // The copy carries the values over the deletion. Adding it again at the new tick can give
        // it another row.
        DeleteConductorEntry(p);
        ReapplyConductorEntry(&e, tick);
    }
    EndConductorChange();
    // From the earlier of the two places: an entry moved from tick 3000 to 1000 refreshes from
    // 1000, and one moved the other way does too.
    RefreshList(std::min(tick, oldTick));
}

// Adds an entry of the chosen kind at the selection start with a default value, to be edited in
// the list afterwards.
void InsertConductorEntry(ConductorInsertKind kind)
{
    if (!gCurrentSection || !gCurrentSection->conductor.get()) return;
    if (!TakeUndo(kind == ConductorInsertKind::kTempo)) return;
    // Tick 1 holds the section's starting values, which the header edits, so inserted entries
    // begin at tick 2.
    const SInt32 tick = std::max<SInt32>(2, gSelectionStart.tick);
    // Read before the change begins. It supplies the volume already in force, so a new volume
    // entry alters nothing until it is edited.
    const ConductorState s = StateAt(tick);
    BeginConductorChange();
    switch (kind) {
    // In tenths, so a new tempo entry starts at 110.0 BPM.
    case ConductorInsertKind::kTempo: SetTempoAt(1100, tick); break;
    case ConductorInsertKind::kKey:
        gConductorState.key = 0;
        SetKeySignatureAt(tick);
        break;
    case ConductorInsertKind::kMeter: {
        // A meter starts a bar: inside a bar it goes to the next bar line (never to tick 1, where
        // it would replace the section's starting meter).
        SInt32 bars = 0, into = 0;
        TicksToBarAndRemainder(tick, &bars, &into);
        // On a bar line the tick is used as it is; partway into bar 2 the meter goes to the start
        // of bar 3.
        const SInt32 at = into == 0 ? tick : BarToTicks(bars + 1);
        gConductorState.beatsPerBar = 4;
        gConductorState.ticksPerBeat = static_cast<UInt32>(Ppq());
        // The three meter fields have to agree before SetMeterAt: 4 beats of one quarter each,
        // 1536 ticks a bar at 384.
        gConductorState.ticksPerBar = 4 * gConductorState.ticksPerBeat;
        SetMeterAt(at);
        break;
    }
    case ConductorInsertKind::kMasterVolume: InsertMasterVolumeEntry(s.masterVolume, tick); break;
    }
    EndConductorChange();
    RefreshList(tick);
}

// Called with true when the list becomes the active window and false when it stops being so; the
// scroll bar is enabled or disabled to match.
void ActivateConductorList(bool activate)
{
    SetWindowFollower(kSectionEventKind, FollowConductorPlayback, ResetPlaying);
    UpdateSectionEventEditorScroll();
    if (Window()) EnableScrollBarControl(Window(), nullptr, false, activate ? 1 : 0);
    if (activate && gTransportRunning) SelectPlayCursorWindow();
    // The list's fields kept the computer keyboard from playing; it plays again at once.
    if (!activate) UpdateComputerKeyboardPolling();
    InvalidateList();
}

// Returns true only when the marked row changed. It leaves early when the window is hidden,
// another section is playing or the tick has not moved, which keeps repeated calls cheap.
bool FollowConductorPlayback()
{
    WindowRecord* w = Window();
    if (!w || !w->window || !IsWindowRecordVisible(w) || !gCurrentSection) return false;
    if (gEnginePlaySection && gEnginePlaySection != gCurrentSection) return false;
    // Loaded once, so the comparisons below all use the same tick even while playback advances.
    const SInt32 tick = gCurrentTick.load();
    if (tick == gPlayingTick) return false;
    gPlayingTick = tick;
    int row = -1;
    const SInt32 count = CountConductorListRows();
    // Entries are in tick order, so this ends on the last one at or before the playing tick, or on
    // -1 ahead of the first.
    for (int i = 0; i < count && SInt32(EntryOfRow(i)->tick) <= tick; ++i) row = i;
    if (row == gPlayingRow) return false;
    gPlayingRow = row;
    // In Editing Mode the list stays where the user scrolled it.
    if (row >= 0 && !gEditingMode) {
        const SInt32 first = FirstRow(), shown = std::max<SInt32>(1, VisibleRowCount());
        // A row above the view becomes the top row. One below becomes the bottom row: row 20 with
        // 8 rows shown scrolls to 13, showing 13 to 20.
        if (row < first) SetScrollBarValue(w, nullptr, false, row);
        else if (row >= first + shown) SetScrollBarValue(w, nullptr, false, row - shown + 1);
    }
    InvalidateList();
    return true;
}

// Chooses how positions are shown and typed; entries themselves stay in ticks in both displays.
bool gSmpteDisplay = false;

void UpdateSmpteDisplayItem()
{
    if (HMENU switches = MenuHandleForId(kSwitchesMenuId)) {
        // The item names the display it switches to.
        const char* text = gSmpteDisplay ? "Bar Display\tCtrl+Shift+D" : "SMPTE Display\tCtrl+Shift+D";
        Str255 p;
        // Built by hand as a Pascal string: the length byte first, then that many characters
        // without a terminator.
        p[0] = static_cast<UInt8>(std::strlen(text));
        std::memcpy(p + 1, text, p[0]);
        SetMenuItemString(switches, 1, p);
    }
}

// Switches the position display, stores the choice as a preference, closes an open number field
// and renames the menu item.
void ToggleSmpteDisplay()
{
    gSmpteDisplay = !gSmpteDisplay;
    // The preference that keeps the display mode: 0 SMPTE, 1 bars.
    SetPrefU8(kPrefDisplayMode, gSmpteDisplay ? 0 : 1);
    CommitFieldEntry();
    UpdateSmpteDisplayItem();
    InvalidateList();
    // The sequence and event windows are repainted along with the list, each only if it is open.
    if (gGraphicEditorWindow && gGraphicEditorWindow->window) InvalidateRect(gGraphicEditorWindow->window, nullptr, FALSE);
    if (gEventEditorWindow && gEventEditorWindow->window) InvalidateRect(gEventEditorWindow->window, nullptr, FALSE);
}
