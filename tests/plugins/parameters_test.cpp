// Plug-in parameters headless: normalised values in the user's ranges and back, the texts of
// names and values, the range file byte for byte (written, read back, refused when damaged or
// made for another count, removed when its write fails), the Parameter Properties dialog, and
// parameter changes recorded into a track's automation while automation recording is on, and
// played back from it.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "audio/EngineChannel.h"
#include "audio/MixerValues.h"
#include "editors/sequence/AutomationLanes.h"
#include "media/media_services.h"
#include "midi/Engine.h"
#include "midi/MidiClock.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacResources.h"
#include "platform/vst/VstApi.h"
#include "platform/win32/WinBackend.h"
#include "plugins/MixerOperations.h"
#include "plugins/ParameterAutomation.h"
#include "plugins/PluginChains.h"
#include "plugins/PluginDatabase.h"
#include "plugins/PluginInstance.h"
#include "plugins/PluginParameters.h"
#include "shell/AppGlobals.h"
#include "shell/DialogHelpers.h"
#include "shell/Win32Resources.h"
#include "songdb/SongModel.h"
#include "songdb/SongRecords.h"
#include "tests/songdb/song_builder.h"
#include "tests/support/services.h"

namespace {

// A plug-in of the test's making with three parameters: "Cutoff" (declares nothing), "Steps"
// (whole values -2..6) and "Power" (a switch); it keeps the values set and the last set.
struct FakePlugin {
    // This is the block the host calls through. Its object pointer leads back to this FakePlugin,
    // so the fake must stay at one address for as long as an instance uses it; a copy would still
    // act on the first one's values.
    AEffect effect{};
    float values[3] = {0.5f, 0.25f, 0.0f};
    // It stays -1 until the host calls setParameter, so a test can tell a plug-in that was never
    // touched from one whose parameter 0 was set.
    int lastSet = -1;
    // The count goes into numParams alone. The values array has three places whatever is asked
    // for, so a test should pass 0 to 3.
    explicit FakePlugin(int parameters = 3)
    {
        effect.magic = kEffectMagic;
        effect.numParams = parameters;
        effect.numInputs = effect.numOutputs = 2;
        effect.object = this;
        // The callbacks capture nothing, as they must to become the plain function pointers of
        // AEffect, and so they reach the fake through e->object.
        effect.setParameter = [](AEffect* e, VstInt32 index, float v) {
            auto* self = static_cast<FakePlugin*>(e->object);
            self->values[index] = v;
            self->lastSet = index;
        };
        effect.getParameter = [](AEffect* e, VstInt32 index) { return static_cast<FakePlugin*>(e->object)->values[index]; };
        effect.dispatcher = [](AEffect* e, VstInt32 op, VstInt32 index, VstIntPtr, void* ptr, float) -> VstIntPtr {
            auto* self = static_cast<FakePlugin*>(e->object);
            char* text = static_cast<char*>(ptr);
            switch (op) {
            case effGetParamName: std::strcpy(text, index == 0 ? "Cutoff" : index == 1 ? "Steps" : "Power"); return 0;
            case effGetParamLabel: std::strcpy(text, index == 0 ? "Hz" : ""); return 0;
            // The fake's own text is a thousand times the value, cut to a whole number: 0.25 gives
            // "250" and 0.36 gives "360". It can't be mistaken for a value shown in a range. The
            // text takes at most 8 bytes with its end.
            case effGetParamDisplay: std::snprintf(text, 8, "%d", static_cast<int>(self->values[index] * 1000)); return 0;
            // A return of 1 says that the properties were filled in. Parameter 0 answers 0, which
            // makes it the case of a plug-in that declares nothing.
            case effGetParameterProperties: {
                auto* p = static_cast<VstParameterProperties*>(ptr);
                if (index == 1) {
                    // With -2..6 declared, a normalised 0.5 stands for -2 + 0.5 * 8 = 2, the text
                    // that NamesLabelsAndValueTexts expects before a range table exists.
                    p->flags = kVstParameterUsesIntegerMinMax;
                    p->minInteger = -2;
                    p->maxInteger = 6;
                    return 1;
                }
                if (index == 2) {
                    p->flags = kVstParameterIsSwitch;
                    return 1;
                }
                return 0;
            }
            default: return 0;
            }
        };
    }
};

// A database record of a plug-in file "Fake Synth.so" in the test's home, and an instance of
// the fake plug-in made from it (which reads its range file).
class Parameters : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSongForTest();
        DisposePluginDatabase();
        file_ = (velto::test::TestHome() / "Fake Synth.so").string();
        // The file holds a word of text only. The instances are made from a FakePlugin's AEffect,
        // and the path serves the record and the name of the range file.
        std::ofstream(file_) << "plug-in";
        ASSERT_EQ(AddPluginRecord(1, file_, velto::test::TestHome().string() + "/", "Fake Synth.so", 0x46616B65, nullptr,
                                  nullptr, 0, false),
                  noErr);
        instance_ = Make(&plugin_);
    }
    // The references taken in Make are given back while the fakes still exist, since the fixture's
    // members are destroyed after TearDown. The two globals are put back here because SetUp
    // doesn't set them, and a test that left them on would hand its recording state to the next.
    void TearDown() override
    {
        for (PluginInstance* p : made_) ReleasePluginInstance(p);
        gMixerAutomationSwitches = 0x01;
        gTransportRunning = 0;
    }
    PluginInstance* Make(FakePlugin* plugin)
    {
        PluginInstance* p = NewPluginInstance(&plugin->effect, 0, 256, 48000.0);
        // This is the test's own reference, which TearDown releases through made_. A test that
        // releases an instance earlier must also take it out of made_, or it would be released
        // twice.
        ++p->refCount;
        made_.push_back(p);
        return p;
    }
    // Another instance of the plug-in file, of a fake plug-in that lives as long as the test.
    PluginInstance* MakeFake(int parameters, FakePlugin** plugin = nullptr)
    {
        // A std::list keeps its elements where they are when it grows. The instances made earlier
        // hold the address of their fake's effect, which a growing vector would move away.
        others_.emplace_back(parameters);
        if (plugin) *plugin = &others_.back();
        return Make(&others_.back());
    }
    // The path follows from file_ alone, so all instances made here share one range file. That is
    // how one instance can read what another wrote.
    std::string RangeFile() const { return RangeFilePath(file_, RangeFileFolder()); }
    // Sets one parameter's range straight in the tables, making them first if need be. Nothing is
    // written to the range file; that takes a call of AccessRangeFile or OK in the dialog.
    static void Range(PluginInstance* p, int index, float lo, float hi, UInt32 kind)
    {
        ASSERT_TRUE(EnsureRangeTables(p));
        p->paramMin[index] = lo;
        p->paramMax[index] = hi;
        p->paramKind[index] = kind;
    }
    std::string file_;
    FakePlugin plugin_;
    PluginInstance* instance_ = nullptr;
    std::list<FakePlugin> others_;
    std::vector<PluginInstance*> made_;
};

