// Colour schemes: applying a style record and its colour table, the add-on file, and scheme
// text files.

#include "shell/ColorSchemes.h"

#include "editors/sequence/EditorDrawing.h"
#include "editors/sequence/KeyLayout.h"
#include "platform/toolbox/Endian.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/toolbox/MacRoman.h"
#include "platform/toolbox/quickdraw/QTML.h"
#include "shell/AppGlobals.h"
#include "shell/DialogHelpers.h"
#include "shell/DrawingUtilities.h"
#include "shell/EditorPanes.h"
#include "shell/ErrorReporter.h"
#include "shell/MenuBar.h"
#include "shell/PStrings.h"
#include "shell/PlatformUtilities.h"
#include "shell/Preferences.h"
#include "shell/ResourceAccess.h"
#include "shell/ScrollBars.h"
#include "shell/SkinnedControls.h"
#include "shell/SkinPictures.h"
#include "shell/Startup.h"
#include "shell/ShellControls.h"
#include "shell/WindowKinds.h"
#include "songdb/SongModel.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Finds a colour scheme's style record ('MSTL') and colour table ('MCOL'), keeps private copies of
// both and lays out the windows from them. SelectColorScheme settles the id and ApplyColorScheme
// does the loading; the Style readers then take their values from the copy. Resource searches
// depend on the current resource file, so the routines switch it for a search and put the earlier
// one back. Import parses a whole text file in memory first, then replaces the resources of the
// same name in the add-on file; export turns a stored record back into such text.
SInt16 gCurrentSchemeId = 0;
bool gColorSchemeOption = false;
// An owned copy of the style record, so option changes can be written into it without touching the
// resource.
Handle gCurrentStyle = nullptr;
// The resource that gCurrentStyle was last taken from. It is kept to recognise a repeated request
// for the same record, and is cleared when that resource is removed.
Handle gCurrentSchemeRecord = nullptr;
// An owned copy: a two-byte count in native order, then four bytes for each colour, of which the
// first three are red, green and blue.
Handle gSchemeColorTable = nullptr;
SInt16 gSchemeColorTableId = 0;
RGBColor gSelectionColor = {0x3333, 0x6666, 0xCCCC};
RGBColor gWindowColors[2] = {{0xFFFF, 0xFFFF, 0xFFFF}, {0xF000, 0xF000, 0xF000}};
bool gSchemeNewerLook = false;
bool gSchemeExtendedOption = false;
SInt16 gAddOnResFile = kResFileNotOpened;
GWorldPtr gTransportWorld = nullptr;
CIconHandle gTransportIcon = nullptr;

namespace {

constexpr OSType kMSTL = 0x4D53544C;  // 'MSTL'
constexpr OSType kMCOL = 0x4D434F4C;  // 'MCOL'
constexpr OSType kClut = 0x636C7574;  // 'clut'
constexpr OSType kJpeg = 0x4A504547;  // 'JPEG'
constexpr char kAddOnFileName[] = "AddOn.qtr";
constexpr char kSchemeFolderName[] = "MSTYLES";
constexpr char kSchemeSuffix[] = "MSTY";
constexpr char kSchemeTag[] = "VeltoColorScheme";

// The file to search for schemes: the add-on file (opened after the preferences, so that the
// search runs through it, the preferences and the program), else the preferences file.
}  // namespace

// Gives 0 when no style is loaded, so the bounds checks of the readers below fail at every offset
// and they return zero values.
Size StyleSize() { return gCurrentStyle && *gCurrentStyle ? GetHandleSize(gCurrentStyle) : 0; }

// Returns the file that was current before. The caller must pass it to UseResFile on every way
// out, or later resource calls search from the wrong file.
ResFileRefNum UseSchemeResFiles()
{
    const ResFileRefNum saved = CurResFile();
    if (gAddOnResFile != kResFileNotOpened)
        UseResFile(gAddOnResFile);
    else
        UsePrefsResFile();
    return saved;
}

namespace {

std::string PString(ConstStr255Param s) { return s ? std::string(reinterpret_cast<const char*>(s + 1), s[0]) : ""; }

// Cuts the text at 255 bytes, the most a Pascal length byte can state; out must have room for 256
// bytes.
void PutPString(StringPtr out, const std::string& s)
{
    const size_t n = std::min<size_t>(s.size(), 255);
    out[0] = static_cast<UInt8>(n);
    std::memcpy(out + 1, s.data(), n);
}

void AlertWithText(const std::string& text)
{
    Str255 t;
    PutPString(t, text);
    SetParamText(t, nullptr, nullptr, nullptr);
    RunAlert(520, 0);
}

void FreeTransportWorld()
{
    if (gTransportWorld) DisposeGWorld(gTransportWorld);
    gTransportWorld = nullptr;
}

}  // namespace

// ---- Reading the current style record ----------------------------------------------------------------

UInt16 StyleWord(int offset)
{
    // The last valid offset is the size less 2. The bytes are copied instead of read through a
    // pointer, since an offset may be odd.
    if (offset < 0 || offset + 2 > StyleSize()) return 0;
    UInt16 v;
    std::memcpy(&v, *gCurrentStyle + offset, 2);
    return v;
}

SInt16 StyleShort(int offset) { return static_cast<SInt16>(StyleWord(offset)); }

UInt8 StyleByte(int offset)
{
    if (offset < 0 || offset + 1 > StyleSize()) return 0;
    return static_cast<UInt8>((*gCurrentStyle)[offset]);
}

bool StyleFlag(int offset, unsigned mask) { return (StyleByte(offset) & mask) != 0; }

Rect StyleRect(int offset)
{
    Rect r{0, 0, 0, 0};
    if (offset < 0 || offset + 8 > StyleSize()) return r;
    std::memcpy(&r, *gCurrentStyle + offset, 8);
    return r;
}

void StyleString(int offset, StringPtr out)
{
    if (!out) return;
    out[0] = 0;
    // The field takes 32 bytes: a length byte and up to 31 characters. A length byte of 200 is cut
    // to 31, and out is already an empty string when the field lies outside the record.
    if (offset < 0 || offset + 32 > StyleSize()) return;
    const UInt8* p = reinterpret_cast<const UInt8*>(*gCurrentStyle) + offset;
    const UInt8 n = std::min<UInt8>(p[0], 31);
    out[0] = n;
    std::memcpy(out + 1, p + 1, n);
}

bool SchemeColor(int n, RGBColor* out)
{
    // Each 8-bit component is doubled into 16 bits, so 0x80 becomes 0x8080 and 0xFF becomes
    // 0xFFFF. When there is no such colour, out keeps its value, which SchemeForeColor relies on
    // for its fallback.
    const UInt8* c = GetSchemeColor(n);
    if (!c || !out) return false;
    *out = RGBColor{static_cast<UInt16>(c[0] << 8 | c[0]), static_cast<UInt16>(c[1] << 8 | c[1]),
                    static_cast<UInt16>(c[2] << 8 | c[2])};
    return true;
}

void SchemeForeColor(int n, RGBColor fallback)
{
    SchemeColor(n, &fallback);
    RGBForeColor(&fallback);
}

short TransportWidth()
{
    // A width below 1, which includes the 0 read when no style is loaded, gives the default of
    // 485.
    const SInt16 w = StyleShort(style::kTransportWidth);
    return w < 1 ? 485 : w;
}

