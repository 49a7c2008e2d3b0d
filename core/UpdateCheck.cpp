/*
 * Keeps two process-wide callbacks in function-local statics and forwards Start and Install to
 * them; an empty callback makes the call do nothing.
 */
#include "core/UpdateCheck.h"

namespace {
UpdateCheck::Starter &starter()
{
    static UpdateCheck::Starter current;
    return current;
}
UpdateCheck::Installer &installer()
{
    static UpdateCheck::Installer current;
    return current;
}
} // namespace

void UpdateCheck::SetStarter(Starter newStarter)
{
    starter() = std::move(newStarter);
}

void UpdateCheck::Start(const QString &preferencesFolder, const QString &preferencesFileName)
{
    if (starter())
        starter()(preferencesFolder, preferencesFileName);
}

void UpdateCheck::SetInstaller(Installer newInstaller)
{
    installer() = std::move(newInstaller);
}

void UpdateCheck::Install(const std::shared_ptr<Ruvo::UpdateInitiater> &prepared)
{
    // A null prepared update also does nothing.
    if (prepared && installer())
        installer()(prepared);
}
