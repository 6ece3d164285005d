// Application start-up.

#include "audio/AudioSetup.h"
#include "compose/ScaleLists.h"
#include "audio/RunControl.h"
#include "shell/DialogHelpers.h"
#include "platform/toolbox/Endian.h"
#include "shell/ListFont.h"
#include "shell/PendingOpens.h"
#include "shell/menu_services.h"
#include "shell/AppInit.h"
#include "shell/MenuBar.h"

#include <algorithm>
#include <cstring>

#include "audio/AudioDriver.h"
#include "audio/engine_services.h"
#include "compose/PulsewrightWindow.h"
#include "media/DocumentMovie.h"
#include "media/JukeboxWindow.h"
#include "editors/drums/DrumSets.h"
#include "midi/Scheduler.h"
#include "midi/keyboard/KeyboardWindow.h"
#include "midi/RecordLoopWindow.h"
#include "midi/Recording.h"
#include "editors/window_services.h"
#include "midi/MidiClock.h"
#include "midi/PlayProcedures.h"
#include "platform/toolbox/MacResources.h"
#include "plugins/PluginDatabase.h"
#include "plugins/host_services.h"
#include "midi/MachineControl.h"
#include "midi/MidiDevices.h"
#include "shell/SetupRecord.h"
#include "platform/toolbox/MacEvents.h"
#include "shell/AppGlobals.h"
#include "shell/CurrentDocument.h"
#include "shell/ColorSchemes.h"
#include "shell/PopupMenu.h"
#include "shell/RandomNumbers.h"
#include "shell/FrameWindow.h"
#include "shell/AboutWindow.h"
#include "shell/HelpTags.h"
#include "shell/Preferences.h"
#include "shell/ResourceAccess.h"
#include "shell/DrawingUtilities.h"
#include "shell/ShellControls.h"
#include "plugins/mixer/MixerWindow.h"
#include "shell/WindowButtons.h"
#include "shell/WindowKinds.h"
#include "shell/EditorPanes.h"
#include "shell/WindowGeometry.h"
#include "shell/WindowLayout.h"
#include "songdb/WindowPlacements.h"
#include "songdb/MixerTable.h"
#include "songdb/Conductor.h"
#include "songdb/OpenSave.h"
#include "songdb/SongModel.h"

bool gAnyAudioProbeWorked = false;
bool gPreferencesRecordRead = false;
UInt32 gStartTicks = 0;
SInt32 gMidiOpenResult = 0;

namespace {

struct DocumentWindowStep {
    WindowRecord** global;
    SInt16 templateId;
    SInt16 kind;
};

void Open(WindowRecord** global, SInt16 templateId, SInt16 kind)
{
    WindowRecord* record = StaticRecordForKind(kind);
    if (!record) return;
    UInt8 flag = (kind == kTransportKind || kind == kMovieKind) ? 0 : 1;
    OpenWindowFromResource(global, templateId, record, kind, flag);
}

}  // namespace

namespace {

// The rate word the Setup record stores beside its timing factor (the factor times 65536),
// read from the stored record itself: the decoded settings do not keep it.
UInt32 StoredRateWord()
{
    UInt32 word = 0;
    if (!UsePrefsResFile()) return 0;
    if (Handle h = GetResource(FourCharCode("BMID"), kSetupResourceId)) {
        LoadResource(h);
        const UInt8* p = reinterpret_cast<const UInt8*>(*h);
        if (p && GetHandleSize(h) >= 388)
            word = GetBE32(p + 384);
    }
    UseAppResFile();
    return word;
}

}  // namespace

