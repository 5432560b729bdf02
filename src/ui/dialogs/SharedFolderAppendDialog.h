#pragma once

#include "FolderFields.h"
#include "HasFolderSelectDialog.h"

class CSharedGuiSystem;

// Create a folder (21772 "フォルダの作成"), or a DataBox folder: the parent (the folder tree
// with its search), the name, the colour and the comment. OK checks the fields, the depth
// of the parent (18242) and a folder of the same name under it, letter case aside (18334);
// the name's other checks run with the operation.
class CSharedFolderAppendDialog : public CHasFolderSelectDialog
{
    Q_OBJECT

public:
    static constexpr int TemplateId = 21772;

    CSharedFolderAppendDialog(CSharedGuiSystem &gui, qint32 current, bool dataBox,
                              QWidget *parent = nullptr);
    ~CSharedFolderAppendDialog() override;

    qint32 parentId() const { return chosenFolderId(); }
    QString name() const { return m_fields.trimmedName(); }
    // The colour as the folder stores it: the index, + 20 for a DataBox folder.
    int colourValue() const;
    QString comment() const;
    bool isDataBox() const { return m_dataBox; }
    const SFolderFields &fields() const { return m_fields; }

protected:
    bool Validate() override;

private:
    CSharedGuiSystem &m_gui;
    bool m_dataBox;
    SFolderFields m_fields;
};
