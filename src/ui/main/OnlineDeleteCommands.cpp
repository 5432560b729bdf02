// The delete commands of the online window: files (5144), subfolders (5153) and a selection
// of both (5157), each after its question, as one progress run that stops at the first row
// that cannot be deleted (deleting is not undone: the user decides what next). The Delete
// key takes the one that fits the selection.

#include "SharedFileListDialog.h"

#include "FileListCtrl.h"

#include "core/Messages.h"
#include "folders/WorkspaceRecord.h"

namespace {

constexpr int kDeleteRun = 18203; // "削除しています..."
constexpr int kDeleteRow = 18217; // "「%s」を削除しています..."
constexpr int kAskFiles = 18251;
constexpr int kAskItems = 18254;

QString NameOrCount(const QList<CSharedFileRecord *> &rows)
{
    if (rows.size() != 1)
        return QStringLiteral("%1件").arg(rows.size());
    const CSharedFileRecord *row = rows.first();
    return row->folderItem ? row->folderItem->name : row->FileName();
}

} // namespace

bool CSharedFileListDialog::DeleteFilesEnabled() const
{
    return !Qualified(ERowSet::DeletableFiles).isEmpty();
}

bool CSharedFileListDialog::DeleteFoldersEnabled() const
{
    return !Qualified(ERowSet::DeletableFolders).isEmpty();
}

bool CSharedFileListDialog::DeleteItemsEnabled() const
{
    return !Qualified(ERowSet::DeletableMixed).isEmpty();
}

void CSharedFileListDialog::DeleteRows(ERowSet set)
{
    const QList<CSharedFileRecord *> rows = Qualified(set);
    if (rows.isEmpty())
        return;
    // What each row stands for, taken now: deleting a folder drops the records of its
    // subtree, which a later row of the favourites view may point to.
    QList<SItemRef> items = ItemsOf(rows);
    QList<qint32> folderIds;
    QStringList names;
    for (const CSharedFileRecord *row : rows) {
        if (row->folderItem)
            folderIds << row->folderItem->id;
        names << (row->folderItem ? row->folderItem->name : row->FileName());
    }
    switch (set) {
    case ERowSet::DeletableFiles:
        if (AskYesNo(kAskFiles, NameOrCount(rows)) != IDYES)
            return;
        break;
    case ERowSet::DeletableFolders:
        if (!m_gui.ConfirmDeleteFolders(folderIds))
            return;
        break;
    default:
        if (AskYesNo(kAskItems, NameOrCount(rows)) != IDYES)
            return;
        break;
    }
    const bool fromFavorites = isFavoritesView();
    int index = 0;
    // Deleting folders alone is not timed.
    const bool timed = set != ERowSet::DeletableFolders;
    if (timed)
        BeginTiming(QStringLiteral("DEL"));
    RunRows(kDeleteRun, kDeleteRow, rows, false, [&](CSharedFileRecord &) {
        const SItemRef item = items.value(index);
        SetProgressText(detail::ComposeMessage(kDeleteRow, names.value(index)));
        ++index;
        if (item.isFolder)
            return m_gui.DeleteFolderOp(item.folderId, fromFavorites);
        const SOperationResult result = m_gui.DeleteFiles({item}, false, false);
        return result.succeeded == 1;
    });
    if (timed)
        EndTiming();
}

void CSharedFileListDialog::DeleteFileRows()
{
    DeleteRows(ERowSet::DeletableFiles);
}

void CSharedFileListDialog::DeleteFolderRows()
{
    DeleteRows(ERowSet::DeletableFolders);
}

void CSharedFileListDialog::DeleteMixedRows()
{
    DeleteRows(ERowSet::DeletableMixed);
}

bool CSharedFileListDialog::DeleteKey()
{
    // One subfolder, one file, or several rows: the delete of what is selected.
    const QList<CFileRecord *> rows = m_list->selectedRecords();
    if (rows.isEmpty())
        return false;
    qsizetype folders = 0;
    for (const CFileRecord *row : rows)
        folders += row->folderItem ? 1 : 0;
    OnCommand(folders == 0             ? DeleteFilesCommand
              : folders == rows.size() ? DeleteFoldersCommand
                                       : DeleteItemsCommand);
    return true;
}
