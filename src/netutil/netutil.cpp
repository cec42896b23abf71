#include "netutil/netutil.h"

#include <libpsl.h>

#include "base/strings.h"

namespace netutil {
namespace {

const psl_ctx_t* suffixList() {
  // The compiled-in list needs no file and is immutable, so it is shared by
  // every thread; the loaded list is only a fallback for builds without one.
  static const psl_ctx_t* ctx = psl_builtin() ? psl_builtin() : psl_latest(nullptr);
  return ctx;
}

bool hasEmptyLabel(std::string_view host) {
  return host.empty() || host.front() == '.' || host.back() == '.' ||
         host.find("..") != std::string_view::npos;
}

}  // namespace

std::string naiveBaseDomain(std::string_view host) {
  size_t last = host.rfind('.');
  if (last == std::string_view::npos) return std::string(host);
  size_t prev = last == 0 ? std::string_view::npos : host.rfind('.', last - 1);
  return std::string(prev == std::string_view::npos ? host : host.substr(prev + 1));
}

std::string RegistrableDomain(std::string_view host) {
  std::string lower = base::ToLower(host);
  std::string_view h = base::TrimSpace(lower);
  if (h.empty()) return "";
  h = h.substr(0, h.find(':'));
  // The list would answer "example.com." for "example.com."; a host with an
  // empty label has no registrable domain of its own.
  if (hasEmptyLabel(h)) return naiveBaseDomain(h);
  std::string cut(h);
  const psl_ctx_t* ctx = suffixList();
  const char* found = ctx ? psl_registrable_domain(ctx, cut.c_str()) : nullptr;
  if (!found) return naiveBaseDomain(cut);
  return std::string(found);
}

bool SameRegistrableDomain(std::string_view a, std::string_view b) {
  std::string da = RegistrableDomain(a);
  return !da.empty() && da == RegistrableDomain(b);
}

}  // namespace netutil
