// The event dialogs on a real display, used with the mouse and keys as a person does: a double
// click on a note opens Note Edit, where a start of "3.5" and a new velocity move and change it;
// a press on a program change's dot in the Program Change row opens the Program dialog, where a
// new program is typed; a double click on a section-play bar opens the Subsection Event Edit
// dialog, where the section is renamed and played for two bars; the section-play event's name
// in the Event Editor opens the same dialog; a double click on the Spray Can's button opens its
// settings, and the notes then sprayed keep to them; Edit > Set Selection... sets the selection
// from bar 5 for two bars. The song is saved and read back; then each edit undoes in turn.
// Each step is kept as a screenshot.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "editors/events/EventEditor.h"
#include "editors/sequence/ControlStrip.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/KeyLayout.h"
#include "editors/sequence/LaneRows.h"
#include "editors/sequence/DataLanes.h"
#include "editors/sequence/MouseEdit.h"
#include "editors/sequence/SequenceWindow.h"
#include "editors/sequence/SprayTool.h"
#include "editors/sequence/SubSectionGestures.h"
#include "editors/sequence/Tools.h"
#include "shell/DialogHelpers.h"
#include "shell/DocumentWindow.h"
#include "shell/EditorPanes.h"
#include "shell/Preferences.h"
#include "shell/ScrollBars.h"
#include "shell/UserInterfaceHooks.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/OpenSave.h"
#include "songdb/TrackLength.h"
#include "tests/songdb/section_drag_song.h"

using namespace section_drag_test;

