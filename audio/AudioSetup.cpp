/*
 * Runs two audio dialogs, one for the output device, rate and sample size and one for the
 * PortAudio details, and rescans the devices after the system reports a change. Each dialog fills
 * its controls from the driver and the settings, opens a device as soon as it is picked and then
 * refills itself, since rates and channels depend on the open device. OK stores the remaining
 * choices in the globals and settings. A device notice only sets a deadline; PollDeviceRescan acts
 * on it later and may open Audio Setup when the device in use has gone.
 */
#include "audio/AudioSetup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/AudioDriver.h"
#include "audio/DriverSettings.h"
#include "audio/PortAudioDriver.h"
#include "audio/RunControl.h"
#include "media/JukeboxPlayer.h"
#include "midi/Engine.h"
#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/win32/Windows.h"
#include "shell/DialogHelpers.h"
#include "platform/winmm/WinMMControl.h"
#include "shell/AppGlobals.h"
#include "shell/ErrorReporter.h"
#include "shell/ShellControls.h"

namespace {

// ---- Audio Setup (140) ---------------------------------------------------------------------

constexpr SInt16 kAudioSetupDialogId = 140;
constexpr int kAsioRadio = 24;
constexpr int kAsioCombo = 20;
constexpr int kDeviceRadio = 23;
constexpr int kDeviceCombo = 19;
constexpr int kRateCombo = 17;
constexpr int kBitsCombo = 18;
constexpr int kDeviceOptionsButton = 16;
constexpr int kRescanButton = 28;

// The combo's row numbers index `devices`, so both are refilled together. `driverAtOpen` lets OK
// tell whether the driver changed while the dialog was up.
struct AudioSetupContext {
    std::vector<PortAudioDeviceChoice> devices;
    UInt32 driverAtOpen = 0;
};

// Callers use row numbers as indexes into their own lists, so the combos must keep the order in
// which rows are added; a sorting combo would break that.
void AddComboText(HWND dialog, int item, const std::string& text)
{
    SendDlgItemMessageA(dialog, item, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// Gives the text of the selected row or, when no row is selected, what was typed into the edit
// field, cut at 63 characters.
std::string ComboText(HWND dialog, int item)
{
    const LRESULT i = SendDlgItemMessageA(dialog, item, CB_GETCURSEL, 0, 0);
    if (i < 0) {
        char typed[64] = {};
        GetDlgItemTextA(dialog, item, typed, sizeof typed);
        return typed;
    }
    const LRESULT n = SendDlgItemMessageA(dialog, item, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
    if (n <= 0) return {};
    // CB_GETLBTEXTLEN does not count the terminating null, hence the extra byte; the resize below
    // drops it again.
    std::string text(static_cast<size_t>(n) + 1, '\0');
    SendDlgItemMessageA(dialog, item, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
    text.resize(std::strlen(text.c_str()));
    return text;
}

// Offers the rates and sample sizes of the PortAudio driver, but only while it is the current
// driver. Otherwise the rate combo stays empty, which AcceptAudioSetup reads as 44100, and the
// size combo offers 16 alone.
void FillRatesAndBits(HWND dialog)
{
    AudioDriver* d = FindAudioDriverById(kPortAudioDriverId);
    SendDlgItemMessageA(dialog, kRateCombo, CB_RESETCONTENT, 0, 0);
    SendDlgItemMessageA(dialog, kBitsCombo, CB_RESETCONTENT, 0, 0);
    SampleRateList rates;
    if (d && d->GetSampleRates && gAudioDriverId == kPortAudioDriverId) d->GetSampleRates(&rates);
    WPARAM chosen = 0;
    char text[32];
    if (rates.count > 0) {
        const auto* list = reinterpret_cast<const float*>(*rates.rates);
        for (SInt16 i = 0; i < rates.count; ++i) {
            std::snprintf(text, sizeof text, "%d", static_cast<int>(list[i]));
            AddComboText(dialog, kRateCombo, text);
            // A preference that is not in the list leaves row 0 selected, so OK would then store
            // the first rate offered.
            if (list[i] == gPreferenceSampleRate) chosen = static_cast<WPARAM>(i);
        }
        // The driver allocated the handle and the caller has to dispose it, once its floats have
        // been copied into the combo.
        DisposeHandle(rates.rates);
    } else if (rates.fallback > 0 && gAudioDriverId == kPortAudioDriverId) {
        std::snprintf(text, sizeof text, "%d", static_cast<int>(rates.fallback));
        AddComboText(dialog, kRateCombo, text);
    }
    SendDlgItemMessageA(dialog, kRateCombo, CB_SETCURSEL, chosen, 0);
    BitDepthList bits;
    if (d && d->GetBitDepths && gAudioDriverId == kPortAudioDriverId) d->GetBitDepths(&bits);
    chosen = 0;
    if (bits.count > 0) {
        const auto* list = reinterpret_cast<const SInt16*>(*bits.sizes);
        for (SInt16 i = 0; i < bits.count; ++i) {
            std::snprintf(text, sizeof text, "%d", list[i]);
            AddComboText(dialog, kBitsCombo, text);
            if (list[i] == gPreferenceSampleBits) chosen = static_cast<WPARAM>(i);
        }
    } else {
        AddComboText(dialog, kBitsCombo, "16");
    }
    if (bits.sizes) DisposeHandle(bits.sizes);
    SendDlgItemMessageA(dialog, kBitsCombo, CB_SETCURSEL, chosen, 0);
}

// Rebuilds the device list and its combo, and selects the open device. With devices but none open,
// row 0 is shown although nothing plays through it yet; AcceptAudioSetup allows for that.
void FillDevices(HWND dialog, AudioSetupContext* ctx)
{
    ctx->devices = ListPortAudioOutputDevices();
    SendDlgItemMessageA(dialog, kDeviceCombo, CB_RESETCONTENT, 0, 0);
    const std::string open = OpenPortAudioDeviceName();
    WPARAM chosen = 0;
    for (size_t i = 0; i < ctx->devices.size(); ++i) {
        AddComboText(dialog, kDeviceCombo, ctx->devices[i].label);
        // The name alone is not enough, as the same device name can appear under more than one
        // host API.
        if (!open.empty() && ctx->devices[i].name == open && ctx->devices[i].hostApiType == gPortAudioSettings.hostApiType)
            chosen = static_cast<WPARAM>(i);
    }
    // Row -1 clears the selection, so ChooseDevice and AcceptAudioSetup see that there is nothing
    // to open.
    SendDlgItemMessageA(dialog, kDeviceCombo, CB_SETCURSEL, ctx->devices.empty() ? static_cast<WPARAM>(-1) : chosen, 0);
    EnableWindow(GetDlgItem(dialog, kDeviceCombo), !ctx->devices.empty());
}

void InitAudioSetup(HWND dialog, AudioSetupContext* ctx)
{
    // No ASIO driver is installed on this system: the ASIO choice stays disabled and the
    // PortAudio driver is the one to choose.
    SendDlgItemMessageA(dialog, kAsioCombo, CB_RESETCONTENT, 0, 0);
    EnableWindow(GetDlgItem(dialog, kAsioCombo), FALSE);
    EnableWindow(GetDlgItem(dialog, kAsioRadio), FALSE);
    FillDevices(dialog, ctx);
    FillRatesAndBits(dialog);
    AudioDriver* d = FindAudioDriverById(kPortAudioDriverId);
    // This is evaluated on every refill, so the button becomes available once ChooseDevice has
    // made PortAudio the current driver.
    EnableWindow(GetDlgItem(dialog, kDeviceOptionsButton), d && d->RunSetupDialog && gAudioDriverId == kPortAudioDriverId);
    SetDlgItemCheck(dialog, kDeviceRadio, !ctx->devices.empty());
    SetDlgItemCheck(dialog, kAsioRadio, FALSE);
}

// Opens the device chosen in the combo; on a failure the previous driver stays current and the
// error is reported.
void ChooseDevice(HWND dialog, AudioSetupContext* ctx)
{
    const LRESULT i = SendDlgItemMessageA(dialog, kDeviceCombo, CB_GETCURSEL, 0, 0);
    if (i < 0 || static_cast<size_t>(i) >= ctx->devices.size()) return;
    // `choice` refers into ctx->devices, which InitAudioSetup replaces below, so it must not be
    // used after that call.
    const PortAudioDeviceChoice& choice = ctx->devices[static_cast<size_t>(i)];
    const UInt32 previous = gAudioDriverId;
    StopAudioEngine();
    // A device with input channels is opened for recording too; one without gets an empty input
    // name.
    const OSErr e = OpenPortAudioDevice(choice.name, choice.inputs > 0 ? choice.name : std::string(), choice.hostApiType);
    if (e != noErr) {
        gAudioDriverId = previous;
        ReportError(e);
    } else {
        gAudioDriverId = kPortAudioDriverId;
        // The driver joins the list when start-up found no device for it.
        bool listed = false;
        for (AudioDriver* d = gAudioDriverList; d; d = d->next) listed |= d == &gPortAudioDriver;
        // Linking the record while it is already in the list would make the list loop back on
        // itself, and every walk over it would hang.
        if (!listed) {
            gPortAudioDriver.next = gAudioDriverList;
            gAudioDriverList = &gPortAudioDriver;
        }
    }
    // The refill runs after a failure as well, so the combo shows what is really open rather than
    // the device that was refused.
    InitAudioSetup(dialog, ctx);
}

// Applies the dialog on OK: it settles the device first, then the output pair, then size and rate,
// and finally restarts monitoring. ChooseDevice refills the rate and size combos, so their texts
// are read only after it.
void AcceptAudioSetup(HWND dialog, AudioSetupContext* ctx)
{
    // A device shown as chosen but not opened yet (the first entry when none was open) is the
    // user's choice too.
    if (SendDlgItemMessageA(dialog, kDeviceCombo, CB_GETCURSEL, 0, 0) >= 0 &&
        (gAudioDriverId != kPortAudioDriverId || OpenPortAudioDeviceName().empty()))
        ChooseDevice(dialog, ctx);
    // Output pair numbers belong to one driver, so a changed driver starts from its own default
    // pair. With the same driver the saved pair is kept.
    if (gAudioDriverId != ctx->driverAtOpen) {
        if (AudioDriver* d = CurrentAudioDriver()) {
            gAudioOutputKind = d->id;
            gAudioChannelPairIndex = d->defaultPair;
        }
    }
    const std::string bits = ComboText(dialog, kBitsCombo);
    const std::string rate = ComboText(dialog, kRateCombo);
    // An empty combo gives the defaults, 16 bits and 44100; otherwise the text is converted, so
    // "24" becomes 24 and "48000" becomes 48000.
    gPreferenceSampleBits = static_cast<SInt16>(bits.empty() ? 16 : std::atoi(bits.c_str()));
    gPreferenceSampleRate = rate.empty() ? 44100.0f : static_cast<float>(std::atof(rate.c_str()));
    StopAudioEngine();
    StopTransport();
    if (gAudioDriverId == kPortAudioDriverId) {
        gPortAudioSettings.sampleBits = gPreferenceSampleBits;
        // A changed rate reopens the device now.
        if (gPortAudioDriver.ConfigureStream) gPortAudioDriver.ConfigureStream(0);
        SaveDriverSettings(&gPortAudioSettings, sizeof gPortAudioSettings, kPortAudioDriverId);
    }
    StartMonitorEngine();
}

INT_PTR CALLBACK AudioSetupProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    // BeginDialogProc supplies the context that RunModalDialog was given. While there is none, the
    // message is left unhandled.
    auto* ctx = static_cast<AudioSetupContext*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!ctx) return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        InitAudioSetup(dialog, ctx);
        // With no device open (the first start) the combo shows its first entry as the choice:
        // it is opened, so that the rates offered are the ones it takes.
        if (OpenPortAudioDeviceName().empty() && !ctx->devices.empty()) ChooseDevice(dialog, ctx);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case IDOK:
            AcceptAudioSetup(dialog, ctx);
            EndDialog(dialog, IDOK);
            return TRUE;
        case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
        case kDeviceCombo:
            if (HIWORD(wparam) == CBN_SELCHANGE) ChooseDevice(dialog, ctx);
            return TRUE;
        case kDeviceRadio:
            if (HIWORD(wparam) == BN_CLICKED) ChooseDevice(dialog, ctx);
            return TRUE;
        case kDeviceOptionsButton: {
            if (HIWORD(wparam) != BN_CLICKED) return FALSE;
            const std::string rate = ComboText(dialog, kRateCombo);
            // The shown rate is stored before the options dialog runs, because the refill after it
            // selects its row by gPreferenceSampleRate and would otherwise lose the user's pick.
            if (!rate.empty()) gPreferenceSampleRate = static_cast<float>(std::atof(rate.c_str()));
            AudioDriver* d = CurrentAudioDriver();
            if (d && d->RunSetupDialog && d->RunSetupDialog(nullptr)) InitAudioSetup(dialog, ctx);
            return TRUE;
        }
        case kRescanButton:
            if (HIWORD(wparam) != BN_CLICKED) return FALSE;
            // PollDeviceRescan returns at once when no deadline is set, so one without a wait is
            // set first. Forcing it passes over the playback check and keeps it from opening a
            // second Audio Setup on top of this one.
            SetDeviceRescanDeadline(0);
            PollDeviceRescan(true);
            InitAudioSetup(dialog, ctx);
            return TRUE;
        default: return FALSE;
        }
    default: return FALSE;
    }
}

// ---- Windows Audio Setup (800) -------------------------------------------------------------

constexpr SInt16 kPortAudioSetupDialogId = 800;
// These numbers count only within dialog 800. Some also occur in dialog 140 for other controls,
// such as 16 and 17, so the two sets must not be mixed.
constexpr int kHostApiText = 12;
constexpr int kInputDeviceText = 13;
constexpr int kInputDeviceCombo = 5;
constexpr int kRecordLeftCombo = 6;
constexpr int kRecordRightCombo = 7;
constexpr int kBufferCombo = 4;
constexpr int kPriorityCombo = 14;
constexpr int kFloatPathCheck = 15;
constexpr int kMulticoreCheck = 16;
constexpr int kExclusiveCheck = 17;

// Rows of the buffer combo map to this table by index, for filling as well as for reading on OK.
constexpr SInt32 kBufferSizes[] = {64, 128, 256, 512, 1024, 2048, 4096};
// The "Thread Priority:" choices; the combo shows the setting minus 1.
constexpr const char* kPriorityNames[] = {"No Render Thread", "Lowest", "Normal", "Above Normal", "Highest", "Time Critical"};

// `inputs` matches the rows of the input combo. `changed` becomes the dialog's result and stays
// set on Cancel, since a newly picked input device has been applied by then.
struct PortAudioSetupContext {
    std::vector<PortAudioDeviceChoice> inputs;
    bool changed = false;
};

// Fills every control from gPortAudioSettings and the open device. It runs at the start and again
// after each change of the input device, so it clears each combo before adding rows.
void InitPortAudioSetup(HWND dialog, PortAudioSetupContext* ctx)
{
    SetDlgItemTextA(dialog, kHostApiText, OpenPortAudioHostApiName().c_str());
    const std::string input = gPortAudioSettings.inputDevice;
    SetDlgItemTextA(dialog, kInputDeviceText, input.empty() ? "None" : input.c_str());
    ctx->inputs = ListPortAudioInputDevices(gPortAudioSettings.hostApiType);
    SendDlgItemMessageA(dialog, kInputDeviceCombo, CB_RESETCONTENT, 0, 0);
    // This row has no entry in `inputs`; picking it fails the range check in ChooseInputDevice and
    // does nothing.
    if (ctx->inputs.empty()) AddComboText(dialog, kInputDeviceCombo, "None");
    WPARAM chosen = 0;
    for (size_t i = 0; i < ctx->inputs.size(); ++i) {
        AddComboText(dialog, kInputDeviceCombo, ctx->inputs[i].label);
        if (ctx->inputs[i].name == input) chosen = static_cast<WPARAM>(i);
    }
    SendDlgItemMessageA(dialog, kInputDeviceCombo, CB_SETCURSEL, chosen, 0);
    const SInt32 channels = gPortAudioDriver.CountInputChannels ? gPortAudioDriver.CountInputChannels() : 0;
    for (int item : {kRecordLeftCombo, kRecordRightCombo}) {
        SendDlgItemMessageA(dialog, item, CB_RESETCONTENT, 0, 0);
        for (SInt32 c = 0; c < channels; ++c) {
            Str255 name;
            gPortAudioDriver.GetInputName(c, 1, name);
            // A Str255 holds its length in byte 0 and the text from byte 1, without a terminating
            // null: "Mic" is stored as 3, 'M', 'i', 'c'.
            AddComboText(dialog, item, std::string(reinterpret_cast<const char*>(name + 1), name[0]));
        }
        const SInt32 at = item == kRecordLeftCombo ? gRecordLeftChannel : gRecordRightChannel;
        // A saved channel 5 on a device with 2 channels shows row 0. The global changes only on
        // OK, which stores the row shown.
        SendDlgItemMessageA(dialog, item, CB_SETCURSEL, at < channels ? static_cast<WPARAM>(at) : 0, 0);
    }
    SendDlgItemMessageA(dialog, kBufferCombo, CB_RESETCONTENT, 0, 0);
    // The times need a rate above zero to divide by. At 44100, 512 frames read as 11.61 MS.
    const double rate = gPortAudioDriver.sampleRate > 0 ? gPortAudioDriver.sampleRate : 44100.0;
    WPARAM size = static_cast<WPARAM>(-1);
    for (size_t i = 0; i < std::size(kBufferSizes); ++i) {
        char text[48];
        std::snprintf(text, sizeof text, "%d    - %.2f MS", static_cast<int>(kBufferSizes[i]), kBufferSizes[i] * 1000.0 / rate);
        AddComboText(dialog, kBufferCombo, text);
        if (kBufferSizes[i] == gPortAudioSettings.bufferFrames) size = static_cast<WPARAM>(i);
    }
    // A size outside the table, such as 480, has no row and is written into the edit field as a
    // number; AcceptPortAudioSetup reads it back from there.
    if (size == static_cast<WPARAM>(-1)) SetDlgItemSigned(dialog, gPortAudioSettings.bufferFrames, kBufferCombo);
    else SendDlgItemMessageA(dialog, kBufferCombo, CB_SETCURSEL, size, 0);
    SendDlgItemMessageA(dialog, kPriorityCombo, CB_RESETCONTENT, 0, 0);
    for (const char* name : kPriorityNames) AddComboText(dialog, kPriorityCombo, name);
    // Settings 1 to 6 map to rows 0 to 5. A stored value outside that range is shown as the
    // nearest end, and OK then takes the shown one as a change.
    const SInt32 priority = std::clamp<SInt32>(gPortAudioSettings.renderPriority, 1, 6);
    SendDlgItemMessageA(dialog, kPriorityCombo, CB_SETCURSEL, static_cast<WPARAM>(priority - 1), 0);
    SetDlgItemCheck(dialog, kFloatPathCheck, gPortAudioSettings.floatOutput != 0);
    SetDlgItemCheck(dialog, kMulticoreCheck, gPortAudioSettings.multicore != 0);
    // No Linux host API has an exclusive mode.
    SetDlgItemCheck(dialog, kExclusiveCheck, FALSE);
    EnableWindow(GetDlgItem(dialog, kExclusiveCheck), FALSE);
}

// Applies a newly picked input device at once, keeping the output device and the host API.
void ChooseInputDevice(HWND dialog, PortAudioSetupContext* ctx)
{
    const LRESULT i = SendDlgItemMessageA(dialog, kInputDeviceCombo, CB_GETCURSEL, 0, 0);
    if (i < 0 || static_cast<size_t>(i) >= ctx->inputs.size()) return;
    // The output name and host API are read before the calls below change what is open, as the
    // same output has to be opened again with the new input.
    const std::string output = OpenPortAudioDeviceName();
    const UInt8 api = gPortAudioSettings.hostApiType;
    gPortAudioSettings.inputDeviceIndex = static_cast<SInt16>(i);
    gPortAudioSettings.reserved = 0;
    StopAudioEngine();
    OpenPortAudioDevice("", "", api);
    if (const OSErr e = OpenPortAudioDevice(output, ctx->inputs[static_cast<size_t>(i)].name, api); e != noErr) ReportError(e);
    // This is set even when the device failed to open, because the earlier stream has already been
    // given up and the caller's view is out of date.
    ctx->changed = true;
    InitPortAudioSetup(dialog, ctx);
}

// Applies the dialog on OK. The recording channels are taken over directly, while a change to the
// buffer, priority, multicore or float setting means closing and reopening the device.
void AcceptPortAudioSetup(HWND dialog, PortAudioSetupContext* ctx)
{
    const LRESULT left = SendDlgItemMessageA(dialog, kRecordLeftCombo, CB_GETCURSEL, 0, 0);
    const LRESULT right = SendDlgItemMessageA(dialog, kRecordRightCombo, CB_GETCURSEL, 0, 0);
    // CB_GETCURSEL gives -1 when the combo has no rows, as with a device without inputs; the saved
    // channel is then kept.
    if (left >= 0) gRecordLeftChannel = static_cast<SInt32>(left);
    if (right >= 0) gRecordRightChannel = static_cast<SInt32>(right);
    SInt32 frames = gPortAudioSettings.bufferFrames;
    const LRESULT size = SendDlgItemMessageA(dialog, kBufferCombo, CB_GETCURSEL, 0, 0);
    if (size >= 0 && static_cast<size_t>(size) < std::size(kBufferSizes)) {
        frames = kBufferSizes[size];
    } else {
        // No row selected means that the size was typed. One that IsUsableBufferSize refuses is
        // dropped, and `frames` keeps the current setting.
        const SInt32 typed = GetDlgItemSigned(dialog, kBufferCombo);
        if (IsUsableBufferSize(typed)) frames = typed;
    }
    const LRESULT p = SendDlgItemMessageA(dialog, kPriorityCombo, CB_GETCURSEL, 0, 0);
    // This reverses the row offset: row 3, "Above Normal", is stored as 4. Without a selection the
    // setting stays as it is.
    const SInt32 priority = p >= 0 ? static_cast<SInt32>(p) + 1 : gPortAudioSettings.renderPriority;
    const UInt8 multicore = IsDlgItemChecked(dialog, kMulticoreCheck) ? 1 : 0;
    const UInt8 floatPath = IsDlgItemChecked(dialog, kFloatPathCheck) ? 1 : 0;
    // With nothing changed here the device is left open, so pressing OK does not interrupt it.
    if (frames != gPortAudioSettings.bufferFrames || priority != gPortAudioSettings.renderPriority ||
        multicore != gPortAudioSettings.multicore || floatPath != gPortAudioSettings.floatOutput) {
        // The device is reopened with the new values.
        StopAudioEngine();
        StopTransport();
        // Both names are copied before Shutdown, which may clear them. The settings are then
        // written between closing and opening, so that the stream is opened with the new values.
        const std::string output = OpenPortAudioDeviceName();
        const std::string input = gPortAudioSettings.inputDevice;
        const UInt8 api = gPortAudioSettings.hostApiType;
        if (gPortAudioDriver.Shutdown) gPortAudioDriver.Shutdown();
        gPortAudioSettings.bufferFrames = frames;
        gPortAudioSettings.renderPriority = priority;
        gPortAudioSettings.multicore = multicore;
        gPortAudioSettings.floatOutput = floatPath;
        // When no device was open, the new values are only stored, for the next time one is
        // opened.
        if (!output.empty()) {
            if (const OSErr e = OpenPortAudioDevice(output, input, api); e != noErr) ReportError(e);
        }
        ctx->changed = true;
    }
    // The sample size belongs to Audio Setup; it is copied here so that the saved record agrees
    // with the current preference.
    gPortAudioSettings.sampleBits = gPreferenceSampleBits;
    SaveDriverSettings(&gPortAudioSettings, sizeof gPortAudioSettings, kPortAudioDriverId);
}

INT_PTR CALLBACK PortAudioSetupProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* ctx = static_cast<PortAudioSetupContext*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!ctx) return FALSE;
    switch (message) {
    case WM_INITDIALOG: InitPortAudioSetup(dialog, ctx); return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case IDOK:
            AcceptPortAudioSetup(dialog, ctx);
            EndDialog(dialog, IDOK);
            return TRUE;
        case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
        case kInputDeviceCombo:
            if (HIWORD(wparam) == CBN_SELCHANGE) ChooseInputDevice(dialog, ctx);
            return TRUE;
        default: return FALSE;
        }
    default: return FALSE;
    }
}

}  // namespace

