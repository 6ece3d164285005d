// The Transport window's counters, tempo slider, cue points and transport keys in the whole
// program on a real display: the counter parts are typed (Tab and Shift+Tab go round the parts,
// Escape leaves the bar alone, a beat past the bar's end is held to it) and dragged, the SMPTE
// counter locates by time, the slider scales the tempo and the tempo field resets the scale, cue
// points are stored and recalled with the set-cue button and the lights, the bar-step,
// bar-entry and play keys act, and a song opened again shows the tempo it was saved with.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "editors/conductor/ConductorDialogs.h"
#include "editors/sequence/TransportEntry.h"
#include "midi/ExternalSync.h"
#include "midi/MidiClock.h"
#include "midi/Scheduler.h"
#include "midi/Transport.h"
#include "midi/transport/TempoControl.h"
#include "midi/transport/TransportDisplays.h"
#include "midi/transport/TransportWindow.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/CurrentDocument.h"
#include "shell/FieldEntry.h"
#include "shell/FloatingWindows.h"
#include "shell/MenuBar.h"
#include "shell/MenuState.h"
#include "shell/WindowLayout.h"
#include "shell/PopupMenu.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/OpenSave.h"
#include "songdb/SongFile.h"
#include "songdb/SongModel.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"
#include "tests/support/services.h"

namespace {

using velto::test::OnProgramThread;
using velto::test::Xdotool;

bool Eventually(const std::function<bool()>& done) { return velto::test::WaitUntil(done, 20000); }

constexpr SInt32 kBar = 1152, kBeat = 384;
SInt32 BarTick(int bar) { return 1 + (bar - 1) * kBar; }

template <typename T>
T Read(const std::function<T()>& f)
{
    T v{};
    OnProgramThread([&] { v = f(); });
    return v;
}

SInt32 Position() { return Read<SInt32>([] { return SInt32(gPlayPosition.tick); }); }

bool PositionBecomes(SInt32 tick) { return Eventually([&] { return Position() == tick; }); }

// The part of the field being typed into (-1 when none is open).
int OpenPart()
{
    return Read<int>([] {
        return IsFieldEntryActive() ? static_cast<int>(reinterpret_cast<intptr_t>(gFieldEntry.context)) : -1;
    });
}

POINT Screen(const Rect& r, int dx = 0)
{
    POINT p{(r.left + r.right) / 2 + dx, (r.top + r.bottom) / 2};
    OnProgramThread([&] { ClientToScreen(gTransportWindow->window, &p); });
    return p;
}

POINT PartPoint(int part)
{
    Rect r{};
    OnProgramThread([&] { r = CounterPartRect(part); });
    return Screen(r);
}

POINT ControlPoint(int control)
{
    Rect r{};
    OnProgramThread([&] { r = TransportControlRect(control); });
    return Screen(r);
}

// The pointer is moved off the point first: a synchronised move onto the point where it already
// rests would wait for a motion that never comes.
bool Click(POINT p)
{
    return Xdotool({"mousemove", std::to_string(p.x + 4), std::to_string(p.y + 4)}) && velto::test::ClickAt(p.x, p.y);
}
bool Key(const char* name) { return Xdotool({"key", name}); }

std::vector<long> Pixels(int control)
{
    Rect r{};
    OnProgramThread([&] { r = TransportControlRect(control); });
    POINT p{r.left, r.top};
    OnProgramThread([&] { ClientToScreen(gTransportWindow->window, &p); });
    return velto::test::ScreenPixels(p.x, p.y, r.right - r.left, r.bottom - r.top);
}

}  // namespace

