// A track bound to a mixer channel on a real display with a JACK server: the Tracks window's
// Output cell binds the track shown in the Sequence window's strip to the first mixer channel;
// dragging the strip's Vol and Pan moves the channel by the fader law and sends the channel's
// controllers; the track's mute in the Tracks window mutes the channel (its volume controller
// goes to 0) and a JACK listener then hears none of the track's notes while the other track
// plays on; unmuted, the channel's volume comes back.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <functional>
#include <thread>
#include <vector>

#include "editors/sequence/ControlStrip.h"
#include "plugins/mixer/MixerLayout.h"
#include "plugins/mixer/MixerWindow.h"
#include "midi/OutputDialogs.h"
#include "midi/PortMenu.h"
#include "editors/tracks/TracksWindow.h"
#include "midi/Recording.h"
#include "midi/Transport.h"
#include "midi/transport/TransportWindow.h"
#include "plugins/MixerOperations.h"
#include "shell/EditorPanes.h"
#include "shell/GainTable.h"
#include "shell/Startup.h"
#include "shell/WindowKinds.h"
#include "songdb/EventList.h"
#include "songdb/MixerChannel.h"
#include "songdb/MixerTable.h"
#include "songdb/OpenSave.h"
#include "songdb/SongModel.h"
#include "tests/midi/road_helpers.h"
#include "tests/support/jack_note_sink.h"
#include "tests/support/services.h"

using road::Screenshot;

