/*
 * Builds the three systems the application runs on and routes their operations to their managers.
 * A factory of makers creates each manager, and CSystemObjects builds the systems in a fixed
 * order: main, then local, then shared. The main system owns the login manager and the managers
 * every session shares. The local system owns the offline cache managers. The shared system's
 * managers receive pointers into the local system's managers: the comment store, the folder mirror
 * and the file cache. The local system must therefore exist first and be detached before the
 * shared system goes. Operations such as opening a folder, loading lists or finishing run each
 * manager call through WithManager, and the accessors use dynamic_cast, so a slot the factory left
 * empty answers null.
 */
#include "System.h"

#include "LocalGuiSystem.h"
#include "LogManager.h"
#include "SharedGuiSystem.h"

#include "account/AutoUpdateManager.h"
#include "account/InformationManager.h"
#include "account/LoginManager.h"
#include "bulk/BulkDownloadManager.h"
#include "core/ExceptHandler.h"
#include "core/Messages.h"
#include "files/AppLauncher.h"
#include "files/FileCommentManager.h"
#include "files/FileTypeManager.h"
#include "files/LocalFileManager.h"
#include "files/SharedFileManager.h"
#include "folders/LocalWorkspaceManager.h"
#include "folders/SharedWorkspaceManager.h"

#include <QFileInfo>
#include <QLoggingCategory>

#include <exception>

Q_LOGGING_CATEGORY(lcSystem, "velquor.system")

namespace {

// The warning CSharedSystem::Start shows, with the settings file's name, when the bulk download
// settings file was found damaged.
constexpr int kBulkSettingsReset = 90051;

// An empty maker yields null, so a factory that omits a manager leaves that slot empty and its
// typed accessor answers null.
std::unique_ptr<CManager> Make(const SManagerFactory::Maker &maker, CSystem &owner)
{
    return maker ? maker(owner) : nullptr;
}

} // namespace

// The shared makers reach the local system through dynamic_cast on the owner. An owner that is not
// a CSharedSystem, or has no local system, gets null collaborators instead of failing. sharedFiles
// reads the owner's workspaces, types and comments, so it only gets them when those makers ran
// earlier in the owner's constructor.
SManagerFactory SManagerFactory::Default()
{
    SManagerFactory f;
    f.instance = [] { return std::make_unique<CInstanceManager>(); };
    // Hands the typed pointer back through the reference: CMainSystem keeps it as the non-owning
    // m_loginManager while m_loginSlot owns the object.
    f.login = [](CLoginManager *&typed) -> std::unique_ptr<CManager> {
        auto manager = std::make_unique<CLoginManager>();
        typed = manager.get();
        return manager;
    };
    f.localFolders = [](CSystem &owner) -> std::unique_ptr<CManager> {
        return std::make_unique<CLocalWorkspaceManager>(owner.loginManager());
    };
    f.localFileTypes = [](CSystem &owner) -> std::unique_ptr<CManager> {
        return std::make_unique<CLocalFileTypeManager>(owner.loginManager());
    };
    f.localComments = [](CSystem &owner) -> std::unique_ptr<CManager> {
        return std::make_unique<CLocalFileCommentManager>(owner.loginManager());
    };
    f.sharedComments = [](CSystem &owner) -> std::unique_ptr<CManager> {
        // The pending edits live on the local side: they outlast an online session.
        const auto *shared = dynamic_cast<CSharedSystem *>(&owner);
        CLocalFileCommentManager *pending
            = shared && shared->localSystem() ? shared->localSystem()->localComments() : nullptr;
        return std::make_unique<CSharedFileCommentManager>(owner.loginManager(), pending);
    };
    f.sharedFolders = [](CSystem &owner) -> std::unique_ptr<CManager> {
        // Every change on the service updates the cache's folder tree: the local system is
        // built before the shared one.
        const auto *shared = dynamic_cast<CSharedSystem *>(&owner);
        CLocalWorkspaceManager *mirror
            = shared && shared->localSystem() ? shared->localSystem()->localWorkspaces() : nullptr;
        return std::make_unique<CSharedWorkspaceManager>(owner.loginManager(), mirror);
    };
    f.sharedFileTypes = [](CSystem &owner) -> std::unique_ptr<CManager> {
        return std::make_unique<CSharedFileTypeManager>(owner.loginManager());
    };
    // The cache receives the local folder and type managers, which CLocalSystem's constructor
    // makes before the file manager.
    f.localFiles = [](CSystem &owner) -> std::unique_ptr<CManager> {
        const auto *local = dynamic_cast<CLocalSystem *>(&owner);
        return std::make_unique<CLocalFileManager>(owner.loginManager(),
                                                   local ? local->localWorkspaces() : nullptr,
                                                   local ? local->localFileTypes() : nullptr);
    };
    f.sharedFiles = [](CSystem &owner) -> std::unique_ptr<CManager> {
        const auto *shared = dynamic_cast<CSharedSystem *>(&owner);
        CLocalFileManager *cache
            = shared && shared->localSystem() ? shared->localSystem()->localFiles() : nullptr;
        return std::make_unique<CSharedFileManager>(
            owner.loginManager(), shared ? shared->sharedWorkspaces() : nullptr,
            shared ? shared->sharedFileTypes() : nullptr, cache,
            shared ? shared->sharedComments() : nullptr);
    };
    f.errorLog = [](CSystem &owner) -> std::unique_ptr<CManager> {
        return std::make_unique<CLogManager>(owner.loginManager());
    };
    f.autoUpdate = [](CSystem &owner) -> std::unique_ptr<CManager> {
        return std::make_unique<CAutoUpdateManager>(owner.loginManager());
    };
    f.notices = [](CSystem &owner) -> std::unique_ptr<CManager> {
        return std::make_unique<CInformationManager>(owner.loginManager());
    };
    f.bulkDownload = [](CSystem &owner) -> std::unique_ptr<CManager> {
        return std::make_unique<CBulkDownloadManager>(owner.loginManager());
    };
    return f;
}

