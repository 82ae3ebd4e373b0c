// The connection's two events, the two query helpers and the controls that
// follow the browse query's current row.

#include "app/Form1.h"

#include "app/Dialogs.h"
#include "app/PictureBox.h"
#include "records/BrowseModel.h"
#include "records/core/Database.h"

#include <QItemSelectionModel>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>

namespace morvane {

void TForm1::FDConnection1BeforeConnect() {
    FDConnection1->setParam(QStringLiteral("DriverID"), QStringLiteral("SQLite"));
    FDConnection1->setParam(QStringLiteral("User_Name"), QString());
    FDConnection1->setParam(QStringLiteral("Password"), QString());
    FDConnection1->setParam(QStringLiteral("LockingMode"), QStringLiteral("0"));
    FDConnection1->setParam(QStringLiteral("Synchronous"), QStringLiteral("1"));
    FDConnection1->setParam(QStringLiteral("Database"), program_folder + database_name->text() + QStringLiteral(".db"));
}

void TForm1::FDConnection1AfterConnect() { FDConnection1->execSQL(QString::fromLatin1(kCreateTableSql)); }

void TForm1::RunQuery(const QString& sql) {
    FDQuery->close();
    FDQuery->setSQL(sql);
    FDQuery->open();
}

void TForm1::RunWorkQuery(const QString& sql) {
    FDQueryWork->close();
    FDQueryWork->setSQL(sql);
    FDQueryWork->open();
}

void TForm1::wireBindings() {
    grid_model = new BrowseModel(FDQuery, this);
    StringGrid1->setModel(grid_model);
    // Selecting a grid row makes that record current.
    connect(StringGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid() && current.row() + 1 != FDQuery->recNo())
                    guarded([&] { FDQuery->setRecNo(current.row() + 1); });
            });
    // Moving the query moves the grid's selection, and the bound controls follow.
    connect(FDQuery, &Query::dataChanged, this, [this] {
        guarded([this] {
            const int row = FDQuery->recNo() - 1;
            if (row >= 0 && StringGrid1->currentIndex().row() != row) {
                const int col = std::max(0, StringGrid1->currentIndex().column());
                StringGrid1->setCurrentIndex(grid_model->index(row, col));
            }
            BindBrowseControls();
            BindSourceDB1SubDataSourceDataChange();
        });
    });
    connect(FDQuery, &Query::closed, this, [this] { guarded([this] { BindBrowseControls(); }); });
}

void TForm1::BindBrowseControls() {
    const bool has = FDQuery->active() && FDQuery->recordCount() > 0;
    random_num->setText(has ? FDQuery->fieldValue(QStringLiteral("random")).toString() : QString());
    // The browse view's fields, note and photo follow the current record.
    const int row = has ? FDQuery->recNo() - 1 : -1;
    auto text = [&](const QString& column) {
        const int col = has ? FDQuery->fieldIndex(column) : -1;
        return col < 0 ? QString() : FDQuery->cellText(row, col);
    };
    for (int n = 1; n <= 30; ++n) Brow_Edit[size_t(n)]->setText(text(QStringLiteral("item%1").arg(n)));
    const QString note = text(QStringLiteral("note"));
    if (Brow_Memo->toPlainText() != note) Brow_Memo->setPlainText(note);
    // The photo is read and decoded only when another record becomes current.
    const int photo = has ? FDQuery->fieldIndex(QStringLiteral("photo")) : -1;
    const qint64 rowid = photo < 0 ? -1 : FDQuery->rowId(row);
    if (photo < 0 || rowid < 0 || rowid != brow_image_rowid) {
        QImage image;
        if (photo >= 0 && FDQuery->cellBlobSize(row, photo) > 0)
            image = QImage::fromData(FDQuery->cellBlob(row, photo));
        Brow_Image->setImage(image);
        brow_image_rowid = image.isNull() ? -1 : rowid;
    }
}

}  // namespace morvane
