// The main window's record work: creating, editing and deleting records and
// emptying the field boxes. Photos are in Form1Photos.cpp, the search in
// Form1Search.cpp.

#include "app/Form1.h"

#include "app/Dialogs.h"
#include "app/PictureBox.h"
#include "records/core/Database.h"
#include "records/core/Photo.h"
#include "records/core/RecordKey.h"
#include "records/core/RecordSql.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace morvane {

namespace {

QString fieldName(int n) { return QStringLiteral("item%1").arg(n); }

// The rowid of the browse query's current row; -1 when there is none.
qint64 currentRowId(const Query* q) {
    if (!q->active() || q->recordCount() == 0) return -1;
    return q->rowId(q->recNo() - 1);
}

// The row of the query that holds a rowid; -1 when none does.
int rowOfRowId(const Query* q, qint64 rowid) {
    for (int row = 0; row < q->recordCount(); ++row)
        if (q->rowId(row) == rowid) return row;
    return -1;
}

// The field boxes of the create or edit view: fields 1 and 2 are lists.
struct FieldBoxes {
    QComboBox* first;
    QComboBox* second;
    const std::array<QLineEdit*, 31>& edits;
};

void bindFields(Query* q, const FieldBoxes& boxes, QPlainTextEdit* memo) {
    q->setParamText(fieldName(1), boxes.first->currentText());
    q->setParamText(fieldName(2), boxes.second->currentText());
    for (int n = 3; n <= 30; ++n) q->setParamText(fieldName(n), boxes.edits[n]->text());
    q->setParamText(QStringLiteral("note"), memo->toPlainText());
}

void clearFields(const FieldBoxes& boxes) {
    boxes.first->setEditText(QString());
    boxes.second->setEditText(QString());
    for (int n = 3; n <= 30; ++n) boxes.edits[n]->clear();
}

}  // namespace

void TForm1::wireRecords() {
    // Update acts on the one row the edit view was filled from (by rowid,
    // with its key as a check), never on other rows that share the key.
    FDQueryEdit->setSQL(QString::fromLatin1(kUpdateCurrentSql));

    auto click = [this](QPushButton* b, void (TForm1::*handler)()) {
        connect(b, &QPushButton::clicked, this, [this, handler] { guarded([&] { (this->*handler)(); }); });
    };
    click(BitBtn7, &TForm1::BitBtn7Click);
    click(BitBtn9, &TForm1::BitBtn9Click);
    click(BitBtn1, &TForm1::BitBtn1Click);
    click(Create_clr, &TForm1::Create_clrClick);
    click(Edit_clr, &TForm1::Edit_clrClick);
    wirePhotos();
    wireSearch();
}

// ---- handlers ------------------------------------------------------------------

void TForm1::BitBtn7Click() {
    if (!master_mode->isChecked() && !AskYesNo(QStringLiteral("確定要新增一筆資料嗎?"), QStringLiteral("新增資料")))
        return;
    InsertNewRecord();
}

void TForm1::BitBtn9Click() {
    if (!master_mode->isChecked() &&
        !AskYesNo(QStringLiteral("確定要更新這一筆資料嗎?"), QStringLiteral("更新資料")))
        return;
    UpdateCurrentRecord();
}

void TForm1::BitBtn1Click() {
    // Deleting always asks, expert mode or not.
    if (!AskYesNo(QStringLiteral("確定要刪除目前這一筆資料嗎?"), QStringLiteral("刪除一筆資料"))) return;
    DeleteCurrentRecord();
}

void TForm1::Create_clrClick() { ClearCreateFields(); }

void TForm1::Edit_clrClick() { ClearEditFields(); }

// ---- record work -----------------------------------------------------------------

QString TForm1::MakeRecordKey() {
    new_record_key = NextRecordKey(QDateTime::currentDateTime(), record_key_reading, record_key_counter);
    previous_record_key = new_record_key;
    return new_record_key;
}

void TForm1::InsertNewRecord() {
    // The import inserts its rows through the same statement and key members.
    std::unique_lock lock(record_insert_mutex);
    MakeRecordKey();
    const QByteArray photo = EncodePhoto(Create_Image->picture());
    bindFields(FDQueryCreate, {Create_Edit_1, Create_Edit_2, Create_Edit}, Create_Memo);
    FDQueryCreate->setParamText(QStringLiteral("random"), new_record_key);
    FDQueryCreate->setParamBlob(QStringLiteral("photo"), photo);
    try {
        FDQueryCreate->execSQL();
        lock.unlock();
        ClearCreateFields();
        Create_Image->clear();
        FDQuery->refresh();
        FDQuery->last();
    } catch (const std::exception& e) {
        // The import must not wait on the message box.
        if (lock.owns_lock()) lock.unlock();
        // What was typed and loaded stays in the create view.
        ShowMessage(QString::fromUtf8(e.what()));
    }
}

void TForm1::RememberEditRecord() {
    edit_rowid = currentRowId(FDQuery);
    edit_key = random_num->text();
}

void TForm1::UpdateCurrentRecord() {
    const QByteArray photo = EncodePhoto(Edit_Image->picture());
    bindFields(FDQueryEdit, {Edit_Edit_1, Edit_Edit_2, Edit_Edit}, Edit_Memo);
    // The record the edit view was filled from, whatever row the grid shows now.
    FDQueryEdit->setParamText(QStringLiteral("random"), edit_key);
    FDQueryEdit->setParamBlob(QStringLiteral("photo"), photo);
    FDQueryEdit->setParamInt(QStringLiteral("rowid"), edit_rowid);
    const qint64 changed = edit_rowid < 0 ? 0 : FDQueryEdit->execSQL();
    FDQuery->refresh();
    if (changed == 0) {
        // The edit view keeps what was typed, so nothing is lost.
        ShowMessage(QString::fromUtf8(kRecordNotUpdated));
        return;
    }
    const int row = rowOfRowId(FDQuery, edit_rowid);
    if (row >= 0) FDQuery->setRecNo(row + 1);
}

void TForm1::DeleteCurrentRecord() {
    const qint64 rowid = currentRowId(FDQuery);
    try {
        FDQueryWork->setSQL(QString::fromLatin1(kDeleteCurrentSql));
        FDQueryWork->setParamInt(QStringLiteral("rowid"), rowid);
        FDQueryWork->setParamText(QStringLiteral("random"), random_num->text());
        const qint64 changed = rowid < 0 ? 0 : FDQueryWork->execSQL();
        FDQuery->refresh();
        if (changed == 0) ShowMessage(QString::fromUtf8(kRecordNotDeleted));
    } catch (const std::exception& e) {
        ShowMessage(QString::fromUtf8(e.what()));
    }
    FDQueryWork->close();
}

void TForm1::ClearCreateFields() { clearFields({Create_Edit_1, Create_Edit_2, Create_Edit}); }

void TForm1::ClearEditFields() { clearFields({Edit_Edit_1, Edit_Edit_2, Edit_Edit}); }

}  // namespace morvane