short TransportHeight()
{
    const SInt16 h = StyleShort(style::kTransportHeight);
    return h < 1 ? 71 : h;
}

// Gives 1 for the short form, 2 for the extended form and 0 for any other size or a null handle.
// ApplyColorScheme treats 0 as a damaged record.
int StyleSizeKind(Handle style)
{
    const Size size = style && *style ? GetHandleSize(style) : 0;
    return size == style::kShortSize ? 1 : size == style::kExtendedSize ? 2 : 0;
}

// ---- Colour tables ------------------------------------------------------------------------------------

bool LoadSchemeColors(SInt16 id, bool withWindowColors)
{
    // The result tells whether the table had to be completed, not whether loading worked: a full
    // table and a failed load both give false.
    bool extended = false;
    Handle table = nullptr;
    if (Handle stored = GetResourceNoted(kMCOL, id); stored && *stored && GetHandleSize(stored) >= 2) {
        // A copy of the stored table with its count in native order.
        const Size size = GetHandleSize(stored);
        table = NewHandle(size);
        if (table) {
            std::memcpy(*table, *stored, static_cast<size_t>(size));
            const SInt16 count = static_cast<SInt16>(GetBE16(reinterpret_cast<const UInt8*>(*stored)));
            std::memcpy(*table, &count, 2);
        }
        ReleaseResource(stored);
    } else if (Handle clut = GetResourceNoted(kClut, id); clut && *clut && GetHandleSize(clut) >= 8) {
        // An older colour table becomes an 'MCOL' of the same id: the high bytes of its
        // components, and a marker in the entries it lacks.
        const auto* c = reinterpret_cast<const UInt8*>(*clut);
        const Size size = GetHandleSize(clut);
        // A 'clut' stores its entry count less one, hence the + 1. The result is also limited by
        // the data present: a stored 255 in a resource of 808 bytes gives 100 entries, not 256.
        const int entries = std::min<int>(static_cast<SInt16>(GetBE16(c + 6)) + 1, static_cast<int>((size - 8) / 8));
        table = NewHandleClear(kSchemeColorTableSize);
        if (table) {
            auto* t = reinterpret_cast<UInt8*>(*table);
            const SInt16 count = kSchemeColorCount;
            for (int n = 0; n < kSchemeColorCount; ++n) {
                UInt8* e = t + 2 + 4 * n;
                if (n < entries) {
                    // Each 'clut' entry is a value word followed by three 16-bit components, so
                    // bytes 2, 4 and 6 are the high bytes of red, green and blue.
                    const UInt8* src = c + 8 + 8 * n;
                    e[0] = src[2];
                    e[1] = src[4];
                    e[2] = src[6];
                    e[3] = 0;
                } else {
                    e[0] = 0xDE, e[1] = 0xAD, e[2] = 0xC0, e[3] = 0xED;
                }
            }
            // Stored big-endian like every 'MCOL'; the copy in use keeps its count native.
            Handle stored = NewHandle(kSchemeColorTableSize);
            if (stored) {
                std::memcpy(*stored, *table, static_cast<size_t>(kSchemeColorTableSize));
                (*stored)[0] = static_cast<char>(count >> 8);
                (*stored)[1] = static_cast<char>(count & 0xFF);
                // The program's own file never changes: the converted table is kept only where
                // it can be written.
                if (CurResFile() != gAppResFile) {
                    AddResourceNoted(stored, kMCOL, id, reinterpret_cast<ConstStr255Param>("\0"));
                    // Once added, the handle belongs to the resource file and must not be disposed
                    // here. When the add is refused it still belongs to this routine, which frees
                    // it.
                    if (ResError() == noErr)
                        WriteResource(stored);
                    else
                        DisposeHandle(stored);
                } else {
                    DisposeHandle(stored);
                }
            }
            std::memcpy(*table, &count, 2);
        }
        ReleaseResource(clut);
    }
    if (!table) return false;
    SInt16 count = 0;
    std::memcpy(&count, *table, 2);
    // A table that states fewer than 117 colours or is too short is brought to the full size.
    // Bytes past its old end are cleared, so the colours it lacked become black.
    if (count <= 116 || GetHandleSize(table) < kSchemeColorTableSize) {
        const Size old = GetHandleSize(table);
        SetHandleSize(table, kSchemeColorTableSize);
        if (MemError() != noErr) {
            DisposeHandle(table);
            return false;
        }
        if (old < kSchemeColorTableSize)
            std::memset(*table + old, 0, static_cast<size_t>(kSchemeColorTableSize - old));
        count = kSchemeColorCount;
        std::memcpy(*table, &count, 2);
        extended = true;
    }
    // The old table is freed only when the new one is complete, so the failures above leave the
    // colours in use as they were.
    if (gSchemeColorTable) DisposeHandle(gSchemeColorTable);
    gSchemeColorTable = table;
    gSchemeColorTableId = id;
    RGBColor c;
    // A colour the table does not supply leaves the present selection colour in place; the window
    // colours below work the same way.
    if (SchemeColor(46, &c)) gSelectionColor = c;
    if (withWindowColors) {
        if (SchemeColor(122, &c)) gWindowColors[0] = c;
        if (SchemeColor(126, &c)) gWindowColors[1] = c;
    }
    return extended;
}

void LoadStyleIcons(short)
{
    // The scheme's colour icon of the Transport window (the tempo slider's knob).
    if (gTransportIcon) DisposeCIcon(gTransportIcon);
    // Cleared at once, so a scheme with icon id 0 or a failed GetCIcon leaves null and not a
    // handle that has been disposed.
    gTransportIcon = nullptr;
    if (const short id = static_cast<short>(StyleWord(style::kTransportIcon))) gTransportIcon = GetCIcon(id);
}

// ---- The Transport window's layout ----------------------------------------------------------------------

void TransportStyleLayout()
{
    const short picture = static_cast<short>(StyleWord(style::kTransportPicture));
    Rect bounds{0, 0, 0, 0};
    if (picture) {
        GrafPtr savedPort = nullptr;
        GDHandle savedDevice = nullptr;
        // The port and device are saved around the offscreen drawing, so that later drawing does
        // not land in the picture's world. If the drawing fails, that world is dropped altogether.
        GetGWorld(&savedPort, &savedDevice);
        const OSErr e = DrawPictureOffscreen(&gTransportWorld, &bounds, picture);
        SetGWorld(savedPort, savedDevice);
        if (e != noErr) FreeTransportWorld();
    } else {
        FreeTransportWorld();
    }
    if (!gTransportWindow || !gTransportWindow->window) return;
    // The window takes the scheme's size.
    RECT client;
    GetClientRect(gTransportWindow->window, &client);
    // The window is resized only when its client area differs from the scheme's size, or from 485
    // by 71 where the scheme gives none.
    if (client.right != TransportWidth() || client.bottom != TransportHeight())
        SetWindowClientSize(gTransportWindow->window, TransportWidth(), TransportHeight());
}

// ---- Applying -------------------------------------------------------------------------------------------

