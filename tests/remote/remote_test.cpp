// Remote control: matching incoming messages against remote events, the rewrites made on the
// way in, the queued action records, and the lists' files.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "midi/InputPorts.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/remote/RemoteEvents.h"
#include "shell/remote/RemoteFiles.h"
#include "shell/remote/RemoteKeys.h"
#include "shell/remote/RemoteWindow.h"

namespace {

// The ranges are filled last because EnsureRemoteRanges picks its defaults from the status, action
// and flags already set: a 0xE0 event gets -8192..8191 as input, where a controller gets 0..127. A
// test that needs other ranges must therefore write inMin, inMax, outMin or outMax after this
// returns, as the relative, controller and pitch bend cases do.
RemoteEvent Event(UInt8 status, UInt8 d1, UInt8 d2, UInt16 action, SInt16 parameter = 0, UInt8 flags = 0)
{
    RemoteEvent e{};
    e.status = status;
    e.data1 = d1;
    e.data2 = d2;
    e.action = action;
    e.flags = flags;
    SetRemoteParameter(e, parameter);
    EnsureRemoteRanges(e);
    return e;
}

// The defaulted comparison lets EXPECT_EQ compare single messages and whole vectors of them, so a
// wrong order of delivered messages fails as well as a wrong byte.
struct Msg {
    UInt8 status, d1, d2;
    bool operator==(const Msg&) const = default;
};

// Kept at file scope because the deliver callback receives just the input and the message, with no
// place for a pointer to the caller's own storage.
std::vector<Msg> gDelivered;

void Record(const RemoteInput&, const InputEvent& m) { gDelivered.push_back({m.status, m.data1, m.data2}); }

// A scan answers in two ways that must be told apart: messages it sends through the callback while
// it runs, and the one message it leaves rewritten in the input for the port to pass on when
// deliver is true. A rewrite into several messages uses both.
struct Outcome {
    bool deliver;
    Msg message;                 // the port's message afterwards
    std::vector<Msg> delivered;  // delivered during the scan
    std::vector<int> actions;    // queued action numbers
};

// Runs one scan over a list held in a plain vector. Shift, options and modes are left as the scan
// sets them, so a second call in the same test continues from the first;
// SetModeTogglesAndShowsTemporaryModes depends on that.
Outcome Match(const std::vector<RemoteEvent>& events, Msg m, UInt32 source = 0)
{
    // The recording and the action ring outlive a call, so both are emptied first. Otherwise the
    // second Match of a test would also report what the first one queued.
    gDelivered.clear();
    InputEvent drain;
    while (RemoteActionRing().Read(&drain)) {
    }
    RemoteInput input;
    input.source = source;
    input.deliver = Record;
    input.message.status = m.status;
    input.message.data1 = m.d1;
    input.message.data2 = m.d2;
    Outcome o;
    // The list's size is given in bytes, not in events, hence the multiplication by the record
    // size.
    o.deliver = MatchRemoteEvents(events.data(), events.size() * sizeof(RemoteEvent), 2, input);
    o.message = {input.message.status, input.message.data1, input.message.data2};
    o.delivered = gDelivered;
    // Reading until the ring is empty collects the actions in the order they were queued, which
    // the comparisons rely on.
    InputEvent e;
    while (RemoteActionRing().Read(&e)) o.actions.push_back(UnpackRemoteAction(e).action);
    return o;
}

// Scans write to these globals (a Shift event sets gRemoteShift, a mode event gRemoteMode), so
// each test starts from zero whatever ran before it.
class RemoteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gRemoteShift = 0;
        gRemoteOptions = 0;
        gRemoteMode = 0;
        gRemoteDisplayMode = 0;
    }
};

}  // namespace

