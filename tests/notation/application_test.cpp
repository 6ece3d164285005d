// The score preferences record and the notation application: start-up, idle time and chores,
// its commands, quitting, and the end of everything it made.

#include "notation/framework/CSwitchboard.h"
#include "notation/framework/Collections.h"
#include "notation/framework/NotationAlerts.h"
#include "notation/framework/CZelApp.h"
#include "notation/framework/FrameworkFailure.h"
#include "notation/framework/FrameworkGlobals.h"
#include "notation/framework/NotationEnvironment.h"
#include "notation/framework/ScorePrefs.h"
#include "notation/framework/CWindow.h"
#include "notation/framework/CZelClipboard.h"
#include "notation/framework/CZelDesktop.h"
#include "notation/framework/ToolBar.h"
#include "notation/score/Notator.h"
#include "notation/score/ScoreFailure.h"
#include "notation/score/score_services.h"
#include "notation/tasks/DragTask.h"
#include "shell/PlatformUtilities.h"
#include "tests/notation/notation_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The two pointers pick the vector's range constructor, so this copies the first nine units. A
// whole vector can then be compared at once, and a mismatch prints every value.
std::vector<SInt16> Units(const ScorePrefsRecord& r) { return {r.staffUnits, r.staffUnits + 9}; }

TEST(ScorePrefs, StaffUnitsFollowTheStaffSize)
{
    ScorePrefsRecord prefs;
    prefs.SetStaffSize(16);
    // Apart from the seventh, each unit is a fixed multiple of a quarter of the staff size. Size
    // 16 gives a quarter of 4, and 6, 21, 21, 9, 12, 6, 15 and 30 times 4 make 24, 84, 84, 36, 48,
    // 24, 60 and 120.
    EXPECT_EQ(Units(prefs), (std::vector<SInt16>{24, 84, 84, 36, 48, 24, 0, 60, 120}));
    EXPECT_EQ(StaffSizeOfIndex(3), 20);
    // The seventh unit is made nonzero first. Left at 0, a kept value could not be told from one
    // that SetStaffSize had written.
    prefs.staffUnits[6] = 5;
    prefs.SetStaffSize(StaffSizeOfIndex(3));
    // Setting the size on the record also changes the global staff size, so the two cannot drift
    // apart.
    EXPECT_EQ(gStaffSize, 20);
    EXPECT_EQ(Units(prefs), (std::vector<SInt16>{30, 105, 105, 45, 60, 30, 5, 75, 150})) << "the seventh is kept";
    // Index 1 stands for size 12: a quarter of it is 3, and 6 times 3 is the 18 expected first.
    prefs.SetStaffSize(StaffSizeOfIndex(1));
    EXPECT_EQ(Units(prefs), (std::vector<SInt16>{18, 63, 63, 27, 36, 18, 5, 45, 90}));
}

class Application : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test goes on without the
    // program's resources.
    void SetUp() override { ASSERT_TRUE(resources.Open()); }
    // This runs after every test, including those that never started the application and the one
    // that has already ended it, so EndScoreApplication has to accept finding nothing to end.
    void TearDown() override { EndScoreApplication(); }
    // As a fixture member this is destroyed only after TearDown, so the resources outlive the
    // application that uses them.
    ProgramResources resources;
};

