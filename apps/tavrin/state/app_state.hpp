// The one application-wide state of the main window: the open project with its undo history, the
// selection, the transport, the typing keyboard, the file and save state, the status line and the port
// to the audio engine. Every view changes the project only through `edit`, `edit_batch` and `edit_live`.
//
// UI coupling: none. The window wraps the state in its observable entity, calls these operations inside
// an update and notifies observers afterwards; monotonic time comes from the injected Clock; the window's
// 16 ms frame tick calls `tick` (and `autosave_tick`, autosave.cpp).
//
// Threads: the UI thread only. No operation blocks; the engine is reached through the port, the autosave
// files through the autosave writer's thread (autosave.hpp).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/autoplan.hpp"
#include "model/history.hpp"
#include "model/ops.hpp"
#include "model/project.hpp"
#include "model/storage.hpp"
#include "state/audio_port.hpp"
#include "state/autosave.hpp"
#include "state/clock.hpp"
#include "state/sound_entry.hpp"
#include "state/typing.hpp"

namespace tavrin::app {

// The key of one drag: all live edits of the drag carry it.
struct Gesture {
  std::uint64_t key = 0;
  bool operator==(const Gesture&) const = default;
};

// The four editors; an enlarged editor of none is stored as 255.
enum class EditorKind : std::uint8_t { ChannelRack = 0, PianoRoll = 1, Playlist = 2, Mixer = 3 };

struct Selection {
  model::PatternId pattern{"p1"};
  std::optional<model::ChannelId> channel;
};

struct StatusLine {
  std::string text;
  Instant at{};
  bool is_error = false;
};

struct AutoCache {
  model::PatternId pattern;
  std::uint64_t revision = 0;
  TransportMode mode = TransportMode::Pattern;
  std::shared_ptr<const engine::AutoValues> values;
};

// How long a status stays in the status line.
inline constexpr Duration kStatusLifetime = std::chrono::seconds(4);

class AppState {
 public:
  // Builds the state with the initial values; the engine is not touched (see `reset_engine`).
  AppState(model::Project project, std::unique_ptr<AudioPort> audio, std::shared_ptr<Clock> clock,
           std::filesystem::path presets_dir = {});

  // ---- the edit path ----
  std::expected<model::Outcome, model::OpError> edit(model::Op op, std::string label);
  std::expected<void, model::BatchError> edit_batch(std::vector<model::Op> ops, std::string label);
  // One move of a drag; `fast` sends one parameter value to the engine instead of the whole project.
  bool edit_live(model::Op op, std::string label, Gesture gesture,
                 std::optional<std::pair<model::ParamTarget, float>> fast = std::nullopt);
  Gesture begin_gesture();
  // Ends the live gesture, whichever it is (undo, saving, the window's net for a drag that was lost).
  void end_gesture();
  // Ends `g` when it is the live gesture, else changes nothing: a gesture ends only itself.
  void end_gesture(Gesture g);
  // Escape during a drag: drops the drag's undo step and puts the state before it back. True when a live
  // gesture was cancelled.
  bool cancel_gesture();
  // Cancels `g` when it is the live gesture, else changes nothing (another gesture's edits stay).
  bool cancel_gesture(Gesture g);
  // Revalidates the selection and hands the whole project to the engine.
  void changed();
  bool undo();
  bool redo();
  void say_error(std::string text);
  void say(std::string text);  // a status that is not an error

  // ---- selection and sounds ----
  static std::string pattern_label(const std::vector<model::Shared<model::Pattern>>& patterns,
                                   const model::PatternId& id);
  void select_pattern(const model::PatternId& id);
  std::optional<model::ChannelId> add_channel(std::string name, model::Instrument instrument);
  std::optional<model::ChannelId> apply_sound(const SoundEntry& sound,
                                              const std::optional<model::ChannelId>& target);

  // ---- playhead ----
  std::optional<model::Ticks> pattern_position() const;
  std::optional<model::Ticks> heard_pattern_position(Instant at) const;
  std::vector<std::pair<model::ParamTarget, float>> automated_now();
  // Length in ticks of the current pattern (or the first when the current id is unknown), at least 1.
  model::Ticks current_pattern_length() const;

  // ---- engine and frame tick ----
  // Resets the engine: stop, mode, pattern, loop, metronome, the whole project, seek 0.
  void reset_engine();
  // The frame tick's share: polls the engine, stores its status and transport (the position only while
  // playing), forgets touched parameters and the recording take while stopped, and clears a status
  // older than 4 seconds. True when something the window shows changed: the output device, the playing
  // flag, the bar:beat or sixteenth step of the playhead (frame.hpp), or the status expired.
  bool tick(Instant now);

  // ---- transport and layout (transport.cpp); the transport bar's controls and the window actions
  // run the same operations ----
  // Playing: stop where the engine is. Else: play from `position`, which becomes the play start.
  void play_pause();
  // Back to the play start; when already stopped there, to tick 0.
  void stop_transport();
  void toggle_loop();
  void toggle_metronome();
  // Only when `m` differs from the mode: switch and go back to tick 0, without stopping playback.
  void set_transport_mode(TransportMode m);
  // Note recording on or off; turning it off ends the current take.
  void toggle_record_notes();

