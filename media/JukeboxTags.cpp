// ID3 tags are read and written here rather than through a tag library: the tags come from
// any file a user lists, and the library at hand reads past its buffers on ordinary tags. A
// tag is written into a copy of the song that then takes the song's place, so a failure leaves
// the song as it was.

#include "media/JukeboxTags.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "platform/toolbox/FileSpecPaths.h"
#include "shell/ExportTags.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kTagChars = 63;
constexpr size_t kId3v1Chars = 30;
constexpr size_t kId3v1Size = 128;
constexpr size_t kHeaderSize = 10;
// A tag larger than this is not read (its text frames come first; pictures follow).
constexpr size_t kMostTagBytes = 16u << 20;

// The order is the index into the per-field tables: FrameId's ids, the text pointers, and the
// offsets and widths of the old tag. A new field needs a place in each of them.
enum Field { kTitle, kArtist, kAlbum, kYear, kFieldCount };

// Frame ids of each field by the tag's major version (2, 3, 4).
const char* FrameId(int version, Field f)
{
    static const char* const kV2[] = {"TT2", "TP1", "TAL", "TYE"};
    static const char* const kV3[] = {"TIT2", "TPE1", "TALB", "TYER"};
    static const char* const kV4[] = {"TIT2", "TPE1", "TALB", "TDRC"};
    return version == 2 ? kV2[f] : version == 3 ? kV3[f] : kV4[f];
}

// Seven bits count in each byte: 00 00 02 01 is 2 * 128 + 1 = 257.
UInt32 SyncSafe(const UInt8* p) { return (UInt32(p[0] & 0x7F) << 21) | (UInt32(p[1] & 0x7F) << 14) | (UInt32(p[2] & 0x7F) << 7) | (p[3] & 0x7F); }
UInt32 BigEndian(const UInt8* p, int n)
{
    UInt32 v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}
