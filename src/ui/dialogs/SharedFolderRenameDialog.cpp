/*
 * Builds and checks the dialog that renames one shared folder and edits its colour and comment.
 * The constructor copies the folder's id, parent id, name and DataBox flag, so later checks do not
 * read the record again. It then lays out the folder fields made by SFolderFields::Make and fills
 * them from the record. OnCommand routes OK through Validate, and the caller reads the results
 * through the accessors.
 */
#include "SharedFolderRenameDialog.h"

#include "DialogFields.h"

#include "account/UserRecord.h"
#include "app/SharedGuiSystem.h"
#include "core/Messages.h"
#include "folders/SharedWorkspaceManager.h"
#include "ui/toolkit/FolderColourCombo.h"
#include "ui/toolkit/LimitedTextEdit.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr int kDuplicate = 18335;

} // namespace

CSharedFolderRenameDialog::CSharedFolderRenameDialog(CSharedGuiSystem &gui,
                                                     const CWorkspaceRecord &folder,
                                                     QWidget *parent)
    : CBizDialog(TemplateId, parent)
    , m_gui(gui)
    , m_folderId(folder.id)
    , m_parentId(folder.ParentId())
    , m_oldName(folder.name)
    , m_dataBox(folder.isDataBox)
{
    using namespace DialogFields;
    SetProfileSection(QStringLiteral("sharedFolderRenameDialog"));
    // The name, colour and comment widgets come from one helper; the layout below only places
    // them.
    m_fields = SFolderFields::Make(this, DialogUser(gui), true, true);
    auto *grid = new QGridLayout(this);
    QLineEdit *shown
        = ReadOnlyField(this, FolderId, folder.DisplayPath(), QStringLiteral("元のフォルダ"));
    grid->addWidget(Label(this, QStringLiteral("元のフォルダ:"), shown), 0, 0);
    grid->addWidget(shown, 0, 1);
    grid->addWidget(Label(this, QStringLiteral("フォルダ名:"), m_fields.name), 1, 0);
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(m_fields.name, 1);
    nameRow->addWidget(Label(this, QStringLiteral("フォルダの色:"), m_fields.colour));
    nameRow->addWidget(m_fields.colour);
    grid->addLayout(nameRow, 1, 1);
    m_applyBelow = new QCheckBox(QStringLiteral("このフォルダ以下にも適用する"), this);
    m_applyBelow->setObjectName(QString::number(ApplyBelowId));
    m_applyBelow->setAccessibleName(m_applyBelow->text());
    grid->addWidget(m_applyBelow, 2, 1, Qt::AlignRight);
    grid->addWidget(Label(this, QStringLiteral("フォルダコメント:"), m_fields.comment), 3, 0,
                    Qt::AlignTop);
    grid->addWidget(m_fields.comment, 3, 1);
    grid->addWidget(m_fields.commentInfo, 4, 1, Qt::AlignRight);
    grid->addWidget(
        Hint(this, HintId,
             QStringLiteral(
                 "\n「フォルダ名」「フォルダの色」または「フォルダコメント」を変更してくだ"
                 "さい。※編集中のファイルを含む場合は、フォルダ名を変更できません。")),
        5, 0, 1, 2);
    grid->addLayout(Footer(this, QStringLiteral("OK")), 6, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(3, 1);

    // Values are filled only after every widget is placed. The comment goes through SetCrlfText,
    // so its CR LF breaks match what crlfText later returns.
    m_fields.name->setText(folder.name);
    m_fields.colour->SetStoredValue(folder.folderStyle);
    m_fields.comment->SetCrlfText(folder.comment);
    SetDesignedSize(QSize(300, 170), false);
    // Focus plus a full selection on the name lets the user type a new name straight away.
    m_fields.name->setFocus();
    m_fields.name->selectAll();
}

CSharedFolderRenameDialog::~CSharedFolderRenameDialog() = default;

bool CSharedFolderRenameDialog::nameChanged() const
{
    // Compares the trimmed name exactly with the name captured at construction, so a change of
    // letter case alone counts as a change.
    return name() != m_oldName;
}

int CSharedFolderRenameDialog::colourValue() const
{
    // Uses the DataBox flag captured at construction to map the shown colour back to the stored
    // value.
    return m_fields.colour->StoredValue(m_dataBox);
}

QString CSharedFolderRenameDialog::comment() const
{
    return m_fields.comment->crlfText();
}

bool CSharedFolderRenameDialog::applyBelow() const
{
    return m_applyBelow->isChecked();
}

bool CSharedFolderRenameDialog::Validate()
{
    const CUserRecord &user = DialogUser(m_gui);
    // The name's own rules are checked even when the name is unchanged, so an existing name that
    // fails them blocks OK.
    if (!SFolderFields::CheckNameField(m_fields.name, QStringLiteral("フォルダ名"), user))
        return false;
    // An unchanged name needs no sibling lookup, so changes to only colour or comment pass here.
    if (!nameChanged())
        return true;
    // Without a workspace manager the duplicate check is skipped and the name is accepted.
    const CSharedWorkspaceManager *folders = m_gui.sharedWorkspaces();
    const CWorkspaceRecord *same
        = folders ? folders->list().ChildByName(m_parentId, name()) : nullptr;
    // The folder itself under another letter case is no other folder.
    if (same && same->id != m_folderId) {
        ShowErrorMessage(kDuplicate, name());
        m_fields.name->setFocus();
        m_fields.name->selectAll();
        return false;
    }
    return true;
}

void CSharedFolderRenameDialog::OnCommand(int command)
{
    // OK closes the dialog only after Validate passes. A failed check has already shown its
    // message and moved focus, so the dialog simply stays open. Other commands, such as Cancel, go
    // to the base class.
    if (command == OkId) {
        if (Validate())
            accept();
        return;
    }
    CBizDialog::OnCommand(command);
}
