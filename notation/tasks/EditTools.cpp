/*
 * Turns a palette press, drag and release into a new note, a rest or a barline change.
 * CNotationEditTool runs the gesture: DragStart calls PrepareItem, and DragEnd finds the bar under
 * the release and calls the tool's Place. CNoteTool reads the palette globals at the press and
 * sounds the pitch while it follows the pointer, whereas CBarlineTool reads them only in Place. A
 * note is queued in notesAfter_ for the song, but rests and barlines change the bar directly. A
 * successful Place sets dragState_.moved.
 */
#include "notation/tasks/EditTools.h"

#include "notation/framework/CArtist.h"
#include "notation/framework/ToolBar.h"
#include "notation/score/Bar.h"
#include "notation/score/HeadItems.h"
#include "notation/score/Line.h"
#include "notation/score/NoteValues.h"
#include "notation/score/Notator.h"
#include "notation/score/Page.h"
#include "notation/score/PitchSpelling.h"
#include "notation/score/Score.h"
#include "notation/score/Staff.h"
#include "notation/score/Track.h"
#include "notation/score/clef_key_services.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr SInt16 kNoteMode = 4, kRestMode = 5;
// Rest items 11 to 19 stand for values 0 to 8, so item 13 gives value 2. CNoteTool::Place adds the
// 11 back when it fills the cursor for a rest.
constexpr SInt16 kFirstRestItem = 11, kLastRestItem = 19;

}  // namespace

// The value is written only when the result is true, so the caller must set it beforehand or test
// the result.
bool NoteToolValue(SInt16 toolItem, SInt16 noteMode, SInt16* value)
{
    if (noteMode == kNoteMode && toolItem >= 0 && toolItem < kNoteValueCount) {
        *value = toolItem;
        return true;
    }
    if (noteMode == kRestMode && toolItem >= kFirstRestItem && toolItem <= kLastRestItem) {
        *value = static_cast<SInt16>(toolItem - kFirstRestItem);
        return true;
    }
    return false;
}

// Tries each multiple of the duration inside the bar and keeps the one drawn nearest to the
// position. With a length of 1920 and a duration of 480 the candidates are 0, 480, 960 and 1440,
// never the bar's end. On a tie the earlier time stays.
SInt16 SnappedTime(const CBar& bar, SInt16 position, SInt32 duration)
{
    // The length is at least 1 so that the clamp below has valid bounds, and a step of at least 1
    // lets the loop end. A duration longer than the bar becomes the bar's length, which leaves 0
    // as the only candidate.
    const SInt32 length = std::max<SInt32>(bar.metreLength, 1);
    const SInt32 step = std::clamp<SInt32>(duration, 1, length);
    SInt32 best = 0, bestDistance = 0x7FFFFFFF;
    for (SInt32 t = 0; t < length; t += step) {
        const SInt32 d = std::abs(bar.TimeToPosition(static_cast<SInt16>(t)) - position);
        if (d < bestDistance) {
            bestDistance = d;
            best = t;
        }
    }
    return static_cast<SInt16>(best);
}

// ---- CNotationEditTool ------------------------------------------------------------------------------------------

bool CNotationEditTool::IsMemberOf(std::string_view className) const
{
    return className == "CNotationEditTool" || CDragTask::IsMemberOf(className);
}

void CNotationEditTool::StartTool(CZelDoc& document, CBarItem* item, SInt16 nameIndex)
{
    CDragTask::Start(document, item);
    CTask::Init(nameIndex);
    currentItem_ = item;
    location_ = document.cursor;
    MakeDragContext();
    barItem_ = true;
}

// The range is widened by one bar on each side and passed on without limits, so bar 0 alone
// becomes -1 to 1.
bool CNotationEditTool::DoBarRange(SInt16 firstBar, SInt16 lastBar)
{
    return CScoreTask::DoBarRange(static_cast<SInt16>(firstBar - 1), static_cast<SInt16>(lastBar + 1));
}

void CNotationEditTool::DragStart(DragState& drag)
{
    if (const CStaff* staff = DragStaff())
        pressOffset_ = staff->YToLayout(drag.start.v);
    PrepareItem();
    DrawFeedback(drag);
}

void CNotationEditTool::DragEnd(DragState& drag)
{
    if (score_ && gCurrentPage && gCurrentPage->lineCount > 0) {
        // The hit test works on a copy, so a release that finds no staff leaves the location taken
        // at the press.
        ScoreCursor found = location_;
        if (score_->HitTestStaff(drag.current, found))
            location_ = found;
    }
    Place();
    if (document_)
        SelectionOf(*document_).Clear();
}

bool CNotationEditTool::Place() { return false; }

// ---- CNoteTool -------------------------------------------------------------------------------------------------

bool CNoteTool::IsMemberOf(std::string_view className) const
{
    return className == "CNoteTool" || CNotationEditTool::IsMemberOf(className);
}

