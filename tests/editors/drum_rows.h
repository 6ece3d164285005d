#pragma once
// The rows of a track's drum map as the tests read them: the key and the shown name of each row,
// in row order.

#include <string>
#include <vector>

#include "editors/drums/DrumSets.h"

namespace velto::test {

inline std::vector<int> DrumRowKeys(Handle map)
{
    std::vector<int> keys;
    for (int r = 1; r <= DrumMapRowCount(map); ++r) keys.push_back(DrumMapKeyOfRow(map, r));
    return keys;
}

inline std::vector<std::string> DrumRowNames(Handle map)
{
    std::vector<std::string> names;
    for (int key : DrumRowKeys(map)) {
        Str255 n{};
        GetDrumRowName(map, key, n);
        names.emplace_back(reinterpret_cast<const char*>(n + 1), n[0]);
    }
    return names;
}

}  // namespace velto::test
