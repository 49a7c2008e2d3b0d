/*
 * Tests an update checker against a local HTTPS feed server. Each test serves a body or reply
 * status and builds a checker that points at it and holds the fixture's public key. It then runs a
 * check and compares the result code, the dialog explanations and the comma-joined versions
 * offered. The fixture replaces the message dialog and update-choice hooks with lambdas that
 * record every box and offer and answer from a scripted list; its destructor clears those hooks
 * again. Helpers near the end build RSA signatures under altered keys, which the key test expects
 * to be rejected.
 */
#include "core/Config.h"
#include "core/MessageDialog.h"
#include "tests/support/LocalUrlServer.h"
#include "tests/update/engine/EngineTestSupport.h"
#include "tests/update/engine/FeedKey.h"
#include "tools/dev-service/DevUpdateFeed.h"
#include "update/engine/files/FileUtilities.h"
#include "update/engine/feed/PreferencesFile.h"
#include "update/engine/RuvoException.h"
#include "update/engine/feed/UpdateChecker.h"
#include "update/engine/feed/UpdateInformation.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>

#include <openssl/core_names.h>


namespace {

using Ruvo::UpdateChecker;

const QString FeedPath = QStringLiteral("/update/desktop/UpdateInformation.json");

// Builds one feed record as JSON text. Extra fields go between Version and the Linux binary entry
// and get their trailing comma here, so an empty extra still leaves valid JSON. For record("1.1",
// R"("x": 1)") the text reads ..."Version": "1.1", "x": 1, "LinuxBinary64bit": {...}.
QByteArray record(const QString &version, const QString &extra = {})
{
    return QStringLiteral(R"({"AppName": "Kelvora", "Version": "%1", %2
        "LinuxBinary64bit": {"URL": "https://h/k.zip", "Hash": "0123456789abcdef0123456789abcdef",
                             "ExecutableName": "kelvora"}})")
        .arg(version, extra.isEmpty() ? QString() : extra + QLatin1Char(','))
        .toUtf8();
}

// Joins records into a JSON array with commas only between them: feedOf({}) gives "[]" and
// feedOf({a, b}) gives "[a,b]".
QByteArray feedOf(const QList<QByteArray> &records)
{
    QByteArray data = "[";
    for (int i = 0; i < records.size(); ++i)
        data += (i ? "," : "") + records[i];
    return data + "]";
}

// A feed server on loopback HTTPS, a signing key pair made for the test, an
// installed application in a temporary folder, and every dialog and offer
// recorded.
class Checker : public ::testing::Test
{
protected:
    // Creates the app folder first so the executable path handed to the checker lies in an
    // existing folder; later tests also place files there.
    Checker()
    {
        QDir().mkpath(installed.filePath("app"));
        Ruvo::SetExecutableFileForTests(installed.filePath("app/kelvora"));
        // Each box is kept for later checks. Answers are consumed front to back and an exhausted
        // list answers Cancel, so a test that scripts n Action answers sees n+1 dialogs before the
        // check gives up.
        MessageDialog::SetResponder([this](const MessageDialog::Box &box) {
            boxes.append(box);
            return answers.isEmpty() ? MessageDialog::Button::Cancel : answers.takeFirst();
        });
        // Records one entry per offer call, with the versions in the order passed. The shared
        // pointer is kept only while keepOffered is set, which lets a test hold the checker alive
        // the way an open window would.
        UpdateChecker::SetChooseUpdate([this](const std::shared_ptr<UpdateChecker> &checker,
                                              const QList<std::shared_ptr<Ruvo::UpdateInformation>> &updates) {
            QStringList versions;
            for (const auto &update : updates)
                versions.append(update->Version);
            offers.append(versions.join(','));
            if (keepOffered)
                window = checker;
        });
    }
    // The hooks capture this fixture, so clearing them here keeps a later test from calling into a
    // destroyed object.
    ~Checker() override
    {
        Ruvo::SetExecutableFileForTests({});
        MessageDialog::SetResponder(nullptr);
        UpdateChecker::SetChooseUpdate(nullptr);
    }

    std::shared_ptr<UpdateChecker> NewChecker()
    {
        // Each checker reads and writes its skipped versions in the file Ruvo_Preferences inside
        // the temporary prefs folder, so checkers made in one test share skips through that file.
        auto checker = std::make_shared<UpdateChecker>(prefs.path(), "Ruvo_Preferences");
        checker->ServerPublicRSAKey = feed.PublicKeyHex();
        checker->UpdateURL = web.Url(FeedPath);
        return checker;
    }
    // Replaces whatever was served at FeedPath before, so a test may change the feed between
    // checks of the same checker.
    void Serve(const QByteArray &body, int status = 200) { web.Serve(FeedPath, body, "text/plain", status); }
    // The packet text is "RUVO ", the signature and a line break, then the data, as
    // EachPacketOutcome takes it apart.
    void ServeSigned(const QByteArray &data) { Serve(feed.SignedPacket(data)); }

