#pragma once
// The settings file: an in-memory copy of an ini file in UTF-8, read and
// written as a whole. Section and key names are compared without regard to
// case; sections and keys keep the order in which they were first written.
// A file without byte-order mark that is not valid UTF-8 is read as Big5 (as
// older programs wrote it) and written back as UTF-8. Every value is written
// on one line: a line break inside it is written as a blank. Section and key
// names are written as they were read; a name that would not read back as
// itself is refused when it is written.

#include <QHash>
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <vector>

namespace morvane {

class IniError : public std::runtime_error {
public:
    explicit IniError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

class IniFile {
public:
    // Reads the whole file; a missing file gives an empty settings file.
    // A file that exists but cannot be read raises IniError, and so does
    // anything that is no regular file (a folder, a FIFO, a device, a link to
    // one), which is never opened in a way that could wait.
    explicit IniFile(const QString& path);

    const QString& fileName() const { return path_; }

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    int ReadInteger(const QString& section, const QString& key, int def) const;
    bool ReadBool(const QString& section, const QString& key, bool def) const;
    bool ValueExists(const QString& section, const QString& key) const;
    bool SectionExists(const QString& section) const;

    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value);

    // Writes the whole content back: byte-order mark, CR LF line ends. The file
    // is replaced in one step (written beside it, then renamed over it), so a
    // failed write leaves the old file as it was; a folder, FIFO or device
    // in the file's place is never written into nor replaced. Raises IniError
    // on failure.
    void UpdateFile() const;

    // The text UpdateFile writes (without the byte-order mark).
    QString toText() const;

    // The value as one line: each line break (CR LF, CR, LF, NEL, the line
    // and paragraph separators) becomes a blank. Every written value is so.
    static QString oneLine(QString value);

    // Whether a section or key name written to the file reads back as itself.
    static bool isWritableName(const QString& name, bool key);
    // Whether a value written to the file reads back as itself: no line break
    // in it, no blank at either end (lines are trimmed when read), and text
    // that UTF-8 can hold.
    static bool isWritableValue(const QString& value);

    // Integer reading rule of the settings file: decimal, or hexadecimal after
    // "$", "0x" or "0X"; false when the text is no integer.
    static bool parseInteger(const QString& text, int* out);

private:
    struct Line {
        QString key;    // empty for a line that carries no key
        QString value;
        QString raw;    // the line as read, for lines without "="
        bool hasValue = false;
    };
    struct Section {
        QString name;
        std::vector<Line> lines;
        QHash<QString, size_t> keys;  // case-folded key -> its first line, once the section is large
        bool indexed = false;
    };
    static const Line* keyLine(const Section& s, const QString& key);
    Section* findSection(const QString& name);
    const Section* findSection(const QString& name) const;
    const Line* findKey(const QString& section, const QString& key) const;
    Section& addSection(const QString& name);
    static void addLine(Section& s, Line line);

    QString path_;
    std::vector<Section> sections_;
    QHash<QString, size_t> sectionIndex_;  // case-folded name -> section
};

}  // namespace morvane
