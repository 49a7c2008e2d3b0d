/*
 * Builds the shared font page of the text dialogs on one tab page and connects each widget to its
 * handler. Every handler except the colour field's calls the dialog's preview callback. FontStep
 * carries the font fields between the record and these widgets. ApplyPreviewFont and AddPreview
 * let a dialog draw its preview label from the current widget state. Event_Open must fill the font
 * menu before FontStep's fill runs, because the fill searches that menu for the stored font.
 */
#include "editors/FontPanel.h"

#include "core/App.h"
#include "core/ColorPicker.h"
#include "editors/ControlEditor.h"
#include "editors/SegmentedButton.h"
#include "editors/TabPanel.h"
#include "editors/UpDownArrows.h"
#include "editors/WholeNumber.h"
#include "model/ColorText.h"
#include "windows/FixedLayout.h"

#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QPalette>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <limits>

namespace {

// Each segment's created width. SizeToFit spreads the segments by the proportions of these widths,
// so equal widths give three equal thirds of the button.
constexpr int SegmentWidth = 90;
// The smallest size the down arrow reaches.
constexpr qint64 SmallestStep = 6;
// Sizes the preview can draw, in pixels.
constexpr int PreviewLargest = 1000;

// The button is resized before its segments are added, so each Arrange run by AddSegment and
// SizeToFit already spreads the segments over the final width.
SegmentedButton *Segments(SegmentedButton::Selection selection, const char *name, const QRect &geometry,
                          std::initializer_list<const char *> titles)
{
    auto *button = new SegmentedButton(selection);
    button->setObjectName(QString::fromLatin1(name));
    button->resize(geometry.size());
    for (const char *title : titles)
        button->AddSegment(QString::fromLatin1(title), SegmentWidth);
    button->SizeToFit();
    return button;
}

} // namespace

FontPanel::FontPanel(ControlEditor &dialog, int page, const Places &at, std::function<void()> update)
    : mDialog(dialog), mUpdate(std::move(update))
{
    TabPanel &panel = *dialog.TabPanel1;
    // The label is created without a parent; Place reparents it onto the page and positions it in
    // window coordinates.
    const auto label = [&](const char *name, const QString &text, const QRect &geometry) {
        return panel.Place(FixedLayout::Label(nullptr, name, text, geometry), page, geometry);
    };
    l_name3 = label("l_name3", QStringLiteral("Font Name :"), at.fontNameCaption);
    l_name4 = label("l_name4", QStringLiteral("Font Size :"), at.fontSizeCaption);
    pm_control_fontname = panel.Place(FixedLayout::Place(new QComboBox, "pm_control_fontname", at.fontname), page,
                                      at.fontname);
    tf_control_fontsize =
        panel.Place(FixedLayout::Place(FixedLayout::TextField(), "tf_control_fontsize", at.fontsize), page, at.fontsize);
    // The arrows are optional. With a null rectangle the pointer stays null, and their connections
    // below are skipped as well.
    if (!at.arrows.isNull())
        uda_control_fontsize =
            panel.Place(FixedLayout::Place(new UpDownArrows, "uda_control_fontsize", at.arrows), page, at.arrows);
    styleCaption = label(at.styleCaptionName, QStringLiteral("Style :"), at.styleCaption);
    sb_fontstyle = panel.Place(
        Segments(SegmentedButton::Selection::Multiple, "sb_fontstyle", at.style, {"Bold", "Italic", "Underline"}),
        page, at.style);
    l_name5 = label("l_name5", QStringLiteral("Align :"), at.alignCaption);
    sb_control_align = panel.Place(
        Segments(SegmentedButton::Selection::Single, "sb_control_align", at.align, {"Left", "Center", "Right"}), page,
        at.align);
    colorCaption = label(at.colorCaptionName, QStringLiteral("Color :"), at.colorCaption);
    tf_control_fontcolor =
        panel.Place(FixedLayout::Place(FixedLayout::TextField(), "tf_control_fontcolor", at.color), page, at.color);
    pb_color = panel.Place(FixedLayout::Place(new QPushButton(QStringLiteral("Pick")), "pb_color", at.pick), page,
                           at.pick);
    pb_color->setAutoDefault(false);

    // The segmented buttons and arrows take no focus, so Tab moves through these four widgets
    // only.
    QWidget::setTabOrder(pm_control_fontname, tf_control_fontsize);
    QWidget::setTabOrder(tf_control_fontsize, tf_control_fontcolor);
    QWidget::setTabOrder(tf_control_fontcolor, pb_color);

    // Wraps a handler so it runs inside App::Guard. Passing the dialog as the context object means
    // Qt drops these connections when the dialog is destroyed.
    const auto guarded = [](auto handler) { return [handler] { App::Guard(handler); }; };
    QObject::connect(pm_control_fontname, &QComboBox::currentIndexChanged, &dialog,
                     guarded([this] { pm_control_fontname_Change(); }));
    QObject::connect(tf_control_fontsize, &QLineEdit::textChanged, &dialog,
                     guarded([this] { tf_control_fontsize_TextChange(); }));
    if (uda_control_fontsize) {
        QObject::connect(uda_control_fontsize, &UpDownArrows::Up, &dialog,
                         guarded([this] { uda_control_fontsize_Up(); }));
        QObject::connect(uda_control_fontsize, &UpDownArrows::Down, &dialog,
                         guarded([this] { uda_control_fontsize_Down(); }));
    }
    // Pressed carries the segment index, so these connections use their own lambda that hands the
    // index on, instead of guarded().
    QObject::connect(sb_fontstyle, &SegmentedButton::Pressed, &dialog,
                     [this](int index) { App::Guard([&] { sb_fontstyle_Pressed(index); }); });
    QObject::connect(sb_control_align, &SegmentedButton::Pressed, &dialog,
                     [this](int index) { App::Guard([&] { sb_control_align_Pressed(index); }); });
    QObject::connect(tf_control_fontcolor, &QLineEdit::textChanged, &dialog,
                     guarded([this] { tf_control_fontcolor_TextChange(); }));
    QObject::connect(pb_color, &QPushButton::clicked, &dialog, guarded([this] { pb_color_Action(); }));
}

