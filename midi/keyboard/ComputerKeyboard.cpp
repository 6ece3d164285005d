// The computer keyboard as an instrument (see ComputerKeyboard.h).

#include "midi/keyboard/ComputerKeyboard.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "midi/ArpPatterns.h"
#include "midi/Arpeggiator.h"
#include "midi/InputPorts.h"
#include "midi/MidiClock.h"
#include "platform/win32/Windows.h"

std::atomic<SInt32> gKeyboardOctave{4};
std::atomic<UInt8> gKeyboardVelocity{100};
std::atomic<UInt8> gKeyboardRandomness{0};
std::atomic<UInt8> gKeyboardVelocityType{0};

namespace {

// Key code -> semitone above the octave's C, from 1: the upper letter row with the digits above
// it is the first octave and a third, the lower row with the home row the next octave and a half.
constexpr struct {
    UInt8 code;
    UInt8 value;
} kNoteKeys[] = {
    {12, 1},  {19, 2},  {13, 3},  {20, 4},  {14, 5},  {15, 6},  {23, 7},  {17, 8},  {22, 9},  {16, 10},
    {26, 11}, {32, 12}, {34, 13}, {25, 14}, {31, 15}, {29, 16}, {35, 17},  // Q 2 W 3 E R 5 T 6 Y 7 U I 9 O 0 P
    {6, 13},  {1, 14},  {7, 15},  {2, 16},  {8, 17},  {9, 18},  {5, 19},  {11, 20}, {4, 21},  {45, 22},
    {38, 23}, {46, 24},  // Z S X D C V G B H N J M
    {43, 25}, {37, 26}, {47, 27}, {41, 28}, {44, 29}, {39, 30},  // , L . ; / '
};

// The virtual keys of the same keys, for telling which key messages the instrument takes.
constexpr int kNoteVirtualKeys[] = {
    'Q', '2', 'W', '3', 'E', 'R', '5', 'T', '6', 'Y', '7', 'U', 'I', '9', 'O', '0', 'P', 'Z', 'S', 'X', 'D', 'C',
    'V', 'G', 'B', 'H', 'N', 'J', 'M', VK_OEM_COMMA, 'L', VK_OEM_PERIOD, VK_OEM_1, VK_OEM_2, VK_OEM_7, VK_OEM_4,
    VK_OEM_6,
};
constexpr char kNoteCharacters[] = "qQ2wW3eErR5tT6yY7uUiI9oO0pPzZsSxXdDcCvVgGbBhHnNjJmM,<lL.>;:/?'\"[{]}";

constexpr UInt8 kSilent = 0xFF;

bool Bit(const KeyMap keys, int code) { return (keys[code / 8] >> (code % 8)) & 1; }

// The poll's state: the timer thread polls under try_lock, the user-interface thread takes the
// lock to end the held notes when polling stops.
std::mutex gPollLock;
ComputerKeyboardState gPoll;
std::atomic<bool> gPolling{false};
std::atomic<bool> gOctaveChanged{false};

void Send(const KeyboardMessage* messages, size_t n)
{
    for (size_t i = 0; i < n; ++i) InjectInputMessage(messages[i].status, messages[i].data1, messages[i].data2);
}

// Note-offs for every key the state holds down, and the state forgets them.
size_t ReleaseAll(ComputerKeyboardState* state, KeyboardMessage* out)
{
    size_t n = 0;
    for (const auto& k : kNoteKeys)
        if (Bit(state->previous, k.code)) {
            const int note = k.value + 12 * state->octave[k.code] - 1;
            if (state->channel[k.code] != kSilent && note <= 127)
                out[n++] = KeyboardMessage{static_cast<UInt8>(0x90 | (state->channel[k.code] & 0x0F)),
                                           static_cast<UInt8>(note), 0};
        }
    std::memset(state->previous, 0, sizeof(KeyMap));
    return n;
}

// Turns the edited pattern's steps by one (the arrows while the arpeggiator is on). Runs on the
// timer thread, which is also the one the step engine runs on.
void RotateEditedPattern(int direction)
{
    for (int slot = 0; slot < kArpCount; ++slot) {
        MidiInputPort* p = FirstInputPort();
        if (!p || p->arpeggiator.load() != slot) continue;
        ArpRecord* rec = ArpeggiatorRecord(slot);
        if (!rec) return;
        RotateArpPattern(&rec->pattern[std::min<int>(rec->editPattern, 31)], direction);
        return;
    }
}

}  // namespace

