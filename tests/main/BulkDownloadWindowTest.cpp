// The bulk download as a user reaches it in the online window against the demo office: the
// settings dialog (its choice lists, enabling, checks and history), the run at once from the
// main menu with the window showing the walk, the cache that never stands in for changed
// bytes, the cancelled wait, the update check before it, and who is offered it at all.

#include "MainWindowFixture.h"

#include "support/Files.h"

#include "ui/dialogs/BulkDownloadDialog.h"
#include "ui/toolkit/CompleteDialogs.h"
#include "ui/toolkit/Pickers.h"

#include "bulk/BulkDownloadManager.h"
#include "core/FileSystem.h"
#include "core/Messages.h"
#include "core/Strings.h"
#include "files/LocalFileManager.h"
#include "store/AnsiCodec.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>

#include <algorithm>

#include <vector>

namespace {

using D = CBulkDownloadDialog;
using W = CSharedFileListDialog;

// One file of the office as the service holds it.
struct SServiceFile
{
    // The path of the folder as the service lists it, relative to the office; together with name
    // it gives where each file must land below RunFolder().
    QString folderPath;
    QString name;
    QString digest;
    // Kept as text and compared as text when the files are ordered by age, so that order is only
    // the order of the service's written form.
    QString updateTime;
    // Joins folder and name with '/'; for example "経理/2024" and "売上集計_2024.xlsx" give
    // "経理/2024/売上集計_2024.xlsx".
    QString RelativePath() const { return folderPath + u'/' + name; }
};

// Each test starts signed in as yamada with no forbidden hours, owns a "bulk" folder under the
// installation, and replaces the folder picker and the item opener with recorders; TearDown puts
// the earlier hooks back.
class BulkWindowTest : public MainWindowTest
{
protected:
    // The base SetUp runs first, and a fatal failure there stops this one before the server or the
    // hooks are touched.
    void SetUp() override
    {
        MainWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        // The seed forbids 9 to 11 o'clock; the checks of the forbidden hours set their own.
        AllowEveryHour();
        // Created here so the picker's answer is an existing folder; picked starts as root, so
        // Browse returns root unless a test sets picked first.
        root = installation.path(QStringLiteral("bulk"));
        ASSERT_TRUE(QDir().mkpath(root));
        picked = root;
        // SetHook hands back the hook it replaces, which TearDown restores; the replacement keeps
        // the prompt shown and answers with whatever picked holds at that moment.
        previousPicker = CBizFolderDialog::SetHook([this](const CBizFolderDialog &request) {
            pickerPrompts << request.prompt();
            return picked;
        });
        // Each open is kept as "action|path", the form the history test compares against, and
        // reported as done without opening anything.
        previousOpener = SetItemOpener([this](EOpenAction action, const QString &path) {
            opened << QStringLiteral("%1|%2").arg(int(action)).arg(path);
            return true;
        });
    }
    void TearDown() override
    {
        // Both hooks are restored before the base TearDown, the reverse of the order SetUp
        // installed them.
        CBizFolderDialog::SetHook(previousPicker);
        SetItemOpener(previousOpener);
        MainWindowTest::TearDown();
    }

    // Sets both forbidden periods of the user to 0 to 0 and then signs in, the same order of hook
    // and sign-in the check of forbidden hours uses for its own periods.
    void AllowEveryHour()
    {
        server->hook(QStringLiteral("user"), {{"loginId", "yamada"},
                                              {"bulkDownloadDisableH1From", "0"},
                                              {"bulkDownloadDisableH1To", "0"},
                                              {"bulkDownloadDisableH2From", "0"},
                                              {"bulkDownloadDisableH2To", "0"}});
        SignIn(QStringLiteral("yamada"));
    }

    // The manager that stores and loads the bulk settings; Store and Stored both go through it.
    CBulkDownloadManager *bulk() const { return systems->main()->bulkDownload(); }
    // The folder a run writes into below root; downloads, logs and the "folder exists" question
    // all concern this path.
    QString RunFolder() const { return root + QStringLiteral("/download.vqr"); }

    // A failed save is fatal only to this helper, since an ASSERT in a void function just returns
    // from it.
    void Store(const CBulkDownloadConfigRecord &config)
    {
        ASSERT_TRUE(bulk()->SaveBulkSettings(config));
    }
    // Uses EXPECT rather than ASSERT because Google Test allows ASSERT only in functions returning
    // void; on a failed load the settings the manager already holds are returned.
    CBulkDownloadConfigRecord Stored() const
    {
        EXPECT_TRUE(bulk()->LoadBulkSettings());
        return bulk()->settings();
    }

