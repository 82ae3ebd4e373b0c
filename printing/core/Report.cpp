/*
 * Holds a report template as pages of tables and text objects, reads it from XML, and turns it
 * into prepared pages of positioned items for printing or preview. Report::replaceWith runs
 * ReportTemplateReader over the whole template and only then swaps the pages in, so a template
 * that fails to read raises ReportError and leaves the current pages, prepared pages and file name
 * as they were. ReportTable keeps column widths, row heights and a grid of cells stored row first;
 * each cell finds its place and size by asking its table. prepareReport walks the visible pages
 * and objects and emits one item for each fill, cell or text that draws anything, and showReport
 * hands the result to the preview target. Report and ReportPreviewTarget point at each other, and
 * each side clears the other's pointer only while it still points back at itself.
 */
#include "printing/core/Report.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// Used when a table grows from no columns or rows, and when a Column or Row element gives no size:
// 20 mm and 5 mm in report units.
constexpr double kDefaultColumnWidth = 20.0 * kUnitsPerMm;
constexpr double kDefaultRowHeight = 5.0 * kUnitsPerMm;

// Object names match ignoring case, both when the reader rejects duplicates and when findObject
// looks a name up, so "Total" and "TOTAL" count as one name.
bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

// ---------------------------------------------------------------- objects

ReportObject::ReportObject(ReportObjectKind kind, const QString& name, ReportObject* parent)
    : kind_(kind), name_(name), parent_(parent) {}

ReportObject::~ReportObject() = default;

// Climbs the parent chain until it meets a Page; an object with no page above it gets nullptr.
ReportPage* ReportObject::page() const {
    const ReportObject* o = this;
    while (o && o->kind_ != ReportObjectKind::Page) o = o->parent_;
    return const_cast<ReportPage*>(static_cast<const ReportPage*>(o));
}

ReportPage* ReportObject::asPage() {
    return kind_ == ReportObjectKind::Page ? static_cast<ReportPage*>(this) : nullptr;
}
ReportTable* ReportObject::asTable() {
    return kind_ == ReportObjectKind::Table ? static_cast<ReportTable*>(this) : nullptr;
}
ReportCell* ReportObject::asCell() {
    return kind_ == ReportObjectKind::Cell ? static_cast<ReportCell*>(this) : nullptr;
}
ReportText* ReportObject::asText() {
    return kind_ == ReportObjectKind::Text ? static_cast<ReportText*>(this) : nullptr;
}
// Cells and free texts share ReportTextObject, so this cast succeeds for either kind and fails for
// pages and tables.
ReportTextObject* ReportObject::asTextObject() {
    return (kind_ == ReportObjectKind::Cell || kind_ == ReportObjectKind::Text)
               ? static_cast<ReportTextObject*>(this)
               : nullptr;
}

ReportText::ReportText(const QString& name, ReportPage* page)
    : ReportTextObject(ReportObjectKind::Text, name, page) {}

ReportCell::ReportCell(const QString& name, ReportTable* table, int column, int row)
    : ReportTextObject(ReportObjectKind::Cell, name, table), column_(column), row_(row) {}

// A cell stores only its column and row; its geometry is read from the table on every call, so
// resizing a column moves every cell after it. Example: with widths 20 and 30, the cell in column
// 1 has left 20 and width 30.
ReportTable* ReportCell::table() const { return static_cast<ReportTable*>(parent()); }
double ReportCell::left() const { return table()->columnOffset(column_); }
double ReportCell::top() const { return table()->rowOffset(row_); }
double ReportCell::width() const { return table()->columnWidth(column_); }
double ReportCell::height() const { return table()->rowHeight(row_); }

// ---------------------------------------------------------------- table

ReportTable::ReportTable(const QString& name, ReportPage* page)
    : ReportObject(ReportObjectKind::Table, name, page) {}

ReportTable::~ReportTable() = default;

// The new cell has an empty name and copies the format of `lookLike`, or the table's default
// format when none is given.
std::unique_ptr<ReportCell> ReportTable::makeCell(int column, int row, const ReportCell* lookLike) const {
    auto c = std::make_unique<ReportCell>(QString(), const_cast<ReportTable*>(this), column, row);
    c->setFormat(lookLike ? lookLike->format() : defaultCellFormat_);
    return c;
}

