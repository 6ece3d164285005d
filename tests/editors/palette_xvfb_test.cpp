// The Sequence window's tool palette on a real display, used as a person does: each tool
// button clicked becomes the current tool and is drawn pressed while the others are not; with
// the pencil button and the triplet button pressed, a click in the note lane draws a note of a
// quarter triplet; with the step entry button pressed, presses on the piano strip enter notes
// one step after the other, and the rest button skips a step. The steps are kept as screenshots.

#include <gtest/gtest.h>

#include <functional>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "editors/sequence/ControlStrip.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/KeyLayout.h"
#include "editors/sequence/MouseEdit.h"
#include "editors/sequence/NoteDuration.h"
#include "editors/sequence/SequenceWindow.h"
#include "editors/sequence/Tools.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/ColorSchemes.h"
#include "shell/EditorPanes.h"
#include "shell/ScrollBars.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/ProgramNames.h"
#include "editors/tracks/TracksWindow.h"
#include "shell/DialogHelpers.h"
#include "songdb/SongModel.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"
#include "tests/support/services.h"

namespace {

bool WaitOnProgram(const std::function<bool()>& test, int ms = 8000)
{
    return velto::test::WaitUntil([&] {
        bool r = false;
        velto::test::OnProgramThread([&] { r = test(); });
        return r;
    }, ms);
}

long Rgb(const RGBColor& c) { return (c.red >> 8) << 16 | (c.green >> 8) << 8 | (c.blue >> 8); }

POINT ToScreen(int x, int y)
{
    POINT p{x, y};
    ClientToScreen(gGraphicEditorWindow->window, &p);
    return p;
}

// A point inside a strip rectangle, 2 pixels in from its top left (clear of the pictures).
POINT Inside(const Rect& r, int dx = 2, int dy = 2)
{
    POINT p{};
    velto::test::OnProgramThread([&] { p = ToScreen(r.left + dx, r.top + dy); });
    return p;
}

POINT Centre(const Rect& r) { return Inside(r, (r.right - r.left) / 2, (r.bottom - r.top) / 2); }

// The notes of the first track: tick, key, duration.
std::vector<std::vector<long>> Notes()
{
    std::vector<std::vector<long>> out;
    velto::test::OnProgramThread([&] {
        const TrackRecord* t = GetTrackRecordByNumber(0);
        if (!t || !t->events.get()) return;
        Handle h = t->events.get();
        for (UInt32 at = 0; at + kEndMarkerSize <= static_cast<UInt32>(GetHandleSize(h));) {
            const auto* e = reinterpret_cast<const SeqEvent*>(*h + at);
            if (e->tick == 0 || EventSize(e) == 0) break;
            if ((e->status & 0xF0) == 0x90) out.push_back({long(e->tick), e->data[0], long(NoteDuration(e))});
            at += EventSize(e);
        }
    });
    return out;
}

void Snapshot(const std::string& name)
{
    velto::test::OnProgramThread([&] { velto::win32::SnapshotWindowPng(gMainWindow, name); });
}

}  // namespace

