// The installation's identity across program starts when instance.vqr is damaged: the
// settings kept under the identity survive, the start says once what happened, and a setting
// that guards unsent edits never falls back to sending without asking.

#include "AppFixture.h"

#include "core/BizFormat.h"
#include "core/Strings.h"

#include <QRegularExpression>
#include <QSettings>

#include <functional>

namespace {

const QStringList kNoArgs = {QStringLiteral("velquor")};
const QString kList = QStringLiteral("FileListDialog");
const QString kConfirmOnExit = QStringLiteral("confirmOnExit");

struct SDamage
{
    const char *name;
    // The damaged file made from the good one.
    std::function<QByteArray(const QByteArray &)> damage;
};

class InstanceIdentityTest : public AppFixture, public ::testing::WithParamInterface<SDamage>
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // QSettings takes the user's configuration folder once per process.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           home() + QStringLiteral("/.config"));
    }

    QString instanceFile() const { return install() + QStringLiteral("/vqrdata/instance.vqr"); }
    QString settingsFile() const { return home() + QStringLiteral("/.config/KDW/VELQUOR.V2.conf"); }

    // One program start up to the login window, closed at once; `during` runs before the
    // application object goes away.
    QString StartOnce(const std::function<void(CTestApp &)> &during = {})
    {
        CTestApp app;
        CScriptedSessionUi ui({});
        app.SetSessionUi(&ui);
        EXPECT_EQ(app.Run(kNoArgs), 0);
        if (during)
            during(app);
        app.SyncProfile();
        return app.instanceId();
    }
    void Damage()
    {
        ASSERT_TRUE(WriteFile(instanceFile(), GetParam().damage(ReadFile(instanceFile()))));
    }
    static QString Told(int id)
    {
        return BizFormat(LoadString(id), {QStringLiteral("instance.vqr")});
    }
};

TEST_P(InstanceIdentityTest, DamagedFileTakesItsIdentityBackAndTheSettingsStay)
{
    const QString id = StartOnce([](CTestApp &app) {
        app.WriteProfileInt(kList, kConfirmOnExit, 1);
        app.WriteProfileString(QStringLiteral("Login"), QStringLiteral("office"),
                               QStringLiteral("事業所"));
    });
    ASSERT_TRUE(messages.isEmpty()) << "a new installation starts without a word";
    Damage();

    int confirm = 0;
    QString office;
    EXPECT_EQ(StartOnce([&](CTestApp &app) {
                  confirm = app.GetProfileInt(kList, kConfirmOnExit, 0);
                  office = app.GetProfileString(QStringLiteral("Login"), QStringLiteral("office"));
              }),
              id);
    EXPECT_EQ(confirm, 1);
    EXPECT_EQ(office, QStringLiteral("事業所"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("instance.vqr"))) << qPrintable(messages[0]);
    EXPECT_EQ(messages[0], Told(90050));
    EXPECT_EQ(ReadFile(instanceFile()), Utf16LeWithBom(id));

    // Told once: the next start finds the file sound.
    EXPECT_EQ(StartOnce(), id);
    EXPECT_EQ(messages.size(), 1);
}

TEST_P(InstanceIdentityTest, EachInstallationTakesBackItsOwnSection)
{
    const QString first
        = StartOnce([](CTestApp &app) { app.WriteProfileInt(kList, kConfirmOnExit, 1); });
    SetExecutableFolderOverride(root() + QStringLiteral("/second-install"));
    const QString second = StartOnce();
    ASSERT_NE(first, second);
    SetExecutableFolderOverride(install());
    Damage();

    int confirm = 0;
    EXPECT_EQ(
        StartOnce([&](CTestApp &app) { confirm = app.GetProfileInt(kList, kConfirmOnExit, 0); }),
        first);
    EXPECT_EQ(confirm, 1);
    EXPECT_EQ(messages, QStringList{Told(90050)});
}

TEST_P(InstanceIdentityTest, UnknownIdentityIsToldAndTheExitCheckAsks)
{
    // Settings of two installations that never recorded their folder: neither is surely ours.
    StartOnce();
    {
        QSettings raw(settingsFile(), QSettings::IniFormat);
        raw.clear();
        for (const char *other :
             {"{11111111-2222-3333-4444-555555555555}", "{66666666-7777-8888-9999-AAAAAAAAAAAA}"})
            raw.setValue(QLatin1String(other) + QStringLiteral("/FileListDialog/confirmOnExit"), 0);
    }
    Damage();

    int confirm = 0;
    const QString id
        = StartOnce([&](CTestApp &app) { confirm = app.GetProfileInt(kList, kConfirmOnExit, 0); });
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$"))
            .match(id)
            .hasMatch())
        << qPrintable(id);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0],
              QStringLiteral("システムファイル（instance.vqr）が不正です。\r\n削除しました。"));
    EXPECT_EQ(shown[0].icon, MsgIcon::Warning);
    // The old settings are out of reach: unsent edits are not sent without asking.
    EXPECT_EQ(confirm, 1);
    EXPECT_EQ(ReadFile(instanceFile()), Utf16LeWithBom(id));
}

INSTANTIATE_TEST_SUITE_P(
    Damage, InstanceIdentityTest,
    ::testing::Values(
        SDamage{"CutInsideTheGuid", [](const QByteArray &good) { return good.left(2 + 2 * 20); }},
        SDamage{"CutInHalfACharacter",
                [](const QByteArray &good) { return good.left(good.size() - 3); }},
        SDamage{"GarbageBytes",
                [](const QByteArray &) {
                    return QByteArray::fromHex("fffe3c9a01e78800d3417f02c4e955ab0d0a");
                }},
        SDamage{"OnlyWhiteSpace",
                [](const QByteArray &) { return Utf16LeWithBom(QStringLiteral(" \r\n")); }}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
