// The library's shared pieces, reached through test-only objects (tests/harness/core_objects.cpp)
// in the host: messages deferred out of DSP processing, and per-block buffers.
#include "harness.h"

using vlt::Case;
using vlt::run;

namespace {

Case messages_case(const std::string &object, const std::vector<std::string> &messages,
                   const std::string &outlets = "c") {
    Case c;
    c.object = object;
    c.outlets = outlets;
    c.dsp = false;
    for (auto &text : messages) c.messages.push_back({0, "0", text});
    return c;
}

// Each event as "bang" or its float, in order.
std::vector<std::string> delivered(const vlt::Result &r) {
    std::vector<std::string> out;
    for (auto &e : r.events) {
        if (e.selector == "float" && e.atoms.size() == 1) {
            char text[32];
            std::snprintf(text, sizeof text, "%g", e.atoms[0].f);
            out.push_back(text);
        } else {
            out.push_back(e.selector);
        }
    }
    return out;
}

TEST(DeferredOutlet, DeliversInTheOrderQueued) {
    auto r = run(messages_case("vltest_deferred", {"reserve 8", "bang", "1", "2", "bang", "bang", "3", "bang", "4"}));
    ASSERT_EQ(r.status, 0) << r.patch;
    EXPECT_TRUE(r.errors.empty()) << vlt::listed(r.errors);
    EXPECT_EQ(delivered(r), (std::vector<std::string>{"bang", "1", "2", "bang", "bang", "3", "bang", "4"}));
    for (auto &e : r.events) EXPECT_EQ(e.tick, 0.0);  // at the logical time they were queued
}

// Room for two floats between deliveries: the rest is dropped and said so, and bangs, which
// need no room, all go out in their places.
TEST(DeferredOutlet, FloatsBeyondTheRoomAreReported) {
    auto r = run(messages_case("vltest_deferred", {"reserve 2", "1", "bang", "2", "3", "4", "bang"}));
    ASSERT_EQ(r.status, 0) << r.patch;
    EXPECT_EQ(delivered(r), (std::vector<std::string>{"1", "bang", "2", "bang"}));
    ASSERT_EQ(r.errors.size(), 1u) << vlt::listed(r.errors);
    EXPECT_EQ(vlt::count_containing(r.errors, "vltest_deferred: 2 messages lost"), 1) << vlt::listed(r.errors);

    // Without any room reserved, bangs still go out and every float is reported lost.
    r = run(messages_case("vltest_deferred", {"bang", "5", "bang"}));
    EXPECT_EQ(delivered(r), (std::vector<std::string>{"bang", "bang"}));
    EXPECT_EQ(vlt::count_containing(r.errors, "vltest_deferred: 1 messages lost"), 1) << vlt::listed(r.errors);
}

TEST(BlockBuffer, ResizingToNothingIsNoFailure) {
    auto r = run(messages_case("vltest_buffer", {"resize 16", "resize 0", "resize 0", "resize 4"}, ""));
    ASSERT_EQ(r.status, 0) << r.patch;
    EXPECT_TRUE(r.errors.empty()) << vlt::listed(r.errors);
    for (const char *notice : {"vltest_buffer: 16", "vltest_buffer: 4"})
        EXPECT_EQ(vlt::count_containing(r.notices, notice), 1) << notice << vlt::listed(r.notices);
    EXPECT_EQ(vlt::count_containing(r.notices, "vltest_buffer: 0"), 2) << vlt::listed(r.notices);
}

}  // namespace
