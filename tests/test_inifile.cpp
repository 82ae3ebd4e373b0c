// The settings file: reading rules, value forms and the written layout.

#include "TestSupport.h"
#include "settings/core/IniFile.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace morvane;

namespace {
// Replaces the file with exactly these bytes, with no encoding or line-end change, so each case
// controls the raw input IniFile reads. QVERIFY returns only from this helper, so a failed open
// marks the test failed but the caller carries on.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
// Returns the raw bytes so that comparisons also cover the byte order mark and the CRLF line ends.
// A file that cannot be opened, such as a missing one, gives an empty array instead of a failure
// here.
QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

class IniFileTest : public QObject {
    Q_OBJECT
private slots:
    // Each row gives raw file bytes and what the three readers return for key in section SETUP.
    // asBool is true exactly where asInteger parsed to a nonzero value: "bool 2" reads true, while
    // "word True", "zero" and anything returning -7 read false.
    void reading_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("asString");  // "<def>" when the default comes back
        QTest::addColumn<int>("asInteger");     // with default -7
        QTest::addColumn<bool>("asBool");       // with default false

        // The UTF-8 byte order mark; the "bom" row shows it is skipped before the first section
        // header.
        const QByteArray bom("\xEF\xBB\xBF");
        // CRLF line ends here read the same as the LF ends in the other rows.
        QTest::newRow("plain") << QByteArray("[SETUP]\r\nA=12\r\n") << "A" << "12" << 12 << true;
        QTest::newRow("bom") << bom + "[SETUP]\r\nA=5\r\n" << "A" << "5" << 5 << true;
        // Section and key names match without regard to case: "[setup]" is found as SETUP and
        // "form1_width" as "Form1_Width".
        QTest::newRow("case-insensitive names") << QByteArray("[setup]\nform1_width=684\n") << "Form1_Width"
                                                << "684" << 684 << true;
        // Blanks around the name and the value are dropped but the inner blank stays. "x y" is not
        // an integer, so the default -7 comes back.
        QTest::newRow("blanks around equals") << QByteArray("[SETUP]\n  A  =  x y  \n") << "A" << "x y" << -7
                                              << false;
        // Integers accept a "$" or "0x" hexadecimal prefix: $1F is 1*16+15 = 31 and 0x20 is 32.
        // ReadString still returns the text unchanged.
        QTest::newRow("hex dollar") << QByteArray("[SETUP]\nA=$1F\n") << "A" << "$1F" << 31 << true;
        QTest::newRow("hex 0x") << QByteArray("[SETUP]\nA=0x20\n") << "A" << "0x20" << 32 << true;
        QTest::newRow("negative") << QByteArray("[SETUP]\nA=-1\n") << "A" << "-1" << -1 << true;
        QTest::newRow("word True") << QByteArray("[SETUP]\nA=True\n") << "A" << "True" << -7 << false;
        QTest::newRow("bool 2") << QByteArray("[SETUP]\nA=2\n") << "A" << "2" << 2 << true;
        QTest::newRow("zero") << QByteArray("[SETUP]\nA=0\n") << "A" << "0" << 0 << false;
        QTest::newRow("empty value") << QByteArray("[SETUP]\nA=\n") << "A" << "" << -7 << false;
        // A line with no "=" holds no value, so the default comes back. writeLayout shows such a
        // line is still kept on rewrite.
        QTest::newRow("no equals reads as missing") << QByteArray("[SETUP]\nA\n") << "A" << "<def>" << -7 << false;
        QTest::newRow("missing key") << QByteArray("[SETUP]\nB=1\n") << "A" << "<def>" << -7 << false;
        // Key lines before the first header belong to no section, so A is not found under SETUP.
        QTest::newRow("lines before first section") << QByteArray("A=9\n[SETUP]\nB=1\n") << "A" << "<def>" << -7
                                                    << false;
        // A second [SETUP] header is not merged into the first: B, held only by the repeat, reads
        // as missing.
        QTest::newRow("repeated section ignored") << QByteArray("[SETUP]\nA=1\n[Other]\nx=1\n[SETUP]\nA=2\nB=3\n")
                                                  << "B" << "<def>" << -7 << false;
        QTest::newRow("repeated key: first wins") << QByteArray("[SETUP]\nA=1\nA=2\n") << "A" << "1" << 1 << true;
        // A line starting with ";" is a comment, not the key ";A".
        QTest::newRow("comment") << QByteArray("[SETUP]\n;A=1\n") << "A" << "<def>" << -7 << false;
        // Only the first "=" splits the name from the value.
        QTest::newRow("value with equals") << QByteArray("[SETUP]\nA=b=c\n") << "A" << "b=c" << -7 << false;
        // 99999999999 is beyond the int range, so ReadInteger gives the default while ReadString
        // still returns the text.
        QTest::newRow("too large") << QByteArray("[SETUP]\nA=99999999999\n") << "A" << "99999999999" << -7 << false;
        // Not UTF-8: the legacy Traditional Chinese encoding; with the mark, UTF-8 whatever follows.
        QTest::newRow("big5") << QByteArray("[SETUP]\nA=\xa4\xa4\xa4\xe5 1\n") << "A" << "中文 1" << -7 << false;
        // The mark makes the whole file read as UTF-8, so the two bytes that are not valid UTF-8
        // give the two three-byte sequences expected, not the legacy reading of the row above.
        QTest::newRow("bom, bad bytes") << bom + "[SETUP]\nA=\xa4\xa4\n" << "A" << "\xEF\xBF\xBD\xEF\xBF\xBD" << -7
                                        << false;
    }
    // Writes the row's bytes as setup.ini, loads them once, and checks all three readers against
    // that same loaded IniFile.
    void reading() {
        QFETCH(QByteArray, content);
        QFETCH(QString, key);
        QFETCH(QString, asString);
        QFETCH(int, asInteger);
        QFETCH(bool, asBool);
        ProgramFolder dir;
        writeBytes(dir.file(QStringLiteral("setup.ini")), content);
        IniFile ini(dir.file(QStringLiteral("setup.ini")));
        // "<def>" occurs in no row's file, so getting it back shows the key was treated as absent.
        const QString def = QStringLiteral("<def>");
        QCOMPARE(ini.ReadString(QStringLiteral("SETUP"), key, def), asString);
        QCOMPARE(ini.ReadInteger(QStringLiteral("SETUP"), key, -7), asInteger);
        QCOMPARE(ini.ReadBool(QStringLiteral("SETUP"), key, false), asBool);
    }

