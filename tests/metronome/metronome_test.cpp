// The metronome plug-in as the program's host sees it: the built metronome.so, loaded with
// dlopen and driven through its entry point, dispatcher, events and processReplacing.

#include "tests/metronome/aiff_builder.h"
#include "tests/metronome/vst_test_host.h"
#include "tests/support/leak_check.h"
#include "tests/support/services.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <string>

namespace velto::test {
namespace {

constexpr VstInt32 kBlock = 512;

std::filesystem::path PluginPath() { return BinDir() / "metronome.so"; }

// A plug-in instance on a host that reports `folder` as the plug-in's directory (the folder of
// the built library unless given), started at `rate`.
std::unique_ptr<VstTestHost> StartMetronome(float rate = 44100.0f, const std::string& folder = {})
{
    auto host = std::make_unique<VstTestHost>(PluginPath());
    EXPECT_TRUE(host->loaded()) << host->error();
    if (!folder.empty())
        host->directory = folder;
    EXPECT_NE(host->Instantiate(), nullptr);
    host->Start(rate, kBlock);
    return host;
}

// Output 0 of `blocks` blocks, with `events` delivered before the first.
std::vector<float> Render(VstTestHost& host, int blocks, const std::vector<TimedMidiEvent>& events = {})
{
    if (!events.empty()) {
        EXPECT_EQ(host.SendEvents(events), 1);
    }
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b) {
        auto block = host.Process(kBlock);
        EXPECT_EQ(block.size(), 1u);
        out.insert(out.end(), block[0].begin(), block[0].end());
    }
    return out;
}

TimedMidiEvent NoteOn(int note, int velocity, int frame = 0)
{
    return {frame, 0x90, static_cast<unsigned char>(note), static_cast<unsigned char>(velocity)};
}

// Expects `out` to be silence, then `click` x gain from `start`, then silence again.
void ExpectClickAt(const std::vector<float>& out, std::size_t start, const std::vector<float>& click,
                   float gain)
{
    ASSERT_GE(out.size(), start + click.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        const float want = i >= start && i < start + click.size() ? click[i - start] * gain : 0.0f;
        ASSERT_FLOAT_EQ(out[i], want) << "frame " << i;
    }
}

// A folder with click files of constant value (so a click's length shows in the output) or
// given files.
class ClickFolder {
public:
    ClickFolder() : path_(TestHome() / ("clicks" + std::to_string(counter_++)))
    {
        std::filesystem::create_directories(path_);
    }
    std::string path() const { return path_.string() + "/"; }
    void Write(const char* name, const Bytes& bytes) { WriteBytes(path_ / name, bytes); }
    void WriteConstant(const char* name, std::int16_t value, std::size_t frames, double rate = 44100)
    {
        Write(name, MonoAiff(std::vector<std::int16_t>(frames, value), rate));
    }

private:
    static inline int counter_ = 0;
    std::filesystem::path path_;
};

constexpr std::int16_t kBeatValue = 8000;
constexpr std::int16_t kBarValue = 16000;

// Which click a note plays: the value of its first frame (each test click is constant).
float FirstFrameOfNote(VstTestHost& host, int note)
{
    return Render(host, 1, {NoteOn(note, 127)})[0];
}

TEST(MetronomePlugin, EntryAsksTheVersionAndDescribesAnInstrument)
{
    VstTestHost host(PluginPath());
    ASSERT_TRUE(host.loaded()) << host.error();
    EXPECT_EQ(host.entryName(), "VSTPluginMain");
    EXPECT_EQ(host.symbol("main"), host.symbol("VSTPluginMain"));

    AEffect* e = host.Instantiate();
    ASSERT_NE(e, nullptr);
    const auto requests = host.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].opcode, audioMasterVersion);
    EXPECT_EQ(requests[0].index, 0);
    EXPECT_EQ(requests[0].value, 0);
    EXPECT_FALSE(requests[0].hadPtr);
    EXPECT_FALSE(requests[0].hadEffect);

    EXPECT_EQ(e->magic, 0x56737450);
    EXPECT_EQ(e->flags, 0x110);
    EXPECT_EQ(e->numInputs, 0);
    EXPECT_EQ(e->numOutputs, 1);
    EXPECT_EQ(e->numPrograms, 1);
    EXPECT_EQ(e->numParams, 0);
    EXPECT_EQ(e->uniqueID, VstFourCC('O', 't', 'M', 'e'));
    EXPECT_NE(e->processReplacing, nullptr);

    char text[256];
    auto textOf = [&](VstInt32 opcode) {
        std::memset(text, 0x55, sizeof text);
        EXPECT_EQ(host.Dispatch(opcode, 0, 0, text), 1) << opcode;
        return std::string(text);
    };
    EXPECT_EQ(textOf(effGetEffectName), "Metronome");
    EXPECT_EQ(textOf(effGetVendorString), "Orsel Technology");
    EXPECT_EQ(textOf(effGetProductString), "Metronome");
    EXPECT_EQ(host.Dispatch(effGetVendorVersion), 1);
    EXPECT_EQ(host.Dispatch(effGetPlugCategory), kPlugCategSynth);
    EXPECT_EQ(host.Dispatch(effGetVstVersion), 2400);

    const std::pair<const char*, VstIntPtr> canDo[] = {
        {"receiveVstEvents", 1}, {"receiveVstMidiEvent", 1}, {"receiveVstTimeInfo", -1},
        {"sendVstMidiEvent", -1}, {"receiveVstMidiEvents", -1}, {"", -1}};
    for (auto [what, answer] : canDo)
        EXPECT_EQ(host.Dispatch(effCanDo, 0, 0, const_cast<char*>(what)), answer) << what;

    VstPinProperties pin{};
    EXPECT_EQ(host.Dispatch(effGetOutputProperties, 0, 0, &pin), 0);
    EXPECT_EQ(host.Dispatch(effGetInputProperties, 0, 0, &pin), 0);
    EXPECT_EQ(host.Dispatch(effGetProgramNameIndexed, 0, -1, text), 0);

    // One program, "None"; names set by the host are kept to 23 characters.
    std::memset(text, 0x55, sizeof text);
    host.Dispatch(effGetProgramName, 0, 0, text);
    EXPECT_STREQ(text, "None");
    host.Dispatch(effSetProgramName, 0, 0, const_cast<char*>("Clicks"));
    host.Dispatch(effGetProgramName, 0, 0, text);
    EXPECT_STREQ(text, "Clicks");
    host.Dispatch(effSetProgramName, 0, 0, const_cast<char*>("A program name longer than the field"));
    host.Dispatch(effGetProgramName, 0, 0, text);
    EXPECT_STREQ(text, "A program name longer t");
    EXPECT_EQ(host.Dispatch(effGetProgram), 0);

    // The accumulating process leaves the output alone.
    std::vector<float> buffer(64, 0.25f);
    float* outs[] = {buffer.data()};
    e->process(e, nullptr, outs, 64);
    for (float v : buffer)
        ASSERT_EQ(v, 0.25f);
    host.Close();
}

