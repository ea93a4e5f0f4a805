/*
 * Upgrades a JSON project document one format version at a time, with step_from choosing the
 * function for a given version. The real work is in to_v4, which first finds a free clip number,
 * then turns the automation lanes into clips, and last stores the advanced clip counter. Documents
 * without a playlist object or an automation array pass through it unchanged.
 */
#include "model/migrate.hpp"

#include <algorithm>

#include "base/numtext.hpp"

namespace tavrin::model::migrate {

namespace {

// Sets `key` in `obj`: replaced in its place when present, appended otherwise.
void set_member(Json& obj, const std::string& key, Json value) {
  auto it = obj.find(key);
  if (it != obj.end()) {
    *it = std::move(value);
  } else {
    obj[key] = std::move(value);
  }
}

}  // namespace

std::expected<void, std::string> to_v2(Json&) {
  return {};
}
std::expected<void, std::string> to_v3(Json&) {
  return {};
}

std::expected<void, std::string> to_v4(Json& doc) {
  if (!doc.is_object()) return {};
  auto pl = doc.find("playlist");
  if (pl == doc.end() || !pl->is_object()) return {};
  auto autom = pl->find("automation");
  if (autom == pl->end() || !autom->is_array()) return {};

  Json lanes = std::move(*autom);

  std::uint64_t a = 1;
  if (auto ids = doc.find("ids"); ids != doc.end() && ids->is_object()) {
    if (auto c = ids->find("clip"); c != ids->end() && c->is_number_unsigned()) a = c->get<std::uint64_t>();
  }
  std::uint64_t b = 1;
  if (auto clips = pl->find("clips"); clips != pl->end() && clips->is_array()) {
    for (const auto& clip : *clips) {
      if (!clip.is_object()) continue;
      auto id = clip.find("id");
      if (id == clip.end() || !id->is_string()) continue;
      const auto& text = id->get_ref<const std::string&>();
      if (text.rfind("clip", 0) != 0) continue;
      // The largest 64-bit number is skipped because adding 1 to it would wrap to 0.
      if (auto k = base::parse_u64(std::string_view(text).substr(4)); k && *k != UINT64_MAX)
        b = std::max(b, *k + 1);
    }
  }
  // Starts past both the stored counter and the highest numbered clip, so new ids cannot collide
  // with existing ones: with a counter of 5 and a clip "clip7", numbering starts at 8.
  std::uint64_t n = std::max(a, b);

  for (auto& lane : lanes) {
    if (!lane.is_object()) return std::unexpected(std::string("an automation lane is not an object"));
    bool any = false;
    std::int64_t latest = 0;
    if (auto pts = lane.find("points"); pts != lane.end() && pts->is_array()) {
      for (const auto& p : *pts) {
        if (!p.is_object()) continue;
        auto at = p.find("at");
        if (at == p.end() || !at->is_number_integer()) continue;
        std::int64_t v;
        if (at->is_number_unsigned()) {
          auto u = at->get<std::uint64_t>();
          v = u > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(u);
        } else {
          v = at->get<std::int64_t>();
        }
        // The first position replaces the initial 0, so a lane with only negative positions keeps
        // its true latest one.
        latest = any ? std::max(latest, v) : v;
        any = true;
      }
    }
    std::int64_t length = 3840;
    if (any) {
      // (latest + 3839) / 3840 truncating toward zero, at least one bar; saturates for absurd positions.
      std::int64_t bars = latest > INT64_MAX - 3839 ? INT64_MAX / 3840 : (latest + 3839) / 3840;
      // A last point at 3840 gives 1 bar and one at 3841 gives 2. A last point at 0 or before
      // gives 0 or less, which is raised to 1 here.
      bars = std::max<std::int64_t>(bars, 1);
      length = bars > INT64_MAX / 3840 ? INT64_MAX / 3840 * 3840 : bars * 3840;
    }
    set_member(lane, "id", "clip" + std::to_string(n));
    set_member(lane, "track", 0);
    set_member(lane, "start", 0);
    set_member(lane, "length", length);
    set_member(lane, "enabled", false);
    ++n;
  }
  (*pl)["automation"] = std::move(lanes);

  // The counter is written only when it moved, so a document with no lanes and an up-to-date
  // counter gains no "ids" member.
  if (n != a) {
    auto ids = doc.find("ids");
    if (ids == doc.end() || !ids->is_object()) {
      set_member(doc, "ids", Json::object());
      // Looked up again because adding a member to an ordered_json object can move its storage and
      // invalidate iterators.
      ids = doc.find("ids");
    }
    set_member(*ids, "clip", n);
  }
  return {};
}

// The current version falls to the default case, so a new format version needs a new case here as
// well as a higher kCurrentVersion.
Step step_from(std::uint32_t version) {
  switch (version) {
    case 1:
      return &to_v2;
    case 2:
      return &to_v3;
    case 3:
      return &to_v4;
    default:
      return nullptr;
  }
}

}  // namespace tavrin::model::migrate
