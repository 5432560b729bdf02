/*
 * Manages the local copies of service files for the signed-in login. A store tree holds one
 * directory per folder, with cache copies (.vqrca), edit copies (.vqred) and unfinished downloads
 * (.vqrdl). Beside it are an edit area with the working copies the applications open, a history
 * area of earlier versions, and a temp area of view copies. Paths are derived from folder records
 * and the area roots; a CRootsMemo held over a long operation such as LoadList makes each root be
 * computed once. Records in m_list point at stored copies and are refreshed through Prepare. Edits
 * are tracked by the guard's markers, and an edit whose lock was lost is set aside into m_setAside
 * until TakeSetAside collects it.
 */
#include "LocalFileManager.h"

#include "CacheDigestNotes.h"

#include "FileTypeManager.h"
#include "FilesLog.h"
#include "SharedFileManager.h"

#include "account/LoginManager.h"
#include "core/BizException.h"
#include "core/FileStates.h"
#include "core/FileSystem.h"
#include "core/Paths.h"
#include "folders/LocalWorkspaceManager.h"
#include "service/MessageDigest.h"
#include "service/RequestException.h"
#include "store/IdPath.h"
#include "store/NameCheck.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// All three suffixes have six characters. withoutCacheSuffix depends on this to strip any of them
// with one length.
const QString kCacheSuffix = QStringLiteral(".vqrca");
const QString kEditSuffix = QStringLiteral(".vqred");
const QString kDownloadSuffix = QStringLiteral(".vqrdl");
// The block size of the digest's reads; the buffer lives on the stack of DigestOf.
constexpr qint64 kDigestBlock = 8192;

// Eight lowercase hexadecimal digits, zero-padded: folder 26 gives 0000001a. The edit area's
// folder directories are named this way, and ListUnsent parses the names back with base 16.
QString hex8(qint32 id)
{
    return QStringLiteral("%1").arg(quint32(id), 8, 16, QLatin1Char('0'));
}

bool hasCacheSuffix(const QString &name)
{
    return name.endsWith(kCacheSuffix) || name.endsWith(kEditSuffix)
           || name.endsWith(kDownloadSuffix);
}

QString withoutCacheSuffix(const QString &name)
{
    // Cuts kCacheSuffix's length for any of the three suffixes, which works because they are
    // equally long: report.xlsx.vqred gives report.xlsx.
    return hasCacheSuffix(name) ? name.left(name.size() - kCacheSuffix.size()) : name;
}

qint64 modifiedNsOf(const struct stat &st)
{
    // Seconds and nanoseconds in one count, so a change within the same second still differs.
    // DigestOf and FileNamesOf compare this value to decide whether a cached result still holds.
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

QString parentOf(const QString &path)
{
    // The absolute directory of path. TransferFile compares two of these to choose a rename over a
    // copy.
    return QFileInfo(path).absolutePath();
}

// Deletes quietly: clean-up never fails the operation it follows.
void removeQuietly(const QString &path)
{
    try {
        DeleteFileIfExists(path);
    } catch (const CBizException &e) {
        // Logged at info level only, with the exception's kind; the caller goes on as if the
        // delete had worked.
        qCInfo(lcFileRecords) << "clean-up: cannot delete" << path << e.Kind();
    }
}

// The root of one of the user's areas; empty when it cannot be made.
QString areaRoot(QString (*builder)(const QString &, const QString &), const char *area)
{
    // The builder throws when the area cannot be made. The failure is logged and answered as an
    // empty root, which every caller treats as having no path.
    try {
        return builder({}, {});
    } catch (const CBizException &e) {
        qCWarning(lcFileRecords) << area << "area unusable:" << e.Kind();
        return {};
    }
}

void removeEmptyDir(const QString &path)
{
    // QDir::rmdir removes only empty directories, and its failure is ignored here.
    if (!path.isEmpty() && IsFolderEmpty(path))
        QDir().rmdir(path);
}

} // namespace

CLocalFileManager::CLocalFileManager(CLoginManager *loginManager, CLocalWorkspaceManager *folders,
                                     CFileTypeManager *fileTypes)
    : CFileManager(loginManager, folders, fileTypes)
    , m_guard(std::make_unique<CEditGuard>(*this))
{}

CLocalFileManager::~CLocalFileManager() = default;

QList<SSetAsideEdit> CLocalFileManager::TakeSetAside()
{
    // Hands the set-aside edits over and leaves the list empty, so each one is reported once.
    return std::exchange(m_setAside, {});
}

CLocalWorkspaceManager *CLocalFileManager::localFolders() const
{
    // The constructor takes a CLocalWorkspaceManager as the folders, which is what this downcast
    // relies on.
    return static_cast<CLocalWorkspaceManager *>(m_folders);
}

// --- paths --------------------------------------------------------------------------------

CLocalFileManager::CRootsMemo::CRootsMemo(const CLocalFileManager &manager)
    : m_manager(manager)
{
    // Memos nest. The depth counts them, and only the end of the outermost one clears the
    // remembered roots, so a value computed under a memo stays until the last memo ends.
    ++m_manager.m_memoDepth;
}

CLocalFileManager::CRootsMemo::~CRootsMemo()
{
    if (--m_manager.m_memoDepth == 0)
        m_manager.m_roots = SRoots();
}

QString CLocalFileManager::Remembered(std::optional<QString> SRoots::*slot,
                                      const std::function<QString()> &compute) const
{
    // Without a memo every call recomputes, so a root that changes between calls is always
    // current.
    if (m_memoDepth == 0)
        return compute();
    std::optional<QString> &value = m_roots.*slot;
    // An empty result is remembered too, as an optional that holds an empty string.
    if (!value)
        value = compute();
    return *value;
}

QString CLocalFileManager::StoreRoot() const
{
    return Remembered(&SRoots::store,
                      [this] { return localFolders() ? localFolders()->FolderRoot() : QString(); });
}

CWorkspaceRecord *CLocalFileManager::FolderOf(qint32 folderId) const
{
    // An id of zero or below names no folder.
    return folderId > 0 && localFolders() ? localFolders()->FindById(folderId) : nullptr;
}

QString CLocalFileManager::FolderDir(qint32 folderId) const
{
    // Under a memo each folder id's directory is looked up once. Unknown folders are included, and
    // their empty answer is kept as well.
    if (m_memoDepth > 0) {
        if (const auto known = m_roots.folderDirs.constFind(folderId);
            known != m_roots.folderDirs.constEnd())
            return *known;
    }
    const CWorkspaceRecord *folder = FolderOf(folderId);
    const QString dir = folder ? DirOf(*folder) : QString();
    if (m_memoDepth > 0)
        m_roots.folderDirs.insert(folderId, dir);
    return dir;
}

QString CLocalFileManager::DirOf(const CWorkspaceRecord &folder) const
{
    // The local tree holds only chains that can name a directory.
    const QString root = StoreRoot();
    // The directory is named from the folder's whole id chain under the store root, so a folder's
    // place follows its ancestors.
    return root.isEmpty() ? QString()
                          : root + u'/' + EncodeIdPath(folder.pathIds, folder.pathNames);
}

QString CLocalFileManager::CachePath(qint32 folderId, const QString &name) const
{
    // A name that is not a single valid path component gets no path, and this is checked before
    // any directory is looked up.
    if (!IsValidPathComponent(name))
        return {};
    const QString dir = FolderDir(folderId);
    return dir.isEmpty() ? QString() : dir + u'/' + name + kCacheSuffix;
}

QString CLocalFileManager::EditCopyPath(qint32 folderId, const QString &name) const
{
    if (!IsValidPathComponent(name))
        return {};
    const QString dir = FolderDir(folderId);
    return dir.isEmpty() ? QString() : dir + u'/' + name + kEditSuffix;
}

