// The file operations of the online view on a selection: add, download, move and rename,
// copy, delete, transaction information, the paths of copy and paste, and the send with
// related data. One item reports its failure as a message; several go on past failures,
// record them in the error log and ask at the end whether to show it.

#include "SharedGuiSystem.h"

#include "account/LoginManager.h"
#include "account/UserRecord.h"
#include "app/LogManager.h"
#include "core/FileSystem.h"
#include "core/Messages.h"
#include "core/Strings.h"
#include "files/SharedFileManager.h"
#include "folders/SharedWorkspaceManager.h"
#include "service/RequestException.h"
#include "service/RequestGuard.h"
#include "store/NameCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>

Q_DECLARE_LOGGING_CATEGORY(lcSystem)

namespace {

// Drops a single leading slash, so "/a.txt" gives "a.txt" and "a.txt" stays as it is; "//a.txt"
// keeps one slash.
QString nameOf(const QString &path)
{
    return path.startsWith(u'/') ? path.mid(1) : path;
}

// The operation column of each error-log entry written by this file's runs.
const QString kOpAdd = QStringLiteral("追加");
const QString kOpMove = QStringLiteral("移動");
const QString kOpRename = QStringLiteral("ファイル名変更");
const QString kOpCopy = QStringLiteral("コピー");
const QString kOpDelete = QStringLiteral("削除");
const QString kOpDownload = QStringLiteral("ダウンロード");

} // namespace

// An unknown folder id, or no workspace manager, counts as an ordinary folder and not a data box.
bool CSharedGuiSystem::IsDataBoxFolder(qint32 folderId) const
{
    const CSharedWorkspaceManager *folders = sharedWorkspaces();
    const CWorkspaceRecord *folder
        = folders ? const_cast<CSharedWorkspaceManager *>(folders)->FindById(folderId) : nullptr;
    return folder && folder->isDataBox;
}

// The data-box privilege or the ordinary one applies, depending on the folder. With no current
// user the answer is false. This decides both the overwrite note shown before an add and whether
// ReportRename says anything.
bool CSharedGuiSystem::HasOverwriteRight(qint32 folderId) const
{
    const CUserRecord *user = m_loginManager ? m_loginManager->currentUser() : nullptr;
    return user
           && (IsDataBoxFolder(folderId) ? user->privFileOverwriteDataBox
                                         : user->privFileOverwrite);
}

// One failure, reported in either of two ways. In single mode it becomes a message box. In log
// mode it becomes a line of the error log, and the user is asked about that log when the run ends.
void CSharedGuiSystem::ReportItemFailure(const CBizException &e, bool logMode,
                                         const QString &operation, const QString &source,
                                         const QString &destination,
                                         std::optional<ELogOperation> kind,
                                         const CSharedFileRecord *record)
{
    const auto *os = dynamic_cast<const CBizOsException *>(&e);
    const bool inUse = os && os->errorNumber() == OsError::SharingViolation;
    // The file out for editing may be the one the operation would replace: the exception
    // names it.
    const bool outForEditing = os && os->errorNumber() == OsError::LockViolation;
    // Only the file part is shown, so "Shared/Docs/a.txt" appears as "a.txt".
    const QString name = QFileInfo(outForEditing ? os->path() : source).fileName();
    if (!logMode) {
        if (inUse || outForEditing) {
            // A sharing violation gets 18327, naming the source. A lock violation gets 90002,
            // naming the file the exception holds.
            ShowErrorMessage(inUse ? 18327 : 90002, name);
            return;
        }
        CExceptHandler handler;
        handler.Set(e);
        handler.ShowError();
        return;
    }
    QString text;
    if (inUse || outForEditing) {
        text = detail::ComposeMessage(inUse ? 18327 : 90002, name);
    } else if (const auto *fault = dynamic_cast<const CRequestException *>(&e)) {
        // An error answer that says nothing but its status.
        if (fault->code() == QString::fromUtf16(FaultCode::NotXml))
            text = QStringLiteral("予期せぬエラー（%1）").arg(fault->message());
        else if (kind)
            text = FaultLogText(fault->code(), *kind, record);
    }
    // This catches every case still without text, including an empty result from FaultLogText: the
    // exception handler's full message is written instead.
    if (text.isEmpty()) {
        CExceptHandler handler;
        handler.Set(e);
        text = handler.FullMessage();
    }
    mainSystem()->AddErrorLogEntry(operation, source, destination, text);
}

