#include "platform/toolbox/MacResources.h"
#include "shell/ResourceAccess.h"
#include "tests/support/services.h"
#include "tests/toolbox/fork_walk.h"
#include "tests/toolbox/resource_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Opens the bytes as a fork; when they open, walks everything and, now and then, writes the
// fork back and reads that again. Never crashes; a refused fork gives a result code.
void TryFork(const fs::path& data, const UInt8* bytes, size_t size, bool writeBack)
{
    {
        // A new file each time: one cut to nothing and written again is flushed to disk at its
        // close by ext4, which made the file system most of the test's cost.
        const std::string fork = data.string() + ".#res";
        std::remove(fork.c_str());
        std::ofstream out(fork, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    }
    FSSpec spec = SpecOf(data);
    ResFileRefNum ref = FSpOpenResFile(&spec, writeBack ? fsRdWrPerm : fsRdPerm);
    if (ref == kResFileNotOpened) {
        EXPECT_NE(ResError(), noErr);
        return;
    }
    WalkOpenFork();
    if (writeBack) {
        SetResFileAttrs(ref, static_cast<SInt16>(GetResFileAttrs(ref) | mapChanged));
        UpdateResFile(ref);
        OSErr written = ResError();
        CloseResFile(ref);
        if (written == noErr) {
            ref = FSpOpenResFile(&spec, fsRdPerm);
            EXPECT_NE(ref, kResFileNotOpened) << "a fork the layer wrote must open again";
            WalkOpenFork();
            CloseResFile(ref);
        }
        return;
    }
    CloseResFile(ref);
}

// Every byte position of a small fork; of a large one, 2048 positions spread over its data,
// every byte of its header, of the map's header and of its type list, where damage matters most,
// and 1024 positions spread over the map's references and names. (Each position opens and walks
// the whole fork three times, so the spreads keep the cost flat as the program's fork grows.)
std::vector<size_t> Positions(const std::vector<UInt8>& fork)
{
    std::vector<size_t> at;
    if (fork.size() <= 8192) {
        for (size_t i = 0; i < fork.size(); ++i)
            at.push_back(i);
        return at;
    }
    auto word = [&](size_t i) { return i + 1 < fork.size() ? (size_t{fork[i]} << 8) | fork[i + 1] : 0; };
    for (size_t i = 0; i < 2048; ++i)
        at.push_back(i * fork.size() / 2048);
    const size_t mapOffset = (size_t{fork[4]} << 24) | (size_t{fork[5]} << 16) | (size_t{fork[6]} << 8) | fork[7];
    for (size_t i = 0; i < 256; ++i)
        at.push_back(i);
    // The map's header (28 bytes) and its type list: a count, then 8 bytes a type.
    const size_t typeList = mapOffset + word(mapOffset + 24);
    const size_t typesEnd = std::min(fork.size(), typeList + 2 + 8 * (word(typeList) + 1));
    const size_t wholeEnd = std::max(std::min(fork.size(), mapOffset + 28), typesEnd);
    for (size_t i = mapOffset; i < wholeEnd; ++i)
        at.push_back(i);
    const size_t rest = fork.size() - wholeEnd;
    if (rest <= 1024) {
        for (size_t i = wholeEnd; i < fork.size(); ++i)
            at.push_back(i);
    } else {
        for (size_t i = 0; i < 1024; ++i)
            at.push_back(wholeEnd + i * rest / 1024);
    }
    return at;
}

void Damage(const std::vector<UInt8>& fork)
{
    fs::path data = velto::test::TestHome() / "damaged";
    WriteFileBytesAll(data, {});
    std::vector<size_t> positions = Positions(fork);
    for (size_t len : positions)
        TryFork(data, fork.data(), len, len % 97 == 0);
    // One copy, damaged at one byte at a time and mended after each try.
    std::vector<UInt8> damaged = fork;
    for (size_t i : positions) {
        damaged[i] = static_cast<UInt8>(fork[i] ^ 0xFF);
        TryFork(data, damaged.data(), damaged.size(), i % 97 == 0);
        damaged[i] = static_cast<UInt8>(fork[i] + 1);
        TryFork(data, damaged.data(), damaged.size(), false);
        damaged[i] = fork[i];
    }
}

TEST(ResourceDamage, EveryTruncationAndFlippedByteOfTheProgramFork)
{
    ASSERT_EQ(RegisterResourceFlippers(), noErr);
    std::vector<UInt8> fork = ReadFileBytesAll(velto::test::BinDir() / "velto.#res");
    ASSERT_GT(fork.size(), 256u);
    Damage(fork);
}

TEST(ResourceDamage, EveryTruncationAndFlippedByteOfTheFuzzSeeds)
{
    ASSERT_EQ(RegisterResourceFlippers(), noErr);
    size_t seeds = 0;
    for (const auto& entry : fs::directory_iterator(velto::test::Fixture("fuzz/resfork"))) {
        Damage(ReadFileBytesAll(entry.path()));
        ++seeds;
    }
    EXPECT_GT(seeds, 0u);
}

}  // namespace
