// The settings file read, written back and read again: any file may be read
// (an unreadable one raises IniError, nothing else), and what is written
// back reads as the same settings and writes back as the same bytes.

#include "FuzzSupport.h"

#include "settings/core/IniFile.h"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = fuzz::writeInput(QStringLiteral("setup.ini"), data, size);
    try {
        const morvane::IniFile first(path);
        // Reading a few keys exercises the look-ups on whatever was read.
        (void)first.ReadString(QStringLiteral("SETUP"), QStringLiteral("database_name_Text"), QString());
        (void)first.ReadInteger(QStringLiteral("SETUP"), QStringLiteral("Form1_Width"), 0);
        first.UpdateFile();
        const QByteArray written = fuzz::readAll(path);
        const morvane::IniFile second(path);
        if (second.toText() != first.toText()) fuzz::fail("written settings read back differently");
        second.UpdateFile();
        if (fuzz::readAll(path) != written) fuzz::fail("settings written twice differ");
    } catch (const morvane::IniError&) {
    }
    return 0;
}
