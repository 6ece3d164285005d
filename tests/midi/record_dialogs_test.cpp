// The Punch In/Out and Record Criteria dialogs, run headless over the program's own templates:
// what they show on opening, what OK stores (and keeps), Cancel, the spin's ranges and the
// clamping of typed positions.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "midi/RecordBuffer.h"
#include "midi/RecordDialogs.h"
#include "midi/Recording.h"
#include "midi/Scheduler.h"
#include "midi/transport/TransportWindow.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/WinDialogs.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/Preferences.h"
#include "songdb/Conductor.h"
#include "songdb/SongModel.h"
#include "tests/midi/engine_fixture.h"
#include "tests/support/services.h"

namespace fs = std::filesystem;

namespace {

constexpr SInt32 kBar = 1536;  // 4/4 at 384 ticks a quarter
constexpr SInt32 kBeat = 384;

using Answer = std::function<void(HWND dialog)>;
void Dispatch(HWND dialog, UINT, void* data) { (*static_cast<Answer*>(data))(dialog); }

void Click(HWND dialog, int item)
{
    SendDlgItemMessageA(dialog, item, BM_CLICK, 0, 0);
}

int Number(HWND dialog, int item) { return static_cast<int>(GetDlgItemInt(dialog, item, nullptr, TRUE)); }
bool Checked(HWND dialog, int item) { return IsDlgButtonChecked(dialog, item) == BST_CHECKED; }

// The spin's arrow as a click on it would: the field that had the focus steps.
void Spin(HWND dialog, int field, int delta)
{
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(field, EN_SETFOCUS), reinterpret_cast<LPARAM>(GetDlgItem(dialog, field)));
    NMUPDOWN nm{};
    nm.hdr.hwndFrom = GetDlgItem(dialog, 13);
    nm.hdr.idFrom = 13;
    nm.hdr.code = UDN_DELTAPOS;
    nm.iDelta = delta;
    SendMessageA(dialog, WM_NOTIFY, 13, reinterpret_cast<LPARAM>(&nm));
}

class RecordDialogs : public testing::Test {
protected:
    void SetUp() override
    {
        velto::win32::UseHeadlessDisplay();
        fs::path app = velto::test::TestHome() / "velto";
        {
            std::FILE* f = std::fopen(app.c_str(), "wb");
            if (f) std::fclose(f);
        }
        fs::copy_file(velto::test::BinDir() / "velto.#res", app.string() + ".#res", fs::copy_options::overwrite_existing);
        FSSpec spec{};
        NativePathNameToFSSpec(app.c_str(), &spec, 0);
        fork_ = FSpOpenResFile(&spec, fsRdPerm);
        ASSERT_NE(fork_, kResFileNotOpened);
        gAppResFile = fork_;
        ResetEngineForTest();
        gSelectionStart.tick = 0;
        gSelectionEnd.tick = 0;
        gPunchIn = gPunchOut = 0;
        gPunchFlags = 0;
        gRecordOptions = 0;
        savedFlags_ = gRecordFlags;
        velto::win32::SetModalDialogHook(Dispatch, &answer_);
    }
    void TearDown() override
    {
        velto::win32::SetModalDialogHook(nullptr, nullptr);
        gRecordFlags = savedFlags_;
        gPunchFlags = 0;
        gRecordOptions = 0;
        if (fork_ != kResFileNotOpened) CloseResFile(fork_);
    }
    Answer answer_;
    ResFileRefNum fork_ = kResFileNotOpened;
    UInt32 savedFlags_ = 0;
};

}  // namespace

