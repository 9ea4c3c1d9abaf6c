#include "framing.h"

#include <cstring>

#include "numeric.h"

namespace vl {

bool transform_size_ok(int n, void *owner, const char *short_name, const char *name) {
    if (n < 4) {
        pd_error(owner, "%s: minimum 4 points", short_name);
        return false;
    }
    if ((n & (n - 1)) != 0) {
        pd_error(owner, "%s: block size %d is not a power of two", name, n);
        return false;
    }
    return true;
}

void take_window_argument(void *owner, const char *name, int argc, t_atom *argv, ArrayBinding &binding) {
    if (argc > 0) {
        if (is_symbol(argc, argv, 0)) binding.array_name = argv[0].a_w.w_symbol;
        else error_invalid_type(owner, name);
    }
    if (argc > 1) error_extra_arguments(owner, name);
}

bool TransformBuffer::prepare(int n, void *owner, const char *short_name, const char *name) {
    if (!transform_size_ok(n, owner, short_name, name) || !work.resize(static_cast<size_t>(n), owner, name))
        return false;
    // The host's FFT builds its tables for a size on first use, with its allocator: run it here, on
    // zeros, so that the first block does not allocate on the audio path.
    std::memset(work.data, 0, static_cast<size_t>(n) * sizeof(t_sample));
    mayer_realfft(n, work.data);
    mayer_realifft(n, work.data);
    return true;
}

// The window product and the rotation in one pass: the two runs of the rotated block are written
// straight to their places, so no scratch block is needed; the values are those of multiplying
// first and rotating after.
void forward_block(const t_sample *x, const t_word *window, int64_t rotation, t_sample *work, t_sample *re,
                   t_sample *im, int n) {
    const auto r = static_cast<int>(rotation);
    const int head = n - r;  // samples 0 ... head-1 move up by r, the others to the front
    if (window) {
        for (int i = 0; i < head; ++i) work[i + r] = window[i].w_float * x[i];
        for (int i = head; i < n; ++i) work[i - head] = window[i].w_float * x[i];
    } else {
        std::memcpy(work + r, x, static_cast<size_t>(head) * sizeof(t_sample));
        std::memcpy(work, x + head, static_cast<size_t>(n - head) * sizeof(t_sample));
    }
    mayer_realfft(n, work);
    MayerRealFFTUnpack(work, re, im, n);
    const int h = n / 2;
    std::memset(re + h + 1, 0, static_cast<size_t>(n - h - 1) * sizeof(t_sample));
    im[0] = 0;
    std::memset(im + h, 0, static_cast<size_t>(n - h) * sizeof(t_sample));
}

void inverse_block(const t_sample *re, const t_sample *im, int64_t rotation, const t_word *window,
                   t_sample scale, t_sample *work, t_sample *y, int n) {
    MayerRealIFFTPack(work, re, im, n);
    mayer_realifft(n, work);
    // y[j] takes the sample that the rotation moves to j: work[j - rotation], wrapping.
    const auto r = static_cast<int>(rotation);
    const int tail = n - r;  // y[0 ... r-1] come from work[tail ...]
    if (window) {
        for (int j = 0; j < r; ++j) y[j] = (work[j + tail] * window[j].w_float) * scale;
        for (int j = r; j < n; ++j) y[j] = (work[j - r] * window[j].w_float) * scale;
    } else {
        for (int j = 0; j < r; ++j) y[j] = work[j + tail] * scale;
        for (int j = r; j < n; ++j) y[j] = work[j - r] * scale;
    }
}

}  // namespace vl