int ComputerKeyValue(int keyCode)
{
    for (const auto& k : kNoteKeys)
        if (k.code == keyCode) return k.value;
    return 0;
}

void KeyMapFromAsyncKeys(KeyMap keys) { GetKeys(keys); }

bool IsKeyDown(const KeyMap keys, int keyCode)
{
    return keyCode >= 0 && keyCode < 128 && Bit(keys, keyCode);
}

bool IsKeyDown(int keyCode)
{
    KeyMap keys;
    KeyMapFromAsyncKeys(keys);
    return IsKeyDown(keys, keyCode);
}

UInt8 KeyboardNoteVelocity(UInt8 velocity, int randomness, int type, UInt32* seed)
{
    if (type != 0 || randomness <= 0 || !seed) return velocity;
    // xorshift32: the timer thread and the window each keep their own state.
    UInt32 x = *seed ? *seed : 0x2545F491u;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    *seed = x;
    const int spread = static_cast<int>(x % static_cast<UInt32>(2 * randomness)) - randomness;
    return static_cast<UInt8>(std::clamp(velocity + spread, 1, 127));
}

size_t ComputerKeyboardStep(ComputerKeyboardState* state, const KeyMap now, ComputerKeyboardSettings* settings,
                            KeyboardMessage* out, int* rotate)
{
    *rotate = 0;
    size_t n = 0;
    const bool arrowsOnly = std::memcmp(now, state->previous, 8) == 0;
    if (settings->arpeggiatorOn) {
        if (Bit(now, kKeyCodeLeftArrow) && !Bit(state->previous, kKeyCodeLeftArrow)) *rotate = -1;
        if (Bit(now, kKeyCodeRightArrow) && !Bit(state->previous, kKeyCodeRightArrow)) *rotate = 1;
    }
    if (!arrowsOnly) {
        // With a modifier down the letters are commands, not notes: no new note starts.
        const bool noNewNotes = Bit(now, kKeyCodeControl) || Bit(now, kKeyCodeAlt) || Bit(now, kKeyCodeRightControl);
        // Releases go first: keys let go and pressed within one poll sound one after the other,
        // not overlapped.
        for (const bool pressing : {false, true}) {
            for (const auto& k : kNoteKeys) {
                const bool down = Bit(now, k.code), was = Bit(state->previous, k.code);
                if (down == was || down != pressing) continue;
                if (down) {
                    const int note = k.value + 12 * settings->octave - 1;
                    state->previous[k.code / 8] |= static_cast<UInt8>(1u << (k.code % 8));
                    // A key pressed with a modifier down is a command, not a note: it is held
                    // silently, and its release sends nothing.
                    state->channel[k.code] = noNewNotes ? kSilent : settings->channel;
                    state->octave[k.code] = static_cast<SInt8>(settings->octave);
                    if (!noNewNotes && note <= 127)
                        out[n++] = KeyboardMessage{
                            static_cast<UInt8>(0x90 | (settings->channel & 0x0F)), static_cast<UInt8>(note),
                            KeyboardNoteVelocity(settings->velocity, settings->randomness, settings->velocityType, &state->seed)};
                } else {
                    const int note = k.value + 12 * state->octave[k.code] - 1;
                    state->previous[k.code / 8] &= static_cast<UInt8>(~(1u << (k.code % 8)));
                    if (state->channel[k.code] != kSilent && note <= 127)
                        out[n++] = KeyboardMessage{static_cast<UInt8>(0x90 | (state->channel[k.code] & 0x0F)),
                                                   static_cast<UInt8>(note), 0};
                }
            }
        }
        for (int code : {kKeyCodeOctaveUp, kKeyCodeOctaveDown})
            if (Bit(now, code) && !Bit(state->previous, code))
                settings->octave = std::clamp<SInt32>(settings->octave + (code == kKeyCodeOctaveUp ? 1 : -1), 0, 7);
    }
    // Every other bit is taken as it is; the note keys' bits were kept above.
    for (int byte = 0; byte < 16; ++byte) {
        UInt8 noteBits = 0;
        for (const auto& k : kNoteKeys)
            if (k.code / 8 == byte) noteBits |= static_cast<UInt8>(1u << (k.code % 8));
        state->previous[byte] = static_cast<UInt8>((state->previous[byte] & noteBits) | (now[byte] & ~noteBits));
    }
    return n;
}

