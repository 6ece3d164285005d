// The computer keyboard as an instrument, one poll at a time over key maps made by hand: which
// key plays which note at which octave, note-offs that end the note their note-on started
// whatever changed since, modifiers that keep letters from playing, the arrows that turn the
// arpeggiator's pattern, and the velocity's random spread.

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "midi/PitchLfo.h"
#include "midi/keyboard/ComputerKeyboard.h"

namespace {

// Mac key codes of the keys the tests press.
constexpr int kQ = 12, kTwo = 19, kW = 13, kU = 32, kI = 34, kP = 35, kZ = 6, kM = 46, kQuote = 39;

struct Poller {
    ComputerKeyboardState state;
    ComputerKeyboardSettings settings;
    KeyMap keys{};
    int rotate = 0;

    void Set(int code, bool down)
    {
        if (down)
            keys[code / 8] |= static_cast<UInt8>(1u << (code % 8));
        else
            keys[code / 8] &= static_cast<UInt8>(~(1u << (code % 8)));
    }
    // Changes the keys, polls once and gives what the poll sent.
    std::vector<KeyboardMessage> Poll(std::initializer_list<std::pair<int, bool>> changes = {})
    {
        for (auto [code, down] : changes) Set(code, down);
        KeyboardMessage out[48];
        const size_t n = ComputerKeyboardStep(&state, keys, &settings, out, &rotate);
        return std::vector<KeyboardMessage>(out, out + n);
    }
};

using Messages = std::vector<KeyboardMessage>;

TEST(ComputerKeyboard, EachNoteKeyPlaysItsSemitoneAboveTheOctavesC)
{
    struct Case {
        int code;
        SInt32 octave;
        int note;
    } const cases[] = {
        {kQ, 4, 48}, {kTwo, 4, 49}, {kW, 4, 50}, {kU, 4, 59},  // the upper row from C
        {kI, 4, 60}, {kP, 4, 64},                              // and on into the next octave
        {kZ, 4, 60}, {kM, 4, 71}, {kQuote, 4, 77},             // the lower row an octave up
        {kQ, 0, 0},  {kP, 7, 100},                             // the octave's ends
    };
    for (const Case& c : cases) {
        Poller p;
        p.settings.octave = c.octave;
        const Messages on = p.Poll({{c.code, true}});
        ASSERT_EQ(on.size(), 1u) << "key " << c.code;
        EXPECT_EQ(on[0], (KeyboardMessage{0x90, static_cast<UInt8>(c.note), 100})) << "key " << c.code;
        EXPECT_TRUE(p.Poll().empty()) << "a held key plays once";
        EXPECT_EQ(p.Poll({{c.code, false}}), (Messages{{0x90, static_cast<UInt8>(c.note), 0}})) << "key " << c.code;
    }
    EXPECT_EQ(ComputerKeyValue(0), 0);  // "A" is no note key
}

TEST(ComputerKeyboard, AKeyLetGoAndAnotherPressedInOnePollEndBeforeTheNextStarts)
{
    Poller p;
    p.settings.octave = 4;
    EXPECT_EQ(p.Poll({{kTwo, true}}), (Messages{{0x90, 49, 100}}));
    // Q sorts before 2 among the keys, and is pressed as 2 is let go.
    EXPECT_EQ(p.Poll({{kTwo, false}, {kQ, true}}), (Messages{{0x90, 49, 0}, {0x90, 48, 100}}));
}

TEST(ComputerKeyboard, ANoteOffEndsTheNoteItsKeyStartedAfterTheOctaveAndChannelChanged)
{
    Poller p;
    p.settings.channel = 2;
    EXPECT_EQ(p.Poll({{kQ, true}}), (Messages{{0x92, 48, 100}}));
    // "]" raises the octave once per press, and the channel changes while Q is held.
    EXPECT_TRUE(p.Poll({{kKeyCodeOctaveUp, true}}).empty());
    EXPECT_TRUE(p.Poll().empty());
    EXPECT_EQ(p.settings.octave, 5);
    p.settings.channel = 5;
    EXPECT_EQ(p.Poll({{kKeyCodeOctaveUp, false}, {kQ, false}}), (Messages{{0x92, 48, 0}}));
    EXPECT_EQ(p.Poll({{kQ, true}}), (Messages{{0x95, 60, 100}}));
    EXPECT_EQ(p.Poll({{kQ, false}}), (Messages{{0x95, 60, 0}}));

    // The octave stays within 0..7.
    for (int i = 0; i < 5; ++i) {
        p.Poll({{kKeyCodeOctaveUp, true}});
        p.Poll({{kKeyCodeOctaveUp, false}});
    }
    EXPECT_EQ(p.settings.octave, 7);
    for (int i = 0; i < 9; ++i) {
        p.Poll({{kKeyCodeOctaveDown, true}});
        p.Poll({{kKeyCodeOctaveDown, false}});
    }
    EXPECT_EQ(p.settings.octave, 0);
}

TEST(ComputerKeyboard, LettersPressedWithCtrlOrAltPlayNothingNorEndAnything)
{
    for (int modifier : {kKeyCodeControl, kKeyCodeAlt}) {
        Poller p;
        EXPECT_EQ(p.Poll({{kW, true}}), (Messages{{0x90, 50, 100}}));
        // A command typed while W sounds: Q is silent, W's release still ends W.
        EXPECT_TRUE(p.Poll({{modifier, true}, {kQ, true}}).empty());
        EXPECT_EQ(p.Poll({{kW, false}}), (Messages{{0x90, 50, 0}}));
        // Letting go of the modifier before Q does not start Q, and Q's release sends nothing.
        EXPECT_TRUE(p.Poll({{modifier, false}}).empty());
        EXPECT_TRUE(p.Poll({{kQ, false}}).empty());
        EXPECT_EQ(p.Poll({{kQ, true}}), (Messages{{0x90, 48, 100}}));
    }
}

TEST(ComputerKeyboard, TheArrowsTurnThePatternOnlyWhileTheArpeggiatorIsOn)
{
    Poller p;
    p.Poll({{kKeyCodeLeftArrow, true}});
    EXPECT_EQ(p.rotate, 0);
    p.Poll({{kKeyCodeLeftArrow, false}});
    p.settings.arpeggiatorOn = true;
    p.Poll({{kKeyCodeLeftArrow, true}});
    EXPECT_EQ(p.rotate, -1);
    p.Poll();
    EXPECT_EQ(p.rotate, 0) << "once per press";
    p.Poll({{kKeyCodeLeftArrow, false}, {kKeyCodeRightArrow, true}});
    EXPECT_EQ(p.rotate, 1);
    // The arrows are in the key map the rest of the program tests too.
    KeyMap keys{};
    keys[kKeyCodeRightArrow / 8] = static_cast<UInt8>(1u << (kKeyCodeRightArrow % 8));
    EXPECT_TRUE(IsKeyDown(keys, kKeyCodeRightArrow));
    EXPECT_FALSE(IsKeyDown(keys, kKeyCodeLeftArrow));
    EXPECT_FALSE(IsKeyDown(keys, 200));
}

TEST(ComputerKeyboard, TheVelocitySpreadsByTheRandomnessOnlyForRangeVelocity)
{
    struct Case {
        UInt8 velocity;
        int randomness, type, low, high;
    } const cases[] = {
        {100, 0, 0, 100, 100},  // no randomness: exact
        {100, 10, 0, 90, 109},  // 10 below to 9 above
        {5, 10, 0, 1, 14},      // clamped at 1: never a note-off
        {125, 10, 0, 115, 127}, // and at 127
        {100, 10, 1, 100, 100}, // the fixed type ignores the randomness
    };
    for (const Case& c : cases) {
        UInt32 seed = 12345;
        int low = 999, high = -1;
        for (int i = 0; i < 2000; ++i) {
            const int v = KeyboardNoteVelocity(c.velocity, c.randomness, c.type, &seed);
            low = std::min(low, v);
            high = std::max(high, v);
        }
        EXPECT_EQ(low, c.low) << int(c.velocity) << " r " << c.randomness << " type " << c.type;
        EXPECT_EQ(high, c.high) << int(c.velocity) << " r " << c.randomness << " type " << c.type;
    }
    // A poll plays its notes with it.
    Poller p;
    p.settings.randomness = 10;
    std::vector<int> seen;
    for (int i = 0; i < 50; ++i) {
        const Messages on = p.Poll({{kQ, true}});
        ASSERT_EQ(on.size(), 1u);
        seen.push_back(on[0].data2);
        p.Poll({{kQ, false}});
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_GE(seen.front(), 90);
    EXPECT_LE(seen.back(), 109);
    EXPECT_NE(seen.front(), seen.back());
}

}  // namespace

#include "midi/keyboard/KeyboardSettings.h"

TEST(KeyboardSettings, AStoredRecordIsTakenOnlyWholeAndBroughtIntoRange)
{
    KeyboardSettings s;
    s.channel = 9;
    s.velocity = 64;
    s.randomness = 7;
    s.velocityType = 1;
    s.computerKeyboard = true;
    s.sections = 0x0085;
    std::vector<UInt8> bytes = EncodeKeyboardSettings(s);
    KeyboardSettings back;
    ASSERT_TRUE(DecodeKeyboardSettings(bytes.data(), bytes.size(), &back));
    EXPECT_EQ(back, s);

    // A record cut short, or of a version this program does not know, is not taken.
    const KeyboardSettings untouched;
    KeyboardSettings out;
    EXPECT_FALSE(DecodeKeyboardSettings(bytes.data(), bytes.size() - 1, &out));
    bytes[0] = 2;
    EXPECT_FALSE(DecodeKeyboardSettings(bytes.data(), bytes.size(), &out));
    EXPECT_EQ(out, untouched);

    // Every field out of range is brought into it; of the sections, the first eight chosen.
    const std::vector<UInt8> wild = {1, 200, 0, 99, 7, 0xFE, 0xFF, 0xFF};
    ASSERT_TRUE(DecodeKeyboardSettings(wild.data(), wild.size(), &out));
    EXPECT_EQ(out.channel, 15);
    EXPECT_EQ(out.velocity, 1);
    EXPECT_EQ(out.randomness, 64);
    EXPECT_EQ(out.velocityType, 1);
    EXPECT_FALSE(out.computerKeyboard);
    EXPECT_EQ(out.sections, 0x00FF);
    EXPECT_EQ(LimitAccompanimentSections(0x0F0F), 0x0F0F) << "eight chosen stay";
    EXPECT_EQ(LimitAccompanimentSections(0x0F1F), 0x071F) << "the ninth goes";
    EXPECT_EQ(LimitAccompanimentSections(0xF001), 0x0001) << "there are twelve sections";
}

// ---- The window, headless over the program's own template ----------------------------------

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "midi/ArpPresets.h"
#include "midi/Arpeggiator.h"
#include "midi/InputPorts.h"
#include "midi/InputRing.h"
#include "midi/keyboard/KeyboardWindow.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/CommDlg.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/WinDialogs.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/DialogHelpers.h"
#include "shell/UserInterfaceHooks.h"
#include "shell/WindowKinds.h"
#include "shell/remote/RemoteEvents.h"
#include "songdb/SongModel.h"
#include "tests/midi/engine_fixture.h"
#include "tests/support/services.h"
#include "tests/compose/scale_lists_fixture.h"

namespace {

namespace fs = std::filesystem;

class KeyboardWindowTest : public testing::Test {
protected:
    ScaleListsForTest lists_;  // the named scales and chords
    void SetUp() override
    {
        velto::win32::UseHeadlessDisplay();
        InitCommonControls();
        const fs::path app = velto::test::TestHome() / "velto";
        if (std::FILE* f = std::fopen(app.c_str(), "wb")) std::fclose(f);
        fs::copy_file(velto::test::BinDir() / "velto.#res", app.string() + ".#res", fs::copy_options::overwrite_existing);
        FSSpec spec{};
        NativePathNameToFSSpec(app.c_str(), &spec, 0);
        fork_ = FSpOpenResFile(&spec, fsRdPerm);
        ASSERT_NE(fork_, kResFileNotOpened);
        gAppResFile = fork_;
        UseResFile(fork_);
        InstallDialogTemplateLoader();
        ResetEngineForTest();
        // The new document's first track is armed: the title test arms its own.
        for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i)
            GetNthTrackRecord(i)->flags &= static_cast<UInt8>(~kTrackArmed);
        EnsureMidiInputPorts();
        gKeyboardChannel.store(3);
        CreateKeyboardWindow();
        ASSERT_TRUE(gKeyboardWindow);
        dialog_ = gKeyboardWindow->window;
        Drain();
    }
    void TearDown() override
    {
        if (gKeyboardWindow) DestroyWindow(gKeyboardWindow->window);
        SetRealTimeArpeggiatorOn(false);
        gKeyboardChannel.store(0);
        gKeyboardOctave.store(4);
        if (fork_ != kResFileNotOpened) CloseResFile(fork_);
    }
    // What the window played into the first input port since the last call.
    std::vector<KeyboardMessage> Drain()
    {
        std::vector<KeyboardMessage> out;
        while (const InputEvent* e = ReadInputRingEntry(&FirstInputPort()->ring))
            out.push_back(KeyboardMessage{e->status, e->data1, e->data2});
        return out;
    }
    void Wheel(int item, int pos, int code)
    {
        HWND wheel = GetDlgItem(dialog_, item);
        SendMessageA(wheel, TBM_SETPOS, TRUE, pos);
        SendMessageA(dialog_, WM_VSCROLL, MAKEWPARAM(code, 0), reinterpret_cast<LPARAM>(wheel));
    }
    void Click(int item) { SendDlgItemMessageA(dialog_, item, BM_CLICK, 0, 0); }
    void Type(int item, int value)
    {
        SetDlgItemInt(dialog_, item, static_cast<UINT>(value), TRUE);
        SendMessageA(dialog_, WM_COMMAND, MAKEWPARAM(item, EN_CHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dialog_, item)));
    }

