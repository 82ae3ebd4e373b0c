#pragma once
// Our report engine: a small object model of pages, tables and text objects,
// loaded from an XML template, prepared into pages and drawn with QPainter.
//
// The model
//   Report                 the report (the main window's `frxReport1`); owns its pages
//   ReportPage             a page: paper size and margins in millimetres, orientation
//   ReportTable            a table object on a page: columns, rows, their sizes, cells
//   ReportCell             one cell of a table (a text holder placed by its table)
//   ReportText             a free text object on a page
// Positions and sizes are report units (ReportUnits.h, 3.77953 a millimetre).
// An object's left and top are measured from the page's printable area, that
// is from the corner inside the left and top margins.
//
// Every template load replaces the whole report; whatever a caller changed
// since the last load is gone. Callers look objects up by name afresh after
// every load (findObject); pointers into an earlier load are dangling.
//
// Drawing: prepareReport() turns the visible objects into PreparedPage
// snapshots; renderPage() draws one of them with any QPainter, and print()
// and printToPdf() send them to a paged device. The preview control and the
// printer share that one drawing path (ReportRender.h).
//
// Template format (UTF-8 XML, read with QXmlStreamReader):
//   <MorvaneReport version="1">
//     <Page name="Page1" paperWidth="210" paperHeight="297" orientation="portrait"
//           marginLeft="0" marginTop="0" marginRight="0" marginBottom="0">
//       <Table name="TableObject1" left="0" top="0" align="none" visible="true">
//         <Column width="70mm"/> ...
//         <Row height="29.7mm"> <Cell name="TableCell1" frame="all" .../> ... </Row> ...
//       </Table>
//       <Text name="..." left="5mm" top="5mm" width="20mm" height="80mm" ...>text</Text>
//     </Page>
//   </MorvaneReport>
// Paper sizes and margins are millimetres. Other lengths take a suffix "mm"
// or "u" (report units); a bare number is millimetres. Text attributes of
// Cell and Text: fontName, fontSize (points), fontStyle ("bold italic
// underline strikeout" or "none"), fontColor, frame ("all", "none" or a list
// of left/top/right/bottom), frameWidth (units), frameColor, gapX, gapY,
// hAlign (left|center|right), vAlign (top|center|bottom), wordWrap,
// rotation (0|90|180|270, counter-clockwise), fill (a colour or "none").
// Colours are "#rrggbb" or SVG colour names. Element text is the object's
// text, line breaks kept. A Row holds at most as many Cells as there are
// Columns; missing cells take the look of the row's first cell.

#include "printing/core/ReportUnits.h"

#include <QColor>
#include <QFlags>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <memory>
#include <stdexcept>
#include <vector>

class QPainter;
class QPagedPaintDevice;

namespace morvane {

// A template that exists but cannot be read, or an output that fails.
class ReportError : public std::runtime_error {
public:
    explicit ReportError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

enum class ReportObjectKind { Page, Table, Cell, Text };
enum class ObjectAlign { None, Client };  // Client: fill the parent's printable area
enum class PageOrientation { Portrait, Landscape };
enum class TextHAlign { Left, Center, Right };
enum class TextVAlign { Top, Center, Bottom };

enum class FrameLine { Left = 1, Top = 2, Right = 4, Bottom = 8 };
Q_DECLARE_FLAGS(FrameLines, FrameLine)
inline constexpr FrameLines kFrameAll = FrameLines::fromInt(1 | 2 | 4 | 8);
inline constexpr FrameLines kFrameNone = FrameLines();

enum class FontStyleFlag { Bold = 1, Italic = 2, Underline = 4, StrikeOut = 8 };
Q_DECLARE_FLAGS(FontStyle, FontStyleFlag)

// How a cell or text object looks: frame, gaps, font and text placement.
struct TextFormat {
    FrameLines frame;                    // none by default
    double frameWidth = 1.0;             // report units
    QColor frameColor = Qt::black;
    double gapX = 2.0;                   // report units between the frame and the text, left and right
    double gapY = 1.0;                   // the same, top and bottom
    QString fontName = QStringLiteral("新細明體");
    double fontSize = 10.0;              // points
    FontStyle fontStyle;                 // none by default
    QColor fontColor = Qt::black;
    TextHAlign hAlign = TextHAlign::Left;
    TextVAlign vAlign = TextVAlign::Top;
    bool wordWrap = true;                // wrap inside the object; text is clipped to it either way
    int rotation = 0;                    // 0, 90, 180 or 270 degrees, counter-clockwise
    QColor fill;                         // invalid: no fill (transparent)
    bool operator==(const TextFormat&) const = default;
};

class ReportPage;
class ReportTable;
class ReportCell;
class ReportText;
class ReportTextObject;
class Report;

class ReportObject {
public:
    virtual ~ReportObject();
    ReportObject(const ReportObject&) = delete;
    ReportObject& operator=(const ReportObject&) = delete;

