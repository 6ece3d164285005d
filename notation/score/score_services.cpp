#include "notation/score/score_services.h"

#include "notation/framework/CDataFile.h"
#include "notation/framework/FrameworkFailure.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"

// ---- Libraries -----------------------------------------------------------------------------------------

CLibrary::CLibrary(OSType tag) : tag_(tag) {}

bool CLibrary::LoadFile(ConstStr255Param fileName)
{
    auto file = MakeObject<CDataFile>();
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

CAllotLib* gAllotLib = nullptr;
CChordLib* gChordLib = nullptr;
CDrumLib* gDrumLib = nullptr;
CExprLib* gExprLib = nullptr;
CInstLib* gInstLib = nullptr;

struct NotatorWork {};
struct BeamGroupWork {};
NotatorWork* gNotator = nullptr;
BeamGroupWork* gBeamGroupWork = nullptr;

namespace {

struct ScoreModelObjects {
    std::unique_ptr<NotatorWork> notator;
    std::unique_ptr<BeamGroupWork> beamGroupWork;
    std::unique_ptr<CAllotLib> allot;
    std::unique_ptr<CChordLib> chord;
    std::unique_ptr<CDrumLib> drum;
    std::unique_ptr<CExprLib> expr;
    std::unique_ptr<CInstLib> inst;
};

ScoreModelObjects& Objects()
{
    static ScoreModelObjects objects;
    return objects;
}

}  // namespace

void MakeScoreModelObjects()
{
    ScoreModelObjects& o = Objects();
    o.notator = std::make_unique<NotatorWork>();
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
    Objects() = ScoreModelObjects{};
    gNotator = nullptr;
    gBeamGroupWork = nullptr;
    gAllotLib = nullptr;
    gChordLib = nullptr;
    gDrumLib = nullptr;
    gExprLib = nullptr;
    gInstLib = nullptr;
}
