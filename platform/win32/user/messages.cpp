// Per-thread message queues: posted and sent messages, WM_QUIT, WM_PAINT from invalidation,
// WM_TIMER, and the default window procedure.

#include "platform/win32/Raster.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <map>
#include <mutex>
#include <unordered_map>

namespace velto::win32 {

void SnapshotKeys(std::array<BYTE, 256>* out);
void RunSessionEnd();
void SetSyncKeys(const std::array<BYTE, 256>& keys);

// Recursive, so a thread that already holds it can call a function that takes it again. The
// function-local static is built on first use, which makes the lock usable from other static
// initialisers.
std::recursive_mutex& UserLock()
{
    static std::recursive_mutex m;
    return m;
}

namespace {

// Lives on the sender's stack in SendToWindow; the target's queue holds only a pointer to it. The
// result and done fields are written and read under the mutex of the sender's queue, not the
// target's.
struct SentMessage {
    MSG msg{};
    LRESULT result = 0;
    bool done = false;
    DWORD senderThread = 0;
};

// One entry per SetTimer call with a new window and id pair. No message is stored for it: Check
// compares due, in GetTickCount64 milliseconds, with the current time and builds WM_TIMER on the
// spot.
struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT elapse;
    TIMERPROC proc;
    ULONGLONG due;
};

// A posted message; input carries the key state of its moment, which becomes the state that
// GetKeyState reports once the message is taken (as on Windows).
struct Entry {
    MSG msg;
    std::shared_ptr<std::array<BYTE, 256>> keys;
};

// Everything one thread can be woken for. Other threads add to posted, sent, tasks and timers
// under m and then, except for timers, call Wake; the owner drains them in Check. WM_QUIT is a
// flag and WM_PAINT is worked out from window state, so neither takes a place in posted. The
// fields sendDepth, lastTime and lastPos are used without m because only the owning thread touches
// them.
struct Queue {
    DWORD threadId = 0;
    std::mutex m;
    std::condition_variable cv;
    std::deque<Entry> posted;
    std::deque<SentMessage*> sent;
    std::vector<Timer> timers;
    std::vector<std::function<void()>> tasks;  // work other threads left for this one
    bool quit = false;
    int quitCode = 0;
    int sendDepth = 0;  // messages being handled that another thread sent
    LONG lastTime = 0;
    DWORD lastPos = 0;
};

// Guards the map itself, not the queues' contents. ForgetWindowInQueues takes a queue's m while
// holding this lock, so QueueOf must not be called with any queue's m held, or the two orders can
// deadlock.
std::mutex gQueuesLock;
std::unordered_map<DWORD, Queue*>& Queues()
{
    // Allocated and never destroyed, so threads still running during process exit do not find a
    // dead map.
    static auto* q = new std::unordered_map<DWORD, Queue*>;
    return *q;
}

// Finds the thread's queue, or makes one if create is set; otherwise an unknown thread gives null.
// Queues are never erased or freed, which is why callers may keep the pointer after gQueuesLock is
// released.
Queue* QueueOf(DWORD thread, bool create)
{
    std::lock_guard<std::mutex> g(gQueuesLock);
    auto it = Queues().find(thread);
    if (it != Queues().end())
        return it->second;
    if (!create)
        return nullptr;
    auto* q = new Queue;
    q->threadId = thread;
    Queues()[thread] = q;
    return q;
}

Queue* MyQueue() { return QueueOf(GetCurrentThreadId(), true); }

ULONGLONG Now() { return GetTickCount64(); }

// A thread may be blocked on the condition variable or inside the display backend's pump, so both
// are signalled. Callers change the queue under its mutex first and call this after letting go of
// it.
void Wake(Queue* q)
{
    q->cv.notify_all();
    // Never the first use of the display: a worker thread that posts must not start it.
    if (Backend* b = ExistingBackend())
        if (b->pumpsOn(q->threadId))
            b->wake();
}

LRESULT CallProc(Window* w, UINT message, WPARAM wParam, LPARAM lParam)
{
    WNDPROC proc = w->proc;
    return proc ? proc(w->handle(), message, wParam, lParam) : 0;
}

// Runs the messages other threads sent to this one.
bool RunSent(Queue* q)
{
    bool any = false;
    for (;;) {
        SentMessage* s;
        {
            // The lock covers only the pop. The window procedure runs without it, since it may
            // post or send to this same queue.
            std::lock_guard<std::mutex> g(q->m);
            if (q->sent.empty())
                return any;
            s = q->sent.front();
            q->sent.pop_front();
        }
        any = true;
        LRESULT r = 0;
        ++q->sendDepth;
        // The window may have been destroyed since the message was queued; the sender then gets 0
        // but is still released.
        if (Window* w = WindowOf(s->msg.hwnd))
            r = CallProc(w, s->msg.message, s->msg.wParam, s->msg.lParam);
        --q->sendDepth;
        // Read senderThread before done is set: once done is visible the sender may return and its
        // SentMessage is gone. After the block only the queue, which outlives it, is used.
        Queue* sender = QueueOf(s->senderThread, true);
        {
            std::lock_guard<std::mutex> g(sender->m);
            s->result = r;
            s->done = true;
        }
        Wake(sender);
    }
}

// Bounds are inclusive, and 0,0 means no filter. With lo = 0x100 and hi = 0x109, message 0x109
// passes and 0x10A does not.
bool InRange(UINT m, UINT lo, UINT hi) { return (lo == 0 && hi == 0) || (m >= lo && m <= hi); }

// A null filter accepts everything, a filter of -1 accepts only messages without a window, and any
// other value accepts that window and its descendants.
bool WindowMatches(HWND msgHwnd, HWND filter)
{
    if (!filter)
        return true;
    if (filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)))
        return msgHwnd == nullptr;
    return msgHwnd == filter || IsChild(filter, msgHwnd);
}

