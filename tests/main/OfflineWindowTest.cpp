// The offline window on the cache an earlier online session left: the cached folders and
// files, open in the desktop's application, the context menus, the delete of support mode,
// the start after unsent files were kept, the exit refused while an application holds an
// unsent file, and not one request to the service from the login window's offline choice to
// the window's close.

#include "OfflineWindowFixture.h"

#include "ui/dialogs/LoginDialog.h"
#include "ui/main/FileListColumns.h"
#include "ui/main/LocalFileListDialog.h"
#include "ui/main/SessionWindows.h"
#include "ui/toolkit/BizProgressDialog.h"

#include "app/LocalGuiSystem.h"
#include "core/FileStates.h"
#include "files/LocalFileManager.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QThread>

// Each step below reads only the cache SetUp left behind, since GoOffline rebuilds the system
// objects and no online window runs in this test.
TEST_F(OfflineWindowTest, ShowsTheCachedFoldersAndFilesOfTheEarlierSession)
{
    GoOffline();
    // The script leaves the window open, so RunOffline closes it with kStillOpen; the result
    // checked after the script proves the window did not close itself.
    const int result = RunOffline([&](L &w) {
        EXPECT_TRUE(w.windowTitle().startsWith(
            QStringLiteral("VELQUOR - ファイルの一覧（オフライン作業）")))
            << w.windowTitle().toStdString();
        // Folder id 0 is the root the offline window starts at; its rows are the cached top-level
        // folders only, with no files.
        EXPECT_EQ(w.currentFolderId(), 0);
        // In the name order of the list (給与 before 経理 by their readings).
        EXPECT_EQ(RowNames(w), (QStringList{QStringLiteral("給与"), QStringLiteral("経理")}));
        // The combo lists the root entry, then each cached folder followed by its cached
        // subfolder, in the same order as the rows above.
        EXPECT_EQ(ComboNames(w), (QStringList{QStringLiteral("<全てのフォルダ>"),
                                              QStringLiteral("給与"), QStringLiteral("2024年度"),
                                              QStringLiteral("経理"), QStringLiteral("2024")}));
        // No main menu, no delete outside support mode, no favourites, no progress line idle.
        EXPECT_TRUE(Ctl(w, MainId::MainMenu)->isHidden());
        // Delete stays hidden here because support mode is off; the context menu test turns it on.
        EXPECT_TRUE(Ctl(w, L::DeleteButton)->isHidden());
        // The favourites view is looked up by its id as an object name; nullptr means it was never
        // built, not merely hidden.
        EXPECT_EQ(w.findChild<QWidget *>(QString::number(MainId::FavoritesView)), nullptr);
        EXPECT_TRUE(Ctl(w, CBizProgressDialog::MessageId)->isHidden());

        // kYear is a two-step path, so ChooseFolder lands in 2024 below 経理.
        ChooseFolder(w, kYear);
        // The offline list has just two columns, name and status, where the search view below adds
        // a folder column.
        EXPECT_EQ(ColumnTitles(w), (QStringList{QStringLiteral("名前"), QStringLiteral("状態")}));
        // Both lists are sorted so the check ignores the list's own order: the three files SetUp
        // sent plus kBudget, still out for editing.
        QStringList names = RowNames(w);
        names.sort();
        QStringList expected{kBudget, kExpenses, kReadme, kTrial};
        expected.sort();
        EXPECT_EQ(names, expected);
        // kBudget, out for editing and never sent, reads as unsent; readme.txt, opened and sent,
        // reads as view-only.
        EXPECT_EQ(Cell(w, RowOf(w, kBudget), ColumnKind::Status), QStringLiteral("未送信"));
        EXPECT_EQ(Cell(w, RowOf(w, kReadme), ColumnKind::Status), QStringLiteral("閲覧のみ"));

        // Backspace goes up and selects the folder it came from.
        Key(w, w.list(), Qt::Key_Backspace);
        // Going up from 2024 lands in 経理, whose only row, 2024, is the one selected as row 0.
        EXPECT_EQ(RowNames(w), (QStringList{QStringLiteral("2024")}));
        EXPECT_EQ(w.list()->selectedRowNumbers(), QList<int>{0});

        // A search spans the cached files of every folder below, from the root: all of them.
        Key(w, w.list(), Qt::Key_Backspace);
        // A second Backspace reaches the root, so the search that follows spans both top folders.
        EXPECT_EQ(w.currentFolderId(), 0);
        TypeInto(w, Ctl(w, MainId::FileSearchEdit), QStringLiteral("*.xlsx"));
        Key(w, Ctl(w, MainId::FileSearchEdit), Qt::Key_Return);
        EXPECT_TRUE(w.isSearchMode());
        // The search view adds the folder column before the file name.
        EXPECT_EQ(ColumnTitles(w),
                  (QStringList{QStringLiteral("フォルダ名"), QStringLiteral("ファイル名"),
                               QStringLiteral("状態")}));
        names = RowNames(w);
        names.sort();
        // The wildcard keeps the three xlsx files from both top folders and drops readme.txt and
        // the PDF.
        expected = QStringList{kBudget, kLedger, kExpenses};
        expected.sort();
        EXPECT_EQ(names, expected);
        // Escape leaves search mode and returns to the folder view.
        Key(w, w.list(), Qt::Key_Escape);
        EXPECT_FALSE(w.isSearchMode());

        // F10 shows no menu.
        Key(w, w.list(), Qt::Key_F10);
        // Plain F10 opens no popup, since the offline window has no main menu.
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    });
    EXPECT_EQ(result, kStillOpen);
    // messages collects every message the program reports, so an empty list means browsing raised
    // none.
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
}

