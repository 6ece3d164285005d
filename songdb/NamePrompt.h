#pragma once
// The name prompt (dialog 590): a prompt over one edit field holding a name, used wherever the
// program asks for a name in a dialog of its own (a section, a groove, a track).

#include "platform/toolbox/MacTypes.h"

constexpr SInt16 kNamePromptDialogId = 590;

// Shows the prompt text held in gScratchString and the name (selected in its field); OK puts the
// field's text back into the name, cut at maxLength characters. True on OK.
bool PromptForText(Str255 name, int maxLength);
// PromptForText for a name of the document: OK also marks the document changed.
bool AskForName(Str255 name, int maxLength);
