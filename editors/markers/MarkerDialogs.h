#pragma once
// The dialogs and commands that create and edit markers: the Marker dialog (a marker's name,
// type, place, chord, lead scale and lead generator settings; "Next" goes on to the following
// marker, "Delete" removes it), the Shift Markers dialog, and the other items of the Markers
// window's Options pop-up. Every change is one undoable "Marker Edit".

#include <string>
#include <vector>

#include "editors/markers/MarkerList.h"
#include "platform/toolbox/MacTypes.h"

// The Marker dialog for marker n of the current section; true when the markers changed.
bool RunMarkerDialog(size_t n);
// The Marker dialog for a new marker (type "Marker", unlocked) at a tick.
bool RunNewMarkerDialog(SInt32 tick);
// The Shift Markers dialog over the selected markers.
bool RunShiftMarkersDialog();

// "Apply Changes To:": which other markers take the edited marker's lead scale and lead
// generator settings (name, type, place, lock and chord stay each marker's own).
enum class MarkerApply : int { kOnlyThis = 0, kAll = 1, kSameChord = 2, kSelected = 3 };
void ApplyMarkerToOthers(std::vector<Marker>& markers, size_t edited, MarkerApply to);

// Shift Markers: every selected marker's stored time moves by delta microseconds (not before the
// section's start); unlocked ones take the tick of their new time through `tickOfTime`.
void ShiftSelectedMarkers(std::vector<Marker>& markers, SInt64 delta, SInt32 (*tickOfTime)(UInt32));

// The Options pop-up's items (STR# 132), by 0-based index.
void RunMarkerOption(int item);
// Select All Locked Markers: selects every locked marker and deselects the others.
void SelectLockedMarkers(std::vector<Marker>& markers);
// A marker's position as Copy Markers as Chapter Text writes it: bars, beats and clocks, or with
// the SMPTE display the time with the last ":" a ".".
std::string ChapterPosition(const Marker& m, bool smpte);
