// The offline window on the cache an earlier online session left: the cached folders and
// files, open in the desktop's application, the context menus, the delete of support mode,
// the start after unsent files were kept, the exit refused while an application holds an
// unsent file, and not one request to the service from the login window's offline choice to
// the window's close.

#include "MainWindowFixture.h"

#include "support/FakeApplication.h"

#include "ui/dialogs/LoginDialog.h"
#include "ui/main/FileListColumns.h"
#include "ui/main/LocalFileListDialog.h"
#include "ui/main/SessionWindows.h"
#include "ui/toolkit/BizProgressDialog.h"

#include "app/LocalGuiSystem.h"
#include "core/FileStates.h"
#include "files/LocalFileManager.h"

#include <QLabel>
#include <QPushButton>
#include <QThread>

namespace {

using L = CLocalFileListDialog;

const QString kYear = QStringLiteral("経理/2024");
const QString kBudget = QStringLiteral("予算計画.xlsx"); // left out for editing
const QString kExpenses = QStringLiteral("経費精算_2024.xlsx");
const QString kReadme = QStringLiteral("readme.txt");
const QString kTrial = QStringLiteral("試算表_2024Q1.pdf"); // a view-only type
const QString kLedger = QStringLiteral("給与台帳.xlsx");    // in 給与/2024年度

class OfflineWindowTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        m_log = installation.path(QStringLiteral("fakeapp.log"));
        m_release = installation.path(QStringLiteral("fakeapp.release"));
        installation.SetEnv("FAKEAPP_LOG", m_log.toUtf8());
        installation.SetEnv("FAKEAPP_RELEASE", m_release.toUtf8());
        // The desktop's spreadsheet and text application: notes what it opens; with
        // FAKEAPP_HOLD it keeps the file locked, as an office suite does, until released.
        ASSERT_FALSE(RegisterFakeApplication(installation, R"(#!/bin/sh
echo "open $1" >> "$FAKEAPP_LOG"
if [ -n "$FAKEAPP_HOLD" ]; then
  exec /usr/bin/python3 -c 'import fcntl, os, sys, time
f = open(sys.argv[1], "rb+")
fcntl.flock(f, fcntl.LOCK_EX)
open(sys.argv[2], "a").write("held\n")
while not os.path.exists(sys.argv[3]):
    time.sleep(0.05)' "$1" "$FAKEAPP_LOG" "$FAKEAPP_RELEASE"
fi
echo done >> "$FAKEAPP_LOG"
)")
                         .isEmpty());
        // What an online session left in the cache: files opened and sent, one still out
        // for editing; its end kept the file types.
        yearId = server->folderId(kYear);
        for (const QString &name : {kExpenses, kReadme, kTrial})
            Cache(yearId, name);
        Cache(server->folderId(QStringLiteral("給与/2024年度")), kLedger);
        QString working;
        ASSERT_TRUE(
            gui()->OpenForEditing(yearId, u'/' + kBudget, nullptr, true, nullptr, &working));
        budgetWorking = working;
        ASSERT_TRUE(gui()->Finish());
    }
    void TearDown() override
    {
        WriteFile(m_release, "");
        MainWindowTest::TearDown();
    }
    void Cache(qint32 folderId, const QString &name)
    {
        ASSERT_TRUE(gui()->OpenForEditing(folderId, u'/' + name, nullptr, true))
            << name.toStdString() << messages.join(u'|').toStdString();
        ASSERT_TRUE(gui()->SendFile(folderId, u'/' + name, false)) << name.toStdString();
    }
    // A new start of the program and offline work chosen with the remembered password.
    void GoOffline()
    {
        systems.reset();
        server->clearRequestLog();
        messages.clear();
        systems = std::make_unique<CSystemObjects>();
        ASSERT_TRUE(systems->main()->StartReportingErrors());
        CSignInFlow flow(*systems);
        SLoginFields fields{QStringLiteral("demo"), QStringLiteral("yamada"),
                            QStringLiteral("yamada-pass"), true};
        ASSERT_EQ(flow.StartOfflineWork(fields), LoginResult::OfflineWork)
            << messages.join(u'|').toStdString();
    }
    // Runs a new offline window modally with the script inside its event loop once its
    // opening is done; a window the script leaves open is closed with kStillOpen.
    int RunOffline(const std::function<void(L &)> &script)
    {
        L window(*systems->localGui());
        SetModalDriver([this, &window, script](QDialog &shown) {
            if (&shown != &window) {
                if (onOther)
                    onOther(shown);
                else
                    QTimer::singleShot(0, &shown, [&shown] { shown.reject(); });
                return;
            }
            WhenIdle(window, [&window, script] {
                Settle(window);
                script(window);
                if (window.isVisible())
                    static_cast<QDialog &>(window).done(kStillOpen);
            });
        });
        return RunModal(window);
    }
    QStringList LogLines() const
    {
        return QString::fromUtf8(ReadFile(m_log)).split(u'\n', Qt::SkipEmptyParts);
    }
    bool WaitForLog(const QString &line) const
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000) {
            if (LogLines().contains(line))
                return true;
            QThread::msleep(20);
        }
        return false;
    }
    // The items of the list's context menu (separators as "-"); "<none>" when none opens.
    static QStringList MenuOf(L &w)
    {
        QStringList items{QStringLiteral("<none>")};
        w.SetMenuChooser([&items](QMenu &menu) -> QAction * {
            items.clear();
            for (QAction *action : menu.actions()) {
                if (action->isSeparator())
                    items << QStringLiteral("-");
                else
                    items << action->text()
                                 + (action->isEnabled() ? QString() : QStringLiteral("(x)"))
                                 + (action->icon().isNull() ? QStringLiteral("(no icon)")
                                                            : QString());
            }
            return nullptr;
        });
        Key(w, w.list(), Qt::Key_F10, Qt::ShiftModifier);
        w.SetMenuChooser({});
        return items;
    }
    CLocalFileManager &OfflineCache() const { return *systems->localGui()->localFiles(); }

    qint32 yearId = 0;
    QString budgetWorking;
    QString m_log;
    QString m_release;
};

} // namespace

