// The score edits its song and follows it in the whole program, on a real display with a JACK
// server: in a song that lilypond wrote (four bars of 4/4 in C, then 3/4 in D), a click on the
// F sharp of bar 5 in the Notation window sounds it on the track's output until the button comes
// up, and Backspace takes that note from the track; the staff is notated again from the song (a
// quarter rest in its place) without a rebuild of the score, and Ctrl+Z brings the note back. Then, with the song made long enough for two pages, playing
// from the last bar of the first page moves the play marker beat by beat and shows the second
// page when the play position reaches it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "midi/Engine.h"
#include "midi/MidiClock.h"
#include "midi/Transport.h"
#include "midi/transport/TransportWindow.h"
#include "notation/framework/CZelDoc.h"
#include "notation/framework/NotationBridge.h"
#include "notation/framework/PageView.h"
#include "notation/score/HeadItems.h"
#include "notation/score/Line.h"
#include "notation/score/Page.h"
#include "notation/score/Score.h"
#include "notation/score/Staff.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/SectionFollow.h"
#include "songdb/SongModel.h"
#include "tests/notation/score_points.h"
#include "tests/support/jack_note_sink.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"
#include "tests/support/services.h"

using velto::test::OnProgramThread;

namespace {

constexpr int kWindowsMenu = 3;
constexpr UINT kNotationItem = 130;
// Four bars of 4/4 at 384 to the quarter, then one beat of bar 5.
constexpr SInt32 kFSharpTick = 4 * 4 * 384 + 384 + 1;

bool Eventually(const std::function<bool()>& done) { return velto::test::WaitUntil(done, 20000); }

HWND NotationWindow() { return gNotationWindow ? gNotationWindow->window : nullptr; }

// Read on the program's thread.
template <typename T>
T Read(const std::function<T()>& read)
{
    T value{};
    OnProgramThread([&] { value = read(); });
    return value;
}

bool TrackPlays(int key, SInt32 tick)
{
    const TrackRecord* track = GetNthTrackRecord(0);
    if (!track || !track->events.get())
        return false;
    for (auto* e = reinterpret_cast<SeqEvent*>(*track->events.get()); e->tick != 0;
         e = reinterpret_cast<SeqEvent*>(reinterpret_cast<UInt8*>(e) + EventSize(e)))
        if ((e->status & 0xF0) == 0x90 && e->data[0] == key && static_cast<SInt32>(e->tick) == tick)
            return true;
    return false;
}

std::vector<int> PitchesOfBar(SInt32 bar)
{
    std::vector<int> pitches;
    CZelDoc* doc = CurrentScoreDocument();
    if (!doc || !doc->score || bar >= doc->score->bars.GetCount())
        return pitches;
    for (CBarItem* item = doc->score->GetBar(bar)->Items(); item && item->type != kItemEnd; item = item->NextInBar())
        if (!item->IsDeleted() && item->IsNote()) {
            const auto& note = *static_cast<CRawNote*>(static_cast<CScoreItem*>(item));
            for (SInt16 h = 0; h < note.HeadCount(); ++h)
                pitches.push_back(note.Head(h).pitch);
        }
    return pitches;
}

POINT NotePoint(SInt32 barIndex, int nth) { return ScoreNotePoint(NotationWindow(), barIndex, nth); }

// The note-ons of one key heard since `from`, and its releases (note-ons of velocity 0 or
// note-offs) as 0.
std::vector<int> KeyHeard(const velto::test::NoteSink& sink, size_t from, int key)
{
    std::vector<int> velocities;
    const std::vector<velto::test::NoteSink::Note> notes = sink.Notes();
    for (size_t i = from; i < notes.size(); ++i)
        if (notes[i].key == key && ((notes[i].status & 0xF0) == 0x90 || (notes[i].status & 0xF0) == 0x80))
            velocities.push_back((notes[i].status & 0xF0) == 0x80 ? 0 : notes[i].velocity);
    return velocities;
}

bool ClickTransport(int control)
{
    POINT p{0, 0};
    OnProgramThread([&] {
        const Rect r = TransportControlRect(control);
        p = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(gTransportWindow->window, &p);
    });
    return velto::test::ClickAt(p.x, p.y);
}

// With VELTO_SCREENSHOTS naming a folder, a picture of the screen goes there.
void Screenshot(const std::string& name)
{
    velto::test::WaitUntilOnScreen(NotationWindow());
    if (const char* folder = std::getenv("VELTO_SCREENSHOTS"))
        velto::test::RunCommand({"import", "-window", "root", std::string(folder) + "/" + name + ".png"});
}

}  // namespace

