/*
 * Runs one user's bulk download outside the file walk. The settings live in m_settings and are
 * loaded and saved as archive files. PrepareDestination fixes the run folder name in
 * m_runFolderName, which DestinationFolder and the log then keep using even when the date changes.
 * A run goes CheckRunningJob, StartJob (creates the log, opens the job on the service, remembers
 * it in bulkDownloadJob.vqr), AddLogRecord for each file (tracking the newest update time in
 * m_lastLogged), then EndJob (finishes the log, closes and forgets the job, records the newest
 * time). Most steps run inside Reported, which turns a CBizException into a shown message and
 * false.
 */
#include "BulkDownloadManager.h"

#include "BulkDownloadRequests.h"
#include "BulkLog.h"

#include "account/LoginManager.h"
#include "account/UserRecord.h"
#include "core/AppState.h"
#include "core/BizException.h"
#include "core/FileSystem.h"
#include "core/Paths.h"
#include "files/FileRecord.h"
#include "service/RequestException.h"
#include "store/Archive.h"

#include <QFile>
#include <QIODevice>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <thread>

Q_LOGGING_CATEGORY(lcBulk, "velquor.bulk")

namespace {

const QString kUpdatedTimeFile = QStringLiteral("bulkDLUpdatedTime.vqr");
const QString kJobStateFile = QStringLiteral("bulkDownloadJob.vqr");

// Month and day are zero-padded, so month 3 and day 7 end as "0307.vqr".
QString DatedName(const QDate &date)
{
    return QString::asprintf("%04d%02d%02d.vqr", date.year(), date.month(), date.day());
}

// Logs the failure's kind, then shows it to the user through the exception handler.
void Report(const CBizException &e)
{
    qCWarning(lcBulk) << "bulk download step failed, kind" << e.Kind();
    CExceptHandler handler;
    handler.Set(e);
    handler.ShowError();
}

// Runs a step; a failure is reported (unless quiet) and answers false.
template<typename F>
bool Reported(bool quiet, F &&step)
{
    // Only CBizException is caught; any other exception leaves the step unreported and reaches the
    // caller.
    try {
        return step();
    } catch (const CBizException &e) {
        if (!quiet)
            Report(e);
        else
            qCInfo(lcBulk) << "bulk download step failed quietly, kind" << e.Kind();
        return false;
    }
}

} // namespace

// The log manager asks for the folder through this callback each time, so it follows the current
// settings and run folder name rather than a copy.
CBulkDownloadManager::CBulkDownloadManager(CLoginManager *loginManager)
    : CHasLoginManager(loginManager)
    , m_log(std::make_unique<CBulkDownloadLogManager>([this] { return DestinationFolder(); }))
{}

CBulkDownloadManager::~CBulkDownloadManager() = default;

void CBulkDownloadManager::SetClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

QDateTime CBulkDownloadManager::Now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

// --- settings --------------------------------------------------------------------------------

QString CBulkDownloadManager::SettingsPath() const
{
    // Empty without a login manager; UserDataFile may raise, which LoadBulkSettings treats as
    // nobody signed in.
    return m_loginManager ? m_loginManager->UserDataFile(SettingsFileName()) : QString();
}