// Fetches the service's record of one item into current, then refuses the item when someone else
// holds its lock. Returns true only when the file is unlocked or locked by this client. A user
// cancel returns false with nothing reported.
bool CSharedGuiSystem::CheckItemState(const SItemRef &item, std::optional<ELogOperation> kind,
                                      bool logMode, const QString &operation,
                                      const QString &destination, CSharedFileRecord &current)
{
    CSharedFileManager *files = sharedFiles();
    if (!files)
        return false;
    const QString source = PathText(item.folderId, item.path);
    CExceptHandler held;
    if (!Forward(*files, [&](CSharedFileManager &m) {
            return m.GetFileInfo(item.folderId, item.path, current, &held);
        })) {
        // A lookup that fails without an exception in held reports nothing; the item still fails.
        if (held.HasException()) {
            if (IsUserCancel(*held.Exception(), progress()))
                return false;
            if (logMode)
                mainSystem()->AddErrorLogEntry(operation, source, destination, held.FullMessage());
            else
                held.ShowError();
        }
        return false;
    }
    const QString clientKey = m_loginManager ? m_loginManager->clientKey() : QString();
    // An empty lock key means no lock. Without a login manager the client key is empty, so any
    // lock found is treated as another's.
    if (current.lockKey.isEmpty() || current.lockKey == clientKey)
        return true;
    const QString name = nameOf(item.path);
    if (logMode) {
        // The log text is first asked for as the service's "40008" fault for this kind. Only if
        // that gives nothing is the text built from 18260 (with the holder's name) or 18261
        // (without it).
        QString text = kind ? FaultLogText(QStringLiteral("40008"), *kind, &current) : QString();
        if (text.isEmpty())
            text = current.lockDispName.isEmpty()
                       ? detail::ComposeMessage(18261, name)
                       : detail::ComposeMessage(18260, name, current.lockDispName);
        mainSystem()->AddErrorLogEntry(operation, source, destination, text);
    } else if (current.lockDispName.isEmpty()) {
        ShowErrorMessage(18261, name);
    } else {
        ShowErrorMessage(18260, name, current.lockDispName);
    }
    return false;
}

// The service may store a file under a name other than the one requested. This tells the user only
// when the stored name is non-empty, differs from the request, and the user has the overwrite
// right for the folder. The log entry's destination is the stored path.
void CSharedGuiSystem::ReportRename(const QString &requested, const CSharedFileRecord &stored,
                                    qint32 folderId, bool logMode, const QString &operation,
                                    const QString &source)
{
    const QString storedName = stored.FileName();
    if (storedName.isEmpty() || storedName == requested || !HasOverwriteRight(folderId))
        return;
    if (logMode)
        mainSystem()->AddErrorLogEntry(operation, source, PathText(folderId, stored.path),
                                       QStringLiteral("ファイル名変更"));
    else
        ShowInfoMessage(18371, storedName);
}

// Drives a selection one index at a time, and perItem must report each item's outcome. True counts
// as a success. False with cancelled set ends the run as cancelled. Any other false counts as a
// failure. For example, three items with the second failing give succeeded 2 and failed 1.
template<typename F>
SOperationResult CSharedGuiSystem::RunSelection(int count, F &&perItem, bool logAlways)
{
    SOperationResult result;
    // Several items always log. A single item logs only when the caller asks for it.
    const bool logMode = logAlways || count > 1;
    // A per-item callback may set m_stopRun to end the run after its item, so the flag is cleared
    // before each run.
    m_stopRun = false;
    if (CBizProgressHandler *handler = progress())
        handler->Begin(count);
    for (int i = 0; i < count; ++i) {
        // A progress cancel is checked before each item, so an item that has started always
        // finishes.
        if (!ProgressContinue()) {
            result.cancelled = true;
            break;
        }
        bool cancelled = false;
        if (m_itemObserver)
            m_itemObserver(i);
        if (perItem(i, logMode, cancelled))
            ++result.succeeded;
        else if (cancelled)
            result.cancelled = true;
        else
            ++result.failed;
        // The progress step is skipped for the item that ends the run.
        if (result.cancelled || m_stopRun)
            break;
        ProgressStep(i + 1);
    }
    result.refresh = true;
    // The log is finished after a cancel or stop too, so entries written so far still reach the
    // user.
    if (logMode && mainSystem())
        mainSystem()->FinishErrorLog();
    return result;
}

// One item's manager call: failures reported as the mode asks; a cancel stops the run.
template<typename F>
bool CSharedGuiSystem::RunItem(bool logMode, bool &cancelled, const QString &operation,
                               const QString &source, const QString &destination,
                               std::optional<ELogOperation> kind, const CSharedFileRecord *record,
                               F &&call)
{
    // With no file manager the item fails silently and is counted as failed, not cancelled.
    CSharedFileManager *files = sharedFiles();
    if (!files)
        return false;
    // Only CBizException is caught here; a user cancel sets cancelled instead of being reported.
    try {
        return Forward(*files, std::forward<F>(call));
    } catch (const CBizException &e) {
        if (IsUserCancel(e, progress())) {
            cancelled = true;
            return false;
        }
        ReportItemFailure(e, logMode, operation, source, destination, kind, record);
        return false;
    }
}

// --- add ----------------------------------------------------------------------------------

SOperationResult CSharedGuiSystem::AddFiles(qint32 folderId, const QStringList &localPaths,
                                            bool confirm, bool subfoldersLeftOut)
{
    // The files of the list as they were given; directories are not added here.
    SAddItemList list;
    // Directories are skipped. Each file becomes a top-level entry (parent -1), and fileCount
    // counts only these. A list made only of directories ends in RunAdd as an empty result.
    for (const QString &path : localPaths) {
        if (!QFileInfo(path).isDir()) {
            list.items.append({path, false, -1});
            ++list.fileCount;
        }
    }
    list.subfoldersLeftOut = subfoldersLeftOut;
    return RunAdd(folderId, list, confirm);
}

