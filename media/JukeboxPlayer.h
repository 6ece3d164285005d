#pragma once
// Playing the jukebox's songs one after another through the engine's file player: the current
// song is opened with the reader of its kind and streamed into the player's channel; a timer of
// the window sees its end and moves on by the play-next rules.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "media/JukeboxList.h"
#include "media/SampleFormats.h"
#include "platform/toolbox/MacErrors.h"
#include "platform/toolbox/MacTypes.h"

struct EngineChannel;
class CompressedDecoder;

// The play state.
enum : SInt32 { kJukeboxStopped = 0, kJukeboxPlaying = 1, kJukeboxPaused = 2 };

struct JukeboxPlayer {
    SInt32 state = 0;           // 0 idle, 2 a file is read
    UInt32 byteCount = 0;       // bytes of audio in the file
    UInt32 dataStart = 0;       // offset of the first audio byte
    UInt32 startByte = 0;       // where the next start of playback begins
    float sampleRate = 0;       // the song's rate
    void* file = nullptr;       // the open song file (of a PCM song)
    // The decoder of an Ogg, FLAC or MP3 song: its decoded little-endian samples stand for the
    // file's bytes, and their positions for the file's.
    std::shared_ptr<CompressedDecoder> decoder;
    std::vector<UInt8> decoded;  // decoded bytes from decodedStart on, read ahead of the converter
    UInt32 decodedStart = 0;
    UInt8 fileKind = 0;
    AudioFormatInfo format{};
    SInt64 startFrame = 0;      // output frame where playback starts
    // The engine worker's side while the song streams.
    SampleStream converter{};
    float baseRatio = 1.0f;     // song frames per output frame at the plain speed
    UInt32 position = 0;        // next byte to read, from dataStart
    std::atomic<UInt32> emptyRefills{0};
};

extern JukeboxPlayer gJukeboxPlayer;
// Player 1: the next song, made ready while the current one plays; the preload state (0 nothing,
// 1 being made ready, 2 ready) and the song's path.
extern JukeboxPlayer gJukeboxNextPlayer;
extern SInt32 gJukeboxPreload;
extern std::string gJukeboxPreparedPath;
extern SInt32 gJukeboxPlayState;
extern std::string gJukeboxCurrentPath;
// The user stopped the jukebox (or an engine error did).
extern SInt16 gJukeboxUserStop;

// Plays the song at a play-order position; the error is also reported unless silent.
OSErr PlayJukeboxEntry(JukeboxList& list, SInt32 position);
// Opens a song on player 0 without starting it (CAF, AIFF and WAV files, and Ogg, FLAC and MP3
// through their decoders); 105 for a kind whose decoder the program does not have.
OSErr OpenJukeboxPlayer(JukeboxList& list, SInt32 index);
// Makes the song at a play-order position ready on player 1, without reporting: movies and
// WAV files (kinds 1, 4 and 5) are opened ahead; the songs the program's own readers play are
// not (userCanceledErr).
OSErr PrepareJukeboxEntry(JukeboxList& list, SInt32 position);
// Mask: bit 0 player 0 (and the engine's use of it), bit 1 player 1.
void StopJukeboxPlayback(UInt8 mask = 3);
// Stops the engine and keeps the song's place: playing it again goes on from there.
void PauseJukebox();
// Previous (-1) or next (+1); `select`: moves the selection instead of playing.
void StepJukebox(JukeboxList& list, SInt32 delta, bool select);
// Where the jukebox plays: the driver, port and channel of a mixer strip's first output layer,
// and the strip found for them (-1: none; the current driver's first output pair at unity).
struct JukeboxOutput {
    UInt8 driver = 0, port = 0, channel = 0;
    bool set = false;
    SInt32 strip = -1;
};
extern JukeboxOutput gJukeboxOutput;
// Looks up the strip of the output again (the mixer's channels change); gives its index.
SInt32 FindJukeboxOutputStrip();
// The player follows the output's strip: its driver, output pair, volume and pan (a song that
// plays moves over at once).
void AttachJukeboxOutput();
// The output becomes a main mixer strip's (one that plays through an audio driver; any other
// index changes nothing), attached at once.
void SetJukeboxOutputStrip(SInt32 strip);

// Seconds of songs left before the computer sleeps (the Sleep Timer's time); 0 when none is set.
extern SInt32 gJukeboxSleepSeconds;

// What the end of a song leads to.
enum JukeboxEnd : SInt32 {
    kJukeboxNotEnded = 0,
    kJukeboxNextStarted = 1,
    kJukeboxStoppedAtEnd = 2,  // the end of the list, or another run took the engine
    kJukeboxGoesToSleep = 3,   // stopped, and the computer is to sleep
};
// The play-next rules once the song at the current position ended: the position to play next,
// or -1 to stop there (`sleep` then tells whether the computer is to sleep). With the Sleep
// Timer on, the song's length is taken from the sleep seconds first, and their end stops the
// list; `overallLoop`: the list goes round; `reshuffle`: the play order is shuffled again at
// its end.
SInt32 JukeboxNextAfterSong(JukeboxList& list, bool overallLoop, bool reshuffle, bool sleepTimer, bool* sleep);
// Called often while a song plays: what its end led to, kJukeboxNotEnded while it plays.
JukeboxEnd JukeboxSongEnded(JukeboxList& list, bool overallLoop, bool reshuffle = false, bool sleepTimer = false);
// Seconds played of the current song.
double JukeboxElapsedSeconds();
// Moves the song that plays to a percentage of its length. While nothing plays, the current song
// is made ready (paused) at that place instead, and Play starts it there.
OSErr SeekJukebox(JukeboxList& list, SInt32 percent);
// The playback speed: 1 plain, 2 while Fast Forward is down.
void SetJukeboxSpeed(float speed);
// The refill routine of the player's channel (public for the tests).
OSErr RefillJukeboxHalf(EngineChannel* channel, UInt32 half, void* buffer, UInt8 valid);
