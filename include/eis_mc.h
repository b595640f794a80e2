/*
 * libeis_mc: electronic image stabilisation for up to four video channels.
 *
 * Usage, per channel: fill an eis_setup_info and pass it to eis_setup_mc(),
 * optionally switch warp output on with eis_enable_mc(ch, 1), start the
 * channel's threads with eis_open_mc() and stop them with eis_close_mc().
 * A closed channel keeps its set-up and can be opened again.
 *
 * Threads: the exported functions are called from the application's threads.
 * The statistics callback, the warp callback and the integrator callbacks run
 * on the library's own threads (the close-time warp runs on the thread that
 * calls eis_close_mc()). Calls for different channels may come from different
 * threads at once. Calls for one channel may too: set-up, open and close of
 * a channel run one after the other, eis_enable_mc() waits for a set-up in
 * progress, and eis_get_vibrate_frequency_mc() takes no lock and sees the
 * channel as it was before a set-up or as the set-up left it. A callback may
 * call eis_enable_mc() and eis_get_vibrate_frequency_mc() for its own
 * channel. Set-up, open and close of its own channel would wait for the
 * callback itself; called from any of the channel's callbacks (statistics,
 * integrator, warp, and the close-time warp on the closing thread) they
 * return -2 at once with one error line, "Channel %u can not be set up,
 * opened or closed from its own callbacks.", and the channel goes on. Calls
 * for another channel are allowed, but two channels whose callbacks close
 * each other wait for each other.
 *
 * Memory: the library allocates nothing per frame. The channel table is
 * static; the table buffers, the lens memory and the lens radius table are
 * owned by the application and must stay valid while the channel is set up.
 *
 * Results: every function returns 0 on success, -1 when eis_setup_mc() or
 * eis_setup() rejects the setup record, and -2 for every other failure
 * (including a channel number above 3 or a null output pointer).
 *
 * All records use the platform's natural C alignment; a test pins their sizes
 * and field offsets, so the layout below is part of the ABI.
 */
#ifndef EIS_MC_H
#define EIS_MC_H

#include <stdint.h>

#if defined(EIS_MC_BUILDING)
#define EIS_MC_API __attribute__((visibility("default")))
#else
#define EIS_MC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Number of channels (0 to EIS_MAX_CHANNELS - 1). */
#define EIS_MAX_CHANNELS 4
/* Capacity of a statistics record. */
#define EIS_MAX_SAMPLES 56
/* Largest warp table grid. */
#define EIS_MAX_TABLE_COLS 64
#define EIS_MAX_TABLE_ROWS 48
/* Bytes per table buffer that cover every grid the library can fit. */
#define EIS_TABLE_BUFFER_BYTES 6144

/* filter_flags bits */
#define EIS_FILTER_RESET_WARP_ON_CLOSE 0x0001u
#define EIS_FILTER_SKIP_OUTPUT_LENS_MAP 0x0002u
#define EIS_FILTER_ADAPTIVE 0x0004u

/* lens_mode (low four bits): 1 selects the lens radius table. */
#define EIS_LENS_MODE_TABLE 1u

/* One inertial sample: raw counts as the sensor delivers them. 32 bytes. */
typedef struct eis_gyro_sample {
    uint32_t counter; /* sequence number of the sample */
    int16_t gyro_x;   /* rotate axis */
    int16_t gyro_y;   /* pitch axis */
    int16_t gyro_z;   /* yaw axis */
    int16_t accel_x;  /* carried, not used */
    int16_t accel_y;
    int16_t accel_z;
    uint8_t reserved[16]; /* not read; handed unchanged to the integrators */
} eis_gyro_sample;

/* Per-frame tuning values, exchanged through eis_stat_control. 32 bytes. */
typedef struct eis_tuning_block {
    float pitch_smooth_gain;
    float yaw_smooth_gain;
    float rotate_smooth_gain;
    uint8_t pitch_smooth_steepness;
    uint8_t yaw_smooth_steepness;
    uint8_t rotate_smooth_steepness;
    uint8_t smooth_window;       /* frames averaged; 0 = smoothing off */
    uint16_t filter_scale_pitch; /* bias-averaging length, samples */
    uint16_t filter_flags;       /* EIS_FILTER_* */
    uint16_t filter_scale_yaw;
    uint16_t filter_scale_rotate;
    uint8_t reserved[8];
} eis_tuning_block;