TEST_F(Application, ThePreferencesHoldTheirDefaultsAndStartUpFixUps)
{
    // These globals must be set before the record is built, because its text styles take their
    // fonts from them: style 0 gets 22 and style 12 gets 1025 below.
    gTextFont = 22;
    gMusicFont = 1025;
    gStaffSize = 16;
    auto prefs = std::make_unique<ScorePrefsRecord>();
    // The parentheses matter: they make ten elements of value 1, where braces would make the two
    // elements 10 and 1.
    EXPECT_EQ(std::vector<UInt8>(prefs->notationSwitches, prefs->notationSwitches + 10), std::vector<UInt8>(10, 1));
    EXPECT_EQ(prefs->metricUnits, 0);
    EXPECT_EQ(prefs->gridCode, 5);
    EXPECT_EQ(prefs->field19, 60);
    EXPECT_EQ(prefs->field42, 1);
    EXPECT_EQ(prefs->dynamicVelocities[0], 20);
    EXPECT_EQ(prefs->dynamicVelocities[15], 110);
    EXPECT_EQ(prefs->barsPerLine, 3);
    EXPECT_EQ(prefs->stemThickness, 172);
    EXPECT_EQ(prefs->field146[3], 508);
    EXPECT_EQ(prefs->field156[1], 454);
    EXPECT_STREQ(prefs->libraryNames[0], "Medium Allotments");
    EXPECT_STREQ(prefs->libraryNames[4], "Orchestral Instruments");
    EXPECT_EQ(prefs->textStyles[0].font, 22);
    EXPECT_EQ(prefs->textStyles[0].size, 10);
    EXPECT_EQ(prefs->textStyles[5].size, 7);
    EXPECT_EQ(prefs->textStyles[8].size, 7);
    EXPECT_EQ(prefs->textStyles[10].face, 1);
    EXPECT_EQ(prefs->textStyles[12].font, 1025);
    EXPECT_EQ(prefs->textStyles[12].size, 16);
    EXPECT_EQ(prefs->field398[0], -1);
    EXPECT_EQ(prefs->reserved[1383], 0);

    // Six entries are spoiled on purpose, so that the checks after LoadScorePrefs show its repairs
    // and not values that the constructor had already left in place.
    prefs->field50 = 9;
    prefs->field42 = -4;
    prefs->libraryNames[2][0] = 0;
    prefs->textStyles[9].size = 0;
    prefs->textStyles[12].size = 0;
    prefs->dynamicVelocities[12] = 1;
    // The global only borrows the record; the unique_ptr still owns it.
    gScorePrefs = prefs.get();
    EXPECT_TRUE(LoadScorePrefs());
    // The units are those of staff size 16 but for the ninth: SetStaffSize alone gives 120 there,
    // and loading leaves 132.
    EXPECT_EQ(Units(*prefs), (std::vector<SInt16>{24, 84, 84, 36, 48, 24, 0, 60, 132}));
    EXPECT_EQ(prefs->field50, 0);
    EXPECT_EQ(prefs->field42, 1);
    EXPECT_STREQ(prefs->libraryNames[2], "General MIDI Drum Map");
    EXPECT_EQ(prefs->textStyles[9].size, 12);
    EXPECT_EQ(prefs->textStyles[9].font, 22);
    EXPECT_EQ(prefs->textStyles[12].size, 16);
    EXPECT_EQ(prefs->dynamicVelocities[12], 120);
    // The unique_ptr frees the record when this body ends, before TearDown. Without this line
    // EndScoreApplication would find a dangling pointer.
    gScorePrefs = nullptr;
}

TEST_F(Application, StartUpMakesTheApplicationAndEverythingItKeeps)
{
    // The checks below dereference what start-up makes, so a failed start has to end the test
    // here.
    ASSERT_TRUE(StartScoreApplication(nullptr));
    ASSERT_NE(gScoreApplication, nullptr);
    EXPECT_EQ(gCommandTarget, gScoreApplication);
    EXPECT_NE(gScoreDesktop, nullptr);
    EXPECT_NE(gClipboard, nullptr);
    EXPECT_NE(gDecorator, nullptr);
    EXPECT_NE(gError, nullptr);
    EXPECT_NE(gScoreApplication->GetSwitchboard(), nullptr);
    EXPECT_EQ(gScoreApplication->FileType(), FourCharCode("ZEDC"));
    EXPECT_TRUE(gScoreApplication->IsRunning());
    EXPECT_EQ(gScoreApplication->GetStartValue(), 0);
    EXPECT_EQ(gEnvironmentFlags, 0x97);
    EXPECT_EQ(gModuleVersion, 0x0200);
    EXPECT_EQ(gNotationBeep, 0);

    EXPECT_NE(gMusicFont, 0);
    EXPECT_EQ(gGrayMusicFont, gMusicFont) << "no grey face: the music font";
    EXPECT_STREQ(gSmallStrings[0], ":");
    EXPECT_STREQ(gSmallStrings[6], " ");
    EXPECT_STREQ(gSmallStrings[8], "+");
    // This is a Pascal string: the first byte holds the length, 4 for "None", and the text follows
    // without needing a terminator. The small strings above are ordinary C strings.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(gNoChoiceString + 1), gNoChoiceString[0]), "None");
    EXPECT_STREQ(gDefaultTextStyles[1].text, "decresc.");
    EXPECT_EQ(gDefaultTextStyles[1].size, 12);
    EXPECT_EQ(gCurrentTextFont.font, gTextFont);
    EXPECT_EQ(gCurrentTextFont.size, 10);
    EXPECT_EQ(gTitleBarHeight, 22);
    EXPECT_NE(gScoreWorkBuffer, nullptr);

    ASSERT_NE(gScorePrefs, nullptr);
    // The same 132 that LoadScorePrefs leaves in the test above, so start-up goes beyond the plain
    // staff size units.
    EXPECT_EQ(gScorePrefs->staffUnits[8], 132);
    ASSERT_NE(gExprLib, nullptr);
    EXPECT_EQ(gExprLib->GetTag(), FourCharCode("ZEEL"));
    EXPECT_EQ(gExprLib->GetCount(), 0) << "the library file cannot be read: it stays as built";
    EXPECT_NE(gInstLib, nullptr);
    EXPECT_NE(gNotator, nullptr);
    EXPECT_NE(gBeamGroupWork, nullptr);

    EXPECT_TRUE(StartScoreApplication(nullptr)) << "a second start keeps the application";
    // Ending by hand lets the cleared globals be checked. TearDown then ends a second time, which
    // must do no harm.
    EndScoreApplication();
    EXPECT_EQ(gScoreApplication, nullptr);
    EXPECT_EQ(gScoreDesktop, nullptr);
    EXPECT_EQ(gCommandTarget, nullptr);
    EXPECT_EQ(gScorePrefs, nullptr);
    EXPECT_EQ(gExprLib, nullptr);
}

