#pragma once
// Audio files for the tests: made by sox in the test's home, written through the program's
// own writers, or built byte by byte.

#include <filesystem>
#include <string>
#include <vector>

#include "media/AudioFileHeaders.h"

namespace velto::test {

std::filesystem::path MediaTempPath(const std::string& name);

// Runs sox with the arguments; fails the test when sox fails.
void RunSox(const std::string& args);

std::vector<UInt8> ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::vector<UInt8>& bytes);

// An open file of the kernel layer, closed at the end of the scope.
class OpenAudioFile {
public:
    OpenAudioFile(const std::filesystem::path& path, bool write);
    ~OpenAudioFile();
    OpenAudioFile(const OpenAudioFile&) = delete;
    OpenAudioFile& operator=(const OpenAudioFile&) = delete;
    HANDLE get() const { return file_; }

private:
    HANDLE file_;
};

// The samples of a file as sox reads them, as floats of full scale 1.0, interleaved.
std::vector<float> SoxSamples(const std::filesystem::path& path);

// Whether a program of that name is on the PATH.
bool HaveProgram(const std::string& name);
// Runs ffmpeg (quiet, overwriting) with the arguments; fails the test when ffmpeg fails.
void RunFfmpeg(const std::string& args);
// The samples of a file as ffmpeg decodes them, as floats of full scale 1.0, interleaved.
std::vector<float> FfmpegSamples(const std::filesystem::path& path);
// What ffprobe finds in the file's first audio stream: "key=value" lines of codec_name,
// sample_rate, channels and duration_ts.
std::string FfprobeStream(const std::filesystem::path& path);
// The title, artist, album and date tags ffprobe finds in the file: "TAG:key=value" lines.
std::string FfprobeTags(const std::filesystem::path& path);

}  // namespace velto::test
