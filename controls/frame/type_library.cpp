/*
 * Builds the JSON description of the type library from the class table, the control registrations
 * and a fixed list of record types. For each class, the registration's members are split by kind:
 * events go into the "__Name" interface and all other members into "_Name". A class with no
 * registration is listed as not built, with empty member lists. InterfaceIdResource turns one
 * class's current and earlier interface identities into a binary resource with a little-endian
 * byte count in front.
 */
#include "type_library.h"

#include "registry.h"

#include <QJsonArray>

namespace quorvel::frame {

namespace {

// A field's type is the text hosts see, such as "Long", "Byte(0 To 9)" for a fixed array, or the
// name of another record.
struct FieldRow {
    const char *name;
    const char *type;
};

struct RecordRow {
    const char *name;
    const char *id;
    std::vector<FieldRow> fields;
};

// The rows are built once, on the first call, and keep their listed order. TypIn refers to
// TypSample17 by name.
const std::vector<RecordRow> &Records() {
    static const std::vector<RecordRow> rows = {
        {"TypSample17", "{3E9A119A-ADFA-4B37-8CEC-A061C02E87E2}",
         {{"BV", "Long"}, {"BI", "Long"}, {"Vi0", "Long"}, {"Vi1", "Long"}, {"Vi2", "Long"}, {"Vo0", "Long"},
          {"Vo1", "Long"}, {"Vo2", "Long"}, {"Io0", "Long"}, {"Io1", "Long"}, {"Io2", "Long"}, {"Fi0", "Long"},
          {"Fi1", "Long"}, {"Fi2", "Long"}, {"Fo0", "Long"}, {"Fo1", "Long"}, {"Fo2", "Long"}}},
        {"TypIn", "{192C547B-8620-4712-B24E-C2DD6173D22F}",
         {{"Head", "Byte"}, {"Ident", "Byte"}, {"Sample17", "TypSample17"}, {"Fin", "Single"},
          {"Flag10", "Byte(0 To 9)"}, {"BattCount", "Byte"}, {"Check", "Byte"}, {"Tail", "Byte"}}},
        {"TypFlag", "{CB40E4BD-E791-414A-9605-682C53326AF3}",
         {{"CommOk", "Boolean"}, {"OutOk", "Boolean"}, {"InputOk", "Boolean"}, {"TempOk", "Boolean"},
          {"BattOk", "Boolean"}, {"IsCharge", "Boolean"}, {"LoadOk", "Boolean"}, {"IsInv", "Boolean"}}},
    };
    return rows;
}

// arg is padded to eight hex digits, and toUpper also turns the prefix into "0X", so the replace
// restores "0x". For example, 0xabc becomes "0x00000ABC".
QString Hex32(uint32_t v) { return QStringLiteral("0x%1").arg(v, 8, 16, QLatin1Char('0')).toUpper().replace(QLatin1String("0X"), QLatin1String("0x")); }

QJsonObject DescribeMember(const MemberInfo &m) {
    QJsonObject o;
    o[QStringLiteral("name")] = QLatin1String(m.name);
    // The dispatch id is cast to unsigned first, so a negative id shows as its two's-complement
    // bits. For example, -4 becomes "0xFFFFFFFC".
    o[QStringLiteral("dispid")] = Hex32(static_cast<uint32_t>(m.dispid));
    o[QStringLiteral("kind")] = QLatin1String(MemberKindName(m.kind));
    o[QStringLiteral("type")] = QLatin1String(m.type);
    QJsonArray params;
    for (const ParamInfo &p : m.params)
        params.append(QJsonObject{{QStringLiteral("name"), QLatin1String(p.name)},
                                  {QStringLiteral("type"), QLatin1String(p.type)},
                                  {QStringLiteral("byRef"), p.byRef}});
    o[QStringLiteral("params")] = params;
    // Help text is read as UTF-8, while names and types are read as Latin-1.
    o[QStringLiteral("help")] = QString::fromUtf8(m.help);
    return o;
}

QJsonArray IdList(const std::vector<Guid> &ids) {
    QJsonArray a;
    for (const Guid &g : ids) a.append(g.toString());
    return a;
}

}  // namespace

QJsonObject TypeLibraryDescription() {
    QJsonArray classes;
    for (const ClassRow &row : ClassTable()) {
        // A class with no registration gets "built": false and empty member lists.
        const Registration *reg = FindRegistration(QLatin1String(row.name));
        QJsonArray dispMembers, eventMembers;
        if (reg) {
            for (const MemberInfo &m : reg->members)
                (m.kind == MemberKind::Event ? eventMembers : dispMembers).append(DescribeMember(m));
        }
        QJsonObject disp{{QStringLiteral("name"), QStringLiteral("_%1").arg(QLatin1String(row.name))},
                         {QStringLiteral("id"), row.dispatchIid.toString()},
                         {QStringLiteral("earlierIds"), IdList(row.earlierDispatchIids)},
                         {QStringLiteral("members"), dispMembers}};
        // The alias entry is only added when the class has earlier dispatch ids.
        if (!row.earlierDispatchIids.empty())
            disp[QStringLiteral("aliases")] = QJsonArray{QStringLiteral("%1___v0").arg(QLatin1String(row.name))};
        QJsonObject events{{QStringLiteral("name"), QStringLiteral("__%1").arg(QLatin1String(row.name))},
                           {QStringLiteral("id"), row.eventIid.toString()},
                           {QStringLiteral("earlierIds"), IdList(row.earlierEventIids)},
                           {QStringLiteral("members"), eventMembers}};
        classes.append(QJsonObject{{QStringLiteral("name"), QLatin1String(row.name)},
                                   {QStringLiteral("progId"), row.progId()},
                                   {QStringLiteral("classId"), row.classId.toString()},
                                   {QStringLiteral("built"), reg != nullptr},
                                   {QStringLiteral("dispatch"), disp},
                                   {QStringLiteral("events"), events},
                                   {QStringLiteral("miscStatus"), Hex32(row.miscStatus)},
                                   {QStringLiteral("toolboxBitmap"), row.toolboxPicture},
                                   {QStringLiteral("width"), row.widthTwips},
                                   {QStringLiteral("height"), row.heightTwips}});
    }
    QJsonArray records;
    for (const RecordRow &r : Records()) {
        QJsonArray fields;
        for (const FieldRow &f : r.fields)
            fields.append(QJsonObject{{QStringLiteral("name"), QLatin1String(f.name)},
                                      {QStringLiteral("type"), QLatin1String(f.type)}});
        records.append(QJsonObject{{QStringLiteral("name"), QLatin1String(r.name)},
                                   {QStringLiteral("id"), QLatin1String(r.id)},
                                   {QStringLiteral("fields"), fields}});
    }
    // The description uses the same text as the name, and the version is written as "major.minor".
    return QJsonObject{{QStringLiteral("name"), QLatin1String(kTypeLibraryName)},
                       {QStringLiteral("description"), QLatin1String(kTypeLibraryName)},
                       {QStringLiteral("id"), TypeLibraryId().toString()},
                       {QStringLiteral("version"), QStringLiteral("%1.%2").arg(kTypeLibraryMajor).arg(kTypeLibraryMinor)},
                       {QStringLiteral("classes"), classes},
                       {QStringLiteral("records"), records}};
}

QByteArray InterfaceIdResource(const ClassRow &row, bool eventInterfaces) {
    // The ids are copied out of the const row so the current id can be appended. Earlier ids
    // therefore come first and the current id comes last.
    std::vector<Guid> ids = eventInterfaces ? row.earlierEventIids : row.earlierDispatchIids;
    ids.push_back(eventInterfaces ? row.eventIid : row.dispatchIid);
    // The header holds a byte count, not an id count. For example, one earlier id plus the current
    // one gives 2 × 16 = 32, written as the bytes 20 00 00 00.
    const uint32_t count = static_cast<uint32_t>(ids.size() * 16);
    QByteArray out;
    for (int i = 0; i < 4; ++i) out.append(static_cast<char>((count >> (8 * i)) & 0xFF));
    for (const Guid &g : ids) {
        const auto b = g.bytes();
        out.append(reinterpret_cast<const char *>(b.data()), 16);
    }
    return out;
}

}  // namespace quorvel::frame
