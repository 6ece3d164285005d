/*
 * Runs the notation document: DoCommand and DoKeyDown turn command numbers and keys into view
 * actions or edit tasks, and the rest keeps layout, cursor and window in step with them. An edit
 * goes from DoTaskCommand to RunTask, which does the task and keeps it as the single undo step if
 * it changed the score. View changes mostly end in RefreshView, which asks for a repaint. Layout
 * reads the shared scale and the two page rectangles, so these must be set before LayoutPage runs.
 * Printing borrows the same scale between PreparePrint and EndPrint, with PrintPage in between.
 */
#include "notation/framework/CZelDoc.h"

#include "notation/framework/CZelApp.h"
#include "notation/framework/CPrinter.h"
#include "notation/framework/FrameworkFailure.h"
#include "notation/framework/NotationGeometry.h"
#include "notation/framework/ScoreCommands.h"
#include "notation/framework/ScorePrefs.h"
#include "notation/framework/CZelClipboard.h"
#include "notation/framework/CZelWindow.h"
#include "notation/framework/FrameworkGlobals.h"
#include "notation/framework/NotationAlerts.h"
#include "notation/framework/ScrollPane.h"
#include "notation/framework/NotationBridge.h"
#include "notation/framework/PageView.h"
#include "notation/framework/ScoreEntry.h"
#include "notation/score/Bar.h"
#include "notation/score/HeadItems.h"
#include "notation/score/Track.h"
#include "notation/score/Score.h"
#include "notation/tasks/CSelect.h"
#include "notation/tasks/CTask.h"
#include "songdb/OpenSave.h"
#include "platform/win32/Windows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

bool gShowHandles = false;
SInt16 gCurrentTool = 0;
SInt32 gScoreRectInvalidations = 0;
Rect gLastInvalidScoreRect{};
// Page indexes start at 0, so -1 says that no rectangle has been requested yet.
SInt16 gLastInvalidScorePage = -1;

// Rect lists top, left, bottom, right. At 72 units to the inch this is paper 11 inches high and
// 8.5 wide with quarter-inch margins, used until ReadPrintRecord replaces both rectangles.
CZelDoc::CZelDoc() : paperRect{0, 0, 792, 612}, printableRect{18, 18, 774, 594} {}

// Defined here and not in the header, because the header only forward-declares CPrinter and
// CSelect, and unique_ptr needs the complete types to delete them.
CZelDoc::~CZelDoc() = default;

// ---- Commands and keys ----------------------------------------------------------------------------------

