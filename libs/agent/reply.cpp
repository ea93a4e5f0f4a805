/*
 * Builds the answers that tools give to an agent. An editing tool runs its operations through
 * Work::apply, which changes the scratch project, records what succeeded and gathers warnings,
 * while translate words the failures. Results then pass through done or done_text, which note the
 * host's revision in its log before adding the revision and warnings to the answer. The only state
 * shared here is the process-wide key order flag, read whenever JSON text is written.
 */
#include "agent/reply.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <utility>

#include "agent/host.hpp"
#include "base/numtext.hpp"
#include "base/text.hpp"

namespace tavrin::agent {

namespace {
// Relaxed access is enough because the flag stands alone: no other data is published through it.
std::atomic<bool> g_sorted_keys{false};
}  // namespace

void set_json_key_order(base::KeyOrder order) {
  g_sorted_keys.store(order == base::KeyOrder::sorted, std::memory_order_relaxed);
}

base::KeyOrder json_key_order() {
  return g_sorted_keys.load(std::memory_order_relaxed) ? base::KeyOrder::sorted : base::KeyOrder::stored;
}

std::string agent_json_text(const Json& value, base::JsonStyle style) {
  return base::json_text(value, style, json_key_order());
}

// ---------------------------------------------------------------------------------------------------
// Replies

Reply Reply::error(std::string text) {
  Reply r;
  r.content.emplace_back(TextContent{std::move(text)});
  r.is_error = true;
  return r;
}

// The detail goes only into the text; the structured part carries the message and the revision.
Reply Reply::error_with(const std::string& message, const std::string& detail, std::uint64_t revision) {
  Reply r;
  r.content.emplace_back(TextContent{message + "\n" + detail});
  Json s = Json::object();
  s["error"] = message;
  s["revision"] = revision;
  r.structured = std::move(s);
  r.is_error = true;
  return r;
}

Reply Reply::json(Json value) {
  Reply r;
  // The text has to be written before the next line moves the value away.
  r.content.emplace_back(TextContent{agent_json_text(value)});
  r.structured = std::move(value);
  return r;
}

Reply Reply::text(std::string text) {
  Reply r;
  r.content.emplace_back(TextContent{std::move(text)});
  return r;
}

// The view points into this reply's content and is valid only while that content lives unchanged.
std::string_view Reply::first_text() const {
  for (const auto& c : content)
    if (const auto* t = std::get_if<TextContent>(&c)) return t->text;
  return {};
}

std::string summary(const std::vector<Content>& content) {
  std::string_view text;
  bool image = false;
  bool found = false;
  // The loop does not stop at the first text, because an image may follow it.
  for (const auto& c : content) {
    if (const auto* t = std::get_if<TextContent>(&c)) {
      if (!found) {
        text = t->text;
        found = true;
      }
    } else {
      image = true;
    }
  }
  std::string out;
  std::size_t copied = 0;
  std::size_t pos = 0;
  // The first 160 characters other than line feeds, copied a run at a time.
  std::size_t run = 0;
  // `run` is the start of the bytes not yet copied. For "ab\ncd" the line feed at 2 flushes "ab"
  // and sets run to 3, and the append after the loop adds "cd". Line feeds are skipped without
  // counting towards the 160.
  while (pos < text.size() && copied < 160) {
    const std::size_t start = pos;
    const auto byte = static_cast<unsigned char>(text[pos]);
    // Both branches move pos past the character, so the limit counts characters, not bytes, and
    // the cut falls between two of them.
    const char32_t cp = byte < 0x80 ? (++pos, char32_t{byte}) : base::decode_utf8(text, pos);
    if (cp == U'\n') {
      out.append(text.substr(run, start - run));
      run = pos;
      continue;
    }
    ++copied;
  }
  out.append(text.substr(run, pos - run));
  if (image) return "[图片] " + out;
  return out;
}

// ---------------------------------------------------------------------------------------------------
// Finishing steps

void note_revision(Host& host) {
  auto log = host.revision_log();
  if (!log) return;
  // Most calls read a revision noted already: no copy of the project then.
  if (log->has(host.revision())) return;
  // The number is taken from the copy, not asked of the host again, so the log entry's key belongs
  // to the project stored under it. It is read before the call because the project is moved there.
  model::Project project = host.project();
  std::uint64_t revision = project.revision;
  log->note(revision, std::move(project));
}

namespace {
// Sets `key` in place when present, else appends it.
void set_member(Json& object, const std::string& key, Json value) {
  // Replacing in place keeps the member's position when keys are shown in stored order.
  auto it = object.find(key);
  if (it != object.end())
    *it = std::move(value);
  else
    object.emplace(key, std::move(value));
}
}  // namespace

// A tool's own "revision" or "warnings" member is overwritten. "warnings" is present even when
// empty: [1,2] at revision 7 becomes {"result":[1,2],"revision":7,"warnings":[]}.
Reply done(Host& host, Json value, const std::vector<std::string>& warnings) {
  note_revision(host);
  if (!value.is_object()) {
    Json wrapped = Json::object();
    wrapped["result"] = std::move(value);
    value = std::move(wrapped);
  }
  set_member(value, "revision", host.revision());
  Json list = Json::array();
  for (const auto& w : warnings) list.push_back(w);
  set_member(value, "warnings", std::move(list));
  return Reply::json(std::move(value));
}

Reply done_text(Host& host, ReadResult result) {
  // When JSON is present the text is dropped, and done notes the revision itself.
  if (result.json) return done(host, std::move(*result.json), result.warnings);
  note_revision(host);
  std::string text = std::move(result.text);
  // Text "ok" with warning "w" at revision 7 becomes "ok", "! w" and "[rev 7]" on three lines.
  for (const auto& w : result.warnings) {
    text += "\n! ";
    text += w;
  }
  text += fmt::format("\n[rev {}]", host.revision());
  return Reply::text(std::move(text));
}

// ---------------------------------------------------------------------------------------------------
// Work

std::expected<model::Outcome, Fail> Work::apply(model::Op op) {
  // model::apply consumes its argument, so it gets a copy and the operation as requested is kept
  // for recording.
  model::Op copy = op;
  auto outcome = model::apply(project, std::move(copy));
  if (!outcome) return std::unexpected(Fail{translate(outcome.error(), project)});
  // Reached only after success, so `ops` lists exactly the operations the scratch project has
  // taken, in order.
  ops.push_back(std::move(op));
  for (const auto& w : outcome->warnings) {
    std::string suffix;
    if (w.requested && w.applied)
      suffix =
          fmt::format("（请求 {}，实际 {}）", base::float_text(*w.requested), base::float_text(*w.applied));
    // Going through warn adds the prefix and drops repeats, for instance when many operations hit
    // the same limit.
    warn(fmt::format("{}: {}{}", w.field, w.message, suffix));
  }
  return std::move(*outcome);
}

// Entries are compared with their prefix, so the same text under two prefixes is kept twice.
void Work::warn(std::string_view text) {
  std::string entry = warn_prefix;
  entry += text;
  if (std::find(warnings.begin(), warnings.end(), entry) == warnings.end())
    warnings.push_back(std::move(entry));
}

// ---------------------------------------------------------------------------------------------------
// Error texts

namespace {

// Unlike base::join, gives a placeholder for an empty list, so the text after "现有：" is never
// blank.
std::string join(const std::vector<std::string>& items) {
  if (items.empty()) return "（还没有）";
  return base::join(items, "、");
}

std::string named(std::string_view id, std::string_view name) {
  return fmt::format("{} \"{}\"", id, name);
}

}  // namespace

// What `first` and `second` hold depends on the kind: for NotFound the sort of object and its id,
// for Invalid the subject and the reason. LimitExceeded uses `limit` instead of `second`.
std::string translate(const model::OpError& error, const model::Project& project) {
  using K = model::OpError::Kind;
  switch (error.kind) {
    case K::NotFound: {
      const std::string& kind = error.first;
      const std::string& id = error.second;
      if (kind == "channel") {
        std::vector<std::string> list;
        for (const auto& c : project.channels) list.push_back(named(c->id.text(), c->name));
        return fmt::format("没有{} {}；现有：{}", "通道", id, join(list));
      }
      if (kind == "pattern") {
        std::vector<std::string> list;
        for (const auto& p : project.patterns) list.push_back(named(p->id.text(), p->name));
        return fmt::format("没有{} {}；现有：{}", "Pattern", id, join(list));
      }
      if (kind == "clip") {
        std::vector<std::string> list;
        for (const auto& c : project.playlist.clips) list.push_back(c.id.text());
        return fmt::format("没有{} {}；现有：{}", "片段", id, join(list));
      }
      if (kind == "effect") {
        std::vector<std::string> list;
        // The master is held apart from the track list, so its effects are added separately, after
        // those of the tracks.
        for (const auto& t : project.mixer.tracks)
          for (const auto& slot : t->effects) list.push_back(slot.id.text());
        for (const auto& slot : project.mixer.master->effects) list.push_back(slot.id.text());
        return fmt::format("没有{} {}；现有：{}", "效果", id, join(list));
      }
      // Notes are reported without a list of existing ones, and a kind not handled above appears
      // under its raw name.
      if (kind == "note") return fmt::format("没有{} {}", "音符", id);
      return fmt::format("没有{} {}", kind, id);
    }
    case K::Invalid:
      return fmt::format("{} 不对：{}", error.first, error.second);
    case K::UnknownParam:
      return fmt::format("{} 没有参数 {}；用 get_params 看参数表", error.first, error.second);
    case K::LimitExceeded:
      return fmt::format("{} 太多了，上限是 {}", error.first, error.limit);
  }
  // Reached only if `kind` holds a value that no case handles.
  return fmt::format("{} {}", error.first, error.second);
}

}  // namespace tavrin::agent
