#pragma once

#include "HasFolderSelectDialog.h"

#include <QList>

class CSharedGuiSystem;

// Move folders (21776 "フォルダの移動"): the folder moved 21344, the destination (the folder
// tree with its search and "全てのフォルダを表示") and "移動先フォルダを開く". OK refuses a
// destination inside the folder, a move deeper than maxFolderDepth (18242) and a new local
// path over 250 characters (18240), then asks 18238; No keeps the dialog open.
class CSharedFolderMoveDialog : public CHasFolderSelectDialog
{
    Q_OBJECT

public:
    static constexpr int TemplateId = 21776;
    static constexpr int SourceId = 21344;

    CSharedFolderMoveDialog(CSharedGuiSystem &gui, const QList<qint32> &folderIds, qint32 current,
                            QWidget *parent = nullptr);
    ~CSharedFolderMoveDialog() override;

    qint32 destinationId() const { return chosenFolderId(); }

protected:
    bool Validate() override;

private:
    CSharedGuiSystem &m_gui;
    QList<qint32> m_folderIds;
};
