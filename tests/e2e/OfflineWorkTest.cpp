// Offline work on the cache an online session left behind, as the offline window runs it
// (CLocalGuiSystem): the lists, the open of a cached file in the desktop's application, the
// delete of a cached copy and the exit check's collection; none of it may send a request.

#include "EditCycleFixture.h"

#include "app/LocalGuiSystem.h"
#include "app/SessionUi.h"
#include "app/SignInFlow.h"
#include "core/FileStates.h"
#include "files/FileRecord.h"
#include "folders/WorkspaceRecord.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QString kMonthly = QStringLiteral("/月次報告_1月.docx"); // no application for it
const QString kReadme = QStringLiteral("/readme.txt");
const QString kTrial = QStringLiteral("/試算表_2024Q1.pdf"); // a view-only type
const QString kSalary = QStringLiteral("給与/2024年度");
const QString kLedger = QStringLiteral("/給与台帳.xlsx");

class OfflineWork : public EditCycle
{
protected:
    void SetUp() override
    {
        EditCycle::SetUp();
        if (HasFatalFailure())
            return;
        SetMode(QStringLiteral("log"));
        // Cached by an open and a send; 予算計画.xlsx stays out for editing.
        for (const QString &path : {kReadme, kTrial, kMonthly})
            Cache(Year(), path);
        Cache(Id(kSalary), kLedger);
        ASSERT_TRUE(Open(kBudget, true)) << messages.join(u'|').toStdString();
        yearId = Year();
        salaryId = Id(kSalary);
        budgetWorking = Working(kBudget);
        // The end of the online session keeps the file types for the next one.
        ASSERT_TRUE(gui()->Finish());
        GoOffline();
    }
    void Cache(qint32 folderId, const QString &path)
    {
        bool refresh = false;
        ASSERT_TRUE(gui()->OpenForEditing(folderId, path, nullptr, true, &refresh))
            << path.toStdString() << messages.join(u'|').toStdString();
        ASSERT_TRUE(gui()->SendFile(folderId, path, false)) << path.toStdString();
    }
    // A new start of the program and offline work with the remembered password.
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
    CLocalGuiSystem &local() const { return *systems->localGui(); }
    CLocalFileManager &offlineCache() const { return *local().localFiles(); }
    // The names of the list's entries (subfolders by their folder's name).
    QStringList Names() const
    {
        QStringList names;
        for (const CFileRecord *entry : offlineCache().list())
            names << (entry->folderItem ? entry->folderItem->name : entry->FileName());
        names.sort();
        return names;
    }
    const CFileRecord *Entry(qint32 folderId, const QString &path) const
    {
        return offlineCache().FindLocal(folderId, nameOf(path));
    }
    QString OfflineWorking(const QString &path) const
    {
        return offlineCache().WorkingCopyPath(yearId, nameOf(path));
    }

    qint32 yearId = 0;
    qint32 salaryId = 0;
    QString budgetWorking;
};

} // namespace

TEST_F(OfflineWork, TheCacheIsListedByFolderAndSubtreeWithoutARequest)
{
    // The tree is what the cache holds: the chains of the folders with cached files.
    QStringList tree;
    for (qsizetype i = 0; i < local().workspaces()->list().size(); ++i)
        tree << local().workspaces()->list().At(i)->DisplayPath();
    tree.sort();
    EXPECT_EQ(tree, (QStringList{QStringLiteral("経理"), QStringLiteral("経理/2024"),
                                 QStringLiteral("給与"), QStringLiteral("給与/2024年度")}));

    ASSERT_TRUE(local().LoadView(0, false));
    EXPECT_EQ(Names(), (QStringList{QStringLiteral("経理"), QStringLiteral("給与")}));
    ASSERT_TRUE(local().LoadView(yearId, false));
    QStringList cached{nameOf(kMonthly), nameOf(kTrial), nameOf(kBudget), nameOf(kReadme)};
    cached.sort();
    EXPECT_EQ(Names(), cached);
    EXPECT_EQ(Entry(yearId, kBudget)->statusText, QStringLiteral("未送信"));
    EXPECT_EQ(Entry(yearId, kReadme)->statusText, QStringLiteral("閲覧のみ"));
    EXPECT_TRUE(Entry(yearId, kTrial)->viewOnlyType);
    EXPECT_EQ(Entry(yearId, kReadme)->productName, QStringLiteral("テキスト文書"))
        << Entry(yearId, kReadme)->productName.toStdString();
    EXPECT_EQ(local().loadedView().folderId, yearId);

    // A search spans every folder below the one shown.
    ASSERT_TRUE(local().LoadView(0, true, true));
    EXPECT_EQ(Names().size(), 5);
    EXPECT_TRUE(local().loadedView().subtree);
    EXPECT_TRUE(server->requestLog().isEmpty()) << server->requestLog().join(u'\n').toStdString();
}

