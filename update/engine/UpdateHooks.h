#pragma once

#include <QString>

namespace Ruvo {

// Start-up's update check: a checker with the configured feed address and
// public key, checking in the background. What earlier runs left in the
// temporary folder (removals cut short, working folders no running
// application holds) is removed meanwhile, on a worker.
void StartUpdateCheck(const QString &preferencesFolder, const QString &fileName);

// Registers the update check with start-up and the installer with the close
// handler (the application object knows neither directly).
void RegisterUpdateHooks();

} // namespace Ruvo