// Adding with subfolders needs a current user, a known folder, bulk upload, folder creation, and
// write access. Write access means the folder is not read-only, or the user may create in
// read-only folders. Data boxes check their own set of privileges, plus the data-box privilege
// itself.
bool CSharedGuiSystem::MayAddSubfolders(qint32 folderId) const
{
    const CUserRecord *user = m_loginManager ? m_loginManager->currentUser() : nullptr;
    const CSharedWorkspaceManager *folders = sharedWorkspaces();
    const CWorkspaceRecord *folder
        = folders ? const_cast<CSharedWorkspaceManager *>(folders)->FindById(folderId) : nullptr;
    if (!user || !folder)
        return false;
    if (folder->isDataBox) {
        const bool mayWrite = !folder->readOnly || user->privReadonlyCreateDataBox;
        return user->privDataBox && user->privBulkUploadDataBox && user->privFolderCreateDataBox
               && mayWrite;
    }
    const bool mayWrite = !folder->readOnly || user->privReadonlyCreate;
    return user->privBulkUpload && user->privFolderCreate && mayWrite;
}

SOperationResult CSharedGuiSystem::AddItems(qint32 folderId, const SAddItemList &list)
{
    return RunAdd(folderId, list, true);
}

SOperationResult CSharedGuiSystem::RunAdd(qint32 folderId, const SAddItemList &list, bool confirm)
{
    SOperationResult result;
    // Target and count checks come before anything else. An empty list then returns a result that
    // is neither cancelled nor failed.
    if (!CheckAddTarget(folderId) || !CheckAddCount(list.fileCount))
        return result;
    if (list.items.isEmpty())
        return result;
    const QString folderPath = PathText(folderId);
    QString note;
    if (list.subfoldersLeftOut)
        note += QStringLiteral("\r\n※サブフォルダは追加されません。");
    if (HasOverwriteRight(folderId))
        note += QStringLiteral("\r\n※同名ファイルがある場合、そのファイルは上書きされます。");
    // The question names the single item's file, or "N件の項目" for several. The notes are added on
    // their own lines.
    const QString what = list.items.size() == 1
                             ? QFileInfo(list.items.first().path).fileName()
                             : QStringLiteral("%1件の項目").arg(list.items.size());
    if (confirm && AskYesNo(18230, folderPath, what, note) != IDYES) {
        result.cancelled = true;
        return result;
    }

    // The folder each directory entry became, and its path as the progress names it.
    QHash<int, qint32> created;
    QHash<int, QString> createdPath;
    QStringList names;
    CSharedWorkspaceManager *folders = sharedWorkspaces();
    // An entry with parent >= 0 points at an earlier directory entry by its index, so a directory
    // must come before everything placed in it.
    result = RunSelection(int(list.items.size()), [&](int i, bool logMode, bool &cancelled) {
        const SAddItem &item = list.items.at(i);
        qint32 target = folderId;
        QString targetPath = folderPath;
        if (item.parent >= 0) {
            // This only happens after a folder failure has set m_stopRun. The guard keeps a
            // missing parent from mapping to folder id 0.
            if (!created.contains(item.parent))
                return false; // its folder was not made: the run has ended already
            target = created.value(item.parent);
            targetPath = createdPath.value(item.parent);
        }
        const QString name = QFileInfo(item.path).fileName();
        if (item.isDir) {
            SetProgressText(detail::ComposeMessage(18223, targetPath, name));
            QString error;
            QString trimmed;
            // The tree is marked for reload as soon as a directory entry is reached, even if its
            // name check or creation fails.
            m_treeReload = true;
            // The error text is collected only in log mode. trimmed receives the name the folder
            // is actually created under. A folder that cannot be made stops the whole run, while a
            // bad file name fails only its own item.
            if (!CheckFolderName(target, name, logMode ? &error : nullptr, &trimmed)) {
                if (logMode)
                    mainSystem()->AddErrorLogEntry(kOpAdd, item.path, targetPath,
                                                   error.isEmpty() ? name : error);
                m_stopRun = true;
                return false;
            }
            const bool dataBox = IsDataBoxFolder(target);
            qint32 newId = 0;
            CExceptHandler held;
            const bool made
                = folders && Forward(*folders, [&](CSharedWorkspaceManager &m) {
                      return m.CreateFolder(target, trimmed, FolderStyleToService(dataBox ? 20 : 0),
                                            QString(), dataBox, &newId, &held);
                  });
            // A failure without an exception, such as having no workspace manager, is not
            // reported, but it still stops the run.
            if (!made) {
                if (held.HasException()) {
                    if (IsUserCancel(*held.Exception(), progress()))
                        cancelled = true;
                    else
                        ReportItemFailure(*held.Exception(), logMode, kOpAdd, item.path, targetPath,
                                          ELogOperation::Add, nullptr);
                }
                m_stopRun = true;
                return false;
            }
            // Children look up their target here: the new folder's id, and a path such as
            // "Shared/Docs" + "/" + "Sub" for progress and log text.
            created.insert(i, newId);
            createdPath.insert(i, targetPath + u'/' + trimmed);
            return true;
        }
        SetProgressText(detail::ComposeMessage(18213, targetPath, name));
        QString targetName;
        QString error;
        // CheckFileName supplies targetName, the name the file is sent under. ReportRename later
        // compares that name with what the service stored.
        if (!CheckFileName(target, nullptr, &targetName, item.path, false, {},
                           logMode ? &error : nullptr)) {
            if (logMode)
                mainSystem()->AddErrorLogEntry(kOpAdd, item.path, targetPath, error);
            return false;
        }
        CSharedFileRecord stored;
        if (!RunItem(logMode, cancelled, kOpAdd, item.path, targetPath, ELogOperation::Add, nullptr,
                     [&](CSharedFileManager &m) {
                         return m.AddFile(target, item.path, targetName, stored);
                     }))
            return false;
        names << stored.FileName();
        ReportRename(targetName, stored, target, logMode, kOpAdd, item.path);
        return true;
    });
    result.names = names;
    result.refresh = true;
    return result;
}