TEST_F(Application, AMissingMusicFontShowsItsAlertAndStartsNothing)
{
    // A list of font names without the music font hides the program's own.
    ResFileRefNum fonts = OpenStringListFile("fonts", 3300, {""});
    // If the substitute list did not open, the program's own fonts would still be found and the
    // start below would succeed for the wrong reason.
    ASSERT_NE(fonts, kResFileNotOpened);
    AlertRecorder recorder;
    EXPECT_FALSE(StartScoreApplication(nullptr));
    // This one is fatal because the next line indexes the list. Exactly one alert is expected, so
    // the failure is reported once and not again by each caller on the way out.
    ASSERT_EQ(recorder.Alerts().size(), 1u);
    EXPECT_EQ(recorder.Alerts()[0].templateId, 10260u);
    EXPECT_EQ(gScoreApplication, nullptr);
    EXPECT_EQ(gCommandTarget, nullptr);
    EXPECT_EQ(gScoreDesktop, nullptr);

    // Closing the list uncovers the program's own fonts again. The null checks above matter for
    // the retry: a start that finds an application keeps it and would answer true without building
    // anything.
    CloseResFile(fonts);
    EXPECT_TRUE(StartScoreApplication(nullptr)) << "a later start tries again";
}

// A chore that lowers the sleep to its wish and counts its runs.
class Chore : public CChore {
public:
    // The counter is optional and borrowed: a null pointer means no counting, and a counter that
    // is given must outlive the chore.
    explicit Chore(SInt32 wish, int* runs = nullptr) : wish_(wish), runs_(runs) {}
    void Perform(SInt32& maxSleep) override
    {
        if (runs_)
            ++*runs_;
        // Taking the minimum lets chores run in any order, since none can lengthen a sleep that
        // another has already shortened.
        maxSleep = std::min(maxSleep, wish_);
    }

private:
    SInt32 wish_;
    int* runs_;
};

// A bureaucrat that wants idle time soon and notes the commands it sees.
class Sleeper : public CBureaucrat {
public:
    Sleeper(CBureaucrat* supervisor, SInt32 wish) : CBureaucrat(supervisor), wish_(wish) {}
    // The sleep is passed by reference and only ever lowered, so a longer wish elsewhere in the
    // chain cannot undo this one.
    void DoIdle(SInt32& maxSleep) override { maxSleep = std::min(maxSleep, wish_); }
    void DoCommand(SInt32 command) override
    {
        // The command is noted first and then given to the base class, so that watching it does
        // not swallow it.
        commands.push_back(command);
        CBureaucrat::DoCommand(command);
    }
    std::vector<SInt32> commands;

private:
    SInt32 wish_;
};

TEST_F(Application, TheWantedSleepIsTheLeastThatTheChainAndTheChoresAskFor)
{
    ASSERT_TRUE(StartScoreApplication(nullptr));
    CZelApp* app = gScoreApplication;
    app->Idle();
    // With only the application in the chain and no chores, 600 is the upper limit that the later
    // wishes are measured against.
    EXPECT_EQ(gIdleWait, 600);

    auto sleeper = MakeObject<Sleeper>(app, 40);
    // Becoming the target puts the sleeper at the head of the chain, below the application: the
    // least of 600 and 40 is 40.
    sleeper->BecomeTarget(true);
    app->Idle();
    EXPECT_EQ(gIdleWait, 40);

    auto chore = MakeObject<Chore>(5);
    // A value that no one asks for, so the 0 below can only have been written by AssignIdleChore.
    gIdleWait = 99;
    // The application gets a plain pointer while the test keeps ownership, which is why disposing
    // of the chore has to take it off the list.
    app->AssignIdleChore(chore.get());
    EXPECT_EQ(gIdleWait, 0) << "queued work clears the wanted sleep";
    app->Idle();
    EXPECT_EQ(gIdleWait, 5);
    chore.reset();
    EXPECT_EQ(app->CountIdleChores(), 0) << "a disposed chore leaves the list";
    // With the chore's 5 gone, the sleeper's 40 counts again, so each idle pass works the sleep
    // out afresh instead of keeping the last minimum.
    app->Idle();
    EXPECT_EQ(gIdleWait, 40);

    // Idle time also reaches the application through the switchboard.
    SInt32 sleep = 0;
    RgnHandle region = nullptr;
    // Once the sleeper is gone the chain is the application alone, and the answer goes back to
    // 600. As sleep starts at 0, the 600 must have been written by the call.
    sleeper.reset();
    app->GetSwitchboard()->HandleEvent(nullptr, &sleep, &region);
    EXPECT_EQ(sleep, 600);
}

