/*
 * Opens the program's settings store afresh for each call and syncs after a change, so that it is
 * written out before the helper returns.
 */
#include "TestSettings.h"

#include "Marlinet.h"

namespace qttest {

void clearSettings()
{
    QSettings s(Marlinet::Organization, Marlinet::Application);
    s.clear();
    s.sync();
}

void setSetting(const QString& key, const QVariant& value)
{
    QSettings s(Marlinet::Organization, Marlinet::Application);
    s.setValue(key, value);
    s.sync();
}

QVariant setting(const QString& key)
{
    QSettings s(Marlinet::Organization, Marlinet::Application);
    return s.value(key);
}

} // namespace qttest
