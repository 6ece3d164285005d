// The Pulsewright preferences, run headless over the program's own templates: what each page
// shows and what OK stores from it, what Cancel puts back, the tab that is reopened, and the
// rules of the pop-ups and the scale list.

#include <gtest/gtest.h>

#include <optional>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "compose/ArtistPresets.h"
#include "compose/GeneratorPrefsDialog.h"
#include "compose/GeneratorSettings.h"
#include "compose/PulsewrightWindow.h"
#include "compose/ScaleLists.h"
#include "tests/compose/scale_lists_fixture.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/CommDlg.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/WinDialogs.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/DialogHelpers.h"
#include "shell/FileAliases.h"
#include "shell/UserInterfaceHooks.h"
#include "shell/WindowKinds.h"
#include "songdb/SongModel.h"
#include "tests/compose/compose_fixture.h"
#include "tests/shell/shell_test_util.h"

namespace fs = std::filesystem;

namespace {

using Answer = std::function<void(HWND dialog)>;
// The window message is ignored. The data pointer leads to the fixture's answer_, read at call
// time, so an answer assigned after the hook was installed is still the one that runs.
void Dispatch(HWND dialog, UINT, void* data) { (*static_cast<Answer*>(data))(dialog); }

void Click(HWND window, int item) { SendDlgItemMessageA(window, item, BM_CLICK, 0, 0); }
// With no success pointer passed, text that isn't a number reads as 0, so a 0 from here doesn't
// prove that the field held "0".
int Number(HWND window, int item) { return static_cast<int>(GetDlgItemInt(window, item, nullptr, TRUE)); }
std::string Text(HWND window, int item) { return GetDlgItemString(window, item); }
bool Checked(HWND window, int item) { return IsDlgButtonChecked(window, item) == BST_CHECKED; }
void Type(HWND window, int item, const char* text) { SetDlgItemTextA(window, item, text); }
int Slider(HWND page, int item) { return static_cast<int>(SendDlgItemMessageA(page, item, TBM_GETPOS, 0, 0)); }
void Slide(HWND page, int item, int position) { SendDlgItemMessageA(page, item, TBM_SETPOS, TRUE, position); }

// The page is found as the first child of the tab control. Tests fetch it again after each ShowTab
// instead of keeping the old handle.
HWND Page(HWND dialog) { return GetWindow(GetDlgItem(dialog, kGeneratorPrefsTabs), GW_CHILD); }
int ShownTab(HWND dialog) { return static_cast<int>(SendDlgItemMessageA(dialog, kGeneratorPrefsTabs, TCM_GETCURSEL, 0, 0)); }

// TCM_SETCURSEL moves the selection without notifying the parent, so the TCN_SELCHANGE a user's
// click would cause is sent by hand. Without it the dialog would keep the old page and store
// nothing from it.
void ShowTab(HWND dialog, int index)
{
    HWND tabs = GetDlgItem(dialog, kGeneratorPrefsTabs);
    SendMessageA(tabs, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
    NMHDR hdr{tabs, static_cast<UINT_PTR>(kGeneratorPrefsTabs), TCN_SELCHANGE};
    SendMessageA(dialog, WM_NOTIFY, kGeneratorPrefsTabs, reinterpret_cast<LPARAM>(&hdr));
}

// The values are both the tab indexes and what preferencesTab stores, so the order must follow the
// tabs.
enum Tab { kGeneral = 0, kLead1, kLead2 };

// Copies the whole settings record as raw bytes, so a comparison also catches changes in fields
// that a test doesn't name. The artist alias counts only as the value kept in the record, not as
// the data behind it; AliasPath covers that.
std::vector<UInt8> SettingsBytes()
{
    const auto* p = reinterpret_cast<const UInt8*>(gGeneratorSettings);
    return std::vector<UInt8>(p, p + kGeneratorSettingsSize);
}

// Where the artist preset file of the settings in use lies ("" without one).
std::string AliasPath()
{
    Handle alias = gGeneratorSettings->artistAlias.get();
    if (!alias) return {};
    char path[1024] = "";
    GetAliasTargetPath(reinterpret_cast<AliasHandle>(alias), path, sizeof path, false);
    return path;
}

void WriteFile(const fs::path& path, const std::vector<UInt8>& bytes)
{
    // Binary mode keeps the bytes as given. The temporary stream closes at the end of the
    // statement, so the file is complete before a dialog opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Scale ids of the list by menu order.
SInt32 Scale(int index) { return ScaleListId(index); }

// Each test gets a copy of the program's resources as the current resource file, the scale lists,
// and a hook that plays the user. TearDown undoes these in an order that leaves nothing pointing
// at a part already gone.
class GeneratorPrefs : public ComposeTest {
protected:
    void SetUp() override
    {
        ComposeTest::SetUp();
        velto::win32::UseHeadlessDisplay();
        fork_ = OpenProgramForkCopy();
        ASSERT_NE(fork_, kResFileNotOpened);
        gAppResFile = fork_;
        UseResFile(fork_);
        // Built here and not with the fixture, because the resource file must be open and current
        // first.
        lists_.emplace();
        ASSERT_TRUE(lists_->ok);
        gDocumentDirty = 0;
        gArtistPresets.records.resize(20);  // "Preset range:  #" reaches the number of presets
        // The hook gets the address of answer_, not a copy, so it is installed once and each
        // dialog runs whatever answer_ holds when it opens.
        velto::win32::SetModalDialogHook(Dispatch, &answer_);
    }
    void TearDown() override
    {
        // The hook goes first, as it holds a pointer into this fixture. The scale lists go next,
        // while the resource file is still open.
        velto::win32::SetModalDialogHook(nullptr, nullptr);
        lists_.reset();
        // SetUp can stop early at its assertion, and TearDown still runs then, so the file may
        // never have been opened.
        if (fork_ != kResFileNotOpened) CloseResFile(fork_);
        UseResFile(kResFileNotOpened);
        ComposeTest::TearDown();
    }
    // Runs the dialog: `act` on the dialog, then OK (or Cancel).
    void Run(const Answer& act, bool ok)
    {
        // `act` is captured by reference, which holds only because the dialog is modal:
        // PreferencesCommand returns after the answer has run. A later dialog needs answer_ set
        // anew.
        answer_ = [&, ok](HWND d) {
            act(d);
            Click(d, ok ? IDOK : IDCANCEL);
        };
        PreferencesCommand();
    }
    Answer answer_;
    ResFileRefNum fork_ = kResFileNotOpened;
    std::optional<ScaleListsForTest> lists_;
};

}  // namespace

TEST_F(GeneratorPrefs, GeneralPageShowsTheSettingsAndOkStoresTheEdits)
{
    GeneratorSettings& s = *gGeneratorSettings;
    s.densityFrom = 40;
    s.densityTo = 90;
    s.passes = 3;
    s.reduceVelocitiesAbove = 0;
    s.insertLow = 48;
    s.insertHigh = 72;
    s.articulation = 60;
    s.preferencesTab = 0;
    // The values are copied out while the dialog is open, since its controls can't be read after
    // OK.
    struct Shown {
        int from, to, variability, reduce, articulation;
        std::string low, high;
    } shown{};
    Run(
        [&](HWND d) {
            HWND p = Page(d);
            // Read before the first edit, so these are the stored settings as displayed. The
            // slider counts from 0 while passes count from 1: 3 passes show as position 2.
            shown = {Number(p, 4), Number(p, 5), Slider(p, 6), Number(p, 78), Slider(p, 36), Text(p, 37), Text(p, 38)};
            Type(p, 4, "200");   // held to 150, and "to" with it
            Type(p, 5, "20");
            Slide(p, 36, 0);     // articulation is at least 1
            Slide(p, 6, 5);      // the sixth position: six passes
            Type(p, 37, "C5");   // typed above the other end: the range is put in order
            Type(p, 38, "60");
            Type(p, 78, "127");  // off
            Type(p, 74, "100");
            Type(p, 75, "90");   // below "From": raised to it
        },
        true);
    EXPECT_EQ(shown.from, 40);
    EXPECT_EQ(shown.to, 90);
    EXPECT_EQ(shown.variability, 2);
    EXPECT_EQ(shown.reduce, 127) << "0 (off) shows as 127";
    EXPECT_EQ(shown.articulation, 60);
    EXPECT_EQ(shown.low, "C2");
    EXPECT_EQ(shown.high, "C4");
    EXPECT_EQ(s.densityFrom, 150);
    // "From" wins over "to": 200 is cut to 150, and the 20 typed for "to" is then raised to that
    // 150.
    EXPECT_EQ(s.densityTo, 150);
    EXPECT_EQ(s.articulation, 1);
    EXPECT_EQ(s.passes, 6);
    // Note names put C3 at key 60, so "C5" is 84. The pair typed as 84 and 60 is stored as 60 and
    // 84.
    EXPECT_EQ(s.insertLow, 60);
    EXPECT_EQ(s.insertHigh, 84);
    EXPECT_EQ(s.reduceVelocitiesAbove, 0);
    EXPECT_EQ(s.velocityLow, 100);
    EXPECT_EQ(s.velocityHigh, 100);
    EXPECT_EQ(gDocumentDirty, 1);
}

TEST_F(GeneratorPrefs, EveryPageStoresWhenItsTabChangesAndTheLastTabIsReopened)
{
    GeneratorSettings& s = *gGeneratorSettings;
    s.preferencesTab = 2;
    s.turnaroundRepeat = 30;
    s.vkSwitches = 5;
    s.derivationTo = 51;
    s.flags41 = 0x08;
    // The starting values are ones the dialog shouldn't show, so an answer that never ran can't
    // pass for a correct reading.
    int opened = -1, repeatShown = -1, vkShown = -1, toShown = -1;
    bool predominantShown = true;
    Run(
        [&](HWND d) {
            opened = ShownTab(d);
            HWND p = Page(d);
            repeatShown = Number(p, 80);
            Type(p, 80, "75");
            Type(p, 81, "D3");
            Type(p, 82, "not a note");  // keeps the key it had
            Type(p, 64, "33");
            // The Lead 2 edits exist only in that page's controls at this point. They reach the
            // settings because the tab change stores the page before it is replaced.
            ShowTab(d, kLead1);
            p = Page(d);
            vkShown = Number(p, 98);
            toShown = Number(p, 44);
            predominantShown = Checked(p, 55);
            Type(p, 98, "7");
            Type(p, 44, "80");
            Type(p, 49, "300");  // a weight is held to 255
            Click(p, 47);
            Click(p, 55);
            Type(p, 67, "12");
            Type(p, 68, "4");    // the preset range is kept in order
            ShowTab(d, kGeneral);
            p = Page(d);
            Type(p, 32, "70");
        },
        true);
    EXPECT_EQ(opened, kLead2);
    EXPECT_EQ(repeatShown, 70) << "Repeat shows 100 minus the stored value";
    // The conversion runs both ways: stored 30 shows as 70, and 75 typed is stored as 25.
    EXPECT_EQ(s.turnaroundRepeat, 25);
    // "D3" is key 62, two semitones above C3 at 60. The other end had key 0, and the unreadable
    // text leaves it so.
    EXPECT_EQ(s.fullChordLow, 62);
    EXPECT_EQ(s.fullChordHigh, 0);
    EXPECT_EQ(s.findTurnaround, 33);
    EXPECT_EQ(vkShown, 4);
    EXPECT_EQ(toShown, 50);
    EXPECT_FALSE(predominantShown) << "checked while bit 3 is clear";
    // This field is stored one higher than shown: 5 shows as 4, and 7 typed becomes 8.
    // derivationTo does the same, with 51 shown as 50 and 80 stored as 81.
    EXPECT_EQ(s.vkSwitches, 8);
    EXPECT_EQ(s.derivationTo, 81);
    EXPECT_EQ(s.typeWeights[0], 255);
    // The sum must follow the limited weight, 255, and not the 300 that was typed.
    EXPECT_EQ(s.typeWeightSum, 255 + s.typeWeights[1] + s.typeWeights[2] + s.typeWeights[3] + s.typeWeights[4] +
                                   s.typeWeights[5] + s.typeWeights[6]);
    // Item 47 sets bit 0. Item 55 works the other way round: checking it clears bit 3, which was
    // set at the start.
    EXPECT_EQ(s.flags41 & 0x09, 0x01);
    EXPECT_EQ(s.presetFrom, 4);
    EXPECT_EQ(s.presetTo, 12);
    EXPECT_EQ(s.layerRatio, 70);
    EXPECT_EQ(s.preferencesTab, kGeneral);
    // The next opening shows the last tab.
    Run([&](HWND d) { opened = ShownTab(d); }, false);
    EXPECT_EQ(opened, kGeneral);
}

TEST_F(GeneratorPrefs, CancelAfterChoosingAnArtistPresetFileKeepsItAndRestoresTheRest)
{
    GeneratorSettings& s = *gGeneratorSettings;
    s.preferencesTab = 0;
    const fs::path good = velto::test::TestHome() / "Blues.maf", bad = velto::test::TestHome() / "Notes.maf";
    WriteFile(good, EmptyArtistPresetImage());
    WriteFile(bad, {'j', 'u', 'n', 'k'});
    std::vector<std::string> answers = {good.string(), bad.string()};
    std::vector<std::string> alerts;
    // Answers file dialogs from the queue in order. Returning false, for an empty queue or a
    // filter without *.maf, hands back no path.
    velto::win32::SetFileDialogHook([&](const velto::win32::FileDialogRequest& request, std::string* path, DWORD*) {
        if (answers.empty() || request.filter.find("*.maf") == std::string::npos) return false;
        *path = answers.front();
        answers.erase(answers.begin());
        return true;
    });
    // The refused file raises an error, and this empty handler keeps it from putting up an alert.
    SetErrorDialogProc([](ConstStr255Param) {});
    const std::vector<UInt8> before = SettingsBytes();
    std::string afterGood, afterBad;
    // Edits are made on all three pages, and two tab changes store the first two, so Cancel has to
    // undo values already in the settings as well as drop those still in the controls.
    Run(
        [&](HWND d) {
            Type(Page(d), 4, "7");
            ShowTab(d, kLead1);
            Type(Page(d), 40, "66");
            Click(Page(d), 57);
            Click(Page(d), 54);  // the good file
            afterGood = AliasPath();
            Click(Page(d), 54);  // the bad one: refused, the good one stays
            afterBad = AliasPath();
            ShowTab(d, kLead2);
            Type(Page(d), 72, "9");
        },
        false);
    // The hook captures local variables by reference, so it must be removed before the test
    // returns.
    velto::win32::SetFileDialogHook(nullptr);
    // An empty queue shows that both clicks really asked for a file, so the second path is
    // unchanged because the file was refused.
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(fs::path(afterGood).filename(), "Blues.maf");
    EXPECT_EQ(afterBad, afterGood);
    EXPECT_EQ(AliasPath(), afterGood);
    std::vector<UInt8> after = SettingsBytes();
    // Eight bytes from offset 86 are taken out of the comparison by copying the old ones over.
    // Everything else must match byte for byte, and a change to the record's layout means looking
    // at this range again.
    std::memcpy(after.data() + 86, before.data() + 86, 8);
    EXPECT_EQ(after, before);
    EXPECT_EQ(gDocumentDirty, 0);
}

// OK still reads every control of the page and stores it, so each displayed value must convert
// back to exactly the stored one. The dirty flag has to depend on a real change, not on OK itself.
TEST_F(GeneratorPrefs, OkWithNothingChangedLeavesTheDocumentClean)
{
    gGeneratorSettings->preferencesTab = 1;
    const std::vector<UInt8> before = SettingsBytes();
    Run([](HWND) {}, true);
    EXPECT_EQ(SettingsBytes(), before);
    EXPECT_EQ(gDocumentDirty, 0);
}

TEST_F(GeneratorPrefs, ClearingUseScaleForAListedScaleMovesTheLaterOnesUp)
{
    GeneratorSettings& s = *gGeneratorSettings;
    s.preferencesTab = 1;
    const UInt16 a = ScaleMaskOfId(Scale(0)), b = ScaleMaskOfId(Scale(1)), c = ScaleMaskOfId(Scale(2));
    // A mask of 0 marks an empty entry, so the test needs three real scales to tell a moved entry
    // from a cleared one.
    ASSERT_TRUE(a && b && c);
    for (int i = 0; i < 8; ++i) {
        s.scaleMasks[i] = 0;
        s.scaleWeights[i] = 0;
    }
    s.scaleMasks[0] = a;
    s.scaleMasks[1] = b;
    s.scaleMasks[2] = c;
    s.scaleWeights[0] = 10;
    s.scaleWeights[1] = 20;
    s.scaleWeights[2] = 30;
    // useScale holds the scale's id plus one.
    s.useScale = static_cast<UInt8>(Scale(1) + 1);  // the second is shown
    bool listedShown = false;
    int weightShown = -1;
    std::string nameShown;
    Run(
        [&](HWND d) {
            HWND p = Page(d);
            listedShown = Checked(p, 65);
            weightShown = Number(p, 66);
            nameShown = Text(p, 61);
            Click(p, 65);
        },
        true);
    EXPECT_TRUE(listedShown);
    EXPECT_EQ(weightShown, 20);
    EXPECT_EQ(nameShown, ScaleNameOfId(Scale(1)));
    // Masks and weights must move together: {a, b, c} with {10, 20, 30} becomes {a, c, 0} with
    // {10, 30, 0}.
    EXPECT_EQ(s.scaleMasks[0], a);
    EXPECT_EQ(s.scaleMasks[1], c);
    EXPECT_EQ(s.scaleMasks[2], 0);
    EXPECT_EQ(s.scaleWeights[1], 30);
    EXPECT_EQ(s.scaleWeights[2], 0);
    // Checking it again puts it into the first empty entry with the weight typed.
    Run(
        [&](HWND d) {
            HWND p = Page(d);
            // Nothing clicks item 65 in this run. Typing a weight is enough to have the box read
            // as checked, and OK then lists the scale in entry 2, the first empty one.
            Type(p, 66, "44");
            listedShown = Checked(p, 65);
        },
        true);
    EXPECT_TRUE(listedShown);
    EXPECT_EQ(s.scaleMasks[2], b);
    EXPECT_EQ(s.scaleWeights[2], 44);
}

// The last argument is the type that alone keeps its weight, or -1 when Alt is not held. The typed
// weight is stored first and the others cleared after it, so the sum must be taken last.
TEST(GeneratorPrefsRules, AltKeepsOnlyTheNewTypesWeightAfterStoringTheTypedOne)
{
    GeneratorSettings s{};
    for (int t = 0; t < kGenerationTypeCount; ++t) s.typeWeights[t] = static_cast<UInt8>(10 + t);
    // Without Alt only the shown type's weight changes.
    StoreGenerationTypeWeight(&s, 2, 70, -1);
    EXPECT_EQ(s.typeWeights[2], 70);
    EXPECT_EQ(s.typeWeightSum, 10 + 11 + 70 + 13 + 14 + 15 + 16);
    // Alt while switching from type 2 to type 5: 2's typed weight is stored, then cleared.
    StoreGenerationTypeWeight(&s, 2, 90, 5);
    // Type 5 keeps the 15 it began with (10 + 5). The 90 just stored for type 2 is gone again.
    for (int t = 0; t < kGenerationTypeCount; ++t) EXPECT_EQ(s.typeWeights[t], t == 5 ? 15 : 0) << t;
    EXPECT_EQ(s.typeWeightSum, 15);
    // Alt while storing the page: only the shown type keeps its weight.
    StoreGenerationTypeWeight(&s, 5, 300, 5);
    EXPECT_EQ(s.typeWeights[5], 255);
    EXPECT_EQ(s.typeWeightSum, 255);
}

TEST(GeneratorPrefsRules, SpiralAlgorithmsAllTogglesElevenBitsAndBitZeroFollowsThem)
{
    struct Case {
        UInt16 bits;
        int item;
        UInt16 expected;
    };
    // Item n stands for bit n, and bit 0 is set only while bits 1 to 11 all are. Taking item 3 out
    // of 0x0FFF removes 0x0008 and, as the set is no longer full, bit 0 too, which gives 0x0FF6.
    const Case cases[] = {
        {0x0000, 0, 0x0FFF},   // All: every algorithm, and bit 0
        {0x0FFF, 0, 0x0000},   // All again clears them
        {0x0004, 0, 0x0FFF},   // some set: All sets the rest
        {0x0FFF, 3, 0x0FF6},   // one taken out: bit 0 goes
        {0x0FF6, 3, 0x0FFF},   // the last one put back: bit 0 comes
        {0x0000, 11, 0x0800},
        {0x1000, 12, 0x1000},  // beyond the list: nothing
    };
    for (const Case& c : cases) EXPECT_EQ(ToggleSpiralAlgorithm(c.bits, c.item), c.expected) << c.bits << " item " << c.item;
}

TEST(GeneratorPrefsRules, TheScaleListFillsTheFirstEmptyEntryAndClosesGaps)
{
    UInt16 masks[8] = {0x0AB5, 0x05AD, 0x0FFF, 0, 0, 0, 0, 0};
    UInt8 weights[8] = {1, 2, 3, 0, 0, 0, 0, 0};
    UnlistScale(masks, weights, 1);
    EXPECT_EQ(std::vector<UInt16>(masks, masks + 4), (std::vector<UInt16>{0x0AB5, 0x0FFF, 0, 0}));
    EXPECT_EQ(std::vector<UInt8>(weights, weights + 4), (std::vector<UInt8>{1, 3, 0, 0}));
    // The return value is the entry used: after the removal two scales remain, so the new one
    // lands in entry 2.
    EXPECT_EQ(ListScale(masks, weights, 0x0095, 9), 2);
    EXPECT_EQ(FindListedScale(masks, 0x0095), 2);
    EXPECT_EQ(FindListedScale(masks, 0), -1) << "an empty entry is no scale";
    // A full list takes no more; the last entry removed leaves it empty.
    for (int i = 3; i < 8; ++i) ListScale(masks, weights, static_cast<UInt16>(i), 1);
    // The loop filled entries 3 to 7 with masks that are neither 0 nor already listed, so all
    // eight are taken and -1 reports that nothing was stored.
    EXPECT_EQ(ListScale(masks, weights, 0x0123, 1), -1);
    UnlistScale(masks, weights, 7);
    EXPECT_EQ(masks[7], 0);
    EXPECT_EQ(weights[7], 0);
}

// Bit n of a mask stands for the tone n semitones above the root. 0x04A9 has bits 0, 3, 5, 7 and
// 10, the five tones of the minor pentatonic. An unknown id gives 0, the same value as an empty
// list entry.
TEST(GeneratorPrefsRules, AScalesMaskHoldsItsDegreesFromTheRoot)
{
    ScaleListsForTest lists;
    ASSERT_TRUE(lists.ok);
    EXPECT_EQ(ScaleMaskOfId(1), 0x0AB5);  // major: C D E F G A B
    EXPECT_EQ(ScaleMaskOfId(3), 0x0FFF);  // chromatic
    EXPECT_EQ(ScaleMaskOfId(5), 0x04A9);  // minor pentatonic: C Eb F G Bb
    EXPECT_EQ(ScaleMaskOfId(9999), 0);
}

// No key velocity lies above 127, so that limit would do nothing and is stored as 0, which the
// General page shows as 127 again. 126 is the highest limit kept, and negative input also means
// off.
TEST(GeneratorPrefsRules, ReduceVelocitiesAboveTheTopKeyIsOff)
{
    EXPECT_EQ(StoredReduceVelocitiesAbove(127), 0);
    EXPECT_EQ(StoredReduceVelocitiesAbove(200), 0);
    EXPECT_EQ(StoredReduceVelocitiesAbove(126), 126);
    EXPECT_EQ(StoredReduceVelocitiesAbove(-5), 0);
}

TEST_F(GeneratorPrefs, TheSpinStepsTheFocusedFieldWithinItsRange)
{
    gGeneratorSettings->preferencesTab = 0;
    gGeneratorSettings->densityTo = 149;
    gGeneratorSettings->insertLow = 59;
    struct Step {
        int field, spin, delta;
        std::string shown;  // after two steps
        int low, high;      // the spin's range
    };
    // Spin 11 serves three of these fields, so its range must change with the focus. Two steps up
    // from 149 stop at 150, and key 59 goes to 61, shown as C#3.
    const Step steps[] = {
        {5, 11, +1, "150", 0, 150},  // held at the top
        {37, 39, +1, "C#3", 0, 127}, // a note field steps by semitones, shown by name
        {32, 11, -1, "48", 0, 100},
        {75, 11, -1, "115", 0, 127},
    };
    std::vector<Step> seen;
    Run(
        [&](HWND d) {
            HWND p = Page(d);
            for (const Step& s : steps) {
                // The focus must be set before the range is read or a step is sent, since it
                // decides which field the shared spin works on.
                SetFocus(GetDlgItem(p, s.field));
                HWND spin = GetDlgItem(p, s.spin);
                int lo = -1, hi = -1;
                SendMessageA(spin, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lo), reinterpret_cast<LPARAM>(&hi));
                for (int i = 0; i < 2; ++i) {
                    NMUPDOWN nm{};
                    nm.hdr = NMHDR{spin, static_cast<UINT_PTR>(s.spin), UDN_DELTAPOS};
                    nm.iDelta = s.delta;
                    // The notification goes straight to the page, as if an arrow had been pressed.
                    // The spin control itself isn't moved, so the new text can come only from the
                    // page's own handling.
                    SendMessageA(p, WM_NOTIFY, static_cast<WPARAM>(s.spin), reinterpret_cast<LPARAM>(&nm));
                }
                RECT f{}, r{};
                GetWindowRect(GetDlgItem(p, s.field), &f);
                GetWindowRect(spin, &r);
                // The right edge of a window rectangle is exclusive, so equal values mean that the
                // two controls touch without overlapping.
                EXPECT_EQ(r.left, f.right) << "the spin sits beside field " << s.field;
                seen.push_back({s.field, s.spin, s.delta, Text(p, s.field), lo, hi});
            }
        },
        false);
    // Checked with ASSERT because the loop below indexes both lists together. It also fails if the
    // answer never ran.
    ASSERT_EQ(seen.size(), std::size(steps));
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].shown, steps[i].shown) << "field " << steps[i].field;
        EXPECT_EQ(seen[i].low, steps[i].low) << "field " << steps[i].field;
        EXPECT_EQ(seen[i].high, steps[i].high) << "field " << steps[i].field;
    }
}