TEST_F(RecordDialogs, PunchShowsTheSelectionAndOkSetsTheRangeStopAndOverdub)
{
    // A selection from bar 2 beat 3 clock 10 to bar 4: it is shown instead of the stored range.
    SetPunchRange(100, 200, 0);
    gSelectionStart.tick = static_cast<UInt32>(1 + kBar + 2 * kBeat + 10);
    gSelectionEnd.tick = static_cast<UInt32>(1 + 3 * kBar);
    int shown[6] = {};
    bool stopShown = true, replaceShown = false;
    answer_ = [&](HWND d) {
        for (int i = 0; i < 6; ++i) shown[i] = Number(d, 4 + i);
        stopShown = Checked(d, 10);
        replaceShown = Checked(d, 11);
        Click(d, 10);
        CheckRadioButton(d, 11, 12, 12);
        Click(d, IDOK);
    };
    ASSERT_TRUE(RunPunchDialog());
    EXPECT_EQ(shown[0], 2);
    EXPECT_EQ(shown[1], 3);
    EXPECT_EQ(shown[2], 10);
    EXPECT_EQ(shown[3], 4);
    EXPECT_EQ(shown[4], 1);
    EXPECT_EQ(shown[5], 0);
    EXPECT_FALSE(stopShown);
    EXPECT_TRUE(replaceShown);
    EXPECT_EQ(gPunchIn, 1 + kBar + 2 * kBeat + 10);
    EXPECT_EQ(gPunchOut, 1 + 3 * kBar);
    EXPECT_EQ(gPunchFlags & (kPunchOn | kPunchStopAtOut), kPunchOn | kPunchStopAtOut);
    EXPECT_TRUE(IsOverdub());
}

TEST_F(RecordDialogs, PunchWithoutSelectionShowsTheStoredRangeAndCancelKeepsIt)
{
    // A stored end before its start is shown as the section's end.
    gCurrentSection->lengthTicks = 1 + 5 * kBar;
    gPunchIn = 1 + kBar;
    gPunchOut = 10;
    gPunchFlags = kPunchStopAtOut;
    gRecordOptions = kRecordOverdub;
    int inBar = 0, outBar = 0;
    bool stopShown = false, overdubShown = false;
    answer_ = [&](HWND d) {
        inBar = Number(d, 4);
        outBar = Number(d, 7);
        stopShown = Checked(d, 10);
        overdubShown = Checked(d, 12);
        SetDlgItemInt(d, 4, 7, FALSE);
        Click(d, 10);
        Click(d, IDCANCEL);
    };
    EXPECT_FALSE(RunPunchDialog());
    EXPECT_EQ(inBar, 2);
    EXPECT_EQ(outBar, 6);
    EXPECT_TRUE(stopShown);
    EXPECT_TRUE(overdubShown);
    EXPECT_EQ(gPunchIn, 1 + kBar);
    EXPECT_EQ(gPunchOut, 10);
    EXPECT_EQ(gPunchFlags, kPunchStopAtOut);
    EXPECT_TRUE(IsOverdub());
}

// The spin keeps bars in 1..9999, beats in 1..the meter's beats and clocks in 0..a beat less
// one; a position typed outside those ranges is clamped when OK reads it.
TEST_F(RecordDialogs, PunchFieldsStayInTheirRanges)
{
    struct Case {
        int field;
        int typed;
        int delta;
        int shown;
    };
    const Case cases[] = {
        {4, 1, -1, 1},        // bar below 1
        {4, 9999, 1, 9999},   // bar above 9999
        {5, 4, 1, 4},         // beat past 4/4's four
        {5, 1, -1, 1},
        {6, 0, -1, 0},        // clock below 0
        {6, 383, 1, 383},     // clock past the beat
        {6, 100, 5, 105},
    };
    for (const Case& c : cases) {
        int got = -1;
        answer_ = [&](HWND d) {
            SetDlgItemInt(d, c.field, static_cast<UINT>(c.typed), FALSE);
            Spin(d, c.field, c.delta);
            got = Number(d, c.field);
            Click(d, IDCANCEL);
        };
        RunPunchDialog();
        EXPECT_EQ(got, c.shown) << "field " << c.field << " from " << c.typed << " by " << c.delta;
    }

    // Typed out of range: beat 9 of 4/4 becomes 4, clock 500 becomes 383, bar 0 becomes 1.
    answer_ = [&](HWND d) {
        SetDlgItemInt(d, 4, 0, FALSE);
        SetDlgItemInt(d, 5, 9, FALSE);
        SetDlgItemInt(d, 6, 500, FALSE);
        SetDlgItemInt(d, 7, 3, FALSE);
        SetDlgItemInt(d, 8, 1, FALSE);
        SetDlgItemInt(d, 9, 0, FALSE);
        Click(d, IDOK);
    };
    ASSERT_TRUE(RunPunchDialog());
    EXPECT_EQ(gPunchIn, 1 + 3 * kBeat + 383);
    EXPECT_EQ(gPunchOut, 1 + 2 * kBar);
}

