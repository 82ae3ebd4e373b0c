#pragma once
// The main window: the record views, the grid, the password panels and the
// printing panel. Its handlers are spread over the subsystem folders; each
// file holds the handlers of one area and is named after it.

#include "app/Form1Design.h"

#include <QString>
#include <QWidget>

#include <array>

class QTimer;

namespace morvane {

class Connection;
class Query;
class BrowseModel;
class Report;

class TForm1 : public QWidget, public Form1Design {
    Q_OBJECT
public:
    // programFolder: the folder every file of the program lives in; empty
    // means the executable's folder.
    explicit TForm1(const QString& programFolder = QString(), QWidget* parent = nullptr);
    ~TForm1() override;

    // ---- members -------------------------------------------------------------
    bool grid_ready = false;
    std::array<quint8, 40> column_alignments{};
    QString program_folder;
    QString search_sql;
    int view_mode = 0;
    QString stored_password;
    QString version_text;
    int record_total = 0;
    bool form_activated = false;
    int form1_height = 0;
    int form1_width = 0;
    int zip_progress = 0;
    std::array<int, 33> column_widths{};
    QString new_record_key;
    QString previous_record_key;
    QString label_value_1;
    QString label_value_2;
    QString label_value_3;
    QString label_value_4;
    QString open_database;

    // ---- data access -----------------------------------------------------------
    Connection* FDConnection1 = nullptr;
    Query* FDQuery = nullptr;       // browse query: grid and browse view
    Query* FDQueryWork = nullptr;   // previews, printing, deleting
    Query* FDQueryCreate = nullptr; // insert one record
    Query* FDQueryEdit = nullptr;   // update one record
    BrowseModel* grid_model = nullptr;
    Report* frxReport1 = nullptr;  // labels and envelopes

    QTimer* Timer1 = nullptr;  // labels preview rebuild
    QTimer* Timer2 = nullptr;  // portrait envelope preview rebuild
    QTimer* Timer3 = nullptr;  // landscape envelope preview rebuild

    // ---- start-up and the window as a whole ----------------------------------
    void FormCreate();
    void FormActivate();
    void FormDestroy();
    void SetControlHints();
    void LoadAboutReport();
    void style_nameChange();
    void title_selectClick();
    void title_textChange();
    bool ApplicationEvents1Message(QObject* target, QEvent* event);

    // ---- database connection and queries -------------------------------------
    void FDConnection1BeforeConnect();
    void FDConnection1AfterConnect();
    void RunQuery(const QString& sql);
    void RunWorkQuery(const QString& sql);
    void FDQueryBeforeOpen() {}
    void FDQueryAfterOpen() {}
    // Shows the browse query's current row in the bound controls.
    void BindBrowseControls();
    // The browse query's data-change event.
    void BindSourceDB1SubDataSourceDataChange();

    // ==== views, shortcuts and exit (app/Form1Views.cpp) ====
    void wireViews();
    // ==== end of views, shortcuts and exit ====

    // ==== password panels (app/Form1Password.cpp) ====
    void wirePassword();
    // ==== end of password panels ====

    // ==== browse grid (records/Form1Grid.cpp) ====
    void wireGrid();
    // ==== end of browse grid ====

    // ==== field layout and setup view (settings/Form1Layout.cpp) ====
    void wireLayout();
    // ==== end of field layout and setup view ====

    // ==== settings load and save (settings/Form1Settings.cpp) ====
    void wireSettings();
    // ==== end of settings load and save ====

    // ==== records: editing, photos, search (records/Form1Records.cpp) ====
    void wireRecords();
    // ==== end of records: editing, photos, search ====

    // ==== printing panel, labels, envelopes (printing/Form1Printing.cpp) ====
    void wirePrinting();
    // The panel and its preview (printing/Form1Printing.cpp).
    void SpeedButton1Click();
    void utility_page_controlChange();
    void Timer1Timer();
    void Timer2Timer();
    void Timer3Timer();
    // Restart one tab's rebuild timer and drop the rebuilds pending on the other two.
    void ResetRefreshTimers();  // labels
    void ResetPortraitTimer();
    void ResetLandscapeTimer();
    void RefreshPrintPickers();
    void PrintCurrentPage(int copies, bool showDialog);
    void print_one_pageClick();
    void frxPreview1DblClick();
    // The idle handler (printing/Form1Idle.cpp): runs once each time the event
    // queue has run empty; rebuilds the preview pages whose timers ran out.
    void OnIdle();
    void InstallIdleHandler();
    bool idle_installed = false;
    // Re-opens the work query on the browse statement, unless it already holds
    // that statement's rows and the database has not changed since.
    void ReopenWorkQueryForPreview();
    qint64 work_query_stamp = -1;
    // The labels tab (printing/Form1Labels.cpp).
    void wireLabels();
    void SetupLabelsTemplate();
    void BuildLabelsPage();
    void FillLabelCells();
    void PrintAllLabelPages();
    void ComboBox1Change();
    void ComboBox2Change();
    void have_gridClick();
    void SetLabelControlsEnabled(bool on);
    // The seven number boxes: change, exit and key-down (Enter) handlers.
    // A key-down handler sets the key to 0 when it takes the key.
    void font_sizeChange();
    void font_sizeExit();
    void font_sizeKeyDown(int& key);
    void page_top_numChange();
    void page_top_numExit();
    void page_top_numKeyDown(int& key);
    void page_left_numChange();
    void page_left_numExit();
    void page_left_numKeyDown(int& key);
    void page_bottom_numChange();
    void page_bottom_numExit();
    void page_bottom_numKeyDown(int& key);
    void page_right_numChange();
    void page_right_numExit();
    void page_right_numKeyDown(int& key);
    void cell_gap_xChange();
    void cell_gap_xExit();
    void cell_gap_xKeyDown(int& key);
    void cell_gap_yChange();
    void cell_gap_yExit();
    void cell_gap_yKeyDown(int& key);
    // ==== end of printing panel, labels, envelopes ====

    // ==== maintenance and data exchange (exchange/Form1Exchange.cpp) ====
    void wireExchange();
    // ==== end of maintenance and data exchange ====

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void wireFrame();
    void wireBindings();
};

// The style's panel colour, for a control that should blend with the style.
QColor StyledPanelColor(QWidget* panel);

}  // namespace morvane
