/*
 * Builds and runs the current-weather dialog: the preview and message labels, the key and location
 * rows, the prefix and suffix fields, four tab pages and the eight-member quantity set, then binds
 * each field to a record member. The location and the chosen quantity share one record member,
 * param: save joins them with App::separator and fill splits them back. Prefix, suffix and font
 * changes and the Test button all reach Preview through Update or Refresh. Preview fetches from
 * the weather service only when Test asks or the inputs differ from the cached fetch. Save is
 * refused while the location holds the separator or ends with its first character.
 */
#include "editors/weather/W_WeatherCondition.h"

#include "core/App.h"
#include "editors/TabPanel.h"
#include "editors/WaitCursor.h"
#include "editors/weather/QuantityButton.h"
#include "model/KVApi.h"
#include "windows/FixedLayout.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>

#include <stdexcept>

namespace {

// Tab page indices, in the order the titles are handed to AddTabPanel below.
enum Page { PageSelection = 0, PagePosition = 1, PageFont = 2, PageCondition = 3 };

// Caption and rectangle of one quantity radio button on the Selection page.
struct Member
{
    const char *caption;
    QRect geometry;
};

// Member i stands for weather quantity i.
const Member Members[W_WeatherCondition::QuantityCount] = {
    {"Temperature in C", {40, 362, 185, 20}},
    {"Temperature in F", {40, 394, 185, 20}},
    {"Humidity", {40, 426, 185, 20}},
    {"Pressure in millibars", {40, 458, 185, 20}},
    {"Pressure in inches", {40, 490, 185, 20}},
    {"Precipitation iin millimeters", {227, 362, 193, 20}},
    {"Precipitation in inches", {227, 394, 185, 20}},
    {"UV", {227, 426, 185, 20}},
};

} // namespace

W_WeatherCondition::W_WeatherCondition(QWidget *parent)
    : WeatherEditor("W_WeatherCondition", QStringLiteral("Current Weather"), 645, parent)
{
    // The preview comes first, with the message label the same width below it. AddKeyAndCityRows
    // then takes 173 as the top of the key row and lays out the hint, the city row and Test
    // beneath it.
    l_preview = FontPanel::AddPreview(*this, QRect(20, 20, 410, 87));
    AddMessage(this, QRect(20, 124, 410, 41));
    AddKeyAndCityRows(173);
    l_name6 = AddLabel("l_name6", QStringLiteral("Prefix :"), 20, 271, 88, 20);
    tf_control_prefix = AddField("tf_control_prefix", 124, 270, 116, 22);
    l_name7 = AddLabel("l_name7", QStringLiteral("Sufixe :"), 252, 272, 67, 20);
    tf_control_sufix = AddField("tf_control_sufix", 337, 271, 93, 22);

    AddTabPanel({QStringLiteral("Selection"), QStringLiteral("Position && size"), QStringLiteral("Font"),
                 QStringLiteral("Day time condition")},
                {20, 305}, 222);
    // An exclusive group means checking one member unchecks the others, so SelectedQuantity finds
    // at most one checked member.
    mQuantities.setExclusive(true);
    for (int i = 0; i < QuantityCount; ++i) {
        // Index i ties each button to entry i of the quantity table in KVApi::GetCurrentCondition
        // and to the number saved in param.
        auto *member = new QuantityButton(i, QString::fromLatin1(Members[i].caption));
        FixedLayout::Place(member, "rb_control_selection", Members[i].geometry);
        TabPanel1->Place(member, PageSelection, Members[i].geometry);
        // The group id equals the index too, so group ids and mMembers agree.
        mQuantities.addButton(member, i);
        mMembers[i] = member;
    }
    // A fresh dialog starts on quantity 0, so SelectedQuantity is not -1 before a fill.
    mMembers[0]->setChecked(true);
    // Tab order runs across rows. Members 0 to 4 form the left column and 5 to 7 the right one,
    // level with 0 to 2, so the order 0, 5, 1, 6, 2, 7 visits each row left then right.
    FocusChain({mMembers[0], mMembers[5], mMembers[1], mMembers[6], mMembers[2], mMembers[7], mMembers[3],
                mMembers[4]});

    AddPositionPage(PagePosition, {{40, 354}, {138, 353}, {40, 386}, {138, 386}, {40, 418}, {138, 418}, {40, 450},
                                   {138, 450}});
    // The font page reports every change through this callback, which refreshes the whole preview
    // and may fetch if the key, location or quantity changed since the last fetch.
    fontPanel = std::make_unique<FontPanel>(
        *this, PageFont,
        FontPanel::Places{{40, 350, 181, 17}, {324, 350, 92, 15}, {40, 382, 271, 20}, {324, 382, 80, 21}, QRect(),
                          "l_name11", {40, 414, 61, 20}, {107, 414, 270, 24}, {40, 446, 61, 20},
                          {107, 446, 270, 24}, "l_name12", {40, 478, 61, 20}, {107, 478, 121, 22},
                          {336, 478, 80, 20}},
        [this] { Update(); });
    // The fill's own field changes have each refreshed the preview already.
    fontPanel->SetFillRestyle([this] { fontPanel->ApplyPreviewFont(*l_preview); });
    AddConditionPage(PageCondition, {{40, 354}, "l_name8", {40, 386}, {40, 418}, "l_name9", {40, 450}, "l_name10",
                                     {181, 450}, {40, 482}, {181, 482}});
    AddVisibleSaveCancel({20, 539}, {20, 571}, {20, 603});
    FocusChain({tf_control_apikey, tf_control_city, PushButton1, tf_control_prefix, tf_control_sufix, TabPanel1,
                cb_control_visible, pb_save, pb_cancel});

    OnEvent(tf_control_prefix, &QLineEdit::textChanged, [this] { tf_control_prefix_TextChange(); });
    OnEvent(tf_control_sufix, &QLineEdit::textChanged, [this] { tf_control_sufix_TextChange(); });

    // Fill: visible, key, location and quantity, prefix, suffix, position and
    // size, font, condition; the key, location and quantity come before the
    // fields whose changes refresh the preview.
    // Save: key, location and quantity, prefix, suffix, visible, position and
    // size, font, condition, and the cached value marked stale.
    bindings.Add(VisibleFillStep());
    bindings.Add(KeyStep());
    // Location and quantity share the param member, so one step fills and saves both.
    bindings.Add({QStringLiteral("param"),
                  [this](const KVControl &c) {
                      // An empty param clears the city and falls back to quantity 0.
                      if (c.param.isEmpty()) {
                          tf_control_city->setText(QString());
                          mMembers[0]->setChecked(true);
                          return;
                      }
                      // The city is the text before the first separator. For example, "Lyon", the
                      // separator and "2" fill "Lyon" and select member 2.
                      tf_control_city->setText(c.param.section(App::separator, 0, 0));
                      // A missing, non-numeric or out-of-range index selects member 0.
                      SelectQuantity(QuantityOf(c.param).value_or(0));
                  },
                  [this](KVControl &c) {
                      // With no member checked the saved index is 0, the same member that fill
                      // would select.
                      c.param = tf_control_city->text() + App::separator
                                + QString::number(std::max(SelectedQuantity(), 0));
                  }});
    bindings.Add(FieldBindings::Text(&KVControl::prefix, tf_control_prefix, "prefix"));
    bindings.Add(FieldBindings::Text(&KVControl::sufix, tf_control_sufix, "sufix"));
    bindings.Add(VisibleSaveStep());
    bindings.Add(PositionStep());
    bindings.Add(fontPanel->FontStep());
    bindings.Add(ConditionStep());
    // Save-only step: its fill side is null, and saving clears json_check.
    bindings.Add({QStringLiteral("json_check"), nullptr, [](KVControl &c) { c.json_check = false; }});

    // Runs after every field and binding exists, since the font page's callback reaches Update and
    // reads the key, city, prefix and suffix fields.
    Event_Open();
}