bool CZelDoc::DoCommand(SInt32 command)
{
    // The task table is asked first, so a row there takes precedence over a case below with the
    // same number.
    if (const ScoreTaskCommand* row = FindScoreTaskCommand(command))
        return DoTaskCommand(*row);
    switch (command) {
    case kCommandUndo:
        if (!undoTask_)
            return true;
        // One task is kept, so the same command alternates: the first call undoes, the next
        // redoes, the third undoes again. The flag records which state the score is in.
        if (undoTaskUndone_)
            undoTask_->Redo();
        else
            undoTask_->Undo();
        undoTaskUndone_ = !undoTaskUndone_;
        RefreshView();
        return true;
    case kCommandSave:
        // The song saves the score; the document itself has nothing to save.
        SetScoreCursor(kScoreWatchCursor);
        SetScoreCursor(kScoreArrowCursor);
        return true;
    case kCommandRevert: return true;
    case kCommandPaste:
    case kCommandPasteInto:
    case kCommandPasteOver:
        // MIDI on the clipboard is the sequencer's to paste; the score's own data or a picture
        // would make the paste task, but the clipboard reads no data from the system's.
        if (!gClipboard || gClipboard->DataSize(kMidiScrapType) > 0)
            return true;
        // All three paste commands share one row built on the spot with the number kCommandPaste.
        // The maker is checked first, so that without one the command still counts as answered
        // instead of returning the false of DoTaskCommand.
        if (gClipboard->DataSize(kScoreScrapType) > 0 || gClipboard->DataSize(kPictScrapType) > 0)
            if (const ScoreTaskCommand row{kCommandPaste, "CPasteTask", "Paste", 0, false}; HasScoreTaskMaker(row.taskClass))
                return DoTaskCommand(row);
        return true;
    case kCommandNothing:
    case kCommandNotice10060:
    case kCommandNotice10140:
    case kCommandNotice10150:
    case kCommandNotice10160: return true;
    case kCommandShowSelection:
        if (const SInt16 bar = FirstSelectedBar(); bar >= 0)
            ShowCursorBar(bar);
        return true;
    case kCommandToggleDisplay2: viewFlags ^= kViewToggle2; RefreshView(); return true;
    case kCommandToggleDisplay5: viewFlags ^= kViewToggle5; RefreshView(); return true;
    case kCommandTogglePageFrames: ToggleScoreFlags(kScoreFramesPages); return true;
    case kCommandToggleSeparator: ToggleScoreFlags(kScoreSeparatorBit); return true;
    case kCommandToggleFlag3: ToggleScoreFlags(kScoreFlag08); return true;
    case kCommandSetting0:
    case kCommandSetting1:
    case kCommandSetting2:
        if (score) {
            // The command's distance from kCommandSetting0 is moved up to bits 4 and 5. For
            // kCommandSetting2, 2 << 4 is 0x20, so flags of 0x51 become 0x41 after masking and
            // then 0x61; the other bits stay.
            const auto setting = static_cast<UInt8>((command - kCommandSetting0) << 4);
            score->scoreFlags = static_cast<UInt8>((score->scoreFlags & ~kScoreSettingMask) | setting);
            RefreshView();
        }
        return true;
    case kCommandSwitch0:
    case kCommandSwitch1:
    case kCommandSwitch2:
        if (gScorePrefs)
            gScorePrefs->notationSwitches[(command - kCommandSwitch0) / 10] ^= 1;
        return true;
    case kCommandRenewLayout:
        // The layout is made afresh from the score; the kept task was made on the old one.
        DisposeUndoTask();
        LayOutScore();
        changed = true;
        return true;
    case kCommandViewOption0:
    case kCommandViewOption2:
    case kCommandViewOption1: {
        // Three exclusive options: the chosen one toggles, the other two go off.
        const bool option2 = command == kCommandViewOption2;
        const UInt8 chosen = command == kCommandViewOption0 ? kViewOption0 : command == kCommandViewOption1 ? kViewOption1 : 0;
        // The old state has to be read before the flags are cleared below, or choosing the option
        // that is already on would turn it on again instead of off. The options are spread over
        // two flag bytes, and the other bits of both survive.
        const bool wasOn = option2 ? (viewFlags2 & kViewOption2) != 0 : (viewFlags & chosen) != 0;
        viewFlags &= static_cast<UInt8>(~(kViewOption0 | kViewOption1));
        viewFlags2 &= static_cast<UInt8>(~kViewOption2);
        if (!wasOn) {
            if (option2)
                viewFlags2 |= kViewOption2;
            else
                viewFlags |= chosen;
        }
        RefreshView();
        return true;
    }
    case kCommandPageSetup:
        MakePrinter();
        // When page setup returns false nothing changes. Otherwise the print record is read first,
        // because the steps after it work from the new rectangles; SizeWindowToPage, for one,
        // measures paperRect.
        if (printer_->PageSetup()) {
            ReadPrintRecord();
            ApplyPageRects();
            StoreScoreInSong();
            LayOutScore();
            SizeWindowToPage();
            RefreshView();
        }
        return true;
    case kCommandPrint:
        // The page rectangles come from the print record itself, so they always lie within its
        // printable area: there are no margins to fix before printing.
        MakePrinter();
        printer_->Print();
        RefreshView();
        return true;
    case kCommandCommit:
    case kCommandCommitHidingPlay:
        // Before the song is saved or another window takes over: the caret goes, and with the
        // second the play marker too.
        if (mainPane) {
            if (command == kCommandCommitHidingPlay)
                mainPane->ClearPlayMarker();
            if (CPagePane* pane = mainPane->FindPagePane(cursor.pageIndex))
                pane->ShowCaret(false);
        }
        return true;
    case kCommandSizeWindowToPage: SizeWindowToPage(); return true;
    case kCommandSinglePage:
    case kCommandHorizontalPages:
    // These numbers also lie ten apart: kCommandVerticalPages gives (3220 - 3200) / 10 = 2, the
    // stacked mode of cursor.viewMode.
    case kCommandVerticalPages: SetPageSetting(static_cast<SInt16>((command - kCommandSinglePage) / 10)); return true;
    case kCommandSyncPagePanes: SyncPagePanes(); return true;
    case kCommandFindAnyProblem:
    // The command counts as answered whether or not a bar is found.
    case kCommandFindRangeProblem: FindRangeProblem(command == kCommandFindRangeProblem); return true;
    case kCommandZoomIn: ZoomStep(true); return true;
    case kCommandZoomOut: ZoomStep(false); return true;
    case kCommandFitScale: SetScale(0, true); return true;
    case kCommandAskScale: AskScalePercent(); return true;
    default: break;
    }
    // The table follows the command numbers in order, so 10205 is entry 2, or 150 percent.
    // Changing the range means changing the table with it.
    if (command >= kCommandScale250 && command <= kCommandScale50) {
        static constexpr SInt16 kScales[] = {250, 200, 150, 100, 70, 50};
        SetScale(kScales[command - kCommandScale250], true);
        return true;
    }
    return false;
}

