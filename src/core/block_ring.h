// The last P blocks of a signal, newest first, kept without moving them: each new block takes
// the place of the oldest and only the start position changes.
#pragma once

#include <cstddef>

#include "pdclass.h"

namespace vl {

struct BlockRing {
    BlockBuffer samples;  // count blocks of `block` samples
    size_t block;
    size_t count;
    size_t newest;        // the block that slot 0 (the newest) occupies

    // Slot k holds the block of k blocks ago (k < count).
    t_sample *slot(size_t k) const {
        size_t i = newest + k;
        if (i >= count) i -= count;
        return samples.data + i * block;
    }
    // The oldest block becomes slot 0, to be overwritten with the new block; count > 0.
    t_sample *advance() {
        newest = newest ? newest - 1 : count - 1;
        return samples.data + newest * block;
    }
    // Makes this (empty) ring `new_count` blocks of `new_block` samples holding the samples of
    // `from` in their order newest first, slot 0 from sample 0, up to the new length; samples
    // beyond what `from` holds are 0. On failure everything is released and false returned
    // (reported as BlockBuffer does).
    bool assign(const BlockRing &from, size_t new_count, size_t new_block, void *owner, const char *name);
    void release();
};

}  // namespace vl
