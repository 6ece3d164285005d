/*
 * Saves the jukebox's play order as an XML playlist and turns such a file back into song paths.
 * Saving runs from the dialog through a callback that settles the extension to a writer that sends
 * a fixed head, one escaped entry per song and a fixed tail to the open document file. Loading
 * takes the whole file into memory, picks out the media entries, decodes their references and
 * resolves each against the playlist's folder. Putting the paths into a list is a separate step
 * for the caller. Reading goes through the shared gDocumentFile, whose earlier reference number is
 * put back afterwards.
 */
#include "songdb/Playlists.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "media/JukeboxScan.h"
#include "platform/toolbox/FileSpecPaths.h"
#include "shell/FileLayer.h"
#include "shell/ResultCodes.h"
#include "songdb/DocumentFile.h"
#include "songdb/KnownFiles.h"
#include "songdb/OpenSave.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHead =
    "<?wpl version=\"1.0\"?>\n<smil>\n<head>\n<meta name=\"Generator\" content=\"Velto -- 12.0.7601.17514\"/>\n"
    "<meta name=\"ItemCount\" content=\"0\"/>\n<title>";
constexpr std::string_view kBodyStart = "</title>\n</head>\n<body>\n<seq>\n";
// Used by the writer and the reader alike: an entry is found only by this exact text, so changing
// it also changes which files can be read.
constexpr std::string_view kMediaStart = "<media src=\"";
constexpr std::string_view kMediaEnd = "\"/>\n";
constexpr std::string_view kTail = "</seq>\n</body>\n</smil>";

// The length of the UTF-8 sequence that starts at `at`, or 0 when it is not a valid one
// (overlong forms, surrogates and code points past U+10FFFF are not).
size_t Utf8SequenceLength(std::string_view s, size_t at)
{
    // Bytes are taken as unsigned, since a plain char may be negative and would fail the range
    // tests.
    const auto b = [&](size_t i) { return static_cast<UInt8>(s[i]); };
    const UInt8 c = b(at);
    if (c < 0x80) return 1;
    size_t n = 0;
    UInt32 code = 0;
    // C0 and C1 could only begin overlong forms and F5 upwards only code points past U+10FFFF, so
    // they are refused as first bytes.
    if (c >= 0xC2 && c <= 0xDF) n = 2, code = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, code = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, code = c & 0x07;
    else return 0;
    // Must come before the loop, which would otherwise read past the end of a sequence cut off by
    // the end of the text.
    if (at + n > s.size()) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((b(at + i) & 0xC0) != 0x80) return 0;
        code = code << 6 | (b(at + i) & 0x3F);
    }
    // Catches what the first byte lets through: E0 80 80 decodes to 0 in three bytes, ED A0 80 to
    // the surrogate D800, F4 90 80 80 to 0x110000.
    if ((n == 3 && code < 0x800) || (n == 4 && code < 0x10000) || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return n;
}

bool IsValidUtf8(std::string_view s)
{
    // An empty text passes. Every accepted sequence is at least one byte long, so the loop always
    // moves on.
    for (size_t i = 0; i < s.size();) {
        const size_t n = Utf8SequenceLength(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// Does not check the code itself; ReferenceCode has already refused surrogates and anything past
// 0x10FFFF. For example 0xE9 becomes the two bytes C3 A9.
void AppendUtf8(std::string& out, UInt32 code)
{
    if (code < 0x80) out.push_back(static_cast<char>(code));
    else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | code >> 6));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | code >> 12));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | code >> 18));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

