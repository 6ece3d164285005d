/*
 * Draws the Event Editor's list and turns clicks, keys and typed values into edits of the current
 * track. Rows are not stored: they are worked out from the track's event list and the view filter
 * whenever they are needed, so a row number or event pointer holds until the list or the filter
 * changes. A draw measures the columns first, and hit testing and field placement reuse those
 * measurements. A click opens a field or pop-up, its value goes through the apply function for the
 * current view, and that function records undo, changes the list and reports the row where the
 * event ended up. The automation view shares the window, columns and entry field but takes its
 * rows from the automation points.
 */
#include "editors/events/EventEditor.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "editors/conductor/ConductorList.h"
#include "editors/events/AutomationView.h"
#include "editors/sequence/AutomationLanes.h"
#include "editors/sequence/SubSectionDialog.h"
#include "editors/sequence/SubSectionGestures.h"
#include "editors/sequence/ControlStrip.h"
#include "editors/sequence/DataTypeField.h"
#include "editors/sequence/EventKindLane.h"
#include "editors/sequence/NoteDuration.h"
#include "editors/sequence/PlayCursorFollow.h"
#include "editors/tracks/TracksWindow.h"
#include "midi/ExternalSync.h"
#include "midi/Engine.h"
#include "midi/InputPorts.h"
#include "midi/MidiClock.h"
#include "midi/Transport.h"
#include "midi/Scheduler.h"
#include "platform/win32/Windows.h"
#include "shell/PlatformUtilities.h"
#include "shell/AppGlobals.h"
#include "shell/ColorSchemes.h"
#include "shell/FieldEntry.h"
#include "shell/NoteNames.h"
#include "editors/edit_services.h"
#include "editors/import_services.h"
#include "shell/EditorPanes.h"
#include "shell/PStrings.h"
#include "shell/PopupMenu.h"
#include "shell/ScrollBars.h"
#include "shell/StyleRecord.h"
#include "shell/WindowGeometry.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/EditNotify.h"
#include "songdb/EventList.h"
#include "songdb/MixerTable.h"
#include "songdb/ProgramNames.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "songdb/Undo.h"

