#pragma once

#include <QString>

class CLocalFileManager;

// The rule of the edit cycle, which every change of a working copy, an edit copy or a
// working directory keeps:
//
//   Bytes the user's application wrote (a working copy, an edit copy) are deleted or
//   replaced only when the service holds exactly those bytes (their digest is the
//   service's), or when the user chose to throw them away (force release after 18262). In
//   every other case they stay where they are, or are kept as an ".unsent" history copy and
//   the user is told where.
//
// CEditGuard is the one place that checks it. It also keeps the edit's marker, a hidden file
// beside the working copy that names the owner of the edit (the login's store, so one
// installation and one login) and the digest the service holds of it (at the open, then
// after each upload): the edit area is the user's, shared by every installation and login,
// and a working copy is only ever uploaded by the one that made it.
//
// "Unsent" has one definition, Unsent(): this client holds the file's lock (its edit copy is
// in the store), or the file's own working copy holds bytes that differ from its stored copy.
// The exit checks, the offline list and the window's 未送信 state read it.
class CEditGuard
{
public:
    explicit CEditGuard(CLocalFileManager &local);

    // What the edit's marker says; owner empty when there is no (readable) marker.
    struct SMarker
    {
        QString owner;
        QString digest; // what the service holds of this edit: at the open, after an upload
    };
    SMarker Marker(qint32 folderId, const QString &name) const;
    // Written through a temporary file: a kill leaves the old marker or the new one.
    void WriteMarker(qint32 folderId, const QString &name, const QString &digest) const;
    void RemoveMarker(qint32 folderId, const QString &name) const;
    // The owner this store writes into markers.
    QString Owner() const;
    // The working copy was made by another installation or login (its marker names another
    // owner). A copy without a marker is taken as this store's (made before markers).
    bool IsForeign(qint32 folderId, const QString &name) const;
    bool IsForeign(const SMarker &marker) const;

    // The one answer to "is this file unsent here".
    bool Unsent(qint32 folderId, const QString &name);

    // Ends one copy of the user's bytes (path): deleted when its digest is serviceDigest or
    // the user chose to discard it; otherwise moved into the file's history as an ".unsent"
    // copy, whose path is answered. Empty: nothing kept (deleted, or no file there).
    QString Retire(qint32 folderId, const QString &name, const QString &path,
                   const QString &serviceDigest, bool discard);

private:
    QString MarkerPath(qint32 folderId, const QString &name) const;

    CLocalFileManager &m_local;
};
