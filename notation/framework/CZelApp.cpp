/*
 * Runs the notation application inside its host: start-up, event handling, idle work and shutdown.
 * StartScoreApplication builds one CZelApp, publishes it and its helpers through globals, then
 * loads fonts, strings, preferences and libraries; EndScoreApplication takes this down again. In
 * between, the host hands events to ProcessOneEvent, which dispatches them, runs urgent chores and
 * notices when notation windows gain or lose the front. Idle gives time to the command chain and
 * the idle chores, and leaves the next waiting time in gIdleWait.
 */
#include "notation/framework/CZelApp.h"

#include "notation/framework/CDecorator.h"
#include "notation/framework/CError.h"
#include "notation/framework/CSwitchboard.h"
#include "notation/framework/Collections.h"
#include "notation/framework/FrameworkFailure.h"
#include "notation/framework/FrameworkGlobals.h"
#include "notation/framework/NotationAlerts.h"
#include "notation/framework/NotationEnvironment.h"
#include "notation/framework/NotationGeometry.h"
#include "notation/framework/NotationMemory.h"
#include "notation/framework/CZelClipboard.h"
#include "notation/framework/ScoreCommands.h"
#include "notation/tasks/CTask.h"
#include "notation/framework/CWindow.h"
#include "notation/framework/CZelDesktop.h"
#include "notation/framework/ToolBar.h"
#include "notation/framework/CArtist.h"
#include "notation/framework/MusicFont.h"
#include "notation/score/ScoreFailure.h"
#include "notation/score/score_services.h"
#include "notation/tasks/CTask.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/DialogHelpers.h"
#include "shell/WindowKinds.h"
#include "shell/PlatformUtilities.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

GrafPtr gLyricWindowPort = nullptr;
// Each entry holds at most three characters and a closing zero.
char gSmallStrings[9][4] = {};
Str255 gNoChoiceString = {};
SampleTextStyle gDefaultTextStyles[2];
ScoreTextStyle gCurrentTextFont = {0, 10, 0};
SInt16 gTitleBarHeight = 20;
Rect gMainScreenBounds = {0, 0, 0, 0};
SInt16 gMenuBarHeight = 20;
Point gDefaultFrameSizes[2] = {{144, 172}, {144, 144}};
Handle gScoreWorkBuffer = nullptr;

namespace {

constexpr SInt32 kLongestSleep = 600;
constexpr Size kWorkBufferSize = 8 * 1024;
// Ids count from zero within a string list, so 3300 is item 1 and kFontNames + 2 is item 3, the
// grey music font.
constexpr SInt16 kFontNames = 3300;          // 3300:1 music, :3 grey music, :4..:6 text fonts
constexpr SInt16 kSmallStrings = 1300;       // 1300:1 .. 1300:9
constexpr SInt16 kNoChoiceString = 1004;     // 1000:5
constexpr SInt16 kDefaultStyleTexts = 512;   // 'TEXT'/'styl' 512 and 513
constexpr SInt16 kDefaultTextSize = 10;

// What start-up makes that lives until the notation application ends.
struct ScoreModule {
    Owned<CZelApp> application;
    std::unique_ptr<ScorePrefsRecord> preferences;
};

// The static is built on the first call, so it does not depend on the order in which other globals
// are initialized.
ScoreModule& Module()
{
    static ScoreModule module;
    return module;
}

bool FrontIsNotationWindow()
{
    WindowRecord* front = FrontWindowRecord();
    return front && (front->kind == kNotationKind || front->kind == kLyricsKind);
}

// Returns 0 both for an empty name and for a font that is not installed; callers take 0 as
// missing.
SInt16 LookUpFont(SInt16 id)
{
    StringPtr name = GetScoreString(id);
    if (name[0] == 0)
        return 0;
    short number = 0;
    GetFNum(name, &number);
    return number;
}

}  // namespace

// ---- CChore ----------------------------------------------------------------------------------------------

void CChore::Dispose()
{
    // Takes the chore off the idle list before it goes away, or Idle would call a dead object. The
    // application pointer can already be null during shutdown.
    if (gScoreApplication)
        gScoreApplication->CancelIdleChore(this);
    CObject::Dispose();
}

