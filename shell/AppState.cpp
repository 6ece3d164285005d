// Rebuilding after a load, the new document, activation changes and small state routines.

#include "shell/AppState.h"

#include <cstring>
#include <string>

#include "audio/engine_services.h"
#include "editors/window_services.h"
#include "midi/clock_services.h"
#include "midi/transport_services.h"
#include "platform/toolbox/MacResources.h"
#include "plugins/host_services.h"
#include "shell/AppGlobals.h"

#include "shell/FrameWindow.h"
#include "shell/WindowKinds.h"
#include "songdb/OpenSave.h"
#include "songdb/SongFile.h"
#include "songdb/SongModel.h"

// Moves the program from one document to the next and keeps the state around that change
// consistent. New and opened documents both pass through RebuildAfterLoad, and gDocumentDirty is
// cleared after it. gDocumentOpening is raised before a song file is read; the rebuild lowers it,
// or the failure path does. The remaining routines answer the quit question, restore the current
// resource file and bring a window forward from a menu item.
FSSpec gDocumentSpec{};
bool gDocumentHasFile = false;
UInt32 gRebuildCount = 0;

namespace {
// Bytes 154 to 177 of a section record are what ResetToNewDocument carries from the old current
// section to the new one.
constexpr int kSectionViewOffset = 154;
constexpr int kSectionViewSize = 24;
}  // namespace

void RebuildAfterLoad(bool rearmRecordTrack)
{
    // A mode of 0 is raised to 5 while the rebuild runs and is put back to 0 near the end.
    bool engineWasOff = gEngineMode == 0;
    if (engineWasOff) gEngineMode = 5;
    SelectSection(gCurrentSectionIndex);
    SetPlaySection(nullptr);
    gWindowDirtyBits |= (1u << kSectionsKind) | (1u << kTracksKind) | (1u << kGraphicEditorKind) |
                        (1u << kRemoteKind) | (1u << kEffectsKind);
    AssignFreeSectionId();
    if (gStartupComplete && gMainWindow) {
        RedrawWindow(gMainWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_FRAME);
        UpdateDesktopScrollRange();
    }
    if (gEngineMode == 5) gEngineMode = 0;
    (void)rearmRecordTrack;
    // A document without a song section gets its current section flagged.
    if (CountFlaggedSections() == 0 && gCurrentSection) {
        auto* bytes = reinterpret_cast<UInt8*>(gCurrentSection);
        bytes[48] |= 0x04;
    }
    // Clears bit 0x10 and sets bits 0x08 and 0x04, leaving the others alone: 0x31 becomes 0x2D.
    gSongHeader.documentFlags = static_cast<UInt8>((gSongHeader.documentFlags & ~0x10) | 0x0C);
    gDocumentOpening = false;
    ++gRebuildCount;
}

void ResetToNewDocument(bool freshView, bool restoreDefaultOutputs, bool disposeOld)
{
    UInt8 view[kSectionViewSize];
    bool keepView = !freshView && gCurrentSection;
    // The bytes are copied to the stack before the old data is disposed, because gCurrentSection
    // may point to another section, or to none, by the time they are written back.
    if (keepView) std::memcpy(view, reinterpret_cast<UInt8*>(gCurrentSection) + kSectionViewOffset, sizeof view);
    if (disposeOld) DisposeDocumentData();
    NewEmptyDocument();
    if (keepView && gCurrentSection)
        std::memcpy(reinterpret_cast<UInt8*>(gCurrentSection) + kSectionViewOffset, view, sizeof view);
    RebuildTrackNumberMap();
    SelectTrackRecord(0);
    MakeDocumentUntitled();
    RebuildAfterLoad(!restoreDefaultOutputs);
    // Cleared last, so that a mark set by any of the steps above does not make the new document
    // look edited.
    gDocumentDirty = 0;
}

void NewDocument(bool restoreDefaultOutputs)
{
    StopAudioEngine();
    ResetToNewDocument(true, restoreDefaultOutputs, true);
    gDocumentDirty = 0;
}

void ApplicationActivationChanged()
{
    if (!gAppInBackground) {
        RestoreAppResFile();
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

OSErr OpenDocumentFile(const FSSpec* spec)
{
    gDocumentOpening = true;
    OSErr e = ReadSongFile(spec);
    if (e != 0) {
        gDocumentOpening = false;
        SongReportError(e);
        return e;
    }
    // Reached only after a successful read, so a failed open reports its error without a rebuild.
    SetDocumentFile(spec);
    RebuildAfterLoad(true);
    gDocumentDirty = 0;
    return 0;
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
    // A result of 0 lets the quit go on; -128, the Toolbox code for a user cancel, stops it.
    if (!gDocumentDirty) return 0;
    std::string text = "Save changes to the document before quitting?";
    int answer = MessageBoxA(gMainWindow, text.c_str(), gAppName, MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDNO) return 0;
    if (answer == IDYES) {
        // Saved as File > Save does (an untitled document asks for a name); a save that failed
        // or was cancelled keeps the program running.
        if (gDocumentHasFile && !HasDocumentName()) SetDocumentFile(&gDocumentSpec);
        SaveCommand();
        return gDocumentDirty ? -128 : 0;
    }
    return -128;
}

void ForgetDocumentMovie() {}

void ShowWindowOfMenuItem(SInt16 item)
{
    // Indexed by the menu item, so item 5 gives kSectionsKind. Items 4, 12 and 15 hold 0.
    static const SInt16 kinds[24] = {0, kTransportKind, kJukeboxKind, kKeyboardKind, 0, kSectionsKind, kTracksKind,
                                     kGraphicEditorKind, kEventEditorKind, kSectionEventKind, kMixerKind,
                                     kMarkersKind, 0, kNotationKind, kLyricsKind, 0, kRemoteKind, kRecordLoopKind,
                                     kPulsewrightKind, kNotePadKind, kMovieKind, kMovieTextKind, kPluginsKind,
                                     kEffectsKind};
    if (item < 1 || item > 23) return;
    WindowRecord* r = WindowForKind(kinds[item]);
    if (!r || !r->window) return;
    // The old window is deactivated while gActiveWindowPort still names it; the new port is stored
    // only once its window has been activated.
    if (gActiveWindowPort) DeactivateWindowByKind(nullptr, gActiveWindowPort);
    SelectWindowRecord(r);
    ActivateWindowByKind(nullptr, r->port);
    gActiveWindowPort = r->port;
    UpdateDesktopScrollRange();
}
