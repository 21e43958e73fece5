/*
 * Creates process taps, joins them with the output device in a private aggregate device, and
 * checks that the device's input buffers lie where the mixer will look for them. Taps come first
 * because the aggregate's description lists their UIDs; the layout check comes last because it
 * queries the finished device. One order runs through taps, streams and gains: the tap for
 * everything else, then the apps as in appIDs. Teardown destroys the aggregate before releasing
 * the taps. MuteHold builds a smaller aggregate from the same pieces, which plays silence while
 * its tap mutes chosen processes.
 */
#include "AudioCore/TapRouting.h"

#include "AudioCore/AudioLog.h"
#include "AudioCore/HAL.h"
#include "Platform/System/SystemInfo.h"
#include "Runtime/Runtime.h"
#include "Support/UUID.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <semaphore>

namespace audiocore {

namespace pa = platform::audio;
using support::JSONArray;
using support::JSONObject;
using support::JSONValue;

namespace {

pa::PropertyAddress globalPropertyAddress(pa::Selector s) { return {s, pa::scope::global, pa::element::main}; }

std::uint64_t uptimeNow() { return runtime::clock().uptimeNanos(); }

// Shortest exact decimal form of a float, always with a decimal point.
std::string floatText(float v) {
    char buf[48];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, r.ptr);
    // 1 becomes 1.0, while 0.5 and 1e-10 stay as they are; the n keeps inf and nan from gaining a
    // suffix.
    if (s.find_first_of(".en") == std::string::npos) s += ".0";
    return s;
}

// The output device is both the main and the sole sub-device. The taps are listed in the order of
// tapUIDs, which checkLayout later compares with what the device reports.
JSONValue aggregateDescription(const std::string& name, const std::string& uid, const std::string& deviceUID,
                               const std::vector<std::string>& tapUIDs, bool autoStart) {
    JSONObject o;
    o.set(pa::aggregateKey::name, name);
    o.set(pa::aggregateKey::uid, uid);
    o.set(pa::aggregateKey::isPrivate, true);
    o.set(pa::aggregateKey::mainSubDevice, deviceUID);
    JSONObject sub;
    sub.set(pa::aggregateKey::subUID, deviceUID);
    o.set(pa::aggregateKey::subDeviceList, JSONArray{JSONValue(std::move(sub))});
    JSONArray taps;
    for (auto& t : tapUIDs) {
        JSONObject e;
        e.set(pa::aggregateKey::subUID, t);
        // Drift compensation is requested for each tap, as its clock may not run exactly with the
        // output device's.
        e.set(pa::aggregateKey::drift, true);
        taps.push_back(JSONValue(std::move(e)));
    }
    o.set(pa::aggregateKey::tapList, std::move(taps));
    if (autoStart) o.set(pa::aggregateKey::tapAutoStart, true);
    return JSONValue(std::move(o));
}

} // namespace

std::string TapChainBuildError::sentence() const {
    // There is no default case, so a compiler can warn when a new kind has no sentence; the return
    // after the switch covers values outside the enumeration.
    switch (kind) {
    case Kind::tap:
        return "Could not tap system audio (OSStatus " + std::to_string(status) +
               "). Allow System Audio Recording for Norvane in System Settings.";
    case Kind::aggregate: return "Could not create the routing device (OSStatus " + std::to_string(status) + ")";
    case Kind::start: return "Could not start audio (OSStatus " + std::to_string(status) + ")";
    case Kind::unsupportedOS: return "Needs macOS 14.2 or newer";
    case Kind::outputFormat: return "Could not capture this output without rerouting other devices";
    case Kind::mixLayout: return "Could not read the separate app audio streams";
    case Kind::mixerMemory: return "Could not prepare audio buffers";
    case Kind::noRender: return "The audio device did not start rendering";
    }
    return {};
}

// The version here and the one in the unsupportedOS sentence must change together.
bool supportsProcessTaps(const platform::system::SystemInfo& system) { return system.isAtLeast(14, 2); }

// ---- trace ----

MixerTrace::MixerTrace(std::string device_, double rate_, const MixSettings& mix)
    : device(std::move(device_)), rate(rate_) {
    for (auto& [id, a] : mix.apps()) {
        if (!adjusted.empty()) adjusted += ",";
        // A muted app is written as 0.0 whatever its stored volume, so a muted app a and an app b
        // at 0.5 give "a=0.0,b=0.5".
        adjusted += id + "=" + (a.muted ? std::string("0.0") : floatText(static_cast<float>(a.volume)));
    }
}

