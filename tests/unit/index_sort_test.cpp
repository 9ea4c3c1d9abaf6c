// The index quicksort against the scheme it must reproduce, in its recursive form
// (index_quicksort_reference.h).
#include "index_sort.h"
#include "index_quicksort_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace {

std::vector<int32_t> Reference(const std::vector<float> &keys) { return reference::sorted_bins(keys); }

std::vector<int32_t> Sorted(const std::vector<float> &keys) {
    vl::IndexSort sort{};
    EXPECT_TRUE(sort.resize(keys.size() ? keys.size() : 1));
    sort.sort(keys.data(), keys.size());
    std::vector<int32_t> order(sort.order, sort.order + keys.size());
    sort.release();
    return order;
}

TEST(IndexSort, TiesComeOutInTheOrderOfThePartitionScheme) {
    // Worked by hand through the scheme: the keys 1 come as bin 3 then bin 1, the keys 2 as
    // bin 6 then bin 2.
    EXPECT_EQ(Sorted({3, 1, 2, 1, 5, 0, 2, 4}), (std::vector<int32_t>{5, 3, 1, 6, 2, 0, 7, 4}));
    // Equal keys: each scan keeps everything left and swaps the pivot with the last entry, so
    // bin 0 ends last and the others keep their order.
    EXPECT_EQ(Sorted({7, 7, 7, 7, 7}), (std::vector<int32_t>{1, 2, 3, 4, 0}));
    // A NaN pivot stays first with everything to its right; a NaN is never <= a pivot, so the
    // second one ends to the right of 1.
    const float nan = NAN;
    EXPECT_EQ(Sorted({nan, nan, 1}), (std::vector<int32_t>{0, 2, 1}));
    EXPECT_EQ(Sorted({}), (std::vector<int32_t>{}));
    EXPECT_EQ(Sorted({5}), (std::vector<int32_t>{0}));
}

// Key families where the shortcuts apply, mixed with what breaks them, at small sizes so that
// many shapes are tried; every result must be the recursive scheme's permutation.
TEST(IndexSort, GivesTheRecursiveSchemesPermutationOnEveryKeyShape) {
    std::mt19937 rng(20261224);
    const float nan = NAN, inf = INFINITY;
    const std::vector<std::function<float(int, int, unsigned)>> families = {
        [](int, int, unsigned r) { return (float)(r % 4); },                       // few values
        [&](int, int, unsigned r) { return r % 5 == 0 ? nan : (float)(r % 3); },   // NaN among ties
        [&](int k, int, unsigned r) { return r % 7 == 0 ? nan : (float)k; },       // ascending, NaN
        [](int k, int n, unsigned r) { return (float)(n - k) + (r % 9 == 0 ? 0.5f : 0.f); },
        [](int, int, unsigned r) { return r % 3 == 0 ? -(float)(r % 5) : 0.f; },   // zeros, negatives
        [&](int, int, unsigned r) { return r % 2 ? nan : (float)(r % 2); },
        [](int k, int, unsigned) { return (float)(k / 3); },                       // ascending runs
        [&](int, int, unsigned r) {
            const float v[] = {inf, -inf, -0.f, 0.f, 1.f, 3.4028235e38f};
            return v[r % 6];
        },
        [](int, int, unsigned r) { return (float)(r % 1000) / 7.f; },              // mostly distinct
        [](int k, int n, unsigned) { return (float)((n - 1 - k) / 2); },           // descending pairs
        [v = 0.f](int k, int, unsigned r) mutable {                                // descending runs
            v = k == 0 ? 0.f : v - (r % 3 == 0 ? 1.f + (float)(r % 2) : 0.f);
            return v;
        },
        [v = 0.f](int k, int, unsigned r) mutable {                                // the same, NaN
            v = k == 0 ? 0.f : v - (r % 3 == 0 ? 1.f : 0.f);
            return r % 11 == 0 ? NAN : v;
        },
        [](int k, int n, unsigned r) {                                             // runs of +-0
            const int level = 2 - 4 * k / n;
            return level == 0 ? (r % 2 ? -0.f : 0.f) : (float)level;
        },
        [](int k, int n, unsigned) { return (float)(k < n / 2 ? (n / 2 - k) / 3 : (k - n / 2) / 2); },
        [](int k, int n, unsigned) { return (float)(k < n / 2 ? k / 2 : (n - k) / 3); },
        [v = 0.f](int k, int, unsigned r) mutable {                                // upward runs, NaN
            v = k == 0 ? 0.f : v + (r % 3 == 0 ? 1.f : 0.f);
            return r % 11 == 0 ? NAN : v;
        },
        [v = 0.f](int k, int, unsigned r) mutable {                                // runs, a few strays
            v = k == 0 ? 0.f : v - (r % 4 == 0 ? 1.f : 0.f);
            return r % 13 == 0 ? v + 2.f : v;
        },
    };
    for (size_t f = 0; f < families.size(); ++f) {
        for (int trial = 0; trial < 3000; ++trial) {
            const int n = 1 + (int)(rng() % 48);
            std::vector<float> keys(n);
            for (int k = 0; k < n; ++k) keys[k] = families[f](k, n, rng());
            ASSERT_EQ(Sorted(keys), Reference(keys)) << "family " << f << ", n " << n;
        }
    }
}

