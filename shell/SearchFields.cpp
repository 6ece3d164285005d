#include "shell/SearchFields.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "shell/ListFont.h"

namespace {

// The placeholder of each field, kept here as well so that it can be asked without a buffer.
std::map<HWND, std::string> gPlaceholders;
// The fields whose changes their owners are not to hear of now.
std::set<HWND> gMutedFields;

}  // namespace

bool SearchFieldRect(const SearchFieldPlacement& placement, int ownerWidth, int ownerHeight, bool ownerVisible,
                     RECT* out)
{
    if (!out || !ownerVisible || placement.x >= ownerWidth) return false;
    const int width = std::min(placement.width, ownerWidth);
    const int height = std::min(placement.height + 4, ownerHeight);
    int x = placement.x;
    if (x >= 0) x = std::min(ownerWidth - width - 10, x);
    *out = RECT{x, placement.y, x + width, placement.y + height};
    return true;
}

HWND CreateSearchField(HWND owner, int id, const char* placeholder)
{
    if (!owner) return nullptr;
    HWND field = CreateWindowExA(0, "Edit", "", WS_CHILD | WS_BORDER | WS_CLIPSIBLINGS | ES_AUTOHSCROLL, 0, 0, 10, 10,
                                 owner, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    if (!field) return nullptr;
    if (gListFont) SendMessageA(field, WM_SETFONT, reinterpret_cast<WPARAM>(gListFont), FALSE);
    SetSearchPlaceholder(field, placeholder);
    SetTextColour(field, kTypedTextColour);
    return field;
}

void PlaceSearchField(HWND field, const SearchFieldPlacement& placement)
{
    if (!field) return;
    HWND owner = GetParent(field);
    if (!owner) return;
    RECT client{};
    GetClientRect(owner, &client);
    RECT r{};
    if (!SearchFieldRect(placement, client.right - client.left, client.bottom - client.top, IsWindowVisible(owner) != 0,
                         &r)) {
        ShowWindow(field, SW_HIDE);
        return;
    }
    SetWindowPos(field, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void SetSearchPlaceholder(HWND field, const char* text)
{
    if (!field) return;
    gPlaceholders[field] = text ? text : "";
    SendMessageA(field, EM_SETCUEBANNER, FALSE, reinterpret_cast<LPARAM>(gPlaceholders[field].c_str()));
}

const char* PlaceholderText(HWND field)
{
    auto it = gPlaceholders.find(field);
    return it == gPlaceholders.end() ? "" : it->second.c_str();
}

bool IsShowingPlaceholder(HWND field)
{
    return field && GetWindowTextLengthA(field) == 0 && GetFocus() != field;
}

void RestorePlaceholder(HWND field)
{
    if (!field || GetWindowTextLengthA(field) == 0) return;
    // The owner hears nothing of it: the caller refreshes what the field filtered.
    EnableFieldEvents(field, false);
    SetWindowTextA(field, "");
    EnableFieldEvents(field, true);
}

void SetTextColour(HWND field, COLORREF colour)
{
    if (!field) return;
    CHARFORMATA format{};
    format.cbSize = sizeof format;
    format.dwMask = CFM_COLOR;
    format.crTextColor = colour;
    SendMessageA(field, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&format));
}

void SelectAllText(HWND field)
{
    if (field) SendMessageA(field, EM_SETSEL, 0, -1);
}

void EnableFieldEvents(HWND field, bool on)
{
    if (!field) return;
    if (on)
        gMutedFields.erase(field);
    else
        gMutedFields.insert(field);
}

bool FieldEventsEnabled(HWND field) { return !gMutedFields.count(field); }

bool SearchFieldsQuiet() { return !gMutedFields.empty(); }
