/*
 * Checks how the application reads its command line: the switch and value forms of
 * CBizCommandLineInfo, CommandLineAsksNoUi, and a table of argument lists with the start, message,
 * exit code and console print each leads to. Further tests cover unscrambling /pwd unless /pp is
 * given, the code a no-UI run prints and the 8-bit process status made of it, and the symmetry of
 * ScrambleText. The last test checks that an exception escaping a run ends in its message, a
 * failure code and the exit steps. The tests read AppFixture's messages, shown, root(), cwd() and
 * install(), and drive CTestApp through its commandLine hook.
 */
#include "AppFixture.h"

#include "app/CommandLine.h"
#include "core/BizException.h"
#include "core/ExitCodes.h"
#include "core/Paths.h"
#include "store/Scramble.h"

namespace {

// Prepends the program name, as a real argument list starts with it.
QStringList argv(std::initializer_list<const char *> args)
{
    QStringList list{QStringLiteral("velquor")};
    for (const char *a : args)
        list << QString::fromUtf8(a);
    return list;
}

// The switch names the parser accepts in these tests.
const QStringList kAllowed
    = {QStringLiteral("no_ui"), QStringLiteral("accfirm_id"), QStringLiteral("login_id"),
       QStringLiteral("pwd"),   QStringLiteral("src_dir"),    QStringLiteral("dst_dir"),
       QStringLiteral("pp")};

} // namespace

TEST(CommandLineInfo, ValueFormsAndPendingSwitches)
{
    CBizCommandLineInfo info;
    // Both "/name=value" and "/name value" set a value; words left after them are plain, the first
    // one reported by firstPlain. The count returned equals the five arguments after the program
    // name.
    EXPECT_EQ(info.Parse(argv({"/login_id=abc", "/pwd", "x", "plain1", "plain2"}), kAllowed), 5);
    EXPECT_EQ(info.Value(QStringLiteral("login_id")), QStringLiteral("abc"));
    EXPECT_EQ(info.Value(QStringLiteral("pwd")), QStringLiteral("x"));
    EXPECT_EQ(info.firstPlain(), QStringLiteral("plain1"));

    // Parsing again with the same object keeps no plain word from the earlier parse.
    info.Parse(argv({"/login_id", "abc"}), kAllowed);
    EXPECT_EQ(info.Value(QStringLiteral("login_id")), QStringLiteral("abc"));
    EXPECT_TRUE(info.firstPlain().isNull());

    // A switch followed directly by another switch is present with an empty value.
    info.Parse(argv({"/login_id", "/pwd", "x"}), kAllowed);
    EXPECT_TRUE(info.HasSwitch(QStringLiteral("login_id")));
    EXPECT_EQ(info.Value(QStringLiteral("login_id")), QString());
    EXPECT_EQ(info.Value(QStringLiteral("pwd")), QStringLiteral("x"));

    // An absolute path is the value of a pending switch.
    info.Parse(argv({"/dst_dir", "/home/u/out", "/src_dir=経理/2024"}), kAllowed);
    EXPECT_EQ(info.Value(QStringLiteral("dst_dir")), QStringLiteral("/home/u/out"));
    EXPECT_EQ(info.Value(QStringLiteral("src_dir")), QStringLiteral("経理/2024"));

    // The second "/pwd" replaces the first; "/login_id=" is present with an empty value.
    info.Parse(argv({"/pwd=a=b", "/pwd=c", "/login_id="}), kAllowed);
    EXPECT_EQ(info.Value(QStringLiteral("pwd")), QStringLiteral("c")) << "the later one wins";
    EXPECT_TRUE(info.HasSwitch(QStringLiteral("login_id")));
    EXPECT_EQ(info.Value(QStringLiteral("login_id")), QString());

    // With nothing before "=", the whole text after the slash is the switch name.
    info.Parse(argv({"/=x"}), kAllowed);
    EXPECT_TRUE(info.HasSwitch(QStringLiteral("=x")));
}

TEST(CommandLineInfo, NoUiDetectionBeforeTheApplicationExists)
{
    // The check is case-sensitive and finds "/no_ui" even right after a pending switch.
    EXPECT_TRUE(CommandLineAsksNoUi(argv({"/no_ui"})));
    EXPECT_TRUE(CommandLineAsksNoUi(argv({"/login_id", "/no_ui"})));
    EXPECT_FALSE(CommandLineAsksNoUi(argv({"/NO_UI"})));
    EXPECT_FALSE(CommandLineAsksNoUi(argv({})));
}

