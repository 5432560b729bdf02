// The command line of the command dialog: how it is composed and quoted, what a POSIX shell
// makes of it, and how its child's end is read.
#include "AppFixture.h"

#include "app/CmdDownloadCommand.h"
#include "store/Scramble.h"

#include <QProcess>
#include <QTemporaryDir>

namespace {

SCmdDownloadValues Values(const QString &destination = QStringLiteral("/home/u/out"),
                          const QString &password = QStringLiteral("yamada-pass"))
{
    SCmdDownloadValues v;
    v.officeId = QStringLiteral("demo");
    v.loginId = QStringLiteral("yamada");
    v.password = password;
    v.sourcePath = QStringLiteral("経理/2024");
    v.destination = destination;
    return v;
}

// The words a POSIX shell makes of the line, as a program started with it receives them.
QStringList ShellWords(const QString &line)
{
    // printf ends each word with a NUL, so splitting at NUL gives back words with blanks or quotes
    // intact. The line goes in unquoted, so the shell itself does the splitting and unquoting.
    QProcess sh;
    sh.start(QStringLiteral("/bin/sh"),
             {QStringLiteral("-c"), QStringLiteral("printf '%s\\0' ") + line});
    EXPECT_TRUE(sh.waitForFinished(10000));
    EXPECT_EQ(sh.exitCode(), 0) << sh.readAllStandardError().toStdString();
    QStringList words = QString::fromUtf8(sh.readAllStandardOutput()).split(QChar(0));
    // The last NUL leaves an empty piece after it, which is not a word.
    if (!words.isEmpty() && words.last().isEmpty())
        words.removeLast();
    return words;
}

} // namespace

TEST(CmdDownloadCommand, LineCarriesTheValuesInOrderAndThePasswordScrambled)
{
    // Same key the composing code uses, so the expected line carries exactly the scrambled
    // password.
    const QString scrambled = ScrambleText(QStringLiteral("yamada-pass"), CommandLineScrambleKey);
    EXPECT_EQ(ComposeCommandLine(Values()),
              QStringLiteral("/no_ui /accfirm_id demo /login_id yamada /src_dir 経理/2024 "
                             "/dst_dir /home/u/out /pwd ")
                  + scrambled);
    const QStringList arguments = ComposeCommandArguments(Values());
    // As the command line tests show, "/pp" marks a plain password; a scrambled one travels
    // without it.
    EXPECT_FALSE(arguments.contains(QStringLiteral("/pp")));
    // The plain password never appears in the line.
    EXPECT_FALSE(ComposeCommandLine(Values()).contains(QStringLiteral("yamada-pass")));
    EXPECT_EQ(arguments.last(), scrambled);
}

TEST(CmdDownloadCommand, ShellQuotingOfValues)
{
    const struct
    {
        const char *value;
        const char *quoted;
    } cases[] = {
        {"plain/path-1.2_x", "plain/path-1.2_x"},
        {"", "''"},
        {"with blank", "'with blank'"},
        {"it's", "'it'\\''s'"},
        {"$HOME", "'$HOME'"},
        {"a;b&c|d", "'a;b&c|d'"},
        {"*.csv", "'*.csv'"},
        {"`x`", "'`x`'"},
        {"\"q\"", "'\"q\"'"},
        {"経理/2024", "経理/2024"},
        {"全角\u3000空白", "'全角\u3000空白'"},
        {"tab\there", "'tab\there'"},
    };
    // A value of only safe characters stays bare; anything else goes into single quotes, and a
    // single quote inside becomes '\'' (close, escaped quote, reopen). Empty gives ''. The
    // ideographic space U+3000 is quoted too.
    for (const auto &c : cases)
        EXPECT_EQ(ShellQuoted(QString::fromUtf8(c.value)), QString::fromUtf8(c.quoted)) << c.value;
}

TEST_F(AppFixture, LineThroughAShellReachesTheParserAsTheSameValuesAndPassword)
{
    // One path full of shell-special characters, a plain one, and an empty one, which must survive
    // as an empty word.
    const QStringList destinations = {
        root() + QStringLiteral("/保存 先/it's a \"test\" $HOME; `x` & *"),
        root() + QStringLiteral("/plain"),
        QString(),
    };
    for (const QString &destination : destinations) {
        // The password also carries a blank, both quote kinds and "$".
        const SCmdDownloadValues values = Values(destination, QStringLiteral("pa ss'word\"$x"));
        const QStringList words = ShellWords(ComposeCommandLine(values));
        // The shell's words equal the argument list, so quoting loses and adds nothing.
        EXPECT_EQ(words, ComposeCommandArguments(values)) << destination.toStdString();

        // The program's own parser and switch handling, as the child runs them.
        CTestApp app;
        CBizCommandLine commandLine;
        app.AddAllowedSwitches(commandLine);
        CBizCommandLineInfo info;
        // The program name goes first as argv[0], as the child started with the line receives it.
        info.Parse(QStringList{QStringLiteral("velquor")} + words, commandLine.allowed());
        commandLine.Filter(info);
        ASSERT_TRUE(app.HandleSwitches(commandLine));
        EXPECT_TRUE(commandLine.IsAccepted(QStringLiteral("no_ui")));
        EXPECT_EQ(app.accfirmId(), values.officeId);
        EXPECT_EQ(app.loginId(), values.loginId);
        EXPECT_EQ(app.password(), values.password);
        EXPECT_EQ(app.srcDir(), values.sourcePath);
        EXPECT_EQ(app.dstDir(), values.destination);
    }
}