// New columns take the width of the last existing column, or the default width when there were
// none. Example: widths [10, 25] grown to 4 give [10, 25, 25, 25].
void ReportTable::setColumnCount(int n) {
    n = std::max(0, n);
    const int old = columnCount();
    if (n == old) return;
    if (n > old) {
        const double w = old > 0 ? columnWidths_.back() : kDefaultColumnWidth;
        // Read before any cell is added; it is non-null only when the table already has at least
        // one row and one column, and new cells then copy its format.
        const ReportCell* look = cell(0, 0);
        columnWidths_.resize(n, w);
        for (int r = 0; r < rowCount(); ++r)
            for (int c = old; c < n; ++c) cells_[r].push_back(makeCell(c, r, look));
    } else {
        // Before the last column goes, the top-left cell's format is kept as the default, so cells
        // made when the table grows again look as before.
        if (n == 0 && cell(0, 0)) defaultCellFormat_ = cell(0, 0)->format();
        columnWidths_.resize(n);
        for (auto& row : cells_) row.resize(n);
    }
}

// Mirrors setColumnCount: new rows take the last row's height and hold one new cell for each
// current column.
void ReportTable::setRowCount(int n) {
    n = std::max(0, n);
    const int old = rowCount();
    if (n == old) return;
    if (n > old) {
        const double h = old > 0 ? rowHeights_.back() : kDefaultRowHeight;
        const ReportCell* look = cell(0, 0);
        rowHeights_.resize(n, h);
        // Adds empty rows, which the loop below fills with columnCount() cells each.
        cells_.resize(n);
        for (int r = old; r < n; ++r)
            for (int c = 0; c < columnCount(); ++c) cells_[r].push_back(makeCell(c, r, look));
    } else {
        if (n == 0 && cell(0, 0)) defaultCellFormat_ = cell(0, 0)->format();
        rowHeights_.resize(n);
        cells_.resize(n);
    }
}

// A column outside the table has width 0 rather than raising.
double ReportTable::columnWidth(int column) const {
    return column >= 0 && column < columnCount() ? columnWidths_[column] : 0.0;
}
double ReportTable::rowHeight(int row) const {
    return row >= 0 && row < rowCount() ? rowHeights_[row] : 0.0;
}
void ReportTable::setColumnWidth(int column, double units) {
    // Negative widths become 0; an index outside the table is ignored.
    if (column >= 0 && column < columnCount()) columnWidths_[column] = std::max(0.0, units);
}
void ReportTable::setRowHeight(int row, double units) {
    if (row >= 0 && row < rowCount()) rowHeights_[row] = std::max(0.0, units);
}

// Arguments are column then row, but the grid is stored row first; out-of-range indices give
// nullptr.
ReportCell* ReportTable::cell(int column, int row) const {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return nullptr;
    return cells_[row][column].get();
}

double ReportTable::width() const {
    double s = 0;
    for (double w : columnWidths_) s += w;
    return s;
}
double ReportTable::height() const {
    double s = 0;
    for (double h : rowHeights_) s += h;
    return s;
}

namespace {
// Scales the sizes in proportion so they add up to `total`; a negative total counts as 0. Example:
// [10, 30] scaled to 80 uses factor 2 and gives [20, 60]. When every size is 0, the total is
// shared evenly: [0, 0] to 10 gives [5, 5].
void scaleTo(std::vector<double>& sizes, double total) {
    if (sizes.empty()) return;
    total = std::max(0.0, total);
    double sum = 0;
    for (double v : sizes) sum += v;
    if (sum > 0) {
        const double f = total / sum;
        for (double& v : sizes) v *= f;
    } else {
        for (double& v : sizes) v = total / double(sizes.size());
    }
}
}  // namespace

void ReportTable::setWidth(double units) { scaleTo(columnWidths_, units); }
void ReportTable::setHeight(double units) { scaleTo(rowHeights_, units); }

