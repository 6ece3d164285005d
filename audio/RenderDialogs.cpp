// The dialogs of offline rendering: Mix or Render Audio Tracks, and Freeze Tracks.

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>

#include "audio/AudioDriver.h"
#include "audio/OfflineRender.h"
#include "media/Mp3Encoder.h"
#include "platform/win32/Windows.h"
#include "shell/DialogHelpers.h"
#include "editors/edit_services.h"
#include "shell/ErrorReporter.h"
#include "songdb/SongModel.h"
#include "songdb/SongRecords.h"

namespace {

constexpr SInt16 kMixDialogId = 594;
constexpr SInt16 kFreezeDialogId = 597;
constexpr int kMixButton = 1;
constexpr int kRenderButton = 7;
constexpr int kDestinationCombo = 3;
constexpr int kRateCombo = 4;
constexpr int kBitsCombo = 5;
constexpr int kPacketCombo = 6;
constexpr int kQualityBar = 10;
constexpr int kGroupFreezeBox = 11;
constexpr int kMulticoreBox = 12;
constexpr int kMixerChannelsBox = 13;
constexpr int kUntilSilenceBox = 14;
// The position in this table is also the combo box index, both when the list is filled and when
// the choice is stored.
constexpr int kBitChoices[] = {16, 24, 32};

// Lives on the stack of the function that opens the dialog. The dialog procedure fills in action,
// and zero means that no button completed.
struct RenderDialogState {
    bool freeze = false;
    // Holds the button's item number, or -7 for a render with the mixer-channels box ticked;
    // RunMixOrRenderDialog tests the sign.
    int action = 0;  // the button that ran
};

void Add(HWND dialog, int item, const char* text)
{
    SendDlgItemMessageA(dialog, item, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

// Gives -1 when nothing is selected, so callers check the range before using the result as an
// index.
int Selected(HWND dialog, int item) { return static_cast<int>(SendDlgItemMessageA(dialog, item, CB_GETCURSEL, 0, 0)); }

// Fills the controls that both dialogs share from gRenderSettings. The rates must be added in the
// order of kRenderRates, because StoreSettings uses the selected index to look them up.
void FillFormat(HWND dialog)
{
    for (const char* r : {"44.1kHz", "48kHz", "88.2Khz", "96kHz"}) Add(dialog, kRateCombo, r);
    SendDlgItemMessageA(dialog, kRateCombo, CB_SETCURSEL, RenderRateIndex(), 0);
    // Index 2, 32 bits, stands unless a table entry matches: a stored 24 selects index 1, while a
    // value outside the table leaves 32 selected.
    int bits = 2;
    for (int i = 0; i < 3; ++i) {
        char text[8];
        std::snprintf(text, sizeof text, "%d", kBitChoices[i]);
        Add(dialog, kBitsCombo, text);
        if (kBitChoices[i] == gRenderSettings.bits) bits = i;
    }
    SendDlgItemMessageA(dialog, kBitsCombo, CB_SETCURSEL, bits, 0);
    const SInt32 packet = RenderPacketFrames();
    int chosen = 3;
    for (int i = 0; i < static_cast<int>(std::size(kRenderPacketSizes)); ++i) {
        char text[8];
        std::snprintf(text, sizeof text, "%d", static_cast<int>(kRenderPacketSizes[i]));
        Add(dialog, kPacketCombo, text);
        if (kRenderPacketSizes[i] == packet) chosen = i;
    }
    SendDlgItemMessageA(dialog, kPacketCombo, CB_SETCURSEL, chosen, 0);
    SendDlgItemMessageA(dialog, kQualityBar, TBM_SETRANGE, TRUE, MAKELPARAM(0, 2));
    SendDlgItemMessageA(dialog, kQualityBar, TBM_SETPOS, TRUE, gRenderSettings.quality);
    // The box starts ticked only if workers are enabled in the settings and the machine reports at
    // least two hardware threads.
    const bool cores = gRenderSettings.workers > 0 && std::thread::hardware_concurrency() >= 2;
    CheckDlgButton(dialog, kMulticoreBox, cores ? BST_CHECKED : BST_UNCHECKED);
}

void InitMixDialog(HWND dialog)
{
    // The MP3 encoder is offered when it can be had, else a way to find it.
    const bool mp3 = LoadLameLibrary(true) != nullptr;
    for (const char* d : {"To Track", "To Track and File", "To File", mp3 ? "To MP3 File" : "Locate MP3 Library..."})
        Add(dialog, kDestinationCombo, d);
    const UInt8 last = mp3 ? 4 : 3;
    // Destinations count from 1 and combo entries from 0. A stored 4 without the encoder falls
    // back to 3, which selects entry 2, "To File".
    const UInt8 destination = gRenderSettings.destination >= 1 && gRenderSettings.destination <= last ? gRenderSettings.destination : 3;
    SendDlgItemMessageA(dialog, kDestinationCombo, CB_SETCURSEL, destination - 1, 0);
    FillFormat(dialog);
    CheckDlgButton(dialog, kUntilSilenceBox, gRenderSettings.untilSilence ? BST_CHECKED : BST_UNCHECKED);
}

void InitFreezeDialog(HWND dialog)
{
    FillFormat(dialog);
    // Group Freeze needs two selected tracks, not all of them frozen already.
    int selected = 0, frozen = 0;
    // With no current section the loop does not run, both counts stay 0 and the box is disabled.
    for (UInt16 i = 0; gCurrentSection && i < gCurrentSection->trackCount; ++i) {
        const TrackRecord* t = GetNthTrackRecord(i);
        if (!t || !TrackSetContains(gTrackSelection, t->number)) continue;
        ++selected;
        if (IsTrackFrozen(t)) ++frozen;
    }
    // Three selected tracks with one frozen enable the box; two selected with both frozen do not.
    EnableWindow(GetDlgItem(dialog, kGroupFreezeBox), selected >= 2 && frozen < selected);
}

// The dialog's choices into the settings; -50 when they cannot be used.
OSErr StoreSettings(HWND dialog, bool mix)
{
    const int rate = Selected(dialog, kRateCombo);
    const int bits = Selected(dialog, kBitsCombo);
    const int packet = Selected(dialog, kPacketCombo);
    if (packet < 0 || packet >= static_cast<int>(std::size(kRenderPacketSizes)) || rate < 0 || rate > 3 || bits < 0 || bits > 2)
        return paramErr;
    if (kRenderRates[rate] < 20000.0f || kRenderRates[rate] > 1000000.0f || kRenderPacketSizes[packet] <= 0) return paramErr;
    gRenderSettings.rateIndex = static_cast<UInt8>(rate);
    gRenderSettings.bits = static_cast<UInt8>(kBitChoices[bits]);
    gRenderSettings.packetFrames = kRenderPacketSizes[packet];
    gRenderSettings.quality = static_cast<UInt8>(std::clamp<LRESULT>(SendDlgItemMessageA(dialog, kQualityBar, TBM_GETPOS, 0, 0), 0, 2));
    // hardware_concurrency may report 0 when the count is unknown. The floor of 1 keeps a ticked
    // box distinct from 0, which means no workers.
    gRenderSettings.workers = IsDlgButtonChecked(dialog, kMulticoreBox) == BST_CHECKED
                                  ? static_cast<UInt8>(std::max(1u, std::thread::hardware_concurrency()))
                                  : 0;
    if (mix) {
        const int d = Selected(dialog, kDestinationCombo);
        // Entry 3 is a destination only with the encoder loaded. Otherwise it is the locate
        // command, and the earlier destination is kept.
        if (d >= 0 && d <= (LoadLameLibrary(true) ? 3 : 2)) gRenderSettings.destination = static_cast<UInt8>(d + 1);
        gRenderSettings.untilSilence = IsDlgButtonChecked(dialog, kUntilSilenceBox) == BST_CHECKED;
    }
    return noErr;
}

INT_PTR CALLBACK RenderDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    // The state comes back from the shared helper; without it the message is reported as not
    // handled.
    auto* state = static_cast<RenderDialogState*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!state) return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        if (state->freeze) InitFreezeDialog(dialog);
        else InitMixDialog(dialog);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case kMixButton:
        case kRenderButton:
            // On an error the procedure returns before EndDialog, so the dialog stays open for
            // another choice.
            if (const OSErr e = StoreSettings(dialog, !state->freeze); e != noErr) {
                ReportError(e);
                return TRUE;
            }
            state->action = LOWORD(wparam);
            // A tick in a disabled box does not count, so a group freeze also needs the selection
            // test made in InitFreezeDialog.
            if (state->freeze) gFreezeAsGroup = IsDlgButtonChecked(dialog, kGroupFreezeBox) == BST_CHECKED &&
                                                IsWindowEnabled(GetDlgItem(dialog, kGroupFreezeBox));
            else if (IsDlgButtonChecked(dialog, kMixerChannelsBox) == BST_CHECKED) state->action = -kRenderButton;
            EndDialog(dialog, IDOK);
            return TRUE;
        case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
        case kDestinationCombo:
            // Without the encoder the last entry only looks for it: the choice goes back to the file.
            if (HIWORD(wparam) == CBN_SELCHANGE && Selected(dialog, kDestinationCombo) == 3 && !LoadLameLibrary(true))
                SendDlgItemMessageA(dialog, kDestinationCombo, CB_SETCURSEL, 2, 0);
            return TRUE;
        default: return FALSE;
        }
    default: return FALSE;
    }
}

}  // namespace

