// Pictures of the bulk download dialog, the window during a run and the command-line download
// dialog, for people to look at: written only when VELQUOR_SCREENSHOT_DIR names a folder
// (scripts/screenshots runs them under Xvfb), skipped otherwise.

#include "MainWindowFixture.h"
#include "ScreenshotFixture.h"

#include "ui/dialogs/BulkDownloadDialog.h"
#include "ui/dialogs/CmdDownloadFilesDialog.h"
#include "ui/toolkit/Pickers.h"

#include "bulk/BulkDownloadManager.h"
#include "core/BizProgress.h"

#include <QDir>
#include <QPixmap>

namespace {

class BulkScreenshots : public ScreenshotTest<MainWindowTest>
{
protected:
    // Runs the screenshot fixture's own set-up first, and returns before making any folder when
    // the test was skipped or the set-up already failed.
    void SetUp() override
    {
        ScreenshotTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Every test of this fixture uses this folder as the bulk download destination, and
        // ShowDialog opens the dialog on it.
        root = installation.path(QStringLiteral("一括ダウンロード"));
        QDir().mkpath(root);
    }
    void ShowDialog(const QString &name)
    {
        // The modal driver saves a picture of the dialog 100 ms after it is shown and then rejects
        // it, so RunModal returns without anyone clicking.
        CBulkDownloadDialog dialog(*gui(), root);
        SetModalDriver([&](QDialog &shown) {
            QTimer::singleShot(100, &shown, [&] {
                Save(shown, name);
                shown.reject();
            });
        });
        RunModal(dialog);
    }

    QString root;
};

} // namespace

TEST_F(BulkScreenshots, TheBulkDownloadDialogWithItsHistory)
{
    // The run below is started before the timer is set, so the dialog opened afterwards has a
    // finished run to show.
    CBulkDownloadManager *bulk = systems->main()->bulkDownload();
    CBulkDownloadConfigRecord config;
    config.destinationRoot = root;
    ASSERT_TRUE(bulk->SaveBulkSettings(config));
    {
        // The progress handler is attached only while the run lasts, and the block closes before
        // the dialog opens.
        CBizProgressHandler progress;
        CBizProgressAttach attach(*gui(), &progress);
        ASSERT_EQ(gui()->RunBulkDownload().ending, EBulkRunEnding::Completed);
    }
    config.timerEnabled = 1;
    config.hour = 3;
    config.repeat = 1;
    config.repeatKind = CBulkDownloadConfigRecord::Weekly;
    // Seven entries, one per weekday, and two of them are switched on.
    config.weekdays = {0, 1, 0, 0, 1, 0, 0};
    ASSERT_TRUE(bulk->SaveBulkSettings(config));
    ShowDialog(QStringLiteral("bulk-1-dialog"));

    // The second picture is taken with support mode on, with a monthly timer on the last day at
    // 3:30.
    AppState::SetSupportMode(true);
    config.repeatKind = CBulkDownloadConfigRecord::Monthly;
    config.dayOfMonth = CBulkDownloadConfigRecord::LastDayOfMonth;
    config.minute = 30;
    ASSERT_TRUE(bulk->SaveBulkSettings(config));
    ShowDialog(QStringLiteral("bulk-2-dialog-support-mode"));
}

TEST_F(BulkScreenshots, TheWindowDuringARun)
{
    CBulkDownloadConfigRecord config;
    config.destinationRoot = root;
    ASSERT_TRUE(systems->main()->bulkDownload()->SaveBulkSettings(config));
    bool taken = false;
    // Any dialog that opens during the run is rejected on the next turn of its event loop, so the
    // run never waits on one.
    onOther = [](QDialog &shown) { QTimer::singleShot(0, &shown, [&shown] { shown.reject(); }); };
    Run([&](CSharedFileListDialog &w) {
        // A file every few milliseconds: the picture is taken once the walk is under way.
        server->hook(QStringLiteral("fail"),
                     {{"op", "file/get"}, {"mode", "delay"}, {"ms", "40"}, {"count", "1000"}});
        QTimer shot;
        // Polls every 10 ms and saves one picture, the first time the window is busy with exactly
        // one selected row at row 12 or below.
        QObject::connect(&shot, &QTimer::timeout, &w, [&] {
            if (!taken && w.IsBusy() && w.list()->selectedRecords().size() == 1
                && w.list()->currentIndex().row() >= 12) {
                taken = true;
                Save(w, QStringLiteral("bulk-3-window-running"));
            }
        });
        shot.start(10);
        w.OnCommand(CSharedFileListDialog::BulkRun);
        // Waits for the window to finish, for at most 60000 ms.
        Settle(w, 60000);
    });
    // This stays false if the polling never saw the window busy on such a row before the run
    // ended.
    EXPECT_TRUE(taken);
}

TEST_F(BulkScreenshots, TheCommandLineDialog)
{
    AppState::SetSupportMode(true);
    CCmdDownloadFilesDialog dialog(
        QStringLiteral("demo"), QStringLiteral("yamada"), QStringLiteral("yamada-pass"),
        QStringLiteral("経理/2024/01月"), installation.path(QStringLiteral("保存 先")),
        installation.home() + QStringLiteral("/Documents/KDW/VELQUOR.V2"));
    SetModalDriver([&](QDialog &shown) {
        QTimer::singleShot(100, &shown, [&] {
            Save(shown, QStringLiteral("cmd-1-dialog"));
            shown.reject();
        });
    });
    RunModal(dialog);
}
