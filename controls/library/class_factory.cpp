/*
 * Creates controls for one class row: CreateInstance finds the row's name among the registered
 * control factories, builds the control, starts it and passes back its one reference. Each factory
 * counts itself in frame::LiveObjects for its lifetime, which DllCanUnloadNow reads. A factory
 * starts with one reference and deletes itself when Release brings the count to zero.
 */
#include "class_factory.h"

#include <frame/control.h>
#include <frame/registry.h>

#include <QApplication>

namespace quorvel::library {

ClassFactory::ClassFactory(const frame::ClassRow &row) : row_(row) { ++frame::LiveObjects(); }
ClassFactory::~ClassFactory() { --frame::LiveObjects(); }

uint32_t ClassFactory::AddRef() { return ++refs_; }

uint32_t ClassFactory::Release() {
    if (--refs_ > 0) return refs_;
    delete this;
    return 0;
}

bool ClassFactory::CreateInstance(IHostSite *site, IControl **out, ErrorInfo *error) {
    auto fail = [&](const QString &why) {
        if (error) *error = {err::CannotCreateObject, why};
        return false;
    };
    if (!out) return fail(QStringLiteral("CreateInstance needs a place for the new control"));
    *out = nullptr;
    const frame::Registration *reg = frame::FindRegistration(QLatin1String(row_.name));
    if (!reg) return fail(QStringLiteral("%1 is not built into this library yet").arg(row_.progId()));
    // Every control owns widgets; without a QApplication Qt would abort the host.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return fail(QStringLiteral("%1 needs a QApplication in the host before it can be created").arg(row_.progId()));
    frame::Control *control = nullptr;
    try {
        control = reg->factory(row_, site);
    } catch (const RuntimeError &e) {
        if (error) *error = e.info();
        return false;
    } catch (const std::exception &e) {
        return fail(QStringLiteral("%1: %2").arg(row_.progId(), QString::fromLocal8Bit(e.what())));
    }
    // A control that fails to start is released here and never reaches the caller; *error holds
    // whatever Start wrote.
    if (!control->Start(error)) {
        control->Release();
        return false;
    }
    *out = control;
    return true;
}

}  // namespace quorvel::library
