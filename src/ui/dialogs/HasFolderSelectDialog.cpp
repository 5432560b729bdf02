/*
 * Base for the operation dialogs that ask for a folder: it fills a tree combo box with folders
 * from a list held by reference, with a search field and an optional show-all box that both refill
 * it. m_chosen remembers the chosen folder id across refills, while the tree's current item, read
 * back through kFolderIdRole, is what chosenFolderId reports. FillFolderTree rebuilds the model
 * from the scope and the active search, then reselects m_chosen; OnTreeChosen and ChooseFolder
 * update m_chosen and call the derived OnFolderChanged. OK needs a listed folder, then the derived
 * Validate, and SaveSettings writes both check boxes to the profile section.
 */
#include "HasFolderSelectDialog.h"

#include "app/BizApp.h"
#include "core/Messages.h"
#include "folders/WorkspaceRecord.h"
#include "ui/toolkit/FlatButton.h"
#include "ui/toolkit/ImageList.h"
#include "ui/toolkit/TreeComboBox.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTreeView>

namespace {

// Each tree item carries its id in this role: 0 for the first item, -1 for お気に入り, the folder id
// for a folder.
constexpr int kFolderIdRole = Qt::UserRole + 1;
constexpr int kChooseFolder = 17679; // "フォルダを選択してください。"

const QString kShowAllEntry = QStringLiteral("showAllFolder");
const QString kOpenTargetEntry = QStringLiteral("openTarget");

// Without an application instance the default is returned, so the boxes start at their defaults.
int ProfileInt(const QString &section, const QString &entry, int defaultValue)
{
    CBizApp *app = CBizApp::instance();
    return app ? app->GetProfileInt(section, entry, defaultValue) : defaultValue;
}

} // namespace

// m_folders is a reference, so the list passed in must outlive the dialog; m_chosen starts at the
// current folder so it is preselected.
CHasFolderSelectDialog::CHasFolderSelectDialog(int templateId, const QString &section,
                                               const CWorkspaceList &folders, qint32 current,
                                               const SFolderOptions &options, QWidget *parent)
    : CBizProgressDialog(templateId, parent)
    , m_folders(folders)
    , m_current(current)
    , m_chosen(current)
    , m_options(options)
{
    SetProfileSection(section);

    m_folderField = new QWidget(this);
    auto *row = new QHBoxLayout(m_folderField);
    row->setContentsMargins(0, 0, 0, 0);
    m_tree = new CBizTreeComboBox(m_folderField);
    m_tree->setObjectName(QString::number(FolderTreeId));
    m_tree->setMaxVisibleItems(20);
    connect(m_tree, &CBizTreeComboBox::itemChosen, this, &CHasFolderSelectDialog::OnTreeChosen);
    // itemChosen covers choices made in the popup; index changes while the popup is open are left
    // to it, so a choice is not handled twice.
    connect(m_tree, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_tree->isPopupOpen())
            OnTreeChosen();
    });
    m_search = new QLineEdit(m_folderField);
    m_search->setObjectName(QString::number(FolderSearchId));
    m_search->setPlaceholderText(QStringLiteral("<フォルダ検索>"));
    m_search->setAccessibleName(QStringLiteral("フォルダ検索"));
    // Room for the whole grey hint.
    m_search->setMinimumWidth(m_search->fontMetrics().horizontalAdvance(m_search->placeholderText())
                              + 16);
    // The filter lets eventFilter catch Enter in this field.
    m_search->installEventFilter(this);
    // Only the button's state follows typing; the tree is filtered only when the search is
    // started.
    connect(m_search, &QLineEdit::textChanged, this, [this] { RequestCommandStates(); });
    m_searchButton = new CBizFlatButton(m_folderField);
    m_searchButton->setObjectName(QString::number(FolderSearchButtonId));
    m_searchButton->SetIconId(BizIcon::Search);
    connect(m_searchButton, &QToolButton::clicked, this,
            [this] { OnCommand(FolderSearchButtonId); });
    row->addWidget(m_tree, 3);
    row->addWidget(m_search, 1);
    row->addWidget(m_searchButton);

    if (m_options.showAllBox) {
        m_showAll = new QCheckBox(QStringLiteral("全てのフォルダを表示"), this);
        m_showAll->setObjectName(QString::number(ShowAllId));
        m_showAll->setAccessibleName(m_showAll->text());
        m_showAll->setToolTip(
            QStringLiteral("※チェックを入れると全てのフォルダが選択可能になります。"));
        // The box's remembered state is read from the dialog's own section, default unticked; the
        // open-target box below defaults to ticked.
        m_showAll->setChecked(ProfileInt(section, kShowAllEntry, 0) != 0);
        connect(m_showAll, &QCheckBox::toggled, this, [this] { FillFolderTree(); });
    }
    if (!m_options.openTargetText.isEmpty()) {
        m_openTarget = new QCheckBox(m_options.openTargetText, this);
        m_openTarget->setObjectName(QString::number(OpenTargetId));
        m_openTarget->setAccessibleName(m_openTarget->text());
        m_openTarget->setChecked(ProfileInt(section, kOpenTargetEntry, 1) != 0);
    }
    // Fills the tree once the boxes exist, since showAllFolders() decides the scope.
    FillFolderTree();
    RequestCommandStates();
}