bool CChore::IsMemberOf(std::string_view className) const
{
    return className == "CChore" || CObject::IsMemberOf(className);
}

bool CApplication::IsMemberOf(std::string_view className) const
{
    return className == "CApplication" || CDirectorOwner::IsMemberOf(className);
}

// ---- CZelApp ----------------------------------------------------------------------------------------------

CZelApp::CZelApp() : fileType_(FourCharCode("ZEDC")) {}
CZelApp::~CZelApp() = default;

// Urgent chores belong to the application and are disposed with their list, while idle chores
// belong to others, so only their list is released. The urgent ones go first because disposing a
// chore calls CancelIdleChore, which uses the idle list. Directors are disposed while the desktop,
// decorator and error handler still exist.
void CZelApp::Dispose()
{
    lastTask_.reset();
    if (urgentChores_)
        urgentChores_->DisposeItems();
    urgentChores_.reset();
    idleChores_.reset();
    disposing_ = true;
    DisposeDirectors();
    gClipboard = nullptr;
    desktop_.reset();
    gScoreDesktop = nullptr;
    decorator_.reset();
    gDecorator = nullptr;
    error_.reset();
    gError = nullptr;
    switchboard_.reset();
    if (gScoreApplication == this)
        gScoreApplication = nullptr;
    CApplication::Dispose();
}

bool CZelApp::IsMemberOf(std::string_view className) const
{
    return className == "CZelApp" || CApplication::IsMemberOf(className);
}

// The application keeps one task at a time; a new one replaces the one before it, and
// ProcessOneEvent drops it when the event ends.
void CZelApp::Notify(Owned<CTask> task) { lastTask_ = std::move(task); }
void CZelApp::KeepTask(Owned<CTask> task) { lastTask_ = std::move(task); }

void CZelApp::DoKeyDown(UInt8 character, UInt8 keyCode, const EventRecord& event)
{
    ToolBarKeyDown(character, keyCode, event);
}

void CZelApp::DoCommand(SInt32 command)
{
    switch (command) {
    case kQuitCommand: QuitScoreApplication(); break;
    case kNewCommand:
        SetCursorById(kShellBusyCursor);
        MakeNewDocument();
        break;
    case kShowClipboardCommand:
        if (gClipboard)
            gClipboard->Show();
        break;
    default: break;
    }
}

// Closes windows from the top down. If A closes and B comes to the top, B is next; if B agrees but
// is still on top, the walk ends with true. A refusal, or a window whose supervisor is not a
// director, sets quitCancelled_ and returns false, with the windows closed so far staying closed.
bool CZelApp::QuitScoreApplication()
{
    CWindow* previous = nullptr;
    while (CWindow* top = desktop_ ? desktop_->GetTopWindow() : nullptr) {
        // A director that agrees to close but keeps its window shown (a notation window hides
        // instead of closing) ends the walk.
        if (top == previous)
            break;
        auto* director = dynamic_cast<CDirector*>(top->GetSupervisor());
        if (!director || !director->Close(true)) {
            quitCancelled_ = true;
            return false;
        }
        previous = top;
    }
    return true;
}

bool CZelApp::CloseAll(bool quitting)
{
    for (CObject* object : ItemsOf(GetDirectors())) {
        // Closing one director can remove others, so the list is fetched again and membership
        // checked before each pointer is used.
        const CList* directors = GetDirectors();
        if (directors && directors->Includes(object) && !static_cast<CDirector*>(object)->Close(quitting))
            return false;
    }
    return true;
}

// The sizes passed in have no effect; only the three flags are cleared.
void CZelApp::SetUpMemory(SInt16, SInt32, SInt32, SInt32) { flag0_ = flag1_ = flag2_ = 0; }

void CZelApp::CheckEnvironment() { CheckNotationEnvironment(); }

void CZelApp::MakeDesktop()
{
    desktop_ = MakeObject<CZelDesktop>();
    gScoreDesktop = desktop_.get();
}

// The clipboard is attached to the application instead of being held in a member, which is why
// Dispose only clears this pointer.
void CZelApp::MakeClipboard() { gClipboard = MakeAttached<CZelClipboard>(this); }