    // Runs one asynchronous check to its end; returns its result.
    UpdateChecker::ResultType Check(const std::shared_ptr<UpdateChecker> &checker)
    {
        // The spy is attached before the call so a completion emitted early is still counted. The
        // CheckRunning expectation asserts that ExecuteAsync returns before the check ends.
        QSignalSpy complete(checker.get(), &UpdateChecker::ExecuteAsyncComplete);
        checker->ExecuteAsync();
        EXPECT_EQ(checker->Result(), UpdateChecker::CheckRunning);
        EXPECT_TRUE(WaitFor([&] { return complete.size() == 1; }));
        return checker->Result();
    }
    // Only the explanation text of each recorded box, in the order the dialogs were shown.
    QStringList Explanations() const
    {
        QStringList list;
        for (const MessageDialog::Box &box : boxes)
            list.append(box.explanation);
        return list;
    }

    // Members are constructed in declaration order: keys is built before feed, which takes its
    // path.
    ScopedTestCa ca;
    LocalUrlServer web{true};
    QTemporaryDir keys, prefs, installed;
    DevUpdateFeed feed{keys.path()};
    QList<MessageDialog::Box> boxes;
    QList<MessageDialog::Button> answers;
    QStringList offers;
    bool keepOffered = false;
    // Holds the last offered checker while keepOffered is true; resetting it releases that hold.
    std::shared_ptr<UpdateChecker> window;
};

TEST_F(Checker, EachPacketOutcome)
{
    const QByteArray data = feedOf({record("1.1.0")});
    const QByteArray signedPacket = feed.SignedPacket(data);
    // The five characters skipped are "RUVO "; the signature runs to the first line break.
    const QByteArray signature = signedPacket.mid(5, signedPacket.indexOf('\n') - 5);
    // The data is written and signed with LF line breaks. The rows below serve it with CR LF or CR
    // and still expect the offer.
    const QByteArray lfData = "[\n" + record("1.1.0") + "\n]\n";
    // 512 characters is the signature length that the non-hex and odd-length rows below assume
    // (510 plus "zz", and 511). Taking exactly 512 drops the line break that follows it.
    const QByteArray lfSignature = feed.SignedPacket(lfData).mid(5, 512);
    const QByteArray trimmedSignature = feed.SignedPacket(data).mid(5, 512);
    const QString noData = "No update data was available.";
    const QString marker = "The update packet signature marker was incorrect.";
    const QString badSignature = "The RSA signature of the update packet cannot be verified.";
    const QString badData = "The update data cannot be read.";

    // Rows pair a served reply with the result, explanation and offer it must give. The 4xx
    // statuses give FeedMissing without a dialog, while 5xx replies and bad packets fail with one.
    const struct
    {
        const char *what;
        QByteArray body;
        int status;
        UpdateChecker::ResultType result;
        QString explanation; // empty: no dialog
        QString offered;
    } cases[] = {
        {"signed", signedPacket, 200, UpdateChecker::NewerOffered, {}, "1.1.0"},
        {"blanks around the signature", "RUVO   " + signature + " \t\r\n" + data, 200, UpdateChecker::NewerOffered, {}, "1.1.0"},
        {"signed with LF, served with CR LF", "RUVO " + lfSignature + "\r\n" + QByteArray(lfData).replace("\n", "\r\n"), 200,
         UpdateChecker::NewerOffered, {}, "1.1.0"},
        {"signed with LF, served with CR", "RUVO " + lfSignature + "\r" + QByteArray(lfData).replace("\n", "\r"), 200,
         UpdateChecker::NewerOffered, {}, "1.1.0"},
        {"signed without the final line break", "RUVO " + trimmedSignature + "\n\n" + data + "\n", 200,
         UpdateChecker::NewerOffered, {}, "1.1.0"},
        {"404", "Not here", 404, UpdateChecker::FeedMissing, {}, {}},
        {"403", "Forbidden", 403, UpdateChecker::FeedMissing, {}, {}},
        {"410", "", 410, UpdateChecker::FeedMissing, {}, {}},
        {"400", "Bad request", 400, UpdateChecker::FeedMissing, {}, {}},
        {"418", "I'm a teapot", 418, UpdateChecker::FeedMissing, {}, {}},
        {"empty", "", 200, UpdateChecker::CheckFailed, noData, {}},
        {"500 empty", "", 500, UpdateChecker::CheckFailed, noData, {}},
        {"error page", "<html>Server error</html>", 500, UpdateChecker::CheckFailed, marker, {}},
        {"marker in small letters", "ruvo " + signature + "\n" + data, 200, UpdateChecker::CheckFailed, marker, {}},
        {"marker without its blank", "RUVO" + signature + "\n" + data, 200, UpdateChecker::CheckFailed, marker, {}},
        {"wrong signature", "RUVO " + QByteArray(signature).replace("A", "B").replace("1", "2") + "\n" + data, 200,
         UpdateChecker::CheckFailed, badSignature, {}},
        {"non-hex signature", "RUVO " + signature.left(510) + "zz\n" + data, 200, UpdateChecker::CheckFailed, badSignature, {}},
        {"odd-length signature", "RUVO " + signature.left(511) + "\n" + data, 200, UpdateChecker::CheckFailed, badSignature, {}},
        {"no line break", "RUVO " + signature, 200, UpdateChecker::CheckFailed, badSignature, {}},
        {"tampered data", "RUVO " + signature + "\n" + feedOf({record("9.9.9")}), 200, UpdateChecker::CheckFailed,
         badSignature, {}},
    };
    // boxes and offers belong to the fixture and are cleared per row, so each row's expectations
    // see only its own check. A fresh checker per row carries no state over.
    for (const auto &c : cases) {
        boxes.clear();
        offers.clear();
        Serve(c.body, c.status);
        const auto checker = NewChecker();
        EXPECT_EQ(Check(checker), c.result) << c.what;
        EXPECT_EQ(Explanations(), c.explanation.isEmpty() ? QStringList() : QStringList{c.explanation}) << c.what;
        EXPECT_EQ(offers, c.offered.isEmpty() ? QStringList() : QStringList{c.offered}) << c.what;
        // No answers are scripted, so the first dialog answers Later and only one appears. Every
        // failure asks the same retry question, and only the explanation varies.
        if (!boxes.isEmpty()) {
            EXPECT_EQ(boxes.first().message, "An error has occurred. Would you like to try again now or later?");
            EXPECT_EQ(boxes.first().actionCaption, "Try Again");
            EXPECT_EQ(boxes.first().cancelCaption, "Later");
            EXPECT_EQ(boxes.first().icon, MessageDialog::Icon::None);
        }
    }

    // Signed data that is no list of update records.
    for (const QByteArray &bad : {QByteArray("{not json"), QByteArray(R"({"a": 1})"), QByteArray(R"([1])"),
                                 QByteArray(R"([{"Version": "1.2 beta", "LinuxBinary64bit": {}}])"),
                                 QByteArray(R"([{"Version": 11, "LinuxBinary64bit": {}}])")}) {
        // The explanation must start with badData and " - "; the detail after it is not pinned
        // here.
        boxes.clear();
        ServeSigned(bad);
        EXPECT_EQ(Check(NewChecker()), UpdateChecker::CheckFailed) << bad.constData();
        ASSERT_EQ(boxes.size(), 1) << bad.constData();
        EXPECT_TRUE(boxes.first().explanation.startsWith(badData + " - ")) << boxes.first().explanation.toStdString();
    }
}

