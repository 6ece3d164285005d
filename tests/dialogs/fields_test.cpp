// Dialog fields over keys, tracks, outputs, table spins, scroll bars and bit sets, and the
// in-place editing of a length-prefixed string.

#include "compose/ScaleLists.h"
#include "songdb/KeyByte.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/DialogHelpers.h"
#include "shell/NoteNames.h"
#include "shell/PStrings.h"
#include "songdb/SongModel.h"
#include "tests/shell/shell_test_util.h"
#include "tests/songdb/song_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Pairs of scroll message and request code, in arrival order. The window procedure has no other
// way to hand results to a test, so they sit here until SetUp clears them for the next one.
std::vector<std::pair<UINT, WORD>> gScrolls;
LRESULT CALLBACK HostProc(HWND hwnd, UINT m, WPARAM w, LPARAM l)
{
    // The low word of wParam is the request code; the high word, a thumb position, is dropped. The
    // message still goes on to DefWindowProcA.
    if (m == WM_VSCROLL || m == WM_HSCROLL)
        gScrolls.emplace_back(m, LOWORD(w));
    return DefWindowProcA(hwnd, m, w, l);
}

// The buffer starts zeroed, so a missing item reads as an empty string; text past 511 characters
// is cut.
std::string TextOf(HWND dlg, int item)
{
    char text[512] = {};
    GetDlgItemTextA(dlg, item, text, sizeof text);
    return text;
}

// The host is an ordinary window, not a dialog. The GetDlgItem family only looks up children by
// id, so controls made with Child are enough for the field helpers.
class DialogFields : public testing::Test {
protected:
    void SetUp() override
    {
        velto::win32::UseHeadlessDisplay();
        InitCommonControls();
        ref = OpenProgramForkCopy();
        // A failure here ends SetUp before the host exists and skips the test body, but TearDown
        // still runs, which is why it checks ref before closing.
        ASSERT_NE(ref, kResFileNotOpened);
        UseResFile(ref);
        WNDCLASSA wc{};
        wc.lpfnWndProc = HostProc;
        wc.lpszClassName = "FIELDSHOST";
        RegisterClassA(&wc);
        host = CreateWindowExA(0, "FIELDSHOST", "Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 500, 400, nullptr,
                               nullptr, nullptr, nullptr);
        SetActiveWindow(host);
        gScrolls.clear();
    }
    void TearDown() override
    {
        DestroyWindow(host);
        if (ref != kResFileNotOpened)
            CloseResFile(ref);
    }
    // The rectangle is given by its edges and turned into a width and height: the default
    // 10,10,210,34 makes a control 200 wide and 24 high. For a child window the menu argument
    // carries the control id.
    HWND Child(const char* cls, const char* text, int id, DWORD style = 0, RECT r = RECT{10, 10, 210, 34})
    {
        return CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                               r.bottom - r.top, host, reinterpret_cast<HMENU>(static_cast<LONG_PTR>(id)), nullptr,
                               nullptr);
    }
    HWND host = nullptr;
    ResFileRefNum ref = kResFileNotOpened;
};

}  // namespace