    // The dialog on its own, modally, with the script inside its event loop; a dialog the
    // script leaves open ends with kStillOpen.
    int RunDialog(const std::function<void(D &)> &script)
    {
        // The dialog is built on the stack with root as its starting folder, so it is gone when
        // RunDialog returns.
        D dialog(*gui(), root);
        // Any other modal dialog shown meanwhile, such as a message box, is rejected on the next
        // turn of its own loop, so a script is never stuck behind it.
        SetModalDriver([&](QDialog &shown) {
            if (&shown != &dialog) {
                QTimer::singleShot(0, &shown, [&shown] { shown.reject(); });
                return;
            }
            // The script runs from a zero timer, that is inside the dialog's modal loop once it is
            // shown; SettleDialog first lets the dialog's opening events through.
            QTimer::singleShot(0, &dialog, [&] {
                SettleDialog();
                script(dialog);
                // A script that neither accepted nor left the dialog open ends it with kStillOpen,
                // so RunModal can return and the test can tell "refused to start" from "accepted".
                if (dialog.isVisible())
                    static_cast<QDialog &>(dialog).done(kStillOpen);
            });
        });
        // Returns the dialog's result code: QDialog::Accepted after a successful start, kStillOpen
        // when a check kept it open.
        return RunModal(dialog);
    }
    static void SettleDialog()
    {
        // Five rounds of at most 10 ms each, about 50 ms at most, so enabling and other queued
        // updates have happened before the next check.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // A disabled control fails the test with its objectName rather than being clicked silently.
    static void Click(QWidget *control)
    {
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(control->isEnabled()) << control->objectName().toStdString();
        // The click lands 8 px in from the left at half height, not at the centre of the control.
        QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(8, control->height() / 2));
        SettleDialog();
    }
    template<typename T = QWidget>
    static T *C(const D &dialog, int id)
    {
        // A missing id is reported with the id but not fatal, so the pointer returned can be null.
        T *control = dialog.controlAs<T>(id);
        EXPECT_NE(control, nullptr) << id;
        return control;
    }
    // The texts of every entry in index order, so whole choice lists can be compared at once.
    static QStringList Items(const QComboBox *combo)
    {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        return items;
    }

    std::vector<SServiceFile> ServiceFiles() const
    {
        std::vector<SServiceFile> files;
        // The "files" hook answers one file per line with tab-separated fields; blank lines are
        // skipped.
        for (const QString &line : QString::fromUtf8(server->hook(QStringLiteral("files")))
                                       .split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList f = line.split(u'\t');
            // Lines with fewer than five fields are dropped; field 3 is not read, and field 4
            // becomes the update time.
            if (f.size() >= 5)
                files.push_back({f.at(0), f.at(1), f.at(2), f.at(4)});
        }
        return files;
    }
    // The log files of the run folder.
    QStringList Logs() const
    {
        // Sorted by name; a run folder that does not exist yields an empty list.
        return QDir(RunFolder()).entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name);
    }
    // The names (the third column) of a log's lines after the header.
    static QStringList LoggedNames(const QString &path)
    {
        QStringList names;
        // The log is decoded with FromAnsi and split on CRLF, so its lines are expected to end
        // with "\r\n".
        const QStringList lines
            = FromAnsi(ReadFile(path)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        // Starts at 1 to skip the header; value(2) gives an empty name for a line with fewer than
        // three fields.
        for (qsizetype i = 1; i < lines.size(); ++i)
            names << lines.at(i).split(u',').value(2);
        return names;
    }
    // The main menu's item of the text (without "&"), chosen.
    void ChooseMenu(W &w, const QString &text)
    {
        // OpenMainMenu triggers the action the chooser returns; a missing item is reported with
        // its text.
        w.OpenMainMenu([&](QMenu &menu) -> QAction * {
            QAction *action = FindAction(menu, text);
            EXPECT_NE(action, nullptr) << text.toStdString();
            return action;
        });
        Settle(w);
    }

    // The bulk folder of this test; the run folder and every stored destination are built from it.
    QString root;
    // What the hooked folder picker answers next; tests change it before clicking Browse.
    QString picked;
    // Each prompt the folder picker was opened with, in order.
    QStringList pickerPrompts;
    // Each request to open an item, as "action|path".
    QStringList opened;

private:
    // The picker hook in place before SetUp, put back by TearDown.
    CBizFolderDialog::Hook previousPicker;
    ItemOpener previousOpener;
};

} // namespace

// --- the dialog ---