    ReportObjectKind kind() const { return kind_; }
    const QString& name() const { return name_; }
    ReportObject* parent() const { return parent_; }
    ReportPage* page() const;  // the page this object lies on (itself for a page)

    // Hidden objects do not appear in the prepared pages.
    bool visible() const { return visible_; }
    void setVisible(bool v) { visible_ = v; }

    // Edges relative to the page's printable area, sizes; report units.
    virtual double left() const { return left_; }
    virtual double top() const { return top_; }
    virtual double width() const { return width_; }
    virtual double height() const { return height_; }
    virtual void setLeft(double v) { left_ = v; }
    virtual void setTop(double v) { top_ = v; }
    virtual void setWidth(double v) { width_ = v; }
    virtual void setHeight(double v) { height_ = v; }

    // Fill colour; an invalid colour means none (transparent).
    virtual QColor fillColor() const { return fill_; }
    virtual void setFillColor(const QColor& c) { fill_ = c; }
    void setFillNone() { setFillColor(QColor()); }

    // Alignment within the parent, applied when the report is prepared.
    ObjectAlign align() const { return align_; }
    void setAlign(ObjectAlign a) { align_ = a; }

    // Checked downcasts: null when the object is of another kind.
    ReportPage* asPage();
    ReportTable* asTable();
    ReportCell* asCell();
    ReportText* asText();
    ReportTextObject* asTextObject();  // a cell or a text object

protected:
    ReportObject(ReportObjectKind kind, const QString& name, ReportObject* parent);

private:
    friend class ReportTemplateReader;
    ReportObjectKind kind_;
    QString name_;
    ReportObject* parent_;
    bool visible_ = true;
    double left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    QColor fill_;
    ObjectAlign align_ = ObjectAlign::None;
};

// What cells and text objects share: a text and its look.
class ReportTextObject : public ReportObject {
public:
    const QString& text() const { return text_; }
    // Lines separated by LF, CR LF or CR; kept as given, split when drawn.
    void setText(const QString& t) { text_ = t; }

    const TextFormat& format() const { return format_; }
    void setFormat(const TextFormat& f) { format_ = f; }

    FrameLines frame() const { return format_.frame; }
    void setFrame(FrameLines lines) { format_.frame = lines; }
    void setFrameAll(bool on) { format_.frame = on ? kFrameAll : kFrameNone; }
    double frameWidth() const { return format_.frameWidth; }
    void setFrameWidth(double units) { format_.frameWidth = units; }
    QColor frameColor() const { return format_.frameColor; }
    void setFrameColor(const QColor& c) { format_.frameColor = c; }

    double gapX() const { return format_.gapX; }  // report units
    double gapY() const { return format_.gapY; }
    void setGapX(double units) { format_.gapX = units; }
    void setGapY(double units) { format_.gapY = units; }

    QString fontName() const { return format_.fontName; }
    void setFontName(const QString& n) { format_.fontName = n; }
    double fontSize() const { return format_.fontSize; }  // points
    void setFontSize(double pt) { format_.fontSize = pt; }
    FontStyle fontStyle() const { return format_.fontStyle; }
    void setFontStyle(FontStyle s) { format_.fontStyle = s; }  // replaces the whole style
    QColor fontColor() const { return format_.fontColor; }
    void setFontColor(const QColor& c) { format_.fontColor = c; }

    TextHAlign hAlign() const { return format_.hAlign; }
    void setHAlign(TextHAlign a) { format_.hAlign = a; }
    TextVAlign vAlign() const { return format_.vAlign; }
    void setVAlign(TextVAlign a) { format_.vAlign = a; }
    bool wordWrap() const { return format_.wordWrap; }
    void setWordWrap(bool on) { format_.wordWrap = on; }
    int rotation() const { return format_.rotation; }
    void setRotation(int degrees) { format_.rotation = degrees; }

