/*
 * Detects a Raspberry Pi by scanning cpuinfo text; the overload without a path hands the system's
 * own file to the one that reads it.
 */
#include "Machine.h"

#include <QDebug>
#include <QFile>
#include <QStringList>

namespace Machine {

bool isRaspberryPi()
{
    return isRaspberryPi(QStringLiteral("/proc/cpuinfo"));
}

bool isRaspberryPi(const QString& cpuinfoPath)
{
    QFile file(cpuinfoPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug() << file.errorString();
        return false;
    }
    if (!file.isReadable()) {
        file.close();
        return false;
    }
    const QString text = QString::fromUtf8(file.readAll());
    file.close();
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        // The match is case-sensitive, so an x86 "model name" line is passed over; the first match
        // decides, even if a later line would fit.
        if (line.startsWith(QLatin1String("Model")))
            return line.contains(QLatin1String("Raspberry Pi"));
    }
    return false;
}

} // namespace Machine
