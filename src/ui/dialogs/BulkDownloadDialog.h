#pragma once

#include "ui/toolkit/BizDialog.h"

#include "bulk/BulkDownloadConfig.h"

#include <QList>
#include <QPair>

class CSharedGuiSystem;
class CBulkDownloadManager;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

// The bulk download settings (21770 "一括ダウンロード"): where runs go (保存先フォルダ with
// 参照), the history of the runs found there (ログを見る, フォルダを開く), how run folders are
// named (保存方法), and whether the run starts at once or by timer, once or repeating monthly
// or weekly. 開始 checks the choice (the forbidden hours 18356/18357, the path length 18241,
// an existing run folder 18358, a weekly repetition without a day 18359) and stores it
// (SaveBulkSettings); the window then waits for the timer or runs at once.
//
// The hours and days offered depend on support mode; a stored value the list does not offer
// leaves its combo without selection, and a combo without selection stores -1. The minute and
// second combos are shown in support mode only and keep their values otherwise.
class CBulkDownloadDialog : public CBizDialog
{
    Q_OBJECT

public:
    static constexpr int CommandId = 21770;
    enum : int {
        FolderLabel = 21277,
        FolderEdit = 21286,
        BrowseButton = 21339,
        HistoryLabel = 21350,
        HistoryList = 21351,
        ViewLogButton = 21352,
        OpenFolderButton = 21353,
        MethodLabel = 21354,
        OverwriteRadio = 21355,
        DatedRadio = 21356,
        Rule = 21249,
        TimerCheck = 21357,
        HourCombo = 21358,
        MinuteCombo = 21359,
        SecondCombo = 21360,
        RepeatCheck = 21361,
        MonthlyRadio = 21362,
        DayCombo = 21363,
        WeeklyRadio = 21364,
        SundayCheck = 21365, // 21366 … 21371: Monday … Saturday
        OkButton = 1,
        CancelButton = 2,
    };

    // The items of the hour and day combos: the text shown and the value stored (末日 is 99).
    static QList<QPair<QString, int>> HourChoices(bool supportMode);
    static QList<QPair<QString, int>> DayChoices(bool supportMode);

    // initialFolder: the folder shown when no destination is stored yet.
    CBulkDownloadDialog(CSharedGuiSystem &system, const QString &initialFolder,
                        QWidget *parent = nullptr);
    ~CBulkDownloadDialog() override;

    // The settings stored by 開始 (valid once the dialog was accepted).
    const CBulkDownloadConfigRecord &storedSettings() const { return m_stored; }
    QString folder() const;

    void OnCommand(int command) override;
    void UpdateCommandStates() override;

protected:
    void OnInitDialog() override;

private:
    void BuildControls();
    void ShowSettings(const CBulkDownloadConfigRecord &settings);
    CBulkDownloadConfigRecord SettingsOfControls() const;
    // The history of the runs under the folder, newest first; the first line selected.
    void FillHistory();
    void Browse();
    void ViewLog();
    void OpenLogFolder();
    QString SelectedLog() const;
    // The checks of 開始 in their order; false keeps the dialog open (the reason shown).
    bool Validate();
    void Start();
    CBulkDownloadManager *manager() const;

    CSharedGuiSystem &m_system;
    QString m_initialFolder;
    bool m_loaded = false;
    CBulkDownloadConfigRecord m_stored;

    QLineEdit *m_folder = nullptr;
    QListWidget *m_history = nullptr;
    QPushButton *m_viewLog = nullptr;
    QPushButton *m_openFolder = nullptr;
    QRadioButton *m_overwrite = nullptr;
    QRadioButton *m_dated = nullptr;
    QCheckBox *m_timer = nullptr;
    QComboBox *m_hour = nullptr;
    QComboBox *m_minute = nullptr;
    QComboBox *m_second = nullptr;
    QCheckBox *m_repeat = nullptr;
    QRadioButton *m_monthly = nullptr;
    QRadioButton *m_weekly = nullptr;
    QComboBox *m_day = nullptr;
    QList<QCheckBox *> m_weekdays; // Sunday … Saturday
};
