/*
 * Implements the test host: TestSite gives each control an 800 by 600 container widget and keeps
 * every PropertyChanged key in arrival order, while TestSink copies each event's arguments into
 * its log before the optional answer callback runs and may overwrite them. Get, Put and Call
 * resolve a member by name, invoke it, and return success, value and ErrorInfo together.
 */
#include "test_host.h"

namespace quorvel::testhost {

TestSite::TestSite(bool userMode) : userMode_(userMode), container_(std::make_unique<QWidget>()) {
    container_->resize(800, 600);
}

TestSite::~TestSite() = default;

void TestSite::PropertyChanged(IControl *, const QString &key) { changes_ << key; }

void TestSink::OnEvent(IControl *, DispId dispid, const QString &name, Variant *args, int32_t argc) {
    // A zero or negative argc gives an empty span, so a null args pointer is never read.
    std::span<Variant> a(args, argc > 0 ? static_cast<size_t>(argc) : 0);
    // Recorded before the answer runs, so the log keeps the arguments as the control sent them
    // even when the answer replaces them.
    events_.push_back({dispid, name, std::vector<Variant>(a.begin(), a.end())});
    if (answer_) answer_(name, a);
}

QStringList TestSink::Names() const {
    QStringList names;
    for (const auto &e : events_) names << e.name;
    return names;
}

namespace {
CallResult Run(IControl *c, const QString &name, InvokeKind kind, Variant *args, int32_t argc) {
    CallResult r;
    const DispId id = c->IdOfName(name);
    // An unknown name is reported as NotSupported here, without calling Invoke.
    if (id == DispIdUnknown) {
        r.error = {err::NotSupported, QStringLiteral("no member named %1").arg(name)};
        return r;
    }
    r.ok = c->Invoke(id, kind, args, argc, &r.value, &r.error);
    return r;
}
}  // namespace

CallResult Get(IControl *c, const QString &name) { return Run(c, name, InvokeKind::PropertyGet, nullptr, 0); }

CallResult Put(IControl *c, const QString &name, const Variant &value) {
    // Invoke takes a mutable pointer, so the put works on a local copy and the caller's value is
    // left alone.
    Variant v = value;
    return Run(c, name, InvokeKind::PropertyPut, &v, 1);
}

CallResult Call(IControl *c, const QString &name, std::vector<Variant> &args) {
    return Run(c, name, InvokeKind::Method, args.data(), static_cast<int32_t>(args.size()));
}

}  // namespace quorvel::testhost
