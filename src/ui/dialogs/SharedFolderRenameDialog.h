#pragma once

#include "FolderFields.h"

#include "ui/toolkit/BizDialog.h"

class CSharedGuiSystem;
class CWorkspaceRecord;
class QCheckBox;

// Rename a folder and change its colour and comment (21773 "フォルダ名と色の変更"): the folder
// 21286 as it is, the name, the colour (a DataBox folder's stored 20-29 shown as 0-9), "この
// フォルダ以下にも適用する" 21335 and the comment. A changed name that a sibling already has,
// letter case aside, is refused (18335).
class CSharedFolderRenameDialog : public CBizDialog
{
    Q_OBJECT

public:
    static constexpr int TemplateId = 21773;
    static constexpr int FolderId = 21286;
    static constexpr int ApplyBelowId = 21335;
    static constexpr int HintId = 21345;
    static constexpr int OkId = 1;
    static constexpr int CancelId = 2;

    CSharedFolderRenameDialog(CSharedGuiSystem &gui, const CWorkspaceRecord &folder,
                              QWidget *parent = nullptr);
    ~CSharedFolderRenameDialog() override;

    QString name() const { return m_fields.trimmedName(); }
    bool nameChanged() const;
    // The colour as the folder stores it (+ 20 for a DataBox folder).
    int colourValue() const;
    QString comment() const;
    bool applyBelow() const;
    const SFolderFields &fields() const { return m_fields; }

    void OnCommand(int command) override;

private:
    bool Validate();

    CSharedGuiSystem &m_gui;
    qint32 m_folderId;
    qint32 m_parentId;
    QString m_oldName;
    bool m_dataBox;
    SFolderFields m_fields;
    QCheckBox *m_applyBelow = nullptr;
};
