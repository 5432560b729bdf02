#pragma once

#include "HasFolderSelectDialog.h"

#include <QList>

class CSharedGuiSystem;

// Copy folders without their files (21778 "フォルダのコピーを作成"): the source 21395, the
// destination (the folder tree with its search and "全てのフォルダを表示"), the name of the copy
// 21397 (one folder only) and "コピー先フォルダを開く". OK refuses a destination inside the
// source, a copy deeper than maxFolderDepth (18242) and a name the destination has already
// (18335), then asks 18372; No keeps the dialog open.
class CSharedFolderCopyDialog : public CHasFolderSelectDialog
{
    Q_OBJECT

public:
    static constexpr int TemplateId = 21778;
    static constexpr int SourceId = 21395;
    static constexpr int NewNameId = 21397;

    CSharedFolderCopyDialog(CSharedGuiSystem &gui, const QList<qint32> &folderIds, qint32 current,
                            QWidget *parent = nullptr);
    ~CSharedFolderCopyDialog() override;

    qint32 destinationId() const { return chosenFolderId(); }
    // The name of the copy of one folder (trimmed); empty for several.
    QString newName() const;

protected:
    bool Validate() override;

private:
    CSharedGuiSystem &m_gui;
    QList<qint32> m_folderIds;
    QLineEdit *m_newName = nullptr;
};
