#pragma once
// The users of --nut-users as the HTTP face's logins know them, with the thread that checks
// their passwords, so that a slow hash never runs on an I/O thread.
#include <QObject>

#include <memory>
#include <string>

#include "nut/nut_password_worker.h"
#include "nut/nut_users.h"

namespace kestrin::http {

struct LoginUsers {
    std::shared_ptr<const nut::NutUsers> users;
    std::shared_ptr<nut::NutPasswordWorker> worker;
};

// False, after saying why on standard error, for a users file the monitor cannot use.
bool LoadLoginUsers(const std::string& path, LoginUsers& out);

// The same, read once for everything that hangs off `owner` (the API's logins and the
// dashboard's sessions share one copy and one password thread).
bool SharedLoginUsers(QObject& owner, const std::string& path, LoginUsers& out);

}  // namespace kestrin::http
