// The Event Editor's track caption: the pop-up of the section's tracks, and the switch to the
// track chosen.

#include <algorithm>
#include <string>
#include <vector>

#include "editors/events/EventEditor.h"
#include "editors/sequence/LaneRows.h"
#include "shell/PopupMenu.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "songdb/Conductor.h"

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
        int len = 32;
        while (len > 0 && (t->name[len - 1] == ' ' || t->name[len - 1] == 0)) --len;
        const std::string item =
            std::to_string(n + 1) + ". " + (len ? std::string(t->name, static_cast<size_t>(len)) : std::string("Untitled"));
        if (n == gCurrentTrackNumber) checked = static_cast<int>(numbers.size());
        AppendPopupItemC(item.c_str());
        numbers.push_back(n);
    }
    if (numbers.empty()) return;
    CheckPopupItem(checked);
    if (!PopUpChoice(h, v, checked) || gPopupChoice < 0 ||
        gPopupChoice >= static_cast<int>(numbers.size()))
        return;
    SelectTrackForEditing(numbers[static_cast<size_t>(gPopupChoice)], false);
    if (Handle list = gCurrentTrack ? gCurrentTrack->events.get() : nullptr; list && *list) {
        const UInt32 bytes = ValidateEventList(reinterpret_cast<UInt8*>(*list), static_cast<UInt32>(GetHandleSize(list)));
        for (UInt32 a = 0; a + kEndMarkerSize < bytes;) {
            auto* e = reinterpret_cast<SeqEvent*>(*list + a);
            const UInt32 size = EventSize(e);
            if (!size || UInt32(e->tick) == 0) break;
            e->flags &= static_cast<UInt8>(~kEventSelected);
            a += size;
        }
    }
    UpdateEventEditorScrollForView();
    ScrollEventListToTick(std::max<SInt32>(1, gSelectionStart.tick));
}