int DigitValue(char c, bool hex)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The character of the reference between an ampersand and its semicolon ("#38", "#x26",
// "amp"), or 0 for one that is left as written.
UInt32 ReferenceCode(std::string_view body)
{
    // Names are compared exactly, so "AMP" is unknown and stays as written.
    if (body == "amp") return '&';
    if (body == "apos") return '\'';
    if (body == "lt") return '<';
    if (body == "gt") return '>';
    if (body == "quot") return '"';
    if (body.size() < 2 || body[0] != '#') return 0;
    const bool hex = body[1] == 'x' || body[1] == 'X';
    const size_t first = hex ? 2 : 1;
    if (first >= body.size()) return 0;
    UInt64 code = 0;
    for (size_t i = first; i < body.size(); ++i) {
        const int d = DigitValue(body[i], hex);
        if (d < 0) return 0;
        code = code * (hex ? 16 : 10) + static_cast<UInt64>(d);
        // Tested after each digit, so the sum stays small and cannot overflow however many digits
        // follow.
        if (code > 0x10FFFF) return 0;
    }
    if (code >= 0xD800 && code <= 0xDFFF) return 0;
    return static_cast<UInt32>(code);
}

// Beyond "#1114111" and "#x0010FFFF" a reference is no character anyway.
constexpr size_t kLongestReference = 12;

// Only the last extension goes: "a.b.wpl" gives "a.b".
std::string SpecLeafStem(const FSSpec* spec)
{
    const fs::path p(toolbox::SpecPath(spec));
    return p.stem().string();
}

// Upper and lower case count the same. A name that is nothing but ".wpl" has no extension by the
// rules of std::filesystem, so it gets a second one when saved.
bool HasPlaylistExtension(const std::string& name)
{
    std::string ext = fs::path(name).extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".wpl";
}

// stat follows symbolic links, so a link to a file counts as a file; a folder or a missing path
// does not.
bool IsRegularFile(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Carries the arguments of WritePlaylist through the untyped pointer of WriteNewFile. It owns
// nothing, so the spec and the list must outlive the write.
struct PlaylistWrite {
    const FSSpec* spec;
    const JukeboxList* list;
};

OSErr WritePlaylistToDocument(void* argument)
{
    const auto* w = static_cast<const PlaylistWrite*>(argument);
    return WritePlaylist(w->spec, *w->list, EntryCount(*w->list));
}

OSErr WriteChosenPlaylist(FSSpec* chosen, SaveChoiceContext* context)
{
    // The extension is added on a copy, so the caller's spec keeps the name as it was picked.
    FSSpec target = *chosen;
    std::string path = toolbox::SpecPath(chosen);
    if (!HasPlaylistExtension(path)) {
        path += ".wpl";
        // This error is returned as it is, unlike one from WriteNewFile, because nothing has shown
        // it yet.
        if (const OSErr err = toolbox::SpecFromPath(path, &target); err != noErr) return err;
    }
    PlaylistWrite w{&target, static_cast<const JukeboxList*>(context->data)};
    const OSErr err = WriteNewFile(&target, kPlaylistFileType, WritePlaylistToDocument, &w);
    // WriteNewFile has shown a failure already.
    return err == noErr ? noErr : kAlreadyReportedErr;
}

// Reads the open document file whole and closes it.
OSErr ReadOpenPlaylist(const std::string& folder, std::vector<std::string>* paths)
{
    OSErr err = noErr;
    const UInt64 size = DocumentBytesLeft();
    std::string text;
    // The size is tested before the buffer is made, so an oversized file costs no memory.
    if (size > kMaxPlaylistBytes) err = kPlaylistTooLargeErr;
    else {
        text.resize(static_cast<size_t>(size));
        if (size) err = ReadDocumentBytes(text.data(), static_cast<UInt32>(size));
    }
    // Reached after success and failure alike, so no path out of here leaves the file open. The
    // text is in memory by now and parsing no longer needs it.
    CloseDocumentFile();
    std::vector<std::string> sources;
    if (err == noErr) err = ReadPlaylistEntries(text, &sources);
    if (err != noErr) return err;
    paths->reserve(sources.size());
    for (const std::string& s : sources) paths->push_back(ResolvePlaylistPath(folder, s));
    return noErr;
}

}  // namespace

bool IsPlaylistText(std::string_view text)
{
    for (char c : text) {
        const auto b = static_cast<UInt8>(c);
        // Bytes from 0x80 up pass this test and are judged by the UTF-8 check below.
        if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F) return false;
    }
    return IsValidUtf8(text);
}

