// polartofreq~: magnitude and phase to magnitude and frequency in Hz, the frequency from the
// bin's phase advance since the previous block.
#include "phase_vocoder.h"

static void polartofreq(const vl::Bin &b, float magnitude_in, float phase, float &previous_phase,
                        float &magnitude, float &frequency) {
    frequency = vl::frequency_of_advance(b, phase, previous_phase);
    previous_phase = phase;
    magnitude = magnitude_in;
}

static constexpr char name[] = "polartofreq~";

VORLANE_SETUP void polartofreq_tilde_setup() {
    vl::PairToPair<name, polartofreq, vl::overlap | vl::history>::setup();
}
