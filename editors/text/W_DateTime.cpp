/*
 * Builds the "datetime" dialog: the preview, the name row, two single-selection segment groups for
 * the date style and the time style, the three-page tab panel, and the Visible, Save and Cancel
 * rows. The stored value is a style string such as "short-long". SelectStyle reads it into the two
 * groups on fill, and Style rebuilds it on save. Pressing a segment, or any change the Font page
 * reports, redraws the preview through Update, which asks KVApi for the current date and time in
 * Style().
 */
#include "editors/text/W_DateTime.h"

#include "editors/SegmentedButton.h"
#include "editors/TabPanel.h"
#include "model/KVApi.h"
#include "windows/FixedLayout.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

namespace {

enum Page { PagePosition = 0, PageFont = 1, PageCondition = 2 };

// A segment's index is its index in this array (0 "Short" to 4 "None"), so StyleIndex, Word and
// both groups all rely on this order.
const char *const StyleTitles[] = {"Short", "Medium", "Long", "Full", "None"};
constexpr int StyleSegmentWidth = 79;

// The segment of a style word, letter case ignored; -1 for any other word.
int StyleIndex(const QString &word)
{
    // 5 is the number of titles in StyleTitles.
    for (int i = 0; i < 5; ++i)
        if (word.compare(QLatin1String(StyleTitles[i]), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Gives the lower-case title of the selected segment; with no selection (-1) the group reads as
// index 0, "short".
QString Word(const SegmentedButton &group)
{
    const int selected = group.SelectedIndex();
    return QString::fromLatin1(StyleTitles[selected < 0 ? 0 : selected]).toLower();
}

} // namespace

W_DateTime::W_DateTime(QWidget *parent) : ControlEditor("W_DateTime", QStringLiteral("DateTime"), 598, parent)
{
    l_preview = FontPanel::AddPreview(*this, QRect(20, 20, 410, 59));
    l_name13 = AddNameRow("l_name13", {20, 92}, {86, 92}, 344);
    l_name6 = AddLabel("l_name6", QStringLiteral("Date format :"), 20, 124, 410, 20);
    // Each group gets the five titles at StyleSegmentWidth apiece, in array order, so segment
    // index and title index match.
    const auto styles = [this](const char *name, const QRect &geometry) {
        auto *group = FixedLayout::Place(new SegmentedButton(SegmentedButton::Selection::Single, this), name, geometry);
        for (const char *title : StyleTitles)
            group->AddSegment(QString::fromLatin1(title), StyleSegmentWidth);
        group->SizeToFit();
        return group;
    };
    sb_control_date = styles("sb_control_date", QRect(20, 156, 398, 24));
    l_name7 = AddLabel("l_name7", QStringLiteral("Time format :"), 27, 192, 208, 20);
    sb_control_time = styles("sb_control_time", QRect(20, 224, 398, 24));

    AddTabPanel({QStringLiteral("Position && size"), QStringLiteral("Font"), QStringLiteral("Day time condition")},
                {20, 260}, 222);
    AddPositionPage(PagePosition, {{40, 309}, {138, 309}, {40, 340}, {138, 341}, {40, 373}, {138, 373}, {40, 406},
                                   {138, 405}});
    fontPanel = std::make_unique<FontPanel>(
        *this, PageFont,
        FontPanel::Places{{40, 309, 181, 17}, {324, 310, 92, 15}, {40, 341, 271, 20}, {324, 341, 80, 21},
                          {403, 341, 13, 22}, "l_name8", {40, 373, 67, 20}, {107, 373, 270, 24},
                          {40, 405, 54, 20}, {107, 405, 270, 24}, "l_name12", {40, 437, 61, 20},
                          {107, 437, 121, 22}, {336, 437, 80, 20}},
        [this] { Update(); });
    AddConditionPage(PageCondition, {{40, 309}, "l_name9", {40, 341}, {40, 373}, "l_name10", {40, 405}, "l_name11",
                                     {188, 405}, {40, 437}, {188, 437}});
    AddVisibleSaveCancel({20, 494}, {20, 526}, {20, 558});
    FocusChain({tf_control_name, TabPanel1, cb_control_visible, pb_save, pb_cancel});

    // Each press only redraws the preview; the new style reaches the record at Save.
    connect(sb_control_date, &SegmentedButton::Pressed, this,
            [this](int index) { App::Guard([&] { sb_control_date_Pressed(index); }); });
    connect(sb_control_time, &SegmentedButton::Pressed, this,
            [this](int index) { App::Guard([&] { sb_control_time_Pressed(index); }); });
    OnEvent(tf_control_name, &QLineEdit::textChanged, [this] { tf_control_name_TextChange(); });

    // Save order: name, value (the style), visible, position and size, font,
    // condition.
    bindings.Add(FieldBindings::Text(&KVControl::name, tf_control_name, "name"));
    // On fill the stored string picks the segments; on save Style() is stored. A stored style made
    // of unknown words therefore comes back as "short-short".
    bindings.Add({QStringLiteral("value"), [this](const KVControl &c) { SelectStyle(c.value); },
                  [this](KVControl &c) { c.value = Style(); }});
    bindings.Add(FieldBindings::Check(&KVControl::visible, cb_control_visible, "visible"));
    bindings.Add(PositionStep());
    bindings.Add(fontPanel->FontStep());
    bindings.Add(ConditionStep());

    Event_Open();
}

void W_DateTime::Event_Open()
{
    fontPanel->Event_Open();
}

void W_DateTime::SelectStyle(const QString &style)
{
    // The first word selects the date segment, each later word the time
    // segment; a word that is none of the five repeats the index before it
    // (0 before the first), as the renderer reads the style.
    const QStringList words = style.isEmpty() ? QStringList() : style.split(QLatin1Char('-'));
    // Trace "long-bogus-full": "long" sets date 2; "bogus" keeps index 2 and sets time 2; "full"
    // sets time 3, so the last word decides the time. An empty style sets nothing in the loop and
    // leaves any earlier selection.
    int index = 0;
    bool dateSet = false;
    for (const QString &word : words) {
        if (const int match = StyleIndex(word); match >= 0)
            index = match;
        if (!dateSet) {
            sb_control_date->SetSelected(index, true);
            dateSet = true;
        } else {
            sb_control_time->SetSelected(index, true);
        }
    }
    // A missing word counts as "short", as the renderer reads it.
    if (sb_control_date->SelectedIndex() < 0)
        sb_control_date->SetSelected(0, true);
    // A single-word style such as "long" reaches here with no time selected, unless a selection
    // was left from before.
    if (sb_control_time->SelectedIndex() < 0)
        sb_control_time->SetSelected(0, true);
}

QString W_DateTime::Style() const
{
    // For example, Medium and Full selected give "medium-full".
    return Word(*sb_control_date) + QLatin1Char('-') + Word(*sb_control_time);
}

void W_DateTime::Update()
{
    // A fresh KVApi for each redraw turns the style into the text shown.
    KVApi api;
    l_preview->setText(api.GetDateTimeStyle(Style()));
    // The font is applied after the text on every redraw, so the preview always uses the Font
    // page's current settings.
    fontPanel->ApplyPreviewFont(*l_preview);
}

void W_DateTime::sb_control_date_Pressed(int)
{
    Update();
}

void W_DateTime::sb_control_time_Pressed(int)
{
    Update();
}

// The name is not part of the preview, so there is nothing to redraw.
void W_DateTime::tf_control_name_TextChange()
{
}
