#pragma once

// Property dialogs opened the way a person opens them: a designer window on
// a project of the in-process development service, a control selected, and
// the real editor dispatch behind the inspector's "More" button or a
// double-click. Each dialog is answered by a handler the test gives (the
// dialog is shown, the handler works its widgets, a dialog left open is
// cancelled).

#include "designer/Kelvora.h"
#include "editors/ControlEditor.h"
#include "editors/FontPanel.h"
#include "editors/SegmentedButton.h"
#include "editors/UpDownArrows.h"
#include "model/KVApi.h"
#include "tests/support/DesignerTestSession.h"
#include "tests/support/WidgetLookup.h"
#include "windows/SorvanListBox.h"
#include "windows/W_IDE.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QCursor>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <functional>

// For a stand-in's probe (SetProbe): the application's override cursor as
// a request comes, "wait" or "none".
inline QString CursorWhileWaiting()
{
    const QCursor *cursor = QGuiApplication::overrideCursor();
    if (!cursor)
        return QStringLiteral("none");
    return cursor->shape() == Qt::WaitCursor ? QStringLiteral("wait") : QString::number(cursor->shape());
}

// The live-data fetches' total time-out for one test, restored afterwards.
struct TotalTimeout
{
    explicit TotalTimeout(int ms) : saved(KVApi::TotalTimeoutMs()) { KVApi::SetTotalTimeoutForTests(ms); }
    ~TotalTimeout() { KVApi::SetTotalTimeoutForTests(saved); }
    TotalTimeout(const TotalTimeout &) = delete;
    TotalTimeout &operator=(const TotalTimeout &) = delete;
    int saved;
};

// The fields of a control with those of `more` added or replaced.
inline QJsonObject WithFields(QJsonObject fields, const QJsonObject &more)
{
    for (auto it = more.begin(); it != more.end(); ++it)
        fields.insert(it.key(), it.value());
    return fields;
}

class EditorFixture : public ::testing::Test
{
protected:
    void SetUp() override { Kelvora::SetControlMoreHandler(nullptr); }

    // A stored project holding one control per field set, in order; the
    // fields not given keep the service's defaults.
    qint64 SeedProject(const QList<QJsonObject> &controls)
    {
        const qint64 project = s.Service().AddProject(s.UserId, QStringLiteral("Editors"), 1024, 768);
        for (const QJsonObject &fields : controls)
            s.Service().AddControl(project, fields);
        return project;
    }

    // Opens a designer on the project.
    W_IDE *OpenProject(qint64 project)
    {
        W_IDE *window = s.Open(project);
        EXPECT_TRUE(window->kv) << "the designer did not load";
        return window;
    }

    // Selects control `index` and presses the inspector's "More", with the
    // dialog named `dialog` answered by `answer`. True when that dialog was
    // shown.
    bool EditWithMore(W_IDE *window, int index, const char *dialog, const std::function<void(QDialog &)> &answer)
    {
        s.Shown.clear();
        s.Dialogs[QString::fromLatin1(dialog)] = answer;
        window->kv->Click(qint64(index));
        window->pb_control_more->click();
        return s.Shown.contains(QString::fromLatin1(dialog));
    }

    static KVControl &Control(W_IDE *window, int index) { return *window->kv->liste.at(index); }

    template <typename T>
    static T *Find(QDialog &d, const char *name)
    {
        return WidgetLookup::Find<T>(&d, name);
    }
    static QLineEdit *Field(QDialog &d, const char *name) { return Find<QLineEdit>(d, name); }
    static SegmentedButton *Segments(QDialog &d, const char *name) { return Find<SegmentedButton>(d, name); }

    // Replaces a field's text as a person types it.
    static void Type(QLineEdit *field, const QString &text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

    // Clicks a check box on its box, as a person does.
    static void Tick(QCheckBox *box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2)); }

    // Presses a segment with the mouse.
    static void Press(SegmentedButton *button, int index)
    {
        QTest::mouseClick(button->Segment(index), Qt::LeftButton);
    }

    static QString Selection(SegmentedButton *button)
    {
        QString bits;
        for (int i = 0; i < button->SegmentCount(); ++i)
            bits += button->IsSelected(i) ? QLatin1Char('1') : QLatin1Char('0');
        return bits;
    }

    static QString Time(QDialog &d, const char *picker)
    {
        return Find<QDateTimeEdit>(d, picker)->dateTime().time().toString(QStringLiteral("HH:mm"));
    }

    // An installed font whose name has capital letters.
    static QString InstalledFamily()
    {
        for (const QString &family : QFontDatabase::families())
            if (family.toLower() != family)
                return family;
        return QString();
    }

    // The inspector's five fields.
    static QStringList Inspector(W_IDE *window)
    {
        return {window->tf_control_name->text(), window->tf_control_left->text(), window->tf_control_top->text(),
                window->tf_control_width->text(), window->tf_control_height->text()};
    }

    // The control list's cells, row by row ("name|type").
    static QStringList ListRows(W_IDE *window)
    {
        QStringList rows;
        for (int i = 0; i < window->lb_control->topLevelItemCount(); ++i)
            rows << window->lb_control->topLevelItem(i)->text(0) + QLatin1Char('|')
                        + window->lb_control->topLevelItem(i)->text(1);
        return rows;
    }

    DesignerTestSession s;
};
