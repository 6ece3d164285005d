/*
 * Runs a modal dialog that sets the time selection either from bar, beat and clock fields or from
 * sample positions. Each edit passes through the global selection to convert one side into the
 * other, then puts the old selection back, so nothing changes until OK. OK applies the side edited
 * last and the caller then widens the selection over the keys, picks a row and refreshes the
 * views. The accepted range is remembered and fills the fields at the next opening.
 */
#include "editors/sequence/SetSelectionDialog.h"

#include <algorithm>

#include "editors/dialog_services.h"
#include "editors/edit_services.h"
#include "editors/generator_services.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/LaneRows.h"
#include "editors/sequence/MouseEdit.h"
#include "editors/sequence/SongRefresh.h"
#include "platform/win32/Windows.h"
#include "shell/DialogHelpers.h"
#include "shell/EditorPanes.h"
#include "songdb/Conductor.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"

// A negative startTick means nothing is remembered yet; RunSetSelectionDialog then takes the
// current selection first.
SetSelectionMemory gSetSelectionMemory;

// Negative duration parts count as 0 and the start is at least 1, so the end never falls before
// the start. With 480 ticks a beat and 1920 a bar, start 1 plus 2 bars, 1 beat, 10 clocks gives 1
// + 3840 + 480 + 10 = 4331.
SInt32 EndFromDuration(SInt32 startTick, const BarBeatClock& duration, const FieldMeter& m)
{
    // The sum is made in 64 bits because a large typed bar count would overflow a 32-bit tick
    // before the cap below applies.
    const SInt64 end = SInt64(std::max<SInt32>(1, startTick)) + SInt64(std::max<SInt32>(0, duration.bar)) * m.ticksPerBar +
                       SInt64(std::max<SInt32>(0, duration.beat)) * m.ticksPerBeat + std::max<SInt32>(0, duration.clock);
    return static_cast<SInt32>(std::min<SInt64>(end, 0x7FFFFFFE));
}

