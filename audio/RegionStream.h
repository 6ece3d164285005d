#pragma once
// Region playback: an audio track's channel plays its regions from their files through two
// source halves. The render path plays one half sub-block by sub-block while the engine worker
// refills the other: it walks the region list from where the last refill stopped, reads each
// region's bytes from the file its table entry holds open, and converts them into the engine's
// samples (16-bit, or floats at full scale 1.0) at the engine's rate. The device callback only
// posts the refill job: it never reads a file, waits for the worker, allocates or locks.

#include <atomic>

#include "media/SampleFormats.h"
#include "platform/toolbox/MacTypes.h"

struct EngineChannel;

// Frames of one source half, about a third of a second at 48 kHz: the read-ahead the engine
// worker has before the render needs a half it refills.
constexpr UInt32 kStreamHalfFrames = 16384;

// How the run plays a track's regions: the list is prepared for the pass (cut and linked where
// the play turns) before its stream opens.
struct RegionPass {
    SInt32 startTick = 1;         // where the run starts (the cycle's start when it cycles)
    SInt32 cycleEndTick = 0;      // the cycle's end when the run cycles
    SInt32 endTick = 0;           // the end of the pass: the section's end, or a looped track's length
    bool looped = false;          // the track loops
    bool cycles = false;          // the run goes back from the cycle's end to its start
};

// Where the walk jumped inside a half (a loop or cycle turn): the half's frame and the
// timeline frame that plays from there.
struct StreamTurn {
    UInt32 at = 0;
    SInt64 frame = 0;
};
constexpr int kMaxStreamTurns = 4;

// The steps of restarting a playing stream after an edit of its regions.
enum : UInt8 {
    kRestartNone = 0,
    kRestartAsked = 1,    // the user-interface thread waits for the render to fall silent
    kRestartFrozen = 2,   // the render has stopped moving through the halves
    kRestartReady = 3,    // the halves hold the edited list from where the play is now
};

struct RegionStream {
    Handle regions = nullptr;     // the track's region list (edits stop the transport first)
    AudioFormatInfo format{};     // the track's sample format
    SInt32 region = -1;           // the region being read; -1 at the end of the material
    UInt32 regionBytesLeft = 0;   // bytes of it still to read
    SInt64 filePosition = 0;      // the next byte of its file
    SInt64 leadInFrames = 0;      // silence still to play before the first region
    SampleStream converter{};
    UInt8* raw = nullptr;         // file bytes of one read
    UInt32 rawBytes = 0;
    UInt32 halfFrames = 0;
    float engineRate = 0.0f;
    float trackRate = 0.0f;       // the rate the regions' frame positions count in
    bool cycling = false;         // the run cycles or the track loops: no region ends the pass
    bool repeats = false;         // the list carries repeat passes (a looped track in a cycle)
    // Counts for the figures: refills done, refills that came too late for the render (the
    // half was still being filled when the render needed it), and the worst refill time.
    std::atomic<UInt32> refills{0};
    std::atomic<UInt32> lateRefills{0};
    std::atomic<UInt64> worstRefillNanoseconds{0};

    // Following edits of the list while it plays. `linear` is the timeline frame (at the
    // engine's rate, negative in the lead-in) the walk writes next; each half keeps the frame
    // it starts at and the turns inside it, so that the frame the render plays is known.
    Handle audioState = nullptr;
    RegionPass pass{};
    bool prepared = false;        // the list was prepared for `pass`
    SInt64 linear = 0;
    SInt64 halfStart[2] = {0, 0};
    StreamTurn turns[2][kMaxStreamTurns]{};
    UInt8 turnCount[2] = {0, 0};
    // An edit holds `editing` while it changes the list; a refill holds `walking` while it
    // reads it. Each raises its own flag before looking at the other's.
    std::atomic<UInt8> editing{0};
    std::atomic<UInt8> walking{0};
    std::atomic<UInt8> discard[2] = {0, 0};  // a refill queued before a restart is dropped
    SInt32 editDepth = 0;
    std::atomic<UInt8> restart{kRestartNone};
    std::atomic<SInt64> frozenFrame{0};  // the frame the render would have played next
    std::atomic<SInt64> frozenClock{0};  // the engine clock when it stopped
    std::atomic<SInt64> resumeClock{0};  // the engine clock the refilled halves start at
    std::atomic<UInt32> restarts{0};
    // Reverse playback: the walk reads the regions backwards from `reversePos` (a frame at the
    // track's rate, the frame after the next one to play).
    bool reverse = false;
    double reversePos = 0;
};

