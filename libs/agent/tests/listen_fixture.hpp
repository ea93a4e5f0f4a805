// The listen, export and project-file tools over the in-memory test host: a fake audio back end that
// renders a short tone per used mixer strip (or silence), a host with a temporary output folder and HOME,
// and a call helper that runs later work to its reply.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "agent/backend.hpp"
#include "agent/catalog/catalog.hpp"
#include "agent/kept_audio.hpp"
#include "agent/tests/host_fake.hpp"
#include "agent/tests/presets_temp_home.hpp"
#include "agent/tools/listen.hpp"
#include "agent/tools/listen_tools.hpp"
#include "engine/wav.hpp"

namespace tavrin::agent::testing {

// Makes real frames and passes them to keep_result, so sinks and kept files work as with a true
// render; only the sound is made up. Tests set the public fields before a call to choose the sound
// or a failure, and read the recorded requests and counters after it.
class FakeAudio : public AudioBackend {
 public:
  // At 0 the render still succeeds, but with a warning.
  float level = 0.5f;         // amplitude of every strip's tone
  std::size_t frames = 4800;  // range frames; the tail adds a tenth
  // Returned before any frame is made, so no sink sees anything; compare fail_at_end.
  std::optional<std::string> render_error;
  std::optional<std::string> fail_at_end;  // fails after every sink has had the whole render
  std::optional<std::string> play_error;
  std::optional<std::string> stop_error;
  std::vector<RenderRequest> requests;
  int plays = 0;
  int stops = 0;

  std::string name() const override { return "fake"; }
  std::expected<std::shared_ptr<const RenderedAudio>, std::string> render(const model::Project& project,
                                                                          const RenderRequest& request,
                                                                          const RenderPlace& place) override {
    // Recorded before the error check, so failed renders are listed too.
    requests.push_back(request);
    if (render_error) return std::unexpected(*render_error);
    engine::RenderResult r;
    r.sample_rate = request.sample_rate;
    r.length = frames;
    // With the defaults and a tail this is 4800 + 480 = 5280 frames. The loop below fills only the
    // first 4800, so the tail is silent.
    const std::size_t total = frames + (request.tail == engine::TailMode::None ? 0 : frames / 10);
    r.audio.resize(total);
    std::vector<std::size_t> strips = listen::used_strips(project);
    for (std::size_t s : strips) {
      engine::Stem stem;
      stem.name = project.mixer.tracks[s]->name;
      stem.strip = s;
      stem.audio.resize(total);
      for (std::size_t i = 0; i < frames; ++i) {
        float v = level * static_cast<float>(
                              std::sin(2.0 * 3.14159265358979 * 440.0 * static_cast<double>(i) / 48000.0));
        stem.audio[i] = {v, v};
        // Dividing by the number of strips keeps the mix at level however many there are: two
        // strips give 0.25 + 0.25 = 0.5. Without strips the loop doesn't run, so nothing is
        // divided by zero.
        r.audio[i].left += v / static_cast<float>(strips.size());
        r.audio[i].right += v / static_cast<float>(strips.size());
      }
      // The mix has already taken this strip's samples, so the stem can be moved away.
      if (request.stems) r.stems.push_back(std::move(stem));
    }
    if (strips.empty() || level == 0.0f) r.warnings.push_back("nothing sounds");
    auto kept = keep_result(r, place);
    // Returning the error drops the handle in kept, so a test can expect the cache folder as it
    // was. If keeping failed by itself, that error is returned instead.
    if (kept && fail_at_end) return std::unexpected(*fail_at_end);
    return kept;
  }
  std::expected<std::string, std::string> export_midi(const model::Project&,
                                                      const std::optional<model::PatternId>&) override {
    // The length is given because the text holds NUL bytes, at which a plain literal would end.
    return std::string("MThd\0\0\0\6", 8);
  }
  std::expected<PlayInfo, std::string> play(const model::Project& project,
                                            std::optional<std::pair<model::Ticks, model::Ticks>> range,
                                            const std::optional<model::PatternId>& pattern, bool) override {
    // Counted even when play_error makes the call fail.
    ++plays;
    if (play_error) return std::unexpected(*play_error);
    // Without an explicit range, the length is that of what play_range_of gives for the project
    // and pattern.
    return PlayInfo{name(),
                    range_seconds(range ? *range : play_range_of(project, pattern), project.tempo_bpm)};
  }
  std::expected<void, std::string> stop() override {
    ++stops;
    if (stop_error) return std::unexpected(*stop_error);
    return {};
  }
  std::optional<std::filesystem::path> assets_root() const override { return std::nullopt; }
};

class ListenHost : public FakeHost {
 public:
  // Shared with the tools, so a field changed during a test affects the next call.
  std::shared_ptr<FakeAudio> backend = std::make_shared<FakeAudio>();
  std::filesystem::path out;
  bool blocking = false;

