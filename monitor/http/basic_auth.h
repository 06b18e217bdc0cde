#pragma once
// HTTP Basic against the NUT server's users file: the same names, passwords and rights. The slow
// password check runs on the users' own worker thread, never on the connections' thread.
#include <memory>

#include "http_router.h"

namespace kestrin::nut {
class NutUsers;
class NutPasswordWorker;
}  // namespace kestrin::nut

namespace kestrin::http {

// A password over plain HTTP from another host is refused (403) before it is checked, as the
// NUT server refuses one without TLS.
Authenticator BasicAuthenticator(std::shared_ptr<const nut::NutUsers> users,
                                 std::shared_ptr<nut::NutPasswordWorker> worker);

// "Basic dXNlcjpwYXNz" -> user, password; false for anything else (another scheme included).
bool ParseBasic(std::string_view header, std::string& user, std::string& password);

}  // namespace kestrin::http
