// The edit rule: bytes the user's application wrote go only when the service holds them or
// the user threw them away. Each test is a way round the rule that two features opened
// between them, and says where the user's bytes are afterwards.
//   reopened while the send uploads     still unsent; the next send uploads the later save
//   lock dropped / another key's lock   kept as ".unsent", told once with what to do
//   add over an unsent file             refused before any request
//   file changed on the service         an unchanged edit uploads nothing over it
//   another login's working copy        never taken for this login's edit, never uploaded
//   names beginning with "."            counted at the exit and listed offline
//   a lock without an edit copy         opened again; counted
//   an open that cannot finish          no half-made edit, the lock handed back

#include "EditCycleFixture.h"

#include "account/AccountRequests.h"
#include "app/LocalGuiSystem.h"
#include "app/SessionUi.h"
#include "app/SignInFlow.h"
#include "core/Messages.h"
#include "files/EditGuard.h"
#include "store/Convert.h"

#include <QDir>
#include <QProcess>

namespace {

class EditRule : public EditCycle
{
protected:
    QList<QPair<QString, QString>> FileOf(const QString &path) const
    {
        return {{QStringLiteral("folderPath"), kYear}, {QStringLiteral("path"), path}};
    }
    void Opened(const QString &path, const QByteArray &content)
    {
        SetMode(QStringLiteral("edit"), content);
        const int before = int(LogLines().count(QStringLiteral("done")));
        ASSERT_TRUE(Open(path)) << messages.join(u'|').toStdString();
        ASSERT_TRUE(WaitForLog(QStringLiteral("done"), before + 1));
        ASSERT_EQ(ReadFile(Working(path)), content);
    }
    // The sign-in's comparison of the folder's first page with the cache.
    void Scan()
    {
        qint32 year = Year();
        ASSERT_TRUE(Page(year));
        Follow(year);
    }
    // The ".unsent" copies of a file in its history directory, by content.
    QList<QByteArray> UnsentCopies(const QString &path) const
    {
        const QDir dir(cache()->HistoryDirOf(Year(), nameOf(path)));
        QList<QByteArray> contents;
        for (const QString &entry : dir.entryList({QStringLiteral("*.unsent*")}, QDir::Files))
            contents << ReadFile(dir.filePath(entry));
        return contents;
    }
    // A new client key of the signed-in user, as a lost logins.vqr gets one.
    QString AnotherKeyOfYamada() const
    {
        CRegisterRequest registration(QStringLiteral("demo"), QStringLiteral("yamada"));
        EXPECT_TRUE(registration.ExecutePost());
        return registration.clientKey();
    }
};

} // namespace

TEST_F(EditRule, ReopenedWhileTheSendUploadsStaysUnsentAndTheLaterSaveIsSent)
{
    Opened(kBudget, "first save");
    // The upload takes a second; half way through, the application opens the document again.
    server->hook(QStringLiteral("fail"), {{QStringLiteral("op"), QStringLiteral("file/update")},
                                          {QStringLiteral("mode"), QStringLiteral("delay")},
                                          {QStringLiteral("ms"), QStringLiteral("1500")}});
    QProcess::startDetached(QStringLiteral("sh"),
                            {QStringLiteral("-c"),
                             QStringLiteral("echo \"pid $$\" >> \"$0\"; sleep 0.4; exec flock -o "
                                            "\"$1\" sleep 60"),
                             m_log, Working(kBudget)});
    EXPECT_FALSE(Send(kBudget));
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(messages.last(), BizFormat(LoadString(18327), {nameOf(kBudget)}));
    EXPECT_EQ(ServiceDigest(kBudget), Md5Hex("first save"));
    EXPECT_EQ(LockKey(kBudget), login()->clientKey()) << "still out for editing";
    EXPECT_EQ(gui()->CountUnsent(), 1);

    // As 18327 says: the user goes on, saves, closes the application and sends again.
    ReleaseHolder();
    QThread::msleep(100);
    ASSERT_TRUE(WriteFile(Working(kBudget), "second save"));
    int sent = 0;
    ASSERT_TRUE(Send(kBudget, &sent)) << messages.join(u'|').toStdString();
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(ServiceDigest(kBudget), Md5Hex("second save"));
    EXPECT_EQ(gui()->CountUnsent(), 0);
}

// The service no longer holds the edit's lock for this client: released by an
// administrator, or the same user's under the new key of a lost logins.vqr.
class LostLock : public EditRule, public ::testing::WithParamInterface<bool>
{};