TEST(MetronomePlugin, HostWithoutVersionGetsNoPlugin)
{
    VstTestHost host(PluginPath());
    ASSERT_TRUE(host.loaded()) << host.error();
    host.versionAnswer = 0;
    EXPECT_EQ(host.Instantiate(), nullptr);
    EXPECT_EQ(host.CountRequests(audioMasterVersion), 1);
}

TEST(MetronomePlugin, OldHostsGetTheSameInstrumentThroughMain)
{
    VstTestHost host(PluginPath(), {"main"});
    ASSERT_TRUE(host.loaded()) << host.error();
    ASSERT_NE(host.Instantiate(), nullptr);
    host.Start(44100.0f, kBlock);
    const auto beat = ReadAiffSamples(BinDir() / "MBeat.aif");
    ExpectClickAt(Render(host, 4, {NoteOn(85, 127, 7)}), 7, beat, 1.0f);
}

// A host frees a plug-in's library when its last instance goes and may load it again later:
// the library must neither crash on unloading nor keep state from its first life.
TEST(MetronomePlugin, FreedAndLoadedAgainItPlaysAsBefore)
{
    const auto beat = ReadAiffSamples(BinDir() / "MBeat.aif");
    for (int life = 0; life < 2; ++life) {
        SCOPED_TRACE("life " + std::to_string(life));
        auto host = StartMetronome();
        EXPECT_EQ(host->CountRequests(audioMasterGetDirectory), 1);
        ExpectClickAt(Render(*host, 4, {NoteOn(85, 127, 7)}), 7, beat, 1.0f);
        host.reset();
        // The sanitizer builds keep every library loaded (tests/support/sanitizer_options.cpp).
        if (!kLeakChecked) {
            void* still = dlopen(PluginPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
            EXPECT_EQ(still, nullptr) << "metronome.so stayed loaded after its last dlclose";
            if (still)
                dlclose(still);
        }
    }
}

TEST(MetronomePlugin, BarAndBeatClicksStartAtTheNotesFrame)
{
    const auto bar = ReadAiffSamples(BinDir() / "MBar.aif");
    const auto beat = ReadAiffSamples(BinDir() / "MBeat.aif");
    ASSERT_GT(bar.size(), 100u);
    ASSERT_GT(beat.size(), 100u);

    struct Case {
        int note, velocity, frame;
        bool barClick;
        std::size_t start;  // frame of the output at which the click begins
    };
    const Case cases[] = {
        {84, 127, 100, true, 100},   // highest bar note
        {85, 127, 100, false, 100},  // lowest beat note
        {0, 127, 0, true, 0},
        {127, 127, 0, false, 0},
        {75, 64, 511, true, 511},    // velocity 64 plays at 64/127
        {85, 40, 600, false, 0},     // an offset beyond the block starts at its first frame
        {84, 1, 512, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("note " + std::to_string(c.note) + " at " + std::to_string(c.frame));
        auto host = StartMetronome();
        const auto out = Render(*host, 6, {NoteOn(c.note, c.velocity, c.frame)});
        ExpectClickAt(out, c.start, c.barClick ? bar : beat, static_cast<float>(c.velocity) / 127.0f);
    }
}

TEST(MetronomePlugin, NoteOffsAndControllerOfTheNextBlock)
{
    const auto bar = ReadAiffSamples(BinDir() / "MBar.aif");
    ASSERT_GT(bar.size(), static_cast<std::size_t>(kBlock));

    struct Case {
        const char* what;
        TimedMidiEvent second;
        bool clickGoesOn;
    };
    const Case cases[] = {
        {"note-off of the sounding note", {10, 0x80, 84, 64}, true},
        {"zero-velocity note-on of the sounding note", {10, 0x90, 84, 0}, true},
        {"note-off of another note", {10, 0x81, 60, 0}, false},
        {"controller 126", {300, 0xB0, 126, 0}, false},
        {"another controller", {0, 0xB0, 7, 100}, true},
        {"a program change", {0, 0xC0, 126, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto host = StartMetronome();
        auto out = Render(*host, 1, {NoteOn(84, 127)});
        const auto rest = Render(*host, 2, {c.second});
        out.insert(out.end(), rest.begin(), rest.end());
        if (c.clickGoesOn) {
            ExpectClickAt(out, 0, bar, 1.0f);
        } else {
            // Cut at the start of the block the event came with, not at the event's frame.
            for (std::size_t i = kBlock; i < out.size(); ++i)
                ASSERT_EQ(out[i], 0.0f) << "frame " << i;
        }
    }
}

TEST(MetronomePlugin, ClickEndingInsideABlockLeavesSilenceAndRestartsFromItsStart)
{
    ClickFolder folder;
    folder.WriteConstant("MBeat.aif", kBeatValue, 300);
    folder.WriteConstant("MBar.aif", kBarValue, 700);
    auto host = StartMetronome(44100.0f, folder.path());

    auto out = Render(*host, 2, {NoteOn(84, 127, 50)});
    const float v = kBarValue / 32768.0f;
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], i >= 50 && i < 750 ? v : 0.0f) << "frame " << i;

    // A new note plays its click from the first frame, at the new note's gain.
    out = Render(*host, 1, {NoteOn(90, 127, 0)});
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], i < 300 ? kBeatValue / 32768.0f : 0.0f) << "frame " << i;

    // A second note while a click sounds restarts that click; the newest note wins.
    out = Render(*host, 1, {NoteOn(84, 127, 0), NoteOn(90, 127, 200)});
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], i >= 200 && i < 500 ? kBeatValue / 32768.0f : 0.0f) << "frame " << i;
}

