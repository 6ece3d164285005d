// DoDragDrop's loop over the registered targets, driven headless: a timer of the window steps
// the pointer and the keys while the loop runs, as a hand would.

#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Shared by the targets and the tests: each target callback that logs appends one entry here, and
// a test compares the whole sequence, so a missing, extra or misplaced call shows. It outlives a
// fixture, so SetUp empties it, and a test that runs a second drag must empty it itself.
std::vector<std::string> gLog;

// Records what the loop calls on a target and answers with the effects this target allows. Answers
// are masked into the offered effect, so a target can take effects away but not add any: an offer
// of copy against an answer of copy or move leaves copy.
class LoggingTarget final : public IDropTarget {
public:
    LoggingTarget(const char* name, DWORD answer) : name_(name), answer_(answer) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    // The count is kept for the tests to read and never deletes, since the targets are fixture
    // members or locals.
    ULONG Release() override { return --refs; }  // owned by the test
    HRESULT DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override
    {
        gLog.push_back(name_ + " enter");
        *effect &= answer_;
        return S_OK;
    }
    HRESULT DragOver(DWORD, POINTL p, DWORD* effect) override
    {
        // The number of DragOver calls depends on how the loop and the timer interleave, so a run
        // of them is logged once. The empty check comes first because back() on an empty vector is
        // undefined.
        if (gLog.empty() || gLog.back() != name_ + " over") gLog.push_back(name_ + " over");
        *effect &= answer_;
        return S_OK;
    }
    HRESULT DragLeave() override
    {
        gLog.push_back(name_ + " leave");
        return S_OK;
    }
    HRESULT Drop(IDataObject*, DWORD, POINTL, DWORD* effect) override
    {
        gLog.push_back(name_ + " drop");
        *effect &= answer_;
        return S_OK;
    }
    // Starts at the test's own reference, so a registered target reads 2 and a revoked one reads 1
    // again.
    ULONG refs = 1;

private:
    std::string name_;
    DWORD answer_;
};