TEST_F(DialogFields, KeyNamesAndKeyBytesRoundTrip)
{
    Child("EDIT", "", 5);
    // Key byte -> tonic name: F major has one flat, A minor none, Bb major and Cb major flats.
    struct Name {
        UInt8 key;
        const char* name;
    };
    // 0x06 and 0xC6 use the low digit 6 as 0x86 does; bit 0x40 picks the flat spelling, so 0x86
    // reads D# and 0xC6 reads Eb.
    for (Name n : {Name{0x00, "C"}, Name{0x80, "A"}, Name{0x4B, "F"}, Name{0x4A, "Bb"}, Name{0x06, "F#"},
                   Name{0x45, "Cb"}, Name{0xC6, "Eb"}, Name{0x86, "D#"}}) {
        // Lowered on each pass, so the check below proves that this very call raised it.
        gKeyNameShown = false;
        SetDlgItemKeyName(host, n.key, 5);
        EXPECT_EQ(TextOf(host, 5), n.name) << int(n.key);
        EXPECT_TRUE(gKeyNameShown);
    }
    // Typed tonic -> key byte, minor when the scale in force is the minor scale; a typed flat
    // or sharp decides the spelling.
    struct Typed {
        const char* text;
        SInt16 scale;
        UInt8 key;
    };
    for (Typed t : {Typed{"F", 1, 0x4B}, Typed{"A", 2, 0x80}, Typed{"Eb", 2, 0xC6}, Typed{"D#", 2, 0x86},
                    Typed{"Gb", 1, 0x46}, Typed{"F#", 1, 0x06}, Typed{"Db", 1, 0x47}}) {
        // The text alone cannot say major or minor. Scale 1 turns "F" into 0x4B, while scale 2
        // turns "A" into 0x80, with the minor bit set.
        gScaleList.currentId = static_cast<UInt32>(t.scale);
        SetDlgItemTextA(host, 5, t.text);
        UInt8 key = 0;
        ASSERT_TRUE(GetDlgItemKeySignature(host, &key, 5)) << t.text;
        EXPECT_EQ(key, t.key) << t.text;
        // The tonic is the minor key's own, not that of its relative major: 0x80 has to give the
        // pitch class of A, the same as the typed text.
        EXPECT_EQ(KeyByteTonic(key), GetDlgItemPitchClass(host, 5)) << t.text;
    }
    gScaleList.currentId = 1;
    EXPECT_EQ(gTypedAccidentals, 0);  // the typed flags are cleared after reading
    // A tonic spelled in its own key.
    SetDlgItemTonicName(host, 70, 5);
    // Note 70 is pitch class 10 (70 mod 12) and comes out flat; 66 is pitch class 6 and comes out
    // sharp.
    EXPECT_EQ(TextOf(host, 5), "Bb");
    SetDlgItemTonicName(host, 66, 5);
    EXPECT_EQ(TextOf(host, 5), "F#");
    EXPECT_EQ(GetNoteKeyByteProc(), nullptr);  // the speller's key source is left as it was
}

TEST_F(DialogFields, TrackNamesAndOutputChoices)
{
    ResetSongForTest();
    // The number is set before the record is created and registered, and track 3 is then selected
    // so that the name lands on it.
    gCurrentTrackNumber = 3;
    ASSERT_TRUE(CreateTrackRecord());
    RegisterTrackNumber();
    SelectTrackNumber(3);
    PStr bass("Bass");
    SetCurrentTrackName(bass);
    SelectTrackNumber(7);
    // Track 7 gets no record here. The expected text is read from the program instead of being
    // spelled out in the test.
    const std::string untitled = Text(GetTrackNameOrUntitled());
    // With 0 selected beforehand, the later check can tell whether looking up track 3's name put
    // the selection back.
    SelectTrackNumber(0);
    Child("STATIC", "old", 6);
    SetDlgItemTrackName(host, 6, 3);
    EXPECT_EQ(TextOf(host, 6), "Bass");
    EXPECT_EQ(gCurrentTrackNumber, 0u);
    SetDlgItemTrackName(host, 6, 7);
    EXPECT_EQ(TextOf(host, 6), untitled);
    // A negative track number blanks the field; it held the untitled text until now, so the empty
    // result comes from this call.
    SetDlgItemTrackName(host, 6, -1);
    EXPECT_EQ(TextOf(host, 6), "");

    HWND combo = Child("COMBOBOX", "", 7, CBS_DROPDOWNLIST);
    // The source is a pair of callbacks, one for the count and one that fills in the entry at an
    // index. The entries overlap on purpose of the check: two share kind 1 and two share number 1,
    // so matching on one value alone could pick the wrong row.
    SetOutputChoiceSource([] { return 3; },
                          [](int i, OutputChoice* c) {
                              static const OutputChoice kChoices[3] = {{"Synth 1", 1, 0}, {"Synth 2", 1, 1},
                                                                       {"Plug-in", 20, 1}};
                              *c = kChoices[i];
                              return true;
                          });
    FillOutputCombo(host, 7, 20, 1);
    EXPECT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 2);  // kind and number both count
    FillOutputCombo(host, 7, 1, 1);
    EXPECT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 3);  // filled anew, not appended
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 1);
    // No entry has kind 2 and number 9, so the list is filled but nothing is selected.
    FillOutputCombo(host, 7, 2, 9);
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    // Without a source the next fill empties the combo, and no callback from this test stays
    // installed.
    SetOutputChoiceSource(nullptr, nullptr);
    FillOutputCombo(host, 7, 1, 1);
    EXPECT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 0);
}

