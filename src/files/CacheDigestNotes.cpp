/*
 * Keeps one small text file per directory that maps a cached copy's name to the digest and file
 * identity noted for it. Read parses that file leniently. Write replaces it whole through
 * QSaveFile, or deletes it when no notes remain. Find and Note each read the whole file first, so
 * every change of a note is a read-modify-write of the directory's file.
 */
#include "CacheDigestNotes.h"

#include "FilesLog.h"

#include "core/BizException.h"
#include "core/FileSystem.h"

#include <QFile>
#include <QSaveFile>

namespace CacheDigestNotes {

QString FileName()
{
    return QStringLiteral(".velquor-digests");
}

QHash<QString, SNote> Read(const QString &dir)
{
    QHash<QString, SNote> notes;
    QFile file(dir + u'/' + FileName());
    if (!file.open(QIODevice::ReadOnly))
        return notes;
    // A hostile or damaged file is no bigger than a folder's notes can reasonably be.
    constexpr qint64 kLimit = 16 * 1024 * 1024;
    // Anything past 16 MiB is not read.
    const QByteArray bytes = file.read(kLimit);
    for (const QByteArray &line : bytes.split('\n')) {
        const qsizetype first = line.indexOf(' ');
        const qsizetype second = first < 0 ? -1 : line.indexOf(' ', first + 1);
        // The text before the first space must be exactly 32 characters, the length of a hex MD5
        // digest. The identity lies between the first two spaces and the name is the rest, so
        // names may hold spaces: "<32 hex> 12345 my file.txt" gives the name "my file.txt".
        if (first != 32 || second < 0)
            continue;
        bool ok = false;
        SNote note;
        note.digest = QString::fromLatin1(line.left(first)).toLower();
        note.identity = line.mid(first + 1, second - first - 1).toULongLong(&ok);
        const QString name = QString::fromUtf8(line.mid(second + 1));
        // Identity 0 stands for no file and is dropped; a name on several lines keeps its last
        // one, since insert replaces.
        if (ok && note.identity != 0 && !name.isEmpty())
            notes.insert(name, note);
    }
    return notes;
}

bool Write(const QString &dir, const QHash<QString, SNote> &notes)
{
    const QString path = dir + u'/' + FileName();
    try {
        // An empty set deletes the file rather than writing an empty one; an exception from the
        // deletion is logged by kind and answered with false.
        if (notes.isEmpty())
            return DeleteFileIfExists(path);
    } catch (const CBizException &e) {
        qCInfo(lcFileRecords) << "digest notes not removed, kind" << e.Kind();
        return false;
    }
    QSaveFile file(path);
    if (!OpenStateFile(file))
        return false;
    for (auto it = notes.cbegin(); it != notes.cend(); ++it) {
        // A name that would break the line is never noted.
        if (it.key().contains(u'\n'))
            continue;
        file.write(it->digest.toLatin1() + ' ' + QByteArray::number(it->identity) + ' '
                   + it.key().toUtf8() + '\n');
    }
    // The old file stays in place until commit, so a failure before it leaves the previous notes
    // whole.
    return file.commit();
}

std::optional<SNote> Find(const QString &dir, const QString &name, const QString &cachePath)
{
    const QHash<QString, SNote> notes = Read(dir);
    const auto it = notes.constFind(name);
    // A note applies only while the file at cachePath still has the identity that was noted.
    if (it == notes.cend() || it->identity != FileIdentity(cachePath))
        return std::nullopt;
    return *it;
}

void Note(const QString &dir, const QString &name, const QString &cachePath, const QString &digest)
{
    if (dir.isEmpty() || name.isEmpty())
        return;
    QHash<QString, SNote> notes = Read(dir);
    // An empty digest forces identity 0, which the branch below treats as removal; a cache file
    // whose FileIdentity is 0 is treated the same way.
    const quint64 identity = digest.isEmpty() ? 0 : FileIdentity(cachePath);
    const auto it = notes.constFind(name);
    if (identity == 0) {
        if (it == notes.cend())
            return;
        notes.remove(name);
    } else {
        const SNote note{digest.toLower(), identity};
        // An unchanged note returns before Write, so the file is not rewritten.
        if (it != notes.cend() && it->digest == note.digest && it->identity == note.identity)
            return;
        notes.insert(name, note);
    }
    if (!Write(dir, notes))
        qCInfo(lcFileRecords) << "digest notes of a folder not written";
}

} // namespace CacheDigestNotes
