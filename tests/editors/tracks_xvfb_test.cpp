// The Tracks window in the whole program on a real display with a JACK server: a song opened
// from the command line, a track renamed, muted, soloed, armed and sent to another output
// channel from the Tracks window's cells (its notes then reach a JACK client on that channel
// while its level meter and play cursor move), two tracks moved with their numbers following,
// and archived from the context menu; a program chosen from the Bank and Pgm cells' names.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "editors/edit_services.h"
#include "editors/import_services.h"
#include "editors/events/EventEditor.h"
#include "editors/tracks/TrackMeters.h"
#include "editors/tracks/TracksWindow.h"
#include "midi/InputPorts.h"
#include "midi/MidiDevices.h"
#include "midi/Transport.h"
#include "plugins/PluginChooser.h"
#include "shell/PopupMenu.h"
#include "midi/transport/TransportWindow.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/DialogHelpers.h"
#include "shell/DrawingUtilities.h"
#include "shell/EditorPanes.h"
#include "shell/NoteNames.h"
#include "shell/PStrings.h"
#include "shell/ScrollBars.h"
#include "shell/WindowGeometry.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/ProgramNames.h"
#include "songdb/SongModel.h"
#include "tests/editors/jig_run.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"
#include "tests/support/services.h"

using namespace velto::test;


