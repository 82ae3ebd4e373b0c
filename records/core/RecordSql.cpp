/*
 * Holds the single-row update and delete statements and the messages shown when they change
 * nothing.
 */
#include "records/core/RecordSql.h"

namespace morvane {

// The rowid picks the row, and the random column must still match; ifnull makes a NULL random
// compare as empty text.
const char* const kUpdateCurrentSql =
    "update commerce set item1=:item1,item2=:item2,item3=:item3,item4=:item4,item5=:item5,"
    "item6=:item6,item7=:item7,item8=:item8,item9=:item9,item10=:item10,item11=:item11,"
    "item12=:item12,item13=:item13,item14=:item14,item15=:item15,item16=:item16,item17=:item17,"
    "item18=:item18,item19=:item19,item20=:item20,item21=:item21,item22=:item22,item23=:item23,"
    "item24=:item24,item25=:item25,item26=:item26,item27=:item27,item28=:item28,item29=:item29,"
    "item30=:item30,note=:note,photo =:photo where rowid=:rowid and ifnull(random,'')=:random";

const char* const kDeleteCurrentSql =
    "delete from commerce where rowid=:rowid and ifnull(random,'')=:random";

// The update message has a second line that the delete message lacks.
const char* const kRecordNotUpdated =
    "資料沒有更新：找不到這一筆資料，它可能已被其他程式刪除或修改。\n畫面上的內容仍保留著。";
const char* const kRecordNotDeleted = "資料沒有刪除：找不到這一筆資料，它可能已被其他程式刪除或修改。";

}  // namespace morvane
