/*
 * Adapts the browse query to Qt's table model: counts and texts are read from the query on each
 * call, and a model reset on the query's opened and closed signals makes attached views drop their
 * old rows and columns.
 */
#include "records/BrowseModel.h"

#include "records/core/Database.h"

namespace morvane {

BrowseModel::BrowseModel(Query* query, QObject* parent) : QAbstractTableModel(parent), query_(query) {
    connect(query_, &Query::opened, this, [this] {
        beginResetModel();
        endResetModel();
    });
    connect(query_, &Query::closed, this, [this] {
        beginResetModel();
        endResetModel();
    });
}

int BrowseModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !query_->active() ? 0 : query_->recordCount();
}

int BrowseModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() || !query_->active() ? 0 : query_->fieldCount();
}

QVariant BrowseModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole) return {};
    // Blob columns show no text, so photo bytes never reach the grid as display text.
    if (query_->isBlobColumn(index.column())) return {};
    return query_->cellText(index.row(), index.column());
}

QVariant BrowseModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
    if (section < 0 || section >= columnCount()) return {};
    // With captions {"A", "B"} and five columns, sections 0 and 1 show A and B, and sections 2 to
    // 4 show the query's field names.
    return section < captions_.size() ? captions_[section] : query_->fieldName(section);
}

void BrowseModel::setHeaderCaptions(const QStringList& captions) {
    if (captions == captions_) return;
    captions_ = captions;
    if (columnCount() > 0) emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

}  // namespace morvane