    HWND dialog_ = nullptr;
    ResFileRefNum fork_ = kResFileNotOpened;
};

TEST_F(KeyboardWindowTest, TheWheelsSendBendAndModulationOnTheKeyboardChannelAndTheBendSpringsBack)
{
    // The pitch wheel's track: top (0) is the most bend up, bottom the most down.
    Wheel(14, 0, TB_THUMBTRACK);
    Wheel(14, 16383, TB_THUMBTRACK);
    Wheel(14, 16383, TB_THUMBTRACK);  // unchanged: nothing new is sent
    Wheel(14, 16383, TB_ENDTRACK);    // let go: back to the centre
    EXPECT_EQ(Drain(), (Messages{{0xE3, 0x7F, 0x7F}, {0xE3, 0x00, 0x00}, {0xE3, 0x00, 0x40}}));
    EXPECT_EQ(KeyboardPitchBend(), 0);
    EXPECT_EQ(SendDlgItemMessageA(dialog_, 14, TBM_GETPOS, 0, 0), 8191);

    // The modulation wheel stays where it is left.
    Wheel(16, 127 - 90, TB_THUMBTRACK);
    Wheel(16, 127 - 90, TB_ENDTRACK);
    EXPECT_EQ(Drain(), (Messages{{0xB3, 1, 90}}));
    EXPECT_EQ(GetDlgItemInt(dialog_, 13, nullptr, FALSE), 90u);
}