TEST_F(OfflineWindowTest, ShowsTheCachedFoldersAndFilesOfTheEarlierSession)
{
    GoOffline();
    const int result = RunOffline([&](L &w) {
        EXPECT_TRUE(w.windowTitle().startsWith(
            QStringLiteral("VELQUOR - ファイルの一覧（オフライン作業）")))
            << w.windowTitle().toStdString();
        EXPECT_EQ(w.currentFolderId(), 0);
        // In the name order of the list (給与 before 経理 by their readings).
        EXPECT_EQ(RowNames(w), (QStringList{QStringLiteral("給与"), QStringLiteral("経理")}));
        EXPECT_EQ(ComboNames(w), (QStringList{QStringLiteral("<全てのフォルダ>"),
                                              QStringLiteral("給与"), QStringLiteral("2024年度"),
                                              QStringLiteral("経理"), QStringLiteral("2024")}));
        // No main menu, no delete outside support mode, no favourites, no progress line idle.
        EXPECT_TRUE(Ctl(w, MainId::MainMenu)->isHidden());
        EXPECT_TRUE(Ctl(w, L::DeleteButton)->isHidden());
        EXPECT_EQ(w.findChild<QWidget *>(QString::number(MainId::FavoritesView)), nullptr);
        EXPECT_TRUE(Ctl(w, CBizProgressDialog::MessageId)->isHidden());

        ChooseFolder(w, kYear);
        EXPECT_EQ(ColumnTitles(w), (QStringList{QStringLiteral("名前"), QStringLiteral("状態")}));
        QStringList names = RowNames(w);
        names.sort();
        QStringList expected{kBudget, kExpenses, kReadme, kTrial};
        expected.sort();
        EXPECT_EQ(names, expected);
        EXPECT_EQ(Cell(w, RowOf(w, kBudget), ColumnKind::Status), QStringLiteral("未送信"));
        EXPECT_EQ(Cell(w, RowOf(w, kReadme), ColumnKind::Status), QStringLiteral("閲覧のみ"));

        // Backspace goes up and selects the folder it came from.
        Key(w, w.list(), Qt::Key_Backspace);
        EXPECT_EQ(RowNames(w), (QStringList{QStringLiteral("2024")}));
        EXPECT_EQ(w.list()->selectedRowNumbers(), QList<int>{0});

        // A search spans the cached files of every folder below, from the root: all of them.
        Key(w, w.list(), Qt::Key_Backspace);
        EXPECT_EQ(w.currentFolderId(), 0);
        TypeInto(w, Ctl(w, MainId::FileSearchEdit), QStringLiteral("*.xlsx"));
        Key(w, Ctl(w, MainId::FileSearchEdit), Qt::Key_Return);
        EXPECT_TRUE(w.isSearchMode());
        EXPECT_EQ(ColumnTitles(w),
                  (QStringList{QStringLiteral("フォルダ名"), QStringLiteral("ファイル名"),
                               QStringLiteral("状態")}));
        names = RowNames(w);
        names.sort();
        expected = QStringList{kBudget, kLedger, kExpenses};
        expected.sort();
        EXPECT_EQ(names, expected);
        Key(w, w.list(), Qt::Key_Escape);
        EXPECT_FALSE(w.isSearchMode());

        // F10 shows no menu.
        Key(w, w.list(), Qt::Key_F10);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    });
    EXPECT_EQ(result, kStillOpen);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
}