TEST_F(Checker, ARedirectedFeedIsNotFollowedUnlessAllowed)
{
    ServeSigned(feedOf({record("1.1.0")}));
    web.Redirect("/moved.json", web.Url(FeedPath));
    auto checker = NewChecker();
    checker->UpdateURL = web.Url("/moved.json");
    // Not following the redirect leaves exactly one request, the one to /moved.json.
    EXPECT_EQ(Check(checker), UpdateChecker::FeedRedirected);
    EXPECT_EQ(web.Requests().size(), 1);
    // The same checker runs again, now allowed to follow the redirect to the signed feed.
    checker->AllowRedirection = true;
    EXPECT_EQ(Check(checker), UpdateChecker::NewerOffered);
}

TEST_F(Checker, ChoosingTheUpdatesToOffer)
{
    // The rows treat 1.0.2d0 as the running version: it and older ones give NothingNewer, while
    // 1.0.2d1 counts as newer. With AllowedStage 2 the d3 and a3 builds are left out, but b3 and
    // the release are kept. The "1.2B1" row expects the skip "1.2b1" to match it, and a
    // MinimumRequiredVersion above the running version overrides a skip.
    const struct
    {
        const char *what;
        QList<QByteArray> records;
        QStringList skipped;
        qint64 allowedStage;
        bool honorIgnored;
        UpdateChecker::ResultType result;
        QString offered;
    } cases[] = {
        {"empty feed", {}, {}, 0, true, UpdateChecker::NothingNewer, {}},
        {"same and older versions", {record("1.0.2d0"), record("1.0.1"), record("")}, {}, 0, true,
         UpdateChecker::NothingNewer, {}},
        {"newer, feed order kept", {record("1.0.3"), record("1.2.0"), record("1.0.2d1")}, {}, 0, true,
         UpdateChecker::NewerOffered, "1.0.3,1.2.0,1.0.2d1"},
        {"no archive for this platform",
         {R"({"Version": "2.0", "MacBinary": {"URL": "u"}, "LinuxBinary": {"URL": "u"}})", record("1.1")}, {}, 0, true,
         UpdateChecker::NewerOffered, "1.1"},
        {"stage below the allowed one", {record("1.1d3"), record("1.1a3"), record("1.1b3"), record("1.1")}, {}, 2, true,
         UpdateChecker::NewerOffered, "1.1b3,1.1"},
        {"capital stage letter", {record("1.1D3")}, {}, 1, true, UpdateChecker::NothingNewer, {}},
        {"left out before its version is read", {R"({"Version": "not a version"})", record("bad", R"("x": 1)").replace(
                                                     "LinuxBinary64bit", "WindowsBinary")},
         {}, 0, true, UpdateChecker::NothingNewer, {}},
        {"one of two skipped", {record("1.1"), record("1.2")}, {"1.1"}, 0, true, UpdateChecker::NewerOffered, "1.2"},
        {"every newer one skipped", {record("1.1"), record("1.2B1")}, {"1.1", "1.2b1"}, 0, true,
         UpdateChecker::OnlySkippedNewer, {}},
        {"skipped but required", {record("1.1", R"("MinimumRequiredVersion": "1.0.5")")}, {"1.1"}, 0, true,
         UpdateChecker::RequiredNewerOffered, "1.1"},
        {"minimum equal to the running version", {record("1.1", R"("MinimumRequiredVersion": "1.0.2d0")")}, {}, 0, true,
         UpdateChecker::NewerOffered, "1.1"},
        {"skips not honoured", {record("1.1")}, {"1.1"}, 0, false, UpdateChecker::NewerOffered, "1.1"},
    };
    for (const auto &c : cases) {
        offers.clear();
        boxes.clear();
        // The rows share one preferences file, so each row rewrites it with its own skipped
        // versions before checking.
        ASSERT_TRUE(Ruvo::PreferencesFile::Save(prefs.filePath("Ruvo_Preferences"), c.skipped));
        ServeSigned(feedOf(c.records));
        const auto checker = NewChecker();
        checker->AllowedStage = c.allowedStage;
        checker->HonorIgnored = c.honorIgnored;
        EXPECT_EQ(Check(checker), c.result) << c.what;
        EXPECT_EQ(offers, c.offered.isEmpty() ? QStringList() : QStringList{c.offered}) << c.what;
        // No row may show a dialog: records left out for an unreadable version or a missing
        // platform entry are dropped silently.
        EXPECT_TRUE(boxes.isEmpty()) << c.what;
    }

    // A malformed minimum version of a newer record is bad update data.
    ASSERT_TRUE(Ruvo::PreferencesFile::Save(prefs.filePath("Ruvo_Preferences"), {}));
    // The file emptied above keeps the last row's skipped 1.1 from touching this record. The
    // detail after " - " names the bad value.
    ServeSigned(feedOf({record("1.1", R"("MinimumRequiredVersion": "one")")}));
    EXPECT_EQ(Check(NewChecker()), UpdateChecker::CheckFailed);
    EXPECT_EQ(boxes.last().explanation, "The update data cannot be read. - Version is not properly formatted: one");

    // Without the window bit the result still tells, but nothing is shown.
    offers.clear();
    ServeSigned(feedOf({record("1.1")}));
    auto quiet = NewChecker();
    // With ErrorDialogBit alone, errors may still ask the user, but the update-choice hook is not
    // called.
    quiet->AllowedInteraction = UpdateChecker::ErrorDialogBit;
    EXPECT_EQ(Check(quiet), UpdateChecker::NewerOffered);
    EXPECT_TRUE(offers.isEmpty());

    // A dry run counts every record with a minimum version as required.
    const auto dry = NewChecker();
    // TestUpdate is given feed text directly. DryRun() then reports that mode, and Result() is
    // already set when the call returns.
    dry->TestUpdate(feedOf({record("0.1", R"("MinimumRequiredVersion": "0.0.1")")}));
    EXPECT_TRUE(dry->DryRun());
    EXPECT_EQ(dry->Result(), UpdateChecker::RequiredNewerOffered);
}

