#pragma once
// What a lane row may show for its source: a MIDI track's rows show notes, drums and MIDI data;
// an audio track's rows its waveform and volume, pan, send and effect automation; a mixer
// channel's rows its automation only. A kind asked for that the source cannot show becomes the
// nearest one it can (a volume lane stays a volume lane). The width of the row-header column
// the rows need, the fields of a row's title bar and what a press on them hits, the kinds a
// row's kind pop-up offers, switching the track a row shows, closing and maximising rows, and
// keeping the row table with the section.

#include <vector>

#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"

// Where a row's data comes from.
struct LaneSource {
    SInt8 source = 0;            // 0 track, 1 tempo, 2 master volume, 6 and above a mixer channel
    bool masterChannel = false;  // the mixer channel row is the master's
    bool channelHasParameters = false;
    UInt8 trackKind = 0;         // 0 MIDI, 1 audio, 2 movie, 3 an instrument rendered to audio
    bool frozen = false;
};

// The kind the source shows for `kind`; *controller is set where the kind becomes a controller
// lane (7 volume, 10 pan) and read where a controller lane becomes an audio one.
UInt8 ValidateLaneKind(UInt8 kind, const LaneSource& source, SInt16* controller);

// The header column's width: 28 pixels, or what the widest row needs (a drum row the stored
// drum-name width, 96 when that is below 6).
struct RowNeed {
    UInt8 kind = 0;
    int drumNameWidth = 0;
};
SInt16 ComputeRowHeaderWidth(const std::vector<RowNeed>& rows);

// Offsets of a lane row beyond the ones the panes use.
constexpr int kPaneRedraw = 7, kPaneExtent = 8, kPaneSavedState = 13, kPaneSource = 19, kPaneParameter = 20,
              kPanePreviousKind = 26, kPaneWindow = 32;
// The rows selected together with the current one (bit n = row n). The current row always
// counts as selected: a press in a lane makes its row current without touching the mask.
extern UInt16 gSelectedLaneRows;
bool IsLaneRowSelected(int row);
// A press on a row's title bar: the row becomes current; with Shift it joins the selected rows
// (the one current before it stays selected), otherwise it is the only one.
void SelectLaneRow(int row, bool shift);
// Calls proc for every selected row in index order with the row current (its track current
// too); with allTracks false only for rows whose track is in the track selection (conductor and
// mixer rows always). Stops when proc returns false. The current row and track are restored.
void ForEachSelectedLaneRow(bool (*proc)(int row, void* context), void* context, bool allTracks);

// The source of a row (its track's kind read from the song).
LaneSource RowSource(int row);

// The kinds a row's kind pop-up offers, in menu order. `events`: a frozen audio track still
// holds its MIDI events.
std::vector<UInt8> LaneKindMenuKinds(const LaneSource& source, bool events);
// The kind pop-up of a row's title (at screen point h, v): the chosen kind becomes the row's,
// and a track row's track remembers it. True when one was chosen.
bool LaneKindPopup(int row, short h, short v);

// The parts of a row's title bar a press may hit (the lane area below it is 0).
enum : int {
    kHeaderLane = 0, kHeaderTitle = 1, kHeaderClose = 2, kHeaderTrack = 3, kHeaderLaneTitle = 4, kHeaderOutput = 5,
    kHeaderRecord = 6, kHeaderMute = 7, kHeaderSolo = 8, kHeaderLoop = 9, kHeaderMeasures = 10, kHeaderZoom = 11,
    kHeaderPlugins = 12, kHeaderDrumEdge = 13, kHeaderNone = -1
};
// The rectangle of a title field of a row (codes 2..12) in a window whose lane area ends at
// `right`; empty for the close and zoom boxes while the window has a single row.
Rect TitleFieldRect(int row, int code, int right);
// What a press at p hits: the part code and, in *row, the row (kHeaderNone when no row). Rows
// whose title lies at or below `bottom` (the pane area's) are out of sight.
int LaneHeaderHitTest(Point p, int right, int bottom, int* row);

// The first track row showing `track` (-1 none), and the one other row showing the current
// row's track (-1 when none or more than one).
int FindRowOfTrack(UInt8 track);
int FindOtherRowOfCurrentTrack(int exceptRow);
// Remembers the current row's kind in its track (mode < 0), or with mode >= 0 brings back the
// track's remembered kind when no note row shows the track. Tempo and master-volume kinds are
// never remembered.
void SetTrackLaneKind(UInt8 kind, int mode);
// Sets the current row's kind unless the track shows in several rows and the kind belongs to
// the other class (audio or MIDI) than the track's.
void ApplyTrackLaneKind(UInt8 kind);
// Shows the current track in the current row (with selectExisting: makes its row current when
// one shows it already). The track's other data rows follow it when the row shows notes.
void AssignTrackToCurrentRow(bool selectExisting);
// After the edited track changed: the track selection becomes the current row's track alone
// (none on a conductor or mixer row), the selected rows are let go while the track shows in a
// single row, and the track is shown in its row (the row showing it made current).
void SyncLaneRowsToTrack();
// Makes `track` the one edited: current in the section, shown in the current row.
void SelectTrackForEditing(UInt8 track, bool redraw);

// Closes the current row (never the last one); its track keeps the kind of the other row that
// still shows it.
void RemoveCurrentLaneRow();
// Makes `row` fill the pane area, or gives every row its height back.
void ToggleMaximisedPane(int row);
bool IsPaneMaximised();

// The row table kept with the current section (the count, current row and selected rows in the
// saved-state bytes of rows 0, 1 and 2), and a kept table made the window's rows.
void SaveLaneRowsToSection();
void ApplyLaneRows(Handle rows, bool relayout);
// An older file's table (8 rows of 16 bytes below 256 bytes, else size / 32 rows of 32 bytes)
// in the 16 rows of 44 bytes; false for a size no version wrote.
bool WidenLaneRowBlock(const UInt8* data, Size size, UInt8 out[704]);

