// Pieces the transform classes share (pafft~, paifft~, winfft~, winifft~, partconv~): the block
// sizes the host's real FFT can take, the transform work buffer sized in "dsp", window arrays read
// through vl::ArrayBinding, the rotation rule, and the windowed forward and inverse blocks.
#pragma once

#include <cmath>
#include <cstdint>

#include "pdclass.h"

namespace vl {

// Whether an N-point block can be transformed. Below 4 points the report is
// "<short_name>: minimum 4 points" (the Parts' texts, some without the "~"); any other size that is
// not a power of two, which the host's mayer_realfft would write past its buffer for, is refused
// as "<name>: block size N is not a power of two". A refused size gets no perform routine.
bool transform_size_ok(int n, void *owner, const char *short_name, const char *name);

// The N-sample block a transform object windows, rotates and transforms in place.
struct TransformBuffer {
    BlockBuffer work;

    // In "dsp": refuses what transform_size_ok refuses (leaving the buffer as it was), then sizes
    // the buffer to n samples. False means: add no perform routine.
    bool prepare(int n, void *owner, const char *short_name, const char *name);
    void release() { work.release(); }
};

// The transform objects' one creation argument: the window array's name, bound at "dsp". A
// non-symbol and any further arguments are reported as every class reports them.
void take_window_argument(void *owner, const char *name, int argc, t_atom *argv, ArrayBinding &binding);

// A window array as the transform objects use it: element i weights sample i, only while the
// bound array still exists and has exactly n elements; otherwise null, meaning no window. An array
// deleted since its binding is never read (current() checks that it is still the named one).
inline const t_word *window_words(ArrayBinding &binding, int64_t n) {
    const t_word *words = binding.current();
    return words && binding.array_length == n ? words : nullptr;
}

// A rotation amount as rotate~ applies it, in 0 ... n-1: the whole part of the amount modulo n,
// negative amounts counted from the end. NaN and the infinities rotate by 0; fmod is exact, so
// finite amounts beyond any integer range keep their true remainder and nothing overflows.
inline int64_t rotation_places(t_float amount, int64_t n) {
    int64_t r;
    if (std::fabs(amount) < 0x1p63f) {
        r = static_cast<int64_t>(amount) % n;  // the whole part is exact here: the same remainder
    } else {
        if (!std::isfinite(amount)) return 0;
        r = static_cast<int64_t>(std::fmod(static_cast<double>(amount), static_cast<double>(n)));
    }
    return r < 0 ? r + n : r;
}

// The forward block of pafft~ and winfft~: work[(i + rotation) mod n] = window[i] * x[i] (x[i]
// without a window), mayer_realfft, then the outputs as MayerRealFFTUnpack fills blocks that
// start cleared: re holds bins 0 ... n/2 and zeros above, im holds bins 1 ... n/2-1 and zeros at 0
// and from n/2. Every input sample is read before an output is written (the host may give an
// output the memory of an input).
void forward_block(const t_sample *x, const t_word *window, int64_t rotation, t_sample *work, t_sample *re,
                   t_sample *im, int n);

// The inverse block of paifft~ and winifft~: work packed as MayerRealIFFTPack packs (re[0 ... n/2],
// -im[n/2-1 ... 1]), mayer_realifft, then y[j] = (work[(j - rotation) mod n] * window[j]) * scale,
// or work[...] * scale without a window. The inputs are read before y is written.
void inverse_block(const t_sample *re, const t_sample *im, int64_t rotation, const t_word *window,
                   t_sample scale, t_sample *work, t_sample *y, int n);

}  // namespace vl