TEST_F(BulkWindowTest, ChoiceListsOutsideAndInSupportMode)
{
    // The same checks run once outside and once in support mode; the common part follows the if.
    for (const bool support : {false, true}) {
        AppState::SetSupportMode(support);
        RunDialog([&](D &d) {
            // Outside support mode the hours are only 00 to 05 and 20 to 23, ten entries; in
            // support mode all 24.
            const QStringList hours = Items(C<QComboBox>(d, D::HourCombo));
            const QStringList days = Items(C<QComboBox>(d, D::DayCombo));
            // In support mode days 1 to 30 are listed and the 31st entry is 末日, hence value(29)
            // being "30日".
            if (support) {
                EXPECT_EQ(hours.size(), 24);
                EXPECT_EQ(hours.value(12), QStringLiteral("12時"));
                EXPECT_EQ(days.size(), 31);
                EXPECT_EQ(days.value(29), QStringLiteral("30日"));
            } else {
                EXPECT_EQ(hours, (QStringList{"00時", "01時", "02時", "03時", "04時", "05時",
                                              "20時", "21時", "22時", "23時"}));
                EXPECT_EQ(days, (QStringList{" 1日", " 5日", " 6日", "10日", "11日", "15日", "16日",
                                             "20日", "21日", "25日", "26日"}
                                 << QStringLiteral("末日")));
            }
            EXPECT_EQ(days.last(), QStringLiteral("末日"));
            // The last day entry carries 99 as its data; that value, not a day number, is what
            // stands for 末日.
            EXPECT_EQ(C<QComboBox>(d, D::DayCombo)->itemData(int(days.size()) - 1).toInt(), 99);
            EXPECT_EQ(Items(C<QComboBox>(d, D::MinuteCombo)).size(), 60);
            EXPECT_EQ(Items(C<QComboBox>(d, D::SecondCombo)).value(59), QStringLiteral("59秒"));
            // The minute and second combos hold 60 entries in both modes, but are shown only in
            // support mode.
            EXPECT_EQ(C(d, D::MinuteCombo)->isVisible(), support);
            EXPECT_EQ(C(d, D::SecondCombo)->isVisible(), support);
            EXPECT_EQ(C<QLabel>(d, D::FolderLabel)->text(), QStringLiteral("保存先フォルダ:"));
            EXPECT_EQ(C<QRadioButton>(d, D::DatedRadio)->text(),
                      QStringLiteral("新たにフォルダを作成  （日付毎にフォルダが作成されます）"));
            EXPECT_EQ(C<QPushButton>(d, D::OkButton)->text(), QStringLiteral("開始"));
            // (Root adds "（管理者として実行）".)
            EXPECT_TRUE(d.windowTitle().startsWith(QStringLiteral("VELQUOR - 一括ダウンロード")));
            // A monospaced family, which keeps the history lines aligned, such as the count padded
            // to seven places.
            EXPECT_EQ(C<QListWidget>(d, D::HistoryList)->font().family(),
                      QStringLiteral("Noto Sans Mono CJK JP"));
        });
    }
}

TEST_F(BulkWindowTest, StoredHourOutsideTheListShowsNoSelectionAndIsStoredAsMinusOne)
{
    CBulkDownloadConfigRecord config;
    config.destinationRoot = root;
    config.timerEnabled = 1;
    config.hour = 12; // chosen in support mode
    config.minute = 30;
    config.second = 15;
    // 31 is not among the day entries outside support mode, since the month's end is 末日.
    config.dayOfMonth = 31;
    Store(config);
    const int result = RunDialog([&](D &d) {
        EXPECT_EQ(C<QComboBox>(d, D::HourCombo)->currentIndex(), -1);
        EXPECT_TRUE(C<QComboBox>(d, D::HourCombo)->currentText().isEmpty());
        // Hidden, and still holding what was stored.
        EXPECT_FALSE(C(d, D::MinuteCombo)->isVisible());
        EXPECT_EQ(C<QComboBox>(d, D::MinuteCombo)->currentText(), QStringLiteral("30分"));
        EXPECT_EQ(C<QComboBox>(d, D::DayCombo)->currentIndex(), -1);
        // Start is accepted here because every hour is allowed and no run folder exists yet.
        Click(C(d, D::OkButton));
    });
    EXPECT_EQ(result, QDialog::Accepted) << messages.join(u'|').toStdString();
    const CBulkDownloadConfigRecord stored = Stored();
    // An hour and a day that match no entry come back as -1, while the hidden minute and second
    // keep their stored values.
    EXPECT_EQ(stored.hour, -1);
    EXPECT_EQ(stored.minute, 30);
    EXPECT_EQ(stored.second, 15);
    EXPECT_EQ(stored.dayOfMonth, -1);
    EXPECT_EQ(stored.timerEnabled, 1);
    EXPECT_EQ(stored.destinationRoot, root);
}

TEST_F(BulkWindowTest, EnablingFollowsTheTimerTheRepeatAndItsKind)
{
    RunDialog([&](D &d) {
        const auto enabled = [&](int id) { return C(d, id)->isEnabled(); };
        const auto weekdaysEnabled = [&](bool on) {
            // The seven weekday checks have consecutive ids starting at Sunday, so SundayCheck + 1
            // is Monday.
            for (int id = D::SundayCheck; id <= D::SundayCheck + 6; ++id)
                EXPECT_EQ(enabled(id), on) << id;
        };
        // Nothing selected in the empty history: its buttons wait for a line.
        EXPECT_FALSE(enabled(D::ViewLogButton));
        EXPECT_FALSE(enabled(D::OpenFolderButton));
        EXPECT_FALSE(enabled(D::HourCombo));
        EXPECT_FALSE(enabled(D::RepeatCheck));
        EXPECT_FALSE(enabled(D::MonthlyRadio));
        EXPECT_FALSE(enabled(D::DayCombo));
        weekdaysEnabled(false);

        Click(C(d, D::TimerCheck));
        EXPECT_TRUE(enabled(D::HourCombo));
        EXPECT_TRUE(enabled(D::MinuteCombo));
        EXPECT_TRUE(enabled(D::RepeatCheck));
        EXPECT_FALSE(enabled(D::MonthlyRadio));

        // The repeat check only enables its kinds once the timer is on; the default kind is
        // monthly.
        Click(C(d, D::RepeatCheck));
        EXPECT_TRUE(enabled(D::MonthlyRadio));
        EXPECT_TRUE(enabled(D::WeeklyRadio));
        EXPECT_TRUE(enabled(D::DayCombo)); // monthly is the default kind
        weekdaysEnabled(false);

        Click(C(d, D::WeeklyRadio));
        EXPECT_FALSE(enabled(D::DayCombo));
        weekdaysEnabled(true);

        // Turning the timer off disables the whole repeat group again, whatever kind was chosen.
        Click(C(d, D::TimerCheck));
        EXPECT_FALSE(enabled(D::RepeatCheck));
        EXPECT_FALSE(enabled(D::WeeklyRadio));
        weekdaysEnabled(false);
    });
}