    // A path with no file gives an empty settings set. The final check shows that neither the
    // constructor nor ReadString creates the file.
    void missingFileIsEmpty() {
        ProgramFolder dir;
        IniFile ini(dir.file(QStringLiteral("setup.ini")));
        QCOMPARE(ini.ReadString(QStringLiteral("SETUP"), QStringLiteral("x"), QStringLiteral("d")), QStringLiteral("d"));
        QVERIFY(!QFile::exists(dir.file(QStringLiteral("setup.ini"))));
    }

    // The expected bytes fix the saved layout: a byte order mark first, CRLF on every line, and a
    // blank line after each section. Sections and lines stay in file order, and new keys go at the
    // end of their section, after the lines kept as read.
    void writeLayout() {
        ProgramFolder dir;
        const QString path = dir.file(QStringLiteral("setup.ini"));
        // The input uses LF, repeats key B and has a line with no "="; the duplicate and the odd
        // line are both written back verbatim.
        writeBytes(path, "[Style]\nstyle_name=Windows10\n[SETUP]\nB=1\nB=dup\nodd line\n");
        IniFile ini(path);
        // Lowercase "setup" and "b" find the existing section and its first B. That line is
        // replaced in place under the stored name "B", and the second B line is left untouched.
        ini.WriteString(QStringLiteral("setup"), QStringLiteral("b"), QStringLiteral("2"));  // in place
        // N and F are new keys, appended after "odd line". The expected text shows -1 written in
        // decimal and true written as "1".
        ini.WriteInteger(QStringLiteral("SETUP"), QStringLiteral("N"), -1);
        ini.WriteBool(QStringLiteral("SETUP"), QStringLiteral("F"), true);
        // A new section goes after all existing ones, and its value is saved as UTF-8.
        ini.WriteString(QStringLiteral("New"), QStringLiteral("k"), QStringLiteral("中文"));
        // The writes above only change the IniFile in memory; the file is compared after this call
        // puts them on disk.
        ini.UpdateFile();
        const QByteArray expected =
            "\xEF\xBB\xBF[Style]\r\nstyle_name=Windows10\r\n\r\n[SETUP]\r\nB=2\r\nB=dup\r\nodd line\r\nN=-1\r\nF=1\r\n\r\n"
            "[New]\r\nk=\xE4\xB8\xAD\xE6\x96\x87\r\n\r\n";
        QCOMPARE(readBytes(path), expected);
        // Reading it back and writing again gives the same bytes.
        IniFile again(path);
        // Saving an unchanged file must not add another blank line after each section or another
        // mark, which the equality with the first output proves.
        again.UpdateFile();
        QCOMPARE(readBytes(path), expected);
    }