namespace {

// Indexes into the colour scheme, given to SchemeColor and SchemeForeColor. Several calls pass a
// fallback colour along with the index.
constexpr int kListBack = 34, kListText = 36, kHeaderBand = 87, kHeaderText = 24, kFrameColour = 73, kRuleLight = 111,
              kRuleDark = 110, kSelection = 46;

// Looked up on first use and then kept, with -1 meaning not looked up yet.
short gFont = -1;
// Measured by LayoutEventColumns. The row height, the header boxes and the top of the list are
// derived from it, so with 14 a row is 17 pixels high and the list starts at 44.
SInt16 gLineHeight = 14;
// Horizontal pixel edges of the columns in the window. They are zero until the first layout, and
// both drawing and click handling depend on them, so a change of view or time display shows in hit
// testing once the window has been drawn again.
SInt16 gLeft[kEventColumnCount] = {}, gRight[kEventColumnCount] = {};

// Which row and column the open entry field belongs to. A row of -1 means that no field is open.
struct EditState {
    int row = -1;
    EventColumn column = kEventSelect;
    UInt32 offset = 0;
};
// Filled when a field opens and reset at the start of its commit. The drawing code frames this
// row, and the idle code uses the column to tell whether a played note may be taken as a pitch.
EditState gEdit;
// The row that carries the play mark, or -1 for none. It is kept apart from the scroll position
// because a moved mark needs a repaint even when the list does not scroll.
int gPlayRow = -1;
// The tick handled last by FollowPlayInEventList, which lets a repeated call at the same tick
// return before it walks the list.
SInt32 gPlayTick = -1;

WindowRecord* Window() { return gEventEditorWindow; }

void UseListFont()
{
    // The name is a Pascal string whose first byte is its length, 11. The literal is split in two
    // because D is a hex digit and would otherwise be read as part of the \x0B escape.
    if (gFont < 0) GetFNum(reinterpret_cast<ConstStr255Param>("\x0B" "DejaVu Sans"), &gFont);
    // Font, size and face are set in the current port, so this has to run before text is measured
    // as well as before it is drawn.
    TextFont(gFont);
    TextSize(10);
    TextFace(normal);
}

// The open field in the list's font and colours.
void ShowListField()
{
    // Black on white stands in as the starting value of both colours before the scheme is asked
    // for them.
    RGBColor fore{0, 0, 0}, back{0xFFFF, 0xFFFF, 0xFFFF};
    SchemeColor(kListText, &fore);
    SchemeColor(kListBack, &back);
    gFieldEntry.fore = fore;
    gFieldEntry.back = back;
    UseListFont();
    // The entry keeps its own font and colours, which are set before DrawFieldEntry so that the
    // field matches the row beneath it.
    gFieldEntry.font = gFont;
    gFieldEntry.size = 10;
    DrawFieldEntry();
}

// Measures in whatever font the current port has, so callers select the list font first. Otherwise
// the result would not match what Text draws.
int Width(const char* s)
{
    Str255 p;
    CToPString(s, p);
    return StringWidth(p);
}

// The columns from the list font: the widest digit D, the colon S, and the widest note name.
void LayoutEventColumns()
{
    UseListFont();
    FontInfo fi;
    GetFontInfo(&fi);
    // Ten pixels is the least line height, which keeps rows and header boxes usable if the font
    // reports very small metrics.
    gLineHeight = static_cast<SInt16>(std::max(10, fi.ascent + fi.descent + fi.leading));
    int d = 0;
    for (char c = '0'; c <= '9'; ++c) {
        const char s[2] = {c, 0};
        d = std::max(d, Width(s));
    }
    const int colon = Width(":");
    int noteW = 0;
    // The names come from the same formatter that the rows use, so a change in how notes are named
    // also widens or narrows the pitch column.
    for (int k = 0; k < 128; ++k) noteW = std::max<int>(noteW, StringWidth(FormatNoteName(nullptr, k, 0)));
    noteW += 4;
    const int mark = 12;
    // The first location column starts at 26, four pixels after the selection column ends at 22.
    int x = mark + 14;
    // Places one column after the previous one: x moves over the gap, then over the width. The
    // order of the calls is therefore the left to right order on screen. With digits 6 wide and a
    // colon 3 wide, the bar covers 26 to 50, the beat 53 to 65 and the clock 68 to 86, and the
    // type column starts at 95.
    auto column = [&](EventColumn c, int gap, int width) {
        x += gap;
        gLeft[c] = static_cast<SInt16>(x);
        x += width;
        gRight[c] = static_cast<SInt16>(x);
    };
    gLeft[kEventSelect] = 0;
    gRight[kEventSelect] = static_cast<SInt16>(mark + 10);
    if (gSmpteDisplay) {
        column(kEventHours, 0, 2 * d);
        column(kEventMinutes, colon, 2 * d);
        column(kEventSeconds, colon, 2 * d);
        column(kEventFrame, colon, 2 * d);
        column(kEventBits, colon, 2 * d);
    } else {
        column(kEventBar, 0, 4 * d);
        column(kEventBeat, colon, 2 * d);
        column(kEventClock, colon, 3 * d);
        // Frames and bits take no room.
        column(kEventFrame, 0, 0);
        // Giving these columns an empty span at the current x also makes EventFieldRect return an
        // empty rectangle for them, which EditEventField refuses to open.
        column(kEventBits, 0, 0);
    }
    column(kEventType, 3 * colon, Width("SysEx") + 6);
    column(kEventChannel, colon, 2 * d + 2);
    column(kEventData1, 2 * colon, noteW);
    column(kEventData2, colon, 3 * d + 2);
    // The automation view's values are wider, and it has no durations.
    const bool automation = IsAutomationView();
    column(kEventOffVelocity, 2 * colon, (automation ? 5 : 3) * d + 2);
    // With zero width in the automation view, the duration column still has a position, and the
    // Goto Bar box is placed from its left edge.
    column(kEventDuration, 2 * colon, automation ? 0 : 7 * d + 2);
}

Rect Client() { return ListWindowClient(Window()); }

int VisibleRows() { return static_cast<int>(EventEditorVisibleRows()); }

// Leaves the scheme colour set as the port's foreground, so code that draws afterwards has to
// choose its own colour.
void Fill(const Rect& r, int colour, RGBColor fallback)
{
    SchemeForeColor(colour, fallback);
    PaintRect(&r);
}

// The rectangle places the text but does not clip it. A caller with text that may be too long,
// such as a controller name, has to shorten it first or it runs into the next column.
void Text(const Rect& r, const std::string& s, int colour, bool right)
{
    if (s.empty()) return;
    UseListFont();
    Str255 t;
    CToPString(s.c_str(), t);
    FontInfo fi;
    GetFontInfo(&fi);
    // The baseline is found from the bottom edge, so rectangles with the same bottom line up even
    // when their tops differ.
    const short baseline = static_cast<short>(r.bottom - fi.descent - 1);
    SchemeForeColor(colour, RGBColor{0, 0, 0});
    // srcOr draws the glyphs without painting their background, which keeps the header fill or row
    // colour visible around them.
    TextMode(srcOr);
    MoveTo(right ? static_cast<short>(r.right - StringWidth(t)) : r.left, baseline);
    DrawString(t);
}

// Null without a track, and possibly null for a track that has no event list yet. The block behind
// a handle can move when it is resized, so code that changes the list keeps byte offsets and works
// out pointers again afterwards.
Handle Events() { return gCurrentTrack ? gCurrentTrack->events.get() : nullptr; }

// The events that are listed, in order (offsets into the track's list).
std::vector<UInt32> ListedOffsets()
{
    // The position in the result is the row number. It is rebuilt on each call, so it reflects the
    // current filter and list, at the cost of walking the whole list.
    std::vector<UInt32> out;
    Handle h = Events();
    if (!h || !*h) return out;
    // The walk trusts the validated byte count rather than the handle's size, as the handle may
    // hold more bytes than the valid events.
    const UInt32 bytes = ValidateEventList(reinterpret_cast<UInt8*>(*h), static_cast<UInt32>(GetHandleSize(h)));
    // Stops short of the last kEndMarkerSize bytes, which hold the end marker and not an event
    // that could be listed.
    for (UInt32 at = 0; at + kEndMarkerSize < bytes;) {
        const SeqEvent* e = reinterpret_cast<const SeqEvent*>(*h + at);
        const UInt32 size = EventSize(e);
        // A size of 0 would keep the loop on the same event for good, and tick 0 is treated as the
        // end of the list. This is why edits hold their ticks to 1 or more.
        if (!size || UInt32(e->tick) == 0) break;
        if (EventPassesViewFilter(e)) out.push_back(at);
        at += size;
    }
    return out;
}

// At least 1, so the END row has a valid location even for an empty track or when there is no
// track.
SInt32 TrackEndTick() { return gCurrentTrack ? std::max<SInt32>(1, gCurrentTrack->lengthTicks) : 1; }

void InvalidateList()
{
    if (Window() && Window()->window) InvalidateRect(Window()->window, nullptr, FALSE);
}

void RefreshCounts()
{
    // The scroll range is brought up to date before the repaint, so that the list is drawn from a
    // first row that fits the new number of rows.
    UpdateEventEditorScrollForView();
    InvalidateList();
}

ConductorState StateAt(SInt32 tick)
{
    ConductorState s;
    // Looks up the conductor at this tick in the current section, since the meter that limits the
    // beat and clock fields can change within a section. Without a section the state stays as
    // constructed.
    if (gCurrentSection) GetConductorStateAtIn(tick, gCurrentSection, &s);
    return s;
}

// Declared early because CommitTyped needs it ahead of its definition.
void ClearSelection();

// A tick of the current section as SMPTE time (the document's SMPTE start added), and back.
SmpteTime TickToSmpte(SInt32 tick)
{
    SmpteTime t;
    // Without a section the time is split from 0 subframes instead of being converted.
    SplitSmpteTime(gCurrentSection ? static_cast<SInt64>(SectionTicksToSubframes(gCurrentSection, tick)) : 0, &t);
    return t;
}

SInt32 SmpteToTick(const SmpteTime& t)
{
    if (!gCurrentSection) return 1;
    // The start is taken off again to get back to the section's own time. A typed time before the
    // start would come out negative, so it is held to 0 and lands at the beginning of the section.
    const SInt64 subframes = std::max<SInt64>(0, SmpteToSubframes(t) - gSmpteStart);
    ConductorState state{};
    // The result is at least tick 1, because an event at tick 0 would end the walk in
    // ListedOffsets.
    return static_cast<SInt32>(std::max<SInt64>(1, SubframesToTicksIn(&state, gCurrentSection, static_cast<double>(subframes))));
}

// Rate index 0 counts 24 frames and 1 counts 25. The other indexes count 30, so the highest frame
// that can be typed with them is 29.
int FramesPerSecond() { return gSmpteRateIndex == 0 ? 24 : gSmpteRateIndex == 1 ? 25 : 30; }

// The track's program-name set, for the names in the rows.
const ProgramNameSet* NamesSet() { return gCurrentTrack ? TrackProgramSet(gCurrentTrack) : nullptr; }

// Programs are shown from 1 when the track's set counts them so.
SInt32 ProgramOffset()
{
    const ProgramNameSet* set = NamesSet();
    // Added for display and taken off when a typed value is stored. With an offset of 1, stored
    // program 0 is shown and typed as 1.
    return set && (set->options & kSetNumbersFrom1) ? 1 : 0;
}

std::string RowControllerName(int controller)
{
    // An empty name tells the callers to show the number instead, which also makes the field typed
    // rather than chosen from a pop-up.
    if (!gEventNamesShown) return {};
    Handle list = nullptr;
    if (const ProgramNameSet* set = NamesSet(); set && set->controllers.get()) {
        list = set->controllers.get();
    } else {
        // The defaults are made before the global is read, since the list may not have been built
        // yet.
        MakeDefaultControllerNames();
        list = gDefaultControllerNames;
    }
    return list ? NameListEntry(list, static_cast<UInt32>(controller & 0x7F)) : std::string();
}

std::string ProgramName(int program)
{
    if (!gEventNamesShown) return {};
    const ProgramNameSet* set = NamesSet();
    // The program is masked to 7 bits before the lookup, so the index stays within 0 to 127.
    // Without a set the name is empty.
    return set ? ProgramNameOf(set, static_cast<UInt8>(program & 0x7F)) : std::string();
}

// The field to open once the entry that ended has closed (row -1: none).
int gNextRow = -1;
// Has meaning only while gNextRow is 0 or more. CommitTyped sets both together.
EventColumn gNextColumn = kEventSelect;

void OpenNextField(FieldEntry*)
{
    const int row = gNextRow;
    // Cleared before the field opens, so one request opens one field and a later close does not
    // repeat it.
    gNextRow = -1;
    if (row >= 0) EditEventField(row, gNextColumn);
}

void CommitTyped(FieldEntry* entry)
{
    // The edit is copied and the global reset first, because applying the value repaints and may
    // move the event. Anything drawn meanwhile must not frame the old row.
    const EditState edit = gEdit;
    gEdit = EditState{};
    gNextRow = -1;
    // The key that ends this entry (the shared end key is only set once it has closed).
    const UInt8 key = static_cast<UInt8>((entry->state & kFieldEndKeyMask) >> 8);
    // Escape leaves the event as it was.
    if (key == 27) {
        // The row is still repainted on Escape, to take away its frame and show the old text
        // again.
        InvalidateList();
        return;
    }
    if (IsAutomationView()) {
        // Here the key that ended the entry is not passed to NextEventField, so no further field
        // opens after an automation edit.
        ApplyAutomationFieldEdit(edit.row, edit.column, entry->value);
        InvalidateList();
        return;
    }
    SInt32 typed = entry->value;
    if (entry->mode == kTextField) {
        // The pitch field takes a note name or a number; other text leaves the note as it was.
        char text[256];
        PToCString(entry->buffer, text);
        // Accepts 60 as well as a note name. A number above 127 passes this test, for example 300,
        // and ApplyEventFieldEdit then beeps and holds it to 127.
        const int pitch = ParseTypedPitch(text);
        if (pitch < 0) {
            MessageBeep(0);
            InvalidateList();
            return;
        }
        typed = pitch;
    }
    // The row can differ from the one that was edited, because a new location moves the event in
    // the list. The next field is looked for from the returned row, and not at all when the event
    // is no longer listed.
    const int row = ApplyEventFieldEdit(edit.row, edit.column, typed);
    int toRow = -1;
    EventColumn toColumn = kEventSelect;
    // Shift is read from the keyboard at this moment: a negative result from GetKeyState means
    // that the key is down.
    if (row >= 0 && NextEventField(row, edit.column, key, GetKeyState(VK_SHIFT) < 0, &toRow, &toColumn)) {
        if (key == '[' || key == ']') {
            // The selection steps to that note (Shift extends it) and the field follows.
            if (GetKeyState(VK_SHIFT) >= 0) ClearSelection();
            if (SeqEvent* e = EventOfRow(toRow)) e->flags |= kEventSelected;
        }
        // Keep the field's row in view.
        const int first = FirstEventListRow(), shown = std::max(1, VisibleRows());
        // A row above the view becomes the first one and a row below it becomes the last. With 20
        // rows shown from row 0, moving to row 20 scrolls to 20 - 20 + 1 = 1.
        if (Window() && (toRow < first || toRow >= first + shown))
            SetScrollBarValue(Window(), nullptr, false, toRow < first ? toRow : toRow - shown + 1);
        InvalidateList();
        // The field itself is opened by OpenNextField. This callback still belongs to the entry
        // that is ending, so it just notes where to go.
        gNextRow = toRow;
        gNextColumn = toColumn;
    }
}

// The controller a new controller event takes: the one the current Controller lane shows, else
// Volume.
int LastLaneController()
{
    // Lanes of other kinds hold no controller to take over, so controller 7 is used for them.
    if (PaneKind(gCurrentLaneRow) != 3) return 7;
    SInt16 controller = 7;
    // The value is copied bytewise out of the lane's record, which avoids reading a 16-bit number
    // through a pointer that may not be aligned.
    std::memcpy(&controller, PaneRow(gCurrentLaneRow) + kPaneController, 2);
    // A value outside 0 to 127 cannot be stored as a controller number, so it also falls back to
    // 7.
    return controller >= 0 && controller <= 127 ? controller : 7;
}

// The program-name sets the Insert pop-up offers: those with names on the track's output port
// whose channels hold the track's channel.
std::vector<SInt32> InsertableProgramSets()
{
    std::vector<SInt32> out;
    if (!gCurrentTrack) return out;
    const SetOutput o = GetSetOutput(0);
    // Cut to the low four bits, so the shift in the mask test below stays within 0 to 15.
    const UInt8 channel = static_cast<UInt8>(GetTrackMidiChannel(gCurrentTrack) & 0x0F);
    for (UInt32 i = 0, n = ProgramNameSetCount(); i < n; ++i) {
        const ProgramNameSet* set = ProgramNameSetAt(i);
        // The channel mask has one bit per channel counted from 0: channel 9 tests 1 << 9, or
        // 0x200. The indexes collected here keep their order in the pop-up, where ClickHeader
        // turns the chosen item back into an index.
        if (SetHasNames(set) && SetMatchesPort(set, o.port, o.kind) && (set->channelMask & (1u << channel)))
            out.push_back(static_cast<SInt32>(i));
    }
    return out;
}

enum HeaderBox { kBoxCaption, kBoxInsert, kBoxFilter, kBoxGotoBar };

// The boxes take their horizontal edges from the columns, and both the drawing and the click code
// ask here, so what is drawn and what can be clicked agree. LayoutEventColumns has to have run
// first.
Rect HeaderRect(HeaderBox box)
{
    const SInt16 line = static_cast<SInt16>(gLineHeight + 8);
    const SInt16 top = 3, bottom = static_cast<SInt16>(line - 2);
    // The Goto Bar box starts 10 pixels into the duration column. The Filter box ends 6 pixels
    // before it, so the two do not touch whatever the font's width.
    const SInt16 gotoLeft = static_cast<SInt16>(gLeft[kEventDuration] + 10);
    switch (box) {
    case kBoxCaption: return Rect{top, 4, bottom, static_cast<SInt16>(gLeft[kEventChannel] - 6)};
    case kBoxInsert: return Rect{top, gLeft[kEventChannel], bottom, gRight[kEventData2]};
    case kBoxFilter: return Rect{top, gLeft[kEventOffVelocity], bottom, static_cast<SInt16>(gotoLeft - 6)};
    default: return Rect{top, gotoLeft, bottom, static_cast<SInt16>(gotoLeft + 90)};
    }
}

// Goes over the listed events, which is enough because ClickHeader deselects events when its
// filter choice hides them. The flag is changed in place, without an undo step.
void ClearSelection()
{
    for (const UInt32 offset : ListedOffsets())
        reinterpret_cast<SeqEvent*>(*Events() + offset)->flags &= static_cast<UInt8>(~kEventSelected);
}

void CommitGotoBar(FieldEntry* entry)
{
    // Bars are typed from 1 while BarToTicks counts from 0, so bar 5 asks for the start of bar
    // index 4.
    const SInt32 bar = std::clamp<SInt32>(entry->value, 1, 9999);
    const SInt32 tick = BarToTicks(bar - 1);
    LocatePlayPosition(tick);
    ScrollEventListToTick(tick);
}



// Tests the boxes in turn. For Insert and Filter the automation case comes first and returns, so
// the code after it on the same rectangle deals with the MIDI event list.
void ClickHeader(Point p, EventModifiers modifiers)
{
    if (!Window() || !Window()->window) return;
    // Gives the lower left corner of a box in screen coordinates, where its pop-up opens.
    auto at = [&](HeaderBox b) {
        const Rect r = HeaderRect(b);
        POINT q{r.left, r.bottom};
        ClientToScreen(Window()->window, &q);
        return q;
    };
    Rect r = HeaderRect(kBoxCaption);
    if (PtInRect(p, &r)) {
        const POINT q = at(kBoxCaption);
        return ChooseEventListTrack(static_cast<short>(q.x), static_cast<short>(q.y));
    }
    r = HeaderRect(kBoxInsert);
    if (PtInRect(p, &r) && IsAutomationView()) {
        static const char* const kKinds[] = {"[...Insert...]", "Audio Volume", "Audio Pan", "EFX Automation",
                                             "Aux Send Volume", "Aux Send Pan"};
        BeginPopupMenu();
        for (const char* k : kKinds) AppendPopupItemC(k);
        DisablePopupItem(0);
        const POINT q = at(kBoxInsert);
        // Item 0 is the disabled title, so the chosen item number is already the point kind from 1
        // to 5 and needs no conversion.
        if (RunPopupMenu(static_cast<short>(q.x), static_cast<short>(q.y), 0, true) && gPopupChoice >= 1)
            InsertAutomationPointOfKind(gPopupChoice);
        return;
    }
    if (PtInRect(p, &r)) {
        static const char* const kKinds[] = {"[...Insert...]", "Note", "Poly AfterTouch", "Controller", "Program",
                                             "After Touch", "Pitch Bend", "SysEx", "Bank Select"};
        BeginPopupMenu();
        SetPopupItemsPerColumn(64);
        for (const char* k : kKinds) AppendPopupItemC(k);
        DisablePopupItem(0);
        // Then the program-name sets of the track's port and channel, for their bank selection.
        const std::vector<SInt32> sets = InsertableProgramSets();
        // Item 0 is the title, 1 to 8 are the event kinds and the sets start at 9. The third set
        // has i = 2 and is item 11, and 11 - 9 gives 2 again when it is chosen. Adding a kind
        // means changing the 8 and the 9s together.
        for (size_t i = 0; i < sets.size(); ++i) {
            const ProgramNameSet* set = ProgramNameSetAt(static_cast<UInt32>(sets[i]));
            AppendPopupItem(set->name);
            if (IsSetPortUnavailable(set)) DisablePopupItem(static_cast<int>(9 + i));
        }
        const POINT q = at(kBoxInsert);
        if (!RunPopupMenu(static_cast<short>(q.x), static_cast<short>(q.y), 0, true) || gPopupChoice < 1) return;
        // The new event goes to the start of the time selection, but not before tick 1.
        const SInt32 tick = std::max<SInt32>(1, gSelectionStart.tick);
        if (gPopupChoice <= 8) {
            InsertEventOfKind(gPopupChoice, tick);
        } else if (static_cast<size_t>(gPopupChoice - 9) < sets.size()) {
            const SInt32 index = sets[static_cast<size_t>(gPopupChoice - 9)];
            // The set is bound to the track's port before its bank selection is inserted. The
            // index is passed on, so that this set is used and not the one that the track names.
            BindSetToTrackPort(ProgramNameSetAt(static_cast<UInt32>(index)));
            InsertEventOfKind(8, tick, index);
        }
        return;
    }
    r = HeaderRect(kBoxFilter);
    if (PtInRect(p, &r) && IsAutomationView()) {
        static const char* const kKinds[] = {"Audio Volume", "Audio Pan", "EFX Automation", "Aux Send Volume", "Aux Send Pan"};
        // The modifiers are those of the click that opened the pop-up. They choose both the title
        // and what a choice does.
        const bool shift = (modifiers & shiftKey) != 0, option = (modifiers & optionKey) != 0;
        BeginPopupMenu();
        AppendPopupItemC(shift ? "[...Show all but...]" : option ? "[...Filter all but...]" : "[...View Filter...]");
        DisablePopupItem(0);
        for (int i = 0; i < 5; ++i) {
            // Item i + 1 stands for filter bit i, and the check marks a kind that is hidden.
            AppendPopupItemC(kKinds[i]);
            if (!(gAutomationViewFilter & (1u << i))) CheckPopupItem(i + 1);
        }
        AppendPopupItemC("-");
        AppendPopupItemC("Show MIDI Data");
        // A bus has no MIDI data to show.
        if (gShownAuxBus > 0) DisablePopupItem(7);
        AppendPopupItemC("Show Audio and Effects Automation");
        const POINT q = at(kBoxFilter);
        if (!RunPopupMenu(static_cast<short>(q.x), static_cast<short>(q.y), 0, true) || gPopupChoice < 1) return;
        // Items 1 to 5 are the kinds, 6 is the rule, 7 shows the MIDI data and 8 stays in this
        // view.
        if (gPopupChoice <= 5) {
            const int kind = gPopupChoice - 1;
            // For the second kind, Shift leaves 0x1F without 0x02, or 0x1D, which hides just that
            // kind. Option leaves 0x02, which shows just that kind. Without either, the kind's own
            // bit is flipped.
            if (shift) gAutomationViewFilter = static_cast<UInt8>(0x1F & ~(1u << kind));
            else if (option) gAutomationViewFilter = static_cast<UInt8>(1u << kind);
            else gAutomationViewFilter ^= static_cast<UInt8>(1u << kind);
        } else if (gPopupChoice == 7) {
            SetAutomationView(false);
        }
        // The old scroll position counted rows of the former list, so the view goes back to the
        // top before the counts are refreshed.
        if (Window()) SetScrollBarValue(Window(), nullptr, false, 0);
        RefreshCounts();
        return;
    }
    if (PtInRect(p, &r)) {
        // The order matches the numbers that EventClass returns, because an item's position is
        // used directly as the filter bit.
        static const char* const kClasses[] = {"Note", "Poly AfterTouch", "Controller", "Program", "After Touch",
                                               "Pitch Bend", "SysEx", "SubSection"};
        BeginPopupMenu();
        const bool shift = (modifiers & shiftKey) != 0, option = (modifiers & optionKey) != 0;
        AppendPopupItemC(shift ? "[...Show all but...]" : option ? "[...Filter all but...]" : "[...View Filter...]");
        DisablePopupItem(0);
        for (int i = 0; i < 8; ++i) {
            AppendPopupItemC(kClasses[i]);
            // A check marks a hidden class.
            if (!(gViewFilterClasses & (1u << i))) CheckPopupItem(i + 1);
        }
        AppendPopupItemC("-");
        AppendPopupItemC("Specify Controllers...");
        AppendPopupItemC("-");
        AppendPopupItemC("Show MIDI Data");
        AppendPopupItemC("Show Audio and Effects Automation");
        const POINT q = at(kBoxFilter);
        if (!RunPopupMenu(static_cast<short>(q.x), static_cast<short>(q.y), 0, true) || gPopupChoice < 1) return;
        // Counting the two rules, item 10 is Specify Controllers, 12 is Show MIDI Data and 13 is
        // the automation view. Item 12 reaches the plain return further down, since the MIDI data
        // is already shown.
        if (gPopupChoice == 13) {
            SetAutomationView(true);
            if (Window()) SetScrollBarValue(Window(), nullptr, false, 0);
            RefreshCounts();
            return;
        }
        if (gPopupChoice == 10) {
            SpecifyControllersDialog();
        } else if (gPopupChoice <= 8) {
            const int cls = gPopupChoice - 1;
            // For SysEx, class 6, Shift gives 0xFFBF and hides that class alone, while Option
            // gives 0x0040 and shows it alone.
            if (shift) gViewFilterClasses = static_cast<UInt16>(0xFFFF & ~(1u << cls));
            else if (option) gViewFilterClasses = static_cast<UInt16>(1u << cls);
            else gViewFilterClasses ^= static_cast<UInt16>(1u << cls);
            // The Controller class takes every controller with it.
            if (cls == 2 || shift || option)
                std::fill(gViewFilterControllers, gViewFilterControllers + 16,
                          static_cast<UInt8>((gViewFilterClasses & 4) ? 0xFF : 0x00));
        } else {
            return;
        }
        // Events that the filter hides are no longer selected.
        if (Handle h = Events(); h && *h) {
            const UInt32 bytes = ValidateEventList(reinterpret_cast<UInt8*>(*h), static_cast<UInt32>(GetHandleSize(h)));
            for (UInt32 a = 0; a + kEndMarkerSize < bytes;) {
                // This walks the full list rather than ListedOffsets, because the events to
                // deselect are the ones that are no longer listed.
                auto* e = reinterpret_cast<SeqEvent*>(*h + a);
                const UInt32 size = EventSize(e);
                // Without this stop an event of size 0 would hold the loop in place.
                if (!size) break;
                if (!EventPassesViewFilter(e)) e->flags &= static_cast<UInt8>(~kEventSelected);
                a += size;
            }
        }
        if (Window()) SetScrollBarValue(Window(), nullptr, false, 0);
        RefreshCounts();
        return;
    }
    r = HeaderRect(kBoxGotoBar);
    if (PtInRect(p, &r)) {
        SInt32 bar = 0, into = 0;
        // There is no first event when the list shows nothing but the END row, or in the
        // automation view. Tick 1 is used then, and the field starts at bar 1.
        const SeqEvent* first = EventOfRow(FirstEventListRow());
        TicksToBarAndRemainder(first ? SInt32(UInt32(first->tick)) : 1, &bar, &into);
        Rect field = r;
        // The number is typed in the right 40 pixels of the box, which leaves its caption visible
        // to the left.
        field.left = static_cast<SInt16>(r.right - 40);
        // The field opens with the bar now at the top of the list. CommitGotoBar receives the
        // typed value when the entry ends.
        BeginNumberField(Window()->port, field, 1, bar + 1, 1, 9999, 4, kNumberRight, CommitGotoBar, nullptr);
        DrawFieldEntry();
        SetFocus(Window()->window);
    }
}

// A press in the selection column: the event under it is selected (or, when it was selected,
// deselected) and so is every row the mouse crosses until it is released; the list scrolls a row
// at a time above or below it. Without Shift the others are deselected first (unless Command is
// held); with Shift the time selection grows to take the event in. The play position goes to the
// earliest event whose selection changed.
void DragEventSelection(int row, EventModifiers modifiers)
{
    // The END row has no event, so a press there ends at the check below without changing the
    // selection.
    SeqEvent* e = EventOfRow(row);
    if (!e || !Window() || !Window()->port) return;
    const bool shift = (modifiers & shiftKey) != 0;
    if (shift) {
        const SInt32 t = SInt32(UInt32(e->tick));
        // The end is exclusive, hence t + 1. A selection from 100 to 200 extended to an event at
        // 480 becomes 100 to 481.
        SetTimeSelection(std::min(SInt32(gSelectionStart.tick), t), std::max(SInt32(gSelectionEnd.tick), t + 1));
    } else if (!(modifiers & kCommandModifier)) {
        ClearSelection();
    }
    // Read after the deselection above, and fixed for the whole drag. A plain press therefore
    // selects, while with Shift or Command a press on a selected event deselects the rows that are
    // crossed.
    const bool selecting = !(EventOfRow(row)->flags & kEventSelected);
    SInt32 earliest = INT32_MAX;
    // A row already in the wanted state is left alone, so passing over it again neither flips it
    // back nor sounds its note a second time. The earliest tick is taken from rows that did
    // change.
    auto apply = [&](int r) {
        SeqEvent* x = EventOfRow(r);
        if (!x || ((x->flags & kEventSelected) != 0) == selecting) return;
        x->flags ^= kEventSelected;
        earliest = std::min(earliest, SInt32(UInt32(x->tick)));
        if (selecting && (x->status & 0xF0) == 0x90) {
            // A note is heard as it is taken in.
            const SeqEvent saved = gScratchEvent;
            // The call below works through the shared scratch event, so the note is lent to it for
            // that call and the former contents are put back afterwards.
            std::memcpy(&gScratchEvent, x, 14);
            SetNoteOnStatusForTrack();
            gScratchEvent = saved;
        }
    };
    // UpdateWindow paints at once. The drag loop does not return to the message loop, so an
    // invalidated area alone would not be seen until the button was released.
    auto redraw = [] {
        InvalidateList();
        if (Window() && Window()->window) UpdateWindow(Window()->window);
    };
    apply(row);
    redraw();
    // The END row is left out, which makes the last row that can be selected events - 1.
    const int events = CountEventListRows() - 1;
    GrafPtr saved = CurrentPort();
    int last = row;
    while (IsMouseStillDown()) {
        // GetMouse answers in the coordinates of the current port, so the window's port is set
        // first. The port that was current before the loop is put back after it.
        SetPort(Window()->port);
        Point m;
        GetMouse(&m);
        const int first = FirstEventListRow(), shown = std::max(1, VisibleRows());
        int r;
        if (m.v < EventListTop()) {
            // The list moves one row per pass, and the new top row is then the one under the
            // selection. Holding the mouse above the list therefore keeps extending it.
            if (first > 0) SetScrollBarValue(Window(), nullptr, false, first - 1);
            r = FirstEventListRow();
        } else if (m.v >= Client().bottom) {
            // The 1 counts the END row, so scrolling down goes on until that row is in view as
            // well.
            if (first + shown < events + 1) SetScrollBarValue(Window(), nullptr, false, first + 1);
            r = FirstEventListRow() + shown - 1;
        } else {
            r = first + (m.v - EventListTop()) / std::max<SInt16>(1, EventRowHeight());
        }
        // Keeps the row within the events, so dragging over the END row or the empty space below
        // it stays on the last event.
        r = std::clamp(r, 0, std::max(0, events - 1));
        if (r != last) {
            // A fast mouse can cross several rows between two passes, so the whole stretch is
            // applied. From row 3 to row 7 this covers 3 to 7, and row 3 is skipped by apply as
            // already done.
            for (int k = std::min(last, r); k <= std::max(last, r); ++k) apply(k);
            last = r;
            redraw();
        }
        // Waits one sixtieth of a second, which paces the scrolling and keeps the loop from
        // running flat out.
        Delay(1, nullptr);
    }
    if (saved) SetPort(saved);
    // The play position moves once, after the drag, and stays put when no event changed. With
    // Shift it goes to the start of the time selection if that is earlier.
    if (earliest != INT32_MAX) LocatePlayPosition(shift ? std::min(earliest, SInt32(gSelectionStart.tick)) : earliest);
    redraw();
}

// The selection mark of a row: a check drawn in two strokes, two pixels thick.
void DrawSelectionMark(const Rect& r)
{
    SchemeForeColor(kListText, RGBColor{0, 0, 0});
    // The strokes are placed around the middle of the row. For a row from 44 to 61 the middle is
    // 52, and the first stroke runs from (3, 52) to (6, 55) and on to (12, 48).
    const short mid = static_cast<short>((r.top + r.bottom) / 2);
    for (short d = 0; d < 2; ++d) {
        MoveTo(3, static_cast<short>(mid + d));
        LineTo(6, static_cast<short>(mid + 3 + d));
        LineTo(12, static_cast<short>(mid - 4 + d));
    }
}

// The automation view's rows: the location, the kind across the name columns, the value.
void DrawAutomationRows(int first, int rows, SInt16 right)
{
    // The count includes the END row, whose point is null and whose text still comes from
    // FormatAutomationRow.
    const int count = CountAutomationRows();
    for (int row = first; row < first + rows && row < count && gCurrentTrack; ++row) {
        const Rect r{static_cast<SInt16>(EventListTop() + (row - first) * EventRowHeight()), 0,
                     static_cast<SInt16>(EventListTop() + (row - first + 1) * EventRowHeight()), right};
        const AutomationRecord* p = AutomationPointOfRow(row);
        const AutomationRowText text = FormatAutomationRow(p);
        // Bit 0x80 of a point's flags is its selection, set and cleared by the click code.
        if (p && (p->flags & 0x80)) DrawSelectionMark(r);
        // The play mark is a bar from 2 to 8 pixels at the left, shortened by 3 pixels above and
        // below so that marks in neighbouring rows would not join.
        if (row == gPlayRow)
            Fill(Rect{static_cast<SInt16>(r.top + 3), 2, static_cast<SInt16>(r.bottom - 3), 8}, kSelection, RGBColor{0x2000, 0x4000, 0xC000});
        // The location is drawn as one right aligned text, so it has to end where the last time
        // column of the current display ends.
        const SInt16 locationRight = gSmpteDisplay ? gRight[kEventBits] : gRight[kEventClock];
        Text(Rect{r.top, gLeft[kEventBar], r.bottom, locationRight}, text.location, kListText, true);
        // The kind is cut to the name columns.
        std::string type = text.type;
        // The width has to be measured in the list font, or the name would be cut at the wrong
        // length.
        UseListFont();
        while (!type.empty() && Width(type.c_str()) > gRight[kEventData2] - gLeft[kEventType] - 4) type.pop_back();
        Text(Rect{r.top, static_cast<SInt16>(gLeft[kEventType] + 4), r.bottom, gRight[kEventData2]}, type, kListText, false);
        Text(Rect{r.top, gLeft[kEventOffVelocity], r.bottom, gRight[kEventOffVelocity]}, text.value, kListText, true);
        // The frame needs an active field as well as a matching row, because the field can be
        // closed independently of gEdit.
        if (row == gEdit.row && IsFieldEntryActive()) {
            SchemeForeColor(kListText);
            FrameRect(&r);
        }
    }
}

}  // namespace

