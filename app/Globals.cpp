/*
 * Defines the program-wide window pointers, work lists and flags declared in the header; each
 * starts null, empty, false or zero, so none holds a value until other code sets it.
 */
#include "app/Globals.h"

namespace morvane {

TForm1* Form1 = nullptr;
Tabout* about = nullptr;
Timage_form* image_form = nullptr;
Tfrx_prview* frx_prview = nullptr;

QStringList split_items;
QStringList import_row_cells;
QStringList picker_captions;
QStringList picker_columns;

bool is_loading = false;
bool labels_dirty = false;
bool portrait_dirty = false;
bool landscape_dirty = false;
int label_record_count = 0;
int label_columns = 0;
int label_rows = 0;
bool font_size_changed = false;
bool page_top_num_changed = false;
bool page_left_num_changed = false;
bool page_bottom_num_changed = false;
bool page_right_num_changed = false;
bool cell_gap_x_changed = false;
bool cell_gap_y_changed = false;
bool database_name_changed = false;

}  // namespace morvane