// In these rows a message that fires an action is also consumed: deliver is false exactly where an
// action is expected. The row with action 84 puts a valid Play event second, which shows that the
// scan stops there instead of skipping to the next event.
TEST_F(RemoteTest, MatchingDecidesWhichEventsFire)
{
    const RemoteEvent noteOffPlay = Event(0x80, 60, kRemoteAny, kRemotePlay);
    const RemoteEvent anyCtrl = Event(0xB1, kRemoteAny, kRemoteAny, kRemoteStop);
    RemoteEvent relative = Event(0xB0, 7, kRemoteAny, kRemoteCue, 0, kRemoteRelative);
    // The range check applies to the converted value, not to the byte received. A narrow range of
    // 64..64 makes this visible, since 65 arrives as -1 and fails.
    relative.inMin = 64, relative.inMax = 64;
    RemoteEvent disabled = Event(0x90, 60, kRemoteAny, kRemoteStop, 0, kRemoteDisabled);
    RemoteEvent shifted = Event(0x90, 60, kRemoteAny, kRemoteStop);
    // Bit 0 of the conditions stands for Shift. The remote shift is 0 here, so the event must stay
    // silent although its status and data match.
    shifted.conditions = 1;
    RemoteEvent fromPort = Event(0x90, 60, kRemoteAny, kRemoteStop);
    fromPort.portFilter = 77;
    struct Case {
        const char* name;
        std::vector<RemoteEvent> events;
        Msg message;
        UInt32 source;
        bool deliver;
        std::vector<int> actions;
    } cases[] = {
        {"note on with velocity 0 is a note off", {noteOffPlay}, {0x90, 60, 0}, 0, false, {kRemotePlay}},
        {"a note on with velocity is not", {noteOffPlay}, {0x90, 60, 1}, 0, true, {}},
        {"data 1 and 2 both any fire for every value", {anyCtrl}, {0xB1, 93, 12}, 0, false, {kRemoteStop}},
        {"but only on their channel", {anyCtrl}, {0xB2, 93, 12}, 0, true, {}},
        {"relative 64 stays 64 and passes 64..64", {relative}, {0xB0, 7, 64}, 0, false, {kRemoteCue}},
        {"relative 65 becomes -1, outside 64..64", {relative}, {0xB0, 7, 65}, 0, true, {}},
        {"a disabled event is skipped", {disabled}, {0x90, 60, 100}, 0, true, {}},
        {"Shift must match the remote shift", {shifted}, {0x90, 60, 100}, 0, true, {}},
        {"the port filter names the input", {fromPort}, {0x90, 60, 100}, 78, true, {}},
        {"the port filter's own input fires", {fromPort}, {0x90, 60, 100}, 77, false, {kRemoteStop}},
        {"an action past the last ends the scan and delivers",
         {Event(0x90, 60, kRemoteAny, 84), Event(0x90, 60, kRemoteAny, kRemotePlay)}, {0x90, 60, 1}, 0, true, {}},
    };
    for (const Case& c : cases) {
        const Outcome o = Match(c.events, c.message, c.source);
        EXPECT_EQ(o.deliver, c.deliver) << c.name;
        EXPECT_EQ(o.actions, c.actions) << c.name;
    }
}

// A condition is checked when the scan reaches the event, not once at its start, so an event that
// passes its result on can change whether the next one fires.
TEST_F(RemoteTest, PassResultLetsLaterEventsFireToo)
{
    RemoteEvent first = Event(0x90, 60, kRemoteAny, kRemoteShiftOn, 0, kRemotePassResult);
    const RemoteEvent second = Event(0x90, 60, kRemoteAny, kRemotePlay);
    const Outcome o = Match({first, second}, {0x90, 60, 100});
    // The first sets Shift on the input thread; the second then needs Shift off and is skipped.
    EXPECT_EQ(o.actions, (std::vector<int>{kRemoteShiftOn}));
    EXPECT_EQ(gRemoteShift, 1);
    EXPECT_TRUE(o.deliver);
    first.flags = 0;
    // The scan above left Shift on. The first event has no Shift condition and would itself be
    // skipped now, so Shift is turned off before it is tried again.
    gRemoteShift = 0;
    EXPECT_EQ(Match({first, second}, {0x90, 60, 100}).actions, (std::vector<int>{kRemoteShiftOn}));
}