void FontPanel::Event_Open()
{
    const QStringList families = QFontDatabase::families();
    // The blocker lasts for the whole method. It keeps addItem and setCurrentIndex(-1) from
    // raising currentIndexChanged, so filling the menu does not run the preview.
    const QSignalBlocker quiet(pm_control_fontname);
    for (const QString &family : families)
        pm_control_fontname->addItem(family);
    // A combo box selects its first row by itself; the menu starts with none.
    pm_control_fontname->setCurrentIndex(-1);
}

void FontPanel::pm_control_fontname_Change()
{
    mUpdate();
}

void FontPanel::tf_control_fontsize_TextChange()
{
    mUpdate();
}

void FontPanel::uda_control_fontsize_Up()
{
    // Text that is no whole number leaves the field untouched. "12.5" reads 12 and becomes "13".
    const std::optional<qint64> size = WholeNumber::Of(tf_control_fontsize->text());
    if (!size)
        return;
    // Stopping at the largest value keeps size + 1 from overflowing.
    if (*size == std::numeric_limits<qint64>::max())
        return;
    tf_control_fontsize->setText(WholeNumber::Text(*size + 1));
    mUpdate();
}

void FontPanel::uda_control_fontsize_Down()
{
    const std::optional<qint64> size = WholeNumber::Of(tf_control_fontsize->text());
    // A size of 7 becomes 6. A size of 6 or less, for example a typed 3, stays as it is. "7.9"
    // reads 7 and becomes "6".
    if (!size || *size <= SmallestStep)
        return;
    tf_control_fontsize->setText(WholeNumber::Text(*size - 1));
    mUpdate();
}

void FontPanel::sb_fontstyle_Pressed(int)
{
    mUpdate();
}

void FontPanel::sb_control_align_Pressed(int)
{
    mUpdate();
}

void FontPanel::tf_control_fontcolor_TextChange()
{
}

void FontPanel::pb_color_Action()
{
    // The stored colour, not the field: the picker opens on what the record
    // held when the dialog opened. Text that is no colour starts on black.
    QColor start = mDialog.element ? ColorText::ToColor(mDialog.element->fontcolor) : QColor();
    if (!start.isValid())
        start = QColor(0, 0, 0);
    // A cancelled picker leaves the field unchanged. The setText below runs only the colour
    // field's empty handler, not the preview.
    const std::optional<QColor> chosen = ColorPicker::Pick(start, QStringLiteral("Select a Color"), &mDialog);
    if (chosen)
        tf_control_fontcolor->setText(ColorText::FromColor(*chosen));
}

