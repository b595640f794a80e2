// The record search of the vertical table: for a grid point, the rotation
// record whose row its source row lands on. The plain search evaluates every
// record in order and keeps the nearest, a later record winning within the
// comparison tolerance. The pruned search gives the same record, row and
// pitch terms from a few evaluations: per frame it bounds how far a point's
// source row can move from one record to the next, so that records whose row
// lies too far from an evaluated source row cannot be chosen.
#pragma once

#include <cstdint>

#include "warp/source_rows.h"
#include "warp/warp_inputs.h"

// The result of a search at one point. `chosen` and `terms` carry over from
// point to point: a point where no record is near enough keeps them, and its
// row is the point's previous source row.
struct record_choice {
    int32_t chosen;  // reset to record 0 at every point
    double row;      // the point's previous source row until a record is chosen
    pitch_terms terms;
};

// What a search needs of one frame (one half of the grid): the records, their
// pitch terms, the geometry and, for the pruned search, the bounds.
struct record_search_frame {
    const lens_lut *lens;
    const rotation_record *records;
    int32_t count;
    bool skip_lens;
    bool first_record_only; // sensor type 1: record 0 whatever the rows
    float f;
    pitch_terms terms[EIS_MAX_SAMPLES];

    // Pruning. `prunable` is false when no sound bound could be set up (one
    // record, sensor type 1, a lens table that does not cover the points,
    // near-singular pitch or yaw), and every point then takes the plain
    // search. reach[i] - reach[j] bounds how far a source row moves between
    // records i and j; `slack` adds the rounding of two evaluations and the
    // tolerance of the tie rule over all records.
    bool prunable;
    bool contiguous; // rows rise by at least the reach per record: candidates form a range
    double reach[EIS_MAX_SAMPLES];
    double slack;
};

// Sets up a frame's search over points whose ideal coordinates lie within
// |xs| <= max_x and |ys| <= max_y.
void prepare_record_search(record_search_frame &frame, const warp_inputs &in, double max_x, double max_y);

// Every record in order, the later one winning a tie within the tolerance;
// choice carries the previous point's result in and this point's out.
void plain_record_search(const record_search_frame &frame, float xs, float ys, double previous_row,
                         record_choice &choice);

// The same result as plain_record_search from the records that can win;
// guess is the record to evaluate first (the previous point's choice).
void pruned_record_search(const record_search_frame &frame, float xs, float ys, double previous_row,
                          int32_t guess, record_choice &choice);

// pruned_record_search where guess's source row at this point, guess_row,
// is known already (candidate_row of that record).
void pruned_record_search_from_row(const record_search_frame &frame, float xs, float ys, double previous_row,
                                   int32_t guess, float guess_row, record_choice &choice);

// pruned_record_search_from_row where another record's source row at this
// point, other_row, is known too.
void pruned_record_search_from_rows(const record_search_frame &frame, float xs, float ys, double previous_row,
                                    int32_t guess, float guess_row, int32_t other, float other_row,
                                    record_choice &choice);

// The first point from `from` on (end if none) where the search has to run:
// at every point before it, pruned_record_search_from_row with `record` as
// the guess and rows[c] as its row would choose `record` with the row
// rows[c] (and the record's pitch terms).
int32_t points_settled_on(const record_search_frame &frame, int32_t record, const float *rows, int32_t from,
                          int32_t end);
