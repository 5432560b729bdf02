#pragma once

#include "ui/toolkit/BizProgressDialog.h"

#include "app/CmdDownloadCommand.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The command-line download tried out (21777 "ファイルダウンロードコマンド", support mode): the
// program, its working folder and the five values of the current sign-in and the chosen
// folder, the command line composed from them, OK to run it as a child of this program, and
// フォルダ表示 to look at the destination. OK composes the line from the fields as they stand,
// shows it, asks (No: nothing runs), shows "Start（…）", runs the child and waits for its end
// with the dialog taking no input meanwhile (it keeps painting), then shows "End（%X）%u
// Time（%d）" (an error when the code is not 0).
class CCmdDownloadFilesDialog : public CBizProgressDialog
{
    Q_OBJECT

public:
    static constexpr int CommandId = 21777;
    enum : int {
        ProgramEdit = 21279,
        WorkingFolderEdit = 21349,
        OfficeEdit = 21259,
        LoginEdit = 21262,
        PasswordEdit = 21264,
        SourceEdit = 21390,
        DestinationEdit = 21392,
        Preview = 21393,
        ShowFolderButton = 21339,
        OkButton = 1,
        CloseButton = 2,
    };

    CCmdDownloadFilesDialog(const QString &officeId, const QString &loginId,
                            const QString &password, const QString &sourcePath,
                            const QString &destination, const QString &workingFolder,
                            QWidget *parent = nullptr);
    ~CCmdDownloadFilesDialog() override;

    // The values of the fields as they stand.
    SCmdDownloadValues values() const;
    QString program() const;
    QString workingFolder() const;
    QString preview() const;
    // How the last run ended (started false until one ran).
    const SCmdChildResult &lastRun() const { return m_lastRun; }
    // The child is running: the dialog takes no input.
    bool isRunning() const { return m_running; }

    void OnCommand(int command) override;
    bool IsBusy() const override { return m_running || CBizProgressDialog::IsBusy(); }

private:
    void ShowPreview();
    void Run();

    QLineEdit *m_program = nullptr;
    QLineEdit *m_workingFolder = nullptr;
    QLineEdit *m_office = nullptr;
    QLineEdit *m_login = nullptr;
    QLineEdit *m_password = nullptr;
    QLineEdit *m_source = nullptr;
    QLineEdit *m_destination = nullptr;
    QPlainTextEdit *m_preview = nullptr;
    bool m_running = false;
    SCmdChildResult m_lastRun;
};
