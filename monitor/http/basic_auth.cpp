/*
 * Reads HTTP Basic credentials and checks them against the NUT users through the password worker.
 * ParseBasic only splits the header. BasicAuthenticator returns the step the route table runs,
 * which answers NotPresented, Refused or User; when a real check is needed, it answers later from
 * the worker's callback.
 */
#include "basic_auth.h"

#include <QByteArray>

#include "nut/nut_password_worker.h"
#include "nut/nut_users.h"

namespace kestrin::http {

bool ParseBasic(std::string_view header, std::string& user, std::string& password)
{
    constexpr std::string_view scheme = "basic ";
    // The header must be longer than "basic ", which is matched without regard to case, so a bare
    // "Basic" is rejected.
    if (header.size() <= scheme.size())
        return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(header[i])) != scheme[i])
            return false;
    std::string_view encoded = header.substr(scheme.size());
    while (!encoded.empty() && encoded.front() == ' ')
        encoded.remove_prefix(1);
    while (!encoded.empty() && encoded.back() == ' ')
        encoded.remove_suffix(1);
    // Decoding is strict: any character that is not base64 fails instead of being skipped.
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray(encoded.data(), static_cast<qsizetype>(encoded.size())),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    const QByteArray& pair = *decoded;
    const qsizetype colon = pair.indexOf(':');
    // The pair is split at the first colon, so a password may hold colons; a missing colon or an
    // empty user name fails.
    if (colon <= 0)
        return false;
    user = pair.left(colon).toStdString();
    password = pair.mid(colon + 1).toStdString();
    return true;
}

Authenticator BasicAuthenticator(std::shared_ptr<const nut::NutUsers> users,
                                 std::shared_ptr<nut::NutPasswordWorker> worker)
{
    return [users, worker](const HttpRequest& request, std::function<void(AuthOutcome)> done) {
        const std::string* header = request.Header("authorization");
        // With no Authorization header, nothing is presented, so a later step or the login prompt
        // can answer.
        if (!header)
            return done({});
        AuthOutcome refused{AuthOutcome::Kind::Refused, {}, 401, "the user name or password is wrong"};
        std::string user, password;
        if (!ParseBasic(*header, user, password)) {
            // Another scheme is another step's to know; a Basic that does not decode is wrong.
            if (header->size() >= 6 && std::equal(header->begin(), header->begin() + 6, "Basic ",
                                                  [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
                return done(refused);
            return done({});
        }
        // This runs after parsing, so a well-formed password sent from another host over plain
        // HTTP is wiped and answered with 403 rather than 401.
        if (!request.tls && !request.loopbackPeer) {
            std::fill(password.begin(), password.end(), '\0');
            return done({AuthOutcome::Kind::Refused, {}, 403,
                         "a password is taken only over HTTPS or from this machine"});
        }
        // Without a users file or a worker, every Basic login is refused.
        if (!users || !worker)
            return done(refused);
        // The worker skips a check whose requester has gone; this one stays while it waits.
        auto token = std::make_shared<int>(0);
        // The password is copied for the worker, and the std::string copy is zeroed straight away.
        QByteArray secret = QByteArray::fromStdString(password);
        std::fill(password.begin(), password.end(), '\0');
        worker->Check(
            user, secret,
            [token, user, done, refused](bool valid) {
                if (valid)
                    done({AuthOutcome::Kind::User, user, 0, {}});
                else
                    done(refused);
            },
            token);
        secret.fill('\0');  // the worker holds its own copy
    };
}

}  // namespace kestrin::http
