/*
 * Keeps one set of movie export settings for the running program, lets the user edit it in a modal
 * dialog, and stores it as a small big-endian record in a resource. The shared copy is filled from
 * the start-up handle on first request, and the dialog works on its own copy until it is
 * confirmed. In the frame rate, size, sound rate and channel fields, 0 stands for the "Current"
 * row of the matching list.
 */
#include "media/MovieExportSettings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/toolbox/MacMemory.h"
#include "platform/win32/Windows.h"
#include "shell/DialogHelpers.h"
#include "shell/Preferences.h"

namespace {

constexpr SInt16 kSettingsDialogId = 22200;
enum : int { kRateCombo = 10, kSizeCombo = 11, kQualityBar = 12, kSoundRateCombo = 13, kChannelsCombo = 14 };

// The choices each list offers after "Current".
constexpr SInt32 kRates[] = {10, 12, 15, 24, 25, 30, 60};
struct FrameSize {
    SInt32 width, height;
};
constexpr FrameSize kSizes[] = {{160, 120}, {320, 240}, {640, 480}, {720, 576}, {1280, 720}};
constexpr SInt32 kSoundRates[] = {22050, 32000, 44100, 48000};
// The quality bar from "Least" to "Best", as quantisers.
constexpr SInt32 kQualities[] = {24, 12, 6, 3, 1};

UInt32 Be32(const UInt8* p) { return static_cast<UInt32>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// Set on the first request, whether or not a stored record was found, so the start-up handle is
// decoded at most once.
bool gLoaded = false;
MovieExportSettings gSettings;

// Gives the list row of the first matching entry, counted from 1 because row 0 is "Current"; no
// match gives 0 and so selects "Current". For kRates, 24 is at index 3 and gives row 4.
template <size_t N, typename T, typename F>
int IndexOf(const T (&table)[N], F matches)
{
    for (size_t i = 0; i < N; ++i)
        if (matches(table[i])) return static_cast<int>(i) + 1;
    return 0;
}

void Add(HWND d, int item, const char* text) { SendDlgItemMessageA(d, item, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)); }
int Chosen(HWND d, int item) { return static_cast<int>(SendDlgItemMessageA(d, item, CB_GETCURSEL, 0, 0)); }

// The dialog's working copy, which keeps edits away from the shared settings until the dialog ends
// with OK.
struct DialogState {
    MovieExportSettings settings;
};

INT_PTR CALLBACK SettingsProc(HWND d, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* st = static_cast<DialogState*>(BeginDialogProc(d, message, wparam, lparam));
    // Without the state there is nothing to show or fill in, so the message is left to the default
    // handling.
    if (!st) return FALSE;
    MovieExportSettings& s = st->settings;
    switch (message) {
    case WM_INITDIALOG: {
        char text[32];
        // Rows must be added in table order, "Current" first, since both the selection here and
        // the reading on OK turn a row into a table index.
        Add(d, kRateCombo, "Current");
        for (SInt32 r : kRates) Add(d, kRateCombo, std::to_string(r).c_str());
        SendDlgItemMessageA(d, kRateCombo, CB_SETCURSEL, IndexOf(kRates, [&](SInt32 r) { return r == s.frameRate; }), 0);
        Add(d, kSizeCombo, "Current");
        for (const FrameSize& f : kSizes) {
            std::snprintf(text, sizeof text, "%d x %d", static_cast<int>(f.width), static_cast<int>(f.height));
            Add(d, kSizeCombo, text);
        }
        SendDlgItemMessageA(d, kSizeCombo, CB_SETCURSEL,
                            IndexOf(kSizes, [&](const FrameSize& f) { return f.width == s.width && f.height == s.height; }), 0);
        SendDlgItemMessageA(d, kQualityBar, TBM_SETRANGE, TRUE, MAKELPARAM(0, 4));
        // Stops at the last entry that is still at or above the stored value, so a value between
        // two steps shows as the coarser one: 5 gives position 2, which is 6. A value above 24
        // matches none and stays at position 0.
        int q = 0;
        for (int i = 0; i < 5; ++i)
            if (kQualities[i] >= s.quality) q = i;
        SendDlgItemMessageA(d, kQualityBar, TBM_SETPOS, TRUE, q);
        Add(d, kSoundRateCombo, "Current");
        for (SInt32 r : kSoundRates) {
            std::snprintf(text, sizeof text, "%d Hz", static_cast<int>(r));
            Add(d, kSoundRateCombo, text);
        }
        SendDlgItemMessageA(d, kSoundRateCombo, CB_SETCURSEL, IndexOf(kSoundRates, [&](SInt32 r) { return r == s.soundRate; }), 0);
        for (const char* c : {"Current", "Mono", "Stereo"}) Add(d, kChannelsCombo, c);
        // Here the row is the value itself: 0 is "Current", 1 mono and 2 stereo, so no table is
        // needed.
        SendDlgItemMessageA(d, kChannelsCombo, CB_SETCURSEL, std::clamp<SInt32>(s.soundChannels, 0, 2), 0);
        return TRUE;
    }
    case WM_COMMAND:
        return EndOnOkOrCancel(d, wparam, [&] {
            const int rate = Chosen(d, kRateCombo), size = Chosen(d, kSizeCombo), sound = Chosen(d, kSoundRateCombo);
            // Row n reads entry n - 1: row 3 gives 15. The test for a row above 0 also catches the
            // -1 that a list without a selection returns, which then counts as "Current".
            s.frameRate = rate > 0 && rate <= static_cast<int>(std::size(kRates)) ? kRates[rate - 1] : 0;
            s.width = size > 0 && size <= static_cast<int>(std::size(kSizes)) ? kSizes[size - 1].width : 0;
            s.height = size > 0 && size <= static_cast<int>(std::size(kSizes)) ? kSizes[size - 1].height : 0;
            s.quality = kQualities[std::clamp<LRESULT>(SendDlgItemMessageA(d, kQualityBar, TBM_GETPOS, 0, 0), 0, 4)];
            s.soundRate = sound > 0 && sound <= static_cast<int>(std::size(kSoundRates)) ? kSoundRates[sound - 1] : 0;
            s.soundChannels = std::clamp(Chosen(d, kChannelsCombo), 0, 2);
        });
    default: return FALSE;
    }
}

}  // namespace

