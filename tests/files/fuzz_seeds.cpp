// Not tests: writers of the seeds of the fuzz targets over the small readers of outside data
// (the device names file, the known files, aliases, drum sets, the command-line hand-over, the
// records of the preferences fork, the file-information table and the registry store). Each
// seed is written by the program's own writer where it has one, at the size a user's file has.
// Run them after a format change:
//   test_files --gtest_also_run_disabled_tests --gtest_filter='FuzzSeeds.*'

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "midi/MidiDevices.h"
#include "midi/setup_services.h"
#include "platform/toolbox/MacAliases.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/win32/Windows.h"
#include "shell/FileAliases.h"
#include "shell/FrameWindow.h"
#include "shell/Preferences.h"
#include "songdb/KnownFiles.h"
#include "songdb/WindowPlacements.h"
#include "tests/support/services.h"

namespace fs = std::filesystem;

namespace {

void WriteSeed(const std::string& target, const std::string& name, const std::vector<UInt8>& bytes)
{
    const fs::path folder = velto::test::SourceDir() / "tests/fixtures/fuzz" / target;
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<UInt8> BytesOf(Handle h)
{
    return std::vector<UInt8>(reinterpret_cast<UInt8*>(*h), reinterpret_cast<UInt8*>(*h) + GetHandleSize(h));
}

std::vector<UInt8> TextBytes(const std::string& s) { return std::vector<UInt8>(s.begin(), s.end()); }

FSSpec SpecOf(const std::string& path)
{
    FSSpec spec{};
    NativePathNameToFSSpec(path.c_str(), &spec, 0);
    return spec;
}

}  // namespace

TEST(FuzzSeeds, DISABLED_DeviceNames)
{
    // A studio's worth of interfaces, some renamed by the user, some kept ("--").
    std::vector<DeviceNamePair> inputs, outputs;
    const char* devices[] = {"UM-ONE", "Scarlett 18i20 USB MIDI", "MIDISPORT 4x4 Anniversary In A",
                             "MIDISPORT 4x4 Anniversary In B", "Launchkey 49 MK3 MIDI", "nanoKONTROL2",
                             "Virtual Raw MIDI 1-0", "Midi Through Port-0"};
    const char* users[] = {"Keyboard", "--", "Drum pads", "", "Launchkey", "Faders", "--", "Thru"};
    for (int i = 0; i < 8; ++i) {
        inputs.push_back({devices[i], users[i]});
        outputs.push_back({devices[i], i % 3 == 0 ? "--" : std::string("Out ") + users[i]});
    }
    WriteSeed("device_names", "studio.names", EncodeDeviceNames(inputs, outputs));
    WriteSeed("device_names", "inputs-only.names", EncodeDeviceNames({inputs.begin(), inputs.begin() + 3}, {}));
}

TEST(FuzzSeeds, DISABLED_KnownFiles)
{
    ForgetKnownFiles();
    const std::string home = "/home/musician";
    const char* paths[kKnownFileKinds] = {
        nullptr, "/home/musician/Music/Projects/Summer Suite.bysq", "/usr/lib/x86_64-linux-gnu/libmp3lame.so.0",
        "/home/musician/Videos/cut 3.mov", "/home/musician/Music/Samples/Drums/kick 01.wav",
        "/home/musician/Music/MIDI/Bach - Invention 4.mid", "/home/musician/Music/Drum Sets/Studio.drm",
        "/home/musician/Music/Patches/Names.ins", "/home/musician/Music/SysEx/DX7 bank A.syx",
        "/home/musician/Music/Projects/Summer Suite.bysq", "/home/musician/Music/Exports/Summer Suite.mid",
        "/home/musician/Music/Presets/Reverb Hall.fxp", "/home/musician/Music/Bundles/Summer Suite.bndl",
        "/home/musician/Videos/Summer Suite.mov", "/home/musician/Music/Presets/Pad.fxb",
        "/home/musician/Music/Patches/Studio.ins", "/home/musician/Music/Jukebox", "/tmp",
        "/usr/share/sounds/sf2/FluidR3_GM.sf2", "/home/musician/Music/Drum Sets/Export.drm",
        "/home/musician/Music/Lyrics/verse.txt", "/home/musician/Music/Projects/Summer Suite copy.bysq",
        "/home/musician/Music/Artist Presets"};
    for (SInt16 kind = 1; kind < kKnownFileKinds; ++kind) {
        const FSSpec spec = SpecOf(paths[kind]);
        RememberKnownFile(&spec, kind);
    }
    std::vector<UInt8> record(static_cast<size_t>(kKnownFileKinds * kKnownFileEntrySize));
    EncodeKnownFiles(record.data());
    WriteSeed("known_files", "all-kinds.bmid", record);
    // An older record of fewer kinds.
    WriteSeed("known_files", "ten-kinds.bmid", std::vector<UInt8>(record.begin(), record.begin() + 10 * kKnownFileEntrySize));
    ForgetKnownFiles();
    (void)home;
}

TEST(FuzzSeeds, DISABLED_Aliases)
{
    // The fuzz target's scratch folder holds Song.bysq and Audio/take 1.wav: the layer's records
    // find them by their path relative to the song.
    const fs::path folder = velto::test::TestHome() / "Project";
    fs::create_directories(folder / "Audio");
    std::ofstream(folder / "Song.bysq") << "x";
    std::ofstream(folder / "Audio/take 1.wav") << "x";
    const FSSpec song = SpecOf((folder / "Song.bysq").string());
    const FSSpec take = SpecOf((folder / "Audio/take 1.wav").string());
    AliasHandle alias = nullptr;
    ASSERT_EQ(NewAlias(&song, &take, &alias), noErr);
    WriteSeed("aliases", "layer-relative.alias", BytesOf(alias));
    DisposeHandle(alias);
    ASSERT_EQ(NewAlias(nullptr, &take, &alias), noErr);
    WriteSeed("aliases", "layer-absolute.alias", BytesOf(alias));
    DisposeHandle(alias);
    Handle own = NewOwnAliasRecord("C:\\Users\\musician\\Music\\Audio\\take 1.wav");
    WriteSeed("aliases", "own-record.alias", BytesOf(own));
    DisposeHandle(own);
    // A standard record as older documents carry it: the volume name (item 2 path), the folder
    // names (item 11) and the POSIX path (item 18).
    std::vector<UInt8> standard(150, 0);
    standard[6] = 0;
    standard[7] = 2;
    auto item = [&](UInt16 tag, const std::string& data) {
        standard.push_back(static_cast<UInt8>(tag >> 8));
        standard.push_back(static_cast<UInt8>(tag));
        standard.push_back(static_cast<UInt8>(data.size() >> 8));
        standard.push_back(static_cast<UInt8>(data.size()));
        standard.insert(standard.end(), data.begin(), data.end());
        if (data.size() & 1) standard.push_back(0);
    };
    item(2, "Macintosh HD:Users:musician:Music:Audio:take 1.wav");
    item(11, "Audio");
    item(18, "/Users/musician/Music/Audio/take 1.wav");
    item(0xFFFF, "");
    standard[4] = static_cast<UInt8>(standard.size() >> 8);
    standard[5] = static_cast<UInt8>(standard.size());
    WriteSeed("aliases", "standard.alias", standard);
}

TEST(FuzzSeeds, DISABLED_DrumSet)
{
    // One blob: a u32 length, then the drum set, whose first word is big-endian: a kit of the
    // size of a song's drum map, its notes named.
    std::vector<UInt8> kit(3636, 0);
    kit[0] = 0x00;
    kit[1] = 0x2F;  // 47 drums
    const char* name = "\x0bStudio Kit";
    std::memcpy(kit.data() + 2, name, 12);
    for (int i = 0; i < 128; ++i) {
        UInt8* e = kit.data() + 564 + 16 * i;
        e[0] = static_cast<UInt8>(i);
        e[1] = static_cast<UInt8>(35 + i % 47);
        e[2] = 100;
        e[3] = 9;
    }
    std::vector<UInt8> file{0, 0, static_cast<UInt8>(kit.size() >> 8), static_cast<UInt8>(kit.size())};
    file.insert(file.end(), kit.begin(), kit.end());
    WriteSeed("drum_set", "studio.drm", file);
}

TEST(FuzzSeeds, DISABLED_Handover)
{
    auto request = [](const std::string& line) {
        std::vector<UInt8> bytes(8, 0);
        const std::uint64_t tag = kForwardTag;
        std::memcpy(bytes.data(), &tag, 8);
        bytes.insert(bytes.end(), line.begin(), line.end());
        bytes.push_back(0);  // the NUL a second start sends
        return bytes;
    };
    WriteSeed("handover", "quoted.req", request("\"/tmp/velto-fuzz-handover/My Songs/a song.bysq\""));
    WriteSeed("handover", "plain.req", request("/tmp/velto-fuzz-handover/song.bysq"));
    WriteSeed("handover", "midi.req", request("\"/tmp/velto-fuzz-handover/take.mid\""));
    WriteSeed("handover", "folder.req", request("\"/tmp/velto-fuzz-handover/folder.bysq\""));
    WriteSeed("handover", "relative.req", request("\"song.bysq\""));
    WriteSeed("handover", "long.req", request("\"/tmp/velto-fuzz-handover/" + std::string(300, 'x') + ".bysq\""));
}

TEST(FuzzSeeds, DISABLED_PrefsRecords)
{
    // The records as the program writes them, each framed as the target reads them.
    std::vector<UInt8> out;
    auto frame = [&out](UInt8 which, const std::vector<UInt8>& bytes) {
        out.push_back(which);
        out.push_back(static_cast<UInt8>(bytes.size() >> 8));
        out.push_back(static_cast<UInt8>(bytes.size()));
        out.insert(out.end(), bytes.begin(), bytes.end());
    };
    SetupSettings settings = gSetupSettings;
    settings.tempoSetting = 1200;
    settings.timingFactor = 44100.0f;
    settings.midiChannel = 1;
    settings.listFontName[0] = 5;
    std::memcpy(settings.listFontName + 1, "Arial", 5);
    std::vector<UInt8> setup(static_cast<size_t>(kSetupRecordSize));
    EncodeSetupRecord(settings, setup.data());
    frame(0, setup);
    ResetMidiSetup();
    SetSlot(gMidiSetup.inputs[0], DeviceNameHash("UM-ONE", false), 1, 1, "UM-ONE");
    SetSlot(gMidiSetup.inputs[1], DeviceNameHash("Launchkey 49 MK3 MIDI", false), 2, 1, "Launchkey 49 MK3 MIDI");
    SetSlot(gMidiSetup.syncOutputs[0], DeviceNameHash("UM-ONE", false), 1, 2, "UM-ONE");
    gMidiSetup.flags |= kSetupInputsOpen;
    frame(1, MakeMidiSetupResource());
    frame(2, {0x03, 0x02, 0x01, 0x00});
    const std::string search = "/home/musician/Music/Samples";
    frame(3, std::vector<UInt8>(search.begin(), search.end()));
    ForgetKnownFiles();
    const FSSpec song = SpecOf("/home/musician/Music/Projects/Summer Suite.bysq");
    RememberKnownFile(&song, kKnownOpen);
    RememberKnownFile(&song, kKnownSaveDocument);
    std::vector<UInt8> known(static_cast<size_t>(kKnownFileKinds * kKnownFileEntrySize));
    EncodeKnownFiles(known.data());
    ForgetKnownFiles();
    frame(4, known);
    std::vector<UInt8> placements(static_cast<size_t>(kWindowPlacementsSize), 0);
    for (size_t i = 0; i < 576; i += 2) placements[i] = static_cast<UInt8>(i / 8);
    placements[576] = 2;   // the colour scheme
    placements[578] = 18;  // the editor row height
    for (int i = 0; i < 8; ++i) placements[584 + i] = static_cast<UInt8>(10 * i);
    frame(5, placements);
    WriteSeed("prefs_records", "all-records.fork", out);
}

TEST(FuzzSeeds, DISABLED_FileInfo)
{
    std::string table;
    const char* files[] = {"/home/musician/Music/Projects/Summer Suite.bysq", "/home/musician/Music/Drum Sets/Studio.drm",
                           "/mnt/usb stick/Songs/take 2.bysq", "/home/musician/Music/MIDI/Invention 4.mid",
                           "/home/musician/Music/Projects/Template.msd"};
    const char* hex[] = {"42595351564c54780000000000000000", "4d52444d564c54780000000000000000",
                         "42595351564c54780800000a00140000", "4d696469564c54780000000000000000",
                         "42595351564c54780800000000000000"};
    for (int i = 0; i < 5; ++i) table += std::string(hex[i]) + " " + files[i] + "\n";
    // A folder of a season's work.
    for (int i = 0; i < 60; ++i)
        table += std::string(hex[i % 5]) + " /home/musician/Music/Projects/Season/Take " + std::to_string(i) +
                 (i % 5 == 3 ? ".mid" : ".bysq") + "\n";
    WriteSeed("file_info", "table.txt", TextBytes(table));
}

TEST(FuzzSeeds, DISABLED_Win32Registry)
{
    // The store as the layer writes it: the plug-in folders, the program's settings of several
    // kinds of value, and the recent files.
    fs::create_directories(velto::test::TestHome() / "config");
    setenv("XDG_CONFIG_HOME", (velto::test::TestHome() / "config").c_str(), 1);
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Velto\\Settings", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    const char name[] = "Studio";
    RegSetValueExA(key, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(name), sizeof name);
    std::vector<BYTE> blob(300);
    for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<BYTE>(i * 7);
    RegSetValueExA(key, "Window", 0, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size()));
    const char multi[] = "first\0second\0third\0";
    RegSetValueExA(key, "Paths", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi), sizeof multi);
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Velto\\Recent", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    for (int i = 0; i < 10; ++i) {
        const std::string value = "/home/musician/Music/Projects/Song " + std::to_string(i) + ".bysq";
        RegSetValueExA(key, ("File" + std::to_string(i)).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
    }
    RegCloseKey(key);
    std::ifstream in(velto::test::TestHome() / "config/velto/registry", std::ios::binary);
    ASSERT_TRUE(in);
    // The machine's part is the installer's, which this layer only reads: written here as the
    // store's text (a string as type 1 and its bytes in hex, with its NUL; a DWORD as type 4).
    std::string store = "[HKEY_LOCAL_MACHINE\\Software\\VST]\nVSTPluginsPath=1:";
    const std::string vst = "/usr/lib/vst;/usr/local/lib/vst;/home/musician/.vst";
    static const char digits[] = "0123456789abcdef";
    for (unsigned char c : vst + std::string(1, '\0')) {
        store += digits[c >> 4];
        store += digits[c & 15];
    }
    store += "\nFlag=4:01000000\n";
    store += std::string(std::istreambuf_iterator<char>(in), {});
    WriteSeed("win32_registry", "studio.txt", TextBytes(store));
}
