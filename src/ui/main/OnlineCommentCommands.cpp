// The comment editing of the online window (21310, 5164, Ctrl+M): the edit is begun on the
// service, the editor opens with the file's comment, and the text is confirmed or the edit
// ended. A file this client holds keeps its comment locally until the file's Send.

#include "SharedFileListDialog.h"

#include "FileListCtrl.h"

#include "app/SharedGuiSystem.h"
#include "core/Messages.h"
#include "ui/dialogs/SharedFileCommentEditDialog.h"
#include "ui/toolkit/ModalRun.h"

#include <QPlainTextEdit>

namespace {

constexpr int kNoSelection = 18316; // select an item first
constexpr int kSeveral = 18317;     // select one item only

} // namespace

const CSharedFileRecord *CSharedFileListDialog::CommentEditableRow() const
{
    if (m_sendMode)
        return nullptr;
    const QList<CSharedFileRecord *> rows = SelectedShared();
    if (rows.size() != 1 || m_list->selectedRecords().size() != 1)
        return nullptr;
    return RowQualification::MayEditComment(*rows.first(), m_rights) ? rows.first() : nullptr;
}

void CSharedFileListDialog::EditComment()
{
    const QList<CFileRecord *> selected = m_list->selectedRecords();
    if (selected.isEmpty()) {
        ShowWarningMessage(kNoSelection);
        return;
    }
    if (selected.size() > 1) {
        ShowWarningMessage(kSeveral);
        return;
    }
    const CSharedFileRecord *qualified = CommentEditableRow();
    if (!qualified)
        return;
    // A refresh may replace the list's records while the editor is open.
    CSharedFileRecord row;
    row.CopyFrom(*qualified);

    bool alreadyUnsent = false;
    bool refresh = false;
    BeginProgress(QStringLiteral("コメントを開いています..."), 100, Refocus::Focused);
    bool begun = false;
    {
        CBizProgressAttach attach(m_gui, progressHandler());
        begun = m_gui.BeginCommentEdit(row.workspaceId, row.path, &alreadyUnsent, &refresh);
    }
    EndProgress(!begun);
    if (!begun) {
        if (refresh)
            PostRefresh(true, true, m_list);
        return;
    }
    if (!m_showCommentEdit) {
        m_showCommentEdit = true;
        m_commentShownByEdit = true;
        ApplyCommentPane();
    }

    CSharedFileCommentEditDialog editor(row.DisplayComment(), m_gui.maxCommentLength(),
                                        QDateTime::currentDateTime(), this);
    const bool confirm = RunModal(editor) == QDialog::Accepted;
    if (confirm)
        m_commentPane->setPlainText(editor.text());
    BeginProgress(confirm ? QStringLiteral("コメントを送信しています...")
                          : QStringLiteral("コメントの編集を終了しています..."),
                  100, Refocus::Focused);
    bool ended = false;
    {
        CBizProgressAttach attach(m_gui, progressHandler());
        ended = m_gui.EndCommentEdit(row.workspaceId, row.path, confirm, editor.text(),
                                     alreadyUnsent, &refresh);
    }
    EndProgress(!ended);
    // The row shows the new text (or the service's again) and its lock state.
    PostRefresh(true, true, m_list);
}
