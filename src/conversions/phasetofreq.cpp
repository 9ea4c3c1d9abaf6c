// phasetofreq~: phase to frequency in Hz, from the bin's phase advance since the previous block.
#include "phase_vocoder.h"

static float phasetofreq(const vl::Bin &b, float phase, float &previous_phase) {
    const float frequency = vl::frequency_of_advance(b, phase, previous_phase);
    previous_phase = phase;
    return frequency;
}

static constexpr char name[] = "phasetofreq~";

VORLANE_SETUP void phasetofreq_tilde_setup() {
    vl::BinToBin<name, phasetofreq, vl::overlap | vl::history>::setup();
}
