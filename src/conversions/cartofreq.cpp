// cartofreq~: real and imaginary parts to magnitude and frequency in Hz, the frequency from the
// bin's phase advance since the previous block.
#include "phase_vocoder.h"

static void cartofreq(const vl::Bin &b, float re, float im, float &previous_phase, float &magnitude,
                      float &frequency) {
    const float phase = atan2f(im, re);
    const float d = vl::wrap_phase(phase - previous_phase);
    const float spacing = (b.rate / b.overlap) / b.n;
    const float deviation = static_cast<float>(static_cast<double>(d) * 0.15915494309189535 * spacing * b.overlap);
    previous_phase = phase;
    magnitude = sqrtf(re * re + im * im);
    frequency = deviation + b.k * spacing;
}

static constexpr char name[] = "cartofreq~";

VORLANE_SETUP void cartofreq_tilde_setup() {
    vl::PairToPair<name, cartofreq, vl::overlap | vl::history>::setup();
}