TEST_F(KeyboardWindowTest, PatternButtonsChooseInTheEditedPatternsBankAndThePlayModeIsEveryPatterns)
{
    Click(23);  // "Real Time Arpeggiator On"
    ArpRecord* rec = ArpeggiatorRecord(gShownArpeggiator);
    ASSERT_TRUE(rec);
    rec->editPattern = 10;  // the second bank (patterns 9..16)
    Click(34 + 2);
    EXPECT_EQ(rec->editPattern, 10);
    EXPECT_EQ(rec->playPattern, 10);
    EXPECT_GE(rec->patternCount, 11u) << "the engine plays only patterns it counts";
    EXPECT_EQ(IsDlgButtonChecked(dialog_, 36), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog_, 34), BST_UNCHECKED);
    Click(34);
    EXPECT_EQ(rec->editPattern, 8);

    SendDlgItemMessageA(dialog_, 53, CB_SETCURSEL, kArpInRangeOnly, 0);
    SendMessageA(dialog_, WM_COMMAND, MAKEWPARAM(53, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dialog_, 53)));
    for (const ArpPattern& p : rec->pattern) EXPECT_EQ(p.playMode, kArpInRangeOnly);
}

TEST_F(KeyboardWindowTest, EachArpeggiatorKeepsTheKeyboardsOctave)
{
    Click(23);
    Type(3, 5);  // shown 5: octave 7
    EXPECT_EQ(gKeyboardOctave.load(), 7);
    SelectArpSlot(dialog_, 1, false);
    EXPECT_EQ(gKeyboardOctave.load(), 4) << "a new arpeggiator starts at the default octave";
    EXPECT_EQ(static_cast<int>(GetDlgItemInt(dialog_, 3, nullptr, TRUE)), 2);
    SelectArpSlot(dialog_, 0, false);
    EXPECT_EQ(gKeyboardOctave.load(), 7);
    EXPECT_EQ(FirstInputPort()->arpeggiator.load(), 0);
    char title[64] = {};
    GetWindowTextA(dialog_, title, sizeof title);
    EXPECT_STREQ(title, "Keyboard - Arp 1");
    // The tracks that record from the input follow.
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) GetNthTrackRecord(i)->flags |= kTrackArmed;
    std::memcpy(GetNthTrackRecord(0)->name, "Lead    ", 8);
    SendMessageA(dialog_, WM_TIMER, 1, 0);
    GetWindowTextA(dialog_, title, sizeof title);
    EXPECT_STREQ(title, "Keyboard - Arp 1 - Lead");
}

