// The Looping Options dialog (see the header).

#include "songdb/LoopingOptions.h"

#include <algorithm>

#include "editors/sequence/SongRefresh.h"
#include "midi/Transport.h"
#include "platform/win32/Windows.h"
#include "shell/DialogHelpers.h"
#include "shell/IntegerMath.h"
#include "songdb/Conductor.h"
#include "songdb/DocumentFile.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLoops.h"
#include "songdb/Undo.h"

// Edits one loop's bounds and repeat count in a modal dialog and writes the result as a single
// undoable edit. LoopingOptionsDialog fills a LoopingState from the time selection or from an
// existing record, and the dialog procedure shows it and writes it back on OK. The accepted values
// then travel through gChoice, because the edit callbacks capture nothing. The flag declared here
// sets the check box, is overwritten on OK, and so carries its setting over to the next run.
UInt8 gLoopInsertDeleteTime = 0;

namespace {

constexpr SInt16 kLoopingDialog = 531;
enum : int {
    kItemRepeat = 3,
    kItemForever = 4,
    kItemTimes = 5,
    kItemFromBar = 6,  // bar, beat, clock
    kItemToBar = 9,    // bar, beat, clock
    kItemTimesSpin = 12,
    kItemInsertDelete = 13,
};
// Bounds the spinner, the typed number and the proposed count alike. Forever lies outside this
// range and is stored as count 0.
constexpr SInt32 kMaxRepeats = 100;

struct LoopingState {
    bool newLoop;
    UInt32 index;
    SInt32 from = 1, to = 1, count = 1;
};

struct LoopChoice {
    SInt32 from, to, count;
    bool newLoop;
};
LoopChoice gChoice;

// Takes its arguments from gChoice, which must be filled before the undoable edit is started.
void ApplyChoice() { SetLoop(gChoice.from, gChoice.to, gChoice.count, gChoice.newLoop, gLoopInsertDeleteTime != 0); }

void Fill(HWND dialog, const LoopingState& st)
{
    SetDlgItemSigned(dialog, st.count, kItemTimes);
    SetDlgItemsBarBeatClock(dialog, st.from, kItemFromBar);
    SetDlgItemsBarBeatClock(dialog, st.to, kItemToBar);
    CheckRadioButton(dialog, kItemRepeat, kItemForever, st.count == 0 ? kItemForever : kItemRepeat);
    // A forever loop would show 0 here; 1 replaces it so that switching to Repeat starts from an
    // allowed count.
    if (st.count == 0) SetDlgItemSigned(dialog, 1, kItemTimes);
    SetDlgItemCheck(dialog, kItemInsertDelete, gLoopInsertDeleteTime != 0);
    EnableWindow(GetDlgItem(dialog, kItemInsertDelete), st.newLoop ? FALSE : TRUE);
    SendDlgItemMessageA(dialog, kItemTimesSpin, UDM_SETRANGE32, 1, kMaxRepeats);
}

INT_PTR CALLBACK LoopingDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* st = static_cast<LoopingState*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!st) return FALSE;
    switch (message) {
    case WM_INITDIALOG: Fill(dialog, *st); return TRUE;
    case WM_NOTIFY: {
        auto* nm = reinterpret_cast<NMUPDOWN*>(lparam);
        if (!nm || nm->hdr.idFrom != static_cast<UINT_PTR>(kItemTimesSpin) || nm->hdr.code != UDN_DELTAPOS) return FALSE;
        // Steps from the number in the text field, so a typed value counts: 100 plus 1 stays 100,
        // and 1 minus 1 stays 1.
        SetDlgItemSigned(dialog, std::clamp<SInt32>(GetDlgItemSigned(dialog, kItemTimes) + nm->iDelta, 1, kMaxRepeats), kItemTimes);
        CheckRadioButton(dialog, kItemRepeat, kItemForever, kItemRepeat);
        // A nonzero result for UDN_DELTAPOS keeps the control from moving its own position; a
        // dialog procedure has to hand it over through DWLP_MSGRESULT.
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    case WM_COMMAND: {
        const int item = LOWORD(wparam);
        if (item == IDOK) {
            // The start is raised to tick 1, the first tick. The end is taken as typed, and the
            // caller tests for an empty region.
            st->from = std::max<SInt32>(1, GetDlgItemsBarBeatClock(dialog, kItemFromBar));
            st->to = GetDlgItemsBarBeatClock(dialog, kItemToBar);
            st->count = IsDlgButtonChecked(dialog, kItemForever) == BST_CHECKED
                            ? 0
                            : ClampWithBeep(1, kMaxRepeats, GetDlgItemSigned(dialog, kItemTimes));
            gLoopInsertDeleteTime = IsDlgItemChecked(dialog, kItemInsertDelete) ? 1 : 0;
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

SInt32 ProposedLoopCount(SInt32 start, SInt32 end, SInt32 sectionEnd)
{
    const SInt32 length = end - start;
    if (length <= 0) return 1;
    // Whole repetitions only: start 1, end 385 and section end 1537 give 1536 / 384 = 4. A start
    // beyond the section end still gives 1.
    return std::clamp<SInt32>((sectionEnd - start) / length, 1, kMaxRepeats);
}

int LoopingOptionsDialog(bool newLoop, UInt32 index)
{
    if (!gCurrentSection) return IDCANCEL;
    LoopingState st{newLoop, index};
    const SInt32 sectionEnd = std::max<SInt32>(1, gCurrentSection->lengthTicks);
    if (newLoop) {
        st.from = static_cast<SInt32>(gSelectionStart.tick);
        st.to = static_cast<SInt32>(gSelectionEnd.tick);
        // Without a usable time selection the loop covers the whole section.
        if (st.to <= st.from) {
            st.from = 1;
            st.to = sectionEnd;
        }
        st.count = ProposedLoopCount(st.from, st.to, sectionEnd);
    } else {
        UInt32 records = 0;
        LoopList* list = gCurrentTrack ? TrackLoops(gCurrentTrack, &records) : nullptr;
        if (!list || index >= records) return IDCANCEL;
        const LoopRecord* r = LoopAt(list, index);
        st.from = r->start;
        st.to = r->end;
        st.count = r->count;
    }
    if (RunModalDialog(kLoopingDialog, LoopingDialogProc, &st) != IDOK) return IDCANCEL;
    // An empty region makes no loop.
    if (st.to <= st.from) return IDOK;
    // Reached only when an edit will be tried, so Cancel or an empty region leaves playback
    // running.
    StopPlayback(1);
    gChoice = {st.from, st.to, st.count, newLoop};
    gLoopBeingEdited = index;
    // A new loop goes through the track edit; an existing one stays with the current track, whose
    // list the index refers to.
    const bool done = newLoop ? DoUndoableTrackEdit([] { BeginInsertUndo(); ApplyChoice(); })
                              : DoUndoableEditCurrentTrack([] { BeginInsertUndo(); ApplyChoice(); });
    if (done) MarkDocumentDirty();
    RedrawSequenceWindow();
    RedrawTracksWindow();
    return IDOK;
}

void RunLoopingOptionsDialog() { LoopingOptionsDialog(true, 0); }