TEST_F(Parameters, ValuesTakeTheUsersRangeAndComeBack)
{
    struct Case {
        UInt32 kind;
        float lo, hi;
        bool truncate;
        float normalised, plain;
    };
    // In 0..10, 0.34 becomes 3.4, which is 3 rounded or cut, while 0.36 becomes 3.6, which is 4
    // rounded but 3 cut. In 20..220, 0.25 gives 20 + 0.25 * 200 = 70. A boolean range and the
    // unknown kind 7 leave the value as it is.
    const Case cases[] = {
        {kRangeInteger, 0, 10, false, 0.34f, 3},  {kRangeInteger, 0, 10, true, 0.34f, 3},
        {kRangeInteger, 0, 10, false, 0.36f, 4},  {kRangeInteger, 0, 10, true, 0.36f, 3},
        {kRangeInteger, -5, 5, false, 0.0f, -5},  {kRangeFloat, 20, 220, false, 0.25f, 70},
        {kRangeBoolean, 0, 10, false, 0.7f, 0.7f}, {7, 0, 10, false, 0.7f, 0.7f},
    };
    for (const Case& c : cases) {
        Range(instance_, 1, c.lo, c.hi, c.kind);
        // The whole flag word is replaced, so a case that rounds isn't left with the flag of a
        // cutting case before it.
        instance_->flags2 = c.truncate ? kTruncateIntegers : 0;
        EXPECT_FLOAT_EQ(ParamToPlain(instance_, 1, c.normalised), c.plain)
            << "kind " << c.kind << " " << c.lo << ".." << c.hi << (c.truncate ? " cut" : " rounded") << " at " << c.normalised;
    }
    // Every whole value of an integer range survives the way to a normalised value and back, in
    // both modes (an offset while rounding would raise each by one).
    for (bool truncate : {false, true}) {
        // Cutting is the delicate mode here: if 3 came back as a hair less than 3, it would be cut
        // to 2. Hence each whole number of the range is tried, not just its ends.
        Range(instance_, 1, 0, 10, kRangeInteger);
        instance_->flags2 = truncate ? kTruncateIntegers : 0;
        for (int v = 0; v <= 10; ++v)
            EXPECT_FLOAT_EQ(ParamToPlain(instance_, 1, PlainToParam(instance_, 1, static_cast<float>(v))), v)
                << v << (truncate ? " cut" : " rounded");
    }
    Range(instance_, 0, 20, 220, kRangeFloat);
    EXPECT_FLOAT_EQ(PlainToParam(instance_, 0, 70.0f), 0.25f);
    // A range without values between its ends, no table or another index: unchanged.
    Range(instance_, 0, 3, 3, kRangeFloat);
    // The range 3..3 has a width of 0, which can't be divided by, so the value itself comes back.
    EXPECT_FLOAT_EQ(PlainToParam(instance_, 0, 3.0f), 3.0f);
    // Index 7 lies past the three parameters. The value passes through although the instance has
    // tables at this point.
    EXPECT_FLOAT_EQ(ParamToPlain(instance_, 7, 0.3f), 0.3f);
    FreeRangeTables(instance_);
    EXPECT_FALSE(HasRangeTables(instance_));
    EXPECT_FLOAT_EQ(ParamToPlain(instance_, 1, 0.3f), 0.3f);
    EXPECT_FLOAT_EQ(PlainToParam(instance_, 1, 0.3f), 0.3f);
}

