// The transport and the request framework against a devserver started per test.
#include "ServiceFixture.h"

#include "core/AppState.h"
#include "core/Strings.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace {

// Fills a file with size bytes from a generator seeded with seed and returns the hex MD5 of
// exactly those bytes, or an empty string when the file cannot be opened. The same seed and size
// always give the same content. The last block is cut to the remainder: for 3 MiB + 17 the loop
// writes three full 1 MiB blocks and then 17 bytes.
QString writeRandomFile(const QString &path, qint64 size, quint32 seed)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    QRandomGenerator gen(seed);
    QByteArray block(1 << 20, Qt::Uninitialized);
    QCryptographicHash hash(QCryptographicHash::Md5);
    for (qint64 done = 0; done < size;) {
        // fillRange counts 32-bit words, so the 1 MiB block takes 262144 of them; because the
        // block size is a multiple of 4, no byte of the block stays uninitialised.
        gen.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        const qint64 n = std::min<qint64>(block.size(), size - done);
        f.write(block.constData(), n);
        // Only the n bytes actually written are hashed, so the digest matches the file even when
        // the final block is partial.
        hash.addData(QByteArrayView(block.constData(), n));
        done += n;
    }
    return QString::fromLatin1(hash.result().toHex());
}

QStringList dirEntries(const QString &dir)
{
    // Hidden files are listed too, and . and .. are left out, so any stray temporary file shows up
    // when two listings are compared.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

// Each test gets a running devserver, an access key from Login and the id of a folder created
// through the "folder" hook; all later requests use key and folder.
class Transport : public ServiceTest
{
protected:
    void SetUp() override
    {
        // The server has to be running before Login and the hooks. If the hook answer is not a
        // number, toInt gives 0 and ASSERT_GT stops the test.
        ServiceTest::SetUp();
        StartServer();
        key = Login();
        ASSERT_FALSE(key.isEmpty());
        folder = Hook(QStringLiteral("folder"),
                      {{QStringLiteral("folderPath"), QStringLiteral("経理/2024")}})
                     .toInt();
        ASSERT_GT(folder, 0);
    }
    // Uploads a random file and answers its digest.
    QString Upload(const QString &name, qint64 size, quint32 seed = 7)
    {
        // The local copy stays in the test folder under the same name, so a test can read it back
        // as reference; the remote path is the name prefixed with a slash.
        const QString local = dir() + u'/' + name;
        const QString md5 = writeRandomFile(local, size, seed);
        CTestUploadRequest up(key, folder, u'/' + name, local);
        // EXPECT rather than ASSERT, so the digest is still returned after a failed upload and the
        // caller's own checks run.
        EXPECT_TRUE(up.ExecutePost());
        EXPECT_EQ(up.serverDigest, md5);
        return md5;
    }
    QString key;
    qint32 folder = 0;
};

TEST_F(Transport, GetWithQueryAndPostWithFormBody)
{
    // The first count uses folder 0 with the flag set, the second the test folder with the flag
    // cleared; the first must be larger than the second.
    CTestCountRequest all(key, 0, true);
    ASSERT_TRUE(all.ExecuteGet());
    CTestCountRequest below(key, folder, false);
    ASSERT_TRUE(below.ExecuteGet());
    EXPECT_GT(all.count, below.count);
    EXPECT_EQ(below.count, 3); // 01月, 02月, 03月

    // The name holds &, = and %, which would split or corrupt a form-encoded body if they were not
    // escaped. The echoed name shows they survived, and the count going from 3 to 4 shows that
    // exactly one folder was added.
    CTestCreateFolderRequest create(key, folder, QStringLiteral("月次&報告=%"));
    ASSERT_TRUE(create.ExecutePost());
    EXPECT_EQ(create.name, QStringLiteral("月次&報告=%"));
    CTestCountRequest after(key, folder, false);
    ASSERT_TRUE(after.ExecuteGet());
    EXPECT_EQ(after.count, 4);
}

TEST_F(Transport, MultipartUploadOf50MegabytesIsCheckedByTheServer)
{
    const QString local = dir() + QStringLiteral("/big.bin");
    // 50 × 1024 × 1024 = 52428800 bytes, written with seed 50.
    const qint64 size = 50 * 1024 * 1024;
    const QString md5 = writeRandomFile(local, size, 50);
    CBizProgressHandler progress;
    CTestUploadRequest up(key, folder, QStringLiteral("/big.bin"), local, &progress);
    ASSERT_TRUE(up.ExecutePost());
    // Three independent digests must agree: the one the client computed while sending, the one the
    // server answered, and the one the "file" hook reports for the stored file.
    EXPECT_EQ(up.uploadDigest(), md5);
    EXPECT_EQ(up.serverDigest, md5);
    EXPECT_EQ(up.serverSize, size);
    EXPECT_GT(progress.position(), size / 2); // stepped by the bytes sent
    // The "file" hook answers one space-separated line; fields one and two are read as the stored
    // size and MD5.
    const QStringList info
        = Hook(QStringLiteral("file"), {{QStringLiteral("workspaceId"), QString::number(folder)},
                                        {QStringLiteral("path"), QStringLiteral("/big.bin")}})
              .split(u' ');
    ASSERT_GE(info.size(), 3);
    EXPECT_EQ(info[1].toLongLong(), size);
    EXPECT_EQ(info[2], md5);
}

TEST_F(Transport, UploadOfAMissingFileRaisesNotFound)
{
    // The local path does not exist, so ExecutePost has to throw CBizOsException with FileNotFound
    // rather than return; reaching FAIL means nothing was thrown.
    CTestUploadRequest up(key, folder, QStringLiteral("/x.bin"), dir() + QStringLiteral("/none"));
    try {
        up.ExecutePost();
        FAIL() << "no exception";
    } catch (const CBizOsException &e) {
        EXPECT_EQ(e.errorNumber(), OsError::FileNotFound);
    }
}

TEST_F(Transport, DownloadResumesAfterAConnectionCutMidBody)
{
    // 3 × 1024 × 1024 + 17 = 3145745 bytes, so the body does not end on a 1 MiB boundary.
    const QString md5 = Upload(QStringLiteral("resume.bin"), 3 * 1024 * 1024 + 17);
    // The server log is cleared first, so the later "log" query counts only this download's
    // requests.
    Hook(QStringLiteral("log/clear"));
    // Exactly one file/get answer is cut mid-body, so the client must resume once and then
    // complete.
    Fail(QStringLiteral("file/get"), QStringLiteral("cut"), 1);
    // The client's log lines are collected into installation.log, where "download interrupted" is
    // counted and which is printed if an exception escapes.
    installation.CaptureLog();
    const QString target = dir() + QStringLiteral("/got.bin");
    CTestGetRequest get(key, folder, QStringLiteral("/resume.bin"), target, md5);
    int got = 0;
    try {
        got = get.ExecuteGet();
    } catch (const CBizException &e) {
        FAIL() << e.ErrorMessage().toStdString() << "\n"
               << installation.log.join(u'\n').toStdString();
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(get.digest, md5);
    EXPECT_EQ(get.length, 3 * 1024 * 1024 + 17);
    EXPECT_EQ(Md5HexOfFile(target), md5);
    // The cut answer and one ranged continuation (the devserver logs both as 200). Qt's
    // connection pool may send the continuation a second time by itself when it went out on
    // a connection the server was closing; the client resumed once either way.
    const QStringList log
        = Hook(QStringLiteral("log"), {{QStringLiteral("op"), QStringLiteral("file/get")}})
              .split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(log.size(), 2) << Hook(QStringLiteral("log")).toStdString();
    ASSERT_LE(log.size(), 3) << Hook(QStringLiteral("log")).toStdString();
    EXPECT_EQ(installation.log.filter(QStringLiteral("download interrupted")).size(), 1)
        << installation.log.join(u'\n').toStdString();
    // After a successful resume no directory entry whose name contains vqrtmp may remain.
    EXPECT_EQ(dirEntries(dir()).filter(QStringLiteral("vqrtmp")), QStringList());
}

TEST_F(Transport, FailedDownloadsLeaveTheTargetAndNoTemporaryFile)
{
    const QString md5 = Upload(QStringLiteral("keep.bin"), 200 * 1024);
    const QString target = dir() + QStringLiteral("/keep-local.bin");
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("previous good copy");
    }
    // Snapshot of the folder, so expectUntouched checks both that the old content is still in the
    // target and that no file was added or removed.
    const QStringList before = dirEntries(dir());
    auto expectUntouched = [&] {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("previous good copy"));
        EXPECT_EQ(dirEntries(dir()), before);
    };
    // Wrong bytes: digest mismatch -> fault 00003 with the service path.
    Fail(QStringLiteral("file/get"), QStringLiteral("wrongbytes"), 1);
    try {
        CTestGetRequest get(key, folder, QStringLiteral("/keep.bin"), target, md5);
        get.ExecuteGet();
        FAIL() << "no exception";
    } catch (const CRequestException &e) {
        EXPECT_EQ(e.code(), QStringLiteral("00003"));
        // FaultText(e) has to name the remote path of the failed download.
        EXPECT_TRUE(FaultText(e).contains(QStringLiteral("/keep.bin")));
    }
    expectUntouched();
    // Cancelled by the user: false, nothing replaced.
    Fail(QStringLiteral("file/get"), QStringLiteral("delay"), 1,
         {{QStringLiteral("ms"), QStringLiteral("300")}});
    CBizProgressHandler progress;
    progress.Cancel();
    CTestGetRequest cancelled(key, folder, QStringLiteral("/keep.bin"), target, md5);
    cancelled.Attach(&progress);
    cancelled.client().Attach(&progress);
    EXPECT_EQ(cancelled.ExecuteGet(), 0);
    expectUntouched();
    // Every answer cut: the transport gives up, nothing is replaced.
    Fail(QStringLiteral("file/get"), QStringLiteral("cut"), 1000);
    CTestGetRequest get(key, folder, QStringLiteral("/keep.bin"), target, md5);
    EXPECT_THROW(get.ExecuteGet(), CBizWinHttpException);
    expectUntouched();
    expectUntouched();
}

