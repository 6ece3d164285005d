// Where the Edit menu's items go: a focused text field edits its own text (the song and its
// undo ring stay as they are), also after a press on the menu bar has given the frame the
// activation.

#include <gtest/gtest.h>

#include <string>

#include "editors/sequence/EditTargets.h"
#include "editors/sequence/Tools.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/EditorPanes.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"
#include "tests/songdb/song_builder.h"

namespace {

constexpr SInt16 kUndo = 1, kCut = 4, kCopy = 5, kPaste = 7, kClear = 8, kDeleteTracks = 9, kSelectAll = 26;

std::string Text(HWND w)
{
    char text[128] = {};
    GetWindowTextA(w, text, sizeof text);
    return text;
}

std::string ClipboardText(HWND owner)
{
    std::string s;
    if (!OpenClipboard(owner)) return s;
    if (HANDLE h = GetClipboardData(CF_TEXT)) {
        s = static_cast<const char*>(GlobalLock(h));
        GlobalUnlock(h);
    }
    CloseClipboard();
    return s;
}

class EditRouting : public testing::Test {
protected:
    void SetUp() override
    {
        velto::win32::UseHeadlessDisplay();
        ResetSongForTest();
        SetUndoLevels(8);
        ResetUndoTask();
        SelectTrackRecord(0);
        // What earlier tests of the process left of the editors' state.
        gLaneRowCount = 0;
        gNoteLaneTool = kArrowTool;
        gSelectionLowKey = 0;
        gSelectionHighKey = 127;
        ClearTrackSelection();
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "ROUTEHOST";
        RegisterClassA(&wc);
        frame = CreateWindowExA(0, "ROUTEHOST", "Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 600, 400, nullptr,
                                nullptr, nullptr, nullptr);
        floating = CreateWindowExA(0, "ROUTEHOST", "Floating", WS_POPUP | WS_VISIBLE, 100, 100, 300, 100, frame,
                                   nullptr, nullptr, nullptr);
        field = CreateWindowExA(0, "EDIT", "Octave 2", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 150, 22, floating,
                                nullptr, nullptr, nullptr);
        savedMain = gMainWindow;
        gMainWindow = frame;
        // A note in the song that Clear or Cut would take if the items reached it.
        InsertNote(100, 0, 60, 90, 50);
        SetTimeSelection(1, 1000);
        SelectEventsInTimeSelection();
        gDocumentDirty = 0;
    }
    void TearDown() override
    {
        gMainWindow = savedMain;
        DestroyWindow(frame);
        DisposeUndoRing();
    }
    static UInt32 SongBytes() { return static_cast<UInt32>(GetHandleSize(gCurrentTrack->events.get())); }

    HWND frame = nullptr, floating = nullptr, field = nullptr, savedMain = nullptr;
};

}  // namespace

TEST_F(EditRouting, AFocusedFieldTakesThePlainItemsAndTheSongStaysAsItIs)
{
    SetFocus(field);
    ASSERT_EQ(FindFrontTextControl(), field);
    const UInt32 song = SongBytes();

    DoEditMenuCommand(kSelectAll);
    DWORD a = 9, b = 9;
    SendMessageA(field, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 8u);
    DoEditMenuCommand(kCopy);
    EXPECT_EQ(ClipboardText(frame), "Octave 2");
    EXPECT_EQ(gDocumentDirty, 0);  // a copy changes nothing

    DoEditMenuCommand(kCut);
    EXPECT_EQ(Text(field), "");
    EXPECT_NE(gDocumentDirty, 0);
    DoEditMenuCommand(kUndo);  // the field's own undo
    EXPECT_EQ(Text(field), "Octave 2");
    DoEditMenuCommand(kSelectAll);
    DoEditMenuCommand(kClear);
    EXPECT_EQ(Text(field), "");
    DoEditMenuCommand(kPaste);
    EXPECT_EQ(Text(field), "Octave 2");
    // Items a field has no message for do nothing at all.
    DoEditMenuCommand(kDeleteTracks);
    EXPECT_EQ(Text(field), "Octave 2");

    EXPECT_EQ(SongBytes(), song);
    EXPECT_FALSE(CanUndo());
}

TEST_F(EditRouting, TheFieldKeepsTheItemsWhileTheFrameHasTheFocusFromIt)
{
    // A press on the menu bar activates the frame, which takes the focus from the field.
    SetFocus(field);
    RememberFocusOnFrameActivation(GetFocus());
    SetFocus(frame);
    ASSERT_EQ(FindFrontTextControl(), field);
    SendMessageA(field, EM_SETSEL, 0, -1);
    DoEditMenuCommand(kCut);
    EXPECT_EQ(Text(field), "");
    EXPECT_EQ(GetFocus(), field);  // typed into again

    // Once the focus has gone to another window the song's items are back.
    SetFocus(floating);
    EXPECT_EQ(FindFrontTextControl(), nullptr);
    const UInt32 song = SongBytes();
    DoEditMenuCommand(kClear);
    EXPECT_LT(SongBytes(), song);
    EXPECT_TRUE(CanUndo());
}
