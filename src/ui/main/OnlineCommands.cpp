// The command table of the online window's row commands: for each command id its icon, the
// rule that enables it and the handler that runs it. The context menus, the buttons of the
// button column, the registered keys (through OnCommand) and UpdateCommandStates all read
// this one table, so a command's rule is written once.

#include "SharedFileListDialog.h"

#include "FileListCtrl.h"

#include "ui/toolkit/ImageList.h"

#include <algorithm>

namespace {

using W = CSharedFileListDialog;

// One row of the command table: a command id, the icon id that CommandIcon returns for it, the
// const rule that IsCommandEnabled calls through a member pointer, and the handler that
// RunTableCommand calls. Several ids share a rule or a handler, as a button id and its menu
// command do.
struct SCommandEntry
{
    int id;
    int icon;
    bool (W::*enabled)() const;
    void (W::*run)();
};

// A button of the button column and the command it stands for.
struct SButtonEntry
{
    int button;
    int command;
};

} // namespace

namespace {

// In the order of the commands' table; the button ids of the button column run the same
// rules and handlers as their menu commands.
const SCommandEntry kCommands[] = {
    {MainId::Open, BizIcon::Open, &W::OpenButtonEnabled, &W::OpenRows},
    {W::OpenCommand, BizIcon::Open, &W::OpenMenuEnabled, &W::OpenRows},
    {W::OpenWithCommand, BizIcon::Open, &W::OpenWithEnabled, &W::OpenRowWith},
    {W::OpenReadOnlyCommand, BizIcon::View, &W::ReadOnlyOpenEnabled, &W::OpenRowsReadOnly},
    {MainId::Send, BizIcon::Send, &W::SendEnabled, &W::SendRows},
    {W::SendCommand, BizIcon::Send, &W::SendEnabled, &W::SendRows},
    {W::ForceReleaseCommand, BizIcon::Release, &W::SendEnabled, &W::ForceReleaseRows},
    {MainId::Download, BizIcon::Download, &W::DownloadEnabled, &W::DownloadRows},
    {W::DownloadCommand, BizIcon::Download, &W::DownloadEnabled, &W::DownloadRows},
    {W::CommentButton, BizIcon::Comment, &W::CommentEnabled, &W::EditComment},
    {W::EditCommentCommand, BizIcon::Comment, &W::CommentEnabled, &W::EditComment},
    {W::AddFavorite, BizIcon::FavoriteOn, &W::AddFavoriteEnabled, &W::AddFavoriteRows},
    {W::RemoveFavorite, BizIcon::FavoriteOff, &W::RemoveFavoriteEnabled, &W::RemoveFavoriteRows},
    {W::CopyFilePath, BizIcon::Copy, &W::OneRowSelected, &W::CopyRowPath},
    {W::CopyFolderPath, BizIcon::Copy, &W::OneRowSelected, &W::CopyRowPath},
    {W::ShowHistory, BizIcon::History, &W::HistoryEnabled, &W::ShowRowHistory},
    {W::ToSendMode, BizIcon::Send, &W::SendModeEnabled, &W::EnterSendModeCommand},
    {MainId::Add, BizIcon::Add, &W::AddEnabled, &W::AddButton},
    {W::AddFilesCommand, BizIcon::Add, &W::AddFilesEnabled, &W::AddChosenFiles},
    {W::DropCommand, BizIcon::Add, &W::AlwaysEnabled, &W::AddDroppedFiles},
    {W::CreateFolderCommand, BizIcon::FolderCreate, &W::CreateFolderEnabled, &W::CreateFolder},
    {W::CreateDataBoxFolderCommand, BizIcon::FolderCreate, &W::CreateDataBoxFolderEnabled,
     &W::CreateDataBoxFolder},
    {W::MoveFilesCommand, BizIcon::Move, &W::MoveFilesEnabled, &W::MoveFileRows},
    {W::RenameFileCommand, BizIcon::Rename, &W::RenameFileEnabled, &W::RenameFileRow},
    {W::EditFileInfoCommand, BizIcon::Transaction, &W::RenameFileEnabled, &W::EditFileInfoRow},
    {W::RenameKey, BizIcon::Rename, &W::AlwaysEnabled, &W::RenameSelected},
    {W::DeleteFilesCommand, BizIcon::Delete, &W::DeleteFilesEnabled, &W::DeleteFileRows},
    {W::CopyFilesCommand, BizIcon::Copy, &W::CopyFilesEnabled, &W::CopyFileRows},
    {W::MoveFolderCommand, BizIcon::Move, &W::MoveFoldersEnabled, &W::MoveFolderRows},
    {W::RenameFolderCommand, BizIcon::Rename, &W::RenameFolderEnabled, &W::RenameFolderRow},
    {W::DeleteFoldersCommand, BizIcon::Delete, &W::DeleteFoldersEnabled, &W::DeleteFolderRows},
    {W::CopyFoldersCommand, BizIcon::Copy, &W::CopyFoldersEnabled, &W::CopyFolderRows},
    {W::DeleteItemsCommand, BizIcon::Delete, &W::DeleteItemsEnabled, &W::DeleteMixedRows},
};

// Each button id maps to itself, because the button column's ids are also entries of kCommands.
// UpdateTableButtons therefore enables a button by the same rule its command uses. A button listed
// here but missing from kCommands would stay disabled, since IsCommandEnabled gives false for an
// unknown id.
const SButtonEntry kButtons[] = {
    {MainId::Open, MainId::Open},         {MainId::Send, MainId::Send},
    {MainId::Download, MainId::Download}, {MainId::Add, MainId::Add},
    {W::CommentButton, W::CommentButton},
};

// Scans the table in order, so the first entry with the id wins. An unknown id gives nullptr,
// which the callers below turn into disabled, no icon (-1) or not handled.
const SCommandEntry *Find(int id)
{
    for (const SCommandEntry &entry : kCommands) {
        if (entry.id == id)
            return &entry;
    }
    return nullptr;
}

} // namespace

