/*
 * The file actions of the online view: opening for edit or read-only, sending an edit, force
 * release, what happens to unsent edits at exit, and the lists of unsent files and application
 * choices. Most actions start with Begin, which finds the shared file manager, its local cache and
 * the service's current record, then run the request through FileBoundary and set *refresh so the
 * window reloads. Whether this client holds a lock is judged by comparing the record's lockKey
 * with the login manager's client key. Edits the cache set aside are taken with TakeSetAside and
 * reported as information or warnings.
 */
#include "SharedGuiSystem.h"

#include "FileBoundary.h"

#include "account/LoginManager.h"
#include "core/Messages.h"
#include "files/FileCommentManager.h"
#include "files/FileTypeManager.h"
#include "files/SharedFileManager.h"
#include "service/RequestException.h"
#include "store/Convert.h"

#include <QLoggingCategory>

#include <algorithm>

Q_DECLARE_LOGGING_CATEGORY(lcSystem)

namespace {

// Message ids, passed with the file name and the kept copy's path to ShowInfoMessage,
// ShowWarningMessage or ComposeMessage.
constexpr int kUnsentKept = 90001;
constexpr int kEditSetAside = 90003;
constexpr int kLockDropped = 90020;        // the edit's lock went to nobody or to another user
constexpr int kEditOfOtherKey = 90021;     // the lock is the same user's under another client key
constexpr int kSentWithoutHistory = 90024; // on the service, but no history copy kept
constexpr int kFolderGone = 90023;         // the folder went on the service or out of reach

// Faults of a file or its folder that no longer exist on the service.
bool IsGoneOnService(const CBizException *e)
{
    // Only CRequestException faults are matched, by their service code string; any other exception
    // type, or a null pointer, gives false.
    const auto *fault = dynamic_cast<const CRequestException *>(e);
    static const QStringList gone{QStringLiteral("40007"), QStringLiteral("40002"),
                                  QStringLiteral("40003"), QStringLiteral("30002"),
                                  QStringLiteral("30003")};
    return fault && gone.contains(fault->code());
}

QString nameOf(const QString &path)
{
    // Drops one leading slash only: "/a/b.txt" gives "a/b.txt", while "x" stays "x".
    return path.startsWith(u'/') ? path.mid(1) : path;
}

} // namespace

// False without a shared file manager; otherwise whatever Forward returns for the record fetch.
bool CSharedGuiSystem::FetchRecord(qint32 folderId, const QString &path, CSharedFileRecord &record)
{
    CSharedFileManager *files = sharedFiles();
    return files && Forward(*files, [&](CSharedFileManager &m) {
               return m.GetFileInfo(folderId, path, record);
           });
}

// *refresh is cleared first, so every early return of the callers leaves it false. The
// out-parameters are filled before the fetch, but callers may use them only when this returns
// true.
bool CSharedGuiSystem::Begin(qint32 folderId, const QString &path, bool *refresh,
                             CSharedFileManager *&files, CLocalFileManager *&cache,
                             CSharedFileRecord &current)
{
    if (refresh)
        *refresh = false;
    files = sharedFiles();
    cache = files ? files->local() : nullptr;
    return files && cache && FetchRecord(folderId, path, current);
}

// An empty lockKey never counts as this client's, even if the client key is empty too. On refusal
// whenFree is shown when nobody holds the lock and whenOther otherwise, and the window is asked to
// reload.
bool CSharedGuiSystem::HoldsOwnLock(const CSharedFileRecord &current, int whenFree, int whenOther,
                                    bool *refresh)
{
    const QString clientKey = m_loginManager ? m_loginManager->clientKey() : QString();
    if (!current.lockKey.isEmpty() && current.lockKey == clientKey)
        return true;
    ShowErrorMessage(current.lockKey.isEmpty() ? whenFree : whenOther);
    if (refresh)
        *refresh = true;
    return false;
}

