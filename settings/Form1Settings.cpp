// The main window's settings load and save: every key of section SETUP of
// setup.ini moves between the file and the controls and members here.
//
// Loading goes through the controls, so their change and click handlers run
// as the values arrive: an edit whose text changes and a check box whose state
// changes fire their signals. Combo boxes (style and font names, pickers, size
// lists) and colour boxes are set with their signals blocked: assigning them
// starts nothing.

#include "app/Form1.h"

#include "app/ColorBox.h"
#include "app/Dialogs.h"
#include "app/Globals.h"
#include "app/core/Password.h"
#include "exchange/core/Archive.h"
#include "settings/core/IniFile.h"
#include "settings/core/SettingsKeys.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTableView>
#include <QTextCursor>

#include <algorithm>

namespace morvane {

namespace {

const QString kSection = QString::fromLatin1(kSetupSection);

// Marks an item that the load added to a colour box for a colour the box
// does not offer.
constexpr int kCustomColourRole = Qt::UserRole + 1;

const SettingKey& keyOf(const QString& name) {
    const SettingKey* k = findSetupKey(name);
    Q_ASSERT(k);
    return *k;
}

void selectColour(ColorBox* box, const SettingColour& colour) {
    const QSignalBlocker block(box);
    for (int i = box->count() - 1; i >= 0; --i)
        if (box->itemData(i, kCustomColourRole).toBool()) box->removeItem(i);
    if (box->setSelectedName(colour.identifier)) return;
    // clNone, clDefault and colours without a name are kept as an extra item
    // so that the next save writes them back as they were read.
    box->addItem(colourSwatch(colour.colour), colour.identifier, colour.identifier);
    box->setItemData(box->count() - 1, true, kCustomColourRole);
    box->setCurrentIndex(box->count() - 1);
}

void setComboText(QComboBox* box, const QString& text) {
    const QSignalBlocker block(box);
    if (auto* font = qobject_cast<QFontComboBox*>(box)) font->setCurrentFont(QFont(text));
    if (box->isEditable())
        box->setEditText(text);
    else
        box->setCurrentIndex(box->findText(text));
}

void setItemIndex(QComboBox* box, int index) {
    const QSignalBlocker block(box);
    box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
}

}  // namespace

void TForm1::wireSettings() {
    for (const SettingKey& k : setupKeys()) {
        if (k.control.isEmpty() || settings_controls.contains(k.control)) continue;
        QWidget* w = findChild<QWidget*>(k.control);
        if (w) settings_controls.insert(k.control, w);
    }
}

QWidget* TForm1::settingsControl(const QString& name) const { return settings_controls.value(name); }

// Assigns one key's stored value (or its default) to its control or member.
static void loadSettingsKey(TForm1& f, const IniFile& ini, const QString& name) {
    const SettingKey& k = keyOf(name);
    QWidget* w = f.settingsControl(k.control);
    if (!k.control.isEmpty() && !w)
        throw IniError(QStringLiteral("設定 %1 找不到控制項 %2").arg(k.key, k.control));

    switch (k.form) {
    case SettingForm::Text: {
        if (k.key == QLatin1String("cuckoo")) {
            f.stored_password = ini.ValueExists(kSection, k.key) ? ini.ReadString(kSection, k.key, QString())
                                                                 : DefaultStoredPassword();
            return;
        }
        const QString value = ini.ReadString(kSection, k.key, k.defaultValue);
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            edit->setText(value);
        else if (auto* box = qobject_cast<QComboBox*>(w))
            setComboText(box, value);
        return;
    }
    case SettingForm::Integer: {
        const int value = ini.ReadInteger(kSection, k.key, k.defaultValue.toInt());
        if (k.key == QLatin1String("Form1_Height")) {
            f.form1_height = value;
        } else if (k.key == QLatin1String("Form1_Width")) {
            f.form1_width = value;
        } else if (k.key.startsWith(QLatin1String("StringGrid1_ColWidths_"))) {
            f.column_widths[k.key.mid(22).toInt() - 1] = value;
        } else if (k.key.startsWith(QLatin1String("ColAlign_index_"))) {
            f.column_alignments[k.key.mid(15).toInt()] = alignmentByte(value);
        }
        return;
    }
    case SettingForm::Boolean:
        static_cast<QCheckBox*>(w)->setChecked(ini.ReadBool(kSection, k.key, k.defaultValue == QLatin1String("1")));
        return;
    case SettingForm::Colour: {
        const QString value = ini.ReadString(kSection, k.key, k.defaultValue);
        const auto colour = parseSettingColour(value);
        if (!colour)
            throw IniError(
                QStringLiteral("設定 %1 的值「%2」不是有效的顏色，改用預設值 %3。").arg(k.key, value, k.defaultValue));
        selectColour(static_cast<ColorBox*>(w), *colour);
        return;
    }
    case SettingForm::ItemIndex:
        setItemIndex(static_cast<QComboBox*>(w), ini.ReadInteger(kSection, k.key, k.defaultValue.toInt()));
        return;
    case SettingForm::CommaText: {
        auto* memo = static_cast<QPlainTextEdit*>(w);
        const QString value = ini.ReadString(kSection, k.key, k.defaultValue);
        if (k.control == QLatin1String("l_from_name")) {
            // Cleared and refilled line by line: its change handler runs as
            // the lines go in, even when they equal the old ones.
            const QStringList lines = fromCommaText(value);
            memo->clear();
            QTextCursor cursor(memo->document());
            for (qsizetype i = 0; i < lines.size(); ++i) {
                cursor.movePosition(QTextCursor::End);
                cursor.insertText(i == 0 ? lines[i] : QLatin1Char('\n') + lines[i]);
            }
            if (memo->toPlainText() != memoText(lines)) {
                cursor.movePosition(QTextCursor::End);
                cursor.insertText(QStringLiteral("\n"));
            }
        } else {
            // Quick-pick lists: set as a whole, once, and only when different.
            split_items = readQuickPickList(value);
            const QString text = memoText(split_items);
            if (memo->toPlainText() != text) memo->setPlainText(text);
        }
        return;
    }
    }
}

void TForm1::LoadSettings(const QString& iniPath) {
    // 1.
    IniFile ini(iniPath);
    // A value that cannot be read gives its key's default; the load goes on
    // with the other keys, and the keys so read are reported once at the end.
    const IniFile defaults{QString()};
    QStringList unreadable;
    auto loadKey = [&](const QString& name) {
        try {
            loadSettingsKey(*this, ini, name);
        } catch (const IniError& e) {
            unreadable << e.message();
            loadSettingsKey(*this, defaults, name);
        }
    };
    auto load = [&](std::initializer_list<const char*> names) {
        for (const char* name : names) loadKey(QString::fromLatin1(name));
    };
    // 2. Only the name: the style itself is applied when the user picks one.
    load({"style_name_Text"});
    // 3. The window takes this size after login.
    load({"Form1_Height", "Form1_Width"});
    // 4. - 7. A stored database name that cannot be a file name gives way to
    // the open database's.
    load({"database_name_Text"});
    if (!isUsableDatabaseName(database_name->text())) database_name->setText(KeptDatabaseName());
    load({"title_select_Checked"});
    load({"title_text_Text"});
    load({"cuckoo"});
    // 8. - 23. The printing tabs.
    load({"have_grid_Checked", "is_font_bold_Checked"});
    load({"ColorBox1_Selected", "frxFontComboBox1_Text"});
    load({"p_letter_width_Text", "p_letter_height_Text"});
    load({"p_letter_color_Selected", "p_letter_font_name_Text"});
    load({"p_from_name_Text", "p_from_address_Text", "p_to_name_after_Text", "p_to_address_after_Text",
          "p_to_name_before_Text", "p_to_address_before_Text"});
    load({"p_from_bold_Checked", "p_to_bold_Checked"});
    load({"p_from_font_size_Text", "p_to_font_size_name_Text", "p_to_font_size_address_Text"});
    load({"l_from_bold_Checked", "l_to_bold_Checked"});
    load({"l_letter_width_Text", "l_letter_height_Text", "l_from_font_size_Text"});
    load({"l_to_address_before_Text", "l_to_name_before_Text", "l_to_note_before_Text", "l_to_address_after_Text"});
    load({"l_to_font_size_address_Text"});
    load({"l_to_note_after_Text", "l_to_name_after_Text"});
    load({"l_letter_font_name_Text", "l_letter_color_Selected"});
    load({"l_from_name_Lines_CommaText"});
    load({"page_top_num_Text", "page_left_num_Text", "page_bottom_num_Text", "page_right_num_Text", "font_size_Text",
          "cell_gap_x_Text", "cell_gap_y_Text"});
    load({"before_1_Text", "after_1_Text", "before_2_Text", "after_2_Text", "before_3_Text", "after_3_Text",
          "before_4_Text", "after_4_Text"});
    // 24. - 25.
    load({"master_mode_Checked", "auto_backup_Checked"});
    load({"r_select_Checked"});
    // 26. - 27. Field names and switches.
    for (int n = 1; n <= 30; ++n) loadKey(QStringLiteral("Setup_Edit_%1_Text").arg(n));
    load({"Setup_Memo_Edit_Text"});
    for (int n = 1; n <= 30; ++n) loadKey(QStringLiteral("Setup_CheckBox_%1_Checked").arg(n));
    load({"Setup_Memo_CheckBox_Checked", "Setup_Image_CheckBox_Checked"});
    // 28. - 29. Widths as read; the width rule below settles them.
    for (int n = 1; n <= 33; ++n) loadKey(QStringLiteral("StringGrid1_ColWidths_%1").arg(n));
    for (int i = 0; i < 40; ++i) loadKey(QStringLiteral("ColAlign_index_%1").arg(i));
    // 30. The print field pickers are rebuilt from the names and switches
    // above, so that the positions below count within the fields now on.
    RefreshPrintPickers();
    // 31.
    load({"data_1_ItemIndex", "data_2_ItemIndex", "data_3_ItemIndex", "data_4_ItemIndex", "p_to_name_ItemIndex",
          "p_to_address_ItemIndex", "l_to_name_ItemIndex", "l_to_address_ItemIndex", "l_to_note_ItemIndex"});
    // 32.
    for (int i = 0; i < int(column_widths.size()); ++i) column_widths[i] = widthRule(i, column_widths[i]);
    // 33. The quick-pick lists; their change handler may save the settings
    // in between, which the write-back below undoes.
    load({"combobox_sel_memo_1_Lines_CommaText", "combobox_sel_memo_2_Lines_CommaText"});
    // 34. - 35. The envelope size lists hold fixed items; picking a position
    // here does not refill the width and height boxes.
    for (auto [box, items] : {std::pair{p_letter_select, portraitSizeItems()}, {l_letter_select, landscapeSizeItems()}}) {
        const QSignalBlocker block(box);
        box->clear();
        box->addItems(items);
    }
    load({"p_letter_select_ItemIndex", "l_letter_select_ItemIndex"});
    // Every key now holds what the file gave or its default: from here on a
    // save writes the user's settings, not the window's empty controls.
    settings_loaded = true;
    if (!unreadable.isEmpty()) ShowMessage(unreadable.join(QLatin1Char('\n')));
    // 36. The file is written back as read (created when it was missing).
    ini.UpdateFile();
}

// The text a save writes for one key.
static QString savedSettingValue(const TForm1& f, const SettingKey& k) {
    QWidget* w = f.settingsControl(k.control);
    switch (k.form) {
    case SettingForm::Text:
        if (k.key == QLatin1String("cuckoo")) return f.stored_password;
        if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
        if (auto* box = qobject_cast<QComboBox*>(w)) return box->currentText();
        return k.defaultValue;
    case SettingForm::Integer: {
        if (k.key == QLatin1String("Form1_Height") || k.key == QLatin1String("Form1_Width")) {
            // The outer size with the printing panel closed, as the login
            // restores it. While the login panel shows, the window is not at
            // that size: the remembered one stands.
            const bool height = k.key == QLatin1String("Form1_Height");
            if (f.project_panel->isHidden()) return QString::number(height ? f.form1_height : f.form1_width);
            const QSize closed = f.OuterSizePanelClosed();
            return QString::number(height ? closed.height() : closed.width());
        }
        if (k.key.startsWith(QLatin1String("StringGrid1_ColWidths_"))) {
            const int column = k.key.mid(22).toInt() - 1;
            if (column >= 31) return QStringLiteral("-1");
            const QAbstractItemModel* model = f.StringGrid1->model();
            if (!model || column >= model->columnCount()) return QStringLiteral("64");
            if (f.StringGrid1->isColumnHidden(column)) return QStringLiteral("-1");
            // Wider than a load takes back would return as the default.
            return QString::number(std::min(f.StringGrid1->columnWidth(column), kWidestStoredColumn));
        }
        if (k.key.startsWith(QLatin1String("ColAlign_index_")))
            return QString::number(f.column_alignments[k.key.mid(15).toInt()]);
        return k.defaultValue;
    }
    case SettingForm::Boolean:
        return w && static_cast<QCheckBox*>(w)->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    case SettingForm::Colour: {
        const QString name = w ? static_cast<ColorBox*>(w)->selectedName() : QString();
        return name.isEmpty() ? k.defaultValue : name;
    }
    case SettingForm::ItemIndex:
        return w ? QString::number(static_cast<QComboBox*>(w)->currentIndex()) : k.defaultValue;
    case SettingForm::CommaText:
        return w ? toCommaText(memoLines(static_cast<QPlainTextEdit*>(w)->toPlainText())) : QString();
    }
    return k.defaultValue;
}

void TForm1::SaveSettings(const QString& iniPath) {
    // Nothing is saved while the window is still being built, nor before the
    // settings were loaded: that would write empty controls over the file.
    if (is_loading || !settings_loaded) return;
    // Only a name that can be a file name is saved, so every archive restores:
    // the box gets the open database's name back instead.
    if (!isUsableDatabaseName(database_name->text())) database_name->setText(KeptDatabaseName());
    // What is not written here (section Style, unknown keys) stays in the file.
    IniFile ini(iniPath);
    for (const SettingKey& k : setupKeys()) ini.WriteString(kSection, k.key, savedSettingValue(*this, k));
    ini.UpdateFile();
}

}  // namespace morvane
