// Plug-in programs and preset files: .fxp and .fxb files written and read back, damaged files,
// and a plug-in's programs chosen, saved and loaded again, with a plug-in of the test's making
// (one that keeps its programs as values, or as chunks) and with Debian's amsynth.

#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <filesystem>
#include <string>
#include <vector>

#include "plugins/PluginDatabase.h"
#include "plugins/PluginInstance.h"
#include "plugins/PluginPrograms.h"
#include "plugins/PresetFiles.h"
#include "tests/plugins/plugin_test_util.h"

namespace fs = std::filesystem;
using namespace plugin_test;

namespace {

// Shared by the fake plug-in, the preset files and the read requests, so a file matches its reader
// unless a test passes another id.
constexpr UInt32 kId = 0x54657374;  // 'Test'

// The caller must know that `at + 3` lies inside the vector, because the indexing is unchecked;
// the tests assert the size before they read. Bytes 0, 0, 0, 88 give 88.
UInt32 Big32At(const std::vector<UInt8>& b, size_t at)
{
    // Each byte is widened to UInt32 before its shift. Left as a byte it would be promoted to a
    // signed int, and a top byte of 0x80 or more would be shifted into the sign bit.
    return (UInt32{b[at]} << 24) | (UInt32{b[at + 1]} << 16) | (UInt32{b[at + 2]} << 8) | UInt32{b[at + 3]};
}

// Chunk programs start here too: the tests pass no values, then fill `state` and set the flags
// themselves.
PluginProgram ValuesProgram(const std::string& name, std::vector<float> values)
{
    PluginProgram p;
    p.uniqueId = kId;
    p.name = name;
    p.values = std::move(values);
    return p;
}

// Parses bytes in memory without touching the disk. The path under "/presets/" is made up; it
// matters because an unnamed program takes its name from the file and an unexpanded bank keeps the
// path.
OSErr Read(const std::vector<UInt8>& bytes, const std::string& file, ProgramBank* out, bool expand = true,
           UInt32 id = kId)
{
    PresetReadRequest r;
    r.uniqueId = id;
    r.expandBanks = expand;
    return ReadPresetBytes(bytes.data(), bytes.size(), file, "/presets/" + file, r, out);
}

}  // namespace

// Writes the same two banks as a program file and as a bank file, checks the big-endian header
// fields at fixed offsets, then reads the bytes back and compares the programs.
TEST(PresetFiles, ProgramAndBankFilesHaveTheirLayoutAndReadBack)
{
    ProgramBank values;
    for (int i = 0; i < 4; ++i) {
        std::vector<float> v(10);
        // Sixty-fourths are exact in a float, so the values can be compared for equality after the
        // round trip. Program index 2, parameter 4 holds 24 / 64 = 0.375, and the largest value is
        // 39 / 64.
        for (int k = 0; k < 10; ++k) v[static_cast<size_t>(k)] = static_cast<float>(i * 10 + k) / 64.0f;
        values.programs.push_back(ValuesProgram("Program " + std::to_string(i + 1), v));
    }
    ProgramBank chunk;
    chunk.programs.push_back(ValuesProgram("Chunky", {}));
    chunk.programs[0].state = {1, 2, 3, 4, 5};
    chunk.programs[0].flags = kProgramHasChunk;
    struct Case {
        const char* what;
        const ProgramBank* bank;
        bool isBank;
        size_t size;
        const char* kind;
        // What is counted depends on the kind: parameters for "FxCk", programs for "FxBk". The
        // program chunk expects 0, as its program has no values, and the bank chunk expects 1.
        UInt32 count;  // at offset 24
    } cases[] = {
        {"a program of values", &values, false, 56 + 4 * 10, "FxCk", 10},
        {"a bank of 4 programs of 10 values", &values, true, 156 + 4 * 96, "FxBk", 4},
        {"a program chunk", &chunk, false, 60 + 5, "FPCh", 0},
        {"a bank chunk", &chunk, true, 160 + 5, "FBCh", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<UInt8> bytes = PresetFileBytes(*c.bank, c.isBank, kId, "Warm Pad");
        // Checked with ASSERT because the reads below use fixed offsets. A bank of values takes
        // 156 bytes of header and then 4 whole program files of 56 + 40 = 96 bytes, 540 in all. A
        // chunk adds a 4-byte length before its data.
        ASSERT_EQ(bytes.size(), c.size);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), 4), "CcnK");
        // The size field leaves out the first 8 bytes, which are the magic and the field itself: a
        // 96-byte program file stores 88.
        EXPECT_EQ(Big32At(bytes, 4), c.size - 8);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 8, 4), c.kind);
        EXPECT_EQ(Big32At(bytes, 16), kId);
        EXPECT_EQ(Big32At(bytes, 24), c.count);
        ProgramBank back;
        // The bank cases pass a .fxp name as well and still expect a bank back, so here the kind
        // comes from the bytes and not from the extension.
        ASSERT_EQ(Read(bytes, "Warm Pad.fxp", &back), noErr);
        if (c.bank == &chunk) {
            ASSERT_EQ(back.programs.size(), 1u);
            EXPECT_EQ(back.programs[0].state, chunk.programs[0].state);
            // Reading a bank chunk adds kProgramWholeBank, which the program written did not have.
            // The flag keeps a chunk that stands for all programs apart from a single program's
            // chunk.
            EXPECT_EQ(back.programs[0].flags, c.isBank ? kProgramHasChunk | kProgramWholeBank : kProgramHasChunk);
        } else if (!c.isBank) {
            ASSERT_EQ(back.programs.size(), 1u);
            // A program file carries the name it is saved under.
            EXPECT_EQ(back.programs[0].name, "Warm Pad");
            EXPECT_EQ(back.programs[0].values, values.programs[0].values);
        } else {
            ASSERT_EQ(back.programs.size(), 4u);
            for (size_t i = 0; i < 4; ++i) {
                // Inside a bank each program keeps its own name; "Warm Pad", passed when the bytes
                // were made, must not replace it.
                EXPECT_EQ(back.programs[i].name, values.programs[i].name);
                EXPECT_EQ(back.programs[i].values, values.programs[i].values);
            }
        }
    }
}