// --- CSystem ----------------------------------------------------------------------------

CSystem::CSystem(CLoginManager *loginManager)
    : m_loginManager(loginManager)
{}

CSystem::~CSystem() = default;

// Null when the slot is empty or holds a manager of another kind; the other accessors behave the
// same way.
CWorkspaceManager *CSystem::workspaces() const
{
    return dynamic_cast<CWorkspaceManager *>(m_folderManager.get());
}

CFileTypeManager *CSystem::fileTypes() const
{
    return dynamic_cast<CFileTypeManager *>(m_fileTypeManager.get());
}

CFileManager *CSystem::files() const
{
    return dynamic_cast<CFileManager *>(m_fileManager.get());
}

// Types, then folders, then the list; a failing step stops the later ones, so a failed type reload
// leaves the folder list unloaded.
bool CSystem::OpenFolder(bool reloadTypes, bool reloadFolders, qint32 folderId,
                         const SFileListPage &page)
{
    if (reloadTypes && !ReloadFileTypes())
        return false;
    if (reloadFolders && !ReloadFolders())
        return false;
    return LoadFileList(folderId, page);
}

bool CSystem::Start()
{
    return true;
}

bool CSystem::Finish()
{
    return true;
}

bool CSystem::ReloadFileTypes()
{
    // Online from the service, offline from fileTypes.vqr.
    CFileTypeManager *types = fileTypes();
    return WithManager(types, [types](CManager &) { return types->Load(); });
}

bool CSystem::ReloadFolders()
{
    CWorkspaceManager *folders = workspaces();
    return WithManager(folders, [folders](CManager &) { return folders->Load(); });
}

// The base ignores the page and loads the folder's whole list.
bool CSystem::LoadFileList(qint32 folderId, const SFileListPage &)
{
    CFileManager *manager = files();
    return WithManager(manager, [manager, folderId](CManager &) {
        qint32 id = folderId;
        return manager->LoadList(id, false, false);
    });
}

// --- CMainSystem ------------------------------------------------------------------------

CMainSystem::CMainSystem(const SManagerFactory &factory)
    : CSystem(nullptr)
{
    // m_loginManager is filled by the login maker before the Make calls below, which pass this
    // system's loginManager() to the auto update, bulk download and error log managers.
    if (factory.instance)
        m_instanceManager = factory.instance();
    if (factory.login)
        m_loginSlot = factory.login(m_loginManager);
    m_autoUpdateManager = Make(factory.autoUpdate, *this);
    m_bulkDownloadManager = Make(factory.bulkDownload, *this);
    m_logManager = Make(factory.errorLog, *this);
}

