#pragma once
// Walks everything a resource fork offers through the layer: every type, every resource (loaded
// through the noting wrapper so that the private filters run with the right id), its
// information, and the first items of every string list.

#include "platform/toolbox/MacResources.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/ResourceAccess.h"

#include <vector>

inline size_t WalkOpenFork()
{
    size_t loaded = 0;
    SInt16 types = Count1Types();
    for (SInt16 t = 1; t <= types; ++t) {
        ResType type = 0;
        Get1IndType(&type, t);
        SInt16 n = Count1Resources(type);
        std::vector<ResID> ids;
        for (SInt16 i = 1; i <= n; ++i) {
            SetResLoad(false);
            Handle h = Get1IndResource(type, i);
            SetResLoad(true);
            if (!h)
                continue;
            ResID id = 0;
            ResType got = 0;
            Str255 name;
            GetResInfo(h, &id, &got, name);
            ids.push_back(id);
        }
        for (ResID id : ids) {
            Handle h = Get1ResourceNoted(type, id);
            if (h) {
                ++loaded;
                (void)GetHandleSize(h);
            }
            if (type == FourCharCode("STR#")) {
                Str255 s;
                for (SInt16 k = 1; k <= 3; ++k)
                    GetIndString(s, id, k);
            }
        }
    }
    return loaded;
}
