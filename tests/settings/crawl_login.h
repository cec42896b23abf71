// A crawl configuration with a complete form login, shared by the store tests.
#pragma once

#include <string>

#include "settings/records.h"

namespace settings {

inline PropertyCrawlConfig withLogin(std::string password, std::string cookie = "") {
  PropertyCrawlConfig cfg;
  cfg.CookieHeader = std::move(cookie);
  cfg.FormAuth = CrawlFormAuth{.LoginURL = "https://s.test/login",
                               .Username = "ann",
                               .Password = std::move(password),
                               .UsernameSelector = "#u",
                               .PasswordSelector = "#p",
                               .SubmitSelector = "button"};
  return cfg;
}

}  // namespace settings
