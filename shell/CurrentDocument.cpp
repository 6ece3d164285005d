// The open document: rebuilding after a load, the new document, opening a requested file, the
// save prompt at quit; activation changes and small state routines.

#include "shell/CurrentDocument.h"

#include <cstring>
#include <string>

#include "audio/RunControl.h"
#include "audio/engine_services.h"
#include "compose/PulsewrightWindow.h"
#include "editors/ports/ChangePorts.h"
#include "midi/MissingPorts.h"
#include "editors/window_services.h"
#include "media/AudioFiles.h"
#include "media/media_services.h"
#include "audio/engine_services.h"
#include "midi/Transport.h"
#include "midi/Engine.h"
#include "midi/MidiMessages.h"
#include "midi/MixerChannels.h"
#include "platform/toolbox/MacResources.h"
#include "plugins/PluginChains.h"
#include "plugins/PluginDatabase.h"
#include "plugins/PluginTable.h"
#include "plugins/host_services.h"
#include "shell/AppGlobals.h"

#include "shell/EditorPanes.h"
#include "shell/FrameWindow.h"
#include "shell/WindowKinds.h"
#include "songdb/MixerTable.h"
#include "songdb/OpenSave.h"
#include "songdb/Outputs.h"
#include "songdb/SongFile.h"
#include "shell/RecentFiles.h"
#include "songdb/SectionFollow.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"
#include "media/AudioFileSweep.h"

FSSpec gDocumentSpec{};
bool gDocumentHasFile = false;
UInt32 gRebuildCount = 0;

void RebuildAfterLoad(bool rearmRecordTrack)
{
    // The engine counts as on while the song is rebuilt, so that nothing in the rebuild starts
    // it; it is set back afterwards.
    if (gEngineMode == 0) gEngineMode = 5;
    SelectSection(gCurrentSectionIndex);
    RefreshAfterSectionChange(false);
    SetPlaySection(nullptr);
    gWindowDirtyBits |= (1u << kSectionsKind) | (1u << kTracksKind) | (1u << kGraphicEditorKind) |
                        (1u << kRemoteKind) | (1u << kNotePadKind);
    AssignFreeSectionId();
    // The song's stored plug-in chains become live plug-ins once the database can name them.
    if (gPluginDatabaseLoaded) {
        DocumentHasPlugins();
        MarkEntriesWithoutInstanceGone();
    }
    PulsewrightAfterLoad();
    // The Mixer shows the new song's strips from its main page.
    FitMixerWindowHeight();
    ResetMixerPage();
    if (gStartupComplete && gMainWindow) {
        RedrawWindow(gMainWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_FRAME);
        UpdateDesktopScrollRange();
    }
    if (gEngineMode == 5) gEngineMode = 0;
    if (gPluginDatabaseLoaded && CheckForMissingPorts(nullptr)) ChangePorts(kChangePortsAfterOpen);
    if (rearmRecordTrack && gStartupComplete) {
        OSErr e = RearmRecordTrack();
        if (e != 0 && e != 57) SongReportError(e);
    }
    // A document without a song section gets its current section flagged.
    if (CountFlaggedSections() == 0 && gCurrentSection) gCurrentSection->options |= kSectionSelected;
    gWindowDirtyBits |= 1u << kEffectsKind;
    // From now on the document is in the current form.
    gSongHeader.documentFlags = CurrentFormDocumentFlags(gSongHeader.documentFlags);
    gDocumentOpening = false;
    ++gRebuildCount;
}

void ResetToNewDocument(bool freshView, bool restoreDefaultOutputs, bool disposeOld)
{
    FU16 columns[12];
    static_assert(sizeof columns == sizeof SectionHeader::columns);
    bool keepView = !freshView && gCurrentSection;
    if (keepView) std::memcpy(columns, gCurrentSection->columns, sizeof columns);
    if (disposeOld) {
        SweepAudioFiles();
        DisposeDocumentData();
    }
    ResetUndoTask();
    if (gAudioFiles) ClearAudioFileTable();
    if (restoreDefaultOutputs) RestoreOutputs(false);
    if (disposeOld) {
        // The old document's plug-in outputs go with it.
        RemovePluginChannels(0);
    }
    NewEmptyDocument();
    if (keepView && gCurrentSection)
        std::memcpy(gCurrentSection->columns, columns, sizeof columns);
    RebuildTrackNumberMap();
    SelectTrackRecord(0);
    MakeDocumentUntitled();
    ResetUndoTask();
    RebuildAfterLoad(!restoreDefaultOutputs);
    gDocumentDirty = 0;
}

void NewDocument(bool restoreDefaultOutputs)
{
    StopAudioEngine();
    ResetToNewDocument(true, restoreDefaultOutputs, true);
    ResetUndoTask();
    // The new song is seen from its start.
    ScrollCurrentPaneBy(-GetCurrentPaneScroll());
    if (restoreDefaultOutputs) {
        OSErr e = RearmRecordTrack();
        if (e != 0 && e != 57) SongReportError(e);
    }
    gDocumentDirty = 0;
}

void ApplicationActivationChanged()
{
    if (!gAppInBackground) {
        RestoreAppResFile();
        // Files may have been moved while the program was in the background.
        ResetAllRecentResolveMarks();
        CheckAudioFileSizes();
    } else {
        SnapshotAudioFileSizes();
    }
}

void StopAndClose()
{
    StopTransport();
    if (gMainWindow) PostMessageA(gMainWindow, WM_CLOSE, 0, 0);
}

void RestoreAppResFile()
{
    if (gAppResFile >= 0 && CurResFile() != gAppResFile) UseResFile(gAppResFile);
}

bool OpenRequestedDocument(const FSSpec* spec, SInt16 mode)
{
    if (!spec) return false;
    gMergeOpen = false;
    RequestOpenDocument(spec, mode, false);
    if (gOpenQueued) return false;
    const bool opened = gDocumentOpening;
    if (opened) RebuildAfterLoad(true);
    gDocumentOpening = false;
    return opened;
}

void MakeDocumentUntitled()
{
    // An untitled document has no file: a later Save asks for a name.
    ClearDocumentFile();
    gDocumentSpec = FSSpec{};
    gDocumentHasFile = false;
}

OSErr AskSaveBeforeQuit()
{
    // The shared save prompt: a save that failed or was cancelled keeps the program running.
    return ConfirmSaveChanges(kSaveReasonQuitting) ? userCanceledErr : noErr;
}

void ForgetDocumentMovie() {}

void ShowWindowOfMenuItem(SInt16 item)
{
    static const SInt16 kinds[24] = {0, kTransportKind, kJukeboxKind, kKeyboardKind, 0, kSectionsKind, kTracksKind,
                                     kGraphicEditorKind, kEventEditorKind, kSectionEventKind, kMixerKind,
                                     kMarkersKind, 0, kNotationKind, kLyricsKind, 0, kRemoteKind, kRecordLoopKind,
                                     kPulsewrightKind, kNotePadKind, kMovieKind, kMovieTextKind, kPluginsKind,
                                     kEffectsKind};
    if (item < 1 || item > 23) return;
    WindowRecord* r = WindowForKind(kinds[item]);
    if (!r || !r->window) return;
    if (gActiveWindowPort) DeactivateWindowByKind(nullptr, gActiveWindowPort);
    SelectWindowRecord(r);
    ActivateWindowByKind(nullptr, r->port);
    gActiveWindowPort = r->port;
    UpdateDesktopScrollRange();
}