// --- download -----------------------------------------------------------------------------

namespace {

// The error log's category of a failed download: what the details, or the fault, name.
QString DownloadCategory(const CFaultDetails &details, const CBizException *e)
{
    // Without an exception, or with a non-request exception, the code is empty and only the
    // details decide. Deletion details are checked first, then folder-lock details, and anything
    // else is "予期せぬエラー".
    const auto *fault = dynamic_cast<const CRequestException *>(e);
    const QString code = fault ? fault->code() : QString();
    if (details.contains(QStringLiteral("deleteTime"))
        || details.contains(QStringLiteral("deleteName")) || code == u"40007" || code == u"40002"
        || code == u"30002")
        return QStringLiteral("ファイル移動／削除エラー");
    if (details.contains(QStringLiteral("lockedFolder")) || code == u"30014" || code == u"40013"
        || code == u"70005")
        return QStringLiteral("フォルダロックエラー");
    return QStringLiteral("予期せぬエラー");
}

// One file of a download and where it goes.
struct SDownloadStep
{
    // The service item to fetch.
    SItemRef item;
    // The full local path the file is written to.
    QString target;
};

} // namespace

SOperationResult CSharedGuiSystem::DownloadFiles(const QList<SItemRef> &items,
                                                 const QString &destination)
{
    SetProgressText(18202);
    bool anyFolder = false;
    for (const SItemRef &item : items)
        anyFolder = anyFolder || item.isFolder;
    // Several items, or any folder item, make the destination a directory and put every failure in
    // the log. A single file item is written to destination itself and reports by message.
    const bool logMode = items.size() > 1 || anyFolder;
    const bool intoFolder = logMode;
    // Writes a download log line. When the category is the generic one, there are no details and
    // an exception exists, its message is appended after "：".
    const auto logFailure = [&](const QString &source, const QString &target,
                                const CFaultDetails &details, const CBizException *e) {
        QString text = DownloadCategory(details, e);
        // The reason stays readable beside the category when there is one to tell.
        if (e && details.isEmpty() && text == u"予期せぬエラー") {
            CExceptHandler handler;
            handler.Set(*e);
            if (const QString why = handler.FullMessage(); !why.isEmpty())
                text += QStringLiteral("：") + why;
        }
        mainSystem()->AddErrorLogEntry(kOpDownload, source, target, text);
    };

    // The files to fetch: each file item, and each file below a folder item with the
    // folder's subtree made first (empty folders arrive too). A folder that cannot be listed
    // is one entry of the log.
    QList<SDownloadStep> steps;
    SOperationResult result;
    bool listingFailed = false;
    CSharedWorkspaceManager *folders = sharedWorkspaces();
    // First pass: build every step before anything is fetched. File items map straight to a
    // target. Each folder item is listed and its local subtree created.
    for (const SItemRef &item : items) {
        if (!item.isFolder) {
            const QString name = nameOf(item.path);
            steps << SDownloadStep{item,
                                   intoFolder ? QDir(destination).filePath(name) : destination};
            continue;
        }
        const CWorkspaceRecord *top = folders ? folders->FindById(item.folderId) : nullptr;
        const QString source = PathText(item.folderId);
        // The folder's own name becomes a local directory, so one that is not a valid path
        // component is logged, and that folder item yields no steps.
        if (!top || !IsValidPathComponent(top->name)) {
            const CBizOsException why(OsError::InvalidName, top ? top->name : source);
            logFailure(source, destination, {}, &why);
            listingFailed = true;
            continue;
        }
        const QString root = QDir(destination).filePath(top->name);
        // Where a folder of the subtree goes; empty for one whose name cannot be a folder.
        const auto folderTarget = [&](const CWorkspaceRecord &folder) {
            // Local directory of a folder inside top: the path names that follow top's position in
            // top's pathIds are appended under root. With top's pathIds [1,5], top id 5, and a
            // folder whose pathNames are ["Shared","Docs","Sub","Deep"], this gives root/Sub/Deep.
            // If top's id is not in pathIds, from is -1 and the whole path is appended.
            const int from = int(top->pathIds.indexOf(top->id));
            QString dir = root;
            for (qsizetype i = from + 1; i < folder.pathNames.size(); ++i) {
                if (!IsValidPathComponent(folder.pathNames.at(i)))
                    return QString();
                dir = QDir(dir).filePath(folder.pathNames.at(i));
            }
            return dir;
        };
        CSharedFileList listed(true);
        CExceptHandler held;
        CSharedFileManager *files = sharedFiles();
        const bool ok = files && Forward(*files, [&](CSharedFileManager &m) {
                            try {
                                m.ListFolder(item.folderId, true, listed);
                                return true;
                            } catch (const CBizException &e) {
                                held.Set(e);
                                return false;
                            }
                        });
        // A cancel while listing ends the whole first pass. Any other listing failure logs this
        // folder and goes on to the next item.
        if (!ok) {
            if (held.HasException() && IsUserCancel(*held.Exception(), progress())) {
                result.cancelled = true;
                break;
            }
            logFailure(source, root, {}, held.Exception());
            listingFailed = true;
            continue;
        }
        // Breadth-first walk from top that creates each directory. A folder whose directory cannot
        // be made or named is logged, and its children are not queued.
        QList<const CWorkspaceRecord *> pending{top};
        while (!pending.isEmpty()) {
            const CWorkspaceRecord *folder = pending.takeFirst();
            const QString dir = folderTarget(*folder);
            if (dir.isEmpty() || !QDir().mkpath(dir)) {
                const CBizOsException why(dir.isEmpty() ? OsError::InvalidName
                                                        : OsError::PathNotFound,
                                          dir.isEmpty() ? folder->name : dir);
                logFailure(PathText(folder->id), dir, {}, &why);
                listingFailed = true;
                continue;
            }
            // folders is non-null here, because top was found through it.
            for (const CWorkspaceRecord *child : folders->Children(folder->id))
                pending << child;
        }
        // Each listed file is placed by its own workspaceId, so files of every folder in the
        // subtree land in their matching directory.
        for (const CFileRecord *file : listed) {
            const CWorkspaceRecord *folder = folders->FindById(file->workspaceId);
            const QString dir = folder ? folderTarget(*folder) : QString();
            if (dir.isEmpty())
                continue; // logged with its folder
            steps << SDownloadStep{SItemRef{file->workspaceId, file->path, false},
                                   QDir(dir).filePath(nameOf(file->path))};
        }
    }
    // A cancel during listing downloads nothing. The steps gathered are dropped, but the log
    // entries written so far are still finished.
    if (result.cancelled) {
        if (logMode && mainSystem())
            mainSystem()->FinishErrorLog();
        SetProgressText(18274);
        return result;
    }

    // The names this run has given out: two rows of one name (a search over several
    // folders) never land on one file, not even when the first of them failed.
    QSet<QString> claimed;
    const auto isClaimed = [&claimed](const QString &path) { return claimed.contains(path); };

    // logMode is passed as logAlways, so a single folder item still logs, even when it yields one
    // step or none.
    result = RunSelection(
        int(steps.size()),
        [&](int i, bool log, bool &cancelled) {
            const SDownloadStep &step = steps.at(i);
            const QString name = nameOf(step.item.path);
            const QString source = PathText(step.item.folderId, step.item.path);
            SetProgressText(detail::ComposeMessage(18214, name));
            // A name the service gave that is no single path component would leave the
            // folder.
            if (intoFolder && !IsValidPathComponent(name)) {
                ReportItemFailure(CBizOsException(OsError::InvalidName, name), log, kOpDownload,
                                  source, destination, std::nullopt, nullptr);
                return false;
            }
            CSharedFileRecord current;
            CExceptHandler held;
            CFaultDetails details;
            CSharedFileManager *files = sharedFiles();
            // Fault details are gathered only in log mode, where DownloadCategory turns them into
            // the log category.
            if (!files || !Forward(*files, [&](CSharedFileManager &m) {
                    return m.GetFileInfo(step.item.folderId, step.item.path, current, &held,
                                         log ? &details : nullptr);
                })) {
                if (held.HasException() && IsUserCancel(*held.Exception(), progress())) {
                    cancelled = true;
                    return false;
                }
                if (log)
                    logFailure(source, step.target, details, held.Exception());
                else if (held.HasException())
                    held.ShowError();
                return false;
            }
            // In single mode the file goes to the chosen path with a plain DownloadFile. RunItem
            // shows any failure.
            if (!log)
                return RunItem(
                    false, cancelled, kOpDownload, source, step.target, std::nullopt, &current,
                    [&](CSharedFileManager &m) { return m.DownloadFile(current, step.target); });
            // Into a folder a file that is there is never replaced: a taken name (on the disk
            // or by an earlier row) becomes the desktop's "name (2).ext", and a file another
            // program creates meanwhile sends the download on to the next free name.
            QString target = step.target;
            try {
                // Each name is claimed before its download is tried, so a row that fails still
                // keeps its name from later rows. When the download finds the file already there,
                // the next free name is tried. Attempts 0 to 9 allow ten tries, and the tenth
                // FileExists is rethrown and logged.
                for (int attempt = 0;; ++attempt) {
                    target = FreeFileName(step.target, isClaimed);
                    if (target.isEmpty()) {
                        target = step.target;
                        // When FreeFileName finds no name, this throw sits outside the inner try.
                        // It goes straight to the outer catch and is logged against the original
                        // target.
                        throw CBizOsException(OsError::FileExists, ToNativeSeparators(target));
                    }
                    claimed.insert(target);
                    try {
                        if (Forward(*files, [&](CSharedFileManager &m) {
                                return m.DownloadFile(current, target, true, true);
                            }))
                            return true;
                        // A download that returns false without throwing is not retried. It is
                        // logged below with no exception, so only the generic category appears.
                        break;
                    } catch (const CBizOsException &e) {
                        if (e.errorNumber() != OsError::FileExists || attempt >= 9)
                            throw;
                    }
                }
                logFailure(source, target, {}, nullptr);
            } catch (const CBizException &e) {
                if (IsUserCancel(e, progress())) {
                    cancelled = true;
                    return false;
                }
                logFailure(source, target, {}, &e);
            }
            return false;
        },
        logMode);
    // However many folders failed to list or create, they add a single failure to the result.
    if (listingFailed) {
        ++result.failed;
        result.refresh = true;
    }
    SetProgressText(result.cancelled ? 18274 : 18215);
    return result;
}