// Fills from the last byte backwards, so 257 becomes 00 00 02 01. The value has to fit 28 bits.
void PutSyncSafe(UInt8* p, UInt32 v)
{
    for (int i = 3; i >= 0; --i, v >>= 7) p[i] = static_cast<UInt8>(v & 0x7F);
}
void PutBigEndian(UInt8* p, UInt32 v, int n)
{
    for (int i = n - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<UInt8>(v & 0xFF);
}

void AppendUtf8(std::string& out, UInt32 c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The code points of a UTF-8 text (a byte that starts no sequence stands for itself).
std::vector<UInt32> CodePoints(const std::string& text)
{
    std::vector<UInt32> out;
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<UInt8>(text[i]);
        // The lead byte's upper bits give the length. A stray continuation byte gets 1 and is
        // passed through as its own value.
        const int n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
        UInt32 c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        bool ok = i + static_cast<size_t>(n) <= text.size();
        for (int k = 1; ok && k < n; ++k) {
            const auto t = static_cast<UInt8>(text[i + static_cast<size_t>(k)]);
            ok = (t & 0xC0) == 0x80;
            c = (c << 6) | (t & 0x3F);
        }
        // Just one byte is consumed after a broken sequence, so the next byte gets its own chance:
        // E9 41 yields 0xE9 and then 0x41.
        if (!ok) {
            out.push_back(b);
            ++i;
        } else {
            out.push_back(c);
            i += static_cast<size_t>(n);
        }
    }
    return out;
}

// A text frame's body as UTF-8: its encoding byte, then the text up to its first terminator,
// at most kTagChars characters.
std::string DecodeText(const UInt8* p, size_t n)
{
    std::string out;
    if (n == 0) return out;
    const UInt8 encoding = p[0];
    ++p;
    --n;
    size_t characters = 0;
    // Encoding 1 is UTF-16 with a byte order mark and 2 is big-endian without one. Encoding 1
    // lacking its mark is read as big-endian too.
    if (encoding == 1 || encoding == 2) {
        bool little = false;
        size_t i = 0;
        if (encoding == 1 && n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
            little = p[0] == 0xFF;
            i = 2;
        }
        for (; i + 1 < n && characters < kTagChars; i += 2, ++characters) {
            UInt32 c = little ? (p[i] | (p[i + 1] << 8)) : ((p[i] << 8) | p[i + 1]);
            if (c == 0) break;
            if (c >= 0xD800 && c < 0xDC00 && i + 3 < n) {
                const UInt32 low = little ? (p[i + 2] | (p[i + 3] << 8)) : ((p[i + 2] << 8) | p[i + 3]);
                if (low >= 0xDC00 && low < 0xE000) {
                    // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step over the
                    // low half makes the pair count as one character.
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    i += 2;
                } else {
                    // The unit after an unpaired half is not consumed and is decoded on its own in
                    // the next turn.
                    c = 0xFFFD;
                }
            } else if (c >= 0xD800 && c < 0xE000) {
                c = 0xFFFD;
            }
            AppendUtf8(out, c);
        }
    } else if (encoding == 3) {
        size_t end = 0;
        while (end < n && p[end]) ++end;
        // Goes through code points so that the limit counts characters and cannot cut a sequence
        // in two.
        const std::vector<UInt32> points = CodePoints(std::string(reinterpret_cast<const char*>(p), end));
        for (size_t k = 0; k < points.size() && k < kTagChars; ++k) AppendUtf8(out, points[k]);
    } else {
        // Encoding 0 and any unknown one are read as Latin-1, where a byte equals its code point.
        for (size_t i = 0; i < n && p[i] && characters < kTagChars; ++i, ++characters) AppendUtf8(out, p[i]);
    }
    return out;
}

// Undoes unsynchronisation: every 0xFF 0x00 becomes 0xFF.
std::vector<UInt8> Resynchronise(const UInt8* p, size_t n)
{
    // FF 00 E0 becomes FF E0. Just one zero after an FF is dropped, so FF 00 00 keeps its second
    // zero.
    std::vector<UInt8> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        out.push_back(p[i]);
        if (p[i] == 0xFF && i + 1 < n && p[i + 1] == 0x00) ++i;
    }
    return out;
}

// The body is held with its encoding byte, and the flags are empty for version 2. BuildId3v2 can
// so write back frames that were not edited, such as pictures, without having to understand them.
struct Frame {
    std::string id;
    std::vector<UInt8> flags;  // as stored (v2.3 and v2.4)
    std::vector<UInt8> body;
};

struct Id3v2 {
    int version = 0;  // 0: no tag
    // Refers to the stored bytes, before unsynchronisation is undone, because WriteId3Tags uses it
    // to find where the audio begins.
    size_t totalSize = 0;  // header, body and footer as they lie at the head of the file
    std::vector<Frame> frames;
};