FieldBinding FontPanel::FontStep()
{
    return {QStringLiteral("fontname, fontsize, fontbold, fontitalic, fontunderline, fontalign, fontcolor"),
            [this](const KVControl &c) {
                QComboBox &menu = *pm_control_fontname;
                // The search ignores case and stops at the first match. A stored "arial" selects
                // the row "Arial", and Save then writes the menu's spelling "Arial".
                int row = -1;
                for (int i = 0; i < menu.count() && row < 0; ++i)
                    if (menu.itemText(i).compare(c.fontname, Qt::CaseInsensitive) == 0)
                        row = i;
                // A font this computer lacks stays the control's font: it is
                // shown as the first row so that Save writes it back.
                if (row < 0 && !c.fontname.isEmpty()) {
                    // Inserting at row 0 shifts the installed fonts down by one. An empty stored
                    // name with no match keeps row -1, so no row is selected and Save keeps the
                    // empty name.
                    menu.insertItem(0, c.fontname);
                    row = 0;
                }
                // This setCurrentIndex, and the setText calls below, raise their change signals,
                // so the name and size already reach the preview through their handlers. The
                // closing call covers the segments.
                menu.setCurrentIndex(row);
                tf_control_fontsize->setText(WholeNumber::Text(c.fontsize));
                // Style segments use multiple selection, so each of the three is set on its own
                // without touching the others.
                sb_fontstyle->SetSelected(0, c.fontbold);
                sb_fontstyle->SetSelected(1, c.fontitalic);
                sb_fontstyle->SetSelected(2, c.fontunderline);
                // An alignment outside the segment range selects nothing and leaves the current
                // selection as it is. On a first fill, with none selected, a stored 5 stays 5
                // after Save, because SelectedIndex gives -1.
                if (c.fontalign >= 0 && c.fontalign < sb_control_align->SegmentCount())
                    sb_control_align->SetSelected(static_cast<int>(c.fontalign), true);
                tf_control_fontcolor->setText(c.fontcolor);
                // Segments set in code raise no press: the preview would show
                // the stored styles and alignment only after the first press.
                if (mFillRestyle)
                    mFillRestyle();
                else
                    mUpdate();
            },
            [this](KVControl &c) {
                // Each field is written only when its widget holds a usable value. The styles and
                // the colour are always written.
                if (pm_control_fontname->currentIndex() >= 0)
                    c.fontname = pm_control_fontname->currentText();
                if (const std::optional<qint64> size = WholeNumber::Of(tf_control_fontsize->text()))
                    c.fontsize = *size;
                c.fontbold = sb_fontstyle->IsSelected(0);
                c.fontitalic = sb_fontstyle->IsSelected(1);
                c.fontunderline = sb_fontstyle->IsSelected(2);
                if (const int align = sb_control_align->SelectedIndex(); align >= 0)
                    c.fontalign = align;
                c.fontcolor = tf_control_fontcolor->text();
            }};
}

void FontPanel::ApplyPreviewFont(QLabel &preview) const
{
    // Starts from the label's current font. A size that is no whole number, or no selected font
    // row, leaves the earlier family and pixel size in place.
    QFont font = preview.font();
    if (pm_control_fontname->currentIndex() >= 0)
        font.setFamily(pm_control_fontname->currentText());
    // A size of 5000 draws at 1000 pixels. A size of 0 or -3 draws at the application font's pixel
    // size.
    if (const std::optional<qint64> size = WholeNumber::Of(tf_control_fontsize->text())) {
        // One point of a text control is one pixel; sizes of 0 or below show
        // at the system size.
        if (*size > 0)
            font.setPixelSize(static_cast<int>(std::min<qint64>(*size, PreviewLargest)));
        else
            font.setPixelSize(QFontInfo(QApplication::font()).pixelSize());
    }
    font.setBold(sb_fontstyle->IsSelected(0));
    font.setItalic(sb_fontstyle->IsSelected(1));
    font.setUnderline(sb_fontstyle->IsSelected(2));
    preview.setFont(font);

    // The table follows the align segments' order (Left, Center, Right). SelectedIndex is
    // therefore 0 to 2 here, or -1, and -1 leaves the alignment unchanged.
    static const Qt::Alignment horizontal[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    if (const int align = sb_control_align->SelectedIndex(); align >= 0)
        preview.setAlignment(horizontal[align] | Qt::AlignVCenter);
}

QLabel *FontPanel::AddPreview(QWidget &dialog, const QRect &geometry)
{
    QLabel *preview = FixedLayout::Label(&dialog, "l_preview", QString(), geometry);
    preview->setWordWrap(false);
    // With no background filled, the window's background shows through behind the text.
    preview->setAutoFillBackground(false);
    // The preview shows text and font only: its text stays black.
    QPalette palette = preview->palette();
    // Setting WindowText fixes the text colour, so the colour field never tints the preview.
    palette.setColor(QPalette::WindowText, Qt::black);
    preview->setPalette(palette);
    return preview;
}
