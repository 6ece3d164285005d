/*
 * Supports media tests by running command-line audio tools through the shell and moving bytes
 * between files and memory. Both sample readers follow one path: decode to a headerless float file
 * in the media temp directory, load its bytes, then copy them into floats. Probe results come back
 * as text through a pipe instead, and OpenAudioFile holds a kernel-layer handle for its scope.
 */
#include "audio_file_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/win32/WinKernel.h"

namespace fs = std::filesystem;

namespace velto::test {

fs::path MediaTempPath(const std::string& name)
{
    const fs::path dir = fs::path(std::getenv("HOME")) / "media";
    fs::create_directories(dir);
    return dir / name;
}

void RunSox(const std::string& args)
{
    const std::string command = "sox -V1 " + args;
    // A failed ASSERT_EQ returns from this function only, so the caller carries on unless it
    // checks for the failure.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::vector<UInt8> ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::vector<UInt8>& bytes)
{
    // Removing first means a symlink at this path is replaced, not written through to its target.
    fs::remove(path);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

OpenAudioFile::OpenAudioFile(const fs::path& path, bool write)
    : file_(CreateFileA(path.c_str(), write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ, 0, nullptr,
                        write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
{
    // ASSERT_* cannot be used in a constructor because it returns, so a failed open is recorded
    // and the object keeps INVALID_HANDLE_VALUE.
    EXPECT_NE(file_, INVALID_HANDLE_VALUE) << path;
}

OpenAudioFile::~OpenAudioFile()
{
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

std::vector<float> SoxSamples(const fs::path& path)
{
    const fs::path raw = MediaTempPath(path.filename().string() + ".f32");
    RunSox("'" + path.string() + "' -t raw -e floating-point -b 32 -L '" + raw.string() + "'");
    const std::vector<UInt8> bytes = ReadBytes(raw);
    // Integer division drops a partial trailing sample: 10 bytes give 2 floats.
    std::vector<float> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    return samples;
}

bool HaveProgram(const std::string& name)
{
    const std::string command = "command -v " + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

void RunFfmpeg(const std::string& args)
{
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + args;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::vector<float> FfmpegSamples(const fs::path& path)
{
    // The .ff32 suffix keeps this output apart from the .f32 one SoxSamples makes for the same
    // file name.
    const fs::path raw = MediaTempPath(path.filename().string() + ".ff32");
    RunFfmpeg("-i '" + path.string() + "' -f f32le -c:a pcm_f32le '" + raw.string() + "'");
    const std::vector<UInt8> bytes = ReadBytes(raw);
    std::vector<float> samples(bytes.size() / 4);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    return samples;
}

namespace {

std::string Ffprobe(const fs::path& path, const std::string& entries)
{
    // Because stderr joins stdout, ffprobe's error messages end up in the returned text.
    const std::string command = "ffprobe -v error -select_streams a:0 -show_entries " + entries +
                                " -of default=noprint_wrappers=1 '" + path.string() + "' 2>&1";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char line[256];
        while (fgets(line, sizeof line, p)) out += line;
        pclose(p);
    }
    return out;
}

}  // namespace

std::string FfprobeStream(const fs::path& path)
{
    return Ffprobe(path, "stream=codec_name,sample_rate,channels,duration_ts");
}

std::string FfprobeTags(const fs::path& path) { return Ffprobe(path, "format_tags=title,artist,album,date"); }

}  // namespace velto::test
