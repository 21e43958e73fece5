/*
 * Builds slots for chosen effects and turns them to and from their JSON form. A slot made here
 * starts with a random id and the header's defaults. Decoding checks members one after another and
 * returns the first error it meets, so a caller gets a whole slot or none; the saved state is the
 * one member whose failure is swallowed.
 */
#include "AudioCore/PluginSlot.h"

namespace audiocore {

// Type 1635083896 ('aufx') with subtype 1 and manufacturer code 2 gives "1635083896-1-2"; the
// dashes keep neighbouring numbers from running together.
std::string PluginInfo::id() const {
    return std::to_string(type) + "-" + std::to_string(subtype) + "-" + std::to_string(manufacturerCode);
}

PluginSlot PluginInfo::makeSlot() const { return PluginSlot(name, manufacturer, type, subtype, manufacturerCode); }

PluginSlot::PluginSlot(std::string name_, std::string manufacturer_, std::uint32_t type_, std::uint32_t subtype_,
                       std::uint32_t manufacturerCode_)
    : id(support::UUID::random()), name(std::move(name_)), manufacturer(std::move(manufacturer_)), type(type_),
      subtype(subtype_), manufacturerCode(manufacturerCode_) {}

} // namespace audiocore

namespace support {

JSONValue Codec<audiocore::PluginSlot>::encode(const audiocore::PluginSlot& s) {
    std::vector<JSONObject::Member> m;
    // Eight members are written for every slot, and the state makes a ninth when there is one.
    m.reserve(9);
    m.emplace_back("id", support::encode(s.id));
    m.emplace_back("name", JSONValue(s.name));
    m.emplace_back("manufacturer", JSONValue(s.manufacturer));
    m.emplace_back("type", support::encode(s.type));
    m.emplace_back("subtype", support::encode(s.subtype));
    m.emplace_back("manufacturerCode", support::encode(s.manufacturerCode));
    m.emplace_back("enabled", JSONValue(s.enabled));
    m.emplace_back("inProcess", JSONValue(s.inProcess));
    if (s.state) m.emplace_back("state", support::encode(*s.state));
    return JSONValue(JSONObject::fromMembers(std::move(m)));
}

Decoded<audiocore::PluginSlot> Codec<audiocore::PluginSlot>::decode(const JSONValue& j) {
    auto* o = j.object();
    if (!o) return decodeFailure(std::string("expected an object, found ") + std::string(kindName(j)));
    audiocore::PluginSlot s;
    auto id = decodeOptionalMember<UUID>(*o, "id");
    if (!id) return std::unexpected(id.error());
    // Without a stored id, decoding the same JSON twice gives two slots with different ids, so
    // they do not compare equal.
    s.id = id->value_or(UUID::random());
    auto name = decodeMember<std::string>(*o, "name");
    if (!name) return std::unexpected(name.error());
    s.name = std::move(*name);
    auto manufacturer = decodeOptionalMember<std::string>(*o, "manufacturer");
    if (!manufacturer) return std::unexpected(manufacturer.error());
    s.manufacturer = manufacturer->value_or("");
    // The three codes identify the component and have no default: one missing or unreadable code
    // rejects the slot. The member pointers let one loop fill all three fields.
    for (auto [key, member] :
         {std::pair{"type", &audiocore::PluginSlot::type}, std::pair{"subtype", &audiocore::PluginSlot::subtype},
          std::pair{"manufacturerCode", &audiocore::PluginSlot::manufacturerCode}}) {
        auto code = decodeMember<std::uint32_t>(*o, key);
        if (!code) return std::unexpected(code.error());
        s.*member = *code;
    }
    auto enabled = decodeOptionalMember<bool>(*o, "enabled");
    if (!enabled) return std::unexpected(enabled.error());
    s.enabled = enabled->value_or(true);
    auto inProcess = decodeOptionalMember<bool>(*o, "inProcess");
    if (!inProcess) return std::unexpected(inProcess.error());
    s.inProcess = inProcess->value_or(false);
    // The state is the effect's own business; an unusable one costs only itself.
    if (auto state = decodeOptionalMember<Data>(*o, "state");
        state && *state && (*state)->size() <= audiocore::PluginSlot::maxStoredStateBytes) {
        s.state = std::move(**state);
    }
    return s;
}

} // namespace support
