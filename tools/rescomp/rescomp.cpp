// rescomp -o OUTPUT.#res SOURCE... : compiles resource sources into one resource fork.
// rescomp --jpeg DESIGN OUTPUT.jpg  : draws a design into a JPEG file (a skin picture).

#include "tools/rescomp/ImageKind.h"
#include "tools/rescomp/ResourceSource.h"

#include <fstream>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// The designs' text is drawn through fontconfig and FreeType, which keep their caches for the
// life of the process; a sanitizer build does not count them as leaks of this tool.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\n"
           "leak:libcairo\n"
           "leak:libfreetype\n"
           "leak:libpixman\n";
}

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--jpeg") == 0) {
        std::vector<unsigned char> jpeg;
        std::string error;
        if (!rescomp::RenderDesignJpeg(argv[2], 90, &jpeg, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        const std::string temp = std::string(argv[3]) + ".part";
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
        out.close();
        if (!out || std::rename(temp.c_str(), argv[3]) != 0) {
            std::fprintf(stderr, "rescomp: cannot write %s\n", argv[3]);
            return 1;
        }
        return 0;
    }
    std::string output;
    std::vector<std::string> sources;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc)
            output = argv[++i];
        else
            sources.push_back(argv[i]);
    }
    if (output.empty() || sources.empty()) {
        std::fprintf(stderr, "usage: rescomp -o OUTPUT.#res SOURCE...\n");
        return 2;
    }
    std::vector<rescomp::CompiledResource> resources;
    std::string error;
    for (const auto& s : sources) {
        if (!rescomp::ParseResourceFile(s, &resources, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    if (!rescomp::WriteResourceFork(resources, output, &error)) {
        std::fprintf(stderr, "rescomp: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
