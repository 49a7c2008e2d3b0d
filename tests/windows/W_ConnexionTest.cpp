/*
 * Drives the sign-in window against a test service. The press helper fills the email and password
 * fields, clicks a button found by its object name and returns the message label's text. Faults
 * decide which branch the window takes: HTTP status, error values and delays set on the service,
 * or a closed port or foreign certificate authority set in the configuration. Each case clears its
 * faults afterwards. Other tests check which actions reach the service, what a successful sign-in
 * opens, and the window's layout. The fixture creates one account and opens the local database
 * before the window is shown.
 */
#include "core/App.h"
#include "core/Config.h"
#include "core/MainMenuBar.h"
#include "windows/WC_Logo.h"
#include "tests/support/AppTestEnvironment.h"
#include "tests/support/ServeProcess.h"
#include "tests/support/WidgetLookup.h"
#include "windows/W_Connexion.h"
#include "windows/W_Project.h"
#include "tools/dev-service/CertificateAuthority.h"
#include "tools/dev-service/DevServiceStore.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

namespace {

class W_ConnexionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Only this account exists; the other addresses used below have none.
        env.Service().CreateAccount(QStringLiteral("ann@example.com"), QStringLiteral("s3cret"));
        // A fatal failure here ends SetUp, and gtest then skips the test body.
        ASSERT_TRUE(env.OpenLocalDatabase());
        window = W_Connexion::Show();
    }

    // Fills the fields, presses the button and returns the message.
    QString press(const char *button, const QString &email, const QString &password = {})
    {
        window->tf_email->setText(email);
        window->tf_password->setText(password);
        // The button is looked up by object name, so the case tables can name it as text.
        QTest::mouseClick(WidgetLookup::Find<QPushButton>(window, button), Qt::LeftButton);
        return window->l_message->text();
    }

    AppTestEnvironment env;
    W_Connexion *window = nullptr;
};

