// freqtophase~: frequency in Hz to phase, advancing block by block by what the frequency implies,
// wrapped into [-pi, pi].
#include "phase_vocoder.h"

static float freqtophase(const vl::Bin &b, float frequency, float &running_phase) {
    return running_phase = vl::wrap_phase(vl::advance_of_frequency(b, frequency) + running_phase);
}

static constexpr char name[] = "freqtophase~";

VORLANE_SETUP void freqtophase_tilde_setup() {
    vl::BinToBin<name, freqtophase, vl::overlap | vl::history>::setup();
}