QString CLocalFileManager::DownloadCopyPath(qint32 folderId, const QString &name) const
{
    if (!IsValidPathComponent(name))
        return {};
    const QString dir = FolderDir(folderId);
    return dir.isEmpty() ? QString() : dir + u'/' + name + kDownloadSuffix;
}

QString CLocalFileManager::EditRoot() const
{
    return Remembered(&SRoots::edit, [] { return areaRoot(EditPath, "edit"); });
}

QString CLocalFileManager::HistoryRoot() const
{
    return Remembered(&SRoots::history, [] { return areaRoot(HistoryPath, "history"); });
}

QString CLocalFileManager::TempRoot() const
{
    return Remembered(&SRoots::temp, [] { return areaRoot(TempPath, "temp"); });
}

QString CLocalFileManager::FolderEditDir(qint32 folderId) const
{
    const QString root = EditRoot();
    // Empty for an unusable edit area or for a folder id of zero or below.
    return root.isEmpty() || folderId <= 0 ? QString() : root + u'/' + hex8(folderId);
}

QString CLocalFileManager::WorkingCopyPath(qint32 folderId, const QString &name) const
{
    if (!IsValidPathComponent(name))
        return {};
    const QString dir = FolderEditDir(folderId);
    return dir.isEmpty() ? QString() : dir + u'/' + name + u'/' + name;
}

QString CLocalFileManager::ViewCopyPath(const QString &name) const
{
    // Any store suffix is dropped first, so a view copy carries the plain name. View copies of
    // equally named files from different folders share one path.
    const QString plain = withoutCacheSuffix(name);
    if (!IsValidPathComponent(plain))
        return {};
    const QString root = TempRoot();
    return root.isEmpty() ? QString() : root + u'/' + plain;
}

QString CLocalFileManager::HistoryDir(const QString &idPath, const QString &name) const
{
    if (!IsValidPathComponent(name) || idPath.isEmpty())
        return {};
    // Each level of the id path must be one valid component, so no empty or parent level can lead
    // outside the history area.
    for (const QString &level : idPath.split(u'/')) {
        if (!IsValidPathComponent(level))
            return {};
    }
    const QString root = HistoryRoot();
    return root.isEmpty() ? QString() : root + u'/' + idPath + u'/' + name;
}

QString CLocalFileManager::HistoryDirOf(qint32 folderId, const QString &name) const
{
    const CWorkspaceRecord *folder = FolderOf(folderId);
    return folder ? HistoryDir(EncodeIdPath(folder->pathIds, folder->pathNames), name) : QString();
}

// --- lengths ------------------------------------------------------------------------------

int CLocalFileManager::CacheLength(qint32 folderId, int nameLength, int copies) const
{
    const QString dir = FolderDir(folderId);
    if (dir.isEmpty())
        return -1;
    // <folder directory>/<name>.vqrca; a name made unique by a copy grows by 8 per copy.
    const int extra = copies >= 2 ? 8 * (copies - 1) : 0;
    return int(dir.size()) + 1 + nameLength + extra + int(kCacheSuffix.size());
}

int CLocalFileManager::WorkingLength(int nameLength) const
{
    // <edit area>/<%08x>/<name>/<name>
    return int(EditRoot().size()) + 2 * nameLength + 11;
}

bool CLocalFileManager::CheckCacheLength(qint32 folderId, int nameLength, int copies,
                                         int *length) const
{
    const int len = CacheLength(folderId, nameLength, copies);
    if (length)
        *length = len;
    return len < 0 || CheckLength(len); // an unknown folder has no path to refuse
}

bool CLocalFileManager::CheckWorkingLength(qint32, int nameLength, int *length) const
{
    const int len = WorkingLength(nameLength);
    if (length)
        *length = len;
    return CheckLength(len);
}

// --- queries ------------------------------------------------------------------------------

CLocalFileRecord *CLocalFileManager::FindLocal(qint32 folderId, const QString &name) const
{
    // Files are keyed by their name with a leading slash. A folder entry under the same key
    // answers null.
    CFileRecord *record = m_list->Find(folderId, u'/' + name);
    return record && !record->IsFolderEntry() ? dynamic_cast<CLocalFileRecord *>(record) : nullptr;
}

QString CLocalFileManager::Digest(const QString &path)
{
    struct stat st;
    // Only a regular file has a digest. A missing path, a directory or a failed status answers an
    // empty string.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return DigestOf(path, qint64(st.st_size), modifiedNsOf(st));
}

QString CLocalFileManager::DigestOf(const QString &path, qint64 size, qint64 modifiedNs)
{
    const auto cached = m_digests.constFind(path);
    // A digest is reused only while the file keeps both its size and its modification time to the
    // nanosecond. Any write that changes either one makes the file be read again.
    if (cached != m_digests.constEnd() && cached->size == size && cached->modifiedNs == modifiedNs)
        return cached->digest;
    // Plain reads: the scan digests thousands of small files, where a QFile's own set-up
    // costs as much as hashing one.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    char block[kDigestBlock];
    for (;;) {
        const ssize_t n = ::read(fd, block, kDigestBlock);
        // A read interrupted by a signal is retried rather than taken as a failure.
        if (n < 0 && errno == EINTR)
            continue;
        // A read error answers an empty digest and caches nothing, so the next call tries again.
        if (n < 0) {
            ::close(fd);
            return {};
        }
        if (n == 0)
            break;
        hash.addData(QByteArrayView(block, n));
        // Called once per block, so the progress keeps moving through a large file; its answer
        // does not stop the read.
        ProgressStep();
    }
    ::close(fd);
    // Lowercase hexadecimal MD5, 32 characters long.
    const QString digest = QString::fromLatin1(hash.result().toHex());
    m_digests.insert(path, {size, modifiedNs, digest});
    return digest;
}