TEST_F(W_ConnexionTest, EveryCaseShowsItsMessage)
{
    // The same text is expected for an unknown account and for a failing existence check.
    const QString noAccount =
        QStringLiteral("No account associated with the email address. please create a new account");
    // Each case gives the button, the typed texts, an optional fault set before the press, and the
    // expected message. The cases show the order of checks. An empty email is reported first, then
    // an empty password, then an invalid email, so "not an address" with no password reports the
    // password. A leading space makes an address invalid. A failing ExistProfil reads as no
    // account. Create and reset ignore the password field.
    const struct
    {
        const char *button;
        QString email;
        QString password;
        std::function<void(TestDevService &)> arrange;
        QString expected;
    } cases[] = {
        {"pb_connect", {}, {}, {}, QStringLiteral("Email can't be empty")},
        {"pb_connect", QStringLiteral("not an address"), {}, {}, QStringLiteral("Password can't be empty")},
        {"pb_connect", QStringLiteral("   "), QStringLiteral("pw"), {}, QStringLiteral("Email is not valid")},
        {"pb_connect", QStringLiteral(" ann@example.com"), QStringLiteral("s3cret"), {},
         QStringLiteral("Email is not valid")},
        {"pb_connect", QStringLiteral("bob@example.com"), QStringLiteral("pw"), {}, noAccount},
        {"pb_connect", QStringLiteral("ann@example.com"), QStringLiteral("s3cret"),
         [](TestDevService &s) { s.SetStatusFault(QStringLiteral("ExistProfil"), 500); }, noAccount},
        {"pb_connect", QStringLiteral("ann@example.com"), QStringLiteral("wrong"), {},
         QStringLiteral("Email/password invalid")},
        {"pb_create", {}, {}, {}, QStringLiteral("Email can't be empty")},
        {"pb_create", QStringLiteral("   "), {}, {}, QStringLiteral("Email is not valid")},
        {"pb_create", QStringLiteral("ann@example.com"), {}, {},
         QStringLiteral("Account already exists with this email address")},
        {"pb_create", QStringLiteral("bob@example.com"), {}, {},
         QStringLiteral("Email was send to bob@example.com with your password")},
        {"pb_create", QStringLiteral("carl@example.com"), {},
         [](TestDevService &s) { s.SetErrorFault(QStringLiteral("SetProfil"), 1); }, QStringLiteral("Error")},
        {"pb_reset", {}, {}, {}, QStringLiteral("Email can't be empty")},
        {"pb_reset", QStringLiteral("ann@example.com"), {}, {},
         QStringLiteral("Email was send to ann@example.com with your new password")},
        {"pb_reset", QStringLiteral("ann@example.com"), {},
         [](TestDevService &s) { s.SetStatusFault(QStringLiteral("SetProfil"), 503); }, QStringLiteral("Error")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((QString::fromLatin1(c.button) + QLatin1Char(' ') + c.email).toStdString());
        // Most cases leave arrange empty; only the fault cases call it.
        if (c.arrange)
            c.arrange(env.Service());
        EXPECT_EQ(press(c.button, c.email, c.password), c.expected);
        // The window keeps the typed texts after showing any message.
        EXPECT_EQ(window->tf_email->text(), c.email) << "fields keep their texts";
        // No failed press replaces or closes the window.
        EXPECT_EQ(W_Connexion::Existing(), window);
        // Clearing the faults after each case stops them from reaching the next one.
        env.Service().ClearFaults();
    }
    // None of these presses signed anyone in, and none raised a message box.
    EXPECT_EQ(App::UserID, 0u);
    EXPECT_TRUE(env.Boxes.isEmpty());
}

// The service cannot be reached in three ways; each button then says so
// instead of answering for the service, press after press, and signs in
// once the service answers again.
TEST_F(W_ConnexionTest, AServiceThatCannotBeReachedIsReportedAsSuch)
{
    const QString unreachable =
        QStringLiteral("The Kelvora service cannot be reached. Check your connection and try again later.");
    // The reachable configuration is kept so it can be restored after each fault.
    const Config::Values reachable = Config::Current();
    QTemporaryDir otherCaFolder;
    // A second certificate authority in its own folder; pointing the client at its bundle stands
    // for an untrusted certificate.
    CertificateAuthority otherCa(otherCaFolder.path());
    ASSERT_TRUE(otherCa.Ensure());

    const struct
    {
        const char *what;
        std::function<void()> arrange;
    } faults[] = {
        {"nothing listens",
         [&] {
             Config::Values values = reachable;
             // ClosedPortUrl gives an address where nothing accepts connections.
             values.serviceUrl = TestDevService::ClosedPortUrl();
             Config::OverrideForTests(values);
         }},
        {"no reply before the time-out",
         [&] {
             // The client gives up after 300 ms while every action ("*") is delayed by 2000 ms, so
             // every request times out.
             env.Service().SetClientTimeout(300);
             env.Service().SetDelayFault(QStringLiteral("*"), 2000);
         }},
        {"the certificate is not trusted",
         [&] {
             Config::Values values = reachable;
             values.caBundle = otherCa.CaFile();
             Config::OverrideForTests(values);
         }},
    };
    for (const auto &fault : faults) {
        SCOPED_TRACE(fault.what);
        fault.arrange();
        // Connect twice (the user retries), then the other two buttons.
        EXPECT_EQ(press("pb_connect", QStringLiteral("ann@example.com"), QStringLiteral("s3cret")), unreachable);
        EXPECT_EQ(press("pb_connect", QStringLiteral("ann@example.com"), QStringLiteral("s3cret")), unreachable);
        EXPECT_EQ(press("pb_create", QStringLiteral("bob@example.com")), unreachable);
        EXPECT_EQ(press("pb_reset", QStringLiteral("ann@example.com")), unreachable);
        // Restores the configuration, turns the client time-out off (0) and clears the faults,
        // both for the next fault and for the checks after the loop.
        Config::OverrideForTests(reachable);
        env.Service().SetClientTimeout(0);
        env.Service().ClearFaults();
    }
    EXPECT_EQ(App::UserID, 0u);
    // Nothing was created while the service seemed away.
    EXPECT_EQ(env.Service().Store().AccountId(QStringLiteral("bob@example.com")), 0);

    // Back again: the service's own answers show as before.
    EXPECT_EQ(press("pb_connect", QStringLiteral("ann@example.com"), QStringLiteral("wrong")),
              QStringLiteral("Email/password invalid"));
    // The right password now signs in: the user id is set and the project list is shown.
    press("pb_connect", QStringLiteral("ann@example.com"), QStringLiteral("s3cret"));
    EXPECT_NE(App::UserID, 0u);
    EXPECT_NE(W_Project::Existing(), nullptr);
    EXPECT_TRUE(env.Boxes.isEmpty());
}

// The road of the report: an account made through the window on the real
// service process, the service stopped, Connect and "Create my account"
// pressed, then the service started again and the user signed in.
TEST_F(W_ConnexionTest, StoppedServiceProcessIsReportedAndSignInWorksOnceItIsBack)
{
    const QString unreachable =
        QStringLiteral("The Kelvora service cannot be reached. Check your connection and try again later.");
    QTemporaryDir data;
    QString password;
    {
        // The service process lives only in this block; Stop ends it while the window still points
        // at its address.
        ServeProcess serve(QStringLiteral(DEV_SERVICE_BINARY), data.path());
        ASSERT_TRUE(serve.Running()) << serve.Output().toStdString();
        EXPECT_EQ(press("pb_create", QStringLiteral("dora@example.com")),
                  QStringLiteral("Email was send to dora@example.com with your password"));
        ASSERT_TRUE(serve.Stop());
        // Once the process has stopped, the mailed password is read from its folder through the
        // store directly.
        DevServiceStore store(data.path());
        ASSERT_TRUE(store.Open());
        password = store.LastMailedPassword(QStringLiteral("dora@example.com"));
        ASSERT_FALSE(password.isEmpty());

        // Two connect presses, as a user retrying would make.
        for (int attempt = 0; attempt < 2; ++attempt)
            EXPECT_EQ(press("pb_connect", QStringLiteral("dora@example.com"), password), unreachable);
        EXPECT_EQ(press("pb_create", QStringLiteral("dora@example.com")), unreachable);
    }
    // A new process on the same folder serves the account that was created before the stop.
    ServeProcess again(QStringLiteral(DEV_SERVICE_BINARY), data.path());
    ASSERT_TRUE(again.Running()) << again.Output().toStdString();
    press("pb_connect", QStringLiteral("dora@example.com"), password);
    EXPECT_NE(App::UserID, 0u);
    EXPECT_NE(W_Project::Existing(), nullptr);
    // Closing the project list keeps it from staying open into later tests.
    if (W_Project *projects = W_Project::Existing())
        projects->close();
}

TEST_F(W_ConnexionTest, RequestsCarryTheTextsAsTyped)
{
    // The email is sent untrimmed, even when it is only spaces, so the service receives exactly
    // what was typed.
    press("pb_reset", QStringLiteral("   "));
    const QJsonObject reset = env.Service().LastRequest().json;
    EXPECT_EQ(reset.value(QStringLiteral("action")).toString(), QStringLiteral("SetProfil"));
    EXPECT_EQ(reset.value(QStringLiteral("email")).toString(), QStringLiteral("   "));
    EXPECT_EQ(reset.value(QStringLiteral("mode")).toString(), QStringLiteral("password"));

    env.Service().ClearRequests();
    press("pb_create", QStringLiteral("bob@example.com"), QStringLiteral("ignored"));
    // Create first asks whether the profile exists and then creates it; the typed password is not
    // sent.
    EXPECT_EQ(env.Service().Actions(), (QStringList{QStringLiteral("ExistProfil"), QStringLiteral("SetProfil")}));
    const QJsonObject create = env.Service().LastRequest().json;
    EXPECT_EQ(create.value(QStringLiteral("mode")).toString(), QStringLiteral("create"));
    EXPECT_FALSE(create.contains(QStringLiteral("password")));
}

TEST_F(W_ConnexionTest, MessagesArePlainTextAndTheNextPressClearsThem)
{
    // Plain-text format makes the label show markup such as <b> literally instead of rendering it.
    EXPECT_EQ(window->l_message->textFormat(), Qt::PlainText);
    // With this fault on SetProfil, the reset message still contains the typed address, which then
    // shows its tags as text.
    env.Service().SetErrorFault(QStringLiteral("SetProfil"), 0);
    press("pb_reset", QStringLiteral("<b>x</b>@example.com"));
    EXPECT_TRUE(window->l_message->text().contains(QStringLiteral("<b>x</b>")));
    // The next press replaces the earlier message with its own.
    EXPECT_EQ(press("pb_connect", QStringLiteral("ann@example.com")), QStringLiteral("Password can't be empty"));
}

TEST_F(W_ConnexionTest, SignInWithTheMailedPasswordOpensTheProjectList)
{
    EXPECT_EQ(press("pb_create", QStringLiteral("bob@example.com")),
              QStringLiteral("Email was send to bob@example.com with your password"));
    const QString password = env.Service().LastMailedPassword(QStringLiteral("bob@example.com"));
    ASSERT_FALSE(password.isEmpty());
    const qint64 bob = env.Service().Store().AccountId(QStringLiteral("bob@example.com"));
    // One project belongs to this account and one to another id; only the first may appear in the
    // list.
    env.Service().AddProject(bob, QStringLiteral("Lobby"));
    env.Service().AddProject(bob + 1000, QStringLiteral("Someone else's"));
    env.Service().ClearRequests();

    press("pb_connect", QStringLiteral("bob@example.com"), password);
    // Flushing deferred deletes lets the closed sign-in window be deleted, so Existing() returns
    // null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_EQ(W_Connexion::Existing(), nullptr);
    W_Project *projects = W_Project::Existing();
    ASSERT_NE(projects, nullptr);
    EXPECT_TRUE(projects->isVisible());
    EXPECT_EQ(App::UserID, static_cast<quint64>(bob));
    auto *list = WidgetLookup::Find<QTreeWidget>(projects, "lb_project");
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("Lobby"));
    // A sign-in sends exactly these three actions, in this order.
    EXPECT_EQ(env.Service().Actions(),
              (QStringList{QStringLiteral("ExistProfil"), QStringLiteral("GetProfil"), QStringLiteral("ListProject")}));
    // After the sign-in, the local database holds exactly one client row.
    EXPECT_EQ(env.ClientRows().size(), 1);
}

