// Stored port codes of older set-ups turned into the kinds in use now, so that old documents
// keep their routing.

#include "midi/MidiMessages.h"
#include "midi/Engine.h"
#include "platform/toolbox/MacMemory.h"
#include "songdb/SongModel.h"

UInt8 gDefaultOutputKind = 22;
UInt8 gDefaultOutputChannel = 0;
UInt8 gDefaultMidiChannel = 0;
UInt8 gLegacyPortNumbering = 0;
UInt8 gDefaultAudioPortKind = 17;
UInt8 gSecondSerialHasCables = 0;
UInt32 gMidiOutDeviceCount = 0;

void NormalizeOutputPort(UInt8* kind, UInt8* port, UInt8)
{
    UInt8 k = *kind;
    UInt8 n = *port;
    // Of these kinds, 13 becomes 17 and keeps its port; the others keep their kind and lose the
    // port.
    if (k == 127 || k == 4 || k == 5 || k == 11 || k == 13) {
        if (k == 13) k = 17;
        else n = 0;
    } else if (k == 14 || k == 15 || k == 16 || k == 17 || k == 19 || k == 20 || k == 21 || k == 23 ||
               k == 24) {
        if (k == 19) k = gDefaultAudioPortKind;
    } else {
        // Kinds 7 to 10 fold onto 0 to 3 first, so the conversions below apply to them too: 7 with
        // port 3 becomes 2 with port 3 when there are several MIDI devices, else 0 with port 0.
        if (k >= 7 && k <= 10) k = static_cast<UInt8>(k - 7);
        if (!gLegacyPortNumbering) {
            if (k == 6) {
                if (n == 0) {
                    k = kPortKindMidiDevice;
                } else {
                    Handle h = gSongHeader.portTable.get();
                    // Ports count from 1, so port 1 reads entry 0. Without a usable entry the port
                    // number itself becomes the kind: 6 with port 2 turns into 2 with port 1.
                    if (h && *h && GetHandleSize(h) >= static_cast<Size>(kMidiPortTableBytes) &&
                        n - 1 < kMidiPortTableEntries) {
                        const auto* entry = reinterpret_cast<const MidiOutPort*>(*h) + (n - 1);
                        k = entry->kindCode;
                        n = entry->deviceNumber;
                    } else {
                        k = n;
                        n = 1;
                    }
                }
            }
            if (k == 0 && gMidiOutDeviceCount > 1) k = 2;
            if (k == 1 && gSecondSerialHasCables) k = 3;
        }
        // Tested last, on the converted kind.
        if (k != 2 && k != 3 && k != 10 && k != 17 && k != 18 && k != 22) n = 0;
    }
    *kind = k;
    *port = n;
}
