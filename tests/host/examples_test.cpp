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
#include "example_takes.h"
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
    const auto names = vlt::class_names(false);
    const std::set<std::string> unbuilt(names.begin(), names.end());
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

// The cookbook examples: each claim on a canvas, measured on what the example plays.
namespace {

using namespace vlt::takes;

double median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool example_built(const std::string &example) {
    auto missing = missing_classes(VLT_SOURCE_DIR "/examples/" + example);
    if (!missing.empty()) std::cout << example << " needs classes not built yet: " << missing << "\n";
    return missing.empty();
}

}  // namespace

// Magnitudes of a modulator with the phases of a 110 Hz sawtooth. The modulator is white noise
// differenced once, whose spectrum rises 6 dB per octave, where the sawtooth's falls 6 dB per
// octave (harmonics at 1/h, evenly spaced): an output that followed the carrier would be 12 dB
// per octave off, far outside the window below. Each output frame has exactly the modulator's magnitudes; what the
// overlap-add of four frames makes of them lies between frames adding in phase, as the
// modulator's own frames do (its level: 0 dB), and frames adding as unrelated noise: per sample
// the squared Hann window of the analysis (mean 3/8) times the four squared synthesis windows
// (sum 1.5), 9/16 of the power, against (1.5)^2 in phase: a quarter, -6.02 dB. The bands are
// octaves of 8 bins or more and the spectra smooth, so the window's main lobe moves no more
// than a bin's worth of energy in or out at each edge: the 1 dB allowed on both sides.
TEST(Examples, CrossSynthesisFollowsTheModulatorsEnvelope) {
    if (!example_built("cross-synthesis.pd")) GTEST_SKIP();
    char pattern[] = "/tmp/vlt-modulator-XXXXXX";
    std::string dir = mkdtemp(pattern), wav = dir + "/modulator.wav";
    auto noise = gaussian_noise(0.1, 3, 20);
    std::vector<float> rising(noise.size());
    for (size_t i = 1; i < noise.size(); ++i) rising[i] = noise[i] - noise[i - 1];
    write_wav(wav, rising);
    auto take = record("cross-synthesis.pd", "cross", "cross-pitch 110 ; cross-file symbol " + wav + " ; cross-play 1", 2.5);
    EXPECT_TRUE(take.result.errors.empty()) << vlt::listed(take.result.errors);
    ASSERT_GT(take.out.size(), 2 * 44100u);
    const size_t n = 4096, from = 22050, count = 88200;
    auto in = power_spectrum(take.in, from, count, n), out = power_spectrum(take.out, from, count, n);
    for (double centre : {500.0, 1000.0, 2000.0, 4000.0, 8000.0}) {
        double lo = centre / std::sqrt(2.0), hi = centre * std::sqrt(2.0);
        double m = band_db(in, n, lo, hi), o = band_db(out, n, lo, hi);
        std::cout << "cross-synthesis: band " << centre << " Hz: modulator " << m << " dB, output " << o << " dB\n";
        EXPECT_LE(o - m, 1.0) << centre << " Hz";
        EXPECT_GE(o - m, -6.02 - 1.0) << centre << " Hz";
    }
    if (!std::getenv("VLT_KEEP")) std::system(("rm -rf '" + dir + "'").c_str());
}