std::string MixerTrace::line(const std::string& event, const std::string& reason, const std::string& kind,
                             std::optional<std::uint64_t> gapStart, std::uint64_t at) const {
    double gap = 0;
    // The comparison keeps the unsigned subtraction from wrapping when the gap starts after at;
    // the gap is then 0. A difference of 2,500,000 ns prints as 2.500000.
    if (gapStart && at >= *gapStart) gap = static_cast<double>(at - *gapStart) / 1'000'000.0;
    char tail[128];
    std::snprintf(tail, sizeof tail, "%f", rate);
    std::string out =
        event + " reason=" + reason + " output=" + device + " rate=" + tail + " tap=" + kind + " adjusted=" + adjusted;
    // The buffer can be reused because out already holds a copy of the rate.
    std::snprintf(tail, sizeof tail, " gap_ms=%f", gap);
    return out + tail;
}

void MixerTrace::log(const std::string& event, const std::string& reason, const std::string& kind,
                     std::optional<std::uint64_t> gapStart, std::uint64_t at) const {
    audioLog(LogLevel::defaultLevel, line(event, reason, kind, gapStart, at));
}

// ---- taps ----

std::expected<std::shared_ptr<ProcessTap>, TapChainBuildError> ProcessTap::make(std::shared_ptr<pa::AudioHardware> hw,
                                                                                pa::TapDescription d, std::string name,
                                                                                pa::TapMuteBehavior behavior) {
    d.name = std::move(name);
    d.isPrivate = true;
    d.muteBehavior = behavior;
    // A UUID chosen here also serves as the UID if the system's own cannot be read below.
    if (d.uuid.empty()) d.uuid = support::UUID::random().string();
    auto id = hw->createProcessTap(d);
    if (!id) return std::unexpected(TapChainBuildError::tap(id.error()));
    // Success with the unknown object is treated as a failure too, reported with status 0.
    if (*id == pa::kUnknownObject) return std::unexpected(TapChainBuildError::tap(0));
    std::string uid = d.uuid;
    // The UID the system reports takes precedence, because checkLayout matches it against the list
    // read back from the aggregate device.
    if (auto t = hw->readText(*id, globalPropertyAddress(pa::sel::tapUID)); t && *t) uid = **t;
    return std::make_shared<ProcessTap>(std::move(hw), *id, std::move(uid));
}

// Runs when the last shared owner lets go. A destructor cannot return the failure, so it is
// logged.
ProcessTap::~ProcessTap() {
    if (pa::Status s = hw_->destroyProcessTap(objectID_); s != pa::status::ok)
        audioLog(LogLevel::error, "tap destruction failed status=" + std::to_string(s));
}

// Returns true for two separate channel buffers, false for one interleaved buffer, and nothing for
// any format other than stereo 32-bit little-endian float PCM.
std::optional<bool> ProcessTap::planar() const {
    auto f = hw_->readFormat(objectID_, globalPropertyAddress(pa::sel::tapFormat));
    if (!f) return std::nullopt;
    if (f->formatID != pa::kFormatLinearPCM || f->channelsPerFrame != 2 || f->bitsPerChannel != 32) return std::nullopt;
    if (!(f->formatFlags & pa::formatFlags::isFloat) || (f->formatFlags & pa::formatFlags::isBigEndian))
        return std::nullopt;
    const bool nonInterleaved = (f->formatFlags & pa::formatFlags::isNonInterleaved) != 0;
    // Bytes per frame count one channel when the channels are separate, hence 4, and both when
    // interleaved, hence 2 * 4 = 8. A size that contradicts the flag is rejected.
    if (nonInterleaved && f->bytesPerFrame == 4) return true;
    if (!nonInterleaved && f->bytesPerFrame == 8) return false;
    return std::nullopt;
}

// ---- HAL readers ----

namespace HAL {

std::optional<std::vector<std::string>> aggregateTapUIDs(std::uint32_t device, pa::AudioHardware& hw) {
    auto v = hw.propertyData(device, globalPropertyAddress(pa::sel::aggregateTapList));
    if (!v) return std::nullopt;
    auto* json = std::get_if<JSONValue>(&*v);
    if (!json || json->isNull() || !json->array()) return std::nullopt;
    std::vector<std::string> out;
    for (auto& e : *json->array()) {
        // One unreadable entry rejects the whole list; skipping it would shift the later UIDs
        // against their taps.
        if (!e.string()) return std::nullopt;
        out.push_back(*e.string());
    }
    return out;
}

std::optional<std::vector<std::uint32_t>> inputBufferChannels(std::uint32_t device, pa::AudioHardware& hw) {
    pa::PropertyAddress a{pa::sel::streamConfiguration, pa::scope::input, pa::element::main};
    auto size = hw.propertyDataSize(device, a);
    if (!size) return std::nullopt;
    // Size 0 means the device has no input buffers, which differs from a failed read: the caller
    // gets an empty list, not nullopt.
    if (*size == 0) return std::vector<std::uint32_t>{};
    auto layout = hw.readBufferLayout(device, a);
    if (!layout) return std::nullopt;
    return layout->channels;
}

} // namespace HAL

