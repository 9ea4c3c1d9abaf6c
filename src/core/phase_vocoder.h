// The per-bin arithmetic of the phase-vocoder conversions: a bin's phase advance over one block
// and its frequency in Hz, with R = S / V the audio rate and R / N the bin spacing. The advance is
// taken whole as the deviation from the bin centre; nothing is added for the centre's own advance.
// The float and double steps below decide the last bit of every result.
#pragma once

#include "bin_classes.h"
#include "numeric.h"
#include "phase_wrap.h"
#include "running_phase.h"

namespace vl {

// The frequency of a bin whose phase moved by `phase - previous` over one block:
// ((V R) / N) / 2 pi * d + (k / N) R, with d the wrapped difference; (V R) / N and the centre in
// float, the rest in double.
inline float frequency_of_advance(const Bin &b, float phase, float previous) {
    const float d = wrap_phase(phase - previous);
    const float rate = b.rate / b.overlap;
    const float spread = (b.overlap * rate) / b.n;
    const float deviation = static_cast<float>(static_cast<double>(spread) / 6.283185307179586 * d);
    return deviation + (b.k / b.n) * rate;
}

// The phase advance over one block, in radians from the bin centre, that a frequency implies:
// (f - (k / N) R) / w with w = ((V R) / N) / 2 pi; the difference and (V R) / N in float, w and
// the quotient in double, the quotient rounded to float. w is left in double: it is never stored.
inline float advance_of_frequency(const Bin &b, float frequency) {
    return AdvanceSteps::of(b.n, b.rate, b.overlap).advance(b.k, frequency);
}

}  // namespace vl