// The parameter of a Controller event is the target controller number: 10 in the first event and
// 11 in the second. The value 127 becomes 127 * 63 / 127 = 63 in the first step and keeps that
// value in the second.
TEST_F(RemoteTest, ControllerRewritesChainWithPassResult)
{
    // 7 -> 10 scaled 0..127 to 0..63, then 10 -> 11 unscaled.
    RemoteEvent a = Event(0xB0, 7, kRemoteAny, kRemoteController, 10, kRemotePassResult | kRemoteMapOutput);
    // Set after Event has filled in 0..127, which would otherwise leave the scaling without
    // effect.
    a.outMax = 63;
    const RemoteEvent b = Event(0xB0, 10, kRemoteAny, kRemoteController, 11);
    Outcome o = Match({a, b}, {0xB0, 7, 127});
    EXPECT_TRUE(o.deliver);
    EXPECT_EQ(o.delivered, (std::vector<Msg>{{0xB0, 10, 63}})) << "the first rewrite is delivered before the second is formed";
    EXPECT_EQ(o.message, (Msg{0xB0, 11, 63}));
    // Without pass result the second is matched against the bytes received (controller 7).
    a.flags = kRemoteMapOutput;
    // The second event listens for controller 10 and the received message has 7, so the first
    // rewrite stands and goes out as the port's own message, with nothing sent through the
    // callback.
    o = Match({a, b}, {0xB0, 7, 127});
    EXPECT_TRUE(o.delivered.empty());
    EXPECT_EQ(o.message, (Msg{0xB0, 10, 63}));
}

// The parameter number is split into 7-bit halves: 0x181 is 385 = 3 * 128 + 1, so controller 101
// carries 3 and controller 100 carries 1. The received value 99 follows in controller 6. Three
// messages go through the callback in this order and the fourth, controller 38 with 0, is left in
// the input. The non-registered form uses 99 and 98 instead, giving 0 and 5 for parameter 5.
TEST_F(RemoteTest, RpnBecomesFourControllers)
{
    const Outcome o = Match({Event(0xB3, 20, kRemoteAny, kRemoteRpn, 0x181)}, {0xB3, 20, 99});
    EXPECT_TRUE(o.deliver);
    EXPECT_EQ(o.delivered, (std::vector<Msg>{{0xB3, 101, 3}, {0xB3, 100, 1}, {0xB3, 6, 99}}));
    EXPECT_EQ(o.message, (Msg{0xB3, 38, 0}));
    const Outcome n = Match({Event(0xB3, 20, kRemoteAny, kRemoteNrpn, 5)}, {0xB3, 20, 1});
    EXPECT_EQ(n.delivered, (std::vector<Msg>{{0xB3, 99, 0}, {0xB3, 98, 5}, {0xB3, 6, 1}}));
}

TEST_F(RemoteTest, NoteAndPitchBendRewrites)
{
    // A Note event of any status retargets notes and plays them at once.
    Outcome o = Match({Event(0x90, kRemoteAny, kRemoteAny, kRemoteNote, 72)}, {0x90, 60, 100});
    EXPECT_EQ(o.delivered, (std::vector<Msg>{{0x90, 72, 100}}));
    EXPECT_EQ(o.message.d1, 72);
    // Pitch bend scaled into half its range.
    RemoteEvent bend = Event(0xE0, kRemoteAny, kRemoteAny, kRemotePitchBend, 0, kRemoteMapOutput);
    // The bytes 0x7F 0x7F, low half first, form 16383, which is 8191 once the centre 8192 is taken
    // off. The top of -8192..8191 maps to the top of -4096..4095, so the result is 4095, and 12287
    // = 95 * 128 + 127 gives the bytes 0x7F 0x5F.
    bend.outMin = -4096, bend.outMax = 4095;
    o = Match({bend}, {0xE0, 0x7F, 0x7F});  // 8191
    EXPECT_EQ(o.message, (Msg{0xE0, 0x7F, 0x5F}));  // 4095 + 8192 = 12287
    bend.flags = 0;
    o = Match({bend}, {0xE0, 0x7F, 0x7F});
    EXPECT_EQ(o.message, (Msg{0xE0, 0x7F, 0x7F})) << "without the map flag pitch bend passes unchanged";
}

// A port filter of 0 applies to every input, so the last expectation blocks port 6, which the
// filter 5 had let through.
TEST_F(RemoteTest, BlockAllNotesStopsNotesFromItsPort)
{
    RemoteEvent block = Event(kRemoteBlockNotesKind, kRemoteAny, kRemoteAny, kRemotePlayStop);
    block.portFilter = 5;
    EXPECT_FALSE(Match({block}, {0x90, 60, 100}, 5).deliver);
    EXPECT_FALSE(Match({block}, {0x80, 60, 0}, 5).deliver);
    EXPECT_TRUE(Match({block}, {0x90, 60, 100}, 6).deliver);
    EXPECT_TRUE(Match({block}, {0xB0, 1, 1}, 5).deliver) << "controllers pass";
    block.portFilter = 0;
    EXPECT_FALSE(Match({block}, {0x90, 60, 100}, 6).deliver);
}