QStringList CLocalFileManager::FileNamesOf(const QString &dir) const
{
    struct stat st;
    if (::stat(QFile::encodeName(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        // A directory that is gone also drops its cached listing.
        m_listings.remove(dir);
        return {};
    }
    // An entry added, removed or renamed moves the directory's modification time.
    const qint64 modifiedNs = modifiedNsOf(st);
    SDirListing &listing = m_listings[dir];
    // An empty listing is always read again, so a directory cached while empty does not rely on
    // the time alone.
    if (listing.modifiedNs != modifiedNs || listing.names.isEmpty()) {
        listing.modifiedNs = modifiedNs;
        // Regular files only, hidden ones included, sorted by name.
        listing.names = QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    return listing.names;
}

bool CLocalFileManager::QueryFile(const QString &path, unsigned want, SFileStates &out,
                                  const QString &expectedDigest)
{
    // out is reset first, so a caller never reads states left over from an earlier query.
    out = SFileStates();
    out.path = path;
    // Only an empty path answers false. A path with no file behind it answers true with exists
    // false.
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (!info.isFile())
        return true;
    out.exists = true;
    if (want & SFileStates::InUse)
        out.inUse = IsFileInUse(path);
    if (want & SFileStates::Readable)
        out.readable = IsFileReadable(path);
    if (want & SFileStates::Size) {
        // A size above 0xFFFFFFFF does not fit the 32-bit size, so sizeKnown goes false and size
        // stays 0.
        out.sizeKnown = info.size() <= qint64(0xFFFFFFFFu);
        out.size = out.sizeKnown ? quint32(info.size()) : 0;
    }
    if (want & SFileStates::Digest) {
        out.digest = Digest(path);
        out.digestEqual = DigestEquals(out.digest, expectedDigest);
    }
    return true;
}

bool CLocalFileManager::QueryCache(qint32 folderId, const QString &name, unsigned want,
                                   SFileStates &out)
{
    out = SFileStates();
    // A path the length check refuses answers false. An unknown folder passes the check and then
    // finds no path.
    if (!CheckCacheLength(folderId, int(name.size()), 1, nullptr))
        return false;
    return QueryFile(CachePath(folderId, name), want, out);
}

bool CLocalFileManager::QueryEditCopy(qint32 folderId, const QString &name, unsigned want,
                                      SFileStates &out)
{
    out = SFileStates();
    if (!CheckCacheLength(folderId, int(name.size()), 1, nullptr))
        return false;
    return QueryFile(EditCopyPath(folderId, name), want, out);
}

bool CLocalFileManager::QueryWorkingCopy(qint32 folderId, const QString &name, unsigned want,
                                         SFileStates &out)
{
    out = SFileStates();
    // The length is checked only for a known folder; for an unknown one the path is tried as
    // derived.
    if (FolderOf(folderId) && !CheckWorkingLength(folderId, int(name.size()), nullptr))
        return false;
    return QueryFile(WorkingCopyPath(folderId, name), want, out);
}

bool CLocalFileManager::QueryStored(qint32 folderId, const QString &name, unsigned want,
                                    const QString &expectedDigest, SFileStates &out)
{
    out = SFileStates();
    const CLocalFileRecord *record = FindLocal(folderId, name);
    // With no record the answer is false. A record whose stored copy is missing instead answers
    // true with exists false.
    if (!record)
        return false;
    return QueryFile(record->storedPath, want, out, expectedDigest);
}

CLocalFileRecord *CLocalFileManager::EnsureRecord(qint32 folderId, const QString &name)
{
    RequireName(name);
    CLocalFileRecord *record = FindLocal(folderId, name);
    // A record is used as it is only while its stored copy still exists; otherwise it is rebuilt
    // from what is on disk.
    if (record && QFileInfo(record->storedPath).isFile())
        return record;
    const QString edit = EditCopyPath(folderId, name);
    const QString cache = CachePath(folderId, name);
    const bool hasEdit = !edit.isEmpty() && QFileInfo(edit).isFile();
    // When neither copy is on disk, the record, or null, comes back unchanged.
    if (!hasEdit && (cache.isEmpty() || !QFileInfo(cache).isFile()))
        return record;
    // The edit copy wins over the cache copy, and it marks the record as out for editing.
    const QString stored = hasEdit ? edit : cache;
    // A size above 0xFFFFFFFF is held as 0xFFFFFFFF.
    const quint32 size = quint32(std::min<qint64>(QFileInfo(stored).size(), 0xFFFFFFFF));
    if (!record)
        return AddRecord(folderId, name, stored, size, hasEdit);
    record->storedPath = stored;
    record->size = size;
    record->lockedByMe = hasEdit;
    Prepare(*record, false);
    return record;
}

QList<SUnsentFile> CLocalFileManager::ListUnsent(bool withInUse)
{
    // From the disk, not the folder records: after a restart the mirror holds only the
    // folders visited since, and an edit left in any other one must still be found.
    QList<SUnsentFile> unsent;
    const QString root = localFolders() ? localFolders()->FolderRoot() : QString();
    if (root.isEmpty())
        return unsent;
    QSet<QPair<qint32, QString>> seen; // a folder's directory left twice by a broken move
    auto add = [&](qint32 folderId, const QString &name, const QString &stored) {
        SUnsentFile file;
        file.folderId = folderId;
        file.name = name;
        seen.insert({folderId, name});
        file.workingCopy = WorkingCopyPath(folderId, name);
        if (withInUse)
            file.inUse
                = IsFileInUse(file.workingCopy) || (!stored.isEmpty() && IsFileInUse(stored));
        unsent << file;
    };
    // A stack walk over the store tree. Only directories whose names decode to a positive folder
    // id are entered, and links are not followed.
    QStringList pending{root};
    while (!pending.isEmpty()) {
        const QString dir = pending.takeLast();
        const QDir listing(dir);
        for (const QFileInfo &sub : listing.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (!sub.isSymLink() && DecodeIdName(sub.fileName()) > 0)
                pending << sub.filePath();
        }
        // The store root itself holds no files of any folder.
        const qint32 folderId = dir == root ? 0 : DecodeIdName(QFileInfo(dir).fileName());
        if (folderId <= 0)
            continue;
        // Hidden names too: a file of the service may begin with a full stop.
        for (const QFileInfo &copy :
             listing.entryInfoList({u'*' + kEditSuffix}, QDir::Files | QDir::Hidden)) {
            const QString name = withoutCacheSuffix(copy.fileName());
            // Links are skipped, and a name seen earlier (the same folder found in two
            // directories) is listed only once.
            if (copy.isSymLink() || !IsValidPathComponent(name) || seen.contains({folderId, name}))
                continue;
            add(folderId, name, copy.filePath());
        }
    }
    // Working copies whose bytes the store does not hold (an edit copy that became the cache
    // while the application went on writing, an edit whose copy was lost).
    const QString editRoot = EditRoot();
    if (!editRoot.isEmpty()) {
        for (const QFileInfo &folderDir :
             QDir(editRoot).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool ok = false;
            // The edit area's folder directories are named by hex8. Anything that is not a
            // positive hexadecimal id is skipped.
            const qint32 folderId = qint32(folderDir.fileName().toUInt(&ok, 16));
            // Another login's folders share the edit area: only folders of this store count.
            if (!ok || folderId <= 0 || folderDir.isSymLink() || !FolderOf(folderId))
                continue;
            for (const QFileInfo &fileDir :
                 QDir(folderDir.filePath())
                     .entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
                const QString name = fileDir.fileName();
                // Only working copies that the guard counts as unsent are listed here. An edit
                // already found above through its edit copy is not repeated.
                if (fileDir.isSymLink() || !IsValidPathComponent(name)
                    || seen.contains({folderId, name}) || !m_guard->Unsent(folderId, name))
                    continue;
                add(folderId, name, {});
            }
        }
    }
    return unsent;
}

// --- guards -------------------------------------------------------------------------------

void CLocalFileManager::RequireName(const QString &name) const
{
    if (!IsValidPathComponent(name))
        throw CBizOsException(OsError::InvalidName, name);
}

CLocalFileRecord *CLocalFileManager::RequireRecord(qint32 folderId, const QString &name) const
{
    RequireName(name);
    CLocalFileRecord *record = FindLocal(folderId, name);
    if (!record)
        throw CBizOsException(OsError::FileNotFound, name);
    return record;
}

void CLocalFileManager::RequireNotInUse(const QString &path) const
{
    if (IsFileInUse(path))
        throw CBizOsException(OsError::SharingViolation, path);
}

bool CLocalFileManager::Finished() const
{
    // Every change below ends with this call, so its answer is what ProgressContinue answers after
    // the work, not only whether the work succeeded.
    return ProgressContinue();
}

CLocalFileRecord *CLocalFileManager::AddRecord(qint32 folderId, const QString &name,
                                               const QString &storedPath, quint32 size,
                                               bool outForEditing)
{
    auto record = std::make_unique<CLocalFileRecord>();
    record->workspaceId = folderId;
    // The folder record is null for an unknown folder id.
    record->SetFolder(FolderOf(folderId));
    record->path = u'/' + name;
    record->size = size;
    record->storedPath = storedPath;
    record->lockedByMe = outForEditing;
    Prepare(*record, false);
    // Replace puts the record under its key, taking the place of any entry already there.
    return static_cast<CLocalFileRecord *>(m_list->Replace(std::move(record)));
}

// --- changes ------------------------------------------------------------------------------

bool CLocalFileManager::TransferFile(const QString &source, const QString &target)
{
    // Names on disk compare exactly: the file systems are case-sensitive.
    if (source == target)
        return false;
    // Within one directory, a rename replaces the target. Across directories the file is copied
    // and the source stays, so the answer tells whether the source is gone.
    if (parentOf(source) == parentOf(target)) {
        MoveFileTo(source, target, MoveReplaceExisting);
        return true;
    }
    CopyFileTo(source, target);
    return false;
}

bool CLocalFileManager::AddLocal(qint32 folderId, const QString &name, const QString &target,
                                 std::optional<quint32> size, const QString &source,
                                 QString *storedPath)
{
    RequireName(name);
    // An existing record is an error here; AddOrReplaceLocal is what chooses between adding and
    // replacing.
    if (FindLocal(folderId, name))
        throw CBizOsException(OsError::AlreadyExists, name);
    if (!size) {
        SFileStates states;
        QueryFile(source, SFileStates::Size, states);
        if (!states.exists || !states.sizeKnown)
            throw CBizOsException(OsError::FileNotFound, source.isEmpty() ? name : source);
        size = states.size;
    }
    const CUserRecord *user = m_loginManager ? m_loginManager->currentUser() : nullptr;
    // An empty file is stored only for a user with the empty-file-upload privilege. Otherwise
    // nothing is stored and the answer is false.
    if (*size == 0 && !(user && user->privEmptyFileUpload))
        return false;
    if (!FolderOf(folderId))
        return false;
    // Without a target, the cache path is used.
    const QString stored = target.isEmpty() ? CachePath(folderId, name) : target;
    if (stored.isEmpty())
        return false;
    // The record only for a copy that is in place: a failed transfer leaves nothing.
    if (!source.isEmpty()) {
        try {
            // Only a failed transfer's OS exception is caught, and it is answered as false; other
            // exceptions propagate.
            TransferFile(source, stored);
        } catch (const CBizOsException &e) {
            qCWarning(lcFileRecords) << "add: transfer failed" << e.errorNumber();
            return false;
        }
        // Stored copies are made writable, so later moves, replaces and deletes do not fail on a
        // read-only flag.
        ClearReadOnly(stored);
    }
    // A target ending in the edit suffix makes the record count as out for editing.
    AddRecord(folderId, name, stored, *size, stored.endsWith(kEditSuffix));
    if (storedPath)
        *storedPath = stored;
    return Finished();
}

bool CLocalFileManager::ReplaceLocal(qint32 folderId, const QString &name, const QString &source,
                                     std::optional<quint32> size, const QString &target,
                                     QString *storedPath)
{
    CLocalFileRecord *record = RequireRecord(folderId, name);
    // An empty source or target defaults to the stored copy. With both empty, TransferFile does
    // nothing for the equal paths, and only the size and flags are refreshed.
    const QString from = source.isEmpty() ? record->storedPath : source;
    const QString to = target.isEmpty() ? record->storedPath : target;
    if (!size) {
        SFileStates states;
        QueryFile(from, SFileStates::Size, states);
        if (!states.exists || !states.sizeKnown)
            throw CBizOsException(OsError::FileNotFound, from);
        size = states.size;
    }
    const CUserRecord *user = m_loginManager ? m_loginManager->currentUser() : nullptr;
    if (*size == 0 && !(user && user->privEmptyFileUpload))
        return false;
    // Unlike AddLocal, a failed transfer throws here and leaves the record unchanged.
    TransferFile(from, to);
    ClearReadOnly(to);
    record->size = *size;
    record->storedPath = to;
    // The out-for-editing flag follows the new path's suffix.
    record->lockedByMe = to.endsWith(kEditSuffix);
    Prepare(*record, false);
    if (storedPath)
        *storedPath = to;
    return Finished();
}

bool CLocalFileManager::AddOrReplaceLocal(qint32 folderId, const QString &name,
                                          const QString &source, std::optional<quint32> size,
                                          const QString &target, QString *storedPath)
{
    if (FindLocal(folderId, name))
        return ReplaceLocal(folderId, name, source, size, target, storedPath);
    return AddLocal(folderId, name, target, size, source, storedPath);
}

QString CLocalFileManager::KeptPath(qint32 folderId, const QString &name, const QString &tag,
                                    const QString &extension, const QString &errorPath) const
{
    // Kept copies go into the file's history directory. When the folder has no history directory,
    // PathNotFound is raised naming errorPath.
    const QString dir = HistoryDirOf(folderId, name);
    if (dir.isEmpty())
        throw CBizOsException(OsError::PathNotFound, errorPath);
    QString base;
    QString ext;
    SplitFileName(name, &base, &ext);
    // A null extension keeps the file's own extension, while an empty but non-null one drops it.
    if (!extension.isNull())
        ext = extension;
    // Not a history copy of the file (ListHistory never counts it), so pruning leaves it.
    const QString stem = dir + u'/' + base + tag + HistoryStamp(QDateTime::currentDateTime());
    // The tag makes the name longer than base plus stamp plus extension, which is the exact length
    // ListHistory requires.
    QString target = stem + ext;
    // A name already taken gets -2, then -3 and so on, between the stamp and the extension.
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = stem + u'-' + QString::number(n) + ext;
    return target;
}

QString CLocalFileManager::KeepUnsent(qint32 folderId, const QString &name, const QString &source)
{
    const QString target = KeptPath(folderId, name, QStringLiteral(".unsent"), {}, source);
    // The unsent working copy is moved into the history, not copied, so it leaves the edit area.
    MoveFileTo(source, target, MoveCopyAllowed, true);
    qCInfo(lcFileRecords) << "an unsent edit was kept in the history";
    return target;
}

QString CLocalFileManager::KeepComment(qint32 folderId, const QString &name, const QString &text)
{
    const QString target
        = KeptPath(folderId, name, QStringLiteral(".comment"), QStringLiteral(".txt"), name);
    // The history directory may not exist yet, so the path's directories are made first.
    if (!CreateFolders(target, true))
        throw CBizFileException(CBizFileException::BadPath, target);
    QSaveFile file(target);
    const QByteArray bytes = text.toUtf8();
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves no
    // partial comment file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        // errno is read at once, before anything else can change it.
        const int err = errno;
        throw CBizFileException(CBizFileException::CauseFromErrno(err), target, err);
    }
    qCInfo(lcFileRecords) << "a comment that was not registered was kept in the history";
    return target;
}

bool CLocalFileManager::PrepareWorkingCopy(qint32 folderId, const QString &name,
                                           QString *workingPath, QString *unsentCopy,
                                           const QString &digestAtOpen)
{
    const CLocalFileRecord *record = RequireRecord(folderId, name);
    const QString working = WorkingCopyPath(folderId, name);
    if (working.isEmpty())
        throw CBizOsException(OsError::PathNotFound, name);
    if (unsentCopy)
        unsentCopy->clear();
    const bool hasWorking = QFileInfo(working).isFile();
    const CEditGuard::SMarker marker = m_guard->Marker(folderId, name);
    const bool foreign = m_guard->IsForeign(marker);
    // The digest the working copy begins from is the caller's if given, else this installation's
    // marker, else the stored copy's.
    QString markDigest = digestAtOpen;
    if (markDigest.isEmpty() && !foreign)
        markDigest = marker.digest;
    // A large stored copy is read only when something depends on its digest.
    const QString storedDigest
        = hasWorking || markDigest.isEmpty() ? Digest(record->storedPath) : QString();
    if (markDigest.isEmpty())
        markDigest = storedDigest;
    if (hasWorking) {
        RequireNotInUse(working);
        // An edit nobody sent, or another installation's: it goes into the history, never
        // away. storedDigest empty (unreadable) keeps it too.
        const QString kept = foreign
                                 ? KeepUnsent(folderId, name, working)
                                 : m_guard->Retire(folderId, name, working, storedDigest, false);
        if (unsentCopy)
            *unsentCopy = kept;
    }
    // Copied, never moved: the stored copy stays the record's content while the application edits
    // its own copy.
    CopyFileTo(record->storedPath, working, false, KeepAnswering());
    ClearReadOnly(working);
    // The marker recording the starting digest is written last, once the working copy is in place.
    m_guard->WriteMarker(folderId, name, markDigest);
    if (workingPath)
        *workingPath = working;
    return Finished();
}

bool CLocalFileManager::CommitWorkingCopy(qint32 folderId, const QString &name, bool keep,
                                          quint32 *size)
{
    CLocalFileRecord *record = RequireRecord(folderId, name);
    const QString working = WorkingCopyPath(folderId, name);
    SFileStates states;
    QueryFile(working, SFileStates::Size, states);
    // With no working copy, nothing is committed and size is left untouched.
    if (states.exists) {
        RequireNotInUse(working);
        if (size)
            *size = states.size;
        // keep only reports the size. Otherwise the working copy's content replaces the stored
        // copy (a rename within one directory, a copy across), and the record takes its size.
        if (!keep) {
            TransferFile(working, record->storedPath);
            record->size = states.size;
        }
    }
    return Finished();
}

bool CLocalFileManager::DiscardWorkingCopy(qint32 folderId, const QString &name, EDiscard mode,
                                           QString *unsentCopy, const QString &sentDigest)
{
    const CLocalFileRecord *record = RequireRecord(folderId, name);
    if (unsentCopy)
        unsentCopy->clear();
    const QString working = WorkingCopyPath(folderId, name);
    // With no working path (an unusable edit area or name), there is nothing to discard.
    if (working.isEmpty())
        return Finished();
    if (m_guard->IsForeign(folderId, name)) {
        // Another installation's or login's edit: not this one's to end.
        qCInfo(lcFileRecords) << "a working copy of another owner was left in place";
        return Finished();
    }
    if (QFileInfo(working).isFile()) {
        RequireNotInUse(working);
        // What the service holds: the sent content, or (nothing sent) what the store holds.
        const QString held = mode == EDiscard::AfterSend && !sentDigest.isEmpty()
                                 ? sentDigest
                                 : Digest(record->storedPath);
        const QString kept
            = m_guard->Retire(folderId, name, working, held, mode == EDiscard::ForceRelease);
        if (unsentCopy)
            *unsentCopy = kept;
    }
    // The marker is removed whether or not a working copy was found.
    m_guard->RemoveMarker(folderId, name);
    const QString dir = parentOf(working);
    try {
        if (mode == EDiscard::ForceRelease) {
            // The user agreed to throw the edit away, with whatever was written beside it.
            DeleteTree(dir, false);
        } else {
            // Only the application's own lock and temporary files go; whatever else the
            // application or the user put beside the working copy stays until it is added
            // or removed by the user.
            const QFileInfoList entries
                = QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
            for (const QFileInfo &entry : entries) {
                if (IsHiddenOrTemporaryName(entry.fileName()) && !IsFileInUse(entry.filePath()))
                    DeleteFileIfExists(entry.filePath());
            }
            removeEmptyDir(dir);
        }
    } catch (const CBizException &e) {
        qCInfo(lcFileRecords) << "clean-up of the working copy's directory failed:" << e.Kind();
    }
    // The folder's edit directory goes too, once its last working copy is gone.
    removeEmptyDir(FolderEditDir(folderId));
    return Finished();
}

bool CLocalFileManager::OpenPath(qint32 folderId, const QString &name, bool forEditing,
                                 QString *path)
{
    const CLocalFileRecord *record = RequireRecord(folderId, name);
    if (!QFileInfo(record->storedPath).isFile())
        throw CBizOsException(OsError::FileNotFound, record->storedPath);
    // The stored copy must not be open in another application, whether it is opened for viewing or
    // for editing.
    RequireNotInUse(record->storedPath);
    if (!forEditing)
        return MakeViewCopy(folderId, name, path);
    QString answer = record->storedPath;
    // The working copy path is answered when its length passes, or when the folder is unknown and
    // there is no length to check. A path that is too long falls back to the stored copy itself.
    if (!FolderOf(folderId) || CheckWorkingLength(folderId, int(name.size()), nullptr)) {
        answer = WorkingCopyPath(folderId, name);
        // An existing working copy that is still open elsewhere is refused.
        if (QFileInfo(answer).isFile())
            RequireNotInUse(answer);
    }
    if (path)
        *path = answer;
    return Finished();
}

bool CLocalFileManager::MakeViewCopy(qint32 folderId, const QString &name, QString *path)
{
    RequireName(name);
    const CLocalFileRecord *record = FindLocal(folderId, name);
    // No record or no stored copy answers false instead of throwing, unlike OpenPath.
    if (!record || !QFileInfo(record->storedPath).isFile())
        return false;
    const QString view = ViewCopyPath(name);
    if (view.isEmpty())
        return false;
    CopyFileTo(record->storedPath, view, false, KeepAnswering());
    if (path)
        *path = view;
    return Finished();
}

std::function<void()> CLocalFileManager::KeepAnswering() const
{
    // The attached progress keeps its window answering; a cancel takes effect after the
    // copy, which is never long enough to need stopping halfway.
    if (!progress())
        return {};
    return [this] { (void)ProgressContinue(); };
}

bool CLocalFileManager::CopyOut(qint32 folderId, const QString &name, const QString &destination,
                                bool keepExisting)
{
    const CLocalFileRecord *record = RequireRecord(folderId, name);
    if (!QFileInfo(record->storedPath).isFile())
        throw CBizOsException(OsError::FileNotFound, record->storedPath);
    // Always a copy: a destination beside the stored copy must not take it away.
    CopyFileTo(record->storedPath, destination, keepExisting, KeepAnswering());
    return Finished();
}

bool CLocalFileManager::Relocate(qint32 folderId, const QString &name, const QString &newStoredPath,
                                 bool outForEditing)
{
    RequireName(name);
    CLocalFileRecord *record = FindLocal(folderId, name);
    if (!record)
        return false;
    // When the stored copy is missing, only the record's path moves.
    if (QFileInfo(record->storedPath).isFile()) {
        RequireNotInUse(record->storedPath);
        // Across directories TransferFile copies, so the old stored file stays where it was.
        TransferFile(record->storedPath, newStoredPath);
    }
    record->storedPath = newStoredPath;
    record->lockedByMe = outForEditing;
    Prepare(*record, false);
    return Finished();
}

bool CLocalFileManager::MoveLocal(qint32 folderId, const QString &name, qint32 newFolderId,
                                  const QString &newName)
{
    CLocalFileRecord *record = RequireRecord(folderId, name);
    if (!newName.isEmpty())
        RequireName(newName);
    RequireNotInUse(record->storedPath);
    const QString dir = FolderDir(newFolderId);
    if (dir.isEmpty())
        return false;
    const QString fileName
        = newName.isEmpty() ? QFileInfo(record->storedPath).fileName() : newName + kCacheSuffix;
    const QString target = dir + u'/' + fileName;
    // The move replaces an existing target and may fall back to a copy.
    MoveFileTo(record->storedPath, target, MoveReplaceExisting | MoveCopyAllowed, true);
    record->SetFolder(FolderOf(newFolderId));
    record->workspaceId = newFolderId;
    if (!newName.isEmpty())
        record->path = u'/' + newName;
    record->storedPath = target;
    record->lockedByMe = target.endsWith(kEditSuffix);
    // An entry already under the new key goes: the moved file replaces it.
    if (CFileRecord *old = m_list->Lookup(record->Key()); old && old != record)
        m_list->Remove(old);
    // The record's key changed with its folder and name, so the list is re-keyed once the old
    // entry is gone.
    m_list->SetKey(record, record->Key());
    Prepare(*record, false);
    return Finished();
}

bool CLocalFileManager::DeleteLocal(qint32 folderId, const QString &name)
{
    RequireName(name);
    CLocalFileRecord *record = FindLocal(folderId, name);
    // With no record there is nothing to delete, and the answer is Finished's.
    if (!record)
        return Finished();
    // An unsent file's copies are the user's edit: only a send or a release ends them.
    if (record->lockedByMe || m_guard->Unsent(folderId, name))
        throw CBizOsException(OsError::LockViolation, name);
    if (QFileInfo(record->storedPath).isFile()) {
        // A copy in use is left in place with its record, and the answer is false.
        if (IsFileInUse(record->storedPath))
            return false;
        DeleteFileIfExists(record->storedPath);
    }
    m_list->Remove(record);
    return Finished();
}

void CLocalFileManager::DropRecord(qint32 folderId, const QString &name)
{
    if (CLocalFileRecord *record = FindLocal(folderId, name))
        m_list->Remove(record);
}

bool CLocalFileManager::DeleteFolderLocals(qint32 folderId)
{
    // Names are gathered first because DeleteLocal removes records from the list being walked.
    QStringList names;
    for (const CFileRecord *record : *m_list) {
        if (!record->IsFolderEntry() && record->workspaceId == folderId)
            names << record->FileName();
    }
    bool all = true;
    for (const QString &name : std::as_const(names))
        all = DeleteLocal(folderId, name) && all;
    return all;
}

bool CLocalFileManager::IsKnownType(const QString &extension) const
{
    if (extension.isEmpty())
        return false;
    // While the online manager is attached, its file types decide; otherwise this manager's own
    // types do.
    if (m_shared && m_shared->fileTypes())
        return m_shared->fileTypes()->FindByExtension(extension) != nullptr;
    return m_fileTypes && m_fileTypes->FindByExtension(extension) != nullptr;
}

int CLocalFileManager::ListRelatedFiles(qint32 folderId, const QString &subDirectory,
                                        QStringList &files)
{
    files.clear();
    // Answers nothing without the online manager, because a file counts as related only while the
    // service list lacks it.
    if (!m_shared)
        return 0;
    return CollectRelated(folderId, subDirectory, files);
}

int CLocalFileManager::CollectRelated(qint32 folderId, const QString &subDirectory,
                                      QStringList &files) const
{
    files.clear();
    if (!IsValidPathComponent(subDirectory))
        return 0;
    const QString base = FolderEditDir(folderId);
    if (base.isEmpty())
        return 0;
    const QFileInfoList entries
        = QDir(base + u'/' + subDirectory)
              .entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString fileName = entry.fileName();
        // Skipped are the working copy itself, temporary and hidden names, store copies, links,
        // types the customer lacks, and names the service already holds in this folder.
        if (fileName == subDirectory || IsHiddenOrTemporaryName(fileName)
            || hasCacheSuffix(fileName) || entry.isSymLink())
            continue;
        QString stem;
        QString ext;
        SplitFileName(fileName, &stem, &ext);
        if (!IsKnownType(ext))
            continue;
        if (m_shared && m_shared->list().Find(folderId, u'/' + fileName))
            continue;
        files << fileName;
    }
    return int(files.size());
}

bool CLocalFileManager::DownloadIntoCache(
    qint32 folderId, const QString &name,
    const std::function<bool(const QString &, const QString &)> &download)
{
    RequireName(name);
    const QString cache = CachePath(folderId, name);
    const QString copy = DownloadCopyPath(folderId, name);
    // An invalid name or an unknown folder raises PathNotFound before anything is written.
    if (cache.isEmpty() || copy.isEmpty())
        throw CBizOsException(OsError::PathNotFound, name);
    CreateFolders(cache, true, FolderAccess::Private);
    bool done = false;
    try {
        // The callback gets the download copy's path and the cache path. Its answer decides
        // whether the cache copy is recorded.
        done = download(copy, cache);
    } catch (...) {
        // The partial download is removed on any exception, and then the exception goes on.
        removeQuietly(copy);
        throw;
    }
    removeQuietly(copy);
    return done && RecordCacheCopy(folderId, name);
}

bool CLocalFileManager::RecordCacheCopy(qint32 folderId, const QString &name)
{
    RequireName(name);
    const QString cache = CachePath(folderId, name);
    SFileStates states;
    QueryFile(cache, SFileStates::Size, states);
    // With no cache copy on disk, no record is made or changed.
    if (!states.exists)
        return false;
    if (CLocalFileRecord *record = FindLocal(folderId, name)) {
        record->storedPath = cache;
        record->size = states.size;
        // A cache copy is never out for editing.
        record->lockedByMe = false;
        Prepare(*record, false);
    } else {
        AddRecord(folderId, name, cache, states.size, false);
    }
    return Finished();
}

// --- history ------------------------------------------------------------------------------

QString CLocalFileManager::HistoryStamp(const QDateTime &time)
{
    const QDate d = time.date();
    const QTime t = time.time();
    // Fifteen characters: a full stop, then two digits each for year, month and day, an
    // underscore, then hour and minute. Minutes are the finest unit, so two copies made within one
    // minute share a stamp.
    return QString::asprintf(".%02d-%02d-%02d_%02d-%02d", d.year() % 100, d.month(), d.day(),
                             t.hour(), t.minute());
}

bool CLocalFileManager::StoreHistory(const QString &idPath, const QString &name,
                                     const QString &source)
{
    const QString dir = HistoryDir(idPath, name);
    if (dir.isEmpty())
        return false;
    QString base;
    QString ext;
    SplitFileName(name, &base, &ext);
    CopyFileTo(source, dir + u'/' + base + HistoryStamp(QDateTime::currentDateTime()) + ext);
    return Finished();
}

int CLocalFileManager::ListHistory(const QString &historyDir, const QString &name,
                                   QStringList &names) const
{
    names.clear();
    if (historyDir.isEmpty())
        return 0;
    QString base;
    QString ext;
    SplitFileName(name, &base, &ext);
    // <base>.yy-mm-dd_hh-mm<ext>: any characters at the digits' places, as a "?" pattern.
    constexpr qsizetype kStamp = 15;
    const auto isHistoryName = [&](const QString &entry) {
        // Another file sharing the stem fails on length, and a name of the right length that is
        // not a stamp fails on the separators.
        if (entry.size() != base.size() + kStamp + ext.size() || !entry.startsWith(base)
            || !entry.endsWith(ext))
            return false;
        const QStringView stamp = QStringView(entry).mid(base.size(), kStamp);
        return stamp[0] == u'.' && stamp[3] == u'-' && stamp[6] == u'-' && stamp[9] == u'_'
               && stamp[12] == u'-';
    };
    for (const QString &entry : FileNamesOf(historyDir)) {
        if (isHistoryName(entry))
            names << entry;
    }
    return int(names.size());
}

bool CLocalFileManager::PruneHistory(const QString &idPath, const QString &name, int keep)
{
    const QString dir = HistoryDir(idPath, name);
    QStringList names;
    ListHistory(dir, name, names);
    // A negative keep counts as 0, which removes every history copy.
    while (names.size() > std::max(0, keep)) {
        qsizetype oldest = 0;
        std::optional<QDateTime> oldestTime;
        for (qsizetype i = 0; i < names.size(); ++i) {
            // The oldest copy is picked by creation time. A copy whose time cannot be read is
            // never picked unless none has a time, in which case the first name listed goes.
            const std::optional<QDateTime> time = FileCreationTime(dir + u'/' + names.at(i));
            if (time && (!oldestTime || *time < *oldestTime)) {
                oldest = i;
                oldestTime = time;
            }
        }
        DeleteFileIfExists(dir + u'/' + names.at(oldest));
        // Each round removes one name, so the loop ends after names.size() - keep rounds.
        names.removeAt(oldest);
    }
    return Finished();
}

void CLocalFileManager::KeepHistory(qint32 folderId, const QString &name, const QString &source)
{
    const CWorkspaceRecord *folder = FolderOf(folderId);
    if (!folder || !m_loginManager)
        return;
    const QString idPath = EncodeIdPath(folder->pathIds, folder->pathNames);
    const bool deleteCache = m_loginManager->deleteCache();
    const int generations = m_loginManager->generationNum();
    // With deleteCache set, nothing is stored and every history copy of the file is pruned. With
    // no generations, nothing is stored and none are kept.
    if (!deleteCache && generations > 0)
        StoreHistory(idPath, name, source);
    PruneHistory(idPath, name, deleteCache ? 0 : generations);
}

bool CLocalFileManager::HasHistory(const CSharedFileRecord &record)
{
    // Without the service's digest, no copy can match.
    if (record.digest.isEmpty())
        return false;
    const QString dir = HistoryDirOf(record.workspaceId, record.FileName());
    QStringList names;
    ListHistory(dir, record.FileName(), names);
    for (const QString &entry : std::as_const(names)) {
        // Each history copy is digested (from the digest cache when it is unchanged) until one
        // equals the service's version.
        if (DigestEquals(Digest(dir + u'/' + entry), record.digest))
            return true;
    }
    return false;
}

int CLocalFileManager::ClearTempArea()
{
    const QString root = TempRoot();
    if (root.isEmpty())
        return 0;
    int attempted = 0;
    const QFileInfoList entries
        = QDir(root).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        // Hidden and temporary names are left alone. The count is of files attempted, not of files
        // deleted.
        if (IsHiddenOrTemporaryName(entry.fileName()))
            continue;
        ++attempted;
        removeQuietly(entry.filePath());
    }
    return attempted;
}

