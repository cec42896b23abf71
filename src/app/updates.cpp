// The program's version and the check for a newer release.
#include "app/updates.h"

#include "app/service.h"
#include "base/strings.h"
#include "net/http.h"
#include "relay/relay.h"
#include "version/version.h"

namespace app {

void AppService::bindUpdates(binding::Binder<AppService>& b) {
  b.Add("GetAppVersion", &AppService::GetAppVersion);
  b.Add("CheckForUpdates", &AppService::CheckForUpdates);
}

std::string AppService::GetAppVersion() { return std::string(version::kVersion); }

// A failed fetch is reported inside the record: Error takes the message, LatestVersion stays empty
// and UpdateAvailable false, while CurrentVersion is filled beforehand and so is there either way.
AppUpdateInfo AppService::CheckForUpdates() {
  AppUpdateInfo info;
  info.CurrentVersion = std::string(version::kVersion);
  auto rel = fetchLatestRelease(ctx_, relay::ServerURL());
  if (!rel) {
    info.Error = rel.error().message();
    return info;
  }
  info.LatestVersion = rel->Version;
  info.ReleaseNotes = rel->ReleaseNotes;
  info.DownloadURL = rel->DownloadURL;
  info.PublishedAt = rel->PublishedAt;
  // The flag needs a negative Compare result, so a zero or positive one offers nothing.
  info.UpdateAvailable = !info.LatestVersion.empty() && version::Compare(info.CurrentVersion, info.LatestVersion) < 0;
  return info;
}

base::Result<remoteRelease> fetchLatestRelease(const base::Context& ctx, std::string_view base) {
  // Only the local view is shortened, by one slash at most, so that a base ending in "/" joins to
  // "/api/app/version" without a double slash.
  if (!base.empty() && base.back() == '/') base.remove_suffix(1);
  http::Client client;
  client.timeout = std::chrono::seconds(10);
  http::Request req;
  req.url = std::string(base) + "/api/app/version";
  req.headers.Set("Accept", "application/json");
  req.ctx = ctx;
  http::Response resp = TRY(client.Do(std::move(req)));
  if (resp.status != 200) return base::Fail("update check failed (" + std::to_string(resp.status) + ")");
  std::string body = TRY(resp.ReadBody());
  remoteRelease rel;
  TRY_WRAP("parse update info", base::json::Unmarshal(body, rel));
  // A version of spaces alone trims to empty and fails here, so it never reaches the comparison in
  // CheckForUpdates.
  if (base::TrimSpace(rel.Version).empty()) return base::Fail("update server returned empty version");
  return rel;
}

}  // namespace app