bool IsInputMessage(UINT m)
{
    return (m >= WM_KEYFIRST && m <= WM_KEYLAST) || (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) ||
           (m >= WM_NCMOUSEMOVE && m <= WM_NCMBUTTONUP);
}

// The first window of this thread (front to back, parents before children) that needs painting.
Window* FindPaintWindow(Window* w, DWORD thread, HWND filter)
{
    // Stops the whole subtree: children of a hidden or minimized window are not painted either.
    if (!w->visible() || w->minimized)
        return nullptr;
    // Three separate reasons to paint: a non-empty update region, an internal paint request, or a
    // frame still to be drawn. A window of another thread is passed over, but its children are
    // still searched because they may belong to this one.
    if (w->threadId == thread && WindowMatches(w->handle(), filter) &&
        ((w->update && !cairo_region_is_empty(w->update)) || w->internalPaint || w->ncPaint))
        return w;
    for (Window* c : w->children)
        if (Window* p = FindPaintWindow(c, thread, filter))
            return p;
    return nullptr;
}

Window* PaintCandidate(HWND filter)
{
    std::lock_guard<std::recursive_mutex> g(UserLock());
    DWORD me = GetCurrentThreadId();
    for (Window* t : TopLevelWindows())
        if (Window* w = FindPaintWindow(t, me, filter))
            return w;
    return nullptr;
}

void FillMsg(MSG* msg, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    msg->hwnd = hwnd;
    msg->message = message;
    msg->wParam = wParam;
    msg->lParam = lParam;
    msg->time = GetTickCount();
    GetCursorPos(&msg->pt);
}

std::mutex gRaiseLock;
std::vector<HWND> gRaise;