// --- move, rename, copy -------------------------------------------------------------------

SOperationResult CSharedGuiSystem::MoveFiles(const QList<SItemRef> &items, qint32 dstFolderId,
                                             const QString &newName, bool confirm)
{
    SOperationResult result;
    // This is a rename only for exactly one item with a new name and the same folder. One item
    // with a new name and another folder is a move under that name, and is logged as a move.
    const bool rename
        = items.size() == 1 && !newName.isEmpty() && items.first().folderId == dstFolderId;
    const QString dstPath = PathText(dstFolderId);
    // Renames are never confirmed; moves are confirmed when the caller asks.
    if (confirm && !rename) {
        const QString what = items.size() == 1 ? nameOf(items.first().path)
                                               : QStringLiteral("%1件").arg(items.size());
        if (AskYesNo(18238, what, dstPath) != IDYES) {
            result.cancelled = true;
            return result;
        }
    }
    const QString operation = rename ? kOpRename : kOpMove;
    QStringList names;
    result = RunSelection(int(items.size()), [&](int i, bool logMode, bool &cancelled) {
        const SItemRef &item = items.at(i);
        const QString name = nameOf(item.path);
        const QString wanted = items.size() == 1 && !newName.isEmpty() ? newName : name;
        const QString source = PathText(item.folderId, item.path);
        SetProgressText(
            rename ? detail::ComposeMessage(
                QStringLiteral("「%s」から「%s」へ名前を変更しています..."), name, wanted)
                   : detail::ComposeMessage(18224, name, dstPath));
        CSharedFileRecord current;
        // The item must exist and be free of another user's lock. Its fetched record is what
        // MoveFile receives.
        if (!CheckItemState(item, ELogOperation::Move, logMode, operation, dstPath, current))
            return false;
        QString targetName;
        QString error;
        // For a rename the current name is passed as well, next to the wanted one.
        if (!CheckFileName(dstFolderId, nullptr, &targetName, wanted, true, {},
                           logMode ? &error : nullptr, rename ? name : QString())) {
            if (logMode)
                mainSystem()->AddErrorLogEntry(operation, source, dstPath, error);
            return false;
        }
        CSharedFileRecord moved;
        if (!RunItem(logMode, cancelled, operation, source, dstPath, ELogOperation::Move, &current,
                     [&](CSharedFileManager &m) {
                         return m.MoveFile(current, dstFolderId, targetName, moved);
                     }))
            return false;
        // names keeps the names the service stored, in order of success. EditTransactionInfo reads
        // the first one.
        names << moved.FileName();
        ReportRename(targetName, moved, dstFolderId, logMode, operation, source);
        return true;
    });
    result.names = names;
    return result;
}

