/*
 * Keeps the service's folder tree in sync with the changes made on the service and with the local
 * directory mirror. Each operation runs its request through RunReported, which reports a failure
 * or keeps it in `held`. On success it updates `m_list` and then asks the mirror, when one is
 * attached, to follow the change. Mirror calls go through Quietly, so a CBizException from the
 * mirror is only logged. Load must set `m_complete` before it synchronises, because the mirror
 * deletes folders only against a complete tree.
 */
#include "SharedWorkspaceManager.h"

#include "FoldersLog.h"
#include "LocalWorkspaceManager.h"

#include "account/LoginManager.h"
#include "service/RequestGuard.h"

namespace {

// The faults after which a folder counts as gone for this user.
bool IsFolderGone(const CRequestException &e)
{
    // These are the two fault codes that mark a folder as gone. CheckFolder and ResolveFolder both
    // rely on this test to map the folder to the all-folders root instead of showing an error.
    return e.code() == u"30002" || e.code() == u"30003";
}

// Mirror operations never fail the shared one.
template<typename F>
void Quietly(const char *what, F &&run)
{
    // Only a CBizException is caught and logged with its kind. Any other exception still reaches
    // the caller of the shared operation.
    try {
        run();
    } catch (const CBizException &e) {
        qCWarning(lcFolders) << "mirror:" << what << "failed:" << e.Kind();
    }
}

} // namespace

CSharedWorkspaceManager::CSharedWorkspaceManager(CLoginManager *loginManager,
                                                 CLocalWorkspaceManager *mirror)
    : CWorkspaceManager(loginManager)
    , m_mirror(mirror)
{}

CSharedWorkspaceManager::~CSharedWorkspaceManager() = default;

bool CSharedWorkspaceManager::Load()
{
    // This is cleared first, so any early return, including a failed request, leaves the tree
    // marked incomplete.
    m_complete = false;
    CWorkspaceList fresh;
    bool walked = false;
    const bool ok
        = m_loginManager && RunReported(nullptr, progress(), [&] {
              SWorkspaceListOptions options;
              options.recursive = true;
              CWorkspaceListRequest request(*m_loginManager, 0, options, &fresh, progress());
              // A nonzero result of ExecuteGet counts as success. Whether the walk read every
              // element is recorded separately, so a cut-short walk still loads.
              const bool done = request.ExecuteGet() != 0;
              walked = request.walkComplete();
              return done;
          });
    // The old tree goes in every case; a failed load leaves none rather than a stale one.
    m_list.RemoveAll();
    m_list.DropRetired();
    if (!ok) {
        qCWarning(lcFolders) << "folder tree not loaded";
        return false;
    }
    for (auto &record : fresh.TakeAll())
        m_list.Add(std::move(record));
    m_list.ArrangeTreeOrder();
    m_list.RefreshPathNames();
    // This must be set before SynchronizeWith runs below, since the mirror reads IsTreeComplete()
    // to decide whether it may delete anything.
    m_complete = walked;
    qCInfo(lcFolders) << "folder tree loaded:" << m_list.size() << "folders"
                      << (walked ? "" : "(cut short)");
    if (m_mirror)
        Quietly("synchronisation", [&] { m_mirror->SynchronizeWith(*this); });
    return true;
}

bool CSharedWorkspaceManager::CreateFolder(qint32 parentId, const QString &name, qint32 folderStyle,
                                           const QString &comment, bool dataBox, qint32 *newId,
                                           CBizExceptHandler *held)
{
    if (!m_loginManager)
        return false;
    auto record = std::make_unique<CWorkspaceRecord>();
    const bool ok = RunReported(held, progress(), [&] {
        CWorkspaceCreateRequest request(*m_loginManager, parentId, name, folderStyle, comment,
                                        dataBox, record.get(), progress());
        return request.ExecutePostReported() != 0;
    });
    if (!ok)
        return false;
    // The chain names are filled in on the detached record before it joins the list. The colour is
    // stored in the list's form, converted from the service's form.
    m_list.RefreshPathNames(record.get());
    record->folderStyle = FolderStyleFromService(folderStyle);
    if (newId)
        *newId = record->id;
    // Appended now, placed behind its parent's subtree before the next walk.
    CWorkspaceRecord *added = m_list.AddInTree(std::move(record));
    if (m_mirror) {
        // The chain is copied out of the added record. MirrorPath is given the service form of the
        // colour, as its contract expects.
        const QList<qint32> ids = added->pathIds;
        const QStringList names = added->pathNames;
        Quietly("create", [&] { m_mirror->MirrorPath(ids, names, folderStyle); });
    }
    return true;
}