// False for an unknown id and, whatever the rule says, while the window is busy; otherwise the
// entry's rule is called on this window.
bool CSharedFileListDialog::IsCommandEnabled(int command) const
{
    const SCommandEntry *entry = Find(command);
    return entry && !IsBusy() && (this->*entry->enabled)();
}

int CSharedFileListDialog::CommandIcon(int command)
{
    const SCommandEntry *entry = Find(command);
    return entry ? entry->icon : -1;
}

// Returns true whenever the id is in the table, even if the handler then finds nothing to do;
// false only for an unknown id.
bool CSharedFileListDialog::RunTableCommand(int command)
{
    const SCommandEntry *entry = Find(command);
    if (!entry)
        return false;
    // Each handler collects its own rows as they stand (a key may come after the selection
    // changed) and does nothing without any, or says why.
    (this->*entry->run)();
    return true;
}

// Each listed button that exists gets its command's enabled state, and a null control is skipped.
// The Add button's tooltip is recomputed each time but written only when it differs.
void CSharedFileListDialog::UpdateTableButtons()
{
    for (const SButtonEntry &entry : kButtons) {
        if (QWidget *button = control(entry.button))
            button->setEnabled(IsCommandEnabled(entry.command));
    }
    if (QWidget *add = control(MainId::Add)) {
        const QString tip = AddButtonTip();
        if (add->toolTip() != tip)
            add->setToolTip(tip);
    }
}

// --- the rules ---

bool CSharedFileListDialog::OpenButtonEnabled() const
{
    return CanOpen();
}

// A single subfolder row always enables this, since OpenRows navigates into it. Otherwise it needs
// a selection, at most one row in send mode, and at least one row that passes the Openable test
// with the open right checked. OpenRows itself collects its rows with EOpenRightTest::None.
bool CSharedFileListDialog::OpenMenuEnabled() const
{
    const QList<CFileRecord *> rows = m_list->selectedRecords();
    if (rows.size() == 1 && rows.first()->folderItem)
        return true;
    if (rows.isEmpty() || (m_sendMode && rows.size() > 1))
        return false;
    return !Qualified(ERowSet::Openable, EOpenRightTest::Right).isEmpty();
}

// Both counts must be one: one selected record, and that record qualifying as openable with no
// right test. Two selected rows of which only one qualifies still disable it.
bool CSharedFileListDialog::OpenWithEnabled() const
{
    return m_list->selectedRecords().size() == 1
           && Qualified(ERowSet::Openable, EOpenRightTest::None).size() == 1;
}

// In send mode only a single qualifying row enables it, which matches OpenRowsReadOnly doing
// nothing for several rows there.
bool CSharedFileListDialog::ReadOnlyOpenEnabled() const
{
    const QList<CSharedFileRecord *> rows = Qualified(ERowSet::ReadOnlyOpenable);
    return !rows.isEmpty() && (!m_sendMode || rows.size() == 1);
}

bool CSharedFileListDialog::SendEnabled() const
{
    return !Qualified(ERowSet::Sendable).isEmpty();
}

bool CSharedFileListDialog::DownloadEnabled() const
{
    return !DownloadableRows().isEmpty();
}

bool CSharedFileListDialog::CommentEnabled() const
{
    return CommentEditableRow() != nullptr;
}

// Enabled when at least one selected row is not yet a favourite. With three rows, two of them
// already favourites, the item stays enabled.
bool CSharedFileListDialog::AddFavoriteEnabled() const
{
    const QList<CFileRecord *> rows = m_list->selectedRecords();
    if (m_sendMode || isFavoritesView() || rows.isEmpty())
        return false;
    return std::any_of(rows.begin(), rows.end(),
                       [](const CFileRecord *row) { return !row->isFavorite; });
}

bool CSharedFileListDialog::RemoveFavoriteEnabled() const
{
    return !m_sendMode && !m_list->selectedRecords().isEmpty();
}

bool CSharedFileListDialog::OneRowSelected() const
{
    return m_list->selectedRecords().size() == 1;
}

// Requiring both counts to be one means the single selected record is a shared record. It must
// also be a file rather than a subfolder entry and have history, and the window must keep history.
bool CSharedFileListDialog::HistoryEnabled() const
{
    const QList<CSharedFileRecord *> rows = SelectedShared();
    return KeepsHistory() && rows.size() == 1 && m_list->selectedRecords().size() == 1
           && !rows.first()->IsFolderEntry() && rows.first()->hasHistory;
}

bool CSharedFileListDialog::SendModeEnabled() const
{
    return !m_sendMode;
}

void CSharedFileListDialog::EnterSendModeCommand()
{
    EnterSendMode();
}