bool CBulkDownloadManager::LoadBulkSettings()
{
    // Cleared first so that settingsDamaged only speaks of this load.
    m_settingsDamaged = false;
    QString path;
    try {
        path = SettingsPath();
    } catch (const CBizException &) {
        // Nobody signed in: nothing of a user to load.
    }
    bool ok = true;
    // Without a path nothing is read and m_settings keeps whatever it held; the answer is still
    // true.
    if (!path.isEmpty()) {
        CBulkDownloadConfigRecord loaded;
        try {
            // m_settings changes only when LoadArchiveFile answers true, so a missing file leaves
            // the current settings.
            if (LoadArchiveFile(path, [&](QIODevice &device) {
                    const QByteArray data = device.readAll();
                    // Garbage may well read as a record: its destination must never be used.
                    if (CBulkDownloadConfigRecord::IsGarbled(data))
                        throw CBizArchiveException(CBizArchiveException::BadFormat, path);
                    CBizArchiveReader reader(data, path);
                    loaded.Deserialize(reader);
                }))
                m_settings = loaded;
        } catch (const CBizArchiveException &e) {
            if (e.cause() == CBizArchiveException::EndOfFile) {
                // A file cut short (an old version, a crash while writing) means defaults.
                qCInfo(lcBulk) << "bulk download settings end early: defaults";
            } else {
                // Deleted, so that the damage is told once and the defaults stay.
                qCWarning(lcBulk) << "bulk download settings damaged: defaults";
                m_settingsDamaged = true;
                QFile::remove(path);
            }
            // Both archive cases, short and damaged, end on the defaults.
            m_settings = CBulkDownloadConfigRecord();
        } catch (const CBizException &e) {
            // Any other fault, such as a read error, is shown and leaves m_settings unchanged.
            Report(e);
            ok = false;
        }
    }
    // Reached on every path, including a failed load.
    ProgressContinue();
    return ok;
}

bool CBulkDownloadManager::SaveBulkSettings(const CBulkDownloadConfigRecord &record)
{
    const CBulkDownloadConfigRecord previous = m_settings;
    // Assigned before writing because the writer serializes m_settings; the previous value comes
    // back on failure.
    m_settings = record;
    const bool ok = Reported(false, [&] {
        const QString path = SettingsPath();
        if (path.isEmpty())
            throw CBizFileException(CBizFileException::BadPath, path);
        return SaveArchiveFile(path, [&](QIODevice &device) {
            QByteArray data;
            CBizArchiveWriter writer(data);
            m_settings.Serialize(writer);
            // A short write is reported as a full disk.
            if (device.write(data) != data.size())
                throw CBizFileException(CBizFileException::DiskFull, path);
        });
    });
    if (!ok)
        m_settings = previous;
    return ok;
}

QString CBulkDownloadManager::ScheduleText() const
{
    return BulkScheduleText(m_settings, IsSupportMode());
}

bool CBulkDownloadManager::IsScheduledNow(const QDateTime &previous, const QDateTime &now) const
{
    return IsScheduledStart(m_settings, ForbiddenHours(), previous, now);
}

SBulkForbiddenHours CBulkDownloadManager::ForbiddenHours() const
{
    SBulkForbiddenHours hours;
    // Without a login manager or user, all four hours stay 0.
    if (const CUserRecord *user = m_loginManager ? m_loginManager->currentUser() : nullptr) {
        hours.from1 = user->bulkDownloadDisableH1From;
        hours.to1 = user->bulkDownloadDisableH1To;
        hours.from2 = user->bulkDownloadDisableH2From;
        hours.to2 = user->bulkDownloadDisableH2To;
    }
    return hours;
}

bool CBulkDownloadManager::IsBulkDownloadAllowedNow() const
{
    // Without a login manager nothing forbids a run.
    return !m_loginManager || m_loginManager->IsBulkDownloadAllowedNow();
}

// --- the destination -------------------------------------------------------------------------

QString CBulkDownloadManager::RunFolderName(bool dated) const
{
    return dated ? DatedName(Now().date()) : QStringLiteral("download.vqr");
}

QString CBulkDownloadManager::DestinationFolder() const
{
    if (m_settings.destinationRoot.isEmpty())
        return {};
    // Once PrepareDestination has named the run folder, that name wins over today's date.
    return JoinPath(ToNativeSeparators(m_settings.destinationRoot),
                    m_runFolderName.isEmpty() ? RunFolderName(m_settings.datedFolders != 0)
                                              : m_runFolderName);
}