// Raises asked for by other processes run on the thread that owns the window.
void RunRaises()
{
    std::vector<HWND> mine;
    {
        std::lock_guard<std::mutex> g(gRaiseLock);
        for (auto it = gRaise.begin(); it != gRaise.end();) {
            // Requests for windows that no longer exist are dropped by whichever thread comes by
            // first; those owned by other threads stay for their owner.
            Window* w = WindowOf(*it);
            if (!w || w->threadId == GetCurrentThreadId()) {
                if (w)
                    mine.push_back(*it);
                it = gRaise.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Done after gRaiseLock is released, so that lock is not held while windows are activated and
    // new requests can still be added.
    for (HWND h : mine)
        SetForegroundWindow(h);
}

void RunTasks(Queue* q)
{
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard<std::mutex> g(q->m);
        // Swapping the list out lets tasks run without the lock, so a task may call RunOnThread or
        // post. Tasks added by another thread meanwhile wait for the next Check.
        tasks.swap(q->tasks);
    }
    for (auto& t : tasks)
        t();
}

// Looks for a message without waiting. Returns true with *msg filled.
bool Check(Queue* q, MSG* msg, HWND hwnd, UINT lo, UINT hi, UINT flags)
{
    // Pending work runs before the search so that messages, invalidation or timers it causes are
    // seen in this same pass. It runs even for PM_NOREMOVE and whatever the filter, so window
    // procedures can be entered from PeekMessageA and WaitMessage too.
    RunRaises();
    RunTasks(q);
    RunSessionEnd();
    RunSent(q);
    // The high word of flags holds the QS_ bits that limit the kinds of message; zero there means
    // all kinds. GetMessageA passes plain PM_REMOVE and so gets everything.
    UINT types = flags >> 16;
    bool wantPosted = types == 0 || (types & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE | QS_INPUT | QS_KEY | QS_MOUSE));
    bool wantInput = types == 0 || (types & (QS_INPUT | QS_KEY | QS_MOUSE));
    bool wantOtherPosted = types == 0 || (types & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE));
    bool wantPaint = types == 0 || (types & QS_PAINT);
    bool wantTimer = types == 0 || (types & QS_TIMER);
    bool remove = flags & PM_REMOVE;
    if (wantPosted) {
        std::lock_guard<std::mutex> g(q->m);
        // Takes the oldest entry that passes the filters and leaves skipped ones in place, so
        // their order is kept for later calls.
        for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
            bool input = IsInputMessage(it->msg.message);
            if (input ? !wantInput : !wantOtherPosted)
                continue;
            if (!InRange(it->msg.message, lo, hi) || !WindowMatches(it->msg.hwnd, hwnd))
                continue;
            *msg = it->msg;
            // Key state moves forward only when the message is really taken; a peek with
            // PM_NOREMOVE must not change what GetKeyState reports.
            if (remove) {
                if (it->keys)
                    SetSyncKeys(*it->keys);
                q->posted.erase(it);
            }
            return true;
        }
        // Reached only when no posted message matched, so messages posted before or after
        // PostQuitMessage are delivered ahead of WM_QUIT. Removing it clears the flag, so it is
        // reported once.
        if (q->quit && wantOtherPosted && InRange(WM_QUIT, lo, hi)) {
            FillMsg(msg, nullptr, WM_QUIT, static_cast<WPARAM>(q->quitCode), 0);
            if (remove)
                q->quit = false;
            return true;
        }
    }
    // Paint comes after posted messages and quit, and timers come last, so a steady flow of posted
    // messages holds both back.
    if (wantPaint && InRange(WM_PAINT, lo, hi)) {
        if (Window* w = PaintCandidate(hwnd)) {
            FillMsg(msg, w->handle(), WM_PAINT, 0, 0);
            // WM_PAINT stays until the window is validated; PM_REMOVE only removes the internal
            // paint request, as on Windows.
            if (remove)
                w->internalPaint = false;
            return true;
        }
    }
    if (wantTimer && InRange(WM_TIMER, lo, hi)) {
        std::lock_guard<std::mutex> g(q->m);
        ULONGLONG now = Now();
        Timer* best = nullptr;
        // Of the timers already due, the one waiting longest wins, which keeps a short timer from
        // starving the others.
        for (Timer& t : q->timers)
            if (t.due <= now && WindowMatches(t.hwnd, hwnd) && (!best || t.due < best->due))
                best = &t;
        if (best) {
            FillMsg(msg, best->hwnd, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc));
            // Counted from now rather than from the old due time, so missed ticks merge into one.
            // A 100 ms timer due at 1000 but taken at 1350 is next due at 1450. Without PM_REMOVE
            // the timer stays due and is reported again.
            if (remove)
                best->due = now + best->elapse;
            return true;
        }
    }
    return false;
}

// Milliseconds until the next timer of this queue is due (-1 when none).
int NextTimer(Queue* q)
{
    std::lock_guard<std::mutex> g(q->m);
    ULONGLONG now = Now();
    long long best = -1;
    for (Timer& t : q->timers) {
        // The times are unsigned, so an overdue timer must be caught before subtracting; it yields
        // 0, meaning no wait at all.
        long long d = t.due > now ? static_cast<long long>(t.due - now) : 0;
        if (best < 0 || d < best)
            best = d;
    }
    return static_cast<int>(best);
}

