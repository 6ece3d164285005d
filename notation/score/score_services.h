#pragma once
// The least of the notation score model that the notation framework calls: the five libraries
// made at start-up and the beam grouping record. The libraries and beaming replace this file;
// the notator it also makes lives in Notator.h.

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

// An entry of the drum map (one per MIDI pitch).
struct DrumEntry {
    char name[32];
    UInt8 head;      // notehead shape code
    SInt8 step;      // staff position
    UInt8 listed;    // the pitch belongs to the kit a new drum track takes
    UInt8 voice;     // the voice a drum track gives the pitch
    UInt8 unused[4];
};
static_assert(sizeof(DrumEntry) == 40);
// The drum library's entry of a pitch (0 to 127): the built-in map, whose only values are the
// staff steps -6 to 0 of pitches 60, 62, 64, 65, 67, 69 and 71; null outside 0 to 127 or
// without a library.
const DrumEntry* GetDrumEntry(SInt16 pitch);

// The base spacing of a note value (codes 1 whole to 8 128th; others take the nearest row) from
// the allotment library's built-in table, dotted or in a tuplet, scaled by the staff size.
SInt16 NoteValueWidth(SInt16 code, bool dotted, bool tuplet);

extern CAllotLib* gAllotLib;
extern CChordLib* gChordLib;
extern CDrumLib* gDrumLib;
extern CExprLib* gExprLib;
extern CInstLib* gInstLib;

// ---- Working records -----------------------------------------------------------------------------------
// The beam grouping record, allocated when the notation module starts; beaming gives it its
// contents.
struct BeamGroupWork;
extern BeamGroupWork* gBeamGroupWork;

// Makes the notator (gNotator), the beam grouping record and the five libraries (setting the
// globals above), and ends them.
void MakeScoreModelObjects();
void DisposeScoreModelObjects();
