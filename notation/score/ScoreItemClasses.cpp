// The behaviour object of every class of score records. A class whose own behaviour is not built
// yet acts as its nearest base class.

#include "notation/score/Bar.h"
#include "notation/score/BarItem.h"
#include "notation/score/Beams.h"
#include "notation/score/HeadItems.h"
#include "notation/score/KeySignature.h"
#include "notation/score/ScoreItem.h"
#include "notation/score/span_services.h"
#include "notation/score/Text.h"

#include <array>

namespace {

class CPlainScoreItemClass final : public CScoreItemClass {};
class CPlainArrayItemClass final : public CArrayItemClass {};

const CPlainScoreItemClass kScoreItemClass;
const CPlainArrayItemClass kArrayItemClass;

const CScoreItemClass* BuiltClassObject(ItemClassId id)
{
    switch (id) {
    case ItemClassId::ScoreItem: return &kScoreItemClass;
    case ItemClassId::ArrayItem: return &kArrayItemClass;
    case ItemClassId::Page: return &PageClassObject();
    case ItemClassId::Line: return &LineClassObject();
    case ItemClassId::Staff: return &StaffClassObject();
    case ItemClassId::Track: return &TrackClassObject();
    case ItemClassId::Bar: return &BarClassObject();
    case ItemClassId::BarItem: return &BareBarItemClassObject();
    case ItemClassId::BeatChart: return &BeatChartClassObject();
    case ItemClassId::BarNumber: return &BarNumberClassObject();
    case ItemClassId::RawNote: return &RawNoteClassObject();
    case ItemClassId::Note: return &NoteClassObject();
    case ItemClassId::Rest: return &RestClassObject();
    case ItemClassId::KeySig: return &KeySigClassObject();
    case ItemClassId::Beam: return &BeamClassObject();
    case ItemClassId::Text: return &TextClassObject();
    default: return SpanClassObject(id);
    }
}

}  // namespace

const CScoreItemClass& ClassObjectOf(ItemClassId id)
{
    // Every call on a record asks for its class object, so the walk up the bases is done once
    // per class.
    static const auto kResolved = [] {
        std::array<const CScoreItemClass*, static_cast<size_t>(ItemClassId::Count)> table{};
        for (size_t i = 0; i < table.size(); ++i) {
            table[i] = &kScoreItemClass;
            for (ItemClassId at = static_cast<ItemClassId>(i); at != ItemClassId::None; at = BaseClassOf(at))
                if (const CScoreItemClass* found = BuiltClassObject(at)) {
                    table[i] = found;
                    break;
                }
        }
        return table;
    }();
    const auto index = static_cast<size_t>(id);
    return index < kResolved.size() ? *kResolved[index] : kScoreItemClass;
}
