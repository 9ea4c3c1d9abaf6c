// The same raw float patterns through every class on two processors, compared bit for bit.
//
//   vlt_outputs record DIR                  runs each class in the host, writes what came out
//   vlt_outputs compare THIS OTHER NAME     compares OTHER's recording (processor NAME) with THIS
//
// Each built class with a signal inlet or an outlet (fuzz/table.txt says which) runs without
// creation arguments, plus a few cases with arrays, for half a second; its signal inlets play
// patterns made from integers only, so both processors play the same bits: random bit patterns
// (NaN payloads, infinities, denormals), ordinary audio, values scaled over 60 binades, and a
// table of special values, changing from block to block.
//
// Everything must come out the same, but for the differences listed in `allowed`, each with
// its reason: a NaN may come out as another NaN (IEEE arithmetic leaves its sign and payload to
// the processor), and a phase from the platform's atan2f may be 1 ulp away.
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "class_list.h"
#include "harness.h"

namespace {

using vlt::bits;
using vlt::from_bits;

// One case to run: `name` is the class, `object` the text that creates it, with any arguments.
// `inlets` and `outlets` hold one character per position, so a character's index is the inlet or
// outlet number; 's' marks a signal. A row's place in the list also numbers its files.
struct Row {
    std::string name, object, inlets, outlets;
    std::vector<vlt::Array> arrays;
};

// A 32-bit xorshift step that updates the caller's state in place. It uses only integer shifts and
// XORs, so it gives the same sequence on every processor. State 0 would stay 0 for ever.
uint32_t next(uint32_t &state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Returns n values fixed entirely by n and the seed, so two machines can build the same input
// independently. The + 1 gives seed 0 the state 1 rather than the stuck state 0.
std::vector<float> patterns(size_t n, uint32_t seed) {
    static const uint32_t specials[] = {0x00000000, 0x80000000, 0x7F800000, 0xFF800000, 0x7FC00000, 0xFFC00000,
                                        0x7FC12345, 0xFF80ABCD, 0x7F800001, 0x00000001, 0x807FFFFF, 0x000116C2,
                                        0x00800000, 0x7F7FFFFF, 0xFF7FFFFF, 0x3F800000, 0xBF800000, 0x40490FDB};
    uint32_t state = seed * 2654435761u + 1;
    std::vector<float> v(n);
    uint32_t kind = 0;
    for (size_t i = 0; i < n; ++i) {
        // The kind is redrawn every 64 values, the number `record` allots to one tick, so a change
        // of kind falls on a tick boundary.
        if (i % 64 == 0) kind = next(state) % 4;
        const uint32_t r = next(state);
        switch (kind) {
        case 0: v[i] = from_bits(r); break;
        // The signed integer over 2^31 lands in -1 to 1; for example 0x40000000 gives 0.5.
        case 1: v[i] = static_cast<float>(static_cast<int32_t>(r)) * 0x1p-31f; break;
        // The top 24 bits less 2^23 fit a float exactly, so nothing is rounded before scaling: r =
        // 0xC0000000 gives 12582912 - 8388608 = 4194304, then 0.5. A second draw picks the
        // exponent, -30 to 30, so this kind uses up two draws per value.
        case 2: v[i] = std::ldexp(static_cast<float>(static_cast<int32_t>(r >> 8) - (1 << 23)) * 0x1p-23f,
                                  static_cast<int>(next(state) % 61) - 30);
                break;
        default: v[i] = r % 3 ? from_bits(specials[r % (sizeof specials / sizeof *specials)])
                              : static_cast<float>(static_cast<int32_t>(r)) * 0x1p-31f;
        }
    }
    return v;
}

// Builds the case list from the table. `record` and `compare` each call it and pair its positions
// with file numbers, so the order must depend on nothing but the table and the set of built
// classes.
std::vector<Row> rows() {
    const auto names = vlt::class_names(true);
    const std::set<std::string> built(names.begin(), names.end());
    std::ifstream table(VLT_SOURCE_DIR "/fuzz/table.txt");
    std::vector<Row> list;
    for (std::string line; std::getline(table, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        Row r;
        std::string arg_form;
        // The third column is read only to get past it to the outlets.
        words >> r.name >> r.inlets >> arg_form >> r.outlets;
        // A class needs both a signal inlet and an outlet marked 's' or 'c' to become a case.
        if (!built.count(r.name) || r.inlets.find('s') == std::string::npos ||
            r.outlets.find_first_of("sc") == std::string::npos)
            continue;
        r.object = r.name;
        list.push_back(r);
    }
    // The classes that read arrays, with arrays of patterns (windows, an impulse response).
    const auto window = patterns(64, 991), response = patterns(200, 992);
    for (const char *name : {"pafft~", "paifft~", "winfft~", "winifft~"})
        if (built.count(name))
            for (auto &r : list)
                if (r.name == name) list.push_back({r.name, r.name + " W", r.inlets, r.outlets, {{"W", 64, window}}});
    // This row's inlets and outlets are written here, not looked up in the table.
    if (built.count("partconv~")) list.push_back({"partconv~", "partconv~ R", "ss", "ss", {{"R", 200, response}}});
    return list;
}

// Row 3 with "in0" gives DIR/3-in0.raw. Only the row number identifies the case, which is why the
// index files have to agree before anything is compared.
std::string file(const std::string &dir, size_t row, const std::string &what) {
    return dir + "/" + std::to_string(row) + "-" + what + ".raw";
}

// Writes the index, then lets worker threads take rows from a shared counter until none are left.
// Each case's inputs and outputs are stored as raw floats; the result is 1 if any run ended with a
// nonzero status.
int record(const std::string &dir) {
    mkdir(dir.c_str(), 0755);
    const auto list = rows();
    std::ofstream index(dir + "/index.txt");
    for (auto &r : list) index << r.object << "\n";
    std::mutex lock;
    size_t next_row = 0;
    int failed = 0;
    auto work = [&] {
        for (;;) {
            size_t i;
            {
                // The lock covers only the taking of a row number and is released before the run,
                // so that cases can run side by side.
                std::lock_guard<std::mutex> hold(lock);
                if (next_row == list.size()) return;
                i = next_row++;
            }
            const Row &r = list[i];
            vlt::Case c;
            c.object = r.object;
            c.outlets = r.outlets;
            c.arrays = r.arrays;
            c.ticks = 345;  // half a second
            c.timeout_seconds = 300;
            for (size_t in = 0; in < r.inlets.size(); ++in)
                if (r.inlets[in] == 's') {
                    // The seed differs for each row and inlet while a row has at most 16 inlets:
                    // row 2, inlet 1 gets 33. The length is 345 * 64 = 22080 values. The input is
                    // saved too, so that `compare` can check it.
                    c.signals[static_cast<int>(in)] = patterns(c.ticks * 64, static_cast<uint32_t>(i * 16 + in));
                    vlt::write_floats(file(dir, i, "in" + std::to_string(in)), c.signals[static_cast<int>(in)]);
                }
            const auto result = vlt::run(c);
            // From here to the end of the iteration the lock guards `failed` and keeps error lines
            // from mixing.
            std::lock_guard<std::mutex> hold(lock);
            if (result.status != 0) {
                std::cerr << r.object << ": pd exited with " << result.status << "\n";
                ++failed;
            }
            for (size_t o = 0; o < r.outlets.size(); ++o) {
                const int outlet = static_cast<int>(o);
                std::vector<float> out = r.outlets[o] == 's' ? result.signals.at(outlet) : result.floats(outlet);
                vlt::write_floats(file(dir, i, "out" + std::to_string(o)), out);
            }
        }
    };
    std::vector<std::thread> jobs;
    const char *count = std::getenv("VLT_JOBS");
    // Without VLT_JOBS there are two threads; a value of 0 or one that is not a number still gives
    // one.
    for (int j = 0; j < (count ? std::max(1, std::atoi(count)) : 2); ++j) jobs.emplace_back(work);
    // The threads use this function's locals by reference, so they must all end before `failed` is
    // read and the locals go away.
    for (auto &j : jobs) j.join();
    return failed ? 1 : 0;
}

// Maps each float's bits to an integer that rises with its value, then subtracts. Both zeros map
// to 0, and the smallest denormals of either sign to 1 and -1, so those are 2 apart. The keys are
// 64-bit because the distance can exceed 32 bits.
int64_t ulps_apart(float a, float b) {
    auto key = [](float f) {
        const int32_t i = static_cast<int32_t>(bits(f));
        return i < 0 ? static_cast<int64_t>(INT32_MIN) - i : static_cast<int64_t>(i);
    };
    return std::llabs(key(a) - key(b));
}

// A difference that is the processor's, not the library's: where it may occur, and why.
struct Allowance {
    // Rules that share a tag share one line in the closing summary, so they should carry the same
    // reason.
    const char *tag;
    const char *object;     // "" for every class
    int outlet;             // -1 for every outlet
    const char *reason;
    // `inputs` has one value per signal inlet, taken at the index of the differing output.
    std::function<bool(float here, float there, const std::vector<float> &inputs)> holds;
};

bool both_nan(float a, float b) { return std::isnan(a) && std::isnan(b); }

const char atan2f_reason[] = "the phase is the platform's atan2f, which rounds some phases the other way: at most 1 ulp";
// The finite test matters: the largest float, 0x7F7FFFFF, and infinity, 0x7F800000, are neighbours
// as integers and would otherwise pass as 1 ulp apart.
bool within_one_ulp(float a, float b, const std::vector<float> &) {
    return std::isfinite(a) && std::isfinite(b) && ulps_apart(a, b) <= 1;
}

const std::vector<Allowance> allowed = {
    {"nan", "", -1,
     "NaN against NaN: IEEE 754 leaves a NaN result's sign and payload to the processor (x86 makes "
     "new NaNs negative, ARM positive; where two NaNs meet, which one's payload survives differs)",
     [](float a, float b, const std::vector<float> &) { return both_nan(a, b); }},
    {"atan2f", "cartopolar~", 1, atan2f_reason, within_one_ulp},
    {"atan2f", "cartophase~", 0, atan2f_reason, within_one_ulp},
};

// Checks that both indexes match, then walks the cases, comparing inputs and outputs by file
// number. The list is rebuilt here, so the table and the built classes must be as they were when
// recording.
int compare(const std::string &here, const std::string &there, const std::string &processor) {
    std::ifstream index_here(here + "/index.txt"), index_there(there + "/index.txt");
    std::vector<std::string> objects, others;
    for (std::string line; std::getline(index_here, line);) objects.push_back(line);
    for (std::string line; std::getline(index_there, line);) others.push_back(line);
    // An empty index fails as well, so a missing recording cannot pass as a match.
    if (objects.empty() || objects != others) {
        std::cout << "the two recordings do not hold the same cases\n";
        return 1;
    }
    const auto list = rows();
    int wrong = 0, same = 0;
    size_t samples = 0;
    std::map<std::string, std::string> used;
    for (size_t i = 0; i < objects.size(); ++i) {
        const Row &r = list.at(i);
        std::vector<std::vector<float>> inputs;
        for (size_t in = 0; in < r.inlets.size(); ++in)
            if (r.inlets[in] == 's') {
                auto a = vlt::read_floats(file(here, i, "in" + std::to_string(in)));
                if (!vlt::same_bits(a, vlt::read_floats(file(there, i, "in" + std::to_string(in))))) {
                    std::cout << r.object << ": the inputs differ\n";
                    ++wrong;
                }
                inputs.push_back(a);
            }
        bool all_same = true;
        for (size_t o = 0; o < r.outlets.size(); ++o) {
            const auto a = vlt::read_floats(file(here, i, "out" + std::to_string(o)));
            const auto b = vlt::read_floats(file(there, i, "out" + std::to_string(o)));
            samples += a.size();
            // Lists of unequal length count as one difference and are not compared value by value.
            if (a.size() != b.size()) {
                std::cout << r.object << " outlet " << o << ": " << a.size() << " against " << b.size() << " values\n";
                ++wrong, all_same = false;
                continue;
            }
            std::map<const Allowance *, size_t> excused;
            size_t differing = 0, shown = 0;
            for (size_t k = 0; k < a.size(); ++k) {
                // Bits are compared because == would treat 0 and -0 as equal and a NaN as
                // different from itself.
                if (bits(a[k]) == bits(b[k])) continue;
                ++differing;
                std::vector<float> at;
                for (auto &in : inputs) at.push_back(k < in.size() ? in[k] : 0.0f);
                const Allowance *why = nullptr;
                // The loop does not stop at a match, so the last rule that holds gets the credit.
                for (auto &rule : allowed)
                    if ((!*rule.object || r.name == rule.object) &&
                        (rule.outlet < 0 || static_cast<int>(o) == rule.outlet) && rule.holds(a[k], b[k], at))
                        why = &rule;
                if (why) {
                    ++excused[why];
                    continue;
                }
                // Only the first three unexcused differences of an outlet are printed, but each
                // one is counted.
                if (shown++ < 3) {
                    std::ostringstream line;
                    line << r.object << " outlet " << o << " [" << k << "]: 0x" << std::hex << bits(a[k]) << " here, 0x"
                         << bits(b[k]) << " on " << processor << ", inputs";
                    for (float x : at) line << " 0x" << bits(x);
                    std::cout << line.str() << "\n";
                }
                ++wrong;
            }
            // Excused differences also clear this flag: a case can pass without counting as bit
            // for bit the same.
            all_same = all_same && !differing;
            for (auto &[rule, n] : excused) {
                std::cout << r.object << " outlet " << o << ": " << n << " of " << a.size() << " values differ ("
                          << rule->tag << ")\n";
                used[rule->tag] = rule->reason;
            }
        }
        same += all_same;
    }
    for (auto &[tag, reason] : used) std::cout << "allowed (" << tag << "): " << reason << "\n";
    std::cout << processor << " against this machine: " << objects.size() << " cases, " << samples << " values, "
              << same << " cases bit for bit the same, " << wrong << " differences not allowed\n";
    return wrong ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "record" && argc == 3) return record(argv[2]);
    if (mode == "compare" && argc == 5) return compare(argv[2], argv[3], argv[4]);
    std::cerr << "usage: vlt_outputs record DIR | compare THIS OTHER NAME\n";
    // Status 2 sets a usage error apart from the 1 that means a failed run or comparison.
    return 2;
}
