/*
 * Builds a two-section song file for the section-drag tests and reads the outcome back while the
 * program runs. WriteSong works on the song globals directly, before the program starts;
 * afterwards state is read through OnProgramThread, and WaitOnProgram polls it until a condition
 * holds. PlaysNow and SubSectionNow do no thread switch of their own, so callers must already be
 * on the program's thread.
 */
#pragma once
// The song the section-drag tests work on, and what they read back of it on the program's
// thread.

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "songdb/EventList.h"
#include "songdb/OpenSave.h"
#include "songdb/SongFile.h"
#include "songdb/SongModel.h"
#include "tests/files/files_test_util.h"
#include "tests/songdb/song_builder.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"

namespace section_drag_test {

using namespace files_test;
using velto::test::OnProgramThread;
using velto::test::WaitUntil;

// One past the last tick: 1536 ticks starting at tick 1, so a play of the section lasts
// kBassLength - 1.
inline constexpr SInt32 kBassLength = 1537;

// Writes a count byte and then the characters, with no terminator; the field must hold both.
inline void SetName(UInt8* field, const char* name)
{
    field[0] = static_cast<UInt8>(std::strlen(name));
    std::memcpy(field + 1, name, field[0]);
}

// Section 0 "Verse" with one empty track; section 1 "Bass" with ten notes, 1537 ticks long.
inline fs::path WriteSong()
{
    ResetSongForTest();
    SelectSection(0);
    ReselectCurrentTrack();
    SetName(gCurrentSection->name, "Verse");
    gCurrentSection->lengthTicks = 4 * 1536 + 1;
    SelectSection(1);
    CreateSection(SectionBlockSize(0));
    SetTrackRecordCount(1);
    // Overwrites the whole map so that no entry from section 0 survives when the track is
    // registered.
    std::memset(gTrackNumberMap, 99, sizeof gTrackNumberMap);
    SelectTrackRecord(0);
    RegisterTrackNumber();
    for (int i = 0; i < 10; ++i) InsertNote(1 + i * 96, 0, static_cast<UInt8>(40 + i), 90, 80);
    gCurrentSection->lengthTicks = kBassLength;
    SetName(gCurrentSection->name, "Bass");
    SelectSection(0);
    ReselectCurrentTrack();
    // The map was last filled for section 1, so it is rebuilt once section 0 is current again.
    RebuildTrackNumberMap();
    fs::create_directories(Home() / "Songs");
    const fs::path song = Home() / "Songs" / "TwoSections.bysq";
    FSSpec spec = SpecOf(song);
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
    EXPECT_EQ(WriteSongFile(&spec), noErr);
    return song;
}

// The test may run many times, so it should only read state.
inline bool WaitOnProgram(const std::function<bool()>& test, int ms = 8000)
{
    return WaitUntil([&] {
        bool r = false;
        OnProgramThread([&] { r = test(); });
        return r;
    }, ms);
}

inline void Snapshot(const std::string& name)
{
    const std::string path = (velto::test::TestHome() / name).string();
    OnProgramThread([&] { velto::win32::SnapshotWindowPng(gMainWindow, path); });
}

struct Play {
    UInt32 tick, length;
    // The sub-section index starts at bit 2: sub-section 1 is stored as 1 << 2 = 4.
    UInt16 reference;
};

// On the program's thread: the section-play events of section 0's track 0 and its sub-sections.
inline std::vector<Play> PlaysNow()
{
    std::vector<Play> out;
    if (gCurrentSectionIndex != 0) return out;
    TrackRecord* t = GetTrackRecordByNumber(0);
    if (!t || !t->events.get()) return out;
    Handle h = t->events.get();
    for (UInt32 at = 0; at + kEndMarkerSize <= static_cast<UInt32>(GetHandleSize(h));) {
        const auto* e = reinterpret_cast<const SeqEvent*>(*h + at);
        // Ticks start at 1, so tick 0 ends the list; an event of size 0 would keep the loop from
        // advancing.
        if (e->tick == 0 || EventSize(e) == 0) break;
        if ((e->status & 0xF0) == 0x50) {
            UInt16 r;
            // Copied bytewise because the event data need not be aligned for a UInt16.
            std::memcpy(&r, &e->data[0], sizeof r);
            out.push_back({e->tick, NoteDuration(e), r});
        }
        at += EventSize(e);
    }
    return out;
}

// The name and linked flag of sub-section `n` of section 0's track 0 ("" when none).
inline std::string SubSectionNow(UInt32 n, bool* linked)
{
    // When nothing is found, *linked keeps the caller's value.
    TrackRecord* t = GetTrackRecordByNumber(0);
    if (!t || n >= t->subCount) return "";
    Handle h = TrackSubSections(t)[n].section.get();
    if (!h || !*h) return "";
    const auto* s = reinterpret_cast<const SectionHeader*>(*h);
    *linked = (s->flags & kSectionLinked) != 0;
    return std::string(reinterpret_cast<const char*>(s->name + 1), s->name[0]);
}

}  // namespace section_drag_test
