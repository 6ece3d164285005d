/*
 * Builds the current document's score and changes it from plain values such as keys, metres,
 * clefs, drum maps, texts and note records. SetCurrentScoreDocument comes first, then SetUpScore,
 * which makes the score; the edits follow, and LayOutScore at the end lays out the pages and
 * refreshes the view. One owner holds the score, while the document and several globals point to
 * it without owning it, so these pointers have to be set and cleared together. The edits check for
 * a score and for their ranges first, and return false, zero or nothing when a check fails.
 */
#include "notation/framework/ScoreEntry.h"

#include "notation/framework/CZelDoc.h"
#include "notation/framework/CZelApp.h"
#include "notation/framework/NotationData.h"
#include "notation/framework/ScorePrefs.h"
#include "notation/framework/PageView.h"
#include "notation/score/KeySignature.h"
#include "notation/score/Line.h"
#include "notation/score/HeadItems.h"
#include "notation/score/Notator.h"
#include "notation/score/Page.h"
#include "notation/score/Score.h"
#include "notation/score/Text.h"
#include "notation/score/Track.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

CZelDoc* gScoreDoc = nullptr;
// Borrowed from the owner below or from the document, so it must never be deleted through this
// pointer.
CScore* gScore = nullptr;

namespace {

// The score of the current document; the entry layer makes it and ends it.
std::unique_ptr<CScore> gOwnedScore;

void ForgetCurrentScore()
{
    // The page, line, bar and staff pointers reach into the score, so they are cleared with it.
    // This has to run before the owner lets the score go, and a current score that belongs to
    // someone else is left alone.
    if (gCurrentScore == gOwnedScore.get()) {
        gCurrentScore = nullptr;
        gCurrentPage = nullptr;
        gCurrentLine = nullptr;
        gCurrentBar = nullptr;
        gCurrentStaff = nullptr;
    }
}

// The metre flag of a bar whose time signature is drawn.
constexpr UInt8 kSignatureDrawn = 0x80;

// The order matters: the old beat count is cleared before the beam groups and the metre are worked
// out, and the measured length and the spacing table then read the fields as they stand after
// that. Both numbers are cut to eight bits, so callers must pass values already checked.
void SetBarMeter(CBar& bar, SInt16 beats, SInt16 unit)
{
    bar.numerator = static_cast<UInt8>(beats);
    bar.denominator = static_cast<UInt8>(unit);
    bar.beatsPerBar = 0;
    bar.SetMeterBeamGroups();
    bar.ComputeMeter();
    bar.measuredLength = bar.metreLength;
    bar.NewSpacingTable(bar.beatsPerBar, true);
}

}  // namespace

// Ownership does not change here: the global score becomes whatever the document points to, or
// null when there is no document.
void SetCurrentScoreDocument(CZelDoc* doc)
{
    gScoreDoc = doc;
    gScore = doc ? doc->score : nullptr;
    gCurrentDocument = doc;
}

SInt16 GridTicks(SInt16 code)
{
    // Each code halves the grid: 0 gives 3840 ticks, 5 gives 120 and 8 gives 15. Codes outside the
    // table take the nearest end, so 12 also gives 15.
    static constexpr SInt16 kGrid[] = {3840, 1920, 960, 480, 240, 120, 60, 30, 15};
    return kGrid[std::clamp<SInt16>(code, 0, 8)];
}

