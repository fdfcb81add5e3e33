/*
 * Lends the Qt array's bytes to the plain C++ seek walk without copying them, then copies the
 * resulting image and error text back into Qt types.
 */
#include "SeekImage.h"

#include "SeekWalk.h"

namespace VGM {

SeekResult seekImage(const QByteArray& vgm, uint32_t target)
{
    const SeekImageBytes bytes
        = seekImageBytes(reinterpret_cast<const uint8_t*>(vgm.constData()), size_t(vgm.size()), target);
    SeekResult result;
    result.image
        = QByteArray(reinterpret_cast<const char*>(bytes.image.data()), qsizetype(bytes.image.size()));
    result.error = QString::fromStdString(bytes.error);
    result.stateBytes = bytes.stateBytes;
    return result;
}

} // namespace VGM