namespace {

// Bars count from 1 and the first tick of a song is 1, not 0, because a tick of 0 ends an event
// list. A bar is 4 beats of 384 ticks, so Bar(2) is 1537, Bar(3) is 3073 and Bar(5) is 6145.
SInt32 Bar(int b) { return 1 + (b - 1) * 1536; }

// A plain copy of one event's fields, so a list can be kept and compared after the track has
// changed. The length stays 0 for kinds other than notes (0x90) and section plays (0x50).
struct Ev {
    SInt32 tick;
    UInt8 kind, key, value;
    UInt32 length;
};

// Track 0 of "Verse": a note at bar 2, program 5 at bar 3, and a section-play event at bar 5
// playing its sub-section "Inner" (two notes) for a bar.
fs::path WriteDialogSong()
{
    ResetSongForTest();
    SelectSection(0);
    ReselectCurrentTrack();
    SetName(gCurrentSection->name, "Verse");
    SelectTrackRecord(0);
    // Tick 1537, key 60, velocity 90, one beat long. The last undo check expects this tick and
    // velocity again, so change them together.
    InsertNote(Bar(2), 0, 60, 90, 384);
    InsertShortEvent(0xC0, Bar(3), 0, 5, 0);
    SetSubSectionCount(1);
    // The scratch event is a shared global; clearing all of it keeps data bytes of an earlier
    // insertion out of the section-play event.
    std::memset(&gScratchEvent, 0, sizeof gScratchEvent);
    gScratchEvent.status = 0x50;
    SetNoteDuration(&gScratchEvent, 1536);
    gScratchEvent.tick = static_cast<UInt32>(Bar(5));
    InsertNewEventAt(Bar(5));
    // Building "Inner" works through gCurrentSection and gCurrentTrack, so the outer selection is
    // pushed here and popped once the inner section is filled.
    PushSongContext();
    GetSubSectionHandle(0);
    CreateDetachedSection(false, SectionBlockSize(1));
    gCurrentSection->trackCount = 1;
    gCurrentSection->ticksPerBeat = 384;
    gCurrentSection->beatsPerBar = 4;
    SetName(gCurrentSection->name, "Inner");
    SelectTrackRecord(0);
    InitTrackRecord(kTrackRecordSize, 0);
    gCurrentTrack->number = 0;
    InsertNote(1, 0, 48, 80, 192);
    InsertNote(193, 0, 50, 80, 192);
    // The end counts from tick 1 as well: one bar of 1536 ticks ends at 1537. The two notes end
    // before it, the second at 193 + 192 = 385.
    gCurrentSection->lengthTicks = 1537;
    PopSongContext();
    SelectSection(0);
    ReselectCurrentTrack();
    SelectTrackRecord(0);
    RecalcTrackLength(true);
    // Bar(10) is 13825, well past the section play at bar 5, so that bars 8 and 9, where the spray
    // is dragged later, lie inside the section.
    gCurrentSection->lengthTicks = Bar(10);
    RebuildTrackNumberMap();
    fs::create_directories(Home() / "Songs");
    const fs::path song = Home() / "Songs" / "Dialogs.bysq";
    FSSpec spec = SpecOf(song);
    // EXPECT rather than ASSERT, since a fatal assertion returns without a value and cannot be
    // used in a function that returns the path.
    EXPECT_EQ(WriteSongFile(&spec), noErr);
    return song;
}

// Walks the packed list by each event's own size. The walk ends at the marker with tick 0; the
// bound in the loop keeps the read of a tick inside the handle, and a size of 0 also ends it, as
// the offset would never advance. A missing track or list gives an empty result.
std::vector<Ev> EventsOf(TrackRecord* t)
{
    std::vector<Ev> out;
    if (!t || !t->events.get()) return out;
    Handle h = t->events.get();
    for (UInt32 at = 0; at + kEndMarkerSize <= static_cast<UInt32>(GetHandleSize(h));) {
        const auto* e = reinterpret_cast<const SeqEvent*>(*h + at);
        if (e->tick == 0 || EventSize(e) == 0) break;
        const UInt8 kind = e->status & 0xF0;
        // For a note the value is its velocity. The mask keeps the low seven bits, so a set top
        // bit in that byte does not disturb comparisons such as value == 77.
        out.push_back({SInt32(e->tick), kind, e->data[0], static_cast<UInt8>(e->data[1] & 0x7F),
                       (kind == 0x90 || kind == 0x50) ? NoteDuration(e) : 0});
        at += EventSize(e);
    }
    return out;
}
// The track is looked up by number on each call, so no pointer to it is held across edits and
// undos.
std::vector<Ev> EventsNow() { return EventsOf(GetTrackRecordByNumber(0)); }

// The first match in list order wins. A negative key, the default, accepts any key, which suits
// the kinds that occur once in this song, 0xC0 and 0x50.
const Ev* Find(const std::vector<Ev>& v, UInt8 kind, int key = -1)
{
    for (const Ev& e : v)
        if (e.kind == kind && (key < 0 || e.key == key)) return &e;
    return nullptr;
}
int Count(const std::vector<Ev>& v, UInt8 kind)
{
    return static_cast<int>(std::count_if(v.begin(), v.end(), [&](const Ev& e) { return e.kind == kind; }));
}

// The mouse is moved in coordinates of the whole display, while the editor's rectangles are
// relative to its window.
POINT ToScreen(HWND w, int x, int y)
{
    POINT p{x, y};
    ClientToScreen(w, &p);
    return p;
}

// The screen point of a tick and key in row 0.
POINT At(SInt32 tick, int key)
{
    POINT p{};
    OnProgramThread([&] {
        Rect client;
        GetPortBounds(gGraphicEditorWindow->port, &client);
        const Rect lane = LaneRectOfRow(0, client);
        // Keys are placed relative to the key at the top of the row: the lane's top less that
        // key's offset plus the wanted key's offset. Half a key height is then added to hit the
        // middle of the key, not its edge. This follows the scroll position at the time of the
        // call, so a point must be computed again after scrolling.
        const int top = lane.top - KeyOffsetY(TopKeyOfRow(0)) + KeyOffsetY(key);
        p = ToScreen(gGraphicEditorWindow->window, TickToViewX(tick), top + gKeyLayout.keyHeight / 2);
    });
    return p;
}

using velto::test::Xdotool;

// Keys go to whatever window has the keyboard, so callers first wait for the right window or
// dialog.
bool Key(const std::string& k) { return Xdotool({"key", k}); }
bool Type(const std::string& text) { return Xdotool({"type", "--delay", "60", text}); }

void DoubleClickAt(POINT p)
{
    // The pointer is moved and left to rest before the clicks, so that the window has seen the
    // move. The clicks are 120 ms apart to count as one double click.
    Xdotool({"mousemove", std::to_string(p.x), std::to_string(p.y)});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Xdotool({"click", "--repeat", "2", "--delay", "120", "1"});
}

HWND ShownDialog(const char* title)
{
    HWND d = nullptr;
    OnProgramThread([&] {
        // The search by title also finds hidden windows, so a dialog that exists but is not
        // visible counts as not shown.
        d = FindWindowA(nullptr, title);
        if (d && !IsWindowVisible(d)) d = nullptr;
    });
    return d;
}

// Gives null after 10 seconds without the dialog. Callers record that as a failure and skip the
// dialog's steps, so the rest of the script still runs. The second wait matters because a window
// can be visible to the program before the display has drawn it.
HWND WaitForDialog(const char* title)
{
    HWND d = nullptr;
    WaitUntil([&] { return (d = ShownDialog(title)) != nullptr; }, 10000);
    if (d) velto::test::WaitUntilOnScreen(d);
    return d;
}

// True as well when the dialog never opened, so this is only meaningful after WaitForDialog has
// found it.
bool Gone(const char* title) { return WaitUntil([&] { return ShownDialog(title) == nullptr; }, 10000); }

// Clicks a dialog field and replaces its text by typing.
bool TypeInto(HWND d, int item, const std::string& text)
{
    RECT r{};
    // The window is queried on the program's thread, but the click and the typing run on the
    // test's thread, leaving the program free to handle them. The click gives the field the
    // keyboard, and Ctrl+A selects the old text so that typing replaces it.
    OnProgramThread([&] { GetWindowRect(GetDlgItem(d, item), &r); });
    return velto::test::ClickAt((r.left + r.right) / 2, (r.top + r.bottom) / 2) && Key("ctrl+a") && Type(text);
}

bool ClickItem(HWND d, int item)
{
    RECT r{};
    OnProgramThread([&] { GetWindowRect(GetDlgItem(d, item), &r); });
    return velto::test::ClickAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

std::string SectionNameOfPlay()
{
    std::string name;
    // Section names are length-prefixed: byte 0 holds the count and the characters start at byte
    // 1. With no section-play event, or no section found for it, the name stays empty.
    OnProgramThread([&] {
        TrackRecord* t = GetTrackRecordByNumber(0);
        Handle h = t ? t->events.get() : nullptr;
        for (UInt32 at = 0; h && at + kEndMarkerSize <= static_cast<UInt32>(GetHandleSize(h));) {
            const auto* e = reinterpret_cast<const SeqEvent*>(*h + at);
            if (e->tick == 0) break;
            if ((e->status & 0xF0) == 0x50)
                if (const SectionHeader* s = PlayedSection(t, e)) name.assign(reinterpret_cast<const char*>(s->name + 1), s->name[0]);
            at += EventSize(e);
        }
    });
    return name;
}

// Undo is chosen from the Edit menu as a user would, so the menu command is exercised along with
// the undo itself.
void UndoOnce() { velto::test::ClickMenuCommand(gMainWindow, 1, 1100); }

}  // namespace

TEST(EventDialogsXvfb, NoteProgramSectionSprayAndSelectionDialogsByMouseAndKeys)
{
    const fs::path song = WriteDialogSong();
    // A fixed answer to the save-changes question. Four edits are undone after the save, so the
    // song in memory no longer matches its file when the program ends.
    SetSaveChangesAnswerProc([](ConstStr255Param, ConstStr255Param) -> SInt16 { return 3; });
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    // Failures are gathered as text and reported once the program has ended. A failed check does
    // not stop the script; only a song that fails to load or an editor window that never shows
    // ends it early.
    std::vector<std::string> failures;
    auto check = [&](bool ok, const std::string& what) {
        if (!ok) failures.push_back(what);
    };
    std::vector<Ev> atSave;
    std::string nameAtSave;
    velto::test::AudioSetupAnswer decliner;
    velto::test::RunProgram("\"" + song.string() + "\"", [&] {
        decliner.Stop();
        // Waits for the section, the editor window and the document's name together, since the
        // steps below use all three.
        if (!WaitOnProgram([] { return gCurrentSectionIndex == 0 && gGraphicEditorWindow && HasDocumentName(); })) {
            failures.push_back("not loaded");
            return;
        }
        auto shown = [] { return IsWindowVisible(gGraphicEditorWindow->window) != FALSE; };
        // Windows > Graphic Editor (Ctrl+J), once any alert of the start is out of the way.
        velto::test::EscapeDialogsUntil([] { return true; }, 2000);
        // Each way of opening the window is tried only if the one before has not shown it: first
        // it may already be open, then the shortcut, then the menu command.
        if (!WaitOnProgram(shown, 2000) && velto::test::WaitUntilKeyboardIn(gMainWindow)) Key("ctrl+j");
        if (!WaitOnProgram(shown, 3000)) velto::test::ClickMenuCommand(gMainWindow, 3, 124);
        if (!WaitOnProgram(shown)) {
            Snapshot("evdlg-0-no-window.png");
            std::system(("import -window root " + (velto::test::TestHome() / "root.png").string()).c_str());
            std::string why;
            // Records which window was active, whether the editor window was made at all and the
            // modal state, to tell a blocked start from a window that stayed hidden.
            OnProgramThread([&] {
                char title[128] = "";
                HWND a = GetActiveWindow();
                if (a) GetWindowTextA(a, title, sizeof title);
                why = std::string(" active '") + title + "' editor " + (gGraphicEditorWindow && gGraphicEditorWindow->window ? "made" : "none") +
                      " modal " + std::to_string(gModalOptionBit);
            });
            failures.push_back("no sequence window in " + velto::test::TestHome().string() + why);
            return;
        }
        OnProgramThread([] {
            SetScrollBarValue(gGraphicEditorWindow, PaneScrollBar(0), false, 131 - 80);
            Rect client;
            GetPortBounds(gGraphicEditorWindow->port, &client);
            const Rect lane = LaneRectOfRow(0, client);
            // Zooms until the start of bar 10 fits in the lane, so that bars 2 to 9 can be reached
            // without scrolling. The limit of six steps keeps the loop finite if it never fits.
            for (int i = 0; i < 6 && TickToViewX(Bar(10)) > lane.right; ++i) StepEditorZoom(1);
            ScrollToTick(1);
            InvalidateRect(gGraphicEditorWindow->window, nullptr, FALSE);
        });
        velto::test::WaitUntilOnScreen(gGraphicEditorWindow->window, 8000);
        velto::test::WaitUntilKeyboardIn(gGraphicEditorWindow->window);

        // Note Edit: "3.5" moves the note to beat 3 of bar 3; its velocity becomes 77.
        DoubleClickAt(At(Bar(2) + 192, 60));
        HWND note = WaitForDialog("Note Edit");
        check(note != nullptr, "note edit: opens on a double click");
        if (note) {
            // Typed without a click first, so this also relies on the start's bar field having the
            // keyboard when the dialog opens.
            Type("3.5");
            TypeInto(note, 14, "77");
            Snapshot("evdlg-1-note-edit.png");
            // Return stands for OK here; Escape is used further down where nothing may change.
            Key("Return");
            check(Gone("Note Edit"), "note edit: OK closes it");
        }
        check(WaitOnProgram([] {
                  // Half of a 4-beat bar is 2 beats, 768 ticks, so the note must start at 3073 +
                  // 768 = 3841. A count of one shows it was moved and not copied, and the length
                  // of 384 that it kept its duration.
                  const std::vector<Ev> v = EventsNow();
                  const Ev* n = Find(v, 0x90, 60);
                  return Count(v, 0x90) == 1 && n && n->tick == Bar(3) + 768 && n->value == 77 && n->length == 384;
              }),
              "note edit: the note moved and got its velocity");
        Snapshot("evdlg-2-note-moved.png");

        // The Program Change row under the notes; a press on the change's dot opens its dialog.
        POINT add{};
        OnProgramThread([&] { add = ToScreen(gGraphicEditorWindow->window, (kAddPaneBox.left + kAddPaneBox.right) / 2,
                                             (kAddPaneBox.top + kAddPaneBox.bottom) / 2); });
        velto::test::ClickAt(add.x, add.y);
        // The second click is made only if no row has appeared within 1.5 seconds, so that a first
        // click that worked does not add a third row.
        if (!WaitOnProgram([] { return gLaneRowCount == 2; }, 1500)) velto::test::ClickAt(add.x, add.y);
        // The current row is awaited too: ApplyTrackLaneKind is given no row, and the check after
        // it expects the new kind in row 1.
        const bool row = WaitOnProgram([] { return gLaneRowCount == 2 && gCurrentLaneRow == 1; });
        OnProgramThread([] {
            ApplyTrackLaneKind(kLaneProgram);
            InvalidateRect(gGraphicEditorWindow->window, nullptr, FALSE);
        });
        check(row && WaitOnProgram([] { return PaneKind(1) == kLaneProgram; }), "program: the Program Change row");
        // Stays at -1 if no dot is found, which the check and the click below test for.
        POINT dot{-1, -1};
        WaitOnProgram([&] {
            Rect client;
            GetPortBounds(gGraphicEditorWindow->port, &client);
            const Rect lane = LaneRectOfRow(1, client);
            const int x = TickToViewX(Bar(3));
            // The dot's height is not computed but searched for: every line of the row is probed,
            // from 2 pixels left to 4 pixels right of the event's tick, with the editor's own hit
            // test. Point takes the vertical coordinate first. The search is repeated until it
            // succeeds or the wait runs out.
            for (int y = lane.top; y < lane.bottom; ++y)
                for (int dx = -2; dx <= 4; ++dx)
                    if (ProgramChangeDotAt(1, Point{static_cast<SInt16>(y), static_cast<SInt16>(x + dx)})) {
                        dot = ToScreen(gGraphicEditorWindow->window, x + dx, y);
                        return true;
                    }
            return false;
        });
        check(dot.x >= 0, "program: its dot is drawn");
        if (dot.x >= 0) {
            velto::test::ClickAt(dot.x, dot.y);
            HWND program = WaitForDialog("Program");
            check(program != nullptr, "program: opens on a press on the dot");
            if (program) {
                // The number is expected in the event's first data byte exactly as typed, 42 in
                // place of 5.
                TypeInto(program, 21, "42");
                Snapshot("evdlg-3-program.png");
                Key("Return");
                Gone("Program");
            }
        }
        check(WaitOnProgram([] {
                  const Ev* p = Find(EventsNow(), 0xC0);
                  return p && p->tick == Bar(3) && p->key == 42;
              }),
              "program: the change plays program 42");

        // The section-play bar: renamed "Chorus" and played for two bars.
        POINT bar{};
        OnProgramThread([&] {
            TrackRecord* t = GetTrackRecordByNumber(0);
            Handle h = t->events.get();
            for (UInt32 at = 0; at + kEndMarkerSize <= static_cast<UInt32>(GetHandleSize(h));) {
                const auto* e = reinterpret_cast<const SeqEvent*>(*h + at);
                if (e->tick == 0) break;
                if ((e->status & 0xF0) == 0x50) {
                    // The middle of the bar's rectangle is clicked, well away from its ends. The
                    // rectangle needs the played section as well as the event.
                    const Rect r = SubSectionBarRect(0, e, PlayedSection(t, e));
                    bar = ToScreen(gGraphicEditorWindow->window, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
                }
                at += EventSize(e);
            }
        });
        DoubleClickAt(bar);
        HWND sub = WaitForDialog("Subsection Event Edit");
        check(sub != nullptr, "subsection: opens on a double click on its bar");
        if (sub) {
            // The name field has the keyboard when the dialog opens, so it is typed into directly.
            // Of the duration only the bars are changed: the event was exactly one bar long, so 2
            // bars give 3072 ticks.
            Type("Chorus");
            TypeInto(sub, 9, "2");
            Snapshot("evdlg-4-subsection.png");
            Key("Return");
            Gone("Subsection Event Edit");
        }
        check(WaitOnProgram([] {
                  const Ev* p = Find(EventsNow(), 0x50);
                  return p && p->tick == Bar(5) && p->length == 2 * 1536;
              }) && SectionNameOfPlay() == "Chorus",
              "subsection: renamed and two bars long");
        Snapshot("evdlg-5-subsection-done.png");

        // The Spray Can's settings: one key, one velocity, one length; then a spray at bar 8.
        POINT spray{};
        OnProgramThread([&] {
            const Rect r = GetStripRect(kSprayTool);
            spray = ToScreen(gGraphicEditorWindow->window, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        });
        DoubleClickAt(spray);
        HWND sprayBox = WaitForDialog("Spray Note Tool");
        check(sprayBox != nullptr, "spray: its settings open on a double click on its button");
        if (sprayBox) {
            // No spread around the pointer's key, and equal lower and upper limits for length and
            // velocity, leave the random choice a single result. That makes the sprayed notes
            // predictable: key 70, length 96, velocity 100.
            TypeInto(sprayBox, 9, "0");
            TypeInto(sprayBox, 10, "96");
            TypeInto(sprayBox, 11, "96");
            TypeInto(sprayBox, 12, "100");
            TypeInto(sprayBox, 13, "100");
            // Scale Draw takes the range away; Spray gives it back.
            ClickItem(sprayBox, 43);
            bool hidden = false;
            // Polled, because the dialog changes its fields some time after the click. Both
            // effects must hold in the same look.
            WaitUntil([&] {
                OnProgramThread([&] { hidden = !IsWindowVisible(GetDlgItem(sprayBox, 10)) && !IsWindowEnabled(GetDlgItem(sprayBox, 4)); });
                return hidden;
            }, 3000);
            Snapshot("evdlg-6-spray-scale-draw.png");
            check(hidden, "spray: Scale Draw hides the range and disables quantize");
            // Back to Spray before Return, so that the settings kept are those of the mode used
            // for the drag below.
            ClickItem(sprayBox, 40);
            Snapshot("evdlg-7-spray-settings.png");
            Key("Return");
            Gone("Spray Note Tool");
        }
        // The double click must also have left the Spray Can as the current tool, since the drag
        // below sprays only with that tool chosen.
        check(WaitOnProgram([] { return gNoteLaneTool == kSprayTool && (PrefU8(146) & 0x80) != 0; }),
              "spray: the settings are kept with the preferences");
        // Taken before the drag, for two uses: the spray must raise this count by at least 3, and
        // the first undo must bring it back exactly.
        const int before = Count(EventsNow(), 0x90);
        const POINT s0 = At(Bar(8), 70), s1 = At(Bar(9), 70);
        Xdotool({"mousemove", std::to_string(s0.x), std::to_string(s0.y)});
        Xdotool({"mousedown", "1"});
        // Nine positions from bar 8 to bar 9 at one height, the first at the press itself. The
        // pauses hold the button down for about 1.8 seconds, time for several notes.
        for (int i = 0; i <= 8; ++i) {
            Xdotool({"mousemove", std::to_string(s0.x + (s1.x - s0.x) * i / 8), std::to_string(s0.y)});
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        Xdotool({"mouseup", "1"});
        // Only a lower bound is checked, as the number of notes sprayed during the drag is not
        // fixed.
        check(WaitOnProgram([&] { return Count(EventsNow(), 0x90) >= before + 3; }), "spray: notes sprayed");
        bool kept = true;
        OnProgramThread([&] {
            // Bar 7 as the limit leaves out the edited note at tick 3841 and allows a bar of room
            // before the drag's start. With no sprayed notes this would hold trivially, so the
            // count above is needed beside it.
            for (const Ev& e : EventsNow())
                if (e.kind == 0x90 && e.tick >= Bar(7)) kept = kept && e.key == 70 && e.value == 100 && e.length == 96;
        });
        check(kept, "spray: every sprayed note has the key, velocity and length set");
        Snapshot("evdlg-8-sprayed.png");

        // The Event Editor lists the section-play event by its section's name; a click on it
        // opens the same dialog.
        velto::test::ClickMenuCommand(gMainWindow, 3, 125);
        const bool editor = WaitOnProgram([] { return gEventEditorWindow && IsWindowVisible(gEventEditorWindow->window); }) &&
                            velto::test::WaitUntilOnScreen(gEventEditorWindow->window);
        POINT name{-1, -1};
        OnProgramThread([&] {
            for (int r = 0, n = CountEventListRows(); r < n; ++r)
                if (const SeqEvent* e = EventOfRow(r); e && (e->status & 0xF0) == 0x50) {
                    // Scrolled first, because the field's rectangle depends on where the list is
                    // scrolled to.
                    ScrollEventListToTick(SInt32(e->tick));
                    const Rect f = EventFieldRect(r, kEventData1);
                    // Near the left end of the field, so that the click falls on the name's text
                    // even if it is much shorter than the column.
                    name = ToScreen(gEventEditorWindow->window, f.left + 8, (f.top + f.bottom) / 2);
                    check(FormatEventRow(e, 1).data1 == "Chorus", "event editor: the row names the section");
                    break;
                }
        });
        check(editor && name.x >= 0, "event editor: lists the section-play event");
        if (name.x >= 0) {
            // Gives the scrolled list time to be drawn before it is captured and clicked.
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            Snapshot("evdlg-9-event-editor.png");
            velto::test::ClickAt(name.x, name.y);
            HWND again = WaitForDialog("Subsection Event Edit");
            check(again != nullptr, "event editor: the name opens the Subsection Event Edit dialog");
            if (again) {
                std::string shown;
                OnProgramThread([&] {
                    char text[64] = {};
                    GetDlgItemTextA(again, 5, text, sizeof text);
                    shown = text;
                });
                check(shown == "Chorus", "event editor: the dialog shows the section's name");
                Snapshot("evdlg-10-subsection-from-list.png");
                // Escape leaves the event as it was. An OK that added an undo step would throw off
                // the four undos counted at the end.
                Key("Escape");
                Gone("Subsection Event Edit");
            }
        }

        // Edit > Set Selection...: from bar 5 for two bars.
        velto::test::ClickMenuCommand(gMainWindow, 1, 1126);
        HWND selection = WaitForDialog("Set Selection");
        check(selection != nullptr, "set selection: opens from the Edit menu");
        if (selection) {
            TypeInto(selection, 3, "5");
            TypeInto(selection, 4, "1");
            TypeInto(selection, 5, "0");
            // The first three fields gave the start, bar 5 beat 1 clock 0, tick 6145. These three
            // are the duration, where beats count from 0: two bars add 3072 ticks and the end is
            // 9217, the first tick of bar 7.
            TypeInto(selection, 18, "2");
            TypeInto(selection, 19, "0");
            TypeInto(selection, 20, "0");
            Snapshot("evdlg-11-set-selection.png");
            Key("Return");
            Gone("Set Selection");
        }
        check(WaitOnProgram([] { return SInt32(gSelectionStart.tick) == Bar(5) && SInt32(gSelectionEnd.tick) == Bar(7); }),
              "set selection: bars 5 to 7");
        Snapshot("evdlg-12-selection.png");

        // Saved now; then each edit undoes in turn: the spray, the section play, the program, the note.
        OnProgramThread([&] { atSave = EventsNow(); });
        nameAtSave = SectionNameOfPlay();
        Key("ctrl+s");
        // The undos must wait for this, or the file could be written with some edits already taken
        // back.
        check(WaitOnProgram([] { return gDocumentDirty == 0; }, 15000), "saved");
        // Undo goes back from the newest edit. The first one must remove the whole spray, so a
        // drag counts as one step, and setting the selection must not have added a step of its
        // own.
        UndoOnce();
        check(WaitOnProgram([&] { return Count(EventsNow(), 0x90) == before; }), "undo: the spray");
        UndoOnce();
        check(WaitOnProgram([] {
                  const Ev* p = Find(EventsNow(), 0x50);
                  return p && p->length == 1536;
              }),
              "undo: the section play's length");
        UndoOnce();
        check(WaitOnProgram([] {
                  const Ev* p = Find(EventsNow(), 0xC0);
                  return p && p->key == 5;
              }),
              "undo: the program");
        // The fourth and last step returns the note to its start and velocity from
        // WriteDialogSong, so the four dialogs' edits were one step each.
        UndoOnce();
        check(WaitOnProgram([] {
                  const Ev* n = Find(EventsNow(), 0x90, 60);
                  return n && n->tick == Bar(2) && n->value == 90;
              }),
              "undo: the note");
        Snapshot("evdlg-13-undone.png");
    });
    for (const std::string& f : failures) ADD_FAILURE() << f;

    // The saved song holds the edited events.
    ResetSongForTest();
    // The song in memory was cleared just above, so the events compared below can only come from
    // the file.
    FSSpec spec = SpecOf(song);
    ASSERT_EQ(ReadSongFile(&spec), noErr);
    SelectSection(0);
    ReselectCurrentTrack();
    const std::vector<Ev> read = EventsOf(GetTrackRecordByNumber(0));
    // Fatal, because the loop uses the same index in both lists.
    ASSERT_EQ(read.size(), atSave.size());
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].tick, atSave[i].tick) << i;
        EXPECT_EQ(read[i].key, atSave[i].key) << i;
        EXPECT_EQ(read[i].length, atSave[i].length) << i;
    }
    EXPECT_EQ(nameAtSave, "Chorus");
}
