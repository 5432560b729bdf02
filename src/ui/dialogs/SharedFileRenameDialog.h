#pragma once

#include "ui/toolkit/BizDialog.h"

class CSharedGuiSystem;
class QLineEdit;

// Rename a file (21774 "ファイル名の変更"): the file 21279 as it is and the new name 21349 (grey
// hint "<ファイル名>"). OK runs the name check of a new name in the file's folder (the
// extension of a known type first, 18233); a change of letter case alone is allowed.
class CSharedFileRenameDialog : public CBizDialog
{
    Q_OBJECT

public:
    static constexpr int TemplateId = 21774;
    static constexpr int SourceId = 21279;
    static constexpr int NewNameId = 21349;
    static constexpr int HintId = 21345;
    static constexpr int OkId = 1;
    static constexpr int CancelId = 2;

    CSharedFileRenameDialog(CSharedGuiSystem &gui, qint32 folderId, const QString &fileName,
                            QWidget *parent = nullptr);
    ~CSharedFileRenameDialog() override;

    QString newName() const;
    bool nameChanged() const { return newName() != m_oldName; }

    void OnCommand(int command) override;

private:
    CSharedGuiSystem &m_gui;
    qint32 m_folderId;
    QString m_oldName;
    QLineEdit *m_newName = nullptr;
};
