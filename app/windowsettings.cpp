// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowsettings.h"

#include <QSettings>

namespace {

QSettings Settings() {
    return QSettings(QStringLiteral("ledprog"), QStringLiteral("ledprog"));
}

} // namespace

QStringList LoadSettingsList(const QString& key) {
    return Settings().value(key).toStringList();
}

void StoreSettingsList(const QString& key, const QStringList& list) {
    QSettings settings = Settings();
    // An empty list would be kept as "@Invalid()" in the file.
    if (list.isEmpty()) {
        settings.remove(key);
    } else {
        settings.setValue(key, list);
    }
    settings.sync();
}
