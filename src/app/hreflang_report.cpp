// The site-wide hreflang report of a property, read from its stored pages.
#include "app/calllog.h"
#include "app/service.h"
#include "seo/hreflang_store.h"

namespace app {

void AppService::bindHreflangReport(binding::Binder<AppService>& b) {
  b.Add("GetHreflangReport", &AppService::GetHreflangReport);
}

base::Result<models::HreflangReport> AppService::GetHreflangReport(int64_t propertyID) {
  base::json::Value fields = base::json::Value::MakeObject();
  fields.set("property_id", propertyID);
  logCall("GetHreflangReport", fields);
  if (!db_) return base::Fail("database not available");
  return seo::ComputeHreflangReport(ctx_, db_.get(), propertyID);
}

}  // namespace app
