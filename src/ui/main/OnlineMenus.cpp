// The context menus of the online window's list: F (files only), D (subfolders only), M (both)
// and B (nothing selected), built in one place in their fixed order when the menu is asked
// for, each item enabled by its command's rule at that moment; and the small commands only
// they offer (copy path, history).

#include "SharedFileListDialog.h"

#include "FileListCtrl.h"

#include "account/LoginManager.h"
#include "account/UserRecord.h"
#include "app/SharedGuiSystem.h"
#include "core/OsUtils.h"
#include "core/Strings.h"
#include "files/LocalFileManager.h"
#include "files/SharedFileManager.h"
#include "folders/WorkspaceRecord.h"
#include "ui/toolkit/BizMenu.h"
#include "ui/toolkit/ImageList.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

// Adds items in order, each with its text, icon and rule from the command table; a
// separator only once the menu has an item.
class CMenuBuilder
{
public:
    CMenuBuilder(CBizMenu &menu, const CSharedFileListDialog &window)
        : m_menu(menu)
        , m_window(window)
    {}
    // textOf: the command whose text the item shows, when not its own.
    void Item(int command, int textOf = 0)
    {
        m_menu.AddItem(SCommandString::MenuTextOf(textOf ? textOf : command), command,
                       CSharedFileListDialog::CommandIcon(command),
                       m_window.IsCommandEnabled(command));
        m_any = true;
    }
    // A command the table does not hold (the base window's).
    void Item(int command, int icon, bool enabled)
    {
        m_menu.AddItem(SCommandString::MenuTextOf(command), command, icon, enabled);
        m_any = true;
    }
    void Separator()
    {
        if (m_any)
            m_menu.AddSeparator();
    }

private:
    CBizMenu &m_menu;
    const CSharedFileListDialog &m_window;
    bool m_any = false;
};

} // namespace

bool CSharedFileListDialog::KeepsHistory() const
{
    const CLoginManager *login = m_gui.loginManager();
    const CUserRecord *user = login ? login->currentUser() : nullptr;
    return user && user->generationNum > 0 && !login->deleteCache();
}

int CSharedFileListDialog::ListContextMenu(const QList<CFileRecord *> &rows, int folderRows,
                                           int fileRows, const QPoint &globalPos)
{
    CBizMenu menu(this);
    CMenuBuilder b(menu, *this);
    bool someNotFavorite = false;
    for (const CFileRecord *row : rows)
        someNotFavorite = someNotFavorite || !row->isFavorite;
    const auto favorites = [&] { b.Item(someNotFavorite ? AddFavorite : RemoveFavorite); };
    const bool inDataBox = IsDataBoxFolder();
    // 5149 reads as 5148 where every folder made is a DataBox folder already.
    const auto createItems = [&] {
        if (CreateFolderEnabled() && !inDataBox)
            b.Item(CreateFolderCommand);
        if (CreateDataBoxFolderEnabled())
            b.Item(CreateDataBoxFolderCommand, inDataBox ? CreateFolderCommand : 0);
    };
    const auto has = [this](ERowSet set) { return !Qualified(set).isEmpty(); };
    if (rows.isEmpty()) {
        // B: nothing selected.
        if (AddFilesEnabled())
            b.Item(AddFilesCommand);
        createItems();
        b.Separator();
        b.Item(ToSendMode);
    } else if (folderRows == 0) {
        // F: files only.
        if (!Qualified(ERowSet::Openable, EOpenRightTest::Right).isEmpty())
            b.Item(OpenCommand);
        if (OpenWithEnabled())
            b.Item(OpenWithCommand);
        b.Item(OpenReadOnlyCommand);
        b.Item(SendCommand);
        if (DownloadEnabled())
            b.Item(DownloadCommand);
        if (has(ERowSet::MovableFiles)) {
            b.Separator();
            b.Item(MoveFilesCommand);
        }
        if (const QList<CSharedFileRecord *> renamable = Qualified(ERowSet::RenamableFile);
            !renamable.isEmpty()) {
            const CWorkspaceRecord *folder = RowQualification::FolderOf(*renamable.first());
            b.Item(folder && folder->isDataBox ? EditFileInfoCommand : RenameFileCommand);
        }
        if (has(ERowSet::DeletableFiles)) {
            b.Separator();
            b.Item(DeleteFilesCommand);
        }
        if (has(ERowSet::CopyableFiles)) {
            b.Separator();
            b.Item(CopyFilesCommand);
        }
        createItems();
        if (m_searchMode || isFavoritesView()) {
            b.Separator();
            b.Item(MainId::OpenRowFolder, BizIcon::FolderOpen, rows.size() == 1);
        }
        b.Separator();
        favorites();
        b.Item(CopyFilePath);
        if (CommentEnabled())
            b.Item(EditCommentCommand);
        b.Separator();
        b.Item(ForceReleaseCommand);
        b.Separator();
        b.Item(ToSendMode);
        if (KeepsHistory()) {
            b.Separator();
            b.Item(ShowHistory);
        }
    } else if (fileRows == 0) {
        // D: subfolders only.
        b.Item(OpenCommand);
        if (DownloadEnabled())
            b.Item(DownloadCommand);
        if (has(ERowSet::MovableFolders)) {
            b.Separator();
            b.Item(MoveFolderCommand);
        }
        if (has(ERowSet::RenamableFolder))
            b.Item(RenameFolderCommand);
        if (has(ERowSet::DeletableFolders)) {
            b.Separator();
            b.Item(DeleteFoldersCommand);
        }
        if (has(ERowSet::CopyableFolders))
            b.Item(CopyFoldersCommand);
        b.Separator();
        favorites();
        b.Item(CopyFolderPath);
    } else {
        // M: files and subfolders.
        if (DownloadEnabled())
            b.Item(DownloadCommand);
        if (has(ERowSet::DeletableMixed))
            b.Item(DeleteItemsCommand);
        favorites();
    }
    if (m_menuChooser)
        return CBizMenu::CommandOf(m_menuChooser(*menu.menu()));
    return menu.Exec(globalPos);
}

void CSharedFileListDialog::CopyRowPath()
{
    const QList<CFileRecord *> rows = m_list->selectedRecords();
    if (rows.size() != 1)
        return;
    const CFileRecord *row = rows.first();
    const QString text = row->folderItem ? m_gui.PathText(row->folderItem->id)
                                         : m_gui.PathText(row->workspaceId, row->path);
    QGuiApplication::clipboard()->setText(text);
}

void CSharedFileListDialog::ShowRowHistory()
{
    const QList<CSharedFileRecord *> shared = SelectedShared();
    CSharedFileManager *files = m_gui.sharedFiles();
    if (shared.size() != 1 || shared.first()->IsFolderEntry() || !files || !files->local())
        return;
    const QString dir
        = files->local()->HistoryDirOf(shared.first()->workspaceId, shared.first()->FileName());
    if (!dir.isEmpty())
        ShowInExplorer(dir, true);
}