TEST_F(BulkWindowTest, EveryCheckOfStartInItsOrder)
{
    // 1. The service's forbidden hours, the two periods around now (the timer off).
    const int hour = QTime::currentTime().hour();
    const int from2 = (hour + 2) % 24;
    server->hook(QStringLiteral("user"), {{"loginId", "yamada"},
                                          {"bulkDownloadDisableH1From", QString::number(hour)},
                                          {"bulkDownloadDisableH1To", QString::number(hour + 1)},
                                          {"bulkDownloadDisableH2From", QString::number(from2)},
                                          {"bulkDownloadDisableH2To", QString::number(from2 + 1)}});
    SignIn(QStringLiteral("yamada"));
    messages.clear();
    // Both periods are told in one message, the two composed texts joined, and the test expects
    // exactly that one entry.
    const QString forbidden
        = detail::ComposeMessage(18356, ForbiddenPeriodText(hour, hour + 1))
          + detail::ComposeMessage(18357, ForbiddenPeriodText(from2, from2 + 1));
    EXPECT_EQ(RunDialog([&](D &d) {
                  Click(C(d, D::OkButton));
                  // A refused start leaves the dialog open, so the same script can try again with
                  // the timer on.
                  EXPECT_TRUE(d.isVisible());
                  EXPECT_EQ(messages, QStringList{forbidden});
                  // With the timer the run waits for its own time: no such check.
                  Click(C(d, D::TimerCheck));
                  Click(C(d, D::OkButton));
              }),
              QDialog::Accepted);
    // Still one message: the start with the timer asked nothing about forbidden hours.
    EXPECT_EQ(messages.size(), 1);
    AllowEveryHour();
    // A default record with root as destination, so the next dialogs start with the timer off.
    CBulkDownloadConfigRecord plain;
    plain.destinationRoot = root;
    Store(plain);
    messages.clear();

    // 2. A folder too long for a run below it (its length + 58 over 250).
    const QString longFolder = root + u'/' + QString(200 - int(root.size()) - 1, u'x');
    ASSERT_EQ(longFolder.size(), 200);
    picked = longFolder;
    EXPECT_EQ(RunDialog([&](D &d) {
                  Click(C(d, D::BrowseButton));
                  EXPECT_EQ(d.folder(), longFolder);
                  Click(C(d, D::OkButton));
              }),
              kStillOpen);
    EXPECT_EQ(messages, QStringList{detail::ComposeMessage(18241, longFolder, 258, 250)});
    EXPECT_EQ(pickerPrompts.value(0), QStringLiteral("ダウンロード先のフォルダを選択してください"));
    messages.clear();

    // 2. The run folder exists: emptied only when the user agrees.
    picked = root;
    // The run folder is created with a file inside, so the "folder exists" question is asked.
    ASSERT_TRUE(QDir().mkpath(RunFolder()));
    ASSERT_TRUE(WriteFile(RunFolder() + QStringLiteral("/earlier.txt"), "kept until agreed"));
    const QString exists = detail::ComposeMessage(18358, RunFolder());
    // Answers are used in order per dialog: NO keeps the dialog open, YES on the next run accepts
    // it, and both runs show the same question.
    installation.answers = {IDNO};
    EXPECT_EQ(RunDialog([&](D &d) { Click(C(d, D::OkButton)); }), kStillOpen);
    EXPECT_EQ(messages, QStringList{exists});
    installation.answers = {IDYES};
    EXPECT_EQ(RunDialog([&](D &d) { Click(C(d, D::OkButton)); }), QDialog::Accepted);
    EXPECT_EQ(messages, (QStringList{exists, exists}));
    EXPECT_EQ(installation.shown.back().buttons, MsgButtons::YesNo);
    EXPECT_TRUE(QFileInfo::exists(RunFolder() + QStringLiteral("/earlier.txt")))
        << "the dialog itself deletes nothing";
    // Removed here so the weekly check below is not asked about an existing run folder.
    QDir(RunFolder()).removeRecursively();
    messages.clear();

    // 3. A weekly repetition without a day.
    EXPECT_EQ(RunDialog([&](D &d) {
                  Click(C(d, D::TimerCheck));
                  Click(C(d, D::RepeatCheck));
                  Click(C(d, D::WeeklyRadio));
                  Click(C(d, D::OkButton));
                  EXPECT_EQ(messages, QStringList{detail::ComposeMessage(18359)});
                  // Once a weekday is ticked the same dialog accepts, and the stored weekdays mark
                  // Monday only.
                  Click(C(d, D::SundayCheck + 1)); // Monday
                  Click(C(d, D::OkButton));
              }),
              QDialog::Accepted);
    const CBulkDownloadConfigRecord stored = Stored();
    EXPECT_EQ(stored.repeat, 1);
    EXPECT_EQ(stored.repeatKind, int(CBulkDownloadConfigRecord::Weekly));
    EXPECT_EQ(stored.weekdays.at(1), 1);
    EXPECT_EQ(stored.weekdays.at(0), 0);
}

