#pragma once
// The main window in a program folder of its own, with scripted dialogs and
// quick access to the browse query's records, for the maintenance and
// exchange tests.

#include "TestSupport.h"
#include "app/Form1.h"
#include "app/core/Password.h"
#include "records/core/Database.h"

#include <QStringList>
#include <QtTest>

namespace morvane {

// item1 of every record a window's browse query holds.
inline QStringList browsedItems(const TForm1& form) {
    QStringList out;
    const int col = form.FDQuery->fieldIndex(QStringLiteral("item1"));
    for (int r = 0; r < form.FDQuery->recordCount(); ++r) out << form.FDQuery->cellText(r, col);
    return out;
}

struct ExchangeWindow {
    ScriptedDialogs dlg;
    ProgramFolder dir;
    TForm1 form{dir.path()};

    ExchangeWindow() {
        form.stored_password = DefaultStoredPassword();
        form.terminateProgram = [] { QFAIL("the program must not end here"); };
    }
    QStringList items() const { return browsedItems(form); }
    void insert(const QString& value) {
        form.FDConnection1->execSQL(QStringLiteral("insert into commerce(item1) values('%1')").arg(value));
        form.FDQuery->refresh();
    }
};

}  // namespace morvane
