/*
 * Reads set-up files into a tool_setup and builds the JSON that tools write back. Each layer is
 * parsed, its special blocks go to their readers, and its remaining keys are stored into the
 * record by a table of names, offsets and kinds. The layer is then merged into the kept document,
 * and the lens table is checked and laid out against the resulting record. Later layers override
 * earlier ones, and unknown keys are errors. The put_ functions edit a JSON document with the same
 * key names the readers accept.
 */
#include "setup_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "camera_1080p.h"
#include "input_file.h"
#include "output_file.h"
#include "tool_error.h"

namespace {

using json = nlohmann::json;

// Selects how store() checks and writes a value; pointer and reserved mark fields a file may not
// set.
enum class field_kind { i16, i32, u8, u16, u32, f32, f64, pointer, reserved };

// Arrays count as reserved whatever their element type, so an array field added to the table is
// refused until store() learns to fill it.
template <typename T> constexpr field_kind kind_of()
{
    if constexpr (std::is_pointer_v<T>)
        return field_kind::pointer;
    else if constexpr (std::is_array_v<T>)
        return field_kind::reserved;
    else if constexpr (std::is_same_v<T, int16_t>)
        return field_kind::i16;
    else if constexpr (std::is_same_v<T, int32_t>)
        return field_kind::i32;
    else if constexpr (std::is_same_v<T, uint8_t>)
        return field_kind::u8;
    else if constexpr (std::is_same_v<T, uint16_t>)
        return field_kind::u16;
    else if constexpr (std::is_same_v<T, uint32_t>)
        return field_kind::u32;
    else if constexpr (std::is_same_v<T, float>)
        return field_kind::f32;
    else {
        // Depends on T, so it fires only when a table entry has a type without a kind, and then
        // stops the build.
        static_assert(std::is_same_v<T, double>, "a setup field of a type the table does not know");
        return field_kind::f64;
    }
}

// One settable or refused member of eis_setup_info, reached through its byte offset from the start
// of the record.
struct field {
    const char *key; // dotted path, as the record spells it
    size_t offset;
    field_kind kind;
};

// Name, offset and kind all come from the record itself, so an entry cannot
// name a field wrongly or read it with the wrong type.
#define SETUP_FIELD(path)                                                                                    \
    field                                                                                                    \
    {                                                                                                        \
#path, offsetof(eis_setup_info, path), kind_of < decltype(std::declval <eis_setup_info &>().path)>() \
    }

// Pointer and reserved members are listed too, so that a file naming one gets a message saying why
// it is refused instead of "unknown key". settable_record_keys returns its keys in this order.
constexpr field setup_fields[] = {
    SETUP_FIELD(accel_full_scale_range),
    SETUP_FIELD(accel_lsb),
    SETUP_FIELD(gyro_full_scale_range),
    SETUP_FIELD(gyro_lsb),
    SETUP_FIELD(gyro_sample_rate),
    SETUP_FIELD(gyro_shift.counter),
    SETUP_FIELD(gyro_shift.gyro_x),
    SETUP_FIELD(gyro_shift.gyro_y),
    SETUP_FIELD(gyro_shift.gyro_z),
    SETUP_FIELD(gyro_shift.accel_x),
    SETUP_FIELD(gyro_shift.accel_y),
    SETUP_FIELD(gyro_shift.accel_z),
    SETUP_FIELD(gyro_shift.reserved),
    SETUP_FIELD(gravity_axis),
    SETUP_FIELD(vin.width),
    SETUP_FIELD(vin.height),
    SETUP_FIELD(vin_bin.x),
    SETUP_FIELD(vin_bin.y),
    SETUP_FIELD(vin_cell.x),
    SETUP_FIELD(vin_cell.y),
    SETUP_FIELD(vin_frame_rate),
    SETUP_FIELD(vin_vblank),
    SETUP_FIELD(premain_input.width),
    SETUP_FIELD(premain_input.height),
    SETUP_FIELD(premain_input.offset_x),
    SETUP_FIELD(premain_input.offset_y),
    SETUP_FIELD(premain.width),
    SETUP_FIELD(premain.height),
    SETUP_FIELD(output.width),
    SETUP_FIELD(output.height),
    SETUP_FIELD(lens_focal_length),
    SETUP_FIELD(reserved0),
    SETUP_FIELD(hor_table),
    SETUP_FIELD(ver_table),
    SETUP_FIELD(eis_output_width),
    SETUP_FIELD(eis_output_height),
    SETUP_FIELD(reserved1),
    SETUP_FIELD(pitch_integrator),
    SETUP_FIELD(yaw_integrator),
    SETUP_FIELD(rotate_integrator),
    SETUP_FIELD(pitch_smooth_gain),
    SETUP_FIELD(yaw_smooth_gain),
    SETUP_FIELD(rotate_smooth_gain),
    SETUP_FIELD(pitch_smooth_steepness),
    SETUP_FIELD(yaw_smooth_steepness),
    SETUP_FIELD(rotate_smooth_steepness),
    SETUP_FIELD(smooth_window),
    SETUP_FIELD(filter_scale_pitch),
    SETUP_FIELD(filter_flags),
    SETUP_FIELD(filter_scale_yaw),
    SETUP_FIELD(filter_scale_rotate),
    SETUP_FIELD(reserved2),
    SETUP_FIELD(eis_apply_warp),
    SETUP_FIELD(eis_get_stat),
    SETUP_FIELD(eis_get_stat_mc),
    SETUP_FIELD(heap_addr),
    SETUP_FIELD(heap_size),
    SETUP_FIELD(reserved3),
    SETUP_FIELD(lens_mode),
    SETUP_FIELD(reserved4),
    SETUP_FIELD(lens_fov),
    SETUP_FIELD(lens_radius_table),
    SETUP_FIELD(lens_radius_count),
    SETUP_FIELD(vibration_detect),
    SETUP_FIELD(reserved5),
    SETUP_FIELD(vib_count_threshold),
    SETUP_FIELD(vib_level_threshold),
    SETUP_FIELD(reserved6),
    SETUP_FIELD(opt_center.x),
    SETUP_FIELD(opt_center.y),
    SETUP_FIELD(eis_apply_warp_mc),
    SETUP_FIELD(reserved7),
    SETUP_FIELD(channel_id),
    SETUP_FIELD(sensor_type),
};

#undef SETUP_FIELD

// Matches the full dotted path. The result points into the static table, so it stays valid; null
// means no such field.
const field *find_field(const std::string &key)
{
    for (const field &f : setup_fields)
        if (key == f.key)
            return &f;
    return nullptr;
}

// True when key names a nested record ("vin" for "vin.width").
bool is_record(const std::string &key)
{
    // The dot keeps a key from matching a longer name: "vin." fits "vin.width" but not
    // "vin_bin.x".
    std::string prefix = key + ".";
    for (const field &f : setup_fields)
        if (std::strncmp(f.key, prefix.c_str(), prefix.size()) == 0)
            return true;
    return false;
}

[[noreturn]] void key_error(const std::string &source, const std::string &key, const std::string &what)
{
    // A key is the file's text: quoted as a message shows it (one line).
    throw tool_error(source + ": key " + quote_for_message(key) + " " + what);
}

// The value as the JSON wrote it (a string keeps its one pair of quotes),
// cut short when long; dump() escapes control characters.
std::string shown(const json &value)
{
    // Counted in bytes of the dumped text, before the dots are added.
    constexpr size_t longest = 80;
    const std::string text = value.dump();
    return text.size() > longest ? text.substr(0, longest) + "..." : text;
}

// Checks type and range before anything is written, so a refused value leaves the field as it was.
template <typename T>
void store_integer(const json &value, const std::string &source, const field &f, char *base)
{
    using limits = std::numeric_limits<T>;
    // Widened to long long so that every integer type prints as a number through the same
    // overload.
    std::string range = std::to_string(static_cast<long long>(limits::min())) + " to " +
                        std::to_string(static_cast<long long>(limits::max()));
    // A float that happens to be whole (3000.0) is still the wrong type for
    // an integer field: the JSON says something the record cannot hold.
    if (!value.is_number_integer())
        key_error(source, f.key, "must be an integer (" + range + "), got " + shown(value));
    // The parser holds non-negative integers as unsigned and negative ones as signed, and each is
    // compared in its own type. For a u16 field, 70000 fails against 65535 in the first branch and
    // -1 fails against 0 in the second.
    bool in_range;
    if (value.is_number_unsigned())
        in_range = value.get<uint64_t>() <= static_cast<uint64_t>(limits::max());
    else
        in_range = value.get<int64_t>() >= static_cast<int64_t>(limits::min()) &&
                   value.get<int64_t>() <= static_cast<int64_t>(limits::max());
    if (!in_range)
        key_error(source, f.key, "is out of range (" + range + "), got " + shown(value));
    T v = value.is_number_unsigned() ? static_cast<T>(value.get<uint64_t>())
                                     : static_cast<T>(value.get<int64_t>());
    // Copying bytes to the offset writes the field without forming a typed pointer into the char
    // buffer.
    std::memcpy(base + f.offset, &v, sizeof v);
}

template <typename T>
void store_real(const json &value, const std::string &source, const field &f, char *base)
{
    // Whole numbers are accepted here: 60 is as good as 60.0 for a real field.
    if (!value.is_number())
        key_error(source, f.key, "must be a number, got " + shown(value));
    double d = value.get<double>();
    // Tested before the cast, because a double beyond float's range has no defined conversion:
    // 1e39 is refused, as the largest float is about 3.4e38.
    if (std::is_same_v<T, float> && std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
        key_error(source, f.key, "is out of range for a float, got " + shown(value));
    T v = static_cast<T>(d);
    std::memcpy(base + f.offset, &v, sizeof v);
}

// The kind from the table picks the C++ type, so the number of bytes written matches the member.
// The last two cases end in key_error, which throws and does not return.
void store(const json &value, const std::string &source, const field &f, eis_setup_info &setup)
{
    char *base = reinterpret_cast<char *>(&setup);
    switch (f.kind) {
    case field_kind::i16:
        return store_integer<int16_t>(value, source, f, base);
    case field_kind::i32:
        return store_integer<int32_t>(value, source, f, base);
    case field_kind::u8:
        return store_integer<uint8_t>(value, source, f, base);
    case field_kind::u16:
        return store_integer<uint16_t>(value, source, f, base);
    case field_kind::u32:
        return store_integer<uint32_t>(value, source, f, base);
    case field_kind::f32:
        return store_real<float>(value, source, f, base);
    case field_kind::f64:
        return store_real<double>(value, source, f, base);
    case field_kind::pointer:
        key_error(source, f.key, "is a pointer or callback field and cannot be set");
    case field_kind::reserved:
        key_error(source, f.key, "is reserved and cannot be set");
    }
}

// --- The blocks beside the record's fields ---------------------------------

double number_in(const json &v, const std::string &source, const std::string &key, double lo, double hi)
{
    // Finiteness is tested along with the type, so the range comparison below works on an ordinary
    // number.
    if (!v.is_number() || !std::isfinite(v.get<double>()))
        key_error(source, key, "must be a number");
    double d = v.get<double>();
    if (d < lo || d > hi)
        key_error(source, key, "must lie in " + std::to_string(lo) + " .. " + std::to_string(hi));
    return d;
}

} // namespace

// Starts from the identity correction, so keys left out keep their neutral values. The limits on
// scale and drift_ppm keep the scale above zero and the clock factor between 0.9 and 1.1, so
// apply_gyro_correction does not divide by zero.
gyro_correction read_gyro_correction(const json &g, const std::string &source)
{
    if (!g.is_object())
        key_error(source, "gyro_correction", "must be an object");
    gyro_correction c;
    for (auto it = g.begin(); it != g.end(); ++it) {
        const std::string key = "gyro_correction." + it.key();
        if (it.key() == "offset_ms")
            c.offset_ms = number_in(*it, source, key, -10000.0, 10000.0);
        else if (it.key() == "scale")
            c.scale = number_in(*it, source, key, 0.01, 100.0);
        else if (it.key() == "drift_ppm")
            c.drift_ppm = number_in(*it, source, key, -1e5, 1e5);
        else if (it.key() == "axes") {
            if (!it->is_string())
                key_error(source, key, "must be a string such as \"x,-z,y\"");
            // parse_axes does its own checking and throws with the same source name.
            c.axes = parse_axes(it->get<std::string>(), source);
        } else if (it.key() == "rotation_deg") {
            if (!it->is_array() || it->size() != 3)
                key_error(source, key, "must be an array of three numbers (degrees)");
            for (size_t i = 0; i < 3; ++i)
                c.rotation_deg[i] = number_in((*it)[i], source, key, -180.0, 180.0);
        } else {
            throw tool_error(source + ": unknown key " + quote_for_message(key));
        }
    }
    return c;
}

namespace {

// Fits the public reader to the signature the block table needs. The correction is replaced as a
// whole: a later layer that gives only "scale" puts the offset, axes and rotation back to their
// defaults.
void read_correction_block(const json &g, const std::string &source, tool_setup &setup)
{
    setup.correction = read_gyro_correction(g, source);
}

void read_sample_shift(const json &v, const std::string &source, tool_setup &setup)
{
    if (!v.is_number_integer() || v.get<int64_t>() < -128 || v.get<int64_t>() > 127)
        key_error(source, "sample_shift", "must be an integer from -128 to 127");
    setup.sample_shift = static_cast<int>(v.get<int64_t>());
}

// Reads an optional number. path is the enclosing key with its trailing dot, used for messages
// only.
double control_number(const json &object, const std::string &key, double fallback, const std::string &source,
                      const std::string &path)
{
    auto it = object.find(key);
    // The callers pass the struct's own default, so an absent key leaves it in force.
    if (it == object.end())
        return fallback;
    if (!it->is_number() || !std::isfinite(it->get<double>()))
        key_error(source, path + key, "must be a finite number, got " + quote_for_message(it->dump()));
    return it->get<double>();
}

// Refuses misspelt keys, which would otherwise be passed over and leave a default in place without
// a word.
void only_keys(const json &object, std::initializer_list<const char *> keys, const std::string &source,
               const std::string &path)
{
    for (auto it = object.begin(); it != object.end(); ++it)
        if (std::none_of(keys.begin(), keys.end(), [&](const char *k) { return it.key() == k; }))
            throw tool_error(source + ": unknown key " + quote_for_message(path + it.key()));
}

margin_policy_settings read_margin_policy(const json &p, const std::string &source)
{
    const std::string path = "frame_control.margin_policy.";
    if (!p.is_object())
        key_error(source, "frame_control.margin_policy",
                  "must be an object, got " + quote_for_message(p.dump()));
    only_keys(p, {"short_scale", "start", "full", "gain_step", "lead"}, source, path);
    margin_policy_settings s;
    // The presence of the block turns the policy on; even an empty object enables it with the
    // default values.
    s.enabled = true;
    s.short_scale = control_number(p, "short_scale", s.short_scale, source, path);
    s.start = control_number(p, "start", s.start, source, path);
    s.full = control_number(p, "full", s.full, source, path);
    s.gain_step = control_number(p, "gain_step", s.gain_step, source, path);
    s.lead = control_number(p, "lead", s.lead, source, path);
    if (!(s.lead >= 0.0 && s.lead <= 30.0))
        key_error(source, path + "lead", "must lie in 0 .. 30");
    // Zero is excluded because the fade could then never move away from its starting value.
    if (!(s.gain_step > 0.0 && s.gain_step <= 1.0))
        key_error(source, path + "gain_step", "must lie in (0, 1]");
    if (s.short_scale < 1.0 || s.short_scale > 65535.0)
        key_error(source, path + "short_scale", "must lie in 1 .. 65535");
    // start must be strictly below full, since frame_control::before_fetch divides by full -
    // start. The check runs on the combined values, so giving only "start": 0.95 fails against the
    // default full of 0.9.
    if (!(s.start >= 0.0 && s.start < s.full && s.full <= 1.0))
        key_error(source, "frame_control.margin_policy", "needs 0 <= start < full <= 1");
    return s;
}

// Settings are gathered in a local and assigned at the end, so a later layer's block replaces the
// earlier one entirely, including a margin policy it does not mention.
void read_frame_control(const json &fc, const std::string &source, tool_setup &setup)
{
    if (!fc.is_object())
        key_error(source, frame_control_key, "must be an object, got " + quote_for_message(fc.dump()));
    only_keys(fc, {"adaptive_filter", "margin_policy"}, source, "frame_control.");
    frame_control_settings settings;
    if (auto it = fc.find("adaptive_filter"); it != fc.end()) {
        if (!it->is_boolean())
            key_error(source, "frame_control.adaptive_filter",
                      "must be true or false, got " + quote_for_message(it->dump()));
        settings.adaptive_filter = it->get<bool>();
    }
    if (auto it = fc.find("margin_policy"); it != fc.end())
        settings.policy = read_margin_policy(*it, source);
    setup.frame_control = settings;
}

// The table is checked against what the record reads once every layer is
// applied (finish_lens_table): a later file may change the count or the
// field of view.
void read_lens_table(const json &table, const std::string &source, tool_setup &setup)
{
    // 65535 is the largest count the record's 16-bit lens_radius_count can hold.
    if (!table.is_array() || table.empty() || table.size() > 65535)
        key_error(source, "lens_radius_table", "must be an array of 1 to 65535 numbers");
    auto memory = std::make_shared<lens_table_memory>();
    // Kept with the table so that finish_lens_table can name the file that supplied it, even when
    // a later layer causes the mismatch.
    memory->source = source;
    for (const json &v : table) {
        if (!v.is_number() || !std::isfinite(v.get<double>()))
            key_error(source, "lens_radius_table", "must hold only finite numbers");
        memory->radius.push_back(v.get<float>());
    }
    // The count follows the table unless a file gives lens_radius_count;
    // the record's own keys are applied after the blocks.
    setup.record.lens_radius_count = static_cast<uint16_t>(memory->radius.size());
    setup.lens = memory;
}

// The range is checked in 64 bits before the value is narrowed, so 4294967296 is refused instead
// of becoming 0.
uint32_t path_whole(const json &v, const std::string &source, const std::string &key)
{
    if (!v.is_number_integer() || v.get<int64_t>() < 0 ||
        v.get<int64_t>() > static_cast<int64_t>(std::numeric_limits<uint32_t>::max()))
        key_error(source, "path." + key, "must be an integer from 0 to 4294967295, got " + shown(v));
    return static_cast<uint32_t>(v.get<int64_t>());
}

float path_real(const json &v, const std::string &source, const std::string &key)
{
    // The limit of 1e6 in size also keeps the value within a float's range.
    if (!v.is_number() || !std::isfinite(v.get<double>()) || std::fabs(v.get<double>()) > 1e6)
        key_error(source, "path." + key, "must be a finite number, got " + shown(v));
    return static_cast<float>(v.get<double>());
}

// The library judges the values (eis_set_path_mc); the file only has to
// name them with numbers of the record's types.
void read_path(const json &block, const std::string &source, tool_setup &setup)
{
    if (!block.is_object())
        key_error(source, "path", "must be an object, got " + shown(block));
    only_keys(block, {"mode", "lookahead_frames", "recentre_frames", "margin_px", "roll_share"}, source, "path.");
    // Zeroed first, so a member the block leaves out is handed on as 0.
    eis_path_setup p{};
    // Filled in here because the record carries its own size; a file cannot set it, as only_keys
    // refuses "size".
    p.size = sizeof p;
    // only_keys has already refused other names, so the final else can only be "roll_share".
    for (auto it = block.begin(); it != block.end(); ++it) {
        const std::string &k = it.key();
        if (k == "mode")
            p.mode = path_whole(*it, source, k);
        else if (k == "lookahead_frames")
            p.lookahead_frames = path_whole(*it, source, k);
        else if (k == "recentre_frames")
            p.recentre_frames = path_whole(*it, source, k);
        else if (k == "margin_px")
            p.margin_px = path_real(*it, source, k);
        else
            p.roll_share = path_real(*it, source, k);
    }
    setup.path = p;
}

// The report is stored without looking inside; only its being an object is checked.
void keep_calibration(const json &report, const std::string &source, tool_setup &setup)
{
    if (!report.is_object())
        key_error(source, "calibration", "must be an object (eis-calibrate's report)");
    setup.calibration = report;
}

// Every key a set-up file may hold beside the record's fields, with its
// reader: a new block is one more line here and its reader above.
struct setup_block {
    // Looked up at the top level of the file only.
    const char *key;
    void (*read)(const json &value, const std::string &source, tool_setup &setup);
};

// apply_document calls the readers in this order, whatever order the file uses. setup_block_keys
// lists the same entries.
constexpr setup_block setup_blocks[] = {
    {"lens_radius_table", read_lens_table}, {"gyro_correction", read_correction_block},
    {"sample_shift", read_sample_shift},    {"frame_control", read_frame_control},
    {"calibration", keep_calibration},      {"path", read_path},
};

// Null tells the caller that the key has to be a field or a nested record.
const setup_block *find_block(const std::string &key)
{
    for (const setup_block &b : setup_blocks)
        if (key == b.key)
            return &b;
    return nullptr;
}

// Walks the object and descends into nested records, building the dotted path on the way. For
// {"vin": {"width": 1920}}, "vin" is no field but is a record, so the call repeats with prefix
// "vin" and finds the field "vin.width".
void apply_object(const json &object, const std::string &prefix, const std::string &source,
                  eis_setup_info &record)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        std::string key = prefix.empty() ? it.key() : prefix + "." + it.key();
        // Nested objects are the one form: a dotted key is not a field name.
        if (it.key().find('.') != std::string::npos)
            throw tool_error(source + ": unknown key " + quote_for_message(key));
        // The prefix test limits this to the top level: a "path" inside "vin" is not skipped and
        // ends as an unknown key.
        if (prefix.empty() && find_block(key) != nullptr)
            continue; // read by its block's reader
        if (const field *f = find_field(key)) {
            store(it.value(), source, *f, record);
        } else if (is_record(key)) {
            if (!it.value().is_object())
                key_error(source, key, "names a record and must be an object, got " + shown(it.value()));
            apply_object(it.value(), key, source, record);
        } else {
            throw tool_error(source + ": unknown key " + quote_for_message(key));
        }
    }
}