// What OK sets is written to the preferences record and comes back from it at the next start;
// a run's own punch bits are neither written nor taken back.
TEST_F(RecordDialogs, PunchSettingsComeBackFromThePreferences)
{
    gCountOffMode = 2;
    gPunchFlags = kPunchHold;
    answer_ = [&](HWND d) {
        SetDlgItemInt(d, 4, 3, FALSE);
        SetDlgItemInt(d, 7, 5, FALSE);
        SendDlgItemMessageA(d, 10, BM_CLICK, 0, 0);
        CheckRadioButton(d, 11, 12, 12);
        Click(d, IDOK);
    };
    ASSERT_TRUE(RunPunchDialog());
    EXPECT_EQ(PrefU32(38), UInt32(1 + 2 * kBar));
    EXPECT_EQ(PrefU32(42), UInt32(1 + 4 * kBar));
    EXPECT_EQ(PrefU8(36) & 0x1F, kPunchOn | kPunchStopAtOut);
    EXPECT_EQ(PrefU32(50), kRecordOverdub | 2);

    gPunchIn = gPunchOut = 0;
    gPunchFlags = kPunchHold;
    gRecordOptions = 0;
    gCountOffMode = 0;
    LoadRecordSettings();
    EXPECT_EQ(gPunchIn, 1 + 2 * kBar);
    EXPECT_EQ(gPunchOut, 1 + 4 * kBar);
    EXPECT_EQ(gPunchFlags, kPunchOn | kPunchStopAtOut | kPunchHold);
    EXPECT_TRUE(IsOverdub());
    EXPECT_EQ(gCountOffMode, 2);
    gCountOffMode = 0;
}

TEST_F(RecordDialogs, CriteriaShowAndStoreTheirBitsAndKeepTheOthers)
{
    // Notes, controllers, pitchbend and Record Video on; the recording's own bits (merge mode,
    // start on the first event) set beside them.
    gRecordFlags = 0x1 | 0x4 | 0x20 | kRecordVideoBit | 0x2000 | 0x1000;
    bool shown[11] = {};
    answer_ = [&](HWND d) {
        for (int i = 0; i < 11; ++i) shown[i] = Checked(d, 3 + i);
        Click(d, 3);   // Notes off
        Click(d, 11);  // System Exclusive on
        Click(d, 12);  // Record Audio on
        Click(d, 13);  // Record Video off
        Click(d, IDOK);
    };
    ASSERT_TRUE(RunRecordCriteriaDialog());
    const bool want[11] = {true, false, true, false, false, true, false, false, false, false, true};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(shown[i], want[i]) << "item " << 3 + i;
    EXPECT_EQ(gRecordFlags, 0x4u | 0x20 | 0x100 | kRecordAudioBit | 0x2000 | 0x1000);

    // Cancel leaves them.
    answer_ = [&](HWND d) {
        Click(d, 5);
        Click(d, IDCANCEL);
    };
    EXPECT_FALSE(RunRecordCriteriaDialog());
    EXPECT_EQ(gRecordFlags, 0x4u | 0x20 | 0x100 | kRecordAudioBit | 0x2000 | 0x1000);
}

