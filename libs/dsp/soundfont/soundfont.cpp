/*
 * Parses a SoundFont 2 file, from memory or an open file descriptor, into instruments and presets
 * whose regions carry a full set of generator values. Both entry points build a BinaryReader and
 * hand it to one routine, which reads the INFO, sdta and pdta lists in that fixed order. The
 * reader's position is the only state the parsing steps share, so each must leave it just after
 * what it consumed. The pdta records are first kept as flat lists, then joined by index:
 * generators into zones, zones into instruments, instruments into presets. The first error ends
 * the parse, and no partial result is returned.
 */
#include "dsp/soundfont/soundfont.hpp"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "fmt/format.h"

namespace tavrin::dsp::corvane {

namespace {

using Fail = std::unexpected<SoundFontError>;

// Kind 0 covers bytes that could not be had (short data or a failed read); the positive kinds
// reject content that was read but breaks the format.
SoundFontError err(int kind, std::string text) {
  return SoundFontError{kind, std::move(text)};
}
SoundFontError eof() {
  return err(0, "failed to fill whole buffer");
}

// A four-character chunk identifier; bytes outside 32..126 show as '?'.
struct FourCC {
  // Not zero-terminated, so the comparison and the conversion to text both state the length of 4;
  // the string given to `is` must have at least four characters.
  char c[4];
  bool is(const char* s) const { return std::memcmp(c, s, 4) == 0; }
  std::string text() const { return std::string(c, 4); }
};

// Little-endian reads over the file's bytes, counting what was taken. Every read checks the bytes left
// before anything is allocated. The bytes are either all in memory or read from an open file through a
// small window (a take of more than the window widens it for that take; a take's bytes stay valid until
// the next take); the sample data goes straight from the file into its vector, so a file's bytes are
// never held whole beside what is parsed from them.
class BinaryReader {
 public:
  // Memory mode: fd_ keeps its -1, which is what every read tests to choose its source.
  explicit BinaryReader(std::span<const std::uint8_t> b) : b_(b), size_(b.size()) {}
  // File mode: the descriptor must be non-negative and stay open while the reader is used; it is
  // not closed here. Offsets count from the start of the file.
  BinaryReader(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  std::uint64_t left() const { return size_ - pos_; }
  std::uint64_t pos() const { return pos_; }

  // Hands out a pointer, not a copy. In file mode it points into the window, which the next take
  // may refill or reallocate, so callers must pick out their values first. A failed take leaves
  // the position where it was.
  std::expected<const std::uint8_t*, SoundFontError> take(std::uint64_t n) {
    if (left() < n) return Fail(eof());
    if (fd_ < 0) {
      const std::uint8_t* p = b_.data() + pos_;
      pos_ += n;
      return p;
    }
    // The window starts empty, so the first take fills it. With a window covering 0 to 65,535 and
    // the position at 65,530, a 20-byte take would end at 65,550, so the window is reloaded from
    // 65,530 and the taken bytes lie in one piece.
    if (pos_ < window_at_ || pos_ + n > window_at_ + window_.size()) {
      // Reads ahead a whole window even for two bytes, so that small fields don't cost a system
      // call each, but never past the declared size, which read_at would report as a short file.
      const std::uint64_t want = std::min(left(), std::max<std::uint64_t>(n, kWindow));
      window_.resize(static_cast<std::size_t>(want));
      if (auto r = read_at(window_.data(), want, pos_); !r) {
        // The buffer may be partly overwritten by now; emptying it keeps a later take from serving
        // those bytes as the old window.
        window_.clear();
        return Fail(r.error());
      }
      window_at_ = pos_;
    }
    const std::uint8_t* p = window_.data() + (pos_ - window_at_);
    pos_ += n;
    return p;
  }
  // `count` 16-bit samples into `out`.
  std::expected<void, SoundFontError> samples(std::uint64_t count, std::vector<std::int16_t>& out) {
    // Dividing what is left, instead of doubling the count, cannot overflow, and it comes before
    // the resize so that a false length cannot cause a huge allocation.
    if (left() / 2 < count) return Fail(eof());
    out.resize(static_cast<std::size_t>(count));
    if (fd_ < 0) {
      const std::uint8_t* p = b_.data() + pos_;
      for (std::size_t i = 0; i < out.size(); ++i) {
        // Low byte first: bytes 0x34 0x12 give 0x1234. Going through the unsigned type lets 0xFF
        // 0xFF become -1.
        out[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[2 * i] | (p[2 * i + 1] << 8)));
      }
    } else {
      // Bypasses the window, which stays valid because it is keyed by file offset; the next take
      // refills it if the position has moved beyond it.
      if (auto r = read_at(out.data(), 2 * count, pos_); !r) return Fail(r.error());
      // The file's bytes were copied as they are, which is already right on a little-endian
      // machine; others must swap each sample.
      if constexpr (std::endian::native == std::endian::big) {
        for (auto& v : out) v = static_cast<std::int16_t>(std::byteswap(static_cast<std::uint16_t>(v)));
      }
    }
    pos_ += 2 * count;
    return {};
  }
  std::expected<std::uint16_t, SoundFontError> u16() {
    auto p = take(2);
    if (!p) return Fail(p.error());
    return static_cast<std::uint16_t>((*p)[0] | ((*p)[1] << 8));
  }
  std::expected<std::uint32_t, SoundFontError> u32() {
    auto p = take(4);
    if (!p) return Fail(p.error());
    const std::uint8_t* q = *p;
    return static_cast<std::uint32_t>(q[0]) | (static_cast<std::uint32_t>(q[1]) << 8) |
           (static_cast<std::uint32_t>(q[2]) << 16) | (static_cast<std::uint32_t>(q[3]) << 24);
  }
  std::expected<FourCC, SoundFontError> fourcc() {
    auto p = take(4);
    if (!p) return Fail(p.error());
    FourCC f;
    for (int i = 0; i < 4; ++i) {
      const std::uint8_t ch = (*p)[i];
      f.c[i] = (ch >= 32 && ch <= 126) ? static_cast<char>(ch) : '?';
    }
    return f;
  }
  // Exactly n bytes; the text ends at the first zero byte; other bytes outside 9..126 become '?'.
  std::expected<std::string, SoundFontError> read_fixed_length_string(std::uint64_t n) {
    // All n bytes are consumed even when the text ends early, so the fields after a padded name
    // are read from their right place.
    auto p = take(n);
    if (!p) return Fail(p.error());
    std::string s;
    for (std::uint64_t i = 0; i < n; ++i) {
      const std::uint8_t ch = (*p)[i];
      if (ch == 0) break;
      s.push_back((ch >= 9 && ch <= 126) ? static_cast<char>(ch) : '?');
    }
    return s;
  }
  std::expected<void, SoundFontError> discard_data(std::uint64_t n) {
    if (left() < n) return Fail(eof());
    // Only the position moves; nothing is read, so skipping a large chunk costs nothing in file
    // mode.
    pos_ += n;
    return {};
  }