// The reverse of construction: the managers built with the login manager go first. The non-owning
// m_loginManager is cleared before m_loginSlot deletes the object it points to.
CMainSystem::~CMainSystem()
{
    m_logManager.reset();
    m_bulkDownloadManager.reset();
    m_autoUpdateManager.reset();
    m_loginManager = nullptr;
    m_loginSlot.reset();
    m_instanceManager.reset();
}

CLogManager *CMainSystem::errorLog() const
{
    return dynamic_cast<CLogManager *>(m_logManager.get());
}

CBulkDownloadManager *CMainSystem::bulkDownload() const
{
    return dynamic_cast<CBulkDownloadManager *>(m_bulkDownloadManager.get());
}

CAutoUpdateManager *CMainSystem::autoUpdate() const
{
    return dynamic_cast<CAutoUpdateManager *>(m_autoUpdateManager.get());
}

bool CMainSystem::CheckForUpdate(int &newer, QString *fileName, QString *fileDigest,
                                 qint32 *fileSize, quint32 *versionMs, quint32 *versionLs)
{
    // Reset first, so a missing manager or a failed check reports no newer version to the caller.
    newer = 0;
    CAutoUpdateManager *manager = autoUpdate();
    return WithManager(manager, [&](CManager &) {
        return manager->CheckForUpdate(newer, fileName, fileDigest, fileSize, versionMs, versionLs);
    });
}

bool CMainSystem::DownloadAndStart(const QString &fileName, const QString &fileDigest)
{
    CAutoUpdateManager *manager = autoUpdate();
    // No auto update manager: false without any request.
    return manager && Forward(*manager, [&](CAutoUpdateManager &m) {
               return m.DownloadAndStart(fileName, fileDigest);
           });
}

QString CMainSystem::DownloadUpdate(const QString &fileName, const QString &fileDigest)
{
    CAutoUpdateManager *manager = autoUpdate();
    // No auto update manager: an empty path.
    if (!manager)
        return {};
    return Forward(*manager,
                   [&](CAutoUpdateManager &m) { return m.Download(fileName, fileDigest); });
}

void CMainSystem::AddErrorLogEntry(const QString &operation, const QString &source,
                                   const QString &destination, const QString &message)
{
    if (CLogManager *log = errorLog())
        log->AddEntry(operation, source, destination, message);
}

int CMainSystem::ErrorLogCount() const
{
    const CLogManager *log = errorLog();
    return log ? log->Count() : 0;
}

QString CMainSystem::WriteErrorLog()
{
    CLogManager *log = errorLog();
    if (!log)
        return {};
    CBizProgressAttach attach(*log, progress());
    return log->Write();
}

// With no entries nothing is written or asked. Otherwise the log is written before the question,
// and the count is returned whatever the user answers.
int CMainSystem::FinishErrorLog()
{
    const int count = ErrorLogCount();
    if (count <= 0)
        return 0;
    const QString path = WriteErrorLog();
    if (AskYesNoDefaultNo(
            QStringLiteral("%d件の項目でエラーが発生しました。\r\nエラーログを表示しますか？"),
            count)
        == IDYES) {
        // A log that could not be written has been reported already: opening it fails
        // without a further message (and starts no application on a missing file).
        const int code = QFileInfo::exists(path) ? LaunchFile(path) : LaunchCode::StartFailed;
        // A launch code of 32 or less counts as not opened and is only logged, not shown.
        if (code <= 32)
            qCInfo(lcSystem) << "the error log was not opened, code" << code;
    }
    return count;
}

bool CMainSystem::Start()
{
    return LoadSavedLogins();
}

bool CMainSystem::StartReportingErrors()
{
    // An archive fault shows 18331 and still counts as started. Any other business fault is shown
    // through the handler and fails the start. Faults of other types propagate.
    try {
        return Start();
    } catch (const CBizArchiveException &) {
        ShowErrorMessage(18331);
        return true;
    } catch (const CBizException &e) {
        CBizExceptHandler handler;
        handler.Set(e);
        handler.ShowError();
        return false;
    }
}

void CMainSystem::Terminate()
{
    // Nothing of the main system outlives the session but the attachment bookkeeping.
    while (attachDepth() > 0)
        Detach();
}

