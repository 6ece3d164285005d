/*
 * Puts typed data on the Windows clipboard and keeps track of whether the last change was made
 * here. CopyData hands a handle's bytes to PutNotationScrap and then sets changedHere_; clearing
 * raises a program-wide count, which ScrapState compares with the one RememberScrap stored.
 * Suspend and Resume use that state to settle the count and to hide or bring back the window,
 * while shown_ keeps whether the window is wanted. The free functions return error codes, which
 * PutData and ClearScrap turn into failures.
 */
#include "notation/framework/CZelClipboard.h"

#include "notation/framework/CWindow.h"
#include "notation/framework/FrameworkFailure.h"
#include "notation/score/ScoreFailure.h"
#include "platform/win32/Windows.h"

#include <cstring>

namespace {

SInt32 gScrapCount = 0;

// The program's clipboard formats of the scrap types.
UINT FormatOf(OSType type)
{
    if (type == kTextScrapType)
        return CF_TEXT;
    if (type == kScoreScrapType)
        return 0x0200;
    if (type == kPictScrapType)
        return 0x0201;
    if (type == kMidiScrapType)
        return 0x0202;
    return 0x02FF;
}

}  // namespace

SInt32 NotationScrapCount() { return gScrapCount; }

OSErr ZeroNotationScrap()
{
    if (!OpenClipboard(nullptr))
        return -1;
    EmptyClipboard();
    CloseClipboard();
    // The count rises only once the clipboard could be opened, so a refused clearing does not look
    // like a change.
    ++gScrapCount;
    return noErr;
}

OSErr PutNotationScrap(OSType type, const void* data, Size size)
{
    if (size < 0)
        return paramErr;
    // Text on the clipboard ends with its zero.
    const bool text = type == kTextScrapType;
    // Text gets one byte more for its zero: "abc" has size 3, so 4 bytes are allocated and into[3]
    // becomes 0. SetClipboardData needs a moveable block.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(size) + (text ? 1 : 0));
    if (!block)
        return memFullErr;
    auto* into = static_cast<char*>(GlobalLock(block));
    if (size > 0)
        std::memcpy(into, data, static_cast<size_t>(size));
    if (text)
        into[size] = 0;
    GlobalUnlock(block);
    if (!OpenClipboard(nullptr)) {
        GlobalFree(block);
        return -1;
    }
    // Once this succeeds the system owns the block and it must not be freed here; until then it is
    // still ours, so both failing paths free it.
    const bool put = SetClipboardData(FormatOf(type), block) != nullptr;
    CloseClipboard();
    if (!put) {
        GlobalFree(block);
        return memFullErr;
    }
    return noErr;
}

bool CClipboard::IsMemberOf(std::string_view className) const
{
    return className == "CClipboard" || CDirector::IsMemberOf(className);
}

CZelClipboard::CZelClipboard(CDirectorOwner* supervisor) : CClipboard(supervisor) {}

bool CZelClipboard::IsMemberOf(std::string_view className) const
{
    return className == "CZelClipboard" || CClipboard::IsMemberOf(className);
}

void CZelClipboard::Suspend()
{
    // Storing the count and clearing changedHere_ makes ScrapState report only later clearings as
    // made elsewhere.
    if (ScrapState() == kScrapChangedHere)
        RememberScrap();
    if (shown_)
        if (CWindow* window = GetWindow()) {
            // shown_ stays set while the window is hidden, which is how Resume knows to bring it
            // back.
            window->HideRememberingLocation();
            if (IsActive())
                window->Deactivate();
        }
}

void CZelClipboard::Resume()
{
    // With the window not shown, the change is left unrecorded until Show takes note of it.
    if (ScrapState() == kScrapChangedElsewhere && shown_) {
        RememberScrap();
        UpdateDisplay();
    }
    if (!shown_)
        return;
    if (CWindow* window = GetWindow()) {
        window->ShowAtRememberedLocation();
        if (IsActive()) {
            window->Activate();
            BecomeTarget(true);
        }
    }
}

bool CZelClipboard::Close(bool)
{
    if (shown_)
        WindowHook(GetWindow());
    return true;
}

void CZelClipboard::WindowHook(CWindow* window)
{
    if (window)
        window->Hide();
    shown_ = false;
    Deactivate();
}

void CZelClipboard::Show()
{
    CWindow* window = GetWindow();
    if (!window)
        return;
    if (ScrapState() == kScrapChangedElsewhere)
        RememberScrap();
    window->Show();
    shown_ = true;
    UpdateDisplay();
}

void CZelClipboard::PutData(OSType type, Handle data)
{
    if (!data)
        Failure(paramErr);
    // The block must not move while it is copied from. The earlier lock state is put back before
    // the error is tested, so a failure leaves no extra lock behind.
    const SInt8 state = HGetState(data);
    HLock(data);
    const OSErr err = PutNotationScrap(type, *data, GetHandleSize(data));
    HSetState(data, state);
    if (err != noErr)
        Failure(err);
}

bool CZelClipboard::LookUpScrap(OSType, Handle) { return false; }

SInt16 CZelClipboard::ScrapState() const
{
    // A change made here wins over the count. Otherwise, with 2 remembered, a count of 3 means
    // changed elsewhere and a count of 2 unchanged.
    if (changedHere_)
        return kScrapChangedHere;
    return NotationScrapCount() > scrapCount_ ? kScrapChangedElsewhere : kScrapUnchanged;
}

void CZelClipboard::RememberScrap()
{
    scrapCount_ = NotationScrapCount();
    changedHere_ = false;
}

void CZelClipboard::CopyData(OSType type, Handle data)
{
    // A failing put raises out of here, so the scrap is marked only after the data went on it.
    PutData(type, data);
    MarkChanged();
}

// On true the caller owns the new handle and disposes it; on false *data is null.
bool CZelClipboard::GetData(OSType type, Handle* data)
{
    *data = NewHandle(0);
    if (*data && LookUpScrap(type, *data))
        return true;
    DisposeHandle(*data);
    *data = nullptr;
    return false;
}

Size CZelClipboard::DataSize(OSType type)
{
    Handle data = nullptr;
    if (!GetData(type, &data))
        return 0;
    DisposeHandle(data);
    return lastDataSize_;
}

void CZelClipboard::MarkChanged()
{
    changedHere_ = true;
    UpdateDisplay();
}

void CZelClipboard::UpdateDisplay()
{
    if (displayPane_)
        return;
    OSType type = FourCharCode("    ");
    Handle data = nullptr;
    // Score data is preferred; MIDI data is looked up only without it, and four spaces stand for
    // neither.
    if (GetData(kScoreScrapType, &data))
        type = kScoreScrapType;
    else if (GetData(kMidiScrapType, &data))
        type = kMidiScrapType;
    displayPane_ = MakeDisplayPane(type, data);
    DisposeHandle(data);
    (void)scrollPane_;
}

ThinkCView* CZelClipboard::MakeDisplayPane(OSType, Handle)
{
    // Pictures and text would be shown in a viewer window, which this system does not have.
    return nullptr;
}

void ClearScrap()
{
    if (const OSErr err = ZeroNotationScrap(); err != noErr)
        FailOSErr(err);
}
