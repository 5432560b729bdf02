// Pictures of the offline window as a user sees it, for people to look at: written only when
// VELQUOR_SCREENSHOT_DIR names a folder (scripts/screenshots runs them under Xvfb), skipped
// otherwise.

#include "OfflineWindowFixture.h"
#include "ScreenshotFixture.h"

#include <QDir>
#include <QPainter>
#include <QPixmap>

namespace {

class OfflineScreenshots : public ScreenshotTest<OfflineWindowTest>
{
protected:
    // The window with its context menu over it, as the user sees both.
    void SaveWithMenu(L &w, const QString &row, const QString &name)
    {
        w.SetMenuChooser([&](QMenu &menu) -> QAction * {
            const QRect cell = w.list()->visualRect(w.list()->model()->index(RowOf(w, row), 0));
            menu.popup(w.list()->viewport()->mapToGlobal(cell.bottomLeft() + QPoint(40, 0)));
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 30);
            const QRect window(w.mapToGlobal(QPoint(0, 0)), w.size());
            const QRect both = window.united(menu.geometry());
            QPixmap picture(both.size());
            picture.fill(Qt::darkGray);
            QPainter painter(&picture);
            painter.drawPixmap(window.topLeft() - both.topLeft(), w.grab());
            painter.drawPixmap(menu.geometry().topLeft() - both.topLeft(), menu.grab());
            painter.end();
            EXPECT_TRUE(picture.save(folder + u'/' + name + QStringLiteral(".png")));
            menu.close();
            return nullptr;
        });
        Key(w, w.list(), Qt::Key_F10, Qt::ShiftModifier);
        w.SetMenuChooser({});
    }
};

} // namespace

TEST_F(OfflineScreenshots, TheCacheOfTheEarlierSession)
{
    GoOffline();
    RunOffline([&](L &w) {
        Save(w, QStringLiteral("offline-1-root"));
        ChooseFolder(w, kYear);
        Save(w, QStringLiteral("offline-2-keiri-2024"));
        SelectRows(w, {kBudget});
        Save(w, QStringLiteral("offline-3-unsent"));
        SaveWithMenu(w, kBudget, QStringLiteral("offline-4-context-menu"));
        TypeInto(w, Ctl(w, MainId::FileSearchEdit), QStringLiteral("*.xlsx"));
        Key(w, Ctl(w, MainId::FileSearchEdit), Qt::Key_Return);
        Save(w, QStringLiteral("offline-5-search"));
    });
}

TEST_F(OfflineScreenshots, SupportModeWithTheDeleteButton)
{
    AppState::SetSupportMode(true);
    // A user of a client business sees the button column by default.
    app->WriteProfileInt(QStringLiteral("FileListDialog"), QStringLiteral("showButton"), 1);
    GoOffline();
    RunOffline([&](L &w) {
        ChooseFolder(w, kYear);
        SelectRows(w, {kReadme});
        Save(w, QStringLiteral("offline-6-support-mode"));
        SaveWithMenu(w, kReadme, QStringLiteral("offline-7-support-menu"));
    });
}

TEST_F(OfflineScreenshots, UnsentFilesFirstAfterTheyWereKept)
{
    app->WriteProfileInt(QStringLiteral("FileListDialog"), QStringLiteral("saveExitMode"), 1);
    GoOffline();
    RunOffline([&](L &w) { Save(w, QStringLiteral("offline-8-kept-unsent")); });
}