TEST_F(OfflineWindowTest, OpensACachedFileReadOnlyAndAnUnsentOneForEditing)
{
    GoOffline();
    RunOffline([&](L &w) {
        ChooseFolder(w, kYear);
        // kReadme is a sent file, so it opens read-only from its view copy.
        SelectRows(w, {kReadme});
        EXPECT_TRUE(Ctl(w, MainId::Open)->isEnabled());
        Key(w, w.list(), Qt::Key_Return);
        // Exactly one message, id 18250, comes with the read-only open, and no other.
        EXPECT_EQ(messages, QStringList{LoadString(18250)});
        // The fake application runs as a separate process, so WaitForLog polls its log for up to
        // ten seconds; the path is the view copy, not the cache file.
        EXPECT_TRUE(WaitForLog(QStringLiteral("open ") + OfflineCache().ViewCopyPath(kReadme)))
            << LogLines().join(u'\n').toStdString();

        // Out for editing here: straight to its working copy, by a double click.
        messages.clear();
        // The row is looked up before the click, and visualRect of column 0 gives the point to
        // double-click on.
        const int row = RowOf(w, kBudget);
        SelectRows(w, {kBudget});
        const QRect cell = w.list()->visualRect(w.list()->model()->index(row, 0));
        QTest::mouseDClick(w.list()->viewport(), Qt::LeftButton, {}, cell.center());
        // Settle lets the queued open run before the checks below.
        Settle(w);
        // A file out for editing opens without any message, unlike the read-only open above.
        EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
        // budgetWorking is the working copy path that OpenForEditing returned in SetUp.
        EXPECT_TRUE(WaitForLog(QStringLiteral("open ") + budgetWorking))
            << LogLines().join(u'\n').toStdString();
        // Opening the working copy sends nothing, so the status stays unsent.
        EXPECT_EQ(Cell(w, RowOf(w, kBudget), ColumnKind::Status), QStringLiteral("未送信"));
    });
}

TEST_F(OfflineWindowTest, ATypeThatMayNotBeOpenedIsRefused)
{
    GoOffline();
    RunOffline([&](L &w) {
        ChooseFolder(w, kYear);
        SelectRows(w, {kTrial});
        // The Open button is clicked this time, not Return, and it refuses the same way.
        QTest::mouseClick(Ctl(w, MainId::Open), Qt::LeftButton);
        Settle(w);
        // Only the refusal, id 18333, is reported.
        EXPECT_EQ(messages, QStringList{LoadString(18333)});
    });
    // The wait gives an application that was wrongly started time to write its "open" line; an
    // empty log after 200 ms means none ran.
    QThread::msleep(200);
    EXPECT_TRUE(LogLines().isEmpty()) << LogLines().join(u'\n').toStdString();
}

