#pragma once
// Record photos: reading picture files, recognising a stored photo from its
// first bytes, and writing a picture back in the encoding it came in.
//
// A picture travels with the bytes it was read from, so a picture that is
// stored again is written byte for byte as it was read, however many other
// pictures were decoded meanwhile. A picture without known bytes is written
// as PNG.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <stdexcept>

namespace morvane {

// A decoded picture and the file or blob bytes it came from (empty when the
// picture was made some other way).
struct Picture {
    QImage image;
    QByteArray bytes;
};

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
Picture LoadPictureFile(const QString& fileName);

// Decodes a stored photo, recognising its kind from the first bytes. A null
// picture for empty or undecodable data.
Picture DecodePhoto(const QByteArray& data);

// The bytes to store for a picture: the bytes it was decoded from when they
// are known, else PNG; empty for a null image.
QByteArray EncodePhoto(const Picture& picture);

// The open-picture dialog's filter as description|pattern pairs.
extern const char* const kPictureFilter;
// The same filter in the file dialog's form: "description (patterns);;...",
// patterns separated by spaces, each extension in lower and upper case, or
// only as given where the reader of the name takes no other case.
QString FileDialogFilter(const QString& pairs, bool upperCaseToo = true);

}  // namespace morvane
