/*
 * Runs one bulk download. Run prepares the destination and opens the manager's job, calls WalkPass
 * over the shared file list (listed from the root, page by page, in update order), then closes the
 * job with the counts and picks the ending the window shows. WalkPass passes each file record
 * through DestinationOf and HandleFile; HandleFile tries CopyFromCache before a download and turns
 * faults into status texts, and every handled record is logged through the manager. An SWalk
 * carries stored keys and digests across passes, so a later pass handles only files no pass has
 * stored or whose digest changed. The row and page callbacks let a window follow the walk, and a
 * cancel on the progress handler stops it through EndCancelled.
 */
#include "BulkDownloadRun.h"

#include "BulkDownloadManager.h"
#include "BulkLog.h"

#include "core/AppState.h"
#include "core/BizException.h"
#include "core/BizProgress.h"
#include "core/Messages.h"
#include "files/FileRecord.h"
#include "files/LocalFileManager.h"
#include "files/SharedFileManager.h"
#include "folders/WorkspaceRecord.h"
#include "service/MessageDigest.h"
#include "service/RequestException.h"
#include "service/RequestGuard.h"
#include "store/NameCheck.h"

#include <QDir>

namespace {

// Slash-joined folder names for the shown path; empty for a record with no folder, so the row then
// shows only the file name.
QString FolderNames(const CSharedFileRecord &record)
{
    return record.folder ? record.folder->pathNames.join(u'/') : QString();
}

} // namespace

CBulkDownloadRun::CBulkDownloadRun(CBulkDownloadManager &manager, CSharedFileManager &files)
    : m_manager(manager)
    , m_files(files)
{}

void CBulkDownloadRun::SetRowCallback(std::function<void(const SBulkRunRow &)> onRow)
{
    m_onRow = std::move(onRow);
}

void CBulkDownloadRun::SetPageCallback(std::function<void(const CFileList *)> onPage)
{
    m_onPage = std::move(onPage);
}

QString CBulkDownloadRun::PathLengthText()
{
    return QStringLiteral("※エラー（パス名の長さ）");
}

QString CBulkDownloadRun::MovedOrDeletedText()
{
    return QStringLiteral("※エラー（移動、削除）");
}

QString CBulkDownloadRun::FolderLockedText()
{
    return QStringLiteral("※エラー（フォルダロック中）");
}

QString CBulkDownloadRun::UnexpectedText()
{
    return QStringLiteral("※エラー（予期せぬ）");
}

QString CBulkDownloadRun::CancelledText()
{
    return QStringLiteral("※中止（キャンセル）");
}

QString CBulkDownloadRun::StatusOfFault(const QString &code)
{
    // Only the codes listed here map to a status text; any other code gives an empty string, which
    // HandleFile treats as an unexpected failure that ends the run.
    if (code == u"40007" || code == u"40002")
        return MovedOrDeletedText();
    if (code == u"30014" || code == u"40013")
        return FolderLockedText();
    return {};
}

QString CBulkDownloadRun::DestinationOf(const CSharedFileRecord &record, const QString &root) const
{
    // Only names that are one valid component each: a name with ".." or a separator from
    // the service must not lead outside the run folder.
    QString path = root;
    // A record with no folder and workspace 0 sits at the root: with root "/r" and name "x.txt"
    // the result is "/r/x.txt", and with folder names A and B it is "/r/A/B/x.txt".
    if (record.folder) {
        for (const QString &name : record.folder->pathNames) {
            if (!IsValidPathComponent(name))
                return {};
            path += u'/' + name;
        }
    } else if (record.workspaceId != 0) {
        return {}; // a folder the tree does not know: no place for the file
    }
    const QString name = record.FileName();
    if (!IsValidPathComponent(name))
        return {};
    return path + u'/' + name;
}

