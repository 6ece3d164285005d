// The names of new audio files.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>

#include "media/AudioFileNames.h"

namespace {

// Puts the length in front as one byte, so the text may be at most 255 bytes long. The result's
// size() counts that byte too, which lets callers copy the whole string with one memcpy.
std::string Pascal(const std::string& s) { return std::string(1, static_cast<char>(s.size())) + s; }

TEST(AudioFileNames, LengthWithoutExtension)
{
    struct Case {
        const char* name;
        SInt16 length;
    };
    // Only the part after the last dot can be an extension, so "a.b.c" gives 3. Four characters
    // after the dot still count as one (Take12.wave gives 6) but five do not (Take.12345 stays
    // 10), and a leading dot starts a name, not an extension.
    for (Case c : {Case{"a.mp3", 1}, Case{"Take12.wave", 6}, Case{"Take.12345", 10}, Case{".wav", 4},
                   Case{"Mix.AIF", 3}, Case{"a.b.c", 3}, Case{"", 0}}) {
        const std::string p = Pascal(c.name);
        EXPECT_EQ(PathNameLengthNoExt(reinterpret_cast<const unsigned char*>(p.data())), c.length) << c.name;
    }
}

TEST(AudioFileNames, ForbiddenCharactersAndReplacedNames)
{
    // An array and not a pointer to a literal, because the characters are replaced in place. Each
    // forbidden one becomes a single '_', so the length stays the same.
    unsigned char name[] = "a/b:c<>\"\\|?*d";
    ReplaceForbiddenFileChars(name, static_cast<SInt32>(std::strlen(reinterpret_cast<char*>(name))));
    EXPECT_STREQ(reinterpret_cast<char*>(name), "a_b_c_______d");

    FSSpec spec{};
    const std::string path = Pascal("/home/a/Audio/Take.caf");
    std::memcpy(spec.name, path.data(), path.size());
    const std::string fresh = Pascal("Take1.caf");
    // Only the part after the last slash is exchanged, and the length byte must follow: the path
    // grows from 22 to 23 characters.
    ASSERT_TRUE(ReplaceSpecFileName(&spec, reinterpret_cast<const unsigned char*>(fresh.data())));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(spec.name) + 1, spec.name[0]), "/home/a/Audio/Take1.caf");
    // With no folder in the spec the whole name is replaced.
    FSSpec bare{};
    const std::string plain = Pascal("Take.caf");
    std::memcpy(bare.name, plain.data(), plain.size());
    ASSERT_TRUE(ReplaceSpecFileName(&bare, reinterpret_cast<const unsigned char*>(fresh.data())));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bare.name) + 1, bare.name[0]), "Take1.caf");
    // The folder part "/home/a/Audio/" takes 14 characters; with 250 more the path would need 264,
    // beyond what a length byte can hold.
    const std::string tooLong = Pascal(std::string(250, 'x'));
    EXPECT_FALSE(ReplaceSpecFileName(&spec, reinterpret_cast<const unsigned char*>(tooLong.data())));
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// The path's length is cast to one byte, so the folder's path must stay within 255 characters.
FSSpec FolderSpec(const fs::path& p)
{
    FSSpec s{};
    const std::string t = p.string();
    s.name[0] = static_cast<UInt8>(t.size());
    std::memcpy(s.name + 1, t.data(), t.size());
    return s;
}

std::string Made(const AudioFileSpecRecord& r) { return std::string(reinterpret_cast<const char*>(r.spec.name) + 1, r.spec.name[0]); }

}  // namespace

