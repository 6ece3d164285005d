// OLE drag and drop inside the process: the registry of drop targets, DoDragDrop's modal loop,
// mediums and the standard format enumerator.

#include "platform/win32/OleDragDrop.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/Internal.h"
#include "platform/win32/Raster.h"
#include "platform/win32/WinDialogs.h"

namespace {

// Guards gTargets. It is not recursive, so RevokeDragDrop and the sweep in TargetAt call a
// target's Release only after letting it go: a final Release runs the target's own code, which may
// come back to this registry.
std::mutex gTargetsLock;
// Each entry owns one reference on its target, taken by RegisterDragDrop and given back by
// RevokeDragDrop or by the sweep in TargetAt.
std::map<HWND, IDropTarget*> gTargets;
// True for the whole run of DoDragDrop. It refuses a nested drag and makes DeliverOutsideDrop
// swallow what arrives meanwhile.
bool gDragActive = false;

// The registered target of the window or of its nearest ancestor that has one.
IDropTarget* TargetAt(POINT screen, HWND* window)
{
    // A target comes back with a reference added, which the caller must release. With no target
    // both the result and *window are null.
    HWND w = WindowFromPoint(screen);
    std::vector<IDropTarget*> stale;
    IDropTarget* found = nullptr;
    {
        std::lock_guard<std::mutex> hold(gTargetsLock);
        // Targets of windows that went without a revoke are let go.
        for (auto it = gTargets.begin(); it != gTargets.end();) {
            if (!IsWindow(it->first)) {
                stale.push_back(it->second);
                it = gTargets.erase(it);
            } else {
                ++it;
            }
        }
        // Unlike ChildTargetAt, this climb follows GetParent without looking at WS_CHILD, so it
        // can pass from an owned window to its owner.
        for (; w; w = GetParent(w)) {
            auto it = gTargets.find(w);
            if (it != gTargets.end()) {
                found = it->second;
                // The reference is taken while the lock is held. Otherwise a revoke on another
                // thread could free the target between the lookup and its use.
                found->AddRef();
                break;
            }
        }
    }
    for (IDropTarget* t : stale) t->Release();
    *window = found ? w : nullptr;
    return found;
}

DWORD KeyStateNow()
{
    // The keys are read from the asynchronous state because DoDragDrop throws away mouse and key
    // messages. Bit 0x8000 means down at this moment. The left button with Ctrl gives MK_LBUTTON |
    // MK_CONTROL, 1 | 8 = 9.
    DWORD keys = 0;
    if (GetAsyncKeyState(VK_LBUTTON) & 0x8000) keys |= static_cast<DWORD>(MK_LBUTTON);
    if (GetAsyncKeyState(VK_RBUTTON) & 0x8000) keys |= static_cast<DWORD>(MK_RBUTTON);
    if (GetAsyncKeyState(VK_MBUTTON) & 0x8000) keys |= static_cast<DWORD>(MK_MBUTTON);
    if (GetAsyncKeyState(VK_SHIFT) & 0x8000) keys |= static_cast<DWORD>(MK_SHIFT);
    if (GetAsyncKeyState(VK_CONTROL) & 0x8000) keys |= static_cast<DWORD>(MK_CONTROL);
    if (GetAsyncKeyState(VK_MENU) & 0x8000) keys |= MK_ALT;
    return keys;
}

// Walks a private copy of the formats, so it stays valid after the array it was made from is gone.
// It starts with one reference, which belongs to whoever created it.
class StdEnumFormatEtc final : public IEnumFORMATETC {
public:
    explicit StdEnumFormatEtc(std::vector<FORMATETC> formats) : formats_(std::move(formats)) {}
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object) return E_INVALIDARG;
        *object = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown)) return E_NOINTERFACE;
        *object = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        // The count is kept in a local because refs_ no longer exists once the object has deleted
        // itself.
        const ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HRESULT Next(ULONG count, FORMATETC* out, ULONG* fetched) override
    {
        // With three formats and a count of 2, the first call copies two and returns S_OK. The
        // second copies one, sets *fetched to 1 and returns S_FALSE.
        ULONG n = 0;
        while (n < count && next_ < formats_.size()) out[n++] = formats_[next_++];
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override
    {
        next_ = std::min<size_t>(formats_.size(), next_ + count);
        return next_ < formats_.size() ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        next_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumFORMATETC** out) override
    {
        if (!out) return E_INVALIDARG;
        auto* c = new StdEnumFormatEtc(formats_);
        // The clone goes on from the same position and from then on moves independently of this
        // enumerator.
        c->next_ = next_;
        *out = c;
        return S_OK;
    }

private:
    // Private, so that Release is the one way to end the object and it cannot be placed on the
    // stack.
    ~StdEnumFormatEtc() = default;
    std::vector<FORMATETC> formats_;
    size_t next_ = 0;
    ULONG refs_ = 1;
};

