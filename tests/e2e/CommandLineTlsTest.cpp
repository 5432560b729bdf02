// The no-UI download against a server with a self-signed certificate: only the
// administrator's ignoreCert accepts it; addCertStore and a trust file of an older version
// never do, and nothing is written to trust it later.
#include "CommandLineFixture.h"

#include "service/WinHttpClient.h"

#include <QFile>
#include <QFileInfo>

namespace {

const QString kMonth = QStringLiteral("経理/2024/01月"); // three files in the demo seed

class CommandLineTlsTest : public CommandLineFixture
{
protected:
    QStringList serverArgs() const override
    {
        return DevServer::DemoArgs() << QStringLiteral("--https");
    }
    QString trustFile() const
    {
        return installation.dataFolder() + QStringLiteral("/trustcert.vqr");
    }
    // server.vqr pointing at the devserver, without its ignoreCert line, plus the given keys.
    bool pointAtServer(const SettingList &extra) const
    {
        SettingList lines;
        for (const auto &line : m_server->serverVqr())
            if (line.first != QStringLiteral("ignoreCert"))
                lines.append(line);
        lines.append(extra);
        return WriteServerVqr(installation.dataFolder(), lines);
    }
    // The certificate the devserver generated into its data folder.
    QByteArray serverCertificatePem() const
    {
        QFile pem(m_server->dataFolder() + QStringLiteral("/server/cert.pem"));
        return pem.open(QIODevice::ReadOnly) ? pem.readAll() : QByteArray();
    }
};

TEST_F(CommandLineTlsTest, OnlyIgnoreCertAcceptsTheSelfSignedCertificate)
{
    ASSERT_TRUE(m_server->secure());
    const QByteArray certificate = serverCertificatePem();
    ASSERT_TRUE(certificate.contains("BEGIN CERTIFICATE"));
    const qint32 refused = qint32(HttpError::CertAuthorityInvalid);
    const int refusedStatus = int(quint32(refused) & 0xFFu);

    struct Case
    {
        const char *name;
        SettingList settings;
        bool oldTrustFile; // a trustcert.vqr of an earlier version holds the certificate
        qint32 code;
    };
    const QString one = QStringLiteral("1");
    const QString zero = QStringLiteral("0");
    const std::vector<Case> cases{
        {"addCertStore, first contact", {{QStringLiteral("addCertStore"), one}}, false, refused},
        {"addCertStore, explicit ignoreCert=0",
         {{QStringLiteral("addCertStore"), one}, {QStringLiteral("ignoreCert"), zero}},
         false,
         refused},
        {"addCertStore with an old trust file",
         {{QStringLiteral("addCertStore"), one}},
         true,
         refused},
        {"no setting, old trust file", {}, true, refused},
        {"ignoreCert", {{QStringLiteral("ignoreCert"), one}}, false, 0},
        {"ignoreCert and addCertStore",
         {{QStringLiteral("ignoreCert"), one}, {QStringLiteral("addCertStore"), one}},
         false,
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(trustFile());
        QDir(destination()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(destination()));
        ASSERT_TRUE(pointAtServer(c.settings));
        if (c.oldTrustFile) {
            QFile old(trustFile());
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            ASSERT_EQ(old.write(certificate), certificate.size());
        }

        // Twice: a first contact must not make the second one trusted either.
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            const SProgramRun run = runProgram(downloadArgs(kMonth, destination()));
            EXPECT_TRUE(run.finished) << run.err.toStdString();
            EXPECT_EQ(run.out, QString::number(c.code)) << run.err.toStdString();
            EXPECT_EQ(run.status, c.code == 0 ? 0 : refusedStatus);
            EXPECT_EQ(filesIn(destination()).size(), c.code == 0 ? 3 : 0);
            EXPECT_FALSE(run.err.contains(QStringLiteral("yamada-pass")));
        }
        // Nothing was saved to trust the server later; an old file stays as it was.
        if (c.oldTrustFile) {
            QFile old(trustFile());
            ASSERT_TRUE(old.open(QIODevice::ReadOnly));
            EXPECT_EQ(old.readAll(), certificate);
        } else {
            EXPECT_FALSE(QFileInfo::exists(trustFile()));
        }
    }
}

} // namespace
