/*
 * Builds and owns the notator, the beam grouping record and the five libraries.
 * MakeScoreModelObjects fills one static owner and then points the plain globals into it;
 * DisposeScoreModelObjects empties the owner and nulls the globals, so the globals are usable
 * between those two calls. GetDrumEntry and NoteValueWidth answer from tables fixed in the code,
 * not from library entries.
 */
#include "notation/score/score_services.h"

#include "notation/framework/CDataFile.h"
#include "notation/framework/FrameworkFailure.h"
#include "notation/framework/ScorePrefs.h"
#include "notation/score/Beams.h"
#include "notation/score/Notator.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"

#include <algorithm>
#include <array>

// ---- Libraries -----------------------------------------------------------------------------------------

CLibrary::CLibrary(OSType tag) : tag_(tag) {}

bool CLibrary::LoadFile(ConstStr255Param fileName)
{
    auto file = MakeObject<CDataFile>();
    // A FrameworkFailure from naming, opening or reading becomes a plain false; other exception
    // types pass through to the caller.
    try {
        file->SetNameAndVolume(fileName, 0);
        file->Open(fsRdPerm);
        Read(*file);
    } catch (const FrameworkFailure&) {
        return false;
    }
    return true;
}

CAllotLib::CAllotLib() : CLibrary(FourCharCode("ZATL")) {}
CChordLib::CChordLib() : CLibrary(FourCharCode("ZCSL")) {}
CDrumLib::CDrumLib() : CLibrary(FourCharCode("ZDML")) {}
CExprLib::CExprLib() : CLibrary(FourCharCode("ZEEL")) {}
CInstLib::CInstLib() : CLibrary(FourCharCode("ZEIL")) {}

const DrumEntry* GetDrumEntry(SInt16 pitch)
{
    static const auto kMap = [] {
        std::array<DrumEntry, 128> map{};
        constexpr SInt16 kPitches[] = {60, 62, 64, 65, 67, 69, 71};
        // Pitch 60 is k = 0 and gets step -6, pitch 71 is k = 6 and gets step 0. Unlisted pitches
        // also hold step 0 from the zeroed map.
        for (SInt8 k = 0; k < 7; ++k)
            map[static_cast<size_t>(kPitches[k])].step = static_cast<SInt8>(k - 6);
        return map;
    }();
    if (!gDrumLib || pitch < 0 || pitch > 127)
        return nullptr;
    return &kMap[static_cast<size_t>(pitch)];
}

SInt16 NoteValueWidth(SInt16 code, bool dotted, bool tuplet)
{
    static constexpr SInt16 kTable[8][3] = {{144, 144, 144}, {96, 120, 84}, {72, 96, 60}, {48, 72, 42},
                                            {36, 48, 36},    {30, 36, 30},  {24, 30, 24}, {0, 0, 0}};
    const SInt16 row = static_cast<SInt16>(std::clamp<SInt32>(code - 1, 0, 7));
    // A dot takes precedence when the note is also in a tuplet.
    const SInt32 value = kTable[row][dotted ? 1 : tuplet ? 2 : 0];
    const SInt32 s = gStaffSize;
    // At staff size 12 a plain quarter (code 3, table value 72) becomes 72 * 12 / 16 = 54.
    if (s < 16)
        return static_cast<SInt16>(value * s / 16);
    if (s > 16)
        return static_cast<SInt16>(value * (s * 3 / 4) / 16);
    return static_cast<SInt16>(value);
}

CAllotLib* gAllotLib = nullptr;
CChordLib* gChordLib = nullptr;
CDrumLib* gDrumLib = nullptr;
CExprLib* gExprLib = nullptr;
CInstLib* gInstLib = nullptr;

namespace {

struct ScoreModelObjects {
    std::unique_ptr<CNotator> notator;
    std::unique_ptr<BeamGroupWork> beamGroupWork;
    std::unique_ptr<CAllotLib> allot;
    std::unique_ptr<CChordLib> chord;
    std::unique_ptr<CDrumLib> drum;
    std::unique_ptr<CExprLib> expr;
    std::unique_ptr<CInstLib> inst;
};

// The owner is built on the first call; the globals are non-owning pointers into it.
ScoreModelObjects& Objects()
{
    static ScoreModelObjects objects;
    return objects;
}

}  // namespace

void MakeScoreModelObjects()
{
    ScoreModelObjects& o = Objects();
    o.notator = std::make_unique<CNotator>();
    o.beamGroupWork = std::make_unique<BeamGroupWork>();
    o.allot = std::make_unique<CAllotLib>();
    o.chord = std::make_unique<CChordLib>();
    o.drum = std::make_unique<CDrumLib>();
    o.expr = std::make_unique<CExprLib>();
    o.inst = std::make_unique<CInstLib>();
    gNotator = o.notator.get();
    gBeamGroupWork = o.beamGroupWork.get();
    gAllotLib = o.allot.get();
    gChordLib = o.chord.get();
    gDrumLib = o.drum.get();
    gExprLib = o.expr.get();
    gInstLib = o.inst.get();
}

void DisposeScoreModelObjects()
{
    // Assigning an empty set destroys the objects, the notator first. The globals must then be
    // nulled, or they would point at freed memory.
    Objects() = ScoreModelObjects{};
    gNotator = nullptr;
    gBeamGroupWork = nullptr;
    gAllotLib = nullptr;
    gChordLib = nullptr;
    gDrumLib = nullptr;
    gExprLib = nullptr;
    gInstLib = nullptr;
}
