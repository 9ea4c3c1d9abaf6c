// terminal: runs each message it receives as a shell command line (the selector, then the
// arguments, separated by spaces) and sends every line the command writes to its standard output
// as a message of its own. The host waits while the command runs; "bang" runs it again.
#include "pdclass.h"
#include "settings.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
// The C runtime's names for the process pipe, read in text mode so that the CR LF ending each
// line of a command's output arrives as a line break alone.
#define popen _popen
#define pclose _pclose
static const char pipe_mode[] = "rt";
#else
static const char pipe_mode[] = "r";
#endif

namespace {

const size_t command_size = 8192;  // with its terminating NUL
const int read_limit = 65535;      // for fgets: pieces of at most 65534 characters

// Appends `text` if the command line still holds at most command_size - 1 characters after it.
bool append(char *command, size_t &length, const char *text) {
    size_t n = std::strlen(text);
    if (n >= command_size - length) return false;
    std::memcpy(command + length, text, n + 1);
    length += n;
    return true;
}

}  // namespace

struct t_terminal {
    t_object obj;
    t_outlet *outlet;
    char command[command_size];
};

static t_class *terminal_class;
static constexpr char name[] = "terminal";

// Enough for the 19 digits and sign of any 64-bit integer, and the terminating NUL.
const size_t number_size = 21;

// Writes f truncated toward zero, saturated outside the 64-bit range, in decimal into `text`
// and returns it; not a number gives 0.
static char *terminal_itoa(t_float f, char (&text)[number_size]) {
    const int64_t n = std::isnan(f) ? 0 : vl::whole_setting(f, INT64_MIN, INT64_MAX);
    *std::to_chars(text, text + number_size - 1, n).ptr = 0;
    return text;
}

static void terminal_bang(t_terminal *x) {
    if (!x->command[0]) return;
    // On the heap: output lines may reach another terminal, and so nest runs deeply.
    auto *piece = static_cast<char *>(std::malloc(read_limit + 1));
    if (!piece) {
        pd_error(x, "%s: out of memory", name);
        return;
    }
    FILE *pipe = popen(x->command, pipe_mode);
    if (!pipe) {
        pd_error(x, "%s: can't run the command: %s", name, std::strerror(errno));
        std::free(piece);
        return;
    }
    bool inside_line = false;  // the previous piece was a full-length part of a longer line
    while (std::fgets(piece, read_limit, pipe)) {
        char *line_break = std::strchr(piece, '\n');
        if (line_break) *line_break = 0;
        // The line break right after a full-length piece ends that line: it is no empty line.
        bool only_ends_line = inside_line && line_break == piece;
        inside_line = !line_break;
        if (!only_ends_line) outlet_anything(x->outlet, gensym(piece), 0, nullptr);
    }
    pclose(pipe);
    std::free(piece);
}

// A line that would not fit is refused whole: nothing cut short is ever run, and "bang" has
// nothing to repeat afterwards.
static void terminal_parse(t_terminal *x, t_symbol *s, int argc, t_atom *argv) {
    size_t length = 0;
    char number[number_size];
    bool fits = append(x->command, length, s->s_name);
    for (int i = 0; fits && i < argc; ++i) {
        const char *word = argv[i].a_type == A_SYMBOL ? argv[i].a_w.w_symbol->s_name
                           : argv[i].a_type == A_FLOAT ? terminal_itoa(argv[i].a_w.w_float, number)
                                                       : nullptr;
        if (word) fits = append(x->command, length, " ") && append(x->command, length, word);
    }
    if (!fits) {
        x->command[0] = 0;
        pd_error(x, "%s: command line too long", name);
        return;
    }
    terminal_bang(x);
}

static void *terminal_new() {
    auto *x = reinterpret_cast<t_terminal *>(pd_new(terminal_class));
    x->outlet = outlet_new(&x->obj, &s_anything);
    x->command[0] = 0;
    return x;
}

VORLANE_SETUP void terminal_setup() {
    terminal_class = vl::control_class<t_terminal>(name, terminal_new, A_NULL);
    class_addbang(terminal_class, vl::method(terminal_bang));
    class_addanything(terminal_class, vl::method(terminal_parse));
}
