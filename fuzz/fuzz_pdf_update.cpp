// The update that gives a printed PDF the text drawn, made over any bytes in
// place of the file Qt wrote (the file lies on the disk between the two, and
// anything may have changed it): reading stays inside the input, and the
// update is empty or complete. The record is of a line drawn with glyphs
// shared between code points, characters beyond the BMP and text set right
// to left, so that the map and the marked spans are both written for the
// file Qt wrote (which must get an update); with
// MORVANE_FUZZ_WRITE_SEED set, that file is copied there.

#include "FuzzSupport.h"

#include "printing/core/PdfText.h"

#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>

#include <memory>

namespace {

const morvane::DrawnText& record() {
    static std::unique_ptr<morvane::DrawnText> drawn;
    if (!drawn) {
        const QString path = fuzz::scratchFolder() + QStringLiteral("/printed.pdf");
        {
            QPdfWriter writer(path);
            drawn = std::make_unique<morvane::DrawnText>(&writer);
            QPainter painter(&writer);
            QFont font(QStringLiteral("Noto Serif CJK TC"));
            font.setPointSize(10);
            QTextLayout layout(QStringLiteral("Room 12B-3 \u2022\u2027 \u301C\uFF5E 王\U0002003E\U00020158 小\u2F29 \u05E9\u05DC\u05D5\u05DD\u200F"), font,
                               &writer);
            layout.beginLayout();
            QTextLine line = layout.createLine();
            line.setLineWidth(100000);
            layout.endLayout();
            layout.draw(&painter, QPointF(100, 100));
            drawn->addLayout(layout);
        }
        if (drawn->pdfUpdate(fuzz::readAll(path)).isEmpty()) fuzz::fail("the file Qt wrote gets no update");
        const QByteArray seedPath = qgetenv("MORVANE_FUZZ_WRITE_SEED");
        if (!seedPath.isEmpty()) QFile::copy(path, QString::fromLocal8Bit(seedPath));
    }
    return *drawn;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const morvane::DrawnText& drawn = record();
    const QByteArray pdf = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray update = drawn.pdfUpdate(pdf);
    if (!update.isEmpty() && (!update.startsWith('\n') || !update.endsWith("%%EOF\n")))
        fuzz::fail("the update is not complete");
    return 0;
}
