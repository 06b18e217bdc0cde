#pragma once
#include <memory>

#include "http_router.h"

namespace kestrin::http {

struct ApiContext;

// GET /metrics: every UPS of the context, in the format the scraper's Accept asks for.
void AddMetricsRoute(RouteTable& routes, std::shared_ptr<const ApiContext> context);

}  // namespace kestrin::http