TEST_P(LostLock, KeepsTheEditAndTellsOnceWhere)
{
    const bool otherKey = GetParam();
    Opened(kBudget, "the user's edit");
    server->hook(QStringLiteral("unlock"), FileOf(kBudget));
    if (otherKey) {
        auto params = FileOf(kBudget);
        params.append({QStringLiteral("clientKey"), AnotherKeyOfYamada()});
        server->hook(QStringLiteral("lock"), params);
    }
    SignIn();
    Scan();
    EXPECT_FALSE(QFileInfo::exists(Edit(kBudget)));
    EXPECT_EQ(UnsentCopies(kBudget), QList<QByteArray>{"the user's edit"});
    messages.clear();
    EXPECT_EQ(gui()->ReportSetAside(), 1);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().startsWith(
        BizFormat(LoadString(otherKey ? 90021 : 90020), {nameOf(kBudget), QString()})
            .section(QStringLiteral("\r\n"), 0, 0)))
        << messages.first().toStdString();
    EXPECT_EQ(gui()->ReportSetAside(), 0) << "told once";

    if (!otherKey) {
        // The lock taken again by a comment edit: the send that ends it deletes nothing.
        ASSERT_TRUE(gui()->BeginCommentEdit(Year(), kBudget));
        EXPECT_TRUE(Send(kBudget));
        EXPECT_EQ(UnsentCopies(kBudget), QList<QByteArray>{"the user's edit"});
    }
}

INSTANTIATE_TEST_SUITE_P(Edit, LostLock, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "OtherKey" : "Dropped"; });

TEST_F(EditRule, AnAddOverTheUsersUnsentFileIsRefusedBeforeAnyRequest)
{
    Opened(kBudget, "unsent work");
    const QString local = installation.path(nameOf(kBudget));
    ASSERT_TRUE(WriteFile(local, "added content"));
    server->clearRequestLog();
    const SOperationResult result = gui()->AddFiles(Year(), {local}, false, false);
    EXPECT_TRUE(result.names.isEmpty());
    EXPECT_EQ(server->callCount(QStringLiteral("file/create")), 0);
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(messages.last(), BizFormat(LoadString(90002), {nameOf(kBudget)}));
    EXPECT_EQ(ReadFile(Working(kBudget)), "unsent work");
}

TEST_F(EditRule, AnUnchangedEditUploadsNothingOverAChangeOnTheService)
{
    SetMode(QStringLiteral("none"));
    ASSERT_TRUE(Open(kBudget));
    ASSERT_TRUE(WaitForLog(QStringLiteral("done")));
    // Somebody's content reaches the service while the file is out (an add under the
    // overwrite right, an administrator).
    auto params = FileOf(kBudget);
    params.append({QStringLiteral("content"), QStringLiteral("added meanwhile")});
    server->hook(QStringLiteral("file/content"), params);
    server->clearRequestLog();
    int sent = 0;
    ASSERT_TRUE(Send(kBudget, &sent)) << messages.join(u'|').toStdString();
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(server->callCount(QStringLiteral("file/update")), 0);
    EXPECT_EQ(ServiceDigest(kBudget), Md5Hex("added meanwhile"));
}

TEST_F(EditRule, AnotherLoginsWorkingCopyIsNeverTakenForThisLoginsEdit)
{
    // yamada's edit; an administrator releases the lock.
    Opened(kJournal, "yamada's edit");
    server->hook(QStringLiteral("unlock"), FileOf(kJournal));
    // suzuki, on the same computer, opens the file: yamada's edit is moved aside.
    SignIn(QStringLiteral("suzuki"));
    Opened(kJournal, "suzuki's edit");
    EXPECT_EQ(UnsentCopies(kJournal), QList<QByteArray>{"yamada's edit"});
    EXPECT_EQ(LockKey(kJournal), login()->clientKey());

    // yamada again, with the exit check of the unsent file his store still holds.
    SignIn(QStringLiteral("yamada"));
    for (const SUnsentFile &file : gui()->ListUnsent())
        gui()->SendOnExit(file);
    EXPECT_EQ(ReadFile(Working(kJournal)), "suzuki's edit") << "not yamada's to end";
    EXPECT_EQ(ServiceDigest(kJournal).isEmpty(), false);
    EXPECT_NE(ServiceDigest(kJournal), Md5Hex("suzuki's edit"));

    // suzuki's send finds his working copy and uploads it.
    SignIn(QStringLiteral("suzuki"));
    int sent = 0;
    ASSERT_TRUE(Send(kJournal, &sent)) << messages.join(u'|').toStdString();
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(ServiceDigest(kJournal), Md5Hex("suzuki's edit"));
}

