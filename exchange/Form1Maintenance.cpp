// The main window's database maintenance and switching: clearing the
// database, compacting it, resetting the settings and the database-name box.

#include "app/Form1.h"

#include "app/Dialogs.h"
#include "app/Globals.h"
#include "app/core/TempFiles.h"
#include "exchange/core/Archive.h"
#include "printing/NumberBoxes.h"
#include "records/core/Database.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

namespace morvane {

namespace {
// The browse query the grid returns to after the database is cleared, switched or its settings are
// reset.
const QString kAllRecords = QStringLiteral("select * from commerce");
}

void TForm1::wireMaintenance() {
    // Connects a button to a member handler that runs inside guarded, so every handler's failure
    // takes the same path.
    auto hook = [this](QPushButton* button, void (TForm1::*handler)()) {
        connect(button, &QPushButton::clicked, this, [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    hook(clear_database, &TForm1::clear_databaseClick);
    hook(database_vacuum, &TForm1::database_vacuumClick);
    hook(rstroe_setup, &TForm1::rstroe_setupClick);
    connect(database_name, &QLineEdit::textChanged, this, [this] { database_nameChange(); });
    // Leaving the box and key presses in it reach the two handlers below; the key handler can
    // swallow a key by zeroing it.
    new NumberBoxEvents(
        database_name, [this] { database_nameExit(); }, [this](int& key) { database_nameKeyDown(key); });
}

// A rejected name is shown, and the box goes back to the open database's name, so callers must
// stop on false.
bool TForm1::AcceptDatabaseName() {
    const QString name = database_name->text();
    if (isUsableDatabaseName(name)) return true;
    ShowMessage(QStringLiteral("資料庫名稱「%1」不能使用：名稱不能含有「/」或控制字元，前後不能有空白，也不能太長!")
                    .arg(shownText(name)));
    database_name->setText(open_database);
    return false;
}

QString TForm1::KeptDatabaseName() const {
    return usableDatabaseName(open_database);
}

// A dangling symlink fails exists() but passes isSymLink(), so it is removed too. The method
// returns true only when nothing is left at the path.
bool TForm1::DeleteReplacedFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) return true;
    if (QFile::remove(path)) return true;
    ShowMessage(QStringLiteral("無法刪除 %1，檔案可能正由其他程式使用，內容沒有改變。").arg(path));
    return false;
}

void TForm1::clear_databaseClick() {
    if (RefuseWhileImporting() || !AcceptDatabaseName()) return;
    if (!AskYesNo(QStringLiteral("確定要清空") + database_name->text() + QStringLiteral(".db  全部資料?"),
                  QStringLiteral("清空資料")))
        return;
    if (!AskYesNo(QStringLiteral("再次確認，資料清空後無法恢復!"), QStringLiteral("清空資料"))) {
        ShowMessage(QStringLiteral("放棄---清空資料"));
        return;
    }
    // The connection is closed before the delete and opened again on the same name afterwards.
    GuardedDisconnect();
    DeleteReplacedFile(program_folder + database_name->text() + QStringLiteral(".db"));
    GuardedConnect();
    open_database = database_name->text();
    RunQuery(kAllRecords);
    HideUncheckedColumns();
    ApplyColumnWidths();
}

void TForm1::database_vacuumClick() {
    if (RefuseWhileImporting()) return;
    const QString sql = FDQuery->sqlText();
    if (!AskYesNo(QStringLiteral("資料量大時，資料重整比較耗時，\n請耐心等候!\n資料不用常常重整!"),
                  QStringLiteral("資料重整")))
        return;
    // Every query on the connection is closed before VACUUM runs through the browse query.
    // RunQuery then puts the saved SQL back.
    FDQueryWork->close();
    FDQueryEdit->close();
    FDQueryCreate->close();
    FDQuery->close();
    FDQuery->setSQL(QStringLiteral("VACUUM"));
    // A failure is shown, and the grid comes back with what it showed.
    guarded([this] { FDQuery->execSQL(); });
    RunQuery(sql);
}

void TForm1::rstroe_setupClick() {
    if (RefuseWhileImporting()) return;
    if (!AskYesNo(QStringLiteral("確定要還原設定值?"), QStringLiteral("還原設定"))) return;
    if (!AskYesNo(QStringLiteral("再次確認，設定還原後無法恢復!"), QStringLiteral("設定還原"))) {
        ShowMessage(QStringLiteral("放棄---還原設定"));
        return;
    }
    GuardedDisconnect();
    // Settings that stay as they were are not loaded again.
    const bool reset = DeleteReplacedFile(program_folder + QStringLiteral("setup.ini"));
    GuardedConnect();
    open_database = database_name->text();
    RunQuery(kAllRecords);
    if (reset) LoadSettings(program_folder + QStringLiteral("setup.ini"));
    LayoutFieldRows();
    ApplyColumnWidths();
    UpdateFieldCaptions();
    UpdateGridHeader();
    SetTabOrders();
    HideUncheckedColumns();
    ApplyColumnWidths();
}

// Only marks the name as edited; the switch waits until the box is left or Enter is pressed.
void TForm1::database_nameChange() { database_name_changed = true; }

void TForm1::database_nameExit() {
    if (database_name_changed) SwitchDatabase();
}

// Enter or Return switches even without an edit, and the key is zeroed for the caller.
void TForm1::database_nameKeyDown(int& key) {
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return;
    SwitchDatabase();
    key = 0;
}

// A name with no .db file opens only after the user agrees; declining puts the open database's
// name back.
void TForm1::SwitchDatabase() {
    if (RefuseWhileImporting() || !AcceptDatabaseName()) return;
    const QString path = program_folder + database_name->text() + QStringLiteral(".db");
    if (!QFileInfo::exists(path) &&
        !AskYesNo(QStringLiteral("資料庫") + path + QStringLiteral(" 確定要新增嗎?"), QStringLiteral("新增資料庫"))) {
        database_name->setText(open_database);
        return;
    }
    // open_database changes only after the reconnect, so a refused name or a declined question
    // leaves it on the earlier database.
    GuardedDisconnect();
    GuardedConnect();
    open_database = database_name->text();
    RunQuery(kAllRecords);
    HideUncheckedColumns();
    ApplyColumnWidths();
    // The flag is cleared only when a switch completes, so a refused switch is tried again the
    // next time the box is left.
    database_name_changed = false;
}

}  // namespace morvane
