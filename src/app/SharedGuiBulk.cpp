// The bulk download commands of the online window: the checks, the run, the wait.
#include "SharedGuiSystem.h"

#include "UpdateStep.h"

#include "bulk/BulkDownloadManager.h"
#include "bulk/BulkDownloadRequests.h"
#include "bulk/BulkDownloadWaitThread.h"
#include "core/AppState.h"
#include "core/BizProgress.h"
#include "core/FileSystem.h"
#include "core/Messages.h"
#include "files/SharedFileManager.h"

#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>

Q_LOGGING_CATEGORY(lcBulkRun, "velquor.bulk.run")

namespace {

// Period of the wait loop's timer: every 30 ms it checks whether the wait thread still runs and
// whether the progress was cancelled.
constexpr int kWaitSliceMs = 30;
// "一括ダウンロードを中止しました。…" with the run folder: a cancel is no completion.
constexpr int kBulkCancelled = 90040;

// Clears a flag when the scope ends.
class CFlagScope
{
public:
    // Sets the flag at once and clears it on every exit from the scope, exceptions included;
    // copying is deleted so only one destructor clears it.
    explicit CFlagScope(bool &flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~CFlagScope() { m_flag = false; }
    CFlagScope(const CFlagScope &) = delete;
    CFlagScope &operator=(const CFlagScope &) = delete;

private:
    bool &m_flag;
};

} // namespace

CSharedGuiSystem::CSharedGuiSystem(CMainSystem *mainSystem, CLocalSystem *localSystem,
                                   const SManagerFactory &factory)
    : CSharedSystem(mainSystem, localSystem, factory)
{}

CSharedGuiSystem::~CSharedGuiSystem()
{
    StopBulkWait();
}

bool CSharedGuiSystem::CheckBeforeBulkDownload()
{
    CBulkDownloadManager *bulk = mainSystem() ? mainSystem()->bulkDownload() : nullptr;
    if (!bulk)
        return false;
    // Any update-check result other than UpToDate ends the check, so neither a run nor a wait
    // starts.
    if (CheckForNewerVersion(*mainSystem(), progress()) != EUpdateCheckResult::UpToDate)
        return false;
    SetProgressText(QStringLiteral("一括ダウンロードの多重起動をチェックしています..."));
    SBulkJobInfo job;
    if (!Forward(*bulk,
                 [&](CBulkDownloadManager &manager) { return manager.CheckRunningJob(job); }))
        return false;
    // A job another client is running blocks this one; the warning gives that job's start time and
    // id.
    if (job.status == BulkJobStatus::Running) {
        qCInfo(lcBulkRun) << "another client runs bulk download job" << job.jobId;
        ShowWarningMessage(18361, FormatDateTime(job.startTime), QString::number(job.jobId));
        return false;
    }
    return true;
}

SBulkRunResult
CSharedGuiSystem::RunBulkDownload(const std::function<void(const SBulkRunRow &)> &onRow,
                                  const std::function<void(const CFileList *)> &onPage)
{
    SBulkRunResult result;
    CBulkDownloadManager *bulk = mainSystem() ? mainSystem()->bulkDownload() : nullptr;
    CSharedFileManager *files = sharedFiles();
    // m_bulkRunning refuses a second run started while this one's events are processed; each
    // refusal returns a default-constructed result.
    if (!bulk || !files || m_bulkRunning)
        return result;
    // Set before the checks, so a wait requested meanwhile is refused too.
    CFlagScope running(m_bulkRunning);
    if (!CheckBeforeBulkDownload())
        return result;
    // Every folder of the tree: the files of the walk are placed by their folder's names.
    SetProgressText(18207);
    if (!ReloadFolders())
        return result;
    CBulkDownloadRun run(*bulk, *files);
    run.SetRowCallback(onRow);
    run.SetPageCallback(onPage);
    result = Forward(*files, [&](CSharedFileManager &) { return run.Run(!IsSupportMode()); });
    // Only Failed and Cancelled show a message here; the cancel message names the run's
    // destination with native separators.
    if (result.ending == EBulkRunEnding::Failed)
        ShowErrorMessage(18360);
    else if (result.ending == EBulkRunEnding::Cancelled)
        ShowInfoMessage(kBulkCancelled, ToNativeSeparators(result.destination));
    return result;
}

EBulkWaitResult CSharedGuiSystem::WaitForBulkDownload()
{
    CBulkDownloadManager *bulk = mainSystem() ? mainSystem()->bulkDownload() : nullptr;
    // Refused while a run is active, while another wait exists, or when the checks fail; each case
    // answers Stopped.
    if (!bulk || m_bulkRunning || m_bulkWait || !CheckBeforeBulkDownload())
        return EBulkWaitResult::Stopped;
    SetProgressText(QStringLiteral("一括ダウンロードの開始を待っています...") + u'\u3000'
                    + bulk->ScheduleText());
    // The clock lambda holds the bulk manager's pointer; the thread is reset before this method
    // returns.
    m_bulkWait = std::make_unique<CBulkDownloadWaitThread>(
        bulk->settings(), [bulk] { return bulk->Now(); }, bulk->ForbiddenHours());
    // Dropping a thread that failed to start leaves m_bulkWait empty, so a later wait is not
    // refused.
    if (!m_bulkWait->Start()) {
        m_bulkWait.reset();
        return EBulkWaitResult::Stopped;
    }
    // The window's events flow in a local loop; a short timer looks at the thread and at
    // the progress's cancel.
    CBizProgressHandler *handler = progress();
    bool cancelled = false;
    QEventLoop loop;
    QTimer slice;
    slice.setInterval(kWaitSliceMs);
    QObject::connect(&slice, &QTimer::timeout, &loop, [&] {
        if (!m_bulkWait->IsRunning()) {
            loop.quit();
        } else if (handler && !handler->Continue()) {
            cancelled = true;
            m_bulkWait->Stop(0);
            loop.quit();
        }
    });
    slice.start();
    loop.exec();
    // A cancel keeps exitCode at -1, so it maps to Settings; only an exit code of 0 maps to Run.
    int exitCode = -1;
    if (!cancelled)
        m_bulkWait->GetExitCode(exitCode);
    m_bulkWait.reset();
    qCInfo(lcBulkRun) << "bulk download wait ended with" << exitCode;
    return exitCode == 0 ? EBulkWaitResult::Run : EBulkWaitResult::Settings;
}

void CSharedGuiSystem::StopBulkWait()
{
    // Only asks the thread to stop; a running wait loop quits on a later tick once IsRunning
    // reports false.
    if (m_bulkWait)
        m_bulkWait->Stop(0);
}
