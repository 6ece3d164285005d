// The object core: class tests, dependency links and broadcasts, the supervisor chain, directors,
// the decorator's cascade, the switchboard's dispatch and the framework's error alerts.

#include "notation/framework/CDecorator.h"
#include "notation/framework/CDirector.h"
#include "notation/framework/CError.h"
#include "notation/framework/CSwitchboard.h"
#include "notation/framework/Collections.h"
#include "notation/framework/FrameworkGlobals.h"
#include "notation/framework/NotationGeometry.h"
#include "notation/framework/CWindow.h"
#include "notation/framework/CZelDesktop.h"
#include "notation/tasks/DragTask.h"
#include "platform/win32/WinBackend.h"
#include "tests/notation/notation_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// A bureaucrat that notes what reaches it and passes everything on as the base does.
class Probe : public CBureaucrat {
public:
    // The log is borrowed and must outlive the probe. Probes of one chain share it, so the order
    // of the entries shows the order in which the chain was climbed.
    Probe(CBureaucrat* supervisor, Log* log, std::string name) : CBureaucrat(supervisor), log_(log), name_(std::move(name)) {}
    void DoKeyDown(UInt8 c, UInt8 code, const EventRecord& e) override
    {
        log_->push_back(name_ + " key " + std::string(1, static_cast<char>(c)));
        CBureaucrat::DoKeyDown(c, code, e);
    }
    void DoKeyUp(UInt8 c, UInt8 code, const EventRecord& e) override
    {
        log_->push_back(name_ + " up");
        CBureaucrat::DoKeyUp(c, code, e);
    }
    void DoAutoKey(UInt8 c, UInt8 code, const EventRecord& e) override
    {
        log_->push_back(name_ + " auto");
        CBureaucrat::DoAutoKey(c, code, e);
    }
    void DoCommand(SInt32 command) override
    {
        log_->push_back(name_ + " command " + std::to_string(command));
        // A matching command stops here and the supervisor never sees it. Tests set the number;
        // the default of -1 lets the commands 4 and 5 used below pass through.
        if (command != handles)
            CBureaucrat::DoCommand(command);
    }
    void Notify(Owned<CTask> task) override
    {
        log_->push_back(name_ + " task");
        // The task has one owner at a time: it is either stored here, which ends its climb, or
        // moved on to the base. After this statement the parameter is empty.
        if (keepsTasks)
            kept = std::move(task);
        else
            CBureaucrat::Notify(std::move(task));
    }
    void DependencyChanged(CCollaborator* provider, SInt32 reason, void* info) override
    {
        // The suffix tells a probe hearing about itself from one hearing about another object, so
        // an expected "root heard 2" also proves that the provider was not root.
        log_->push_back(name_ + " heard " + std::to_string(reason) + (provider == this ? " self" : ""));
        CBureaucrat::DependencyChanged(provider, reason, info);
    }
    bool BecomeTarget(bool entering) override
    {
        // Only leaving the role can be refused. A request to enter goes to the base even while the
        // flag is set.
        if (!entering && refusesToResign)
            return false;
        return CBureaucrat::BecomeTarget(entering);
    }

    SInt32 handles = -1;
    bool keepsTasks = false;
    bool refusesToResign = false;
    Owned<CTask> kept;

private:
    Log* log_;
    std::string name_;
};

// Records the reason and the info address of each broadcast, in order of arrival. Only the address
// is kept, not a copy of what it points at.
class Dependent : public CCollaborator {
public:
    void DependencyChanged(CCollaborator* provider, SInt32 reason, void* info) override
    {
        reasons.push_back(reason);
        infos.push_back(info);
        // Runs after the call has been recorded, and from inside the provider's broadcast, so a
        // test can change the set of dependents while the provider is still going through it.
        if (onChange)
            onChange();
    }
    std::vector<SInt32> reasons;
    std::vector<void*> infos;
    std::function<void()> onChange;
};

// Shared setup for the tests here: one log per test, and globals that are cleared afterwards.
// TearDown runs when the locals of the test body are already destroyed, so a target or desktop
// pointer left set would dangle into the next test.
class ObjectCore : public testing::Test {
protected:
    void TearDown() override
    {
        gCommandTarget = nullptr;
        gScoreDesktop = nullptr;
    }
    Log log;
};