SOperationResult CSharedGuiSystem::CopyFiles(const QList<SItemRef> &items, qint32 dstFolderId,
                                             const QString &newName)
{
    SOperationResult result;
    const QString dstPath = PathText(dstFolderId);
    QStringList names;
    result = RunSelection(int(items.size()), [&](int i, bool logMode, bool &cancelled) {
        const SItemRef &item = items.at(i);
        const QString name = nameOf(item.path);
        // Copying has no confirmation and no CheckFileName step. The wanted name goes straight to
        // CopyFile, and ReportRename compares against it.
        const QString wanted = items.size() == 1 && !newName.isEmpty() ? newName : name;
        const QString source = PathText(item.folderId, item.path);
        SetProgressText(detail::ComposeMessage(18228, name, dstPath));
        CSharedFileRecord current;
        if (!CheckItemState(item, ELogOperation::Copy, logMode, kOpCopy, dstPath, current))
            return false;
        CSharedFileRecord copied;
        if (!RunItem(logMode, cancelled, kOpCopy, source, dstPath, ELogOperation::Copy, &current,
                     [&](CSharedFileManager &m) {
                         return m.CopyFile(current, dstFolderId, wanted, copied);
                     }))
            return false;
        names << copied.FileName();
        ReportRename(wanted, copied, dstFolderId, logMode, kOpCopy, source);
        return true;
    });
    result.names = names;
    return result;
}

// --- delete -------------------------------------------------------------------------------