Boolean RunPortAudioSetupDialog(void*)
{
    PortAudioSetupContext ctx;
    RunModalDialog(kPortAudioSetupDialogId, PortAudioSetupProc, &ctx);
    // True tells the caller to refresh what it shows about the device, whichever button closed the
    // dialog.
    return ctx.changed;
}

void RunAudioSetupDialog(HWND)
{
    AudioSetupContext ctx;
    // Noted before the dialog runs, because its start may already open a device and change
    // gAudioDriverId.
    ctx.driverAtOpen = gAudioDriverId;
    RunModalDialog(kAudioSetupDialogId, AudioSetupProc, &ctx);
}

// ---- Sound device changes --------------------------------------------------------------------

namespace {

// Devices settle for a while after they appear (a USB interface brings several nodes one after
// another): the rescan waits 480 ticks after the last change.
constexpr UInt32 kDeviceRescanWait = 480;

// The callback touches no audio state and leaves the work to PollDeviceRescan. Each further notice
// sets the deadline anew, so a burst of them ends in one rescan.
void SoundDevicesChanged() { SetDeviceRescanDeadline(kDeviceRescanWait); }

}  // namespace

// Carries out a rescan that is due, and is meant to be called repeatedly. `forced` skips the
// playback check and the dialog for a lost device, but not the deadline.
void PollDeviceRescan(bool forced)
{
    const UInt32 deadline = gDeviceRescanDeadline.load();
    // The signed difference survives a wrap of the tick counter: with the deadline at 0xFFFFFFFB
    // and the count at 5 it is 10, so the rescan is due. A count of 40 against 100 gives -60,
    // which is too early.
    if (!deadline || static_cast<SInt32>(TickCount() - deadline) < 0) return;
    // The deadline stays set here, so the rescan is put off until playback ends instead of being
    // lost.
    if (!forced && (gTransportRunning || gJukeboxPlayState == kJukeboxPlaying)) return;
    // Cleared before the work starts, so that a notice arriving during the rescan sets a new
    // deadline that survives.
    gDeviceRescanDeadline.store(0);
    // Read before the rescan, to tell a device that has just vanished from one that was never
    // open.
    const bool hadDevice = !OpenPortAudioDeviceName().empty();
    StopAudioEngine();
    RescanPortAudioDevices();
    // With its device gone PortAudio is no longer the chosen driver; 0 stands for none.
    if (OpenPortAudioDeviceName().empty() && gAudioDriverId == kPortAudioDriverId) gAudioDriverId = 0;
    // The user is asked for another device only when this rescan lost the open one and there is a
    // main window.
    if (!forced && hadDevice && OpenPortAudioDeviceName().empty() && gMainWindow) RunAudioSetupDialog(gMainWindow);
}

// Notices have an effect only while PollDeviceRescan is being called, since SoundDevicesChanged
// does no more than set the deadline.
void StartSoundDeviceWatch() { velto::winmm::WatchSoundDevices(SoundDevicesChanged); }

void StopSoundDeviceWatch() { velto::winmm::WatchSoundDevices(nullptr); }
