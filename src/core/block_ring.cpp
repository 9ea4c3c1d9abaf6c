/*
 * Refills one ring from another as one flat run, so a new block size only moves boundaries.
 */
#include "block_ring.h"

#include <algorithm>
#include <cstring>

namespace vl {

bool BlockRing::assign(const BlockRing &from, size_t new_count, size_t new_block, void *owner, const char *name) {
    const size_t length = new_count * new_block;
    if (!length || !samples.resize(length, owner, name)) {
        release();
        // Zero length succeeds with an empty ring; a failed resize returns false.
        return !length;
    }
    size_t filled = 0;
    for (size_t k = 0; from.samples.data && k < from.count && filled < length; ++k) {
        // Three blocks of 64 into 160 samples give 64, 64, 32.
        const size_t taken = std::min(from.block, length - filled);
        std::memcpy(samples.data + filled, from.slot(k), taken * sizeof(t_sample));
        filled += taken;
    }
    std::memset(samples.data + filled, 0, (length - filled) * sizeof(t_sample));
    count = new_count;
    block = new_block;
    newest = 0;
    return true;
}

// Count 0 makes a later assign from this ring copy nothing.
void BlockRing::release() {
    samples.release();
    count = 0;
    newest = 0;
}

}  // namespace vl
