// A drag that leaves the program's window for another program's window on a real X display:
// xdotool's pointer carries it there, and the other program (an X client of the test that
// takes drops by XDND) receives the dragged file as a URI. Items of the list that are not
// files (the program's private entries) never leave the program.

#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "tests/support/screen.h"
#include "tests/support/services.h"

#include <gtest/gtest.h>

// Xlib defines None and Bool as macros, so it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The other program: a window at (x, y) that takes a text/uri-list drop and keeps the text.
class XdndTarget {
public:
    // Opens a connection of its own, so the X server sees a separate client even though it runs in
    // the test's process. If no display opens, no window or thread is made and ok() reports it.
    // The constructor finishes its own Xlib calls before the thread starts, and from then on the
    // thread alone uses the connection until it is joined.
    XdndTarget(int x, int y)
    {
        d_ = XOpenDisplay(nullptr);
        if (!d_) return;
        w_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), x, y, 200, 200, 0, 0, 0xFFFFFF);
        const long version = 5;
        // XdndAware with a protocol version is what tells a drag source that this window takes
        // XDND drops. Format 32 data is passed to Xlib as an array of long, whatever the size of
        // long.
        XChangeProperty(d_, w_, Intern("XdndAware"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&version), 1);
        XSelectInput(d_, w_, PropertyChangeMask | ExposureMask);
        XMapWindow(d_, w_);
        // Waits until the server has handled the requests, so the window is mapped before the
        // constructor returns.
        XSync(d_, False);
        thread_ = std::thread([this] { Run(); });
    }
    ~XdndTarget()
    {
        // The order matters: ask the thread to stop, wait for it, and only then close the
        // connection it was using. Run sees the flag after at most one short sleep when it is
        // idle. Closing the connection also destroys the window.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (d_) XCloseDisplay(d_);
    }
    bool ok() const { return d_ != nullptr; }
    // Written by the thread and polled by the test, hence atomic.
    std::atomic<bool> entered{false}, dropped{false};
    // A plain string, so the test may read it only after it has seen `dropped` true.
    std::string received;  // set before `dropped`

private:
    ::Atom Intern(const char* name) { return XInternAtom(d_, name, False); }
    // Sends a client message to the drag source. XDND messages carry the sender's window in l[0];
    // the other two values depend on the message.
    void Reply(::Window source, ::Atom message, long l1, long l2)
    {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.display = d_;
        e.xclient.window = source;
        e.xclient.message_type = message;
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(w_);
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        // With an empty event mask the server delivers the event to the client that created the
        // window, whatever that client has selected.
        XSendEvent(d_, source, False, NoEventMask, &e);
        XFlush(d_);
    }
    // Follows the target's side of XDND: enter names the source, each position is answered with a
    // status, drop asks for the data, and the notice that the data has arrived leads to reading it
    // and telling the source it is finished.
    void Run()
    {
        const ::Atom enter = Intern("XdndEnter"), position = Intern("XdndPosition"), status = Intern("XdndStatus"),
                     drop = Intern("XdndDrop"), finished = Intern("XdndFinished"), selection = Intern("XdndSelection"),
                     copy = Intern("XdndActionCopy"), uriList = Intern("text/uri-list"), into = Intern("DROPPED");
        ::Window source = 0;
        while (!stop_) {
            // Polls because a blocking XNextEvent would not notice stop_ when no more events come.
            if (!XPending(d_)) {
                usleep(5000);
                continue;
            }
            XEvent e;
            XNextEvent(d_, &e);
            if (e.type == ClientMessage && e.xclient.message_type == enter) {
                // Kept for the whole drag, as the status and finished replies go to this window.
                source = static_cast<::Window>(e.xclient.data.l[0]);
                // l[2] is the first type offered. The flag is assigned, not just set, so an enter
                // that offers something else first turns it back to false.
                entered = static_cast<::Atom>(e.xclient.data.l[2]) == uriList;
            } else if (e.type == ClientMessage && e.xclient.message_type == position) {
                // Status: accepted (bit 0), the copy action in l[4].
                XEvent r{};
                // Built here and not through Reply because a status also needs l[4]. The rectangle
                // in l[2] and l[3] stays zero, which names no area where the source could stop
                // sending positions.
                r.xclient.type = ClientMessage;
                r.xclient.display = d_;
                r.xclient.window = source;
                r.xclient.message_type = status;
                r.xclient.format = 32;
                r.xclient.data.l[0] = static_cast<long>(w_);
                r.xclient.data.l[1] = 1;
                r.xclient.data.l[4] = static_cast<long>(copy);
                XSendEvent(d_, source, False, NoEventMask, &r);
                XFlush(d_);
            } else if (e.type == ClientMessage && e.xclient.message_type == drop) {
                // Only asks for the data: the selection's owner writes it to the DROPPED property
                // of this window, and a SelectionNotify reports that in a later pass of the loop.
                XConvertSelection(d_, selection, uriList, into, w_, CurrentTime);
                XFlush(d_);
            } else if (e.type == SelectionNotify && e.xselection.property == into) {
                ::Atom type = 0;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* data = nullptr;
                // The True deletes the property once it is read. The length limit counts 32-bit
                // units, so 65536 allows 256 KiB.
                XGetWindowProperty(d_, w_, into, 0, 65536, True, AnyPropertyType, &type, &format, &count, &after, &data);
                if (data) {
                    received.assign(reinterpret_cast<const char*>(data), count);
                    XFree(data);
                }
                // The source is told before the flag is raised, because the test may start tearing
                // things down once it sees `dropped`.
                Reply(source, finished, 1, static_cast<long>(copy));
                dropped = true;
            }
        }
    }
    Display* d_ = nullptr;
    ::Window w_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