void ScrollEventListToTick(SInt32 tick)
{
    int row = 0;
    if (IsAutomationView()) {
        // The row reached just before the tick, plus one, is the first point at or after it. When
        // no point lies before the tick, the -1 becomes row 0.
        row = std::max(0, AutomationRowAtTick(tick - 1) + 1);
    } else {
        const std::vector<UInt32> listed = ListedOffsets();
        // Starts at the END row, which is where the list scrolls when there is no event at or
        // after the tick.
        row = static_cast<int>(listed.size());
        for (size_t i = 0; i < listed.size(); ++i)
            if (SInt32(UInt32(reinterpret_cast<const SeqEvent*>(*Events() + listed[i])->tick)) >= tick) {
                row = static_cast<int>(i);
                break;
            }
    }
    if (Window()) SetScrollBarValue(Window(), nullptr, false, row);
    InvalidateList();
}

// ---- Texts -------------------------------------------------------------------------------------

bool gEventNamesShown = true;

std::string EventLocationText(SInt32 tick)
{
    // Both forms hold the tick to at least 1. The hours are masked to their low five bits, because
    // the bits above them are not part of the displayed hour.
    if (gSmpteDisplay) {
        const SmpteTime t = TickToSmpte(std::max<SInt32>(1, tick));
        char s[32];
        std::snprintf(s, sizeof s, "%d:%02d:%02d:%02d:%02d", t.hours & 0x1F, t.minutes, t.seconds, t.frames, t.subframes);
        return s;
    }
    SInt32 bar = 0, beat = 0, clock = 0;
    TicksToBarBeatTick(std::max<SInt32>(1, tick), &bar, &beat, &clock);
    char t[32];
    // Bars and beats are shown from 1 and clocks from 0. Bar index 0, beat index 2 and clock 48
    // give 1:03:048.
    std::snprintf(t, sizeof t, "%d:%02d:%03d", static_cast<int>(bar + 1), static_cast<int>(beat + 1),
                  static_cast<int>(clock));
    return t;
}

