// The JSON form of an edit operation: {"op": tag, then each field of the operation in declaration
// order}, absent optional fields as null, nested records in their document forms with floats widened
// to 64 bits (a 32-bit 0.1 prints as 0.10000000149011612) and non-finite floats as null. Operations are
// only ever written this way, never read. Any thread; never fails.
#pragma once

#include <nlohmann/json.hpp>

#include "model/ops.hpp"

namespace tavrin::model {

nlohmann::ordered_json op_json(const Op& op);

nlohmann::ordered_json note_spec_json(const NoteSpec& note);
nlohmann::ordered_json note_edit_json(const NoteEdit& edit);
nlohmann::ordered_json note_filter_json(const NoteFilter& filter);
nlohmann::ordered_json note_action_json(const NoteAction& action);

}  // namespace tavrin::model
