#pragma once

#include <quorvel/com.h>

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace quorvel {

// A host's in-memory store of one instance's properties, in the order the
// control wrote them. Keys are matched exactly, as they are stored.
class PropertyStore : public IPropertyBag {
public:
    bool Lookup(const QString &key, Variant *value) const override;
    void Store(const QString &key, const Variant &value) override;

    bool Contains(const QString &key) const;
    void Clear() { entries_.clear(); }
    bool IsEmpty() const { return entries_.empty(); }
    QStringList Keys() const;
    const std::vector<std::pair<QString, Variant>> &Entries() const { return entries_; }

    friend bool operator==(const PropertyStore &a, const PropertyStore &b) { return a.entries_ == b.entries_; }

private:
    std::vector<std::pair<QString, Variant>> entries_;
};

// The persistent readable form:
//   QuorvelProperties 1
//   "Value" = R4 123.4
//   End
// Blank lines and lines starting with # are ignored. The End line lets a reader
// tell a complete file from a truncated one.
QString FormatPropertyText(const PropertyStore &store);

struct PropertyTextResult {
    bool ok = false;
    PropertyStore store;
    int line = 0;      // 1-based line of the fault
    QString message;   // "line 3: ..." ready to show
};
PropertyTextResult ParsePropertyText(QStringView text);

}  // namespace quorvel
