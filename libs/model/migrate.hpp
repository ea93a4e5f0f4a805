// Format migration of project documents while they are still plain JSON. Any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>

namespace tavrin::model::migrate {

using Json = nlohmann::ordered_json;

// Current project format version.
inline constexpr std::uint32_t kCurrentVersion = 4;

// Version 1 to 2 and 2 to 3 leave the document as it is.
std::expected<void, std::string> to_v2(Json& doc);
std::expected<void, std::string> to_v3(Json& doc);
// Version 3 to 4: the song-level automation lanes become disabled playlist automation clips.
std::expected<void, std::string> to_v4(Json& doc);

// The step that starts at `version`, or null when there is none (version 0, or current and above).
using Step = std::expected<void, std::string> (*)(Json&);
Step step_from(std::uint32_t version);

}  // namespace tavrin::model::migrate
