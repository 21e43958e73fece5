/*
 * Generates the samples of simulated inputs and converts WAV bytes to and from floats. The factory
 * functions each wrap one private class whose render() fills an interleaved buffer. Sine and Wav
 * work out their position from `firstFrame` and so hold no playback state, while Noise advances a
 * generator and Mix writes to a scratch buffer, so one such object must not render on two threads
 * at once. decodeWav() turns bytes into the WavData that Wav loops over; readWavFile() puts file
 * access in front of it, and encodeWav() writes a layout it reads back.
 */
#include "Platform/Audio/Signal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>

namespace platform::audio {

double usableSampleRate(double rate) { return (std::isfinite(rate) && rate > 0) ? rate : 48000.0; }

namespace {

// Decibels relative to an amplitude of 1: −20 dB gives 0.1 and 0 dB gives 1. A level that is not
// finite, such as minus infinity, gives amplitude 0.
double amplitudeOf(double levelDB) { return std::isfinite(levelDB) ? std::pow(10.0, levelDB / 20.0) : 0.0; }

class Sine final : public Signal {
  public:
    // A frequency that is not finite becomes 0, which keeps the phase at 0 and renders silence
    // instead of NaN samples.
    Sine(double hz, double levelDB) : hz_(std::isfinite(hz) ? hz : 0.0), amplitude_(amplitudeOf(levelDB)) {}
    void render(std::span<float> out, std::uint32_t frames, std::uint32_t channels, double rate,
                std::uint64_t firstFrame) noexcept override {
        double r = usableSampleRate(rate);
        for (std::uint32_t i = 0; i < frames; ++i) {
            // The phase from the frame number, reduced to one turn so it stays exact for hours.
            double cycles = std::fmod(static_cast<double>(firstFrame + i) * hz_ / r, 1.0);
            float v = static_cast<float>(amplitude_ * std::sin(2.0 * std::numbers::pi * cycles));
            for (std::uint32_t c = 0; c < channels; ++c) out[i * channels + c] = v;
        }
    }

  private:
    double hz_;
    double amplitude_;
};

// The output depends on how many samples were drawn before, not on the frame number. The loop runs
// over samples rather than frames, so each channel gets its own values.
class Noise final : public Signal {
  public:
    // The generator can never leave state 0, so a seed of 0 is replaced by 1.
    Noise(double levelDB, std::uint32_t seed) : amplitude_(amplitudeOf(levelDB)), state_(seed ? seed : 1) {}
    void render(std::span<float> out, std::uint32_t frames, std::uint32_t channels, double,
                std::uint64_t) noexcept override {
        for (std::uint32_t i = 0; i < frames * channels; ++i) {
            // xorshift32: cheap, allocation-free and reproducible.
            state_ ^= state_ << 13;
            state_ ^= state_ >> 17;
            state_ ^= state_ << 5;
            // The state lies between 1 and 2^32 − 1, so u runs from just above −1 up to 1.
            double u = static_cast<double>(state_) / 4294967295.0 * 2.0 - 1.0;
            out[i] = static_cast<float>(amplitude_ * u);
        }
    }

  private:
    double amplitude_;
    std::uint32_t state_;
};

class Silence final : public Signal {
  public:
    void render(std::span<float> out, std::uint32_t frames, std::uint32_t channels, double,
                std::uint64_t) noexcept override {
        std::fill_n(out.begin(), std::min<std::size_t>(out.size(), std::size_t(frames) * channels), 0.0f);
    }
};

// Renders the parts one after another into the scratch buffer and adds each to the output. The sum
// is neither scaled nor clipped, so two parts peaking at 0.7 can reach 1.4. A null part is
// skipped.
class Mix final : public Signal {
  public:
    // Scratch for one part's render; the IO thread never grows it.
    static constexpr std::size_t kScratch = 8192 * 8;
    explicit Mix(std::vector<std::shared_ptr<Signal>> parts) : parts_(std::move(parts)), scratch_(kScratch) {}
    void render(std::span<float> out, std::uint32_t frames, std::uint32_t channels, double rate,
                std::uint64_t firstFrame) noexcept override {
        std::size_t n = std::min<std::size_t>(out.size(), std::size_t(frames) * channels);
        std::fill_n(out.begin(), n, 0.0f);
        // Keeps the division below from dividing by zero.
        if (channels == 0) return;
        // Whole frames that fit the scratch: with 2 channels, 65536 / 2 = 32768 frames, so a
        // request for 40000 frames renders as 32768 and then 7232.
        std::uint32_t chunk = static_cast<std::uint32_t>(kScratch / channels);
        for (auto& part : parts_) {
            if (!part) continue;
            for (std::uint32_t done = 0; done < frames; done += chunk) {
                std::uint32_t f = std::min(chunk, frames - done);
                // The frame number advances with the chunk, so a part that depends on time
                // continues without a jump at the seam.
                part->render(std::span<float>(scratch_.data(), std::size_t(f) * channels), f, channels, rate,
                             firstFrame + done);
                float* dst = out.data() + std::size_t(done) * channels;
                for (std::size_t i = 0; i < std::size_t(f) * channels; ++i) dst[i] += scratch_[i];
            }
        }
    }

