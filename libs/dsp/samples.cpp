/*
 * Turns a sample reference into immutable stereo frames at the engine's rate. load_sample is the
 * entry: a drum reference goes to a mutex-guarded cache that synthesizes each name and rate once,
 * while everything else passes through resolve, load_wav and decode_wav, which resamples and
 * softens the ending. Both routes finish in SampleData::from_frames, which adds the silent frames
 * that interpolation reads past the edges. Failures travel as AssetError values, split into
 * missing (nothing there to load) and unusable (there, but not playable). resolve_soundfont builds
 * on the same path rules but stops at a path and loads nothing.
 */
#include "dsp/samples.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <numeric>
#include <system_error>
#include <utility>

#include "base/fsio.hpp"
#include "base/num.hpp"
#include "dsp/drums.hpp"
#include "dsp/wav_reader.hpp"

namespace tavrin::dsp {

// Stores one silent frame before the sound and three after it, while len counts only the real
// ones. Real frame i therefore sits at index i + 1, and a four-point read starting at any position
// below len stays inside the len + 4 stored frames: with len 1, position 0 reads indexes 0 to 3 of
// 5.
SampleData SampleData::from_frames(std::span<const StereoFrame> real) {
  SampleData d;
  d.frames.reserve(real.size() + 4);
  d.frames.push_back({});
  d.frames.insert(d.frames.end(), real.begin(), real.end());
  d.frames.insert(d.frames.end(), 3, StereoFrame{});
  d.len = real.size();
  return d;
}

namespace {

using Fail = std::unexpected<AssetError>;

// The lock is held through the synthesis, so two callers asking for the same drum cannot both
// build it; the price is that a request for another drum waits too. Entries are never evicted, so
// the cache keeps a reference to every sound it has made.
SamplePtr cached_drum(std::string_view name, std::uint32_t rate) {
  static std::mutex lock;
  static std::map<std::pair<std::string, std::uint32_t>, SamplePtr, std::less<>> cache;
  std::lock_guard guard(lock);
  auto key = std::make_pair(std::string(name), rate);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  const std::vector<float> mono = drums::synthesize(name, static_cast<float>(rate));
  std::vector<StereoFrame> frames;
  frames.reserve(mono.size());
  for (float s : mono) frames.push_back({s, s});
  auto data = std::make_shared<const SampleData>(SampleData::from_frames(frames));
  cache.emplace(std::move(key), data);
  return data;
}

// A leading dot does not count as an extension, so ".kick" still gets the default one, whereas a
// trailing dot as in "kick." does count and leaves the name alone.
bool has_no_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0;
}

// I0 by its power series, each term from the previous, until a term is below 1e-14 of the sum or after
// 39 terms.
double bessel_i0(double x) {
  const double q = x * x / 4.0;
  double sum = 1.0;
  double term = 1.0;
  for (int j = 1; j < 40; ++j) {
    // The series in q = (x/2)² has terms q^j / (j!)², so each follows from the last by q / j². For
    // x = 2, q is 1 and the terms run 1, 1, 1/4, 1/36.
    term *= q / (static_cast<double>(j) * static_cast<double>(j));
    sum += term;
    if (term < 1e-14 * sum) break;
  }
  return sum;
}

}  // namespace

// Only factory references are checked part by part and completed with the default extension; other
// text is used as written, below the assets folder if it is relative. Nothing here looks at the
// disk, so a returned path may not exist.
std::expected<std::filesystem::path, AssetError> resolve(std::string_view reference,
                                                         const std::optional<std::filesystem::path>& assets,
                                                         std::string_view default_extension) {
  constexpr std::string_view kFactory = "factory:";
  if (reference.starts_with(kFactory)) {
    const std::string_view rest = reference.substr(kFactory.size());
    const auto not_factory = [&] {
      return Fail(AssetError::unusable(std::string(reference) + ": not a factory path"));
    };
    if (rest.empty() || rest.front() == '/') return not_factory();
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    bool first = true;
    // The bound is inclusive so that pos can land on size() after a trailing slash; that yields
    // one empty part, which is dropped, and pos then passes the end. For "drums/kick" the parts
    // end at 5 and 10, and pos = 11 stops the loop.
    while (pos <= rest.size()) {
      std::size_t slash = rest.find('/', pos);
      if (slash == std::string_view::npos) slash = rest.size();
      const std::string_view part = rest.substr(pos, slash - pos);
      pos = slash + 1;
      if (part == "..") return not_factory();
      if (part == ".") {
        // A "." is refused only as the first part; further on it is skipped, so "kits/./kick"
        // equals "kits/kick".
        if (first) return not_factory();
        continue;
      }
      first = false;
      if (!part.empty()) parts.push_back(part);
    }
    if (parts.empty()) return not_factory();
    // Checked after the syntax, so a malformed reference reports unusable even when no folder is
    // configured.
    if (!assets) return Fail(AssetError::missing(std::string(reference) + ": no assets folder configured"));
    std::filesystem::path p = *assets;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      std::string part(parts[i]);
      if (i + 1 == parts.size() && has_no_extension(part)) {
        part += '.';
        part += default_extension;
      }
      p /= part;
    }
    return p;
  }
  std::string_view text = reference;
  if (text.starts_with("file:")) text.remove_prefix(5);
  if (!assets || text.starts_with('/')) return std::filesystem::path(std::string(text));
  return *assets / std::string(text);
}

