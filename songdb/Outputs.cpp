// Trim Outputs to Tracks, Restore Outputs and the output snapshot they rest on.

#include "songdb/Outputs.h"

#include <cstring>

#include "platform/toolbox/MacErrors.h"
#include "songdb/DocumentFile.h"
#include "songdb/SongFile.h"

OSErr BuildDefaultOutputsBytes(std::vector<UInt8>* out)
{
    out->clear();
    if (IsDocumentFileOpen()) return fBsyErr;
    OpenDocumentMemoryForWrite(out);
    // The two words are in the machine's order, as is the whole file.
    const UInt32 head[2] = {kDefaultOutputsTag, kDefaultOutputsVersion};
    OSErr err = WriteDocumentBytes(head, sizeof head);
    if (err == noErr) err = WriteMixerChannels(false);
    if (err == noErr) err = GetDocumentIOError();
    const OSErr closeErr = CloseDocumentFile();
    return err != noErr ? err : closeErr;
}
