/*
 * Wraps POSIX calls to create, copy, move, rename and delete files and folders, and to read and
 * write binary state files. Every path is converted to "/" separators and to the local file-name
 * encoding before a system call, and a failing call becomes a CBizOsException built from errno.
 * Copies go to a hidden temporary file beside the destination and are renamed into place, so a
 * destination is replaced whole or left alone. The tree walks share a running count across
 * recursion and stop as soon as the progress handler refuses to continue, returning its negative
 * cancel code. State files are written through QSaveFile with owner-only permissions.
 */
#include "FileSystem.h"

#include "BizException.h"
#include "BizProgress.h"
#include "Paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

// Only SaveArchiveFile logs here, when it cannot create the folders of a state file.
Q_LOGGING_CATEGORY(lcFiles, "velquor.files")

namespace {

// Each path passed to a system call goes through here: backslashes first become "/", then
// QFile::encodeName gives the bytes the kernel expects.
QByteArray encoded(const QString &path)
{
    return QFile::encodeName(ToNativeSeparators(path));
}

// The exception carries the Windows-style number mapped from errno, and the path with "/"
// separators.
[[noreturn]] void throwErrno(int err, const QString &path)
{
    throw CBizOsException(CBizOsException::FromErrno(err), ToNativeSeparators(path));
}

// "/a/b.txt" gives "/a", "/b.txt" gives "/", and "b.txt" gives an empty string, which
// CreateFolders treats as nothing to create.
QString parentOf(const QString &path)
{
    const QString p = ToNativeSeparators(path);
    const qsizetype slash = p.lastIndexOf(u'/');
    if (slash < 0)
        return {};
    return slash == 0 ? QStringLiteral("/") : p.left(slash);
}

// lstat does not follow links, so a dangling link exists here, and a link to a folder is not a
// folder.
bool lstatPath(const QString &path, struct stat &st)
{
    return ::lstat(encoded(path).constData(), &st) == 0;
}

// Copies the bytes of an open descriptor into a new temporary file next to destination
// and answers its name; the caller renames it into place.
QString copyToTemporary(int in, const QString &destination, mode_t mode,
                        const std::function<void()> &between)
{
    // Small enough that the caller's pause comes every few tens of milliseconds.
    constexpr size_t kChunk = size_t(8) << 20;
    // Hidden, like CreateTemporarySibling's: a kill must not leave a visible stray beside the
    // user's files (Downloads, a working directory).
    const QFileInfo target(ToNativeSeparators(destination));
    // For "/home/u/Downloads/a.zip" the template is "/home/u/Downloads/.a.zip.vqrtmp-XXXXXX";
    // mkstemp replaces the Xs in place and creates the file exclusively with mode 0600.
    QByteArray tmpl = encoded(target.absolutePath() + QStringLiteral("/.") + target.fileName())
                      + ".vqrtmp-XXXXXX";
    const int out = ::mkstemp(tmpl.data());
    if (out < 0)
        throwErrno(errno, destination);
    // Decoded after mkstemp, so the name holds the filled-in characters.
    const QString tmpName = QFile::decodeName(tmpl);
    // Closes and removes the partial temporary before throwing; the destination is never touched
    // on failure.
    auto fail = [&](int err) {
        ::close(out);
        ::unlink(tmpl.constData());
        throwErrno(err, destination);
    };
    // The kernel copies within the file system without passing the bytes through us (and
    // shares extents where the file system can); elsewhere the plain loop below goes on from
    // where it stopped.
    for (;;) {
        // Null offsets advance the descriptors' own positions, so the read loop below resumes
        // exactly where the kernel copy stopped. Each call copies up to 8 MiB when a pause
        // callback is given, otherwise up to 1 GiB.
        const ssize_t n
            = ::copy_file_range(in, nullptr, out, nullptr, between ? kChunk : size_t(1) << 30, 0);
        if (n > 0) {
            if (between)
                between();
            continue;
        }
        if (n == 0)
            break;
        if (errno == EINTR)
            continue;
        // These errors mean the kernel cannot copy between this pair of files, for example across
        // file systems, so the plain loop takes over; any other error fails the copy.
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP
            && errno != EPERM && errno != ETXTBSY)
            fail(errno);
        break;
    }
    char buffer[64 * 1024];
    size_t sincePause = 0;
    for (;;) {
        // With 64 KiB reads, the callback runs after about 128 reads, once 8 MiB have been copied.
        if (between && sincePause >= kChunk) {
            between();
            sincePause = 0;
        }
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        if (n == 0)
            break;
        ssize_t done = 0;
        // write may accept fewer bytes than asked; the loop repeats until the whole chunk is
        // written and retries on EINTR.
        while (done < n) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                fail(errno);
            }
            done += w;
        }
        sincePause += size_t(n);
    }
    ::fchmod(out, mode & 07777);
    // close can report a write error the file system held back; the temporary file is removed then
    // too.
    if (::close(out) != 0) {
        const int err = errno;
        ::unlink(tmpl.constData());
        throwErrno(err, destination);
    }
    return tmpName;
}

