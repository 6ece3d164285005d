#pragma once
// The least of the artist preset file (".maf") that the generator settings need: which file is
// the loaded one, and its loading, which for now only checks that the file opens and carries
// the artist preset magic. The artist preset reader replaces this file.

#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacTypes.h"

constexpr OSErr kNotArtistPresetFileErr = -208;

bool IsLoadedArtistPresetFile(const FSSpec* spec);
// fnfErr when the file is missing, -208 when it is no artist preset file; the spec becomes the
// loaded one only when the check passed.
OSErr LoadArtistPresetFile(const FSSpec* spec);
OSErr LoadArtistPresetsFromAlias(Handle alias);
void ForgetArtistPresetFile();
// "Artist Presets...": an Open dialog for artist preset files, starting at the loaded one; the
// chosen file is loaded and becomes the artist preset file of the settings in use (its missing
// report armed again). A failure is reported; false when nothing was chosen or loaded.
bool ChooseArtistPresetFile();
// The number of lead presets of the loaded file. Until the reader counts them, any preset
// number up to 9999 is taken.
int LeadPresetCount();
