// The connection's two events, the two query helpers and the controls that
// follow the browse query's current row.

#include "app/Form1.h"

#include "app/Dialogs.h"
#include "app/PictureBox.h"
#include "records/BrowseModel.h"
#include "records/core/Database.h"

#include "records/DbNavigator.h"

#include <QImage>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>

namespace morvane {

// Fills the SQLite connection parameters just before connecting, so the database file follows
// whatever the database_name box holds at that moment; user name and password are set empty.
void TForm1::FDConnection1BeforeConnect() {
    FDConnection1->setParam(QStringLiteral("DriverID"), QStringLiteral("SQLite"));
    FDConnection1->setParam(QStringLiteral("User_Name"), QString());
    FDConnection1->setParam(QStringLiteral("Password"), QString());
    FDConnection1->setParam(QStringLiteral("LockingMode"), QStringLiteral("0"));
    FDConnection1->setParam(QStringLiteral("Synchronous"), QStringLiteral("1"));
    // The file is program_folder, then the box's text, then ".db": a box reading shop gives
    // program_folder + "shop.db".
    FDConnection1->setParam(QStringLiteral("Database"), program_folder + database_name->text() + QStringLiteral(".db"));
}

// Each connect runs the create-table statement on the connection itself rather than through a
// query object.
void TForm1::FDConnection1AfterConnect() { FDConnection1->execSQL(QString::fromLatin1(kCreateTableSql)); }

// Close, replace the SQL, reopen: BrowseModel resets on the closed and opened signals, so the grid
// takes on the new result.
void TForm1::RunQuery(const QString& sql) {
    FDQuery->close();
    FDQuery->setSQL(sql);
    FDQuery->open();
}

// Same sequence on the work query, so the browse query and the grid keep their rows.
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
                // recNo counts from 1 and grid rows from 0, so selecting row 4 sets record 5.
                // Skipping the move when the query is already there keeps this handler and the
                // dataChanged handler below from echoing each other's changes.
                if (current.isValid() && current.row() + 1 != FDQuery->recNo())
                    guarded([&] { FDQuery->setRecNo(current.row() + 1); });
            });
    // Moving the query moves the grid's selection, and the bound controls follow.
    connect(FDQuery, &Query::dataChanged, this, [this] {
        guarded([this] {
            // row is -1 when recNo is 0, and the grid selection is then left alone.
            const int row = FDQuery->recNo() - 1;
            if (row >= 0 && StringGrid1->currentIndex().row() != row) {
                // Keeps the user's column while moving between rows; with no current index
                // column() is -1, so column 0 is used.
                const int col = std::max(0, StringGrid1->currentIndex().column());
                StringGrid1->setCurrentIndex(grid_model->index(row, col));
            }
            BindBrowseControls();
            BindSourceDB1SubDataSourceDataChange();
        });
    });
    connect(FDQuery, &Query::closed, this, [this] { guarded([this] { BindBrowseControls(); }); });

    // The record navigator moves the browse query.
    connect(DBNavigator1, &DbNavigator::firstClicked, this, [this] { guarded([this] { FDQuery->first(); }); });
    connect(DBNavigator1, &DbNavigator::priorClicked, this, [this] { guarded([this] { FDQuery->prior(); }); });
    connect(DBNavigator1, &DbNavigator::nextClicked, this, [this] { guarded([this] { FDQuery->next(); }); });
    connect(DBNavigator1, &DbNavigator::lastClicked, this, [this] { guarded([this] { FDQuery->last(); }); });
}

void TForm1::BindBrowseControls() {
    // has is false for a closed or empty query, and every bound box then gets empty text whatever
    // recNo says.
    const bool has = FDQuery->active() && FDQuery->recordCount() > 0;
    const int row = FDQuery->recNo() - 1;
    auto text = [&](const QString& column) {
        const int col = FDQuery->fieldIndex(column);
        // A column the query lacks (fieldIndex -1) also gives empty text instead of a read.
        return has && col >= 0 ? FDQuery->cellText(row, col) : QString();
    };
    for (int n = 1; n <= 30; ++n) {
        Brow_Edit[n]->setText(text(QStringLiteral("item%1").arg(n)));
        Brow_Edit[n]->setCursorPosition(0);  // show a long value from its start
    }
    Brow_Memo->setPlainText(text(QStringLiteral("note")));
    random_num->setText(text(QStringLiteral("random")));

    BindBrowsePhoto();
    // With three records and row 2, next and last disable, since 2 equals recordCount() - 1, while
    // first and prior stay enabled.
    DBNavigator1->setPosition(!has || row == 0, !has || row == FDQuery->recordCount() - 1);
}

}  // namespace morvane
