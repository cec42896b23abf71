// The update check's records: the vendor's release feed answer and what the
// front end's update banner is built from.
#pragma once

#include <string>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"

namespace app {

struct AppUpdateInfo {
  std::string CurrentVersion;
  std::string LatestVersion;
  bool UpdateAvailable = false;
  std::string ReleaseNotes;
  std::string DownloadURL;
  std::string PublishedAt;
  std::string Error;  // why the check failed; the check itself never fails
};
JSON_RECORD(AppUpdateInfo, JSON_FIELD(AppUpdateInfo, CurrentVersion, "current_version"),
            JSON_FIELD(AppUpdateInfo, LatestVersion, "latest_version"),
            JSON_FIELD(AppUpdateInfo, UpdateAvailable, "update_available"),
            JSON_FIELD(AppUpdateInfo, ReleaseNotes, "release_notes", base::json::OmitEmpty),
            JSON_FIELD(AppUpdateInfo, DownloadURL, "download_url", base::json::OmitEmpty),
            JSON_FIELD(AppUpdateInfo, PublishedAt, "published_at", base::json::OmitEmpty),
            JSON_FIELD(AppUpdateInfo, Error, "error", base::json::OmitEmpty))

struct remoteRelease {
  std::string Version;
  std::string ReleaseNotes;
  std::string DownloadURL;
  std::string PublishedAt;
};
JSON_RECORD(remoteRelease, JSON_FIELD(remoteRelease, Version, "version"),
            JSON_FIELD(remoteRelease, ReleaseNotes, "release_notes"),
            JSON_FIELD(remoteRelease, DownloadURL, "download_url"),
            JSON_FIELD(remoteRelease, PublishedAt, "published_at"))

// GET <base>/api/app/version without any credential, 10 seconds for the whole
// exchange. Fails with "update check failed (<status>)" for a status other
// than 200, "parse update info: ..." for a body that does not decode and
// "update server returned empty version" for a blank version.
base::Result<remoteRelease> fetchLatestRelease(const base::Context& ctx, std::string_view base);

}  // namespace app