void W_WeatherCondition::Event_Open()
{
    // Only the font page has opening work in this dialog.
    fontPanel->Event_Open();
}

QuantityButton *W_WeatherCondition::rb_control_selection(int index) const
{
    // The bounds check keeps callers from reading past mMembers.
    if (index < 0 || index >= QuantityCount)
        throw std::out_of_range("rb_control_selection has no member " + std::to_string(index));
    return mMembers[index];
}

int W_WeatherCondition::SelectedQuantity() const
{
    // Scans in index order; the exclusive group leaves at most one candidate.
    for (int i = 0; i < QuantityCount; ++i)
        if (mMembers[i]->isChecked())
            return i;
    return -1;
}

void W_WeatherCondition::SelectQuantity(int index)
{
    // Unlike rb_control_selection, an index out of range falls back to member 0 instead of
    // throwing.
    if (index < 0 || index >= QuantityCount)
        index = 0;
    mMembers[index]->setChecked(true);
}

bool W_WeatherCondition::IsStorableLocation(const QString &location)
{
    // A location that ends in the separator's first character can, once joined with the separator,
    // produce an earlier separator match. The split would then read a different city and index.
    return !location.contains(App::separator) && !location.endsWith(App::separator.front());
}

std::optional<int> W_WeatherCondition::QuantityOf(const QString &param)
{
    // Only parts 0 and 1 matter; text after a second separator is ignored.
    const QStringList parts = param.split(App::separator);
    if (parts.size() < 2)
        return std::nullopt;
    bool whole = false;
    // Spaces around the number are allowed, so " 3 " reads as 3, while "3.0" or "x" fail.
    const qint64 index = parts.at(1).trimmed().toLongLong(&whole);
    if (!whole || index < 0 || index >= QuantityCount)
        return std::nullopt;
    return int(index);
}

void W_WeatherCondition::tf_control_prefix_TextChange()
{
    Update();
}

void W_WeatherCondition::tf_control_sufix_TextChange()
{
    Update();
}

QString W_WeatherCondition::LocationRefused()
{
    // The message is built from App::separator, so it names whatever separator is configured.
    return QStringLiteral("The city cannot contain \"") + App::separator + QStringLiteral("\" or end with \"")
           + App::separator.front() + QStringLiteral("\".");
}

bool W_WeatherCondition::AcceptsSave()
{
    // The check reads the city field, not the record, so it covers exactly what save is about to
    // write.
    if (IsStorableLocation(tf_control_city->text()))
        return true;
    ShowMessage(LocationRefused());
    return false;
}

void W_WeatherCondition::Preview(bool askAgain)
{
    const QString key = tf_control_apikey->text();
    const QString location = tf_control_city->text();
    const int quantity = std::max(SelectedQuantity(), 0);
    // The cache is compared field by field. A failed fetch stores an empty value, and that empty
    // value is reused until Test or a changed key, location or quantity.
    if (askAgain || !mFetched || mFetched->key != key || mFetched->location != location
        || mFetched->quantity != quantity) {
        // The wait cursor lasts only for the network call.
        const WaitCursor waiting;
        mFetched = Fetched{key, location, quantity, KVApi().GetCurrentCondition(key, location, quantity)};
    }
    // Prefix and suffix are read fresh on every refresh, so changing them never triggers a
    // request.
    l_preview->setText(tf_control_prefix->text() + mFetched->value + tf_control_sufix->text());
    // The chosen font is applied on every refresh, whether the value came from the cache or not.
    fontPanel->ApplyPreviewFont(*l_preview);
}