// No server is started in SetUp, so each test starts its own with the settings it needs.
class TimeoutTest : public ServiceTest
{};

TEST_F(TimeoutTest, FourTimeoutsThenSuccessAndFiveTimeoutsRaise)
{
    // With a 300 ms receive timeout, each 1500 ms delayed answer times out. Four delayed answers
    // still end in success, and five raise Timeout, so the two cases pin the number of attempts at
    // five.
    StartServer({}, {{QStringLiteral("receiveTimeout"), QStringLiteral("300")}});
    const QString key = Login();
    ASSERT_FALSE(key.isEmpty());
    Hook(QStringLiteral("log/clear"));
    Fail(QStringLiteral("workspace/count"), QStringLiteral("delay"), 4,
         {{QStringLiteral("ms"), QStringLiteral("1500")}});
    CTestCountRequest ok(key, 0, true);
    ASSERT_TRUE(ok.ExecuteGet());
    EXPECT_GT(ok.count, 0);

    Fail(QStringLiteral("workspace/count"), QStringLiteral("delay"), 5,
         {{QStringLiteral("ms"), QStringLiteral("1500")}});
    CTestCountRequest failing(key, 0, true);
    try {
        failing.ExecuteGet();
        FAIL() << "no exception";
    } catch (const CBizWinHttpException &e) {
        EXPECT_EQ(e.errorNumber(), HttpError::Timeout);
        EXPECT_TRUE(e.ErrorMessage().contains(QStringLiteral("タイムアウト")));
    }
}