TEST(CmdDownloadCommand, PasswordsThatCannotTravelScrambled)
{
    EXPECT_TRUE(CanPassScrambledPassword(QStringLiteral("yamada-pass")));
    EXPECT_TRUE(CanPassScrambledPassword(QStringLiteral("パスワード")));
    // The key itself scrambles into U+0000, which no argument can hold.
    EXPECT_FALSE(CanPassScrambledPassword(QString(QChar(char16_t(CommandLineScrambleKey)))));
    // 0x82B8 scrambles into half a surrogate pair.
    EXPECT_FALSE(CanPassScrambledPassword(QString(QChar(char16_t(0x82B8)))));
}

TEST(CmdDownloadCommand, ExitCodeIsThePrintedCodeElseTheStatus)
{
    // A printed integer wins over the status. 536891015 is 0x20000000 | 20103, the code also used
    // in the end text below.
    EXPECT_EQ(ChildExitCode("536891015", 7), 536891015);
    EXPECT_EQ(ChildExitCode("-3", 253), -3);
    // Blanks and a line end around the number are allowed; empty or non-numeric output falls back
    // to the status.
    EXPECT_EQ(ChildExitCode(" 0\n", 0), 0);
    EXPECT_EQ(ChildExitCode("", 5), 5);
    EXPECT_EQ(ChildExitCode("error text", 12), 12);
}

TEST(CmdDownloadCommand, EndAndStartTexts)
{
    // The code is shown in hex, then with bit 0x20000000 cleared as unsigned: 0x20004E87 gives
    // 0x4E87 = 20103, and -3 (FFFFFFFD) gives 0xDFFFFFFD = 3758096381.
    EXPECT_EQ(CommandEndText(0x20000000 | 20103, 1234),
              QStringLiteral("End（20004E87）20103 Time（1234）"));
    EXPECT_EQ(CommandEndText(0, 15), QStringLiteral("End（0）0 Time（15）"));
    EXPECT_EQ(CommandEndText(-3, 1), QStringLiteral("End（FFFFFFFD）3758096381 Time（1）"));
    EXPECT_EQ(CommandStartText(QStringLiteral("/opt/velquor"), QStringLiteral("/no_ui …"),
                               QStringLiteral("/home/u/Documents")),
              QStringLiteral("Start（/opt/velquor /no_ui … /home/u/Documents）"));
}

TEST(CmdDownloadCommand, ChildRunsInTheWorkingFolderAndItsEndIsRead)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString sh = QStringLiteral("/bin/sh");
    const auto run = [&](const QString &script) {
        return RunCommandChild(sh, {QStringLiteral("-c"), script}, folder.path());
    };

    SCmdChildResult printed = run(QStringLiteral("printf 536891015; exit 7"));
    EXPECT_TRUE(printed.started);
    EXPECT_EQ(printed.exitCode, 536891015);

    SCmdChildResult status = run(QStringLiteral("exit 5"));
    EXPECT_EQ(status.exitCode, 5);

    // pwd -P and canonicalPath both resolve links, so a temporary folder reached through a link
    // still compares equal.
    SCmdChildResult where = run(QStringLiteral("[ \"$(pwd -P)\" = \"%1\" ] && exit 0 || exit 9")
                                    .arg(QDir(folder.path()).canonicalPath()));
    EXPECT_EQ(where.exitCode, 0);

    SCmdChildResult slow = run(QStringLiteral("sleep 0.3; printf 0"));
    EXPECT_EQ(slow.exitCode, 0);
    // 250 rather than 300 leaves room for timer granularity.
    EXPECT_GE(slow.elapsedMs, 250u);

    // A child killed by a signal counts as crashed, with exit code -1 whatever it printed.
    SCmdChildResult crashed = run(QStringLiteral("kill -SEGV $$"));
    EXPECT_TRUE(crashed.started);
    EXPECT_TRUE(crashed.crashed);
    EXPECT_EQ(crashed.exitCode, -1);

    // A program that cannot start gives started false and exit code 0.
    SCmdChildResult missing
        = RunCommandChild(folder.path() + QStringLiteral("/no-such-program"), {}, folder.path());
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.exitCode, 0);
}
