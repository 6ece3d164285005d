// MIDI data chasing: what a track holds before the start point is sent, the last value of each
// kind, in time order, to the track's output.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "midi/MidiMessages.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/DialogHelpers.h"
#include "shell/ProgressWindow.h"
#include "shell/WindowKinds.h"
#include "songdb/Chase.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "tests/songdb/song_builder.h"
#include "tests/support/services.h"

namespace {

// One message as the output routine received it. The defaulted comparison lets a test check a
// whole sequence, order included, with one EXPECT_EQ.
struct Sent {
    UInt8 port;
    std::vector<UInt8> bytes;
    bool operator==(const Sent&) const = default;
};
std::vector<Sent> gSent;

// GoogleTest picks this up to print a failed comparison. The casts to int matter because a UInt8
// would be streamed as a character.
std::ostream& operator<<(std::ostream& os, const Sent& s)
{
    os << "{port " << int(s.port) << ":";
    for (UInt8 b : s.bytes) os << " " << int(b);
    return os << "}";
}

void Record(MidiMessage* m, UInt8 port)
{
    // The length of a MidiMessage counts 6 bytes besides the data, so a three-byte volume change
    // arrives with length 9 and 3 bytes are copied.
    gSent.push_back({port, std::vector<UInt8>(m->data, m->data + (m->length - 6))});
}

class ChaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSongForTest();
        gChaseFlags = kChaseDefaultFlags;
        gChaseAllLow = 96;
        // Controller 7 lies outside 96 to 101, so by default only its last value is chased. Cases
        // that want every volume widen the range.
        gChaseAllHigh = 101;
        gChaseSysexDelay = 7;
        gSent.clear();
        // Before tick 100: three volumes, two programs, a bend and a note; after it a volume.
        InsertShortEvent(0xB0, 10, 2, 7, 10);
        InsertShortEvent(0xB0, 20, 2, 7, 20);
        InsertShortEvent(0xB0, 30, 2, 7, 30);
        InsertShortEvent(0xC0, 40, 2, 5, 0);
        InsertShortEvent(0xC0, 50, 2, 6, 0);
        InsertShortEvent(0xE0, 60, 2, 0, 80);
        // The note is there to show that chasing leaves notes out: no expected sequence contains
        // it.
        InsertNote(70, 2, 60, 100, 10);
        InsertShortEvent(0xB0, 200, 2, 7, 99);
        // The routine is stored as a plain pointer, so the compiler can't check that Record has
        // the signature the sender calls it with.
        gCurrentTrack->sendRoutine.setPtr(reinterpret_cast<const void*>(&Record));
        gCurrentTrack->portKind = kPortKindMidiDevice;
        // This is the port number that Record gets and that the expected messages carry.
        gCurrentTrack->portChannel = 3;
        gCurrentTrack->playFlags |= kTrackAudible;
    }
    void TearDown() override { gCurrentTrack->sendRoutine.clear(); }
    // Tick 100 lies after the bend at 60 and before the volume at 200, so the value 99 must never
    // go out.
    void Chase() { ChaseSectionAt(gCurrentSection, 100); }
};

// The low four bits of the status byte are the channel: 0xB0 inserted on channel 2 goes out as
// 0xB2.
const Sent Volume(UInt8 v) { return {3, {0xB2, 7, v}}; }
const Sent Program(UInt8 p) { return {3, {0xC2, p}}; }
const Sent Bend() { return {3, {0xE2, 0, 80}}; }

