// The online window as a user browses the demo office: the first opening, the folder combo,
// going up with Backspace, and the rows as the list shows them.

#include "MainWindowFixture.h"

#include "ui/main/FileListColumns.h"
#include "ui/main/FileListCtrl.h"

#include "core/Strings.h"
#include "folders/SharedWorkspaceManager.h"
#include "ui/main/SessionWindows.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

class BrowseTest : public MainWindowTest
{};

TEST_F(BrowseTest, FirstOpeningIsTheDefaultSizeCentredAndTheNextRestoresThePlacement)
{
    QRect first;
    Run([&](CSharedFileListDialog &w) {
        EXPECT_EQ(w.size(), QSize(970, 630));
        const QRect area = w.screen()->availableGeometry();
        const QPoint centre = w.frameGeometry().center();
        EXPECT_LE(std::abs(centre.x() - area.center().x()), 2);
        EXPECT_LE(std::abs(centre.y() - area.center().y()), 2);
        w.resize(1000, 700);
        w.move(area.topLeft() + QPoint(40, 30));
        QCoreApplication::processEvents();
        first = w.geometry();
        QTest::keyClick(&w, Qt::Key_F4, Qt::AltModifier);
    });
    Run([&](CSharedFileListDialog &w) { EXPECT_EQ(w.geometry().size(), first.size()); });
}

TEST_F(BrowseTest, ThroughTheFolderComboToAFolderAndBackspaceGoesUpSelectingIt)
{
    Run([&](CSharedFileListDialog &w) {
        ChooseFolder(w, QStringLiteral("経理/2024"));
        EXPECT_EQ(w.currentFolderId(), server->folderId(QStringLiteral("経理/2024")));
        const QStringList names = RowNames(w);
        EXPECT_GE(names.size(), 10);
        // Subfolders first, then the files.
        EXPECT_EQ(names.mid(0, 3), (QStringList{"01月", "02月", "03月"}));
        const int row = RowOf(w, QStringLiteral("売上集計_2024.xlsx"));
        ASSERT_GE(row, 0);
        EXPECT_EQ(Cell(w, row, ColumnKind::Status), QStringLiteral("使用中（鈴木 花子）"));
        Key(w, w.list(), Qt::Key_Backspace);
        EXPECT_EQ(w.currentFolderId(), server->folderId(QStringLiteral("経理")));
        const QList<int> selected = w.list()->selectedRowNumbers();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(RowNames(w).value(selected.first()), QStringLiteral("2024"));
    });
}

} // namespace

namespace {

TEST_F(BrowseTest, TheSessionRunsTheOnlineWindowAndASecondStartRaisesIt)
{
    CSessionWindows windows(*systems);
    bool wasShown = false;
    SetModalDriver([&](QDialog &shown) {
        auto *window = qobject_cast<CSharedFileListDialog *>(&shown);
        ASSERT_NE(window, nullptr);
        WhenIdle(*window, [&, window] {
            windows.ActivateMainWindow();
            wasShown = window->isVisible();
            QTest::mouseClick(window->control(MainId::Close), Qt::LeftButton);
        });
    });
    EXPECT_EQ(windows.RunOnlineMainWindow(), 2);
    EXPECT_TRUE(wasShown);
}

} // namespace

// At the first opening size, in a DataBox folder with every column, no date, amount or size
// is cut: the columns that read well cut (name, comment) make the room.
TEST_F(BrowseTest, DatesAmountsAndSizesAreNeverCutAtTheDesignedSize)
{
    app->WriteProfileInt(QStringLiteral("FileListDialog"), QStringLiteral("showFileSize"), 1);
    QStringList cut;
    Run([&](CSharedFileListDialog &w) {
        ChooseFolder(w, QStringLiteral("電子帳簿/請求書"));
        CFileListCtrl *list = w.list();
        const QFontMetrics metrics(list->font());
        for (const int kind : {ColumnKind::UpdateTime, ColumnKind::TransacDate,
                               ColumnKind::TransacAmount, ColumnKind::FileSize}) {
            const int column = list->ColumnOfKind(kind);
            if (column < 0) {
                cut << QStringLiteral("column %1 not shown").arg(kind);
                continue;
            }
            for (int row = 0; row < list->model()->rowCount(); ++row) {
                const QString text = Cell(w, row, kind);
                if (metrics.horizontalAdvance(text) + 6 > list->columnWidth(column))
                    cut << QStringLiteral("%1: %2 in %3 px")
                               .arg(kind)
                               .arg(text)
                               .arg(list->columnWidth(column));
            }
        }
    });
    EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
}

