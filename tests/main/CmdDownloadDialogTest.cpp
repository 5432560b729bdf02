// The command-line download dialog of the support mode's system menu: its fields from the
// sign-in and the chosen folder, the composed line, and runs of the real program as its child
// against the demo office (the child's data folder in the user's documents area).

#include "MainWindowFixture.h"

#include "support/Files.h"

#include "ui/dialogs/CmdDownloadFilesDialog.h"
#include "ui/toolkit/CompleteDialogs.h"

#include "core/Messages.h"
#include "core/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

namespace {

using C = CCmdDownloadFilesDialog;
using W = CSharedFileListDialog;

// Source folder for the dialog; `MonthFiles` keeps only service lines whose first field equals
// this path.
const QString kMonth = QStringLiteral("経理/2024/01月");
// Confirmation asked on each Ok press; a No answer adds this line and nothing else.
const QString kAsk = QStringLiteral("コマンドを実行します。\r\nよろしいですか？");

class CmdDownloadDialogTest : public MainWindowTest
{
protected:
    // The base setup's fatal failure ends setup early, so no settings are written for a broken
    // fixture.
    void SetUp() override
    {
        MainWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        AppState::SetSupportMode(true);
        // The child's installation is the documents area: its server settings lie there.
        ASSERT_TRUE(QDir().mkpath(UserDocumentsPath() + QStringLiteral("/vqrdata")));
        ASSERT_TRUE(
            WriteServerVqr(UserDocumentsPath() + QStringLiteral("/vqrdata"), server->serverVqr()));
        // The space, apostrophe and double quotes test how the composed line quotes the
        // destination.
        destination = installation.path(QStringLiteral("保存 先/it's \"here\""));
        ASSERT_TRUE(QDir().mkpath(destination));
        // Opening is recorded as "action|path" instead of performed; the previous opener is kept
        // for `TearDown`.
        previousOpener = SetItemOpener([this](EOpenAction action, const QString &path) {
            opened << QStringLiteral("%1|%2").arg(int(action)).arg(path);
            return true;
        });
    }
    void TearDown() override
    {
        // Restored before the base teardown so the recorder, which captures this fixture, is not
        // left installed.
        SetItemOpener(previousOpener);
        MainWindowTest::TearDown();
    }

