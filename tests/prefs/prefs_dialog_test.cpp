// The Preferences dialog, the MIDI Time Code Setup and the Switches menu, run headless over the
// program's own templates: what the pages show, what OK, Save and Cancel keep, the clamping of
// typed values, and the switch values kept in the preferences.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "editors/sequence/EditTargets.h"
#include "editors/sequence/Tools.h"
#include "editors/sequence/MouseEdit.h"
#include "media/Mp3Encoder.h"
#include "midi/Engine.h"
#include "midi/InputPorts.h"
#include "midi/MidiClock.h"
#include "midi/prefs_services.h"
#include "midi/transport/PlayCursor.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/WinDialogs.h"
#include "platform/win32/Windows.h"
#include "audio/RecordInput.h"
#include "media/Overviews.h"
#include "midi/ThruRouting.h"
#include "plugins/MixerOperations.h"
#include "shell/AppGlobals.h"
#include "shell/DialogHelpers.h"
#include "shell/ExportTags.h"
#include "shell/MenuBar.h"
#include "shell/MenuCommands.h"
#include "shell/NoteNames.h"
#include "shell/MtcSetupDialog.h"
#include "shell/Preferences.h"
#include "shell/PreferencesDialog.h"
#include "shell/SetupRecord.h"
#include "shell/SwitchesMenu.h"
#include "songdb/Resolution.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"
#include "tests/midi/engine_fixture.h"
#include "tests/support/services.h"

namespace fs = std::filesystem;