// The results are the bit numbers in gViewFilterClasses. 0x40 and 0x50 are the list's own kinds
// for a SysEx and a section-play event, and an unknown status gives -1, which the filter rejects.
int EventClass(const SeqEvent* e)
{
    switch (e->status & 0xF0) {
    case 0x90: return 0;
    case 0xA0: return 1;
    case 0xB0: return 2;
    case 0xC0: return 3;
    case 0xD0: return 4;
    case 0xE0: return 5;
    case 0x40: return 6;
    case 0x50: return 7;
    default: return -1;
    }
}

bool EventPassesViewFilter(const SeqEvent* e)
{
    const int cls = EventClass(e);
    if (cls < 0 || !(gViewFilterClasses & (1u << cls))) return false;
    // A controller needs both its class bit and its own bit. Controller 74 is found in byte 74 >>
    // 3 = 9, bit 74 & 7 = 2.
    if (cls == 2) {
        const UInt8 c = e->data[0] & 0x7F;
        return (gViewFilterControllers[c >> 3] >> (c & 7)) & 1;
    }
    return true;
}

// Produces the texts for one row, or for the END row when the event is null, in which case only
// location and type are filled. Fields that do not apply to a kind stay empty, and the drawing
// code skips empty text.
EventRowText FormatEventRow(const SeqEvent* e, SInt32 endTick)
{
    EventRowText r;
    char t[64];
    auto num = [&](int v) {
        std::snprintf(t, sizeof t, "%d", v);
        return std::string(t);
    };
    if (!e) {
        r.location = EventLocationText(std::max<SInt32>(1, endTick));
        r.type = "End";
        return r;
    }
    r.location = EventLocationText(SInt32(UInt32(e->tick)));
    const UInt8 kind = e->status & 0xF0;
    // The channel is in the low four bits of channel messages and is shown from 1. SysEx and
    // section-play events lie below 0x80 and get no channel.
    if (kind >= 0x80) r.channel = num((e->status & 0x0F) + 1);
    auto noteName = [&](int key) {
        char name[32];
        PToCString(FormatNoteName(nullptr, key & 0x7F, 0), name);
        return std::string(name);
    };
    switch (kind) {
    case 0x90: {
        // Bit 7 of the velocity byte separates the two note types, so it is masked off wherever
        // the velocity is used as a number.
        r.type = (e->data[1] & 0x80) ? "RNote" : "Note";
        r.data1 = noteName(e->data[0]);
        r.data2 = num(e->data[1] & 0x7F);
        r.offVelocity = num(e->data[2]);
        const UInt32 d = NoteDuration(e);
        // A duration of 0 is shown as dots rather than as a number.
        r.duration = d ? num(static_cast<int>(d)) : "...";
        break;
    }
    case 0xA0:
        r.type = "PAft";
        r.data1 = noteName(e->data[0]);
        r.data2 = num(e->data[1] & 0x7F);
        break;
    case 0xB0: {
        r.type = "Ctrl";
        const std::string name = RowControllerName(e->data[0]);
        // This flag changes the layout as well as the text. The name takes the pitch and velocity
        // columns, and the value moves to the off velocity column in drawing and in
        // EventFieldRect.
        r.named = !name.empty();
        r.data1 = r.named ? name : num(e->data[0] & 0x7F);
        // A second byte with bit 7 set counts as carrying no value and is left blank.
        // InsertEventOfKind stores 0x80 there for new program and aftertouch events.
        if (!(e->data[1] & 0x80)) r.data2 = num(e->data[1]);
        break;
    }
    case 0xC0: {
        r.type = "Pgm ";
        const std::string name = ProgramName(e->data[0]);
        r.named = !name.empty();
        r.data1 = num((e->data[0] & 0x7F) + ProgramOffset());
        if (r.named) r.data1 += " " + name;
        if (!(e->data[1] & 0x80)) r.data2 = num(e->data[1]);
        break;
    }
    case 0xD0:
        r.type = "AftT";
        r.data1 = num(e->data[0] & 0x7F);
        if (!(e->data[1] & 0x80)) r.data2 = num(e->data[1]);
        break;
    // The 14-bit value has its middle at 8192, which is shown as 0: with a high byte of 64 and a
    // low byte of 0, 64 * 128 - 8192 is 0.
    case 0xE0: r.type = "PitB", r.data1 = num((e->data[1] & 0x7F) * 128 + (e->data[0] & 0x7F) - 8192); break;
    case 0x40: {
        const auto* x = reinterpret_cast<const SysExEventHeader*>(e);
        r.type = "SysEx";
        char name[16];
        // The name has its length in front and is not null terminated, so it is copied by that
        // length, held to 14 to fit the local buffer.
        const int n = std::min<int>(x->name[0], 14);
        std::memcpy(name, x->name + 1, static_cast<size_t>(n));
        name[n] = 0;
        // The stored data leaves out the leading F0, so 1 is added to show the whole message. F0
        // 00 F7 is stored as 2 bytes and shown as 3.
        std::snprintf(t, sizeof t, "%s (%u)", name, static_cast<unsigned>(UInt32(x->dataLength) + 1));
        r.data1 = t;
        break;
    }
    case 0x50:
        r.type = "Sect ";
        if (const SectionHeader* played = PlayedSection(gCurrentTrack, e)) {
            // The section's name is also stored with its length in front. When no section is
            // found, the name stays empty and the length is still shown.
            const int n = std::min<int>(played->name[0], 31);
            r.data1.assign(reinterpret_cast<const char*>(played->name + 1), static_cast<size_t>(n));
        }
        std::snprintf(t, sizeof t, "%07u", static_cast<unsigned>(SectionPlayLength(e)));
        r.duration = t;
        break;
    default: r.type = "???"; break;
    }
    return r;
}

// ---- Rows --------------------------------------------------------------------------------------

SInt16 EventRowHeight() { return static_cast<SInt16>(gLineHeight + 3); }
// Two bands of equal height lie above the rows: the header boxes, then the column titles.
SInt16 EventListTop() { return static_cast<SInt16>(2 * (gLineHeight + 8)); }
// A negative scroll value is read as 0, so callers can use the result as a row index without
// checking it.
int FirstEventListRow() { return std::max<int>(0, GetEventEditorScroll()); }

int CountEventListRows()
{
    if (IsAutomationView()) return CountAutomationRows();
    // One row is added for END when there is a track. Callers that want the number of events take
    // that 1 off again.
    return static_cast<int>(ListedOffsets().size()) + (gCurrentTrack ? 1 : 0);
}

void UpdateEventEditorScrollForView()
{
    // The general update runs first. For the automation view its maximum is then replaced, because
    // that view has its own number of rows.
    UpdateEventEditorScroll();
    if (IsAutomationView() && Window())
        SetScrollBarMax(Window(), nullptr, false, ListScrollLast(CountAutomationRows(), VisibleRows()));
}

// Returns null in the automation view, for the END row and for rows outside the list, and callers
// use this as their test for a real event. The pointer leads into the track's list, so it is lost
// when the list is edited or resized.
SeqEvent* EventOfRow(int row)
{
    if (IsAutomationView()) return nullptr;
    const std::vector<UInt32> listed = ListedOffsets();
    if (row < 0 || row >= static_cast<int>(listed.size())) return nullptr;
    return reinterpret_cast<SeqEvent*>(*Events() + listed[static_cast<size_t>(row)]);
}

Rect EventFieldRect(int row, EventColumn column)
{
    // A row that is scrolled out of view has no place on screen and gets an empty rectangle.
    // Callers test for that before they open a field.
    if (row < FirstEventListRow() || row >= FirstEventListRow() + VisibleRows()) return Rect{0, 0, 0, 0};
    const SInt16 top = static_cast<SInt16>(EventListTop() + (row - FirstEventListRow()) * EventRowHeight());
    const SInt16 bottom = static_cast<SInt16>(top + EventRowHeight());
    // A named row's name spans the pitch and velocity columns, its value comes after it.
    if (column == kEventData1 || column == kEventData2)
        if (const SeqEvent* e = EventOfRow(row); e && FormatEventRow(e, 1).named)
            return column == kEventData1 ? Rect{top, gLeft[kEventData1], bottom, gRight[kEventData2]}
                                         : Rect{top, gLeft[kEventOffVelocity], bottom, gRight[kEventOffVelocity]};
    return Rect{top, gLeft[column], bottom, gRight[column]};
}

// Decides whether a field can be edited at all, besides giving its current value, limits and
// number of characters. The outputs are written only when the result is true. Values are in
// displayed form, with bars, beats and channels from 1, and ApplyEventFieldEdit converts them
// back.
bool EventFieldRange(const SeqEvent* e, EventColumn column, SInt32* value, SInt32* minimum, SInt32* maximum, UInt8* chars)
{
    // A SysEx is edited whole, in its own dialog.
    if (!e || UInt32(e->tick) == 0 || (e->status & 0xF0) == 0x40) return false;
    const SInt32 tick = SInt32(UInt32(e->tick));
    SInt32 bar = 0, beat = 0, clock = 0;
    TicksToBarBeatTick(tick, &bar, &beat, &clock);
    // The meter at the event's own place sets the limits below, so the highest beat can differ
    // from event to event.
    const ConductorState s = StateAt(tick);
    const UInt8 kind = e->status & 0xF0;
    // Fills the outputs and returns true, which lets a case combine its condition and its range in
    // one expression.
    auto set = [&](SInt32 v, SInt32 lo, SInt32 hi, UInt8 n) {
        *value = v, *minimum = lo, *maximum = hi, *chars = n;
        return true;
    };
    if (gSmpteDisplay && column >= kEventBar && column <= kEventBits) {
        // The time columns mean hours to subframes in this display, so they are dealt with before
        // the bar and beat cases below.
        const SmpteTime t = TickToSmpte(tick);
        switch (column) {
        case kEventHours: return set(t.hours & 0x1F, 0, 23, 2);
        case kEventMinutes: return set(t.minutes, 0, 59, 2);
        case kEventSeconds: return set(t.seconds, 0, 59, 2);
        case kEventFrame: return set(t.frames, 0, FramesPerSecond() - 1, 2);
        default: return set(t.subframes, 0, 79, 2);
        }
    }
    switch (column) {
    case kEventBar: return set(bar + 1, 1, 9999, 4);
    // In a bar of three beats, 4 is out of range. The lower bound of 1 keeps the range valid if
    // the state gives no beats.
    case kEventBeat: return set(beat + 1, 1, std::max<SInt32>(1, s.beatsPerBar), 2);
    // Clocks count from 0, so a beat of 480 ticks allows 0 to 479.
    case kEventClock: return set(clock, 0, std::max<SInt32>(1, s.ticksPerBeat) - 1, 3);
    case kEventType: return kind == 0x90 && set((e->data[1] >> 7) & 1, 0, 1, 1);
    case kEventChannel: return kind >= 0x80 && set((e->status & 0x0F) + 1, 1, 16, 2);
    case kEventData1:
        switch (kind) {
        case 0x90:
        case 0xA0: return set(e->data[0] & 0x7F, 0, 127, 3);
        case 0xB0: return set(e->data[0] & 0x7F, 0, 127, 4);
        // The limits move with the offset: 0 to 127, or 1 to 128 when the set counts from 1.
        case 0xC0: return set((e->data[0] & 0x7F) + ProgramOffset(), ProgramOffset(), ProgramOffset() + 127, 3);
        case 0xD0: return set(e->data[0] & 0x7F, 0, 127, 4);
        // Six characters leave room for the minus sign of -8192.
        case 0xE0: return set((e->data[1] & 0x7F) * 128 + (e->data[0] & 0x7F) - 8192, -8192, 8191, 6);
        default: return false;
        }
    case kEventData2:
        if (kind == 0x90 || kind == 0xA0 || kind == 0xB0) return set(e->data[1] & 0x7F, 0, 127, 3);
        return false;
    case kEventOffVelocity: return kind == 0x90 && set(e->data[2], 0, 127, 3);
    case kEventDuration:
        if (kind == 0x90) return set(static_cast<SInt32>(std::min<UInt32>(NoteDuration(e), 65535)), 0, 65535, 8);
        // The length of a section-play event may use the full 24 bits.
        if (kind == 0x50) return set(static_cast<SInt32>(SectionPlayLength(e)), 0, 0xFFFFFF, 8);
        return false;
    default: return false;
    }
}