// The tag at the head of a file's bytes, with its frames; a damaged tag yields the frames read
// before the damage.
Id3v2 ParseId3v2(const std::vector<UInt8>& file)
{
    Id3v2 tag;
    if (file.size() < kHeaderSize || std::memcmp(file.data(), "ID3", 3) != 0) return tag;
    const int version = file[3];
    const UInt8 flags = file[5];
    // A size byte with its top bit set also counts as no tag, since sync-safe numbers leave that
    // bit clear.
    if (version < 2 || version > 4 || (file[6] | file[7] | file[8] | file[9]) & 0x80) return tag;
    const size_t size = SyncSafe(file.data() + 6);
    tag.version = version;
    // Set before the frames are read, so that a damaged tag can still be stepped over whole. A
    // version 4 footer adds another ten bytes: a size of 1000 then gives 1020. The length of the
    // data limits it.
    tag.totalSize = std::min(file.size(), kHeaderSize + size + ((version == 4 && (flags & 0x10)) ? kHeaderSize : 0));
    if (size > kMostTagBytes) return tag;
    const size_t bodySize = std::min(size, file.size() - kHeaderSize);
    std::vector<UInt8> body(file.begin() + kHeaderSize, file.begin() + static_cast<std::ptrdiff_t>(kHeaderSize + bodySize));
    // Before version 4 unsynchronisation covers the whole tag.
    if ((flags & 0x80) && version < 4) body = Resynchronise(body.data(), body.size());
    size_t at = 0;
    if (flags & 0x40 && version >= 3) {
        if (body.size() < 4) return tag;
        // Version 3 leaves the four size bytes out of the extended header's size, version 4 counts
        // them in. A stored 6 in version 3 therefore puts the first frame at 10.
        const size_t extended = version == 3 ? BigEndian(body.data(), 4) + 4 : SyncSafe(body.data());
        at = extended;
    }
    const size_t idLength = version == 2 ? 3 : 4;
    const size_t frameHeader = version == 2 ? 6 : 10;
    // With a whole frame header left, the subtraction that tests the frame's size further down
    // cannot wrap.
    while (at + frameHeader <= body.size()) {
        const UInt8* h = body.data() + at;
        if (h[0] == 0) break;  // padding
        for (size_t k = 0; k < idLength; ++k)
            if (!((h[k] >= 'A' && h[k] <= 'Z') || (h[k] >= '0' && h[k] <= '9'))) return tag;
        // The same bytes mean different sizes: 00 00 01 00 is 256 in version 3 and 128 in version
        // 4.
        const size_t frameSize = version == 2 ? BigEndian(h + 3, 3) : version == 3 ? BigEndian(h + 4, 4) : SyncSafe(h + 4);
        if (frameSize > body.size() - at - frameHeader) return tag;
        Frame f;
        f.id.assign(reinterpret_cast<const char*>(h), idLength);
        if (version > 2) f.flags.assign(h + 8, h + 10);
        f.body.assign(h + frameHeader, h + frameHeader + frameSize);
        tag.frames.push_back(std::move(f));
        at += frameHeader + frameSize;
    }
    return tag;
}

// A frame's text when it is plain text: frames that are compressed, encrypted or carry a group
// or length byte before their text are not read.
bool FrameText(const Id3v2& tag, const Frame& f, std::string* text)
{
    std::vector<UInt8> body = f.body;
    // On a refusal *text stays as it was, so ParseId3Bytes can go on to another frame with the
    // same id.
    if (tag.version == 3 && !f.flags.empty() && (f.flags[1] & 0xE0)) return false;
    if (tag.version == 4 && !f.flags.empty()) {
        if (f.flags[1] & 0x0D) return false;  // group, compression, encryption, data length
        // Version 4 marks unsynchronisation frame by frame, which is why ParseId3v2 leaves it
        // alone there.
        if (f.flags[1] & 0x02) body = Resynchronise(body.data(), body.size());
    }
    *text = DecodeText(body.data(), body.size());
    return true;
}

// For the fixed fields of the old tag, padded with zeros or spaces. The bytes are taken as Latin-1
// and returned as UTF-8; a field of blanks becomes empty.
std::string Trimmed(const UInt8* p, size_t n)
{
    size_t end = 0;
    while (end < n && p[end]) ++end;
    while (end > 0 && p[end - 1] == ' ') --end;
    std::string out;
    for (size_t i = 0; i < end; ++i) AppendUtf8(out, p[i]);
    return out;
}

bool ReadFile(const std::string& path, std::vector<UInt8>* bytes)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    bytes->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return !f.bad();
}

