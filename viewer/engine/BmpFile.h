#pragma once

#include <QImage>
#include <QString>

namespace tessaro {

// Writes the picture as an uncompressed 24-bit Windows bitmap (54-byte
// header, rows bottom-up, each padded to 4 bytes), whatever the file name's
// extension, replacing an existing file. The old file stays untouched unless
// the whole new one was written. False when it cannot be written; false also
// for a null picture.
bool SaveBmp24(const QImage& picture, const QString& path);

} // namespace tessaro
