// The date-time editor through the editor dispatch.

#include "tests/editors/text/EditorFixture.h"
#include "tests/editors/text/RecordSnapshot.h"

#include "model/KVApi.h"

namespace {

// A date-time control whose value is the style text `style`; every other field is fixed, so only
// the style differs between rows.
QJsonObject DateTimeFields(const QString &style)
{
    return {{"type", "datetime"}, {"name", "Clock"}, {"value", style}, {"visible", true}, {"left", 10},
            {"top", 20},          {"width", 300},    {"height", 40},   {"fontname", "Arial"},
            {"fontsize", 18},     {"fontcolor", "&h00000000"}};
}

} // namespace

class DateTimeEditor : public EditorFixture
{
};

TEST_F(DateTimeEditor, OpensWithTheStyleSegmentsAndAPreviewEqualToTheCanvasText)
{
    // Each row holds a stored style and the expected selection of the date and time segment
    // buttons, one character per segment as Selection() writes them. By the rows below, the
    // segments are short, medium, long, full and none, so "long-full" gives date 00100 and time
    // 00010.
    struct Row
    {
        const char *style;
        const char *date, *time;
    };
    const Row rows[] = {
        {"short-short", "10000", "10000"},
        {"long-full", "00100", "00010"},
        {"FULL-None", "00010", "00001"},
        {"medium-xyz", "01000", "01000"},   // an unknown word repeats the one before
        {"xyz-long", "10000", "00100"},     // an unknown first word is "short"
        {"long", "00100", "10000"},         // a missing time word is "short"
        {"", "10000", "10000"},
        {"short-long-none", "10000", "00001"}, // the last word wins
    };
    QList<QJsonObject> controls;
    for (const Row &row : rows)
        controls << DateTimeFields(QString::fromLatin1(row.style));
    // All the rows share one project holding one control per row, in the same order, so row i
    // edits control i.
    auto *window = OpenProject(SeedProject(controls));
    for (int i = 0; i < int(std::size(rows)); ++i) {
        const Row &row = rows[i];
        SCOPED_TRACE(row.style);
        const KVControl &c = Control(window, i);
        const auto before = Snapshot(c);
        // The canvas text is read before the dialog opens and again inside it; accepting either
        // value allows for the clock's minute changing between the two reads.
        const QString canvasBefore = KVApi().GetDateTimeStyle(c.value);
        ASSERT_TRUE(EditWithMore(window, i, "W_DateTime", [&](QDialog &d) {
            EXPECT_EQ(d.windowTitle(), "DateTime");
            EXPECT_EQ(d.size(), QSize(450, 598));
            EXPECT_EQ(Field(d, "tf_control_name")->text(), "Clock");
            EXPECT_EQ(Selection(Segments(d, "sb_control_date")), row.date);
            EXPECT_EQ(Selection(Segments(d, "sb_control_time")), row.time);
            // What the canvas draws for the stored style, at this minute.
            const QString canvasAfter = KVApi().GetDateTimeStyle(c.value);
            const QString preview = Find<QLabel>(d, "l_preview")->text();
            EXPECT_TRUE(preview == canvasBefore || preview == canvasAfter) << preview.toStdString();
            EXPECT_FALSE(preview.isEmpty());
            Find<QPushButton>(d, "pb_cancel")->click();
        }));
        // Cancel must leave every field of the record exactly as it was.
        EXPECT_EQ(Snapshot(c), before);
    }
}

TEST_F(DateTimeEditor, SaveWritesTheStyleInSmallLettersAndTheProjectKeepsIt)
{
    const qint64 project = SeedProject({DateTimeFields("Long-Short")});
    auto *window = OpenProject(project);
    KVControl &c = Control(window, 0);
    const auto before = Snapshot(c);
    ASSERT_TRUE(EditWithMore(window, 0, "W_DateTime", [&](QDialog &d) {
        auto *preview = Find<QLabel>(d, "l_preview");
        // Segment 4 on both buttons is "none", and "none-none" leaves the preview empty.
        Press(Segments(d, "sb_control_date"), 4);
        Press(Segments(d, "sb_control_time"), 4);
        EXPECT_EQ(preview->text(), "") << "none-none shows nothing";
        // The expected text is read on both sides of the press, so a minute change between the
        // reads cannot fail the check.
        const QString dateBefore = KVApi().GetDateTimeStyle("full-none");
        Press(Segments(d, "sb_control_date"), 3);
        const QString fullDate = preview->text();
        EXPECT_TRUE(fullDate == dateBefore || fullDate == KVApi().GetDateTimeStyle("full-none"));
        EXPECT_FALSE(fullDate.isEmpty());
        EXPECT_FALSE(fullDate.contains(':')) << "the date alone";
        Press(Segments(d, "sb_control_date"), 4);
        Press(Segments(d, "sb_control_time"), 0);
        EXPECT_FALSE(preview->text().startsWith(' ')) << "the time alone, without a leading blank";
        Press(Segments(d, "sb_control_date"), 3);
        Press(Segments(d, "sb_control_time"), 4);
        // An emptied name is accepted and saved as an empty text, so the list row below reads
        // "|datetime".
        Type(Field(d, "tf_control_name"), QString());
        Type(Field(d, "tf_width"), QStringLiteral("320"));
        Press(Segments(d, "sb_control_align"), 2);
        EXPECT_TRUE(preview->alignment() & Qt::AlignRight);
        Find<QPushButton>(d, "pb_save")->click();
    }));
    // The style was stored as "Long-Short"; after picking the full date and no time, the value is
    // written in small letters as "full-none".
    EXPECT_EQ(c.value, "full-none");
    EXPECT_EQ(c.name, "");
    EXPECT_EQ(c.width, 320);
    EXPECT_EQ(c.fontalign, 2);
    // Exactly four fields changed; the font, the position and the time-condition fields were left
    // as they were.
    EXPECT_EQ(ChangedFields(before, Snapshot(c)).join(' ').toStdString(), "fontalign name value width");
    EXPECT_EQ(ListRows(window), QStringList{"|datetime"});

    s.AnswerSavePrompt(true);
    ASSERT_TRUE(DesignerTestSession::Close(window));
    // Closing with "Yes" and reopening reads the stored "full-none" back, and it selects segment 3
    // of the date button and segment 4 of the time button.
    auto *again = OpenProject(project);
    EXPECT_EQ(Control(again, 0).value, "full-none");
    EXPECT_EQ(Control(again, 0).width, 320);
    ASSERT_TRUE(EditWithMore(again, 0, "W_DateTime", [&](QDialog &d) {
        EXPECT_EQ(Selection(Segments(d, "sb_control_date")), "00010");
        EXPECT_EQ(Selection(Segments(d, "sb_control_time")), "00001");
    }));
}