TEST_F(Parameters, NamesLabelsAndValueTexts)
{
    std::string text;
    EXPECT_EQ(GetParameterName(instance_, 1, &text), noErr);
    EXPECT_EQ(text, "Steps");
    // Index 3 is the first one past the end. The call fails and still fills the text, so a caller
    // that ignores the result has something to show.
    EXPECT_EQ(GetParameterName(instance_, 3, &text), paramErr);
    EXPECT_EQ(text, "[parameter error]");
    // A plug-in without parameters has a text of its own, given for whichever index is asked, a
    // negative one included.
    PluginInstance* empty = MakeFake(0);
    for (int index : {0, 5, -1}) {
        EXPECT_EQ(GetParameterName(empty, index, &text), paramErr);
        EXPECT_EQ(text, "[no parameters]") << index;
    }
    EXPECT_EQ(GetParameterLabel(instance_, 0), "Hz");
    EXPECT_EQ(GetParameterLabel(instance_, 3), "");

    // Without a range table: what the plug-in declares, or its own text of the value it holds.
    struct Case {
        int index;
        float value;
        OSErr result;
        const char* text;
    };
    // A declared switch is on only above a half: 0.5 reads "Off" and 0.51 "On". Parameter 0
    // declares nothing, so a value passed in for it can't be put into words and gives fnfErr with
    // an empty text, while an index past the end gives paramErr.
    const Case plain[] = {
        {0, 0.5f, fnfErr, ""}, {1, 0.5f, noErr, "2"}, {2, 0.5f, noErr, "Off"}, {2, 0.51f, noErr, "On"}, {3, 0.5f, paramErr, ""},
    };
    for (const Case& c : plain) {
        EXPECT_EQ(GetParameterDisplay(instance_, c.index, &c.value, &text), c.result) << c.index << " " << c.value;
        EXPECT_EQ(text, c.text) << c.index << " " << c.value;
    }
    // A null value asks for the value the plug-in holds now. That is 0.25, and so its own text
    // "250" comes back instead of the declared whole number.
    EXPECT_EQ(GetParameterDisplay(instance_, 1, nullptr, &text), noErr);
    EXPECT_EQ(text, "250") << "the plug-in's own text";

    // With one: the value in the user's range.
    Range(instance_, 0, 0, 100, kRangeFloat);
    Range(instance_, 1, 0, 10, kRangeInteger);
    Range(instance_, 2, 0, 1, kRangeBoolean);
    // A boolean range turns on at exactly 0.5, unlike the declared switch above, which is still
    // off there. Floats show six decimals, and whole numbers are set to the right in seven places,
    // so 3 has six spaces before it.
    const Case ranged[] = {
        {0, 0.25f, noErr, "25.000000"}, {1, 0.34f, noErr, "      3"}, {2, 0.5f, noErr, "On"}, {2, 0.49f, noErr, "Off"},
    };
    for (const Case& c : ranged) {
        EXPECT_EQ(GetParameterDisplay(instance_, c.index, &c.value, &text), c.result) << c.index << " " << c.value;
        EXPECT_EQ(text, c.text) << c.index << " " << c.value;
    }
    // The lanes see the user's range in place of the declared one.
    PluginParameterInfo info;
    // The plug-in declares a maximum of 6 for this parameter; the 10 expected below can only come
    // from the range table.
    ASSERT_TRUE(GetPluginParameterInfo(instance_, 1, &info));
    EXPECT_EQ(info.kind, 1);
    EXPECT_EQ(info.maximum, 10);
    ParameterInfo own;
    GetParameterInfo(instance_, 0, &own);
    EXPECT_EQ(own.kind, kRangeFloat);
    EXPECT_EQ(own.maximum, 100.0f);
    // Without an instance the answer is still filled in, as a parameter running up to 1 with its
    // default in the middle.
    GetParameterInfo(nullptr, 0, &own);
    EXPECT_EQ(own.maximum, 1.0f);
    EXPECT_EQ(own.defaultValue, 0.5f);
}

