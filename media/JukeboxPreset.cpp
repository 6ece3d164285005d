/*
 * Turns a jukebox list and its settings into one big-endian byte image and back, and moves that
 * image to and from disk. Saving encodes version 6 and swaps the finished file into place. Loading
 * takes the whole file into memory, decodes it into a separate preset and then merges that into
 * the caller's list and settings. The image is a header with fields at fixed offsets, then
 * length-prefixed blocks in a set order: entries, alias records, play order. A block can be found
 * only by stepping over those before it, which is Cursor's work.
 */
#include "media/JukeboxPreset.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <filesystem>

namespace {

constexpr size_t kHeaderV6 = 656;
constexpr size_t kHeaderV4 = 640;
constexpr size_t kHeaderV3 = 380;
constexpr size_t kEntryV6 = 498;
constexpr size_t kEntryV4 = 494;
// A count in a block never asks for more than the file holds; this bounds the songs too.
constexpr UInt32 kBlockMarker = 1;

void Put32(std::vector<UInt8>& b, size_t at, UInt32 v)
{
    b[at] = static_cast<UInt8>(v >> 24);
    b[at + 1] = static_cast<UInt8>(v >> 16);
    b[at + 2] = static_cast<UInt8>(v >> 8);
    b[at + 3] = static_cast<UInt8>(v);
}
void Put16(std::vector<UInt8>& b, size_t at, UInt16 v)
{
    b[at] = static_cast<UInt8>(v >> 8);
    b[at + 1] = static_cast<UInt8>(v);
}
UInt32 Get32(const UInt8* p) { return UInt32(p[0]) << 24 | UInt32(p[1]) << 16 | UInt32(p[2]) << 8 | p[3]; }
UInt16 Get16(const UInt8* p) { return static_cast<UInt16>(p[0] << 8 | p[1]); }

// Writes a length byte and then the text, without a terminator. A longer text is cut: 70 bytes in
// a 64-byte field are stored with length 63. Bytes behind a shorter text keep the zeros the buffer
// was sized with.
void PutPString(std::vector<UInt8>& b, size_t at, const std::string& s, size_t field)
{
    const size_t n = std::min(s.size(), field - 1);
    b[at] = static_cast<UInt8>(n);
    std::memcpy(&b[at + 1], s.data(), n);
}
// The stored length is held to the field: a length byte of 200 in a 64-byte field yields 63 bytes
// and does not run into the next field.
std::string GetPString(const UInt8* p, size_t field)
{
    const size_t n = std::min<size_t>(p[0], field - 1);
    return std::string(reinterpret_cast<const char*>(p + 1), n);
}

// The options bytes are stored with their bit order reversed.
UInt8 ReverseBits(UInt8 v)
{
    // Bit i moves to bit 7 - i, so 0x12 becomes 0x48 and a second call gives 0x12 back; encoder
    // and decoder can therefore share this function.
    UInt8 r = 0;
    for (int i = 0; i < 8; ++i)
        if (v & (1u << i)) r = static_cast<UInt8>(r | (0x80u >> i));
    return r;
}

// Windows file times are stored low word first, each big-endian.
void PutTime(std::vector<UInt8>& b, size_t at, SInt64 t)
{
    const auto u = static_cast<UInt64>(t);
    Put32(b, at, static_cast<UInt32>(u));
    Put32(b, at + 4, static_cast<UInt32>(u >> 32));
}
SInt64 GetTime(const UInt8* p) { return static_cast<SInt64>(UInt64(Get32(p)) | UInt64(Get32(p + 4)) << 32); }

// Needs kEntryV6 zeroed bytes at `at`, since the gaps between fields are not written. Signed
// numbers go out as their 32-bit pattern, so a size of -1 is stored as FF FF FF FF and comes back
// as -1.
void EncodeEntry(std::vector<UInt8>& b, size_t at, const JukeboxEntry& e)
{
    // Volume and directory are 0: the path names the file.
    PutPString(b, at + 6, e.path, 256);
    b[at + 262] = e.kind;
    // The hidden flag is kept, the others are run-time state.
    b[at + 263] = static_cast<UInt8>(e.flags & kJukeboxHidden);
    b[at + 264] = e.minutes;
    b[at + 265] = e.seconds;
    PutPString(b, at + 266, e.title, 64);
    PutPString(b, at + 330, e.artist, 64);
    PutPString(b, at + 394, e.album, 64);
    Put32(b, at + 458, static_cast<UInt32>(e.year));
    PutTime(b, at + 462, e.modified);
    PutTime(b, at + 470, e.created);
    Put32(b, at + 478, static_cast<UInt32>(e.size));
    Put32(b, at + 482, static_cast<UInt32>(e.bitRate));
    Put32(b, at + 486, e.fileType);
    // No alias block is written: the markers at 490 and 494 stay 0.
}

// Works for both record sizes. The alias markers behind the last field differ between versions, so
// DecodeJukeboxPreset looks at those itself.
JukeboxEntry DecodeEntry(const UInt8* p)
{
    JukeboxEntry e;
    e.path = GetPString(p + 6, 256);
    e.kind = p[262];
    e.flags = static_cast<UInt8>(p[263] & (kJukeboxHidden | kJukeboxDisabled));
    e.minutes = p[264];
    e.seconds = p[265];
    e.title = GetPString(p + 266, 64);
    e.artist = GetPString(p + 330, 64);
    e.album = GetPString(p + 394, 64);
    e.year = static_cast<SInt32>(Get32(p + 458));
    e.modified = GetTime(p + 462);
    e.created = GetTime(p + 470);
    e.size = static_cast<SInt32>(Get32(p + 478));
    e.bitRate = static_cast<SInt32>(Get32(p + 482));
    e.fileType = Get32(p + 486);
    return e;
}

// Keeps `at` no greater than `size`, which the subtractions below rely on: they are unsigned, and
// a larger `at` would wrap to a huge remainder. The starting `at` must obey this too.
struct Cursor {
    const UInt8* data;
    size_t size;
    size_t at = 0;
    // A block: its 32-bit byte count, then the bytes; null when it does not fit the file.
    const UInt8* Block(UInt32* count)
    {
        if (size - at < 4) return nullptr;
        const UInt32 n = Get32(data + at);
        // Compared by subtraction, so a count near the 32-bit limit cannot overflow a sum. With
        // size 700 and `at` 656 a count of 40 just fits; 41 is refused and `at` stays.
        if (n > size - at - 4) return nullptr;
        const UInt8* p = data + at + 4;
        at += 4 + n;
        *count = n;
        return p;
    }
};

}  // namespace