TEST_F(BulkWindowTest, HistoryShowsTheRunsOfTheFolderAndOpensTheirLogs)
{
    CBulkDownloadConfigRecord config;
    config.destinationRoot = root;
    Store(config);
    SBulkRunResult result;
    {
        // The progress handler is attached only inside this block, so it is detached again before
        // the dialog opens.
        CBizProgressHandler progress;
        CBizProgressAttach attach(*gui(), &progress);
        result = gui()->RunBulkDownload();
    }
    ASSERT_EQ(result.ending, EBulkRunEnding::Completed);
    const QString elsewhere = installation.path(QStringLiteral("elsewhere"));
    RunDialog([&](D &d) {
        auto *history = C<QListWidget>(d, D::HistoryList);
        ASSERT_EQ(history->count(), 1);
        EXPECT_EQ(history->currentRow(), 0);
        EXPECT_EQ(d.focusWidget(), history);
        // The count is right-aligned in seven places before 件, which is why the history uses a
        // monospaced font.
        EXPECT_TRUE(
            history->item(0)->text().endsWith(QStringLiteral("%1件").arg(result.succeeded, 7)))
            << history->item(0)->text().toStdString();
        Click(C(d, D::ViewLogButton));
        Click(C(d, D::OpenFolderButton));
        // View log opens the log file and Open folder shows it selected in its folder, in the
        // order clicked.
        EXPECT_EQ(opened,
                  (QStringList{
                      QStringLiteral("%1|%2").arg(int(EOpenAction::OpenFile)).arg(result.logPath),
                      QStringLiteral("%1|%2")
                          .arg(int(EOpenAction::SelectInFolder))
                          .arg(result.logPath)}));
        // The same folder in other letter case: nothing is read again.
        QListWidgetItem *line = history->item(0);
        // The picker answers root in upper case; the dialog keeps root as it was and keeps the
        // same item, so letter case alone reloads nothing.
        picked = root.toUpper();
        Click(C(d, D::BrowseButton));
        EXPECT_EQ(d.folder(), root);
        EXPECT_EQ(history->item(0), line);
        // Another folder: its history (none), and nothing left to open.
        picked = elsewhere;
        Click(C(d, D::BrowseButton));
        EXPECT_EQ(d.folder(), elsewhere);
        EXPECT_EQ(history->count(), 0);
        SettleDialog();
        EXPECT_FALSE(C(d, D::ViewLogButton)->isEnabled());
        EXPECT_FALSE(C(d, D::OpenFolderButton)->isEnabled());
    });
}

// --- the window ---

TEST_F(BulkWindowTest, RunAtOnceFromTheMenuStoresEveryFileTheUserMayReadWithItsLog)
{
    const std::vector<SServiceFile> files = ServiceFiles();
    ASSERT_GT(files.size(), 20u);
    QStringList completions;
    int dialogs = 0;
    // The bulk dialog is driven through Browse and Start and not rejected; every other dialog is
    // rejected on the next turn, a completion dialog after its folder and message are recorded.
    onOther = [&](QDialog &shown) {
        if (auto *d = dynamic_cast<D *>(&shown)) {
            ++dialogs;
            QTimer::singleShot(0, d, [d] {
                SettleDialog();
                Click(d->control(D::BrowseButton));
                Click(d->control(D::OkButton));
            });
            return;
        }
        if (auto *done = dynamic_cast<CBizDownloadCompleteDialog *>(&shown)) {
            auto *text = done->controlAs<QLabel>(CBizDownloadCompleteDialog::MessageId);
            completions << done->folder() + u'|' + (text ? text->text() : QString());
        }
        QTimer::singleShot(0, &shown, [&shown] { shown.reject(); });
    };
    QStringList labels;
    QStringList selected;
    QTimer sampler;
    Run([&](W &w) {
        // What the window shows while the walk goes on.
        QObject::connect(&sampler, &QTimer::timeout, &w, [&] {
            if (!w.IsBusy())
                return;
            labels << w.controlAs<QLabel>(W::PagerLabel)->text();
            const QList<CFileRecord *> rows = w.list()->selectedRecords();
            if (rows.size() == 1)
                selected << rows.first()->FileName();
        });
        sampler.start(2);
        ChooseMenu(w, QStringLiteral("一括ダウンロード(I)"));
        Settle(w);
        sampler.stop();
        // After the run the window is left in search mode with no current folder, sorted by update
        // time ascending, listing every file of the service.
        EXPECT_TRUE(w.isSearchMode());
        EXPECT_EQ(w.currentFolderId(), 0);
        EXPECT_EQ(w.sortKind(EListView::Search), int(ColumnKind::UpdateTime));
        EXPECT_FALSE(w.sortDown(EListView::Search, ColumnKind::UpdateTime));
        EXPECT_EQ(w.list()->rows().size(), qsizetype(files.size()));
        // The list is painted again once the walk is over.
        EXPECT_TRUE(w.list()->viewport()->updatesEnabled());
    });
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(pickerPrompts,
              QStringList{QStringLiteral("ダウンロード先のフォルダを選択してください")});
    EXPECT_EQ(completions, QStringList{RunFolder() + u'|' + detail::ComposeMessage(18221)});
    // Each file the service lists must be in the run folder under its relative path, with the
    // service's MD5 digest.
    for (const SServiceFile &f : files)
        EXPECT_EQ(Md5Of(RunFolder() + u'/' + f.RelativePath()), f.digest)
            << f.RelativePath().toStdString();
    const QStringList logs = Logs();
    ASSERT_EQ(logs.size(), 1);
    // The log's name ends with the number of files; with 25 files that is ".log.25.0.csv".
    EXPECT_TRUE(logs.first().endsWith(QStringLiteral(".log.%1.0.csv").arg(files.size())));
    QStringList logged = LoggedNames(RunFolder() + u'/' + logs.first());
    QStringList expected;
    // The log holds each name with a leading '/' and no folder path, so both lists are sorted
    // before comparing.
    for (const SServiceFile &f : files)
        expected << u'/' + f.name;
    logged.sort();
    expected.sort();
    EXPECT_EQ(logged, expected);
    // Paging is on: the label is the pager's, and the rows were selected as they came.
    ASSERT_FALSE(labels.isEmpty());
    // With paging on and 25 files, one label seen would be "1－25 / 25 件（1 / 1 頁）".
    EXPECT_TRUE(labels.contains(QStringLiteral("1－%1 / %1 件（1 / 1 頁）").arg(files.size())))
        << labels.join(u'|').toStdString();
    EXPECT_GT(selected.size(), 3);
    // The whole run asked the service to start exactly once.
    EXPECT_EQ(server->requestLog(QStringLiteral("bulkdownload/start")).size(), 1);
}

