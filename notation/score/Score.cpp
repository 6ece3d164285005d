/*
 * Builds and edits the hierarchy of a score, in which pages hold runs of lines, lines hold runs of
 * bars, and a line has a staff for each track. A run is just a first index and a count, so an edit
 * changes an array and the count concerned, and RenumberHierarchy then walks everything in order
 * to derive first indexes, links and bar numbers, ending with LinkJumpers for repeats and endings.
 * Inserting can move an array's block, so elements are fetched again by index afterwards. The
 * remaining code remaps fonts, finds what lies under a point and keeps the page texts.
 */
#include "notation/score/Score.h"

#include "notation/framework/NotationAlerts.h"
#include "notation/framework/NotationEnvironment.h"
#include "notation/framework/NotationGeometry.h"
#include "notation/framework/NotationMemory.h"
#include "notation/framework/ScorePrefs.h"
#include "notation/framework/CZelDoc.h"
#include "notation/score/ItemArray.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Missing or non-positive preferences fall back to 3 bars a line and, below, 4 lines a page. Build
// divides by values taken from these, so they must not be 0.
SInt16 BarsPerLine() { return static_cast<SInt16>(gScorePrefs && gScorePrefs->barsPerLine > 0 ? gScorePrefs->barsPerLine : 3); }
SInt16 LinesPerPage() { return static_cast<SInt16>(gScorePrefs && gScorePrefs->linesPerPage > 0 ? gScorePrefs->linesPerPage : 4); }
SInt16 SystemGap() { return static_cast<SInt16>(gScorePrefs ? gScorePrefs->systemGap : 168); }

void CopyStyle(FS16 (&to)[3], const ScoreTextStyle& from)
{
    to[0] = from.font;
    to[1] = from.size;
    to[2] = from.face;
}

}  // namespace

// The link made here registers the object's address, so a score has to stay where it was
// constructed. RenumberHierarchy writes this number into the pages as their way back to the score.
CScore::CScore(CZelDoc* ownerDocument) : ScoreRecord{}, owner(ownerDocument), link_(LinkObject(this))
{
    creatorVersion = static_cast<SInt16>(gModuleVersion ? gModuleVersion : kScoreFormatVersion);
    formatVersion = kScoreFormatVersion;
    revision = gModuleStage;
    scoreFlags = kScoreFramesPages | kScoreFlag08;
    viewPercent = 100;
    table38.SetElementSize(38);
    table140.SetElementSize(140);
    if (gScorePrefs) {
        CopyStyle(barNumberStyle, gScorePrefs->textStyles[kBarNumberStyleIndex]);
        CopyStyle(trackNameStyle, gScorePrefs->textStyles[kTrackNameStyleIndex]);
        CopyStyle(secondTrackNameStyle, gScorePrefs->textStyles[kSecondTrackNameStyleIndex]);
    }
    if (owner) {
        printable.Set(owner->printableRect);
        paper.Set(owner->paperRect);
    }
}

// Pages that still carry the number now get a null object instead of a dead score, until the
// number is given out again.
CScore::~CScore() { ReleaseLink(link_); }

// ---- Building -----------------------------------------------------------------------------------------------

