#pragma once
// Builds AIFF files byte by byte for the tests, including damaged ones: every chunk size can be
// given explicitly, whatever the chunk really holds.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velto::test {

using Bytes = std::vector<std::uint8_t>;

void Append(Bytes& out, const Bytes& more);
void Put16(Bytes& out, std::uint16_t v);
void Put32(Bytes& out, std::uint32_t v);
void PutId(Bytes& out, const char* id);
// A positive number as an 80-bit big-endian extended float.
Bytes Extended(double value);

// A chunk: id, size (the body's, unless given) and body, padded to an even length.
Bytes Chunk(const char* id, const Bytes& body, std::optional<std::uint32_t> size = {});
// The 18-byte body of an AIFF "COMM" chunk.
Bytes CommBody(std::int16_t channels, std::uint32_t frames, std::int16_t bits, double rate);
// An AIFF-C "COMM" body: the above, the compression type and an empty name.
Bytes CommBodyC(std::int16_t channels, std::uint32_t frames, std::int16_t bits, double rate,
                const char* compression);
// An "SSND" body: offset, block size 0, `offset` filler bytes, then the samples big-endian.
Bytes SsndBody(const std::vector<std::int16_t>& samples, std::uint32_t offset = 0);
// A "FORM" chunk of the given type around the chunks.
Bytes Form(const char* type, const std::vector<Bytes>& chunks,
           std::optional<std::uint32_t> size = {});
// A plain 16-bit mono AIFF file of these samples.
Bytes MonoAiff(const std::vector<std::int16_t>& samples, double rate = 44100);

void WriteBytes(const std::filesystem::path& path, const Bytes& bytes);

// The samples of a plain AIFF file (read independently of the code under test), as floats of
// full scale 1.0.
std::vector<float> ReadAiffSamples(const std::filesystem::path& path, double* rate = nullptr,
                                   int* bits = nullptr, int* channels = nullptr);

}  // namespace velto::test
