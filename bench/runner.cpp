// Host runs: the patch is written to the work dir, the host runs it headless, and the CPU time
// of that process comes from wait4(). Under callgrind the instruction total comes from its output.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "bench.h"

namespace bench {

// A file that can't be opened reads as empty text, so a missing log shows no problem line and a
// missing callgrind file gives a total of 0.
static std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

static double now_seconds() {
    timespec t;
    // The monotonic clock keeps deadlines valid when the system time is set during a run.
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// A host process with its console going to a log file.
struct Process {
    // Stays negative when fork() fails, which wait_any() reports as a run that could not start.
    pid_t pid = -1;
    // An empty callgrind_path marks a plain run; finish() then looks for no instruction count.
    std::string log_path, callgrind_path;
    double deadline = 0;
};

static Process start(const Host &host, const std::string &name, const std::string &patch,
                     bool callgrind) {
    Process p;
    const std::string base = host.work_dir + "/" + name;
    const std::string patch_path = base + ".pd";
    p.log_path = base + ".log";
    // The temporary stream is closed at the end of this statement, so the patch is on disk before
    // the child reads it.
    std::ofstream(patch_path) << patch;
    std::vector<std::string> args;
    if (callgrind) {
        p.callgrind_path = base + ".callgrind";
        args = {"valgrind", "--tool=callgrind", "--callgrind-out-file=" + p.callgrind_path};
    }
    using namespace std::string_literals;
    for (const std::string &a : {host.pd, "-batch"s, "-nrt"s, "-nosound"s, "-nogui"s, "-noprefs"s,
                                 "-nostdpath"s, "-stderr"s, "-path"s, host.library_dir, "-path"s,
                                 host.vanilla_dir, "-lib"s, "vorlane"s, "-open"s, patch_path})
        args.push_back(a);
    // These pointers refer to the strings in args, which must not be changed or resized before
    // execvp(). The null entry marks the end of the list.
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    p.pid = fork();
    if (p.pid == 0) {
        const int log = open(p.log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int devnull = open("/dev/null", O_RDONLY);
        // After chdir() the child resolves relative paths from work_dir, so the paths in its
        // arguments must be valid from there. _exit() leaves the stdio buffers inherited from the
        // parent unflushed, which would otherwise write their content twice.
        if (log < 0 || devnull < 0 || chdir(host.work_dir.c_str()) != 0) _exit(126);
        dup2(devnull, 0);
        dup2(log, 1);
        dup2(log, 2);
        execvp(argv[0], argv.data());
        // Reached when the host or valgrind can't be executed; finish() reports it as "exit status
        // 127".
        _exit(127);
    }
    p.deadline = now_seconds() + host.timeout_seconds * (callgrind ? 10 : 1);  // valgrind is slow
    return p;
}

// The first console line that says something went wrong, if any.
static std::string console_problem(const std::string &log) {
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 tests for a prefix, while the find() calls match anywhere in the
        // line. The host can exit with 0 after such messages, so the status alone does not prove
        // that the patch loaded in full.
        if (line.rfind("error: ", 0) == 0 || line.rfind("verbose(0): ", 0) == 0 ||
            line.rfind("verbose(1): ", 0) == 0 || line.find("couldn't create") != std::string::npos ||
            line.find("connection failed") != std::string::npos ||
            line.find("can't load library") != std::string::npos)
            return line;
    }
    return "";
}

static uint64_t callgrind_total(const std::string &path) {
    std::istringstream lines(read_file(path));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0)
            return std::stoull(line.substr(line.find(':') + 1));
    return 0;
}

static RunResult finish(const Process &p, int status, const rusage &usage, bool timed_out) {
    RunResult r;
    r.cpu_seconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec +
                    usage.ru_stime.tv_usec * 1e-6;
    r.max_rss_kb = usage.ru_maxrss;
    const std::string problem = console_problem(read_file(p.log_path));
    // The timeout is tested first, since a run ended by wait_any() would otherwise read as killed
    // by signal 9. The exit status is meaningful just for a process that exited by itself, hence
    // the order of the next two tests.
    if (timed_out) r.problem = "timed out";
    else if (!WIFEXITED(status)) r.problem = "killed by signal " + std::to_string(WTERMSIG(status));
    else if (WEXITSTATUS(status) != 0) r.problem = "exit status " + std::to_string(WEXITSTATUS(status));
    else if (!problem.empty()) r.problem = problem;
    if (r.problem.empty() && !p.callgrind_path.empty()) {
        // Read after the other checks passed, so a broken run keeps its first cause. A total of 0
        // means that no summary was found.
        r.instructions = callgrind_total(p.callgrind_path);
        if (!r.instructions) r.problem = "no callgrind totals";
    }
    if (!r.problem.empty()) r.problem += " (" + p.log_path + ")";
    r.ok = r.problem.empty();
    return r;
}

// Waits for any of `running`; returns its index and result.
static std::pair<size_t, RunResult> wait_any(std::vector<Process> &running) {
    // Polls each process in turn. The list must not be empty, or the loop would not end, and the
    // caller must drop the returned entry because its process has already been reaped.
    for (;;) {
        for (size_t i = 0; i < running.size(); ++i) {
            if (running[i].pid < 0) {
                RunResult r;
                r.problem = "cannot start a process";
                return {i, r};
            }
            int status = 0;
            rusage usage{};
            const pid_t done = wait4(running[i].pid, &status, WNOHANG, &usage);
            if (done == running[i].pid) return {i, finish(running[i], status, usage, false)};
            if (now_seconds() > running[i].deadline) {
                kill(running[i].pid, SIGKILL);
                // Blocks until the killed process is gone, which reaps it and fills in its usage.
                wait4(running[i].pid, &status, 0, &usage);
                return {i, finish(running[i], status, usage, true)};
            }
        }
        // A pause of 2 ms keeps the polling cheap. It does not enter the results, as they use CPU
        // time rather than elapsed time.
        const timespec pause{0, 2000000};
        nanosleep(&pause, nullptr);
    }
}

RunResult run_patch(const Host &host, const std::string &name, const std::string &patch, bool callgrind) {
    std::vector<Process> running{start(host, name, patch, callgrind)};
    return wait_any(running).second;
}

// Runs up to `jobs` hosts side by side and returns the results in the order of the patches,
// whichever finishes first. jobs must be at least 1, otherwise nothing starts and wait_any() gets
// an empty list.
std::vector<RunResult> run_callgrind_batch(const Host &host,
                                           const std::vector<std::pair<std::string, std::string>> &patches,
                                           int jobs) {
    std::vector<RunResult> results(patches.size());
    std::vector<Process> running;
    std::vector<size_t> slots;  // index into patches of each running process
    size_t next = 0;
    while (next < patches.size() || !running.empty()) {
        while (next < patches.size() && (int)running.size() < jobs) {
            running.push_back(start(host, patches[next].first, patches[next].second, true));
            slots.push_back(next++);
        }
        auto [i, result] = wait_any(running);
        results[slots[i]] = result;
        // Both vectors lose the same position, so slots[i] keeps naming the patch of running[i].
        running.erase(running.begin() + i);
        slots.erase(slots.begin() + i);
    }
    return results;
}

std::string command_output(const std::string &command) {
    std::string line;
    if (FILE *f = popen(command.c_str(), "r")) {
        char buffer[512];
        // Takes the first line of output, at most 511 characters; a command that prints nothing
        // gives an empty string.
        if (fgets(buffer, sizeof buffer, f)) line = buffer;
        pclose(f);
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

std::string processor_model() {
    std::istringstream lines(read_file("/proc/cpuinfo"));
    std::string model;
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        // The offset of 2 skips the colon and the space after it. The model is taken from the
        // first entry, while the count below goes through all of them.
        if (line.rfind("model name", 0) == 0 && model.empty()) model = line.substr(line.find(':') + 2);
        if (line.rfind("processor", 0) == 0) ++count;
    }
    if (model.empty()) model = "unknown processor";
    return model + " (" + std::to_string(count) + " logical processors)";
}

}  // namespace bench