// existed is set to false first so that a caller sees false whenever the check itself was never
// reached.
bool CBulkDownloadManager::PrepareDestination(bool clear, bool *existed)
{
    m_runFolderName = RunFolderName(m_settings.datedFolders != 0);
    const QString folder = DestinationFolder();
    if (existed)
        *existed = false;
    return Reported(false, [&] {
        // An unset destination root gives an empty folder, reported as a path not found.
        if (folder.isEmpty())
            throw CBizOsException(OsError::PathNotFound, m_settings.destinationRoot);
        const bool there = PathExists(folder);
        if (existed)
            *existed = there;
        bool deleted = false;
        if (there && clear) {
            // A negative answer means the user cancelled: false without a message.
            if (DeleteTree(folder, false, progress()) < 0)
                return false; // cancelled
            deleted = true;
        }
        // Right after a deletion the folder may still be going (a file manager or an
        // indexer holding it): a few attempts.
        const int attempts = deleted ? MaxCreateAttempts : 1;
        for (int attempt = 1;; ++attempt) {
            try {
                return CreateFolders(folder);
            } catch (const CBizOsException &e) {
                if (e.errorNumber() != OsError::AccessDenied || attempt >= attempts)
                    throw;
                qCInfo(lcBulk) << "run folder not creatable yet, attempt" << attempt;
                std::this_thread::sleep_for(std::chrono::milliseconds(AccessDeniedRetryMs));
            }
        }
    });
}

// --- the job ---------------------------------------------------------------------------------

bool CBulkDownloadManager::CheckRunningJob(SBulkJobInfo &info)
{
    // Without a login manager the check answers false and shows nothing.
    if (!m_loginManager)
        return false;
    return Reported(false, [&] {
        CBulkDownloadInfoRequest request(m_loginManager->accessKey(), progress());
        if (!request.ExecuteGet())
            return false;
        info.startTime = request.startTime();
        info.jobId = request.jobId();
        info.status = request.status();
        const SOpenJob open = ReadOpenJob();
        // No job remembered here: the service's answer in info is all there is.
        if (open.jobId == 0)
            return true;
        // Only this client's own job: the same job id running, opened with this client key.
        if (info.status == BulkJobStatus::Running && info.jobId == open.jobId
            && !open.clientKey.isEmpty() && open.clientKey == m_loginManager->clientKey()) {
            qCInfo(lcBulk) << "bulk download job" << open.jobId
                           << "of this client was left open: ended as failed";
            CBulkDownloadEndRequest end(m_loginManager->accessKey(),
                                        CDateTimeValue::FromQDateTime(Now()), open.jobId,
                                        BulkJobStatus::Failed, 0, 0, progress());
            // If the end fails, the job stays remembered and the next check tries again.
            if (!end.ExecutePost())
                return false;
            info.status = BulkJobStatus::Failed;
        } else {
            qCInfo(lcBulk) << "remembered bulk download job" << open.jobId
                           << "is not running here any more";
        }
        // Ended now, or ended (or never known) on the service: nothing left to end.
        ForgetOpenJob();
        return true;
    });
}

bool CBulkDownloadManager::StartJob()
{
    // Reset before anything can fail, so a failed start leaves no job id and no logged time
    // behind.
    m_jobId = 0;
    m_lastLogged = CDateTimeValue(0.0, CDateTimeValue::Invalid);
    m_log->SetRunName(DatedName(Now().date()));
    bool ok = Reported(false, [&] {
        qint64 started = 0;
        // CreateLog gives the log's creation time in epoch seconds, which becomes the job's start
        // time.
        if (!m_log->CreateLog(&started))
            return false;
        if (!m_loginManager)
            return false;
        const CDateTimeValue startTime
            = CDateTimeValue::FromQDateTime(QDateTime::fromSecsSinceEpoch(started));
        CBulkDownloadStartRequest request(m_loginManager->accessKey(), startTime, progress());
        if (!request.ExecutePost())
            return false;
        m_jobId = request.jobId();
        qCInfo(lcBulk) << "bulk download job" << m_jobId << "started";
        // Kept until the service has the job's end: a run that never ends (killed, crashed)
        // must not leave the office refused for good.
        try {
            // A failure to remember the job only logs: the run goes on, but a crash would leave
            // the job for the service alone.
            WriteOpenJob({m_jobId, m_loginManager->clientKey()});
        } catch (const CBizException &e) {
            qCWarning(lcBulk) << "the open job could not be remembered, kind" << e.Kind();
        }
        return true;
    });
    if (!ok)
        EndJobSteps(EBulkJobEnd::Failed, 0, 0, 0, nullptr, true);
    // Runs after both success and failure, so UsesCacheFor and HasUpdatedTime see the file as it
    // is now.
    ReadUpdatedTime();
    return ok;
}