// One row of the start table, with what Run must lead to.
struct SStartCase
{
    const char *name;
    QStringList args;
    bool startsSession; // the interactive program starts
    QString message;    // the error shown, empty for none
    qint32 exitCode;
};

const QString kBad = QStringLiteral("コマンド引数が間違っています。\r\n※起動できません");
const QString kWrong = QStringLiteral("起動するプログラムが異なっています。\r\n※起動できません");

class StartTable : public AppFixture, public ::testing::WithParamInterface<SStartCase>
{};

TEST_P(StartTable, CommandLineDecidesTheStart)
{
    const SStartCase &c = GetParam();
    CTestApp app;
    CScriptedSessionUi ui({});
    app.SetSessionUi(&ui);
    EXPECT_EQ(app.Run(c.args), c.exitCode);
    // ui.modes gets one entry when the interactive session starts, none otherwise.
    EXPECT_EQ(ui.modes.size(), c.startsSession ? 1u : 0u);
    if (c.message.isEmpty()) {
        // The streamed text is built only when the check fails, so front() is only reached when
        // messages holds something.
        EXPECT_TRUE(messages.isEmpty()) << messages.front().toStdString();
    } else {
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0], c.message);
        EXPECT_EQ(shown[0].icon, MsgIcon::Error);
    }
    // Every ending of a command line that asks for the no-UI run prints its code.
    EXPECT_EQ(app.console, CommandLineAsksNoUi(c.args) ? QString::number(c.exitCode) : QString());
}

// Switches with no values still count as given, but leaving one out ("OneValueMissing") is
// rejected. A plain word with an extension gets kWrong; one without, two documents, an unknown or
// upper-case switch get kBad.
INSTANTIATE_TEST_SUITE_P(
    Table, StartTable,
    ::testing::Values(
        SStartCase{"NoArguments", argv({}), true, {}, 0},
        SStartCase{"NoUiAlone", argv({"/no_ui"}), false, kBad, ExitCode::BadArguments},
        SStartCase{"AllSwitchesWithoutNoUi",
                   argv({"/accfirm_id", "A1", "/login_id", "u", "/pwd", "p", "/src_dir", "s",
                         "/dst_dir", "/tmp"}),
                   true,
                   {},
                   0},
        SStartCase{"EmptyValuesAreValues",
                   argv({"/accfirm_id", "/login_id", "/pwd", "/src_dir", "/dst_dir"}),
                   true,
                   {},
                   0},
        SStartCase{"OneValueMissing",
                   argv({"/accfirm_id", "A1", "/login_id", "u", "/pwd", "p", "/src_dir", "s"}),
                   false, kBad, ExitCode::BadArguments},
        SStartCase{"UpperCaseSwitch", argv({"/NO_UI"}), false, kBad, ExitCode::BadArguments},
        SStartCase{"Document", argv({"report.xlsx"}), false, kWrong, ExitCode::BadArguments},
        SStartCase{"PlainWithoutExtension", argv({"report"}), false, kBad, ExitCode::BadArguments},
        SStartCase{"TwoDocuments", argv({"a.xlsx", "b.xlsx"}), false, kBad, ExitCode::BadArguments},
        SStartCase{"UnknownSwitch", argv({"/foo"}), false, kBad, ExitCode::BadArguments}),
    [](const auto &info) { return std::string(info.param.name); });

// A path starting with "/" names an existing document here rather than a switch, so it gets
// kWrong.
TEST_F(AppFixture, AbsoluteDocumentPathIsAlsoADocument)
{
    const QString doc = root() + QStringLiteral("/report.xlsx");
    QFile f(doc);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    CTestApp app;
    EXPECT_EQ(app.Run({QStringLiteral("velquor"), doc}), ExitCode::BadArguments);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], kWrong);
}