TEST_F(Application, AnUrgentChoreRunsOnceAfterTheNextEventAndTheLastTaskGoes)
{
    ASSERT_TRUE(StartScoreApplication(nullptr));
    CZelApp* app = gScoreApplication;
    int runs = 0;
    // Unlike the idle chore above, this one is handed over and the test keeps no pointer to it.
    // The counter in the test is how its run can still be seen.
    app->AssignUrgentChore(MakeObject<Chore>(3, &runs));
    EXPECT_EQ(runs, 0);
    app->Notify(MakeObject<CTask>(7));
    ASSERT_NE(app->GetLastTask(), nullptr);
    // The failure code and the flag are made nonzero so that their clearing by the next event
    // shows.
    gLastFailureCode = -43;
    app->SetFlag2(1);

    EventRecord key{};
    key.what = kScoreKeyDown;
    key.message = 'a';
    // A known starting point: the least of 600 and the chore's wish of 3 is the 3 expected below.
    gIdleWait = 600;
    app->ProcessOneEvent(&key, nullptr);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(gIdleWait, 3);
    EXPECT_EQ(app->GetLastTask(), nullptr);
    EXPECT_EQ(gLastFailureCode, 0);
    EXPECT_EQ(app->Flag2(), 0);
    // A pass without an event would run the chore again if it were still queued; the count staying
    // at 1 shows that it was dropped after its run.
    app->ProcessOneEvent(nullptr, nullptr);
    EXPECT_EQ(runs, 1);
}

TEST_F(Application, TheApplicationAnswersQuitNewAndClipboardAndEndsEveryOtherCommand)
{
    ASSERT_TRUE(StartScoreApplication(nullptr));
    CZelApp* app = gScoreApplication;
    auto sleeper = MakeObject<Sleeper>(app, 600);
    sleeper->BecomeTarget(true);
    app->Exit();
    // The sleeper is the target, so it sees the command that Exit sends out before the application
    // does.
    EXPECT_EQ(sleeper->commands, std::vector<SInt32>{2}) << "start-up action: a new document is asked for";
    EXPECT_EQ(CurrentCursorId(), kShellBusyCursor);
    sleeper->DoCommand(22);
    sleeper->DoCommand(31000);
    sleeper.reset();

    for (int i = 0; i < 3; ++i) {
        auto* director = MakeAttached<CDirector>(app);
        director->SetWindow(MakeObject<CWindow>(director));
        director->GetWindow()->Show();
    }
    // The clipboard is among the directors but adds no window here, so only the three made above
    // are counted.
    ASSERT_EQ(gScoreDesktop->CountWindows(), 3);
    app->DoCommand(kQuitCommand);
    EXPECT_EQ(gScoreDesktop->CountWindows(), 0);
    EXPECT_FALSE(app->QuitCancelled());
    // Quitting closed three directors and not only their windows, because the list held four
    // before.
    EXPECT_EQ(app->GetDirectors()->GetCount(), 1) << "the clipboard stays";
}

// A director that will not close.
class Stubborn : public CDirector {
public:
    using CDirector::CDirector;
    // Refuses whatever the argument, so neither a quit nor CloseAll can get past it.
    bool Close(bool) override { return false; }
};

TEST_F(Application, ADirectorThatRefusesCancelsTheQuit)
{
    ASSERT_TRUE(StartScoreApplication(nullptr));
    CZelApp* app = gScoreApplication;
    auto* stubborn = MakeAttached<Stubborn>(app);
    stubborn->SetWindow(MakeObject<CWindow>(stubborn));
    stubborn->GetWindow()->Show();
    auto* other = MakeAttached<CDirector>(app);
    other->SetWindow(MakeObject<CWindow>(other));
    other->GetWindow()->Show();
    // One refusal is enough: the quit answers false even though the other director is willing to
    // close.
    EXPECT_FALSE(app->QuitScoreApplication());
    EXPECT_TRUE(app->QuitCancelled());
    EXPECT_FALSE(app->CloseAll(true));
    // Fail reports by throwing and also leaves its code in the global, which can be read after the
    // exception has been caught.
    EXPECT_THROW(app->Fail(), FrameworkFailure);
    EXPECT_EQ(gLastFailureCode, 1);
}

}  // namespace