bool CBulkDownloadManager::EndJob(EBulkJobEnd end, qint32 succeeded, qint32 failedCount,
                                  quint32 totalBytes, QString *logPath)
{
    return EndJobSteps(end, succeeded, failedCount, totalBytes, logPath, false);
}

bool CBulkDownloadManager::EndJobSteps(EBulkJobEnd end, qint32 succeeded, qint32 failedCount,
                                       quint32 totalBytes, QString *logPath, bool quiet)
{
    const qint32 status
        = end == EBulkJobEnd::Finished ? BulkJobStatus::Finished : BulkJobStatus::Failed;
    // Falls back to now; FinishLog may replace it with the log's own end time, which the job's end
    // then uses.
    qint64 ended = Now().toSecsSinceEpoch();
    QString finalPath;
    bool ok = true;
    // A log is finished only when one was created; otherwise ok stays true.
    if (!m_log->logPath().isEmpty())
        ok = m_log->FinishLog(&ended, succeeded, failedCount, totalBytes, &finalPath);
    if (logPath)
        *logPath = finalPath;
    if (m_jobId != 0) {
        const qint32 jobId = m_jobId;
        m_jobId = 0; // let go whatever the answer: a job is never closed twice
        // A failure already shown (the log) is enough for the user.
        const bool sent = Reported(quiet || !ok, [&] {
            if (!m_loginManager)
                return false;
            CBulkDownloadEndRequest request(
                m_loginManager->accessKey(),
                CDateTimeValue::FromQDateTime(QDateTime::fromSecsSinceEpoch(ended)), jobId, status,
                succeeded + failedCount, failedCount, nullptr);
            // Without the run's progress: a cancelled run must still close its job.
            return request.ExecutePost() != 0;
        });
        qCInfo(lcBulk) << "bulk download job" << jobId << "ended, status" << status << "sent"
                       << sent << (end == EBulkJobEnd::Cancelled ? "(cancelled)" : "");
        ok = ok && sent;
        // An end that did not reach the service leaves the job remembered: the next run's
        // check ends it.
        if (sent)
            ForgetOpenJob();
    }
    // A damaged time (not valid) is replaced too: kept, it would make every later run
    // download everything again.
    if (end != EBulkJobEnd::Cancelled && m_lastLogged.isValid() && !m_lastLogged.isZero()
        && (!m_lastUpdated.isValid() || m_lastUpdated.value < m_lastLogged.value)) {
        // Reported runs before && ok, so the time is written even when an earlier step failed.
        ok = Reported(quiet,
                      [&] {
                          WriteUpdatedTime(m_lastLogged);
                          return true;
                      })
             && ok;
    }
    return ok;
}

bool CBulkDownloadManager::AddLogRecord(const CSharedFileRecord &record)
{
    // The newest time logged, not the last one: a closing pass of the walk logs files that
    // are older than those before them.
    if (!m_lastLogged.isValid()
        || (record.updateTime.isValid() && record.updateTime.value > m_lastLogged.value))
        m_lastLogged = record.updateTime;
    return m_log->AddLogLine(record);
}

QString CBulkDownloadManager::JobStatePath() const
{
    return m_loginManager ? m_loginManager->UserDataFile(kJobStateFile) : QString();
}

CBulkDownloadManager::SOpenJob CBulkDownloadManager::ReadOpenJob() const
{
    // A missing file, an empty path or any CBizException while reading gives job id 0, which
    // callers read as no job.
    SOpenJob job;
    try {
        const QString path = JobStatePath();
        if (path.isEmpty() || !QFile::exists(path))
            return job;
        const QByteArray data = LoadArchiveFile(path);
        CBizArchiveReader reader(data, path);
        // The layout is one int32 then one text, as WriteOpenJob writes it.
        job.jobId = reader.ReadInt32();
        job.clientKey = reader.ReadText();
    } catch (const CBizException &e) {
        qCWarning(lcBulk) << "remembered bulk download job unreadable, kind" << e.Kind();
        job = SOpenJob();
    }
    return job;
}