TEST(PresetFiles, NamesComeFromTheFileWhenTheProgramHasNone)
{
    ProgramBank bank;
    // A name of dashes counts as no name, so this program must come back as "Basses", the file
    // name without its extension, while "Lead" keeps its own.
    bank.programs.push_back(ValuesProgram("----", {0.25f}));
    bank.programs.push_back(ValuesProgram("Lead", {0.5f}));
    const std::vector<UInt8> bytes = PresetFileBytes(bank, true, kId, "");
    ProgramBank expanded;
    ASSERT_EQ(Read(bytes, "Basses.fxb", &expanded), noErr);
    ASSERT_EQ(expanded.programs.size(), 2u);
    EXPECT_EQ(expanded.programs[0].name, "Basses");
    EXPECT_EQ(expanded.programs[1].name, "Lead");
    // Not expanded, the bank is one program that refers to its file.
    ProgramBank referred;
    ASSERT_EQ(Read(bytes, "Basses.fxb", &referred, false), noErr);
    ASSERT_EQ(referred.programs.size(), 1u);
    // The file holds plain values, yet the reference carries the chunk and whole-bank flags too.
    // Code that tests for kProgramHasChunk therefore also meets programs whose data is still in a
    // file.
    EXPECT_EQ(referred.programs[0].flags, kProgramHasChunk | kProgramWholeBank | kProgramBankFile);
    EXPECT_EQ(referred.programs[0].bankFile, "/presets/Basses.fxb");

    // A file is judged by its extension in any letter case.
    const fs::path file = Home() / "presets" / "lead.FXP";
    ProgramBank one;
    one.programs.push_back(ValuesProgram("x", {0.75f}));
    fs::create_directories(file.parent_path());
    ASSERT_EQ(WritePresetFile(file.string(), one, false, kId), noErr);
    PresetReadRequest r;
    r.uniqueId = kId;
    ProgramBank read;
    ASSERT_EQ(ReadPresetFile(file.string(), r, &read), noErr);
    ASSERT_EQ(read.programs.size(), 1u);
    // The name comes from the path with its letter case kept; the "x" given to the program above
    // does not survive the save.
    EXPECT_EQ(read.programs[0].name, "lead");
    EXPECT_EQ(read.programs[0].values, std::vector<float>{0.75f});
}