TEST_F(Checker, FailTryAgainFailAgainThenGiveUp)
{
    Serve("", 500);
    // Two retries and then Later give three dialogs, one per fetch.
    answers = {MessageDialog::Button::Action, MessageDialog::Button::Action, MessageDialog::Button::Cancel};
    const auto checker = NewChecker();
    EXPECT_EQ(Check(checker), UpdateChecker::CheckFailed);
    EXPECT_EQ(web.Requests().size(), 3); // every "Try Again" fetches anew
    EXPECT_EQ(boxes.size(), 3);
    EXPECT_TRUE(offers.isEmpty());

    // A retry that finds the feed repaired offers the update.
    boxes.clear();
    web.ClearRequests();
    answers = {MessageDialog::Button::Action};
    Serve("<html>maintenance</html>", 503);
    // This responder repairs the feed before answering, so the retry chosen in the first dialog
    // reads a signed feed and no second dialog appears.
    MessageDialog::SetResponder([this](const MessageDialog::Box &box) {
        boxes.append(box);
        ServeSigned(feedOf({record("1.1")}));
        return answers.isEmpty() ? MessageDialog::Button::Cancel : answers.takeFirst();
    });
    EXPECT_EQ(Check(checker), UpdateChecker::NewerOffered);
    EXPECT_EQ(boxes.size(), 1);
    EXPECT_EQ(offers, QStringList{"1.1"});

    // A transfer failure: the service is not there.
    boxes.clear();
    // Port 1 on loopback yields a transfer failure. Its text becomes both the dialog explanation
    // and LastError's message.
    checker->UpdateURL = "https://127.0.0.1:1" + FeedPath;
    answers = {MessageDialog::Button::Action, MessageDialog::Button::Cancel};
    EXPECT_EQ(Check(checker), UpdateChecker::CheckFailed);
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_FALSE(boxes.first().explanation.isEmpty());
    ASSERT_TRUE(checker->LastError.has_value());
    EXPECT_EQ(checker->LastError->message, boxes.last().explanation);

    // Without the dialog bit nothing is asked and nothing is retried.
    boxes.clear();
    web.ClearRequests();
    checker->UpdateURL = web.Url(FeedPath);
    Serve("", 500);
    // Interaction 0 clears the dialog bit, and the single request shows that the failure is not
    // retried.
    checker->AllowedInteraction = 0;
    EXPECT_EQ(Check(checker), UpdateChecker::CheckFailed);
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(web.Requests().size(), 1);
}

