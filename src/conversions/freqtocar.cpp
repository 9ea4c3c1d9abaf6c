// freqtocar~: magnitude and frequency in Hz to real and imaginary parts, the phase advancing
// block by block by what the frequency implies.
#include "phase_vocoder.h"

// Per bin, the running phase advances by what the frequency implies (advance_running_phase), and
// the parts are its cosine and sine times the magnitude. Every bin's phase first, on vectors,
// then the sines and cosines: kept apart, neither loop waits on the other's branches. All
// frequencies are read before any output is written, and each magnitude before the outputs of
// its bin.
struct FreqtocarBlock {
    static inline vl::RunningPhaseRoutine advance;
    static void setup() { advance = vl::RunningPhaseVariants::chosen(); }
    static void run(const vl::Bin &b, const float *magnitude, const float *frequency, float *phase, float *re,
                    float *im, size_t n) {
        advance(vl::AdvanceSteps::of(b.n, b.rate, b.overlap), frequency, phase, n);
        for (size_t k = 0; k < n; ++k) {
            const float m = magnitude[k];
            float s, c;
            sincosf(phase[k], &s, &c);
            re[k] = c * m;
            im[k] = s * m;
        }
    }
};

static constexpr char name[] = "freqtocar~";

VORLANE_SETUP void freqtocar_tilde_setup() {
    vl::PairBlockToPair<name, FreqtocarBlock, vl::overlap | vl::history>::setup();
}
