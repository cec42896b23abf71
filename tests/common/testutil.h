// Small helpers shared by the tests.
#pragma once

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testutil {

// A fresh folder, removed with everything in it when the object goes away.
class TempDir {
 public:
  TempDir() {
    std::string base = std::getenv("QV_TEST_TMP") ? std::getenv("QV_TEST_TMP") : "/tmp";
    std::filesystem::create_directories(base);
    std::string tmpl = base + "/qvtest-XXXXXX";
    char* made = mkdtemp(tmpl.data());
    path_ = made ? made : tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// A connect failure names how long it took ("after 0 ms"), which differs
// between two tries of the same failure; compare the texts without it.
inline std::string WithoutMillis(std::string s) {
  for (size_t at = s.find(" after "); at != std::string::npos; at = s.find(" after ", at + 1)) {
    size_t digits = at + 7, end = digits;
    while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end]))) ++end;
    if (end > digits && s.compare(end, 3, " ms") == 0) s.erase(digits, end - digits);
  }
  return s;
}

inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteFile(const std::filesystem::path& p, const std::string& data) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << data;
}

}  // namespace testutil
