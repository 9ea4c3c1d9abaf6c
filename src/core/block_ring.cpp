/*
 * Resizing rotates the ring to start at slot 0, so that growing or shrinking affects only the
 * oldest end.
 */
#include "block_ring.h"

#include <algorithm>
#include <cstring>

namespace vl {

bool BlockRing::resize(size_t new_count, size_t new_block, void *owner, const char *name) {
    const size_t old_length = samples.data ? count * block : 0, length = new_count * new_block;
    // Slot 0 first, so that the buffer's prefix is the history newest first.
    if (old_length && newest) std::rotate(samples.data, samples.data + newest * block, samples.data + old_length);
    newest = 0;
    count = new_count;
    block = new_block;
    if (!length) {
        release();
        return true;
    }
    if (!samples.resize(length, owner, name)) {
        release();
        return false;
    }
    // Going from 3 blocks of 64 to 4 clears samples 192 to 255; a shrink clears nothing.
    if (length > old_length) std::memset(samples.data + old_length, 0, (length - old_length) * sizeof(t_sample));
    return true;
}

void BlockRing::release() {
    samples.release();
    // A zero count makes the next resize start with no history, whatever block still holds.
    count = 0;
    newest = 0;
}

}  // namespace vl
