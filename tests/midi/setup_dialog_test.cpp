// The MIDI Setup dialog and the device name editor, run headless over the program's own
// templates with loopback devices: what the controls show, what OK and Cancel leave behind, a
// rename seen in the lists, and a picture of both dialogs.

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <strings.h>
#include <vector>

#include "midi/ExternalSync.h"
#include "midi/MachineControl.h"
#include "midi/MidiClock.h"
#include "midi/MidiDevices.h"
#include "midi/MidiMessages.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "platform/winmm/WinMMControl.h"
#include "shell/AppGlobals.h"
#include "shell/Preferences.h"
#include "shell/UserInterfaceHooks.h"
#include "songdb/Resolution.h"
#include "songdb/SongModel.h"
#include "tests/midi/engine_fixture.h"
#include "tests/support/services.h"

namespace fs = std::filesystem;
namespace mm = velto::winmm;

namespace {

constexpr UINT kSetupId = 156;
constexpr UINT kRenameId = 1582;

// The test's answer to each modal dialog, by template id.
using Answer = std::function<void(HWND dialog, UINT id)>;
void Dispatch(HWND dialog, UINT id, void* data) { (*static_cast<Answer*>(data))(dialog, id); }

std::string ListText(HWND dialog, int item, int row)
{
    char text[256] = {};
    SendDlgItemMessageA(dialog, item, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text));
    return text;
}

std::string ComboText(HWND dialog, int item, int row)
{
    char text[256] = {};
    SendDlgItemMessageA(dialog, item, CB_GETLBTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text));
    return text;
}

bool Selected(HWND dialog, int item, int row) { return SendDlgItemMessageA(dialog, item, LB_GETSEL, row, 0) > 0; }

void Press(HWND dialog, int button) { SendDlgItemMessageA(dialog, button, BM_CLICK, 0, 0); }

// A row chosen as the user would: the selection, and the list's notification to its dialog.
void ChooseRow(HWND dialog, int list, int row, WORD notification = LBN_SELCHANGE)
{
    SendDlgItemMessageA(dialog, list, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(list, notification), reinterpret_cast<LPARAM>(GetDlgItem(dialog, list)));
}

std::vector<UInt8> StoredBmid(ResID id)
{
    std::vector<UInt8> out;
    if (!UsePrefsResFile()) return out;
    if (Handle h = Get1Resource(FourCharCode("BMID"), id)) {
        const auto* p = reinterpret_cast<const UInt8*>(*h);
        out.assign(p, p + GetHandleSize(h));
        ReleaseResource(h);
    }
    UseAppResFile();
    return out;
}

class SetupDialog : public testing::Test {
protected:
    void SetUp() override
    {
        velto::win32::UseHeadlessDisplay();
        // The program's resource fork, so that the dialogs are made from their real templates.
        fs::path app = velto::test::TestHome() / "velto";
        { std::FILE* f = std::fopen(app.c_str(), "wb"); if (f) std::fclose(f); }
        fs::copy_file(velto::test::BinDir() / "velto.#res", app.string() + ".#res", fs::copy_options::overwrite_existing);
        FSSpec spec{};
        NativePathNameToFSSpec(app.c_str(), &spec, 0);
        fork_ = FSpOpenResFile(&spec, fsRdPerm);
        ASSERT_NE(fork_, kResFileNotOpened);
        gAppResFile = fork_;
        UseDevices(2);
        ASSERT_TRUE(mm::SetTimerManualMode(true));
        ResetEngineForTest();
        gInputNames.clear();
        gOutputNames.clear();
        velto::win32::SetModalDialogHook(Dispatch, &answer_);
    }
    void TearDown() override
    {
        velto::win32::SetModalDialogHook(nullptr, nullptr);
        SetErrorDialogProc(nullptr);
        ShutDownClock();
        CloseMidiOutputs();
        mm::ShutdownMidi();
        mm::SetTimerManualMode(false);
        ClosePrefsFiles();
        if (fork_ != kResFileNotOpened) CloseResFile(fork_);
    }
    static void UseDevices(UInt32 pairs)
    {
        mm::MidiConfig config;
        config.backend = mm::MidiBackend::None;
        config.loopbackPairs = pairs;
        ASSERT_EQ(mm::ConfigureMidi(config), MMSYSERR_NOERROR);
    }
    // Runs the dialog with `answer` for each modal dialog; the ids of the dialogs shown.
    std::vector<UINT> Run(Answer answer)
    {
        std::vector<UINT> shown;
        answer_ = [&](HWND d, UINT id) {
            shown.push_back(id);
            answer(d, id);
        };
        RunMidiSetupDialog(nullptr);
        return shown;
    }
    Answer answer_;
    ResFileRefNum fork_ = kResFileNotOpened;
};