// Runs the dialog and starts the render it asked for; cancelling renders nothing.
void RunMixOrRenderDialog()
{
    RenderDialogState state;
    if (RunModalDialog(kMixDialogId, RenderDialogProc, &state) != IDOK || state.action == 0) return;
    const UInt8 destination = gRenderSettings.destination;
    // The Mix button turns the destination into two flags: 1 gives true and true, 2 gives true and
    // false, 3 and 4 give false for both. The other branch passes true for both whatever the
    // destination is.
    if (state.action == kMixButton)
        RenderMixdown(kRenderUndoable, destination <= 2, destination == 1, false, gRenderSettings.quality, destination);
    else
        RenderMixdown(kRenderEachTrack | (state.action < 0 ? kRenderEachChannel : 0), true, true, false, gRenderSettings.quality,
                      destination);
}

void FreezeSelectedTracks()
{
    RenderDialogState state;
    state.freeze = true;
    // Cleared first so that a group choice from an earlier freeze cannot carry over.
    gFreezeAsGroup = false;
    if (RunModalDialog(kFreezeDialogId, RenderDialogProc, &state) != IDOK || state.action == 0) return;
    // Freezing passes destination 1 whatever the mix dialog last stored. A group freeze drops the
    // each-track flag.
    RenderMixdown(gFreezeAsGroup ? 0 : kRenderEachTrack, true, true, true, gRenderSettings.quality, 1);
}