// Packs the character into the low byte of the message and the fixed key code 0x2F into the byte
// above it, so 'x' (0x78) gives 0x2F78. The cast through UInt8 keeps a negative char from
// spreading ones into the key code.
EventRecord KeyEvent(EventKind what, char c)
{
    EventRecord e{};
    e.what = what;
    e.message = static_cast<UInt32>(static_cast<UInt8>(c)) | (0x2Fu << 8);
    return e;
}

TEST_F(ObjectCore, EachClassAnswersItsOwnNameAndItsBasesExactly)
{
    auto list = MakeObject<CList>();
    auto runs = MakeObject<CRunArray>();
    auto director = MakeObject<CDirector>(nullptr);
    auto error = MakeObject<CError>();
    // Each row pairs an object with names it must accept and names it must reject. "clist" and
    // "CList " differ from a real name only in case or by a trailing space, so a loose comparison
    // would fail here.
    struct Case {
        const CObject* object;
        std::vector<const char*> yes, no;
    } cases[] = {
        {list.get(), {"CObject", "CCollaborator", "CCollection", "CArray", "CCluster", "CList"},
         {"CBureaucrat", "CRunArray", "clist", "CList "}},
        {runs.get(), {"CObject", "CArray", "CRunArray"}, {"CCluster", "CList"}},
        {director.get(), {"CObject", "CBureaucrat", "CDirectorOwner", "CDirector"}, {"CPane", "CList"}},
        {error.get(), {"CObject", "CError"}, {"CCollaborator", "ThinkCScrollPane"}},
    };
    for (const Case& c : cases) {
        for (const char* name : c.yes)
            EXPECT_TRUE(c.object->IsMemberOf(name)) << name;
        for (const char* name : c.no)
            EXPECT_FALSE(c.object->IsMemberOf(name)) << name;
    }
}

TEST_F(ObjectCore, DependencyLinksStaySymmetricAndGoWithTheObject)
{
    auto provider = MakeObject<CCollaborator>();
    auto dependent = MakeObject<Dependent>();
    dependent->AddDependency(provider.get());
    ASSERT_NE(provider->GetDependents(), nullptr);
    EXPECT_TRUE(provider->GetDependents()->Includes(dependent.get()));
    EXPECT_TRUE(dependent->GetProviders()->Includes(provider.get()));

    SInt32 index = 7;
    provider->NotifyDependents(kChangeInserted, &index);
    provider->NotifyDependents(kChangeDeleted, nullptr);
    // The literals are the values of the two change constants sent above, in the order they were
    // sent.
    ASSERT_EQ(dependent->reasons, (std::vector<SInt32>{1, 2}));
    // The caller's pointer must arrive unchanged, so the address is compared and not the value 7.
    EXPECT_EQ(dependent->infos[0], &index);
    ASSERT_NE(dependent->infos[1], nullptr) << "a missing record arrives as the address of a null word";
    EXPECT_EQ(*static_cast<void**>(dependent->infos[1]), nullptr);

    provider.reset();
    EXPECT_EQ(dependent->GetProviders(), nullptr) << "the provider cut the link as it went";
}

TEST_F(ObjectCore, ADependentThatLeavesDuringABroadcastIsNotCalledAfterwards)
{
    auto provider = MakeObject<CCollaborator>();
    auto first = MakeObject<Dependent>();
    Owned<Dependent> second = MakeObject<Dependent>();
    first->AddDependency(provider.get());
    second->AddDependency(provider.get());
    // The first broadcast destroys the second dependent while the provider is still in its loop.
    // In the later broadcast the pointer is already empty, so the same callback does nothing and
    // only the first dependent's count rises to 2.
    first->onChange = [&] { second.reset(); };
    provider->NotifyDependents(kChangeReplaced, nullptr);
    EXPECT_EQ(first->reasons.size(), 1u);
    EXPECT_EQ(provider->GetDependents()->GetCount(), 1);
    provider->NotifyDependents(kChangeReplaced, nullptr);
    EXPECT_EQ(first->reasons.size(), 2u);
}