// The number of frames from the first non-zero one to the first zero after it.
std::size_t SoundingFrames(const std::vector<float>& out, std::size_t* first = nullptr)
{
    std::size_t i = 0;
    while (i < out.size() && out[i] == 0.0f)
        ++i;
    if (first)
        *first = i;
    std::size_t n = 0;
    while (i + n < out.size() && out[i + n] != 0.0f)
        ++n;
    return n;
}

TEST(MetronomePlugin, SampleRateChangeResamplesBothClicks)
{
    constexpr std::size_t kFrames = 1000;
    ClickFolder folder;
    folder.WriteConstant("MBeat.aif", kBeatValue, kFrames);
    // A ramp shows the interpolation: frame k of the output lies at source position k x ratio.
    std::vector<std::int16_t> ramp(kFrames);
    for (std::size_t i = 0; i < kFrames; ++i)
        ramp[i] = static_cast<std::int16_t>(8 * (i + 1));
    folder.Write("MBar.aif", MonoAiff(ramp));

    auto host = StartMetronome(48000.0f, folder.path());
    const float ratio = 44100.0f / 48000.0f;
    const auto expected = static_cast<std::size_t>(kFrames / static_cast<double>(ratio));
    EXPECT_EQ(expected, 1088u);

    EXPECT_EQ(SoundingFrames(Render(*host, 4, {NoteOn(100, 127)})), expected);
    const auto out = Render(*host, 4, {NoteOn(60, 127)});
    EXPECT_EQ(SoundingFrames(out), expected);
    for (std::size_t k = 0; k + 2 < expected; ++k)
        ASSERT_NEAR(out[k], 8.0f * (1 + k * ratio) / 32768.0f, 1e-6f) << "frame " << k;

    // The same rate again changes nothing: the sounding click goes on and nothing is read.
    const int folderRequests = host->CountRequests(audioMasterGetDirectory);
    auto first = Render(*host, 1, {NoteOn(100, 127)});
    host->Dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    const auto rest = Render(*host, 3);
    first.insert(first.end(), rest.begin(), rest.end());
    EXPECT_EQ(SoundingFrames(first), expected);
    EXPECT_EQ(host->CountRequests(audioMasterGetDirectory), folderRequests);

    // Back at the files' own rate: the sounding click stops, both clicks are read again and
    // play at their own length.
    Render(*host, 1, {NoteOn(100, 127)});
    host->Dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    EXPECT_EQ(host->CountRequests(audioMasterGetDirectory), folderRequests + 1);
    for (float v : Render(*host, 1))
        ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(SoundingFrames(Render(*host, 4, {NoteOn(100, 127)})), kFrames);
    EXPECT_EQ(SoundingFrames(Render(*host, 4, {NoteOn(60, 127)})), kFrames);
}