// The steps build on each other in order: the track renamed in row 0 is the one routed and played,
// and the later drag needs both named tracks. Each step stores its outcome in a flag, and the &&
// chains stop at the first action that fails, so a flag stays false unless its whole chain worked.
// The checks come after the jig has returned, so one failed step still lets the others report.
TEST(TracksWindowXvfb, RenamesRoutesMutesSolosArmsMetersAndMovesTracks)
{
    bool renamed = false, muted = false, unmuted = false, soloed = false, unsoloed = false, armedToggled = false;
    bool routed = false, heardOnChannel5 = false, heardOnChannel1 = false, metered = false, meterPixels = false;
    bool second = false, selected = false, moved = false, cursorMoved = false, archived = false;
    std::string at3, at4, at0;
    const bool ran = RunJig([&](NoteSink& sink) {
        // The window made taller, in front, so that several rows show.
        OnProgramThread([] {
            // SWP_NOMOVE makes the two zero coordinates ignored; the width is kept and only the
            // height becomes 330.
            RECT r;
            GetWindowRect(gTracksWindow->window, &r);
            SetWindowPos(gTracksWindow->window, HWND_TOP, 0, 0, r.right - r.left, 330, SWP_NOMOVE);
        });
        // The drag below drops on row 3 and leaves its second track on row 4, so at least five
        // rows must show. The result is not kept: too few rows would show up as failures further
        // down.
        Eventually([] { return VisibleTrackRows() >= 6; });
        WaitUntilOnScreen(gTracksWindow->window);
        // Alt-click on the name renames in place.
        renamed = ClickAt(CellPoint(0, kCellName, 20), "alt") && WaitUntil([] { return gInlineEdit != nullptr; }) &&
                  Key("ctrl+a") && velto::test::Xdotool({"type", "Reel"}) && Key("Return") &&
                  Eventually([] { return NameOf(0) == "Reel"; });

        // The mute cell mutes and unmutes; its indicator shows while muted.
        const POINT mute = CellPoint(0, kCellMute);
        // The colour is read before the click, as the reference for the unmuted cell. The test
        // then asks only that the pixel changes, not which colour it takes.
        const long background = velto::test::ScreenPixel(mute.x, mute.y);
        // Two bits must agree: the mute bit set and the audible bit cleared. The first is what the
        // user asked for, the second is its effect on the track.
        muted = ClickAt(mute, nullptr) && Eventually([] {
                    const TrackRecord* t = Track(0);
                    return t && (t->playFlags & kTrackMute) && !(t->playFlags & kTrackAudible);
                }) &&
                WaitUntil([&] { return velto::test::ScreenPixel(mute.x, mute.y) != background; });
        unmuted = ClickAt(mute, nullptr) && Eventually([] { return (Track(0)->playFlags & kTrackAudible) != 0; });
        // The solo state is kept in two places, a bit on the track and a count in the section, and
        // both must follow the click. Switching it off again must bring the count back to 0, or
        // the section would still count a soloed track.
        soloed = ClickAt(CellPoint(0, kCellSolo), nullptr) &&
                 Eventually([] { return (Track(0)->playFlags & kTrackSolo) && gCurrentSection->soloCount == 1; });
        unsoloed = ClickAt(CellPoint(0, kCellSolo), nullptr) && Eventually([] { return gCurrentSection->soloCount == 0; });
        bool wasArmed = false;
        // The armed state at the start is read, not assumed, so the step passes whether the click
        // arms or disarms the track.
        OnProgramThread([&] { wasArmed = (Track(0)->flags & kTrackArmed) != 0; });
        armedToggled = ClickAt(CellPoint(0, kCellRecord), nullptr) &&
                       Eventually([&] { return ((Track(0)->flags & kTrackArmed) != 0) != wasArmed; });

        // The Outputs cell: the fifth mixer channel, MIDI-5.
        routed = ClickAt(CellPoint(0, kCellOutputs), nullptr) && PickPopupItem(CellPoint(0, kCellOutputs), 5) && Eventually([] {
                     const TrackRecord* t = Track(0);
                     // The high byte of a layer word holds the channel counted from 0: a word of
                     // 0x04xx shifted right by 8 gives 4, which is channel 5. A layer count of 1
                     // shows that the new output replaced the old one and was not added beside it.
                     return (t->playFlags & kTrackBound) && t->layerCount == 1 && (UInt16(t->outputLayers[0]) >> 8) == 4;
                 });

        // Played, the notes come on channel 5 and the level meter lights.
        sink.Clear();
        // Drops whatever the sink gathered before the routing, so that a note found on channel 1
        // later can only come from this playback.
        const long green = SchemeRgb(101, RGBColor{0x2000, 0xC000, 0x2000});
        const POINT level = CellPoint(0, kCellLevels, 4);
        if (ClickTransport(kTransportButton1)) {
            // The meter is checked twice while the song plays: first its computed state, then the
            // pixels on screen, because the state could be right while nothing is drawn.
            metered = Eventually([] { return TrackMeterState(0).lit > 0; }, 5000);
            meterPixels = WaitUntil([&] {
                // Looks through a patch 12 pixels wide and 6 high that starts three pixels above
                // the cell point. One green pixel is enough, since the lit length changes from
                // moment to moment.
                for (long px : velto::test::ScreenPixels(level.x, level.y - 3, 12, 6))
                    if (px == green) return true;
                return false;
            }, 5000);
            OnProgramThread([] { velto::win32::SnapshotWindowPng(gMainWindow, "tracks-playing.png"); });
            // Must come before the stop below, as the cursor is expected to move only while the
            // song plays.
            cursorMoved = Eventually([] { return TracksPlayCursorX(0) > 0; }, 5000);
            // Lets at least six events arrive before the song is stopped, so that the channel
            // checks have something to look at. A timeout here is not an error in itself; missing
            // notes fail the channel 5 check.
            WaitUntil([&] { return sink.Count() >= 6; }, 5000);
            ClickTransport(kTransportButton1 + 1);
            Eventually([] { return !gTransportRunning; });
        }
        // Gives notes still on their way time to reach the sink before its list is read.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (const NoteSink::Note& n : sink.Notes()) {
            // 0x94 is a note-on with channel number 4, heard as channel 5, and 0x90 is the same on
            // channel 1. A note-on with velocity 0 means note-off in MIDI, so it is not counted.
            if (n.status == 0x94 && n.velocity > 0) heardOnChannel5 = true;
            if (n.status == 0x90 && n.velocity > 0) heardOnChannel1 = true;
        }
        ClickTransport(kTransportButton1 + 3);

        // A second track, named in the next row, then both moved down three rows by the number
        // cell of the first.
        second = ClickAt(CellPoint(1, kCellName, 20), "alt") && WaitUntil([] { return gInlineEdit != nullptr; }) &&
                 Key("ctrl+a") && velto::test::Xdotool({"type", "Second"}) && Key("Return") &&
                 Eventually([] { return NameOf(1) == "Second"; });
        // The plain click sets the selection to row 0 and the shift-click extends it to row 1. The
        // drag and the Archive command both act on this range.
        selected = ClickAt(CellPoint(0, kCellName, 20), nullptr) && ClickAt(CellPoint(1, kCellName, 20), "shift") &&
                   Eventually([] { return gTrackSelection.first == 0 && gTrackSelection.last == 1; });
        const POINT from = CellPoint(0, kCellNumber), to = CellPoint(3, kCellNumber);
        // The button is held through two moves, one ending four pixels short of the target and one
        // on it, so that the drag sees motion before the release. The block of rows 0 and 1
        // dropped on row 3 puts "Reel" on 3 and "Second" on 4.
        moved = velto::test::Xdotool({"mousemove", std::to_string(from.x), std::to_string(from.y)}) &&
                velto::test::Xdotool({"mousedown", "1"}) &&
                velto::test::Xdotool({"mousemove", std::to_string(to.x), std::to_string(to.y - 4)}) &&
                velto::test::Xdotool({"mousemove", std::to_string(to.x), std::to_string(to.y)}) &&
                velto::test::Xdotool({"mouseup", "1"}) && Eventually([] { return NameOf(3) == "Reel"; });
        // The context menu's Archive archives the selected tracks.
        const POINT reel = CellPoint(3, kCellName, 20);
        // The right click lands on a row inside the selection, and both tracks must end up
        // silenced, not just the one under the pointer.
        archived = Xdotool({"mousemove", std::to_string(reel.x + 5), std::to_string(reel.y)}) &&
                   Xdotool({"mousemove", std::to_string(reel.x), std::to_string(reel.y), "click", "3"}) &&
                   PickPopupItem(reel, 5) && Eventually([] {
                       return Track(3) && (Track(3)->playFlags & kTrackSilenced) && Track(4) &&
                              (Track(4)->playFlags & kTrackSilenced);
                   });
        // The names are copied out while the jig is still running, because the comparisons happen
        // after it has returned.
        OnProgramThread([&] {
            velto::win32::SnapshotWindowPng(gMainWindow, "tracks-moved.png");
            at3 = NameOf(3);
            at4 = NameOf(4);
            // Turns the presence of a record into text: an empty string means that row 0 has no
            // track any more.
            at0 = Track(0) ? "record" : "";
        });
    });
    // Stops the test here if the jig did not run, since all the flags would then be false for a
    // reason that has nothing to do with the window.
    ASSERT_TRUE(ran);
    EXPECT_TRUE(renamed);
    EXPECT_TRUE(muted);
    EXPECT_TRUE(unmuted);
    EXPECT_TRUE(soloed);
    EXPECT_TRUE(unsoloed);
    EXPECT_TRUE(armedToggled);
    EXPECT_TRUE(routed);
    EXPECT_TRUE(heardOnChannel5);
    EXPECT_FALSE(heardOnChannel1) << "a note still came on the first channel";
    EXPECT_TRUE(metered);
    EXPECT_TRUE(meterPixels);
    EXPECT_TRUE(cursorMoved);
    EXPECT_TRUE(second);
    EXPECT_TRUE(selected);
    EXPECT_TRUE(moved);
    EXPECT_TRUE(archived);
    EXPECT_EQ(at3, "Reel");
    EXPECT_EQ(at4, "Second");
    EXPECT_EQ(at0, "") << "the rows the block passed over moved up into its old place";
}