bool CZelDoc::DoTaskCommand(const ScoreTaskCommand& row)
{
    // A task that needs a selection is dropped here, yet the answer is true, so the command does
    // not travel on to the application.
    if (row.needsSelection && FirstSelectedBar() < 0) {
        // Wrapping a bar without a selection only draws the window again.
        if (row.command == kCommandWrapBar)
            RefreshView();
        return true;
    }
    Owned<CTask> task = MakeScoreTask(*this, row);
    if (!task)
        return false;
    // From here the answer is true even if the user refuses the task's options or the task fails;
    // RunTask deals with both.
    RunTask(std::move(task));
    return true;
}

void CZelDoc::RunTask(Owned<CTask> task)
{
    // Asked before anything is touched: a refusal leaves the previous undo task and the selection
    // as they were.
    if (!task->AskOptions())
        return;
    StartBusyCursor(true);
    Selection().ClearPageRects();
    // The old undo task goes before the new change is made, since it was recorded against the
    // score as it stands now. It is therefore gone even if the new task fails.
    DisposeUndoTask();
    try {
        task->Do();
        // The cursor's bar is shown again; a view that moved has been drawn anew already.
        if (!ShowCursorBar(cursor.barIndex))
            task->Finish();
        // Notify takes ownership of the task. One that changed nothing is destroyed when this
        // function ends, and the document is not marked changed.
        if (task->ChangedScore())
            Notify(std::move(task));
    } catch (const FrameworkFailure& failure) {
        // The change is taken back and the task destroyed before the error is reported, so no
        // half-done task is left for undo.
        task->Undo();
        task.reset();
        if (failure.code != kCancelFailure)
            ReportScoreError(failure.code);
    }
    StartBusyCursor(false);
}

bool CZelDoc::ShowCursorBar(SInt16 barIndex)
{
    const SInt16 page = currentPage;
    // The cursor is moved first, so GoToPage finds it on the target page and leaves it on this bar
    // instead of sending it to the page's first one.
    SetCursorBar(barIndex, false);
    if (cursor.pageIndex == page)
        return false;
    GoToPage(cursor.pageIndex);
    return true;
}

// Walks the bars in order and each bar's item chain up to its end marker. Deleted items can still
// be in the chain and are passed over. No score gives -1 as well, so callers can test for a
// negative result alone.
SInt16 CZelDoc::FirstSelectedBar() const
{
    if (!score)
        return -1;
    for (SInt32 b = 0; b < score->bars.GetCount(); ++b)
        for (CBarItem* item = score->GetBar(b)->Items(); item && item->type != kItemEnd; item = item->NextInBar())
            if (!item->IsDeleted() && (item->itemFlags & (kItemSelected | kItemPartSelected)))
                return static_cast<SInt16>(b);
    return -1;
}

void CZelDoc::ToggleScoreFlags(UInt8 bits)
{
    if (!score)
        return;
    score->scoreFlags ^= bits;
    RefreshView();
}