TEST_F(SetupDialog, ChoicesAndOkBecomeTheSetupAndAreWritten)
{
    InitMidiDevices();
    ASSERT_TRUE(StoredBmid(kMidiSetupResourceId).empty());
    ASSERT_TRUE(StoredBmid(128).empty());
    auto shown = Run([](HWND d, UINT id) {
        EXPECT_EQ(id, kSetupId);
        // What the dialog shows of a setup with nothing chosen yet.
        EXPECT_EQ(SendDlgItemMessageA(d, 1012, LB_GETCOUNT, 0, 0), 2);
        EXPECT_EQ(ListText(d, 1012, 1), "Loopback In 2");
        EXPECT_EQ(SendDlgItemMessageA(d, 1014, LB_GETCOUNT, 0, 0), 2);
        EXPECT_EQ(ListText(d, 1014, 0), "Loopback Out 1");
        // The sync source: none, or one of the inputs.
        EXPECT_EQ(SendDlgItemMessageA(d, 1000, CB_GETCOUNT, 0, 0), 3);
        EXPECT_EQ(SendDlgItemMessageA(d, 1000, CB_GETCURSEL, 0, 0), 0);
        EXPECT_EQ(ComboText(d, 1000, 0), "None");
        EXPECT_EQ(ComboText(d, 1000, 2), "Loopback In 2");
        EXPECT_EQ(SendDlgItemMessageA(d, 1010, CB_GETCOUNT, 0, 0), 12);
        EXPECT_EQ(ComboText(d, 1010, 0), "24");
        EXPECT_EQ(ComboText(d, 1010, 11), "1728");
        EXPECT_EQ(ComboText(d, 1010, static_cast<int>(SendDlgItemMessageA(d, 1010, CB_GETCURSEL, 0, 0))), "384");
        EXPECT_EQ(IsDlgButtonChecked(d, 1003), BST_CHECKED);
        EXPECT_EQ(IsDlgButtonChecked(d, 5), BST_UNCHECKED);

        // Both inputs to record from (the list takes several), the first as sync source, sync
        // to the second output, song position, 960 clocks, port numbers ignored.
        SendDlgItemMessageA(d, 1012, LB_SETSEL, TRUE, 0);
        SendDlgItemMessageA(d, 1012, LB_SETSEL, TRUE, 1);
        SendDlgItemMessageA(d, 1000, CB_SETCURSEL, 1, 0);
        SendDlgItemMessageA(d, 1014, LB_SETSEL, TRUE, 1);
        CheckDlgButton(d, 1002, BST_CHECKED);
        CheckDlgButton(d, 5, BST_CHECKED);
        SendDlgItemMessageA(d, 1010, CB_SETCURSEL, 10, 0);
        Press(d, IDOK);
    });
    EXPECT_EQ(shown, std::vector<UINT>{kSetupId});

    EXPECT_EQ(SlotIdentity(gMidiSetup.inputs[0]), DeviceNameHash("Loopback In 1", true));
    EXPECT_EQ(SlotDeviceNumber(gMidiSetup.inputs[1]), 2u);
    EXPECT_STREQ(gMidiSetup.inputs[1].name, "Loopback In 2");
    EXPECT_EQ(SlotIdentity(gMidiSetup.inputs[2]), 0u);
    EXPECT_EQ(SlotDeviceNumber(gMidiSetup.syncInput), 1u);
    EXPECT_EQ(SlotIdentity(gMidiSetup.syncOutputs[0]), DeviceNameHash("Loopback Out 2", false));
    EXPECT_EQ(SlotIdentity(gMidiSetup.syncOutputs[1]), 0u);
    EXPECT_EQ(gSendSongPosition, 1);
    EXPECT_TRUE(gMidiSetup.flags2 & kSetupIgnoreUsbPort);
    EXPECT_TRUE(gMidiSetup.flags & kSetupHideGsWavetable);
    EXPECT_EQ(static_cast<SInt32>(gSongHeader.ppq), 960);
    // The devices are open again as chosen.
    EXPECT_NE(GetSyncOutputHandle(0), nullptr);
    EXPECT_TRUE(gMidiSetup.flags & kSetupInputsOpen);

    // Both setup resources are in the preferences fork; 'BMID' 144 holds the setup record.
    const std::vector<UInt8> stored = StoredBmid(kMidiSetupResourceId);
    ASSERT_EQ(stored.size(), kSetupResourceSize);
    const std::vector<UInt8> expected = MakeMidiSetupResource();
    EXPECT_TRUE(std::equal(stored.begin() + 524, stored.end(), expected.begin() + 524));
    EXPECT_EQ(StoredBmid(128).size(), static_cast<size_t>(kSetupRecordSize));
    ResetMidiSetup();
    ASSERT_TRUE(ReadMidiSetupResource());
    EXPECT_EQ(SlotIdentity(gMidiSetup.syncOutputs[0]), DeviceNameHash("Loopback Out 2", false));
}

