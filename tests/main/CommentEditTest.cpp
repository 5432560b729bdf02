// Comment editing from the online window (Ctrl+M): the edit locks the file on the service
// while the editor is open, 保存 or Ctrl+S sends the text and releases the lock, closing ends
// the edit (asking first only when the text changed), and on a file out for editing here the
// text waits for the file's Send.

#include "MainWindowFixture.h"

#include "ui/dialogs/SharedFileCommentEditDialog.h"
#include "ui/main/FileListColumns.h"

#include <QPlainTextEdit>
#include <QPushButton>

namespace {

using W = CSharedFileListDialog;
using Editor = CSharedFileCommentEditDialog;

const QString kYear = QStringLiteral("経理/2024");
const QString kBudget = QStringLiteral("予算計画.xlsx");

class CommentEditTest : public MainWindowTest
{
protected:
    qint32 Year() const { return server->folderId(kYear); }
    // The file as the service has it now.
    CSharedFileRecord OnService(const QString &name) const
    {
        CSharedFileRecord record;
        EXPECT_TRUE(gui()->sharedFiles()->GetFileInfo(Year(), u'/' + name, record));
        return record;
    }
    QString LockKey(const QString &name) const
    {
        return server->fileFields(kYear, u'/' + name).value(3);
    }
    // Ctrl+M on the row; the editor is handed to edit (which closes it) as it opens.
    void EditOnRow(W &w, const QString &name, const std::function<void(Editor &)> &edit)
    {
        onOther = [edit](QDialog &shown) {
            auto *editor = dynamic_cast<Editor *>(&shown);
            ASSERT_TRUE(editor);
            QTimer::singleShot(0, editor, [editor, edit] { edit(*editor); });
        };
        SelectRows(w, {name});
        Key(w, w.list(), Qt::Key_M, Qt::ControlModifier);
        Settle(w);
    }
    static QPlainTextEdit *Text(Editor &editor)
    {
        return editor.controlAs<QPlainTextEdit>(Editor::CommentId);
    }
    static QString LastLine(const QString &text)
    {
        return text.split(QRegularExpression(QStringLiteral("\r\n|\n"))).last();
    }
};

} // namespace

TEST_F(CommentEditTest, SavingSendsTheTextAndReleasesTheLock)
{
    QString stampAtStart;
    QString lockWhileOpen;
    QString commentPane;
    QString commentCell;
    Run([&](W &w) {
        ChooseFolder(w, kYear);
        EditOnRow(w, kBudget, [&](Editor &editor) {
            stampAtStart = Text(editor)->toPlainText();
            lockWhileOpen = LockKey(kBudget);
            Text(editor)->moveCursor(QTextCursor::End);
            Text(editor)->insertPlainText(QStringLiteral(" 確認済み"));
            QTest::keyClick(Text(editor), Qt::Key_S, Qt::ControlModifier);
        });
        WhenIdle(w, [] {});
        Settle(w);
        commentPane = w.findChild<QPlainTextEdit *>(QString::number(W::CommentPane))->toPlainText();
        commentCell = Cell(w, RowOf(w, kBudget), ColumnKind::FileComment);
    });
    // The editor began with the time stamp alone (the file had no comment).
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\[\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d\\]$"))
                    .match(stampAtStart)
                    .hasMatch())
        << stampAtStart.toStdString();
    EXPECT_FALSE(lockWhileOpen.isEmpty()) << "the edit holds the file's lock";
    const CSharedFileRecord stored = OnService(kBudget);
    EXPECT_EQ(stored.comment, stampAtStart + QStringLiteral(" 確認済み"));
    EXPECT_TRUE(stored.lockKey.isEmpty());
    EXPECT_EQ(LastLine(commentPane), stampAtStart + QStringLiteral(" 確認済み"));
    EXPECT_TRUE(commentCell.contains(QStringLiteral("確認済み"))) << commentCell.toStdString();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
}

