#pragma once
// The palette's tools that make score items by pointing: a press on the page with such a tool
// makes its task, which follows the pointer while the button is held (as a drag does) and puts
// the item where the button comes up. The finished task is kept like any drag: notes go to the
// song's track, the score's own items are the document's undoable task.

#include "notation/framework/CZelDoc.h"
#include "notation/tasks/DragTask.h"

class CNotationEditTool : public CDragTask {
public:
    bool IsMemberOf(std::string_view className) const override;
    // Binds the tool to the document and the item under the press (or none), with the task's
    // name.
    virtual void StartTool(CZelDoc& document, CBarItem* item, SInt16 nameIndex);
    // A tool started as a drag is started under its own name.
    void Start(CZelDoc& document, CBarItem* item) override { StartTool(document, item, ToolName()); }
    virtual SInt16 ToolName() const { return 0; }
    // The bars on both sides are saved too.
    bool DoBarRange(SInt16 firstBar, SInt16 lastBar) override;
    void DragStart(DragState& drag) override;
    void DragTrack(DragState&) override {}
    void DragEnd(DragState& drag) override;
    void DrawFeedback(DragState&) override {}
    // Builds the tool's item (nothing in the base).
    virtual void PrepareItem() {}
    // Puts the item at the location; gives whether something was placed.
    virtual bool Place();

    const ScoreCursor& Location() const { return location_; }

protected:
    // Layout units of the press from the middle line of the current staff.
    SInt16 pressOffset_ = 0;
    ScoreCursor location_{};
};

// The note tool: with the note palette's note values it enters a note (handed to the song's
// track), with its rest values a rest in the score.
class CNoteTool : public CNotationEditTool {
public:
    bool IsMemberOf(std::string_view className) const override;
    SInt16 ToolName() const override { return 72; }  // "Note"
    void PrepareItem() override;
    void DragTrack(DragState& drag) override;
    bool Place() override;
    void EndSound() override;
    // The note's head under the pointer while the button is held.
    void DrawOverlay(SInt16 pageIndex) override;

    // What the tool builds: 4 a note, 5 a rest, anything else nothing.
    SInt16 Mode() const { return mode_; }
    SInt16 Pitch() const { return pitch_; }
    SInt16 Step() const { return step_; }

private:
    SInt16 mode_ = 0;
    SInt16 value_ = 3, dots_ = 0;
    SInt16 pressStep_ = 0, step_ = 0;
    SInt16 pitch_ = 60;
    SInt16 position_ = 0;
    SInt16 sounding_ = -1;
    // The pointer went more than two staff steps from the press: the pitch follows it.
    bool pitchFollows_ = false;
};

// The barline tool: the palette's barline kinds set the kind of the bar's start or end barline
// (a repeat end adds the bar's repeat-end marker). Undo gives the bar its barlines and marker
// back.
class CBarlineTool : public CNotationEditTool {
public:
    bool IsMemberOf(std::string_view className) const override;
    SInt16 ToolName() const override { return 60; }  // "Barline"
    bool Place() override;
    void Undo() override;
    // The palette items the tool sets a barline for (the others make symbols and endings).
    static bool SetsBarline(SInt16 item) { return item >= 0 && item <= 4; }

private:
    SInt16 bar_ = -1;
    UInt8 otherBarlines_ = 0;
    bool otherRepeatEnd_ = false;
};

// The note value code (0 to 8) and dots of the note palette's published tool; false for a cell
// that enters neither a note nor a rest.
bool NoteToolValue(SInt16 toolItem, SInt16 noteMode, SInt16* value);
// The time of the bar nearest a bar position that is a whole multiple of a duration (ticks).
SInt16 SnappedTime(const CBar& bar, SInt16 position, SInt32 duration);
