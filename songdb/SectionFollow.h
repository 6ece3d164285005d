#pragma once
// When the current section changes, the rest of the program takes over the state the section
// stores (zoom, scroll, selections, range memories, record track, sync mode); the section's
// length and duration are kept up to date; and a linked copy edited during playback hands its
// edits back to its master.

#include "songdb/SongModel.h"

constexpr SInt32 kEndlessLength = 0x7FFFFFFF;

// The Tracks window's title ("Sect 3:Name" or "Sub 1:Name").
extern Str255 gTracksWindowTitle;
void SetSectionWindowTitle();
void RefreshSectionLinkedFlag();
void LoadSectionSettings();
void RefreshAfterSectionChange(bool withRecordTrack);
void SelectSectionAndRefresh(SInt32 index);
void AdjustSyncModeForAudio();
void UpdateSectionDuration(bool setPlayEnd);
void SetSectionLength(SInt32 ticks);
void ApplySectionViewState(bool refreshPanes);
void ApplySectionSmpteStart();
void ApplySectionZoom();
void RestoreSectionPaneScroll();
void SyncLinkedSectionToMaster();

// The editors' zoom and default zoom, which a section's zoom is applied to.
extern UInt16 gEditorHorizontalZoom;
extern UInt16 gDefaultZoom;
// The record track the audio and MIDI recorders use.
extern SInt32 gRecordTrack;