TEST_F(ObjectCore, KeysAndCommandsClimbTheChainUntilOneHandlesThem)
{
    auto root = MakeObject<Probe>(nullptr, &log, "application");
    auto middle = MakeObject<Probe>(root.get(), &log, "director");
    auto leaf = MakeObject<Probe>(middle.get(), &log, "pane");
    // The leaf has to be the target, because key events are sent with no window and start at
    // gCommandTarget. Taking the role also makes probes log what they hear, hence the clear that
    // follows.
    ASSERT_TRUE(leaf->BecomeTarget(true));
    log.clear();

    auto switchboard = MakeObject<CSwitchboard>();
    switchboard->DispatchEvent(KeyEvent(kScoreKeyDown, 'x'), nullptr);
    switchboard->DispatchEvent(KeyEvent(kScoreAutoKey, 'x'), nullptr);
    switchboard->DispatchEvent(KeyEvent(kScoreKeyUp, 'x'), nullptr);
    EXPECT_EQ(log, (Log{"pane key x", "director key x", "application key x", "pane auto", "director auto",
                        "application auto", "pane up", "director up", "application up"}));

    log.clear();
    // The middle probe now takes command 4, so the application must not see it. Command 5 matches
    // nobody and climbs through all three.
    middle->handles = 4;
    gCommandTarget->DoCommand(4);
    gCommandTarget->DoCommand(5);
    EXPECT_EQ(log, (Log{"pane command 4", "director command 4", "pane command 5", "director command 5",
                        "application command 5"}));

    log.clear();
    middle->keepsTasks = true;
    // Ownership climbs with the call: the pane passes the task on, the director keeps it, and the
    // application logs nothing. Reading the name index afterwards shows that the same task arrived
    // intact.
    leaf->Notify(MakeObject<CTask>(3));
    EXPECT_EQ(log, (Log{"pane task", "director task"}));
    ASSERT_NE(middle->kept, nullptr);
    EXPECT_EQ(middle->kept->GetNameIndex(), 3);
}

TEST_F(ObjectCore, BecomingTheTargetAsksTheOldOneAndTellsBothChains)
{
    auto root = MakeObject<Probe>(nullptr, &log, "root");
    auto a = MakeObject<Probe>(root.get(), &log, "a");
    auto b = MakeObject<Probe>(root.get(), &log, "b");
    ASSERT_TRUE(a->BecomeTarget(true));
    log.clear();

    // A nonzero wait makes the reset visible: asking for a role already held still sets the idle
    // wait to 0, although no dependency message goes out.
    gIdleWait = 50;
    EXPECT_TRUE(a->BecomeTarget(true));
    EXPECT_TRUE(log.empty()) << "the target again: nothing is broadcast";
    EXPECT_EQ(gIdleWait, 0);

    EXPECT_TRUE(b->BecomeTarget(true));
    EXPECT_EQ(gCommandTarget, b.get());
    EXPECT_EQ(log, (Log{"root heard 2", "root heard 1"})) << "a resigns, then b enters, each heard above";

    // A refusal must leave everything as it was: the target stays b, and neither chain hears of a
    // resignation or an entry.
    b->refusesToResign = true;
    log.clear();
    EXPECT_FALSE(a->BecomeTarget(true));
    EXPECT_EQ(gCommandTarget, b.get());
    EXPECT_TRUE(log.empty());

    // The flag set above is still on, so this also shows that a refusal to resign does not hold up
    // disposal. The supervisor must still be alive to take the role.
    b.reset();
    EXPECT_EQ(gCommandTarget, root.get()) << "a disposed target hands the role to its supervisor";
}

TEST_F(ObjectCore, UpdateMenusEnablesCloseOnlyForADirectorWithSomethingToClose)
{
    auto owner = MakeObject<CDirectorOwner>(nullptr);
    // With neither a window nor a director of its own, it has nothing to close. Attaching a
    // director to it below is enough to turn the command on.
    auto* bare = MakeAttached<CDirector>(owner.get());
    ClearEnabledCommands();
    bare->UpdateMenus();
    EXPECT_FALSE(IsCommandEnabled(kCloseCommand));
    MakeAttached<CDirector>(bare);
    bare->UpdateMenus();
    EXPECT_TRUE(IsCommandEnabled(kCloseCommand));
}