bool CZelDoc::DoKeyDown(UInt8 character, UInt8 keyCode)
{
    // Handled before the selection and score checks, so zooming works in any view, even without a
    // score.
    if (character == '[' || character == ']') {
        ZoomStep(character == '[');
        return true;
    }
    // With something selected, keys edit it: Backspace deletes, the arrows nudge, and letters
    // add dots, accidentals and grace notes.
    if (character != 0 && FirstSelectedBar() >= 0) {
        SInt32 command = 0;
        // Lower-case letters are folded to capitals for the lookup: 'f' and 'F' both give 22901.
        switch (character >= 'a' && character <= 'z' ? character - 'a' + 'A' : character) {
        case kBackspaceChar: command = kCommandClear; break;
        case kLeftArrowChar: command = kCommandNudgeLeft; break;
        // The nudges are numbered left, right, up, down from kCommandNudgeLeft, so right is 10701
        // and down is 10703.
        case kRightArrowChar: command = kCommandNudgeLeft + 1; break;
        case kUpArrowChar: command = kCommandNudgeLeft + 2; break;
        case kDownArrowChar: command = kCommandNudgeLeft + 3; break;
        case 11: command = 2202; break;
        case '.': command = 22903; break;
        case 'F': command = 22901; break;
        case 'G': command = 10804; break;
        case 'N': command = 22902; break;
        case 'R': command = 22904; break;
        case 'S': command = 22900; break;
        case 'T': command = 22908; break;
        default: break;
        }
        // A key without an edit command falls through to the navigation keys below, so Home or
        // Page Down still work while something is selected.
        if (command != 0)
            return DoCommand(command);
    }
    if (!IsPageView() || !score)
        return false;
    switch (keyCode) {
    case kKeyHome: SetCursorBar(0, false); GoToPage(cursor.pageIndex); return true;
    case kKeyEnd:
        SetCursorBar(static_cast<SInt16>(score->bars.GetCount() - 1), false);
        GoToPage(cursor.pageIndex);
        return true;
    // No check is needed at either end, because GoToPage limits the index: from page 0 this asks
    // for -1 and stays on 0.
    case kKeyPageUp: GoToPage(static_cast<SInt16>(currentPage - 1)); return true;
    case kKeyPageDown: GoToPage(static_cast<SInt16>(currentPage + 1)); return true;
    default: return false;
    }
}

void CZelDoc::DoIdle(UInt32 now)
{
    if (mainPane)
        if (CPagePane* pane = mainPane->FindPagePane(cursor.pageIndex))
            pane->BlinkCaret(now);
}

// ---- The kept task --------------------------------------------------------------------------------------

void CZelDoc::Notify(Owned<CTask> task)
{
    KeepTask(std::move(task));
    changed = true;
}

void CZelDoc::KeepTask(Owned<CTask> task)
{
    undoTask_ = std::move(task);
    // A newly kept task is in its done state. If the flag stayed set from the task before, the
    // next undo command would redo this one.
    undoTaskUndone_ = false;
}

CSelect& CZelDoc::Selection()
{
    // Made on first use and then reused. It holds a reference to this document, which owns it.
    if (!selection_)
        selection_ = std::make_unique<CSelect>(*this);
    return *selection_;
}

void CZelDoc::DisposeUndoTask()
{
    undoTask_.reset();
    undoTaskUndone_ = false;
}

// ---- Scale ----------------------------------------------------------------------------------------------

namespace {

SInt16 ScaledCoordinate(SInt32 value, SInt16 scale)
{
    // Rounds to the nearest unit instead of cutting off: 18 at 70 percent is 12.6 and becomes 13.
    return static_cast<SInt16>(std::lround(static_cast<double>(value) * scale / 100.0));
}

}  // namespace

Rect CZelDoc::ScaleRect(const Rect& r) const
{
    return {ScaledCoordinate(r.top, scale), ScaledCoordinate(r.left, scale), ScaledCoordinate(r.bottom, scale),
            ScaledCoordinate(r.right, scale)};
}

Rect CZelDoc::ScaledPaper() const
{
    return {0, 0, ScaledCoordinate(paperRect.bottom - paperRect.top, scale),
            ScaledCoordinate(paperRect.right - paperRect.left, scale)};
}

// Small scales climb through fixed stops, then in tens up to 100, fifties up to 200 and hundreds
// up to 800: 100 goes to 150 and 200 to 300. Going out, 300 gives 200 and 150 gives 100.
SInt16 CZelDoc::ZoomStepPercent(SInt16 s, bool in)
{
    int result;
    if (in) {
        if (s >= 800)
            result = s;
        else if (s < 30)
            result = 30;
        else if (s < 50)
            result = 50;
        else if (s < 70)
            result = 70;
        else if (s < 100)
            result = s + 10;
        else if (s < 200)
            result = (s + 50) / 50 * 50;
        else
            result = (s + 100) / 100 * 100;
    } else {
        if (s < 31)
            result = 10;
        else if (s < 51)
            result = 30;
        else if (s < 71)
            result = 50;
        else if (s < 101)
            result = 70;
        else if (s > 250)
            result = (s - 100) / 100 * 100;
        else
            result = (s - 50) / 50 * 50;
    }
    // Cuts the result to a multiple of ten, which matters for the steps of ten: 75 zoomed in is 85
    // and ends as 80.
    return static_cast<SInt16>(result / 10 * 10);
}

