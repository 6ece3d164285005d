#pragma once
// The least of the notation score model that the notation framework calls: the five libraries
// made at start-up, and the two working records of the notator and of the score model. The
// libraries and the notator replace this file.

#include "notation/framework/CStdArray.h"
#include "platform/toolbox/MacTypes.h"

#include <memory>

// ---- Libraries -----------------------------------------------------------------------------------------
// A library of reusable definitions: an array of entries with a four-character tag. Loading from
// a library file goes through the data file object, which cannot open files here, so a library
// keeps what it was built with.
class CLibrary : public CStdArray {
public:
    explicit CLibrary(OSType tag);
    OSType GetTag() const { return tag_; }
    // Loads the library from its file (the preferences' library name); false when that fails,
    // the library unchanged.
    virtual bool LoadFile(ConstStr255Param fileName);

private:
    OSType tag_;
};

class CAllotLib : public CLibrary {
public:
    CAllotLib();
};
class CChordLib : public CLibrary {
public:
    CChordLib();
};
class CDrumLib : public CLibrary {
public:
    CDrumLib();
};
class CExprLib : public CLibrary {
public:
    CExprLib();
};
class CInstLib : public CLibrary {
public:
    CInstLib();
};

extern CAllotLib* gAllotLib;
extern CChordLib* gChordLib;
extern CDrumLib* gDrumLib;
extern CExprLib* gExprLib;
extern CInstLib* gInstLib;

// ---- Working records -----------------------------------------------------------------------------------
// The notator's work state and the beam grouping record, allocated when the notation module
// starts; their engines give them their contents.
struct NotatorWork;
struct BeamGroupWork;
extern NotatorWork* gNotator;
extern BeamGroupWork* gBeamGroupWork;

// Makes the working records and the five libraries (setting the globals above), and ends them.
void MakeScoreModelObjects();
void DisposeScoreModelObjects();
