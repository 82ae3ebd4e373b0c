#include "app/Form1.h"

#include "app/Dialogs.h"
#include "app/Globals.h"
#include "app/StyleLayer.h"
#include "app/core/TempFiles.h"
#include "exchange/core/Archive.h"
#include "printing/Envelopes.h"
#include "printing/ReportPreview.h"
#include "printing/core/Report.h"
#include "records/BrowseModel.h"
#include "records/core/Database.h"
#include "settings/core/IniFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>
#include <QWindow>

namespace morvane {

TForm1::TForm1(const QString& programFolder, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form1"));
    BuildForm1Design(this, *this);
    resize(990, 857);

    FDConnection1 = new Connection(this);
    FDConnection1->setObjectName(QStringLiteral("FDConnection1"));
    FDConnection1->setParam(QStringLiteral("LockingMode"), QStringLiteral("Normal"));
    FDConnection1->setParam(QStringLiteral("Synchronous"), QStringLiteral("Normal"));
    FDConnection1->setParam(QStringLiteral("Database"), QStringLiteral("data.db"));
    FDConnection1->setParam(QStringLiteral("DriverID"), QStringLiteral("SQLite"));
    FDConnection1->beforeConnect = [this](Connection&) { FDConnection1BeforeConnect(); };
    FDConnection1->afterConnect = [this](Connection&) { FDConnection1AfterConnect(); };
    FDQuery = new Query(FDConnection1, QStringLiteral("FDQuery"), this);
    FDQuery->setSQL(QStringLiteral("select * from commerce"));
    FDQueryWork = new Query(FDConnection1, QStringLiteral("FDQueryWork"), this);
    FDQueryWork->setSQL(QStringLiteral("select * from commerce"));
    FDQueryCreate = new Query(FDConnection1, QStringLiteral("FDQueryCreate"), this);
    FDQueryCreate->setSQL(QString::fromLatin1(kInsertSql));
    FDQueryEdit = new Query(FDConnection1, QStringLiteral("FDQueryEdit"), this);
    FDQueryEdit->setSQL(QString::fromLatin1(kUpdateSql));

    frxReport1 = new Report(this);
    frxReport1->setObjectName(QStringLiteral("frxReport1"));
    frxReport1->setPreview(frxPreview1);

    for (auto [timer, name] : {std::pair{&Timer1, "Timer1"}, {&Timer2, "Timer2"}, {&Timer3, "Timer3"}}) {
        *timer = new QTimer(this);
        (*timer)->setObjectName(QString::fromLatin1(name));
        (*timer)->setInterval(500);
    }

    program_folder = programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder;
    if (!program_folder.endsWith(QLatin1Char('/'))) program_folder += QLatin1Char('/');

    wireFrame();
    wireBindings();
    wireViews();
    wirePassword();
    wireGrid();
    wireLayout();
    wireSettings();
    wireRecords();
    wirePrinting();
    wireBrowsePrint();
    wireExchange();
    KeepBoxesOnOneLine();

    // Members start empty; the creation sequence fills them.
    search_sql.clear();
    stored_password.clear();
    version_text.clear();
    form_activated = false;
    is_loading = true;
    Form1 = this;
    FormCreate();
}

TForm1::~TForm1() {
    FormDestroy();
    qApp->removeEventFilter(this);
    if (Form1 == this) Form1 = nullptr;
}

void TForm1::wireFrame() {
    connect(title_select, &QCheckBox::toggled, this, [this] { guarded([this] { title_selectClick(); }); });
    connect(title_text, &QLineEdit::textChanged, this, [this] { guarded([this] { title_textChange(); }); });
    connect(style_name, &QComboBox::currentIndexChanged, this, [this] { guarded([this] { style_nameChange(); }); });
    qApp->installEventFilter(this);
}

void TForm1::KeepBoxesOnOneLine() {
    // Only what the user types, pastes or drops: a value a program assigns
    // (a record's field with a line break) is shown as it is, and the
    // settings file writes it on one line anyway.
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        connect(edit, &QLineEdit::textEdited, this, [edit](const QString& text) {
            const QString one = IniFile::oneLine(text);
            if (one == text) return;
            const int cursor = edit->cursorPosition();  // each CR LF pair before it becomes one blank
            const int pos = cursor - int(text.left(cursor).count(QLatin1String("\r\n")));
            edit->setText(one);
            edit->setCursorPosition(pos);
        });
}

// The frame as the window system knows it now; the widget's own frame
// geometry can lag behind the window manager's framing and unframing.
QMargins TForm1::FrameMargins() const {
    const QWindow* w = isVisible() ? windowHandle() : nullptr;
    return w ? w->frameMargins() : QMargins();
}

void TForm1::FormCreate() {
    try {
        // 1. The preview blends with the style.
        frxPreview1->setBackgroundColor(StyledPanelColor(Panel13));
        // 2. Every file lives in the program folder. What a run cut short
        // left of our temporary files there and in the backup folder goes.
        QDir::setCurrent(program_folder);
        removeLeftoverTempFiles(program_folder, SweptFolder::Program);
        removeLeftoverTempFiles(program_folder + QStringLiteral("Backup"), SweptFolder::Other);
        // 3.
        SetControlHints();
        // 4.
        version_text = QStringLiteral("64x v1.0");
        setWindowTitle(QStringLiteral("Morvane") + version_text);
        // 5. The database name comes from the settings file, which is written back as read.
        {
            IniFile ini(program_folder + QStringLiteral("setup.ini"));
            const QString stored =
                ini.ReadString(QStringLiteral("SETUP"), QStringLiteral("database_name_Text"), QStringLiteral("data"));
            // A name that cannot be a file name opens the default database.
            if (isUsableDatabaseName(stored)) {
                database_name->setText(stored);
            } else {
                database_name->setText(QStringLiteral("data"));
                ShowMessage(QStringLiteral("設定檔中的資料庫名稱「%1」不能當作檔案名稱，改為開啟資料庫 data.db。")
                                .arg(shownText(stored)));
            }
            database_name_changed = true;
            try {
                ini.UpdateFile();
            } catch (const IniError&) {
                // A folder we cannot write to is reported by the connection below.
            }
        }
        // 6. and 7.
        try {
            FDConnection1->setConnected(true);
        } catch (const std::exception&) {
        }
        if (!FDConnection1->connected()) ShowMessage(QStringLiteral("資料庫 無法連線!"));
        // 8.
        open_database = database_name->text();
        // 9. Without a connection the grid stays empty rather than failing
        // again. A table that cannot be read (a damaged file, a view over a
        // dropped table) is reported; the settings are still loaded.
        if (FDConnection1->connected()) {
            try {
                RunQuery(QStringLiteral("select * from commerce"));
            } catch (const std::exception& e) {
                ShowMessage(QStringLiteral("資料庫的資料表 commerce 無法讀取：%1").arg(QString::fromUtf8(e.what())));
            }
        }
        // 10. The settings and the field layout are applied here. A settings
        // file that cannot be read or written back is reported.
        guarded([this] { LoadSettings(program_folder + QStringLiteral("setup.ini")); });
        FillStyleNames();
        LayoutFieldRows();
        ApplyColumnWidths();
        UpdateFieldCaptions();
        UpdateGridHeader();
        HideUncheckedColumns();
        SetTabOrders();
    } catch (const std::exception& e) {
        ShowException(e);
    }
    // 11. The password panel alone, whatever failed above: the records are
    // reached only through the login.
    password_edit->clear();
    password_win->show();
    resize(password_win->size());
    psssword_change->hide();
    project_panel->hide();
    right_fastreport->hide();
    password_edit->setFocus();  // the password can be typed at once
    try {
        // 12. Whole-row selection in the grid follows the setting.
        StringGrid1->setSelectionBehavior(r_select->isChecked() ? QAbstractItemView::SelectRows
                                                                : QAbstractItemView::SelectItems);
        const QModelIndex current = StringGrid1->currentIndex();
        StringGrid1->clearSelection();
        if (current.isValid()) StringGrid1->setCurrentIndex(current);
        // 13.
        grid_ready = true;
        is_loading = false;
        labels_dirty = false;
        // 14.
        LoadAboutReport();
        // 15. The labels preview is rebuilt half a second after start, from
        // the browse query's rows: without them (no connection, a table that
        // cannot be read, both reported above) it would only fail again.
        Timer2->stop();
        Timer3->stop();
        Timer1->stop();
        if (FDQuery->active()) Timer1->start();
        // 16.
        InstallIdleHandler();
    } catch (const std::exception& e) {
        // An error here skips the rest of the sequence.
        is_loading = false;
        ShowException(e);
    }
}

void TForm1::FormActivate() {
    form_activated = true;
    ApplyFieldVisibility();
}

void TForm1::FormDestroy() { split_items.clear(); }

bool TForm1::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate) guarded([this] { FormActivate(); });
    // Activation counts too: by then the window manager has framed the
    // window, whose frame is not known yet when it first moves.
    if (e->type() == QEvent::WindowStateChange || e->type() == QEvent::Move || e->type() == QEvent::WindowActivate)
        guarded([this] { PrintPanelWindowChanged(); });
    return QWidget::event(e);
}

