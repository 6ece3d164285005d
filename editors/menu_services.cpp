// Least forms of the editors' menu commands (see menu_services.h).

#include "editors/menu_services.h"

#include "editors/conductor/ConductorDialogs.h"
#include "editors/drums/DrumSetEditor.h"
#include "editors/quantize/Quantize.h"
#include "editors/sequence/TransportEntry.h"

#include "shell/AppGlobals.h"
#include "shell/PopupMenu.h"
#include "songdb/Expand.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

// Forwards cue commands, gives fixed answers about editor state and chooses the current section.
// The chooser either selects a given table index directly or builds a pop-up of the occupied table
// entries and selects the picked one. Both paths end in SelectSection; the pop-up path also
// reselects the track and repaints the main window.
void CueMenuCommand(SInt16 index, bool set) { StoreOrRecallCuePoint(index, set); }
void ProgressionListCommand(SInt16, SInt16) {}
void StepFrontEditor(SInt16) {}

UInt8 gCurrentLaneKind = 0;
bool gRecordGrooveFlag = false;
bool IsTrackNameBeingEdited() { return false; }
bool GraphicEditorShowsData() { return true; }
void ChooseSectionFromPopUp(SInt32 index, SInt16)
{
    if (index >= 0) {
        if (index < static_cast<SInt32>(gSectionTable.size()) && gSectionTable[static_cast<size_t>(index)])
            SelectSection(index);
        return;
    }
    // The sections by number and name, the current one checked, under the mouse.
    BeginPopupMenu();
    // Maps pop-up rows to table indexes, because empty entries get no row: with entries 0 and 2
    // occupied, row 1 must select section 2.
    std::vector<SInt32> slots;
    for (size_t i = 0; i < gSectionTable.size(); ++i) {
        if (!gSectionTable[i]) continue;
        const SectionHeader* section = GetSectionAt(static_cast<SInt32>(i));
        char text[64];
        // The name starts with a length byte; the length is capped at 31 characters.
        std::string name = section ? std::string(reinterpret_cast<const char*>(section->name + 1),
                                                 std::min<int>(section->name[0], 31))
                                   : std::string();
        std::snprintf(text, sizeof text, "%zu %s", slots.size() + 1, name.empty() ? "Untitled" : name.c_str());
        AppendPopupItemC(text);
        // Runs before the push, so slots.size() is still the zero-based row just appended.
        if (static_cast<SInt32>(i) == gCurrentSectionIndex) CheckPopupItem(static_cast<int>(slots.size()));
        slots.push_back(static_cast<SInt32>(i));
    }
    // Stays at the first row when no listed section is current.
    int current = 0;
    for (size_t k = 0; k < slots.size(); ++k)
        if (slots[k] == gCurrentSectionIndex) current = static_cast<int>(k);
    POINT at;
    GetCursorPos(&at);
    if (!PopUpChoice(static_cast<short>(at.x), static_cast<short>(at.y), current)) return;
    const SInt32 chosen = slots[static_cast<size_t>(gPopupChoice)];
    // Inside a sub-section its parent section is the checked one: choosing it goes back there.
    if (chosen == gCurrentSectionIndex && gCurrentSubIndex < 0) return;
    SelectSection(chosen);
    ReselectCurrentTrack();
    if (gMainWindow) RedrawWindow(gMainWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}
SInt16 gTracksRowHeight = 18;
void RebuildTrackDataSpans() {}
void RecomputeSongScrollRange() {}