TEST_F(Checker, PrecheckAndASecondStartWhileWaiting)
{
    ServeSigned(feedOf({}));
    const auto checker = NewChecker();
    // The second call comes while the first is still waiting on its fetch. The count of live
    // asynchronous checkers stays 1, and the server sees only one request.
    checker->ExecuteAsync();
    checker->ExecuteAsync();
    EXPECT_EQ(UpdateChecker::AsyncCheckerCount(), 1);
    ASSERT_TRUE(WaitFor([&] { return checker->Result() == UpdateChecker::NothingNewer; }));
    // A condition that never holds makes WaitFor run to its bound, which gives any stray second
    // fetch time to reach the server.
    WaitFor([] { return false; }, 200);
    EXPECT_EQ(web.Requests().size(), 1);
    EXPECT_EQ(UpdateChecker::AsyncCheckerCount(), 0);

    // The installed application cannot be replaced.
    const QString locked = installed.filePath("app/library.so");
    // An empty file is created in the installed app folder and then made unwriteable;
    // SetUnwriteable returns false where the file system cannot do that.
    QFile(locked).open(QIODevice::WriteOnly);
    if (!SetUnwriteable(locked, true))
        GTEST_SKIP() << "this file system cannot make a file unwriteable here";
    QSignalSpy completed(checker.get(), &UpdateChecker::ExecuteAsyncComplete);
    checker->ExecuteAsync();
    // The walk runs on a worker thread: the check is under way meanwhile.
    EXPECT_EQ(checker->Result(), UpdateChecker::CheckRunning);
    EXPECT_EQ(UpdateChecker::AsyncCheckerCount(), 1);
    const bool walked = WaitFor([&] { return completed.size() == 1; });
    // Writability is restored before ASSERT_TRUE can end the test early, so the file is never left
    // unwriteable.
    SetUnwriteable(locked, false);
    ASSERT_TRUE(walked);
    EXPECT_EQ(checker->Result(), UpdateChecker::FolderNotWriteable);
    EXPECT_EQ(UpdateChecker::AsyncCheckerCount(), 0);

    // An update window is open already.
    QWidget open;
    // With a shown widget of this object name, Result() is WindowAlreadyShown right after the
    // call. The request count at the end shows that nothing was fetched.
    open.setObjectName("RuvoUpdateWindow");
    open.show();
    checker->ExecuteAsync();
    EXPECT_EQ(checker->Result(), UpdateChecker::WindowAlreadyShown);
    open.hide();

    // A blank URL is refused by the precheck with an exception thrown out of ExecuteAsync itself.
    // The final wait and request count show that neither this call nor the one above fetched
    // anything.
    checker->UpdateURL = "  ";
    try {
        checker->ExecuteAsync();
        ADD_FAILURE() << "no exception";
    } catch (const RuvoException &error) {
        EXPECT_EQ(error.Message(), "The update URL is missing.");
        EXPECT_EQ(error.Location(), "Ruvo.UpdateChecker.Precheck");
    }
    WaitFor([] { return false; }, 100);
    EXPECT_EQ(web.Requests().size(), 1);
}

TEST_F(Checker, TheCheckerLivesWhileNeededAndKeepsSkippedVersions)
{
    const QString file = prefs.filePath("Ruvo_Preferences");
    ServeSigned(feedOf({record("1.1"), record("1.2")}));
    // watch observes the checker without keeping it alive.
    std::weak_ptr<UpdateChecker> watch;
    {
        auto checker = NewChecker();
        watch = checker;
        checker->ExecuteAsync();
    }
    // Nobody holds it but its own fetch; without an offer kept it goes.
    EXPECT_FALSE(watch.expired());
    ASSERT_TRUE(WaitFor([&] { return watch.expired(); }));
    EXPECT_EQ(offers, QStringList{"1.1,1.2"});
    // The file exists after the checker is destroyed even though nothing was skipped, and it holds
    // an empty list.
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_TRUE(Ruvo::PreferencesFile::Load(file).isEmpty());

    // The window keeps it; skips reach the file when it goes.
    keepOffered = true;
    {
        auto checker = NewChecker();
        watch = checker;
        checker->ExecuteAsync();
    }
    ASSERT_TRUE(WaitFor([&] { return window != nullptr; }));
    // A repeated version and an empty string add nothing, so only one "1.1" stays in the list.
    window->IgnoreVersion("1.1");
    window->IgnoreVersion("1.1");
    window->IgnoreVersion("");
    EXPECT_EQ(window->IgnoredVersions(), QStringList{"1.1"});
    // Dropping the last hold destroys the checker at once, and its skips are already in the file
    // on the next line.
    window.reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(Ruvo::PreferencesFile::Load(file), QStringList{"1.1"});

    keepOffered = false;
    offers.clear();
    // The new checker reads the skip saved above, so only 1.2 is offered.
    EXPECT_EQ(Check(NewChecker()), UpdateChecker::NewerOffered);
    EXPECT_EQ(offers, QStringList{"1.2"});

    // ResetIgnored empties the list, including the skip saved earlier, and destroying the checker
    // writes the empty list.
    auto reset = NewChecker();
    reset->IgnoreVersion("1.2");
    reset->ResetIgnored();
    reset.reset();
    EXPECT_TRUE(Ruvo::PreferencesFile::Load(file).isEmpty());
}

