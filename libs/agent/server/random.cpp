// Random hexadecimal text.
#include "agent/server/random.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

namespace tavrin::agent {

namespace {

// `b` must stay within 1 to 63: a shift by 64, which 0 or 64 would cause, is undefined for a
// 64-bit value.
inline std::uint64_t rotl(std::uint64_t x, int b) {
  return (x << b) | (x >> (64 - b));
}

inline void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1;
  v1 = rotl(v1, 13);
  v1 ^= v0;
  v0 = rotl(v0, 32);
  v2 += v3;
  v3 = rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = rotl(v1, 17);
  v1 ^= v2;
  v2 = rotl(v2, 32);
}

// Reads exactly 8 bytes, the first one lowest, whatever the host's byte order: 01 02 followed by
// six zeros gives 0x0201.
std::uint64_t load_le64(const unsigned char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Appends the low `bytes` bytes of `v`, lowest first, so 0x0102 with 4 bytes becomes 02 01 00 00.
// `bytes` may be at most 8.
void put_le(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The process's random hash keys, drawn once.
struct ProcessKeys {
  std::uint64_t k0 = 0, k1 = 0;
  ProcessKeys() {
    unsigned char b[16];
    // With GRND_NONBLOCK the call fails instead of waiting while the kernel's pool is not ready
    // yet; a failed or short read falls through to the next source.
    if (::getrandom(b, sizeof b, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof b)) {
      k0 = load_le64(b);
      k1 = load_le64(b + 8);
      return;
    }
    // `std::random_device` may throw when it has no source. Each draw gives 32 bits, so two are
    // combined per key.
    try {
      std::random_device rd;
      k0 = (std::uint64_t{rd()} << 32) ^ rd();
      k1 = (std::uint64_t{rd()} << 32) ^ rd();
    } catch (...) {
      // No random source at all: the keys still differ between processes and runs.
      const auto t = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
      k0 = t ^ reinterpret_cast<std::uintptr_t>(this);
      k1 = rotl(t, 29) ^ static_cast<std::uint64_t>(::getpid());
    }
  }
};

const ProcessKeys& process_keys() {
  // Initialised on first use, once even when threads race, so all hashes of the process share the
  // same keys.
  static const ProcessKeys keys;
  return keys;
}

}  // namespace

// SipHash with one round per 8-byte block and three closing rounds. A 28-byte message gives three
// whole blocks, then a last block holding the 4 remaining bytes.
std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view data) {
  std::uint64_t v0 = 0x736f6d6570736575ULL ^ k0;
  std::uint64_t v1 = 0x646f72616e646f6dULL ^ k1;
  std::uint64_t v2 = 0x6c7967656e657261ULL ^ k0;
  std::uint64_t v3 = 0x7465646279746573ULL ^ k1;
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  const std::size_t n = data.size();
  const std::size_t whole = n - n % 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    const std::uint64_t m = load_le64(p + i);
    v3 ^= m;
    sip_round(v0, v1, v2, v3);
    v0 ^= m;
  }
  // The length's low byte takes the top 8 bits and the tail, at most 7 bytes, fills those below;
  // thus inputs differing only in trailing zero bytes still give different blocks.
  std::uint64_t last = static_cast<std::uint64_t>(n & 0xFF) << 56;
  for (std::size_t i = 0; i < n % 8; ++i) last |= static_cast<std::uint64_t>(p[whole + i]) << (8 * i);
  v3 ^= last;
  sip_round(v0, v1, v2, v3);
  v0 ^= last;
  v2 ^= 0xFF;
  for (int i = 0; i < 3; ++i) sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

std::string hex_text(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    // A plain `char` may be signed, and a negative value would index outside `digits`.
    const auto b = static_cast<unsigned char>(c);
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
  return out;
}

// Four keyed 8-byte hashes make 32 bytes, hence 64 digits, the same length as `random_hex` gives
// from the device. The counter `i` sets the four messages apart.
std::string random_hex_fallback() {
  const auto& keys = process_keys();
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = since.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  std::string bytes;
  for (std::uint64_t i = 0; i < 4; ++i) {
    std::string msg;
    put_le(msg, static_cast<std::uint64_t>(ns), 8);  // the time as a 128-bit number: low half...
    put_le(msg, 0, 8);                               // ...and high half
    put_le(msg, static_cast<std::uint32_t>(::getpid()), 4);
    put_le(msg, i, 8);
    put_le(bytes, siphash13(keys.k0, keys.k1, msg), 8);
  }
  return hex_text(bytes);
}

std::string random_hex() {
  unsigned char buf[32];
  std::size_t got = 0;
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    // A read may return fewer bytes than asked, so it continues at `got`; an interrupted read is
    // retried, while end of file or another error stops the loop.
    while (got < sizeof buf) {
      const ssize_t n = ::read(fd, buf + got, sizeof buf - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
  // A partly filled buffer is dropped whole, never padded.
  if (got < sizeof buf) return random_hex_fallback();
  return hex_text(std::string_view(reinterpret_cast<const char*>(buf), sizeof buf));
}

}  // namespace tavrin::agent
