/*
 * Describes the actions the program knows by name and converts between names, enum values and
 * `Action` objects. Global and popup actions share one run of numbers, globals first, and every
 * conversion splits that run at `kGlobalActionCount`. The tables are constants indexed by enum
 * value, so their order is part of the data; nothing here changes at run time. Running an action
 * is left to the handler its row names.
 */
#include "state/actions.hpp"

#include <array>
#include <utility>

namespace tavrin::app {

namespace {

using enum GlobalAction;
using H = HandledBy;

// Each row gives the action, its registered name, the label shown to the user, the default key and
// who handles it. An empty key means no shortcut, and `Escape` has an empty label. A new action
// needs its row at the position of its enum value.
constexpr std::array<GlobalActionSpec, kGlobalActionCount> kGlobal = {{
    {PlayPause, "tavrin::PlayPause", "播放 / 暂停", "space", H::MainWindow},
    {StopTransport, "tavrin::StopTransport", "停止", "", H::MainWindow},
    {ToggleLoop, "tavrin::ToggleLoop", "循环", "", H::MainWindow},
    {ToggleMetronome, "tavrin::ToggleMetronome", "节拍器", "", H::MainWindow},
    {PatternMode, "tavrin::PatternMode", "Pattern 模式", "", H::MainWindow},
    {SongMode, "tavrin::SongMode", "乐曲模式", "", H::MainWindow},
    {ShowChannelRack, "tavrin::ShowChannelRack", "通道架", "cmd-1", H::MainWindow},
    {ShowPianoRoll, "tavrin::ShowPianoRoll", "钢琴卷帘", "cmd-2", H::MainWindow},
    {ShowPlaylist, "tavrin::ShowPlaylist", "播放列表", "cmd-3", H::MainWindow},
    {ShowMixer, "tavrin::ShowMixer", "混音台", "cmd-4", H::MainWindow},
    {DefaultLayout, "tavrin::DefaultLayout", "默认布局", "cmd-0", H::MainWindow},
    {ToggleTypingKeyboard, "tavrin::ToggleTypingKeyboard", "键盘弹琴", "", H::TypingHandlers},
    {ToggleRecordNotes, "tavrin::ToggleRecordNotes", "录制音符", "", H::TypingHandlers},
    {InsertRecentPlayed, "tavrin::InsertRecentPlayed", "把最近弹奏放进钢琴卷帘", "", H::TypingHandlers},
    {NewProject, "tavrin::NewProject", "新建工程", "cmd-n", H::MainWindow},
    {OpenProject, "tavrin::OpenProject", "打开…", "cmd-o", H::MainWindow},
    {OpenExample, "tavrin::OpenExample", "打开示例工程「夜航」", "", H::MainWindow},
    {CloseProject, "tavrin::CloseProject", "关闭工程", "", H::MainWindow},
    {SaveProject, "tavrin::SaveProject", "保存", "cmd-s", H::MainWindow},
    {SaveProjectAs, "tavrin::SaveProjectAs", "另存为…", "cmd-shift-s", H::MainWindow},
    {ExportAudio, "tavrin::ExportAudio", "导出…", "cmd-e", H::MainWindow},
    {Undo, "tavrin::Undo", "撤销", "cmd-z", H::MainWindow},
    {Redo, "tavrin::Redo", "重做", "cmd-shift-z", H::MainWindow},
    {Escape, "tavrin::Escape", "", "escape", H::PanelsThenWindow},
    {Quit, "tavrin::Quit", "退出 Tavrin", "cmd-q", H::WindowOrApplication},
    {DemoPaceOff, "tavrin::DemoPaceOff", "关", "", H::Application},
    {DemoPaceNormal, "tavrin::DemoPaceNormal", "正常", "", H::Application},
    {DemoPaceSlow, "tavrin::DemoPaceSlow", "慢", "", H::Application},
}};

// Indexed by the popup action's value, so the names must stand in the order of `PopupAction`; the
// row check further down covers only `kGlobal`.
constexpr std::array<std::string_view, kPopupActionCount> kPopupNames = {
    "popup_menu::MenuUp",  "popup_menu::MenuDown",    "popup_menu::MenuIn",
    "popup_menu::MenuOut", "popup_menu::MenuConfirm", "popup_menu::MenuCancel",
};

constexpr std::size_t kActionCount = kGlobalActionCount + kPopupActionCount;

// Turns a position in the joint numbering into an action. With the 28 global rows above, position
// 27 is `DemoPaceSlow`, 28 is the first popup action and 29 is "popup_menu::MenuDown".
constexpr Action action_at(std::size_t i) {
  return i < kGlobalActionCount ? Action(static_cast<GlobalAction>(i))
                                : Action(static_cast<PopupAction>(i - kGlobalActionCount));
}

// Expanding the pack builds all elements at once, so `Action` needs no default constructor and the
// array can be a compile-time constant.
template <std::size_t... I>
constexpr std::array<Action, kActionCount> make_all(std::index_sequence<I...>) {
  return {action_at(I)...};
}

constexpr std::array<Action, kActionCount> kAll = make_all(std::make_index_sequence<kActionCount>());

// The table rows must stand in enum order: `global_spec` indexes by the enum value.
constexpr bool rows_in_order() {
  for (std::size_t i = 0; i < kGlobal.size(); ++i) {
    if (static_cast<std::size_t>(kGlobal[i].action) != i) return false;
  }
  return true;
}
// A swapped row, or one left out in the middle, stops the build here instead of giving an action
// another one's name and key.
static_assert(rows_in_order());

}  // namespace

std::span<const GlobalActionSpec> global_actions() noexcept {
  return kGlobal;
}

// There is no range check, so `a` must be a real enumerator.
const GlobalActionSpec& global_spec(GlobalAction a) noexcept {
  return kGlobal[static_cast<std::size_t>(a)];
}

std::string_view Action::name() const noexcept {
  // Values below the split index the global table directly; the rest are shifted down first, so
  // the first popup action reads entry 0.
  if (kind_ < kGlobalActionCount) return kGlobal[kind_].name;
  return kPopupNames[kind_ - kGlobalActionCount];
}

std::optional<GlobalAction> Action::global() const noexcept {
  if (kind_ < kGlobalActionCount) return static_cast<GlobalAction>(kind_);
  return std::nullopt;
}

std::optional<PopupAction> Action::popup() const noexcept {
  if (kind_ < kGlobalActionCount) return std::nullopt;
  return static_cast<PopupAction>(kind_ - kGlobalActionCount);
}

// Compares the full name, prefix and case included, one action after another. An unknown or empty
// name gives none, so callers must handle that.
std::optional<Action> Action::from_name(std::string_view name) noexcept {
  for (const Action& a : kAll) {
    if (a.name() == name) return a;
  }
  return std::nullopt;
}

// No action here takes parameters, so the input is ignored and only the name decides whether this
// succeeds.
std::optional<Action> Action::build(std::string_view name, const base::Json& /*input*/) noexcept {
  return from_name(name);
}

// The span points at static storage and stays valid for the whole run; global actions come first,
// then the popup ones.
std::span<const Action> Action::all() noexcept {
  return kAll;
}

}  // namespace tavrin::app