bool CSharedGuiSystem::OpenForEditing(qint32 folderId, const QString &path,
                                      const SAppChoice *chosen, bool noLaunch, bool *refresh,
                                      QString *openedPath)
{
    CSharedFileManager *files = nullptr;
    CLocalFileManager *cache = nullptr;
    CSharedFileRecord current;
    if (!Begin(folderId, path, refresh, files, cache, current))
        return false;
    const QString name = nameOf(path);
    const QString clientKey = m_loginManager ? m_loginManager->clientKey() : QString();
    // The lock belongs to another client key; an unlocked file or this client's own lock gives
    // false.
    const bool anothers = !current.lockKey.isEmpty() && current.lockKey != clientKey;
    if (anothers) {
        const bool named = !current.lockDispName.isEmpty();
        // Without a launch nobody is asked: the other holder is only named, if the record has a
        // display name.
        if (noLaunch) {
            if (named)
                ShowErrorMessage(18271, current.lockDispName);
            else
                ShowErrorMessage(18272);
            return false;
        }
        const int answer = named ? AskYesNo(18248, current.lockDispName) : AskYesNo(18249);
        // A refusal still reloads the view, since the record just fetched may differ from what the
        // window shows.
        if (answer != IDYES) {
            if (refresh)
                *refresh = true;
            return false;
        }
    }
    int length = 0;
    // The working copy's path length is checked only when the lock isn't another's; the cache path
    // is checked in both cases, and the message gives the path, its length and the limit.
    if (!anothers && !cache->CheckWorkingLength(folderId, int(name.size()), &length)) {
        ShowErrorMessage(18241, cache->WorkingCopyPath(folderId, name), length,
                         CLocalFileManager::MaxLocalPath);
        return false;
    }
    if (!cache->CheckCacheLength(folderId, int(name.size()), 1, &length)) {
        ShowErrorMessage(18241, cache->CachePath(folderId, name), length,
                         CLocalFileManager::MaxLocalPath);
        return false;
    }
    SOpenResult opened;
    const bool ok = FileBoundary(name, refresh, [&] {
        return Forward(*files,
                       [&](CSharedFileManager &m) { return m.OpenForEdit(current, opened); });
    });
    // An edit whose lock went elsewhere, ended by this open: kept, and said where, also when
    // the open went no further.
    for (const SSetAsideEdit &aside : cache->TakeSetAside())
        ShowInfoMessage(kUnsentKept, name, aside.keptCopy);
    // Set-aside edits were already reported above, so a failed open still tells where they went.
    if (!ok) {
        if (refresh)
            *refresh = true;
        return false;
    }
    if (!opened.unsentCopy.isEmpty())
        ShowInfoMessage(kUnsentKept, name, opened.unsentCopy);
    if (openedPath)
        *openedPath = opened.path;
    if (refresh)
        *refresh = true;
    // Without a launch the open counts as done once the lock is taken and the path handed out.
    if (noLaunch)
        return true;
    const int code = LaunchFile(opened.path, chosen, nullptr, progress());
    // A launch result above 32 counts as started.
    if (code > 32)
        return true;
    qCInfo(lcSystem) << "the application did not start, code" << code;
    // Only a lock this open took itself is handed back; a read-only open or a lock already held
    // stays as it was.
    if (!opened.readOnly && opened.tookLock) {
        // Hand back what this open took: the lock, with nothing uploaded and nothing that
        // anybody wrote deleted.
        QString kept;
        const bool handedBack = FileBoundary(name, refresh, [&] {
            return Forward(
                *files, [&](CSharedFileManager &m) { return m.HandBack(folderId, path, &kept); });
        });
        if (handedBack && !kept.isEmpty())
            ShowInfoMessage(kUnsentKept, name, kept);
    }
    // False even after a hand-back, because the file never opened in an application.
    return false;
}

// No lock check and no path-length check: the view copy is opened as fetched.
bool CSharedGuiSystem::OpenReadOnly(qint32 folderId, const QString &path, bool *refresh)
{
    CSharedFileManager *files = nullptr;
    CLocalFileManager *cache = nullptr;
    CSharedFileRecord current;
    if (!Begin(folderId, path, refresh, files, cache, current))
        return false;
    QString view;
    if (!FileBoundary(nameOf(path), refresh, [&] {
            return Forward(*files,
                           [&](CSharedFileManager &m) { return m.OpenReadOnly(current, &view); });
        }))
        return false;
    if (refresh)
        *refresh = true;
    // *refresh is already set, so a failed launch still reloads the view.
    return LaunchFile(view, nullptr, nullptr, progress()) > 32;
}

bool CSharedGuiSystem::SendFile(qint32 folderId, const QString &path, bool force, int *sentCount,
                                bool *refresh)
{
    return SendChecked(folderId, path, force, false, sentCount, refresh);
}