// Depth-first: a folder's files go before the folder itself. count is shared by reference across
// the recursion, so the result is the total of files deleted in the whole tree.
int deleteTree(const QString &folder, bool keepRoot, CBizProgressHandler *progress, int &count)
{
    QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString path = entry.filePath();
        // A link to a folder is unlinked like a file and never entered.
        if (entry.isDir() && !entry.isSymLink()) {
            const int r = deleteTree(path, false, progress, count);
            if (r < 0)
                return r;
            continue;
        }
        if (progress) {
            progress->SetText(path);
            progress->StepBy(1);
        }
        // ENOENT is ignored: the entry may have vanished since the folder was listed.
        if (::unlink(encoded(path).constData()) != 0 && errno != ENOENT)
            throwErrno(errno, path);
        ++count;
        // Cancellation is checked after each deleted file; a handler without a negative cancel
        // code yields -1.
        if (progress && !progress->Continue())
            return progress->cancelCode() < 0 ? progress->cancelCode() : -1;
    }
    if (!keepRoot) {
        int err = 0;
        // Up to five attempts, 100 ms apart. A folder already gone counts as removed, and after
        // the fifth failure the last errno is thrown.
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (::rmdir(encoded(folder).constData()) == 0 || errno == ENOENT)
                return count;
            err = errno;
            QThread::msleep(100);
        }
        throwErrno(err, folder);
    }
    return count;
}

// Files are moved first, then sub-folders recursively; count accumulates across levels like in
// deleteTree.
int moveTree(const QString &source, const QString &destination, CBizProgressHandler *progress,
             const QStringList &filters, int &count)
{
    // The destination level is created even when no file in it matches.
    CreateFolders(destination, false);
    QDir dir(source);
    // An empty filter list lists every file.
    const QFileInfoList files
        = dir.entryInfoList(filters, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &file : files) {
        if (progress) {
            progress->SetText(file.filePath());
            // Unlike deleteTree, cancellation is checked before the file is moved, so a cancelled
            // file stays in the source.
            if (!progress->StepBy(1))
                return progress->cancelCode() < 0 ? progress->cancelCode() : -1;
        }
        // Folders already exist here, so MoveFileTo is told not to create them. Across file
        // systems the file is copied and its source deleted.
        MoveFileTo(file.filePath(), JoinPath(destination, file.fileName()),
                   MoveReplaceExisting | MoveCopyAllowed | MoveWriteThrough, false);
        ++count;
    }
    // A destination inside the source (moving "/a" into "/a/old") is skipped below, so the walk
    // never moves the tree into itself.
    const QString destinationClean = QDir::cleanPath(QFileInfo(destination).absoluteFilePath());
    const QFileInfoList folders
        = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo &sub : folders) {
        if (QDir::cleanPath(sub.absoluteFilePath()) == destinationClean)
            continue;
        // Linked sub-folders are neither followed nor moved.
        if (sub.isSymLink())
            continue;
        const int r = moveTree(sub.filePath(), JoinPath(destination, sub.fileName()), progress,
                               filters, count);
        if (r < 0)
            return r;
        // Only an emptied folder goes: files that did not match the pattern are kept.
        if (IsFolderEmpty(sub.filePath()))
            ::rmdir(encoded(sub.filePath()).constData());
    }
    return count;
}

} // namespace

