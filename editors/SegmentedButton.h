#pragma once

#include <QButtonGroup>
#include <QList>
#include <QString>
#include <QWidget>

class QToolButton;

// A row of segments, each with a title and a selected state. With single
// selection a press selects the pressed segment and clears the others; with
// multiple selection a press toggles the pressed segment alone. Either style
// may have no segment selected (a new button has none).
//
// Segment i is the button with id i of group(), so routines that take a
// QButtonGroup (KVApi::SetConditionDay) work on the segments directly.
class SegmentedButton : public QWidget
{
    Q_OBJECT

public:
    enum class Selection { Single, Multiple };

    SegmentedButton(Selection selection, QWidget *parent = nullptr);

    // Appends a segment created `width` wide.
    void AddSegment(const QString &title, int width);
    // Spreads the segments over the control's width, keeping the
    // proportions of their widths.
    void SizeToFit();

    int SegmentCount() const;
    QString Title(int index) const;
    bool IsSelected(int index) const;
    // Selects or clears one segment; with single selection, selecting one
    // clears the others. Emits nothing. An index outside the segments is
    // ignored.
    void SetSelected(int index, bool selected);
    // The index of the first selected segment; -1 when none is.
    int SelectedIndex() const;
    // Clears every segment.
    void ClearSelection();

    QButtonGroup &group() { return mGroup; }
    QToolButton *Segment(int index) const;

signals:
    // The user pressed the segment; its selection has already changed.
    void Pressed(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void SegmentPressed(int index);
    void Arrange();

    Selection mSelection;
    QButtonGroup mGroup;
    QList<int> mWidths;
};