TEST_F(DialogFields, ListSpinWalksItsTableAndStopsAtTheEnds)
{
    Child("EDIT", "", 5, WS_BORDER);
    HWND spin = Child(UPDOWN_CLASSA, "", 6);
    SendMessageA(spin, UDM_SETRANGE32, 1, 3);
    static const SInt16 kValues[3] = {96, 48, 24};
    // Positions count from 1, so position 1 shows kValues[0], which is 96, and position 3 shows
    // 24.
    SetListSpinTable(kValues, 3, 2);
    SendMessageA(spin, UDM_SETPOS32, 0, 2);
    StepListSpin(host, 6, 20, 5, 0);  // up: the position lowers
    EXPECT_EQ(ListSpinPosition(), 1);
    EXPECT_EQ(TextOf(host, 5), "96");
    // A marker text: a step that cannot move must not rewrite the field either.
    SetDlgItemTextA(host, 5, "kept");
    StepListSpin(host, 6, 601, 5, 0);  // already at the first entry
    EXPECT_EQ(ListSpinPosition(), 1);
    EXPECT_EQ(TextOf(host, 5), "kept");
    // Codes 21 and 600 both raise the position: 1 to 2, then 3, and the third step stays at 3.
    StepListSpin(host, 6, 21, 5, 0);
    StepListSpin(host, 6, 600, 5, 0);
    StepListSpin(host, 6, 600, 5, 0);
    EXPECT_EQ(ListSpinPosition(), 3);
    EXPECT_EQ(TextOf(host, 5), "24");
}

TEST_F(DialogFields, ScrollBarStepsAndTheControlTellsItsParent)
{
    HWND bar = Child("SCROLLBAR", "", 9, SBS_VERT, RECT{300, 20, 316, 220});
    ASSERT_NE(bar, nullptr);
    // Range 0 to 100, page 10, position 50. The last reachable position is 100 - 10 + 1 = 91.
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 100, 10, 50, 0};
    SetScrollInfo(bar, SB_CTL, &si, TRUE);
    struct Step {
        int part, pos;
    };
    // Line, page, top and bottom; the bottom is the last position a full page still shows.
    for (Step s : {Step{SB_LINEUP, 49}, Step{SB_LINEDOWN, 50}, Step{SB_PAGEDOWN, 60}, Step{SB_PAGEUP, 50},
                   Step{SB_TOP, 0}, Step{SB_LINEUP, 0}, Step{SB_BOTTOM, 91}, Step{SB_PAGEDOWN, 91},
                   Step{SB_ENDSCROLL, 91}})
        EXPECT_EQ(StepDlgScrollBar(host, 9, s.part, bar), s.pos) << s.part;
    // StepDlgScrollBar is given no position, so for a thumb drag it has to ask the control for the
    // tracked one.
    velto::win32::SetScrollTrackPosition(bar, 33);
    EXPECT_EQ(StepDlgScrollBar(host, 9, SB_THUMBTRACK, bar), 33);
    EXPECT_EQ(GetScrollPos(bar, SB_CTL), 33);

    // Clicks on the arrows and the track become scroll requests to the parent.
    velto::win32::InjectMouse(bar, 8, 4, WM_LBUTTONDOWN);
    velto::win32::InjectMouse(bar, 8, 4, WM_LBUTTONUP);
    velto::win32::InjectMouse(bar, 8, 196, WM_LBUTTONDOWN);
    velto::win32::InjectMouse(bar, 8, 196, WM_LBUTTONUP);
    // The bar is 200 high and its thumb still stands at 33 of 91, because HostProc records
    // requests without moving it. So y = 170 hits the track below the thumb and asks for a page
    // down.
    velto::win32::InjectMouse(bar, 8, 170, WM_LBUTTONDOWN);
    velto::win32::InjectMouse(bar, 8, 170, WM_LBUTTONUP);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&m);
    std::vector<WORD> codes;
    // The end-of-scroll notices are left out, so only the three real requests are compared, in
    // click order.
    for (auto& s : gScrolls)
        if (s.first == WM_VSCROLL && s.second != SB_ENDSCROLL)
            codes.push_back(s.second);
    EXPECT_EQ(codes, (std::vector<WORD>{SB_LINEUP, SB_LINEDOWN, SB_PAGEDOWN}));
    // A snapshot draws the bar without trouble.
    EXPECT_TRUE(velto::win32::SnapshotWindowPng(host, "scrollbar.png"));
}