    QColor fillColor() const override { return format_.fill; }
    void setFillColor(const QColor& c) override { format_.fill = c; }

protected:
    using ReportObject::ReportObject;

private:
    friend class ReportTemplateReader;
    QString text_;
    TextFormat format_;
};

class ReportText final : public ReportTextObject {
public:
    ReportText(const QString& name, ReportPage* page);
};

// A cell takes its place and size from its table: setting them does nothing.
// Its left and top are measured from the table's corner.
class ReportCell final : public ReportTextObject {
public:
    ReportCell(const QString& name, ReportTable* table, int column, int row);
    ReportTable* table() const;
    int column() const { return column_; }
    int row() const { return row_; }

    double left() const override;
    double top() const override;
    double width() const override;
    double height() const override;
    void setLeft(double) override {}
    void setTop(double) override {}
    void setWidth(double) override {}
    void setHeight(double) override {}

private:
    int column_, row_;
};

class ReportTable final : public ReportObject {
public:
    ReportTable(const QString& name, ReportPage* page);
    ~ReportTable() override;

    int columnCount() const { return int(columnWidths_.size()); }
    int rowCount() const { return int(rowHeights_.size()); }
    // New columns and rows take the size of the last one (or 20 mm by 5 mm
    // in an empty table) and their new cells take the look of the first
    // cell; a count below zero is taken as zero. Removed cells are deleted.
    void setColumnCount(int n);
    void setRowCount(int n);

    double columnWidth(int column) const;  // 0 outside the table
    double rowHeight(int row) const;
    void setColumnWidth(int column, double units);
    void setRowHeight(int row, double units);

    ReportCell* cell(int column, int row) const;  // null outside the table

    // The table's size is the sum of its columns and rows; setting it scales
    // them (in proportion, or evenly when they add up to nothing).
    double width() const override;
    double height() const override;
    void setWidth(double units) override;
    void setHeight(double units) override;

    // Offset of a column's left edge, a row's top edge, from the table's corner.
    double columnOffset(int column) const;
    double rowOffset(int row) const;

private:
    friend class ReportTemplateReader;
    friend class ReportCell;
    std::unique_ptr<ReportCell> makeCell(int column, int row, const ReportCell* lookLike) const;
    std::vector<double> columnWidths_;
    std::vector<double> rowHeights_;
    std::vector<std::vector<std::unique_ptr<ReportCell>>> cells_;  // [row][column]
    TextFormat defaultCellFormat_;
};

class ReportPage final : public ReportObject {
public:
    ReportPage(const QString& name, Report* report);
    ~ReportPage() override;

    Report* report() const { return report_; }

    // Paper size in millimetres. Setting it does not change the orientation.
    double paperWidth() const { return paperWidth_; }
    double paperHeight() const { return paperHeight_; }
    void setPaperWidth(double mm) { paperWidth_ = mm; }
    void setPaperHeight(double mm) { paperHeight_ = mm; }

    // Margins in millimetres.
    double topMargin() const { return topMargin_; }
    double leftMargin() const { return leftMargin_; }
    double bottomMargin() const { return bottomMargin_; }
    double rightMargin() const { return rightMargin_; }
    void setTopMargin(double mm) { topMargin_ = mm; }
    void setLeftMargin(double mm) { leftMargin_ = mm; }
    void setBottomMargin(double mm) { bottomMargin_ = mm; }
    void setRightMargin(double mm) { rightMargin_ = mm; }

    // Changing the orientation turns the paper: width and height swap.
    PageOrientation orientation() const { return orientation_; }
    void setOrientation(PageOrientation o);

    // The whole sheet in report units (paper size × 3.77953); not settable.
    double width() const override { return mmToUnits(paperWidth_); }
    double height() const override { return mmToUnits(paperHeight_); }
    void setWidth(double) override {}
    void setHeight(double) override {}
    double left() const override { return 0; }
    double top() const override { return 0; }
    void setLeft(double) override {}
    void setTop(double) override {}

    // The printable area (paper less margins) in report units, from the paper's corner.
    QRectF printableRect() const;