// Takes the plainest encoding that holds the text: Latin-1 when every code point is below 0x100,
// otherwise UTF-8 in version 4 and little-endian UTF-16 with a mark in versions 2 and 3, which do
// not define encoding 3. No terminator is added, as the frame size ends the text.
std::vector<UInt8> EncodeText(int version, const std::string& text)
{
    const std::vector<UInt32> points = CodePoints(text);
    std::vector<UInt8> out;
    const bool latin = std::all_of(points.begin(), points.end(), [](UInt32 c) { return c < 0x100; });
    if (latin) {
        out.push_back(0);
        for (UInt32 c : points) out.push_back(static_cast<UInt8>(c));
    } else if (version == 4) {
        out.push_back(3);
        out.insert(out.end(), text.begin(), text.end());
    } else {
        out.push_back(1);
        out.push_back(0xFF);
        out.push_back(0xFE);
        for (UInt32 c : points) {
            if (c >= 0x10000) {
                const UInt32 v = c - 0x10000;
                // 0x1F600 splits into D83D and DE00, written low byte first as 3D D8 00 DE.
                const UInt32 units[2] = {0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF)};
                for (UInt32 u : units) {
                    out.push_back(static_cast<UInt8>(u & 0xFF));
                    out.push_back(static_cast<UInt8>(u >> 8));
                }
            } else {
                out.push_back(static_cast<UInt8>(c & 0xFF));
                out.push_back(static_cast<UInt8>(c >> 8));
            }
        }
    }
    return out;
}

// Writes the frames in the form of the tag's own version. The header flags are 0, which fits
// version 2 and 3 bodies that ParseId3v2 has already resynchronised; an extended header or footer
// is not carried over.
std::vector<UInt8> BuildId3v2(const Id3v2& tag)
{
    const int version = tag.version;
    std::vector<UInt8> body;
    for (const Frame& f : tag.frames) {
        body.insert(body.end(), f.id.begin(), f.id.end());
        UInt8 size[4];
        if (version == 2) {
            PutBigEndian(size, static_cast<UInt32>(f.body.size()), 3);
            body.insert(body.end(), size, size + 3);
        } else {
            if (version == 3) PutBigEndian(size, static_cast<UInt32>(f.body.size()), 4);
            else PutSyncSafe(size, static_cast<UInt32>(f.body.size()));
            body.insert(body.end(), size, size + 4);
            const std::vector<UInt8> flags = f.flags.size() == 2 ? f.flags : std::vector<UInt8>{0, 0};
            body.insert(body.end(), flags.begin(), flags.end());
        }
        body.insert(body.end(), f.body.begin(), f.body.end());
    }
    body.resize(body.size() + 256, 0);  // room for the next edit without moving the audio
    std::vector<UInt8> out = {'I', 'D', '3', static_cast<UInt8>(version), 0, 0, 0, 0, 0, 0};
    // The size leaves out the ten header bytes and includes the padding.
    PutSyncSafe(out.data() + 6, static_cast<UInt32>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Clearing first removes the rest of a longer old text. A text that fills the width has no
// terminator, and characters above 0xFF become question marks.
void PutId3v1Field(UInt8* p, const std::string& text, size_t width)
{
    std::memset(p, 0, width);
    const std::vector<UInt32> points = CodePoints(text);
    for (size_t i = 0; i < points.size() && i < width; ++i) p[i] = points[i] < 0x100 ? static_cast<UInt8>(points[i]) : '?';
}

}  // namespace

// Reads the leading tag and the tail without loading the audio, and leaves the decoding to
// ParseId3Bytes. A readable song without tags gives noErr and empty texts.
OSErr ReadId3Tags(const std::string& path, SongTags* tags)
{
    *tags = SongTags{};
    if (path.empty()) return -43;
    std::ifstream f(path, std::ios::binary);
    if (!f) return -43;
    // The head as far as its tag says it reaches, and the last 128 bytes.
    std::vector<UInt8> head(kHeaderSize);
    f.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(f.gcount()));
    if (head.size() == kHeaderSize && std::memcmp(head.data(), "ID3", 3) == 0) {
        const size_t size = std::min<size_t>(SyncSafe(head.data() + 6), kMostTagBytes);
        head.resize(kHeaderSize + size);
        f.read(reinterpret_cast<char*>(head.data() + kHeaderSize), static_cast<std::streamsize>(size));
        head.resize(kHeaderSize + static_cast<size_t>(f.gcount()));
    }
    // A short read above leaves the fail bit set, and the seek and read below would then fail as
    // well.
    f.clear();
    std::vector<UInt8> tail;
    f.seekg(0, std::ios::end);
    const auto end = static_cast<std::streamoff>(f.tellg());
    if (end >= static_cast<std::streamoff>(kId3v1Size)) {
        tail.resize(kId3v1Size);
        f.seekg(end - static_cast<std::streamoff>(kId3v1Size));
        f.read(reinterpret_cast<char*>(tail.data()), static_cast<std::streamsize>(kId3v1Size));
        if (f.gcount() != static_cast<std::streamsize>(kId3v1Size)) tail.clear();
    }
    ParseId3Bytes(head, tail, tags);
    return noErr;
}

