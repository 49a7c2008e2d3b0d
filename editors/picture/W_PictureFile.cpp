#include "editors/picture/W_PictureFile.h"

#include "core/App.h"
#include "editors/BackdropCanvas.h"
#include "editors/TabPanel.h"
#include "editors/picture/FileChooser.h"
#include "editors/picture/PicturePreview.h"
#include "model/PictureCodec.h"
#include "windows/FixedLayout.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>

namespace {

enum Page { PagePosition = 0, PageCondition = 1 };

const QString NotFound = QStringLiteral("File not found!");

QString TooBig()
{
    return QStringLiteral("Picture too big (maximun : ") + QString::number(App::picture_max) + QStringLiteral("Ko)");
}

// What reading a chosen file gave.
enum class Reading { Read, Unreadable, TooLarge };

// Decodes the file into `picture`. A picture wider or taller than JPEG can
// hold, or whose decoding the reader refuses for its size in pixels, is too
// large rather than unreadable.
Reading Read(const QString &path, QImage &picture)
{
    if (!QFileInfo(path).isFile())
        return Reading::Unreadable;
    QImageReader reader(path);
    const QSize size = reader.size();
    if (size.isValid() && !PictureCodec::Fits(size))
        return Reading::TooLarge;
    if (reader.read(&picture) && !picture.isNull())
        return PictureCodec::Fits(picture.size()) ? Reading::Read : Reading::TooLarge;
    const qint64 limitBytes = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    if (size.isValid() && limitBytes > 0 && qint64(size.width()) * size.height() * 4 > limitBytes)
        return Reading::TooLarge;
    return Reading::Unreadable;
}

} // namespace

W_PictureFile::W_PictureFile(QWidget *parent) : ControlEditor("W_PictureFile", QStringLiteral("Picture"), 583, parent)
{
    c_control_picture = FixedLayout::Place(new BackdropCanvas(this), "c_control_picture", QRect(20, 20, 410, 181));
    // At 28, 32 in the window, drawn over the preview.
    l_message = FixedLayout::Label(c_control_picture, "l_message", QString(), QRect(8, 12, 394, 41));
    l_message->setWordWrap(true);
    l_message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l_message->hide();

    cb_control_resize = AddCheckBox("cb_control_resize", QStringLiteral("Resize"), QRect(20, 213, 100, 20));
    pb_choosefile = AddButton("pb_choosefile", QStringLiteral("Choose file"), 310, 213, 120, 20);

    AddTabPanel({QStringLiteral("Position && size"), QStringLiteral("Day time condition")}, {20, 245}, 222);
    AddPositionPage(PagePosition, {{40, 294}, {138, 294}, {40, 326}, {138, 326}, {40, 358}, {138, 358}, {40, 390},
                                   {138, 390}});
    AddConditionPage(PageCondition, {{40, 294}, "l_name8", {40, 326}, {40, 358}, "l_name9", {33, 390}, "l_name10",
                                     {180, 390}, {32, 422}, {180, 422}});
    AddVisibleSaveCancel({20, 479}, {20, 511}, {20, 543});
    FocusChain({cb_control_resize, pb_choosefile, TabPanel1, cb_control_visible, pb_save, pb_cancel});

    OnPress(pb_choosefile, this, &W_PictureFile::pb_choosefile_Action);

    // The dispatch fills resize, then visible; Save writes visible, then
    // resize. Then position and size, and the condition.
    const FieldBinding resize = FieldBindings::Check(&KVControl::resize, cb_control_resize, "resize");
    bindings.Add(FieldBindings::FillOnly(resize));
    bindings.Add(FieldBindings::Check(&KVControl::visible, cb_control_visible, "visible"));
    bindings.Add(FieldBindings::SaveOnly(resize));
    bindings.Add(PositionStep());
    bindings.Add(ConditionStep());
}

void W_PictureFile::ShowMessage(const QString &text)
{
    l_message->setText(text);
    l_message->show();
}

void W_PictureFile::pb_choosefile_Action()
{
    l_message->hide();
    l_message->clear();

    const std::optional<QString> path = FileChooser::Open(QStringLiteral("image/jpeg"), this);
    if (!path) {
        ShowMessage(NotFound);
        return;
    }

    // The picture is judged on its own before it goes near the record, so a
    // refused choice never costs the control the picture it has.
    QImage picture;
    const Reading reading = Read(*path, picture);
    if (reading == Reading::TooLarge) {
        ShowMessage(TooBig());
        return;
    }
    const QByteArray jpeg = reading == Reading::Read ? PictureCodec::Jpeg(picture) : QByteArray();
    if (jpeg.isEmpty()) {
        ShowMessage(NotFound);
        return;
    }
    if (jpeg.size() > App::picture_max * 1024) {
        ShowMessage(TooBig());
        return;
    }

    if (!element)
        return;
    element->image = picture;
    c_control_picture->SetBackdrop(PicturePreview::Fitted(picture, c_control_picture->size()));
    element->image_check = true;
}
