#pragma once
// The HTTP face hanging off a running monitor, in either front end.
#include <functional>
#include <string>
#include <vector>

namespace kestrin {
class MonitorDriver;
class RouteTable;
}  // namespace kestrin

namespace kestrin::http {

class RouteTable;

struct HttpFlags {
    std::string listen;       // --http-listen [ADDR:]PORT; empty: no HTTP face
    std::string users;        // --nut-users FILE: who may run commands
    std::string historyPath;  // the readings history to serve; empty when it is off
    bool loginRequired = false;  // --http-login-required: reads need a login as commands do
    std::string cert;         // --http-cert FILE, --http-key FILE: the listener speaks HTTPS only
    std::string key;
};

template <class Options>
HttpFlags HttpFlagsFrom(const Options& o, std::string historyPath)
{
    return {o.Value("--http-listen"), o.Value("--nut-users"), std::move(historyPath), o.Has("--http-login-required"),
            o.Value("--http-cert"), o.Value("--http-key")};
}

// Another feature's rows (the dashboard's pages and sessions) and authentication steps, added
// before the listener starts.
using RouteHook = std::function<void(RouteTable&)>;
void AddRouteHook(RouteHook hook);

// False, after saying why on standard error, for a bad flag, users file or address.
bool AttachHttp(MonitorDriver& driver, const HttpFlags& flags);

// One listener for several UPSes in one process: pass every driver (each with its board made),
// in the order /api/v1/ups lists them. Each UPS is found by its identity's name
// (UpsBoard::Identity().name) in /api/v1/ups/NAME, has its own stream, and is a set of label
// values in /metrics. The face goes with the first driver to go. With one driver this is the
// call above. Two UPSes of one name are refused.
bool AttachHttp(const std::vector<MonitorDriver*>& drivers, const HttpFlags& flags);

}  // namespace kestrin::http