namespace {

using velto::test::NoteSink;
using velto::test::WaitUntil;

// The name is stored with its length in the first byte and the characters after it, with no
// reliance on a closing zero: the bytes 3, 'V', 'o', 'x' give "Vox".
std::string ChannelName(const MixerChannel* c) { return std::string(reinterpret_cast<const char*>(c->name + 1), c->name[0]); }

// Polls from the helper thread, but each try runs `test` on the program's thread, so the song and
// window state is read where the program itself changes it. The result comes back through `r`,
// which is read straight after the call, so OnProgramThread has to have run the lambda by the time
// it returns.
bool WaitOnProgram(const std::function<bool()>& test, int ms = 8000)
{
    return WaitUntil([&] {
        bool r = false;
        velto::test::OnProgramThread([&] { r = test(); });
        return r;
    }, ms);
}

// The screen point at the centre of a strip field of the Sequence window.
POINT StripFieldCentre(Rect (*field)())
{
    // `field` is a function and not a finished Rect, so the layout is asked for at the moment of
    // the call and on the program's thread.
    POINT p{};
    velto::test::OnProgramThread([&] {
        const Rect f = field();
        // The centre of the field inside its one pixel border, with a half rounded up: left 10 and
        // right 21 give (11 + 20 + 1) / 2 = 16.
        p = POINT{(f.left + 1 + f.right - 1 + 1) / 2, (f.top + 1 + f.bottom - 1 + 1) / 2};
        // The rectangle is in the window's coordinates while xdotool moves the pointer in the
        // screen's. The point goes stale if the window moves afterwards.
        ClientToScreen(gGraphicEditorWindow->window, &p);
    });
    return p;
}

// A press at the field's centre and five moves of 8 pixels (down when dy > 0): ten steps.
bool DragField(POINT centre, int dy)
{
    using velto::test::Xdotool;
    // The value runs against dy: the tests count on 8 taking the volume from 127 to 117, and on -8
    // taking the pan from 64 to 74.
    bool ok = Xdotool({"mousemove", std::to_string(centre.x), std::to_string(centre.y)}) && Xdotool({"mousedown", "1"});
    for (int i = 0; ok && i < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Each pass names the same absolute point, dy from the centre, and not one dy further on.
        // The callers expect two steps of the value from each of the five moves.
        ok = Xdotool({"mousemove", std::to_string(centre.x), std::to_string(centre.y + dy)});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The release comes before `ok` in the condition, so the button goes up even when a move has
    // failed. Left down, it would turn the next clicks of the test into part of this drag.
    return Xdotool({"mouseup", "1"}) && ok;
}

// Screen point at the middle of a cell of the Tracks window, `row` counting from 0. Ask for it
// after the window has been moved or sized, since the result is fixed to where the window stood.
POINT CellPoint(int row, TrackCell cell)
{
    POINT p{};
    velto::test::OnProgramThread([&] {
        const Rect r = TrackCellRect(row, cell);
        p = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(gTracksWindow->window, &p);
    });
    return p;
}

// What the sink heard in one stretch of a test. `notesOn` is indexed by the low four bits of the
// status, so the first MIDI channel is 0; `controllers` keeps status, number and value in order of
// arrival.
struct Heard {
    size_t notesOn[16] = {};
    std::vector<std::array<UInt8, 3>> controllers;
};

// Sums up what arrived since `from`, a sink.Count() taken before the step under test. This is how
// a test tells the messages of one step from those of earlier ones; a `from` at or past the end
// gives an empty result.
Heard Listen(const NoteSink& sink, size_t from)
{
    Heard h;
    // Works on its own vector, so messages that arrive during the loop don't change what is being
    // walked.
    const std::vector<NoteSink::Note> all = sink.Notes();
    for (size_t i = from; i < all.size(); ++i) {
        const NoteSink::Note& n = all[i];
        // A note on with velocity 0 means note off in MIDI, so it isn't counted. A status of 0x93
        // with velocity 64 adds one to notesOn[3].
        if ((n.status & 0xF0) == 0x90 && n.velocity > 0) ++h.notesOn[n.status & 0x0F];
        // For a control change the sink's `key` holds the controller number and `velocity` its
        // value: volume 117 on the first channel is kept as B0, 7, 117.
        if ((n.status & 0xF0) == 0xB0) h.controllers.push_back({n.status, n.key, n.velocity});
    }
    return h;
}

// True if the exact message occurs anywhere in the stretch. A drag sends values on its way, so
// neither the position nor the other messages matter; the channel does, as it is part of `status`.
bool HeardController(const Heard& h, UInt8 status, UInt8 controller, UInt8 value)
{
    for (const auto& c : h.controllers)
        if (c[0] == status && c[1] == controller && c[2] == value) return true;
    return false;
}

// Runs the program on `song` (none when empty) on this thread, with the save prompt answered
// Don't Save, while `steps` talks to it from a second thread and ends by closing it. Gives the
// program's exit code.
int RunProgramOn(const std::string& song, const std::function<void()>& steps)
{
    gProgramPathOverride = (velto::test::BinDir() / "velto").string();
    // The closing program would otherwise stop at the save prompt, as the steps change the song
    // and no step of theirs answers it.
    SetSaveChangesAnswerProc([](ConstStr255Param, ConstStr255Param) -> SInt16 { return 3; });
    velto::test::BlockSessionEndSignals();
    // The helper has to be running before WinMain is called, because WinMain holds this thread
    // until the program ends. The steps therefore start alongside the program and must wait for
    // gStartupComplete before they touch its windows.
    std::thread helper(steps);
    // The quotes keep a path with spaces together as one argument. The string is not const because
    // WinMain takes a pointer to writable characters.
    std::string line = song.empty() ? std::string() : "\"" + song + "\"";
    const int rc = WinMain(nullptr, nullptr, line.data(), SW_SHOWDEFAULT);
    // The steps write to the caller's locals by reference. Joining here means they are finished
    // with them, and the caller can read the results without a lock.
    helper.join();
    // The answer is global to the process, so it is taken back before another test runs.
    SetSaveChangesAnswerProc(nullptr);
    return rc;
}

}  // namespace

TEST(MixerRoad, TheStripMovesTheBoundChannelAndItsMuteSilencesTheTrack)
{
    velto::test::JackServer server(48000, 256);
    // The server and the display must be up before WinMain runs. Being locals of the test, they
    // outlive the program and are torn down in reverse order after it.
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(server.running()) << server.failure();
    ASSERT_TRUE(display.running());
    NoteSink sink(true);
    ASSERT_TRUE(sink.open());

    // The steps only note their outcomes here, and the checks follow once the program has ended.
    // An ASSERT inside the lambda would return from the lambda alone, and could do so before the
    // close message is posted, leaving WinMain running.
    bool started = false, bound = false, volumeDragged = false, panDragged = false, muted = false, unmuted = false;
    bool playedMuted = false;
    // The -1 values can't be mistaken for a result, so a step that never ran fails its check.
    SInt16 volume = -1;
    SInt32 gain = -1;
    int pan = -1, panBefore = -1, row = -1;
    Heard afterVolume, afterPan, whileMuted, afterUnmute;
    const std::string song = velto::test::Fixture("smf/abc2midi_jig.mid").string();
    const int rc = RunProgramOn(song, [&] {
        velto::test::EscapeDialogsUntil([] { return gStartupComplete; });
        // The order matters: the windows are known to exist before `->window` is read, and the
        // sink connects last, when the program is up. With no connection made the test stops here,
        // as each later listening step would hear nothing.
        started = WaitUntil([] { return gStartupComplete && gTracksWindow && gGraphicEditorWindow; }, 30000) &&
                  WaitUntil([] { return gCurrentSection && gCurrentSection->trackCount >= 2; }) &&
                  velto::test::WaitUntilOnScreen(gTracksWindow->window) && sink.ConnectProgram() > 0;
        if (!started) {
            // Leaving early still has to close the program, or WinMain would not return and the
            // test would hang.
            PostMessageA(gMainWindow, WM_CLOSE, 0, 0);
            return;
        }
        // The row of the track the strip shows (the Sequence window's current lane row).
        velto::test::OnProgramThread([&] {
            // With no lane rows the number is 0. If no track then matches, `row` stays -1 and the
            // first row is used below.
            const UInt8 number = gLaneRowCount ? PaneRow(gCurrentLaneRow)[kPaneTrack] : 0;
            for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i)
                if (const TrackRecord* t = GetNthTrackRecord(i); t && t->number == number) row = i;
            RECT r{};
            GetWindowRect(gTracksWindow->window, &r);
            // Moves the window to y 400 and makes it 240 high but keeps its width. Cell points are
            // taken after this, since they depend on where the window stands.
            SetWindowPos(gTracksWindow->window, HWND_TOP, 0, 400, r.right - r.left, 240, 0);
        });
        if (row < 0) row = 0;
        velto::test::WaitUntilOnScreen(gTracksWindow->window);
        // The Output cell's pop-up: item 1 is the first mixer channel.
        const POINT output = CellPoint(row, kCellOutputs);
        // The binding is awaited and not read at once, because the program handles the pop-up
        // choice on its own thread some time after the click.
        bound = road::ClickAt(output.x, output.y) && road::ClickPopupItem(1) &&
                WaitOnProgram([&] {
                    const TrackRecord* t = GetNthTrackRecord(static_cast<UInt16>(row));
                    // The high byte of the output layer is the mixer channel, counted from 0, so
                    // the pop-up's item 1 shows up here as 0.
                    return t && (t->playFlags & kTrackBound) && (t->outputLayers[0] >> 8) == 0;
                });
        // Fixes the starting values, so the ten steps of each drag have known ends: 127 - 10 = 117
        // for the volume and 64 + 10 = 74 for the pan.
        velto::test::OnProgramThread([] {
            SetMainChannelLevel(0, 127);
            SetMainChannelPan(0, 64);
            InvalidateRect(gGraphicEditorWindow->window, nullptr, FALSE);
        });
        velto::test::WaitUntilOnScreen(gGraphicEditorWindow->window);
        Screenshot("mixer-bound");

        // Vol dragged down ten steps: 117, with the fader law's gain; the channel sends it.
        size_t mark = sink.Count();
        volumeDragged = DragField(StripFieldCentre(StripVolumeRect), 8) &&
                        WaitOnProgram([] { return GetChannelVolume(0) == 117; });
        // The channel's value changes before the sink has necessarily received the message through
        // JACK, so the wait above is not enough for what is heard.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        afterVolume = Listen(sink, mark);
        velto::test::OnProgramThread([&] {
            volume = GetChannelVolume(0);
            gain = GetChannelGain(0);
            // Read before the pan is touched, so the check for 64 also shows that the volume drag
            // left the pan alone.
            panBefore = MixerChannelAt(0)->pan;
        });
        // A fresh mark keeps the volume messages out of what is judged as the pan's.
        mark = sink.Count();
        panDragged = DragField(StripFieldCentre(StripPanRect), -8) &&
                     WaitOnProgram([] { return MixerChannelAt(0)->pan == 74; });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        afterPan = Listen(sink, mark);
        velto::test::OnProgramThread([&] { pan = MixerChannelAt(0)->pan; });
        Screenshot("mixer-strip-moved");

        // The track's mute in the Tracks window mutes its channel; the song plays without it.
        velto::test::OnProgramThread([] {
            // Only raises the window: with these flags the zeros for place and size are ignored. A
            // click on a covered cell would land in the window above it.
            SetWindowPos(gTracksWindow->window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            InvalidateRect(gTracksWindow->window, nullptr, FALSE);
        });
        velto::test::WaitUntilOnScreen(gTracksWindow->window);
        // Taken before the click, so this one stretch holds both the volume 0 sent by the mute and
        // the notes of the playback that follows.
        mark = sink.Count();
        // Used again for the unmute further down, which works because the window isn't moved in
        // between.
        const POINT mute = CellPoint(row, kCellMute);
        muted = road::ClickAt(mute.x, mute.y) && WaitOnProgram([] { return !(MixerChannelAt(0)->switches & kChannelOn); });
        road::Xdotool({"key", "space"});
        // Waits for eight notes on the other channels, index 0 being left out of the sum. This
        // proves that the song was really playing and that the sink heard it; without it, silence
        // on channel 0 would also pass if nothing had played.
        playedMuted = WaitUntil([&] {
            const Heard h = Listen(sink, mark);
            size_t others = 0;
            for (int c = 1; c < 16; ++c) others += h.notesOn[c];
            return others >= 8;
        }, 10000);
        Screenshot("mixer-muted-playing");
        road::Xdotool({"key", "space"});
        // The stretch is read after the transport has stopped and the pause has passed, so late
        // notes of the muted track would still be counted.
        WaitUntil([] { return !gTransportRunning; });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        whileMuted = Listen(sink, mark);

        // The drag has already sent volume 117 once. The new mark makes sure that the 117 checked
        // for is the one sent by the unmute.
        mark = sink.Count();
        unmuted = road::ClickAt(mute.x, mute.y) && WaitOnProgram([] { return (MixerChannelAt(0)->switches & kChannelOn) != 0; });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        afterUnmute = Listen(sink, mark);
        Screenshot("mixer-unmuted");
        PostMessageA(gMainWindow, WM_CLOSE, 0, 0);
    });

    // The order of the checks follows the steps: if the start or the binding failed, the values
    // after it mean nothing and the test ends there.
    ASSERT_TRUE(started);
    EXPECT_EQ(rc, 0);
    ASSERT_TRUE(bound);
    EXPECT_TRUE(volumeDragged);
    EXPECT_EQ(volume, 117);
    EXPECT_EQ(gain, GainTable[117]);
    EXPECT_TRUE(HeardController(afterVolume, 0xB0, 7, 117));
    EXPECT_TRUE(panDragged);
    EXPECT_EQ(panBefore, 64);
    EXPECT_EQ(pan, 74);
    EXPECT_TRUE(HeardController(afterPan, 0xB0, 10, 74));
    EXPECT_TRUE(muted);
    EXPECT_TRUE(HeardController(whileMuted, 0xB0, 7, 0));
    EXPECT_TRUE(playedMuted);
    EXPECT_EQ(whileMuted.notesOn[0], 0u) << "the muted channel's track was heard";
    EXPECT_TRUE(unmuted);
    EXPECT_TRUE(HeardController(afterUnmute, 0xB0, 7, 117));
}

// The strip's Vol of a track bound to a channel whose fader sends a SysEx template, dragged while
// the track records: the take holds the filled template at the fader's last value, named by the
// fader.
TEST(MixerRoad, AFadersSysExTemplateMovedWhileRecordingIsRecordedIntoTheArmedTrack)
{
    velto::test::JackServer server(48000, 256);
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(server.running()) << server.failure();
    ASSERT_TRUE(display.running());

    bool started = false, bound = false, recording = false, dragged = false, stopped = false;
    SInt16 volume = -1;
    // Copies, because the events themselves belong to the program and the checks run after it has
    // closed.
    std::vector<std::pair<std::string, std::vector<UInt8>>> sysex;  // name, data after F0
    const std::string song = velto::test::Fixture("smf/abc2midi_jig.mid").string();
    const int rc = RunProgramOn(song, [&] {
        velto::test::EscapeDialogsUntil([] { return gStartupComplete; });
        started = WaitUntil([] { return gStartupComplete && gTracksWindow && gGraphicEditorWindow && gTransportWindow; }, 30000) &&
                  WaitUntil([] { return gCurrentSection && gCurrentSection->trackCount >= 2; }) &&
                  velto::test::WaitUntilOnScreen(gTracksWindow->window);
        if (!started) {
            PostMessageA(gMainWindow, WM_CLOSE, 0, 0);
            return;
        }
        int row = 0;
        // Both are needed: the cell is found by the row, while selecting the track and setting the
        // record track go by its number.
        UInt8 number = 0;
        velto::test::OnProgramThread([&] {
            number = gLaneRowCount ? PaneRow(gCurrentLaneRow)[kPaneTrack] : 0;
            for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i)
                if (const TrackRecord* t = GetNthTrackRecord(i); t && t->number == number) row = i;
            RECT r{};
            GetWindowRect(gTracksWindow->window, &r);
            SetWindowPos(gTracksWindow->window, HWND_TOP, 0, 400, r.right - r.left, 240, 0);
        });
        velto::test::WaitUntilOnScreen(gTracksWindow->window);
        const POINT output = CellPoint(row, kCellOutputs);
        bound = road::ClickAt(output.x, output.y) && road::ClickPopupItem(1) &&
                WaitOnProgram([&] {
                    const TrackRecord* t = GetNthTrackRecord(static_cast<UInt16>(row));
                    return t && (t->playFlags & kTrackBound) && (t->outputLayers[0] >> 8) == 0;
                });
        // The cast drops PostMessageA's result, so the statement fits a lambda that returns
        // nothing.
        if (!bound) return (void)PostMessageA(gMainWindow, WM_CLOSE, 0, 0);
        // The channel's fader sends a template (the value at byte 8, the channel at byte 2, the
        // checksum at byte 9), the way a song that has one brings it; the strip's track records
        // from the first input.
        velto::test::OnProgramThread([&] {
            // The positions count F0 as byte 0, but the stored data starts after it, so each index
            // here is one lower: the value is message[7], the channel message[1] and the checksum
            // message[8]. The checks at the end of the test use these indexes.
            const std::vector<UInt8> message = {0x41, 0x00, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x00, 0xF7};
            const UInt32 n = static_cast<UInt32>(message.size());
            // The block is cleared, so whatever isn't set below is zero, including the length byte
            // of the name. The name found on the recorded events must therefore come from the
            // recording.
            Handle h = NewHandleClear(static_cast<Size>(SysExEventSize(n)));
            auto* e = reinterpret_cast<SysExEventHeader*>(*h);
            e->status = 0x40;
            e->size = SysExEventSize(n);
            e->dataLength = n;
            UInt8* b = reinterpret_cast<UInt8*>(*h);
            b[15] = 127;
            const SInt32 at[3] = {8, 2, 9};
            // Three 32-bit integers at bytes 16 to 27, in the order value, channel, checksum.
            std::memcpy(b + 16, at, sizeof at);
            std::memcpy(b + sizeof(SysExEventHeader), message.data(), n);
            MixerChannelAt(0)->faderSysEx.set(h);
            MixerChannelAt(0)->controlSwitches |= 0x08;
            SetMainChannelLevel(0, 127);
            road::UseFirstInput();
            // Has to come before the next line, since the armed flag is set on whichever track is
            // current.
            SelectTrackNumber(number);
            gCurrentTrack->flags |= kTrackArmed;
            gCurrentSection->recordTrack = number;
            InvalidateRect(gGraphicEditorWindow->window, nullptr, FALSE);
        });
        // Record on the Transport, the strip's Vol dragged down ten steps, Stop.
        POINT record{}, stop{};
        velto::test::OnProgramThread([&] {
            const Rect r = TransportControlRect(kTransportButton1 + 2), s = TransportControlRect(kTransportButton1 + 1);
            record = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            stop = POINT{(s.left + s.right) / 2, (s.top + s.bottom) / 2};
            ClientToScreen(gTransportWindow->window, &record);
            ClientToScreen(gTransportWindow->window, &stop);
        });
        // The drag may start only when recording is really under way; steps made before that would
        // be missing from the take.
        recording = road::ClickAt(record.x, record.y) && WaitOnProgram([] { return IsRecording() && IsRecordingStarted(); });
        // Nothing is dragged unless recording started, so `dragged` can't be true for a move that
        // had no chance to be recorded.
        dragged = recording && DragField(StripFieldCentre(StripVolumeRect), 8) &&
                  WaitOnProgram([] { return GetChannelVolume(0) == 117; });
        velto::test::OnProgramThread([&] { volume = GetChannelVolume(0); });
        Screenshot("mixer-sysex-recording");
        // The take is read below only once recording and transport have both stopped, so the event
        // list is no longer growing.
        stopped = road::ClickAt(stop.x, stop.y) && WaitOnProgram([] { return !IsRecording() && !gTransportRunning; });
        velto::test::OnProgramThread([&] {
            // GetTrackEvents takes no argument, so the track to read is chosen by selecting it
            // first.
            SelectTrackNumber(number);
            // The walk ends at an event with tick 0, which serves as the end mark of the list.
            for (SeqEvent* e = GetTrackEvents(); e && e->tick != 0; e = NextEventPtr(e)) {
                // The take can hold events of other kinds. 0x40 is the status the template was
                // given above.
                if (e->status != 0x40) continue;
                const auto* x = reinterpret_cast<const SysExEventHeader*>(e);
                const auto* data = reinterpret_cast<const UInt8*>(e) + sizeof(SysExEventHeader);
                sysex.emplace_back(std::string(reinterpret_cast<const char*>(x->name + 1), x->name[0]),
                                   std::vector<UInt8>(data, data + UInt32(x->dataLength)));
            }
            InvalidateRect(gTracksWindow->window, nullptr, FALSE);
        });
        Screenshot("mixer-sysex-recorded");
        PostMessageA(gMainWindow, WM_CLOSE, 0, 0);
    });