TEST_F(OfflineWork, TheQuestionsBeforeAnOpen)
{
    ASSERT_TRUE(local().LoadView(yearId, false));
    struct SCase
    {
        QString path;
        bool goesOn;
        QStringList shown;
    };
    const SCase cases[] = {
        {kReadme, true, {LoadString(18250)}},
        {kBudget, true, {}},
        // Refused before anything is promised about it.
        {kTrial, false, {LoadString(18333)}},
    };
    for (const SCase &c : cases) {
        messages.clear();
        EXPECT_EQ(local().ConfirmOpen(*Entry(yearId, c.path)), c.goesOn) << c.path.toStdString();
        EXPECT_EQ(messages, c.shown) << c.path.toStdString();
    }
}

TEST_F(OfflineWork, ACachedFileOpensAsAViewCopyAndAnUnsentOneInItsWorkingCopy)
{
    ASSERT_TRUE(local().LoadView(yearId, false));
    const QByteArray cached = ReadFile(offlineCache().CachePath(yearId, nameOf(kReadme)));
    bool refresh = false;
    ASSERT_TRUE(local().OpenLocalFile(yearId, nameOf(kReadme), &refresh))
        << messages.join(u'|').toStdString();
    EXPECT_TRUE(refresh);
    const QString view = offlineCache().ViewCopyPath(nameOf(kReadme));
    ASSERT_TRUE(WaitForLog(QStringLiteral("open ") + view));
    EXPECT_EQ(ReadFile(view), cached);

    // The edit goes on in the working copy it was left in.
    WriteFile(budgetWorking, "edited offline");
    ASSERT_TRUE(local().OpenLocalFile(yearId, nameOf(kBudget)));
    ASSERT_TRUE(WaitForLog(QStringLiteral("open ") + budgetWorking));
    EXPECT_EQ(ReadFile(budgetWorking), "edited offline");

    // Gone (the application deleted it), it is made again from the edit copy.
    const QByteArray atOpen = ReadFile(offlineCache().EditCopyPath(yearId, nameOf(kBudget)));
    QFile::remove(budgetWorking);
    ASSERT_TRUE(local().OpenLocalFile(yearId, nameOf(kBudget)));
    ASSERT_TRUE(WaitForLog(QStringLiteral("open ") + budgetWorking, 2));
    EXPECT_EQ(ReadFile(budgetWorking), atOpen);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    EXPECT_TRUE(server->requestLog().isEmpty()) << server->requestLog().join(u'\n').toStdString();
}

TEST_F(OfflineWork, AnOpenThatCannotBeDoneSaysSo)
{
    ASSERT_TRUE(local().LoadView(yearId, false));
    // No application for the type on this desktop.
    EXPECT_FALSE(local().OpenLocalFile(yearId, nameOf(kMonthly)));
    EXPECT_EQ(messages, QStringList{LoadString(18333)});

    // The working copy held by another program.
    messages.clear();
    SetMode(QStringLiteral("hold"));
    ASSERT_TRUE(local().OpenLocalFile(yearId, nameOf(kBudget)));
    ASSERT_TRUE(WaitForLog(QStringLiteral("open ") + budgetWorking));
    QElapsedTimer held;
    held.start();
    while (!IsFileInUse(budgetWorking) && held.elapsed() < 10000)
        QThread::msleep(20);
    EXPECT_FALSE(local().OpenLocalFile(yearId, nameOf(kBudget)));
    EXPECT_EQ(messages, QStringList{detail::ComposeMessage(18327, nameOf(kBudget))});
}