// Gives the resolved path except in one case: the reference names the General MIDI SoundFont, the
// assets folder exists without that file, and system_file is a regular file. Then system_file
// stands in for it.
std::expected<std::filesystem::path, AssetError> resolve_soundfont(
    std::string_view reference, const std::optional<std::filesystem::path>& assets,
    const std::filesystem::path& system_file) {
  auto path = resolve(reference, assets, "sf2");
  if (!path || !assets) return path;
  // The same reference against the root folder tells whether it names the General MIDI SoundFont,
  // whatever its spelling ("factory:soundfonts//GeneralUser-GS.sf2" and the like).
  static const std::filesystem::path gm = *resolve(kGmSoundFontRef, std::filesystem::path("/"), "sf2");
  if (resolve(reference, std::filesystem::path("/"), "sf2") != gm) return path;
  std::error_code ec;
  // The error_code overloads do not throw on a file system error but answer false. An assets path
  // that is not a directory keeps its own path, so the later load fails on that path rather than
  // hiding the bad setting.
  if (std::filesystem::exists(*path, ec) || !std::filesystem::is_directory(*assets, ec) ||
      !std::filesystem::is_regular_file(system_file, ec)) {
    return path;
  }
  return system_file;
}

std::uint64_t resampled_length(std::uint64_t n, std::uint32_t from_rate, std::uint32_t to_rate) noexcept {
  if (from_rate == 0 || to_rate == 0 || from_rate == to_rate) return n;
  // ceil(n × to / from) without overflow: whole multiples of `from` first, then the remainder.
  const std::uint64_t whole = base::saturating_mul<std::uint64_t>(n / from_rate, to_rate);
  // The remainder is below from_rate, so this product fits in 64 bits for any two 32-bit rates.
  // For 100000 frames from 44100 to 48000 Hz, whole is 2 × 48000 = 96000 and part is 12844,
  // together 108844.
  const std::uint64_t part = ((n % from_rate) * to_rate + (from_rate - 1)) / from_rate;
  return base::saturating_add(whole, part);
}