// Tells a field chosen from a pop-up from one that is typed. A note's type is chosen. A controller
// is chosen while its name is shown, and a program while names are on and the track's set has
// some. Otherwise their numbers are typed.
bool IsEventPopupField(const SeqEvent* e, EventColumn column)
{
    if (!e || UInt32(e->tick) == 0) return false;
    const UInt8 kind = e->status & 0xF0;
    if (column == kEventType) return kind == 0x90;
    if (column != kEventData1) return false;
    if (kind == 0xB0) return FormatEventRow(e, 1).named;
    return kind == 0xC0 && gEventNamesShown && SetHasNames(NamesSet());
}

int ParseTypedPitch(const char* text)
{
    while (*text == ' ') ++text;
    const size_t n = std::strlen(text);
    // The length has to fit a Pascal string together with its length byte, so empty and overlong
    // text is turned away before the conversion.
    if (!n || n > 254) return -1;
    const char first = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    if (first >= '0' && first <= '9') {
        for (size_t i = 0; i < n; ++i)
            if (text[i] < '0' || text[i] > '9') return -1;
        // The cap at 999 keeps a long run of digits within an int and still far enough above 127
        // for the caller to notice that it was out of range. Text such as 60x is refused instead
        // of being read as 60.
        return static_cast<int>(std::min<long>(std::strtol(text, nullptr, 10), 999));
    }
    // Other first letters cannot begin a note name. The -1 makes CommitTyped beep and leave the
    // note unchanged.
    if (first < 'A' || first > 'G') return -1;
    // A name reads its letter, accidentals and octave.
    Str255 p;
    CToPString(text, p);
    int kind = 0;
    const int pitch = ParseNoteName(p, &kind);
    // The accidentals noted while reading the name are cleared, so that they do not carry over to
    // something entered later.
    gTypedAccidentals = 0;
    return std::clamp(pitch, 0, 999);
}

// ---- Drawing -----------------------------------------------------------------------------------

void DrawEventEditor(GrafPtr port)
{
    // Registers what has to happen to this window during playback: one function follows the play
    // position, the other takes the play mark away.
    SetWindowFollower(kEventEditorKind, FollowPlayInEventList, [] {
        gPlayRow = -1;
        gPlayTick = -1;
        InvalidateList();
    });
    // Measured again on each draw, so that a change of time display or view takes effect. It has
    // to come before the header boxes and rows, which are placed from the columns.
    LayoutEventColumns();
    const bool automation = IsAutomationView();
    Rect all;
    GetPortBounds(port, &all);
    Fill(all, kListBack, RGBColor{0xFFFF, 0xFFFF, 0xFFFF});
    const Rect c = Client();
    const SInt16 line = static_cast<SInt16>(gLineHeight + 8);
    Fill(Rect{0, 0, EventListTop(), c.right}, kHeaderBand, RGBColor{0xD800, 0xD800, 0xD800});
    // The track caption (a shown aux bus's name).
    if (gCurrentTrack && gCurrentSection) {
        char name[33];
        int n = 32;
        while (n > 0 && (gCurrentTrack->name[n - 1] == ' ' || gCurrentTrack->name[n - 1] == 0)) --n;
        // The stored name is a 32-byte field padded with spaces or zeros and may have no
        // terminator, so it is copied by its trimmed length and ended here.
        std::memcpy(name, gCurrentTrack->name, static_cast<size_t>(n));
        name[n] = 0;
        char caption[64];
        std::snprintf(caption, sizeof caption, "%d. %s", static_cast<int>(gCurrentTrackNumber) + 1, name);
        // While a bus is shown, its name replaces the track's number and name.
        if (const std::string bus = ShownAuxBusName(); !bus.empty()) std::snprintf(caption, sizeof caption, "%s", bus.c_str());
        const Rect box = HeaderRect(kBoxCaption);
        SchemeForeColor(kFrameColour);
        FrameRect(&box);
        Text(Rect{box.top, static_cast<SInt16>(box.left + 4), static_cast<SInt16>(box.bottom - 1), box.right}, caption,
             kHeaderText, false);
    }
    // The Insert and Filter buttons and the Goto Bar box.
    const struct {
        HeaderBox box;
        const char* text;
    } boxes[] = {{kBoxInsert, "Insert"}, {kBoxFilter, "Filter"}, {kBoxGotoBar, "Goto Bar"}};
    for (const auto& b : boxes) {
        const Rect r = HeaderRect(b.box);
        Fill(r, kListBack, RGBColor{0xFFFF, 0xFFFF, 0xFFFF});
        SchemeForeColor(kFrameColour);
        FrameRect(&r);
        Text(Rect{r.top, static_cast<SInt16>(r.left + 4), static_cast<SInt16>(r.bottom - 1), r.right}, b.text, kListText, false);
    }
    {
        const Rect r = HeaderRect(kBoxGotoBar);
        SInt32 bar = 0, into = 0;
        // The box shows the bar of the top row. Without an event there it shows bar 1, in
        // agreement with the field that a click on it opens.
        const SeqEvent* first = gCurrentTrack ? EventOfRow(FirstEventListRow()) : nullptr;
        TicksToBarAndRemainder(first ? SInt32(UInt32(first->tick)) : 1, &bar, &into);
        Text(Rect{r.top, r.left, static_cast<SInt16>(r.bottom - 1), static_cast<SInt16>(r.right - 4)}, std::to_string(bar + 1),
             kListText, true);
    }
    // The column titles.
    const Rect titles{line, 0, static_cast<SInt16>(2 * line), c.right};
    auto title = [&](EventColumn col, const char* s) {
        Text(Rect{titles.top, gLeft[col], static_cast<SInt16>(titles.bottom - 2), static_cast<SInt16>(gRight[col] + 40)}, s,
             kHeaderText, false);
    };
    // Decides whether the three separate titles fit above their columns. If the font makes them
    // too wide, a single title, Time, is drawn instead.
    const bool fits = gLeft[kEventBar] + Width("Bar") <= gLeft[kEventBeat] - 7 &&
                      gLeft[kEventBeat] - 7 + Width("Beat") <= gLeft[kEventClock] &&
                      gLeft[kEventClock] + Width("Clock") <= gLeft[kEventType] + 4;
    if (gSmpteDisplay) {
        // Over their two-digit columns, right aligned so that they do not run together.
        for (const auto& [col, s] : {std::pair{kEventHours, "Hr"}, std::pair{kEventMinutes, "Mn"},
                                     std::pair{kEventSeconds, "Sc"}, std::pair{kEventFrame, "Fr"},
                                     std::pair{kEventBits, "Bt"}})
            Text(Rect{titles.top, gLeft[col], static_cast<SInt16>(titles.bottom - 2), gRight[col]}, s, kHeaderText, true);
    } else if (fits && !automation) {
        title(kEventBar, "Bar");
        title(kEventBeat, "Beat");
        title(kEventClock, "Clock");
    } else {
        title(kEventBar, "Time");
    }
    title(kEventType, "Event ");
    if (!automation) {
        title(kEventChannel, "Ch.");
        title(kEventData1, "Pitch");
        title(kEventData2, "Velocities");
        title(kEventDuration, "Duration");
    }
    SchemeForeColor(kRuleLight, RGBColor{0xFFFF, 0xFFFF, 0xFFFF});
    MoveTo(0, static_cast<short>(EventListTop() - 2));
    LineTo(c.right, static_cast<short>(EventListTop() - 2));
    SchemeForeColor(kRuleDark, RGBColor{0x8000, 0x8000, 0x8000});
    MoveTo(0, static_cast<short>(EventListTop() - 1));
    LineTo(c.right, static_cast<short>(EventListTop() - 1));
    // The rows, the end of the list being a row of its own.
    const std::vector<UInt32> listed = automation ? std::vector<UInt32>() : ListedOffsets();
    const int first = FirstEventListRow(), rows = VisibleRows();
    if (automation) DrawAutomationRows(first, rows, c.right);
    // The comparison includes listed.size() itself, which is the END row. No event is read for it
    // and the track's end tick is used instead.
    for (int row = first; row < first + rows && row <= static_cast<int>(listed.size()) && gCurrentTrack && !automation; ++row) {
        const Rect r{static_cast<SInt16>(EventListTop() + (row - first) * EventRowHeight()), 0,
                     static_cast<SInt16>(EventListTop() + (row - first + 1) * EventRowHeight()), c.right};
        const SeqEvent* e =
            row < static_cast<int>(listed.size()) ? reinterpret_cast<const SeqEvent*>(*Events() + listed[size_t(row)]) : nullptr;
        const EventRowText text = FormatEventRow(e, TrackEndTick());
        if (e && (e->flags & kEventSelected)) DrawSelectionMark(r);
        if (row == gPlayRow) Fill(Rect{static_cast<SInt16>(r.top + 3), 2, static_cast<SInt16>(r.bottom - 3), 8}, kSelection, RGBColor{0x2000, 0x4000, 0xC000});
        // The location: each part right aligned in its column, ":" between.
        auto cell = [&](EventColumn col) { return Rect{r.top, gLeft[col], r.bottom, gRight[col]}; };
        char part[16];
        // Draws one part of the location, with a colon in the gap before it for parts after the
        // first. The gap is found from the column numbered just before, so the time columns have
        // to keep consecutive numbers.
        auto location = [&](EventColumn col, const char* format, int value) {
            if (col != kEventBar) Text(Rect{r.top, gRight[col - 1], r.bottom, gLeft[col]}, ":", kListText, false);
            std::snprintf(part, sizeof part, format, value);
            Text(cell(col), part, kListText, true);
        };
        const SInt32 at = e ? SInt32(UInt32(e->tick)) : TrackEndTick();
        if (gSmpteDisplay) {
            const SmpteTime t = TickToSmpte(at);
            location(kEventHours, "%d", t.hours & 0x1F);
            location(kEventMinutes, "%02d", t.minutes);
            location(kEventSeconds, "%02d", t.seconds);
            location(kEventFrame, "%02d", t.frames);
            location(kEventBits, "%02d", t.subframes);
        } else {
            SInt32 bar = 0, beat = 0, clock = 0;
            TicksToBarBeatTick(at, &bar, &beat, &clock);
            location(kEventBar, "%d", static_cast<int>(bar + 1));
            location(kEventBeat, "%02d", static_cast<int>(beat + 1));
            location(kEventClock, "%03d", static_cast<int>(clock));
        }
        Text(Rect{r.top, static_cast<SInt16>(gLeft[kEventType] + 4), r.bottom, gRight[kEventType]}, text.type, kListText, false);
        Text(cell(kEventChannel), text.channel, kListText, true);
        // SysEx and section-play events show a name where other events have several values, so
        // their text may run across those columns.
        const bool wide = e && ((e->status & 0xF0) == 0x40 || (e->status & 0xF0) == 0x50);
        if (wide) {
            // A section's name stops at the off-velocity column, leaving its length in view.
            const SInt16 right = (e->status & 0xF0) == 0x50 ? gLeft[kEventOffVelocity] : gRight[kEventDuration];
            Text(Rect{r.top, static_cast<SInt16>(gLeft[kEventData1] + 6), r.bottom, right}, text.data1, kListText, false);
        } else if (text.named) {
            // The name across the pitch and velocity columns, cut to fit; the value after it.
            std::string name = text.data1;
            // Selected before the loop below measures the name. Characters are then taken off the
            // end until it fits with 4 pixels to spare.
            UseListFont();
            while (!name.empty() && Width(name.c_str()) > gRight[kEventData2] - gLeft[kEventData1] - 4) name.pop_back();
            Text(Rect{r.top, static_cast<SInt16>(gLeft[kEventData1] + 4), r.bottom, gRight[kEventData2]}, name, kListText, false);
            // The value of a named row goes where a note has its off velocity. Named rows are
            // controllers and programs, which have no off velocity text, so the two do not
            // overlap.
            Text(cell(kEventOffVelocity), text.data2, kListText, true);
        } else {
            // Note names start at the left edge of the column, while plain numbers are lined up on
            // the right.
            Text(cell(kEventData1), text.data1, kListText, (e && (e->status & 0xF0) != 0x90 && (e->status & 0xF0) != 0xA0));
        }
        if (!text.named) Text(cell(kEventData2), text.data2, kListText, true);
        Text(cell(kEventOffVelocity), text.offVelocity, kListText, true);
        Text(cell(kEventDuration), text.duration, kListText, true);
        if (row == gEdit.row && IsFieldEntryActive()) {
            SchemeForeColor(kListText);
            FrameRect(&r);
        }
    }
    // The rule right of the type column (of the kind's name in the automation view).
    const short rule = static_cast<short>((automation ? gRight[kEventData2] : gRight[kEventType]) + 2);
    SchemeForeColor(kRuleDark, RGBColor{0x8000, 0x8000, 0x8000});
    MoveTo(rule, EventListTop());
    LineTo(rule, c.bottom);
    // The field comes last, so that the rows do not paint over it, and only if it belongs to this
    // port, because the entry is shared with other windows.
    if (IsFieldEntryActive() && gFieldEntry.port == port) DrawFieldEntry();
}