std::string EscapeXmlText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // Going byte by byte is enough: the five characters are ASCII, and no byte of a longer UTF-8
    // sequence has an ASCII value.
    for (char c : text) {
        switch (c) {
        case '&': out += "&#38;"; break;
        case '<': out += "&#60;"; break;
        case '>': out += "&#62;"; break;
        // The reader ends a path at the first double quote, so one written plainly would cut the
        // path off there.
        case '"': out += "&#34;"; break;
        case '\'': out += "&#39;"; break;
        default: out.push_back(c); break;
        }
    }
    return out;
}

OSErr WriteXmlTextItem(std::string_view prefix, std::string_view text, std::string_view suffix, size_t limit)
{
    // The limit applies to the text before escaping: 259 ampersands pass as a path, although they
    // take 1295 bytes in the file.
    if (text.size() > limit) return kPathTooLongErr;
    if (!IsPlaylistText(text)) return kPlaylistPathErr;
    std::string item;
    item.reserve(prefix.size() + text.size() + suffix.size() + 16);
    item.append(prefix);
    item.append(EscapeXmlText(text));
    item.append(suffix);
    return WriteDocumentBytes(item.data(), static_cast<UInt32>(item.size()));
}

OSErr WritePlaylist(const FSSpec* spec, const JukeboxList& list, SInt32 count)
{
    OSErr err = WriteXmlTextItem(kHead, SpecLeafStem(spec), kBodyStart, kPlaylistTitleLimit);
    for (SInt32 p = 0; err == noErr && p < count; ++p) {
        // The position in play order is turned into an index into the entries, so the file lists
        // the songs as they play.
        const SInt32 index = EntryOfPosition(list, p);
        // A position that leads to no entry is left out and the rest is still written.
        if (index < 0 || index >= EntryCount(list)) continue;
        err = WriteXmlTextItem(kMediaStart, list.entries[static_cast<size_t>(index)].path, kMediaEnd, kPlaylistPathLimit);
    }
    if (err == noErr) err = WriteDocumentBytes(kTail.data(), static_cast<UInt32>(kTail.size()));
    return err;
}

OSErr SavePlaylistAs(const JukeboxList& list, const std::string& defaultName)
{
    std::string name = defaultName.empty() ? std::string("Jukebox") : defaultName;
    // Cut to 250 bytes first, the name with its extension is at most 254 and fits a Str255, so the
    // extension is never what gets lost.
    if (!HasPlaylistExtension(name)) name = name.substr(0, 250) + ".wpl";
    Str255 pname{};
    pname[0] = static_cast<UInt8>(std::min<size_t>(name.size(), 255));
    std::memcpy(pname + 1, name.data(), pname[0]);
    SaveChoiceContext context{};
    // The const is dropped only to pass through the context; WriteChosenPlaylist casts it back and
    // only reads the list.
    context.data = const_cast<JukeboxList*>(&list);
    FSSpec result{};
    return ChooseFileToSaveThen(&kPlaylistFileType, 1, kKnownSavePreset, pname, &result, nullptr, kKnownSavePreset,
                                WriteChosenPlaylist, &context);
}

std::string DecodeXmlReferences(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '&') {
            out.push_back(value[i]);
            continue;
        }
        const size_t semicolon = value.find(';', i + 1);
        // The length test keeps a stray ampersand from pairing with a semicolon far along in the
        // text.
        if (semicolon != std::string_view::npos && semicolon - i - 1 <= kLongestReference) {
            if (const UInt32 code = ReferenceCode(value.substr(i + 1, semicolon - i - 1)); code != 0) {
                AppendUtf8(out, code);
                // The loop's own step then passes the semicolon. Decoded characters are not looked
                // at again, so "&#38;lt;" gives "&lt;" and not "<".
                i = semicolon;
                continue;
            }
        }
        // Only the ampersand is copied here; what follows it goes through the loop as ordinary
        // text.
        out.push_back('&');
    }
    return out;
}

