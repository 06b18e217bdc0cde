/*
 * Carries out parsed script commands against one control at a time, created from the current
 * library. Every outcome is reported as one line on the output stream: loaded, created, put,
 * result, event, error and so on. The container passes itself to the library on creation and to
 * Advise, so the control's property changes and events come back through PropertyChanged and
 * OnEvent. There, answers queued by the answer command are written into event arguments. Run
 * dispatches on the command kind; commands that need a library or a control check for it first and
 * otherwise fail with an error line.
 */
#include "container.h"

#include <property_file.h>
#include <quorvel/variant_text.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quorvel::container {

Container::Container(QTextStream &out, QTextStream &err) : out_(out), err_(err), window_(std::make_unique<QWidget>()) {
    // The window stays hidden until a create shows it.
    window_->resize(640, 480);
}

Container::~Container() { ReleaseControl(); }

// Errors go to the output stream as error lines, in order with the other results; returning false
// lets callers write return Fail(...).
bool Container::Fail(const QString &message) {
    out_ << "error " << message << Qt::endl;
    return false;
}

// Formats the error as number: description.
bool Container::Fail(const ErrorInfo &error) { return Fail(QStringLiteral("%1: %2").arg(error.number).arg(error.description)); }

bool Container::NeedLibrary() { return library_ ? true : Fail(QStringLiteral("no library loaded; use: load <library path>")); }

bool Container::NeedControl() { return control_ ? true : Fail(QStringLiteral("no control; use: create <programmatic name>")); }

bool Container::OpenLibrary(const QString &path) {
    QString error;
    auto lib = host::ControlLibrary::Open(path, &error);
    if (!lib) return Fail(error);
    library_ = std::move(lib);
    out_ << "loaded " << library_->Path() << Qt::endl;
    return true;
}

void Container::PropertyChanged(IControl *, const QString &key) { out_ << "changed " << key << Qt::endl; }

void Container::OnEvent(IControl *, DispId, const QString &name, Variant *args, int32_t argc) {
    QStringList shown;
    for (int32_t i = 0; i < argc; ++i) shown << FormatVariantText(args[i]);
    out_ << "event " << name << "(" << shown.join(QStringLiteral(", ")) << ")" << Qt::endl;
    // Every queued answer whose event name matches, ignoring case, is applied in queue order, so a
    // later answer for the same index wins. An index past the event's arguments is reported and
    // skipped, e.g. index 1 for a one-argument event.
    for (const Answer &a : answers_) {
        if (a.event.compare(name, Qt::CaseInsensitive) != 0) continue;
        if (a.index >= argc) {
            out_ << "error answer " << a.event << " " << a.index << ": the event has " << argc << " arguments" << Qt::endl;
            continue;
        }
        args[a.index] = a.value;
        out_ << "answered " << name << " " << a.index << " = " << FormatVariantText(a.value) << Qt::endl;
    }
}

// Needs control_ set; callers check NeedControl first.
std::optional<DispId> Container::Resolve(const MemberRef &member) {
    // A given dispatch id is used as is, without asking the control whether it exists.
    if (member.id) return member.id;
    const DispId id = control_->IdOfName(member.name);
    if (id == DispIdUnknown) {
        // An unknown name fails with the NotSupported number, in the same form as an error from
        // the control.
        Fail(QStringLiteral("%1: %2 has no member named %3").arg(err::NotSupported).arg(control_->ClassName(), member.name));
        return std::nullopt;
    }
    return id;
}

void Container::ReleaseControl() {
    if (!control_) return;
    // Advise(nullptr) comes before Release so the control stops calling back into the container;
    // clearing control_ makes a second call, as from the destructor, do nothing.
    control_->Advise(nullptr);
    control_->Release();
    control_ = nullptr;
}

bool Container::Create(const Command &cmd) {
    // With no library loaded, the class text doubles as a programmatic name for opening the
    // registered library.
    if (!library_) {
        QString error;
        library_ = host::ControlLibrary::OpenRegistered(cmd.text, &error);
        if (!library_) return Fail(QStringLiteral("no library loaded and %1").arg(error));
        out_ << "loaded " << library_->Path() << Qt::endl;
    }
    PropertyStore stored;
    if (!cmd.fromFile.isEmpty()) {
        QString error;
        // The property file is read before anything is created, so a bad file leaves the current
        // control in place.
        if (!host::LoadPropertyFile(cmd.fromFile, &stored, &error)) return Fail(error);
    }
    ErrorInfo info;
    IControl *control = library_->Create(cmd.text, this, &info);
    if (!control) return Fail(info);
    // The old control is released only after the new one exists, so a failed create keeps it.
    ReleaseControl();
    control_ = control;
    // Advise comes before InitNew or Load so that changes made while initializing are reported.
    control_->Advise(this);
    const bool ok = cmd.fromFile.isEmpty() ? control_->InitNew(&info) : control_->Load(stored, &info);
    // created is printed even when initialization failed; the error line follows it.
    out_ << "created " << library_->TypeLibrary().value(QStringLiteral("name")).toString() << "." << control_->ClassName()
         << " " << control_->ClassId().toString() << Qt::endl;
    window_->show();
    if (control_->Widget()) control_->Widget()->move(0, 0);
    return ok ? true : Fail(info);
}

