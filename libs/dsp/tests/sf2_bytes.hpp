// Builds small SoundFont 2 banks in memory for the reader and player tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dsp/tests/wav_bytes.hpp"

namespace tavrin::dsp::testing {

// One generator record, written as two 16-bit words: the type, then the value, whose sign survives
// as its bit pattern.
struct Sf2Gen {
  std::uint16_t type;
  std::int16_t value;
};
using Sf2Zone = std::vector<Sf2Gen>;

// Packs a low and a high bound into one generator value, low bound in the low byte: range(36, 60)
// is 36 + 60 * 256 = 15396. Both bounds must lie in 0 to 127.
inline std::int16_t range(int lo, int hi) {
  return static_cast<std::int16_t>(lo | (hi << 8));
}

// Positions are absolute frame indexes into the bank's wave, the loop points included, and end is
// one past the last frame.
struct Sf2Sample {
  std::string name = "s";
  std::uint32_t start = 0, end = 0, loop_start = 0, loop_end = 0, rate = 44100;
  std::uint8_t pitch = 60;
  std::int8_t correction = 0;
};
struct Sf2Inst {
  std::string name = "i";
  std::vector<Sf2Zone> zones;
};
struct Sf2Preset {
  std::string name = "p";
  std::uint16_t patch = 0, bank = 0;
  std::vector<Sf2Zone> zones;
};

// The parts of a bank; `chunks()` gives the pdta sub-chunks in file order, which tests may edit.
struct Sf2Bank {
  std::vector<std::int16_t> wave;
  std::vector<Sf2Sample> samples;
  std::vector<Sf2Inst> instruments;
  std::vector<Sf2Preset> presets;
  Bytes info_extra;  // extra INFO sub-chunks

