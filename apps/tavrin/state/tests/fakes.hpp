// Test doubles: an audio port that records every call, and a temporary home folder.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/app_state.hpp"
#include "state/audio_port.hpp"

namespace tavrin::app::testing {

// Records each port call as a short text ("set_project r3", "set_param 0.5", ...).
class FakePort final : public AudioPort {
 public:
  // Shared so that a test can keep reading the log after the port itself has been moved into the
  // AppState.
  std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();
  // Handed out by each poll until a test changes it, which lets a test decide what the next tick
  // sees.
  AudioStatus next_status;

  // Only the revision is recorded, which is enough to tell which state of the project reached the
  // engine. The empty result means that there are no messages to report.
  std::vector<std::string> set_project(const model::Project& p) override {
    calls->push_back(fmt::format("set_project r{}", p.revision));
    return {};
  }
  void set_pattern(const std::optional<model::PatternId>& p) override {
    calls->push_back("set_pattern " + (p ? p->text() : std::string("none")));
  }
  // Writes the enum's number, so expected texts depend on the order of the TransportMode values:
  // Song appears as 1.
  void set_mode(TransportMode m) override {
    calls->push_back(fmt::format("set_mode {}", static_cast<int>(m)));
  }
  void play(std::optional<std::int64_t>) override { calls->push_back("play"); }
  void stop() override { calls->push_back("stop"); }
  void seek(std::int64_t t) override { calls->push_back(fmt::format("seek {}", t)); }
  void set_loop(bool on) override { calls->push_back(fmt::format("set_loop {}", on)); }
  void set_metronome(bool on) override { calls->push_back(fmt::format("set_metronome {}", on)); }
  void note_on(const model::ChannelId& c, std::uint8_t p, std::uint8_t v) override {
    calls->push_back(fmt::format("note_on {} {} {}", c.text(), p, v));
  }
  void note_off(const model::ChannelId& c, std::uint8_t p) override {
    calls->push_back(fmt::format("note_off {} {}", c.text(), p));
  }
  // Records the parameter name and value but not the channel, for example "set_param gain_db -1".
  // A test that must tell channels apart needs more than this text.
  void set_param(const model::ParamTarget& t, float v) override {
    calls->push_back(fmt::format("set_param {} {}", t.param(), v));
  }
  void audition(const model::Instrument&, const std::vector<std::uint8_t>&, PreviewLength) override {
    calls->push_back("audition");
  }
  void stop_audition() override { calls->push_back("stop_audition"); }
  // Polls are logged as well, so a tick adds an entry and can change what calls->back() returns.
  AudioStatus poll() override {
    calls->push_back("poll");
    return next_status;
  }
};

// How many recorded calls start with `prefix`.
inline std::size_t count_calls(const std::vector<std::string>& calls, std::string_view prefix) {
  // Matching by prefix means that "set_pattern p1" would also count "set_pattern p10"; use a
  // longer prefix where such ids can occur.
  std::size_t n = 0;
  for (const auto& c : calls) n += c.starts_with(prefix) ? 1 : 0;
  return n;
}

// An application state over a FakePort and a ManualClock.
struct StateFixture {
  // Shared with the state, so advancing it in a test moves the time the state works with.
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<std::vector<std::string>> calls;
  // Does not own the port. The state does, so this pointer is valid only while state is alive.
  FakePort* port = nullptr;
  std::unique_ptr<AppState> state;

  explicit StateFixture(model::Project project = model::Project::create("Song")) {
    auto p = std::make_unique<FakePort>();
    // The pointer and the log must be taken before p is moved into the AppState below, since p is
    // empty afterwards.
    port = p.get();
    calls = p->calls;
    state = std::make_unique<AppState>(std::move(project), std::move(p), clock);
  }
};

// A fresh temporary folder; HOME, XDG_DATA_HOME and TAVRIN_HOME point into it while the object lives.
class TempHome {
 public:
  TempHome() {
    // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/tavrin-appstate-XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    EXPECT_NE(made, nullptr);
    root_ = made != nullptr ? std::filesystem::path(made) : std::filesystem::temp_directory_path();
    for (const char* name : {"HOME", "XDG_DATA_HOME", "TAVRIN_HOME"}) {
      const char* old = std::getenv(name);
      // nullopt records that a variable was not set, which differs from being set to an empty
      // text. The destructor uses this to choose between setenv and unsetenv.
      saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    }
    // Only "home" is created. "data" is just named in TAVRIN_HOME, so tests that list the root see
    // "home" as the one entry they did not make.
    std::filesystem::create_directories(root_ / "home");
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("TAVRIN_HOME", (root_ / "data").c_str(), 1);
  }
  ~TempHome() {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    // With an error_code the removal reports a failure instead of throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path home() const { return root_ / "home"; }

 private:
  std::filesystem::path root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace tavrin::app::testing
