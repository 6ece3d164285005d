/*
 * Declares a C-style interface in which a program opens a device by number, gets a handle and
 * passes it to the later calls, while events arrive through the callback chosen at open. Long data
 * travels in caller-owned MIDIHDR buffers: prepare one, hand it over with midiOutLongMsg or
 * midiInAddBuffer, wait for its done message, then unprepare it. Until it comes back, the header
 * and its data must stay in place. For input, queue buffers before midiInStart, and call
 * midiInReset before midiInClose, which refuses to close while buffers are queued.
 */
#pragma once
// The multimedia layer: the multimedia timer and the MIDI input and output devices, with the
// calls, structures, messages and result codes of the Windows multimedia interface.
//
// Devices come from the backends configured in platform/winmm/WinMMControl.h (JACK MIDI, the
// ALSA sequencer, an in-process loopback). Callbacks never run on a backend's real-time thread:
// MIDI callbacks run on the layer's one callback thread, timer callbacks on the timer thread.
// Unlike on Windows, the MIDI functions may be called from inside a MIDI callback.

#include "platform/win32/WinTypes.h"

using MMRESULT = UINT;
using MMVERSION = UINT;

VELTO_DECLARE_HANDLE(HMIDIIN);
VELTO_DECLARE_HANDLE(HMIDIOUT);
VELTO_DECLARE_HANDLE(HDRVR);
using LPHMIDIIN = HMIDIIN*;
using LPHMIDIOUT = HMIDIOUT*;

// Result codes.
constexpr MMRESULT MMSYSERR_BASE = 0;
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = MMSYSERR_BASE + 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = MMSYSERR_BASE + 2;
constexpr MMRESULT MMSYSERR_NOTENABLED = MMSYSERR_BASE + 3;
// Given when the device already has an open handle: a device takes one at a time.
constexpr MMRESULT MMSYSERR_ALLOCATED = MMSYSERR_BASE + 4;
constexpr MMRESULT MMSYSERR_INVALHANDLE = MMSYSERR_BASE + 5;
constexpr MMRESULT MMSYSERR_NODRIVER = MMSYSERR_BASE + 6;
constexpr MMRESULT MMSYSERR_NOMEM = MMSYSERR_BASE + 7;
constexpr MMRESULT MMSYSERR_NOTSUPPORTED = MMSYSERR_BASE + 8;
constexpr MMRESULT MMSYSERR_BADERRNUM = MMSYSERR_BASE + 9;
constexpr MMRESULT MMSYSERR_INVALFLAG = MMSYSERR_BASE + 10;
constexpr MMRESULT MMSYSERR_INVALPARAM = MMSYSERR_BASE + 11;
constexpr MMRESULT MMSYSERR_HANDLEBUSY = MMSYSERR_BASE + 12;
constexpr MMRESULT MMSYSERR_LASTERROR = MMSYSERR_BASE + 21;

// General, MIDI and timer codes occupy separate ranges, so one MMRESULT tells its group; zero
// means success in each.
constexpr MMRESULT MIDIERR_BASE = 64;
constexpr MMRESULT MIDIERR_UNPREPARED = MIDIERR_BASE + 0;
constexpr MMRESULT MIDIERR_STILLPLAYING = MIDIERR_BASE + 1;
constexpr MMRESULT MIDIERR_NOMAP = MIDIERR_BASE + 2;
// midiOutLongMsg gives this when too many headers are still out; the header stays with the caller,
// who can send it again after a MOM_DONE.
constexpr MMRESULT MIDIERR_NOTREADY = MIDIERR_BASE + 3;
constexpr MMRESULT MIDIERR_NODEVICE = MIDIERR_BASE + 4;
constexpr MMRESULT MIDIERR_INVALIDSETUP = MIDIERR_BASE + 5;
constexpr MMRESULT MIDIERR_BADOPENMODE = MIDIERR_BASE + 6;
constexpr MMRESULT MIDIERR_DONT_CONTINUE = MIDIERR_BASE + 7;
constexpr MMRESULT MIDIERR_LASTERROR = MIDIERR_BASE + 7;

constexpr MMRESULT TIMERR_BASE = 96;
constexpr MMRESULT TIMERR_NOERROR = 0;
constexpr MMRESULT TIMERR_NOCANDO = TIMERR_BASE + 1;
constexpr MMRESULT TIMERR_STRUCT = TIMERR_BASE + 33;

