/*
 * Decides whether bytes the user edited may be dropped, using a hidden marker file in the working
 * copy's directory and digests from CLocalFileManager. The marker holds two key=value lines, owner
 * (the cleaned store root) and digest. WriteMarker produces it, Marker parses it, and IsForeign
 * compares its owner with this store's. Unsent and Retire combine the marker with the edit copy,
 * the working copy and the cache copy to tell whether bytes still wait to be sent, and then to
 * delete or keep them.
 */
#include "EditGuard.h"

#include "FilesLog.h"
#include "LocalFileManager.h"

#include "core/BizException.h"
#include "core/FileSystem.h"
#include "service/MessageDigest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Hidden, so that the related-data list, the offline list and the application never see it.
const QString kMarkerName = QStringLiteral(".velquor-edit");

} // namespace

CEditGuard::CEditGuard(CLocalFileManager &local)
    : m_local(local)
{}

QString CEditGuard::MarkerPath(qint32 folderId, const QString &name) const
{
    const QString working = m_local.WorkingCopyPath(folderId, name);
    // The marker is named after the directory alone, so working copies sharing a directory share
    // one marker path.
    return working.isEmpty() ? QString() : QFileInfo(working).absolutePath() + u'/' + kMarkerName;
}

QString CEditGuard::Owner() const
{
    // The login's store: another installation (another data folder, another service) or
    // another login of this one has another.
    return QDir::cleanPath(m_local.StoreRoot());
}

CEditGuard::SMarker CEditGuard::Marker(qint32 folderId, const QString &name) const
{
    SMarker marker;
    QFile file(MarkerPath(folderId, name));
    // No working copy path or an unopenable file gives the empty marker, which IsForeign takes as
    // this store's.
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly))
        return marker;
    // A few short lines; anything longer is not ours.
    const QByteArray content = file.read(64 * 1024);
    for (const QByteArray &line : content.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        // Lines without '=' or with an empty key are skipped, unknown keys are ignored, and a
        // repeated key keeps its last value.
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq);
        const QString value = QString::fromUtf8(line.mid(eq + 1)).trimmed();
        if (key == "owner")
            marker.owner = value;
        else if (key == "digest")
            marker.digest = value;
    }
    return marker;
}

void CEditGuard::WriteMarker(qint32 folderId, const QString &name, const QString &digest) const
{
    const QString path = MarkerPath(folderId, name);
    if (path.isEmpty())
        return;
    CreateFolders(path, true);
    QSaveFile file(path);
    // Every open failure is raised as AccessDenied and every commit failure as DiskFull, whatever
    // the underlying cause.
    if (!file.open(QIODevice::WriteOnly))
        throw CBizOsException(OsError::AccessDenied, path);
    // The owner is written as UTF-8; the digest as Latin-1, which suits a hex digest.
    file.write("owner=" + Owner().toUtf8() + "\ndigest=" + digest.toLatin1() + '\n');
    if (!file.commit())
        throw CBizOsException(OsError::DiskFull, path);
}

void CEditGuard::RemoveMarker(qint32 folderId, const QString &name) const
{
    const QString path = MarkerPath(folderId, name);
    // The result of remove is ignored: a missing marker is no error.
    if (!path.isEmpty())
        QFile::remove(path);
}

bool CEditGuard::IsForeign(qint32 folderId, const QString &name) const
{
    return IsForeign(Marker(folderId, name));
}

bool CEditGuard::IsForeign(const SMarker &marker) const
{
    // A marker without an owner is never foreign.
    return !marker.owner.isEmpty() && marker.owner != Owner();
}

bool CEditGuard::Unsent(qint32 folderId, const QString &name)
{
    // The checks run in order. An edit copy means unsent at once; no working copy means not
    // unsent; a foreign marker means not unsent here.
    const QString edit = m_local.EditCopyPath(folderId, name);
    if (!edit.isEmpty() && QFileInfo(edit).isFile())
        return true; // the lock is this client's
    const QString working = m_local.WorkingCopyPath(folderId, name);
    if (working.isEmpty() || !QFileInfo(working).isFile())
        return false;
    const SMarker marker = Marker(folderId, name);
    if (IsForeign(marker))
        return false;
    const QString current = m_local.Digest(working);
    if (current.isEmpty())
        return true; // unreadable: nobody can tell it is not an edit
    if (!marker.digest.isEmpty() && DigestEquals(current, marker.digest))
        return false; // the service holds exactly these bytes
    const QString cache = m_local.CachePath(folderId, name);
    // Example: a working digest that differs from the marker's but equals the cache copy's gives
    // false; with no cache path, the answer is true.
    return cache.isEmpty() || !DigestEquals(current, m_local.Digest(cache));
}

QString CEditGuard::Retire(qint32 folderId, const QString &name, const QString &path,
                           const QString &serviceDigest, bool discard)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return {};
    // Discard wins outright. Otherwise the copy is deleted only when its digest equals
    // serviceDigest; an empty serviceDigest never matches, so the bytes go to KeepUnsent and its
    // answer is returned.
    if (discard
        || (!serviceDigest.isEmpty() && DigestEquals(m_local.Digest(path), serviceDigest))) {
        DeleteFileIfExists(path);
        return {};
    }
    return m_local.KeepUnsent(folderId, name, path);
}
