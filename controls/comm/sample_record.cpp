/*
 * Builds the record Variant that hosts receive for a TypSample17. It walks a table of member names
 * and member pointers and adds one I4 field per entry.
 */
#include "sample_record.h"

namespace quorvel::comm {

namespace {

struct Member {
    const char* name;
    int32_t TypSample17::*field;
};

using S = TypSample17;
// Table order is the field order hosts see; the tests expect exactly these 17 names in this order.
constexpr Member kMembers[] = {
    {"BV", &S::BV},   {"BI", &S::BI},   {"Vi0", &S::Vi0}, {"Vi1", &S::Vi1}, {"Vi2", &S::Vi2}, {"Vo0", &S::Vo0},
    {"Vo1", &S::Vo1}, {"Vo2", &S::Vo2}, {"Io0", &S::Io0}, {"Io1", &S::Io1}, {"Io2", &S::Io2}, {"Fi0", &S::Fi0},
    {"Fi1", &S::Fi1}, {"Fi2", &S::Fi2}, {"Fo0", &S::Fo0}, {"Fo1", &S::Fo1}, {"Fo2", &S::Fo2},
};

}  // namespace

Variant SampleRecord(const TypSample17& sample)
{
    Record record;
    record.typeName = QStringLiteral("TypSample17");
    for (const Member& m : kMembers)
        record.fields.emplace_back(QLatin1String(m.name), Variant::I4(sample.*m.field));
    return Variant::Rec(std::move(record));
}

}  // namespace quorvel::comm
