// Any bytes as a movie file: opened through the movie layer, a few frames decoded (forward,
// backward and past the end) and the sound track decoded whole. A read past the bytes, a decode
// that does not end or an allocation without bound shows as a failure.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/movie/Movies.h"

namespace {

// One scratch file per process: the layer reads movies from files.
const std::string& ScratchPath()
{
    static const std::string path = [] {
        char name[] = "/tmp/velto_fuzz_movie_XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        return std::string(name);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& path = ScratchPath();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    Movie movie = nullptr;
    if (OpenMovieAtPath(path.c_str(), &movie) != 0) return 0;
    std::vector<UInt8> pixels(32 * 24 * 4);
    const TimeValue duration = GetMovieDuration(movie);
    const TimeValue past = duration > 0x7FFFFFFF - 1000 ? duration : duration + 1000;
    for (TimeValue t : {TimeValue{0}, duration / 2, duration, TimeValue{0}, past})
        DrawMovieFrame(movie, t, 32, 24, pixels.data(), 32 * 4);
    long frames = 0;
    ExtractMovieSound(movie, 8000, 1, [&](const SInt16*, SInt32 n) {
        frames += n;
        return frames < 8000L * 600;  // ten minutes of sound at most
    });
    DisposeMovie(movie);
    return 0;
}