TEST(TransportEntryXvfb, CountersSliderCuePointsAndKeysLocateAndScale)
{
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    // A waltz: 3/4 at 144 BPM, 384 ticks a beat, 1152 a bar.
    const std::string song = velto::test::Fixture("smf/lilypond_waltz.mid").string();

    bool started = false, typedBar = false, heldBeat = false, escaped = false, tabbed = false, backTabbed = false;
    bool typedClock = false, dragged = false, smpte = false, slid = false, reset = false, stored = false;
    bool recalled = false, emptyRecall = false, lightLit = false, stepped = false, steppedBack = false;
    bool sliderShown = false, cueLoop = false, recordLoop = false, syncChosen = false;
    bool barEntry = false, backquote = false, keypadEnter = false;
    int dragBeat = 0, openAfterTab = -1, openAfterBackTab = -1;
    UInt16 slidTempo = 0, expectedSlid = 0, resetTempo = 0;
    SInt32 smpteTick = 0, expectedSmpte = 0;
    velto::test::RunProgram("\"" + song + "\"", [&] {
        started = Eventually([] {
            return Read<bool>([] {
                return gCurrentSection && gCurrentSection->lengthTicks > 1000 && gTransportWindow &&
                       IsWindowVisible(gTransportWindow->window);
            });
        }) && velto::test::WaitUntilOnScreen(gTransportWindow->window);
        if (!started) return;

        // The bar part typed: the song locates at bar 3's start.
        typedBar = Click(PartPoint(kCounterBar)) && Xdotool({"type", "3"}) && Key("Return") && PositionBecomes(BarTick(3));
        // A beat past the 3/4 bar's end is held to its third beat.
        heldBeat = Click(PartPoint(kCounterBeat)) && Xdotool({"type", "9"}) && Key("Return") &&
                   PositionBecomes(BarTick(3) + 2 * kBeat);
        // Escape leaves the bar where it is.
        escaped = Click(PartPoint(kCounterBar)) && Xdotool({"type", "7"}) && Key("Escape") &&
                  Eventually([] { return OpenPart() < 0; }) && Position() == BarTick(3) + 2 * kBeat;
        // Tab from the clock goes to the bar, Shift+Tab back to the clock.
        typedClock = Click(PartPoint(kCounterClock)) && Xdotool({"type", "100"}) && Key("Tab") &&
                     PositionBecomes(BarTick(3) + 2 * kBeat + 100);
        tabbed = Eventually([] { return OpenPart() == kCounterBar; });
        openAfterTab = OpenPart();
        backTabbed = Key("shift+Tab") && Eventually([] { return OpenPart() == kCounterClock; });
        openAfterBackTab = OpenPart();
        Key("Escape");
        Eventually([] { return OpenPart() < 0; });

        // The beat part dragged upwards stops at the bar's last beat.
        const POINT beat = PartPoint(kCounterBeat);
        dragged = velto::test::DragThrough({{beat.x, beat.y}, {beat.x, beat.y - 15}, {beat.x, beat.y - 40}});
        auto beatNow = [] {
            return Read<int>([] {
                SInt32 bar = 0, b = 0, clock = 0;
                TicksToBarBeatTick(gPlayPosition.tick, &bar, &b, &clock);
                return static_cast<int>(b) + 1;
            });
        };
        Eventually([&] { return beatNow() == 3; });
        dragBeat = beatNow();

        // The SMPTE seconds typed: 2 s from the start at 144 BPM.
        expectedSmpte = Read<SInt32>([] {
            SmpteTime t;
            t.seconds = 2;
            const SInt32 ticks = SubframesToTicks(static_cast<SInt32>(SmpteToSubframes(t) - gSmpteStart));
            return ticks > 1 ? ticks + 1 : 1;
        });
        OnProgramThread([] { LocatePlayPosition(1); });
        smpte = Click(PartPoint(kCounterSeconds)) && Xdotool({"type", "2"}) && Key("Return") &&
                Eventually([&] { return Position() == expectedSmpte; });
        smpteTick = Position();

        // The slider dragged to three quarters of its track scales the tempo to that position's.
        sliderShown = Read<int>([] { return TempoSliderRange(); }) > 0;
        if (sliderShown) {
            Rect track{};
            SInt16 range = 0;
            OnProgramThread([&] {
                track = TransportControlRect(kTransportSlider);
                range = TempoSliderRange();
            });
            const POINT from = Screen(track), to = Screen(track, range / 4);
            expectedSlid = Read<UInt16>([&] {
                return TempoForSliderPosition(static_cast<SInt16>((track.right - track.left) / 2 + range / 4), range);
            });
            slid = velto::test::DragThrough({{from.x, from.y}, {to.x - 5, to.y}, {to.x, to.y}}) &&
                   Eventually([&] {
                       const UInt16 t = Read<UInt16>([] { return GetScaledTempo(); });
                       return t + 30 >= expectedSlid && t <= expectedSlid + 30;
                   });
            slidTempo = Read<UInt16>([] { return GetScaledTempo(); });
            // The tempo field puts the scale back to 1.0.
            reset = Click(ControlPoint(kTransportTempoField)) &&
                    Eventually([] { return Read<bool>([] { return GetScaledTempo() == 1440; }); });
            resetTempo = Read<UInt16>([] { return GetScaledTempo(); });
        }

        // A cue range stored into cue point 1 with the set-cue button, recalled after moving on.
        OnProgramThread([&] {
            InitTimeRecord(&gCueStart, BarTick(2));
            InitTimeRecord(&gCueEnd, BarTick(4));
        });
        const std::vector<long> dark = Pixels(kTransportCueLight1);
        stored = Click(ControlPoint(kTransportSetCue)) &&
                 Eventually([] { return Read<bool>([] { return (gCuePointMask & kSetCueMode) != 0; }); }) &&
                 Click(ControlPoint(kTransportCueLight1)) && Eventually([] {
                     return Read<bool>([] { return IsCuePointStored(0) && !(gCuePointMask & kSetCueMode); });
                 });
        lightLit = Eventually([&] { return Pixels(kTransportCueLight1) != dark; });
        OnProgramThread([] {
            LocatePlayPosition(BarTick(6));
            if (SeqEvent* e = GetTrackEvents()) e->flags |= kEventSelected;  // a note picked before
        });
        recalled = Click(ControlPoint(kTransportCueLight1)) && PositionBecomes(BarTick(2)) && Read<bool>([&] {
                       const SeqEvent* e = GetTrackEvents();
                       return SInt32(gSelectionStart.tick) == BarTick(2) && SInt32(gSelectionEnd.tick) == BarTick(4) &&
                              e && !(e->flags & kEventSelected);
                   });
        // An empty cue point moves nothing.
        Click(ControlPoint(kTransportCueLight1 + 1));
        emptyRecall = Read<bool>([] { return !IsCuePointStored(1); }) && Position() == BarTick(2);

        // '+' and '-' step by bars; Ctrl+. opens the bar part at the bar's start.
        OnProgramThread([] { LocatePlayPosition(BarTick(2) + 10); });
        stepped = Key("plus") && PositionBecomes(BarTick(3));
        steppedBack = Key("minus") && PositionBecomes(BarTick(2)) && Key("minus") && PositionBecomes(BarTick(1));
        OnProgramThread([] { LocatePlayPosition(BarTick(4) + 500); });
        barEntry = Key("ctrl+period") && Eventually([] { return OpenPart() == kCounterBar; }) &&
                   Position() == BarTick(4);
        Key("Escape");
        Eventually([] { return OpenPart() < 0; });

        // The loop switches toggle and light; the sync field's pop-up sets the song's sync mode.
        const std::vector<long> cueLoopOff = Pixels(kTransportCueLoop);
        cueLoop = Click(ControlPoint(kTransportCueLoop)) &&
                  Eventually([] { return Read<bool>([] { return gCueLoop == 1 && (gTransportSwitches & kSwitchCueLoop); }); }) &&
                  Eventually([&] { return Pixels(kTransportCueLoop) != cueLoopOff; }) &&
                  Click(ControlPoint(kTransportCueLoop)) && Eventually([] { return Read<bool>([] { return gCueLoop == 0; }); });
        recordLoop = Click(ControlPoint(kTransportRecordLoop)) &&
                     Eventually([] { return Read<bool>([] { return (gTransportSwitches & kSwitchRecordLoop) != 0; }); }) &&
                     Click(ControlPoint(kTransportRecordLoop)) &&
                     Eventually([] { return Read<bool>([] { return (gTransportSwitches & kSwitchRecordLoop) == 0; }); });
        const POINT sync = ControlPoint(kTransportSync);
        const std::vector<long> internalSync = Pixels(kTransportSync);
        PopupLayout layout{};
        syncChosen = Click(sync) && Eventually([&] {
            layout = Read<PopupLayout>([] { return CurrentPopupLayout(); });
            return layout.running;
        });
        if (syncChosen) {
            // The pop-up stands with its checked item, "Internal Sync", at the press.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            syncChosen = Click(POINT{sync.x, sync.y + layout.rowHeight}) &&
                         Eventually([] { return Read<bool>([] { return gSongHeader.syncMode == 1; }); }) &&
                         Eventually([&] { return Pixels(kTransportSync) != internalSync; });
        }

        // Back to internal sync for the keys that play.
        OnProgramThread([] { gSongHeader.syncMode = 0; });

        // The backquote and the keypad's Enter play and stop.
        auto running = [] { return Read<bool>([] { return gTransportRunning != 0; }); };
        backquote = Key("grave") && Eventually(running) && Key("grave") && Eventually([&] { return !running(); });
        keypadEnter = Key("KP_Enter") && Eventually(running) && Key("KP_Enter") && Eventually([&] { return !running(); });
    }, false);

    ASSERT_TRUE(started);
    EXPECT_TRUE(typedBar);
    EXPECT_TRUE(heldBeat);
    EXPECT_TRUE(escaped);
    EXPECT_TRUE(typedClock);
    EXPECT_TRUE(tabbed) << openAfterTab;
    EXPECT_TRUE(backTabbed) << openAfterBackTab;
    EXPECT_TRUE(dragged);
    EXPECT_EQ(dragBeat, 3);
    EXPECT_TRUE(smpte) << smpteTick << " " << expectedSmpte;
    // 2 s at 144 BPM is 4.8 beats.
    EXPECT_NEAR(expectedSmpte, 1 + 4.8 * kBeat, 3);
    // The default scheme shows the slider.
    EXPECT_TRUE(sliderShown);
    if (sliderShown) {
        EXPECT_TRUE(slid);
        EXPECT_NEAR(slidTempo, expectedSlid, 30) << "slid to " << slidTempo;
        EXPECT_GT(slidTempo, 1440);
        EXPECT_TRUE(reset) << resetTempo;
    }
    EXPECT_TRUE(stored);
    EXPECT_TRUE(lightLit);
    EXPECT_TRUE(recalled);
    EXPECT_TRUE(emptyRecall);
    EXPECT_TRUE(stepped);
    EXPECT_TRUE(steppedBack);
    EXPECT_TRUE(barEntry);
    EXPECT_TRUE(cueLoop);
    EXPECT_TRUE(recordLoop);
    EXPECT_TRUE(syncChosen);
    EXPECT_TRUE(backquote);
    EXPECT_TRUE(keypadEnter);
}

