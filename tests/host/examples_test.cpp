// Every example opens as a user opens it, runs with DSP on, and leaves nothing on the console but
// what it prints on purpose: no "couldn't create", no error.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "class_list.h"
#include "harness.h"

namespace {

std::vector<std::string> example_names() {
    std::vector<std::string> names;
    if (DIR *d = opendir(VLT_SOURCE_DIR "/examples")) {
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() > 3 && name.compare(name.size() - 3, 3, ".pd") == 0) names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The unbuilt classes a patch uses, by the first word of its object boxes.
std::string missing_classes(const std::string &path) {
    auto unbuilt = vlt::listed_classes(false);
    std::ifstream in(path);
    std::set<std::string> missing;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string chunk, kind, x, y, name;
        words >> chunk >> kind >> x >> y >> name;
        if (chunk != "#X" || kind != "obj") continue;
        if (!name.empty() && name.back() == ';') name.pop_back();
        if (unbuilt.count(name)) missing.insert(name);
    }
    std::string text;
    for (auto &name : missing) text += (text.empty() ? "" : " ") + name;
    return text;
}

// The floats a [print NAME] wrote, in order.
std::vector<float> printed(const vlt::Result &r, const std::string &name) {
    std::vector<float> values;
    for (auto &line : r.notices)
        if (line.rfind(name + ": ", 0) == 0) values.push_back(std::stof(line.substr(name.size() + 2)));
    return values;
}

class Example : public ::testing::TestWithParam<std::string> {};

}  // namespace

// The index in examples/README.txt names every example, and every name in it is an example.
TEST(Examples, TheIndexListsEveryExample) {
    std::ifstream in(VLT_SOURCE_DIR "/examples/README.txt");
    std::set<std::string> listed;
    for (std::string word; in >> word;)
        if (word.size() > 3 && word.compare(word.size() - 3, 3, ".pd") == 0) listed.insert(word);
    auto names = example_names();
    EXPECT_FALSE(names.empty());
    EXPECT_EQ(listed, std::set<std::string>(names.begin(), names.end()));
}

TEST_P(Example, OpensAndRunsCleanly) {
    std::string source = VLT_SOURCE_DIR "/examples/" + GetParam();
    auto missing = missing_classes(source);
    if (!missing.empty()) GTEST_SKIP() << "not built yet: " << missing;
    // The copy in the library folder is what users open.
    std::string folder = vlt::build_dir() + "/examples";
    ASSERT_TRUE(std::ifstream(folder + "/" + GetParam()).good()) << folder << "/" << GetParam();
    auto opened = vlt::open_and_quit(folder + "/" + GetParam());
    EXPECT_EQ(opened.status, 0);
    EXPECT_TRUE(opened.errors.empty()) << "on opening:" << vlt::listed(opened.errors);

    // Opened by the host's own "open" message, then two logical seconds with DSP on.
    std::string runner =
        "#N canvas 0 0 400 300 12;\n"
        "#X obj 10 10 loadbang;\n"
        "#X msg 10 40 \\; pd open " + GetParam() + " " + folder + " \\; pd dsp 1;\n"
        "#X obj 10 70 delay 2000;\n"
        "#X msg 10 100 \\; pd quit;\n"
        "#X connect 0 0 1 0;\n#X connect 0 0 2 0;\n#X connect 2 0 3 0;\n";
    auto ran = vlt::run_patch(runner);
    EXPECT_EQ(ran.status, 0);
    EXPECT_TRUE(ran.errors.empty()) << "with DSP on:" << vlt::listed(ran.errors);
}