TEST_F(Checker, TheWaitingCheck)
{
    Serve("<html>Forbidden</html>", 403);
    const auto checker = NewChecker();
    // Execute returns with the result already set. A 403 reply with this HTML body is expected to
    // fail with the marker explanation.
    checker->Execute();
    EXPECT_EQ(checker->Result(), UpdateChecker::CheckFailed);
    EXPECT_EQ(Explanations(), QStringList{"The update packet signature marker was incorrect."});
    Serve("", 404);
    checker->Execute();
    EXPECT_EQ(checker->Result(), UpdateChecker::FeedMissing);
    ServeSigned(feedOf({record("1.1")}));
    checker->Execute();
    EXPECT_EQ(checker->Result(), UpdateChecker::NewerOffered);
    checker->AllowRedirection = true;
    checker->Execute();
    EXPECT_EQ(checker->Result(), UpdateChecker::NewerOffered);
    checker->UpdateURL = "https://127.0.0.1:1" + FeedPath;
    // A transfer failure in the waiting check reaches the caller as a RuvoException instead of a
    // result code.
    EXPECT_THROW(checker->Execute(), RuvoException);
}

// A feed reply that never ends is cut off at its bound, before any of it is
// checked: each attempt fails with the reason until the user gives up, and
// the next check with a sound feed offers the update.
TEST_F(Checker, AnEndlessFeedFailsEachAttemptAtItsBoundUntilTheUserGivesUp)
{
    // The server keeps sending 64 KiB runs of 'R' at the feed path.
    web.Flood(FeedPath, QByteArray(64 * 1024, 'R'));
    answers = {MessageDialog::Button::Action, MessageDialog::Button::Action}; // "Try Again" twice, then "Later"
    const auto checker = NewChecker();
    EXPECT_EQ(Check(checker), UpdateChecker::CheckFailed);
    const QString tooLarge = "The server sent more than the 4 MiB allowed for this transfer.";
    EXPECT_EQ(Explanations(), (QStringList{tooLarge, tooLarge, tooLarge}));
    ASSERT_TRUE(checker->LastError);
    EXPECT_EQ(checker->LastError->errorNumber, 299);
    // Two retries and then Later: each of the three attempts requests the feed again.
    EXPECT_EQ(web.Requests().size(), 3);
    EXPECT_TRUE(offers.isEmpty());

    // The flood at the feed path is replaced by a signed feed, and a new checker on it reaches an
    // offer.
    ServeSigned(feedOf({record("1.1.0")}));
    EXPECT_EQ(Check(NewChecker()), UpdateChecker::NewerOffered);
    EXPECT_EQ(offers, QStringList{"1.1.0"});
}

// The PKCS#1 v1.5 block of data's SHA-1 digest for a 2048-bit key: what a
// valid signature gives back under the public key.
QByteArray paddedDigest(const QByteArray &data)
{
    // A SHA-1 digest is 20 bytes, so with the 15-byte prefix digestInfo is 35 bytes long.
    const QByteArray digestInfo =
        QByteArray::fromHex("3021300906052B0E03021A05000414") + QCryptographicHash::hash(data, QCryptographicHash::Sha1);
    // The block is 00 01, a run of FF bytes, one zero byte and then digestInfo, 256 bytes in all:
    // 256 − 3 − 35 = 218 FF bytes.
    return QByteArray::fromHex("0001") + QByteArray(256 - 3 - digestInfo.size(), '\xFF') + '\0' + digestInfo;
}

// The key's text with its public exponent written anew: the DER text of a
// 2048-bit key ends in the exponent's INTEGER (020103 for 3).
QString withExponent(const QString &keyHex, const QString &exponentInteger)
{
    // The pattern is anchored at the end, so only the trailing exponent INTEGER is rewritten even
    // if 020103 also occurs earlier. A key that does not end in it comes back unchanged.
    return QString(keyHex).replace(QRegularExpression("020103$"), exponentInteger);
}

