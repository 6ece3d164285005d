#pragma once
// Shared internals of the Win32 layer (not for callers outside platform/win32 and the
// QuickDraw layer that shares its raster).

#include "platform/win32/Windows.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace velto::win32 {

// A kernel object behind a HANDLE.
struct KObject {
    enum Kind { Event, Thread, Mutex, File, Process, RegKey };
    explicit KObject(Kind k) : kind(k) {}
    virtual ~KObject() = default;
    Kind kind;
};

// The one lock and condition under which every waitable object changes its state.
std::mutex& WaitLock();
std::condition_variable& WaitCondition();

// Registers a new kernel object and gives its handle; Lookup checks a handle and its kind.
HANDLE RegisterObject(KObject* object);
KObject* LookupObject(HANDLE h);
template <class T>
T* Lookup(HANDLE h, KObject::Kind kind)
{
    KObject* o = LookupObject(h);
    return (o && o->kind == kind) ? static_cast<T*>(o) : nullptr;
}

// Maps an errno value to a Win32 error code.
DWORD ErrorFromErrno(int e);
// Sets the last error from errno and gives FALSE.
BOOL FailErrno();
BOOL Fail(DWORD code);

// A POSIX path from a Windows-style one (backslashes become slashes); an absolute POSIX path
// is kept as it is.
std::string NativePath(LPCSTR path);

// The user's private runtime folder ($XDG_RUNTIME_DIR/velto, else $TMPDIR/velto-UID, else
// velto-run in the user's cache folder), created with mode 0700; a candidate is taken only when
// it is a real folder of this user that no one else can enter. Empty when none can be had.
std::string UserRuntimeDir();
// The program's folder below $XDG_CONFIG_HOME (or ~/.config), created with mode 0700.
std::string UserConfigDir();

// Decodes text of a code page into Unicode code points.
std::u32string DecodeText(UINT codePage, const char* text, int length);
std::string EncodeUtf8(const std::u32string& text);

// A drag that leaves the program's windows for another program's window (XDND under X): the
// existing files among the paths are offered as text/uri-list. Begin gives false when there is
// no X display or nothing to offer; Track follows the pointer (true while the window under it
// takes the drop; `pointer` gets the pointer on the screen, which X knows also outside the
// program's windows); Drop hands the files over (pumping between waits; false when the target
// refused or never finished); End lets the target go.
bool BeginExternalDrag(const std::vector<std::string>& paths);
bool TrackExternalDrag(POINT* pointer);
bool DropExternalDrag(const std::function<void()>& pump);
void EndExternalDrag();

// A drag of another program that ended over one of ours (screen point): the drop target
// registered for the window under it, or for its nearest parent with one, takes the files (as
// CF_HDROP) and the text (as CF_TEXT), on the window's thread. False when no target is
// registered there; a drop on a disabled window (its modal dialog is up) is refused.
bool DeliverOutsideDrop(POINT screen, const std::vector<std::string>& files, const std::string& text);

}  // namespace velto::win32