void CBulkDownloadManager::WriteOpenJob(const SOpenJob &job)
{
    const QString path = JobStatePath();
    if (path.isEmpty())
        throw CBizFileException(CBizFileException::BadPath, path);
    QByteArray data;
    CBizArchiveWriter writer(data);
    writer.WriteInt32(job.jobId);
    writer.WriteText(job.clientKey);
    SaveArchiveFile(path, data);
}

void CBulkDownloadManager::ForgetOpenJob()
{
    try {
        const QString path = JobStatePath();
        // A file that cannot be removed is overwritten with id 0 and an empty key; failures are
        // only logged.
        if (!path.isEmpty() && QFile::exists(path) && !QFile::remove(path))
            WriteOpenJob({}); // a file that cannot go holds no job
    } catch (const CBizException &e) {
        qCWarning(lcBulk) << "remembered bulk download job not cleared, kind" << e.Kind();
    }
}

// --- the newest update time ------------------------------------------------------------------

QString CBulkDownloadManager::UpdatedTimePath() const
{
    // In the data folder, not per login, so every user of the installation shares it.
    return DataPath({}, kUpdatedTimeFile);
}

bool CBulkDownloadManager::HasUpdatedTime() const
{
    // Zero means no earlier run recorded a time; an invalid (damaged) time still counts as held.
    return !m_lastUpdated.isValid() || !m_lastUpdated.isZero();
}

bool CBulkDownloadManager::UsesCacheFor(const CDateTimeValue &updateTime) const
{
    // A damaged time never lets an old copy stand in for the service's file.
    return m_lastUpdated.isValid() && !m_lastUpdated.isZero() && updateTime.isValid()
           && updateTime.value < m_lastUpdated.value;
}

void CBulkDownloadManager::ReadUpdatedTime()
{
    // Zero unless the file says otherwise; an unopenable or unparsable file gives an invalid time,
    // which UsesCacheFor never trusts and EndJobSteps replaces.
    m_lastUpdated = CDateTimeValue(0.0);
    QFile file(UpdatedTimePath());
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcBulk) << "last update time unreadable";
        m_lastUpdated = CDateTimeValue(0.0, CDateTimeValue::Invalid);
        return;
    }
    // At most 4096 bytes: a leading FF FE means UTF-16LE, anything else is read as UTF-8, and only
    // the text before the first CR or LF is parsed.
    const QByteArray bytes = file.read(4096);
    QString text;
    if (bytes.startsWith("\xff\xfe"))
        text = QString(QStringDecoder(QStringDecoder::Utf16LE)(bytes.mid(2)));
    else
        text = QString(QStringDecoder(QStringDecoder::Utf8)(bytes));
    const qsizetype end = text.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    m_lastUpdated = ParseDateTime(end < 0 ? text : text.left(end));
    if (!m_lastUpdated.isValid())
        qCWarning(lcBulk) << "last update time not a date: every file is downloaded";
}

void CBulkDownloadManager::WriteUpdatedTime(const CDateTimeValue &time)
{
    if (!EnsureDataFolder())
        throw CBizOsException(OsError::PathNotFound, DataPath());
    const QString path = UpdatedTimePath();
    // QSaveFile replaces the file only on a complete commit, so a failed write leaves the old
    // time.
    QSaveFile file(path);
    if (!OpenStateFile(file))
        throw CBizFileException(CBizFileException::AccessDenied, path);
    QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    // UTF-16LE with a byte order mark and CRLF, the form ReadUpdatedTime checks first.
    const QByteArray bytes = utf16(FormatDateTime(time) + QStringLiteral("\r\n"));
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw CBizFileException(CBizFileException::DiskFull, path);
    qCInfo(lcBulk) << "newest update time recorded:" << FormatDateTime(time);
}