// Goes by the vectors alone: `version`, `hasEntries` and `hasOrder` of the preset are not looked
// at. The header is filled first, then the blocks are appended in the order the decoder reads
// them.
std::vector<UInt8> EncodeJukeboxPreset(const JukeboxPreset& preset)
{
    const JukeboxSettings& s = preset.settings;
    std::vector<UInt8> b(kHeaderV6);
    Put32(b, 0, 6);
    Put32(b, 4, 1);
    // Shuffle shares the word of the sort column as -1, so the column itself is not saved while
    // shuffled and reads back as 0.
    Put32(b, 12, static_cast<UInt32>(s.shuffled ? -1 : s.sortColumn));
    Put32(b, 20, static_cast<UInt32>(s.current));
    for (int i = 0; i < 12; ++i) Put32(b, 24 + 4 * static_cast<size_t>(i), static_cast<UInt32>(s.columnWidths[i]));
    // Low byte first, each reversed: options 0x0212 are stored as 0x48 and 0x40.
    b[88] = ReverseBits(static_cast<UInt8>(s.options));
    b[89] = ReverseBits(static_cast<UInt8>(s.options >> 8));
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 3; ++k) b[92 + 4 * static_cast<size_t>(c) + static_cast<size_t>(k)] = s.colours[c][k];
    SInt32 visible = 0;
    for (const JukeboxEntry& e : preset.entries) visible += (e.flags & kJukeboxHidden) ? 0 : 1;
    Put32(b, 120, static_cast<UInt32>(visible));
    PutPString(b, 124, s.searchText, 256);
    PutPString(b, 380, s.fontName, 256);
    Put16(b, 636, static_cast<UInt16>(s.fontSize));
    Put16(b, 638, static_cast<UInt16>(s.fontStyle));
    const bool entries = !preset.entries.empty();
    // A play order of another length than the entries is left out, and its marker stays 0.
    const bool order = entries && preset.order.size() == preset.entries.size();
    if (entries) Put32(b, 640, kBlockMarker);
    if (order) Put32(b, 648, kBlockMarker);
    if (entries) {
        // The start is taken before the resize moves the end; the resize adds the zeros
        // EncodeEntry needs. Two entries take the image from 656 to 1656 bytes, with the count 996
        // at 656 and records at 660 and 1158.
        const size_t at = b.size();
        b.resize(at + 4 + kEntryV6 * preset.entries.size());
        Put32(b, at, static_cast<UInt32>(kEntryV6 * preset.entries.size()));
        for (size_t i = 0; i < preset.entries.size(); ++i) EncodeEntry(b, at + 4 + kEntryV6 * i, preset.entries[i]);
    }
    if (order) {
        const size_t at = b.size();
        b.resize(at + 4 + 2 * preset.order.size());
        Put32(b, at, static_cast<UInt32>(2 * preset.order.size()));
        for (size_t i = 0; i < preset.order.size(); ++i) Put16(b, at + 4 + 2 * i, static_cast<UInt16>(preset.order[i]));
    }
    return b;
}

