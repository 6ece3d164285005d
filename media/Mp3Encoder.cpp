/*
 * Keeps the MP3 export settings and wraps libmp3lame in a table of functions that LoadLameLibrary
 * hands out. The settings are read from the preferences on first use, cached in one global and
 * edited through the reference GetMp3ExportSettings returns; SaveMp3ExportSettings writes that
 * copy back. A stream goes through InitStream, EncodeChunk for the audio, DeinitStream for the
 * last bytes, then CloseStream. Closing parks the LAME flags in a second global, because the VBR
 * header can only be written from them once the file is complete.
 */
#include "media/Mp3Encoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <lame/lame.h>

#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "shell/Preferences.h"
#include "shell/ResourceAccess.h"

namespace {

Mp3ExportSettings gMp3Settings{};
bool gMp3SettingsLoaded = false;

// Fields not set here stay 0. That includes sampleRate, which describes the audio handed in and
// must be filled in before InitStream passes it to LAME.
Mp3ExportSettings DefaultMp3Settings()
{
    Mp3ExportSettings s{};
    Mp3EncoderConfig& c = s.encoder;
    c.config = 256;
    c.structVersion = 1;
    c.structSize = sizeof(Mp3EncoderConfig);
    c.resampleRate = 0;
    c.mode = 1;
    c.bitrate = 128;
    c.preset = -1;
    c.mpegVersion = 1;
    c.psychoModel = 0;
    c.emphasis = 0;
    c.privateBit = c.crc = c.copyright = 0;
    c.original = 1;
    c.writeVbrHeader = 1;
    c.enableVbr = 0;
    c.noBitReservoir = 1;
    return s;
}

// --- The stream interface over libmp3lame ---

// The flags of the last stream closed stay until its header is written (or another stream opens).
lame_global_flags* gLastClosed = nullptr;

// Does nothing when no stream is parked, so callers need not check first.
void ForgetLastClosed()
{
    if (gLastClosed) lame_close(gLastClosed);
    gLastClosed = nullptr;
}

constexpr UInt32 kBeErrInvalidFormat = 1;
constexpr UInt32 kBeErrInvalidFormatParameters = 2;
constexpr UInt32 kBeErrNoMoreHandles = 3;
constexpr UInt32 kBeErrInvalidHandle = 4;
constexpr UInt32 kBeErrBufferTooSmall = 5;

// On success a stereo stream reports 2304 samples per chunk (1152 for each of 2 channels) and 1152
// * 5 / 4 + 7200 = 8640 output bytes; mono reports 1152 samples and the same bytes. On failure the
// stream stays null.
UInt32 InitStream(const Mp3EncoderConfig* c, UInt32* samplesPerChunk, UInt32* outputBytes, Mp3Stream* stream)
{
    *stream = nullptr;
    if (!c || c->config != 256) return kBeErrInvalidFormat;
    // From here on the previous stream's header can no longer be written, so it has to be written
    // before the next stream opens. A rejected configuration returns earlier and leaves that
    // stream parked.
    ForgetLastClosed();
    lame_global_flags* g = lame_init();
    if (!g) return kBeErrNoMoreHandles;
    const int channels = c->mode == 3 ? 1 : 2;
    lame_set_num_channels(g, channels);
    lame_set_in_samplerate(g, static_cast<int>(c->sampleRate));
    if (c->resampleRate) lame_set_out_samplerate(g, static_cast<int>(c->resampleRate));
    static const MPEG_mode kModes[] = {STEREO, JOINT_STEREO, DUAL_CHANNEL, MONO};
    // The clamp keeps the index inside the table: a mode of -1 becomes STEREO.
    lame_set_mode(g, kModes[std::clamp<SInt32>(c->mode, 0, 3)]);
    lame_set_copyright(g, c->copyright ? 1 : 0);
    lame_set_original(g, c->original ? 1 : 0);
    lame_set_error_protection(g, c->crc ? 1 : 0);
    lame_set_extension(g, c->privateBit ? 1 : 0);
    lame_set_emphasis(g, static_cast<int>(std::min<UInt32>(c->emphasis, 3)));
    lame_set_disable_reservoir(g, c->noBitReservoir ? 1 : 0);
    lame_set_strict_ISO(g, c->strictIso ? 1 : 0);
    lame_set_bWriteVbrTag(g, c->writeVbrHeader ? 1 : 0);
    if (c->enableVbr) {
        lame_set_VBR(g, vbr_default);
        lame_set_VBR_q(g, std::clamp<SInt32>(c->vbrQuality, 0, 9));
        lame_set_VBR_max_bitrate_kbps(g, static_cast<int>(c->maxBitrate ? c->maxBitrate : 320));
    } else {
        lame_set_VBR(g, vbr_off);
        lame_set_brate(g, static_cast<int>(c->bitrate ? c->bitrate : 128));
    }
    // The encoder's quality presets: the first ones tune the search only, the later ones are
    // the encoder's named settings (they set the bitrate mode of their own).
    switch (c->preset) {
    // This comes after the bitrate settings above so that a named preset overrides them. A preset
    // of -1 matches no case and changes nothing.
    case 0:
    case 3: lame_set_quality(g, 5); break;  // normal, voice
    case 1: lame_set_quality(g, 7); break;  // low
    case 2: lame_set_quality(g, 2); break;  // high
    case 4: lame_set_preset(g, R3MIX); break;
    case 5: lame_set_quality(g, 0); break;  // very high
    case 6: lame_set_preset(g, STANDARD); break;
    case 7: lame_set_preset(g, STANDARD_FAST); break;
    case 8: lame_set_preset(g, EXTREME); break;
    case 9: lame_set_preset(g, EXTREME_FAST); break;
    case 10: lame_set_preset(g, INSANE); break;
    default: break;
    }
    // LAME checks the settings as a whole here, so this must follow the setters and precede
    // encoding. The flags have not reached the caller yet, so a failure has to close them here.
    if (lame_init_params(g) < 0) {
        lame_close(g);
        return kBeErrInvalidFormatParameters;
    }
    // One MPEG-1 frame of samples per chunk, and the output the library asks room for.
    const UInt32 frameSamples = 1152;
    *samplesPerChunk = frameSamples * static_cast<UInt32>(channels);
    *outputBytes = frameSamples * 5 / 4 + 7200;
    *stream = g;
    return 0;
}

// The sample count covers all channels: 2304 stereo samples are 1152 frames. The room told to LAME
// is computed from that count, not passed in, so the output buffer must hold frames * 5 / 4 + 7200
// bytes. Success with 0 bytes written is normal, as LAME holds samples back until it can complete
// a frame.
UInt32 EncodeChunk(Mp3Stream stream, UInt32 samples, const SInt16* interleaved, UInt8* output, UInt32* written)
{
    *written = 0;
    auto* g = static_cast<lame_global_flags*>(stream);
    if (!g) return kBeErrInvalidHandle;
    const int channels = lame_get_num_channels(g);
    const int frames = static_cast<int>(samples / static_cast<UInt32>(channels));
    const int room = frames * 5 / 4 + 7200;
    int n = 0;
    if (channels == 2) {
        n = lame_encode_buffer_interleaved(g, const_cast<short*>(interleaved), frames, output, room);
    } else {
        // With one channel there is nothing to interleave, so the same buffer serves as left and
        // right.
        n = lame_encode_buffer(g, interleaved, interleaved, frames, output, room);
    }
    // LAME returns -1 when the output buffer is too small; its other negative codes are folded
    // into one error.
    if (n < 0) return n == -1 ? kBeErrBufferTooSmall : kBeErrInvalidFormatParameters;
    *written = static_cast<UInt32>(n);
    return 0;
}

// Flushes the samples LAME still holds; the output buffer must have room for 7200 bytes. The flags
// stay open, so CloseStream must still follow.
UInt32 DeinitStream(Mp3Stream stream, UInt8* output, UInt32* written)
{
    *written = 0;
    auto* g = static_cast<lame_global_flags*>(stream);
    if (!g) return kBeErrInvalidHandle;
    const int n = lame_encode_flush(g, output, 7200);
    if (n < 0) return kBeErrBufferTooSmall;
    *written = static_cast<UInt32>(n);
    return 0;
}

// Takes over the flags instead of freeing them, releasing any stream parked earlier so that at
// most one is held. The caller must not use the handle afterwards.
UInt32 CloseStream(Mp3Stream stream)
{
    auto* g = static_cast<lame_global_flags*>(stream);
    if (!g) return kBeErrInvalidHandle;
    ForgetLastClosed();
    gLastClosed = g;
    return 0;
}

void Version(UInt32* major, UInt32* minor)
{
    lame_version_t v{};
    get_lame_version_numerical(&v);
    *major = static_cast<UInt32>(v.major);
    *minor = static_cast<UInt32>(v.minor);
}

// Works once per closed stream: the flags are freed even when the file cannot be opened, and a
// second call returns kBeErrInvalidHandle.
UInt32 WriteVbrHeader(const char* path)
{
    if (!gLastClosed) return kBeErrInvalidHandle;
    // The mode opens an existing file for update without truncating it, since the header goes into
    // audio already written.
    FILE* f = std::fopen(path, "rb+");
    if (!f) {
        ForgetLastClosed();
        return kBeErrInvalidHandle;
    }
    lame_mp3_tags_fid(gLastClosed, f);
    std::fclose(f);
    ForgetLastClosed();
    return 0;
}

// The stream argument is ignored; the tag comes from the last stream closed, so CloseStream must
// run first.
UInt32 WriteInfoTag(Mp3Stream, const char* path) { return WriteVbrHeader(path); }

const Mp3Library kLame = {InitStream, EncodeChunk, DeinitStream, CloseStream, Version, WriteVbrHeader, WriteInfoTag};

}  // namespace