void CZelApp::MakeDecorator()
{
    decorator_ = MakeObject<CDecorator>();
    gDecorator = decorator_.get();
}

void CZelApp::MakeSwitchboard() { switchboard_ = MakeObject<CSwitchboard>(); }

void CZelApp::MakeErrorHandler()
{
    error_ = MakeObject<CError>();
    gError = error_.get();
}

void CZelApp::SetUpFileParameters()
{
    fileCount_ = 1;
    fileType_ = FourCharCode("ZEDC");
}

void CZelApp::ProcessOneEvent(const EventRecord* event, HWND window)
{
    // Taken before dispatch, because the event itself may change the front window; comparing it
    // with the state afterwards decides between Resume and Suspend.
    bool notationWasInFront = FrontIsNotationWindow();
    if (event)
        switchboard_->DispatchEvent(*event, window);
    else
        switchboard_->ProcessEvent();
    flag2_ = 0;
    gLastFailureCode = 0;
    if (urgentPending_) {
        // Chores assigned while these run wait for the next event.
        Owned<CList> chores = std::move(urgentChores_);
        // Cleared before the chores run, so that a chore assigning another sets it again and the
        // new one is not forgotten.
        urgentPending_ = false;
        if (chores) {
            for (CObject* chore : ItemsOf(chores.get()))
                static_cast<CChore*>(chore)->Perform(gIdleWait);
            // The chores are disposed together only after the last one has performed.
            chores->DisposeItems();
        }
    }
    bool notationInFront = FrontIsNotationWindow();
    if (notationInFront) {
        gIdleWait = 0;
        if (!notationWasInFront)
            Resume();
    } else if (notationWasInFront) {
        Suspend();
    }
    ForgetPreparedView();
    lastTask_.reset();
}

void CZelApp::Exit() { StartUpAction(0); }

// Acts only without the event manager flag, with flag 0 and a command target. When the application
// itself is the target, the command reaches DoCommand and makes a new document.
void CZelApp::StartUpAction(SInt16 flag)
{
    // Events are handed in from the sequencer, so none wait to be flushed.
    if (!(gEnvironmentFlags & kEnvironmentEventManager) && flag == 0 && gCommandTarget)
        gCommandTarget->DoCommand(kNewCommand);
}

void CZelApp::Idle()
{
    SInt32 sleep = kLongestSleep;
    // Walks from the current target up through its supervisors, so the innermost handler gets its
    // idle time first.
    for (CBureaucrat* bureaucrat = gCommandTarget; bureaucrat; bureaucrat = bureaucrat->GetSupervisor())
        bureaucrat->DoIdle(sleep);
    for (CObject* chore : ItemsOf(idleChores_.get()))
        if (idleChores_ && idleChores_->Includes(chore))
            static_cast<CChore*>(chore)->Perform(sleep);
    gIdleWait = sleep;
}

void CZelApp::Fail()
{
    FailOSErr(kCancelFailure);
    // Makes sure control never returns to the caller, whatever FailOSErr does.
    throw FrameworkFailure{kCancelFailure};
}

void CZelApp::AssignIdleChore(CChore* chore)
{
    AddToList(idleChores_, chore);
    // Ends any long wait already set, so the new chore need not sit out up to 600.
    gIdleWait = 0;
}

void CZelApp::CancelIdleChore(CChore* chore) { RemoveFromList(idleChores_, chore); }

void CZelApp::AssignUrgentChore(Owned<CChore> chore)
{
    // The list takes over ownership here; ProcessOneEvent disposes the chore after running it, or
    // Dispose does if no event follows.
    AddToList(urgentChores_, chore.release());
    urgentPending_ = true;
}

SInt32 CZelApp::CountIdleChores() const { return idleChores_ ? idleChores_->GetCount() : 0; }

// ---- Start-up ----------------------------------------------------------------------------------------------

void CreateScoreLibraries()
{
    Module().preferences = std::make_unique<ScorePrefsRecord>();
    gScorePrefs = Module().preferences.get();
    // Must come before the library files are loaded, since their names are read from the
    // preferences.
    LoadScorePrefs();
    InitToolBarState();
    MakeScoreModelObjects();
    Str255 name;
    CToPString(gScorePrefs->libraryNames[3], name);
    gExprLib->LoadFile(name);
    CToPString(gScorePrefs->libraryNames[4], name);
    gInstLib->LoadFile(name);
}