TEST_F(SetupDialog, CancelLeavesTheSetupTheResourcesAndTheDevices)
{
    SetSlot(gMidiSetup.inputs[0], DeviceNameHash("Loopback In 2", false), 0, 1, "Loopback In 2");
    ASSERT_EQ(InitMidiDevices(), 0);
    const MidiSetupRecord before = gMidiSetup;
    ASSERT_NE(GetOutputDeviceHandle(0), nullptr);

    // Cancel twice, by the command that Escape gives and by the button, after every control
    // was changed.
    for (int press : {IDCANCEL, 0}) {
        Run([press](HWND d, UINT) {
            EXPECT_TRUE(Selected(d, 1012, 1));
            EXPECT_FALSE(Selected(d, 1012, 0));
            SendDlgItemMessageA(d, 1012, LB_SETSEL, TRUE, 0);
            SendDlgItemMessageA(d, 1012, LB_SETSEL, FALSE, 1);
            SendDlgItemMessageA(d, 1014, LB_SETSEL, TRUE, 0);
            SendDlgItemMessageA(d, 1000, CB_SETCURSEL, 2, 0);
            SendDlgItemMessageA(d, 1010, CB_SETCURSEL, 0, 0);
            CheckDlgButton(d, 1003, BST_UNCHECKED);
            CheckDlgButton(d, 5, BST_CHECKED);
            if (press == IDCANCEL)
                SendMessageA(d, WM_COMMAND, IDCANCEL, 0);
            else
                Press(d, IDCANCEL);
        });
        EXPECT_EQ(std::memcmp(&gMidiSetup, &before, sizeof before), 0) << press;
        EXPECT_EQ(static_cast<SInt32>(gSongHeader.ppq), 384);
        EXPECT_TRUE(StoredBmid(kMidiSetupResourceId).empty());
        EXPECT_TRUE(StoredBmid(128).empty());
        // Closed for the dialog, open again after it.
        EXPECT_NE(GetOutputDeviceHandle(0), nullptr);
        EXPECT_NE(GetOutputDeviceHandle(1), nullptr);
    }
}

TEST_F(SetupDialog, TheJackOutputMarginIsShownSetAndKeptForTheUser)
{
    InitMidiDevices();
    const UInt32 before = mm::JackOutputMargin();
    // A typed margin goes to the JACK outputs at once and is there at the next start; one out
    // of range is held to it. Cancel changes nothing.
    struct Case {
        const char* typed;
        int press;
        UInt32 want;
    };
    const Case cases[] = {{"512", IDOK, 512}, {"99999", IDOK, kMaxJackOutputMargin}, {"64", IDCANCEL, kMaxJackOutputMargin}};
    UInt32 shown = 0;
    for (const Case& c : cases) {
        Run([&](HWND d, UINT) {
            shown = GetDlgItemInt(d, 6, nullptr, FALSE);
            SetDlgItemTextA(d, 6, c.typed);
            Press(d, c.press);
        });
        EXPECT_EQ(mm::JackOutputMargin(), c.want) << c.typed;
        EXPECT_EQ(StoredJackOutputMargin(), c.want) << c.typed;
    }
    EXPECT_EQ(shown, kMaxJackOutputMargin);  // the last run showed the kept margin
    mm::SetJackOutputMargin(0);
    InitMidiDevices();
    EXPECT_EQ(mm::JackOutputMargin(), kMaxJackOutputMargin);
    StoreJackOutputMargin(before);
}

