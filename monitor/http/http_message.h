#pragma once
// A request and its answer as plain values: the routes, the parameters and the API are driven
// by tests and the fuzzer without a socket, and the server only moves these on and off the wire.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrin::http {

struct HttpRequest {
    std::string method;
    std::string target;  // as sent: path and query
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    std::string body;
    bool tls = false;
    bool loopbackPeer = false;
    // "192.0.2.7", "::1": what a login brake counts failures by.
    std::string peerAddress;

    // The first header of that (lower-case) name, or null.
    const std::string* Header(std::string_view name) const;
};

class EventStream;

struct HttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Set: the connection turns into this stream after the headers, and never serves again.
    std::shared_ptr<EventStream> stream;

    HttpResponse& Set(std::string name, std::string value);
};

// `{"error":"text"}` with HTTP's own code.
HttpResponse ErrorResponse(int status, std::string_view text);
HttpResponse JsonResponse(int status, std::string body);
const char* ReasonPhrase(int status);

// Who a request is from, as one authentication step sees it: nothing presented (the next step
// may know), a user, or a credential refused outright.
struct AuthOutcome {
    enum class Kind { NotPresented, User, Refused } kind = Kind::NotPresented;
    std::string user;
    int status = 401;  // for Refused: 401, or 403 where the credential may not come this way
    std::string reason;
};

// The answer to a request may come later and from another thread (a password check, a read of
// the history); the server carries it back to the connection's own thread.
using Respond = std::function<void(HttpResponse)>;

}  // namespace kestrin::http