// --- the list -----------------------------------------------------------------------------

bool CLocalFileManager::EndLostEdit(qint32 folderId, const QString &name,
                                    const CSharedFileRecord &service, const QString &editCopy)
{
    const QString working = WorkingCopyPath(folderId, name);
    // Under another owner's marker the working copy is not touched, and only the edit copy is
    // ended.
    const bool own = !m_guard->IsForeign(folderId, name);
    // An application still writing: the next scan decides.
    if (IsFileInUse(editCopy) || (own && IsFileInUse(working)))
        return false;
    // The digest the edit began from, known only through this installation's own marker.
    const QString atOpen = own ? m_guard->Marker(folderId, name).digest : QString();
    SSetAsideEdit aside;
    aside.folderId = folderId;
    aside.name = name;
    const CUserRecord *user = m_loginManager ? m_loginManager->currentUser() : nullptr;
    // When the service still holds a lock under this user's id, the reason becomes OtherKey;
    // otherwise the record's default reason stays.
    if (!service.lockKey.isEmpty() && user && service.lockId == user->id)
        aside.why = SSetAsideEdit::EWhy::OtherKey;
    QStringList kept;
    if (own && QFileInfo(working).isFile()) {
        // The working copy is retired against the service's digest, so only content the service
        // lacks is kept.
        const QString copy = m_guard->Retire(folderId, name, working, service.digest, false);
        if (!copy.isEmpty())
            kept << copy;
        m_guard->RemoveMarker(folderId, name);
        removeEmptyDir(parentOf(working));
        removeEmptyDir(FolderEditDir(folderId));
    }
    const QString editDigest = Digest(editCopy);
    // An edit copy equal to the service's version is plain cache now. It is renamed into the cache
    // place, and its digest is noted for later checks.
    if (DigestEquals(editDigest, service.digest)) {
        MoveFileTo(editCopy, CachePath(folderId, name), MoveReplaceExisting);
        NoteCacheDigest(folderId, name, editDigest);
    } else {
        // The content at open is the service's earlier version; anything else is the user's.
        const QString copy
            = m_guard->Retire(folderId, name, editCopy,
                              DigestEquals(editDigest, atOpen) ? editDigest : QString(), false);
        if (!copy.isEmpty())
            kept << copy;
    }
    if (!kept.isEmpty()) {
        // Only the first kept copy is reported, which is the working copy's when both were kept.
        aside.keptCopy = kept.first();
        m_setAside << aside;
    }
    // true means the edit is ended; false comes only from the check above, while something still
    // writes.
    return true;
}

