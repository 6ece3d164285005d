// The Edit > Audio menu: its dialogs, the undo step each command takes, and the per-track work
// on each selected audio track.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/OfflineRender.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/LaneRows.h"
#include "editors/sequence/SongRefresh.h"
#include "media/AudioEdits.h"
#include "media/TrackRegions.h"
#include "platform/win32/Windows.h"
#include "shell/DialogHelpers.h"
#include "shell/ErrorReporter.h"
#include "songdb/Conductor.h"
#include "songdb/OpenSave.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "songdb/Undo.h"

namespace {

// Dialog templates.
constexpr SInt16 kNormalizeDialog = 546;
constexpr SInt16 kScaleDialog = 551;
constexpr SInt16 kFadeDialog = 557;
constexpr SInt16 kDefineSilenceDialog = 596;
constexpr SInt16 kCreateGapsDialog = 598;

// Kinds of the "Undos" list (item - 1).
enum : SInt32 {
    kUndoReverse = 16,
    kUndoNormalize = 34,
    kUndoScale = 36,
    kUndoSplitStereo = 42,
    kUndoCrossFade = 43,
    kUndoFade = 44,
    kUndoCombine = 45,
    kUndoRemoveSilence = 46,
    kUndoPhaseInvert = 61,
    kUndoGap = 62,
};

// Results that stand for "nothing to do here" or a cancel. The track loops go on to the next track
// after one of these, and the commands don't report them; other errors end the work and are shown.
bool IsSilentResult(OSErr e) { return e == userCanceledErr || e == kEmptyRangeErr || e == kNothingToDoErr; }

// The callback runs once per selected audio track and just raises the flag through its argument,
// so with no such track the flag stays false.
bool AnySelectedAudioTrack()
{
    bool any = false;
    ForEachSelectedAudioTrack([](void* arg) { *static_cast<bool*>(arg) = true; }, &any);
    return any;
}

// ---- Normalize ---------------------------------------------------------------------------------

struct NormalizeDialogState {
    // The dialog shows peaks * 100 / fullScale. NormalizeCommand passes fractions with a fullScale
    // of 1, so a peak of 0.5 is shown as 50.
    double peaks[2] = {};
    double fullScale = 1;
    SInt32 channels = 1;
    bool group = false;
    UInt8 percent = 100;
    bool independent = false;
};

enum : int { kNormPeaks = 3, kNormPercent = 4, kNormIndependent = 5 };

// The state pointer comes from BeginDialogProc; while there is none, FALSE leaves the message to
// the system's default handling. The state is written back when the dialog ends with OK.
INT_PTR CALLBACK NormalizeProc(HWND d, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* s = static_cast<NormalizeDialogState*>(BeginDialogProc(d, message, wparam, lparam));
    if (!s) return FALSE;
    if (message == WM_INITDIALOG) {
        SetWindowTextA(d, s->group ? "Group Normalize" : "Normalize");
        // Pascal strings: byte 0 holds the length and the characters follow without a terminator.
        // Both are filled even for a mono track, whose second peak stays at 0.
        Str255 a{}, b{};
        for (int i = 0; i < 2; ++i) {
            char text[32];
            std::snprintf(text, sizeof text, "%.0f", s->peaks[i] * 100 / s->fullScale);
            StringPtr out = i == 0 ? a : b;
            out[0] = static_cast<UInt8>(std::strlen(text));
            std::memcpy(out + 1, text, out[0]);
        }
        SetParamText(a, b, nullptr, nullptr);
        ApplyParamText(d, kNormPeaks);
        SetDlgItemInt(d, kNormPercent, s->percent, FALSE);
        SetDlgItemCheck(d, kNormIndependent, s->independent);
        EnableWindow(GetDlgItem(d, kNormIndependent), s->channels == 2);
        return TRUE;
    }
    if (message == WM_COMMAND)
        return EndOnOkOrCancel(d, wparam, [&] {
            // GetDlgItemInt gives 0 for an empty or non-numeric field, which the clamp turns into
            // 1. The lower limit matters because the group path of NormalizeCommand divides by
            // this value; the upper limit of 200 still fits a UInt8.
            s->percent = static_cast<UInt8>(std::clamp<UINT>(GetDlgItemInt(d, kNormPercent, nullptr, FALSE), 1, 200));
            // The box may still be checked while it is disabled, so the channel count is tested
            // again here.
            s->independent = IsDlgItemChecked(d, kNormIndependent) && s->channels == 2;
        });
    return FALSE;
}

// Collects the result of MeasureTrack over several tracks. The peaks are fractions of full scale,
// so fullScale stays 1; measured tells a selection of zero samples from one where no track could
// be measured.
struct GroupPeaks {
    double peaks[2] = {};
    double fullScale = 1;
    SInt32 channels = 1;
    OSErr error = noErr;
    bool measured = false;
};

void MeasureTrack(void* arg)
{
    auto* g = static_cast<GroupPeaks*>(arg);
    double p[2] = {}, fs = 1;
    SInt32 ch = 1;
    // No track is passed: the measuring works on the track that the selection walk has made
    // current.
    const OSErr e = MeasureSelectionPeaks(p, &fs, &ch);
    if (e != noErr) {
        // The first real error is kept for the caller, which then gives up. A silent result just
        // leaves this track out of the peaks.
        if (g->error == noErr && !IsSilentResult(e)) g->error = e;
        return;
    }
    // Peaks as fractions of full scale, so tracks of other depths compare.
    g->peaks[0] = std::max(g->peaks[0], p[0] / fs);
    g->peaks[1] = std::max(g->peaks[1], p[1] / fs);
    // The highest channel count wins, so a single stereo track among mono ones is enough to enable
    // the independent option.
    g->channels = std::max(g->channels, ch);
    g->measured = true;
}

// ---- Running a command on the selected tracks ------------------------------------------------

struct TrackRun {
    // What RunOnTrack shares between tracks: the work for the current track, the first result
    // worth keeping, and whether at least one track succeeded. A silent result in first gives way
    // to a later failure.
    std::function<OSErr()> work;
    OSErr first = noErr;
    bool changed = false;
};

void RunOnTrack(void* arg)
{
    auto* run = static_cast<TrackRun*>(arg);
    // The walk has no early exit, so after a real error the callback returns at once for the
    // remaining tracks. Example: success, nothing to do, disk error, fourth track gives changed =
    // true, first = the disk error, and the fourth track untouched.
    if (run->first != noErr && !IsSilentResult(run->first)) return;
    const OSErr e = run->work();
    if (e == noErr) run->changed = true;
    else if (run->first == noErr || IsSilentResult(run->first)) run->first = e;
}

// BeginAudioUndo is handed over as a plain function without arguments, so the kind of the step
// travels through this variable. It has to be set before the undo call that takes the function.
SInt32 gUndoKind = 0;
void BeginAudioUndo() { BeginUndoTask(gUndoKind); }

// One undoable step over the selected tracks; the first error is reported (not the silent ones).
void RunUndoable(SInt32 undoKind, std::function<OSErr()> work)
{
    gUndoKind = undoKind;
    // Without an undo step nothing is edited and the document isn't marked dirty.
    if (!DoUndoableTrackEdit(BeginAudioUndo)) return;
    MarkDocumentDirty();
    TrackRun run{std::move(work)};
    ForEachSelectedAudioTrack(RunOnTrack, &run);
    // Nothing changed: the step is taken back, so Undo offers the one before it.
    if (!run.changed) DiscardCurrentUndoRecord(true);
    // The redraw also follows a failure, since tracks handled before the error keep their edits
    // and their undo step. The error is reported last, when the windows already show the result.
    RedrawSequenceWindowAndLanes();
    RedrawTracksWindow();
    FinishEditCommand();
    if (run.first != noErr && !IsSilentResult(run.first)) ReportError(run.first);
}

// Measures first, then asks, then edits. The single form lets NormalizeTrack work out the gain of
// each track; the group form computes one pair of ratios here and applies it to the selected
// tracks.
void NormalizeCommand(bool group)
{
    NormalizeDialogState s;
    s.group = group;
    s.percent = gAudioEditSettings.normalizePercent;
    s.independent = gAudioEditSettings.normalizeIndependent;
    GroupPeaks g;
    if (group) {
        ForEachSelectedAudioTrack(MeasureTrack, &g);
    } else {
        // The dialog shows the peaks of the first selected track; each track is scaled by its own.
        struct First {
            GroupPeaks* g;
        } first{&g};
        ForEachSelectedAudioTrack(
            [](void* arg) {
                auto* f = static_cast<First*>(arg);
                // measured stays false after a track with a silent result, so the peaks shown come
                // from the first track that could be measured, which need not be the first one
                // selected.
                if (!f->g->measured) MeasureTrack(f->g);
            },
            &first);
    }
    if (g.error != noErr) {
        ReportError(g.error);
        return;
    }
    // No track had anything to measure and none failed: the command ends without a dialog or a
    // message.
    if (!g.measured) return;
    s.peaks[0] = g.peaks[0];
    s.peaks[1] = g.peaks[1];
    s.fullScale = 1;
    s.channels = g.channels;
    if (RunModalDialog(kNormalizeDialog, NormalizeProc, &s) != IDOK) return;
    gAudioEditSettings.normalizePercent = s.percent;
    gAudioEditSettings.normalizeIndependent = s.independent;
    if (!group) {
        // Capturing s by reference works because RunUndoable finishes the work before it returns;
        // s lives on this function's stack.
        RunUndoable(kUndoNormalize, [&] { return NormalizeTrack(s.percent, s.independent); });
        return;
    }
    // Every track by the same step, from the loudest peaks of all of them.
    double r[2] = {g.peaks[0] * 100 / s.percent, g.peaks[1] * 100 / s.percent};
    // r is the peak divided by the wanted level. Peaks of 0.2 and 0.25 at 50 percent give 0.4 and
    // 0.5; linked channels both take 0.5, which keeps the balance between left and right.
    if (!s.independent) r[0] = r[1] = std::max(r[0], r[1]);
    // A ratio of 1 means the peak already reaches the wanted level, such as a peak of 0.8 at 80
    // percent. That, or two channels of pure zeros, ends the command before an undo step is made.
    if (r[0] >= 1.0 || r[1] >= 1.0 || (r[0] <= 0 && r[1] <= 0)) return;
    RunUndoable(kUndoNormalize, [&] {
        double fs = 1, p[2];
        SInt32 ch = 1;
        // Measured again just for this track's full scale; the peaks in p aren't used. The shared
        // ratio has to be turned back into the track's own sample units: 0.5 at a full scale of
        // 32768 becomes 16384. A track with nothing to measure returns its silent result and is
        // passed over.
        if (OSErr e = MeasureSelectionPeaks(p, &fs, &ch)) return e;
        const double d[2] = {fs * r[0], fs * r[1]};
        return NormalizeTrackTo(d);
    });
}

// ---- Scale Amplitude -------------------------------------------------------------------------

enum : int { kScalePercent = 3 };

// The state is the bare percentage. An empty field reads as 0 and is stored as 1; the upper limit
// is 500.
INT_PTR CALLBACK ScaleProc(HWND d, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* percent = static_cast<SInt32*>(BeginDialogProc(d, message, wparam, lparam));
    if (!percent) return FALSE;
    if (message == WM_INITDIALOG) {
        SetDlgItemInt(d, kScalePercent, static_cast<UINT>(*percent), FALSE);
        return TRUE;
    }
    if (message == WM_COMMAND)
        return EndOnOkOrCancel(d, wparam, [&] {
            *percent = static_cast<SInt32>(std::clamp<UINT>(GetDlgItemInt(d, kScalePercent, nullptr, FALSE), 1, 500));
        });
    return FALSE;
}

// ---- Fade --------------------------------------------------------------------------------------

enum : int {
    // Both radio groups have consecutive item numbers, so a setting is the item less the first of
    // its group: fadeHow 0 is in, 1 is out, 2 is the specified range. Renumbering the items would
    // change the meaning of the stored settings.
    kFadeExp1 = 3, kFadeExp2 = 4, kFadeLinear = 5,
    kFadeIn = 6, kFadeOut = 7, kFadeSpecify = 8,
    kFadeFrom = 9, kFadeTo = 10,
};

void EnableFadeFields(HWND d)
{
    const bool on = IsDlgItemChecked(d, kFadeSpecify);
    EnableWindow(GetDlgItem(d, kFadeFrom), on);
    EnableWindow(GetDlgItem(d, kFadeTo), on);
}

INT_PTR CALLBACK FadeProc(HWND d, UINT message, WPARAM wparam, LPARAM lparam)
{
    // The state is the settings record itself, not a copy, so the fields must not be written
    // before OK.
    auto* s = static_cast<AudioEditSettings*>(BeginDialogProc(d, message, wparam, lparam));
    if (!s) return FALSE;
    if (message == WM_INITDIALOG) {
        CheckRadioButton(d, kFadeExp1, kFadeLinear, kFadeExp1 + s->fadeType);
        CheckRadioButton(d, kFadeIn, kFadeSpecify, kFadeIn + s->fadeHow);
        SetDlgItemInt(d, kFadeFrom, static_cast<UINT>(s->fadeFrom), FALSE);
        SetDlgItemInt(d, kFadeTo, static_cast<UINT>(s->fadeTo), FALSE);
        EnableFadeFields(d);
        return TRUE;
    }
    if (message == WM_COMMAND) {
        const int item = LOWORD(wparam);
        // A click on one of these buttons just updates which fields can be edited; the choice
        // itself is read from the buttons on OK.
        if (item >= kFadeIn && item <= kFadeSpecify) {
            EnableFadeFields(d);
            return TRUE;
        }
        return EndOnOkOrCancel(d, wparam, [&] {
            for (int i = 0; i < 3; ++i)
                if (IsDlgItemChecked(d, kFadeExp1 + i)) s->fadeType = static_cast<SInt16>(i);
            for (int i = 0; i < 3; ++i)
                if (IsDlgItemChecked(d, kFadeIn + i)) s->fadeHow = static_cast<SInt16>(i);
            // Read even when the fields are disabled, so the typed range is there again next time;
            // AudioMenuCommand ignores it for a plain fade in or out. The range starts at 1, so a
            // level of 0 comes from the plain fades alone.
            s->fadeFrom = static_cast<float>(std::clamp<UINT>(GetDlgItemInt(d, kFadeFrom, nullptr, FALSE), 1, 500));
            s->fadeTo = static_cast<float>(std::clamp<UINT>(GetDlgItemInt(d, kFadeTo, nullptr, FALSE), 1, 500));
        });
    }
    return FALSE;
}

// ---- Define Silence ----------------------------------------------------------------------------

enum : int { kSilenceDb = 3, kSilenceSpacing = 4, kSilenceSlider = 5 };

// magnitude is a linear level where 1.0 is full scale. filling is set while the code itself writes
// the dB field, to tell that change from typing.
struct SilenceDialogState {
    double magnitude = 0;
    float spacing = 0.15f;
    bool filling = false;
};

// Slider position for a level: the eighth root spreads the quiet levels over the travel, and the
// scale is reversed because a vertical slider has its minimum at the top. Level 1.0 gives 0, level
// 0 gives 32767, and 1/256 (root 0.5) gives 16384.
int SliderOf(double magnitude) { return static_cast<int>(std::lround(32767 - std::pow(magnitude, 0.125) * 32767)); }

void ShowDb(HWND d, SilenceDialogState* s)
{
    char text[32];
    FormatDb(s->magnitude, text, sizeof text);
    // Setting the text sends EN_CHANGE before the call returns. Without the flag the handler would
    // move the slider to the rounded dB value while the user is still dragging it.
    s->filling = true;
    SetDlgItemTextA(d, kSilenceDb, text);
    s->filling = false;
}

double TypedMagnitude(HWND d)
{
    char text[64] = "";
    GetDlgItemTextA(d, kSilenceDb, text, sizeof text);
    // This test has to come before atof, which finds no number in such text and returns 0; 0 dB is
    // full scale, the opposite of no level.
    if (std::strstr(text, "oo")) return 0;
    const double db = std::atof(text);
    const double m = DbToMagnitude(db);
    // An entry of 0 dB or more stands for full scale; "-oo" (and 1.0 typed as a level) for none.
    return m >= 1.0 && db > 0 ? 0 : m;
}

INT_PTR CALLBACK DefineSilenceProc(HWND d, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* s = static_cast<SilenceDialogState*>(BeginDialogProc(d, message, wparam, lparam));
    if (!s) return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        ShowDb(d, s);
        SetDlgItemFloat(d, kSilenceSpacing, s->spacing);
        // The range travels in two 16-bit halves of one parameter, so 32767 is the largest end
        // that stays positive as a signed word.
        SendDlgItemMessageA(d, kSilenceSlider, TBM_SETRANGE, TRUE, MAKELPARAM(0, 32767));
        SendDlgItemMessageA(d, kSilenceSlider, TBM_SETPOS, TRUE, SliderOf(s->magnitude));
        return TRUE;
    case WM_VSCROLL: {
        const LRESULT pos = SendDlgItemMessageA(d, kSilenceSlider, TBM_GETPOS, 0, 0);
        // The inverse of SliderOf. Halfway down, 0.5 to the eighth power is about 0.0039, or
        // roughly -48 dB.
        s->magnitude = std::pow((32767.0 - static_cast<double>(pos)) / 32767.0, 8.0);
        ShowDb(d, s);
        return TRUE;
    }
    case WM_COMMAND:
        // Typing moves the slider but leaves s->magnitude alone; the field is read again on OK.
        if (HIWORD(wparam) == EN_CHANGE && LOWORD(wparam) == kSilenceDb) {
            if (!s->filling) SendDlgItemMessageA(d, kSilenceSlider, TBM_SETPOS, TRUE, SliderOf(TypedMagnitude(d)));
            return TRUE;
        }
        return EndOnOkOrCancel(d, wparam, [&] {
            // The text decides, not the slider: after a drag the stored level is the one shown in
            // the field, with its rounding.
            s->magnitude = TypedMagnitude(d);
            s->spacing = static_cast<float>(std::max(0.0, GetDlgItemFloat(d, kSilenceSpacing)));
        });
    default: return FALSE;
    }
}