bool CSharedGuiSystem::SendChecked(qint32 folderId, const QString &path, bool force,
                                   bool workingGone, int *sentCount, bool *refresh)
{
    // Zeroed first, so every early return reports nothing sent.
    if (sentCount)
        *sentCount = 0;
    CSharedFileManager *files = nullptr;
    CLocalFileManager *cache = nullptr;
    CSharedFileRecord current;
    if (!Begin(folderId, path, refresh, files, cache, current))
        return false;
    const QString name = nameOf(path);
    // 18328 when nobody holds the lock, 18329 when another client key does.
    if (!HoldsOwnLock(current, 18328, 18329, refresh))
        return false;
    // What would be uploaded must stay within the user's limit.
    const CUserRecord *user = m_loginManager ? m_loginManager->currentUser() : nullptr;
    SFileStates working;
    // The working copy's size is preferred and the edit copy's is the fallback; when neither size
    // is known, no limit check happens.
    cache->QueryWorkingCopy(folderId, name, SFileStates::Size, working);
    if (!working.sizeKnown)
        cache->QueryEditCopy(folderId, name, SFileStates::Size, working);
    // Both sides are widened to qint64 before comparing: a 5 MiB copy against a 4 MiB limit stops
    // here.
    if (user && working.sizeKnown && qint64(working.size) > qint64(user->maxFileSize)) {
        ShowErrorMessage(18237, name, FormatByteSize(working.size),
                         FormatByteSize(user->maxFileSize));
        return false;
    }
    const CSharedFileCommentManager *comments = sharedComments();
    // Read before the send, because the send may take the pending comment with it.
    const bool hadComment
        = comments && comments->local() && comments->local()->FindPending(folderId, path);
    QString kept;
    QString commentKept;
    QString historyNotKept;
    const bool ok = FileBoundary(name, refresh, [&] {
        return Forward(*files, [&](CSharedFileManager &m) {
            return m.Send(current, force, sentCount, workingGone, &kept, &commentKept,
                          &historyNotKept);
        });
    });
    // These are shown whether or not the send succeeded, since each names a copy that exists.
    if (!historyNotKept.isEmpty())
        ShowWarningMessage(kSentWithoutHistory, name, historyNotKept);
    if (!kept.isEmpty())
        ShowInfoMessage(kUnsentKept, name, kept);
    // The comment went with the file (or was kept aside): its file on disk must not send it
    // again.
    if (!commentKept.isEmpty())
        ReportCommentKept(name, commentKept);
    else if (hadComment)
        KeepPendingComments();
    // Only a successful send asks for a reload; a failure leaves it to FileBoundary.
    if (ok && refresh)
        *refresh = true;
    return ok;
}

// No record fetch and no lock check here: the release goes to the service as asked.
bool CSharedGuiSystem::ForceReleaseFile(qint32 folderId, const QString &path, bool *refresh)
{
    if (refresh)
        *refresh = false;
    CSharedFileManager *files = sharedFiles();
    if (!files)
        return false;
    const CSharedFileCommentManager *comments = sharedComments();
    const bool hadComment
        = comments && comments->local() && comments->local()->FindPending(folderId, path);
    const bool ok = FileBoundary(nameOf(path), refresh, [&] {
        return Forward(*files,
                       [&](CSharedFileManager &m) { return m.ForceRelease(folderId, path); });
    });
    // The comment was thrown away with the edit: its file on disk must not bring it back.
    if (hadComment)
        KeepPendingComments();
    if (ok && refresh)
        *refresh = true;
    return ok;
}

EExitSend CSharedGuiSystem::SendOnExit(const SUnsentFile &file)
{
    CSharedFileManager *files = sharedFiles();
    CLocalFileManager *cache = files ? files->local() : nullptr;
    if (!cache)
        return EExitSend::Failed;
    // The unsent entry holds the name without the leading slash that the requests use.
    const QString path = u'/' + file.name;
    CSharedFileRecord current;
    CExceptHandler held;
    // The failure is held instead of thrown, so a vanished file can still be set aside below.
    const bool fetched = Forward(*files, [&](CSharedFileManager &m) {
        return m.GetFileInfo(file.folderId, path, current, &held);
    });
    // Why the edit cannot be sent as it stands; empty: it can.
    QString reason;
    bool unlock = false;
    if (!fetched) {
        // Any fault other than a vanished file or folder ends the exit send; for a vanished one,
        // the record is given the folder and path so that SetAside knows what to keep.
        if (!IsGoneOnService(held.Exception())) {
            if (held.HasException())
                held.ShowError();
            return EExitSend::Failed;
        }
        reason = held.FullMessage();
        current.workspaceId = file.folderId;
        current.path = path;
    } else if (!m_loginManager || current.lockKey != m_loginManager->clientKey()) {
        reason = LoadString(current.lockKey.isEmpty() ? 18328 : 18329);
    } else {
        SFileStates working;
        cache->QueryWorkingCopy(file.folderId, file.name, SFileStates::Exists, working);
        SFileStates edit;
        cache->QueryEditCopy(file.folderId, file.name, SFileStates::Exists, edit);
        QStringList related;
        // Neither copy exists, so SendFile runs with its lock and size checks.
        if (!working.exists && !edit.exists) {
            // A lock without any copy: nothing to upload, the send releases it.
            return SendFile(file.folderId, path, false) ? EExitSend::Sent : EExitSend::Failed;
        }
        // Only an edit copy remains and the cache lists no related files: the edit is kept aside
        // and the lock is released with it.
        if (!working.exists && cache->ListRelatedFiles(file.folderId, file.name, related) == 0) {
            reason = detail::ComposeMessage(18326, file.name);
            unlock = true;
        }
    }
    // An empty reason means the edit can go as it stands, together with its related data.
    if (reason.isEmpty())
        return SendWithRelatedData(file.folderId, path, false, false) ? EExitSend::Sent
                                                                      : EExitSend::Failed;
    // Kept aside, so that the window can close and nothing of the edit is lost.
    QString kept;
    // No refresh pointer: at exit no view waits for a reload.
    if (!FileBoundary(file.name, nullptr, [&] {
            return Forward(
                *files, [&](CSharedFileManager &m) { return m.SetAside(current, unlock, &kept); });
        }))
        return EExitSend::Failed;
    if (!kept.isEmpty())
        reason
            += QStringLiteral("\r\n\r\n") + detail::ComposeMessage(kEditSetAside, file.name, kept);
    ShowWarningMessage(reason);
    return EExitSend::SetAside;
}

