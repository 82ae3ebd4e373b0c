#pragma once
// The main window: the record views, the grid, the password panels and the
// printing panel. Its handlers are spread over the subsystem folders; each
// file holds the handlers of one area and is named after it.

#include "app/Form1Design.h"
#include "printing/core/PanelRoom.h"
#include "records/core/GridRules.h"

#include <QHash>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <mutex>

class QAction;
class QCloseEvent;
class QResizeEvent;
class QTimer;
class QMenu;
class QAction;
class QPainter;
class QRect;

namespace morvane {

class Connection;
class Query;
class BrowseModel;
struct GridCellState;
class Report;
class Envelopes;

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
    // Line breaks typed, pasted or dropped into any one-line box become blanks.
    void KeepBoxesOnOneLine();
    // What the window manager's frame adds to the window's size (none while
    // hidden).
    QMargins FrameMargins() const;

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
    // The shortcut list: F1 to F4 the views, F12 the About window, Ctrl+P the
    // printout of the browse view. They belong to the whole window.
    QAction* Action1 = nullptr;
    QAction* Action2 = nullptr;
    QAction* Action3 = nullptr;
    QAction* Action4 = nullptr;
    QAction* Action5 = nullptr;
    QAction* Action6 = nullptr;
    void Brow_BitBtnClick();
    void Create_BitBtnClick();
    void Edit_BitBtnClick();
    void Setup_BitBtnClick();
    void Action1Execute();
    void Action2Execute();
    void Action3Execute();
    void Action4Execute();
    void Action5Execute();
    void Action6Execute();
    void BitBtn2Click();
    void StringGrid1DblClick();
    // Copies the current record as the browse view shows it into the edit view.
    void FillEditFromBrowse();
    // Gives the field cells of the four views a third of the record panel's width.
    void FormResize();
    // The close request: from the record views the user is asked first.
    void FormClose(QCloseEvent* event);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

public:
    // ==== end of views, shortcuts and exit ====

    // ==== password panels (app/Form1Password.cpp) ====
    void wirePassword();
    // Ends the program at once, without a question and without saving (Esc or
    // cancel on the login panel). Ends the event loop; tests replace it.
    std::function<void()> terminateProgram;
    // The login panel shows while password_win is shown and the record views are not.
    bool LoginPanelShowing() const;
    // The record views show: only after a successful login. Until then
    // nothing of the records is printed, previewed or shown by any command.
    bool RecordsShowing() const;
    void BitBtn8Click();
    void BitBtn10Click();
    // A key typed in the password box; true when it was consumed.
    bool password_editKeyPress(int key);
    void changeClick();
    void new_change_ok_btnClick();
    void new_change_exit_btnClick();
    // Back to the login panel from the change panel.
    void ShowLoginPanel();
    // Puts the window's frame in the middle of its screen.
    void CentreOnScreen();
    // ==== end of password panels ====

    // ==== browse grid (records/Form1Grid.cpp) ====
    void wireGrid();
    // The grid's popup menu: auto-fit, default widths, cancel.
    QMenu* PopupMenu2 = nullptr;
    QAction* N2 = nullptr;
    QAction* N3 = nullptr;
    QAction* N4 = nullptr;
    // Counts table commerce only when the file has changed since the last count.
    RecordCounter record_counter;
    // Paints one cell (row 0 is the header row); false leaves the cell to the
    // toolkit's own drawing, which is used until grid_ready is set.
    bool StringGrid1DrawCell(QPainter& canvas, int col, int row, const QRect& rect, const GridCellState& state);
    void StringGrid1FixedCellClick(int col, int row);
    void StringGrid1MouseMove(int x, int y);  // grid coordinates
    void StringGrid1MouseUp();
    void N2Click();
    void N3Click();
    void StoreColumnWidths();
    // ==== end of browse grid ====

