/*
 * Shows a file's name and transaction details for editing and hands the edited values back through
 * its getters after accept. The constructor fills the name, date, amount and counterparty widgets
 * from the record, then snapshots them into m_initial through Values(); isChanged compares a fresh
 * snapshot against it. OK with nothing changed closes as a cancel. Otherwise Validate checks a
 * changed name with the GUI system's file-name check and checks that a non-empty date parses,
 * before accept. Preview runs the supplied callback and leaves the dialog open, and closing any
 * other way asks kCancelAsk only when something changed.
 */
#include "SharedFileInfoEditDialog.h"

#include "DialogFields.h"

#include "app/SharedGuiSystem.h"
#include "core/Messages.h"
#include "files/FileRecord.h"
#include "ui/toolkit/DateTimeCtrl.h"
#include "ui/toolkit/EditAmount.h"
#include "ui/toolkit/ImageList.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr int kCancelAsk = 18381; // the changes are thrown away
constexpr int kNotADate = 90004;

// A section heading: a label owned by parent whose font is made bold.
QLabel *Heading(QWidget *parent, const QString &text)
{
    auto *label = new QLabel(text, parent);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

} // namespace

CSharedFileInfoEditDialog::CSharedFileInfoEditDialog(CSharedGuiSystem &gui,
                                                     const CSharedFileRecord &file,
                                                     std::function<void()> preview, QWidget *parent)
    : CBizDialog(TemplateId, parent)
    , m_gui(gui)
    , m_folderId(file.workspaceId)
    , m_oldName(file.FileName())
    , m_preview(std::move(preview))
{
    using namespace DialogFields;
    SetProfileSection(QStringLiteral("sharedFileInfoEditDialog"));
    auto *grid = new QGridLayout(this);
    grid->addWidget(Heading(this, QStringLiteral("■名前を変更")), 0, 0, 1, 3);
    QLineEdit *source = ReadOnlyField(this, SourceId, m_oldName, QStringLiteral("元のファイル"));
    grid->addWidget(Label(this, QStringLiteral("元のファイル:"), source), 1, 0);
    grid->addWidget(source, 1, 1, 1, 2);
    m_newName = Field(this, NewNameId, QStringLiteral("新しいファイル名"),
                      QStringLiteral("<ファイル名>"));
    m_newName->setText(m_oldName);
    grid->addWidget(Label(this, QStringLiteral("新しいファイル名:"), m_newName), 2, 0);
    grid->addWidget(m_newName, 2, 1, 1, 2);
    grid->addWidget(
        new QLabel(QStringLiteral("※既にあるファイルと同じ名前は使用できません。"), this), 3, 1, 1,
        2);

    grid->addWidget(Heading(this, QStringLiteral("■取引情報")), 4, 0, 1, 3);
    m_date = new CBizDateTimeCtrl(this);
    m_date->setObjectName(QString::number(DateId));
    m_date->SetMaxLength(10);
    m_date->SetCalendarIcon(BizIcon::Calendar);
    m_date->edit()->setAccessibleName(QStringLiteral("取引日"));
    // A file without a date carries the zero date.
    if (file.transactionDate.isValid() && !file.transactionDate.isZero())
        m_date->SetText(CBizDateTimeCtrl::FormatDate(file.transactionDate.ToQDateTime().date()));
    grid->addWidget(Label(this, QStringLiteral("取引日:"), m_date->edit()), 5, 0);
    grid->addWidget(m_date, 5, 1);
    QPushButton *previewButton = Button(this, PreviewId, QStringLiteral("プレビュー"));
    connect(previewButton, &QPushButton::clicked, this, [this] { OnCommand(PreviewId); });
    grid->addWidget(previewButton, 5, 2);
    // The amount field stays empty when the record marks the amount blank; otherwise it starts
    // with the stored integer as its raw text.
    m_amount = new CBizEditAmount(this);
    m_amount->setObjectName(QString::number(AmountId));
    m_amount->setAccessibleName(QStringLiteral("取引金額"));
    m_amount->setAlignment(Qt::AlignRight);
    if (!file.amountBlank)
        m_amount->SetRawText(QString::number(file.transactionAmount));
    grid->addWidget(Label(this, QStringLiteral("取引金額:"), m_amount), 6, 0);
    grid->addWidget(m_amount, 6, 1);
    m_counterparty = Field(this, CounterpartyId, QStringLiteral("取引先"));
    m_counterparty->setText(file.transactionName);
    grid->addWidget(Label(this, QStringLiteral("取引先:"), m_counterparty), 7, 0);
    grid->addWidget(m_counterparty, 7, 1, 1, 2);

    grid->addLayout(Footer(this, QStringLiteral("OK")), 8, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    SetDesignedSize(QSize(270, 150), false);
    // Taken only after every widget is filled, so the starting values compare as unchanged; taking
    // it earlier would make every opened dialog look changed.
    m_initial = Values();
    m_newName->setFocus();
}

CSharedFileInfoEditDialog::~CSharedFileInfoEditDialog() = default;

CSharedFileInfoEditDialog::SValues CSharedFileInfoEditDialog::Values() const
{
    // The date text is trimmed so surrounding spaces alone do not count as a change; the amount is
    // compared by its raw text, not its displayed form.
    return {m_newName->text(), m_date->text().trimmed(), m_amount->rawText(),
            m_counterparty->text()};
}

bool CSharedFileInfoEditDialog::isChanged() const
{
    // SValues uses the defaulted ==, so a difference in any one of the four strings counts as a
    // change.
    return !(Values() == m_initial);
}

QString CSharedFileInfoEditDialog::newName() const
{
    return m_newName->text();
}

CDateTimeValue CSharedFileInfoEditDialog::transactionDate() const
{
    // Text that ParseDate cannot turn into a valid date gives NullValue; otherwise only the year,
    // month and day are kept.
    const QDate date = CBizDateTimeCtrl::ParseDate(m_date->text());
    if (!date.isValid())
        return CDateTimeValue::NullValue();
    return CDateTimeValue::FromFields(date.year(), date.month(), date.day());
}

std::optional<qint64> CSharedFileInfoEditDialog::transactionAmount() const
{
    return m_amount->rawValue();
}

QString CSharedFileInfoEditDialog::counterparty() const
{
    return m_counterparty->text();
}

bool CSharedFileInfoEditDialog::Validate()
{
    // An unchanged name skips the check, since it is the file's own name in that folder; a changed
    // one is checked with the old name passed along.
    if (newName() != m_oldName
        && !m_gui.CheckFileName(m_folderId, nullptr, nullptr, newName(), true, {}, nullptr,
                                m_oldName)) {
        m_newName->setFocus();
        return false;
    }
    // An empty date is no date; a text that is not one is not sent as none.
    const QString dateText = m_date->text().trimmed();
    if (!dateText.isEmpty() && !CBizDateTimeCtrl::ParseDate(dateText).isValid()) {
        // A date text that is present but does not parse is refused here rather than being sent as
        // no date.
        ShowErrorMessage(kNotADate, QStringLiteral("取引日"));
        m_date->edit()->setFocus();
        return false;
    }
    return true;
}

void CSharedFileInfoEditDialog::OnCommand(int command)
{
    switch (command) {
    case PreviewId:
        if (m_preview)
            m_preview();
        return;
    case OkId:
        // Nothing changed: the base reject is called directly, so the discard question of this
        // class's reject is not asked.
        if (!isChanged()) {
            CBizDialog::reject();
            return;
        }
        if (Validate())
            accept();
        return;
    default:
        CBizDialog::OnCommand(command);
    }
}

void CSharedFileInfoEditDialog::reject()
{
    // Only Yes to kCancelAsk closes; any other answer keeps the dialog open with its edits.
    if (isChanged() && AskYesNo(kCancelAsk) != IDYES)
        return;
    CBizDialog::reject();
}