// ---- routing ----

std::vector<std::uint32_t> TapRouting::ownProcess(pa::AudioHardware& hw, std::int32_t ownPID) {
    // The process ID goes in as the qualifier of the query. If the lookup fails or yields 0, the
    // list is empty and no process is excluded on this account.
    pa::PropertyValue pid(static_cast<std::uint32_t>(ownPID));
    auto v = hw.propertyData(pa::kSystemObject, globalPropertyAddress(pa::sel::translatePIDToProcessObject), &pid);
    if (!v) return {};
    auto* id = std::get_if<std::uint32_t>(&*v);
    if (!id || *id == 0) return {};
    return {*id};
}

// Makes one tap per planned app and one for everything else, either scoped to this output device
// or, unscoped, as stereo mixdowns. excluded is taken by value because it grows here, while make
// may pass the same starting list to a second attempt.
std::expected<void, TapChainBuildError> TapRouting::makeTaps(bool scoped, const MixTapPlan& plan,
                                                             const MixSettings& mix,
                                                             std::vector<std::uint32_t> excluded, bool muted,
                                                             std::vector<Made>& apps, std::optional<Made>& rest) {
    const auto behavior = muted ? pa::TapMuteBehavior::mutedWhenTapped : pa::TapMuteBehavior::unmuted;
    // All results are cleared first, so a second attempt keeps nothing from the failed one.
    apps.clear();
    appIDs.clear();
    failedApps.clear();
    rest.reset();
    for (auto& app : plan.apps) {
        auto d = scoped ? pa::TapDescription::scoped(app.processes, deviceUID, 0)
                        : pa::TapDescription::stereoMixdown(app.processes);
        auto tap = ProcessTap::make(hw_, d, "Norvane app tap", behavior);
        if (!tap) {
            failedApps.insert(app.id);
            continue;
        }
        auto layout = (*tap)->planar();
        if (!layout) {
            failedApps.insert(app.id);
            continue; // the tap is destroyed here
        }
        apps.push_back({*tap, *layout});
        appIDs.push_back(app.id);
        // A tapped app is left out of the remaining tap, or it would be summed twice. A failed app
        // never gets here, so its sound stays in the remaining tap.
        excluded.insert(excluded.end(), app.processes.begin(), app.processes.end());
    }
    // An app without a setting in the mix can play through the remaining tap, but one with a
    // setting needs its own stream, so its failure ends the build.
    for (auto& id : failedApps)
        if (mix.apps().count(id)) return std::unexpected(TapChainBuildError::of(TapChainBuildError::Kind::mixLayout));
    if (scoped) {
        auto tap = ProcessTap::make(hw_, pa::TapDescription::scopedExcluding(excluded, deviceUID, 0), "Norvane EQ tap",
                                    behavior);
        // The status is replaced by outputFormat on purpose: make looks for this kind when
        // deciding whether to try the unscoped taps.
        if (!tap) return std::unexpected(TapChainBuildError::of(TapChainBuildError::Kind::outputFormat));
        auto layout = (*tap)->planar();
        if (!layout) return std::unexpected(TapChainBuildError::of(TapChainBuildError::Kind::outputFormat));
        rest = Made{*tap, *layout};
    } else {
        auto tap =
            ProcessTap::make(hw_, pa::TapDescription::stereoGlobalExcluding(excluded), "Norvane EQ tap", behavior);
        if (!tap) return std::unexpected(tap.error());
        // An unreadable format counts as interleaved for now; checkLayout reads this tap's format
        // again and fails if it is still unreadable.
        rest = Made{*tap, (*tap)->planar().value_or(false)};
    }
    return {};
}