// What another program dropped: the files as one CF_HDROP list, a text as CF_TEXT.
class OutsideData final : public IDataObject {
public:
    OutsideData(const std::vector<std::string>& files, const std::string& text)
    {
        if (!files.empty()) {
            // The list is the header, each path with its terminator, and one more zero byte to end
            // it. Paths "a.txt" and "bc" need 6 + 3 + 1 = 10 bytes after the header.
            SIZE_T size = sizeof(DROPFILES) + 1;
            for (const std::string& f : files) size += f.size() + 1;
            // The zero fill supplies the list's closing byte, which the copy loop never writes. If
            // the allocation fails the format is simply not offered.
            HGLOBAL block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size);
            if (block) {
                auto* bytes = static_cast<char*>(GlobalLock(block));
                // The first field is the offset of the paths, right behind the header. The last
                // FALSE marks them as narrow characters, which matches the byte copies below.
                const DROPFILES header{sizeof(DROPFILES), {0, 0}, FALSE, FALSE};
                std::memcpy(bytes, &header, sizeof header);
                SIZE_T at = sizeof header;
                for (const std::string& f : files) {
                    std::memcpy(bytes + at, f.c_str(), f.size() + 1);
                    at += f.size() + 1;
                }
                GlobalUnlock(block);
                // From here the block belongs to the object, and the destructor frees it.
                Add(static_cast<CLIPFORMAT>(CF_HDROP), block);
            }
        }
        if (!text.empty()) {
            HGLOBAL block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, text.size() + 1);
            if (block) {
                std::memcpy(GlobalLock(block), text.c_str(), text.size() + 1);
                GlobalUnlock(block);
                Add(static_cast<CLIPFORMAT>(CF_TEXT), block);
            }
        }
    }
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object) return E_INVALIDARG;
        *object = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDataObject)) return E_NOINTERFACE;
        *object = static_cast<IDataObject*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override
    {
        if (!format || !medium) return E_INVALIDARG;
        // The caller receives a fresh copy of the block and owns it. As pUnkForRelease is null,
        // ReleaseStgMedium frees that copy and leaves blocks_ alone.
        const int i = Find(*format);
        if (i < 0) return DV_E_FORMATETC;
        HGLOBAL from = blocks_[static_cast<size_t>(i)];
        const SIZE_T size = GlobalSize(from);
        HGLOBAL copy = GlobalAlloc(GMEM_FIXED, size);
        if (!copy) return E_OUTOFMEMORY;
        std::memcpy(GlobalLock(copy), GlobalLock(from), size);
        GlobalUnlock(from);
        GlobalUnlock(copy);
        *medium = STGMEDIUM{TYMED_HGLOBAL, copy, nullptr};
        return S_OK;
    }
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
    // Uses the same Find as GetData, so a format accepted here fails there only for lack of
    // memory.
    HRESULT QueryGetData(FORMATETC* format) override { return format && Find(*format) >= 0 ? S_OK : DV_E_FORMATETC; }
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override
    {
        if (out) out->ptd = nullptr;
        return E_NOTIMPL;
    }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override
    {
        if (direction != DATADIR_GET) return E_NOTIMPL;
        // The enumerator copies the array, so it may outlive this object.
        return SHCreateStdEnumFmtEtc(static_cast<UINT>(formats_.size()), formats_.data(), out);
    }
    HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }
    // True when there were neither files nor text, and also when no block could be allocated.
    bool empty() const { return formats_.empty(); }