SInt16 CZelDoc::FitScale() const
{
    if (!window)
        return scale;
    const LongRect inside = window->GetInterior();
    const int bar = GetSystemMetrics(SM_CXVSCROLL);
    const int paperW = std::max(1, paperRect.right - paperRect.left);
    const int paperH = std::max(1, paperRect.bottom - paperRect.top);
    const int w = static_cast<int>(inside.right - inside.left) - bar - 10 - 2 * kDeskMargin;
    const int h = static_cast<int>(inside.bottom - inside.top) - bar - 10 - 2 * kDeskMargin - kToolBarHeight;
    // The tighter direction decides. With 918 by 396 left for paper of 612 by 792, the ratios are
    // 150 and 50, so the scale is 50. At least 1 is returned even if the margins leave no room;
    // SetScale then raises it to 10.
    return static_cast<SInt16>(std::max(1, std::min(w * 100 / paperW, h * 100 / paperH)));
}

void CZelDoc::SetScale(SInt16 percent, bool redraw)
{
    // The fit flag is settled before the check for an unchanged scale, so choosing a fit that
    // equals the present scale still switches the mode.
    if (percent == 0) {
        viewFlags |= kViewFitsWindow;
        percent = FitScale();
    } else {
        viewFlags &= static_cast<UInt8>(~kViewFitsWindow);
    }
    percent = std::clamp<SInt16>(percent, 10, 800);
    if (percent == scale)
        return;
    // The kept task was made at the old scale.
    DisposeUndoTask();
    scale = percent;
    if (score)
        score->viewPercent = percent;
    // The new scale must be stored before this point, since the panes and the page layout are
    // worked out from it.
    ApplyPageRects();
    LayoutAllPages();
    (void)redraw;
    // Everything shows the new scale: the page, the desk, the bars and the status bar.
    RefreshView();
}

void CZelDoc::ZoomStep(bool in) { SetScale(ZoomStepPercent(scale, in), false); }

void CZelDoc::AskScalePercent()
{
    SInt16 percent = scale;
    if (RunViewPercentDialog(&percent))
        SetScale(percent, true);
}

// ---- Pages and the cursor -------------------------------------------------------------------------------

void CZelDoc::GoToPage(SInt16 page)
{
    if (!score || score->pages.GetCount() == 0)
        return;
    page = std::clamp<SInt16>(page, 0, static_cast<SInt16>(score->pages.GetCount() - 1));
    currentPage = page;
    // The cursor goes to the page's first bar unless it is on the page already.
    if (!cursor.bar || cursor.pageIndex != page) {
        CPage* p = score->GetPage(page);
        if (p && p->firstLine >= 0 && p->firstLine < score->lines.GetCount())
            if (CBar* bar = score->GetLine(p->firstLine)->GetFirstBar())
                SetCursorBar(static_cast<SInt16>(bar->index), false);
    }
    // With every page in the view, the view moves to that page's pane.
    if (ShowsAllPages() && mainPane)
        mainPane->ScrollToPage(page);
    RefreshView();
}

void CZelDoc::SetPageSetting(SInt16 mode)
{
    // The mode is stored first because GoToPage reads it through ShowsAllPages. The panes are
    // synchronised before GoToPage, which may scroll to one of them.
    cursor.viewMode = std::clamp<SInt16>(mode, 0, 2);
    SyncPagePanes();
    GoToPage(currentPage);
}

bool CZelDoc::SyncPagePanes()
{
    if (!mainPane)
        return false;
    const bool made = mainPane->SyncPagePanes();
    ApplyPageRects();
    // Pages may have disappeared: with 3 left, a current page of 5 becomes 2; with none it becomes
    // 0.
    if (score && currentPage >= score->pages.GetCount())
        currentPage = static_cast<SInt16>(std::max<SInt32>(score->pages.GetCount() - 1, 0));
    // The marker is drawn again on whichever pane holds its bar at the next beat.
    mainPane->ClearPlayMarker();
    cursor.item = nullptr;
    RefreshView();
    return made;
}

bool CZelDoc::FindRangeProblem(bool notesOnly)
{
    // The score keeps no record of a faulty bar, so only the range search can find anything.
    if (!notesOnly || !score || score->bars.GetCount() == 0)
        return false;
    const SInt16 track = cursor.trackIndex;
    if (track < 0 || track >= score->tracks.GetCount())
        return false;
    const CTrack* owner = score->GetTrack(track);
    const SInt16 low = owner->GetLowNote(), high = owner->GetHighNote();
    // The search includes the cursor's own bar and does not wrap round to earlier bars. Calling it
    // again from the bar it found gives the same bar until the notes or the cursor change.
    for (SInt32 b = std::max<SInt16>(cursor.barIndex, 0); b < score->bars.GetCount(); ++b) {
        CBar* bar = score->GetBar(b);
        for (CBarItem* item = bar->Items(); item && item->type != kItemEnd; item = item->NextInBar()) {
            if (item->IsDeleted() || !(item->IsNote() || item->IsRawNote()))
                continue;
            const auto* note = static_cast<const CRawNote*>(item);
            for (SInt16 h = 0; h < note->HeadCount(); ++h) {
                const NoteHead& head = note->Head(h);
                // A head can sit on another staff than its item: an item on track 2 with an offset
                // of 1 counts for staff 3. Both ends of the range are allowed pitches.
                if (item->GetTrack() + head.StaffOffset() != track || (head.pitch >= low && head.pitch <= high))
                    continue;
                SetCursorBar(static_cast<SInt16>(b), false);
                GoToPage(cursor.pageIndex);
                return true;
            }
        }
    }
    return false;
}