bool CScore::Build(SInt16 barTotal, SInt16 trackTotal)
{
    // Both totals must be at least 1: trackTotal is a divisor further down, and a score without a
    // bar or track has no place here.
    if (barTotal < 1 || trackTotal < 1)
        return false;
    // An existing score is first grown or shrunk through the editing methods, one bar or track at
    // a time, so that lines, pages and staves follow each step. The code below then sets the
    // counts and initialises the elements as for a new score.
    if (bars.GetCount() > 0) {
        while (bars.GetCount() < barTotal) {
            SpinBusyCursor();
            if (!AddBar(static_cast<SInt16>(bars.GetCount())))
                return false;
        }
        while (bars.GetCount() > barTotal) {
            SpinBusyCursor();
            DeleteBar(static_cast<SInt16>(bars.GetCount() - 1));
        }
        while (tracks.GetCount() < trackTotal) {
            SpinBusyCursor();
            if (!InsertTrack(static_cast<SInt16>(tracks.GetCount()), 0))
                return false;
        }
        while (tracks.GetCount() > trackTotal) {
            SpinBusyCursor();
            if (!DeleteTrack(static_cast<SInt16>(tracks.GetCount() - 1)))
                return false;
        }
    }
    const SInt16 perLine = BarsPerLine();
    // Rounded up, so that a partly filled line counts: 10 bars at 3 a line give (10 + 2) / 3 = 4
    // lines, the last with one bar.
    const SInt16 lineTotal = static_cast<SInt16>((barTotal + perLine - 1) / perLine);
    // A page takes at most 12 staves, but at least one line. With 5 tracks 12 / 5 allows 2 lines
    // even where the preferences ask for 4, and with 13 tracks the 0 is raised to 1.
    const SInt16 perPage = static_cast<SInt16>(std::min<SInt32>(LinesPerPage(), std::max(1, 12 / trackTotal)));
    const SInt16 pageTotal = static_cast<SInt16>((lineTotal + perPage - 1) / perPage);

    if (!tracks.SetCount(trackTotal) || !bars.SetCount(barTotal) || !lines.SetCount(lineTotal) ||
        !pages.SetCount(pageTotal))
        return false;
    trackCount = trackTotal;
    barCount = barTotal;
    lineCount = lineTotal;
    pageCount = pageTotal;

    for (SInt16 t = 0; t < trackTotal; ++t) {
        CTrack* track = GetTrack(t);
        // The last of several tracks is initialised with 1 where the others get 0. The staves made
        // further down copy their clefs from the tracks, so the tracks have to be ready first.
        track->Init(0, trackTotal > 1 && t == trackTotal - 1 ? 1 : 0, kFiveLineStaff);
        track->arrayFlags &= static_cast<UInt8>(~0x40);
    }
    for (SInt16 k = 0; k < pageTotal; ++k) {
        CPage* page = GetPage(k);
        page->Init(this);
        page->firstLine = static_cast<SInt16>(k * perPage);
        // A remainder of 0 means that the last page is full, not empty: 8 lines at 4 a page leave
        // 0 and the page keeps 4, while 10 lines leave 2.
        const SInt16 rest = static_cast<SInt16>(lineTotal % perPage);
        page->lineCount = k == pageTotal - 1 && rest != 0 ? rest : perPage;
    }
    for (SInt16 b = 0; b < barTotal; ++b) {
        CBar* bar = GetBar(b);
        if (!bar->Init())
            return false;
        bar->SetLine(GetLine(b / perLine));
    }
    for (SInt16 j = 0; j < lineTotal; ++j) {
        CLine* line = GetLine(j);
        if (!line->Init(nullptr))
            return false;
        line->firstBar = static_cast<SInt16>(j * perLine);
        // The same rule as for the last page: no remainder means a full last line.
        const SInt16 rest = static_cast<SInt16>(barTotal % perLine);
        line->barCount = j == lineTotal - 1 && rest != 0 ? rest : perLine;
        SetLinkSlot(line->firstBarLink, LinkElement(&bars, line->firstBar));
        SetLinkSlot(line->pageLink, LinkElement(&pages, j / perPage));
        CStaffArray* staves = line->GetStaffArray();
        if (!staves->SetCount(trackTotal))
            return false;
        for (SInt16 t = 0; t < trackTotal; ++t) {
            auto* staff = static_cast<CStaff*>(staves->ElementAt(t));
            staff->Init();
            staff->SetClef(GetTrack(t)->clef);
        }
        if (staves->GetCount() > 0)
            static_cast<CStaff*>(staves->ElementAt(0))->distance = 0;
        line->staffCount = trackTotal;
    }
    // The lines are laid out after the renumbering, when their bars, pages and staves carry the
    // right numbers and links, and the owner lays out the pages once the lines are done.
    RenumberHierarchy();
    for (SInt16 j = 0; j < lineTotal; ++j)
        GetLine(j)->Layout();
    if (owner)
        owner->LayoutAllPages();
    return true;
}

bool CScore::Reset()
{
    // With the default 3 bars and 4 lines this makes 12 bars; two tracks would allow 12 / 2 = 6
    // lines a page, so the 4 lines fit on one.
    return Build(static_cast<SInt16>(BarsPerLine() * LinesPerPage()), 2);
}

// ---- Fonts and memory ----------------------------------------------------------------------------------------

void CScore::RemapFonts(bool compact)
{
    // Compacting rebuilds the table from the fonts that are in use: every number the score's
    // items and styles hold gets its entry again as it is mapped.
    if (compact)
        fonts.RemoveAll();
    // Each holder of a font number in the score has to be mapped here. After compacting, a number
    // left out would name an entry that is gone or now stands for another font.
    bars.RemapFonts(&fonts);
    lines.RemapFonts(&fonts);
    lyricLines.RemapFonts(&fonts);
    pages.RemapFonts(&fonts);
    pageTexts.ForEachRemapFonts(&fonts);
    tracks.RemapFonts(&fonts);
    barNumberStyle[0] = fonts.MapFont(barNumberStyle[0]);
    trackNameStyle[0] = fonts.MapFont(trackNameStyle[0]);
    secondTrackNameStyle[0] = fonts.MapFont(secondTrackNameStyle[0]);
}

// Nothing is locked or unlocked any longer: this is empty, LockAll renumbers and sets the cursor's
// bar again, and Compact comes to the same as LockAll.
void CScore::UnlockAll() {}

void CScore::LockAll()
{
    RenumberHierarchy();
    if (owner)
        owner->SetCursorBar(owner->cursor.barIndex, false);
}

void CScore::Compact()
{
    UnlockAll();
    LockAll();
}

SInt16 CScore::CountLyricVerses()
{
    SInt16 verses = 1;
    // Verses are numbered from 0, so the result is the highest number plus one, gaps included:
    // lines of verses 0 and 2 give 3. Without lyrics it is 1. The owner's verseCount is updated
    // along the way.
    for (SInt32 i = 0; i < lyricLines.GetCount(); ++i)
        verses = std::max<SInt16>(verses, static_cast<SInt16>(lyricLines.LineAt(i)->verse + 1));
    if (owner)
        owner->verseCount = verses;
    return verses;
}

CLyricLine* CScore::GetLyricLine(SInt32 index) const
{
    if (index < 0 || index >= lyricLines.GetCount())
        return nullptr;
    return lyricLines.LineAt(index);
}

// The count is tested first, since an empty score has no bar 0 to ask.
bool CScore::HasPickupBar() const { return bars.GetCount() > 0 && (GetBar(0)->barFlags & kBarPickup) != 0; }