  private:
    std::vector<std::shared_ptr<Signal>> parts_;
    std::vector<float> scratch_;
};

class Wav final : public Signal {
  public:
    explicit Wav(WavData data) : data_(std::move(data)) {}
    void render(std::span<float> out, std::uint32_t frames, std::uint32_t channels, double rate,
                std::uint64_t firstFrame) noexcept override {
        std::uint64_t length = data_.frames();
        if (length == 0 || data_.channels == 0) {
            std::fill_n(out.begin(), std::min<std::size_t>(out.size(), std::size_t(frames) * channels), 0.0f);
            return;
        }
        // File frames per device frame: a 44100 Hz file on a 48000 Hz device advances 0.91875 per
        // frame.
        double ratio = usableSampleRate(data_.sampleRate) / usableSampleRate(rate);
        double len = static_cast<double>(length);
        for (std::uint32_t i = 0; i < frames; ++i) {
            // Taken from the absolute frame number and wrapped to the file's length, so no
            // rounding error builds up from one cycle to the next.
            double pos = std::fmod(static_cast<double>(firstFrame + i) * ratio, len);
            auto a = static_cast<std::uint64_t>(pos);
            // The neighbour of the last frame is the first, so the loop point is interpolated as
            // well; in a file of one frame both are frame 0.
            std::uint64_t b = (a + 1) % length;
            float t = static_cast<float>(pos - static_cast<double>(a));
            for (std::uint32_t c = 0; c < channels; ++c) {
                float v = 0;
                // With a stereo file on a four-channel device, channels 2 and 3 find no source and
                // stay 0.
                std::uint32_t src = data_.channels == 1 ? 0 : c;
                if (src < data_.channels) {
                    float x = data_.samples[a * data_.channels + src];
                    float y = data_.samples[b * data_.channels + src];
                    v = x + (y - x) * t;
                }
                out[i * channels + c] = v;
            }
        }
    }