// For each field the first frame of the leading tag that yields text wins, and later frames with
// the same id are passed over.
void ParseId3Bytes(const std::vector<UInt8>& head, const std::vector<UInt8>& tail, SongTags* tags)
{
    *tags = SongTags{};
    std::string* fields[kFieldCount] = {&tags->title, &tags->artist, &tags->album, &tags->year};
    const Id3v2 tag = ParseId3v2(head);
    if (tag.version) {
        for (int k = 0; k < kFieldCount; ++k)
            for (const Frame& f : tag.frames)
                if (f.id == FrameId(tag.version, static_cast<Field>(k)) && fields[k]->empty()) FrameText(tag, f, fields[k]);
        if (tag.version == 4 && tags->year.empty())
            for (const Frame& f : tag.frames)
                if (f.id == "TYER") FrameText(tag, f, &tags->year);
        // A recording time's year.
        if (tag.version == 4) {
            const std::vector<UInt32> points = CodePoints(tags->year);
            // 2004-05-01 is cut to 2004; four characters or fewer stay as they are.
            if (points.size() > 4) {
                tags->year.clear();
                for (size_t k = 0; k < 4; ++k) AppendUtf8(tags->year, points[k]);
            }
        }
    }
    // The older tag at the end fills what the newer one lacks.
    if (tail.size() == kId3v1Size && std::memcmp(tail.data(), "TAG", 3) == 0) {
        const UInt8* v1 = tail.data();
        const std::string texts[kFieldCount] = {Trimmed(v1 + 3, 30), Trimmed(v1 + 33, 30), Trimmed(v1 + 63, 30),
                                                Trimmed(v1 + 93, 4)};
        for (int k = 0; k < kFieldCount; ++k)
            if (fields[k]->empty()) *fields[k] = texts[k];
    }
}

