// dev-service: the development stand-in for the remote service.
//
//   dev-service serve --data DIR [--port 8080] [--host 127.0.0.1]
//   dev-service add-screen KEY WIDTH HEIGHT --data DIR [--name NAME]
//   dev-service set-profile EMAIL --data DIR [--nom N] [--prenom P] [--weatherapi KEY]
//   dev-service outbox --data DIR
//   dev-service accounts --data DIR
//   dev-service screens --data DIR
//   dev-service update-key --data DIR
//   dev-service publish-update VERSION ARCHIVE --data DIR [--executable kelvora] [--app-name Kelvora]
//                              [--minimum VERSION] [--notes HTML] [--base https://localhost:8080]
//   dev-service unpublish-update --data DIR

#include "tools/dev-service/DevService.h"
#include "tools/dev-service/DevUpdateFeed.h"

#include <QCoreApplication>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <pthread.h>

namespace {

// Prints the command summary to stderr; exit status 2 marks a usage error, distinct from the
// status 1 that the commands use for failures.
int usage()
{
    std::fprintf(stderr,
                 "usage:\n"
                 "  dev-service serve --data DIR [--port 8080] [--host 127.0.0.1]\n"
                 "  dev-service add-screen KEY WIDTH HEIGHT --data DIR [--name NAME]\n"
                 "  dev-service set-profile EMAIL --data DIR [--nom N] [--prenom P] [--weatherapi KEY]\n"
                 "  dev-service outbox --data DIR\n"
                 "  dev-service accounts --data DIR\n"
                 "  dev-service screens --data DIR\n"
                 "  dev-service update-key --data DIR\n"
                 "  dev-service publish-update VERSION ARCHIVE --data DIR [--executable kelvora] [--app-name Kelvora]\n"
                 "                             [--minimum VERSION] [--notes HTML] [--base https://localhost:8080]\n"
                 "  dev-service unpublish-update --data DIR\n");
    return 2;
}

// Writes the text as UTF-8 followed by a single newline to stdout.
void print(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
}

// Splits "--name value" options from the positional arguments.
bool parse(const QStringList &arguments, QStringList *positional, QHash<QString, QString> *options)
{
    // Every argument starting with "--" consumes the next one as its value, even if that one also
    // starts with "--"; a trailing option with no value fails the whole parse. A repeated option
    // keeps its last value, since QHash::insert replaces.
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument.startsWith(QStringLiteral("--"))) {
            if (i + 1 >= arguments.size())
                return false;
            options->insert(argument.mid(2), arguments.at(++i));
        } else {
            positional->append(argument);
        }
    }
    return true;
}