    // Runs the window on the folder, opens the dialog from the system menu and runs the
    // script inside it.
    void WithDialog(const QString &folder, const std::function<void(C &)> &script)
    {
        // Counts only `CCmdDownloadFilesDialog` instances; exactly one must appear per run.
        int dialogs = 0;
        onOther = [&](QDialog &shown) {
            auto *dialog = dynamic_cast<C *>(&shown);
            if (!dialog) {
                // Any other dialog is rejected from a timer that has the dialog as its context, so
                // the call is dropped if the dialog is already gone.
                QTimer::singleShot(0, &shown, [&shown] { shown.reject(); });
                return;
            }
            ++dialogs;
            QTimer::singleShot(0, dialog, [dialog, &script] {
                // Lets queued work in the dialog run, up to five passes of 10 ms, before the
                // script reads its fields.
                for (int i = 0; i < 5; ++i)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                script(*dialog);
                // Rejecting after the script closes the dialog so `Run` can go on to `Settle`.
                dialog->reject();
            });
        };
        Run([&](W &w) {
            ChooseFolder(w, folder);
            // The entry is found by its menu text, including the accelerator marker.
            w.OpenSystemMenu([](QMenu &menu) -> QAction * {
                return FindAction(menu, QStringLiteral("コマンドライン実行(E)"));
            });
            Settle(w);
        });
        EXPECT_EQ(dialogs, 1);
    }
    static void SetField(C &dialog, int id, const QString &text)
    {
        // An `ASSERT` here returns only from this helper; the calling script carries on.
        auto *edit = dialog.controlAs<QLineEdit>(id);
        ASSERT_NE(edit, nullptr) << id;
        edit->setFocus();
        // Select-all then insert replaces the whole text through the edit itself, with focus set
        // as a user would.
        edit->selectAll();
        edit->insert(text);
    }
    static void Click(C &dialog, int id)
    {
        auto *button = dialog.controlAs<QPushButton>(id);
        ASSERT_NE(button, nullptr) << id;
        // A real mouse click, so the button's own click handling runs.
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // The month's files as the service has them: name and digest.
    QMap<QString, QString> MonthFiles() const
    {
        QMap<QString, QString> files;
        // The hook gives one line per file: folder, name and digest, separated by tabs. Lines with
        // fewer than three fields or another folder are skipped. `QMap` keeps names sorted, so the
        // keys match the sorted directory listing.
        for (const QString &line : QString::fromUtf8(server->hook(QStringLiteral("files")))
                                       .split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList f = line.split(u'\t');
            if (f.size() >= 3 && f.at(0) == kMonth)
                files.insert(f.at(1), f.at(2));
        }
        return files;
    }

    QString destination;
    QStringList opened;

private:
    ItemOpener previousOpener;
};

} // namespace

TEST_F(CmdDownloadDialogTest, RunsTheComposedLineAndShowsTheChildsCode)
{
    // The child is the real program, so the test stops here if its build path does not exist.
    ASSERT_TRUE(QFileInfo::exists(QStringLiteral(VELQUOR_EXE_PATH)));
    SCmdChildResult firstRun;
    QString firstPreview;
    bool blockedWhileRunning = false;
    bool openWhileRunning = false;
    WithDialog(kMonth, [&](C &d) {
        // What the sign-in and the chosen folder give.
        EXPECT_EQ(d.program(), QCoreApplication::applicationFilePath());
        EXPECT_EQ(d.workingFolder(), UserDocumentsPath());
        const SCmdDownloadValues given = d.values();
        EXPECT_EQ(given.officeId, QStringLiteral("demo"));
        EXPECT_EQ(given.loginId, QStringLiteral("yamada"));
        EXPECT_EQ(given.password, QStringLiteral("yamada-pass"));
        EXPECT_EQ(given.sourcePath, kMonth);
        EXPECT_EQ(given.destination, DownloadsPath());
        EXPECT_EQ(d.preview(), ComposeCommandLine(given));
        EXPECT_EQ(d.controlAs<QLineEdit>(C::PasswordEdit)->echoMode(), QLineEdit::Password);
        EXPECT_TRUE(d.windowTitle().contains(QStringLiteral(" - ファイルダウンロードコマンド")));

        SetField(d, C::ProgramEdit, QStringLiteral(VELQUOR_EXE_PATH));
        SetField(d, C::DestinationEdit, destination);
        // While the child runs the dialog takes nothing (Esc included) and keeps painting.
        QTimer::singleShot(150, &d, [&] {
            blockedWhileRunning = d.isRunning() && !d.isEnabled();
            QTest::keyClick(&d, Qt::Key_Escape);
            openWhileRunning = d.isVisible();
        });
        // The queued IDYES answers the `kAsk` question.
        installation.answers = {IDYES};
        Click(d, C::OkButton);
        firstRun = d.lastRun();
        firstPreview = d.preview();

        // No: nothing runs, and the preview follows the fields.
        const QString messagesBefore = messages.join(u'|');
        SetField(d, C::LoginEdit, QStringLiteral("suzuki"));
        installation.answers = {IDNO};
        Click(d, C::OkButton);
        EXPECT_TRUE(d.preview().contains(QStringLiteral("/login_id suzuki ")));
        EXPECT_EQ(messages.join(u'|'), messagesBefore + u'|' + kAsk);

        // Must reach the opener as `OpenFolder` with the edited destination.
        Click(d, C::ShowFolderButton);
    });
    EXPECT_TRUE(blockedWhileRunning);
    EXPECT_TRUE(openWhileRunning);
    EXPECT_TRUE(firstRun.started);
    EXPECT_EQ(firstRun.exitCode, 0);
    // Each apostrophe in the destination becomes `'\''` inside single quotes, e.g. `it's` turns
    // into `'it'\''s'`.
    EXPECT_TRUE(firstPreview.contains(QStringLiteral("/dst_dir '")
                                      + QString(destination).replace(u'\'', QStringLiteral("'\\''"))
                                      + u'\''))
        << firstPreview.toStdString();
    // The preview shows neither the password nor a `/pp` option.
    EXPECT_FALSE(firstPreview.contains(QStringLiteral("yamada-pass")));
    EXPECT_FALSE(firstPreview.contains(QStringLiteral("/pp")));
    // The messages come in order: the question, the start text, then the end line.
    ASSERT_GE(messages.size(), 3) << messages.join(u'|').toStdString();
    EXPECT_EQ(messages.at(0), kAsk);
    EXPECT_EQ(messages.at(1), CommandStartText(QStringLiteral(VELQUOR_EXE_PATH), firstPreview,
                                               UserDocumentsPath()));
    EXPECT_TRUE(messages.at(2).startsWith(QStringLiteral("End（0）0 Time（")))
        << messages.at(2).toStdString();
    // An exit code of 0 gives an information icon.
    EXPECT_EQ(installation.shown.at(2).icon, MsgIcon::Information);
    EXPECT_EQ(
        opened,
        QStringList{QStringLiteral("%1|%2").arg(int(EOpenAction::OpenFolder)).arg(destination)});
    // Every file of the folder arrived whole.
    const QMap<QString, QString> files = MonthFiles();
    // All three service files must arrive, with matching names and MD5 digests.
    ASSERT_EQ(files.size(), 3);
    QStringList arrived = QDir(destination).entryList(QDir::Files);
    arrived.sort();
    EXPECT_EQ(arrived, QStringList(files.keys()));
    for (auto it = files.begin(); it != files.end(); ++it)
        EXPECT_EQ(Md5Of(destination + u'/' + it.key()), it.value()) << it.key().toStdString();
}

TEST_F(CmdDownloadDialogTest, AWrongPasswordShowsTheFaultInBothForms)
{
    WithDialog(kMonth, [&](C &d) {
        SetField(d, C::ProgramEdit, QStringLiteral(VELQUOR_EXE_PATH));
        SetField(d, C::DestinationEdit, destination);
        SetField(d, C::PasswordEdit, QStringLiteral("wrong pass"));
        installation.answers = {IDYES};
        Click(d, C::OkButton);
        // The code combines 0x20000000 with 20103 to give 0x20004E87. The end line shows it in
        // hex, then 20103 without the high bit.
        EXPECT_EQ(d.lastRun().exitCode, 0x20000000 | 20103);
    });
    ASSERT_EQ(messages.size(), 3) << messages.join(u'|').toStdString();
    EXPECT_TRUE(messages.at(2).startsWith(QStringLiteral("End（20004E87）20103 Time（")))
        << messages.at(2).toStdString();
    EXPECT_EQ(installation.shown.at(2).icon, MsgIcon::Error);
    // A failed sign-in leaves the destination empty.
    EXPECT_TRUE(QDir(destination).isEmpty());
}

TEST_F(CmdDownloadDialogTest, ASelectedSubfolderIsTheSourceAndAProgramThatCannotStartIsAnError)
{
    WithDialog(kMonth, [&](C &d) {
        EXPECT_EQ(d.values().sourcePath, kMonth);
        // This path does not exist, so the child cannot start.
        SetField(d, C::ProgramEdit, installation.path(QStringLiteral("no-such-program")));
        installation.answers = {IDYES};
        Click(d, C::OkButton);
        EXPECT_FALSE(d.lastRun().started);
    });
    ASSERT_EQ(messages.size(), 3) << messages.join(u'|').toStdString();
    // A start failure still reports code 0, but with an error icon.
    EXPECT_TRUE(messages.at(2).startsWith(QStringLiteral("End（0）0 Time（")));
    EXPECT_EQ(installation.shown.at(2).icon, MsgIcon::Error);

    // A subfolder row selected stands for that subfolder.
    messages.clear();
    int dialogs = 0;
    QString source;
    // This hook only reads the source path, then rejects every dialog, the download one included.
    onOther = [&](QDialog &shown) {
        if (auto *d = dynamic_cast<C *>(&shown)) {
            ++dialogs;
            source = d->values().sourcePath;
        }
        QTimer::singleShot(0, &shown, [&shown] { shown.reject(); });
    };
    Run([&](W &w) {
        ChooseFolder(w, QStringLiteral("経理/2024"));
        // With the `02月` row selected inside 経理/2024, the source becomes that subfolder rather
        // than the chosen folder.
        SelectRows(w, {QStringLiteral("02月")});
        // Opened by command id here rather than through the system menu.
        w.OnCommand(MainId::CommandLine);
        Settle(w);
    });
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(source, QStringLiteral("経理/2024/02月"));
}
