#include "core/UpdateCheck.h"

namespace {
UpdateCheck::Starter &starter()
{
    static UpdateCheck::Starter current;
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
