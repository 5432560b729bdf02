#include "LocalFileListDialog.h"

#include "FileListCtrl.h"

#include "ui/toolkit/FlatButton.h"

#include "app/LocalGuiSystem.h"
#include "core/AppState.h"
#include "core/Messages.h"
#include "files/FileRecord.h"
#include "folders/WorkspaceRecord.h"

#include <QDragEnterEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcLocalWindow, "velquor.ui.main.offline")

namespace {

constexpr int kClosing = 18218;      // "終了しています..."
constexpr int kHeldAtExit = 18267;   // an application holds an unsent file's working copy
constexpr int kCommandString = 5128; // "ファイルの一覧（オフライン作業）"

} // namespace

CLocalFileListDialog::CLocalFileListDialog(CLocalGuiSystem &system, QWidget *parent)
    : CFileListDialog(kCommandString, system, OfflineColumnTable(), true, parent)
    , m_gui(system)
{
    setObjectName(QString::number(TemplateId));
    // No main menu offline: its button is not shown and F10 shows nothing.
    m_mainMenuButton->hide();
    // Delete, in support mode only, at the bottom of the button column above 終了.
    m_deleteButton = MakeTextButton(DeleteButton, QStringLiteral("削除"), QString());
    const int closeAt = buttonColumn()->indexOf(m_closeButton);
    buttonColumn()->insertWidget(closeAt, m_deleteButton);
    m_deleteButton->setVisible(IsSupportMode());
    // The progress line speaks only while something runs: idle, the list reaches down to
    // the bottom.
    if (QLabel *message = messageLabel())
        message->hide();
    setAcceptDrops(false);
}

CLocalFileListDialog::~CLocalFileListDialog() = default;

// --- opening ---

void CLocalFileListDialog::OnInitDialog()
{
    // The base opening: profile, placement, columns and the rows the login window loaded.
    CFileListDialog::OnInitDialog();
    // The online window's favourites view has no offline counterpart: the root instead.
    if (m_folderId < 0) {
        m_folderId = 0;
        RebuildColumns(false);
    }
    if (m_saveExitMode) {
        // The online window was left with unsent files kept: every cached file, the unsent
        // ones first. The filters of the last offline session stay as they were stored.
        m_searchMode = true;
        m_folderId = 0;
        ClearFileSearchText();
        if (m_folderSearchActive)
            SetFolderSearch(false, false);
        m_productFilter = 0;
        const int search = int(EListView::Search);
        m_sortKind[search] = ColumnKind::Status;
        m_sortDowns[search][ColumnKind::Status] = true;
        RebuildColumns(false);
    }
    // A search spans the folder's subtree, and the stored folder may be gone: the list the
    // login window loaded is fetched again only when it is not the one the window shows.
    const SLocalView &loaded = m_gui.loadedView();
    if (!loaded.loaded || loaded.folderId != m_folderId || loaded.subtree != m_searchMode)
        PostRefresh(false, true, m_list);
    qCInfo(lcLocalWindow) << "offline window opened, search" << m_searchMode << "kept unsent"
                          << m_saveExitMode;
}

// --- fetching ---

bool CLocalFileListDialog::FetchFromSource()
{
    // The tree and the types were read again already when the refresh came with Ctrl.
    return m_gui.LoadView(m_folderId, m_searchMode);
}

bool CLocalFileListDialog::PassesRowFilter(const CFileRecord &entry) const
{
    if (!CFileListDialog::PassesRowFilter(entry))
        return false;
    if (m_searchMode)
        return !entry.IsFolderEntry()
               && CLocalGuiSystem::MatchesSearch(entry.FileName(), m_fileSearchText);
    if (m_folderSearchActive)
        return entry.IsFolderEntry() && entry.folderItem
               && CLocalGuiSystem::MatchesSearch(entry.folderItem->name, m_folderSearchText);
    return true;
}

// --- busy state ---

void CLocalFileListDialog::OnBusyBegin()
{
    CFileListDialog::OnBusyBegin();
    if (QLabel *message = messageLabel())
        message->show();
}

void CLocalFileListDialog::OnBusyEnd()
{
    if (QLabel *message = messageLabel())
        message->hide();
    CFileListDialog::OnBusyEnd();
}

void CLocalFileListDialog::dragEnterEvent(QDragEnterEvent *event)
{
    // Offline nothing can be added: a drop is refused, busy or not.
    event->ignore();
}

// --- the exit check ---

bool CLocalFileListDialog::CanClose()
{
    if (!CFileListDialog::CanClose())
        return false;
    BeginProgress(kClosing, -1);
    const QList<SUnsentFile> held = m_gui.UnsentInUse();
    EndProgress();
    if (!held.isEmpty()) {
        qCInfo(lcLocalWindow) << "the exit waits for" << held.size() << "open unsent files";
        ShowWarningMessage(kHeldAtExit);
        return false;
    }
    return true;
}
