/*
 * Runs one file operation inside an exception boundary and turns its failures into messages: run's
 * result passes through, an OS exception with a listed error number shows its own message with the
 * file's name, and any other OS or business exception shows the handler's message.
 */
#include "FileBoundary.h"

#include "core/Messages.h"
#include "service/RequestException.h"

bool FileBoundary(const QString &name, bool *refresh, const std::function<bool()> &run)
{
    CExceptHandler handler;
    try {
        return run();
    } catch (const CBizOsException &e) {
        if (refresh)
            *refresh = true;
        switch (e.errorNumber()) {
        case OsError::SharingViolation:
            ShowErrorMessage(18327, name);
            return false;
        case OsError::FileNotFound:
            ShowErrorMessage(18326, name);
            return false;
        case OsError::LockViolation:
            ShowErrorMessage(90002, name);
            return false;
        case OsError::NotOwner:
            // NotOwner also passes the exception's path to its message.
            ShowErrorMessage(90022, name, e.path());
            return false;
        default:
            handler.Set(e);
        }
    } catch (const CBizException &e) {
        if (refresh)
            *refresh = true;
        handler.Set(e);
    }
    handler.ShowError();
    return false;
}
