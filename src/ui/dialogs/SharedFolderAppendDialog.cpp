/*
 * Collects a new folder's parent, name, colour and comment, which the caller reads through the
 * getters after accept. SFolderFields::Make, given the dialog's user, supplies the name, colour,
 * comment and comment-count widgets; the base's folder tree supplies the parent. Validate runs the
 * shared name-field check, then the parent's depth limit, then a lookup for a child with the same
 * name in that parent. It stops at the first failure and puts focus on the field to correct.
 */
#include "SharedFolderAppendDialog.h"

#include "DialogFields.h"
#include "FolderFields.h"

#include "account/UserRecord.h"
#include "app/SharedGuiSystem.h"
#include "core/Messages.h"
#include "folders/SharedWorkspaceManager.h"
#include "ui/toolkit/FolderColourCombo.h"
#include "ui/toolkit/LimitedTextEdit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr int kTooDeep = 18242;
constexpr int kDuplicate = 18334;

} // namespace

CSharedFolderAppendDialog::CSharedFolderAppendDialog(CSharedGuiSystem &gui, qint32 current,
                                                     bool dataBox, QWidget *parent)
    : CHasFolderSelectDialog(TemplateId, QStringLiteral("sharedFolderAppendDialog"),
                             DialogFolders(gui), current, SFolderOptions{{}, false, false, {}},
                             parent)
    , m_gui(gui)
    , m_dataBox(dataBox)
{
    using namespace DialogFields;
    // Made before the layout, because the grid places the widgets it returns.
    m_fields = SFolderFields::Make(this, DialogUser(gui), true, true);
    auto *grid = new QGridLayout(this);
    grid->addWidget(Label(this, QStringLiteral("親フォルダ:"), folderTree()), 0, 0);
    grid->addWidget(folderField(), 0, 1);
    grid->addWidget(Label(this, QStringLiteral("フォルダ名:"), m_fields.name), 1, 0);
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(m_fields.name, 1);
    nameRow->addWidget(Label(this, QStringLiteral("フォルダの色:"), m_fields.colour));
    nameRow->addWidget(m_fields.colour);
    grid->addLayout(nameRow, 1, 1);
    grid->addWidget(Label(this, QStringLiteral("フォルダコメント:"), m_fields.comment), 2, 0,
                    Qt::AlignTop);
    grid->addWidget(m_fields.comment, 2, 1);
    grid->addWidget(m_fields.commentInfo, 3, 1, Qt::AlignRight);
    grid->addWidget(
        Hint(this, HintId,
             QStringLiteral("\n「フォルダ名」を入力し、「フォルダの色」を選択してください。")),
        4, 0, 1, 2);
    grid->addLayout(Footer(this, QStringLiteral("OK")), 5, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(2, 1);
    SetDesignedSize(QSize(300, 160), false);
    m_fields.name->setFocus();
}

CSharedFolderAppendDialog::~CSharedFolderAppendDialog() = default;

int CSharedFolderAppendDialog::colourValue() const
{
    // The stored colour depends on whether the folder is a DataBox one, so the flag given to the
    // constructor is passed through.
    return m_fields.colour->StoredValue(m_dataBox);
}

QString CSharedFolderAppendDialog::comment() const
{
    // The comment is returned with CR LF line ends.
    return m_fields.comment->crlfText();
}

bool CSharedFolderAppendDialog::Validate()
{
    const CUserRecord &user = DialogUser(m_gui);
    if (!SFolderFields::CheckNameField(m_fields.name, QStringLiteral("フォルダ名"), user))
        return false;
    const CWorkspaceRecord *parentFolder = chosenFolder();
    // Refused when the parent's depth exceeds the user's limit minus one; e.g. with a limit of 5,
    // a parent of depth 5 is refused and one of depth 4 passes.
    if (user.maxFolderDepth - 1 < parentFolder->Depth()) {
        ShowErrorMessage(kTooDeep, user.maxFolderDepth);
        folderTree()->setFocus();
        return false;
    }
    // Looks for a child of the chosen parent with the trimmed name; on a hit the name is selected
    // so it can be retyped at once.
    if (folders().ChildByName(parentFolder->id, name())) {
        ShowErrorMessage(kDuplicate, name());
        m_fields.name->setFocus();
        m_fields.name->selectAll();
        return false;
    }
    return true;
}