// The record reads as many entries as its count (or, for a count below 2,
// its field of view) names: never more than the file gave.
void finish_lens_table(tool_setup &setup)
{
    // Without a table of its own the record keeps whatever lens pointers and heap it already has.
    if (!setup.lens)
        return;
    // Works on a copy, so another tool_setup sharing the old memory keeps its buffers unchanged.
    auto memory = std::make_shared<lens_table_memory>(*setup.lens);
    eis_setup_info &s = setup.record;
    const std::string &source = memory->source;
    const double half_fov = s.lens_fov * 0.5 + 1.0;
    // A count of 2 or more decides by itself. Otherwise the field of view does: 180 degrees gives
    // 180 * 0.5 + 1 = 91 entries. SIZE_MAX stands for a field of view that names no usable number
    // and is larger than any table, so the check below refuses it.
    const size_t needed = s.lens_radius_count >= 2           ? s.lens_radius_count
                          : half_fov > 0.0 && half_fov < 1e6 ? static_cast<size_t>(half_fov)
                                                             : SIZE_MAX;
    if (needed > memory->radius.size())
        throw tool_error(source + ": lens_radius_table holds " + std::to_string(memory->radius.size()) +
                         " entries, the set-up reads " +
                         (needed == SIZE_MAX ? std::string("more") : std::to_string(needed)));
    // The library's angle tables: one slot per whole pixel of radius up to
    // the last entry, one more, and one per table entry.
    const double last = memory->radius[needed - 1];
    // Written as a negation so that NaN fails too. The upper limit bounds the allocation below: at
    // most 1000000 + 2 + 65535 doubles, whose byte count fits the 32-bit heap_size.
    if (!(last >= 0.0) || last > 1e6)
        throw tool_error(source + ": lens_radius_table's last radius must lie in 0 .. 1e6 pixels");
    // A last radius of 1000.7 with 91 entries gives 1000 + 2 + 91 = 1093 doubles, or 8744 bytes.
    memory->heap.assign(static_cast<size_t>(last) + 2 + needed, 0.0);
    // These pointers lead into the buffers owned by memory, so a copy of the record is usable only
    // while the lens memory lives. They are taken after the assign, which may move the heap.
    s.lens_radius_table = memory->radius.data();
    s.heap_addr = memory->heap.data();
    s.heap_size = static_cast<int32_t>(memory->heap.size() * sizeof(double));
    setup.lens = memory;
}