// Callback messages (the MIDI callback's uMsg; the message posted to a callback window).
constexpr UINT MM_MIM_OPEN = 0x3C1;
constexpr UINT MM_MIM_CLOSE = 0x3C2;
constexpr UINT MM_MIM_DATA = 0x3C3;
constexpr UINT MM_MIM_LONGDATA = 0x3C4;
constexpr UINT MM_MIM_ERROR = 0x3C5;
constexpr UINT MM_MIM_LONGERROR = 0x3C6;
constexpr UINT MM_MOM_OPEN = 0x3C7;
constexpr UINT MM_MOM_CLOSE = 0x3C8;
constexpr UINT MM_MOM_DONE = 0x3C9;
constexpr UINT MM_MIM_MOREDATA = 0x3CC;

constexpr UINT MIM_OPEN = MM_MIM_OPEN;
constexpr UINT MIM_CLOSE = MM_MIM_CLOSE;
// dw1 packs the message with the status in the low byte, so 90 3C 40 arrives as 0x00403C90; dw2 is
// milliseconds since midiInStart.
constexpr UINT MIM_DATA = MM_MIM_DATA;
constexpr UINT MIM_LONGDATA = MM_MIM_LONGDATA;
constexpr UINT MIM_ERROR = MM_MIM_ERROR;
constexpr UINT MIM_LONGERROR = MM_MIM_LONGERROR;
constexpr UINT MIM_MOREDATA = MM_MIM_MOREDATA;
constexpr UINT MOM_OPEN = MM_MOM_OPEN;
constexpr UINT MOM_CLOSE = MM_MOM_CLOSE;
constexpr UINT MOM_DONE = MM_MOM_DONE;

// Callback kinds of midiInOpen and midiOutOpen (fdwOpen).
constexpr DWORD CALLBACK_TYPEMASK = 0x00070000;
constexpr DWORD CALLBACK_NULL = 0x00000000;
// A window gets the handle as wParam and dw1 as lParam; dw2, the input time, does not reach it.
constexpr DWORD CALLBACK_WINDOW = 0x00010000;
constexpr DWORD CALLBACK_TASK = 0x00020000;
constexpr DWORD CALLBACK_THREAD = CALLBACK_TASK;
// Kinds are values in a field, not separate bits: this one contains the bits of CALLBACK_WINDOW
// and CALLBACK_TASK, so mask first and compare the whole value.
constexpr DWORD CALLBACK_FUNCTION = 0x00030000;
constexpr DWORD CALLBACK_EVENT = 0x00050000;
constexpr DWORD MIDI_IO_STATUS = 0x00000020;

// MIDIHDR.dwFlags.
constexpr DWORD MHDR_DONE = 0x00000001;
constexpr DWORD MHDR_PREPARED = 0x00000002;
// Set while the layer holds the header; unpreparing or queuing it again is then refused with
// MIDIERR_STILLPLAYING.
constexpr DWORD MHDR_INQUEUE = 0x00000004;
constexpr DWORD MHDR_ISSTRM = 0x00000008;

constexpr UINT MAXPNAMELEN = 32;

// MIDIOUTCAPS.wTechnology.
constexpr WORD MOD_MIDIPORT = 1;
constexpr WORD MOD_SYNTH = 2;
constexpr WORD MOD_SQSYNTH = 3;
constexpr WORD MOD_FMSYNTH = 4;
constexpr WORD MOD_MAPPER = 5;
constexpr WORD MOD_WAVETABLE = 6;
constexpr WORD MOD_SWSYNTH = 7;

struct MIDIHDR {
    LPSTR lpData;
    // Capacity for input, where 0 is refused; for output, the number of bytes to send.
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    DWORD_PTR dwUser;
    DWORD dwFlags;
    MIDIHDR* lpNext;
    DWORD_PTR reserved;
    // The size check accepts headers that end just before this field, so code handling a caller's
    // header must not touch it or what follows.
    DWORD dwOffset;
    DWORD_PTR dwReserved[8];
};
using PMIDIHDR = MIDIHDR*;
using LPMIDIHDR = MIDIHDR*;

struct MIDIOUTCAPSA {
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    CHAR szPname[MAXPNAMELEN];
    WORD wTechnology;
    WORD wVoices;
    WORD wNotes;
    WORD wChannelMask;
    DWORD dwSupport;
};
using LPMIDIOUTCAPSA = MIDIOUTCAPSA*;

struct MIDIINCAPSA {
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    CHAR szPname[MAXPNAMELEN];
    DWORD dwSupport;
};
using LPMIDIINCAPSA = MIDIINCAPSA*;

struct TIMECAPS {
    UINT wPeriodMin;
    UINT wPeriodMax;
};
using LPTIMECAPS = TIMECAPS*;