TEST_F(KeyboardWindowTest, AccompanimentTurnsThePatternButtonsIntoSectionButtons)
{
    ShowWindow(dialog_, SW_SHOW);
    Click(23);
    const auto text = [&](int item) {
        char t[32] = {};
        GetDlgItemTextA(dialog_, item, t, sizeof t);
        return std::string(t);
    };
    EXPECT_EQ(text(35), "2");
    Click(59);
    ASSERT_TRUE(gAccompanimentMode.load());
    EXPECT_EQ(text(34), "Intro");
    EXPECT_EQ(text(36), "Chorus");
    EXPECT_EQ(text(39), "Verse 2");
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog_, 42)));  // no chain button meanwhile
    // "Verse": with no section playing it begins with the first chord played.
    Click(35);
    RunArpeggiators();
    EXPECT_EQ(AccompanimentSection(), 0);
    InjectInputMessage(0x90, 60, 100);
    RunArpeggiators();
    EXPECT_EQ(AccompanimentSection(), 2);
    SendMessageA(dialog_, WM_TIMER, 1, 0);
    EXPECT_EQ(IsDlgButtonChecked(dialog_, 35), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog_, 34), BST_UNCHECKED);
    // Off again: the pattern buttons come back.
    Click(59);
    EXPECT_FALSE(gAccompanimentMode.load());
    EXPECT_EQ(text(35), "2");
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog_, 42)));
}

TEST_F(KeyboardWindowTest, TheChordOfTheHeldKeysIsNamedBesideTheArpeggiatorSwitch)
{
    ShowWindow(dialog_, SW_SHOW);
    const auto shown = [&] {
        SendMessageA(dialog_, WM_TIMER, 1, 0);
        char text[32] = {};
        GetDlgItemTextA(dialog_, 58, text, sizeof text);
        return std::string(text);
    };
    for (UInt8 key : {60, 64, 67}) InjectInputMessage(0x90, key, 100);
    EXPECT_EQ(shown(), "C");
    InjectInputMessage(0x90, 70, 100);
    EXPECT_EQ(shown(), "C7");
    for (UInt8 key : {60, 64, 67, 70}) InjectInputMessage(0x90, key, 0);
    EXPECT_EQ(shown(), "");
}

