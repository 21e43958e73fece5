// The vocabulary of effect chains: an installed effect (PluginInfo), one chosen effect in a
// chain with its saved state (PluginSlot), and a slot's load state in a rack (PluginStatus).
#pragma once

#include "Support/Coding.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace audiocore {

// Component type codes of the two kinds of effect the catalogue lists.
inline constexpr std::uint32_t kEffectComponentType = 0x61756678;      // 'aufx'
inline constexpr std::uint32_t kMusicEffectComponentType = 0x61756D66; // 'aumf'

struct PluginSlot;

struct PluginInfo {
    std::string name;
    std::string manufacturer;
    std::uint32_t type = 0;
    std::uint32_t subtype = 0;
    std::uint32_t manufacturerCode = 0;

    // "type-subtype-manufacturerCode" in unsigned decimal.
    std::string id() const;
    bool isApple() const { return manufacturer == "Apple"; }
    // A new slot for this effect: fresh id, enabled, loaded out of process, no state.
    PluginSlot makeSlot() const;

    bool operator==(const PluginInfo&) const = default;
};

struct PluginSlot {
    // A state read from a settings file larger than this is ignored (read as absent).
    static constexpr std::size_t maxStoredStateBytes = 4u << 20;

    support::UUID id;
    std::string name;
    std::string manufacturer;
    std::uint32_t type = 0;
    std::uint32_t subtype = 0;
    std::uint32_t manufacturerCode = 0;
    bool enabled = true;
    bool inProcess = false;
    // The effect's full state as a binary property list; absent keeps the unit's own.
    std::optional<support::Data> state;

    PluginSlot() = default;
    // A new slot: fresh random id, enabled, loaded out of process, no state.
    PluginSlot(std::string name, std::string manufacturer, std::uint32_t type, std::uint32_t subtype,
               std::uint32_t manufacturerCode);

    bool sameComponent(const PluginSlot& other) const {
        return type == other.type && subtype == other.subtype && manufacturerCode == other.manufacturerCode;
    }

    bool operator==(const PluginSlot&) const = default;
};

// An effect's live state, read by its rack, with the slot state the unit was in line with when
// it was edited: the live state supersedes that one, not a state the slot was given since.
struct CapturedPluginState {
    std::optional<support::Data> given;
    support::Data state;
    bool operator==(const CapturedPluginState&) const = default;
};
using CapturedPluginStates = std::map<support::UUID, CapturedPluginState>;

// One slot's load state in a rack.
class PluginStatus {
  public:
    enum class Case { failed, loading, ready };

    static PluginStatus failed(std::string message) { return PluginStatus(Case::failed, std::move(message)); }
    static PluginStatus loading() { return PluginStatus(Case::loading, {}); }
    static PluginStatus ready() { return PluginStatus(Case::ready, {}); }

    Case kind() const { return case_; }
    bool isFailed() const { return case_ == Case::failed; }
    bool isReady() const { return case_ == Case::ready; }
    // The sentence for the user when failed; empty otherwise.
    const std::string& message() const { return message_; }

    bool operator==(const PluginStatus&) const = default;

  private:
    PluginStatus(Case c, std::string m) : case_(c), message_(std::move(m)) {}
    Case case_;
    std::string message_;
};

} // namespace audiocore

// ---- JSON form of a slot: "name" and the three codes required; a missing "id" is a fresh
// UUID; "enabled" true and "inProcess" false when missing; "state" (base64) written only when
// present. A "state" that is not usable base64 or is larger than the bound is ignored: it reads
// as absent and the rest of the slot is kept. ----

template <> struct support::Codec<audiocore::PluginSlot> {
    static JSONValue encode(const audiocore::PluginSlot& slot);
    static Decoded<audiocore::PluginSlot> decode(const JSONValue& j);
};