// A director that can be told to refuse to close, noting every request.
class Refuser : public CDirector {
public:
    Refuser(CDirectorOwner* owner, Log* log, std::string name, bool refuse)
        : CDirector(owner), log_(log), name_(std::move(name)), refuse_(refuse)
    {
    }
    bool Close(bool quitting) override
    {
        log_->push_back(name_);
        // A refusal returns before the base runs, so the director stays attached to its owner. The
        // name is noted first, so that refused requests are on record too.
        return refuse_ ? false : CDirector::Close(quitting);
    }

private:
    Log* log_;
    std::string name_;
    bool refuse_;
};

TEST_F(ObjectCore, ClosingADirectorClosesItsDirectorsInOrderAndStopsAtARefusal)
{
    auto owner = MakeObject<CDirectorOwner>(nullptr);
    auto* top = MakeAttached<CDirector>(owner.get());
    top->SetWindow(MakeObject<CWindow>(top));
    MakeAttached<Refuser>(top, &log, "first", false);
    MakeAttached<Refuser>(top, &log, "second", true);
    MakeAttached<Refuser>(top, &log, "third", false);

    EXPECT_FALSE(top->Close(false));
    EXPECT_EQ(log, (Log{"first", "second"}));
    // The second and third remain: one refused and the other was never asked. The top director
    // stays with its owner, because one refusal calls off its own closing as well.
    EXPECT_EQ(top->GetDirectors()->GetCount(), 2) << "the first one closed";
    EXPECT_EQ(owner->GetDirectors()->GetCount(), 1);
}

TEST_F(ObjectCore, ADirectorAlreadyClosingRefusesAndALoneDirectorClosesWithItsLastOne)
{
    auto owner = MakeObject<CDirectorOwner>(nullptr);
    auto* parent = MakeAttached<CDirector>(owner.get());
    auto* child = MakeAttached<CDirector>(parent);
    // The parent has no window: losing its last director closes it too.
    EXPECT_TRUE(child->Close(false));
    EXPECT_EQ(owner->GetDirectors(), nullptr);

    // A close that comes back while the first one runs finds the guard set.
    auto* outer = MakeAttached<CDirector>(owner.get());
    // The window keeps this director from closing merely because its last director went, so the
    // close under test is the one called from outside.
    outer->SetWindow(MakeObject<CWindow>(outer));
    // Asks another director to close in the middle of its own closing and stores the answer.
    // Pointed at its own owner, it makes that owner's Close run a second time inside the first.
    class Asker : public CDirector {
    public:
        Asker(CDirectorOwner* owner, CDirector* whom, bool* answer) : CDirector(owner), whom_(whom), answer_(answer) {}
        bool Close(bool quitting) override
        {
            *answer_ = whom_->Close(quitting);
            return CDirector::Close(quitting);
        }

    private:
        CDirector* whom_;
        bool* answer_;
    };
    // Starts as true so that the check below passes only if the nested call really ran and
    // returned false.
    bool innerAnswer = true;
    MakeAttached<Asker>(outer, outer, &innerAnswer);
    EXPECT_TRUE(outer->Close(false));
    EXPECT_FALSE(innerAnswer);
    EXPECT_EQ(owner->GetDirectors(), nullptr);
}

TEST_F(ObjectCore, DisposingAnOwnerDisposesTheDirectorsItStillHas)
{
    // Nothing may be left behind: the leak checker of the test build finds what is.
    auto owner = MakeObject<CDirectorOwner>(nullptr);
    // The tree mixes the cases: a director with a window and a director below it, and beside it
    // one with neither. A single reset of the owner has to release all of them.
    auto* a = MakeAttached<CDirector>(owner.get());
    a->SetWindow(MakeObject<CWindow>(a));
    MakeAttached<CDirector>(a);
    MakeAttached<CDirector>(owner.get());
    owner.reset();
}