INSTANTIATE_TEST_SUITE_P(, Example, ::testing::ValuesIn(example_names()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                             std::string name = info.param.substr(0, info.param.size() - 3);
                             for (char &c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// What the pitch-tracking example says on its canvas: overlapped, the tracker finds the note to a
// small fraction of a hertz; with one frame per window it misreads notes whose harmonics lie
// more than half a bin from a bin centre (bins are 44100 / 2048, about 21.5 Hz, apart).
TEST(Examples, PitchTrackerFindsTheNoteOnlyWhenOverlapped) {
    auto missing = missing_classes(VLT_SOURCE_DIR "/examples/pitch-tracking.pd");
    if (!missing.empty()) GTEST_SKIP() << "not built yet: " << missing;
    std::string folder = vlt::build_dir() + "/examples";
    // A harmonic is read in bin trunc(h F / B). 220 Hz: the third and fourth harmonics lie 0.65
    // and 0.87 bin above theirs; 294 Hz: the fundamental itself lies 0.65 bin above bin 13.
    for (float played : {220.0f, 294.0f}) {
        std::ostringstream runner;
        runner << "#N canvas 0 0 400 300 12;\n"
                  "#X obj 10 10 loadbang;\n"
                  "#X msg 10 40 \\; pd open pitch-tracking.pd " << folder << " \\; pitch-freq " << played
               << " \\; pd dsp 1;\n"
                  "#X obj 10 70 delay 500;\n"
                  "#X obj 10 100 t b b b;\n"
                  "#X obj 200 70 r pitch-found;\n"
                  "#X obj 300 70 r pitch-found-1;\n"
                  "#X obj 200 130 f;\n"
                  "#X obj 300 130 f;\n"
                  "#X obj 200 160 print overlap-4;\n"
                  "#X obj 300 160 print overlap-1;\n"
                  "#X msg 10 200 \\; pd quit;\n"
                  "#X connect 0 0 1 0;\n#X connect 0 0 2 0;\n#X connect 2 0 3 0;\n"
                  "#X connect 4 0 6 1;\n#X connect 5 0 7 1;\n#X connect 3 2 6 0;\n#X connect 3 1 7 0;\n"
                  "#X connect 6 0 8 0;\n#X connect 7 0 9 0;\n#X connect 3 0 10 0;\n";
        auto r = vlt::run_patch(runner.str());
        EXPECT_TRUE(r.errors.empty()) << vlt::listed(r.errors);
        auto found4 = printed(r, "overlap-4"), found1 = printed(r, "overlap-1");
        ASSERT_EQ(found4.size(), 1u) << vlt::listed(r.notices);
        ASSERT_EQ(found1.size(), 1u) << vlt::listed(r.notices);
        EXPECT_NEAR(found4[0], played, 0.05) << played << " Hz, overlap 4";
        EXPECT_GT(std::fabs(found1[0] - played), 1) << played << " Hz, overlap 1: " << found1[0];
    }
}

namespace {

// A mono 16-bit WAV file of a sum of sines, (frequency, amplitude) each.
void write_wav(const std::string &path, const std::vector<std::pair<double, double>> &sines,
               double seconds) {
    const int rate = 44100, frames = static_cast<int>(seconds * rate);
    auto u32 = [](std::ofstream &o, uint32_t v) { o.write(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [](std::ofstream &o, uint16_t v) { o.write(reinterpret_cast<const char *>(&v), 2); };
    std::ofstream o(path, std::ios::binary);
    o.write("RIFF", 4), u32(o, 36 + 2 * frames), o.write("WAVEfmt ", 8), u32(o, 16);
    u16(o, 1), u16(o, 1), u32(o, rate), u32(o, 2 * rate), u16(o, 2), u16(o, 16);
    o.write("data", 4), u32(o, 2 * frames);
    for (int i = 0; i < frames; ++i) {
        double v = 0;
        for (auto [hz, amplitude] : sines) v += amplitude * std::sin(2 * M_PI * hz * i / rate);
        u16(o, static_cast<uint16_t>(static_cast<int16_t>(std::lround(32767 * v))));
    }
}

void write_sine_wav(const std::string &path, double frequency, double amplitude, double seconds) {
    write_wav(path, {{frequency, amplitude}}, seconds);
}

}  // namespace

// A claim an example makes on its canvas about a sine of amplitude 0.5 (91 dB as [env~] counts,
// 100 being an RMS of 1) played through it: the frequency and the level of what comes out between
// two moments. The frequency comes from the rising zero crossings of the output, the level from
// [env~] at the end of that span.
struct Claim {
    const char *what, *example, *prefix;
    double sine_hz, sine_seconds;
    std::string setup;  // messages after the file is loaded, "; "-separated
    int at_ms;          // when `timed` is sent (0: not at all)
    std::string timed;
    int from_ms, to_ms;
    double hz, hz_tolerance, level, level_tolerance;
};

void PrintTo(const Claim &c, std::ostream *os) { *os << c.what; }

class SoundClaim : public ::testing::TestWithParam<Claim> {};

TEST_P(SoundClaim, HoldsInTheHost) {
    const Claim &c = GetParam();
    auto missing = missing_classes(std::string(VLT_SOURCE_DIR "/examples/") + c.example);
    if (!missing.empty()) GTEST_SKIP() << "not built yet: " << missing;
    char pattern[] = "/tmp/vlt-sound-XXXXXX";
    std::string dir = mkdtemp(pattern);
    std::string wav = dir + "/sine.wav";
    write_sine_wav(wav, c.sine_hz, 0.5, c.sine_seconds);
    auto escaped = [](std::string text) {
        for (size_t at = 0; (at = text.find(';', at)) != std::string::npos; at += 2) text.insert(at, "\\");
        return text;
    };
    std::ostringstream runner;
    runner << "#N canvas 0 0 400 300 12;\n"
              "#X obj 10 10 loadbang;\n"
              "#X msg 10 40 \\; pd open " << c.example << " " << vlt::build_dir() << "/examples \\; " << c.prefix
           << "-file symbol " << wav << " \\; " << escaped(c.setup) << " \\; pd dsp 1;\n"
           << "#X obj 200 10 r~ " << c.prefix << "-out;\n"
              "#X obj 200 40 expr~ $v1 > 0;\n"
              "#X obj 200 70 rzero~ 1;\n"
              "#X obj 200 100 expr~ $v1 > 0;\n"
              "#X obj 200 130 rpole~ 1;\n"
              "#X obj 200 160 snapshot~;\n"
              "#X obj 200 190 print crossings;\n"
              "#X obj 10 70 delay " << c.from_ms << ";\n"
              "#X obj 10 100 delay " << c.to_ms - c.from_ms << ";\n"
              "#X obj 10 130 t b b;\n"
              "#X msg 10 160 \\; pd quit;\n"
              "#X obj 300 160 env~ 8192;\n"
              "#X obj 300 190 print level;\n"
              "#X obj 100 70 delay " << (c.at_ms ? c.at_ms : 1) << ";\n"
              "#X msg 100 100 \\; " << (c.at_ms ? escaped(c.timed) : "pd dsp 1") << ";\n"
              "#X connect 0 0 1 0;\n#X connect 2 0 3 0;\n#X connect 3 0 4 0;\n#X connect 4 0 5 0;\n"
              "#X connect 5 0 6 0;\n#X connect 6 0 7 0;\n#X connect 7 0 8 0;\n#X connect 0 0 9 0;\n"
              "#X connect 9 0 7 0;\n#X connect 9 0 10 0;\n#X connect 10 0 11 0;\n#X connect 11 1 7 0;\n"
              "#X connect 11 0 12 0;\n#X connect 2 0 13 0;\n#X connect 13 0 14 0;\n"
              "#X connect 0 0 15 0;\n#X connect 15 0 16 0;\n";
    auto r = vlt::run_patch(runner.str());
    EXPECT_TRUE(r.errors.empty()) << vlt::listed(r.errors);
    auto counts = printed(r, "crossings"), levels = printed(r, "level");
    ASSERT_EQ(counts.size(), 2u) << vlt::listed(r.notices);
    ASSERT_FALSE(levels.empty());
    double seconds = (c.to_ms - c.from_ms) / 1000.0;
    EXPECT_NEAR((counts[1] - counts[0]) / seconds, c.hz, c.hz_tolerance);
    EXPECT_NEAR(levels.back(), c.level, c.level_tolerance);
    if (!std::getenv("VLT_KEEP")) std::system(("rm -rf '" + dir + "'").c_str());
}

// 440 Hz at 5 and -7 semitones is 587.33 and 293.66 Hz, at 150 % 660 Hz.
INSTANTIATE_TEST_SUITE_P(
    Examples, SoundClaim,
    ::testing::Values(
        Claim{"half speed keeps the pitch", "phase-vocoder.pd", "pvoc", 440, 3,
              "pvoc-speed 50 ; pvoc-transpose 0 ; pvoc-rewind bang", 0, "", 1000, 2000, 440, 2, 91, 2},
        Claim{"one and a half speed keeps the pitch", "phase-vocoder.pd", "pvoc", 440, 3,
              "pvoc-speed 150 ; pvoc-transpose 0 ; pvoc-rewind bang", 0, "", 1000, 2000, 440, 2, 91, 2},
        Claim{"five semitones up", "phase-vocoder.pd", "pvoc", 440, 3,
              "pvoc-speed 100 ; pvoc-transpose 5 ; pvoc-rewind bang", 0, "", 1000, 2000, 587.33, 2, 91, 2},
        Claim{"seven semitones down", "phase-vocoder.pd", "pvoc", 440, 3,
              "pvoc-speed 100 ; pvoc-transpose -7 ; pvoc-rewind bang", 0, "", 1000, 2000, 293.66, 2, 91, 2},
        // A one-second sine, frozen after half a second, still sounds a second after it stopped.
        Claim{"the freeze holds a sine after it has stopped", "freeze.pd", "freeze", 440, 1,
              "freeze-play 1", 500, "freeze-set 1", 2000, 3000, 440, 2, 91, 2},
        // Without the freeze the same sine is gone by then.
        Claim{"without the freeze it has stopped", "freeze.pd", "freeze", 440, 1, "freeze-play 1", 0,
              "", 2000, 3000, 0, 0.5, 0, 10},
        // A Hann-windowed sine 0.43 bin off a bin centre peaks about 1.2 dB low.
        Claim{"the additive resynthesis at 150 percent", "additive-resynthesis.pd", "add", 440, 3,
              "add-factor 150 ; add-play 1", 0, "", 1000, 2000, 660, 2, 89.8, 1.5},
        // Half a second of sine, wet only, at about 85 dB while it plays: from half a second to a
        // second after it stopped, the tail has decayed by a factor e every 0.3 s, to 15 to 30 dB
        // below that, and is still a tone near 440 Hz.
        Claim{"the reverb tail after a sine", "convolution-reverb.pd", "rev", 440, 0.5,
              "rev-dry 0 ; rev-wet 100 ; rev-play 1", 0, "", 1000, 1500, 440, 20, 62, 8}),
    [](const ::testing::TestParamInfo<Claim> &info) {
        std::string name = info.param.what;
        for (char &ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

namespace {

// The amplitude of a sine of each frequency in a raw float32 recording at 44100 Hz, from a
// Hann-windowed single-frequency transform over `seconds` from `start`.
std::vector<double> sine_amplitudes(const std::string &raw, const std::vector<double> &hz,
                                    double start, double seconds) {
    std::ifstream in(raw, std::ios::binary);
    std::vector<char> x((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(x.size() / 4);
    std::memcpy(samples.data(), x.data(), samples.size() * 4);
    size_t from = static_cast<size_t>(start * 44100), n = static_cast<size_t>(seconds * 44100);
    std::vector<double> out;
    if (samples.size() < from + n) return out;
    for (double f : hz) {
        double re = 0, im = 0, weights = 0;
        for (size_t i = 0; i < n; ++i) {
            double w = 0.5 - 0.5 * std::cos(2 * M_PI * i / (n - 1)), phase = 2 * M_PI * f * i / 44100;
            re += samples[from + i] * w * std::cos(phase);
            im -= samples[from + i] * w * std::sin(phase);
            weights += w;
        }
        out.push_back(2 * std::hypot(re, im) / weights);
    }
    return out;
}

// Largest minus smallest gain, in dB, of partials played at `amplitude` each.
double spread_db(const std::vector<double> &amplitudes, double amplitude) {
    double lo = 1e9, hi = -1e9;
    for (double a : amplitudes) {
        double db = 20 * std::log10(std::max(a, 1e-9) / amplitude);
        lo = std::min(lo, db), hi = std::max(hi, db);
    }
    return hi - lo;
}

// Eight harmonics of 220 Hz: at 10.217 bins of 21.5 Hz apart they sit at every place in a bin.
constexpr double kPartialAmplitude = 0.08;
std::vector<double> harmonics(double ratio) {
    std::vector<double> hz;
    for (int h = 1; h <= 8; ++h) hz.push_back(220 * h * ratio);
    return hz;
}

// The spread of the partials' gains through the library's phase vocoder, at normal speed.
double vocoder_spread(const std::string &dir, const std::string &wav, int semitones) {
    std::string raw = dir + "/ours" + std::to_string(semitones) + ".raw";
    std::ostringstream p;
    p << "#N canvas 0 0 400 300 12;\n#X obj 10 10 loadbang;\n"
         "#X msg 10 40 \\; pd open phase-vocoder.pd " << vlt::build_dir() << "/examples \\; pvoc-file symbol "
      << wav << " \\; pvoc-speed 100 \\; pvoc-transpose " << semitones
      << " \\; pvoc-rewind bang \\; pd dsp 1;\n"
         "#X obj 200 10 r~ pvoc-out;\n#X obj 200 40 vltest_sink~ " << raw << ";\n"
         "#X obj 10 70 delay 3000;\n#X msg 10 100 \\; pd quit;\n"
         "#X connect 0 0 1 0;\n#X connect 2 0 3 0;\n#X connect 0 0 4 0;\n#X connect 4 0 5 0;\n";
    auto r = vlt::run_patch(p.str());
    EXPECT_TRUE(r.errors.empty()) << vlt::listed(r.errors);
    auto a = sine_amplitudes(raw, harmonics(std::pow(2, semitones / 12.0)), 1, 1.5);
    EXPECT_EQ(a.size(), 8u) << "no recording";
    return a.empty() ? 1e9 : spread_db(a, kPartialAmplitude);
}

// The same through the host's own phase vocoder (Debian's puredata-doc), its output object
// replaced by a recorder and its sound by ours; transposition there is in cents.
const char *kHostVocoder = "/usr/lib/puredata/doc/3.audio.examples/I07.phase.vocoder.pd";
double host_spread(const std::string &dir, const std::string &wav, int semitones) {
    std::string raw = dir + "/host" + std::to_string(semitones) + ".raw";
    std::ifstream in(kHostVocoder);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto replace = [&](const std::string &from, const std::string &to) {
        auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
    };
    replace("#X obj 91 471 output~;", "#X obj 91 471 vltest_sink~ " + raw + ";");
    replace("\\; read-sample ../sound/voice.wav;", "\\; read-sample " + wav + ";");
    std::ofstream(dir + "/host-vocoder.pd") << text;
    // A rewind stops the motion, so the speed comes after it.
    std::ostringstream p;
    p << "#N canvas 0 0 400 300 12;\n#X obj 10 10 loadbang;\n"
         "#X msg 10 40 \\; pd open host-vocoder.pd " << dir << ";\n"
         "#X obj 200 10 delay 100;\n#X msg 200 40 \\; rewind bang \\; transpo " << semitones * 100
      << " \\; speed 100 \\; pd dsp 1;\n"
         "#X obj 10 70 delay 3100;\n#X msg 10 100 \\; pd quit;\n"
         "#X connect 0 0 1 0;\n#X connect 0 0 2 0;\n#X connect 2 0 3 0;\n#X connect 0 0 4 0;\n"
         "#X connect 4 0 5 0;\n";
    vlt::run_patch(p.str(), false);
    auto a = sine_amplitudes(raw, harmonics(std::pow(2, semitones / 12.0)), 1, 1.5);
    EXPECT_EQ(a.size(), 8u) << "no recording from the host's vocoder";
    return a.empty() ? 0 : spread_db(a, kPartialAmplitude);
}

}  // namespace

// The partials of a harmonic tone keep their relative levels through the phase vocoder: within
// 1 dB unchanged, and transposed by +5 and -7 semitones no more apart than through the host's
// own phase vocoder (measured here with the same tone and the same analysis).
TEST(Examples, PhaseVocoderKeepsThePartialsLevels) {
    auto missing = missing_classes(VLT_SOURCE_DIR "/examples/phase-vocoder.pd");
    if (!missing.empty()) GTEST_SKIP() << "not built yet: " << missing;
    char pattern[] = "/tmp/vlt-partials-XXXXXX";
    std::string dir = mkdtemp(pattern), wav = dir + "/partials.wav";
    std::vector<std::pair<double, double>> sines;
    for (double hz : harmonics(1)) sines.push_back({hz, kPartialAmplitude});
    write_wav(wav, sines, 4);
    double unchanged = vocoder_spread(dir, wav, 0);
    EXPECT_LE(unchanged, 1.0);
    std::printf("unchanged: spread %.2f dB\n", unchanged);
    bool host = std::ifstream(kHostVocoder).good();
    for (int semitones : {5, -7}) {
        double ours = vocoder_spread(dir, wav, semitones);
        if (!host) {
            ADD_FAILURE() << "the host's phase vocoder " << kHostVocoder << " is missing";
            continue;
        }
        double theirs = host_spread(dir, wav, semitones);
        EXPECT_LE(ours, theirs) << semitones << " semitones: ours " << ours << " dB, the host's "
                                << theirs << " dB";
        std::printf("%+d semitones: spread %.2f dB, the host's example %.2f dB\n", semitones, ours,
                    theirs);
    }
    if (!std::getenv("VLT_KEEP")) std::system(("rm -rf '" + dir + "'").c_str());
}
