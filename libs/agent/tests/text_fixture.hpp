// Small projects for the text-view tests, built field by field so that each test shows what it sets.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/json_read.hpp"
#include "model/project.hpp"

namespace tavrin::agent::testing {

// Short builders for the model's channels, instruments, notes, rows, clips and markers, used by
// the test projects and by single tests. Each returns a fresh value that the caller puts into a
// project, and the defaults cover what a test leaves out: strip 0, velocity 100, no slide, a
// section marker.
inline model::Channel make_channel(std::string id, std::string name, model::Instrument instrument,
                                   std::size_t mixer_track = 0) {
  model::Channel c;
  c.id = model::ChannelId(std::move(id));
  c.name = std::move(name);
  c.instrument = std::move(instrument);
  c.mixer_track = mixer_track;
  return c;
}

inline model::Instrument drum(std::string_view name) {
  // The string_view is turned into a string before joining; "kick" gives "factory:drums/kick".
  return model::Instrument::Sampler{.sample_ref = "factory:drums/" + std::string(name), .params = {}};
}

inline model::Instrument synth(std::string preset) {
  return model::Instrument::SynthPatch{.preset = std::move(preset), .params = {}};
}

inline model::Instrument gm_program(std::uint16_t bank, std::uint8_t program) {
  return model::Instrument::SoundFont{
      .sf_ref = "factory:soundfonts/GeneralUser-GS", .bank = bank, .program = program, .params = {}};
}

inline model::Note note(std::uint64_t id, model::Pitch pitch, model::Ticks start, model::Ticks length,
                        std::uint8_t velocity = 100, bool slide = false) {
  // Filled by position, so the order must follow the fields of model::Note.
  return model::Note{model::NoteId(id), pitch, start, length, velocity, slide};
}

// A row of `count` steps, those at the given indexes on with `velocity`.
inline model::PatternRow step_row(std::size_t count, const std::vector<std::size_t>& on,
                                  std::uint8_t velocity = 100) {
  model::PatternRow row;
  row.steps.resize(count);
  // at() throws for an index of count or more, so a mistyped step stops the test instead of
  // writing outside the row.
  for (std::size_t i : on) row.steps.at(i) = model::Step{true, velocity};
  return row;
}

inline model::PatternClip clip(std::string id, std::string pattern, std::size_t track, model::Ticks start,
                               model::Ticks length) {
  return model::PatternClip{model::ClipId(std::move(id)), model::PatternId(std::move(pattern)), track, start,
                            length};
}

inline model::Marker marker(model::Ticks at, std::string name, std::uint32_t rgb,
                            model::MarkerKind kind = model::MarkerKind::Section) {
  return model::Marker{at, std::move(name), model::Color(rgb), kind};
}

// Hands out the project's own pattern, so writes through the reference change p.
inline model::Pattern& pattern(model::Project& p, std::size_t i) {
  return p.pattern_mut(i);
}

}  // namespace tavrin::agent::testing
