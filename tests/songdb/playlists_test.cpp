// Playlists: the fixed text the writer produces, the reader of any program's media entries with
// its references and relative paths, and a jukebox list going out to a file and coming back.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media/JukeboxList.h"
#include "media/JukeboxScan.h"
#include "platform/toolbox/FileSpecPaths.h"
#include "platform/win32/CommDlg.h"
#include "shell/ResultCodes.h"
#include "songdb/DocumentFile.h"
#include "songdb/Playlists.h"
#include "tests/media/audio_file_fixture.h"

namespace fs = std::filesystem;
using velto::test::MediaTempPath;
using velto::test::RunSox;

namespace {

// Nothing here touches the disk, so a song may name a file that does not exist. The title is the
// last part of the path: "/music/first.wav" gives "first.wav".
JukeboxEntry SongAt(const std::string& path)
{
    JukeboxEntry e;
    e.path = path;
    e.kind = kJukeboxKindPcm;
    e.title = fs::path(path).filename().string();
    return e;
}

// Binary mode keeps the bytes as given, line ends included. The stream closes when the function
// returns, so the file is complete before a reader opens it.
void WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A path that cannot be converted is recorded as a failure and the run goes on with whatever the
// spec then holds. ASSERT_EQ cannot be used here, because it returns without a value and this
// function has one to return.
FSSpec SpecOf(const fs::path& path)
{
    FSSpec spec{};
    EXPECT_EQ(toolbox::SpecFromPath(path.string(), &spec), noErr);
    return spec;
}

// Every file dialog answers with the path given; an empty path cancels.
void AnswerFileDialogsWith(const std::string& path)
{
    // The lambda holds its own copy of the path, since it runs later, when the caller's temporary
    // string is gone. The hook stays in force until another replaces it, so callers end with
    // SetFileDialogHook(nullptr).
    velto::win32::SetFileDialogHook([path](const velto::win32::FileDialogRequest&, std::string* out, DWORD*) {
        *out = path;
        return !path.empty();
    });
}

}  // namespace

// The songs exist as list entries alone. Position -1 appends and position 0 puts a song in front,
// so the third song added is the first one written.
TEST(Playlists, WritesTheFixedLayoutWithTheSongsInPlayOrderAndTheTextEscaped)
{
    JukeboxList list;
    ASSERT_EQ(AddJukeboxEntry(list, -1, SongAt("/music/Tom & Jerry/<1> \"A\".wav")), noErr);
    ASSERT_EQ(AddJukeboxEntry(list, -1, SongAt("/music/Caf\xC3\xA9/Rock'n'Roll.wav")), noErr);
    ASSERT_EQ(AddJukeboxEntry(list, 0, SongAt("/music/first.wav")), noErr);  // plays first
    const FSSpec spec = SpecOf("/tmp/Caf\xC3\xA9 & Bar.wpl");
    std::vector<UInt8> bytes;
    // The document goes to the vector instead of a file. The vector must outlive the open
    // document, which holds its address, and it is read here only after the close.
    OpenDocumentMemoryForWrite(&bytes);
    ASSERT_EQ(WritePlaylist(&spec, list, EntryCount(list)), noErr);
    CloseDocumentFile();
    // The title is the file name without ".wpl". The five characters & < > " ' come out as decimal
    // references such as &#38;, while the two UTF-8 bytes of the accented letter stay as they are.
    // No line end follows the last tag.
    const std::string expected =
        "<?wpl version=\"1.0\"?>\n<smil>\n<head>\n<meta name=\"Generator\" content=\"Velto -- 12.0.7601.17514\"/>\n"
        "<meta name=\"ItemCount\" content=\"0\"/>\n<title>Caf\xC3\xA9 &#38; Bar</title>\n</head>\n<body>\n<seq>\n"
        "<media src=\"/music/first.wav\"/>\n"
        "<media src=\"/music/Tom &#38; Jerry/&#60;1&#62; &#34;A&#34;.wav\"/>\n"
        "<media src=\"/music/Caf\xC3\xA9/Rock&#39;n&#39;Roll.wav\"/>\n"
        "</seq>\n</body>\n</smil>";
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
}