void ApplyColorScheme(SInt16 id, bool redrawWindows, bool optionsOnly)
{
    const ResFileRefNum saved = UseSchemeResFiles();
    Handle h = GetResourceNoted(kMSTL, id);
    if (!h) {
        UseResFile(saved);
        return;
    }
    if (StyleSizeKind(h) == 0) {
        ShowErrorAlert(reinterpret_cast<ConstStr255Param>(
            "\x3E" "Color Scheme Resource is of incorrect size and cannot be used!"));
        // A damaged scheme is taken out of the file that holds it (never out of the program's).
        const ResFileRefNum home = HomeResFile(h);
        if (home != gAppResFile && home != kResFileNotOpened) {
            // RemoveResource detaches the handle without freeing it, so it is disposed afterwards.
            // A handle that stays in its file is given back with ReleaseResource instead.
            RemoveResource(h);
            UpdateResFile(home);
            DisposeHandle(h);
        } else {
            ReleaseResource(h);
        }
        UseResFile(saved);
        if (gStartupComplete) RefillColorSchemeMenu();
        return;
    }
    if (h == gCurrentSchemeRecord && gCurrentStyle) {
        // The record in use: only the colours are brought up to date.
        LoadSchemeColors(static_cast<SInt16>(StyleWord(style::kColorTable)), true);
        UseResFile(saved);
        return;
    }
    const Size size = GetHandleSize(h);
    // The options alone can be merged only when both records have the extended form, because the
    // offsets used here have to exist in each. The rest of the current layout stays as it is.
    if (optionsOnly && size == style::kExtendedSize && gCurrentStyle && StyleSize() == style::kExtendedSize) {
        UInt8* cur = reinterpret_cast<UInt8*>(*gCurrentStyle);
        const UInt8* src = reinterpret_cast<const UInt8*>(*h);
        std::memcpy(cur + style::kOptions, src + style::kOptions, style::kOptionsSize);
        std::memcpy(cur + style::kOptions2, src + style::kOptions2, style::kOptions2Size);
        std::memcpy(cur + style::kColorTable, src + style::kColorTable, 2);
        std::memcpy(cur + style::kDisplayValue, src + style::kDisplayValue, 2);
        // Takes a single bit from the new record and keeps the other seven: the old bit is masked
        // out, then the new one is put in. The next statement does the same in the other flag
        // byte.
        cur[style::kDrawingFlags2] = static_cast<UInt8>((cur[style::kDrawingFlags2] & ~style::kExtendedOption) |
                                                        (src[style::kDrawingFlags2] & style::kExtendedOption));
        cur[style::kDrawingFlags] = static_cast<UInt8>((cur[style::kDrawingFlags] & ~style::kNewerLook) |
                                                       (src[style::kDrawingFlags] & style::kNewerLook));
    } else if (!optionsOnly || !gCurrentStyle) {
        // The copy is made before the old style is freed, so running out of memory keeps the style
        // in use.
        Handle copy = NewHandle(size);
        if (!copy) {
            ReleaseResource(h);
            UseResFile(saved);
            ReportError(memFullErr);
            return;
        }
        std::memcpy(*copy, *h, static_cast<size_t>(size));
        if (gCurrentStyle) DisposeHandle(gCurrentStyle);
        gCurrentStyle = copy;
    }
    // The resource is not released here, since a later call compares its handle with this one.
    gCurrentSchemeRecord = h;
    gSchemeNewerLook = StyleFlag(style::kDrawingFlags, style::kNewerLook);
    gSchemeExtendedOption = StyleSize() == style::kExtendedSize && StyleFlag(style::kDrawingFlags2, style::kExtendedOption);
    // Must follow the update of gCurrentStyle, because the table's id is read from that copy.
    LoadSchemeColors(static_cast<SInt16>(StyleWord(style::kColorTable)), true);
    UseResFile(saved);
    if (optionsOnly) return;
    // SwitchSkinnedControls receives the earlier setting, and by then gSkinnedControls already
    // holds the new one.
    const bool previousSkinned = gSkinnedControls;
    gSkinnedControls = StyleFlag(style::kSchemeFlags, style::kSkinnedControls);
    SwitchSkinnedControls(previousSkinned);
    TransportStyleLayout();
    // A short record has no display value, so it counts as 0 and the icon size becomes 48.
    const short iconSize = static_cast<short>(StyleSize() == style::kExtendedSize ? StyleShort(style::kDisplayValue) : 0);
    LoadStyleIcons(iconSize > 0 ? iconSize : 48);
    SetFrameBackgroundBrush();
    // The note lanes' keys as the scheme lays them out.
    ApplySchemeKeyLayout();
    RelayoutAllEditorPanes();
    // The windows' selections take the scheme's colour.
    if (gWindowListHead) SetHighlightColours(true);
    if (redrawWindows) {
        if (gMainWindow) InvalidateRect(gMainWindow, nullptr, TRUE);
        RedrawAllWindows();
    }
}

void MarkCurrentColorScheme()
{
    HMENU menu = MenuHandleForId(kColorSchemesMenuId);
    if (!menu) return;
    // Stays empty when the scheme's resource is not found, and then no menu item is checked. Items
    // are matched by name, because the menu text carries no resource id.
    Str255 current{0};
    const ResFileRefNum saved = UseSchemeResFiles();
    if (Handle h = GetResource(kMSTL, gCurrentSchemeId)) {
        ResID id;
        ResType type;
        GetResInfo(h, &id, &type, current);
    }
    UseResFile(saved);
    const int count = GetMenuItemCount(menu);
    for (int item = 1; item <= count; ++item) {
        Str255 text;
        GetMenuItemString(menu, static_cast<SInt16>(item), text);
        SetMenuItemChecked(menu, static_cast<SInt16>(item), current[0] && ComparePStrings(text, current) == 0);
    }
}

