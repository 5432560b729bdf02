/*
 * Builds the move and copy dialogs on the folder-select dialog base, which supplies the folder
 * tree, the chosen folder and the show-all and open-target boxes. Each constructor lays out the
 * source fields, the tree and a hint label. It then calls OnFolderChanged once, so the hint
 * matches the folder chosen at the start; as an override of the base, that method also rebuilds
 * the hint later. Validate runs the file names through the GUI system's name check for the chosen
 * destination, then asks for confirmation and returns true only on Yes. Both dialogs share the
 * helpers in the anonymous namespace.
 */
#include "SharedFileMoveDialog.h"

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

constexpr int kConfirmMove = 18238; // "「%s」を\r\n「%s」の下に\r\n移動します。よろしいですか？"
constexpr int kConfirmCopy
    = 18372; // "「%s」を%s\r\n「%s」の下に\r\nコピーします。よろしいですか？"

const QString kOverwriteNote
    = QStringLiteral(" ※同名ファイルがある場合、そのファイルは上書きされます。");

// A single name is shown as it is; any other count goes through the %d件 format, e.g. three names
// give 3件.
QString NameOrCount(const QStringList &names)
{
    return names.size() == 1 ? names.first()
                             : BizFormat(QStringLiteral("%d件"), {int(names.size())});
}

// Files of the same name in the destination are replaced for a user with the overwrite right
// of its kind of folder.
bool OverwritesIn(const CWorkspaceRecord *destination, const CUserRecord &user)
{
    // With no chosen folder there is no overwrite note.
    if (!destination)
        return false;
    // A DataBox destination needs both the DataBox right and its own overwrite right; any other
    // folder needs only the general overwrite right.
    return destination->isDataBox ? user.privDataBox && user.privFileOverwriteDataBox
                                  : user.privFileOverwrite;
}

// Each name must be a name the destination may take.
bool CheckNames(CSharedGuiSystem &gui, qint32 destination, const QStringList &names)
{
    // Stops at the first name that fails, so later names are not checked.
    for (const QString &name : names) {
        if (!gui.CheckFileName(destination, nullptr, nullptr, name, true))
            return false;
    }
    return true;
}

} // namespace

// --- move ---