TEST_F(ObjectCore, AnActiveDirectorRemembersTheTargetBelowItAndForgetsItWhenItGoes)
{
    auto app = MakeObject<Probe>(nullptr, &log, "app");
    auto owner = MakeObject<CDirectorOwner>(app.get());
    auto* director = MakeAttached<CDirector>(owner.get());
    director->SetWindow(MakeObject<CWindow>(director));
    auto* window = static_cast<CWindow*>(director->GetWindow());
    auto* pane = MakeAttached<CPane>(window, director, 10, 10, 0, 0, kSizeFollowLeft, kSizeFollowTop);
    auto* other = MakeAttached<CDirector>(owner.get());
    other->SetWindow(MakeObject<CWindow>(other));
    auto* otherWindow = static_cast<CWindow*>(other->GetWindow());
    // This pane reports to the first director but lies in the other director's window. The chain
    // of command alone would make it count, so it isolates the window check.
    auto* strangerPane = MakeAttached<CPane>(otherWindow, director, 10, 10, 0, 0, kSizeFollowLeft, kSizeFollowTop);
    // A plain bureaucrat belongs to no window, yet it is remembered when it becomes the target
    // below this director.
    auto plain = MakeObject<CBureaucrat>(director);

    window->Show();
    window->Activate();
    ASSERT_TRUE(director->IsActive());
    ASSERT_EQ(gCommandTarget, director);

    pane->BecomeTarget(true);
    EXPECT_EQ(director->GetRememberedTarget(), pane);
    strangerPane->BecomeTarget(true);
    EXPECT_EQ(director->GetRememberedTarget(), pane) << "a pane of another window does not count";
    plain->BecomeTarget(true);
    EXPECT_EQ(director->GetRememberedTarget(), plain.get());
    // Makes the pane the remembered target again, so that disposing of it below has something to
    // clear.
    pane->BecomeTarget(true);

    window->Deactivate();
    // Moves the role away first, so disposing of the pane tests only the remembered target and not
    // the handover of a disposed current target. With the pane forgotten, activating the window
    // gives the role to the director itself.
    app->BecomeTarget(true);
    pane->Dispose();
    EXPECT_EQ(director->GetRememberedTarget(), director) << "a disposed pane is forgotten";
    window->Activate();
    EXPECT_EQ(gCommandTarget, director);
    // Views go before the bureaucrats they report to.
    strangerPane->Dispose();
    plain.reset();
    owner.reset();
}

TEST_F(ObjectCore, SuspendKeepsTheDirectorMarkedActiveAndResumeActivatesItsWindowAgain)
{
    auto owner = MakeObject<CDirectorOwner>(nullptr);
    auto* director = MakeAttached<CDirector>(owner.get());
    director->SetWindow(MakeObject<CWindow>(director));
    auto* window = static_cast<CWindow*>(director->GetWindow());
    window->Show();
    window->Activate();
    director->Suspend();
    // Here the two states part: the window goes inactive while its director stays marked active.
    // After Resume both are active again.
    EXPECT_FALSE(window->IsActive());
    EXPECT_TRUE(director->IsActive());
    director->Resume();
    EXPECT_TRUE(window->IsActive());
    EXPECT_TRUE(director->IsActive());
}

