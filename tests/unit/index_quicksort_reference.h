// The index quicksort in its plain recursive form, as the bin classes' ordering is documented:
// the first entry of each range is the pivot, entries whose key is <= the pivot stay left, the
// others are swapped to the right end, the pivot goes just after the left part; recursion on the
// left part, loop on the right. Expected orders in the tests come from this.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace reference {

inline void index_quicksort(int32_t *order, const float *keys, long first, long end) {
    while (first + 1 < end) {
        const float pivot = keys[order[first]];
        long i = first + 1, j = end;
        while (i < j) {
            if (keys[order[i]] <= pivot) {
                ++i;
            } else {
                --j;
                std::swap(order[i], order[j]);
            }
        }
        std::swap(order[i - 1], order[first]);
        index_quicksort(order, keys, first, i - 1);
        first = i;
    }
}

inline std::vector<int32_t> sorted_bins(const std::vector<float> &keys) {
    std::vector<int32_t> order(keys.size());
    for (size_t k = 0; k < keys.size(); ++k) order[k] = static_cast<int32_t>(k);
    index_quicksort(order.data(), keys.data(), 0, static_cast<long>(keys.size()));
    return order;
}

}  // namespace reference
