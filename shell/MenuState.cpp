// The menu-state pass: which items are enabled and marked, from the document and the windows.

#include "shell/MenuState.h"

#include "editors/edit_services.h"
#include "midi/transport_services.h"
#include "shell/AppGlobals.h"
#include "shell/AppState.h"
#include "shell/MenuBar.h"
#include "shell/WindowKinds.h"
#include "shell/menu_services.h"
#include "songdb/OpenSave.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"

#include <algorithm>
#include <cstring>
#include <string>

bool gModalBusyFlag = false;
char gLastAppliedPluginName[64] = "";

namespace {

// Edit items by number.
enum : int {
    kUndo = 1, kRedo = 2, kCut = 4, kCopy = 5, kDuplicate = 6, kPaste = 7, kClear = 8, kDeleteTracks = 9,
    kTrackType = 11, kAudio = 13, kExpand = 17, kGetSectionEvents = 18, kMergeData = 19, kMergeTracks = 20,
    kExtractData = 21, kDeleteDuplicates = 22, kDeleteTime = 23, kInsertTime = 24, kSelectAll = 26,
    kSetSelection = 27, kEditItems = 27,
};
constexpr UInt32 Bit(int item) { return 1u << (item - 1); }
constexpr UInt32 kAllEdit = (1u << kEditItems) - 1;

UInt32 gEditMask = 0;

bool AnyTrackSelected()
{
    for (UInt8 b : gTrackSelection.bits)
        if (b) return true;
    return false;
}

void ApplyMask(HMENU menu, UInt32 mask, int items)
{
    for (int i = 1; i <= items; ++i) SetMenuItemEnable(menu, static_cast<SInt16>(i), (mask & Bit(i)) != 0);
}

// Items greyed whenever the transport runs.
void EnableItemsIfStopped(HMENU menu, SInt16 item, bool enable) { SetMenuItemEnable(menu, item, enable && !gTransportRunning); }

}  // namespace

UInt32 EditMenuMask() { return gEditMask; }

void UpdateFileMenuState()
{
    HMENU file = MenuHandleForId(kFileMenuId);
    if (!file) return;
    SetMenuItemEnable(file, 4, FrontWindowRecord() != nullptr);
    SetMenuItemEnable(file, 13, HasDocumentName() && gDocumentDirty);
    EnableItemsIfStopped(file, 20, gMovieWindow != nullptr);
    SetMenuItemEnable(file, 30, gNotationWindow != nullptr);
    SetMenuItemEnable(file, 31, gNotationWindow != nullptr);
}

void UpdateEditMenuState()
{
    HMENU edit = MenuHandleForId(kEditMenuId);
    WindowRecord* front = FrontWindowRecord();
    UInt32 mask;
    if (!front) {
        mask = Bit(kUndo) | Bit(kCut) | Bit(kCopy) | Bit(kPaste) | Bit(kClear);
        ResetUndoMenuTexts();
    } else {
        mask = kAllEdit;
        if (!CanUndo()) mask &= ~Bit(kUndo);
        if (!CanRedo()) mask &= ~Bit(kRedo);
        const UInt32 undoRedo = Bit(kUndo) | Bit(kRedo);
        switch (front->kind) {
        case kMarkersKind:
            mask &= undoRedo | Bit(kCut) | Bit(kCopy) | Bit(kPaste) | Bit(kClear) | Bit(kAudio) | Bit(kExpand) |
                    Bit(kSelectAll) | Bit(kSetSelection);
            break;
        case kRemoteKind:
        case kPluginsKind:
        case kEffectsKind:
        case kJukeboxKind:
            mask &= undoRedo | Bit(kClear) | Bit(kAudio) | Bit(kExpand) | Bit(kSelectAll) | Bit(kSetSelection);
            break;
        case kMixerKind:
            mask &= undoRedo | Bit(kCut) | Bit(kCopy) | Bit(kPaste) | Bit(kClear) | Bit(kAudio) | Bit(kExpand) |
                    Bit(kSelectAll);
            break;
        default: break;
        }
        if (front->kind == kPluginsKind) mask &= undoRedo;
        if (gTransportRunning) mask &= ~Bit(kGetSectionEvents);
        if (front->kind != kTracksKind) mask &= ~Bit(kMergeTracks);
        if (front->kind != kTracksKind && front->kind != kGraphicEditorKind && front->kind != kEventEditorKind)
            mask &= ~Bit(kDeleteTracks);
        if (!AnyTrackSelected()) mask &= ~(Bit(kDeleteTracks) | Bit(kTrackType));
        if (front->kind == kEffectsKind) mask &= undoRedo;
    }
    gEditMask = mask;
    if (edit) ApplyMask(edit, mask, kEditItems);
}