TEST_F(OfflineWindowTest, TheContextMenusByWhatIsSelected)
{
    // Support mode must be on before GoOffline builds the window, or the delete entries never
    // appear.
    AppState::SetSupportMode(true);
    GoOffline();
    RunOffline([&](L &w) {
        // A subfolder alone: open.
        SelectRows(w, {QStringLiteral("経理")});
        // A folder alone offers only open: there is no delete for folders, even in support mode.
        EXPECT_EQ(MenuOf(w), QStringList{QStringLiteral("開く")});

        // ChooseFolder goes one step at a time here, into 経理 and then 2024, where the files are.
        ChooseFolder(w, QStringLiteral("経理"));
        ChooseFolder(w, kYear);
        // Files only: open, and in support mode delete.
        SelectRows(w, {kReadme});
        // MenuOf writes separators as "-", so the menu reads open, separator, delete.
        EXPECT_EQ(MenuOf(w), (QStringList{QStringLiteral("開く"), QStringLiteral("-"),
                                          QStringLiteral("削除")}));
        // Two files: nothing that takes one row is enabled.
        SelectRows(w, {kReadme, kExpenses});
        // "(x)" marks a disabled entry: both actions take exactly one row, so two selected files
        // disable them.
        EXPECT_EQ(MenuOf(w), (QStringList{QStringLiteral("開く(x)"), QStringLiteral("-"),
                                          QStringLiteral("削除(x)")}));

        // Backspace goes up to 経理, so the search runs from there and still finds readme.txt in
        // 2024 below it.
        Key(w, w.list(), Qt::Key_Backspace);
        TypeInto(w, Ctl(w, MainId::FileSearchEdit), QStringLiteral("readme"));
        Key(w, Ctl(w, MainId::FileSearchEdit), Qt::Key_Return);
        // In the search view the file's folder is offered too.
        SelectRows(w, {kReadme});
        // Only in the search view does the menu add an entry that opens the file's folder, after a
        // second separator.
        EXPECT_EQ(MenuOf(w),
                  (QStringList{QStringLiteral("開く"), QStringLiteral("-"), QStringLiteral("削除"),
                               QStringLiteral("-"), QStringLiteral("フォルダを開く")}));
    });
    // A subfolder and a file in one view: the folder 経理 after 2024's files were cached in it.
    const QString loose = QStringLiteral("loose.txt");
    // The cache directory of 経理 gets a file written straight into it with the ".vqrca" suffix the
    // cache keeps on disk; the list shows it as loose.txt, with the suffix gone.
    const qint32 keiri = server->folderId(QStringLiteral("経理"));
    WriteFile(OfflineCache().FolderDir(keiri) + u'/' + loose + QStringLiteral(".vqrca"), "x");
    // A second RunOffline on the same system objects builds a new window that reads the cache
    // again and finds the new file.
    RunOffline([&](L &w) {
        ChooseFolder(w, QStringLiteral("経理"));
        // ASSERT stops the test so the menu is never checked against the wrong rows; the subfolder
        // sorts before the file.
        ASSERT_EQ(RowNames(w), (QStringList{QStringLiteral("2024"), loose}));
        SelectRows(w, {QStringLiteral("2024"), loose});
        EXPECT_EQ(MenuOf(w), QStringList{QStringLiteral("<none>")});
    });
}