void DefineSilenceCommand()
{
    // The loudest sample of the selection over all selected tracks, as a fraction of full scale.
    GroupPeaks g;
    ForEachSelectedAudioTrack(MeasureTrack, &g);
    if (g.error != noErr) {
        ReportError(g.error);
        return;
    }
    SilenceDialogState s;
    // The dialog opens with the measured peak, so selecting a stretch of background noise and
    // pressing OK makes its loudest sample the threshold. With no track measured, which is
    // possible because AudioMenuCommand lets this item through without a selection, the last
    // threshold is offered.
    s.magnitude = g.measured ? std::max(g.peaks[0], g.peaks[1]) : gAudioEditSettings.silenceThreshold;
    s.spacing = gAudioEditSettings.silenceSpacing;
    if (RunModalDialog(kDefineSilenceDialog, DefineSilenceProc, &s) != IDOK) return;
    // Remove Silence and Extract Timing read this setting without asking again.
    gAudioEditSettings.silenceThreshold = static_cast<float>(s.magnitude);
    gAudioEditSettings.silenceSpacing = s.spacing;
    // "Mix Until Silence" listens for the same level.
    gRenderSettings.silenceThreshold = std::max(static_cast<float>(s.magnitude), kLowestSilenceThreshold);
}

// ---- Create Gaps -------------------------------------------------------------------------------

