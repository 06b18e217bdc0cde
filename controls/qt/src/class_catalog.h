#pragma once

#include <quorvel/com.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace quorvel::widgets {

// One member of a class as the library's type library describes it.
struct MemberDescription {
    QString name;
    DispId dispid = DispIdUnknown;
    QString kind;  // "get", "put", "method", "event"
    QString type;
    QJsonArray params;  // [{ "name", "type", "byRef" }]
};

// What the linked libquorvel says about one of its classes: identity, registration row and
// members, read from its own type library so the Qt face can never disagree with it.
class ClassDescription {
public:
    static std::optional<ClassDescription> Find(const QString &className, QString *error);

    QString Name() const { return json_.value(QStringLiteral("name")).toString(); }
    QString ProgId() const { return json_.value(QStringLiteral("progId")).toString(); }
    Guid ClassId() const;
    int ToolboxBitmap() const { return json_.value(QStringLiteral("toolboxBitmap")).toInt(); }
    uint32_t MiscStatus() const;
    bool InvisibleAtRuntime() const { return MiscStatus() & 0x400; }

    // get/put/method in the dispatch interface, events in the event interface; names any case.
    std::optional<MemberDescription> Member(DispId dispid, const QString &kind) const;
    std::optional<MemberDescription> MemberNamed(const QString &name, const QString &kind) const;

    // A new control through the library's own class factory; one reference, or null and *error.
    IControl *Create(IHostSite *site, ErrorInfo *error) const;

private:
    explicit ClassDescription(QJsonObject json) : json_(std::move(json)) {}
    QJsonObject json_;
};

// The library's toolbox picture of a class (16 x 15 pixels), null when it has none.
QImage ToolboxPicture(int number);

}  // namespace quorvel::widgets