void TForm1::SetControlHints() {
    const QString mm = QStringLiteral("單位為 mm");
    const QString expert = QStringLiteral("除了「刪除」及「清空資料庫」功能外，\n省去其他詢問視窗，加快操作速度。");
    const QString picture = QStringLiteral("雙擊滑鼠左鍵，可看原尺寸的圖片。");
    const QString backup = QStringLiteral("程式結束後，自動在 \\backup資料夾備份。");
    const QString onePage = QStringLiteral("只列印目前預覽畫面上這一頁");
    const QString allPages = QStringLiteral("列印全部資料庫的頁面");
    const std::initializer_list<std::pair<const char*, QString>> hints = {
        {"serach_name", QStringLiteral("可以一次搜尋多個關鍵字，中間以逗號(,)或空格分開。")},
        {"Brow_Image", picture},
        {"Create_Image", picture},
        {"Edit_Image", picture},
        {"Brow_BitBtn", QStringLiteral("快速鍵【F1】")},
        {"Create_BitBtn", QStringLiteral("快速鍵【F2】")},
        {"Edit_BitBtn", QStringLiteral("快速鍵【F3】")},
        {"Setup_BitBtn", QStringLiteral("快速鍵【F4】")},
        {"BitBtn2", QStringLiteral("快速鍵【F12】")},
        {"clear_database", QStringLiteral("清空資料庫中的所有資料，請謹慎使用!")},
        {"rstroe_setup", QStringLiteral("清除設定值，還原成為預設值，請謹慎使用!")},
        {"master_mode", expert},
        {"Label7", expert},
        {"font_size", QStringLiteral("標籤中字體大小調整")},
        {"is_font_bold", QStringLiteral("標籤中字體粗體調整")},
        {"ColorBox1", QStringLiteral("標籤中字體顏色選擇")},
        {"frxFontComboBox1", QStringLiteral("選擇標籤中字體整")},
        {"have_grid", QStringLiteral("格線顯示")},
        {"auto_backup", backup},
        {"Label6", backup},
        {"BitBtn11", QStringLiteral("將資料檔備份在手動指定的資料夾中。")},
        {"BitBtn12", QStringLiteral("還原「.backup」的備份檔。")},
        {"database_vacuum",
         QStringLiteral("資料庫檔案使用一段時間後，可能會出現空洞、不連續，\n造成檔案過大，可藉【資料重整】改善。")},
        {"customer_count", QStringLiteral("資料庫(搜尋筆數/總資料)")},
        {"imp_xlsx", QStringLiteral("將 .xlsx 或 .xls 檔案匯入成為資料")},
        {"exp_xlsx", QStringLiteral("將資料匯出成為 .xlsx 或 .xls 檔案")},
        {"database_name", QStringLiteral("可以變更資料庫名稱。\n變更後按【Enter】鍵，立即生效")},
        {"frxPreview1", QStringLiteral("雙擊滑鼠左鍵，放大預覽")},
        {"print_one_page", onePage},
        {"p_letter_one_print", onePage},
        {"l_letter_one_print", onePage},
        {"print_all_page", allPages},
        {"p_letter_all_print", allPages},
        {"l_letter_all_print", allPages},
        {"page_top_label", mm},
        {"page_left_label", mm},
        {"page_bottom_label", mm},
        {"page_right_label", mm},
        {"cell_gap_x_label", mm},
        {"cell_gap_y_label", mm},
        {"page_top_num", QStringLiteral("頁的上邊界(空白)，") + mm},
        {"page_left_num", QStringLiteral("頁的左邊界(空白)，") + mm},
        {"page_bottom_num", QStringLiteral("頁的下邊界(空白)，") + mm},
        {"page_right_num", QStringLiteral("頁的右邊界(空白)，") + mm},
        {"cell_gap_x", QStringLiteral("格內文字左右間隙(空白)，") + mm},
        {"cell_gap_y", QStringLiteral("格內文字上下間隙(空白)，") + mm},
    };
    for (const auto& [name, text] : hints)
        if (auto* w = findChild<QWidget*>(QString::fromLatin1(name))) w->setToolTip(text);
}