TEST_F(EditRule, ASendNeverUploadsAWorkingCopyAnotherLoginMade)
{
    Opened(kJournal, "yamada's edit");
    const QString yamadasKey = login()->clientKey();
    server->hook(QStringLiteral("unlock"), FileOf(kJournal));
    SignIn(QStringLiteral("suzuki"));
    Opened(kJournal, "suzuki's edit");
    // The lock back with yamada's client (as two installations whose folders coincide).
    server->hook(QStringLiteral("unlock"), FileOf(kJournal));
    auto params = FileOf(kJournal);
    params.append({QStringLiteral("clientKey"), yamadasKey});
    server->hook(QStringLiteral("lock"), params);

    SignIn(QStringLiteral("yamada"));
    messages.clear();
    server->clearRequestLog();
    EXPECT_FALSE(Send(kJournal));
    EXPECT_EQ(server->callCount(QStringLiteral("file/update")), 0);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.first(),
              BizFormat(LoadString(90022), {nameOf(kJournal), Working(kJournal)}));
    EXPECT_EQ(ReadFile(Working(kJournal)), "suzuki's edit");
}

TEST_F(EditRule, ANameBeginningWithAFullStopIsCountedAndListedOffline)
{
    const QString local = installation.path(QStringLiteral(".メモ.csv"));
    ASSERT_TRUE(WriteFile(local, "a,b\r\n"));
    const SOperationResult added = gui()->AddFiles(Year(), {local}, false, false);
    ASSERT_EQ(added.names, QStringList{QStringLiteral(".メモ.csv")})
        << messages.join(u'|').toStdString();
    Opened(QStringLiteral("/.メモ.csv"), "a,b,c\r\n");
    EXPECT_EQ(gui()->CountUnsent(), 1);

    // Offline, the cached folder lists it as out for editing.
    // The next start's offline work lists it, out for editing, and its exit check counts it.
    const qint32 year = Year();
    ASSERT_TRUE(gui()->Finish());
    systems.reset();
    systems = std::make_unique<CSystemObjects>();
    ASSERT_TRUE(systems->main()->StartReportingErrors());
    CSignInFlow flow(*systems);
    ASSERT_EQ(flow.StartOfflineWork({QStringLiteral("demo"), QStringLiteral("yamada"),
                                     QStringLiteral("yamada-pass"), true}),
              LoginResult::OfflineWork)
        << messages.join(u'|').toStdString();
    CLocalGuiSystem &offline = *systems->localGui();
    ASSERT_TRUE(offline.LoadView(year, false));
    const CLocalFileRecord *record
        = offline.localFiles()->FindLocal(year, QStringLiteral(".メモ.csv"));
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->lockedByMe);
    EXPECT_EQ(offline.ListUnsent().size(), 1);
}

TEST_F(EditRule, ALockOfThisClientWithoutAnEditCopyOpensAgainAndIsCounted)
{
    // A kill between the lock and the download leaves exactly this.
    auto params = FileOf(kBudget);
    params.append({QStringLiteral("clientKey"), login()->clientKey()});
    server->hook(QStringLiteral("lock"), params);
    ASSERT_FALSE(QFileInfo::exists(Edit(kBudget)));
    Opened(kBudget, "taken up again");
    EXPECT_EQ(gui()->CountUnsent(), 1);
    ASSERT_TRUE(Send(kBudget)) << messages.join(u'|').toStdString();
    EXPECT_EQ(ServiceDigest(kBudget), Md5Hex("taken up again"));
    EXPECT_TRUE(LockKey(kBudget).isEmpty());
}

TEST_F(EditRule, AnOpenThatCannotMakeItsWorkingCopyLeavesNoHalfMadeEdit)
{
    // The edit area cannot take the working copy (a file where its folder must go: as a full
    // disk, and unlike a permission, it stops root too).
    const QString folderDir = QFileInfo(QFileInfo(Working(kBudget)).absolutePath()).absolutePath();
    QDir().mkpath(QFileInfo(folderDir).absolutePath());
    ASSERT_TRUE(WriteFile(folderDir, "in the way"));
    SetMode(QStringLiteral("none"));
    EXPECT_FALSE(Open(kBudget));
    EXPECT_FALSE(messages.isEmpty());
    EXPECT_TRUE(LockKey(kBudget).isEmpty()) << "the lock went back";
    EXPECT_FALSE(QFileInfo::exists(Edit(kBudget)));
    EXPECT_TRUE(QFileInfo::exists(Cached(kBudget)));
    EXPECT_EQ(gui()->CountUnsent(), 0);
    EXPECT_TRUE(gui()->ListUnsent().isEmpty());
}