TEST_F(ChaseTest, TheLastValueOfEachKindGoesOutInTimeOrder)
{
    const struct {
        const char* what;
        UInt16 flags;
        UInt8 low, high;
        std::vector<Sent> sent;
    } cases[] = {
        {"defaults", kChaseDefaultFlags, 96, 101, {Volume(30), Program(6), Bend()}},
        {"every volume while SysEx is chased", kChaseDefaultFlags, 0, 127,
         {Volume(10), Volume(20), Volume(30), Program(6), Bend()}},
        {"the range without SysEx", kChaseDefaultFlags & ~kChaseSysEx, 0, 127, {Volume(30), Program(6), Bend()}},
        {"every program", kChaseDefaultFlags | kChaseAllPrograms, 96, 101,
         {Volume(30), Program(5), Program(6), Bend()}},
        {"controllers only", kChaseOn | kChaseOnPlay | kChaseSet | (1u << 11), 96, 101, {Volume(30)}},
        {"not on play", kChaseDefaultFlags & ~kChaseOnPlay, 96, 101, {}},
        {"off", kChaseDefaultFlags & ~kChaseOn, 96, 101, {}},
    };
    // The cases share one song and one track, so each sets all three settings again and empties
    // the record of the case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gSent.clear();
        gChaseFlags = c.flags;
        gChaseAllLow = c.low;
        gChaseAllHigh = c.high;
        Chase();
        EXPECT_EQ(gSent, c.sent);
    }
    // The track keeps what was chased.
    EXPECT_EQ(gCurrentTrack->program, 6);
    // Bend data 0 and 80 join as 0 + 80 * 128 = 10240, above the centre of 8192. The last three
    // cases send neither a program nor a bend, yet both values must still stand here.
    EXPECT_EQ(SInt32(gCurrentTrack->pitchBend), 80 * 128);
}

TEST_F(ChaseTest, OnlyOutputsThatCarryMidiTakePart)
{
    for (UInt8 kind : {UInt8(11), UInt8(127), UInt8(13), UInt8(24)}) {
        gSent.clear();
        gCurrentTrack->portKind = kind;
        Chase();
        // The loop sends to the same track each time, so the kind is printed to tell which one let
        // a message through.
        EXPECT_TRUE(gSent.empty()) << int(kind);
    }
    gCurrentTrack->portKind = kPortKindPlugin;
    Chase();
    EXPECT_EQ(gSent.size(), 3u);
}

TEST_F(ChaseTest, NothingIsChasedAtTheStartOrOnASilentTrack)
{
    // Ticks count from 1, so no event can lie before this start point.
    ChaseSectionAt(gCurrentSection, 1);
    EXPECT_TRUE(gSent.empty());
    // The complement is computed as an int and is cast back to the width of the flags. Output and
    // chase settings stay as they were, so the cleared bit alone must silence the track.
    gCurrentTrack->playFlags &= static_cast<UInt8>(~kTrackAudible);
    Chase();
    EXPECT_TRUE(gSent.empty());
}

TEST_F(ChaseTest, ChaseTrackGivesWherePlaybackGoesOn)
{
    // Always chased (with chasing itself off), and on the track's own channel.
    gChaseFlags = 0x7C00;
    gCurrentTrack->midiChannel = 2;
    SeqEvent* list = GetTrackEvents();
    // The result is the first event not chased, here the volume at 200, from which playback can
    // carry on.
    SeqEvent* next = ChaseTrack(list, 100, kChaseAlways);
    EXPECT_EQ(UInt32(next->tick), 200u);
    SendChasedEvents(0, false);
    EXPECT_EQ(gSent, (std::vector<Sent>{Volume(30), Program(6), Bend()}));
    gSent.clear();
    // The events are stored on channel 2, so the first pass can't tell the track's channel from
    // theirs. With 5 the status must become 0xB5.
    gCurrentTrack->midiChannel = 5;
    ChaseTrack(list, 100, kChaseAlways);
    SendChasedEvents(0, false);
    ASSERT_EQ(gSent.size(), 3u);
    EXPECT_EQ(gSent[0].bytes[0], 0xB5);
}

TEST_F(ChaseTest, SysExWaitsForItsLength)
{
    const struct {
        UInt16 delay;
        UInt32 length;
        UInt32 wait;
    } cases[] = {{0, 6250, 2000}, {0, 100, 32}, {7, 100, 39}, {7, 0, 0}};
    // A byte takes 0.32 ms at MIDI speed, 3125 bytes a second: 6250 bytes give 2000 ms, and 100
    // bytes give 32, or 39 with a delay of 7. No data means no wait, whatever the delay.
    for (const auto& c : cases) {
        gChaseSysexDelay = c.delay;
        EXPECT_EQ(ChaseSysExWait(c.length), c.wait) << c.delay << " " << c.length;
    }
}