// A layer's keys into the document the writers start from.
void merge_document(json &document, const json &layer)
{
    // Records are merged key by key and blocks are replaced, matching what the readers do to the
    // set-up. A layer with "vin": {"width"} followed by one with "vin": {"height"} keeps both,
    // while a second "gyro_correction" discards the first.
    for (auto it = layer.begin(); it != layer.end(); ++it) {
        // Creates a null entry for a new key; null is no object, so the value is then simply
        // assigned.
        json &mine = document[it.key()];
        if (find_block(it.key()) == nullptr && mine.is_object() && it->is_object())
            mine.merge_patch(*it);
        else
            mine = *it;
    }
}

void apply_document(const json &document, const std::string &source, tool_setup &setup)
{
    if (!document.is_object())
        throw tool_error(source + ": the set-up must be a JSON object, got " + shown(document));
    // Blocks come before the record's keys, so that an explicit lens_radius_count overrides the
    // one read_lens_table derives from the table's length.
    for (const setup_block &b : setup_blocks)
        if (auto it = document.find(b.key); it != document.end())
            b.read(*it, source, setup);
    apply_object(document, "", source, setup.record);
    // Comes last, so the document takes up a layer only after its blocks and keys have been read
    // without an error.
    merge_document(setup.document, document);
}

json parse_document(const std::string &json_text, const std::string &source)
{
    // Catches the library's base exception, since syntax errors and unrepresentable numbers arrive
    // as different derived types. Callers then have one error type to handle.
    try {
        return json::parse(json_text);
    } catch (const json::exception &e) {
        // A syntax error, or a number no double holds (1e999).
        throw tool_error(source + ": not valid JSON: " + e.what());
    }
}

