// The bulk download commands of the online window (5158 the settings dialog after the update
// check, 5201 the wait for the schedule, 5202 the run) and the command-line download dialog
// of the system menu (5181, support mode). The walk itself is the bulk library's
// (CSharedGuiSystem::RunBulkDownload): the window only shows its pages and rows.

#include "SharedFileListDialog.h"

#include "FileListCtrl.h"

#include "ui/dialogs/BulkDownloadDialog.h"
#include "ui/dialogs/CmdDownloadFilesDialog.h"
#include "ui/toolkit/CompleteDialogs.h"
#include "ui/toolkit/FlatButton.h"
#include "ui/toolkit/ImageList.h"
#include "ui/toolkit/ModalRun.h"

#include "account/LoginManager.h"
#include "app/SharedGuiSystem.h"
#include "app/UpdateStep.h"
#include "core/AppState.h"
#include "core/BizException.h"
#include "core/Paths.h"
#include "core/Strings.h"
#include "files/FileRecord.h"
#include "folders/WorkspaceRecord.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>

Q_LOGGING_CATEGORY(lcBulkWindow, "velquor.ui.main.bulk")

namespace {

constexpr int kCompleted = 18221; // "一括ダウンロードを完了しました。"
// How often at most the list is painted while a bulk run walks through it.
int g_rowPaintMs = 25;

QString DefaultBulkFolder()
{
    try {
        return DownloadsPath();
    } catch (const CBizException &) {
        return QDir::homePath();
    }
}

} // namespace

void CSharedFileListDialog::SetBulkRowPaintInterval(int ms)
{
    g_rowPaintMs = std::max(1, ms);
}

bool CSharedFileListDialog::RunBulkCommand(int command)
{
    switch (command) {
    case BulkDownload:
        OpenBulkDownloadDialog();
        return true;
    case BulkWait:
        WaitForBulkDownload();
        return true;
    case BulkRun:
        RunBulkDownload();
        return true;
    case MainId::CommandLine:
        OpenCommandLineDialog();
        return true;
    default:
        return false;
    }
}

void CSharedFileListDialog::OpenBulkDownloadDialog()
{
    CMainSystem *main = m_gui.mainSystem();
    if (IsBusy() || !main || !m_rights.privBulkDownload)
        return;
    BeginProgress(QStringLiteral("更新プログラムをチェックしています..."), -1, Refocus::Focused);
    const EUpdateCheckResult check = CheckForNewerVersion(*main, progressHandler());
    EndProgress(check != EUpdateCheckResult::UpToDate);
    if (check != EUpdateCheckResult::UpToDate)
        return; // 18362 or the failure has been shown

    CBulkDownloadDialog dialog(m_gui, DefaultBulkFolder(), this);
    if (RunModal(dialog) != QDialog::Accepted)
        return;
    PostWhenIdle(dialog.storedSettings().timerEnabled ? BulkWait : BulkRun);
}

void CSharedFileListDialog::WaitForBulkDownload()
{
    if (IsBusy() || m_gui.isBulkRunning() || !m_rights.privBulkDownload)
        return;
    BeginProgress(QStringLiteral("一括ダウンロードの開始を待っています..."), -1, Refocus::Focused);
    CBizProgressAttach attach(m_gui, progressHandler());
    // The wait ends with the window, however it closes.
    const QMetaObject::Connection closing
        = connect(this, &QDialog::finished, this, [this] { m_gui.StopBulkWait(); });
    const EBulkWaitResult result = m_gui.WaitForBulkDownload();
    disconnect(closing);
    EndProgress(result != EBulkWaitResult::Run);
    if (!isVisible())
        return;
    if (result == EBulkWaitResult::Run)
        PostWhenIdle(BulkRun);
    else if (result == EBulkWaitResult::Settings)
        PostWhenIdle(BulkDownload);
}