TEST_F(AppFixture, DownloadSwitchesAreKeptAndThePasswordUnscrambled)
{
    const QString scrambled = ScrambleText(QStringLiteral("secret"), CommandLineScrambleKey);
    CTestApp app;
    CScriptedSessionUi ui({});
    app.SetSessionUi(&ui);
    // Mixes "=value" with a pending switch whose value is an absolute path.
    app.Run({QStringLiteral("velquor"), QStringLiteral("/accfirm_id=A1"),
             QStringLiteral("/login_id=user"), QStringLiteral("/pwd=") + scrambled,
             QStringLiteral("/src_dir=経理/2024"), QStringLiteral("/dst_dir"),
             QStringLiteral("/home/u/out")});
    EXPECT_EQ(app.accfirmId(), QStringLiteral("A1"));
    EXPECT_EQ(app.loginId(), QStringLiteral("user"));
    // Without "/pp" the /pwd value is unscrambled with CommandLineScrambleKey.
    EXPECT_EQ(app.password(), QStringLiteral("secret"));
    EXPECT_EQ(app.srcDir(), QStringLiteral("経理/2024"));
    EXPECT_EQ(app.dstDir(), QStringLiteral("/home/u/out"));
}

// With "/pp" the /pwd value is taken as it stands.
TEST_F(AppFixture, PlainPasswordWithPp)
{
    CTestApp app;
    CScriptedSessionUi ui({});
    app.SetSessionUi(&ui);
    app.Run({QStringLiteral("velquor"), QStringLiteral("/accfirm_id=A1"),
             QStringLiteral("/login_id=user"), QStringLiteral("/pwd=secret"), QStringLiteral("/pp"),
             QStringLiteral("/src_dir=s"), QStringLiteral("/dst_dir=d")});
    EXPECT_EQ(app.password(), QStringLiteral("secret"));
}

TEST_F(AppFixture, NoUiRunNotHandledNeverReportsSuccess)
{
    CTestApp app;
    // The hook reports the run as not handled while setting code 0, yet Run must end with
    // NotAvailable, not with success.
    app.commandLine = [](qint32 &code) {
        code = 0;
        return false;
    };
    const qint32 code = app.Run({QStringLiteral("velquor"), QStringLiteral("/no_ui"),
                                 QStringLiteral("/accfirm_id=A"), QStringLiteral("/login_id=u"),
                                 QStringLiteral("/pwd=p"), QStringLiteral("/pp"),
                                 QStringLiteral("/src_dir=s"), QStringLiteral("/dst_dir=d")});
    EXPECT_EQ(code, ExitCode::NotAvailable);
    EXPECT_EQ(app.console, QString::number(ExitCode::NotAvailable));
    EXPECT_TRUE(app.isNoUiMode());
    // systemStarted stays 0 in this run.
    EXPECT_EQ(app.systemStarted, 0);
    // The no-UI installation is the current directory.
    EXPECT_TRUE(QFile::exists(cwd() + QStringLiteral("/vqrdata/instance.vqr")));
    EXPECT_FALSE(QFile::exists(install() + QStringLiteral("/vqrdata")));
}

TEST_F(AppFixture, NoUiRunPrintsTheCodeOfTheDownload)
{
    CTestApp app;
    app.commandLine = [](qint32 &code) {
        // 0x20009C45 prints as 536910917 in decimal; its low byte 0x45 is nonzero, so it becomes
        // the process status.
        code = 0x20009C45;
        return true;
    };
    const qint32 code = app.Run({QStringLiteral("velquor"), QStringLiteral("/no_ui"),
                                 QStringLiteral("/accfirm_id=A"), QStringLiteral("/login_id=u"),
                                 QStringLiteral("/pwd=p"), QStringLiteral("/src_dir=s"),
                                 QStringLiteral("/dst_dir=d")});
    EXPECT_EQ(code, 0x20009C45);
    EXPECT_EQ(app.console, QStringLiteral("536910917"));
    EXPECT_EQ(ProcessExitStatus(code), 0x45);
}

// The low 8 bits are kept unless they are zero for a nonzero code, in which case the status is
// 255. So 256 and 0x20000000 both give 255, -1 gives 0xFF = 255, and 12029 (0x2EFD) gives 253.
TEST(ExitStatus, EightBitsNeverZeroForAFailure)
{
    EXPECT_EQ(ProcessExitStatus(0), 0);
    EXPECT_EQ(ProcessExitStatus(3), 3);
    EXPECT_EQ(ProcessExitStatus(-1), 255);
    EXPECT_EQ(ProcessExitStatus(0x20000000), 255);
    EXPECT_EQ(ProcessExitStatus(256), 255);
    EXPECT_EQ(ProcessExitStatus(12029), 12029 & 0xFF);
    EXPECT_EQ(ProcessExitStatus(0x20000003), 3);
}

