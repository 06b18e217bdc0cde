#include "window/readout_host.h"

#include <quorvel/com.h>
#include <quorvel/property_store.h>

#include <QFile>
#include <QLibrary>
#include <QVBoxLayout>

namespace kestrin {

namespace {

// The readouts' Value, the only member the window binds to, by id rather than by name.
constexpr quorvel::DispId kValueDispId = 0x68030000;

struct ReadoutClass {
    const char* place;
    const char* progId;
    const char* classId; // what the library registers under that programmatic name
};

const ReadoutClass kReadouts[] = {
    {"CtlLCD1", "Lumiq.CtlLCD", "{53F6EEAA-3A6F-4936-9166-501423998CDA}"},
    {"CtlLCD2", "Lumiq.CtlLCD", "{53F6EEAA-3A6F-4936-9166-501423998CDA}"},
    {"CtlLCD3", "Lumiq.CtlLCD2_", "{8A23ADDF-60CA-48BB-BB21-8A320CFB0E05}"},
    {"CtlLCD4", "Lumiq.CtlLCD2_", "{8A23ADDF-60CA-48BB-BB21-8A320CFB0E05}"},
};

QString Describe(const quorvel::ErrorInfo& e)
{
    return QStringLiteral("run-time error %1: %2").arg(e.number).arg(e.description);
}

class LibraryReadouts final : public ReadoutHost, private quorvel::IHostSite {
public:
    explicit LibraryReadouts(const QString& path) : library_(path) {}

    ~LibraryReadouts() override
    {
        for (auto& [name, control] : controls_)
            control->Release();
        // The library stays mapped: Qt may still hold objects of its classes until exit.
    }

    QString Create(const std::map<QString, QWidget*>& places) override
    {
        if (!library_.load())
            return QStringLiteral("cannot load the control library %1 (%2)")
                .arg(library_.fileName(), library_.errorString());
        auto getClassObject =
            reinterpret_cast<DllGetClassObjectFn>(library_.resolve("DllGetClassObject"));
        if (!getClassObject)
            return QStringLiteral("%1 has no entry point DllGetClassObject").arg(library_.fileName());

        QStringList problems;
        for (const ReadoutClass& r : kReadouts) {
            const QString name = QString::fromLatin1(r.place);
            const auto place = places.find(name);
            if (place == places.end())
                continue;
            if (QString problem = CreateOne(getClassObject, r, place->second); !problem.isEmpty())
                problems << QStringLiteral("%1: %2").arg(name, problem);
        }
        return problems.join(QStringLiteral("; "));
    }

    bool SetValue(const QString& name, float value, QString* error) override
    {
        const auto it = controls_.find(name);
        if (it == controls_.end()) {
            *error = QStringLiteral("no readout");
            return false;
        }
        quorvel::Variant arg = quorvel::Variant::R4(value);
        quorvel::ErrorInfo e;
        if (it->second->Invoke(kValueDispId, quorvel::InvokeKind::PropertyPut, &arg, 1, nullptr, &e))
            return true;
        *error = Describe(e);
        return false;
    }

    bool Has(const QString& name) const override { return controls_.count(name) != 0; }

    std::optional<float> Value(const QString& name) const override
    {
        const auto it = controls_.find(name);
        if (it == controls_.end())
            return std::nullopt;
        quorvel::Variant result;
        quorvel::ErrorInfo e;
        if (!it->second->Invoke(kValueDispId, quorvel::InvokeKind::PropertyGet, nullptr, 0, &result, &e))
            return std::nullopt;
        return result.toR4();
    }

private:
    QString CreateOne(DllGetClassObjectFn getClassObject, const ReadoutClass& r, QWidget* place)
    {
        const quorvel::Guid clsid = quorvel::Guid::fromLiteral(r.classId);
        const quorvel::Guid iid = quorvel::ClassFactoryIid();
        quorvel::IClassFactory* factory = nullptr;
        if (getClassObject(&clsid, &iid, reinterpret_cast<void**>(&factory)) != quorvel::hr::Ok ||
            !factory)
            return QStringLiteral("class %1 is not in %2")
                .arg(QString::fromLatin1(r.progId), library_.fileName());

        container_ = place;
        quorvel::IControl* control = nullptr;
        quorvel::ErrorInfo e;
        const bool created = factory->CreateInstance(this, &control, &e);
        factory->Release();
        if (!created || !control)
            return QStringLiteral("%1 could not be created (%2)")
                .arg(QString::fromLatin1(r.progId), Describe(e));

        quorvel::PropertyStore store;
        QString storeProblem;
        QFile file(QStringLiteral(":/kestrin/readouts/%1.properties").arg(QString::fromLatin1(r.place)));
        if (!file.open(QIODevice::ReadOnly)) {
            storeProblem = QStringLiteral("no stored properties (%1)").arg(file.errorString());
        } else {
            const quorvel::PropertyTextResult parsed =
                quorvel::ParsePropertyText(QString::fromUtf8(file.readAll()));
            if (parsed.ok)
                store = parsed.store;
            else
                storeProblem = QStringLiteral("stored properties unreadable, %1").arg(parsed.message);
        }
        // Without its store the readout still restores: every key takes its load default.
        if (!control->Load(store, &e)) {
            control->Release();
            return QStringLiteral("%1 could not be restored (%2)")
                .arg(QString::fromLatin1(r.progId), Describe(e));
        }
        if (QWidget* surface = control->Widget()) {
            surface->setParent(place);
            surface->move(0, 0);
            surface->show();
        }
        controls_[QString::fromLatin1(r.place)] = control;
        return storeProblem;
    }

    bool UserMode() const override { return true; }
    void PropertyChanged(quorvel::IControl*, const QString&) override {}
    QWidget* ContainerWidget() override { return container_; }

    QLibrary library_;
    QWidget* container_ = nullptr;
    std::map<QString, quorvel::IControl*> controls_;
};

} // namespace

std::unique_ptr<ReadoutHost> MakeLibraryReadouts(const QString& libraryPath)
{
    return std::make_unique<LibraryReadouts>(libraryPath);
}

} // namespace kestrin