void CSharedFileListDialog::RunBulkDownload()
{
    if (IsBusy() || m_gui.isBulkRunning() || !m_rights.privBulkDownload)
        return;
    BeginTiming(QStringLiteral("BULK"));

    // Every file the user can see, oldest first: the search view of the root, without a
    // folder or file search, sorted by update time.
    if (m_sendMode)
        LeaveSendMode(false);
    if (isFavoritesView()) {
        m_favoritesMemory.saved = false;
        m_favoritesButton->SetIconId(BizIcon::FavoriteOn);
        SetTip(m_favoritesButton, LoadString(18284));
    }
    m_folderSearchActive = false;
    m_folderSearchText.clear();
    m_folderSearch->clear();
    ClearFileSearchText();
    m_folderId = 0;
    m_searchMode = true;
    const int search = int(EListView::Search);
    m_sortKind[search] = ColumnKind::UpdateTime;
    if (ColumnKind::UpdateTime < m_sortDowns[search].size())
        m_sortDowns[search][ColumnKind::UpdateTime] = false;
    RebuildColumns(false);
    m_list->ShowSortArrow(ColumnKind::UpdateTime, false);
    UpdateTitle();
    // The walk replaces the list's records page by page and the tree before it: the rows
    // let go of them first, and take each page as it is listed.
    m_list->SetRows({});
    FillFolderCombo();

    BeginProgress(18207, -1, Refocus::None);
    CBizProgressAttach attach(m_gui, progressHandler());
    const bool paged = m_pagingEnabled;
    const auto onPage = [this](const CFileList *page) {
        QList<CFileRecord *> rows;
        if (page) {
            rows.reserve(page->size());
            for (CFileRecord *entry : *page) {
                if (!entry->IsFolderEntry())
                    rows.append(entry);
            }
        }
        m_list->SetRows(rows);
    };
    // Every row is selected and scrolled to as it comes, but the list is painted at most every
    // g_rowPaintMs (and at a page's last row): files from the cache come by the hundred a
    // second, and painting each one cost as much as storing it. A row not painted at once is
    // painted g_rowPaintMs later, also while its own file is still on its way.
    QElapsedTimer painted;
    QTimer catchUp;
    catchUp.setSingleShot(true);
    catchUp.setInterval(g_rowPaintMs);
    connect(&catchUp, &QTimer::timeout, this, [this, &painted] {
        m_list->viewport()->setUpdatesEnabled(true);
        painted.start();
    });
    const auto onRow = [this, paged, &painted, &catchUp](const SBulkRunRow &row) {
        const bool paint = !painted.isValid() || painted.elapsed() >= g_rowPaintMs
                           || row.row + 1 >= row.pageRows;
        m_list->viewport()->setUpdatesEnabled(false);
        // The page's rows stand in the walk's order; a row the page filtered out is looked up.
        int index = row.row;
        if (m_list->RecordAt(index) != row.record)
            index = m_list->fileModel()->RowOf(row.record);
        m_list->SelectRow(index, true);
        if (paint) {
            catchUp.stop();
            m_list->viewport()->setUpdatesEnabled(true);
            painted.start();
        } else if (!catchUp.isActive()) {
            catchUp.start();
        }
        if (paged) {
            m_pager.SetTotal(row.total);
            m_pager.GoToPage((row.number - 1) / m_pager.pageSize() + 1);
            m_pagerLabel->setText(m_pager.LabelText());
        } else {
            m_pagerLabel->setText(row.counterText);
        }
    };
    const SBulkRunResult result = m_gui.RunBulkDownload(onRow, onPage);
    catchUp.stop();
    m_list->viewport()->setUpdatesEnabled(true);
    EndProgress(result.ending == EBulkRunEnding::Failed
                || result.ending == EBulkRunEnding::NotStarted
                || result.ending == EBulkRunEnding::Cancelled);
    EndTiming();
    qCInfo(lcBulkWindow) << "bulk download from the window:" << result.succeeded << "stored"
                         << result.failed << "failed";

    if (!isVisible())
        return;
    switch (result.ending) {
    case EBulkRunEnding::WaitAgain:
        PostWhenIdle(BulkWait);
        break;
    case EBulkRunEnding::Completed: {
        CBizDownloadCompleteDialog done(result.destination, QString(), LoadString(kCompleted),
                                        this);
        RunModal(done);
        break;
    }
    default:
        break; // 18360, the cancel (90040) or the failure to start has been shown
    }
    // The search view of all files stays, on the page the walk ended on.
    PostRefresh(false, false, m_list);
}

void CSharedFileListDialog::OpenCommandLineDialog()
{
    if (IsBusy() || !IsSupportMode())
        return;
    // The subfolder the first selected row stands for, else the folder shown.
    const QList<CFileRecord *> rows = m_list->selectedRecords();
    const CWorkspaceRecord *folder
        = !rows.isEmpty() && rows.first()->folderItem ? rows.first()->folderItem : CurrentFolder();
    const CLoginManager *login = m_gui.loginManager();
    if (!folder || !login)
        return;
    QString workingFolder;
    QString destination;
    try {
        // The child keeps its own data folder under the user's documents area.
        workingFolder = UserDocumentsPath();
        destination = DownloadsPath();
    } catch (const CBizException &e) {
        qCWarning(lcBulkWindow) << "no documents or downloads folder:" << e.ErrorMessage();
    }
    CCmdDownloadFilesDialog dialog(login->officeId(), login->loginId(), login->password(),
                                   folder->pathNames.join(u'/'), destination, workingFolder, this);
    RunModal(dialog);
}