// Predicts the aggregate's input buffers from the device and the taps, then compares them with the
// real ones. planar must have one entry per tap, in the same order. On success streams and
// inputBufferCount are ready for the mixer.
std::expected<void, TapChainBuildError> TapRouting::checkLayout(const std::vector<bool>& planar,
                                                                const MixSettings& mix) {
    const auto fail = std::unexpected(TapChainBuildError::of(TapChainBuildError::Kind::mixLayout));
    if (taps.empty() || !taps.front()->planar()) return fail;
    auto uids = HAL::aggregateTapUIDs(aggregateID, *hw_);
    if (!uids || uids->size() != taps.size()) return fail;
    // Position matters as well as membership, since each stream's first buffer is worked out from
    // the order of the taps.
    for (std::size_t i = 0; i < taps.size(); ++i)
        if ((*uids)[i] != taps[i]->uid()) return fail;
    auto device = audiocore::HAL::device(deviceUID, *hw_);
    if (!device) return fail;
    auto actual = HAL::inputBufferChannels(aggregateID, *hw_);
    if (!actual) return fail;
    // The first gain belongs to the tap for everything else, which plays at full level.
    std::vector<float> gains{1.0f};
    for (auto& id : appIDs) gains.push_back(mixLevel(mix, id));
    // The device's own input buffers come before those of the taps. If they cannot be read they
    // count as none, and the final comparison decides.
    std::vector<std::uint32_t> expected =
        HAL::inputBufferChannels(device->objectID, *hw_).value_or(std::vector<std::uint32_t>{});
    streams.clear();
    for (std::size_t i = 0; i < taps.size(); ++i) {
        // The buffers counted so far give this tap's first index. With one two-channel device
        // input, a planar first tap and an interleaved app tap, the streams start at 1 and 3 and
        // expected ends as 2, 1, 1, 2.
        streams.push_back({static_cast<std::uint32_t>(expected.size()), planar[i], gains[i]});
        if (planar[i]) {
            expected.push_back(1);
            expected.push_back(1);
        } else {
            expected.push_back(2);
        }
    }
    // Any difference in count or channels would make the mixer read the wrong buffers, so the
    // build fails instead.
    if (expected != *actual) return fail;
    inputBufferCount = static_cast<std::uint32_t>(expected.size());
    return {};
}

std::expected<std::unique_ptr<TapRouting>, TapChainBuildError>
TapRouting::make(std::shared_ptr<pa::AudioHardware> hw, const std::string& deviceUID, bool muted,
                 const MixTapPlan& plan, const MixSettings& mix, const MixerTrace& trace, const std::string& reason,
                 std::optional<std::uint64_t> gapStart, std::int32_t ownPID) {
    auto r = std::make_unique<TapRouting>(hw);
    r->deviceUID = deviceUID;
    r->trace = trace;
    r->gapStart = gapStart;
    const auto excluded = ownProcess(*hw, ownPID);

    // Logs the cause before closing, so the trace shows it ahead of the teardown line. close also
    // destroys an aggregate that already exists; taps still held by apps and rest go when make
    // returns.
    auto fail = [&](TapChainBuildError e) -> std::unexpected<TapChainBuildError> {
        r->trace.log("build failed", reason + ": " + e.sentence(), r->kind, r->gapStart, uptimeNow());
        r->close("build failed", r->trace, r->gapStart);
        return std::unexpected(e);
    };

    std::vector<Made> apps;
    std::optional<Made> rest;
    auto made = r->makeTaps(true, plan, mix, excluded, muted, apps, rest);
    // The unscoped taps are tried only if the scoped remaining tap failed and no app has its own
    // setting; otherwise the first error stands. kind changes before the attempt, so a second
    // failure is logged under the right one.
    if (!made && made.error().kind == TapChainBuildError::Kind::outputFormat && mix.apps().empty()) {
        r->kind = globalKind;
        made = r->makeTaps(false, plan, mix, excluded, muted, apps, rest);
    }
    if (!made) return fail(made.error());

    // A successful makeTaps has set rest, so it can be read here. It goes in first to take stream
    // 0.
    std::vector<bool> planar{rest->planar};
    r->taps.push_back(rest->tap);
    for (auto& a : apps) {
        r->taps.push_back(a.tap);
        planar.push_back(a.planar);
    }
    std::vector<std::string> uids;
    for (auto& t : r->taps) uids.push_back(t->uid());
    // The random part gives each aggregate its own UID, so two can exist at the same time.
    auto description = aggregateDescription("Norvane EQ", "gg.varn.quendal.eq." + support::UUID::random().string(),
                                            deviceUID, uids, true);
    auto agg = hw->createAggregateDevice(description);
    if (!agg) return fail(TapChainBuildError::aggregate(agg.error()));
    if (*agg == pa::kUnknownObject) return fail(TapChainBuildError::aggregate(0));
    // Stored before the check, which queries the device by this ID, and so that a failed check
    // lets close destroy it.
    r->aggregateID = *agg;
    if (auto ok = r->checkLayout(planar, mix); !ok) return fail(ok.error());
    r->trace.log("build", reason, r->kind, r->gapStart, uptimeNow());
    return r;
}

