// The main window's photos: loading a picture file into the create or edit
// view, clearing it, showing a picture enlarged, and the browse picture that
// follows the browse query's current row.

#include "app/Form1.h"

#include "app/AboutWindows.h"
#include "app/Dialogs.h"
#include "app/Globals.h"
#include "app/PictureBox.h"
#include "records/core/Database.h"
#include "records/core/Photo.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QPushButton>

#include <functional>

namespace morvane {

namespace {

// Runs an action on double clicks that reach the watched widget.
class DoubleClickFilter : public QObject {
public:
    DoubleClickFilter(QObject* parent, std::function<void()> action) : QObject(parent), action_(std::move(action)) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::MouseButtonDblClick) return false;
        guarded(action_);
        return true;
    }

private:
    std::function<void()> action_;
};

}  // namespace

void TForm1::wirePhotos() {
    auto click = [this](QPushButton* b, void (TForm1::*handler)()) {
        connect(b, &QPushButton::clicked, this, [this, handler] { guarded([&] { (this->*handler)(); }); });
    };
    click(BitBtn3, &TForm1::BitBtn3Click);
    click(BitBtn5, &TForm1::BitBtn5Click);
    click(BitBtn4, &TForm1::BitBtn4Click);
    click(BitBtn6, &TForm1::BitBtn6Click);
    auto dbl = [this](PictureBox* p, void (TForm1::*handler)()) {
        connect(p, &PictureBox::doubleClicked, this, [this, handler] { guarded([&] { (this->*handler)(); }); });
    };
    dbl(Brow_Image, &TForm1::Brow_ImageDblClick);
    dbl(Image1, &TForm1::Brow_ImageDblClick);  // the setup view's picture area shows the browse photo
    dbl(Create_Image, &TForm1::Create_ImageDblClick);
    dbl(Edit_Image, &TForm1::Edit_ImageDblClick);
    Brow_Image_panel->installEventFilter(new DoubleClickFilter(this, [this] { Brow_Image_panelDblClick(); }));

}

void TForm1::BitBtn3Click() { LoadPictureInto(Create_Image, QStringLiteral("讀取新建圖片")); }

void TForm1::BitBtn5Click() { LoadPictureInto(Edit_Image, QStringLiteral("讀取編輯圖片")); }

void TForm1::BitBtn4Click() { ClearPicture(Create_Image); }

void TForm1::BitBtn6Click() { ClearPicture(Edit_Image); }

void TForm1::Brow_ImageDblClick() { ShowPicture(Brow_Image); }

void TForm1::Create_ImageDblClick() { ShowPicture(Create_Image); }

void TForm1::Edit_ImageDblClick() { ShowPicture(Edit_Image); }

void TForm1::Brow_Image_panelDblClick() { ShowMessage(QStringLiteral("沒有圖形資料")); }

void TForm1::LoadPictureInto(PictureBox* picture, const QString& title) {
    const QString file = dialogs().openFileName(title, QString(), FileDialogFilter(QString::fromUtf8(kPictureFilter)));
    if (file.isEmpty()) return;
    // A file that cannot be read leaves the picture shown as it was.
    picture->setPicture(LoadPictureFile(file));
}

void TForm1::ClearPicture(PictureBox* picture) {
    if (!master_mode->isChecked() && !AskYesNo(QStringLiteral("確定要清除圖形資料嗎?"), QStringLiteral("清除圖形")))
        return;
    picture->clear();
}

void TForm1::ShowPicture(PictureBox* picture) {
    if (!picture->hasImage()) {
        ShowMessage(QStringLiteral("沒有圖形資料"));
        return;
    }
    if (!image_form) image_form = new Timage_form(this);
    image_form->Image1->setPicture(picture->picture());
    dialogs().execModal(*image_form);
    // Only the first showing of a run is centred on the main window.
    image_form->position = Timage_form::Position::ScreenCenter;
}

void TForm1::BindBrowsePhoto() {
    const int col = FDQuery->active() ? FDQuery->fieldIndex(QStringLiteral("photo")) : -1;
    const int row = FDQuery->recNo() - 1;
    if (col < 0 || row < 0) {
        Brow_Image->clear();
        browse_photo.clear();
        return;
    }
    const QByteArray bytes = FDQuery->cellBlob(row, col);
    if (Brow_Image->hasImage() && !bytes.isEmpty() && bytes == browse_photo) return;
    browse_photo = bytes;
    Brow_Image->setPicture(DecodePhoto(bytes));
}

}  // namespace morvane