namespace {

using Answer = std::function<void(HWND dialog)>;
// The modal hook calls this with the address of the fixture's answer_, so a test changes what the
// "user" does by assigning a new lambda before it runs a dialog. A modal dialog opened from inside
// another one, such as the colour chooser, arrives here too and gets the same answer.
void Dispatch(HWND dialog, UINT, void* data) { (*static_cast<Answer*>(data))(dialog); }

// BM_CLICK acts as a user's click: the button changes its state and its parent is notified. A
// click is therefore a toggle on a check box, and its result depends on the state before it.
void Click(HWND window, int item) { SendDlgItemMessageA(window, item, BM_CLICK, 0, 0); }
// Reads a signed number. Text that isn't a number also gives 0, because the success flag of
// GetDlgItemInt is not asked for.
int Number(HWND window, int item) { return static_cast<int>(GetDlgItemInt(window, item, nullptr, TRUE)); }
bool Checked(HWND window, int item) { return IsDlgButtonChecked(window, item) == BST_CHECKED; }
// The cast to UINT keeps the bits, and the final TRUE makes the field show them as a signed
// number.
void Type(HWND window, int item, int value) { SetDlgItemInt(window, item, static_cast<UINT>(value), TRUE); }

// The page shown: the child of the tab control.
HWND Page(HWND dialog) { return GetWindow(GetDlgItem(dialog, 101), GW_CHILD); }

// TCM_SETCURSEL moves the selection without telling the parent, so the TCN_SELCHANGE a real click
// would cause is sent by hand; without it the dialog would not learn of the new tab. Fetch Page
// again after this call, since a handle taken earlier belongs to the page shown before.
void ShowTab(HWND dialog, int index)
{
    HWND tabs = GetDlgItem(dialog, 101);
    SendMessageA(tabs, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
    NMHDR hdr{tabs, 101, TCN_SELCHANGE};
    SendMessageA(dialog, WM_NOTIFY, 101, reinterpret_cast<LPARAM>(&hdr));
}

// The values are passed as tab indices to TCM_SETCURSEL, so their order must stay that of the tabs
// in the dialog.
enum Tab { kGeneral = 0, kTimer, kBuffers, kMovie, kJukebox, kMp3, kPaths, kMouse };

// Gives each test the program's dialog templates, preferences at their defaults and a scripted
// user. The values under test are process-wide globals, so a test that changes one SetUp does not
// set has to put it back itself.
class PrefsDialog : public testing::Test {
protected:
    void SetUp() override
    {
        velto::win32::UseHeadlessDisplay();
        fs::path app = velto::test::TestHome() / "velto";
        // The empty file stands for the application, so that an FSSpec can name it; its resources
        // come from the ".#res" file copied beside it. The copy overwrites, because an earlier
        // test may have left one in the same folder.
        if (std::FILE* f = std::fopen(app.c_str(), "wb")) std::fclose(f);
        fs::copy_file(velto::test::BinDir() / "velto.#res", app.string() + ".#res", fs::copy_options::overwrite_existing);
        FSSpec spec{};
        NativePathNameToFSSpec(app.c_str(), &spec, 0);
        fork_ = FSpOpenResFile(&spec, fsRdPerm);
        // A failure here skips the rest of SetUp and the test body, but googletest still runs
        // TearDown. That is why TearDown checks fork_ before closing it.
        ASSERT_NE(fork_, kResFileNotOpened);
        gAppResFile = fork_;
        ResetEngineForTest();
        ForgetPreferencesFile();
        ResetPreferenceValues();
        gUndoLevels = 48;
        gMidiInputBufferSize = 1024;
        gSetupSettings = SetupSettings{};
        gOverviewInvokeMask = gImageScalingQuality = 0;
        gLiveUpdateWord = 0;
        // The hook holds a pointer to answer_, not a copy of the lambda, so it is installed once
        // and sees each later assignment.
        velto::win32::SetModalDialogHook(Dispatch, &answer_);
    }
    void TearDown() override
    {
        // The hook is removed because its data points into this fixture, which is destroyed after
        // TearDown.
        velto::win32::SetModalDialogHook(nullptr, nullptr);
        ForgetPreferencesFile();
        DisposeUndoRing();
        if (fork_ != kResFileNotOpened) CloseResFile(fork_);
        UseResFile(kResFileNotOpened);
    }
    Answer answer_;
    // This starting value tells TearDown that there is no fork to close.
    ResFileRefNum fork_ = kResFileNotOpened;
};

}  // namespace

TEST_F(PrefsDialog, GeneralPageShowsAndOkKeepsTheRecordBits)
{
    // Coloured by selection, middle C is C3, program changes pass thru.
    ASSERT_NE(PrefU8(kPrefWindowOptionByte) & kWindowColourBySelection, 0);
    // The states are collected inside the answer and checked after the dialog has closed. They
    // start false, so an answer that never ran fails the test.
    bool shown[5] = {};
    answer_ = [&](HWND d) {
        ShowTab(d, kGeneral);
        HWND page = Page(d);
        shown[0] = Checked(page, 11) && !Checked(page, 10);
        shown[1] = Checked(page, 6) && !Checked(page, 7);
        shown[2] = Checked(page, 8);
        shown[3] = Checked(page, 20);  // feedback protection: stored inverted, clear means on
        shown[4] = !Checked(page, 22);
        Click(page, 10);  // colour for channel info
        Click(page, 7);   // middle C is C4
        Click(page, 8);   // no program changes in thru
        Click(page, 17);  // slow All Notes Off
        Click(page, 20);  // feedback protection off
        Click(page, 23);  // sync track selection
        Click(d, IDOK);
    };
    RunPreferencesDialog();
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(shown[i]) << i;
    // The mask holds the bit that must go and the bit that must come: leaving selection colouring
    // for channel info clears the first and sets 0x02. Other bits of the byte are not looked at.
    EXPECT_EQ(PrefU8(kPrefWindowOptionByte) & (kWindowColourBySelection | 0x02), 0x02);
    EXPECT_EQ(PrefU8(kPrefDisplayOptions) & (0x04 | 0x40 | 0x01), 0x04 | 0x40 | 0x01);
    EXPECT_TRUE(gMiddleCIsC4);
    EXPECT_NE(gSetupSettings.transportOptions & kTransportNoThruPrograms, 0u);
    // SetUp does not set this global directly, so it is put back for the tests that follow.
    gMiddleCIsC4 = false;
}

// The first MIDI input port follows the "program changes in thru" box each time the dialog is
// left with OK; its other flags stay as they were, and Cancel changes nothing.
TEST_F(PrefsDialog, TheInputPortFollowsTheThruProgramsBox)
{
    // The ports have to exist before the flags of port 0 can be set and followed.
    EnsureMidiInputPorts();
    // Two unrelated flags are set first, so the rounds would show it if the dialog overwrote the
    // whole flag byte instead of changing its one bit.
    SetInputPortFlags(0, 0x03);
    struct Round {
        bool click;
        int button;
        UInt8 flags;
    } rounds[] = {
        {true, IDOK, 0x03 | kPortFiltersPrograms},
        {true, IDCANCEL, 0x03 | kPortFiltersPrograms},
        {true, IDOK, 0x03},
        {false, IDOK, 0x03},
    };
    // The rounds build on each other, as nothing is reset between them. The first click sets the
    // filter bit, the second is undone by Cancel, the third clears the bit, and the last OK
    // without a click leaves it clear.
    for (const Round& r : rounds) {
        answer_ = [&](HWND d) {
            ShowTab(d, kGeneral);
            if (r.click) Click(Page(d), 8);
            Click(d, r.button);
        };
        RunPreferencesDialog();
        EXPECT_EQ(InputPortFlags(), r.flags) << r.button;
    }
    SetInputPortFlags(0, 0);
}

TEST_F(PrefsDialog, ColourSwatchesTakeTheChosenColour)
{
    // Taken while the preferences hold no play bar colour of their own, so this is the colour of
    // the scheme. It is what the chooser must offer first and what must come back at the end.
    const COLORREF schemeBar = PlayCursorColour();
    // Each swatch opens the colour chooser on its colour; OK there keeps the typed colour.
    UInt32 offered[2] = {};
    // Counts the choosers opened: 0 is the play bar, 1 the note colour. The remainder by 2 below
    // keeps the index inside offered.
    int round = 0;
    // This one answer serves two dialogs and tells them apart by the title. A click on a swatch
    // below opens the chooser, which runs this lambda again and is finished before the click
    // returns.
    answer_ = [&](HWND d) {
        char title[32] = {};
        GetWindowTextA(d, title, sizeof title);
        if (std::string(title) == "Color") {
            // Fields 3, 4 and 5 are red, green and blue. Packed with red in the low byte they have
            // the layout of a COLORREF and can be compared with one.
            offered[round++ % 2] = static_cast<UInt32>(Number(d, 3) | Number(d, 4) << 8 | Number(d, 5) << 16);
            Type(d, 3, 0);
            Type(d, 4, 128);
            Type(d, 5, 300);  // blue stops at 255
            Click(d, IDOK);
            return;
        }
        ShowTab(d, kGeneral);
        Click(Page(d), 16);  // play bar
        Click(Page(d), 13);  // note colour
        Click(d, IDOK);
    };
    RunPreferencesDialog();
    EXPECT_EQ(offered[0], static_cast<UInt32>(schemeBar));
    // Red 0, green 128 (0x80) and blue 300 cut to 255 (0xFF) give 0xFF8000, as red is the low
    // byte.
    EXPECT_EQ(PrefU32(kPrefPlayBarColour), 0xFF8000u);
    EXPECT_EQ(PlayCursorColour(), 0xFF8000u);
    // The note colour is entry 0 of the table (16-bit components); the selected-note colour,
    // not chosen, keeps the red it was shown in rather than turning black.
    const UInt8 want[12] = {0, 0, 0x80, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0x30, 0x30, 0x30, 0x30};
    // Each 8-bit component is widened by repeating its byte, so 128 becomes 0x8080. Both bytes
    // being equal, the comparison does not depend on byte order. Six bytes make one colour: the
    // first six are the typed colour, the next six the red FFFF 3030 3030.
    EXPECT_EQ(std::memcmp(gPrefsColourBlock, want, sizeof want), 0);
    // Zero stands for "no colour chosen", and the cursor goes back to the colour of the scheme. An
    // exact black, also 0, therefore cannot be told from no choice.
    SetPrefU32(kPrefPlayBarColour, 0);
    EXPECT_EQ(PlayCursorColour(), schemeBar);
}

TEST_F(PrefsDialog, CancelAfterSeveralPagesPutsEveryPageBack)
{
    // The whole record is compared rather than the fields touched, so a side effect of a page on
    // some other field would be seen as well.
    const std::vector<UInt8> before(gPreferencesRecord, gPreferencesRecord + kPreferencesRecordSize);
    const UInt8 mask = gOverviewInvokeMask;
    // Three pages are left for another tab before Cancel and the fourth is still showing, so both
    // a page already left and the current one must be undone.
    answer_ = [&](HWND d) {
        ShowTab(d, kGeneral);
        Click(Page(d), 10);
        ShowTab(d, kBuffers);
        Type(Page(d), 4, 100);
        Type(Page(d), 20, 5);
        ShowTab(d, kMouse);
        SendDlgItemMessageA(Page(d), 8, LB_SETSEL, TRUE, 2);
        ShowTab(d, kJukebox);
        Click(Page(d), 3);
        Click(d, IDCANCEL);
    };
    RunPreferencesDialog();
    EXPECT_EQ(std::vector<UInt8>(gPreferencesRecord, gPreferencesRecord + kPreferencesRecordSize), before);
    EXPECT_EQ(gOverviewInvokeMask, mask);
    EXPECT_EQ(gUndoLevels, 48);
}

TEST_F(PrefsDialog, BufferNumbersAreClampedAndScaled)
{
    // The first seven members are what is typed, the others what must be stored. The SysEx,
    // playback and record sizes are typed in units of 1024 bytes and stored in bytes; the
    // remaining values keep their unit.
    struct Case {
        int sysex, playback, count, record, prealloc, undo, input;
        UInt32 sysexBytes, playbackBytes, countStored, recordBytes, preallocStored;
        SInt32 undoStored;
        UInt32 inputStored;
    };
    // The first row goes past limits: SysEx 3000 stops at 2048, playback 1 rises to 4, count 9
    // falls to 8, undo 4000 to 2048. The last row tests low values: count 1 rises to 2 and undo 0
    // to 1, while a SysEx size of 0 is kept. The input buffer ends as a power of two from 64 to
    // 32768, rounded down, so 5000 becomes 4096.
    const Case cases[] = {
        {3000, 1, 9, 600, 5000, 4000, 100, 2048u * 1024, 4096, 8, 512u * 1024, 2000, 2048, 64},
        {16, 64, 3, 8, 10, 30, 40000, 16u * 1024, 64u * 1024, 3, 8u * 1024, 10, 30, 32768},
        {0, 512, 1, 4, 0, 0, 5000, 0, 512u * 1024, 2, 4096, 0, 1, 4096},
    };
    for (const Case& c : cases) {
        answer_ = [&](HWND d) {
            ShowTab(d, kBuffers);
            HWND page = Page(d);
            Type(page, 4, c.sysex);
            Type(page, 5, c.playback);
            Type(page, 6, c.count);
            Type(page, 7, c.record);
            Type(page, 17, c.prealloc);
            Type(page, 20, c.undo);
            Type(page, 23, c.input);
            Click(d, IDOK);
        };
        RunPreferencesDialog();
        EXPECT_EQ(PrefU32(kPrefSysExSize), c.sysexBytes) << c.sysex;
        EXPECT_EQ(PrefU32(kPrefPlaybackBuffer), c.playbackBytes) << c.playback;
        EXPECT_EQ(PrefU32(kPrefRecordBufferCount), c.countStored) << c.count;
        EXPECT_EQ(PrefU32(kPrefRecordBuffer), c.recordBytes) << c.record;
        EXPECT_EQ(PrefU32(317), c.preallocStored) << c.prealloc;
        EXPECT_EQ(gUndoLevels, c.undoStored) << c.undo;
        // The input buffer size lives both in this global and in the record, and OK has to keep
        // the two equal.
        EXPECT_EQ(gMidiInputBufferSize, c.inputStored) << c.input;
        EXPECT_EQ(PrefU16(kPrefMidiInputBuffer), c.inputStored) << c.input;
    }
    // Reopened, the page shows the values as stored, the bytes in thousands.
    int sysexShown = 0, inputShown = 0;
    // The values are those the last case left. The input field must show the stored 4096, not the
    // 5000 that was typed.
    answer_ = [&](HWND d) {
        ShowTab(d, kBuffers);
        sysexShown = Number(Page(d), 4);
        inputShown = Number(Page(d), 23);
        Click(d, IDCANCEL);
    };
    RunPreferencesDialog();
    EXPECT_EQ(sysexShown, 0);
    EXPECT_EQ(inputShown, 4096);
}

TEST_F(PrefsDialog, MaximumRecordTimeOffKeepsItsMinutes)
{
    answer_ = [&](HWND d) {
        ShowTab(d, kMovie);
        HWND page = Page(d);
        SetDlgItemCheck(page, 22, false);
        Type(page, 23, 45);
        Click(d, IDOK);
    };
    RunPreferencesDialog();
    // The sign carries the check box and the magnitude the minutes, so 45 minutes switched off is
    // stored as -45 and the number survives being off. PrefU32 is unsigned, hence the cast.
    EXPECT_EQ(static_cast<SInt32>(PrefU32(kPrefCaptureMinutes)), -45);
    // Both start at values the test would reject, so a dialog that never reached the page cannot
    // pass.
    bool on = true;
    int minutes = 0;
    answer_ = [&](HWND d) {
        ShowTab(d, kMovie);
        on = Checked(Page(d), 22);
        minutes = Number(Page(d), 23);
        Click(d, IDCANCEL);
    };
    RunPreferencesDialog();
    EXPECT_FALSE(on);
    EXPECT_EQ(minutes, 45);
}

TEST_F(PrefsDialog, MousePageKeepsTheOverviewValuesAndTheScrollButton)
{
    gOverviewInvokeMask = 0;
    gImageScalingQuality = 0;
    gLiveUpdateWord = 0;
    answer_ = [&](HWND d) {
        ShowTab(d, kMouse);
        HWND page = Page(d);
        // LB_SETSEL adds to the selection of a multiple-selection list. Item n becomes bit n of
        // the mask, so items 0 and 3 give 1 + 8 = 0x09.
        SendDlgItemMessageA(page, 8, LB_SETSEL, TRUE, 0);
        SendDlgItemMessageA(page, 8, LB_SETSEL, TRUE, 3);
        SendDlgItemMessageA(page, 9, CB_SETCURSEL, 2, 0);  // Medium
        Click(page, 10);
        SetDlgItemCheck(page, 11, true);
        Type(page, 12, 5);
        Click(d, IDOK);
    };
    RunPreferencesDialog();
    EXPECT_EQ(gOverviewInvokeMask, 0x09);
    // The stored value is not the list index: item 2 is kept as 3.
    EXPECT_EQ(gImageScalingQuality, 3);
    EXPECT_EQ(gLiveUpdateWord, 1);
    // With scrolling on, the button is stored less 2, so button 5 gives 3. The forms for on and
    // off are checked in PathsAndStoredForms.
    EXPECT_EQ(static_cast<SInt16>(PrefU16(kPrefScrollButton)), 3);
}

TEST_F(PrefsDialog, SaveWritesWhatTheNextStartReads)
{
    answer_ = [&](HWND d) {
        ShowTab(d, kGeneral);
        Click(Page(d), 10);
        ShowTab(d, kTimer);
        Click(Page(d), 4);  // the other timer
        SendDlgItemMessageA(Page(d), 5, CB_SETCURSEL, 1, 0);
        ShowTab(d, kBuffers);
        Type(Page(d), 20, 77);
        ShowTab(d, kMouse);
        SendDlgItemMessageA(Page(d), 8, LB_SETSEL, TRUE, 1);
        // Item 99 is the Save button, which also writes the preferences to disk.
        Click(d, 99);
    };
    RunPreferencesDialog();
    ASSERT_TRUE(fs::exists(PreferencesFolderPath()));

    // These three calls stand for a restart: the values in memory are dropped and the file is
    // forgotten, so what is checked below must come from the disk.
    ResetPreferenceValues();
    gOverviewInvokeMask = 0;
    ForgetPreferencesFile();
    ASSERT_EQ(ReadPreferences(), 1);
    EXPECT_EQ(PrefU8(kPrefWindowOptionByte) & kWindowColourBySelection, 0);
    EXPECT_EQ(PrefU8(kPrefTimerKind), 1);
    EXPECT_EQ(PrefU8(kPrefPriorityClass), 1);
    EXPECT_EQ(PrefU32(kPrefUndoLevels), 77u);
    // Get1Resource searches the current resource file only, so the preferences fork has to be made
    // current first.
    ASSERT_TRUE(UsePrefsResFile());
    Handle h = Get1Resource(FourCharCode("BMID"), 150);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(GetHandleSize(h), 4);
    // List item 1 was selected, which is bit 1 of the mask: 0x02.
    EXPECT_EQ(static_cast<UInt8>((*h)[0]), 0x02);
    // The handle came from the resource file, so it is released through the Resource Manager and
    // not disposed of like an ordinary handle.
    ReleaseResource(h);
    // Makes the application's resource file current again after the lookup in the preferences
    // fork.
    UseAppResFile();
}

TEST(PrefsDialogValues, PathsAndStoredForms)
{
    const std::string sixty(60, 'a');
    // A path is broken after 40 characters: 60 letters show as lines of 40 and 20. Exactly 40 stay
    // on one line with no break at the end.
    std::string broken(40, 'a');
    broken.append("\n").append(20, 'a');
    EXPECT_EQ(PathDisplayText(sixty), broken);
    EXPECT_EQ(PathDisplayText(std::string(40, 'b')), std::string(40, 'b'));

    struct Scroll {
        SInt32 button;
        bool on;
        SInt16 stored;
    };
    // On is stored as button - 2, off as the bitwise complement of that. Button 5 gives 3 or -4,
    // and button 2 gives 0 or -1, which a plain minus sign could not tell apart. A button below 2
    // counts as 2.
    const Scroll scrolls[] = {{2, false, -1}, {2, true, 0}, {5, true, 3}, {5, false, -4}, {128, false, -127}, {0, true, 0}};
    for (const Scroll& s : scrolls) {
        EXPECT_EQ(EncodeScrollButton(s.button, s.on), s.stored) << s.button << s.on;
        SInt32 button = 0;
        bool on = false;
        DecodeScrollButton(s.stored, &button, &on);
        EXPECT_EQ(on, s.on) << s.stored;
        // Decoding returns the raised button, so the 0 of the last row comes back as 2.
        EXPECT_EQ(button, std::max<SInt32>(2, s.button)) << s.stored;
    }
}

// ---- MIDI Time Code Setup -------------------------------------------------------------------------

TEST(MtcValues, DropFrameMinimumAndRates)
{
    struct Case {
        int rate, second, minute, minimum;
    };
    // Rate index 2 is 30 drop frame. It leaves out frames 0 and 1 at second 0 of each minute
    // except those divisible by ten, so 2 is the lowest frame in minute 1 but 0 in minutes 0 and
    // 10. Other seconds and rates start at 0.
    const Case cases[] = {{2, 0, 1, 2}, {2, 0, 10, 0}, {2, 0, 0, 0}, {2, 1, 1, 0}, {3, 0, 1, 0}, {0, 0, 1, 0}};
    for (const Case& c : cases) EXPECT_EQ(DropFrameMinimum(c.rate, c.second, c.minute), c.minimum) << c.rate << c.minute;
    EXPECT_EQ(FramesPerSecond(0), 24);
    EXPECT_EQ(FramesPerSecond(1), 25);
    EXPECT_EQ(FramesPerSecond(2), 30);
}

TEST_F(PrefsDialog, MtcSetupStoresRateStartAndWait)
{
    // A rate past the end is held to the last index, 3, while a negative one is ignored. The -1
    // below is sent when the rate is 3, so a result of 0 would mean it had been clamped instead.
    SetSmpteRate(7);
    EXPECT_EQ(gSmpteRateIndex, 3);
    EXPECT_EQ(gSongHeader.smpteRate, 3);
    EXPECT_EQ(gMidiClock.framesPerSecond, 30);
    SetSmpteRate(-1);
    EXPECT_EQ(gSmpteRateIndex, 3);

    struct Case {
        int minute, frame, storedFrame;
    };
    // At minute 1 frame 0 does not exist in drop frame and becomes 2. Minute 10 drops nothing, so
    // 0 stays, and frame 5 is valid in any minute.
    for (const Case c : {Case{1, 0, 2}, Case{10, 0, 0}, Case{1, 5, 5}}) {
        answer_ = [&](HWND d) {
            Click(d, 7);  // 30 drop frame
            Type(d, 9, 0);
            Type(d, 10, c.minute);
            Type(d, 11, 0);
            Type(d, 12, c.frame);
            Type(d, 13, 90);  // subframes stop at 79
            Type(d, 15, 75);  // the wait stops at 60 seconds
            Type(d, 16, 7);
            SetDlgItemCheck(d, 20, true);
            Click(d, IDOK);
        };
        ASSERT_TRUE(RunMtcSetupDialog());
        EXPECT_EQ(gSmpteRateIndex, 2);
        EXPECT_EQ(gCurrentSection->smpteRate, 2);
        // Byte 1 of the start time is the minute, byte 3 the frame and byte 4 the subframe.
        const UInt8* s = gCurrentSection->smpteStart;
        EXPECT_EQ(s[1], c.minute);
        EXPECT_EQ(s[3], c.storedFrame) << c.minute << " " << c.frame;
        EXPECT_EQ(s[4], 79);
        // The wait is typed in seconds and kept in sixtieths of a second: 75 is cut to 60, which
        // gives 3600.
        EXPECT_EQ(GetMinimumWait(), 60 * 60);
        EXPECT_EQ(PrefU16(kPrefMtcTolerance), 7);
        EXPECT_EQ(PrefU8(kPrefMtcMessages) & 1, 1);
    }
    // Cancel changes nothing.
    answer_ = [&](HWND d) {
        Click(d, 5);
        Type(d, 10, 30);
        Click(d, IDCANCEL);
    };
    EXPECT_FALSE(RunMtcSetupDialog());
    // Rate 2 and minute 1 are what the last case stored, not the other rate and the minute 30
    // entered before Cancel.
    EXPECT_EQ(gSmpteRateIndex, 2);
    EXPECT_EQ(gCurrentSection->smpteStart[1], 1);
}

// ---- Switches ----------------------------------------------------------------------------------------

TEST_F(PrefsDialog, NoteEditorQuantizeFollowsTheQuantizeMode)
{
    // Mode 3 differs from the 0 the note editor starts with, so the copy made by the switch can be
    // seen.
    gQuantizeMode = 3;
    gNoteEditorQuantize = 0;
    DoSwitchesMenuCommand(29);
    EXPECT_EQ(gNoteEditorQuantize, 3);
    // While the switch is on, choosing another quantize mode must carry over to the note editor at
    // once. Switching it off stores 0, so the value serves as both switch and mode.
    DoMenuCommand(kQuantizeModeMenuId, 2);
    EXPECT_EQ(gNoteEditorQuantize, 2);
    DoSwitchesMenuCommand(29);
    EXPECT_EQ(gNoteEditorQuantize, 0);
    gQuantizeMode = 1;
}

TEST_F(PrefsDialog, SwitchValuesTravelWithThePreferences)
{
    // These values differ from the ones set before the bytes are parsed again below, so a value
    // that was not carried by the record cannot pass by chance.
    gQuantizeMode = 4;
    gNoteEditorQuantize = 4;
    gSnapExternalDragsToMeasures = 0;
    gZeroCrossingMode = 2;
    gEditOptionBits = 0;
    DoSwitchesMenuCommand(10);  // edit notes in selection only
    DoSwitchesMenuCommand(15);  // constrain note dragging
    DoSwitchesMenuCommand(18);  // ignore window positions
    // A new record's defaults: the audio lanes show their regions, armed audio tracks play
    // their input, a double click opens the Sequence window.
    EXPECT_TRUE(ShowAudioRegions());
    EXPECT_TRUE(SoftwareAudioThruOn());
    EXPECT_FALSE(DoubleClickToEventEditor());
    // The commands are toggles, and the three checks above establish the state they start from.
    // From here double click is on, and thru and regions are off.
    DoSwitchesMenuCommand(11);  // double click to Event Editor
    DoSwitchesMenuCommand(14);  // software audio thru, off
    DoSwitchesMenuCommand(24);  // show audio regions, off
    EXPECT_TRUE(EditNotesInSelectionOnly());
    EXPECT_TRUE(ConstrainNoteDragging());
    EXPECT_TRUE(IgnoreWindowPositions());
    EXPECT_FALSE(gInputMonitoring);
    // The record is carried in memory rather than through a file, which keeps this test to the
    // building and parsing of the bytes.
    const std::vector<UInt8> bytes = BuildPreferencesBytes();

    ResetPreferenceValues();
    gQuantizeMode = 1;
    gNoteEditorQuantize = 0;
    gSnapExternalDragsToMeasures = 1;
    gZeroCrossingMode = 0;
    gEditOptionBits = 0;
    SInt32 read = 0;
    ASSERT_EQ(ParsePreferencesBytes(bytes.data(), static_cast<Size>(bytes.size()), &read), noErr);
    // Parsing fills the record; this call then brings the switch globals into line with it. It has
    // to come second, or it would read the defaults.
    LoadSwitchOptions();
    EXPECT_EQ(gQuantizeMode, 4);
    EXPECT_EQ(gNoteEditorQuantize, 4);
    EXPECT_EQ(gSnapExternalDragsToMeasures, 0);
    EXPECT_EQ(gZeroCrossingMode, 2);
    EXPECT_TRUE(EditNotesInSelectionOnly());
    EXPECT_TRUE(ConstrainNoteDragging());
    EXPECT_TRUE(IgnoreWindowPositions());
    EXPECT_TRUE(DoubleClickToEventEditor());
    EXPECT_FALSE(SoftwareAudioThruOn());
    EXPECT_FALSE(gInputMonitoring) << "the monitoring follows the stored switch";
    EXPECT_FALSE(ShowAudioRegions());
    // The switches a run keeps to itself.
    const UInt8 automation = gMixerAutomationSwitches;
    // These three commands change globals that are compared with their state before, then each is
    // sent a second time. As toggles they must end where they began.
    DoSwitchesMenuCommand(19);  // play while step recording
    DoSwitchesMenuCommand(21);  // automation record
    DoSwitchesMenuCommand(26);  // fast audio overviews, off
    EXPECT_EQ(gStepEntryOptions & kPlayWhileStepRecording, kPlayWhileStepRecording);
    // The bit must be the opposite of what it was, whichever state earlier tests left it in.
    EXPECT_EQ(gMixerAutomationSwitches & 0x02, (automation & 0x02) ^ 0x02);
    EXPECT_FALSE(gFastAudioOverviews);
    DoSwitchesMenuCommand(19);
    DoSwitchesMenuCommand(21);
    DoSwitchesMenuCommand(26);
    EXPECT_EQ(gMixerAutomationSwitches, automation);
    EXPECT_TRUE(gFastAudioOverviews);
    // Turning software audio thru off left this false, and SetUp does not set it directly, so it
    // is put back here.
    gInputMonitoring = true;
    // A stored quantize mode outside 1..4 keeps the current one.
    SetPrefU32(125, 9);
    // A mode unlike both the stored 9 and the usual 1 shows that the current value was kept, not
    // replaced by a default.
    gQuantizeMode = 2;
    LoadSwitchOptions();
    EXPECT_EQ(gQuantizeMode, 2);
    gQuantizeMode = 1;
    gNoteEditorQuantize = 0;
    gSnapExternalDragsToMeasures = 1;
    gZeroCrossingMode = 0;
    gEditOptionBits = 0;
}

TEST(ConstrainedDrag, TheFirstDirectionOfFivePixelsWins)
{
    struct Case {
        int dx, dy;
        DragAxis axis;
    };
    // Five pixels on either axis decide, whatever the sign: 4 is not enough and exactly 5 is. When
    // both axes get there together, as with 6 and 6, time wins.
    const Case cases[] = {{3, 3, DragAxis::kNone},  {4, -4, DragAxis::kNone}, {5, 0, DragAxis::kTime},
                          {-5, 2, DragAxis::kTime}, {1, 6, DragAxis::kPitch}, {6, 6, DragAxis::kTime},
                          {0, -5, DragAxis::kPitch}};
    for (const Case& c : cases) EXPECT_EQ(ChooseDragAxis(c.dx, c.dy, kConstrainPixels), c.axis) << c.dx << "," << c.dy;
}

TEST_F(PrefsDialog, TheJukeboxPagesSleepTimerShowsAsItIsAndOkHandsItToTheJukeboxsToggle)
{
    constexpr Size kOptions = 321, kSleep = 323;
    constexpr UInt16 kSleepTimer = 0x0400;
    // The jukebox's toggle, as the jukebox sets it: what it finds, and one toggle.
    UInt16 found = 0;
    // Counts the toggles for each case. It must end at 1, since a second toggle would turn the bit
    // back.
    int calls = 0;
    // The hook below is a lambda without captures, so it reaches the test's locals through these
    // static pointers.
    static UInt16* foundAt = &found;
    static int* callsAt = &calls;
    // This hook flips the sleep bit instead of setting it. The dialog must therefore store the
    // opposite of the page's choice before calling it: for a ticked box the bit is stored clear,
    // and the flip sets it.
    gJukeboxPreferencesApplied = [] {
        *foundAt = PrefU16(kOptions);
        ++*callsAt;
        SetPrefU16(kOptions, static_cast<UInt16>(PrefU16(kOptions) ^ kSleepTimer));
    };
    struct Case {
        bool before, tick;
        int minutes;
    };
    for (const Case& c : {Case{false, true, 10}, Case{true, false, 25}, Case{true, true, 0}}) {
        SetPrefU16(kOptions, c.before ? kSleepTimer : 0);
        calls = 0;
        // Starts as the opposite of the expected state, so the check fails if the answer never
        // reads the box.
        bool shown = !c.before;
        answer_ = [&](HWND d) {
            ShowTab(d, kJukebox);
            shown = Checked(Page(d), 13);
            // The box opens in the stored state, so it is clicked only when that differs from the
            // choice wanted; the third case leaves it alone.
            if (Checked(Page(d), 13) != c.tick) Click(Page(d), 13);
            Type(Page(d), 14, c.minutes);
            ShowTab(d, kGeneral);  // the page is stored once however often it is left
            ShowTab(d, kJukebox);
            Click(d, IDOK);
        };
        RunPreferencesDialog();
        EXPECT_EQ(shown, c.before);
        EXPECT_EQ(calls, 1);
        // The toggle found the page's choice inverted, and its toggle made it the choice.
        EXPECT_EQ((found & kSleepTimer) != 0, !c.tick);
        EXPECT_EQ((PrefU16(kOptions) & kSleepTimer) != 0, c.tick);
        // The page takes minutes and the record keeps seconds: 10 becomes 600.
        EXPECT_EQ(PrefU32(kSleep), static_cast<UInt32>(c.minutes * 60));
    }
    // Without a jukebox the page's choice is stored as it is; a dialog that never showed the page
    // leaves the bit alone.
    gJukeboxPreferencesApplied = nullptr;
    // The bit is cleared so that the one click below has to set it. The second dialog then shows
    // only the General page, and the bit must still be set after its OK.
    SetPrefU16(kOptions, 0);
    answer_ = [&](HWND d) {
        ShowTab(d, kJukebox);
        Click(Page(d), 13);
        Click(d, IDOK);
    };
    RunPreferencesDialog();
    EXPECT_EQ(PrefU16(kOptions) & kSleepTimer, kSleepTimer);
    answer_ = [&](HWND d) {
        ShowTab(d, kGeneral);
        Click(d, IDOK);
    };
    RunPreferencesDialog();
    EXPECT_EQ(PrefU16(kOptions) & kSleepTimer, kSleepTimer);
}

TEST_F(PrefsDialog, TheMp3PageSetsTheEncoderAndTheExportTagsAndOnlySaveWritesThem)
{
    // Settings kept from an earlier run of the dialog are dropped, and the tags are emptied, so
    // the first case does not start from them.
    ForgetMp3ExportSettings();
    KeepExportTags(ExportTagTexts{});
    struct Case {
        int step;            // of the bitrate trackbar
        int preset;          // item of the quality list
        bool constant, title, autoYear;
        UInt32 bitrate;
        SInt32 storedPreset;
    };
    // The trackbar counts through the MPEG-1 Layer III bitrates: step 0 is 32, step 8 is 128 and
    // step 13 is 320. The stored preset is the list item less one, so the first item is kept as
    // -1.
    for (const Case& c : {Case{13, 0, true, true, true, 320, -1}, Case{8, 7, false, false, false, 128, 6},
                          Case{0, 11, true, true, false, 32, 10}}) {
        SCOPED_TRACE(c.step);
        std::string shownYear;
        answer_ = [&](HWND d) {
            ShowTab(d, kMp3);
            HWND page = Page(d);
            SendDlgItemMessageA(page, 10, TBM_SETPOS, TRUE, c.step);
            SendDlgItemMessageA(page, 11, CB_SETCURSEL, static_cast<WPARAM>(c.preset), 0);
            // The boxes open as the case before left them, so each is clicked only if it differs
            // from what this case wants.
            if (Checked(page, 12) != c.constant) Click(page, 12);
            if (Checked(page, 13) != c.title) Click(page, 13);
            SetDlgItemTextA(page, 14, "Artist");
            SetDlgItemTextA(page, 15, "Album");
            // Auto Year is switched off before the year is typed. Where a case wants it, it is
            // switched on afterwards, and the field must then show another year in place of 1999.
            if (Checked(page, 17)) Click(page, 17);
            SetDlgItemTextA(page, 16, "1999");
            if (c.autoYear) {
                Click(page, 17);
                char year[16] = {};
                GetDlgItemTextA(page, 16, year, sizeof year);
                shownYear = year;
            }
            Click(d, IDOK);
        };
        RunPreferencesDialog();
        const Mp3EncoderConfig& e = GetMp3ExportSettings().encoder;
        EXPECT_EQ(e.bitrate, c.bitrate);
        EXPECT_EQ(e.preset, c.storedPreset);
        EXPECT_EQ(e.enableVbr, c.constant ? 0u : 1u);
        // The maximum applies to variable bitrate only and is 0 for a constant one.
        EXPECT_EQ(e.maxBitrate, c.constant ? 0u : c.bitrate) << "variable bitrate up to the bitrate chosen";
        const ExportTagTexts tags = ReadExportTags();
        EXPECT_EQ(tags.title, c.title ? "%title" : "");
        EXPECT_EQ(tags.artist, "Artist");
        EXPECT_EQ(tags.album, "Album");
        // Auto Year is kept as an empty year rather than as the digits shown, so the text itself
        // is the switch.
        EXPECT_EQ(tags.year, c.autoYear ? "" : "1999");
        if (c.autoYear) {
            EXPECT_EQ(shownYear.size(), 4u);
            EXPECT_NE(shownYear, "1999") << "Auto Year shows this year";
        }
    }
    // OK kept them for this run only; the preferences fork has none until Save.
    KeepExportTags(ExportTagTexts{});
    ForgetMp3ExportSettings();
    // The last case left 32, so 128 cannot be a leftover: it is the default given when no settings
    // were saved.
    EXPECT_EQ(GetMp3ExportSettings().encoder.bitrate, 128u);
}

TEST(ExportTags, TheListKeepsItsFourItemsAndADamagedOneGivesWhatCameBefore)
{
    const ExportTagTexts t{"%title", "Artist", std::string(80, 'a'), "2026"};
    const std::vector<UInt8> bytes = EncodeExportTags(t);
    // The list opens with a 16-bit count, high byte first.
    ASSERT_EQ(bytes[0] << 8 | bytes[1], 59);
    ExportTagTexts want = t;
    // The 80 letters of the album come back as 63, so a longer text is shortened and not refused.
    want.album.resize(63);
    EXPECT_EQ(DecodeExportTags(bytes.data(), bytes.size()), want);
    // Cut inside the title (item 47): the album (29) was read, the rest not.
    const size_t cut = 2 + 28 + 1 + 63 + 17 + 3;
    // The cut counts 2 bytes of header, 28 empty items of one length byte each, the album's length
    // byte and 63 letters, 17 more empty items, then the title's length byte and two of its six
    // letters. That is 114 bytes, and a title that is not whole is dropped.
    const ExportTagTexts part = DecodeExportTags(bytes.data(), cut);
    EXPECT_EQ(part.album, want.album);
    EXPECT_TRUE(part.title.empty() && part.artist.empty() && part.year.empty());
    // One byte is less than the count itself, so nothing can be read and the texts stay empty.
    EXPECT_EQ(DecodeExportTags(bytes.data(), 1), ExportTagTexts{});
    // A length past the end stops the reading there.
    std::vector<UInt8> bad = bytes;
    // Offset 30, after the header and 28 empty items, is the album's length byte.
    bad[2 + 28] = 200;
    EXPECT_TRUE(DecodeExportTags(bad.data(), bad.size()).album.empty());
}
