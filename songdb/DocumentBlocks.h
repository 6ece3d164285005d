#pragma once
// The document-level blocks that travel with a song (window layout, note pad, notation, the
// arpeggiators, the composer's and the remote control's blocks ...) and the whole state of a
// document, which a reader sets aside while it reads another one.

#include <vector>

#include "editors/edit_services.h"
#include "songdb/SongRecords.h"

constexpr Size kWindowLayoutSize = 608;
constexpr int kWindowLayoutLaneRows = 600;

// The current window layout (a WindowLayoutRecord, WindowLayout.h), or null.
extern Handle gWindowLayout;

// Disposes every block the document holds besides its sections and mixer.
void DisposeDocumentBlocks();

struct DocumentState {
    SongHeader header;
    std::vector<Handle> sections;
    Handle mixer = nullptr;
    Handle audioFiles = nullptr;
    UInt32 audioFileCount = 0;
    Handle composition = nullptr;
    Handle notePad = nullptr;
    Handle notePadStyle = nullptr;
    Handle windowLayout = nullptr;
    Handle notation = nullptr;
    Handle arpeggiators[8] = {};
    Handle arpeggiatorTriggers = nullptr;
    UInt8 laneRows[kLaneRowTableSize];
    SInt32 sectionIndex = 0;
    UInt8 trackNumberMap[256];
    UInt32 trackNumber = 0;
};

// Moves the document out of the globals (which are left with no document at all) and back.
void TakeDocumentState(DocumentState* state);
void RestoreDocumentState(DocumentState* state);
// Disposes a document that was set aside.
void DisposeDocumentState(DocumentState* state);