    // ==== field layout and setup view (settings/Form1Layout.cpp) ====
    void wireLayout();
    void LayoutFieldRows();
    void ApplyColumnWidths();
    void UpdateFieldCaptions();
    void UpdateGridHeader();
    void HideUncheckedColumns();
    void SetTabOrders();
    void ApplyFieldVisibility();
    // Switches of the setup view: fields 1 and 2 do nothing, n = 3..30 is the
    // click of Setup_CheckBox_n.
    void Setup_CheckBox_1Click() {}
    void Setup_CheckBox_2Click() {}
    void Setup_CheckBox_nClick(int n);
    void Setup_Memo_CheckBoxClick();
    void Setup_Image_CheckBoxClick();
    // Change of every name box of the setup view.
    void Setup_Edit_1Change();
    void r_selectClick();
    // Change of either quick-pick list.
    void combobox_sel_memo_1Change();
    void ApplyQuickSelectLists();
    void FillStyleNames();
    // ==== end of field layout and setup view ====

    // ==== settings load and save (settings/Form1Settings.cpp) ====
    void wireSettings();
    // Puts every setting of section SETUP of the file into the controls and
    // members, then writes the file back as read. A value it cannot read (a
    // colour it does not know) gives that key's default and is reported in one
    // message at the end. Raises IniError for a file that cannot be read (then
    // nothing changes) or written back (then everything is applied).
    void LoadSettings(const QString& iniPath);
    // Writes every setting from the controls and members; does nothing while
    // is_loading is set or before a load has succeeded. Raises IniError when
    // the file cannot be written (the old file then stays as it was).
    void SaveSettings(const QString& iniPath);
    bool settings_loaded = false;  // a load has put the file's values in place
    QHash<QString, QWidget*> settings_controls;  // the controls the keys name
    QWidget* settingsControl(const QString& name) const;
    // ==== end of settings load and save ====

    // ==== records: editing, photos, search (records/Form1Records.cpp) ====
    void wireRecords();
    void wirePhotos();
    void wireSearch();
    // Creating, editing and deleting records (records/Form1Records.cpp).
    void BitBtn7Click();
    void BitBtn9Click();
    void BitBtn1Click();
    void Create_clrClick();
    void Edit_clrClick();
    void InsertNewRecord();
    void UpdateCurrentRecord();
    void DeleteCurrentRecord();
    void ClearCreateFields();
    void ClearEditFields();
    // Remembers the record the edit view is being filled from (rowid and
    // key); the update writes to that record.
    void RememberEditRecord();
    qint64 edit_rowid = -1;
    QString edit_key;
    // Makes the next record key into new_record_key (and previous_record_key)
    // and returns it. The caller holds record_insert_mutex.
    QString MakeRecordKey();
    // Held by whoever uses FDQueryCreate and the key members: a record insert
    // here, the spreadsheet import for each of its rows.
    std::mutex record_insert_mutex;
    // Last clock reading a key was made from, and the suffix given after it.
    QString record_key_reading;
    int record_key_counter = 0;
    // Photos (records/Form1Photos.cpp).
    void BitBtn3Click();
    void BitBtn5Click();
    void BitBtn4Click();
    void BitBtn6Click();
    void Brow_ImageDblClick();
    void Create_ImageDblClick();
    void Edit_ImageDblClick();
    void Brow_Image_panelDblClick();
    void LoadPictureInto(PictureBox* picture, const QString& title);
    void ClearPicture(PictureBox* picture);
    void ShowPicture(PictureBox* picture);
    // Shows the browse query's current photo in Brow_Image.
    void BindBrowsePhoto();
    QByteArray browse_photo;  // the bytes Brow_Image shows
    // Keyword search and quick select (records/Form1Search.cpp).
    void RunKeywordSearch();
    void RunQuickSelect(const QString& first, const QString& second);
    // Runs a search's statement; when it fails, shows its error once and
    // re-runs the statement shown before (leaving any error of that unshown),
    // and returns false.
    bool RunQueryOrRestore(const QString& sql, const QString& fallback);
    void quick_searchClick();
    // Enter (13) searches and is swallowed: true; other keys pass.
    bool serach_nameKeyPress(int key);
    void key_clrClick();
    void q_combox_1Change();
    void q_combox_clearClick();
    // ==== end of records: editing, photos, search ====