// Record Play Setup shows the record settings, and OK stores what was changed (typed bars choose
// "Count off" and are held to 15; the take count to the tracks left) into the settings and the
// preferences record, switching Record Loop on for a changed loop set-up; they come back from the
// record at the next start. Cancel changes nothing, also after "Input Quantize...".
TEST_F(RecordDialogs, PlaySetupShowsAndStoresTheRecordSettings)
{
    gCountOffMode = 0;
    gCountOffBarsBeforeRecording = 2;
    gCountOffBarsBeforePlayback = 0;
    gMaxLoopRecordTracks = 5;
    gTransportSwitches = 0;
    gInputQuantize = false;
    int shown[5] = {};
    bool radios[6] = {};
    bool countOffAfterTyping = false;
    answer_ = [&](HWND d) {
        shown[0] = Number(d, 6);
        shown[1] = Number(d, 7);
        shown[2] = Number(d, 14);
        const int items[6] = {3, 4, 5, 16, 21, 23};
        for (int i = 0; i < 6; ++i) radios[i] = Checked(d, items[i]);
        SetDlgItemInt(d, 6, 20, FALSE);
        countOffAfterTyping = Checked(d, 4) && !Checked(d, 3);
        SetDlgItemInt(d, 7, 2, FALSE);
        SetDlgItemInt(d, 14, 300, FALSE);
        CheckRadioButton(d, 16, 17, 17);
        CheckRadioButton(d, 21, 22, 22);
        Click(d, 25);
        Click(d, IDOK);
    };
    ASSERT_TRUE(RunRecordPlaySetupDialog());
    EXPECT_EQ(shown[0], 2);
    EXPECT_EQ(shown[1], 0);
    EXPECT_EQ(shown[2], 5);
    const bool wantRadios[6] = {true, false, false, true, true, false};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(radios[i], wantRadios[i]) << i;
    EXPECT_TRUE(countOffAfterTyping);
    EXPECT_EQ(gCountOffMode, 1);
    EXPECT_EQ(gCountOffBarsBeforeRecording, 15);
    EXPECT_EQ(gCountOffBarsBeforePlayback, 2);
    const UInt32 limit = 99u - gCurrentSection->trackCount;
    EXPECT_EQ(gMaxLoopRecordTracks, limit);
    EXPECT_TRUE(IsOverdub());
    EXPECT_NE(gRecordOptions & kRecordEnablesAutomation, 0u);
    EXPECT_EQ(gTransportSwitches & (kSwitchSongBuilding | kSwitchRecordLoop), kSwitchSongBuilding | kSwitchRecordLoop);
    EXPECT_EQ(PrefU32(103), 15u);
    EXPECT_EQ(PrefU32(46), 2u);
    EXPECT_EQ(PrefU32(8), limit);
    EXPECT_EQ(PrefU32(50), kRecordOverdub | kRecordEnablesAutomation | 1);
    EXPECT_EQ(PrefU8(54), kSwitchSongBuilding | kSwitchRecordLoop);

    gCountOffMode = 0;
    gCountOffBarsBeforeRecording = gCountOffBarsBeforePlayback = 0;
    gMaxLoopRecordTracks = 8;
    gTransportSwitches = 0;
    gRecordOptions = 0;
    LoadRecordSettings();
    EXPECT_EQ(gCountOffMode, 1);
    EXPECT_EQ(gCountOffBarsBeforeRecording, 15);
    EXPECT_EQ(gCountOffBarsBeforePlayback, 2);
    EXPECT_EQ(gMaxLoopRecordTracks, limit);
    EXPECT_EQ(gTransportSwitches, kSwitchSongBuilding | kSwitchRecordLoop);

    // "Input Quantize..." opens Quantize over the input-quantize settings and checks the box;
    // Cancel afterwards keeps everything as it was.
    bool quantizeOpened = false, boxChecked = false;
    answer_ = [&](HWND d) {
        char title[32] = {};
        GetWindowTextA(d, title, sizeof title);
        if (std::string(title) == "Quantize") {
            quantizeOpened = true;
            Click(d, IDOK);
            return;
        }
        Click(d, 24);
        boxChecked = Checked(d, 23);
        Click(d, 3);
        Click(d, IDCANCEL);
    };
    EXPECT_FALSE(RunRecordPlaySetupDialog());
    EXPECT_TRUE(quantizeOpened);
    EXPECT_TRUE(boxChecked);
    EXPECT_FALSE(gInputQuantize);
    EXPECT_EQ(gCountOffMode, 1);
    gCountOffMode = 0;
    gTransportSwitches = 0;
    gCountOffBarsBeforeRecording = 1;
}

// The record criteria are kept in the preferences file and taken back from it.
TEST_F(RecordDialogs, CriteriaComeBackFromThePreferencesFile)
{
    gRecordFlags = kRecordAllClasses;
    answer_ = [&](HWND d) {
        Click(d, 8);   // Pitchbend off
        Click(d, 12);  // Record Audio on
        Click(d, IDOK);
    };
    ASSERT_TRUE(RunRecordCriteriaDialog());
    const UInt32 stored = gRecordFlags;
    gRecordFlags = 0x2000;  // a run's own bit stays as it is
    LoadRecordCriteria();
    EXPECT_EQ(gRecordFlags, (stored & ~0x2000u) | 0x2000u);
    EXPECT_EQ(gRecordFlags & 0x20u, 0u);
    EXPECT_NE(gRecordFlags & kRecordAudioBit, 0u);
}
