/*
 * Reads the stored window record, hands out the frame placement, layout byte and scheme, and takes
 * over row height and column positions. No window is placed; the block stays in gWindowPlacements.
 */
#include "songdb/placements_services.h"

#include <cstring>

#include "editors/undo_services.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "shell/Preferences.h"
#include "shell/PlatformUtilities.h"
#include "shell/UserInterfaceHooks.h"
#include "songdb/SongModel.h"

Handle gWindowPlacements = nullptr;
UInt16 gEditorRowHeight = 0;

SInt16 ReadWindowPlacements(UInt8 framePlacement[8], UInt8* layoutByte)
{
    if (!UsePrefsResFile()) return 0;
    Handle h = Get1Resource(FourCharCode("BMID"), kWindowPlacementsId);
    if (!h || !*h || GetHandleSize(h) < kWindowPlacementsSize) {
        UseAppResFile();
        return 0;
    }
    // Detaching lets the block be kept after the resource file lets go of it.
    DetachResource(h);
    const UInt8* r = reinterpret_cast<const UInt8*>(*h);
    UInt16 rowHeight;
    std::memcpy(&rowHeight, r + 578, 2);
    if (rowHeight > 64)
        SoundBeep(10);
    else if (rowHeight != 0)
        gEditorRowHeight = rowHeight;
    std::memcpy(framePlacement, r + 584, 8);
    *layoutByte = r[79];
    std::memcpy(gTracksColumns, r + 592, sizeof gTracksColumns);
    if (gCurrentSection) std::memcpy(gCurrentSection->columns, r + 592, sizeof gCurrentSection->columns);
    SInt16 scheme;
    std::memcpy(&scheme, r + 576, 2);
    // The former record is freed only once the new one has passed its checks, so a failed read
    // leaves it in place.
    DisposeHandle(gWindowPlacements);
    gWindowPlacements = h;
    UseAppResFile();
    return scheme;
}