// A second call while the application exists returns true and changes nothing, not even the lyric
// window port. False means the music font was missing and everything made so far has been taken
// down, so a later call starts afresh.
bool StartScoreApplication(GrafPtr lyricWindowPort)
{
    if (gScoreApplication)
        return true;
    ReadModuleVersion();
    gNotationBeep = 0;
    gLyricWindowPort = lyricWindowPort;

    Module().application = MakeObject<CZelApp>();
    CZelApp* app = Module().application.get();
    gScoreApplication = app;
    app->SetUpMemory(100, 30000, 30000, 30000);
    app->CheckEnvironment();
    app->MakeSwitchboard();
    gIdleWait = 0;
    app->MakeErrorHandler();
    app->MakeDesktop();
    app->MakeClipboard();
    app->MakeDecorator();
    app->SetUpFileParameters();
    app->BecomeTarget(true);

    // The music font is there when its face could be installed under its name.
    StringPtr musicName = GetScoreString(kFontNames);
    // The name is a Pascal string: byte 0 is the length and the text starts at byte 1.
    const bool musicFontInstalled =
        musicName[0] != 0 && InstallMusicFont(std::string(reinterpret_cast<const char*>(musicName + 1), musicName[0]));
    gMusicFont = musicFontInstalled ? LookUpFont(kFontNames) : SInt16{0};
    if (gMusicFont == 0) {
        RunAlert(kMissingFontAlert, 0);
        EndScoreApplication();
        return false;
    }
    gGrayMusicFont = LookUpFont(kFontNames + 2);
    // Only the music font is essential. A missing grey font falls back to it, while the text fonts
    // below simply stay 0.
    if (gGrayMusicFont == 0)
        gGrayMusicFont = gMusicFont;
    gFingeringFont = LookUpFont(kFontNames + 3);
    gSmallTextFont = gFingeringFont;
    gTextFont = LookUpFont(kFontNames + 4);
    gFallbackFont = LookUpFont(kFontNames + 5);
    MakeScreenArtist();

    DisposeScoreHandle(gScoreWorkBuffer);
    gScoreWorkBuffer = NewScoreHandle(kWorkBufferSize);
    for (int i = 0; i < 9; ++i) {
        StringPtr text = GetScoreString(static_cast<SInt16>(kSmallStrings + i));
        // Cuts the text to fit the four-byte entry: a length of 5 gives 3, so bytes 0 to 2 are
        // filled and the zero goes in byte 3.
        size_t length = std::min<size_t>(text[0], 3);
        std::memcpy(gSmallStrings[i], text + 1, length);
        gSmallStrings[i][length] = 0;
    }
    std::memcpy(gNoChoiceString, GetScoreString(kNoChoiceString), sizeof gNoChoiceString);
    for (int i = 0; i < 2; ++i)
        LoadTextStyle(&gDefaultTextStyles[i], static_cast<SInt16>(kDefaultStyleTexts + i));
    gTitleBarHeight = gSystemVersion >= 0x0800 ? 22 : 20;
    gStaffSize = 16;
    // Needs gTextFont, so it must follow the font lookups above.
    gCurrentTextFont = {gTextFont, kDefaultTextSize, 0};
    GetMainScreenRect(&gMainScreenBounds);
    gMenuBarHeight = GetMenuBarHeight();

    CreateScoreLibraries();
    RegisterEditTasks();
    return true;
}

// Also called by StartScoreApplication when the music font is missing, before the libraries and
// the work buffer are made. The application goes before the model objects and preferences, so its
// directors are not left with score data already gone.
void EndScoreApplication()
{
    UnregisterScoreTaskMakers();
    DisposeScreenArtist();
    Module().application.reset();
    gScoreApplication = nullptr;
    gCommandTarget = nullptr;
    DisposeScoreModelObjects();
    Module().preferences.reset();
    gScorePrefs = nullptr;
    DisposeScoreHandle(gScoreWorkBuffer);
    gScoreWorkBuffer = nullptr;
}
