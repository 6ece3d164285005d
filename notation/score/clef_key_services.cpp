/*
 * Finds the clef and key in force at a place in a bar, and from them works out which accidentals
 * the heads on a staff carry and show. ClefAndKeyAt starts from the line's opening values and
 * applies the track's changes up to the place asked for. UpdateAccidentals takes the state at
 * position 0, then goes once through the bar in buffer order, following further changes and
 * remembering the accidental in force on each staff step. It therefore relies on the records
 * standing in time order.
 */
#include "notation/score/clef_key_services.h"

#include "notation/score/HeadItems.h"
#include "notation/score/PitchSpelling.h"
#include "notation/score/Score.h"
#include "notation/score/TrackRecordIndex.h"

#include <algorithm>
#include <array>

namespace {

constexpr UInt8 kClefKindOffset = 14;
constexpr UInt8 kNewKeyOffset = 14;

// A record too short to hold the byte reads as 0, so the bytes of the record after it are never
// taken for a clef or key.
UInt8 ByteAt(const CBarItem& item, SInt32 at) { return item.length > at ? reinterpret_cast<const UInt8*>(&item)[at] : UInt8{0}; }

template <typename Visit>
void ForEachLive(CBar& bar, Visit&& visit)
{
    for (CBarItem* item = bar.Items(); item && item->type != kItemEnd; item = item->NextInBar())
        if (!item->IsDeleted())
            visit(*item);
}

// The accidental a head's pitch needs at its position, by its distance d from the pitch the
// position means in the key and the signature's accidental there.
SInt16 AccidentalFor(SInt32 d, SInt16 signature, SInt16 old)
{
    d = std::clamp<SInt32>(d, -3, 3);
    // One semitone against the signature normally means a natural: with F sharp in the key, a
    // sounding F gives d = -1. An accidental already stored on the head takes precedence.
    const SInt16 kept = old > 0 ? old : kNatural;
    switch (d) {
    case 0: return signature;
    case 1: return signature == kSharp ? kDoubleSharp : signature == kFlat ? kept : kSharp;
    case -1: return signature == kSharp ? kept : signature == kFlat ? kDoubleFlat : kFlat;
    // The distance counts from the pitch the signature gives, so two semitones above a flat is a
    // single sharp: B flat 70, B sharp 72.
    case 2: return signature == kFlat ? kSharp : kDoubleSharp;
    case -2: return signature == kSharp ? kFlat : kDoubleFlat;
    case 3: return kDoubleSharp;
    default: return kDoubleFlat;
    }
}

}  // namespace

void ClefAndKeyAt(CBar* bar, SInt16 track, SInt16 position, SInt16* clef, SInt16* key)
{
    SInt16 c = 0, k = 0;
    CLine* line = bar ? bar->GetLine() : nullptr;
    CScore* score = line && line->GetPage() ? line->GetPage()->GetScore() : gCurrentScore;
    if (line) {
        UInt8 lc = 0, lk = 0;
        line->GetClefAndKey(track, &lc, &lk);
        c = lc;
        k = lk;
    } else if (CTrack* t = bar ? bar->GetTrack(track) : nullptr) {
        c = t->GetEffectiveClef();
        k = t->startKey;
    }
    if (bar && line && score) {
        const SInt32 last = std::min<SInt32>(bar->index, score->bars.GetCount() - 1);
        for (SInt32 b = std::max<SInt32>(line->firstBar, 0); b <= last; ++b) {
            CBar* walked = score->GetBar(b);
            // Bars before the asked one are read to their end; in the bar itself, a change
            // standing exactly at the position still counts.
            const SInt16 limit = b == bar->index ? position : SInt16{32767};
            bool stop = false;
            ForEachLiveOfTrack(*walked, track, [&](CBarItem& item) {
                if (!(item.IsClef() || item.IsKeySig()))
                    return false;
                if (item.position > limit) {
                    stop = true;
                    return true;
                }
                if (item.IsClef())
                    c = ByteAt(item, kClefKindOffset);
                else
                    k = ByteAt(item, kNewKeyOffset);
                return false;
            });
            if (stop)
                break;
        }
    }
    // Either result pointer may be null. The codes come from stored records, so they are clamped
    // to the known clefs and keys before anyone uses them as an index.
    if (clef)
        *clef = std::clamp<SInt16>(c, 0, kClefCount - 1);
    if (key)
        *key = std::clamp<SInt16>(k, 0, kKeyCount - 1);
}