enum : int {
    kGapTimeRadio = 3, kGapTime = 4, kGapSyncRadio = 5, kGapSyncNote = 6,
    kGapRatio = 7, kGapFade = 8, kGapPreserve = 9,
};

// s points to the stored settings, which OK changes directly. sync and note live just as long as
// the dialog: what is kept of them is the gap time in seconds.
struct GapDialogState {
    AudioEditSettings* s;
    bool sync = false;
    SInt16 note = 2;  // 0 whole .. 5 a 32nd
};

// The order is the note index: entry n is 1/2^n of a whole note, the same rule NoteSeconds
// computes with.
const char* const kNoteNames[] = {"Whole", "Half", "Quarter", "Eighth", "Sixteenth", "32nd"};

// The seconds of a note value at the tempo where the selection starts.
float NoteSeconds(SInt16 note)
{
    ConductorState state;
    // SetMeterAt leaves its answer in the global gConductorState, which therefore stays at this
    // position after the call. The tick is raised to at least 1.
    SetMeterAt(std::max<SInt32>(1, SInt32(gSelectionStart.tick)));
    state = gConductorState;
    // The tempo is held in tenths of a beat per minute; the minimum of 1 keeps a zero tempo from
    // becoming a division by zero below.
    const double bpm = std::max<UInt32>(state.tempo, 1) / 10.0;
    // One beat is a quarter, so a whole note lasts four. At a tempo of 1200 (120 BPM) a quarter,
    // index 2, gives 60 / 120 * 4 / 4 = 0.5 seconds.
    return static_cast<float>(60.0 / bpm * 4.0 / std::ldexp(1.0, note));
}

