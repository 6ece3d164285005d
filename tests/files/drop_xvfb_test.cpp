// Files and texts dropped on the program from another program: the test is that other program,
// an X client that drags to the frame window by the XDND protocol (enter, position, drop, and
// the data handed over through the XdndSelection selection). A song file opens; two songs in
// one drag open in turn; a text becomes the window's text; nothing opens while a modal dialog
// is up.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/RecentFiles.h"
#include "shell/WindowKinds.h"
#include "songdb/OpenSave.h"
#include "songdb/SongFile.h"
#include "songdb/SongModel.h"
#include "tests/files/files_test_util.h"
#include "tests/songdb/song_builder.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"

using namespace files_test;

namespace {

// Drags `payload` of the type `typeName` from a window of our own onto the target window at a
// root point and drops it; true once the target said it took the drop (XdndFinished).
bool DropOffer(unsigned long target, const char* typeName, const std::string& payload, int x, int y)
{
    // The source has its own connection to the display, as another program would, and gives up
    // with false when there is none. From here the order is fixed: read the target's version, own
    // the selection, announce the type, send a position until it is accepted, drop, then serve the
    // data.
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    const Window root = DefaultRootWindow(d);
    // This window is never mapped. It serves as the address for the target's replies and as the
    // selection's owner; client messages sent with an empty event mask reach the client that
    // created the window, so no XSelectInput is needed.
    const Window source = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
    auto atom = [d](const char* name) { return XInternAtom(d, name, False); };
    const Atom aware = atom("XdndAware"), enter = atom("XdndEnter"), position = atom("XdndPosition"),
               status = atom("XdndStatus"), drop = atom("XdndDrop"), finished = atom("XdndFinished"),
               selection = atom("XdndSelection"), copy = atom("XdndActionCopy"), offered = atom(typeName);
    // The target's protocol version.
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long version = 0;
    // One 32-bit item is asked for, and Xlib hands such items over as C longs, hence the cast. A
    // window without XdndAware leaves version at 0, so nothing is sent and the result is false.
    if (XGetWindowProperty(d, target, aware, 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
            Success &&
        data && count == 1)
        version = std::min<long>(5, *reinterpret_cast<long*>(data));
    if (data) XFree(data);
    bool done = false;
    if (version >= 3) {
        XSetSelectionOwner(d, selection, source, CurrentTime);
        auto send = [&](Atom message, long l1, long l2, long l3, long l4) {
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.display = d;
            e.xclient.window = target;
            e.xclient.message_type = message;
            e.xclient.format = 32;
            e.xclient.data.l[0] = static_cast<long>(source);
            e.xclient.data.l[1] = l1;
            e.xclient.data.l[2] = l2;
            e.xclient.data.l[3] = l3;
            e.xclient.data.l[4] = l4;
            XSendEvent(d, target, False, NoEventMask, &e);
            XFlush(d);
        };
        // The version sits in the top byte, so 5 goes out as 0x05000000. The low bit stays 0
        // because the one offered type fits in the message itself.
        send(enter, version << 24, static_cast<long>(offered), 0, 0);
        // The root point is packed into one word: 640, 400 becomes 640 * 65536 + 400 = 41943440.
        send(position, 0, (static_cast<long>(x) << 16) | y, CurrentTime, static_cast<long>(copy));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool dropped = false;
        while (!done && std::chrono::steady_clock::now() < deadline) {
            // XNextEvent would block past the deadline, so it is called only when an event is
            // waiting.
            if (!XPending(d)) {
                usleep(10000);
                continue;
            }
            XEvent e;
            XNextEvent(d, &e);
            // The dropped flag lets later status messages pass unanswered, so a single drop is
            // sent.
            if (e.type == ClientMessage && e.xclient.message_type == status && !dropped) {
                // Bit 0 says the target would take a drop here. While it is clear the position is
                // sent again, until the target agrees or the 20 seconds are over.
                if (e.xclient.data.l[1] & 1) {
                    send(drop, 0, CurrentTime, 0, 0);
                    dropped = true;
                } else {
                    send(position, 0, (static_cast<long>(x) << 16) | y, CurrentTime, static_cast<long>(copy));
                }
            } else if (e.type == SelectionRequest) {
                // The target fetches the data by asking for the selection, which it may do only
                // after the drop, so the loop has to go on running to answer it.
                const XSelectionRequestEvent& r = e.xselectionrequest;
                XEvent reply{};
                reply.xselection.type = SelectionNotify;
                reply.xselection.display = d;
                reply.xselection.requestor = r.requestor;
                reply.xselection.selection = r.selection;
                reply.xselection.target = r.target;
                reply.xselection.time = r.time;
                // None tells the requestor that the conversion failed; it stands unless the asked
                // type is the offered one.
                reply.xselection.property = None;
                if (r.target == offered) {
                    XChangeProperty(d, r.requestor, r.property, offered, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(payload.data()), static_cast<int>(payload.size()));
                    reply.xselection.property = r.property;
                }
                XSendEvent(d, r.requestor, False, NoEventMask, &reply);
                XFlush(d);
            } else if (e.type == ClientMessage && e.xclient.message_type == finished) {
                done = true;
            }
        }
    }
    XDestroyWindow(d, source);
    XCloseDisplay(d);
    return done;
}

bool DropUris(unsigned long target, const std::vector<fs::path>& files, int x, int y)
{
    // The pointer is where a person's drag ends.
    velto::test::Xdotool({"mousemove", std::to_string(x), std::to_string(y)});
    std::string list;
    for (const fs::path& f : files) list += "file://" + f.string() + "\r\n";
    return DropOffer(target, "text/uri-list", list, x, y);
}

// The centre of a program window on the screen.
POINT CentreOf(HWND window)
{
    RECT r{};
    velto::test::OnProgramThread([&] { GetWindowRect(window, &r); });
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

std::string OpenedPath()
{
    std::string path;
    // A document without a name gives an empty path, which equals none of the songs' paths, so the
    // waits for a song go on.
    velto::test::OnProgramThread([&] { path = HasDocumentName() ? PathOf(gDocumentFile.spec) : ""; });
    return path;
}

}  // namespace

TEST(DropXvfb, SongsAndTextsDroppedFromAnotherProgramReachTheWindowUnderThem)
{
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    const fs::path folder = Home() / "Dropped";
    fs::create_directories(folder);
    ResetSongForTest();
    BuildCompactRichSong();
    std::vector<fs::path> songs;
    // The same song in memory is written three times, so only the path tells which file is open.
    for (const char* name : {"FromOutside.bysq", "Second.bysq", "Third.bysq"}) {
        songs.push_back(folder / name);
        FSSpec spec = SpecOf(songs.back());
        ASSERT_EQ(WriteSongFile(&spec), noErr);
    }
    // A fixed answer to the question about unsaved changes keeps the run from waiting for a person
    // when one song replaces another.
    SetSaveChangesAnswerProc([](ConstStr255Param, ConstStr255Param) -> SInt16 { return 3; });
    bool took = false, tookTwo = false, bothOpened = false, tookText = false, dialogUp = false;
    std::string opened, afterTwo, tracksTitle, duringDialog;
    velto::test::RunProgram("", [&] {
        std::vector<unsigned long> frames;
        velto::test::WaitUntil([&] {
            frames = velto::test::XWindowsNamed("Velto$");
            return !frames.empty() && velto::test::WaitUntilOnScreen(gMainWindow, 100);
        }, 20000);
        if (frames.empty()) return;
        // One song on the middle of the frame.
        const POINT middle = CentreOf(gMainWindow);
        took = DropUris(frames.front(), {songs[0]}, middle.x, middle.y);
        velto::test::WaitUntil([&] { return OpenedPath() == songs[0].string(); }, 20000);
        opened = OpenedPath();

        // Two songs in one drag on the Tracks window open one after the other.
        HWND tracks = nullptr;
        velto::test::OnProgramThread([&] {
            if (!gTracksWindow) return;
            tracks = gTracksWindow->window;
            SelectWindowRecord(gTracksWindow);
        });
        if (!tracks) return;
        velto::test::WaitUntilOnScreen(tracks, 8000);
        const POINT onTracks = CentreOf(tracks);
        // The messages still go to the frame's X window; only the point lies on the Tracks window.
        tookTwo = DropUris(frames.front(), {songs[1], songs[2]}, onTracks.x, onTracks.y);
        velto::test::WaitUntil([&] { return OpenedPath() == songs[2].string(); }, 20000);
        afterTwo = OpenedPath();
        velto::test::OnProgramThread([&] {
            char first[kMaxNativePath + 1] = "", second[kMaxNativePath + 1] = "";
            // The open document shows only the last song. The recent list, newest first, shows
            // that Second was opened before Third; its count is tested first so that entry 1 is
            // there to read.
            bothOpened = RecentEntryCount(&gRecentDocuments) >= 2 &&
                         FSSpecToNativePathName(&RecentEntryAt(&gRecentDocuments, 0)->spec, first, sizeof first, 0) == noErr &&
                         FSSpecToNativePathName(&RecentEntryAt(&gRecentDocuments, 1)->spec, second, sizeof second, 0) == noErr &&
                         songs[2].string() == first && songs[1].string() == second;
        });

        // A text becomes the window's text.
        velto::test::OnProgramThread([&] {
            if (!gTracksWindow) return;
            tracks = gTracksWindow->window;
            SelectWindowRecord(gTracksWindow);
        });
        velto::test::WaitUntilOnScreen(tracks, 8000);
        const POINT textAt = CentreOf(tracks);
        velto::test::Xdotool({"mousemove", std::to_string(textAt.x), std::to_string(textAt.y)});
        tookText = DropOffer(frames.front(), "text/plain", "Dropped Text", textAt.x, textAt.y);
        velto::test::WaitUntil([&] {
            char title[64] = "";
            velto::test::OnProgramThread([&] { GetWindowTextA(tracks, title, sizeof title); });
            tracksTitle = title;
            return tracksTitle == "Dropped Text";
        }, 8000);

        // While a modal dialog is up a dropped song opens nothing.
        velto::test::OnProgramThread([] { PostMessageA(gMainWindow, WM_COMMAND, 1590, 0); });
        HWND dialog = nullptr;
        dialogUp = velto::test::WaitUntil([&] {
            velto::test::OnProgramThread([&] { dialog = FindWindowA(nullptr, "Selection Filter: Setup"); });
            return dialog != nullptr;
        }, 8000);
        // On the dialog, and on a part of the frame the dialog leaves free.
        RECT frame{};
        velto::test::OnProgramThread([&] { GetWindowRect(gMainWindow, &frame); });
        // Song 0 differs from the open song 2, so an unwanted opening would show. The results are
        // not kept: a refused drop makes DropOffer wait out its 20 seconds and return false.
        DropUris(frames.front(), {songs[0]}, middle.x, middle.y);
        DropUris(frames.front(), {songs[0]}, frame.left + 30, frame.bottom - 30);
        // This waits for a change that should not come, so a right run uses the whole 1500.
        velto::test::WaitUntil([&] { return OpenedPath() != songs[2].string(); }, 1500);
        duringDialog = OpenedPath();
        if (dialog) velto::test::OnProgramThread([&] { PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0); });
    }, false);
    SetSaveChangesAnswerProc(nullptr);
    EXPECT_TRUE(took);
    EXPECT_EQ(opened, songs[0].string());
    EXPECT_TRUE(tookTwo);
    EXPECT_EQ(afterTwo, songs[2].string());
    EXPECT_TRUE(bothOpened);
    EXPECT_TRUE(tookText);
    EXPECT_EQ(tracksTitle, "Dropped Text");
    EXPECT_TRUE(dialogUp);
    EXPECT_EQ(duringDialog, songs[2].string());
}
