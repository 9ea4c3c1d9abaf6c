// The reference for partconv~'s benchmark: exactly the multiply-adds of one block, as a plain
// loop over a history moved into place (newest first) and the partition spectra, compiled with
// the library's flags (bench/CMakeLists.txt).
#include <cstddef>

void partconv_plain_block(const float *history_re, const float *history_im, size_t partitions, size_t n,
                          const float *spectra_re, const float *spectra_im, float *re, float *im) {
    for (size_t j = 0; j < n; ++j) re[j] = im[j] = 0.0f;
    for (size_t k = 0; k < partitions; ++k)
        for (size_t j = 0; j < n; ++j) {
            const size_t i = k * n + j;
            re[j] = (history_re[i] * spectra_re[i] - history_im[i] * spectra_im[i]) + re[j];
            im[j] = (spectra_re[i] * history_im[i] + history_re[i] * spectra_im[i]) + im[j];
        }
    const float scale = static_cast<float>(1.0 / static_cast<double>(partitions));
    for (size_t j = 0; j < n; ++j) re[j] *= scale, im[j] *= scale;
}