void UpdateOptionsMenuState()
{
    HMENU options = MenuHandleForId(kOptionsMenuId);
    if (!options) return;
    int items = GetMenuItemCount(options) - 1;  // all but MIDI Messages
    // Transpose 3, Shift 9, Tempo 17, Time && Key Signatures 18.
    constexpr UInt32 kMarkersOnly = Bit(3) | Bit(9) | Bit(17) | Bit(18);
    WindowRecord* front = FrontWindowRecord();
    UInt32 mask;
    if (front && front->kind == kMarkersKind) mask = kMarkersOnly;
    else if (AnyTrackSelected()) mask = ~0u;
    else mask = Bit(17) | Bit(18);
    ApplyMask(options, mask, items);
}

void UpdateWindowsMenuMarks()
{
    HMENU windows = MenuHandleForId(kWindowsMenuId);
    if (!windows || !gMainWindow) return;
    WindowRecord* front = FrontWindowRecord();
    for (WindowRecord* r = gWindowListHead; r; r = r->nextWindow) {
        SInt16 item = r->port ? GetWindowMenuItem(r->port) : 0;
        if (item <= 0) continue;
        HWND w = r->window;
        bool visible = w && IsWindowVisible(w);
        bool floating = w && (GetWindowLongA(w, GWL_STYLE) & WS_POPUP) != 0;
        if (!visible) SetMenuItemChecked(windows, item, false);
        else if (floating || r == front) SetMenuItemChecked(windows, item, true);
        else SetMenuItemRadioChecked(windows, item, true);
    }
    if (HMENU file = MenuHandleForId(kFileMenuId)) SetMenuItemEnable(file, 4, front != nullptr);
}

void SetRepeatLastText()
{
    HMENU plugins = MenuHandleForId(kPluginsMenuId);
    if (!plugins) return;
    // The item's own wording is kept from the first time, so that only the name part changes.
    static std::string wording;
    if (wording.empty()) {
        Str255 t;
        GetMenuItemString(plugins, 1, t);
        wording.assign(reinterpret_cast<const char*>(t + 1), t[0]);
    }
    bool applied = gLastAppliedPluginName[0] != 0;
    if (applied) {
        std::string text = wording + " " + gLastAppliedPluginName;
        Str255 p;
        size_t n = std::min<size_t>(text.size(), 255);
        p[0] = static_cast<UInt8>(n);
        std::memcpy(p + 1, text.data(), n);
        SetMenuItemString(plugins, 1, p);
    }
    SetMenuItemEnable(plugins, 1, applied);
}

void UpdateMenuState()
{
    if (gModalBusyFlag) return;
    if (HMENU setup = MenuHandleForId(kSetupMenuId)) {
        SetMenuItemEnable(setup, 23, true);
        SetMenuItemEnable(setup, 25, true);
    }
    UpdateFileMenuState();
    UpdateEditMenuState();
    SetRepeatLastText();
    UpdateOptionsMenuState();
    UpdateWindowsMenuMarks();
    UpdateSwitchesMenuMarks();
}
