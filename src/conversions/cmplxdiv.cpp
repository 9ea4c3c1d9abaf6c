// cmplxdiv~: the first complex signal divided by the second, or by a complex constant. Between
// signals a NaN part of the quotient (a zero divisor among them) is written as 0; a constant
// divisor leaves it NaN, so a zero constant gives NaN throughout.
#include "bin_classes.h"

static ComplexValue divide_signals(ComplexValue a, ComplexValue b) {
    const ComplexValue q = ComplexDivide(a, b);
    return ComplexValue{FixNan(q.real), FixNan(q.imag)};
}

static constexpr char name[] = "cmplxdiv~";

VORLANE_SETUP void cmplxdiv_tilde_setup() {
    vl::ComplexOperator<name, divide_signals, ComplexDivide>::setup();
}
