#include "channel/vibration_readout.h"

// Sequentially consistent throughout (the defaults): a set-up and a query are
// rare, and the order of the sequence, switch and frequency accesses is what
// keeps a query from mixing two states.

vibration_frequencies &current_frequencies(vibration_readout &readout)
{
    // Only set-up changes the index, never while the channel's threads run.
    return readout.copies[readout.in_force.load(std::memory_order_relaxed)].frequencies;
}

void publish_vibration_setup(vibration_readout &readout, bool detect)
{
    const uint32_t next = 1u - readout.in_force.load();
    vibration_copy &copy = readout.copies[next];
    copy.sequence.fetch_add(1);
    copy.detect.store(detect);
    for (std::atomic<float> &f : copy.frequencies.vib_freq)
        f.store(0.0f);
    copy.sequence.fetch_add(1);
    readout.in_force.store(next);
}

bool read_vibration(const vibration_readout &readout, float (&frequencies)[vib_direction_count])
{
    for (;;) {
        const vibration_copy &copy = readout.copies[readout.in_force.load()];
        const uint32_t before = copy.sequence.load();
        if (before & 1u)
            continue; // written by a later set-up: the index has moved on
        const bool detect = copy.detect.load();
        for (int d = 0; d < vib_direction_count; ++d)
            frequencies[d] = copy.frequencies.vib_freq[d].load();
        if (copy.sequence.load() == before)
            return detect;
    }
}