bool SetUpScore(SInt16 tracks, SInt16 bars, const ScoreLayoutValues& values)
{
    if (!gScoreDoc)
        return false;
    if (gScorePrefs) {
        // Index 1 stands for size 12, 2 for 16 and 4 for 24; an index below 1 keeps the size in
        // the preferences.
        if (values.staffSizeIndex >= 1)
            gScorePrefs->SetStaffSize(static_cast<SInt16>((values.staffSizeIndex - 1) * 4 + 12));
        gScorePrefs->gridCode = values.gridCode != 0 ? values.gridCode : 5;
    }
    // At least one track and one bar are made, since code such as NotateScoreTrack takes the last
    // bar without testing for an empty score.
    tracks = std::max<SInt16>(tracks, 1);
    bars = std::max<SInt16>(bars, 1);
    // Read now because the cursor is reset below.
    const SInt16 formerBar = gScoreDoc->cursor.barIndex;
    // The undo task goes while the score it may refer to still exists.
    gScoreDoc->DisposeUndoTask();
    // A fresh grid: the old score goes, with every pointer into it.
    ForgetCurrentScore();
    gScoreDoc->score = nullptr;
    gScore = nullptr;
    gScoreDoc->cursor = ScoreCursor{};
    gScoreDoc->cursor.viewMode = values.pageSetting;
    gScoreDoc->currentPage = 0;
    gOwnedScore.reset();
    auto score = std::make_unique<CScore>(gScoreDoc);
    // The document and the current score are set before Build runs, so they have to be taken back
    // if it fails. The local owner then deletes the half-built score, and the document is left
    // with none.
    gScoreDoc->score = score.get();
    gCurrentScore = score.get();
    if (!score->Build(bars, tracks)) {
        gScoreDoc->score = nullptr;
        gCurrentScore = nullptr;
        return false;
    }
    score->viewPercent = gScoreDoc->scale;
    gOwnedScore = std::move(score);
    gScore = gOwnedScore.get();
    for (SInt32 b = 0; b < gScore->bars.GetCount(); ++b)
        SetBarMeter(*gScore->GetBar(b), 4, 4);
    // The former bar is kept only from index 2 up and while it still exists: in a new score of 4
    // bars index 3 stays, but 1 and 4 go back to 0.
    gScoreDoc->SetCursorBar(formerBar >= 2 && formerBar < bars ? formerBar : 0, false);
    return true;
}

void EndScore()
{
    ForgetCurrentScore();
    // Compared before the owner is reset, so that a document which points to another score keeps
    // it.
    if (gScoreDoc && gScoreDoc->score == gOwnedScore.get())
        gScoreDoc->score = nullptr;
    gScore = nullptr;
    gOwnedScore.reset();
}

bool SetScoreKey(SInt16 bar, SInt16 key)
{
    if (!gScore || key < -7 || key > 7 || bar < 0 || bar >= gScore->bars.GetCount())
        return false;
    // Keys of 0 to -7 become 0 to 7 and keys of 1 to 7 become 8 to 14: -3 gives 3 and 3 gives 10.
    const UInt8 code = static_cast<UInt8>(key > 0 ? key + 7 : -key);
    if (bar == 0) {
        // The key of the whole score: no key change of before stays.
        for (SInt32 b = 0; b < gScore->bars.GetCount(); ++b)
            for (CBarItem* item = gScore->GetBar(b)->Items(); item && item->type != kItemEnd; item = item->NextInBar())
                if (item->IsKeySig())
                    item->itemFlags |= kItemDeleted;
        for (SInt32 t = 0; t < gScore->tracks.GetCount(); ++t)
            gScore->GetTrack(t)->startKey = code;
    } else {
        CBar& at = *gScore->GetBar(bar);
        // Past the first bar the key is inserted as a change in each track that is not percussion.
        // A failed insertion ends the loop at once, so the tracks before it already have the
        // change when false is returned.
        for (SInt16 t = 0; t < gScore->tracks.GetCount(); ++t)
            if (!gScore->GetTrack(t)->IsPercussion() && !InsertKeyChange(at, t, code))
                return false;
    }
    gScore->PropagateClefsAndKeys();
    return true;
}

bool SetScoreMeter(SInt16 bar, SInt16 beats, SInt16 unit)
{
    if (!gScore || bar < 0 || bar >= gScore->bars.GetCount() || beats < 1 || beats > 99 ||
        (unit != 1 && unit != 2 && unit != 4 && unit != 8 && unit != 16 && unit != 32))
        return false;
    // A copy, because the loop rewrites this very bar first and the later bars must be compared
    // with the metre it had before.
    const CBar old = *gScore->GetBar(bar);
    for (SInt32 b = bar; b < gScore->bars.GetCount(); ++b) {
        CBar* each = gScore->GetBar(b);
        // From bar 0 the whole score takes the metre. From a later bar only the run of bars with
        // the same old metre does: with bars 0 to 3 in 4/4 and bar 4 in 3/4, a change at bar 2
        // reaches bars 2 and 3.
        if (bar != 0 && b > bar && !each->MeterEquals(old))
            break;
        SetBarMeter(*each, beats, unit);
        each->Respace(0, static_cast<SInt16>(gScore->tracks.GetCount() - 1));
    }
    // The bar where the metre begins shows its signature: in the line's header when it starts
    // the line, else at the bar's start.
    CBar* first = gScore->GetBar(bar);
    first->beamFlags |= kSignatureDrawn;
    first->ComputeMeter();
    gScore->PropagateClefsAndKeys();
    return true;
}

