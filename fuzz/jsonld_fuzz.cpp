// JSON-LD as pages carry it: the page builder's extraction of the script
// blocks, then the validator against the real schema.org vocabulary (read
// from the shared test data, never the network). Input that is not a page is
// also validated as JSON on its own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "base/json.h"
#include "schema/registry.h"
#include "schema/validator.h"
#include "scraper/builder.h"

namespace {

schema::Registry* registry = nullptr;

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void validate(const base::json::Value& v) {
  (void)schema::ToVerificationIssues(schema::ValidateWith(*registry, v));
  (void)schema::ValidateWith(*registry, v, {"google"});
  (void)schema::ValidateBasic(v);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static const std::string vocabulary = readFile(QV_SHARED_DATA_DIR "/schemaorg/schemaorg-all-https.jsonld");
  // The registry keeps what it fetched in a cache folder: a private one,
  // removed once the vocabulary is in memory.
  const char* tmp = std::getenv("TMPDIR");
  std::string cacheDir = std::string(tmp && *tmp ? tmp : "/tmp") + "/qv-fuzz-jsonld-XXXXXX";
  if (!mkdtemp(cacheDir.data())) __builtin_trap();
  schema::RegistryOptions o;
  o.cacheBase = cacheDir;
  o.fetch = [](const std::string& url, std::chrono::seconds) -> base::Result<schema::FetchResponse> {
    schema::FetchResponse r;
    if (url.ends_with("schemaorg-all-https.jsonld")) {
      r.status = 200;
      r.body = vocabulary;
    } else {
      r.status = 404;
    }
    return r;
  };
  registry = new schema::Registry(o);
  if (!registry->LoadDefinitions()) __builtin_trap();
  std::filesystem::remove_all(cacheDir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto blocks = scraper::extractJSONLD(in);
  if (blocks.values.isArray())
    for (const auto& v : blocks.values.array()) validate(v);
  if (auto v = base::json::Parse(in)) validate(*v);
  return 0;
}