TEST_F(TimeoutTest, RefusedConnectionIsNotRetried)
{
    // FreePort answers a port nobody listens on, or 0 when it finds none.
    const quint16 port = FreePort();
    ASSERT_NE(port, 0);
    SetServerVqr({{QStringLiteral("hostName"), QStringLiteral("127.0.0.1")},
                  {QStringLiteral("secure"), QStringLiteral("0")},
                  {QStringLiteral("httpPort"), QString::number(port)}});
    // The key "k" is never checked because no connection is ever made.
    CTestCountRequest r(QStringLiteral("k"), 0, true);
    try {
        r.ExecuteGet();
        FAIL() << "no exception";
    } catch (const CBizWinHttpException &e) {
        EXPECT_EQ(e.errorNumber(), HttpError::CannotConnect);
    }
}

struct EnvelopeCase
{
    // Passed to the instantiation's name lambda, so it becomes the test's suffix and has to be a
    // valid identifier.
    const char *name;
    QList<QPair<QString, QString>> hook; // mode and its parameters
    const char *code;                    // expected fault code; "" = returns 0 silently
    // Expected message of the thrown exception.
    const char *message;
};

class FaultEnvelope : public ServiceTest, public ::testing::WithParamInterface<EnvelopeCase>
{};

TEST_P(FaultEnvelope, AnswerBecomesTheRightOutcome)
{
    StartServer();
    const QString key = Login();
    const EnvelopeCase &c = GetParam();
    // The op parameter plus the case's mode and parameters go to the "fail" hook in one call, and
    // the hook must answer "ok" before the request is sent.
    QList<QPair<QString, QString>> p = {{QStringLiteral("op"), QStringLiteral("workspace/count")}};
    ASSERT_EQ(Hook(QStringLiteral("fail"), p + c.hook), QStringLiteral("ok"));
    CTestCountRequest r(key, 0, true);
    // An empty expected code means the request must return 0 without throwing.
    if (!*c.code) {
        EXPECT_EQ(r.ExecuteGet(), 0);
        return;
    }
    try {
        r.ExecuteGet();
        FAIL() << "no exception";
    } catch (const CRequestException &e) {
        EXPECT_EQ(e.code(), QString::fromUtf8(c.code));
        EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
    }
}