// ---- Bars ---------------------------------------------------------------------------------------------------

CBar* CScore::InsertBar(SInt16 index)
{
    // Puts the bar into the array and gives it a metre, but leaves the line's barCount and the
    // renumbering to the caller, as AddBar and InsertPageLike do.
    NoteScoreItemsChanged();
    auto* bar = static_cast<CBar*>(bars.InsertAt(index));
    if (!bar)
        return nullptr;
    bar->barFlags &= static_cast<UInt8>(~kBarPickup);
    if (bars.GetCount() > 1) {
        // The metre comes from the bar before. For an insertion at 0 it comes from the former
        // first bar, which now stands at 1.
        const SInt16 from = index == 0 ? 1 : static_cast<SInt16>(index - 1);
        const CBar* neighbour = GetBar(from);
        // The metre block: numerator through the grouping list, the two group sizes and the
        // measured length.
        std::memcpy(&bar->numerator, &neighbour->numerator, 38 - 14);
        bar->halfGroupSize = neighbour->halfGroupSize;
        bar->quarterGroupSize = neighbour->quarterGroupSize;
        bar->measuredLength = neighbour->measuredLength;
        bar->NewSpacingTable(neighbour->beatsPerBar, true);
        // Of the two bars that now share a metre, the later one must not announce a change. That
        // is the former first bar after an insertion at 0, and the new bar itself elsewhere.
        CBar* second = index == 0 ? GetBar(1) : bar;
        second->beamFlags &= static_cast<UInt8>(~kBarMetreChangeMarks);
    }
    barCount = static_cast<SInt16>(bars.GetCount());
    return bar;
}

CBar* CScore::AddBar(SInt16 index)
{
    // A score without lines gets its first one here, on the last page, or on page 0, which
    // AddLineToPage opens if there is none.
    if (lines.GetCount() == 0 && !AddLineToPage(static_cast<SInt16>(std::max<SInt32>(pages.GetCount() - 1, 0)), false))
        return nullptr;
    if (!InsertBar(index))
        return nullptr;
    // Whatever the index, it is the last line that grows. Runs are counted off in order, so with
    // lines of 3, 3 and 1 bars a bar inserted at 2 pushes one bar from each line into the next,
    // and the last line ends up with 2.
    CLine* last = GetLine(lines.GetCount() - 1);
    if (last->barCount >= BarsPerLine()) {
        CPage* page = GetPage(pages.GetCount() - 1);
        const SInt16 lineHeight = page->QuarterToView(last->GetHeight());
        // The new line is taken to be as high as the last one. If that height does not fit under
        // what the page already uses, the next page index is passed, and AddLineToPage opens that
        // page.
        const bool fits = page->printable.top + page->UsedHeight() + lineHeight < page->printable.bottom;
        const SInt16 pageIndex = static_cast<SInt16>(fits ? page->index : page->index + 1);
        if (!AddLineToPage(pageIndex, false)) {
            // Without a line to hold it, the bar is taken out again, so that the lines' counts
            // still add up to the number of bars.
            bars.DeleteAt(index);
            barCount = static_cast<SInt16>(bars.GetCount());
            RenumberHierarchy();
            return nullptr;
        }
        last = GetLine(lines.GetCount() - 1);
    }
    last->barCount = static_cast<SInt16>(last->barCount + 1);
    RenumberHierarchy();
    last->Layout();
    if (owner)
        owner->SetCursorBar(owner->cursor.barIndex, false);
    return GetBar(index);
}

void CScore::DeleteBar(SInt16 index)
{
    NoteScoreItemsChanged();
    // The last remaining bar is kept, as Build and the renumbered lines expect at least one.
    if (bars.GetCount() <= 1 || index < 0 || index >= bars.GetCount())
        return;
    CLine* line = GetBar(index)->GetLine();
    if (line) {
        line->barCount = static_cast<SInt16>(line->barCount - 1);
        // An emptied line goes too, and may take its page with it, so the line pointer is not to
        // be used after this. DeleteLine renumbers while the bar is still in the array, which is
        // why another renumbering follows at the end.
        if (line->barCount <= 0)
            DeleteLine(line->index);
    }
    if (owner)
        while (owner->currentPage > 0 && owner->currentPage >= pages.GetCount())
            --owner->currentPage;
    bars.DeleteAt(index);
    barCount = static_cast<SInt16>(bars.GetCount());
    RenumberHierarchy();
}

// ---- Lines --------------------------------------------------------------------------------------------------

CLine* CScore::InsertLine(SInt16 index)
{
    // Adds a line to the array alone. The page's lineCount and the renumbering are left to the
    // caller; AddLineToPage is the one that counts the line in its page.
    auto* line = static_cast<CLine*>(lines.InsertAt(index));
    if (!line)
        return nullptr;
    if (!line->Init(nullptr)) {
        lines.DeleteAt(index);
        return nullptr;
    }
    if (lines.GetCount() > 1) {
        // The line above serves as the model, or the former first line, now at 1, when the new one
        // goes to the top. A line that cannot be copied is taken out again.
        const CLine* model = GetLine(index > 0 ? index - 1 : 1);
        line = GetLine(index);
        if (!model->CopyTo(line)) {
            lines.DeleteAt(index);
            return nullptr;
        }
    }
    lineCount = static_cast<SInt16>(lines.GetCount());
    return GetLine(index);
}

