#pragma once

// The offline window on the cache an earlier online session left: yamada signed in online
// (MainWindowFixture), files of 経理/2024 and 給与/2024年度 opened and sent, 予算計画.xlsx
// left out for editing, the session's end keeping the file types; a fake desktop
// application for spreadsheets and text that notes what it opens (and, with FAKEAPP_HOLD,
// holds the file locked until released). GoOffline starts the program again and chooses
// offline work; RunOffline runs a new offline window with a script.

#include "MainWindowFixture.h"

#include "support/FakeApplication.h"

#include "ui/main/LocalFileListDialog.h"

#include "app/LocalGuiSystem.h"
#include "app/SessionUi.h"
#include "files/LocalFileManager.h"

#include <QThread>

class OfflineWindowTest : public MainWindowTest
{
protected:
    using L = CLocalFileListDialog;
    static inline const QString kYear = QStringLiteral("経理/2024");
    static inline const QString kBudget = QStringLiteral("予算計画.xlsx"); // left out for editing
    static inline const QString kExpenses = QStringLiteral("経費精算_2024.xlsx");
    static inline const QString kReadme = QStringLiteral("readme.txt");
    static inline const QString kTrial = QStringLiteral("試算表_2024Q1.pdf"); // a view-only type
    static inline const QString kLedger = QStringLiteral("給与台帳.xlsx"); // in 給与/2024年度

    void SetUp() override
    {
        MainWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        m_log = installation.path(QStringLiteral("fakeapp.log"));
        m_release = installation.path(QStringLiteral("fakeapp.release"));
        installation.SetEnv("FAKEAPP_LOG", m_log.toUtf8());
        installation.SetEnv("FAKEAPP_RELEASE", m_release.toUtf8());
        // The desktop's spreadsheet and text application: notes what it opens; with
        // FAKEAPP_HOLD it keeps the file locked, as an office suite does, until released.
        ASSERT_FALSE(RegisterFakeApplication(installation, R"(#!/bin/sh
echo "open $1" >> "$FAKEAPP_LOG"
if [ -n "$FAKEAPP_HOLD" ]; then
  exec /usr/bin/python3 -c 'import fcntl, os, sys, time
f = open(sys.argv[1], "rb+")
fcntl.flock(f, fcntl.LOCK_EX)
open(sys.argv[2], "a").write("held\n")
while not os.path.exists(sys.argv[3]):
    time.sleep(0.05)' "$1" "$FAKEAPP_LOG" "$FAKEAPP_RELEASE"
fi
echo done >> "$FAKEAPP_LOG"
)")
                         .isEmpty());
        // What an online session left in the cache: files opened and sent, one still out
        // for editing; its end kept the file types.
        yearId = server->folderId(kYear);
        for (const QString &name : {kExpenses, kReadme, kTrial})
            Cache(yearId, name);
        Cache(server->folderId(QStringLiteral("給与/2024年度")), kLedger);
        QString working;
        ASSERT_TRUE(
            gui()->OpenForEditing(yearId, u'/' + kBudget, nullptr, true, nullptr, &working));
        budgetWorking = working;
        ASSERT_TRUE(gui()->Finish());
    }
    void TearDown() override
    {
        WriteFile(m_release, "");
        MainWindowTest::TearDown();
    }
    void Cache(qint32 folderId, const QString &name)
    {
        ASSERT_TRUE(gui()->OpenForEditing(folderId, u'/' + name, nullptr, true))
            << name.toStdString() << messages.join(u'|').toStdString();
        ASSERT_TRUE(gui()->SendFile(folderId, u'/' + name, false)) << name.toStdString();
    }
    // A new start of the program and offline work chosen with the remembered password.
    void GoOffline()
    {
        systems.reset();
        server->clearRequestLog();
        messages.clear();
        systems = std::make_unique<CSystemObjects>();
        ASSERT_TRUE(systems->main()->StartReportingErrors());
        CSignInFlow flow(*systems);
        SLoginFields fields{QStringLiteral("demo"), QStringLiteral("yamada"),
                            QStringLiteral("yamada-pass"), true};
        ASSERT_EQ(flow.StartOfflineWork(fields), LoginResult::OfflineWork)
            << messages.join(u'|').toStdString();
    }
    // Runs a new offline window modally with the script inside its event loop once its
    // opening is done; a window the script leaves open is closed with kStillOpen.
    int RunOffline(const std::function<void(L &)> &script)
    {
        L window(*systems->localGui());
        SetModalDriver([this, &window, script](QDialog &shown) {
            if (&shown != &window) {
                if (onOther)
                    onOther(shown);
                else
                    QTimer::singleShot(0, &shown, [&shown] { shown.reject(); });
                return;
            }
            WhenIdle(window, [&window, script] {
                Settle(window);
                script(window);
                if (window.isVisible())
                    static_cast<QDialog &>(window).done(kStillOpen);
            });
        });
        return RunModal(window);
    }
    QStringList LogLines() const
    {
        return QString::fromUtf8(ReadFile(m_log)).split(u'\n', Qt::SkipEmptyParts);
    }
    bool WaitForLog(const QString &line) const
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000) {
            if (LogLines().contains(line))
                return true;
            QThread::msleep(20);
        }
        return false;
    }
    // The items of the list's context menu (separators as "-"); "<none>" when none opens.
    static QStringList MenuOf(L &w)
    {
        QStringList items{QStringLiteral("<none>")};
        w.SetMenuChooser([&items](QMenu &menu) -> QAction * {
            items.clear();
            for (QAction *action : menu.actions()) {
                if (action->isSeparator())
                    items << QStringLiteral("-");
                else
                    items << action->text()
                                 + (action->isEnabled() ? QString() : QStringLiteral("(x)"))
                                 + (action->icon().isNull() ? QStringLiteral("(no icon)")
                                                            : QString());
            }
            return nullptr;
        });
        Key(w, w.list(), Qt::Key_F10, Qt::ShiftModifier);
        w.SetMenuChooser({});
        return items;
    }
    CLocalFileManager &OfflineCache() const { return *systems->localGui()->localFiles(); }

    qint32 yearId = 0;
    QString budgetWorking;
    QString m_log;
    QString m_release;
};
