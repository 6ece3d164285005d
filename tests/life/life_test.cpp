// The program's life inside one process: start-up, the windows, the message loop and idle
// routine, quitting, the session end and the autosave offer.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>

#include "editors/window_services.h"
#include "platform/win32/CommDlg.h"
#include "platform/win32/WinBackend.h"
#include "shell/AppGlobals.h"
#include "shell/PendingOpens.h"
#include "shell/dialog_services.h"
#include "shell/CurrentDocument.h"
#include "shell/DialogHelpers.h"
#include "shell/FrameWindow.h"
#include "shell/MessageLoop.h"
#include "shell/Startup.h"
#include "shell/WindowKinds.h"
#include "songdb/KnownFiles.h"
#include "songdb/MixerTable.h"
#include "songdb/OpenSave.h"
#include "songdb/SongFile.h"
#include "songdb/SongModel.h"
#include "tests/support/program_run.h"
#include "tests/shell/shell_test_util.h"
#include "tests/support/services.h"

namespace fs = std::filesystem;

namespace {

std::string SpecText(const FSSpec& s) { return std::string(reinterpret_cast<const char*>(s.name + 1), s.name[0]); }

// The save prompt's answer that lets a changed document go.
SInt16 DontSave(ConstStr255Param, ConstStr255Param) { return 3; }

// The program runs on this thread; a check that gave up early leaves it running, and it is
// closed after a while.
int RunProgram(const std::string& commandLine, const std::function<void()>& during, bool headless = true)
{
    return velto::test::RunProgram(commandLine, during, headless, 5000);
}

fs::path AutosavePath() { return fs::path(std::getenv("HOME")) / ".local/state/velto/shutdown.msd"; }

void WriteEmptySong(const fs::path& path)
{
    NewEmptyDocument();
    FSSpec spec{};
    std::string p = path.string();
    spec.name[0] = static_cast<UInt8>(p.size());
    std::memcpy(spec.name + 1, p.data(), p.size());
    ASSERT_EQ(WriteSongFile(&spec), 0);
}

}  // namespace

TEST(CommandLine, PathBetweenFirstAndLastQuoteOrTheWholeLine)
{
    struct Case {
        std::string line;
        bool ok;
        std::string path;
    } cases[] = {
        {"\"/home/me/My Songs/a song.vlt\"", true, "/home/me/My Songs/a song.vlt"},
        {"/home/me/My Songs/a song.vlt", true, "/home/me/My Songs/a song.vlt"},
        {"-x \"/a b\" tail", true, "/a b"},
        {"", false, ""},
        {"\"\"", false, ""},
        {std::string(255, 'a'), true, std::string(255, 'a')},
        {std::string(256, 'a'), false, ""},
    };
    for (const Case& c : cases) {
        FSSpec spec{};
        EXPECT_EQ(ParseCommandLinePath(c.line.c_str(), &spec), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(SpecText(spec), c.path);
        }
    }
    FSSpec spec{};
    EXPECT_EQ(OpenCommandLineDocument("", &spec, false), 0);
    EXPECT_EQ(OpenCommandLineDocument("/x", &spec, false), '/');
}

TEST(MessageLoop, TimerPeriodAndKeyTable)
{
    EXPECT_EQ(MainTimerPeriod(0), 33u);
    EXPECT_EQ(MainTimerPeriod(16), 62u);
    const std::pair<UINT, UInt8> keys[] = {{VK_HOME, 0x01}, {VK_END, 0x04}, {VK_LEFT, 0x1C}, {VK_UP, 0x1E},
                                           {VK_RIGHT, 0x1D}, {VK_DOWN, 0x1F}, {VK_PRIOR, 0x0B}, {VK_NEXT, 0x0C},
                                           {0xB1, 0x0D}, {0xB0, 0x04}, {0xB3, 0x60}, {'A', 0}};
    for (auto [key, ch] : keys) EXPECT_EQ(KeyToCharacter(key), ch) << key;
}

