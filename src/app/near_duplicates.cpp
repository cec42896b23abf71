// Near-duplicate groups of a property's stored pages.
#include "app/service.h"
#include "base/strings.h"
#include "seo/near_duplicate.h"

namespace app {

void AppService::bindNearDuplicates(binding::Binder<AppService>& b) {
  b.Add("GetNearDuplicateGroups", &AppService::GetNearDuplicateGroups);
}

base::Result<std::vector<models::NearDuplicateGroup>> AppService::GetNearDuplicateGroups(int64_t propertyID,
                                                                                        const std::string& mode) {
  if (base::ToLower(base::TrimSpace(mode)) == "semantic")
    return base::Fail("semantic near-duplicates are not available in this version");
  return seo::ComputeNearDuplicateGroups(ctx_, db_.get(), propertyID);
}

}  // namespace app