// ---- Editing -----------------------------------------------------------------------------------

namespace {

// Notes played before the pitch field opened are not taken for it.
void EmptyFirstInputRing()
{
    UInt8 key = 0, velocity = 0;
    // Each call takes one waiting note, and the loop ends when none is left. Without this, a note
    // played earlier would appear as the pitch at the first idle call.
    while (PollInputNote(&key, &velocity)) {
    }
}

// An effect point's value: a real number from 0 to 1.
void CommitParameterValue(FieldEntry* entry)
{
    const EditState edit = gEdit;
    gEdit = EditState{};
    // 27 is Escape, which closes the field without touching the point. Values outside 0 to 1 are
    // dealt with by the function called here.
    if (((entry->state & kFieldEndKeyMask) >> 8) != 27) ApplyAutomationParameterValue(edit.row, entry->real);
    InvalidateList();
}

void EditParameterValue(int row)
{
    const AutomationRecord* point = AutomationPointOfRow(row);
    const Rect r = EventFieldRect(row, kEventOffVelocity);
    if (!point || r.right <= r.left || !Window() || !Window()->port) return;
    // Opened with whole-number limits in real mode. The true value is a fraction, so it is put
    // into the entry on the next line and then shown, and that order has to be kept.
    BeginNumberField(Window()->port, r, kFieldReal, 0, 0, 1, 8, kNumberRight, CommitParameterValue, &gEdit);
    gFieldEntry.real = point->parameter;
    ShowFieldValue(0);
    gEdit = EditState{row, kEventOffVelocity, 0};
    ShowListField();
    InvalidateList();
    SetFocus(Window()->window);
}

// The pop-up of a field chosen rather than typed, under the field; a choice is applied at once.
void ChooseEventFieldValue(int row, EventColumn column)
{
    const SeqEvent* e = EventOfRow(row);
    if (!e || !Window() || !Window()->window) return;
    const Rect r = EventFieldRect(row, column);
    // The pop-up opens below the field, so the corner is converted from window to screen
    // coordinates.
    POINT at{r.left, r.bottom};
    ClientToScreen(Window()->window, &at);
    const short h = static_cast<short>(at.x), v = static_cast<short>(at.y);
    // Remains -1 when nothing is chosen, in which case the event is not edited and no undo step is
    // made.
    int value = -1;
    if (column == kEventType) {
        BeginPopupMenu();
        AppendPopupItemC("Note");
        AppendPopupItemC("RNote");
        const int current = (e->data[1] & 0x80) ? 1 : 0;
        CheckPopupItem(current);
        // The item number is the stored type bit: 0 for Note, 1 for RNote.
        if (PopUpChoice(h, v, current) && gPopupChoice >= 0 && gPopupChoice <= 1) value = gPopupChoice;
    } else if ((e->status & 0xF0) == 0xB0) {
        value = ChooseTrackController(gCurrentTrack, e->data[0] & 0x7F, h, v, false);
        // The chooser has its own value for no choice, which is changed here to the -1 tested at
        // the end.
        if (value == kNoDataTypeChoice) value = -1;
    } else {
        // The programs of the track's set, by number and name.
        const ProgramNameSet* set = NamesSet();
        const SInt32 offset = ProgramOffset();
        BeginPopupMenu();
        SetPopupItemsPerColumn(32);
        for (int program = 0; program < 128; ++program) {
            const std::string name = ProgramNameOf(set, static_cast<UInt8>(program));
            const std::string item = std::to_string(program + offset) + (name.empty() ? "" : " " + name);
            AppendPopupItemC(item.c_str());
        }
        const int current = e->data[0] & 0x7F;
        CheckPopupItem(current);
        // The offset is added because ApplyEventFieldEdit expects the displayed number and takes
        // the offset off again. Item 4 of a set counted from 1 is passed on as 5 and stored as 4.
        if (PopUpChoice(h, v, current) && gPopupChoice >= 0 && gPopupChoice < 128) value = gPopupChoice + offset;
    }
    if (value >= 0) ApplyEventFieldEdit(row, column, value);
    InvalidateList();
}

}  // namespace

void EditEventField(int row, EventColumn column)
{
    const bool automation = IsAutomationView();
    SeqEvent* e = automation ? nullptr : EventOfRow(row);
    // In the automation view the event is null, which IsEventPopupField answers with false, so the
    // code goes on to the typed field.
    if (IsEventPopupField(e, column)) return ChooseEventFieldValue(row, column);
    const AutomationRecord* point = automation ? AutomationPointOfRow(row) : nullptr;
    SInt32 value = 0, minimum = 0, maximum = 0;
    UInt8 chars = 0;
    const bool ranged = automation ? AutomationFieldRange(point, column, &value, &minimum, &maximum, &chars)
                                   : e && EventFieldRange(e, column, &value, &minimum, &maximum, &chars);
    // The END row and fields without a range stop here, before an entry is opened.
    if (!ranged || !Window() || !Window()->port) return;
    // The automation view's value spans the name and value columns' right end.
    Rect r = EventFieldRect(row, column);
    // Covers rows out of view and columns of zero width, where a field could not be seen.
    if (r.right <= r.left) return;
    // A pitch is typed as a note name (or a number) over the name it shows.
    const UInt8 kind = e ? e->status & 0xF0 : 0;
    const bool pitch = column == kEventData1 && (kind == 0x90 || kind == 0xA0);
    // When the entry ends, CommitTyped gets the value first and OpenNextField, set further down,
    // opens the following field once the entry has closed.
    BeginNumberField(Window()->port, r, 1, value, minimum, maximum, pitch ? 5 : chars, pitch ? kTextField : kNumberRight,
                     CommitTyped, &gEdit);
    if (pitch) {
        const StringPtr name = FormatNoteName(nullptr, value, 0);
        // The name is copied with its length byte over the number the field was opened with.
        // EventEditorIdle replaces the same buffer when a note is played.
        std::memcpy(gFieldEntry.buffer, name, static_cast<size_t>(name[0]) + 1);
        EmptyFirstInputRing();
    }
    gFieldEntry.done = OpenNextField;
    // Set once the field is open, because the repaint that follows uses the row to draw the frame.
    gEdit = EditState{row, column, e ? static_cast<UInt32>(reinterpret_cast<char*>(e) - *Events()) : 0u};
    ShowListField();
    // The row is drawn again with its frame, the field over it.
    InvalidateList();
    SetFocus(Window()->window);
}

// Replaces one part of a location and keeps the others, then converts the whole back to a tick.
// The value is in displayed form and shown is what stood in the field before.
SInt32 EditedLocationTick(SInt32 oldTick, EventColumn column, SInt32 v, SInt32 shown)
{
    if (gSmpteDisplay && column >= kEventBar && column <= kEventBits) {
        SmpteTime t = TickToSmpte(oldTick);
        switch (column) {
        // Bits 0x60 of the hours byte are not part of the hour that was shown, so they are kept as
        // they were.
        case kEventHours: t.hours = static_cast<UInt8>((t.hours & 0x60) | v); break;
        case kEventMinutes: t.minutes = static_cast<UInt8>(v); break;
        case kEventSeconds: t.seconds = static_cast<UInt8>(v); break;
        case kEventFrame: t.frames = static_cast<UInt8>(v); break;
        default: t.subframes = static_cast<UInt8>(v); break;
        }
        // A field typed as it stands keeps the event where it is, whatever the rounding.
        return v != shown ? SmpteToTick(t) : oldTick;
    }
    SInt32 bar = 0, beat = 0, clock = 0;
    TicksToBarBeatTick(oldTick, &bar, &beat, &clock);
    switch (column) {
    // Displayed bars and beats count from 1 and the conversion from 0. Typing bar 5 at 2:03:048
    // converts bar index 4, beat index 2 and clock 48, which is shown as 5:03:048.
    case kEventBar: return BarBeatTickToTicks(v - 1, beat, clock);
    case kEventBeat: return BarBeatTickToTicks(bar, v - 1, clock);
    case kEventClock: return BarBeatTickToTicks(bar, beat, v);
    default: return oldTick;
    }
}

// Takes a value in displayed form, changes a copy of the event and then puts the copy into the
// track as one undoable edit. Returns the row where the event is listed afterwards, or -1 when it
// is not listed or could not be put back. An unchanged row can also mean that nothing was edited.
int ApplyEventFieldEdit(int row, EventColumn column, SInt32 typed)
{
    SeqEvent* at = EventOfRow(row);
    SInt32 value = 0, minimum = 0, maximum = 0;
    UInt8 chars = 0;
    if (!at || !EventFieldRange(at, column, &value, &minimum, &maximum, &chars) || !gCurrentTrack) return at ? row : -1;
    // A value out of range is held to the nearest limit and still applied, with a beep to say that
    // it was changed.
    const SInt32 v = std::clamp(typed, minimum, maximum);
    if (v != typed) MessageBeep(0);
    const UInt32 size = EventSize(at);
    // The copy covers the event's whole size, so longer events keep their data. It also lets the
    // comparison further down find out whether the value changed anything.
    std::vector<UInt8> copy(reinterpret_cast<UInt8*>(at), reinterpret_cast<UInt8*>(at) + size);
    auto* e = reinterpret_cast<SeqEvent*>(copy.data());
    const SInt32 oldTick = SInt32(UInt32(e->tick));
    SInt32 tick = oldTick;
    const UInt8 kind = e->status & 0xF0;
    // The time columns are handled together, as they change the event's place in the list and not
    // its bytes.
    if (column >= kEventBar && column <= (gSmpteDisplay ? kEventBits : kEventClock)) {
        tick = EditedLocationTick(oldTick, column, v, value);
    } else {
        switch (column) {
        // Only bit 7 changes, which leaves the velocity in the lower bits as it was.
        case kEventType: e->data[1] = static_cast<UInt8>((e->data[1] & 0x7F) | (v ? 0x80 : 0)); break;
        case kEventChannel: e->status = static_cast<UInt8>(kind | ((v - 1) & 0x0F)); break;
        case kEventData1:
            if (kind == 0xE0) {
                // The reverse of the displayed bend. For 100, 8292 splits into 8292 % 128 = 100
                // and 8292 / 128 = 64.
                e->data[0] = static_cast<UInt8>((v + 8192) % 128);
                e->data[1] = static_cast<UInt8>((v + 8192) / 128);
            } else if (kind == 0xC0) {
                e->data[0] = static_cast<UInt8>(v - ProgramOffset());
            } else {
                e->data[0] = static_cast<UInt8>(v);
            }
            break;
        // In a note, bit 7 of this byte is the note type and has to survive a new velocity. In
        // other kinds it marks a missing value, so it is dropped once a value is typed.
        case kEventData2: e->data[1] = static_cast<UInt8>((e->data[1] & (kind == 0x90 ? 0x80 : 0)) | v); break;
        case kEventOffVelocity: e->data[2] = static_cast<UInt8>(v); break;
        case kEventDuration: {
            // The whole 24-bit duration (or a section-play event's length, laid out alike) is
            // written, so a long note does not keep a stale high byte.
            SetNoteDuration(e, static_cast<UInt32>(v));
            break;
        }
        default: return row;
        }
    }
    tick = std::max<SInt32>(1, tick);
    // Nothing is recorded when the value is the same, so stepping through fields without typing
    // leaves no undo steps behind.
    if (tick == oldTick && std::memcmp(copy.data(), at, size) == 0) return row;
    const UInt32 number = gCurrentTrackNumber;
    // An edit in place and a move use different kinds of undo. If the step cannot be made, the
    // track is left alone.
    if (!DoUndoableTrackEdit(tick == oldTick ? BeginContinuousUndo : BeginDragUndo)) return row;
    SelectTrackNumber(number);
    Handle h = Events();
    if (!h) return -1;
    // Pointer and handle are fetched again after the undo step, which may have replaced or moved
    // the list. The row still finds the event, since the list's contents have not been changed
    // yet.
    at = EventOfRow(row);
    if (!at) return -1;
    NotifyTrackChangedWhilePlaying();
    UInt32 offset = static_cast<UInt32>(reinterpret_cast<char*>(at) - *h);
    if (tick == oldTick) {
        // The event keeps its size and time, so overwriting it does not disturb the order of the
        // list.
        std::memcpy(at, copy.data(), size);
    } else {
        // Out of its place, then back in time order at the new time, whole: a SysEx or a
        // section-play event keeps every byte, a note its enharmonic choice.
        DeleteEvent(at, h);
        // The size is trimmed after the deletion and grown again by the same amount, to give
        // InsertEventInPlace room for the event.
        SetHandleSize(h, GetHandleSize(h) - static_cast<Size>(size));
        e->tick = static_cast<UInt32>(tick);
        SetHandleSize(h, GetHandleSize(h) + static_cast<Size>(size));
        // Leaves before the insertion if the memory for the event could not be had.
        if (MemError() != noErr) return -1;
        InsertEventInPlace(tick, e, size);
        // The event's new place decides its row, so the old offset is of no use after a move.
        offset = gLastInsertOffset;
        // A move can change where the track ends, and the section's length depends on its tracks,
        // so the track is worked out first.
        RecalcTrackLength(true);
        RecalcSectionLength();
    }
    NotifyTrackEventsEdited();
    MarkDocumentDirty();
    RefreshCounts();
    if (gGraphicEditorWindow && gGraphicEditorWindow->window) InvalidateRect(gGraphicEditorWindow->window, nullptr, FALSE);
    if (gTracksWindow && gTracksWindow->window) InvalidateRect(gTracksWindow->window, nullptr, FALSE);
    const std::vector<UInt32> listed = ListedOffsets();
    // Found by byte offset rather than by content, since two events can hold the same bytes. It is
    // missing when the edit made the event one that the filter hides.
    const auto found = std::find(listed.begin(), listed.end(), offset);
    return found == listed.end() ? -1 : static_cast<int>(found - listed.begin());
}

