// The Velocity (511), Limit (142) and Thin Data (527) dialogs and their Options menu commands.

#include <algorithm>

#include "editors/options/PitchFields.h"
#include "editors/options/Velocity.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/LaneClipboard.h"
#include "platform/win32/Windows.h"
#include "shell/DialogHelpers.h"

// Clamping comes before the narrowing: 300 gives 127 and -5 gives 0, where a bare cast would wrap
// them to 44 and 251.
UInt8 GetDlgItemMidiValue(HWND dialog, int item)
{
    return static_cast<UInt8>(std::clamp<SInt32>(GetDlgItemSigned(dialog, item), 0, 127));
}

namespace {

void Check(HWND dialog, int item, bool on) { CheckDlgButton(dialog, item, on ? BST_CHECKED : BST_UNCHECKED); }
bool Checked(HWND dialog, int item) { return IsDlgButtonChecked(dialog, item) == BST_CHECKED; }

// An up-down that steps its field within 0..127.
INT_PTR StepSpinField(HWND dialog, UINT message, LPARAM lparam, int spin, int field)
{
    const int delta = TakeSpinDelta(dialog, message, lparam, spin);
    if (!delta) return FALSE;
    // Only the sign of the delta is used, so each notification moves the field by one. A typed 200
    // is brought back to 127 by a step either way.
    SetDlgItemSigned(dialog, std::clamp<SInt32>(GetDlgItemSigned(dialog, field) + (delta > 0 ? 1 : -1), 0, 127), field);
    return TRUE;
}

// The shared run of the three dialogs: the context is the settings' working copy, WM_COMMAND
// and WM_NOTIFY go to the dialog's own handlers, OK stores the copy.
template <typename Settings>
struct OptionDialog {
    // Where OK stores the result. Until then the handlers change only working, so Cancel leaves
    // the caller's settings alone.
    Settings* settings;
    Settings working;
};

// ---- Velocity (511) ------------------------------------------------------------------------------

enum : int {
    // The mode radios run from 5 to 9 in the order of the modes 0 to 4. Filling, storing and
    // VelocityModeRadioOf all count from kVelSetRadio.
    kVelAttack = 3, kVelRelease = 4, kVelSetRadio = 5, kVelRampPercentRadio = 9, kVelSetTo = 10, kVelAdd = 11,
    kVelScale = 12, kVelRampFrom = 13, kVelRampTo = 14, kVelRampFromPercent = 15, kVelRampToPercent = 16,
    kVelSpin = 19, kVelChangeMark = 21, kVelFixed = 22, kVelRandom = 23,
};

void FillVelocity(HWND dialog, const VelocitySettings& s)
{
    CheckRadioButton(dialog, kVelAttack, kVelRelease, (s.flags & kVelocityRelease) ? kVelRelease : kVelAttack);
    // The three mode bits can hold up to 7 but there are five radios, so anything above 4 shows as
    // the last one.
    CheckRadioButton(dialog, kVelSetRadio, kVelRampPercentRadio, kVelSetRadio + std::min<int>(s.flags & kVelocityModeMask, 4));
    SetDlgItemSigned(dialog, s.setTo, kVelSetTo);
    SetDlgItemSigned(dialog, s.add, kVelAdd);
    SetDlgItemFloat(dialog, kVelScale, s.scalePercent);
    SetDlgItemSigned(dialog, s.rampFrom, kVelRampFrom);
    SetDlgItemSigned(dialog, s.rampTo, kVelRampTo);
    SetDlgItemSigned(dialog, s.rampFromPercent, kVelRampFromPercent);
    SetDlgItemSigned(dialog, s.rampToPercent, kVelRampToPercent);
    Check(dialog, kVelChangeMark, s.flags & kVelocityChangeMark);
    CheckRadioButton(dialog, kVelFixed, kVelRandom, (s.flags & kVelocityMarkRandom) ? kVelRandom : kVelFixed);
    // Gives the up-down the same 0..127 range that StepSpinField keeps the field in.
    SendDlgItemMessageA(dialog, kVelSpin, UDM_SETRANGE32, 0, 127);
}

void StoreVelocity(HWND dialog, VelocitySettings& s)
{
    // Mode 0 stands if no radio of the group is checked.
    int mode = 0;
    for (int i = 0; i <= 4; ++i)
        if (Checked(dialog, kVelSetRadio + i)) mode = i;
    // The flags are built up from the mode alone, so clearing a check box clears its bit and
    // nothing of the old flags remains.
    UInt8 flags = static_cast<UInt8>(mode);
    if (Checked(dialog, kVelRelease)) flags |= kVelocityRelease;
    if (Checked(dialog, kVelChangeMark)) flags |= kVelocityChangeMark;
    if (Checked(dialog, kVelRandom)) flags |= kVelocityMarkRandom;
    s.flags = flags;
    s.setTo = GetDlgItemMidiValue(dialog, kVelSetTo);
    // 127 either way is enough to take any velocity to the other end of its range, and it fits the
    // signed 16-bit field.
    s.add = static_cast<SInt16>(std::clamp<SInt32>(GetDlgItemSigned(dialog, kVelAdd), -127, 127));
    // A negative scale is raised to 0 here, which VelocityTrack's rounding by adding 0.5 relies
    // on.
    s.scalePercent = static_cast<float>(std::clamp(GetDlgItemFloat(dialog, kVelScale), 0.0, 5000.0));
    s.rampFrom = GetDlgItemMidiValue(dialog, kVelRampFrom);
    s.rampTo = GetDlgItemMidiValue(dialog, kVelRampTo);
    // The percentages are stored unsigned, so a negative entry has to become 0 before the cast or
    // it would wrap to a huge value.
    s.rampFromPercent = static_cast<UInt16>(std::clamp<SInt32>(GetDlgItemSigned(dialog, kVelRampFromPercent), 0, 5000));
    s.rampToPercent = static_cast<UInt16>(std::clamp<SInt32>(GetDlgItemSigned(dialog, kVelRampToPercent), 0, 5000));
}

// The mode radio whose value field this is.
int VelocityModeRadioOf(int field)
{
    switch (field) {
    case kVelSetTo: return kVelSetRadio;
    case kVelAdd: return kVelSetRadio + 1;
    case kVelScale: return kVelSetRadio + 2;
    case kVelRampFrom:
    case kVelRampTo: return kVelSetRadio + 3;
    case kVelRampFromPercent:
    case kVelRampToPercent: return kVelSetRadio + 4;
    // No radio has the id 0, so it can stand for "not a value field" and be tested as false.
    default: return 0;
    }
}

// Passes each message to the function that does the work: filling on start, stepping on spin
// notifications, storing on OK. Typing only moves the mode radio; the values are not read until
// the dialog is accepted.
INT_PTR CALLBACK VelocityDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* st = static_cast<OptionDialog<VelocitySettings>*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!st) return FALSE;
    switch (message) {
    case WM_INITDIALOG: FillVelocity(dialog, st->working); return TRUE;
    // The one up-down serves the set-to field.
    case WM_NOTIFY: return StepSpinField(dialog, message, lparam, kVelSpin, kVelSetTo);
    case WM_COMMAND: {
        const int item = LOWORD(wparam);
        const int code = HIWORD(wparam);
        // The focus test matters because FillVelocity writes every value field. Without it each
        // write would count as an edit, and the radio would end on the mode of the last field
        // filled.
        if (code == EN_CHANGE) {
            // Editing a value chooses its mode.
            if (const int radio = VelocityModeRadioOf(item); radio && GetFocus() == GetDlgItem(dialog, item))
                CheckRadioButton(dialog, kVelSetRadio, kVelRampPercentRadio, radio);
            return TRUE;
        }
        if (code != BN_CLICKED) return FALSE;
        // The three groups are independent, so a click clears only the radios of its own group.
        if (CheckClickedRadio(dialog, item, {{kVelSetRadio, kVelRampPercentRadio}, {kVelAttack, kVelRelease}, {kVelFixed, kVelRandom}}))
            return TRUE;
        return EndOnOkOrCancel(dialog, wparam, [&] {
            // All fields are read into the working copy first, and the caller's settings are then
            // replaced in one assignment.
            StoreVelocity(dialog, st->working);
            *st->settings = st->working;
        });
    }
    default: return FALSE;
    }
}

