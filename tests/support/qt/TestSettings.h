// Private settings store helpers for Qt tests (the test main points XDG_CONFIG_HOME at a
// temporary folder, so these only ever touch that store).
#ifndef TEST_SETTINGS_H
#define TEST_SETTINGS_H

#include <QSettings>
#include <QString>
#include <QVariant>

namespace qttest {

// Removes every key of the marlinet store.
void clearSettings();
void setSetting(const QString& key, const QVariant& value);
QVariant setting(const QString& key);

} // namespace qttest

#endif