CLine* CScore::AddLineToPage(SInt16 pageIndex, bool fit)
{
    if (pageIndex < 0)
        pageIndex = 0;
    // With fit set, the line goes to a new page when less than 144 layout units remain under the
    // last line of the last page. For a line at 1000 that is 600 high, the point tested is 1744,
    // turned into view units to compare with the printable area.
    if (fit && pageIndex == pages.GetCount() - 1) {
        CPage* page = GetPage(pageIndex);
        if (page->lineCount > 0) {
            CLine* last = GetLine(page->firstLine + page->lineCount - 1);
            const SInt16 below = page->LayoutToViewY(static_cast<SInt16>(last->topOffset + last->GetHeight() + 144));
            if (below > page->printable.bottom)
                ++pageIndex;
        }
    }
    // Pages opened for the line go again when the line cannot be made.
    const SInt32 pagesBefore = pages.GetCount();
    auto giveUp = [&]() -> CLine* {
        while (pages.GetCount() > pagesBefore)
            pages.DeleteAt(pages.GetCount() - 1);
        pageCount = static_cast<SInt16>(pages.GetCount());
        return nullptr;
    };
    // More than one page may be opened here if pageIndex lies well past the end; a failure on the
    // way removes those already added.
    while (pages.GetCount() <= pageIndex)
        if (!InsertPage(static_cast<SInt16>(pages.GetCount())))
            return giveUp();
    CPage* page = GetPage(pageIndex);
    const SInt16 at = static_cast<SInt16>(std::min<SInt32>(page->firstLine + page->lineCount, lines.GetCount()));
    const bool firstOfPage = page->lineCount == 0;
    auto* line = static_cast<CLine*>(lines.InsertAt(at));
    if (!line)
        return giveUp();
    page = GetPage(pageIndex);
    if (!line->Init(page)) {
        lines.DeleteAt(at);
        return giveUp();
    }
    // The first line of a score has no other to copy, so its staves are made from the tracks.
    // Later lines take theirs from a neighbour.
    if (lines.GetCount() == 1) {
        for (SInt16 t = 0; t < tracks.GetCount(); ++t) {
            if (!line->InsertStaff(t)) {
                lines.DeleteAt(at);
                return giveUp();
            }
            line->GetStaff(t)->SetClef(GetTrack(t)->clef);
        }
    } else {
        // As in InsertLine, the model is the line above, or the former first line when the new one
        // is inserted at 0.
        const CLine* model = GetLine(at > 0 ? at - 1 : 1);
        line = GetLine(at);
        if (!model->CopyTo(line)) {
            lines.DeleteAt(at);
            return giveUp();
        }
        if (firstOfPage || at == 0) {
            // The first line of a page starts 288 layout units down.
            line->topOffset = 288;
        } else {
            const CPage* modelPage = model->GetPage() ? model->GetPage() : page;
            // Lines further down start one system gap below the model. Its frame is in view units
            // and topOffset in layout units, hence the conversion through the model's page.
            line->topOffset = static_cast<SInt16>(modelPage->ViewYToLayout(model->frame.bottom) + SystemGap());
        }
        // The bars of the new line begin where the model's end: a model with first bar 6 and 3
        // bars gives 9.
        line->firstBar = at > 0 ? static_cast<SInt16>(model->firstBar + model->barCount) : 0;
    }
    SetLinkSlot(line->pageLink, LinkElement(&pages, pageIndex));
    line->pageIndex = pageIndex;
    // The line holds no bars yet, whatever the model had. Callers raise the count for each bar
    // they put in, and a count copied from the model would claim bars of the lines that follow.
    line->barCount = 0;
    lineCount = static_cast<SInt16>(lines.GetCount());
    // The firstLine of later pages does not yet reckon with the new line; it becomes right when
    // the caller renumbers.
    page->lineCount = static_cast<SInt16>(page->lineCount + 1);
    line->LayoutStaves();
    return line;
}

void CScore::DeleteLine(SInt16 index)
{
    // The last line stays, so that bars have somewhere to stand.
    if (lines.GetCount() <= 1 || index < 0 || index >= lines.GetCount())
        return;
    if (CPage* page = GetLine(index)->GetPage()) {
        // The page gives up the line while the line can still name it. A page left without lines
        // is deleted as well, unless it is the last one, and the owner's current page is then
        // brought back into range.
        page->lineCount = static_cast<SInt16>(page->lineCount - 1);
        if (page->lineCount <= 0 && pages.GetCount() > 1) {
            pages.DeleteAt(page->index);
            pageCount = static_cast<SInt16>(pages.GetCount());
            if (owner)
                while (owner->currentPage > 0 && owner->currentPage >= pages.GetCount())
                    --owner->currentPage;
        }
    }
    // The bars of the line are not deleted with it. DeleteBar calls this when the line's count has
    // already dropped to zero, so none are left without a line.
    lines.DeleteAt(index);
    lineCount = static_cast<SInt16>(lines.GetCount());
    RenumberHierarchy();
}

// ---- Pages --------------------------------------------------------------------------------------------------

CPage* CScore::NewPage(SInt16 index)
{
    auto* page = static_cast<CPage*>(pages.InsertAt(index));
    if (page)
        page->Init(this);
    return page;
}

