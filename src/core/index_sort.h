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
//   NaN, whose order any sort decides alike: it stays (or is reversed);
// - a range that is non-increasing with ties (binsort~ descending on quantised data): its
//   scans alternate between a pivot that is the greatest key and one that is the least, each
//   moving the whole range to take off one run; what they leave follows from the run lengths,
//   so each pair is done in the time of what it takes off (settle_descending); a
//   non-decreasing range with ties likewise run by run from its low end, though the parts it
//   leaves left of each pivot grow with the rounds and still go to the scans (settle_ascending).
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

// A range of equal keys: every scan keeps all entries left and swaps the pivot with the last.
inline void settle_equal(int32_t *order, size_t first, size_t end) {
    for (; first + 1 < end; --end) std::swap(order[first], order[end - 1]);
}

inline void sort_range(int32_t *order, const float *keys, size_t n, int32_t *queue, int depth);

// The run shortcuts sort their short sub-ranges by nested calls; past this depth a sub-range
// is left to the scans, so the nesting, and the stack, stay bounded at any size.
constexpr int max_nesting = 24;

// A non-increasing range with ties (no NaN), copied into `queue` as D and resolved round by
// round, each round replaying two scans of the scheme without scanning:
// - D ++ A, A non-decreasing and no key of A below D's first key d1: d1 is the pivot and no
//   key of D exceeds it, so the keys of A equal to it (E) stay left and the rest (B) go right
//   rotated left by one; the pivot then swaps with the last of E, which the scans on the
//   equal keys that follow return, leaving E then d1 just before B, and D's last entry in
//   d1's place;
// - that entry p is D's least key, with t ties at D's end: the scan takes D's entries from
//   the front (greater, to the right end) and the back (ties, to the left) by turns, then
//   only from the back. The ties end left of p, and the range right of p is what is left of
//   D, followed by its first min(b, t + 1) entries reversed (b = entries above p) as the new A.
// The sub-ranges B and the last A are sorted on their own, with the queue's consumed front as
// their scratch.
inline void settle_descending(int32_t *order, const float *keys, size_t first, size_t end,
                              int32_t *queue, int depth) {
    size_t h = 0, e = end - first;   // D = queue[h, e)
    for (size_t k = 0; k < e; ++k) queue[k] = order[first + k];
    size_t lo = first, hi = end, a = 0;   // A = order[hi - a, hi), D takes [lo, hi - a)
    for (;;) {
        if (h == e) {
            if (a > 1) sort_range(order + lo, keys, a, queue, depth + 1);
            return;
        }
        const int32_t top = queue[h++];
        const float high = keys[top];
        size_t s = 0;
        while (s < a && keys[order[hi - a + s]] == high) ++s;
        const size_t nb = a - s;
        if (nb > 1) {
            int32_t *b = order + hi - nb;
            const int32_t b1 = b[0];
            for (size_t k = 0; k + 1 < nb; ++k) b[k] = b[k + 1];
            b[nb - 1] = b1;
            sort_range(b, keys, nb, queue, depth + 1);
        }
        hi -= nb;
        for (size_t k = 0; k < s; ++k) order[hi - s - 1 + k] = order[hi - s + k];
        order[hi - 1] = top;
        hi -= s + 1;
        const size_t m = e - h;
        if (m == 0) return;
        const int32_t p = queue[--e];
        const float low = keys[p];
        order[lo] = p;
        if (low == high) {   // all of D equal
            for (size_t k = 0; k + 1 < m; ++k) order[lo + 1 + k] = queue[h + k];
            settle_equal(order, lo, lo + m);
            return;
        }
        const size_t count = e - h;
        size_t t = 0;
        while (t < count && keys[queue[e - 1 - t]] == low) ++t;
        const size_t b = count - t;
        // The ties in the order the scan brings them left: from the back, then (when the
        // greater entries run out first) from the front.
        size_t l = lo + 1;
        for (size_t k = 0; k < t && k < b; ++k) order[l++] = queue[e - 1 - k];
        for (size_t k = b; k < t; ++k) order[l++] = queue[h + k];
        std::swap(order[lo], order[lo + t]);
        settle_equal(order, lo, lo + t);
        lo += t + 1;
        a = b < t + 1 ? b : t + 1;
        for (size_t k = 0; k < a; ++k) order[hi - 1 - k] = queue[h + k];
        if (b >= t + 1) {
            h += t + 1;
            e -= t;
        } else {
            h = e;
        }
    }
}

