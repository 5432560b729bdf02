// The download command of the online window (21306, 5141, Ctrl+W): one file row is saved
// under a name the user picks, several into a folder the user picks; the completion dialog
// or the error log's question follows.

#include "SharedFileListDialog.h"

#include "FileListCtrl.h"

#include "app/SharedGuiSystem.h"
#include "core/Messages.h"
#include "core/Paths.h"
#include "core/Strings.h"
#include "files/SharedFileManager.h"
#include "folders/WorkspaceRecord.h"
#include "ui/toolkit/CompleteDialogs.h"
#include "ui/toolkit/ModalRun.h"
#include "ui/toolkit/Pickers.h"

#include <QDir>
#include <QFileInfo>

namespace {

constexpr int kDownloading = 18202;    // "ダウンロードしています..."
constexpr int kDownloadingRow = 18214; // "「%s」をダウンロードしています..."
constexpr int kDone = 18215;           // "ダウンロードを完了しました。"
constexpr int kStopped = 18274;        // "ダウンロードを中断しました。"

// Falls back to the home folder when DownloadsPath throws, so both pickers below always get a
// starting folder.
QString DefaultDownloadFolder()
{
    try {
        return DownloadsPath();
    } catch (const CBizException &) {
        return QDir::homePath();
    }
}

} // namespace

// In send mode several qualifying rows give an empty list, which disables the command and also
// makes DownloadRows return at once.
QList<CSharedFileRecord *> CSharedFileListDialog::DownloadableRows() const
{
    const QList<CSharedFileRecord *> rows = Qualified(ERowSet::Downloadable);
    if (m_sendMode && rows.size() > 1)
        return {};
    return rows;
}

// Returns true only when the file arrived and the completion dialog was shown. Cancelling the save
// dialog, a path that is too long, or a download with nothing stored all give false.
bool CSharedFileListDialog::DownloadOneFile(const CSharedFileRecord &row)
{
    CBizFileDialog save(CBizFileDialog::Mode::Save, this);
    save.SetTitle(windowTitle());
    // Starts in the folder of the last single-file save if it still exists, else in the default
    // folder.
    save.SetFolder(!m_extractDir.isEmpty() && QFileInfo(m_extractDir).isDir()
                       ? m_extractDir
                       : DefaultDownloadFolder());
    save.SetDefaultName(row.FileName());
    save.SetFilter(SaveTypeFilterString(row.productName, row.extension));
    if (!save.Run())
        return false;
    const QString destination = save.selectedFile();
    // Remembered before the length checks, so the next save starts here even if this one is
    // refused.
    m_extractDir = QFileInfo(destination).absolutePath();
    // Both the chosen local path's length and the row's own path length are checked against the
    // limit.
    if (!m_gui.CheckLocalPathLength(int(destination.size()), row.FileName())
        || !m_gui.CheckLocalPathLength(row.pathLength, row.FileName()))
        return false;
    BeginProgress(
        detail::ComposeMessage(kDownloadingRow, m_gui.PathText(row.workspaceId, row.path)), 100,
        Refocus::Focused);
    CBizProgressAttach attach(m_gui, progressHandler());
    const SOperationResult result
        = m_gui.DownloadFiles({SItemRef{row.workspaceId, row.path, false}}, destination);
    EndProgress(result.failed > 0);
    if (result.refresh)
        PostRefresh(true, true, m_list);
    if (result.succeeded == 0)
        return false; // the failure has been shown
    CBizDownloadCompleteDialog done(QFileInfo(destination).absolutePath(),
                                    QFileInfo(destination).fileName(), LoadString(kDone), this);
    RunModal(done);
    return true;
}

void CSharedFileListDialog::DownloadRows()
{
    const QList<CSharedFileRecord *> rows = DownloadableRows();
    if (rows.isEmpty())
        return;
    // A single file row goes through the save-as path, working on a copy of its record. A single
    // subfolder row falls through to the folder picker.
    if (rows.size() == 1 && !rows.first()->IsFolderEntry()) {
        CSharedFileRecord row;
        row.CopyFrom(*rows.first());
        DownloadOneFile(row);
        return;
    }
    // A subfolder row stands for its folder, downloaded with its whole subtree.
    QList<SItemRef> items;
    bool anyFolder = false;
    for (const CSharedFileRecord *row : rows) {
        if (row->IsFolderEntry() && row->folderItem) {
            // A folder item carries the folder id in its first field and an empty path, and is
            // flagged as a folder.
            items << SItemRef{row->folderItem->id, QString(), true};
            anyFolder = true;
        } else {
            items << SItemRef{row->workspaceId, row->path, false};
        }
    }

    CBizFolderDialog pick(this);
    pick.SetPrompt(QStringLiteral("ダウンロード先のフォルダを選択してください"));
    // The last bulk destination is tried first, then the last single-file folder. An empty or
    // vanished folder falls back to the default.
    QString start = m_extractAllDir.isEmpty() ? m_extractDir : m_extractAllDir;
    if (start.isEmpty() || !QFileInfo(start).isDir())
        start = DefaultDownloadFolder();
    pick.SetFolder(start);
    if (!pick.Run())
        return;
    const QString destination = pick.selectedFolder();
    m_extractAllDir = destination;

    BeginProgress(LoadString(kDownloading), 100, Refocus::Focused);
    CBizProgressAttach attach(m_gui, progressHandler());
    const SOperationResult result = m_gui.DownloadFiles(items, destination);
    EndProgress(result.failed > 0);
    if (result.refresh)
        PostRefresh(true, true, m_list);
    // Any failure returns here. Nothing stored also returns, unless a folder was requested and the
    // run was not cancelled, so an empty subfolder still gets the completion dialog. Two files
    // stored and then a cancel show the dialog with the stopped text.
    if (result.failed > 0 || (result.succeeded == 0 && !(anyFolder && !result.cancelled)))
        return; // the error log's question has been shown, or nothing arrived
    CBizDownloadCompleteDialog done(destination, QString(),
                                    LoadString(result.cancelled ? kStopped : kDone), this);
    RunModal(done);
}
