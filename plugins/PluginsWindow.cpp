/*
 * Shows the plug-in database as a sortable, searchable list and puts the chosen plug-in on a track
 * or an aux bus. The list control is virtual: gOrder maps its rows to database indexes, and
 * PluginsListNotify supplies the cell texts on request. A change of filter or sort reads the
 * selected record first, then rebuilds gOrder, resets the row count and selects the record's new
 * row, because rows move while database indexes stay. The selection itself is a mark bit in the
 * records, not a row number. A rescan moves the indexes as well, so RescanPlugins ties the loaded
 * plug-ins to their records again by path and unique id.
 */
#include "plugins/PluginsWindow.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/toolbox/MacErrors.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacResources.h"
#include "plugins/PluginCache.h"
#include "plugins/PluginChooser.h"
#include "plugins/PluginDatabase.h"
#include "plugins/PluginInstance.h"
#include "shell/DrawingUtilities.h"
#include "shell/ErrorReporter.h"
#include "shell/ListFont.h"
#include "shell/PStrings.h"
#include "shell/PopupMenu.h"
#include "shell/Preferences.h"
#include "shell/SearchFields.h"
#include "shell/WindowGeometry.h"
#include "shell/WindowKinds.h"
#include "songdb/ExplorerReveal.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"

namespace {

// A title's position is its column number, and that number is also the case in PluginColumnText
// and ComparePluginRecords and the key stored in the settings. Reordering titles means changing
// all of these together, and stored settings would then name other columns.
const char* const kColumnTitles[kPluginsColumnCount] = {"Manufacturer", "Plug-In",    "Type",          "Category",
                                                         "Version",      "Discovered", "Instantiations"};

// The three controls stay null until CreatePluginsListControls runs. The functions that sort,
// filter and select test them first, so the order and the selection marks can be worked on without
// a window.
HWND gList = nullptr;
HWND gButton = nullptr;
HWND gField = nullptr;
// Row number to database index. An entry is valid only until the database is searched again, and
// the 16-bit type is the reason BuildOrder stops before index 0xFFFF.
std::vector<UInt16> gOrder;
std::string gFilter;
int gSortColumn = -1;  // -1: the database's own (name) order
// Breaks ties in the sort column; it holds the column that was sorted by before the current one,
// or -1.
int gSecondColumn = -1;
bool gDescending = false;
std::string gTypeAhead;
UInt32 gTypeAheadTicks = 0;
std::string gCellText;

// The record at a database index, null outside the database.
PluginInfo* RecordAt(SInt32 index) { return index >= 0 && index < PluginCount() ? PluginInfoAt(index) : nullptr; }

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes above 127 would be where char is signed.
std::string Lower(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The name is a length-prefixed string that may start with the vendor, and prefixLength counts the
// vendor plus one separating character. For "Acme Synth" with prefixLength 5 this returns the
// first 4 characters, "Acme". A zero prefix, or one longer than the name, gives an empty vendor.
std::string VendorPart(const PluginInfo* r)
{
    if (!r->prefixLength || r->prefixLength > r->name[0]) return std::string();
    return std::string(reinterpret_cast<const char*>(r->name + 1), r->prefixLength - 1u);
}

// The counterpart of VendorPart: it skips the whole prefix with its separator, so "Acme Synth"
// with prefixLength 5 gives "Synth". A prefix longer than the name is ignored and the full name
// returned, which also keeps the subtraction from going below zero.
std::string NamePart(const PluginInfo* r)
{
    const size_t skip = r->prefixLength <= r->name[0] ? r->prefixLength : 0;
    return std::string(reinterpret_cast<const char*>(r->name + 1 + skip), r->name[0] - skip);
}

std::string TypeText(const PluginInfo* r)
{
    char buffer[64] = "";
    PluginTypeName(buffer, sizeof buffer, r);
    return buffer;
}

std::string CategoryText(const PluginInfo* r)
{
    char buffer[64] = "";
    CategoryName(buffer, sizeof buffer, r->category);
    return buffer;
}

// Takes a double so that differences of less than one survive: two lastUse values a quarter of a
// day apart give 0.25 and so 1, where a conversion to int would call them equal.
int Sign(double d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

// Used for comparing only; the Manufacturer column still shows the tag. "Acme[jBridge]" compares
// as "Acme", the 9 being the tag's length.
std::string WithoutBridgeTag(std::string s)
{
    // Plug-ins run through a bridge carry its tag in their vendor's name; they sort among the
    // others.
    if (const size_t at = s.find("[jBridge]"); at != std::string::npos) s.erase(at, 9);
    return s;
}

// The control is given a row count and no texts; the repaint makes it ask for the cells again.
// gOrder must already be rebuilt, since the answers are read from it.
void FillList()
{
    if (!gList) return;
    SendMessageA(gList, LVM_SETITEMCOUNT, gOrder.size(), 0);
    InvalidateRect(gList, nullptr, FALSE);
}

// The placeholder names how many plug-ins there are to search.
void SetPluginsPlaceholder()
{
    if (!gField) return;
    char text[64];
    std::snprintf(text, sizeof text, "Search %d Plugins", static_cast<int>(PluginCount()));
    SetSearchPlaceholder(gField, text);
}

// Returns -1 for a record the filter hides. Passing -1 is fine too: no unsigned entry equals it,
// so "nothing selected" stays that way through a rebuild.
int RowOfRecord(SInt32 index)
{
    for (size_t i = 0; i < gOrder.size(); ++i)
        if (gOrder[i] == index) return static_cast<int>(i);
    return -1;
}

// Moves the mark in the records first and the highlight in the control second, so
// SelectedPluginRecord is right even without a list. Row -1 clears every mark and, because
// LVM_SETITEMSTATE takes -1 to mean all items, every highlight.
void SelectRow(int row)
{
    for (SInt32 i = 0; i < PluginCount(); ++i) PluginInfoAt(i)->capabilities &= static_cast<UInt8>(~kPluginUserMark);
    if (PluginInfo* r = row >= 0 && row < static_cast<int>(gOrder.size()) ? RecordAt(gOrder[static_cast<size_t>(row)]) : nullptr)
        r->capabilities |= kPluginUserMark;
    if (!gList) return;
    LVITEMA item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = row >= 0 ? LVIS_SELECTED | LVIS_FOCUSED : 0;
    SendMessageA(gList, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    if (row >= 0) SendMessageA(gList, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
}

void ShowSortArrow()
{
    if (!gList) return;
    // Every title is written again, so the arrow leaves the column that had it before. The mask
    // names the text alone, which leaves the user's column widths untouched.
    for (int c = 0; c < kPluginsColumnCount; ++c) {
        std::string title = kColumnTitles[c];
        if (c == gSortColumn) title += gDescending ? " \xE2\x96\xBC" : " \xE2\x96\xB2";
        LVCOLUMNA col{};
        col.mask = LVCF_TEXT;
        col.pszText = title.data();
        SendMessageA(gList, LVM_SETCOLUMNA, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&col));
    }
}

// Filters first, in database order, then sorts. With no sort column the database order is the
// result. Index 0xFFFE is the last one that can be listed.
void BuildOrder()
{
    gOrder.clear();
    for (SInt32 i = 0; i < PluginCount() && i < 0xFFFF; ++i)
        if (PluginMatchesFilter(PluginInfoAt(i), gFilter)) gOrder.push_back(static_cast<UInt16>(i));
    if (gSortColumn < 0) return;
    // The sort is stable, so records equal in both columns keep their database order. Descending
    // reverses the first and the second column alike. Both directions use a strict comparison, as
    // std::stable_sort requires; returning true for equal records would break it.
    std::stable_sort(gOrder.begin(), gOrder.end(), [](UInt16 a, UInt16 b) {
        const PluginInfo* ra = PluginInfoAt(a);
        const PluginInfo* rb = PluginInfoAt(b);
        int c = ComparePluginRecords(ra, rb, gSortColumn);
        if (c == 0 && gSecondColumn >= 0 && gSecondColumn != gSortColumn) c = ComparePluginRecords(ra, rb, gSecondColumn);
        return gDescending ? c > 0 : c < 0;
    });
}

}  // namespace

// Layout, big-endian: the sort column at 0, the second column at 2, the direction at byte 4, and
// one 16-bit width per column from 6. Columns are stored as 1024 + number, so the bytes 04 01 are
// 1025, column 1. Whatever is missing or out of range keeps its default, so short data is
// accepted.
PluginsListSettings ParsePluginsListSettings(const UInt8* data, size_t size)
{
    PluginsListSettings s;
    auto big16 = [&](size_t at) -> int {
        // Past the end this gives -32768, which neither the column range nor the width range
        // accepts, so a missing field is treated just like a bad one.
        return at + 2 <= size ? static_cast<SInt16>((data[at] << 8) | data[at + 1]) : -32768;
    };
    auto column = [](int key) { return key >= 1024 && key < 1024 + kPluginsColumnCount ? key - 1024 : -1; };
    if (!data) return s;
    s.sortColumn = column(big16(0));
    s.secondColumn = column(big16(2));
    // Descending counts only with a valid sort column; without one there is no order to reverse.
    s.descending = size > 4 && data[4] != 0 && s.sortColumn >= 0;
    for (int c = 0; c < kPluginsColumnCount; ++c) {
        const int w = big16(6 + 2 * static_cast<size_t>(c));
        if (w >= 16 && w <= 2000) s.widths[c] = w;
    }
    return s;
}

// The inverse of ParsePluginsListSettings. No column is written as 0, which lies below 1024 and so
// reads back as -1. Widths are written unchecked; one outside 16 to 2000 is replaced by the
// default when it is read. The buffer must hold 6 bytes plus 2 for each column.
std::vector<UInt8> PluginsListSettingsBytes(const PluginsListSettings& settings)
{
    std::vector<UInt8> out(kPluginsListSettingsSize, 0);
    auto put = [&](size_t at, int v) {
        out[at] = static_cast<UInt8>((v >> 8) & 0xFF);
        out[at + 1] = static_cast<UInt8>(v & 0xFF);
    };
    put(0, settings.sortColumn >= 0 ? settings.sortColumn + 1024 : 0);
    put(2, settings.secondColumn >= 0 ? settings.secondColumn + 1024 : 0);
    out[4] = settings.descending ? 1 : 0;
    for (int c = 0; c < kPluginsColumnCount; ++c) put(6 + 2 * static_cast<size_t>(c), settings.widths[c]);
    return out;
}

namespace {

constexpr ResID kListSettingsId = 137;

// Takes the widths from the live control, so it runs while the columns exist; without a list the
// default widths are written. The application's resource file is made current again afterwards.
void StoreListSettings()
{
    PluginsListSettings s;
    s.sortColumn = gSortColumn;
    s.secondColumn = gSecondColumn;
    s.descending = gDescending;
    for (int c = 0; c < kPluginsColumnCount; ++c)
        s.widths[c] = gList ? static_cast<int>(SendMessageA(gList, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c), 0))
                            : PluginsListSettings{}.widths[c];
    const std::vector<UInt8> bytes = PluginsListSettingsBytes(s);
    Handle h = NewHandle(static_cast<Size>(bytes.size()));
    if (!h) return;
    std::memcpy(*h, bytes.data(), bytes.size());
    WriteBmidResource(h, kListSettingsId, reinterpret_cast<ConstStr255Param>("\x0C" "Plug-in List"), true);
    DisposeHandle(h);
    UseAppResFile();
}

// With no preferences file or no stored resource the defaults are returned. The bytes are parsed
// before the resource is released, because the handle's data is gone after that.
PluginsListSettings LoadListSettings()
{
    PluginsListSettings s;
    if (!UsePrefsResFile()) return s;
    if (Handle h = Get1Resource(FourCharCode("BMID"), kListSettingsId)) {
        s = ParsePluginsListSettings(reinterpret_cast<const UInt8*>(*h), static_cast<size_t>(GetHandleSize(h)));
        ReleaseResource(h);
    }
    UseAppResFile();
    return s;
}

}  // namespace

std::string PluginColumnText(const PluginInfo* r, int column)
{
    if (!r) return std::string();
    char buffer[64] = "";
    switch (column) {
    case 0: return VendorPart(r);
    case 1: return NamePart(r);
    case 2: return TypeText(r);
    case 3: return CategoryText(r);
    case 4: PluginVersionText(buffer, sizeof buffer, '.', r); return buffer;
    case 5: {
        if (r->lastUse <= 0) return std::string();
        // lastUse counts days, with fractions, from the Macintosh epoch of 1904; the constant is
        // the number of seconds from there to 1970. A value of 24107.5 gives 43200, noon UTC on 1
        // January 1970, and is then shown in local time. Zero or less leaves the cell empty.
        const time_t t = static_cast<time_t>(r->lastUse * 86400.0 - 2082844800.0);
        std::tm tm{};
        localtime_r(&t, &tm);
        std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M", &tm);
        return buffer;
    }
    case 6: return r->useCount ? std::to_string(r->useCount) : std::string();
    default: return std::string();
    }
}

// Case is ignored, and the text must lie within one of the four fields: with vendor "Acme" and
// name "Synth", "acme synth" finds nothing while "syn" does. Version, date and count are not
// searched. An empty text matches before the record is looked at.
bool PluginMatchesFilter(const PluginInfo* r, const std::string& text)
{
    if (text.empty()) return true;
    if (!r) return false;
    const std::string t = Lower(text);
    for (const std::string& s : {CategoryText(r), NamePart(r), VendorPart(r), TypeText(r)})
        if (Lower(s).find(t) != std::string::npos) return true;
    return false;
}

// A negative result puts a first. Texts run from A to Z, while versions, dates and use counts put
// the larger value first, so an ascending sort on those columns starts with the newest or most
// used. Both records must exist.
int ComparePluginRecords(const PluginInfo* a, const PluginInfo* b, int column)
{
    switch (column) {
    case 0: return Sign(strcasecmp(WithoutBridgeTag(VendorPart(a)).c_str(), WithoutBridgeTag(VendorPart(b)).c_str()));
    case 1: return Sign(strcasecmp(NamePart(a).c_str(), NamePart(b).c_str()));
    case 2:
        // By the type shown: an instrument is listed as one whatever type its record keeps.
        return PluginTypeForDisplay(a) == PluginTypeForDisplay(b) ? 0
                                                                  : Sign(strcasecmp(TypeText(a).c_str(), TypeText(b).c_str()));
    case 3: return a->category == b->category ? 0 : Sign(strcasecmp(CategoryText(a).c_str(), CategoryText(b).c_str()));
    case 4: {
        // The larger version first: the major version, then the minor.
        if (a->version != b->version) return a->version > b->version ? -1 : 1;
        return a->versionMinor == b->versionMinor ? 0 : a->versionMinor > b->versionMinor ? -1 : 1;
    }
    case 5: return Sign(b->lastUse - a->lastUse);
    case 6: return a->useCount == b->useCount ? 0 : a->useCount > b->useCount ? -1 : 1;
    default: return 0;
    }
}

const std::vector<UInt16>& PluginDisplayOrder() { return gOrder; }
int PluginsSortColumn() { return gSortColumn; }
bool PluginsSortDescending() { return gDescending; }

// Looks through the listed rows only, so a marked record that the filter hides counts as no
// selection, -1.
SInt32 SelectedPluginRecord()
{
    for (size_t i = 0; i < gOrder.size(); ++i)
        if (const PluginInfo* r = RecordAt(gOrder[i]); r && (r->capabilities & kPluginUserMark)) return gOrder[i];
    return -1;
}

void RefreshPluginsList()
{
    // Must be read before BuildOrder, since the search goes through the old rows. If the new
    // filter hides the record, SelectRow gets -1 and clears its mark, so removing the filter later
    // does not bring the selection back.
    const SInt32 selected = SelectedPluginRecord();
    BuildOrder();
    FillList();
    SetPluginsPlaceholder();
    SelectRow(RowOfRecord(selected));
}

// Sorts in the direction already set in gDescending and does not store the settings;
// PluginsColumnClick does both around this call.
void SortPluginsList(int column)
{
    if (column < 0 || column >= kPluginsColumnCount) return;
    const SInt32 selected = SelectedPluginRecord();
    gSortColumn = column;
    BuildOrder();
    FillList();
    ShowSortArrow();
    SelectRow(RowOfRecord(selected));
}

void PluginsColumnClick(int column)
{
    if (column < 0 || column >= kPluginsColumnCount) return;
    // A click on the sorted column turns the direction round and keeps the second column. A click
    // on another makes the old one the tie-breaker: sorted by column 0, a click on 3 sorts by
    // category and, within a category, by manufacturer. gSecondColumn has to be set before
    // SortPluginsList replaces gSortColumn.
    if (column == gSortColumn) {
        gDescending = !gDescending;
    } else {
        gSecondColumn = gSortColumn;
        gDescending = false;
    }
    SortPluginsList(column);
    if (gList) StoreListSettings();
}

int PluginsTypeAhead(const std::string& prefix)
{
    if (prefix.empty()) return -1;
    // Typing searches the sorted column if that is category or manufacturer, and the plug-in name
    // otherwise. The first matching row from the top wins; without a match the selection stays.
    const int column = gSortColumn == 3 ? 3 : gSortColumn == 0 ? 0 : 1;
    for (size_t row = 0; row < gOrder.size(); ++row) {
        const std::string text = PluginColumnText(RecordAt(gOrder[row]), column);
        if (text.size() >= prefix.size() && strncasecmp(text.c_str(), prefix.c_str(), prefix.size()) == 0) {
            SelectRow(static_cast<int>(row));
            return static_cast<int>(row);
        }
    }
    return -1;
}

void SelectPluginRecord(SInt32 index)
{
    if (index < 0 || index >= PluginCount()) return;
    // A record hidden by the filter has no row to select, so the filter is dropped and the rows
    // are rebuilt first. A record already listed leaves the filter as it is.
    if (RowOfRecord(index) < 0 && !gFilter.empty()) {
        gFilter.clear();
        if (gField) RestorePlaceholder(gField);
        BuildOrder();
        FillList();
    }
    SelectRow(RowOfRecord(index));
    if (gPluginsWindow && gPluginsWindow->window) SelectWindowRecord(gPluginsWindow);
}

// ---- Insertion ---------------------------------------------------------------------------------

namespace {

// Accepts a null record as not insertable, so callers can pass RecordAt's result directly.
bool Insertable(const PluginInfo* r)
{
    return r && (r->capabilities & kPluginNormal) && r->type != kPluginTypeInvalid && r->type != kPluginTypeClap &&
           r->type != kPluginTypeBridgedVst && r->type != kPluginTypeBridgedVsti;
}

// Does not test Insertable itself: InsertListSelection and the double-click do so beforehand, and
// the right-click menu disables its item instead.
OSErr InsertOnCurrentTrack(SInt32 index)
{
    if (!gCurrentTrack) return paramErr;
    // An effect goes behind what the track's chain holds; an instrument takes the chain's place.
    const bool add = IsEffectRecord(RecordAt(index)) && TrackChain(gCurrentTrack);
    // The undo step is begun before the chain is changed, so that it can hold the state to go back
    // to.
    DoUndoableEditCurrentTrack(BeginInsertPluginUndo);
    const OSErr err = InsertPluginOnTrack(gCurrentTrack, index, add);
    // kPluginNoInputsInChain is handled like success here, and the callers that report errors
    // leave it out.
    if (err == noErr || err == kPluginNoInputsInChain) {
        if (gEffectsWindow) SelectWindowRecord(gEffectsWindow);
        gWindowDirtyBits |= 1u << kEffectsKind;
    }
    return err;
}

// An effect on the first aux bus without plug-ins; the Effects/Synths window then shows it.
OSErr InsertOnAuxBus(SInt32 index)
{
    if (!Insertable(RecordAt(index))) return paramErr;
    const OSErr err = InsertPluginOnFreeAuxBus(index);
    if (err == noErr && gEffectsWindow) SelectWindowRecord(gEffectsWindow);
    return err;
}

// What identifies a loaded plug-in's record across a rescan, when its index no longer does.
struct KeptRecord {
    PluginInstance* instance;
    std::string path;
    UInt32 uniqueId;
};

void KeepRecord(PluginInstance* instance, void* arg)
{
    auto* kept = static_cast<std::vector<KeptRecord>*>(arg);
    const PluginInfo* r = RecordAt(instance->infoIndex);
    kept->push_back({instance, r ? GetPluginFileSpec(r) : std::string(), r ? r->uniqueId : 0});
}

// Rebuilds the database from the folders; the loaded plug-ins find their records again, by
// file and unique id, since new files move the records' places.
void RescanPlugins()
{
    // Has to be collected before SearchPlugins, while each infoIndex still leads to the record
    // whose path and id are wanted.
    std::vector<KeptRecord> kept;
    ForEachPluginInstance(KeepRecord, &kept);
    // The rows name records of the database about to go.
    gOrder.clear();
    if (gList) SendMessageA(gList, LVM_SETITEMCOUNT, 0, 0);
    // Holding Ctrl and Shift while choosing the command asks for a full search; a negative
    // GetKeyState means the key is down.
    const bool full = (GetKeyState(VK_CONTROL) < 0) && (GetKeyState(VK_SHIFT) < 0);
    SearchPlugins(full);
    for (const KeptRecord& k : kept) {
        // Reset first, so a plug-in whose file is no longer found ends with -1, for which RecordAt
        // returns null, and not with the index of some other record.
        k.instance->infoIndex = -1;
        for (SInt32 i = 0; i < PluginCount(); ++i) {
            const PluginInfo* r = PluginInfoAt(i);
            if (r->uniqueId == k.uniqueId && GetPluginFileSpec(r) == k.path) {
                k.instance->infoIndex = i;
                break;
            }
        }
    }
    // gOrder was emptied above, so no selected record is found here and the list comes back
    // without a selection.
    RefreshPluginsList();
    if (gList) SetFocus(gList);
}

}  // namespace

// The type is the 0-based position in the menu built by RunPluginMenuButton. Position 3 is the
// separator there, so it has no case and ends as paramErr.
OSErr InsertListSelection(int type)
{
    const SInt32 index = SelectedPluginRecord();
    switch (type) {
    case 0: return InsertOnAuxBus(index);
    case 1:
        if (!Insertable(RecordAt(index))) return paramErr;
        return InsertOnCurrentTrack(index);
    case 2: {
        if (!Insertable(RecordAt(index))) return paramErr;
        // A track that holds something keeps it: the plug-in gets a track of its own.
        if (gCurrentTrack && (!IsTrackEmpty(true, false) || TrackChain(gCurrentTrack))) {
            if (!FindFreeTrackNumber() || !CreateTrackRecord()) return memFullErr;
            RegisterTrackNumber();
            gWindowDirtyBits |= (1u << kTracksKind) | (1u << kGraphicEditorKind);
        } else if (!gCurrentTrack && !EnsureTrackRecord()) {
            return memFullErr;
        }
        return InsertOnCurrentTrack(index);
    }
    case 4: RescanPlugins(); return noErr;
    default: return paramErr;
    }
}

// ---- Options -----------------------------------------------------------------------------------

namespace {

// The bit is a bit number in the record's flags. markedWhenClear is for a flag that turns
// something off: bit 3 set takes a plug-in out of the popup menus, so its item carries the check
// mark while the bit is 0.
struct OptionItem {
    const char* text;
    int bit;             // -1: a command, no option bit
    bool markedWhenClear;
};

// The right-click menu of a row. Items 3 and 6 are separators.
const OptionItem kOptionItems[] = {
    {"To Aux Buss", -1, false},
    {"To Track", -1, false},
    {"-", -1, false},
    {"Category...", -1, false},
    {"Show In Explorer", -1, false},
    {"-", -1, false},
    {"Plug-in Manages Presets", 1, false},
    {"Include In Plug-in Popup Menus", 3, true},
    {"Filenames Are Preset Names (VST)", 17, false},
    {"Resume Before Program Change", 22, false},
    {"Hide", 30, false},
    {"Open Edit Window In Floating Window", 10, false},
};
constexpr int kOptionItemCount = static_cast<int>(sizeof kOptionItems / sizeof kOptionItems[0]);
// 1-based, like the item numbers in ApplyPluginRecordOption. Moving a row in kOptionItems means
// changing this, the cases there and the positions RunOptionsMenu disables.
constexpr int kHideItem = 11;

void StoreRecord(PluginInfo* r)
{
    PluginCacheRecord scratch{};
    StoreCachedPluginData(r, 'S', &scratch, nullptr);
}

void ChooseCategory(PluginInfo* r)
{
    BeginPopupMenu();
    std::vector<SInt32> indexes;
    // The names are asked for one after another until an empty one comes, with index 64 as the
    // last one offered. Since no index is skipped, a category's number is also its menu position,
    // which CheckPopupItem relies on.
    for (SInt32 c = 0;; ++c) {
        char name[64] = "";
        CategoryName(name, sizeof name, c);
        if (!name[0] || c > 64) break;
        AppendPopupItemC(name);
        if (c == r->category) CheckPopupItem(c);
        indexes.push_back(c);
    }
    POINT at{};
    GetCursorPos(&at);
    if (!RunPopupMenu(static_cast<short>(at.x), static_cast<short>(at.y), 0, true)) return;
    const int chosen = PopupChoice();
    if (chosen < 0 || chosen >= static_cast<int>(indexes.size())) return;
    r->category = indexes[static_cast<size_t>(chosen)];
    StoreRecord(r);
    ++gPluginSubmenusStale;
    RefreshPluginsList();
}

}  // namespace

// Gives -1 for commands, separators and numbers outside the menu, and ApplyPluginRecordOption then
// changes nothing.
int PluginOptionBit(int item) { return item >= 1 && item <= kOptionItemCount ? kOptionItems[item - 1].bit : -1; }

void ApplyPluginRecordOption(SInt32 index, int item)
{
    PluginInfo* r = RecordAt(index);
    if (!r || item < 1 || item > kOptionItemCount) return;
    switch (item) {
    case 1: {
        const OSErr err = InsertOnAuxBus(index);
        if (err != noErr && err != kPluginNoInputsInChain) ReportError(err);
        return;
    }
    case 2: {
        const OSErr err = InsertOnCurrentTrack(index);
        if (err != noErr && err != kPluginNoInputsInChain) ReportError(err);
        return;
    }
    case 4: ChooseCategory(r); return;
    case 5: {
        // A file gone since the search shows nothing.
        FSSpec spec{};
        const std::string path = GetPluginFileSpec(r);
        if (!path.empty() && NativePathNameToFSSpec(path.c_str(), &spec, 0) == noErr) RevealFileInExplorer(&spec);
        return;
    }
    default: break;
    }
    const int bit = PluginOptionBit(item);
    if (bit < 0) return;
    // Toggles the flag, so the hide branch below sees the new state: bit set means the plug-in has
    // just been hidden.
    r->flags ^= 1u << bit;
    if (item == kHideItem) {
        if (r->flags & (1u << bit)) {
            // Worked out before the type is overwritten, because the alert depends on the old
            // type. Once the type is kPluginTypeInvalid, Insertable refuses the record, even
            // before the restart.
            const bool loadable = r->type != kPluginTypeInvalid && r->type != 255;
            r->type = loadable ? kPluginTypeInvalid : 255;
            if (loadable) {
                Str255 text;
                CToPString("Requires a restart to take affect", text);
                ShowErrorAlert(text);
            }
        } else {
            // Shown again, the file is examined again at the next search.
            r->type = 255;
        }
    }
    StoreRecord(r);
    if (bit == 3) ++gPluginSubmenusStale;
    RefreshPluginsList();
}

namespace {

void RunOptionsMenu(SInt32 index)
{
    const PluginInfo* r = RecordAt(index);
    if (!r) return;
    BeginPopupMenu();
    for (int i = 0; i < kOptionItemCount; ++i) {
        AppendPopupItemC(kOptionItems[i].text);
        const int bit = kOptionItems[i].bit;
        // The item is checked when the flag differs from markedWhenClear. For bit 3, a clear flag
        // gives false != true, so it is checked; for bit 1, a clear flag gives false != false, so
        // it is not.
        if (bit >= 0 && (((r->flags >> bit) & 1) != 0) != kOptionItems[i].markedWhenClear) CheckPopupItem(i);
    }
    if (!Insertable(r) || !CanUseAuxBus() || !IsEffectRecord(r)) DisablePopupItem(0);
    if (!Insertable(r) || !gCurrentTrack) DisablePopupItem(1);
    POINT at{};
    GetCursorPos(&at);
    if (!RunPopupMenu(static_cast<short>(at.x), static_cast<short>(at.y), 0, true)) return;
    // The popup counts from 0 and the option items from 1.
    ApplyPluginRecordOption(index, PopupChoice() + 1);
}

}  // namespace

// ---- The window --------------------------------------------------------------------------------

void CreatePluginsListControls(HWND parent)
{
    // A second call does nothing once the list exists. The stored settings are loaded before the
    // first RefreshPluginsList, so the list opens already sorted, and ShowSortArrow comes after
    // the columns are inserted because it changes existing ones. The controls get their real size
    // from LayoutPluginsList at the end.
    if (!parent || gList) return;
    gList = CreateWindowExA(WS_EX_CLIENTEDGE, "SysListView32", "",
                            WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_CLIPSIBLINGS | LVS_REPORT | LVS_OWNERDATA |
                                LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                            0, kPluginsListTop, 10, 10, parent,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kPluginsListId)), nullptr, nullptr);
    const PluginsListSettings settings = LoadListSettings();
    gSortColumn = settings.sortColumn;
    gSecondColumn = settings.secondColumn;
    gDescending = settings.descending;
    if (gList) {
        SendMessageA(gList, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
        for (int c = 0; c < kPluginsColumnCount; ++c) {
            LVCOLUMNA col{};
            col.mask = LVCF_TEXT | LVCF_WIDTH;
            col.pszText = const_cast<char*>(kColumnTitles[c]);
            col.cx = settings.widths[c];
            SendMessageA(gList, LVM_INSERTCOLUMNA, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&col));
        }
        if (gListFont) SendMessageA(gList, WM_SETFONT, reinterpret_cast<WPARAM>(gListFont), FALSE);
    }
    gButton = CreateWindowExA(0, "Button", "Plugin Menu", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | BS_PUSHBUTTON | BS_NOTIFY,
                              6, 6, 100, 18, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kPluginsMenuButtonId)),
                              nullptr, nullptr);
    if (gButton && gListFont) SendMessageA(gButton, WM_SETFONT, reinterpret_cast<WPARAM>(gListFont), FALSE);
    gField = CreateSearchField(parent, kPluginsSearchId, "");
    RefreshPluginsList();
    ShowSortArrow();
    LayoutPluginsList();
}