// Writes a four-byte tag and then six 32-bit values, high byte first, 28 bytes in all. The order
// of the fields must match the indexes used by DecodeMovieExportSettings. A frame rate of 30 is
// stored as 00 00 00 1E.
std::vector<UInt8> EncodeMovieExportSettings(const MovieExportSettings& s)
{
    std::vector<UInt8> out{'M', 'E', 'x', 'S'};
    for (SInt32 v : {s.frameRate, s.width, s.height, s.quality, s.soundRate, s.soundChannels}) {
        const auto u = static_cast<UInt32>(v);
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<UInt8>(u >> shift));
    }
    return out;
}

MovieExportSettings DecodeMovieExportSettings(const UInt8* bytes, size_t size)
{
    MovieExportSettings s;
    // A record with the wrong length or tag is dropped whole and gives the defaults; past this
    // point each value is judged by itself.
    if (!bytes || size != kMovieExportRecordSize || std::memcmp(bytes, "MExS", 4) != 0) return s;
    auto value = [&](int i) { return static_cast<SInt32>(Be32(bytes + 4 + 4 * i)); };
    const MovieExportSettings fallback;
    // A stored 0 for "Current" fails this range test as well, and so takes the default like any
    // value out of range.
    s.frameRate = value(0) >= 1 && value(0) <= 240 ? value(0) : fallback.frameRate;
    // A size is taken whole or not at all.
    if (value(1) >= 2 && value(1) <= 8192 && value(2) >= 2 && value(2) <= 8192) {
        s.width = value(1);
        s.height = value(2);
    }
    s.quality = value(3) >= 1 && value(3) <= 31 ? value(3) : fallback.quality;
    s.soundRate = value(4) >= 8000 && value(4) <= 384000 ? value(4) : fallback.soundRate;
    s.soundChannels = value(5) >= 1 && value(5) <= 2 ? value(5) : fallback.soundChannels;
    return s;
}

MovieExportSettings& GetMovieExportSettings()
{
    if (!gLoaded) {
        gLoaded = true;
        if (gStartupBmid152 && *gStartupBmid152)
            gSettings = DecodeMovieExportSettings(reinterpret_cast<const UInt8*>(*gStartupBmid152),
                                                  static_cast<size_t>(GetHandleSize(gStartupBmid152)));
    }
    return gSettings;
}

OSErr MovieExportSettingsDialog(bool* changed)
{
    if (changed) *changed = false;
    DialogState st;
    // This call also makes sure the shared settings are loaded before they are compared and
    // replaced below.
    st.settings = GetMovieExportSettings();
    const INT_PTR result = RunModalDialog(kSettingsDialogId, SettingsProc, &st);
    if (result < 0) return resNotFound;
    if (result != IDOK) return userCanceledErr;
    // Compared before the assignment on the next line, after which both sides would be equal.
    if (changed) *changed = !(st.settings == gSettings);
    // The new settings take effect before they are stored, so they hold for this run even when the
    // memory or the resource write fails and an error is returned.
    gSettings = st.settings;
    const std::vector<UInt8> bytes = EncodeMovieExportSettings(gSettings);
    Handle h = NewHandle(static_cast<Size>(bytes.size()));
    if (!h) return memFullErr;
    std::memcpy(*h, bytes.data(), bytes.size());
    // The name is length-prefixed: 0x0D is 13, the number of letters in "MovExSettings", and must
    // change along with it.
    const OSErr err = WriteBmidResource(h, kMovieExportSettingsID, reinterpret_cast<ConstStr255Param>("\x0D" "MovExSettings"), true);
    DisposeHandle(h);
    return err;
}
