// The class templates keep one class per class name: two classes made from the same kernel or
// function must not share a class pointer (the second setup would take over the first name).
#include "sample_classes.h"
#include "precision.h"

#include <gtest/gtest.h>

namespace {

constexpr char first[] = "first~";
constexpr char second[] = "second~";
[[maybe_unused]] float same_function(float a, float b) { return a + b; }

TEST(SampleClasses, ClassesFromOneKernelKeepTheirOwnClassPointers) {
    using Map1 = vl::SampleMap<first, vl::kernels::Neg>;
    using Map2 = vl::SampleMap<second, vl::kernels::Neg>;
    EXPECT_NE(&Map1::signal_form, &Map2::signal_form);
    using Operator1 = vl::Operator<first, same_function>;
    using Operator2 = vl::Operator<second, same_function>;
    EXPECT_NE(&Operator1::signal_form, &Operator2::signal_form);
    EXPECT_NE(&Operator1::arg_form, &Operator2::arg_form);
    using Quantizer1 = vl::Quantizer<first, vl::kernels::half_away>;
    using Quantizer2 = vl::Quantizer<second, vl::kernels::half_away>;
    EXPECT_NE(&Quantizer1::signal_form, &Quantizer2::signal_form);
}

}  // namespace