void SetComputerKeyboardPolling(bool on)
{
    if (on) {
        // Set once, before the timer first sees the poll byte set.
        if (gKeyboardPollRoutine != PollComputerKeyboardNotes) gKeyboardPollRoutine = PollComputerKeyboardNotes;
        // Presses from before the keys played notes are not played now.
        KeyMap discarded;
        GetKeysAndPresses(discarded);
        gPolling.store(true);
        gMidiClock.keyboardPoll.store(1);
        if (IsClockStopped()) StartIdleClock();
        return;
    }
    if (!gPolling.exchange(false)) return;
    gMidiClock.keyboardPoll.store(0);
    // The keys held now would never be let go: their notes end here.
    KeyboardMessage out[48];
    size_t n = 0;
    {
        std::lock_guard hold(gPollLock);
        n = ReleaseAll(&gPoll, out);
    }
    Send(out, n);
}

bool IsComputerKeyboardPolling() { return gPolling.load(); }

void PollComputerKeyboardNotes()
{
    std::unique_lock hold(gPollLock, std::try_to_lock);
    if (!hold.owns_lock() || !gPolling.load()) return;
    KeyMap now;
    // A tap shorter than the poll period is played, not lost.
    GetKeysAndPresses(now);
    ComputerKeyboardSettings s;
    s.octave = gKeyboardOctave.load();
    s.channel = gKeyboardChannel.load();
    s.velocity = gKeyboardVelocity.load();
    s.randomness = gKeyboardRandomness.load();
    s.velocityType = gKeyboardVelocityType.load();
    s.arpeggiatorOn = gArpeggiatorsOn.load();
    KeyboardMessage out[48];
    int rotate = 0;
    const SInt32 octave = s.octave;
    const size_t n = ComputerKeyboardStep(&gPoll, now, &s, out, &rotate);
    if (s.octave != octave) {
        gKeyboardOctave.store(s.octave);
        gOctaveChanged.store(true);
    }
    if (rotate) RotateEditedPattern(rotate);
    Send(out, n);
}

bool TakeKeyboardOctaveChange() { return gOctaveChanged.exchange(false); }

bool ComputerKeyboardTakesKey(UINT message, WPARAM wparam)
{
    if (!gPolling.load()) return false;
    if (message != WM_KEYDOWN && message != WM_KEYUP && message != WM_CHAR) return false;
    if ((GetKeyState(VK_CONTROL) & 0x8000) || (GetKeyState(VK_MENU) & 0x8000)) return false;
    if (message == WM_CHAR)
        return wparam != 0 && std::memchr(kNoteCharacters, static_cast<int>(wparam & 0xFF), sizeof kNoteCharacters - 1);
    if ((wparam == VK_LEFT || wparam == VK_RIGHT) && gArpeggiatorsOn.load()) return true;
    return std::find(std::begin(kNoteVirtualKeys), std::end(kNoteVirtualKeys), static_cast<int>(wparam)) !=
           std::end(kNoteVirtualKeys);
}