    // A file without a mark whose bytes are not valid UTF-8 is read in the legacy encoding. Saving
    // it unchanged is enough to rewrite it as UTF-8 with the mark.
    void big5FileIsWrittenBackAsUtf8() {
        ProgramFolder dir;
        const QString path = dir.file(QStringLiteral("setup.ini"));
        writeBytes(path, "[SETUP]\r\nSetup_Edit_1_Text=\xa9\x6d\xa6\x57\r\n");
        // A temporary IniFile both loads and saves with no writes in between, so only the encoding
        // and the layout change.
        IniFile(path).UpdateFile();
        QCOMPARE(readBytes(path), QByteArray("\xEF\xBB\xBF[SETUP]\r\nSetup_Edit_1_Text=") + QStringLiteral("姓名").toUtf8() +
                                      "\r\n\r\n");
    }

    // A value can never add a line, whatever it holds.
    void lineBreaksInValuesAreWrittenAsBlanks() {
        // There is no file at the path yet, so the IniFile starts empty and UpdateFile creates the
        // file.
        ProgramFolder dir;
        const QString path = dir.file(QStringLiteral("setup.ini"));
        IniFile ini(path);
        // The CR-LF pair becomes a single blank, so the value is written as "Acme [Other]".
        ini.WriteString(QStringLiteral("SETUP"), QStringLiteral("a"), QStringLiteral("Acme\r\n[Other]"));
        // A lone LF and a lone CR each become one blank.
        ini.WriteString(QStringLiteral("SETUP"), QStringLiteral("b"), QStringLiteral("Acme\ncuckoo=x\rz"));
        ini.UpdateFile();
        QCOMPARE(readBytes(path), QByteArray("\xEF\xBB\xBF[SETUP]\r\na=Acme [Other]\r\nb=Acme cuckoo=x z\r\n\r\n"));
        // Reading the file back proves the bracket text and "cuckoo=x" stayed inside their values:
        // neither a section Other nor a key cuckoo appears.
        IniFile back(path);
        QVERIFY(!back.SectionExists(QStringLiteral("Other")));
        QVERIFY(!back.ValueExists(QStringLiteral("SETUP"), QStringLiteral("cuckoo")));
    }

    // A value reads back as itself exactly when isWritableValue says so:
    // quotes, brackets, "=", ";" and the characters other systems keep out of
    // file names stay as they are.
    void valuesReadBackAsWritten_data() {
        // A false row is one the round trip changes: outer blanks, including the ideographic space
        // U+3000, are trimmed, and line breaks, NEL U+0085 and an unpaired surrogate, which UTF-8
        // cannot encode, are not kept as written.
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("same");
        QTest::newRow("quoted") << "\"quoted\"" << true;
        QTest::newRow("file-name characters") << "x*y \"z\" <1>|2\\a:b?" << true;
        QTest::newRow("section-like") << "[SETUP]" << true;
        QTest::newRow("equals and semicolon") << ";a=b" << true;
        QTest::newRow("empty") << "" << true;
        QTest::newRow("inner tab") << "a\tb" << true;
        QTest::newRow("leading blank") << " a" << false;
        QTest::newRow("trailing ideographic blank") << QString("客戶") + QChar(0x3000) << false;
        QTest::newRow("line break") << "a\nb" << false;
        QTest::newRow("next line") << QString("a") + QChar(0x85) + "b" << false;
        QTest::newRow("lone surrogate") << QString("a") + QChar(0xDC00) << false;
    }
    // The key "next", written after the value, checks that no value spills into the following
    // line. The last compare ties isWritableValue to the real round trip, so a change to the
    // writer or reader that the predicate does not follow fails here.
    void valuesReadBackAsWritten() {
        QFETCH(QString, value);
        QFETCH(bool, same);
        ProgramFolder dir;
        const QString path = dir.file(QStringLiteral("setup.ini"));
        IniFile ini(path);
        ini.WriteString(QStringLiteral("SETUP"), QStringLiteral("database_name_Text"), value);
        ini.WriteString(QStringLiteral("SETUP"), QStringLiteral("next"), QStringLiteral("1"));
        ini.UpdateFile();
        // Declaring back const also checks that ReadString can be called on a const IniFile.
        const IniFile back(path);
        // The default "?" keeps a missing key apart from the empty value in the "empty" row.
        QCOMPARE(back.ReadString(QStringLiteral("SETUP"), QStringLiteral("database_name_Text"), QStringLiteral("?")) == value,
                 same);
        QCOMPARE(back.ReadString(QStringLiteral("SETUP"), QStringLiteral("next"), {}), QStringLiteral("1"));
        QCOMPARE(IniFile::isWritableValue(value), same);
    }