// Switches > Float Transport Window: the Transport leaves the frame for a window of its own at the
// same place on the screen, works there (its counter typed into, without taking the front from
// the document window) and comes back into the frame at its place.
TEST(TransportEntryXvfb, TheTransportFloatsAboveTheFrameAndComesBack)
{
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    const std::string song = velto::test::Fixture("smf/lilypond_waltz.mid").string();
    bool started = false, floated = false, marked = false, typed = false, docked = false;
    RECT before{}, floating{}, after{}, clientBefore{}, clientFloating{};
    WindowRecord* frontBefore = nullptr;
    WindowRecord* frontAfter = nullptr;
    WindowRecord* transport = nullptr;
    bool ownedByFrame = false, childAgain = false;
    SInt16 floatingDepth = -1;
    auto rects = [](RECT* outer, RECT* client) {
        OnProgramThread([&] {
            GetWindowRect(gTransportWindow->window, outer);
            if (client) GetClientRect(gTransportWindow->window, client);
        });
    };
    velto::test::RunProgram("\"" + song + "\"", [&] {
        started = Eventually([] {
            return Read<bool>([] {
                return gCurrentSection && gCurrentSection->lengthTicks > 1000 && gTransportWindow &&
                       IsWindowVisible(gTransportWindow->window);
            });
        }) && velto::test::WaitUntilOnScreen(gTransportWindow->window);
        if (!started) return;
        rects(&before, &clientBefore);

        floated = velto::test::ClickMenuCommand(gMainWindow, 4, 1415) && Eventually([] {
            return Read<bool>([] { return IsTransportFloating() && IsWindowVisible(gTransportWindow->window); });
        }) && velto::test::WaitUntilOnScreen(Read<HWND>([] { return gTransportWindow->window; }));
        if (!floated) return;
        rects(&floating, &clientFloating);
        frontBefore = Read<WindowRecord*>([] { return FrontWindowRecord(); });
        transport = Read<WindowRecord*>([] { return gTransportWindow; });
        OnProgramThread([&] {
            ownedByFrame = GetParent(gTransportWindow->window) == gMainWindow &&
                           !(GetWindowLongA(gTransportWindow->window, GWL_STYLE) & WS_CHILD);
            UpdateMenuState();
            marked = GetMenuState(MenuHandleForId(kSwitchesMenuId), 1415, MF_BYCOMMAND) & MF_CHECKED;
            // The layout saves it as standing in front of the frame's windows.
            floatingDepth = GetWindowZOrderDepth(gTransportWindow->port);
            velto::win32::SnapshotWindowPng(gTransportWindow->window, "transport-floating.png");
        });
        typed = Click(PartPoint(kCounterBar)) && Xdotool({"type", "4"}) && Key("Return") && PositionBecomes(BarTick(4));
        frontAfter = Read<WindowRecord*>([] { return FrontWindowRecord(); });

        docked = velto::test::ClickMenuCommand(gMainWindow, 4, 1415) && Eventually([] {
            return Read<bool>([] { return !IsTransportFloating() && IsWindowVisible(gTransportWindow->window); });
        });
        if (!docked) return;
        rects(&after, nullptr);
        OnProgramThread([&] {
            childAgain = GetParent(gTransportWindow->window) == gMainWindow &&
                         (GetWindowLongA(gTransportWindow->window, GWL_STYLE) & WS_CHILD);
        });
    }, false);
    ASSERT_TRUE(started);
    ASSERT_TRUE(floated);
    EXPECT_TRUE(ownedByFrame);
    EXPECT_TRUE(marked);
    EXPECT_EQ(floatingDepth, 0);
    EXPECT_EQ(floating.left, before.left);
    EXPECT_EQ(floating.top, before.top);
    EXPECT_EQ(clientFloating.right, clientBefore.right);
    EXPECT_EQ(clientFloating.bottom, clientBefore.bottom);
    EXPECT_TRUE(typed);
    EXPECT_NE(frontBefore, transport);
    EXPECT_EQ(frontAfter, frontBefore);
    ASSERT_TRUE(docked);
    EXPECT_TRUE(childAgain);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
}

