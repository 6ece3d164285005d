// Reverse over the selection, and its dialog (template 512).

#include "editors/options/Reverse.h"

#include <algorithm>

#include "editors/options/PitchFields.h"
#include "editors/options/TrackEdit.h"
#include "editors/sequence/EditTargets.h"
#include "platform/win32/Windows.h"
#include "shell/DialogHelpers.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/KeyByte.h"

ReverseSettings gReverseSettings;

void BuildReverseMap(int pivot, bool chromatic, const ScaleChoice& scale, UInt8 map[128])
{
    // With pivot 60, key 64 becomes 2 * 60 - 64 = 56.
    if (chromatic) {
        for (int k = 0; k < 128; ++k) map[k] = static_cast<UInt8>(FoldPitch(2 * pivot - k));
        return;
    }
    UInt8 table[kScaleTableSize];
    ScaleTableOfId(scale.scale, table);
    const int tonic = KeyByteTonic(scale.key);
    // The pivot is put onto the scale as well. In C major, pivot 60 is degree 35 and key 64 is
    // degree 37, so 64 goes to degree 33, which is key 57. Key 61 is off the scale, counts as 60
    // and so lands on the pivot.
    const int centre = ScaleDegreeOf(pivot, table, tonic);
    for (int k = 0; k < 128; ++k)
        map[k] = static_cast<UInt8>(FoldPitch(PitchOfScaleDegree(2 * centre - ScaleDegreeOf(k, table, tonic), table, tonic)));
}

// Changes ticks in place and so leaves the body out of order; EditTrackBody sorts it afterwards.
// Only events that start inside the range move, so a note that merely sounds into it stays where
// it is.
void ReverseTimes(SInt32 start, SInt32 end)
{
    EditTrackBody([&](std::vector<UInt8>& body) {
        ForEachBodyEvent(body, [&](SeqEvent* e) {
            const SInt32 t = SInt32(e->tick);
            const UInt8 kind = e->status & 0xF0;
            if (t < start || t >= end || kind == 0x50 || !gEditEventFilter || !gEditEventFilter(e)) return;
            // A note is mirrored by its end because its duration is kept. In a selection of
            // 0..1920, a note at 480 lasting 240 ends at 720 and moves to 1200, where it sounds
            // until 1440. The sum is 64-bit so that a long duration cannot overflow.
            const SInt64 v = kind == 0x90 ? std::min<SInt64>(SInt64(t) + NoteDuration(e), end) : t;
            // Tick 1 is the lowest result, even when the selection starts at 0.
            e->tick = static_cast<UInt32>(std::max<SInt64>(1, SInt64(start) + end - v));
        });
    });
}

namespace {

// Set only while ApplyReverse runs: the callback captures nothing and gets a null argument, so it
// finds its settings here.
const ReverseSettings* gRunReverse = nullptr;
UInt8 gReverseMap[128];

}  // namespace

void ApplyReverse(const ReverseSettings& s)
{
    gRunReverse = &s;
    // Built once before the walk, so that every track is mirrored around the same pivot and scale.
    BuildReverseMap(gTransposeSettings.fromNote, gPitchOptions & kPitchChromatic, s.scale, gReverseMap);
    RunOverSelectedTracks(
        kUndoKindReverse,
        [](void*) {
            // Pitches go first, so that notes are picked by the ticks they had before the
            // mirroring moves them.
            if (gRunReverse->options & kReversePitch) ApplyTransposeMap(gReverseMap);
            if (gRunReverse->options & kReverseTimes) ReverseTimes(SInt32(gSelectionStart.tick), SInt32(gSelectionEnd.tick));
        },
        nullptr, false);
    gRunReverse = nullptr;
}

// ---- The dialog (512) ------------------------------------------------------------------------