// A 1 kHz sine of amplitude 0.5 with white noise at 60 dB (RMS 0.01). A noise bin of a Hann
// frame of N = 1024 points has a mean square of 0.01^2 times the window's sum of squares, 3N/8, and
// a sine at T dB as env~ reads it peaks at sqrt(2) dbtorms(T) N/4: the noise bins sit at
// 60 + 20 log10(sqrt(3/N)) = 34.67 dB. With the threshold 10 dB above them (u = 10 in power) a
// Rayleigh bin passes with probability e^-u and the noise energy that passes is (1 + u) e^-u of
// it, -33 dB. The frames add the bins that pass at most as they would in phase (and, scattered,
// rather as noise, 6 dB less): the floor drops by at least 33 dB, of which the claim asks 20.
// The sine's main lobe stays 50 dB above the threshold and what its side lobes hold outside it
// is a small fraction of a percent of its energy: its level moves by far less than the 1 dB allowed.
TEST(Examples, NoiseGateRemovesTheNoiseAndKeepsTheTone) {
    if (!example_built("noise-gate.pd")) GTEST_SKIP();
    char pattern[] = "/tmp/vlt-tone-XXXXXX";
    std::string dir = mkdtemp(pattern), wav = dir + "/tone.wav";
    std::vector<float> tone(3 * 44100);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 1000 * i / rate));
    write_wav(wav, tone);
    double noise_bins = 60 + 20 * std::log10(std::sqrt(3.0 / 1024));
    std::ostringstream setup;
    setup << "gate-noise 60 ; gate-threshold " << noise_bins + 10 << " ; gate-file symbol " << wav << " ; gate-play 1";
    auto take = record("noise-gate.pd", "gate", setup.str(), 2.5);
    EXPECT_TRUE(take.result.errors.empty()) << vlt::listed(take.result.errors);
    ASSERT_GT(take.out.size(), 2 * 44100u);
    const size_t n = 4096, from = 22050, count = 88200;
    auto in = power_spectrum(take.in, from, count, n), out = power_spectrum(take.out, from, count, n);
    double floor_in = band_db(in, n, 2000, 16000), floor_out = band_db(out, n, 2000, 16000);
    double tone_in = band_db(in, n, 950, 1050), tone_out = band_db(out, n, 950, 1050);
    std::cout << "noise gate: noise floor " << floor_in << " -> " << floor_out << " dB, tone " << tone_in << " -> "
              << tone_out << " dB\n";
    EXPECT_LE(floor_out - floor_in, -20);
    EXPECT_NEAR(tone_out - tone_in, 0, 1);
    if (!std::getenv("VLT_KEEP")) std::system(("rm -rf '" + dir + "'").c_str());
}

namespace {

// The host's [sigmund~] ("pitch" and "env", 1024 points every 512 samples) on what the example
// sends to [s~ robot-in] and [s~ robot-out]: printed as in-pitch, in-env, out-pitch, out-env.
std::string sigmund_lines() {
    return "#X obj 10 320 r~ robot-in;\n"
           "#X obj 10 350 sigmund~ pitch env;\n"
           "#X obj 10 380 print in-pitch;\n"
           "#X obj 150 380 print in-env;\n"
           "#X obj 300 320 r~ robot-out;\n"
           "#X obj 300 350 sigmund~ pitch env;\n"
           "#X obj 300 380 print out-pitch;\n"
           "#X obj 450 380 print out-env;\n"
           "#X connect 15 0 16 0;\n#X connect 16 0 17 0;\n#X connect 16 1 18 0;\n"
           "#X connect 19 0 20 0;\n#X connect 20 0 21 0;\n#X connect 20 1 22 0;\n";
}

// Where the host keeps [sigmund~]; the tests run it with -nostdpath.
std::string sigmund_header() {
    for (const char *dir : {"/usr/lib/puredata/extra", "/usr/local/lib/pd/extra", "/usr/lib/pd/extra"})
        if (std::ifstream(std::string(dir) + "/sigmund~/sigmund~.pd_linux").good())
            return std::string("#X declare -path ") + dir + ";\n";
    return "";
}

}  // namespace

