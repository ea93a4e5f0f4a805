/*
 * Connects the application's assets, fonts and keys to the toolkit. The order of the bindings
 * carries meaning, so the toolkit's text input keys are slotted into the middle of the
 * application's own list.
 */
#include "widgets/setup.hpp"

#include <string>

#include "state/keymap.hpp"
#include "ui/application.hpp"
#include "ui/keys.hpp"
#include "widgets/assets.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app {

static_assert(kContextInput == ui::kInputContext && kContextModal == ui::kModalContext,
              "the application's key contexts are the toolkit's");

void setup() {
  // The lambda owns its `AppAssets`, so the source does not depend on anything local to this
  // function.
  ui::set_asset_source(
      [assets = AppAssets(assets_dir())](std::string_view path) -> std::expected<std::string, std::string> {
        auto r = assets.load(path);
        if (!r) return std::unexpected(r.error().message());
        return r->value_or(std::string());
      });
  for (const auto& file : font_files(assets_dir() / "fonts")) (void)ui::register_font_file(file.string());
  ui::add_font_substitution(theme::kNumFamily, "Inter");
  ui::add_font_substitution(theme::kTextFamily, "Noto Sans CJK SC");
  ui::set_default_font_family(theme::kTextFamily);
}

void install_key_bindings(ui::Keymap& keymap) {
  const Keymap app = default_keymap();
  bool input_done = false;
  for (const Binding& b : app.bindings()) {
    const bool popup = b.context && *b.context == kContextPopupMenu;
    // The first popup menu binding marks the place for the text input keys, which keeps them after
    // the application's keys and before the menu's; the flag stops a second insertion.
    if (popup && !input_done) {
      ui::bind_text_input_keys(keymap);
      input_done = true;
    }
    std::optional<std::string> action;
    if (b.action) action = std::string(b.action->name());
    std::optional<std::string_view> context;
    if (b.context) context = *b.context;
    (void)keymap.bind(b.keys.text(), action ? std::optional<std::string_view>(*action) : std::nullopt,
                      context);
  }
  // Without any popup menu binding the loop has inserted nothing, so the input keys go last.
  if (!input_done) ui::bind_text_input_keys(keymap);
}

}  // namespace tavrin::app