private:
    ~OutsideData()
    {
        for (HGLOBAL b : blocks_) GlobalFree(b);
    }
    void Add(CLIPFORMAT format, HGLOBAL block)
    {
        // formats_ and blocks_ run in parallel: Find returns an index into the first that GetData
        // uses on the second. Always append to both.
        formats_.push_back(FORMATETC{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL});
        blocks_.push_back(block);
    }
    int Find(const FORMATETC& f) const
    {
        // tymed is a mask of the media the caller accepts, so TYMED_HGLOBAL need only be among
        // them. ptd and lindex are not compared.
        for (size_t i = 0; i < formats_.size(); ++i)
            if ((f.tymed & TYMED_HGLOBAL) && f.cfFormat == formats_[i].cfFormat && f.dwAspect == DVASPECT_CONTENT)
                return static_cast<int>(i);
        return -1;
    }
    ULONG refs_ = 1;
    std::vector<FORMATETC> formats_;
    std::vector<HGLOBAL> blocks_;
};

// The registered target of the window under a screen point, or of its nearest parent with one
// (children only: an owned window is not its owner's part).
IDropTarget* ChildTargetAt(POINT screen, HWND* window)
{
    std::lock_guard<std::mutex> hold(gTargetsLock);
    for (HWND w = WindowFromPoint(screen); w; w = (GetWindowLongPtrA(w, GWL_STYLE) & WS_CHILD) ? GetParent(w) : nullptr) {
        auto it = gTargets.find(w);
        // An entry whose window is gone is passed over here and left for the sweep in TargetAt. A
        // match is returned with a reference for the caller to release.
        if (it != gTargets.end() && IsWindow(w)) {
            it->second->AddRef();
            *window = w;
            return it->second;
        }
    }
    *window = nullptr;
    return nullptr;
}

}  // namespace

namespace velto::win32 {

bool DeliverOutsideDrop(POINT screen, const std::vector<std::string>& files, const std::string& text)
{
    HWND window = nullptr;
    IDropTarget* target = ChildTargetAt(screen, &window);
    // False means that no registered target lies under the point. Each later exit returns true,
    // even where the drop is swallowed.
    if (!target) return false;
    // A disabled top-level window, such as one behind a modal dialog, takes no drops, and neither
    // does anything while DoDragDrop is running.
    const HWND top = GetAncestor(window, GA_ROOT);
    if (gDragActive || (top && !IsWindowEnabled(top))) {
        target->Release();
        return true;
    }
    auto* data = new OutsideData(files, text);
    if (data->empty()) {
        data->Release();
        target->Release();
        return true;
    }
    // The target hears of the drop on its own window's thread, as of any drag.
    RunOnThread(GetWindowThreadProcessId(window, nullptr), [target, data, screen] {
        // The closure holds raw pointers and takes over both references, the one from
        // ChildTargetAt and the one data was created with. They are released at its end and
        // nowhere else on this path.
        const POINTL at{screen.x, screen.y};
        const DWORD keys = KeyStateNow();
        // The effect goes in as what is offered and comes out as what the target chose. Only a
        // copy is offered, and an answer without the copy bit ends in DragLeave.
        DWORD effect = DROPEFFECT_COPY;
        if (SUCCEEDED(target->DragEnter(data, keys, at, &effect)) && (effect & DROPEFFECT_COPY)) {
            effect = DROPEFFECT_COPY;
            target->Drop(data, keys, at, &effect);
        } else {
            target->DragLeave();
        }
        data->Release();
        target->Release();
    });
    return true;
}

}  // namespace velto::win32

HRESULT OleInitialize(void*) { return S_OK; }
void OleUninitialize() {}

void ReleaseStgMedium(STGMEDIUM* medium)
{
    if (!medium) return;
    // With pUnkForRelease set, the storage belongs to that object, so it is released and the block
    // is not freed here.
    if (medium->pUnkForRelease) {
        medium->pUnkForRelease->Release();
    } else if (medium->tymed == TYMED_HGLOBAL && medium->hGlobal) {
        GlobalFree(medium->hGlobal);
    }
    // Clearing the fields makes a second call on the same medium do nothing.
    medium->tymed = TYMED_NULL;
    medium->hGlobal = nullptr;
    medium->pUnkForRelease = nullptr;
}

HRESULT SHCreateStdEnumFmtEtc(UINT count, const FORMATETC* formats, IEnumFORMATETC** out)
{
    // A null array is accepted when count is zero and gives an empty enumerator.
    if (!out || (count && !formats)) return E_INVALIDARG;
    *out = new StdEnumFormatEtc(std::vector<FORMATETC>(formats, formats + count));
    return S_OK;
}

