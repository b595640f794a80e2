/*
 * Lays the keys of a JSON set-up over an eis_setup_info record. A constant table gives each known
 * field its dotted key, byte offset and kind. apply_object walks the document, joins nested names
 * into dotted keys and looks them up; store then checks the value against the kind and copies it
 * to the offset. Fields the document does not name keep what the caller put there, so
 * default_setup or another complete record has to come first. Problems surface as replay_error,
 * naming the source and, where one is concerned, the key.
 */
#include "setup_overrides.h"

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "gyro_correction.h"
#include "camera_1080p.h"
#include "frame_control.h"
#include "path_block.h"
#include "replay_error.h"

namespace {

using json = nlohmann::json;

// Selects the check and the width of the write in store. pointer and reserved are kinds that store
// always refuses.
enum class field_kind { i16, i32, u8, u16, u32, f32, f64, pointer, reserved };

// Maps a field's declared type to its kind at compile time. T arrives without a reference because
// decltype of a plain member access gives the declared type; with T& the is_same tests would all
// fail. Any array counts as reserved, whatever its name.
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
        // The condition depends on T, so it is evaluated only for a type that fell through every
        // branch above. A record field of, say, int64_t stops the build here instead of being
        // written with the wrong width.
        static_assert(std::is_same_v<T, double>, "a setup field of a type the table does not know");
        return field_kind::f64;
    }
}

struct field {
    const char *key; // dotted path, as the record spells it
    // Bytes from the start of eis_setup_info, also for nested members: "vin.height" holds the
    // offset of height within the whole record, not within vin.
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

// The fields a set-up file can name. Pointers and arrays are listed although they cannot be set,
// so that naming one gets its own message instead of "unknown key". A field added to the record
// stays unknown to set-up files until it has an entry here.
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

// Exact match on the full dotted key. A record's own name, such as "vin", gives null, because the
// table lists only its members.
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
    // The dot keeps similar names apart: "vin." is a prefix of "vin.width" but not of "vin_bin.x"
    // or "vin_vblank".
    std::string prefix = key + ".";
    for (const field &f : setup_fields)
        if (std::strncmp(f.key, prefix.c_str(), prefix.size()) == 0)
            return true;
    return false;
}

// Never returns. store_integer and store_real rely on that to go on only with a checked value, and
// store to end its last two cases without a break.
[[noreturn]] void key_error(const std::string &source, const std::string &key, const std::string &what)
{
    throw replay_error(source + ": key \"" + key + "\" " + what);
}

// The value as the JSON wrote it (a string keeps its one pair of quotes),
// cut short when long; dump() escapes control characters.
std::string shown(const json &value)
{
    constexpr size_t longest = 80;
    const std::string text = value.dump();
    return text.size() > longest ? text.substr(0, longest) + "..." : text;
}

// T must be the field's own type, since sizeof(T) bytes are written at its offset; store
// guarantees this by choosing T from the kind.
template <typename T>
void store_integer(const json &value, const std::string &source, const field &f, char *base)
{
    using limits = std::numeric_limits<T>;
    std::string range = std::to_string(static_cast<long long>(limits::min())) + " to " +
                        std::to_string(static_cast<long long>(limits::max()));
    // A float that happens to be whole (3000.0) is still the wrong type for
    // an integer field: the JSON says something the record cannot hold.
    if (!value.is_number_integer())
        key_error(source, f.key, "must be an integer (" + range + "), got " + shown(value));
    // The parser holds non-negative integers as unsigned and negative ones as signed, so each is
    // compared in its own 64-bit type. Read as int64_t, 18446744073709551615 would become -1 and
    // pass for an int16_t; compared unsigned it exceeds 32767 and is refused. For a uint8_t, -1
    // takes the signed branch and falls below the minimum of 0.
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
    // Copied as bytes because base is only a char pointer; this needs no typed pointer into the
    // record.
    std::memcpy(base + f.offset, &v, sizeof v);
}

