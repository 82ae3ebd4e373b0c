#pragma once
// The grid's model: a read-only view over the browse query's rows. Cells are
// read from the query on demand; nothing is copied.

#include <QAbstractTableModel>

namespace morvane {

class Query;

class BrowseModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit BrowseModel(Query* query, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Header captions of the first columns, in column order (an empty caption
    // stays empty); columns past the list show their column names.
    void setHeaderCaptions(const QStringList& captions);
    const QStringList& headerCaptions() const { return captions_; }
    Query* query() const { return query_; }

private:
    Query* query_;
    QStringList captions_;
};

}  // namespace morvane