// A signature s with s² = the padded digest of data modulo the key's modulus,
// made with the key's primes (empty when the digest is no square modulo
// both): what verifies when the key's exponent is written as 2.
QByteArray squareRootSignature(const FeedKey &key, const QByteArray &data)
{
    BIGNUM *p = nullptr, *q = nullptr;
    // p and q receive new BIGNUMs copied out of the key and are freed at the end.
    EVP_PKEY_get_bn_param(key.Key(), OSSL_PKEY_PARAM_RSA_FACTOR1, &p);
    EVP_PKEY_get_bn_param(key.Key(), OSSL_PKEY_PARAM_RSA_FACTOR2, &q);
    BN_CTX *context = BN_CTX_new();
    const QByteArray padded = paddedDigest(data);
    BIGNUM *m = BN_bin2bn(reinterpret_cast<const unsigned char *>(padded.constData()), int(padded.size()), nullptr);
    // BN_mod_sqrt returns null when m has no square root modulo that prime, and the signature
    // needs roots modulo both primes.
    BIGNUM *rootP = BN_mod_sqrt(nullptr, m, p, context);
    BIGNUM *rootQ = BN_mod_sqrt(nullptr, m, q, context);
    QByteArray signature;
    if (rootP && rootQ) {
        // s = rootP + p * ((rootQ - rootP) / p mod q), then checked.
        BIGNUM *s = BN_mod_inverse(nullptr, p, q, context);
        BIGNUM *n = BN_new(), *square = BN_new(), *t = BN_new();
        BN_mod_sub(t, rootQ, rootP, q, context);
        BN_mod_mul(t, t, s, q, context);
        BN_mul(s, t, p, context);
        BN_add(s, s, rootP);
        BN_mul(n, p, q, context);
        BN_mod_sqr(square, s, n, context);
        // The square is compared with m before use, so a combination that does not give m back
        // leaves the signature empty.
        if (BN_cmp(square, m) == 0) {
            signature.resize(256);
            // BN_bn2binpad left-pads with zero bytes up to 256, the byte length of a 2048-bit
            // modulus.
            BN_bn2binpad(s, reinterpret_cast<unsigned char *>(signature.data()), 256);
        }
        BN_free(s);
        BN_free(n);
        BN_free(square);
        BN_free(t);
    }
    // BN_free ignores null, so roots that were not found need no separate check.
    BN_free(rootP);
    BN_free(rootQ);
    BN_free(m);
    BN_free(p);
    BN_free(q);
    BN_CTX_free(context);
    return signature;
}

