// The browse view's keyword search and quick filter.

#include "app/Form1.h"

#include "app/Dialogs.h"
#include "app/Globals.h"
#include "records/Search.h"
#include "records/core/Database.h"
#include "records/core/Search.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

namespace morvane {

// Overwrites the shared split_items list; nothing from an earlier split is kept.
void SplitToWorkList(const QString& text, const QString& delimiter) { split_items = SplitText(text, delimiter); }

void TForm1::wireSearch() {
    connect(quick_search, &QPushButton::clicked, this, [this] { guarded([this] { quick_searchClick(); }); });
    // Return in the keyword box is passed on as key code 13, so Enter and the button both go
    // through the empty-text check.
    connect(serach_name, &QLineEdit::returnPressed, this, [this] { guarded([this] { serach_nameKeyPress(13); }); });
    connect(key_clr, &QPushButton::clicked, this, [this] { guarded([this] { key_clrClick(); }); });
    // Only a pick by the user filters; replacing the lists' items does not.
    connect(q_combox_1, &QComboBox::activated, this, [this] { guarded([this] { q_combox_1Change(); }); });
    // Both lists share one handler, which reads the current pick of both, so a change to either
    // filters by the pair.
    connect(q_combox_2, &QComboBox::activated, this, [this] { guarded([this] { q_combox_1Change(); }); });
    connect(q_combox_clear, &QPushButton::clicked, this, [this] { guarded([this] { q_combox_clearClick(); }); });
}

void TForm1::quick_searchClick() {
    if (serach_name->text().isEmpty()) {
        ShowMessage(QStringLiteral("請先輸入關鍵字!"));
        return;
    }
    RunKeywordSearch();
}

bool TForm1::serach_nameKeyPress(int key) {
    // Any other key returns false and does nothing.
    if (key != 13) return false;
    quick_searchClick();
    return true;
}

void TForm1::key_clrClick() {
    serach_name->clear();
    serach_name->setFocus();
}

void TForm1::RunKeywordSearch() {
    // A NUL would end the statement's text early: it is dropped.
    const QString text = QString(serach_name->text()).remove(QChar(0));
    // The exact texts "all" or "**" list the whole table instead of searching.
    if (text == QLatin1String("all") || text == QLatin1String("**")) {
        RunQuery(QStringLiteral("select * from commerce"));
        serach_name->clear();
        return;
    }
    // Taken before the search runs, so a search that fails or finds nothing can bring back the
    // rows shown before.
    const QString fallback = FDQuery->sqlText();
    // The keywords are the pieces of the last split made.
    split_items = ChooseKeywords(text);
    search_sql = KeywordSearchSql(split_items);
    if (!RunQueryOrRestore(search_sql, fallback)) return;
    // The box is cleared only on a hit; with no hit the keywords stay for editing.
    if (FDQuery->recordCount() != 0) {
        serach_name->clear();
        return;
    }
    RunQuery(fallback);
    ShowMessage(QStringLiteral("沒有找到任何資料!"));
}

// Returns false only when sql threw; the fallback is then run with any error of its own swallowed,
// so the user sees one message.
bool TForm1::RunQueryOrRestore(const QString& sql, const QString& fallback) {
    try {
        RunQuery(sql);
        return true;
    } catch (const std::exception& e) {
        // The error is the one message: the rows shown before come back.
        ShowMessage(QString::fromUtf8(e.what()));
    }
    try {
        RunQuery(fallback);
    } catch (const std::exception&) {
        // Its error has been shown already.
    }
    return false;
}

void TForm1::RunQuickSelect(const QString& first, const QString& second) {
    const QString fallback = FDQuery->sqlText();
    search_sql = QuickSelectSql(first, second);
    if (!RunQueryOrRestore(search_sql, fallback)) return;
    // An empty quick selection quietly goes back to the earlier rows, with no message.
    if (FDQuery->recordCount() == 0) RunQuery(fallback);
}

void TForm1::q_combox_1Change() {
    // Index -1, as left by the clear button, gives an empty text.
    auto picked = [](QComboBox* c) { return c->currentIndex() >= 0 ? c->itemText(c->currentIndex()) : QString(); };
    RunQuickSelect(picked(q_combox_1), picked(q_combox_2));
}

void TForm1::q_combox_clearClick() {
    {
        // Signals are blocked while both indexes go to -1.
        const QSignalBlocker b1(q_combox_1);
        const QSignalBlocker b2(q_combox_2);
        q_combox_1->setCurrentIndex(-1);
        q_combox_2->setCurrentIndex(-1);
    }
    RunQuery(QStringLiteral("select * from commerce"));
}

}  // namespace morvane