void LayoutPluginsList()
{
    if (!gPluginsWindow || !gPluginsWindow->window) return;
    PluginsContent();
    // The content area is handed over in a shared scratch rectangle, so it is copied before
    // anything else can use that rectangle.
    const Rect content = gScratchRect;
    if (gList)
        MoveWindow(gList, content.left, kPluginsListTop, content.right - content.left,
                   std::max<int>(0, content.bottom - kPluginsListTop), TRUE);
    PlacePluginsSearchField();
}

void PlacePluginsSearchField()
{
    if (gField) PlaceSearchField(gField, kPluginsSearchPlacement);
}

SInt32 PluginListRowsPerPage()
{
    return gList ? static_cast<SInt32>(SendMessageA(gList, LVM_GETCOUNTPERPAGE, 0, 0)) : 0;
}

void DrawPluginsWindow(GrafPtr port)
{
    if (!port) return;
    // The strip above the list, behind its button and search field, in the button face colour.
    Rect c;
    GetPortBounds(port, &c);
    c.bottom = static_cast<SInt16>(std::min<int>(c.bottom, c.top + kPluginsListTop));
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    // Multiplying by 257 spreads an 8-bit channel over 16 bits: 240 (0xF0) becomes 61680 (0xF0F0),
    // and 255 becomes 65535.
    const RGBColor colour{static_cast<UInt16>(GetRValue(face) * 257), static_cast<UInt16>(GetGValue(face) * 257),
                          static_cast<UInt16>(GetBValue(face) * 257)};
    RGBForeColor(&colour);
    PaintRect(&c);
}

