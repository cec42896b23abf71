// Near-duplicate groups of a property's stored pages.
#include "app/service.h"
#include "base/strings.h"
#include "relay/relay.h"
#include "seo/near_duplicate.h"
#include "seo/semantic_near_duplicate.h"

namespace app {

void AppService::bindNearDuplicates(binding::Binder<AppService>& b) {
  b.Add("GetNearDuplicateGroups", &AppService::GetNearDuplicateGroups);
}

base::Result<std::vector<models::NearDuplicateGroup>> AppService::GetNearDuplicateGroups(int64_t propertyID,
                                                                                        const std::string& mode) {
  if (base::ToLower(base::TrimSpace(mode)) == "semantic") {
    // The account token goes to the relay; without one the grouping falls
    // back to a key from the environment, and without that finds nothing.
    auto token = relay::AccountToken(ctx_);
    return seo::ComputeSemanticNearDuplicateGroups(ctx_, db_.get(), propertyID, token ? *token : std::string());
  }
  return seo::ComputeNearDuplicateGroups(ctx_, db_.get(), propertyID);
}

}  // namespace app