  // Writes exactly 20 bytes: longer names are cut, shorter ones filled with zeros. The fixed width
  // keeps every record the same size.
  static void name20(Bytes& b, const std::string& n) {
    for (std::size_t i = 0; i < 20; ++i) b.push_back(i < n.size() ? static_cast<std::uint8_t>(n[i]) : 0);
  }
  // The size field counts the body without the 8 header bytes. No pad byte is added, so bodies
  // should have an even length.
  static Bytes chunk(const char* id, const Bytes& body) {
    Bytes b;
    put_tag(b, id);
    put32(b, static_cast<std::uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
  }
  static Bytes list(const char* type, const Bytes& body) {
    Bytes inner;
    put_tag(inner, type);
    inner.insert(inner.end(), body.begin(), body.end());
    return chunk("LIST", inner);
  }

  // Records store only where their zones or generators start, and the end is the start in the next
  // record, so each table closes with an extra record. For sine_bank the instrument's zone starts
  // at generator 0 and the closing ibag record says 2, which gives the zone two generators.
  std::vector<std::pair<std::string, Bytes>> chunks() const {
    Bytes phdr, pbag, pgen, inst, ibag, igen, shdr;
    std::uint32_t bag = 0, g = 0;
    for (const auto& p : presets) {
      name20(phdr, p.name);
      put16(phdr, p.patch);
      put16(phdr, p.bank);
      put16(phdr, bag);
      put32(phdr, 0), put32(phdr, 0), put32(phdr, 0);
      for (const auto& z : p.zones) {
        // The start index must be written before the generators below advance it.
        put16(pbag, g), put16(pbag, 0);
        ++bag;
        for (const auto& x : z) put16(pgen, x.type), put16(pgen, static_cast<std::uint16_t>(x.value)), ++g;
      }
    }
    name20(phdr, "EOP");
    put16(phdr, 0), put16(phdr, 0), put16(phdr, bag);
    put32(phdr, 0), put32(phdr, 0), put32(phdr, 0);
    put16(pbag, g), put16(pbag, 0);
    put32(pgen, 0);
    // Instruments index their own ibag and igen tables, so both counters start again at zero.
    bag = 0, g = 0;
    for (const auto& i : instruments) {
      name20(inst, i.name);
      put16(inst, bag);
      for (const auto& z : i.zones) {
        put16(ibag, g), put16(ibag, 0);
        ++bag;
        for (const auto& x : z) put16(igen, x.type), put16(igen, static_cast<std::uint16_t>(x.value)), ++g;
      }
    }
    name20(inst, "EOI");
    put16(inst, bag);
    put16(ibag, g), put16(ibag, 0);
    put32(igen, 0);
    for (const auto& s : samples) {
      name20(shdr, s.name);
      put32(shdr, s.start), put32(shdr, s.end), put32(shdr, s.loop_start), put32(shdr, s.loop_end);
      put32(shdr, s.rate);
      shdr.push_back(s.pitch);
      shdr.push_back(static_cast<std::uint8_t>(s.correction));
      put16(shdr, 0), put16(shdr, 1);
    }
    name20(shdr, "EOS");
    // A 20-byte name and 26 zeros make the 46 bytes of a sample record.
    shdr.insert(shdr.end(), 26, 0);
    // No zone has modulators, so both modulator tables hold just their 10-byte closing record and
    // all the bags point at index 0.
    Bytes mod(10, 0);
    return {{"phdr", phdr}, {"pbag", pbag}, {"pmod", mod},  {"pgen", pgen}, {"inst", inst},
            {"ibag", ibag}, {"imod", mod},  {"igen", igen}, {"shdr", shdr}};
  }

  Bytes smpl_body() const {
    Bytes b;
    for (auto v : wave) put16(b, static_cast<std::uint16_t>(v));
    return b;
  }

  // Takes the parts separately, so a test can change, drop or reorder what chunks() returned
  // before the sizes are computed. bytes() is the unedited route.
  static Bytes assemble(const Bytes& info, const Bytes& sdta,
                        const std::vector<std::pair<std::string, Bytes>>& pdta) {
    Bytes pd;
    for (const auto& [id, body] : pdta) {
      const Bytes c = chunk(id.c_str(), body);
      pd.insert(pd.end(), c.begin(), c.end());
    }
    Bytes all;
    put_tag(all, "sfbk");
    const Bytes l1 = list("INFO", info), l2 = list("sdta", sdta), l3 = list("pdta", pd);
    all.insert(all.end(), l1.begin(), l1.end());
    all.insert(all.end(), l2.begin(), l2.end());
    all.insert(all.end(), l3.begin(), l3.end());
    return chunk("RIFF", all);
  }

  Bytes info_body() const {
    Bytes ifil;
    put16(ifil, 2), put16(ifil, 1);
    Bytes info = chunk("ifil", ifil);
    // Two zeros end the name and keep the body at an even six bytes.
    const Bytes nam = chunk("INAM", Bytes{'T', 'e', 's', 't', 0, 0});
    info.insert(info.end(), nam.begin(), nam.end());
    info.insert(info.end(), info_extra.begin(), info_extra.end());
    return info;
  }

  Bytes bytes() const { return assemble(info_body(), chunk("smpl", smpl_body()), chunks()); }
};

// One looped sine sample of `period` frames repeated `cycles` times, played by one instrument and one preset
// (bank 0 program 0) unless the caller edits the parts.
inline Sf2Bank sine_bank(int period = 100, int cycles = 50, std::uint32_t rate = 44100, int root = 69) {
  Sf2Bank b;
  // With the defaults n is 5000 and the loop runs from 100 to 4900, which is 48 whole periods, so
  // the jump back lands on the same phase without a step.
  const int n = period * cycles;
  for (int i = 0; i < n; ++i) {
    b.wave.push_back(
        static_cast<std::int16_t>(16000.0 * std::sin(2.0 * 3.14159265358979323846 * i / period)));
  }
  // These 46 silent frames come after the sample's end, so reading slightly past it still finds
  // data.
  b.wave.insert(b.wave.end(), 46, 0);
  b.samples.push_back({"sine", 0, static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(period),
                       static_cast<std::uint32_t>(n - period), rate, static_cast<std::uint8_t>(root), 0});
  b.instruments.push_back({"inst", {{{54, 1}, {53, 0}}}});
  b.presets.push_back({"Sine", 0, 0, {{{41, 0}}}});
  return b;
}

}  // namespace tavrin::dsp::testing
