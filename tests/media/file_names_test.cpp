// The names of new audio files.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "media/AudioFileNames.h"

namespace {

std::string Pascal(const std::string& s) { return std::string(1, static_cast<char>(s.size())) + s; }

TEST(AudioFileNames, LengthWithoutExtension)
{
    struct Case {
        const char* name;
        SInt16 length;
    };
    for (Case c : {Case{"a.mp3", 1}, Case{"Take12.wave", 6}, Case{"Take.12345", 10}, Case{".wav", 4},
                   Case{"Mix.AIF", 3}, Case{"a.b.c", 3}, Case{"", 0}}) {
        const std::string p = Pascal(c.name);
        EXPECT_EQ(PathNameLengthNoExt(reinterpret_cast<const unsigned char*>(p.data())), c.length) << c.name;
    }
}

TEST(AudioFileNames, ForbiddenCharactersAndReplacedNames)
{
    unsigned char name[] = "a/b:c<>\"\\|?*d";
    ReplaceForbiddenFileChars(name, static_cast<SInt32>(std::strlen(reinterpret_cast<char*>(name))));
    EXPECT_STREQ(reinterpret_cast<char*>(name), "a_b_c_______d");

    FSSpec spec{};
    const std::string path = Pascal("/home/a/Audio/Take.caf");
    std::memcpy(spec.name, path.data(), path.size());
    const std::string fresh = Pascal("Take1.caf");
    ASSERT_TRUE(ReplaceSpecFileName(&spec, reinterpret_cast<const unsigned char*>(fresh.data())));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(spec.name) + 1, spec.name[0]), "/home/a/Audio/Take1.caf");
    FSSpec bare{};
    const std::string plain = Pascal("Take.caf");
    std::memcpy(bare.name, plain.data(), plain.size());
    ASSERT_TRUE(ReplaceSpecFileName(&bare, reinterpret_cast<const unsigned char*>(fresh.data())));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bare.name) + 1, bare.name[0]), "Take1.caf");
    const std::string tooLong = Pascal(std::string(250, 'x'));
    EXPECT_FALSE(ReplaceSpecFileName(&spec, reinterpret_cast<const unsigned char*>(tooLong.data())));
}

}  // namespace