TEST_F(KeyboardWindowTest, InAndOutLearnTheRangesFromTheNextTwoKeysPlayed)
{
    ShowWindow(dialog_, SW_SHOW);
    Click(23);
    ArpRecord* rec = ArpeggiatorRecord(gShownArpeggiator);
    ASSERT_TRUE(rec);
    // A key goes down and up between two redraws of the window.
    const auto play = [&](UInt8 key) {
        InjectInputMessage(0x90, key, 100);
        SendMessageA(dialog_, WM_TIMER, 1, 0);
        InjectInputMessage(0x90, key, 0);
        SendMessageA(dialog_, WM_TIMER, 1, 0);
    };
    Click(55);
    EXPECT_EQ(IsDlgButtonChecked(dialog_, 55), BST_CHECKED);
    play(64);
    play(52);  // the lower one second: the range is still low..high
    EXPECT_EQ(rec->inputLow, 52);
    EXPECT_EQ(rec->inputHigh, 64);
    EXPECT_EQ(IsDlgButtonChecked(dialog_, 55), BST_UNCHECKED);
    play(70);  // no longer learning
    EXPECT_EQ(rec->inputHigh, 64);

    Click(61);
    play(40);
    play(90);
    EXPECT_EQ(rec->outputLow, 40);
    EXPECT_EQ(rec->outputHigh, 90);
    EXPECT_EQ(rec->inputLow, 52) << "the output learn leaves the input range alone";

    // "In" pressed again while learning stops, and leaves no input range.
    Click(55);
    play(60);
    Click(55);
    EXPECT_EQ(rec->inputLow, 0);
    EXPECT_EQ(IsDlgButtonChecked(dialog_, 55), BST_UNCHECKED);
}

TEST_F(KeyboardWindowTest, ThePresetArrowsStepThroughTheFolderOfTheLastPresetRoundItsEnds)
{
    Click(23);
    ArpRecord* rec = ArpeggiatorRecord(gShownArpeggiator);
    ASSERT_TRUE(rec);
    const fs::path folder = velto::test::TestHome() / "arp presets";
    fs::create_directories(folder);
    std::string answer;
    velto::win32::SetFileDialogHook([&](const velto::win32::FileDialogRequest&, std::string* out, DWORD*) {
        *out = answer;
        return true;
    });
    for (const char* name : {"Alpha", "Beta", "Gamma"}) {
        std::snprintf(rec->name, sizeof rec->name, "%s", name);
        answer = (folder / (std::string(name) + ".MRT")).string();
        ASSERT_EQ(SaveArpPresetFile(), noErr) << name;
    }
    answer = (folder / "Beta.MRT").string();
    ASSERT_EQ(OpenArpPresetFile(gShownArpeggiator), noErr);
    velto::win32::SetFileDialogHook(nullptr);

    const auto arrow = [&](int delta) {
        NMUPDOWN nm{};
        nm.hdr.hwndFrom = GetDlgItem(dialog_, 60);
        nm.hdr.idFrom = 60;
        nm.hdr.code = UDN_DELTAPOS;
        nm.iDelta = delta;
        SendMessageA(dialog_, WM_NOTIFY, 60, reinterpret_cast<LPARAM>(&nm));
        char title[64] = {};
        GetWindowTextA(dialog_, title, sizeof title);
        return std::string(title);
    };
    EXPECT_EQ(arrow(1), "Keyboard - Gamma");
    EXPECT_STREQ(ArpeggiatorRecord(gShownArpeggiator)->name, "Gamma");
    EXPECT_EQ(arrow(1), "Keyboard - Alpha");
    EXPECT_EQ(arrow(-1), "Keyboard - Gamma");
    EXPECT_EQ(arrow(-1), "Keyboard - Beta");
}

}  // namespace

TEST_F(KeyboardWindowTest, LatchPlaysTheSustainPedalIntoTheInputAndTheFlamControlsSetThePattern)
{
    Click(23);
    ArpRecord* rec = ArpeggiatorRecord(gShownArpeggiator);
    ASSERT_TRUE(rec);
    InjectInputMessage(0x93, 60, 100);
    Drain();
    // The pedal goes in on the keyboard's channel and keeps the key held after its release.
    Click(30);
    EXPECT_EQ(Drain(), (Messages{{0xB3, 64, 127}}));
    for (const ArpPattern& p : rec->pattern) EXPECT_TRUE(p.flags & kArpLatch);
    InjectInputMessage(0x93, 60, 0);
    EXPECT_TRUE(ArpKeyHeld(gShownArpeggiator, 60));
    Click(30);
    EXPECT_EQ(Drain(), (Messages{{0x93, 60, 0}, {0xB3, 64, 0}}));
    EXPECT_FALSE(ArpKeyHeld(gShownArpeggiator, 60));

    const ArpPattern& p = rec->pattern[rec->editPattern];
    Type(52, -30);
    EXPECT_EQ(p.flam, -30);
    EXPECT_EQ(SendDlgItemMessageA(dialog_, 51, TBM_GETPOS, 0, 0), 99 - 30);
    HWND slider = GetDlgItem(dialog_, 51);
    SendMessageA(slider, TBM_SETPOS, TRUE, 99 + 45);
    SendMessageA(dialog_, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, 0), reinterpret_cast<LPARAM>(slider));
    EXPECT_EQ(p.flam, 45);
    EXPECT_EQ(static_cast<int>(GetDlgItemInt(dialog_, 52, nullptr, TRUE)), 45);
    Click(62);
    EXPECT_TRUE(p.flags & kArpAltFlam);
    Click(62);
    EXPECT_FALSE(p.flags & kArpAltFlam);
}

