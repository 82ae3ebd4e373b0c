#include "settings/core/IniFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>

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
    QFile f(path);
    if (!f.exists()) return;
    if (!f.open(QIODevice::ReadOnly))
        throw IniError(QStringLiteral("無法開啟檔案 %1：%2").arg(path, f.errorString()));
    const QString text = decodeSettingsText(f.readAll());

    Section* current = nullptr;
    bool skipping = true;  // before the first section, and under a repeated one
    for (QStringView rawLine : QStringView(text).split(QRegularExpression(QStringLiteral("\r\n|\n|\r")))) {
        const QString line = rawLine.trimmed().toString();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            const QString name = line.mid(1, line.size() - 2).trimmed();
            if (findSection(name)) {
                skipping = true;
                current = nullptr;
            } else {
                sections_.push_back(Section{name, {}});
                current = &sections_.back();
                skipping = false;
            }
            continue;
        }
        if (skipping || !current) continue;
        Line l;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) {
            l.raw = line;
        } else {
            l.key = line.left(eq).trimmed();
            l.value = line.mid(eq + 1).trimmed();
            l.hasValue = true;
        }
        current->lines.push_back(l);
    }
}

IniFile::Section* IniFile::findSection(const QString& name) {
    for (auto& s : sections_)
        if (s.name.compare(name, Qt::CaseInsensitive) == 0) return &s;
    return nullptr;
}

const IniFile::Section* IniFile::findSection(const QString& name) const {
    return const_cast<IniFile*>(this)->findSection(name);
}

const IniFile::Line* IniFile::findKey(const QString& section, const QString& key) const {
    const Section* s = findSection(section);
    if (!s) return nullptr;
    for (const auto& l : s->lines)
        if (l.hasValue && l.key.compare(key, Qt::CaseInsensitive) == 0) return &l;
    return nullptr;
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
    Section* s = findSection(section);
    if (!s) {
        sections_.push_back(Section{section, {}});
        s = &sections_.back();
    }
    for (auto& l : s->lines) {
        if (l.hasValue && l.key.compare(key, Qt::CaseInsensitive) == 0) {
            l.value = value;
            return;
        }
    }
    Line l;
    l.key = key;
    l.value = value;
    l.hasValue = true;
    s->lines.push_back(l);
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
        out += QLatin1Char('[') + oneLine(s.name) + QLatin1String("]\r\n");
        for (const auto& l : s.lines)
            out += (l.hasValue ? oneLine(l.key) + QLatin1Char('=') + oneLine(l.value) : l.raw) + QLatin1String("\r\n");
        out += QLatin1String("\r\n");
    }
    return out;
}

void IniFile::UpdateFile() const {
    // Unbuffered, so that a short write (disk full, file size limit) shows in
    // write()'s count; a buffered write can lose the tail at commit without an
    // error and replace the old file with a cut-off one.
    QSaveFile f(path_);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw IniError(QStringLiteral("無法寫入檔案 %1：%2").arg(path_, f.errorString()));
    QByteArray bytes("\xEF\xBB\xBF");
    bytes += toText().toUtf8();
    if (f.write(bytes) != bytes.size() || !f.commit())
        throw IniError(QStringLiteral("無法寫入檔案 %1：%2").arg(path_, f.errorString()));
}

}  // namespace morvane