/* Geometry helpers of the setup record; plain pairs of the stated types. */
typedef struct eis_size {
    int32_t width;
    int32_t height;
} eis_size;

typedef struct eis_bin {
    int32_t x;
    int32_t y;
} eis_bin;

typedef struct eis_cell {
    double x; /* micrometres */
    double y;
} eis_cell;

typedef struct eis_input_window {
    int32_t width;
    int32_t height;
    int32_t offset_x;
    int32_t offset_y;
} eis_input_window;

typedef struct eis_point_f {
    float x;
    float y;
} eis_point_f;

typedef struct warp_descriptor warp_descriptor;
typedef struct eis_apply_info eis_apply_info;
typedef struct eis_stat_record eis_stat_record;
typedef struct eis_stat_control eis_stat_control;

/* Callbacks. The results of the warp and integrator callbacks are ignored.
 * A statistics callback returns 0 when it delivered a record; it should block
 * until the next frame's statistics are ready. Each record it delivers hands
 * the warp computed from the record before to the warp callback (the first
 * delivery after an open is the warp the channel holds).
 * A plain eis_get_stat that fails hands out nothing and is called again at
 * once, so one that fails without blocking keeps a thread busy (thousands of
 * calls a second). A failed eis_get_stat_mc is retried after a short sleep,
 * and each failure first hands the warp callback the warp it holds once
 * more: the same descriptor, tables and frame tag as the delivery before. A
 * warper thus sees a repeat for every failure: an extended source that fails
 * without blocking causes thousands of repeated deliveries a second, one that
 * fails once per frame two deliveries per frame, the second a copy of the
 * first. */
typedef int32_t (*eis_apply_warp_fn)(warp_descriptor *warp);
typedef int32_t (*eis_apply_warp_mc_fn)(warp_descriptor *warp, eis_apply_info *info);
typedef int32_t (*eis_get_stat_fn)(eis_stat_record *stat, double *frame_time_ms);
typedef int32_t (*eis_get_stat_mc_fn)(eis_stat_record *stat, eis_stat_control *control);
/* angle: radians, read and written; sample: the sample being integrated. */
typedef int32_t (*eis_integrator_fn)(double *angle, const eis_gyro_sample *sample);

/* Describes one channel. Read only during eis_setup_mc(); the pointers inside
 * it are kept and must stay valid while the channel is set up. */
typedef struct eis_setup_info {
    double accel_full_scale_range;  /* dump only */
    double accel_lsb;               /* dump only */
    double gyro_full_scale_range;   /* dump only */
    double gyro_lsb;                /* counts per degree per second, > 0 */
    int32_t gyro_sample_rate;       /* Hz, > 0 */
    eis_gyro_sample gyro_shift;     /* zero offsets, counts */
    int32_t gravity_axis;           /* 0, 1 or 2 */
    eis_size vin;                   /* sensor output, pixels; height != 0 */
    eis_bin vin_bin;                /* binning factors */
    eis_cell vin_cell;              /* cell size, micrometres */
    double vin_frame_rate;          /* Hz */
    double vin_vblank;              /* ms */
    eis_input_window premain_input; /* dump only */
    eis_size premain;               /* picture the warp reads; height <= 2^20 */
    eis_size output;                /* main picture the warp writes */
    int32_t lens_focal_length;      /* micrometres */
    uint8_t reserved0[8];
    int16_t *hor_table; /* >= EIS_TABLE_BUFFER_BYTES recommended */
    int16_t *ver_table;
    int32_t eis_output_width;  /* multiple of 16, <= output.width */
    int32_t eis_output_height; /* multiple of 8, <= output.height */
    uint8_t reserved1[8];
    eis_integrator_fn pitch_integrator; /* null = built-in integration */
    eis_integrator_fn yaw_integrator;
    eis_integrator_fn rotate_integrator;
    float pitch_smooth_gain;
    float yaw_smooth_gain;
    float rotate_smooth_gain;
    uint8_t pitch_smooth_steepness;
    uint8_t yaw_smooth_steepness;
    uint8_t rotate_smooth_steepness;
    uint8_t smooth_window;       /* 0 = smoothing off */
    uint16_t filter_scale_pitch; /* 0 = default */
    uint16_t filter_flags;       /* EIS_FILTER_*; bit 2 is ignored here */
    uint16_t filter_scale_yaw;
    uint16_t filter_scale_rotate;
    uint8_t reserved2[8];
    eis_apply_warp_fn eis_apply_warp;
    eis_get_stat_fn eis_get_stat;
    eis_get_stat_mc_fn eis_get_stat_mc; /* preferred over eis_get_stat */
    void *heap_addr;                    /* lens table memory, table mode; 8-byte aligned */
    int32_t heap_size;                  /* bytes */
    uint8_t reserved3[4];
    uint32_t lens_mode; /* EIS_LENS_MODE_TABLE or built-in formula */
    uint8_t reserved4[4];
    float lens_fov;                 /* degrees, full field of the table */
    const float *lens_radius_table; /* image radii, pixels, increasing */
    uint16_t lens_radius_count;     /* entries; below 2: one per whole degree of
                                       half lens_fov, so 1 needs lens_fov < 2 */
    uint8_t vibration_detect; /* bit 0 */
    uint8_t reserved5[2];
    uint8_t vib_count_threshold; /* 0 = 8 */
    float vib_level_threshold;   /* <= 1e-6 = 0.006 */
    uint8_t reserved6[4];
    eis_point_f opt_center;                 /* pre-main pixels; 0 = picture centre */
    eis_apply_warp_mc_fn eis_apply_warp_mc; /* used when eis_apply_warp is null */
    uint8_t reserved7[8];
    uint8_t channel_id;  /* must equal the channel being set up */
    uint8_t sensor_type; /* bits 0-2: readout timing type 0, 1, 2 */
} eis_setup_info;

