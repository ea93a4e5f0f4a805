/*
 * Converts the settings between their struct and a small JSON file. Loading runs from bytes to a
 * JSON tree to read_settings, and a failure at any of these steps ends in a default Settings.
 * Saving formats the text by hand and passes it to replace_through_json_tmp. Both directions use
 * kPaceTexts, so the pace names read and written are the same.
 */
#include "state/settings.hpp"

#include <fmt/format.h>

#include <array>

#include "base/fsio.hpp"
#include "base/json_read.hpp"
#include "state/files.hpp"

namespace fs = std::filesystem;

namespace tavrin::app {

namespace {

// Indexed by the value of DemoPace: "slow" is at index 2 and DemoPace::Slow is 2. A new pace needs
// its text at the matching place.
constexpr std::array<std::string_view, 3> kPaceTexts = {"off", "normal", "slow"};

std::expected<Settings, std::string> read_settings(const base::Json& value) {
  Settings s;
  auto read_pace = [&s](const base::Json& v) -> base::ReadStatus {
    auto text = base::read_str(v);
    if (!text) return std::unexpected(text.error());
    for (std::size_t i = 0; i < kPaceTexts.size(); ++i) {
      if (*text == kPaceTexts[i]) {
        s.demo_pace = static_cast<DemoPace>(i);
        return {};
      }
    }
    return std::unexpected(base::unknown_variant(*text, kPaceTexts));
  };
  auto read_typing = [&s](const base::Json& v) -> base::ReadStatus {
    auto t = read_typing_settings(v);
    if (!t) return std::unexpected(base::JsonReadError(t.error()));
    s.typing = *t;
    return {};
  };
  // Both fields are optional; a member missing from the file keeps the default it has in `s`.
  auto st = base::read_record(value, {.expecting = "struct Settings"},
                              {base::Field("demo_pace", base::Need::optional, read_pace),
                               base::Field("typing", base::Need::optional, read_typing)});
  if (!st) return std::unexpected(st.error().message());
  return s;
}

}  // namespace

std::string_view demo_pace_text(DemoPace pace) noexcept {
  const auto i = static_cast<std::size_t>(pace);
  // A value outside the enum is written as "normal" instead of reading past the array.
  return i < kPaceTexts.size() ? kPaceTexts[i] : kPaceTexts[1];
}

Settings Settings::load(const fs::path& file) {
  auto bytes = base::read_file(file, std::uint64_t{1} << 20);
  if (!bytes) return {};
  auto tree = base::parse_json(*bytes, {.max_depth = 64, .duplicates = base::DuplicateKeys::keep});
  if (!tree) return {};
  auto s = read_settings(*tree);
  return s ? *s : Settings{};
}

std::string Settings::text() const {
  return fmt::format(
      "{{\n  \"demo_pace\": \"{}\",\n  \"typing\": {{\n    \"octave\": {},\n    \"velocity\": {},\n"
      "    \"quantize\": \"{}\"\n  }}\n}}",
      demo_pace_text(demo_pace), static_cast<int>(typing.octave), static_cast<unsigned>(typing.velocity),
      quantize_text(typing.quantize));
}

std::expected<void, std::string> Settings::save(const fs::path& file) const {
  return replace_through_json_tmp(file, text());
}

std::optional<fs::path> settings_file() {
  auto dir = support_dir();
  if (!dir) return std::nullopt;
  return *dir / "settings.json";
}

}  // namespace tavrin::app
