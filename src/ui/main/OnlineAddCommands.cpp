// The add commands of the online window: the 追加 button (21305: the one possible command at
// once, else a menu of those possible, and its tooltip), files chosen in the file picker
// (5140) and files or directories dropped from the desktop's file browser (5200). What the
// drop brings becomes the item list of the add (directories with their content); the system
// runs it with the error log of several items.

#include "SharedFileListDialog.h"

#include "FileListCtrl.h"

#include "core/BizException.h"
#include "core/Messages.h"
#include "core/Paths.h"
#include "files/FileTypeManager.h"
#include "files/FileTypeRecord.h"
#include "folders/WorkspaceRecord.h"
#include "ui/toolkit/BizMenu.h"
#include "ui/toolkit/ImageList.h"
#include "ui/toolkit/Pickers.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

namespace {

constexpr int kAddRun = 18201; // "追加しています..."

// The local paths of a drop; anything else (a web address, text) is no file to add.
QStringList LocalPathsOf(const QMimeData *mime)
{
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    return paths;
}

} // namespace

// --- the 追加 button ---

QString CSharedFileListDialog::AddButtonTip() const
{
    const CWorkspaceRecord *folder = CurrentFolder();
    if (folder && folder->isDataBox && m_rights.privFileCreateDataBox)
        return LoadString(m_rights.privFolderCreateDataBox ? 18296 : 18294);
    if (m_rights.privFileCreate)
        return LoadString(m_rights.privFolderCreate || CreateDataBoxFolderEnabled() ? 18296
                                                                                    : 18294);
    if (m_rights.privFolderCreate)
        return LoadString(18295);
    return LoadString(18296);
}

void CSharedFileListDialog::AddButton()
{
    QList<int> possible;
    if (AddFilesEnabled())
        possible << AddFilesCommand;
    if (CreateFolderEnabled())
        possible << CreateFolderCommand;
    if (CreateDataBoxFolderEnabled())
        possible << CreateDataBoxFolderCommand;
    if (possible.isEmpty())
        return;
    if (possible.size() == 1) {
        OnCommand(possible.first());
        return;
    }
    const bool inDataBox = IsDataBoxFolder();
    CBizMenu menu(this);
    for (int command : std::as_const(possible)) {
        // In a DataBox folder every folder made is one: the item says so plainly.
        const int text
            = command == CreateDataBoxFolderCommand && inDataBox ? CreateFolderCommand : command;
        menu.AddItem(SCommandString::MenuTextOf(text), command, CommandIcon(command), true);
    }
    int chosen = 0;
    if (m_menuChooser)
        chosen = CBizMenu::CommandOf(m_menuChooser(*menu.menu()));
    else
        chosen = menu.Exec(m_addButton->mapToGlobal(QPoint(0, m_addButton->height())));
    if (chosen != 0)
        PostWhenIdle(chosen);
}

// --- files chosen in the picker ---

void CSharedFileListDialog::AddChosenFiles()
{
    if (!AddFilesEnabled())
        return;
    QList<QPair<QString, QString>> types;
    if (const CFileTypeManager *manager = m_gui.fileTypes()) {
        for (const CFileTypeRecord *type : manager->rawList())
            types.append({type->name, type->ext});
    }
    CBizFileDialog pick(CBizFileDialog::Mode::OpenMultiple, this);
    pick.SetTitle(QStringLiteral("%1 - %2").arg(windowTitle(), QStringLiteral("ファイルの追加")));
    try {
        pick.SetFolder(UserDocumentsPath());
    } catch (const CBizException &) {
        pick.SetFolder(QDir::homePath());
    }
    pick.SetFilter(SupportedTypesFilterString(types), 0);
    if (!pick.Run() || pick.selectedFiles().isEmpty())
        return;
    AddItemList(SAddItemList::FromChosen(pick.selectedFiles()));
}

// --- dropped files ---

void CSharedFileListDialog::DropPaths(const QStringList &paths)
{
    if (paths.isEmpty() || IsBusy() || !m_acceptDrops)
        return;
    // The favourites, the root and a folder group take nothing (18244, 18245, 18246).
    if (!m_gui.CheckAddTarget(m_folderId))
        return;
    if (!AddEnabled())
        return;
    activateWindow();
    raise();
    m_dropped = paths;
    PostWhenIdle(DropCommand);
}

void CSharedFileListDialog::AddDroppedFiles()
{
    if (m_dropped.isEmpty())
        return;
    m_acceptDrops = false;
    const QStringList paths = std::exchange(m_dropped, {});
    AddItemList(SAddItemList::FromDropped(paths, m_gui.MayAddSubfolders(m_folderId)));
    m_acceptDrops = true;
}

void CSharedFileListDialog::AddItemList(const SAddItemList &list)
{
    if (list.items.isEmpty())
        return;
    const qint32 target = m_folderId;
    BeginTiming(QStringLiteral("ADD"));
    BeginProgress(kAddRun, 100);
    CBizProgressAttach attach(m_gui, progressHandler());
    const SOperationResult result = m_gui.AddItems(target, list);
    EndProgress(result.failed > 0 || result.succeeded == 0);
    EndTiming();
    if (result.refresh || result.succeeded > 0)
        PostRefresh(true, true, m_list);
}

void CSharedFileListDialog::dragEnterEvent(QDragEnterEvent *event)
{
    // Files from the desktop's file browser, never while busy.
    if (!IsBusy() && m_acceptDrops && !LocalPathsOf(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void CSharedFileListDialog::dragMoveEvent(QDragMoveEvent *event)
{
    if (!IsBusy() && m_acceptDrops && !LocalPathsOf(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void CSharedFileListDialog::dropEvent(QDropEvent *event)
{
    const QStringList paths = LocalPathsOf(event->mimeData());
    if (paths.isEmpty() || IsBusy() || !m_acceptDrops) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    DropPaths(paths);
}
