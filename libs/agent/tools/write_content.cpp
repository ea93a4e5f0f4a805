/*
 * Maps a tool name to its handler and schema by searching a fixed table, and gives nothing for a
 * name that is not in it.
 */
#include "agent/tools/write_content.hpp"

#include "agent/tools/write_edit_notes.hpp"
#include "agent/tools/write_effects.hpp"
#include "agent/tools/write_mixer.hpp"
#include "agent/tools/write_notes.hpp"
#include "agent/tools/write_params.hpp"
#include "agent/tools/write_playlist.hpp"
#include "agent/tools/write_steps.hpp"

namespace tavrin::agent {

std::optional<ToolImpl> content_tool_impl(std::string_view name) {
  struct Entry {
    std::string_view name;
    ToolResult (*handler)(Work&, const Json&);
    Json (*schema)();
  };
  // Each row keeps the three parts of a tool together, so adding one takes a single line. The
  // handlers are plain function pointers, which lets the table be constexpr; they are wrapped only
  // on a match.
  static constexpr Entry kEntries[] = {
      {"set_playlist_track", set_playlist_track, set_playlist_track_schema},
      {"set_mixer", set_mixer, set_mixer_schema},
      {"set_effects", set_effects, set_effects_schema},
      {"set_params", set_params, set_params_schema},
      {"set_steps", set_steps, set_steps_schema},
      {"write_notes", write_notes, write_notes_schema},
      {"edit_notes", edit_notes, edit_notes_schema},
  };
  for (const auto& e : kEntries)
    if (e.name == name) return ToolImpl{WriteHandler(e.handler), std::function<Json()>(e.schema)};
  return std::nullopt;
}

}  // namespace tavrin::agent