TEST(ScoreEditsInTheProgram, BackspaceDeletesTheNoteChosenInTheScoreUndoBringsItBackAndThePageFollowsThePlay)
{
    velto::test::JackServer server(48000, 256);
    ASSERT_TRUE(server.running()) << server.failure();
    velto::test::XvfbDisplay display(1280, 1000);
    ASSERT_TRUE(display.running());
    velto::test::NoteSink sink(true);
    ASSERT_TRUE(sink.open());
    bool listening = false, sounded = false;
    int fSharpVelocity = -1;
    std::vector<int> fSharpHeard;

    bool shown = false, chosen = false, deleted = false, restored = false, twoPages = false;
    bool marked = false, paged = false, inverted = false, stopped = false;
    UInt32 rebuildsBefore = 0, rebuildsAfter = 0, renotationsBefore = 0, renotationsAfter = 0;
    std::vector<int> barFive;
    SInt16 lastOfFirst = -1, firstOfSecond = -1;
    const std::string song = velto::test::Fixture("notation/lilypond/change.mid").string();
    // A first start with a JACK server opens Audio Setup before start-up ends: it is cancelled.
    std::thread escaper([] { velto::test::EscapeDialogsUntil([] { return gStartupComplete; }); });
    velto::test::RunProgram(song, [&] {
        shown = velto::test::ClickMenuCommand(gMainWindow, kWindowsMenu, kNotationItem) &&
                Eventually([] { return Read<bool>([] { return IsScoreReady() && gScoreBuilt && PitchesOfBar(4).size() == 3; }); });
        if (!shown)
            return;
        velto::test::WaitUntilOnScreen(NotationWindow());
        listening = sink.ConnectProgram() > 0;
        fSharpVelocity = Read<int>([] {
            CZelDoc* doc = CurrentScoreDocument();
            for (CBarItem* item = doc->score->GetBar(4)->Items(); item && item->type != kItemEnd; item = item->NextInBar())
                if (!item->IsDeleted() && item->IsNote() && static_cast<CRawNote*>(static_cast<CScoreItem*>(item))->Head(0).pitch == 66)
                    return static_cast<int>(static_cast<CRawNote*>(static_cast<CScoreItem*>(item))->Head(0).velocity);
            return -1;
        });
        const size_t heardBefore = sink.Count();

        // A click on the F sharp chooses it in the score and in the sequencer, and sounds it on
        // the track's output while the button is down.
        const POINT fSharp = NotePoint(4, 1);
        chosen = velto::test::ClickAt(fSharp.x, fSharp.y) && Eventually([] {
                     return Read<bool>([] {
                         const TrackRecord* t = GetNthTrackRecord(0);
                         for (auto* e = reinterpret_cast<SeqEvent*>(*t->events.get()); e->tick != 0;
                              e = reinterpret_cast<SeqEvent*>(reinterpret_cast<UInt8*>(e) + EventSize(e)))
                             if (static_cast<SInt32>(e->tick) == kFSharpTick && (e->flags & kEventSelected))
                                 return true;
                         return false;
                     });
                 });
        Screenshot("score-edit-chosen");
        sounded = velto::test::WaitUntil([&] { return (fSharpHeard = KeyHeard(sink, heardBefore, 66)).size() >= 2; }, 5000);
        if (!chosen)
            return;
        OnProgramThread([&] {
            rebuildsBefore = gScoreRebuilds;
            renotationsBefore = gScoreTrackRenotations;
        });
        // Backspace takes it from the track; the staff is notated again at the next paint.
        deleted = velto::test::WaitUntilKeyboardIn(gMainWindow) && velto::test::Xdotool({"key", "BackSpace"}) &&
                  Eventually([&] {
                      return Read<bool>([&] {
                          barFive = PitchesOfBar(4);
                          rebuildsAfter = gScoreRebuilds;
                          renotationsAfter = gScoreTrackRenotations;
                          return !TrackPlays(66, kFSharpTick) && barFive.size() == 2;
                      });
                  });
        Screenshot("score-edit-deleted");
        // Ctrl+Z (Edit > Undo) gives the track its note back, and the score shows it again.
        restored = velto::test::Xdotool({"key", "ctrl+z"}) && Eventually([] {
                       return Read<bool>([] { return TrackPlays(66, kFSharpTick) && PitchesOfBar(4).size() == 3; });
                   });
        Screenshot("score-edit-restored");

        // Sixty bars: the score takes more than one page.
        OnProgramThread([] {
            ConductorState state;
            SetSectionLength(BarsToTicksIn(gCurrentSection, &state, 60));
            InvalidateRect(NotationWindow(), nullptr, FALSE);
        });
        twoPages = Eventually([&] {
            return Read<bool>([&] {
                CZelDoc* doc = CurrentScoreDocument();
                if (!doc || !doc->score || gScoreStale || doc->score->pages.GetCount() < 2)
                    return false;
                const CPage* first = doc->score->GetPage(0);
                const CLine* last = doc->score->GetLine(first->firstLine + first->lineCount - 1);
                lastOfFirst = static_cast<SInt16>(last->firstBar + last->barCount - 1);
                firstOfSecond = static_cast<SInt16>(lastOfFirst + 1);
                return true;
            });
        });
        if (!twoPages)
            return;
        // The play position goes to the last bar of the first page, and the Transport's Play runs.
        OnProgramThread([&] {
            ConductorState state;
            LocatePlayPosition(BarsToTicksIn(gCurrentSection, &state, lastOfFirst));
        });
        ClickTransport(kTransportButton1);
        marked = Eventually([&] { return Read<bool>([&] { return gPlayBar == lastOfFirst && CurrentScoreDocument()->currentPage == 0; }); });
        Screenshot("score-follow-first-page");
        paged = Eventually([&] {
            return Read<bool>([&] {
                CZelDoc* doc = CurrentScoreDocument();
                return gPlayBar == firstOfSecond && doc->currentPage == 1 &&
                       doc->statusBar->NumericValue(CStatusBar::kPageNumber) == 2;
            });
        });
        // The marker inverts the white paper around the first beat: most of it turns dark.
        inverted = paged && Eventually([&] {
            RECT marker{};
            OnProgramThread([&] {
                CZelDoc* doc = CurrentScoreDocument();
                CPagePane* page = doc->mainPane->GetPagePane();
                const Rect r = page->PlayMarkerRect(gPlayBar, gPlayBeat);
                const LongRect frame = page->GetFrame();
                const Point at = page->FrameToWindow({frame.top, frame.left});
                POINT origin{at.h, at.v};
                ClientToScreen(NotationWindow(), &origin);
                const CPage* shown = doc->score->GetPage(doc->currentPage);
                marker = RECT{origin.x - shown->paper.left + r.left, origin.y - shown->paper.top + r.top,
                              origin.x - shown->paper.left + r.right, origin.y - shown->paper.top + r.bottom};
            });
            const int width = marker.right - marker.left, height = marker.bottom - marker.top;
            if (width <= 0 || height <= 0)
                return false;
            const std::vector<long> pixels = velto::test::ScreenPixels(marker.left, marker.top, width, height);
            const auto dark = std::count_if(pixels.begin(), pixels.end(), [](long px) { return px >= 0 && (px & 0xFF) < 0x60; });
            return dark * 4 > static_cast<long>(pixels.size()) * 3;
        });
        Screenshot("score-follow-second-page");
        ClickTransport(kTransportButton1 + 1);
        stopped = Eventually([] { return Read<bool>([] { return !gTransportRunning; }); });
    }, false, 2000);
    escaper.join();

    ASSERT_TRUE(shown) << "Windows > Notation shows the song's score";
    ASSERT_TRUE(chosen) << "a click on the F sharp selects it in the sequencer";
    EXPECT_TRUE(listening) << "a listener on the program's MIDI outputs";
    EXPECT_TRUE(sounded) << "the click sounds the F sharp";
    EXPECT_GT(fSharpVelocity, 0);
    EXPECT_EQ(fSharpHeard, (std::vector<int>{fSharpVelocity, 0})) << "its velocity, then its release";
    EXPECT_TRUE(deleted) << "Backspace takes the note from the track and the staff loses it";
    EXPECT_EQ(barFive, (std::vector<int>{62, 69}));
    EXPECT_EQ(rebuildsAfter, rebuildsBefore) << "the score is not built again for the edit";
    EXPECT_EQ(renotationsAfter, renotationsBefore + 1) << "the edited track alone is notated again";
    EXPECT_TRUE(restored) << "Undo brings the note back to the track and the score";
    ASSERT_TRUE(twoPages) << "sixty bars take two pages";
    EXPECT_TRUE(marked) << "the marker stands in the bar that plays, on the first page";
    EXPECT_TRUE(paged) << "the second page is shown when the play position reaches it, and the status bar says so";
    EXPECT_TRUE(inverted) << "the marker is drawn inverted around the beat that plays";
    EXPECT_TRUE(stopped);
}