bool CBulkDownloadRun::CopyFromCache(const CSharedFileRecord &record, const QString &destination)
{
    // Every false return here is not a failure of the file: HandleFile falls back to downloading
    // it to the same destination.
    CLocalFileManager *local = m_files.local();
    if (!local)
        return false;
    const qint32 folderId = record.workspaceId;
    const QString name = record.FileName();
    const CLocalFileRecord *stored = local->EnsureRecord(folderId, name);
    // Only a cache copy with the service's content stands in for the file: never an edit
    // copy, never one changed on disk since.
    if (!stored || stored->lockedByMe)
        return false;
    SFileStates states;
    // Compares the digest of the stored copy with the digest the service lists for the record; a
    // missing file fails the check as well.
    local->QueryFile(stored->storedPath, SFileStates::Digest, states, record.digest);
    if (!states.exists || !states.digestEqual)
        return false;
    if (!local->CopyOut(folderId, name, destination))
        return false;
    qCInfo(lcBulk) << "copied from the cache:" << record.workspaceId << "file" << record.size
                   << "bytes";
    return true;
}

void CBulkDownloadRun::EndCancelled(SBulkRunResult &result, CSharedFileRecord *record)
{
    result.cancelled = true;
    // Not a handled file: no count, no update time (the files from here on were not stored).
    CSharedFileRecord none;
    // With no file in hand, a default record carries the cancel line, so the log still ends with
    // the cancelled status.
    CSharedFileRecord &line = record ? *record : none;
    line.statusText = CancelledText();
    m_manager.logManager().AddLogLine(line);
}

CBulkDownloadRun::EOutcome CBulkDownloadRun::HandleFile(CSharedFileRecord &record,
                                                        const QString &destination, bool fromCache)
{
    CBizProgressHandler *progress = m_files.progress();
    try {
        CBizProgressAttach attach(*m_files.local(), progress);
        // The cache is tried only when the manager allowed it for this file's update time; a
        // failed copy falls through to a download.
        if (fromCache && CopyFromCache(record, destination))
            return EOutcome::Stored;
        // Checked before the transfer starts, so a cancel that came during the cache step does not
        // begin a download.
        if (progress && progress->isCancelled())
            return EOutcome::Cancelled;
        if (m_files.DownloadFile(record, destination, false)) {
            qCInfo(lcBulk) << "downloaded:" << record.workspaceId << "file" << record.size
                           << "bytes";
            return EOutcome::Stored;
        }
        // A download that returned false because of a cancel counts as cancelled, not as an
        // unexpected failure.
        if (progress && progress->isCancelled())
            return EOutcome::Cancelled;
        qCWarning(lcBulk) << "download answered no file";
        record.statusText = UnexpectedText();
        return EOutcome::Unexpected;
    } catch (const CRequestException &e) {
        // A user cancel arriving as an exception is checked first, so it ends the walk instead of
        // being logged as a failed file.
        if (IsUserCancel(e, progress))
            return EOutcome::Cancelled;
        const QString status = StatusOfFault(e.code());
        qCInfo(lcBulk) << "file not stored, fault" << e.code();
        record.statusText = status.isEmpty() ? UnexpectedText() : status;
        // A known fault code is Failed and the walk goes on; an unknown one is Unexpected and ends
        // the run.
        return status.isEmpty() ? EOutcome::Unexpected : EOutcome::Failed;
    } catch (const CBizException &e) {
        if (IsUserCancel(e, progress))
            return EOutcome::Cancelled;
        qCWarning(lcBulk) << "file not stored, kind" << e.Kind() << e.ErrorMessage();
        record.statusText = UnexpectedText();
        return EOutcome::Unexpected;
    }
}

