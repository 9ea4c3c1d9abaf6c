// The processor's handling of denormals, set for a scope. The host runs its thread with
// denormal operands read as zero and denormal results flushed to zero; expected values are
// computed under the same mode.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace vlt {

// `flush` true: denormal operands read as zero and denormal results become zero (x86: MXCSR
// flush-to-zero and denormals-are-zero; arm64: FPCR.FZ, which does both; 32-bit ARM: FPSCR.FZ,
// the same bit for the VFP unit, whose arithmetic the compiler uses). False: both cleared,
// full IEEE gradual underflow. The previous mode comes back at the end of the scope.
class DenormalMode {
public:
    explicit DenormalMode(bool flush) : saved_(read()) {
        write(flush ? saved_ | flush_bits : saved_ & ~flush_bits);
    }
    ~DenormalMode() { write(saved_); }
    DenormalMode(const DenormalMode &) = delete;
    DenormalMode &operator=(const DenormalMode &) = delete;

private:
#if defined(__x86_64__) || defined(__i386__)
    static constexpr uint64_t flush_bits = 0x8040;  // FTZ (bit 15) and DAZ (bit 6)
    static uint64_t read() { return _mm_getcsr(); }
    static void write(uint64_t mode) { _mm_setcsr(static_cast<unsigned>(mode)); }
#elif defined(__aarch64__)
    static constexpr uint64_t flush_bits = uint64_t(1) << 24;  // FZ
    static uint64_t read() {
        uint64_t mode;
        __asm__ volatile("mrs %0, fpcr" : "=r"(mode));
        return mode;
    }
    static void write(uint64_t mode) { __asm__ volatile("msr fpcr, %0" : : "r"(mode)); }
#elif defined(__arm__) && defined(__ARM_FP)
    static constexpr uint64_t flush_bits = uint64_t(1) << 24;  // FZ
    static uint64_t read() {
        uint32_t mode;
        __asm__ volatile("vmrs %0, fpscr" : "=r"(mode));
        return mode;
    }
    static void write(uint64_t mode) { __asm__ volatile("vmsr fpscr, %0" : : "r"(static_cast<uint32_t>(mode))); }
#else
#error "no way known to set the denormal mode on this processor"
#endif
    uint64_t saved_;
};

// The host's mode.
struct HostFloatMode : DenormalMode {
    HostFloatMode() : DenormalMode(true) {}
};

}  // namespace vlt
