#pragma once

#include <QString>
#include <QStringList>

namespace kestrin {

class Form1;

// Renders the whole window once per tab, to kestrin-tab1.png .. kestrin-tab4.png in the folder.
// Returns the files written; on failure `error` names the file that could not be written.
QStringList SaveTabScreenshots(Form1& form, const QString& folder, QString* error);

} // namespace kestrin
