// Drum sets in the whole program on a real display: Setup > Drum Set Editor... opens the editor,
// the set pop-up shows the General MIDI kit, a click on a key's line picks another drum for it
// from the drum pop-up, Save && Done writes the set into the preferences; then Expand > Drums
// splits a drum track into a track per key, named after the drums. A set exported to a file and
// imported again is the same set.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "editors/drums/DrumSetEditor.h"
#include "editors/drums/DrumSets.h"
#include "platform/toolbox/Endian.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/CommDlg.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/PopupMenu.h"
#include "shell/Preferences.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"
#include "tests/support/services.h"

namespace {

using velto::test::OnProgramThread;

bool Eventually(const std::function<bool()>& done) { return velto::test::WaitUntil(done, 20000); }

bool ClickAt(POINT p) { return velto::test::ClickAt(static_cast<int>(p.x), static_cast<int>(p.y)); }

RECT ItemRect(int item)
{
    RECT r{};
    OnProgramThread([&] { GetWindowRect(GetDlgItem(gDrumSetEditorWindow, item), &r); });
    return r;
}

POINT ItemCentre(int item)
{
    POINT p{0, 0};
    OnProgramThread([&] {
        RECT r{};
        GetWindowRect(GetDlgItem(gDrumSetEditorWindow, item), &r);
        p = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    });
    return p;
}

std::string ItemText(int item)
{
    std::string text;
    OnProgramThread([&] {
        char buffer[256] = {};
        GetDlgItemTextA(gDrumSetEditorWindow, item, buffer, sizeof buffer);
        text = buffer;
    });
    return text;
}

PopupLayout WaitForPopup()
{
    PopupLayout layout{};
    Eventually([&] {
        OnProgramThread([&] { layout = CurrentPopupLayout(); });
        return layout.running;
    });
    // The pop-up stands with its checked item at the press.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return layout;
}

UInt8 StoredValue(SInt16 set, int key)
{
    UInt8 value = 0;
    OnProgramThread([&] {
        const SInt16 saved = CurResFile();
        UsePrefsResFile();
        if (Handle h = Get1Resource(FourCharCode("DSET"), set))
            value = DrumBytes(h)[kDrumSetKeyValues + key];
        UseResFile(saved);
    });
    return value;
}

bool ProgramStarted()
{
    return Eventually([] {
        bool ok = false;
        OnProgramThread([&] { ok = gStartupComplete && gCurrentTrack; });
        return ok;
    });
}

// Setup > Drum Set Editor..., until the editor is on the screen.
bool OpenEditor()
{
    return velto::test::ClickMenuCommand(gMainWindow, 6, 1515) && Eventually([] {
               HWND w = nullptr;
               OnProgramThread([&] { w = gDrumSetEditorWindow; });
               return w && IsWindowVisible(w) && velto::test::WaitUntilOnScreen(w);
           });
}

bool EditorClosed()
{
    return Eventually([] {
        HWND w = reinterpret_cast<HWND>(1);
        OnProgramThread([&] { w = gDrumSetEditorWindow; });
        return w == nullptr;
    });
}

// The set pop-up, sorted by name, opens below the button with the shown set in its first row
// there: the set `rowsAfter` rows after the shown one is chosen, and shows as `name`.
bool ChooseSet(int rowsAfter, const std::string& name)
{
    const RECT setButton = ItemRect(10);
    if (!ClickAt(ItemCentre(10))) return false;
    const PopupLayout layout = WaitForPopup();
    return layout.running &&
           ClickAt(POINT{setButton.left + 30, setButton.bottom + layout.rowHeight * rowsAfter + layout.rowHeight / 2}) &&
           Eventually([&] { return ItemText(10) == name; });
}

}  // namespace

