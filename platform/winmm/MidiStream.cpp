// The MIDI byte-stream splitter and the device-name conversion.

#include "platform/winmm/WinMMInternal.h"

namespace velto::winmm::detail {

// Cuts an arbitrary byte stream into MIDI messages for a sink, and reduces UTF-8 names to 8-bit
// device names. Feed looks up each status byte's data length through MidiDataLength, gathers the
// data bytes and reports a message once complete. Status, partial data and the SysEx flag survive
// between Feed calls, so a message may be split anywhere.
int MidiDataLength(BYTE status)
{
    if (status < 0x80)
        return 0;
    if (status < 0xC0)
        return 2;
    if (status < 0xE0)
        return 1;
    if (status < 0xF0)
        return 2;
    switch (status) {
    case 0xF0:
    case 0xF7:
        return -1;
    case 0xF1:
    case 0xF3:
        return 1;
    case 0xF2:
        return 2;
    default:
        return 0;  // F4, F5, F6 and the real-time bytes stand alone
    }
}

// Drops a half-received message without telling the sink: an open SysEx gets no closing piece.
void MidiStreamSplitter::Reset()
{
    status_ = 0;
    have_ = 0;
    need_ = 0;
    inSysEx_ = false;
}

void MidiStreamSplitter::Feed(const BYTE* bytes, size_t count, Sink& sink)
{
    // A run of SysEx bytes is handed on in one piece.
    size_t runStart = 0;
    bool runOpen = false;
    bool runStarts = false;
    auto flushRun = [&](size_t end, bool ends) {
        // An empty run, as between two adjacent real-time bytes, is not reported.
        if (runOpen && (end > runStart || ends))
            sink.SysEx(bytes + runStart, end - runStart, runStarts, ends);
        runOpen = false;
        runStarts = false;
    };

    for (size_t i = 0; i < count; ++i) {
        const BYTE b = bytes[i];
        if (b >= 0xF8) {
            // Real-time bytes may come between the bytes of any message.
            flushRun(i, false);
            sink.Message(&b, 1);
            if (inSysEx_) {
                // The next run begins after the real-time byte, keeping it out of the SysEx data:
                // F0 01 F8 02 F7 gives F0 01, then F8, then 02 F7.
                runOpen = true;
                runStart = i + 1;
            }
            continue;
        }
        if (inSysEx_) {
            if (!runOpen) {
                runOpen = true;
                runStart = i;
            }
            if (b < 0x80)
                continue;
            if (b == 0xF7) {
                flushRun(i + 1, true);
                inSysEx_ = false;
                status_ = 0;
                continue;
            }
            // Another status byte cuts the message short.
            flushRun(i, false);
            // There is no `continue` after this, so the interrupting byte is still handled below
            // as the start of its own message.
            sink.SysExCut();
            static const BYTE kEox = 0xF7;
            sink.SysEx(&kEox, 1, false, true);
            inSysEx_ = false;
            status_ = 0;
        }
        if (b == 0xF0) {
            inSysEx_ = true;
            status_ = 0;
            have_ = 0;
            runOpen = true;
            runStarts = true;
            runStart = i;
            continue;
        }
        if (b >= 0x80) {
            if (b == 0xF7) {
                sink.Stray(b);
                continue;
            }
            const int need = MidiDataLength(b);
            // A new status byte discards any data bytes of an unfinished message.
            have_ = 0;
            if (need <= 0) {
                sink.Message(&b, 1);
                if (b >= 0xF0)
                    status_ = 0;
                continue;
            }
            status_ = b;
            need_ = need;
            continue;
        }
        if (status_ == 0) {
            sink.Stray(b);
            continue;
        }
        data_[have_++] = b;
        if (have_ == need_) {
            // With one data byte, data_[1] may be stale; the count of need_ + 1 keeps it from
            // being read.
            const BYTE msg[3] = {status_, data_[0], data_[1]};
            sink.Message(msg, static_cast<size_t>(need_ + 1));
            // status_ stays set for running status: 90 3C 40 3E 00 yields 90 3C 40 and 90 3E 00.
            have_ = 0;
            if (status_ >= 0xF0)
                status_ = 0;  // system common messages have no running status
        }
    }
    // Runs point into the caller's buffer, so the remainder goes out before returning, with the
    // message left open.
    if (inSysEx_)
        flushRun(count, false);
}

std::string DeviceNameFromUtf8(const std::string& utf8)
{
    std::string out;
    for (size_t i = 0; i < utf8.size() && out.size() < MAXPNAMELEN - 1;) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        unsigned cp = 0;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
            // C3 A9 gives (3 << 6) | 0x29 = 0xE9.
            cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            len = 2;
        } else {
            cp = '?';
            // Skipping the whole sequence makes a longer character one '?', not several.
            len = (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        }
        i += len;
        // Latin-1 letters keep their byte (the same in the ANSI code page); the rest cannot
        // be shown.
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp > 0xFF)
            cp = '?';
        out.push_back(static_cast<char>(cp));
    }
    return out;
}

}  // namespace velto::winmm::detail
