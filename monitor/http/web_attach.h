#pragma once
// The dashboard hung off a running monitor: its routes and its session login go into the HTTP
// face's route table before the listener starts.
#include <string>
#include <vector>

namespace kestrin {
class MonitorDriver;
}

namespace kestrin::http {

struct WebFlags {
    std::string listen;  // --http-listen; empty: no HTTP face, so no dashboard
    std::string users;   // --nut-users FILE: who may log in
    std::string webDir;  // where the built page is; empty: beside the program
    bool loginRequired = false;  // --http-login-required: the page asks for a login before it shows anything
};

template <class Options>
WebFlags WebFlagsFrom(const Options& o)
{
    return {o.Value("--http-listen"), o.Value("--nut-users"), {}, o.Has("--http-login-required")};
}

// False, after saying why on standard error, for a users file that cannot be read.
bool AttachWeb(MonitorDriver& driver, const WebFlags& flags);
// One dashboard for several UPSes in one process: each UPS's timed shutdown goes to that UPS.
bool AttachWeb(const std::vector<MonitorDriver*>& drivers, const WebFlags& flags);

}  // namespace kestrin::http
