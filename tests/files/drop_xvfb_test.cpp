// A song file dropped on the program from another program: the test is that other program, an
// X client that drags a file to the frame window by the XDND protocol (enter, position, drop,
// and the file's URI handed over through the XdndSelection selection).

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <unistd.h>

#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "songdb/OpenSave.h"
#include "songdb/SongFile.h"
#include "songdb/SongModel.h"
#include "tests/files/files_test_util.h"
#include "tests/songdb/song_builder.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"

using namespace files_test;

namespace {

// Drags `uri` from a window of our own onto the target window at a root point and drops it;
// true once the target said it took the drop (XdndFinished).
bool DropUri(unsigned long target, const std::string& uri, int x, int y)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    const Window root = DefaultRootWindow(d);
    const Window source = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
    auto atom = [d](const char* name) { return XInternAtom(d, name, False); };
    const Atom aware = atom("XdndAware"), enter = atom("XdndEnter"), position = atom("XdndPosition"),
               status = atom("XdndStatus"), drop = atom("XdndDrop"), finished = atom("XdndFinished"),
               selection = atom("XdndSelection"), copy = atom("XdndActionCopy"), uriList = atom("text/uri-list");
    // The target's protocol version.
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long version = 0;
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
        send(enter, version << 24, static_cast<long>(uriList), 0, 0);
        send(position, 0, (static_cast<long>(x) << 16) | y, CurrentTime, static_cast<long>(copy));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool dropped = false;
        while (!done && std::chrono::steady_clock::now() < deadline) {
            if (!XPending(d)) {
                usleep(10000);
                continue;
            }
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == ClientMessage && e.xclient.message_type == status && !dropped) {
                if (e.xclient.data.l[1] & 1) {
                    send(drop, 0, CurrentTime, 0, 0);
                    dropped = true;
                } else {
                    send(position, 0, (static_cast<long>(x) << 16) | y, CurrentTime, static_cast<long>(copy));
                }
            } else if (e.type == SelectionRequest) {
                const XSelectionRequestEvent& r = e.xselectionrequest;
                XEvent reply{};
                reply.xselection.type = SelectionNotify;
                reply.xselection.display = d;
                reply.xselection.requestor = r.requestor;
                reply.xselection.selection = r.selection;
                reply.xselection.target = r.target;
                reply.xselection.time = r.time;
                reply.xselection.property = None;
                if (r.target == uriList) {
                    const std::string text = uri + "\r\n";
                    XChangeProperty(d, r.requestor, r.property, uriList, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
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

}  // namespace

TEST(DropXvfb, ASongFileDroppedFromAnotherProgramOpens)
{
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    const fs::path folder = Home() / "Dropped";
    fs::create_directories(folder);
    ResetSongForTest();
    BuildCompactRichSong();
    const fs::path song = folder / "FromOutside.bysq";
    FSSpec spec = SpecOf(song);
    ASSERT_EQ(WriteSongFile(&spec), noErr);
    SetSaveChangesAnswerProc([](ConstStr255Param, ConstStr255Param) -> SInt16 { return 3; });
    bool took = false;
    std::string opened;
    velto::test::RunProgram("", [&] {
        std::vector<unsigned long> frames;
        velto::test::WaitUntil([&] {
            frames = velto::test::XWindowsNamed("Velto$");
            return !frames.empty() && velto::test::WaitUntilOnScreen(gMainWindow, 100);
        }, 20000);
        if (frames.empty()) return;
        RECT r{};
        GetWindowRect(gMainWindow, &r);
        took = DropUri(frames.front(), "file://" + song.string(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        velto::test::WaitUntil([&] { return HasDocumentName() && PathOf(gDocumentFile.spec) == song.string(); }, 20000);
        opened = HasDocumentName() ? PathOf(gDocumentFile.spec) : "";
    }, false);
    SetSaveChangesAnswerProc(nullptr);
    EXPECT_TRUE(took);
    EXPECT_EQ(opened, song.string());
}
