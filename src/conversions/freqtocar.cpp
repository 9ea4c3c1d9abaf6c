// freqtocar~: magnitude and frequency in Hz to real and imaginary parts, the phase advancing
// block by block by what the frequency implies.
#include "phase_vocoder.h"

// Past this magnitude the running phase is wrapped into [-pi, pi]. Left to grow, a float phase
// keeps ever fewer fractional bits (a thousandth of a radian at 8192), until the block-to-block
// advance is lost and a long-running sine turns to noise. Below it nothing changes.
static constexpr float phase_bound = 1024.0f;

static void freqtocar(const vl::Bin &b, float magnitude, float frequency, float &running_phase, float &re,
                      float &im) {
    float phase = vl::advance_of_frequency(b, frequency) + running_phase;
    if (Absolute(phase) > phase_bound) phase = vl::wrap_phase(phase);
    running_phase = phase;
    float s, c;
    sincosf(phase, &s, &c);
    re = c * magnitude;
    im = s * magnitude;
}

static constexpr char name[] = "freqtocar~";

VORLANE_SETUP void freqtocar_tilde_setup() {
    vl::BinMap<name, freqtocar, vl::overlap | vl::history>::setup();
}
