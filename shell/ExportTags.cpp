/*
 * Packs the four export tag texts into the bytes of a 'BMID' resource, unpacks them again, and
 * holds a copy in memory for the run. Both directions find their item through Slot, so the item
 * numbers matter in one place. Once texts have been kept, reading returns that copy without
 * opening the preferences. Writing keeps the texts before it touches the resource, so they are in
 * force even when the write fails.
 */
#include "shell/ExportTags.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "shell/Preferences.h"

namespace {

constexpr int kTitleItem = 47, kArtistItem = 58, kAlbumItem = 29, kYearItem = 59;
constexpr size_t kMaxText = 63;
bool gKept = false;
ExportTagTexts gKeptTags;

std::string* Slot(ExportTagTexts& t, int item)
{
    switch (item) {
    case kTitleItem: return &t.title;
    case kArtistItem: return &t.artist;
    case kAlbumItem: return &t.album;
    case kYearItem: return &t.year;
    default: return nullptr;
    }
}

}  // namespace

std::vector<UInt8> EncodeExportTags(const ExportTagTexts& tags)
{
    ExportTagTexts t = tags;
    std::vector<UInt8> out{0, static_cast<UInt8>(kYearItem)};
    // An item's number is only its position, so items without a slot still put out a zero length
    // byte: four empty texts give 2 + 59 = 61 bytes.
    for (int item = 1; item <= kYearItem; ++item) {
        const std::string* s = Slot(t, item);
        const size_t n = s ? std::min(s->size(), kMaxText) : 0;
        out.push_back(static_cast<UInt8>(n));
        if (n) out.insert(out.end(), s->begin(), s->begin() + static_cast<std::ptrdiff_t>(n));
    }
    return out;
}

ExportTagTexts DecodeExportTags(const UInt8* bytes, size_t size)
{
    ExportTagTexts t;
    if (!bytes || size < 2) return t;
    const int count = bytes[0] << 8 | bytes[1];
    size_t at = 2;
    for (int item = 1; item <= count && at < size; ++item) {
        const size_t n = bytes[at++];
        // The length byte is already consumed here: with 3 bytes left, a length of 4 ends the
        // reading.
        if (n > size - at) break;
        if (std::string* s = Slot(t, item)) s->assign(reinterpret_cast<const char*>(bytes + at), std::min(n, kMaxText));
        // Advances by the stored length even when the item has no slot or its text was cut to 63.
        at += n;
    }
    return t;
}

void KeepExportTags(const ExportTagTexts& tags)
{
    gKeptTags = tags;
    gKept = true;
}

std::string CurrentYearText()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return std::to_string(local.tm_year + 1900);
}

ExportTagTexts ReadExportTags()
{
    if (gKept) return gKeptTags;
    ExportTagTexts t;
    if (!UsePrefsResFile()) return t;
    if (Handle h = Get1Resource(FourCharCode("BMID"), kExportTagsResID)) {
        if (*h) t = DecodeExportTags(reinterpret_cast<const UInt8*>(*h), static_cast<size_t>(GetHandleSize(h)));
        ReleaseResource(h);
    }
    UseAppResFile();
    return t;
}

OSErr WriteExportTags(const ExportTagTexts& tags)
{
    KeepExportTags(tags);
    const std::vector<UInt8> bytes = EncodeExportTags(tags);
    Handle h = NewHandle(static_cast<Size>(bytes.size()));
    if (!h) return memFullErr;
    std::memcpy(*h, bytes.data(), bytes.size());
    const OSErr err = WriteBmidResource(h, kExportTagsResID, nullptr, true);
    DisposeHandle(h);
    return err;
}
