/*
 * eis-determinism: drives channel 0 through a recorded gyro trace and prints,
 * as hex, every warp the library hands out (descriptor and both tables) and
 * the detected vibration frequencies. The output depends only on the trace
 * and the library's arithmetic, never on thread timing, so two builds of the
 * library (two architectures, two compilers) can be compared byte for byte.
 *
 *   eis-determinism [--verbose] TRACE.csv [frames]
 *
 * TRACE.csv: a header line, then "time_s,gx,gy,gz" rows, rates in rad/s with
 * increasing times. frames: statistics records whose warps are printed
 * (default 300).
 *
 * How the output is kept free of timing: records carry the tags 1, 2, ...
 * and the warp of record k is handed out when record k + 1 is fetched. The
 * camera therefore streams frames + 1 records and then blocks; once the
 * library asks for one more record (so it has finished with all of them) the
 * channel is closed and the blocked fetch fails, so no further record reaches
 * the library. Only warps tagged 1 to frames are printed, plus the close-time
 * warp, which runs on the closing thread; the library's repeat deliveries of
 * the last warp while the close is under way carry a larger tag. The
 * vibration frequencies are read after the close, from a channel that has
 * seen exactly frames + 1 records.
 */
#define _POSIX_C_SOURCE 200809L /* clock_gettime under -std=c99 */

#include <errno.h>
#include <math.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "camera_1080p.h"
#include "eis_mc.h"
#include "tool_logging.h"

#define DEFAULT_FRAMES 300
#define FRAME_RATE 30
#define GYRO_RATE 1000 /* Hz: 33 or 34 samples per frame at 30 frames per second */
#define GYRO_LSB 16.4  /* counts per degree per second */
#define RAD_TO_DEG (180.0 / 3.14159265358979323846)
/* A generous bound for the whole run under emulation; reaching it is a hang. */
#define GIVE_UP_S 300

static int16_t hor_table[EIS_TABLE_BUFFER_BYTES / 2];
static int16_t ver_table[EIS_TABLE_BUFFER_BYTES / 2];

/* The recorded trace. */
static double *trace_t, *trace_rate[3];
static size_t trace_n;
static double trace_period; /* s; the trace repeats after this long */

/* Camera state, under camera_lock. */
static pthread_mutex_t camera_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t camera_cond = PTHREAD_COND_INITIALIZER;
static unsigned records_total; /* frames + 1 */
static unsigned fetches;       /* calls of the statistics callback */
static unsigned delivered;     /* records handed to the library */
static int closing;

/* Written by the warp callback only; read by main after the close. */
static unsigned frames;
static unsigned last_tag;   /* tag of the last printed warp */
static unsigned warps;      /* printed warps tagged 1 to frames */
static unsigned tag_errors; /* repeated or out-of-order tags */
static unsigned close_warps;
static pthread_t main_thread;

static void die(const char *what)
{
    fprintf(stderr, "eis-determinism: %s\n", what);
    exit(1);
}

static void *checked_realloc(void *p, size_t n)
{
    p = realloc(p, n);
    if (p == NULL)
        die("out of memory");
    return p;
}

static void read_trace(const char *path)
{
    FILE *f = fopen(path, "r");
    if (f == NULL) {
        perror(path);
        exit(1);
    }
    char line[512];
    size_t capacity = 0;
    if (fgets(line, sizeof line, f) == NULL) /* header */
        die("empty trace");
    while (fgets(line, sizeof line, f) != NULL) {
        double v[4];
        char *p = line;
        int i;
        for (i = 0; i < 4; ++i) {
            char *end;
            v[i] = strtod(p, &end);
            if (end == p)
                break;
            p = end;
            if (i < 3 && *p++ != ',')
                break;
        }
        if (i == 0 && (line[0] == '\n' || line[0] == '\r'))
            continue;
        if (i < 4)
            die("malformed trace row");
        if (trace_n == capacity) {
            capacity = capacity ? 2 * capacity : 1024;
            trace_t = checked_realloc(trace_t, capacity * sizeof *trace_t);
            for (int a = 0; a < 3; ++a)
                trace_rate[a] = checked_realloc(trace_rate[a], capacity * sizeof *trace_rate[a]);
        }
        if (trace_n > 0 && !(v[0] > trace_t[trace_n - 1]))
            die("trace times do not increase");
        trace_t[trace_n] = v[0];
        for (int a = 0; a < 3; ++a)
            trace_rate[a][trace_n] = v[a + 1];
        ++trace_n;
    }
    fclose(f);
    if (trace_n < 2)
        die("a trace needs at least two rows");
    /* One mean row interval after the last row the trace starts again. */
    double span = trace_t[trace_n - 1] - trace_t[0];
    trace_period = span + span / (double)(trace_n - 1);
}