namespace {
// Counts the note-on events in a track by walking its packed event list from the start. A missing
// track, a missing handle or an empty handle counts as 0, so callers can pass the result of
// Track() directly.
int CountNotes(const TrackRecord* t)
{
    int n = 0;
    Handle h = t ? t->events.get() : nullptr;
    if (!h || !*h) return 0;
    // Goes on only while at least an end marker's worth of bytes is left, so that the walk does
    // not start an event past the end of the block.
    for (UInt32 at = 0; at + kEndMarkerSize <= static_cast<UInt32>(GetHandleSize(h));) {
        const auto* e = reinterpret_cast<const SeqEvent*>(*h + at);
        // A tick of 0 ends the list. An event size of 0 must end it too, because the offset would
        // no longer advance and the loop would never finish.
        if (UInt32(e->tick) == 0 || !EventSize(e)) break;
        // The mask removes the channel, so 0x90 and 0x94 both count as notes.
        if ((e->status & 0xF0) == 0x90) ++n;
        // Events differ in length, so the step comes from the event itself and not from a fixed
        // record size.
        at += EventSize(e);
    }
    return n;
}
}  // namespace

// The record input chosen from the InpSel cell and from the context menu, a colour picked from
// the colour strip (and drawn there), and a double click that opens the track in the sequence
// window.
TEST(TracksWindowXvfb, ChoosesInputsAndColourAndOpensATrackOnDoubleClick)
{
    // The order matters here too: the block move empties the first track and fills the third, so
    // the double click and the sub-section use the second one, which it leaves alone.
    bool shown = false, none = false, all = false, coloured = false, drawn = false, inputMetered = false, inputPixels = false, blockMoved = false, entered = false, left = false, scrolledAlong = false, opened = false;
    const bool ran = RunJig([&](NoteSink&) {
        OnProgramThread([] {
            RECT r;
            GetWindowRect(gTracksWindow->window, &r);
            // Keeps a wider window as it is and widens a narrower one to 760, so that the added
            // columns have room. The explicit int is needed because the window width is a LONG and
            // the literal an int.
            SetWindowPos(gTracksWindow->window, HWND_TOP, 0, 0, std::max<int>(r.right - r.left, 760), 330, SWP_NOMOVE);
        });
        Eventually([] { return VisibleTrackRows() >= 4; });
        OnProgramThread([] {
            SInt16 widths[kTrackColumnWidths];
            // The current widths are read first and written back with two entries changed, so the
            // other columns keep theirs.
            GetTracksColumnWidths(widths);
            widths[kColumnInput] = 50;
            widths[kColumnPlugins] = 50;
            SetTracksColumnWidths(widths);
        });
        WaitUntilOnScreen(gTracksWindow->window);
        // Waits until the new layout gives the input cell a usable width; a point computed earlier
        // could fall in another column.
        shown = Eventually([] {
            const Rect r = TrackCellRect(0, kCellInput);
            return r.right - r.left > 30;
        });
        // The cell's pop-up: "None" first.
        const POINT input = CellPoint(0, kCellInput, 4);
        none = ClickAt(input, nullptr) && PickPopupItem(input, 0) &&
               Eventually([] { return Track(0) && Track(0)->input == kInputNone; });
        // The context menu's "Input Select": "All" after "None" and the record inputs.
        int allItem = 1;
        // Finds the place of "All" by counting: item 0 is "None", and each input slot with a
        // non-zero identity adds one item. With two such inputs they are items 1 and 2, and "All"
        // is item 3.
        OnProgramThread([&] {
            for (const MidiDeviceSlot& slot : gMidiSetup.inputs)
                if (SlotIdentity(slot) != 0) ++allItem;
        });
        const POINT name = CellPoint(0, kCellName, 20);
        // Two picks follow the right click: item 0 of the context menu opens the input list, and
        // the second pick chooses within it.
        all = Xdotool({"mousemove", std::to_string(name.x), std::to_string(name.y), "click", "3"}) &&
              PickPopupItem(name, 0) && PickPopupItem(name, allItem) &&
              Eventually([] { return Track(0)->input == kInputAll && Track(0)->input2 == 0; });
        // The colour strip: the fifth swatch.
        const POINT strip = CellPoint(0, kCellColour);
        UInt8 want[4] = {};
        // The palette counts from 0, so the fifth swatch is colour 4, while it is item 5 in the
        // pop-up.
        PaletteColor(want, 4);
        coloured = ClickAt(strip, nullptr) && PickPopupItem(strip, 5) && Eventually([&] {
                       // Only the first three bytes, the colour parts, are compared; the fourth is
                       // left out.
                       const UInt8* c = GetTrackColorPtr(Track(0));
                       return c[0] == want[0] && c[1] == want[1] && c[2] == want[2];
                   });
        // Packs the three bytes as red, green, blue to match a screen pixel: 0x20, 0xC0, 0x20
        // becomes 0x20C020.
        const long rgb = long(want[0]) << 16 | long(want[1]) << 8 | want[2];
        drawn = WaitUntil([&] { return velto::test::ScreenPixel(strip.x, strip.y) == rgb; });
        OnProgramThread([] { velto::win32::SnapshotWindowPng(gMainWindow, "tracks-input-colour.png"); });
        // Armed and stopped, the first track's meter shows the notes its input receives.
        bool armed = false;
        OnProgramThread([&] { armed = (Track(0)->flags & kTrackArmed) != 0; });
        // A click toggles the cell, so it is made only when the track is not armed yet; otherwise
        // it would disarm it.
        if (!armed) ClickAt(CellPoint(0, kCellRecord), nullptr);
        inputMetered = Eventually([] { return (Track(0)->flags & kTrackArmed) != 0; }) && Eventually([] {
                           // The note is sent again on every poll, so a level that has already
                           // fallen back gets a new hit. Its note-off follows at once, so that no
                           // note is left hanging. The transport must be stopped, or playback
                           // could light the meter instead of the input.
                           InjectInputMessage(0x90, 60, 120);
                           InjectInputMessage(0x80, 60, 0);
                           return !gTransportRunning && TrackMeterState(0).lit > 0;
                       }, 5000);
        const long green = SchemeRgb(101, RGBColor{0x2000, 0xC000, 0x2000});
        const POINT level = CellPoint(0, kCellLevels, 4);
        inputPixels = WaitUntil([&] {
            InjectInputMessage(0x90, 60, 120);
            InjectInputMessage(0x80, 60, 0);
            for (long px : velto::test::ScreenPixels(level.x, level.y - 3, 12, 6))
                if (px == green) return true;
            return false;
        }, 5000);
        OnProgramThread([] {
            // Note, idle pass and picture happen in one call on the program's thread, so that the
            // level is still up when the snapshot is taken.
            InjectInputMessage(0x90, 60, 120);
            TracksWindowIdle();
            velto::win32::SnapshotWindowPng(gMainWindow, "tracks-input-level.png");
        });
        // The first track selected over the whole section, its block dragged two rows down: the
        // notes land on the third track and leave the first.
        int notesBefore = 0;
        // The count before the drag is the reference for the move. It must be above 0, since an
        // empty track would satisfy "all notes moved" without anything happening.
        OnProgramThread([&] { notesBefore = Track(0) ? CountNotes(Track(0)) : 0; });
        const POINT from = CellPoint(0, kCellOverview), to = CellPoint(2, kCellOverview);
        // The click on the name must select a time range as well as the track, because the drag
        // moves the selected block. Afterwards the third track holds the full count, the first
        // holds none, and the selection has gone along.
        blockMoved = notesBefore > 0 && ClickAt(CellPoint(0, kCellName, 20), nullptr) &&
                     Eventually([] { return TrackSetContains(gTrackSelection, 0) && gSelectionEnd.tick > gSelectionStart.tick; }) &&
                     DragThrough({{from.x, from.y}, {from.x, from.y + 8}, {to.x, to.y - 4}, {to.x, to.y}}) &&
                     Eventually([&] {
                         return Track(2) && CountNotes(Track(2)) == notesBefore && CountNotes(Track(0)) == 0 &&
                                TrackSetContains(gTrackSelection, 2);
                     });
        // The section's markers show over the overview.
        OnProgramThread([] {
            // These are Pascal strings, with the length in the first byte. The literal is split
            // after the length because a hex escape takes in every hex digit that follows:
            // unsplit, the "C" of "Chorus" would become part of the escape.
            AddMarker(reinterpret_cast<ConstStr255Param>("\x05" "Verse"), BarToTicks(2) + 1, 1, false, 0);
            AddMarker(reinterpret_cast<ConstStr255Param>("\x06" "Chorus"), BarToTicks(5) + 1, 1, false, 0);
            InvalidateTracksWindow();
            // Paints the invalidated window at once, so that the snapshot already shows the
            // markers.
            UpdateWindow(gTracksWindow->window);
            velto::win32::SnapshotWindowPng(gMainWindow, "tracks-block-moved.png");
        });
        // A double click on the second track's name opens it in the sequence window.
        const POINT second = CellPoint(1, kCellName, 20);
        // Both clicks come from one command, 120 ms apart, close enough to be taken as a double
        // click.
        opened = Xdotool({"mousemove", std::to_string(second.x), std::to_string(second.y), "click", "--repeat", "2",
                          "--delay", "120", "1"}) &&
                 Eventually([] {
                     // The editor must be in front, have rows laid out and show track 1. The front
                     // window alone would not prove that the right track was opened.
                     return FrontWindowRecord() == gGraphicEditorWindow && gLaneRowCount > 0 && CurrentPaneTrack() == 1;
                 });
        OnProgramThread([] { velto::win32::SnapshotWindowPng(gMainWindow, "tracks-opened.png"); });
        // The second track plays a sub-section, "Bridge": the section caption's pop-up enters it,
        // and a click on the sub-section's caption goes back to its parent.
        OnProgramThread([] {
            // The sub-section belongs to the second track, so that track is selected before the
            // count is set.
            SelectTrackNumber(1);
            SetSubSectionCount(1);
            // Building the sub-section changes the current section and track. The context is saved
            // here and restored by the matching pop, so that the window is back on the parent
            // section when it redraws.
            PushSongContext();
            GetSubSectionHandle(0);
            // The block is sized for one track, and the track count set next must agree with that
            // size.
            CreateDetachedSection(false, SectionBlockSize(1));
            gCurrentSection->trackCount = 1;
            // Copies seven bytes: the length byte and the six letters, without the closing zero of
            // the C literal.
            std::memcpy(gCurrentSection->name, "\x06" "Bridge", 7);
            SelectTrackRecord(0);
            InitTrackRecord(kTrackRecordSize, 0);
            PopSongContext();
            InvalidateTracksWindow();
        });
        POINT caption{0, 0};
        OnProgramThread([&] {
            // The caption is the window's top line, so half a line height hits its middle. The
            // point is in client coordinates and has to be converted, because clicks are given in
            // screen coordinates.
            caption = POINT{30, TracksLineHeight() / 2};
            ClientToScreen(gTracksWindow->window, &caption);
        });
        // Reads the name as a Pascal string: the first byte is the length and the text starts
        // after it.
        auto sectionName = [] { return std::string(reinterpret_cast<const char*>(gCurrentSection->name + 1), gCurrentSection->name[0]); };
        entered = ClickAt(caption, nullptr) && PickPopupItem(caption, 1) &&
                  Eventually([&] { return HasCurrentSubSection() && sectionName() == "Bridge"; });
        OnProgramThread([] { velto::win32::SnapshotWindowPng(gMainWindow, "tracks-subsection.png"); });
        // Going back needs no pick from a pop-up, only the click. Track(1) must exist again, which
        // it does in the parent but not in the one-track sub-section.
        left = entered && ClickAt(caption, nullptr) && Eventually([&] { return !HasCurrentSubSection() && Track(1); });
        // A selection dragged past the overview's right side scrolls it bar by bar, faster and
        // faster, while the button stays down.
        OnProgramThread([] {
            // Starts from no selected tracks and a scroll position of 0, so that the scrolling and
            // the selection checked at the end can only come from this drag.
            TrackSetClear(gTrackSelection);
            SetTimeSelection(1, 1);
            SetScrollBarValue(gTracksWindow, nullptr, true, 0);
        });
        const POINT press = CellPoint(0, kCellOverview);
        POINT outside{0, press.y};
        OnProgramThread([&] {
            RECT c;
            GetClientRect(gTracksWindow->window, &c);
            // Takes a point four pixels inside the window's right edge. Only its x is converted
            // and used; y stays that of the press, so the drag runs level along the first track.
            outside.x = c.right - 4;
            POINT o{outside.x, 0};
            ClientToScreen(gTracksWindow->window, &o);
            outside.x = o.x;
        });
        // The program is in the drag's own loop until the button comes up: it is asked nothing
        // before that.
        const bool dragged = Xdotool({"mousemove", std::to_string(press.x), std::to_string(press.y)}) &&
                             Xdotool({"mousedown", "1"}) &&
                             Xdotool({"mousemove", std::to_string(press.x + 20), std::to_string(press.y)}) &&
                             Xdotool({"mousemove", std::to_string(outside.x), std::to_string(outside.y)});
        // The pointer rests while the button is held, so the scrolling during this time has to
        // come from the drag loop itself and not from further mouse moves.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        // Sent even when an earlier step failed, since a button left down would keep the program
        // in its drag loop.
        Xdotool({"mouseup", "1"});
        // Both must have moved along: the view by at least three bars and the end of the selection
        // past the start of that range.
        scrolledAlong = dragged && Eventually([] { return GetTracksHScroll() >= 3 && gSelectionEnd.tick > BarToTicks(3); });
    });
    ASSERT_TRUE(ran);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(none);
    EXPECT_TRUE(all);
    EXPECT_TRUE(coloured);
    EXPECT_TRUE(drawn);
    EXPECT_TRUE(inputMetered);
    EXPECT_TRUE(inputPixels);
    EXPECT_TRUE(blockMoved);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(entered);
    EXPECT_TRUE(left);
    EXPECT_TRUE(scrolledAlong);
}

