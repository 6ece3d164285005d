// The "MIDI Machine Control Setup" dialog and the settings' place in the preferences record.

#include <algorithm>

#include "midi/MachineControl.h"
#include "platform/win32/Windows.h"
#include "shell/DialogHelpers.h"
#include "shell/IntegerMath.h"
#include "shell/Preferences.h"
#include "songdb/SongModel.h"

namespace {

// In the preferences record: u32 delay between commands (ms), u16 pre-roll (frames), u32 master
// id - 1, byte "MMC Event" supported.
constexpr Size kDelay = kPrefMmcBlock;
// The fields are packed without padding: the 4-byte delay puts the pre-roll at +4, and its 2 bytes
// put the master id at +6, off a 4-byte boundary. Changing a width shifts every later field and
// misreads stored records.
constexpr Size kPreRoll = kPrefMmcBlock + 4;
constexpr Size kMasterId = kPrefMmcBlock + 6;
constexpr Size kEventCommand = kPrefMmcBlock + 10;

constexpr UInt16 kMaxPreRoll = 600;
constexpr UInt16 kMaxDelay = 6000;

// The three number fields need consecutive ids, because the focus test in the dialog procedure
// takes them as one range.
enum : int { kItemMasterId = 3, kItemPreRoll = 4, kItemDelay = 5, kItemSpin = 6, kItemEvent = 7 };

struct DialogState {
    // Gives the spin a target before any focus notification has arrived.
    int focused = kItemMasterId;
};

void Fill(HWND dialog)
{
    SetDlgItemInt(dialog, kItemMasterId, gMachineControl.masterId, FALSE);
    SetDlgItemInt(dialog, kItemPreRoll, gMachineControl.preRollFrames, FALSE);
    SetDlgItemInt(dialog, kItemDelay, gMachineControl.commandDelay, FALSE);
    CheckDlgButton(dialog, kItemEvent, gMachineControl.eventCommand ? BST_CHECKED : BST_UNCHECKED);
}

// The spin steps the focused field: the master id 1..127, the others 0..600.
void Step(HWND dialog, int item, int delta)
{
    const int lo = item == kItemMasterId ? 1 : 0;
    const int hi = item == kItemMasterId ? 127 : 600;
    // The sum is clamped, not the delta, so a typed 900 in the pre-roll field becomes 600 on the
    // next step of 1.
    SetDlgItemInt(dialog, item, static_cast<UINT>(std::clamp(GetDlgItemSigned(dialog, item) + delta, lo, hi)), FALSE);
}

INT_PTR CALLBACK MachineControlDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* st = static_cast<DialogState*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!st) return FALSE;
    switch (message) {
    case WM_INITDIALOG: Fill(dialog); return TRUE;
    case WM_NOTIFY: {
        auto* nm = reinterpret_cast<NMUPDOWN*>(lparam);
        if (!nm || nm->hdr.idFrom != static_cast<UINT_PTR>(kItemSpin) || nm->hdr.code != UDN_DELTAPOS) return FALSE;
        Step(dialog, st->focused, nm->iDelta);
        // A nonzero result for UDN_DELTAPOS stops the up-down control from changing its own
        // position, so it acts only as a source of deltas.
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    case WM_COMMAND: {
        const int item = LOWORD(wparam);
        if (HIWORD(wparam) == EN_SETFOCUS && item >= kItemMasterId && item <= kItemDelay) {
            st->focused = item;
            return TRUE;
        }
        if (item == IDOK) {
            MachineControlSettings s;
            s.masterId = static_cast<UInt8>(ClampWithBeep(1, 127, GetDlgItemSigned(dialog, kItemMasterId)));
            s.preRollFrames = static_cast<UInt16>(ClampWithBeep(0, kMaxPreRoll, GetDlgItemSigned(dialog, kItemPreRoll)));
            s.commandDelay = static_cast<UInt16>(ClampWithBeep(0, kMaxDelay, GetDlgItemSigned(dialog, kItemDelay)));
            s.eventCommand = IsDlgButtonChecked(dialog, kItemEvent) == BST_CHECKED;
            // The live settings are replaced in one assignment after every field is clamped;
            // Cancel never reaches this and leaves them untouched.
            gMachineControl = s;
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (item == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    }
    default: return FALSE;
    }
}

}  // namespace

void LoadMachineControlSettings()
{
    MachineControlSettings s;
    // The limit is applied at 32 bits, before narrowing: a stored 65636 gives 6000, where casting
    // first would give 100.
    s.commandDelay = static_cast<UInt16>(std::min<UInt32>(PrefU32(kDelay), kMaxDelay));
    s.preRollFrames = std::min<UInt16>(PrefU16(kPreRoll), kMaxPreRoll);
    // Capping before adding 1 keeps the id in 1..127: 0 loads as 1, and 0xFFFFFFFF as 127 instead
    // of wrapping to 0.
    s.masterId = static_cast<UInt8>(std::min<UInt32>(PrefU32(kMasterId), 126) + 1);
    s.eventCommand = PrefU8(kEventCommand) != 0;
    gMachineControl = s;
}

void StoreMachineControlSettings()
{
    SetPrefU32(kDelay, gMachineControl.commandDelay);
    SetPrefU16(kPreRoll, gMachineControl.preRollFrames);
    // Raising 0 to 1 first stores it as 0; otherwise the subtraction would store 0xFFFFFFFF, which
    // loads back as 127.
    SetPrefU32(kMasterId, static_cast<UInt32>(std::max<UInt8>(gMachineControl.masterId, 1) - 1));
    SetPrefU8(kEventCommand, gMachineControl.eventCommand ? 1 : 0);
}

bool RunMachineControlSetupDialog()
{
    // Can live on the stack because the modal call returns only once the dialog has closed.
    DialogState st;
    if (RunModalDialog(151, MachineControlDialogProc, &st) != IDOK) return false;
    StoreMachineControlSettings();
    // Confirming marks an open document changed even when no value differs.
    if (gCurrentSection) MarkDocumentDirty();
    // The slave learns the new master at once (under machine control) and again at the next
    // play.
    MmcForgetMasterAssigned();
    MmcReset();
    MmcAssignMaster();
    return true;
}
