#include "settings/core/IniFile.h"

#include "app/core/TempFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <sys/stat.h>

namespace morvane {

namespace {

// Big5 as Windows wrote it (code page 950, through the toolkit's ICU
// converters). Bytes that are not Big5 either become U+FFFD.
QString fromBig5(const QByteArray& bytes) {
    QStringDecoder big5("Big5");
    return big5.isValid() ? big5.decode(bytes) : QString::fromUtf8(bytes);
}

// The file's text: UTF-8 (with or without byte-order mark); a file without
// the mark that is not valid UTF-8 was written by an older program in the
// legacy Traditional Chinese encoding, Big5.
QString decodeSettingsText(QByteArray bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.remove(0, 3));
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? fromBig5(bytes) : text;
}

}  // namespace

QString IniFile::oneLine(QString value) {
    value.replace(QLatin1String("\r\n"), QLatin1String(" "));
    for (QChar& c : value)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x85) || c == QChar(0x2028) ||
            c == QChar(0x2029))
            c = QLatin1Char(' ');
    return value;
}

IniFile::IniFile(const QString& path) : path_(path) {
    if (!QFile::exists(path)) return;
    QString text;
    try {
        text = decodeSettingsText(readWholeFile(path));
    } catch (const FileError& e) {
        throw IniError(e.message());
    }

    Section* current = nullptr;
    bool skipping = true;  // before the first section, and under a repeated one
    const QStringView all(text);
    for (qsizetype at = 0; at <= all.size();) {
        // Lines end in CR LF, LF or CR.
        qsizetype end = at;
        while (end < all.size() && all[end] != QLatin1Char('\n') && all[end] != QLatin1Char('\r')) ++end;
        const QStringView line = all.sliced(at, end - at).trimmed();
        at = end + (end + 1 < all.size() && all[end] == QLatin1Char('\r') && all[end + 1] == QLatin1Char('\n') ? 2 : 1);
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            const QString name = line.sliced(1, line.size() - 2).trimmed().toString();
            if (findSection(name)) {
                skipping = true;
                current = nullptr;
            } else {
                current = &addSection(name);
                skipping = false;
            }
            continue;
        }
        if (skipping || !current) continue;
        Line l;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) {
            l.raw = line.toString();
        } else {
            l.key = line.first(eq).trimmed().toString();
            l.value = line.sliced(eq + 1).trimmed().toString();
            l.hasValue = true;
        }
        addLine(*current, std::move(l));
    }
}

IniFile::Section& IniFile::addSection(const QString& name) {
    sectionIndex_.insert(name.toCaseFolded(), sections_.size());
    sections_.push_back(Section{name, {}, {}, false});
    return sections_.back();
}

// Sections of a few lines are searched line by line; larger ones get an index.
constexpr size_t kScannedLines = 16;

void IniFile::addLine(Section& s, Line line) {
    s.lines.push_back(std::move(line));
    if (s.lines.size() <= kScannedLines) return;
    // Of a key that occurs twice, the first is read and written.
    const size_t from = s.indexed ? s.lines.size() - 1 : 0;
    s.indexed = true;
    for (size_t i = from; i < s.lines.size(); ++i) {
        if (!s.lines[i].hasValue) continue;
        const QString folded = s.lines[i].key.toCaseFolded();
        if (!s.keys.contains(folded)) s.keys.insert(folded, i);
    }
}

const IniFile::Line* IniFile::keyLine(const Section& s, const QString& key) {
    if (!s.indexed) {
        for (const auto& l : s.lines)
            if (l.hasValue && l.key.compare(key, Qt::CaseInsensitive) == 0) return &l;
        return nullptr;
    }
    const auto it = s.keys.constFind(key.toCaseFolded());
    return it == s.keys.constEnd() ? nullptr : &s.lines[*it];
}

bool IniFile::isWritableName(const QString& name, bool key) {
    // A line is trimmed when read and ends at CR or LF; a key ends at the
    // first "=", and a line opening with ";" or "[" is no key.
    if (name != name.trimmed() || name.contains(QLatin1Char('\r')) || name.contains(QLatin1Char('\n'))) return false;
    if (!key) return true;
    return !name.isEmpty() && !name.contains(QLatin1Char('=')) && !name.startsWith(QLatin1Char(';')) &&
           !name.startsWith(QLatin1Char('['));
}

