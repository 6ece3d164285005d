// A drag that leaves the program's windows for another program's window under X: the XDND
// protocol from the source's side, on an X connection and an unmapped window of its own (SDL's
// connection answers selection requests for its clipboard and would refuse ours). The target
// is the deepest window under the pointer that carries XdndAware and is not one of this
// process's windows; it is offered the dragged files as text/uri-list.

#include "platform/win32/Internal.h"
#include "platform/win32/Raster.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

// Xlib defines None, Bool, Status and the event names as macros, so it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace velto::win32 {

namespace {

constexpr long kXdndVersion = 5;

struct XdndState {
    ::Display* display = nullptr;
    ::Window source = 0;
    ::Window target = 0;
    long version = 0;
    bool waitingForStatus = false;
    bool accepted = false;
    std::string uriList;
    Atom aware = 0, enter = 0, position = 0, status = 0, leave = 0, drop = 0, finished = 0, selection = 0,
         copy = 0, uriListType = 0, pid = 0;
};
XdndState gX;

std::string UriOf(const std::string& path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::strchr("/-._~", c)) {
            uri.push_back(static_cast<char>(c));
        } else {
            uri.push_back('%');
            uri.push_back(hex[c >> 4]);
            uri.push_back(hex[c & 15]);
        }
    }
    return uri;
}

long CardinalProperty(::Window w, Atom property, bool* found)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long value = 0;
    *found = false;
    if (XGetWindowProperty(gX.display, w, property, 0, 1, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success &&
        data && count == 1 && format == 32) {
        value = *reinterpret_cast<long*>(data);
        *found = true;
    }
    if (data) XFree(data);
    return value;
}

// The XdndAware window under the root point that is not this process's (0 for none), with its
// protocol version.
::Window AwareWindowAt(int* rootX, int* rootY, long* version)
{
    const ::Window root = DefaultRootWindow(gX.display);
    ::Window at = root, child = 0, found = 0, rootReturn = 0;
    int wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(gX.display, root, &rootReturn, &child, rootX, rootY, &wx, &wy, &mask)) return 0;
    bool mine = false;
    while (child) {
        at = child;
        bool has = false;
        const long pid = CardinalProperty(at, gX.pid, &has);
        if (has && pid == static_cast<long>(getpid())) mine = true;
        const long v = CardinalProperty(at, gX.aware, &has);
        if (has) {
            found = at;
            *version = v;
        }
        if (!XQueryPointer(gX.display, at, &rootReturn, &child, rootX, rootY, &wx, &wy, &mask)) break;
    }
    return mine ? 0 : found;
}

void Send(::Window to, Atom message, long l1, long l2, long l3, long l4)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = gX.display;
    e.xclient.window = to;
    e.xclient.message_type = message;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(gX.source);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(gX.display, to, False, NoEventMask, &e);
    XFlush(gX.display);
}

void Leave()
{
    if (gX.target) Send(gX.target, gX.leave, 0, 0, 0, 0);
    gX.target = 0;
    gX.accepted = false;
    gX.waitingForStatus = false;
}

// Answers what the target sent: its status, the request for the data, the end of the drop.
// True once the target said it is finished.
bool ReadEvents()
{
    bool finished = false;
    while (XPending(gX.display)) {
        XEvent e;
        XNextEvent(gX.display, &e);
        if (e.type == ClientMessage && static_cast<::Window>(e.xclient.data.l[0]) == gX.target) {
            if (e.xclient.message_type == gX.status) {
                gX.waitingForStatus = false;
                gX.accepted = (e.xclient.data.l[1] & 1) != 0;
            } else if (e.xclient.message_type == gX.finished) {
                finished = true;
            }
        } else if (e.type == SelectionRequest) {
            const XSelectionRequestEvent& r = e.xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.display = gX.display;
            reply.xselection.requestor = r.requestor;
            reply.xselection.selection = r.selection;
            reply.xselection.target = r.target;
            reply.xselection.time = r.time;
            reply.xselection.property = 0;
            if (r.selection == gX.selection && r.target == gX.uriListType && r.property) {
                XChangeProperty(gX.display, r.requestor, r.property, gX.uriListType, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(gX.uriList.data()),
                                static_cast<int>(gX.uriList.size()));
                reply.xselection.property = r.property;
            }
            XSendEvent(gX.display, r.requestor, False, NoEventMask, &reply);
            XFlush(gX.display);
        }
    }
    return finished;
}

}  // namespace

bool BeginExternalDrag(const std::vector<std::string>& paths)
{
    EndExternalDrag();
    Backend* b = ExistingBackend();
    if (!b || std::strcmp(b->name(), "sdl") != 0) return false;
    std::string list;
    for (const std::string& p : paths)
        if (!p.empty() && p[0] == '/' && access(p.c_str(), F_OK) == 0) list += UriOf(p) + "\r\n";
    if (list.empty()) return false;
    gX.display = XOpenDisplay(nullptr);
    if (!gX.display) return false;
    auto atom = [](const char* name) { return XInternAtom(gX.display, name, False); };
    gX.aware = atom("XdndAware");
    gX.enter = atom("XdndEnter");
    gX.position = atom("XdndPosition");
    gX.status = atom("XdndStatus");
    gX.leave = atom("XdndLeave");
    gX.drop = atom("XdndDrop");
    gX.finished = atom("XdndFinished");
    gX.selection = atom("XdndSelection");
    gX.copy = atom("XdndActionCopy");
    gX.uriListType = atom("text/uri-list");
    gX.pid = atom("_NET_WM_PID");
    gX.source = XCreateSimpleWindow(gX.display, DefaultRootWindow(gX.display), -10, -10, 1, 1, 0, 0, 0);
    gX.uriList = list;
    XSetSelectionOwner(gX.display, gX.selection, gX.source, CurrentTime);
    XFlush(gX.display);
    return true;
}

bool TrackExternalDrag(POINT* pointer)
{
    if (!gX.display) return false;
    ReadEvents();
    int x = 0, y = 0;
    long version = 0;
    const ::Window under = AwareWindowAt(&x, &y, &version);
    if (pointer) *pointer = POINT{x, y};
    if (under != gX.target) {
        Leave();
        if (under && version >= 3) {
            gX.target = under;
            gX.version = std::min(version, kXdndVersion);
            Send(gX.target, gX.enter, gX.version << 24, static_cast<long>(gX.uriListType), 0, 0);
        }
    }
    if (gX.target && !gX.waitingForStatus) {
        Send(gX.target, gX.position, 0, (static_cast<long>(x) << 16) | (y & 0xFFFF), CurrentTime,
             static_cast<long>(gX.copy));
        gX.waitingForStatus = true;
    }
    return gX.target && gX.accepted;
}

bool DropExternalDrag(const std::function<void()>& pump)
{
    if (!gX.display || !gX.target) return false;
    // The target's answer to the last position decides.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (gX.waitingForStatus && std::chrono::steady_clock::now() < deadline) {
        ReadEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!gX.accepted) {
        Leave();
        return false;
    }
    Send(gX.target, gX.drop, 0, CurrentTime, 0, 0);
    // The target fetches the list and says when it is done; a target that never does is given
    // up after five seconds.
    bool finished = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!finished && std::chrono::steady_clock::now() < end) {
        finished = ReadEvents();
        if (pump) pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    gX.target = 0;
    return finished;
}

void EndExternalDrag()
{
    if (!gX.display) return;
    Leave();
    XDestroyWindow(gX.display, gX.source);
    XCloseDisplay(gX.display);
    gX = XdndState{};
}

}  // namespace velto::win32