TEST(Playlists, RefusesTextThatNoPlaylistCanHoldAndWritesNothingOfIt)
{
    struct Case {
        const char* name;
        std::string text;
        size_t limit;
        OSErr result;
    };
    // The limit is inclusive: 259 letters pass, 260 do not. Of the byte cases, 0xE9 would open a
    // three-byte sequence but a full stop follows, 0xC3 lacks its second byte, and ED A0 80 would
    // be the surrogate U+D800. XML 1.0 allows tab and line feed but not the character 1.
    const Case cases[] = {
        {"plain", "/music/a.wav", 259, noErr},
        {"tab and line feed", "/music/a\tb\n.wav", 259, noErr},
        {"exactly the limit", std::string(259, 'a'), 259, noErr},
        {"one past the limit", std::string(260, 'a'), 259, kPathTooLongErr},
        {"Latin-1 byte", "/music/caf\xE9.wav", 259, kPlaylistPathErr},
        {"cut UTF-8 sequence", "/music/caf\xC3", 259, kPlaylistPathErr},
        {"UTF-8 surrogate", "/music/\xED\xA0\x80.wav", 259, kPlaylistPathErr},
        {"control character", "/music/a\x01.wav", 259, kPlaylistPathErr},
    };
    for (const Case& c : cases) {
        std::vector<UInt8> bytes;
        OpenDocumentMemoryForWrite(&bytes);
        EXPECT_EQ(WriteXmlTextItem("<a>", c.text, "</a>", c.limit), c.result) << c.name;
        CloseDocumentFile();
        // Not even the opening "<a>" may be out when the text is refused. The text therefore has
        // to be checked before the first write, or a half item would stay in the playlist.
        if (c.result != noErr) {
            EXPECT_TRUE(bytes.empty()) << c.name;
        }
    }
}

TEST(Playlists, DecodesCharacterReferencesAndLeavesTheOthersAsWritten)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // A reference is replaced only when it is whole and names a character. 0x110000 lies past the
    // last code point 0x10FFFF and 0xD800 is a surrogate, so both stay as text. In "&amp &amp;"
    // the first has no semicolon of its own; the scan must go on behind its ampersand, or the
    // second would be lost.
    const Case cases[] = {
        {"Tom &#38; Jerry", "Tom & Jerry"},
        {"a&amp;b&apos;c&lt;d&gt;e&quot;f", "a&b'c<d>e\"f"},
        {"&#x26;&#X3c;&#x3E;", "&<>"},
        {"caf&#233;", "caf\xC3\xA9"},              // one character, two UTF-8 bytes
        {"&#x1F3B5;", "\xF0\x9F\x8E\xB5"},
        {"a&nbsp;b", "a&nbsp;b"},                   // an unknown name
        {"a&#0;b", "a&#0;b"},                       // no character
        {"&#x110000;&#xD800;", "&#x110000;&#xD800;"},
        {"&#12a;&#;&#x;", "&#12a;&#;&#x;"},
        {"Tom & Jerry", "Tom & Jerry"},             // no semicolon after it
        {"&amp &amp;", "&amp &"},
        {"&&amp;", "&&"},
        {"&#38", "&#38"},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeXmlReferences(c.in), c.out) << c.in;
}

TEST(Playlists, ReadsEveryMediaEntryOfAnotherProgramsPlaylistAndIgnoresTheRest)
{
    const std::string text =
        "\xEF\xBB\xBF<?wpl version=\"1.0\"?>\r\n<smil>\r\n  <head>\r\n    <meta name=\"Generator\" content=\"Other Player\"/>\r\n"
        "    <author/>\r\n    <title>Mix &amp; Match</title>\r\n  </head>\r\n  <body>\r\n    <seq>\r\n"
        "      <media src=\"..\\Music\\One &gt; Two.mp3\" tid=\"{A1B2}\" cid=\"{C3}\"/>\r\n"
        "      <media src='single-quoted.mp3'/>\r\n"
        "      <media\r\n src=\"spread-over-lines.mp3\"/>\r\n"
        "      <ref src=\"not-media.mp3\"/>\r\n"
        "      <media src=\"C:\\Users\\x\\Music\\Three&nbsp;Four.wma\" albumTitle=\"Best\"/>\r\n"
        "      <media src=\"\"/>\r\n"
        "    </seq>\r\n  </body>\r\n</smil>\r\n";
    std::vector<std::string> sources;
    ASSERT_EQ(ReadPlaylistEntries(text, &sources), noErr);
    // Of the five media elements three are taken. An entry counts when the double-quoted src
    // follows "<media " directly, so the single-quoted one, the one broken over two lines and the
    // ref element are passed over. An empty src still gives an empty string.
    EXPECT_EQ(sources, (std::vector<std::string>{"..\\Music\\One > Two.mp3", "C:\\Users\\x\\Music\\Three&nbsp;Four.wma", ""}));

    // The vector still holds the three sources from before. A playlist without songs is valid, and
    // the reader has to replace the old content with nothing.
    ASSERT_EQ(ReadPlaylistEntries("<smil><body><seq></seq></body></smil>", &sources), noErr);
    EXPECT_TRUE(sources.empty());
}