INT_PTR CALLBACK CreateGapsProc(HWND d, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* g = static_cast<GapDialogState*>(BeginDialogProc(d, message, wparam, lparam));
    if (!g) return FALSE;
    if (message == WM_INITDIALOG) {
        CheckRadioButton(d, kGapTimeRadio, kGapSyncRadio, g->sync ? kGapSyncRadio : kGapTimeRadio);
        SetDlgItemFloat(d, kGapTime, g->s->gapTime);
        for (const char* n : kNoteNames) SendDlgItemMessageA(d, kGapSyncNote, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n));
        SendDlgItemMessageA(d, kGapSyncNote, CB_SETCURSEL, static_cast<WPARAM>(g->note), 0);
        SetDlgItemInt(d, kGapRatio, g->s->thruSilenceRatio, FALSE);
        SetDlgItemInt(d, kGapFade, g->s->fadeEdges, FALSE);
        SetDlgItemCheck(d, kGapPreserve, g->s->preserveRatio);
        return TRUE;
    }
    if (message == WM_COMMAND)
        return EndOnOkOrCancel(d, wparam, [&] {
            g->sync = IsDlgItemChecked(d, kGapSyncRadio);
            const LRESULT sel = SendDlgItemMessageA(d, kGapSyncNote, CB_GETCURSEL, 0, 0);
            // The combo box returns -1 when nothing is chosen, which becomes 0, the whole note.
            g->note = static_cast<SInt16>(std::clamp<LRESULT>(sel, 0, 5));
            const float typed = static_cast<float>(GetDlgItemFloat(d, kGapTime));
            // The limit of one second holds for synced gaps too: a half note at 60 BPM would last
            // 2 seconds and is cut to 1.
            g->s->gapTime = std::clamp(g->sync ? NoteSeconds(g->note) : typed, 0.0f, 1.0f);
            g->s->thruSilenceRatio = static_cast<UInt8>(std::min<UINT>(GetDlgItemInt(d, kGapRatio, nullptr, FALSE), 100));
            g->s->fadeEdges = static_cast<UInt8>(std::min<UINT>(GetDlgItemInt(d, kGapFade, nullptr, FALSE), 50));
            g->s->preserveRatio = IsDlgItemChecked(d, kGapPreserve);
        });
    return FALSE;
}

