/*
 * Three changes to the link and the document, with no drawing. The strip's buttons call the first
 * two; the third runs every frame with a timestamp its caller keeps between calls. Each returns
 * early when it finds nothing to act on.
 */
#include "agent_panel/actions.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>

namespace tavrin::app::agent_panel {

void toggle_pause(AgentLink& link) {
  if (!link.conn) return;
  agent::Gate& gate = link.conn->shared->gate;
  if (gate.is_paused())
    gate.resume();  // wakes every waiting call
  else
    gate.pause();
}

void undo_agent_edits(AppState& state, AgentLink& link) {
  state.end_gesture();  // also hands a pending project to the engine
  auto r = state.doc.undo_ai_run(false);
  if (!r) {
    if (r.error().kind == model::UndoAiError::Kind::LaterHuman) link.undo_blocked = r.error().later_human;
    return;
  }
  state.changed();
  link.marks.clear();
  std::string labels;
  for (const auto& step : *r) {
    if (!labels.empty()) labels += "、";
    labels += step.label;
  }
  state.say(fmt::format("已撤销 AI 的 {} 步修改：{}", r->size(), labels));
  (void)link.log.settle(state.doc.history);
  link.push_log(fmt::format("你撤销了 AI 的 {} 步修改", r->size()), false, LogTone::Ok);
  if (link.activity.kind == Activity::Kind::Done) link.activity = Activity::idle();
}

bool expire_confirm(AppState& state, AgentLink& link, std::optional<Instant>& since) {
  if (!link.pending) {
    since.reset();
    return false;
  }
  const Instant now = state.clock().now();
  // The first call that sees a confirmation only starts its clock. If that was at 0 s, a call at
  // 60 s passes and one at exactly 120 s refuses.
  if (!since) {
    since = now;
    return false;
  }
  if (now - *since < kConfirmLimit) return false;
  // Moved out before the reset, because the description and the reply channel are still used once
  // `pending` is empty.
  PendingConfirm p = std::move(*link.pending);
  link.pending.reset();
  since.reset();
  link.push_log(fmt::format("没有人回应，已拒绝：{}", p.request.description), false, LogTone::Failed);
  (void)p.reply.send(Answer{Answer::Ready{agent::Reply::error(
      fmt::format("等了 120 秒没有人回应：{}。这次没有写文件。", p.request.description))}});
  return true;
}

}  // namespace tavrin::app::agent_panel