TEST(FrameWindow, ForwardedCommandLineIsQueuedAndBoundedByItsLength)
{
    gStartupComplete = false;
    const std::string path = fs::absolute("song").string();
    { std::ofstream(path) << "x"; }
    fs::create_directory("folder");
    std::string text = path + "XY";  // no NUL: the count bounds it
    COPYDATASTRUCT cds{kForwardTag, static_cast<DWORD>(path.size()), text.data()};
    // A copy that is still starting keeps the request.
    EXPECT_EQ(FrameWindowProc(nullptr, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 1);
    ASSERT_EQ(CountPendingOpens(), 1);
    COPYDATASTRUCT other{0x1234, static_cast<DWORD>(path.size()), text.data()};
    EXPECT_EQ(FrameWindowProc(nullptr, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&other)), 0);
    gProgressWindowUp = true;
    EXPECT_EQ(FrameWindowProc(nullptr, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 0);
    gProgressWindowUp = false;
    // A relative path would be read against this copy's folder, so it is not taken; nor is a
    // path naming no file, or naming a folder.
    for (std::string refused : {std::string("song"), fs::absolute("missing").string(), fs::absolute("folder").string()}) {
        COPYDATASTRUCT r{kForwardTag, static_cast<DWORD>(refused.size()), refused.data()};
        EXPECT_EQ(FrameWindowProc(nullptr, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&r)), 0) << refused;
    }
    EXPECT_EQ(CountPendingOpens(), 1);
    std::string opened;
    static std::string* sink = &opened;
    SetPendingOpenProc([](const FSSpec* s) { *sink = SpecText(*s); });
    OpenPendingDocuments();
    EXPECT_EQ(opened, path);
    EXPECT_EQ(CountPendingOpens(), 0);
}

TEST(WindowKinds, ModelessListAndDirtyBits)
{
    WindowRecord a, b;
    AddModelessRecord(&a);
    AddModelessRecord(&a);
    AddModelessRecord(&b);
    EXPECT_EQ(gModelessListHead, &a);
    EXPECT_EQ(a.nextModeless, &b);
    EXPECT_EQ(gModelessListTail, &b);
    RemoveModelessRecord(&b);
    EXPECT_EQ(gModelessListTail, &a);
    RemoveModelessRecord(&a);
    EXPECT_EQ(gModelessListHead, nullptr);
    EXPECT_EQ(gModelessListTail, nullptr);

    gWindowDirtyBits = 1u << kTracksKind;
    gSystemSuspended = true;
    RunIdleTasks();
    EXPECT_EQ(gWindowDirtyBits, 1u << kTracksKind);
    gSystemSuspended = false;
    RunIdleTasks();
    EXPECT_EQ(gWindowDirtyBits, 0u);

    EXPECT_TRUE(KindInMask(kTransportKind, kNoClickActivationMask));
    EXPECT_TRUE(KindInMask(kJukeboxKind, kNoClickActivationMask));
    EXPECT_FALSE(KindInMask(kTracksKind, kNoClickActivationMask));
    EXPECT_TRUE(KindInMask(kGraphicEditorKind, kClickThroughMask));
    EXPECT_FALSE(KindInMask(kNotePadKind, kClickThroughMask));
    EXPECT_EQ(WindowForKind(kMovieTextKind), nullptr);
}

