/*
 * Draws key changes, counts their signs, inserts new ones, and runs the pass that brings clefs,
 * keys and metre display up to date over the whole score. InsertKeyChange fills a change in with
 * what is in force at its bar; PropagateClefsAndKeys, when run, works out its clef, previous key
 * and width again from values carried from bar to bar. That pass also decides, through
 * kKeySigInHeader, whether DrawShape draws the change or leaves it to the line's header.
 */
#include "notation/score/KeySignature.h"

#include "notation/framework/CArtist.h"
#include "notation/score/Bar.h"
#include "notation/score/Line.h"
#include "notation/score/Page.h"
#include "notation/score/PitchSpelling.h"
#include "notation/score/Score.h"
#include "notation/score/Staff.h"
#include "notation/score/Track.h"
#include "notation/score/clef_key_services.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"

#include <algorithm>
#include <vector>

namespace {

// Keys 0 to 7 are C major and the flat keys; greater numbers are the sharp keys.
bool IsFlatKey(UInt8 key) { return key <= 7; }

// A key change inside a line draws its naturals and new signs after the bar's left barline, on
// a staff that shows keys; the one at a line's start is the header's to draw.
class CKeySigClass final : public CBarItemClass {
public:
    void DrawShape(CBarItem& item) const override
    {
        const auto& key = static_cast<const CKeySig&>(item);
        CBar* bar = gCurrentBar;
        CStaff* staff = gCurrentStaff;
        if (!gArtist || !bar || !staff || (key.displayFlags & kKeySigInHeader) || !(staff->displayFlags & kStaffShowsKey))
            return;
        // The high four bits of barlines give the kind of the left barline: kind 1 makes 12 + 24 =
        // 36 before dx is added.
        const SInt32 x = bar->left + staff->QuarterToView(static_cast<SInt16>(LeftBarlineWidth(bar->barlines >> 4) + 24)) +
                         staff->QuarterToView(key.dx);
        const bool naturalsFirst = (key.displayFlags & kKeySigNaturalsFirst) != 0;
        staff->DrawKeySignature(static_cast<SInt16>(x), key.newKey, key.previousKey, key.CancelMode(), naturalsFirst ? 1 : 2,
                                naturalsFirst);
    }
};

const CKeySigClass kKeySigClass;

}  // namespace

const CBarItemClass& KeySigClassObject() { return kKeySigClass; }

SInt16 KeySigShownSigns(const CKeySig& key)
{
    const SInt16 mode = key.CancelMode();
    // Mode 0 cancels nothing and a change to the same key has nothing to cancel, so both count as
    // coming from key 0.
    const UInt8 previous = mode == 0 || key.previousKey == key.newKey ? UInt8{0} : key.previousKey;
    if (mode == 1) {
        // The old signs are added when the change crosses between flats and sharps or goes to a
        // lower number on the same side: from key 3 to key 1 the signs of both count, from key 1
        // to key 3 only those of key 3.
        SInt16 n = KeyAccidentalCount(key.newKey);
        // C major counts with the flats.
        if (IsFlatKey(key.newKey) != IsFlatKey(previous) || key.newKey < previous)
            n = static_cast<SInt16>(n + KeyAccidentalCount(previous));
        return n;
    }
    return KeyChangeSignCount(key.newKey, previous);
}

SInt16 KeySigCancelCount(const CKeySig& key)
{
    const SInt16 mode = key.CancelMode();
    if (mode == 0 || key.previousKey == 0 || key.previousKey == key.newKey)
        return 0;
    // KeyChangeSignCount covers naturals and new signs together, so taking off the new key's signs
    // leaves the naturals.
    if (mode == 2)
        return static_cast<SInt16>(KeyChangeSignCount(key.newKey, key.previousKey) - KeyAccidentalCount(key.newKey));
    return KeyAccidentalCount(key.previousKey);
}

SInt16 LeftBarlineWidth(SInt16 kind)
{
    switch (kind) {
    case 1: return 12;
    case 2:
    case 3: return 36;
    case 4:
    case 7: return 24;
    default: return 0;
    }
}

SInt16 DrawParenthesis(SInt16 x, SInt16 top, SInt16 bottom, bool opening)
{
    CArtist* artist = gArtist;
    if (!artist)
        return x;
    const UInt8 ch = opening ? '(' : ')';
    artist->PushTextState();
    // The height serves as the text size, at least 1: top 10 and bottom 34 give size 24.
    artist->SetTextState(times, static_cast<SInt16>(std::max(1, bottom - top)), 0);
    artist->DrawCharAt(x, bottom, ch);
    // The width depends on the size just set, so it is measured before the old text state returns.
    const SInt16 width = artist->CharWidth(ch);
    artist->PopTextState();
    return static_cast<SInt16>(x + width);
}