// The Plugs cell opens the plug-in chooser for its track; the instrument chosen there goes into
// the track's chain and its name shows in the cell.
TEST(TracksWindowXvfb, ThePlugsCellPutsTheChosenPluginOnTheTrack)
{
    // Checked before the jig starts, so that a machine without the plug-in reports a skip and not
    // a failure.
    if (!UseKarsPlugin()) GTEST_SKIP() << "dpf-plugins-vst is not installed";
    bool offered = false, chained = false, shown = false;
    std::string items;
    const bool ran = RunJig([&](NoteSink&) {
        OnProgramThread([] {
            RECT r;
            GetWindowRect(gTracksWindow->window, &r);
            SetWindowPos(gTracksWindow->window, HWND_TOP, 0, 0, std::max<int>(r.right - r.left, 760), 330, SWP_NOMOVE);
            SInt16 widths[kTrackColumnWidths];
            GetTracksColumnWidths(widths);
            // Widens the column so that the cell can be clicked and has room for the plug-in's
            // name.
            widths[kColumnPlugins] = 90;
            SetTracksColumnWidths(widths);
        });
        WaitUntilOnScreen(gTracksWindow->window);
        const POINT cell = CellPoint(0, kCellPlugins, 4);
        // -1 stands for "not found yet", and the wait below ends only once a real item number
        // replaces it.
        int index = -1;
        offered = ClickAt(cell, nullptr) && WaitUntil([&] {
                      OnProgramThread([&] {
                          // Each poll starts afresh, so a list read too early leaves neither a
                          // stale index nor repeated names.
                          items.clear();
                          index = -1;
                          // Until the pop-up is running there is nothing to read; the index stays
                          // -1 and the wait polls again.
                          if (!CurrentPopupLayout().running) return;
                          for (int i = 0; i < CountPopupItems(); ++i) {
                              Str255 text;
                              GetPopupItemText(i, text);
                              const std::string item(reinterpret_cast<const char*>(text + 1), text[0]);
                              items += item + "|";
                              // Takes the first enabled item with the name in it. A disabled one
                              // could not be chosen, so it is passed over.
                              if (index < 0 && item.find("Kars") != std::string::npos && IsPopupItemEnabled(i)) index = i;
                          }
                      });
                      return index >= 0;
                  });
        // Choosing the item may involve loading the plug-in, so this wait gets 20 seconds.
        chained = offered && PickPopupItem(cell, index) && Eventually([] {
                      const PluginInstance* p = TrackChain(Track(0));
                      return p && PluginInstanceName(p).find("Kars") != std::string::npos;
                  }, 20000);
        // Asks for the text the cell is to show, apart from the chain itself, so that a plug-in
        // that is loaded but not named is noticed.
        shown = chained && Eventually([] {
                    char text[64];
                    TrackPluginText(Track(0), text, sizeof text);
                    return std::string(text).find("Kars") != std::string::npos;
                });
        OnProgramThread([] { velto::win32::SnapshotWindowPng(gMainWindow, "tracks-plugs.png"); });
    });
    ASSERT_TRUE(ran);
    // Prints the item names last read from the chooser, so that a failure shows what was on offer.
    EXPECT_TRUE(offered) << items;
    EXPECT_TRUE(chained);
    EXPECT_TRUE(shown);
}

