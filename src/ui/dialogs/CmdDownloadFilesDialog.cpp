/*
 * Builds a dialog that shows the program path, the working folder and five download values as
 * editable fields, with a read-only preview of the command line composed from them, and on OK runs
 * that program as a child process. values() reads the fields each time it is called, so the
 * preview and the run use whatever the fields hold at that moment. Run checks the password, asks
 * for confirmation, then calls RunCommandChild with the composed arguments and keeps the result in
 * m_lastRun. m_running is set around that call, and while it is set OnCommand ignores every
 * command.
 */
#include "CmdDownloadFilesDialog.h"

#include "ui/toolkit/CompleteDialogs.h"

#include "core/Messages.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPushButton>

Q_LOGGING_CATEGORY(lcCmdDialog, "velquor.ui.cmddownload")

namespace {

const QString kAsk = QStringLiteral("コマンドを実行します。\r\nよろしいですか？");
const QString kPasswordCannotPass
    = QStringLiteral("パスワードに、コマンドラインで渡せない文字が含まれています。");

// Puts a caption in column 0 and an edit spanning columns 1 and 2 of the given row, and gives the
// edit its numeric id as object name. The caption is the edit's buddy, and the edit's accessible
// name is the caption without colons, so "プログラム:" becomes "プログラム".
QLineEdit *Field(QGridLayout *grid, QWidget *parent, int row, int id, const QString &label,
                 const QString &text)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setObjectName(QString::number(id));
    auto *caption = new QLabel(label, parent);
    caption->setBuddy(edit);
    edit->setAccessibleName(QString(label).remove(u':'));
    grid->addWidget(caption, row, 0);
    grid->addWidget(edit, row, 1, 1, 2);
    return edit;
}

} // namespace

CCmdDownloadFilesDialog::CCmdDownloadFilesDialog(const QString &officeId, const QString &loginId,
                                                 const QString &password, const QString &sourcePath,
                                                 const QString &destination,
                                                 const QString &workingFolder, QWidget *parent)
    : CBizProgressDialog(CommandId, parent)
{
    auto *grid = new QGridLayout(this);
    grid->setHorizontalSpacing(8);
    // The program field starts as this application's own executable path, but it stays editable,
    // and Run uses whatever it holds.
    m_program = Field(grid, this, 0, ProgramEdit, QStringLiteral("プログラム:"),
                      QCoreApplication::applicationFilePath());
    m_workingFolder
        = Field(grid, this, 1, WorkingFolderEdit, QStringLiteral("実行場所:"), workingFolder);
    m_office = Field(grid, this, 2, OfficeEdit, QStringLiteral("事業所ID:"), officeId);
    m_login = Field(grid, this, 3, LoginEdit, QStringLiteral("ログインID:"), loginId);
    m_password = Field(grid, this, 4, PasswordEdit, QStringLiteral("パスワード:"), password);
    // Only the display is masked; values() still reads the plain text.
    m_password->setEchoMode(QLineEdit::Password);
    m_source = Field(grid, this, 5, SourceEdit, QStringLiteral("対象フォルダ:"), sourcePath);
    m_destination
        = Field(grid, this, 6, DestinationEdit, QStringLiteral("保存フォルダ:"), destination);
    // The destination's folder shown beside its field.
    grid->removeWidget(m_destination);
    // Field placed the destination across columns 1 and 2; re-adding it to column 1 alone frees
    // column 2 for the フォルダ表示 button.
    grid->addWidget(m_destination, 6, 1);
    auto *show = new QPushButton(QStringLiteral("フォルダ表示"), this);
    show->setObjectName(QString::number(ShowFolderButton));
    show->setAccessibleName(show->text());
    // Not auto-default, so focusing this button does not take Enter away from OK, the default
    // button.
    show->setAutoDefault(false);
    // Routed through OnCommand rather than opening the folder directly, so it is ignored while a
    // child runs.
    connect(show, &QPushButton::clicked, this, [this] { OnCommand(ShowFolderButton); });
    grid->addWidget(show, 6, 2);

    // The whole line in view: it is long, and a user copies it from here.
    m_preview = new QPlainTextEdit(this);
    m_preview->setObjectName(QString::number(Preview));
    m_preview->setReadOnly(true);
    m_preview->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_preview->setAccessibleName(QStringLiteral("コマンドライン"));
    // Room for three lines plus a 12-pixel margin; with a 16-pixel line spacing that is 60 pixels.
    m_preview->setMinimumHeight(QFontMetrics(font()).lineSpacing() * 3 + 12);
    grid->addWidget(m_preview, 7, 0, 1, 3);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QString::number(OkButton));
    ok->setAccessibleName(ok->text());
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { OnCommand(OkButton); });
    auto *close = new QPushButton(QStringLiteral("閉じる"), this);
    close->setObjectName(QString::number(CloseButton));
    close->setAccessibleName(close->text());
    close->setAutoDefault(false);
    // 閉じる goes straight to reject, not through OnCommand, so m_running does not filter it.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(ok);
    buttons->addWidget(close);
    grid->addLayout(buttons, 8, 0, 1, 3);
    // Column 1 takes the extra width, so the fields widen with the dialog, and row 7 gives the
    // extra height to the preview.
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(7, 1);

    // Shows the line for the starting values; nothing here refreshes it on each edit, only Run
    // calls ShowPreview again.
    ShowPreview();
    SetDesignedSize(QSize(320, 170), true);
}

