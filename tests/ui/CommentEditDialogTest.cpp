// The comment editor: the time stamp it starts with, the limit that refuses what does not
// fit (a line end counts two, as the service stores it), and its label.
#include "ui/dialogs/SharedFileCommentEditDialog.h"

#include "support/TempInstallation.h"

#include <QLabel>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

namespace {

using Editor = CSharedFileCommentEditDialog;

const QDateTime kNow(QDate(2026, 1, 9), QTime(8, 5));

QPlainTextEdit *Text(Editor &editor)
{
    return editor.controlAs<QPlainTextEdit>(Editor::CommentId);
}
QString Label(Editor &editor)
{
    return editor.controlAs<QLabel>(Editor::InfoId)->text();
}

} // namespace

TEST(CommentEditDialog, StartsWithATimeStampOnALineOfItsOwn)
{
    const struct
    {
        QString comment;
        QString expected;
    } cases[] = {
        {QString(), QStringLiteral("[2026/01/09 08:05]")},
        {QStringLiteral("確認"), QStringLiteral("確認\r\n[2026/01/09 08:05]")},
        {QStringLiteral("一行目\r\n二行目"),
         QStringLiteral("一行目\r\n二行目\r\n[2026/01/09 08:05]")},
    };
    for (const auto &c : cases) {
        Editor editor(c.comment, 1000, kNow);
        EXPECT_EQ(editor.text(), c.expected);
        EXPECT_FALSE(editor.isChanged());
        EXPECT_EQ(Label(editor), QStringLiteral("コメント(%1行)").arg(c.expected.count(u'\n') + 1));
    }
}

TEST(CommentEditDialog, TheLimitRefusesWhatDoesNotFit)
{
    // The stamp would not fit: the comment starts as it is.
    Editor editor(QStringLiteral("ab\r\ncd"), 20, kNow);
    EXPECT_EQ(editor.text(), QStringLiteral("ab\r\ncd"));
    // A paste longer than the room left is cut to the room (14 of 20 are free).
    Text(editor)->moveCursor(QTextCursor::End);
    Text(editor)->insertPlainText(QStringLiteral("0123456789abcdefghij"));
    EXPECT_EQ(editor.text(), QStringLiteral("ab\r\ncd0123456789abcd"));
    EXPECT_EQ(Label(editor), QStringLiteral("コメント残り0文字(20/20)"));
    // Nothing more goes in, not even a line end (two characters).
    Text(editor)->insertPlainText(QStringLiteral("\n"));
    EXPECT_EQ(editor.text(), QStringLiteral("ab\r\ncd0123456789abcd"));
    // What was typed in the middle is taken off there; the rest stays.
    QTextCursor at = Text(editor)->textCursor();
    at.setPosition(1);
    Text(editor)->setTextCursor(at);
    Text(editor)->insertPlainText(QStringLiteral("XY"));
    EXPECT_EQ(editor.text(), QStringLiteral("ab\r\ncd0123456789abcd"));
    EXPECT_TRUE(editor.isChanged());
}
