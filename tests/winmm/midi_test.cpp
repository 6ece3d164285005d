/*
 * Tests the MIDI calls on in-memory loopback devices, without hardware and with a clock that moves
 * only when a test advances it. What is sent to an output can be read back through
 * LoopbackReceived and also reaches the input of the same pair; bytes can be injected into an
 * input directly. Callbacks for data run on the layer's own thread, so a test flushes them before
 * it looks at what a recorder has collected. The later tests cover the other ways of notifying a
 * program, through hooks for windows and events, and the calls that must or must not wait for a
 * running callback.
 */
#include "platform/winmm/MMSystem.h"
#include "platform/winmm/WinMMControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace mm = velto::winmm;

struct Call {
    UINT msg;
    DWORD_PTR p1;
    DWORD_PTR p2;
    std::vector<BYTE> data;  // the bytes of a returned buffer
};

// Records every callback of a handle.
struct Recorder {
    std::mutex m;
    std::vector<Call> calls;

    // A template over the handle type, so that one body serves as callback for both inputs and
    // outputs. The instance value given at opening must be the address of the Recorder.
    template <typename H>
    static void CALLBACK Proc(H, UINT msg, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2)
    {
        auto* self = reinterpret_cast<Recorder*>(instance);
        Call c{msg, p1, p2, {}};
        if (msg == MIM_LONGDATA || msg == MIM_LONGERROR || msg == MOM_DONE) {
            // For these messages the first parameter is the address of a header. The recorded
            // bytes are copied now, since the program may queue the buffer again later and have it
            // overwritten.
            auto* hdr = reinterpret_cast<MIDIHDR*>(p1);
            c.data.assign(hdr->lpData, hdr->lpData + hdr->dwBytesRecorded);
        }
        std::lock_guard lock(self->m);
        self->calls.push_back(std::move(c));
    }
    // Returns copies in order of arrival, so the result stays valid while further callbacks are
    // recorded.
    std::vector<Call> Of(UINT msg)
    {
        std::lock_guard lock(m);
        std::vector<Call> out;
        for (auto& c : calls)
            if (c.msg == msg)
                out.push_back(c);
        return out;
    }
};

// The header flags as another thread than the layer's may read them.
DWORD Flags(MIDIHDR& hdr) { return std::atomic_ref<DWORD>(hdr.dwFlags).load(); }

DWORD_PTR InProc() { return reinterpret_cast<DWORD_PTR>(&Recorder::Proc<HMIDIIN>); }
DWORD_PTR OutProc() { return reinterpret_cast<DWORD_PTR>(&Recorder::Proc<HMIDIOUT>); }

class Loopback : public testing::Test {
protected:
    void SetUp() override
    {
        mm::MidiConfig config;
        // With no system backend the device lists hold just the two loopback pairs, which lets the
        // tests rely on device numbers and counts.
        config.backend = mm::MidiBackend::None;
        config.loopbackPairs = 2;
        ASSERT_EQ(mm::ConfigureMidi(config), MMSYSERR_NOERROR);
        // Time stamps become exact in this mode, so tests can compare them with fixed numbers.
        ASSERT_TRUE(mm::SetTimerManualMode(true));
    }
    void TearDown() override { mm::ShutdownMidi(); }

    // Opens output 1 and input 1 of the loopback pair, the input started.
    void OpenPair(Recorder& in, Recorder& out)
    {
        // Device 0 on both sides is the same pair, so messages sent to hout come back through hin.
        ASSERT_EQ(midiOutOpen(&hout, 0, OutProc(), reinterpret_cast<DWORD_PTR>(&out),
                              CALLBACK_FUNCTION),
                  MMSYSERR_NOERROR);
        ASSERT_EQ(midiInOpen(&hin, 0, InProc(), reinterpret_cast<DWORD_PTR>(&in),
                             CALLBACK_FUNCTION),
                  MMSYSERR_NOERROR);
        ASSERT_EQ(midiInStart(hin), MMSYSERR_NOERROR);
    }

    // Feeds raw bytes into input 0 as if they came over a cable. A call need not hold whole
    // messages: tests split a SysEx over several calls or put many messages into one.
    void Inject(std::vector<BYTE> bytes)
    {
        ASSERT_EQ(mm::LoopbackInject(0, bytes.data(), bytes.size()), MMSYSERR_NOERROR);
    }

