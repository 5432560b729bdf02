// The changes of the office's folders and files from the online window, as a user works them:
// the folder dialogs (create, rename and recolour, move, copy) with their checks in order,
// the deletes with their questions, the file dialogs (move, rename, copy, name and
// transaction information), what the service's refusals leave of the cache, and the
// commands' enabling.

#include "MainWindowFixture.h"

#include "core/Messages.h"
#include "files/LocalFileManager.h"
#include "files/SharedFileManager.h"
#include "folders/LocalWorkspaceManager.h"
#include "folders/SharedWorkspaceManager.h"
#include "store/IdPath.h"
#include "ui/dialogs/SharedFileInfoEditDialog.h"
#include "ui/dialogs/SharedFileMoveDialog.h"
#include "ui/dialogs/SharedFileRenameDialog.h"
#include "ui/dialogs/SharedFolderAppendDialog.h"
#include "ui/dialogs/SharedFolderCopyDialog.h"
#include "ui/dialogs/SharedFolderMoveDialog.h"
#include "ui/dialogs/SharedFolderRenameDialog.h"
#include "ui/main/FileListColumns.h"
#include "ui/toolkit/DateTimeCtrl.h"
#include "ui/toolkit/EditAmount.h"
#include "ui/toolkit/FolderColourCombo.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>

namespace {

using W = CSharedFileListDialog;
using FolderDialog = CHasFolderSelectDialog;

// The folder path most tests open, with its children 01月, 02月 and 03月 built by appending to it.
const QString kYear = QStringLiteral("経理/2024");

class ChangeCommandsTest : public MainWindowTest
{
protected:
    // The id the test server gives the folder at this path; the tests read a negative id as no
    // such folder and a positive one as present.
    qint32 Folder(const QString &path) const { return server->folderId(path); }
    // Changes the signed-in user on the service and signs in again (the record is read then).
    void SetUser(const QList<QPair<QString, QString>> &values)
    {
        QList<QPair<QString, QString>> params{
            {QStringLiteral("loginId"), QStringLiteral("yamada")}};
        params += values;
        server->hook(QStringLiteral("user"), params);
        SignIn(QStringLiteral("yamada"));
    }
    bool FileExists(const QString &folder, const QString &name) const
    {
        // A status of 200 from the server's file hook counts as present; the name is sent with a
        // leading slash, as the server expects for a path inside the folder.
        return server->hookStatus(QStringLiteral("file"), {{QStringLiteral("folderPath"), folder},
                                                           {QStringLiteral("path"), u'/' + name}})
               == 200;
    }

    // The dialog of type D the window opens next gets script (from its own event loop);
    // every other dialog is closed. The script leaves the dialog open only by mistake: it
    // is closed then.
    template<typename D>
    void OnDialog(std::function<void(D &)> script)
    {
        // Each call replaces the handler for every dialog shown later, so a second OnDialog in one
        // test replaces the first script.
        onOther = [script](QDialog &shown) {
            auto *dialog = dynamic_cast<D *>(&shown);
            if (!dialog) {
                // A dialog of any other type is rejected on the next turn of its event loop, so
                // nothing waits for it.
                QTimer::singleShot(0, &shown, [&shown] { shown.reject(); });
                return;
            }
            // The script is queued for when the dialog's own loop is running; if it leaves the
            // dialog visible, done(Rejected) is called through QDialog so the window's run can go
            // on.
            QTimer::singleShot(0, dialog, [dialog, script] {
                script(*dialog);
                if (dialog->isVisible())
                    static_cast<QDialog *>(dialog)->done(QDialog::Rejected);
            });
        };
    }
    // Types into a field as a user would: the field focused, then its text replaced.
    static void Type(QWidget *field, const QString &text)
    {
        // Focus comes first so the key clicks reach this field.
        field->setFocus();
        // Only a line edit is emptied first; any other field, such as a plain text edit, gets the
        // typed text added to what it holds.
        if (auto *edit = qobject_cast<QLineEdit *>(field)) {
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Delete);
        }
        QString ascii;
        for (const QChar ch : text) {
            // ASCII goes as key clicks and anything else as an input-method commit, since a key
            // click takes one char: "a/b" is three clicks and "月次" is two commit events.
            if (ch.unicode() < 0x80) {
                QTest::keyClick(field, char(ch.unicode()));
                continue;
            }
            QInputMethodEvent event;
            event.setCommitString(QString(ch));
            QCoreApplication::sendEvent(field, &event);
        }
    }
    static void Click(CBizDialog &dialog, int id)
    {
        // The ASSERT ends only this helper when no button has the id, and the id is printed.
        auto *button = dialog.controlAs<QAbstractButton>(id);
        ASSERT_NE(button, nullptr) << id;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Chooses the folder of the names path in a dialog's tree as a user would: the
    // drop-down opened, the item clicked.
    static void PickFolder(CHasFolderSelectDialog &dialog, const QString &path)
    {
        // The popup is opened and events processed before the model is walked, then one path
        // segment is matched per tree level starting at the root.
        CBizTreeComboBox *combo = dialog.folderTree();
        combo->showPopup();
        QCoreApplication::processEvents();
        QStandardItemModel *model = combo->itemModel();
        QModelIndex parent;
        for (const QString &name : path.split(u'/')) {
            QModelIndex found;
            // The loop does not stop at a match, so when several children share a name the last
            // one wins.
            for (int r = 0; r < model->rowCount(parent); ++r) {
                if (model->index(r, 0, parent).data().toString() == name)
                    found = model->index(r, 0, parent);
            }
            ASSERT_TRUE(found.isValid()) << name.toStdString();
            parent = found;
        }
        QTreeView *tree = combo->treeView();
        // Scrolling first keeps the item's rectangle inside the viewport, so the click lands on
        // it.
        tree->scrollTo(parent);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(parent).center());
        QCoreApplication::processEvents();
    }
    // The item texts of a dialog's tree, depth first.
    static QStringList TreeNames(CHasFolderSelectDialog &dialog)
    {
        QStringList names;
        const QStandardItemModel *model = dialog.folderTree()->itemModel();
        // Depth first: each item is followed at once by its children, e.g. "経理", "2024", "01月".
        std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
            for (int r = 0; r < model->rowCount(parent); ++r) {
                names << model->index(r, 0, parent).data().toString();
                walk(model->index(r, 0, parent));
            }
        };
        walk({});
        return names;
    }
    // The texts of a context menu, "-" for a separator, "(text)" when disabled.
    static QStringList MenuTexts(QMenu &menu)
    {
        QStringList out;
        // A disabled "移動" is listed as "(移動)".
        for (const QAction *action : menu.actions())
            out << (action->isSeparator() ? QStringLiteral("-")
                    : action->isEnabled() ? action->text()
                                          : u'(' + action->text() + u')');
        return out;
    }
    QStringList ContextMenu(W &w, const QStringList &rows)
    {
        QStringList seen;
        // The chooser only records the menu and returns no action, so nothing runs; it is cleared
        // after the key so later menus are not captured.
        w.SetMenuChooser([&](QMenu &menu) -> QAction * {
            seen = MenuTexts(menu);
            return nullptr;
        });
        SelectRows(w, rows);
        Key(w, w.list(), Qt::Key_Menu);
        w.SetMenuChooser({});
        return seen;
    }
    QString Message(int id) const { return LoadString(id); }
};

} // namespace

