// The dashboard's figures of a property, handed to the front end as computed.
#include "app/service.h"
#include "dashboard/metrics.h"

namespace app {

void AppService::bindDashboard(binding::Binder<AppService>& b) {
  b.Add("GetPropertyDashboardMetrics", &AppService::GetPropertyDashboardMetrics);
}

base::Result<models::DashboardMetrics> AppService::GetPropertyDashboardMetrics(int64_t propertyID) {
  TRY(needDB());
  return dashboard::GetMetrics(ctx_, *queries_, db_.get(), propertyID);
}

}  // namespace app
