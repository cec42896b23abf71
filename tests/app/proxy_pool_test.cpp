#include <gtest/gtest.h>

#include "app/service.h"
#include "common/store_fixture.h"
#include "net/loopback.h"
#include "settings/settings.h"

namespace {

struct ProxyEvents : app::EventEmitter {
  std::vector<std::string> events;
  void Emit(std::string_view name, const std::string& dataJSON) override {
    events.push_back(std::string(name) + " " + dataJSON);
  }
};

class ServiceProxyPoolTest : public testutil::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    lists.server().Get("/list.txt", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("http://10.0.0.1:3128\nsocks5://10.0.0.2:1080\n# note\n", "application/octet-stream");
    });
    lists.server().Get("/moved.txt", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("http://10.0.0.9:3128\n", "text/plain");
    });
    lists.Start();
  }
  testnet::LoopbackServer lists;
};

TEST_F(ServiceProxyPoolTest, ConstructionLoadsTheEnabledList) {
  ASSERT_TRUE(settings::SetProxySettings(ctx_, pool_.get(), {true, lists.url("/list.txt")}));
  auto recorder = std::make_shared<ProxyEvents>();
  auto svc = app::NewAppService(nullptr, recorder, &q_, pool_);
  ASSERT_TRUE(svc->proxyPool());
  EXPECT_EQ(svc->proxyPool()->Len(), 2u);
  ASSERT_TRUE(svc->crawler());
  svc->crawler()->emit("crawl:complete", "{\"total\":0}");
  EXPECT_EQ(recorder->events, std::vector<std::string>{"crawl:complete {\"total\":0}"});
}

TEST_F(ServiceProxyPoolTest, DisabledOrMissingSettingLeavesThePoolEmpty) {
  ASSERT_TRUE(settings::SetProxySettings(ctx_, pool_.get(), {false, lists.url("/list.txt")}));
  auto svc = app::NewAppService(nullptr, nullptr, &q_, pool_);
  EXPECT_EQ(svc->proxyPool()->Len(), 0u);
  // Without an emitter the crawler's events are dropped.
  svc->crawler()->emit("crawl:complete", "null");

  auto bare = app::NewAppService(nullptr, nullptr);
  ASSERT_TRUE(bare->proxyPool() && bare->crawler());
  EXPECT_EQ(bare->proxyPool()->Len(), 0u);
}

TEST_F(ServiceProxyPoolTest, RefreshReloadsAndReportsFailures) {
  auto svc = app::NewAppService(nullptr, nullptr, &q_, pool_);
  ASSERT_TRUE(svc->SetProxySettings({true, lists.url("/list.txt")}));
  EXPECT_EQ(svc->proxyPool()->Len(), 2u);
  svc->proxyPool()->Remove(*urls::Parse("http://10.0.0.1:3128"));
  ASSERT_TRUE(svc->RefreshProxyList());
  EXPECT_EQ(svc->proxyPool()->Len(), 1u);  // a removed proxy stays out

  // A list address that answers an error page fails the refresh and leaves
  // the proxies loaded before.
  ASSERT_TRUE(svc->SetProxySettings({true, lists.url("/moved.txt")}));
  auto refreshed = svc->RefreshProxyList();
  ASSERT_FALSE(refreshed);
  EXPECT_EQ(refreshed.error().message(), "proxy list answered 404");
  ASSERT_EQ(svc->proxyPool()->Len(), 1u);
  EXPECT_EQ(svc->proxyPool()->Next()->String(), "socks5://10.0.0.2:1080");

  testnet::LoopbackServer gone;
  gone.Start();
  std::string goneURL = gone.url("/list.txt");
  gone.Stop();
  ASSERT_TRUE(svc->SetProxySettings({true, goneURL}));
  EXPECT_EQ(svc->proxyPool()->Len(), 0u);
  EXPECT_FALSE(svc->RefreshProxyList());
}

}  // namespace
