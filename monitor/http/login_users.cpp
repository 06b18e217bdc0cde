/*
 * Reads a NUT users file into a LoginUsers pair: the parsed users and a password worker made for
 * them. SharedLoginUsers keeps one such pair per path as a child object of the owner. Later calls
 * with the same owner and path get that same pair back, so the file is read and the worker created
 * only once.
 */
#include "login_users.h"

#include <cstdio>

namespace kestrin::http {

bool LoadLoginUsers(const std::string& path, LoginUsers& out)
{
    QString error;
    auto users = nut::NutUsers::Load(QString::fromStdString(path), &error);
    if (!users) {
        std::fprintf(stderr, "kestrin: %s\n", qPrintable(error));
        return false;
    }
    out.users = std::make_shared<const nut::NutUsers>(std::move(*users));
    // The worker is given the raw pointer of the users object just created. The shared pointer in
    // the same LoginUsers owns that object.
    out.worker = std::make_shared<nut::NutPasswordWorker>(out.users.get());
    return true;
}

namespace {

class LoginUsersHolder : public QObject {
public:
    LoginUsersHolder(QObject* owner, std::string path, LoginUsers logins)
        : QObject(owner), path(std::move(path)), logins(std::move(logins))
    {
    }
    const std::string path;
    const LoginUsers logins;
};

}  // namespace

bool SharedLoginUsers(QObject& owner, const std::string& path, LoginUsers& out)
{
    // Only direct children are searched, and paths are compared as exact strings. A different
    // spelling of the same file therefore loads a second copy.
    for (QObject* child : owner.children())
        if (const auto* held = dynamic_cast<const LoginUsersHolder*>(child); held && held->path == path) {
            out = held->logins;
            return true;
        }
    LoginUsers fresh;
    if (!LoadLoginUsers(path, fresh))
        return false;
    // Parented to owner, the holder lives until Qt deletes owner's children. It is what the loop
    // above finds on the next call for this path.
    new LoginUsersHolder(&owner, path, fresh);
    out = std::move(fresh);
    return true;
}

}  // namespace kestrin::http