// Windowed-sinc resampling: output frame i is the weighted sum of the input frames within `half`
// of position i × r. The whole output is allocated up front, so a caller bounds the length first,
// as decode_wav does.
std::vector<StereoFrame> resample(std::span<const StereoFrame> frames, std::uint32_t from_rate,
                                  std::uint32_t to_rate) {
  if (from_rate == 0 || to_rate == 0 || from_rate == to_rate) return {frames.begin(), frames.end()};
  const std::int64_t n = static_cast<std::int64_t>(frames.size());
  const std::uint64_t out_len = resampled_length(frames.size(), from_rate, to_rate);
  std::vector<StereoFrame> out(out_len);
  if (n == 0) return out;
  const double r = static_cast<double>(from_rate) / static_cast<double>(to_rate);
  // The cut-off is 98% of the lower of the two Nyquist frequencies. Going down in rate shrinks h
  // and widens the kernel to match: 96000 to 48000 Hz gives h = 0.49 and half of about 65.3 input
  // frames, against 32.7 when going up.
  const double h = std::min(static_cast<double>(to_rate) / static_cast<double>(from_rate), 1.0) * 0.98;
  const double half = 32.0 / h;
  const double i0_beta = bessel_i0(9.0);
  const auto weight = [&](double x) {
    const double a = std::numbers::pi * h * x;
    // At the centre sin(a) / a would be 0 / 0, so its limit 1 is used.
    const double s = std::fabs(a) < 1e-9 ? 1.0 : std::sin(a) / a;
    const double q = x / half;
    // A Kaiser window that falls towards the kernel's ends. The max keeps rounding at the very
    // edge from handing sqrt a negative number and producing NaN.
    const double w = bessel_i0(9.0 * std::sqrt(std::max(1.0 - q * q, 0.0))) / i0_beta;
    return h * s * w;
  };

  // The centres repeat their fractional positions every `period` output frames (to_rate / gcd), moving on
  // by `stride` input frames (from_rate / gcd): the weights of one period serve every later one.
  const std::uint64_t g = std::gcd(from_rate, to_rate);
  // From 44100 to 48000 Hz, g is 300, period 160 and stride 147: output frame 160 is centred
  // exactly on input frame 147 and reuses the weights of frame 0.
  const std::uint64_t period = to_rate / g;
  const std::int64_t stride = static_cast<std::int64_t>(from_rate / g);
  const std::int64_t taps_max = static_cast<std::int64_t>(2.0 * half) + 3;
  // The table pays off only if the output outlasts one period, and it is capped at 2^22 doubles
  // (32 MiB). Otherwise each weight is computed where it is used.
  const bool tabulate = period <= 8192 &&
                        static_cast<std::uint64_t>(taps_max) * period <= (std::uint64_t{1} << 22) &&
                        out_len > period;
  std::vector<double> table;
  std::vector<std::int64_t> first_tap;
  std::vector<std::int32_t> tap_count;
  if (tabulate) {
    table.assign(static_cast<std::size_t>(taps_max * static_cast<std::int64_t>(period)), 0.0);
    first_tap.resize(period);
    tap_count.resize(period);
    for (std::uint64_t p = 0; p < period; ++p) {
      const double m = r * static_cast<double>(p);
      const std::int64_t lo = static_cast<std::int64_t>(std::ceil(m - half));
      const std::int64_t hi = static_cast<std::int64_t>(std::floor(m + half));
      first_tap[p] = lo;
      const std::int64_t cnt = std::min(hi - lo + 1, taps_max);
      tap_count[p] = static_cast<std::int32_t>(cnt);
      for (std::int64_t k = 0; k < cnt; ++k) {
        table[p * static_cast<std::uint64_t>(taps_max) + static_cast<std::uint64_t>(k)] =
            weight(static_cast<double>(lo + k) - m);
      }
    }
  }
  for (std::uint64_t i = 0; i < out_len; ++i) {
    double left = 0.0, right = 0.0;
    if (tabulate) {
      const std::uint64_t p = i % period;
      const std::int64_t shift = static_cast<std::int64_t>(i / period) * stride;
      const std::int64_t lo = first_tap[p] + shift;
      const double* w = table.data() + p * static_cast<std::uint64_t>(taps_max);
      // Taps that fall before the first or after the last input frame are skipped, which treats
      // the outside as silence. With lo = -32 the sum starts at tap 32, input frame 0.
      const std::int64_t k0 = std::max<std::int64_t>(0, -lo);
      const std::int64_t k1 = std::min<std::int64_t>(tap_count[p], n - lo);
      for (std::int64_t k = k0; k < k1; ++k) {
        const StereoFrame& f = frames[static_cast<std::size_t>(lo + k)];
        left += w[k] * static_cast<double>(f.left);
        right += w[k] * static_cast<double>(f.right);
      }
    } else {
      const double m = r * static_cast<double>(i);
      const std::int64_t lo = std::max<std::int64_t>(static_cast<std::int64_t>(std::ceil(m - half)), 0);
      const std::int64_t hi = std::min<std::int64_t>(static_cast<std::int64_t>(std::floor(m + half)), n - 1);
      for (std::int64_t u = lo; u <= hi; ++u) {
        const double w = weight(static_cast<double>(u) - m);
        const StereoFrame& f = frames[static_cast<std::size_t>(u)];
        left += w * static_cast<double>(f.left);
        right += w * static_cast<double>(f.right);
      }
    }
    out[i] = {static_cast<float>(left), static_cast<float>(right)};
  }
  return out;
}