// The lens table is checked and laid out again after every layer.
void apply_layer(const std::string &json_text, const std::string &source, tool_setup &setup)
{
    // finish_lens_table must follow the document: it reads the count and field of view this layer
    // may just have changed.
    apply_document(parse_document(json_text, source), source, setup);
    finish_lens_table(setup);
}

} // namespace

eis_setup_info default_setup()
{
    eis_setup_info s = camera_1080p_record(0);
    // Replays name no gravity axis: only the set-up's log lines show it.
    s.gravity_axis = 0;
    return s;
}

tool_setup parse_setup_text(const std::string &json_text, const std::string &source)
{
    tool_setup setup;
    apply_layer(json_text, source, setup);
    return setup;
}

// Adds one more layer on top of a set-up that is already filled. Keys the text does not name keep
// their values.
void apply_setup_text(const std::string &json_text, const std::string &source, tool_setup &setup)
{
    apply_layer(json_text, source, setup);
}

// Files are applied in the order given, so the last one to name a key wins. An empty list returns
// the defaults untouched.
tool_setup read_setup_files(const std::vector<std::string> &paths)
{
    tool_setup setup;
    for (const std::string &path : paths)
        apply_layer(read_setup_text(path), path, setup);
    return setup;
}

tool_setup read_setup_file(const std::string &path)
{
    // An empty path means no file, not an error, and yields the defaults.
    return read_setup_files(path.empty() ? std::vector<std::string>{} : std::vector<std::string>{path});
}

