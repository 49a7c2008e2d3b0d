#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace Ruvo {
class UpdateInitiater;
}

// Start-up's hand-over to the background update check, and the close
// handler's hand-over to the prepared update. The update engine registers
// both; until they are registered, Start and Install do nothing.
class UpdateCheck
{
public:
    // Name of the update checker's preferences file in the application folder.
    static inline const QString PreferencesFileName = QStringLiteral("Ruvo_Preferences");

    using Starter = std::function<void(const QString &preferencesFolder, const QString &preferencesFileName)>;

    // Registers the check (nullptr: none).
    static void SetStarter(Starter starter);
    // Starts the registered check, which must return at once and go on in
    // the background.
    static void Start(const QString &preferencesFolder, const QString &preferencesFileName);

    using Installer = std::function<void(const std::shared_ptr<Ruvo::UpdateInitiater> &prepared)>;
    // Registers what installs a prepared update (nullptr: none).
    static void SetInstaller(Installer installer);
    // Installs the prepared update the user chose; run once by the close
    // handler after the local database has been released.
    static void Install(const std::shared_ptr<Ruvo::UpdateInitiater> &prepared);
};
