/*
 * Keeps a plain-text edit within a limit counted as the service stores text, where each LF counts
 * as two characters. OnTextChanged keeps any change within the limit in m_accepted. A change
 * beyond it keeps only as much of the span just inserted as fits, or else returns to m_accepted,
 * and beeps. SetCrlfText turns CR LF and CR into LF and loads the text under the m_refusing guard,
 * and crlfText turns LF back into CR LF.
 */
#include "LimitedTextEdit.h"

#include "files/FileCommentManager.h"

#include <QApplication>
#include <QScopedValueRollback>
#include <QTextCursor>

CBizLimitedTextEdit::CBizLimitedTextEdit(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, &CBizLimitedTextEdit::OnTextChanged);
}

CBizLimitedTextEdit::~CBizLimitedTextEdit() = default;

int CBizLimitedTextEdit::StoredLength(const QString &plainText)
{
    // Each LF adds one for its CR: "ab\ncd" has size 5 and one LF, so its stored length is 6.
    return int(plainText.size() + plainText.count(u'\n'));
}

QString CBizLimitedTextEdit::crlfText() const
{
    QString plain = toPlainText();
    plain.replace(u'\n', QStringLiteral("\r\n"));
    return plain;
}

void CBizLimitedTextEdit::SetCrlfText(const QString &text)
{
    // The edit works with LF; the service's texts may end lines with CR LF or CR.
    QString plain = text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain.replace(u'\r', u'\n');
    {
        // setPlainText emits textChanged; the guard makes OnTextChanged skip it, so a loaded text
        // is kept whole even beyond the limit.
        const QScopedValueRollback<bool> guard(m_refusing, true);
        setPlainText(plain);
    }
    m_accepted = plain;
    moveCursor(QTextCursor::End);
    Q_EMIT acceptedTextChanged();
}

QString CBizLimitedTextEdit::CountLabel(const QString &crlfText, int maxLength)
{
    QString plain = crlfText;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const int length = StoredLength(plain);
    // The characters left matter once the end is near; before that, the lines.
    const bool nearLimit = maxLength > 0 && maxLength - length <= qMax(10, maxLength / 10);
    return nearLimit ? CFileCommentManager::RemainingLabel(crlfText, maxLength)
                     : CFileCommentManager::LineCountLabel(crlfText);
}

void CBizLimitedTextEdit::OnTextChanged()
{
    if (m_refusing)
        return;
    const QString now = toPlainText();
    if (m_maxLength <= 0 || StoredLength(now) <= m_maxLength) {
        m_accepted = now;
        Q_EMIT acceptedTextChanged();
        return;
    }
    const QScopedValueRollback<bool> guard(m_refusing, true);
    QTextCursor cursor = textCursor();
    const int end = cursor.position();
    const int added = int(now.size() - m_accepted.size());
    // The inserted span is taken to end at the cursor and to be as long as the growth. Example
    // with limit 4: m_accepted "abc", paste "XYZ" at 1 gives "aXYZbc", cursor 4, begin 1, room 1,
    // so "X" stays and the text is "aXbc".
    const int begin = qMax(0, end - qMax(0, added));
    QString inserted = now.mid(begin, end - begin);
    const QString kept = now.left(begin) + now.mid(end);
    const int room = m_maxLength - StoredLength(kept);
    while (!inserted.isEmpty() && StoredLength(inserted) > room)
        inserted.chop(1);
    const QString fitted = kept.left(begin) + inserted + kept.mid(begin);
    // This happens when the kept text alone is over the limit: room is negative, inserted empties,
    // and the last accepted text comes back.
    if (StoredLength(fitted) > m_maxLength) {
        setPlainText(m_accepted);
        moveCursor(QTextCursor::End);
    } else {
        setPlainText(fitted);
        QTextCursor at = textCursor();
        at.setPosition(begin + int(inserted.size()));
        setTextCursor(at);
        m_accepted = fitted;
    }
    QApplication::beep();
    Q_EMIT acceptedTextChanged();
}
