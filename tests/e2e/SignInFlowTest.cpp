// The login window's work against the devserver's demo office, as a user starts the program:
// the checks of the fields, the online sign-in with the first data loaded, wrong passwords,
// offline work on the cache, the office choices of the saved logins, and a sign-in stopped
// while the folder tree loads.

#include "support/DevServer.h"
#include "support/Files.h"
#include "support/TempInstallation.h"

#include "account/LoginManager.h"
#include "account/LoginRecord.h"
#include "app/SharedGuiSystem.h"
#include "app/SignInFlow.h"
#include "app/System.h"
#include "core/BizProgress.h"
#include "core/Messages.h"
#include "files/FileTypeManager.h"
#include "files/SharedFileManager.h"
#include "folders/LocalWorkspaceManager.h"
#include "folders/SharedWorkspaceManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Fixture for every sign-in test: each test gets its own demo server bound to the installation,
// then a first program start. Tests call Start again to stand for a restart. A restart reads what
// the previous objects left on disk, because the messages collected so far are not cleared by it.
class SignInFlow : public InstallationTest<>
{
protected:
    void SetUp() override
    {
        InstallationTest::SetUp();
        // The server is tied to this installation so that the logins and the data folder the
        // program uses belong to the test. A null result stops the test before any sign-in is
        // tried.
        server = DevServer::StartFor(installation, DevServer::DemoArgs());
        ASSERT_TRUE(server);
        Start();
    }
    // Ending the system objects here makes them shut down while the demo server is still running,
    // since the server member is destroyed only after this.
    void TearDown() override { systems.reset(); }

    // A program start: the saved logins read, nobody signed in.
    void Start()
    {
        // The old objects are released before new ones are built, so two sets never exist at once.
        // Whatever the old set saved is on disk when the new set starts reading.
        systems.reset();
        systems = std::make_unique<CSystemObjects>();
        // The test fails at once if error reporting cannot start, because every later check reads
        // the reported messages.
        ASSERT_TRUE(systems->main()->StartReportingErrors());
        // The flow is rebuilt with each start so that it always works on the current system
        // objects and never on a set that was released.
        flow = std::make_unique<CSignInFlow>(*systems);
    }
    CLoginManager *login() const { return systems->main()->loginManager(); }
    // With save left false, the login is still recorded but its password is not kept, as the
    // office-choices test shows.
    static SLoginFields Fields(const QString &office, const QString &loginId,
                               const QString &password, bool save = false)
    {
        return SLoginFields{office, loginId, password, save};
    }

    std::unique_ptr<DevServer> server;
    std::unique_ptr<CSystemObjects> systems;
    std::unique_ptr<CSignInFlow> flow;
    // One handler is shared by the sign-ins of a test, and a test may cancel it from a timer while
    // a call is still running.
    CBizProgressHandler progress;
};

// One row of the field checks: the values typed, whether the office field is shown, the first
// field expected to fail, and the single message expected (empty when none).
struct SFieldCase
{
    const char *name;
    SLoginFields fields;
    bool withOfficeId;
    ELoginField failing;
    QString message;
};

class SignInFields : public SignInFlow, public ::testing::WithParamInterface<SFieldCase>
{};

// Validate returns the first field that fails, in the order of the window's controls, and reports
// at most one message. In OfficeMissing all three fields are empty, yet only the office message
// appears.
TEST_P(SignInFields, AreCheckedInControlOrder)
{
    const SFieldCase &c = GetParam();
    EXPECT_EQ(flow->Validate(c.fields, c.withOfficeId), c.failing);
    if (c.message.isEmpty())
        EXPECT_TRUE(messages.isEmpty());
    else
        EXPECT_EQ(messages, QStringList{c.message});
}