TEST_F(SetupDialog, RenamedDevicesShowInTheListsAndKeepTheChoices)
{
    InitMidiDevices();
    std::vector<std::string> seen;
    auto shown = Run([&](HWND d, UINT id) {
        if (id == kSetupId && seen.empty()) {
            SendDlgItemMessageA(d, 1012, LB_SETSEL, TRUE, 1);
            seen.push_back("setup");
            Press(d, 3);  // Rename MIDI Inputs...
            EXPECT_EQ(ListText(d, 1012, 0), "Loopback In 1");
            EXPECT_EQ(ListText(d, 1012, 1), "Flügel");
            EXPECT_EQ(ComboText(d, 1000, 2), "Flügel");
            EXPECT_TRUE(Selected(d, 1012, 1)) << "a rename keeps what was chosen";
            Press(d, 4);  // Rename MIDI Outputs..., then cancelled
            EXPECT_EQ(ListText(d, 1014, 0), "Loopback Out 1");
            Press(d, 4);  // and again, taken this time
            EXPECT_EQ(ListText(d, 1014, 0), "Drums");
            SendDlgItemMessageA(d, 1014, LB_SETSEL, TRUE, 0);
            Press(d, IDOK);
        } else if (id == kRenameId && seen.size() == 1) {
            seen.push_back("inputs");
            EXPECT_EQ(SendDlgItemMessageA(d, 1000, LB_GETCOUNT, 0, 0), 2);
            EXPECT_EQ(ListText(d, 1000, 1), "Loopback In 2");
            // A double-click on the second row, then the user's name typed.
            ChooseRow(d, 1000, 1, LBN_DBLCLK);
            EXPECT_EQ(GetFocus(), GetDlgItem(d, 1001));
            SetDlgItemTextA(d, 1001, "Flügel");
            // Moving to another row shows that row's name and leaves the first.
            ChooseRow(d, 1000, 0);
            char text[64] = {};
            GetDlgItemTextA(d, 1001, text, sizeof text);
            EXPECT_STREQ(text, "");
            Press(d, IDOK);
        } else if (id == kRenameId && seen.size() == 2) {
            seen.push_back("outputs cancelled");
            ChooseRow(d, 1000, 0);
            SetDlgItemTextA(d, 1001, "Never");
            Press(d, IDCANCEL);
        } else if (id == kRenameId) {
            seen.push_back("outputs");
            ChooseRow(d, 1000, 0);
            SetDlgItemTextA(d, 1001, "Drums");
            Press(d, IDOK);
        } else {
            ADD_FAILURE() << "unexpected dialog " << id;
            EndDialog(d, IDCANCEL);
        }
    });
    EXPECT_EQ(shown, (std::vector<UINT>{kSetupId, kRenameId, kRenameId, kRenameId}));
    ASSERT_EQ(seen.size(), 4u);

    // The names file holds the renames (8-bit names, as the devices give theirs).
    gInputNames.clear();
    gOutputNames.clear();
    ASSERT_EQ(ReadDeviceNamesFile(), noErr);
    EXPECT_EQ(DisplayDeviceName(gInputNames, "Loopback In 2"), "Fl\xFCgel");
    EXPECT_EQ(DisplayDeviceName(gInputNames, "Loopback In 1"), "Loopback In 1");
    EXPECT_EQ(DisplayDeviceName(gOutputNames, "Loopback Out 1"), "Drums");
    // The chosen input keeps its device's identity and shows the user's name; the renamed
    // output still receives sync.
    EXPECT_EQ(SlotIdentity(gMidiSetup.inputs[0]), DeviceNameHash("Loopback In 2", false));
    EXPECT_STREQ(gMidiSetup.inputs[0].name, "Fl\xFCgel");
    EXPECT_EQ(SlotIdentity(gMidiSetup.syncOutputs[0]), DeviceNameHash("Loopback Out 1", false));
    EXPECT_NE(GetSyncOutputHandle(0), nullptr);
}

TEST_F(SetupDialog, WithoutDevicesItStillOpensAndReportsOnce)
{
    static int reported = 0;
    reported = 0;
    SetErrorDialogProc([](ConstStr255Param) { ++reported; });
    UseDevices(0);
    for (int run = 0; run < 2; ++run) {
        Run([](HWND d, UINT) {
            EXPECT_EQ(SendDlgItemMessageA(d, 1012, LB_GETCOUNT, 0, 0), 0);
            EXPECT_EQ(SendDlgItemMessageA(d, 1014, LB_GETCOUNT, 0, 0), 0);
            SendDlgItemMessageA(d, 1010, CB_SETCURSEL, 3, 0);
            Press(d, IDOK);
        });
    }
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(static_cast<SInt32>(gSongHeader.ppq), 192);
}