// The source the program uses: Escape cancels, letting the button go drops.
class Source final : public IDropSource {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // Fixed counts are enough: the object is a local of Run, which outlives the DoDragDrop call
    // that uses it.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT QueryContinueDrag(BOOL escape, DWORD keys) override
    {
        // Escape is tested first, so it cancels even while the button is still down or has just
        // been let go.
        if (escape) return DRAGDROP_S_CANCEL;
        return (keys & MK_LBUTTON) ? S_OK : DRAGDROP_S_DROP;
    }
    HRESULT GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

// A data object that offers nothing: the loop only hands it on.
class NoData final : public IDataObject {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    // Every way of asking for data fails, so a target in these drags can answer by effect alone.
    HRESULT GetData(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
    HRESULT QueryGetData(FORMATETC*) override { return DV_E_FORMATETC; }
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }
};

// The steps the timer plays, one per tick.
std::vector<std::function<void()>> gSteps;
// Index of the next step to play. It must be reset together with gSteps, as it is not tied to the
// vector's length.
size_t gStep = 0;
void CALLBACK StepTimer(HWND, UINT, UINT_PTR, DWORD)
{
    // The index moves on before the step runs, so a tick that arrives while a step is still
    // running plays the next step and not the same one. Ticks after the last step do nothing.
    if (gStep < gSteps.size()) gSteps[gStep++]();
}

LRESULT CALLBACK PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

// Builds a frame with two target windows, left at x 0 to 200 and right at x 300 to 500, both 200
// high. The gap between them and the strip below y 200 belong to the frame, which has no target.
class DragDrop : public testing::Test {
protected:
    void SetUp() override
    {
        // Comes before any window is made, so that the windows below belong to the headless
        // display.
        velto::win32::UseHeadlessDisplay();
        WNDCLASSA wc{};
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = "DNDTEST";
        RegisterClassA(&wc);
        frame = CreateWindowExA(0, "DNDTEST", "Frame", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 600, 400, nullptr,
                                nullptr, nullptr, nullptr);
        left = CreateWindowExA(0, "DNDTEST", "Left", WS_CHILD | WS_VISIBLE, 0, 0, 200, 200, frame, nullptr, nullptr,
                               nullptr);
        right = CreateWindowExA(0, "DNDTEST", "Right", WS_CHILD | WS_VISIBLE, 300, 0, 200, 200, frame, nullptr, nullptr,
                                nullptr);
        // A child of the right window without a target of its own: its parent's target takes it.
        inner = CreateWindowExA(0, "DNDTEST", "Inner", WS_CHILD | WS_VISIBLE, 50, 50, 50, 50, right, nullptr, nullptr,
                                nullptr);
        // The frame is created without WS_VISIBLE, and its children show only once it does.
        ShowWindow(frame, SW_SHOW);
        // The registry takes a reference here, which raises the target's count from 1 to 2.
        ASSERT_EQ(RegisterDragDrop(left, &leftTarget), S_OK);
        ASSERT_EQ(RegisterDragDrop(right, &rightTarget), S_OK);
        gLog.clear();
        // The steps and their index are globals too, so what an earlier test left would otherwise
        // be played in this one.
        gSteps.clear();
        gStep = 0;
    }
    void TearDown() override
    {
        // Revoked while the windows still exist and before the fixture's members, which the
        // registry points to, are destroyed.
        RevokeDragDrop(left);
        RevokeDragDrop(right);
        // Takes the three child windows with it. The class can be unregistered only after its last
        // window is gone.
        DestroyWindow(frame);
        UnregisterClassA("DNDTEST", nullptr);
    }
    // Runs a drag that starts with the button down in the left window, the steps played by a
    // timer while it runs.
    HRESULT Run(DWORD* effect)
    {
        // The button must be down before the loop starts: Source answers "drop" as soon as
        // MK_LBUTTON is missing, which would end the drag before its first step.
        velto::win32::InjectMouse(left, 20, 20, WM_LBUTTONDOWN);
        // The ticks arrive through the messages the drag loop dispatches. The last step must
        // therefore end the drag, by releasing the button or pressing Escape, or DoDragDrop does
        // not return.
        SetTimer(frame, 1, 5, StepTimer);
        NoData data;
        Source source;
        // Copy is the one effect on offer, so the result can be copy or none, even over the left
        // target, which also allows move.
        const HRESULT hr = DoDragDrop(&data, &source, DROPEFFECT_COPY, effect);
        // Stopped here so that no tick plays a step between two drags.
        KillTimer(frame, 1);
        return hr;
    }
    // Queues a move for a later tick and moves nothing now. The lambda copies its arguments
    // because they are gone by the time it runs.
    void Move(HWND w, int x, int y) { gSteps.push_back([=] { velto::win32::InjectMouse(w, x, y, WM_MOUSEMOVE); }); }
    HWND frame = nullptr, left = nullptr, right = nullptr, inner = nullptr;
    LoggingTarget leftTarget{"left", DROPEFFECT_COPY | DROPEFFECT_MOVE};
    LoggingTarget rightTarget{"right", DROPEFFECT_COPY};
};

TEST_F(DragDrop, TheTargetUnderThePointerSeesEnterOverLeaveAndTheDrop)
{
    Move(left, 30, 30);
    Move(left, 40, 30);
    Move(right, 10, 10);
    Move(inner, 5, 5);  // over the inner child: still the right window's target
    gSteps.push_back([this] { velto::win32::InjectMouse(inner, 6, 6, WM_LBUTTONUP); });
    // A value that is neither copy nor none, so a loop that never writes the effect is noticed.
    DWORD effect = 99;
    EXPECT_EQ(Run(&effect), DRAGDROP_S_DROP);
    EXPECT_EQ(effect, DROPEFFECT_COPY);
    // The drag begins at (20, 20) in the left window, which gives the first enter. The two moves
    // there fold into one "left over", and the move onto the inner child counts as "right over",
    // not as a new enter. A drop is not followed by a leave.
    const std::vector<std::string> expected{"left enter", "left over", "left leave", "right enter", "right over",
                                            "right drop"};
    EXPECT_EQ(gLog, expected);
    EXPECT_FALSE(IsDragDropActive());
    // Back at the count registration gave, so the loop has released whatever references it took.
    EXPECT_EQ(leftTarget.refs, 2u);  // the registry's reference and the test's
    EXPECT_EQ(rightTarget.refs, 2u);
}

TEST_F(DragDrop, EscapeCancelsAndADropOutsideEveryTargetTakesNothing)
{
    Move(right, 10, 10);
    gSteps.push_back([] { velto::win32::InjectKey(VK_ESCAPE, true); });
    DWORD effect = 99;
    EXPECT_EQ(Run(&effect), DRAGDROP_S_CANCEL);
    // The key and the button are injected state that outlasts the drag. Left down, Escape would
    // cancel the second drag below as well.
    velto::win32::InjectKey(VK_ESCAPE, false);
    velto::win32::InjectMouse(right, 10, 10, WM_LBUTTONUP);
    EXPECT_EQ(effect, DROPEFFECT_NONE);
    // The target under the pointer hears a leave in place of a drop when the drag is cancelled.
    EXPECT_EQ(gLog, (std::vector<std::string>{"left enter", "left leave", "right enter", "right leave"}));

    // Let go over the frame, which has no target: a drop nobody takes.
    gLog.clear();
    gSteps.clear();
    // The first drag left the index at 2. Without this reset the three new steps would start at
    // the third, the release, and both moves would be skipped.
    gStep = 0;
    Move(right, 10, 10);
    // Between the two targets in x (200 to 300) and below both in y, so the bare frame is under
    // the pointer.
    Move(frame, 250, 300);
    gSteps.push_back([this] { velto::win32::InjectMouse(frame, 250, 300, WM_LBUTTONUP); });
    // The return value says how the source ended the drag, not whether anyone took it. That is
    // told by the effect, which is none here.
    EXPECT_EQ(Run(&effect), DRAGDROP_S_DROP);
    EXPECT_EQ(effect, DROPEFFECT_NONE);
    EXPECT_EQ(gLog, (std::vector<std::string>{"left enter", "left leave", "right enter", "right leave"}));
}

TEST_F(DragDrop, RegistrationIsOnePerWindowAndDragDetectWaitsForTheDragDistance)
{
    LoggingTarget other{"other", DROPEFFECT_COPY};
    // The refused target must not be kept: its count is still 1 below.
    EXPECT_EQ(RegisterDragDrop(left, &other), DRAGDROP_E_ALREADYREGISTERED);
    EXPECT_EQ(RegisterDragDrop(nullptr, &other), DRAGDROP_E_INVALIDHWND);
    // Revoking does not climb to the parent as a drop does, so the right window's target stays
    // registered.
    EXPECT_EQ(RevokeDragDrop(inner), DRAGDROP_E_NOTREGISTERED);
    EXPECT_EQ(other.refs, 1u);

    // Four pixels is still a click; five make a drag.
    POINT at{20, 20};
    // DragDetect takes its starting point in screen coordinates, while the injected positions are
    // relative to the window.
    ClientToScreen(left, &at);
    // Press, move and release are injected ahead of the call, and DragDetect then finds them
    // waiting when it looks for input.
    velto::win32::InjectMouse(left, 20, 20, WM_LBUTTONDOWN);
    // Moves 4 pixels on both axes at once, so each axis is measured by itself: neither goes past
    // 4.
    velto::win32::InjectMouse(left, 24, 16, WM_MOUSEMOVE);
    velto::win32::InjectMouse(left, 24, 16, WM_LBUTTONUP);
    EXPECT_FALSE(DragDetect(left, at));
    velto::win32::InjectMouse(left, 20, 20, WM_LBUTTONDOWN);
    velto::win32::InjectMouse(left, 25, 20, WM_MOUSEMOVE);
    EXPECT_TRUE(DragDetect(left, at));
    // The second detection ends at the move, so the button is still down and has to be released
    // for what follows.
    velto::win32::InjectMouse(left, 25, 20, WM_LBUTTONUP);
}

// A target that reads what is dropped: the CF_HDROP paths and the CF_TEXT text.
class ReadingTarget final : public IDropTarget {
public:
    explicit ReadingTarget(DWORD answer) : answer_(answer) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override
    {
        gLog.push_back("enter");
        *effect &= answer_;
        return S_OK;
    }
    // Not logged, unlike in LoggingTarget, so the expected lists here hold enters, leaves and
    // drops alone.
    HRESULT DragOver(DWORD, POINTL, DWORD* effect) override
    {
        *effect &= answer_;
        return S_OK;
    }
    HRESULT DragLeave() override
    {
        gLog.push_back("leave");
        return S_OK;
    }
    HRESULT Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override
    {
        // Everything read is gathered into one log entry, such as "drop /a/one /b/two", so the
        // order of the files is checked too. A format the data lacks adds nothing.
        std::string what = "drop";
        FORMATETC hdrop{static_cast<CLIPFORMAT>(CF_HDROP), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM medium{};
        if (data->GetData(&hdrop, &medium) == S_OK) {
            // A CF_HDROP medium is a global block that starts with a DROPFILES header, and its
            // handle serves directly as the HDROP.
            const auto drop = reinterpret_cast<HDROP>(medium.hGlobal);
            // The index 0xFFFFFFFF asks for the number of files instead of a path.
            for (UINT i = 0, n = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0); i < n; ++i) {
                char path[64] = "";
                DragQueryFileA(drop, i, path, sizeof path);
                what += std::string(" ") + path;
            }
            // Released after the last path has been copied out, because the paths live in the
            // medium's block. The same variable is then filled again for the text.
            ReleaseStgMedium(&medium);
        }
        FORMATETC text{static_cast<CLIPFORMAT>(CF_TEXT), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        if (data->GetData(&text, &medium) == S_OK) {
            what += std::string(" text:") + static_cast<const char*>(GlobalLock(medium.hGlobal));
            GlobalUnlock(medium.hGlobal);
            ReleaseStgMedium(&medium);
        }
        gLog.push_back(what);
        *effect &= answer_;
        return S_OK;
    }
    ULONG refs = 1;

private:
    DWORD answer_;
};

TEST_F(DragDrop, DropsFromAnotherProgramReachTheTargetUnderThemWithTheirFiles)
{
    ReadingTarget reader(DROPEFFECT_COPY), refuser(DROPEFFECT_NONE);
    // A window holds one target, so the fixture's own must go before these can be registered.
    RevokeDragDrop(right);
    RevokeDragDrop(left);
    ASSERT_EQ(RegisterDragDrop(right, &reader), S_OK);
    ASSERT_EQ(RegisterDragDrop(left, &refuser), S_OK);
    // Over the inner child, which has no target: its parent's takes both files of the drag.
    velto::win32::InjectDropFiles(inner, 5, 5, {"/a/one", "/b/two"});
    EXPECT_EQ(gLog, (std::vector<std::string>{"enter", "drop /a/one /b/two"}));
    // A target that refuses hears the drag leave again.
    gLog.clear();
    velto::win32::InjectDropFiles(left, 5, 5, {"/a/one"});
    // With an answer of none the drop is not delivered, and the leave lets the target undo what it
    // did on enter.
    EXPECT_EQ(gLog, (std::vector<std::string>{"enter", "leave"}));
    // A window whose modal dialog is up (disabled) takes nothing.
    gLog.clear();
    // The frame is disabled, not the window dropped on, so the check has to look at the ancestors
    // as well.
    EnableWindow(frame, FALSE);
    velto::win32::InjectDropFiles(inner, 5, 5, {"/a/one"});
    EnableWindow(frame, TRUE);
    EXPECT_TRUE(gLog.empty());
    // An owned window is no part of its owner: a drop on it does not reach the owner's targets.
    HWND owned = CreateWindowExA(0, "DNDTEST", "Owned", WS_POPUP | WS_VISIBLE, 320, 20, 100, 100, frame, nullptr,
                                 nullptr, nullptr);
    // The popup overlaps the right window on screen and has the frame as its owner, so neither
    // position nor ownership may lead to the reader.
    velto::win32::InjectDropFiles(owned, 5, 5, {"/a/one"});
    EXPECT_TRUE(gLog.empty());
    DestroyWindow(owned);
    // The two readers are locals, so the registry must let go of them before the test returns. The
    // fixture's targets are then put back for TearDown to revoke.
    RevokeDragDrop(right);
    RevokeDragDrop(left);
    RegisterDragDrop(left, &leftTarget);
    RegisterDragDrop(right, &rightTarget);
    EXPECT_EQ(reader.refs, 1u);
}

TEST(DropFiles, DragQueryFileReadsACfHdropBlockAndStopsAtItsEnd)
{
    // The literal's own zero closes the list: 6 + 1 + 6 + 1 characters and that last one make 15
    // bytes.
    const char paths[] = "/a/one\0/b/two\0";
    const SIZE_T size = sizeof(DROPFILES) + sizeof paths;  // with the list's final zero
    HGLOBAL block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size);
    auto* bytes = static_cast<char*>(GlobalLock(block));
    // The first field is the offset of the list, right behind the header, and the last one says
    // the paths are single-byte characters.
    const DROPFILES header{sizeof(DROPFILES), {0, 0}, FALSE, FALSE};
    std::memcpy(bytes, &header, sizeof header);
    std::memcpy(bytes + sizeof header, paths, sizeof paths);
    GlobalUnlock(block);
    const auto drop = reinterpret_cast<HDROP>(block);
    EXPECT_EQ(DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0), 2u);
    char out[16];
    // The length returned leaves out the terminating zero: "/b/two" is 6 characters.
    EXPECT_EQ(DragQueryFileA(drop, 1, out, sizeof out), 6u);
    EXPECT_STREQ(out, "/b/two");
    // Index 2 is one past the last file.
    EXPECT_EQ(DragQueryFileA(drop, 2, out, sizeof out), 0u);
    GlobalFree(block);

    // A last path without its zero is not read past the block.
    HGLOBAL cut = GlobalAlloc(GMEM_FIXED, sizeof(DROPFILES) + 4);
    bytes = static_cast<char*>(GlobalLock(cut));
    std::memcpy(bytes, &header, sizeof header);
    // Four characters without the literal's zero fill the block to its last byte, so only the
    // block's size can stop the reader.
    std::memcpy(bytes + sizeof header, "/abc", 4);
    GlobalUnlock(cut);
    // A path that never ends is not counted, hence 0 and not 1.
    EXPECT_EQ(DragQueryFileA(reinterpret_cast<HDROP>(cut), 0xFFFFFFFF, nullptr, 0), 0u);
    GlobalFree(cut);
}

}  // namespace