// Callback functions. A MIDI callback is called with the HMIDIIN or HMIDIOUT it belongs to as
// its first argument.
using DRVCALLBACK = void CALLBACK(HDRVR hdrvr, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1,
                                  DWORD_PTR dw2);
using LPDRVCALLBACK = DRVCALLBACK*;
using MIDICALLBACK = DRVCALLBACK;
using LPMIDICALLBACK = MIDICALLBACK*;

using TIMECALLBACK = void CALLBACK(UINT uTimerID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1,
                                   DWORD_PTR dw2);
using LPTIMECALLBACK = TIMECALLBACK*;

// timeSetEvent's fuEvent.
constexpr UINT TIME_ONESHOT = 0x0000;
constexpr UINT TIME_PERIODIC = 0x0001;
constexpr UINT TIME_CALLBACK_FUNCTION = 0x0000;
constexpr UINT TIME_CALLBACK_EVENT_SET = 0x0010;
constexpr UINT TIME_CALLBACK_EVENT_PULSE = 0x0020;
constexpr UINT TIME_KILL_SYNCHRONOUS = 0x0100;

// The multimedia timer.
MMRESULT WINAPI timeGetDevCaps(LPTIMECAPS ptc, UINT cbtc);
MMRESULT WINAPI timeBeginPeriod(UINT uPeriod);
MMRESULT WINAPI timeEndPeriod(UINT uPeriod);
// Wraps after 2^32 ms, about 49.7 days; unsigned subtraction still gives the elapsed time, as 5 -
// 0xFFFFFFFB = 10.
DWORD WINAPI timeGetTime();
MMRESULT WINAPI timeSetEvent(UINT uDelay, UINT uResolution, LPTIMECALLBACK fptc, DWORD_PTR dwUser,
                             UINT fuEvent);
MMRESULT WINAPI timeKillEvent(UINT uTimerID);

// MIDI output.
UINT WINAPI midiOutGetNumDevs();
MMRESULT WINAPI midiOutGetDevCapsA(UINT_PTR uDeviceID, LPMIDIOUTCAPSA pmoc, UINT cbmoc);
// MOM_OPEN is announced on the calling thread before this returns, with *phmo already set; on
// failure *phmo is null.
MMRESULT WINAPI midiOutOpen(LPHMIDIOUT phmo, UINT uDeviceID, DWORD_PTR dwCallback,
                            DWORD_PTR dwInstance, DWORD fdwOpen);
MMRESULT WINAPI midiOutClose(HMIDIOUT hmo);
// A low byte under 0x80 reuses the last status: after 0x00403C90, sending 0x0000403E plays 90 3E
// 40.
MMRESULT WINAPI midiOutShortMsg(HMIDIOUT hmo, DWORD dwMsg);
MMRESULT WINAPI midiOutPrepareHeader(HMIDIOUT hmo, LPMIDIHDR pmh, UINT cbmh);
MMRESULT WINAPI midiOutUnprepareHeader(HMIDIOUT hmo, LPMIDIHDR pmh, UINT cbmh);
MMRESULT WINAPI midiOutLongMsg(HMIDIOUT hmo, LPMIDIHDR pmh, UINT cbmh);
// Turns off just the notes tracked as sounding, then marks outstanding headers done; their
// MOM_DONE still follows later.
MMRESULT WINAPI midiOutReset(HMIDIOUT hmo);

// MIDI input.
UINT WINAPI midiInGetNumDevs();
MMRESULT WINAPI midiInGetDevCapsA(UINT_PTR uDeviceID, LPMIDIINCAPSA pmic, UINT cbmic);
MMRESULT WINAPI midiInOpen(LPHMIDIIN phmi, UINT uDeviceID, DWORD_PTR dwCallback,
                           DWORD_PTR dwInstance, DWORD fdwOpen);
MMRESULT WINAPI midiInClose(HMIDIIN hmi);
MMRESULT WINAPI midiInPrepareHeader(HMIDIIN hmi, LPMIDIHDR pmh, UINT cbmh);
MMRESULT WINAPI midiInUnprepareHeader(HMIDIIN hmi, LPMIDIHDR pmh, UINT cbmh);
MMRESULT WINAPI midiInAddBuffer(HMIDIIN hmi, LPMIDIHDR pmh, UINT cbmh);
MMRESULT WINAPI midiInStart(HMIDIIN hmi);
// Returns a partly filled first buffer and leaves empty ones queued, whereas midiInReset returns
// them all.
MMRESULT WINAPI midiInStop(HMIDIIN hmi);
MMRESULT WINAPI midiInReset(HMIDIIN hmi);