void CLocalFileManager::NoteCacheDigest(qint32 folderId, const QString &name, const QString &digest)
{
    if (!IsValidPathComponent(name))
        return;
    CacheDigestNotes::Note(FolderDir(folderId), name, CachePath(folderId, name), digest);
}

bool CLocalFileManager::CacheCopyDamaged(qint32 folderId, const QString &name)
{
    if (!IsValidPathComponent(name))
        return false;
    const CLocalFileRecord *record = FindLocal(folderId, name);
    const QString cache = CachePath(folderId, name);
    // An edited file's cache is not checked, and a file without a note is never called damaged.
    if ((record && record->lockedByMe) || cache.isEmpty())
        return false;
    const auto note = CacheDigestNotes::Find(FolderDir(folderId), name, cache);
    // Damaged means the cache no longer has the digest that was noted when it was last seen equal
    // to the service's copy.
    return note && !DigestEquals(Digest(cache), note->digest);
}

bool CLocalFileManager::SetAsideEditsIn(const QString &dir)
{
    const auto editCopiesBelow = [&dir] {
        QStringList found;
        // Symbolic links are neither listed nor followed: nothing outside the store is ended.
        QDirIterator it(dir, {u'*' + kEditSuffix},
                        QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    };
    const qsizetype told = m_setAside.size();
    try {
        for (const QString &editCopy : editCopiesBelow()) {
            // The folder id comes from the name of the edit copy's directory.
            const qint32 folderId = DecodeIdName(QFileInfo(editCopy).dir().dirName());
            const QString name = withoutCacheSuffix(QFileInfo(editCopy).fileName());
            // Only a copy at the place the store gives it can be ended as the file's.
            if (folderId <= 0
                || QDir::cleanPath(EditCopyPath(folderId, name)) != QDir::cleanPath(editCopy))
                return false;
            // What the service held of the edit counts as sent; every other byte is kept.
            CSharedFileRecord gone;
            if (const CEditGuard::SMarker marker = m_guard->Marker(folderId, name);
                !m_guard->IsForeign(marker))
                gone.digest = marker.digest;
            // false while something still writes the copy; the remaining copies then wait as well.
            if (!EndLostEdit(folderId, name, gone, editCopy))
                return false;
        }
    } catch (const CBizException &e) {
        qCWarning(lcFileRecords) << "an edit in a folder to delete could not be kept, kind"
                                 << e.Kind();
        return false;
    }
    // Only the entries this call added are marked as lost together with their folder.
    for (qsizetype i = told; i < m_setAside.size(); ++i)
        m_setAside[i].why = SSetAsideEdit::EWhy::FolderGone;
    // Success means no edit copy is left below the directory, checked by listing it again after
    // the work.
    return editCopiesBelow().isEmpty();
}

bool CLocalFileManager::ScanFolder(const CWorkspaceRecord &folder, bool verify, CFileList &list)
{
    const QString dir = DirOf(folder);
    // A folder without a directory has nothing to scan, and that is not a failure.
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        return true;
    const bool deleteCache = m_loginManager && m_loginManager->deleteCache();
    const QString clientKey = m_loginManager ? m_loginManager->clientKey() : QString();
    const QStringList entries
        = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    // Copies seen equal to the service's are noted for offline work, in one write.
    QHash<QString, CacheDigestNotes::SNote> notes;
    bool notesChanged = false;
    // Notes are read only when copies are verified, the only case that changes them.
    if (verify)
        notes = CacheDigestNotes::Read(dir);
    for (const QString &entryName : entries) {
        // A service file may begin with a full stop: only what carries no suffix of the
        // store (the applications' and our own temporary files) is skipped as hidden.
        if (IsHiddenOrTemporaryName(entryName) && !hasCacheSuffix(entryName))
            continue;
        const QString entryPath = dir + u'/' + entryName;
        // One status per entry: its kind, size and time serve the digest as well.
        struct stat st;
        if (::lstat(QFile::encodeName(entryPath).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue; // a link is never followed out of the store
        if (entryName.endsWith(kDownloadSuffix)) {
            // A download that never finished: nothing refers to it.
            removeQuietly(entryPath);
            continue;
        }
        const bool isCache = entryName.endsWith(kCacheSuffix);
        const bool isEdit = entryName.endsWith(kEditSuffix);
        const QString name = withoutCacheSuffix(entryName);
        QString stem;
        QString ext;
        SplitFileName(name, &stem, &ext);
        // Types the customer lacks and names that are not one valid component are skipped,
        // whatever their suffix.
        if (!IsKnownType(ext) || !IsValidPathComponent(name))
            continue;
        quint32 size = quint32(std::min<qint64>(st.st_size, 0xFFFFFFFF));
        // An edit's size is the working copy's when that copy can be opened, since the working
        // copy is what a send uploads.
        if (isEdit) {
            QFile working(WorkingCopyPath(folder.id, name));
            if (working.open(QIODevice::ReadOnly))
                size = quint32(std::min<qint64>(working.size(), 0xFFFFFFFF));
        }
        auto *service
            = m_shared
                  ? dynamic_cast<CSharedFileRecord *>(m_shared->list().Find(folder.id, u'/' + name))
                  : nullptr;
        // Plain files without a store suffix are never listed. Store copies are listed unless they
        // are handled below.
        bool listed = isCache || isEdit;
        if (service) {
            // The lock is this client's only when the service shows a key equal to this login's
            // client key.
            const bool mine = !service->lockKey.isEmpty() && service->lockKey == clientKey;
            if (isCache) {
                // deleteCache removes cache copies of files the service still lists; copies of
                // files the service lacks stay listed.
                if (deleteCache) {
                    removeQuietly(entryPath);
                    listed = false;
                } else if (verify) {
                    // An unreadable copy has no digest and stays unchecked.
                    const QString digest
                        = DigestOf(entryPath, qint64(st.st_size), modifiedNsOf(st));
                    if (!digest.isEmpty())
                        service->localCopy = DigestEquals(digest, service->digest)
                                                 ? ELocalCopy::Current
                                                 : ELocalCopy::Stale;
                    if (service->localCopy == ELocalCopy::Current) {
                        const CacheDigestNotes::SNote note{digest.toLower(),
                                                           FileIdentity(entryPath)};
                        const auto it = notes.constFind(name);
                        // A note is written only when it is new or changed, so an unchanged folder
                        // costs no write.
                        if (it == notes.cend() || it->digest != note.digest
                            || it->identity != note.identity) {
                            notes.insert(name, note);
                            notesChanged = true;
                        }
                    }
                }
            } else if (isEdit) {
                if (!mine) {
                    // The lock is no longer this client's: whatever of the edit the service
                    // does not hold is kept aside and told; the rest is a cached copy now.
                    try {
                        // EndLostEdit answers false while something still writes, and then the
                        // edit copy stays listed for the next scan. An exception leaves it listed
                        // as well.
                        listed = !EndLostEdit(folder.id, name, *service, entryPath);
                    } catch (const CBizException &e) {
                        qCWarning(lcFileRecords) << "edit copy left as it was:" << e.Kind();
                    }
                } else {
                    // The service record takes the size of this client's own edit in progress.
                    service->size = size;
                }
            }
        }
        if (!listed)
            continue;
        auto record = std::make_unique<CLocalFileRecord>();
        // The record points at the folder record it was scanned from; the const is dropped to
        // store that pointer.
        record->SetFolder(const_cast<CWorkspaceRecord *>(&folder));
        record->path = u'/' + name;
        record->size = size;
        record->storedPath = entryPath;
        record->lockedByMe = isEdit;
        list.Replace(std::move(record));
        // A stop from the progress ends the scan with false, and LoadList then keeps its old list.
        if (!ProgressStep())
            return false;
    }
    // A failed notes write is only logged, since the notes serve later checks, not this scan.
    if (notesChanged && !CacheDigestNotes::Write(dir, notes))
        qCInfo(lcFileRecords) << "digest notes of a folder not written";
    return true;
}

bool CLocalFileManager::LoadList(qint32 &folderId, bool recursive, bool verify)
{
    if (!localFolders())
        return false;
    // The roots stay remembered for the whole load, so the many path lookups of a scan reuse them.
    const CRootsMemo memo(*this);
    auto fresh = std::make_unique<CFileList>(true);
    try {
        for (const CWorkspaceRecord *folder : localFolders()->list()) {
            // Recursive takes every folder when folderId is 0 or below, else each folder whose id
            // chain contains folderId. Non-recursive takes only that folder's files, plus entries
            // for its child folders.
            const bool take = recursive ? (folderId <= 0 || folder->pathIds.contains(folderId))
                                        : folder->id == folderId;
            if (take && !ScanFolder(*folder, verify, *fresh))
                return false;
        }
        if (!recursive) {
            for (CWorkspaceRecord *child : localFolders()->Children(folderId)) {
                auto entry = std::make_unique<CLocalFileRecord>();
                entry->workspaceId = folderId;
                entry->SetFolder(FolderOf(folderId));
                entry->SetFolderItem(child);
                fresh->Replace(std::move(entry));
            }
        }
    } catch (const CBizException &e) {
        // A failure is shown to the user here, and the old list stays because ReplaceList is never
        // reached.
        CExceptHandler handler;
        handler.Set(e);
        handler.ShowError();
        return false;
    }
    ReplaceList(std::move(fresh), false);
    // With deleteCache set, the view copies go after each load.
    if (m_loginManager && m_loginManager->deleteCache())
        ClearTempArea();
    return true;
}

void CLocalFileManager::Prepare(CFileRecord &record, bool withHistory)
{
    CFileManager::Prepare(record, withHistory);
    if (!record.IsFolderEntry())
        record.pathLength = PathLengthOf(record);
}

void CLocalFileManager::NormalizeStoredPath(CLocalFileRecord &record) const
{
    const QString name = record.FileName();
    // The stored path is recomputed from the folder's current directory, keeping its kind, so an
    // edit copy stays an edit copy. When no path can be formed (an unknown folder), the old one
    // stays.
    const QString path = record.storedPath.endsWith(kEditSuffix)
                             ? EditCopyPath(record.workspaceId, name)
                             : CachePath(record.workspaceId, name);
    if (!path.isEmpty())
        record.storedPath = path;
}

int CLocalFileManager::PathLengthOf(const CFileRecord &record) const
{
    const QString name = record.FileName();
    return IsValidPathComponent(name) ? CacheLength(record.workspaceId, int(name.size())) : -1;
}

std::optional<quint32> CLocalFileManager::EditCopySize(qint32 folderId, const QString &name)
{
    // What a send would upload: the working copy, else the edit copy.
    for (const QString &path : {WorkingCopyPath(folderId, name), EditCopyPath(folderId, name)}) {
        SFileStates states;
        QueryFile(path, SFileStates::Readable | SFileStates::Size, states);
        if (states.exists && states.readable && states.sizeKnown)
            return states.size;
    }
    // When neither copy is readable with a known size, there is no size.
    return std::nullopt;
}