bool CMainSystem::LoadSavedLogins()
{
    CLoginManager *login = m_loginManager;
    // Start's only step; its result is Start's result.
    return WithManager(login, [login](CManager &) { return login->LoadSavedLogins(); });
}

// --- CHasMainSystem ---------------------------------------------------------------------

CHasMainSystem::CHasMainSystem(CMainSystem *mainSystem)
    : CSystem(mainSystem ? mainSystem->loginManager() : nullptr)
    , m_mainSystem(mainSystem)
    , m_logManager(mainSystem ? mainSystem->logManager() : nullptr)
{}

// --- CLocalSystem -----------------------------------------------------------------------

CLocalSystem::CLocalSystem(CMainSystem *mainSystem, const SManagerFactory &factory)
    : CHasMainSystem(mainSystem)
{
    // Folders and types are made before the file manager, because the localFiles maker reads
    // localWorkspaces() and localFileTypes() from this system.
    m_folderManager = Make(factory.localFolders, *this);
    m_fileTypeManager = Make(factory.localFileTypes, *this);
    m_commentManager = Make(factory.localComments, *this);
    m_fileManager = Make(factory.localFiles, *this);
    // A folder directory the mirror deletes may hold an edit: the cache keeps it first.
    if (CLocalWorkspaceManager *folders = localWorkspaces())
        if (CLocalFileManager *cache = localFiles())
            folders->SetBeforeDelete(
                [cache](const QString &dir) { return cache->SetAsideEditsIn(dir); });
}

CLocalSystem::~CLocalSystem()
{
    // The before-delete callback captures the cache pointer, so it is cleared before m_fileManager
    // is reset below.
    if (CLocalWorkspaceManager *folders = localWorkspaces())
        folders->SetBeforeDelete({});
    m_fileManager.reset();
    m_commentManager.reset();
    m_fileTypeManager.reset();
    m_folderManager.reset();
}

CLocalWorkspaceManager *CLocalSystem::localWorkspaces() const
{
    return dynamic_cast<CLocalWorkspaceManager *>(m_folderManager.get());
}

CLocalFileTypeManager *CLocalSystem::localFileTypes() const
{
    return dynamic_cast<CLocalFileTypeManager *>(m_fileTypeManager.get());
}

CLocalFileManager *CLocalSystem::localFiles() const
{
    return dynamic_cast<CLocalFileManager *>(m_fileManager.get());
}

CLocalFileCommentManager *CLocalSystem::localComments() const
{
    return dynamic_cast<CLocalFileCommentManager *>(m_commentManager.get());
}

bool CLocalSystem::Start()
{
    return LoadCachedFileTypes();
}

void CLocalSystem::AttachShared(CSharedSystem *shared)
{
    // m_sharedSystem also decides whether LoadFileList runs the cache in online mode.
    m_sharedSystem = shared;
    // The mirror follows the service's tree (renames, and deletions against a complete
    // tree); the cache's scan compares with the service's records. The local file type
    // manager takes no counterpart.
    if (CLocalWorkspaceManager *folders = localWorkspaces())
        folders->AttachShared(shared ? shared->sharedWorkspaces() : nullptr);
    if (CLocalFileManager *cache = localFiles())
        cache->AttachShared(shared ? shared->sharedFiles() : nullptr);
}

bool CLocalSystem::LoadFileList(qint32 folderId, const SFileListPage &)
{
    CLocalFileManager *cache = localFiles();
    // Online exactly while a shared system is attached.
    const bool online = m_sharedSystem != nullptr;
    return WithManager(cache, [cache, folderId, online](CManager &) {
        qint32 id = folderId;
        return cache->LoadList(id, false, online);
    });
}

bool CLocalSystem::ReloadFileTypes()
{
    return LoadCachedFileTypes();
}

// Without a cache file, a failed Load still succeeds, leaving an empty list. An existing cache
// that fails to load without being damaged fails. A damaged one is reported and succeeds.
bool CLocalSystem::LoadCachedFileTypes()
{
    CLocalFileTypeManager *types = localFileTypes();
    return WithManager(types, [types](CManager &) {
        // Before an online session has saved types there is no cache: the list is empty,
        // which must not keep the offline view from opening.
        const QString path = types->CachePath();
        const bool cached = !path.isEmpty() && QFileInfo::exists(path);
        const bool read = types->Load();
        if (types->cacheDamaged()) {
            // Deleted, so said once; the list is as without a cache, and the online session
            // writes a good one from the service's list at its end.
            ShowErrorMessage(17956, CFileTypeManager::CacheFileName());
            return true;
        }
        return read || !cached;
    });
}

