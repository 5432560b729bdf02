/*
 * Builds the command line of the no-UI download from five values, as an argument list and as one
 * POSIX-shell line, and checks that the scrambled password can be passed that way. It runs the
 * child program inside a local event loop and takes its exit code from the decimal it prints on
 * standard output, with the exit status as fallback. It also formats the start and end log texts.
 */
#include "CmdDownloadCommand.h"

#include "core/BizFormat.h"
#include "core/OsUtils.h"
#include "store/Scramble.h"

#include <QEventLoop>
#include <QLoggingCategory>
#include <QProcess>

Q_LOGGING_CATEGORY(lcCmdDownload, "velquor.app.cmddownload")

namespace {

bool IsPlainShellCharacter(QChar c)
{
    const char16_t u = c.unicode();
    // Non-ASCII counts as plain when printable and not blank. Lone surrogate halves are excluded
    // because they cannot be encoded.
    if (u >= 0x80)
        return !c.isSpace() && !c.isSurrogate() && c.isPrint();
    if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9'))
        return true;
    return QStringView(u"_@%+=:,./-").contains(c);
}

} // namespace

QStringList ComposeCommandArguments(const SCmdDownloadValues &values)
{
    return {QStringLiteral("/no_ui"),
            QStringLiteral("/accfirm_id"),
            values.officeId,
            QStringLiteral("/login_id"),
            values.loginId,
            QStringLiteral("/src_dir"),
            values.sourcePath,
            QStringLiteral("/dst_dir"),
            values.destination,
            QStringLiteral("/pwd"),
            ScrambleText(values.password, CommandLineScrambleKey)};
}

QString ShellQuoted(const QString &value)
{
    // An empty value must still be one word, hence the two quotes.
    if (value.isEmpty())
        return QStringLiteral("''");
    bool plain = true;
    for (const QChar c : value) {
        if (!IsPlainShellCharacter(c)) {
            plain = false;
            break;
        }
    }
    if (plain)
        return value;
    QString quoted = value;
    // Example: it's becomes 'it'\''s': the quote closes, an escaped quote follows, then the quote
    // reopens.
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

QString ComposeCommandLine(const SCmdDownloadValues &values)
{
    // "/no_ui", then switch and value pairs: only the values may need quotes.
    const QStringList arguments = ComposeCommandArguments(values);
    QString line = arguments.first();
    for (qsizetype i = 1; i < arguments.size(); ++i)
        line += u' ' + (i % 2 == 1 ? arguments.at(i) : ShellQuoted(arguments.at(i)));
    return line;
}

bool CanPassScrambledPassword(const QString &password)
{
    const QString scrambled = ScrambleText(password, CommandLineScrambleKey);
    for (qsizetype i = 0; i < scrambled.size(); ++i) {
        const QChar c = scrambled.at(i);
        // A NUL cannot travel inside a process argument, since each argument ends at the first
        // NUL.
        if (c.unicode() == 0)
            return false;
        if (c.isHighSurrogate()) {
            // A high half needs a low half right after it; the pair is then skipped as one
            // character.
            if (i + 1 >= scrambled.size() || !scrambled.at(i + 1).isLowSurrogate())
                return false;
            ++i;
        } else if (c.isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

qint32 ChildExitCode(const QByteArray &output, int exitStatus)
{
    bool ok = false;
    // Example: output "  42\r\n" trims to "42" and gives 42. Empty or non-numeric output gives
    // exitStatus.
    const qint32 printed = QString::fromLatin1(output.trimmed()).toInt(&ok, 10);
    return ok ? printed : qint32(exitStatus);
}

SCmdChildResult RunCommandChild(const QString &program, const QStringList &arguments,
                                const QString &workingFolder)
{
    SCmdChildResult result;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingFolder);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::SeparateChannels);

    QEventLoop loop;
    bool failedToStart = false;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    // FailedToStart can be reported during start() itself, so the flag is checked before the loop
    // runs. Otherwise nothing would ever quit the loop.
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            failedToStart = true;
            loop.quit();
        }
    });
    const quint32 start = TickCount();
    process.start();
    // The loop is entered only once the process has started; it waits with no time limit.
    if (!failedToStart && process.state() != QProcess::NotRunning)
        loop.exec();
    result.elapsedMs = TickSpan(start, TickCount());
    if (failedToStart) {
        qCWarning(lcCmdDownload) << "the command could not be started:" << process.errorString();
        return result;
    }
    result.started = true;
    // Standard output is read once, after the end. The child prints only its code there.
    const QByteArray output = process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit) {
        result.crashed = true;
        bool printed = false;
        const qint32 code = QString::fromLatin1(output.trimmed()).toInt(&printed, 10);
        // After a crash a printed code is still used; -1 stands for no code.
        result.exitCode = printed ? code : -1;
        qCWarning(lcCmdDownload) << "the command ended abnormally";
        return result;
    }
    result.exitCode = ChildExitCode(output, process.exitCode());
    qCInfo(lcCmdDownload) << "the command ended with" << result.exitCode << "after"
                          << result.elapsedMs << "ms";
    return result;
}

QString CommandStartText(const QString &program, const QString &commandLine,
                         const QString &workingFolder)
{
    return BizFormat(QStringLiteral("Start（%s %s %s）"), {program, commandLine, workingFolder});
}

QString CommandEndText(qint32 exitCode, quint32 elapsedMs)
{
    const quint32 code = quint32(exitCode);
    // Example: exitCode 0x20000005 gives "20000005" and 5. Negative codes show as their unsigned
    // 32-bit value.
    return BizFormat(QStringLiteral("End（%X）%u Time（%d）"),
                     {code, code & ~quint32(0x20000000), qint64(elapsedMs)});
}