  std::shared_ptr<AudioBackend> audio() override { return backend; }
  std::filesystem::path output_dir() override { return out; }
  bool blocking_playback() override { return blocking; }
};

// What one call answered.
struct Said {
  bool error = false;
  // When set, the work was not run and the fields below keep their defaults.
  bool confirm = false;
  std::string text;
  Json json;  // structured content, null when none
  std::vector<Content> content;
};

// Each test gets a fresh host, a temporary home and a catalogue holding only the tools that
// listen_tool_impl knows. A test usually calls song() and then run().
class ListenTest : public TempHome {
 protected:
  void SetUp() override {
    // Must come first, because root() is used on the next line.
    TempHome::SetUp();
    host.out = root() / "out";
    Catalogue c;
    for (const auto& row : tool_rows()) {
      auto impl = listen_tool_impl(row.name);
      // Rows of other tools have no implementation here and are left out.
      if (!impl) continue;
      auto spec = to_spec(row, *impl);
      ASSERT_TRUE(spec.has_value()) << row.name;
      c.tools.push_back(std::move(*spec));
    }
    // Fixed answers in place of the real views, so replies don't depend on how a project is
    // described.
    c.views.diff_text = [](const model::Project&, const model::Project&) {
      return std::vector<std::string>{};
    };
    c.views.project_overview = [](const model::Project&) { return std::string("overview"); };
    guard_ = std::make_unique<CatalogueGuard>(std::move(c));
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp: the catalogue goes before the home folder.
    guard_.reset();
    TempHome::TearDown();
  }

  // Runs a call to its end on the test's own thread, with later work done at once. The arguments
  // must be valid JSON, since the parse result is used unchecked. A call that asks for
  // confirmation returns without running, and a staged outcome fails the test.
  Said run(std::string_view tool, std::string_view args) {
    auto outcome = call(host, tool, *base::parse_json(args));
    EXPECT_TRUE(outcome.has_value()) << tool;
    Said s;
    if (!outcome) return s;
    Reply reply;
    if (auto* d = std::get_if<Outcome::Done>(&outcome->v))
      reply = d->reply;
    else if (auto* l = std::get_if<Outcome::Later>(&outcome->v))
      reply = l->run();
    else if (std::get_if<Outcome::Confirm>(&outcome->v)) {
      s.confirm = true;
      return s;
    } else {
      ADD_FAILURE() << "staged outcome";
      return s;
    }
    s.error = reply.is_error;
    s.text = std::string(reply.first_text());
    // JSON null stands for a reply without structured content.
    s.json = reply.structured.value_or(Json(nullptr));
    s.content = reply.content;
    return s;
  }

  // One drum channel on insert 1 with steps, a note channel on insert 2, and p1 placed for one bar.
  void song() {
    model::Project& p = host.doc.project;
    model::Channel kick;
    kick.id = model::ChannelId("ch1");
    kick.name = "Kick";
    kick.color = model::Color(0xe9957d);
    kick.mixer_track = 0;
    model::Channel keys;
    keys.id = model::ChannelId("ch2");
    keys.name = "Keys";
    keys.color = model::Color(0x7fabda);
    keys.mixer_track = 1;
    p.channels = {kick, keys};
    model::Pattern& pat = p.pattern_mut(0);
    model::PatternRow drums;
    drums.steps.resize(16);
    // Every fourth of 16 steps, one hit on each beat of the bar.
    for (int i : {0, 4, 8, 12}) drums.steps[static_cast<std::size_t>(i)].on = true;
    pat.rows[kick.id] = drums;
    model::PatternRow melody;
    // The two notes follow each other, 960 ticks each, a quarter of the 3840-tick bar.
    melody.notes.push_back(model::Note{model::NoteId{1}, 60, 0, 960, 100, false});
    melody.notes.push_back(model::Note{model::NoteId{2}, 64, 960, 960, 60, false});
    pat.rows[keys.id] = melody;
    p.playlist.clips.push_back(
        model::PatternClip{model::ClipId("clip1"), model::PatternId("p1"), 0, 0, 3840});
  }

  ListenHost host;

 private:
  std::unique_ptr<CatalogueGuard> guard_;
};

}  // namespace tavrin::agent::testing