    ASSERT_TRUE(started);
    EXPECT_EQ(rc, 0);
    ASSERT_TRUE(bound);
    ASSERT_TRUE(recording);
    ASSERT_TRUE(dragged);
    EXPECT_EQ(volume, 117);
    EXPECT_TRUE(stopped);
    // One message for each step of the drag (127 down to 117), the last at 117.
    ASSERT_FALSE(sysex.empty());
    for (const auto& [name, data] : sysex) EXPECT_EQ(name, "Vertical Slide");
    const std::vector<UInt8>& last = sysex.back().second;
    // Ten bytes as in the template, F7 included and F0 not. The check must stop the test here,
    // because the lines below index into the data.
    ASSERT_EQ(last.size(), 10u);
    EXPECT_EQ(last[7], 117);
    // With the template's other bytes unchanged the sum is 64 + 0 + 127 + 117 = 308, which leaves
    // 52 over a multiple of 128; a checksum of 76 brings it to 384 = 3 x 128.
    EXPECT_EQ((last[4] + last[5] + last[6] + last[7] + last[8]) % 128, 0) << "the checksum closes the sum";
}

// The Mixer window, opened from its key, on the same bound track: its first strip's fader dragged
// down 40 pixels moves the channel by 40 x 127 / travel (the cap's travel), the channel sends the
// new volume to the port and the Sequence window's strip shows it for the track; the strip's
// mute light sends volume 0.
TEST(MixerRoad, TheMixerWindowsFaderMovesTheBoundChannelAndItIsHeard)
{
    velto::test::JackServer server(48000, 256);
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(server.running()) << server.failure();
    ASSERT_TRUE(display.running());
    NoteSink sink(true);
    ASSERT_TRUE(sink.open());

    bool started = false, bound = false, shown = false, dragged = false, muted = false;
    SInt32 expected = -1, volume = -1, gain = -1, shownOnStrip = -1;
    Heard afterFader, afterMute;
    const std::string song = velto::test::Fixture("smf/abc2midi_jig.mid").string();
    const int rc = RunProgramOn(song, [&] {
        velto::test::EscapeDialogsUntil([] { return gStartupComplete; });
        started = WaitUntil([] { return gStartupComplete && gTracksWindow && gGraphicEditorWindow; }, 30000) &&
                  WaitUntil([] { return gCurrentSection && gCurrentSection->trackCount >= 2; }) &&
                  velto::test::WaitUntilOnScreen(gTracksWindow->window) && sink.ConnectProgram() > 0;
        if (!started) {
            PostMessageA(gMainWindow, WM_CLOSE, 0, 0);
            return;
        }
        int row = 0;
        velto::test::OnProgramThread([&] {
            const UInt8 number = gLaneRowCount ? PaneRow(gCurrentLaneRow)[kPaneTrack] : 0;
            for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i)
                if (const TrackRecord* t = GetNthTrackRecord(i); t && t->number == number) row = i;
        });
        const POINT output = CellPoint(row, kCellOutputs);
        bound = road::ClickAt(output.x, output.y) && road::ClickPopupItem(1) &&
                WaitOnProgram([&] {
                    const TrackRecord* t = GetNthTrackRecord(static_cast<UInt16>(row));
                    return t && (t->playFlags & kTrackBound) && (t->outputLayers[0] >> 8) == 0;
                });
        // Puts the cap at the top of its travel, which is where the press below looks for it.
        velto::test::OnProgramThread([] { SetMainChannelLevel(0, 127); });
        shown = road::Key("ctrl+i") && WaitUntil([] { return gMixerWindow && IsWindowVisible(gMixerWindow->window); }) &&
                velto::test::WaitUntilOnScreen(gMixerWindow->window);
        Screenshot("mixer-window");
        POINT cap{};
        velto::test::OnProgramThread([&] {
            const Rect f = StripPartRect(0, kPartFader, MixerWindowWidth(), MixerScrollPosition());
            // The cap's place is worked out for 127, the level just set. Pressing in the middle of
            // the cap means the drag starts on the cap itself.
            const short top = FaderCapTop(f, 127);
            cap = POINT{(f.left + f.right) / 2, top + Metrics().capHeight / 2};
            ClientToScreen(gMixerWindow->window, &cap);
            // The cap can move by the fader's height less its own, so this length and not the full
            // height stands for 0 to 127.
            const SInt32 travel = f.bottom - f.top - Metrics().capHeight;
            // Adding half the travel rounds to the nearest step: a travel of 100 gives (5080 + 50)
            // / 100 = 51, so the expected volume is 76.
            expected = 127 - (40 * 127 + travel / 2) / travel;
        });
        size_t mark = sink.Count();
        using velto::test::Xdotool;
        bool ok = Xdotool({"mousemove", std::to_string(cap.x), std::to_string(cap.y)}) && Xdotool({"mousedown", "1"});
        // Here the offset grows from the point of the press, 8, 16, 24, 32 and 40 pixels, unlike
        // DragField, which names one point again and again.
        for (int dy = 8; ok && dy <= 40; dy += 8) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            ok = Xdotool({"mousemove", std::to_string(cap.x), std::to_string(cap.y + dy)});
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        dragged = Xdotool({"mouseup", "1"}) && ok && WaitOnProgram([&] { return GetChannelVolume(0) == expected; });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        afterFader = Listen(sink, mark);
        velto::test::OnProgramThread([&] {
            volume = GetChannelVolume(0);
            gain = GetChannelGain(0);
            // Reads the volume by way of the track, as the Sequence window's strip does, to show
            // that both windows follow the same channel.
            shownOnStrip = StripChannelVolume(GetNthTrackRecord(static_cast<UInt16>(row)));
        });
        Screenshot("mixer-window-fader");

        // Separates the mute's volume 0 from the values sent during the drag.
        mark = sink.Count();
        POINT light{};
        velto::test::OnProgramThread([&] {
            const Rect m = StripPartRect(0, kPartMute, MixerWindowWidth(), MixerScrollPosition());
            light = POINT{(m.left + m.right) / 2, (m.top + m.bottom) / 2};
            ClientToScreen(gMixerWindow->window, &light);
        });
        muted = road::ClickAt(light.x, light.y) && WaitOnProgram([] { return !(MixerChannelAt(0)->switches & kChannelOn); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        afterMute = Listen(sink, mark);
        Screenshot("mixer-window-muted");
        PostMessageA(gMainWindow, WM_CLOSE, 0, 0);
    });

    ASSERT_TRUE(started);
    EXPECT_EQ(rc, 0);
    ASSERT_TRUE(bound);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(dragged);
    // Guards the test itself: with a travel of 40 pixels the expected volume would be 0, and with
    // a huge one it would stay 127, so the drag would prove little.
    EXPECT_GT(expected, 0);
    EXPECT_LT(expected, 127);
    EXPECT_EQ(volume, expected);
    EXPECT_EQ(gain, GainTable[expected]);
    EXPECT_EQ(shownOnStrip, expected);
    EXPECT_TRUE(HeardController(afterFader, 0xB0, 7, static_cast<UInt8>(expected)));
    EXPECT_TRUE(muted);
    EXPECT_TRUE(HeardController(afterMute, 0xB0, 7, 0));
}

// The rest of the window by the mouse: names select strips (Shift extends), which Special >
// Output Groupings... then acts on; a name dragged moves its strip; the Play button switches automation playback; the port row's
// pop-up opens the Layers dialog for its channel; Switches > Float Mixer Window makes the window
// float over the frame with its buttons, and back.
TEST(MixerRoad, TheMixerWindowsNamesButtonsAndPortPopUpReachWhatTheyServe)
{
    velto::test::JackServer server(48000, 256);
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(server.running()) << server.failure();
    ASSERT_TRUE(display.running());

    bool started = false, shown = false, selected = false, moved = false, playOff = false, playOn = false, layers = false;
    bool layersChannel = false, layersClosed = false, floated = false, floatButtons = false, docked = false;
    // Empty, so the program starts without a song on its command line.
    const std::string song;
    const int rc = RunProgramOn(song, [&] {
        velto::test::EscapeDialogsUntil([] { return gStartupComplete; });
        started = WaitUntil([] { return gStartupComplete && gMixerWindow; }, 30000);
        shown = started && road::Key("ctrl+i") && WaitUntil([] { return IsWindowVisible(gMixerWindow->window) != 0; }) &&
                velto::test::WaitUntilOnScreen(gMixerWindow->window);
        if (!shown) {
            PostMessageA(gMainWindow, WM_CLOSE, 0, 0);
            return;
        }
        // Works the point out anew on each call, as the strips' places depend on the window's
        // width and its scroll position.
        auto partPoint = [](UInt32 channel, int part) {
            POINT p{};
            velto::test::OnProgramThread([&] {
                const Rect r = StripPartRect(channel, part, MixerWindowWidth(), MixerScrollPosition());
                p = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
                ClientToScreen(gMixerWindow->window, &p);
            });
            return p;
        };
        const POINT first = partPoint(0, kPartName), third = partPoint(2, kPartName);
        // A plain click on the first name and a Shift click on the third must give channels 0, 1
        // and 2. The fourth being unselected and the count of 3 show that the range ends there.
        selected = road::ClickAt(first.x, first.y) && road::Key("shift") &&
                   velto::test::Xdotool({"mousemove", std::to_string(third.x), std::to_string(third.y)}) &&
                   velto::test::Xdotool({"keydown", "shift"}) && velto::test::Xdotool({"click", "1"}) &&
                   velto::test::Xdotool({"keyup", "shift"}) && WaitOnProgram([] {
                       return IsChannelSelected(0) && IsChannelSelected(1) && IsChannelSelected(2) && !IsChannelSelected(3) &&
                              CountMixerChannelsWithFlag(7) == 3;
                   });
        Screenshot("mixer-window-selected");

        // The first strip's name dragged two strips right: the channel moves there.
        std::string firstName;
        // Strips are addressed by position, and the drag changes the positions, so the name is
        // what identifies the channel afterwards.
        velto::test::OnProgramThread([&] { firstName = ChannelName(MixerChannelAt(0)); });
        const POINT name = partPoint(0, kPartName);
        int width = 0;
        velto::test::OnProgramThread([&] { width = Metrics().stripWidth; });
        bool ok = velto::test::Xdotool({"mousemove", std::to_string(name.x), std::to_string(name.y)}) &&
                  velto::test::Xdotool({"mousedown", "1"});
        // Many small moves, as by hand, up to two strip widths. The last one may fall short by up
        // to 11 pixels: a width of 60 ends exactly at 120, a width of 50 at 96.
        for (int dx = 12; ok && dx <= 2 * width; dx += 12) {
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            ok = velto::test::Xdotool({"mousemove", std::to_string(name.x + dx), std::to_string(name.y)});
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        // The name must have arrived at position 2 and left position 0; checking both rules out a
        // channel that was merely copied or that shares its name.
        moved = velto::test::Xdotool({"mouseup", "1"}) && ok && WaitOnProgram([&] {
                    return ChannelName(MixerChannelAt(2)) == firstName && ChannelName(MixerChannelAt(0)) != firstName &&
                           IsChannelSelected(2);
                });
        Screenshot("mixer-window-moved");

        const POINT play = road::CenterOf(gMixerButtons[2]);
        // Bit 0 has to be set when the test gets here, because the first click is expected to
        // clear it and the second to set it again.
        playOff = road::ClickAt(play.x, play.y) && WaitOnProgram([] { return (gMixerAutomationSwitches & 1) == 0; });
        playOn = road::ClickAt(play.x, play.y) && WaitOnProgram([] { return (gMixerAutomationSwitches & 1) != 0; });

        int ports = 0;
        velto::test::OnProgramThread([&] {
            // The options are set before the count, so that the items counted are those of the
            // menu with the Layers entry.
            gPortMenuOptions = kPortMenuLayers;
            ports = CountPortMenuItems();
        });
        const POINT port = partPoint(1, kPartPort);
        // The entry for the dialog comes right after the ports, hence ports + 1. The point is that
        // of the second strip, which is why the dialog's channel is checked against 1.
        layers = road::ClickAt(port.x, port.y) && road::PickPopupItem(port, ports + 1, true) &&
                 WaitUntil([] { return road::ShownDialog("Layers") != nullptr; });
        velto::test::OnProgramThread([&] { layersChannel = gLayersChannel == 1; });
        Screenshot("mixer-window-layers");
        // Waits until the dialog is gone before the window commands are posted.
        layersClosed = road::Key("Escape") && WaitUntil([] { return road::ShownDialog("Layers") == nullptr; });

        // One command switches both ways: it is posted here to float the window and again below to
        // dock it.
        PostMessageA(gMainWindow, WM_COMMAND, 1416, 0);
        floated = WaitOnProgram([] { return IsMixerFloating() && IsWindowVisible(gMixerWindow->window); }) &&
                  velto::test::WaitUntilOnScreen(gMixerWindow->window);
        velto::test::OnProgramThread([&] {
            floatButtons = true;
            // The buttons have to be children of the floating window, not just exist. The handle
            // is tested before GetParent is asked, and one failure keeps the result false to the
            // end of the loop.
            for (HWND b : gMixerButtons) floatButtons = floatButtons && b && GetParent(b) == gMixerWindow->window;
            floatButtons = floatButtons && gMixerWindow->horizontalScrollBar;
        });
        Screenshot("mixer-window-floating");
        PostMessageA(gMainWindow, WM_COMMAND, 1416, 0);
        // Asks for the window to be visible as well, so a mixer that docks but stays hidden fails.
        docked = WaitOnProgram([] { return !IsMixerFloating() && IsWindowVisible(gMixerWindow->window); });
        PostMessageA(gMainWindow, WM_CLOSE, 0, 0);
    });

    ASSERT_TRUE(started);
    EXPECT_EQ(rc, 0);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(selected);
    EXPECT_TRUE(moved);
    EXPECT_TRUE(playOff);
    EXPECT_TRUE(playOn);
    EXPECT_TRUE(layers);
    EXPECT_TRUE(layersChannel);
    EXPECT_TRUE(layersClosed);
    EXPECT_TRUE(floated);
    EXPECT_TRUE(floatButtons);
    EXPECT_TRUE(docked);
}