TEST_F(OfflineWork, ADamagedCachedCopyIsToldAndNotOpened)
{
    ASSERT_TRUE(local().LoadView(yearId, false));
    const QString cached = offlineCache().CachePath(yearId, nameOf(kReadme));
    const QByteArray received = ReadFile(cached);
    ASSERT_FALSE(received.isEmpty());
    // Bytes changed in the file itself (a disk error, a program writing into the store).
    {
        QFile file(cached);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(0));
        ASSERT_EQ(file.write("XX"), 2);
    }
    EXPECT_FALSE(local().OpenLocalFile(yearId, nameOf(kReadme)));
    EXPECT_EQ(messages, QStringList{detail::ComposeMessage(90025, nameOf(kReadme))});
    EXPECT_FALSE(QFileInfo::exists(offlineCache().ViewCopyPath(nameOf(kReadme))));
    QThread::msleep(300);
    EXPECT_TRUE(LogLines().filter(nameOf(kReadme)).isEmpty()) << "nothing was launched";

    // Another file put in its place is not taken for a damaged one.
    messages.clear();
    const QString other = cached + QStringLiteral(".other");
    ASSERT_TRUE(WriteFile(other, "another version"));
    ASSERT_TRUE(QFile::remove(cached));
    ASSERT_TRUE(QFile::rename(other, cached));
    EXPECT_TRUE(local().OpenLocalFile(yearId, nameOf(kReadme)))
        << messages.join(u'|').toStdString();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
}

TEST_F(OfflineWork, DeleteTakesACachedCopyButNeverAnEditOrACopyInUse)
{
    ASSERT_TRUE(local().LoadView(yearId, false));
    const QString readme = offlineCache().CachePath(yearId, nameOf(kReadme));
    bool refresh = false;
    ASSERT_TRUE(local().DeleteLocalFile(yearId, nameOf(kReadme), &refresh));
    EXPECT_TRUE(refresh);
    EXPECT_FALSE(QFileInfo::exists(readme));
    EXPECT_EQ(Entry(yearId, kReadme), nullptr);

    // Out for editing: refused, the edit copy and the working copy stay.
    EXPECT_FALSE(local().DeleteLocalFile(yearId, nameOf(kBudget)));
    EXPECT_EQ(messages, QStringList{detail::ComposeMessage(90002, nameOf(kBudget))});
    EXPECT_TRUE(QFileInfo::exists(offlineCache().EditCopyPath(yearId, nameOf(kBudget))));
    EXPECT_TRUE(QFileInfo::exists(budgetWorking));

    // Held by another program.
    messages.clear();
    const QString trial = offlineCache().CachePath(yearId, nameOf(kTrial));
    const int fd = ::open(QFile::encodeName(trial).constData(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(local().DeleteLocalFile(yearId, nameOf(kTrial)));
    ::flock(fd, LOCK_UN);
    ::close(fd);
    EXPECT_EQ(messages, QStringList{detail::ComposeMessage(18327, nameOf(kTrial))});
    EXPECT_TRUE(QFileInfo::exists(trial));
    EXPECT_NE(Entry(yearId, kTrial), nullptr);
    EXPECT_TRUE(server->requestLog().isEmpty()) << server->requestLog().join(u'\n').toStdString();
}

TEST_F(OfflineWork, TheExitCheckFindsTheUnsentFilesAnApplicationHolds)
{
    ASSERT_EQ(local().ListUnsent().size(), 1);
    EXPECT_TRUE(local().UnsentInUse().isEmpty());
    const int fd = ::open(QFile::encodeName(budgetWorking).constData(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const QList<SUnsentFile> held = local().UnsentInUse();
    ::flock(fd, LOCK_UN);
    ::close(fd);
    ASSERT_EQ(held.size(), 1);
    EXPECT_EQ(held.first().name, nameOf(kBudget));
    EXPECT_EQ(held.first().folderId, yearId);

    // The end of offline work signs out, and nothing of it was a request.
    local().EndOfflineWork();
    EXPECT_FALSE(login()->IsSignedIn());
    EXPECT_TRUE(server->requestLog().isEmpty()) << server->requestLog().join(u'\n').toStdString();
}

TEST(OfflineSearch, MatchesAsTheServiceDoes)
{
    struct SCase
    {
        const char *name;
        const char *pattern;
        bool matches;
    };
    const SCase cases[] = {
        {"月次報告_1月.docx", "報告", true},
        {"readme.txt", "README", true},
        {"readme.txt", "", true},
        {"予算計画.xlsx", "*.xlsx", true},
        {"予算計画.xlsx", "予算?画", true},
        {"予算計画.xlsx", "*.csv", false},
        {"仕訳帳.csv", "報告", false},
    };
    for (const SCase &c : cases)
        EXPECT_EQ(
            CLocalGuiSystem::MatchesSearch(QString::fromUtf8(c.name), QString::fromUtf8(c.pattern)),
            c.matches)
            << c.name << " " << c.pattern;
}