TEST_F(BulkWindowTest, WithoutPagingTheLabelCountsAndAChangedCacheCopyIsNotUsed)
{
    CBulkDownloadConfigRecord config;
    config.destinationRoot = root;
    Store(config);
    const std::vector<SServiceFile> files = ServiceFiles();
    // A first run fills the cache and records the newest update time.
    {
        CBizProgressHandler progress;
        CBizProgressAttach attach(*gui(), &progress);
        ASSERT_EQ(gui()->RunBulkDownload().ending, EBulkRunEnding::Completed);
    }
    // A file well into the walk (the list's column layout after the page has come is done by
    // then), older than the newest.
    std::vector<SServiceFile> byAge = files;
    // stable_sort keeps the service's order among files of equal time; index 20 with more than 30
    // files is well into the walk and not the newest.
    std::stable_sort(byAge.begin(), byAge.end(), [](const SServiceFile &a, const SServiceFile &b) {
        return a.updateTime < b.updateTime;
    });
    ASSERT_GT(byAge.size(), 30u);
    const QString folderPath = byAge.at(20).folderPath;
    const QString altered = byAge.at(20).name;
    CLocalFileManager *cache = systems->local()->localFiles();
    // The cache copy is found by folder id and name, then overwritten with different bytes under
    // the same name.
    const QString copy = cache->CachePath(server->folderId(folderPath), altered);
    ASSERT_TRUE(QFileInfo::exists(copy));
    ASSERT_TRUE(WriteFile(copy, "changed on disk, same name"));
    // The first run's requests are cleared so the counts below belong to the second run alone.
    server->clearRequestLog();

    // The changed file's download takes a while: its row is painted meanwhile, though it came
    // right after a file from the cache, sooner than the list is painted again.
    server->hook(QStringLiteral("fail"),
                 {{"op", "file/get"}, {"mode", "delay"}, {"ms", "1500"}, {"count", "1"}});
    // Rows are painted at most every 300 ms during this run; the interval is set to 25 again after
    // it.
    W::SetBulkRowPaintInterval(300);
    QStringList labels;
    int alteredSamples = 0;
    int alteredPainted = 0;
    QTimer sampler;
    onOther = [&](QDialog &shown) { QTimer::singleShot(0, &shown, [&shown] { shown.reject(); }); };
    Run([&](W &w) {
        // Paging is switched off through the command, and asserted off before the run starts.
        w.OnCommand(MainId::Paging);
        Settle(w);
        ASSERT_FALSE(w.isPagingEnabled());
        QObject::connect(&sampler, &QTimer::timeout, &w, [&] {
            if (!w.IsBusy())
                return;
            labels << w.controlAs<QLabel>(W::PagerLabel)->text();
            const QList<CFileRecord *> rows = w.list()->selectedRecords();
            if (rows.size() == 1 && rows.first()->FileName() == altered) {
                ++alteredSamples;
                alteredPainted += w.list()->viewport()->updatesEnabled() ? 1 : 0;
            }
        });
        sampler.start(2);
        w.OnCommand(W::BulkRun);
        Settle(w);
        sampler.stop();
    });
    W::SetBulkRowPaintInterval(25);
    const QString altPath = RunFolder() + u'/' + folderPath + u'/' + altered;
    for (const SServiceFile &f : files)
        EXPECT_EQ(Md5Of(RunFolder() + u'/' + f.RelativePath()), f.digest)
            << f.RelativePath().toStdString();
    EXPECT_NE(ReadFile(altPath), QByteArray("changed on disk, same name"));
    // Only the changed copy came over the network again.
    EXPECT_EQ(server->callCount(QStringLiteral("file/get")), 1);
    // 1500 ms sampled every 2 ms should give well over 100 samples with the changed file selected;
    // most of them must find the list painting.
    EXPECT_GT(alteredSamples, 100);
    EXPECT_GT(alteredPainted, alteredSamples / 2) << alteredPainted << " of " << alteredSamples;
    // Without paging the label counts, for example "12 / 25件".
    const QRegularExpression counter(QStringLiteral("^\\d+ / %1件$").arg(files.size()));
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](const QString &l) {
        return counter.match(l).hasMatch();
    })) << labels.join(u'|').toStdString();
}