TEST_F(OfflineWindowTest, DeleteInSupportModeAsksAndTakesTheCachedCopy)
{
    AppState::SetSupportMode(true);
    GoOffline();
    // The path is taken before the window opens, so the checks below see the on-disk copy SetUp
    // made for readme.txt.
    const QString cached = OfflineCache().CachePath(yearId, kReadme);
    ASSERT_TRUE(QFileInfo::exists(cached));
    RunOffline([&](L &w) {
        ChooseFolder(w, kYear);
        EXPECT_FALSE(Ctl(w, L::DeleteButton)->isHidden());
        SelectRows(w, {kReadme});
        // installation.answers queues the answer to the next question; IDNO leaves the cached copy
        // in place.
        installation.answers = {IDNO};
        QTest::mouseClick(Ctl(w, L::DeleteButton), Qt::LeftButton);
        Settle(w);
        EXPECT_TRUE(QFileInfo::exists(cached));
        // IDYES deletes the cached copy, and the row goes with it, so RowOf returns -1.
        installation.answers = {IDYES};
        QTest::mouseClick(Ctl(w, L::DeleteButton), Qt::LeftButton);
        Settle(w);
        EXPECT_FALSE(QFileInfo::exists(cached));
        EXPECT_EQ(RowOf(w, kReadme), -1);
        // Out for editing: kept.
        SelectRows(w, {kBudget});
        // Even when the answer is yes, a file out for editing is kept, and its row stays.
        installation.answers = {IDYES};
        QTest::mouseClick(Ctl(w, L::DeleteButton), Qt::LeftButton);
        Settle(w);
        EXPECT_GE(RowOf(w, kBudget), 0);
    });
    // Each click asks once, so readme.txt is asked about twice; kBudget's question is followed by
    // a second message, id 18251 then id 90002, both naming it.
    const QString ask = detail::ComposeMessage(18251, kReadme);
    EXPECT_EQ(messages, (QStringList{ask, ask, detail::ComposeMessage(18251, kBudget),
                                     detail::ComposeMessage(90002, kBudget)}));
    // The edit copy survives on disk along with the row.
    EXPECT_TRUE(QFileInfo::exists(OfflineCache().EditCopyPath(yearId, kBudget)));
}

TEST_F(OfflineWindowTest, UnsentFilesKeptAtTheLastExitComeFirst)
{
    // saveExitMode 1 and filterWorkspace set to yearId are put in the profile before the start, as
    // an exit that kept unsent files would leave them.
    app->WriteProfileInt(QStringLiteral("FileListDialog"), QStringLiteral("saveExitMode"), 1);
    app->WriteProfileInt(QStringLiteral("FileListDialog"), QStringLiteral("filterWorkspace"),
                         yearId);
    GoOffline();
    RunOffline([&](L &w) {
        // The window opens straight into search mode at the root rather than in the folder
        // filterWorkspace names.
        EXPECT_TRUE(w.isSearchMode());
        EXPECT_EQ(w.currentFolderId(), 0);
        // The search view is sorted by status, descending, which is what brings the unsent file to
        // the top.
        EXPECT_EQ(w.sortKind(EListView::Search), ColumnKind::Status);
        EXPECT_TRUE(w.sortDown(EListView::Search, ColumnKind::Status));
        const QStringList names = RowNames(w);
        // Five rows are every cached file: the four in 2024 plus the ledger in 給与/2024年度.
        ASSERT_EQ(names.size(), 5);
        EXPECT_EQ(names.first(), kBudget);
    });
    // Kept until the online window opens again.
    EXPECT_EQ(
        app->GetProfileInt(QStringLiteral("FileListDialog"), QStringLiteral("saveExitMode"), 0), 1);
    // The offline window reads both profile values but does not clear them.
    EXPECT_EQ(
        app->GetProfileInt(QStringLiteral("FileListDialog"), QStringLiteral("filterWorkspace"), 0),
        yearId);
}