void CZelDoc::LayoutPage(SInt16 pageIndex)
{
    if (!score || pageIndex < 0 || pageIndex >= score->pages.GetCount()) {
        ScoreBeep();
        return;
    }
    CPage* page = score->GetPage(pageIndex);
    page->MakeCurrent();
    // The page's paper and its staves at the view's scale.
    page->paper.Set(ScaleRect(paperRect));
    page->printable.Set(ScaleRect(printableRect));
    page->SetStaffSizes(scale);
    // The lines are stacked in layout units, then placed at the scale.
    page->StackLines(false);
    for (SInt16 j = 0; j < page->lineCount; ++j)
        if (page->firstLine + j < score->lines.GetCount())
            score->GetLine(page->firstLine + j)->Layout();
    // The sheet counts stay fixed during a print job, because PrintPage uses them to turn a sheet
    // number back into a score page.
    if (printOffset || printing_)
        return;
    // The sheets a printed page takes: the page over the printable area, at least one each way.
    // The page is the print record's own when there is one, else the paper less half an inch.
    const bool recorded = printer_ && printer_->GetPrintRecord();
    const int pageW = recorded ? printableRect.right - printableRect.left : paperRect.right - paperRect.left - 72;
    const int pageH = recorded ? printableRect.bottom - printableRect.top : paperRect.bottom - paperRect.top - 72;
    const int printW = std::max(1, printableRect.right - printableRect.left);
    const int printH = std::max(1, printableRect.bottom - printableRect.top);
    // Division rounded up. With the starting rectangles and no print record the width is 612 - 72
    // = 540 over 576, so (540 + 575) / 576 is 1; a width of 1000 would give 2.
    const SInt16 across = static_cast<SInt16>(std::max(1, (pageW + printW - 1) / printW));
    const SInt16 down = static_cast<SInt16>(std::max(1, (pageH + printH - 1) / printH));
    // While this flag is set the counts can only rise, so laying out a smaller page afterwards
    // does not lower them.
    if (score->scoreFlags & kScorePageGrew) {
        pagesAcross = std::max(pagesAcross, across);
        pagesDown = std::max(pagesDown, down);
    } else {
        pagesAcross = across;
        pagesDown = down;
    }
}

void CZelDoc::LayoutAllPages()
{
    if (!score)
        return;
    for (SInt16 i = 0; i < score->pages.GetCount(); ++i)
        LayoutPage(i);
}

// Limits the index to the existing bars, then derives line, page and staff from the bar, so the
// cursor's pointers and indexes agree. A bar without a line gets null pointers and index 0. With
// no score or no bars, only the item is cleared.
void CZelDoc::SetCursorBar(SInt16 barIndex, bool keepOnVisibleStaff)
{
    cursor.item = nullptr;
    if (!score || score->bars.GetCount() == 0)
        return;
    if (barIndex >= score->bars.GetCount())
        barIndex = static_cast<SInt16>(score->bars.GetCount() - 1);
    if (barIndex < 0)
        barIndex = 0;
    CBar* bar = score->GetBar(barIndex);
    cursor.barIndex = barIndex;
    cursor.bar = bar;
    cursor.line = bar->GetLine();
    cursor.page = cursor.line ? cursor.line->GetPage() : nullptr;
    cursor.lineIndex = cursor.line ? static_cast<SInt16>(cursor.line->index) : 0;
    cursor.pageIndex = cursor.page ? static_cast<SInt16>(cursor.page->index) : 0;
    const SInt32 tracks = score->tracks.GetCount();
    // Limited before the staff and track lookups that use it: with 4 tracks, index 6 becomes 3.
    if (cursor.trackIndex >= tracks)
        cursor.trackIndex = static_cast<SInt16>(tracks > 0 ? tracks - 1 : 0);
    cursor.staff = cursor.line ? cursor.line->GetStaff(cursor.trackIndex) : nullptr;
    cursor.track = tracks > 0 ? score->GetTrack(cursor.trackIndex) : nullptr;
    (void)keepOnVisibleStaff;
}