void ApplySetupRecord()
{
    // Only the fields that the stored record holds whole are taken; the others keep the values
    // they have.
    SetupSettings stored = gSetupSettings;
    const Size size = ReadSetupRecord(&stored);
    gSetupRecordPresent = size > 0;
    if (!size) return;
    if (stored.tempoSetting == 0) stored.tempoSetting = gSetupSettings.tempoSetting;
    if (!(stored.timingFactor > 0.0f)) {
        stored.timingFactor = static_cast<float>(StoredRateWord()) / static_cast<float>(kTickPeriodScale);
        if (!(stored.timingFactor > 0.0f)) stored.timingFactor = 44100.0f;
    }
    gSetupSettings = stored;
    // The values derived from the record: the conductor's tempo and meter.
    if (stored.scaledTempo) {
        gConductorState.tempo = stored.scaledTempo;
        gConductorState.scaledTempo = stored.scaledTempo;
    }
    if (stored.ticksPerBeat) gConductorState.ticksPerBeat = stored.ticksPerBeat;
    if (stored.beatsPerBar) gConductorState.beatsPerBar = stored.beatsPerBar;
    gConductorState.ticksPerBar = gConductorState.beatsPerBar * gConductorState.ticksPerBeat;
}

bool HasNoWorkingAudioDriver() { return CurrentAudioDriver() == nullptr; }