CPage* CScore::InsertPage(SInt16 index)
{
    const SInt16 oldCount = static_cast<SInt16>(pages.GetCount());
    CPage* page = NewPage(index);
    if (!page)
        return nullptr;
    pageCount = static_cast<SInt16>(oldCount + 1);
    if (index > 0) {
        const CPage* before = GetPage(index - 1);
        page->firstLine = static_cast<SInt16>(before->firstLine + before->lineCount);
    } else {
        page->firstLine = 0;
    }
    // Page texts shown from a page at or after the new one move one page on.
    for (SInt32 i = 0; i < pageTexts.GetCount(); ++i) {
        auto* text = reinterpret_cast<UInt8*>(pageTexts.ItemAt(i));
        FS16& firstPage = *reinterpret_cast<FS16*>(text + 36);
        // With a page inserted at 2, a text shown from page 2 moves to 3, and one shown from page
        // 1 stays.
        if (firstPage >= index)
            firstPage += 1;
    }
    return page;
}

bool CScore::InsertPageLike(SInt16 index, bool after)
{
    if (pages.GetCount() == 0)
        return false;
    // The model is the page before the new one if after is set or the index is past the last page.
    // Otherwise it is the page at the index itself, which the insertion pushes to index + 1.
    const bool fromBefore = after || index >= pages.GetCount();
    const SInt16 neighbourIndex = static_cast<SInt16>(fromBefore ? std::max(index - 1, 0) : index);
    if (!InsertPage(index))
        return false;
    const SInt16 modelPage = static_cast<SInt16>(fromBefore ? neighbourIndex : neighbourIndex + 1);
    const SInt16 modelLines = GetPage(modelPage)->lineCount;
    SInt16 modelLine = GetPage(modelPage)->firstLine;
    for (SInt16 n = 0; n < modelLines; ++n) {
        CLine* line = AddLineToPage(index, false);
        if (!line)
            return false;
        // The new lines lie before the model's when the model page follows: each added line
        // shifts the model's lines by one.
        if (!fromBefore)
            ++modelLine;
        const CLine* model = GetLine(modelLine);
        const SInt16 barsOfModel = model->barCount;
        line = GetLine(GetPage(index)->firstLine + n);
        line->topOffset = model->topOffset;
        const SInt16 firstBar = line->firstBar;
        for (SInt16 b = 0; b < barsOfModel; ++b) {
            // InsertBar adds to the array alone, so the line's count is raised here after each
            // bar. The new bars take their metre from the neighbour, not from the model's bars.
            if (!InsertBar(static_cast<SInt16>(firstBar + b)))
                return false;
            line = GetLine(GetPage(index)->firstLine + n);
            line->barCount = static_cast<SInt16>(line->barCount + 1);
        }
        // Renumbered on every pass, because the next AddLineToPage reads the first bar and count
        // of this line, and the page's first line, to place what it adds.
        RenumberHierarchy();
        GetLine(GetPage(index)->firstLine + n)->Layout();
        ++modelLine;
    }
    RenumberHierarchy();
    return true;
}

// ---- Tracks (the least form: records and staves; items keep their track numbers) ----------------------------

bool CScore::InsertTrack(SInt16 index, SInt16 layoutKind)
{
    // An index equal to the count is allowed and appends the track.
    if (index < 0 || index > tracks.GetCount())
        return false;
    auto* track = static_cast<CTrack*>(tracks.InsertAt(index));
    if (!track)
        return false;
    // A layout kind outside 0 to 2 is replaced by 0.
    track->Init(static_cast<UInt8>(layoutKind >= 0 && layoutKind <= 2 ? layoutKind : 0), 0, kFiveLineStaff);
    if (!lines.InsertStaffInAll(index)) {
        lines.DeleteStaffInAll(index);
        tracks.DeleteAt(index);
        return false;
    }
    // The count is stored once every line has its staff for the new track, so it does not get
    // ahead of the staves.
    trackCount = static_cast<SInt16>(tracks.GetCount());
    singleTrack &= static_cast<UInt8>(~0x01);
    return true;
}

bool CScore::DeleteTrack(SInt16 index)
{
    // One track has to remain, since every line needs a staff.
    if (tracks.GetCount() <= 1 || index < 0 || index >= tracks.GetCount())
        return false;
    tracks.DeleteAt(index);
    lines.DeleteStaffInAll(index);
    trackCount = static_cast<SInt16>(tracks.GetCount());
    // The low bit marks a score with a single track; InsertTrack clears it again.
    if (trackCount == 1)
        singleTrack |= 0x01;
    return true;
}

