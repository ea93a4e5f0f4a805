// Random hexadecimal text for bearer tokens and session ids.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin::agent {

// 64 lower-case hexadecimal characters from 32 bytes of the system's random source ("/dev/urandom");
// never fails: when the device cannot be read, the bytes come from `random_hex_fallback`. Any thread.
std::string random_hex();

// 64 hexadecimal characters made without the random device: four SipHash-1-3 digests, keyed with the
// process's random keys, of the wall-clock time in nanoseconds, the process id and the block number.
std::string random_hex_fallback();

// SipHash-1-3 of `data` with the 128-bit key (k0, k1).
std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view data);

// Lower-case hexadecimal text of bytes, two digits each, in order.
std::string hex_text(std::string_view bytes);

}  // namespace tavrin::agent
