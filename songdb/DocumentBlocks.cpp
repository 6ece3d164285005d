// Document-level blocks and the document state.

#include "songdb/DocumentBlocks.h"

#include <cstring>

#include "compose/GeneratorSettings.h"
#include "media/media_services.h"
#include "midi/Arpeggiator.h"
#include "notation/framework/NotationBridge.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/remote/RemoteEvents.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"

Handle gWindowLayout = nullptr;

void DisposeDocumentBlocks()
{
    {
        // The MIDI input thread matches against the document's remote events.
        RemoteListsHold hold;
        DisposeHandle(gSongHeader.remoteControl.get());
        gSongHeader.remoteControl.clear();
    }
    for (HandleSlot* slot : {&gSongHeader.composerBlock, &gSongHeader.portTable,
                             &gSongHeader.keptBlock, &gSongHeader.movieAlias, &gSongHeader.pluginTable,
                             &gSongHeader.driverNames}) {
        DisposeHandle(slot->get());
        slot->clear();
    }
    gSongHeader.portCount = 0;
    DisposeCompositionRecord(gCompositionRecord);
    gCompositionRecord = nullptr;
    DisposeNotePad();
    DisposeHandle(gWindowLayout);
    gWindowLayout = nullptr;
    DisposeHandle(gNotationDocumentData);
    gNotationDocumentData = nullptr;
    DisposeArpeggiators();
}

void TakeDocumentState(DocumentState* s)
{
    s->header = gSongHeader;
    s->sections = std::move(gSectionTable);
    gSectionTable.clear();
    s->mixer = gMixerTable;
    s->audioFiles = gAudioFiles;
    s->audioFileCount = gAudioFileCount;
    s->composition = gCompositionRecord;
    s->notePad = gNotePadText;
    s->notePadStyle = gNotePadStyle;
    s->windowLayout = gWindowLayout;
    s->notation = gNotationDocumentData;
    for (int i = 0; i < kArpCount; ++i) s->arpeggiators[i] = gArpSlots[i];
    s->arpeggiatorTriggers = gArpeggiatorTriggerTable;
    std::memcpy(s->laneRows, gLaneRows, sizeof gLaneRows);
    s->sectionIndex = gCurrentSectionIndex;
    std::memcpy(s->trackNumberMap, gTrackNumberMap, sizeof gTrackNumberMap);
    s->trackNumber = gCurrentTrackNumber;

    std::memset(&gSongHeader, 0, sizeof gSongHeader);
    gMixerTable = nullptr;
    CountMixerChannels();
    gAudioFiles = nullptr;
    gAudioFileCount = 0;
    gCompositionRecord = nullptr;
    gNotePadText = gNotePadStyle = nullptr;
    gWindowLayout = nullptr;
    gNotationDocumentData = nullptr;
    for (Handle& h : gArpSlots) h = nullptr;
    gArpeggiatorTriggerTable = nullptr;
    SetCurrentSectionPointers(nullptr);
    gCurrentSectionIndex = 0;
    gCurrentTrack = &gBlankTrackRecord;
}

void RestoreDocumentState(DocumentState* s)
{
    gSongHeader = s->header;
    gSectionTable = std::move(s->sections);
    s->sections.clear();
    gMixerTable = s->mixer;
    gAudioFiles = s->audioFiles;
    gAudioFileCount = s->audioFileCount;
    gCompositionRecord = s->composition;
    gNotePadText = s->notePad;
    gNotePadStyle = s->notePadStyle;
    gWindowLayout = s->windowLayout;
    gNotationDocumentData = s->notation;
    for (int i = 0; i < kArpCount; ++i) gArpSlots[i] = s->arpeggiators[i];
    gArpeggiatorTriggerTable = s->arpeggiatorTriggers;
    std::memcpy(gLaneRows, s->laneRows, sizeof gLaneRows);
    std::memcpy(gTrackNumberMap, s->trackNumberMap, sizeof gTrackNumberMap);
    const SInt32 index = s->sectionIndex;
    const UInt32 number = s->trackNumber;
    *s = DocumentState{};
    SelectSection(index);
    ReselectCurrentTrack();
    gCurrentTrackNumber = number;
    CountMixerChannels();
    LockMixerTable();
}

void DisposeDocumentState(DocumentState* s)
{
    DocumentState current;
    TakeDocumentState(&current);
    RestoreDocumentState(s);
    DisposeDocumentData();
    DisposeDetachedMixerTable(gMixerTable);
    gMixerTable = nullptr;
    RestoreDocumentState(&current);
}