// Makes a set of program names for the first track's output, picks the set in the Bank cell and a
// name in the Pgm cell, then looks for the program change at the JACK client. Each stage requires
// the one before it, so the first false flag shows where the chain broke.
TEST(TracksWindowXvfb, TheBankAndPgmCellsChooseTheOutputsProgramNamesAndSendTheProgram)
{
    bool named = false, banked = false, chosen = false, sent = false;
    UInt8 channel = 0;
    const bool ran = RunJig([&](NoteSink& programs) {
        OnProgramThread([&] {
            RECT r;
            GetWindowRect(gTracksWindow->window, &r);
            SetWindowPos(gTracksWindow->window, HWND_TOP, 0, 0, std::max<int>(r.right - r.left, 760), 330, SWP_NOMOVE);
            SInt16 widths[kTrackColumnWidths];
            GetTracksColumnWidths(widths);
            widths[kColumnBank] = 60;
            widths[kColumnProgram] = 80;
            SetTracksColumnWidths(widths);
            // A set of names for the first track's output, as the Program Names dialog makes it.
            const TrackRecord* t = Track(0);
            // The port and kind of the track's own output are set before the set is created, so
            // that the new set belongs to that output and the Bank cell can offer it.
            gDialogSetPort = t->portChannel;
            gDialogSetKind = t->portKind;
            // Keeps the channel in the low four bits, so that it can later be combined with the
            // program change status byte.
            channel = GetTrackMidiChannel(t) & 0x0F;
            const SInt32 index = NewProgramNameSet(0xFFFF, reinterpret_cast<ConstStr255Param>("\x05" "Synth"));
            // A negative index means that no set was made; the pointer is then null and the flag
            // stays false without the names being written.
            ProgramNameSet* set = index >= 0 ? ProgramNameSetAt(static_cast<UInt32>(index)) : nullptr;
            // The names sit at 0, 4 and 5, with gaps on purpose for the check below: a menu
            // position and a program number then differ.
            named = set && SetNameListEntry(set->names.get(), 0, "Grand") == noErr &&
                    SetNameListEntry(set->names.get(), 4, "Organ") == noErr && SetNameListEntry(set->names.get(), 5, "Strings") == noErr;
        });
        WaitUntilOnScreen(gTracksWindow->window);
        // The Bank cell's pop-up: "--", then the set.
        const POINT bank = CellPoint(0, kCellBank, 4);
        // Item 0 is the "--" entry, so the only set made here is item 1.
        banked = named && ClickAt(bank, nullptr) && PickPopupItem(bank, 1) &&
                 Eventually([] { return TrackProgramSet(Track(0)) != nullptr; });
        // The Pgm cell's pop-up lists the three names; the third is program 5.
        programs.Clear();
        const POINT pgm = CellPoint(0, kCellProgram, 4);
        // Item 2 must give program 5. Taking the menu position for the program number would give 2
        // and fail here.
        chosen = banked && ClickAt(pgm, nullptr) && PickPopupItem(pgm, 2) && Eventually([] { return Track(0)->program == 5; });
        sent = chosen && WaitUntil([&] {
                   for (const NoteSink::Note& n : programs.Notes())
                       if (n.status == (0xC0 | channel) && n.key == 5) return true;
                   return false;
               });
        OnProgramThread([] { velto::win32::SnapshotWindowPng(gMainWindow, "tracks-bank-program.png"); });
    });
    ASSERT_TRUE(ran);
    EXPECT_TRUE(named);
    EXPECT_TRUE(banked);
    EXPECT_TRUE(chosen);
    EXPECT_TRUE(sent);
}