void CZelDoc::ApplyPageRects()
{
    if (mainPane) {
        mainPane->ApplyPageRects();
        if (ThinkCScrollPane* scroll = mainPane->GetScrollPane())
            scroll->Calibrate();
    }
}

void CZelDoc::SizeWindowToPage()
{
    if (!window)
        return;
    const Rect paper = ScaledPaper();
    const int bar = GetSystemMetrics(SM_CXVSCROLL);
    const int width = paper.right + 2 * kDeskMargin + bar + 2;
    const int height = paper.bottom + 2 * kDeskMargin + bar + kToolBarHeight + 2;
    // The room right of and below the window's content: inside the frame that holds the window
    // (its parent's client area), or on the screen for a window of its own.
    const Rect content = window->GetContentRect();
    Rect room = gMainScreenBounds;
    SInt16 left = content.left, top = content.top;
    if (HWND native = window->GetNativeWindow())
        if (HWND parent = GetParent(native)) {
            RECT client{};
            GetClientRect(parent, &client);
            POINT at{0, 0};
            // The window's corner goes through screen coordinates to become a position inside the
            // parent, the same system as the parent's client rectangle.
            ClientToScreen(native, &at);
            ScreenToClient(parent, &at);
            room = {static_cast<SInt16>(client.top), static_cast<SInt16>(client.left),
                    static_cast<SInt16>(client.bottom), static_cast<SInt16>(client.right)};
            left = static_cast<SInt16>(at.x);
            top = static_cast<SInt16>(at.y);
        }
    // With a parent 1000 wide and the window at 200, the room is 796, so a page needing 900 gets
    // 796. The floor of 100 keeps the window usable near the edge.
    const int roomW = std::max(100, room.right - left - 4);
    const int roomH = std::max(100, room.bottom - top - 4);
    window->ChangeSize(static_cast<SInt16>(std::min(width, roomW)), static_cast<SInt16>(std::min(height, roomH)), 0);
}

void CZelDoc::RefreshView()
{
    if (window)
        if (HWND native = window->GetNativeWindow())
            InvalidateRect(native, nullptr, FALSE);
}

void CZelDoc::RefreshStatus()
{
    ++statusRefreshes;
    if (statusBar)
        statusBar->Refresh();
}

// ---- Page setup and printing ---------------------------------------------------------------------------

void CZelDoc::MakePrinter()
{
    if (!printer_)
        printer_ = std::make_unique<CPrinter>(this);
    // Called on every use, not just when the object is new, because SetPrintRecord may have made
    // the printer without it.
    printer_->Init();
}

void CZelDoc::ReadPrintRecord()
{
    if (!printer_ || !printer_->GetPrintRecord())
        return;
    Rect paper, page;
    SInt16 resH, resV;
    printer_->GetPageRects(&paper, &page, &resH, &resV);
    // The document's rectangles have the paper's top left at (0, 0).
    paperRect = {0, 0, static_cast<SInt16>(paper.bottom - paper.top), static_cast<SInt16>(paper.right - paper.left)};
    // Takes the printable area to start at (0, 0) in the record, with the paper's corner at
    // negative coordinates. Paper from (-18, -18) to (774, 594) and a page 756 high and 576 wide
    // give a printable area of 18, 18, 774, 594.
    printableRect = {static_cast<SInt16>(-paper.top), static_cast<SInt16>(-paper.left),
                     static_cast<SInt16>(page.bottom - paper.top), static_cast<SInt16>(page.right - paper.left)};
}

Handle CZelDoc::GetPrintRecord() const { return printer_ ? printer_->GetPrintRecord() : nullptr; }

bool CZelDoc::SetPrintRecord(Handle record)
{
    if (!printer_)
        printer_ = std::make_unique<CPrinter>(this);
    if (!printer_->SetPrintRecord(record))
        return false;
    // Only the rectangles follow the record here; the pages are not laid out again.
    ReadPrintRecord();
    return true;
}

SInt16 CZelDoc::CountScorePages() const { return score ? static_cast<SInt16>(score->pages.GetCount()) : SInt16{0}; }

