/* `pd` as the tests call it (first on PATH), for a host of another processor: runs
 * HOST_ROOT/usr/lib/puredata/bin/pd under QEMU (qemu-user). It is linked statically,
 * so an LD_PRELOAD meant for the host (the test probes, the sanitizer runtimes) passes through to
 * it untouched instead of being refused by this machine's loader. */
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char **argv) {
    char **args = calloc((size_t)argc + 4, sizeof *args);
    int n = 0;
    args[n++] = QEMU;
    args[n++] = "-L";
    args[n++] = HOST_ROOT;
    args[n++] = HOST_ROOT "/usr/lib/puredata/bin/pd";
    for (int i = 1; i < argc; ++i) args[n++] = argv[i];
    args[n] = NULL;
    execvp(args[0], args);
    perror(args[0]);
    return 127;
}