int ReplaceSysExEvent(int row, const std::string& name, SInt32 tick, const std::vector<UInt8>& message)
{
    // Expects a whole message from F0 to F7 and a row that holds a SysEx. Anything else gives -1
    // with the track unchanged.
    SeqEvent* at = EventOfRow(row);
    if (!at || (at->status & 0xF0) != 0x40 || !gCurrentTrack || message.size() < 2 || message.front() != 0xF0 ||
        message.back() != 0xF7)
        return -1;
    // The record: the header, the bytes after F0 (padded with F7 to an even count), then the size
    // again and 512.
    const UInt32 n = static_cast<UInt32>(message.size() - 1), size = SysExEventSize(n);
    // Built complete in a buffer of its own, zeroed first so that unused bytes of the name are the
    // same each time and the comparison below works.
    std::vector<UInt8> record(size, 0);
    auto* x = reinterpret_cast<SysExEventHeader*>(record.data());
    tick = std::max<SInt32>(1, tick);
    x->tick = static_cast<UInt32>(tick);
    // The flags are taken over, so a selected event stays selected.
    x->flags = at->flags;
    x->status = 0x40;
    x->size = size;
    // Counts the message without its leading F0 and without the padding, which is how
    // FormatEventRow reads it.
    x->dataLength = n;
    const size_t chars = std::min<size_t>(name.size(), 14);
    x->name[0] = static_cast<UInt8>(chars);
    std::memcpy(x->name + 1, name.data(), chars);
    std::memcpy(record.data() + sizeof(SysExEventHeader), message.data() + 1, n);
    // Rounds up to an even count. For F0 01 02 F7, n is 3 and padded is 4, so one more F7 is
    // written after the data.
    const UInt32 padded = (n + 1) & ~1u;
    if (padded != n) record[sizeof(SysExEventHeader) + n] = 0xF7;
    const UInt32 trailer[2] = {size, 512};
    // The trailer follows the padded data, so its place depends on padded and not on n.
    std::memcpy(record.data() + sizeof(SysExEventHeader) + padded, trailer, sizeof trailer);
    const UInt32 oldSize = EventSize(at);
    // An unchanged event ends here, before an undo step is made.
    if (oldSize == size && std::memcmp(at, record.data(), size) == 0) return row;
    const UInt32 number = gCurrentTrackNumber;
    if (!DoUndoableTrackEdit(BeginDragUndo)) return -1;
    SelectTrackNumber(number);
    Handle h = Events();
    at = EventOfRow(row);
    if (!h || !at) return -1;
    NotifyTrackChangedWhilePlaying();
    // Out of the list, then back at its time in its new size; the list grows first, so that a
    // failure leaves it as it was.
    const Size before = GetHandleSize(h);
    // Kept as an offset because resizing the handle can move the block, which would make the
    // pointer stale.
    const Size at0 = reinterpret_cast<char*>(at) - *h;
    if (size > oldSize) {
        SetHandleSize(h, before + static_cast<Size>(size - oldSize));
        if (MemError() != noErr) return -1;
    }
    DeleteEvent(reinterpret_cast<SeqEvent*>(*h + at0), h);
    // A smaller record gives its spare bytes back after the old event is out. When the sizes are
    // equal, neither resize runs.
    if (size < oldSize) SetHandleSize(h, before - static_cast<Size>(oldSize - size));
    InsertEventInPlace(tick, reinterpret_cast<const SeqEvent*>(record.data()), size);
    // Read straight after the insertion, because the shared value holds just the latest insertion.
    const UInt32 offset = gLastInsertOffset;
    RecalcTrackLength(true);
    RecalcSectionLength();
    NotifyTrackEventsEdited();
    MarkDocumentDirty();
    RefreshCounts();
    if (gGraphicEditorWindow && gGraphicEditorWindow->window) InvalidateRect(gGraphicEditorWindow->window, nullptr, FALSE);
    const std::vector<UInt32> listed = ListedOffsets();
    const auto found = std::find(listed.begin(), listed.end(), offset);
    // The event may have moved to another row with its new time. -1 means that the filter does not
    // list it.
    return found == listed.end() ? -1 : static_cast<int>(found - listed.begin());
}

// Finds the field to open after one has ended, from the key that ended it. False means that
// editing stops. True with the starting field means that there was nowhere further to go and the
// same field opens again.
bool NextEventField(int row, EventColumn column, UInt8 key, bool shift, int* toRow, EventColumn* toColumn)
{
    // Asks EventFieldRange, so the keys stop at the same fields that can be opened by typing. For
    // a row without an event that function answers false.
    auto editable = [](int r, int c) {
        SInt32 v, lo, hi;
        UInt8 chars;
        // A note's type is chosen from its pop-up; the keys pass over it.
        return c > kEventSelect && c < kEventColumnCount && c != kEventType &&
               EventFieldRange(EventOfRow(r), static_cast<EventColumn>(c), &v, &lo, &hi, &chars);
    };
    // The same field of another row, or the nearest editable one before it.
    auto sameOrBefore = [&](int r) {
        // Searches to the left, because the columns at the left are present in more kinds. From a
        // note's duration to a controller, the search passes the off velocity and stops at the
        // controller's value.
        for (int c = column; c > kEventSelect; --c)
            if (editable(r, c)) return c;
        return -1;
    };
    if (!EventOfRow(row)) return false;
    // Leaves out the END row, which has no fields.
    const int events = CountEventListRows() - 1;
    int r = row, c = column;
    bool forward = true;
    switch (key) {
    case 9:
    // Tab and the right arrow go forward, or back with Shift. The left arrow, 28, goes back with
    // or without it.
    case 29: forward = !shift; break;
    case 28: forward = false; break;
    case 30:
    case 31: {
        // Up and down: at the start or end of the list the field stays on its event.
        r = key == 31 ? std::min(row + 1, events - 1) : std::max(row - 1, 0);
        // 30 is the up arrow and 31 the down arrow. If the other row offers no field at or before
        // this column, the field stays on its own row.
        c = sameOrBefore(r);
        if (c < 0) r = row, c = column;
        *toRow = r, *toColumn = static_cast<EventColumn>(c);
        return true;
    }
    case '[':
    case ']': {
        // The next or previous note, the field following to it.
        for (int n = row + (key == ']' ? 1 : -1); n >= 0 && n < events; n += key == ']' ? 1 : -1)
            if ((EventOfRow(n)->status & 0xF0) == 0x90) {
                r = n;
                break;
            }
        // When there is no further note in that direction, r is still the starting row, so the
        // same field is offered again.
        c = sameOrBefore(r);
        if (c < 0) c = column;
        *toRow = r, *toColumn = static_cast<EventColumn>(c);
        return true;
    }
    // Return, Enter and other keys end here, so the entry closes without opening another.
    default: return false;
    }
    for (;;) {
        // Steps one column at a time and carries on in the neighbouring row at either end. Forward
        // from a note's duration, the next stop is the first editable field of the event below.
        c += forward ? 1 : -1;
        if (c >= kEventColumnCount || c <= kEventSelect) {
            const int next = r + (forward ? 1 : -1);
            if (next < 0 || next >= events) {
                // Nothing further: the field stays where it was.
                *toRow = row, *toColumn = column;
                return true;
            }
            r = next;
            // Set just outside the columns, so that the step at the top of the loop lands on the
            // first or last one.
            c = forward ? kEventSelect : kEventColumnCount;
            continue;
        }
        if (editable(r, c)) {
            *toRow = r, *toColumn = static_cast<EventColumn>(c);
            return true;
        }
    }
}

int InsertEventOfKind(int kind, SInt32 tick, SInt32 setIndex)
{
    // The kinds are the item numbers of the Insert pop-up, 1 to 8. -50 reports a request that
    // cannot be carried out, before anything has been changed.
    if (!gCurrentTrack || kind < 1 || kind > 8) return -50;
    // A note lasts the note tool's value times its legato; none is made when that comes to 0.
    const UInt32 noteLength = static_cast<UInt32>(std::max(0.0, StepLengthTicks() * gLegatoPercent * 0.01));
    if (kind == 1 && noteLength == 0) return -50;
    // The bank selection of the chosen set, or of the set the track names.
    Handle bankSelect = nullptr;
    if (kind == 8) {
        // A negative index means that no particular set was chosen.
        const SInt32 index = setIndex >= 0 ? setIndex : FindTrackProgramSet();
        const ProgramNameSet* set = index >= 0 ? ProgramNameSetAt(static_cast<UInt32>(index)) : nullptr;
        bankSelect = set ? set->bankSelect.get() : nullptr;
        // A bank selection that holds nothing beyond its end marker is refused here, ahead of the
        // undo step, so that no empty edit can be undone.
        if (!bankSelect || !*bankSelect ||
            ValidateEventList(reinterpret_cast<UInt8*>(*bankSelect), static_cast<UInt32>(GetHandleSize(bankSelect))) <=
                kEndMarkerSize)
            return -50;
    }
    const UInt32 number = gCurrentTrackNumber;
    // A new track may have no event list, so one is made sure of before the undo step. -108
    // reports that the list or the undo step could not be had.
    if (EnsureTrackEventList() != noErr) return -108;
    // The track is selected again by number after each step that may change which track is current
    // or where its data lies.
    SelectTrackNumber(number);
    if (!DoUndoableTrackEdit(BeginInsertUndo)) return -108;
    SelectTrackNumber(number);
    const UInt8 channel = static_cast<UInt8>(GetTrackMidiChannel(gCurrentTrack) & 0x0F);
    NotifyTrackChangedWhilePlaying();
    OSErr err = noErr;
    switch (kind) {
    case 1: err = InsertNote(tick, channel, 60, gDefaultVelocity & 0x7F, noteLength); break;
    case 2: err = InsertShortEvent(0xA0, tick, channel, 60, 0); break;
    // The new controller starts with value 0 and takes its number from the lane that is in use, so
    // it is likely to appear there.
    case 3: err = InsertShortEvent(0xB0, tick, channel, static_cast<UInt8>(LastLaneController()), 0); break;
    case 8: {
        // The set's events put at the tick on the track's channel, merged after what is there.
        Handle copy = bankSelect;
        // Works on a duplicate, since the ticks and channels are rewritten below and the set's own
        // events have to stay as they are.
        if (HandToHand(&copy) != noErr) return -108;
        const UInt32 bytes = ValidateEventList(reinterpret_cast<UInt8*>(*copy), static_cast<UInt32>(GetHandleSize(copy)));
        for (UInt32 at = 0; at + kEndMarkerSize < bytes;) {
            auto* e = reinterpret_cast<SeqEvent*>(*copy + at);
            const UInt32 size = EventSize(e);
            if (!size || UInt32(e->tick) == 0) break;
            // Brings the events to tick 1, and the merge then moves them by tick - 1. For tick
            // 961, that is 1 + 960.
            e->tick = 1;
            // Statuses from 0x80 to 0xEF carry a channel in their low bits. Others, such as a
            // SysEx, are left alone because those bits are part of their kind.
            if (e->status >= 0x80 && e->status < 0xF0) e->status = static_cast<UInt8>((e->status & 0xF0) | channel);
            e->flags &= static_cast<UInt8>(~0x04);
            at += size;
        }
        err = MergeEventsIntoTrack(copy, tick - 1);
        // The duplicate is released whether or not the merge worked, and the error is tested after
        // the switch.
        DisposeHandle(copy);
        break;
    }
    case 4: {
        // A value above 127 is not a program that can be sent, so the track is set to program 0
        // and that is inserted.
        if (gCurrentTrack->program > 127) gCurrentTrack->program = 0;
        err = InsertShortEvent(0xC0, tick, channel, gCurrentTrack->program, 0x80);
        break;
    }
    // The 0x80 marks the second value as absent, as for a program, and the row leaves that column
    // blank.
    case 5: err = InsertShortEvent(0xD0, tick, channel, 0, 0x80); break;
    case 7: {
        // The least message, F0 00 F7, named "SysEx".
        const UInt8 data[] = {0x00, 0xF7};
        // The leading F0 is not passed, in keeping with how SysEx data is stored in the list.
        err = InsertSysEx(tick, data, sizeof data);
        if (err == noErr) {
            auto* x = reinterpret_cast<SysExEventHeader*>(*Events() + gLastInsertOffset);
            // Six bytes are copied: the length, 5, and the five letters, without the literal's
            // terminator.
            std::memcpy(x->name, "\x05SysEx", 6);
        }
        break;
    }
    // 64 in the high byte is the middle of the bend range and is shown as 0.
    default: err = InsertShortEvent(0xE0, tick, channel, 0, 64); break;
    }
    // The length and the selection are left as they were when the insertion failed.
    if (err != noErr) return err;
    // The track grows to cover the new event; it never shrinks for an insertion.
    ExtendTrackLength(kind == 1 ? tick + static_cast<SInt32>(noteLength) : tick);
    RecalcSectionLength();
    NotifyTrackEventsEdited();
    MarkDocumentDirty();
    if (kind == 8) {
        // The merged bank selection leaves the selection as it was.
        RefreshCounts();
        if (gGraphicEditorWindow && gGraphicEditorWindow->window) InvalidateRect(gGraphicEditorWindow->window, nullptr, FALSE);
        return 0;
    }
    // The new event alone is selected.
    ClearSelection();
    const std::vector<UInt32> listed = ListedOffsets();
    for (size_t i = 0; i < listed.size(); ++i) {
        auto* e = reinterpret_cast<SeqEvent*>(*Events() + listed[i]);
        // The offset tells the new event from others at the same tick. If the filter hides its
        // kind, no row is selected.
        if (SInt32(UInt32(e->tick)) == tick && UInt32(gLastInsertOffset) == listed[i]) e->flags |= kEventSelected;
    }
    RefreshCounts();
    if (gGraphicEditorWindow && gGraphicEditorWindow->window) InvalidateRect(gGraphicEditorWindow->window, nullptr, FALSE);
    return 0;
}

