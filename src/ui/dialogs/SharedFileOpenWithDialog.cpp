/*
 * Shows a folder, a file and a list of programs in one of two steps. In Choose the user picks a
 * program and the dialog returns its row; in SendAfter the list is shown disabled and the button
 * sends. The step selects the template id, the button labels, the hint and where focus starts. The
 * OK command accepts in Choose only when a row is selected, storing it in m_chosen; in SendAfter
 * it runs m_send when one is set and accepts only if that returns true. Row changes ask for a
 * command-state refresh, and UpdateCommandStates then enables OK.
 */
#include "SharedFileOpenWithDialog.h"

#include "DialogFields.h"

#include "ui/toolkit/ImageList.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

using DialogFields::Label;
using DialogFields::ReadOnlyField;

CSharedFileOpenWithDialog::CSharedFileOpenWithDialog(EStep step, const QString &folderPath,
                                                     const QString &fileName,
                                                     const QList<SAppChoice> &choices,
                                                     int preselected, QWidget *parent)
    : CBizDialog(step == EStep::Choose ? ChooseCommand : SendAfterCommand, parent)
    , m_step(step)
    , m_choices(choices)
{
    const bool choose = step == EStep::Choose;
    auto *grid = new QGridLayout(this);
    m_folder = ReadOnlyField(this, FolderId, folderPath, QStringLiteral("フォルダ名"));
    grid->addWidget(Label(this, QStringLiteral("フォルダ名:"), m_folder), 0, 0);
    grid->addWidget(m_folder, 0, 1);
    auto *file = ReadOnlyField(this, FileId, fileName, QStringLiteral("ファイル名"));
    grid->addWidget(Label(this, QStringLiteral("ファイル名:"), file), 1, 0);
    grid->addWidget(file, 1, 1);
    auto *copy = new QPushButton(QStringLiteral("↑フォルダ名をコピー(&C)"), this);
    copy->setObjectName(QString::number(CopyFolderId));
    copy->setAccessibleName(QStringLiteral("↑フォルダ名をコピー"));
    copy->setAutoDefault(false);
    connect(copy, &QPushButton::clicked, this, [this] { OnCommand(CopyFolderId); });
    grid->addWidget(copy, 2, 1, Qt::AlignLeft);

    m_programs = new QListWidget(this);
    m_programs->setObjectName(QString::number(ProgramsId));
    m_programs->setAccessibleName(QStringLiteral("プログラム"));
    // Each choice becomes one row in list order, so a row index maps back into m_choices; a choice
    // with no app name shows its desktop id, and its path is the tooltip.
    for (const SAppChoice &choice : m_choices) {
        auto *item = new QListWidgetItem(
            CBizImageList::Instance().FileTypeIcon(choice.extension),
            choice.appName.isEmpty() ? choice.desktopId : choice.appName, m_programs);
        item->setToolTip(choice.appPath);
    }
    // An out-of-range preselection, -1 included, leaves no row current, so in Choose the OK button
    // starts disabled.
    if (preselected >= 0 && preselected < m_programs->count())
        m_programs->setCurrentRow(preselected);
    // After the start the program is shown, not chosen again.
    m_programs->setEnabled(choose);
    grid->addWidget(Label(this, QStringLiteral("プログラム:"), m_programs), 3, 0, Qt::AlignTop);
    grid->addWidget(m_programs, 3, 1);
    // A row change only asks for a state refresh; UpdateCommandStates does the enabling.
    connect(m_programs, &QListWidget::currentRowChanged, this, [this] { RequestCommandStates(); });
    // A double-click acts as OK, so in Choose it accepts with the clicked row current.
    connect(m_programs, &QListWidget::itemDoubleClicked, this, [this] { OnCommand(OkId); });

    auto *hint
        = new QLabel(choose ? QStringLiteral("\nプログラムを選択し、［開く］を押してください。")
                            : QStringLiteral("\n開いたプログラムを終了し、［送信］してください。"),
                     this);
    hint->setObjectName(QString::number(HintId));
    hint->setWordWrap(true);
    grid->addWidget(hint, 4, 0, 1, 2);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_ok = new QPushButton(choose ? QStringLiteral("開く(&R)") : QStringLiteral("送信(&C)"), this);
    m_ok->setObjectName(QString::number(OkId));
    m_ok->setAccessibleName(choose ? QStringLiteral("開く") : QStringLiteral("送信"));
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, [this] { OnCommand(OkId); });
    auto *cancel
        = new QPushButton(choose ? QStringLiteral("キャンセル") : QStringLiteral("閉じる"), this);
    cancel->setObjectName(QString::number(CancelId));
    cancel->setAccessibleName(cancel->text());
    cancel->setAutoDefault(false);
    // Cancel goes to reject directly instead of through OnCommand.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 5, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(3, 1);

    // Focus then starts on the list when choosing and on the send button afterwards.
    SetDesignedSize(QSize(250, 170), false);
    (choose ? static_cast<QWidget *>(m_programs) : m_ok)->setFocus();
    // Applies the initial enabled state, e.g. a Choose dialog with no preselected row starts with
    // 開く disabled.
    RequestCommandStates();
}

CSharedFileOpenWithDialog::~CSharedFileOpenWithDialog() = default;

void CSharedFileOpenWithDialog::UpdateCommandStates()
{
    // SendAfter always enables the button; Choose needs a current row, and currentRow is -1 when
    // there is none.
    m_ok->setEnabled(m_step == EStep::SendAfter || m_programs->currentRow() >= 0);
}

void CSharedFileOpenWithDialog::OnCommand(int command)
{
    switch (command) {
    case CopyFolderId:
        // Puts the shown folder path on the system clipboard; the dialog stays open.
        QGuiApplication::clipboard()->setText(m_folder->text());
        return;
    case OkId:
        if (m_step == EStep::Choose) {
            // m_chosen is -1 when nothing is selected, and the dialog then stays open.
            m_chosen = m_programs->currentRow();
            if (m_chosen >= 0)
                accept();
            return;
        }
        // With no send callback the step just accepts; with one, a false return keeps the dialog
        // open.
        if (!m_send || m_send())
            accept();
        return;
    default:
        CBizDialog::OnCommand(command);
    }
}