// An HTML page with status 503 becomes code 00001 with the status as message. An unknown code such
// as 99999 is passed through with its message. An empty error body with status 500 returns 0
// quietly, and a missing response element becomes 00002 with an empty message.
INSTANTIATE_TEST_SUITE_P(
    Variants, FaultEnvelope,
    ::testing::Values(
        EnvelopeCase{
            "Fault",
            {{"mode", "fault"}, {"code", "40008"}, {"message", "使用中です"}, {"status", "409"}},
            "40008",
            "使用中です"},
        EnvelopeCase{
            "UnknownCode", {{"mode", "fault"}, {"code", "99999"}, {"message", "x"}}, "99999", "x"},
        EnvelopeCase{"HtmlPage", {{"mode", "html"}, {"status", "503"}}, "00001", "503"},
        EnvelopeCase{"EmptyErrorBody", {{"mode", "empty"}, {"status", "500"}}, "", ""},
        EnvelopeCase{"MissingResponseElement", {{"mode", "noelement"}}, "00002", ""}),
    [](const auto &info) { return std::string(info.param.name); });

// The user pressed cancel while the incomplete answer was read: quiet.
class CCancellingCountRequest : public CTestCountRequest
{
public:
    using CTestCountRequest::CTestCountRequest;

protected:
    // The answer is parsed first, and then the attached progress handler is cancelled, so the
    // cancel is already set when the caller judges the incomplete answer. The test below expects 0
    // where the same "noelement" answer otherwise raises 00002.
    int ParseResponse(CBizWinHttpClient &client, int status) override
    {
        const int r = CTestCountRequest::ParseResponse(client, status);
        progress()->Cancel();
        return r;
    }
};

TEST_F(ServiceTest, MissingResponseElementAfterCancelIsQuiet)
{
    StartServer();
    const QString key = Login();
    Fail(QStringLiteral("workspace/count"), QStringLiteral("noelement"), 1);
    CBizProgressHandler progress;
    CCancellingCountRequest r(key, 0, true, &progress);
    EXPECT_EQ(r.ExecuteGet(), 0);
}