void PresentDirty()
{
    Backend* b = ExistingBackend();
    if (!b)
        return;
    for (Window* t : TopLevelWindows())
        if (t->dirty && t->threadId == GetCurrentThreadId()) {
            // Cleared before presenting, so a mark set while present runs is kept for the next
            // round.
            t->dirty = false;
            b->present(t);
        }
}

// Waits until something may have arrived (or the time-out ends).
void WaitForWork(Queue* q, int timeoutMs)
{
    // Shows finished drawing before the thread goes idle; otherwise it would stay off screen until
    // the next wake-up.
    PresentDirty();
    int next = NextTimer(q);
    // The nearer of caller's limit and next timer wins, and a negative limit means none. With a
    // timer due in 30 ms, a limit of -1 becomes 30, while a limit of 10 stays 10.
    if (next >= 0 && (timeoutMs < 0 || next < timeoutMs))
        timeoutMs = next;
    Backend* b = ExistingBackend();
    if (b && b->pumpsOn(q->threadId)) {
        b->pump(timeoutMs < 0 ? 100 : std::min(timeoutMs, 100));
        return;
    }
    std::unique_lock<std::mutex> g(q->m);
    if (!q->posted.empty() || !q->sent.empty() || !q->tasks.empty() || q->quit)
        return;
    auto pred = [q] { return !q->posted.empty() || !q->sent.empty() || !q->tasks.empty() || q->quit; };
    if (timeoutMs < 0)
        q->cv.wait_for(g, std::chrono::milliseconds(100), pred);  // paint requests don't notify
    else
        q->cv.wait_for(g, std::chrono::milliseconds(std::min(timeoutMs, 100)), pred);
}

}  // namespace

// Only records the handle and wakes the owner; RunRaises does the raising the next time that
// thread looks for messages.
void RequestRaise(Window* w)
{
    {
        std::lock_guard<std::mutex> g(gRaiseLock);
        gRaise.push_back(w->handle());
    }
    Wake(QueueOf(w->threadId, true));
}

// Runs the task at once when called on the target thread. Otherwise it only queues the task and
// returns before it has run, so anything the task captures must live until the target thread next
// looks for messages.
void RunOnThread(DWORD thread, std::function<void()> task)
{
    if (thread == GetCurrentThreadId()) {
        task();
        return;
    }
    Queue* q = QueueOf(thread, true);
    {
        std::lock_guard<std::mutex> g(q->m);
        q->tasks.push_back(std::move(task));
    }
    Wake(q);
}

// Drops the window's timers and posted messages from every queue, so a later window that reuses
// the handle does not receive them. Waiting sent messages stay; SendToWindow withdraws its own
// once the handle stops resolving.
void ForgetWindowInQueues(Window* w)
{
    std::lock_guard<std::mutex> g(gQueuesLock);
    for (auto& [id, q] : Queues()) {
        std::lock_guard<std::mutex> qg(q->m);
        HWND h = w->handle();
        q->timers.erase(std::remove_if(q->timers.begin(), q->timers.end(), [h](const Timer& t) { return t.hwnd == h; }),
                        q->timers.end());
        q->posted.erase(std::remove_if(q->posted.begin(), q->posted.end(), [h](const Entry& e) { return e.msg.hwnd == h; }),
                        q->posted.end());
    }
}

void PostInput(Window* w, UINT message, WPARAM wParam, LPARAM lParam, POINT screen)
{
    Queue* q = QueueOf(w->threadId, true);
    // The key state is captured now, because by the time the message is taken further keys may
    // have changed it.
    Entry e{MSG{w->handle(), message, wParam, lParam, GetTickCount(), screen}, std::make_shared<std::array<BYTE, 256>>()};
    SnapshotKeys(e.keys.get());
    {
        std::lock_guard<std::mutex> g(q->m);
        // As on Windows, a mouse move replaces one still waiting for the same window.
        if (message == WM_MOUSEMOVE && !q->posted.empty() && q->posted.back().msg.message == WM_MOUSEMOVE &&
            q->posted.back().msg.hwnd == e.msg.hwnd)
            q->posted.back() = e;
        else
            q->posted.push_back(e);
    }
    Wake(q);
}

