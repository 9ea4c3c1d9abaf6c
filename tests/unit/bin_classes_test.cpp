// The spectral class templates keep one class per class name, as the per-sample ones do: two
// classes made from the same bin function, complex operation or comparison must not share a
// class pointer (the second setup would take over the first name).
#include "bin_classes.h"
#include "twin_bin_classes.h"

#include <gtest/gtest.h>

namespace {

constexpr char first[] = "first~";
constexpr char second[] = "second~";
[[maybe_unused]] float same_bin_function(const vl::Bin &b, float re, float im) { return (re + im) / b.n; }
[[maybe_unused]] bool same_comparison(float sample, float best) { return sample > best; }
[[maybe_unused]] bool same_test(float previous, float here, float next) { return (here > previous) & (here > next); }

TEST(BinClasses, ClassesFromOneFunctionKeepTheirOwnClassPointers) {
    // As cartodb~ and magtodb~ do: one function shape and the same last kernel.
    using Map1 = vl::PairToBin<first, same_bin_function, vl::overlap, vl::kernels::AmpToDb>;
    using Map2 = vl::PairToBin<second, same_bin_function, vl::overlap, vl::kernels::AmpToDb>;
    EXPECT_NE(&Map1::signal_form, &Map2::signal_form);
    using Complex1 = vl::ComplexOperator<first, ComplexAdd>;
    using Complex2 = vl::ComplexOperator<second, ComplexAdd>;
    EXPECT_NE(&Complex1::signal_form, &Complex2::signal_form);
    EXPECT_NE(&Complex1::arg_form, &Complex2::arg_form);
    using Extreme1 = vl::BinExtreme<first, same_comparison>;
    using Extreme2 = vl::BinExtreme<second, same_comparison>;
    EXPECT_NE(&Extreme1::signal_form, &Extreme2::signal_form);
    EXPECT_NE(&Extreme1::start, &Extreme2::start);  // binmax~ and binmin~ start from opposite ends
    using Picker1 = vl::ExtremumPicker<first, same_test>;
    using Picker2 = vl::ExtremumPicker<second, same_test>;
    EXPECT_NE(&Picker1::signal_form, &Picker2::signal_form);
}

}  // namespace