namespace {

// The in-scale and chromatic radios need neighbouring ids, since CheckRadioButton treats them as
// one range.
enum : int { kItemPitch = 3, kItemTimes = 4, kItemInScale = 5, kItemChromatic = 6, kItemKey = 7, kItemPivot = 8,
             kItemScale = 9, kItemPivotSpin = 10 };

// Working copies for one run of the dialog; RunReverseDialog stores them in the globals only on
// IDOK.
struct ReverseDialogState {
    ReverseSettings working;
    UInt16 options;
    UInt8 pivot;
};

// Takes its state from the check marks in the dialog, so it must run after they are set. The key
// and scale matter only to an in-scale mirror and need both conditions.
void ShowPitchItems(HWND dialog)
{
    const bool on = IsDlgButtonChecked(dialog, kItemPitch) == BST_CHECKED;
    const bool inScale = IsDlgButtonChecked(dialog, kItemInScale) == BST_CHECKED;
    for (int item : {kItemInScale, kItemChromatic, kItemPivot, kItemPivotSpin}) EnableWindow(GetDlgItem(dialog, item), on);
    EnableWindow(GetDlgItem(dialog, kItemKey), on && inScale);
    EnableWindow(GetDlgItem(dialog, kItemScale), on && inScale);
}

INT_PTR CALLBACK ReverseDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* st = static_cast<ReverseDialogState*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!st) return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        CheckDlgButton(dialog, kItemPitch, (st->working.options & kReversePitch) ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(dialog, kItemTimes, (st->working.options & kReverseTimes) ? BST_CHECKED : BST_UNCHECKED);
        CheckRadioButton(dialog, kItemInScale, kItemChromatic, (st->options & kPitchChromatic) ? kItemChromatic : kItemInScale);
        SetDlgItemKeyName(dialog, st->working.scale.key, kItemKey);
        ShowScaleButton(dialog, kItemScale, st->working.scale.scale);
        SetDlgItemNoteName(dialog, st->pivot, kItemPivot);
        ShowPitchItems(dialog);
        return TRUE;
    case WM_NOTIFY: {
        const int delta = TakeSpinDelta(dialog, message, lparam, kItemPivotSpin);
        if (!delta) return FALSE;
        StepNoteField(dialog, kItemPivot, delta, 1, 127);
        return TRUE;
    }
    case WM_COMMAND: {
        const int item = LOWORD(wparam);
        if (HIWORD(wparam) != BN_CLICKED) return FALSE;
        switch (item) {
        case kItemPitch: ShowPitchItems(dialog); return TRUE;
        case kItemInScale:
        case kItemChromatic:
            CheckRadioButton(dialog, kItemInScale, kItemChromatic, item);
            ShowPitchItems(dialog);
            return TRUE;
        // The choice goes straight into the working copy, so cancelling the dialog still discards
        // it.
        case kItemScale: PopUpScaleList(dialog, kItemScale, &st->working.scale.scale); return TRUE;
        default:
            return EndOnOkOrCancel(dialog, wparam, [&] {
                UInt8 options = 0;
                if (IsDlgButtonChecked(dialog, kItemPitch) == BST_CHECKED) options |= kReversePitch;
                if (IsDlgButtonChecked(dialog, kItemTimes) == BST_CHECKED) options |= kReverseTimes;
                st->working.options = options;
                // Only the chromatic bit is replaced; the mode and the other pitch options in the
                // word are kept.
                st->options = static_cast<UInt16>(st->options & ~kPitchChromatic);
                if (IsDlgButtonChecked(dialog, kItemChromatic) == BST_CHECKED) st->options |= kPitchChromatic;
                UInt8 key = 0;
                // When no key can be read from the field, the working key stays as it was.
                if (GetDlgItemKeySignature(dialog, &key, kItemKey)) st->working.scale.key = key;
                st->pivot = static_cast<UInt8>(std::clamp(ReadNoteField(dialog, kItemPivot, st->pivot), 1, 127));
            });
        }
    }
    default: return FALSE;
    }
}

}  // namespace

bool RunReverseDialog()
{
    ReverseDialogState st{gReverseSettings, gPitchOptions, static_cast<UInt8>(std::clamp<int>(gTransposeSettings.fromNote, 1, 127))};
    // The key starts from the key signature in force where the selection starts.
    st.working.scale.key = KeyAtSelectionStart();
    if (RunModalDialog(512, ReverseDialogProc, &st) != IDOK) return false;
    gReverseSettings = st.working;
    gPitchOptions = st.options;
    // The pivot is also the from-note of Transpose, so accepting this dialog changes the interval
    // that Transpose builds its map from.
    gTransposeSettings.fromNote = st.pivot;
    return true;
}

void ReverseCommand()
{
    // ApplyReverse reads the pivot and the chromatic choice from globals that the dialog stores,
    // so the dialog has to finish first.
    if (RequireTimeSelection() && RunReverseDialog()) ApplyReverse(gReverseSettings);
}