/* Filled by the statistics callback: up to 56 samples, oldest first. */
struct eis_stat_record {
    uint8_t reserved0[12];
    uint32_t sample_count; /* low 16 bits taken; at most EIS_MAX_SAMPLES */
    uint8_t reserved1[8];
    eis_gyro_sample samples[EIS_MAX_SAMPLES];
};

/* In/out record of eis_get_stat_mc, built afresh for every call. */
struct eis_stat_control {
    float frame_time_ms; /* out: exposure time of this frame, ms */
    uint8_t reserved0[4];
    int8_t sample_shift;   /* out: shift in samples, sensor type 0 */
    uint8_t channel;       /* in */
    uint32_t frame_tag;    /* out: returned with the warp of this record */
    uint32_t focal_length; /* out: micrometres; 0 = unchanged */
    uint8_t reserved1[4];
    eis_tuning_block tuning; /* in and out */
};

/* Layout of one warp table. 16 bytes. */
typedef struct warp_table_info {
    uint8_t enable;        /* 1 when the table holds this update's values */
    uint8_t cols;          /* grid columns, at most 64 */
    uint8_t rows;          /* grid rows, at most 48 */
    uint8_t grid_code;     /* bits 0-3 column spacing code, 4-7 row spacing code */
    uint64_t table_offset; /* 0 (horizontal) or 0x6000 (vertical) */
} warp_table_info;

#define EIS_GRID_WIDTH_CODE(info) ((uint8_t)((info)->grid_code & 0x0Fu))
#define EIS_GRID_HEIGHT_CODE(info) ((uint8_t)(((info)->grid_code >> 4) & 0x0Fu))

/* What the warp callback receives. Tables: int16 in 1/16 pixel, rows x cols,
 * row after row, in the setup record's hor_table and ver_table. */
struct warp_descriptor {
    uint8_t reserved0[8];
    uint8_t enable;          /* always 1 */
    uint32_t input_offset_x; /* pre-main pixels from the left edge */
    uint32_t input_offset_y; /* pre-main pixels from the top edge */
    uint32_t input_width;
    uint32_t input_height;
    uint8_t reserved1[8];
    uint32_t output_width; /* main picture */
    uint32_t output_height;
    warp_table_info hor_table_info;
    warp_table_info ver_table_info;
};

/* Second argument of eis_apply_warp_mc. */
struct eis_apply_info {
    uint8_t channel;
    uint32_t frame_tag; /* tag of the statistics record the warp came from */
    uint8_t reserved[16];
};