void CBulkDownloadRun::WalkPass(SWalk &walk, SBulkRunResult &result)
{
    CBizProgressHandler *progress = m_files.progress();
    // Searches every file from the root, oldest update first, without history; the offset starts
    // at 0 and grows by the rows of each page.
    SFilePageQuery query;
    query.folderId = 0;
    query.searchMode = true;
    query.pageSize = PageSize;
    query.sortIndex = UpdateTimeSort;
    query.descending = false;
    query.withHistory = false;
    for (;;) {
        // Set again before every listing so that each page is requested from the root.
        query.folderId = 0;
        // The null page goes out before LoadPage replaces the list, so the window lets go of the
        // old records first.
        if (m_onPage)
            m_onPage(nullptr);
        const bool listed = m_files.LoadPage(query);
        if (m_onPage && listed)
            m_onPage(&m_files.list());
        if (!listed) {
            // A page that could not be listed may hide files: the run cannot say it is done.
            if (progress && progress->isCancelled())
                EndCancelled(result, nullptr);
            else
                walk.outcome = -1; // a fault has been shown; an empty error answer has not
            return;
        }
        CFileList &page = m_files.list();
        const int rows = int(page.size());
        int row = -1;
        for (CFileRecord *entry : page) {
            ++row;
            // Entries that are not shared records, and folder entries, are skipped without being
            // counted or logged.
            auto *record = dynamic_cast<CSharedFileRecord *>(entry);
            if (!record || record->IsFolderEntry())
                continue;
            // A file stored as the service has it now is not fetched twice, even when the
            // paging brings it again; one changed since it was stored is fetched again.
            const QString key = record->Key();
            const auto seen = walk.stored.constFind(key);
            const bool again = seen != walk.stored.constEnd();
            if (again && DigestEquals(seen.value(), record->digest))
                continue;
            // Continue returning false means the user cancelled: the file in hand is named in the
            // closing log line and is not counted.
            if (progress && !progress->Continue()) {
                EndCancelled(result, record);
                return;
            }
            // A file handled again because its digest changed keeps its number, because walk.files
            // counts distinct keys only.
            if (!again)
                ++walk.files;
            // The listed count can lag behind the files met in a closing pass: with fileCount 1200
            // and a 1201st distinct file, the counter reads 1201 / 1201件.
            const qint32 total = std::max(query.fileCount, walk.files);
            const QString folderNames = FolderNames(*record);
            const QString shownPath = folderNames.isEmpty()
                                          ? record->FileName()
                                          : folderNames + u'/' + record->FileName();
            // The manager decides from the update time whether the cache may stand in; the same
            // choice selects the progress message.
            const bool fromCache = m_manager.UsesCacheFor(record->updateTime);
            SBulkRunRow shown;
            shown.record = record;
            shown.row = row;
            shown.pageRows = rows;
            shown.number = walk.files;
            shown.total = total;
            shown.counterText = QStringLiteral("%1 / %2件").arg(walk.files).arg(total);
            shown.progressText = detail::ComposeMessage(fromCache ? 18275 : 18214, shownPath);
            if (progress)
                progress->SetText(shown.progressText);
            if (m_onRow)
                m_onRow(shown);

            const QString destination = DestinationOf(*record, walk.root);
            EOutcome handled;
            // An empty destination means a name that cannot be a local name: the file is logged as
            // failed and the walk goes on.
            if (destination.isEmpty()) {
                qCWarning(lcBulk) << "a file whose name or folder cannot be a local name";
                record->statusText = UnexpectedText();
                handled = EOutcome::Failed;
            } else if (destination.size() > MaxPathLength || record->pathLength > MaxPathLength) {
                record->statusText = PathLengthText();
                handled = EOutcome::Failed;
            } else {
                handled = HandleFile(*record, destination, fromCache);
            }
            // A cancelled file is neither put in walk.stored nor counted, so it stays unhandled.
            if (handled == EOutcome::Cancelled) {
                EndCancelled(result, record);
                return;
            }
            // Failed files are recorded too, so a later pass skips them unless their digest
            // changes.
            walk.stored.insert(key, record->digest);
            ++walk.handledInPass;
            m_manager.AddLogRecord(*record);
            if (handled == EOutcome::Stored) {
                ++result.succeeded;
                result.totalBytes += record->size;
            } else {
                ++result.failed;
            }
            // An unexpected failure is still logged and counted as failed before the pass and the
            // run stop.
            if (handled == EOutcome::Unexpected) {
                walk.outcome = -1;
                return;
            }
        }
        if (query.cutShort) {
            // Files after the bad entry would be skipped without a trace.
            qCWarning(lcBulk) << "a page of the file list ended early: the run fails";
            walk.outcome = -1;
            return;
        }
        // An empty page ends the pass, so a file count that is never reached cannot keep the loop
        // running.
        if (rows == 0)
            return;
        // With fileCount 1200 and full pages, the offsets run 0, 500, 1000; after the third page
        // the offset is 1200 and the pass ends.
        query.offset += rows;
        if (query.offset >= query.fileCount)
            return;
    }
}

