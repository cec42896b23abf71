// Digests and name-based UUIDs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace base {

std::array<uint8_t, 32> SHA256(std::string_view data);
// 64 lower-case hexadecimal digits.
std::string SHA256Hex(std::string_view data);
std::array<uint8_t, 20> SHA1(std::string_view data);
std::string HexEncode(const uint8_t* data, size_t n);
// Standard Base64 (RFC 4648 alphabet, with "=" padding).
std::string Base64Encode(std::string_view data);

// 32-bit FNV-1a.
constexpr uint32_t Fnv1a32(std::string_view s) {
  uint32_t h = 2166136261u;
  for (char c : s) {
    h ^= static_cast<uint8_t>(c);
    h *= 16777619u;
  }
  return h;
}

// Version 5 (SHA-1) UUID of name in the URL namespace, as 36-character text.
std::string UUIDv5URL(std::string_view name);
// Random version 4 UUID text.
std::string UUIDv4();

}  // namespace base