std::vector<std::string> settable_record_keys()
{
    std::vector<std::string> keys;
    // Leaves out the two kinds that store() refuses.
    for (const field &f : setup_fields)
        if (f.kind != field_kind::pointer && f.kind != field_kind::reserved)
            keys.push_back(f.key);
    return keys;
}

std::vector<std::string> setup_block_keys()
{
    std::vector<std::string> keys;
    for (const setup_block &b : setup_blocks)
        keys.push_back(b.key);
    return keys;
}

// Lets a tool reject top-level keys that make no sense for it. The merged document is searched, so
// a key counts no matter which layer brought it in; why completes the message after the key's
// name.
void refuse_setup_keys(const tool_setup &setup, std::initializer_list<const char *> keys,
                       const std::string &source, const std::string &why)
{
    for (const char *key : keys)
        if (setup.document.contains(key))
            key_error(source, key, why);
}

std::string read_setup_text(const std::string &path)
{
    return read_input_file(path, "set-up");
}

// Writes one field at its nested place, creating the records on the way. The value's type and
// range are not checked here but when the document is read again.
void put_record_key(json &document, const std::string &dotted_key, const json &value)
{
    const field *f = find_field(dotted_key);
    // A wrong key here is a mistake in the calling code, not in a user's file, hence logic_error
    // instead of tool_error.
    if (f == nullptr || f->kind == field_kind::pointer || f->kind == field_kind::reserved)
        throw std::logic_error("no settable set-up field \"" + dotted_key + "\"");
    json *at = &document;
    size_t begin = 0;
    // For "vin.width" the loop runs once and steps into "vin", leaving begin at the "w"; the rest
    // of the key is the member that gets the value. A key without a dot skips the loop.
    for (size_t dot; (dot = dotted_key.find('.', begin)) != std::string::npos; begin = dot + 1) {
        at = &(*at)[dotted_key.substr(begin, dot - begin)];
        // A missing entry arrives as null and becomes an object; any other value that is not an
        // object is overwritten.
        if (!at->is_object())
            *at = json::object();
    }
    (*at)[dotted_key.substr(begin)] = value;
}