OSErr DecodeJukeboxPreset(const UInt8* data, size_t size, JukeboxPreset* out)
{
    *out = JukeboxPreset{};
    if (size < kHeaderV3) return eofErr;
    const SInt32 version = static_cast<SInt32>(Get32(data));
    if (version < 3 || version > 6) return -1;
    out->version = version;
    // Version 3 has nothing that is applied.
    if (version == 3) return noErr;
    const size_t header = version == 6 ? kHeaderV6 : kHeaderV4;
    if (size < header) return eofErr;
    JukeboxSettings& s = out->settings;
    const auto sort = static_cast<SInt32>(Get32(data + 12));
    s.shuffled = sort == -1;
    s.sortColumn = sort >= 0 && sort < kJukeboxColumnCount ? sort : 0;
    s.current = static_cast<SInt32>(Get32(data + 20));
    for (int i = 0; i < 12; ++i) s.columnWidths[i] = std::clamp<SInt32>(static_cast<SInt32>(Get32(data + 24 + 4 * i)), 0, 4096);
    s.options = static_cast<UInt16>(ReverseBits(data[88]) | ReverseBits(data[89]) << 8);
    if (version >= 5)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 3; ++k) s.colours[c][k] = data[92 + 4 * c + k];
    s.searchText = GetPString(data + 124, 256);
    s.fontName = GetPString(data + 380, 256);
    if (version == 6) {
        s.fontSize = static_cast<SInt16>(Get16(data + 636));
        s.fontStyle = static_cast<SInt16>(Get16(data + 638) & 3);
    }
    // Versions 4 and 5 keep their block markers at 8 and 16.
    const bool entries = (version == 6 ? Get32(data + 640) || Get32(data + 644) : Get32(data + 8)) != 0;
    const bool order = (version == 6 ? Get32(data + 648) || Get32(data + 652) : Get32(data + 16)) != 0;
    Cursor c{data, size, header};
    const size_t entrySize = version == 6 ? kEntryV6 : kEntryV4;
    std::vector<bool> hasAlias;
    if (entries) {
        UInt32 n = 0;
        const UInt8* p = c.Block(&n);
        // The count has to be a whole number of records: 996 is two records in version 6 but is
        // refused in version 4, where a record has 494 bytes. A failure here leaves hasEntries
        // false, so the caller's list is kept.
        if (!p || n % entrySize != 0 || n / entrySize > static_cast<UInt32>(kJukeboxMaxEntries)) return ioErr;
        for (size_t i = 0; i < n / entrySize; ++i) {
            const UInt8* e = p + i * entrySize;
            out->entries.push_back(DecodeEntry(e));
            // The alias marker: the word at 490, else (version 6) the reserved word after it.
            hasAlias.push_back(Get32(e + 490) != 0 || (version == 6 && Get32(e + 494) != 0));
        }
        out->hasEntries = true;
    }
    // The alias records are not used: the path finds the file. They are stepped over.
    for (bool a : hasAlias) {
        // The records lie in entry order, one for each marked entry. Moving the cursor is what
        // counts here, as the play order begins after the last of them.
        UInt32 n = 0;
        if (a && !c.Block(&n)) return ioErr;
    }
    if (order) {
        UInt32 n = 0;
        const UInt8* p = c.Block(&n);
        if (!p || n % 2 != 0) return ioErr;
        for (size_t i = 0; i < n / 2; ++i) out->order.push_back(static_cast<SInt16>(Get16(p + 2 * i)));
        out->hasOrder = true;
    }
    return noErr;
}