TEST_F(DialogFields, ItemRectangleAndBitNames)
{
    Child("STATIC", "", 11, 0, RECT{40, 60, 140, 84});
    GetDlgItemRectToScratch(host, 11);
    EXPECT_EQ(gScratchRect.left, 40);
    EXPECT_EQ(gScratchRect.top, 60);
    EXPECT_EQ(gScratchRect.right, 140);
    EXPECT_EQ(gScratchRect.bottom, 84);
    // No child has id 99; the right edge becomes 0 instead of keeping the 140 of the previous
    // call.
    GetDlgItemRectToScratch(host, 99);
    EXPECT_EQ(gScratchRect.right, 0);

    gBitNameListId = 0;  // no list: the bits' numbers
    UInt8 bits[16] = {};
    // Names count from 1: 0x05 sets bits 0 and 2, giving 1 and 3, and the top bit of byte 15 is 15
    // * 8 + 7 + 1 = 128.
    bits[0] = 0x05;
    bits[15] = 0x80;
    EXPECT_EQ(BitsAsNames(bits), "1, 3, 128");
    std::memset(bits, 0xFF, sizeof bits);
    std::string all = BitsAsNames(bits);
    ASSERT_GT(all.size(), 80u);
    // The numbers 1 to 22 with their separators take 77 characters, and ", 23" brings them to 81,
    // so a plain run of numbers ends there.
    EXPECT_LE(all.substr(0, all.rfind(", ")).size(), 80u) << "the last name is the one that passes 80";
    std::memset(bits, 0, sizeof bits);
    EXPECT_EQ(BitsAsNames(bits), "");
}

namespace {

// Input for one edit. DriveEdit sets typed to null once the text is sent, and that null marks the
// second tick.
struct EditPlan {
    const char* typed;
    UINT finish;
};
EditPlan* gEditPlan = nullptr;
void CALLBACK DriveEdit(HWND hwnd, UINT, UINT_PTR id, DWORD)
{
    // Each timer fires once. The first tick types and arms a second, so the edit's message loop
    // can take in the text before the finishing key arrives.
    KillTimer(hwnd, id);
    if (gEditPlan->typed) {
        velto::win32::InjectText(gEditPlan->typed);
        gEditPlan->typed = nullptr;
        SetTimer(hwnd, 2, 10, DriveEdit);
        return;
    }
    velto::win32::InjectKey(gEditPlan->finish, true);
    velto::win32::InjectKey(gEditPlan->finish, false);
}

}  // namespace

TEST_F(DialogFields, InlineEditOfAStringIsCutAtItsLengthAndEscKeepsIt)
{
    gMainWindow = host;
    // Rect lists top, left, bottom, right, so this box is 200 wide and 20 high.
    gScratchRect = Rect{20, 20, 40, 220};
    struct Case {
        const char* typed;
        UINT finish;
        UInt8 max;
        int result;
        const char* text;
        bool accepted;
    };
    // Return gives 2 and Esc gives 1. With a maximum of 4, "Chorus" becomes "Chor"; typed text
    // replaces "Intro" instead of being added to it.
    for (Case c : {Case{"Chorus", VK_RETURN, 4, 2, "Chor", true}, Case{"Bridge", VK_ESCAPE, 31, 1, "Intro", false},
                   Case{"Coda", VK_RETURN, 31, 2, "Coda", true}}) {
        InlineEditRecord record;
        CToPString("Intro", record.text);
        record.maxLength = c.max;
        EditPlan plan{c.typed, c.finish};
        gEditPlan = &plan;
        // The timer has to be armed first, because the edit call does not return until a key
        // finishes it.
        SetTimer(host, 2, 10, DriveEdit);
        EXPECT_EQ(InlineEditPStringDefault(&record), c.result) << c.typed;
        EXPECT_EQ(Text(record.text), c.text);
        EXPECT_EQ(record.accepted, c.accepted);
        EXPECT_EQ(gInlineEdit, nullptr);
    }
    // The plan was a local of the loop and the host is about to be destroyed, so neither pointer
    // may outlive the test.
    gEditPlan = nullptr;
    gMainWindow = nullptr;
}