void TForm1::LoadAboutReport() {
    const QString path = program_folder + QStringLiteral("about.fr3");
    if (!QFile::exists(path)) return;
    frxPreview1->setZoom(0.45);
    frxReport1->loadFromFile(path);
}

void TForm1::style_nameChange() {
    if (style_name->currentIndex() < 0) return;  // a typed name that matches no style
    StyleLayer::setStyle(style_name->currentText(), false);
    frxPreview1->setBackgroundColor(StyledPanelColor(Panel13));
}

void TForm1::title_selectClick() { title_text_logo->setVisible(title_select->isChecked()); }

void TForm1::title_textChange() { title_text_logo->setText(title_text->text()); }

bool TForm1::ApplicationEvents1Message(QObject*, QEvent* event) {
    if (event->type() != QEvent::Wheel) return false;
    auto* combo = qobject_cast<QComboBox*>(QApplication::focusWidget());
    if (!combo || combo->view()->isVisible()) return false;
    static const QStringList plain = [] {
        QStringList names{QStringLiteral("style_name"), QStringLiteral("ComboBox1"), QStringLiteral("ComboBox2"),
                          QStringLiteral("Create_Edit_1"), QStringLiteral("Create_Edit_2"),
                          QStringLiteral("Edit_Edit_1"), QStringLiteral("Edit_Edit_2"),
                          QStringLiteral("data_items"), QStringLiteral("p_letter_select"),
                          QStringLiteral("p_to_name"), QStringLiteral("p_to_address"),
                          QStringLiteral("l_letter_select"), QStringLiteral("l_to_name"),
                          QStringLiteral("l_to_address"), QStringLiteral("l_to_note"),
                          QStringLiteral("q_combox_1"), QStringLiteral("q_combox_2")};
        for (int i = 1; i <= 4; ++i) names << QStringLiteral("data_%1").arg(i);
        return names;
    }();
    return plain.contains(combo->objectName());
}

bool TForm1::eventFilter(QObject* watched, QEvent* e) {
    if (ApplicationEvents1Message(watched, e)) return true;
    // The records panel gets its new width only once the window's layout has
    // run, after the window's own resize: the field cells follow it then.
    if (watched == project_panel && e->type() == QEvent::Resize) guarded([this] { FormResize(); });
    return QWidget::eventFilter(watched, e);
}

QColor StyledPanelColor(QWidget* panel) {
    if (!panel) return StyleLayer::colours().buttonFace;
    if (!StyleLayer::stylingEnabled()) return panel->palette().color(QPalette::Window);
    const StyleColours c = StyleLayer::colours();
    return c.panel.isValid() ? c.panel : c.buttonFace;
}

}  // namespace morvane
