// The commands of the offline window: open (21300, 5136) and, in support mode, delete
// (21308, 5144), their enabling rules, the list's context menu, and the commands the window
// does not offer (the main menu, the online window's keys).

#include "LocalFileListDialog.h"

#include "FileListCtrl.h"

#include "ui/toolkit/BizMenu.h"
#include "ui/toolkit/ImageList.h"
#include "ui/toolkit/KeyboardState.h"

#include "app/LocalGuiSystem.h"
#include "core/AppState.h"
#include "core/Messages.h"
#include "core/Strings.h"
#include "files/FileRecord.h"
#include "folders/WorkspaceRecord.h"

#include <QPushButton>

namespace {

constexpr int kOpenRow = 18210;   // "「%s」を開いています..."
constexpr int kDeleteAsk = 18251; // the cached copy cannot be brought back
constexpr int kDeleteRow = 18217; // "「%s」を削除しています..."

} // namespace

CFileRecord *CLocalFileListDialog::FirstSelected() const
{
    const QList<CFileRecord *> rows = m_list->selectedRecords();
    return rows.isEmpty() ? nullptr : rows.first();
}

// --- the rules ---

bool CLocalFileListDialog::CanOpen() const
{
    const QList<CFileRecord *> rows = m_list->selectedRecords();
    if (rows.size() != 1)
        return false;
    const CFileRecord *row = rows.first();
    return row->folderItem || m_gui.HasLocalCopy(*row);
}

bool CLocalFileListDialog::OpenMenuEnabled() const
{
    return !IsBusy() && CanOpen();
}

bool CLocalFileListDialog::DeleteEnabled() const
{
    if (IsBusy() || !IsSupportMode())
        return false;
    const QList<CFileRecord *> rows = m_list->selectedRecords();
    return rows.size() == 1 && !rows.first()->IsFolderEntry() && m_gui.HasLocalCopy(*rows.first());
}

bool CLocalFileListDialog::OpenRowFolderEnabled() const
{
    const CFileRecord *row = FirstSelected();
    if (IsBusy() || !row)
        return false;
    const qint32 folder = row->folderItem ? row->folderItem->id : row->workspaceId;
    return folder != m_folderId;
}

void CLocalFileListDialog::UpdateCommandStates()
{
    CFileListDialog::UpdateCommandStates();
    if (IsBusy())
        return;
    m_deleteButton->setEnabled(DeleteEnabled());
}

// --- the list's context menu ---

int CLocalFileListDialog::ListContextMenu(const QList<CFileRecord *> &rows, int folderRows,
                                          int fileRows, const QPoint &globalPos)
{
    // Files and subfolders together have no command in common.
    if (rows.isEmpty() || (folderRows > 0 && fileRows > 0))
        return 0;
    CBizMenu menu(this);
    menu.AddItem(SCommandString::MenuTextOf(OpenCommand), OpenCommand, BizIcon::Open,
                 OpenMenuEnabled());
    if (fileRows > 0) {
        if (IsSupportMode()) {
            menu.AddSeparator();
            menu.AddItem(SCommandString::MenuTextOf(DeleteCommand), DeleteCommand, BizIcon::Delete,
                         DeleteEnabled());
        }
        if (m_searchMode) {
            menu.AddSeparator();
            menu.AddItem(SCommandString::MenuTextOf(MainId::OpenRowFolder), MainId::OpenRowFolder,
                         BizIcon::FolderOpen, OpenRowFolderEnabled());
        }
    }
    if (m_menuChooser)
        return CBizMenu::CommandOf(m_menuChooser(*menu.menu()));
    return menu.Exec(globalPos);
}

// --- the commands ---

void CLocalFileListDialog::OnCommand(int command)
{
    if (IsBusy() && command != MainId::ResetSize)
        return;
    switch (command) {
    case MainId::Open:
    case OpenCommand:
        OpenRow();
        return;
    case DeleteButton:
    case DeleteCommand:
        DeleteRow();
        return;
    case MainId::MainMenu:
        // The offline window has no main menu.
        return;
    default:
        break;
    }
    CFileListDialog::OnCommand(command);
}

void CLocalFileListDialog::DropRow(const CFileRecord *row)
{
    QList<CFileRecord *> rows = m_list->rows();
    rows.removeAll(const_cast<CFileRecord *>(row));
    m_list->SetRows(rows);
}

void CLocalFileListDialog::OpenRow()
{
    if (IsBusy())
        return;
    if (ShiftAndCtrlHeld()) {
        OnCommand(MainId::OpenCacheFolder);
        return;
    }
    const CFileRecord *row = FirstSelected();
    if (!row)
        return;
    if (row->folderItem) {
        NavigateToFolder(row->folderItem->id, false);
        return;
    }
    if (!m_gui.HasLocalCopy(*row))
        return;
    // A refresh may replace the record while the open runs: it works on what it needs.
    const qint32 folderId = row->workspaceId;
    const QString name = row->FileName();
    if (!m_gui.ConfirmOpen(*row))
        return;
    BeginProgress(detail::ComposeMessage(kOpenRow, name), -1);
    bool refresh = false;
    bool opened = false;
    {
        CBizProgressAttach attach(m_gui, progressHandler());
        opened = m_gui.OpenLocalFile(folderId, name, &refresh);
    }
    EndProgress(!opened);
    if (opened || refresh)
        PostRefresh(true, true, m_list);
}

void CLocalFileListDialog::DeleteRow()
{
    if (!DeleteEnabled())
        return;
    const CFileRecord *row = FirstSelected();
    if (!row || row->IsFolderEntry())
        return;
    const qint32 folderId = row->workspaceId;
    const QString name = row->FileName();
    if (AskYesNo(kDeleteAsk, name) != IDYES)
        return;
    BeginProgress(detail::ComposeMessage(kDeleteRow, name), -1);
    // The delete takes the record away: the list lets go of it first. Kept, it is selected
    // again after the refresh.
    RememberRow(*row);
    DropRow(row);
    bool refresh = false;
    bool deleted = false;
    {
        CBizProgressAttach attach(m_gui, progressHandler());
        deleted = m_gui.DeleteLocalFile(folderId, name, &refresh);
    }
    EndProgress(!deleted);
    (void)refresh;
    PostRefresh(false, true, m_list);
}