// ---- Limit (142) --------------------------------------------------------------------------------

enum : int { kLimVelocities = 3, kLimControllers = 6, kLimAll = 7, kLimOnly = 8, kLimController = 9, kLimLow = 10,
             kLimHigh = 11, kLimSpin = 12 };

// Follows the same pattern as the Velocity dialog, but typing in a field does not change any radio
// here, so EN_CHANGE is left unhandled.
INT_PTR CALLBACK LimitDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* st = static_cast<OptionDialog<LimitSettings>*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!st) return FALSE;
    LimitSettings& s = st->working;
    switch (message) {
    case WM_INITDIALOG:
        // Radios 3 to 6 stand for the modes 0 to 3, and a stored mode above 3 is shown as the
        // last.
        CheckRadioButton(dialog, kLimVelocities, kLimControllers, kLimVelocities + std::min<int>(s.mode, 3));
        CheckRadioButton(dialog, kLimAll, kLimOnly, s.onlyController ? kLimOnly : kLimAll);
        SetDlgItemSigned(dialog, s.controller, kLimController);
        SetDlgItemSigned(dialog, s.low, kLimLow);
        SetDlgItemSigned(dialog, s.high, kLimHigh);
        return TRUE;
    // The up-down belongs to the controller number; the two bounds are typed.
    case WM_NOTIFY: return StepSpinField(dialog, message, lparam, kLimSpin, kLimController);
    case WM_COMMAND: {
        const int item = LOWORD(wparam);
        if (HIWORD(wparam) != BN_CLICKED) return FALSE;
        if (CheckClickedRadio(dialog, item, {{kLimVelocities, kLimControllers}, {kLimAll, kLimOnly}})) return TRUE;
        return EndOnOkOrCancel(dialog, wparam, [&] {
            // The inverse of the filling step: radio 5, for example, is stored as mode 2,
            // aftertouch.
            for (int i = 0; i <= 3; ++i)
                if (Checked(dialog, kLimVelocities + i)) s.mode = static_cast<UInt8>(i);
            s.onlyController = Checked(dialog, kLimOnly);
            // The number is stored even when all controllers are chosen, so it is there again when
            // the single-controller choice comes back.
            s.controller = GetDlgItemMidiValue(dialog, kLimController);
            s.low = GetDlgItemMidiValue(dialog, kLimLow);
            s.high = GetDlgItemMidiValue(dialog, kLimHigh);
            // Bounds typed the wrong way round still bound the same range.
            if (s.low > s.high) std::swap(s.low, s.high);
            *st->settings = s;
        });
    }
    default: return FALSE;
    }
}

