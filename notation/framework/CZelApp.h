#pragma once
// The notation application: the root of the notation editor's objects, the top of every
// supervisor chain and the first command target, the owner of the desktop, clipboard,
// decorator, switchboard and error objects, and the keeper of the idle work and of the wanted
// sleep. It runs inside the sequencer's message loop: events, idle time and commands are handed
// to it (ProcessOneEvent, Idle, DoCommand); it has no event loop of its own.

#include "notation/framework/CDirector.h"
#include "notation/framework/NotationStrings.h"
#include "notation/framework/ScorePrefs.h"
#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "platform/win32/WinTypes.h"

class CDecorator;
class CError;
class CSwitchboard;
class CTask;
class CZelClipboard;
class CZelDesktop;

// Work done at idle time (idle chores, listed by whoever assigns them, who disposes them), or
// once after the next event (urgent chores, which the application owns and disposes when they
// have run).
class CChore : public CObject {
public:
    // An idle chore being disposed leaves the application's list.
    void Dispose() override;
    bool IsMemberOf(std::string_view className) const override;
    // Does the chore's work; it may lower the sleep (ticks).
    virtual void Perform(SInt32& maxSleep) = 0;
};

// The operations every notation application has.
class CApplication : public CDirectorOwner {
public:
    CApplication() : CDirectorOwner(nullptr) {}
    bool IsMemberOf(std::string_view className) const override;

    // Closes the director of the desktop's front window, one after another, until none is
    // left; false (and the quit marked cancelled) when one refuses.
    virtual bool QuitScoreApplication() = 0;
    // Asks every director to close; false as soon as one refuses.
    virtual bool CloseAll(bool quitting) = 0;
    virtual void SetUpMemory(SInt16 count, SInt32 size1, SInt32 size2, SInt32 size3) = 0;
    virtual void CheckEnvironment() = 0;
    virtual void MakeDesktop() = 0;
    virtual void MakeClipboard() = 0;
    virtual void MakeDecorator() = 0;
    virtual void MakeSwitchboard() = 0;
    virtual void MakeErrorHandler() = 0;
    virtual void SetUpFileParameters() = 0;
    virtual void SetFlag1(UInt8 value) = 0;
    virtual void SetFlag2(UInt8 value) = 0;
    // One event (or, with none, an idle pass), then the urgent chores, the switch between
    // notation windows and other windows in front, and the end of the last task.
    virtual void ProcessOneEvent(const EventRecord* event, HWND window) = 0;
    virtual void Exit() = 0;
    virtual void StartUpAction(SInt16 flag) = 0;
    virtual void Resume() {}
    virtual void Suspend() {}
    // The wanted sleep: 600 ticks, lowered by each bureaucrat from the command target up and by
    // each idle chore.
    virtual void Idle() = 0;
    // Sets the last error to 1 and raises the failure.
    [[noreturn]] virtual void Fail() = 0;
    virtual SInt16 GetStartValue() const = 0;
    virtual void MakeNewDocument() {}
    virtual void AssignIdleChore(CChore* chore) = 0;
    virtual void CancelIdleChore(CChore* chore) = 0;
    virtual void AssignUrgentChore(Owned<CChore> chore) = 0;

protected:
    ~CApplication() override = default;
};

class CZelApp : public CApplication {
public:
    CZelApp();
    // Disposes the last task, the urgent chores, the directors with their windows, the
    // desktop, the decorator, the error object and the switchboard.
    void Dispose() override;
    bool IsMemberOf(std::string_view className) const override;

    void Notify(Owned<CTask> task) override;
    void KeepTask(Owned<CTask> task) override;
    // The tool bar's keyboard shortcuts.
    void DoKeyDown(UInt8 character, UInt8 keyCode, const EventRecord& event) override;
    // 1 quits, 2 asks for a new document (none is made), 22 shows the clipboard; every other
    // command ends here.
    void DoCommand(SInt32 command) override;

    bool QuitScoreApplication() override;
    bool CloseAll(bool quitting) override;
    void SetUpMemory(SInt16 count, SInt32 size1, SInt32 size2, SInt32 size3) override;
    void CheckEnvironment() override;
    void MakeDesktop() override;
    void MakeClipboard() override;
    void MakeDecorator() override;
    void MakeSwitchboard() override;
    void MakeErrorHandler() override;
    void SetUpFileParameters() override;
    void SetFlag1(UInt8 value) override { flag1_ = value; }
    void SetFlag2(UInt8 value) override { flag2_ = value; }
    void ProcessOneEvent(const EventRecord* event, HWND window) override;
    void Exit() override;
    void StartUpAction(SInt16 flag) override;
    void Idle() override;
    [[noreturn]] void Fail() override;
    SInt16 GetStartValue() const override { return startValue_; }
    void AssignIdleChore(CChore* chore) override;
    void CancelIdleChore(CChore* chore) override;
    void AssignUrgentChore(Owned<CChore> chore) override;

    CSwitchboard* GetSwitchboard() const { return switchboard_.get(); }
    CTask* GetLastTask() const { return lastTask_.get(); }
    bool QuitCancelled() const { return quitCancelled_; }
    bool IsRunning() const { return running_; }
    UInt8 Flag1() const { return flag1_; }
    UInt8 Flag2() const { return flag2_; }
    OSType FileType() const { return fileType_; }
    SInt32 CountIdleChores() const;

protected:
    ~CZelApp() override;

private:
    Owned<CSwitchboard> switchboard_;
    Owned<CList> idleChores_;
    Owned<CList> urgentChores_;
    bool urgentPending_ = false;
    bool running_ = true;
    bool quitCancelled_ = false;
    SInt16 startValue_ = 0;
    UInt8 flag0_ = 0, flag1_ = 0, flag2_ = 0;
    SInt16 fileCount_ = 1;
    OSType fileType_;
    Owned<CTask> lastTask_;
    Owned<CZelDesktop> desktop_;
    Owned<CDecorator> decorator_;
    Owned<CError> error_;
};

// ---- Start-up ------------------------------------------------------------------------------------------
// Starts the notation application (once, on the first opening of the Notation window): the
// module version, the application with its objects as the command target, the music font check
// (without it the Missing Font alert is shown, everything made is disposed again and the answer
// is false), the fonts, strings and styles below, the preferences and the libraries.
bool StartScoreApplication(GrafPtr lyricWindowPort);
// Ends the notation application and everything start-up made (at the end of the program).
void EndScoreApplication();
// The preferences record with its start-up fix-ups, the working records of the notator and the
// score model, the tool bar state and the five libraries (the expression and instrument
// libraries asked to load their files).
void CreateScoreLibraries();

extern GrafPtr gLyricWindowPort;
// The short texts of 'STR#' 1300 (":", "-", ".", "(", ")", "?", " ", "#", "+"), at most three
// characters each, and the word for no choice (1000:5, "None").
extern char gSmallStrings[9][4];
extern Str255 gNoChoiceString;
// The two default text styles ('TEXT'/'styl' 512 and 513), the default text style (the text
// font, size 10, plain), the title bar allowance, the main screen's bounds, the menu bar height
// for window placement, and the two default frame sizes.
extern SampleTextStyle gDefaultTextStyles[2];
extern ScoreTextStyle gCurrentTextFont;
extern SInt16 gTitleBarHeight;
extern Rect gMainScreenBounds;
extern SInt16 gMenuBarHeight;
extern Point gDefaultFrameSizes[2];
// The 8 KB working buffer of the score model.
extern Handle gScoreWorkBuffer;