TEST_F(CommentEditTest, ClosingEndsTheEditAndAsksOnlyAfterAChange)
{
    const QString before = OnService(QStringLiteral("売上集計_2024.xlsx")).comment;
    Run([&](W &w) {
        ChooseFolder(w, kYear);
        // Unchanged: closed without a question.
        EditOnRow(w, kBudget, [](Editor &editor) { editor.reject(); });
        EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
        EXPECT_TRUE(LockKey(kBudget).isEmpty());
        // Changed: No keeps the editor open, Yes closes it and the text is dropped.
        installation.answers = {IDNO, IDYES};
        bool openAfterNo = false;
        EditOnRow(w, kBudget, [&](Editor &editor) {
            Text(editor)->insertPlainText(QStringLiteral("破棄する"));
            editor.findChild<QPushButton *>(QString::number(Editor::CancelId))->click();
            openAfterNo = editor.isVisible() && editor.result() == 0;
            editor.findChild<QPushButton *>(QString::number(Editor::CancelId))->click();
        });
        EXPECT_TRUE(openAfterNo);
    });
    const QString ask = QStringLiteral(
        "「コメント」の編集をキャンセルします。\r\n※変更内容は破棄されます。\r\nよろしいですか？");
    EXPECT_EQ(messages, (QStringList{ask, ask}));
    const CSharedFileRecord stored = OnService(kBudget);
    EXPECT_TRUE(stored.comment.isEmpty()) << stored.comment.toStdString();
    EXPECT_TRUE(stored.lockKey.isEmpty());
    EXPECT_EQ(OnService(QStringLiteral("売上集計_2024.xlsx")).comment, before);
}

TEST_F(CommentEditTest, OnAFileOutForEditingTheTextWaitsForTheSend)
{
    ASSERT_TRUE(gui()->OpenForEditing(Year(), u'/' + kBudget, nullptr, true, nullptr))
        << messages.join(u'|').toStdString();
    const QString myLock = LockKey(kBudget);
    ASSERT_FALSE(myLock.isEmpty());
    QString cellBeforeSend;
    QString saved;
    Run([&](W &w) {
        ChooseFolder(w, kYear);
        EditOnRow(w, kBudget, [&](Editor &editor) {
            Text(editor)->insertPlainText(QStringLiteral(" 送信待ち"));
            saved = Text(editor)->toPlainText();
            editor.findChild<QPushButton *>(QString::number(Editor::OkId))->click();
        });
        Settle(w);
        cellBeforeSend = Cell(w, RowOf(w, kBudget), ColumnKind::FileComment);
        // Nothing went to the service yet, and the file is still out for editing here.
        EXPECT_TRUE(OnService(kBudget).comment.isEmpty());
        EXPECT_EQ(LockKey(kBudget), myLock);
        SelectRows(w, {kBudget});
        Key(w, w.list(), Qt::Key_Return, Qt::ShiftModifier);
        Settle(w);
    });
    EXPECT_TRUE(cellBeforeSend.contains(QStringLiteral("送信待ち")))
        << cellBeforeSend.toStdString();
    const CSharedFileRecord stored = OnService(kBudget);
    EXPECT_EQ(stored.comment, saved);
    EXPECT_TRUE(stored.lockKey.isEmpty());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
}

TEST_F(CommentEditTest, NoSelectionOrSeveralRowsAreRefused)
{
    Run([&](W &w) {
        ChooseFolder(w, kYear);
        w.list()->clearSelection();
        w.OnCommand(W::CommentButton);
        SelectRows(w, {kBudget, QStringLiteral("仕訳帳.csv")});
        w.OnCommand(W::EditCommentCommand);
        Settle(w);
    });
    EXPECT_EQ(
        messages,
        (QStringList{
            QStringLiteral(
                "項目が選択されていません。\r\n項目を選択してから再度実行してください。"),
            QStringLiteral("項目が複数選択されています。\r\n項目は一つだけを選択してください。")}));
}
