// A test environment that points HOME and the XDG folders of the whole test
// binary at a temporary folder, and can place the real schema.org vocabulary
// in the program's cache there, so that code which validates structured data
// loads the real vocabulary and never reaches the network. The vendor's
// server is a loopback port where nothing listens, unless a test serves one.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "common/testutil.h"

namespace testutil {

class TempHomeEnvironment : public ::testing::Environment {
  class RestoreCacheFolder : public ::testing::EmptyTestEventListener {
   public:
    explicit RestoreCacheFolder(std::string cache) : cache_(std::move(cache)) {}
    void OnTestEnd(const ::testing::TestInfo&) override { ::setenv("XDG_CACHE_HOME", cache_.c_str(), 1); }

   private:
    std::string cache_;
  };

 public:
  explicit TempHomeEnvironment(bool withVocabulary) : withVocabulary_(withVocabulary) {}

  void SetUp() override {
    dir_ = std::make_unique<TempDir>();
    std::string home = dir_->file("home"), cache = dir_->file("cache"), config = dir_->file("config");
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(cache + "/quorvatel");
    std::filesystem::create_directories(config);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("QUORVATEL_SERVER_URL", "http://127.0.0.1:9", /*overwrite=*/0);
    if (withVocabulary_)
      std::filesystem::copy_file(std::string(QV_SHARED_DATA_DIR) + "/schemaorg/schemaorg-all-https.jsonld",
                                 cache + "/quorvatel/schemaorg-all-https.jsonld");
    // A test that points the cache folder at a folder of its own leaves it
    // there when it ends, and that folder goes with the test: the next test
    // would load the vocabulary from nowhere (and the failed load is
    // remembered for minutes). Each test ends with the binary's folder back.
    ::testing::UnitTest::GetInstance()->listeners().Append(new RestoreCacheFolder(cache));
  }
  void TearDown() override { dir_.reset(); }

 private:
  bool withVocabulary_;
  std::unique_ptr<TempDir> dir_;
};

}  // namespace testutil