/* Rate of axis a at time s from the start, linearly interpolated, the trace
 * looped. Only IEEE basic operations and fmod (exact), so every platform
 * computes the same bits. */
static double rate_at(int a, double s)
{
    double tau = trace_t[0] + fmod(s, trace_period);
    size_t lo = 0, hi = trace_n - 1;
    if (tau >= trace_t[hi]) { /* between the last row and the repeated first */
        double w = (tau - trace_t[hi]) / (trace_t[0] + trace_period - trace_t[hi]);
        return trace_rate[a][hi] + (trace_rate[a][0] - trace_rate[a][hi]) * w;
    }
    while (hi - lo > 1) {
        size_t mid = lo + (hi - lo) / 2;
        if (trace_t[mid] <= tau)
            lo = mid;
        else
            hi = mid;
    }
    double w = (tau - trace_t[lo]) / (trace_t[hi] - trace_t[lo]);
    return trace_rate[a][lo] + (trace_rate[a][hi] - trace_rate[a][lo]) * w;
}

/* rad/s to raw counts, rounded half away from zero and clamped to int16. */
static int16_t to_counts(double rate)
{
    double c = rate * RAD_TO_DEG * GYRO_LSB;
    c = c >= 0.0 ? floor(c + 0.5) : -floor(0.5 - c);
    if (c > 32767.0)
        return 32767;
    if (c < -32768.0)
        return -32768;
    return (int16_t)c;
}

/* Record k (0-based) holds the samples [k * rate / 30, (k + 1) * rate / 30). */
static void fill_record(unsigned k, eis_stat_record *stat, eis_stat_control *control)
{
    uint32_t first = (uint32_t)((uint64_t)k * GYRO_RATE / FRAME_RATE);
    uint32_t end = (uint32_t)((uint64_t)(k + 1) * GYRO_RATE / FRAME_RATE);
    stat->sample_count = end - first;
    for (uint32_t i = first; i < end; ++i) {
        eis_gyro_sample *s = &stat->samples[i - first];
        double at = (double)i / GYRO_RATE;
        memset(s, 0, sizeof *s);
        s->counter = i;
        s->gyro_x = to_counts(rate_at(0, at));
        s->gyro_y = to_counts(rate_at(1, at));
        s->gyro_z = to_counts(rate_at(2, at));
    }
    control->frame_time_ms = 16.0f;
    control->sample_shift = 0;
    control->frame_tag = k + 1;
    control->focal_length = 0;
    /* The filter strength follows the detected vibration. */
    control->tuning.filter_flags |= EIS_FILTER_ADAPTIVE;
}

static int32_t get_stat(eis_stat_record *stat, eis_stat_control *control)
{
    pthread_mutex_lock(&camera_lock);
    ++fetches;
    pthread_cond_broadcast(&camera_cond);
    while (delivered == records_total && !closing)
        pthread_cond_wait(&camera_cond, &camera_lock);
    if (delivered == records_total) { /* the stream stopped for the close */
        pthread_mutex_unlock(&camera_lock);
        return -1;
    }
    unsigned k = delivered++;
    pthread_mutex_unlock(&camera_lock);
    fill_record(k, stat, control);
    return 0;
}

static void print_hex(const char *label, const void *bytes, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    const unsigned char *b = bytes;
    fputs(label, stdout);
    putchar(' ');
    for (size_t i = 0; i < n; ++i) {
        putchar(digits[b[i] >> 4]);
        putchar(digits[b[i] & 15]);
    }
    putchar('\n');
}

static void print_table(const char *label, const int16_t *table, const warp_table_info *info)
{
    size_t n = (size_t)info->rows * info->cols;
    if (n > EIS_TABLE_BUFFER_BYTES / 2) /* a descriptor beyond the buffers: print what fits */
        n = EIS_TABLE_BUFFER_BYTES / 2;
    print_hex(label, table, n * sizeof *table);
}

static void print_warp(const warp_descriptor *warp)
{
    /* Every byte, padding included: the library writes the descriptor it
     * hands out, and unset bytes would show as a difference too. */
    print_hex("descriptor", warp, sizeof *warp);
    print_table("hor", hor_table, &warp->hor_table_info);
    print_table("ver", ver_table, &warp->ver_table_info);
}

