#include "update/engine/UpdateHooks.h"

#include "core/Config.h"
#include "core/UpdateCheck.h"
#include "update/engine/files/Removals.h"
#include "update/engine/feed/UpdateChecker.h"
#include "update/engine/install/UpdateInitiater.h"

namespace Ruvo {

void StartUpdateCheck(const QString &preferencesFolder, const QString &fileName)
{
    // What an earlier run left, cut short by a crash or a kill, goes on the
    // removals' worker: its removals and its working folders.
    RemoveStaleWorkingFilesLater();
    const auto checker = std::make_shared<UpdateChecker>(preferencesFolder, fileName);
    checker->ServerPublicRSAKey = Config::UpdatePublicKey();
    checker->UpdateURL = Config::UpdateUrl();
    checker->ExecuteAsync();
}

void RegisterUpdateHooks()
{
    UpdateCheck::SetStarter(StartUpdateCheck);
    UpdateCheck::SetInstaller(InstallPreparedUpdate);
}

} // namespace Ruvo