TEST_F(Parameters, RangeFileIsWrittenByteForByteAndReadBack)
{
    // An ending is replaced by ".PPP" when its dot is among the last five characters, as in ".so".
    // In ".vst3x" the dot is the sixth from the end, so the ending stays and ".PPP" is added after
    // it.
    EXPECT_EQ(RangeFilePath("/usr/lib/vst/amsynth.so", "/d"), "/d/amsynth.PPP");
    EXPECT_EQ(RangeFilePath("/p/Reverb.vst3x", "/d"), "/d/Reverb.vst3x.PPP") << "no dot within the last five";
    EXPECT_EQ(RangeFilePath("/p/Kars", "/d"), "/d/Kars.PPP");

    Range(instance_, 0, -1.5f, 2.0f, kRangeFloat);
    Range(instance_, 1, 0, 10, kRangeInteger);
    Range(instance_, 2, 0, 1, kRangeBoolean);
    instance_->flags2 |= kTruncateIntegers;
    ASSERT_EQ(AccessRangeFile(instance_, 3, true), noErr);

    std::ifstream in(RangeFile(), std::ios::binary);
    const std::vector<UInt8> bytes{std::istreambuf_iterator<char>(in), {}};
    // The header takes 16 bytes. Then come all minimums, all maximums and all kinds, four bytes
    // for each parameter in each table, so three parameters make 16 + 3 * 3 * 4 = 52 bytes. The
    // tables are stored one after the other, not parameter by parameter.
    const std::vector<UInt8> expected = {
        'O', 't', 'L', 'v', 0, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0,  // magic, 0, count, cut, 0
        0x00, 0x00, 0xC0, 0xBF, 0, 0, 0, 0, 0, 0, 0, 0,          // minimum -1.5, 0, 0
        0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x20, 0x41, 0x00, 0x00, 0x80, 0x3F,  // maximum 2, 10, 1
        0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0,                      // kinds
    };
    EXPECT_EQ(bytes, expected);
    FSSpec spec{};
    ASSERT_EQ(NativePathNameToFSSpec(RangeFile().c_str(), &spec, 0), noErr);
    FInfo finfo{};
    ASSERT_EQ(FSpGetFInfo(&spec, &finfo), noErr);
    EXPECT_EQ(finfo.fdCreator, FourCharCode("VLTx"));
    EXPECT_EQ(finfo.fdType, 0x00505050u);

    // A new instance of the plug-in reads it back.
    PluginInstance* second = MakeFake(3);
    ASSERT_TRUE(HasRangeTables(second));
    EXPECT_EQ(second->paramMin, instance_->paramMin);
    EXPECT_EQ(second->paramMax, instance_->paramMax);
    EXPECT_EQ(second->paramKind, instance_->paramKind);
    EXPECT_TRUE(second->flags2 & kTruncateIntegers);
    // Writing out what was read gives the same bytes, so neither the ranges nor the flag lose
    // anything on the way.
    EXPECT_EQ(FormatRangeFile(second), expected);

    // A plug-in that now has another count ignores the file, which stays.
    PluginInstance* other = MakeFake(2);
    EXPECT_FALSE(HasRangeTables(other));
    // A file with three parameters is sound but doesn't fit a plug-in with two. It has a result of
    // its own, apart from kRangeFileDamaged, and must not be deleted, as the three-parameter
    // plug-in can still use it.
    EXPECT_EQ(AccessRangeFile(other, 2, false), kRangeFileOtherCount);
    EXPECT_TRUE(std::filesystem::exists(RangeFile()));
}

