#pragma once

#include <QString>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>

namespace kestrin {

// The four seven-segment readouts come from the control library at run time. This is what the
// window needs of them; the real host loads the library and binds by programmatic name.
class ReadoutHost {
public:
    virtual ~ReadoutHost() = default;
    // Creates each readout into its place (keyed CtlLCD1..CtlLCD4). Returns what went wrong, for
    // the operator, or an empty text; places whose readout could not be made stay empty.
    virtual QString Create(const std::map<QString, QWidget*>& places) = 0;
    virtual bool Has(const QString& name) const = 0;
    // Sets Value through the dispatch id; false (and an error text) when the call failed.
    virtual bool SetValue(const QString& name, float value, QString* error) = 0;
    // Value as the readout answers it through the same dispatch id; empty when unavailable.
    virtual std::optional<float> Value(const QString& name) const = 0;
};

} // namespace kestrin

namespace kestrin {

// Readouts made by the control library at `libraryPath`, restored from the property file stored
// with the window. Never null: a library that cannot be loaded shows up as Create's answer.
std::unique_ptr<ReadoutHost> MakeLibraryReadouts(const QString& libraryPath);

} // namespace kestrin