TEST_F(BulkWindowTest, CancelledRunSaysSoInsteadOfTheCompletion)
{
    CBulkDownloadConfigRecord config;
    config.destinationRoot = root;
    Store(config);
    // The updated-time file does not exist before the run, so its absence afterwards means this
    // run did not write it.
    ASSERT_FALSE(QFileInfo::exists(bulk()->UpdatedTimePath()));
    // Each download takes a moment, so that the cancel lands inside the walk.
    server->hook(QStringLiteral("fail"),
                 {{"op", "file/get"}, {"mode", "delay"}, {"ms", "100"}, {"count", "1000"}});
    QStringList completions;
    onOther = [&](QDialog &shown) {
        if (dynamic_cast<CBizDownloadCompleteDialog *>(&shown))
            completions << shown.windowTitle();
        QTimer::singleShot(0, &shown, [&shown] { shown.reject(); });
    };
    QStringList walked;
    bool cancelled = false;
    QTimer sampler;
    Run([&](W &w) {
        // The cancel button once the walk is a few files in, and yes to 17687.
        QObject::connect(&sampler, &QTimer::timeout, &w, [&] {
            if (cancelled || !w.IsBusy())
                return;
            const QList<CFileRecord *> rows = w.list()->selectedRecords();
            if (rows.size() == 1 && !walked.contains(rows.first()->FileName()))
                walked << rows.first()->FileName();
            if (walked.size() < 3)
                return;
            cancelled = true;
            installation.answers = {IDYES};
            QTest::mouseClick(w.cancelButton(), Qt::LeftButton);
        });
        sampler.start(2);
        w.OnCommand(W::BulkRun);
        Settle(w);
        sampler.stop();
        EXPECT_FALSE(w.IsBusy());
    });
    ASSERT_TRUE(cancelled);
    // A cancelled run shows no completion dialog and no completion text; the message about the run
    // folder names it with native separators.
    EXPECT_TRUE(completions.isEmpty()) << completions.join(u'|').toStdString();
    EXPECT_FALSE(messages.contains(LoadString(18221)));
    EXPECT_TRUE(messages.contains(detail::ComposeMessage(90040, ToNativeSeparators(RunFolder()))))
        << messages.join(u'|').toStdString();
    // The job ends as not finished, and the updated time is not written.
    const QStringList jobs = QString::fromUtf8(server->hook(QStringLiteral("bulk/jobs")))
                                 .split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(jobs.size(), 1);
    // The service holds one job; its second field must read "99" and its fifth, the count, stays
    // below the number of files.
    EXPECT_EQ(jobs.first().split(u'\t').value(1), QStringLiteral("99"));
    EXPECT_LT(jobs.first().split(u'\t').value(4).toInt(), int(ServiceFiles().size()));
    EXPECT_FALSE(QFileInfo::exists(bulk()->UpdatedTimePath()));
}

TEST_F(BulkWindowTest, SuzukiIsNotOfferedTheBulkDownload)
{
    SignIn(QStringLiteral("suzuki"));
    int dialogs = 0;
    onOther = [&](QDialog &shown) {
        ++dialogs;
        QTimer::singleShot(0, &shown, [&shown] { shown.reject(); });
    };
    Run([&](W &w) {
        w.OpenMainMenu([&](QMenu &menu) -> QAction * {
            // The menu item is absent for suzuki, and returning null chooses nothing.
            EXPECT_EQ(FindAction(menu, QStringLiteral("一括ダウンロード(I)")), nullptr);
            return nullptr;
        });
        // Nor does the command run from anywhere else.
        w.OnCommand(W::BulkDownload);
        w.OnCommand(W::BulkRun);
        Settle(w);
    });
    // Neither command opened any dialog or asked the service for bulk download information.
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(server->requestLog(QStringLiteral("bulkdownload/info")).size(), 0);
}