CCmdDownloadFilesDialog::~CCmdDownloadFilesDialog() = default;

// Reads the five values fresh from the fields on every call; the program and working folder are
// read separately by program() and workingFolder().
SCmdDownloadValues CCmdDownloadFilesDialog::values() const
{
    SCmdDownloadValues v;
    v.officeId = m_office->text();
    v.loginId = m_login->text();
    v.password = m_password->text();
    v.sourcePath = m_source->text();
    v.destination = m_destination->text();
    return v;
}

QString CCmdDownloadFilesDialog::program() const
{
    return m_program->text();
}

QString CCmdDownloadFilesDialog::workingFolder() const
{
    return m_workingFolder->text();
}

QString CCmdDownloadFilesDialog::preview() const
{
    return m_preview->toPlainText();
}

void CCmdDownloadFilesDialog::ShowPreview()
{
    m_preview->setPlainText(ComposeCommandLine(values()));
}

void CCmdDownloadFilesDialog::Run()
{
    // The values are read once, so the password check, the line in the start message and the
    // arguments passed to the child all come from the same snapshot.
    const SCmdDownloadValues current = values();
    ShowPreview();
    // The password is checked before the question; on failure the message is shown and nothing
    // runs.
    if (!CanPassScrambledPassword(current.password)) {
        ShowErrorMessage(kPasswordCannotPass);
        return;
    }
    if (AskYesNo(kAsk) != IDYES)
        return;
    // The start message shows the composed line, while the child itself gets the separate argument
    // list from ComposeCommandArguments.
    const QString line = ComposeCommandLine(current);
    ShowInfoMessage(CommandStartText(program(), line, workingFolder()));

    // The dialog takes no input while the child runs, and keeps painting.
    m_running = true;
    setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The result stays in m_lastRun for lastRun(); the cursor and enabled state are restored only
    // after this call returns.
    m_lastRun = RunCommandChild(program(), ComposeCommandArguments(current), workingFolder());
    QApplication::restoreOverrideCursor();
    setEnabled(true);
    m_running = false;

    // The end message is built from the exit code and elapsed milliseconds of the run just made.
    const QString end = CommandEndText(m_lastRun.exitCode, m_lastRun.elapsedMs);
    // A child that never started ran nothing: never shown as a success.
    if (m_lastRun.exitCode != 0 || !m_lastRun.started)
        ShowErrorMessage(end);
    else
        ShowInfoMessage(end);
}

void CCmdDownloadFilesDialog::OnCommand(int command)
{
    // Checked before the switch, so OK, フォルダ表示 and every command passed on to the base class are
    // dropped while a child runs.
    if (m_running)
        return;
    switch (command) {
    case OkButton:
        Run();
        return;
    case ShowFolderButton:
        OpenItem(EOpenAction::OpenFolder, m_destination->text());
        return;
    default:
        CBizProgressDialog::OnCommand(command);
    }
}