bool CSharedWorkspaceManager::CopyFolders(qint32 id, qint32 dstParentId, const QString &newName,
                                          qint32 *newId)
{
    if (!m_loginManager)
        return false;
    return RunReported(nullptr, progress(), [&] {
        CWorkspaceCopyRequest request(*m_loginManager, id, dstParentId, newName, progress());
        if (!request.ExecutePostReported())
            return false;
        // `newId` is written only after the request succeeded; on failure it is left untouched.
        if (newId)
            *newId = request.newId();
        return true;
    });
}

bool CSharedWorkspaceManager::MoveFolder(qint32 id, qint32 dstParentId)
{
    if (!m_loginManager)
        return false;
    CWorkspaceRecord moved;
    CWorkspaceRecord destination;
    const bool ok = RunReported(nullptr, progress(), [&] {
        CWorkspaceMoveRequest request(*m_loginManager, id, dstParentId, &moved, &destination,
                                      progress());
        return request.ExecutePostReported() != 0;
    });
    if (!ok)
        return false;

    // The cached files move along; a destination not mirrored yet is mirrored first, so
    // the folder does not stay behind at its old place (and lose its cache at the next
    // load).
    if (m_mirror && m_mirror->list().FindById(id)) {
        // The mirror is asked only when it already holds a record of the folder. FindById on the
        // destination mirrors that destination's chain on demand, and a destination of 0 or less
        // is the folder root.
        Quietly("move", [&] {
            if (dstParentId <= 0 || m_mirror->FindById(dstParentId))
                m_mirror->MoveLocalFolder(id, dstParentId);
        });
    }

    // The moved subtree takes its new chain, so that lookups and the mirror's on-demand
    // directories follow the folder's new place before the caller reloads.
    CWorkspaceRecord *record = m_list.FindById(id);
    if (!record)
        return true;
    QList<qint32> ids;
    QStringList names;
    // The new chain is the destination's chain plus the folder itself, or just the folder at the
    // top level. If the destination is not in the list, no chain can be built, so the moved
    // subtree is dropped until the caller reloads.
    if (dstParentId > 0) {
        const CWorkspaceRecord *parent = m_list.FindById(dstParentId);
        if (!parent) {
            m_list.RemoveSubtree(id);
            return true;
        }
        ids = parent->pathIds;
        names = parent->pathNames;
    }
    ids.append(id);
    names.append(record->name);
    const qsizetype oldDepth = record->Depth();
    const QList<qint32> oldIds = record->pathIds;
    // Every record whose chain starts with the folder's old chain has that prefix replaced by the
    // new chain. For example, with old chain [3,7,9] (depth 3) moved to [5,9], the descendant
    // [3,7,9,12] becomes [5,9,12]. The folder's own record matches too.
    for (CWorkspaceRecord *r : m_list) {
        if (r->pathIds.size() >= oldDepth
            && std::equal(oldIds.cbegin(), oldIds.cend(), r->pathIds.cbegin())) {
            r->pathIds = ids + r->pathIds.mid(oldDepth);
            r->pathNames = names + r->pathNames.mid(oldDepth);
        }
    }
    // Rewritten chains change where records belong, so the list is put back into tree order.
    m_list.ArrangeTreeOrder();
    return true;
}