TEST_F(Parameters, DamagedRangeFilesAreRefusedAndLeaveTheTables)
{
    // The comma puts the range into the tables before they are formatted, so the good bytes hold
    // the 10 that is checked for after each refusal.
    std::vector<UInt8> good = (Range(instance_, 1, 0, 10, kRangeInteger), FormatRangeFile(instance_));
    RangeFileContents out;
    // The undamaged bytes must parse first; otherwise the refusals below would prove nothing about
    // the damage done.
    ASSERT_EQ(ParseRangeFile(good.data(), good.size(), 3, &out), noErr);
    struct Case {
        const char* what;
        std::function<void(std::vector<UInt8>&)> damage;
    };
    // Each case spoils one thing in a fresh copy of the 52 good bytes. A cut to 10 bytes ends
    // inside the 16-byte header, and pop_back leaves 51. The large count is 0x7F0000FF, which
    // times 12 bytes for each parameter would wrap in 32 bits and could look small. A count of 0
    // is damage too, not merely another count.
    const Case cases[] = {
        {"cut in its header", [](std::vector<UInt8>& b) { b.resize(10); }},
        {"cut in its tables", [](std::vector<UInt8>& b) { b.pop_back(); }},
        {"of another kind", [](std::vector<UInt8>& b) { b[0] = 'X'; }},
        {"a second word", [](std::vector<UInt8>& b) { b[5] = 1; }},
        {"a count past its end", [](std::vector<UInt8>& b) { b[8] = 0xFF, b[11] = 0x7F; }},
        {"no parameters", [](std::vector<UInt8>& b) { b[8] = 0; }},
    };
    gSongAlertCount = 0;
    std::filesystem::create_directories(RangeFileFolder());
    for (const Case& c : cases) {
        std::vector<UInt8> bytes = good;
        c.damage(bytes);
        EXPECT_EQ(ParseRangeFile(bytes.data(), bytes.size(), 3, &out), kRangeFileDamaged) << c.what;
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before AccessRangeFile reads it. Truncating keeps the rest of a longer earlier file
        // from following a shorter one.
        std::ofstream(RangeFile(), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // The tables the instance has stay as they were.
        EXPECT_EQ(AccessRangeFile(instance_, 3, false), kRangeFileDamaged) << c.what;
        EXPECT_EQ(instance_->paramMax[1], 10.0f) << c.what;
    }
    // Six damaged files were read under the same path, yet one alert is expected for them all.
    EXPECT_EQ(gSongAlertCount, 1u) << "a damaged file is told once";
    EXPECT_NE(std::string(gLastSongAlert).find("Fake Synth.PPP"), std::string::npos) << gLastSongAlert;
}

TEST_F(Parameters, AFailedWriteLeavesNoRangeFile)
{
    Range(instance_, 0, 0, 5, kRangeFloat);
    // A complete file is put in place first. The failed write must therefore not only drop its own
    // part but also leave no older file behind.
    ASSERT_EQ(AccessRangeFile(instance_, 3, true), noErr);
    // The file system takes no more than 20 bytes of any file now.
    std::signal(SIGXFSZ, SIG_IGN);
    // With the signal ignored, a write past the limit returns an error instead of ending the
    // process. The old limits are kept so they can be put back.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit is lowered, since an ordinary process may raise it again up to the hard
    // one. Twenty bytes let the 16-byte header through and stop the write inside the tables.
    small.rlim_cur = 20;
    setrlimit(RLIMIT_FSIZE, &small);
    const OSErr err = AccessRangeFile(instance_, 3, true);
    // The limit holds for the whole process, so it is lifted before anything else, such as the
    // test's own report, has to write a file.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_NE(err, noErr);
    EXPECT_FALSE(std::filesystem::exists(RangeFile())) << "no half-written file is left to be read";
}

// The Parameter Properties dialog, answered by a script of steps.
struct Steps {
    std::vector<std::function<void(HWND)>> steps;
    std::string title;
    // Counts the calls of the hook, not the steps, so a dialog that was opened anew would show as
    // 2.
    int ran = 0;
};

// The hook that stands in for the user of a modal dialog. It reads the title first, because a step
// may close the dialog, and then runs all the steps within this one call.
void RunSteps(HWND dialog, UINT, void* data)
{
    auto* s = static_cast<Steps*>(data);
    char title[256] = {};
    GetDlgItemTextA(dialog, 7, title, sizeof title);
    s->title = title;
    for (auto& step : s->steps) step(dialog);
    ++s->ran;
}

class PropertiesDialog : public Parameters {
protected:
    void SetUp() override
    {
        Parameters::SetUp();
        velto::win32::UseHeadlessDisplay();
        const std::filesystem::path app = velto::test::TestHome() / "velto";
        if (std::FILE* f = std::fopen(app.c_str(), "wb")) std::fclose(f);
        // The resources lie in a file beside the program, named like it with ".#res" added, and
        // are opened below through the program's own FSSpec. Overwriting is allowed because
        // copy_file fails when the target exists, as it may after an earlier test.
        std::filesystem::copy_file(velto::test::BinDir() / "velto.#res", app.string() + ".#res",
                                   std::filesystem::copy_options::overwrite_existing);
        FSSpec spec{};
        NativePathNameToFSSpec(app.c_str(), &spec, 0);
        fork_ = FSpOpenResFile(&spec, fsRdPerm);
        ASSERT_NE(fork_, kResFileNotOpened);
        UseResFile(fork_);
        InstallDialogTemplateLoader();
        InstallWin32StringTable();
    }
    void TearDown() override
    {
        // The hook still points to a Steps object that was local to the finished test, so it is
        // taken away before anything else.
        velto::win32::SetModalDialogHook(nullptr, nullptr);
        CloseResFile(fork_);
        Parameters::TearDown();
    }
    // The hook has to be set first, since the dialog's call returns only once the dialog is
    // closed. The result is true after OK and false after Cancel, and the steps must live until
    // then.
    bool Run(Steps* steps)
    {
        velto::win32::SetModalDialogHook(RunSteps, steps);
        return RunParameterPropertiesDialog(instance_, 1, "Steps");
    }
    SInt16 fork_ = kResFileNotOpened;
};

void Type(HWND d, int item, const char* text) { SetDlgItemTextA(d, item, text); }
// Sends the message a real button press would give, with the item in the low word and BN_CLICKED
// in the high one. SendMessage returns after the dialog has dealt with it, so the next line of a
// step sees the outcome.
void Click(HWND d, int item) { SendMessageA(d, WM_COMMAND, MAKEWPARAM(item, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(d, item))); }

TEST_F(PropertiesDialog, OkKeepsTheRangeInTheTableAndItsFile)
{
    // In 0..10 this value is 3.6, which tells cutting (3) from rounding (4) when the title is read
    // the second time.
    plugin_.values[1] = 0.36f;
    Steps steps;
    steps.steps = {
        [](HWND d) {
            EXPECT_EQ(GetDlgItemString(d, 3), "0");
            EXPECT_EQ(GetDlgItemString(d, 4), "1");
            EXPECT_EQ(SendDlgItemMessageA(d, 5, CB_GETCURSEL, 0, 0), 0) << "float without a table";
            EXPECT_TRUE(IsDlgItemChecked(d, 8)) << "integers are rounded";
            Type(d, 4, "10");
            // Setting a selection or a check mark by message sends the dialog no notice, as a
            // user's click would. The test thus also needs OK to take the state of the controls as
            // it finds them.
            SendDlgItemMessageA(d, 5, CB_SETCURSEL, 1, 0);
            SendDlgItemMessageA(d, 8, BM_SETCHECK, BST_UNCHECKED, 0);
            Click(d, IDOK);
        },
    };
    ASSERT_TRUE(Run(&steps));
    // The title was taken as the dialog opened, before OK stored a range, so it has 0.36 * 1000 =
    // 360.
    EXPECT_EQ(steps.title, "Steps: 360") << "the plug-in's own text before a range";
    ASSERT_TRUE(HasRangeTables(instance_));
    EXPECT_EQ(instance_->paramKind[1], kRangeInteger);
    EXPECT_EQ(instance_->paramMax[1], 10.0f);
    EXPECT_TRUE(instance_->flags2 & kTruncateIntegers);
    EXPECT_TRUE(std::filesystem::exists(RangeFile()));

    // Opened again: the values the table holds, and the title in the range.
    Steps again;
    again.steps = {[](HWND d) {
        EXPECT_EQ(GetDlgItemString(d, 4), "10");
        EXPECT_EQ(SendDlgItemMessageA(d, 5, CB_GETCURSEL, 0, 0), 1);
        EXPECT_FALSE(IsDlgItemChecked(d, 8));
        Click(d, IDCANCEL);
    }};
    EXPECT_FALSE(Run(&again));
    EXPECT_EQ(again.title, "Steps: 3") << "0.36 cut in 0..10";
}

TEST_F(PropertiesDialog, AnEmptyRangeIsRefusedAndCancelChangesNothing)
{
    // The answer is given in advance, since nobody is there to press a button in a message box.
    velto::win32::SetMessageBoxAnswer(IDOK);
    Steps steps;
    steps.steps = {[](HWND d) {
                       // Two refusals in one step: first 5..5, a range with nothing between its
                       // ends, then a maximum that isn't a number while the minimum is still 5.
                       Type(d, 3, "5");
                       Type(d, 4, "5");
                       Click(d, IDOK);
                       Type(d, 4, "many");
                       Click(d, IDOK);
                   },
                   [](HWND d) {
                       EXPECT_TRUE(IsWindow(d)) << "the dialog stays open";
                       Click(d, IDCANCEL);
                   }};
    EXPECT_FALSE(Run(&steps));
    EXPECT_EQ(steps.ran, 1);
    EXPECT_FALSE(HasRangeTables(instance_));
    EXPECT_FALSE(std::filesystem::exists(RangeFile()));
}

// Automation recording: the fake plug-in on track 0's chain.
class Recording : public Parameters {
protected:
    void SetUp() override
    {
        Parameters::SetUp();
        SelectTrackNumber(0);
        ASSERT_TRUE(EnsureTrackRecord());
        RebuildTrackNumberMap();
        // The track is selected once more after the map is rebuilt, before gCurrentTrack is used
        // to get the audio state.
        SelectTrackNumber(0);
        state_ = EnsureTrackAudioState(gCurrentTrack);
        ASSERT_NE(state_, nullptr);
        const float rate = 48000.0f;
        std::memcpy(*state_ + kAudioStateRate, &rate, sizeof rate);
        // A gain plug-in first: the fake one is second in the chain.
        head_ = Make(&first_);
        // The fake plug-in under test is put second, at position 1, so that a mix-up with the head
        // of the chain shows in the slot numbers and in first_.lastSet.
        head_->next = instance_;
        SetLiveChain(state_, head_);
    }
    void TearDown() override
    {
        // The chain is taken off the track before its instances are released, or the track would
        // keep pointers to them. Then the link is cut, as head_ and instance_ each have their own
        // entry in made_.
        SetLiveChain(state_, nullptr);
        head_->next = nullptr;
        Parameters::TearDown();
    }
    // Copies the track's recorded points up to the end mark or the end of the block, whichever
    // comes first. It gives an empty list when nothing was ever written.
    std::vector<AutomationRecord> Points() const
    {
        std::vector<AutomationRecord> out;
        Handle list = GetBlockSlot(state_, kAudioStateAutomation);
        if (!list) return out;
        const auto* r = reinterpret_cast<const AutomationRecord*>(*list);
        for (size_t i = 0; i < static_cast<size_t>(GetHandleSize(list)) / sizeof *r && r[i].time < kAutomationEnd; ++i)
            out.push_back(r[i]);
        return out;
    }
    static void Play(bool recording)
    {
        // Both settings have the transport running and differ in the bit 0x02 alone, so the tests
        // compare playing with and without recording.
        gTransportRunning = 1;
        gMixerAutomationSwitches = recording ? 0x03 : 0x01;
    }
    FakePlugin first_;
    PluginInstance* head_ = nullptr;
    Handle state_ = nullptr;
};

TEST_F(Recording, ChangesDuringPlaybackBecomePointsThatPlayBack)
{
    Play(true);
    EXPECT_TRUE(IsMixAutomationRecording());
    // The plug-in can ask the host for the state itself: 3 while recording, and 1 in the next
    // test, where the song plays without it.
    EXPECT_EQ(PluginHostCallback(&plugin_.effect, audioMasterGetAutomationState, 0, 0, nullptr, 0), 3);
    SInt32 position = -1;
    EXPECT_EQ(FindSlotOfInstance(instance_, &position), state_);
    EXPECT_EQ(position, 1);
    const SInt32 tick = 1 + 4 * gPPQ;
    gCurrentTick = tick;
    // The plug-in's knob, turned from a thread of the audio side: begin, two moves, end.
    std::thread audio([&] {
        SetThreadRendersAudio(true);
        // The begin of an edit carries no value, so the plug-in must already hold the one that is
        // current then. The same goes for the 0.75 set before the end, which becomes the last
        // point.
        plugin_.values[1] = 0.25f;
        PluginHostCallback(&plugin_.effect, audioMasterBeginEdit, 1, 0, nullptr, 0);
        PluginHostCallback(&plugin_.effect, audioMasterAutomate, 1, 0, nullptr, 0.5f);
        gCurrentTick = tick + gPPQ;
        PluginHostCallback(&plugin_.effect, audioMasterAutomate, 1, 0, nullptr, 0.75f);
        plugin_.values[1] = 0.75f;
        gCurrentTick = tick + 2 * gPPQ;
        PluginHostCallback(&plugin_.effect, audioMasterEndEdit, 1, 0, nullptr, 0);
    });
    // The thread has ended before the points are looked at, so an empty list means that its
    // changes are still waiting, not that they came late.
    audio.join();
    EXPECT_TRUE(Points().empty()) << "written on the user-interface thread only";
    // The user interface sets another parameter.
    SetParameterFromUi(instance_, 0, 0.125f, 1);
    EXPECT_EQ(plugin_.values[0], 0.125f);
    FlushPluginAutomation();

    const float rate = AutomationRate(state_);
    const auto at = [&](SInt32 t) { return static_cast<UInt32>(TickToAutomationFrame(t, rate)); };
    // Four points remain of five changes. At the last time parameter 0 is expected before
    // parameter 1, although it was set after it, so the order isn't that in which the changes
    // came.
    struct Expected {
        UInt32 time;
        SInt16 index;
        float value;
    };
    // The begin point is replaced by the first move at the same time; the end closes the touch.
    const Expected expected[] = {
        {at(tick), 1, 0.5f}, {at(tick + gPPQ), 1, 0.75f}, {at(tick + 2 * gPPQ), 0, 0.125f}, {at(tick + 2 * gPPQ), 1, 0.75f}};
    const std::vector<AutomationRecord> points = Points();
    ASSERT_EQ(points.size(), std::size(expected));
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(points[i].type, kAutomationPlugin) << i;
        EXPECT_EQ(AutomationPluginSlot(points[i]), 1u) << i;
        EXPECT_EQ(points[i].time, expected[i].time) << i;
        EXPECT_EQ(points[i].index, expected[i].index) << i;
        EXPECT_EQ(points[i].parameter, expected[i].value) << i;
    }

    // Played back through a channel running the chain, each point reaches the plug-in.
    PluginStage stage;
    stage.chain = head_;
    EngineChannel channel;
    channel.pluginStage = &stage;
    // The value is cleared so that the 0.75 found afterwards can only have come from the second
    // point.
    plugin_.values[1] = 0;
    ApplyAutomationRecord(&channel, &points[1], 0);
    EXPECT_EQ(plugin_.values[1], 0.75f);
    EXPECT_EQ(first_.lastSet, -1) << "the first plug-in of the chain is not touched";
}

