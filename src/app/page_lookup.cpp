// Finding a stored page by its address, for views that list addresses and
// open the page viewer.
#include "app/service.h"

namespace app {

void AppService::bindPageLookup(binding::Binder<AppService>& b) {
  b.Add("GetScrapeResultIDByPropertyAndURL", &AppService::GetScrapeResultIDByPropertyAndURL);
}

base::Result<std::string> AppService::GetScrapeResultIDByPropertyAndURL(int64_t propertyID, const std::string& url) {
  TRY(needDB());
  return queries_->GetScrapeResultIDByPropertyAndURL(ctx_, propertyID, url);
}

}  // namespace app
