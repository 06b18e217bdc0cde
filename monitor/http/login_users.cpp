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
    out.worker = std::make_shared<nut::NutPasswordWorker>(out.users.get());
    return true;
}

}  // namespace kestrin::http
