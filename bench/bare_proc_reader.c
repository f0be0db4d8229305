/* The least a once-a-second network gauge can do: read /proc/net/dev, add up the received and
 * sent bytes of every interface but the loopback, and sleep until the next second. No toolkit,
 * no drawing; bench/instructions.sh builds it and counts its instructions beside the gauge's.
 * Usage: bare_proc_reader SECONDS (it stops by itself after them) */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static char text[16384];

int main(int argc, char **argv)
{
    const long seconds = argc > 1 ? atol(argv[1]) : 60;
    unsigned long long received = 0, sent = 0;
    struct timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (long tick = 0; tick < seconds; ++tick) {
        ++next.tv_sec;
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL);
        const int fd = open("/proc/net/dev", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        const ssize_t n = read(fd, text, sizeof text - 1);
        close(fd);
        if (n <= 0)
            continue;
        text[n] = '\0';
        unsigned long long rx = 0, tx = 0;
        /* Two header lines, then "name: rx_bytes 7 more fields tx_bytes ...". */
        char *line = strchr(text, '\n');
        line = line ? strchr(line + 1, '\n') : NULL;
        while (line && *++line) {
            char *colon = strchr(line, ':');
            if (!colon)
                break;
            char *name = line;
            while (*name == ' ')
                ++name;
            char *field = colon + 1;
            const unsigned long long r = strtoull(field, &field, 10);
            for (int skip = 0; skip < 7; ++skip)
                strtoull(field, &field, 10);
            const unsigned long long t = strtoull(field, &field, 10);
            if (colon - name != 2 || strncmp(name, "lo", 2) != 0) {
                rx += r;
                tx += t;
            }
            line = strchr(field, '\n');
        }
        received = rx;
        sent = tx;
    }
    printf("received %llu sent %llu\n", received, sent);
    return 0;
}