    // Names are written as they were read: two that differ only in a
    // character some readers take for a line break stay two.
    void distinctNamesStayDistinct() {
        // "a" U+2028 "b" differs from "a b", and "k" NEL "x" differs from "k x", only in those
        // characters. After one rewrite all three values still read back under their own names, so
        // neither characters is turned into a blank or a break inside names.
        ProgramFolder dir;
        const QString path = dir.file(QStringLiteral("setup.ini"));
        const QString sep = QString(QChar(0x2028)), nel = QString(QChar(0x85));
        // %1 becomes U+2028 and %2 becomes U+0085; the file is UTF-8 with no mark.
        writeBytes(path, QStringLiteral("[a%1b]\r\nk%2x=1\r\nk x=2\r\n[a b]\r\nk=3\r\n").arg(sep, nel).toUtf8());
        IniFile(path).UpdateFile();
        IniFile back(path);
        QCOMPARE(back.ReadString("a" + sep + "b", "k" + nel + "x", {}), QStringLiteral("1"));
        QCOMPARE(back.ReadString("a" + sep + "b", "k x", {}), QStringLiteral("2"));
        QCOMPARE(back.ReadString("a b", "k", {}), QStringLiteral("3"));
    }

    // A name that would read back as another is refused, and nothing written.
    void unwritableNamesAreRefused_data() {
        // Each row has a name that could not read back as itself: a line break or outer blank in a
        // section; "=", a leading ";" or "[", emptiness or a trailing CR in a key.
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::newRow("line break in section") << "a\nb" << "k";
        QTest::newRow("blank around section") << " S" << "k";
        QTest::newRow("equals in key") << "S" << "a=b";
        QTest::newRow("comment key") << "S" << ";k";
        QTest::newRow("section-like key") << "S" << "[k";
        QTest::newRow("empty key") << "S" << "";
        QTest::newRow("carriage return in key") << "S" << "k\r";
    }
    void unwritableNamesAreRefused() {
        QFETCH(QString, section);
        QFETCH(QString, key);
        // An IniFile with an empty path, used only in memory; nothing is saved.
        IniFile ini{QString()};
        QVERIFY_THROWS_EXCEPTION(IniError, ini.WriteString(section, key, QStringLiteral("v")));
        // An empty toText shows the refused write left nothing behind, not even the section "S",
        // whose name alone would be valid.
        QVERIFY(ini.toText().isEmpty());
    }

    // Finding a section or key does not walk the file: 100,000 sections read
    // and write back whole (the time is in bench_settings).
    void manySections() {
        ProgramFolder dir;
        const QString path = dir.file(QStringLiteral("setup.ini"));
        QByteArray text;
        // This builds "[s0]" to "[s99999]", each with "k=" and its own number.
        for (int i = 0; i < 100000; ++i) text += "[s" + QByteArray::number(i) + "]\r\nk=" + QByteArray::number(i) + "\r\n";
        text += "[SETUP]\r\ndatabase_name_Text=last\r\n[S99999]\r\nk=repeated\r\n[long]\r\n";
        // The key index is i % 25000: i = 3 and i = 25003 both write K3. The lookups below must
        // therefore return the first value, 3, and for K24999 the value 24999 rather than 49999.
        for (int i = 0; i < 50000; ++i) text += "raw" + QByteArray::number(i) + "\r\nK" + QByteArray::number(i % 25000) + "=" + QByteArray::number(i) + "\r\n";
        writeBytes(path, text);
        IniFile ini(path);
        // The lookup also ignores case in both names here.
        QCOMPARE(ini.ReadString(QStringLiteral("setup"), QStringLiteral("DATABASE_NAME_TEXT"), {}), QStringLiteral("last"));
        // "[S99999]" differs from "[s99999]" only in case, so it is a repeat. The first header's
        // value "99999" wins, not "repeated".
        QCOMPARE(ini.ReadString(QStringLiteral("s99999"), QStringLiteral("k"), {}), QStringLiteral("99999"));
        QCOMPARE(ini.ReadString(QStringLiteral("s500"), QStringLiteral("k"), {}), QStringLiteral("500"));
        QCOMPARE(ini.ReadString(QStringLiteral("long"), QStringLiteral("k24999"), {}), QStringLiteral("24999"));  // the first
        QCOMPARE(ini.ReadString(QStringLiteral("long"), QStringLiteral("k3"), {}), QStringLiteral("3"));
        ini.WriteString(QStringLiteral("SETUP"), QStringLiteral("Form1_Width"), QStringLiteral("684"));
        ini.UpdateFile();
        const QByteArray written = readBytes(path);
        // Each written section ends in one blank line: 100,000 s sections plus SETUP plus long
        // make 100,002. As the next check also shows, the repeated S99999 header and its line are
        // not written back.
        QCOMPARE(written.count("\r\n\r\n"), 100002);
        // Form1_Width is appended at the end of SETUP, and the lines of "long" that have no "="
        // stay in place.
        QVERIFY(written.contains("[SETUP]\r\ndatabase_name_Text=last\r\nForm1_Width=684\r\n\r\n[long]\r\nraw0\r\nK0=0\r\n"));
        // The second K24999 line keeps its own value 49999 even though reads return the first.
        QVERIFY(written.endsWith("raw49999\r\nK24999=49999\r\n\r\n"));
    }