bool SetScoreClef(SInt16 staff, UInt8 clef)
{
    if (!gScore || staff < 0 || staff >= gScore->tracks.GetCount())
        return false;
    CTrack* track = gScore->GetTrack(staff);
    track->SetClef(clef);
    // The track holds the clef, but the staves already made in each line have their own and must
    // be set too; a line may lack this staff.
    for (SInt32 l = 0; l < gScore->lines.GetCount(); ++l)
        if (CStaff* s = gScore->GetLine(l)->GetStaff(staff))
            s->SetClef(clef);
    if (clef == kPercussionClef) {
        // Drums have no key: the staff shows none.
        track->SetKind(kPercussionTrack);
        // The key is cleared before the propagation, so that the staves receive the empty key, and
        // the drum map is applied last.
        track->highestNote = 127;
        track->startKey = 0;
        gScore->PropagateClefsAndKeys();
        track->ApplyDrumMap(*gScore);
    } else if (track->IsPercussion()) {
        track->SetKind(kNormalTrack);
    }
    return true;
}

bool SetScoreDrumMap(const ScoreDrumEntry* entries, SInt16 count, SInt16 staff)
{
    if (!gScore || staff < 0 || staff >= gScore->tracks.GetCount())
        return false;
    CTrack* track = gScore->GetTrack(staff);
    // The count is held to the most entries a map may have, and a negative one becomes 0, which
    // empties the map.
    count = std::clamp<SInt16>(count, 0, kMostScoreDrums);
    // The old map is wiped first, so a shorter one leaves no entries behind; the voices stay 0
    // because the entries bring none.
    std::memset(track->drumNotes, 0, sizeof track->drumNotes);
    std::memset(track->drumHeads, 0, sizeof track->drumHeads);
    std::memset(track->drumPositions, 0, sizeof track->drumPositions);
    std::memset(track->drumVoices, 0, sizeof track->drumVoices);
    for (SInt16 i = 0; i < count; ++i) {
        // Only the low seven bits count, so a note of 200 is stored as 72.
        track->drumNotes[i] = static_cast<UInt8>(entries[i].note & 0x7F);
        track->drumHeads[i] = entries[i].head;
        track->drumPositions[i] = static_cast<UInt8>(entries[i].position);
    }
    track->ApplyDrumMap(*gScore);
    return true;
}

void SetScoreTrackName(SInt16 staff, const char* name)
{
    if (!gScore || staff < 0 || staff >= gScore->tracks.GetCount())
        return;
    gScore->GetTrack(staff)->SetName(name);
}

SInt32 RemoveScoreChordTexts()
{
    if (!gScore)
        return 0;
    SInt32 removed = 0;
    for (SInt32 b = 0; b < gScore->bars.GetCount(); ++b) {
        CBar* bar = gScore->GetBar(b);
        bool changed = false;
        // Hidden chord names and those already deleted are neither touched nor counted. Items are
        // only marked during the walk and packed after it, so the chain being followed does not
        // change underfoot.
        for (CBarItem* item = bar->Items(); item && item->type != kItemEnd; item = item->NextInBar())
            if (item->type == kTextType && !item->IsDeleted() && !(item->itemFlags & kItemHidden) &&
                TextKind(*item) == kTextChordKind) {
                item->MarkDeleted();
                changed = true;
                ++removed;
            }
        if (changed)
            bar->PackItems();
    }
    return removed;
}

