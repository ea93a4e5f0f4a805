// The PortAudio implementation of the audio host.
//
// PortAudio keeps the device list it found when it was initialised, so a default device chosen later by
// the system is seen only by a new host; on Linux the usual default ("default" or "pulse") already follows
// the system's choice. Every PortAudio call except the stream callbacks is made under one process-wide
// lock, since two engines (the project's and the audition thread's) may open streams at the same time.
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>

#include "engine/audio_host.hpp"

namespace tavrin::engine {
namespace {

std::mutex& pa_lock() {
  static std::mutex m;
  return m;
}

std::string pa_text(PaError err) {
  const char* t = Pa_GetErrorText(err);
  return t != nullptr ? std::string(t) : std::string("PortAudio error ") + std::to_string(err);
}

class PortStream final : public OutputStream {
 public:
  PortStream(std::unique_ptr<StreamCallback> callback, std::uint32_t channels, std::uint32_t frames)
      : callback_(std::move(callback)), channels_(channels), frames_(frames) {}
  ~PortStream() override {
    if (stream_ != nullptr) {
      std::lock_guard lock(pa_lock());
      closing_.store(true, std::memory_order_release);
      Pa_AbortStream(stream_);
      Pa_CloseStream(stream_);
    }
    // The callback object (and whatever it owns) is destroyed after the stream is closed.
  }
  std::optional<std::uint32_t> buffer_frames() const override {
    if (frames_ == 0) return std::nullopt;
    return frames_;
  }

  static int on_render(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                       PaStreamCallbackFlags flags, void* user) {
    auto* self = static_cast<PortStream*>(user);
    if ((flags & paOutputUnderflow) != 0) self->callback_->fault(StreamFault::Underrun);
    if ((flags & paOutputOverflow) != 0) self->callback_->fault(StreamFault::Overrun);
    double latency = 0.0;
    if (time != nullptr && time->outputBufferDacTime > time->currentTime)
      latency = time->outputBufferDacTime - time->currentTime;
    self->callback_->render(static_cast<float*>(output), static_cast<std::uint32_t>(frames), self->channels_,
                            latency);
    return paContinue;
  }
  // The stream ended without being asked to: the watchdog turns this into a reconnection.
  static void on_finished(void* user) {
    auto* self = static_cast<PortStream*>(user);
    if (!self->closing_.load(std::memory_order_acquire)) self->callback_->fault(StreamFault::Other);
  }

  std::unique_ptr<StreamCallback> callback_;
  ::PaStream* stream_ = nullptr;
  std::uint32_t channels_;
  std::uint32_t frames_;
  std::atomic<bool> closing_{false};
};

class PortAudioHost final : public AudioHost {
 public:
  PortAudioHost() {
    std::lock_guard lock(pa_lock());
    init_ = Pa_Initialize();
  }
  ~PortAudioHost() override {
    std::lock_guard lock(pa_lock());
    if (init_ == paNoError) Pa_Terminate();
  }

  std::expected<std::optional<DeviceInfo>, std::string> default_output() override {
    std::lock_guard lock(pa_lock());
    if (init_ != paNoError) return std::unexpected(pa_text(init_));
    const PaDeviceIndex index = Pa_GetDefaultOutputDevice();
    if (index == paNoDevice) return std::nullopt;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    if (info == nullptr) return std::unexpected(std::string("device information unavailable"));
    const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
    DeviceInfo d;
    d.handle = index;
    if (info->name != nullptr) d.name = std::string(info->name);
    d.id = std::string(api != nullptr && api->name != nullptr ? api->name : "?") + "/" + d.name.value_or("") +
           "#" + std::to_string(index);
    return d;
  }

  std::expected<OutputFormat, std::string> format(const DeviceInfo& device) override {
    std::lock_guard lock(pa_lock());
    if (init_ != paNoError) return std::unexpected(pa_text(init_));
    const PaDeviceInfo* info = Pa_GetDeviceInfo(static_cast<PaDeviceIndex>(device.handle));
    if (info == nullptr) return std::unexpected(std::string("device information unavailable"));
    OutputFormat f;
    const double rate = info->defaultSampleRate;
    f.sample_rate = rate > 0.0 && rate < 4.0e9 ? static_cast<std::uint32_t>(rate + 0.5) : 0;
    // PortAudio reports the most channels a device takes (often dozens for a sound server); the engine
    // writes stereo, so it asks for at most two.
    f.channels = static_cast<std::uint32_t>(std::clamp(info->maxOutputChannels, 0, 2));
    f.buffer_min = 16;
    f.buffer_max = 8192;
    f.buffer_default = 0;
    return f;
  }

  std::expected<std::unique_ptr<OutputStream>, std::string> open(
      const DeviceInfo& device, const StreamConfig& config,
      std::unique_ptr<StreamCallback> callback) override {
    std::lock_guard lock(pa_lock());
    if (init_ != paNoError) return std::unexpected(pa_text(init_));
    const PaDeviceInfo* info = Pa_GetDeviceInfo(static_cast<PaDeviceIndex>(device.handle));
    if (info == nullptr) return std::unexpected(std::string("device information unavailable"));
    auto stream = std::make_unique<PortStream>(std::move(callback), config.channels, config.buffer_frames);
    PaStreamParameters out{};
    out.device = static_cast<PaDeviceIndex>(device.handle);
    out.channelCount = static_cast<int>(config.channels);
    out.sampleFormat = paFloat32;
    out.suggestedLatency = info->defaultLowOutputLatency;
    out.hostApiSpecificStreamInfo = nullptr;
    const unsigned long frames =
        config.buffer_frames == 0 ? paFramesPerBufferUnspecified : config.buffer_frames;
    PaError err = Pa_OpenStream(&stream->stream_, nullptr, &out, static_cast<double>(config.sample_rate),
                                frames, paNoFlag, &PortStream::on_render, stream.get());
    if (err != paNoError) {
      stream->stream_ = nullptr;
      return std::unexpected(pa_text(err));  // `stream` and the callback it owns go here
    }
    Pa_SetStreamFinishedCallback(stream->stream_, &PortStream::on_finished);
    err = Pa_StartStream(stream->stream_);
    if (err != paNoError) {
      stream->closing_.store(true);
      Pa_CloseStream(stream->stream_);
      stream->stream_ = nullptr;
      return std::unexpected(pa_text(err));
    }
    return std::unique_ptr<OutputStream>(std::move(stream));
  }

 private:
  PaError init_ = paNotInitialized;
};

}  // namespace

std::shared_ptr<AudioHost> portaudio_host() {
  return std::make_shared<PortAudioHost>();
}

}  // namespace tavrin::engine
