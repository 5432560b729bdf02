// The commands of the online window that change files: move (5142), rename (5143), name and
// transaction information (5150), F2 (5162) for whatever one selected row is, and copy
// (5145). Each takes its qualifying rows, asks in its dialog, and runs the system's operation
// as one progress run of the window that shows each row while it runs; several rows go on
// past a failure and offer the error log at the end.

#include "SharedFileListDialog.h"

#include "FileListCtrl.h"

#include "core/Messages.h"
#include "files/SharedFileManager.h"
#include "folders/SharedWorkspaceManager.h"
#include "folders/WorkspaceRecord.h"
#include "ui/dialogs/SharedFileInfoEditDialog.h"
#include "ui/dialogs/SharedFileMoveDialog.h"
#include "ui/dialogs/SharedFileRenameDialog.h"
#include "ui/toolkit/ModalRun.h"

#include <QScopeGuard>

namespace {

// Resource ids handed to LoadString for the heading of the move run and of the copy run.
constexpr int kMoveRun = 18204; // "移動しています..."
constexpr int kCopyRun = 18273; // "コピーしています..."

// Collects one name per row, in row order, for the move and copy dialogs. Every row is
// dereferenced, so the list must hold no null.
QStringList FileNamesOf(const QList<CSharedFileRecord *> &rows)
{
    QStringList names;
    for (const CSharedFileRecord *row : rows)
        names << row->FileName();
    return names;
}

} // namespace

// --- the pieces the change commands share ---

QList<SItemRef> CSharedFileListDialog::ItemsOf(const QList<CSharedFileRecord *> &rows)
{
    QList<SItemRef> items;
    for (const CSharedFileRecord *row : rows) {
        // A folder entry with folderItem set is referred to by the folder's id, an empty path and
        // true. Any other row, including a folder entry without folderItem, is referred to by its
        // workspace id, its path and false. Items keep the row order, so item i stands for row i.
        if (row->IsFolderEntry() && row->folderItem)
            items << SItemRef{row->folderItem->id, QString(), true};
        else
            items << SItemRef{row->workspaceId, row->path, false};
    }
    return items;
}

SOperationResult CSharedFileListDialog::RunItems(const QString &runText,
                                                 const QList<CSharedFileRecord *> &rows,
                                                 const std::function<SOperationResult()> &operation)
{
    // Every item of the operation runs under one progress of 100 steps. It is opened here, bound
    // to m_gui through attach and closed below according to the result.
    BeginProgress(runText, 100);
    // attach is a local, so it lasts to the end of the function, past operation() and EndProgress.
    CBizProgressAttach attach(m_gui, progressHandler());
    // Only the rows' places in the list are asked: a record is never read while it runs.
    QList<const CFileRecord *> places;
    for (const CSharedFileRecord *row : rows)
        places << row;
    // The observer gets an item index. For an index outside the list, places.value(i) yields null
    // instead of failing. Only a place the model still finds (shown >= 0) is selected. The
    // position goes back to 0 for each item.
    m_gui.SetItemObserver([this, places](int i) {
        const int shown = m_list->fileModel()->RowOf(places.value(i));
        if (shown >= 0)
            m_list->SelectRow(shown, true);
        SetPosition(0);
    });
    // The guard clears the observer on every way out, including an exception from operation(). A
    // later run therefore never calls a lambda that holds this run's places.
    const auto forget = qScopeGuard([this] { m_gui.SetItemObserver({}); });
    const SOperationResult result = operation();
    // Passes true when any item failed or none succeeded. Example: 3 succeeded and 1 failed gives
    // true, 0 and 0 gives true, and 3 and 0 gives false.
    EndProgress(result.failed > 0 || result.succeeded == 0);
    // A run where every item failed and no refresh was asked leaves the list untouched.
    if (result.refresh || result.succeeded > 0)
        PostRefresh(true, true, m_list);
    return result;
}

void CSharedFileListDialog::OpenTargetFolder(qint32 folderId)
{
    // Only a real folder id that differs from the one shown is opened. A destination equal to
    // m_folderId does nothing.
    if (folderId > 0 && folderId != m_folderId)
        NavigateToFolder(folderId, false);
}

// --- the rules ---

bool CSharedFileListDialog::MoveFilesEnabled() const
{
    const QList<CSharedFileRecord *> rows = Qualified(ERowSet::MovableFiles);
    // Counts the qualifying rows, not the selection. With maxFileMove 10, 11 movable rows disable
    // the command.
    return !rows.isEmpty() && rows.size() <= m_rights.maxFileMove;
}

bool CSharedFileListDialog::RenameFileEnabled() const
{
    // Exactly one row must be selected, and it must qualify. Two selected rows, one of them
    // renamable, keep the command disabled.
    return m_list->selectedRecords().size() == 1 && Qualified(ERowSet::RenamableFile).size() == 1;
}

bool CSharedFileListDialog::CopyFilesEnabled() const
{
    const QList<CSharedFileRecord *> rows = Qualified(ERowSet::CopyableFiles);
    // Copying is off in send mode; otherwise it follows the move rule with maxFileCopy.
    return !m_sendMode && !rows.isEmpty() && rows.size() <= m_rights.maxFileCopy;
}

// --- the handlers ---

