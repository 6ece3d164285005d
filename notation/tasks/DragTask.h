#pragma once
// Drags on the page. A press on a score item with the arrow tool makes a drag task (the item
// chooses its class, or the page picks one for notes, groups and staves); the page follows the
// pointer with it from press to release, and the finished task is kept like any command.
//
// The drag saves what it is about to change before the first step, lets the item's own drag
// hooks move it (DragBegin, DragTrack, DragEnd), keeps the movement to one axis with Shift, and
// sounds pitches as they change. The window is drawn anew after every step.
//
// Notes are the song's: a drag that changes notes hands them back to the sequencer's track as
// one undoable edit of the song, and the score follows the song. Any other change is the score's
// own: the document keeps the task and the song's history gets a notation step whose Undo is the
// task's.

#include "notation/framework/SequencerNotes.h"
#include "notation/tasks/CTask.h"
#include "platform/toolbox/MacTypes.h"

#include <vector>

struct CBar;
struct CBarItem;
struct CStaff;
struct CLine;
struct CPage;

// The record handed to an item's drag operations.
struct DragState {
    UInt8 horizontal = 0;
    UInt8 moved = 0;
    Point current{};
    Point start{};
    Point previous{};
    // Layout units moved since the previous step (not a time in ticks).
    SInt16 deltaTime = 0;
    SInt16 deltaStep = 0;
    SInt16 deltaH = 0;
    SInt16 deltaV = 0;
    // The change of the bar position under the pointer since the previous step.
    SInt16 deltaPos = 0;
    SInt16 clef = 0, key = 0;
    SInt16 step = 0;
    SInt16 heldStep = 0;
    // Free for the item's own use during one drag.
    SInt32 hookWord = 0;
    SInt16 startPos = 0;
    SInt16 timeUnits = 0;
    SInt16 stepUnits = 0;
    // 2: the window is drawn anew after every step; 1 before every step; 0 the item alone.
    SInt32 feedbackMode = 2;
    // The modifier keys (kDrag... bits) held at the last step and at the release.
    UInt16 modifiers = 0;
};
constexpr UInt16 kDragCommandKey = 0x01, kDragOptionKey = 0x02, kDragShiftKey = 0x04;

// The most note records a drag hands to the sequencer in each direction.
constexpr SInt16 kMostDragNotes = 128;
// The head number that stands for every head of a note.
constexpr SInt16 kEveryHead = -32768;

class CDragTask : public CScoreTask {
public:
    CDragTask() = default;
    bool IsMemberOf(std::string_view className) const override;

    // Binds the drag to the document and the item pressed (none for a tool over empty paper) in
    // the bar of the hit test, and saves what the drag will change.
    virtual void Start(CZelDoc& document, CBarItem* item);

    // The tracking, in page coordinates of the page pressed. Keys: kDrag... bits, read at every
    // step.
    void BeginTracking(Point start) override;
    void KeepTracking(Point current, Point previous, Point start) override;
    void EndTracking(Point current, Point previous, Point start) override;
    void SetKeys(UInt16 keys) { keys_ = keys; }
    // The item pressed was selected before the press: a click on it with Shift or Ctrl takes it
    // (for a note its pressed head) out of the selection.
    void SetPressedSelected(bool selected) { pressedSelected_ = selected; }
    // The drag changes a note by the note's own hooks (a tablature fret): its heads go to the
    // song as they were and as they are at the release.
    void SetRecordsNote() { recordsNote_ = true; }
    UInt16 Keys() const { return keys_; }

    bool DoBarRange(SInt16 firstBar, SInt16 lastBar) override;

    // The item hooks; the base forwards to the item's own.
    virtual void DragStart(DragState& drag);
    virtual void DragTrack(DragState& drag);
    virtual void DragEnd(DragState& drag);
    virtual void DrawFeedback(DragState& drag);
    virtual SInt16 PinH(SInt16 h) const;
    virtual SInt16 PinV(SInt16 v) const;
    // Steps a head once (up when deltaV is negative) and, with sound, plays the new pitch in place
    // of the old one.
    virtual void AuditionPitch(DragState& drag, CBarItem& note, SInt16 head, bool sound);
    virtual void PlayNote(SInt16 pitch, SInt16 velocity, SInt16 voice);
    virtual void EndSound() {}
    // What the drag shows over the page while the window is drawn (the page made current and its
    // origin set); nothing in the base, whose item is drawn where it moved.
    virtual void DrawOverlay(SInt16 pageIndex) {}

    // Appends the note's chosen head (or every head) to the list before or after the drag.
    void AddNoteRecords(const CBarItem& note, bool before, SInt32 timeOffset, SInt16 head);
    const std::vector<SequencerNoteRecord>& NotesBefore() const { return notesBefore_; }
    const std::vector<SequencerNoteRecord>& NotesAfter() const { return notesAfter_; }
    const DragState& State() const { return dragState_; }
    CBarItem* CurrentItem() const { return currentItem_; }
    bool NotMovedYet() const { return notMovedYet_; }

    // After the release: notes changed go to the song's track (the saved bars are put back
    // first, so that the song keeps the score as it stood), else the score's own change becomes
    // a notation step of the song. Gives whether anything was kept.
    bool Commit();

protected:
    void MakeDragContext();
    CBar* DragBar() const;
    CStaff* DragStaff() const;
    // The bar positions and layout units of a page point.
    SInt16 PositionAt(SInt16 h) const;
    SInt16 HorizontalUnits(SInt16 h) const;
    SInt16 VerticalUnits(SInt16 v) const;
    SInt32 BarStartTime(SInt16 barIndex) const;