// Rebuilds the song in memory as new leading tag, unchanged audio and patched old tag, then
// replaces the file. An empty text leaves that field of the existing tags alone, so a field cannot
// be cleared this way.
OSErr WriteId3Tags(const std::string& path, const SongTags& tags)
{
    std::vector<UInt8> file;
    if (path.empty() || access(path.c_str(), W_OK) != 0 || !ReadFile(path, &file)) return -61;
    Id3v2 tag = ParseId3v2(file);
    const bool hadV2 = tag.version != 0;
    // The last 128 bytes count as an old tag when they lie wholly behind the leading one, which
    // keeps audioEnd from falling below tag.totalSize.
    const bool hadV1 = file.size() >= kId3v1Size + tag.totalSize &&
                       std::memcmp(file.data() + file.size() - kId3v1Size, "TAG", 3) == 0;
    const bool longText = tags.title.size() > kId3v1Chars || tags.artist.size() > kId3v1Chars ||
                          tags.album.size() > kId3v1Chars;
    // A song that has just the old tag keeps just that one, unless a text exceeds 30 bytes and
    // might be cut there.
    const bool writeV2 = hadV2 || !hadV1 || longText;
    const std::string* texts[kFieldCount] = {&tags.title, &tags.artist, &tags.album, &tags.year};

    std::vector<UInt8> out;
    if (writeV2) {
        if (!hadV2) {
            tag.version = 3;
            tag.frames.clear();
        }
        for (int k = 0; k < kFieldCount; ++k) {
            if (texts[k]->empty()) continue;
            const std::string id = FrameId(tag.version, static_cast<Field>(k));
            // All frames of this id go before the new one is appended, so repeated edits do not
            // pile up.
            tag.frames.erase(std::remove_if(tag.frames.begin(), tag.frames.end(), [&](const Frame& f) { return f.id == id; }),
                             tag.frames.end());
            Frame f;
            f.id = id;
            if (tag.version > 2) f.flags = {0, 0};
            f.body = EncodeText(tag.version, *texts[k]);
            tag.frames.push_back(std::move(f));
        }
        out = BuildId3v2(tag);
    }
    const size_t audioEnd = file.size() - (hadV1 ? kId3v1Size : 0);
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(tag.totalSize),
               file.begin() + static_cast<std::ptrdiff_t>(audioEnd));
    if (hadV1) {
        // Patched as a copy, so the bytes outside the four fields stay as they were.
        UInt8 v1[kId3v1Size];
        std::memcpy(v1, file.data() + audioEnd, kId3v1Size);
        const size_t at[kFieldCount] = {3, 33, 63, 93};
        const size_t width[kFieldCount] = {30, 30, 30, 4};
        for (int k = 0; k < kFieldCount; ++k)
            if (!texts[k]->empty()) PutId3v1Field(v1 + at[k], *texts[k], width[k]);
        out.insert(out.end(), v1, v1 + kId3v1Size);
    }
    // Written beside the song and put in its place only once whole.
    const std::string temporary = path + ".tagging";
    {
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) return -61;
        size_t done = 0;
        // write may take fewer bytes than asked, so it is repeated from where it stopped.
        while (done < out.size()) {
            const ssize_t n = write(fd, out.data() + done, out.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        // The data should reach the disk before the rename makes it the song; otherwise a crash
        // could leave the song's name on incomplete contents.
        const bool ok = done == out.size() && fsync(fd) == 0;
        close(fd);
        if (!ok) {
            unlink(temporary.c_str());
            return -61;
        }
    }
    std::error_code ec;
    // The new file was created with mode 0644 at most, so the song's own permissions are copied
    // while it still lies under its name.
    const fs::perms mode = fs::status(path, ec).permissions();
    if (!ec) fs::permissions(temporary, mode, ec);
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return -61;
    }
    return noErr;
}

bool HasId3Tags(const JukeboxEntry& entry)
{
    const OSType type = entry.fileType;
    if (type == 0x6D730055) return true;  // 'ms' 0 'U'
    // MPG3, which ScanJukeboxFile sets for an .mp3 file together with the decoder kind, passes;
    // MooV fails at its second letter.
    const bool mpegType = ((type >> 24) & 0xFF) == 'M' && ((type >> 16) & 0xFF) == 'P' && type != FourCharCode(".MP4");
    return mpegType && (entry.kind == kJukeboxKindMovie || entry.kind == kJukeboxKindMp3Movie ||
                        entry.kind == kJukeboxKindDecoder);
}

OSErr WriteEntryId3Tags(const JukeboxEntry& entry)
{
    // Year 0 stands for none and becomes an empty text, so WriteId3Tags leaves the song's own year
    // in place.
    SongTags tags{entry.title, entry.artist, entry.album, entry.year ? std::to_string(entry.year) : std::string()};
    return WriteId3Tags(entry.path, tags);
}

OSErr TagExportedFile(const FSSpec* spec)
{
    const ExportTagTexts texts = ReadExportTags();
    // An empty export title switches tagging off. Otherwise it is not used any further: the title
    // written is the file's name without its extension, cut to 63 bytes.
    if (texts.title.empty()) return noErr;
    SongTags tags;
    const std::string path = toolbox::SpecPath(spec);
    tags.title = fs::path(path).stem().string().substr(0, 63);
    tags.artist = texts.artist;
    tags.album = texts.album;
    tags.year = texts.year;
    if (tags.year.empty()) tags.year = CurrentYearText();
    return WriteId3Tags(path, tags);
}