TEST(DrumsXvfb, TheEditorChangesAKeysDrumAndExpandSplitsADrumTrack)
{
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    bool started = false, opened = false, chosenSet = false, picked = false, saved = false, expanded = false;
    UInt8 before = 0, after = 0;
    std::vector<std::string> names;
    velto::test::RunProgram("", [&] {
        started = ProgramStarted();
        if (!started) return;
        before = StoredValue(132, 53);
        // Setup > Drum Set Editor...: the first set shows, "Default Drums"; "GMIDI Kit" is the
        // row after it.
        opened = OpenEditor() && ItemText(10) == "Default Drums";
        if (!opened) return;
        chosenSet = ChooseSet(1, "GMIDI Kit");
        // Key 53 ("Ride Cymbal") becomes the drum after it in the pop-up, "Ride Cymbal (mute)".
        POINT line{};
        OnProgramThread([&] { DrumSetEditorKeyPoint(53, &line); });
        if (chosenSet && ClickAt(line)) {
            const PopupLayout layout = WaitForPopup();
            picked = layout.running && ClickAt(POINT{line.x, line.y + layout.rowHeight});
        }
        // Save && Done writes the set and closes the editor.
        saved = picked && ClickAt(ItemCentre(1)) && EditorClosed();
        after = StoredValue(132, 53);

        // A drum track on the kit, split by Expand > Drums (the menu's command).
        UInt16 first = 0;
        OnProgramThread([&] {
            InsertNote(10, 9, 36, 100, 60);
            InsertNote(20, 9, 38, 100, 60);
            InsertNote(30, 9, 42, 100, 60);
            AssignDrumSetToTrack(132);
            first = gCurrentSection->trackCount;
        });
        PostMessageA(gMainWindow, WM_COMMAND, 1173, 0);
        expanded = Eventually([&] {
            bool done = false;
            OnProgramThread([&] { done = gCurrentSection->trackCount == first + 3; });
            return done;
        });
        OnProgramThread([&] {
            for (UInt16 i = first; i < gCurrentSection->trackCount; ++i) {
                std::string n(GetNthTrackRecord(i)->name, 32);
                n.erase(n.find_last_not_of(' ') + 1);
                names.push_back(n);
            }
        });
    }, false);
    ASSERT_TRUE(started);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(chosenSet);
    EXPECT_TRUE(picked);
    EXPECT_TRUE(saved);
    EXPECT_EQ(before, 17);  // Ride Cymbal
    EXPECT_EQ(after, 26);   // Ride Cymbal (mute)
    EXPECT_TRUE(expanded);
    EXPECT_EQ(names, (std::vector<std::string>{"Bass Drum-2", "Snare Drum-2", "Closed HiHat-1"}));
}

namespace {

// A set of the preferences file by name, as its bytes (empty when it is missing).
std::vector<UInt8> StoredSet(const std::string& name)
{
    std::vector<UInt8> bytes;
    OnProgramThread([&] {
        const SInt16 saved = CurResFile();
        UsePrefsResFile();
        Str255 p{};
        p[0] = static_cast<UInt8>(name.size());
        std::memcpy(p + 1, name.data(), name.size());
        if (Handle h = Get1NamedResource(FourCharCode("DSET"), p); h && *h)
            bytes.assign(DrumBytes(h), DrumBytes(h) + GetHandleSize(h));
        UseResFile(saved);
    });
    return bytes;
}

std::string gDrumFile;

}  // namespace

// Export... writes the shown set to a drum set file; Import... reads it back as a set named after
// the file, which the editor then shows: the same key table and user drums as the set exported.
TEST(DrumsXvfb, ASetExportedToAFileAndImportedAgainIsTheSame)
{
    gDrumFile = (velto::test::TestHome() / "Studio.mrdm").string();
    velto::win32::SetFileDialogHook([](const velto::win32::FileDialogRequest&, std::string* out, DWORD* index) {
        *out = gDrumFile;
        *index = 1;
        return true;
    });
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    bool started = false, opened = false, chosenSet = false, exported = false, imported = false;
    std::vector<UInt8> kit, reread;
    velto::test::RunProgram("", [&] {
        started = ProgramStarted();
        if (!started) return;
        opened = OpenEditor();
        if (!opened) return;
        // The GS kit, with its 24 drums of its own: two rows after "Default Drums".
        chosenSet = ChooseSet(2, "GS Kit");
        if (!chosenSet) return;
        kit = StoredSet("GS Kit");
        exported = ClickAt(ItemCentre(7)) && Eventually([] { return std::filesystem::exists(gDrumFile); });
        imported = exported && ClickAt(ItemCentre(6)) && Eventually([] { return ItemText(10) == "Studio"; });
        reread = StoredSet("Studio");
        ClickAt(ItemCentre(2));
        EditorClosed();
    }, false);
    velto::win32::SetFileDialogHook(nullptr);
    ASSERT_TRUE(started);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(chosenSet);
    EXPECT_TRUE(exported);
    EXPECT_TRUE(imported);
    ASSERT_GT(kit.size(), static_cast<size_t>(kDrumSetHeaderSize));
    EXPECT_EQ(GetHost<UInt16>(kit.data()), 24);
    EXPECT_EQ(reread, kit);
}
