// The Event Editor's track caption: the pop-up of the section's tracks, and the switch to the
// track chosen.

#include <algorithm>
#include <string>
#include <vector>

#include "editors/events/AutomationView.h"
#include "editors/events/EventEditor.h"
#include "editors/sequence/LaneRows.h"
#include "shell/PopupMenu.h"
#include "songdb/EventList.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"
#include "songdb/Conductor.h"

// Lists the section's tracks and then the aux busses in one pop-up, and makes the list show the
// one chosen. Only track numbers that have a record get an item, so `numbers` maps item positions
// back to track numbers. Choosing a bus switches to its automation; choosing a track leaves the
// bus view, selects the track and clears the selected flag of its events. Both paths update the
// scroll range before they scroll to the selection start.
void ChooseEventListTrack(short h, short v)
{
    if (!gCurrentSection) return;
    std::vector<UInt8> numbers;
    BeginPopupMenu();
    SetPopupItemsPerColumn(33);
    int checked = 0;
    for (UInt8 n = 0; n < kMaxTrackRecords; ++n) {
        const TrackRecord* t = GetTrackRecordByNumber(n);
        if (!t) continue;
        // The name is a fixed 32-byte field, so its length is found by dropping spaces and zero
        // bytes from the end; a blank name is listed as "Untitled".
        int len = 32;
        while (len > 0 && (t->name[len - 1] == ' ' || t->name[len - 1] == 0)) --len;
        const std::string item =
            std::to_string(n + 1) + ". " + (len ? std::string(t->name, static_cast<size_t>(len)) : std::string("Untitled"));
        if (n == gCurrentTrackNumber && gShownAuxBus == 0) checked = static_cast<int>(numbers.size());
        AppendPopupItemC(item.c_str());
        numbers.push_back(n);
    }
    // The aux busses after the tracks: their automation is listed.
    const int busses = static_cast<int>(std::min<UInt32>(gAuxChannelCount, 31));
    // Items count from 0 and the separator takes a place of its own: with 3 tracks they are items
    // 0 to 2, the separator is 3 and bus 1 is item 4.
    const int firstBus = static_cast<int>(numbers.size()) + 1;
    if (busses > 0) AppendPopupItemC("-");
    for (int bus = 1; bus <= busses; ++bus) {
        const MixerChannel* c = MixerChannelAt(gMainChannelCount + static_cast<UInt32>(bus) - 1);
        const int n = c ? std::min<int>(c->name[0], 15) : 0;
        const std::string item = n ? std::string(reinterpret_cast<const char*>(c->name + 1), static_cast<size_t>(n))
                                   : "Aux " + std::to_string(bus);
        AppendPopupItemC(item.c_str());
    }
    if (gShownAuxBus > 0 && gShownAuxBus <= busses) checked = firstBus + gShownAuxBus - 1;
    if (numbers.empty() && busses == 0) return;
    CheckPopupItem(checked);
    if (!PopUpChoice(h, v, checked) || gPopupChoice < 0) return;
    if (gPopupChoice >= firstBus && gPopupChoice < firstBus + busses) {
        ShowAuxBusAutomation(gPopupChoice - firstBus + 1);
        UpdateEventEditorScrollForView();
        ScrollEventListToTick(std::max<SInt32>(1, gSelectionStart.tick));
        return;
    }
    // The separator's position ends up here and changes nothing.
    if (gPopupChoice >= static_cast<int>(numbers.size())) return;
    ShowAuxBusAutomation(0);
    SelectTrackForEditing(numbers[static_cast<size_t>(gPopupChoice)], false);
    if (Handle list = gCurrentTrack ? gCurrentTrack->events.get() : nullptr; list && *list) {
        const UInt32 bytes = ValidateEventList(reinterpret_cast<UInt8*>(*list), static_cast<UInt32>(GetHandleSize(list)));
        for (UInt32 a = 0; a + kEndMarkerSize < bytes;) {
            auto* e = reinterpret_cast<SeqEvent*>(*list + a);
            const UInt32 size = EventSize(e);
            // A size of 0 would keep `a` in place forever, so the walk ends there, as it does at
            // tick 0.
            if (!size || UInt32(e->tick) == 0) break;
            e->flags &= static_cast<UInt8>(~kEventSelected);
            a += size;
        }
    }
    UpdateEventEditorScrollForView();
    ScrollEventListToTick(std::max<SInt32>(1, gSelectionStart.tick));
}
