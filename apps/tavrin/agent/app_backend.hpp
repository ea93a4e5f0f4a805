// The application's audio back end for agent tools: renders (into files) and MIDI bytes run offline on the
// calling thread (usually a connection thread); playback for the human only queues a `TransportCmd`
// that the window's frame tick carries out on the live transport, so the playhead moves in the editors.
//
// Threads: any thread; `play` and `stop` take only the shared transport lock for one append.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "agent/bridge.hpp"
#include "agent/host.hpp"

namespace tavrin::app {

// Where the human hears an agent's playback.
inline constexpr std::string_view kPlaybackWhere = "Tavrin 的走带（人能看到播放头）";

class AppBackend final : public agent::AudioBackend {
 public:
  AppBackend(std::optional<std::filesystem::path> assets, std::shared_ptr<Shared> shared)
      : assets_(std::move(assets)), shared_(std::move(shared)) {}

  std::string name() const override { return "engine"; }
  std::expected<std::shared_ptr<const agent::RenderedAudio>, std::string> render(
      const model::Project& project, const agent::RenderRequest& request,
      const agent::RenderPlace& place) override;
  std::expected<std::string, std::string> export_midi(
      const model::Project& project, const std::optional<model::PatternId>& pattern) override;
  // Queues the play for the window's next frame; never fails.
  std::expected<agent::PlayInfo, std::string> play(const model::Project& project,
                                                   std::optional<std::pair<model::Ticks, model::Ticks>> range,
                                                   const std::optional<model::PatternId>& pattern,
                                                   bool loop) override;
  std::expected<void, std::string> stop() override;
  std::optional<std::filesystem::path> assets_root() const override { return assets_; }

 private:
  std::optional<std::filesystem::path> assets_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace tavrin::app
