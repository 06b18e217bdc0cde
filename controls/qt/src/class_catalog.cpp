/*
 * Answers questions about libquorvel's classes from the type library it embeds as a JSON resource.
 * Find picks a class by exact name and wraps its JSON object. The accessors then read identity and
 * registration fields, while Member and MemberNamed scan the members of the dispatch or event
 * interface. Create hands the class id, together with the linked DllGetClassObject, to the host
 * loader.
 */
#include "class_catalog.h"

#include <library_loader.h>

#include <QFile>
#include <QJsonDocument>

// libquorvel is linked, not opened by path: its entry points are resolved by the loader and its
// resources are registered as soon as it is mapped.
extern "C" int32_t DllGetClassObject(const quorvel::Guid *clsid, const quorvel::Guid *iid, void **out);

namespace quorvel::widgets {
namespace {

// Parsed once, on first use. A missing resource or unreadable JSON leaves an empty object, which
// Find then reports as an error.
const QJsonObject &TypeLibrary() {
    static const QJsonObject lib = [] {
        QFile file(QStringLiteral(":/quorvel/Lumiq.json"));
        if (!file.open(QIODevice::ReadOnly)) return QJsonObject();
        return QJsonDocument::fromJson(file.readAll()).object();
    }();
    return lib;
}

// Linear scan that returns the first match. Dispids are stored as hex strings, so "68030002"
// becomes 0x68030002, and a malformed string becomes 0.
std::optional<MemberDescription> FindIn(const QJsonArray &members, auto &&match) {
    for (const auto &v : members) {
        const QJsonObject m = v.toObject();
        MemberDescription d{m.value(QStringLiteral("name")).toString(),
                            static_cast<DispId>(m.value(QStringLiteral("dispid")).toString().toUInt(nullptr, 16)),
                            m.value(QStringLiteral("kind")).toString(), m.value(QStringLiteral("type")).toString(),
                            m.value(QStringLiteral("params")).toArray()};
        if (match(d)) return d;
    }
    return std::nullopt;
}

QJsonArray MembersOf(const QJsonObject &cls, const QString &kind) {
    const QString iface = kind == QLatin1String("event") ? QStringLiteral("events") : QStringLiteral("dispatch");
    return cls.value(iface).toObject().value(QStringLiteral("members")).toArray();
}

}  // namespace

std::optional<ClassDescription> ClassDescription::Find(const QString &className, QString *error) {
    const QJsonObject &lib = TypeLibrary();
    if (lib.isEmpty()) {
        if (error) *error = QStringLiteral("libquorvel carries no readable type library");
        return std::nullopt;
    }
    for (const auto &v : lib.value(QStringLiteral("classes")).toArray()) {
        const QJsonObject c = v.toObject();
        // Class names compare case-sensitively, unlike member names.
        if (c.value(QStringLiteral("name")).toString() == className) return ClassDescription(c);
    }
    if (error) *error = QStringLiteral("libquorvel has no class named %1").arg(className);
    return std::nullopt;
}

Guid ClassDescription::ClassId() const {
    // An unparseable classId gives a default Guid.
    return Guid::parse(json_.value(QStringLiteral("classId")).toString()).value_or(Guid{});
}

uint32_t ClassDescription::MiscStatus() const {
    // Also a hex string; a missing or malformed value reads as 0, so no status bits are set.
    return json_.value(QStringLiteral("miscStatus")).toString().toUInt(nullptr, 16);
}

std::optional<MemberDescription> ClassDescription::Member(DispId dispid, const QString &kind) const {
    // Both dispid and kind must match, because a getter and its setter share one dispid.
    return FindIn(MembersOf(json_, kind), [&](const MemberDescription &m) { return m.dispid == dispid && m.kind == kind; });
}

std::optional<MemberDescription> ClassDescription::MemberNamed(const QString &name, const QString &kind) const {
    return FindIn(MembersOf(json_, kind), [&](const MemberDescription &m) {
        return m.kind == kind && m.name.compare(name, Qt::CaseInsensitive) == 0;
    });
}

IControl *ClassDescription::Create(IHostSite *site, ErrorInfo *error) const {
    return host::CreateFromFactory(&DllGetClassObject, QStringLiteral("libquorvel"), ClassId(), site, error);
}

QImage ToolboxPicture(int number) {
    return QImage(QStringLiteral(":/quorvel/bitmaps/%1.bmp").arg(number));
}

}  // namespace quorvel::widgets