TEST(Playlists, RefusesADamagedOrOversizedPlaylistWithoutGivingAnyOfIt)
{
    std::string many = "<smil>";
    // The loop runs up to and including the maximum, which makes one entry more than a list may
    // hold.
    for (SInt32 i = 0; i <= kJukeboxMaxEntries; ++i) many += "<media src=\"a\"/>";
    struct Case {
        const char* name;
        std::string text;
        OSErr result;
    };
    // The strings with zero bytes are built with an explicit length, because a plain literal would
    // end at the first zero.
    const Case cases[] = {
        {"entry without its closing quote", "<smil><media src=\"a.wav\"/><media src=\"b.wav/>", kPlaylistDamagedErr},
        {"value that is not UTF-8", "<smil><media src=\"a.wav\"/><media src=\"caf\xE9.wav\"/>", kPlaylistDamagedErr},
        {"zero byte in a value", std::string("<smil><media src=\"a\0b.wav\"/>", 29), kPlaylistDamagedErr},
        {"no playlist at all", std::string("RIFF\x10\0\0\0WAVEfmt ", 16), kPlaylistDamagedErr},
        {"more songs than a list holds", many, kPlaylistTooLargeErr},
    };
    for (const Case& c : cases) {
        // The vector starts with a stale value, so the empty result shows that a failed read
        // clears it. The sound entry "a.wav" before the damage is not handed out either.
        std::vector<std::string> sources{"left over"};
        EXPECT_EQ(ReadPlaylistEntries(c.text, &sources), c.result) << c.name;
        EXPECT_TRUE(sources.empty()) << c.name;
    }
}

TEST(Playlists, ResolvesRelativePathsInsideThePlaylistsFolder)
{
    const fs::path root = MediaTempPath("playlist_paths");
    // Files from an earlier run are removed first, because the result for a backslash path depends
    // on what exists on the disk.
    fs::remove_all(root);
    fs::create_directories(root / "lists" / "sub");
    WriteText(root / "lists" / "sub" / "there.wav", "x");
    const std::string folder = (root / "lists").string();
    struct Case {
        const char* source;
        std::string path;
    };
    // Dot parts are worked out from the text, without the songs having to exist. Backslashes turn
    // into slashes only where that leads to a file: "sub\there.wav" finds the file written above,
    // while "sub\missing.wav" finds none and keeps its backslash.
    const Case cases[] = {
        {"song.wav", folder + "/song.wav"},
        {"./sub/../song.wav", folder + "/song.wav"},
        {"../other/song.wav", (root / "other" / "song.wav").string()},
        {"/abs/song.wav", "/abs/song.wav"},
        {"sub\\there.wav", folder + "/sub/there.wav"},          // another system's separators
        {"sub\\missing.wav", folder + "/sub\\missing.wav"},     // a file named so, if any
    };
    for (const Case& c : cases) EXPECT_EQ(ResolvePlaylistPath(folder, c.source), c.path) << c.source;
}

