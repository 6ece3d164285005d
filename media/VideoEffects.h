#pragma once
// Video effects on the song's movies (Edit > Video > Effects and Transitions...): an effect of
// none, one or two sources (the selected movie tracks' movies, at most two of the four a
// selection may hold) is applied over the song's time selection and the result, a new movie in
// the audio folder, becomes the first selected track's movie. Outside the selection the new
// movie shows the first source unchanged (or black without sources), so that it stays in time
// with the song.

#include <functional>
#include <vector>

#include "platform/movie/Movies.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacTypes.h"

enum class VideoEffect { Black, FadeIn, FadeOut, BlackAndWhite, Sepia, Invert, CrossFade, Wipe };

struct VideoEffectInfo {
    VideoEffect effect;
    int sources;
    const char* name;
};
// The effects that take exactly `sources` sources.
std::vector<VideoEffectInfo> VideoEffectsFor(int sources);

// One frame of the effect at `progress` (0 at the selection's start, 1 at its end) from the
// sources' pixels (32-bit, width x height, null for a source that is not there) into `out`.
void ApplyVideoEffect(VideoEffect effect, double progress, const UInt8* a, const UInt8* b, UInt8* out, SInt32 width,
                      SInt32 height);

// Writes the effect movie: `sources` (0 to 2 movies) from movie time 0 on, the effect between
// the selection's start and end (in seconds), `length` seconds long at the first source's
// frame rate and size (else `width` x `height` at 25 frames a second), with the first source's
// sound.
// `progress` (when given) hears the share done and stops the build by returning false.
OSErr BuildEffectMovie(VideoEffect effect, const std::vector<Movie>& sources, double selectionStart,
                       double selectionEnd, double length, SInt32 width, SInt32 height, const FSSpec* output,
                       const std::function<bool(double done)>& progress = {});

// Edit > Video > Effects and Transitions...: -50 for more than four selected movie tracks.
OSErr VideoEffectsCommand();
void MovieEffectsCommand();  // the same, reporting its error
