#pragma once
// The Event Editor: the current track's events one per row in time order, each with its
// location (bar:beat:clock, or hours:minutes:seconds:frames:bits under the SMPTE display), type, channel, pitch or first data byte, velocity or value, off
// velocity and duration in columns, closed by the End row at the track's length. Every field of
// a row is typed in place; a change of time moves the event to its new place in the list.

#include <string>
#include <vector>

#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "songdb/SongRecords.h"

// The columns of a row. Under the SMPTE display the five location columns are hours, minutes,
// seconds, frames and bits; otherwise bar, beat and clock, the last two taking no room.
enum EventColumn : int {
    kEventSelect = 0, kEventBar, kEventBeat, kEventClock, kEventFrame, kEventBits, kEventType, kEventChannel,
    kEventData1, kEventData2, kEventOffVelocity, kEventDuration, kEventColumnCount
};
constexpr EventColumn kEventHours = kEventBar, kEventMinutes = kEventBeat, kEventSeconds = kEventClock;

// Controller names (from the track's program-name set, else the standard ones) and program names
// (from the track's set) are shown in the rows while this is set.
extern bool gEventNamesShown;

// The texts of one event's columns (empty where the kind shows nothing). `tick` is the event's
// location; the end row passes a null event.
struct EventRowText {
    std::string location;  // bar:beat:clock, bar and beat from 1, beat 2 and clock 3 digits
    std::string type, channel, data1, data2, offVelocity, duration;
    // data1 is a name (a controller's, or a program's number and name), drawn across the pitch
    // and velocity columns, with data2 after it in the off-velocity column.
    bool named = false;
};
EventRowText FormatEventRow(const SeqEvent* e, SInt32 endTick);
// The location text of a tick in the current section's meter ("12:01:000"), or under the SMPTE
// display its SMPTE time with the document's start ("1:00:02:12:40").
std::string EventLocationText(SInt32 tick);

// The view filter: the class of an event (0 note ... 7 section-play, -1 none) and whether it is
// listed under the class mask and controller bitmap.
int EventClass(const SeqEvent* e);
bool EventPassesViewFilter(const SeqEvent* e);

void DrawEventEditor(GrafPtr port);
// The list's scroll range for the rows its view lists (events, or automation points).
void UpdateEventEditorScrollForView();
void EventEditorClick(EventRecord* event);
// The help tag under a point of the list: its pair in the string list, -1 for none (the
// automation view, the header, past the last event), with the field's rectangle in `hot`.
constexpr SInt16 kEventEditorHelpTagList = 190;
SInt16 EventEditorHelpTag(Point where, Rect* hot);
// The pair an event's column names (the SMPTE display names the location columns by time units).
SInt16 EventFieldHelpTag(const SeqEvent* e, int column);
// A key while the window is in front and no field is open: Return, Enter and Tab open the first
// visible event's location field. True when the key was taken.
bool EventEditorKey(UInt8 character);
void ActivateEventEditor(bool activate);
// The idle work: a note played on the MIDI input while a pitch field is open enters its pitch.
void EventEditorIdle();
// The play position's row is marked while the song plays.
bool FollowPlayInEventList();

// The listed rows (events that pass the filter, then the End row), and a row's event (null for
// the End row or past it).
int CountEventListRows();
SeqEvent* EventOfRow(int row);
// The window-relative rectangle of a column of a visible row; empty when it is not shown.
Rect EventFieldRect(int row, EventColumn column);
int FirstEventListRow();
SInt16 EventListTop();
SInt16 EventRowHeight();

// Scrolls the list so that its first row at or after a tick is the top row.
void ScrollEventListToTick(SInt32 tick);
// The track caption's pop-up of the section's tracks (at a screen point): the track chosen is
// listed, the only one selected, none of its events selected, from the selection start.
void ChooseEventListTrack(short h, short v);
// Opens the field of a row (a value field over its rectangle).
void EditEventField(int row, EventColumn column);
// Writes a value typed into a row's field back to its event: a new location moves the event to
// its place in time order. The value is clamped to the field's range.
// Gives the event's row afterwards (-1 when it is no longer listed).
int ApplyEventFieldEdit(int row, EventColumn column, SInt32 value);
// The tick a location field's typed value gives an event at `oldTick` (`shown` is the value the
// field showed: a field typed as it stands keeps the time).
SInt32 EditedLocationTick(SInt32 oldTick, EventColumn column, SInt32 typed, SInt32 shown);
// Where the field goes after an entry ended by a key (Tab 9, the arrows 28..31, '[' and ']'; Shift
// with Tab or the right arrow goes back): the field of the same or another event. False when the
// key closes the field.
bool NextEventField(int row, EventColumn column, UInt8 key, bool shift, int* toRow, EventColumn* toColumn);
// The "Specify Controllers to View" dialog over the view filter's controller bits.
void SpecifyControllersDialog();
// After the controller bits changed: the Controller class shown when any bit is set, else hidden.
void SettleControllerClass();
// Inserts a new event at a tick into the current track, as one undoable edit: 1 a note (key 60,
// the strip's velocity, the step length times the legato), 2 poly after touch, 3 the controller
// the current Controller lane shows (7 on other lanes), 4 the track's program, 5 after touch, 6 pitch bend at its
// centre, on the track's channel; 7 a SysEx named "SysEx" holding F0 00 F7; 8 the bank selection
// of program-name set `setIndex` (-1: the set the track names). 0, or an error with nothing
// inserted (also when the note would be 0 ticks long or the set has no bank selection).
int InsertEventOfKind(int kind, SInt32 tick, SInt32 setIndex = -1);
// The range of a field of an event (false when the field does not take a value). A note's type
// is 0 "Note" or 1 "RNote"; a section-play event's duration column is its play length.
bool EventFieldRange(const SeqEvent* e, EventColumn column, SInt32* value, SInt32* minimum, SInt32* maximum,
                     UInt8* chars);
// The fields chosen from a pop-up rather than typed: a note's type, a controller shown by its
// name (the controllers) and a program the track's program-name set names (its programs).
bool IsEventPopupField(const SeqEvent* e, EventColumn column);
// A pitch typed as a note name ("C#3", "eb-1") or as a number; -1 for any other text.
int ParseTypedPitch(const char* text);

// A SysEx message as the SysEx dialog shows it ("F0 43 10 F7": two upper-case hexadecimal digits
// a byte, each followed by a space), and back: false unless the text is a message that starts
// with F0, ends with F7 and holds only bytes below 0x80 between. "NN", "SS" and "VV" stand for
// bytes other tools fill in and are read as 00.
std::string FormatSysExText(const UInt8* message, UInt32 length);
bool ParseSysExText(const std::string& text, std::vector<UInt8>* message);
// Gives a row's SysEx event a new name, time and message (F0 to F7) as one undoable edit, the
// event growing or shrinking in the list. The event's row afterwards, or -1 when nothing changed.
int ReplaceSysExEvent(int row, const std::string& name, SInt32 tick, const std::vector<UInt8>& message);
// The System Exclusive Event Edit dialog over a row's SysEx event.
void EditSysExEvent(int row);