// The length cases sit on the limits: 33 office characters fail against a maximum of 32, and a
// 17-character password fails where 16 passes. With the office field not shown, an empty office is
// not checked.
INSTANTIATE_TEST_SUITE_P(
    Fields, SignInFields,
    ::testing::Values(
        SFieldCase{"AllGiven", {"demo", "yamada", "pw"}, true, ELoginField::None, {}},
        SFieldCase{
            "OfficeMissing",
            {"", "", ""},
            true,
            ELoginField::OfficeId,
            QStringLiteral("「事業所ID」が未入力です。\r\n省略はできません。入力してください。")},
        SFieldCase{"OfficeNotAskedFor", {"", "yamada", "pw"}, false, ELoginField::None, {}},
        SFieldCase{"OfficeTooLong",
                   {QString(33, u'a'), "yamada", "pw"},
                   true,
                   ELoginField::OfficeId,
                   QStringLiteral("「事業所ID」は最大文字数 32 で入力してください。")},
        SFieldCase{
            "LoginMissing",
            {"demo", "", "pw"},
            true,
            ELoginField::LoginId,
            QStringLiteral("「ログインID」が未入力です。\r\n省略はできません。入力してください。")},
        SFieldCase{"PasswordOf17",
                   {"demo", "yamada", QString(17, u'p')},
                   true,
                   ELoginField::Password,
                   QStringLiteral("「パスワード」は最大文字数 16 で入力してください。")},
        SFieldCase{
            "PasswordOf16", {"demo", "yamada", QString(16, u'p')}, true, ELoginField::None, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// A successful online sign-in returns 1 and loads the folder tree, the root page and the local
// mirror. After a restart the saved login comes back with its password because save was true.
TEST_F(SignInFlow, OnlineSignInLoadsTheTreeThePageAndTheCache)
{
    EXPECT_EQ(flow->SignInOnline(Fields("demo", "yamada", "yamada-pass", true), &progress), 1);
    EXPECT_TRUE(messages.isEmpty()) << qPrintable(messages.join(u'|'));
    EXPECT_TRUE(login()->IsOnline());
    EXPECT_GT(systems->shared()->sharedWorkspaces()->list().size(), 10);
    // The root's page: the top folders as entries.
    EXPECT_GT(systems->shared()->sharedFiles()->list().size(), 3);
    // The cache follows the service's tree (a folder visited gets its directory) and the
    // saved login remembers the password.
    EXPECT_EQ(systems->local()->sharedSystem(), systems->shared());
    // The local side and the shared side must work on the same workspace manager, not on a copy.
    EXPECT_EQ(systems->local()->localWorkspaces()->shared(), systems->shared()->sharedWorkspaces());
    EXPECT_NE(systems->local()->localWorkspaces()->FindById(server->folderId("経理/2024")),
              nullptr);
    // The sign-in itself leaves no folder opened.
    EXPECT_EQ(flow->openedFolderId(), 0);
    Start();
    ASSERT_NE(login()->currentLogin(), nullptr);
    EXPECT_EQ(login()->currentLogin()->loginId, QStringLiteral("yamada"));
    EXPECT_EQ(login()->currentLogin()->password, QStringLiteral("yamada-pass"));
}

// A refused password returns 0 and posts exactly one message, and nobody is signed in. The same
// message is expected when the offline password does not match.
TEST_F(SignInFlow, WrongPasswordStaysWithOneMessage)
{
    EXPECT_EQ(flow->SignInOnline(Fields("demo", "yamada", "wrong"), &progress), 0);
    EXPECT_EQ(messages, QStringList{detail::ComposeMessage(18193)});
    EXPECT_FALSE(login()->IsSignedIn());
}

// Offline work can only follow an online sign-in that saved the login. A password that differs
// from the remembered one returns 0. The remembered password returns 21265, which these tests
// treat as the success value of StartOfflineWork.
TEST_F(SignInFlow, OfflineWorkNeedsTheRememberedPassword)
{
    ASSERT_EQ(flow->SignInOnline(Fields("demo", "yamada", "yamada-pass", true), &progress), 1);
    Start();
    EXPECT_EQ(flow->StartOfflineWork(Fields("demo", "yamada", "another"), &progress), 0);
    EXPECT_EQ(messages, QStringList{detail::ComposeMessage(18193)});
    // The messages are cleared so that the next check sees only what the second attempt reports.
    messages.clear();
    EXPECT_EQ(flow->StartOfflineWork(Fields("demo", "yamada", "yamada-pass", true), &progress),
              21265);
    EXPECT_TRUE(messages.isEmpty()) << qPrintable(messages.join(u'|'));
    EXPECT_TRUE(login()->IsSignedIn());
    EXPECT_FALSE(login()->IsOnline());
    // Offline there is no shared system behind the local side.
    EXPECT_EQ(systems->local()->sharedSystem(), nullptr);
}

// Two logins into the same office produce two saved records but only one office choice. ChoiceOf
// finds that choice for "Demo" and returns -1 for an empty name. DeleteOffice asks first: with a
// scripted No nothing is removed, and with Yes both records of the office go.
TEST_F(SignInFlow, OfficeChoicesListEachOfficeOnceAndDeleteAfterAsking)
{
    // These sign-ins pass no progress handler and keep the default of not saving the password.
    ASSERT_EQ(flow->SignInOnline(Fields("demo", "yamada", "yamada-pass")), 1);
    ASSERT_EQ(flow->SignInOnline(Fields("demo", "suzuki", "suzuki-pass")), 1);
    Start();
    ASSERT_EQ(login()->savedLogins().size(), 2);
    const QList<CLoginRecord *> choices = flow->OfficeChoices();
    ASSERT_EQ(choices.size(), 1);
    EXPECT_FALSE(choices.first()->customerLoginDispName.isEmpty());
    EXPECT_EQ(CSignInFlow::ChoiceOf(choices, QStringLiteral("Demo")), 0);
    EXPECT_EQ(CSignInFlow::ChoiceOf(choices, QString()), -1);
    const SLoginFields filled = CSignInFlow::FieldsOf(*choices.first());
    EXPECT_EQ(filled.loginId, choices.first()->loginId);
    EXPECT_TRUE(filled.password.isEmpty()); // not saved

    // The scripted answers stand for the user's reply to the confirmation shown by DeleteOffice.
    installation.answers = {IDNO};
    EXPECT_FALSE(flow->DeleteOffice(*choices.first()));
    EXPECT_EQ(login()->savedLogins().size(), 2);
    installation.answers = {IDYES};
    EXPECT_TRUE(flow->DeleteOffice(*choices.first()));
    EXPECT_EQ(login()->savedLogins().size(), 0);
    EXPECT_TRUE(flow->OfficeChoices().isEmpty());
    // The confirmation text is recorded once for each of the two DeleteOffice calls, whatever the
    // answer.
    EXPECT_EQ(messages.count(detail::ComposeMessage(18194)), 2);
}

// A first sign-in fills the mirror. A second sign-in is then cancelled while the tree request is
// held back. It must return 0 without a message and leave the data folder exactly as it was.
// Offline work afterwards still sees every mirrored folder.
TEST_F(SignInFlow, SignInStoppedWhileTheTreeLoadsDeletesNothingLocal)
{
    ASSERT_EQ(flow->SignInOnline(Fields("demo", "yamada", "yamada-pass", true), &progress), 1);
    for (const char *path : {"経理/2024", "給与/2024年度", "共有/テンプレート"})
        ASSERT_NE(systems->local()->localWorkspaces()->FindById(server->folderId(path)), nullptr);
    const qsizetype mirrored = systems->local()->localWorkspaces()->list().size();
    const QStringList before = Listing(installation.dataFolder());
    Start();
    // The server holds back the tree answer for 1500 ms, and the timer cancels after 300 ms, so
    // the cancel lands inside the wait.
    server->hook(QStringLiteral("fail"),
                 {{"op", "workspace/list"}, {"mode", "delay"}, {"ms", "1500"}});
    // The single-shot timer can only fire while the sign-in runs Qt's event loop during its
    // request.
    QTimer::singleShot(300, [this] { progress.Cancel(); });
    EXPECT_EQ(flow->SignInOnline(Fields("demo", "yamada", "yamada-pass", true), &progress), 0);
    EXPECT_TRUE(messages.isEmpty()) << qPrintable(messages.join(u'|'));
    EXPECT_EQ(Listing(installation.dataFolder()), before);
    Start();
    CBizProgressHandler fresh;
    EXPECT_EQ(flow->StartOfflineWork(Fields("demo", "yamada", "yamada-pass", true), &fresh), 21265);
    EXPECT_EQ(systems->local()->localWorkspaces()->list().size(), mirrored);
}

// When the tree answer is broken off on every try, the sign-in fails with a message but removes
// none of the local entries listed before. New entries may appear, which is why only containment
// is checked.
TEST_F(SignInFlow, TreeAnswerCutShortDeletesNothingLocal)
{
    ASSERT_EQ(flow->SignInOnline(Fields("demo", "yamada", "yamada-pass", true), &progress), 1);
    for (const char *path : {"経理/2024", "給与/2024年度"})
        ASSERT_NE(systems->local()->localWorkspaces()->FindById(server->folderId(path)), nullptr);
    const QStringList before = Listing(installation.dataFolder());
    Start();
    // The tree's answer breaks off halfway, every time (the transport retries once).
    server->hook(QStringLiteral("fail"),
                 {{"op", "workspace/list"}, {"mode", "cut"}, {"count", "5"}});
    EXPECT_EQ(flow->SignInOnline(Fields("demo", "yamada", "yamada-pass", true), &progress), 0);
    EXPECT_FALSE(messages.isEmpty());
    for (const QString &entry : before)
        EXPECT_TRUE(Listing(installation.dataFolder()).contains(entry)) << qPrintable(entry);
}

// A second sign-in brings the mirror into line with the service. A folder deleted there loses its
// cached files. A folder whose pending edit is locked stays until a later sign-in, which removes
// the folder, reports the edit once and keeps the file under a path containing ".unsent". The
// ".vqrca" files are cached copies and ".vqred" is an unsent edit.
TEST_F(SignInFlow, TheCacheFollowsTheServiceAndKeepsAnEditOfAFolderThatWent)
{
    ASSERT_EQ(flow->SignInOnline(Fields("demo", "yamada", "yamada-pass", true), &progress), 1);
    // The sign-in brought the store into the current layout and said so.
    EXPECT_TRUE(
        QFileInfo::exists(login()->UserDataFile(CLocalWorkspaceManager::VersionFileName())));
    CLocalWorkspaceManager *mirror = systems->local()->localWorkspaces();
    const QString cachedDir = mirror->LocalFolderPath(mirror->FindById(server->folderId("共有")));
    const QString editDir
        = mirror->LocalFolderPath(mirror->FindById(server->folderId("電子帳簿/請求書")));
    const QString keptDir = mirror->LocalFolderPath(mirror->FindById(server->folderId("経理")));
    ASSERT_TRUE(WriteFile(cachedDir + QStringLiteral("/見積.xlsx.vqrca"), "cached"));
    ASSERT_TRUE(WriteFile(editDir + QStringLiteral("/賞与.xlsx.vqred"), "my unsent edit"));
    ASSERT_TRUE(WriteFile(keptDir + QStringLiteral("/残る.xlsx.vqrca"), "still there"));
    Start();
    // One folder deleted on the service; the DataBox folders taken out of the user's reach.
    server->hook(QStringLiteral("folder/delete"), {{"folderPath", "共有"}});
    // hookStatus returns the server's HTTP status, and 200 means the user's DataBox right was
    // turned off.
    ASSERT_EQ(
        server->hookStatus(QStringLiteral("user"), {{"loginId", "yamada"}, {"privDataBox", "0"}}),
        200);

    // While an application holds the edit, its folder stays (and nothing is said yet).
    const int fd = ::open(
        QFile::encodeName(editDir + QStringLiteral("/賞与.xlsx.vqred")).constData(), O_RDWR);
    ASSERT_GE(fd, 0);
    // LOCK_NB makes the test fail at once rather than hang if the lock cannot be taken.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(flow->SignInOnline(Fields("demo", "yamada", "yamada-pass", true), &progress), 1);
    ::close(fd);
    EXPECT_FALSE(QFileInfo::exists(cachedDir));
    EXPECT_EQ(ReadFile(editDir + QStringLiteral("/賞与.xlsx.vqred")), QByteArray("my unsent edit"));
    // Nothing set aside while the file was locked, so there is nothing to report yet.
    EXPECT_EQ(systems->sharedGui()->ReportSetAside(), 0);
    Start();
    ASSERT_EQ(flow->SignInOnline(Fields("demo", "yamada", "yamada-pass", true), &progress), 1);
    EXPECT_FALSE(QFileInfo::exists(editDir));
    EXPECT_TRUE(QFileInfo::exists(keptDir + QStringLiteral("/残る.xlsx.vqrca")));
    // The edit is kept in the history and told once, with where.
    EXPECT_TRUE(messages.isEmpty()) << qPrintable(messages.join(u'|'));
    EXPECT_EQ(systems->sharedGui()->ReportSetAside(), 1);
    ASSERT_EQ(messages.size(), 1);
    // The kept path is taken from the last CRLF-separated line of the message and then checked
    // against the full composed text.
    const QString kept = messages.first().section(QStringLiteral("\r\n"), -1);
    EXPECT_EQ(messages.first(), detail::ComposeMessage(90023, QStringLiteral("賞与.xlsx"), kept));
    EXPECT_TRUE(kept.contains(QStringLiteral(".unsent"))) << qPrintable(kept);
    EXPECT_EQ(ReadFile(kept), QByteArray("my unsent edit"));

    // Offline work no longer lists them.
    Start();
    ASSERT_EQ(flow->StartOfflineWork(Fields("demo", "yamada", "yamada-pass", true), &progress),
              21265);
    const CWorkspaceList &offline = systems->local()->localWorkspaces()->list();
    EXPECT_NE(offline.FindById(server->folderId("経理")), nullptr);
    for (const char *gone : {"共有", "電子帳簿", "請求書"})
        EXPECT_FALSE(std::any_of(offline.begin(), offline.end(), [gone](const CWorkspaceRecord *r) {
            return r->name == QString::fromUtf8(gone);
        })) << gone;
}

// fileTypes.vqr as a crash or a disk fault leaves it.
struct STypeCacheDamage
{
    const char *name;
    // Receives the good cache bytes and returns the damaged bytes that are written back in their
    // place.
    QByteArray (*damage)(const QByteArray &good);
};

class DamagedTypeCache : public SignInFlow, public ::testing::WithParamInterface<STypeCacheDamage>
{
protected:
    // A first online session that ends as the window closes: the types cached, then damaged.
    void SetUp() override
    {
        SignInFlow::SetUp();
        // An ASSERT failure in the base SetUp only leaves that function, so this check stops the
        // damage step from running without a server.
        if (HasFatalFailure())
            return;
        ASSERT_EQ(flow->SignInOnline(Fields("demo", "yamada", "yamada-pass", true), &progress), 1);
        ASSERT_TRUE(systems->shared()->Finish());
        cache = login()->UserDataFile(QStringLiteral("fileTypes.vqr"));
        const QByteArray good = ReadFile(cache);
        ASSERT_FALSE(good.isEmpty());
        ASSERT_TRUE(WriteFile(cache, GetParam().damage(good)));
        Start();
    }
    // The one message expected for a damaged type cache, in both online and offline work.
    QStringList Told() const
    {
        return {QStringLiteral("システムファイル（fileTypes.vqr）が不正です。\r\n削除しました。")};
    }

    QString cache;
};

// Online, the damaged cache is reported once, deleted, and replaced by the service's types. Finish
// then writes a fresh cache. The offline start after the restart reads it without a second report,
// so the collected messages still hold only the first one.
TEST_P(DamagedTypeCache, IsToldOnceAndTheFirstSignInSucceeds)
{
    EXPECT_EQ(flow->SignInOnline(Fields("demo", "yamada", "yamada-pass", true), &progress), 1);
    EXPECT_EQ(messages, Told());
    EXPECT_TRUE(login()->IsOnline());
    // The types are the service's: files of a known type can be added.
    EXPECT_GT(systems->shared()->sharedFileTypes()->rawList().GetCount(), 0);
    EXPECT_NE(systems->shared()->sharedFileTypes()->FindByExtension(QStringLiteral(".xlsx")),
              nullptr);
    EXPECT_FALSE(QFile::exists(cache));

    // The session's end caches the service's list again, and nothing more is said.
    ASSERT_TRUE(systems->shared()->Finish());
    Start();
    EXPECT_EQ(flow->StartOfflineWork(Fields("demo", "yamada", "yamada-pass", true), &progress),
              21265);
    EXPECT_EQ(messages, Told());
    EXPECT_GT(systems->local()->localFileTypes()->rawList().GetCount(), 0);
}

// Offline there is no service to refill the types, so after the report and the deletion the local
// list is empty.
TEST_P(DamagedTypeCache, IsToldOnceAndOfflineWorkStarts)
{
    EXPECT_EQ(flow->StartOfflineWork(Fields("demo", "yamada", "yamada-pass", true), &progress),
              21265);
    EXPECT_EQ(messages, Told());
    EXPECT_EQ(systems->local()->localFileTypes()->rawList().GetCount(), 0);
    EXPECT_FALSE(QFile::exists(cache));
}

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedTypeCache,
    ::testing::Values(STypeCacheDamage{"CutShort",
                                       [](const QByteArray &good) {
                                           // For example 200 good bytes keep the first 100.
                                           return good.left(good.size() / 2);
                                       }},
                      STypeCacheDamage{"GarbageBytes",
                                       [](const QByteArray &good) {
                                           QByteArray bytes = good;
                                           // Every third byte, starting at index 0, is overwritten
                                           // with 0xA5 XOR its index. Index 3 becomes 0xA6.
                                           for (qsizetype i = 0; i < bytes.size(); i += 3)
                                               bytes[i] = char(0xA5 ^ i);
                                           return bytes;
                                       }},
                      STypeCacheDamage{"TrailingBytes",
                                       [](const QByteArray &good) -> QByteArray {
                                           // The good contents followed by two extra bytes, which
                                           // a reader that checks for data after the end must
                                           // refuse.
                                           return good + QByteArray("\x01\x02", 2);
                                       }}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
