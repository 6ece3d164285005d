/*
 * Turns a rendered audio file into a tagged MP3 beside it: the output path is derived first, then
 * encoding and tagging run, and the source goes last.
 */
#include "media/MediaExport.h"

#include <cstring>
#include <string>

#include "media/AudioFileNames.h"
#include "media/CompressedAudio.h"
#include "media/JukeboxTags.h"
#include "platform/toolbox/FileSpecPaths.h"

OSErr ExportToMp3(const FSSpec* source, const FSSpec* output)
{
    AudioFileSpecRecord out;
    out.spec = *output;
    out.made = 1;
    if (const OSErr err = EncodeMp3WithLame(source, &out); err != noErr) return err;
    return TagExportedFile(&out.spec);
}

OSErr ExportRenderedAudio(const FSSpec* rendered, FSSpec* result)
{
    // Everything after the last '.' of the name gives way to "MP3"; the name keeps its "Mix".
    std::string path = toolbox::SpecPath(rendered);
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot in a folder name is not an extension: "Take.1/Song" becomes "Take.1/Song.MP3".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.erase(dot);
    path += ".MP3";
    FSSpec mp3{};
    OSErr err = toolbox::SpecFromPath(path, &mp3);
    // fnfErr is accepted because the MP3 need not exist yet.
    if (err == noErr || err == fnfErr) err = ExportToMp3(rendered, &mp3);
    FSpDelete(rendered);
    if (err == noErr && result) *result = mp3;
    return err;
}