  private:
    WavData data_;
};

// Put together byte by byte, so the result depends neither on the host's byte order nor on the
// alignment of `p`.
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

} // namespace

std::shared_ptr<Signal> sineSignal(double frequencyHz, double levelDB) {
    return std::make_shared<Sine>(frequencyHz, levelDB);
}
std::shared_ptr<Signal> noiseSignal(double levelDB, std::uint32_t seed) {
    return std::make_shared<Noise>(levelDB, seed);
}
std::shared_ptr<Signal> silenceSignal() { return std::make_shared<Silence>(); }
std::shared_ptr<Signal> mixSignal(std::vector<std::shared_ptr<Signal>> parts) {
    return std::make_shared<Mix>(std::move(parts));
}
std::shared_ptr<Signal> wavSignal(WavData data) { return std::make_shared<Wav>(std::move(data)); }

// Walks the chunks after the 12-byte header and returns as soon as the first data chunk is
// decoded. The format chunk has to come before it, since its fields say how to read the samples;
// chunks with other names are skipped.
std::expected<WavData, std::string> decodeWav(std::span<const std::uint8_t> bytes) {
    const std::size_t size = bytes.size();
    const std::uint8_t* p = bytes.data();
    if (size < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0)
        return std::unexpected("not a RIFF/WAVE file");

    bool haveFormat = false;
    std::uint16_t tag = 0, channels = 0, bits = 0, blockAlign = 0;
    std::uint32_t rate = 0;
    std::size_t at = 12;
    // A rest too short for a chunk header ends the walk; what is reported then depends on whether
    // a format chunk was seen.
    while (at + 8 <= size) {
        const std::uint8_t* chunk = p + at;
        std::uint64_t length = le32(chunk + 4);
        std::size_t body = at + 8;
        // `body` is at most `size` here, so the subtraction cannot wrap, and a length that passes
        // keeps this chunk's reads inside the buffer.
        if (length > size - body) {
            if (std::memcmp(chunk, "data", 4) == 0) return std::unexpected("data chunk runs past the end of the file");
            return std::unexpected("chunk runs past the end of the file");
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16) return std::unexpected("format chunk too short");
            tag = le16(p + body);
            channels = le16(p + body + 2);
            rate = le32(p + body + 4);
            blockAlign = le16(p + body + 12);
            bits = le16(p + body + 14);
            // The sub-format's tag occupies offsets 24 and 25, hence the 26 bytes. A shorter
            // extensible chunk keeps 0xFFFE and is refused as unsupported at the data chunk.
            if (tag == 0xFFFE && length >= 26) tag = le16(p + body + 24); // extensible: the sub-format's tag
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) return std::unexpected("data chunk before the format chunk");
            if (channels == 0) return std::unexpected("no channels");
            if (rate == 0) return std::unexpected("sample rate 0");
            bool isFloat = tag == 3 && bits == 32;
            bool isInt = tag == 1 && (bits == 16 || bits == 24 || bits == 32);
            if (!isFloat && !isInt)
                return std::unexpected("unsupported sample format: tag " + std::to_string(tag) + ", " +
                                       std::to_string(bits) + " bits");
            std::size_t bytesPerSample = bits / 8;
            // 16-bit stereo, for example, has to declare blocks of 4 bytes; padded samples are
            // refused here because the loop below steps by the sample size alone.
            if (blockAlign != bytesPerSample * channels) return std::unexpected("block size does not match the format");
            WavData out;
            out.sampleRate = rate;
            out.channels = channels;
            std::size_t count = static_cast<std::size_t>(length) / bytesPerSample;
            // Drops a trailing partial frame: 7 samples of a stereo file become 6.
            count -= count % channels;
            out.samples.resize(count);
            const std::uint8_t* s = p + body;
            for (std::size_t i = 0; i < count; ++i, s += bytesPerSample) {
                float v;
                if (isFloat) {
                    std::uint32_t u = le32(s);
                    std::memcpy(&v, &u, 4);
                    // A NaN or infinity would spread through interpolation and mixing, so it
                    // becomes 0.
                    if (!std::isfinite(v)) v = 0;
                } else if (bits == 16) {
                    // Dividing by 32768 maps −32768 to exactly −1 and 32767 to just below 1.
                    v = static_cast<float>(static_cast<std::int16_t>(le16(s))) / 32768.0f;
                } else if (bits == 24) {
                    // The three bytes go to the top of the word so that the arithmetic shift back
                    // extends the sign: FF FF FF becomes −1, not 16777215.
                    std::int32_t x = static_cast<std::int32_t>(std::uint32_t(s[0]) << 8 | std::uint32_t(s[1]) << 16 |
                                                               std::uint32_t(s[2]) << 24) >>
                                     8;
                    v = static_cast<float>(x) / 8388608.0f;
                } else {
                    v = static_cast<float>(static_cast<double>(static_cast<std::int32_t>(le32(s))) / 2147483648.0);
                }
                out.samples[i] = v;
            }
            return out;
        }
        // A chunk of 5 bytes with its body at 20 puts the next one at 26.
        at = body + static_cast<std::size_t>(length) + (length & 1); // chunks are padded to even sizes
    }
    return std::unexpected(haveFormat ? "no data chunk" : "no format chunk");
}

std::expected<WavData, std::string> readWavFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected("cannot open " + path.string());
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto data = decodeWav(bytes);
    // decodeWav() knows no path, so the file's name is put in front of its message here.
    if (!data) return std::unexpected(path.filename().string() + ": " + data.error());
    return data;
}

std::vector<std::uint8_t> encodeWav(const WavData& data, bool asFloat) {
    std::uint16_t bits = asFloat ? 32 : 16;
    std::uint32_t bytesPerSample = bits / 8;
    std::uint32_t dataBytes = static_cast<std::uint32_t>(data.samples.size() * bytesPerSample);
    std::vector<std::uint8_t> out;
    out.reserve(44 + dataBytes);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own field and the tag before it: 44 + dataBytes − 8.
    put32(out, 36 + dataBytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(out, 16);
    put16(out, asFloat ? 3 : 1);
    put16(out, static_cast<std::uint16_t>(data.channels));
    put32(out, static_cast<std::uint32_t>(data.sampleRate));
    put32(out, static_cast<std::uint32_t>(data.sampleRate) * data.channels * bytesPerSample);
    put16(out, static_cast<std::uint16_t>(data.channels * bytesPerSample));
    put16(out, bits);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(out, dataBytes);
    for (float v : data.samples) {
        if (asFloat) {
            std::uint32_t u;
            std::memcpy(&u, &v, 4);
            put32(out, u);
        } else {
            float c = std::clamp(v, -1.0f, 1.0f);
            // Scaling by 32767 keeps +1.0 inside 16 bits. The decoder divides by 32768, so 1.0
            // comes back as about 0.99997; the float form returns finite samples unchanged.
            put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(c * 32767.0f))));
        }
    }
    return out;
}

} // namespace platform::audio