SOperationResult CSharedGuiSystem::DeleteFiles(const QList<SItemRef> &items,
                                               bool folderAndFilesView, bool confirm)
{
    SOperationResult result;
    // An empty selection returns at once without asking.
    if (items.isEmpty())
        return result;
    if (confirm) {
        // A single folder item is named by its full path, a single file by its name, and several
        // items by a count.
        const QString what = items.size() == 1
                                 ? (items.first().isFolder ? PathText(items.first().folderId)
                                                           : nameOf(items.first().path))
                                 : QStringLiteral("%1件").arg(items.size());
        if (AskYesNo(folderAndFilesView ? 18254 : 18251, what) != IDYES) {
            result.cancelled = true;
            return result;
        }
    }
    return RunSelection(int(items.size()), [&](int i, bool logMode, bool &cancelled) {
        const SItemRef &item = items.at(i);
        if (item.isFolder) {
            const QString folderPath = PathText(item.folderId);
            SetProgressText(detail::ComposeMessage(18217, folderPath));
            // In single mode the folder deletion is left wholly to DeleteFolderOp, and its boolean
            // becomes the item's outcome.
            if (!logMode)
                return DeleteFolderOp(item.folderId, false);
            // Among several items a folder's refusal is logged like a file's.
            m_treeReload = true;
            // DeleteFolderRun's exceptions are caught here so that a refused folder is logged and
            // the run goes on to the next item.
            try {
                return DeleteFolderRun(item.folderId, false);
            } catch (const CBizException &e) {
                if (IsUserCancel(e, progress())) {
                    cancelled = true;
                    return false;
                }
                ReportItemFailure(e, true, kOpDelete, folderPath, {}, std::nullopt, nullptr);
                return false;
            }
        }
        const QString name = nameOf(item.path);
        const QString source = PathText(item.folderId, item.path);
        SetProgressText(detail::ComposeMessage(18217, name));
        CSharedFileRecord current;
        // Only files pass through the lock check; the record fetched there is the one deleted.
        if (!CheckItemState(item, std::nullopt, logMode, kOpDelete, {}, current))
            return false;
        return RunItem(logMode, cancelled, kOpDelete, source, {}, std::nullopt, &current,
                       [&](CSharedFileManager &m) { return m.DeleteFile(current); });
    });
}

// --- transaction information --------------------------------------------------------------

bool CSharedGuiSystem::EditTransactionInfo(const SItemRef &item, const QString &newName,
                                           const CDateTimeValue &date, std::optional<qint64> amount,
                                           const QString &counterparty, bool *refresh)
{
    // Refresh is requested before any step, so it also holds for every early return.
    if (refresh)
        *refresh = true;
    SItemRef target = item;
    // A rename happens only when a different name is given. It runs through MoveFiles as a single
    // unconfirmed rename, and MoveFiles reports its own failures.
    if (!newName.isEmpty() && newName != nameOf(item.path)) {
        const SOperationResult renamed = MoveFiles({item}, item.folderId, newName, false);
        if (renamed.succeeded != 1)
            return false;
        // The service may have stored the name differently: the record follows its answer.
        target.path = u'/' + (renamed.names.isEmpty() ? newName : renamed.names.first());
    }
    SetProgressText(QStringLiteral("取引情報を送信しています..."));
    CSharedFileRecord current;
    // Runs in single mode, so a refused lock or failed edit is shown as a message. A cancel just
    // returns false.
    if (!CheckItemState(target, std::nullopt, false, kOpRename, {}, current))
        return false;
    bool cancelled = false;
    return RunItem(false, cancelled, kOpRename, PathText(target.folderId, target.path), {},
                   std::nullopt, &current, [&](CSharedFileManager &m) {
                       return m.EditTransaction(current, date, amount, counterparty);
                   });
}

// --- paths --------------------------------------------------------------------------------

QString CSharedGuiSystem::PathText(qint32 folderId, const QString &path) const
{
    // The folder's path names joined by "/", plus "/name" when a path is given. For example,
    // ["Shared","Docs"] and "/a.txt" give "Shared/Docs/a.txt". An unknown folder gives "" or
    // "/a.txt".
    QString text;
    const CSharedWorkspaceManager *folders = sharedWorkspaces();
    if (const CWorkspaceRecord *folder
        = folders ? const_cast<CSharedWorkspaceManager *>(folders)->FindById(folderId) : nullptr)
        text = folder->pathNames.join(u'/');
    if (!path.isEmpty())
        text += u'/' + nameOf(path);
    return text;
}