bool IniFile::isWritableValue(const QString& value) {
    return value == value.trimmed() && oneLine(value) == value && QString::fromUtf8(value.toUtf8()) == value;
}

IniFile::Section* IniFile::findSection(const QString& name) {
    const auto it = sectionIndex_.constFind(name.toCaseFolded());
    return it == sectionIndex_.constEnd() ? nullptr : &sections_[*it];
}

const IniFile::Section* IniFile::findSection(const QString& name) const {
    return const_cast<IniFile*>(this)->findSection(name);
}

const IniFile::Line* IniFile::findKey(const QString& section, const QString& key) const {
    const Section* s = findSection(section);
    return s ? keyLine(*s, key) : nullptr;
}

bool IniFile::ValueExists(const QString& section, const QString& key) const {
    return findKey(section, key) != nullptr;
}

bool IniFile::SectionExists(const QString& section) const { return findSection(section) != nullptr; }

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    const Line* l = findKey(section, key);
    return l ? l->value : def;
}

bool IniFile::parseInteger(const QString& text, int* out) {
    QString t = text.trimmed();
    if (t.isEmpty()) return false;
    bool negative = false;
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        negative = t.startsWith(QLatin1Char('-'));
        t = t.mid(1);
    }
    bool ok = false;
    qint64 v;
    if (t.startsWith(QLatin1Char('$'))) {
        const QString digits = t.mid(1);
        v = digits.isEmpty() ? 0 : qint64(digits.toUInt(&ok, 16));
        if (ok) v = qint32(quint32(v));  // "$FFFFFFFF" is -1, as a 32-bit value
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const QString digits = t.mid(2);
        v = digits.isEmpty() ? 0 : qint64(digits.toUInt(&ok, 16));
        if (ok) v = qint32(quint32(v));
    } else {
        for (QChar c : t)
            if (!c.isDigit() || c.unicode() > '9') return false;
        v = t.toLongLong(&ok);
        if (ok && (v > 2147483647LL + (negative ? 1 : 0))) ok = false;
    }
    if (!ok) return false;
    if (negative) v = -v;
    *out = int(v);
    return true;
}

int IniFile::ReadInteger(const QString& section, const QString& key, int def) const {
    const Line* l = findKey(section, key);
    int v;
    return l && parseInteger(l->value, &v) ? v : def;
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool def) const {
    const Line* l = findKey(section, key);
    int v;
    return l && parseInteger(l->value, &v) ? v != 0 : def;
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    if (!isWritableName(section, false) || !isWritableName(key, true))
        throw IniError(QStringLiteral("設定檔不能寫入名稱「[%1] %2」").arg(section.left(80), key.left(80)));
    Section* s = findSection(section);
    if (!s) s = &addSection(section);
    if (const Line* l = keyLine(*s, key)) {
        const_cast<Line*>(l)->value = value;
        return;
    }
    Line l;
    l.key = key;
    l.value = value;
    l.hasValue = true;
    addLine(*s, std::move(l));
}

void IniFile::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString& section, const QString& key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QString IniFile::toText() const {
    QString out;
    for (const auto& s : sections_) {
        out += QLatin1Char('[') + s.name + QLatin1String("]\r\n");
        for (const auto& l : s.lines) {
            if (l.hasValue) {
                out += l.key;
                out += QLatin1Char('=');
                out += oneLine(l.value);
            } else {
                out += l.raw;
            }
            out += QLatin1String("\r\n");
        }
        out += QLatin1String("\r\n");
    }
    return out;
}

void IniFile::UpdateFile() const {
    // Written beside the file, then renamed over it: a failed write leaves
    // the old file as it was. A link is followed to the file it names.
    const QFileInfo info(path_);
    const QString target = info.isSymLink() ? info.symLinkTarget() : path_;
    QByteArray bytes("\xEF\xBB\xBF");
    bytes += toText().toUtf8();
    try {
        replaceFile(target, [&](const QString& temp) {
            writeWholeFile(temp, bytes);
            // Only a settings file (or none) is replaced: a folder, a FIFO or
            // a device found there right now stays.
            struct stat st;
            if (::stat(QFile::encodeName(target).constData(), &st) == 0 && !S_ISREG(st.st_mode))
                throw FileError(QStringLiteral("無法寫入 %1：%2").arg(QDir::toNativeSeparators(target), notRegularReason(st)));
        });
    } catch (const FileError& e) {
        throw IniError(e.message());
    }
}

}  // namespace morvane