// A feed reply that cannot be read whole is a transfer failure, not a
// packet: a body that does not decode as its Content-Encoding says and one
// cut off before its announced length fail each attempt with their reason
// until the user gives up.
TEST_F(Checker, AFeedThatDoesNotArriveWholeFailsEachAttempt)
{
    // One packet is signed once and served by each case.
    const QByteArray packet = feed.SignedPacket(feedOf({record("1.1.0")}));
    const struct
    {
        const char *what;
        bool gzip;
        qint64 cutAfter;
    } cases[] = {
        {"not the gzip it claims to be", true, -1},
        {"cut off", false, 100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own server, so the gzip header or cut set for one case does not reach
        // the other.
        LocalUrlServer server(true);
        server.Serve(FeedPath, packet, "text/plain");
        if (c.gzip)
            server.SetHeader(FeedPath, "Content-Encoding", "gzip");
        if (c.cutAfter >= 0)
            server.Cut(FeedPath, c.cutAfter, false);
        boxes.clear();
        // One retry and then Later give two dialogs and two requests.
        answers = {MessageDialog::Button::Action}; // "Try Again" once, then "Later"
        const auto checker = NewChecker();
        checker->UpdateURL = server.Url(FeedPath);
        EXPECT_EQ(Check(checker), UpdateChecker::CheckFailed);
        ASSERT_EQ(boxes.size(), 2);
        ASSERT_TRUE(checker->LastError);
        for (const MessageDialog::Box &box : boxes) {
            EXPECT_FALSE(box.explanation.isEmpty());
            // Each explanation is the transfer error itself and never the marker message, so the
            // body was not judged as a packet.
            EXPECT_NE(box.explanation, "The update packet signature marker was incorrect.");
            EXPECT_EQ(box.explanation, checker->LastError->message);
        }
        EXPECT_EQ(server.Requests().size(), 2);
        EXPECT_TRUE(offers.isEmpty());

        // The waiting check raises it to its caller. Its socket without
        // redirects asks for no encoding and takes the body as it was sent,
        // so only a cut-off body fails there.
        for (const bool redirects : {false, true}) {
            if (c.gzip && !redirects)
                continue;
            checker->AllowRedirection = redirects;
            EXPECT_THROW(checker->Execute(), RuvoException) << redirects;
        }
        EXPECT_TRUE(offers.isEmpty());
    }
}

// The waiting check reads the feed within the same bound as the check that
// does not wait, whichever socket it takes: a signed feed beyond it is never
// read whole, let alone offered.
TEST_F(Checker, TheWaitingCheckReadsTheFeedWithinItsBound)
{
    // 5 Mi characters of padding in the release notes push the signed feed past the 4 MiB bound
    // for either socket.
    const QString padding = QString(5 * 1024 * 1024, QLatin1Char('x'));
    ServeSigned(feedOf({record("1.1.0", QStringLiteral(R"("ReleaseNotes": "%1")").arg(padding))}));
    const auto checker = NewChecker();
    for (const bool redirects : {false, true}) {
        checker->AllowRedirection = redirects;
        EXPECT_THROW(checker->Execute(), RuvoException) << redirects;
    }
    // With no answers scripted, the first dialog answers Later, so one explanation is expected.
    EXPECT_EQ(Check(checker), UpdateChecker::CheckFailed);
    EXPECT_EQ(Explanations(), QStringList{"The server sent more than the 4 MiB allowed for this transfer."});
    EXPECT_TRUE(offers.isEmpty());
}

// The configured key is the whole DER text of an RSA key of at least 2048
// bits with an odd exponent of at least 3; both usual forms (exponent 3:
// 584 characters, 65537: 588) verify.
TEST_F(Checker, OnlyAWholeRSAKeyOfAtLeast2048BitsVerifies)
{
    // Two 2048-bit keys with exponents 3 and 65537, and one 1024-bit key with 65537.
    const FeedKey exponent3(2048, 3), exponent65537(2048, 65537), small(1024, 65537);
    ASSERT_EQ(exponent3.PublicKeyHex().size(), 584);
    ASSERT_EQ(exponent65537.PublicKeyHex().size(), 588);
    // The key the product is built with has the frame of the 584-character
    // case: the same structure, modulus length and exponent 3.
    const QString configured = Config::Defaults().updatePublicKey;
    // The configured key is compared only on its first 66 characters and its final exponent text,
    // which fix its shape without tying the test to a modulus.
    EXPECT_EQ(configured.left(66), exponent3.PublicKeyHex().left(66));
    EXPECT_TRUE(configured.endsWith("020103"));

    const QByteArray data = feedOf({record("1.1.0")});
    // With exponent 1 the padded digest is its own "signature": anyone can
    // make it for any data.
    const QByteArray forged = "RUVO " + paddedDigest(data).toHex().toUpper() + "\n" + data;
    // With exponent 2 only some digests have a square root; the data's
    // trailing blanks change the digest until one has.
    QByteArray squareData = data, squareRoot;
    // At most 64 blanks are tried. A root is needed modulo both primes, which holds for roughly a
    // quarter of values, so the loop seldom runs long.
    while (squareRoot.isEmpty() && squareData.size() < data.size() + 64) {
        squareData += ' ';
        squareRoot = squareRootSignature(exponent3, squareData);
    }
    ASSERT_FALSE(squareRoot.isEmpty());
    // The root is written as upper-case hex after the marker, in the same layout as the forged
    // packet.
    const QByteArray rooted = "RUVO " + squareRoot.toHex().toUpper() + "\n" + squareData;

    const QString badSignature = "The RSA signature of the update packet cannot be verified.";
    // Blanks around a key are accepted. Trailing bytes after the key, a 1024-bit key, and
    // exponents 1 or 2 must fail with the signature explanation.
    const struct
    {
        const char *what;
        QString key;
        QByteArray packet;
        UpdateChecker::ResultType result;
    } cases[] = {
        {"584 characters", exponent3.PublicKeyHex(), exponent3.SignedPacket(data), UpdateChecker::NewerOffered},
        {"588 characters", exponent65537.PublicKeyHex(), exponent65537.SignedPacket(data), UpdateChecker::NewerOffered},
        {"588 characters with blanks around", "  " + exponent65537.PublicKeyHex() + "\n", exponent65537.SignedPacket(data),
         UpdateChecker::NewerOffered},
        {"588 characters followed by DEADBEEF", exponent65537.PublicKeyHex() + "DEADBEEF", exponent65537.SignedPacket(data),
         UpdateChecker::CheckFailed},
        {"584 characters followed by 00", exponent3.PublicKeyHex() + "00", exponent3.SignedPacket(data), UpdateChecker::CheckFailed},
        {"a 1024-bit key", small.PublicKeyHex(), small.SignedPacket(data), UpdateChecker::CheckFailed},
        {"exponent 1 and the padded digest as signature", withExponent(exponent3.PublicKeyHex(), "020101"), forged,
         UpdateChecker::CheckFailed},
        {"exponent 2 and a square root as signature", withExponent(exponent3.PublicKeyHex(), "020102"), rooted,
         UpdateChecker::CheckFailed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        Serve(c.packet);
        const auto checker = NewChecker();
        // The row's key replaces the fixture's key on this checker only; the row's packet is
        // signed or forged to match it.
        checker->ServerPublicRSAKey = c.key;
        EXPECT_EQ(Check(checker), c.result);
        // Every failing row fails at signature verification, so its one explanation is
        // badSignature.
        EXPECT_EQ(Explanations(), c.result == UpdateChecker::CheckFailed ? QStringList{badSignature} : QStringList{});
    }
}

TEST_F(Checker, TheWaitingCheckFollowsARedirectedFeedOnlyWhenAllowed)
{
    ServeSigned(feedOf({record("1.1")}));
    web.Redirect("/moved.json", web.Url(FeedPath));
    web.Redirect("/insecure.json", web.Url(FeedPath).replace("https://", "http://"));
    const auto checker = NewChecker();
    checker->UpdateURL = web.Url("/moved.json");

    // With redirection not allowed there is one request, the redirect itself, and no offer.
    checker->Execute();
    EXPECT_EQ(checker->Result(), UpdateChecker::FeedRedirected);
    EXPECT_EQ(web.Requests().size(), 1);
    EXPECT_TRUE(offers.isEmpty());

    checker->AllowRedirection = true;
    // With redirection allowed there are two more requests, the redirect and its target.
    checker->Execute();
    EXPECT_EQ(checker->Result(), UpdateChecker::NewerOffered);
    EXPECT_EQ(web.Requests().size(), 3);
    EXPECT_EQ(offers, QStringList{"1.1"});

    // Allowed redirections still go to https only.
    checker->UpdateURL = web.Url("/insecure.json");
    EXPECT_THROW(checker->Execute(), RuvoException);
    EXPECT_EQ(web.Requests().size(), 4);
    EXPECT_TRUE(boxes.isEmpty());
}

} // namespace