typedef struct eis_version_info {
    uint32_t major;
    uint32_t minor;
    uint32_t patch;
    uint32_t date; /* 0xYYYYMMDD */
    char description[64];
} eis_version_info;

/* Detected vibration frequencies, Hz, 0 when none. */
typedef struct eis_vibrate_frequency {
    float pitch;
    float yaw;
    float rotate;
    uint32_t reserved;
} eis_vibrate_frequency;

/* The output path of a channel, chosen between eis_setup_mc() and
 * eis_open_mc() with eis_set_path_mc(). size: bytes of the record as the
 * caller knows it (sizeof(eis_path_setup) today; an older or shorter record,
 * at least the first three fields, gets the defaults for the fields it
 * lacks). Every field after lookahead_frames takes its documented default
 * when 0. */
#define EIS_PATH_FILTERS 0u    /* the bias filters and smoothing of the tuning block */
#define EIS_PATH_CONTROLLER 1u /* the margin-aware path controller */
#define EIS_PATH_MAX_LOOKAHEAD 15u
typedef struct eis_path_setup {
    uint32_t size;
    uint32_t mode;             /* EIS_PATH_FILTERS or EIS_PATH_CONTROLLER */
    uint32_t lookahead_frames; /* 0 .. EIS_PATH_MAX_LOOKAHEAD; controller only */
    /* Frames over which the path glides back towards the camera while the
     * margin allows, the trade-off between holding still now and margin for
     * the next swing: each frame the output turns by 1/recentre_frames of its
     * offset from the camera. 0 = 1000; UINT32_MAX holds still until pushed. */
    uint32_t recentre_frames;
    /* Pre-main pixels by which the window's edges may differ from the
     * reach's model of them and still leave the window inside the picture;
     * 0 = 4, at most 256. */
    float margin_px;
    /* Share of the smaller margin that the roll correction may take; a larger
     * roll passes through. 0 = 0.5, at most 1. */
    float roll_share;
} eis_path_setup;