static int32_t apply_warp(warp_descriptor *warp, eis_apply_info *info)
{
    if (pthread_equal(pthread_self(), main_thread)) {
        ++close_warps;
        printf("close warp, tag %u\n", (unsigned)info->frame_tag);
        print_warp(warp);
        return 0;
    }
    if (info->frame_tag < 1 || info->frame_tag > frames)
        return 0;
    /* Which records get a warp is the library's decision (it holds back one
     * whose input window is empty), but each at most once and in order. */
    if (info->frame_tag <= last_tag) {
        fprintf(stderr, "eis-determinism: warp tagged %u after %u\n", (unsigned)info->frame_tag, last_tag);
        ++tag_errors;
    }
    last_tag = info->frame_tag;
    ++warps;
    printf("warp %u\n", (unsigned)info->frame_tag);
    print_warp(warp);
    return 0;
}

static void print_bits(const char *label, float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    printf(" %s %08lx (%.9g)", label, (unsigned long)bits, (double)value);
}

/* Drops --verbose from the arguments; true when it was there. */
static bool take_verbose(int *argc, char **argv)
{
    bool verbose = false;
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        if (strcmp(argv[i], "--verbose") == 0)
            verbose = true;
        else
            argv[kept++] = argv[i];
    }
    *argc = kept;
    return verbose;
}

int main(int argc, char **argv)
{
    set_library_log_level(take_verbose(&argc, argv));
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: eis-determinism [--verbose] TRACE.csv [frames]\n");
        return 2;
    }
    frames = DEFAULT_FRAMES;
    if (argc == 3) {
        char *end;
        unsigned long n = strtoul(argv[2], &end, 10);
        if (*end != '\0' || n < 1 || n > 100000)
            die("frames must be 1 to 100000");
        frames = (unsigned)n;
    }
    read_trace(argv[1]);
    records_total = frames + 1;
    main_thread = pthread_self();

    eis_setup_info setup = camera_1080p_record(0);
    /* The simulated camera's gyro and frame clock must be the record's. */
    if (setup.gyro_lsb != GYRO_LSB || setup.gyro_sample_rate != GYRO_RATE ||
        setup.vin_frame_rate != FRAME_RATE)
        die("the simulated camera does not match its set-up record");
    setup.hor_table = hor_table;
    setup.ver_table = ver_table;
    setup.pitch_smooth_gain = 1.0f;
    setup.yaw_smooth_gain = 1.0f;
    setup.rotate_smooth_gain = 1.0f;
    setup.pitch_smooth_steepness = 16;
    setup.yaw_smooth_steepness = 16;
    setup.rotate_smooth_steepness = 16;
    setup.smooth_window = 8;
    setup.filter_flags = EIS_FILTER_RESET_WARP_ON_CLOSE;
    setup.eis_get_stat_mc = get_stat;
    setup.eis_apply_warp_mc = apply_warp;
    setup.vibration_detect = 1;

    if (eis_setup_mc(0, &setup) != 0)
        die("set-up rejected");
    if (eis_enable_mc(0, 1) != 0)
        die("enable failed");
    printf("frames %u, %zu trace rows\n", frames, trace_n);
    if (eis_open_mc(0) != 0)
        die("open failed");

    /* The library has finished with every record once it asks for one more. */
    struct timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += GIVE_UP_S;
    pthread_mutex_lock(&camera_lock);
    while (fetches <= records_total) {
        if (pthread_cond_timedwait(&camera_cond, &camera_lock, &deadline) == ETIMEDOUT) {
            pthread_mutex_unlock(&camera_lock);
            die("the library stopped asking for records");
        }
    }
    closing = 1;
    pthread_cond_broadcast(&camera_cond);
    pthread_mutex_unlock(&camera_lock);
    if (eis_close_mc(0) != 0)
        die("close failed");

    eis_vibrate_frequency vib;
    if (eis_get_vibrate_frequency_mc(0, &vib) != 0)
        die("no vibration frequencies");
    printf("warps %u of %u records\n", warps, frames);
    printf("vibration Hz:");
    print_bits("pitch", vib.pitch);
    print_bits("yaw", vib.yaw);
    print_bits("rotate", vib.rotate);
    putchar('\n');
    fflush(stdout);

    if (tag_errors != 0)
        die("warps were repeated or out of order");
    if (close_warps != 1)
        die("expected exactly one close-time warp");
    return 0;
}