// ---- Extract Timing --------------------------------------------------------------------------

void ExtractTimingCommand()
{
    // The notes go to the first selected MIDI track, else to a new track.
    UInt32 destination = gCurrentSection ? gCurrentSection->trackCount : 0;
    // i is a position in the section's list, while the selection and the destination use the
    // record's own number. Without a match the destination keeps the track count.
    for (UInt16 i = 0; gCurrentSection && i < gCurrentSection->trackCount; ++i) {
        const TrackRecord* t = GetNthTrackRecord(i);
        if (t && t->kind == 0 && TrackSetContains(gTrackSelection, t->number)) {
            destination = t->number;
            break;
        }
    }
    // Set before the undo call, as in RunUndoable. This command has its own sequence because it
    // takes a time edit step and writes to a destination track besides reading the selected ones.
    gUndoKind = 9;  // "Extract"
    if (!DoUndoableTimeEdit(BeginAudioUndo)) return;
    MarkDocumentDirty();
    struct Run {
        UInt32 destination;
        OSErr first = noErr;
    } run{destination};
    ForEachSelectedAudioTrack(
        [](void* arg) {
            auto* r = static_cast<Run*>(arg);
            // The same rule as in RunOnTrack: a real error stops the remaining tracks, a silent
            // one doesn't.
            if (r->first != noErr && !IsSilentResult(r->first)) return;
            const OSErr e = ExtractTimingTrack(r->destination, gAudioEditSettings.silenceThreshold);
            if (e != noErr) r->first = e;
        },
        &run);
    // The walk has moved the current track, so the destination is selected before the length is
    // recalculated, a call that names no track.
    SelectTrackNumber(run.destination);
    SelectTrackForEditing(static_cast<UInt8>(run.destination), true);
    RecalcTrackLength(true);
    RedrawSequenceWindowAndLanes();
    RedrawTracksWindow();
    FinishEditCommand();
    if (run.first != noErr && !IsSilentResult(run.first)) ReportError(run.first);
}

