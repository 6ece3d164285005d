#pragma once
// The Section Event Editor: the current section's conductor entries (meters, tempos, keys and
// master-volume changes) one per row under a header with the section's starting meter, tempo and
// key. Rows are selected by clicking and dragging across them, their positions and values typed
// in place (a moved entry goes back into the list at its new place), new entries are inserted
// from the header's pop-up, and while the section plays the entry in force is highlighted.

#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "songdb/SongRecords.h"

// The header's Insert pop-up, in its order.
enum class ConductorInsertKind : int { kTempo = 0, kKey = 1, kMeter = 2, kMasterVolume = 3 };

// The parts of a row or of the header that take a typed value.
enum ConductorField : int {
    kNoConductorField = -1,
    kFieldBar = 0,
    kFieldBeat,
    kFieldClock,
    kFieldValue,   // numerator, tempo, tonic or level
    kFieldValue2,  // denominator or key mode
    kHeaderNumerator,
    kHeaderDenominator,
    kHeaderTempo,
    kHeaderKey,
    kHeaderMode,
    kHeaderInsert,
    kHeaderLoop,
};

void DrawConductorList(GrafPtr port);
void DrawConductorRow(int row);
void ConductorListClick(EventRecord* event);
void ActivateConductorList(bool activate);
bool FollowConductorPlayback();
void InsertConductorEntry(ConductorInsertKind kind);
// Applies a value typed into `field` of the row's entry (or of the header).
void CommitConductorEdit(int row, ConductorField field, SInt32 value);

// The rows (entries before the end marker) and the layout, for the scroll bar and the tests.
SInt32 CountConductorListRows();
SInt16 ConductorRowHeight();
SInt16 ConductorHeaderHeight();
// The window-relative rectangle of a field of a visible row (row counted in the list) or of the
// header (row ignored); empty when the row is not shown.
Rect ConductorFieldRect(int row, ConductorField field);
// The row whose entry is highlighted as playing (-1 none).
int ConductorPlayingRow();

// The Switches menu's "SMPTE Display": positions in the list are shown and typed as SMPTE time
// (hours and minutes, seconds, frames) instead of bar, beat and clock; the item then reads "Bar
// Display".
extern bool gSmpteDisplay;
void ToggleSmpteDisplay();
// Switches > SMPTE Display names the display it switches to.
void UpdateSmpteDisplayItem();