void CSharedFileListDialog::MoveFileRows()
{
    // Returning when the rule fails keeps rows.first() below from running on an empty list.
    if (!MoveFilesEnabled())
        return;
    const QList<CSharedFileRecord *> rows = Qualified(ERowSet::MovableFiles);
    // What the rows stand for is taken now: the list may be refreshed while the dialog runs.
    const qint32 source = rows.first()->workspaceId;
    const QList<SItemRef> items = ItemsOf(rows);
    // The dialog starts at the current folder, or at the first row's workspace when m_folderId is
    // 0 or less.
    CSharedFileMoveDialog dialog(m_gui, source, FileNamesOf(rows),
                                 m_folderId > 0 ? m_folderId : source, this);
    if (RunModal(dialog) != QDialog::Accepted)
        return;
    const qint32 destination = dialog.destinationId();
    BeginTiming(QStringLiteral("MOVE"));
    // The lambda takes items and destination by reference and runs inside RunItems, while both are
    // alive. A move passes an empty name and false; a rename passes its new name.
    const SOperationResult result = RunItems(LoadString(kMoveRun), rows, [&] {
        return m_gui.MoveFiles(items, destination, QString(), false);
    });
    EndTiming();
    // Opens the target only if at least one item moved and the dialog's openTarget option is set.
    if (result.succeeded > 0 && dialog.openTarget())
        OpenTargetFolder(destination);
}

void CSharedFileListDialog::RenameFileRow()
{
    if (!RenameFileEnabled())
        return;
    const QList<CSharedFileRecord *> rows = Qualified(ERowSet::RenamableFile);
    const QList<SItemRef> items = ItemsOf(rows);
    const QString oldName = rows.first()->FileName();
    // For a file row, the item's folderId is its workspace id; for a folder entry, it is the
    // folder's id.
    CSharedFileRenameDialog dialog(m_gui, items.first().folderId, oldName, this);
    // An accepted dialog with an unchanged name also ends here, so no operation runs.
    if (RunModal(dialog) != QDialog::Accepted || !dialog.nameChanged())
        return;
    const QString newName = dialog.newName();
    // Timed under the move label because a rename is MoveFiles into the item's own folder under
    // the new name. The result is unused, but RunItems still refreshes on success.
    BeginTiming(QStringLiteral("MOVE"));
    RunItems(detail::ComposeMessage(QStringLiteral("「%s」から「%s」へ名前を変更しています..."),
                                    oldName, newName),
             rows, [&] { return m_gui.MoveFiles(items, items.first().folderId, newName, false); });
    EndTiming();
}

void CSharedFileListDialog::EditFileInfoRow()
{
    // Editing the info shares the rename rule: exactly one selected row that qualifies as
    // renamable.
    if (!RenameFileEnabled())
        return;
    const QList<CSharedFileRecord *> rows = Qualified(ERowSet::RenamableFile);
    // The dialog works on a copy: a refresh may replace the list's records meanwhile.
    CSharedFileRecord file;
    file.CopyFrom(*rows.first());
    // The callback opens the copy's file read-only and discards the refresh flag. file is declared
    // before dialog, so it outlives the dialog that holds the lambda.
    CSharedFileInfoEditDialog dialog(
        m_gui, file,
        [this, &file] {
            bool refresh = false;
            m_gui.OpenReadOnly(file.workspaceId, file.path, &refresh);
        },
        this);
    if (RunModal(dialog) != QDialog::Accepted)
        return;
    // The item is built from the copy, always as a file reference (false).
    const SItemRef item{file.workspaceId, file.path, false};
    // A single call with no item observer, so RunItems is not used here.
    BeginProgress(QStringLiteral("取引情報を送信しています..."), 100);
    CBizProgressAttach attach(m_gui, progressHandler());
    bool refresh = false;
    // The list is refreshed on success, or when the call set refresh even though it failed.
    const bool done
        = m_gui.EditTransactionInfo(item, dialog.newName(), dialog.transactionDate(),
                                    dialog.transactionAmount(), dialog.counterparty(), &refresh);
    EndProgress(!done);
    if (done || refresh)
        PostRefresh(true, true, m_list);
}

// F2 dispatches on the one selected row. A folder row renames the folder; a file in a DataBox
// folder edits its info; any other file is renamed. Any other selection size does nothing.
void CSharedFileListDialog::RenameSelected()
{
    const QList<CFileRecord *> rows = m_list->selectedRecords();
    if (rows.size() != 1)
        return;
    if (rows.first()->folderItem) {
        OnCommand(RenameFolderCommand);
        return;
    }
    const QList<CSharedFileRecord *> shared = SelectedShared();
    // If no shared row is selected, or FolderOf gives null, the plain file rename is chosen.
    const CWorkspaceRecord *folder
        = shared.isEmpty() ? nullptr : RowQualification::FolderOf(*shared.first());
    OnCommand(folder && folder->isDataBox ? EditFileInfoCommand : RenameFileCommand);
}

void CSharedFileListDialog::CopyFileRows()
{
    if (!CopyFilesEnabled())
        return;
    const QList<CSharedFileRecord *> rows = Qualified(ERowSet::CopyableFiles);
    const QList<SItemRef> items = ItemsOf(rows);
    // The dialog starts at the current folder, or at the first row's workspace when m_folderId is
    // 0 or less.
    CSharedFileCopyDialog dialog(m_gui, FileNamesOf(rows),
                                 m_folderId > 0 ? m_folderId : rows.first()->workspaceId, this);
    if (RunModal(dialog) != QDialog::Accepted)
        return;
    const qint32 destination = dialog.destinationId();
    // The one name from the dialog goes with every item copied.
    const QString newName = dialog.newName();
    // Unlike the move, the copy run is not timed.
    const SOperationResult result = RunItems(
        LoadString(kCopyRun), rows, [&] { return m_gui.CopyFiles(items, destination, newName); });
    // Opens the target only if at least one item was copied and openTarget is set.
    if (result.succeeded > 0 && dialog.openTarget())
        OpenTargetFolder(destination);
}