TEST_F(ServiceTest, EveryFaultCodeFromTheServerGetsItsText)
{
    StartServer();
    const QString key = Login();
    int count = 0;
    // FaultTable returns the table and writes its entry count through the pointer. Each entry
    // holds a UTF-16 code and a message id.
    const SFaultEntry *table = FaultTable(&count);
    ASSERT_EQ(count, 41);
    for (int i = 0; i < count; ++i) {
        const QString code = QString::fromUtf16(table[i].code);
        SCOPED_TRACE(code.toStdString());
        // Each iteration injects one fault carrying that entry's code, so every request gets
        // exactly one fault answer.
        Fail(QStringLiteral("workspace/count"), QStringLiteral("fault"), 1,
             {{QStringLiteral("code"), code}, {QStringLiteral("message"), QStringLiteral("詳細")}});
        CTestCountRequest r(key, 0, true);
        try {
            r.ExecuteGet();
            ADD_FAILURE() << "no exception";
        } catch (const CRequestException &e) {
            EXPECT_EQ(e.code(), code);
            EXPECT_TRUE(e.known());
            // The expected text is the loaded string, with %s filled in for the entries at index 0
            // and 2, and the server's message appended after CRLF.
            QString text = LoadString(table[i].messageId);
            if (i == 0 || i == 2) // 00001, 00003 take the message as argument
                text.replace(QStringLiteral("%s"), QStringLiteral("詳細"));
            EXPECT_EQ(FaultText(e), text + QStringLiteral("\r\n詳細"));
            CExceptHandler h;
            h.Set(e);
            // The handler code is the numeric fault code with bit 0x20000000 set; for example,
            // 40008 gives 0x20009C48.
            EXPECT_EQ(h.Code(), qint32(code.toInt() | 0x20000000));
        }
    }
}

TEST_F(ServiceTest, ExpiredAccessKeyIsRecognised)
{
    StartServer();
    const QString key = Login();
    // hookStatus answers the hook's HTTP status; 200 means the server marked the key expired, so
    // the next request with it must fail in a way IsAccessKeyExpired recognises.
    ASSERT_EQ(server->hookStatus(QStringLiteral("expire"), {{QStringLiteral("accessKey"), key}}),
              200);
    CTestCountRequest r(key, 0, true);
    try {
        r.ExecuteGet();
        FAIL() << "no exception";
    } catch (const CRequestException &e) {
        EXPECT_TRUE(IsAccessKeyExpired(e));
    }
}

// ---- proxy -----------------------------------------------------------------------------

TEST_F(ServiceTest, RequestsGoThroughTheSystemProxy)
{
    // The proxy binary is looked for at a fixed path, and the test is skipped when it is not
    // there.
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/tinyproxy")))
        GTEST_SKIP() << "tinyproxy is not installed";
    StartServer();
    const quint16 proxyPort = FreePort();
    ASSERT_NE(proxyPort, 0);
    const QString log = dir() + QStringLiteral("/tinyproxy.log");
    {
        QFile conf(dir() + QStringLiteral("/tinyproxy.conf"));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        // The proxy listens only on loopback at the free port and logs at Info into the test
        // folder, so the requested paths can be read from its log afterwards.
        conf.write(QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\n"
                                  "Allow 127.0.0.1\nLogLevel Info\nLogFile \"%2\"\n")
                       .arg(proxyPort)
                       .arg(log)
                       .toUtf8());
    }
    QProcess proxy;
    // -d keeps the proxy in the foreground, so QProcess owns it and terminate stops it.
    proxy.start(QStringLiteral("/usr/bin/tinyproxy"), {QStringLiteral("-d"), QStringLiteral("-c"),
                                                       dir() + QStringLiteral("/tinyproxy.conf")});
    ASSERT_TRUE(proxy.waitForStarted(5000));
    // Up to 50 tries of a 100 ms connect plus a 50 ms pause. If the proxy never accepts, the loop
    // ends without failing, and the requests below report the problem.
    for (int i = 0; i < 50; ++i) { // wait until it accepts connections
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, proxyPort);
        if (s.waitForConnected(100))
            break;
        QThread::msleep(50);
    }
    // All competing proxy variables are removed, so only http_proxy decides the route.
    installation.UnsetEnv("no_proxy");
    installation.UnsetEnv("NO_PROXY");
    installation.UnsetEnv("HTTP_PROXY");
    installation.SetEnv("http_proxy",
                        QStringLiteral("http://127.0.0.1:%1").arg(proxyPort).toUtf8());
    // Logging in after the variable is set sends the login through the proxy too, which is why its
    // path is expected in the log.
    const QString key = Login();
    ASSERT_FALSE(key.isEmpty());
    CTestCountRequest r(key, 0, true);
    ASSERT_TRUE(r.ExecuteGet());
    // The proxy is stopped, with up to 3 s to exit, before its log is read. http_proxy still
    // points at the stopped proxy for the request below.
    proxy.terminate();
    proxy.waitForFinished(3000);
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("/apps/api/apis/workspace/count")) << text.toStdString();
    EXPECT_TRUE(text.contains("/apps/api/apis/login"));

    // The proxy is gone: the failure names the proxy; no_proxy bypasses it.
    CTestCountRequest dead(key, 0, true);
    // With http_proxy naming a port where nothing listens any more, the request must fail as
    // ProxyFailure. Once no_proxy lists loopback, the same kind of request goes direct and
    // succeeds.
    try {
        dead.ExecuteGet();
        ADD_FAILURE() << "no exception";
    } catch (const CBizWinHttpException &e) {
        EXPECT_EQ(e.errorNumber(), HttpError::ProxyFailure);
    }
    installation.SetEnv("no_proxy", "localhost,127.0.0.1");
    CTestCountRequest direct(key, 0, true);
    EXPECT_TRUE(direct.ExecuteGet());
}

