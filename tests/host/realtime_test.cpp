// Nothing on the audio path allocates, locks or makes a system call that can block. Every built
// class with a perform routine runs in the real host with the probe preloaded (see
// tests/realtime/), each instance in a section of the DSP chain of its own, in the contexts that
// matter, with a bound array, and with messages and an array resize arriving between ticks.
#include <set>

#include "harness.h"
#include "probe.h"

using namespace vlrt;

namespace {

const Paths paths{vlt::build_dir(), VLT_BINARY_DIR "/vltest", VLT_BINARY_DIR "/vlrt"};

// The body of a section: the object, a noise source into each signal inlet, a receiver into
// every inlet (named <label>_<inlet>).
std::string instance_body(const std::string &box, const std::string &inlets, const std::string &receiver_prefix) {
    std::ostringstream body;
    body << "#X obj 10 100 " << box << ";\n";
    int next = 4;
    for (size_t i = 0; i < inlets.size(); ++i) {
        if (inlets[i] == 's') {
            body << "#X obj 10 10 noise~;\n#X connect " << next++ << " 0 3 " << i << ";\n";
        }
        body << "#X obj 200 10 r " << receiver_prefix << "_" << i << ";\n#X connect " << next++ << " 0 3 " << i << ";\n";
    }
    return body.str();
}

struct Context {
    int block, overlap;
};

class RealTime : public ::testing::TestWithParam<Context> {};

TEST_P(RealTime, NothingOnTheAudioPathAllocatesLocksOrBlocks) {
    const Context ctx = GetParam();
    const std::string block = std::to_string(ctx.block) + " " + std::to_string(ctx.overlap);
    const long period = std::max(1, ctx.block / ctx.overlap / 64);  // ticks between blocks
    const long ticks = 20 * period + 60;
    ChainPatch patch;
    std::ostringstream script;
    struct Instance {
        std::string label, box;
    };
    std::vector<Instance> instances;
    long tick = 5;
    auto next_tick = [&] { return tick = 5 + (tick + period) % (ticks - 10); };
    for (const Row &row : built_rows(VLT_SOURCE_DIR)) {
        if (!row.has_perform()) continue;
        std::vector<std::string> forms = {row.name};
        if (!row.arguments.empty()) {
            std::string with = row.name;
            for (auto &position : row.arguments) with += " " + word_for(position[0]);
            forms.push_back(with);
        }
        for (size_t f = 0; f < forms.size(); ++f) {
            const std::string &inlets = f ? row.arg_inlets : row.inlets;
            std::string prefix = "rt" + std::to_string(patch.sections);
            Instance inst{patch.section(block, instance_body(forms[f], inlets, prefix)), forms[f]};
            // Every message it understands into the left inlet, a float into every inlet.
            for (auto &m : row.messages) {
                std::string text = m.first;
                for (auto &w : m.second) text += " " + word_for(w);
                next_tick();
                script << "at " << tick << " " << prefix << "_0 " << text << "\n";
            }
            for (size_t i = 0; i < inlets.size(); ++i) {
                next_tick();
                script << "at " << tick << " " << prefix << "_" << i << " 3\n";
            }
            instances.push_back(inst);
        }
    }
    ASSERT_FALSE(instances.empty());
    // The bound array changes size while DSP runs.
    const long resize_tick = ticks / 2;
    script << "at " << resize_tick << " rtA resize 3000\nticks " << ticks << "\n";
    std::vector<float> noise(1024);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<float>((i * 7919 % 1024) / 512.0 - 1.0);
    Probe p = run_probed(paths, patch.finish(), script.str(), {{"rtA", noise}});

    ASSERT_EQ(p.status, 0) << vlt::listed(p.console);
    EXPECT_EQ(vlt::count_containing(p.console, "couldn't create"), 0) << vlt::listed(p.console);
    EXPECT_GE(p.ticks, ticks);
    EXPECT_EQ(p.dropped, 0);
    for (auto &inst : instances) EXPECT_GE(p.sections[inst.label], ticks) << inst.box << " never ran";

    std::map<std::string, const Instance *> by_label;
    for (auto &inst : instances) by_label[inst.label] = &inst;
    std::map<std::string, std::pair<long, long>> found_calls;  // what -> count, first tick
    for (auto &call : p.calls) {
        auto found = by_label.find(call.label);
        std::string who = found == by_label.end() ? call.label : found->second->box;
        auto &seen = found_calls[who + ": " + call.kind + " from" + call.where];
        if (seen.first++ == 0) seen.second = call.tick;
    }
    for (auto &[what, seen] : found_calls)
        ADD_FAILURE() << "[block~ " << ctx.block << " " << ctx.overlap << "] " << what << ", " << seen.first
                      << " calls from tick " << seen.second;
}

INSTANTIATE_TEST_SUITE_P(Contexts, RealTime,
                         ::testing::Values(Context{64, 1}, Context{64, 4}, Context{1024, 1}, Context{1024, 4}),
                         [](const auto &info) {
                             return "Block" + std::to_string(info.param.block) + "Overlap" +
                                    std::to_string(info.param.overlap);
                         });

// The probe itself: a perform routine that allocates, locks or posts is caught and named, and a
// vanilla object beside it is not.
TEST(RealTimeProbe, CatchesPlantedFaultsAndNamesTheirSection) {
    ChainPatch patch;
    std::string clean = patch.section("64", "#X obj 10 100 *~ 2;\n#X obj 10 10 noise~;\n#X connect 4 0 3 0;\n");
    std::map<std::string, std::string> planted;  // label -> kind
    for (std::string kind : {"alloc", "lock", "post"})
        planted[patch.section("64", "#X obj 10 100 vlrt_fault~ " + kind + ";\n")] = kind;
    Probe p = run_probed(paths, patch.finish(), "ticks 20\n");
    ASSERT_EQ(p.status, 0) << vlt::listed(p.console);
    std::map<std::string, std::set<std::string>> kinds;
    for (auto &call : p.calls) kinds[call.label].insert(call.kind);
    EXPECT_TRUE(kinds[clean].empty());
    for (auto &[label, kind] : planted) {
        ASSERT_FALSE(kinds[label].empty()) << kind << " was not seen";
        if (kind == "alloc") {
            EXPECT_TRUE(kinds[label].count("malloc") && kinds[label].count("free"));
        }
        if (kind == "lock") {
            EXPECT_TRUE(kinds[label].count("pthread_mutex_lock"));
        }
        if (kind == "post") {
            bool wrote = false;
            for (const char *io : {"write", "fputs", "fprintf", "vfprintf", "fwrite"}) wrote |= kinds[label].count(io) > 0;
            EXPECT_TRUE(wrote) << vlt::listed({kinds[label].begin(), kinds[label].end()});
        }
    }
    EXPECT_GE(p.sections[clean], 20);
}

}  // namespace
