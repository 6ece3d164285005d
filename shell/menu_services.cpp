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

SInt16 DoHelpMenuCommand(SInt16) { return 0; }
void ResetWindowLayout() {}
SInt16 RunStringListPopUp(SInt16, Point) { return -1; }
HWND* PopupButtonTable(UInt16) { return nullptr; }
void RemotePopupButtonChosen(SInt16) {}
