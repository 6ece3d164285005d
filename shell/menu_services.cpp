// Least forms of the shell's menus built apart from the menu bar (see menu_services.h).

#include "shell/menu_services.h"

#include "editors/conductor/ConductorList.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/SequenceWindow.h"
#include "editors/sequence/SongRefresh.h"
#include "media/TrackRegions.h"
#include "midi/Recording.h"
#include "midi/ThruRouting.h"
#include "plugins/mixer/MixerWindow.h"
#include "shell/FloatingWindows.h"
#include "songdb/SelectionFilter.h"

void DoSwitchesMenuCommand(SInt16 item)
{
    if (item == 1) ToggleSmpteDisplay();
    if (item == 3) {
        ToggleSelectionFilter();
        ChooseEditEventFilter();
        DeselectAllEventsInPanes();
        RedrawTracksWindow();
        RedrawSequenceWindow();
    }
    if (item == 6) ToggleSysExInEditor();
    if (item == 7) ToggleVelocityStems();
    if (item == 8) ToggleBendDisplay();
    if (item == 12) TogglePartialTrackRecording();
    if (item == 13) ToggleAutomaticMidiThru();
    if (item == 16) ToggleTransportFloating();
    if (item == 17) ToggleMixerFloating();
    if (item == 20) ToggleContinuousDataBackground();
    if (item == 25) ToggleRegionsTieToTempo();
}
void DoMidiMessagesCommand(SInt16) {}
void RunPreferencesDialog() {}
void ResetWindowLayout() {}
void RunSetupDialog(SInt16) {}
SInt16 RunStringListPopUp(SInt16, Point) { return -1; }
HWND* PopupButtonTable(UInt16) { return nullptr; }
void RemotePopupButtonChosen(SInt16) {}