// A data object with one CF_HDROP list of the given paths.
class Files final : public IDataObject {
public:
    // Builds the list as CF_HDROP wants it, a zero after each path and one more at the end: "a"
    // and "b" become the 5 characters a, zero, b, zero, zero.
    explicit Files(const std::vector<std::string>& paths)
    {
        for (const std::string& p : paths) list_ += p + '\0';
        list_ += '\0';
    }
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    // Each call makes a new block. The medium names no other releaser, so the caller owns it and
    // frees it with ReleaseStgMedium.
    HRESULT GetData(FORMATETC* f, STGMEDIUM* m) override
    {
        if (QueryGetData(f) != S_OK) return DV_E_FORMATETC;
        // list_ already counts its closing zeros, so nothing is added for them.
        HGLOBAL block = GlobalAlloc(GMEM_FIXED, sizeof(DROPFILES) + list_.size());
        auto* bytes = static_cast<char*>(GlobalLock(block));
        const DROPFILES header{sizeof(DROPFILES), {0, 0}, FALSE, FALSE};
        std::memcpy(bytes, &header, sizeof header);
        std::memcpy(bytes + sizeof header, list_.data(), list_.size());
        GlobalUnlock(block);
        *m = STGMEDIUM{TYMED_HGLOBAL, block, nullptr};
        return S_OK;
    }
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
    HRESULT QueryGetData(FORMATETC* f) override
    {
        // Accepts a null pointer and refuses it, which GetData relies on before it allocates.
        // tymed is a set of bits, so a caller that accepts several media still matches.
        return f && f->cfFormat == CF_HDROP && (f->tymed & TYMED_HGLOBAL) ? S_OK : DV_E_FORMATETC;
    }
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    std::string list_;
};

