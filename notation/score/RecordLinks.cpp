/*
 * Hands out link numbers from one program-wide table and takes them back, so that a four-byte
 * number can stand for an address. Three parallel vectors hold link n at place n - 1: the full
 * entry, the object, and the array with its index. The last two are published through plain
 * globals for inline readers, which is why those globals must be set again when the vectors grow.
 * Released numbers go on a free list and are given out again before the table grows.
 */
#include "notation/score/RecordLinks.h"

#include "notation/framework/CStdArray.h"

#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace {

struct LinkEntry {
    void* object = nullptr;
    const CStdArray* array = nullptr;
    SInt32 index = 0;
    bool used = false;
};

struct LinkTable {
    std::vector<LinkEntry> entries;  // link n is entries[n - 1]
    // The object of every live object link (null for element links and free links), read by the
    // inline LinkedObject, and the array and index of every live element link, read by the inline
    // LinkedElement.
    std::vector<void*> objects;
    std::vector<LinkedElementRef> elements;

    void Publish()
    {
        // A growing vector may move its storage, which would leave the globals pointing at freed
        // memory until they are set again.
        gLinkedObjects = objects.data();
        gLinkedObjectCount = objects.size();
        gLinkedElements = elements.data();
        gLinkedElementCount = elements.size();
    }
    std::vector<RecordLink> freeLinks;
    std::map<std::pair<const CStdArray*, SInt32>, RecordLink> elementLinks;

    RecordLink Add(const LinkEntry& entry)
    {
        // Reusing a number changes neither the size nor the storage of the vectors, so the
        // published pointers stay good without Publish. The last number released is the first
        // reused: after 3 and then 5 are released, the next link is 5.
        if (!freeLinks.empty()) {
            RecordLink link = freeLinks.back();
            freeLinks.pop_back();
            entries[link - 1] = entry;
            objects[link - 1] = entry.array ? nullptr : entry.object;
            elements[link - 1] = LinkedElementRef{entry.array, entry.index};
            return link;
        }
        entries.push_back(entry);
        objects.push_back(entry.array ? nullptr : entry.object);
        elements.push_back(LinkedElementRef{entry.array, entry.index});
        Publish();
        return static_cast<RecordLink>(entries.size());
    }
    LinkEntry* Find(RecordLink link)
    {
        // The used flag turns away a number that already lies on the free list, so releasing a
        // link twice cannot list it twice.
        if (link == 0 || link > entries.size() || !entries[link - 1].used)
            return nullptr;
        return &entries[link - 1];
    }
    void Release(RecordLink link)
    {
        if (LinkEntry* entry = Find(link)) {
            *entry = LinkEntry{};
            objects[link - 1] = nullptr;
            elements[link - 1] = LinkedElementRef{nullptr, 0};
            freeLinks.push_back(link);
        }
    }
};

LinkTable& Table()
{
    // Built on first use, so links can be made while other global objects are still being
    // constructed.
    static LinkTable table;
    return table;
}

}  // namespace

void* const* gLinkedObjects = nullptr;
size_t gLinkedObjectCount = 0;
const LinkedElementRef* gLinkedElements = nullptr;
size_t gLinkedElementCount = 0;

RecordLink LinkObject(void* object)
{
    if (!object)
        return 0;
    return Table().Add(LinkEntry{object, nullptr, 0, true});
}

void ReleaseLink(RecordLink link)
{
    LinkTable& table = Table();
    // An element link is left alone, because elementLinks would go on giving out its number after
    // the release.
    if (LinkEntry* entry = table.Find(link); entry && !entry->array)
        table.Release(link);
}

RecordLink LinkElement(const CStdArray* array, SInt32 index)
{
    if (!array || index < 0)
        return 0;
    LinkTable& table = Table();
    // One lookup both finds an existing link and reserves the place for a new one. Add does not
    // touch this map, so the iterator is still good when the number is stored.
    auto [at, added] = table.elementLinks.try_emplace({array, index}, 0);
    if (added)
        at->second = table.Add(LinkEntry{nullptr, array, index, true});
    return at->second;
}

void ForgetElementLinks(const CStdArray* array)
{
    LinkTable& table = Table();
    // LinkElement refuses negative indexes, so index 0 is the lowest key an array can have, and
    // all its links follow in one run of the ordered map.
    auto at = table.elementLinks.lower_bound({array, 0});
    while (at != table.elementLinks.end() && at->first.first == array) {
        table.Release(at->second);
        at = table.elementLinks.erase(at);
    }
}

void SetLinkSlot(void* slot, RecordLink link) { std::memcpy(slot, &link, sizeof link); }