// Writes the count from the table itself, so an older count in the document cannot disagree with
// the new table when finish_lens_table compares them.
void put_lens_table(json &document, double fov_deg, const std::vector<float> &radius_px)
{
    put_record_key(document, "lens_mode", 1);
    put_record_key(document, "lens_fov", fov_deg);
    put_record_key(document, "lens_radius_count", radius_px.size());
    document["lens_radius_table"] = radius_px;
}

// The keys must stay the ones read_gyro_correction knows, as it refuses others. The axes go out as
// text because that is the form parse_axes reads.
json gyro_correction_json(const gyro_correction &c)
{
    return {{"offset_ms", c.offset_ms},
            {"axes", axes_text(c.axes)},
            {"rotation_deg", c.rotation_deg},
            {"scale", c.scale},
            {"drift_ppm", c.drift_ppm}};
}

json frame_control_json(const frame_control_settings &settings)
{
    json fc = json::object();
    fc["adaptive_filter"] = settings.adaptive_filter;
    // Left out when disabled, because read_margin_policy enables the policy whenever the block is
    // there.
    if (settings.policy.enabled)
        fc["margin_policy"] = {{"short_scale", settings.policy.short_scale},
                               {"start", settings.policy.start},
                               {"full", settings.policy.full},
                               {"gain_step", settings.policy.gain_step},
                               {"lead", settings.policy.lead}};
    return fc;
}