CHasFolderSelectDialog::~CHasFolderSelectDialog() = default;

qint32 CHasFolderSelectDialog::chosenFolderId() const
{
    const QModelIndex index = m_tree->currentModelIndex();
    // With no current item the result is 0, the same as the first item.
    return index.isValid() ? index.data(kFolderIdRole).toInt() : 0;
}

const CWorkspaceRecord *CHasFolderSelectDialog::chosenFolder() const
{
    const qint32 id = chosenFolderId();
    // 0 and -1 never look up a folder, so "none" and the favourites both give null, as does an id
    // missing from the list.
    return id > 0 ? m_folders.FindById(id) : nullptr;
}

bool CHasFolderSelectDialog::showAllFolders() const
{
    return m_showAll && m_showAll->isChecked();
}

bool CHasFolderSelectDialog::openTarget() const
{
    return m_openTarget && m_openTarget->isChecked();
}

void CHasFolderSelectDialog::FillFolderTree()
{
    // Blocks the combo's signals while the model is rebuilt, so clearing and reselecting do not
    // run OnTreeChosen and overwrite m_chosen.
    const QSignalBlocker block(m_tree);
    QStandardItemModel *model = m_tree->itemModel();
    model->clear();
    // model->clear() deletes the items, so the id-to-item map is cleared with it.
    m_items.clear();
    CBizImageList &images = CBizImageList::Instance();
    QStandardItem *first = m_tree->AddItem(
        m_options.caption.isEmpty() ? QStringLiteral("<フォルダ未選択>") : m_options.caption);
    first->setData(0, kFolderIdRole);
    QStandardItem *favorites = nullptr;
    if (m_options.favorites) {
        favorites = m_tree->AddItem(QStringLiteral("お気に入り"), nullptr,
                                    images.Icon(BizIcon::FavoriteOn));
        favorites->setData(-1, kFolderIdRole);
    }

    // The folder directly below the current folder's group bounds what is offered.
    qint32 scope = 0;
    // The scope is the second entry of the current folder's pathIds; for pathIds {10, 20, 35} it
    // is 20. With fewer than two entries, or with show-all ticked, it stays 0 and the whole tree
    // is offered.
    if (!showAllFolders()) {
        const CWorkspaceRecord *current = m_current > 0 ? m_folders.FindById(m_current) : nullptr;
        if (current && current->pathIds.size() >= 2)
            scope = current->pathIds.at(1);
    }
    CWorkspaceRefList offered;
    // The saved search text is used only while the search is active, not the text currently typed.
    m_folders.Search(scope, m_searchActive ? m_searchText : QString(), offered);
    for (CWorkspaceRecord *folder : offered) {
        // A parent is found only if it was added earlier in this loop; otherwise the folder goes
        // at the top level.
        QStandardItem *parent = m_items.value(folder->ParentId(), nullptr);
        // A folder whose parent is not offered (a search's match) shows where it lies.
        const bool placed = parent || folder->ParentId() == 0;
        QStandardItem *item = m_tree->AddItem(placed ? folder->name : folder->DisplayPath(), parent,
                                              images.FolderIcon(folder->folderStyle));
        item->setData(folder->id, kFolderIdRole);
        m_items.insert(folder->id, item);
    }

    // When the chosen folder is not offered the first item is selected, but m_chosen keeps its id,
    // so a later refill with a wider scope selects it again. -1 without お気に入り also falls back to
    // the first item.
    QStandardItem *chosen
        = m_chosen == -1 && favorites ? favorites : m_items.value(m_chosen, first);
    // Only the branch of the chosen folder is opened.
    for (QStandardItem *up = chosen->parent(); up; up = up->parent())
        m_tree->treeView()->expand(up->index());
    // Selecting here emits nothing while the blocker is in scope, so OnFolderChanged is not called
    // from a refill.
    m_tree->SelectItem(chosen->index());
    RequestCommandStates();
}

