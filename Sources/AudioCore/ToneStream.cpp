/*
 * Plays the keep-alive tone on one device through an IO procedure of its own. start() checks the
 * stream format, builds a generator for the device's rate, then creates and starts the procedure.
 * procID_ records whether there is a procedure to undo, which is what stop() and the destructor go
 * by.
 */
#include "AudioCore/ToneStream.h"

#include "AudioCore/HAL.h"

namespace audiocore {

namespace pa = platform::audio;

ToneStream::ToneStream(std::string uid, pa::ObjectID deviceID, KeepAliveSettings settings,
                       std::shared_ptr<pa::AudioHardware> hardware)
    : uid_(std::move(uid)), deviceID_(deviceID), callbacks_(std::make_shared<std::atomic<std::int64_t>>(0)),
      settings_(settings), hardware_(std::move(hardware)) {}

ToneStream::~ToneStream() { stop(); }

void ToneStream::stop() {
    // Makes a repeated stop harmless, such as the destructor running after an explicit stop().
    if (!procID_) return;
    // Statuses are not checked: the device may already be gone.
    (void)hardware_->stopDevice(deviceID_, *procID_);
    (void)hardware_->destroyIOProc(deviceID_, *procID_);
    procID_.reset();
}

std::expected<void, KeepAliveError> ToneStream::start() {
    auto& hw = *hardware_;
    const double rate = HAL::nominalSampleRate(deviceID_, hw);

    // The first output stream whose format can be read decides.
    std::optional<pa::StreamFormat> format;
    for (pa::ObjectID stream : HAL::objectIDs(deviceID_, pa::sel::streams, hw)) {
        auto direction = hw.readUInt32(stream, {pa::sel::streamDirection});
        // Direction 0 marks an output stream; one whose direction can't be read is passed over
        // like an input.
        if (!direction || *direction != 0) continue;
        auto f = hw.readFormat(stream, {pa::sel::virtualFormat});
        if (!f) continue;
        format = *f;
        break;
    }
    if (!format) return std::unexpected(KeepAliveError::unsupportedFormat("no output stream"));
    // The generator writes 4-byte floats, so samples of another type or width would be misread by
    // the device.
    if (format->formatID != pa::kFormatLinearPCM || !(format->formatFlags & pa::formatFlags::isFloat) ||
        format->bitsPerChannel != 32) {
        return std::unexpected(KeepAliveError::unsupportedFormat("format " + std::to_string(format->formatID) +
                                                                 " bits " + std::to_string(format->bitsPerChannel)));
    }

    auto generator = std::make_shared<ToneGenerator>(settings_, rate);
    // The block holds the generator and the counter by shared pointer, so neither depends on the
    // stream's lifetime. A new start begins the tone at phase zero, while the callback count
    // carries on.
    auto proc = hw.createIOProc(
        deviceID_, [generator, counter = callbacks_](const pa::AudioTimestamp&, std::span<const pa::AudioBuffer>,
                                                     const pa::AudioTimestamp&, std::span<pa::AudioBuffer> output,
                                                     const pa::AudioTimestamp&) {
            counter->fetch_add(1, std::memory_order_relaxed);
            generator->render(output);
        });
    if (!proc) return std::unexpected(KeepAliveError::coreAudio(proc.error(), "create IOProc"));
    // An ID of 0 counts as a failure even when the call itself reported none.
    if (*proc == 0) return std::unexpected(KeepAliveError::coreAudio(0, "create IOProc"));
    procID_ = *proc;
    if (pa::Status s = hw.startDevice(deviceID_, *procID_); s != pa::status::ok) {
        (void)hw.destroyIOProc(deviceID_, *procID_);
        // Clearing the ID keeps a later stop() from destroying the same procedure twice.
        procID_.reset();
        return std::unexpected(KeepAliveError::coreAudio(s, "start device"));
    }
    return {};
}

} // namespace audiocore
