#pragma once

#include <QString>

#include <functional>

// Start-up's hand-over to the background update check. The update engine
// registers the check it runs; until one is registered, Start does nothing.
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
};
