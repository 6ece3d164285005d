#pragma once
// The score's selection. Whether an item is selected is a bit of the item itself (kItemSelected,
// and for notes each head's selected bit); CSelect is the summary that goes with those bits: the
// smallest range of pages, tracks, lines, bars and times that holds every selected item, counts
// of the selected items by kind, the last band (marquee) and the pages to draw again. The tasks
// read its range to know which bars to walk. Selected notes are mirrored into the sequencer's
// event selection, so that both editors agree.

#include "platform/toolbox/MacTypes.h"

#include <vector>

class CZelDoc;
class CScore;
struct CBar;
struct CBarItem;

// A rectangle of one page to draw again (view coordinates of the page).
struct RefreshEntry {
    SInt16 page = 0;
    Rect area{};
};

// The summary of the selection, kept whole in a task so that its undo gives it back.
struct SelectSummary {
    SInt32 mode = 0;
    SInt16 selectedCount = 0;
    SInt16 noteAndRestCount = 0;
    SInt16 rawNoteCount = 0;
    SInt16 flaggedNoteCount = 0;
    SInt16 chordSymbolCount = 0;
    Rect marquee{};
    SInt16 firstPage = 0x7FFF, firstTrack = 0x7FFF, firstLine = 0x7FFF, firstBar = 0x7FFF;
    SInt16 firstTime = 0x7FFF, firstPosition = 0x7FFF;
    SInt16 lastPage = -1, lastTrack = -1, lastLine = -1, lastBar = -1;
    SInt16 lastTime = -1, lastPosition = -1;

    bool IsEmpty() const { return firstBar > lastBar; }
    void ZeroCounts() { selectedCount = noteAndRestCount = rawNoteCount = flaggedNoteCount = chordSymbolCount = 0; }
};

// Adds a rectangle to a list of pages to draw again: one entry per page, widened to the union;
// an empty rectangle adds nothing.
void AddRefreshEntry(std::vector<RefreshEntry>& list, const Rect& r, SInt16 page);

// A place in the score: a track, a bar and a time in the bar.
struct ScoreLocation {
    SInt16 track = 0;
    SInt16 bar = 0;
    SInt16 time = 0;
};

class CSelect {
public:
    explicit CSelect(CZelDoc& document);

    SelectSummary& Summary() { return summary_; }
    const SelectSummary& Summary() const { return summary_; }
    const std::vector<RefreshEntry>& PageRects() const { return pageRects_; }
    void ClearPageRects() { pageRects_.clear(); }

    // Empties the summary (the item bits stay).
    void Reset();
    void SetMode(SInt32 mode) { summary_.mode = mode; }
    // Widens the range and the counts by one item and sets its selected bits; part is a head of a
    // note, or kWholeItem.
    void AddItem(CBarItem& item, SInt16 part, SInt16 barIndex);
    // Selects the heads tied to a note's head, forward and backward through the bars.
    void SelectTiedHeads(CBarItem& item, SInt16 head, SInt16 barIndex);
    // The selection of one item by a click or a task.
    void SelectItem(CBarItem& item, SInt16 part, SInt16 barIndex);
    void AddPageRect(const Rect& r, SInt16 page);
    // Draws the queued pages again.
    void RedrawPages();
    // Deselects everything.
    void Clear();
    // Every pickable item of a shown voice in the band (page coordinates of a page): notes by the
    // heads the band meets (with their ties), other items by their bounds.
    void SelectInMarquee(const Rect& band, SInt16 pageIndex);
    // Every pickable item of a shown voice between two locations: tracks inclusive, times from
    // the first (inclusive) to the last (exclusive).
    void SelectRange(const ScoreLocation& first, const ScoreLocation& last);
    // Shift: from the anchor to the cursor; a double click: the cursor's bar; a triple click:
    // the cursor's line.
    void ExtendToClick(const ScoreLocation& anchor, SInt16 clickCount);
    // Every item of the tracks (with extend, together with the tracks selected before).
    void SelectTracks(SInt16 firstTrack, SInt16 lastTrack, bool extend);
    // The counts again after item bits changed under an unchanged range.
    void Recount();
    // The summary again from the item bits of the whole score (after the sequencer selected
    // notes in it).
    void Rebuild();
    // The selected heads become the sequencer's selected notes.
    void SyncToSequencer() const;

private:
    CZelDoc& document_;
    CScore* Score() const;
    SelectSummary summary_;
    std::vector<RefreshEntry> pageRects_;
};

// The selection of the document (made with it).
CSelect& SelectionOf(CZelDoc& document);