// Turns a pasted path into a folder, or into a file with its list page. Walking starts below
// folder id 0, and each segment that names a child folder is consumed. When a name is both a
// folder and a file, the folder is chosen.
bool CSharedGuiSystem::ResolvePastePath(const QString &text, qint32 pageSize, SPasteTarget &target)
{
    // The target is reset first, so a failure never leaves values from an earlier call.
    target = SPasteTarget();
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        ShowErrorMessage(18369);
        return false;
    }
    CSharedWorkspaceManager *folders = sharedWorkspaces();
    CSharedFileManager *files = sharedFiles();
    if (!folders || !files)
        return false;
    // Empty segments are dropped, so "/Shared//Docs/" reads the same as "Shared/Docs".
    const QStringList segments = trimmed.split(u'/', Qt::SkipEmptyParts);
    qint32 current = 0;
    int used = 0;
    for (const QString &segment : segments) {
        CWorkspaceRecord *child = folders->ChildByName(current, segment);
        if (!child)
            break;
        current = child->id;
        ++used;
    }
    const int left = int(segments.size()) - used;
    // No matched folder, or more than one segment left over, cannot be resolved. Exactly one
    // leftover segment is taken as a file name.
    if (used == 0 || left > 1) {
        ShowErrorMessage(18370, trimmed);
        return false;
    }
    target.folderId = current;
    if (left == 0)
        return true;
    target.fileName = segments.last();
    const QString path = u'/' + target.fileName;
    CSharedFileRecord record;
    // The file must exist on the service before its position is looked up.
    if (!FetchRecord(current, path, record))
        return false;
    // The page lists the subfolders first, then the files by name.
    qint32 folderCount = 0;
    qint32 offset = -1;
    const bool ok = Forward(*folders,
                            [&](CSharedWorkspaceManager &m) {
                                return m.CountItems(current, false, {}, folderCount);
                            })
                    && Forward(*files, [&](CSharedFileManager &m) {
                           return m.FindFileOffset(current, path, SFileListOptions(), offset);
                       });
    if (!ok)
        return false;
    // A negative offset means the file was not found in the folder's list.
    if (offset < 0) {
        ShowErrorMessage(18370, trimmed);
        return false;
    }
    target.offset = offset;
    const qint32 size = pageSize > 0 ? pageSize : 500;
    // Folders fill the list before files. For example, 3 subfolders, offset 498 and page size 500
    // give (3+498)/500+1 = page 2. A page size of zero or less counts as 500.
    target.page = (folderCount + offset) / size + 1;
    return true;
}

// --- send with related data ---------------------------------------------------------------

bool CSharedGuiSystem::SendWithRelatedData(qint32 folderId, const QString &path, bool always,
                                           bool force, int *sentCount, bool *refresh)
{
    CSharedFileManager *files = sharedFiles();
    CLocalFileManager *cache = files ? files->local() : nullptr;
    if (!cache)
        return false;
    const QString name = nameOf(path);
    SFileStates working;
    // The working copy's presence decides the path. If it is there and always is false, this is a
    // plain SendFile.
    cache->QueryWorkingCopy(folderId, name, 0, working);
    const bool workingGone = !working.exists;
    if (!always && !workingGone)
        return SendFile(folderId, path, force, sentCount, refresh);

    QStringList related;
    cache->ListRelatedFiles(folderId, name, related);
    const CUserRecord *user = m_loginManager ? m_loginManager->currentUser() : nullptr;
    const bool dataBox = IsDataBoxFolder(folderId);
    // Delete and add rights are read from the data-box or the ordinary privileges, depending on
    // the folder. With no current user both are false.
    const bool mayDelete = user && (dataBox ? user->privFileDeleteDataBox : user->privFileDelete);
    const bool mayAdd = user && (dataBox ? user->privFileCreateDataBox : user->privFileCreate);
    bool deleteAfter = false;
    // Without related data there is nothing to send the edit copy for: a vanished working
    // copy is the manager's "missing" (18326) and the file stays unsent.
    bool sendEditCopy = false;
    if (!related.isEmpty()) {
        // The prompt lists the related files, comma-separated, under the message for a vanished
        // (18264) or present (18263) working copy. It adds 18265 when the file will also be
        // deleted afterwards.
        QString prompt
            = detail::ComposeMessage(workingGone ? 18264 : 18263, name) + related.join(u',');
        if (workingGone && mayDelete)
            prompt += detail::ComposeMessage(18265, name);
        // Without the add right the user is told why, with the same prompt text, and nothing is
        // sent.
        if (!mayAdd) {
            ShowErrorMessage(LoadString(18366) + QStringLiteral("\r\n\r\n") + prompt);
            return false;
        }
        prompt += LoadString(18266);
        if (AskYesNo(prompt) == IDYES) {
            const QString dir = QFileInfo(cache->WorkingCopyPath(folderId, name)).path();
            QStringList paths;
            for (const QString &file : related)
                paths << dir + u'/' + file;
            // The related files are added from the working copy's directory without another
            // question. Since AddFiles skips directories, a related directory also makes the count
            // fall short.
            const SOperationResult added = AddFiles(folderId, paths, false);
            // Every related file must be added. If not, the send does not happen and the local
            // copies stay.
            if (added.succeeded < related.size()) {
                ShowErrorMessage(18355);
                return false;
            }
            // On the service and in the cache now: the copies beside the working copy go,
            // so that the edit area empties with the send.
            for (const QString &p : paths)
                QFile::remove(p);
            // A vanished working copy means the file is deleted after the send, when the user may
            // delete. The edit copy is then sent in place of the working copy.
            deleteAfter = workingGone && mayDelete;
            sendEditCopy = workingGone;
        } else if (workingGone) {
            ShowErrorMessage(18354, name);
            return false;
        }
    }
    if (!SendChecked(folderId, path, force, sendEditCopy, sentCount, refresh))
        return false;
    // The deletion runs unconfirmed after a successful send; its result does not change the return
    // value.
    if (deleteAfter) {
        SetProgressText(detail::ComposeMessage(18217, name));
        DeleteFiles({SItemRef{folderId, path, false}}, false, false);
    }
    return true;
}