void put_gyro_correction(json &document, const gyro_correction &c)
{
    document["gyro_correction"] = gyro_correction_json(c);
}

void put_sample_shift(json &document, int samples)
{
    // The same limits as read_sample_shift, so a written file can be read back.
    if (samples < -128 || samples > 127)
        throw std::logic_error("a sample shift beyond -128 .. 127");
    document["sample_shift"] = samples;
}

void put_frame_control(json &document, const frame_control_settings &settings)
{
    document[frame_control_key] = frame_control_json(settings);
}

// Finds the shortest decimal that converts back to the same float, so files show what a person
// would type. The float nearest 0.1 is 0.10000000149 as a double; one digit gives 0.1, which
// converts back to the same float and is returned.
double shortest_decimal(double value)
{
    const float f = static_cast<float>(value);
    for (int digits = 1; digits < 9; ++digits) {
        char text[32];
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(f));
        const double back = std::strtod(text, nullptr);
        if (static_cast<float>(back) == f)
            return back;
    }
    // No text of up to eight digits matched, so the float's exact value is returned as a double.
    return f;
}

// The size member is not written: read_path sets it and would refuse it as a key.
void put_path(json &document, const eis_path_setup &path)
{
    document["path"] = {{"mode", path.mode},
                        {"lookahead_frames", path.lookahead_frames},
                        {"recentre_frames", path.recentre_frames},
                        {"margin_px", shortest_decimal(path.margin_px)},
                        {"roll_share", shortest_decimal(path.roll_share)}};
}

void put_calibration(json &document, const json &report)
{
    document["calibration"] = report;
}

// Removes the three blocks together, so that no part of an earlier calibration stays behind.
// Erasing a key that is absent does nothing.
void drop_calibration(json &document)
{
    for (const char *k : {"gyro_correction", "sample_shift", "calibration"})
        document.erase(k);
}

std::string setup_text(const json &document)
{
    // Indented by two spaces, with a final newline that dump() does not add.
    return document.dump(2) + "\n";
}

void write_setup_file(const std::string &path, const json &document)
{
    // Goes through a temporary file, so a failed write leaves an existing set-up as it was.
    write_output_file(path, setup_text(document));
}