// Gives a track channel its stream at a frame of the track (negative: that much silence
// first), allocates the halves and fills both. Without a region list the channel gets none.
// -108 when memory runs out.
OSErr OpenRegionStream(EngineChannel* channel, Handle audioState, SInt64 startFrame);
// Prepares the track's regions for the pass and opens the stream where the pass starts.
OSErr OpenRegionStreamForPass(EngineChannel* channel, Handle audioState, const RegionPass& pass);
// Moves an open stream to another frame (the walk starts again there).
void SeekRegionStream(RegionStream* stream, SInt64 frame);
// Before a run starts: a channel's stream read again from `frames` earlier than it was opened
// at (silence first where that lies before the timeline's start), both halves filled.
void StartRegionStreamEarlier(EngineChannel* channel, UInt32 frames);
// The refill routine of a stream's channel (run by the engine worker, or inline).
OSErr RefillRegionHalf(EngineChannel* channel, UInt32 half, void* buffer, UInt8 valid);
// Converts `count` bytes of source samples into a refill buffer in the engine's format (floats of
// full scale 1.0, or 16-bit integers) from its frame `filled` on, at most `room` frames; the
// converter's output count says how many it made. Gives the source frames taken, or -1 when the
// converter cannot take the format (which then plays as silence).
SInt64 ConvertIntoEngineBuffer(SampleStream& k, const void* raw, UInt32 count, void* buffer, UInt32 filled,
                               UInt32 room, UInt32 channels, bool floats);
// Frees the stream of a channel (its halves go with the channel's other buffers).
void ReleaseRegionStream(EngineChannel* channel);

// Follows an edit of the current track's regions while a run plays them (mode 1 begin, 2
// end, 3 force end, 9 end with restart). Begin keeps the engine worker off the list until the
// end; the end with restart makes the track heard from the edited list at once: the channel
// fades out over one buffer, both halves are read again from where the play is by then, and
// the channel fades in where the song has got to. Nested begins act only on the outermost.
void SyncPlayingTrackEdit(UInt8 mode);
// Whether a channel of the running engine plays the current track's regions.
bool IsTrackAudioRendered();
// The section that plays got a new length: the streams of tracks that end with it (not looped,
// not cycling) now end at `ticks`.
void SetPlayingStreamEnd(SInt32 ticks);
// A locate while the run plays: every region stream of the run moves to `tick` in place (the
// channel fades out over one buffer, both halves are read from the new place, and it fades in
// where the engine clock has got to), so the engine and its devices go on. Gives the number
// of channels moved. CanRelocateRegionStreams is false when a stream was cut for a cycle,
// which only a new run can cut again.
bool CanRelocateRegionStreams();
UInt32 RelocateRegionStreams(SInt32 tick);
// Fades every region stream of the run out over one buffer and holds it silent where it is,
// for a locate whose new place is not known yet (a position dragged with the mouse): the next
// RelocateRegionStreams plays on from the new place, and a run that ends instead goes with its
// streams silent. Gives the number of channels held.
UInt32 HoldRegionStreams();
// While a scrub plays the engine with the transport stopped, restarts wait for the render as
// they do while the transport runs.
extern std::atomic<bool> gStreamsPlayWithoutTransport;
// Restarts a playing channel's stream at timeline frame `frame` (at the engine's rate), played
// forwards or backwards from there: the channel fades out, both halves are read from the new
// place and it fades in. -50 without a stream.
OSErr RestartRegionStreamAt(EngineChannel* channel, SInt64 frame, bool reverse);
// The render's side of a restart, called before a stream channel moves on by one sub-block:
// true while the channel holds still (it then plays silence this call).
bool HoldStreamForRestart(EngineChannel* channel);

// Totals over the channels of the current or the last run (for the figures and the tests).
struct RegionStreamTotals {
    UInt32 refills = 0;
    UInt32 lateRefills = 0;
    UInt64 worstRefillNanoseconds = 0;
};
RegionStreamTotals RegionStreamFigures();
void ResetRegionStreamFigures();