  // ---- files (files.cpp) ----
  void load(model::Project project, std::optional<std::filesystem::path> path);
  std::expected<void, model::storage::StorageError> save_to(const std::filesystem::path& path);
  // The one rule of work that would be lost, read by the unsaved-changes guard and the autosave: the
  // document differs from its file when its content (everything but the revision) is not the content
  // last loaded from or saved to its file. Undo and redo that come back to that content make it the
  // file's again. A new project (and the example song) holds nothing to lose until it is changed, so its
  // content as loaded counts as its file's; a recovered copy is work in no file and differs until it is
  // saved (`mark_unsaved`).
  bool differs_from_file() const;
  bool has_unsaved_changes() const { return differs_from_file(); }
  // What the title and the save state say: the work is in its file. A project with no file is not
  // saved, even untouched (though quitting or replacing it loses nothing).
  bool is_saved() const { return path.has_value() && !differs_from_file(); }
  // The open work is in no file: it counts as unsaved until it is saved.
  void mark_unsaved();
  // The autosave document file of the open document inside `folder` (recent.cpp): the file's stem and a
  // hash of its full path ("Song-1a2b3c4d.autosave.tavrin"), or for untitled work the project name and
  // this session's id, so no two projects or sessions share one autosave.
  std::filesystem::path autosave_path(const std::filesystem::path& folder) const;
  // Hands a copy of the project to the autosave writer when it changed since the last save or autosave
  // and differs from its file; true when it did. The copy becomes one of the document's own autosaves.
  bool hand_autosave(const std::filesystem::path& folder);
  // `hand_autosave`, then waits for the writer: true when the copy was written. Errors leave the
  // revision marks alone.
  bool write_autosave(const std::filesystem::path& folder);
  // The frame tick's autosave: at most every `autosave_period`, counted from construction or the previous
  // firing; the period restarts whether or not a copy is handed over. A clock reading earlier than the
  // stamp waits. Never waits for the disk.
  bool autosave_tick(Instant now, const std::filesystem::path& folder);
  // Takes the writer's finished copies (the frame tick's share): a failed one puts `autosaved_revision`
  // back, so the next firing tries again, and says so in the status line. Gives the copies taken.
  std::vector<AutosaveDone> collect_autosaves();
  // Deletes autosave files with their companions through the writer (after the copies queued before).
  // `wait`: until they are gone.
  void discard_autosave_files(std::vector<std::filesystem::path> files, bool wait);
  // Waits for the writer's queue, then `collect_autosaves` (saving, quitting, tests).
  std::vector<AutosaveDone> finish_autosaves();
  AutosaveWriter& autosave_writer();

  // ---- typing keyboard (typing.cpp) ----
  void set_typing_keyboard(bool on);
  // The window's key-down: true when the key stroke is consumed.
  bool typing_key_down(std::string_view key);
  void typing_key_up_at(std::string_view key, Instant at);
  void release_typed_notes();
  // Puts the recently played notes into the current pattern as one undo step, growing the pattern to
  // fit (at most 64 bars unless it is longer already), and shows the piano roll.
  void insert_recent_played();

  const model::Project& project() const { return doc.project; }
  AudioPort& audio() { return *audio_; }
  Clock& clock() { return *clock_; }

  // ---- fields ----
  model::Document doc;                          // the project and its history (limits 500 entries, 256 MiB)
  std::optional<std::uint64_t> saved_revision;  // the revision last loaded from or saved to the file
  std::optional<Gesture> live_gesture;
  std::optional<Gesture> cancelled_gesture;
  Typing typing;
  std::optional<model::ParamTarget> lane_target;
  Selection selection;
  // Raised each time the follow of an agent's edit selects a channel in the channel rack: the rack brings
  // the selected channel's row into view whenever the count has moved since its last layout.
  std::uint64_t rack_reveals = 0;
  AudioStatus audio_status;
  std::filesystem::path presets_dir;
  std::vector<model::ParamTarget> touched_params;
  std::optional<std::filesystem::path> path;
  std::optional<std::string> save_error;
  std::optional<StatusLine> status;
  std::optional<std::filesystem::path> settings_path;
  std::optional<AutoCache> auto_cache;
  Instant last_poll{};
  model::Ticks position = 0;
  model::Ticks play_start = 0;
  // A stop (or pause) was sent and the engine has not yet reported that it stopped: statuses that still
  // say "playing" are older than the stop and move nothing.
  bool stop_pending = false;
  TransportMode mode = TransportMode::Pattern;
  bool playing = false;
  bool loop_on = true;
  bool metronome = false;
  std::uint64_t autosaved_revision = 0;
  std::uint64_t gesture_counter = 0;
  std::uint64_t selected_notes = 0;
  bool engine_stale = false;
  std::optional<EditorKind> expanded_editor;
  std::optional<Instant> last_autosave;
  Duration autosave_period = std::chrono::seconds(30);
  // The one thread that writes and deletes autosave files; made with the first use (tests put one with
  // their own file layer here).
  std::unique_ptr<AutosaveWriter> autosaver;
  // Names the autosave of untitled work: random per state, so other sessions never write over it.
  std::string autosave_session;
  // The autosave files this process wrote for the open document, and a recovered copy it took over;
  // saving and "不保存" delete only these. `load` starts a new list.
  std::vector<std::filesystem::path> own_autosaves;

 private:
  void set_status(std::string text, bool is_error);
  // Steps shared by end_gesture, undo, redo and save_to.
  void finish_live_gesture();
  void select_defaults();
  // The content the file holds (none: the work is in no file); see `differs_from_file`.
  void set_file_content(std::optional<model::Project> content);

  std::optional<model::Project> file_content_;
  // `differs_from_file` at a revision: the revision rises with every change of the project.
  mutable std::optional<std::pair<std::uint64_t, bool>> differs_at_;
  // Copies handed to the writer and not yet collected: their revision and `autosaved_revision` before.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> autosaves_in_flight_;

  std::unique_ptr<AudioPort> audio_;
  std::shared_ptr<Clock> clock_;
};

// Pattern length in ticks: length_bars × numerator × (3840 / max(denominator, 1)), at least 1.
model::Ticks pattern_length_ticks(const model::Pattern& pattern, const model::Meter& meter);

}  // namespace tavrin::app
