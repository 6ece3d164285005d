// The entry point, the single-instance test, the command-line and autosaved documents, the
// quit sequence and the session end.

#include "audio/RunControl.h"
#include "shell/SkinnedControls.h"
#include "audio/AudioSetup.h"
#include "shell/remote/RemoteFiles.h"
#include "shell/AboutWindow.h"
#include "shell/DropTarget.h"
#include "shell/Win32Resources.h"
#include "platform/toolbox/Endian.h"
#include "shell/PendingOpens.h"
#include "shell/Startup.h"

#include "songdb/WindowPlacements.h"

#include "platform/winmm/WinMMControl.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <pthread.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "audio/AudioDriver.h"
#include "compose/GeneratorSettings.h"
#include "notation/framework/NotationBridge.h"
#include "editors/ports/ChangePorts.h"
#include "midi/MissingPorts.h"
#include "editors/window_services.h"
#include "media/JukeboxWindow.h"
#include "media/media_services.h"
#include "audio/engine_services.h"
#include "midi/MidiClock.h"
#include "midi/MidiDevices.h"
#include "midi/Transport.h"
#include "platform/toolbox/MacResources.h"
#include "platform/toolbox/quickdraw/ProgramImages.h"
#include "platform/toolbox/quickdraw/QTML.h"
#include "platform/win32/WinBackend.h"
#include "plugins/PluginDatabase.h"
#include "plugins/host_services.h"
#include "shell/AppGlobals.h"
#include "shell/AppInit.h"
#include "shell/CurrentDocument.h"
#include "shell/DialogHelpers.h"
#include "shell/DocumentWindow.h"

#include "shell/FloatingWindows.h"
#include "shell/FrameWindow.h"
#include "shell/Preferences.h"
#include "shell/RecentFiles.h"
#include "shell/ResourceAccess.h"
#include "shell/DrawingUtilities.h"
#include "shell/PreferencesDialog.h"
#include "shell/MessageLoop.h"
#include "shell/UserInterfaceHooks.h"
#include "songdb/KnownFiles.h"
#include "songdb/MixerTable.h"
#include "songdb/OpenSave.h"
#include "songdb/SelectionFilter.h"
#include "songdb/SongFile.h"
#include "songdb/SongModel.h"
#include "shell/PStrings.h"
#include "songdb/Undo.h"

char gAppName[32] = "";
char gFrameClassName[32] = "";
char gDocumentClassName[32] = "";
HINSTANCE gAppInstance = nullptr;
HWND gMainWindow = nullptr;
DWORD gMainThreadId = 0;
SInt16 gAppResFile = -1;
UInt16 gProgramVersionWord = 0;
// The frame's target for the program's own drags, revoked when the frame goes.
static IDropTarget* gFrameDropTarget = nullptr;
UInt32 gProgramReleaseNumber = 0;
HANDLE gRenderDoneEvent = nullptr;
UInt32 gOSVersionCode = 0xA0;
SInt32 gScrollBarWidth = 15;
DWORD gTlsPluginInstance = static_cast<DWORD>(-1);
DWORD gTlsEngineChannel = static_cast<DWORD>(-1);
CRITICAL_SECTION gQuickTimeLock;
CRITICAL_SECTION gEngineSlotLock;
HACCEL gAccelerators = nullptr;
HMENU gEditMenu = nullptr;
HBITMAP gClearButtonBitmaps[2] = {nullptr, nullptr};
HBITMAP gToolImageBitmap = nullptr;
float gFixedScale = 65536.0f;

bool gStartupComplete = false;
UInt8 gQuitting = 0;
UInt8 gBusyFlag = 0;
UInt32 gModalLevel = 0;
bool gFatalInProgress = false;
FSSpec gProgramFileSpec = {};
bool gSetupRecordPresent = false;
bool gDocumentOpening = false;
bool gHeadlessRun = false;

