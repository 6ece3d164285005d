// The Chord Progressions submenu (see ChordProgressions.h).

#include "compose/ChordProgressions.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "compose/ChordTable.h"
#include "compose/ScaleLists.h"
#include "editors/markers/MarkerList.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "shell/AppGlobals.h"
#include "shell/ErrorReporter.h"
#include "shell/MenuBar.h"
#include "shell/PStrings.h"
#include "shell/Preferences.h"
#include "songdb/Conductor.h"
#include "songdb/NamePrompt.h"
#include "songdb/SongModel.h"

namespace {

constexpr SInt16 kMiscList = 129, kProgressionPrompt = 96;
constexpr int kProgressionNameLength = 63;
constexpr int kCircleOfFifths[12] = {0, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10, 5};

void SaveSelectionAsProgression()
{
    Str255 name{};
    Handle entries = BuildProgressionFromSelection(name);
    if (!entries) return;
    GetIndString(gScratchString, kMiscList, kProgressionPrompt);
    // The text opens with a line break that spaced it in a dialog of another layout; the name
    // prompt places its text itself.
    if (gScratchString[0] > 0 && gScratchString[1] == '\r') {
        std::memmove(gScratchString + 1, gScratchString + 2, gScratchString[0] - 1u);
        --gScratchString[0];
    }
    if (PromptForText(name, kProgressionNameLength) && name[0] > 0)
        if (const OSErr err = SaveProgression(entries, name); err != noErr) ReportError(err);
    DisposeHandle(entries);
}

}  // namespace

void ChordProgressionCommand(SInt16 item)
{
    if (item == kSaveProgressionItem) SaveSelectionAsProgression();
    else if (item == kDetectChordsItem) DetectChordsInSelection();
}

Handle BuildProgressionFromSelection(Str255 name)
{
    name[0] = 0;
    MarkerList list;
    if (!ReadCurrentMarkers(&list) || list.markers.empty()) return nullptr;
    const bool minor = (gConductorState.key & 0x80) != 0;
    const int tonic = KeyTonicMajor() - (minor ? 3 : 0);
    const double whole = 4.0 * std::max<SInt32>(1, static_cast<SInt32>(gPPQ));
    const UInt32 start = UInt32(SInt32(gSelectionStart.tick)), end = UInt32(SInt32(gSelectionEnd.tick));
    CurrentScaleList chords(&gChordList);
    std::vector<ProgressionEntry> entries;
    UInt32 previousTick = 0;
    for (const Marker& m : list.markers) {
        if (m.tick < start) continue;
        if (m.tick >= end) break;
        if (name[0] == 0) CToPString(m.name.substr(0, 255).c_str(), name);
        UInt16 code = 0;
        if (ParseChordName(m.name, &code, nullptr) != 0) continue;
        ProgressionEntry e{};
        const UInt8 id = static_cast<UInt8>(code & 0xFF);
        if (const char* chord = id != 1 ? ChordNameOfId(id) : nullptr) {
            e.name[0] = static_cast<UInt8>(std::min<size_t>(std::strlen(chord), 7));
            std::memcpy(e.name + 1, chord, e.name[0]);
        }
        int root = kCircleOfFifths[((code >> 8) & 0x0F) % 12] - tonic + (minor ? 9 : 0);
        if (root < 0) root += 12;
        e.root = root;
        e.length = static_cast<float>(m.chordLength / whole);
        e.chordId = id;
        if (!entries.empty()) entries.back().length = static_cast<float>((m.tick - previousTick) / whole);
        previousTick = m.tick;
        entries.push_back(e);
    }
    if (entries.empty()) return nullptr;
    Handle h = NewHandle(static_cast<Size>(entries.size() * sizeof(ProgressionEntry)));
    if (!h) return nullptr;
    std::memcpy(*h, entries.data(), entries.size() * sizeof(ProgressionEntry));
    return h;
}

OSErr SaveProgression(Handle entries, ConstStr255Param name)
{
    if (!entries) return paramErr;
    const ResFileRefNum saved = CurResFile();
    if (!UsePrefsResFile()) return ResError() != noErr ? ResError() : resFNotFound;
    Handle copy = NewHandle(GetHandleSize(entries));
    OSErr err = copy ? noErr : memFullErr;
    if (copy) {
        std::memcpy(*copy, *entries, static_cast<size_t>(GetHandleSize(entries)));
        AddResource(copy, kProgressionType, UniqueID(kProgressionType), name);
        err = ResError();
        if (err != noErr) {
            DisposeHandle(copy);
        } else {
            WriteResource(copy);
            err = ResError();
            DetachResource(copy);
            DisposeHandle(copy);
        }
    }
    UseResFile(saved);
    UseAppResFile();
    BuildProgressionMenus();
    return err;
}
