// The process-wide agent demo pace and the path of "settings.json" it is saved to. Start-up reads the
// file once (`load_pace_at_startup`); the three menu actions call `set_pace`.
//
// Threads: the UI thread writes; the pace is one byte read without locking anywhere. The path slot has
// its own lock, held only while the path is stored or copied.
#pragma once

#include <filesystem>
#include <optional>

#include "state/menus.hpp"

namespace tavrin::app {

DemoPace current_pace() noexcept;
// Sets the pace for the rest of the run and, when the settings path is known, writes it into the file
// (the typing part as the file holds it); a failed write is dropped.
void set_pace(DemoPace pace);
// The settings path slot.
std::optional<std::filesystem::path> settings_path_slot();
void set_settings_path_slot(std::filesystem::path path);
// Start-up: with a data folder, the pace from its settings file and the path into the slot; without
// one nothing changes.
void load_pace_at_startup(const std::optional<std::filesystem::path>& settings_file);

}  // namespace tavrin::app
