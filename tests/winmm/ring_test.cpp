/*
 * Checks a byte ring that carries records from one writer to one reader. On a single thread the
 * fill level is known after each call, so exact sizes and refusals can be asserted. With two
 * threads a refused write or peek just means the other side is behind, and the caller yields and
 * tries again.
 */
#include "platform/winmm/SpscRing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace {

using velto::winmm::detail::SpscRing;

TEST(SpscRing, RecordsWrapAroundWhole)
{
    SpscRing ring(100);  // 128 bytes
    // The requested 100 is rounded up, and the full 128 bytes are writable, with none held back to
    // tell full from empty.
    EXPECT_EQ(ring.WriteSpace(), 128u);
    std::vector<std::uint8_t> in(50), out(50);
    for (int round = 0; round < 40; ++round) {
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = static_cast<std::uint8_t>(round * 7 + i);
        // Records of 50 bytes do not divide 128, so the wrap point moves from round to round. The
        // third record starts at byte 100: its first piece ends at 120, and the second is split 8
        // and 22.
        ASSERT_TRUE(ring.WriteTwo(in.data(), 20, in.data() + 20, 30));
        ASSERT_EQ(ring.ReadSpace(), 50u);
        ASSERT_TRUE(ring.Read(out.data(), out.size()));
        ASSERT_EQ(out, in) << "round " << round;
    }
    // All or nothing: a record that does not fit is refused and leaves the ring as it was.
    std::vector<std::uint8_t> big(129);
    EXPECT_FALSE(ring.Write(big.data(), big.size()));
    EXPECT_EQ(ring.ReadSpace(), 0u);
    EXPECT_FALSE(ring.Peek(out.data(), 1));
}

// A writer and a reader on their own threads: every record arrives once, in order, intact.
TEST(SpscRing, OneWriterOneReader)
{
    SpscRing ring(256);
    constexpr std::uint32_t kRecords = 200000;
    std::thread writer([&] {
        for (std::uint32_t n = 0; n < kRecords;) {
            // Sizes run from 4 to 16, so the largest record just fills body.
            const std::uint32_t size = 4 + n % 13;
            std::uint8_t body[16];
            for (std::uint32_t i = 0; i < size; ++i)
                body[i] = static_cast<std::uint8_t>(n + i);
            const std::uint32_t header[2] = {n, size};
            // n advances after success alone, so a refused record is rebuilt and offered again.
            if (ring.WriteTwo(header, sizeof header, body, size))
                ++n;
            else
                std::this_thread::yield();
        }
    });
    std::uint32_t expected = 0;
    while (expected < kRecords) {
        std::uint32_t header[2];
        if (!ring.Peek(header, sizeof header)) {
            std::this_thread::yield();
            continue;
        }
        // Peek leaves the header in the ring, so it has to be skipped before the body is read.
        // That Read needs no retry, because WriteTwo makes header and body visible together.
        ring.Skip(sizeof header);
        std::uint8_t body[16];
        ASSERT_TRUE(ring.Read(body, header[1])) << "body published after its header";
        ASSERT_EQ(header[0], expected);
        ASSERT_EQ(header[1], 4 + expected % 13);
        for (std::uint32_t i = 0; i < header[1]; ++i)
            ASSERT_EQ(body[i], static_cast<std::uint8_t>(expected + i));
        ++expected;
    }
    writer.join();
}

}  // namespace