void CScore::ShortenBracket(SInt16 slot, SInt16 track)
{
    if (slot < 0 || slot > 3 || track < 0)
        return;
    for (SInt32 j = 0; j < lines.GetCount(); ++j) {
        CLine* line = GetLine(j);
        CStaffArray* staves = line->GetStaffArray();
        if (!staves || track >= staves->GetCount())
            continue;
        const SInt32 lastTrack = staves->GetCount() - 1;
        auto staffAt = [&](SInt32 i) { return static_cast<CStaff*>(staves->ElementAt(i)); };
        BracketSlot& own = staffAt(track)->brackets[slot];
        // The span counts the staves below the first. With 6 staves, a span of 5 from track 2 is
        // cut to end at staff 5 and becomes 3. The end is fixed before the loop, which can
        // overwrite this very slot.
        const SInt32 end = std::min<SInt32>(track + own.span, lastTrack);
        own.span = static_cast<UInt8>(end - track);
        for (SInt32 t = track; t <= end; ++t) {
            CStaff* staff = staffAt(t);
            if (slot < 3) {
                // Taking out a bracket moves the slots after it down by one, with their offsets
                // reduced by the removed one and held at -24 or less. If -30 goes, a following -60
                // becomes -30, while -40 would become -10 and is set to -24.
                const SInt16 removedOffset = staff->brackets[slot].offset;
                for (SInt16 s = slot; s < 3; ++s) {
                    staff->brackets[s] = staff->brackets[s + 1];
                    staff->brackets[s].offset = std::min<SInt16>(static_cast<SInt16>(staff->brackets[s].offset - removedOffset), -24);
                }
            }
            // The last slot has been copied down, or was itself the one to remove, so it is
            // emptied either way.
            staff->brackets[3].kind = 0;
        }
        line->ComputeNameMargin();
    }
}

// ---- Renumbering ----------------------------------------------------------------------------------------------

void CScore::RenumberHierarchy()
{
    // Takes the order of the arrays, each page's lineCount and each line's barCount as given and
    // derives the rest from them, so an edit must have set those counts before it calls this.
    tracks.Renumber();
    pages.Renumber();
    lines.Renumber();
    bars.Renumber();
    trackCount = static_cast<SInt16>(tracks.GetCount());
    pageCount = static_cast<SInt16>(pages.GetCount());
    lineCount = static_cast<SInt16>(lines.GetCount());
    barCount = static_cast<SInt16>(bars.GetCount());

    const SInt32 totalBars = bars.GetCount();
    // The ending that covers each bar after the ending's own first bar.
    std::vector<SInt16> endingOf(static_cast<size_t>(totalBars), -1);
    // An ending of 3 bars at bar 4 enters 4 for bars 5 and 6; bar 4 itself keeps what it had, and
    // bars past the end of the score are left out. Where two endings overlap, the later one wins.
    for (SInt32 d = 0; d < totalBars; ++d)
        if (const CJumper* ending = GetBar(d)->FindEnding())
            for (SInt32 b = d + 1; b < std::min<SInt32>(d + ending->barCount, totalBars); ++b)
                endingOf[static_cast<size_t>(b)] = static_cast<SInt16>(d);

    const bool pickup = HasPickupBar();
    SInt32 lineIndex = 0, barIndex = 0;
    // The index of the latest bar with a number item, carried from bar to bar over lines and
    // pages. It is -1 until the first such bar.
    SInt16 numberSource = -1;
    // Bars still to be hidden by a multi-bar rest. The counter runs on across lines and pages, so
    // a long rest is not cut off at the end of a line.
    SInt32 hiddenLeft = 0;
    for (SInt32 k = 0; k < pages.GetCount(); ++k) {
        CPage* page = GetPage(k);
        SetLinkSlot(page->scoreLink, link_);
        page->firstLine = static_cast<SInt16>(lineIndex);
        // When the lines run out, the remaining pages become empty; the walk below is also cut to
        // the lines that are left, so a count that is too high cannot lead past the array.
        if (lineIndex >= lines.GetCount())
            page->lineCount = 0;
        const SInt32 pageLines = std::min<SInt32>(page->lineCount, lines.GetCount() - lineIndex);
        for (SInt32 n = 0; n < pageLines; ++n, ++lineIndex) {
            CLine* line = GetLine(lineIndex);
            line->pageIndex = static_cast<SInt16>(k);
            SetLinkSlot(line->pageLink, LinkElement(&pages, k));
            line->firstBar = static_cast<SInt16>(barIndex);
            SetLinkSlot(line->firstBarLink, LinkElement(&bars, barIndex));
            // Both flags are cleared before they are set, as the line may have moved within its
            // page. A line alone on its page gets both.
            line->lineFlags = static_cast<UInt8>((line->lineFlags & ~(kFirstLineOfPage | kLastLineOfPage)) |
                                                 (n == 0 ? kFirstLineOfPage : 0) | (n == pageLines - 1 ? kLastLineOfPage : 0));
            if (barIndex >= totalBars)
                line->barCount = 0;
            line->RenumberStaves();
            // Cut to the bars that remain, so that a line's count cannot carry the walk past the
            // last bar.
            const SInt32 lineBars = std::min<SInt32>(line->barCount, totalBars - barIndex);
            for (SInt32 m = 0; m < lineBars; ++m, ++barIndex) {
                CBar* bar = GetBar(barIndex);
                bar->SetLine(line);
                // With a pickup bar the numbers shift by one: the pickup shows 0 and the bar after
                // it 1. Without one, the first bar shows 0.
                bar->displayNumber = static_cast<SInt16>(barIndex - (pickup ? 1 : 0));
                // A rest of 4 bars at bar 5 hides bars 6, 7 and 8. The multi-rest count of a bar
                // that is itself hidden is not looked at, so it cannot lengthen the rest.
                if (hiddenLeft > 0) {
                    bar->barFlags |= kBarHiddenInRest;
                    --hiddenLeft;
                } else {
                    bar->barFlags &= static_cast<UInt8>(~kBarHiddenInRest);
                    if (bar->multiRestCount > 0)
                        hiddenLeft = bar->multiRestCount - 1;
                }
                bar->endingBar = endingOf[static_cast<size_t>(barIndex)];
                if (bar->GetBarNumberItem(false))
                    numberSource = static_cast<SInt16>(barIndex);
                bar->barNumberSource = numberSource;
            }
        }
    }
    LinkJumpers();
}

