// Continuous Data and Pitch Bend: the changes of a track's controller, aftertouch and bend data
// over the time selection, and the dialog's way to them.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <tuple>
#include <vector>

#include "editors/sequence/EditTargets.h"
#include "editors/sequence/RangeEngines.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/DialogHelpers.h"
#include "songdb/Conductor.h"
#include "songdb/ContinuousData.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"
#include "tests/shell/shell_test_util.h"
#include "tests/songdb/song_builder.h"

namespace {

using Ev = std::tuple<SInt32, UInt8, UInt8, UInt8>;  // tick, status, data 1, data 2

std::vector<UInt8> Body(const std::vector<Ev>& events)
{
    std::vector<UInt8> body;
    for (auto [tick, status, a, b] : events) {
        SeqEvent e{};
        e.tick = static_cast<UInt32>(tick);
        e.status = status;
        e.data[0] = a;
        e.data[1] = b;
        const auto* bytes = reinterpret_cast<const UInt8*>(&e);
        body.insert(body.end(), bytes, bytes + 8);
    }
    return body;
}

std::vector<Ev> Events(const std::vector<UInt8>& body)
{
    std::vector<Ev> out;
    for (size_t at = 0; at + 8 <= body.size(); at += 8) {
        const auto* e = reinterpret_cast<const SeqEvent*>(body.data() + at);
        out.emplace_back(SInt32(e->tick), e->status, e->data[0], e->data[1]);
    }
    return out;
}

}  // namespace

// Set, add and percent on controller 7 between ticks 200 and 1000: the other controller and the
// events outside stay; set keeps the value in force at the end there.
TEST(Continuous, ControllerDataIsSetAddedToOrScaledInsideTheSelection)
{
    const std::vector<Ev> start = {{100, 0xB0, 7, 10}, {300, 0xB0, 10, 99}, {500, 0xB0, 7, 20}, {800, 0xB0, 7, 120}, {1500, 0xB0, 7, 30}};
    struct Case {
        const char* what;
        UInt8 mode;
        ContinuousSettings s;
        std::vector<Ev> expected;
    };
    ContinuousSettings set, add, half;
    set.set = 64;
    add.add = 10;
    half.percent = 50;
    const Case cases[] = {
        {"set", kContinuousSet, set, {{100, 0xB0, 7, 10}, {200, 0xB0, 7, 64}, {300, 0xB0, 10, 99}, {1000, 0xB0, 7, 120}, {1500, 0xB0, 7, 30}}},
        {"add", kContinuousAdd, add, {{100, 0xB0, 7, 10}, {300, 0xB0, 10, 99}, {500, 0xB0, 7, 30}, {800, 0xB0, 7, 127}, {1500, 0xB0, 7, 30}}},
        {"percent", kContinuousPercent, half, {{100, 0xB0, 7, 10}, {300, 0xB0, 10, 99}, {500, 0xB0, 7, 10}, {800, 0xB0, 7, 60}, {1500, 0xB0, 7, 30}}},
    };
    for (const Case& c : cases) {
        std::vector<UInt8> body = Body(start);
        EXPECT_TRUE(ChangeContinuousBody(&body, kContinuousController, 7, c.mode, 0, 200, 1000, c.s)) << c.what;
        EXPECT_EQ(Events(body), c.expected) << c.what;
    }
}