    DragState dragState_{};
    Rect pageRect_{};
    bool barItem_ = false;
    bool copyOnDrag_ = false;
    bool notMovedYet_ = true;
    bool axisLockAllowed_ = true;
    bool forceAxisLock_ = false;
    bool propagateClefs_ = false;
    bool dragging_ = false;
    UInt16 keys_ = 0;
    bool pressedSelected_ = false;
    bool recordsNote_ = false;
    std::vector<SequencerNoteRecord> notesBefore_, notesAfter_;
    // The staff of each record of the two lists.
    std::vector<SInt16> beforeStaves_, afterStaves_;
    // The item's bar at Start (the drag context).
    SInt16 dragBar_ = 0;
    SInt16 dragStaff_ = 0;
};

// A note's head drag: vertical only, the held head steps one staff position (a semitone with
// the chromatic switch) in every step in which the pointer's staff position changed. With Alt at
// the release the note stays and the new pitch is added as a further note.
class CDragNote : public CDragTask {
public:
    bool IsMemberOf(std::string_view className) const override;
    void DragStart(DragState& drag) override;
    void DragTrack(DragState& drag) override;
    void DragEnd(DragState& drag) override;
    void DrawFeedback(DragState&) override {}
    void EndSound() override;

private:
    std::vector<UInt8> savedNote_;
    SInt16 head_ = 0;
    SInt16 soundingPitch_ = -1;
};

// A head's accidental dragged sideways: its distance from the head.
class CDragAcc : public CDragTask {
public:
    bool IsMemberOf(std::string_view className) const override;
    void DragTrack(DragState& drag) override;
    void DrawFeedback(DragState&) override {}
};

// A note's stem dragged: its length, and past the note's head its direction.
class CDragStem : public CDragTask {
public:
    bool IsMemberOf(std::string_view className) const override;
    void DragTrack(DragState& drag) override;
    void DrawFeedback(DragState&) override {}
};
// The stem byte a drag to a distance (quarter staff spaces from the last head's position,
// positive downwards) makes of a stem byte; sets *flipped when the direction turned.
UInt8 DraggedStemByte(UInt8 stemByte, SInt32 quarterSpaces, bool* flipped);

// Every selected item of the selection's bars moves together: notes and rests by bar position
// (a drag started on a note only vertically, stepping the selected heads), other items by
// layout units.
class CDragGroup : public CDragTask {
public:
    bool IsMemberOf(std::string_view className) const override;
    void DragStart(DragState& drag) override;
    void DragTrack(DragState& drag) override;
    void DragEnd(DragState& drag) override;
    void DrawFeedback(DragState&) override {}
    void EndSound() override;

    struct Entry {
        SInt16 bar;
        SInt32 offset;  // of the item in its bar's buffer
    };
    const std::vector<Entry>& Entries() const { return entries_; }

private:
    CBarItem* ItemOf(const Entry& e) const;
    std::vector<Entry> entries_;
    SInt16 lastStep_ = 0;
    SInt16 soundingPitch_ = -1;
    bool startedOnNote_ = false;
};

// A staff's bracket dragged sideways (gHitPart its slot): its offset, on this line, with Ctrl on
// every later line of the score, with Alt on the rest of the page. A click is not kept.
class CDragBracket : public CDragTask {
public:
    bool IsMemberOf(std::string_view className) const override;
    void DragStart(DragState& drag) override;
    void DragTrack(DragState& drag) override;
    void DragEnd(DragState& drag) override;
    void DrawFeedback(DragState&) override {}

private:
    SInt16 line_ = 0, staff_ = 0, slot_ = 0;
};

// The bar's spacing-chart marker and its ending: the bar's own hooks do the work; a click
// without movement is not kept.
class CDragBeatChart : public CDragTask {
public:
    bool IsMemberOf(std::string_view className) const override;
    void DragEnd(DragState& drag) override;
};
class CDragEnding : public CDragTask {
public:
    bool IsMemberOf(std::string_view className) const override;
    void DragEnd(DragState& drag) override;
};

// ---- The page's drag (the window's mouse messages drive it) ------------------------------------------------

// Starts the drag of the arrow tool or of a palette tool at a press (page coordinates of the
// page the hit test made current); false when nothing is dragged.
bool BeginScoreDrag(CZelDoc& document, Owned<CDragTask> task, CBarItem* item, Point onPage, UInt16 keys);
// The pointer moved with the button down.
void TrackScoreDrag(Point onPage, UInt16 keys);
// The button came up: the drag ends and is kept when it changed something.
void EndScoreDrag(Point onPage, UInt16 keys);
bool ScoreDragActive();
// The drag under way draws what it shows over the page being drawn.
void DrawScoreDragOverlay(SInt16 pageIndex);
// The drag under way (tests).
CDragTask* ActiveScoreDrag();
// The class of drag for a press on an item with the arrow tool (the page's choice for notes and
// groups, else the item's own).
Owned<CDragTask> MakeArrowDrag(CZelDoc& document, CBarItem& item, UInt16 keys);