TEST_F(GeneratorPrefs, ThePulsewrightButtonOpensThemAndTheTrackKeepsWhatOkStored)
{
    InstallDialogTemplateLoader();
    CreatePulsewrightWindow();
    HWND window = gPulsewrightWindow ? gPulsewrightWindow->window : nullptr;
    ASSERT_NE(window, nullptr);
    gGeneratorSettings->preferencesTab = 1;
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, kPwPreferences)));
    bool ownerDisabled = false;
    // Set directly and not through Run, because here the button's own handler must open the
    // dialog.
    answer_ = [&](HWND d) {
        // Read while the dialog is open, the only time the owner is disabled; after the click
        // returns it must be enabled again.
        ownerDisabled = !IsWindowEnabled(window);
        Type(Page(d), 42, "61");  // Trill
        Click(d, IDOK);
    };
    PulsewrightClick(kPwPreferences, window, BN_CLICKED);
    EXPECT_TRUE(ownerDisabled) << "the Pulsewright window waits for the dialog";
    EXPECT_TRUE(IsWindowEnabled(window));
    EXPECT_EQ(gGeneratorSettings->trill, 61);
    const GeneratorSettings* copy = TrackSettingsCopy();
    ASSERT_NE(copy, nullptr) << "the track's copy is made from the settings in use";
    EXPECT_EQ(copy->trill, 61);
    EXPECT_EQ(gDocumentDirty, 1);
    DestroyWindow(window);
}
