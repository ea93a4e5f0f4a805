/*
 * Answers an agent's audio requests in two ways: renders and MIDI bytes are computed from the
 * given project before returning, while play and stop append a command to the shared transport
 * queue and report success at once, before it has been carried out.
 */
#include "agent/app_backend.hpp"

#include "agent/backend.hpp"

namespace tavrin::app {

std::expected<std::shared_ptr<const agent::RenderedAudio>, std::string> AppBackend::render(
    const model::Project& project, const agent::RenderRequest& request, const agent::RenderPlace& place) {
  return agent::render_offline(project, request, assets_, place);
}

std::expected<std::string, std::string> AppBackend::export_midi(
    const model::Project& project, const std::optional<model::PatternId>& pattern) {
  return agent::midi_bytes(project, pattern);
}

std::expected<agent::PlayInfo, std::string> AppBackend::play(
    const model::Project& project, std::optional<std::pair<model::Ticks, model::Ticks>> range,
    const std::optional<model::PatternId>& pattern, bool loop) {
  // An explicit range wins over the pattern's own. Start and length both come from this one span.
  const auto span = range ? *range : agent::play_range_of(project, pattern);
  const double seconds = agent::range_seconds(span, project.tempo_bpm);
  shared_->push_transport(TransportCmd{TransportCmd::Play{pattern, span.first, seconds, loop}});
  return agent::PlayInfo{std::string(kPlaybackWhere), seconds};
}

std::expected<void, std::string> AppBackend::stop() {
  shared_->push_transport(TransportCmd{TransportCmd::Stop{}});
  return {};
}

}  // namespace tavrin::app