HRESULT CoLockObjectExternal(IUnknown* object, BOOL lock, BOOL lastUnlockReleases)
{
    if (!object) return E_INVALIDARG;
    if (lock)
        object->AddRef();
    else if (lastUnlockReleases)
        object->Release();
    return S_OK;
}

HRESULT RegisterDragDrop(HWND window, IDropTarget* target)
{
    if (!target) return E_INVALIDARG;
    if (!IsWindow(window)) return DRAGDROP_E_INVALIDHWND;
    std::lock_guard<std::mutex> hold(gTargetsLock);
    // A second registration for a window is refused before any reference is taken, and the first
    // target stays in place.
    if (gTargets.count(window)) return DRAGDROP_E_ALREADYREGISTERED;
    target->AddRef();
    gTargets[window] = target;
    return S_OK;
}

HRESULT RevokeDragDrop(HWND window)
{
    IDropTarget* target = nullptr;
    {
        std::lock_guard<std::mutex> hold(gTargetsLock);
        auto it = gTargets.find(window);
        if (it == gTargets.end()) return DRAGDROP_E_NOTREGISTERED;
        target = it->second;
        // The entry's reference passes to the local pointer and is released below, outside the
        // lock.
        gTargets.erase(it);
    }
    target->Release();
    return S_OK;
}

bool IsDragDropActive() { return gDragActive; }