// --- folders -------------------------------------------------------------------------------

TEST_F(ChangeCommandsTest, CreateFolderChecksTheNameAndTheDuplicateThenCreates)
{
    const qint32 year = Folder(kYear);
    // Counts the openings of the dialog: the first covers the forbidden character and a good
    // create, the second the duplicate.
    int step = 0;
    OnDialog<CSharedFolderAppendDialog>([&](CSharedFolderAppendDialog &d) {
        EXPECT_TRUE(d.windowTitle().startsWith(QStringLiteral("VELQUOR - フォルダの作成")));
        EXPECT_EQ(d.parentId(), year) << "the folder shown is the parent";
        auto *name = d.controlAs<QLineEdit>(SFolderFields::NameId);
        if (step++ == 0) {
            Type(name, QStringLiteral("a/b"));
            Click(d, FolderDialog::OkId);
            // value(0) is empty when no message was shown, so a missing message fails here instead
            // of crashing.
            EXPECT_EQ(messages.value(0),
                      CSharedGuiSystem::FieldForbiddenText(QStringLiteral("フォルダ名"), true));
            Type(name, QStringLiteral("  Reports "));
            // The colour combo's index 3 is what the created folder's folderStyle is checked
            // against at the end.
            d.controlAs<CBizFolderColourCombo>(SFolderFields::ColourId)->setCurrentIndex(3);
            Type(d.controlAs<QPlainTextEdit>(SFolderFields::CommentId), QStringLiteral("月次"));
            EXPECT_EQ(d.controlAs<QLabel>(SFolderFields::CommentInfoId)->text(),
                      QStringLiteral("コメント(1行)"));
            Click(d, FolderDialog::OkId);
            // The dialog being closed means OK was accepted.
            EXPECT_FALSE(d.isVisible()) << messages.join(u'|').toStdString();
        } else {
            // The same name in other letter case is the same folder to the service.
            Type(name, QStringLiteral("REPORTS"));
            Click(d, FolderDialog::OkId);
            EXPECT_EQ(messages.last(), detail::ComposeMessage(18334, QStringLiteral("REPORTS")));
            EXPECT_TRUE(d.isVisible());
        }
    });
    Run([&](W &w) {
        ChooseFolder(w, kYear);
        // Ctrl+Shift+N opens the create dialog and is pressed once for each step.
        Key(w, w.list(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_GE(RowOf(w, QStringLiteral("Reports")), 0) << RowNames(w).join(u'|').toStdString();
        Key(w, w.list(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    });
    EXPECT_EQ(step, 2);
    const qint32 id = Folder(kYear + QStringLiteral("/Reports"));
    // The folder is found as "Reports", without the spaces that were typed around it.
    ASSERT_GT(id, 0) << "the name is sent trimmed";
    const CWorkspaceRecord *made = gui()->sharedWorkspaces()->list().FindById(id);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->folderStyle, 3);
    EXPECT_EQ(made->comment, QStringLiteral("月次"));
}

TEST_F(ChangeCommandsTest, CreateFolderRefusesAFolderDeeperThanTheLimit)
{
    // With a limit of 2, a new folder below 経理/2024 is refused and the message carries the limit.
    SetUser({{QStringLiteral("maxFolderDepth"), QStringLiteral("2")}});
    OnDialog<CSharedFolderAppendDialog>([&](CSharedFolderAppendDialog &d) {
        Type(d.controlAs<QLineEdit>(SFolderFields::NameId), QStringLiteral("深い"));
        Click(d, FolderDialog::OkId);
        EXPECT_EQ(messages.value(0), detail::ComposeMessage(18242, 2));
    });
    Run([&](W &w) {
        ChooseFolder(w, kYear);
        Key(w, w.list(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    });
    // The depth refusal is the only message, and no folder was made.
    EXPECT_EQ(messages.size(), 1) << messages.join(u'|').toStdString();
    EXPECT_LT(Folder(kYear + QStringLiteral("/深い")), 0);
}

TEST_F(ChangeCommandsTest, RenameAndRecolourAppliesTheColourBelow)
{
    // A limit of 5 leaves room for the child created under 01月.
    SetUser({{QStringLiteral("maxFolderDepth"), QStringLiteral("5")}});
    const qint32 january = Folder(kYear + QStringLiteral("/01月"));
    qint32 child = 0;
    // The child is made directly through the gui before the window runs, and its id goes into
    // child.
    ASSERT_TRUE(gui()->CreateFolderOp(january, QStringLiteral("請求"), 0, {}, false, &child));
    OnDialog<CSharedFolderRenameDialog>([&](CSharedFolderRenameDialog &d) {
        // The dialog opens with the folder's current name.
        EXPECT_EQ(d.controlAs<QLineEdit>(SFolderFields::NameId)->text(), QStringLiteral("01月"));
        Type(d.controlAs<QLineEdit>(SFolderFields::NameId), QStringLiteral("一月"));
        d.controlAs<CBizFolderColourCombo>(SFolderFields::ColourId)->setCurrentIndex(4);
        // With this box checked, colour 4 also reaches the child, as the last check shows.
        d.controlAs<QCheckBox>(CSharedFolderRenameDialog::ApplyBelowId)->setChecked(true);
        Click(d, CSharedFolderRenameDialog::OkId);
    });
    Run([&](W &w) {
        ChooseFolder(w, kYear);
        SelectRows(w, {QStringLiteral("01月")});
        Key(w, w.list(), Qt::Key_F2);
        EXPECT_GE(RowOf(w, QStringLiteral("一月")), 0) << RowNames(w).join(u'|').toStdString();
    });
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    // The rename keeps the folder's id.
    EXPECT_EQ(Folder(kYear + QStringLiteral("/一月")), january);
    const CWorkspaceList &list = gui()->sharedWorkspaces()->list();
    ASSERT_NE(list.FindById(child), nullptr);
    EXPECT_EQ(list.FindById(january)->folderStyle, 4);
    EXPECT_EQ(list.FindById(child)->folderStyle, 4) << "このフォルダ以下にも適用する";
}

TEST_F(ChangeCommandsTest, CopyIntoItsOwnSubfolderIsRefusedBeforeTheDepth)
{
    SetUser({{QStringLiteral("maxFolderDepth"), QStringLiteral("5")}});
    const qint32 january = Folder(kYear + QStringLiteral("/01月"));
    ASSERT_TRUE(gui()->CreateFolderOp(january, QStringLiteral("下"), 0, {}, false));
    // At this depth limit the copy would also be too deep: the place is told first.
    SetUser({{QStringLiteral("maxFolderDepth"), QStringLiteral("3")}});
    OnDialog<CSharedFolderCopyDialog>([&](CSharedFolderCopyDialog &d) {
        EXPECT_EQ(d.controlAs<QLineEdit>(CSharedFolderCopyDialog::SourceId)->text(),
                  QStringLiteral("01月"));
        PickFolder(d, QStringLiteral("経理/2024/01月/下"));
        Click(d, FolderDialog::OkId);
        EXPECT_EQ(messages.value(0),
                  QStringLiteral("移動するフォルダ自身の下へ、移動することはできません。"));
        // The refused dialog stays open.
        EXPECT_TRUE(d.isVisible());
    });
    Run([&](W &w) {
        ChooseFolder(w, kYear);
        w.SetMenuChooser(
            [](QMenu &menu) { return FindAction(menu, QStringLiteral("フォルダのみコピー")); });
        SelectRows(w, {QStringLiteral("01月")});
        Key(w, w.list(), Qt::Key_Menu);
    });
    // Only the own-subfolder message is shown; the depth one never comes.
    EXPECT_EQ(messages.size(), 1) << messages.join(u'|').toStdString();
}

TEST_F(ChangeCommandsTest, CopyFoldersOnlyMakesTheStructureUnderTheNewName)
{
    // The single queued answer is Yes to the copy's question.
    installation.answers = {IDYES};
    OnDialog<CSharedFolderCopyDialog>([&](CSharedFolderCopyDialog &d) {
        // With Show all checked, 2023, which is outside the current branch, appears in the tree.
        d.controlAs<QCheckBox>(FolderDialog::ShowAllId)->setChecked(true);
        PickFolder(d, QStringLiteral("経理/2023"));
        Type(d.controlAs<QLineEdit>(CSharedFolderCopyDialog::NewNameId), QStringLiteral("写し"));
        // Left unchecked, the window stays on kYear, as the check inside Run shows.
        d.controlAs<QCheckBox>(FolderDialog::OpenTargetId)->setChecked(false);
        Click(d, FolderDialog::OkId);
    });
    Run([&](W &w) {
        ChooseFolder(w, kYear);
        w.SetMenuChooser(
            [](QMenu &menu) { return FindAction(menu, QStringLiteral("フォルダのみコピー")); });
        SelectRows(w, {QStringLiteral("01月")});
        Key(w, w.list(), Qt::Key_Menu);
        EXPECT_EQ(w.currentFolderId(), Folder(kYear)) << "the copy's folder is not opened";
    });
    // The question is the only message, composed with the source name, an empty second part and
    // the destination.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.first(), detail::ComposeMessage(18372, QStringLiteral("01月"), QString(),
                                                       QStringLiteral("経理/2023")))
        << messages.first().toStdString();
    EXPECT_GT(Folder(QStringLiteral("経理/2023/写し")), 0);
}

TEST_F(ChangeCommandsTest, MoveFolderAsksFirstAndRefusesALocalPathOverTheLimit)
{
    // The destination's name makes the moved folder's new local path exactly 251 long.
    const qint32 january = Folder(kYear + QStringLiteral("/01月"));
    const qint32 older = Folder(QStringLiteral("経理/2023"));
    CLocalWorkspaceManager *mirror = gui()->sharedWorkspaces()->mirror();
    ASSERT_NE(mirror, nullptr);
    const CWorkspaceRecord *group
        = gui()->sharedWorkspaces()->FindById(Folder(QStringLiteral("経理")));
    const QString groupDir = mirror->LocalFolderPath(group);
    // Separator, 8, separator and the encoded 01月 name are added to the group's local path; if
    // that came to 100, longName would be 151 x's and the full path 251.
    const int fixed
        = int(groupDir.size() + 1 + 8 + 1 + EncodeIdName(january, QStringLiteral("01月")).size());
    const QString longName(251 - fixed, u'x');
    // The fixed part must be shorter than 251, or no name could reach it.
    ASSERT_GT(longName.size(), 0);
    // The server renames 2023 to the long name, and the sign-in reloads the folders so the tree
    // offers it.
    server->hook(QStringLiteral("folder/rename"),
                 {{QStringLiteral("folderPath"), QStringLiteral("経理/2023")},
                  {QStringLiteral("name"), longName}});
    SignIn(QStringLiteral("yamada"));
    // Counts the OK clicks, so the script is known to have run exactly once.
    int tries = 0;
    OnDialog<CSharedFolderMoveDialog>([&](CSharedFolderMoveDialog &d) {
        d.controlAs<QCheckBox>(FolderDialog::ShowAllId)->setChecked(true);
        PickFolder(d, QStringLiteral("経理/") + longName);
        Click(d, FolderDialog::OkId);
        ++tries;
        // No answers are queued, and the only message is the refusal naming the length of 251.
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages.first().contains(QStringLiteral("（251文字）")))
            << messages.first().toStdString();
        EXPECT_TRUE(messages.first().startsWith(LoadString(18240).left(1)));
        EXPECT_TRUE(d.isVisible());
    });
    Run([&](W &w) {
        ChooseFolder(w, kYear);
        SelectRows(w, {QStringLiteral("01月")});
        // Picks the menu action whose data is the folder-move command, or none when it is absent.
        w.SetMenuChooser([](QMenu &menu) {
            for (QAction *a : menu.actions())
                if (a->data().toInt() == W::MoveFolderCommand)
                    return a;
            return static_cast<QAction *>(nullptr);
        });
        Key(w, w.list(), Qt::Key_Menu);
    });
    EXPECT_EQ(tries, 1);
    // The folder is still under kYear with the same id.
    EXPECT_EQ(Folder(kYear + QStringLiteral("/01月")), january) << "nothing moved";

    // A destination of ordinary length: asked first, then moved; "No" would keep the dialog.
    server->hook(QStringLiteral("folder/rename"),
                 {{QStringLiteral("workspaceId"), QString::number(older)},
                  {QStringLiteral("name"), QStringLiteral("2023")}});
    SignIn(QStringLiteral("yamada"));
    messages.clear();
    // The first OK gets No, which keeps the dialog, and the second gets Yes, which moves the
    // folder.
    installation.answers = {IDNO, IDYES};
    int asked = 0;
    OnDialog<CSharedFolderMoveDialog>([&](CSharedFolderMoveDialog &d) {
        d.controlAs<QCheckBox>(FolderDialog::ShowAllId)->setChecked(true);
        PickFolder(d, QStringLiteral("経理/2023"));
        Click(d, FolderDialog::OkId);
        // Taken right after the first OK, so it counts only the question that No answered.
        asked = int(messages.size());
        EXPECT_TRUE(d.isVisible()) << "No keeps the dialog open";
        Click(d, FolderDialog::OkId);
    });
    Run([&](W &w) {
        ChooseFolder(w, kYear);
        w.SetMenuChooser([](QMenu &menu) {
            for (QAction *a : menu.actions())
                if (a->data().toInt() == W::MoveFolderCommand)
                    return a;
            return static_cast<QAction *>(nullptr);
        });
        SelectRows(w, {QStringLiteral("01月")});
        Key(w, w.list(), Qt::Key_Menu);
        // Open target is left as it was, so the window goes to the destination and shows the moved
        // folder there.
        EXPECT_EQ(w.currentFolderId(), older) << "移動先フォルダを開く";
        EXPECT_GE(RowOf(w, QStringLiteral("01月")), 0);
    });
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(messages.value(0),
              detail::ComposeMessage(18238, QStringLiteral("01月"), QStringLiteral("経理/2023")));
    EXPECT_EQ(Folder(QStringLiteral("経理/2023/01月")), january);
}

TEST_F(ChangeCommandsTest, DeleteFolderAsksByTheUsersRightToDeleteItsFiles)
{
    // Yes answers the delete question, and the message is checked after the run.
    installation.answers = {IDYES};
    Run([&](W &w) {
        ChooseFolder(w, kYear);
        SelectRows(w, {QStringLiteral("03月")});
        Key(w, w.list(), Qt::Key_Delete);
        EXPECT_LT(RowOf(w, QStringLiteral("03月")), 0);
    });
    EXPECT_EQ(messages.value(0), detail::ComposeMessage(18253, QStringLiteral("03月")));
    EXPECT_LT(Folder(kYear + QStringLiteral("/03月")), 0);

    // Without the right to delete files, the question changes to another message that names the
    // folder.
    SetUser({{QStringLiteral("privFileDelete"), QStringLiteral("0")}});
    messages.clear();
    installation.answers = {IDNO};
    Run([&](W &w) {
        ChooseFolder(w, kYear);
        SelectRows(w, {QStringLiteral("02月")});
        Key(w, w.list(), Qt::Key_Delete);
    });
    EXPECT_EQ(messages.value(0),
              detail::ComposeMessage(18252, QStringLiteral("02月"), QStringLiteral("フォルダ")));
    // With No, the folder is still there.
    EXPECT_GT(Folder(kYear + QStringLiteral("/02月")), 0) << "No deletes nothing";
}

TEST_F(ChangeCommandsTest, AFolderDeleteRefusedKeepsItsMirror)
{
    const qint32 march = Folder(kYear + QStringLiteral("/03月"));
    CLocalWorkspaceManager *mirror = gui()->sharedWorkspaces()->mirror();
    const QString dir = mirror->LocalFolderPath(gui()->sharedWorkspaces()->FindById(march));
    // The local mirror folder is made so it can be seen to survive the refused delete.
    ASSERT_TRUE(QDir().mkpath(dir));
    // The service answers the folder delete with fault 30013 and status 400.
    server->hook(QStringLiteral("fail"),
                 {{QStringLiteral("op"), QStringLiteral("workspace/delete")},
                  {QStringLiteral("mode"), QStringLiteral("fault")},
                  {QStringLiteral("code"), QStringLiteral("30013")},
                  {QStringLiteral("status"), QStringLiteral("400")}});
    installation.answers = {IDYES};
    Run([&](W &w) {
        ChooseFolder(w, kYear);
        SelectRows(w, {QStringLiteral("03月")});
        Key(w, w.list(), Qt::Key_Delete);
        EXPECT_GE(RowOf(w, QStringLiteral("03月")), 0);
    });
    // Two messages are shown, and the row, the folder and the mirror all remain.
    EXPECT_EQ(messages.size(), 2) << messages.join(u'|').toStdString();
    EXPECT_TRUE(QFileInfo(dir).isDir()) << "the mirror stays";
    EXPECT_EQ(Folder(kYear + QStringLiteral("/03月")), march);
}

// --- files ---------------------------------------------------------------------------------

TEST_F(ChangeCommandsTest, MoveFilesOpensTheDestinationWithThem)
{
    const QStringList names{QStringLiteral("仕訳帳.csv"), QStringLiteral("議事録_経理会議.txt"),
                            QStringLiteral("予算計画.xlsx")};
    installation.answers = {IDYES};
    OnDialog<CSharedFileMoveDialog>([&](CSharedFileMoveDialog &d) {
        // For several files, the source field shows their count.
        EXPECT_EQ(d.controlAs<QLineEdit>(CSharedFileMoveDialog::SourceId)->text(),
                  QStringLiteral("3件"));
        // Before Show all is checked, the tree offers only the current folder's branch.
        EXPECT_FALSE(TreeNames(d).contains(QStringLiteral("2023")))
            << "only the current folder's branch is offered";
        d.controlAs<QCheckBox>(FolderDialog::ShowAllId)->setChecked(true);
        PickFolder(d, QStringLiteral("経理/2023"));
        // Once a destination is chosen, the hint says existing files will be overwritten.
        EXPECT_TRUE(d.controlAs<QLabel>(FolderDialog::HintId)
                        ->text()
                        .contains(QStringLiteral("上書きされます")));
        Click(d, FolderDialog::OkId);
    });
    Run([&](W &w) {
        ChooseFolder(w, kYear);
        SelectRows(w, names);
        // Ctrl+G opens the file move dialog.
        Key(w, w.list(), Qt::Key_G, Qt::ControlModifier);
        // The destination is opened, and all three files are listed in it.
        EXPECT_EQ(w.currentFolderId(), Folder(QStringLiteral("経理/2023")));
        for (const QString &name : names)
            EXPECT_GE(RowOf(w, name), 0) << name.toStdString();
    });
    // The confirmation is the only message.
    EXPECT_EQ(messages, QStringList{detail::ComposeMessage(18238, QStringLiteral("3件"),
                                                           QStringLiteral("経理/2023"))});
    for (const QString &name : names)
        EXPECT_TRUE(FileExists(QStringLiteral("経理/2023"), name)) << name.toStdString();
}

TEST_F(ChangeCommandsTest, CopyOneFileUnderANewName)
{
    installation.answers = {IDYES};
    OnDialog<CSharedFileCopyDialog>([&](CSharedFileCopyDialog &d) {
        // The new-name field is shown only when a single file is copied.
        EXPECT_TRUE(d.controlAs<QLineEdit>(CSharedFileCopyDialog::NewNameId)->isVisible());
        Type(d.controlAs<QLineEdit>(CSharedFileCopyDialog::NewNameId),
             QStringLiteral("仕訳帳_控え.csv"));
        Click(d, FolderDialog::OkId);
    });
    Run([&](W &w) {
        ChooseFolder(w, kYear);
        SelectRows(w, {QStringLiteral("仕訳帳.csv")});
        // F12 opens the copy dialog.
        Key(w, w.list(), Qt::Key_F12);
        EXPECT_GE(RowOf(w, QStringLiteral("仕訳帳_控え.csv")), 0);
    });
    EXPECT_EQ(messages.size(), 1) << messages.join(u'|').toStdString();
    // The server's third field of the copy matches the original's.
    EXPECT_EQ(server->fileFields(kYear, QStringLiteral("/仕訳帳_控え.csv")).value(2),
              server->fileFields(kYear, QStringLiteral("/仕訳帳.csv")).value(2));

    // Several files keep their names: no new-name field, the other hint.
    OnDialog<CSharedFileCopyDialog>([&](CSharedFileCopyDialog &d) {
        // This script only checks the dialog, and OnDialog then closes it, so nothing is copied.
        EXPECT_FALSE(d.controlAs<QLineEdit>(CSharedFileCopyDialog::NewNameId)->isVisible());
        EXPECT_TRUE(d.controlAs<QLabel>(FolderDialog::HintId)
                        ->text()
                        .startsWith(QStringLiteral("\n「コピー先フォルダ」を選択してください。")));
    });
    Run([&](W &w) {
        ChooseFolder(w, kYear);
        SelectRows(w, {QStringLiteral("仕訳帳.csv"), QStringLiteral("予算計画.xlsx")});
        Key(w, w.list(), Qt::Key_F12);
    });
}

TEST_F(ChangeCommandsTest, RenameChecksTheExtensionFirstAndTakesACaseChange)
{
    int step = 0;
    OnDialog<CSharedFileRenameDialog>([&](CSharedFileRenameDialog &d) {
        auto *name = d.controlAs<QLineEdit>(CSharedFileRenameDialog::NewNameId);
        if (step++ == 0) {
            // Without an extension, in a name that is also too long: the extension is told.
            Type(name, QString(60, u'a'));
            Click(d, CSharedFileRenameDialog::OkId);
            // The message about the extension comes first, even though the name is also long.
            EXPECT_EQ(messages.value(0), LoadString(18233));
            EXPECT_TRUE(d.isVisible());
            return;
        }
        // Only the letter case changes, and the dialog closes.
        Type(name, QStringLiteral("仕訳帳.CSV"));
        Click(d, CSharedFileRenameDialog::OkId);
        EXPECT_FALSE(d.isVisible()) << messages.join(u'|').toStdString();
    });
    Run([&](W &w) {
        ChooseFolder(w, kYear);
        SelectRows(w, {QStringLiteral("仕訳帳.csv")});
        // F2 is pressed twice: once for the refused name and once for the case change.
        Key(w, w.list(), Qt::Key_F2);
        SelectRows(w, {QStringLiteral("仕訳帳.csv")});
        Key(w, w.list(), Qt::Key_F2);
        EXPECT_GE(RowOf(w, QStringLiteral("仕訳帳.CSV")), 0)
            << RowNames(w).join(u'|').toStdString();
    });
    // The extension message is the only one shown.
    EXPECT_EQ(messages.size(), 1) << messages.join(u'|').toStdString();
    EXPECT_TRUE(FileExists(kYear, QStringLiteral("仕訳帳.CSV")));
}

TEST_F(ChangeCommandsTest, TransactionInformationChangesTheColumns)
{
    const QString invoices = QStringLiteral("電子帳簿/請求書");
    QString file;
    OnDialog<CSharedFileInfoEditDialog>([&](CSharedFileInfoEditDialog &d) {
        EXPECT_TRUE(d.windowTitle().startsWith(QStringLiteral("VELQUOR - ファイル名の変更")));
        auto *date
            = d.findChild<CBizDateTimeCtrl *>(QString::number(CSharedFileInfoEditDialog::DateId));
        ASSERT_NE(date, nullptr);
        // The date is typed into the control's inner edit.
        Type(date->edit(), QStringLiteral("2024/03/01"));
        auto *amount = d.controlAs<CBizEditAmount>(CSharedFileInfoEditDialog::AmountId);
        Type(amount, QStringLiteral("123456"));
        Type(d.controlAs<QLineEdit>(CSharedFileInfoEditDialog::CounterpartyId),
             QStringLiteral("テスト商事"));
        Click(d, CSharedFileInfoEditDialog::OkId);
    });
    Run([&](W &w) {
        ChooseFolder(w, invoices);
        ASSERT_FALSE(w.list()->rows().isEmpty());
        // The last row of the invoices folder is the file edited.
        file = RowNames(w).constLast();
        SelectRows(w, {file});
        Key(w, w.list(), Qt::Key_F2);
        const int row = RowOf(w, file);
        EXPECT_EQ(Cell(w, row, ColumnKind::TransacClient), QStringLiteral("テスト商事"));
        // The amount column shows the typed number with digit grouping.
        EXPECT_EQ(Cell(w, row, ColumnKind::TransacAmount), QStringLiteral("123,456"));
        // The date column holds the date in two-digit-year form.
        EXPECT_TRUE(Cell(w, row, ColumnKind::TransacDate).contains(QStringLiteral("24/03/01")))
            << Cell(w, row, ColumnKind::TransacDate).toStdString();
    });
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
}

TEST_F(ChangeCommandsTest, ClosingTheTransactionDialogWithChangesAsksFirst)
{
    // The first Cancel gets No and the second gets Yes.
    installation.answers = {IDNO, IDYES};
    int asked = 0;
    OnDialog<CSharedFileInfoEditDialog>([&](CSharedFileInfoEditDialog &d) {
        Type(d.controlAs<QLineEdit>(CSharedFileInfoEditDialog::CounterpartyId),
             QStringLiteral("別"));
        // Cancel after a change asks first, and No keeps the dialog open.
        Click(d, CSharedFileInfoEditDialog::CancelId);
        asked = int(messages.size());
        EXPECT_TRUE(d.isVisible()) << "No keeps the edit";
        Click(d, CSharedFileInfoEditDialog::CancelId);
        EXPECT_FALSE(d.isVisible());
    });
    Run([&](W &w) {
        ChooseFolder(w, QStringLiteral("電子帳簿/請求書"));
        SelectRows(w, {RowNames(w).constLast()});
        Key(w, w.list(), Qt::Key_F2);
    });
    EXPECT_EQ(asked, 1);
    // The same question is asked at each Cancel.
    EXPECT_EQ(messages, (QStringList{LoadString(18381), LoadString(18381)}));
}

TEST_F(ChangeCommandsTest, DeletingFilesStopsAtTheFirstThatCannotGo)
{
    QStringList names{QStringLiteral("仕訳帳.csv"), QStringLiteral("議事録_経理会議.txt"),
                      QStringLiteral("予算計画.xlsx")};
    installation.answers = {IDYES};
    Run([&](W &w) {
        ChooseFolder(w, kYear);
        // The run goes in the list's order: the second of it is taken.
        std::sort(names.begin(), names.end(),
                  [&](const QString &a, const QString &b) { return RowOf(w, a) < RowOf(w, b); });
        SelectRows(w, names);
        // The second goes to another user after the list showed it free.
        server->hook(QStringLiteral("lock"), {{QStringLiteral("folderPath"), kYear},
                                              {QStringLiteral("path"), u'/' + names[1]}});
        Key(w, w.list(), Qt::Key_Delete);
    });
    ASSERT_EQ(messages.size(), 2) << messages.join(u'|').toStdString();
    // The confirmation with the count comes first, then the locked file's message with its name
    // and the user holding the lock.
    EXPECT_EQ(messages[0], detail::ComposeMessage(18251, QStringLiteral("3件")));
    EXPECT_EQ(messages[1], detail::ComposeMessage(18260, names[1], QStringLiteral("鈴木 花子")));
    EXPECT_FALSE(FileExists(kYear, names[0])) << messages.join(u'|').toStdString();
    EXPECT_TRUE(FileExists(kYear, names[1]));
    // The first file is gone, and the second and third stay.
    EXPECT_TRUE(FileExists(kYear, names[2])) << "the run stopped at the second";
}

TEST_F(ChangeCommandsTest, RefusedMovesAndDeletesLeaveTheCacheCopies)
{
    QStringList names{QStringLiteral("仕訳帳.csv"), QStringLiteral("議事録_経理会議.txt")};
    const qint32 year = Folder(kYear);
    CLocalFileManager *cache = gui()->sharedFiles()->local();
    // Both are in the cache: a download goes through it.
    const QString out = installation.path(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    // Both downloads must succeed so both files have cache copies.
    ASSERT_EQ(
        gui()
            ->DownloadFiles({{year, u'/' + names[0], false}, {year, u'/' + names[1], false}}, out)
            .succeeded,
        2);
    // The service refuses the first move the run sends.
    server->hook(QStringLiteral("fail"), {{QStringLiteral("op"), QStringLiteral("file/move")},
                                          {QStringLiteral("mode"), QStringLiteral("fault")},
                                          {QStringLiteral("code"), QStringLiteral("40006")},
                                          {QStringLiteral("status"), QStringLiteral("400")}});
    // Yes answers the move question, and No answers the error log's question.
    installation.answers = {IDYES, IDNO};
    OnDialog<CSharedFileMoveDialog>([&](CSharedFileMoveDialog &d) {
        PickFolder(d, QStringLiteral("経理/2024/01月"));
        // Unchecked so the window stays on kYear.
        d.controlAs<QCheckBox>(FolderDialog::OpenTargetId)->setChecked(false);
        Click(d, FolderDialog::OkId);
    });
    QString copy;
    QByteArray bytes;
    Run([&](W &w) {
        ChooseFolder(w, kYear);
        // The run goes in the list's order: its first is refused.
        std::sort(names.begin(), names.end(),
                  [&](const QString &a, const QString &b) { return RowOf(w, a) < RowOf(w, b); });
        // The cache path and its bytes are taken before the move, for the file the run sends
        // first.
        copy = cache->CachePath(year, names[0]);
        bytes = ReadFile(copy);
        SelectRows(w, names);
        Key(w, w.list(), Qt::Key_G, Qt::ControlModifier);
    });
    // Non-empty bytes show the file really had a cache copy.
    ASSERT_FALSE(bytes.isEmpty());
    // The question, then the error log's question for the one refused.
    ASSERT_EQ(messages.size(), 2) << messages.join(u'|').toStdString();
    EXPECT_TRUE(messages[1].startsWith(QStringLiteral("1件の項目でエラーが発生しました。")))
        << messages[1].toStdString();
    EXPECT_TRUE(FileExists(kYear, names[0]));
    EXPECT_EQ(ReadFile(copy), bytes) << "the refused file's copy stays where it was";
    // The second file still moved, so the run went on after the refusal.
    EXPECT_TRUE(FileExists(kYear + QStringLiteral("/01月"), names[1]));

    messages.clear();
    // The service refuses the file delete with fault 40010 and status 400.
    server->hook(QStringLiteral("fail"), {{QStringLiteral("op"), QStringLiteral("file/delete")},
                                          {QStringLiteral("mode"), QStringLiteral("fault")},
                                          {QStringLiteral("code"), QStringLiteral("40010")},
                                          {QStringLiteral("status"), QStringLiteral("400")}});
    installation.answers = {IDYES};
    Run([&](W &w) {
        ChooseFolder(w, kYear);
        SelectRows(w, {names[0]});
        Key(w, w.list(), Qt::Key_Delete);
    });
    // The question and one more message; the file and its cache copy both stay.
    EXPECT_EQ(messages.size(), 2) << messages.join(u'|').toStdString();
    EXPECT_TRUE(FileExists(kYear, names[0]));
    EXPECT_EQ(ReadFile(copy), bytes);
}

// --- enabling and the dialogs' memory -------------------------------------------------------

TEST_F(ChangeCommandsTest, AFolderBelowAGroupOffersNoChangeOfItself)
{
    Run([&](W &w) {
        ChooseFolder(w, QStringLiteral("経理"));
        // 2024 is one of yamada's favourites already; a folder below a group is no download.
        const QStringList group = ContextMenu(w, {QStringLiteral("2024")});
        EXPECT_EQ(group, (QStringList{"開く", "-", "お気に入りから解除", "パス名をコピー"}))
            << group.join(u'|').toStdString();
        ChooseFolder(w, kYear);
        // A month folder's menu offers the full set of changes.
        EXPECT_EQ(ContextMenu(w, {QStringLiteral("01月")}),
                  (QStringList{"開く", "ダウンロード", "-", "移動", "名前や色を変更", "-", "削除",
                               "フォルダのみコピー", "-", "お気に入りに追加", "パス名をコピー"}));
        // With nothing selected, the menu starts with the add and create commands.
        w.list()->clearSelection();
        EXPECT_EQ(ContextMenu(w, {}).mid(0, 3),
                  (QStringList{"ファイルを追加", "フォルダを作成", "電子フォルダを作成"}));
    });
}

TEST_F(ChangeCommandsTest, WithOnlyTheFolderRightTheAddButtonCreatesAFolder)
{
    // Only the folder right is left, so adding files and creating data boxes are both off.
    SetUser({{QStringLiteral("privFileCreate"), QStringLiteral("0")},
             {QStringLiteral("privFolderCreateDataBox"), QStringLiteral("0")}});
    bool shown = false;
    OnDialog<CSharedFolderAppendDialog>([&](CSharedFolderAppendDialog &) { shown = true; });
    Run([&](W &w) {
        ChooseFolder(w, kYear);
        // The office user's button column is shown by its strip.
        if (!Ctl<QPushButton>(w, MainId::Add)->isVisible())
            QTest::mouseClick(Ctl<QPushButton>(w, MainId::ButtonStrip), Qt::LeftButton);
        Settle(w);
        auto *add = Ctl<QPushButton>(w, MainId::Add);
        ASSERT_TRUE(add->isVisible());
        EXPECT_TRUE(add->isEnabled());
        // Creating a folder is the only add command still enabled.
        EXPECT_TRUE(w.IsCommandEnabled(W::CreateFolderCommand));
        EXPECT_FALSE(w.IsCommandEnabled(W::AddFilesCommand));
        // The tooltip names what the button now does.
        EXPECT_EQ(add->toolTip(), LoadString(18295));
        bool menu = false;
        // Records whether the button opened a menu; with one choice it opens the create dialog
        // straight away.
        w.SetMenuChooser([&](QMenu &) -> QAction * {
            menu = true;
            return nullptr;
        });
        QTest::mouseClick(add, Qt::LeftButton);
        Settle(w);
        EXPECT_FALSE(menu);
    });
    // The create dialog was shown.
    EXPECT_TRUE(shown);
}

TEST_F(ChangeCommandsTest, TheDialogsKeepTheirBoxesFromOneUseToTheNext)
{
    int use = 0;
    OnDialog<CSharedFileMoveDialog>([&](CSharedFileMoveDialog &d) {
        auto *all = d.controlAs<QCheckBox>(FolderDialog::ShowAllId);
        auto *open = d.controlAs<QCheckBox>(FolderDialog::OpenTargetId);
        // On first use Show all is off and Open target is on; both are flipped, and with Show all
        // on the tree offers 給与.
        if (use++ == 0) {
            EXPECT_FALSE(all->isChecked());
            EXPECT_TRUE(open->isChecked());
            all->setChecked(true);
            open->setChecked(false);
            EXPECT_TRUE(TreeNames(d).contains(QStringLiteral("給与")));
        } else {
            // On the second use the flipped boxes are kept.
            EXPECT_TRUE(all->isChecked());
            EXPECT_FALSE(open->isChecked());
        }
        // Cancel each time, so nothing moves.
        Click(d, FolderDialog::CancelId);
    });
    Run([&](W &w) {
        ChooseFolder(w, kYear);
        SelectRows(w, {QStringLiteral("仕訳帳.csv")});
        Key(w, w.list(), Qt::Key_G, Qt::ControlModifier);
        Key(w, w.list(), Qt::Key_G, Qt::ControlModifier);
    });
    EXPECT_EQ(use, 2);
}

TEST_F(ChangeCommandsTest, TheFolderTreeOffersTheBranchAndSearchesIt)
{
    const qint32 january = Folder(kYear + QStringLiteral("/01月"));
    // Built directly on 01月, without the window, so the tree can be checked on its own.
    CSharedFolderAppendDialog dialog(*gui(), january, false);
    // The tree holds the no-selection item, the ancestors, 01月 and its siblings, and 01月 is
    // chosen.
    EXPECT_EQ(TreeNames(dialog),
              (QStringList{"<フォルダ未選択>", "経理", "2024", "01月", "02月", "03月"}));
    EXPECT_EQ(dialog.chosenFolderId(), january);
    Type(dialog.findChild<QLineEdit *>(QString::number(FolderDialog::FolderSearchId)),
         QStringLiteral("03月"));
    Click(dialog, FolderDialog::FolderSearchButtonId);
    // A search lists each match as a single item with its full path.
    EXPECT_EQ(TreeNames(dialog), (QStringList{"<フォルダ未選択>", "経理/2024/03月"}));
    Type(dialog.findChild<QLineEdit *>(QString::number(FolderDialog::FolderSearchId)),
         QStringLiteral("該当なし"));
    Click(dialog, FolderDialog::FolderSearchButtonId);
    // With no match, only the no-selection item is left.
    EXPECT_EQ(TreeNames(dialog), QStringList{"<フォルダ未選択>"});
    // Nothing chosen: OK says so and stays.
    Click(dialog, FolderDialog::OkId);
    // With nothing chosen, OK shows this message and the dialog stays open.
    EXPECT_EQ(messages.value(0), LoadString(17679));
}

class ManyFilesTest : public ChangeCommandsTest
{
protected:
    QStringList ServerArgs() const override
    {
        // The server is seeded with a page folder of 1001 files and no subfolders, with test hooks
        // on.
        return {"--seed", "page:subfolders=0,files=1001", "--test-hooks"};
    }
};

TEST_F(ManyFilesTest, MovingMoreFilesThanTheLimitIsDisabled)
{
    // All rows on one page.
    app->WriteProfileInt(QStringLiteral("FileListDialog"), QStringLiteral("pagiEnalbed"), 0);
    Run([&](W &w) {
        ChooseFolder(w, QStringLiteral("ページ"));
        ASSERT_EQ(w.list()->rows().size(), 1001);
        w.list()->setFocus();
        w.list()->selectAll();
        Settle(w);
        // With all 1001 rows selected, the limit of 1000 is passed and moving is disabled, in the
        // command and in the menu.
        EXPECT_EQ(w.rights().maxFileMove, 1000);
        EXPECT_FALSE(w.IsCommandEnabled(W::MoveFilesCommand));
        QStringList seen;
        w.SetMenuChooser([&](QMenu &menu) -> QAction * {
            seen = MenuTexts(menu);
            return nullptr;
        });
        Key(w, w.list(), Qt::Key_Menu);
        EXPECT_TRUE(seen.contains(QStringLiteral("(移動)"))) << seen.join(u'|').toStdString();
        QItemSelectionModel *selection = w.list()->selectionModel();
        // Deselecting one row leaves 1000 selected, which is allowed, so the limit counts itself
        // as allowed.
        selection->select(w.list()->model()->index(0, 0),
                          QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        Settle(w);
        EXPECT_TRUE(w.IsCommandEnabled(W::MoveFilesCommand));
    });
}