TEST_F(OfflineWindowTest, OpensACachedFileReadOnlyAndAnUnsentOneForEditing)
{
    GoOffline();
    RunOffline([&](L &w) {
        ChooseFolder(w, kYear);
        SelectRows(w, {kReadme});
        EXPECT_TRUE(Ctl(w, MainId::Open)->isEnabled());
        Key(w, w.list(), Qt::Key_Return);
        EXPECT_EQ(messages, QStringList{LoadString(18250)});
        EXPECT_TRUE(WaitForLog(QStringLiteral("open ") + OfflineCache().ViewCopyPath(kReadme)))
            << LogLines().join(u'\n').toStdString();

        // Out for editing here: straight to its working copy, by a double click.
        messages.clear();
        const int row = RowOf(w, kBudget);
        SelectRows(w, {kBudget});
        const QRect cell = w.list()->visualRect(w.list()->model()->index(row, 0));
        QTest::mouseDClick(w.list()->viewport(), Qt::LeftButton, {}, cell.center());
        Settle(w);
        EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
        EXPECT_TRUE(WaitForLog(QStringLiteral("open ") + budgetWorking))
            << LogLines().join(u'\n').toStdString();
        EXPECT_EQ(Cell(w, RowOf(w, kBudget), ColumnKind::Status), QStringLiteral("未送信"));
    });
}

TEST_F(OfflineWindowTest, ATypeThatMayNotBeOpenedIsRefused)
{
    GoOffline();
    RunOffline([&](L &w) {
        ChooseFolder(w, kYear);
        SelectRows(w, {kTrial});
        QTest::mouseClick(Ctl(w, MainId::Open), Qt::LeftButton);
        Settle(w);
        EXPECT_EQ(messages, QStringList{LoadString(18333)});
    });
    QThread::msleep(200);
    EXPECT_TRUE(LogLines().isEmpty()) << LogLines().join(u'\n').toStdString();
}

