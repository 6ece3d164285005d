// Fuzz target: the scale and chord lists of a preferences file holding any entries. The input is
// a run of records: a byte whose low bit chooses the list (0 chords, 1 scales), an id byte, a
// name (a length byte and its characters) and a definition (a length byte, at most 40, and its
// bytes). The entries are written into a fresh preferences fork, the lists built from it, and
// every entry loaded, walked and matched: the lists, the chord table and the walks stay in range.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "compose/ChordTable.h"
#include "compose/ScaleLists.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "shell/Preferences.h"
#include "songdb/Conductor.h"
#include "tests/support/fuzz_prefs.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velto::test::UseScratchPreferencesFolder("fuzz_scale_lists");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ResFileRefNum fork = velto::test::FreshPreferencesFork();
    if (fork == kResFileNotOpened) return 0;
    gPrefsResFile = fork;
    size_t at = 0;
    for (int n = 0; n < 80 && at + 3 <= size; ++n) {
        const bool scale = data[at] & 1;
        const ResID id = data[at + 1];
        Str255 name{};
        name[0] = std::min<UInt8>(data[at + 2], static_cast<UInt8>(size - at - 3));
        std::memcpy(name + 1, data + at + 3, name[0]);
        at += 3 + name[0];
        if (at >= size) break;
        const size_t length = std::min<size_t>({data[at], 40, size - at - 1});
        Handle h = NewHandle(static_cast<Size>(length));
        if (!h) break;
        if (length) std::memcpy(*h, data + at + 1, length);
        at += 1 + length;
        AddResource(h, scale ? kScaleListType : kChordListType, id, name);
        if (ResError() != noErr) DisposeHandle(h);
    }
    InitScaleLists();
    for (ScaleList* list : {&gChordList, &gScaleList}) {
        const SInt16 items = ScaleMenuItemCount(*list);
        if (items < 0 || items > 63) std::abort();
        CurrentScaleList current(list);
        for (SInt16 item = 1; item <= items; ++item) {
            list->currentId = list->itemIds[item];
            LoadCurrentScale(list);
            if (list->definition.toneCount < 1 || list->definition.toneCount > 15) std::abort();
            for (int key : {0, 7, 0x86}) {
                gConductorState.key = static_cast<UInt8>(key);
                for (int pitch : {0, 59, 60, 127})
                    for (int by : {-20, -1, 0, 1, 20}) {
                        const int moved = TransposeInScale(pitch, by);
                        if (moved < 0 || moved > 127) std::abort();
                    }
            }
        }
    }
    if (ChordTableCount() > ScaleMenuItemCount(gChordList)) std::abort();
    for (int i = 0; i < ChordTableCount(); ++i)
        if (ChordTable()[i].definition[0] > 15 || ChordTable()[i].name[0] > 13) std::abort();
    UInt8 table[kScaleTableSize];
    for (SInt32 id = 0; id < 64; ++id) {
        if (ScaleTableOfId(id, table) || ChordTableOfId(id, table))
            for (int k = 1; k <= table[0]; ++k)
                if (table[k] == 0) std::abort();
    }
    for (const auto& pitches : {std::initializer_list<UInt8>{60, 64, 67}, {60, 62}, {48, 50, 53, 57, 60, 64, 67, 71}}) {
        UInt8 list[17] = {static_cast<UInt8>(pitches.size())};
        size_t i = 1;
        for (UInt8 p : pitches) list[i++] = p;
        const SInt32 lowest = PitchesToSteps(list);
        std::string chord;
        UInt16 mask = 0;
        SInt32 root = 0;
        IdentifyChord(lowest, list, &chord, false, &mask, &root);
        if (mask > 0xFFF) std::abort();
    }
    ClosePrefsFiles();
    return 0;
}
