/*
 * Builds a picture dialog whose picture is fetched from a URL with a user and password. It holds a
 * preview canvas, the URL text, a Resize check box, a Test button and a tab panel with the
 * position and condition pages. Update fetches the picture synchronously under the wait cursor and
 * shows it fitted on the canvas. The Test button and every edit of the name field run Update.
 * UrlStep carries the URL text in the record's value, and ForgetPictureStep clears the stored
 * picture on Save.
 */
#include "editors/picture/UrlPictureEditor.h"

#include "editors/BackdropCanvas.h"
#include "editors/TabPanel.h"
#include "editors/WaitCursor.h"
#include "editors/picture/PicturePreview.h"
#include "model/KVApi.h"
#include "windows/FixedLayout.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

enum Page { PagePosition = 0, PageCondition = 1 };

} // namespace

UrlPictureEditor::UrlPictureEditor(const char *objectName, const QString &title, int height,
                                   const QString &urlCaption, int urlCaptionWidth, int valueHeight,
                                   QWidget *parent)
    : ControlEditor(objectName, title, height, parent)
{
    // All rectangles here are window coordinates.
    c_control_picture = FixedLayout::Place(new BackdropCanvas(this), "c_control_picture", QRect(20, 21, 410, 155));
    l_name7 = AddNameRow("l_name7", {20, 189}, {77, 188});
    l_name2 = AddLabel("l_name2", urlCaption, 20, 222, urlCaptionWidth, 20);
    cb_control_resize = AddCheckBox("cb_control_resize", QStringLiteral("Resize"), QRect(350, 222, 80, 20));

    tf_control_value = FixedLayout::Place(new QPlainTextEdit(this), "tf_control_value",
                                          QRect(20, 254, 318, valueHeight));
    // An always-visible scroll bar keeps the field's text width the same however long the URL
    // grows.
    tf_control_value->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves to the next field instead of inserting a tab character into the URL.
    tf_control_value->setTabChangesFocus(true);
    PushButton1 = AddButton("PushButton1", QStringLiteral("Test"), 350, 255, 80, 20);

    l_name11 = AddLabel("l_name11", QStringLiteral("User :"), 20, 304, 82, 20);
    tf_control_user = AddField("tf_control_user", 106, 303, 323, 22);
    l_name12 = AddLabel("l_name12", QStringLiteral("Password :"), 20, 328, 82, 20);
    tf_control_password = AddField("tf_control_password", 106, 327, 323, 22);
    // Shown masked: the password of a camera is a secret.
    tf_control_password->setEchoMode(QLineEdit::Password);

    // The panel sits at (21,353). The page rectangles that follow are also in window coordinates,
    // which TabPanel turns into page positions.
    AddTabPanel({QStringLiteral("Position && size"), QStringLiteral("Day time condition")}, {21, 353}, 210);
    AddPositionPage(PagePosition, {{41, 402}, {139, 401}, {41, 434}, {139, 434}, {41, 466}, {139, 466}, {41, 498},
                                   {139, 498}});
    AddConditionPage(PageCondition, {{41, 402}, "l_name8", {41, 434}, {41, 466}, "l_name9", {41, 498}, "l_name10",
                                     {185, 498}, {41, 530}, {185, 530}});

    OnPress(PushButton1, this, &UrlPictureEditor::PushButton1_Action);
    // Each keystroke in the name field starts a fetch whenever the URL field is not empty.
    OnEvent(tf_control_name, &QLineEdit::textChanged, [this] { tf_control_name_TextChange(); });
}

void UrlPictureEditor::Update()
{
    const QString url = tf_control_value->toPlainText();
    // An empty URL leaves the previous backdrop as it was.
    if (url.isEmpty())
        return;
    QImage picture;
    {
        const WaitCursor waiting;
        KVApi api;
        picture = api.GetHTTPPicture(url, tf_control_user->text(), tf_control_password->text());
    }
    // A fetch that yields no picture leaves the previous backdrop in place.
    if (picture.isNull())
        return;
    c_control_picture->SetBackdrop(PicturePreview::Fitted(picture, c_control_picture->size()));
}

void UrlPictureEditor::PushButton1_Action()
{
    Update();
}

void UrlPictureEditor::tf_control_name_TextChange()
{
    Update();
}

FieldBinding UrlPictureEditor::UrlStep()
{
    return {QStringLiteral("value"), [this](const KVControl &c) { tf_control_value->setPlainText(c.value); },
            [this](KVControl &c) { c.value = tf_control_value->toPlainText(); }};
}

FieldBinding UrlPictureEditor::ForgetPictureStep()
{
    // A save-only step. Save always clears image_check and the stored image, whatever the dialog
    // shows.
    return {QStringLiteral("image_check, image"), nullptr, [](KVControl &c) {
                c.image_check = false;
                c.image = QImage();
            }};
}