TEST_F(RemoteTest, SetModeTogglesAndShowsTemporaryModes)
{
    RemoteEvent mode = Event(0x90, 60, kRemoteAny, kRemoteSetMode, 0, kRemoteMapOutput);
    // With both output limits at 3 the velocity scales to 3 whatever it is, so each note asks for
    // mode 3.
    mode.outMin = mode.outMax = 3;
    Match({mode}, {0x90, 60, 100});
    EXPECT_EQ(gRemoteMode, 3);
    Match({mode}, {0x90, 60, 100});
    EXPECT_EQ(gRemoteMode, 0) << "the same mode again leaves it";
    // Parameter 1 makes the mode temporary. gRemoteMode is 0 after the toggle above and must stay
    // so, while the display value carries the mode number 3 under the high bit 0x8000.
    SetRemoteParameter(mode, 1);
    Match({mode}, {0x90, 60, 100});
    EXPECT_EQ(gRemoteMode, 0);
    EXPECT_EQ(gRemoteDisplayMode, 0x8003) << "a temporary mode only shows, timed";
    EXPECT_EQ(gRemoteDisplayModeDuration, 120u);
}

// Option bits sit one place higher in an event's conditions than in gRemoteOptions, because bit 0
// of the conditions is taken by Shift: option 3 is bit 3 there and bit 2 here. The second argument
// says whether the mode counts, so the last call succeeds in mode 1 although the event asks for
// mode 2.
TEST_F(RemoteTest, ModeAndOptionConditions)
{
    RemoteEvent e = Event(0x90, 60, kRemoteAny, kRemoteStop);
    e.mode = 2;
    e.conditions = 1u << 3;  // Option 3
    gRemoteMode = 2;
    EXPECT_FALSE(RemoteConditionsMet(e, true));
    gRemoteOptions = 1u << 2;
    EXPECT_TRUE(RemoteConditionsMet(e, true));
    gRemoteMode = 1;
    EXPECT_FALSE(RemoteConditionsMet(e, true));
    EXPECT_TRUE(RemoteConditionsMet(e, false));
}

TEST(RemoteValues, ScaleRoundsHalfAwayFromZero)
{
    // Each row maps v from a..b to c..d. 64 gives 64 * 63 / 127 = 31.75 and so 32, 3 gives 1.49
    // and so 1, and the last row's -1.5 goes to -2. An input range of no width divides by 1
    // instead of 0: 5..5 with 7 gives 2 * 10 = 20. Values outside the input range are not clipped.
    struct Case {
        SInt32 a, b, c, d, v, want;
    } cases[] = {
        {0, 127, 0, 63, 127, 63}, {0, 127, 0, 63, 1, 0}, {0, 127, 0, 63, 3, 1}, {0, 127, 0, 63, 64, 32},
        {0, 127, 63, 0, 127, 0},  {5, 5, 0, 10, 7, 20},  {-64, 63, -1, 1, -64, -1}, {0, 2, 0, -3, 1, -2},
    };
    for (const Case& c : cases) EXPECT_EQ(ScaleRemoteValue(c.a, c.b, c.c, c.d, c.v), c.want) << c.v;
}

TEST(RemoteValues, EnsureRangesFillsDefaults)
{
    RemoteEvent e{};
    e.status = 0xE0;
    EnsureRemoteRanges(e);
    EXPECT_EQ(e.inMin, -8192);
    EXPECT_EQ(e.inMax, 8191);
    EXPECT_EQ(e.outMax, 127);
    RemoteEvent step{};
    step.status = 0xB0;
    step.action = kRemoteSelectTrackStep;
    step.flags = kRemoteRelative;
    EnsureRemoteRanges(step);
    EXPECT_EQ(step.inMin, -64);
    EXPECT_EQ(step.outMin, 0) << "input minimum not 0: the output range stays";
    // The input range is set beforehand, so just the output range is left to fill. For a step
    // action with an input minimum of 0 that is -1..1, which gives both directions.
    RemoteEvent zero{};
    zero.status = 0xB0;
    zero.action = kRemoteSelectTrackStep;
    zero.inMax = 127;
    EnsureRemoteRanges(zero);
    EXPECT_EQ(zero.outMin, -1);
    EXPECT_EQ(zero.outMax, 1);
}