// Sums the widths before `column`; an index past the last column gives the whole table width.
// Example: widths [20, 30, 40] give 50 for column 2.
double ReportTable::columnOffset(int column) const {
    double s = 0;
    for (int c = 0; c < column && c < columnCount(); ++c) s += columnWidths_[c];
    return s;
}
double ReportTable::rowOffset(int row) const {
    double s = 0;
    for (int r = 0; r < row && r < rowCount(); ++r) s += rowHeights_[r];
    return s;
}

// ---------------------------------------------------------------- page

ReportPage::ReportPage(const QString& name, Report* report)
    : ReportObject(ReportObjectKind::Page, name, nullptr), report_(report) {}

ReportPage::~ReportPage() = default;

// Swaps width and height only on a real change, so setting the same orientation twice does not
// swap them back.
void ReportPage::setOrientation(PageOrientation o) {
    if (o == orientation_) return;
    std::swap(paperWidth_, paperHeight_);
    orientation_ = o;
}

// Margins are kept in millimetres and converted here; the rectangle is the page less its four
// margins, with its origin at the left and top margin.
QRectF ReportPage::printableRect() const {
    const double l = mmToUnits(leftMargin_), t = mmToUnits(topMargin_);
    return QRectF(l, t, width() - l - mmToUnits(rightMargin_), height() - t - mmToUnits(bottomMargin_));
}

// ---------------------------------------------------------------- preview hook

ReportPreviewTarget::~ReportPreviewTarget() { detachFromReport(); }

// Clears the report's preview only if that report still shows this target, so a report that has
// moved to another preview keeps it.
void ReportPreviewTarget::detachFromReport() {
    if (report_ && report_->preview() == this) report_->setPreview(nullptr);
    report_ = nullptr;
}

// ---------------------------------------------------------------- template reader

class ReportTemplateReader {
public:
    // `source` names the template in error messages only.
    ReportTemplateReader(Report* report, const QString& source) : report_(report), source_(source) {}

    // Fills `pages`; raises ReportError on any fault.
    std::vector<std::unique_ptr<ReportPage>> read(const QByteArray& data) {
        // The whole template is given at once; the root must be MorvaneReport, with a version
        // attribute that is either absent or "1".
        xml_.addData(data);
        std::vector<std::unique_ptr<ReportPage>> pages;
        if (!xml_.readNextStartElement()) fail(QStringLiteral("檔案不是報表範本"));
        if (xml_.name() != u"MorvaneReport") fail(QStringLiteral("根元素必須是 MorvaneReport"));
        const QString version = xml_.attributes().value(QStringLiteral("version")).toString();
        if (!version.isEmpty() && version != u"1") fail(QStringLiteral("不支援的範本版本 %1").arg(version));
        // Every child of the root must be a Page; anything else stops reading with an error.
        while (xml_.readNextStartElement()) {
            if (xml_.name() == u"Page") pages.push_back(readPage());
            else unknownElement();
        }
        // readNextStartElement also returns false on a parse error, so the loop ending does not
        // prove the XML was whole.
        checkXml();
        return pages;
    }

private:
    // Each message carries the source name and the line the XML reader has reached.
    [[noreturn]] void fail(const QString& what) {
        throw ReportError(QStringLiteral("無法讀取報表範本「%1」：第 %2 行：%3")
                              .arg(source_)
                              .arg(xml_.lineNumber())
                              .arg(what));
    }
    void checkXml() {
        if (xml_.hasError()) fail(xml_.errorString());
    }
    // A parse error is reported before the element name, which may be meaningless after one.
    [[noreturn]] void unknownElement() {
        checkXml();
        fail(QStringLiteral("不明的元素 <%1>").arg(xml_.name().toString()));
    }

    // Attribute values are trimmed, so " 12mm " reads like "12mm".
    QString attr(const char16_t* name) const { return xml_.attributes().value(QString::fromUtf16(name)).toString().trimmed(); }
    bool has(const char16_t* name) const { return xml_.attributes().hasAttribute(QString::fromUtf16(name)); }

    [[noreturn]] void badValue(const char16_t* name) {
        fail(QStringLiteral("屬性 %1 的值「%2」無效").arg(QString::fromUtf16(name), attr(name)));
    }