TEST_F(SetupDialog, FirstSerialPortHasCableNumbersWithSeveralOutputs)
{
    struct Case {
        UInt32 outputs;
        UInt8 wantKind, wantPort;
    };
    for (const Case& c : {Case{1, 0, 0}, Case{2, 2, 3}, Case{3, 2, 3}}) {
        CloseMidiOutputs();
        UseDevices(c.outputs);
        InitMidiDevices();
        UInt8 kind = 0, port = 3;
        NormalizeOutputPort(&kind, &port, 0);
        EXPECT_EQ(kind, c.wantKind) << c.outputs;
        EXPECT_EQ(port, c.wantPort) << c.outputs;
    }
}

// A PNG written by a snapshot, read back pixel by pixel.
struct Picture {
    explicit Picture(const std::string& path) : s(cairo_image_surface_create_from_png(path.c_str())) {}
    ~Picture() { cairo_surface_destroy(s); }
    bool ok() const { return cairo_surface_status(s) == CAIRO_STATUS_SUCCESS; }
    COLORREF at(int x, int y) const
    {
        const unsigned char* p = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4;
        return RGB(p[2], p[1], p[0]);
    }
    template <typename P>
    int count(const RECT& r, P pred) const
    {
        int n = 0;
        for (int y = std::max(0, int(r.top)); y < std::min(cairo_image_surface_get_height(s), int(r.bottom)); ++y)
            for (int x = std::max(0, int(r.left)); x < std::min(cairo_image_surface_get_width(s), int(r.right)); ++x)
                n += pred(at(x, y));
        return n;
    }
    cairo_surface_t* s;
};

bool Dark(COLORREF c) { return GetRValue(c) < 110 && GetGValue(c) < 110 && GetBValue(c) < 110; }

// An item's rectangle in the window's picture.
RECT InPicture(HWND dialog, int item)
{
    RECT window, r;
    GetWindowRect(dialog, &window);
    GetWindowRect(GetDlgItem(dialog, item), &r);
    OffsetRect(&r, -window.left, -window.top);
    return r;
}

// Every text of a static, button or check box fits its item in the dialog's font.
void ExpectTextsFit(HWND dialog)
{
    HDC dc = GetDC(dialog);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(dialog, WM_GETFONT, 0, 0)));
    for (HWND item = GetWindow(dialog, GW_CHILD); item; item = GetWindow(item, GW_HWNDNEXT)) {
        char cls[32] = {}, text[256] = {};
        GetClassNameA(item, cls, sizeof cls);
        GetWindowTextA(item, text, sizeof text);
        if (!text[0] || (strcasecmp(cls, "Static") != 0 && strcasecmp(cls, "Button") != 0)) continue;
        SIZE extent{};
        GetTextExtentPoint32A(dc, text, static_cast<int>(std::strlen(text)), &extent);
        RECT r;
        GetClientRect(item, &r);
        const LONG style = static_cast<LONG>(GetWindowLongPtrA(item, GWL_STYLE));
        const bool check = strcasecmp(cls, "Button") == 0 && ((style & BS_TYPEMASK) == BS_AUTOCHECKBOX);
        const int room = (r.right - r.left) - (check ? 20 : 0) - (strcasecmp(cls, "Button") == 0 && !check ? 8 : 0);
        EXPECT_LE(extent.cx, room) << text;
        EXPECT_LE(extent.cy, r.bottom - r.top) << text;
    }
    SelectObject(dc, old);
    ReleaseDC(dialog, dc);
}