namespace {

void Pump()
{
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

std::vector<SInt16> Pitches(const ArpPattern& p, int n)
{
    std::vector<SInt16> out;
    for (int k = 0; k < n; ++k) out.push_back(p.step[k].pitch);
    return out;
}

std::string Shown(HWND dialog, int item)
{
    char t[32] = {};
    GetDlgItemTextA(dialog, item, t, sizeof t);
    return t;
}

}  // namespace

TEST_F(KeyboardWindowTest, AMidiFileDroppedOnTheWindowBecomesTheEditedPattern)
{
    ShowWindow(dialog_, SW_SHOW);
    Click(23);
    ArpRecord* rec = ArpeggiatorRecord(gShownArpeggiator);
    ASSERT_TRUE(rec);
    // A waltz in G at 96 a quarter: G B D in eighths.
    const fs::path waltz = velto::test::WriteOneTrackMidiFile(
        "waltz.mid", 96,
        {0, 0xFF, 0x58, 4, 3, 2, 24, 8,  // 3/4
         0, 0xFF, 0x59, 2, 1, 0,         // one sharp: G major
         0, 0x90, 67, 100, 48, 0x80, 67, 0, 0, 0x90, 71, 80, 48, 0x80, 71, 0, 0, 0x90, 74, 120, 48, 0x80, 74, 0,
         0, 0xFF, 0x2F, 0});
    velto::win32::InjectDropFiles(dialog_, 20, 20, {waltz.string()});
    Pump();
    const ArpPattern& p = rec->pattern[rec->editPattern];
    EXPECT_EQ(p.stepLength, 192) << "eighths at the song's 384 a quarter";
    EXPECT_EQ(p.steps, 6) << "a bar of 3/4";
    EXPECT_EQ(Pitches(p, 3), (std::vector<SInt16>{0, 4, 7})) << "from G, the key's root";
    EXPECT_EQ(p.step[2].velocity, 120);
    EXPECT_EQ(p.step[0].duration, 16);
    EXPECT_EQ(p.step[3].duration, kArpRest);
    EXPECT_EQ(GetDlgItemInt(dialog_, 28, nullptr, FALSE), 6u) << "the pane shows the new pattern";

    // A file that is no MIDI file is reported and changes nothing.
    const fs::path text = velto::test::TestHome() / "notes.txt";
    std::FILE* f = std::fopen(text.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fputs("C E G", f);
    std::fclose(f);
    static std::string reported;
    SetErrorDialogProc([](ConstStr255Param m) { reported.assign(reinterpret_cast<const char*>(m + 1), m[0]); });
    const ArpPattern before = p;
    velto::win32::InjectDropFiles(dialog_, 20, 20, {text.string()});
    Pump();
    SetErrorDialogProc(nullptr);
    EXPECT_NE(reported.find("Not a MIDI File!"), std::string::npos) << reported;
    EXPECT_EQ(std::memcmp(&before, &p, sizeof p), 0);
}

TEST_F(KeyboardWindowTest, TheKeyboardsSettingsAndTheArrangersButtonsLastFromOneRunToTheNext)
{
    ShowWindow(dialog_, SW_SHOW);
    SyncKeyboardVelocity();  // start-up, with nothing kept yet
    Type(9, 5);    // channel 5
    Type(6, 90);   // velocity
    Type(11, 12);  // randomness
    SendDlgItemMessageA(dialog_, 19, CB_SETCURSEL, 1, 0);
    SendMessageA(dialog_, WM_COMMAND, MAKEWPARAM(19, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dialog_, 19)));
    Click(21);  // "Computer Keyboard"
    SendMessageA(dialog_, WM_TIMER, 1, 0);
    KeyboardSettings kept;
    ASSERT_TRUE(ReadKeyboardSettings(&kept)) << "kept at the window's next redraw";
    EXPECT_EQ(kept.channel, 4);
    EXPECT_EQ(kept.velocity, 90);
    EXPECT_EQ(kept.randomness, 12);
    EXPECT_EQ(kept.velocityType, 1);
    EXPECT_TRUE(kept.computerKeyboard);
    EXPECT_EQ(kept.sections, 0x00FF);

    // The next run finds them, with the arranger's buttons Intro, Chorus and Ending 2 chosen.
    kept.sections = 0x0085;
    ASSERT_EQ(WriteKeyboardSettings(kept), noErr);
    gKeyboardChannel.store(0);
    gKeyboardVelocity.store(100);
    gKeyboardRandomness.store(0);
    gKeyboardVelocityType.store(0);
    gComputerKeyboardOption = false;
    SyncKeyboardVelocity();
    EXPECT_EQ(gKeyboardChannel.load(), 4);
    EXPECT_EQ(GetDlgItemInt(dialog_, 9, nullptr, FALSE), 5u);
    EXPECT_EQ(GetDlgItemInt(dialog_, 6, nullptr, FALSE), 90u);
    EXPECT_EQ(GetDlgItemInt(dialog_, 11, nullptr, FALSE), 12u);
    EXPECT_EQ(SendDlgItemMessageA(dialog_, 19, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(IsDlgButtonChecked(dialog_, 21), BST_CHECKED);
    Click(23);
    Click(59);
    EXPECT_EQ(Shown(dialog_, 34), "Intro");
    EXPECT_EQ(Shown(dialog_, 35), "Chorus");
    EXPECT_EQ(Shown(dialog_, 36), "Ending 2");
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog_, 37)));
    Click(59);
    Click(21);
    gKeyboardVelocityType.store(0);
    gKeyboardRandomness.store(0);
    gKeyboardVelocity.store(100);
}

