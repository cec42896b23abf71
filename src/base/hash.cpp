/*
 * Wraps OpenSSL's digests, Base64 and random bytes behind string and array types, and builds UUID
 * text on top of them. Both UUID functions fill 16 bytes, stamp the version and variant bits over
 * them, and share formatUUID for the text. The functions keep no state between calls.
 */
#include "base/hash.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

namespace base {

std::array<uint8_t, 32> SHA256(std::string_view data) {
  std::array<uint8_t, 32> out{};
  ::SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data());
  return out;
}

std::array<uint8_t, 20> SHA1(std::string_view data) {
  std::array<uint8_t, 20> out{};
  ::SHA1(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data());
  return out;
}

std::string HexEncode(const uint8_t* data, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out(n * 2, '0');
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = digits[data[i] >> 4];
    out[2 * i + 1] = digits[data[i] & 0xF];
  }
  return out;
}

std::string Base64Encode(std::string_view data) {
  std::string out(4 * ((data.size() + 2) / 3), '\0');
  if (data.empty()) return out;
  // EVP_EncodeBlock also writes a closing NUL, which lands on the string's own terminator. Four
  // input bytes give 4 * ((4 + 2) / 3) = 8 characters.
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

std::string SHA256Hex(std::string_view data) {
  auto d = SHA256(data);
  return HexEncode(d.data(), d.size());
}

namespace {
std::string formatUUID(const uint8_t* b) {
  std::string hex = HexEncode(b, 16);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}
}  // namespace

std::string UUIDv5URL(std::string_view name) {
  // 6ba7b811-9dad-11d1-80b4-00c04fd430c8
  static const uint8_t ns[16] = {0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad, 0x11, 0xd1,
                                 0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
  std::string data(reinterpret_cast<const char*>(ns), 16);
  data.append(name);
  auto h = SHA1(data);
  uint8_t u[16];
  for (int i = 0; i < 16; ++i) u[i] = h[i];
  // The version goes in the high half of byte 6 and the variant, binary 10, in the top two bits of
  // byte 8; a hash byte 0xE3 becomes 0x53 here.
  u[6] = (u[6] & 0x0F) | 0x50;
  u[8] = (u[8] & 0x3F) | 0x80;
  return formatUUID(u);
}

std::string UUIDv4() {
  uint8_t u[16];
  RAND_bytes(u, sizeof u);
  u[6] = (u[6] & 0x0F) | 0x40;
  u[8] = (u[8] & 0x3F) | 0x80;
  return formatUUID(u);
}

}  // namespace base
