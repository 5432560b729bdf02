// The online window as a screen reader meets it: every control the user can reach has a
// name (its own or its label's), the progress line is named while it says nothing, the
// folder combo's drop-down and the star cells say what they are, and the strip that hides
// the button column is reached by keyboard.

#include "MainWindowFixture.h"

#include "folders/SharedWorkspaceManager.h"
#include "ui/dialogs/BulkDownloadDialog.h"
#include "ui/dialogs/CmdDownloadFilesDialog.h"
#include "ui/dialogs/SharedFileInfoEditDialog.h"
#include "ui/dialogs/SharedFileMoveDialog.h"
#include "ui/dialogs/SharedFileRenameDialog.h"
#include "ui/dialogs/SharedFolderAppendDialog.h"
#include "ui/dialogs/SharedFolderCopyDialog.h"
#include "ui/dialogs/SharedFolderMoveDialog.h"
#include "ui/dialogs/SharedFolderRenameDialog.h"
#include "ui/main/FileListColumns.h"
#include "ui/main/FileListCtrl.h"
#include "ui/toolkit/BizProgressDialog.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

using W = CSharedFileListDialog;

// Returns the name the accessibility layer reports for widget, or an empty string when Qt has no
// accessible interface for it, so callers treat "no interface" and "no name" alike.
QString AccessibleName(QWidget *widget)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(QAccessible::Name) : QString();
}

// The controls a user can reach in widget's tree that a screen reader has no name for.
QStringList UnnamedControls(QWidget &top)
{
    QStringList unnamed;
    // findChildren walks the whole subtree, so controls nested in group boxes and splitters are
    // checked too; isHidden only skips widgets hidden themselves.
    for (QWidget *widget : top.findChildren<QWidget *>()) {
        // Only these control kinds count as reachable; labels and plain containers need no name
        // here.
        const bool interactive
            = qobject_cast<QAbstractButton *>(widget) || qobject_cast<QLineEdit *>(widget)
              || qobject_cast<QComboBox *>(widget) || qobject_cast<QAbstractItemView *>(widget)
              || qobject_cast<QPlainTextEdit *>(widget);
        // The parts of a view (its scroll bars, header) belong to the view.
        if (!interactive || widget->isHidden()
            || qobject_cast<QAbstractItemView *>(widget->parentWidget()))
            continue;
        // A name of only whitespace counts as missing. Each entry is the class name plus the
        // object name, such as "QPushButton ok", so a failure points at the widget.
        if (AccessibleName(widget).trimmed().isEmpty())
            unnamed << QString::fromLatin1(widget->metaObject()->className()) + u' '
                           + widget->objectName();
    }
    return unnamed;
}

// Adds nothing to MainWindowTest; it only gives these tests their own suite name.
class AccessibilityTest : public MainWindowTest
{};

} // namespace

TEST_F(AccessibilityTest, EveryControlOfTheWindowIsNamed)
{
    QStringList unnamed;
    QString idleProgress;
    QString treeName;
    QString favouriteCell;
    QString otherCell;
    bool stripByTab = false;
    // Everything is captured into the locals above while the window runs, and the expectations are
    // checked after Run returns.
    Run([&](W &w) {
        ChooseFolder(w, QStringLiteral("経理/2024"));
        unnamed = UnnamedControls(w);
        // The progress label is found by an object name that is the decimal form of
        // CBizProgressDialog::MessageId, and it is read while nothing is in progress.
        idleProgress
            = AccessibleName(w.findChild<QLabel *>(QString::number(CBizProgressDialog::MessageId)));
        // The drop-down is opened before its tree view is read, then closed again so the following
        // steps see the window as it was.
        w.folderCombo()->showPopup();
        treeName = AccessibleName(w.folderCombo()->treeView());
        w.folderCombo()->hidePopup();

        CFileListCtrl *list = w.list();
        // The star column's position is looked up among the current columns rather than assumed.
        const int star = list->ColumnOfKind(ColumnKind::Favorite);
        const QAbstractItemModel *model = list->model();
        // The isEmpty checks keep only the first favourite and the first non-favourite file, with
        // folder rows skipped; later rows never overwrite them.
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, star);
            const QString text = model->data(index, Qt::AccessibleTextRole).toString();
            const CFileRecord *record = list->RecordAt(row);
            if (record && record->isFavorite && favouriteCell.isEmpty())
                favouriteCell = text;
            // The cell text and the file name are joined with '|' so the checks below can split
            // them again; a name containing '|' would give more than two parts and fail the
            // ASSERT_EQ.
            if (record && !record->isFavorite && otherCell.isEmpty() && !record->folderItem)
                otherCell = text + u'|' + record->FileName();
        }
        QWidget *strip = w.findChild<QWidget *>(QString::number(MainId::ButtonStrip));
        // Passes when the focus policy includes the TabFocus bit, as TabFocus and StrongFocus both
        // do; a missing strip leaves it false.
        stripByTab = strip && (strip->focusPolicy() & Qt::TabFocus);
    });
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(u'\n').toStdString();
    EXPECT_FALSE(idleProgress.isEmpty());
    EXPECT_TRUE(treeName.endsWith(QStringLiteral("の一覧"))) << treeName.toStdString();
    EXPECT_TRUE(favouriteCell.endsWith(QStringLiteral("：お気に入り")))
        << favouriteCell.toStdString();
    const QStringList other = otherCell.split(u'|');
    ASSERT_EQ(other.size(), 2);
    // The non-favourite cell must be exactly the file name followed by the suffix.
    EXPECT_EQ(other.at(0), other.at(1) + QStringLiteral("：お気に入りではない"));
    EXPECT_TRUE(stripByTab);
}

