/*
 * Builds every folder and file path of the client from one of two kinds of root. The first is the
 * installation base: the executable's folder, the current directory in the no-UI run, or the
 * per-user data folder when that folder lies under /usr or /opt or cannot be written. The second
 * is the user's Documents or Downloads folder. Each public builder joins root, area, sub-path and
 * file name through JoinPath, and checked throws for an over-long result instead of cutting it.
 * The Documents and Downloads builders also create the result's folders, but only after the full
 * path has passed that check. SetExecutableFolderOverride sets a process-wide static that every
 * later base lookup reads first.
 */
#include "Paths.h"

#include "AppState.h"
#include "BizException.h"
#include "FileSystem.h"
#include "Messages.h"
#include "Strings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcPaths, "velquor.paths")

namespace {

constexpr int kRegistryKeyId = 17664; // "KDW"
constexpr int kProfileNameId = 17665; // "VELQUOR.V2"

// A path of exactly MaxPath characters is still accepted; the exception carries only the first
// MaxPath characters.
QString checked(const QString &path)
{
    // A cut path could name another file or a parent folder: refuse instead.
    if (path.size() > MaxPath)
        throw CBizOsException(OsError::FilenameExcedRange, path.left(MaxPath));
    return path;
}

QString build(const QString &root, const QString &area, const QString &sub, const QString &file)
{
    // JoinPath skips empty parts, so build(root, area, {}, {}) gives root/area with no trailing
    // separator.
    QString path = JoinPath(root, area);
    path = JoinPath(path, sub);
    path = JoinPath(path, file);
    return checked(path);
}

// Answers its argument unchanged; whatever CreateFolders reports is not looked at here.
QString ensureFolders(const QString &folder)
{
    CreateFolders(folder, false);
    return folder;
}

QString buildCreated(const QString &root, const QString &area, const QString &sub,
                     const QString &file)
{
    // Check the whole result first so that nothing is created for a path that is refused.
    const QString full = build(root, area, sub, file);
    // The same parts with the file name left out give only the folder, so the file itself is never
    // created; this folder path passes the length check again.
    ensureFolders(build(root, area, sub, {}));
    return full;
}

// The saved passwords and keys below the data folder are the user's alone, also where an
// older version created the folder readable by every local user.
void RestrictToOwner(const QString &folder)
{
    // Only the group and other bits decide: any of 077 set narrows the mode to its owner bits,
    // e.g. 0755 becomes 0700. A failed stat leaves the folder as it is without a word; a failed
    // chmod only logs.
    struct stat st;
    const QByteArray name = QFile::encodeName(folder);
    if (::stat(name.constData(), &st) == 0 && (st.st_mode & 077)
        && ::chmod(name.constData(), st.st_mode & 0700) != 0)
        qCWarning(lcPaths) << "cannot restrict the data folder to its owner";
}

QString documentsRoot()
{
    // Qt may report no Documents location; ~/Documents is used then, and both loaded strings
    // become two further folder levels below it.
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (docs.isEmpty())
        docs = QDir::homePath() + QStringLiteral("/Documents");
    return JoinPath(JoinPath(docs, LoadString(kRegistryKeyId)), LoadString(kProfileNameId));
}

} // namespace

// Example: ("/a//", "/b") gives "/a/b"; ("/", "b") keeps the lone root slash, and the endsWith
// test below avoids doubling it, giving "/b". ("/a//", "//") trims right to nothing after the
// first empty test and answers "/a".
QString JoinPath(const QString &a, const QString &b)
{
    QString right = ToNativeSeparators(b);
    if (right.isEmpty())
        return ToNativeSeparators(a);
    QString left = ToNativeSeparators(a);
    if (left.isEmpty())
        return right;
    while (left.size() > 1 && left.endsWith(u'/'))
        left.chop(1);
    while (right.startsWith(u'/'))
        right.remove(0, 1);
    if (right.isEmpty())
        return left;
    if (left.endsWith(u'/'))
        return left + right;
    return left + u'/' + right;
}