// ---- TLS ---------------------------------------------------------------------------------

TEST_F(ServiceTest, SelfSignedCertificateNeedsIgnoreCert)
{
    // HOME points at an empty temporary folder, so the test can later prove that nothing was
    // written under the user's home.
    QTemporaryDir fakeHome;
    installation.SetEnv("HOME", fakeHome.path().toUtf8());
    // The HTTPS server uses a self-signed certificate, and ignoreCert 0 makes the client check it.
    StartServer({QStringLiteral("--https")}, {{QStringLiteral("ignoreCert"), QStringLiteral("0")}});
    // The count of default CA certificates is taken before any login, so the end of the test can
    // show that none was added process-wide.
    const int systemCas = int(QSslConfiguration::defaultConfiguration().caCertificates().size());
    try {
        Login();
        FAIL() << "no exception";
    } catch (const CBizWinHttpException &e) {
        EXPECT_EQ(e.errorNumber(), HttpError::CertAuthorityInvalid);
    }
    EXPECT_TRUE(messages.isEmpty()); // a refused certificate is no channel failure to retry

    // With ignoreCert 1, the same certificate is accepted and Login returns a key.
    SetServerVqr({{QStringLiteral("ignoreCert"), QStringLiteral("1")}});
    EXPECT_FALSE(Login().isEmpty());

    // addCertStore is read and ignored: the certificate stays refused, nothing is stored to
    // trust it later, and a trust file an earlier version left is not read.
    SetServerVqr({{QStringLiteral("ignoreCert"), QStringLiteral("0")},
                  {QStringLiteral("addCertStore"), QStringLiteral("1")}});
    const QString trust = dir() + QStringLiteral("/vqrdata/trustcert.vqr");
    // Two rounds: a first refused login must leave no trust file that would make the second one
    // pass.
    for (int round = 0; round < 2; ++round) {
        try {
            Login();
            FAIL() << "no exception";
        } catch (const CBizWinHttpException &e) {
            EXPECT_EQ(e.errorNumber(), HttpError::CertAuthorityInvalid);
        }
        EXPECT_FALSE(QFileInfo::exists(trust));
    }
    // The server's own certificate is written to the trust file path, and Login must still be
    // refused.
    QFile serverCert(server->dataFolder() + QStringLiteral("/server/cert.pem"));
    ASSERT_TRUE(serverCert.open(QIODevice::ReadOnly));
    QFile oldTrust(trust);
    ASSERT_TRUE(oldTrust.open(QIODevice::WriteOnly));
    oldTrust.write(serverCert.readAll());
    oldTrust.close();
    EXPECT_THROW(Login(), CBizWinHttpException);
    // Nothing outside the data folder changed: no user store, no process-wide trust.
    EXPECT_TRUE(QDir(fakeHome.path())
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
    EXPECT_EQ(int(QSslConfiguration::defaultConfiguration().caCertificates().size()), systemCas);
}

TEST_F(ServiceTest, TlsChannelFailuresAreRetriedTenTimesThenReported)
{
    // The TLS handshake meets a plain HTTP listener, so every attempt fails at the secure channel.
    StartServer(); // plain HTTP server spoken to with TLS
    CBizWinHttpClient client;
    client.Open(QStringLiteral("GET"), QStringLiteral("127.0.0.1"), server->port(),
                QStringLiteral("/apps/api/apis/updatecounter"), CBizWinHttpClient::Secure);
    // Without user interface: no box nobody could close.
    try {
        client.SendForm();
        FAIL() << "no exception";
    } catch (const CBizWinHttpException &e) {
        EXPECT_EQ(e.errorNumber(), HttpError::SecureFailure);
    }
    EXPECT_TRUE(messages.isEmpty());
    // With the user interface enabled, the same failure shows one message stating the retry limit
    // of 10, collected in messages. No-UI mode is restored before the checks, so later code runs
    // without boxes again.
    AppState::SetNoUiMode(false);
    EXPECT_THROW(client.SendForm(), CBizWinHttpException);
    AppState::SetNoUiMode(true);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], QStringLiteral("送信時のリトライ回数が上限(10)を越えました！"));
}

