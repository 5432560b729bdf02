/*
 * Builds and checks the dialog that moves one or several shared folders under a chosen
 * destination. The constructor lays out the source, the inherited folder tree and its controls,
 * and a hint whose wording depends on the signed-in user's file-move right. On OK, Validate checks
 * each folder's placement and then asks for confirmation. The constructor keeps the folder ids and
 * the GUI system for Validate.
 */
#include "SharedFolderMoveDialog.h"

#include "DialogFields.h"
#include "FolderFields.h"

#include "account/UserRecord.h"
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

constexpr int kConfirm = 18238; // "「%s」を\r\n「%s」の下に\r\n移動します。よろしいですか？"

} // namespace

CSharedFolderMoveDialog::CSharedFolderMoveDialog(CSharedGuiSystem &gui,
                                                 const QList<qint32> &folderIds, qint32 current,
                                                 QWidget *parent)
    : CHasFolderSelectDialog(
        TemplateId, QStringLiteral("sharedFolderMoveDialog"), DialogFolders(gui), current,
        SFolderOptions{{}, false, true, QStringLiteral("移動先フォルダを開く")}, parent)
    , m_gui(gui)
    , m_folderIds(folderIds)
{
    using namespace DialogFields;
    // first stays null for an empty list or for an id that is not found. Both cases fall back to
    // showing the count, e.g. "0件".
    const CWorkspaceRecord *first
        = folderIds.isEmpty() ? nullptr : folders().FindById(folderIds.first());
    const QString source = folderIds.size() == 1 && first
                               ? first->name
                               : BizFormat(QStringLiteral("%d件"), {int(folderIds.size())});
    auto *grid = new QGridLayout(this);
    QLineEdit *shown = ReadOnlyField(this, SourceId, source, QStringLiteral("移動元フォルダ"));
    grid->addWidget(Label(this, QStringLiteral("移動元フォルダ:"), shown), 0, 0);
    grid->addWidget(shown, 0, 1);
    grid->addWidget(Label(this, QStringLiteral("移動先フォルダ:"), folderTree()), 1, 0);
    grid->addWidget(folderField(), 1, 1);
    grid->addWidget(showAllBox(), 2, 1);
    grid->addWidget(openTargetBox(), 3, 1);
    // A folder that holds files moves only with the right to move them.
    const CUserRecord &user = DialogUser(gui);
    // Only the first folder decides which right applies: a DataBox folder uses the DataBox move
    // right, and any other folder uses the plain file-move right. Without that right the hint adds
    // a warning that folders holding files cannot be moved.
    const bool fileMoveRight
        = first && first->isDataBox ? user.privFileMoveDataBox : user.privFileMove;
    QString hint = QStringLiteral("\n「移動先フォルダ」を選択してください。");
    if (!fileMoveRight)
        hint += QStringLiteral(" ※ファイルを含むフォルダは移動できません。");
    hint += QStringLiteral(" ※編集中のファイルがある場合は移動できません。");
    grid->addWidget(Hint(this, HintId, hint), 4, 0, 1, 2);
    grid->addLayout(Footer(this, QStringLiteral("移動")), 5, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    SetDesignedSize(QSize(300, 120), false);
    folderTree()->setFocus();
}

CSharedFolderMoveDialog::~CSharedFolderMoveDialog() = default;

bool CSharedFolderMoveDialog::Validate()
{
    // Each folder's placement is checked against the destination, with the third argument false
    // marking a move. The first refusal returns focus to the tree and keeps the dialog open.
    const qint32 destination = chosenFolderId();
    for (qint32 id : m_folderIds) {
        if (!m_gui.CheckFolderPlacement(id, destination, false)) {
            folderTree()->setFocus();
            return false;
        }
    }
    // The folder record is looked up again rather than kept, so the confirmation uses the name the
    // list holds when OK is pressed.
    const CWorkspaceRecord *first
        = m_folderIds.isEmpty() ? nullptr : folders().FindById(m_folderIds.first());
    const QString what = m_folderIds.size() == 1 && first
                             ? first->name
                             : BizFormat(QStringLiteral("%d件"), {int(m_folderIds.size())});
    // Only Yes lets the move proceed; any other answer keeps the dialog open.
    return AskYesNo(kConfirm, what, m_gui.PathText(destination)) == IDYES;
}