BOOL DragDetect(HWND, POINT pt)
{
    // The pointer must go beyond this distance on one axis: from x = 100, 104 is not yet a drag
    // and 105 is.
    constexpr LONG kDistance = 4;
    for (;;) {
        MSG m;
        bool released = false;
        // Mouse messages are taken off the queue, including the button release, so the caller will
        // not see them afterwards.
        while (PeekMessageA(&m, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE))
            if (m.message == WM_LBUTTONUP) released = true;
        POINT p{};
        GetCursorPos(&p);
        // Distance is tested before the release, so a quick flick that ended far enough away still
        // counts as a drag.
        if (std::abs(p.x - pt.x) > kDistance || std::abs(p.y - pt.y) > kDistance) return TRUE;
        if (released || !(GetAsyncKeyState(VK_LBUTTON) & 0x8000) || (GetAsyncKeyState(VK_ESCAPE) & 0x8000)) return FALSE;
        // The wait ends after 10 ms even without input, so the button and Escape are polled
        // regularly.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD okEffects, DWORD* effect)
{
    if (!data || !source || !effect) return E_INVALIDARG;
    if (gDragActive) return E_UNEXPECTED;
    gDragActive = true;
    *effect = DROPEFFECT_NONE;
    IDropTarget* target = nullptr;
    HWND targetWindow = nullptr;
    DWORD targetEffect = DROPEFFECT_NONE;
    // Files of the drag may also go to another program's window.
    std::vector<std::string> files;
    {
        FORMATETC hdrop{static_cast<CLIPFORMAT>(CF_HDROP), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM medium{};
        if (data->GetData(&hdrop, &medium) == S_OK) {
            const auto drop = reinterpret_cast<HDROP>(medium.hGlobal);
            // The index 0xFFFFFFFF asks for the number of files instead of a name.
            const UINT n = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
            for (UINT i = 0; i < n; ++i) {
                // The reported length leaves out the terminator. For "a.txt" the buffer is 5 + 1 =
                // 6 bytes, the second call returns 5, and resize drops the extra zero.
                std::string path(DragQueryFileA(drop, i, nullptr, 0) + 1, '\0');
                path.resize(DragQueryFileA(drop, i, path.data(), static_cast<UINT>(path.size())));
                files.push_back(path);
            }
            ReleaseStgMedium(&medium);
        }
    }
    // An outside program can only be given a copy, so without DROPEFFECT_COPY the external drag is
    // not even begun. EndExternalDrag below is called only when this succeeded.
    const bool external = (okEffects & DROPEFFECT_COPY) && velto::win32::BeginExternalDrag(files);
    bool externalTakes = false;
    POINT last{-100000, -100000};
    DWORD lastKeys = 0xFFFFFFFF;
    DWORD lastOver = GetTickCount();
    HRESULT result = S_OK;
    for (;;) {
        // Paints and timers go on; the pointer and the keys belong to the drag. An Escape
        // pressed and let go between two looks at the key state still cancels: its key message
        // says so.
        MSG m;
        bool escapePressed = false;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT) {
                // The quit is posted again so that the caller's own message loop still sees it.
                // The drag itself ends as cancelled.
                PostQuitMessage(static_cast<int>(m.wParam));
                result = DRAGDROP_S_CANCEL;
                break;
            }
            if (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) escapePressed = true;
            if ((m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST) ||
                (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST))
                continue;
            DispatchMessageA(&m);
        }
        const DWORD keys = KeyStateNow();
        const BOOL escape = escapePressed || (GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0;
        // The source is not asked after a quit, as its answer would overwrite the cancel.
        if (result == S_OK) result = source->QueryContinueDrag(escape, keys);
        POINT p{};
        GetCursorPos(&p);
        if (external && result == S_OK) externalTakes = velto::win32::TrackExternalDrag(&p);
        const POINTL at{p.x, p.y};
        if (result == S_OK) {
            HWND w = nullptr;
            IDropTarget* now = TargetAt(p, &w);
            // The window is compared too: one target object registered for two windows must get a
            // leave and an enter when the pointer crosses between them.
            if (now != target || w != targetWindow) {
                if (target) {
                    target->DragLeave();
                    target->Release();
                }
                // The reference from TargetAt moves into target and is held until the target
                // changes or the drag ends.
                target = now;
                targetWindow = w;
                targetEffect = okEffects;
                if (target && FAILED(target->DragEnter(data, keys, at, &targetEffect))) targetEffect = DROPEFFECT_NONE;
                // Whatever the target answers is cut down to the effects the source allows.
                targetEffect &= okEffects;
                if (!target) targetEffect = externalTakes ? DROPEFFECT_COPY : DROPEFFECT_NONE;
                source->GiveFeedback(targetEffect);
            } else {
                // The same target is already held, so the extra reference of this lookup goes back
                // at once.
                if (now) now->Release();
                // A target hears of the pointer at every move and key change, and every 50 ms
                // while it rests (for scrolling and bringing windows forward).
                const DWORD now = GetTickCount();
                // The unsigned difference stays right when the tick count wraps: 10 - 0xFFFFFFF0
                // is 26.
                if (target && (p.x != last.x || p.y != last.y || keys != lastKeys || now - lastOver >= 50)) {
                    lastOver = now;
                    targetEffect = okEffects;
                    if (FAILED(target->DragOver(keys, at, &targetEffect))) targetEffect = DROPEFFECT_NONE;
                    targetEffect &= okEffects;
                    source->GiveFeedback(targetEffect);
                }
            }
            last = p;
            lastKeys = keys;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            continue;
        }
        // A drop reaches the target only if its last answer allowed an effect. Otherwise the
        // target gets DragLeave, so each entered target hears how the drag ended.
        if (result == DRAGDROP_S_DROP && target && targetEffect != DROPEFFECT_NONE) {
            DWORD dropped = targetEffect;
            if (FAILED(target->Drop(data, keys, at, &dropped))) dropped = DROPEFFECT_NONE;
            *effect = dropped & okEffects;
        } else if (target) {
            target->DragLeave();
        } else if (result == DRAGDROP_S_DROP && externalTakes) {
            // Paints go on while the other program fetches the files; a quit waits for the end.
            bool quit = false;
            int quitCode = 0;
            auto pump = [&] {
                MSG m;
                while (!quit && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
                    if (m.message == WM_QUIT) {
                        quit = true;
                        quitCode = static_cast<int>(m.wParam);
                    } else if (!(m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST) &&
                               !(m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST)) {
                        DispatchMessageA(&m);
                    }
                }
            };
            if (velto::win32::DropExternalDrag(pump)) *effect = DROPEFFECT_COPY;
            if (quit) PostQuitMessage(quitCode);
        }
        if (target) target->Release();
        break;
    }
    if (external) velto::win32::EndExternalDrag();
    gDragActive = false;
    // The press that began the drag ends here; whoever held the pointer lets it go.
    if (GetCapture()) ReleaseCapture();
    // Callers see a drop, a cancel or a failure code. Any other success code from the source is
    // reported as a cancel.
    if (result == DRAGDROP_S_DROP || result == DRAGDROP_S_CANCEL) return result;
    return FAILED(result) ? result : DRAGDROP_S_CANCEL;
}