void LayoutInitialWindows()
{
    gVisibleWindowMask = KindBit(kTransportKind) | KindBit(kGraphicEditorKind) | KindBit(kTracksKind);
    RECT c;
    GetClientRect(gMainWindow, &c);
    InflateRect(&c, -4, -4);
    int caption = GetSystemMetrics(SM_CYCAPTION);
    int width = c.right - c.left, height = c.bottom - c.top - caption;
    if (width >= 641 && height >= 481 && gTransportWindow && gTracksWindow && gGraphicEditorWindow) {
        RECT t;
        GetWindowRect(gTransportWindow->window, &t);
        int th = t.bottom - t.top;
        // The Transport window keeps the size its colour scheme gives it.
        SetWindowPos(gTransportWindow->window, nullptr, c.left, c.top, std::min<int>(width, t.right - t.left), th,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        int rest = c.bottom - (c.top + th + 4);
        int tracksH = rest / 4;
        SetWindowPos(gTracksWindow->window, nullptr, c.left, c.top + th + 4, width, tracksH,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        int editorTop = c.top + th + 4 + tracksH + 4;
        SetWindowPos(gGraphicEditorWindow->window, nullptr, c.left, editorTop, width,
                     std::max(80, static_cast<int>(c.bottom - editorTop)), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    for (SInt16 kind : {kGraphicEditorKind, kTracksKind, kTransportKind})
        if (WindowRecord* r = WindowForKind(kind)) SelectWindowRecord(r);
}

void AppInitialize()
{
    if (!gScrollBarWidth) gScrollBarWidth = 15;
    gAppResFile = CurResFile();
    // The Toolbox layer is always there and draws in colour.
    gDisplayFlagByte |= kDisplayColour;
    if (RegisterResourceFlippers() != noErr) FatalResourceError(1);
    SeedRandomFromClock();
    BuildRandomTable();
    SpinWaitCursor();
    ResizeLongTable(&gLongTable, 32);
    UpdateScreenBounds();
    gScreenDepth = DisplayBitDepth();
    if (gScreenDepth > 1) gDisplayFlagByte |= kDisplayColourPort;
    if (!MakeColumnBuffer()) FatalError(memFullErr);
    // The mixer table outlives every document: new songs and saved ones carry it.
    AllocateMixerTable();
    NewEmptyDocument();
    // The splash shows while the windows are made and the settings read.
    CreateSplashWindow();
    PrepareAboutWindow();
    if (!EnsureWindowLayoutRecord()) FatalError(memFullErr);
    Open(&gGraphicEditorWindow, 355, kGraphicEditorKind);
    ResetPlayProcedureStack();
    LetPendingMessagesThrough(64);
    LoadPluginDatabase();
    Open(&gTransportWindow, 350, kTransportKind);
    Open(&gTracksWindow, 353, kTracksKind);
    Open(&gSectionsWindow, 354, kSectionsKind);
    Open(&gMixerWindow, 359, kMixerKind);
    Open(&gEventEditorWindow, 357, kEventEditorKind);
    Open(&gSectionEventWindow, 360, kSectionEventKind);
    Open(&gMarkersWindow, 362, kMarkersKind);
    Open(&gRemoteWindow, 361, kRemoteKind);
    Open(&gNotePadWindow, 358, kNotePadKind);
    OpenMovieWindow();
    Open(&gPluginsWindow, 364, kPluginsKind);
    if (gPluginsWindow) CreatePluginsListControls(gPluginsWindow->window);
    Open(&gEffectsWindow, 365, kEffectsKind);
    // Alt held through start-up: the program runs without the Notation window.
    const bool reducedStart = GetKeyState(VK_MENU) < 0;
    Open(&gNotationWindow, 366, kNotationKind);
    if (reducedStart && gNotationWindow) {
        ShowWindow(gNotationWindow->window, SW_HIDE);
        gNotationWindow = nullptr;
    }
    Open(&gLyricsWindow, 367, kLyricsKind);
    CreatePopupWindow();
    CreateWindowScrollBars();
    CreateCornerBoxes();
    // The Mixer's and the Remote Control window's buttons come from their 'CNTL' resources; the
    // program cannot run without them.
    if (CreateWindowButtons(gMixerWindow, kMixerFirstButtonId, kMixerButtonCount, gMixerButtons))
        FatalResourceError(127);
    if (CreateWindowButtons(gRemoteWindow, kRemoteFirstButtonId, kRemoteButtonCount, gRemoteButtons))
        FatalResourceError(129);
    CreateMixerButtons();
    FitMixerWindowHeight();
    // The sequence window's first pane shows the current track.
    if (gLaneRowCount == 0) CreateEditorPane(static_cast<SInt16>(PaneAreaTop()), true, static_cast<UInt8>(gCurrentTrackNumber));
    CreatePulsewrightWindow();
    CreateJukeboxWindow();
    CreateKeyboardWindow();
    CreateRecordLoopWindow();
    CreateHelpTagWindow();
    if (!gTransportWindow || !gTransportWindow->port || !gGraphicEditorWindow || !gGraphicEditorWindow->port ||
        !gTracksWindow || !gTracksWindow->port)
        FatalResourceError(-192);
    // Forwarded command lines and drops are opened as documents when their queue is worked off.
    SetPendingOpenProc([](const FSSpec* spec) { OpenRequestedDocument(spec, kOpenWhenClean); });
    InitMidiClock();
    LetPendingMessagesThrough(1024);
    ApplySetupRecord();
    gStartTicks = TickCount();
    BuildGrooveMenus();
    BuildProgressionMenus();
    // The colour styles: the scheme files the user keeps are imported, then the scheme in use is
    // applied to every window.
    ImportStoredColorSchemes();
    LoadStartupColorScheme();
    if ((gDisplayFlagByte & kDisplayColour) && !gSchemeColorTable) FatalResourceError(128);
    RefillColorSchemeMenu();
    StartIdleClock();
    gMidiOpenResult = InitMidiDevices();
    LayoutInitialWindows();
    gPreferencesRecordRead = ReadPreferences() > 0;
    SyncInputPortOption();
    LoadJukeboxState();
    // The scale and chord lists live in the preferences file.
    InitScaleLists();
    SyncKeyboardVelocity();
    MigrateDrumSets();
    if (gPreferencesRecordRead) LoadMachineControlSettings();  // else the defaults stand
    if (gPreferencesRecordRead) LoadRecordSettings();
    LoadRecordCriteria();
    ApplyListFontByName(StoredListFontName().c_str());  // the lists take the stored font
    SetHighlightColours(true);
    gAnyAudioProbeWorked = ProbeAudioDrivers();
    StartSoundDeviceWatch();
    ResetToNewDocument(false, false, false);
    // The windows take the stacking and visibility the preferences kept.
    LayoutRect frame;
    std::memcpy(&frame, gStoredFramePlacement, sizeof frame);
    ApplyWindowLayout(true, frame, gStoredFrameShow);
    gFatalInProgress = false;
    HideAboutWindow();
    ShowWindow(gMainWindow, SW_SHOW);
    RedrawWindow(gMainWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_FRAME);
    // Audio Setup opens when no device is chosen or the chosen one did not open, and there is a
    // device to choose.
    if ((!gAnyAudioProbeWorked || HasNoWorkingAudioDriver()) && AnyAudioDevices()) RunAudioSetupDialog(gMainWindow);
    gStartupComplete = true;
    RearmRecordTrack();
    LockMixerTable();
}