TEST_F(OfflineWindowTest, TheExitWaitsWhileTheApplicationHoldsAnUnsentFile)
{
    // FAKEAPP_HOLD is set before GoOffline, so the application the window launches inherits it,
    // takes an exclusive flock on the file and logs "held".
    installation.SetEnv("FAKEAPP_HOLD", "1");
    GoOffline();
    const int result = RunOffline([&](L &w) {
        ChooseFolder(w, kYear);
        SelectRows(w, {kBudget});
        Key(w, w.list(), Qt::Key_Return);
        // ASSERT because the close checks below mean nothing unless the lock is really held.
        ASSERT_TRUE(WaitForLog(QStringLiteral("held"))) << LogLines().join(u'\n').toStdString();
        QTest::mouseClick(Ctl(w, MainId::Close), Qt::LeftButton);
        // The refused close must leave the window shown, with id 18267 as its one message.
        Settle(w);
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(messages, QStringList{LoadString(18267)});

        // The application closed: the window closes.
        WriteFile(m_release, "");
        QElapsedTimer released;
        released.start();
        // The process ends asynchronously, so IsFileInUse is polled for up to ten seconds before
        // Close is tried again.
        while (IsFileInUse(budgetWorking) && released.elapsed() < 10000)
            QThread::msleep(20);
        QTest::mouseClick(Ctl(w, MainId::Close), Qt::LeftButton);
        Settle(w);
    });
    // 2 is the result a Close click gives; RunOfflineMainWindow returns the same value below, so
    // the window closed itself rather than with kStillOpen.
    EXPECT_EQ(result, 2);
    // Only the one refusal was reported; the second close asked nothing.
    EXPECT_EQ(messages.size(), 1) << messages.join(u'|').toStdString();
}

TEST_F(OfflineWindowTest, NoRequestFromTheOfflineChoiceToTheClose)
{
    // No GoOffline here: the system objects are rebuilt so the offline choice goes through the
    // real login dialog, and the request log is cleared before the login.
    systems.reset();
    systems = std::make_unique<CSystemObjects>();
    ASSERT_TRUE(systems->main()->StartReportingErrors());
    messages.clear();
    server->clearRequestLog();
    CSessionWindows windows(*systems);
    // The driver sees each modal dialog in turn: the login dialog, the offline window, and the
    // version dialog it opens.
    SetModalDriver([&](QDialog &shown) {
        auto *login = qobject_cast<CLoginDialog *>(&shown);
        auto *window = qobject_cast<L *>(&shown);
        if (login) {
            // The remembered password is in its field: offline work from the system menu.
            QTimer::singleShot(0, login, [login] {
                // The chooser picks the system menu action whose data is MenuOffline; nullptr,
                // when there is none, chooses nothing.
                login->OpenSystemMenu([](QMenu &menu) -> QAction * {
                    for (QAction *action : menu.actions())
                        if (action->data().toInt() == CLoginDialog::MenuOffline)
                            return action;
                    return nullptr;
                });
            });
            return;
        }
        // Any dialog that is neither the login nor the window is the version dialog that OnCommand
        // opens below; it is accepted.
        if (!window) {
            // The version dialog: seen, closed.
            QTimer::singleShot(0, &shown, [&shown] { shown.accept(); });
            return;
        }
        // window is captured by value, since the driver's argument is gone by the time the idle
        // callback runs.
        WhenIdle(*window, [&, window] {
            L &w = *window;
            Settle(w);
            ChooseFolder(w, kYear);
            SelectRows(w, {kReadme});
            Key(w, w.list(), Qt::Key_Return);
            EXPECT_TRUE(WaitForLog(QStringLiteral("open ") + OfflineCache().ViewCopyPath(kReadme)));
            // A refresh with the tree and the types read again, a search, the version dialog.
            held = Qt::ControlModifier;
            Key(w, w.list(), Qt::Key_F5, Qt::ControlModifier);
            held = Qt::NoModifier;
            TypeInto(w, Ctl(w, MainId::FileSearchEdit), QStringLiteral("報告"));
            Key(w, Ctl(w, MainId::FileSearchEdit), Qt::Key_Return);
            // OnCommand opens the version dialog modally, and the driver branch above closes it.
            w.OnCommand(MainId::Version);
            Settle(w);
            QTest::mouseClick(Ctl(w, MainId::Close), Qt::LeftButton);
        });
    });
    // RunLoginDialog returns OfflineWork once the system menu choice is made.
    ASSERT_EQ(windows.RunLoginDialog(0), LoginResult::OfflineWork)
        << messages.join(u'|').toStdString();
    EXPECT_EQ(windows.RunOfflineMainWindow(), 2);
    // Offline work never signs in to the service.
    EXPECT_FALSE(systems->main()->loginManager()->IsSignedIn());
    EXPECT_EQ(messages, QStringList{LoadString(18250)});
    // An empty request log covers the whole run, from the login dialog's offline choice to the
    // window's close.
    EXPECT_TRUE(server->requestLog().isEmpty()) << server->requestLog().join(u'\n').toStdString();
}

