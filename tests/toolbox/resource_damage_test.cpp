#include "platform/toolbox/MacResources.h"
#include "shell/ResourceAccess.h"
#include "tests/support/services.h"
#include "tests/toolbox/fork_walk.h"
#include "tests/toolbox/resource_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Opens the bytes as a fork; when they open, walks everything and, now and then, writes the
// fork back and reads that again. Never crashes; a refused fork gives a result code.
void TryFork(const fs::path& data, const std::vector<UInt8>& bytes, bool writeBack)
{
    WriteFileBytesAll(data.string() + ".#res", bytes);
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

// Every byte position of a small fork; of a large one, 2048 positions spread over its data and
// every byte of its header and map, where damage matters most. (Each position opens and walks
// the whole fork three times, so the spread keeps the cost flat as the program's fork grows.)
std::vector<size_t> Positions(const std::vector<UInt8>& fork)
{
    std::vector<size_t> at;
    if (fork.size() <= 8192) {
        for (size_t i = 0; i < fork.size(); ++i)
            at.push_back(i);
        return at;
    }
    for (size_t i = 0; i < 2048; ++i)
        at.push_back(i * fork.size() / 2048);
    size_t mapOffset = (size_t{fork[4]} << 24) | (size_t{fork[5]} << 16) | (size_t{fork[6]} << 8) | fork[7];
    for (size_t i = 0; i < 256; ++i)
        at.push_back(i);
    for (size_t i = mapOffset; i < fork.size(); ++i)
        at.push_back(i);
    return at;
}

void Damage(const std::vector<UInt8>& fork)
{
    fs::path data = velto::test::TestHome() / "damaged";
    WriteFileBytesAll(data, {});
    std::vector<size_t> positions = Positions(fork);
    for (size_t len : positions)
        TryFork(data, std::vector<UInt8>(fork.begin(), fork.begin() + static_cast<long>(len)), len % 97 == 0);
    for (size_t i : positions) {
        std::vector<UInt8> flipped = fork;
        flipped[i] ^= 0xFF;
        TryFork(data, flipped, i % 97 == 0);
        flipped[i] = static_cast<UInt8>(fork[i] + 1);
        TryFork(data, flipped, false);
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