// The arpeggiator list holds one event, as the Remote Control window makes it: controller 20 of
// channel 1, any value, for `action` with `parameter`; with an output range the controller's
// travel is scaled onto it. The controller is then played at `value` and the action runs.
void PlayRemote(UInt16 action, UInt8 value, UInt16 parameter = 0, SInt32 outMin = 0, SInt32 outMax = -1)
{
    if (gArpeggiatorTriggerTable) DisposeHandle(gArpeggiatorTriggerTable);
    gArpeggiatorTriggerTable = nullptr;
    ASSERT_EQ(AddRemoteEvent(0xB0u << 24 | 20u << 16 | 0x80u << 8, action, static_cast<UInt32>(parameter) << 16, 3), noErr);
    RemoteEvent& e = RemoteEvents(gArpeggiatorTriggerTable)[0];
    EnsureRemoteRanges(e);
    if (outMax >= 0) {
        e.flags |= kRemoteMapOutput;
        e.outMin = outMin;
        e.outMax = outMax;
    }
    InjectInputMessage(0xB0, 20, value);
    RunQueuedRemoteActions();
}

TEST_F(KeyboardWindowTest, RemoteControllersTurnTheShownArpeggiatorsMethodSyncAndStepsAndShuffleIt)
{
    Click(23);
    ArpRecord* rec = ArpeggiatorRecord(gShownArpeggiator);
    ASSERT_TRUE(rec);
    ArpPattern& p = rec->pattern[rec->editPattern];
    const SInt32 ppq = rec->ppq ? static_cast<SInt32>(rec->ppq) : 384;
    p.method = 0;
    p.sync = kArpSyncValues[6];
    p.steps = 16;
    SelectArpSlot(dialog_, gShownArpeggiator, false);

    struct Case {
        UInt16 action;
        UInt8 value;
        SInt32 outMax;  // -1: the value as played
        int method, sync, steps;  // the pattern afterwards (sync: its place in the pop-up)
    } const cases[] = {
        {77, 3, -1, 3, 6, 16},     // "Down"
        {77, 7, -1, 3, 6, 16},     // past the pop-up's end: nothing
        {78, 8, -1, 3, 8, 16},     // "16th"
        {78, 127, 12, 3, 12, 16},  // the controller's top over the pop-up is "64th "
        {78, 13, -1, 3, 12, 16},
        {79, 32, -1, 3, 12, 32},
        {79, 0, -1, 3, 12, 1},  // no steps plays one
        {79, 33, -1, 3, 12, 1},
        {79, 64, 32, 3, 12, 16},  // half the travel over 0..32
    };
    for (const Case& c : cases) {
        PlayRemote(c.action, c.value, 0, 0, c.outMax);
        const std::string at = "action " + std::to_string(c.action) + " at " + std::to_string(c.value);
        EXPECT_EQ(p.method, c.method) << at;
        EXPECT_EQ(SendDlgItemMessageA(dialog_, 25, CB_GETCURSEL, 0, 0), c.method) << at;
        EXPECT_EQ(p.sync, kArpSyncValues[c.sync]) << at;
        EXPECT_EQ(p.stepLength, ArpStepLength(kArpSyncValues[c.sync], ppq)) << at;
        EXPECT_EQ(SendDlgItemMessageA(dialog_, 27, CB_GETCURSEL, 0, 0), c.sync) << at;
        EXPECT_EQ(p.steps, c.steps) << at;
        EXPECT_EQ(GetDlgItemInt(dialog_, 28, nullptr, FALSE), static_cast<UINT>(c.steps)) << at;
    }

    // Shuffle puts the steps in another order; the steps past the count stay.
    for (int i = 0; i < 32; ++i) p.step[i].pitch = static_cast<SInt16>(i);
    PlayRemote(80, 127);
    std::vector<SInt16> pitches;
    for (int i = 0; i < 16; ++i) pitches.push_back(p.step[i].pitch);
    std::vector<SInt16> sorted = pitches;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 16; ++i) EXPECT_EQ(sorted[static_cast<size_t>(i)], i);
    EXPECT_FALSE(std::is_sorted(pitches.begin(), pitches.end()));
    for (int i = 16; i < 32; ++i) EXPECT_EQ(p.step[i].pitch, i);

    // Without the window the actions do nothing.
    DestroyWindow(dialog_);
    ASSERT_FALSE(gKeyboardWindow);
    PlayRemote(77, 1);
    PlayRemote(79, 5);
    PlayRemote(80, 127);
    EXPECT_EQ(p.method, 3);
    EXPECT_EQ(p.steps, 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(p.step[i].pitch, pitches[static_cast<size_t>(i)]);
    DisposeHandle(gArpeggiatorTriggerTable);
    gArpeggiatorTriggerTable = nullptr;
}