void CScore::LinkJumpers()
{
    // Open repeat starts, segno marks and "To Coda" jumps waiting for their coda. Pushes beyond
    // a stack's room are dropped; a pop from an empty stack takes nothing.
    constexpr size_t kRepeatRoom = 64, kMarkRoom = 16, kJumpRoom = 16;
    std::vector<SInt16> repeats, marks;
    // These point into the bars' own jumpers, because a jump gets its target when its coda turns
    // up later. That holds as long as nothing in this walk adds or removes bars or jumpers.
    std::vector<CJumper*> jumps;
    const SInt32 totalBars = bars.GetCount();
    const SInt16 lastBar = static_cast<SInt16>(totalBars - 1);
    for (SInt32 b = 0; b < totalBars; ++b) {
        CBar* bar = GetBar(b);
        // The repeat start is stacked before the bar's jumpers are read, so a repeat that starts
        // and ends in the same bar finds itself.
        if ((bar->barlines >> 4) == 2 && repeats.size() < kRepeatRoom)
            repeats.push_back(static_cast<SInt16>(b));
        for (SInt32 i = 0; i < bar->GetJumperCount(); ++i) {
            CJumper* jumper = bar->GetJumper(i);
            switch (jumper->kind) {
            case 0:
                jumper->target = -1;
                if (marks.size() < kMarkRoom)
                    marks.push_back(static_cast<SInt16>(b));
                break;
            case 1:
                jumper->target = -1;
                // A coda settles the latest open jump: one in bar 10 gets target 20 from a coda in
                // bar 20. Jumps that find no coda keep -1.
                if (!jumps.empty()) {
                    jumps.back()->target = static_cast<SInt16>(b);
                    jumps.pop_back();
                }
                break;
            case 2:
                jumper->target = -1;
                if (jumps.size() < kJumpRoom)
                    jumps.push_back(jumper);
                break;
            case 3:
            case 4:
                // These jump back to the latest mark and use it up, so a second jump needs another
                // mark; without one the target is -1.
                if (marks.empty()) {
                    jumper->target = -1;
                } else {
                    jumper->target = marks.back();
                    marks.pop_back();
                }
                break;
            case 5:
            case 6:
                jumper->target = 0;
                break;
            case kRepeatEndJumper:
                jumper->count = 0;
                // A repeat end without an open start goes back to bar 0, unlike the mark jumps,
                // which get -1.
                if (repeats.empty()) {
                    jumper->target = 0;
                } else {
                    jumper->target = repeats.back();
                    repeats.pop_back();
                }
                break;
            case kFirstEndingKind:
            case kSecondEndingKind:
                // An ending is cut at the end of the score: 4 bars from bar 8, with 9 as the last
                // bar, become 9 - 8 + 1 = 2. The shorter length is stored, so the chain count
                // below sees it.
                if (b + jumper->barCount - 1 > lastBar)
                    jumper->barCount = static_cast<SInt16>(lastBar - b + 1);
                break;
            default:
                break;
            }
        }
    }
    // Count the endings of every chain: an ending counts the endings that follow it directly,
    // and one more when the chain closes with a repeat.
    for (SInt32 b = 0; b < totalBars;) {
        CJumper* first = GetBar(b)->FindEnding();
        if (!first) {
            ++b;
            continue;
        }
        first->count = 0;
        CJumper* current = first;
        SInt32 at = b;
        bool reachesEnd = false;
        for (;;) {
            // A length below 1 counts as 1, so the walk always moves on. With endings at bar 4 for
            // 2 bars and at bar 6 for 1, next is 6 and then 7, and the first ending has counted
            // one follower.
            const SInt32 next = at + std::max<SInt16>(current->barCount, 1);
            if (next - 1 >= lastBar)
                reachesEnd = true;
            CJumper* following = next < totalBars ? GetBar(next)->FindEnding() : nullptr;
            if (!following)
                break;
            first->count = static_cast<UInt8>(first->count + 1);
            current = following;
            at = next;
        }
        // at and current now stand for the last ending of the chain. If its last bar closes with a
        // repeat, the first ending's count goes up by one, from 1 to 2 in the case above.
        const SInt32 lastCovered = std::min<SInt32>(at + std::max<SInt16>(current->barCount, 1) - 1, lastBar);
        if ((GetBar(lastCovered)->barlines & 0x0F) == 3)
            first->count = static_cast<UInt8>(first->count + 1);
        if (b + std::max<SInt16>(first->barCount, 1) - 1 >= lastBar || reachesEnd)
            break;
        // Only the bars of the first ending are skipped, so the next ending in the chain is taken
        // as the start of a chain of its own and gets its own count.
        b += std::max<SInt16>(first->barCount, 1);
    }
}

// ---- Hit testing -----------------------------------------------------------------------------------------------

