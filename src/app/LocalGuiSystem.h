#pragma once

#include "System.h"

#include "files/LocalFileManager.h"

#include <QList>
#include <QString>

class CFileRecord;

// What the offline window's file list was loaded with.
struct SLocalView
{
    bool loaded = false;
    qint32 folderId = 0;
    bool subtree = false; // the files of every folder below folderId (a search)
};

// The offline system as the offline window uses it: the cache's lists, the open of a cached
// file in its application, the delete of a cached copy and the exit check's collection.
// Nothing here sends a request: offline work runs without an access key and without the
// online view attached. Each operation runs under one exception boundary and shows its own
// messages; the window asks the confirmations before (18251) and gives the progress.
//
// User-interface thread only.
class CLocalGuiSystem : public CLocalSystem
{
public:
    explicit CLocalGuiSystem(CMainSystem *mainSystem,
                             const SManagerFactory &factory = SManagerFactory::Default());
    ~CLocalGuiSystem() override;

    // The cached files of the folder and then its subfolders, or, subtree, the files of every
    // folder below it (folderId <= 0: of all folders). reloadFolders reads the folder tree
    // from the disk first (a refresh with Ctrl). The window's progress is the system's.
    bool LoadView(qint32 folderId, bool subtree, bool reloadFolders = false);
    // The folder (and whether its subtree) the current list holds; not loaded before the
    // first load and after a load that failed.
    const SLocalView &loadedView() const { return m_view; }

    // The name match of the offline searches, as the service matches: "*" and "?" are
    // wildcards, a plain text matches as a part of the name; letter case is ignored. An
    // empty pattern matches every name.
    static bool MatchesSearch(const QString &name, const QString &pattern);

    // Whether a file of this record's type may be opened at all (a view-only type may not).
    static bool MayOpenType(const CFileRecord &file);
    // Whether the cached file's stored copy (cache or edit copy) is on the disk.
    bool HasLocalCopy(const CFileRecord &file) const;

    // The questions before opening a cached file, shown here: a type that may not be opened
    // is refused (18333, false); a file that is not out for editing here can only be viewed
    // (18250 first, true).
    bool ConfirmOpen(const CFileRecord &file);
    // Opens the cached file in the desktop's application for its type: a file out for
    // editing here its working copy (made again from the edit copy when it is gone, so the
    // edit goes on where it was), any other file a fresh view copy. A copy another program
    // holds gives 18327, a missing one 18326 (with the name), any other failure the
    // handler's message; no application that starts gives 18333. refresh: the list must be
    // loaded again.
    bool OpenLocalFile(qint32 folderId, const QString &name, bool *refresh = nullptr);
    // Deletes the cached copy and its record. A copy another program holds gives 18327; a
    // file out for editing here is refused (its edit must be sent or released online first).
    bool DeleteLocalFile(qint32 folderId, const QString &name, bool *refresh = nullptr);

    // The exit check's collection: the files out for editing here, each with whether an
    // application holds its working copy (or its edit copy).
    QList<SUnsentFile> ListUnsent();
    // The files of ListUnsent that an application holds.
    QList<SUnsentFile> UnsentInUse();

    // The end of offline work: signs out (offline there is no access key, so nothing is
    // sent) and forgets the list's view.
    void EndOfflineWork();

protected:
    // The login window's load of the start folder counts as the list's view.
    bool LoadFileList(qint32 folderId, const SFileListPage &page) override;

private:
    SLocalView m_view;
};
