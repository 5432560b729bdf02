/*
 * Lets the user enter a new name for one file in a folder and returns it through newName after
 * accept. The new-name field starts with the old name, its base part selected. OK with an
 * unchanged name rejects; otherwise the GUI system's file-name check runs for the folder with the
 * old name passed along, and the dialog accepts only when that check passes.
 */
#include "SharedFileRenameDialog.h"

#include "DialogFields.h"

#include "app/SharedGuiSystem.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

CSharedFileRenameDialog::CSharedFileRenameDialog(CSharedGuiSystem &gui, qint32 folderId,
                                                 const QString &fileName, QWidget *parent)
    : CBizDialog(TemplateId, parent)
    , m_gui(gui)
    , m_folderId(folderId)
    , m_oldName(fileName)
{
    using namespace DialogFields;
    SetProfileSection(QStringLiteral("sharedFileRenameDialog"));
    auto *grid = new QGridLayout(this);
    QLineEdit *source = ReadOnlyField(this, SourceId, fileName, QStringLiteral("元のファイル"));
    grid->addWidget(Label(this, QStringLiteral("元のファイル:"), source), 0, 0);
    grid->addWidget(source, 0, 1);
    m_newName = Field(this, NewNameId, QStringLiteral("新しいファイル名"),
                      QStringLiteral("<ファイル名>"));
    m_newName->setText(fileName);
    grid->addWidget(Label(this, QStringLiteral("新しいファイル名:"), m_newName), 1, 0);
    grid->addWidget(m_newName, 1, 1);
    grid->addWidget(Hint(this, HintId,
                         QStringLiteral("\n「新しいファイル名」を入力してください。※既にあるファイ"
                                        "ルと同じ名前は使用できません。")),
                    2, 0, 1, 2);
    grid->addLayout(Footer(this, QStringLiteral("OK")), 3, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    SetDesignedSize(QSize(260, 80), false);
    m_newName->setFocus();
    // The name without its extension is what is usually changed.
    const QString base = QFileInfo(fileName).completeBaseName();
    // completeBaseName keeps everything before the last dot, e.g. report.v2.pdf selects report.v2,
    // nine characters; a name with an empty base, such as .profile, selects the whole name.
    m_newName->setSelection(0, int(base.isEmpty() ? fileName.size() : base.size()));
}

CSharedFileRenameDialog::~CSharedFileRenameDialog() = default;

QString CSharedFileRenameDialog::newName() const
{
    return m_newName->text();
}

void CSharedFileRenameDialog::OnCommand(int command)
{
    // Every command other than OK keeps the base handling.
    if (command != OkId) {
        CBizDialog::OnCommand(command);
        return;
    }
    if (!nameChanged()) {
        reject(); // nothing to change
        return;
    }
    // A failed check leaves the dialog open with focus on the name for another try.
    if (!m_gui.CheckFileName(m_folderId, nullptr, nullptr, newName(), true, {}, nullptr,
                             m_oldName)) {
        m_newName->setFocus();
        return;
    }
    accept();
}