TEST_F(KeyboardWindowTest, WithLinkOnThePadsAndThePadsLearntMeanwhileWorkEveryArpeggiator)
{
    Click(23);
    ArpRecord* shown = ArpeggiatorRecord(gShownArpeggiator);
    const int other = gShownArpeggiator == 2 ? 3 : 2;
    ArpRecord* second = EnsureArpeggiator(other);
    ASSERT_TRUE(shown && second);
    shown->editPattern = second->editPattern = 0;
    const auto patterns = [&] { return std::pair<int, int>(shown->playPattern, second->playPattern); };

    Click(21300);  // "Link"
    Click(34 + 3);
    EXPECT_EQ(patterns(), std::pair(3, 3));
    EXPECT_EQ(second->editPattern, 3);
    // A pad's event plays pad + 1; parameter 8 is a pad learnt with "Link" on.
    PlayRemote(kRemoteArpPattern, 100, 8, 6, 6);
    EXPECT_EQ(patterns(), std::pair(5, 5));
    PlayRemote(kRemoteArpPattern, 100, static_cast<UInt16>(other), 8, 8);
    EXPECT_EQ(patterns(), std::pair(5, 7));

    // Unlinked, the pads and the linked pad's event work the shown arpeggiator alone.
    Click(21300);
    Click(34 + 1);
    EXPECT_EQ(patterns(), std::pair(1, 7));
    PlayRemote(kRemoteArpPattern, 100, 8, 3, 3);
    EXPECT_EQ(patterns(), std::pair(2, 7));

    // The arpeggiators go off unlinked.
    Click(21300);
    Click(23);
    EXPECT_EQ(IsDlgButtonChecked(dialog_, 21300), BST_UNCHECKED);
    Click(23);
    Click(34 + 4);
    EXPECT_EQ(patterns(), std::pair(4, 7));
    DisposeHandle(gArpeggiatorTriggerTable);
    gArpeggiatorTriggerTable = nullptr;
}

// The pitch LFO's values over one period: a sine from its centre, a triangle with its half-width,
// clamped to the bend's range; only a changed value goes out, as a bend of its channel.
TEST(PitchLfo, SineAndTriangleSwingAroundTheCentreAndOnlyNewValuesGoOut)
{
    struct Case {
        const char* what;
        bool sine;
        float halfWidth;
        UInt16 depth, centre;
        std::vector<int> values;  // the value after each step of a period of 8 ticks; -1 none sent
    } cases[] = {
        {"a sine", true, 0, 1000, 8192, {-1, 8899, 9192, 8899, 8192, 7485, 7192, 7485}},
        {"a triangle of half-width 2", false, 2, 1000, 8192, {-1, 8692, 9192, 8692, 8192, 7692, 7192, 7692}},
        {"a triangle of half-width 0 stays at the top", false, 0, 1000, 8192, {9192, -1, -1, -1, -1, -1, -1, -1}},
        {"clamped at the top", true, 0, 8192, 16000, {-1, 16383, -1, -1, 16000, 10207, 7808, 10207}},
    };
    for (const Case& c : cases) {
        PitchLfoRecord lfo;
        lfo.sine = c.sine;
        lfo.halfWidth = c.halfWidth;
        lfo.period = 8;
        lfo.depth = c.depth;
        lfo.centre = lfo.lastValue = c.centre;
        lfo.channel = 3;
        std::vector<int> got;
        for (int i = 0; i < 8; ++i) {
            UInt8 m[3] = {};
            const bool sent = StepPitchLfo(&lfo, 1.0f, m);
            if (sent) {
                EXPECT_EQ(m[0], 0xE3) << c.what;
            }
            got.push_back(sent ? m[1] | (m[2] << 7) : -1);
        }
        EXPECT_EQ(got, c.values) << c.what;
        EXPECT_FLOAT_EQ(lfo.phase, 0.0f) << c.what << ": a period comes round";
    }

    // A period change lengthens each period as it ends, and the triangle keeps a quarter of it.
    PitchLfoRecord growing;
    growing.sine = false;
    growing.period = 8;
    growing.periodChange = 4;
    growing.depth = 100;
    for (int i = 0; i < 8; ++i) {
        UInt8 m[3];
        StepPitchLfo(&growing, 1.0f, m);
    }
    EXPECT_FLOAT_EQ(growing.period, 12.0f);
    EXPECT_FLOAT_EQ(growing.halfWidth, 3.0f);
}
