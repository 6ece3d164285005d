#pragma once
// The menu commands of NoteOps.h: each refuses an empty time selection ("Nothing Selected!"),
// runs its dialog, keeps the dialog's values for the next time and, on OK, the operation.

// Options menu.
void DurationCommand();
void ChannelCommand();
void ScaleTimeCommand();
void ShiftCommand();
// Edit menu.
void ExtractCommand();
void DeleteDuplicatesCommand();
// The clipboard's events pasted repeatedly; nothing without a clipboard of events.
void PasteAndCommand();
// Setup > Nudging...: the nudge keys' amount (clocks or one pixel) and the velocity nudge.
void NudgingDialogCommand();