// Mode 0 switches the tool off: nothing sounds, no head is drawn and Place adds nothing. A rest
// needs no pitch, so it leaves before the clef and key are looked up.
void CNoteTool::PrepareItem()
{
    mode_ = gNoteMode;
    SInt16 value = 0;
    if (!NoteToolValue(gToolItem, gNoteMode, &value)) {
        mode_ = 0;
        return;
    }
    value_ = value;
    dots_ = gToolDots;
    const CStaff* staff = DragStaff();
    pressStep_ = step_ = staff ? staff->PositionAt(dragState_.start.v) : SInt16{0};
    position_ = dragState_.startPos;
    pitchFollows_ = false;
    if (mode_ != kNoteMode || !score_)
        return;
    SInt16 clef = 0, key = 0;
    // Clef and key are taken once, at the pressed position, and DragTrack uses them for every
    // later pitch.
    ClefAndKeyAt(DragBar(), dragStaff_, position_, &clef, &key);
    dragState_.clef = clef;
    dragState_.key = key;
    const CTrack* track = dragStaff_ < score_->tracks.GetCount() ? score_->GetTrack(dragStaff_) : nullptr;
    if (track && track->IsTablature()) {
        mode_ = 0;
        return;
    }
    // Staff positions far from the staff can give pitches outside 0 to 127, hence the clamp. The
    // sounding pitch is remembered so that EndSound can stop it with velocity 0.
    pitch_ = static_cast<SInt16>(std::clamp<SInt32>(PitchForStaffPosition(step_, clef, key), 0, 127));
    PlayNote(pitch_, 100, 0);
    sounding_ = pitch_;
}

void CNoteTool::DragTrack(DragState& drag)
{
    // This comes before the early returns so that the drawn head also follows purely sideways
    // movement. Place takes its time from location_.position instead.
    position_ = static_cast<SInt16>(position_ + drag.deltaPos);
    if (mode_ == kRestMode || drag.deltaStep == 0) {
        if (mode_ == kRestMode)
            step_ = drag.step;
        return;
    }
    if (mode_ != kNoteMode)
        return;
    // The pitch stays while the pointer keeps within two staff steps of the press.
    if (!pitchFollows_ && std::abs(drag.step - pressStep_) > 2)
        pitchFollows_ = true;
    // Once following has begun it lasts for the whole drag. After a press on step 4, step 6 still
    // holds the pitch and step 7 releases it; going back to step 5 then changes the pitch too.
    if (!pitchFollows_ || drag.step == step_)
        return;
    step_ = drag.step;
    const SInt16 pitch = static_cast<SInt16>(std::clamp<SInt32>(PitchForStaffPosition(step_, drag.clef, drag.key), 0, 127));
    // Neighbouring steps can clamp to the same pitch at either limit, and then the note is not
    // struck again. Otherwise the old pitch is stopped before the new one starts.
    if (pitch != pitch_) {
        PlayNote(pitch_, 0, 0);
        PlayNote(pitch, 100, 0);
        sounding_ = pitch;
        pitch_ = pitch;
    }
}

bool CNoteTool::Place()
{
    // The sound ends before any check, so a release that places nothing still silences the note.
    EndSound();
    if (!score_ || location_.barIndex < 0 || location_.barIndex >= score_->bars.GetCount())
        return false;
    // The note stays on the staff it was pressed on.
    location_.trackIndex = dragStaff_;
    location_.voice = document_ ? document_->cursor.voice : SInt16{0};
    CBar* bar = score_->GetBar(location_.barIndex);
    // The copy is made before a rest is added, so it holds the bar without it.
    CopyBar(location_.barIndex);
    MakeBarCurrent(bar);
    const SInt32 duration = NoteDuration(value_, dots_, 0, 0);
    // The note's own length, dots included, is the grid: a duration of 720 snaps to 0, 720, 1440
    // and so on.
    location_.time = SnappedTime(*bar, location_.position, duration);
    if (document_) {
        document_->cursor.barIndex = location_.barIndex;
        document_->cursor.time = location_.time;
    }
    currentItem_ = nullptr;
    if (mode_ == kNoteMode) {
        SequencerNoteRecord note{};
        // The record counts from the start of the song, so the bar's start tick is added to the
        // time within the bar.
        note.start = BarStartTick(*score_, location_.barIndex) + static_cast<SInt32>(location_.time);
        note.duration = duration;
        note.pitch = static_cast<UInt8>(pitch_);
        note.velocity = 0;  // the sequencer's default
        note.releaseVelocity = 64;
        // The voice occupies the low three bits, which hold 0 to 7.
        note.flags = static_cast<UInt8>(location_.voice & 0x07);
        notesAfter_.push_back(note);
        // The staff list runs parallel to notesAfter_, so both must grow together.
        afterStaves_.push_back(dragStaff_);
        dragState_.moved = 1;
        return true;
    }
    if (mode_ == kRestMode) {
        // A copy takes the rest's own fields, which leaves location_ free of them.
        ScoreCursor at = location_;
        at.noteValue = static_cast<SInt16>(value_ + kFirstRestItem);
        at.dots = dots_;
        at.tupletCount = at.tupletNormal = 0;
        at.staffPosition = step_;
        at.flags2 = static_cast<UInt8>(at.flags2 | kCursorOwnStep);
        CBarItem* rest = bar->AddRestFromCursor(at);
        if (!rest)
            return false;
        rest->Invalidate();
        RefreshBarStaff(*bar, location_.trackIndex);
        SetFullRedraw();
        dragState_.moved = 1;
        return true;
    }
    return false;
}

