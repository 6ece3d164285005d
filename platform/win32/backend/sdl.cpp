// The SDL2 display backend: each top-level window that shows is a desktop window whose content is
// the window's raster; mouse, keyboard, focus, moves, sizes, closes and file drops become input
// for the window manager, which turns them into Win32 messages.

#include "platform/win32/Gdi.h"
#include "platform/win32/Raster.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Xlib defines None, Bool, Status and the event names as macros, so it comes last.
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace velto::win32 {

namespace {

// An X error is reported and the program goes on: Xlib's own handler would end the process
// for a request that merely came too late (a window that another connection destroyed).
std::atomic<unsigned> gXErrors{0};

int ReportXError(::Display* display, XErrorEvent* e)
{
    unsigned n = ++gXErrors;
    if (n <= 5) {
        char text[128] = "";
        XGetErrorText(display, e->error_code, text, sizeof text);
        std::fprintf(stderr, "velto: X error ignored: %s (request %d.%d, resource 0x%lx)\n", text,
                     static_cast<int>(e->request_code), static_cast<int>(e->minor_code),
                     static_cast<unsigned long>(e->resourceid));
    }
    return 0;
}

UINT VirtualKeyOf(const SDL_Keysym& k, bool* extended)
{
    *extended = false;
    SDL_Keycode sym = k.sym;
    if (sym >= 'a' && sym <= 'z')
        return static_cast<UINT>(sym - 'a' + 'A');
    switch (k.scancode) {
    case SDL_SCANCODE_1: return '1';
    case SDL_SCANCODE_2: return '2';
    case SDL_SCANCODE_3: return '3';
    case SDL_SCANCODE_4: return '4';
    case SDL_SCANCODE_5: return '5';
    case SDL_SCANCODE_6: return '6';
    case SDL_SCANCODE_7: return '7';
    case SDL_SCANCODE_8: return '8';
    case SDL_SCANCODE_9: return '9';
    case SDL_SCANCODE_0: return '0';
    case SDL_SCANCODE_RETURN: return VK_RETURN;
    case SDL_SCANCODE_ESCAPE: return VK_ESCAPE;
    case SDL_SCANCODE_BACKSPACE: return VK_BACK;
    case SDL_SCANCODE_TAB: return VK_TAB;
    case SDL_SCANCODE_SPACE: return VK_SPACE;
    case SDL_SCANCODE_MINUS: return VK_OEM_MINUS;
    case SDL_SCANCODE_EQUALS: return VK_OEM_PLUS;
    case SDL_SCANCODE_LEFTBRACKET: return VK_OEM_4;
    case SDL_SCANCODE_RIGHTBRACKET: return VK_OEM_6;
    case SDL_SCANCODE_BACKSLASH: return VK_OEM_5;
    case SDL_SCANCODE_SEMICOLON: return VK_OEM_1;
    case SDL_SCANCODE_APOSTROPHE: return VK_OEM_7;
    case SDL_SCANCODE_GRAVE: return VK_OEM_3;
    case SDL_SCANCODE_COMMA: return VK_OEM_COMMA;
    case SDL_SCANCODE_PERIOD: return VK_OEM_PERIOD;
    case SDL_SCANCODE_SLASH: return VK_OEM_2;
    case SDL_SCANCODE_NONUSBACKSLASH: return VK_OEM_102;
    case SDL_SCANCODE_CAPSLOCK: return VK_CAPITAL;
    case SDL_SCANCODE_F1: return VK_F1;
    case SDL_SCANCODE_F2: return VK_F2;
    case SDL_SCANCODE_F3: return VK_F3;
    case SDL_SCANCODE_F4: return VK_F4;
    case SDL_SCANCODE_F5: return VK_F5;
    case SDL_SCANCODE_F6: return VK_F6;
    case SDL_SCANCODE_F7: return VK_F7;
    case SDL_SCANCODE_F8: return VK_F8;
    case SDL_SCANCODE_F9: return VK_F9;
    case SDL_SCANCODE_F10: return VK_F10;
    case SDL_SCANCODE_F11: return VK_F11;
    case SDL_SCANCODE_F12: return VK_F12;
    case SDL_SCANCODE_F13: return VK_F13;
    case SDL_SCANCODE_F14: return VK_F14;
    case SDL_SCANCODE_F15: return VK_F15;
    case SDL_SCANCODE_F16: return VK_F16;
    case SDL_SCANCODE_PRINTSCREEN: *extended = true; return VK_SNAPSHOT;
    case SDL_SCANCODE_SCROLLLOCK: return VK_SCROLL;
    case SDL_SCANCODE_PAUSE: return VK_PAUSE;
    case SDL_SCANCODE_INSERT: *extended = true; return VK_INSERT;
    case SDL_SCANCODE_HOME: *extended = true; return VK_HOME;
    case SDL_SCANCODE_PAGEUP: *extended = true; return VK_PRIOR;
    case SDL_SCANCODE_DELETE: *extended = true; return VK_DELETE;
    case SDL_SCANCODE_END: *extended = true; return VK_END;
    case SDL_SCANCODE_PAGEDOWN: *extended = true; return VK_NEXT;
    case SDL_SCANCODE_RIGHT: *extended = true; return VK_RIGHT;
    case SDL_SCANCODE_LEFT: *extended = true; return VK_LEFT;
    case SDL_SCANCODE_DOWN: *extended = true; return VK_DOWN;
    case SDL_SCANCODE_UP: *extended = true; return VK_UP;
    case SDL_SCANCODE_NUMLOCKCLEAR: *extended = true; return VK_NUMLOCK;
    case SDL_SCANCODE_KP_DIVIDE: *extended = true; return VK_DIVIDE;
    case SDL_SCANCODE_KP_MULTIPLY: return VK_MULTIPLY;
    case SDL_SCANCODE_KP_MINUS: return VK_SUBTRACT;
    case SDL_SCANCODE_KP_PLUS: return VK_ADD;
    case SDL_SCANCODE_KP_ENTER: *extended = true; return VK_RETURN;
    case SDL_SCANCODE_KP_1: return VK_NUMPAD1;
    case SDL_SCANCODE_KP_2: return VK_NUMPAD2;
    case SDL_SCANCODE_KP_3: return VK_NUMPAD3;
    case SDL_SCANCODE_KP_4: return VK_NUMPAD4;
    case SDL_SCANCODE_KP_5: return VK_NUMPAD5;
    case SDL_SCANCODE_KP_6: return VK_NUMPAD6;
    case SDL_SCANCODE_KP_7: return VK_NUMPAD7;
    case SDL_SCANCODE_KP_8: return VK_NUMPAD8;
    case SDL_SCANCODE_KP_9: return VK_NUMPAD9;
    case SDL_SCANCODE_KP_0: return VK_NUMPAD0;
    case SDL_SCANCODE_KP_PERIOD: return VK_DECIMAL;
    case SDL_SCANCODE_APPLICATION: *extended = true; return VK_APPS;
    case SDL_SCANCODE_VOLUMEDOWN: *extended = true; return VK_VOLUME_DOWN;
    case SDL_SCANCODE_VOLUMEUP: *extended = true; return VK_VOLUME_UP;
    case SDL_SCANCODE_AUDIONEXT: *extended = true; return VK_MEDIA_NEXT_TRACK;
    case SDL_SCANCODE_AUDIOPREV: *extended = true; return VK_MEDIA_PREV_TRACK;
    case SDL_SCANCODE_LCTRL: return VK_LCONTROL;
    case SDL_SCANCODE_LSHIFT: return VK_LSHIFT;
    case SDL_SCANCODE_LALT: return VK_LMENU;
    case SDL_SCANCODE_LGUI: *extended = true; return VK_LWIN;
    case SDL_SCANCODE_RCTRL: *extended = true; return VK_RCONTROL;
    case SDL_SCANCODE_RSHIFT: return VK_RSHIFT;
    case SDL_SCANCODE_RALT: *extended = true; return VK_RMENU;
    case SDL_SCANCODE_RGUI: *extended = true; return VK_RWIN;
    default: return 0;
    }
}

// SDL is used from the display thread only (the thread that started it). A window of another
// thread is created, shown, moved, retitled, presented and destroyed by tasks that its thread
// leaves for the display thread; they never wait for it, so neither thread can hold up the
// other. Such a window's pixels travel as a copy made on its own thread, which draws them.
class SdlBackend : public Backend {
public:
    explicit SdlBackend(DWORD thread) : thread_(thread)
    {
        wakeEvent_ = SDL_RegisterEvents(1);
        // Other threads wake the display thread through a pipe rather than through SDL, whose
        // wake-up under X is an event sent to one of the windows, which may be gone by the
        // time the server reads it.
        if (pipe(wakePipe_) == 0) {
            for (int fd : wakePipe_) {
                fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
                fcntl(fd, F_SETFD, FD_CLOEXEC);
            }
        } else {
            wakePipe_[0] = wakePipe_[1] = -1;
        }
    }

    const char* name() const override { return "sdl"; }
    bool pumpsOn(DWORD thread) const override { return thread == thread_; }

    void windowCreated(Window* w) override
    {
        if (w->visible())
            windowShown(w, true);
    }

    void windowDestroyed(Window* w) override
    {
        HWND h = w->handle();
        HWND owner = OwnerOf(w);
        Do([this, h, owner] {
            auto it = desks_.find(h);
            if (it == desks_.end())
                return;
            const bool focused = HasKeyboardFocus(it->second);
            byId_.erase(SDL_GetWindowID(it->second.window));
            SDL_DestroyWindow(it->second.window);
            desks_.erase(it);
            if (focused)
                GiveKeyboardTo(owner);
        });
    }

    void windowShown(Window* w, bool shown) override
    {
        Spec spec = SpecOf(w);
        if (shown)
            spec.icons = IconsOf(w);
        Do([this, spec, shown] {
            auto it = desks_.find(spec.hwnd);
            if (!shown) {
                if (it != desks_.end()) {
                    const bool focused = HasKeyboardFocus(it->second);
                    SDL_HideWindow(it->second.window);
                    if (focused)
                        GiveKeyboardTo(spec.owner);
                }
                return;
            }
            Desk* d = it != desks_.end() ? &it->second : Make(spec);
            if (!d)
                return;
            d->owner = spec.owner;
            SDL_ShowWindow(d->window);
            // Raising gives a window the focus under a window manager: a menu or other
            // no-activate window must leave it with its owner.
            if (!(spec.exStyle & WS_EX_NOACTIVATE)) {
                SDL_RaiseWindow(d->window);
                RaiseOwnedWindows(spec.hwnd);
            }
            Blit(spec.hwnd);
            AdoptXWindow(d, spec.icons);
            // Without a window manager SDL gives the keyboard to every window it shows (also
            // when its surface is first made): the owner of a no-activate window takes it back.
            if (spec.exStyle & WS_EX_NOACTIVATE)
                GiveKeyboardTo(spec.owner);
        });
    }

    void windowMoved(Window* w) override
    {
        Spec spec = SpecOf(w);
        Do([this, spec] {
            Desk* d = DeskOf(spec.hwnd);
            if (!d)
                return;
            int x, y, width, height;
            SDL_GetWindowPosition(d->window, &x, &y);
            SDL_GetWindowSize(d->window, &width, &height);
            int nw = std::max<int>(1, spec.rect.right - spec.rect.left), nh = std::max<int>(1, spec.rect.bottom - spec.rect.top);
            if (x != spec.rect.left || y != spec.rect.top)
                SDL_SetWindowPosition(d->window, spec.rect.left, spec.rect.top);
            if (width != nw || height != nh)
                SDL_SetWindowSize(d->window, nw, nh);
        });
    }

    void titleChanged(Window* w) override
    {
        HWND h = w->handle();
        std::string title = w->text;
        Do([this, h, title] {
            if (Desk* d = DeskOf(h))
                SDL_SetWindowTitle(d->window, title.c_str());
        });
    }

    void present(Window* w) override
    {
        if (!w->visible())
            return;
        HWND h = w->handle();
        if (OnDisplay()) {
            RunTasks();
            Blit(h);
            return;
        }
        // A copy of the raster, made here where the window is drawn.
        cairo_surface_t* src = EnsureSurface(w);
        cairo_surface_flush(src);
        auto frame = std::make_shared<Frame>();
        frame->width = cairo_image_surface_get_width(src);
        frame->height = cairo_image_surface_get_height(src);
        frame->stride = cairo_image_surface_get_stride(src);
        const unsigned char* data = cairo_image_surface_get_data(src);
        frame->pixels.assign(data, data + static_cast<size_t>(frame->stride) * static_cast<size_t>(frame->height));
        Later([this, h, frame] {
            if (Desk* d = DeskOf(h)) {
                d->frame = frame;
                Blit(h);
            }
        });
    }

    void setCapture(bool on) override
    {
        Do([on] { SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE); });
    }

    void showPointer(bool visible) override
    {
        Do([this, visible] {
            pointerHidden_ = !visible;
            SDL_ShowCursor(visible && cursorVisible_ ? SDL_ENABLE : SDL_DISABLE);
        });
    }

    void warpPointer(int x, int y) override
    {
        Do([x, y] { SDL_WarpMouseGlobal(x, y); });
    }

    void setCursor(HCURSOR cursor) override
    {
        ULONG_PTR id = StandardCursorId(cursor);
        bool visible = cursor != nullptr;
        Do([this, id, visible] { SetCursorNow(id, visible); });
    }

    int messageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) override
    {
        SDL_MessageBoxButtonData buttons[3];
        int n = 0;
        auto add = [&](int id, const char* label) { buttons[n++] = {0, id, label}; };
        switch (type & 0xF) {
        case MB_OKCANCEL: add(IDOK, "OK"); add(IDCANCEL, "Cancel"); break;
        case MB_ABORTRETRYIGNORE: add(IDABORT, "Abort"); add(IDRETRY, "Retry"); add(IDIGNORE, "Ignore"); break;
        case MB_YESNOCANCEL: add(IDYES, "Yes"); add(IDNO, "No"); add(IDCANCEL, "Cancel"); break;
        case MB_YESNO: add(IDYES, "Yes"); add(IDNO, "No"); break;
        case MB_RETRYCANCEL: add(IDRETRY, "Retry"); add(IDCANCEL, "Cancel"); break;
        default: add(IDOK, "OK"); break;
        }
        int def = std::min<int>((type >> 8) & 0xF, n - 1);
        buttons[def].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        // Escape answers as on Windows: Cancel where there is one, OK when it is the only button;
        // a box without either (Yes and No, Abort Retry Ignore) waits for a button.
        for (int i = 0; i < n; ++i)
            if (buttons[i].buttonid == IDCANCEL || (n == 1 && buttons[i].buttonid == IDOK))
                buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        Uint32 icon = (type & 0xF0) == MB_ICONERROR ? SDL_MESSAGEBOX_ERROR
                      : (type & 0xF0) == MB_ICONWARNING ? SDL_MESSAGEBOX_WARNING
                                                        : SDL_MESSAGEBOX_INFORMATION;
        Window* w = WindowOf(owner);
        Window* top = w ? TopLevelOf(w) : nullptr;
        Desk* parent = top && OnDisplay() ? DeskOf(top->handle()) : nullptr;
        SDL_MessageBoxData data{icon, parent ? parent->window : nullptr, caption ? caption : "", text ? text : "", n, buttons,
                                nullptr};
        int answer = 0;
        if (SDL_ShowMessageBox(&data, &answer) != 0)
            return 0;
        return answer;
    }

    void wake() override
    {
        if (x11_.load() && wakePipe_[1] >= 0) {
            const char byte = 1;
            // A full pipe already holds a wake-up.
            ssize_t ignored = write(wakePipe_[1], &byte, 1);
            (void)ignored;
            return;
        }
        SDL_Event e{};
        e.type = wakeEvent_;
        SDL_PushEvent(&e);
    }

    bool screenSize(int* w, int* h) const override
    {
        SDL_Rect r;
        if (SDL_GetDisplayBounds(0, &r) != 0)
            return false;
        *w = r.w;
        *h = r.h;
        return true;
    }

    std::uintptr_t nativeWindow(HWND h) override
    {
        if (!OnDisplay())
            return 0;
        RunTasks();
        Desk* d = DeskOf(h);
        if (!d || !(SDL_GetWindowFlags(d->window) & SDL_WINDOW_SHOWN))
            return 0;
        if (!d->xwindow)
            AdoptXWindow(d, IconData());
        // Once another connection's window lives in ours (a plug-in's editor, which makes its
        // own OpenGL context current on this thread behind SDL's back), the windows made from
        // then on send their pictures to the server as images rather than through an OpenGL
        // context of SDL's, whose pictures would stay blank.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        // Another connection (a plug-in's) makes its windows inside this one: the server must
        // know it first.
        if (::Display* x = x11_.load(); x && d->xwindow)
            XSync(x, False);
        return d->xwindow;
    }

    void foreignContextUsed() override
    {
        if (!OnDisplay())
            return;
        // SDL keeps which context it made current and would draw the next pictures through
        // whatever the plug-in left current: the current one is let go, so that SDL makes its
        // own current again before it draws.
        SDL_GL_MakeCurrent(nullptr, nullptr);
    }

    void pump(int timeoutMs) override
    {
        if (!OnDisplay())
            return;
        RunTasks();
        SDL_Event e;
        bool got;
        if (::Display* x = x11_.load(); x && timeoutMs > 0 && wakePipe_[0] >= 0) {
            got = SDL_PollEvent(&e) != 0;
            if (!got) {
                // Nothing waits in SDL or in Xlib's queue: sleep until the server sends or
                // another thread wakes us.
                RunTasks();
                if (XEventsQueued(x, QueuedAfterFlush) == 0) {
                    pollfd fds[2] = {{ConnectionNumber(x), POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
                    poll(fds, 2, timeoutMs);
                }
                char drain[64];
                while (read(wakePipe_[0], drain, sizeof drain) > 0) {
                }
                got = SDL_PollEvent(&e) != 0;
            }
        } else {
            got = timeoutMs > 0 ? SDL_WaitEventTimeout(&e, timeoutMs) != 0 : SDL_PollEvent(&e) != 0;
        }
        bool focusLost = false, focusGained = false;
        while (got) {
            Handle(e, &focusLost, &focusGained);
            got = SDL_PollEvent(&e) != 0;
        }
        RunTasks();
        // Focus moving between two of our windows is no deactivation of the application.
        if (focusLost && !focusGained)
            InputFocusLost();
    }

private:
    // What the display thread needs of a window, taken on the window's own thread.
    // An icon's picture as _NET_WM_ICON wants it: width, height, then ARGB pixels.
    using IconData = std::vector<unsigned long>;
    struct Spec {
        HWND hwnd;
        DWORD style, exStyle, thread;
        RECT rect;
        std::string title;
        HWND owner = nullptr;  // the top-level window that owns it
        IconData icons;        // its big and small icons, one after the other
    };
    struct Frame {
        int width = 0, height = 0, stride = 0;
        std::vector<unsigned char> pixels;
    };
    // A desktop window (display thread only).
    struct Desk {
        SDL_Window* window = nullptr;
        ::Window xwindow = 0;          // its X window, under X
        bool foreign = false;          // its window belongs to another thread
        std::shared_ptr<Frame> frame;  // a foreign window's last picture
        HWND owner = nullptr;          // the top-level window that owns it
    };

    static HWND OwnerOf(Window* w)
    {
        Window* o = w->owner ? TopLevelOf(w->owner) : nullptr;
        return o ? o->handle() : nullptr;
    }

    static Spec SpecOf(Window* w)
    {
        Spec s{w->handle(), w->style, w->exStyle, w->threadId, w->rect, w->text};
        s.owner = OwnerOf(w);
        return s;
    }

    // The window's big and small icons (its own, else its class's), in the window's thread.
    static IconData IconsOf(Window* w)
    {
        IconData out;
        HICON big = w->bigIcon ? w->bigIcon : (w->cls ? w->cls->wc.hIcon : nullptr);
        HICON small = w->smallIcon ? w->smallIcon : (w->cls ? w->cls->wc.hIconSm : nullptr);
        for (HICON icon : {big, small}) {
            int width = 0, height = 0;
            std::vector<std::uint32_t> pixels;
            if (!icon || !IconArgbPixels(icon, &width, &height, &pixels))
                continue;
            // The small icon at the small size (a class's small icon may come at the big one).
            const int smallSize = GetSystemMetrics(SM_CXSMICON);
            if (icon == small && icon != big && width > smallSize && height > smallSize) {
                std::vector<std::uint32_t> shrunk(static_cast<size_t>(smallSize) * static_cast<size_t>(smallSize));
                for (int y = 0; y < smallSize; ++y)
                    for (int x = 0; x < smallSize; ++x)
                        shrunk[static_cast<size_t>(y * smallSize + x)] =
                            pixels[static_cast<size_t>(y * height / smallSize * width + x * width / smallSize)];
                pixels.swap(shrunk);
                width = height = smallSize;
            }
            out.push_back(static_cast<unsigned long>(width));
            out.push_back(static_cast<unsigned long>(height));
            out.insert(out.end(), pixels.begin(), pixels.end());
        }
        return out;
    }

    // Learns the X window of a desktop window (SDL makes it anew when the window's surface is
    // first made, so this follows the first picture) and gives it the window's icons.
    void AdoptXWindow(Desk* d, const IconData& icons)
    {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(d->window, &info) || info.subsystem != SDL_SYSWM_X11)
            return;
        x11_ = info.info.x11.display;
        if (d->xwindow == info.info.x11.window)
            return;
        d->xwindow = info.info.x11.window;
        if (icons.empty())
            return;
        // The desktop shows the program's icon at the sizes it has.
        Atom property = XInternAtom(info.info.x11.display, "_NET_WM_ICON", False);
        XChangeProperty(info.info.x11.display, d->xwindow, property, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(icons.data()), static_cast<int>(icons.size()));
        XFlush(info.info.x11.display);
    }

    // Owned windows (the floating Transport, the Keyboard window, modeless dialogs) stay in front
    // of their owner when it is raised, as they do on the system these windows come from; the
    // raise leaves the keyboard where it is.
    void RaiseOwnedWindows(HWND owner)
    {
        ::Display* x = x11_.load();
        if (!x)
            return;
        bool raised = false;
        for (auto& [h, desk] : desks_)
            if (desk.owner == owner && desk.xwindow && (SDL_GetWindowFlags(desk.window) & SDL_WINDOW_SHOWN)) {
                XRaiseWindow(x, desk.xwindow);
                raised = true;
            }
        if (raised)
            XFlush(x);
    }

    // Whether a desktop window of ours has the keyboard now.
    bool HasKeyboardFocus(const Desk& d)
    {
        if (::Display* x = x11_.load(); x && d.xwindow) {
            ::Window focus = 0;
            int revert = 0;
            XGetInputFocus(x, &focus, &revert);
            return focus == d.xwindow;
        }
        return SDL_GetKeyboardFocus() == d.window;
    }

    // Gives the keyboard to a window's desktop window when it shows.
    void GiveKeyboardTo(HWND h)
    {
        Desk* d = h ? DeskOf(h) : nullptr;
        if (d && (SDL_GetWindowFlags(d->window) & SDL_WINDOW_SHOWN))
            SDL_SetWindowInputFocus(d->window);
    }

    bool OnDisplay() const { return GetCurrentThreadId() == thread_; }

    void Later(std::function<void()> task)
    {
        {
            std::lock_guard<std::mutex> g(tasksLock_);
            tasks_.push_back(std::move(task));
        }
        wake();
    }

    // On the display thread at once (after the work already waiting, to keep the order), else later.
    void Do(std::function<void()> task)
    {
        if (!OnDisplay()) {
            Later(std::move(task));
            return;
        }
        RunTasks();
        task();
    }

    void RunTasks()
    {
        for (;;) {
            std::vector<std::function<void()>> tasks;
            {
                std::lock_guard<std::mutex> g(tasksLock_);
                tasks.swap(tasks_);
            }
            if (tasks.empty())
                return;
            for (auto& t : tasks)
                t();
        }
    }

    Desk* DeskOf(HWND h)
    {
        auto it = desks_.find(h);
        return it != desks_.end() ? &it->second : nullptr;
    }

    // Copies a window's picture to its desktop window.
    void Blit(HWND h)
    {
        Desk* d = DeskOf(h);
        if (!d)
            return;
        SDL_Surface* dst = SDL_GetWindowSurface(d->window);
        if (!dst)
            return;
        const unsigned char* pixels;
        int width, height, stride;
        if (d->foreign) {
            if (!d->frame)
                return;
            pixels = d->frame->pixels.data();
            width = d->frame->width;
            height = d->frame->height;
            stride = d->frame->stride;
        } else {
            Window* w = WindowOf(h);
            if (!w || !w->visible())
                return;
            cairo_surface_t* src = EnsureSurface(w);
            cairo_surface_flush(src);
            pixels = cairo_image_surface_get_data(src);
            width = cairo_image_surface_get_width(src);
            height = cairo_image_surface_get_height(src);
            stride = cairo_image_surface_get_stride(src);
        }
        width = std::min(dst->w, width);
        height = std::min(dst->h, height);
        SDL_LockSurface(dst);
        SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_RGB888, pixels, stride, dst->format->format, dst->pixels,
                          dst->pitch);
        SDL_UnlockSurface(dst);
        SDL_UpdateWindowSurface(d->window);
    }

    void SetCursorNow(ULONG_PTR id, bool visible)
    {
        SDL_SystemCursor kind = SDL_SYSTEM_CURSOR_ARROW;
        switch (id) {
        case 32513: kind = SDL_SYSTEM_CURSOR_IBEAM; break;
        case 32514: kind = SDL_SYSTEM_CURSOR_WAIT; break;
        case 32515: kind = SDL_SYSTEM_CURSOR_CROSSHAIR; break;
        case 32642: kind = SDL_SYSTEM_CURSOR_SIZENWSE; break;
        case 32643: kind = SDL_SYSTEM_CURSOR_SIZENESW; break;
        case 32644: kind = SDL_SYSTEM_CURSOR_SIZEWE; break;
        case 32645: kind = SDL_SYSTEM_CURSOR_SIZENS; break;
        case 32646: kind = SDL_SYSTEM_CURSOR_SIZEALL; break;
        case 32648: kind = SDL_SYSTEM_CURSOR_NO; break;
        case 32649: kind = SDL_SYSTEM_CURSOR_HAND; break;
        default: break;
        }
        SDL_Cursor*& c = cursors_[kind];
        if (!c)
            c = SDL_CreateSystemCursor(kind);
        if (c)
            SDL_SetCursor(c);
        cursorVisible_ = visible;
        SDL_ShowCursor(visible && !pointerHidden_ ? SDL_ENABLE : SDL_DISABLE);
    }

    Desk* Make(const Spec& w)
    {
        Uint32 flags = SDL_WINDOW_HIDDEN;
        if (w.style & WS_THICKFRAME)
            flags |= SDL_WINDOW_RESIZABLE;
        if ((w.style & WS_POPUP) && (w.style & WS_CAPTION) != WS_CAPTION)
            flags |= SDL_WINDOW_BORDERLESS;
        if (w.exStyle & WS_EX_TOPMOST)
            flags |= SDL_WINDOW_ALWAYS_ON_TOP;
        if (w.exStyle & WS_EX_TOOLWINDOW)
            flags |= SDL_WINDOW_UTILITY | SDL_WINDOW_SKIP_TASKBAR;
        int width = std::max<int>(1, w.rect.right - w.rect.left), height = std::max<int>(1, w.rect.bottom - w.rect.top);
        SDL_Window* s = SDL_CreateWindow(w.title.c_str(), w.rect.left, w.rect.top, width, height, flags);
        if (!s)
            return nullptr;
        Desk& d = desks_[w.hwnd];
        d.window = s;
        d.foreign = w.thread != thread_;
        byId_[SDL_GetWindowID(s)] = w.hwnd;
        return &d;
    }

    Window* Of(Uint32 id)
    {
        auto it = byId_.find(id);
        return it != byId_.end() ? WindowOf(it->second) : nullptr;
    }

    void Handle(const SDL_Event& e, bool* focusLost, bool* focusGained)
    {
        switch (e.type) {
        case SDL_MOUSEMOTION:
            InputMouse(Of(e.motion.windowID), e.motion.x, e.motion.y, WM_MOUSEMOVE);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            bool down = e.type == SDL_MOUSEBUTTONDOWN;
            UINT m = 0;
            WORD x = 0;
            switch (e.button.button) {
            case SDL_BUTTON_LEFT: m = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
            case SDL_BUTTON_RIGHT: m = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
            case SDL_BUTTON_MIDDLE: m = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
            case SDL_BUTTON_X1: m = down ? WM_XBUTTONDOWN : WM_XBUTTONUP; x = XBUTTON1; break;
            case SDL_BUTTON_X2: m = down ? WM_XBUTTONDOWN : WM_XBUTTONUP; x = XBUTTON2; break;
            default: return;
            }
            InputMouse(Of(e.button.windowID), e.button.x, e.button.y, m, x);
            break;
        }
        case SDL_MOUSEWHEEL: {
            Window* w = Of(e.wheel.windowID);
            if (!w)
                break;
            int mx, my;
            SDL_GetMouseState(&mx, &my);
            if (e.wheel.y)
                InputMouse(w, mx, my, WM_MOUSEWHEEL, 0, e.wheel.y * WHEEL_DELTA);
            if (e.wheel.x)
                InputMouse(w, mx, my, WM_MOUSEHWHEEL, 0, e.wheel.x * WHEEL_DELTA);
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            bool extended;
            UINT vk = VirtualKeyOf(e.key.keysym, &extended);
            if (vk)
                InputKey(vk, 0, e.type == SDL_KEYDOWN, extended);
            break;
        }
        case SDL_WINDOWEVENT: {
            Window* w = Of(e.window.windowID);
            if (!w)
                break;
            switch (e.window.event) {
            case SDL_WINDOWEVENT_MOVED:
                if (e.window.data1 != w->rect.left || e.window.data2 != w->rect.top)
                    InputMovedSized(w, e.window.data1, e.window.data2, 0, 0, false);
                break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                if (e.window.data1 != w->rect.right - w->rect.left || e.window.data2 != w->rect.bottom - w->rect.top)
                    InputMovedSized(w, w->rect.left, w->rect.top, e.window.data1, e.window.data2, true);
                Blit(w->handle());
                break;
            case SDL_WINDOWEVENT_EXPOSED: Blit(w->handle()); break;
            case SDL_WINDOWEVENT_LEAVE: InputMouseLeft(w); break;
            case SDL_WINDOWEVENT_CLOSE: InputClose(w); break;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                *focusGained = true;
                InputActivateApp(w, true);
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST: *focusLost = true; break;
            case SDL_WINDOWEVENT_MINIMIZED: w->minimized = true; break;
            case SDL_WINDOWEVENT_RESTORED: w->minimized = false; break;
            default: break;
            }
            break;
        }
        case SDL_DROPBEGIN:
            // The files of one drag come one by one: they are handed on together, as one list.
            dropping_ = true;
            droppedFiles_.clear();
            break;
        case SDL_DROPFILE: {
            if (e.drop.file) droppedFiles_.emplace_back(e.drop.file);
            SDL_free(e.drop.file);
            if (!dropping_) DeliverDrop(e.drop.windowID);
            break;
        }
        case SDL_DROPTEXT: {
            Window* w = Of(e.drop.windowID);
            if (w && e.drop.file) {
                const POINT p = PointerNow();
                InputDropText(w, p.x - w->rect.left, p.y - w->rect.top, e.drop.file);
            }
            SDL_free(e.drop.file);
            break;
        }
        case SDL_DROPCOMPLETE:
            dropping_ = false;
            DeliverDrop(e.drop.windowID);
            break;
        default: break;
        }
    }

    DWORD thread_;
    Uint32 wakeEvent_;
    int wakePipe_[2] = {-1, -1};
    std::atomic<::Display*> x11_{nullptr};  // SDL's X connection, once a window exists
    std::mutex tasksLock_;
    std::vector<std::function<void()>> tasks_;
    std::map<HWND, Desk> desks_;
    std::map<Uint32, HWND> byId_;
    std::map<SDL_SystemCursor, SDL_Cursor*> cursors_;
    // Where the pointer is now, which is where a drag that just ended let go. SDL keeps its
    // global pointer from its own windows' motion only, so X is asked where it can be.
    POINT PointerNow()
    {
        if (::Display* x = x11_.load()) {
            ::Window root = 0, child = 0;
            int rx = 0, ry = 0, wx = 0, wy = 0;
            unsigned int mask = 0;
            if (XQueryPointer(x, DefaultRootWindow(x), &root, &child, &rx, &ry, &wx, &wy, &mask)) return POINT{rx, ry};
        }
        int gx = 0, gy = 0;
        SDL_GetGlobalMouseState(&gx, &gy);
        return POINT{gx, gy};
    }

    void DeliverDrop(Uint32 windowId)
    {
        Window* w = Of(windowId);
        if (w && !droppedFiles_.empty()) {
            const POINT p = PointerNow();
            InputDropFiles(w, p.x - w->rect.left, p.y - w->rect.top, droppedFiles_);
        }
        droppedFiles_.clear();
    }

    bool dropping_ = false;
    std::vector<std::string> droppedFiles_;
    bool cursorVisible_ = true;
    bool pointerHidden_ = false;
};

}  // namespace

Backend* MakeSdlBackend()
{
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return nullptr;
    SDL_EventState(SDL_TEXTINPUT, SDL_DISABLE);  // characters come from TranslateMessage
    XSetErrorHandler(ReportXError);
    return new SdlBackend(GetCurrentThreadId());
}

}  // namespace velto::win32