std::string gProgramPathOverride;
UInt32 gQuitSequenceRuns = 0;
const char* const kToolboxDownloadLink = "https://www.velto.example/toolbox";
int gAutosaveAnswer = 0;

namespace {

bool gAutosaveRemembered = false;
bool gAutosaveLoaded = false;
FSSpec gAutosaveSpecKept{};

void LoadTableString(UINT id, char* into)
{
    if (LoadStringA(gAppInstance, id, into, 32) <= 0) into[0] = 0;
}

// The session-end path: SIGTERM and SIGHUP (the desktop session ends) are taken by a thread of
// their own, which hands them to the frame window as the end of the session.
void* SessionSignalThread(void* arg)
{
    auto* set = static_cast<sigset_t*>(arg);
    for (;;) {
        siginfo_t info{};
        const int sig = sigwaitinfo(set, &info);
        if (sig < 0) continue;
        std::fprintf(stderr, "velto: signal %d from process %d ends the session\n", sig, static_cast<int>(info.si_pid));
        HWND frame = gMainWindow;
        if (frame) {
            PostMessageA(frame, WM_QUERYENDSESSION, 0, 0);
            PostMessageA(frame, WM_ENDSESSION, 1, 0);
        } else {
            _exit(1);
        }
    }
    return nullptr;
}

void StartSessionSignalThread()
{
    static sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    pthread_t t;
    if (pthread_create(&t, nullptr, SessionSignalThread, &set) == 0) pthread_detach(t);
}

// A folder of this user only: created with mode 0700 when missing; refused when it is not a
// real folder owned by this user; narrowed to 0700 when it is wider.
std::string OwnedFolder(const std::string& base, const char* leaf)
{
    if (base.empty() || base[0] != '/') return {};
    std::string path = base;
    // Create the parents as the user's own (mode 0700 for new ones).
    for (size_t i = 1; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            mkdir(part.c_str(), 0700);
        }
    path += "/";
    path += leaf;
    mkdir(path.c_str(), 0700);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return {};
    if ((st.st_mode & 077) && chmod(path.c_str(), 0700) != 0) return {};
    return path + "/";
}

std::string XdgFolder(const char* variable, const char* fallback)
{
    const char* v = std::getenv(variable);
    if (v && *v == '/') return v;
    const char* home = std::getenv("HOME");
    if (!home || *home != '/') return {};
    return std::string(home) + fallback;
}

bool SpecFromNativePath(const std::string& path, FSSpec* spec)
{
    if (path.empty() || path.size() > 255) return false;
    Str255 name;
    name[0] = static_cast<UInt8>(path.size());
    std::memcpy(name + 1, path.data(), path.size());
    OSErr e = FSMakeFSSpec(0, 0, name, spec);
    return e == 0 || e == fnfErr;
}

std::string SpecToPath(const FSSpec* spec) { return std::string(reinterpret_cast<const char*>(spec->name + 1), spec->name[0]); }

bool FileExists(const FSSpec* spec)
{
    struct stat st;
    return stat(SpecToPath(spec).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

SIZE_T WorkingSetSizeFor(unsigned long long availablePhysical, unsigned long long availableVirtual)
{
    unsigned long long v = std::min(availablePhysical, availableVirtual) / 20;
    if (v < 0x400000ull) v = 0x400000ull;
    return static_cast<SIZE_T>(v);
}

SIZE_T StartupWorkingSetSize()
{
    MEMORYSTATUSEX ms{};
    ms.dwLength = sizeof ms;
    if (!GlobalMemoryStatusEx(&ms)) return 0x400000;
    return WorkingSetSizeFor(ms.ullAvailPhys, ms.ullAvailVirtual);
}

std::string PrivateStateFolder() { return OwnedFolder(XdgFolder("XDG_STATE_HOME", "/.local/state"), "velto"); }

std::string AppDataFolder() { return OwnedFolder(XdgFolder("XDG_DATA_HOME", "/.local/share"), "velto"); }

std::string AbsoluteCommandLinePath(const std::string& path)
{
    if (path.empty() || path[0] == '/') return path;
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return ec ? std::string() : absolute.lexically_normal().string();
}

bool ForwardCommandLine(LPCSTR commandLine)
{
    HWND running = FindWindowA(gFrameClassName, nullptr);
    if (!running) return false;
    // The running copy has a folder of its own: a path as typed in this copy's folder would
    // name another file there. It goes over absolute, quoted.
    FSSpec spec{};
    if (!ParseCommandLinePath(commandLine, &spec)) return false;
    const std::string path = AbsoluteCommandLinePath(SpecToPath(&spec));
    if (path.empty() || path.size() > 255) return false;
    std::string line = "\"" + path + "\"";
    COPYDATASTRUCT cds{};
    cds.dwData = kForwardTag;
    cds.cbData = static_cast<DWORD>(line.size() + 1);
    cds.lpData = const_cast<char*>(line.c_str());
    LRESULT taken = SendMessageA(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
    SetForegroundWindow(running);
    // Only a copy that took the request answers non-zero; otherwise this start goes on by itself
    // and opens the document, so that no request is lost.
    return taken != 0;
}

Handover CheckOtherInstance(LPCSTR commandLine)
{
    static DWORD ids[1024];
    DWORD bytes = 0;
    if (!EnumProcesses(ids, sizeof ids, &bytes) || bytes == 0) return Handover::NoRunningCopy;
    size_t nameLength = std::strlen(gAppName);
    int matches = 0;
    for (DWORD i = 0; i < bytes / sizeof(DWORD); ++i) {
        if (!ids[i]) continue;
        HANDLE process = OpenProcess(0x410, FALSE, ids[i]);
        if (!process) continue;
        char name[261] = "<unknown>";
        HMODULE module = nullptr;
        DWORD needed = 0;
        bool named = EnumProcessModules(process, &module, sizeof module, &needed) &&
                     GetModuleBaseNameA(process, module, name, 260) > 0;
        if (!named) {
            char full[261] = "";
            DWORD size = 260;
            if (QueryFullProcessImageNameA(process, 0, full, &size)) {
                const char* slash = std::strrchr(full, '\\');
                if (!slash) slash = std::strrchr(full, '/');
                std::snprintf(name, sizeof name, "%s", slash ? slash + 1 : full);
            }
        }
        CloseHandle(process);
        // Executables here are named in lower case ("velto"): the name is compared without case.
        if (nameLength && strncasecmp(name, gAppName, nameLength) == 0 && ++matches == 2)
            return ForwardCommandLine(commandLine) ? Handover::Taken : Handover::Refused;
    }
    return Handover::NoRunningCopy;
}

bool ParseCommandLinePath(LPCSTR commandLine, FSSpec* spec)
{
    if (!commandLine || !*commandLine) return false;
    std::string line = commandLine;
    std::string path = line;
    size_t first = line.find('"');
    if (first != std::string::npos) {
        size_t last = line.rfind('"');
        path = last > first ? line.substr(first + 1, last - first - 1) : line.substr(first + 1);
    }
    if (path.empty() || path.size() >= 256) return false;
    *spec = FSSpec{};
    spec->name[0] = static_cast<UInt8>(path.size());
    std::memcpy(spec->name + 1, path.data(), path.size());
    return true;
}

char OpenCommandLineDocument(LPCSTR commandLine, FSSpec* spec, bool open)
{
    if (!commandLine || !*commandLine) return 0;
    FSSpec local{};
    if (!spec) spec = &local;
    if (ParseCommandLinePath(commandLine, spec)) {
        // The document keeps its file however the program's folder changes later.
        const std::string path = AbsoluteCommandLinePath(SpecToPath(spec));
        if (!path.empty() && path.size() <= 255) SpecFromNativePath(path, spec);
        if (open) OpenRequestedDocument(spec, kOpenNow);
    }
    return commandLine[0];
}

FSSpec* GetAutosaveSpec(FSSpec* spec)
{
    // Not the shared temporary folder: /tmp is emptied at boot, which is exactly when the file is
    // needed, and other users can reach it. The per-user state folder keeps it (mode 0700).
    std::string folder = PrivateStateFolder();
    if (folder.empty()) return nullptr;
    if (!SpecFromNativePath(folder + "shutdown.msd", spec)) return nullptr;
    return spec;
}

void SaveAutosaveForShutdown()
{
    if (!gDocumentDirty) return;
    FSSpec spec{};
    if (!GetAutosaveSpec(&spec)) return;
    ForgetDocumentMovie();
    // Written beside the final name and renamed, so that a cut-off write leaves the last good file.
    std::string path = SpecToPath(&spec);
    FSSpec part{};
    if (!SpecFromNativePath(path + ".part", &part)) return;
    OSErr written = WriteSongFile(&part);
    if (written == 0) {
        std::rename((path + ".part").c_str(), path.c_str());
        chmod(path.c_str(), 0600);
    } else {
        std::remove((path + ".part").c_str());
    }
}

void ConfirmQuit()
{
    gQuitting = 0;
    if (AskSaveBeforeQuit() == 0) gQuitting = 1;
}

void RequestQuit()
{
    if (gQuitting) return;
    if (gDocumentOpening) return;
    ConfirmQuit();
    StopReWireHost(4);
    if (!gQuitting) return;
    QuitApplication(gStartupComplete ? 0 : 1);
    if (gMainWindow) {
        HWND frame = gMainWindow;
        DragAcceptFiles(frame, FALSE);
        RevokeDropTarget(frame, gFrameDropTarget);
        gFrameDropTarget = nullptr;
        DestroyWindow(frame);
        gMainWindow = nullptr;
    }
}

void QuitApplication(int exitFlag)
{
    gBusyFlag = 1;
    ForgetDocumentMovie();
    // The notation editor ends while the windows it drew in are still there.
    CloseScore();
    // The jukebox's players stop and its list is kept for the next start.
    SaveJukeboxState();
    StopAudioEngine();
    // The Setup record and the window placements are written back only when a Setup record was
    // read at start-up: a start that found none leaves the preferences as they are.
    if (gSetupRecordPresent) {
        SaveSetupResource();
        // A floating Transport's place is on the screen, not in the frame, where the next start
        // makes it: it goes back into the frame first, at the same place.
        if (IsTransportFloating()) ToggleTransportFloating();
        SaveWindowPlacements();
    }
    SavePulsewrightPrefsAtQuit();
    HideAboutWindow();
    DisposeDocumentData();
    DisposeMixerTable();
    if (gPluginsWindow) WritePluginDatabase();
    ShutDownClock();
    gTransportRunning = 0;
    ShutdownAudioDrivers();
    ReleaseAudioEngine();
    CloseMidiOutputs();
    velto::winmm::ShutdownMidi();  // the device layer's client leaves the MIDI graph cleanly
    SaveKnownFiles();
    SaveAllRecentFiles();
    LoadRemotePreferences(false);
    DisposeUndoRing();
    if (gAudioFiles) ClearAudioFileTable();
    ClosePrefsFiles();
    WritePluginInfoCache();
    ++gQuitSequenceRuns;
    if (exitFlag) ExitProcess(1);
}

OSErr ReadProgramVersion(LPCSTR path, UInt16* versionWord, UInt32* release, UInt8* minor)
{
    if (versionWord) *versionWord = 0;
    if (release) *release = 0;
    if (minor) *minor = 0;
    // The program's version resource ('W32V' 1): the product version, then the file version,
    // each as four big-endian words.
    FSSpec spec{};
    if (!path || !SpecFromNativePath(path, &spec)) return fnfErr;
    const ResFileRefNum saved = CurResFile();
    const ResFileRefNum ref = FSpOpenResFile(&spec, 1);
    if (ref == -1) return fnfErr;
    UseResFile(ref);
    UInt16 product[4] = {0, 0, 0, 0}, file[4] = {0, 0, 0, 0};
    bool readable = false;
    if (Handle h = Get1Resource(FourCharCode("W32V"), 1)) {
        const UInt8* p = reinterpret_cast<const UInt8*>(*h);
        if (p && GetHandleSize(h) >= 16) {
            for (int i = 0; i < 4; ++i) {
                product[i] = GetBE16(p + 2 * i);
                file[i] = GetBE16(p + 8 + 2 * i);
            }
            readable = true;
        }
        ReleaseResource(h);
    }
    if (ref != gAppResFile) CloseResFile(ref);
    UseResFile(saved);
    if (!readable) return fnfErr;
    auto word = [](const UInt16* v) {
        return static_cast<UInt16>((v[0] & 0xff) << 8 | std::min<unsigned>(v[1], 15u) << 4 | (v[2] & 0xf));
    };
    const UInt16* source = word(product) ? product : file;
    if (versionWord) *versionWord = word(source);
    if (release) *release = product[3];
    if (minor) *minor = static_cast<UInt8>(source[1] & 0xff);
    return noErr;
}

[[noreturn]] void FatalResourceError(OSErr code)
{
    std::fprintf(stderr, "Fatal resource not found Error! (%d)\n", code);
    gFatalInProgress = true;
    QuitApplication(1);
    ExitProcess(1);
}

void ReadStartupPreferenceRecords()
{
    LoadKnownFiles();
    LoadAllRecentFiles();
    LoadLastFilterPreset();
    LoadRemotePreferences(true);
    if (!UsePrefsResFile()) return;
    if (Handle h = Get1Resource(FourCharCode("BMID"), 150)) {
        DetachResource(h);
        const UInt8* p = reinterpret_cast<const UInt8*>(*h);
        if (p && GetHandleSize(h) == 4) {
            gOverviewInvokeMask = p[0];
            gImageScalingQuality = p[1];
            gLiveUpdateWord = static_cast<UInt16>(p[2] | p[3] << 8);
        }
        DisposeHandle(h);
    }
    Handle path = Get1Resource(FourCharCode("BMID"), 153);
    if (path) DetachResource(path);
    if (gAlternateAudioPath) DisposeHandle(gAlternateAudioPath);
    gAlternateAudioPath = path;
    UseAppResFile();
}

// Without the Toolbox layer nothing can run: the user is told where to get it.
void ShowToolboxRequired() { RunAlert(kToolboxRequiredDialogId, 0); }

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    StartSessionSignalThread();
    // A write past the user's file-size limit then fails with EFBIG and is reported like a full
    // disk, instead of the signal ending the program with the unsaved work.
    signal(SIGXFSZ, SIG_IGN);
    std::string programPath = gProgramPathOverride;
    if (programPath.empty()) {
        char path[261] = "";
        if (GetModuleFileNameA(nullptr, path, 260)) programPath = path;
    }
    // The Win32 resources come with the program file: its fork holds them, so it is opened
    // before the first string is loaded.
    FSSpec& programSpec = gProgramFileSpec;
    bool haveSpec = SpecFromNativePath(programPath, &programSpec);
    if (haveSpec) {
        // Read only: the program never changes its own fork.
        gAppResFile = FSpOpenResFile(&programSpec, 1);
        if (gAppResFile != -1) {
            UseResFile(gAppResFile);
            InstallWin32StringTable();
            InstallWin32ImageResources();  // icons and bitmaps, before the classes take them
            InstallWin32AcceleratorTables();
            InstallWin32MenuTemplates();
        }
        InstallDialogTemplateLoader();
        SetErrorDialogProc(ShowErrorDialogWindow);
    }
    gAppInstance = instance;
    LoadTableString(103, gAppName);
    LoadTableString(109, gFrameClassName);
    LoadTableString(114, gDocumentClassName);
    if (!gAppName[0]) std::snprintf(gAppName, sizeof gAppName, "Velto");
    if (!gFrameClassName[0]) std::snprintf(gFrameClassName, sizeof gFrameClassName, "VELTOWIN");
    if (!gDocumentClassName[0]) std::snprintf(gDocumentClassName, sizeof gDocumentClassName, "VELTOCHWINDOW");

    if (commandLine && *commandLine) {
        const Handover handover = CheckOtherInstance(commandLine);
        if (handover == Handover::Taken) {
            if (gAppResFile != -1) CloseResFile(gAppResFile);
            return 0;
        }
        // The running copy takes only a file it can open; when it refused one that this copy
        // cannot open either, this copy says why and ends. (One it could open, it opens itself,
        // so that no request is lost.)
        FSSpec asked{};
        if (handover == Handover::Refused && OpenCommandLineDocument(commandLine, &asked, false) && asked.name[0]) {
            const OSErr unusable = CheckFileToOpen(&asked);
            if (unusable != noErr) {
                // The texts' table is read as the running program reads it.
                RegisterResourceFlippers();
                SongReportErrorNaming(unusable, &asked);
                if (gAppResFile != -1) CloseResFile(gAppResFile);
                return 1;
            }
        }
    }
    // The search fields' clear button images; a missing one only leaves the button blank.
    gClearButtonBitmaps[0] = LoadBitmapA(instance, MAKEINTRESOURCEA(540));
    gClearButtonBitmaps[1] = LoadBitmapA(instance, MAKEINTRESOURCEA(541));
    RegisterFrameWindowClass(instance);
    if (!CreateFrameWindow(instance)) return 0;
    gDisplayFlagByte |= kDisplayColour;
    if (InitializeQTML(0x47) != 0) {
        ShowToolboxRequired();
        return 0;
    }
    gMainThreadId = GetCurrentThreadId();
    ReadProgramVersion(programPath.c_str(), &gProgramVersionWord, &gProgramReleaseNumber, nullptr);
    InitializeCriticalSectionAndSpinCount(&gQuickTimeLock, 4000);
    InitializeCriticalSectionAndSpinCount(&gEngineSlotLock, 4000);
    RegisterDocumentWindowClass(instance);
    gAccelerators = LoadAcceleratorsA(instance, MAKEINTRESOURCEA(109));
    // The About item reads "&About " and the program's name.
    if (HMENU bar = GetMenu(gMainWindow)) {
        if (HMENU help = GetSubMenu(bar, GetMenuItemCount(bar) - 1)) {
            char text[128];
            GetMenuStringA(help, kAboutCommand, text, sizeof text, MF_BYCOMMAND);
            std::string about = std::string(text) + gAppName + "...";
            ModifyMenuA(help, kAboutCommand, MF_BYCOMMAND | MF_STRING, kAboutCommand, about.c_str());
        }
        gEditMenu = GetSubMenu(bar, 1);
        // The Undo and Redo items' shortcut texts, kept for the items' renaming after each edit.
        if (gEditMenu) {
            Str255 undo, redo;
            for (auto [position, into] : {std::pair{0, undo}, std::pair{1, redo}}) {
                char t[128] = "";
                GetMenuStringA(gEditMenu, static_cast<UINT>(position), t, sizeof t, MF_BYPOSITION);
                CToPString(t, into);
            }
            CaptureUndoAcceleratorTexts(undo, redo);
            ResetUndoMenuTexts();
        }
    }
    gRenderDoneEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetProcessWorkingSetSize(GetCurrentProcess(), StartupWorkingSetSize(), StartupWorkingSetSize());
    gScrollBarWidth = GetSystemMetrics(SM_CXVSCROLL);
    if (!gScrollBarWidth) gScrollBarWidth = 15;
    // The system's foreground lock time-out is a setting of the user's whole desktop: the
    // program leaves it as it is.
    AppDataFolder();
    AppInitialize();
    // Files dropped on the frame open as documents.
    if (gMainWindow) DragAcceptFiles(gMainWindow, TRUE);
    // The frame takes the program's own drags too.
    if (gMainWindow && !gFrameDropTarget) gFrameDropTarget = RegisterDropTarget(gMainWindow);
    ReadStartupPreferenceRecords();
    gToolImageBitmap = LoadBitmapA(instance, MAKEINTRESOURCEA(671));
    // Movie Text never exists: its Windows menu item stays disabled.
    if (HMENU bar = GetMenu(gMainWindow))
        if (HMENU windows = GetSubMenu(bar, 3)) EnableMenuItem(windows, 20, MF_BYPOSITION | MF_GRAYED);
    SetFocus(gMainWindow);
    gTlsPluginInstance = TlsAlloc();
    if (gTlsPluginInstance == static_cast<DWORD>(-1)) OutputDebugStringA("TlsAlloc1 failed");
    gTlsEngineChannel = TlsAlloc();
    if (gTlsEngineChannel == static_cast<DWORD>(-1)) OutputDebugStringA("TlsAlloc2 failed");
    SetProcessShutdownParameters(0x3FE, 0);
    OpenCommandLineDocument(commandLine, nullptr, true);
    // Requests forwarded while this copy was starting were queued; they open now.
    if (CountPendingOpens()) PostMessageA(gMainWindow, WM_COMMAND, kOpenPendingCommand, 0);

    FSSpec autosave{};
    if (GetAutosaveSpec(&autosave) && FileExists(&autosave)) {
        char text[128];
        if (LoadStringA(gAppInstance, 128, text, sizeof text) <= 0)
            std::snprintf(text, sizeof text, "An auto-saved document exists. Load it?");
        gAutosaveAnswer = MessageBoxA(gMainWindow, text, gAppName, MB_YESNO | MB_ICONWARNING | MB_SYSTEMMODAL);
        gAutosaveRemembered = true;
        gAutosaveSpecKept = autosave;
        if (gAutosaveAnswer == IDYES) {
            OSErr e = ReadSongFile(&autosave);
            if (e == 0) {
                RebuildAfterLoad(false);
                MakeDocumentUntitled();
                MarkDocumentDirty();
                gAutosaveLoaded = true;
            }
            // A file that cannot be read stays (the reader reported why): it may be the only
            // copy of the work.
        } else {
            FSpDelete(&autosave);
            gAutosaveRemembered = false;
        }
    }
    if ((!commandLine || !*commandLine) && gPluginDatabaseLoaded && CheckForMissingPorts(nullptr))
        ChangePorts(kChangePortsAtStartup);
    UpdateDesktopScrollRange();
    if (!gQuitting) RunMessageLoop();
    StopSoundDeviceWatch();
    // Deleted only after it was loaded and the program then ended normally.
    if (gAutosaveRemembered && gAutosaveLoaded) FSpDelete(&gAutosaveSpecKept);
    // Nothing draws any more: the scheme's control pictures go with the windows.
    ReleaseSkinnedIcons();
    if (gAppResFile >= 0) CloseResFile(gAppResFile);
    TerminateQTML();
    if (gTlsPluginInstance != static_cast<DWORD>(-1)) TlsFree(gTlsPluginInstance);
    if (gTlsEngineChannel != static_cast<DWORD>(-1)) TlsFree(gTlsEngineChannel);
    DeleteCriticalSection(&gQuickTimeLock);
    DeleteCriticalSection(&gEngineSlotLock);
    if (gAccelerators) DestroyAcceleratorTable(gAccelerators);
    gAccelerators = nullptr;
    return 0;
}