// Damages good files one way at a time. Each case checks both the error code and that the output
// bank stays empty.
TEST(PresetFiles, DamagedFilesAndOtherPluginsFilesAddNothing)
{
    ProgramBank values;
    values.programs.push_back(ValuesProgram("A", {0.1f, 0.2f}));
    values.programs.push_back(ValuesProgram("B", {0.3f, 0.4f}));
    ProgramBank chunk;
    chunk.programs.push_back(ValuesProgram("C", {}));
    chunk.programs[0].state.assign(40, 7);
    chunk.programs[0].flags = kProgramHasChunk;
    const std::vector<UInt8> program = PresetFileBytes(values, false, kId, "A");
    const std::vector<UInt8> bank = PresetFileBytes(values, true, kId, "");
    const std::vector<UInt8> bankChunk = PresetFileBytes(chunk, true, kId, "");
    // `cut` and `poke` take their vector by value, so the good bytes stay whole for the cases
    // after.
    auto cut = [](std::vector<UInt8> b, size_t n) {
        b.resize(n);
        return b;
    };
    auto poke = [](std::vector<UInt8> b, size_t at, UInt8 v) {
        b[at] = v;
        return b;
    };
    // The sizes behind the cases: the program file has 56 + 8 = 64 bytes and the bank 156 + 2 * 64
    // = 284. Offset 27 is the low byte of the bank's program count, so 2 becomes 3 with no bytes
    // for a third. Offset 158 lies in the chunk's length, turning 40 into 0x7F28 = 32552 with 40
    // bytes present.
    struct Case {
        const char* what;
        std::vector<UInt8> bytes;
        OSErr expected;
        // Cases that leave this out ask for the id the files were written with; the last one asks
        // for another and expects noErr, since a foreign file is passed over and is not an error.
        UInt32 id = kId;
    } cases[] = {
        {"a header cut short", cut(program, 20), kPresetFileDamaged},
        {"values cut short", cut(program, program.size() - 1), kPresetFileDamaged},
        {"not a preset", poke(program, 0, 'X'), kPresetFileNotPreset},
        {"an unknown kind", poke(program, 8, 'X'), kPresetFileNotPreset},
        {"a bank whose second program is cut", cut(bank, bank.size() - 2), kPresetFileDamaged},
        {"a bank that claims more programs", poke(bank, 27, 3), kPresetFileDamaged},
        {"a bank chunk larger than the file", poke(bankChunk, 158, 0x7F), kPresetFileDamaged},
        {"another plug-in's program", program, noErr, kId + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramBank out;
        EXPECT_EQ(Read(c.bytes, "x.fxb", &out, true, c.id), c.expected);
        // Needed beside the error code: the bank cut in its second program has a sound first one,
        // which must not be left behind in the output.
        EXPECT_TRUE(out.programs.empty());
    }
}

// ---- Programs of a plug-in ------------------------------------------------------------------------

namespace {

// A plug-in of the test's making: `programs` programs of 3 parameters, named by number when it
// names them so (else only the program it plays), kept as values or as chunks.
struct FakeSynth {
    // Handed to the host by address, with `object` pointing back at this FakeSynth. The synth must
    // therefore stay where it was built and must not be copied once in use.
    AEffect effect{};
    bool chunks = false;
    bool indexedNames = true;
    int named = 0;  // programs past this have empty names
    int current = 0;
    // The stored programs, apart from `params`, which holds what is playing. A test that writes
    // `params` directly leaves the stored program as it was, and choosing a program overwrites
    // `params`.
    std::vector<std::vector<float>> programs;
    std::vector<std::string> names;
    std::vector<float> params;
    // Backs the pointer that effGetChunk hands out, so that pointer holds good until the next
    // effGetChunk.
    std::vector<UInt8> chunk;
    std::string lastSetName;

    FakeSynth(int count, bool chunked, bool indexed)
    {
        chunks = chunked;
        indexedNames = indexed;
        named = count;
        for (int i = 0; i < count; ++i) {
            // Keeps values within 0 to 1 and makes the first 20 programs differ from each other.
            // Index 2 gets {0.2, 0.5, 0.9}.
            programs.push_back({0.1f * static_cast<float>(i % 10), 0.5f, 1.0f - 0.05f * static_cast<float>(i % 20)});
            names.push_back("Program " + std::to_string(i + 1));
        }
        // Program 0 plays from the start, so `count` must be at least 1.
        params = programs[0];
        effect.magic = kEffectMagic;
        effect.object = this;
        effect.numPrograms = count;
        effect.numParams = 3;
        effect.uniqueID = static_cast<VstInt32>(kId);
        effect.flags = chunked ? effFlagsProgramChunks : 0;
        effect.dispatcher = Dispatch;
        // The callbacks are plain function pointers, so the lambdas cannot capture and find their
        // synth through `Self(e)`.
        effect.getParameter = [](AEffect* e, VstInt32 i) { return Self(e)->params[static_cast<size_t>(i)]; };
        // As plug-ins do, a value set belongs to the program played.
        effect.setParameter = [](AEffect* e, VstInt32 i, float v) {
            FakeSynth* s = Self(e);
            s->params[static_cast<size_t>(i)] = v;
            s->programs[static_cast<size_t>(s->current)][static_cast<size_t>(i)] = v;
        };
    }
    static FakeSynth* Self(AEffect* e) { return static_cast<FakeSynth*>(e->object); }
    // Answers the opcodes these tests rely on and returns 0 for others. An out-of-range
    // effSetProgram changes nothing.
    static VstIntPtr Dispatch(AEffect* e, VstInt32 op, VstInt32 index, VstIntPtr value, void* ptr, float)
    {
        FakeSynth* s = Self(e);
        switch (op) {
        case effSetProgram:
            if (value >= 0 && value < static_cast<VstIntPtr>(s->programs.size())) {
                s->current = static_cast<int>(value);
                s->params = s->programs[static_cast<size_t>(value)];
            }
            return 0;
        case effGetProgram: return s->current;
        case effGetProgramNameIndexed:
            // Returning 0 says that names by index are not to be had, which leaves the host to
            // select each program and ask effGetProgramName. A program past `named` still returns
            // 1, but with empty text.
            if (!s->indexedNames || index < 0 || index >= static_cast<VstInt32>(s->programs.size())) return 0;
            std::snprintf(static_cast<char*>(ptr), 64, "%s", index < s->named ? s->names[static_cast<size_t>(index)].c_str() : "");
            return 1;
        case effGetProgramName:
            std::snprintf(static_cast<char*>(ptr), 64, "%s", s->current < s->named ? s->names[static_cast<size_t>(s->current)].c_str() : "");
            return 0;
        case effSetProgramName:
            s->lastSetName = static_cast<const char*>(ptr);
            // The name goes to the program now playing, so a host that names several slots has to
            // select each one first.
            s->names[static_cast<size_t>(s->current)] = s->lastSetName;
            return 0;
        case effGetChunk: {
            // The program's chunk: its values; the bank's: a marker and every program's values.
            s->chunk.clear();
            auto put = [&](const std::vector<float>& v) {
                const auto* b = reinterpret_cast<const UInt8*>(v.data());
                s->chunk.insert(s->chunk.end(), b, b + v.size() * sizeof(float));
            };
            // Index 0 asks for the whole bank, other values for the program playing. The bank is
            // built from the stored programs and not from `params`; with 2 programs it takes 1 + 2
            // * 12 = 25 bytes.
            if (index == 0) {
                s->chunk.push_back('B');
                for (const auto& p : s->programs) put(p);
            } else {
                put(s->params);
            }
            *static_cast<void**>(ptr) = s->chunk.data();
            return static_cast<VstIntPtr>(s->chunk.size());
        }
        case effSetChunk:
            // Takes a program chunk of exactly 12 bytes and writes it to `params` alone, leaving
            // the stored program unchanged. Other chunks are ignored.
            if (index == 1 && value == static_cast<VstIntPtr>(3 * sizeof(float))) std::memcpy(s->params.data(), ptr, static_cast<size_t>(value));
            return 0;
        default: return 0;
        }
    }
};

class PluginProgramsTest : public testing::Test {
protected:
    void TearDown() override
    {
        if (instance_) ReleasePluginInstance(instance_);
        instance_ = nullptr;
    }
    // The plug-ins outlive the instances made of them, which TearDown releases.
    FakeSynth& Synth(int count, bool chunked, bool indexed) { return synths_.emplace_back(count, chunked, indexed); }
    // Replaces `instance_` without releasing the old one. A test that makes a second instance
    // releases the first, then calls Make before it can return, since TearDown releases whatever
    // the pointer holds.
    PluginInstance* Make(FakeSynth& synth)
    {
        instance_ = NewPluginInstance(&synth.effect, -1, 256, 48000.0);
        return instance_;
    }
    // A list because its elements never move: a vector that grew would leave `effect.object` and
    // the tests' references pointing at freed memory.
    std::list<FakeSynth> synths_;
    PluginInstance* instance_ = nullptr;
};

std::vector<std::string> Names(const ProgramBank& bank)
{
    std::vector<std::string> out;
    for (const auto& p : bank.programs) out.push_back(p.name);
    return out;
}

}  // namespace

TEST_F(PluginProgramsTest, FactoryProgramsAreReadAndWhatTheUserSetStays)
{
    FakeSynth& synth = Synth(3, false, true);
    PluginInstance* p = Make(synth);
    synth.params = {0.9f, 0.8f, 0.7f};  // a knob turned before the menu first opened
    synth.current = 1;
    EXPECT_EQ(ShownProgramName(p), "Program 2");  // the plug-in's own name, before the list is read
    synth.current = 0;
    BuildPluginPrograms(p, true, false, false, false);
    EXPECT_EQ(Names(p->factoryPrograms), (std::vector<std::string>{"Program 1", "Program 2", "Program 3"}));
    // The fake gives out values just for the program playing, so reading this list means selecting
    // each program in turn.
    EXPECT_EQ(p->factoryPrograms.programs[2].values, synth.programs[2]);
    EXPECT_EQ(synth.current, 0);
    // Selecting program 0 again would load {0, 0.5, 1}. The turned knob survives only if its
    // values are put back after the walk.
    EXPECT_EQ(synth.params, (std::vector<float>{0.9f, 0.8f, 0.7f}));
    EXPECT_EQ(p->currentProgram, 0);

    // Chosen from the menu, a program is set and its values with it; a knob turned after it
    // leaves no program current.
    ASSERT_EQ(ApplyProgram(p, 2, true, true), noErr);
    EXPECT_EQ(synth.current, 2);
    EXPECT_EQ(synth.params, synth.programs[2]);
    EXPECT_EQ(CurrentProgramName(p), "Program 3");
    ParameterEdited(p, 1, 0.25f);
    EXPECT_EQ(synth.params[1], 0.25f);
    // The host drops its current program, while the fake still has slot 2 selected; the two
    // indexes are separate.
    EXPECT_EQ(p->currentProgram, -1);
    EXPECT_EQ(CurrentProgramName(p), "");
}

TEST_F(PluginProgramsTest, ChunkPluginsListTheProgramsTheyName)
{
    // 128 programs whose names are empty after the 10th: 10 programs, named by number.
    FakeSynth& byNumber = Synth(128, true, true);
    // Set before the list is built: names by index are then answered for all 128 programs, with
    // empty text from index 10 on.
    byNumber.named = 10;
    PluginInstance* p = Make(byNumber);
    BuildPluginPrograms(p, false, false, false, false);
    EXPECT_EQ(p->factoryPrograms.programs.size(), 10u);
    EXPECT_TRUE(p->factoryPrograms.programs[0].values.empty());
    ReleasePluginInstance(instance_);

    // A plug-in that names only the program it plays is played through once and given its
    // state back.
    FakeSynth& byPlaying = Synth(5, true, false);
    byPlaying.params = {0.3f, 0.3f, 0.3f};
    p = Make(byPlaying);
    BuildPluginPrograms(p, false, false, false, false);
    EXPECT_EQ(Names(p->factoryPrograms),
              (std::vector<std::string>{"Program 1", "Program 2", "Program 3", "Program 4", "Program 5"}));
    EXPECT_EQ(byPlaying.current, 0);
    // Playing through the programs overwrites `params`, and program 0 holds {0, 0.5, 1}, so these
    // values show that the earlier state was given back.
    EXPECT_EQ(byPlaying.params, (std::vector<float>{0.3f, 0.3f, 0.3f}));
}

TEST_F(PluginProgramsTest, ASavedPresetChosenAgainSetsEveryParameterAndNamesTheProgram)
{
    FakeSynth& synth = Synth(3, false, true);
    PluginInstance* p = Make(synth);
    BuildPluginPrograms(p, true, false, false, false);
    ASSERT_EQ(ApplyProgram(p, 1, true, true), noErr);
    // Program 1 starts as {0.1, 0.5, 0.95}, so the preset to be saved is {0.42, 0.5, 0.95} and
    // matches no factory program.
    ParameterEdited(p, 0, 0.42f);
    const std::vector<float> saved = synth.params;
    const fs::path file = Home() / "presets-saved" / "Warm Pad.fxp";
    fs::create_directories(file.parent_path());
    ASSERT_EQ(SavePluginPreset(p, file.string(), false), noErr);
    EXPECT_EQ(ReadBytes(file).size(), 56u + 3 * 4);
    // Saving also lists the preset. Additional programs are numbered after the factory ones, so
    // with 3 of those this one is index 3.
    ASSERT_EQ(p->additionalPrograms.programs.size(), 1u);
    EXPECT_EQ(p->additionalPrograms.programs[0].name, "Warm Pad");

    ASSERT_EQ(ApplyProgram(p, 2, true, true), noErr);
    ASSERT_NE(synth.params, saved);
    // The preset plays in the plug-in's current slot, which takes its name.
    ASSERT_EQ(ApplyProgram(p, 3, true, true), noErr);
    EXPECT_EQ(synth.params, saved);
    EXPECT_EQ(synth.lastSetName, "Warm Pad");
    // The current program is the slot played in, 2, and not the index 3 that was chosen.
    EXPECT_EQ(p->currentProgram, 2);
    EXPECT_EQ(CurrentProgramName(p), "Warm Pad");

    // Found again beside the plug-in's other presets by a new instance.
    ReleasePluginInstance(instance_);
    FakeSynth& again = Synth(3, false, true);
    p = Make(again);
    ProgramBank found;
    PresetReadRequest r;
    r.uniqueId = kId;
    // The "synth.so" path serves to point at the folder; no such file is written. The scan has to
    // find the preset saved beside it.
    ScanPluginPresets((file.parent_path() / "synth.so").string(), "", r, &found, nullptr);
    ASSERT_EQ(Names(found), std::vector<std::string>{"Warm Pad"});
    EXPECT_EQ(found.programs[0].values, saved);
}

TEST_F(PluginProgramsTest, ABankReferenceFillsTheFactorySlotsAndKeepsTheProgramPlayed)
{
    FakeSynth& synth = Synth(3, false, true);
    PluginInstance* p = Make(synth);
    BuildPluginPrograms(p, true, false, false, false);
    const fs::path file = Home() / "presets-bank" / "Mine.fxb";
    fs::create_directories(file.parent_path());
    // A bank of other programs, saved from another plug-in of the same kind.
    ProgramBank bank;
    bank.programs.push_back(ValuesProgram("Alpha", {0.11f, 0.12f, 0.13f}));
    bank.programs.push_back(ValuesProgram("Beta", {0.21f, 0.22f, 0.23f}));
    bank.programs.push_back(ValuesProgram("Gamma", {0.31f, 0.32f, 0.33f}));
    ASSERT_EQ(WritePresetFile(file.string(), bank, true, kId), noErr);
    PresetReadRequest r;
    r.uniqueId = kId;
    // The default request leaves the bank unexpanded, so it becomes one entry, index 3 after the 3
    // factory programs.
    ASSERT_EQ(ReadPresetFile(file.string(), r, &p->additionalPrograms), noErr);
    ASSERT_EQ(ApplyProgram(p, 1, true, true), noErr);
    ASSERT_EQ(ApplyProgram(p, 3, true, true), noErr);
    EXPECT_EQ(Names(p->factoryPrograms), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(synth.names, (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    // The fake's setParameter writes to the selected program, so filling slot 2 takes selecting it
    // first; slot 1 must be selected again afterwards.
    EXPECT_EQ(synth.programs[2], bank.programs[2].values);
    EXPECT_EQ(synth.current, 1);
    EXPECT_EQ(p->currentProgram, 1);

    // A bank file gone bad since it was listed reports its error and changes nothing.
    WriteBytes(file, {'C', 'c', 'n', 'K'});
    // The file now holds its magic and nothing else, so it is taken for a preset but too short.
    // The error also shows that a reference is read from disk each time it is chosen.
    EXPECT_EQ(ApplyProgram(p, 3, true, true), kPresetFileDamaged);
    EXPECT_EQ(Names(p->factoryPrograms), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
}

TEST_F(PluginProgramsTest, AChunkPluginsBankIsSavedAsTheWholeBanksChunk)
{
    FakeSynth& synth = Synth(2, true, true);
    PluginInstance* p = Make(synth);
    const fs::path file = Home() / "presets-chunk" / "All.fxb";
    fs::create_directories(file.parent_path());
    ASSERT_EQ(SavePluginPreset(p, file.string(), true), noErr);
    const std::vector<UInt8> bytes = ReadBytes(file);
    // Offset 160 is read below, so at least 161 bytes must be there: 156 of header, 4 of chunk
    // length and the first chunk byte.
    ASSERT_GE(bytes.size(), 161u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 8, 4), "FBCh");
    EXPECT_EQ(Big32At(bytes, 156), 1u + 2 * 3 * 4);
    EXPECT_EQ(bytes[160], 'B');

    // A program of a chunk plug-in saved and chosen again gives the plug-in its chunk back.
    const fs::path one = Home() / "presets-chunk" / "One.fxp";
    synth.params = {0.6f, 0.6f, 0.6f};
    ASSERT_EQ(SavePluginPreset(p, one.string(), false), noErr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ReadBytes(one).data()) + 8, 4), "FPCh");
    // Clears what is playing, so that the values checked at the end can have come from the saved
    // chunk alone.
    synth.params = {0.0f, 0.0f, 0.0f};
    // Both saves added an entry: the bank comes first after the factory programs and the single
    // program second, hence the + 1.
    const SInt32 index = static_cast<SInt32>(p->factoryPrograms.programs.size() + 1);
    ASSERT_EQ(ApplyProgram(p, index, true, true), noErr);
    EXPECT_EQ(synth.params, (std::vector<float>{0.6f, 0.6f, 0.6f}));
}

TEST(DebianPlugins, AmsynthsProgramsChangeItsParametersAndASavedPresetBringsThemBack)
{
    const fs::path folder = "/usr/lib/vst";
    if (!fs::exists(folder / "amsynth_vst.so")) GTEST_SKIP() << "amsynth is not installed";
    // Must come before the search, which is meant to look in this folder; the last argument
    // replaces a value already set.
    setenv("VST_PATH", folder.c_str(), 1);
    ASSERT_EQ(SearchPlugins(false), 0);
    SInt32 amsynth = -1;
    for (SInt32 i = 0; i < PluginCount(); ++i)
        if (GetPluginFileSpec(PluginInfoAt(i)).find("amsynth") != std::string::npos) amsynth = i;
    ASSERT_GE(amsynth, 0);
    PluginInstance* chain = nullptr;
    ASSERT_EQ(LoadPlugin(&chain, amsynth, 0, 48000.0, kLoadSilent), 0);
    AEffect* e = chain->effect;
    auto values = [&] {
        std::vector<float> v;
        for (VstInt32 i = 0; i < e->numParams; ++i) v.push_back(e->getParameter(e, i));
        return v;
    };
    BuildPluginPrograms(chain, true, false, true, false);
    // Index 3 is chosen below, so the list must reach that far.
    ASSERT_GT(chain->factoryPrograms.programs.size(), 4u);
    ASSERT_EQ(ApplyProgram(chain, 3, true, true), noErr);
    const std::vector<float> third = values();
    EXPECT_EQ(CurrentProgramName(chain), chain->factoryPrograms.programs[3].name);
    const fs::path file = Home() / "presets-amsynth" / "Third.fxp";
    fs::create_directories(file.parent_path());
    ASSERT_EQ(SavePluginPreset(chain, file.string(), false), noErr);
    ASSERT_EQ(ApplyProgram(chain, 0, true, true), noErr);
    // Without a real change here, the comparison at the end would pass even if the preset did
    // nothing.
    ASSERT_NE(values(), third);
    // The saved preset is last in the combined numbering. With 10 factory programs and 1
    // additional one it would be 10 + 1 - 1 = 10.
    const SInt32 saved = static_cast<SInt32>(chain->factoryPrograms.programs.size() + chain->additionalPrograms.programs.size() - 1);
    EXPECT_EQ(chain->additionalPrograms.programs.back().name, "Third");
    ASSERT_EQ(ApplyProgram(chain, saved, true, true), noErr);
    // amsynth keeps its values as text in its chunk.
    const std::vector<float> back = values();
    ASSERT_EQ(back.size(), third.size());
    // Values that pass through text can lose their last digits, so they are compared within 1e-4
    // and not for equality.
    for (size_t i = 0; i < back.size(); ++i) EXPECT_NEAR(back[i], third[i], 1e-4) << "parameter " << i;
    while (chain) chain = RemoveChainItem(chain, 0, nullptr, false);
    DisposePluginDatabase();
}