std::expected<SampleData, AssetError> decode_wav(std::span<const std::uint8_t> bytes,
                                                 std::string_view display, std::uint32_t rate) {
  const auto unusable = [&](std::string_view reason) {
    return Fail(AssetError::unusable(std::string(display) + ": " + std::string(reason)));
  };
  auto header = wav::read_header(bytes);
  if (!header) return unusable(header.error());
  const std::uint64_t frames_in = header->sample_count() / header->channels;
  // Checked from the header alone, before the samples are decoded, so an oversized sound costs no
  // large allocation.
  if (resampled_length(frames_in, header->sample_rate, rate) > kMaxSampleFrames) {
    return unusable("the sound would be too long at the engine's sample rate");
  }
  auto samples = wav::read_samples(bytes, *header);
  if (!samples) return unusable(samples.error());
  for (float s : *samples) {
    // A single NaN or infinity would spread through resampling to every output frame whose kernel
    // reaches it.
    if (!std::isfinite(s)) return unusable("contains non-finite samples");
  }
  const std::size_t ch = header->channels;
  const std::size_t count = samples->size() / ch;
  if (count == 0) return unusable("no audio");
  std::vector<StereoFrame> frames(count);
  for (std::size_t i = 0; i < count; ++i) {
    const float* s = samples->data() + i * ch;
    // Mono is copied to both sides; channels after the second are ignored.
    frames[i] = ch == 1 ? StereoFrame{s[0], s[0]} : StereoFrame{s[0], s[1]};
  }
  // Frees the interleaved copy before resampling allocates its output, which lowers the peak
  // memory.
  samples->clear();
  samples->shrink_to_fit();
  if (header->sample_rate != rate) frames = resample(frames, header->sample_rate, rate);
  if (!frames.empty()) {
    const StereoFrame last = frames.back();
    if (std::max(std::fabs(last.left), std::fabs(last.right)) >= 0.001f) {
      // A sound that ends above 0.001 would stop with a click, so its last 2 ms ramp down to
      // exactly zero: at 48000 Hz, 96 frames with gains from 95/96 to 0. Below 500 Hz the division
      // would give 0, hence the minimum of one frame.
      const std::size_t n = rate < 500 ? 1 : std::min<std::size_t>(rate / 500, frames.size());
      const std::size_t start = frames.size() - n;
      for (std::size_t j = 0; j < n; ++j) {
        const float g = 1.0f - static_cast<float>(j + 1) / static_cast<float>(n);
        frames[start + j].left *= g;
        frames[start + j].right *= g;
      }
    }
  }
  if (frames.empty()) return unusable("no audio");
  return SampleData::from_frames(frames);
}

std::expected<SampleData, AssetError> load_wav(const std::filesystem::path& path, std::uint32_t rate) {
  const std::string display = path.string();
  auto bytes = base::read_file(path, kMaxWavFileBytes);
  if (!bytes) {
    const int err = bytes.error().err;
    // Only a file that does not exist counts as missing; every other read error is unusable, with
    // clearer wording for two of the codes.
    if (err == ENOENT) return Fail(AssetError::missing(display));
    std::string reason = bytes.error().reason;
    if (err == EINVAL) reason = "not a regular file";
    if (err == EFBIG) reason = "file is too large";
    return Fail(AssetError::unusable(display + ": " + reason));
  }
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
  return decode_wav(std::span(data, bytes->size()), display, rate);
}

std::expected<SamplePtr, AssetError> load_sample(std::string_view reference, std::uint32_t rate,
                                                 const std::optional<std::filesystem::path>& assets) {
  if (reference.size() >= drums::kDrumPrefix.size() && reference.starts_with(drums::kDrumPrefix)) {
    const auto name = drums::canonical_drum_name(reference.substr(drums::kDrumPrefix.size()));
    if (!name) return Fail(AssetError::missing(std::string(reference)));
    // The recipes' filters need a rate well above their lowest cut-off; engines run at 1000 Hz and more.
    if (rate < 1000)
      return Fail(AssetError::unusable(std::string(reference) + ": the sample rate is too low"));
    // Up to 2.2 s of sound is synthesized in one piece; absurd rates would ask for gigabytes.
    if (rate > kMaxDrumRate)
      return Fail(AssetError::unusable(std::string(reference) + ": the sample rate is too high"));
    return cached_drum(*name, rate);
  }
  // Without this check an empty reference would resolve to the assets folder itself and fail with
  // a misleading message.
  if (reference.empty()) return Fail(AssetError::missing("no sample chosen"));
  auto path = resolve(reference, assets, "wav");
  if (!path) return Fail(path.error());
  auto data = load_wav(*path, rate);
  if (!data) return Fail(data.error());
  // Unlike drums, files are not cached: each call reads and decodes again and returns its own
  // object.
  return std::make_shared<const SampleData>(std::move(*data));
}

}  // namespace tavrin::dsp