// ---- Cross Fade --------------------------------------------------------------------------------

constexpr SInt16 kCrossFadeDialog = 565;
enum : int {
    kCrossOutPicture = 3, kCrossInPicture = 4,
    kCrossLinear = 5, kCrossExp1 = 6, kCrossExp2 = 7,
    kCrossOutReverse = 8, kCrossInReverse = 9,
};

// Index 0 is the fade out and index 1 the fade in throughout, for the exponents, the reverse
// flags, the pictures and chosen.
struct CrossFadeState {
    double exponent[2] = {1.0, 1.0};  // fade out, fade in
    bool reverse[2] = {false, false};
    int chosen = 0;                   // the picture a clicked curve button goes to
    int dragged = 0;                  // the curve button being dragged, 0 none
};

constexpr UINT_PTR kCurveDragTimer = 1;

// The exponent bends the level curve: at half level, 2.0 gives 0.25 (slow start) and 0.5 gives
// about 0.71 (fast start), while 1.0 is a straight line.
double CurveExponent(int button) { return button == kCrossLinear ? 1.0 : button == kCrossExp1 ? 2.0 : 0.5; }

// Paints one picture: white ground, a blue frame when it is the chosen one and a grey one
// otherwise, then the curve as 40 line segments inside a 4-pixel margin.
void DrawCurve(const DRAWITEMSTRUCT* item, const CrossFadeState& s, int which)
{
    HDC dc = item->hDC;
    const RECT r = item->rcItem;
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &r, white);
    DeleteObject(white);
    HBRUSH frame = CreateSolidBrush(which == s.chosen ? RGB(0, 90, 200) : RGB(128, 128, 128));
    FrameRect(dc, &r, frame);
    DeleteObject(frame);
    HPEN pen = CreatePen(0, 2, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(dc, pen);
    const int w = r.right - r.left - 8, h = r.bottom - r.top - 8;
    std::vector<POINT> points;
    for (int i = 0; i <= 40; ++i) {
        const double t = i / 40.0;
        const double l = which == 0 ? 1 - t : t;
        // Reversing applies the exponent to the distance from full level, which bends the curve to
        // the other side: with exponent 2, half level gives 0.75 instead of 0.25. The end points 0
        // and 1 stay where they are.
        const double g = s.reverse[which] ? 1 - std::pow(1 - l, s.exponent[which]) : std::pow(l, s.exponent[which]);
        // Screen rows count downwards, so the gain is subtracted from 1 to put full level at the
        // top.
        points.push_back({static_cast<LONG>(r.left + 4 + t * w), static_cast<LONG>(r.top + 4 + (1 - g) * h)});
    }
    Polyline(dc, points.data(), static_cast<int>(points.size()));
    // The old pen goes back first, because a pen must not be deleted while it is selected into a
    // device context.
    SelectObject(dc, old);
    DeleteObject(pen);
}