// Real fields also accept whole numbers: 3000 is stored as 3000.0. The reverse does not hold, as
// store_integer refuses 3000.0.
template <typename T>
void store_real(const json &value, const std::string &source, const field &f, char *base)
{
    if (!value.is_number())
        key_error(source, f.key, "must be a number, got " + shown(value));
    double d = value.get<double>();
    // Tested while the value is still a double, because converting one beyond float's range is
    // undefined in C++. 1e39 is refused for a float field (the largest float is about 3.4e38) but
    // fits a double field.
    if (std::is_same_v<T, float> && std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
        key_error(source, f.key, "is out of range for a float, got " + shown(value));
    T v = static_cast<T>(d);
    std::memcpy(base + f.offset, &v, sizeof v);
}

// The one place where a kind becomes a C++ type. A new field_kind needs a case here as well as a
// branch in kind_of.
void store(const json &value, const std::string &source, const field &f, eis_setup_info &setup)
{
    // The table's offsets count bytes, so the record is addressed through a char pointer.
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

// Calls itself for nested records, with prefix carrying the path so far. For {"vin": {"width":
// 1920}} the first level finds no field "vin" but a record of that name; the second level starts
// with prefix "vin", builds "vin.width" and stores 1920. Values are written as they are met, so
// after a throw setup may already hold some of the document's keys.
void apply_object(const json &object, const std::string &prefix, const std::string &source,
                  eis_setup_info &setup)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        std::string key = prefix.empty() ? it.key() : prefix + "." + it.key();
        // Nested objects are the one form: a dotted key is not a field name.
        if (it.key().find('.') != std::string::npos)
            throw replay_error(source + ": unknown key \"" + key + "\"");
        // Extras count at the top level only. The same name inside a record, such as "vin",
        // becomes a dotted key and ends as unknown.
        if (prefix.empty() && is_setup_extra(key))
            continue; // read by read_setup_extras
        // What the application hands over with every frame, not a set-up
        // field: read by parse_frame_control.
        if (prefix.empty() && key == frame_control_key)
            continue;
        // The output path, chosen after the set-up: read by read_path_block.
        if (prefix.empty() && key == path_block_key)
            continue;
        if (const field *f = find_field(key)) {
            store(it.value(), source, *f, setup);
        } else if (is_record(key)) {
            // Iterating needs an object: "vin": 1920 has no member names to append to the prefix.
            if (!it.value().is_object())
                key_error(source, key, "names a record and must be an object, got " + shown(it.value()));
            apply_object(it.value(), key, source, setup);
        } else {
            throw replay_error(source + ": unknown key \"" + key + "\"");
        }
    }
}

} // namespace

// The base that a set-up file's keys are laid over: the 1080p camera's record for channel 0.
eis_setup_info default_setup()
{
    eis_setup_info s = camera_1080p_record(0);
    // Replays name no gravity axis: only the set-up's log lines show it.
    s.gravity_axis = 0;
    return s;
}

// source only labels messages. The text is parsed in full before the first field is written, so a
// syntax error leaves setup as it was.
void apply_setup_json(const std::string &json_text, const std::string &source, eis_setup_info &setup)
{
    json document;
    try {
        document = json::parse(json_text);
    } catch (const json::parse_error &e) {
        // Rethrown as the tool's own error type, with the parser's account of the error kept
        // behind the source name.
        throw replay_error(source + ": not valid JSON: " + e.what());
    }
    if (!document.is_object())
        throw replay_error(source + ": the set-up must be a JSON object, got " + shown(document));
    apply_object(document, "", source, setup);
}

std::string read_setup_text(const std::string &path)
{
    // With an error_code is_directory does not throw: a path that cannot be examined yields false,
    // and the open below reports the reason.
    std::error_code ec;
    // On Linux a directory can be opened as a stream and fails only when read, which would end
    // here as empty text and a misleading JSON error.
    if (std::filesystem::is_directory(path, ec))
        throw replay_error("cannot read set-up " + quote_for_message(path) + ": it is a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw replay_error("cannot open set-up " + quote_for_message(path) + ": " + std::strerror(errno));
    std::ostringstream text;
    // An empty file adds nothing and returns "", which apply_setup_json then refuses as invalid
    // JSON.
    text << in.rdbuf();
    return text.str();
}

// The path serves as the source too, so messages about a key name the file it stands in.
void apply_setup_file(const std::string &path, eis_setup_info &setup)
{
    apply_setup_json(read_setup_text(path), path, setup);
}