// ---- Thin Data (527) ----------------------------------------------------------------------------

enum : int { kThinFirstKind = 3, kThinValues = 7, kThinTimes = 8, kThinAll = 9, kThinOnly = 10, kThinController = 11,
             kThinValue = 12, kThinTime = 13, kThinSpin = 14 };

INT_PTR CALLBACK ThinDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* st = static_cast<OptionDialog<ThinSettings>*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!st) return FALSE;
    ThinSettings& s = st->working;
    switch (message) {
    case WM_INITDIALOG:
        // The six check boxes follow the bits of kinds: box 3 + i shows bit i. Boxes 3 to 6 are
        // the kinds of data, 7 is by value and 8 is by time, so a new box or bit must keep the two
        // orders alike.
        for (int i = 0; i < 6; ++i) Check(dialog, kThinFirstKind + i, s.kinds & (1u << i));
        CheckRadioButton(dialog, kThinAll, kThinOnly, s.onlyController ? kThinOnly : kThinAll);
        SetDlgItemSigned(dialog, s.controller, kThinController);
        SetDlgItemSigned(dialog, s.valueThreshold, kThinValue);
        SetDlgItemSigned(dialog, s.timeThreshold, kThinTime);
        return TRUE;
    case WM_NOTIFY: return StepSpinField(dialog, message, lparam, kThinSpin, kThinController);
    case WM_COMMAND: {
        const int item = LOWORD(wparam);
        if (HIWORD(wparam) != BN_CLICKED) return FALSE;
        // Only the all-or-one controller pair is a radio group; the kinds and ways are separate
        // check boxes and can be combined freely.
        if (CheckClickedRadio(dialog, item, {{kThinAll, kThinOnly}})) return TRUE;
        return EndOnOkOrCancel(dialog, wparam, [&] {
            // Starting from zero drops the bits of cleared boxes. Boxes 3 and 7 checked give 0x01
            // | 0x10 = 0x11, pitch bend thinned by value.
            UInt8 kinds = 0;
            for (int i = 0; i < 6; ++i)
                if (Checked(dialog, kThinFirstKind + i)) kinds |= static_cast<UInt8>(1u << i);
            s.kinds = kinds;
            s.onlyController = Checked(dialog, kThinOnly);
            s.controller = GetDlgItemMidiValue(dialog, kThinController);
            s.valueThreshold = GetDlgItemMidiValue(dialog, kThinValue);
            // Time may go up to 255, the most its byte can hold, while the value threshold stays
            // within the 0..127 of the data it is compared with.
            s.timeThreshold = static_cast<UInt8>(std::clamp<SInt32>(GetDlgItemSigned(dialog, kThinTime), 0, 255));
            *st->settings = s;
        });
    }
    default: return FALSE;
    }
}

