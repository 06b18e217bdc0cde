/*
 * Registers GET /metrics. On each request it takes a fresh snapshot of every UPS in the context
 * and picks the Prometheus text format or OpenMetrics from the Accept header. It answers with the
 * rendered text and the matching content type.
 */
#include "metrics_route.h"

#include "metrics_text.h"
#include "ups_api.h"

namespace kestrin::http {

void AddMetricsRoute(RouteTable& routes, std::shared_ptr<const ApiContext> context)
{
    routes.Add({"GET", "/metrics", [context](const HttpRequest& request, const RouteMatch&, Respond respond) {
                    std::vector<std::shared_ptr<const UpsReadings>> ups;
                    for (const UpsFace& face : context->ups)
                        ups.push_back(face.current());
                    // A missing Accept header is treated as an empty one, which always yields the
                    // Prometheus text format.
                    const std::string* accept = request.Header("accept");
                    const MetricsFormat format = MetricsFormatFor(accept ? *accept : std::string());
                    HttpResponse r;
                    r.Set("Content-Type", MetricsContentType(format));
                    r.body = RenderMetrics(ups, format);
                    respond(std::move(r));
                }});
}

}  // namespace kestrin::http