// The mirror image: a non-decreasing range with ties (no NaN), copied into `queue` as G. Its
// first key g1 is the pivot of each round, with u ties after it and the tail T (no key above
// g1) at the range's end: the ties stay left, then the scan takes the greater entries of G from
// the front (to the right end) and T from the back (to the left) by turns, then the rest of G
// from the back, or T's front once G runs short. The left part is sorted on its own; right of
// g1 stand the rest of G and its first min(greater, |T| + 1) entries reversed as the new T.
inline void settle_ascending(int32_t *order, const float *keys, size_t first, size_t end,
                             int32_t *queue, int depth) {
    size_t h = 0, e = end - first;   // G = queue[h, e)
    for (size_t k = 0; k < e; ++k) queue[k] = order[first + k];
    size_t lo = first, q = 0;   // T = order[end - q, end), G takes [lo, end - q)
    for (;;) {
        if (h == e) {
            if (q > 1) sort_range(order + lo, keys, q, queue, depth + 1);
            return;
        }
        const int32_t g1 = queue[h++];
        const float low = keys[g1];
        size_t u = 0;
        while (h + u < e && keys[queue[h + u]] == low) ++u;
        const size_t greater = e - h - u;
        int32_t *tail = queue;   // T, moved out of the way of the left part (q < h)
        for (size_t k = 0; k < q; ++k) tail[k] = order[end - q + k];
        size_t l = lo + 1;
        for (size_t k = 0; k < u; ++k) order[l++] = queue[h + k];
        for (size_t k = 0; k < q && k < greater; ++k) order[l++] = tail[q - 1 - k];
        for (size_t k = 0; k + greater < q; ++k) order[l++] = tail[k];
        order[lo] = g1;
        std::swap(order[lo], order[lo + u + q]);
        const size_t left = u + q;
        const size_t nt = greater < q + 1 ? greater : q + 1;
        for (size_t k = 0; k < nt; ++k) order[end - 1 - k] = queue[h + u + k];
        h += u + nt;
        if (q == 0) {
            settle_equal(order, lo, lo + left);
        } else if (left > 1) {
            sort_range(order + lo, keys, left, queue, depth + 1);   // scratch below h
        }
        lo += left + 1;
        q = nt;
    }
}

// Where the run from k stops going up (each key below or equal to the next) or down; `ties`
// is set if two neighbours on the way are equal. A NaN stops it.
template <bool up>
inline size_t run_end(const int32_t *order, const float *keys, size_t k, size_t end, bool &ties) {
    for (; k + 1 < end; ++k) {
        const float u = key_of(keys, order, k), v = key_of(keys, order, k + 1);
        if (up ? u < v : u > v) continue;
        if (u != v) break;
        ties = true;
    }
    return k;
}

// A monotonic range with ties, going up or down: settled run by run, unless nested too deep.
// Kept out of line, so that the look at every range stays cheap.
[[gnu::noinline]] inline bool settle_ties(int32_t *order, const float *keys, size_t first,
                                          size_t end, int32_t *queue, int depth, bool up) {
    if (keys[order[first]] == keys[order[end - 1]]) {
        settle_equal(order, first, end);
        return true;
    }
    if (depth >= max_nesting) return false;
    if (up) {
        settle_ascending(order, keys, first, end, queue, depth);
    } else {
        settle_descending(order, keys, first, end, queue, depth);
    }
    return true;
}

// True if the range was monotonic and now stands sorted. Both ends are looked at first, so
// that a range that is sorted but for its end fails at once.
inline bool settle_monotonic(int32_t *order, const float *keys, size_t first, size_t end,
                             int32_t *queue, int depth) {
    const float a = key_of(keys, order, first), b = key_of(keys, order, first + 1);
    const float y = key_of(keys, order, end - 2), z = key_of(keys, order, end - 1);
    bool ties = a == b;
    if (a <= b && y <= z && run_end<true>(order, keys, first + 1, end, ties) + 1 == end)
        return !ties || settle_ties(order, keys, first, end, queue, depth, true);
    ties = a == b;
    if (!(a >= b && y >= z) || run_end<false>(order, keys, first + 1, end, ties) + 1 != end)
        return false;
    if (ties) return settle_ties(order, keys, first, end, queue, depth, false);
    for (size_t lo = first, hi = end - 1; lo < hi; ++lo, --hi) std::swap(order[lo], order[hi]);
    return true;
}

// The scans with the shortcuts; `queue` is scratch for n entries.
inline void sort_range(int32_t *order, const float *keys, size_t n, int32_t *queue, int depth) {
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
            if (fresh && settle_monotonic(order, keys, first, end, queue, depth)) break;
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

}  // namespace index_sort_detail

// Sorts order[0 ... n-1] (bin numbers below 2^31) ascending by keys[order[k]]; `queue` is
// scratch for n entries. Allocates nothing.
inline void sort_indices(int32_t *order, const float *keys, size_t n, int32_t *queue) {
    index_sort_detail::sort_range(order, keys, n, queue, 0);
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