// Robot: every frame's phases set to zero makes it one pulse, rotated to the middle of its
// window, and one frame every hop of 256 samples makes a pulse train of period 256 exactly,
// whatever the voice does: its partials lie at multiples of 44100 / 256 = 172.27 Hz, which are
// bin centres of sigmund~'s 1024-point transform, with real amplitudes that change from frame to
// frame. Windowed, a partial of constant phase and any amplitude of one sign peaks at its own
// frequency, so sigmund~ reads it there to its own precision (the median within 2 cents); only
// where a neighbouring partial leaks in through a window cut short by an onset can it move, and
// never to another note (all within 50 cents), while the phrase's own pitch lies 8 semitones
// lower. It must find a pitch in most frames that sound (above 60 dB).
// Whisper: random phases, new in every frame, leave no partial that lasts from one hop to the
// next, so a pitch sigmund~ reports comes by chance and the next frame's agrees with it only by
// chance: fewer frames hold a pitch for two frames running (within a semitone) than a tenth as
// many as in the phrase itself. Its envelope: the random-phase frames add up as noise, 9/16 of
// the input power (see the cross-synthesis test), raised by 4/3 in the example: 0 dB in every
// band, within the 1 dB of the band edges; both sides are measured over one whole turn of the
// looped phrase, so the example's delay does not matter.
TEST(Examples, RobotHasTheHopRateAsPitchAndWhisperNone) {
    if (!example_built("robot-whisper.pd")) GTEST_SKIP();
    auto header = sigmund_header();
    ASSERT_FALSE(header.empty()) << "sigmund~ not found (Debian package puredata-extra)";
    const size_t phrase = read_wav(VLT_SOURCE_DIR "/examples/sound/phrase.wav").size();
    ASSERT_GT(phrase, 44100u);
    const double hop_rate_pitch = 69 + 12 * std::log2(44100.0 / 256 / 440);
    // Frames above 60 dB, and how many of them hold a pitch for two frames running.
    auto stable_share = [](const std::vector<float> &pitch, const std::vector<float> &env) {
        int loud = 0, stable = 0;
        for (size_t i = 1; i < pitch.size() && i < env.size(); ++i) {
            if (env[i] < 60) continue;
            ++loud;
            if (pitch[i] > 0 && pitch[i - 1] > 0 && std::fabs(pitch[i] - pitch[i - 1]) < 1) ++stable;
        }
        return loud ? static_cast<double>(stable) / loud : 0.0;
    };
    for (int voice : {0, 1}) {
        double seconds = 2.0 * phrase / rate;
        auto take = record("robot-whisper.pd", "robot", "robot-voice " + std::to_string(voice) + " ; robot-play 1",
                           seconds, sigmund_lines(), header);
        EXPECT_TRUE(take.result.errors.empty()) << vlt::listed(take.result.errors);
        auto in_pitch = printed(take.result, "in-pitch"), in_env = printed(take.result, "in-env");
        auto out_pitch = printed(take.result, "out-pitch"), out_env = printed(take.result, "out-env");
        ASSERT_GT(out_env.size(), 100u);
        double in_stable = stable_share(in_pitch, in_env), out_stable = stable_share(out_pitch, out_env);
        std::cout << (voice ? "whisper" : "robot") << ": frames holding a pitch: phrase " << in_stable << ", output "
                  << out_stable << "\n";
        if (voice == 0) {
            int loud = 0;
            std::vector<double> off;  // in semitones from the hop rate
            for (size_t i = 0; i < out_pitch.size() && i < out_env.size(); ++i) {
                if (out_env[i] < 60) continue;
                ++loud;
                if (out_pitch[i] > 0) off.push_back(std::fabs(out_pitch[i] - hop_rate_pitch));
            }
            double worst = off.empty() ? 1e9 : *std::max_element(off.begin(), off.end());
            std::cout << "robot: " << off.size() << " of " << loud << " loud frames with a pitch, " << 100 * median(off)
                      << " cents from " << hop_rate_pitch << " in the median, " << 100 * worst << " at most\n";
            EXPECT_GT(static_cast<int>(off.size()), loud / 2);
            EXPECT_LT(median(off), 0.02);  // semitones
            EXPECT_LT(worst, 0.5);
        } else {
            EXPECT_GT(in_stable, 0.2);
            EXPECT_LT(out_stable, in_stable / 10);
            const size_t n = 4096, from = phrase / 2;
            auto in = power_spectrum(take.in, from, phrase, n), out = power_spectrum(take.out, from, phrase, n);
            for (double centre : {500.0, 1000.0, 2000.0, 4000.0}) {
                double lo = centre / std::sqrt(2.0), hi = centre * std::sqrt(2.0);
                double m = band_db(in, n, lo, hi), o = band_db(out, n, lo, hi);
                std::cout << "whisper: band " << centre << " Hz: phrase " << m << " dB, output " << o << " dB\n";
                EXPECT_NEAR(o, m, 1.0) << centre << " Hz";
            }
        }
    }
}

