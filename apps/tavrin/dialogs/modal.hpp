// The one look of the shell's dialogs: a dimmed scrim over the whole window holding a centred card,
// labelled form rows, single-line text fields, a primary and a secondary button and a close cross.
// Each function builds one element for the current frame; none keeps state or attaches a click
// handler: the dialog that uses them adds its own handlers and keeps its own state.
//
// Every element given an id is also marked under it in the bounds registry.
//
// Threads: the UI thread.
#pragma once

#include <string>

#include "ui/element.hpp"
#include "ui/entity.hpp"
#include "ui/text_input.hpp"

namespace tavrin::app::shell::modal {

// The scrim "modal-{id}" as large as the viewport with the card (marked `id`) of exactly `w` × `h`. The
// scrim is a modal layer: it takes the keyboard when the dialog opens (unless a field in it already has
// it) and keys never reach what lies behind it.
ui::Element modal(const std::string& id, ui::Element content, float w, float h, float viewport_w,
                  float viewport_h);
// A 44 px row: the label in a box `label_w` wide, then the content taking the rest.
ui::Element form_row(std::string label, ui::Element content, float label_w);
// A 28 px field `w` wide: the text input when `editable`, else `read_only` in the numeric face; a red
// border when `invalid`.
ui::Element text_field(const std::string& id, const ui::Entity<ui::TextInput>& input, bool invalid,
                       bool editable, std::string read_only, float w);
ui::Element primary(const std::string& id, std::string label, bool enabled, float w, float h);
ui::Element secondary(const std::string& id, std::string label, bool enabled, float w, float h);
// The 28 px close cross.
ui::Element close_x(const std::string& id);

}  // namespace tavrin::app::shell::modal
