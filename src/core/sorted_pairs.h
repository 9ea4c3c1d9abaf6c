// A block and its companion block gathered in the index quicksort's order, for the classes that
// reorder or merge bins by their values. Sized in "dsp", released by the destructor.
#pragma once

#include "index_sort.h"
#include "pdclass.h"

namespace vl {

// Sizes the sort for n bins, reporting a failure against `owner` as "name: out of memory".
inline bool resize_sort(IndexSort &sort, size_t n, void *owner, const char *name) {
    if (sort.resize(n)) return true;
    pd_error(owner, "%s: out of memory", name);
    return false;
}

struct SortedPairs {
    BlockBuffer values;
    BlockBuffer companions;
    IndexSort sort;

    bool resize(size_t n, void *owner, const char *name) {
        return values.resize(n, owner, name) && companions.resize(n, owner, name) &&
               resize_sort(sort, n, owner, name);
    }
    void release() {
        values.release();
        companions.release();
        sort.release();
    }
    // values[k] = keys[order[k]] and companions[k] = companion[order[k]], with order the bins
    // sorted by their keys. Reads the inputs only.
    void gather(const t_sample *keys, const t_sample *companion, size_t n) {
        sort.sort(keys, n);
        const int32_t *order = sort.order;
        for (size_t k = 0; k < n; ++k) {
            values.data[k] = keys[order[k]];
            companions.data[k] = companion[order[k]];
        }
    }
};

}  // namespace vl
