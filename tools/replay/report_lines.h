// eis-replay's report: one line per delivered warp (JSON or CSV) and the
// summary of them all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "warp_report.h"

enum class output_format { json, csv };

std::string csv_header();
// One line, without the line end.
std::string format_report(const warp_report &r, output_format format);

// Running totals over the reported warps.
class replay_summary {
  public:
    void add(const warp_report &r);
    // One JSON object on one line; frames: statistics records replayed.
    std::string to_json(uint32_t frames) const;

  private:
    struct range {
        uint32_t lo = UINT32_MAX;
        uint32_t hi = 0;
        void add(uint32_t v);
    };
    uint32_t warps_ = 0;
    uint32_t full_warps_ = 0;
    uint32_t default_windows_ = 0;
    range offset_x_, offset_y_, width_, height_;
    std::optional<double> max_displacement_px_;
};