/* Validates and initialises a channel. Not while the channel is open, nor
 * from the channel's own callbacks (-2).
 *
 * A record is refused with -1 and one error line ("check_eis_setup"), the
 * first rule that fails deciding: a null record ("setup pointer NULL"), a
 * channel_id other than the channel, a zero EIS output size, an EIS output
 * larger than the main picture (signed comparison), an EIS output width not
 * a multiple of 16 or height not of 8, a VIN height of 0, table lens mode
 * without heap_addr ("Lut mode memory address NULL."), a heap_addr with a
 * heap_size of 0 ("Heap information invalid."). Then, as values that no warp
 * can be computed from or that would let a warp point outside the picture
 * or a read go past the caller's memory:
 *   - table mode without lens_radius_table:
 *     "Lut mode radius table NULL."
 *   - table mode, heap_addr not 8-byte aligned:
 *     "Lut mode memory address must be aligned to 8 bytes."
 *   - table mode, lens_radius_count 0, or a count below 2 with a field of
 *     view so small (below -2 degrees, or NaN) that it has no entry:
 *     "Lut mode radius table has no entries."
 *   - table mode, lens_radius_count 1 with lens_fov 2 or more: a count below
 *     2 stands for one entry per whole degree of half the field, and the
 *     table is read only within the count given:
 *     "Lut mode radius table of %d entries is shorter than the %d entries, one per degree, of the field of view %f."
 *   - table mode, heap_size below what the lens tables need:
 *     "Lut mode memory size %d can not hold the %lld bytes of the lens tables."
 *   - eis_output_width or eis_output_height negative:
 *     "EIS output size %dx%d can not be negative."
 *   - hor_table or ver_table null:
 *     "Warp table memory address NULL."
 *   - vin_bin below 1:
 *     "VIN binning %dx%d must be at least 1x1."
 *   - vin_cell not a positive number, or vin_bin * vin_cell no positive float:
 *     "VIN cell size %fx%f must be positive numbers."
 *   - lens_focal_length negative:
 *     "Lens focal length %d can not be negative."
 *   - vin_frame_rate not a positive number, or 1000 / vin_frame_rate not finite:
 *     "VIN frame rate %f must be a positive number."
 *   - vin_vblank not finite, or not below the frame period (1000 / vin_frame_rate ms):
 *     "VIN vblank %f must be a number below the frame period %f ms."
 *   - smooth_window non-zero and a smoothing gain not finite:
 *     "Smooth gains %f, %f, %f must be numbers."
 *   - table mode, lens_fov not a number above 0 and at most 360:
 *     "Lut mode field of view %f must be above 0 and at most 360 degrees."
 *   - the default window (the EIS output window around the optical centre,
 *     offsets rounded up to a multiple of 4) not inside the pre-main picture:
 *     "EIS output window %ux%u at (%u, %u) exceeds premain %dx%d."
 *   - an axis without its integrator callback, or vibration_detect set, and
 *     gyro_lsb not a positive number or not a positive float (0, negative,
 *     NaN and infinity freeze or reverse the correction):
 *     "Gyro LSB %f must be a positive number."
 *   - the same, and gyro_sample_rate not above 0:
 *     "Gyro sample rate %d must be a positive number."
 *   - an axis without its integrator callback, and gyro_sample_rate x
 *     gyro_lsb / (pi / 180), the counts per radian, beyond a float:
 *     "Gyro sample rate %d times LSB %f is beyond a float."
 *   - premain height above 2^20 (1048576) rows: rows are floats measured
 *     from the optical centre, which resolve the tables' 1/16 pixel only
 *     below 2^20:
 *     "Premain height %d is above the %d rows that the warp resolves."
 * After these the initialisation fails the set-up with -2, leaving the
 * channel not set up, for an optical centre without room for the EIS output
 * window, a main picture that no table grid fits, or a missing warp or
 * statistics callback.
 *
 * Accepted on purpose, with what the library does with them:
 *   - accel_full_scale_range, accel_lsb, gyro_full_scale_range and
 *     premain_input: any value; they are only written to the set-up dump;
 *   - gyro_shift: any counts (its gyro fields are subtracted from the
 *     readings, its counter starts the vibration detector, its accel fields
 *     are only dumped);
 *   - gyro_lsb and gyro_sample_rate: any value when all three axes have
 *     integrator callbacks and vibration_detect is clear (neither is read);
 *   - gravity_axis other than 0, 1, 2 (logged; no other effect);
 *   - vin.width: any (above 1920, like output.width, selects the wide grids);
 *     a negative vin.height (the row readout time is then negative);
 *   - premain.width and output sizes: any that hold the default window and
 *     that a table grid fits;
 *   - lens_focal_length 0 (the statistics exchange may deliver it);
 *   - the integrator callbacks: any, null for the built-in integration;
 *   - smooth_window 0 to 255; any finite smoothing gains (0 = 1.0) and any
 *     steepness (0 = 16); the gains when smooth_window is 0 (not used);
 *   - filter scales: any (0 = the default); filter_flags: bit 2 and the
 *     unused bits ignored;
 *   - in formula lens mode (lens_mode's low four bits other than 1): lens_fov,
 *     lens_radius_table, lens_radius_count and heap_size are not read (a
 *     heap_addr still needs a non-zero heap_size);
 *   - a radius table that does not increase (logged; the table is used up
 *     to there), and a heap larger than needed;
 *   - vibration_detect: bit 0 only; vib_count_threshold any (0 = 8, 1 never
 *     accepts an estimate); vib_level_threshold any (1e-6 or less, or NaN, =
 *     0.006);
 *   - opt_center: 0 for the picture's centre, else any that leaves room for
 *     the EIS output window (-2 otherwise, see above);
 *   - a sensor_type other than 0, 1, 2 in bits 0-2 ("Unknow sensor type."
 *     every frame); bits 3-7 ignored;
 *   - the reserved fields are not read. */
