/*
 * Logs in through a site's HTML form in a real browser and returns the cookies held afterwards.
 * Each call launches its own browser and tab, fills the two fields, submits, pauses and reads the
 * cookies; nothing is kept between calls. The page is driven partly by small scripts built around
 * a CSS selector and partly by input sent to the tab. Each element is waited for before it is
 * used, and the cookies are read before the guards close the tab and the browser.
 */
#include <chrono>

#include "base/json.h"
#include "base/log.h"
#include "base/strings.h"
#include "scraper/headless.h"
#include "urls/url.h"

namespace scraper {

namespace {

// querySelector takes the first match in document order, not in the order of this list.
constexpr std::string_view kDefaultUsernameSelector =
    "input[type='email'], input[name='email'], input[name='username'], input[type='text']";
constexpr std::string_view kDefaultPasswordSelector = "input[type='password']";

// A selector as typed, in double quotes: only quotes, backslashes and
// control characters are escaped (a JSON text would turn ">" into \u003e).
std::string quoted(std::string_view s) { return base::GoQuote(s); }

// A script that runs body with `el` bound to the first match of the selector,
// giving null when nothing matches.
std::string withElement(std::string_view selector, std::string_view body) {
  // JSON quoting turns the selector into a script string literal, so the quotes in
  // input[name="user"] cannot end it early. The body must contain its own return.
  return "(() => { const el = document.querySelector(" + base::json::Quote(selector) +
         "); if (!el) return null; " + std::string(body) + " })()";
}

// Waits until the selector matches an element (the tab's deadline bounds it).
base::Status waitForElement(const base::Context& ctx, browser::Tab& tab, std::string_view selector) {
  const std::string probe = withElement(selector, "return true;");
  for (;;) {
    // A missing element gives null, which is not a bool, so the loop goes on; a failed evaluation
    // ends it at once. Only presence is tested, not visibility.
    auto v = tab.Evaluate(ctx, probe);
    if (!v) return std::unexpected(v.error());
    if (v->isBool() && v->asBool()) return {};
    if (!ctx.SleepFor(std::chrono::milliseconds(100))) return std::unexpected(ctx.Err().value_or(base::Canceled()));
  }
}

// Focuses the field, selects its text and types over it.
void typeInto(const base::Context& ctx, browser::Tab& tab, std::string_view selector, std::string_view text) {
  (void)tab.Evaluate(ctx, withElement(selector, "el.focus(); if (el.select) el.select(); return true;"));
  (void)tab.InsertText(ctx, text);
}

// Clicks by mouse events at the element's centre, in viewport coordinates, which is why it is
// scrolled into view before it is measured. With left 100 and width 80, x is 140.
base::Status clickElement(const base::Context& ctx, browser::Tab& tab, std::string_view selector) {
  auto box = tab.Evaluate(ctx, withElement(selector,
                                           "el.scrollIntoView({block: 'center'}); const r = "
                                           "el.getBoundingClientRect(); return [r.left + r.width / 2, r.top + "
                                           "r.height / 2];"));
  if (!box) return std::unexpected(box.error());
  // An element that has gone since it was waited for gives null and ends here.
  if (!box->isArray() || box->array().size() != 2) return base::Fail("element not found");
  double x = box->array()[0].asDouble(), y = box->array()[1].asDouble();
  for (const char* type : {"mousePressed", "mouseReleased"}) {
    base::json::Value p = base::json::Value::MakeObject();
    p.set("type", type);
    p.set("x", x);
    p.set("y", y);
    p.set("button", "left");
    p.set("clickCount", 1);
    TRY(tab.Call(ctx, "Input.dispatchMouseEvent", p));
  }
  return {};
}

}  // namespace

base::Result<std::vector<Cookie>> PerformFormLogin(const base::Context& ctx, const std::string& loginURL,
                                                   const std::string& username, const std::string& password,
                                                   const std::string& usernameSelector,
                                                   const std::string& passwordSelector,
                                                   const std::string& submitSelector, const std::string& browserPath,
                                                   const std::string& userAgent) {
  // The user name and password are not trimmed like the other inputs, since a space may belong to
  // them.
  const std::string login(base::TrimSpace(loginURL));
  if (login.empty()) return base::Fail("login URL is required");
  std::string userSel(base::TrimSpace(usernameSelector));
  std::string passSel(base::TrimSpace(passwordSelector));
  const std::string submitSel(base::TrimSpace(submitSelector));
  if (userSel.empty()) userSel = kDefaultUsernameSelector;
  if (passSel.empty()) passSel = kDefaultPasswordSelector;

  browser::LaunchOptions lo;
  lo.executable = std::string(base::TrimSpace(browserPath));
  auto launched = browser::Browser::Launch(ctx, lo);
  if (!launched) return base::FailWrap("launch browser for login", launched.error());
  std::shared_ptr<browser::Browser> b = *launched;
  // Closes the tab before the browser on every return. It uses a fresh context because ctx may be
  // cancelled and tctx already is: cancelGuard, declared later, is destroyed first.
  struct closer {
    std::shared_ptr<browser::Browser> b;
    std::shared_ptr<browser::Tab> tab;
    ~closer() {
      if (tab) (void)tab->Close(base::Context::Background().WithTimeout(std::chrono::seconds(5)).first);
      (void)b->Close();
    }
  } guard{b, nullptr};

  auto tab = b->NewTab(ctx);
  if (!tab) return base::FailWrap("create login page", tab.error());
  guard.tab = *tab;
  browser::Tab& t = **tab;
  // One limit shared by all the steps on the page; waitForElement has none of its own.
  auto [tctx, cancel] = ctx.WithTimeout(std::chrono::seconds(45));
  struct canceller {
    base::Context::CancelFunc f;
    ~canceller() { f(); }
  } cancelGuard{cancel};

  // Set before navigating, so that the first request already carries it.
  if (auto ua = base::TrimSpace(userAgent); !ua.empty()) {
    base::json::Value p = base::json::Value::MakeObject();
    p.set("userAgent", std::string(ua));
    (void)t.Call(tctx, "Network.setUserAgentOverride", p);
  }
  if (auto st = t.Navigate(tctx, login); !st) return base::FailWrap("navigate login", st.error());
  if (auto st = t.WaitLoad(tctx); !st) return base::FailWrap("wait login load", st.error());

  if (auto st = waitForElement(tctx, t, userSel); !st)
    return base::FailWrap("username field " + quoted(userSel), st.error());
  typeInto(tctx, t, userSel, username);
  // Looked for only now, so a field the page adds in response to the user name is still found.
  if (auto st = waitForElement(tctx, t, passSel); !st)
    return base::FailWrap("password field " + quoted(passSel), st.error());
  typeInto(tctx, t, passSel, password);

  if (!submitSel.empty()) {
    if (auto st = waitForElement(tctx, t, submitSel); !st) return base::FailWrap("submit " + quoted(submitSel), st.error());
    if (auto st = clickElement(tctx, t, submitSel); !st) return base::FailWrap("click submit", st.error());
  } else {
    // Enter goes to whatever element has the focus, so the focus is confirmed first.
    auto focused = t.Evaluate(tctx, withElement(passSel, "el.focus(); return document.activeElement === el;"));
    if (!focused || !focused->isBool() || !focused->asBool())
      return base::Fail("password field " + quoted(passSel) + ": cannot take the keyboard focus to submit");
    (void)t.PressEnter(tctx);
  }

  // Leaves the submission time to set its cookies. Only ctx can cut this pause short, though it
  // also uses up tctx's time.
  if (!ctx.SleepFor(std::chrono::seconds(3))) return std::unexpected(ctx.Err().value_or(base::Canceled()));
  (void)t.WaitLoad(tctx);

  std::vector<browser::BrowserCookie> read;
  base::json::Value p = base::json::Value::MakeObject();
  base::json::Value list = base::json::Value::MakeArray();
  list.push_back(login);
  p.set("urls", std::move(list));
  // Asks for the cookies that apply to the login address. Only a failed call falls back to all the
  // browser's cookies; an empty answer does not.
  if (auto got = t.Call(tctx, "Network.getCookies", p); got) {
    read = browser::CookiesFromResult(*got);
  } else if (auto all = b->AllCookies(tctx); all) {
    read = std::move(*all);
  } else {
    return base::FailWrap("read cookies", all.error());
  }

  auto u = urls::Parse(login);
  std::vector<Cookie> out;
  for (const auto& c : read) {
    if (c.name.empty()) continue;
    Cookie k;
    k.Name = c.name;
    k.Value = c.value;
    k.Secure = c.secure;
    // The login host stands in for a missing domain; if the address did not parse, the domain
    // stays empty.
    k.Domain = c.domain.empty() && u ? u->Hostname() : c.domain;
    k.Path = c.path.empty() ? "/" : c.path;
    out.push_back(std::move(k));
  }
  // Finding no cookies is logged but is not an error: the caller gets an empty vector.
  if (out.empty()) base::Logf("form login: no cookies captured from {}", login);
  return out;
}

}  // namespace scraper