TEST_F(W_ConnexionTest, ExitQuitsWithCodeZero)
{
    // Exit records quit code 0 and hides the window.
    QTest::mouseClick(window->pb_exit, Qt::LeftButton);
    EXPECT_EQ(env.QuitCodes, QList<int>{0});
    EXPECT_FALSE(window->isVisible());
}

TEST_F(W_ConnexionTest, LayoutCarriesTheNamedWidgets)
{
    // Find is called only for its own checks; the names include the logo panel's labels, which are
    // reached through the window.
    for (const char *name : {"WCC_Logo", "Listbox1", "l_titre", "l_email", "tf_email", "l_password", "tf_password",
                             "pb_create", "pb_connect", "l_message", "pb_reset", "pb_exit", "L_Version",
                             "L_VersionStage"})
        WidgetLookup::Find<QWidget>(window, name);
    EXPECT_EQ(window->tf_password->echoMode(), QLineEdit::Password);
    // 40000 characters is more than QLineEdit's default maxLength of 32767, so both fields must
    // accept longer text.
    const QString longText(40000, QLatin1Char('a'));
    for (QLineEdit *field : {window->tf_email, window->tf_password}) {
        field->setText(longText);
        EXPECT_EQ(field->text().size(), longText.size()) << "no length limit";
    }
    // 700 x 400 below the menu bar's strip.
    EXPECT_EQ(window->size(), QSize(700, 400 + MainMenuBar::StripHeight(window)));
    // The logo panel takes the left 230 pixels, just below the menu strip.
    EXPECT_EQ(window->WCC_Logo->geometry(), QRect(0, MainMenuBar::StripHeight(window), 230, 400));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Kelvora"));
    // The title bar offers no close button.
    EXPECT_FALSE(window->windowFlags() & Qt::WindowCloseButtonHint);
}

} // namespace
