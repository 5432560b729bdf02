/*
 * Builds and checks the dialog that copies one or several shared folders under a chosen
 * destination. The constructor lays out the source, the inherited folder tree and its controls, a
 * name field used only for a single folder, and the footer. On OK, Validate checks each folder's
 * placement, then the single name, then name clashes under the destination, and finally asks for
 * confirmation. The constructor keeps the folder ids and the GUI system, and both Validate and
 * newName read them again.
 */
#include "SharedFolderCopyDialog.h"

#include "DialogFields.h"
#include "FolderFields.h"

#include "app/SharedGuiSystem.h"
#include "core/BizFormat.h"
#include "core/Messages.h"
#include "folders/SharedWorkspaceManager.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr int kDuplicate = 18335;
constexpr int kConfirm = 18372; // "「%s」を%s\r\n「%s」の下に\r\nコピーします。よろしいですか？"

// Looks a folder up by id in the given list. An unknown id gives an empty string rather than a
// failure, so callers can show the result directly.
QString NameOf(const CWorkspaceList &list, qint32 id)
{
    const CWorkspaceRecord *folder = list.FindById(id);
    return folder ? folder->name : QString();
}

} // namespace

CSharedFolderCopyDialog::CSharedFolderCopyDialog(CSharedGuiSystem &gui,
                                                 const QList<qint32> &folderIds, qint32 current,
                                                 QWidget *parent)
    : CHasFolderSelectDialog(
        TemplateId, QStringLiteral("sharedFolderCopyDialog"), DialogFolders(gui), current,
        SFolderOptions{{}, false, true, QStringLiteral("コピー先フォルダを開く")}, parent)
    , m_gui(gui)
    , m_folderIds(folderIds)
{
    using namespace DialogFields;
    // With exactly one folder the dialog shows that folder's name and offers a new name; otherwise
    // it shows a count, e.g. three ids give "3件".
    const bool one = folderIds.size() == 1;
    const QString source = one ? NameOf(folders(), folderIds.first())
                               : BizFormat(QStringLiteral("%d件"), {int(folderIds.size())});
    auto *grid = new QGridLayout(this);
    QLineEdit *shown = ReadOnlyField(this, SourceId, source, QStringLiteral("元のフォルダ"));
    grid->addWidget(Label(this, QStringLiteral("元のフォルダ:"), shown), 0, 0);
    grid->addWidget(shown, 0, 1);
    grid->addWidget(Label(this, QStringLiteral("コピー先フォルダ:"), folderTree()), 1, 0);
    grid->addWidget(folderField(), 1, 1);
    grid->addWidget(showAllBox(), 2, 1);
    m_newName
        = Field(this, NewNameId, QStringLiteral("コピー後の名前"), QStringLiteral("<フォルダ名>"));
    // For one folder the copy's name starts as the source name, so OK without editing proposes the
    // same name. For several folders the field is left empty and hidden.
    m_newName->setText(one ? source : QString());
    QLabel *newNameLabel = Label(this, QStringLiteral("コピー後の名前:"), m_newName);
    grid->addWidget(newNameLabel, 3, 0);
    grid->addWidget(m_newName, 3, 1);
    // Several folders keep their names.
    newNameLabel->setVisible(one);
    m_newName->setVisible(one);
    grid->addWidget(openTargetBox(), 4, 1);
    grid->addWidget(Hint(this, HintId,
                         QStringLiteral("\n「コピー先フォルダ」を選択し、「コピー後の名前」を入力し"
                                        "てください。※既にあるフォルダと同じ名前は使用できませ"
                                        "ん。")),
                    5, 0, 1, 2);
    grid->addLayout(Footer(this, QStringLiteral("コピー")), 6, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    SetDesignedSize(QSize(300, 150), false);
    // Focus starts on the destination tree, which is the first thing the hint asks the user to
    // pick.
    folderTree()->setFocus();
}

CSharedFolderCopyDialog::~CSharedFolderCopyDialog() = default;

QString CSharedFolderCopyDialog::newName() const
{
    // For several folders the hidden field is ignored and each copy keeps its own name, which
    // Validate also assumes.
    return m_folderIds.size() == 1 ? m_newName->text().trimmed() : QString();
}

bool CSharedFolderCopyDialog::Validate()
{
    // Checks stop at the first failure and return focus to the control to correct. They run in
    // this order: placement per folder (the third argument true marks a copy), the single name's
    // own rules, name clashes under the destination, then the confirmation.
    const qint32 destination = chosenFolderId();
    for (qint32 id : m_folderIds) {
        if (!m_gui.CheckFolderPlacement(id, destination, true)) {
            folderTree()->setFocus();
            return false;
        }
    }
    const bool one = m_folderIds.size() == 1;
    if (one
        && !SFolderFields::CheckNameField(m_newName, QStringLiteral("コピー後の名前"),
                                          DialogUser(m_gui)))
        return false;
    for (qint32 id : m_folderIds) {
        // One folder is checked under its new name and several under their existing names, since
        // that is what each copy will be called.
        const QString name = one ? newName() : NameOf(folders(), id);
        if (folders().ChildByName(destination, name)) {
            ShowErrorMessage(kDuplicate, name);
            (one ? static_cast<QWidget *>(m_newName) : folderTree())->setFocus();
            return false;
        }
    }
    // The count text is empty for one folder. For several, the message names the first folder and
    // adds the count, e.g. "5件".
    const QString count
        = one ? QString() : BizFormat(QStringLiteral("%d件"), {int(m_folderIds.size())});
    // Only Yes validates. Any other answer returns false and leaves the dialog open.
    return AskYesNo(kConfirm, NameOf(folders(), m_folderIds.first()), count,
                    m_gui.PathText(destination))
           == IDYES;
}