// The controller the dialogs offer first: the one of the data lane in front, when it is a
// controller lane.
template <typename Settings>
void TakeLaneController(Settings* s)
{
    constexpr int kControllerLaneIndex = 1;
    // In front of any other lane the controller used last stays on offer.
    if (CurrentDataLaneIndex() != kControllerLaneIndex) return;
    const SInt16 lane = CurrentLaneController();
    // A lane number outside 0..127 is not taken as a controller, which also keeps the cast from
    // changing it.
    if (lane >= 0 && lane < 128) s->controller = static_cast<UInt8>(lane);
}

}  // namespace

// Returns true only on OK, and only then has *settings changed. The state can live on the stack
// because the call does not return before the modal dialog has closed.
bool RunVelocityDialog(VelocitySettings* settings)
{
    OptionDialog<VelocitySettings> st{settings, *settings};
    return RunModalDialog(511, VelocityDialogProc, &st) == IDOK;
}

bool RunLimitDialog(LimitSettings* settings)
{
    // The second initialiser copies the caller's settings, so the dialog opens with the current
    // values and edits the copy.
    OptionDialog<LimitSettings> st{settings, *settings};
    return RunModalDialog(142, LimitDialogProc, &st) == IDOK;
}

bool RunThinDialog(ThinSettings* settings)
{
    OptionDialog<ThinSettings> st{settings, *settings};
    return RunModalDialog(527, ThinDialogProc, &st) == IDOK;
}

void VelocityCommand()
{
    // The order matters: without a time selection the dialog is not opened, and after Cancel
    // nothing is applied.
    if (RequireTimeSelection() && RunVelocityDialog(&gVelocitySettings)) ApplyVelocity(gVelocitySettings);
}

void LimitCommand()
{
    if (!RequireTimeSelection()) return;
    // Has to come before the dialog, which copies the settings when it opens. The number goes
    // straight into the global settings, so it stays there after Cancel too; the choice between
    // all controllers and one is not touched.
    TakeLaneController(&gLimitSettings);
    if (RunLimitDialog(&gLimitSettings)) ApplyLimit(gLimitSettings);
}

void ThinCommand()
{
    if (!RequireTimeSelection()) return;
    // As for Limit, the lane's controller must be in the settings before they are copied for the
    // dialog.
    TakeLaneController(&gThinSettings);
    if (RunThinDialog(&gThinSettings)) ApplyThin(gThinSettings);
}