// A refresh lets events through while the file manager replaces its records and, with
// Ctrl, the folder tree its folders (a paint, a screen reader's question): the rows never
// point at records that are let go of.
TEST_F(BrowseTest, NoRowPointsAtAReplacedRecordDuringARefresh)
{
    int checks = 0;
    QStringList stale;
    Run([&](CSharedFileListDialog &w) {
        ChooseFolder(w, QStringLiteral("経理/2024"));
        // A timer fires wherever events go through: in the progress's idle steps and in the
        // waits for the service's answers.
        QTimer probe;
        probe.setInterval(0);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            ++checks;
            const CFileList &current = gui()->sharedFiles()->list();
            const CWorkspaceList &folders = gui()->sharedWorkspaces()->list();
            for (int row = 0; row < w.list()->model()->rowCount() && stale.size() < 3; ++row) {
                const CFileRecord *record = w.list()->RecordAt(row);
                if (std::find(current.begin(), current.end(), record) == current.end())
                    stale << QStringLiteral("record of row %1").arg(row);
                else if (record->folder
                         && std::find(folders.begin(), folders.end(), record->folder)
                                == folders.end())
                    stale << QStringLiteral("folder of row %1").arg(row);
            }
        });
        probe.start();
        // A remembered row is looked for on the service before the list is loaded again.
        SelectRows(w, {QStringLiteral("予算計画.xlsx")});
        w.OnCommand(MainId::Refresh);
        Settle(w);
        held = Qt::ControlModifier; // the tree and the types too
        w.OnCommand(MainId::Refresh);
        Settle(w);
        held = Qt::NoModifier;
        probe.stop();
        EXPECT_GT(w.list()->model()->rowCount(), 0);
    });
    EXPECT_GT(checks, 0);
    EXPECT_TRUE(stale.isEmpty()) << stale.join(u',').toStdString();
}

namespace {

// An entry of the folder's list that cannot be read ends the list: the window says so,
// once for that folder, and again only after a whole list came in between.
TEST_F(BrowseTest, AListCutShortByABadEntryIsToldOnce)
{
    const QString month = QStringLiteral("経理/2024/01月"); // three files, no subfolder
    const QString told = LoadString(90030);
    ASSERT_FALSE(told.isEmpty());
    const auto cutNext = [this](int count) {
        server->hook(QStringLiteral("fail"), {{QStringLiteral("op"), QStringLiteral("file/list")},
                                              {QStringLiteral("mode"), QStringLiteral("dropchild")},
                                              {QStringLiteral("child"), QStringLiteral("digest")},
                                              {QStringLiteral("index"), QStringLiteral("2")},
                                              {QStringLiteral("count"), QString::number(count)}});
    };
    Run([&](CSharedFileListDialog &w) {
        messages.clear();
        cutNext(2);
        ChooseFolder(w, month);
        Settle(w);
        EXPECT_EQ(RowNames(w).size(), 1);
        EXPECT_EQ(messages.count(told), 1) << messages.join(u'|').toStdString();

        // The same cut list again: not told a second time.
        Key(w, w.list(), Qt::Key_F5);
        Settle(w);
        EXPECT_EQ(RowNames(w).size(), 1);
        EXPECT_EQ(messages.count(told), 1);

        // A whole list, then a cut one: told again.
        Key(w, w.list(), Qt::Key_F5);
        Settle(w);
        EXPECT_EQ(RowNames(w).size(), 3);
        cutNext(1);
        Key(w, w.list(), Qt::Key_F5);
        Settle(w);
        EXPECT_EQ(RowNames(w).size(), 1);
        EXPECT_EQ(messages.count(told), 2);
    });
}

} // namespace
