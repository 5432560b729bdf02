// The commands of the online window that change folders: create a folder (5148) or a DataBox
// folder (5149) in the current folder, and, on subfolder rows, move (5154), rename and recolour
// (5152) and copy without files (5178). Each asks in its dialog; the tree is loaded again
// afterwards whatever became of the operation.

#include "SharedFileListDialog.h"

#include "FileListCtrl.h"

#include "core/Messages.h"
#include "folders/SharedWorkspaceManager.h"
#include "folders/WorkspaceRecord.h"
#include "ui/dialogs/SharedFolderAppendDialog.h"
#include "ui/dialogs/SharedFolderCopyDialog.h"
#include "ui/dialogs/SharedFolderMoveDialog.h"
#include "ui/dialogs/SharedFolderRenameDialog.h"
#include "ui/toolkit/ModalRun.h"

namespace {

// Resource ids for the run headings and per-row texts of move and copy, and the text shown while
// creating. The row and creating texts each get two arguments from ComposeMessage.
constexpr int kMoveRun = 18204;  // "移動しています..."
constexpr int kMoveRow = 18224;  // "「%s」を「%s」に移動しています..."
constexpr int kCopyRun = 18273;  // "コピーしています..."
constexpr int kCopyRow = 18228;  // "「%s」を「%s」へコピーしています..."
constexpr int kCreating = 18223; // "「%s」に「%s」を作成しています..."

// Rows without folderItem give no id, so the ids can be fewer than the rows.
QList<qint32> FolderIdsOf(const QList<CSharedFileRecord *> &rows)
{
    QList<qint32> ids;
    for (const CSharedFileRecord *row : rows) {
        if (row->folderItem)
            ids << row->folderItem->id;
    }
    return ids;
}

// Taken before the run: an operation may drop folder records that rows still point to.
QStringList FolderNamesOf(const QList<CSharedFileRecord *> &rows)
{
    QStringList names;
    // Rows without folderItem give an empty name, so there is one name per row.
    for (const CSharedFileRecord *row : rows)
        names << (row->folderItem ? row->folderItem->name : QString());
    return names;
}

} // namespace

// --- the rules ---

bool CSharedFileListDialog::AddFilesEnabled() const
{
    // Depends only on the current folder and the rights, not on the selection.
    return RowQualification::MayAddFiles(CurrentFolder(), m_rights);
}

bool CSharedFileListDialog::CreateFolderEnabled() const
{
    return RowQualification::MayCreateFolder(CurrentFolder(), m_rights);
}

bool CSharedFileListDialog::CreateDataBoxFolderEnabled() const
{
    // A DataBox folder goes where an ordinary one could: not into a folder group.
    const CWorkspaceRecord *folder = CurrentFolder();
    // With no current folder, or a folder group, the third argument is false.
    return RowQualification::MayCreateDataBoxFolder(folder, m_rights,
                                                    folder && !folder->IsFolderGroup());
}

bool CSharedFileListDialog::AddEnabled() const
{
    // The add entry is on when any of its three commands is.
    return AddFilesEnabled() || CreateFolderEnabled() || CreateDataBoxFolderEnabled();
}

bool CSharedFileListDialog::MoveFoldersEnabled() const
{
    // Unlike moving files, moving folders has no count limit.
    return !Qualified(ERowSet::MovableFolders).isEmpty();
}

bool CSharedFileListDialog::RenameFolderEnabled() const
{
    return m_list->selectedRecords().size() == 1 && Qualified(ERowSet::RenamableFolder).size() == 1;
}

bool CSharedFileListDialog::CopyFoldersEnabled() const
{
    // Copying folders is off in the favorites view.
    return !isFavoritesView() && !Qualified(ERowSet::CopyableFolders).isEmpty();
}

// --- the handlers ---

void CSharedFileListDialog::CreateFolder()
{
    // The rule is tested before the dialog; both creation commands share CreateFolderWith.
    if (CreateFolderEnabled())
        CreateFolderWith(false);
}

void CSharedFileListDialog::CreateDataBoxFolder()
{
    if (CreateDataBoxFolderEnabled())
        CreateFolderWith(true);
}

void CSharedFileListDialog::CreateFolderWith(bool dataBox)
{
    // The dialog starts at m_folderId, but the parent actually used is the one the dialog returns.
    CSharedFolderAppendDialog dialog(m_gui, m_folderId, dataBox, this);
    if (RunModal(dialog) != QDialog::Accepted)
        return;
    const qint32 parent = dialog.parentId();
    // The progress text gets the parent's path and the new name.
    BeginProgress(detail::ComposeMessage(kCreating, m_gui.PathText(parent), dialog.name()), 100);
    CBizProgressAttach attach(m_gui, progressHandler());
    const bool done = m_gui.CreateFolderOp(parent, dialog.name(), dialog.colourValue(),
                                           dialog.comment(), dataBox);
    EndProgress(!done);
    // Refreshes after every accepted dialog, whether creation succeeded or not.
    PostRefresh(true, true, m_list);
}