// A long SysEx wait shows "Sending Sysex" while it lasts; Stop ends the wait, not the sending.
// What the progress window said while chasing waited ("" when none was up); Stop is pressed then
// when asked.
std::string gProgressText;
bool gPressStop = false;

void CALLBACK LookAtProgress(HWND, UINT, UINT_PTR id, DWORD)
{
    WindowRecord* w = GetProgressWindow();
    // The window may not be up yet. The timer is left running, so the next tick looks again.
    if (!w) return;
    char text[128] = "";
    GetDlgItemTextA(w->window, kProgressMessageItem, text, sizeof text);
    // The text is taken before Stop is pressed, since the click may take the window down.
    gProgressText = text;
    if (gPressStop) SendDlgItemMessageA(w->window, kProgressStopItem, BM_CLICK, 0, 0);
    KillTimer(nullptr, id);
}

class ChaseSysExProgress : public ChaseTest {
protected:
    void SetUp() override
    {
        ChaseTest::SetUp();
        velto::win32::UseHeadlessDisplay();
        namespace fs = std::filesystem;
        const fs::path app = velto::test::TestHome() / "velto";
        { std::FILE* f = std::fopen(app.c_str(), "wb"); if (f) std::fclose(f); }
        fs::copy_file(velto::test::BinDir() / "velto.#res", app.string() + ".#res", fs::copy_options::overwrite_existing);
        FSSpec spec{};
        NativePathNameToFSSpec(app.c_str(), &spec, 0);
        fork_ = FSpOpenResFile(&spec, fsRdPerm);
        ASSERT_NE(fork_, kResFileNotOpened);
        UseResFile(fork_);
        InstallDialogTemplateLoader();
        // This must follow the base SetUp, which sets 7. The wait now depends on the length alone.
        gChaseSysexDelay = 0;
        gProgressText.clear();
        gPressStop = false;
    }
    void TearDown() override
    {
        ChaseTest::TearDown();
        // TearDown also runs when the assertion in SetUp fails, so the fork may never have been
        // opened.
        if (fork_ != kResFileNotOpened) CloseResFile(fork_);
    }
    // A SysEx of `length` bytes ahead of the chased values; the seconds chasing took.
    double ChaseSysEx(UInt32 length)
    {
        // The length must be at least 1, because the last byte is overwritten with the F7 that
        // ends a SysEx.
        std::vector<UInt8> data(length, 0x10);
        data.back() = 0xF7;
        EXPECT_EQ(InsertSysEx(5, data.data(), length), noErr);
        // A timer without a window calls back only when this thread dispatches messages, so
        // LookAtProgress runs only if the chase wait keeps doing that.
        const UINT_PTR timer = SetTimer(nullptr, 0, 100, LookAtProgress);
        const auto begin = std::chrono::steady_clock::now();
        Chase();
        // This stops the timer when no progress window was ever seen. Otherwise the callback has
        // already ended it and the call does nothing.
        KillTimer(nullptr, timer);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    ResFileRefNum fork_ = kResFileNotOpened;
};

TEST_F(ChaseSysExProgress, ALongWaitShowsProgressAndStopEndsIt)
{
    // 62500 bytes wait 20 s; Stop ends the wait at once, and what follows still goes out.
    gPressStop = true;
    EXPECT_LT(ChaseSysEx(62500), 10.0);
    EXPECT_EQ(gProgressText, "Sending Sysex");
    EXPECT_EQ(GetProgressWindow(), nullptr);
    EXPECT_EQ(TakeProgressResult(), noErr);
    // The three are volume, program and bend. The SysEx itself isn't counted among what Record
    // receives.
    EXPECT_EQ(gSent.size(), 3u);
}

}  // namespace