INT_PTR CALLBACK CrossFadeProc(HWND d, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* s = static_cast<CrossFadeState*>(BeginDialogProc(d, message, wparam, lparam));
    if (!s) return FALSE;
    // Both pictures are redrawn together, since a new choice changes the frame of the one gaining
    // it and of the one losing it.
    auto redraw = [d] {
        InvalidateRect(GetDlgItem(d, kCrossOutPicture), nullptr, TRUE);
        InvalidateRect(GetDlgItem(d, kCrossInPicture), nullptr, TRUE);
    };
    switch (message) {
    case WM_INITDIALOG:
        SetDlgItemCheck(d, kCrossOutReverse, s->reverse[0]);
        SetDlgItemCheck(d, kCrossInReverse, s->reverse[1]);
        return TRUE;
    case WM_TIMER: {
        // A curve button dragged onto a picture gives it its curve where the button is let go.
        if (wparam != kCurveDragTimer || (GetAsyncKeyState(VK_LBUTTON) & 0x8000)) return TRUE;
        // The timer polls the mouse because the pressed button holds the mouse capture, so the
        // dialog itself gets no message for the release. It is stopped at the first tick that
        // finds the button up.
        KillTimer(d, kCurveDragTimer);
        POINT at{};
        GetCursorPos(&at);
        for (int which = 0; which < 2 && s->dragged; ++which) {
            RECT r{};
            // Window rectangle and cursor position are both in screen coordinates, so they compare
            // directly. A release outside both pictures changes nothing.
            GetWindowRect(GetDlgItem(d, which == 0 ? kCrossOutPicture : kCrossInPicture), &r);
            if (!PtInRect(&r, at)) continue;
            s->exponent[which] = CurveExponent(s->dragged);
            s->chosen = which;
            redraw();
        }
        s->dragged = 0;
        return TRUE;
    }
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
        if (!item || (item->CtlID != kCrossOutPicture && item->CtlID != kCrossInPicture)) return FALSE;
        DrawCurve(item, *s, item->CtlID == kCrossOutPicture ? 0 : 1);
        return TRUE;
    }
    case WM_COMMAND: {
        const int item = LOWORD(wparam);
        if (item == kCrossOutPicture || item == kCrossInPicture) {
            s->chosen = item == kCrossOutPicture ? 0 : 1;
            redraw();
            return TRUE;
        }
        if (item >= kCrossLinear && item <= kCrossExp2) {
            // Focus can also arrive by keyboard, so the mouse button is tested before a drag
            // begins. An ordinary click starts one as well; it ends over the button itself, hits
            // no picture, and the click notification below does the work.
            if (HIWORD(wparam) == BN_SETFOCUS) {
                // A press on the button: it may be dragged onto a picture.
                if (GetAsyncKeyState(VK_LBUTTON) & 0x8000) {
                    s->dragged = item;
                    SetTimer(d, kCurveDragTimer, 30, nullptr);
                }
                return TRUE;
            }
            // Other notifications, such as losing the focus, carry the same item number and must
            // not assign a curve.
            if (HIWORD(wparam) != BN_CLICKED) return TRUE;
            s->exponent[s->chosen] = CurveExponent(item);
            redraw();
            return TRUE;
        }
        if (item == kCrossOutReverse || item == kCrossInReverse) {
            s->reverse[item == kCrossOutReverse ? 0 : 1] = IsDlgItemChecked(d, item);
            redraw();
            return TRUE;
        }
        // Nothing is left to read on OK, as the state follows the clicks; CrossFadeCommand drops
        // it unless the result is IDOK.
        return EndOnOkOrCancel(d, wparam, [] {});
    }
    default: return FALSE;
    }
}

void CrossFadeCommand()
{
    AudioEditSettings& a = gAudioEditSettings;
    // A copy, not the settings themselves, because the dialog changes its state with each click
    // and a cancel has to leave the settings as they were.
    CrossFadeState s;
    s.exponent[0] = a.crossOutExponent;
    s.exponent[1] = a.crossInExponent;
    s.reverse[0] = a.crossOutReverse;
    s.reverse[1] = a.crossInReverse;
    if (RunModalDialog(kCrossFadeDialog, CrossFadeProc, &s) != IDOK) return;
    a.crossOutExponent = s.exponent[0];
    a.crossInExponent = s.exponent[1];
    a.crossOutReverse = s.reverse[0];
    a.crossInReverse = s.reverse[1];
    RunUndoable(kUndoCrossFade, [=] { return CrossFadeTrack(s.exponent[0], s.reverse[0], s.exponent[1], s.reverse[1]); });
}

