// Points HOME and the XDG folders of the whole test binary at a temporary
// folder and puts the real vocabulary into its cache, so that the process
// registry loads from there and no test reaches the network.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "helpers.h"

namespace schematest {
namespace {

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<testutil::TempDir>();
    std::string home = dir_->file("home"), cache = dir_->file("cache"), config = dir_->file("config");
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(cache + "/quorvatel");
    std::filesystem::create_directories(config);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    std::filesystem::copy_file(RealVocabularyPath(), cache + "/quorvatel/schemaorg-all-https.jsonld");
  }
  void TearDown() override { dir_.reset(); }

 private:
  std::unique_ptr<testutil::TempDir> dir_;
};

[[maybe_unused]] auto* const registered = ::testing::AddGlobalTestEnvironment(new Environment);

}  // namespace

schema::Registry& RealRegistry() {
  schema::Registry& r = schema::GetRegistry();
  auto st = r.LoadDefinitions();
  EXPECT_TRUE(st.has_value()) << (st ? "" : st.error().message());
  return r;
}

}  // namespace schematest
