// Fuzz target: a notation block as a song file holds it. The input is a flags byte (bit 0 a
// track's block, bit 1 the old layout, bit 2 applied to the whole section rather than a staff)
// and the block's bytes. Reading must refuse cleanly or give a block that a score of two staves
// takes; what that score then gives for the staff turns to the file's order and back unchanged.
// Nothing may crash, hang or leak.

#include "notation/framework/CZelDoc.h"
#include "notation/framework/NotationBridge.h"
#include "notation/framework/NotationData.h"
#include "notation/framework/ScoreEntry.h"
#include "notation/framework/ScorePrefs.h"
#include "notation/score/Score.h"
#include "notation/score/score_services.h"
#include "platform/toolbox/MacMemory.h"
#include "songdb/SongModel.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::vector<UInt8> Bytes(Handle h)
{
    if (!h || !*h)
        return {};
    return std::vector<UInt8>(reinterpret_cast<UInt8*>(*h), reinterpret_cast<UInt8*>(*h) + GetHandleSize(h));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool trackBlock = (data[0] & 1) != 0;
    const bool old = (data[0] & 2) != 0;
    const SInt16 staff = (data[0] & 4) != 0 ? SInt16{-1} : SInt16{0};
    Handle block = NewHandle(static_cast<Size>(size - 1));
    if (size > 1)
        std::memcpy(*block, data + 1, size - 1);

    gSongHeader.documentFlags = old ? kDocumentOldNotation : 0;
    const bool read = ReadStoredNotation(block, trackBlock);
    gSongHeader.documentFlags = 0;
    if (read) {
        // The notation module's objects are made once; each input gets a fresh score.
        static ScorePrefsRecord prefs;
        static CZelDoc doc;
        static const bool ready = [] {
            gScorePrefs = &prefs;
            SetCurrentScoreDocument(&doc);
            MakeScoreModelObjects();
            return true;
        }();
        (void)ready;
        if (SetUpScore(2, 4, ScoreLayoutValues{}) && ApplyScoreNotation(block, staff)) {
            Handle again = ExtractNotationRecords(staff, false);
            if (again) {
                const std::vector<UInt8> machine = Bytes(again);
                if (!NotationRecordsValid(again) || SwapNotationRecords(again, true, false) != noErr ||
                    SwapNotationRecords(again, false, false) != noErr || Bytes(again) != machine)
                    std::abort();
                DisposeHandle(again);
            }
        }
        EndScore();
    }
    DisposeHandle(block);
    return 0;
}
