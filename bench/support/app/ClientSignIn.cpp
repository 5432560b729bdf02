/*
 * Signs the benchmark's client in as a fixed demo user. It does so either step by step (error
 * reporting, login, shared system start, cache attach, then the tree and type loads) or through
 * the sign-in flow. As a child mode, it saves the first sign-in and prints the client key.
 */
#include "ClientSignIn.h"

#include "account/LoginManager.h"
#include "app/SignInFlow.h"
#include "app/System.h"
#include "files/FileTypeManager.h"
#include "folders/SharedWorkspaceManager.h"

#include <cstdio>

namespace bench {

bool SignInAsYamada(CSystemObjects &systems, bool savePassword)
{
    CSharedSystem *shared = systems.shared();
    // The || chain stops at the first failing step, so a later step never runs after an earlier
    // one has failed.
    if (!systems.main()->StartReportingErrors()
        || !systems.main()->loginManager()->SignIn(QStringLiteral("demo"), QStringLiteral("yamada"),
                                                   QStringLiteral("yamada-pass"), savePassword)
        || !shared->Start())
        return false;
    systems.local()->AttachShared(shared);
    return shared->sharedWorkspaces()->Load() && shared->sharedFileTypes()->Load();
}

bool SignInOnlineAsYamada(CSystemObjects &systems)
{
    if (!systems.main()->StartReportingErrors())
        return false;
    CSignInFlow flow(systems);
    return flow.SignInOnline(SLoginFields{QStringLiteral("demo"), QStringLiteral("yamada"),
                                          QStringLiteral("yamada-pass"), true})
           == 1;
}

int ChildFirstSignIn()
{
    CSystemObjects systems;
    if (!SignInAsYamada(systems) || !systems.main()->loginManager()->SaveSavedLogins())
        return 2;
    std::printf("clientkey %s\n", qPrintable(systems.main()->loginManager()->clientKey()));
    return 0;
}

} // namespace bench
