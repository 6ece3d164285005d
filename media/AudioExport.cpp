/*
 * Exports the audio of the current track to a FLAC, Ogg Vorbis or MP3 file. The command checks
 * that the track has regions, stops the transport, asks for a file and settles the format from the
 * typed name and the chosen filter. It then finds the first usable region, resolves its source
 * file and passes that stretch of it to the matching encoder. Only this one region is exported;
 * later ones are not read. Errors travel back as codes and are reported in one place, at the end
 * of the command.
 */
#include "media/AudioExport.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "media/AudioFiles.h"
#include "media/AudioRegions.h"
#include "media/media_services.h"
#include "midi/Engine.h"
#include "platform/toolbox/MacAliases.h"
#include "shell/ErrorReporter.h"
#include "songdb/KnownFiles.h"
#include "songdb/OpenSave.h"
#include "songdb/SongModel.h"

namespace {

constexpr OSErr kNoAudioTracksErr = 58;  // "No Audio Tracks Selected"

std::string PathOf(const FSSpec* spec) { return std::string(reinterpret_cast<const char*>(spec->name + 1), spec->name[0]); }

// Returns the dot too, in lower case. A dot before the last slash belongs to a folder, so
// "/Takes.old/Song" has no extension.
std::string LowerExtension(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// The track's name without its padding, else "Untitled".
std::string TrackName(const TrackRecord* t)
{
    // The name may fill its whole array without a terminator, so the length is bounded by the
    // array.
    std::string name(t->name, strnlen(t->name, sizeof t->name));
    while (!name.empty() && (name.back() == ' ' || name.back() == 0)) name.pop_back();
    // A slash would be taken for a folder separator in the file name.
    for (char& c : name)
        if (c == '/') c = '_';
    return name.empty() ? "Untitled" : name;
}

}  // namespace

// May rewrite the name in spec. With filter 2, "Take.mp3" becomes "Take.ogg" and "Take.wav"
// becomes "Take.wav.ogg"; with filter 1, "Take.mp3" stays and selects MP3, and a bare "Take"
// becomes "Take.flac".
CompressedKind ExportKindOfChoice(FSSpec* spec, SInt16 filterIndex)
{
    std::string path = PathOf(spec);
    const std::string ext = LowerExtension(path);
    const bool known = ext == ".flac" || ext == ".ogg" || ext == ".mp3";
    // The first filter is the dialog's default: a name typed with another format's extension
    // chooses that format. A filter the user chose decides, whatever extension the dialog added.
    if (known && filterIndex <= 1) return ext == ".ogg" ? CompressedKind::Ogg : ext == ".mp3" ? CompressedKind::Mp3 : CompressedKind::Flac;
    const CompressedKind kind = filterIndex == 2 ? CompressedKind::Ogg : filterIndex == 3 ? CompressedKind::Mp3 : CompressedKind::Flac;
    if (known) path.resize(path.size() - ext.size());
    path += kind == CompressedKind::Flac ? ".flac" : kind == CompressedKind::Ogg ? ".ogg" : ".mp3";
    // The length has to fit one byte. A longer path leaves the spec as it was, but the kind is
    // still returned.
    if (path.size() <= 255) {
        spec->name[0] = static_cast<UInt8>(path.size());
        std::memcpy(spec->name + 1, path.data(), path.size());
    }
    return kind;
}

OSErr ExportTrackAudio(const FSSpec* output, CompressedKind kind)
{
    TrackRecord* t = gCurrentTrack;
    Handle block = t ? t->audio.get() : nullptr;
    Handle list = block ? GetBlockSlot(block, kAudioStateRegions) : nullptr;
    if (!list) return kNoAudioTracksErr;
    const AudioRegion* region = nullptr;
    const AudioFileEntry* entry = nullptr;
    // Skips regions without length or without an entry that has an alias. The flag for the last
    // region can end the search before the record count does.
    for (SInt32 i = 0; i < CountRegionRecords(list); ++i) {
        const AudioRegion* r = RegionAt(list, i);
        const AudioFileEntry* e = r ? AudioFileEntryAt(r->fileIndex) : nullptr;
        if (r && r->length > 0 && r->bytesPerFrame > 0 && e && e->kind == 0 && e->alias) {
            region = r;
            entry = e;
            break;
        }
        if (r && (r->flags & kRegionLast)) break;
    }
    if (!region) return kNoAudioTracksErr;
    FSSpec source{};
    Boolean changed = false;
    // A document without a file name gives no base for the alias.
    const FSSpec* base = gDocumentFile.spec.name[0] ? &gDocumentFile.spec : nullptr;
    if (const OSErr e = ResolveAlias(base, entry->alias, &source, &changed); e != noErr) return e;
    PcmSpan span;
    // Turns the region's byte offset, counted from the file's start, into frames: offset 4044 with
    // 44 header bytes and 4 bytes per frame is frame 1000. An offset inside the header counts as
    // 0.
    span.firstFrame = region->fileOffset > entry->dataOffset ? (region->fileOffset - entry->dataOffset) / region->bytesPerFrame : 0;
    span.frames = static_cast<UInt64>(region->length);
    AudioFileSpecRecord out;
    // The encoders take a filled-in spec as their output. Everything that can fail while finding
    // the source comes earlier, so such a failure leaves an existing file in place.
    out.spec = *output;
    // What the file held before goes: the encoders write it anew.
    FSpDelete(output);
    switch (kind) {
    case CompressedKind::Flac: return EncodeFlacFile(&source, &out, &span);
    case CompressedKind::Ogg: return ExportOggVorbis(&source, &out, &span);
    case CompressedKind::Mp3: return EncodeMp3WithLame(&source, &out, &span);
    }
    return paramErr;
}

void ExportTrackCommand()
{
    TrackRecord* t = gCurrentTrack;
    Handle block = t ? t->audio.get() : nullptr;
    if (!block || !GetBlockSlot(block, kAudioStateRegions)) {
        ReportError(kNoAudioTracksErr);
        return;
    }
    // The encoder reads the track's file: the engine lets go of it first.
    StopTransport();
    static const OSType kTypes[] = {kFileTypeFlac, kFileTypeOgg, kFileTypeMp3Lower};
    const std::string name = TrackName(t);
    Str255 defaultName{};
    // Leaves 5 of the 255 bytes free, enough for ".flac".
    defaultName[0] = static_cast<UInt8>(std::min<size_t>(name.size(), 250));
    std::memcpy(defaultName + 1, name.data(), defaultName[0]);
    FSSpec start{};
    // The dialog opens in the folder of the last export, if one is remembered.
    if (const FSSpec* known = KnownFile(kKnownExport); known && known->name[0]) {
        std::string folder = PathOf(known);
        if (const size_t slash = folder.find_last_of('/'); slash != std::string::npos && slash > 0) folder.resize(slash);
        NativePathNameToFSSpec(folder.c_str(), &start, 0);
    }
    static const unsigned char kTitle[] = "\x0C" "Export Track";
    FileDialogReply reply{};
    if (!RunFileDialog(true, kTypes, 3, kTitle, defaultName, &reply, start.name[0] ? &start : nullptr)) return;
    RememberKnownFile(&reply.spec, kKnownExport);
    const CompressedKind kind = ExportKindOfChoice(&reply.spec, reply.filterIndex);
    // Stop comes back as userCanceledErr and needs no message.
    if (const OSErr e = ExportTrackAudio(&reply.spec, kind); e != noErr && e != userCanceledErr) ReportError(e);
}