TEST_F(BulkWindowTest, CancelledWaitReopensTheDialogAndTheClosedWindowStopsTheWait)
{
    CBulkDownloadConfigRecord config;
    config.destinationRoot = root;
    config.timerEnabled = 1;
    // Twelve hours from now, so the wait cannot reach its start during the test; at 10 o'clock
    // that is 22.
    config.hour = (QTime::currentTime().hour() + 12) % 24;
    Store(config);
    QStringList seen;
    onOther = [&](QDialog &shown) {
        seen << shown.windowTitle();
        QTimer::singleShot(0, &shown, [&shown] { shown.reject(); });
    };
    QString progressText;
    Run([&](W &w) {
        // The cancel button of the wait, and yes to 17687.
        QTimer::singleShot(300, &w, [&] {
            EXPECT_NE(gui()->bulkWaitThread(), nullptr);
            progressText = w.messageLabel()->text();
            installation.answers = {IDYES};
            QTest::mouseClick(w.cancelButton(), Qt::LeftButton);
        });
        w.OnCommand(W::BulkWait);
        Settle(w);
        EXPECT_EQ(gui()->bulkWaitThread(), nullptr);
    });
    // The waiting text and the schedule are joined by an ideographic space, U+3000.
    EXPECT_EQ(progressText, QStringLiteral("一括ダウンロードの開始を待っています...") + u'\u3000'
                                + bulk()->ScheduleText());
    // After the cancelled wait the bulk dialog opens again, the only dialog seen.
    ASSERT_EQ(seen.size(), 1);
    EXPECT_TRUE(seen.first().startsWith(QStringLiteral("VELQUOR - 一括ダウンロード")));
    EXPECT_TRUE(messages.contains(LoadString(17687))) << messages.join(u'|').toStdString();
    EXPECT_EQ(server->requestLog(QStringLiteral("bulkdownload/start")).size(), 0);

    // The window closing ends the wait; nothing opens after it.
    seen.clear();
    CSharedFileListDialog window(*gui());
    const int result = Run(window, [&](W &w) {
        // Ending the window with code 2 while waiting must stop the wait and open nothing after
        // it.
        QTimer::singleShot(300, &w, [&w] { static_cast<QDialog &>(w).done(2); });
        w.OnCommand(W::BulkWait);
    });
    EXPECT_EQ(result, 2);
    EXPECT_EQ(gui()->bulkWaitThread(), nullptr);
    EXPECT_TRUE(seen.isEmpty()) << seen.join(u'|').toStdString();
}

TEST_F(BulkWindowTest, APublishedUpdateStopsTheDialogAndTheRun)
{
    CBulkDownloadConfigRecord config;
    config.destinationRoot = root;
    Store(config);
    server->hook(QStringLiteral("update"), {{"version", "9.9.9.9"}});
    int dialogs = 0;
    onOther = [&](QDialog &shown) {
        ++dialogs;
        QTimer::singleShot(0, &shown, [&shown] { shown.reject(); });
    };
    Run([&](W &w) {
        ChooseMenu(w, QStringLiteral("一括ダウンロード(I)"));
        Settle(w);
        w.OnCommand(W::BulkRun);
        Settle(w);
    });
    const QString newer = detail::ComposeMessage(18362, QStringLiteral("9.9.9.9"));
    // The menu and the direct run each show the update message once, and neither opens a dialog,
    // starts a run or creates the run folder.
    EXPECT_EQ(messages, (QStringList{newer, newer}));
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(server->requestLog(QStringLiteral("bulkdownload/start")).size(), 0);
    EXPECT_FALSE(QFileInfo::exists(RunFolder()));
}

namespace {

// A folder of 1,100 files: the walk takes three pages of 500.
class BulkWindowPagesTest : public BulkWindowTest
{
protected:
    QStringList ServerArgs() const override
    {
        // One folder with 1100 files and no subfolders, so a walk of 500 per page spans three
        // pages.
        return {"--seed", "page:subfolders=0,files=1100", "--test-hooks"};
    }
};

} // namespace

TEST_F(BulkWindowPagesTest, TheWalkShowsPageAfterPageAndStoresEveryFile)
{
    CBulkDownloadConfigRecord config;
    config.destinationRoot = root;
    Store(config);
    QStringList labels;
    int mostRows = 0;
    QTimer sampler;
    onOther = [](QDialog &shown) { QTimer::singleShot(0, &shown, [&shown] { shown.reject(); }); };
    Run([&](W &w) {
        QObject::connect(&sampler, &QTimer::timeout, &w, [&] {
            if (!w.IsBusy())
                return;
            const QString label = w.controlAs<QLabel>(W::PagerLabel)->text();
            // A label is only added when it differs from the last one, so labels lists each state
            // once.
            if (labels.isEmpty() || labels.last() != label)
                labels << label;
            mostRows = std::max(mostRows, int(w.list()->rows().size()));
        });
        sampler.start(2);
        w.OnCommand(W::BulkRun);
        // The walk over 1100 files may take up to 120000 ms before the test gives up.
        Settle(w, 120000);
        sampler.stop();
        // The window stays on the page the walk ended on.
        EXPECT_EQ(w.pager().current(), 3);
        EXPECT_EQ(w.list()->rows().size(), 100);
    });
    // All 1100 files land in the seeded folder below the run folder, and the single log counts
    // 1100.
    EXPECT_EQ(QDir(RunFolder() + QStringLiteral("/ページ")).entryList(QDir::Files).size(), 1100);
    ASSERT_EQ(Logs().size(), 1);
    EXPECT_TRUE(Logs().first().endsWith(QStringLiteral(".log.1100.0.csv")))
        << Logs().first().toStdString();
    for (const QString &page : {QStringLiteral("1－500 / 1,100 件（1 / 3 頁）"),
                                QStringLiteral("501－1,000 / 1,100 件（2 / 3 頁）"),
                                QStringLiteral("1,001－1,100 / 1,100 件（3 / 3 頁）")})
        EXPECT_TRUE(labels.contains(page)) << labels.join(u'|').toStdString();
    // One page at a time in the list, never the whole walk.
    EXPECT_EQ(mostRows, 500);
}
