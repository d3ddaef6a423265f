/*
 * Saves a QImage as an uncompressed 24-bit bitmap. EncodeBmp24Header builds the header bytes from
 * a Bmp24Layout. The BGR888 rows then follow bottom-up, each zero-padded to 4 bytes, through a
 * QSaveFile, so an existing file stays unchanged unless commit() succeeds.
 */
#include "BmpFile.h"

#include "BmpHeader.h"

#include <QByteArray>
#include <QSaveFile>

#include <cstdint>
#include <cstring>

namespace tessaro {

bool SaveBmp24(const QImage& picture, const QString& path)
{
    if (picture.isNull()) return false;
    const QImage bgr =
        picture.format() == QImage::Format_BGR888 ? picture : picture.convertToFormat(QImage::Format_BGR888);
    const int width = bgr.width();
    const int height = bgr.height();
    // Pads each row to a multiple of 4 bytes; for example, width 5 gives 15 bytes, rounded up to
    // 16.
    const qint64 rowBytes = (static_cast<qint64>(width) * 3 + 3) / 4 * 4;
    const qint64 dataBytes = rowBytes * height;
    // The header plus pixel data must fit the 32-bit file size field.
    if (static_cast<qint64>(kBmpHeaderSize) + dataBytes > 0xFFFFFFFFLL) return false;

    Bmp24Layout layout;
    layout.width = static_cast<std::uint32_t>(width);
    layout.height = static_cast<std::uint32_t>(height);
    layout.pixelBytes = static_cast<std::uint32_t>(dataBytes);
    layout.recordPixelBytes = true;
    layout.pixelsPerMetre = 2835; // 72 dpi
    const auto header = EncodeBmp24Header(layout);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const auto headerSize = static_cast<qint64>(header.size());
    if (file.write(reinterpret_cast<const char*>(header.data()), headerSize) != headerSize) return false;
    // The padding bytes past width*3 stay zero, because memcpy never touches them.
    QByteArray row(static_cast<int>(rowBytes), '\0');
    for (int y = height - 1; y >= 0; --y) {
        std::memcpy(row.data(), bgr.constScanLine(y), static_cast<std::size_t>(width) * 3);
        if (file.write(row) != row.size()) return false;
    }
    return file.commit();
}

} // namespace tessaro
