/*
 * Records incoming MIDI as a JACK client: the constructor opens the client and starts the process
 * callback, which filters the events and appends them to a fixed array, while the test's thread
 * copies out the filled part. The two threads meet through an atomic count, and a slot is filled
 * before the count includes it.
 */
#include "tests/support/jack_note_sink.h"

#include <jack/midiport.h>

#include <algorithm>

namespace velto::test {

NoteSink::NoteSink(bool everyMessage) : every_(everyMessage)
{
    client_ = jack_client_open("notesink", JackNoStartServer, nullptr);
    if (!client_) return;
    // The port is registered before the client is activated, because Process reads in_ from its
    // first cycle on.
    in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client_, &NoteSink::Process, this);
    jack_activate(client_);
}

NoteSink::~NoteSink()
{
    if (client_) jack_client_close(client_);
}

int NoteSink::ConnectProgram()
{
    int n = 0;
    const char** outs = jack_get_ports(client_, "velto.*:out_", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
    for (int i = 0; outs && outs[i]; ++i)
        if (jack_connect(client_, outs[i], "notesink:in") == 0) ++n;
    if (outs) jack_free(outs);
    return n;
}

std::vector<NoteSink::Note> NoteSink::Notes() const
{
    // The acquire load pairs with the release store in Process, so the slots below n are
    // completely written.
    const std::size_t n = std::min(count_.load(std::memory_order_acquire), notes_.size());
    return std::vector<Note>(notes_.begin(), notes_.begin() + static_cast<long>(n));
}

std::vector<jack_time_t> NoteSink::Times() const
{
    std::vector<jack_time_t> times;
    for (const Note& note : Notes()) times.push_back(note.time);
    return times;
}

int NoteSink::Process(jack_nframes_t n, void* arg)
{
    auto* self = static_cast<NoteSink*>(arg);
    const jack_nframes_t start = jack_last_frame_time(self->client_);
    void* in = jack_port_get_buffer(self->in_, n);
    for (jack_nframes_t i = 0, c = jack_midi_get_event_count(in); i < c; ++i) {
        jack_midi_event_t ev;
        if (jack_midi_event_get(&ev, in, i) != 0) continue;
        if (self->every_) {
            // Status bytes 0x80 to 0xEF are channel messages; system messages from 0xF0 up are
            // dropped.
            if (ev.size < 2 || ev.buffer[0] < 0x80 || ev.buffer[0] >= 0xF0) continue;
        } else if (ev.size < 3 || ev.buffer[0] != 0x90 || ev.buffer[2] == 0) {
            // In MIDI a note-on with velocity 0 means a note-off, so it is not taken.
            continue;
        }
        // The JACK clock's time of the frame: the dummy driver's frame count may fall behind the
        // wall clock on a loaded machine, its time does not. The process thread never waits for
        // the test's thread: each note goes into its own slot.
        const std::size_t k = self->count_.load(std::memory_order_relaxed);
        // Once the array is full, later notes are dropped until Clear() sets the count back.
        if (k >= self->notes_.size()) continue;
        self->notes_[k] = Note{jack_frames_to_time(self->client_, start + ev.time), ev.buffer[1],
                               ev.size > 2 ? ev.buffer[2] : std::uint8_t(0), ev.buffer[0]};
        self->count_.store(k + 1, std::memory_order_release);
    }
    return 0;
}

}  // namespace velto::test
