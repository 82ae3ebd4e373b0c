#pragma once
// Record photos: reading picture files, recognising a stored photo from its
// first bytes, and writing a picture back in the encoding it came in.
//
// A decoded picture remembers the bytes it was decoded from (by the image's
// cache key, which copies share and any change of the pixels drops), so a
// picture that is stored again is written byte for byte as it was read. A
// picture without known bytes is written as PNG.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <stdexcept>

namespace morvane {

class PhotoError : public std::runtime_error {
public:
    explicit PhotoError(const QString& message);
};

// The picture kinds a file may hold, chosen by its extension (any letter
// case): "png", "gif", "jpeg" (jpg, jpeg), "bmp", "tiff" (tif, tiff). Empty
// for any other extension.
QByteArray PictureKindForFile(const QString& fileName);

// Reads a picture file. Raises PhotoError naming the file when the extension
// names no picture kind, the file cannot be read or its content cannot be
// decoded.
QImage LoadPictureFile(const QString& fileName);

// Decodes a stored photo, recognising its kind from the first bytes. A null
// image for empty or undecodable data.
QImage DecodePhoto(const QByteArray& data);

// The bytes to store for a picture: the bytes it was decoded from when they
// are known, else PNG; empty for a null image.
QByteArray EncodePhoto(const QImage& image);

// The open-picture dialog's filter as description|pattern pairs.
extern const char* const kPictureFilter;
// The same filter in the file dialog's form: "description (patterns);;...",
// patterns separated by spaces, each extension in lower and upper case.
QString FileDialogFilter(const QString& pairs);

}  // namespace morvane