SInt16 CZelDoc::PreparePrint(SInt16 dotsPerInch, SInt16* first, SInt16* last)
{
    const SInt32 perPage = std::max<SInt32>(1, pagesAcross) * std::max<SInt32>(1, pagesDown);
    const SInt32 sheets = CountScorePages() * perPage;
    printSavedScale_ = scale;
    // Returns before printing_ is set, so an EndPrint after this does nothing and the range is
    // left as it was.
    if (sheets > 999)
        return -1;
    // The range is given in score pages.
    const SInt32 from = std::max<SInt32>(1, *first), to = *last == 9999 ? CountScorePages() : std::min<SInt32>(*last, CountScorePages());
    *first = static_cast<SInt16>((from - 1) * perPage + 1);
    *last = static_cast<SInt16>(to * perPage);
    // Laid out at 100 percent, then drawn at the printer's resolution.
    printing_ = true;
    scale = 100;
    LayoutAllPages();
    // Layout units are 72 to the inch, so 300 dots per inch gives 30000 / 72 = 416 percent.
    scale = static_cast<SInt16>(std::clamp(dotsPerInch * 100 / 72, 10, 800));
    if (score)
        score->viewPercent = scale;
    LayoutAllPages();
    return static_cast<SInt16>(sheets);
}

void CZelDoc::PrintPage(SInt16 sheet)
{
    if (!score || !printer_ || sheet < 1)
        return;
    const SInt32 perPage = std::max<SInt32>(1, pagesAcross) * std::max<SInt32>(1, pagesDown);
    // With two sheets to a page, sheet 4 gives page index 3 / 2 = 1 and place 3 % 2 + 1 = 2 in the
    // grid.
    const SInt16 pageIndex = static_cast<SInt16>((sheet - 1) / perPage);
    if (pageIndex >= score->pages.GetCount())
        return;
    // The sheet's place within the grid the score page is printed on (72 units to the inch).
    Point origin{0, 0};
    printer_->PageOrigin(static_cast<SInt16>((sheet - 1) % perPage + 1), &origin);
    const CPage* page = score->GetPage(pageIndex);
    // The grid origin is in unscaled units and is brought to the print scale: an origin of 576 at
    // 416 percent moves the drawing 2396 to the left.
    const SInt16 dx = static_cast<SInt16>(-page->paper.left - origin.h * scale / 100);
    const SInt16 dy = static_cast<SInt16>(-page->paper.top - origin.v * scale / 100);
    SetArtistScale(scale);
    DrawScorePage(*this, pageIndex, dx, dy);
}

void CZelDoc::EndPrint()
{
    if (!printing_)
        return;
    // Cleared before the layout below, so that LayoutPage counts the sheets again.
    printing_ = false;
    scale = 100;
    LayoutAllPages();
    scale = printSavedScale_;
    if (score)
        score->viewPercent = scale;
    // The pages have just been laid out at 100 percent, so a saved scale of 100 needs no second
    // pass.
    if (scale != 100)
        LayoutAllPages();
    SetArtistScale(scale);
    RefreshView();
}

std::string CZelDoc::DocumentName() const
{
    // The title is a Pascal string: its first byte is the length and the text follows.
    std::string name(reinterpret_cast<const char*>(gDocumentTitle + 1), gDocumentTitle[0]);
    // The title is the file's full path once the song has a file.
    if (const size_t slash = name.rfind('/'); slash != std::string::npos)
        name.erase(0, slash + 1);
    const size_t dot = name.rfind('.');
    // A leading dot does not count as the start of an extension, so ".song" stays whole, while
    // "My.Tune.mid" becomes "My.Tune".
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name;
}

void CZelDoc::ReportPrintError(OSErr err)
{
    char text[96];
    if (err == kTooManySheets)
        std::snprintf(text, sizeof text, "The score takes more than 999 sheets.");
    else
        std::snprintf(text, sizeof text, "The score could not be printed (error %d).", static_cast<int>(err));
    ScoreBeep();
    MessageBoxA(nullptr, text, "Print", MB_OK);
}

void SetDocumentViewPercent(SInt16 percent)
{
    // Does not apply the limits of SetScale, leaves the score's viewPercent alone and keeps the
    // undo task.
    if (gCurrentDocument)
        gCurrentDocument->scale = percent;
}

void InvalidateScoreRect(const Rect& rect, SInt16 pageIndex)
{
    // The request is recorded first, so it counts even when no document or pane is there to
    // redraw.
    ++gScoreRectInvalidations;
    gLastInvalidScoreRect = rect;
    gLastInvalidScorePage = pageIndex;
    CZelDoc* doc = gCurrentDocument;
    if (!doc || !doc->mainPane)
        return;
    if (CPagePane* page = doc->mainPane->FindPagePane(pageIndex))
        page->InvalidatePageRect(rect);
}