// The head is drawn in the bar and staff of the press, and only while that bar's page is being
// drawn.
void CNoteTool::DrawOverlay(SInt16 pageIndex)
{
    CBar* bar = DragBar();
    const CStaff* staff = DragStaff();
    if (mode_ != kNoteMode || !gArtist || !bar || !staff || bar->GetPageIndex() != pageIndex)
        return;
    // The head of the value entered: whole and double whole, half, or filled.
    const UInt8 glyph = value_ == 0 ? 64 : value_ == 1 ? 65 : value_ == 2 ? 124 : 116;
    gArtist->MusicFont(std::max<SInt16>(1, staff->fontSize));
    gArtist->DrawCharAt(bar->PositionToX(position_), staff->PositionToY(step_), glyph);
}

void CNoteTool::EndSound()
{
    // The reset to -1 makes a second call do nothing.
    if (sounding_ >= 0)
        PlayNote(sounding_, 0, 0);
    sounding_ = -1;
}

// ---- CBarlineTool ---------------------------------------------------------------------------------------------

namespace {

bool HasRepeatEnd(const CBar& bar)
{
    for (SInt32 i = 0; i < bar.GetJumperCount(); ++i)
        if (bar.GetJumper(i)->kind == kRepeatEndJumper)
            return true;
    return false;
}

// Jumpers are linked before the line is laid out. A bar without a page or a line skips that half.
void RelayLine(CBar& bar)
{
    if (CScore* score = bar.GetPage() ? bar.GetPage()->GetScore() : nullptr)
        score->LinkJumpers();
    if (CLine* line = bar.GetLine())
        line->Layout();
}

}  // namespace

bool CBarlineTool::IsMemberOf(std::string_view className) const
{
    return className == "CBarlineTool" || CNotationEditTool::IsMemberOf(className);
}

bool CBarlineTool::Place()
{
    const SInt16 item = gToolItem;
    if (!score_ || !SetsBarline(item) || location_.barIndex < 0 || location_.barIndex >= score_->bars.GetCount())
        return false;
    CBar* bar = score_->GetBar(location_.barIndex);
    MakeBarCurrent(bar);
    // The old state is taken before any change, and the bar is kept by index because Undo looks it
    // up again.
    bar_ = bar->index;
    otherBarlines_ = bar->barlines;
    otherRepeatEnd_ = HasRepeatEnd(*bar);
    if (item == 3) {
        if (!bar->AddRepeatEnd())
            return false;
    } else if (item == 2) {
        // The high four bits hold the barline at the bar's start and the low four the one at its
        // end. Item 2 turns 0x11 into 0x21, while item 4 turns it into 0x14 wherever the release
        // was.
        bar->barlines = static_cast<UInt8>((bar->barlines & 0x0F) | 0x20);
    } else if (item == 4 || location_.position >= 512) {
        // The end of the bar: a repeat end there goes first.
        bar->RemoveJumperOfKind(kRepeatEndJumper);
        bar->barlines = static_cast<UInt8>((bar->barlines & 0xF0) | item);
    } else {
        bar->barlines = static_cast<UInt8>((bar->barlines & 0x0F) | (item << 4));
    }
    RelayLine(*bar);
    SetFullRedraw();
    dragState_.moved = 1;
    return true;
}

// Undo swaps the saved state with the present one, so calling it again redoes the change: 0x21
// goes back to 0x11 and 0x21 is kept for the next call.
void CBarlineTool::Undo()
{
    if (score_ && bar_ >= 0 && bar_ < score_->bars.GetCount()) {
        CBar* bar = score_->GetBar(bar_);
        const UInt8 barlines = bar->barlines;
        const bool repeatEnd = HasRepeatEnd(*bar);
        if (repeatEnd && !otherRepeatEnd_)
            bar->RemoveJumperOfKind(kRepeatEndJumper);
        else if (!repeatEnd && otherRepeatEnd_)
            bar->AddRepeatEnd();
        // Written after the jumper calls, so the saved byte stands whatever they do to it.
        bar->barlines = otherBarlines_;
        otherBarlines_ = barlines;
        otherRepeatEnd_ = repeatEnd;
        RelayLine(*bar);
    }
    CNotationEditTool::Undo();
}