OSErr WriteJukeboxPresetFile(const std::string& path, const JukeboxList& list, const JukeboxSettings& settings)
{
    JukeboxPreset preset;
    preset.settings = settings;
    preset.entries = list.entries;
    preset.order = list.order;
    const std::vector<UInt8> bytes = EncodeJukeboxPreset(preset);
    // Written beside the file and moved over it, so a failed write never leaves half a preset.
    const std::string temporary = path + ".part";
    {
        std::ofstream f(temporary, std::ios::binary | std::ios::trunc);
        if (!f) return -5000;
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Pushes out buffered bytes so that a full disk shows in the stream's state before the old
        // preset is replaced.
        f.flush();
        if (!f) {
            f.close();
            std::remove(temporary.c_str());
            return ioErr;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        std::remove(temporary.c_str());
        return ioErr;
    }
    return noErr;
}

OSErr ReadJukeboxPresetFile(const std::string& path, JukeboxList* list, JukeboxSettings* settings, UInt16 currentOptions)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) return fnfErr;
    // A preset of the largest list is about 16 MB.
    std::vector<UInt8> bytes;
    f.seekg(0, std::ios::end);
    const std::streamoff size = f.tellg();
    if (size < 0 || size > (64 << 20)) return ioErr;
    f.seekg(0);
    bytes.resize(static_cast<size_t>(size));
    if (size > 0) f.read(reinterpret_cast<char*>(bytes.data()), size);
    if (!f) return ioErr;
    JukeboxPreset preset;
    const OSErr err = DecodeJukeboxPreset(bytes.data(), bytes.size(), &preset);
    // A damaged block still leaves the header's settings, and perhaps the entries, in the preset.
    // They are applied below and ioErr is returned at the end; other errors go back before list or
    // settings are touched.
    if (err != noErr && err != ioErr) return err;
    if (preset.version == 3) return err;
    JukeboxSettings s = preset.settings;
    const UInt16 taken = preset.version >= 5 ? kJukeboxPresetOptionsV5 : kJukeboxPresetOptionsV4;
    // For version 4, whose mask is 0x0012, current options 0x0081 and stored 0x0210 give 0x0081 |
    // 0x0010 = 0x0091.
    s.options = static_cast<UInt16>((currentOptions & ~taken) | (s.options & taken));
    if (preset.version == 4) std::memcpy(s.colours, settings->colours, sizeof s.colours);
    if (s.fontName.empty()) {
        s.fontName = settings->fontName;
        s.fontSize = settings->fontSize;
        s.fontStyle = settings->fontStyle;
    }
    s.searchText.clear();  // the search text is not restored; hidden songs stay hidden
    if (preset.hasEntries) {
        ClearJukeboxList(*list);
        list->entries = std::move(preset.entries);
        // An order that was not read (or a damaged one) is mended into a permutation.
        list->order = preset.hasOrder ? preset.order : std::vector<SInt16>{};
        ValidatePlayOrder(*list);
        list->saved = list->order;
        list->sortColumn = s.shuffled ? 0 : s.sortColumn;
        // Tested after the order is mended. With 5 visible songs 4 is kept, while 5 or -2 becomes
        // -1.
        list->current = s.current >= -1 && s.current < list->visible ? s.current : -1;
        list->changed = false;
    }
    *settings = s;
    return err;
}