TEST_F(OfflineWindowTest, TheContextMenusByWhatIsSelected)
{
    AppState::SetSupportMode(true);
    GoOffline();
    RunOffline([&](L &w) {
        // A subfolder alone: open.
        SelectRows(w, {QStringLiteral("経理")});
        EXPECT_EQ(MenuOf(w), QStringList{QStringLiteral("開く")});

        ChooseFolder(w, QStringLiteral("経理"));
        ChooseFolder(w, kYear);
        // Files only: open, and in support mode delete.
        SelectRows(w, {kReadme});
        EXPECT_EQ(MenuOf(w), (QStringList{QStringLiteral("開く"), QStringLiteral("-"),
                                          QStringLiteral("削除")}));
        // Two files: nothing that takes one row is enabled.
        SelectRows(w, {kReadme, kExpenses});
        EXPECT_EQ(MenuOf(w), (QStringList{QStringLiteral("開く(x)"), QStringLiteral("-"),
                                          QStringLiteral("削除(x)")}));

        Key(w, w.list(), Qt::Key_Backspace);
        TypeInto(w, Ctl(w, MainId::FileSearchEdit), QStringLiteral("readme"));
        Key(w, Ctl(w, MainId::FileSearchEdit), Qt::Key_Return);
        // In the search view the file's folder is offered too.
        SelectRows(w, {kReadme});
        EXPECT_EQ(MenuOf(w),
                  (QStringList{QStringLiteral("開く"), QStringLiteral("-"), QStringLiteral("削除"),
                               QStringLiteral("-"), QStringLiteral("フォルダを開く")}));
    });
    // A subfolder and a file in one view: the folder 経理 after 2024's files were cached in it.
    const QString loose = QStringLiteral("loose.txt");
    const qint32 keiri = server->folderId(QStringLiteral("経理"));
    WriteFile(OfflineCache().FolderDir(keiri) + u'/' + loose + QStringLiteral(".vqrca"), "x");
    RunOffline([&](L &w) {
        ChooseFolder(w, QStringLiteral("経理"));
        ASSERT_EQ(RowNames(w), (QStringList{QStringLiteral("2024"), loose}));
        SelectRows(w, {QStringLiteral("2024"), loose});
        EXPECT_EQ(MenuOf(w), QStringList{QStringLiteral("<none>")});
    });
}

TEST_F(OfflineWindowTest, DeleteInSupportModeAsksAndTakesTheCachedCopy)
{
    AppState::SetSupportMode(true);
    GoOffline();
    const QString cached = OfflineCache().CachePath(yearId, kReadme);
    ASSERT_TRUE(QFileInfo::exists(cached));
    RunOffline([&](L &w) {
        ChooseFolder(w, kYear);
        EXPECT_FALSE(Ctl(w, L::DeleteButton)->isHidden());
        SelectRows(w, {kReadme});
        installation.answers = {IDNO};
        QTest::mouseClick(Ctl(w, L::DeleteButton), Qt::LeftButton);
        Settle(w);
        EXPECT_TRUE(QFileInfo::exists(cached));
        installation.answers = {IDYES};
        QTest::mouseClick(Ctl(w, L::DeleteButton), Qt::LeftButton);
        Settle(w);
        EXPECT_FALSE(QFileInfo::exists(cached));
        EXPECT_EQ(RowOf(w, kReadme), -1);
        // Out for editing: kept.
        SelectRows(w, {kBudget});
        installation.answers = {IDYES};
        QTest::mouseClick(Ctl(w, L::DeleteButton), Qt::LeftButton);
        Settle(w);
        EXPECT_GE(RowOf(w, kBudget), 0);
    });
    const QString ask = detail::ComposeMessage(18251, kReadme);
    EXPECT_EQ(messages, (QStringList{ask, ask, detail::ComposeMessage(18251, kBudget),
                                     detail::ComposeMessage(90002, kBudget)}));
    EXPECT_TRUE(QFileInfo::exists(OfflineCache().EditCopyPath(yearId, kBudget)));
}