    // An absent attribute gives `def`; text that is not a number, or is infinite or NaN, fails.
    double number(const char16_t* name, double def) {
        if (!has(name)) return def;
        bool ok = false;
        const double v = attr(name).toDouble(&ok);
        if (!ok || !std::isfinite(v)) badValue(name);
        return v;
    }
    // A length in report units: "12mm", "40u", or a bare number of millimetres.
    double length(const char16_t* name, double defUnits) {
        if (!has(name)) return defUnits;
        QString s = attr(name);
        double factor = kUnitsPerMm;
        if (s.endsWith(u"mm", Qt::CaseInsensitive)) s.chop(2);
        else if (s.endsWith(u'u', Qt::CaseInsensitive)) { s.chop(1); factor = 1.0; }
        bool ok = false;
        const double v = s.trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(v)) badValue(name);
        return v * factor;
    }
    // Only true/1/yes and false/0/no are accepted, in any case; any other word fails.
    bool boolean(const char16_t* name, bool def) {
        if (!has(name)) return def;
        const QString s = attr(name).toLower();
        if (s == u"true" || s == u"1" || s == u"yes") return true;
        if (s == u"false" || s == u"0" || s == u"no") return false;
        badValue(name);
    }
    // With `allowNone`, "none" or an empty value gives an invalid QColor, which later code takes
    // as no fill.
    QColor colour(const char16_t* name, const QColor& def, bool allowNone) {
        if (!has(name)) return def;
        const QString s = attr(name);
        if (allowNone && (s.compare(u"none", Qt::CaseInsensitive) == 0 || s.isEmpty())) return QColor();
        QColor c = QColor::fromString(s);
        if (!c.isValid()) badValue(name);
        return c;
    }

    // Unnamed objects are not recorded, so any number of them may exist; names must be unique
    // across the whole template, not just within a page.
    QString objectName() {
        const QString n = attr(u"name");
        if (n.isEmpty()) return n;
        for (const QString& seen : names_)
            if (sameName(seen, n)) fail(QStringLiteral("物件名稱「%1」重複").arg(n));
        names_.push_back(n);
        return n;
    }

    // Negative widths and heights are clamped to 0; align accepts only "none" or "client".
    void readCommon(ReportObject& o) {
        o.visible_ = boolean(u"visible", true);
        o.left_ = length(u"left", 0);
        o.top_ = length(u"top", 0);
        o.width_ = std::max(0.0, length(u"width", 0));
        o.height_ = std::max(0.0, length(u"height", 0));
        if (has(u"align")) {
            const QString a = attr(u"align").toLower();
            if (a == u"none") o.align_ = ObjectAlign::None;
            else if (a == u"client") o.align_ = ObjectAlign::Client;
            else badValue(u"align");
        }
    }

    // Starts from the format passed in, so an attribute left out keeps the inherited value (cells
    // inherit their table's defaults). A frame value given replaces the inherited lines; it does
    // not add to them. Lists such as "left, bottom" may be split by commas or spaces.
    void readFormat(TextFormat& f) {
        if (has(u"frame")) {
            FrameLines lines;
            const QString s = attr(u"frame").toLower();
            if (s == u"all") lines = kFrameAll;
            else if (s != u"none" && !s.isEmpty()) {
                const auto parts = s.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
                for (const QString& p : parts) {
                    if (p == u"left") lines |= FrameLine::Left;
                    else if (p == u"top") lines |= FrameLine::Top;
                    else if (p == u"right") lines |= FrameLine::Right;
                    else if (p == u"bottom") lines |= FrameLine::Bottom;
                    else badValue(u"frame");
                }
            }
            f.frame = lines;
        }
        f.frameWidth = std::max(0.0, number(u"frameWidth", f.frameWidth));
        f.frameColor = colour(u"frameColor", f.frameColor, false);
        f.gapX = length(u"gapX", f.gapX);
        f.gapY = length(u"gapY", f.gapY);
        if (has(u"fontName")) f.fontName = attr(u"fontName");
        f.fontSize = number(u"fontSize", f.fontSize);
        // Also checked when the attribute is absent, so an inherited size of 0 or less fails too.
        if (f.fontSize <= 0) badValue(u"fontSize");
        if (has(u"fontStyle")) {
            FontStyle st;
            const auto parts = attr(u"fontStyle").toLower().split(QRegularExpression(QStringLiteral("[,\\s]+")),
                                                                  Qt::SkipEmptyParts);
            for (const QString& p : parts) {
                if (p == u"bold") st |= FontStyleFlag::Bold;
                else if (p == u"italic") st |= FontStyleFlag::Italic;
                else if (p == u"underline") st |= FontStyleFlag::Underline;
                else if (p == u"strikeout") st |= FontStyleFlag::StrikeOut;
                else if (p != u"none") badValue(u"fontStyle");
            }
            f.fontStyle = st;
        }
        f.fontColor = colour(u"fontColor", f.fontColor, false);
        if (has(u"hAlign")) {
            const QString a = attr(u"hAlign").toLower();
            if (a == u"left") f.hAlign = TextHAlign::Left;
            else if (a == u"center") f.hAlign = TextHAlign::Center;
            else if (a == u"right") f.hAlign = TextHAlign::Right;
            else badValue(u"hAlign");
        }
        if (has(u"vAlign")) {
            const QString a = attr(u"vAlign").toLower();
            if (a == u"top") f.vAlign = TextVAlign::Top;
            else if (a == u"center") f.vAlign = TextVAlign::Center;
            else if (a == u"bottom") f.vAlign = TextVAlign::Bottom;
            else badValue(u"vAlign");
        }
        f.wordWrap = boolean(u"wordWrap", f.wordWrap);
        if (has(u"rotation")) {
            // The number is truncated first, so "90.5" is taken as 90.
            const int r = int(number(u"rotation", 0));
            if (r != 0 && r != 90 && r != 180 && r != 270) badValue(u"rotation");
            f.rotation = r;
        }
        f.fill = colour(u"fill", f.fill, true);
    }

    // Paper sizes and margins are read as bare millimetre numbers, not through length(), so unit
    // suffixes fail here.
    std::unique_ptr<ReportPage> readPage() {
        auto page = std::make_unique<ReportPage>(objectName(), report_);
        page->visible_ = boolean(u"visible", true);
        page->paperWidth_ = number(u"paperWidth", 210.0);
        page->paperHeight_ = number(u"paperHeight", 297.0);
        if (page->paperWidth_ <= 0) badValue(u"paperWidth");
        if (page->paperHeight_ <= 0) badValue(u"paperHeight");
        if (has(u"orientation")) {
            const QString o = attr(u"orientation").toLower();
            if (o == u"portrait") page->orientation_ = PageOrientation::Portrait;
            else if (o == u"landscape") page->orientation_ = PageOrientation::Landscape;
            else badValue(u"orientation");
        } else {
            // Without an orientation attribute it follows the paper's shape: 297 by 210 becomes
            // Landscape. A given orientation is stored directly and does not swap the sizes,
            // unlike setOrientation.
            page->orientation_ = page->paperWidth_ > page->paperHeight_ ? PageOrientation::Landscape
                                                                        : PageOrientation::Portrait;
        }
        page->leftMargin_ = number(u"marginLeft", 0);
        page->topMargin_ = number(u"marginTop", 0);
        page->rightMargin_ = number(u"marginRight", 0);
        page->bottomMargin_ = number(u"marginBottom", 0);
        page->fill_ = colour(u"fill", QColor(), true);
        // A page may hold only Table and Text elements.
        while (xml_.readNextStartElement()) {
            if (xml_.name() == u"Table") page->objects_.push_back(readTable(page.get()));
            else if (xml_.name() == u"Text") page->objects_.push_back(readText(page.get()));
            else unknownElement();
        }
        checkXml();
        return page;
    }

    // The element's text is its content; a child element inside it is a read error.
    std::unique_ptr<ReportObject> readText(ReportPage* page) {
        auto t = std::make_unique<ReportText>(objectName(), page);
        readCommon(*t);
        readFormat(t->format_);
        t->text_ = xml_.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        checkXml();
        return t;
    }

    // Columns must all come before the first Row, and a row may hold no more cells than there are
    // columns.
    std::unique_ptr<ReportObject> readTable(ReportPage* page) {
        auto table = std::make_unique<ReportTable>(objectName(), page);
        readCommon(*table);
        table->fill_ = colour(u"fill", QColor(), true);
        readFormat(table->defaultCellFormat_);
        table->defaultCellFormat_.fill = QColor();  // the table's fill is its own, not its cells'
        std::vector<std::vector<std::unique_ptr<ReportCell>>> rows;
        while (xml_.readNextStartElement()) {
            if (xml_.name() == u"Column") {
                if (!rows.empty()) fail(QStringLiteral("<Column> 必須寫在 <Row> 之前"));
                // Each Column adds one width; a Column element's content is skipped.
                table->columnWidths_.push_back(std::max(0.0, length(u"width", kDefaultColumnWidth)));
                xml_.skipCurrentElement();
            } else if (xml_.name() == u"Row") {
                table->rowHeights_.push_back(std::max(0.0, length(u"height", kDefaultRowHeight)));
                rows.emplace_back();
                auto& row = rows.back();
                const int r = int(rows.size()) - 1;
                while (xml_.readNextStartElement()) {
                    if (xml_.name() != u"Cell") unknownElement();
                    const int c = int(row.size());
                    if (c >= int(table->columnWidths_.size()))
                        fail(QStringLiteral("第 %1 列的儲存格多於欄數").arg(r + 1));
                    auto cell = std::make_unique<ReportCell>(objectName(), table.get(), c, r);
                    // Each cell starts from the table's defaults, and its own attributes then
                    // override them.
                    cell->format_ = table->defaultCellFormat_;
                    cell->visible_ = boolean(u"visible", true);
                    readFormat(cell->format_);
                    cell->text_ = xml_.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
                    checkXml();
                    row.push_back(std::move(cell));
                }
                checkXml();
            } else {
                unknownElement();
            }
        }
        checkXml();
        // Fill short rows with cells that look like the row's first one.
        const int columns = int(table->columnWidths_.size());
        for (int r = 0; r < int(rows.size()); ++r) {
            auto& row = rows[r];
            const ReportCell* look = row.empty() ? nullptr : row.front().get();
            for (int c = int(row.size()); c < columns; ++c) row.push_back(table->makeCell(c, r, look));
        }
        table->cells_ = std::move(rows);
        // From here on, the top-left cell's format is the table default, the same format
        // setColumnCount and setRowCount copy when the table grows.
        if (table->cell(0, 0)) table->defaultCellFormat_ = table->cell(0, 0)->format();
        return table;
    }

    Report* report_;
    QString source_;
    QXmlStreamReader xml_;
    QStringList names_;
};