// Only separators change: "..", "." and doubled slashes stay as given.
QString ToNativeSeparators(const QString &path)
{
    QString p = path;
    p.replace(u'\\', u'/');
    return p;
}

bool CreateFolders(const QString &path, bool isFilePath, FolderAccess access)
{
    QString target = ToNativeSeparators(path);
    if (isFilePath)
        target = parentOf(target);
    if (target.isEmpty())
        return true;
    // Checked before anything is created, so a path that is too long leaves the disk unchanged.
    if (target.size() > MaxPath)
        return false;
    if (IsFolder(target))
        return true;
    // A relative path is resolved against the current folder, then walked from the root:
    // "/home/u/x" tries "/home", "/home/u" and "/home/u/x".
    const QString absolute = QFileInfo(target).absoluteFilePath();
    const QStringList parts = absolute.split(u'/', Qt::SkipEmptyParts);
    QString current;
    for (const QString &part : parts) {
        current += u'/' + part;
        struct stat st;
        // stat follows links, so a link to a folder counts as an existing level. A file standing
        // where a folder should be raises AlreadyExists.
        if (::stat(encoded(current).constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                throw CBizOsException(OsError::AlreadyExists, current);
            continue;
        }
        // The mode applies under the umask. EEXIST is accepted because another process may create
        // the same level between stat and mkdir.
        const mode_t mode = access == FolderAccess::Private ? 0700 : 0777;
        if (::mkdir(encoded(current).constData(), mode) != 0 && errno != EEXIST)
            throwErrno(errno, current);
    }
    return true;
}

quint64 FileIdentity(const QString &path)
{
    struct statx st;
    // AT_SYMLINK_NOFOLLOW identifies a link itself, not its target.
    if (path.isEmpty()
        || ::statx(AT_FDCWD, encoded(path).constData(), AT_SYMLINK_NOFOLLOW,
                   STATX_INO | STATX_BTIME, &st)
               != 0)
        return 0;
    quint64 identity = st.stx_ino;
    // Without a birth time from the file system, the inode number alone is the identity.
    if (st.stx_mask & STATX_BTIME) {
        // The birth time in nanoseconds is mixed with the multiplied inode number, so a reused
        // inode number on a newer file gives a different value.
        const quint64 born = quint64(st.stx_btime.tv_sec) * 1000000000u + st.stx_btime.tv_nsec;
        identity = identity * 0x9E3779B97F4A7C15u ^ born;
    }
    // 0 means no file, so a mix that lands on 0 is answered as 1.
    return identity == 0 ? 1 : identity;
}

bool OpenStateFile(QSaveFile &file)
{
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The temporary file's mode is what the committed file keeps.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        // Abandons the temporary file, so nothing can be committed over the old file.
        file.cancelWriting();
        return false;
    }
    return true;
}

QString CreateTemporarySibling(const QString &target)
{
    // Each of the six characters is one of these 62, picked by bounded(62).
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const QFileInfo info(ToNativeSeparators(target));
    // For "/d/a.txt" the names look like "/d/.a.txt.Xy3k9Q.vqrtmp".
    const QString prefix = info.absolutePath() + QStringLiteral("/.") + info.fileName() + u'.';
    int err = EEXIST;
    // Up to 100 names are tried while they are taken; any other error ends the loop at once and is
    // thrown.
    for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
        QString name = prefix;
        for (int i = 0; i < 6; ++i)
            name += QLatin1Char(kChars[QRandomGenerator::global()->bounded(62)]);
        name += QStringLiteral(".vqrtmp");
        // O_EXCL never opens an existing file. The file is closed empty, and the caller reopens it
        // by name.
        const int fd
            = ::open(encoded(name).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        err = errno;
    }
    throwErrno(err, target);
}