// ---- Split Stereo ------------------------------------------------------------------------------

void SplitStereoCommand()
{
    // The tracks first: the split adds tracks to the list it would walk.
    std::vector<UInt32> numbers;
    ForEachSelectedAudioTrack([](void* arg) { static_cast<std::vector<UInt32>*>(arg)->push_back(gCurrentTrackNumber); },
                              &numbers);
    gUndoKind = kUndoSplitStereo;
    // Undo takes the new tracks away again.
    if (DoUndoableEditAllTracks(BeginAudioUndo) != noErr) return;
    MarkDocumentDirty();
    // SplitStereoTrack takes no track and the loop moves the current one, so the user's track is
    // remembered here and selected again afterwards.
    const UInt32 saved = gCurrentTrackNumber;
    OSErr first = noErr;
    bool changed = false;
    for (UInt32 n : numbers) {
        SelectTrackNumber(n);
        const OSErr e = SplitStereoTrack();
        if (e == noErr) changed = true;
        else if (first == noErr) first = e;
        if (first != noErr && !IsSilentResult(first)) break;
    }
    SelectTrackNumber(saved);
    // As in RunUndoable, a step in which no track was split is taken back.
    if (!changed) DiscardCurrentUndoRecord(true);
    RedrawSequenceWindowAndLanes();
    RedrawTracksWindow();
    InvalidateTrackStateViews();
    FinishEditCommand();
    if (first != noErr && !IsSilentResult(first)) ReportError(first);
}

}  // namespace

void AudioMenuCommand(SInt16 item)
{
    // Define Silence (12) is let through without an audio track because it edits a setting and has
    // a stored threshold to fall back on.
    if (item != 12 && !AnySelectedAudioTrack()) {
        ReportError(kNoAudioTrackSelectedErr);
        return;
    }
    AudioEditSettings& s = gAudioEditSettings;
    switch (item) {
    case 1: NormalizeCommand(false); break;
    case 2: NormalizeCommand(true); break;
    case 4: RunUndoable(kUndoReverse, ReverseTrack); break;
    case 5: {
        // The dialog works on a copy; the setting is updated after OK, and the work captures the
        // value.
        SInt32 percent = s.scalePercent;
        if (RunModalDialog(kScaleDialog, ScaleProc, &percent) != IDOK) return;
        s.scalePercent = percent;
        RunUndoable(kUndoScale, [percent] { return ScaleTrack(percent); });
        break;
    }
    case 6: {
        if (RunModalDialog(kFadeDialog, FadeProc, &s) != IDOK) return;
        // The two plain fades have fixed ends, 0 to 100 percent for in and 100 to 0 for out; the
        // typed range counts just for the third choice.
        const float from = s.fadeHow == 0 ? 0.0f : s.fadeHow == 1 ? 100.0f : s.fadeFrom;
        const float to = s.fadeHow == 0 ? 100.0f : s.fadeHow == 1 ? 0.0f : s.fadeTo;
        const SInt16 type = s.fadeType;
        RunUndoable(kUndoFade, [=] { return FadeTrack(type, from, to); });
        break;
    }
    case 7: CrossFadeCommand(); break;
    case 8: RunUndoable(kUndoPhaseInvert, PhaseInvertTrack); break;
    case 10: SplitStereoCommand(); break;
    case 11: RunUndoable(kUndoCombine, CombineTrackRegions); break;
    case 12: DefineSilenceCommand(); break;
    case 13: {
        const float threshold = s.silenceThreshold, spacing = s.silenceSpacing;
        RunUndoable(kUndoRemoveSilence, [=] { return RemoveSilenceTrack(threshold, spacing); });
        break;
    }
    case 14: ExtractTimingCommand(); break;
    case 15: {
        // The dialog writes to the settings through g.s, so after OK they already hold the new
        // values, with a synced note converted to seconds. The locals below are copied into the
        // work.
        GapDialogState g{&s};
        if (RunModalDialog(kCreateGapsDialog, CreateGapsProc, &g) != IDOK) return;
        const float gap = s.gapTime;
        const UInt8 ratio = s.thruSilenceRatio, fade = s.fadeEdges;
        const bool preserve = s.preserveRatio;
        RunUndoable(kUndoGap, [=] { return CreateGapsTrack(gap, ratio, fade, preserve); });
        break;
    }
    default: break;
    }
}