namespace {

constexpr SInt16 kSetSelectionDialogId = 139;
// Start, end and duration each take three consecutive ids for bar, beat and clock, and the three
// sample fields are consecutive too. The range tests and the part arithmetic below depend on this.
enum : int {
    kItemStart = 3, kItemEnd = 6, kItemTimeSpin = 9, kItemCapture = 10, kItemDuration = 18, kItemSampleSpin = 21,
    kItemStartSample = 25, kItemEndSample = 26, kItemSampleDuration = 27,
};

struct SetSelectionState {
    // The side edited last, which is the one OK reads.
    bool bySamples = true;
    // Set while code writes the fields, so that the EN_CHANGE notices this causes are ignored.
    bool filling = false;
    int focused = kItemStart;
};

// Runs before the first opening and after OK, so Cancel leaves the remembered range as it was.
void RememberSetSelection()
{
    gSetSelectionMemory.startTick = SInt32(gSelectionStart.tick);
    gSetSelectionMemory.endTick = SInt32(gSelectionEnd.tick);
    gSetSelectionMemory.startSample = SInt64(gSelectionStart.samples);
    gSetSelectionMemory.endSample = SInt64(gSelectionEnd.samples);
}

FieldMeter CurrentMeter(SInt32 tick) { return FieldMeterAt(tick); }

void FillDurationFields(HWND d, SInt32 start, SInt32 end)
{
    // The meter at the start is used for the whole length, as it is when a typed duration is
    // turned back into an end.
    const BarBeatClock parts = SplitDuration(SInt64(end) - start, CurrentMeter(start));
    SetDlgItemsInt3(d, parts.bar, parts.beat, parts.clock, kItemDuration);
}

void FillSampleFields(HWND d, SInt64 start, SInt64 end)
{
    SetDlgItemInt64(d, kItemStartSample, start);
    SetDlgItemInt64(d, kItemEndSample, end);
    SetDlgItemInt64(d, kItemSampleDuration, end - start);
}

// Applies the fields of one side to the selection and shows the other side from it; with
// `restore` the selection is put back afterwards, so typing only previews the conversion.
void UpdateSelectionFields(HWND d, SetSelectionState* s, bool bySamples, bool restore, bool fillDuration)
{
    // The conversion works by really setting the global selection, so both ends are copied first.
    const TimeRecord heldStart = gSelectionStart, heldEnd = gSelectionEnd;
    s->filling = true;
    if (bySamples) {
        const SInt64 start = std::max<SInt64>(0, GetDlgItemInt64(d, kItemStartSample));
        // An end before the start collapses onto it: start 500 with end 200 selects 500 to 500.
        // The typed field itself is not rewritten.
        const SInt64 end = std::max(start, GetDlgItemInt64(d, kItemEndSample));
        SetTimeSelectionFromSamples(start, end, EditorSampleRate());
        SetDlgItemsBarBeatClock(d, SInt32(gSelectionStart.tick), kItemStart);
        SetDlgItemsBarBeatClock(d, SInt32(gSelectionEnd.tick), kItemEnd);
    } else {
        const SInt32 start = std::max<SInt32>(1, GetDlgItemsBarBeatClock(d, kItemStart));
        const SInt32 end = std::max(start, GetDlgItemsBarBeatClock(d, kItemEnd));
        SetTimeSelection(start, end);
        FillSampleFields(d, SInt64(gSelectionStart.samples), SInt64(gSelectionEnd.samples));
    }
    // Left out when the duration itself was typed, since rewriting it would disturb the field
    // being edited.
    if (fillDuration) FillDurationFields(d, SInt32(gSelectionStart.tick), SInt32(gSelectionEnd.tick));
    s->filling = false;
    if (restore) {
        gSelectionStart = heldStart;
        gSelectionEnd = heldEnd;
    }
}

void Fill(HWND d, SetSelectionState* s)
{
    s->filling = true;
    const SetSelectionMemory& m = gSetSelectionMemory;
    SetDlgItemsBarBeatClock(d, std::max<SInt32>(1, m.startTick), kItemStart);
    SetDlgItemsBarBeatClock(d, std::max<SInt32>(1, m.endTick), kItemEnd);
    FillSampleFields(d, m.startSample, m.endSample);
    FillDurationFields(d, std::max<SInt32>(1, m.startTick), std::max(m.startTick, m.endTick));
    s->filling = false;
    s->bySamples = true;
}

void FieldChanged(HWND d, SetSelectionState* s, int item)
{
    // Without this test, filling one side would convert it back and overwrite the field the user
    // is typing in.
    if (s->filling) return;
    // Six ids cover both the start and the end triple.
    if (item >= kItemStart && item < kItemStart + 6) {
        UpdateSelectionFields(d, s, false, true, true);
        s->bySamples = false;
    } else if (item >= kItemDuration && item < kItemDuration + 3) {
        const SInt32 start = std::max<SInt32>(1, GetDlgItemsBarBeatClock(d, kItemStart));
        const BarBeatClock duration{GetDlgItemSigned(d, kItemDuration), GetDlgItemSigned(d, kItemDuration + 1),
                                    GetDlgItemSigned(d, kItemDuration + 2)};
        s->filling = true;
        // A typed duration moves the end and keeps the start; the new end is then converted to
        // samples like a typed one.
        SetDlgItemsBarBeatClock(d, EndFromDuration(start, duration, CurrentMeter(start)), kItemEnd);
        s->filling = false;
        UpdateSelectionFields(d, s, false, true, false);
        s->bySamples = false;
    } else if (item >= kItemStartSample && item <= kItemSampleDuration) {
        s->filling = true;
        const SInt64 start = GetDlgItemInt64(d, kItemStartSample);
        // A typed sample duration moves the end (start 1000, duration 500 gives end 1500), while a
        // typed start or end recomputes the duration.
        if (item == kItemSampleDuration)
            SetDlgItemInt64(d, kItemEndSample, start + std::max<SInt64>(0, GetDlgItemInt64(d, kItemSampleDuration)));
        else
            SetDlgItemInt64(d, kItemSampleDuration, GetDlgItemInt64(d, kItemEndSample) - start);
        s->filling = false;
        UpdateSelectionFields(d, s, true, true, true);
        s->bySamples = true;
    }
}

// Moves the focused field by one in the direction of delta, whatever its size. There is no carry
// into the neighbouring field: with 4 beats a bar, stepping up from beat 4 beeps and stays at 4.
void StepField(HWND d, SetSelectionState* s, int delta)
{
    if (!delta) return;
    const int item = s->focused;
    SInt64 lo = 0, hi = 0;
    const FieldMeter m = CurrentMeter(std::max<SInt32>(1, GetDlgItemsBarBeatClock(d, kItemStart)));
    if (item >= kItemStart && item < kItemStart + 6) {
        const int part = (item - kItemStart) % 3;
        // Bars and beats of a position count from 1, clocks from 0; the parts of a duration all
        // start at 0.
        lo = part == 2 ? 0 : 1;
        hi = part == 0 ? MaxBarNumber() : part == 1 ? m.beatsPerBar : m.ticksPerBeat - 1;
    } else if (item >= kItemDuration && item < kItemDuration + 3) {
        const int part = item - kItemDuration;
        hi = part == 0 ? MaxBarNumber() : part == 1 ? m.beatsPerBar : m.ticksPerBeat - 1;
    } else if (item >= kItemStartSample && item <= kItemSampleDuration) {
        hi = INT64_MAX - 1;
    } else {
        return;
    }
    const SInt64 v = GetDlgItemInt64(d, item) + (delta > 0 ? 1 : -1);
    if (v < lo || v > hi) MessageBeep(0);
    // filling is clear here, so the change notice updates the other fields as if the value had
    // been typed.
    SetDlgItemInt64(d, item, std::clamp(v, lo, hi));
    SelectAllDlgItemText(d, item);
}

INT_PTR CALLBACK SetSelectionDialogProc(HWND d, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* s = static_cast<SetSelectionState*>(BeginDialogProc(d, message, wparam, lparam));
    if (!s) return FALSE;
    // Steps are taken before the switch, and this call also keeps s->focused up to date for
    // StepField.
    if (const int step = FocusedFieldStep(d, message, wparam, lparam, &s->focused, kItemTimeSpin, kItemSampleSpin)) {
        StepField(d, s, step);
        return TRUE;
    }
    switch (message) {
    case WM_INITDIALOG:
        Fill(d, s);
        SetFocus(GetDlgItem(d, kItemStart));
        SelectAllDlgItemText(d, kItemStart);
        // FALSE tells Windows to keep the focus set here instead of choosing its own.
        return FALSE;
    case WM_COMMAND: {
        const int item = LOWORD(wparam), code = HIWORD(wparam);
        if (code == EN_CHANGE) {
            FieldChanged(d, s, item);
            return TRUE;
        }
        if (item == kItemCapture) {
            // The current selection into the time and sample fields; the duration stays.
            s->filling = true;
            SetDlgItemsBarBeatClock(d, std::max<SInt32>(1, SInt32(gSelectionStart.tick)), kItemStart);
            SetDlgItemsBarBeatClock(d, std::max<SInt32>(1, SInt32(gSelectionEnd.tick)), kItemEnd);
            FillSampleFields(d, SInt64(gSelectionStart.samples), SInt64(gSelectionEnd.samples));
            s->filling = false;
            return TRUE;
        }
        if (item == IDOK) {
            // The only call without restore, so the selection stays changed after the dialog
            // closes.
            UpdateSelectionFields(d, s, s->bySamples, false, false);
            EndDialog(d, IDOK);
            return TRUE;
        }
        if (item == IDCANCEL) {
            // Nothing to undo, as each preview has already put the selection back.
            EndDialog(d, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    }
    default: return FALSE;
    }
}

}  // namespace

void RunSetSelectionDialog()
{
    if (!gCurrentTrack) return;
    if (gSetSelectionMemory.startTick < 0) RememberSetSelection();
    SetSelectionState s;
    if (RunModalDialog(kSetSelectionDialogId, SetSelectionDialogProc, &s) != IDOK) return;
    RememberSetSelection();
    // A typed selection spans every key, as one made in the time strip does, and shows in the
    // current row when no row is selected.
    gSelectionLowKey = 0;
    gSelectionHighKey = 127;
    // One bit a row in 16 bits, so row 3 gives 0x0008 and a row from 16 up has no bit to set. Rows
    // already selected are kept.
    if (!gSelectedLaneRows && gCurrentLaneRow < 16) gSelectedLaneRows = static_cast<UInt16>(1u << gCurrentLaneRow);
    SetPlayRangeToSelection();
    DeselectAllEventsInPanes();
    StoreSelectionInSection();
    RefreshSongViews(false);
    RepaintSequenceWindow();
}