void UpdateAccidentals(CBar* bar, SInt16 track)
{
    if (!bar)
        return;
    const CTrack* t = bar->GetTrack(track);
    // On percussion and tablature tracks the accidentals are still computed and stored; this only
    // holds back their display where it is tested below.
    const bool shownRule = t ? t->IsNormal() : true;
    SInt16 clef = 0, key = 0;
    ClefAndKeyAt(bar, track, 0, &clef, &key);
    struct StepState {
        bool handled = false;
        bool established = false;
        SInt16 code = 0;
    };
    std::array<StepState, 256> state{};
    ForEachLive(*bar, [&](CBarItem& item) {
        const SInt16 itemTrack = item.GetTrack();
        // Heads can be shifted to a neighbouring staff, so notes up to two tracks away are looked
        // at: a head of track 3 with staff offset -1 belongs to track 2.
        if (itemTrack < track - 2 || itemTrack > track + 2)
            return;
        if (itemTrack == track && item.IsClef()) {
            clef = std::clamp<SInt16>(ByteAt(item, kClefKindOffset), 0, kClefCount - 1);
            return;
        }
        if (itemTrack == track && item.IsKeySig()) {
            key = std::clamp<SInt16>(ByteAt(item, kNewKeyOffset), 0, kKeyCount - 1);
            return;
        }
        if (!item.IsAnyNote())
            return;
        auto& note = static_cast<CRawNote&>(item);
        bool onStaff = false;
        for (SInt16 h = 0; h < note.HeadCount(); ++h) {
            NoteHead& head = note.Head(h);
            if (itemTrack + head.StaffOffset() != track)
                continue;
            onStaff = true;
            // Taking the clef's offset out lets a step keep the same entry across a clef change
            // within the bar. Entries are stored 128 higher, so x = -3 uses entry 125.
            const SInt32 x = head.Position() - ClefOffsetBetween(clef, 0);
            // A step outside the table (only stored data can put one there) is left as it is.
            if (x < -128 || x > 127)
                continue;
            StepState& e = state[static_cast<size_t>(x + 128)];
            SInt16 p = 0, signature = 0;
            KeyPitchAt(head.Position(), clef, key, &p, &signature);
            const SInt16 old = head.Accidental();
            const bool oldShown = head.AccidentalShown();
            const bool tied = head.TiedFrom();
            // The first head on a step starts from the signature. A head tied from an earlier note
            // does not establish the step, since its accidental is normally not shown here.
            if (!e.handled) {
                e.code = signature;
                if (!tied)
                    e.established = true;
            }
            SInt16 a = AccidentalFor(head.pitch - p, signature, old);
            bool shown;
            if (head.accidentalByte & kAccidentalForced) {
                shown = shownRule;
                if (a == 0)
                    a = kNatural;
            } else if (a != e.code) {
                shown = shownRule && !tied;
                // Going back to a plain note needs a visible sign: in C major, an F sharp sets the
                // code to sharp, and the F after it computes 0, which becomes a shown natural.
                if (a == 0 && e.code != kNatural)
                    a = kNatural;
            } else {
                shown = !e.established && !tied && a != 0 && a != signature;
            }
            if (a != old || shown != oldShown)
                note.trackByte |= kItemRelayout;
            head.SetAccidental(static_cast<UInt8>(a));
            head.SetAccidentalShown(shown);
            e.handled = true;
            if (shown && a > 0)
                e.established = true;
            // A hidden accidental on a tied head does not carry on. After a tied F sharp in C
            // major the code stays at the signature, so the next untied F sharp shows its sharp.
            if (!(tied && !shown))
                e.code = a;
        }
        // Layout waits until all heads are settled, so a chord is laid out once.
        if (onStaff && (note.trackByte & kItemRelayout))
            note.UpdateLayout();
    });
}