TEST_F(SetupDialog, BothDialogsDrawTheirItemsWithTheirTextsInside)
{
    gOutputNames = {{"Loopback Out 2", "Drum Machine"}};
    ASSERT_EQ(WriteDeviceNamesFile(), noErr);
    InitMidiDevices();
    const std::string setupPng = (velto::test::TestHome() / "midi-setup.png").string();
    const std::string renamePng = (velto::test::TestHome() / "midi-rename.png").string();
    RECT record{}, ok{}, userColumn{}, deviceColumn{};
    Run([&](HWND d, UINT id) {
        ExpectTextsFit(d);
        if (id == kSetupId) {
            SendDlgItemMessageA(d, 1012, LB_SETSEL, TRUE, 0);
            EXPECT_TRUE(velto::win32::SnapshotWindowPng(d, setupPng));
            record = InPicture(d, 1012);
            ok = InPicture(d, IDOK);
            Press(d, 4);
            Press(d, IDCANCEL);
        } else {
            EXPECT_TRUE(velto::win32::SnapshotWindowPng(d, renamePng));
            RECT list = InPicture(d, 1000), title = InPicture(d, 1003);
            deviceColumn = {list.left + 2, list.top + 2, title.left - 4, list.bottom - 2};
            userColumn = {title.left, list.top + 2, list.right - 2, list.bottom - 2};
            Press(d, IDCANCEL);
        }
    });
    Picture setup(setupPng);
    ASSERT_TRUE(setup.ok());
    EXPECT_EQ(setup.at(ok.left, (ok.top + ok.bottom) / 2), RGB(0, 103, 192)) << "the default button's accent edge";
    // The first input is shown selected, and the list's names are drawn.
    EXPECT_GT(setup.count(record, [](COLORREF c) { return c == RGB(0, 120, 215) || c == RGB(217, 217, 217); }), 300);
    EXPECT_GT(setup.count(record, Dark), 100);

    // The name editor draws both columns: the devices' names and the one user name.
    Picture rename(renamePng);
    ASSERT_TRUE(rename.ok());
    EXPECT_GT(rename.count(deviceColumn, Dark), 100);
    EXPECT_GT(rename.count(userColumn, Dark), 0) << "the user's name is drawn in its column";
}

}  // namespace

namespace {
std::vector<std::vector<UInt8>> gMmcSent;
void CatchMmc(const UInt8* m, UInt32 n) { gMmcSent.emplace_back(m, m + n); }
}  // namespace

TEST_F(SetupDialog, MachineControlSetupShowsAndKeepsTheSettings)
{
    ResetPreferenceValues();
    LoadMachineControlSettings();
    gMmcSend = CatchMmc;
    gSongHeader.syncMode = kMachineControlSyncMode;
    ResetMachineControl();
    auto run = [&](Answer answer) {
        std::vector<UINT> shown;
        answer_ = [&](HWND d, UINT id) {
            shown.push_back(id);
            answer(d, id);
        };
        RunMachineControlSetupDialog();
        return shown;
    };
    auto shown = run([](HWND d, UINT) {
        // A new preferences record: all devices, no pre-roll, 100 ms between commands.
        EXPECT_EQ(GetDlgItemInt(d, 3, nullptr, FALSE), 127u);
        EXPECT_EQ(GetDlgItemInt(d, 4, nullptr, FALSE), 0u);
        EXPECT_EQ(GetDlgItemInt(d, 5, nullptr, FALSE), 100u);
        EXPECT_EQ(IsDlgButtonChecked(d, 7), BST_UNCHECKED);
        SetDlgItemInt(d, 3, 9, FALSE);
        SetDlgItemInt(d, 4, 900, FALSE);  // past 600 frames
        SetDlgItemInt(d, 5, 0, FALSE);
        CheckDlgButton(d, 7, BST_CHECKED);
        Press(d, IDOK);
    });
    EXPECT_EQ(shown, std::vector<UINT>{151});
    EXPECT_EQ(gMachineControl.masterId, 9);
    EXPECT_EQ(gMachineControl.preRollFrames, 600);
    EXPECT_EQ(gMachineControl.commandDelay, 0);
    EXPECT_TRUE(gMachineControl.eventCommand);
    // In the preferences record, the master id less one; and back from it.
    EXPECT_EQ(PrefU32(kPrefMmcBlock + 6), 8u);
    gMachineControl = MachineControlSettings{};
    LoadMachineControlSettings();
    EXPECT_EQ(gMachineControl.masterId, 9);
    EXPECT_EQ(gMachineControl.preRollFrames, 600);
    EXPECT_TRUE(gMachineControl.eventCommand);
    // Confirming tells the slave its master: a reset and the assignment to device 9.
    ASSERT_EQ(gMmcSent.size(), 4u);
    EXPECT_EQ(gMmcSent[0], (std::vector<UInt8>{0xF0, 0x7F, 0x7F, 0x06, 0x0D, 0xF7}));
    EXPECT_EQ(gMmcSent[1], (std::vector<UInt8>{0xF0, 0x7F, 0x7F, 0x06, 0x49, 0x01, 0x09, 0xF7}));

    // Cancel keeps what there was.
    gMmcSent.clear();
    run([](HWND d, UINT) {
        SetDlgItemInt(d, 3, 20, FALSE);
        Press(d, IDCANCEL);
    });
    EXPECT_EQ(gMachineControl.masterId, 9);
    EXPECT_TRUE(gMmcSent.empty());
    gMmcSend = SendMmcToPorts;
    gSongHeader.syncMode = 0;
}