bool CSharedWorkspaceManager::DeleteFolder(qint32 id, CBizExceptHandler *held)
{
    if (!m_loginManager)
        return false;
    CWorkspaceRecord deleted;
    const bool ok = RunReported(held, progress(), [&] {
        CWorkspaceDeleteRequest request(*m_loginManager, id, &deleted, progress());
        return request.ExecutePostReported() != 0;
    });
    if (!ok)
        return false;
    // The mirror is told first, while the shared record of the folder is still listed. Without a
    // local record, DeleteLocalFolder falls back to the directory of the service's chain.
    if (m_mirror)
        Quietly("delete", [&] { m_mirror->DeleteLocalFolder(id); });
    m_list.RemoveSubtree(id);
    return true;
}

bool CSharedWorkspaceManager::UpdateFolder(qint32 id, const QString &name, qint32 folderStyle,
                                           const QString &comment, bool applyBelow)
{
    if (!m_loginManager)
        return false;
    CWorkspaceRecord answer;
    const bool ok = RunReported(nullptr, progress(), [&] {
        CWorkspaceUpdateRequest request(*m_loginManager, id, name, folderStyle, comment, applyBelow,
                                        &answer, progress());
        return request.ExecutePostReported() != 0;
    });
    if (!ok)
        return false;

    if (CWorkspaceRecord *record = m_list.FindById(id)) {
        record->folderStyle = FolderStyleFromService(folderStyle);
        // The comment, updater name and time are taken from the service's answer, not from the
        // arguments. The name goes through PropagateName so the chains of the whole subtree follow
        // it.
        record->comment = answer.comment;
        record->updateName = answer.updateName;
        record->updateTime = answer.updateTime;
        m_list.PropagateName(id, name);
        if (applyBelow) {
            const qsizetype d = record->Depth();
            for (CWorkspaceRecord *r : m_list) {
                // A record is below the folder when its chain holds `id` at the folder's own
                // level, index d−1, and is deeper than d.
                if (r != record && r->Depth() > d && r->pathIds.at(d - 1) == id)
                    r->folderStyle = record->folderStyle;
            }
        }
    }
    // The mirror is renamed only when it has a local record of the folder. It receives the service
    // form of the colour.
    if (m_mirror && m_mirror->list().FindById(id))
        Quietly("rename", [&] { m_mirror->PropagateName(id, name, folderStyle); });
    return true;
}

bool CSharedWorkspaceManager::GetInfo(qint32 id, CWorkspaceRecord &record, CBizExceptHandler *held)
{
    if (!m_loginManager)
        return false;
    return RunReported(held, progress(), [&] {
        CWorkspaceInfoRequest request(*m_loginManager, id, &record, progress());
        return request.ExecuteGet() != 0;
    });
}

bool CSharedWorkspaceManager::CheckFolder(qint32 &id)
{
    if (id <= 0)
        return true;
    // A local handler keeps the failure, so a gone folder can be told apart from other faults
    // without showing anything.
    CExceptHandler handler;
    CWorkspaceRecord record;
    if (GetInfo(id, record, &handler))
        return true;
    // If the request failed but left no exception, the answer is false and nothing is shown.
    if (!handler.HasException())
        return false;
    if (const CRequestException *fault = handler.RequestException();
        fault && IsFolderGone(*fault)) {
        qCInfo(lcFolders) << "folder" << id << "gone:" << fault->code();
        id = FolderId::AllFolders;
        return true;
    }
    handler.ShowError();
    return false;
}