CSharedFileMoveDialog::CSharedFileMoveDialog(CSharedGuiSystem &gui, qint32 sourceFolderId,
                                             const QStringList &fileNames, qint32 current,
                                             QWidget *parent)
    : CHasFolderSelectDialog(
        TemplateId, QStringLiteral("sharedFileMoveDialog"), DialogFolders(gui), current,
        SFolderOptions{{}, false, true, QStringLiteral("移動先フォルダを開く")}, parent)
    , m_gui(gui)
    , m_fileNames(fileNames)
{
    using namespace DialogFields;
    auto *grid = new QGridLayout(this);
    // The source folder is used only to show its path here.
    QLineEdit *folder = ReadOnlyField(this, SourceFolderId, gui.PathText(sourceFolderId),
                                      QStringLiteral("元のフォルダ"));
    grid->addWidget(Label(this, QStringLiteral("元のフォルダ:"), folder), 0, 0);
    grid->addWidget(folder, 0, 1);
    QLineEdit *files
        = ReadOnlyField(this, SourceId, NameOrCount(fileNames), QStringLiteral("元ファイル"));
    grid->addWidget(Label(this, QStringLiteral("元ファイル:"), files), 1, 0);
    grid->addWidget(files, 1, 1);
    grid->addWidget(Label(this, QStringLiteral("移動先フォルダ:"), folderTree()), 2, 0);
    grid->addWidget(folderField(), 2, 1);
    grid->addWidget(showAllBox(), 3, 1);
    grid->addWidget(openTargetBox(), 4, 1);
    m_hint = Hint(this, HintId, QString());
    grid->addWidget(m_hint, 5, 0, 1, 2);
    grid->addLayout(Footer(this, QStringLiteral("移動")), 6, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    SetDesignedSize(QSize(300, 140), false);
    // Called once here so the hint and its overwrite note reflect the initially chosen folder.
    OnFolderChanged();
    folderTree()->setFocus();
}

CSharedFileMoveDialog::~CSharedFileMoveDialog() = default;

void CSharedFileMoveDialog::OnFolderChanged()
{
    // The leading newline is part of the hint text; the overwrite note is appended only when the
    // user's rights make same-name files be replaced.
    QString hint = QStringLiteral("\n「移動先フォルダ」を選択してください。");
    if (OverwritesIn(chosenFolder(), DialogUser(m_gui)))
        hint += kOverwriteNote;
    m_hint->setText(hint);
}

bool CSharedFileMoveDialog::Validate()
{
    const qint32 destination = chosenFolderId();
    // On a failed name the focus goes back to the tree, since a move can only be fixed by choosing
    // another destination.
    if (!CheckNames(m_gui, destination, m_fileNames)) {
        folderTree()->setFocus();
        return false;
    }
    // The confirmation receives the name or count and the destination path; any answer but Yes
    // makes Validate fail.
    return AskYesNo(kConfirmMove, NameOrCount(m_fileNames), m_gui.PathText(destination)) == IDYES;
}

// --- copy ---

CSharedFileCopyDialog::CSharedFileCopyDialog(CSharedGuiSystem &gui, const QStringList &fileNames,
                                             qint32 current, QWidget *parent)
    : CHasFolderSelectDialog(
        TemplateId, QStringLiteral("sharedFileCopyDialog"), DialogFolders(gui), current,
        SFolderOptions{{}, false, true, QStringLiteral("コピー先フォルダを開く")}, parent)
    , m_gui(gui)
    , m_fileNames(fileNames)
{
    using namespace DialogFields;
    // The name field applies only when exactly one file is copied.
    const bool one = fileNames.size() == 1;
    auto *grid = new QGridLayout(this);
    QLineEdit *files
        = ReadOnlyField(this, SourceId, NameOrCount(fileNames), QStringLiteral("元のファイル"));
    grid->addWidget(Label(this, QStringLiteral("元のファイル:"), files), 0, 0);
    grid->addWidget(files, 0, 1);
    grid->addWidget(Label(this, QStringLiteral("コピー先フォルダ:"), folderTree()), 1, 0);
    grid->addWidget(folderField(), 1, 1);
    grid->addWidget(showAllBox(), 2, 1);
    m_newName
        = Field(this, NewNameId, QStringLiteral("コピー後の名前"), QStringLiteral("<ファイル名>"));
    // With several files the field starts empty and, below, is hidden along with its label.
    m_newName->setText(one ? fileNames.first() : QString());
    QLabel *newNameLabel = Label(this, QStringLiteral("コピー後の名前:"), m_newName);
    grid->addWidget(newNameLabel, 3, 0);
    grid->addWidget(m_newName, 3, 1);
    // Several files keep their names.
    newNameLabel->setVisible(one);
    m_newName->setVisible(one);
    grid->addWidget(openTargetBox(), 4, 1);
    m_hint = Hint(this, HintId, QString());
    grid->addWidget(m_hint, 5, 0, 1, 2);
    grid->addLayout(Footer(this, QStringLiteral("コピー")), 6, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    SetDesignedSize(QSize(300, 140), false);
    OnFolderChanged();
    folderTree()->setFocus();
}

CSharedFileCopyDialog::~CSharedFileCopyDialog() = default;

QString CSharedFileCopyDialog::newName() const
{
    // With several files the result is empty even if the hidden field holds text.
    return m_fileNames.size() == 1 ? m_newName->text() : QString();
}

void CSharedFileCopyDialog::OnFolderChanged()
{
    QString hint = m_fileNames.size() == 1
                       ? QStringLiteral("\n「コピー先フォルダ」を選択し、「コピー後の名前」を入力し"
                                        "てください。")
                       : QStringLiteral("\n「コピー先フォルダ」を選択してください。");
    if (OverwritesIn(chosenFolder(), DialogUser(m_gui)))
        hint += kOverwriteNote;
    m_hint->setText(hint);
}

bool CSharedFileCopyDialog::Validate()
{
    // The copy confirmation takes three arguments; the middle one is passed empty, so only the
    // name or count and the destination path fill it.
    const qint32 destination = chosenFolderId();
    const bool one = m_fileNames.size() == 1;
    // One file checks only the name typed for the copy, and focus goes to that field on failure;
    // several files check their own names, which they keep, and focus goes to the tree.
    if (!CheckNames(m_gui, destination, one ? QStringList{newName()} : m_fileNames)) {
        (one ? static_cast<QWidget *>(m_newName) : folderTree())->setFocus();
        return false;
    }
    // A copy is asked about as a copy, not with the move's question.
    return AskYesNo(kConfirmCopy, NameOrCount(m_fileNames), QString(), m_gui.PathText(destination))
           == IDYES;
}