// file/get resuming the bytes already present: "Range: -N" and the digest of the whole file.
class CResumingGetRequest : public CTestGetRequest
{
public:
    // present is the number of bytes already in the local file.
    CResumingGetRequest(const QString &key, qint32 folder, const QString &path,
                        const QString &local, const QString &expected, qint64 present)
        : CTestGetRequest(key, folder, path, local, expected)
        , m_present(present)
    {}

protected:
    void PrepareHeaders(CBizWinHttpClient &client) override
    {
        CTestGetRequest::PrepareHeaders(client);
        // The header is set after the base headers, so it is added on top of them; with present
        // 1000 its value is "-1000".
        client.SetHeader(QStringLiteral("Range"), QStringLiteral("-%1").arg(m_present));
    }
    int ParseResponse(CBizWinHttpClient &client, int) override
    {
        // The result comes straight from DownloadToFile, with true as second argument. The test
        // checks that digest and length cover the whole file, not only the bytes added after the
        // first 1000.
        return client.DownloadToFile(m_local, true, &digest, &length, m_expected);
    }
    qint64 m_present;
};

TEST_F(Transport, ResumedDownloadDigestsTheWholeFile)
{
    // 100 × 1000 + 3 = 100003 bytes with seed 11. Upload leaves the source at dir()/part.bin,
    // which is read below as the reference.
    const QString md5 = Upload(QStringLiteral("part.bin"), 100 * 1000 + 3, 11);
    QFile source(dir() + QStringLiteral("/part.bin"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray whole = source.readAll();
    const QString target = dir() + QStringLiteral("/part-local.bin");
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Only the first 1000 bytes are written, matching the present count given to the request.
        f.write(whole.left(1000));
    }
    CResumingGetRequest get(key, folder, QStringLiteral("/part.bin"), target, md5, 1000);
    ASSERT_TRUE(get.ExecuteGet());
    EXPECT_EQ(get.digest, md5);
    EXPECT_EQ(get.length, whole.size());
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), whole);
}

// Cancels once a quarter of the run is done.
class CCancelAtQuarter : public CBizProgressHandler
{
protected:
    // m_total comes from the base handler. With a total of 134217728, the cancel is set once
    // position passes 33554432. The step itself still returns true; the run stops through Cancel.
    bool OnStep(qint32 position) override
    {
        if (m_total > 0 && position > m_total / 4)
            Cancel();
        return true;
    }
};

TEST_F(Transport, CancelledUploadReturnsZeroAndCreatesNothing)
{
    // Large enough that the upload, which runs on Qt's network thread, is still under way
    // when the window's thread sees the quarter: at loopback speed a small body is sent
    // completely before the progress report arrives.
    const QString local = dir() + QStringLiteral("/cancel.bin");
    // 128 × 1024 × 1024 = 134217728 bytes; its digest is not needed because the upload must not
    // finish.
    writeRandomFile(local, 128 * 1024 * 1024, 3);
    CCancelAtQuarter progress;
    CTestUploadRequest up(key, folder, QStringLiteral("/cancel.bin"), local, &progress);
    EXPECT_EQ(up.ExecutePost(), 0);
    EXPECT_TRUE(progress.isCancelled());
    // A 404 from the "file" hook shows the server stored nothing under the path.
    EXPECT_EQ(server->hookStatus(QStringLiteral("file"),
                                 {{QStringLiteral("workspaceId"), QString::number(folder)},
                                  {QStringLiteral("path"), QStringLiteral("/cancel.bin")}}),
              404);
}