// At 4096 entries the recursive form still fits the test's stack; the degenerate shapes take
// every shortcut at length.
TEST(IndexSort, GivesTheRecursiveSchemesPermutationOnLargeDegenerateBlocks) {
    const int n = 4096;
    std::mt19937 rng(5);
    std::vector<std::vector<float>> blocks(6, std::vector<float>(n));
    for (int k = 0; k < n; ++k) {
        const float r = std::uniform_real_distribution<float>(0, 1)(rng);
        blocks[0][k] = 0.25f;                            // all equal
        blocks[1][k] = rng() % 16 == 0 ? r : 0.f;        // mostly zero, as a detection array
        blocks[2][k] = (float)k;                         // ascending
        blocks[3][k] = (float)(n - k);                   // descending
        blocks[4][k] = NAN;
        blocks[5][k] = rng() % 16 == 0 ? r - 0.5f : 0.f; // mostly zero, both signs
    }
    for (size_t b = 0; b < blocks.size(); ++b) EXPECT_EQ(Sorted(blocks[b]), Reference(blocks[b])) << "block " << b;
}

// Keys that run downward in runs of equal values (binsort~ descending on quantised data), and
// upward: long blocks, where the runs are resolved without scans, against the recursive form
// at full length.
TEST(IndexSort, GivesTheRecursiveSchemesPermutationOnRunsOfEqualKeys) {
    std::mt19937 rng(11);
    struct Shape {
        const char *name;
        std::function<int(int)> run;   // length of the next run
        int nans, zeros, ascending;    // one NaN in so many entries; runs of +-0; ascending tail
        float step = -1;               // from one run to the next
    };
    const std::vector<Shape> shapes = {
        {"pairs", [](int) { return 2; }, 0, 0, 0},
        {"threes", [](int) { return 3; }, 0, 0, 0},
        {"sevens", [](int) { return 7; }, 0, 0, 0},
        {"random runs", [&](int) { return 1 + (int)(rng() % 12); }, 0, 0, 0},
        {"long runs", [&](int n) { return 1 + (int)(rng() % (n / 8)); }, 0, 0, 0},
        {"runs, +-0", [&](int) { return 1 + (int)(rng() % 5); }, 0, 1, 0},
        {"runs, NaN", [&](int) { return 1 + (int)(rng() % 5); }, 500, 0, 0},
        {"runs, ascending after", [&](int) { return 1 + (int)(rng() % 5); }, 0, 0, 1},
        {"upward pairs", [](int) { return 2; }, 0, 0, 0, 1},
        {"upward random runs", [&](int) { return 1 + (int)(rng() % 12); }, 0, 0, 0, 1},
        {"upward runs, NaN", [&](int) { return 1 + (int)(rng() % 5); }, 500, 0, 0, 1},
    };
    for (const int n : {1024, 8192, 65536}) {
        for (const Shape &shape : shapes) {
            std::vector<float> keys(n);
            float level = (float)n / 4;
            for (int k = 0; k < n;) {
                const int run = shape.run(n);
                for (int j = 0; j < run && k < n; ++j, ++k)
                    keys[k] = shape.zeros && level == 0 ? (rng() % 2 ? -0.f : 0.f) : level;
                level += shape.step;
                if (shape.zeros && level < 0 && level > -3) level = 0;   // a long run of +-0
            }
            if (shape.nans)
                for (int k = 0; k < n; ++k)
                    if (rng() % shape.nans == 0) keys[k] = NAN;
            if (shape.ascending)
                for (int k = n / 2; k < n; ++k) keys[k] = (float)((k - n / 2) / 3);
            ASSERT_EQ(Sorted(keys), Reference(keys)) << shape.name << ", n " << n;
        }
    }
}

// Far beyond what nested calls could take (the recursive form would nest 2^22 deep here):
// the result is still a permutation in ascending key order.
TEST(IndexSort, HugeBlocksOfEqualKeysNeedNoDeepStack) {
    const size_t n = size_t(1) << 22;
    std::vector<float> keys(n, 0.f);
    for (size_t k = 0; k < n; k += 97) keys[k] = (float)(k % 13);
    const std::vector<int32_t> order = Sorted(keys);
    std::vector<char> seen(n, 0);
    for (size_t k = 0; k < n; ++k) {
        ASSERT_GE(order[k], 0);
        ASSERT_LT((size_t)order[k], n);
        ASSERT_FALSE(seen[order[k]]);
        seen[order[k]] = 1;
        if (k) {
            ASSERT_LE(keys[order[k - 1]], keys[order[k]]);
        }
    }
}

}  // namespace
