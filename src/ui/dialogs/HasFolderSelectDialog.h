#pragma once

#include "ui/toolkit/BizProgressDialog.h"
#include "ui/toolkit/TreeComboBox.h"

#include <QHash>

class CBizFlatButton;
class CWorkspaceList;
class CWorkspaceRecord;
class QCheckBox;
class QLineEdit;
class QStandardItem;

// The base of the operation dialogs that ask for a folder (create: the parent; move and copy:
// the destination): the folder tree 21286 with its first item ("<フォルダ未選択>" or the
// dialog's caption), "お気に入り" where offered, the folders of the scope with their colour
// icons; the folder search 21281 (grey hint "<フォルダ検索>") with its button 21282; "全てのフォル
// ダを表示" 21425 and the box 21400 that opens the chosen folder in the main window afterwards.
//
// The scope is the folder directly below the current folder's group (with its ancestors), or
// the whole tree when 21425 is ticked or the current folder is a folder group itself. Both
// boxes are remembered in the dialog's profile section ("showAllFolder", default 0;
// "openTarget", default 1). OK needs a folder of the list (17679), then the derived
// dialog's checks (Validate).
class CHasFolderSelectDialog : public CBizProgressDialog
{
    Q_OBJECT

public:
    static constexpr int FolderTreeId = 21286;
    static constexpr int FolderSearchId = 21281;
    static constexpr int FolderSearchButtonId = 21282;
    static constexpr int ShowAllId = 21425;
    static constexpr int OpenTargetId = 21400;
    static constexpr int HintId = 21345;
    static constexpr int OkId = 1;
    static constexpr int CancelId = 2;

    ~CHasFolderSelectDialog() override;

    // The folder chosen in the tree: > 0 a folder, 0 none (the first item), -1 the favourites.
    qint32 chosenFolderId() const;
    // The chosen folder when it is one of the list, else null.
    const CWorkspaceRecord *chosenFolder() const;
    bool showAllFolders() const;
    bool openTarget() const;
    bool isFolderSearchActive() const { return m_searchActive; }
    CBizTreeComboBox *folderTree() const { return m_tree; }

    // Fills the tree for the scope and search as they stand; the chosen folder stays chosen
    // when it is offered.
    void FillFolderTree();
    // Makes the folder the chosen one (as a choice in the tree would).
    void ChooseFolder(qint32 folderId);

    void OnCommand(int command) override;
    void UpdateCommandStates() override;

protected:
    struct SFolderOptions
    {
        QString caption;        // the first item; empty: "<フォルダ未選択>"
        bool favorites = false; // "お気に入り" follows the first item
        bool showAllBox = true; // 21425 is offered
        QString openTargetText; // 21400's text ("移動先フォルダを開く"); empty: not offered
    };
    // section: the dialog's profile section (the class name in lower camel case). current:
    // the folder the window shows (0 the root, -1 the favourites), also chosen at first.
    CHasFolderSelectDialog(int templateId, const QString &section, const CWorkspaceList &folders,
                           qint32 current, const SFolderOptions &options,
                           QWidget *parent = nullptr);

    // The tree with the search field and its button on one row, for the derived layout.
    QWidget *folderField() const { return m_folderField; }
    QCheckBox *showAllBox() const { return m_showAll; }
    QCheckBox *openTargetBox() const { return m_openTarget; }
    const CWorkspaceList &folders() const { return m_folders; }

    // The derived dialog's checks on OK, after a folder was chosen; false keeps it open.
    virtual bool Validate() { return true; }
    // The chosen folder changed (hints that depend on it).
    virtual void OnFolderChanged() {}

    void SaveSettings(const QString &section) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ToggleFolderSearch();
    void OnTreeChosen();

    const CWorkspaceList &m_folders;
    qint32 m_current;
    qint32 m_chosen;
    SFolderOptions m_options;
    bool m_searchActive = false;
    QString m_searchText;
    QHash<qint32, QStandardItem *> m_items; // the folders offered, by id
    QWidget *m_folderField = nullptr;
    CBizTreeComboBox *m_tree = nullptr;
    QLineEdit *m_search = nullptr;
    CBizFlatButton *m_searchButton = nullptr;
    QCheckBox *m_showAll = nullptr;
    QCheckBox *m_openTarget = nullptr;
};
