// The program as the user meets it on the 100,000-record database, started
// through the same start-up code as app/main.cpp (fonts, translations, the
// style the desktop asks for, all windows):
//
//   startup_to_password_seconds: from main() to the password panel painted
//     (the database file warm in the system's cache; loading the executable
//     before main() is not counted);
//   login_to_grid_seconds: the right password entered until the grid has
//     painted its first screen;
//   memory_after_login_labels_mib / memory_peak_mib: resident memory
//     (VmRSS / VmHWM of this process, which is the program: its start-up,
//     login and panel opening are the real ones) with the printing panel open
//     on the labels tab, 3 x 10 labels with four fields, the preview drawn;
//   labels_rebuild_after_search_ms: after a keyword search has painted the
//     grid, the labels preview rebuilt as the idle handler does it (warm).

#include "app/Dialogs.h"
#include "app/Form1.h"
#include "app/Globals.h"
#include "app/Startup.h"
#include "bench/support/Generator.h"
#include "bench/support/Measure.h"
#include "printing/ReportPreview.h"
#include "records/core/Database.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace morvane;
using namespace morvane::bench;

namespace {

class ReportingDialogs : public WidgetDialogs {
public:
    int messages = 0;
    void showMessage(const QString& text) override {
        ++messages;
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    bool question(const QString&, const QString&) override { return false; }
};

void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    const QString cached = ensureBenchDatabase(100000);
    if (cached.isEmpty()) return 1;
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    QDir templates(QStringLiteral(MORVANE_TEMPLATE_DIR));
    for (const QString& name : templates.entryList({QStringLiteral("*.fr3")}, QDir::Files))
        QFile::copy(templates.filePath(name), folder + name);
    QFile::copy(QStringLiteral(MORVANE_TEMPLATE_DIR "/../../app/fonts.conf"), folder + QStringLiteral("fonts.conf"));
    // The program opens the file read and write but writes nothing to it here.
    if (!QFile::link(cached, folder + QStringLiteral("data.db"))) return 1;
    {
        // Warm the file in the system's cache, as on a second start.
        QFile f(cached);
        if (f.open(QIODevice::ReadOnly))
            while (!f.read(8 << 20).isEmpty()) {}
    }

    sinceStart.restart();
    PrepareFonts(folder);
    QApplication app(argc, argv);
    ReportingDialogs dialogs;
    setDialogs(&dialogs);
    if (!StartProgram(app, folder)) return 1;
    TForm1& form = *Form1;
    form.show();
    settle();
    form.repaint();
    printMetric(QStringLiteral("startup_to_password_seconds"), sinceStart.nsecsElapsed() / 1e9, QStringLiteral("s"));

    form.password_edit->setText(QStringLiteral("73190"));
    QElapsedTimer t;
    t.start();
    form.BitBtn8->click();
    settle();
    form.StringGrid1->repaint();
    printMetric(QStringLiteral("login_to_grid_seconds"), t.nsecsElapsed() / 1e9, QStringLiteral("s"));
    if (form.FDQuery->recordCount() != 100000) {
        std::fprintf(stderr, "grid holds %d rows\n", form.FDQuery->recordCount());
        return 1;
    }

    // The labels tab as a user sets it up, then the panel opened on it.
    form.ComboBox2->setEditText(QStringLiteral("3"));
    form.ComboBox1->setEditText(QStringLiteral("10"));
    for (int n = 1; n <= 4; ++n) form.Form1Design::data[n]->setCurrentIndex(n - 1);
    form.SpeedButton1->click();
    settle();
    form.frxPreview1->repaint();
    printMetric(QStringLiteral("memory_after_login_labels_mib"), residentMemoryKiB() / 1024.0, QStringLiteral("MiB"), 1);

    // A keyword search with the labels tab open, then the preview's rebuild.
    QList<double> rebuilds;
    for (int i = 0; i < 7; ++i) {
        form.serach_name->setText(i % 2 ? QStringLiteral("歐陽") : QStringLiteral("司馬"));
        form.quick_search->click();
        form.StringGrid1->repaint();
        t.restart();
        form.Timer1->stop();
        labels_dirty = true;
        form.OnIdle();
        form.frxPreview1->repaint();
        if (i > 0) rebuilds << t.nsecsElapsed() / 1e6;
        form.RunQuery(QStringLiteral("select * from commerce"));
    }
    printMetric(QStringLiteral("labels_rebuild_after_search_ms"), median(rebuilds), QStringLiteral("ms"));
    printMetric(QStringLiteral("memory_peak_mib"), peakResidentMemoryKiB() / 1024.0, QStringLiteral("MiB"), 1);
    setDialogs(nullptr);
    return dialogs.messages ? 1 : 0;
}