// The user's path: songs in a list, exported, the list cleared, the playlist imported again.
TEST(Playlists, AListExportedAndImportedAgainHasTheSameSongsInTheSameOrder)
{
    const fs::path root = MediaTempPath("playlist_round_trip");
    fs::remove_all(root);
    // The folder and song names carry the characters the writer must escape, so the paths match at
    // the end only if escaping and decoding undo each other.
    const fs::path album = root / "Rock & Roll" / "Caf\xC3\xA9 <Live>";
    fs::create_directories(album);
    const std::vector<std::string> names = {"b 'two'.wav", "a \"one\".wav", "c.wav"};
    RunSox("-n -r 44100 -c 1 -b 16 '" + (root / "tone.wav").string() + "' synth 1 sine 440");
    for (const std::string& n : names) fs::copy_file(root / "tone.wav", album / n);
    JukeboxList list;
    JukeboxScan scan;
    for (const std::string& n : names) ASSERT_EQ(ScanJukeboxFile(list, scan, (album / n).string()), 1) << n;
    // The order holds entry indices: {2, 0, 1} plays c.wav, then b 'two'.wav, then a "one".wav. It
    // differs from both the order of adding and the alphabet, so a writer that ignored it would be
    // noticed.
    list.order = {2, 0, 1};
    list.saved = list.order;

    const fs::path file = root / "Mix";
    // The dialog answers without an extension, and the export has to add ".wpl" itself.
    AnswerFileDialogsWith(file.string());
    EXPECT_EQ(SavePlaylistAs(list, "Mix"), noErr);
    ASSERT_TRUE(fs::exists(root / "Mix.wpl"));
    // The XML check runs only where xmllint is installed; elsewhere it is left out and the rest
    // still runs.
    if (velto::test::HaveProgram("xmllint")) {
        EXPECT_EQ(std::system(("xmllint --noout '" + (root / "Mix.wpl").string() + "'").c_str()), 0);
    }

    AnswerFileDialogsWith((root / "Mix.wpl").string());
    std::vector<std::string> paths;
    ASSERT_EQ(ChoosePlaylistSongs(&paths), noErr);
    velto::win32::SetFileDialogHook(nullptr);
    JukeboxList back;
    std::string failed;
    ASSERT_EQ(AddPlaylistSongs(back, paths, &failed), noErr);
    ASSERT_EQ(EntryCount(back), 3);
    // The lists are compared by play position. The imported entries are stored in the order of the
    // playlist, so the same song has different entry indices in the two lists.
    for (SInt32 p = 0; p < 3; ++p)
        EXPECT_EQ(back.entries[static_cast<size_t>(EntryOfPosition(back, p))].path,
                  list.entries[static_cast<size_t>(EntryOfPosition(list, p))].path);
    EXPECT_EQ(back.entries[0].kind, kJukeboxKindPcm);
    // The tone lasts one second, so 0 * 60 + 1 = 1 shows that the import scanned the sound file
    // and did not just copy its path.
    EXPECT_EQ(back.entries[0].minutes * 60 + back.entries[0].seconds, 1);
    EXPECT_FALSE(IsDocumentFileOpen());
}

TEST(Playlists, AHandWrittenPlaylistLoadsItsSongsAndNamesTheOneThatIsMissing)
{
    const fs::path root = MediaTempPath("playlist_by_hand");
    fs::remove_all(root);
    fs::create_directories(root / "lists");
    fs::create_directories(root / "Tom & Jerry");
    RunSox("-n -r 44100 -c 1 -b 16 '" + (root / "Tom & Jerry" / "one.wav").string() + "' synth 1 sine 440");
    fs::copy_file(root / "Tom & Jerry" / "one.wav", root / "lists" / "two.wav");
    WriteText(root / "lists" / "notes.txt", "not a song");
    WriteText(root / "lists" / "by hand.wpl",
              "<?wpl version=\"1.0\"?>\n<smil><body><seq>\n"
              "<media src=\"../Tom &amp; Jerry/one.wav\"/>\n"
              "<media src=\"gone.wav\"/>\n"
              "<media src=\"notes.txt\"/>\n"
              "<media src=\"two.wav\"/>\n"
              "</seq></body></smil>\n");
    const FSSpec spec = SpecOf(root / "lists" / "by hand.wpl");
    std::vector<std::string> paths;
    ASSERT_EQ(ReadPlaylistFile(&spec, &paths), noErr);
    JukeboxList list;
    std::string failed;
    // The missing song gives the error and its full path, but loading goes on behind it:
    // "two.wav", the last line, is still added. "notes.txt" exists, is no song, and does not
    // replace the path reported.
    EXPECT_EQ(AddPlaylistSongs(list, paths, &failed), fnfErr);
    EXPECT_EQ(failed, (root / "lists" / "gone.wav").string());
    ASSERT_EQ(EntryCount(list), 2);
    EXPECT_EQ(list.entries[0].path, (root / "Tom & Jerry" / "one.wav").string());
    EXPECT_EQ(list.entries[1].path, (root / "lists" / "two.wav").string());

    // A damaged file and a cancelled dialog give nothing.
    WriteText(root / "lists" / "cut.wpl", "<smil><media src=\"two.wav");
    const FSSpec cut = SpecOf(root / "lists" / "cut.wpl");
    // The vector still holds the paths of the first playlist here, so the empty result shows that
    // a damaged file clears them.
    EXPECT_EQ(ReadPlaylistFile(&cut, &paths), kPlaylistDamagedErr);
    EXPECT_TRUE(paths.empty());
    AnswerFileDialogsWith("");
    EXPECT_EQ(ChoosePlaylistSongs(&paths), userCanceledErr);
    velto::win32::SetFileDialogHook(nullptr);
    EXPECT_TRUE(paths.empty());
    EXPECT_FALSE(IsDocumentFileOpen());
}
