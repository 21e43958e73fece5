/*
 * Builds presets either from typed controls or from ready text keys, and turns them into JSON and
 * back. Both factories fill the same plain struct, and encode and decode mirror each other over
 * the same members. decode hands out a preset once each member has been read; until then a failure
 * yields an error and the half-filled preset is dropped.
 */
#include "DisplayCore/Preset.h"

#include <limits>

#include "DisplayCore/ISO8601.h"

namespace displaycore {

Preset Preset::fromControls(support::UUID id, std::string name, support::Date createdAt, DisplayIdentity identity,
                            const std::map<Control, std::int64_t>& values,
                            const std::map<Control, std::int64_t>& maximums, std::string notes) {
    Preset p;
    p.id = id;
    p.name = std::move(name);
    p.createdAt = createdAt;
    p.identity = std::move(identity);
    // Typed controls become text keys here. Should two controls give the same key, the later one
    // in map order wins.
    for (const auto& [c, v] : values) p.values[c.key()] = v;
    for (const auto& [c, v] : maximums) p.maximums[c.key()] = v;
    p.notes = std::move(notes);
    return p;
}

Preset Preset::fromKeys(support::UUID id, std::string name, support::Date createdAt, DisplayIdentity identity,
                        std::map<std::string, std::int64_t> valuesByKey, std::string notes) {
    Preset p;
    p.id = id;
    p.name = std::move(name);
    p.createdAt = createdAt;
    p.identity = std::move(identity);
    p.values = std::move(valuesByKey);
    p.notes = std::move(notes);
    return p;
}

} // namespace displaycore

using displaycore::Preset;

support::JSONValue support::Codec<Preset>::encode(const Preset& p) {
    // The date passes through an optional: transform wraps a text that is there as a JSON string,
    // and value_or puts NaN in its place when there is none.
    return support::JSONValue(support::JSONObject::fromMembers({
        // A date with no text stays a non-finite number, which the writer refuses: a bad date
        // is never stored as some other date.
        {"createdAt", displaycore::iso8601Text(p.createdAt)
                          .transform([](std::string t) { return support::JSONValue(std::move(t)); })
                          .value_or(support::JSONValue(std::numeric_limits<double>::quiet_NaN()))},
        {"id", support::encode(p.id)},
        {"identity", support::encode(p.identity)},
        {"maximums", support::encode(p.maximums)},
        {"name", support::JSONValue(p.name)},
        {"notes", support::JSONValue(p.notes)},
        {"values", support::encode(p.values)},
    }));
}

support::Decoded<Preset> support::Codec<Preset>::decode(const support::JSONValue& j) {
    const auto* o = j.object();
    if (!o) return support::decodeFailure("expected an object");
    Preset p;
    auto created = support::decodeMember<std::string>(*o, "createdAt");
    if (!created) return std::unexpected(created.error());
    // The date can fail in two ways: a missing or non-string member returns the error of
    // decodeMember above, while text that does not parse gets its own error naming createdAt.
    auto date = displaycore::parseISO8601(*created);
    if (!date) return std::unexpected(support::DecodeError{"createdAt", "expected an ISO 8601 date"});
    p.createdAt = *date;
    auto id = support::decodeMember<support::UUID>(*o, "id");
    auto identity = support::decodeMember<displaycore::DisplayIdentity>(*o, "identity");
    auto maximums = support::decodeMember<std::map<std::string, std::int64_t>>(*o, "maximums");
    auto name = support::decodeMember<std::string>(*o, "name");
    auto notes = support::decodeMember<std::string>(*o, "notes");
    auto values = support::decodeMember<std::map<std::string, std::int64_t>>(*o, "values");
    // The members are all decoded before the first check, so with several bad ones the order of
    // these checks picks the error: if both "name" and "values" are wrong, "name" is reported. A
    // bad date comes before them all.
    if (!id) return std::unexpected(id.error());
    if (!identity) return std::unexpected(identity.error());
    if (!maximums) return std::unexpected(maximums.error());
    if (!name) return std::unexpected(name.error());
    if (!notes) return std::unexpected(notes.error());
    if (!values) return std::unexpected(values.error());
    // Past the checks each result holds a value, so it can be dereferenced and its strings and
    // maps moved out.
    p.id = *id;
    p.identity = std::move(*identity);
    p.maximums = std::move(*maximums);
    p.name = std::move(*name);
    p.notes = std::move(*notes);
    p.values = std::move(*values);
    return p;
}
