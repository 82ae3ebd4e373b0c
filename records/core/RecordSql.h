#pragma once
// Statements of the record work that act on one row of the browse query,
// named by its rowid; the key must still match, so a rowid that has since
// been given to another row changes nothing.

namespace morvane {

// Same columns as kUpdateSql; parameters :rowid and :random pick the row.
extern const char* const kUpdateCurrentSql;
extern const char* const kDeleteCurrentSql;

// Shown when an update or delete found no row to change: another program
// deleted or changed the record meanwhile, or the table has no rowid.
extern const char* const kRecordNotUpdated;
extern const char* const kRecordNotDeleted;

}  // namespace morvane
