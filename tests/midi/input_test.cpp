// The input ring under several producers, and tempo learned from note intervals.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "midi/InputRing.h"

TEST(InputRing, HoldsOneLessThanItsSize)
{
    // One slot of the 256 is never filled, so ticks 0 to 254 fit and the next event is refused.
    MidiInputRing ring(256);
    InputEvent e;
    for (int i = 0; i < 255; ++i) {
        e.tick = static_cast<UInt32>(i);
        ASSERT_TRUE(QueueInputEvent(&ring, e)) << i;
    }
    // The refused event still carries tick 254; had it slipped in, the ring would not be empty
    // after the 255 reads below.
    EXPECT_FALSE(QueueInputEvent(&ring, e));
    EXPECT_TRUE(ring.overflowed());
    for (UInt32 i = 0; i < 255; ++i) {
        const InputEvent* got = ReadInputRingEntry(&ring);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->tick, i);
    }
    EXPECT_FALSE(InputRingHasData(&ring));
    EXPECT_EQ(ReadInputRingEntry(&ring), nullptr);
}

TEST(InputRing, ConcurrentProducersNeverShowAHalfWrittenSlot)
{
    // With 60000 events going through 64 slots, the ring wraps hundreds of times and the producers
    // can find it full.
    MidiInputRing ring(64);
    constexpr int kProducers = 3;
    constexpr UInt32 kEach = 20000;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&ring, p] {
            for (UInt32 i = 0; i < kEach;) {
                InputEvent e;
                e.tick = i;
                // The low nibble names the producer, which lets the reader keep a separate
                // expected tick for each one.
                e.status = static_cast<UInt8>(0x90 | p);
                // Every byte of the slot tells the same story, so a torn read shows.
                e.data1 = e.data2 = e.spare = static_cast<UInt8>(i & 0x7F);
                // A refused event is built again with the same tick, so a full ring leaves no gap
                // in a producer's ticks.
                if (ring.Queue(e)) ++i;
                else std::this_thread::yield();
            }
        });
    }
    UInt32 next[kProducers] = {};
    UInt32 read = 0;
    while (read < kProducers * kEach) {
        InputEvent e;
        if (!ring.Read(&e)) {
            std::this_thread::yield();
            continue;
        }
        const int p = e.status & 0x0F;
        ASSERT_LT(p, kProducers);
        ASSERT_EQ(e.tick, next[p]) << "producer " << p;  // in order per producer, none lost
        ASSERT_EQ(e.data1, e.tick & 0x7F);
        ASSERT_EQ(e.data2, e.tick & 0x7F);
        ASSERT_EQ(e.spare, e.tick & 0x7F);
        ++next[p];
        ++read;
    }
    for (auto& t : producers) t.join();
}

TEST(TempoLearning, ChordsTeachNothingAndTemposAreClamped)
{
    // Intervals are in milliseconds and tempos in tenths of a BPM: 60000 / 500 = 120 BPM, given as
    // 1200. The upper limit is 450 BPM; an interval of 60000 would be 1 BPM and is raised to 12.
    UInt16 tempo = 0;
    EXPECT_FALSE(TempoFromNoteInterval(0, &tempo));
    EXPECT_FALSE(TempoFromNoteInterval(3, &tempo));
    ASSERT_TRUE(TempoFromNoteInterval(500, &tempo));
    EXPECT_EQ(tempo, 1200);
    ASSERT_TRUE(TempoFromNoteInterval(100, &tempo));
    EXPECT_EQ(tempo, 4500);  // 600 BPM is beyond the engine's range
    ASSERT_TRUE(TempoFromNoteInterval(60000, &tempo));
    EXPECT_EQ(tempo, 120);
}