TEST(MetronomePlugin, ClicksLoadOnceFromTheFolderTheHostReports)
{
    ClickFolder folder;
    folder.WriteConstant("MBeat.aif", kBeatValue, 100);
    folder.WriteConstant("MBar.aif", kBarValue, 100);
    auto host = StartMetronome(44100.0f, folder.path());
    EXPECT_EQ(host->CountRequests(audioMasterGetDirectory), 1);
    // Resumed again: the clicks are already there.
    host->Dispatch(effMainsChanged, 0, 0);
    host->Dispatch(effMainsChanged, 0, 1);
    EXPECT_EQ(host->CountRequests(audioMasterGetDirectory), 1);
    EXPECT_EQ(FirstFrameOfNote(*host, 84), kBarValue / 32768.0f);
    EXPECT_EQ(FirstFrameOfNote(*host, 85), kBeatValue / 32768.0f);
}

TEST(MetronomePlugin, MissingOrUnreadableClicks)
{
    const float beat = kBeatValue / 32768.0f, bar = kBarValue / 32768.0f;
    const Bytes eightBit = Form("AIFF", {Chunk("COMM", CommBody(1, 200, 8, 44100)),
                                          Chunk("SSND", SsndBody(std::vector<std::int16_t>(100, 0x4040)))});
    struct Case {
        const char* what;
        bool writeBeat, writeBar;
        const Bytes* beatBytes;
        float beatNote, barNote;  // first frame of notes 90 and 60
    };
    const Case cases[] = {
        {"both clicks", true, true, nullptr, beat, bar},
        {"no beat click: neither loads", false, true, nullptr, 0, 0},
        {"no bar click: the beat click works alone", true, false, nullptr, beat, 0},
        {"an 8-bit beat click is refused, the bar click still loads", true, true, &eightBit, 0, bar},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClickFolder folder;
        if (c.writeBeat) {
            if (c.beatBytes)
                folder.Write("MBeat.aif", *c.beatBytes);
            else
                folder.WriteConstant("MBeat.aif", kBeatValue, 100);
        }
        if (c.writeBar)
            folder.WriteConstant("MBar.aif", kBarValue, 100);
        auto host = StartMetronome(44100.0f, folder.path());
        EXPECT_EQ(FirstFrameOfNote(*host, 90), c.beatNote);
        EXPECT_EQ(FirstFrameOfNote(*host, 60), c.barNote);
    }
}

