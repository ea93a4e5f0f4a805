/*
 * Holds the fixed data behind render_drums: the groove table, the aliases that lead from a typed
 * style name to a table entry, and the fill patterns. Step strings stay text here and are parsed
 * by the renderer. Aliases refer to the table by index, so the two must be changed together. Table
 * and patterns are static and never modified, so the spans, pointers and references handed out
 * stay valid while the program runs.
 */
#include "theory/drum_templates.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "base/text.hpp"

namespace tavrin::theory::drums {

namespace {

const std::vector<DrumTemplate>& table() {
  // Entries are filled by position: name, label, rows, variants, tempo low and high, swing low and
  // high, swing grid. Add new ones at the end, since inserting one shifts the indices kAliases
  // uses. Closed and open hats may share a step, as on step 2 of house counted from 0;
  // rows_to_notes then mutes the closed one. render_drums compares the name "trap" to choose the
  // automatic fill.
  static const std::vector<DrumTemplate> t = {
      {"house",
       "house",
       {{"K", "x...x...x...x..."},
        {"C", "....x.......x..."},
        {"H", "x.x.x.x.x.x.x.x."},
        {"O", "..x...x...x...x."}},
       {},
       115,
       130,
       500,
       560,
       480},
      {"techno",
       "techno",
       {{"K", "x...x...x...x..."},
        {"C", "....x.......x..."},
        {"H", "xxXxxxXxxxXxxxXx"},
        {"O", "..x...x...x...x."}},
       {},
       120,
       150,
       500,
       500,
       480},
      {"disco",
       "disco",
       {{"K", "x...x...x...x..."},
        {"S", "....x.......x..."},
        {"H", "xx.xxx.xxx.xxx.x"},
        {"O", "..x...x...x...x."}},
       {},
       110,
       130,
       500,
       500,
       480},
      {"boom_bap",
       "boom bap",
       {{"K", "x.....x.x......."}, {"S", "....x.......x..."}, {"H", "x.x.x.x.x.x.x.x."}},
       {{"alt_kick", "K", "x......x..x..g.."}},
       85,
       95,
       580,
       660,
       480},
      {"lofi",
       "lo-fi",
       {{"K", "x......x.x......"}, {"S", "....x.......x..."}, {"H", "x.x.x.x.x.x.x.x."}},
       {},
       70,
       90,
       580,
       660,
       480},
      {"trap",
       "trap",
       {{"K", "x.....x......x.."},
        {"C", "........x......."},
        {"H", "x.x.x.3.x.x.x.24"},
        {"O", "..............x."}},
       {{"alt_kick", "K", "x..x......x...x."}, {"alt_hat", "H", "x.xxx.x.3.x.x.4."}},
       130,
       160,
       500,
       500,
       480},
      {"funk",
       "funk",
       {{"K", "x.x...x...x..x.."},
        {"S", "....X..g.g.gX..g"},
        {"H", "xxxxxxx.xxxxx.xx"},
        {"O", ".......x.....x.."}},
       {},
       95,
       115,
       500,
       580,
       480},
      {"rock",
       "rock 8 拍",
       {{"K", "x.......x.x....."}, {"S", "....x.......x..."}, {"H", "x.x.x.x.x.x.x.x."}},
       {{"alt_kick", "K", "x.....x.x......."}},
       100,
       140,
       500,
       500,
       480},
      {"dnb",
       "drum and bass（two-step）",
       {{"K", "x.........x....."}, {"S", "....x.......x..."}, {"H", "x.x.x.x.x.x.x.x."}},
       {{"ghost_snare", "S", "....x..g.g..x..."}, {"busy_hat", "H", "x.xxx.x.x.xxx.x."}},
       160,
       180,
       500,
       500,
       480},
      {"reggaeton",
       "reggaeton dembow",
       {{"K", "x...x...x...x..."}, {"S", "...x..x....x..x."}, {"H", "x.x.x.x.x.x.x.x."}},
       {},
       85,
       100,
       500,
       500,
       480},
      {"uk_garage_2step",
       "UK garage 2-step",
       {{"K", "x.........x....."},
        {"S", "....x.......x..."},
        {"H", "x.xx.xx.x.xx.xx."},
        {"O", "..x...........x."}},
       {{"alt_kick", "K", "x......x..x....."}},
       130,
       138,
       580,
       660,
       480},
      {"uk_garage_4x4",
       "UK garage 4x4",
       {{"K", "x...x...x...x..."}, {"C", "....x.......x..."}, {"H", "..x...x...x...x."}},
       {},
       130,
       138,
       580,
       660,
       480},
      {"half_time",
       "half-time（dubstep、慢速 trap 的骨架）",
       {{"K", "x.........x....."}, {"S", "........x......."}, {"H", "x.x.x.x.x.x.x.x."}},
       {},
       135,
       145,
       500,
       500,
       480},
  };
  return t;
}

// The alias must be stored in the form drum_template produces, lower case with underscores, or it
// can never match. The index counts entries of table() from 0.
struct Alias {
  std::string_view alias;
  std::size_t index;
};
// The size must equal the number of entries. Too many do not compile; too few leave elements with
// an empty alias and index 0, and a blank style would then find house instead of nothing.
constexpr std::array<Alias, 41> kAliases{{
    {"house", 0},
    {"deep_house", 0},
    {"tech_house", 0},
    {"techno", 1},
    {"disco", 2},
    {"boom_bap", 3},
    {"boombap", 3},
    {"hiphop", 3},
    {"hip_hop", 3},
    {"lofi", 4},
    {"lo_fi", 4},
    {"lofi_hiphop", 4},
    {"lo_fi_hip_hop", 4},
    {"trap", 5},
    {"funk", 6},
    {"rock", 7},
    {"rock8", 7},
    {"rock_8", 7},
    {"pop", 7},
    {"dnb", 8},
    {"d&b", 8},
    {"jungle", 8},
    {"drum_n_bass", 8},
    {"drum_and_bass", 8},
    {"two_step", 8},
    {"reggaeton", 9},
    {"dembow", 9},
    {"reggaeton_dembow", 9},
    {"uk_garage_2step", 10},
    {"uk_garage", 10},
    {"garage", 10},
    {"ukg", 10},
    {"2step", 10},
    {"2_step", 10},
    {"uk_garage_4x4", 11},
    {"uk_garage_4_4", 11},
    {"garage_4x4", 11},
    {"4x4", 11},
    {"half_time", 12},
    {"halftime", 12},
    {"dubstep", 12},
}};

}  // namespace

std::span<const DrumTemplate> drum_templates() {
  return table();
}

const DrumTemplate* drum_template(std::string_view style) {
  // "Lo-Fi Hip Hop" becomes "lo_fi_hip_hop" and finds index 4. Characters are replaced one by one
  // and runs are not merged, so two spaces between words give two underscores and no match.
  std::string key = base::to_lower(base::trim(style));
  std::replace(key.begin(), key.end(), ' ', '_');
  std::replace(key.begin(), key.end(), '-', '_');
  for (const auto& a : kAliases)
    if (a.alias == key) return &table()[a.index];
  // An unknown style yields null, which render_drums turns into an error listing the template
  // names.
  return nullptr;
}

std::span<const std::string_view> fill_kind_names() {
  // In the order of the FillKind enumerators, so a name's position equals the value of its kind;
  // keep both in step.
  static constexpr std::array<std::string_view, 5> kNames{"auto", "snare_roll", "toms_down", "snare_triplet",
                                                          "trap_hats"};
  return kNames;
}

const FillPattern& fill_pattern(FillKind kind) {
  // The kick is neither cleared nor written, so it plays on under the roll. render_drums later
  // replaces the snare velocities with a rising ramp.
  static const FillPattern kSnareRoll{8, {"H", "O", "P", "RD"}, {{"S", "........xxxxxxxX"}}};
  // Two steps on each tom, falling through notes 50, 47 and 43, then two on the snare.
  static const FillPattern kToms{8,
                                 {"H", "O", "P", "RD"},
                                 {{"T1", "........xx......"},
                                  {"T2", "..........xx...."},
                                  {"T3", "............xx.."},
                                  {"S", "..............xx"}}};
  // Strikes on steps 12, 14 and 15. The dot at 13 is copied as a rest and silences a snare the
  // groove has there.
  static const FillPattern kTriplet{12, {"H", "O", "P", "RD"}, {{"S", "............x.xx"}}};
  // The open hat has to be cleared because it would mute the closed hats on its steps. The last
  // four steps hold 3 + 3 + 4 + 4 = 14 strikes.
  static const FillPattern kTrapHats{12, {"O"}, {{"H", "x.x.x.x.x.x.3344"}}};
  // There is no default, so compilers can warn when a new kind is left out.
  switch (kind) {
    case FillKind::TomsDown:
      return kToms;
    case FillKind::SnareTriplet:
      return kTriplet;
    case FillKind::TrapHats:
      return kTrapHats;
    case FillKind::Auto:
    case FillKind::SnareRoll:
      break;
  }
  return kSnareRoll;
}

// Decides which rows thin may strip of ordinary hits, not just ghosts. The match is
// case-sensitive, so a row named "h" does not count.
bool hat_like(std::string_view n) {
  return n == "H" || n == "O" || n == "P" || n == "RD";
}

}  // namespace tavrin::theory::drums