TEST_F(ObjectCore, NewWindowsCascadeFiveToARunAndRestartWhileTheDesktopHoldsTwoOrFewer)
{
    auto desktop = MakeObject<CZelDesktop>();
    // The desktop is declared before the owner, and the owner is reset at the end, so the windows
    // go while the desktop still exists. TearDown then clears this pointer.
    gScoreDesktop = desktop.get();
    auto owner = MakeObject<CDirectorOwner>(nullptr);
    auto decorator = MakeObject<CDecorator>();
    // First row of the cascade. With a menu bar of 20 pixels it is 42, and on a screen of 1024 by
    // 768 the standard size is then 984 by 658.
    SInt16 top = static_cast<SInt16>(22 + GetMenuBarHeight());
    Rect screen;
    GetMainScreenRect(&screen);
    EXPECT_EQ(decorator->StandardWidth(), screen.right - screen.left - 40);
    EXPECT_EQ(decorator->StandardHeight(), screen.bottom - screen.top - top - 68);

    std::vector<CWindow*> windows;
    // Gives each window a director of its own and returns where its content landed. Point takes
    // the vertical value first, so the top goes before the left.
    auto place = [&] {
        auto* director = MakeAttached<CDirector>(owner.get());
        director->SetWindow(MakeObject<CWindow>(director));
        auto* window = static_cast<CWindow*>(director->GetWindow());
        decorator->PlaceNewWindow(window);
        windows.push_back(window);
        return Point{window->GetContentRect().top, window->GetContentRect().left};
    };
    for (int i = 0; i < 2; ++i) {
        Point at = place();
        EXPECT_EQ(at.h, 4);
        EXPECT_EQ(at.v, top) << "two windows or fewer: the cascade restarts";
    }
    // The second window began a cascade; the sixth of it goes back to the start.
    const SInt16 expected[][2] = {{12, 16}, {20, 32}, {28, 48}, {36, 64}, {4, 0}};
    for (const auto& offset : expected) {
        Point at = place();
        EXPECT_EQ(at.h, offset[0]);
        EXPECT_EQ(at.v, top + offset[1]);
    }
    EXPECT_EQ(decorator->WindowsPlaced(), 7);

    decorator->PlaceAndSize(windows[0]);
    Rect content = windows[0]->GetContentRect();
    EXPECT_EQ(content.right - content.left, decorator->StandardWidth());
    EXPECT_EQ(content.bottom - content.top, decorator->StandardHeight());

    // The frame adds 2 pixels to the width and 21 to the height, hence 302 and 221 below. On a
    // screen of 1024 by 768 with a menu bar of 20, the left is 361 and the top is 20 + 527 / 3 =
    // 195.
    windows[1]->ChangeSize(300, 200, 0);
    windows[1]->SetModalStyle(true);
    decorator->CentreWindow(windows[1]);
    Rect frame = windows[1]->GetStructureRect();
    EXPECT_EQ(frame.left, (screen.right - 302) / 2);
    EXPECT_EQ(frame.top, GetMenuBarHeight() + (screen.bottom - GetMenuBarHeight() - 221) / 3);
    owner.reset();
}

// Notes which handler each event reached.
class RecordingSwitchboard : public CSwitchboard {
public:
    // None of these overrides calls its base, so a row of the table tests the routing alone and no
    // real handler acts on the made-up events.
    void DoMouseDown(const EventRecord&) override { seen.push_back("down"); }
    void DoMouseUp(const EventRecord&) override { seen.push_back("up"); }
    void DoKeyEvent(const EventRecord&) override { seen.push_back("key"); }
    void DoUpdate(const EventRecord&, HWND) override { seen.push_back("update"); }
    void DoDiskEvent(const EventRecord&) override { seen.push_back("disk"); }
    void DoActivate(const EventRecord&, HWND) override { seen.push_back("activate"); }
    void DoDeactivate(const EventRecord&, HWND) override { seen.push_back("deactivate"); }
    void DoSuspend(const EventRecord&) override { seen.push_back("suspend"); }
    void DoResume(const EventRecord&) override { seen.push_back("resume"); }
    void DoIdle(const EventRecord&) override { seen.push_back("idle"); }
    void DoHighLevelEvent(const EventRecord&) override { seen.push_back("high"); }
    void DoOtherEvent(const EventRecord&) override { seen.push_back("other"); }
    Log seen;
};

TEST_F(ObjectCore, EventsGoToTheHandlerOfTheirKind)
{
    auto board = MakeObject<RecordingSwitchboard>();
    // Some kinds need more than their number. Kind 8 is split by the lowest modifier bit. Kind 15
    // is split by the top byte of the message: 0x01 means resume or suspend by the lowest bit,
    // 0xFA means idle, and 0x02 must reach no handler, which the null name stands for.
    struct Case {
        EventKind what;
        UInt32 message;
        UInt16 modifiers;
        const char* handler;
    } cases[] = {
        {1, 0, 0, "down"},     {2, 0, 0, "up"},         {3, 0, 0, "key"},         {4, 0, 0, "key"},
        {5, 0, 0, "key"},      {6, 0, 0, "update"},     {7, 0, 0, "disk"},        {8, 0, 1, "activate"},
        {8, 0, 0, "deactivate"}, {15, 0x01000001, 0, "resume"}, {15, 0x01000000, 0, "suspend"},
        {15, 0xFA000000, 0, "idle"}, {15, 0x02000000, 0, nullptr}, {23, 0, 0, "high"}, {9, 0, 0, "other"},
        {0, 0, 0, "other"},
    };
    for (const Case& c : cases) {
        board->seen.clear();
        EventRecord e{};
        e.what = c.what;
        e.message = c.message;
        e.modifiers = c.modifiers;
        board->DispatchEvent(e, nullptr);
        if (c.handler)
            EXPECT_EQ(board->seen, Log{c.handler}) << c.what << " " << c.message;
        else
            EXPECT_TRUE(board->seen.empty()) << c.what << " " << c.message;
    }
}