TEST(PaletteXvfb, EachToolButtonChoosesItsToolThePencilDrawsTheStripsDurationAndStepEntryEntersKeys)
{
    const int ppqFile = 480;
    // One note in bar 2, so that the song opens with a track to draw on.
    const auto song = velto::test::WriteOneTrackMidiFile(
        "Palette.mid", ppqFile, {0x00, 0xC0, 0x00, 0x8F, 0x00, 0x90, 60, 90, 0x83, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00});
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    bool loaded = false;
    std::vector<std::string> failures;
    std::vector<std::vector<long>> before, after;
    int ppq = 0, key = 0, lowKey = 0, highKey = 0;
    SInt32 stepStart = 0;
    std::vector<std::vector<long>> stepped;
    SInt32 tick = 0;
    velto::test::RunProgram("\"" + song.string() + "\"", [&] {
        loaded = WaitOnProgram([] {
            return gCurrentSection && gCurrentTrack && gGraphicEditorWindow && IsWindowVisible(gGraphicEditorWindow->window);
        });
        if (!loaded) return;
        velto::test::WaitUntilOnScreen(gGraphicEditorWindow->window, 8000);
        long pressed = 0, plain = 0;
        velto::test::OnProgramThread([&] {
            RGBColor c{0x2000, 0x2000, 0x2000};
            SchemeColor(24, &c);
            pressed = Rgb(c);
            c = RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
            SchemeColor(27, &c);
            plain = Rgb(c);
            ppq = gPPQ;
        });
        // The arrow is current at the start and shows pressed.
        for (int tool : {1, 2, 3, 4, 5, 6, 0}) {
            Rect button{};
            velto::test::OnProgramThread([&] { button = GetStripRect(tool); });
            const POINT c = Centre(button);
            velto::test::ClickAt(c.x, c.y);
            if (!WaitOnProgram([&] { return gNoteLaneTool == tool; }))
                failures.push_back("tool " + std::to_string(tool) + " not chosen");
            // Pressed on the screen, and every other button plain.
            const bool shows = velto::test::WaitUntil([&] {
                for (int other = 0; other < kPaletteTools; ++other) {
                    Rect r{};
                    velto::test::OnProgramThread([&] { r = GetStripRect(other); });
                    const POINT p = Inside(r);
                    if (velto::test::ScreenPixel(p.x, p.y) != (other == tool ? pressed : plain)) return false;
                }
                return true;
            }, 3000);
            if (!shows) failures.push_back("tool " + std::to_string(tool) + " not drawn pressed alone");
        }
        Snapshot("palette-1-arrow.png");

        // The pencil button, then the triplet button: the note duration is a quarter triplet.
        Rect pencil{}, triplet{};
        velto::test::OnProgramThread([&] {
            pencil = GetStripRect(kPencilTool);
            triplet = StripModifierRect(0);
        });
        POINT c = Centre(pencil);
        velto::test::ClickAt(c.x, c.y);
        WaitOnProgram([] { return gNoteLaneTool == kPencilTool; });
        c = Centre(triplet);
        velto::test::ClickAt(c.x, c.y);
        if (!WaitOnProgram([&] { return NoteLength() == ppq * 2 / 3; })) failures.push_back("triplet not set");
        const POINT t = Inside(triplet);
        if (!velto::test::WaitUntil([&] { return velto::test::ScreenPixel(t.x, t.y) == pressed; }, 3000))
            failures.push_back("triplet not drawn pressed");
        Snapshot("palette-2-pencil-triplet.png");

        // A click in the note lane on beat 2 of bar 1 draws a note of that length.
        before = Notes();
        POINT at{};
        velto::test::OnProgramThread([&] {
            Rect client;
            GetPortBounds(gGraphicEditorWindow->port, &client);
            const Rect lane = LaneRectOfRow(0, client);
            ScrollToTick(1);
            tick = BarToTicks(0) + gPPQ;
            const int y = (lane.top + lane.bottom) / 2;
            key = PitchAtEditorRow(0, y);
            at = ToScreen(TickToViewX(tick) + 1, y);
            InvalidateRect(gGraphicEditorWindow->window, nullptr, FALSE);
        });
        velto::test::WaitUntilOnScreen(gGraphicEditorWindow->window, 3000);
        velto::test::ClickAt(at.x, at.y);
        velto::test::WaitUntil([&] { return Notes().size() == before.size() + 1; }, 5000);
        after = Notes();
        Snapshot("palette-3-drawn.png");

        // The step entry button, then two presses on the piano strip: two notes one after the
        // other from the selection start, of the strip's duration, at the keys pressed.
        c = Centre(GetStripRect(kStepEntryTool));
        velto::test::ClickAt(c.x, c.y);
        WaitOnProgram([] { return gNoteLaneTool == kStepEntryTool; });
        POINT low{}, high{};
        velto::test::OnProgramThread([&] {
            Rect client;
            GetPortBounds(gGraphicEditorWindow->port, &client);
            const Rect lane = LaneRectOfRow(0, client);
            stepStart = BarToTicks(2);
            SetTimeSelectionToPoint(stepStart);
            const int y = (lane.top + lane.bottom) / 2;
            lowKey = PitchAtEditorRow(0, y + 20);
            highKey = PitchAtEditorRow(0, y - 20);
            low = ToScreen(gLaneAreaLeft / 2, y + 20);
            high = ToScreen(gLaneAreaLeft / 2, y - 20);
        });
        velto::test::ClickAt(low.x, low.y);
        velto::test::WaitUntil([&] { return Notes().size() == after.size() + 1; }, 5000);
        // The rest button moves the position on a step without a note.
        const POINT rest = Centre(StripRestButtonRect());
        velto::test::ClickAt(rest.x, rest.y);
        WaitOnProgram([&] { return SInt32(gSelectionStart.tick) == stepStart + 2 * (ppq * 2 / 3); });
        velto::test::ClickAt(high.x, high.y);
        velto::test::WaitUntil([&] { return Notes().size() == after.size() + 2; }, 5000);
        stepped = Notes();
        Snapshot("palette-4-step-entry.png");
        // Backspace takes the steps back, latest first: the second note, the rest, the first
        // note, the position going back to each step.
        velto::test::WaitUntilKeyboardIn(gGraphicEditorWindow->window);
        const SInt32 step = ppq * 2 / 3;
        velto::test::Xdotool({"key", "BackSpace"});
        if (!WaitOnProgram([&] { return SInt32(gSelectionStart.tick) == stepStart + 2 * step; }) ||
            Notes().size() != after.size() + 1)
            failures.push_back("Backspace: the second note taken back");
        Snapshot("palette-5-step-backspace.png");
        velto::test::Xdotool({"key", "BackSpace"});
        if (!WaitOnProgram([&] { return SInt32(gSelectionStart.tick) == stepStart + step; }) || Notes().size() != after.size() + 1)
            failures.push_back("Backspace: the rest taken back");
        velto::test::Xdotool({"key", "BackSpace"});
        if (!WaitOnProgram([&] { return SInt32(gSelectionStart.tick) == stepStart; }) || Notes() != after)
            failures.push_back("Backspace: the first note taken back");
        // With no step left Backspace does nothing.
        velto::test::Xdotool({"key", "BackSpace"});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (Notes() != after || !WaitOnProgram([&] { return SInt32(gSelectionStart.tick) == stepStart; }))
            failures.push_back("Backspace with no step left changed something");
        // The arrow again, for a quit with no tool held.
        c = Centre(GetStripRect(kArrowTool));
        velto::test::ClickAt(c.x, c.y);
    }, false);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(failures.empty()) << [&] {
        std::string s;
        for (const std::string& f : failures) s += f + "\n";
        return s;
    }();
    ASSERT_EQ(after.size(), before.size() + 1);
    bool found = false;
    for (const auto& n : after)
        if (n[1] == key && std::abs(n[0] - tick) < ppq / 8) {
            found = true;
            EXPECT_EQ(n[2], ppq * 2 / 3);
        }
    EXPECT_TRUE(found) << "no note at key " << key << " near tick " << tick;
    // The strip's presses: the first at the selection start, the next two quarter triplets
    // later, after the rest.
    ASSERT_EQ(stepped.size(), after.size() + 2);
    int entered = 0;
    for (const auto& n : stepped) {
        if (n[0] == stepStart && n[1] == lowKey) entered |= 1;
        if (n[0] == stepStart + 2 * (ppq * 2 / 3) && n[1] == highKey) entered |= 2;
        if (n[0] >= stepStart) {
            EXPECT_EQ(n[2], ppq * 2 / 3) << n[0];
        }
    }
    EXPECT_EQ(entered, 3) << "keys " << lowKey << " and " << highKey << " from " << stepStart;
}


