// Fuzz target: the score reader over any stored parts. The input is a flags byte, then parts,
// each a big-endian 32-bit length and its bytes: the score part first, then the track parts.
// With flag bit 0 every part's checksum is made good first, so that the reader's own checks
// meet the damage. Reading must refuse cleanly or give a score that stores again, reads back
// and stores once more to the same bytes; nothing may crash, hang or leak.

#include "notation/framework/ScorePrefs.h"
#include "notation/score/Score.h"
#include "notation/score/ScoreStorage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

StoredScore Split(const uint8_t* data, size_t size, bool* reseal)
{
    StoredScore stored;
    if (size == 0)
        return stored;
    *reseal = (data[0] & 1) != 0;
    size_t at = 1;
    bool first = true;
    while (at + 4 <= size) {
        const size_t length = (size_t(data[at]) << 24) | (size_t(data[at + 1]) << 16) | (size_t(data[at + 2]) << 8) | data[at + 3];
        at += 4;
        const size_t take = length < size - at ? length : size - at;
        std::vector<UInt8> part(data + at, data + at + take);
        at += take;
        if (*reseal)
            SealStoredPart(&part);
        if (first)
            stored.score = std::move(part);
        else if (stored.tracks.size() < 64)
            stored.tracks.push_back(std::move(part));
        first = false;
    }
    return stored;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ScorePrefsRecord prefs;
    gScorePrefs = &prefs;
    bool reseal = false;
    const StoredScore stored = Split(data, size, &reseal);
    std::unique_ptr<CScore> score;
    if (ReadStoredScore(nullptr, stored, &score) != noErr) {
        if (score)
            std::abort();
        return 0;
    }
    StoredScore again;
    if (WriteStoredScore(*score, &again) != noErr)
        std::abort();
    std::unique_ptr<CScore> back;
    if (ReadStoredScore(nullptr, again, &back) != noErr)
        std::abort();
    StoredScore third;
    if (WriteStoredScore(*back, &third) != noErr || third.score != again.score || third.tracks != again.tracks)
        std::abort();
    return 0;
}