TEST(RemoteQueue, KeyboardNotesReachTheActionRing)
{
    EnsureMidiInputPorts();
    // An event as Insert makes it: note on C3, any velocity.
    ASSERT_EQ(AddRemoteEvent(0x90u << 24 | 60u << 16 | 0x80u << 8, kRemotePlay, 0, 1), noErr);
    // The handle is kept in a local because the global is cleared before the disposal at the end,
    // so the global never points at a freed list.
    Handle list = gPersistentRemoteEvents;
    ASSERT_EQ(RemoteEventCount(list), 1u);
    InputEvent drain;
    while (RemoteActionRing().Read(&drain)) {
    }
    // The message takes the whole path of a played key: the input port scans the persistent list
    // and queues a record. Status 0xFD marks that record as an action in the ring, the index is
    // the event's place in its list, and the value is the velocity 100.
    InjectInputMessage(0x90, 60, 100);
    InputEvent got;
    ASSERT_TRUE(RemoteActionRing().Read(&got));
    const RemoteActionRecord r = UnpackRemoteAction(got);
    EXPECT_EQ(got.status, 0xFD);
    EXPECT_EQ(r.action, kRemotePlay);
    EXPECT_EQ(r.view, 1);
    EXPECT_EQ(r.index, 0);
    EXPECT_EQ(r.value, 100);
    // While the user-interface thread holds the lists the message passes unmatched.
    LockRemoteLists(2);
    InjectInputMessage(0x90, 60, 100);
    LockRemoteLists(0);
    EXPECT_FALSE(RemoteActionRing().Read(&got));
    gPersistentRemoteEvents = nullptr;
    DisposeHandle(list);
}

TEST(RemoteKeystrokes, NamesOfKeys)
{
    // The second column is the high byte of the key's modifiers: 1 is Ctrl, 2 is Shift and 8 is
    // Alt, so 0x0A reads Shift+Alt and 0x03 reads Shift+Ctrl. Return and Space have their code
    // after the name.
    struct Case {
        UInt8 code;
        UInt8 modifiersHigh;
        const char* want;
    } cases[] = {
        {13, 0, "VK_RETURN 13"}, {65, 0, "A"}, {112, 0, "VK_F1"}, {99, 0, "VK_NUMPAD3"},
        {187, 0, "VK_OEM_PLUS"}, {33, 0, "VK_PRIOR"}, {65, 0x0A, "Shift+Alt+A"}, {65, 0x01, "Ctrl+A"},
        {32, 0x03, "Shift+Ctrl+VK_SPACE 32"},
    };
    for (const Case& c : cases) {
        RemoteEvent e{};
        e.action = kRemoteKeystroke;
        e.argument = c.code;
        e.byte13 = c.modifiersHigh;
        EXPECT_EQ(KeystrokeName(e), c.want) << int(c.code);
    }
}

TEST(RemoteKeystrokes, CaptureTakesTheNextKeyWithoutCtrl)
{
    ASSERT_EQ(AddRemoteEvent(0x90u << 24 | 60u << 16 | 0x80u << 8, kRemoteKeystroke, 0, 1), noErr);
    gRemoteView = 1;
    // Capture is armed for row 0 of the list shown by gRemoteView. The two refused keys leave it
    // armed, so the third call can still succeed; a key taken ends it.
    BeginKeyCapture(0);
    EXPECT_FALSE(CaptureRemoteKey('Q', 16, 0x0100)) << "Ctrl keeps its meaning";
    EXPECT_FALSE(CaptureRemoteKey(16, 42, 0x0200)) << "Shift alone starts a combination";
    EXPECT_TRUE(CaptureRemoteKey('Q', 16, 0x0A00));
    const RemoteEvent& e = RemoteEvents(gPersistentRemoteEvents)[0];
    // The low word of the argument holds the scan code above the key code: 16 and 'Q' (0x51) give
    // 0x1051. The modifiers 0x0A00 are kept as their high byte in byte13.
    EXPECT_EQ(e.argument & 0xFFFF, 0x1000u | 'Q');
    EXPECT_EQ(e.byte13, 0x0A);
    EXPECT_EQ(KeystrokeName(e), "Shift+Alt+Q");
    EXPECT_FALSE(CaptureRemoteKey('W', 17, 0)) << "one key per capture";
    DisposeHandle(gPersistentRemoteEvents);
    gPersistentRemoteEvents = nullptr;
}