// A window that counts its redraws.
class CountingWindow : public CWindow {
public:
    using CWindow::CWindow;
    // Counts without calling the base, so the number shows how often the switchboard found this
    // object and nothing is drawn.
    void Update() override { ++updates; }
    int updates = 0;
};

TEST_F(ObjectCore, UpdateAndActivateEventsFindTheWindowObjectOfTheirNativeWindow)
{
    auto owner = MakeObject<CDirectorOwner>(nullptr);
    auto* director = MakeAttached<CDirector>(owner.get());
    director->SetWindow(MakeObject<CountingWindow>(director));
    auto* window = static_cast<CountingWindow*>(director->GetWindow());
    // An invisible window of a built-in class is enough, since only its handle matters. The test
    // destroys it itself at the end, after the window object has gone.
    HWND native = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    window->SetNativeWindow(native);

    auto board = MakeObject<CSwitchboard>();
    EventRecord update{};
    update.what = kScoreUpdate;
    // The window can be named in two ways: by the handle argument, or by the message when that
    // argument is null. Each dispatch must reach the same object, which makes two updates.
    board->DispatchEvent(update, native);
    update.message = WindowEventMessage(native);
    board->DispatchEvent(update, nullptr);
    EXPECT_EQ(window->updates, 2);
    EventRecord activate{};
    activate.what = kScoreActivate;
    activate.modifiers = 1;
    board->DispatchEvent(activate, native);
    EXPECT_TRUE(window->IsActive());
    EXPECT_TRUE(director->IsActive());

    owner.reset();
    EXPECT_EQ(FindWindowObject(native), nullptr) << "a disposed window leaves the registry";
    // The native window still exists but no object belongs to it any more, so the dispatch has to
    // cope with a failed lookup.
    board->DispatchEvent(update, native);
    DestroyWindow(native);
}

TEST_F(ObjectCore, CommandPeriodAloneAsksToCancel)
{
    auto board = MakeObject<CSwitchboard>();
    SInt32 sleep = -1;
    RgnHandle region = nullptr;
    gIdleWait = 30;
    // Even with no event to handle, the call fills in both outputs: the sleep time from gIdleWait
    // and the switchboard's own mouse region.
    EXPECT_FALSE(board->HandleEvent(nullptr, &sleep, &region));
    EXPECT_EQ(sleep, 30);
    EXPECT_EQ(region, board->GetMouseRegion());

    // The Control key stands for Command here. Each injected key is released again before the test
    // ends, so no held key carries over into later tests.
    velto::win32::InjectKey(VK_CONTROL, true);
    velto::win32::InjectKey(VK_OEM_PERIOD, true);
    EXPECT_TRUE(board->HandleEvent(nullptr, &sleep, &region));
    velto::win32::InjectKey(VK_SHIFT, true);
    EXPECT_FALSE(board->HandleEvent(nullptr, &sleep, &region)) << "another key of the word is held";
    velto::win32::InjectKey(VK_SHIFT, false);
    velto::win32::InjectKey(VK_OEM_PERIOD, false);
    EXPECT_FALSE(board->HandleEvent(nullptr, &sleep, &region));
    velto::win32::InjectKey(VK_CONTROL, false);
}

