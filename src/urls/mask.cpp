/*
 * Hides an address's password, either by parsing and rewriting the address itself or by replacing
 * its userinfo, as written, throughout another text.
 */
#include "urls/mask.h"

#include "urls/url.h"

namespace urls {

std::string MaskPassword(std::string_view address) {
  if (address.find('@') == std::string_view::npos) return std::string(address);
  auto u = Parse(address);
  return u && u->User && u->User->PasswordSet ? u->Redacted() : std::string(address);
}

std::string MaskPasswordIn(std::string text, std::string_view address) {
  const size_t scheme = address.find("://");
  if (scheme == std::string_view::npos) return text;
  std::string_view authority = address.substr(scheme + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // The last "@" ends the userinfo, as in parseAuthority, so a password that itself holds "@" is
  // masked whole.
  const size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return text;
  const std::string_view userinfo = authority.substr(0, at + 1);
  const size_t colon = userinfo.find(':');
  if (colon == std::string_view::npos) return text;
  const std::string masked = std::string(userinfo.substr(0, colon)) + ":xxxxx@";
  if (userinfo == masked) return text;
  for (size_t i = text.find(userinfo); i != std::string::npos; i = text.find(userinfo, i + masked.size()))
    text.replace(i, userinfo.size(), masked);
  return text;
}

}  // namespace urls