    // Outlive the handles, which TearDown closes.
    Recorder in, out;
    HMIDIOUT hout = nullptr;
    HMIDIIN hin = nullptr;
};

TEST_F(Loopback, DevicesAreListedWithStableNamesAndCaps)
{
    ASSERT_EQ(midiOutGetNumDevs(), 2u);
    ASSERT_EQ(midiInGetNumDevs(), 2u);
    MIDIOUTCAPSA oc{};
    ASSERT_EQ(midiOutGetDevCapsA(1, &oc, sizeof oc), MMSYSERR_NOERROR);
    EXPECT_STREQ(oc.szPname, "Loopback Out 2");
    EXPECT_EQ(oc.wChannelMask, 0xFFFF);
    EXPECT_EQ(oc.wTechnology, MOD_MIDIPORT);
    MIDIINCAPSA ic{};
    ASSERT_EQ(midiInGetDevCapsA(0, &ic, sizeof ic), MMSYSERR_NOERROR);
    EXPECT_STREQ(ic.szPname, "Loopback In 1");
    EXPECT_EQ(mm::MidiOutDeviceBackend(0), "loopback");

    EXPECT_EQ(midiOutGetDevCapsA(2, &oc, sizeof oc), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(midiInGetDevCapsA(7, &ic, sizeof ic), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(midiOutGetDevCapsA(0, nullptr, sizeof oc), MMSYSERR_INVALPARAM);
    // A short structure gets what fits.
    MIDIOUTCAPSA part;
    // The fill pattern shows how far the call wrote. The size given ends just before wTechnology,
    // so that field must still read 0x5555.
    std::memset(&part, 0x55, sizeof part);
    ASSERT_EQ(midiOutGetDevCapsA(0, &part, offsetof(MIDIOUTCAPSA, wTechnology)), MMSYSERR_NOERROR);
    EXPECT_STREQ(part.szPname, "Loopback Out 1");
    EXPECT_EQ(part.wTechnology, 0x5555);
}

TEST_F(Loopback, OpenAndCloseRules)
{
    Recorder rec;
    auto inst = reinterpret_cast<DWORD_PTR>(&rec);
    HMIDIOUT h = nullptr;
    EXPECT_EQ(midiOutOpen(&h, 5, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(midiOutOpen(nullptr, 0, 0, 0, CALLBACK_NULL), MMSYSERR_INVALPARAM);
    // This value is none of the defined callback types, which is reported differently from
    // CALLBACK_THREAD, a defined type that the layer does not support.
    EXPECT_EQ(midiOutOpen(&h, 0, 0, 0, 0x00070000), MMSYSERR_INVALFLAG);
    EXPECT_EQ(midiOutOpen(&h, 0, 0, 0, CALLBACK_THREAD), MMSYSERR_NOTSUPPORTED);
    ASSERT_EQ(midiOutOpen(&h, 0, OutProc(), inst, CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    // Handles fit a 32-bit field and are never the "no handle" values 0 and -1.
    const auto value = reinterpret_cast<std::uintptr_t>(h);
    EXPECT_NE(value, 0u);
    EXPECT_LT(value, 0x7FFFFFFFu);
    HMIDIOUT again = nullptr;
    // A device can be open once at a time; the handle from the first call stays valid after the
    // refused second one.
    EXPECT_EQ(midiOutOpen(&again, 0, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
    EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(h), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(midiOutShortMsg(h, 0x90), MMSYSERR_INVALHANDLE);
    // Read without a flush, because the open and close notices have been delivered by the time the
    // calls return.
    ASSERT_EQ(rec.calls.size(), 2u);
    EXPECT_EQ(rec.calls[0].msg, MOM_OPEN);
    EXPECT_EQ(rec.calls[1].msg, MOM_CLOSE);
    // An input handle is no output handle.
    HMIDIIN hi = nullptr;
    ASSERT_EQ(midiInOpen(&hi, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutShortMsg(reinterpret_cast<HMIDIOUT>(hi), 0x90), MMSYSERR_INVALHANDLE);
    // Changing the configuration is refused as long as a handle is open, here the input opened
    // above.
    EXPECT_EQ(mm::ConfigureMidi({}), MMSYSERR_ALLOCATED);
    EXPECT_EQ(midiInClose(hi), MMSYSERR_NOERROR);
}

TEST_F(Loopback, ShortMessagesArriveWithTimeSinceStart)
{
    // Moves the clock before the input is started. The stamps below must be 250 and 255, not 1250
    // and 1255, which proves that they count from midiInStart.
    mm::AdvanceTimerClock(1000);
    OpenPair(in, out);
    mm::AdvanceTimerClock(250);
    EXPECT_EQ(midiOutShortMsg(hout, 0x00643C90), MMSYSERR_NOERROR);  // note on 60, 100
    mm::AdvanceTimerClock(5);
    // The lowest byte, 0x3E, is below 0x80 and so is no status byte. The layer puts the last
    // status, 0x90, in front, and the input sees 0x00003E90.
    EXPECT_EQ(midiOutShortMsg(hout, 0x00003E), MMSYSERR_NOERROR);    // running status: 62, 0
    EXPECT_EQ(midiOutShortMsg(hout, 0xF8), MMSYSERR_NOERROR);        // timing clock
    EXPECT_EQ(midiOutShortMsg(hout, 0x00C1), MMSYSERR_NOERROR);      // program change, 2 bytes
    EXPECT_EQ(midiOutShortMsg(hout, 0xF0), MMSYSERR_INVALPARAM);     // SysEx is a long message
    mm::FlushMidiCallbacks();

    auto data = in.Of(MIM_DATA);
    ASSERT_EQ(data.size(), 4u);
    EXPECT_EQ(data[0].p1, 0x00643C90u);
    EXPECT_EQ(data[0].p2, 250u);
    EXPECT_EQ(data[1].p1, 0x00003E90u);
    EXPECT_EQ(data[1].p2, 255u);
    EXPECT_EQ(data[2].p1, 0xF8u);
    EXPECT_EQ(data[3].p1, 0x00C1u);

    auto sent = mm::LoopbackReceived(0);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].bytes, (std::vector<BYTE>{0x90, 60, 100}));
    // A program change is two bytes long, so the unused third byte of the packed value is not
    // sent.
    EXPECT_EQ(sent[3].bytes, (std::vector<BYTE>{0xC1, 0}));
    EXPECT_EQ(sent[1].time - sent[0].time, 5u);
}

TEST_F(Loopback, InputBeforeStartAndAfterStopIsDropped)
{
    ASSERT_EQ(midiInOpen(&hin, 0, InProc(), reinterpret_cast<DWORD_PTR>(&in), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    // Must be lost, not held back: after the start a single message is expected, the note-off
    // injected next.
    Inject({0x90, 60, 100});
    mm::FlushMidiCallbacks();
    EXPECT_TRUE(in.Of(MIM_DATA).empty());
    ASSERT_EQ(midiInStart(hin), MMSYSERR_NOERROR);
    Inject({0x80, 60, 0});
    mm::FlushMidiCallbacks();
    EXPECT_EQ(in.Of(MIM_DATA).size(), 1u);
    ASSERT_EQ(midiInStop(hin), MMSYSERR_NOERROR);
    Inject({0x90, 61, 100});
    mm::FlushMidiCallbacks();
    EXPECT_EQ(in.Of(MIM_DATA).size(), 1u);
    ASSERT_EQ(midiInClose(hin), MMSYSERR_NOERROR);
    EXPECT_EQ(in.calls.front().msg, MIM_OPEN);
    EXPECT_EQ(in.calls.back().msg, MIM_CLOSE);
}

// Traces one run of bytes through the parser. 90 3C 64 is a complete note, and 62, 100 reuse its
// status as a second one. Then 0x90, 64 waits for its velocity.
TEST_F(Loopback, InputStreamIsSplitIntoMessages)
{
    OpenPair(in, out);
    // Running status, a timing clock inside a note, a stray data byte, a system common message.
    Inject({0x90, 60, 100, 62, 100, 0x90, 64, 0xF8, 90, 0xF2, 4, 0, 7});
    mm::FlushMidiCallbacks();
    auto data = in.Of(MIM_DATA);
    ASSERT_EQ(data.size(), 5u);
    EXPECT_EQ(data[0].p1, 0x00643C90u);
    EXPECT_EQ(data[1].p1, 0x00643E90u);
    // The timing clock stands in the middle of the third note but is delivered ahead of it. The
    // note is completed by the decimal 90 that follows, 0x5A, and arrives as 0x005A4090.
    EXPECT_EQ(data[2].p1, 0xF8u);
    EXPECT_EQ(data[3].p1, 0x005A4090u);
    EXPECT_EQ(data[4].p1, 0x000004F2u);
    auto errors = in.Of(MIM_ERROR);
    // The last byte, 7, has no status to belong to: a system common message such as F2 ends
    // running status. It is reported as an error with the byte as its value.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].p1, 7u);
}

TEST_F(Loopback, SysExGoesOutWholeFromPartsSentByTheDoneCallback)
{
    // As a sequencer sends a long SysEx: F0 alone, then the data in parts of at most 64000
    // bytes, each next part sent from the MOM_DONE of the last.
    struct Sender {
        HMIDIOUT h = nullptr;
        std::vector<BYTE> data;
        size_t offset = 0;
        MIDIHDR first{};
        MIDIHDR part{};
        BYTE f0 = 0xF0;
        std::atomic<int> done{0};
        std::vector<size_t> parts;

        void SendPart()
        {
            const size_t n = std::min<size_t>(64000, data.size() - offset);
            // Clears the flags left over from the previous part. The header is reused, so it must
            // have been given back and unprepared first, as Done does.
            part = {};
            part.lpData = reinterpret_cast<LPSTR>(data.data() + offset);
            part.dwBufferLength = static_cast<DWORD>(n);
            EXPECT_EQ(midiOutPrepareHeader(h, &part, sizeof part), MMSYSERR_NOERROR);
            // Noted before it goes: its done callback, on the callback thread, may send the next.
            parts.push_back(n);
            EXPECT_EQ(midiOutLongMsg(h, &part, sizeof part), MMSYSERR_NOERROR);
        }
        static void CALLBACK Done(HMIDIOUT, UINT msg, DWORD_PTR inst, DWORD_PTR p1, DWORD_PTR)
        {
            if (msg != MOM_DONE)
                return;
            auto* self = reinterpret_cast<Sender*>(inst);
            auto* hdr = reinterpret_cast<MIDIHDR*>(p1);
            EXPECT_TRUE(hdr->dwFlags & MHDR_DONE);
            EXPECT_FALSE(hdr->dwFlags & MHDR_INQUEUE);
            EXPECT_EQ(midiOutUnprepareHeader(self->h, hdr, sizeof *hdr), MMSYSERR_NOERROR);
            // The header with the lone F0 also ends here but carries none of `data`, so it must
            // not move the offset.
            if (hdr == &self->part) {
                self->offset += hdr->dwBufferLength;
                if (self->offset < self->data.size())
                    self->SendPart();
            }
            // Counted after the next part is on its way, so a count of 4, for F0 and three parts,
            // means that the chain has come to its end.
            ++self->done;
        }
    } s;
    s.data.resize(149999);  // a message of 150000 bytes, F0 included
    for (size_t i = 0; i < s.data.size(); ++i)
        s.data[i] = static_cast<BYTE>(i % 128);
    s.data.back() = 0xF7;
    ASSERT_EQ(midiOutOpen(&s.h, 0, reinterpret_cast<DWORD_PTR>(&Sender::Done),
                          reinterpret_cast<DWORD_PTR>(&s), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    s.first.lpData = reinterpret_cast<LPSTR>(&s.f0);
    s.first.dwBufferLength = 1;
    EXPECT_EQ(midiOutLongMsg(s.h, &s.first, sizeof s.first), MIDIERR_UNPREPARED);
    ASSERT_EQ(midiOutPrepareHeader(s.h, &s.first, sizeof s.first), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutLongMsg(s.h, &s.first, sizeof s.first), MMSYSERR_NOERROR);
    s.SendPart();
    // One flush is not enough: a callback that runs during it can queue another message, whose own
    // callback follows later.
    for (int i = 0; i < 1000 && s.done.load() < 4; ++i)
        mm::FlushMidiCallbacks();
    EXPECT_EQ(s.parts, (std::vector<size_t>{64000, 64000, 21999}));

    auto sent = mm::LoopbackReceived(0);
    // Four buffers were sent, yet the device sees a single message of 1 + 149999 bytes.
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].bytes.size(), 150000u);
    EXPECT_EQ(sent[0].bytes.front(), 0xF0);
    EXPECT_TRUE(std::equal(s.data.begin(), s.data.end(), sent[0].bytes.begin() + 1));
    EXPECT_EQ(midiOutClose(s.h), MMSYSERR_NOERROR);
}

TEST_F(Loopback, SysExInputFillsBuffersInTurn)
{
    OpenPair(in, out);
    std::vector<BYTE> store(3 * 100);
    MIDIHDR hdr[3] = {};
    for (int i = 0; i < 3; ++i) {
        hdr[i].lpData = reinterpret_cast<LPSTR>(store.data() + 100 * i);
        hdr[i].dwBufferLength = 100;
        // Queueing is refused until the header has been prepared, and the refusal leaves it fit to
        // be prepared and queued afterwards.
        EXPECT_EQ(midiInAddBuffer(hin, &hdr[i], sizeof hdr[i]), MIDIERR_UNPREPARED);
        ASSERT_EQ(midiInPrepareHeader(hin, &hdr[i], sizeof hdr[i]), MMSYSERR_NOERROR);
        ASSERT_EQ(midiInAddBuffer(hin, &hdr[i], sizeof hdr[i]), MMSYSERR_NOERROR);
    }
    // A header that is in the queue can neither be queued a second time nor be unprepared; it has
    // to come back first.
    EXPECT_EQ(midiInAddBuffer(hin, &hdr[0], sizeof hdr[0]), MIDIERR_STILLPLAYING);
    EXPECT_EQ(midiInUnprepareHeader(hin, &hdr[0], sizeof hdr[0]), MIDIERR_STILLPLAYING);

    // 130 bytes in two pieces, a note in between them going on at once.
    std::vector<BYTE> msg(130, 0x11);
    msg.front() = 0xF0;
    msg.back() = 0xF7;
    Inject(std::vector<BYTE>(msg.begin(), msg.begin() + 60));
    // A real-time byte may stand inside a SysEx. It is delivered as a short message at once, and
    // the bytes of the SysEx go on as if it had not been there.
    Inject({0xF8});
    Inject(std::vector<BYTE>(msg.begin() + 60, msg.end()));
    // A short one after it starts the next buffer.
    Inject({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7});
    mm::FlushMidiCallbacks();

    auto longs = in.Of(MIM_LONGDATA);
    ASSERT_EQ(longs.size(), 3u);
    EXPECT_EQ(longs[0].data, std::vector<BYTE>(msg.begin(), msg.begin() + 100));
    // The remaining 30 bytes come back in a buffer that is not full, because F7 ends the message.
    // What follows it starts in a new buffer.
    EXPECT_EQ(longs[1].data, std::vector<BYTE>(msg.begin() + 100, msg.end()));
    EXPECT_EQ(longs[2].data, (std::vector<BYTE>{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}));
    EXPECT_EQ(in.Of(MIM_DATA).size(), 1u);
    EXPECT_TRUE(hdr[0].dwFlags & MHDR_DONE);
    EXPECT_FALSE(hdr[0].dwFlags & MHDR_INQUEUE);

    // No buffer left: further SysEx bytes are lost, nothing else breaks.
    Inject({0xF0, 1, 2, 0xF7, 0x90, 1, 1});
    mm::FlushMidiCallbacks();
    EXPECT_EQ(in.Of(MIM_LONGDATA).size(), 3u);
    // The count rises from 1, the timing clock above, to 2: the note behind the lost SysEx is
    // still delivered.
    EXPECT_EQ(in.Of(MIM_DATA).size(), 2u);
}

// A status byte inside a SysEx ends it early. With buffers of 8 bytes, F0 and 1 to 7 fill the
// first, 8 and 9 go into the second, and the 0x90 cuts the message off there. The note that did so
// must still arrive whole.
TEST_F(Loopback, SysExCutShortComesBackAsAnError)
{
    OpenPair(in, out);
    std::vector<BYTE> store(2 * 8);
    MIDIHDR hdr[2] = {};
    for (int i = 0; i < 2; ++i) {
        hdr[i].lpData = reinterpret_cast<LPSTR>(store.data() + 8 * i);
        hdr[i].dwBufferLength = 8;
        ASSERT_EQ(midiInPrepareHeader(hin, &hdr[i], sizeof hdr[i]), MMSYSERR_NOERROR);
        ASSERT_EQ(midiInAddBuffer(hin, &hdr[i], sizeof hdr[i]), MMSYSERR_NOERROR);
    }
    // The first buffer fills and comes back as data; the one that ends the cut message is
    // the error, with the F7 that closes it.
    Inject({0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x90, 60, 100});
    mm::FlushMidiCallbacks();
    auto longs = in.Of(MIM_LONGDATA);
    ASSERT_EQ(longs.size(), 1u);
    EXPECT_EQ(longs[0].data, (std::vector<BYTE>{0xF0, 1, 2, 3, 4, 5, 6, 7}));
    auto errors = in.Of(MIM_LONGERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].data, (std::vector<BYTE>{8, 9, 0xF7}));
    EXPECT_TRUE(Flags(hdr[1]) & MHDR_DONE);
    ASSERT_EQ(in.Of(MIM_DATA).size(), 1u);
    EXPECT_EQ(in.Of(MIM_DATA)[0].p1, DWORD_PTR{0x00643C90});
}

TEST_F(Loopback, ResetReturnsBuffersAndCloseWaitsForThem)
{
    OpenPair(in, out);
    std::vector<BYTE> store(64);
    MIDIHDR hdr{};
    hdr.lpData = reinterpret_cast<LPSTR>(store.data());
    hdr.dwBufferLength = 64;
    ASSERT_EQ(midiInPrepareHeader(hin, &hdr, sizeof hdr), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInAddBuffer(hin, &hdr, sizeof hdr), MMSYSERR_NOERROR);
    // The refused close leaves the handle open and the buffer queued; the rest of the test goes on
    // using both.
    EXPECT_EQ(midiInClose(hin), MIDIERR_STILLPLAYING);
    // A message in progress comes back with its bytes when input stops.
    Inject({0xF0, 1, 2, 3});
    mm::FlushMidiCallbacks();
    EXPECT_TRUE(in.Of(MIM_LONGDATA).empty());
    ASSERT_EQ(midiInStop(hin), MMSYSERR_NOERROR);
    // No flush is needed: midiInStop has delivered the unfinished buffer by the time it returns.
    auto longs = in.Of(MIM_LONGDATA);
    ASSERT_EQ(longs.size(), 1u);
    EXPECT_EQ(longs[0].data, (std::vector<BYTE>{0xF0, 1, 2, 3}));

    // Reset returns even empty buffers, then the input closes.
    ASSERT_EQ(midiInAddBuffer(hin, &hdr, sizeof hdr), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInReset(hin), MMSYSERR_NOERROR);
    longs = in.Of(MIM_LONGDATA);
    ASSERT_EQ(longs.size(), 2u);
    EXPECT_TRUE(longs[1].data.empty());
    EXPECT_EQ(midiInUnprepareHeader(hin, &hdr, sizeof hdr), MMSYSERR_NOERROR);
    EXPECT_EQ(midiInClose(hin), MMSYSERR_NOERROR);
}

// The device keeps track of which notes are on for each channel. Of the three switched on, key 60
// ends by velocity 0 and key 69 by a note-off, so just key 64 on the second channel is left for
// the reset to end.
TEST_F(Loopback, OutputResetTurnsOffSoundingNotes)
{
    ASSERT_EQ(midiOutOpen(&hout, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    midiOutShortMsg(hout, 0x00643C90);  // ch 1 note 60 on
    midiOutShortMsg(hout, 0x00644091);  // ch 2 note 64 on
    midiOutShortMsg(hout, 0x00003C90);  // ch 1 note 60 off (velocity 0)
    midiOutShortMsg(hout, 0x00404591);  // ch 2 note 69 on
    midiOutShortMsg(hout, 0x00404581);  // ch 2 note 69 off
    // Drops the five messages sent so far, so that what is read next comes from the reset alone.
    mm::ClearLoopbackReceived(0);
    ASSERT_EQ(midiOutReset(hout), MMSYSERR_NOERROR);
    auto sent = mm::LoopbackReceived(0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes, (std::vector<BYTE>{0x81, 64, 0}));
    mm::ClearLoopbackReceived(0);
    // The first reset also cleared the record of sounding notes, so a second one has nothing to
    // send.
    ASSERT_EQ(midiOutReset(hout), MMSYSERR_NOERROR);
    EXPECT_TRUE(mm::LoopbackReceived(0).empty());
}

// 0 before the callback, 1 while it runs and 2 when it is about to return.
std::atomic<int> gInCallback{0};

void CALLBACK SlowInProc(HMIDIIN, UINT msg, DWORD_PTR, DWORD_PTR, DWORD_PTR)
{
    if (msg != MIM_DATA)
        return;
    gInCallback = 1;
    std::this_thread::sleep_for(100ms);
    gInCallback = 2;
}

TEST_F(Loopback, CloseWaitsForARunningCallback)
{
    ASSERT_EQ(midiInOpen(&hin, 0, reinterpret_cast<DWORD_PTR>(&SlowInProc), 0, CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    ASSERT_EQ(midiInStart(hin), MMSYSERR_NOERROR);
    Inject({0x90, 60, 100});
    // The close must come while the callback is inside its 100 ms sleep, so the test waits for the
    // 1 first. Closing earlier could find the callback not yet begun and would prove nothing.
    for (int i = 0; i < 10000 && gInCallback.load() == 0; ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(gInCallback.load(), 1);
    ASSERT_EQ(midiInClose(hin), MMSYSERR_NOERROR);
    EXPECT_EQ(gInCallback.load(), 2) << "midiInClose returned while its callback still ran";
}

struct Posted {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};
// Guards gPosted, since the hook can be called on the layer's callback thread as well as on the
// test's.
std::mutex gPostedMutex;
std::vector<Posted> gPosted;

BOOL PostHook(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    std::lock_guard lock(gPostedMutex);
    gPosted.push_back({hwnd, msg, wParam, lParam});
    return TRUE;
}

TEST_F(Loopback, WindowCallbacksGoThroughThePostHook)
{
    // Just a value to recognise again; it is handed to the hook and never used as a window here.
    HWND window = reinterpret_cast<HWND>(0x1234);
    // Without a hook the notices are dropped.
    ASSERT_EQ(midiInOpen(&hin, 0, reinterpret_cast<DWORD_PTR>(window), 0, CALLBACK_WINDOW),
              MMSYSERR_NOERROR);
    ASSERT_EQ(midiInClose(hin), MMSYSERR_NOERROR);

    mm::SetPostMessageHook(PostHook);
    ASSERT_EQ(midiInOpen(&hin, 0, reinterpret_cast<DWORD_PTR>(window), 0, CALLBACK_WINDOW),
              MMSYSERR_NOERROR);
    ASSERT_EQ(midiInStart(hin), MMSYSERR_NOERROR);
    Inject({0xB0, 64, 127});
    mm::FlushMidiCallbacks();
    ASSERT_EQ(midiInClose(hin), MMSYSERR_NOERROR);
    mm::SetPostMessageHook(nullptr);
    std::lock_guard lock(gPostedMutex);
    // Open, data and close of the second handle. The pair from the first handle is missing because
    // no hook was set then.
    ASSERT_EQ(gPosted.size(), 3u);
    EXPECT_EQ(gPosted[0].msg, MM_MIM_OPEN);
    EXPECT_EQ(gPosted[1].msg, MM_MIM_DATA);
    EXPECT_EQ(gPosted[1].hwnd, window);
    EXPECT_EQ(gPosted[1].wParam, reinterpret_cast<WPARAM>(hin));
    // Packed as for a function callback, status in the lowest byte: B0, 40 and 7F give 0x007F40B0.
    EXPECT_EQ(gPosted[1].lParam, 0x007F40B0);
    EXPECT_EQ(gPosted[2].msg, MM_MIM_CLOSE);
}

std::atomic<int> gSignals{0};
HANDLE gSignalled = nullptr;

BOOL SignalHook(HANDLE event)
{
    gSignalled = event;
    ++gSignals;
    return TRUE;
}

TEST_F(Loopback, EventCallbacksGoThroughTheSignalHook)
{
    mm::SetSignalEventHook(SignalHook);
    HANDLE event = reinterpret_cast<HANDLE>(0x4321);
    ASSERT_EQ(midiOutOpen(&hout, 0, reinterpret_cast<DWORD_PTR>(event), 0, CALLBACK_EVENT),
              MMSYSERR_NOERROR);
    BYTE bytes[] = {0xF0, 0x01, 0xF7};
    MIDIHDR hdr{};
    hdr.lpData = reinterpret_cast<LPSTR>(bytes);
    hdr.dwBufferLength = sizeof bytes;
    ASSERT_EQ(midiOutPrepareHeader(hout, &hdr, sizeof hdr), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutLongMsg(hout, &hdr, sizeof hdr), MMSYSERR_NOERROR);
    mm::FlushMidiCallbacks();
    // Checked before the close, which is a notice of its own. An event carries no message, so the
    // count is all that tells the notices apart.
    EXPECT_EQ(gSignals.load(), 2);  // open, done
    EXPECT_EQ(gSignalled, event);
    EXPECT_TRUE(hdr.dwFlags & MHDR_DONE);
    ASSERT_EQ(midiOutClose(hout), MMSYSERR_NOERROR);
    mm::SetSignalEventHook(nullptr);
}

}  // namespace

namespace {

// A callback that takes a lock which the thread resetting the device holds, as a sequencer's
// done and thru handlers take its output lock: resetting must not hang on it.
std::mutex gProgramLock;

// Takes the lock and lets go of it at once. That is enough to hold the callback thread for as long
// as the test owns the lock.
void CALLBACK LockingOutProc(HMIDIOUT, UINT msg, DWORD_PTR, DWORD_PTR, DWORD_PTR)
{
    if (msg == MOM_DONE)
        std::lock_guard lock(gProgramLock);
}

void CALLBACK LockingInProc(HMIDIIN, UINT msg, DWORD_PTR, DWORD_PTR, DWORD_PTR)
{
    if (msg == MIM_DATA)
        std::lock_guard lock(gProgramLock);
}

TEST_F(Loopback, ResettingUnderALockTheCallbacksTakeDoesNotHang)
{
    ASSERT_EQ(midiOutOpen(&hout, 0, reinterpret_cast<DWORD_PTR>(&LockingOutProc), 0,
                          CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    // Input 1 belongs to the other pair, so the SysEx sent to output 0 does not reach it.
    ASSERT_EQ(midiInOpen(&hin, 1, reinterpret_cast<DWORD_PTR>(&LockingInProc), 0,
                         CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    ASSERT_EQ(midiInStart(hin), MMSYSERR_NOERROR);
    BYTE sysex[] = {0xF0, 0x01, 0xF7};
    // These local names hide the fixture's recorders of the same name, which this test does not
    // use.
    MIDIHDR out[2] = {};
    std::vector<BYTE> store(16);
    MIDIHDR in{};
    in.lpData = reinterpret_cast<LPSTR>(store.data());
    in.dwBufferLength = 16;
    ASSERT_EQ(midiInPrepareHeader(hin, &in, sizeof in), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInAddBuffer(hin, &in, sizeof in), MMSYSERR_NOERROR);
    {
        std::lock_guard lock(gProgramLock);
        for (auto& hdr : out) {
            hdr.lpData = reinterpret_cast<LPSTR>(sysex);
            hdr.dwBufferLength = sizeof sysex;
            ASSERT_EQ(midiOutPrepareHeader(hout, &hdr, sizeof hdr), MMSYSERR_NOERROR);
            ASSERT_EQ(midiOutLongMsg(hout, &hdr, sizeof hdr), MMSYSERR_NOERROR);
        }
        // The first MOM_DONE now waits for the lock, holding up the callback thread.
        for (int i = 0; i < 5000 && !(Flags(out[0]) & MHDR_DONE); ++i)
            std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(Flags(out[0]) & MHDR_DONE);
        // The second message is still behind the blocked callback. Reset must mark its header as
        // done without waiting for that callback, which cannot proceed until this block ends and
        // releases the lock.
        EXPECT_EQ(midiOutReset(hout), MMSYSERR_NOERROR);
        EXPECT_TRUE(out[1].dwFlags & MHDR_DONE);
        EXPECT_FALSE(out[1].dwFlags & MHDR_INQUEUE);
        EXPECT_EQ(midiInReset(hin), MMSYSERR_NOERROR);
        EXPECT_TRUE(in.dwFlags & MHDR_DONE);
        EXPECT_FALSE(in.dwFlags & MHDR_INQUEUE);
    }
    // Flushing and closing come after the block because both wait for callbacks; with the lock
    // still held they would not return.
    mm::FlushMidiCallbacks();
    EXPECT_EQ(midiInClose(hin), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(hout), MMSYSERR_NOERROR);
}

}  // namespace