 private:
  static constexpr std::uint64_t kWindow = 64 * 1024;

  // Exactly `n` bytes of the file from `at`; a file that ends sooner (it shrank) fails as a short one.
  std::expected<void, SoundFontError> read_at(void* to, std::uint64_t n, std::uint64_t at) const {
    auto* p = static_cast<std::uint8_t*>(to);
    while (n > 0) {
      // pread may deliver less than asked, hence the loop, and the cap keeps a single request to 1
      // GiB. It takes an explicit offset and leaves the descriptor's own file position alone.
      const ssize_t got = ::pread(fd_, p, static_cast<std::size_t>(std::min<std::uint64_t>(n, 1u << 30)),
                                  static_cast<off_t>(at));
      if (got < 0) {
        // A signal interrupted the call before any byte arrived; the same range is asked for
        // again.
        if (errno == EINTR) continue;
        return Fail(err(0, std::strerror(errno)));
      }
      if (got == 0) return Fail(eof());
      p += got;
      at += static_cast<std::uint64_t>(got);
      n -= static_cast<std::uint64_t>(got);
    }
    return {};
  }

  std::span<const std::uint8_t> b_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::uint64_t pos_ = 0;
  std::vector<std::uint8_t> window_;
  // File offset of window_[0]; it means something only while the window is not empty.
  std::uint64_t window_at_ = 0;
};

// Declares `var` with the value moved out of the expected, or returns its error from the enclosing
// function. It expands to several statements, so it needs a braced scope and a name not yet used
// there.
#define SF_TRY(var, expr)                     \
  auto var##_r = (expr);                      \
  if (!var##_r) return Fail(var##_r.error()); \
  auto var = std::move(*var##_r)

// For calls whose value is not needed; the do-while makes it a single statement.
#define SF_TRY_VOID(expr)             \
  do {                                \
    auto r_ = (expr);                 \
    if (!r_) return Fail(r_.error()); \
  } while (0)

// "LIST" with its size and type; returns the size.
std::expected<std::uint32_t, SoundFontError> read_list_header(BinaryReader& r, const char* type) {
  SF_TRY(id, r.fourcc());
  if (!id.is("LIST")) return Fail(err(3, "the LIST chunk was not found"));
  SF_TRY(size, r.u32());
  SF_TRY(t, r.fourcc());
  if (!t.is(type)) {
    return Fail(err(4, fmt::format("the type of the LIST chunk must be '{}', but was '{}'", type, t.text())));
  }
  return size;
}

// Also used for unknown chunks in the sdta and pdta lists, with the same kind and text.
SoundFontError unknown_id(const FourCC& id) {
  return err(5, fmt::format("the INFO list contains an unknown ID '{}'", id.text()));
}

std::expected<SoundFontInfo, SoundFontError> read_info(BinaryReader& r) {
  SF_TRY(size, read_list_header(r, "INFO"));
  // The list's size includes the four type bytes already read, so counting starts before them. A
  // size of 100 leaves 96 bytes of sub-chunks, and the loop stops at the first chunk boundary at
  // or past 100.
  const std::uint64_t origin = r.pos() - 4;  // the list type counts
  SoundFontInfo info;
  while (r.pos() - origin < size) {
    SF_TRY(id, r.fourcc());
    SF_TRY(len, r.u32());
    if (id.is("ifil") || id.is("iver")) {
      SF_TRY(major, r.u16());
      SF_TRY(minor, r.u16());
      if (id.is("ifil")) {
        info.version_major = major;
        info.version_minor = minor;
      } else {
        info.rom_version_major = major;
        info.rom_version_minor = minor;
      }
      continue;
    }
    std::string* target = nullptr;
    if (id.is("isng"))
      target = &info.target_sound_engine;
    else if (id.is("INAM"))
      target = &info.bank_name;
    else if (id.is("irom"))
      target = &info.rom_name;
    else if (id.is("ICRD"))
      target = &info.creation_date;
    else if (id.is("IENG"))
      target = &info.author;
    else if (id.is("IPRD"))
      target = &info.target_product;
    else if (id.is("ICOP"))
      target = &info.copyright;
    else if (id.is("ICMT"))
      target = &info.comments;
    else if (id.is("ISFT"))
      target = &info.tools;
    // An unrecognised ID is an error, not something to skip, so a new INFO field has to be added
    // to the chain above.
    if (target == nullptr) return Fail(unknown_id(id));
    SF_TRY(text, r.read_fixed_length_string(len));
    *target = std::move(text);
  }
  return info;
}

// Yields the 16-bit samples only; an sm24 chunk, which holds the extra low bytes of 24-bit audio,
// is skipped.
std::expected<std::vector<std::int16_t>, SoundFontError> read_sample_data(BinaryReader& r) {
  SF_TRY(size, read_list_header(r, "sdta"));
  const std::uint64_t origin = r.pos() - 4;
  // Four bytes are just the list type, so there is no room for a chunk.
  if (size <= 4) return Fail(err(6, "no valid sample data was found"));
  std::optional<std::vector<std::int16_t>> samples;
  while (r.pos() - origin < size) {
    SF_TRY(id, r.fourcc());
    SF_TRY(len, r.u32());
    if (id.is("smpl")) {
      // A second smpl chunk is refused, as is an odd length, which would end in half a sample.
      if (samples || len % 2 != 0) return Fail(err(7, "the sample data chunk is invalid"));
      std::vector<std::int16_t> v;
      SF_TRY_VOID(r.samples(len / 2, v));
      samples = std::move(v);
    } else if (id.is("sm24")) {
      SF_TRY_VOID(r.discard_data(len));
    } else {
      return Fail(unknown_id(id));
    }
  }
  // Two samples are the least that the four-byte test below can look at.
  if (!samples || samples->size() < 2) return Fail(err(6, "no valid sample data was found"));
  const auto& s = *samples;
  // Rebuilds the first four bytes of the data. SoundFont 3 keeps Ogg streams here, and "OggS" read
  // as samples is 0x674F, 0x5367; without this test compressed data would play as noise.
  const std::uint8_t head[4] = {
      static_cast<std::uint8_t>(s[0] & 0xFF), static_cast<std::uint8_t>((s[0] >> 8) & 0xFF),
      static_cast<std::uint8_t>(s[1] & 0xFF), static_cast<std::uint8_t>((s[1] >> 8) & 0xFF)};
  if (std::memcmp(head, "OggS", 4) == 0) return Fail(err(8, "SoundFont3 is not yet supported"));
  return std::move(*samples);
}

// One phdr record. The bag numbers index the zones, and last_bag is inclusive; it is worked out
// from the next record.
struct PresetInfo {
  std::string name;
  std::uint16_t patch = 0, bank = 0;
  std::int64_t first_bag = 0, last_bag = 0;
  std::uint32_t library = 0, genre = 0, morphology = 0;
};
struct InstrumentInfo {
  std::string name;
  std::int64_t first_bag = 0, last_bag = 0;
};
// Where a zone's generators and modulators begin and how many there are. The signed 64-bit fields
// let a count go negative when the file's indices run backwards.
struct ZoneInfo {
  std::int64_t first_gen = 0, first_mod = 0, gen_count = 0, mod_count = 0;
};
// One setting: a generator number and its raw 16-bit amount, whose meaning (signed number, index
// or pair of bytes) depends on the type.
struct Generator {
  std::uint16_t type = 0;
  std::int16_t value = 0;
};
struct Zone {
  std::vector<Generator> generators;
};

// The pdta lists as read, before they are joined. Each is optional because the sub-chunks may come
// in any order; a repeated one replaces the earlier.
struct Parameters {
  std::optional<std::vector<PresetInfo>> phdr;
  std::optional<std::vector<ZoneInfo>> pbag, ibag;
  std::optional<std::vector<Generator>> pgen, igen;
  std::optional<std::vector<InstrumentInfo>> inst;
  std::optional<std::vector<SampleHeader>> shdr;
};

std::expected<std::vector<ZoneInfo>, SoundFontError> read_zone_infos(BinaryReader& r, std::uint32_t len) {
  if (len == 0 || len % 4 != 0) return Fail(err(19, "the zone list is invalid"));
  std::vector<ZoneInfo> v(len / 4);
  for (auto& z : v) {
    SF_TRY(g, r.u16());
    SF_TRY(m, r.u16());
    z.first_gen = g;
    z.first_mod = m;
  }
  // Each count is the distance to the next record's start: starts 0, 5, 12 give counts 5 and 7.
  // The last record exists only to end the one before it and keeps zero counts.
  for (std::size_t i = 0; i + 1 < v.size(); ++i) {
    v[i].gen_count = v[i + 1].first_gen - v[i].first_gen;
    v[i].mod_count = v[i + 1].first_mod - v[i].first_mod;
  }
  return v;
}

std::expected<std::vector<Generator>, SoundFontError> read_generators(BinaryReader& r, std::uint32_t len) {
  if (len == 0 || len % 4 != 0) return Fail(err(21, "the generator list is invalid"));
  std::vector<Generator> v(len / 4);
  for (auto& g : v) {
    SF_TRY(t, r.u16());
    SF_TRY(val, r.u16());
    g.type = t;
    g.value = static_cast<std::int16_t>(val);
  }
  v.pop_back();  // the terminal record
  return v;
}

std::expected<Parameters, SoundFontError> read_parameters(BinaryReader& r) {
  SF_TRY(size, read_list_header(r, "pdta"));
  const std::uint64_t origin = r.pos() - 4;
  if (size <= 4) return Fail(err(9, "the 'PHDR' sub-chunk was not found"));
  Parameters p;
  while (r.pos() - origin < size) {
    SF_TRY(id, r.fourcc());
    SF_TRY(len, r.u32());
    // Every record list is checked against the bytes left before it is allocated.
    if (len > r.left()) return Fail(eof());
    if (id.is("phdr")) {
      // A record is 38 bytes: a 20-byte name, three 16-bit and three 32-bit fields.
      if (len == 0 || len % 38 != 0) return Fail(err(10, "the preset list is invalid"));
      std::vector<PresetInfo> v(len / 38);
      for (auto& pi : v) {
        SF_TRY(name, r.read_fixed_length_string(20));
        SF_TRY(patch, r.u16());
        SF_TRY(bank, r.u16());
        SF_TRY(bag, r.u16());
        SF_TRY(lib, r.u32());
        SF_TRY(genre, r.u32());
        SF_TRY(morph, r.u32());
        pi = PresetInfo{std::move(name), patch, bank, bag, 0, lib, genre, morph};
      }
      // First bags 0, 2, 5 give the ranges 0..1 and 2..4. Two equal starts give a last below the
      // first, which zones_of later reports as having no zone. The terminal record stays in the
      // list.
      for (std::size_t i = 0; i + 1 < v.size(); ++i) v[i].last_bag = v[i + 1].first_bag - 1;
      p.phdr = std::move(v);
    } else if (id.is("pbag") || id.is("ibag")) {
      SF_TRY(v, read_zone_infos(r, len));
      (id.is("pbag") ? p.pbag : p.ibag) = std::move(v);
    } else if (id.is("pmod") || id.is("imod")) {
      SF_TRY_VOID(r.discard_data(len));
    } else if (id.is("pgen") || id.is("igen")) {
      SF_TRY(v, read_generators(r, len));
      (id.is("pgen") ? p.pgen : p.igen) = std::move(v);
    } else if (id.is("inst")) {
      if (len == 0 || len % 22 != 0) return Fail(err(14, "the instrument list is invalid"));
      std::vector<InstrumentInfo> v(len / 22);
      for (auto& ii : v) {
        SF_TRY(name, r.read_fixed_length_string(20));
        SF_TRY(bag, r.u16());
        ii = InstrumentInfo{std::move(name), bag, 0};
      }
      for (std::size_t i = 0; i + 1 < v.size(); ++i) v[i].last_bag = v[i + 1].first_bag - 1;
      p.inst = std::move(v);
    } else if (id.is("shdr")) {
      if (len == 0 || len % 46 != 0) return Fail(err(18, "the sample header list is invalid"));
      std::vector<SampleHeader> v(len / 46);
      for (auto& h : v) {
        SF_TRY(name, r.read_fixed_length_string(20));
        SF_TRY(start, r.u32());
        SF_TRY(end, r.u32());
        SF_TRY(ls, r.u32());
        SF_TRY(le, r.u32());
        SF_TRY(rate, r.u32());
        SF_TRY(tail, r.take(2));
        const std::uint8_t pitch = tail[0];
        const auto correction = static_cast<std::int8_t>(tail[1]);  // before the next take moves the window
        SF_TRY(link, r.u16());
        SF_TRY(type, r.u16());
        h = SampleHeader{std::move(name),
                         static_cast<std::int32_t>(start),
                         static_cast<std::int32_t>(end),
                         static_cast<std::int32_t>(ls),
                         static_cast<std::int32_t>(le),
                         static_cast<std::int32_t>(rate),
                         pitch,
                         correction,
                         link,
                         type};
      }
      // Drops the terminal record, so the valid sample IDs are exactly those below the list's
      // size.
      v.pop_back();
      p.shdr = std::move(v);
    } else {
      return Fail(unknown_id(id));
    }
  }
  // Tested only after the whole list has been read, since the order is free. Past this point all
  // seven optionals hold a value and may be dereferenced.
  if (!p.phdr) return Fail(err(9, "the 'PHDR' sub-chunk was not found"));
  if (!p.pbag) return Fail(err(9, "the 'PBAG' sub-chunk was not found"));
  if (!p.pgen) return Fail(err(9, "the 'PGEN' sub-chunk was not found"));
  if (!p.inst) return Fail(err(9, "the 'INST' sub-chunk was not found"));
  if (!p.ibag) return Fail(err(9, "the 'IBAG' sub-chunk was not found"));
  if (!p.igen) return Fail(err(9, "the 'IGEN' sub-chunk was not found"));
  if (!p.shdr) return Fail(err(9, "the 'SHDR' sub-chunk was not found"));
  return p;
}

// Copies each zone's run of generators out of the flat list. The result has one entry less than
// `infos`, whose last record is the terminal one.
std::expected<std::vector<Zone>, SoundFontError> create_zones(const std::vector<ZoneInfo>& infos,
                                                              const std::vector<Generator>& gens) {
  if (infos.size() < 2) return Fail(err(20, "no valid zone was found"));
  std::vector<Zone> zones(infos.size() - 1);
  for (std::size_t i = 0; i + 1 < infos.size(); ++i) {
    const ZoneInfo& z = infos[i];
    // The zone stays in place, empty, instead of being dropped: bag numbers index this vector
    // directly, and removing one would shift all that follow.
    if (z.gen_count <= 0) continue;
    // `gens` no longer holds its terminal record, so a zone reaching into that record is refused
    // too.
    if (z.first_gen + z.gen_count > static_cast<std::int64_t>(gens.size())) {
      return Fail(err(21, "the generator list is invalid"));
    }
    zones[i].generators.assign(gens.begin() + z.first_gen, gens.begin() + z.first_gen + z.gen_count);
  }
  return zones;
}

// Overwrites the values the zone names and leaves the others; when a type occurs twice the later
// one wins. Types beyond the array are ignored, which keeps the index in bounds.
void apply(Generators& g, const Zone& z) {
  for (const Generator& x : z.generators) {
    if (x.type < gen::kCount) g[x.type] = x.value;
  }
}

// A range packs its low bound in the low byte and its high bound in the high byte, so this is 0 to
// 127.
constexpr std::int16_t kFullRange = static_cast<std::int16_t>(127 << 8);

// Values for generators that neither zone sets. The cutoff of 13500 cents is about 19.9 kHz,
// -12000 timecents is 2^-10 s (about 1 ms), the two -1 entries mean no override, and a scale
// tuning of 100 is one semitone per key.
Generators instrument_defaults() {
  Generators g{};
  g[gen::InitialFilterFc] = 13500;
  for (auto i : {gen::DelayModEnv, gen::AttackModEnv, gen::HoldModEnv, gen::DecayModEnv, gen::ReleaseModEnv,
                 gen::DelayVolEnv, gen::AttackVolEnv, gen::HoldVolEnv, gen::DecayVolEnv, gen::ReleaseVolEnv,
                 gen::DelayModLfo, gen::DelayVibLfo}) {
    g[i] = -12000;
  }
  g[gen::KeyRange] = kFullRange;
  g[gen::VelRange] = kFullRange;
  g[gen::Keynum] = -1;
  g[gen::OverridingRootKey] = -1;
  g[gen::ScaleTuning] = 100;
  return g;
}

// Zeros apart from the ranges: in the SoundFont format preset generators are offsets added to the
// instrument's values, so zero changes nothing.
Generators preset_defaults() {
  Generators g{};
  g[gen::KeyRange] = kFullRange;
  g[gen::VelRange] = kFullRange;
  return g;
}

// The zones of one instrument or preset, checked against the zone list.
std::expected<std::span<const Zone>, SoundFontError> zones_of(const std::vector<Zone>& zones,
                                                              std::int64_t first, std::int64_t last,
                                                              int no_zone_kind,
                                                              const std::string& no_zone_text) {
  // An empty range gets the caller's own error. What passes has at least one zone, which is why
  // the callers may use front() unchecked.
  if (last < first) return Fail(err(no_zone_kind, no_zone_text));
  if (first < 0 || last >= static_cast<std::int64_t>(zones.size()))
    return Fail(err(19, "the zone list is invalid"));
  return std::span<const Zone>(zones).subspan(static_cast<std::size_t>(first),
                                              static_cast<std::size_t>(last - first + 1));
}

// A zone that names its sample or instrument does so in its last generator. A first zone that
// doesn't is the global one, whose settings serve as defaults for the zones after it.
bool is_global(const Zone& first, std::uint16_t terminal_generator) {
  return first.generators.empty() || first.generators.back().type != terminal_generator;
}

// Each record but the terminal one yields one instrument, even if a global zone is all it has,
// because presets refer to instruments by position.
std::expected<std::vector<Instrument>, SoundFontError> create_instruments(
    const std::vector<InstrumentInfo>& infos, const std::vector<Zone>& zones,
    const std::vector<SampleHeader>& samples) {
  if (infos.size() < 2) return Fail(err(17, "no valid instrument was found"));
  std::vector<Instrument> out;
  out.reserve(infos.size() - 1);
  for (std::size_t id = 0; id + 1 < infos.size(); ++id) {
    const InstrumentInfo& info = infos[id];
    SF_TRY(zs, zones_of(zones, info.first_bag, info.last_bag, 16,
                        fmt::format("the instrument with the ID '{}' has no zone", id)));
    Instrument inst;
    inst.name = info.name;
    const Zone* global = nullptr;
    if (is_global(zs.front(), gen::SampleId)) {
      global = &zs.front();
      zs = zs.subspan(1);
    }
    for (const Zone& z : zs) {
      InstrumentRegion region;
      // The order sets the precedence: built-in defaults, then the global zone, then the zone
      // itself.
      region.gens = instrument_defaults();
      if (global) apply(region.gens, *global);
      apply(region.gens, z);
      // IDs above 32767 are stored as negative amounts; the cast restores them, so -25536 is 40000
      // again.
      const std::uint16_t sample_id = static_cast<std::uint16_t>(region.gens[gen::SampleId]);
      if (sample_id >= samples.size()) {
        return Fail(err(15, fmt::format("the instrument with the ID '{}' contains an invalid sample ID '{}'",
                                        id, sample_id)));
      }
      const SampleHeader& s = samples[sample_id];
      // The header's addresses are copied unadjusted; sample_span adds the zone's address offsets
      // when they are needed.
      region.sample_start = s.start;
      region.sample_end = s.end;
      region.sample_start_loop = s.start_loop;
      region.sample_end_loop = s.end_loop;
      region.sample_rate = s.sample_rate;
      region.original_pitch = s.original_pitch;
      region.pitch_correction = s.pitch_correction;
      inst.regions.push_back(region);
    }
    out.push_back(std::move(inst));
  }
  return out;
}

// Follows the same steps as create_instruments, with the instrument number as the closing
// generator. `instrument_count` must be the final number of instruments, since every region's
// number is checked against it.
std::expected<std::vector<Preset>, SoundFontError> create_presets(const std::vector<PresetInfo>& infos,
                                                                  const std::vector<Zone>& zones,
                                                                  std::size_t instrument_count) {
  if (infos.size() < 2) return Fail(err(13, "no valid preset was found"));
  std::vector<Preset> out;
  out.reserve(infos.size() - 1);
  for (std::size_t id = 0; id + 1 < infos.size(); ++id) {
    const PresetInfo& info = infos[id];
    SF_TRY(zs, zones_of(zones, info.first_bag, info.last_bag, 12,
                        fmt::format("the preset with the ID '{}' has no zone", id)));
    Preset preset;
    preset.name = info.name;
    preset.patch = info.patch;
    preset.bank = info.bank;
    preset.library = static_cast<std::int32_t>(info.library);
    preset.genre = static_cast<std::int32_t>(info.genre);
    preset.morphology = static_cast<std::int32_t>(info.morphology);
    const Zone* global = nullptr;
    if (is_global(zs.front(), gen::Instrument)) {
      global = &zs.front();
      zs = zs.subspan(1);
    }
    for (const Zone& z : zs) {
      PresetRegion region;
      region.gens = preset_defaults();
      if (global) apply(region.gens, *global);
      apply(region.gens, z);
      const std::uint16_t inst = static_cast<std::uint16_t>(region.gens[gen::Instrument]);
      if (inst >= instrument_count) {
        return Fail(err(
            11, fmt::format("the preset with the ID '{}' contains an invalid instrument ID '{}'", id, inst)));
      }
      region.instrument = inst;
      preset.regions.push_back(region);
    }
    out.push_back(std::move(preset));
  }
  return out;
}

// Checks the spans with their offsets applied, because generators can push a good header out of
// the data. The end and the loop end must be below the sample count, so with 1000 samples the
// highest end allowed is 999.
bool sanity_check(const SoundFont& sf) {
  const auto count = static_cast<std::int64_t>(sf.wave_data.size());
  for (const Instrument& inst : sf.instruments) {
    for (const InstrumentRegion& r : inst.regions) {
      const SampleSpan s = sample_span(r);
      if (s.start < 0 || s.loop_start < 0) return false;
      if (s.end >= count || s.loop_end >= count) return false;
      if (s.start >= s.end) return false;
    }
  }
  return true;
}

}  // namespace

// Positions in the wave data, in samples, after the region's address offsets.
SampleSpan sample_span(const InstrumentRegion& r) noexcept {
  const auto& g = r.gens;
  // Coarse offsets count in steps of 32768 samples: fine 100 with coarse 2 gives 65636. The 64-bit
  // sum keeps large offsets from wrapping before they can be range-checked.
  const auto off = [&](int fine, int coarse) {
    return static_cast<std::int64_t>(g[fine]) + 32768 * static_cast<std::int64_t>(g[coarse]);
  };
  return SampleSpan{
      r.sample_start + off(gen::StartAddrsOffset, gen::StartAddrsCoarseOffset),
      r.sample_end + off(gen::EndAddrsOffset, gen::EndAddrsCoarseOffset),
      r.sample_start_loop + off(gen::StartloopAddrsOffset, gen::StartloopAddrsCoarseOffset),
      r.sample_end_loop + off(gen::EndloopAddrsOffset, gen::EndloopAddrsCoarseOffset),
  };
}

namespace {

std::expected<SoundFont, SoundFontError> read_all(BinaryReader& r) {
  SF_TRY(riff, r.fourcc());
  if (!riff.is("RIFF")) return Fail(err(1, "the RIFF chunk was not found"));
  // The declared RIFF size is read past and not used; the reader's own size bounds every read.
  SF_TRY_VOID(r.u32());
  SF_TRY(form, r.fourcc());
  if (!form.is("sfbk")) {
    return Fail(err(2, fmt::format("the type of the RIFF chunk must be 'sfbk', but was '{}'", form.text())));
  }
  SoundFont sf;
  SF_TRY(info, read_info(r));
  sf.info = std::move(info);
  SF_TRY(wave, read_sample_data(r));
  sf.wave_data = std::move(wave);
  SF_TRY(params, read_parameters(r));
  // Instruments must be built before presets, which need their count, and both before the headers
  // and lists are moved into the result below.
  SF_TRY(izones, create_zones(*params.ibag, *params.igen));
  SF_TRY(pzones, create_zones(*params.pbag, *params.pgen));
  SF_TRY(instruments, create_instruments(*params.inst, izones, *params.shdr));
  SF_TRY(presets, create_presets(*params.phdr, pzones, instruments.size()));
  sf.sample_headers = std::move(*params.shdr);
  sf.instruments = std::move(instruments);
  sf.presets = std::move(presets);
  // Comes last because it needs the finished regions and the sample data together.
  if (!sanity_check(sf)) return Fail(err(22, "sanity check failed"));
  return sf;
}

}  // namespace

// The bytes need to live only for the duration of the call; samples and names are copied into the
// result.
std::expected<SoundFont, SoundFontError> read_soundfont(std::span<const std::uint8_t> bytes) {
  BinaryReader r(bytes);
  return read_all(r);
}

// `size` limits what is read from the file. If the file turns out shorter, the read that runs past
// its end fails as short data.
std::expected<SoundFont, SoundFontError> read_soundfont(int fd, std::uint64_t size) {
  BinaryReader r(fd, size);
  return read_all(r);
}

}  // namespace tavrin::dsp::corvane