SInt16 PluginsWindowClick(EventRecord*)
{
    if (!gPluginsWindow || !gPluginsWindow->window) return 1;
    // A click on a window behind others only brings it forward. In the front window it gives the
    // list the keyboard, unless the search field is visible.
    if (FrontWindowRecord() != gPluginsWindow)
        SelectWindowRecord(gPluginsWindow);
    else if (gList && (!gField || !IsWindowVisible(gField)))
        SetFocus(gList);
    return 1;
}

LRESULT PluginsListNotify(const NMHDR* header)
{
    if (!header || header->idFrom != static_cast<UINT_PTR>(kPluginsListId)) return 0;
    switch (header->code) {
    case LVN_GETDISPINFOA: {
        // The control expects its text in the structure it passed, hence the cast. The row is
        // tested because the control may ask while its count and gOrder differ. Text longer than
        // the buffer is cut and still terminated.
        auto* info = const_cast<NMLVDISPINFOA*>(reinterpret_cast<const NMLVDISPINFOA*>(header));
        const int row = info->item.iItem;
        if (row < 0 || row >= static_cast<int>(gOrder.size())) return 0;
        gCellText = PluginColumnText(RecordAt(gOrder[static_cast<size_t>(row)]), info->item.iSubItem);
        if (info->item.pszText && info->item.cchTextMax > 0)
            std::snprintf(info->item.pszText, static_cast<size_t>(info->item.cchTextMax), "%s", gCellText.c_str());
        return 0;
    }
    case LVN_COLUMNCLICK:
        PluginsColumnClick(reinterpret_cast<const NMLISTVIEW*>(header)->iSubItem);
        ++gPluginSubmenusStale;
        return 0;
    case LVN_ITEMCHANGED: {
        const auto* nm = reinterpret_cast<const NMLISTVIEW*>(header);
        // Carries the user's selection into the record marks. SelectRow's own change arrives here
        // too and sets the same mark again. A row that merely loses its selection changes no mark.
        if ((nm->uNewState & LVIS_SELECTED) && nm->iItem >= 0 && nm->iItem < static_cast<int>(gOrder.size())) {
            for (SInt32 i = 0; i < PluginCount(); ++i)
                PluginInfoAt(i)->capabilities &= static_cast<UInt8>(~kPluginUserMark);
            if (PluginInfo* r = RecordAt(gOrder[static_cast<size_t>(nm->iItem)])) r->capabilities |= kPluginUserMark;
        }
        return 0;
    }
    case LVN_KEYDOWN: {
        const WORD key = reinterpret_cast<const NMLVKEYDOWN*>(header)->wVKey;
        // The virtual key codes of letters and digits equal their capital ASCII characters, so
        // they can be appended directly; the comparison in PluginsTypeAhead ignores case.
        if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) {
            // A pause starts a new search.
            if (TickCount() - gTypeAheadTicks > 60) gTypeAhead.clear();
            gTypeAheadTicks = TickCount();
            if (gTypeAhead.size() < 63) gTypeAhead.push_back(static_cast<char>(key));
            PluginsTypeAhead(gTypeAhead);
        }
        return 0;
    }
    case NM_DBLCLK: {
        const int row = reinterpret_cast<const NMITEMACTIVATE*>(header)->iItem;
        if (row < 0 || row >= static_cast<int>(gOrder.size())) return 0;
        const SInt32 index = gOrder[static_cast<size_t>(row)];
        if (!Insertable(RecordAt(index))) return 0;
        const OSErr err = InsertOnCurrentTrack(index);
        if (err != noErr && err != kPluginNoInputsInChain) ReportError(err);
        return 0;
    }
    case NM_RCLICK: {
        const int row = reinterpret_cast<const NMITEMACTIVATE*>(header)->iItem;
        if (row >= 0 && row < static_cast<int>(gOrder.size())) RunOptionsMenu(gOrder[static_cast<size_t>(row)]);
        return 0;
    }
    default: return 0;
    }
}