CKeySig* InsertKeyChange(CBar& bar, SInt16 track, UInt8 concertKey)
{
    CTrack* owner = bar.GetTrack(track);
    if (!owner || owner->IsPercussion())
        return nullptr;
    MakeBarCurrent(&bar);
    SInt16 clef = 0, inForce = 0;
    ClefAndKeyAt(&bar, track, 0, &clef, &inForce);
    const SInt16 at = bar.EndTimeBefore(track, 0, 0);
    UInt8 old = static_cast<UInt8>(inForce);
    // A live change of this track at the same time gives way: it is marked deleted, not unlinked,
    // and its key becomes the new one's previous key. The search comes before NewItem, since once
    // placed the new change would match it as well.
    for (CBarItem* item = bar.Items(); item && item->type != kItemEnd; item = item->NextInBar())
        if (!item->IsDeleted() && item->IsKeySig() && item->GetTrack() == track && item->time == at) {
            old = static_cast<CKeySig*>(item)->newKey;
            item->itemFlags |= kItemDeleted;
        }
    CPage* page = bar.GetPage();
    CScore* score = page && page->GetScore() ? page->GetScore() : gCurrentScore;
    // At the very start of the score the change also becomes the track's start key, from which
    // PropagateClefsAndKeys sets out. That pass marks a change at time 0 of the first bar deleted.
    if (bar.index == 0 && at == 0)
        owner->startKey = concertKey;
    auto* key = static_cast<CKeySig*>(bar.NewItem(kKeySigType, at));
    if (!key)
        return nullptr;
    key->Place(track, 0, at, 0);
    key->concertKey = concertKey;
    const bool transposed = score && (score->scoreFlags & kScoreTransposed);
    // In a transposed score newKey follows the track's transposition while concertKey stays as
    // given; otherwise the two are equal.
    key->newKey = transposed ? static_cast<UInt8>(TransposeKey(concertKey, owner->GetTransposition())) : concertKey;
    key->previousKey = old;
    key->clef = static_cast<UInt8>(clef);
    // The cancelling naturals of the signs the new key drops stand before it.
    key->displayFlags = static_cast<UInt8>(2 << kKeySigCancelShift);
    return key;
}

