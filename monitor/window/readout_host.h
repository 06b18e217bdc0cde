#pragma once

#include <QString>
#include <QWidget>
#include <map>
#include <memory>

namespace kestrin {

// The four seven-segment readouts come from the control library at run time. This is what the
// window needs of them; the real host loads the library and binds by programmatic name.
class ReadoutHost {
public:
    virtual ~ReadoutHost() = default;
    // Creates each readout into its place (keyed CtlLCD1..CtlLCD4). Returns what went wrong, for
    // the operator, or an empty text; places whose readout could not be made stay empty.
    virtual QString Create(const std::map<QString, QWidget*>& places) = 0;
    // Sets Value through the dispatch id; false (and an error text) when the call failed.
    virtual bool SetValue(const QString& name, float value, QString* error) = 0;
};

} // namespace kestrin
