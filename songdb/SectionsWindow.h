#pragma once
// The Sections window: one row per slot of the section table, where sections are created (a
// click on an "Empty" row or the new-section button), selected (Shift extends, Ctrl toggles),
// renamed in place (Alt-click), reordered (a drag of the selected rows by their numbers) and
// found by typing the start of a name.

#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"

constexpr SInt32 kMaxSectionSlots = 25000;
constexpr UInt8 kMaxSectionNameLength = 31;
// Row geometry: the number area, the name area up to x = 334, the list below the header.
constexpr SInt16 kSectionNumberWidth = 40;
constexpr SInt16 kSectionNameRight = 334;
// The header's buttons: the three advance buttons, the clear button and the new-section button,
// side by side after the title.
constexpr SInt16 kNewSectionButtonWidth = 22;
// The header's total remaining time starts at x = 340.
constexpr SInt16 kSectionsTotalLeft = 340;
// The result of a reorder that would make the table reach the limit.
constexpr OSErr kSectionTableLimitErr = -108;

// The window's settings, kept in the document's window layout record (bytes 588 to 591): the
// advance mode (0 off, 1 advance and play sections, 2 advance to the next section), the wait
// between two sections in seconds (0 to 200), the flags and the time column mode (0 none, 1
// each section's total time, 2 each section's remaining time). All zero without a record.
struct SectionTiming {
    UInt8 advanceMode = 0;
    UInt8 waitSeconds = 0;
    UInt8 flags = 0;
    UInt8 timeColumn = 0;
};
constexpr UInt8 kShowTotalRemaining = 0x01, kOverallLoop = 0x02;
constexpr UInt8 kMaxSectionWait = 200;
SectionTiming GetSectionTiming();
// Stores the settings (making the layout record when there is none); false when memory ran out.
bool SetSectionTiming(const SectionTiming& timing);
// The advance mode the transport follows: 3 (round to the first section again) for mode 1 with
// the overall loop.
UInt8 SectionAdvanceMode();

// The section slots the window lists: the slot count, at most 25000.
SInt32 VisibleSectionCount();
// From the current section, steps by delta (wrapping round) to the next slot that holds a
// section; another section found is selected as a plain click would and scrolled into view.
// Gives the index of the section that is current afterwards.
SInt32 StepToNextSection(SInt32 delta);

// Times: subframe counts as H:MM:SS, or M:SS below an hour; the seconds are rounded up when 15
// frames or more are left over.
void FormatSectionTime(SInt32 subframes, double subframesPerSecond, Str255 out);
// A section's play time in subframes (0x7FFFFFFF when endless; 0 for an empty slot).
SInt32 SectionPlaySubframes(SInt32 index);
// The index of the section the transport plays while it runs; -1 while stopped.
SInt32 PlayingSectionIndex();
// The time still to play of every section with its wait: while the transport runs, the sections
// after the playing one in full, the playing one's remaining time (its wait countdown and its
// whole length while waiting) and nothing for those before; while stopped, all of them.
SInt64 TotalRemainingSubframes();
// The text of a row's time column in the current mode (empty in mode 0 or for an empty slot);
// in mode 2 "-----" for a section already played and for the playing one in its last 15
// subframes.
void SectionTimeText(SInt32 index, Str255 out);

// The header's parts: 1 to 3 the advance buttons, 4 the clear button, 5 the new-section button,
// 6 the time column's label (a click cycles the mode); 0 elsewhere.
enum SectionsHeaderPart : int { kNoHeaderPart = 0, kAdvancePlayButton, kAdvanceNextButton, kTimingButton,
                                kClearSectionsButton, kNewSectionButton, kTimeColumnLabel };
int SectionsHeaderPartAt(Point local);
Rect SectionsHeaderPartRect(int part);
// A click on a header part: the advance buttons change the mode, the timing button opens the
// Section Timing Options, the label cycles the time column mode, the others add or clear
// sections.
void SectionsHeaderClick(int part);
// Section Timing Options (dialog 147): the wait, the two flags and the time column mode; OK
// stores them and marks the document changed. Only when a layout record exists.
void SectionTimingOptions();

