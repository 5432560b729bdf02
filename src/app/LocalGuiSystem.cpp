#include "LocalGuiSystem.h"

#include "FileBoundary.h"

#include "account/LoginManager.h"
#include "core/ExceptHandler.h"
#include "core/FileStates.h"
#include "core/Messages.h"
#include "files/AppLauncher.h"
#include "files/FileRecord.h"
#include "folders/LocalWorkspaceManager.h"
#include "store/NameCompare.h"

#include <QFileInfo>
#include <QLoggingCategory>

#include <functional>

Q_LOGGING_CATEGORY(lcLocalGui, "velquor.system.offline")

namespace {

constexpr int kMayNotOpen = 18333;
constexpr int kCopyDamaged = 90025; // the cached copy differs from what was received
constexpr int kViewOnly = 18250;

} // namespace

CLocalGuiSystem::CLocalGuiSystem(CMainSystem *mainSystem, const SManagerFactory &factory)
    : CLocalSystem(mainSystem, factory)
{}

CLocalGuiSystem::~CLocalGuiSystem() = default;

bool CLocalGuiSystem::LoadFileList(qint32 folderId, const SFileListPage &page)
{
    m_view = {};
    const bool ok = CLocalSystem::LoadFileList(folderId, page);
    if (ok)
        m_view = {true, folderId, false};
    return ok;
}

bool CLocalGuiSystem::LoadView(qint32 folderId, bool subtree, bool reloadFolders)
{
    if (reloadFolders && !ReloadFolders())
        return false;
    CLocalFileManager *cache = localFiles();
    if (!cache)
        return false;
    m_view = {};
    // Online the scan would compare with the service's records; offline it only reads.
    const bool verify = m_sharedSystem != nullptr;
    const bool ok = Forward(*cache, [&](CLocalFileManager &m) {
        qint32 id = folderId;
        return m.LoadList(id, subtree, verify);
    });
    if (ok)
        m_view = {true, folderId, subtree};
    return ok;
}

bool CLocalGuiSystem::MatchesSearch(const QString &name, const QString &pattern)
{
    // Offline searches find what the service's would.
    return MatchesNamePattern(name, pattern);
}

bool CLocalGuiSystem::MayOpenType(const CFileRecord &file)
{
    return !file.IsFolderEntry() && !file.viewOnlyType;
}

bool CLocalGuiSystem::HasLocalCopy(const CFileRecord &file) const
{
    const auto *local = dynamic_cast<const CLocalFileRecord *>(&file);
    return local && !local->IsFolderEntry() && !local->storedPath.isEmpty()
           && QFileInfo(local->storedPath).isFile();
}

bool CLocalGuiSystem::ConfirmOpen(const CFileRecord &file)
{
    // A type that is never opened is refused before anything is promised about it.
    if (!MayOpenType(file)) {
        ShowInfoMessage(kMayNotOpen);
        return false;
    }
    if (!file.lockedByMe)
        ShowInfoMessage(kViewOnly);
    return true;
}

bool CLocalGuiSystem::OpenLocalFile(qint32 folderId, const QString &name, bool *refresh)
{
    if (refresh)
        *refresh = false;
    CLocalFileManager *cache = localFiles();
    if (!cache)
        return false;
    QString path;
    QString unsentCopy;
    bool damaged = false;
    const bool ok = FileBoundary(name, refresh, [&] {
        return Forward(*cache, [&](CLocalFileManager &m) {
            const CLocalFileRecord *record = m.FindLocal(folderId, name);
            const bool editing = record && record->lockedByMe;
            // A cached copy that is no longer what was received would be taken for the
            // document: it is not opened (online, the open fetches it again).
            if (!editing && m.CacheCopyDamaged(folderId, name)) {
                damaged = true;
                return false;
            }
            if (!m.OpenPath(folderId, name, editing, &path))
                return false;
            // The working copy the edit goes on in; gone (the application deleted it, or it
            // was never made here), it is made again from the edit copy.
            if (editing && path == m.WorkingCopyPath(folderId, name) && !QFileInfo::exists(path))
                return m.PrepareWorkingCopy(folderId, name, &path, &unsentCopy);
            return true;
        });
    });
    if (damaged)
        ShowWarningMessage(kCopyDamaged, name);
    if (!ok)
        return false;
    if (!unsentCopy.isEmpty())
        ShowInfoMessage(90001, name, unsentCopy);
    const int code = LaunchFile(path, nullptr, nullptr, progress());
    if (code <= 32) {
        qCInfo(lcLocalGui) << "the application did not start, code" << code;
        ShowInfoMessage(kMayNotOpen);
        return false;
    }
    if (refresh)
        *refresh = true;
    return true;
}

bool CLocalGuiSystem::DeleteLocalFile(qint32 folderId, const QString &name, bool *refresh)
{
    if (refresh)
        *refresh = false;
    CLocalFileManager *cache = localFiles();
    if (!cache)
        return false;
    const bool ok = FileBoundary(name, refresh, [&] {
        return Forward(*cache, [&](CLocalFileManager &m) {
            const CLocalFileRecord *record = m.FindLocal(folderId, name);
            if (!record)
                throw CBizOsException(OsError::FileNotFound, name);
            // An edit not sent yet is the user's work: the delete of its copy would leave the
            // service's lock with nothing to send.
            if (record->lockedByMe || m.guard().Unsent(folderId, name))
                throw CBizOsException(OsError::LockViolation, name);
            if (IsFileInUse(record->storedPath))
                throw CBizOsException(OsError::SharingViolation, name);
            return m.DeleteLocal(folderId, name);
        });
    });
    if (ok && refresh)
        *refresh = true;
    return ok;
}

QList<SUnsentFile> CLocalGuiSystem::ListUnsent()
{
    CLocalFileManager *cache = localFiles();
    return cache ? cache->ListUnsent(true) : QList<SUnsentFile>();
}

QList<SUnsentFile> CLocalGuiSystem::UnsentInUse()
{
    QList<SUnsentFile> held;
    for (const SUnsentFile &file : ListUnsent()) {
        if (file.inUse)
            held << file;
    }
    return held;
}

void CLocalGuiSystem::EndOfflineWork()
{
    m_view = {};
    if (m_loginManager && m_loginManager->IsSignedIn() && !m_loginManager->IsOnline())
        m_loginManager->SignOut();
}