TEST_F(Recording, NothingIsRecordedUnlessArmedPlayingAndAlive)
{
    gCurrentTick = 100;
    // Armed but stopped; playing but not armed.
    gMixerAutomationSwitches = 0x03;
    gTransportRunning = 0;
    EXPECT_FALSE(IsMixAutomationRecording());
    PluginHostCallback(&plugin_.effect, audioMasterAutomate, 1, 0, nullptr, 0.5f);
    Play(false);
    SetPluginParameter(instance_, 1, 0.5f, 1);
    EXPECT_EQ(PluginHostCallback(&plugin_.effect, audioMasterGetAutomationState, 0, 0, nullptr, 0), 1);
    // Recording, but how 2 only marks the change.
    Play(true);
    // Cleared first, so that a true value can only be the work of the next call.
    gParameterLaneChanged = false;
    SetPluginParameter(instance_, 1, 0.5f, 2);
    EXPECT_TRUE(gParameterLaneChanged);
    // This is the first flush in the test, so its 0 also covers the change made while stopped and
    // the one made while not armed: none of them was kept for later.
    EXPECT_EQ(FlushPluginAutomation(), 0);
    EXPECT_TRUE(Points().empty());
    // A plug-in closed before the idle work takes its changes leaves none.
    FakePlugin* gone = nullptr;
    PluginInstance* closing = MakeFake(3, &gone);
    PluginHostCallback(&gone->effect, audioMasterAutomate, 0, 0, nullptr, 0.5f);
    // The closing instance was the last one added, so this removes exactly its entry and TearDown
    // won't release it again. The fake itself lives on in others_; only the instance goes.
    made_.pop_back();
    ReleasePluginInstance(closing);
    EXPECT_EQ(FlushPluginAutomation(), 0);
}

}  // namespace