// Enter where nothing uses it (the button column, the window's background) leaves the
// offline window open; Esc still asks before it closes.
TEST_F(OfflineWindowTest, EnterWhereNothingUsesItLeavesTheWindowOpen)
{
    GoOffline();
    // The log's length is taken now so the final check catches any open the key presses below
    // start.
    const qsizetype opened = LogLines().size();
    // IDNO answers the question that Esc asks, so the window stays open.
    installation.answers = {IDNO};
    const int result = RunOffline([&](L &w) {
        ChooseFolder(w, kYear);
        SelectRows(w, {kBudget});
        QWidget *buttons = ShowButtonColumn(w);
        // PressEnterWhereNothingUsesIt can fail fatally, so the script returns early and skips the
        // checks that follow.
        PressEnterWhereNothingUsesIt(w, {{"button column", buttons}, {"window", &w}});
        if (HasFatalFailure())
            return;
        // No message means Enter neither opened the selected file nor asked to close.
        EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
        Key(w, w.list(), Qt::Key_Escape);
        EXPECT_TRUE(w.isVisible()) << "Esc answered no";
    });
    EXPECT_EQ(result, kStillOpen);
    // The single message is Esc's close question; its ending is checked, not its whole text.
    ASSERT_EQ(messages.size(), 1) << messages.join(u'|').toStdString();
    EXPECT_TRUE(messages.first().endsWith(QStringLiteral("を閉じます。\r\nよろしいですか？")))
        << messages.first().toStdString();
    EXPECT_EQ(LogLines().size(), opened) << "nothing was opened";
}

TEST_F(OfflineWindowTest, EveryControlAUserCanReachIsNamed)
{
    AppState::SetSupportMode(true);
    // Support mode and showButton make the delete button and the button column exist, so they are
    // checked as well.
    app->WriteProfileInt(QStringLiteral("FileListDialog"), QStringLiteral("showButton"), 1);
    GoOffline();
    QStringList unnamed;
    RunOffline([&](L &w) {
        ChooseFolder(w, kYear);
        for (QWidget *widget : w.findChildren<QWidget *>()) {
            // Only buttons, line edits, combos and item views count as controls a user can reach.
            const bool interactive
                = qobject_cast<QAbstractButton *>(widget) || qobject_cast<QLineEdit *>(widget)
                  || qobject_cast<QComboBox *>(widget) || qobject_cast<QAbstractItemView *>(widget);
            // Widgets whose parent is an item view, such as its headers, are skipped along with
            // hidden ones.
            if (!interactive || widget->isHidden()
                || qobject_cast<QAbstractItemView *>(widget->parentWidget()))
                continue;
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
            // A missing interface and a name of only spaces both count as unnamed; class and
            // object name identify the widget in the failure message.
            if (!iface || iface->text(QAccessible::Name).trimmed().isEmpty())
                unnamed << QString::fromLatin1(widget->metaObject()->className()) + u' '
                               + widget->objectName();
        }
        EXPECT_EQ(Ctl<QPushButton>(w, L::DeleteButton)->accessibleName(), QStringLiteral("削除"));
    });
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(u'\n').toStdString();
}

TEST_F(OfflineWindowTest, TheFavouritesViewLeftOnlineOpensAtTheRoot)
{
    // filterWorkspace -1 stands for the favourites view left open in the online session.
    app->WriteProfileInt(QStringLiteral("FileListDialog"), QStringLiteral("filterWorkspace"), -1);
    GoOffline();
    RunOffline([&](L &w) {
        // The offline window has no favourites view, so it falls back to the root, and the combo
        // offers no favourites entry either.
        EXPECT_FALSE(w.isFavoritesView());
        EXPECT_EQ(w.currentFolderId(), 0);
        EXPECT_EQ(RowNames(w), (QStringList{QStringLiteral("給与"), QStringLiteral("経理")}));
        EXPECT_FALSE(ComboNames(w).contains(FavoritesName()));
    });
}