// The selected sections (or, when not for Clear, the current one) are deleted as one undoable
// step; the one before the first deleted becomes current. The table shrinks when the last slot
// went, never below 32 slots.
void DeleteSelectedSections(bool forClear);

// The right-click menu on a row: the row's section is selected first (when it is not) and all of
// it (every track, its whole time) becomes the selection; then "Add New Section", "Clear" (the
// selected sections) and "Mix or Render Tracks". `where` is in screen coordinates.
void SectionsContextMenu(SInt32 index, Point where);

// The selection of the window: the selected bit of each section's options.
bool IsSectionSelected(SInt32 index);
void SetSectionSelected(SInt32 index, bool selected);
void DeselectAllSections();
void SelectOnlyCurrentSection();
// first .. last of the selected sections and their count; first 25001 and last -1 when none.
void GetSelectedSectionRange(SInt32* first, SInt32* last, SInt32* count);
// Ctrl toggles the clicked section, Shift selects every section from the previous selection to
// it, else only it is selected.
void SelectSectionWithModifiers(SInt32 index, EventModifiers modifiers);

// Makes the section of a row current: an empty slot gets a new section of one track (not while
// the transport runs, when the current section stays). False when nothing became current.
bool SelectSectionRow(SInt32 index);
// A new "Empty" row at the end of the table; the alert at 25000 slots.
OSErr AddNewSection();
// Moves the selected sections as one block to the drop row, in their order, the others closing
// up; the table grows when the block would end past it (-108 when it would reach 25000 slots).
// Slot 0 never stays empty. The current section becomes the one at the drop row.
OSErr MoveSelectedSections(SInt32 dropRow);
// Sets the current section's name (at most 31 characters) and the Tracks window's title.
void RenameCurrentSection(ConstStr255Param name);

// The name a row shows: the section's name, its untitled text or "Empty".
void SectionNameOrEmpty(SInt32 index, Str255 out);
// The typed prefix against every section's upper-cased name: the shortest matching name, the
// lower index on equal lengths; -1 when none matches.
SInt32 FindSectionByTypedName(ConstStr255Param typed);
// Type-ahead: adds a key to the typed prefix (started afresh after a second without keys) and
// selects the section found. True when the key was taken.
bool SectionsKeyDown(UInt8 character);
void ClearSectionsTypeAhead();

// The help tag of the part under a point of the window: the three advance buttons, a row that
// makes a new section (an empty slot or past the table), the name of another section (which
// drags into the sequence window), or elsewhere on a section's row. Gives the tag's number in
// 'STR#' 193 (from 1) with its text, or 0 with none: over the current section's name and while
// a sub-section is entered no tag shows.
enum SectionsHelpTagItem : SInt16 { kNoSectionsTag = 0, kTagAdvancePlay, kTagAdvanceNext, kTagTimingOptions,
                                    kTagNewSection, kTagDragSection, kTagSelectSection };
SInt16 SectionsHelpTag(Point local, Str255 text);

// The window: the first row shown (the scroll bar's value), the rows that fit below the header
// bands (at most the slots), the row of a point in the window (-1 outside the list).
SInt32 FirstVisibleSectionRow();
SInt32 SectionsVisibleRows();
SInt32 SectionRowAt(Point local);
void ScrollToCurrentSection();
void DrawSectionsWindow(GrafPtr port);
void SectionsWindowClick(EventRecord* event);
// Redraws the window (a row, or all of it) and sets its scroll range after the table changed;
// each call is counted in gEditorRequests.
void RedrawSectionsWindow();
void RedrawSectionRow(SInt32 index);
void UpdateSectionsScrollRange();
// Only the section at index is selected.
void SelectOnlySection(SInt32 index);
