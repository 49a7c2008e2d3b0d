#pragma once

// What the designer window tests share: the development service in process
// with a signed-in account, message boxes and the control editor dispatch
// answered without a person, a short loading-sheet delay, and helpers that
// seed projects and open designer windows on them.

#include "core/App.h"
#include "core/MainMenuBar.h"
#include "core/MessageDialog.h"
#include "designer/Kelvora.h"
#include "tests/support/TestDevService.h"
#include "windows/W_IDE.h"
#include "windows/W_Load.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonObject>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QSlider>
#include <QStringList>
#include <QTest>

class DesignerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        service.UseForConfig();
        user = service.CreateAccount(QStringLiteral("designer@example.com"), QStringLiteral("secret"));
        App::UserID = quint64(user);
        W_Load::SetInitDelayForTests(1);
        MessageDialog::SetResponder([this](const MessageDialog::Box &box) {
            boxes.append(box);
            return MessageDialog::Button::Cancel;
        });
        Kelvora::SetControlMoreHandler([this](Kelvora &model) {
            editorCalls.append(ActiveName(model));
            dragDuringEditor.append(model.drag);
        });
    }

    void TearDown() override
    {
        // Deleted, not closed: a close would ask about saving.
        for (const QPointer<W_IDE> &window : std::as_const(windows))
            delete window.data();
        Kelvora::SetControlMoreHandler(nullptr);
        MessageDialog::SetResponder(nullptr);
        W_Load::SetInitDelayForTests(1000);
        App::UserID = 0;
    }

    // A stored project of the signed-in user; black background.
    qint64 AddProject(const QString &name, qint64 width, qint64 height, qint64 left = 0, qint64 top = 0)
    {
        const qint64 id = service.AddProject(user, name, width, height, QStringLiteral("&h00000000"));
        if (left != 0 || top != 0)
            service.Store().UpdateProject(id, QJsonObject{{"left", left}, {"top", top}});
        return id;
    }

    qint64 AddControl(qint64 project, const QString &name, qint64 left, qint64 top, qint64 width, qint64 height,
                      const QString &type = QStringLiteral("label"), const QJsonObject &more = {})
    {
        QJsonObject fields{{"name", name},       {"type", type},         {"value", name},
                           {"left", left},       {"top", top},           {"width", width},
                           {"height", height},   {"fontname", "Arial"},  {"fontsize", 16},
                           {"fontcolor", "&h00ffffff"}};
        for (auto it = more.begin(); it != more.end(); ++it)
            fields.insert(it.key(), it.value());
        return service.AddControl(project, fields);
    }

    // Opens a designer window as the project list does and waits until its
    // loading sheet has run Init and closed (or the window has gone).
    W_IDE *Open(qint64 projectId)
    {
        QPointer<W_IDE> window = W_IDE::Open(QString::number(projectId));
        windows.append(window);
        const bool settled = QTest::qWaitFor(
            [&] { return !window || (window->ww_load && window->ww_load->isHidden() && window->kv); }, 15000);
        EXPECT_TRUE(settled) << "the designer window did not finish loading";
        return window;
    }

    // Opens the project at zoom 100, so canvas pixels are design units.
    W_IDE *OpenAt100(qint64 projectId)
    {
        W_IDE *window = Open(projectId);
        if (window)
            window->s_zoom->setValue(100);
        return window;
    }

    static QString ActiveName(const Kelvora &model)
    {
        for (const KVControlRef &c : model.liste)
            if (c->active)
                return c->name;
        return QString();
    }

    static KVControl &Control(W_IDE *window, int index) { return *window->kv->liste.at(index); }

    // Mouse on the canvas, in canvas pixels.
    // The window's size below the menu bar's strip: the design area and the
    // side panel.
    static QSize Content(const W_IDE *w) { return w->size() - QSize(0, MainMenuBar::StripHeight(w)); }

    static void Hover(W_IDE *w, int x, int y) { QTest::mouseMove(w->c_visu, QPoint(x, y)); }
    static void Press(W_IDE *w, int x, int y) { QTest::mousePress(w->c_visu, Qt::LeftButton, {}, QPoint(x, y)); }
    static void DragTo(W_IDE *w, int x, int y) { QTest::mouseMove(w->c_visu, QPoint(x, y)); }
    static void Release(W_IDE *w, int x, int y)
    {
        QTest::mouseRelease(w->c_visu, Qt::LeftButton, {}, QPoint(x, y));
    }
    static void ClickAt(W_IDE *w, int x, int y)
    {
        Press(w, x, y);
        Release(w, x, y);
    }

    // What a real double-click delivers: press, release, double-click,
    // release.
    static void DoubleClick(QWidget *target, const QPoint &at)
    {
        QTest::mousePress(target, Qt::LeftButton, {}, at);
        QTest::mouseRelease(target, Qt::LeftButton, {}, at);
        QTest::mouseDClick(target, Qt::LeftButton, {}, at);
        QTest::mouseRelease(target, Qt::LeftButton, {}, at);
    }

    static void Type(QLineEdit *field, const QString &text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

    TestDevService service;
    qint64 user = 0;
    QList<QPointer<W_IDE>> windows;
    QList<MessageDialog::Box> boxes;
    // The active control's name at each call of the editor dispatch ("" for
    // none), and whether a drag was under way then.
    QStringList editorCalls;
    QList<bool> dragDuringEditor;
};
