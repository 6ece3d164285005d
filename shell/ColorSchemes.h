#pragma once
// Colour schemes: a style record ('MSTL', layout in StyleRecord.h) naming a colour table
// ('MCOL', or an older 'clut') and pictures. Three schemes ship with the program ("LowTech" 131,
// "Tweed" 137, "Golden" 138); users add more as scheme text files ("...MSTY") that are compiled
// into the add-on resource file. Applying a scheme copies its record into the current style
// record and loads its colours, pictures and the Transport window's layout, then redraws every
// window.

#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacResources.h"
#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "shell/StyleRecord.h"

#include <string>
#include <utility>
#include <vector>

// ---- The scheme in use ------------------------------------------------------------------------------
constexpr SInt16 kLowTechScheme = 131, kTweedScheme = 137, kGoldenScheme = 138;
constexpr SInt16 kWideScreenScheme = 10918;  // the default on screens 1000 pixels wide or more, when present
constexpr SInt16 kFirstAddOnStyleId = 10005;
constexpr int kSchemeColorCount = 117;
constexpr Size kSchemeColorTableSize = 2 + 4 * kSchemeColorCount;  // 470

// The current scheme id (stored in the preferences and the song header), and the option bit the
// preferences apply it with (only the scheme's options are taken over).
extern SInt16 gCurrentSchemeId;
extern bool gColorSchemeOption;
// The current style record (a native copy of the applied 'MSTL', 768 or 1808 bytes), null when
// no scheme is applied; and the scheme record it came from.
extern Handle gCurrentStyle;
extern Handle gCurrentSchemeRecord;
// The loaded colour table ('MCOL', native: s16 count, then r, g, b, unused per entry).
extern Handle gSchemeColorTable;
extern SInt16 gSchemeColorTableId;
// The program's selection colour and its two window colours, from the scheme.
extern RGBColor gSelectionColor;
extern RGBColor gWindowColors[2];
// The option bits taken over from the scheme: the newer look (bit 6 of the drawing flags) and the
// extended option bit.
extern bool gSchemeNewerLook;
extern bool gSchemeExtendedOption;
// The add-on file's reference (-1 when closed).
extern SInt16 gAddOnResFile;

// ---- Reading the current style record -------------------------------------------------------------------
// Fields of the current style record (0 or an empty rectangle without one, or past its end).
Size StyleSize();  // bytes in the current scheme block (0 when none is loaded)
UInt16 StyleWord(int offset);
SInt16 StyleShort(int offset);
UInt8 StyleByte(int offset);
bool StyleFlag(int offset, unsigned mask);
Rect StyleRect(int offset);
// A length-prefixed string field (at most 31 characters) into out (32 bytes or more).
void StyleString(int offset, StringPtr out);
// The scheme's colour n as RGBColor (false without a table or past its end).
bool SchemeColor(int n, RGBColor* out);
// Makes the scheme's colour n the fore colour, or `fallback` without it.
void SchemeForeColor(int n, RGBColor fallback = RGBColor{0, 0, 0});
// The Transport window's size from the scheme (485 x 71 when it gives none).
short TransportWidth();
short TransportHeight();

// Makes the file current from which a search finds every scheme (the add-on file, the
// preferences, the program); gives the file that was current.
ResFileRefNum UseSchemeResFiles();
// Checks the current scheme's item in the Setup > Color Schemes menu.
void MarkCurrentColorScheme();

// ---- Applying -----------------------------------------------------------------------------------------
// 1 for a 768-byte record, 2 for 1808 bytes, 0 otherwise.
int StyleSizeKind(Handle style);
void ApplyColorScheme(SInt16 id, bool redrawWindows, bool optionsOnly);
// Applies the current scheme id (defaults for ids below 130 and 133), stores it in the song's
// header, and falls back to "Golden" with an alert when the scheme is missing.
void SelectColorScheme(bool redraw, bool flag);
// At start-up: the saved id from the preferences, the add-on file opened, the scheme applied.
void LoadStartupColorScheme();
// Loads colour table id (converting an old 'clut'); true when it extended an older table.
bool LoadSchemeColors(SInt16 id, bool withWindowColors);
// Loads the scheme's colour icons (the Transport window's knob).
void LoadStyleIcons(short size);
// Draws the Transport window's background into its offscreen world and lays out its display
// from the current style record.
void TransportStyleLayout();
// The Transport window's offscreen background (null when none could be made).
extern GWorldPtr gTransportWorld;
// The scheme's icon of the tempo slider's knob (null when it names none).
extern CIconHandle gTransportIcon;

// ---- The add-on file and imported schemes ------------------------------------------------------------------
// Opens "AddOn.qtr" for reading and writing (made with its folder when missing), makes it current
// and removes every 'clut' from it.
OSErr OpenAddOnFile();
void CloseAddOnFile();
// The folder that holds the add-on file and the imported schemes' pictures (per user).
void AddOnFolderPath(char* out, size_t size);
void RemoveNamedResources(ResType type, ConstStr255Param name);
void RemoveAllResources(ResType type);
// A free resource id for a name: from the sum of its characters, above 10004. 0 when the name
// is empty or every candidate is taken.
SInt16 UniqueStyleId(ResType type, ConstStr255Param name);

struct SchemeImportContext {
    FSSpec file;          // the scheme text file
    int imported = 0;     // schemes imported through this context
    OSErr result = 0;     // the last error
};
// A scheme text parsed: its name, its style record (1808 bytes, native), its colour table as
// stored (470 bytes), and the picture files it names with the record offsets their ids go to.
struct ParsedColorScheme {
    std::string name;
    int nameLine = 0;
    std::vector<UInt8> record;
    std::vector<UInt8> table;
    std::vector<std::pair<std::string, size_t>> pictures;
};
// Where the text went wrong: the line and the message of ReportSchemeParseError (0: not a scheme
// text at all).
struct SchemeParseError {
    int line = 0;
    int message = 0;
};
bool ParseColorSchemeText(const char* text, size_t length, ParsedColorScheme* out, SchemeParseError* error);
// Imports one scheme text file (its name ends in "MSTY") into the add-on file.
OSErr ImportColorSchemeFile(SchemeImportContext* context);
// Imports the scheme text held in memory (for files already read); `folder` is where the
// scheme's pictures are looked for.
OSErr ImportColorSchemeText(const char* text, size_t length, const char* folder, SchemeImportContext* context);
// Copies a scheme's picture file (a bare name inside the scheme file's folder) to the skin
// picture file of a new id and records it; gives the id, 0 when it was not copied, or a
// negative error.
SInt32 CopyStyleJpeg(const char* folder, const char* fileName, ConstStr255Param schemeName);
void DeleteStyleJpegs(ConstStr255Param schemeName);
void ReportSchemeParseError(int line, int message);
// Writes the scheme with the given style id as a scheme text file that import reads back.
OSErr ExportColorSchemeFile(SInt16 id, const char* path);
// Scans the folder of scheme files ("MSTYLES" in the data folder) and imports each; gives how
// many were imported.
int ImportStoredColorSchemes();
// Removes the imported schemes from the add-on file.
void ResetStoredStyles();