// --- CSharedSystem ----------------------------------------------------------------------

CSharedSystem::CSharedSystem(CMainSystem *mainSystem, CLocalSystem *localSystem,
                             const SManagerFactory &factory)
    : CHasMainSystem(mainSystem)
    , m_localSystem(localSystem)
{
    // Folders, types and comments come before files, since the sharedFiles maker reads all three.
    // The comment and folder makers read localSystem(), so the local system must already be built.
    m_folderManager = Make(factory.sharedFolders, *this);
    m_fileTypeManager = Make(factory.sharedFileTypes, *this);
    m_commentManager = Make(factory.sharedComments, *this);
    m_fileManager = Make(factory.sharedFiles, *this);
    m_extraManager = Make(factory.notices, *this);
}

CSharedSystem::~CSharedSystem()
{
    // The local system outlives this one: it must not keep pointers into it.
    if (m_localSystem && m_localSystem->sharedSystem() == this)
        m_localSystem->AttachShared(nullptr);
    m_extraManager.reset();
    m_fileManager.reset();
    m_commentManager.reset();
    m_fileTypeManager.reset();
    m_folderManager.reset();
}

bool CSharedSystem::Start()
{
    // Start's result is only the pending comments' load. The bulk settings load result is not
    // used; only the damaged flag is acted on.
    const bool comments = LoadPendingComments();
    // The bulk download settings belong to the signed-in user; an unreadable file has been
    // shown, a damaged one is told here; the defaults stay in both cases.
    if (m_mainSystem)
        if (CBulkDownloadManager *bulk = m_mainSystem->bulkDownload()) {
            Forward(*bulk,
                    [](CBulkDownloadManager &manager) { return manager.LoadBulkSettings(); });
            if (bulk->settingsDamaged())
                ShowWarningMessage(kBulkSettingsReset, CBulkDownloadManager::SettingsFileName());
        }
    return comments;
}

CSharedWorkspaceManager *CSharedSystem::sharedWorkspaces() const
{
    return dynamic_cast<CSharedWorkspaceManager *>(m_folderManager.get());
}

CSharedFileTypeManager *CSharedSystem::sharedFileTypes() const
{
    return dynamic_cast<CSharedFileTypeManager *>(m_fileTypeManager.get());
}

CSharedFileManager *CSharedSystem::sharedFiles() const
{
    return dynamic_cast<CSharedFileManager *>(m_fileManager.get());
}

CSharedFileCommentManager *CSharedSystem::sharedComments() const
{
    return dynamic_cast<CSharedFileCommentManager *>(m_commentManager.get());
}

// Pages count from 1: page 3 with pageSize 50 gives offset 100. Page 0 or a negative page clamps
// to offset 0.
bool CSharedSystem::LoadFileList(qint32 folderId, const SFileListPage &page)
{
    CSharedFileManager *files = sharedFiles();
    return WithManager(files, [files, folderId, &page](CManager &) {
        SFilePageQuery query;
        query.folderId = folderId;
        query.pageSize = page.pageSize;
        query.offset = std::max(0, page.page - 1) * page.pageSize;
        return files->LoadPage(query);
    });
}

// If SaveFileTypes throws, the comments are still saved and then the exception is rethrown,
// skipping the warning below. Both must succeed for Finish to return true.
bool CSharedSystem::Finish()
{
    // Both are attempted: a failure to save the types must not lose the comment edits, also
    // when it is an exception (it propagates once the edits are saved).
    bool typesSaved = false;
    std::exception_ptr typesFailure;
    try {
        typesSaved = SaveFileTypes();
    } catch (...) {
        typesFailure = std::current_exception();
    }
    const bool commentsSaved = SavePendingComments();
    if (typesFailure)
        std::rethrow_exception(typesFailure);
    if (!typesSaved || !commentsSaved)
        qCWarning(lcSystem) << "finish: types saved" << typesSaved << "comments saved"
                            << commentsSaved;
    return typesSaved && commentsSaved;
}