    void failedWriteRaisesAndKeepsOldFile() {
        // The folder does not exist, so saving fails, and UpdateFile must report this by throwing
        // IniError.
        IniFile ini(QStringLiteral("/nonexistent-folder-xyz/setup.ini"));
        ini.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v"));
        QVERIFY_THROWS_EXCEPTION(IniError, ini.UpdateFile());

        // A folder where the file cannot be replaced: the old file stays whole.
        ProgramFolder dir;
        const QString path = dir.file(QStringLiteral("setup.ini"));
        writeBytes(path, "[S]\r\nk=old\r\n");
        // Leaves the owner only read and execute rights on the folder, so no new file can be made
        // beside the old one.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        IniFile ro(path);
        ro.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("new"));
        // Some accounts can write despite folder permissions, so either outcome is accepted. On
        // failure the old bytes must be intact; on success the new value must read back.
        bool failed = false;
        try {
            ro.UpdateFile();
        } catch (const IniError&) {
            failed = true;
        }
        // Write permission is restored before any check can end the slot, so the folder is left
        // writable either way.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (failed) QCOMPARE(readBytes(path), QByteArray("[S]\r\nk=old\r\n"));
        else QCOMPARE(IniFile(path).ReadString(QStringLiteral("S"), QStringLiteral("k"), QString()), QStringLiteral("new"));
    }

    // A settings file that is no regular file is refused at once, never
    // waited on, and never written into or replaced; nothing of ours is left
    // beside it.
    void noRegularFileIsRefused_data() {
        QTest::addColumn<QString>("kind");
        // The kinds are a FIFO, a folder, and links to a device and to a FIFO, none of them a
        // regular file.
        for (const char* kind : {"fifo", "folder", "device link", "fifo link"}) QTest::newRow(kind) << kind;
    }
    void noRegularFileIsRefused() {
        QFETCH(QString, kind);
        ProgramFolder dir;
        const QString path = dir.file(QStringLiteral("setup.ini"));
        // This IniFile loads while there is no file yet and holds a pending write, to be saved
        // after the path has been replaced.
        IniFile before(path);  // made while there is no file yet
        before.WriteString(QStringLiteral("Style"), QStringLiteral("style_name"), QStringLiteral("Windows10"));
        {
            // When a FIFO path comes back, the watchdog guards it, and the check below fails if a
            // read blocked on it.
            const QString fifo = MakeSpecialFile(path, kind);
            FifoWatchdog watchdog(fifo);
            try {
                IniFile ini(path);
                // Reached only if constructing the IniFile did not throw.
                QFAIL("read");
            } catch (const IniError& e) {
                // The error message must name the path; on failure the message itself is printed.
                QVERIFY2(e.message().contains(path), qPrintable(e.message()));
            }
            QVERIFY_THROWS_EXCEPTION(IniError, before.UpdateFile());
            if (!fifo.isEmpty()) QVERIFY2(!watchdog.fired(), "the read waited on the FIFO");
        }
        // Lists every entry after the scope has closed, hidden and system ones included.
        const QStringList made =
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        // The special file is still there and still of the same kind, so it was neither replaced
        // nor written.
        QVERIFY(IsSpecialFile(path, kind));
        // Each entry's name must begin with "setup.ini"; anything else was left beside the file.
        for (const QString& name : made) QVERIFY2(name.startsWith(QLatin1String("setup.ini")), qPrintable(name));
    }
};

// Runs the tests under a core application with no widgets.
QTEST_GUILESS_MAIN(IniFileTest)
#include "test_inifile.moc"