TEST(Scramble, SymmetricKeysAndZeroCodeUnits)
{
    const QString texts[]
        = {QStringLiteral("p@ss wörd 日本語"), QString(QChar(0x2B5D)), QStringLiteral("x")};
    for (const QString &t : texts) {
        // Applying the same key twice gives back the text, at the same length, for each key tried.
        for (quint16 key :
             {quint16(0), SavedLoginsScrambleKey, CommandLineScrambleKey, quint16(0xFFFF)}) {
            const QString s = ScrambleText(t, key);
            EXPECT_EQ(s.size(), t.size());
            EXPECT_EQ(ScrambleText(s, key), t);
        }
    }
    // Key 0 and SavedLoginsScrambleKey scramble alike, while CommandLineScrambleKey differs.
    EXPECT_EQ(ScrambleText(QStringLiteral("abc"), 0),
              ScrambleText(QStringLiteral("abc"), SavedLoginsScrambleKey));
    EXPECT_NE(ScrambleText(QStringLiteral("abc"), CommandLineScrambleKey),
              ScrambleText(QStringLiteral("abc"), SavedLoginsScrambleKey));
    const QString zero = ScrambleText(QString(QChar(0x2B5D)) + u'a', 0);
    ASSERT_EQ(zero.size(), 2);
    EXPECT_EQ(zero[0].unicode(), 0);
    EXPECT_EQ(ScrambleText(QStringLiteral("A"), 0)[0].unicode(), 0x41 ^ 0x2B5D);
    EXPECT_TRUE(ScrambleText(QString(), CommandLineScrambleKey).isEmpty());
}

// Whatever a step of the run lets escape ends in the outermost boundary: its message, a
// failure code, the exit steps still done, no exception out of Run.
TEST_F(AppFixture, AnEscapingExceptionEndsTheRunWithItsMessage)
{
    // Each body removes instance.vqr before throwing, so the file's return shows the exit steps
    // ran.
    struct SCase
    {
        const char *name;
        bool (*body)(qint32 &);
        QString message;
    };
    const SCase cases[] = {
        {"product exception",
         [](qint32 &) -> bool {
             QFile::remove(DataPath({}, u"instance.vqr"_qs));
             throw CBizOsException(OsError::FilenameExcedRange, u"/x"_qs);
         },
         QString()},
        {"other exception",
         [](qint32 &) -> bool {
             QFile::remove(DataPath({}, u"instance.vqr"_qs));
             throw std::runtime_error("boom");
         },
         u"予期しないエラーのため終了します。"_qs},
    };
    for (const SCase &c : cases) {
        SCOPED_TRACE(c.name);
        installation.messages.clear();
        CTestApp app;
        app.commandLine = c.body;
        qint32 code = 0;
        // Run must catch the exception itself; the run ends with SystemStartFailed either way.
        EXPECT_NO_THROW(
            code = app.Run({u"velquor"_qs, u"/no_ui"_qs, u"/accfirm_id=A"_qs, u"/login_id=u"_qs,
                            u"/pwd=p"_qs, u"/pp"_qs, u"/src_dir=s"_qs, u"/dst_dir=d"_qs}));
        EXPECT_EQ(code, ExitCode::SystemStartFailed);
        ASSERT_EQ(messages.size(), 1);
        // A product exception shows its own ErrorMessage at the start; any other exception shows
        // one fixed message.
        if (c.message.isEmpty())
            EXPECT_TRUE(messages[0].startsWith(
                CBizOsException(OsError::FilenameExcedRange, u"/x"_qs).ErrorMessage()))
                << messages[0].toStdString();
        else
            EXPECT_EQ(messages[0], c.message);
        // The exit steps ran: the identity the step removed is saved again.
        EXPECT_TRUE(QFile::exists(cwd() + u"/vqrdata/instance.vqr"_qs));
    }
}