// A song saved at another tempo and opened again: the Transport shows the saved tempos at once,
// while the song stands, and the song plays at them. The tempo is changed once by its scale (the
// song tempo field keeps the song's own tempo) and once by the song tempo itself (the conductor's
// tempo then differs from the tempo the section started with).
TEST(TransportEntryXvfb, AReopenedSongShowsItsSavedTempoBeforeItPlays)
{
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    const std::string song = velto::test::Fixture("smf/lilypond_waltz.mid").string();
    struct Case {
        const char* name;
        void (*change)();
        SInt32 songTempo, scaledTempo;  // shown after the reopening
    };
    const Case cases[] = {
        {"144 BPM scaled to 72", [] { SetScaledTempo(720, false); }, 1440, 720},
        {"the song tempo set to 60", [] { ApplySongTempo(600); }, 600, 600},
    };
    struct Seen {
        bool written = false, reopened = false, shown = false, played = false;
        SInt32 songDrawn = 0, scaledDrawn = 0;
        UInt16 playedScaled = 0;
    };
    Seen seen[2];
    bool started = false;
    velto::test::RunProgram("\"" + song + "\"", [&] {
        started = Eventually([] {
            return Read<bool>([] {
                return gCurrentSection && gCurrentSection->lengthTicks > 1000 && gTransportWindow &&
                       IsWindowVisible(gTransportWindow->window);
            });
        }) && velto::test::WaitUntilOnScreen(gTransportWindow->window);
        for (size_t n = 0; started && n < 2; ++n) {
            const Case& c = cases[n];
            Seen& r = seen[n];
            const std::string saved = (velto::test::TestHome() / ("Tempo" + std::to_string(n) + ".bysq")).string();
            FSSpec spec{};
            spec.name[0] = static_cast<UInt8>(saved.size());
            std::memcpy(spec.name + 1, saved.data(), saved.size());
            // The change saved, then taken back (144 BPM, unscaled) before the file is opened.
            OnProgramThread([&] {
                ApplyTempoScale(kUnityTempoScale);
                c.change();
                r.written = WriteSongFile(&spec) == noErr;
                ApplySongTempo(1440);
                ApplyTempoScale(kUnityTempoScale);
                gDocumentDirty = 0;
            });
            if (!r.written || !Eventually([] {
                    return Read<bool>([] { return gTempoDrawn == 1440 && gScaledTempoDrawn == 1440; });
                }))
                continue;
            OnProgramThread([&] {
                RequestOpenDocument(&spec, kOpenNow, false);
                RebuildAfterLoad(true);
                r.reopened = gCurrentSection && gCurrentSection->lengthTicks > 1000 && !gTransportRunning;
            });
            if (!r.reopened) continue;
            r.shown = Eventually([&] {
                return Read<bool>([&] { return gTempoDrawn == c.songTempo && gScaledTempoDrawn == c.scaledTempo; });
            });
            OnProgramThread([&] {
                r.songDrawn = gTempoDrawn;
                r.scaledDrawn = gScaledTempoDrawn;
            });
            r.played = Key("space") && Eventually([] { return Read<bool>([] { return gTransportRunning != 0; }); });
            r.playedScaled = Read<UInt16>([] { return GetScaledTempo(); });
            Key("space");
            Eventually([] { return Read<bool>([] { return gTransportRunning == 0; }); });
        }
    }, false);
    ASSERT_TRUE(started);
    for (size_t n = 0; n < 2; ++n) {
        SCOPED_TRACE(cases[n].name);
        ASSERT_TRUE(seen[n].written);
        ASSERT_TRUE(seen[n].reopened);
        EXPECT_TRUE(seen[n].shown) << "song tempo " << seen[n].songDrawn << ", scaled " << seen[n].scaledDrawn;
        EXPECT_TRUE(seen[n].played);
        EXPECT_EQ(seen[n].playedScaled, cases[n].scaledTempo);
    }
}
