/*
 * Moves property stores to and from UTF-8 text files. ParsePropertyText and FormatPropertyText do
 * the text work, and the caller's store changes only after a full success.
 */
#include "property_file.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace quorvel::host {

bool LoadPropertyFile(const QString &path, PropertyStore *store, QString *error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    // Stateless decoding of the whole file at once, so any invalid byte sequence sets hasError and
    // the file is rejected.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    if (utf8.hasError()) {
        if (error) *error = QStringLiteral("%1: not UTF-8 text").arg(path);
        return false;
    }
    PropertyTextResult r = ParsePropertyText(text);
    if (!r.ok) {
        if (error) *error = QStringLiteral("%1: %2").arg(path, r.message);
        return false;
    }
    *store = std::move(r.store);
    return true;
}

bool SavePropertyFile(const QString &path, const PropertyStore &store, QString *error) {
    QSaveFile file(path);
    const QByteArray bytes = FormatPropertyText(store).toUtf8();
    // A short write counts as failure and skips commit, so the old file stays.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error) *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool SaveControl(IControl *control, PropertyStore *store, ErrorInfo *error) {
    // Saved into a fresh store first, so entries written by a failing Save never reach *store.
    PropertyStore fresh;
    if (!control->Save(fresh, error)) return false;
    *store = std::move(fresh);
    return true;
}

}  // namespace quorvel::host