TEST(MetronomePlugin, FolderAnswersOfTheHost)
{
    ClickFolder folder;
    folder.WriteConstant("MBeat.aif", kBeatValue, 100);
    folder.WriteConstant("MBar.aif", kBarValue, 100);
    std::string noSeparator = folder.path();
    noSeparator.pop_back();
    const std::string tooLong = folder.path() + std::string(300, 'x') + "/";

    struct Case {
        const char* what;
        bool answer;
        std::string folder;
        bool loads;
    };
    const Case cases[] = {
        {"no folder", false, folder.path(), false},
        {"an empty folder", true, "", false},
        {"a folder without the trailing separator", true, noSeparator, true},
        {"a path longer than its buffer", true, tooLong, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VstTestHost host(PluginPath());
        host.answerDirectory = c.answer;
        host.directory = c.folder;
        ASSERT_NE(host.Instantiate(), nullptr);
        host.Start(44100.0f, kBlock);
        EXPECT_EQ(FirstFrameOfNote(host, 60), c.loads ? kBarValue / 32768.0f : 0.0f);
        EXPECT_EQ(FirstFrameOfNote(host, 90), c.loads ? kBeatValue / 32768.0f : 0.0f);
    }
}

TEST(MetronomePlugin, NoteOfAClickThatIsNotLoadedSilencesTheSoundingClick)
{
    ClickFolder folder;
    folder.WriteConstant("MBeat.aif", kBeatValue, 2000);
    auto host = StartMetronome(44100.0f, folder.path());
    auto out = Render(*host, 1, {NoteOn(90, 127)});
    EXPECT_EQ(out[kBlock - 1], kBeatValue / 32768.0f);
    out = Render(*host, 2, {NoteOn(60, 127, 100)});
    for (float v : out)
        ASSERT_EQ(v, 0.0f);
}

TEST(MetronomePlugin, EventsItDoesNotPlayAreIgnored)
{
    auto host = StartMetronome();
    // A list with a null entry and a SysEx event, then an empty list and no list at all.
    VstMidiSysexEvent sysex{};
    sysex.type = kVstSysExType;
    sysex.byteSize = sizeof sysex - 8;
    char dump[] = {char(0xF0), 0x7E, char(0xF7)};
    sysex.dumpBytes = 3;
    sysex.sysexDump = dump;
    std::vector<unsigned char> storage(sizeof(VstEvents) + 2 * sizeof(VstEvent*));
    auto* list = reinterpret_cast<VstEvents*>(storage.data());
    list->numEvents = 3;
    // The entries run on past the two the declaration names, into the rest of the storage.
    auto* entries = reinterpret_cast<VstEvent**>(storage.data() + offsetof(VstEvents, events));
    entries[0] = nullptr;
    entries[1] = reinterpret_cast<VstEvent*>(&sysex);
    VstMidiEvent off{};
    off.type = kVstMidiType;
    off.midiData[0] = char(0x80);
    off.midiData[1] = 0;  // the current note of a fresh instance
    entries[2] = reinterpret_cast<VstEvent*>(&off);
    EXPECT_EQ(host->Dispatch(effProcessEvents, 0, 0, list), 1);
    list->numEvents = 0;
    EXPECT_EQ(host->Dispatch(effProcessEvents, 0, 0, list), 1);
    EXPECT_EQ(host->Dispatch(effProcessEvents, 0, 0, nullptr), 1);
    for (float v : Render(*host, 1))
        ASSERT_EQ(v, 0.0f);
}

}  // namespace
}  // namespace velto::test

namespace velto::test {
namespace {

// The click samples installed beside the plug-in, as another program reads them.
TEST(MetronomeClicks, AreShortCleanMonoFilesWithTheBrighterBarClick)
{
    int crossings[2] = {};
    const char* names[2] = {"MBeat.aif", "MBar.aif"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i]);
        const auto path = (BinDir() / names[i]).string();
        for (auto [option, want] : {std::pair{"-c", "1"}, std::pair{"-r", "44100"}, std::pair{"-b", "16"},
                                    std::pair{"-t", "aiff"}}) {
            std::string out;
            ASSERT_EQ(RunCommand({"soxi", option, path}, &out), 0);
            EXPECT_EQ(out.substr(0, out.find('\n')), want) << option;
        }
        double rate = 0;
        const auto samples = ReadAiffSamples(path, &rate);
        EXPECT_EQ(rate, 44100.0);
        ASSERT_GT(samples.size(), 200u);
        EXPECT_LT(samples.size(), 4410u);  // under 100 ms
        EXPECT_EQ(samples.back(), 0.0f);
        EXPECT_LT(std::fabs(samples.front()), 0.01f);
        float peak = 0;
        for (std::size_t k = 0; k < samples.size(); ++k) {
            peak = std::max(peak, std::fabs(samples[k]));
            crossings[i] += k > 0 && (samples[k - 1] < 0) != (samples[k] < 0);
        }
        EXPECT_GT(peak, 0.5f);
        EXPECT_LT(peak, 0.99f);
    }
    EXPECT_GT(crossings[1], crossings[0] * 3 / 2);
}

}  // namespace
}  // namespace velto::test