bool Container::Run(const Command &cmd) {
    ErrorInfo info;
    switch (cmd.kind) {
    case CommandKind::None: return true;
    case CommandKind::Load: return OpenLibrary(cmd.text);
    case CommandKind::LoadRegistered: {
        QString error;
        auto lib = host::ControlLibrary::OpenRegistered(cmd.text, &error);
        if (!lib) return Fail(error);
        library_ = std::move(lib);
        out_ << "loaded " << library_->Path() << Qt::endl;
        return true;
    }
    case CommandKind::Register:
    case CommandKind::Unregister: {
        if (!NeedLibrary()) return false;
        const bool reg = cmd.kind == CommandKind::Register;
        const int32_t hr = reg ? library_->Register() : library_->Unregister();
        // The result prints as eight hex digits; e.g. hr = -1 gives register failed (0xffffffff).
        if (hr != hr::Ok) return Fail(QStringLiteral("%1 failed (0x%2)").arg(reg ? QStringLiteral("register") : QStringLiteral("unregister")).arg(static_cast<uint32_t>(hr), 8, 16, QLatin1Char('0')));
        out_ << (reg ? "registered" : "unregistered") << Qt::endl;
        return true;
    }
    case CommandKind::Create: return Create(cmd);
    case CommandKind::Release:
        if (!NeedControl()) return false;
        ReleaseControl();
        out_ << "released" << Qt::endl;
        return true;
    case CommandKind::Mode:
        userMode_ = cmd.userMode;
        // Mode works without a control; an existing control is told that its ambient settings
        // changed.
        if (control_) control_->AmbientChanged();
        out_ << "mode " << (userMode_ ? "run" : "design") << Qt::endl;
        return true;
    case CommandKind::Put: {
        if (!NeedControl()) return false;
        auto id = Resolve(cmd.member);
        if (!id) return false;
        // Copied because Invoke takes a writable argument.
        Variant v = cmd.values.front();
        if (!control_->Invoke(*id, InvokeKind::PropertyPut, &v, 1, nullptr, &info)) return Fail(info);
        out_ << "put " << cmd.member.name << Qt::endl;
        return true;
    }
    case CommandKind::Get: {
        if (!NeedControl()) return false;
        auto id = Resolve(cmd.member);
        if (!id) return false;
        Variant v;
        if (!control_->Invoke(*id, InvokeKind::PropertyGet, nullptr, 0, &v, &info)) return Fail(info);
        out_ << cmd.member.name << " = " << FormatVariantText(v) << Qt::endl;
        return true;
    }
    case CommandKind::Call: {
        if (!NeedControl()) return false;
        auto id = Resolve(cmd.member);
        if (!id) return false;
        // cmd.values keeps the originals to compare against after the call.
        std::vector<Variant> args = cmd.values;
        Variant result;
        if (!control_->Invoke(*id, InvokeKind::Method, args.data(), static_cast<int32_t>(args.size()), &result, &info))
            return Fail(info);
        out_ << "result " << FormatVariantText(result) << Qt::endl;
        // By-reference arguments may have been written.
        for (size_t i = 0; i < args.size(); ++i)
            if (!(args[i] == cmd.values[i])) out_ << "argument " << i << " = " << FormatVariantText(args[i]) << Qt::endl;
        return true;
    }
    case CommandKind::Answer:
        // Answers are queued without needing a control, and neither release nor create clears
        // them.
        answers_.push_back({cmd.text, cmd.first, cmd.values.front()});
        out_ << "will answer " << cmd.text << " " << cmd.first << " = " << FormatVariantText(cmd.values.front()) << Qt::endl;
        return true;
    case CommandKind::Save: {
        if (!NeedControl()) return false;
        PropertyStore store;
        if (!host::SaveControl(control_, &store, &info)) return Fail(info);
        QString error;
        if (!host::SavePropertyFile(cmd.text, store, &error)) return Fail(error);
        out_ << "saved " << store.Entries().size() << " properties to " << cmd.text << Qt::endl;
        return true;
    }
    case CommandKind::Resize: {
        if (!NeedControl()) return false;
        if (!control_->SetExtent(cmd.first, cmd.second, &info)) return Fail(info);
        // After a successful resize, control falls into Extent and prints the extent read back
        // from the control rather than the one asked for.
        [[fallthrough]];
    }
    case CommandKind::Extent: {
        if (!NeedControl()) return false;
        int32_t w = 0, h = 0;
        control_->GetExtent(&w, &h);
        out_ << "extent " << w << " " << h << Qt::endl;
        return true;
    }
    case CommandKind::Elements: {
        if (!NeedControl()) return false;
        // Text that does not parse as a JSON array yields an empty array, so the count line reads
        // elements 0.
        const QJsonArray all = QJsonDocument::fromJson(control_->DescribeElements().toUtf8()).array();
        for (const auto &e : all) out_ << "element " << QJsonDocument(e.toObject()).toJson(QJsonDocument::Compact) << Qt::endl;
        out_ << "elements " << all.size() << Qt::endl;
        return true;
    }
    case CommandKind::Render: {
        if (!NeedControl()) return false;
        QWidget *w = control_->Widget();
        if (!w) return Fail(QStringLiteral("%1 has no surface to render").arg(control_->ClassName()));
        // Grabs the control's widget as it is painted now.
        const QImage img = w->grab().toImage();
        if (!img.save(cmd.text, "PNG")) return Fail(QStringLiteral("%1: cannot write the PNG file").arg(cmd.text));
        out_ << "rendered " << img.width() << "x" << img.height() << " to " << cmd.text << Qt::endl;
        return true;
    }
    case CommandKind::Wait: {
        QDeadlineTimer deadline(cmd.first);
        // Waits for events with a timeout of the remaining time, at least 1 ms, so the loop sleeps
        // instead of spinning; wait 0 expires at once and runs only the final pass.
        while (!deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        // A last pass handles events posted as the deadline ran out.
        QCoreApplication::processEvents();
        out_ << "waited " << cmd.first << Qt::endl;
        return true;
    }
    // Quit only succeeds here; nothing is acted on.
    case CommandKind::Quit: return true;
    }
    return true;
}

}  // namespace quorvel::container
