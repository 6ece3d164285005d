#pragma once
// The Plug-Ins window: the plug-in database as a list of seven columns (manufacturer, plug-in,
// type, category, version, discovery date, instantiations), sorted by a click on a column's
// title, filtered by the search field above it and searched by typing; a row's plug-in is
// inserted on the current track by a double click or the "Plugin Menu" button, and its options
// (stored with the database record and its cache entry) are set from its right-click menu.

#include <string>
#include <vector>

#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "platform/win32/Windows.h"

struct PluginInfo;

// Control ids: the list, the "Plugin Menu" button, the search field.
constexpr int kPluginsListId = 701, kPluginsMenuButtonId = 702, kPluginsSearchId = 703;
constexpr int kPluginsColumnCount = 7;
// The list sits below the window's strip of controls.
constexpr int kPluginsListTop = 34;

// Makes the window's controls and fills the list.
void CreatePluginsListControls(HWND parent);
void LayoutPluginsList();
// The search field just above the window's list, at its place in the top strip.
void PlacePluginsSearchField();
// The rows the list shows at once (0 before it exists).
SInt32 PluginListRowsPerPage();
void DrawPluginsWindow(GrafPtr port);
SInt16 PluginsWindowClick(EventRecord* event);
LRESULT PluginsListNotify(const NMHDR* header);

// A row's text in a column (the database record's), as the list shows it.
std::string PluginColumnText(const PluginInfo* record, int column);
// The search field's match: the text (ignoring case) in the record's category, its name without
// the vendor, its vendor or its type's name; an empty text matches every record.
bool PluginMatchesFilter(const PluginInfo* record, const std::string& text);
// The order of two records in a column (negative: a first), before the descending switch.
int ComparePluginRecords(const PluginInfo* a, const PluginInfo* b, int column);

// The display order: database indexes of the rows, filtered and sorted.
const std::vector<UInt16>& PluginDisplayOrder();
// Sorts by a column (reversing the order when it is the column sorted by already); the selected
// record stays selected.
void PluginsColumnClick(int column);
void SortPluginsList(int column);
int PluginsSortColumn();
bool PluginsSortDescending();
// The rows again from the database, the filter and the sort (after a search, for one).
void RefreshPluginsList();
// Selects the first row whose sort-column text starts with the prefix (ignoring case); its row
// or -1.
int PluginsTypeAhead(const std::string& prefix);
// Selects a database record's row (emptying the filter when it hides the record) and brings the
// window forward.
void SelectPluginRecord(SInt32 index);
// The database index of the selected row, -1 none.
SInt32 SelectedPluginRecord();
// The "Plugin Menu" button's commands: 0 on an unused aux bus, 1 on the current track, 2 on a
// new track, 4 rescan; 6 + n toggles category n in the set of categories whose plug-ins do not
// arm their track. The insertion's result.
OSErr InsertListSelection(int type);
// An option of a record's right-click menu (its item number, 1-based); the option word's bit
// that an item toggles, -1 for items that toggle none.
void ApplyPluginRecordOption(SInt32 index, int item);
int PluginOptionBit(int item);

// The list's sort state and column widths, kept in the preferences ('BMID' 137, 38 bytes,
// big-endian): the sort key (column + 1024, 0 the database's order), the secondary key (the
// same), the descending flag, a zero byte, then the seven widths. A record that is short or
// holds a column or width out of range gives the defaults for those fields.
struct PluginsListSettings {
    int sortColumn = -1;
    int secondColumn = -1;
    bool descending = false;
    int widths[kPluginsColumnCount] = {120, 120, 100, 100, 70, 100, 70};
};
constexpr size_t kPluginsListSettingsSize = 38;
PluginsListSettings ParsePluginsListSettings(const UInt8* data, size_t size);
std::vector<UInt8> PluginsListSettingsBytes(const PluginsListSettings& settings);

// What the frame hands on from the window's controls: the "Plugin Menu" button took the focus
// (its menu opens below it), the search text changed, the search field lost the focus.
void RunPluginMenuButton(HWND button);
void PluginSearchTextChanged(const char* text);
void EndPluginSearchEdit();