void CSharedFileListDialog::MoveFolderRows()
{
    const QList<CSharedFileRecord *> rows = Qualified(ERowSet::MovableFolders);
    // The same test as MoveFoldersEnabled; an empty set also keeps rows.first() and the dialog
    // from running.
    if (rows.isEmpty())
        return;
    const QList<qint32> ids = FolderIdsOf(rows);
    const QStringList names = FolderNamesOf(rows);
    CSharedFolderMoveDialog dialog(m_gui, ids, m_folderId, this);
    if (RunModal(dialog) != QDialog::Accepted)
        return;
    const qint32 destination = dialog.destinationId();
    // The destination path is read once, before any folder changes.
    const QString destinationPath = m_gui.PathText(destination);
    const bool fromFavorites = isFavoritesView();
    BeginTiming(QStringLiteral("MOVE"));
    // One folder after another; the first refusal ends the run (no log for folders).
    int index = 0;
    // The lambda ignores the row it is handed and works only from the ids and names taken before
    // the dialog.
    const bool allMoved = RunRows(kMoveRun, kMoveRow, rows, false, [&](CSharedFileRecord &) {
        SetProgressText(detail::ComposeMessage(kMoveRow, names.value(index), destinationPath));
        return m_gui.MoveFolderOp(ids.value(index++), destination, fromFavorites);
    });
    EndTiming();
    // The target opens only when RunRows returns true and openTarget is set.
    if (allMoved && dialog.openTarget())
        OpenTargetFolder(destination);
}

void CSharedFileListDialog::RenameFolderRow()
{
    if (!RenameFolderEnabled())
        return;
    const QList<CSharedFileRecord *> rows = Qualified(ERowSet::RenamableFolder);
    const CSharedWorkspaceManager *folders = m_gui.sharedWorkspaces();
    // The record is looked up by id in the manager's list. With no manager, no folderItem or no
    // match, the handler returns without a dialog.
    const CWorkspaceRecord *folder = folders && rows.first()->folderItem
                                         ? folders->list().FindById(rows.first()->folderItem->id)
                                         : nullptr;
    if (!folder)
        return;
    // Id, name and comment are copied before the dialog; they are used afterwards for the progress
    // text and the call.
    const qint32 id = folder->id;
    const QString oldName = folder->name;
    const QString oldComment = folder->comment;
    CSharedFolderRenameDialog dialog(m_gui, *folder, this);
    if (RunModal(dialog) != QDialog::Accepted)
        return;
    // The progress says what changes: the name, else the colour or the comment.
    QString text;
    if (dialog.nameChanged())
        text = detail::ComposeMessage(QStringLiteral("「%s」から「%s」へ名前を変更しています..."),
                                      oldName, dialog.name());
    else
        text = detail::ComposeMessage(QStringLiteral("「%s」の%sを変更しています..."), oldName,
                                      dialog.comment() != oldComment
                                          ? QStringLiteral("コメント")
                                          : QStringLiteral("フォルダの色"));
    BeginProgress(text, 100);
    CBizProgressAttach attach(m_gui, progressHandler());
    const bool done
        = m_gui.RenameFolderOp(id, dialog.name(), dialog.colourValue(), dialog.comment(),
                               dialog.applyBelow(), !dialog.nameChanged(), isFavoritesView());
    EndProgress(!done);
    // Refreshes whether the change succeeded or not.
    PostRefresh(true, true, m_list);
}

void CSharedFileListDialog::CopyFolderRows()
{
    if (!CopyFoldersEnabled())
        return;
    const QList<CSharedFileRecord *> rows = Qualified(ERowSet::CopyableFolders);
    const QList<qint32> ids = FolderIdsOf(rows);
    const QStringList names = FolderNamesOf(rows);
    CSharedFolderCopyDialog dialog(m_gui, ids, m_folderId, this);
    if (RunModal(dialog) != QDialog::Accepted)
        return;
    const qint32 destination = dialog.destinationId();
    const QString destinationPath = m_gui.PathText(destination);
    // The one new name from the dialog is passed with every folder copied.
    const QString newName = dialog.newName();
    // Unlike copying files, copying folders is timed.
    BeginTiming(QStringLiteral("COPY"));
    int index = 0;
    const bool allCopied = RunRows(kCopyRun, kCopyRow, rows, false, [&](CSharedFileRecord &) {
        SetProgressText(detail::ComposeMessage(kCopyRow, names.value(index), destinationPath));
        return m_gui.CopyFoldersOp(ids.value(index++), destination, newName);
    });
    EndTiming();
    // The target opens only when RunRows returns true and openTarget is set.
    if (allCopied && dialog.openTarget())
        OpenTargetFolder(destination);
}
