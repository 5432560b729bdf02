/*
 * Tests that the type list the shared manager fetches online is saved to the signed-in user's
 * cache file and read back unchanged by the local manager. They also check that a failed reload
 * leaves the list empty and does not touch a good cache. A cache the local manager cannot read is
 * deleted and flagged, but no message is shown. Every test signs in first, because both managers
 * take the cache's location from that login, and SaveIfLoaded writes only after a successful Load.
 */
#include "FilesServiceFixture.h"

#include "account/LoginManager.h"
#include "core/Messages.h"
#include "files/FileTypeManager.h"

#include <QFile>

namespace {

// Adds a signed-in login on top of the service fixture, so every test reads and writes the same
// per-user cache file.
class FileTypeManagerTest : public FilesServiceFixture
{
protected:
    void SetUp() override
    {
        FilesServiceFixture::SetUp();
        // A fatal failure in the base setup leaves nothing to sign in against, so sign-in is
        // skipped and that failure is the one reported.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_login.LoadSavedLogins());
        // Sign-in must succeed before any manager is built, since both managers are bound to
        // m_login.
        ASSERT_TRUE(m_login.SignIn(QStringLiteral("demo"), QStringLiteral("yamada"),
                                   QStringLiteral("yamada-pass"), false));
    }
    // Returns the cache file's bytes as stored, so a byte-for-byte comparison shows whether
    // anything rewrote it.
    QByteArray cacheBytes() const
    {
        return ReadFile(m_login.UserDataFile(QStringLiteral("fileTypes.vqr")));
    }

    CLoginManager m_login;
};

} // namespace

TEST_F(FileTypeManagerTest, OnlineLoadSavesAndOfflineReadsTheSameTypes)
{
    CSharedFileTypeManager online(&m_login);
    ASSERT_TRUE(online.Load());
    ASSERT_GT(online.rawList().GetCount(), 0);
    // Count is expected to cover the whole raw list, not just the usable subset.
    EXPECT_EQ(online.Count(), online.rawList().GetCount());
    // An upper-case key with a leading dot must still find the xlsx type.
    const CFileTypeRecord *xlsx = online.FindByExtension(QStringLiteral(".XLSX"));
    ASSERT_NE(xlsx, nullptr);
    // Types the desktop knows (xlsx has a MIME type) are usable.
    EXPECT_NE(online.usableList().FindById(xlsx->id), nullptr);
    // Writes the cache that the offline manager below reads; this succeeds only because Load
    // succeeded first.
    EXPECT_TRUE(online.SaveIfLoaded());

    CLocalFileTypeManager offline(&m_login);
    ASSERT_TRUE(offline.Load());
    // Equal counts plus matching fields for each id: the round trip neither loses nor adds a type.
    ASSERT_EQ(offline.rawList().GetCount(), online.rawList().GetCount());
    for (const CFileTypeRecord *t : online.rawList()) {
        const CFileTypeRecord *o = offline.FindById(t->id);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->ext, t->ext);
        EXPECT_EQ(o->name, t->name);
        EXPECT_EQ(o->accessType, t->accessType);
    }
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(FileTypeManagerTest, FailedReloadNeverReplacesAGoodCache)
{
    {
        // Scoped so the first manager is destroyed before the failure is installed; only the saved
        // file carries over.
        CSharedFileTypeManager first(&m_login);
        ASSERT_TRUE(first.Load());
        ASSERT_TRUE(first.SaveIfLoaded());
    }
    const QByteArray good = cacheBytes();
    ASSERT_FALSE(good.isEmpty());

    // Makes the service answer the type list request with an empty reply and status 500 for the
    // rest of this test.
    hook(QStringLiteral("fail"), {{QStringLiteral("op"), QStringLiteral("filetype/list")},
                                  {QStringLiteral("mode"), QStringLiteral("empty")},
                                  {QStringLiteral("status"), QStringLiteral("500")}});
    CSharedFileTypeManager second(&m_login);
    // The failed load leaves the manager empty, so lookups find nothing and SaveIfLoaded refuses
    // to write.
    EXPECT_FALSE(second.Load());
    EXPECT_EQ(second.rawList().GetCount(), 0);
    EXPECT_EQ(second.FindByExtension(QStringLiteral(".xlsx")), nullptr);
    EXPECT_FALSE(second.SaveIfLoaded());
    // The cache saved by the first manager survives byte for byte.
    EXPECT_EQ(cacheBytes(), good);
}

TEST_F(FileTypeManagerTest, DamagedCacheIsDeletedEmptyAndLeftToTheCallerToTell)
{
    const QString path = m_login.UserDataFile(QStringLiteral("fileTypes.vqr"));
    // The per-user folder may not exist yet in a fresh installation, so it is created before the
    // file is planted.
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Bytes the local manager cannot read as a type cache.
        file.write(QByteArray::fromHex("0300"
                                       "01000000"
                                       "fffeff05"));
    }
    CLocalFileTypeManager offline(&m_login);
    EXPECT_FALSE(offline.Load());
    EXPECT_TRUE(offline.cacheDamaged());
    EXPECT_EQ(offline.rawList().GetCount(), 0);
    EXPECT_FALSE(QFile::exists(path));
    // The system that loads the cache tells the user once (17956 with the file's name); a
    // manager never shows a message.
    EXPECT_TRUE(messages.isEmpty()) << qPrintable(messages.join(u'|'));

    // No cache at all: empty, and nothing to report.
    CLocalFileTypeManager none(&m_login);
    // A missing file is a plain failure, distinct from damage: cacheDamaged stays false.
    EXPECT_FALSE(none.Load());
    EXPECT_FALSE(none.cacheDamaged());
    EXPECT_TRUE(messages.isEmpty());
}