EIS_MC_API int32_t eis_setup_mc(uint32_t channel, const eis_setup_info *setup);
/* Chooses the channel's output path: after eis_setup_mc() and before the
 * first eis_open_mc() of that set-up, else -2 (also for a channel above 3).
 * A set-up wipes the choice: without this call, or with mode
 * EIS_PATH_FILTERS, the channel runs the bias filters and smoothing of its
 * tuning block as before. -1 with one error line ("eis_set_path_mc") for a
 * null record, a size below 12, an unknown mode, a look-ahead above
 * EIS_PATH_MAX_LOOKAHEAD, a margin_px that is negative, not finite or above
 * 256, a roll_share that is negative, not finite or above 1, or a set-up
 * whose window has no room to move.
 *
 * EIS_PATH_CONTROLLER: the camera's orientation is the gyro rates less the
 * set-up's gyro_shift only (an integrator callback, where given, supplies
 * its axis), and the output's orientation is chosen each frame: it holds
 * still in the world while the window the search finds for the frame's rows
 * stays inside the pre-main picture (each frame's reach from a model of the
 * search's bounding box, measured through the channel's own window search
 * at this call in 83 searches, under 10 ms of one core, with the window's
 * alignment applied per frame; every edge margin_px inside the picture, the
 * roll held to its share), moves only as
 * far as the reach forces and glides back over recentre_frames. The filter
 * scales and smoothing of the tuning block do not act on the warp then
 * (vibration detection still runs). With a look-ahead of k frames the warp
 * of frame t is computed once the statistics of frame t + k are in, from
 * the least-motion path through the reach of frames t .. t + k, and is
 * delivered with frame t's tag; the deliveries an open makes before its
 * first planned frame (the first k + 1 fetches) carry tag 0 and the
 * descriptor as it stands. At close, the up to
 * k frames still inside the horizon are handed out, oldest first, as the
 * pass-through warp with their own tags (before the close-time warp of
 * EIS_FILTER_RESET_WARP_ON_CLOSE); a re-open starts with an empty horizon
 * and goes on from the output orientation the channel had. 30.4 KB of the
 * channel's state; nothing is allocated. */
EIS_MC_API int32_t eis_set_path_mc(uint32_t channel, const eis_path_setup *path);
/* Starts the channel's threads. 0 when the channel is open afterwards; -2
 * from the channel's own callbacks. */
EIS_MC_API int32_t eis_open_mc(uint32_t channel);
/* Stops and joins the channel's threads; sleeps 10 ms first. 0 when the
 * channel is closed. From the channel's own callbacks (the close-time warp
 * among them) it returns -2 at once and closes nothing.
 * A close waits as long as a callback in progress blocks: a statistics
 * callback that blocks 3 s makes the close take 3 s. With
 * EIS_FILTER_RESET_WARP_ON_CLOSE every close of a set-up channel hands out
 * the pass-through warp, also each further close of a closed channel. A
 * channel that was never set up logs "EIS not inited for channel 0." whatever
 * its number.
 * The close also switches warp output off; the set-up stays. A channel opened
 * again computes no new warp until eis_enable_mc(ch, 1) is called again
 * (before or after the open); until then each of its frames hands the warp
 * callback the warp the channel holds, unchanged:
 *   - with EIS_FILTER_RESET_WARP_ON_CLOSE, the close's pass-through warp (the
 *     whole pre-main picture, tables off);
 *   - without it, the last warp computed before the close, descriptor and
 *     tables as they were (a channel that never computed a warp hands out
 *     nothing).
 * Set EIS_FILTER_RESET_WARP_ON_CLOSE (in the set-up or a frame's tuning
 * block) for a pass-through after a close. Once enabled, the first delivery
 * after the open is still that held warp; the next ones are computed from the
 * new frames. */
EIS_MC_API int32_t eis_close_mc(uint32_t channel);
/* Bit 0 of enable switches the computation of new warps on or off. */
EIS_MC_API int32_t eis_enable_mc(uint32_t channel, uint32_t enable);
/* Copies the detected frequencies; -2 when detection is off. Lock-free. */
EIS_MC_API int32_t eis_get_vibrate_frequency_mc(uint32_t channel, eis_vibrate_frequency *out);

/* Channel-0 forms. eis_setup's non-null callbacks override the record's. */
EIS_MC_API int32_t eis_setup(const eis_setup_info *setup, eis_apply_warp_fn apply_warp,
                             eis_get_stat_fn get_stat);
EIS_MC_API int32_t eis_open(void);
EIS_MC_API int32_t eis_close(void);
EIS_MC_API int32_t eis_enable(uint32_t enable);
EIS_MC_API int32_t get_vibrate_frequency(eis_vibrate_frequency *out);

EIS_MC_API int32_t eis_version(eis_version_info *out);

#ifdef __cplusplus
}
#endif

#endif /* EIS_MC_H */
