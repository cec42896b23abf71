// The front end built into the executable (frontend/dist at build time).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace assets {

struct Asset {
  std::string_view path;  // relative to dist, "index.html", "assets/index-abc.js"
  std::string_view data;
};

// The asset at a path ("/" or "" mean index.html; a leading "/" is ignored).
std::optional<std::string_view> Find(std::string_view path);
const std::vector<Asset>& All();
// The MIME type for a path, by its extension.
std::string_view ContentType(std::string_view path);

}  // namespace assets