Mp3ExportSettings Mp3SettingsFromRecord(const void* record, size_t size)
{
    if (!record || size != sizeof(Mp3ExportSettings)) return DefaultMp3Settings();
    Mp3ExportSettings s{};
    std::memcpy(&s, record, sizeof s);
    // The stored bytes may lack a terminator, so the last one is forced to NUL.
    s.libraryPath[sizeof s.libraryPath - 1] = 0;
    return s;
}

Mp3ExportSettings& GetMp3ExportSettings()
{
    if (gMp3SettingsLoaded) return gMp3Settings;
    // Set before loading, so a missing file or record leaves the defaults in place and is not
    // looked for again on each call.
    gMp3SettingsLoaded = true;
    gMp3Settings = DefaultMp3Settings();
    if (!UsePrefsResFile()) return gMp3Settings;
    if (Handle h = Get1ResourceNoted(FourCharCode("BMID"), kMp3ExportSettingsId)) {
        // The record is copied out before the resource holding it is released.
        gMp3Settings = Mp3SettingsFromRecord(*h, static_cast<size_t>(GetHandleSize(h)));
        ReleaseResource(h);
    }
    UseAppResFile();
    return gMp3Settings;
}

// Goes through GetMp3ExportSettings, so saving before anything was read loads the stored record
// first instead of overwriting it with zeros. If no memory can be had, nothing is written and no
// error is reported.
void SaveMp3ExportSettings()
{
    Handle h = NewHandle(sizeof(Mp3ExportSettings));
    if (!h) return;
    std::memcpy(*h, &GetMp3ExportSettings(), sizeof(Mp3ExportSettings));
    WriteBmidResource(h, kMp3ExportSettingsId, reinterpret_cast<ConstStr255Param>("\0"), true);
    DisposeHandle(h);
}

void ForgetMp3ExportSettings() { gMp3SettingsLoaded = false; }

const Mp3Library* LoadLameLibrary(bool keep)
{
    (void)keep;  // linked in: nothing is loaded or freed
    return &kLame;
}
