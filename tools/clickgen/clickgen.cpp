// clickgen FOLDER: writes the metronome's click samples "MBeat.aif" (the beat click) and
// "MBar.aif" (the bar click) into FOLDER, as 16-bit mono AIFF files at 44100 Hz.
//
// Each click is a short burst of a few sine partials under a fast attack and an exponential
// decay, faded to exact silence at its end, so that it is clean when cut off or restarted. The
// bar click sits higher and has stronger upper partials, so it stands out as the brighter one.
// The output is the same bytes on every run.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr double kSampleRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;

struct Partial {
    double frequency;  // Hz
    double level;      // relative to the first partial
    double decay;      // time constant in seconds
};

struct ClickSound {
    const char* fileName;
    double seconds;
    double peak;  // of full scale
    std::vector<Partial> partials;
};

std::vector<std::int16_t> Render(const ClickSound& sound)
{
    const int frames = static_cast<int>(sound.seconds * kSampleRate);
    const double attack = 0.0005 * kSampleRate;
    const double fade = 0.004 * kSampleRate;
    std::vector<double> wave(frames);
    double largest = 0;
    for (int i = 0; i < frames; ++i) {
        const double t = i / kSampleRate;
        double v = 0;
        for (const Partial& p : sound.partials)
            v += p.level * std::exp(-t / p.decay) * std::sin(2 * kPi * p.frequency * t);
        if (i < attack)
            v *= 0.5 - 0.5 * std::cos(kPi * i / attack);
        const double untilEnd = frames - 1 - i;
        if (untilEnd < fade)
            v *= 0.5 - 0.5 * std::cos(kPi * untilEnd / fade);
        wave[i] = v;
        largest = std::fmax(largest, std::fabs(v));
    }
    std::vector<std::int16_t> samples(frames);
    for (int i = 0; i < frames; ++i)
        samples[i] = static_cast<std::int16_t>(std::lround(wave[i] / largest * sound.peak * 32767));
    return samples;
}

void Put32(std::vector<unsigned char>& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(v >> shift));
}

void Put16(std::vector<unsigned char>& out, std::uint16_t v)
{
    out.push_back(static_cast<unsigned char>(v >> 8));
    out.push_back(static_cast<unsigned char>(v));
}

// A positive whole number as an 80-bit big-endian extended float.
void PutExtended(std::vector<unsigned char>& out, double value)
{
    int exponent = 0;
    const double fraction = std::frexp(value, &exponent);  // value = fraction * 2^exponent
    const std::uint64_t mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
    Put16(out, static_cast<std::uint16_t>(16383 + exponent - 1));
    Put32(out, static_cast<std::uint32_t>(mantissa >> 32));
    Put32(out, static_cast<std::uint32_t>(mantissa));
}

std::vector<unsigned char> Aiff(const std::vector<std::int16_t>& samples)
{
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<unsigned char> out;
    out.insert(out.end(), {'F', 'O', 'R', 'M'});
    Put32(out, 4 + (8 + 18) + (8 + 8 + dataBytes));
    out.insert(out.end(), {'A', 'I', 'F', 'F'});
    out.insert(out.end(), {'C', 'O', 'M', 'M'});
    Put32(out, 18);
    Put16(out, 1);  // channels
    Put32(out, static_cast<std::uint32_t>(samples.size()));
    Put16(out, 16);  // bits per sample
    PutExtended(out, kSampleRate);
    out.insert(out.end(), {'S', 'S', 'N', 'D'});
    Put32(out, 8 + dataBytes);
    Put32(out, 0);  // offset
    Put32(out, 0);  // block size
    for (std::int16_t s : samples)
        Put16(out, static_cast<std::uint16_t>(s));
    if (dataBytes & 1)
        out.push_back(0);
    return out;
}

bool WriteFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: clickgen FOLDER\n");
        return 2;
    }
    const ClickSound sounds[] = {
        {"MBeat.aif", 0.030, 0.80, {{1000, 1.0, 0.006}, {2000, 0.25, 0.004}}},
        {"MBar.aif", 0.030, 0.90,
         {{1600, 1.0, 0.007}, {3200, 0.55, 0.005}, {4800, 0.35, 0.004}, {6400, 0.2, 0.003}}},
    };
    for (const ClickSound& sound : sounds) {
        const std::string path = std::string(argv[1]) + "/" + sound.fileName;
        if (!WriteFile(path, Aiff(Render(sound)))) {
            std::fprintf(stderr, "clickgen: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