    // ==== printing panel, labels, envelopes (printing/Form1Printing.cpp) ====
    void wirePrinting();
    // ---- browse printout (printing/Form1BrowsePrint.cpp) ----
    void wireBrowsePrint();
    // The popup menu of the browse panel and its children: print, cancel.
    QMenu* PopupMenu1 = nullptr;
    QAction* m1 = nullptr;
    QAction* N1 = nullptr;
    void m1Click();
    // Prints the panel as it shows now, after the print dialog, drawn by the
    // widgets themselves at the printer's resolution.
    void PrintPanelPicture(QWidget* panel);
    // The printout of the browse panel as the browse view shows it (without
    // its search and status rows), from whichever view shows.
    void PrintBrowsePanel();
    // ---- end of browse printout ----
    // The panel and its preview (printing/Form1Printing.cpp).
    void SpeedButton1Click();
    // Gives the panel its width (0 closed, 400 open) and the window room for
    // it without leaving the screen's available area; a closed panel's
    // controls take no focus.
    void SetPrintPanelWidth(int width);
    void ApplyPrintPanelPlacement(const PrintPanelRoom::Placement& to, int width, bool away);
    // The window moved, was resized or changed its state: its normal
    // geometry is noted, and a window back at it after the panel opened or
    // closed meanwhile takes or gives back the panel's width.
    void PrintPanelWindowChanged();
    // The part of that for a window at its normal size and on the screen.
    void PrintPanelBackToNormal();
    // The record views' minimum size gives way to the screen's available
    // area beside the panel and a frame of `margins`; below it they scroll.
    void FitRecordsToScreen(const QMargins& margins);
    PrintPanelRoom print_panel_room;
    // The window's outer size at its normal geometry with the panel closed
    // and the record views whole: the size the settings keep.
    QSize OuterSizePanelClosed() const;
    // The window's geometry and frame as the panel's room takes them.
    WindowGeometry PanelRoomGeometry() const;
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
    // True when tab's preview is in sight: the records panel shows (the user
    // has logged in), the printing panel is open and tab is the active one.
    bool PreviewShowing(const QWidget* tab) const;
    // The page the report holds and whether it is out of date (printing/PreviewPage.h).
    class PreviewPage* preview_page = nullptr;
    // One tab's rebuild as the idle handler runs it.
    void RebuildLabelsPreview();
    void RebuildPortraitPreview();
    void RebuildLandscapePreview();
    // The rebuild of tab's page (one of the three tabs).
    void RebuildTabPreview(const QWidget* tab);
    // No preview rebuild left pending: the timers stopped, the idle handler's
    // flags lowered. Before anything that runs an event loop of its own (a
    // print dialog, the archive work) and would otherwise rebuild midway.
    void HoldPreviewRebuilds();
    // Opening the panel: the open tab's page at once, no rebuild left pending.
    void RebuildOpenTabPreview();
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
    // ---- envelopes (printing/Form1Envelopes.cpp; state and work in printing/Envelopes.h) ----
    std::unique_ptr<Envelopes> envelopes;
    void wireEnvelopes();
    void SetupPortraitTemplate();
    void BuildPortraitEnvelope();
    void PlacePortraitObjects();
    void p_letter_selectChange();
    void p_letter_colorChange();
    void p_letter_one_printClick();
    void p_letter_all_printClick();
    void SetupLandscapeTemplate();
    void BuildLandscapeEnvelope();
    void l_letter_selectChange();
    void l_letter_colorChange();
    void l_letter_one_printClick();
    void l_letter_all_printClick();
    // The nine number boxes: change, exit and key-down (Enter) handlers.
    void p_letter_widthChange();
    void p_letter_widthExit();
    void p_letter_widthKeyDown(int& key);
    void p_letter_heightChange();
    void p_letter_heightExit();
    void p_letter_heightKeyDown(int& key);
    void p_from_font_sizeChange();
    void p_from_font_sizeExit();
    void p_from_font_sizeKeyDown(int& key);
    void p_to_font_size_nameChange();
    void p_to_font_size_nameExit();
    void p_to_font_size_nameKeyDown(int& key);
    void p_to_font_size_addressChange();
    void p_to_font_size_addressExit();
    void p_to_font_size_addressKeyDown(int& key);
    void l_letter_widthChange();
    void l_letter_widthExit();
    void l_letter_widthKeyDown(int& key);
    void l_letter_heightChange();
    void l_letter_heightExit();
    void l_letter_heightKeyDown(int& key);
    void l_from_font_sizeChange();
    void l_from_font_sizeExit();
    void l_from_font_sizeKeyDown(int& key);
    void l_to_font_size_addressChange();
    void l_to_font_size_addressExit();
    void l_to_font_size_addressKeyDown(int& key);
    // ---- end of envelopes ----
    // ---- long prints (printing/Form1Printing.cpp) ----
    // Prints `builds` pages built one by one by `build` as one job behind one
    // print dialog, showing the progress in the panel; the user can cancel.
    // A job the printer cannot start or finish is reported once; true when
    // the whole job was sent.
    bool PrintStreamed(int builds, const std::function<void(int)>& build);
    // ---- end of long prints ----
    // ==== end of printing panel, labels, envelopes ====