bool CSharedWorkspaceManager::ResolveFolder(qint32 &id)
{
    // Each step goes one level up; a chain is never deeper than this.
    for (int step = 0; step < 64 && id > 0; ++step) {
        CExceptHandler handler;
        CWorkspaceRecord record;
        if (GetInfo(id, record, &handler))
            return true;
        if (!handler.HasException())
            return false;
        const CRequestException *fault = handler.RequestException();
        if (!fault || !IsFolderGone(*fault)) {
            handler.ShowError();
            return false;
        }
        // The parent is taken from the mirror's record first, then from the loaded tree. An
        // unknown folder gives 0, which ends the loop. A record naming itself as parent goes
        // straight to the all-folders root, so the loop cannot spin on it. For example, if 9 is
        // gone and its parent 7 answers, the result is 7 and true.
        const CWorkspaceRecord *known = m_mirror ? m_mirror->list().FindById(id) : nullptr;
        if (!known)
            known = m_list.FindById(id);
        const qint32 parent = known ? known->ParentId() : 0;
        qCInfo(lcFolders) << "folder" << id << "gone, trying" << parent;
        id = parent == id ? FolderId::AllFolders : parent;
    }
    // Reaching the 64-step limit with a positive id still falls back to the all-folders root and
    // answers true.
    if (id > 0)
        id = FolderId::AllFolders;
    return true;
}

bool CSharedWorkspaceManager::CountItems(qint32 folderId, bool recursive, const QString &pattern,
                                         qint32 &count, CBizExceptHandler *held)
{
    if (!m_loginManager)
        return false;
    return RunReported(held, progress(), [&] {
        CWorkspaceCountRequest request(*m_loginManager, folderId, recursive, pattern, progress());
        if (!request.ExecuteGet())
            return false;
        // `count` is written only when the request succeeded.
        count = request.count();
        return true;
    });
}

bool CSharedWorkspaceManager::FindOffset(qint32 targetId, qint32 folderId,
                                         const SWorkspaceListOptions &options, qint32 &offset,
                                         CBizExceptHandler *held)
{
    if (!m_loginManager)
        return false;
    return RunReported(held, progress(), [&] {
        CWorkspaceOffsetRequest request(*m_loginManager, targetId, folderId, options, progress());
        if (!request.ExecuteGet())
            return false;
        // `offset` is written only when the request succeeded.
        offset = request.offset();
        return true;
    });
}

bool CSharedWorkspaceManager::ListInto(qint32 folderId, const SWorkspaceListOptions &options,
                                       CWorkspaceList &list, CBizExceptHandler *held)
{
    if (!m_loginManager)
        return false;
    return RunReported(held, progress(), [&] {
        CWorkspaceListRequest request(*m_loginManager, folderId, options, &list, progress());
        if (!request.ExecuteGet())
            return false;
        // A page holds a few folders of the tree: their ancestors' names come from it.
        for (CWorkspaceRecord *r : list) {
            r->NormalizePath();
            // Index size−2 down to 0 covers every ancestor; the last entry is the folder itself.
            // Each ancestor's name comes from the same page first, then from the loaded tree. An
            // ancestor found in neither keeps whatever NormalizePath left.
            for (qsizetype i = r->pathIds.size() - 2; i >= 0; --i) {
                const CWorkspaceRecord *ancestor = list.FindById(r->pathIds.at(i));
                if (!ancestor)
                    ancestor = m_list.FindById(r->pathIds.at(i));
                if (ancestor)
                    r->pathNames[i] = ancestor->name;
            }
        }
        return true;
    });
}

bool CSharedWorkspaceManager::FindByPath(const QString &path, CWorkspaceRecord &record,
                                         CBizExceptHandler *held)
{
    if (!m_loginManager)
        return false;
    return RunReported(held, progress(), [&] {
        CWorkspaceFindRequest request(*m_loginManager, path, &record, progress());
        if (!request.ExecutePost())
            return false;
        // The answer names the folder only; the path names its ancestors.
        const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
        // The path's names replace the chain names only when the counts match, and the last one is
        // skipped. For example, "経理/2024" with a two-level chain sets the first name to "経理".
        // RefreshPathNames then runs on the result.
        if (parts.size() == record.pathNames.size()) {
            for (qsizetype i = 0; i + 1 < parts.size(); ++i)
                record.pathNames[i] = parts.at(i);
        }
        m_list.RefreshPathNames(&record);
        return true;
    });
}
