/*
 * Backs the phrase methods with the run's shared log pointer and pitch window, and with small
 * helpers that absorb out-of-range indexes and counts instead of reporting them.
 */
#include "compose/GeneratorState.h"

#include <algorithm>
#include <cstring>

MethodLog* gMethodLog = nullptr;
PitchPosts gPitchPosts = kPostsOpen;

const char* MethodName(int method)
{
    static const char kNames[11][5] = {"Norm", "Alt ", "Pres", "Chrd", "MuCo", "Sync",
                                       "ScSp", "Fill", "LdIn", "Turn", "????"};
    static char buffer[5];
    const int index = method >= 0 && method <= kMethodUnknown ? method : kMethodUnknown;
    std::memcpy(buffer, kNames[index], 4);
    buffer[4] = 0;
    return buffer;
}

int KeyRootOffset(const ChordContext& context)
{
    // The remainder keeps the sign of a negative difference, hence the second wrap: chord root 2
    // over scale root 9 gives -7, then 5.
    return ((int(context.chordRoot) - int(context.scaleRoot)) % 12 + 12) % 12;
}

SInt8 PitchAt(const PhraseRecord& phrase, int i)
{
    if (i == -1) return phrase.pitchBefore;
    // Bounded by the array, not noteCount, so steps past the phrase's last note are returned as
    // stored.
    return i >= 0 && i < kPhraseNotes ? phrase.pitches[i] : 0;
}

SInt16 DurationAt(const PhraseRecord& phrase, int i)
{
    if (i == -1) return phrase.durationBefore;
    return i >= 0 && i < kPhraseNotes ? phrase.durations[i] : 0;
}

void ClampNoteCount(PhraseRecord& phrase)
{
    // Zero would make a stored phrase count as an empty slot.
    if (phrase.noteCount == 0 || phrase.noteCount > kPhraseNotes) phrase.noteCount = 1;
}

void StorePhrase(PhraseMemory& memory, int slot, const PhraseRecord& phrase)
{
    if (slot < 0 || slot >= kMemorySlots) return;
    memory.slots[slot] = phrase;
    // Only the stored copy changes; the caller's phrase keeps its method.
    if (memory.slots[slot].method == kMethodTrackSync) memory.slots[slot].method = kMethodNormal;
}

void LogMethod(MethodLog& log, SInt32 tick, UInt8 method)
{
    if (log.count >= kMethodLogEntries) return;
    log.entries[log.count++] = MethodLogEntry{tick, method};
}