// A click through a delay map rising from 4 hops at bin 0 to 36 at bin 512 (rounded to whole
// hops, as the example fills it). A click has the same energy in every bin, and each bin comes
// out when its frames do, its delay later: the energy centroid of a band of whole bins moves by
// the mean delay of those bins, in hops of 256 samples, against any other band. Only at the band
// edges (half-way between bins) can energy cross, through the window's main lobe: at most half of
// an edge bin's energy, between bins whose delays differ by at most 2 hops; over two edges of
// each of the two bands compared and B bins a band, that moves the difference by at most
// 4 (1/2) (2 x 256) / B samples (under 22 for the bands of 47 and 48 bins here).
TEST(Examples, SpectralDelaySpreadsAClickAlongItsMap) {
    if (!example_built("spectral-delay.pd")) GTEST_SKIP();
    char pattern[] = "/tmp/vlt-click-XXXXXX";
    std::string dir = mkdtemp(pattern), wav = dir + "/click.wav";
    std::vector<float> click(2 * 44100);
    click[11025] = 1;
    write_wav(wav, click);
    const double low = 4, high = 36;
    auto take = record("spectral-delay.pd", "sdelay",
                       "sdelay-low 4 ; sdelay-high 36 ; sdelay-file symbol " + wav + " ; sdelay-play 1", 1.2);
    EXPECT_TRUE(take.result.errors.empty()) << vlt::listed(take.result.errors);
    ASSERT_GT(take.out.size(), 44100u);
    auto map = [&](int k) { return std::max(1.0, std::min(63.0, std::floor(low + (high - low) * k / 512 + 0.5))); };
    const double spacing = rate / 1024;
    std::vector<double> measured, expected;
    int bins = 0;
    for (double centre : {2000.0, 6000.0, 10000.0, 14000.0}) {
        int first = static_cast<int>(std::lround((centre - 1000) / spacing)), last = static_cast<int>(std::lround((centre + 1000) / spacing));
        double sum = 0;
        for (int k = first; k <= last; ++k) sum += map(k);
        bins = last - first + 1;
        expected.push_back(256 * sum / bins);
        measured.push_back(band_centroid(take.out, (first - 0.5) * spacing, (last + 0.5) * spacing));
        std::cout << "spectral delay: bins " << first << " to " << last << ": centroid at sample " << measured.back()
                  << ", mean delay " << expected.back() << " samples\n";
    }
    for (size_t b = 1; b < measured.size(); ++b)
        EXPECT_NEAR(measured[b] - measured[0], expected[b] - expected[0], 4 * 0.5 * 2 * 256 / bins) << "band " << b;
    if (!std::getenv("VLT_KEEP")) std::system(("rm -rf '" + dir + "'").c_str());
}

// White noise through tilts of -6 and +4 dB per octave about 1 kHz. A gain curve this smooth acts
// as a filter whose response at f is an average, with the non-negative weights of the squared
// window's spectrum, of the bin gains within 2 bins of f: so the output's power over the input's
// in a band lies between the smallest and the largest bin gain from 2 bins below the band to 2
// above, whatever the noise. The bands are 10 % wide, so the set gain itself moves a fraction of
// a dB across them above 1 kHz and more below, where the bins are fewer per octave.
TEST(Examples, SpectralTiltGivesEachBandItsGain) {
    if (!example_built("spectral-tilt.pd")) GTEST_SKIP();
    char pattern[] = "/tmp/vlt-noise-XXXXXX";
    std::string dir = mkdtemp(pattern), wav = dir + "/noise.wav";
    write_wav(wav, gaussian_noise(0.1, 3, 5));
    for (double slope : {-6.0, 4.0}) {
        std::ostringstream setup;
        setup << "tilt-pivot 1000 ; tilt-slope " << slope << " ; tilt-file symbol " << wav << " ; tilt-play 1";
        auto take = record("spectral-tilt.pd", "tilt", setup.str(), 2.5);
        EXPECT_TRUE(take.result.errors.empty()) << vlt::listed(take.result.errors);
        ASSERT_GT(take.out.size(), 2 * 44100u);
        const size_t n = 8192, from = 22050, count = 88200;
        auto in = power_spectrum(take.in, from, count, n), out = power_spectrum(take.out, from, count, n);
        auto bin_gain = [&](int k) { return slope * std::log2(std::max(k, 1) * rate / 1024 / 1000); };
        for (double centre : {500.0, 1000.0, 2000.0, 4000.0, 8000.0, 16000.0}) {
            double lo = centre * 0.95, hi = centre * 1.05;
            double gain = band_db(out, n, lo, hi) - band_db(in, n, lo, hi);
            double least = 1e9, most = -1e9;
            for (int k = static_cast<int>(std::floor(lo * 1024 / rate)) - 2; k <= std::ceil(hi * 1024 / rate) + 2; ++k)
                least = std::min(least, bin_gain(k)), most = std::max(most, bin_gain(k));
            std::cout << "spectral tilt " << slope << " dB per octave: band " << centre << " Hz: gain " << gain
                      << " dB, set " << slope * std::log2(centre / 1000) << " dB, bins from " << least << " to " << most
                      << " dB\n";
            EXPECT_GE(gain, least) << slope << " dB per octave, " << centre << " Hz";
            EXPECT_LE(gain, most) << slope << " dB per octave, " << centre << " Hz";
        }
    }
    if (!std::getenv("VLT_KEEP")) std::system(("rm -rf '" + dir + "'").c_str());
}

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