// Decides when the drag ends: DoDragDrop goes on while the left button is down, drops when it is
// up, and cancels on Escape, which is tested first.
class Source final : public IDropSource {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT QueryContinueDrag(BOOL escape, DWORD keys) override
    {
        if (escape) return DRAGDROP_S_CANCEL;
        return (keys & MK_LBUTTON) ? S_OK : DRAGDROP_S_DROP;
    }
    HRESULT GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

LRESULT CALLBACK Plain(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

// Runs xdotool and waits for it, returning true when it exits with 0. The arguments are passed as
// separate strings.
bool Xdotool(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return velto::test::RunCommand(argv) == 0;
}

}  // namespace

// Three threads take part: this one runs the window's messages and the drag, `hand` works the
// pointer through xdotool, and XdndTarget's own thread plays the receiving program.
TEST(DragOutXvfb, AFileDraggedOutOfTheProgramReachesAnotherProgramsWindowAsAUri)
{
    // Declared first so that it is destroyed last, after XdndTarget has closed its connection to
    // this display.
    velto::test::XvfbDisplay display(1024, 768);
    ASSERT_TRUE(display.running());
    // On the headless display the drag would never reach an X window, so the test stops here if
    // that one is in use.
    ASSERT_EQ(velto::win32::CurrentDisplay(), velto::win32::DisplayKind::Sdl);
    const std::filesystem::path file = velto::test::TestHome() / "Take 1.wav";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // drag.
    std::ofstream(file) << "RIFF";

    WNDCLASSA wc{};
    wc.lpfnWndProc = Plain;
    wc.lpszClassName = "DRAGOUT";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND frame = CreateWindowExA(0, "DRAGOUT", "Source", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 300, 300, nullptr,
                                 nullptr, nullptr, nullptr);
    ASSERT_NE(frame, nullptr);
    // Shown and painted (this thread runs its messages).
    std::atomic<bool> onScreen{false};
    // The wait runs on a second thread because the window can be painted only while this thread
    // dispatches its messages. The loop below allows 9 seconds against the watcher's 8, so it
    // outlasts the wait.
    std::thread watcher([&] { onScreen = velto::test::WaitUntilOnScreen(frame, 8000); });
    MSG m;
    for (DWORD t = GetTickCount(); !onScreen && GetTickCount() - t < 9000;) {
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    // Joined before the assertion, since returning with a joinable thread would terminate the
    // program.
    watcher.join();
    ASSERT_TRUE(onScreen);
    // Covers x 600 to 800 and y 100 to 300, clear of the source frame, which ends at x 350.
    XdndTarget other(600, 100);
    ASSERT_TRUE(other.ok());

    POINT from{100, 100};
    ClientToScreen(frame, &from);
    std::thread hand([&] {
        Xdotool({"mousemove", "--sync", std::to_string(from.x), std::to_string(from.y)});
        Xdotool({"mousedown", "1"});
        // Gives the press time to reach the program before the pointer moves.
        usleep(300000);
        // The first stop is still inside the source, 400 lies between the windows, 600 is the
        // target's left edge, and the last two are well inside it, so the target gets several
        // positions before the release.
        for (int x : {from.x + 20, 400, 600, 680, 700}) {
            Xdotool({"mousemove", std::to_string(x), "200"});
            usleep(150000);
        }
        usleep(300000);
        Xdotool({"mouseup", "1"});
    });
    // The press arrives, then the drag runs until the button goes up over the other window.
    const DWORD start = GetTickCount();
    // The high bit means the button is down now. Starting the drag earlier would end it at once,
    // because Source reads a button that is up as a drop.
    while (!(GetAsyncKeyState(VK_LBUTTON) & 0x8000) && GetTickCount() - start < 5000) {
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    // Two entries go in and one URI must come out, so the received text also shows that the second
    // was left out.
    Files data({file.string(), "xTLVCeSD1000000"});
    Source source;
    DWORD effect = DROPEFFECT_NONE;
    const HRESULT hr = DoDragDrop(&data, &source, DROPEFFECT_COPY, &effect);
    hand.join();
    // The target's thread may still be reading the data when DoDragDrop returns, so it gets up to
    // 2 seconds more.
    for (int i = 0; i < 200 && !other.dropped; ++i) usleep(10000);
    EXPECT_EQ(hr, DRAGDROP_S_DROP);
    EXPECT_EQ(effect, DROPEFFECT_COPY);
    EXPECT_TRUE(other.entered);
    // Ends the test if nothing arrived, as `received` may not be read before this flag is set.
    ASSERT_TRUE(other.dropped);
    // Only the file, its space escaped; the private entry stays inside.
    EXPECT_EQ(other.received, "file://" + std::filesystem::path(file).parent_path().string() + "/Take%201.wav\r\n");
    DestroyWindow(frame);
}
