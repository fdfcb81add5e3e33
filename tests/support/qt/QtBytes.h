// Builder output (vgmtest::Bytes) as the QByteArray images the devices play.
#ifndef QT_BYTES_H
#define QT_BYTES_H

#include "VgmBuilder.h"

#include <QByteArray>

inline QByteArray toQByteArray(const vgmtest::Bytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

#endif
