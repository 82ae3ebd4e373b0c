#pragma once
// State shared by the windows of the program, alive for the whole run.

#include <QStringList>

namespace morvane {

class TForm1;
class Tabout;
class Timage_form;
class Tfrx_prview;

extern TForm1* Form1;
extern Tabout* about;
extern Timage_form* image_form;
extern Tfrx_prview* frx_prview;

// The four shared work lists.
extern QStringList split_items;
extern QStringList import_row_cells;
extern QStringList picker_captions;
extern QStringList picker_columns;

// True while the main window is being built: nothing saves the settings then.
extern bool is_loading;
// A preview page waits to be rebuilt.
extern bool labels_dirty;
extern bool portrait_dirty;
extern bool landscape_dirty;
// Label filling state.
extern int label_record_count;
extern int label_columns;
extern int label_rows;
// A number box of the labels tab was edited since its last check.
extern bool font_size_changed;
extern bool page_top_num_changed;
extern bool page_left_num_changed;
extern bool page_bottom_num_changed;
extern bool page_right_num_changed;
extern bool cell_gap_x_changed;
extern bool cell_gap_y_changed;
// An edit box changed since it was last validated.
extern bool database_name_changed;

}  // namespace morvane
