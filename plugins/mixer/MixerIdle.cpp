// The Mixer window's life beside its drawing and its clicks: the meters and clip lights from the
// engine's peaks, the values automation playback moved, the seven buttons along the top, the
// horizontal scroll bar's range, the window's height and its floating form.

#include "plugins/mixer/MixerWindow.h"

#include <algorithm>
#include <cstring>

#include "audio/RunControl.h"
#include "midi/OutputDialogs.h"
#include "midi/OutputRouting.h"
#include "midi/PortMenu.h"
#include "plugins/MixerOperations.h"
#include "plugins/menu_services.h"
#include "plugins/mixer/MixerLayout.h"
#include "shell/FloatingWindows.h"
#include "shell/PlatformUtilities.h"
#include "shell/PopupMenu.h"
#include "shell/ScrollBars.h"
#include "shell/WindowButtons.h"
#include "shell/WindowGeometry.h"
#include "shell/WindowKinds.h"
#include "shell/WindowLayout.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"

HWND gMixerButtons[kMixerButtonCount] = {};
UInt32 gMixerHeightFits = 0;

namespace {

constexpr SInt16 kMixerTemplate = 359;
// Meters are read about 20 times a second; a bar falls by a quarter of its height each time
// the engine brings nothing louder.
constexpr UInt32 kMeterPeriodTicks = 3;
UInt32 gLastMeterTick = 0;
bool gMetersShown = false;

HWND Window() { return gMixerWindow ? gMixerWindow->window : nullptr; }

bool Shown() { return Window() && IsWindowVisible(Window()); }

SInt16 Falling(SInt32 shown, SInt32 peak) { return static_cast<SInt16>(std::max<SInt32>(peak, shown * 3 / 4)); }

// The engine's peaks since the last pass into the strip's meter values (the master's are the
// loudest of every strip's: everything plays through it); true when they changed.
bool TakePeaks(UInt32 index, SInt32* loudestLeft, SInt32* loudestRight)
{
    MixerChannel* c = MixerChannelAt(index);
    if (!c) return false;
    SInt32 left = 0, right = 0;
    if (index == MasterChannelIndex()) {
        left = *loudestLeft;
        right = *loudestRight;
    } else if (AudioEngineRunning()) {
        TakeMixerChannelPeaks(static_cast<SInt32>(index), false, &left, &right);
        *loudestLeft = std::max(*loudestLeft, left);
        *loudestRight = std::max(*loudestRight, right);
    }
    const SInt16 l = Falling(c->meterPeakLeft, left), r = Falling(c->meterPeakRight, right);
    const bool clip = left >= 32767 || right >= 32767;
    const bool changed = l != c->meterPeakLeft || r != c->meterPeakRight || (clip && !c->clipLit);
    c->meterPeakLeft = l;
    c->meterPeakRight = r;
    if (clip) c->clipLit = 1;
    return changed;
}

void SetButtonCheck(int index, bool on)
{
    if (gMixerButtons[index]) SendMessageA(gMixerButtons[index], BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

}  // namespace

void MixerIdle()
{
    if (!Shown() || MixerRecordCount() == 0) return;
    const UInt32 now = TickCount();
    if (now - gLastMeterTick < kMeterPeriodTicks) return;
    gLastMeterTick = now;
    const bool running = AudioEngineRunning();
    if (!running && !gMetersShown) return;
    bool any = false;
    SInt32 loudestLeft = 0, loudestRight = 0;
    for (UInt32 i = 0; i < MixerRecordCount(); ++i) {
        if (!TakePeaks(i, &loudestLeft, &loudestRight)) continue;
        any = true;
        DrawMeters(i, true);
        const UInt32 saved = gCurrentChannel;
        gCurrentChannel = i;
        DrawClipLight();
        gCurrentChannel = saved;
    }
    gMetersShown = running || any;
    // Only the bars that changed were drawn; they go to the screen now.
    if (any) GdiFlush();
}

void ForgetMixerMeterPeriod() { gLastMeterTick = 0; }

void FitMixerWindowHeight()
{
    ++gMixerHeightFits;
    // The strips' columns follow the shown channels (a table made at start-up or read from a
    // song has not been numbered yet).
    NumberMixerStrips();
    HWND w = Window();
    if (!w) return;
    RECT client{};
    GetClientRect(w, &client);
    const int bar = GetSystemMetrics(SM_CYHSCROLL);
    const int height = MixerContentHeight() + bar;
    if (client.bottom != height) SetWindowClientSize(w, std::max<int>(client.right, kMixerMinimumWidth), height);
    UpdateMixerScrollBar();
}

void UpdateMixerScrollBar() { UpdateMixerScroll(); }

void CreateMixerButtons()
{
    HWND w = Window();
    if (!w) return;
    // Made from their 'CNTL' resources with the window; again only after the window was made
    // anew (floating or back).
    bool present = true;
    for (HWND b : gMixerButtons) present = present && b && IsWindow(b) && GetParent(b) == w;
    if (!present) {
        for (HWND& b : gMixerButtons)
            if (b && IsWindow(b) && GetParent(b) == w) DestroyWindow(b);
        CreateWindowButtons(gMixerWindow, kMixerFirstButtonId, kMixerButtonCount, gMixerButtons);
    }
    SetButtonCheck(2, (gMixerAutomationSwitches & 0x01) != 0);
    SetButtonCheck(3, (gMixerAutomationSwitches & 0x02) != 0);
    RefreshMixerPageMenu();
}

void RefreshMixerPageMenu()
{
    if (gMixerButtons[1]) SetWindowTextA(gMixerButtons[1], std::to_string(gMixerPage + 1).c_str());
}

void ResetMixerPage()
{
    SetMixerPage(0);
    RefreshMixerPageMenu();
    UpdateMixerScrollBar();
    InvalidateMixerWindow();
}

void MixerButton(SInt16 index)
{
    switch (index) {
    case 0: MidiPanic(); break;
    case 1: {
        // The page: the main controls, then each aux bus's send.
        BeginPopupMenu();
        AppendPopupItemC("Main");
        for (UInt32 b = 0; b < gAuxChannelCount && b < 8; ++b) AppendPopupItemC(BusDisplayName(static_cast<SInt32>(b)).c_str());
        CheckPopupItem(gMixerPage);
        RECT r{};
        if (gMixerButtons[1]) GetWindowRect(gMixerButtons[1], &r);
        if (!PopUpChoice(static_cast<short>(r.left), static_cast<short>(r.bottom), gMixerPage)) return;
        SetMixerPage(PopupChoice());
        RefreshMixerPageMenu();
        break;
    }
    case 2:
    case 3: {
        const UInt8 bit = index == 2 ? 0x01 : 0x02;
        const bool on = gMixerButtons[index] && SendMessageA(gMixerButtons[index], BM_GETCHECK, 0, 0) == BST_CHECKED;
        gMixerAutomationSwitches = static_cast<UInt8>(on ? gMixerAutomationSwitches | bit : gMixerAutomationSwitches & ~bit);
        return;
    }
    case 4: SnapshotMixerChannels(); break;
    case 5:
    case 6:
        if (RunModifyOutputsDialog(kPortKindOff, 0)) MarkDocumentDirty();
        FitMixerWindowHeight();
        break;
    default: return;
    }
    InvalidateMixerWindow();
}

void MixerPopupButtonChosen(SInt16 index) { MixerButton(index); }

void ToggleMixerFloating()
{
    if (!gMixerWindow || !gMixerWindow->window) {
        gMixerFloating = !gMixerFloating;
        return;
    }
    for (HWND& b : gMixerButtons) b = nullptr;  // they go with the window
    gMixerWindow->horizontalScrollBar = nullptr;
    gMixerFloating = !IsFloatingWindow(gMixerWindow);
    gMixerFloating = ToggleWindowFloating(gMixerWindow, kMixerTemplate, kMixerKind);
    CreateWindowScrollBars();
    CreateMixerButtons();
    FitMixerWindowHeight();
    InvalidateMixerWindow();
}

bool IsMixerFloating() { return gMixerWindow && gMixerWindow->window ? IsFloatingWindow(gMixerWindow) : gMixerFloating; }