SBulkRunResult CBulkDownloadRun::Run(bool clear)
{
    SBulkRunResult result;
    CBizProgressHandler *progress = m_files.progress();
    CBizProgressAttach attach(m_manager, progress);
    if (progress)
        progress->SetText(detail::ComposeMessage(18220));
    // The job is opened only after the destination is ready; if either step fails, result.result
    // stays 0.
    if (!m_manager.PrepareDestination(clear) || !m_manager.StartJob()) {
        result.ending = EBulkRunEnding::NotStarted;
        return result;
    }
    result.destination = m_manager.DestinationFolder();
    const bool supportMode = IsSupportMode();

    // The pages follow the update order, which changes under the walk: a file updated or
    // deleted meanwhile shifts the later ones by a place, and an offset then steps over one.
    // Closing passes list everything again and handle what no pass has stored yet, until one
    // finds nothing (list requests only: a stored file is never fetched again unchanged).
    SWalk walk;
    walk.root = result.destination;
    // Pass 0 is the main walk and up to MaxClosingPasses passes follow, four passes at most;
    // walk.files and walk.stored carry over between them.
    for (int pass = 0; pass <= MaxClosingPasses; ++pass) {
        walk.handledInPass = 0;
        WalkPass(walk, result);
        // A failure, a cancel, or a pass that handled nothing ends the loop; after the last
        // closing pass the loop ends anyway.
        if (walk.outcome < 0 || result.cancelled || walk.handledInPass == 0)
            break;
        if (pass > 0)
            qCInfo(lcBulk) << "closing pass" << pass << "found" << walk.handledInPass
                           << "files the walk had not stored";
        if (pass == MaxClosingPasses)
            qCWarning(lcBulk) << "the files kept changing: the run ends after" << pass
                              << "closing passes";
    }
    // Stays 1 unless a pass set -1, so a cancelled run also has a positive result.
    const int outcome = walk.outcome;
    result.result = outcome;
    // A cancelled run is not finished: its job ends as not finished and the updated time stays.
    const EBulkJobEnd end = outcome < 0        ? EBulkJobEnd::Failed
                            : result.cancelled ? EBulkJobEnd::Cancelled
                                               : EBulkJobEnd::Finished;
    // Only support mode reports the byte total, clamped to 32 bits: a 5 GiB total is sent as
    // 0xffffffff.
    m_manager.EndJob(end, result.succeeded, result.failed,
                     supportMode ? quint32(std::min<quint64>(result.totalBytes, 0xffffffffu)) : 0,
                     &result.logPath);
    // A failure outranks a cancel, which outranks a repeating schedule; Completed needs a handled
    // file or an update time held by the manager.
    if (outcome < 0)
        result.ending = EBulkRunEnding::Failed;
    else if (result.cancelled)
        result.ending = EBulkRunEnding::Cancelled;
    else if (m_manager.IsRepeating())
        result.ending = EBulkRunEnding::WaitAgain;
    else if (result.succeeded + result.failed > 0 || m_manager.HasUpdatedTime())
        result.ending = EBulkRunEnding::Completed;
    else
        result.ending = EBulkRunEnding::Finished;
    qCInfo(lcBulk) << "bulk download run ended:" << result.succeeded << "stored" << result.failed
                   << "failed" << (result.cancelled ? "(cancelled)" : "");
    return result;
}