TEST_F(OfflineWindowTest, UnsentFilesKeptAtTheLastExitComeFirst)
{
    app->WriteProfileInt(QStringLiteral("FileListDialog"), QStringLiteral("saveExitMode"), 1);
    app->WriteProfileInt(QStringLiteral("FileListDialog"), QStringLiteral("filterWorkspace"),
                         yearId);
    GoOffline();
    RunOffline([&](L &w) {
        EXPECT_TRUE(w.isSearchMode());
        EXPECT_EQ(w.currentFolderId(), 0);
        EXPECT_EQ(w.sortKind(EListView::Search), ColumnKind::Status);
        EXPECT_TRUE(w.sortDown(EListView::Search, ColumnKind::Status));
        const QStringList names = RowNames(w);
        ASSERT_EQ(names.size(), 5);
        EXPECT_EQ(names.first(), kBudget);
    });
    // Kept until the online window opens again.
    EXPECT_EQ(
        app->GetProfileInt(QStringLiteral("FileListDialog"), QStringLiteral("saveExitMode"), 0), 1);
    EXPECT_EQ(
        app->GetProfileInt(QStringLiteral("FileListDialog"), QStringLiteral("filterWorkspace"), 0),
        yearId);
}

TEST_F(OfflineWindowTest, TheExitWaitsWhileTheApplicationHoldsAnUnsentFile)
{
    installation.SetEnv("FAKEAPP_HOLD", "1");
    GoOffline();
    const int result = RunOffline([&](L &w) {
        ChooseFolder(w, kYear);
        SelectRows(w, {kBudget});
        Key(w, w.list(), Qt::Key_Return);
        ASSERT_TRUE(WaitForLog(QStringLiteral("held"))) << LogLines().join(u'\n').toStdString();
        QTest::mouseClick(Ctl(w, MainId::Close), Qt::LeftButton);
        Settle(w);
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(messages, QStringList{LoadString(18267)});

        // The application closed: the window closes.
        WriteFile(m_release, "");
        QElapsedTimer released;
        released.start();
        while (IsFileInUse(budgetWorking) && released.elapsed() < 10000)
            QThread::msleep(20);
        QTest::mouseClick(Ctl(w, MainId::Close), Qt::LeftButton);
        Settle(w);
    });
    EXPECT_EQ(result, 2);
    EXPECT_EQ(messages.size(), 1) << messages.join(u'|').toStdString();
}

TEST_F(OfflineWindowTest, NoRequestFromTheOfflineChoiceToTheClose)
{
    systems.reset();
    systems = std::make_unique<CSystemObjects>();
    ASSERT_TRUE(systems->main()->StartReportingErrors());
    messages.clear();
    server->clearRequestLog();
    CSessionWindows windows(*systems);
    SetModalDriver([&](QDialog &shown) {
        auto *login = qobject_cast<CLoginDialog *>(&shown);
        auto *window = qobject_cast<L *>(&shown);
        if (login) {
            // The remembered password is in its field: offline work from the system menu.
            QTimer::singleShot(0, login, [login] {
                login->OpenSystemMenu([](QMenu &menu) -> QAction * {
                    for (QAction *action : menu.actions())
                        if (action->data().toInt() == CLoginDialog::MenuOffline)
                            return action;
                    return nullptr;
                });
            });
            return;
        }
        if (!window) {
            // The version dialog: seen, closed.
            QTimer::singleShot(0, &shown, [&shown] { shown.accept(); });
            return;
        }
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
            w.OnCommand(MainId::Version);
            Settle(w);
            QTest::mouseClick(Ctl(w, MainId::Close), Qt::LeftButton);
        });
    });
    ASSERT_EQ(windows.RunLoginDialog(0), LoginResult::OfflineWork)
        << messages.join(u'|').toStdString();
    EXPECT_EQ(windows.RunOfflineMainWindow(), 2);
    EXPECT_FALSE(systems->main()->loginManager()->IsSignedIn());
    EXPECT_EQ(messages, QStringList{LoadString(18250)});
    EXPECT_TRUE(server->requestLog().isEmpty()) << server->requestLog().join(u'\n').toStdString();
}