bool AddScoreText(std::string_view text, SInt32 scoreTime)
{
    if (!gScoreDoc || !gScore || scoreTime < 0 || text.empty())
        return false;
    const SInt32 bars = gScore->bars.GetCount();
    for (SInt32 b = 0; b < bars; ++b) {
        const SInt32 start = BarStartTick(*gScore, b);
        CBar* bar = gScore->GetBar(b);
        // Takes the first bar that ends after the time. With bars of 1920 ticks, time 2000 falls
        // in bar 1 at offset 80, and 1920 itself is the start of bar 1, not the end of bar 0. A
        // time past the last bar gives false.
        if (scoreTime >= start + bar->metreLength)
            continue;
        // Chord names are centred in their box, in the default text style.
        if (!AddBarText(*bar, static_cast<SInt16>(scoreTime - start), 0, text, kTextChordKind, 1, gCurrentTextFont.font,
                        gCurrentTextFont.size, gCurrentTextFont.face))
            return false;
        // The cursor moves only once the text is in, and LayOutScore later places it by this bar.
        gScoreDoc->cursor.barIndex = static_cast<SInt16>(b);
        gScoreDoc->cursor.time = static_cast<SInt16>(scoreTime - start);
        return true;
    }
    return false;
}

bool LayOutScore()
{
    if (!gScoreDoc || !gScore)
        return false;
    // Layout runs at 100 percent; the view's scale comes back afterwards.
    const SInt16 scale = gScoreDoc->scale;
    gScoreDoc->scale = 100;
    gScoreDoc->LayoutAllPages();
    gScoreDoc->scale = scale;
    // At 100 percent the first run is already final; any other scale needs a second run to bring
    // the pages to the size shown.
    if (scale != 100)
        gScoreDoc->LayoutAllPages();
    gScoreDoc->SetCursorBar(gScoreDoc->cursor.barIndex, false);
    gScoreDoc->ApplyPageRects();
    gScoreDoc->RefreshView();
    return true;
}

namespace {

// What a staff's notation leaves when it is made again: its key changes, tempo marks and the
// decorations the song stores with the track.
bool KeptThroughNotation(UInt8 type)
{
    return type == kKeySigType || type == kTempoType || type == kPageTextType || IsStoredDecorationKind(type);
}

// The staff's notes, rests and the items made from them go from every bar, so that the notes
// notated next do not join the ones of before.
void ClearStaffNotation(CScore& score, SInt16 staff)
{
    for (SInt32 b = 0; b < score.bars.GetCount(); ++b) {
        CBar* bar = score.GetBar(b);
        bool any = false;
        for (CBarItem* item = bar->Items(); item && item->type != kItemEnd; item = item->NextInBar())
            if (!item->IsDeleted() && item->GetTrack() == staff && !KeptThroughNotation(item->type)) {
                item->itemFlags |= kItemDeleted;
                any = true;
            }
        // Packed once per bar, after the walk, and only where something was marked.
        if (any)
            bar->PackItems();
    }
}

}  // namespace

bool NotateScoreTrack(SInt16 staff, const SequencerNoteRecord* records, SInt32 count, SInt16 mode)
{
    if (!gScore || staff < 0 || staff >= gScore->tracks.GetCount())
        return false;
    // The staff is cleared before the records are looked at, so a false from the time check below
    // comes with the former notes gone.
    ClearStaffNotation(*gScore, staff);
    // A sorted copy leaves the caller's array as it was, and a negative count is taken as no
    // notes. Notes with the same start keep their order.
    std::vector<SequencerNoteRecord> notes(records, records + std::max<SInt32>(count, 0));
    std::stable_sort(notes.begin(), notes.end(),
                     [](const SequencerNoteRecord& a, const SequencerNoteRecord& b) { return a.start < b.start; });
    // A note must start inside the score's bars.
    const SInt32 lastBar = gScore->bars.GetCount() - 1;
    // As the notes are sorted, testing the last start covers them all. In four bars of 1920 ticks
    // a start of 7679 passes and 7680 does not; how long a note lasts is not tested.
    const SInt32 end = BarStartTick(*gScore, lastBar) + gScore->GetBar(lastBar)->metreLength;
    if (!notes.empty() && notes.back().start >= end)
        return false;
    return NotateSequencerTrack(*gScore, staff, notes.data(), static_cast<SInt32>(notes.size()), mode) == kNotatorDone;
}

// ---- Selected notes --------------------------------------------------------------------------------------

