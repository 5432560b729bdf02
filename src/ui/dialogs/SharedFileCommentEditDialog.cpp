/*
 * Shows a comment editor that starts with the given comment plus a time stamp line, limited to
 * maxLength characters as the service counts them, with a label giving the count. The stamp is
 * left out when it would push the text over the limit. m_initial holds the starting text in the
 * edit's plain form, so isChanged and the question in reject ignore the stamp the dialog added
 * itself. 保存 and Ctrl+S both accept; 閉じる and Esc go through reject.
 */
#include "SharedFileCommentEditDialog.h"

#include "core/Messages.h"
#include "ui/toolkit/LimitedTextEdit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Asked in reject before an edited comment is thrown away.
constexpr int kCancelAsk = 18259; // the edit is thrown away

// The length the service counts of a text with any line ends.
int ServiceLength(QString text)
{
    // "\r\n" is replaced first so it counts as one "\n"; a lone "\r" after that is also one line
    // end. "a\r\nb" becomes "a\nb".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return CBizLimitedTextEdit::StoredLength(text);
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
    m_edit = new CBizLimitedTextEdit(this);
    m_edit->setObjectName(QString::number(CommentId));
    m_edit->setAccessibleName(QStringLiteral("コメント"));
    m_edit->SetMaxLength(maxLength);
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
    QString start = StampedText(text, now);
    // The limit applies only when maxLength is positive; with the stamp too long the original text
    // is used unchanged.
    if (maxLength > 0 && ServiceLength(start) > maxLength)
        start = text;
    m_edit->SetCrlfText(start);
    // Read back from the edit after SetCrlfText, so it is in the same form as the toPlainText()
    // that isChanged compares against.
    m_initial = m_edit->toPlainText();
    connect(m_edit, &CBizLimitedTextEdit::acceptedTextChanged, this,
            &CSharedFileCommentEditDialog::UpdateLabel);
    // Sets the label for the starting text, since the change signal was connected after it was
    // set.
    UpdateLabel();
    SetDesignedSize(QSize(260, 150), true);
    m_edit->setFocus();
}

CSharedFileCommentEditDialog::~CSharedFileCommentEditDialog() = default;

QString CSharedFileCommentEditDialog::StampedText(const QString &comment, const QDateTime &now)
{
    // The stamp is the given time in brackets, formatted "yyyy/MM/dd HH:mm".
    const QString stamp
        = QStringLiteral("[%1]").arg(now.toString(QStringLiteral("yyyy/MM/dd HH:mm")));
    // An empty comment becomes the stamp alone; otherwise the stamp goes on its own line after a
    // CRLF.
    return comment.isEmpty() ? stamp : comment + QStringLiteral("\r\n") + stamp;
}

int CSharedFileCommentEditDialog::StoredLength(const QString &plainText)
{
    return CBizLimitedTextEdit::StoredLength(plainText);
}

QString CSharedFileCommentEditDialog::text() const
{
    return m_edit->crlfText();
}

bool CSharedFileCommentEditDialog::isChanged() const
{
    // Compares the plain text against the starting text, so typing and undoing back to it counts
    // as unchanged.
    return m_edit->toPlainText() != m_initial;
}

void CSharedFileCommentEditDialog::UpdateLabel()
{
    m_info->setText(CBizLimitedTextEdit::CountLabel(m_edit->crlfText(), m_maxLength));
}

void CSharedFileCommentEditDialog::OnCommand(int command)
{
    switch (command) {
    case OkId:
    // Ctrl+S is mapped to ConfirmCommand and handled the same as 保存.
    case ConfirmCommand:
        accept();
        return;
    default:
        CBizDialog::OnCommand(command);
    }
}

void CSharedFileCommentEditDialog::reject()
{
    // The question is asked only when the text differs from the start; any answer but Yes keeps
    // the dialog open.
    if (isChanged() && AskYesNo(kCancelAsk) != IDYES)
        return;
    CBizDialog::reject();
}
