#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The command line of the no-UI download as the command dialog composes it from the current
// sign-in, shows it and runs it as a child of this program. The password travels scrambled
// with the command-line key (never plain, since every local process can read a command
// line); the child unscrambles it.

// The five values of a command line.
struct SCmdDownloadValues
{
    QString officeId;
    QString loginId;
    QString password;    // plain: composing scrambles it
    QString sourcePath;  // folder names from the top joined with "/"
    QString destination; // local folder
};

// The arguments after the program: "/no_ui", "/accfirm_id" office, "/login_id" login,
// "/src_dir" source, "/dst_dir" destination, "/pwd" and the scrambled password; each value one
// argument, as it is.
QStringList ComposeCommandArguments(const SCmdDownloadValues &values);

// The same arguments as one line for a POSIX shell: "/no_ui /accfirm_id … /pwd …", each value
// that holds a blank, a quote or another character the shell would read in single quotes, so
// that a user may copy the line into a script.
QString ComposeCommandLine(const SCmdDownloadValues &values);

// A value as one word of a POSIX shell: as it is when it holds only letters, digits,
// non-ASCII non-blank characters and "_@%+=:,./-"; otherwise in single quotes (a quote inside
// as '\''); the empty value as ''.
QString ShellQuoted(const QString &value);

// Whether the password can travel on a command line once scrambled: a character that
// scrambles into U+0000 or half a surrogate pair cannot.
bool CanPassScrambledPassword(const QString &password);

// How a child of the command dialog ended.
struct SCmdChildResult
{
    bool started = false;
    bool crashed = false;
    // The code the child printed on standard output (a decimal number), else its exit
    // status; 0 when it could not be started, -1 when it crashed without printing one.
    qint32 exitCode = 0;
    quint32 elapsedMs = 0;
};

// The exit code of a child from its standard output and its exit status.
qint32 ChildExitCode(const QByteArray &output, int exitStatus);

// Runs program with the arguments in workingFolder (no window: its standard input and error
// are the null device) and waits for its end without a time limit in a local event loop, so
// the windows keep painting; the caller keeps its windows from taking input meanwhile.
SCmdChildResult RunCommandChild(const QString &program, const QStringList &arguments,
                                const QString &workingFolder);

// "Start（%s %s %s）" with the program, the command line and the working folder.
QString CommandStartText(const QString &program, const QString &commandLine,
                         const QString &workingFolder);
// "End（%X）%u Time（%d）": the code in hexadecimal, the code without bit 0x20000000 (a
// service fault's number) and the elapsed milliseconds.
QString CommandEndText(qint32 exitCode, quint32 elapsedMs);
