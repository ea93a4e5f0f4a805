// The headless host's save queue (a later snapshot for the same file takes the place of one not yet
// written; files in the order asked; failures reach every caller of the save), and the dispatcher's
// promise under concurrent edits: a reply goes out once the file holds that reply's change.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "base/fsio.hpp"
#include "cli_fixture.hpp"
#include "model/storage.hpp"
#include "tavrin-cli/headless.hpp"
#include "tavrin-cli/save_queue.hpp"

namespace tavrin::agent::cli::testing {
namespace {

model::Project named(const std::string& name, std::uint64_t revision) {
  model::Project p = model::Project::create(name);
  p.revision = revision;
  return p;
}

std::string saved_name(const fs::path& file) {
  auto p = model::storage::load_project(file);
  return p ? p->name : "<" + p.error().message() + ">";
}

// Saves asked for before anyone waits: a run for one file is one write of its latest snapshot, and a
// save for another file keeps its place between them.
TEST(SaveQueue, LaterSnapshotsOfOneFileShareOneWrite) {
  TempHome home;
  const fs::path a = home.root() / "a.tavrin";
  const fs::path b = home.root() / "b.tavrin";
  struct Case {
    std::vector<std::pair<fs::path, std::string>> saves;
    std::size_t writes;
    std::string in_a, in_b;
  };
  const std::vector<Case> cases = {
      {{{a, "one"}}, 1, "one", ""},
      {{{a, "one"}, {a, "two"}, {a, "three"}}, 1, "three", ""},
      {{{a, "one"}, {b, "other"}, {a, "two"}}, 3, "two", "other"},
      {{{a, "one"}, {a, "two"}, {b, "other"}, {b, "last"}}, 2, "two", "last"},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    fs::remove(a, ec);
    fs::remove(b, ec);
    SaveQueue queue;
    std::vector<SaveQueue::Ticket> tickets;
    std::uint64_t revision = 0;
    for (const auto& [file, name] : c.saves) tickets.push_back(queue.submit(file, named(name, ++revision)));
    for (const auto& t : tickets) {
      auto saved = queue.wait(t);
      ASSERT_TRUE(saved) << saved.error().message();
    }
    EXPECT_EQ(queue.writes(), c.writes) << c.saves.size();
    EXPECT_EQ(saved_name(a), c.in_a);
    EXPECT_EQ(c.in_b.empty() ? "" : saved_name(b), c.in_b);
    // Each ticket stands for a snapshot at least as new as the one it was asked with.
    for (std::size_t i = 0; i < tickets.size(); ++i) EXPECT_GE(tickets[i].revision(), i + 1);
  }
}

TEST(SaveQueue, AFailedWriteReachesEveryoneItStoodForAndTheNextOneWrites) {
  TempHome home;
  const fs::path blocker = home.root() / "not-a-folder";
  ASSERT_TRUE(base::write_bytes_atomic(blocker, "x"));
  const fs::path target = blocker / "song.tavrin";
  const fs::path fine = home.root() / "song.tavrin";
  SaveQueue queue;
  auto first = queue.submit(target, named("one", 1));
  auto second = queue.submit(target, named("two", 2));
  auto other = queue.submit(fine, named("three", 3));
  for (const auto* t : {&first, &second}) {
    auto r = queue.wait(*t);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message().find(blocker.string()), std::string::npos) << r.error().message();
  }
  ASSERT_TRUE(queue.wait(other));
  EXPECT_EQ(saved_name(fine), "three");
  EXPECT_EQ(*base::read_file(blocker), "x");
}

// Dropping the queue writes what is still queued.
TEST(SaveQueue, WhatIsQueuedIsWrittenBeforeTheQueueGoes) {
  TempHome home;
  const fs::path file = home.root() / "song.tavrin";
  {
    SaveQueue queue;
    (void)queue.submit(file, named("one", 1));
    (void)queue.submit(file, named("kept", 2));
  }
  EXPECT_EQ(saved_name(file), "kept");
}

// The revision an edit's answer names.
std::uint64_t reply_revision(const Reply& reply) {
  if (reply.structured && reply.structured->contains("revision"))
    return (*reply.structured)["revision"].get<std::uint64_t>();
  const std::string_view text = reply.first_text();
  const auto at = text.rfind("[rev ");
  return at == std::string_view::npos ? 0 : std::stoull(std::string(text.substr(at + 5)));
}

// Editors at once: every successful reply finds the file at that reply's revision or later, and the file
// ends at the last one.
TEST(HeadlessDispatch, EveryReplyFindsItsChangeOnTheDisk) {
  TempHome home;
  ToolsGuard tools;
  const fs::path file = home.root() / "song.tavrin";
  HeadlessDispatch dispatch([&] {
    auto host = headless_host(home.data(), file, HeadlessEnv{false, std::nullopt});
    EXPECT_TRUE(host);
    return std::move(*host);
  }());
  constexpr int kEditors = 6;
  constexpr int kEach = 8;
  std::latch go(kEditors);
  std::vector<std::string> faults(kEditors);
  std::vector<std::thread> editors;
  for (int e = 0; e < kEditors; ++e) {
    editors.emplace_back([&, e] {
      go.arrive_and_wait();
      for (int k = 0; k < kEach; ++k) {
        auto r = dispatch.call_tool("set_project", Json{{"name", fmt::format("e{}k{}", e, k)}});
        if (!r || r->is_error) {
          faults[e] = r ? std::string(r->first_text()) : r.error().message();
          return;
        }
        const std::uint64_t mine = reply_revision(*r);
        auto saved = model::storage::load_project(file);
        if (mine == 0 || !saved || saved->revision < mine) {
          faults[e] =
              fmt::format("reply at revision {} but the file holds {}", mine, saved ? saved->revision : 0);
          return;
        }
      }
    });
  }
  for (auto& t : editors) t.join();
  for (const auto& f : faults) EXPECT_EQ(f, "");
  const auto saved = model::storage::load_project(file);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->revision, *dispatch.revision());
  EXPECT_EQ(saved->name, dispatch.with_host([](HeadlessHost& h) { return h.project().name; }));
}

}  // namespace
}  // namespace tavrin::agent::cli::testing
