#pragma once

#include "editors/FieldBindings.h"

#include <QRect>

#include <functional>

class ControlEditor;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class SegmentedButton;
class UpDownArrows;

// The "Font" page of the text dialogs: the installed fonts, the size with
// its arrows, the styles, the alignment and the colour with its picker. It
// keeps no state of its own besides its widgets; changes of the font, size,
// styles and alignment run the dialog's preview, colour changes do not.
class FontPanel
{
public:
    // Places of the panel's widgets in window coordinates, and the names of
    // the captions that differ between dialogs. A null `arrows` rectangle:
    // the size field has no arrows beside it (uda_control_fontsize stays null).
    struct Places
    {
        QRect fontNameCaption, fontSizeCaption, fontname, fontsize, arrows;
        const char *styleCaptionName;
        QRect styleCaption, style;
        QRect alignCaption, align;
        const char *colorCaptionName;
        QRect colorCaption, color, pick;
    };

    // Builds the widgets on `page` of the dialog's TabPanel1; `update` is the
    // dialog's preview.
    FontPanel(ControlEditor &dialog, int page, const Places &places, std::function<void()> update);

    // What the font fill ends with instead of the whole preview: a dialog
    // whose preview asks a service restyles it without asking again.
    void SetFillRestyle(std::function<void()> restyle) { mFillRestyle = std::move(restyle); }

    QLabel *l_name3 = nullptr;
    QLabel *l_name4 = nullptr;
    QComboBox *pm_control_fontname = nullptr;
    QLineEdit *tf_control_fontsize = nullptr;
    UpDownArrows *uda_control_fontsize = nullptr;
    QLabel *styleCaption = nullptr;
    SegmentedButton *sb_fontstyle = nullptr;
    QLabel *l_name5 = nullptr;
    SegmentedButton *sb_control_align = nullptr;
    QLabel *colorCaption = nullptr;
    QLineEdit *tf_control_fontcolor = nullptr;
    QPushButton *pb_color = nullptr;

    // Handlers.
    // Fills the font menu with the installed fonts, in the system's order,
    // and leaves no row selected.
    void Event_Open();
    void pm_control_fontname_Change();
    void tf_control_fontsize_TextChange();
    // One size up (not past the largest 64-bit value), then the preview.
    void uda_control_fontsize_Up();
    // One size down while the size is 7 or more, then the preview.
    void uda_control_fontsize_Down();
    void sb_fontstyle_Pressed(int index);
    void sb_control_align_Pressed(int index);
    void tf_control_fontcolor_TextChange();
    // The colour picker, preset from the record's stored colour; a confirmed
    // colour goes into the colour field as colour text.
    void pb_color_Action();

    // Fill: the font row (a stored font that is not installed is added as the
    // first row), size, styles, alignment and colour text from the record.
    // Save: the seven font fields; no selected font row keeps fontname, a
    // size that is no whole number keeps fontsize, no selected alignment
    // keeps fontalign, the colour text is stored as typed. The fill ends with
    // the dialog's preview, so it opens in the stored font.
    FieldBinding FontStep();

    // The preview's font steps: font name, size (only for a whole-number
    // size), bold, italic, underline and alignment (only with one selected).
    void ApplyPreviewFont(QLabel &preview) const;

    // The text dialogs' preview label l_preview: plain text on one line, in
    // the system font, black, on the window's background.
    static QLabel *AddPreview(QWidget &dialog, const QRect &geometry);

private:
    ControlEditor &mDialog;
    std::function<void()> mUpdate;
    std::function<void()> mFillRestyle;
};
