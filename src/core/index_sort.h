// The index quicksort shared by the bin classes: bin numbers 0 ... n-1 ordered ascending by a key
// block with QuickSort's partition scheme (numeric.h): the first entry of each range is the
// pivot, entries whose key is <= the pivot stay left, greater or NaN keys are swapped to the
// right end, the pivot then goes just after the left part. Equal keys come out in the order
// this scheme leaves them in, which patches see (binsort~'s bin outlet, which of several equal
// peaks survive), so that order is part of the result.
//
// The plain scheme recurses on its left part and rescans a range once per pivot: with equal
// keys every range loses one entry per scan, N nested calls and N^2/2 comparisons. This one
// gives the identical permutation with an explicit stack (smaller part first, so at most
// log2(n) ranges wait) and without the rescans, by shortcuts that each reproduce what the
// scheme would have done:
// - a range known to hold no key above some bound, whose pivot equals that bound: the scan
//   would keep every entry left, so it only swaps the pivot with the last entry;
// - a NaN pivot: every entry goes right and the scan rotates them left by one, done for a whole
//   run of NaN pivots at once in a queue;
// - a range that is strictly ascending (or strictly descending) holds distinct keys and no
//   NaN, whose order any sort decides alike: it stays (or is reversed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace vl {

namespace index_sort_detail {

struct Range {
    size_t first, end;
    float bound;   // with `bounded`: no key in the range is NaN or above it
    bool bounded;
};

inline float key_of(const float *keys, const int32_t *order, size_t k) { return keys[order[k]]; }

// The range [first, end) starts with NaN pivots: each stays where it is and the rest rotate
// left by one, which the queue does without moving them. Returns where the range goes on.
inline size_t skip_nan_pivots(int32_t *order, const float *keys, size_t first, size_t end,
                              int32_t *queue) {
    const size_t capacity = end - first - 1;
    size_t head = 0, count = capacity, pos = first + 1;
    for (size_t k = 0; k < capacity; ++k) queue[k] = order[first + 1 + k];
    for (;;) {
        if (count < 2) break;
        const int32_t front = queue[head];
        head = head + 1 == capacity ? 0 : head + 1;
        size_t back = head + count - 1;
        if (back >= capacity) back -= capacity;
        queue[back] = front;
        const float pivot = keys[queue[head]];
        if (pivot == pivot) break;
        order[pos++] = queue[head];
        head = head + 1 == capacity ? 0 : head + 1;
        --count;
    }
    for (size_t k = 0; k < count; ++k) {
        size_t q = head + k;
        if (q >= capacity) q -= capacity;
        order[pos + k] = queue[q];
    }
    return pos;
}

// True if the range was strictly monotonic and now stands sorted. Both ends are looked at
// first, so that a range that is sorted but for its end fails at once.
inline bool settle_monotonic(int32_t *order, const float *keys, size_t first, size_t end) {
    size_t k = first + 1;
    const float a = key_of(keys, order, first), b = key_of(keys, order, k);
    const float y = key_of(keys, order, end - 2), z = key_of(keys, order, end - 1);
    if (a < b && y < z) {
        while (k + 1 < end && key_of(keys, order, k) < key_of(keys, order, k + 1)) ++k;
        return k + 1 == end;
    }
    if (a > b && y > z) {
        while (k + 1 < end && key_of(keys, order, k) > key_of(keys, order, k + 1)) ++k;
        if (k + 1 != end) return false;
        for (size_t lo = first, hi = end - 1; lo < hi; ++lo, --hi) std::swap(order[lo], order[hi]);
        return true;
    }
    return false;
}

}  // namespace index_sort_detail

// Sorts order[0 ... n-1] (bin numbers below 2^31) ascending by keys[order[k]]; `queue` is
// scratch for n entries. Allocates nothing.
inline void sort_indices(int32_t *order, const float *keys, size_t n, int32_t *queue) {
    using namespace index_sort_detail;
    Range waiting[64];
    int top = 0;
    Range r{0, n, 0, false};
    for (;;) {
        size_t first = r.first, end = r.end;
        bool fresh = true;
        while (first + 1 < end) {
            const float pivot = key_of(keys, order, first);
            if (r.bounded && pivot == r.bound) {
                std::swap(order[first], order[end - 1]);
                --end;
                continue;
            }
            if (pivot != pivot) {
                first = skip_nan_pivots(order, keys, first, end, queue);
                fresh = true;
                continue;
            }
            if (fresh && settle_monotonic(order, keys, first, end)) break;
            size_t i = first + 1, j = end;
            while (i < j) {
                if (key_of(keys, order, i) <= pivot) {
                    ++i;
                } else {
                    --j;
                    std::swap(order[i], order[j]);
                }
            }
            std::swap(order[i - 1], order[first]);
            Range lower{first, i - 1, pivot, true}, upper{i, end, r.bound, r.bounded};
            // The larger part waits, so each waiting range is at least twice the one on top.
            if (lower.end - lower.first > upper.end - upper.first) std::swap(lower, upper);
            waiting[top++] = upper;
            r = lower;
            first = r.first;
            end = r.end;
            fresh = true;
        }
        if (top == 0) break;
        r = waiting[--top];
    }
}

// The order and its scratch, sized in "dsp".
struct IndexSort {
    int32_t *order;
    int32_t *queue;
    size_t size;

    // Room for n bin numbers; on failure everything is released and false returned.
    bool resize(size_t n) {
        if (n == size && order) return true;
        release();
        if (n == 0) return true;
        order = static_cast<int32_t *>(std::malloc(n * sizeof(int32_t)));
        queue = static_cast<int32_t *>(std::malloc(n * sizeof(int32_t)));
        if (!order || !queue) {
            release();
            return false;
        }
        size = n;
        return true;
    }

    void release() {
        std::free(order);
        std::free(queue);
        order = nullptr;
        queue = nullptr;
        size = 0;
    }

    // order = 0 ... n-1 sorted by keys (n at most the size).
    void sort(const float *keys, size_t n) {
        for (size_t k = 0; k < n; ++k) order[k] = static_cast<int32_t>(k);
        sort_indices(order, keys, n, queue);
    }
};

}  // namespace vl