// Walks the lines and their bars in order, carrying each track's clef and key along, so that a
// change reaches the staves of later lines until another replaces it. Without at least one track,
// line and bar it does nothing, since it starts from the first of each.
void CScore::PropagateClefsAndKeys()
{
    const SInt32 trackTotal = tracks.GetCount();
    if (trackTotal == 0 || lines.GetCount() == 0 || bars.GetCount() == 0)
        return;
    std::vector<UInt8> clef(static_cast<size_t>(trackTotal)), key(static_cast<size_t>(trackTotal));
    CLine* firstLine = GetLine(0);
    for (SInt32 t = 0; t < trackTotal; ++t) {
        CTrack* track = GetTrack(t);
        clef[static_cast<size_t>(t)] = track->GetEffectiveClef();
        if (CStaff* staff = firstLine->GetStaff(static_cast<SInt16>(t))) {
            staff->clef = clef[static_cast<size_t>(t)];
            staff->key = track->startKey;
        }
        key[static_cast<size_t>(t)] = track->startKey;
    }
    SInt16 tempo = GetBar(0)->tempo;
    // The first bar is compared with a copy of itself, so it counts as a metre change only when
    // its flag forces one.
    CBar previousMetre = *GetBar(0);
    CBar* previousBar = nullptr;
    SInt32 running = 0;
    for (SInt32 l = 0; l < lines.GetCount(); ++l) {
        CLine* line = GetLine(l);
        const bool first = l == 0;
        // Staves take the clef and key reached at the end of the line before; a key change at this
        // line's start may still replace the key below.
        for (SInt16 t = 0; t < line->StaffTotal() && t < trackTotal; ++t) {
            CStaff* staff = line->GetStaff(t);
            const CTrack* track = GetTrack(t);
            staff->clef = clef[static_cast<size_t>(t)];
            staff->key = key[static_cast<size_t>(t)];
            if (!first && (track->displayFlags & kTrackClefOnFirstLineOnly))
                staff->displayFlags &= static_cast<UInt8>(~kStaffShowsClef);
            else if ((track->displayFlags & kTrackClefs) && !(staff->displayFlags & kStaffNoClefHere))
                staff->displayFlags |= kStaffShowsClef;
            else
                staff->displayFlags &= static_cast<UInt8>(~kStaffShowsClef);
            // Only the first line shows its metre from here; a later line gets it below if its
            // first bar changes metre.
            const bool meter = first && (track->displayFlags & kTrackTimeSignatures) && !(staff->displayFlags & kStaffNoMeterHere);
            staff->displayFlags = static_cast<UInt8>(meter ? staff->displayFlags | kStaffShowsMeter
                                                           : staff->displayFlags & ~kStaffShowsMeter);
        }
        line->firstBar = static_cast<SInt16>(running);
        const SInt32 end = std::min<SInt32>(running + line->barCount, bars.GetCount());
        for (SInt32 b = running; b < end; ++b) {
            CBar* bar = GetBar(b);
            const bool lineStart = b == running;
            // The courtesy mark and width are cleared here and may be set again while the next bar
            // is handled; going forward, a fresh mark is not wiped.
            bar->barFlags &= static_cast<UInt8>(~(kBarCourtesySignatures | kBarDrawsTimeSignature));
            bar->keyChangeWidth = 0;
            bar->courtesyWidth = 0;
            bar->tempo = tempo;
            bar->spanReach = 0;
            for (CBarItem* item = bar->Items(); item && item->type != kItemEnd; item = item->NextInBar()) {
                if (item->IsDeleted())
                    continue;
                bar->spanReach = std::max<SInt16>(bar->spanReach, item->GetEndBarOffset());
                const SInt16 t = item->GetTrack();
                if (t >= trackTotal)
                    continue;
                if (item->IsClef()) {
                    // The clef is byte 14 of the item's record. Key changes that follow it in the
                    // bar take it up.
                    clef[static_cast<size_t>(t)] = reinterpret_cast<const UInt8*>(item)[14];
                } else if (item->IsKeySig()) {
                    auto* sig = static_cast<CKeySig*>(item);
                    sig->clef = clef[static_cast<size_t>(t)];
                    // Both counting functions read previousKey, so it is set before they run, and
                    // the running key moves on only afterwards.
                    sig->previousKey = key[static_cast<size_t>(t)];
                    SInt16 width = KeySigShownSigns(*sig);
                    // Naturals that come first get their room in the bar before, so they are left
                    // out of the change's own width. The limit at 0 keeps a negative result from
                    // wrapping in the unsigned byte.
                    if (sig->displayFlags & kKeySigNaturalsFirst)
                        width = static_cast<SInt16>(width - KeySigCancelCount(*sig));
                    sig->signWidth = static_cast<UInt8>(std::max<SInt16>(width, 0));
                    sig->displayFlags &= static_cast<UInt8>(~kKeySigInHeader);
                    key[static_cast<size_t>(t)] = sig->newKey;
                    if (sig->time != 0)
                        continue;
                    if (lineStart) {
                        // The header draws this change, and the staff's key is set again because
                        // it was filled in before the bar's items were seen.
                        sig->displayFlags |= kKeySigInHeader;
                        if (CStaff* staff = line->GetStaff(t))
                            staff->key = sig->newKey;
                        if (first)
                            sig->itemFlags |= kItemDeleted;
                        else if ((sig->displayFlags & kKeySigCourtesy) && previousBar)
                            previousBar->barFlags |= kBarCourtesySignatures;
                    } else {
                        // The widest change among the tracks decides, at 24 for each sign: three
                        // signs take 72. In the same way two naturals standing first ask for 48 in
                        // the bar before.
                        bar->keyChangeWidth = std::max<SInt16>(bar->keyChangeWidth, static_cast<SInt16>(sig->signWidth * 24));
                        if ((sig->displayFlags & kKeySigNaturalsFirst) && previousBar) {
                            previousBar->courtesyWidth =
                                std::max<SInt16>(previousBar->courtesyWidth, static_cast<SInt16>(KeySigCancelCount(*sig) * 24));
                            previousBar->barFlags |= kBarCourtesySignatures;
                        }
                    }
                }
            }
            const bool changes = (bar->barFlags & kBarForcesTimeSignature) ||
                                 ((bar->beamFlags & kBarMetreChangeMarks) && !bar->MeterEquals(previousMetre));
            if (changes) {
                if (!lineStart) {
                    bar->barFlags |= kBarDrawsTimeSignature;
                } else {
                    // At a line's start the staves of the line show the metre, in place of the
                    // bar's own flag.
                    for (SInt16 t = 0; t < line->StaffTotal() && t < trackTotal; ++t) {
                        CStaff* staff = line->GetStaff(t);
                        const bool meter = (GetTrack(t)->displayFlags & kTrackTimeSignatures) &&
                                           !(staff->displayFlags & kStaffNoMeterHere);
                        staff->displayFlags = static_cast<UInt8>(meter ? staff->displayFlags | kStaffShowsMeter
                                                                       : staff->displayFlags & ~kStaffShowsMeter);
                    }
                    if ((bar->beamFlags & kBarAnnouncedMetre) && b != 0 && previousBar)
                        previousBar->barFlags |= kBarCourtesySignatures;
                }
            }
            previousMetre = *bar;
            previousBar = bar;
        }
        running += line->barCount;
        // Header widths wait for one line, because the first bar of line l may still mark the last
        // bar of line l - 1. The last line has no successor and is done after the loop.
        if (l > 0)
            GetLine(l - 1)->ComputeHeaderWidths();
    }
    GetLine(lines.GetCount() - 1)->ComputeHeaderWidths();
}
