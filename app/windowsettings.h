// SPDX-License-Identifier: GPL-3.0-or-later
// The window's settings: ~/.config/ledprog/ledprog.conf, or the registry's
// HKEY_CURRENT_USER\Software\ledprog\ledprog.
#pragma once

#include <QString>
#include <QStringList>

QStringList LoadSettingsList(const QString& key);
// Written through at once: another ledprog of this user reads it next.
void StoreSettingsList(const QString& key, const QStringList& list);