TEST(AudioFileNames, NewFilesGetUniqueNamesInTheDocumentsAudioFolder)
{
    // The process id keeps parallel runs apart, and clearing the folder first removes what an
    // earlier process with the same id may have left.
    const fs::path folder = fs::temp_directory_path() / ("velto-names-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    gDocAudioFolder = FolderSpec(folder);
    // Left empty so that only the document's folder can supply the place for the new files.
    gAudioFolder = FSSpec{};
    const std::string take = Pascal("/elsewhere/Take.wav");
    const std::string caf = Pascal(".caf");
    // With strip set, the base name's own extension is dropped before ".caf" is added; without it
    // "Take.wav" becomes "Take.wav.caf".
    auto make = [&](const std::string& base, bool strip) {
        AudioFileSpecRecord r;
        EXPECT_TRUE(MakeFileSpecInAudioFolder(&r, reinterpret_cast<const unsigned char*>(caf.data()),
                                              reinterpret_cast<const unsigned char*>(base.data()), strip));
        EXPECT_EQ(r.refNum, -1);
        return Made(r);
    };
    // The last path component without its extension; a counter while the name is taken.
    EXPECT_EQ(make(take, true), (folder / "Take.caf").string());
    EXPECT_EQ(Made(AudioFileSpecRecord{}), "");
    // The temporary stream creates the file and closes it within the statement, so the name is
    // taken before the next call looks.
    std::ofstream(folder / "Take.caf") << "x";
    EXPECT_EQ(make(take, true), (folder / "Take1.caf").string());
    std::ofstream(folder / "Take1.caf") << "x";
    EXPECT_EQ(make(take, true), (folder / "Take2.caf").string());
    EXPECT_EQ(make(Pascal("Take.wav"), false), (folder / "Take.wav.caf").string());
    // Characters no file name takes become '_'.
    EXPECT_EQ(make(Pascal("b:c<d>e|f?g*h\"i"), false), (folder / "b_c_d_e_f_g_h_i.caf").string());
    // "Untitled" gets the date and time: twelve digits.
    const std::string untitled = fs::path(make(Pascal("Untitled"), false)).filename().string();
    // Eight letters, twelve digits and the four characters of ".caf" make 24.
    ASSERT_EQ(untitled.size(), std::string("Untitled").size() + 12 + 4) << untitled;
    EXPECT_EQ(untitled.substr(0, 8), "Untitled");
    // Searching from index 8, the first character that is no digit must be the dot at 8 + 12 = 20.
    EXPECT_EQ(untitled.find_first_not_of("0123456789", 8), 20u) << untitled;
    // The folder probed is the one new files go to.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(gAudioFolder.name) + 1, gAudioFolder.name[0]), folder.string());
    EXPECT_FALSE(fs::exists(folder / "isPathWriteable.zzz"));
    // A file of the user's with the test file's name is left as it was.
    std::ofstream(folder / "isPathWriteable.zzz") << "mine";
    EXPECT_EQ(ProbeFolderWritable(&gDocAudioFolder), noErr);
    std::string kept;
    std::getline(std::ifstream(folder / "isPathWriteable.zzz"), kept);
    EXPECT_EQ(kept, "mine");
    EXPECT_FALSE(fs::exists(folder / "isPathWriteable1.zzz"));

    // A folder that is gone is not used, and both folders are forgotten.
    const FSSpec gone = FolderSpec(folder / "gone");
    // The folder was never created, so the probe fails. It clears both globals even though the
    // spec passed in is neither of them.
    EXPECT_NE(ProbeFolderWritable(&gone), noErr);
    EXPECT_EQ(gAudioFolder.name[0], 0);
    EXPECT_EQ(gDocAudioFolder.name[0], 0);
    fs::remove_all(folder);
}

TEST(AudioFileNames, ATrailingMixIsRemoved)
{
    // Only an ending counts: "Mixer" stays whole, while "Mix" alone shrinks to an empty name.
    for (auto [name, want] : {std::pair{"BassMix", "Bass"}, std::pair{"Mix", ""}, std::pair{"Bass", "Bass"},
                              std::pair{"Mixer", "Mixer"}}) {
        std::string p = Pascal(name);
        StripMixSuffix(reinterpret_cast<unsigned char*>(p.data()));
        // The name is shortened through its length byte while the std::string keeps its size, so
        // the text is cut by p[0]: for "BassMix" it goes from 7 to 4.
        EXPECT_EQ(p.substr(1, static_cast<unsigned char>(p[0])), want) << name;
    }
}
