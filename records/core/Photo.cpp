/*
 * Loads, decodes and encodes record photos with Qt's image reader and writer, and turns the
 * picture filter into the file dialog's form. LoadPictureFile and DecodePhoto both decode through
 * the local helper, which reads from an in-memory buffer, and they return the image with its
 * source bytes. EncodePhoto hands those bytes back unchanged, so a loaded photo is stored as it
 * was read. Only a picture without bytes is re-encoded as PNG.
 */
#include "records/core/Photo.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QStringList>


namespace morvane {

// The "All" pattern list repeats *.png, and FileDialogFilter's duplicate check drops the second
// one.
const char* const kPictureFilter =
    "All (*.png;*.gif;*.jpg;*.jpeg;*.bmp;*.tif;*.tiff)|*.png;*.gif;*.jpg;*.jpeg;*.png;*.bmp;*.tif;*.tiff|"
    "JPEG Image File (*.jpg)|*.jpg|JPEG Image File (*.jpeg)|*.jpeg|Portable Network Graphics (*.png)|*.png|"
    "GIF Image (*.gif)|*.gif|Bitmaps (*.bmp)|*.bmp|TIFF Images (*.tif)|*.tif|TIFF Images (*.tiff)|*.tiff";

PhotoError::PhotoError(const QString& message) : std::runtime_error(message.toStdString()) {}

namespace {

QImage decode(const QByteArray& data, const QByteArray& kind, QString* error) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, kind);
    // When a kind is given, the reader uses it and does not sniff the content; when the kind is
    // empty, it recognises the format from the bytes.
    reader.setDecideFormatFromContent(kind.isEmpty());
    QImage image = reader.read();
    if (image.isNull() && error) *error = reader.errorString();
    return image;
}

}  // namespace

QByteArray PictureKindForFile(const QString& fileName) {
    // Only the text after the last dot counts, lower-cased: "scan.JPG" gives "jpeg", and a name
    // with no dot gives an empty kind.
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == QLatin1String("png")) return "png";
    if (ext == QLatin1String("gif")) return "gif";
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg")) return "jpeg";
    if (ext == QLatin1String("bmp")) return "bmp";
    if (ext == QLatin1String("tif") || ext == QLatin1String("tiff")) return "tiff";
    return {};
}

Picture LoadPictureFile(const QString& fileName) {
    const QString shown = QFileInfo(fileName).absoluteFilePath();
    const QByteArray kind = PictureKindForFile(fileName);
    // The extension is checked before the file is opened, so an unsupported name is rejected
    // without being read.
    if (kind.isEmpty()) {
        const QString ext = QFileInfo(fileName).suffix();
        throw PhotoError(QStringLiteral("不支援的圖檔類型 .%1：%2").arg(ext, shown));
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw PhotoError(QStringLiteral("無法開啟圖檔 %1：%2").arg(shown, file.errorString()));
    const QByteArray bytes = file.readAll();
    QString error;
    // If the content-sniffing retry also fails, the error reported is the one from this first,
    // typed decode.
    QImage image = decode(bytes, kind, &error);
    // A file whose content is another kind than its name says still loads.
    if (image.isNull()) image = decode(bytes, QByteArray(), nullptr);
    if (image.isNull()) throw PhotoError(QStringLiteral("無法解讀圖檔 %1：%2").arg(shown, error));
    return {image, bytes};
}

Picture DecodePhoto(const QByteArray& data) {
    if (data.isEmpty()) return {};
    QImage image = decode(data, QByteArray(), nullptr);
    if (image.isNull()) return {};
    return {image, data};
}

QByteArray EncodePhoto(const Picture& picture) {
    // A null image gives empty bytes even when source bytes are held.
    if (picture.image.isNull()) return {};
    if (!picture.bytes.isEmpty()) return picture.bytes;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(picture.image)) throw PhotoError(QStringLiteral("無法儲存圖形：%1").arg(writer.errorString()));
    return bytes;
}

QString FileDialogFilter(const QString& pairs, bool upperCaseToo) {
    const QStringList parts = pairs.split(QLatin1Char('|'));
    QStringList filters;
    // Parts are taken in description/pattern pairs, and a trailing unpaired part is ignored.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        // The description's own pattern list is replaced by the dialog's.
        if (description.endsWith(QLatin1Char(')'))) {
            const qsizetype open = description.lastIndexOf(QLatin1Char('('));
            if (open >= 0) description = description.left(open).trimmed();
        }
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            if (!patterns.contains(p)) patterns << p;
        }
        const QStringList lower = patterns;
        for (const QString& p : lower)
            if (upperCaseToo && p.toUpper() != p && !patterns.contains(p.toUpper())) patterns << p.toUpper();
        filters << description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

}  // namespace morvane
