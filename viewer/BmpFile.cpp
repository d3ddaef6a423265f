/*
 * Saves a QImage as an uncompressed 24-bit bitmap. It converts the picture to BGR888, fills a
 * 54-byte header through the little-endian helpers put16 and put32, then writes the rows
 * bottom-up, each padded to a multiple of 4 bytes. A QSaveFile writes the data, so the target is
 * replaced only when commit() succeeds.
 */
#include "BmpFile.h"

#include <QByteArray>
#include <QSaveFile>

#include <cstdint>
#include <cstring>

namespace tessaro {

namespace {

// Stores the value little-endian, low byte first, as the bitmap header fields require.
void put16(QByteArray& out, int at, std::uint16_t value)
{
    out[at] = static_cast<char>(value & 0xFF);
    out[at + 1] = static_cast<char>(value >> 8);
}

void put32(QByteArray& out, int at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

} // namespace

bool SaveBmp24(const QImage& picture, const QString& path)
{
    if (picture.isNull()) return false;
    const QImage bgr =
        picture.format() == QImage::Format_BGR888 ? picture : picture.convertToFormat(QImage::Format_BGR888);
    const int width = bgr.width();
    const int height = bgr.height();
    // Rounds 3 bytes per pixel up to a multiple of 4; for example, width 5 gives 15 bytes, and
    // (15+3)/4*4 = 16.
    const qint64 rowBytes = (static_cast<qint64>(width) * 3 + 3) / 4 * 4;
    const qint64 dataBytes = rowBytes * height;
    constexpr int kHeaderBytes = 54;
    // The total file size must fit the header's 32-bit size field.
    if (kHeaderBytes + dataBytes > 0xFFFFFFFFLL) return false;

    QByteArray header(kHeaderBytes, '\0');
    header[0] = 'B';
    header[1] = 'M';
    put32(header, 2, static_cast<std::uint32_t>(kHeaderBytes + dataBytes));
    put32(header, 10, kHeaderBytes);
    put32(header, 14, 40); // BITMAPINFOHEADER
    put32(header, 18, static_cast<std::uint32_t>(width));
    put32(header, 22, static_cast<std::uint32_t>(height)); // positive: bottom-up
    put16(header, 26, 1);
    put16(header, 28, 24);
    put32(header, 34, static_cast<std::uint32_t>(dataBytes));
    put32(header, 38, 2835); // 72 dpi
    put32(header, 42, 2835);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(header) != header.size()) return false;
    // Only the first width*3 bytes are overwritten for each row, so the padding bytes stay zero.
    QByteArray row(static_cast<int>(rowBytes), '\0');
    // The last scan line is written first, which matches the positive height stored in the header.
    for (int y = height - 1; y >= 0; --y) {
        std::memcpy(row.data(), bgr.constScanLine(y), static_cast<std::size_t>(width) * 3);
        if (file.write(row) != row.size()) return false;
    }
    return file.commit();
}

} // namespace tessaro