// Drains the cache's set-aside list, so each edit is reported once; the return is the count taken,
// shown as one warning joined by blank lines.
int CSharedGuiSystem::ReportSetAside()
{
    CSharedFileManager *files = sharedFiles();
    CLocalFileManager *cache = files ? files->local() : nullptr;
    if (!cache)
        return 0;
    const QList<SSetAsideEdit> aside = cache->TakeSetAside();
    QStringList texts;
    for (const SSetAsideEdit &edit : aside) {
        // OtherKey and FolderGone have their own messages; any other reason is reported as a
        // dropped lock.
        const int id = edit.why == SSetAsideEdit::EWhy::OtherKey     ? kEditOfOtherKey
                       : edit.why == SSetAsideEdit::EWhy::FolderGone ? kFolderGone
                                                                     : kLockDropped;
        texts << detail::ComposeMessage(id, edit.name, edit.keptCopy);
    }
    if (!texts.isEmpty())
        ShowWarningMessage(texts.join(QStringLiteral("\r\n\r\n")));
    return int(aside.size());
}

// Files in use are left out of this count.
int CSharedGuiSystem::CountUnsent()
{
    return int(ListUnsent(false).size());
}

QList<SUnsentFile> CSharedGuiSystem::ListUnsent(bool withInUse)
{
    CSharedFileManager *files = sharedFiles();
    CLocalFileManager *cache = files ? files->local() : nullptr;
    if (!cache)
        return {};
    // The cache's list comes first; the service's locks of this client are added after it.
    QList<SUnsentFile> unsent = cache->ListUnsent(withInUse);
    // A lock of this client whose copies are gone (a kill between lock and download, a
    // comment edit cut short) is unsent too: only the service knows of it. Unreachable, the
    // store's list is all there is.
    QList<std::pair<qint32, QString>> locks;
    // When the service can't be reached, the failure is only logged and the cache's list is
    // returned alone.
    try {
        locks = files->ListOwnLocks();
    } catch (const CBizException &e) {
        qCInfo(lcSystem) << "the service's locks of this client not listed, kind" << e.Kind();
    }
    for (const auto &[folderId, name] : std::as_const(locks)) {
        // A lock already listed by folder id and name is skipped: a lock on (5, "a.txt") found in
        // the cache's list is not added twice.
        const bool listed = std::any_of(unsent.cbegin(), unsent.cend(), [&](const SUnsentFile &f) {
            return f.folderId == folderId && f.name == name;
        });
        if (listed)
            continue;
        SUnsentFile file;
        file.folderId = folderId;
        file.name = name;
        // Only the working copy's path is filled, since no copies may exist.
        file.workingCopy = cache->WorkingCopyPath(folderId, name);
        unsent << file;
    }
    return unsent;
}

QList<SAppChoice> CSharedGuiSystem::AppChoices(const QString &wanted, int *preselected) const
{
    const CSharedFileTypeManager *types = sharedFileTypes();
    // No file type manager: no choices and no preselection (-1).
    if (!types) {
        if (preselected)
            *preselected = -1;
        return {};
    }
    return ListAppChoices(types->usableList(), wanted, preselected);
}