void SelectColorScheme(bool redraw, bool flag)
{
    SInt16 id = gCurrentSchemeId;
    // Ids below 130, and 133, are replaced by a default: the wide-screen scheme if the screen is
    // at least 1000 pixels across and that scheme exists, else kGoldenScheme.
    if (id < 130 || id == 133) {
        UpdateScreenBounds();
        const bool wide = gScreenBounds.right - gScreenBounds.left >= 1000;
        id = kGoldenScheme;
        if (wide) {
            // The wide-screen default is used only when it is there; a fresh start never
            // greets the user with a missing-scheme warning.
            const ResFileRefNum saved = UseSchemeResFiles();
            // With loading off, GetResource tells whether the resource exists without reading its
            // data. Loading must be turned on again straight away, since the setting applies to
            // every later resource call.
            SetResLoad(false);
            Handle h = GetResource(kMSTL, kWideScreenScheme);
            SetResLoad(true);
            if (h) {
                id = kWideScreenScheme;
                ReleaseResource(h);
            }
            UseResFile(saved);
        }
    }
    gCurrentSchemeId = id;
    gColourScheme = static_cast<UInt16>(id);
    if (gDisplayFlagByte & kDisplayColour) {
        ApplyColorScheme(id, redraw, flag);
        // When no table or no style is in place after applying, the user is told the id and
        // kGoldenScheme is applied; both id variables are changed first so that they agree with
        // it.
        if (!gSchemeColorTable || !gCurrentStyle) {
            char text[64];
            std::snprintf(text, sizeof text, "Color scheme ID %d, not found", id);
            AlertWithText(text);
            gCurrentSchemeId = kGoldenScheme;
            gColourScheme = kGoldenScheme;
            ApplyColorScheme(kGoldenScheme, redraw, flag);
        }
    }
    MarkCurrentColorScheme();
    if (gMainWindow) RedrawWindow(gMainWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

void LoadStartupColorScheme()
{
    if (gPrefsResFile != kResFileNotOpened) {
        Handle placements = nullptr;
        // The scheme id is the word at bytes 576 and 577, so the record must have at least 578
        // bytes. A stored 0 leaves gCurrentSchemeId as it is.
        if (ReadBMIDResource(&placements, 193) && GetHandleSize(placements) >= 578) {
            SInt16 id;
            std::memcpy(&id, *placements + 576, 2);
            if (id) gCurrentSchemeId = id;
        }
        if (placements) DisposeHandle(placements);
    }
    // Must come before SelectColorScheme, whose search starts in the add-on file once that is
    // open. Opening makes the add-on file current, so the program's own file is selected again
    // afterwards.
    OpenAddOnFile();
    UseAppResFile();
    SelectColorScheme(false, gColorSchemeOption);
}

// ---- The add-on file --------------------------------------------------------------------------------------

void AddOnFolderPath(char* out, size_t size)
{
    // Imported schemes are the user's own data: they live in the per-user data folder.
    char path[260];
    MakeAppDataPath(path, 0x23, "");
    std::snprintf(out, size, "%s", path);
}

namespace {

bool MakeFolders(const std::string& path)
{
    // Creates one level at a time: "/a/b" makes "/a" and then "/a/b". Starting at 1 skips the
    // leading slash, and a folder that already exists counts as made. New folders are open to
    // their owner alone.
    for (size_t i = 1; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '/') {
            const std::string part = path.substr(0, i);
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
    return true;
}

bool AddOnFileSpec(FSSpec* spec)
{
    char folder[260];
    AddOnFolderPath(folder, sizeof folder);
    if (!*folder || !MakeFolders(folder)) return false;
    const std::string path = std::string(folder) + kAddOnFileName;
    const OSErr e = NativePathNameToFSSpec(path.c_str(), spec, 0);
    // A file that is not there yet is accepted too, because OpenAddOnFile creates it from this
    // spec.
    return e == noErr || e == fnfErr;
}

}  // namespace

OSErr OpenAddOnFile()
{
    // Whether the file was already open or is opened now, success leaves it as the current
    // resource file. Callers that need the earlier one must save it first.
    if (gAddOnResFile != kResFileNotOpened) {
        UseResFile(gAddOnResFile);
        return noErr;
    }
    // Opened after the preferences, so that a search from it runs through both.
    UsePrefsResFile();
    FSSpec spec{};
    if (!AddOnFileSpec(&spec)) return dirNFErr;
    ResFileRefNum ref = FSpOpenResFile(&spec, fsRdWrPerm);
    if (ref == kResFileNotOpened) {
        const OSErr why = ResError();
        // Only a missing file is made new; a damaged one is left for the user to look at.
        if (why != fnfErr && why != eofErr) return why;
        FSpCreateResFile(&spec, FourCharCode("VLTx"), FourCharCode("rsrc"), 0);
        ref = FSpOpenResFile(&spec, fsRdWrPerm);
        if (ref == kResFileNotOpened) return ResError();
    }
    gAddOnResFile = ref;
    UseResFile(ref);
    // Old 'clut' tables are cleared out when the file is opened, as its colour tables are kept in
    // the 'MCOL' form.
    RemoveAllResources(kClut);
    return noErr;
}

void CloseAddOnFile()
{
    if (gAddOnResFile == kResFileNotOpened) return;
    CloseResFile(gAddOnResFile);
    gAddOnResFile = kResFileNotOpened;
}

// Works on the current resource file alone, so the caller must select the right one first. Each
// removal brings up the next resource of that name, and the loop ends when none is left. The guard
// bounds the loop at 4096 rounds.
void RemoveNamedResources(ResType type, ConstStr255Param name)
{
    for (int guard = 0; guard < 4096; ++guard) {
        Handle h = Get1NamedResource(type, name);
        if (!h) return;
        // Globals that hold this handle are cleared before it is disposed, so none is left
        // pointing at freed memory.
        if (h == gSchemeColorTable) gSchemeColorTable = nullptr;
        if (type == kMCOL) {
            ResID id;
            ResType t;
            Str255 n;
            GetResInfo(h, &id, &t, n);
            if (id == gSchemeColorTableId) gSchemeColorTableId = 0;
        }
        if (h == gCurrentSchemeRecord) gCurrentSchemeRecord = nullptr;
        RemoveResource(h);
        // A resource that cannot be removed would be found again on the next round, so the loop
        // stops here.
        if (ResError() != noErr) return;
        DisposeHandle(h);
    }
}

void RemoveAllResources(ResType type)
{
    for (int guard = 0; guard < 4096; ++guard) {
        // The index is 1 each time, because the remaining resources move down after a removal;
        // counting upwards would skip every second one.
        Handle h = Get1IndResource(type, 1);
        if (!h) return;
        if (h == gCurrentSchemeRecord) gCurrentSchemeRecord = nullptr;
        RemoveResource(h);
        if (ResError() != noErr) return;
        DisposeHandle(h);
    }
}

SInt16 UniqueStyleId(ResType type, ConstStr255Param name)
{
    // An empty name has no id of its own; and an id that is taken is never handed out again,
    // so that no scheme hides another.
    if (!name || name[0] == 0) return 0;
    // The search starts from the sum of the name's bytes, so the same name begins at the same id:
    // "AB" gives 65 + 66 = 131, and the first try is kFirstAddOnStyleId + 131.
    long h = 0;
    for (int i = 1; i <= name[0]; ++i) h += name[i];
    SetResLoad(false);
    SInt16 found = 0;
    for (long tries = 0; tries < 22762; ++tries) {
        const SInt16 id = static_cast<SInt16>(h % 22762 + kFirstAddOnStyleId);
        // GetResource searches the files below the current one as well, so ids used there count as
        // taken.
        Handle existing = GetResource(type, id);
        if (!existing) {
            found = id;
            break;
        }
        // A step past 0x7FFF starts again from 0. A sum of 40000 tries 40000 % 22762 = 17238
        // first, then 0, 1 and so on.
        h = h + 1 > 0x7FFF ? 0 : h + 1;
    }
    SetResLoad(true);
    return found;
}

// ---- Style pictures -----------------------------------------------------------------------------------------

namespace {

// A picture named by a scheme file: a bare file name inside the scheme file's own folder.
bool PictureInFolder(const std::string& folder, const std::string& name, std::string* path)
{
    // A name with a separator or a zero byte, and the two dot names, are refused before the disk
    // is consulted.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
        return false;
    char realFolder[PATH_MAX], realFile[PATH_MAX];
    const std::string candidate = folder + "/" + name;
    // Both paths are resolved, so a symbolic link inside the folder is judged by the file it leads
    // to.
    if (!realpath(folder.c_str(), realFolder) || !realpath(candidate.c_str(), realFile)) return false;
    // The closing slash makes the comparison stop at a folder boundary: with "/a/b/" as the base,
    // "/a/bc/x" does not match.
    const std::string base = std::string(realFolder) + "/";
    if (std::strncmp(realFile, base.c_str(), base.size()) != 0) return false;
    struct stat st;
    if (stat(realFile, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *path = realFile;
    return true;
}

OSErr CopyFileBytes(const std::string& from, const std::string& to, bool replace)
{
    std::ifstream in(from, std::ios::binary);
    if (!in) return fnfErr;
    struct stat st;
    // Without replace, an existing target is reported before anything is written, which lets
    // CopyStyleJpeg ask the user.
    if (!replace && stat(to.c_str(), &st) == 0) return dupFNErr;
    // The bytes go to a temporary file beside the target, and the rename puts it in place in one
    // step, so the target never holds half a picture. The inner block closes the stream before the
    // rename.
    const std::string temp = to + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return ioErr;
        out << in.rdbuf();
        // Inserting from an empty source sets the stream's fail bit too, so an empty picture file
        // ends in ioErr.
        if (!out) {
            unlink(temp.c_str());
            return ioErr;
        }
    }
    chmod(temp.c_str(), 0600);
    if (rename(temp.c_str(), to.c_str()) != 0) {
        unlink(temp.c_str());
        return ioErr;
    }
    return noErr;
}

}  // namespace

// Returns the id given to the picture, 0 when the user declines to overwrite, or a negative error.
// The importer takes only a negative result as a failure.
SInt32 CopyStyleJpeg(const char* folder, const char* fileName, ConstStr255Param schemeName)
{
    std::string source;
    if (!folder || !fileName || !PictureInFolder(folder, fileName, &source)) return fnfErr;
    Str255 key;
    PutPString(key, fileName);
    // The id is derived from the picture's file name, not from the scheme's, so the pictures of
    // one scheme start their search at different ids.
    const SInt16 id = UniqueStyleId(kJpeg, key);
    if (id == 0) return dupFNErr;
    char target[260];
    BuildJpegPath(target, id, true);
    const std::string targetFolder = std::string(target).substr(0, std::string(target).rfind('/'));
    if (!MakeFolders(targetFolder)) return dirNFErr;
    OSErr e = CopyFileBytes(source, target, false);
    // Any failed first copy leads to the question, not just a file that exists; a second failure
    // is returned without asking again.
    if (e != noErr) {
        char question[600];
        std::snprintf(question, sizeof question, "Err #%d copying %s to %s. Try to overwrite?", e, source.c_str(),
                      target);
        if (MessageBoxA(gMainWindow, question, "File Exists", MB_YESNO | MB_ICONWARNING | MB_SYSTEMMODAL) != IDYES)
            return 0;
        e = CopyFileBytes(source, target, true);
        if (e != noErr) return e;
    }
    // The resource holds no image, just a tag at the start of a cleared record. The image stays in
    // the file whose path is built from the same id.
    Handle record = NewHandleClear(kSkinPictureRecordSize);
    if (!record) return memFullErr;
    const UInt32 tag = kSkinPictureTag;
    std::memcpy(*record, &tag, 4);
    // The resource bears the scheme's name, which is how DeleteStyleJpegs later finds all the
    // pictures of one scheme.
    AddResourceNoted(record, kJpeg, id, schemeName);
    if (ResError() != noErr) {
        const OSErr why = ResError();
        DisposeHandle(record);
        return why;
    }
    return id;
}

void DeleteStyleJpegs(ConstStr255Param schemeName)
{
    int failures = 0;
    OSErr last = noErr;
    for (int guard = 0; guard < 4096; ++guard) {
        Handle h = Get1NamedResource(kJpeg, schemeName);
        if (!h) break;
        ResID id;
        ResType type;
        Str255 name;
        GetResInfo(h, &id, &type, name);
        char path[260];
        BuildJpegPath(path, id, true);
        // A picture file that is already gone is no failure. Any other error is counted, but the
        // resource is still removed and the loop goes on.
        if (unlink(path) != 0 && errno != ENOENT) {
            ++failures;
            last = ioErr;
        }
        RemoveResource(h);
        // Unlike a file that cannot be deleted, a resource that stays would come up again at once,
        // so this ends the loop.
        if (ResError() != noErr) {
            ++failures;
            last = ResError();
            break;
        }
        DisposeHandle(h);
    }
    if (failures) {
        char text[300];
        std::snprintf(text, sizeof text, "%d errors including #%d while deleting style jpegs for \"%s\" scheme",
                      failures, last, MacRomanToUtf8(PString(schemeName)).c_str());
        AlertWithText(text);
    }
}

void ReportSchemeParseError(int line, int message)
{
    // Indexed by the message number of SchemeParseError. Number 0 marks text that is not a scheme,
    // which the importer does not report.
    static const char* const kMessages[] = {"",
                                            "parsed passed size of color scheme",
                                            "rect parameter error",
                                            "curly bracket expected",
                                            "unknown keyword",
                                            "scheme name expected",
                                            "no free resource id for the scheme"};
    const char* what = message >= 1 && message <= 6 ? kMessages[message] : "";
    char text[200];
    std::snprintf(text, sizeof text, "Color scheme parsing Error on line %d, %s", line, what);
    AlertWithText(text);
}

// ---- Scheme text files ----------------------------------------------------------------------------------------

namespace {

// The quoted mark is kept because the parser depends on it: a quoted RSID value is a picture's
// file name, an unquoted one is a number.
struct Token {
    std::string text;
    bool quoted = false;
    int line = 1;
};

// Blanks, tabs, line feeds and carriage returns separate tokens; a quoted string is one token.
std::vector<Token> Tokenize(const char* text, size_t length)
{
    std::vector<Token> tokens;
    int line = 1;
    size_t i = 0;
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (i < length) {
        const char c = text[i];
        // A carriage return followed by a line feed counts as one line: the return is counted and
        // the feed after it is skipped.
        if (c == '\r' || (c == '\n' && (i == 0 || text[i - 1] != '\r'))) ++line;
        if (isBlank(c) || c == '\0') {
            ++i;
            continue;
        }
        // An unquoted token runs to the next blank, quote or zero byte. So "BB01 = 1" gives three
        // tokens, while "BB01=1" gives one that the parser does not know.
        Token t;
        t.line = line;
        if (c == '"') {
            t.quoted = true;
            ++i;
            while (i < length && text[i] != '"' && text[i] != '\r' && text[i] != '\n') t.text += text[i++];
            // A quoted string also ends at the end of its line, so a forgotten closing quote does
            // not swallow the lines after it.
            if (i < length && text[i] == '"') ++i;
        } else {
            while (i < length && !isBlank(text[i]) && text[i] != '"' && text[i] != '\0') t.text += text[i++];
        }
        tokens.push_back(std::move(t));
    }
    return tokens;
}

bool ParseNumber(const std::string& s, long* out)
{
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    // Text after the digits is accepted, so "12," gives 12. No digits at all, or a number too
    // large for a long, gives false and leaves out as it was.
    const long v = std::strtol(s.c_str(), &end, 10);
    if (end == s.c_str() || errno != 0) return false;
    *out = v;
    return true;
}

bool IsBitKeyword(const std::string& k, int* width)
{
    // The form is "BB" or "WB" and two digits for the width in bits: "BB03" gives 3, and "BB00" is
    // refused.
    if (k.size() != 4 || !((k[0] == 'B' && k[1] == 'B') || (k[0] == 'W' && k[1] == 'B'))) return false;
    if (!std::isdigit(static_cast<unsigned char>(k[2])) || !std::isdigit(static_cast<unsigned char>(k[3])))
        return false;
    *width = (k[2] - '0') * 10 + (k[3] - '0');
    return *width > 0;
}

// The record being filled: a byte cursor and a bit position within the current byte.
struct Filler {
    // Starts zeroed at the full extended size, so fields the text does not reach stay 0 and even a
    // short scheme yields an extended record.
    std::vector<UInt8> record = std::vector<UInt8>(style::kExtendedSize, 0);
    size_t at = 0;
    int bit = 0;
    // Leaves a partly used byte before a whole field is written. After three single bits in byte 0
    // the next DBYT goes to byte 1; a cursor already on a boundary does not move.
    void AlignToByte()
    {
        if (bit) {
            ++at;
            bit = 0;
        }
    }
    bool Room(size_t n) const { return at + n <= record.size(); }
};

}  // namespace

// Expects the tag, a quoted name, an opening brace, the fields, an optional CLUT part with its
// colours, and a closing brace. The fields carry no offsets: each lands where the widths before it
// have moved the cursor, so leaving one out shifts all that follow. A false result comes with a
// line and message number in error, and out->record is filled only on success.
bool ParseColorSchemeText(const char* text, size_t length, ParsedColorScheme* out, SchemeParseError* error)
{
    SchemeParseError ignored;
    if (!error) error = &ignored;
    *error = SchemeParseError{1, 0};
    if (!out || (!text && length)) return false;
    const std::vector<Token> tokens = text ? Tokenize(text, length) : std::vector<Token>{};
    auto fail = [&](int line, int message) {
        error->line = line;
        error->message = message;
        return false;
    };
    if (tokens.empty() || tokens[0].text != kSchemeTag) return fail(1, 0);
    size_t k = 1;
    // The scheme's name: the next quoted string. A scheme needs one, or nothing could choose it.
    while (k < tokens.size() && !tokens[k].quoted) ++k;
    if (k >= tokens.size() || tokens[k].text.empty() || tokens[k].text.size() > 255)
        return fail(k < tokens.size() ? tokens[k].line : tokens.back().line, 5);
    *out = ParsedColorScheme{};
    out->name = tokens[k].text;
    out->nameLine = tokens[k].line;
    ++k;
    if (k >= tokens.size() || tokens[k].text != "{") return fail(k < tokens.size() ? tokens[k].line : out->nameLine, 3);
    ++k;
    Filler f;
    bool colourTable = false;
    while (k < tokens.size()) {
        const Token& key = tokens[k];
        if (key.text == "}") break;
        // A field with a value takes three tokens: keyword, "=" and value. A bit keyword without
        // "=" just skips its bits.
        const bool hasValue = k + 1 < tokens.size() && tokens[k + 1].text == "=";
        const Token* value = hasValue && k + 2 < tokens.size() ? &tokens[k + 2] : nullptr;
        int bits = 0;
        if (IsBitKeyword(key.text, &bits)) {
            if (hasValue) {
                if (!value || !f.Room(1)) return fail(key.line, 1);
                long v = 0;
                // Text that is no number leaves v at 0 and so clears the bit. One bit is written
                // whatever the width; "BB04 = 1" sets the bit at the cursor and then moves on by
                // four.
                ParseNumber(value->text, &v);
                if (v)
                    f.record[f.at] |= static_cast<UInt8>(1u << f.bit);
                else
                    f.record[f.at] &= static_cast<UInt8>(~(1u << f.bit));
                k += 3;
            } else {
                ++k;
            }
            // Bits past the eighth carry into the following bytes: bit 6 with a width of 3 gives
            // 9, which is bit 1 of the next byte.
            f.bit += bits;
            f.at += static_cast<size_t>(f.bit / 8);
            f.bit %= 8;
            continue;
        }
        // CLUT ends the fields. With "=" two tokens are skipped, otherwise one, so k then stands
        // on the first colour.
        if (key.text == "CLUT") {
            colourTable = true;
            k += hasValue ? 2 : 1;
            break;
        }
        f.AlignToByte();
        if (!hasValue || !value) return fail(key.line, 4);
        if (key.text == "RSID") {
            if (!f.Room(2)) return fail(key.line, 1);
            if (value->quoted) {
                // Only the file name and its offset are noted here; the two bytes stay 0 until the
                // import knows the picture's id.
                out->pictures.emplace_back(value->text, f.at);
            } else {
                long v = 0;
                if (!ParseNumber(value->text, &v)) return fail(key.line, 4);
                // The number keeps its low 16 bits, so negative values can be written too: -1 is
                // stored as 0xFFFF.
                const UInt16 w = static_cast<UInt16>(v);
                std::memcpy(&f.record[f.at], &w, 2);
            }
            f.at += 2;
            k += 3;
        } else if (key.text == "RECT") {
            if (!f.Room(8)) return fail(key.line, 1);
            // "(a, b, c, d)" may run over several tokens, up to its closing parenthesis.
            std::string joined;
            size_t j = k + 2;
            for (; j < tokens.size(); ++j) {
                joined += tokens[j].text + " ";
                if (tokens[j].text.find(')') != std::string::npos) break;
            }
            SInt16 v[4];
            // Whatever stands between the numbers is skipped, so "(0, 0, 71, 485)" gives 0, 0, 71,
            // 485 in the order written. Fewer than four numbers, or a missing parenthesis, is a
            // rect error.
            int got = 0;
            const char* p = joined.c_str();
            while (*p && got < 4) {
                while (*p && *p != ')' && !(std::isdigit(static_cast<unsigned char>(*p)) || *p == '-')) ++p;
                if (!*p || *p == ')') break;
                char* numberEnd = nullptr;
                const long n = std::strtol(p, &numberEnd, 10);
                if (numberEnd == p) break;
                v[got++] = static_cast<SInt16>(n);
                p = numberEnd;
            }
            if (got < 4 || joined.find('(') == std::string::npos || j >= tokens.size()) return fail(key.line, 2);
            std::memcpy(&f.record[f.at], v, 8);
            f.at += 8;
            // Goes on after the token with the closing parenthesis, however many tokens the
            // rectangle took.
            k = j + 1;
        } else if (key.text == "DWRD") {
            if (!f.Room(2)) return fail(key.line, 1);
            long v = 0;
            if (!ParseNumber(value->text, &v)) return fail(key.line, 4);
            const UInt16 w = static_cast<UInt16>(v);
            std::memcpy(&f.record[f.at], &w, 2);
            f.at += 2;
            k += 3;
        } else if (key.text == "DBYT") {
            if (!f.Room(1)) return fail(key.line, 1);
            long v = 0;
            if (!ParseNumber(value->text, &v)) return fail(key.line, 4);
            f.record[f.at] = static_cast<UInt8>(v);
            f.at += 1;
            k += 3;
        } else if (key.text == "ST31") {
            if (!f.Room(32)) return fail(key.line, 1);
            // Cut to 31 characters, which with the length byte fill the 32 bytes. Unused bytes
            // stay 0 from the cleared record.
            const std::string str = value->text.substr(0, 31);
            f.record[f.at] = static_cast<UInt8>(str.size());
            std::memcpy(&f.record[f.at + 1], str.data(), str.size());
            f.at += 32;
            k += 3;
        } else {
            return fail(key.line, 4);
        }
    }
    // The colour table: up to 117 tokens "#RRGGBB"; the text ends with its closing brace.
    out->table.assign(static_cast<size_t>(kSchemeColorTableSize), 0);
    // The count is written high byte first, because this table is stored as an 'MCOL' resource
    // without further conversion. It states the full number even if the text lists fewer colours;
    // those left out stay 0.
    out->table[0] = static_cast<UInt8>(kSchemeColorCount >> 8);
    out->table[1] = static_cast<UInt8>(kSchemeColorCount & 0xFF);
    int colours = 0;
    if (colourTable) {
        while (k < tokens.size() && colours < kSchemeColorCount && !tokens[k].text.empty() &&
               tokens[k].text[0] == '#') {
            const std::string& hex = tokens[k].text;
            char* hexEnd = nullptr;
            const unsigned long v = std::strtoul(hex.c_str() + 1, &hexEnd, 16);
            // A colour is exactly "#" and six hex digits: "#3366CC" gives the bytes 0x33, 0x66 and
            // 0xCC. The first digit is tested by itself because strtoul would also accept a sign
            // there.
            if (hex.size() != 7 || *hexEnd || !std::isxdigit(static_cast<unsigned char>(hex[1])))
                return fail(tokens[k].line, 4);
            UInt8* e = &out->table[static_cast<size_t>(2 + 4 * colours)];
            e[0] = static_cast<UInt8>(v >> 16);
            e[1] = static_cast<UInt8>(v >> 8);
            e[2] = static_cast<UInt8>(v);
            ++colours;
            ++k;
        }
    }
    // One colour too many also ends here, since the loop stops at kSchemeColorCount and the next
    // token is then not the closing brace.
    if (k >= tokens.size() || tokens[k].text != "}") return fail(k < tokens.size() ? tokens[k].line : tokens.back().line, 3);
    out->record = std::move(f.record);
    return true;
}

OSErr ImportColorSchemeText(const char* text, size_t length, const char* folder, SchemeImportContext* context)
{
    if (!text || !context) return paramErr;
    // The whole text is parsed before the add-on file is opened, so a damaged scheme file leaves
    // the stored schemes as they are.
    ParsedColorScheme scheme;
    SchemeParseError error;
    if (!ParseColorSchemeText(text, length, &scheme, &error)) {
        // A file that is no scheme at all is passed over; a damaged scheme is reported.
        if (error.message) ReportSchemeParseError(error.line, error.message);
        context->result = paramErr;
        return paramErr;
    }
    const ResFileRefNum savedFile = CurResFile();
    if (OpenAddOnFile() != noErr) {
        context->result = ioErr;
        return ioErr;
    }
    // Every return after the add-on file is opened goes through this, because opening it changed
    // the current resource file.
    auto done = [&](OSErr e) {
        UseResFile(savedFile);
        context->result = e;
        return e;
    };
    Str255 name;
    PutPString(name, scheme.name);
    // A factory scheme of that name keeps it.
    {
        const ResFileRefNum here = CurResFile();
        Handle factory = nullptr;
        if (gAppResFile != kResFileNotOpened) {
            // Get1NamedResource looks in the current file alone, so the program's file is made
            // current for this one question and the add-on file is selected again after it.
            UseResFile(gAppResFile);
            factory = Get1NamedResource(kMSTL, name);
        }
        UseResFile(here);
        if (factory) {
            char alert[400];
            std::snprintf(alert, sizeof alert,
                          "Color scheme \"%s\" already exists as a factory preset. Use a different name for add on "
                          "style!",
                          MacRomanToUtf8(scheme.name).c_str());
            AlertWithText(alert);
            return done(dupFNErr);
        }
    }
    // An add-on scheme of that name keeps its id when it has the extended form.
    SInt16 styleId = 0;
    if (Handle old = Get1NamedResource(kMSTL, name)) {
        if (GetHandleSize(old) == style::kExtendedSize) {
            ResID id;
            ResType type;
            Str255 n;
            GetResInfo(old, &id, &type, n);
            // Keeping the id means that a scheme chosen earlier by its id is still found after it
            // has been imported again.
            styleId = id;
        }
        ReleaseResource(old);
    }
    // The scheme replaces its older self, pictures and all.
    DeleteStyleJpegs(name);
    for (const auto& [file, offset] : scheme.pictures) {
        const SInt32 id = CopyStyleJpeg(folder, file.c_str(), name);
        if (id < 0) {
            ReportError(id);
            return done(static_cast<OSErr>(id));
        }
        // The id goes into the two bytes that the parser left at 0 for this picture. An id of 0,
        // from a declined overwrite, leaves them at 0.
        const UInt16 w = static_cast<UInt16>(id);
        std::memcpy(&scheme.record[offset], &w, 2);
    }
    // The old tables go before a new id is sought, so that the id they held is free and can be
    // given out again.
    RemoveNamedResources(kMCOL, name);
    const SInt16 tableId = UniqueStyleId(kMCOL, name);
    if (tableId == 0) {
        ReportSchemeParseError(scheme.nameLine, 6);
        return done(dupFNErr);
    }
    const UInt16 tableWord = static_cast<UInt16>(tableId);
    // The table's id must be in the record before the record is copied into its resource below, as
    // it is the only link between the two.
    std::memcpy(&scheme.record[style::kColorTable], &tableWord, 2);
    Handle mcol = NewHandle(kSchemeColorTableSize);
    if (!mcol) return done(memFullErr);
    std::memcpy(*mcol, scheme.table.data(), scheme.table.size());
    AddResourceNoted(mcol, kMCOL, tableId, name);
    // After a successful add the handle belongs to the add-on file; it is disposed here only when
    // the add was refused.
    if (ResError() != noErr) {
        const OSErr e = ResError();
        DisposeHandle(mcol);
        ReportError(e);
        return done(e);
    }
    RemoveNamedResources(kMSTL, name);
    // A new id is needed when no scheme of this name existed, or when the old one had the short
    // form.
    if (styleId == 0) styleId = UniqueStyleId(kMSTL, name);
    if (styleId == 0) {
        ReportSchemeParseError(scheme.nameLine, 6);
        return done(dupFNErr);
    }
    Handle record = NewHandle(style::kExtendedSize);
    if (!record) return done(memFullErr);
    std::memcpy(*record, scheme.record.data(), scheme.record.size());
    AddResourceNoted(record, kMSTL, styleId, name);
    if (ResError() != noErr) {
        const OSErr e = ResError();
        DisposeHandle(record);
        ReportError(e);
        return done(e);
    }
    // The changes are written to disk here, and the scheme is counted as imported only after that
    // has succeeded.
    UpdateResFile(gAddOnResFile);
    if (ResError() != noErr) {
        const OSErr e = ResError();
        ReportError(e);
        return done(e);
    }
    ++context->imported;
    return done(noErr);
}

OSErr ImportColorSchemeFile(SchemeImportContext* context)
{
    if (!context) return paramErr;
    // The name field is read as a Pascal string holding the whole path, so a path can have at most
    // 255 bytes.
    const std::string path(reinterpret_cast<const char*>(context->file.name + 1), context->file.name[0]);
    // The last four characters are compared exactly, in capitals, and no dot is asked for.
    if (path.size() < 4 || path.compare(path.size() - 4, 4, kSchemeSuffix) != 0) {
        context->result = paramErr;
        return paramErr;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        context->result = fnfErr;
        return fnfErr;
    }
    // Scheme files are small text files; anything beyond a megabyte is not one.
    std::string text;
    text.resize(1 << 20);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A longer file is not refused but cut after 1048576 bytes; it then parses only if the
    // scheme's closing brace came before the cut.
    text.resize(static_cast<size_t>(in.gcount()));
    // Pictures are looked for beside the scheme file. A path without a slash means the current
    // directory.
    const std::string folder = path.rfind('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
    return ImportColorSchemeText(text.data(), text.size(), folder.c_str(), context);
}

// ---- Export --------------------------------------------------------------------------------------------------

OSErr ExportColorSchemeFile(SInt16 id, const char* path)
{
    if (!path) return paramErr;
    const ResFileRefNum saved = UseSchemeResFiles();
    Handle h = GetResourceNoted(kMSTL, id);
    if (!h || StyleSizeKind(h) == 0) {
        UseResFile(saved);
        return resNotFound;
    }
    ResID rid;
    ResType type;
    Str255 name;
    GetResInfo(h, &rid, &type, name);
    // The record is copied out so that the resource can be released and the earlier file selected
    // before any text is built.
    std::vector<UInt8> record(reinterpret_cast<UInt8*>(*h), reinterpret_cast<UInt8*>(*h) + GetHandleSize(h));
    ReleaseResource(h);
    std::vector<UInt8> colours;
    // The table's id is in bytes 2 and 3, low byte first as the loaded record is in native order:
    // 0x10 and 0x27 give 10000.
    const UInt16 tableId = record.size() >= 4 ? static_cast<UInt16>(record[2] | record[3] << 8) : 0;
    if (Handle t = GetResourceNoted(kMCOL, static_cast<ResID>(tableId)); t && *t) {
        colours.assign(reinterpret_cast<UInt8*>(*t), reinterpret_cast<UInt8*>(*t) + GetHandleSize(t));
        ReleaseResource(t);
    }
    UseResFile(saved);
    // Appended piece by piece: g++ 12 at -O2 takes the chain of + for a copy past a short string.
    std::string out(kSchemeTag);
    out += "\n\"";
    out += PString(name);
    out += "\"\n{\n";
    char line[96];
    const int size = static_cast<int>(record.size());
    int at = 0;
    while (at < size) {
        // The kind of each offset decides the keyword, so that the parser, which goes by widths
        // alone, puts each value back at the same place.
        const style::ByteOrderKind kind = style::ByteOrderAt(at, size);
        if (kind == style::ByteOrderKind::BitsByte) {
            // Written from the lowest bit up, the order in which the parser fills a byte: 0x05
            // becomes 1, 0, 1 and then five zeros.
            for (int bit = 0; bit < 8; ++bit) {
                std::snprintf(line, sizeof line, "BB01 = %d\n", (record[static_cast<size_t>(at)] >> bit) & 1);
                out += line;
            }
            ++at;
        } else if (kind == style::ByteOrderKind::WordByte && at + 2 <= size) {
            UInt16 w;
            std::memcpy(&w, &record[static_cast<size_t>(at)], 2);
            std::snprintf(line, sizeof line, "DWRD = %u\n", w);
            out += line;
            at += 2;
        } else if ((at == style::kCounterFontName || at == style::kFontName) && at + 32 <= size &&
                   record[static_cast<size_t>(at)] <= 31 &&
                   std::none_of(&record[static_cast<size_t>(at + 1)], &record[static_cast<size_t>(at + 1)] + record[static_cast<size_t>(at)],
                                [](UInt8 c) { return c == '"' || c < 32; }) &&
                   std::all_of(&record[static_cast<size_t>(at + 1)] + record[static_cast<size_t>(at)], &record[static_cast<size_t>(at + 32)],
                               [](UInt8 c) { return c == 0; })) {
            // The string form is used only if it reads back to the same 32 bytes: at most 31
            // characters, no quote or control character, and zeros after the text. Otherwise the
            // field is written byte by byte as DBYT.
            out += "ST31 = \"" + std::string(reinterpret_cast<const char*>(&record[static_cast<size_t>(at + 1)]), record[static_cast<size_t>(at)]) + "\"\n";
            at += 32;
        } else {
            std::snprintf(line, sizeof line, "DBYT = %u\n", record[static_cast<size_t>(at)]);
            out += line;
            ++at;
        }
    }
    out += "CLUT\n";
    // The count in the resource is big-endian. It is limited to kSchemeColorCount, and the loop
    // also stops where the data ends, whatever the count states.
    const int count = colours.size() >= 2 ? std::min<int>(GetBE16(colours.data()), kSchemeColorCount) : 0;
    for (int n = 0; n < count && 2 + 4 * static_cast<size_t>(n) + 3 <= colours.size(); ++n) {
        const UInt8* e = &colours[static_cast<size_t>(2 + 4 * n)];
        std::snprintf(line, sizeof line, "#%02X%02X%02X\n", e[0], e[1], e[2]);
        out += line;
    }
    out += "}\n";
    // Written beside the target and then renamed, so a failed export does not leave a half-written
    // file under the chosen name.
    const std::string temp = std::string(path) + ".part";
    {
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        if (!file) return ioErr;
        file << out;
        if (!file) {
            unlink(temp.c_str());
            return ioErr;
        }
    }
    if (rename(temp.c_str(), path) != 0) {
        unlink(temp.c_str());
        return ioErr;
    }
    return noErr;
}

// ---- Stored schemes ----------------------------------------------------------------------------------------------

void ResetStoredStyles()
{
    const ResFileRefNum saved = CurResFile();
    if (OpenAddOnFile() != noErr) return;
    RemoveAllResources(kMSTL);
    RemoveAllResources(kMCOL);
    for (int guard = 0; guard < 4096; ++guard) {
        Handle h = Get1IndResource(kJpeg, 1);
        if (!h) break;
        ResID id;
        ResType type;
        Str255 name;
        GetResInfo(h, &id, &type, name);
        char picture[260];
        // The picture's path is built from the resource's id, so its file has to be deleted before
        // the record that holds the id is gone.
        BuildJpegPath(picture, id, true);
        unlink(picture);
        RemoveResource(h);
        if (ResError() != noErr) break;
        DisposeHandle(h);
    }
    // The removals are written to disk before the caller's resource file is selected again.
    UpdateResFile(gAddOnResFile);
    UseResFile(saved);
}

int ImportStoredColorSchemes()
{
    char folder[260];
    MakeAppDataPath(folder, 0x23, kSchemeFolderName);
    const ResFileRefNum saved = CurResFile();
    UsePrefsResFile();
    // A negative key state means that Alt is held down; the stored schemes are then cleared before
    // the folder is read.
    if (GetKeyState(VK_MENU) < 0) ResetStoredStyles();
    int imported = 0;
    std::vector<std::string> files;
    if (DIR* dir = opendir(folder)) {
        while (dirent* e = readdir(dir)) {
            const std::string n = e->d_name;
            // The name must be longer than the suffix, so a file called just "MSTY" is passed
            // over.
            if (n.size() > 4 && n.compare(n.size() - 4, 4, kSchemeSuffix) == 0) files.push_back(n);
        }
        closedir(dir);
    }
    // readdir gives no fixed order. Sorting makes the result repeatable when two files define the
    // same scheme name, as the later one replaces the earlier.
    std::sort(files.begin(), files.end());
    for (const std::string& n : files) {
        // Each file gets a context of its own, so one that fails does not affect the count or the
        // result of the others.
        SchemeImportContext context;
        const std::string path = std::string(folder) + "/" + n;
        if (NativePathNameToFSSpec(path.c_str(), &context.file, 0) != noErr) continue;
        ImportColorSchemeFile(&context);
        imported += context.imported;
    }
    // With no scheme files in the folder the stored add-on schemes are cleared too, so emptying
    // the folder removes them at the next call.
    if (files.empty()) ResetStoredStyles();
    if (gPrefsResFile != kResFileNotOpened) UpdateResFile(gPrefsResFile);
    UseResFile(saved);
    UseAppResFile();
    return imported;
}