TEST(PaletteXvfb, OptionOnTheProgramFieldRenamesTheProgramInItsSet)
{
    const auto song = velto::test::WriteOneTrackMidiFile(
        "Rename.mid", 480, {0x00, 0x90, 60, 90, 0x83, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00});
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    bool loaded = false, editing = false, renamed = false, kept = false;
    std::string before;
    velto::test::RunProgram("\"" + song.string() + "\"", [&] {
        loaded = WaitOnProgram([] {
            return gCurrentSection && gCurrentTrack && gGraphicEditorWindow && IsWindowVisible(gGraphicEditorWindow->window);
        });
        if (!loaded) return;
        velto::test::WaitUntilOnScreen(gGraphicEditorWindow->window, 8000);
        // Names for the track's output, and the track on program 5.
        velto::test::OnProgramThread([&] {
            TrackRecord* t = gCurrentTrack;
            gDialogSetPort = t->portChannel;
            gDialogSetKind = t->portKind;
            const SInt32 index = NewProgramNameSet(0xFFFF, reinterpret_cast<ConstStr255Param>("\x05" "Synth"));
            ProgramNameSet* set = index >= 0 ? ProgramNameSetAt(static_cast<UInt32>(index)) : nullptr;
            if (!set) return;
            SetNameListEntry(set->names.get(), 4, "Organ");
            SetNameListEntry(set->names.get(), 5, "Strings");
            t->programSetKey = set->key;
            SetTrackProgram(t, 5);
            before = ProgramNameOf(TrackProgramSet(t), 5);
            RedrawControlStrip();
        });
        // Option held and a press on the program's name, given to the window as the layer
        // gives it a real press.
        // (The key is taken before the press comes, as a hand gives them.)
        velto::test::OnProgramThread([] { velto::win32::InjectKey(VK_MENU, true); });
        velto::test::OnProgramThread([&] {
            const Rect field = StripProgramRect();
            const int x = field.left + 30, y = (field.top + field.bottom) / 2;
            velto::win32::InjectMouse(gGraphicEditorWindow->window, x, y, WM_LBUTTONDOWN);
            velto::win32::InjectMouse(gGraphicEditorWindow->window, x, y, WM_LBUTTONUP);
        });
        // The edit runs its own loop on the program's thread: it is watched from here.
        editing = velto::test::WaitUntil([] { return gInlineEdit != nullptr; });
        if (!editing) return;
        // Option comes up, and the new name is typed over the old one.
        velto::test::OnProgramThread([] {
            velto::win32::InjectKey(VK_MENU, false);
            SendMessageA(gInlineEdit, EM_SETSEL, 0, -1);
            velto::win32::InjectText("Warm Pad");
            velto::win32::InjectKey(VK_RETURN, true);
            velto::win32::InjectKey(VK_RETURN, false);
        });
        renamed = WaitOnProgram([] { return ProgramNameOf(TrackProgramSet(gCurrentTrack), 5) == "Warm Pad"; });
        Snapshot("strip-program-renamed.png");  // the strip and the Tracks window's Pgm cell
        // The set is written to the program-names file: reading it back gives the new name.
        velto::test::OnProgramThread([&] {
            ProgramNameSet* set = const_cast<ProgramNameSet*>(TrackProgramSet(gCurrentTrack));
            const UInt16 key = set ? set->key : 0;
            SetNameListEntry(set->names.get(), 5, "scratch");
            LoadProgramNameSets();
            kept = ProgramNameOf(ProgramNameSetByKey(key), 5) == "Warm Pad";
        });
    });
    ASSERT_TRUE(loaded);
    EXPECT_EQ(before, "Strings");
    EXPECT_TRUE(editing);
    EXPECT_TRUE(renamed);
    EXPECT_TRUE(kept);
}