// A character made by TranslateMessage is taken next, before input that came after its key (as
// Windows does), so a key that opens a menu acts before the keys typed after it.
void PostInputFirst(Window* w, UINT message, WPARAM wParam, LPARAM lParam, POINT screen)
{
    Queue* q = QueueOf(w->threadId, true);
    Entry e{MSG{w->handle(), message, wParam, lParam, GetTickCount(), screen}, std::make_shared<std::array<BYTE, 256>>()};
    SnapshotKeys(e.keys.get());
    {
        std::lock_guard<std::mutex> g(q->m);
        q->posted.push_front(e);
    }
    Wake(q);
}

// On the window's own thread this is a plain call that touches no queue. Across threads it queues
// a pointer to a local and blocks until the target has answered or the message has been withdrawn.
LRESULT SendToWindow(Window* w, UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD me = GetCurrentThreadId();
    if (w->threadId == me)
        return CallProc(w, message, wParam, lParam);
    Queue* target = QueueOf(w->threadId, true);
    Queue* mine = MyQueue();
    SentMessage s;
    s.msg = {w->handle(), message, wParam, lParam, GetTickCount(), {0, 0}};
    s.senderThread = me;
    {
        std::lock_guard<std::mutex> g(target->m);
        target->sent.push_back(&s);
    }
    Wake(target);
    for (;;) {
        // Keeps answering messages sent to this thread while it waits. If the target's window
        // procedure sends one back here, both threads would otherwise wait for each other.
        RunSent(mine);
        std::unique_lock<std::mutex> g(mine->m);
        if (s.done)
            return s.result;
        if (!WindowOf(s.msg.hwnd)) {
            // The window went away before its thread took the message.
            g.unlock();
            // This thread's own queue lock is released first, so no two queue locks are held
            // together and two threads sending to each other cannot lock in opposite order.
            std::lock_guard<std::mutex> tg(target->m);
            auto& v = target->sent;
            auto it = std::find(v.begin(), v.end(), &s);
            // Still in the list means the target never took it, so it can be withdrawn and 0
            // returned. If it is gone, the target is using the local s, and leaving before done is
            // set would give it a dead pointer.
            if (it != v.end()) {
                v.erase(it);
                return 0;
            }
            continue;
        }
        // Limited to 20 ms because the window's destruction is not part of the wake condition; the
        // loop has to come round to test the handle again.
        mine->cv.wait_for(g, std::chrono::milliseconds(20), [&] { return s.done || !mine->sent.empty(); });
    }
}

}  // namespace velto::win32

using namespace velto::win32;

// ---- Sending and posting ---------------------------------------------------------------------------

LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (hwnd == HWND_BROADCAST) {
        for (Window* t : TopLevelWindows())
            SendToWindow(t, message, wParam, lParam);
        return 0;
    }
    Window* w = WindowOf(hwnd);
    if (!w) {
        // A handle unknown here may belong to another process, in which case the message goes over
        // IPC; only after that is it reported as invalid.
        if (IpcIsRemote(hwnd)) {
            bool handled = false;
            return IpcSendMessage(hwnd, message, wParam, lParam, &handled);
        }
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return SendToWindow(w, message, wParam, lParam);
}

LRESULT SendMessageTimeoutA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT, UINT, PDWORD_PTR result)
{
    LRESULT r = SendMessageA(hwnd, message, wParam, lParam);
    if (result)
        *result = static_cast<DWORD_PTR>(r);
    return IsWindow(hwnd) ? 1 : 0;
}

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A null window makes it a thread message for the caller, which DispatchMessageA then ignores
    // unless it is a WM_TIMER with a callback.
    if (!hwnd)
        return PostThreadMessageA(GetCurrentThreadId(), message, wParam, lParam);
    if (hwnd == HWND_BROADCAST) {
        for (Window* t : TopLevelWindows())
            PostMessageA(t->handle(), message, wParam, lParam);
        return TRUE;
    }
    Window* w = WindowOf(hwnd);
    if (!w)
        return Fail(ERROR_INVALID_WINDOW_HANDLE);
    Queue* q = QueueOf(w->threadId, true);
    MSG m;
    FillMsg(&m, hwnd, message, wParam, lParam);
    {
        std::lock_guard<std::mutex> g(q->m);
        // No key snapshot is attached, so taking this message leaves the GetKeyState state alone,
        // even if its number is that of an input message.
        q->posted.push_back(Entry{m, nullptr});
    }
    Wake(q);
    return TRUE;
}

BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Only the calling thread gets a queue made on demand. Posting to another thread fails until
    // that thread has a queue, for example after its first PeekMessageA.
    Queue* q = QueueOf(threadId, threadId == GetCurrentThreadId());
    if (!q)
        return Fail(ERROR_INVALID_PARAMETER);
    MSG m;
    FillMsg(&m, nullptr, message, wParam, lParam);
    {
        std::lock_guard<std::mutex> g(q->m);
        q->posted.push_back(Entry{m, nullptr});
    }
    Wake(q);
    return TRUE;
}

// Sets a flag instead of adding an entry; calling it again before WM_QUIT is taken just replaces
// the exit code.
void PostQuitMessage(int exitCode)
{
    Queue* q = MyQueue();
    {
        std::lock_guard<std::mutex> g(q->m);
        q->quit = true;
        q->quitCode = exitCode;
    }
    Wake(q);
}

// True only inside a message from another thread, since same-thread sends skip RunSent and do not
// raise the count.
BOOL InSendMessage() { return MyQueue()->sendDepth > 0; }

// ---- Retrieving ------------------------------------------------------------------------------------------

BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT lo, UINT hi, UINT flags)
{
    Queue* q = MyQueue();
    Backend* b = ExistingBackend();
    if (b && b->pumpsOn(q->threadId) && !(flags & PM_NOYIELD))
        b->pump(0);
    MSG m;
    // Nothing to handle often means the caller is about to draw or idle in its own loop and may
    // never reach WaitForWork, so finished drawing is shown here.
    if (!Check(q, &m, hwnd, lo, hi, flags)) {
        PresentDirty();
        return FALSE;
    }
    if (msg)
        *msg = m;
    q->lastTime = static_cast<LONG>(m.time);
    // Packs x into the low word and y into the high word for GetMessagePos: the point (300, 200)
    // becomes 0x00C8012C. Negative coordinates survive if the reader sign-extends each half.
    q->lastPos = MAKELONG(static_cast<WORD>(m.pt.x), static_cast<WORD>(m.pt.y));
    return TRUE;
}

BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT lo, UINT hi)
{
    Queue* q = MyQueue();
    for (;;) {
        Backend* b = ExistingBackend();
        if (b && b->pumpsOn(q->threadId))
            b->pump(0);
        MSG m;
        if (Check(q, &m, hwnd, lo, hi, PM_REMOVE)) {
            *msg = m;
            q->lastTime = static_cast<LONG>(m.time);
            q->lastPos = MAKELONG(static_cast<WORD>(m.pt.x), static_cast<WORD>(m.pt.y));
            return m.message == WM_QUIT ? FALSE : TRUE;
        }
        WaitForWork(q, -1);
    }
}

BOOL WaitMessage()
{
    Queue* q = MyQueue();
    MSG m;
    // Only peeks, so the message that ends the wait is still there for the next GetMessageA or
    // PeekMessageA.
    while (!Check(q, &m, nullptr, 0, 0, PM_NOREMOVE))
        WaitForWork(q, -1);
    return TRUE;
}

DWORD GetQueueStatus(UINT flags)
{
    Queue* q = MyQueue();
    DWORD status = 0;
    {
        std::lock_guard<std::mutex> g(q->m);
        for (const Entry& e : q->posted) {
            const MSG& m = e.msg;
            if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST)
                status |= QS_KEY;
            else if (m.message == WM_MOUSEMOVE)
                status |= QS_MOUSEMOVE;
            else if (IsInputMessage(m.message))
                status |= QS_MOUSEBUTTON;
            else
                status |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
        }
        if (q->quit)
            status |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
        if (!q->sent.empty())
            status |= QS_SENDMESSAGE;
        ULONGLONG now = Now();
        for (Timer& t : q->timers)
            if (t.due <= now)
                status |= QS_TIMER;
    }
    if (PaintCandidate(nullptr))
        status |= QS_PAINT;
    status &= flags;
    // Both halves carry the same bits, everything now waiting, with no record of what is new since
    // the last call. A lone WM_KEYDOWN, asked for with QS_KEY, gives 0x00010001.
    return (status << 16) | status;
}

LONG GetMessageTime() { return MyQueue()->lastTime; }
DWORD GetMessagePos() { return MyQueue()->lastPos; }

DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD wakeMask, DWORD)
{
    auto deadline = Now() + (milliseconds == INFINITE ? 0 : milliseconds);
    Queue* q = MyQueue();
    for (;;) {
        // Handles are tested before the queue, so a signalled handle wins over a waiting message.
        // The result WAIT_OBJECT_0 + count stands for the queue.
        if (count) {
            DWORD r = WaitForMultipleObjects(count, handles, FALSE, 0);
            if (r < WAIT_OBJECT_0 + count)
                return r;
        }
        if (GetQueueStatus(wakeMask) & 0xFFFF)
            return WAIT_OBJECT_0 + count;
        if (milliseconds != INFINITE && Now() >= deadline)
            return WAIT_TIMEOUT;
        // WaitForWork does not watch the handles, so it is called in slices of at most 10 ms with
        // a handle test between. A 25 ms limit is waited out in slices of about 10, 10 and 5.
        int left = milliseconds == INFINITE ? 10 : static_cast<int>(std::min<ULONGLONG>(10, deadline - Now()));
        WaitForWork(q, left);
    }
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL, DWORD milliseconds, DWORD wakeMask)
{
    return MsgWaitForMultipleObjectsEx(count, handles, milliseconds, wakeMask, 0);
}

LRESULT DispatchMessageA(const MSG* msg)
{
    if (!msg)
        return 0;
    // A timer with a callback skips the window procedure, which is also how thread timers without
    // a window get delivered.
    if (msg->message == WM_TIMER && msg->lParam) {
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    Window* w = WindowOf(msg->hwnd);
    if (!w)
        return 0;
    LRESULT r = CallProc(w, msg->message, msg->wParam, msg->lParam);
    // The window procedure may have destroyed the window, so the handle is looked up again before
    // w is touched, and once more after WM_NCPAINT for the same reason.
    if (msg->message == WM_PAINT && WindowOf(msg->hwnd)) {
        // A window that paints without BeginPaint still gets its frame drawn, and is validated:
        // otherwise it would get WM_PAINT forever.
        if (w->ncPaint) {
            w->ncPaint = false;
            SendMessageA(msg->hwnd, WM_NCPAINT, 1, 0);
        }
        if (WindowOf(msg->hwnd) && w->update && !cairo_region_is_empty(w->update))
            ValidateRect(msg->hwnd, nullptr);
    }
    return r;
}

// ---- Timers ------------------------------------------------------------------------------------------------

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc)
{
    Window* w = nullptr;
    if (hwnd) {
        w = WindowOf(hwnd);
        if (!w)
            return Fail(ERROR_INVALID_WINDOW_HANDLE);
    }
    // Bounds the interval at both ends: a request for 0 ms becomes the 10 ms minimum instead of a
    // timer that is always due.
    elapse = std::clamp(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    // The timer belongs to the window's thread, whichever thread sets it, so WM_TIMER appears in
    // that thread's queue.
    Queue* q = w ? QueueOf(w->threadId, true) : MyQueue();
    std::lock_guard<std::mutex> g(q->m);
    if (!hwnd) {
        // A thread timer gets an id of its own.
        static UINT_PTR next = 0x7F00;
        // The id passed in is ignored for thread timers; the first one gets 0x7F01, and the caller
        // needs the returned value for KillTimer.
        id = ++next;
    }
    // The same window and id restart the existing timer with the new interval and callback, so no
    // duplicate entry is made.
    for (Timer& t : q->timers)
        if (t.hwnd == hwnd && t.id == id) {
            t.elapse = elapse;
            t.proc = proc;
            t.due = Now() + elapse;
            return hwnd ? (id ? id : 1) : id;
        }
    q->timers.push_back({hwnd, id, elapse, proc, Now() + elapse});
    return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id)
{
    Window* w = hwnd ? WindowOf(hwnd) : nullptr;
    if (hwnd && !w)
        return Fail(ERROR_INVALID_WINDOW_HANDLE);
    // Must pick the queue the same way as SetTimer. A thread timer can therefore be killed only
    // from the thread that set it, while a window timer can be killed from any thread.
    Queue* q = w ? QueueOf(w->threadId, true) : MyQueue();
    std::lock_guard<std::mutex> g(q->m);
    auto it = std::find_if(q->timers.begin(), q->timers.end(),
                           [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == q->timers.end())
        return Fail(ERROR_INVALID_PARAMETER);
    q->timers.erase(it);
    // A WM_TIMER already taken from the queue is not recalled; none is left waiting, because timer
    // messages are made only when they are taken.
    return TRUE;
}