    // ==== maintenance and data exchange (exchange/Form1Exchange.cpp) ====
    void wireExchange();
    // Set while the spreadsheet import's worker runs; work that must not run
    // beside it (backup, restore, clearing, compacting, resetting, switching)
    // refuses while it is set.
    bool import_running = false;

    // ---- backup archives (exchange/Form1Backup.cpp) ----
    void wireBackup();
    // Runs the archive work off the main thread while the window keeps painting.
    class BackupArchives* backup_archives = nullptr;
    void BitBtn11Click();  // manual backup
    void BitBtn12Click();  // restore
    // The backup at exit into the Backup folder; the connection stays closed.
    // Raises ArchiveError when the archive cannot be written.
    void AutoBackup();
    // Raise ArchiveError; nothing is replaced when they fail. Both first
    // remove what an interrupted run left of our temporary files. Each
    // returns what it has to tell (names the backup left out as no regular
    // file; restored settings whose database name gave way to the open
    // one's), else an empty text.
    QString WriteBackupArchive(const QString& archivePath);
    QString ExtractBackupArchive(const QString& targetFolder, const QString& archivePath);
    // Progress of the entry being written or read; the idle handler moves the bar.
    void OnZipProgressEvent(const QString& fileName, qint64 uncompressedSize, qint64 position);
    // The connection closed or opened around the work of backup, restore and
    // maintenance: an error is shown and the work goes on.
    void GuardedDisconnect();
    void GuardedConnect();
    // True, after saying so, while a spreadsheet import runs.
    bool RefuseWhileImporting();
    // ---- end of backup archives ----

    // ---- database maintenance and switching (exchange/Form1Maintenance.cpp) ----
    void wireMaintenance();
    void clear_databaseClick();
    void database_vacuumClick();
    void rstroe_setupClick();
    void database_nameChange();
    void database_nameExit();
    void database_nameKeyDown(int& key);  // Enter switches; the key is then set to 0
    // Opens, or after a question creates, the database the box names.
    void SwitchDatabase();
    // False, after saying so and putting the open database's name back into
    // the box, when the box's name cannot stand in a file name.
    bool AcceptDatabaseName();
    // The open database's name, or "data" when that cannot be a file name.
    QString KeptDatabaseName() const;
    // Deletes a file the work replaces; says so, and gives false, when it stays.
    bool DeleteReplacedFile(const QString& path);
    // ---- end of database maintenance and switching ----

    // ---- spreadsheet export (exchange/Form1Export.cpp) ----
    void wireExport();
    // "匯出": asks for the file and writes the grid as .xlsx or .xls.
    void exp_xlsxClick();
    // ---- end of spreadsheet export ----

    // ---- spreadsheet import (exchange/Form1Import.cpp) ----
    void wireImport();
    // The import button: choose a workbook and start the worker.
    void imp_xlsxClick();
    // Inserts the row held in the import's row cells as a new record. Runs
    // on the worker, which holds record_insert_mutex and the connection; a
    // failed insert raises DbError.
    void InsertImportedRow();
    // Ends an import on the main thread: buttons back, gauge hidden, the
    // count shown, the browse query refreshed.
    void ImportFinished();
    // Stops a running import at its next row and waits for its worker.
    void StopImport();
    // The worker and its state (exchange/SpreadsheetImport.h).
    struct SpreadsheetImportDeleter {
        void operator()(class SpreadsheetImport* import) const;
    };
    std::unique_ptr<SpreadsheetImport, SpreadsheetImportDeleter> spreadsheet_import;
    // ---- end of spreadsheet import ----

    // ---- map search (exchange/Form1Map.cpp) ----
    void wireMap();
    // Shows the map button of every field whose name is an address word.
    void UpdateMapButtons();
    // The click of Brow_map_n: searches the map for field n's browse text.
    void Brow_map_nClick(int n);
    // ---- end of map search ----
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