// A ramp writes a value every 32nd note while it changes, the last one just before the end; a
// pitch-bend set goes out in bend bytes and the bend in force at the end (none: centre) follows.
TEST(Continuous, RampsAndBendsAreWrittenOnTheirGrid)
{
    const SInt32 savedPpq = gPPQ;
    gPPQ = 480;
    ContinuousSettings ramp;
    ramp.from = 0;
    ramp.to = 120;
    std::vector<UInt8> body;
    ASSERT_TRUE(ChangeContinuousBody(&body, kContinuousController, 1, kContinuousRamp, 2, 1, 481, ramp));
    const std::vector<Ev> events = Events(body);
    ASSERT_EQ(events.size(), 9u);
    EXPECT_EQ(events.front(), (Ev{1, 0xB2, 1, 0}));
    EXPECT_EQ(events[1], (Ev{61, 0xB2, 1, 15}));
    EXPECT_EQ(events.back(), (Ev{480, 0xB2, 1, 120}));

    ContinuousSettings bend;
    bend.set = 100;
    bend.bendRange = 200;
    std::vector<UInt8> bends;
    ASSERT_TRUE(ChangeContinuousBody(&bends, kContinuousPitchBend, 0, kContinuousSet, 0, 10, 100, bend));
    const UInt16 up = CentsToBend(100, 200);
    EXPECT_EQ(up, 12288);
    EXPECT_EQ(Events(bends), (std::vector<Ev>{{10, 0xE0, up & 127, up >> 7}, {100, 0xE0, 0, 64}}));
    EXPECT_EQ(CentsToBend(500, 0), 8192);
    EXPECT_EQ(CentsToBend(900, 200), 16383);
    gPPQ = savedPpq;
}

namespace {

using Answer = std::function<void(HWND)>;
void AnswerDialog(HWND dialog, UINT, void* data) { (*static_cast<Answer*>(data))(dialog); }

class ContinuousDialog : public testing::Test {
protected:
    void SetUp() override
    {
        velto::win32::UseHeadlessDisplay();
        fork_ = OpenProgramForkCopy();
        ASSERT_NE(fork_, kResFileNotOpened);
        gAppResFile = fork_;
        ResetSongForTest();
        SetUndoLevels(8);
        ResetUndoTask();
    }
    void TearDown() override
    {
        velto::win32::SetModalDialogHook(nullptr, nullptr);
        DisposeUndoRing();
        if (fork_ != kResFileNotOpened) CloseResFile(fork_);
    }
    ResFileRefNum fork_ = kResFileNotOpened;
};

}  // namespace

// Options > Continuous Data... sets the modulation of the selected track's selection; a value
// out of range keeps the dialog open; Undo takes the change back.
TEST_F(ContinuousDialog, TheDialogChangesTheSelectedTracksDataAndUndoes)
{
    SelectTrackRecord(0);
    ASSERT_EQ(InsertShortEvent(0xB0, 1000, 0, 1, 5), noErr);
    TrackSet only{};
    TrackSetAdd(only, 0);
    only.first = only.last = 0;
    gTrackSelection = only;
    SetTimeSelection(1, 2000);
    int opened = 0;
    Answer answer = [&](HWND dialog) {
        ++opened;
        SendDlgItemMessageA(dialog, 3, BM_CLICK, 0, 0);  // Modulation
        SendDlgItemMessageA(dialog, 7, BM_CLICK, 0, 0);  // Set all values to
        SetDlgItemSigned(dialog, 300, 11);
        SendDlgItemMessageA(dialog, IDOK, BM_CLICK, 0, 0);  // refused: out of range
        EXPECT_TRUE(IsWindow(dialog));
        SetDlgItemSigned(dialog, 90, 11);
        SendDlgItemMessageA(dialog, IDOK, BM_CLICK, 0, 0);
    };
    velto::win32::SetModalDialogHook(AnswerDialog, &answer);
    DoOptionsMenuCommand(kOptionsContinuousItem, 0);
    EXPECT_EQ(opened, 1);
    std::vector<UInt8> body;
    ASSERT_TRUE(ReadEventBody(GetNthTrackRecord(0)->events.get(), &body));
    EXPECT_EQ(Events(body), (std::vector<Ev>{{1, 0xB0, 1, 90}, {2000, 0xB0, 1, 5}}));
    UndoCommand();
    ASSERT_TRUE(ReadEventBody(GetNthTrackRecord(0)->events.get(), &body));
    EXPECT_EQ(Events(body), (std::vector<Ev>{{1000, 0xB0, 1, 5}}));
}
