#pragma once

#include "HasFolderSelectDialog.h"

#include <QStringList>

class CSharedGuiSystem;
class QLabel;

// Move files (21771 "ファイルの移動"): the folder 21344 and the file 21279 (its name, or "%d件")
// they come from, the destination (the folder tree with its search and "全てのフォルダを表示") and
// "移動先フォルダを開く". The hint says when files of the same name are overwritten there. OK
// checks each name in the destination, then asks 18238; No keeps the dialog open.
class CSharedFileMoveDialog : public CHasFolderSelectDialog
{
    Q_OBJECT

public:
    static constexpr int TemplateId = 21771;
    static constexpr int SourceFolderId = 21344;
    static constexpr int SourceId = 21279;

    CSharedFileMoveDialog(CSharedGuiSystem &gui, qint32 sourceFolderId,
                          const QStringList &fileNames, qint32 current, QWidget *parent = nullptr);
    ~CSharedFileMoveDialog() override;

    qint32 destinationId() const { return chosenFolderId(); }

protected:
    bool Validate() override;
    void OnFolderChanged() override;

private:
    CSharedGuiSystem &m_gui;
    QStringList m_fileNames;
    QLabel *m_hint = nullptr;
};

// Copy files (21775 "ファイルのコピーを作成"): the file 21279 (its name, or "%d件"), the
// destination (the folder tree with its search and "全てのフォルダを表示"), the name of the copy
// 21349 (one file only) and "コピー先フォルダを開く". OK checks the names in the destination,
// then asks 18372; No keeps the dialog open.
class CSharedFileCopyDialog : public CHasFolderSelectDialog
{
    Q_OBJECT

public:
    static constexpr int TemplateId = 21775;
    static constexpr int SourceId = 21279;
    static constexpr int NewNameId = 21349;

    CSharedFileCopyDialog(CSharedGuiSystem &gui, const QStringList &fileNames, qint32 current,
                          QWidget *parent = nullptr);
    ~CSharedFileCopyDialog() override;

    qint32 destinationId() const { return chosenFolderId(); }
    // The name of the copy of one file; empty for several.
    QString newName() const;

protected:
    bool Validate() override;
    void OnFolderChanged() override;

private:
    CSharedGuiSystem &m_gui;
    QStringList m_fileNames;
    QLineEdit *m_newName = nullptr;
    QLabel *m_hint = nullptr;
};