TEST(Startup, OpensTheFrameWithItsMenuAndWindowsAndQuits)
{
    bool sawWindows = false;
    std::string about;
    int rc = RunProgram("", [&] {
        sawWindows = gTransportWindow && gTracksWindow && gGraphicEditorWindow &&
                     IsWindowVisible(gTransportWindow->window) && IsWindowVisible(gTracksWindow->window) &&
                     IsWindowVisible(gGraphicEditorWindow->window) && gMixerWindow &&
                     !IsWindowVisible(gMixerWindow->window);
        HMENU bar = GetMenu(gMainWindow);
        EXPECT_EQ(GetMenuItemCount(bar), 8);
        char text[64] = "";
        GetMenuStringA(bar, kAboutCommand, text, sizeof text, MF_BYCOMMAND);
        about = text;
        EXPECT_TRUE(velto::win32::SnapshotWindowPng(gMainWindow, "frame.png"));
        // The idle routine runs while the loop has nothing to do.
        for (int i = 0; i < 500 && gIdleRoutineRuns == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        PostMessageA(gMainWindow, WM_COMMAND, kQuitCommand, 0);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(sawWindows);
    EXPECT_EQ(about, "&About Velto...");
    EXPECT_STREQ(gAppName, "Velto");
    EXPECT_STREQ(gFrameClassName, "VELTOWIN");
    EXPECT_STREQ(gDocumentClassName, "VELTOCHWINDOW");
    EXPECT_GT(gIdleRoutineRuns, 0u);
    EXPECT_EQ(gMainWindow, nullptr);
    EXPECT_GT(fs::file_size("frame.png"), 1000u);
}

TEST(Startup, AcceleratorQuitsAndTheWindowsMenuShowsAWindow)
{
    bool shown = false;
    int rc = RunProgram("", [&] {
        PostMessageA(gMainWindow, WM_COMMAND, 127, 0);  // Windows > Mixer
        for (int i = 0; i < 1000 && !IsWindowVisible(gMixerWindow->window); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        shown = IsWindowVisible(gMixerWindow->window);
        velto::win32::InjectKey(VK_CONTROL, true);
        velto::win32::InjectKey('Q', true);
        velto::win32::InjectKey('Q', false);
        velto::win32::InjectKey(VK_CONTROL, false);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(shown);
}

TEST(Startup, CommandLineOpensTheDocument)
{
    fs::path song = fs::absolute("with blank.song");
    WriteEmptySong(song);
    int rc = RunProgram("\"" + song.string() + "\"", [] { PostMessageA(gMainWindow, WM_CLOSE, 0, 0); });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(gDocumentHasFile);
    EXPECT_EQ(SpecText(gDocumentSpec), song.string());
}

// A MIDI file given on the command line becomes the tracks of an untitled song.
TEST(Startup, CommandLineImportsAMidiFile)
{
    const fs::path mid = velto::test::Fixture("smf/csvmidi_events.mid");
    std::vector<std::string> names;
    std::string section;
    bool named = true;
    int rc = RunProgram("\"" + mid.string() + "\"", [&] {
        named = HasDocumentName();
        section.assign(reinterpret_cast<const char*>(gCurrentSection->name + 1), gCurrentSection->name[0]);
        for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
            std::string name(GetNthTrackRecord(i)->name, 32);
            names.push_back(name.substr(0, name.find_last_not_of(' ') + 1));
        }
        PostMessageA(gMainWindow, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_FALSE(named);
    EXPECT_EQ(section, "Fixture Song");
    EXPECT_EQ(names, (std::vector<std::string>{"Piano", "Drums"}));
}

// A new song saved by the program carries the mixer that start-up made: sixteen MIDI channels
// and the master.
TEST(Startup, ANewSongSavedKeepsTheStartUpMixer)
{
    const fs::path saved = fs::absolute("new mixer.bysq");
    velto::win32::SetFileDialogHook([&](const velto::win32::FileDialogRequest&, std::string* path, DWORD* index) {
        *path = saved.string();
        *index = 1;
        return true;
    });
    int rc = RunProgram("", [&] {
        PostMessageA(gMainWindow, WM_COMMAND, 1009, 0);  // File > Save As...
        for (int i = 0; i < 500 && !gDocumentHasFile; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        PostMessageA(gMainWindow, WM_CLOSE, 0, 0);
    });
    velto::win32::SetFileDialogHook(nullptr);
    EXPECT_EQ(rc, 0);
    std::ifstream in(saved, std::ios::binary);
    const std::vector<UInt8> bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(bytes.empty());
    ASSERT_EQ(ReadSongFromMemory(bytes.data(), static_cast<Size>(bytes.size())), noErr);
    EXPECT_EQ(MixerRecordCount(), 17u);
    EXPECT_EQ(gMainChannelCount, 16u);
    EXPECT_EQ(MixerChannelAt(15)->layerChannel[0], 15);
    DisposeDocumentData();
    DisposeMixerTable();
}

// The end of the session with unsaved changes writes the autosave file and ends the process;
// the next start offers it.
TEST(SessionEnd, UnsavedChangesAreAutosavedAndOfferedAtTheNextStart)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            RunProgram("", [] {
                gDocumentDirty = 1;
                kill(getpid(), SIGTERM);
                std::this_thread::sleep_for(std::chrono::seconds(10));
            });
            std::exit(7);
        },
        testing::ExitedWithCode(1), "");
    ASSERT_TRUE(fs::exists(AutosavePath()));
    struct stat st;
    ASSERT_EQ(stat(AutosavePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(AutosavePath().parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    velto::win32::SetMessageBoxAnswer(IDYES);
    bool dirtyAfterLoad = false, untitled = false;
    int rc = RunProgram("", [&] {
        // The autosave is read after start-up completes: wait for it to be marked changed.
        for (int i = 0; i < 1000 && !gDocumentDirty; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        dirtyAfterLoad = gDocumentDirty != 0;
        untitled = !gDocumentHasFile;
        // The quit prompt: the changes are not to be saved.
        SetSaveChangesAnswerProc(DontSave);
        PostMessageA(gMainWindow, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(gAutosaveAnswer, IDYES);
    EXPECT_TRUE(dirtyAfterLoad);
    EXPECT_TRUE(untitled);
    EXPECT_FALSE(fs::exists(AutosavePath()));
}

TEST(SessionEnd, NoChangesWriteNoAutosave)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            RunProgram("", [] {
                kill(getpid(), SIGTERM);
                std::this_thread::sleep_for(std::chrono::seconds(10));
            });
            std::exit(7);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_FALSE(fs::exists(AutosavePath()));
}

TEST(Autosave, NoDeletesItAndAFailedLoadKeepsIt)
{
    fs::create_directories(AutosavePath().parent_path());
    {
        std::ofstream f(AutosavePath(), std::ios::binary);
        f << "not a song file at all";
    }
    // Yes, but the file cannot be read: it stays, as it may be the only copy of the work.
    velto::win32::SetMessageBoxAnswer(IDYES);
    EXPECT_EQ(RunProgram("", [] {
                  velto::win32::SetMessageBoxAnswer(IDNO);
                  PostMessageA(gMainWindow, WM_CLOSE, 0, 0);
              }),
              0);
    EXPECT_EQ(velto::win32::LastMessageBoxText().empty(), false);
    EXPECT_TRUE(fs::exists(AutosavePath()));
    EXPECT_FALSE(gDocumentDirty);
}

TEST(Autosave, AnsweringNoDeletesIt)
{
    fs::create_directories(AutosavePath().parent_path());
    {
        std::ofstream f(AutosavePath(), std::ios::binary);
        f << "x";
    }
    velto::win32::SetMessageBoxAnswer(IDNO);
    EXPECT_EQ(RunProgram("", [] { PostMessageA(gMainWindow, WM_CLOSE, 0, 0); }), 0);
    EXPECT_EQ(velto::win32::LastMessageBoxText(), "An auto-saved document exists. Load it?");
    EXPECT_EQ(gAutosaveAnswer, IDNO);
    EXPECT_FALSE(fs::exists(AutosavePath()));
}

TEST(AppData, FolderIsPerUserWithOwnerOnlyRights)
{
    std::string folder = AppDataFolder();
    ASSERT_FALSE(folder.empty());
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    // A folder left wider by someone is narrowed again.
    chmod(folder.c_str(), 0777);
    AppDataFolder();
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// The menu bar's menus drop down under their titles; choosing an item runs its command. Clicks
// on windows behind: a Transport click leaves the front window in front, a Sections click brings
// the Sections window forward.
TEST(Startup, MenusDropDownAndClicksFollowTheKinds)
{
    bool mixerShown = false, transportCameUp = false, sectionsCameFront = false;
    int rc = RunProgram("", [&] {
        auto waitFor = [](const std::function<bool()>& f) {
            for (int i = 0; i < 200 && !f(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return f();
        };
        // Find the title of the Windows menu (window coordinates: the bar is at the top).
        int x = -1;
        for (int px = 0; px < 600 && x < 0; ++px)
            if (MenuBarTitleAt(gMainWindow, POINT{px, 10}) == 3) x = px;
        ASSERT_GE(x, 0);
        int barHeight = GetSystemMetrics(SM_CYMENU);
        velto::win32::InjectMouse(gMainWindow, x + 5, -barHeight / 2, WM_LBUTTONDOWN);
        velto::win32::InjectMouse(gMainWindow, x + 5, -barHeight / 2, WM_LBUTTONUP);
        ASSERT_TRUE(waitFor([] { return IsMenuDropDownOpen(); }));
        // Item 10 (Mixer): three items, a separator, five items above it.
        int y = 4 + 3 * 24 + 9 + 5 * 24 + 12;
        velto::win32::InjectMouse(gMainWindow, x + 40, y, WM_MOUSEMOVE);
        velto::win32::InjectMouse(gMainWindow, x + 40, y, WM_LBUTTONDOWN);
        velto::win32::InjectMouse(gMainWindow, x + 40, y, WM_LBUTTONUP);
        mixerShown = waitFor([] { return IsWindowVisible(gMixerWindow->window) != 0; });
        EXPECT_FALSE(IsMenuDropDownOpen());

        // The Mixer is in front now. The shell does not bring the Transport forward on a
        // click; the window itself comes up when the click hits none of its controls.
        ASSERT_TRUE(waitFor([] { return FrontWindowRecord() == gMixerWindow; }));
        velto::win32::InjectMouse(gTransportWindow->window, 5, 5, WM_LBUTTONDOWN);
        velto::win32::InjectMouse(gTransportWindow->window, 5, 5, WM_LBUTTONUP);
        transportCameUp = waitFor([] { return FrontWindowRecord() == gTransportWindow; });
        PostMessageA(gMainWindow, WM_COMMAND, 122, 0);  // Windows > Sections
        ASSERT_TRUE(waitFor([] { return FrontWindowRecord() == gSectionsWindow; }));
        PostMessageA(gMainWindow, WM_COMMAND, 127, 0);  // the Mixer in front again
        ASSERT_TRUE(waitFor([] { return FrontWindowRecord() == gMixerWindow; }));
        RECT sr;
        GetWindowRect(gSectionsWindow->window, &sr);
        RECT mr;
        GetWindowRect(gMixerWindow->window, &mr);
        // A point of the Sections window's client area outside the Mixer.
        POINT p{sr.left + 10, sr.bottom - 10};
        if (p.x >= mr.left && p.x < mr.right && p.y >= mr.top && p.y < mr.bottom) p = POINT{sr.right - 10, sr.bottom - 10};
        ScreenToClient(gSectionsWindow->window, &p);
        velto::win32::InjectMouse(gSectionsWindow->window, p.x, p.y, WM_LBUTTONDOWN);
        velto::win32::InjectMouse(gSectionsWindow->window, p.x, p.y, WM_LBUTTONUP);
        sectionsCameFront = waitFor([] { return FrontWindowRecord() == gSectionsWindow; });
        PostMessageA(gMainWindow, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(mixerShown);
    EXPECT_TRUE(transportCameUp);
    EXPECT_TRUE(sectionsCameFront);
}

// A size preset of the frame's pop-up menu sets its outer size; within 20 seconds after a resume
// from suspend the frame keeps its size.
TEST(FrameWindow, SizePresetsAndTheQuietTimeAfterAResume)
{
    SIZE afterPreset{0, 0}, afterResume{0, 0};
    int rc = RunProgram("", [&] {
        auto size = [] {
            RECT r;
            GetWindowRect(gMainWindow, &r);
            return SIZE{r.right - r.left, r.bottom - r.top};
        };
        // The presets pop up at a right click on the frame; the keys pick one.
        auto choose = [](int item) {
            PostMessageA(gMainWindow, WM_RBUTTONDOWN, 0, MAKELPARAM(20, 20));
            for (int i = 0; i < 200 && !IsMenuDropDownOpen(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            for (int i = 0; i < item; ++i) {
                velto::win32::InjectKey(VK_DOWN, true);
                velto::win32::InjectKey(VK_DOWN, false);
            }
            velto::win32::InjectKey(VK_RETURN, true);
            velto::win32::InjectKey(VK_RETURN, false);
            for (int i = 0; i < 200 && IsMenuDropDownOpen(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        };
        choose(3);  // "1280 x 720 (HD)"
        for (int i = 0; i < 100 && size().cx != 1280; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        afterPreset = size();
        PostMessageA(gMainWindow, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
        PostMessageA(gMainWindow, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
        choose(1);  // "640 x 480"
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        afterResume = size();
        PostMessageA(gMainWindow, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(afterPreset.cx, 1280);
    EXPECT_EQ(afterPreset.cy, 720);
    EXPECT_EQ(afterResume.cx, 1280);
    EXPECT_EQ(afterResume.cy, 720);
    EXPECT_FALSE(gSystemSuspended);
}

// A window moved below the frame's client area extends the desktop's range; the wheel scrolls
// every program window by the same amount.
TEST(FrameWindow, DesktopScrollsItsWindowsTogether)
{
    int movedTracks = 0, movedTransport = 0;
    int rc = RunProgram("", [&] {
        auto top = [](WindowRecord* r) {
            RECT wr;
            GetWindowRect(r->window, &wr);
            return static_cast<int>(wr.top);
        };
        RECT c;
        GetClientRect(gMainWindow, &c);
        PostMessageA(gMainWindow, WM_COMMAND, 122, 0);  // Windows > Sections
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        SetWindowPos(gSectionsWindow->window, nullptr, 10, c.bottom + 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        PostMessageA(gMainWindow, WM_SIZE, 0, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        int tracks = top(gTracksWindow), transport = top(gTransportWindow);
        PostMessageA(gMainWindow, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-3 * WHEEL_DELTA)), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        movedTracks = tracks - top(gTracksWindow);
        movedTransport = transport - top(gTransportWindow);
        PostMessageA(gMainWindow, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(movedTracks, 24);
    EXPECT_EQ(movedTransport, 24);
}

namespace {

struct ToolboxDialogSeen {
    UINT templateId = 0;
    std::string title, text, link, closing;
    bool focusOnOk = false;
};

std::string ItemTextOf(HWND dialog, int item)
{
    char text[512] = "";
    GetDlgItemTextA(dialog, item, text, sizeof text);
    return text;
}

void ReadAndFollowLink(HWND dialog, UINT id, void* data)
{
    auto* seen = static_cast<ToolboxDialogSeen*>(data);
    seen->templateId = id;
    char title[128] = "";
    GetWindowTextA(dialog, title, sizeof title);
    seen->title = title;
    seen->text = ItemTextOf(dialog, 4);
    seen->link = ItemTextOf(dialog, 5);
    seen->closing = ItemTextOf(dialog, 6);
    seen->focusOnOk = GetFocus() == GetDlgItem(dialog, 1);
    SendDlgItemMessageA(dialog, 5, WM_KEYDOWN, VK_RETURN, 0);
}

}  // namespace

// Without the Toolbox layer the user gets dialog 805 from the program's templates, whose link
// opens the download address and ends the dialog.
TEST(Startup, ToolboxRequiredDialogNamesWhereToGetIt)
{
    velto::win32::UseHeadlessDisplay();
    const ResFileRefNum fork = OpenProgramForkCopy();
    ASSERT_NE(fork, kResFileNotOpened);
    ToolboxDialogSeen seen;
    velto::win32::SetModalDialogHook(ReadAndFollowLink, &seen);
    ShowToolboxRequired();
    velto::win32::SetModalDialogHook(nullptr, nullptr);
    CloseResFile(fork);
    EXPECT_EQ(seen.templateId, 805u);
    EXPECT_EQ(seen.title, "Quicktime Required");
    EXPECT_EQ(seen.text, "The 32 bit version of Velto requires QuickTime for Windows which is not currently installed. "
                         "Quicktime can be found here:");
    EXPECT_NE(seen.link.find(kToolboxDownloadLink), std::string::npos) << seen.link;
    EXPECT_EQ(seen.closing, "Please download, install it and then try again.");
    EXPECT_TRUE(seen.focusOnOk) << "Enter ends the dialog rather than following the link";
    EXPECT_EQ(LastShellAddress(), kToolboxDownloadLink);
}

namespace {

UInt32 gRunsInsideDialog = 0;

void IdleInsideDialog(HWND dialog, UINT, void*)
{
    const UInt32 before = gIdleRoutineRuns;
    IdleWork();
    gRunsInsideDialog = gIdleRoutineRuns - before;
    EndDialog(dialog, 1);
}

}  // namespace

// While a file dialog or a modal alert runs its own loop, the idle timer keeps only playback
// going: nothing is redrawn, opened or rebuilt under the dialog.
TEST(MessageLoop, IdleRoutineWaitsWhileADialogIsUp)
{
    velto::win32::UseHeadlessDisplay();
    NewEmptyDocument();
    gIdleHoldStamp = 0;
    gModalLevel = 0;
    gBusyFlag = 0;
    gQuitting = 0;
    UInt32 before = gIdleRoutineRuns;
    gModalFileDialogUp = true;
    EXPECT_TRUE(ModalLoopRunning());
    IdleWork();
    EXPECT_EQ(gIdleRoutineRuns, before);
    gModalFileDialogUp = false;
    EXPECT_FALSE(ModalLoopRunning());
    IdleWork();
    EXPECT_EQ(gIdleRoutineRuns, before + 1);

    const ResFileRefNum fork = OpenProgramForkCopy();
    ASSERT_NE(fork, kResFileNotOpened);
    gRunsInsideDialog = 99;
    velto::win32::SetModalDialogHook(IdleInsideDialog, nullptr);
    EXPECT_EQ(RunAlert(520, 0), 1);
    velto::win32::SetModalDialogHook(nullptr, nullptr);
    CloseResFile(fork);
    EXPECT_EQ(gRunsInsideDialog, 0u);
    EXPECT_EQ(gModalLevel, 0u) << "the level is back once the alert has ended";
    before = gIdleRoutineRuns;
    IdleWork();
    EXPECT_EQ(gIdleRoutineRuns, before + 1);
}