namespace {

// Visits the undeleted notes of one staff, or of every staff when the number is negative, and
// passes the index of the bar because a note's time counts from its bar. The visitor must not pack
// the bar or remove items, since the walk goes on from the same item.
template <typename Visit>
void ForEachNoteOfStaff(CScore& score, SInt16 staff, Visit&& visit)
{
    for (SInt32 b = 0; b < score.bars.GetCount(); ++b) {
        CBar* bar = score.GetBar(b);
        for (CBarItem* item = bar->Items(); item && item->type != kItemEnd; item = item->NextInBar())
            if (!item->IsDeleted() && item->IsAnyNote() && (staff < 0 || item->GetTrack() == staff))
                visit(b, *static_cast<CRawNote*>(static_cast<CScoreItem*>(item)));
    }
}

}  // namespace

void ClearScoreSelection()
{
    if (!gScore)
        return;
    // The flags of the item and of each head are separate, so both are cleared, on all staves.
    ForEachNoteOfStaff(*gScore, -1, [](SInt32, CRawNote& note) {
        note.itemFlags &= static_cast<UInt8>(~(kItemSelected | kItemPartSelected));
        for (SInt16 h = 0; h < note.HeadCount(); ++h)
            note.Head(h).SetSelected(false);
    });
}

std::vector<SequencerNoteRecord> NoteRecordsOfItem(const CScore& score, SInt32 bar, const CBarItem& item)
{
    std::vector<SequencerNoteRecord> records;
    if (!item.IsAnyNote())
        return records;
    const auto& note = static_cast<const CRawNote&>(static_cast<const CScoreItem&>(item));
    // The bar index must be that of the bar holding the item. In a bar that starts at 1920, an
    // item at 480 with a head onset of -10 gives a start of 2390.
    const SInt32 start = BarStartTick(score, bar) + item.time;
    for (SInt16 h = 0; h < note.HeadCount(); ++h) {
        const NoteHead& head = note.Head(h);
        SequencerNoteRecord r{};
        r.start = start + head.onset;
        r.duration = head.Duration();
        r.pitch = head.pitch;
        r.velocity = head.velocity;
        r.releaseVelocity = head.releaseVelocity;
        records.push_back(r);
    }
    return records;
}

SInt32 SelectScoreNotes(SInt16 staff, bool keep, const SequencerNoteRecord* records, SInt32 count)
{
    if (!gScore || staff < 0 || staff >= gScore->tracks.GetCount())
        return 0;
    // This comes before the test of the count, so a call with no records and without keep
    // deselects the notes of the whole score.
    if (!keep)
        ClearScoreSelection();
    if (count <= 0)
        return 0;
    std::vector<SequencerNoteRecord> wanted(records, records + count);
    // Both the early stop and the binary search below rely on this order.
    std::stable_sort(wanted.begin(), wanted.end(),
                     [](const SequencerNoteRecord& a, const SequencerNoteRecord& b) { return a.start < b.start; });
    SInt32 selected = 0;
    ForEachNoteOfStaff(*gScore, staff, [&](SInt32 b, CRawNote& note) {
        const SInt32 itemStart = BarStartTick(*gScore, b) + note.time;
        bool any = false;
        for (SInt16 h = 0; h < note.HeadCount(); ++h) {
            NoteHead& head = note.Head(h);
            const SInt32 at = itemStart + head.onset;
            bool match = false;
            // A tied head is matched by pitch and time span, not by velocity: a record from 1800
            // lasting 400 covers a head at 1920, but one that ends exactly at 1920 does not.
            if (head.TiedFrom()) {
                // The continuation of a tie belongs to the record whose note it holds on.
                for (const SequencerNoteRecord& r : wanted)
                    if (r.start > at)
                        break;
                    else if (r.pitch == head.pitch && r.start + r.duration > at)
                        match = true;
            } else {
                // Any other head needs a record with exactly its start, pitch and velocity; the
                // search finds the first record at that start and the loop tries all those that
                // share it, as in a chord.
                const auto first = std::lower_bound(wanted.begin(), wanted.end(), at,
                                                    [](const SequencerNoteRecord& r, SInt32 t) { return r.start < t; });
                for (auto r = first; r != wanted.end() && r->start == at && !match; ++r)
                    match = r->pitch == head.pitch && r->velocity == head.velocity;
            }
            if (match) {
                head.SetSelected(true);
                any = true;
                // Heads are counted, not records, so one record held over a tie counts once for
                // each head it covers.
                ++selected;
            }
        }
        if (any)
            note.itemFlags |= kItemSelected;
    });
    return selected;
}

