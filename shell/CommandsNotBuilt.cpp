// The commands of the menu bar whose work is not built yet, greyed after every menu-state pass
// so that choosing one never runs an empty handler or reports a developer's error. Each group
// names who builds it; whoever lands a command takes its entry out of this table (and so out of
// the README's list of what the program does not do yet).

#include "shell/CommandsNotBuilt.h"

namespace {

struct CommandRange {
    UInt16 first, last;  // command ids, both included (ids of separators are skipped by the menu)
};

constexpr CommandRange kCommandsNotBuilt[] = {
    // Song files and the song's data: File > Insert Sysex File..., Insert Lyrics Text File...
    {1023, 1024},

    // The shell's own dialogs and menus: Special > Reset Windows; Switches > Region Editing (no
    // part of the program says what it changes).
    {1326, 1326},
    {1403, 1404},
    {1422, 1422},

    // Movies and video: Edit > Video > Scrolling Text... (its window is never made), Render;
    // Setup > Digital Video... (video capture needs a camera).
    {1166, 1167},
    {1520, 1520},

    // Plug-ins: Special > ReWire.
    {1560, 1563},

    // The composer: Special > Chord Progressions > the progression lists,
    // Manage Lead Generator Presets...
    {1353, 1356},
    {1314, 1314},

    // The notation editor: Special > Notation Setup...; Setup > Justification.
    {1324, 1324},
    {1580, 1582},
};

}  // namespace

bool IsCommandNotBuilt(UInt16 commandId)
{
    for (const CommandRange& r : kCommandsNotBuilt)
        if (commandId >= r.first && commandId <= r.last) return true;
    return false;
}

void GreyCommandsNotBuilt(HMENU bar)
{
    if (!bar) return;
    for (const CommandRange& r : kCommandsNotBuilt)
        for (UInt16 id = r.first; id <= r.last; ++id) EnableMenuItem(bar, id, MF_BYCOMMAND | MF_GRAYED);
}
