/*
 * Sends one note to an ALSA "Midi Through" output and expects the identical packed message at the
 * matching input. The input callback appends to a mutex-guarded vector, which the test polls. The
 * test is skipped where the sequencer or the port is absent.
 */
#include "platform/winmm/MMSystem.h"
#include "platform/winmm/WinMMControl.h"
#include "platform/winmm/WinMMInternal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

namespace mm = velto::winmm;

std::mutex gMutex;
std::vector<DWORD_PTR> gData;

void CALLBACK InProc(HMIDIIN, UINT msg, DWORD_PTR, DWORD_PTR p1, DWORD_PTR)
{
    // Open and close notices reach this callback too, and would otherwise be stored as notes.
    if (msg != MIM_DATA)
        return;
    std::lock_guard lock(gMutex);
    gData.push_back(p1);
}

// Through the kernel's "Midi Through" port: what goes out to it comes back in.
TEST(AlsaSequencer, NoteThroughMidiThrough)
{
    if (!mm::detail::AlsaSequencerPresent())
        GTEST_SKIP() << "this kernel has no ALSA sequencer";
    mm::MidiConfig config;
    config.backend = mm::MidiBackend::Alsa;
    ASSERT_EQ(mm::ConfigureMidi(config), MMSYSERR_NOERROR);
    // -1 means not found; the first matching port wins.
    int out = -1, in = -1;
    for (UINT i = 0; i < midiOutGetNumDevs(); ++i) {
        MIDIOUTCAPSA caps{};
        midiOutGetDevCapsA(i, &caps, sizeof caps);
        if (std::strstr(caps.szPname, "Midi Through") && out < 0)
            out = static_cast<int>(i);
    }
    for (UINT i = 0; i < midiInGetNumDevs(); ++i) {
        MIDIINCAPSA caps{};
        midiInGetDevCapsA(i, &caps, sizeof caps);
        if (std::strstr(caps.szPname, "Midi Through") && in < 0)
            in = static_cast<int>(i);
    }
    if (out < 0 || in < 0)
        GTEST_SKIP() << "no Midi Through port";
    EXPECT_EQ(mm::MidiOutDeviceBackend(static_cast<UINT>(out)), "alsa");
    HMIDIIN hin;
    HMIDIOUT hout;
    ASSERT_EQ(midiInOpen(&hin, static_cast<UINT>(in), reinterpret_cast<DWORD_PTR>(&InProc), 0,
                         CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    // Input must be running before the note goes out, or its echo could be missed.
    ASSERT_EQ(midiInStart(hin), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutOpen(&hout, static_cast<UINT>(out), 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    // Packed low byte first: 0x90 note on, channel 1; 0x3C key 60; 0x64 velocity 100.
    ASSERT_EQ(midiOutShortMsg(hout, 0x00643C90), MMSYSERR_NOERROR);
    // Waits up to about 5 seconds (500 × 10 ms), releasing the lock before each sleep so the
    // callback can append.
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard lock(gMutex);
            if (!gData.empty())
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    {
        std::lock_guard lock(gMutex);
        ASSERT_FALSE(gData.empty());
        EXPECT_EQ(gData[0], 0x00643C90u);
    }
    midiOutClose(hout);
    midiInReset(hin);
    midiInClose(hin);
    mm::ShutdownMidi();
}

}  // namespace