void TapRouting::close(const std::string& reason, const std::optional<MixerTrace>& withTrace,
                       std::optional<std::uint64_t> withGap) {
    // The first call wins: its reason is logged, and later ones, such as the destructor's, do
    // nothing.
    if (closed) return;
    closed = true;
    // The aggregate refers to the taps, so it goes before they are released.
    if (aggregateID != 0) {
        hw_->destroyAggregateDevice(aggregateID);
        aggregateID = 0;
    }
    taps.clear();
    // A missing trace falls back to the routing's own, but a missing gap start does not: it logs a
    // gap of 0.
    withTrace.value_or(trace).log("teardown", reason, kind, withGap, uptimeNow());
}

TapRouting::~TapRouting() { close("routing disposed", trace, gapStart); }

// ---- mute holds ----

namespace {
// Shared by the IO procedure and the waiting thread. fired limits the semaphore to one release, as
// a binary semaphore must not be raised above 1 and the procedure runs in each cycle.
struct HoldSignal {
    std::atomic<bool> fired{false};
    std::binary_semaphore semaphore{0};
};
} // namespace

// The processes stay muted through the tap for as long as the hold lives. An error return drops
// the hold, whose destructor undoes the steps recorded so far.
std::expected<std::unique_ptr<MuteHold>, TapChainBuildError> MuteHold::make(std::shared_ptr<pa::AudioHardware> hw,
                                                                            const std::vector<std::uint32_t>& processes,
                                                                            const std::string& deviceUID,
                                                                            std::chrono::milliseconds timeout) {
    auto hold = std::make_unique<MuteHold>(hw);
    auto tap =
        ProcessTap::make(hw, pa::TapDescription::scoped(processes, deviceUID, 0), tapName, pa::TapMuteBehavior::muted);
    if (!tap) return std::unexpected(tap.error());
    hold->tap_ = *tap;
    auto description =
        aggregateDescription("Norvane hold", "gg.varn.quendal.eq.hold." + support::UUID::random().string(), deviceUID,
                             {hold->tap_->uid()}, false);
    auto agg = hw->createAggregateDevice(description);
    if (!agg) return std::unexpected(TapChainBuildError::aggregate(agg.error()));
    if (*agg == pa::kUnknownObject) return std::unexpected(TapChainBuildError::aggregate(0));
    hold->aggregateID_ = *agg;
    auto signal = std::make_shared<HoldSignal>();
    // The procedure owns a share of signal, because cycles continue after make has returned.
    auto proc = hw->createIOProc(*agg, [signal](const pa::AudioTimestamp&, std::span<const pa::AudioBuffer>,
                                                const pa::AudioTimestamp&, std::span<pa::AudioBuffer> out,
                                                const pa::AudioTimestamp&) {
        // The hold's device must add no sound of its own.
        for (auto& b : out)
            if (b.data) std::memset(b.data, 0, b.byteSize);
        if (!signal->fired.exchange(true)) signal->semaphore.release();
    });
    if (!proc) return std::unexpected(TapChainBuildError::start(proc.error()));
    if (*proc == 0) return std::unexpected(TapChainBuildError::start(0));
    hold->procID_ = *proc;
    if (pa::Status s = hw->startDevice(*agg, *proc); s != pa::status::ok)
        return std::unexpected(TapChainBuildError::start(s));
    // Waits for the first IO cycle. Running out of time is not an error: the hold is still
    // returned and running, with confirmed_ false.
    hold->confirmed_ = signal->semaphore.try_acquire_for(timeout);
    return hold;
}

// Undoes make in reverse: the procedure, then the aggregate, then the tap. Each step clears what
// it released, so the destructor can follow an explicit call without releasing anything twice.
void MuteHold::end() {
    if (procID_) {
        hw_->stopDevice(aggregateID_, *procID_);
        hw_->destroyIOProc(aggregateID_, *procID_);
        procID_.reset();
    }
    if (aggregateID_ != 0) {
        hw_->destroyAggregateDevice(aggregateID_);
        aggregateID_ = 0;
    }
    tap_.reset();
}

MuteHold::~MuteHold() { end(); }

} // namespace audiocore