// ---------------------------------------------------------------- report

Report::Report(QObject* parent) : QObject(parent) {}

// Clears the preview's back pointer so it does not outlive this report, but only if it still
// points here.
Report::~Report() {
    if (preview_ && preview_->report_ == this) preview_->report_ = nullptr;
}

// A missing file gives false and leaves the report untouched. A file that cannot be opened, or
// whose template fails to read, raises ReportError.
bool Report::loadFromFile(const QString& path) {
    QFileInfo info(path);
    if (!info.exists()) return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw ReportError(QStringLiteral("無法讀取報表範本「%1」：%2").arg(path, f.errorString()));
    replaceWith(f.readAll(), path, path);
    return true;
}

void Report::loadFromData(const QByteArray& xml, const QString& sourceName) {
    // In-memory templates leave the file name empty; an unnamed source gets a fixed placeholder
    // name for messages.
    replaceWith(xml, sourceName.isEmpty() ? QStringLiteral("(記憶體)") : sourceName, QString());
}

void Report::replaceWith(const QByteArray& xml, const QString& sourceName, const QString& fileName) {
    ReportTemplateReader reader(this, sourceName);
    auto pages = reader.read(xml);  // raises before anything is replaced
    pages_ = std::move(pages);
    // Pages prepared from the previous template are dropped along with it.
    prepared_.clear();
    fileName_ = fileName;
    emit loaded();
}