TEST_F(ObjectCore, ClicksCountOnOneViewWithinTheDoubleClickTimeAndNearTheLastOne)
{
    auto desktop = MakeObject<CZelDesktop>();
    auto other = MakeObject<CZelDesktop>();
    // Half the double-click time, turned from milliseconds into ticks of a sixtieth of a second:
    // 500 ms gives 30 ticks, and half of that is 15.
    UInt32 quick = GetDoubleClickTime() * 60 / 1000 / 2;
    auto click = [&](ThinkCView* view, UInt32 when, SInt16 h) {
        EventRecord e{};
        e.what = kScoreMouseDown;
        e.when = when;
        e.where = {10, h};
        CountClick(view, e);
        // Stored only after the count, because CountClick compares the new event with the previous
        // one. Set earlier, each click would be compared with itself.
        gLastMouseDown = e;
        return gClickCount;
    };
    EXPECT_EQ(click(desktop.get(), 1000, 10), 1);
    EXPECT_EQ(click(desktop.get(), 1000 + quick, 14), 2) << "4 pixels apart is near";
    // Each miss breaks one condition at a time. With quick at 15 the clicks come at 1000, 1015,
    // 1030, 1180 and 1195: the third is too far away, the fourth is at the same place but 150
    // ticks later, and the fifth is soon and near but on another view.
    EXPECT_EQ(click(desktop.get(), 1000 + 2 * quick, 19), 1) << "5 pixels apart is not";
    EXPECT_EQ(click(desktop.get(), 1000 + 2 * quick + 10 * quick, 19), 1) << "too late";
    EXPECT_EQ(click(other.get(), 1000 + 13 * quick, 19), 1) << "another view";
    EXPECT_EQ(gLastViewClicked, other.get());
    // Disposing of the view must clear the global, or a later click would be compared with a dead
    // pointer.
    other.reset();
    EXPECT_EQ(gLastViewClicked, nullptr);
}

TEST_F(ObjectCore, TheErrorObjectShowsCodesWithTheirMessages)
{
    ProgramResources resources;
    ASSERT_TRUE(resources.Open());
    // Must exist before the first alert, since its hook is what answers them; otherwise a dialog
    // would wait for input.
    AlertRecorder recorder;
    auto error = MakeObject<CError>();
    EXPECT_TRUE(error->CheckOSError(0));
    EXPECT_TRUE(recorder.Alerts().empty());
    EXPECT_FALSE(error->CheckOSError(-43));
    // This code has no message of its own, so the alert falls back to the general text, checked
    // below as the second alert.
    EXPECT_FALSE(error->CheckOSError(-3333));
    ASSERT_EQ(recorder.Alerts().size(), 2u);
    EXPECT_EQ(recorder.Alerts()[0].templateId, 10300u);
    EXPECT_EQ(recorder.Alerts()[0].text4, "File not found");
    EXPECT_EQ(recorder.Alerts()[0].text5, "Result Code = -43");
    EXPECT_EQ(recorder.Alerts()[1].text4, "Mac OS Error Encountered");

    // This path uses a different template from the result codes, 10128 instead of 10300, with its
    // message again in item 4.
    error->PostAlert(3000, 10);
    ASSERT_EQ(recorder.Alerts().size(), 3u);
    EXPECT_EQ(recorder.Alerts()[2].templateId, 10128u);
    EXPECT_EQ(recorder.Alerts()[2].text4, "mi");
    // The note alert stands centred across the screen, a third of the free height down.
    const RECT& r = recorder.Alerts()[2].place;
    const int width = r.right - r.left, height = r.bottom - r.top;
    EXPECT_GT(width, 0);
    EXPECT_NEAR(r.left, (GetSystemMetrics(SM_CXSCREEN) - width) / 2, 1);
    // The top never goes below 1, even when the alert is taller than the screen. A height of 180
    // on a screen of 1080 gives 300, and the tolerance of 1 allows for rounding.
    EXPECT_NEAR(r.top, std::max(1, (GetSystemMetrics(SM_CYSCREEN) - height) / 3), 1);

    // A severe error goes to a plain message box and not through a dialog template, so its text is
    // read back from the platform layer and not from the recorder.
    error->SevereError(-192);
    EXPECT_EQ(velto::win32::LastMessageBoxText(), "OS Error # -192 encountered");
}

}  // namespace