void CHasFolderSelectDialog::ChooseFolder(qint32 folderId)
{
    // m_chosen is set before the refill so FillFolderTree selects it, then the derived dialog is
    // told.
    m_chosen = folderId;
    FillFolderTree();
    OnFolderChanged();
}

void CHasFolderSelectDialog::OnTreeChosen()
{
    // m_chosen follows the user's choice, so later refills keep it selected.
    m_chosen = chosenFolderId();
    OnFolderChanged();
    RequestCommandStates();
}

void CHasFolderSelectDialog::ToggleFolderSearch()
{
    // Three cases: active with an empty or unchanged text ends the search; a new non-empty text
    // starts or replaces it (active "abc", typed "abd" searches "abd"); inactive with an empty
    // field does nothing.
    const QString text = m_search->text().trimmed();
    if (m_searchActive && (text.isEmpty() || text == m_searchText)) {
        // Pressed again: the search ends and the whole scope comes back.
        m_searchActive = false;
        m_searchText.clear();
        m_search->clear();
        m_search->setFocus();
    } else if (!text.isEmpty()) {
        m_searchActive = true;
        m_searchText = text;
    } else {
        return;
    }
    FillFolderTree();
    RequestCommandStates();
}

void CHasFolderSelectDialog::UpdateCommandStates()
{
    const bool active = m_searchActive;
    // Enabled while a search is active, so it can be ended, or when there is text to search for.
    m_searchButton->setEnabled(active || !m_search->text().trimmed().isEmpty());
    const QString tip
        = active ? QStringLiteral("フォルダ検索を終了") : QStringLiteral("フォルダ検索を開始");
    m_searchButton->setToolTip(tip);
    m_searchButton->setAccessibleName(tip);
}

void CHasFolderSelectDialog::OnCommand(int command)
{
    switch (command) {
    case FolderSearchButtonId:
        ToggleFolderSearch();
        return;
    case OkId:
        // IsBusy is checked before anything else, so OK does nothing while the dialog is busy.
        if (IsBusy())
            return;
        // The first item and お気に入り give no folder, so OK shows message 17679 and returns focus to
        // the tree.
        if (!chosenFolder()) {
            ShowErrorMessage(kChooseFolder);
            m_tree->setFocus();
            return;
        }
        // The derived checks run only after a folder was chosen; false leaves the dialog open.
        if (Validate())
            accept();
        return;
    case CancelId:
        reject();
        return;
    default:
        CBizProgressDialog::OnCommand(command);
    }
}

bool CHasFolderSelectDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Enter in the search field starts (or ends) the folder search, never the dialog's OK.
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            OnCommand(FolderSearchButtonId);
            return true;
        }
    }
    // Every other event, and keys other than Enter in the search field, go to the base class.
    return CBizProgressDialog::eventFilter(watched, event);
}

void CHasFolderSelectDialog::SaveSettings(const QString &section)
{
    // The base settings are saved first; without an application instance the boxes are not saved.
    CBizProgressDialog::SaveSettings(section);
    CBizApp *app = CBizApp::instance();
    if (!app)
        return;
    // Only the boxes this dialog offered are written, so an absent box leaves its stored value
    // alone.
    if (m_showAll)
        app->WriteProfileInt(section, kShowAllEntry, m_showAll->isChecked() ? 1 : 0);
    if (m_openTarget)
        app->WriteProfileInt(section, kOpenTargetEntry, m_openTarget->isChecked() ? 1 : 0);
}