OSErr ReadPlaylistEntries(std::string_view text, std::vector<std::string>* sources)
{
    sources->clear();
    // Entries gather here and reach the caller only at the end, so an error halfway leaves the
    // caller's list empty.
    std::vector<std::string> found;
    for (size_t at = text.find(kMediaStart); at != std::string_view::npos; at = text.find(kMediaStart, at)) {
        const size_t start = at + kMediaStart.size();
        const size_t end = text.find('"', start);
        if (end == std::string_view::npos) return kPlaylistDamagedErr;
        // Tested before adding, so a file with exactly the maximum number of entries is still
        // read.
        if (found.size() >= static_cast<size_t>(kJukeboxMaxEntries)) return kPlaylistTooLargeErr;
        std::string value = DecodeXmlReferences(text.substr(start, end - start));
        // Checked after decoding, on the bytes that will form the path. A zero byte would end the
        // path early in calls that take a C string, such as stat.
        if (value.find('\0') != std::string::npos || !IsValidUtf8(value)) return kPlaylistDamagedErr;
        found.push_back(std::move(value));
        at = end + 1;
    }
    // Something that is no playlist at all must not empty the list.
    if (found.empty() && text.find("<smil") == std::string_view::npos) return kPlaylistDamagedErr;
    *sources = std::move(found);
    return noErr;
}

std::string ResolvePlaylistPath(const std::string& folder, const std::string& source)
{
    const auto resolve = [&](const std::string& s) {
        fs::path p(s);
        // With the folder "/music/lists", the entry "../a.mp3" becomes "/music/a.mp3".
        if (p.is_relative()) p = fs::path(folder) / p;
        return p.lexically_normal().string();
    };
    std::string path = resolve(source);
    // A backslash is an ordinary file-name character on POSIX systems, so the path as written wins
    // when it names a file.
    if (source.find('\\') != std::string::npos && !IsRegularFile(path)) {
        std::string slashed = source;
        for (char& c : slashed)
            if (c == '\\') c = '/';
        // The slashed form is taken only when it names a file; otherwise the path as written is
        // returned, and a later error shows that one.
        if (const std::string other = resolve(slashed); IsRegularFile(other)) path = other;
    }
    return path;
}

OSErr ReadPlaylistFile(const FSSpec* spec, std::vector<std::string>* paths)
{
    paths->clear();
    const SInt16 saved = gDocumentFile.refNum;
    OSErr err = OpenDocumentFile(spec, kFileReadPermission);
    if (err == noErr) err = ReadOpenPlaylist(fs::path(toolbox::SpecPath(spec)).parent_path().string(), paths);
    // Restored whether or not the open succeeded, so the document file in use before the call is
    // current again.
    gDocumentFile.refNum = saved;
    if (err != noErr) paths->clear();
    return err;
}

OSErr ChoosePlaylistSongs(std::vector<std::string>* paths)
{
    paths->clear();
    static const OSType kTypes[] = {kPlaylistFileType, FourCharCode("****")};
    FileDialogReply reply{};
    SInt16 saved = 0;
    OSErr err = ChooseAndOpenFile(&reply, kTypes, 2, &saved, nullptr, kKnownSavePreset);
    if (err == noErr) err = ReadOpenPlaylist(fs::path(toolbox::SpecPath(&reply.spec)).parent_path().string(), paths);
    gDocumentFile.refNum = saved;
    if (err != noErr) paths->clear();
    return err;
}

OSErr AddPlaylistSongs(JukeboxList& list, const std::vector<std::string>& paths, std::string* failedPath)
{
    OSErr first = noErr;
    // Keeps the first error with its path; later ones are dropped.
    const auto note = [&](OSErr err, const std::string& path) {
        if (first != noErr) return;
        first = err;
        if (failedPath) *failedPath = path;
    };
    JukeboxScan scan;
    // The running time starts from the songs already listed, so the new ones are counted on top of
    // them.
    scan.totalSeconds = TotalListSeconds(list);
    for (const std::string& path : paths) {
        // Tested once per path, so a full list is an error only when there is still a song to add.
        if (EntryCount(list) >= kJukeboxMaxEntries) {
            note(kPlaylistTooLargeErr, path);
            break;
        }
        if (!IsRegularFile(path)) {
            note(fnfErr, path);
            continue;
        }
        // Only a negative result is an error; a file the scan passes over goes by without a note.
        if (const SInt32 r = ScanJukeboxFile(list, scan, path); r < 0) note(static_cast<OSErr>(r), path);
    }
    return first;
}