// Accepts only whole numbers above zero: "0", "-5", "80x" and "" all fail, so ports, widths and
// heights can't be zero or negative.
bool number(const QString &text, qint64 *out)
{
    bool ok = false;
    *out = text.toLongLong(&ok);
    return ok && *out > 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The program name is dropped; the first remaining argument is the command and the rest go to
    // parse.
    QStringList arguments = app.arguments().mid(1);
    if (arguments.isEmpty())
        return usage();
    const QString command = arguments.takeFirst();
    QStringList positional;
    QHash<QString, QString> options;
    // Every command requires --data, including commands that turn out to be unknown.
    if (!parse(arguments, &positional, &options) || !options.contains(QStringLiteral("data")))
        return usage();

    const QString data = options.value(QStringLiteral("data"));
    QString error;

    // The development update feed: nothing is served until a release is
    // published; a build trusts it when configured with the printed key
    // (-DKELVORA_UPDATE_PUBLIC_KEY=...).
    const DevUpdateFeed feed(data);
    // Feed commands are handled before DevService is built, so they touch only the key and feed
    // files in the data folder, not the store.
    if (command == QLatin1String("update-key")) {
        const QString key = feed.PublicKeyHex(&error);
        if (key.isEmpty()) {
            std::fprintf(stderr, "dev-service: %s\n", error.toUtf8().constData());
            return 1;
        }
        print(key);
        return 0;
    }
    if (command == QLatin1String("publish-update")) {
        if (positional.size() != 2)
            return usage();
        DevUpdateFeed::Release release;
        release.version = positional.at(0);
        release.archive = positional.at(1);
        release.executable = options.value(QStringLiteral("executable"), release.executable);
        release.appName = options.value(QStringLiteral("app-name"), release.appName);
        release.minimumRequired = options.value(QStringLiteral("minimum"));
        release.notes = options.value(QStringLiteral("notes"));
        release.baseUrl = options.value(QStringLiteral("base"), release.baseUrl);
        if (!feed.Publish(release, &error)) {
            std::fprintf(stderr, "dev-service: %s\n", error.toUtf8().constData());
            return 1;
        }
        print(QStringLiteral("Update %1 published at %2%3%4").arg(release.version, release.baseUrl, DevUpdateFeed::UrlPrefix,
                                                                  DevUpdateFeed::FeedFileName));
        return 0;
    }
    if (command == QLatin1String("unpublish-update")) {
        if (!feed.Unpublish(&error)) {
            std::fprintf(stderr, "dev-service: %s\n", error.toUtf8().constData());
            return 1;
        }
        print(QStringLiteral("Update feed withdrawn"));
        return 0;
    }

    DevService service(data);

    if (command == QLatin1String("serve")) {
        qint64 port = 8080;
        // A port option that is not a positive whole number is a usage error; without the option,
        // 8080 is used.
        if (options.contains(QStringLiteral("port")) && !number(options.value(QStringLiteral("port")), &port))
            return usage();
        // Signals are taken by sigwait below, not by the server threads.
        sigset_t stopSignals;
        sigemptyset(&stopSignals);
        sigaddset(&stopSignals, SIGINT);
        sigaddset(&stopSignals, SIGTERM);
        // The mask is set before Start so that threads created afterwards inherit SIGINT and
        // SIGTERM blocked, leaving the sigwait on this thread as the only receiver.
        pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
        const QString host = options.value(QStringLiteral("host"), QStringLiteral("127.0.0.1"));
        service.KeepRequestLog(false); // nothing reads it here
        if (!service.Start(host, int(port), &error)) {
            std::fprintf(stderr, "dev-service: %s\n", error.toUtf8().constData());
            return 1;
        }
        print(QStringLiteral("Serving %1 (CA: %2, mail outbox: %3)")
                  .arg(service.BaseUrl(), service.CaFile(), service.Store().OutboxFile()));
        std::fflush(stdout);
        int received = 0;
        // The main thread sleeps here until one of the two signals arrives, then stops the service
        // and exits with 0.
        sigwait(&stopSignals, &received);
        service.Stop();
        return 0;
    }

    // The remaining commands read or write the store directly, so it is opened only on this path.
    if (!service.Store().Open(&error)) {
        std::fprintf(stderr, "dev-service: %s\n", error.toUtf8().constData());
        return 1;
    }

    if (command == QLatin1String("add-screen")) {
        qint64 width = 0, height = 0;
        // KEY must be non-empty, and WIDTH and HEIGHT must be positive whole numbers.
        if (positional.size() != 3 || positional.at(0).isEmpty() || !number(positional.at(1), &width)
            || !number(positional.at(2), &height))
            return usage();
        const qint64 id = service.Store().AddScreen(positional.at(0), width, height,
                                                    options.value(QStringLiteral("name")));
        // An id of 0 from AddScreen is treated as a failed registration.
        if (!id) {
            std::fprintf(stderr, "dev-service: could not register the screen\n");
            return 1;
        }
        print(QStringLiteral("Screen %1 registered with id %2 (%3 x %4)").arg(positional.at(0)).arg(id).arg(width).arg(height));
        return 0;
    }

    if (command == QLatin1String("set-profile")) {
        if (positional.size() != 1)
            return usage();
        const QString email = positional.first();
        // AccountId gives 0 for an unknown email; an empty account object is then reported as no
        // account.
        const QJsonObject account = service.Store().Account(service.Store().AccountId(email));
        if (account.isEmpty()) {
            std::fprintf(stderr, "dev-service: no account for %s\n", email.toUtf8().constData());
            return 1;
        }
        // Each profile field takes the option when it is given and otherwise the account's stored
        // value, so set-profile changes only the fields named on the command line.
        const auto value = [&](const char *key) {
            return options.value(QLatin1String(key), account.value(QLatin1String(key)).toString());
        };
        service.Store().SetProfile(email, value("nom"), value("prenom"), value("weatherapi"));
        print(QStringLiteral("Profile of %1 updated").arg(email));
        return 0;
    }

    if (command == QLatin1String("outbox")) {
        // Each mail prints a header line "#id created to recipient: subject", then its body and a
        // blank line.
        for (const DevServiceStore::Mail &mail : service.Store().Outbox())
            print(QStringLiteral("#%1 %2 to %3: %4\n%5\n").arg(mail.id).arg(mail.created, mail.recipient, mail.subject, mail.body));
        return 0;
    }

    if (command == QLatin1String("accounts")) {
        // One line per account: id, email, prenom, then nom.
        for (const QJsonObject &account : service.Store().Accounts())
            print(QStringLiteral("%1 %2 %3 %4").arg(account.value("id").toInteger()).arg(account.value("email").toString(),
                  account.value("prenom").toString(), account.value("nom").toString()));
        return 0;
    }

    if (command == QLatin1String("screens")) {
        for (const QJsonObject &screen : service.Store().Screens())
            print(QStringLiteral("%1 %2 %3x%4 project %5 %6").arg(screen.value("id").toInteger())
                      .arg(screen.value("uniquekey").toString())
                      .arg(screen.value("width").toInteger()).arg(screen.value("height").toInteger())
                      .arg(screen.value("project").toInteger()).arg(screen.value("name").toString()));
        return 0;
    }

    // Any other command reaches this point after the store was opened, and gets the usage text.
    return usage();
}