    // The objects lying on the page, in drawing order.
    const std::vector<std::unique_ptr<ReportObject>>& objects() const { return objects_; }

private:
    friend class ReportTemplateReader;
    Report* report_;
    double paperWidth_ = 210.0, paperHeight_ = 297.0;
    double topMargin_ = 0, leftMargin_ = 0, bottomMargin_ = 0, rightMargin_ = 0;
    PageOrientation orientation_ = PageOrientation::Portrait;
    std::vector<std::unique_ptr<ReportObject>> objects_;
};

// One drawable piece of a prepared page: a rectangle in report units from
// the paper's corner, with its look and text.
struct PreparedItem {
    QRectF rect;
    TextFormat format;
    QString text;
};

// A page as prepared: paper and the items to draw, independent of the report.
struct PreparedPage {
    QString pageName;
    double paperWidth = 210.0;   // millimetres
    double paperHeight = 297.0;
    PageOrientation orientation = PageOrientation::Portrait;
    std::vector<PreparedItem> items;
    double widthUnits() const { return mmToUnits(paperWidth); }
    double heightUnits() const { return mmToUnits(paperHeight); }
};
using PreparedPages = QList<std::shared_ptr<const PreparedPage>>;

// What a report shows its prepared pages in: the preview control implements it.
class ReportPreviewTarget {
public:
    virtual ~ReportPreviewTarget();
    virtual void showPreparedPages(const PreparedPages& pages) = 0;
    virtual void clearPreparedPages() = 0;

protected:
    // For the implementer's destructor: unhook from a report still showing here.
    void detachFromReport();

private:
    friend class Report;
    QPointer<Report> report_;
};

// Print options: the number of copies and whether to show the print dialog.
struct ReportPrintOptions {
    int copies = 1;
    bool showDialog = true;
};

// How a print job ended: sent whole; not sent (nothing to print, a
// cancelled dialog, stopped by the user); or failed on the device, before
// the first page or later.
enum class PrintOutcome { Printed, Cancelled, NotStarted, NotFinished };

class Report : public QObject {
    Q_OBJECT
public:
    explicit Report(QObject* parent = nullptr);
    ~Report() override;

    // Loads a template file, replacing the whole report. A missing file
    // changes nothing and gives false. A file that exists but cannot be read
    // or is not a valid template raises ReportError with a message naming
    // the file and the fault; the report loaded before stays as it was.
    bool loadFromFile(const QString& path);
    // The same from memory (sourceName names it in error messages).
    void loadFromData(const QByteArray& xml, const QString& sourceName = QString());
    // The file loaded last (empty after loadFromData or clear).
    const QString& fileName() const { return fileName_; }
    // Removes every page and the prepared pages.
    void clear();

    // The page, table, cell or text object of that name, or null.
    ReportObject* findObject(const QString& name) const;
    template <class T>
    T* findObjectAs(const QString& name) const { return dynamic_cast<T*>(findObject(name)); }

    const std::vector<std::unique_ptr<ReportPage>>& pages() const { return pages_; }

    // Prepares the visible pages: applies alignments and snapshots every
    // visible object. With clearPrevious false the new pages are added after
    // the ones prepared before (one print job for many builds).
    void prepareReport(bool clearPrevious = true);
    const PreparedPages& preparedPages() const { return prepared_; }
    int preparedPageCount() const { return int(prepared_.size()); }

    // Prepares anew and hands the pages to the preview (when there is one).
    void showReport(bool clearPrevious = true);
    // The preview control the report shows in; may be handed to another and back.
    void setPreview(ReportPreviewTarget* preview);
    ReportPreviewTarget* preview() const { return preview_; }

    ReportPrintOptions printOptions;

    // Draws prepared page `index` so that the whole sheet fills `target`
    // (device coordinates of the painter). Nothing happens for a bad index.
    void renderPage(QPainter& painter, int index, const QRectF& target) const;
    // Sends the prepared pages [firstPage, lastPage] (all when lastPage < 0)
    // to a paged device, `copies` times collated, each page on its own paper
    // size. Cancelled when there is nothing to print; NotStarted when the
    // device cannot start, NotFinished when it fails later.
    PrintOutcome print(QPagedPaintDevice& device, int copies = 1, int firstPage = 0, int lastPage = -1) const;
    // Writes the prepared pages into a PDF file; raises ReportError when the
    // file cannot be written or there are no prepared pages.
    void printToPdf(const QString& path, int copies = 1) const;

signals:
    void loaded();
    void prepared();

private:
    friend class ReportTemplateReader;
    void replaceWith(const QByteArray& xml, const QString& sourceName, const QString& fileName);
    std::vector<std::unique_ptr<ReportPage>> pages_;
    PreparedPages prepared_;
    ReportPreviewTarget* preview_ = nullptr;
    QString fileName_;
};

}  // namespace morvane

Q_DECLARE_OPERATORS_FOR_FLAGS(morvane::FrameLines)
Q_DECLARE_OPERATORS_FOR_FLAGS(morvane::FontStyle)
