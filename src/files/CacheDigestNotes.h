#pragma once

#include <QHash>
#include <QString>

#include <optional>

// What the service held of each cache copy of one folder directory, noted when the copy was
// received or seen equal to the service's, so that offline work can tell a copy that was
// damaged since from one that is as it came.
//
// A note names the file that held those bytes (FileIdentity): a copy put in its place later
// (a download, a send, an edit set back) is another file, and its note no longer applies.
// The same file holding other bytes was changed by something that is not this client.
//
// The notes of a directory are one hidden file in it (".velquor-digests", one line per copy:
// "<digest> <identity> <name>", UTF-8), written through a temporary file. An unreadable or
// damaged line is simply no note.
namespace CacheDigestNotes {

struct SNote
{
    QString digest; // lower-case MD5
    quint64 identity = 0;
};

QString FileName();
QHash<QString, SNote> Read(const QString &dir);
// Writes the notes (none: the file goes). False when the file could not be written.
bool Write(const QString &dir, const QHash<QString, SNote> &notes);
// The note of one copy, when there is one that still applies to the file at cachePath.
std::optional<SNote> Find(const QString &dir, const QString &name, const QString &cachePath);
// Notes digest for the copy at cachePath (an empty digest drops the note). Written only
// when it changes; a failure is logged, never raised: the note only ever adds a check.
void Note(const QString &dir, const QString &name, const QString &cachePath, const QString &digest);

} // namespace CacheDigestNotes
