// freqtopolar~: magnitude and frequency in Hz to magnitude and phase, the phase advancing block
// by block by what the frequency implies, wrapped into [-pi, pi].
#include "phase_vocoder.h"

static void freqtopolar(const vl::Bin &b, float magnitude_in, float frequency, float &running_phase,
                        float &magnitude, float &phase) {
    running_phase = vl::wrap_phase(vl::advance_of_frequency(b, frequency) + running_phase);
    magnitude = magnitude_in;
    phase = running_phase;
}

static constexpr char name[] = "freqtopolar~";

VORLANE_SETUP void freqtopolar_tilde_setup() {
    vl::PairToPair<name, freqtopolar, vl::overlap | vl::history>::setup();
}
