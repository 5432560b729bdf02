#include "SharedFileCommentEditDialog.h"

#include "core/Messages.h"
#include "files/FileCommentManager.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

constexpr int kCancelAsk = 18259; // the edit is thrown away

// The editor works with LF; the service's texts may end lines with CR LF or CR.
QString ToEditor(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

} // namespace

CSharedFileCommentEditDialog::CSharedFileCommentEditDialog(const QString &text, int maxLength,
                                                           const QDateTime &now, QWidget *parent)
    : CBizDialog(TemplateId, parent)
    , m_maxLength(maxLength)
{
    auto *layout = new QVBoxLayout(this);
    m_info = new QLabel(this);
    m_info->setObjectName(QString::number(InfoId));
    layout->addWidget(m_info);
    m_edit = new QPlainTextEdit(this);
    m_edit->setObjectName(QString::number(CommentId));
    m_edit->setAccessibleName(QStringLiteral("コメント"));
    m_edit->setTabChangesFocus(true);
    m_info->setBuddy(m_edit);
    layout->addWidget(m_edit, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *save = new QPushButton(QStringLiteral("保存"), this);
    save->setObjectName(QString::number(OkId));
    save->setAccessibleName(save->text());
    // Enter starts a new line of the comment; 保存 is pressed or Ctrl+S.
    save->setAutoDefault(false);
    connect(save, &QPushButton::clicked, this, [this] { OnCommand(OkId); });
    auto *close = new QPushButton(QStringLiteral("閉じる"), this);
    close->setObjectName(QString::number(CancelId));
    close->setAccessibleName(close->text());
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &CSharedFileCommentEditDialog::reject);
    buttons->addWidget(save);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    AddAccelerator(QKeySequence(Qt::CTRL | Qt::Key_S), ConfirmCommand);

    // A stamp that would not fit is left out rather than cutting the comment.
    QString start = ToEditor(StampedText(text, now));
    if (maxLength > 0 && StoredLength(start) > maxLength)
        start = ToEditor(text);
    m_initial = start;
    m_accepted = start;
    m_edit->setPlainText(start);
    m_edit->moveCursor(QTextCursor::End);
    connect(m_edit, &QPlainTextEdit::textChanged, this,
            &CSharedFileCommentEditDialog::OnTextChanged);
    UpdateLabel();
    SetDesignedSize(QSize(260, 150), true);
    m_edit->setFocus();
}

CSharedFileCommentEditDialog::~CSharedFileCommentEditDialog() = default;

QString CSharedFileCommentEditDialog::StampedText(const QString &comment, const QDateTime &now)
{
    const QString stamp
        = QStringLiteral("[%1]").arg(now.toString(QStringLiteral("yyyy/MM/dd HH:mm")));
    return comment.isEmpty() ? stamp : comment + QStringLiteral("\r\n") + stamp;
}

int CSharedFileCommentEditDialog::StoredLength(const QString &plainText)
{
    return int(plainText.size() + plainText.count(u'\n'));
}

QString CSharedFileCommentEditDialog::text() const
{
    QString plain = m_edit->toPlainText();
    plain.replace(u'\n', QStringLiteral("\r\n"));
    return plain;
}

bool CSharedFileCommentEditDialog::isChanged() const
{
    return m_edit->toPlainText() != m_initial;
}

void CSharedFileCommentEditDialog::OnTextChanged()
{
    if (m_refusing)
        return;
    const QString now = m_edit->toPlainText();
    if (m_maxLength <= 0 || StoredLength(now) <= m_maxLength) {
        m_accepted = now;
        UpdateLabel();
        return;
    }
    // Refused as a limited edit refuses: what was typed or pasted beyond the limit is taken
    // off where it went in, the rest of the text stays as it was.
    const QScopedValueRollback<bool> guard(m_refusing, true);
    QTextCursor cursor = m_edit->textCursor();
    const int end = cursor.position();
    const int added = int(now.size() - m_accepted.size());
    const int begin = qMax(0, end - qMax(0, added));
    QString inserted = now.mid(begin, end - begin);
    const QString kept = now.left(begin) + now.mid(end);
    const int room = m_maxLength - StoredLength(kept);
    while (!inserted.isEmpty() && StoredLength(inserted) > room)
        inserted.chop(1);
    const QString fitted = kept.left(begin) + inserted + kept.mid(begin);
    if (StoredLength(fitted) > m_maxLength) {
        m_edit->setPlainText(m_accepted);
        m_edit->moveCursor(QTextCursor::End);
    } else {
        m_edit->setPlainText(fitted);
        QTextCursor at = m_edit->textCursor();
        at.setPosition(begin + int(inserted.size()));
        m_edit->setTextCursor(at);
        m_accepted = fitted;
    }
    QApplication::beep();
    UpdateLabel();
}

void CSharedFileCommentEditDialog::UpdateLabel()
{
    const QString plain = m_edit->toPlainText();
    const int length = StoredLength(plain);
    // The characters left matter once the end is near; before that, the lines.
    const bool nearLimit = m_maxLength > 0 && m_maxLength - length <= qMax(10, m_maxLength / 10);
    QString crlf = plain;
    crlf.replace(u'\n', QStringLiteral("\r\n"));
    m_info->setText(nearLimit ? CFileCommentManager::RemainingLabel(crlf, m_maxLength)
                              : CFileCommentManager::LineCountLabel(crlf));
}

void CSharedFileCommentEditDialog::OnCommand(int command)
{
    switch (command) {
    case OkId:
    case ConfirmCommand:
        accept();
        return;
    default:
        CBizDialog::OnCommand(command);
    }
}

void CSharedFileCommentEditDialog::reject()
{
    if (isChanged() && AskYesNo(kCancelAsk) != IDYES)
        return;
    CBizDialog::reject();
}