SInt16 CScore::HitTestStaff(Point point, ScoreCursor& location)
{
    // Finds the visible staff nearest to the point on the current page. Without a page, or on a
    // page without lines, location is left untouched.
    CPage* page = gCurrentPage;
    if (!page || page->lineCount <= 0)
        return 0;
    SInt32 best = -1, bestDistance = 0;
    SInt32 bestLine = -1;
    for (SInt32 j = page->firstLine; j < page->firstLine + page->lineCount && j < lines.GetCount(); ++j) {
        CLine* line = GetLine(j);
        CStaffArray* staves = line->GetStaffArray();
        for (SInt32 s = 0; staves && s < staves->GetCount(); ++s) {
            auto* staff = static_cast<CStaff*>(staves->ElementAt(s));
            if (!staff->IsVisible())
                continue;
            const Rect r = staff->frame.Get();
            SInt32 distance = 0;
            // A point inside the frame has distance 0 and ends both loops at once.
            if (!(point.v >= r.top && point.v < r.bottom && point.h >= r.left && point.h < r.right)) {
                // Sideways the distance counts from the line's edges and is 0 between them; up and
                // down it counts from the middle of the staff. A point 3 left of the line and 4
                // below the middle is 5 away.
                const SInt32 dx = point.h < line->frame.left ? line->frame.left - point.h
                                  : point.h > line->frame.right ? point.h - line->frame.right
                                                                : 0;
                const SInt32 dy = point.v - staff->middleY;
                distance = static_cast<SInt32>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
            }
            // Only a smaller distance replaces the best so far, so the upper staff wins a tie.
            if (best < 0 || distance < bestDistance) {
                best = s;
                bestDistance = distance;
                bestLine = j;
                if (distance == 0)
                    break;
            }
        }
        if (best >= 0 && bestDistance == 0)
            break;
    }
    if (best < 0)
        return 0;
    CLine* line = GetLine(bestLine);
    auto* staff = line->GetStaff(best);
    location.page = page;
    location.pageIndex = page->index;
    location.line = line;
    location.lineIndex = line->index;
    location.staff = staff;
    // The staff's place in its line doubles as the track index, since each line has one staff per
    // track; past the last track the pointer is null.
    location.trackIndex = static_cast<SInt16>(best);
    location.track = best < tracks.GetCount() ? GetTrack(best) : nullptr;
    location.layoutOffset = staff->ViewToQuarter(static_cast<SInt16>(point.v - staff->middleY));
    // The vertical part is now known, and PlaceInBar looks for the horizontal one. Should it fail,
    // the result is 0 although location has already been filled in.
    return line->PlaceInBar(point.h, location) ? 1 : 0;
}

SInt16 CScore::HitTestBarObject(Point point, ScoreCursor& location)
{
    if (!location.line)
        return 0;
    const SInt16 own = location.line->index;
    // The cursor's own line is tried first, then the one above and the one below, so a bar's
    // objects can be hit from a neighbouring line. Lines on other pages are passed over.
    for (SInt16 j : {own, static_cast<SInt16>(own - 1), static_cast<SInt16>(own + 1)}) {
        if (j < 0 || j >= lines.GetCount() || GetLine(j)->pageIndex != location.line->pageIndex)
            continue;
        CLine* line = GetLine(j);
        for (SInt32 b = line->firstBar; b < line->firstBar + line->barCount && b < bars.GetCount(); ++b)
            if (GetBar(b)->HitTest(point))
                return 2;
    }
    return 0;
}

bool CScore::IsVoiceShown(SInt16 voice) const
{
    // Without a document there is no cursor to narrow the choice, so every voice counts as shown.
    if (!owner)
        return true;
    return (owner->cursor.flags2 & kCursorAllVoices) != 0 || owner->cursor.voice == voice;
}

void CScore::DeselectPageTexts()
{
    for (SInt32 i = 0; i < pageTexts.GetCount(); ++i) {
        auto* text = static_cast<CBarItem*>(pageTexts.ItemAt(i));
        if (!(text->itemFlags & kItemSelected))
            continue;
        text->Deselect();
        Rect r;
        // The bounds are taken after the text is deselected and widened by 5 on each side, so that
        // redrawing reaches a little past the text itself: 10 to 20 becomes 5 to 25.
        text->GetBounds(&r);
        r = Rect{static_cast<SInt16>(r.top - 5), static_cast<SInt16>(r.left - 5), static_cast<SInt16>(r.bottom + 5),
                 static_cast<SInt16>(r.right + 5)};
        InvalidateScoreRect(r, owner ? owner->currentPage : 0);
    }
}

// ---- Page texts -------------------------------------------------------------------------------------------------

CScoreItem* CScore::AddPageText(const CScoreItem* record)
{
    // Short records are refused. InsertPage later reads the word at byte 36 of each page text,
    // which a record of 42 bytes is long enough to hold.
    if (!record || record->length < 42)
        return nullptr;
    CScoreItem* copy = record->Clone();
    if (!copy)
        return nullptr;
    // The clone is bound to this list before it is appended. The list keeps its own copy, so the
    // clone is freed whether or not Append succeeds, and the pointer returned is the list's item,
    // or null on failure.
    pageTexts.RebindItem(copy);
    auto* added = static_cast<CScoreItem*>(pageTexts.Append(copy));
    DisposeScorePtr(reinterpret_cast<Ptr>(copy));
    return added;
}

void CScore::RemovePageText(CScoreItem* item)
{
    for (SInt32 i = 0; i < pageTexts.GetCount(); ++i)
        if (pageTexts.ItemAt(i) == item) {
            // The item is matched by address, so a text that is not in the list is ignored. After
            // the deletion the pointer is dead, and the search ends at once.
            pageTexts.DeleteAt(i);
            return;
        }
}
