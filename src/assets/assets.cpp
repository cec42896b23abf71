/*
 * Serves the files linked into the executable from a table of names, data pointers and sizes. All
 * wraps that table in a list once, Find searches the list from the front, and ContentType works
 * from the path's text alone. The views point straight at the table's data, which is not copied.
 */
#include "assets/assets.h"

#include <cstdint>

extern "C" {
struct QvAssetEntry {
  const char* name;
  const char* data;
  uint64_t size;
};
extern const QvAssetEntry qv_assets_table[];
extern const uint64_t qv_assets_count;
}

namespace assets {

const std::vector<Asset>& All() {
  static const std::vector<Asset> all = [] {
    std::vector<Asset> v;
    for (uint64_t i = 0; i < qv_assets_count; ++i)
      v.push_back({qv_assets_table[i].name, std::string_view(qv_assets_table[i].data, qv_assets_table[i].size)});
    return v;
  }();
  return all;
}

std::optional<std::string_view> Find(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // Reached by "", "/" and "///" alike, as the loop has removed every leading slash.
  if (path.empty()) path = "index.html";
  for (const auto& a : All())
    if (a.path == path) return a.data;
  return std::nullopt;
}

std::string_view ContentType(std::string_view path) {
  auto dot = path.rfind('.');
  // The text after the last dot decides: "app.min.js" gives "js". Without a dot it is empty and,
  // like an upper-case "PNG", ends at application/octet-stream.
  std::string_view ext = dot == std::string_view::npos ? "" : path.substr(dot + 1);
  if (ext == "html") return "text/html; charset=utf-8";
  if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
  if (ext == "css") return "text/css; charset=utf-8";
  if (ext == "json" || ext == "map") return "application/json";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  if (ext == "ico") return "image/x-icon";
  if (ext == "woff2") return "font/woff2";
  if (ext == "woff") return "font/woff";
  if (ext == "ttf") return "font/ttf";
  if (ext == "txt") return "text/plain; charset=utf-8";
  if (ext == "wasm") return "application/wasm";
  return "application/octet-stream";
}

}  // namespace assets