TEST_F(AccessibilityTest, EveryControlOfTheOperationDialogsIsNamed)
{
    // Folder ids come from the test server by path. The January record must exist, because the
    // rename dialog takes it by reference.
    const qint32 year = server->folderId(QStringLiteral("経理/2024"));
    const qint32 january = server->folderId(QStringLiteral("経理/2024/01月"));
    CSharedGuiSystem &g = *gui();
    const CWorkspaceRecord *folder = g.sharedWorkspaces()->list().FindById(january);
    ASSERT_NE(folder, nullptr);
    // Only the workspace id and path are filled in. The info-edit dialog receives it with a
    // callback that does nothing.
    CSharedFileRecord file;
    file.workspaceId = year;
    file.path = QStringLiteral("/仕訳帳.csv");
    const QStringList names{QStringLiteral("仕訳帳.csv")};
    // The dialogs are built but never executed modally; the unique_ptrs destroy them when the test
    // ends.
    std::vector<std::unique_ptr<QDialog>> dialogs;
    dialogs.push_back(std::make_unique<CSharedFolderAppendDialog>(g, year, false));
    dialogs.push_back(std::make_unique<CSharedFolderRenameDialog>(g, *folder));
    dialogs.push_back(std::make_unique<CSharedFolderMoveDialog>(g, QList<qint32>{january}, year));
    dialogs.push_back(std::make_unique<CSharedFolderCopyDialog>(g, QList<qint32>{january}, year));
    dialogs.push_back(std::make_unique<CSharedFileRenameDialog>(g, year, names.first()));
    dialogs.push_back(std::make_unique<CSharedFileInfoEditDialog>(g, file, [] {}));
    dialogs.push_back(std::make_unique<CSharedFileMoveDialog>(g, year, names, year));
    dialogs.push_back(std::make_unique<CSharedFileCopyDialog>(g, names, year));
    dialogs.push_back(
        std::make_unique<CBulkDownloadDialog>(g, installation.path(QStringLiteral("一括"))));
    dialogs.push_back(std::make_unique<CCmdDownloadFilesDialog>(
        QStringLiteral("demo"), QStringLiteral("yamada"), QStringLiteral("yamada-pass"),
        QStringLiteral("経理/2024"), installation.path(QStringLiteral("out")),
        installation.path(QStringLiteral("docs"))));
    // Each dialog is shown and pending events are processed before the check, then hidden so the
    // next one is checked on its own.
    for (const auto &dialog : dialogs) {
        dialog->show();
        QCoreApplication::processEvents();
        // The second UnnamedControls call sits in the streamed message, which gtest evaluates only
        // when the expectation fails.
        EXPECT_TRUE(UnnamedControls(*dialog).isEmpty())
            << dialog->windowTitle().toStdString() << ": "
            << UnnamedControls(*dialog).join(u'|').toStdString();
        dialog->hide();
    }
}
