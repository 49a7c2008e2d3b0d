#pragma once

#include "core/App.h"
#include "core/MessageDialog.h"
#include "tests/support/TestZip.h"
#include "tests/update/engine/EngineTestSupport.h"
#include "tests/update/window/UpdateFeedServer.h"
#include "update/engine/feed/RuvoVersion.h"
#include "update/engine/feed/UpdateChecker.h"
#include "update/engine/feed/UpdateInformation.h"
#include "update/engine/install/UpdateInitiater.h"
#include "update/window/notes/RuvoHTMLTrial.h"
#include "update/window/notes/RuvoHTMLView.h"
#include "update/window/RuvoUpdateWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using Stage = RuvoUpdateWindow::Stage;

// The update window as the checker opens it: a signed feed and archives on
// a loopback HTTPS server trusted through the test CA, a checker with this
// run's key, message boxes, quits and the browser answered by the test.
class UpdateWindowTest : public ::testing::Test
{
protected:
    static FeedKey &Key()
    {
        static FeedKey key;
        return key;
    }

public:
    // What the notes trial's budget decides depends on the machine (a
    // sanitized build under load spends many times as much on the same
    // notes), so the window's tests leave the budget out: no notes they show
    // come near this one. The budget itself is shown where it is the subject.
    static constexpr double NotesTrialBudgetMs = 60000;

protected:
    void SetUp() override
    {
        RuvoHTMLTrial::SetBudgetForTests(NotesTrialBudgetMs);
        RuvoUpdateWindow::Register();
        App::SetQuitHandler([this](int code) { QuitCodes.append(code); });
        MessageDialog::SetResponder([this](const MessageDialog::Box &box) {
            Boxes.append(box);
            return Answers.isEmpty() ? MessageDialog::Button::Action : Answers.takeFirst();
        });
        RuvoUpdateWindow::SetBrowserForTests([this](const QUrl &url) { Opened.append(url); });
    }

    void TearDown() override
    {
        if (RuvoUpdateWindow *window = RuvoUpdateWindow::Existing())
            delete window;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        App::UpdateInitiater.reset();
        RuvoUpdateWindow::SetBrowserForTests(nullptr);
        MessageDialog::SetResponder(nullptr);
        App::SetQuitHandler(nullptr);
        Ruvo::UpdateChecker::SetChooseUpdate(nullptr);
    }

public:
    // A zip holding the folder "Kelvora" with the executable and payload
    // bytes of the given size (stored, so the archive is at least that big).
    static QByteArray Archive(qsizetype payload = 600 * 1024, const QString &executable = QStringLiteral("kelvora"))
    {
        QByteArray data(payload, Qt::Uninitialized);
        QRandomGenerator generator(7);
        for (qsizetype i = 0; i < data.size(); ++i)
            data[i] = char(generator.bounded(256));
        TestZip zip;
        zip.AddFolder(QStringLiteral("Kelvora"));
        zip.AddFile(QStringLiteral("Kelvora/") + executable, "#!/bin/sh\nexit 0\n", true);
        zip.AddFile(QStringLiteral("Kelvora/resources.bin"), data);
        return Written(zip);
    }

    static QByteArray Written(const TestZip &zip)
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("a.zip"));
        zip.Write(path);
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

protected:
    // Publishes the records and runs a check, as start-up does; returns the
    // window the checker opened (nullptr when none opened).
    RuvoUpdateWindow *Offer(const QJsonArray &records, const std::function<void(Ruvo::UpdateChecker &)> &setUp = {})
    {
        Server.PublishFeed(Key(), records);
        auto checker = std::make_shared<Ruvo::UpdateChecker>(Preferences.path(), QStringLiteral("Ruvo_Preferences"));
        checker->ServerPublicRSAKey = Key().PublicKeyHex();
        checker->UpdateURL = Server.Url(QStringLiteral("/feed"));
        if (setUp)
            setUp(*checker);
        checker->ExecuteAsync();
        // The checker lives on only while it fetches or a window holds it.
        const std::weak_ptr<Ruvo::UpdateChecker> running = checker;
        checker.reset();
        WaitFor([&] { return RuvoUpdateWindow::Existing() != nullptr || running.expired(); });
        return RuvoUpdateWindow::Existing();
    }

    // Offers one record for an archive served at /Kelvora.zip.
    RuvoUpdateWindow *OfferArchive(const QByteArray &archive,
                                   UpdateFeedServer::Delivery delivery = UpdateFeedServer::Delivery::Whole,
                                   const QString &executable = QStringLiteral("kelvora"))
    {
        Server.Serve(QStringLiteral("/Kelvora.zip"), archive, "application/zip", delivery);
        return Offer({Server.Record(QStringLiteral("1.1"), QStringLiteral("/Kelvora.zip"), archive, executable)});
    }

    // The record with one member of its archive entry changed.
    static QJsonObject WithBinary(QJsonObject record, const QString &member, const QJsonValue &value)
    {
        QJsonObject binary = record[QStringLiteral("LinuxBinary64bit")].toObject();
        binary[member] = value;
        record[QStringLiteral("LinuxBinary64bit")] = binary;
        return record;
    }

    // The window's private operations that no button of its own reaches.
    static std::shared_ptr<Ruvo::BinaryInformation>
    UserSelectsBinary(RuvoUpdateWindow *window, const std::shared_ptr<Ruvo::UpdateInformation> &record, bool build32bit)
    {
        return window->UserSelectsBinary(record, build32bit);
    }
    static Ruvo::UpdateChecker &CheckerOf(RuvoUpdateWindow *window) { return *window->Checker; }
    static void Show(RuvoUpdateWindow *window) { window->Show(); }
    static void ShowModal(RuvoUpdateWindow *window) { window->ShowModal(); }
    static void ShowModalWithin(RuvoUpdateWindow *window, QWidget *parent) { window->ShowModalWithin(parent); }
    static void EventOpen(RuvoUpdateWindow *window) { window->Event_Open(); }

    static bool Settled(RuvoUpdateWindow *window)
    {
        return WaitFor([window] {
            return window->CurrentStage() == Stage::StageReady || window->CurrentStage() == Stage::StageFailed;
        }, 30000);
    }

    // Closes the window as its code does, and lets it be deleted.
    static void Flush() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // The text of the notes view once it shows the notes it was given
    // last (they are tried off the interface thread first).
    static QString Notes(RuvoUpdateWindow *window)
    {
        EXPECT_TRUE(WaitFor([window] { return window->hvNotes->WhatIsShown() != RuvoHTMLView::Shown::Nothing; }, 30000));
        return window->hvNotes->toPlainText();
    }

    static QString Text(RuvoUpdateWindow *window, const char *label)
    {
        return window->findChild<QLabel *>(QLatin1String(label))->text();
    }

    QString Preference() const
    {
        QFile file(QDir(Preferences.path()).filePath(QStringLiteral("Ruvo_Preferences")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    ScopedTestCa Ca;
    UpdateFeedServer Server;
    QTemporaryDir Preferences;
    QList<int> QuitCodes;
    QList<MessageDialog::Box> Boxes;
    QList<MessageDialog::Button> Answers;
    QList<QUrl> Opened;
};
