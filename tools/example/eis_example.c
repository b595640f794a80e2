/*
 * eis-example: drives channel 0 of the library the way a camera application
 * does, with a synthetic statistics source, and prints every warp descriptor
 * it receives.
 *
 *   eis-example [--verbose] [frames]
 *
 * frames: the frames of each run, 1 to 100000 (default 5). --verbose shows
 * the library's own information lines (its set-up dump, open and close);
 * without it only its errors reach the terminal.
 *
 * The channel is opened twice. What the output shows of each run: the warp
 * of frame k comes with the fetch of frame k + 1, so the first warp after an
 * open is the one the channel holds (the close's pass-through, tag 0). At a
 * close the camera keeps streaming until the threads are joined: the frame
 * fetched as the close begins gets no warp, and the fetch that lets the
 * close join hands out the close's pass-through warp (tag 0, tables off) in
 * place of one of its own; so two tags between the runs never appear.
 */
#include <math.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "camera_1080p.h"
#include "eis_mc.h"
#include "tool_logging.h"

#define SAMPLES_PER_FRAME 33 /* 1 kHz gyro, 30 frames per second */

static int16_t hor_table[EIS_TABLE_BUFFER_BYTES / 2];
static int16_t ver_table[EIS_TABLE_BUFFER_BYTES / 2];

static pthread_mutex_t frames_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t frames_cond = PTHREAD_COND_INITIALIZER;
static unsigned frames_wanted;
static unsigned frames_fetched;
static int closing;
static uint32_t sample_counter;

/* Blocks like a camera until the next frame is wanted. While the channel is
 * being closed the sensor keeps streaming, so that the close can join. */
static int32_t get_stat(eis_stat_record *stat, eis_stat_control *control)
{
    pthread_mutex_lock(&frames_lock);
    while (frames_fetched >= frames_wanted && !closing)
        pthread_cond_wait(&frames_cond, &frames_lock);
    ++frames_fetched;
    pthread_cond_broadcast(&frames_cond);
    pthread_mutex_unlock(&frames_lock);
    usleep(5000); /* frame period of this example */

    stat->sample_count = SAMPLES_PER_FRAME;
    for (int i = 0; i < SAMPLES_PER_FRAME; ++i) {
        eis_gyro_sample *s = &stat->samples[i];
        double t = sample_counter / 1000.0;
        memset(s, 0, sizeof *s);
        s->counter = sample_counter++;
        /* A 5 Hz wobble of about 20 degrees per second on pitch. */
        s->gyro_y = (int16_t)(16.4 * 20.0 * sin(2.0 * 3.14159265 * 5.0 * t));
    }
    control->frame_time_ms = 10.0f;
    control->frame_tag = sample_counter / SAMPLES_PER_FRAME;
    return 0;
}

static int32_t apply_warp(warp_descriptor *warp, eis_apply_info *info)
{
    printf(
        "warp ch %u tag %u: input %ux%u at (%u, %u), output %ux%u, hor table %s %ux%u, ver table %s %ux%u\n",
        info->channel, info->frame_tag, warp->input_width, warp->input_height, warp->input_offset_x,
        warp->input_offset_y, warp->output_width, warp->output_height,
        warp->hor_table_info.enable ? "on" : "off", warp->hor_table_info.cols, warp->hor_table_info.rows,
        warp->ver_table_info.enable ? "on" : "off", warp->ver_table_info.cols, warp->ver_table_info.rows);
    return 0;
}

static void run_frames(unsigned n)
{
    pthread_mutex_lock(&frames_lock);
    closing = 0;
    frames_wanted += n;
    pthread_cond_broadcast(&frames_cond);
    while (frames_fetched < frames_wanted)
        pthread_cond_wait(&frames_cond, &frames_lock);
    pthread_mutex_unlock(&frames_lock);
}

static void close_channel(void)
{
    pthread_mutex_lock(&frames_lock);
    closing = 1;
    pthread_cond_broadcast(&frames_cond);
    pthread_mutex_unlock(&frames_lock);
    eis_close_mc(0);
    pthread_mutex_lock(&frames_lock);
    frames_wanted = frames_fetched;
    pthread_mutex_unlock(&frames_lock);
}

#define USAGE "usage: eis-example [--verbose] [frames]"

/* A bad command line: one line and exit status 2, before the library is
 * touched. */
static int bad_usage(const char *what, const char *arg)
{
    fprintf(stderr, "eis-example: error: %s \"%s\" (see --help)\n", what, arg);
    return 2;
}

/* The frames of each run (default 5) and --verbose; -1 to go on, otherwise
 * the exit status. */
static int parse_command_line(int argc, char **argv, unsigned *frames, bool *verbose)
{
    bool have_frames = false;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (strcmp(a, "--verbose") == 0) {
            *verbose = true;
        } else if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) {
            printf("%s\n\nOpens channel 0 twice with a synthetic 5 Hz pitch wobble, frames frames each\n"
                   "(1 to 100000, default 5), and prints every warp descriptor it receives.\n"
                   "--verbose shows the library's information lines (set-up dump, open, close).\n",
                   USAGE);
            return 0;
        } else if (a[0] == '-') {
            return bad_usage("unknown option", a);
        } else {
            char *end;
            unsigned long n = strtoul(a, &end, 10);
            if (have_frames)
                return bad_usage("one frame count at most, then", a);
            if (a[0] < '0' || a[0] > '9' || *end != '\0' || n < 1 || n > 100000)
                return bad_usage("frames must be a whole number from 1 to 100000, got", a);
            *frames = (unsigned)n;
            have_frames = true;
        }
    }
    return -1;
}

int main(int argc, char **argv)
{
    unsigned frames = 5;
    bool verbose = false;
    int status = parse_command_line(argc, argv, &frames, &verbose);
    if (status >= 0)
        return status;
    set_library_log_level(verbose);

    eis_setup_info setup = camera_1080p_record(0);
    setup.hor_table = hor_table;
    setup.ver_table = ver_table;
    setup.filter_flags = EIS_FILTER_RESET_WARP_ON_CLOSE;
    setup.eis_get_stat_mc = get_stat;
    setup.eis_apply_warp_mc = apply_warp;

    eis_version_info version;
    eis_version(&version);
    printf("%s %u.%u.%u\n", version.description, version.major, version.minor, version.patch);

    if (eis_setup_mc(0, &setup) != 0) {
        fprintf(stderr, "eis-example: set-up rejected\n");
        return 1;
    }
    for (int run = 1; run <= 2; ++run) {
        /* A close switches warp output off (the set-up stays): without this
         * the re-opened channel would compute no warp and hand out, every
         * frame, the warp it holds: here the close's pass-through, as the
         * set-up asks for EIS_FILTER_RESET_WARP_ON_CLOSE; without that flag,
         * the last warp computed before the close. */
        if (eis_enable_mc(0, 1) != 0) {
            fprintf(stderr, "eis-example: enable failed\n");
            return 1;
        }
        printf("-- open, %u frames\n", frames);
        if (eis_open_mc(0) != 0) {
            fprintf(stderr, "eis-example: open failed\n");
            return 1;
        }
        run_frames(frames);
        printf("-- close\n");
        close_channel();
    }
    return 0;
}