// ---- The commands the frame hands on (MenuCommands.cpp) ------------------------------------------

void RunPluginMenuButton(HWND button)
{
    BeginPopupMenu();
    AppendPopupItemC("Insert On Unused Aux Buss");
    AppendPopupItemC("Insert On Current Track");
    AppendPopupItemC("Insert On New Track");
    AppendPopupItemC("-");
    AppendPopupItemC("Rescan VST Plugins");
    // With nothing selected this is null. Insertable rejects null first, so the later tests are
    // not reached, and the three insert items are disabled while the rescan stays available.
    const PluginInfo* selected = RecordAt(SelectedPluginRecord());
    if (!Insertable(selected) || !CanUseAuxBus() || !IsEffectRecord(selected)) DisablePopupItem(0);
    if (!Insertable(selected)) {
        DisablePopupItem(1);
        DisablePopupItem(2);
    }
    RECT r{};
    if (button) GetWindowRect(button, &r);
    if (RunPopupMenu(static_cast<short>(r.left), static_cast<short>(r.bottom), 0, true)) {
        const OSErr err = InsertListSelection(PopupChoice());
        if (err != noErr && err != kPluginNoInputsInChain && PopupChoice() != 4) ReportError(err);
    }
    if (gList) SetFocus(gList);
}

void PluginSearchTextChanged(const char* text)
{
    // While the search fields are quiet the change is ignored and the filter stays as it was.
    // Otherwise the list follows every change, and a null text lists everything.
    if (SearchFieldsQuiet()) return;
    gFilter = text ? text : "";
    RefreshPluginsList();
}

void EndPluginSearchEdit()
{
    // Brings the filter in line with a field that was left empty while a filter was still set.
    // Text remaining in the field keeps its filter.
    if (gField && GetWindowTextLengthA(gField) == 0 && !gFilter.empty()) {
        gFilter.clear();
        RefreshPluginsList();
    }
}
