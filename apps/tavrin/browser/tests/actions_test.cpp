// What a sound row does: previews, clicks, the apply target, the context menu, and the delayed search.
#include "browser/actions.hpp"

#include <gtest/gtest.h>

#include "browser/search_delay.hpp"

namespace tavrin::app::browser {
namespace {

using namespace std::chrono_literals;

TEST(SoundRow, AuditionPlaysOneNoteForDrumsAndATriadOtherwise) {
  // 1 second plus 500,000,000 nanoseconds makes 1.5 seconds.
  const PreviewLength one_and_a_half{1, 500'000'000};
  for (SoundCategory c :
       {SoundCategory::Drum, SoundCategory::Preset, SoundCategory::SoundFont, SoundCategory::Synth}) {
    SoundEntry e;
    e.category = c;
    e.instrument = model::Instrument::synth();
    const AuditionRequest r = audition_request(e);
    const std::vector<std::uint8_t> keys =
        c == SoundCategory::Drum ? std::vector<std::uint8_t>{60} : std::vector<std::uint8_t>{60, 64, 67};
    EXPECT_EQ(r.pitches, keys);
    EXPECT_EQ(r.duration.secs, one_and_a_half.secs);
    EXPECT_EQ(r.duration.nanos, one_and_a_half.nanos);
    EXPECT_EQ(r.instrument, e.instrument);
  }
}

TEST(SoundRow, ClicksAndApplyTarget) {
  // Only the second click applies, so a triple click gives audition, apply, audition and applies
  // once.
  EXPECT_EQ(row_click(1), RowClick::Audition);
  EXPECT_EQ(row_click(2), RowClick::Apply);
  EXPECT_EQ(row_click(3), RowClick::Audition);
  const model::ChannelId ch("ch2");
  // A target needs both the flag and a channel; either one missing gives none.
  EXPECT_EQ(apply_target(true, ch), ch);
  EXPECT_EQ(apply_target(false, ch), std::nullopt);
  EXPECT_EQ(apply_target(true, std::nullopt), std::nullopt);
}

TEST(SoundRow, ContextMenu) {
  using A = SoundMenuRow::Action;
  SoundEntry factory;
  factory.id = "factory/Screech";
  const SoundMenu no_channel = sound_menu(factory, false);
  // Comparing whole rows pins order, labels and enabled states at once. Replace is the one row
  // disabled without a channel.
  EXPECT_EQ(no_channel.rows, (std::vector<SoundMenuRow>{{A::Audition, "试听", true},
                                                        {A::Separator, "", true},
                                                        {A::Replace, "换到选中的通道（保留音符）", false},
                                                        {A::AddChannel, "添加为新通道", true}}));
  EXPECT_FALSE(no_channel.manage_preset);
  // Row 2 is Replace, after Audition and the separator.
  EXPECT_TRUE(sound_menu(factory, true).rows[2].enabled);

  SoundEntry user;
  user.id = "user/My Pad/2";
  // Everything after the leading "user/" is the name, further slashes included. The prefix counts
  // only at the start, so "drums/user/x" offers no management.
  EXPECT_EQ(sound_menu(user, true).manage_preset, "My Pad/2");
  user.id = "drums/user/x";
  EXPECT_FALSE(sound_menu(user, true).manage_preset);
}

// The four waits end at 150, 250, 350 and 490 ms. By 360 ms three have run out, yet their texts
// were replaced and must not show up.
TEST(SearchDelay, BurstOfTypingAppliesOnceAfterTheLastKey) {
  ManualClock clock;
  SearchDelay d;
  const Instant t0 = clock.now();
  d.changed("b", t0);
  d.changed("ba", t0 + 100ms);
  d.changed("bas", t0 + 200ms);
  d.changed("bass", t0 + 340ms);
  EXPECT_EQ(d.generation(), 4u);
  EXPECT_EQ(d.due(), t0 + 490ms);
  // The earlier waits have passed, but only the newest one applies.
  EXPECT_FALSE(d.poll(t0 + 360ms));
  EXPECT_FALSE(d.poll(t0 + 489ms));
  EXPECT_EQ(d.query(), "");
  // The deadline itself counts as passed: 489 ms is too early, 490 ms applies.
  EXPECT_TRUE(d.poll(t0 + 490ms));
  EXPECT_EQ(d.query(), "bass");
  EXPECT_FALSE(d.due());
  // The text was used up by the poll above, so a later poll has nothing to apply.
  EXPECT_FALSE(d.poll(t0 + 2s));
}

TEST(SearchDelay, ClearAppliesAtOnceAndDropsThePendingText) {
  SearchDelay d;
  const Instant t0{};
  d.changed("pad", t0);
  // Puts "pad" in effect first, so that clear() has both a query to empty and a pending text to
  // drop.
  ASSERT_TRUE(d.poll(t0 + 150ms));
  d.changed("padx", t0 + 1s);
  d.clear();
  EXPECT_EQ(d.query(), "");
  EXPECT_FALSE(d.due());
  EXPECT_FALSE(d.poll(t0 + 5s));
  EXPECT_EQ(d.query(), "");
  // Two changes and one clear; polling doesn't count.
  EXPECT_EQ(d.generation(), 3u);
}

}  // namespace
}  // namespace tavrin::app::browser