// Unlike replaceWith, this emits no signal.
void Report::clear() {
    pages_.clear();
    prepared_.clear();
    fileName_.clear();
}

// Searches pages in order, then each page's objects, then the cells of each table; the first
// case-insensitive match wins, and an empty name never matches.
ReportObject* Report::findObject(const QString& name) const {
    if (name.isEmpty()) return nullptr;
    for (const auto& page : pages_) {
        if (sameName(page->name(), name)) return page.get();
        for (const auto& o : page->objects()) {
            if (sameName(o->name(), name)) return o.get();
            if (ReportTable* t = o->asTable()) {
                for (int r = 0; r < t->rowCount(); ++r)
                    for (int c = 0; c < t->columnCount(); ++c) {
                        ReportCell* cell = t->cell(c, r);
                        if (sameName(cell->name(), name)) return cell;
                    }
            }
        }
    }
    return nullptr;
}

// Without `clearPrevious`, new pages are appended after those already prepared, so calling it
// twice doubles the output. Items are emitted in drawing order: page fill, then for each object
// its fill and then its cells or text.
void Report::prepareReport(bool clearPrevious) {
    if (clearPrevious) prepared_.clear();
    for (const auto& page : pages_) {
        if (!page->visible()) continue;
        auto out = std::make_shared<PreparedPage>();
        out->pageName = page->name();
        out->paperWidth = page->paperWidth();
        out->paperHeight = page->paperHeight();
        out->orientation = page->orientation();
        const QRectF area = page->printableRect();
        if (page->fillColor().isValid()) {
            PreparedItem bg;
            bg.rect = QRectF(0, 0, page->width(), page->height());
            bg.format.fill = page->fillColor();
            out->items.push_back(std::move(bg));
        }
        for (const auto& o : page->objects()) {
            if (!o->visible()) continue;
            // Client alignment changes the object itself to fill the printable area, so its own
            // left, top and size are lost.
            if (o->align() == ObjectAlign::Client) {
                o->setLeft(0);
                o->setTop(0);
                o->setWidth(area.width());
                o->setHeight(area.height());
            }
            // Object positions are relative to the printable area's top-left corner, not to the
            // paper.
            const QPointF origin = area.topLeft() + QPointF(o->left(), o->top());
            if (ReportTable* t = o->asTable()) {
                if (t->fillColor().isValid()) {
                    PreparedItem bg;
                    bg.rect = QRectF(origin, QSizeF(t->width(), t->height()));
                    bg.format.fill = t->fillColor();
                    out->items.push_back(std::move(bg));
                }
                double y = origin.y();
                for (int r = 0; r < t->rowCount(); ++r) {
                    const double h = t->rowHeight(r);
                    double x = origin.x();
                    for (int c = 0; c < t->columnCount(); ++c) {
                        const double w = t->columnWidth(c);
                        const ReportCell* cell = t->cell(c, r);
                        // Hidden cells, cells of zero width or height, and cells with no text,
                        // fill or frame add no item, but x still moves past them so later cells
                        // keep their places.
                        if (cell->visible() && w > 0 && h > 0) {
                            const TextFormat& f = cell->format();
                            if (!cell->text().isEmpty() || f.fill.isValid() || f.frame)
                                out->items.push_back({QRectF(x, y, w, h), f, cell->text()});
                        }
                        x += w;
                    }
                    y += h;
                }
            } else if (ReportTextObject* t = o->asTextObject()) {
                const TextFormat& f = t->format();
                const bool drawsSomething = !t->text().isEmpty() || f.fill.isValid() || f.frame;
                if (t->width() > 0 && t->height() > 0 && drawsSomething)
                    out->items.push_back({QRectF(origin, QSizeF(t->width(), t->height())), t->format(), t->text()});
            }
        }
        prepared_.push_back(std::move(out));
    }
    emit prepared();
}

void Report::showReport(bool clearPrevious) {
    prepareReport(clearPrevious);
    // Preparing runs, and emits prepared, even when no preview is attached.
    if (preview_) preview_->showPreparedPages(prepared_);
}

// Setting the same preview again only restores its back pointer. Otherwise the old preview loses
// its pointer only if it still points at this report.
void Report::setPreview(ReportPreviewTarget* preview) {
    if (preview_ == preview) {
        if (preview) preview->report_ = this;
        return;
    }
    if (preview_ && preview_->report_ == this) preview_->report_ = nullptr;
    preview_ = preview;
    if (preview_) preview_->report_ = this;
}

}  // namespace morvane
