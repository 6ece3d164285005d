#pragma once
// The Assign Slider dialog (template 585): what a MIDI channel's fader ("Vertical Slider") or pan
// knob ("Rotary Knob") sends: a controller, or a SysEx message typed as hexadecimal text with
// "VV" for the value, "NN" for the channel and "SS" for a checksum, the control's 0..127 travel
// scaled between a low and a high value. Opened from "Define Output" and by an Alt-click on a
// main-page pan knob.

#include <string>

#include "platform/toolbox/MacTypes.h"

struct MixerChannel;

// Runs the dialog over the channel's fader (`fader`) or knob; true when it ended with OK (the
// channel's record is changed only then).
bool RunAssignSliderDialog(MixerChannel* channel, bool fader);

// What OK stores: the controller (0..127, a beep when held), the template's low and high values
// (held to 0..127 too) and, with `useSysEx`, the control sends the template parsed from `text`.
// An empty text without `useSysEx` removes the template. False (and nothing of the template
// changed) when the text does not parse while `useSysEx` asks for it: the dialog stays open.
bool ApplySliderAssignment(MixerChannel* channel, bool fader, SInt32 controller, SInt32 low, SInt32 high, bool useSysEx,
                           const std::string& text);
// The control's template as the dialog shows it ("F0 41 ... VV SS F7 "), empty without one.
std::string SliderTemplateText(const MixerChannel* channel, bool fader);