namespace {
QString &executableFolderOverride()
{
    // Function-local static, created on first use; empty means no override.
    static QString folder;
    return folder;
}

QString executableFolder()
{
    if (!executableFolderOverride().isEmpty())
        return executableFolderOverride();
    // applicationDirPath needs a QCoreApplication. Before one exists, the running binary is read
    // through /proc/self/exe, resolved by canonicalFilePath, and section(u'/', 0, -2) drops its
    // file name.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2);
}

// The folders a package manager owns. The superuser may write there, so writability alone
// does not tell.
bool isUnderSystemPrefix(const QString &folder)
{
    // cleanPath first, so "/usr/" or "/usr/../usr/lib" compare as intended. The prefix-plus-slash
    // test keeps "/usrlocal" or "/optional" from matching.
    const QString clean = QDir::cleanPath(folder);
    static const QStringList prefixes{QStringLiteral("/usr"), QStringLiteral("/opt")};
    for (const QString &prefix : prefixes) {
        if (clean == prefix || clean.startsWith(prefix + u'/'))
            return true;
    }
    return false;
}

bool isSystemFolder(const QString &folder)
{
    // access answers nonzero also when the folder does not exist, so such a folder counts as a
    // system one.
    return isUnderSystemPrefix(folder)
           || ::access(QFile::encodeName(folder).constData(), W_OK) != 0;
}
} // namespace

void SetExecutableFolderOverride(const QString &folder)
{
    executableFolderOverride() = folder;
}

QString PerUserBase()
{
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return JoinPath(JoinPath(data, LoadString(kRegistryKeyId)), LoadString(kProfileNameId));
}

bool IsSystemInstallation()
{
    return isSystemFolder(executableFolder());
}

QString InstallationBase()
{
    // Here only the prefix test applies, not writability: a current directory the user cannot
    // write is still taken as the base.
    if (AppState::IsNoUiMode()) {
        // The folder the user chose, unless it belongs to the system.
        const QString current = QDir::currentPath();
        return isUnderSystemPrefix(current) ? PerUserBase() : current;
    }
    const QString folder = executableFolder();
    return isSystemFolder(folder) ? PerUserBase() : folder;
}

QString DataPath(const QString &sub, const QString &file)
{
    return build(InstallationBase(), QStringLiteral("vqrdata"), sub, file);
}

QString SetupPath(const QString &sub, const QString &file)
{
    return build(InstallationBase(), QStringLiteral("vqrsetup"), sub, file);
}

QString UserDocumentsPath(const QString &sub, const QString &file)
{
    return buildCreated(documentsRoot(), {}, sub, file);
}

QString EditPath(const QString &sub, const QString &file)
{
    return buildCreated(documentsRoot(), QStringLiteral("vqredit"), sub, file);
}

QString HistoryPath(const QString &sub, const QString &file)
{
    return buildCreated(documentsRoot(), QStringLiteral("vqrhistory"), sub, file);
}

QString TempPath(const QString &sub, const QString &file)
{
    return buildCreated(documentsRoot(), QStringLiteral("vqrtemp"), sub, file);
}

QString DownloadsPath(const QString &sub, const QString &file)
{
    QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (downloads.isEmpty())
        downloads = QDir::homePath() + QStringLiteral("/Downloads");
    return buildCreated(downloads, {}, sub, file);
}

bool EnsureDataFolder()
{
    // Covers both the length check in DataPath and any exception from CreateFolders.
    try {
        const QString folder = DataPath();
        // An existing folder is kept but narrowed to its owner; a new one is created private and
        // must then really be a folder.
        if (IsFolder(folder)) {
            RestrictToOwner(folder);
            return true;
        }
        if (CreateFolders(folder, false, FolderAccess::Private) && IsFolder(folder))
            return true;
    } catch (const CBizException &e) {
        qCWarning(lcPaths) << "data folder unusable:" << e.ErrorMessage();
    }
    // A caught exception and a failed creation both end here, so the user sees the same message
    // either way.
    ShowErrorMessage(17955);
    return false;
}
