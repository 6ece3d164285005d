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
// The new-section button in the header, from the right edge of the list.
constexpr SInt16 kNewSectionButtonWidth = 22;
// The result of a reorder that would make the table reach the limit.
constexpr OSErr kSectionTableLimitErr = -108;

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

// The window: the first row shown (the scroll bar's value), the rows that fit, the row of a
// point in the window (-1 outside the list).
SInt32 FirstVisibleSectionRow();
SInt32 VisibleSectionRows();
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