// The last click in the selection column, for its double-click.
struct MarkClick {
    // -1 matches no row, so the first click cannot be taken for the second of a pair.
    int row = -1;
    DWORD when = 0;
};
MarkClick gLastMarkClick;

bool IsMarkDoubleClick(int row)
{
    const DWORD now = GetTickCount();
    // Both clicks have to be on the same row and within the system's double-click time. The
    // subtraction is unsigned, so it still gives the right interval when the tick count wraps
    // round to 0.
    const bool twice = gLastMarkClick.row == row && now - gLastMarkClick.when <= GetDoubleClickTime();
    // Forgotten after a double-click, so a third quick click begins a new pair instead of counting
    // as another double-click.
    gLastMarkClick = twice ? MarkClick{} : MarkClick{row, now};
    return twice;
}

// Ends an open entry first, then sends the click to the header, the automation rows or the event
// rows. The order matters, because committing an entry can move events to other rows, so the
// clicked row is worked out afterwards.
void EventEditorClick(EventRecord* event)
{
    WindowRecord* w = Window();
    if (!w || !w->window || !event || !gCurrentTrack) return;
    POINT pt{event->where.h, event->where.v};
    ScreenToClient(w->window, &pt);
    const Point p{static_cast<SInt16>(pt.y), static_cast<SInt16>(pt.x)};
    if (IsFieldEntryActive()) {
        // A click inside the open field belongs to the field, so the entry is kept.
        if (gFieldEntry.port == w->port && PtInRect(p, &gFieldEntry.rect)) return;
        CommitFieldEntry();
    }
    if (p.v < EventListTop()) return ClickHeader(p, event->modifiers);
    // Counts from the first visible row. With the list starting at 44 and rows 17 high, a click at
    // 80 is in the third visible row.
    const int row = FirstEventListRow() + (p.v - EventListTop()) / std::max<SInt16>(1, EventRowHeight());
    if (IsAutomationView()) {
        AutomationRecord* point = AutomationPointOfRow(row);
        if (!point) return;
        if (p.h < gLeft[kEventBar]) {
            // The selection column: the point is selected (Shift or Command keep the others) and
            // the play position goes to it.
            const bool twice = IsMarkDoubleClick(row);
            const bool keep = (event->modifiers & (shiftKey | kCommandModifier)) != 0;
            const bool selected = (point->flags & 0x80) != 0;
            if (!keep)
                for (int k = 0; AutomationRecord* q = AutomationPointOfRow(k); ++k) q->flags &= static_cast<UInt8>(~0x80);
            // The point is looked up again, and its flag is set or flipped according to the state
            // read before the others were cleared. A plain click on a selected point therefore
            // keeps it selected.
            point = AutomationPointOfRow(row);
            point->flags = static_cast<UInt8>(selected && keep ? point->flags & ~0x80 : point->flags | 0x80);
            LocatePlayPosition(AutomationPointTick(*point));
            InvalidateList();
            // A bus's points are not in the current track, so there is no lane of that track to
            // open for them.
            if (twice && gShownAuxBus == 0) OpenAutomationPointLane(*point);
            return;
        }
        if (p.h >= gLeft[kEventType] && p.h < gLeft[kEventOffVelocity]) {
            // The name: a send's bus; an effect's plug-in, or right of it its parameter.
            POINT q{p.h, static_cast<LONG>(EventListTop() + (row - FirstEventListRow() + 1) * EventRowHeight())};
            ClientToScreen(w->window, &q);
            // The pop-up opens at the bottom of the row. Clicks from the pitch column on ask for
            // the parameter, and those left of it for the bus or plug-in.
            ChooseAutomationPointTarget(row, p.h >= gLeft[kEventData1], static_cast<short>(q.x), static_cast<short>(q.y));
            InvalidateList();
            return;
        }
        // An effect's value is a fraction, which the whole-number field for the other kinds of
        // point cannot hold, so it has an entry of its own.
        if (point->type == kAutomationPlugin && p.h >= gLeft[kEventOffVelocity]) return EditParameterValue(row);
        for (int c = kEventBar; c < kEventColumnCount; ++c) {
            Rect wide = EventFieldRect(row, static_cast<EventColumn>(c));
            // The gap after a column counts as part of it, so a click on a colon opens the field
            // to its left.
            wide.right = static_cast<SInt16>(c + 1 < kEventColumnCount ? gLeft[c + 1] : wide.right);
            if (PtInRect(p, &wide)) return EditEventField(row, static_cast<EventColumn>(c));
        }
        return;
    }
    SeqEvent* e = EventOfRow(row);
    if (!e) return;
    if (p.h < gLeft[kEventBar]) {
        // A double-click opens the Sequence window on the track at the event, its row showing
        // the event's kind.
        if (IsMarkDoubleClick(row)) {
            // Copied before the other window opens, because the pointer leads into the track's
            // list and may not hold after that call.
            const SeqEvent shown = *e;
            OpenTrackAtTick(gCurrentTrack->number, SInt32(UInt32(shown.tick)));
            return ShowEventKindInLane(&shown, LaneKindOfEvent(&shown));
        }
        return DragEventSelection(row, event->modifiers);
    }
    // A SysEx opens its own editor wherever its row is clicked, apart from the selection column
    // handled above.
    if ((e->status & 0xF0) == 0x40) return EditSysExEvent(row);
    // A section-play event's name opens its dialog on the event and the section it plays.
    if ((e->status & 0xF0) == 0x50 && p.h >= gLeft[kEventData1] && p.h < gLeft[kEventOffVelocity]) {
        // The event is named by its offset rather than by pointer, so the dialog can still find it
        // if the list is moved.
        if (RunSubSectionDialog(gCurrentTrack, static_cast<UInt32>(reinterpret_cast<char*>(e) - *Events()))) {
            RefreshCounts();
            InvalidateList();
        }
        return;
    }
    for (int c = kEventBar; c < kEventColumnCount; ++c) {
        const Rect r = EventFieldRect(row, static_cast<EventColumn>(c));
        Rect wide = r;
        wide.right = static_cast<SInt16>(c + 1 < kEventColumnCount ? gLeft[c + 1] : r.right);
        if (PtInRect(p, &wide)) return EditEventField(row, static_cast<EventColumn>(c));
    }
}

bool EventEditorKey(UInt8 character)
{
    // Return, Enter and Tab start typing at the top visible row. Other characters are left for the
    // caller to handle.
    if ((character != 13 && character != 3 && character != 9) || !gCurrentTrack) return false;
    const int row = FirstEventListRow();
    if (IsAutomationView() ? !AutomationPointOfRow(row) : !EventOfRow(row)) return false;
    EditEventField(row, kEventBar);
    // True only if a field really opened, so a key that had no effect is not reported as used.
    return IsFieldEntryActive();
}

void ActivateEventEditor(bool activate)
{
    // A bus shown stays only while the song still has it.
    if (activate && static_cast<UInt32>(gShownAuxBus) > gAuxChannelCount) gShownAuxBus = 0;
    // An entry open in this window is committed when the window loses the focus. One that belongs
    // to another window is left alone.
    if (!activate && IsFieldEntryActive() && Window() && gFieldEntry.port == Window()->port) CommitFieldEntry();
    UpdateEventEditorScroll();
    if (Window()) EnableScrollBarControl(Window(), nullptr, false, activate ? 1 : 0);
    if (activate && gTransportRunning) SelectPlayCursorWindow();
    InvalidateList();
}

// Moves the play mark to the row that playback has reached and scrolls if that row is out of view.
// True means that the row changed.
bool FollowPlayInEventList()
{
    WindowRecord* w = Window();
    // Holds still while a field is open, since scrolling would carry the row away from under the
    // entry.
    if (!w || !w->window || !IsWindowRecordVisible(w) || !gCurrentTrack || IsFieldEntryActive()) return false;
    // Read once into a local, because playback may move the tick on while the rows are being
    // searched.
    const SInt32 tick = gCurrentTick.load();
    if (tick == gPlayTick) return false;
    gPlayTick = tick;
    const std::vector<UInt32> listed = IsAutomationView() ? std::vector<UInt32>() : ListedOffsets();
    int row = IsAutomationView() ? AutomationRowAtTick(tick) : -1;
    for (size_t i = 0; i < listed.size(); ++i) {
        // The events are in time order, so the first one after the tick ends the search and the
        // one before it is the row reached. -1 remains when playback is still ahead of the first
        // event.
        if (SInt32(UInt32(reinterpret_cast<const SeqEvent*>(*Events() + listed[i])->tick)) > tick) break;
        row = static_cast<int>(i);
    }
    if (row == gPlayRow) return false;
    gPlayRow = row;
    if (row >= 0) {
        const int first = FirstEventListRow(), shown = std::max(1, VisibleRows());
        // A row out of view becomes the top row, which leaves the rest of the view for the events
        // to come and avoids scrolling on each one.
        if (row < first || row >= first + shown) SetScrollBarValue(w, nullptr, false, row);
    }
    InvalidateList();
    return true;
}

void EventEditorIdle()
{
    // A note played on the MIDI input while a pitch field is open becomes the field's pitch.
    WindowRecord* w = Window();
    // The text mode and the pitch column together identify a pitch field. Notes played while
    // another kind of field is open are not polled here.
    if (!w || !IsFieldEntryActive() || gFieldEntry.port != w->port || gFieldEntry.mode != kTextField ||
        gEdit.column != kEventData1 || gEdit.row < 0)
        return;
    UInt8 key = 0, velocity = 0;
    // Takes at most one note per idle call, so when several are waiting the field ends up with the
    // last.
    if (!PollInputNote(&key, &velocity)) return;
    const StringPtr name = FormatNoteName(nullptr, key & 0x7F, 0);
    // Only the field's text changes. The event gets the pitch when the entry is committed, so
    // Escape still keeps the old one.
    std::memcpy(gFieldEntry.buffer, name, static_cast<size_t>(name[0]) + 1);
    gFieldEntry.state |= kFieldClearOnKey;
    DrawFieldEntry();
}

// Picks a help text number from the column and, where the same column means different things, from
// the kind of event or the time display. -1 means no help.
SInt16 EventFieldHelpTag(const SeqEvent* e, int column)
{
    if (!e) return -1;
    const int kind = e->status & 0xF0;
    // A section-play event names its subsection over the columns from the pitch on.
    if (kind == 0x50 && column >= kEventData1) return 17;
    switch (column) {
    case kEventSelect: return 0;
    case kEventBar: return gSmpteDisplay ? 4 : 1;
    case kEventBeat: return gSmpteDisplay ? 5 : 2;
    case kEventClock: return gSmpteDisplay ? 6 : 3;
    case kEventFrame: return 7;
    case kEventBits: return 8;
    case kEventType: return 9;
    case kEventChannel: return 10;
    // Tag 11 covers the pitch of notes and poly aftertouch, 12 the controller number and 13 the
    // value of the remaining kinds.
    case kEventData1: return kind == 0x90 || kind == 0xA0 ? 11 : kind == 0xB0 ? 12 : 13;
    case kEventData2: return kind == 0x90 ? 14 : 13;
    case kEventOffVelocity: return 15;
    case kEventDuration: return 16;
    default: return -1;
    }
}

// Finds the field under the mouse and gives its rectangle back through hot when the caller wants
// it. The header, the END row and the automation view have no tags.
SInt16 EventEditorHelpTag(Point p, Rect* hot)
{
    if (IsAutomationView() || p.v < EventListTop()) return -1;
    const int row = FirstEventListRow() + (p.v - EventListTop()) / std::max<SInt16>(1, EventRowHeight());
    const SeqEvent* e = row < CountEventListRows() ? EventOfRow(row) : nullptr;
    if (!e) return -1;
    for (int c = 0; c < kEventColumnCount; ++c) {
        const Rect r = EventFieldRect(row, static_cast<EventColumn>(c));
        // Empty rectangles are passed over: the frame and bit columns have no width in the bar
        // display, and rows out of view have none at all.
        if (r.right > r.left && PtInRect(p, &r)) {
            if (hot) *hot = r;
            return EventFieldHelpTag(e, c);
        }
    }
    return -1;
}
