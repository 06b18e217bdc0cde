/*
 * Hosts readout controls that a control library, loaded at run time, makes. Create opens the
 * library, then for each readout whose place the window offers it makes the control, restores it
 * from its property file and parents its widget into the place. The object is also the controls'
 * host site and answers with the place being filled, so CreateOne sets container_ before asking
 * the library. Made controls are kept by place name. SetValue and Value put and get the value
 * through a fixed dispatch id, and the destructor releases each control.
 */
#include "window/readout_host.h"

#include "window/asset_paths.h"

#include <library_loader.h>
#include <property_file.h>
#include <quorvel/com.h>
#include <quorvel/property_store.h>

namespace kestrin {

namespace {

// The readouts' Value, the only member the window binds to, by id rather than by name.
constexpr quorvel::DispId kValueDispId = 0x68030000;

struct ReadoutClass {
    const char* place;
    const char* progId;
};

// Two places share each class. A place's name also names its property file and is the key the
// window looks the readout up by.
const ReadoutClass kReadouts[] = {
    {"CtlLCD1", "Lumiq.CtlLCD"},
    {"CtlLCD2", "Lumiq.CtlLCD"},
    {"CtlLCD3", "Lumiq.CtlLCD2_"},
    {"CtlLCD4", "Lumiq.CtlLCD2_"},
};

QString Describe(const quorvel::ErrorInfo& e)
{
    return QStringLiteral("run-time error %1: %2").arg(e.number).arg(e.description);
}

class LibraryReadouts final : public ReadoutHost, private quorvel::IHostSite {
public:
    explicit LibraryReadouts(const QString& path) : path_(path) {}

    ~LibraryReadouts() override
    {
        for (auto& [name, control] : controls_)
            control->Release();
    }

    QString Create(const std::map<QString, QWidget*>& places) override
    {
        QString error;
        // The library is kept open for the object's lifetime; the destructor body releases the
        // controls before library_ itself is destroyed.
        library_ = quorvel::host::ControlLibrary::Open(path_, &error);
        if (!library_)
            return QStringLiteral("cannot load the control library %1 (%2)").arg(path_, error);

        QStringList problems;
        for (const ReadoutClass& r : kReadouts) {
            const QString name = QString::fromLatin1(r.place);
            const auto place = places.find(name);
            // A place the window did not offer is skipped without any problem noted.
            if (place == places.end())
                continue;
            if (QString problem = CreateOne(r, place->second); !problem.isEmpty())
                problems << QStringLiteral("%1: %2").arg(name, problem);
        }
        // An empty list joins to an empty text, which callers read as no trouble.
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
    QString CreateOne(const ReadoutClass& r, QWidget* place)
    {
        const QString progId = QString::fromLatin1(r.progId);
        // Set before Create, so a ContainerWidget call made during creation answers with this
        // place.
        container_ = place;
        quorvel::ErrorInfo e;
        quorvel::IControl* control = library_->Create(progId, this, &e);
        if (!control)
            return QStringLiteral("%1 could not be created (%2)").arg(progId, Describe(e));

        quorvel::PropertyStore store;
        QString storeProblem;
        const QString file = QStringLiteral("%1/%2.properties").arg(DefaultReadoutsDir(), QString::fromLatin1(r.place));
        // A missing or unreadable file leaves a cleared store; its problem text is still returned
        // at the end, while the readout is kept.
        if (!quorvel::host::LoadPropertyFile(file, &store, &storeProblem))
            store.Clear();
        // Without its store the readout still restores: every key takes its load default.
        if (!control->Load(store, &e)) {
            // A control that fails to restore is released here and never enters controls_, so the
            // destructor does not release it a second time.
            control->Release();
            return QStringLiteral("%1 could not be restored (%2)")
                .arg(progId, Describe(e));
        }
        if (QWidget* surface = control->Widget()) {
            surface->setParent(place);
            surface->move(0, 0);
            surface->show();
        }
        controls_[QString::fromLatin1(r.place)] = control;
        // Empty on full success; otherwise only the property-file problem, reported while the
        // readout works.
        return storeProblem;
    }

    bool UserMode() const override { return true; }
    void PropertyChanged(quorvel::IControl*, const QString&) override {}
    QWidget* ContainerWidget() override { return container_; }

    QString path_;
    std::unique_ptr<quorvel::host::ControlLibrary> library_;
    QWidget* container_ = nullptr;
    std::map<QString, quorvel::IControl*> controls_;
};

} // namespace

std::unique_ptr<ReadoutHost> MakeLibraryReadouts(const QString& libraryPath)
{
    return std::make_unique<LibraryReadouts>(libraryPath);
}

} // namespace kestrin