bool CopyFileTo(const QString &source, const QString &destination, bool failIfExists,
                const std::function<void()> &between)
{
    // The destination's folders are created before the source is opened, so they remain even when
    // the source is missing.
    CreateFolders(destination, true);
    const int in = ::open(encoded(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        throwErrno(errno, source);
    struct stat st;
    // A folder opens for reading without error, so fstat rejects it, and it is reported as access
    // denied.
    if (::fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EACCES : errno;
        ::close(in);
        throwErrno(err, source);
    }
    QString tmp;
    try {
        // copyToTemporary has already removed its temporary file when it throws; only the source
        // descriptor is left to close.
        tmp = copyToTemporary(in, destination, st.st_mode, between);
    } catch (...) {
        ::close(in);
        throw;
    }
    ::close(in);
    const QByteArray tmpName = encoded(tmp);
    const QByteArray destName = encoded(destination);
    // RenameNoReplace raises FileExists when the name is taken; the finished temporary is removed
    // then.
    if (failIfExists) {
        try {
            RenameNoReplace(tmp, destination);
        } catch (...) {
            ::unlink(tmpName.constData());
            throw;
        }
        return true;
    }
    // rename replaces an existing destination in one step.
    if (::rename(tmpName.constData(), destName.constData()) != 0) {
        const int err = errno;
        ::unlink(tmpName.constData());
        throwErrno(err, destination);
    }
    return true;
}

bool RenameNoReplace(const QString &source, const QString &destination)
{
    const QByteArray from = encoded(source);
    const QByteArray to = encoded(destination);
    // The kernel checks the name and renames in one step: no window in which another
    // program's new file of that name is replaced.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    int err = errno;
    // These errors mean the file system lacks the no-replace rename, not that the name is taken.
    if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) {
        // A file system without that rename (some network and FUSE ones): a hard link fails
        // on a taken name just as well, and the source name goes once the link is there.
        if (::link(from.constData(), to.constData()) == 0) {
            ::unlink(from.constData());
            return true;
        }
        err = errno;
    }
    // Whichever path failed, a taken name gives FileExists; other errors map from errno.
    if (err == EEXIST)
        throw CBizOsException(OsError::FileExists, ToNativeSeparators(destination));
    throwErrno(err, destination);
}

QString NumberedFileName(const QString &name, int n)
{
    const QString number = QStringLiteral(" (%1)").arg(n);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return name + number;
    return name.left(dot) + number + name.mid(dot);
}

QString FreeFileName(const QString &path, const std::function<bool(const QString &)> &taken)
{
    const QString native = ToNativeSeparators(path);
    const qsizetype slash = native.lastIndexOf(u'/');
    // For a bare name, slash is -1: the folder is empty and the name is the whole string.
    const QString folder = native.left(slash + 1);
    const QString name = native.mid(slash + 1);
    // n == 1 tests the path unchanged, so numbered names start at 2.
    for (int n = 1; n <= 9999; ++n) {
        const QString candidate = n == 1 ? native : folder + NumberedFileName(name, n);
        // PathExists uses lstat, so a dangling link also makes a name taken.
        if (!PathExists(candidate) && !(taken && taken(candidate)))
            return candidate;
    }
    return {};
}

bool MoveFileTo(const QString &source, const QString &destination, int moveFlags,
                bool createFolders)
{
    if (createFolders)
        CreateFolders(destination, true);
    const QByteArray from = encoded(source);
    const QByteArray to = encoded(destination);
    int r;
    // rename replaces silently; renameat2 with RENAME_NOREPLACE fails with EEXIST instead.
    if (moveFlags & MoveReplaceExisting)
        r = ::rename(from.constData(), to.constData());
    else
        r = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    if (r == 0)
        return true;
    const int err = errno;
    // Only reached without MoveReplaceExisting, and raised as AlreadyExists.
    if (err == EEXIST)
        throw CBizOsException(OsError::AlreadyExists, ToNativeSeparators(destination));
    // EXDEV means another file system: the file is copied, then its source is deleted. A folder is
    // not copied, so it falls through to the error below.
    if (err == EXDEV && (moveFlags & MoveCopyAllowed) && !IsFolder(source)) {
        // Without MoveReplaceExisting the copy refuses a taken name too.
        CopyFileTo(source, destination, !(moveFlags & MoveReplaceExisting));
        if (::unlink(from.constData()) != 0)
            throwErrno(errno, source);
        return true;
    }
    // ENOENT is blamed on the source when it is gone, otherwise on the destination, such as a
    // missing parent folder.
    throwErrno(err, err == ENOENT && !PathExists(source) ? source : destination);
}

bool DeleteFileIfExists(const QString &path)
{
    if (path.isEmpty())
        return true;
    // A file already gone counts as deleted.
    if (::unlink(encoded(path).constData()) == 0 || errno == ENOENT)
        return true;
    throwErrno(errno, path);
}

int DeleteTree(const QString &folder, bool keepRoot, CBizProgressHandler *progress)
{
    if (folder.size() > MaxPath)
        return -1;
    struct stat st;
    // lstat means a link to a folder answers 0 and is never followed, even for the root.
    if (!lstatPath(folder, st) || !S_ISDIR(st.st_mode))
        return 0;
    int count = 0;
    return deleteTree(ToNativeSeparators(folder), keepRoot, progress, count);
}

int MoveTree(const QString &source, const QString &destination, CBizProgressHandler *progress,
             const QString &pattern)
{
    QStringList filters;
    // "*.*" is treated as every file; an empty filter list lists them all.
    if (!pattern.isEmpty() && pattern != QLatin1String("*.*"))
        filters << pattern;
    int count = 0;
    return moveTree(ToNativeSeparators(source), ToNativeSeparators(destination), progress, filters,
                    count);
}

// Follows links: a link to a folder is a folder here.
bool IsFolder(const QString &path)
{
    struct stat st;
    return !path.isEmpty() && ::stat(encoded(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFolderEmpty(const QString &path)
{
    if (!IsFolder(path))
        return false;
    return QDir(ToNativeSeparators(path))
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
        .isEmpty();
}

// Also true for a dangling link, through lstat.
bool PathExists(const QString &path)
{
    struct stat st;
    return !path.isEmpty() && lstatPath(path, st);
}

bool FileStatus(const QString &path, qint64 &size, SFileStatus &status)
{
    const QFileInfo info(ToNativeSeparators(path));
    if (path.isEmpty() || !info.exists()) {
        size = -1;
        return false;
    }
    status.isFolder = info.isDir();
    status.readOnly = !info.isWritable();
    status.modified = info.lastModified();
    // Without a birth time, the metadata change time stands in for creation.
    status.created = info.birthTime().isValid() ? info.birthTime() : info.metadataChangeTime();
    status.accessed = info.lastRead();
    status.size = status.isFolder ? 0 : info.size();
    // 1 << 32 is 4294967296 bytes; status is still filled in for such a file, but size is -1.
    if (status.size >= (qint64(1) << 32)) {
        size = -1;
        return false;
    }
    size = status.size;
    return true;
}

bool LoadArchiveFile(const QString &path, const ArchiveReader &read)
{
    // Opened through POSIX so that errno gives the cause: a missing file answers false instead of
    // raising.
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return false;
        throw CBizFileException(CBizFileException::CauseFromErrno(errno), ToNativeSeparators(path),
                                errno);
    }
    struct stat st;
    // A folder opens read-only without error, so fstat catches it and it is reported as EISDIR.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw CBizFileException(CBizFileException::AccessDenied, ToNativeSeparators(path), EISDIR);
    }
    QFile file;
    // With AutoCloseHandle the QFile owns the descriptor from here on; it is closed by hand only
    // when the QFile refused it.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw CBizFileException(CBizFileException::GenericException, ToNativeSeparators(path));
    }
    read(file); // the QFile closes the descriptor also when read throws
    return true;
}

bool SaveArchiveFile(const QString &path, const ArchiveWriter &write)
{
    try {
        // The data folder is created owner-only, because these files hold saved passwords and
        // keys.
        if (!CreateFolders(path, true, FolderAccess::Private))
            return false;
    } catch (const CBizOsException &e) {
        qCWarning(lcFiles) << "cannot create the folders of" << path << e.errorNumber();
        return false;
    }
    QSaveFile file(ToNativeSeparators(path));
    if (!OpenStateFile(file)) {
        const int err = errno;
        throw CBizFileException(err ? CBizFileException::CauseFromErrno(err)
                                    : CBizFileException::GenericException,
                                ToNativeSeparators(path), err);
    }
    write(file); // on an exception the QSaveFile discards the temporary file
    // Cleared so that a commit failing without an errno reports GenericException, not a stale
    // cause.
    errno = 0;
    if (!file.commit()) {
        const int err = errno;
        throw CBizFileException(err ? CBizFileException::CauseFromErrno(err)
                                    : CBizFileException::GenericException,
                                ToNativeSeparators(path), err);
    }
    return true;
}
