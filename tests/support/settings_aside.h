// SPDX-License-Identifier: GPL-3.0-or-later
// The window keeps settings of the user's (the recent tables, the remote
// receivers): a test process keeps them in a folder of its own, never in the
// settings of whoever runs the tests.
#pragma once

#include <QSettings>
#include <QTemporaryDir>

namespace led::test {

inline void KeepSettingsAside() {
    static QTemporaryDir dir;
    static const bool set = [] {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
        return true;
    }();
    (void)set;
}

} // namespace led::test
