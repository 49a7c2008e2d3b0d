/*
 * Lays out checkable tool buttons side by side, one per segment; each button's id in the group is
 * its index. A click toggles the button, and the group reports the id to SegmentPressed. For
 * single selection SegmentPressed clears the other segments and re-checks the pressed one, then
 * emits Pressed. mWidths holds one width per segment and gives both the segment count and the
 * layout proportions.
 */
#include "editors/SegmentedButton.h"

#include <QToolButton>

SegmentedButton::SegmentedButton(Selection selection, QWidget *parent)
    : QWidget(parent), mSelection(selection)
{
    // Single selection is kept here: an exclusive group cannot be emptied.
    mGroup.setExclusive(false);
    setFocusPolicy(Qt::NoFocus);
    // idClicked fires for user clicks only; setChecked from code raises nothing here.
    connect(&mGroup, &QButtonGroup::idClicked, this, &SegmentedButton::SegmentPressed);
}

void SegmentedButton::AddSegment(const QString &title, int width)
{
    auto *segment = new QToolButton(this);
    segment->setText(title);
    segment->setCheckable(true);
    segment->setFocusPolicy(Qt::NoFocus);
    segment->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The id equals the count before appending, so ids run 0, 1, 2 and match mWidths' indexes.
    mGroup.addButton(segment, static_cast<int>(mWidths.size()));
    mWidths.append(width);
    Arrange();
}

void SegmentedButton::SizeToFit()
{
    Arrange();
}

void SegmentedButton::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Arrange();
}

void SegmentedButton::Arrange()
{
    qint64 total = 0;
    for (int w : std::as_const(mWidths))
        total += w;
    // With no segments, or widths summing to zero or less, nothing is placed, and the division
    // below never sees zero.
    if (total <= 0)
        return;
    int left = 0;
    qint64 sum = 0;
    for (int i = 0; i < mWidths.size(); ++i) {
        sum += mWidths[i];
        // Right edges come from running sums, so rounding never leaves a gap. Widths 90, 90, 90 on
        // a 280-wide control give edges 93, 186 and 280.
        const int right = static_cast<int>(sum * width() / total);
        Segment(i)->setGeometry(left, 0, right - left, height());
        left = right;
    }
}

int SegmentedButton::SegmentCount() const
{
    return static_cast<int>(mWidths.size());
}

QToolButton *SegmentedButton::Segment(int index) const
{
    return static_cast<QToolButton *>(mGroup.button(index));
}

QString SegmentedButton::Title(int index) const
{
    const QToolButton *segment = Segment(index);
    return segment ? segment->text() : QString();
}

bool SegmentedButton::IsSelected(int index) const
{
    const QToolButton *segment = Segment(index);
    return segment && segment->isChecked();
}

void SegmentedButton::SetSelected(int index, bool selected)
{
    QToolButton *segment = Segment(index);
    if (!segment)
        return;
    // With single selection, all segments are cleared first, so exactly the chosen segment ends up
    // checked.
    if (selected && mSelection == Selection::Single)
        ClearSelection();
    segment->setChecked(selected);
}

int SegmentedButton::SelectedIndex() const
{
    for (int i = 0; i < SegmentCount(); ++i)
        if (IsSelected(i))
            return i;
    return -1;
}

void SegmentedButton::ClearSelection()
{
    for (int i = 0; i < SegmentCount(); ++i)
        Segment(i)->setChecked(false);
}

void SegmentedButton::SegmentPressed(int index)
{
    // The press has toggled the segment already.
    if (mSelection == Selection::Single)
        SetSelected(index, true);
    emit Pressed(index);
}