bool CSharedSystem::OpenFolder(bool reloadTypes, bool reloadFolders, qint32 folderId,
                               const SFileListPage &page)
{
    // The list is loaded before pending comment edits are attached to its records.
    if (!CSystem::OpenFolder(reloadTypes, reloadFolders, folderId, page))
        return false;
    AttachCommentEdits();
    // A notice count that cannot be refreshed does not make the folder fail to open.
    RefreshNoticeCount();
    return true;
}

// Links the local system to this one before its Start and keeps the progress attached to it while
// this runs. The link is not undone when Start or the open fails. OpenFolder reloads folders but
// not types, because Start has just loaded the cached types.
bool CSharedSystem::AttachShared(qint32 folderId, const SFileListPage &page)
{
    if (!m_localSystem)
        return false;
    m_localSystem->AttachShared(this);
    CBizProgressAttach attach(*m_localSystem, progress());
    // A store of an older layout is brought into the current one before the cache is read;
    // until version.vqr says it is current, the mirror deletes nothing.
    if (CLocalWorkspaceManager *folders = m_localSystem->localWorkspaces();
        folders && folders->NeedsConversion()) {
        // The version is written only after the conversion, so an interrupted conversion still
        // reads as needing it.
        folders->ConvertLayout();
        folders->WriteVersion();
    }
    if (!m_localSystem->Start())
        return false;
    return m_localSystem->OpenFolder(false, true, folderId, page);
}

bool CSharedSystem::LoadPendingComments()
{
    // A damaged comments.vqr has been reported and removed: the session starts with none.
    CLocalFileCommentManager *pending = sharedComments() ? sharedComments()->local() : nullptr;
    // The load's own result is not used: the lambda answers true once it has run.
    return WithManager(pending, [pending](CManager &) {
        pending->Load();
        return true;
    });
}

bool CSharedSystem::SaveFileTypes()
{
    CSharedFileTypeManager *types = sharedFileTypes();
    // SaveIfLoaded's result is not used: the lambda answers true once it has run.
    return WithManager(types, [types](CManager &) {
        // Types not loaded in this session (or whose last reload failed) are not written, so
        // the previous cache stays for the offline view; that is no failure of Finish.
        types->SaveIfLoaded();
        return true;
    });
}

bool CSharedSystem::SavePendingComments()
{
    CLocalFileCommentManager *pending = sharedComments() ? sharedComments()->local() : nullptr;
    // Unlike the load, a failed save is reported through Save's own result.
    return WithManager(pending, [pending](CManager &) { return pending->Save(); });
}

bool CSharedSystem::AttachCommentEdits()
{
    CSharedFileManager *files = sharedFiles();
    // The lambda answers true once AttachPendingComments has run.
    return WithManager(files, [files](CManager &) {
        files->AttachPendingComments();
        return true;
    });
}

bool CSharedSystem::RefreshNoticeCount()
{
    CInformationManager *notices = information();
    return WithManager(notices, [notices](CManager &) {
        // The counters are a side show of the refresh: a fault keeps the previous values and
        // is no failure of the folder.
        try {
            // Only business faults are caught here; faults of any other type still propagate to
            // the caller.
            return notices->RefreshCounts();
        } catch (const CBizException &e) {
            qCWarning(lcSystem) << "notice count not refreshed:" << e.ErrorMessage();
            return false;
        }
    });
}

CInformationManager *CSharedSystem::information() const
{
    return dynamic_cast<CInformationManager *>(m_extraManager.get());
}

// --- CSystemObjects ---------------------------------------------------------------------

CSystemObjects::CSystemObjects(const SManagerFactory &factory)
{
    // Main, local, shared: each later system takes pointers to the earlier ones, and the shared
    // makers take the local system's managers.
    m_main = std::make_unique<CMainSystem>(factory);
    m_local = std::make_unique<CLocalGuiSystem>(m_main.get(), factory);
    m_shared = std::make_unique<CSharedGuiSystem>(m_main.get(), m_local.get(), factory);
}

CLocalSystem *CSystemObjects::local() const
{
    return m_local.get();
}

CSharedSystem *CSystemObjects::shared() const
{
    return m_shared.get();
}

CSystemObjects::~CSystemObjects()
{
    // Reverse order: the shared system's destructor detaches the local one while both still exist.
    m_shared.reset();
    m_local.reset();
    m_main.reset();
}
