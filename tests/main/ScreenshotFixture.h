#pragma once

// Pictures of the windows for people to look at: a test of a fixture made with
// ScreenshotTest<Fixture> writes them only when VELQUOR_SCREENSHOT_DIR names a folder
// (scripts/screenshots runs them under Xvfb) and is skipped otherwise.

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

template<typename Fixture>
class ScreenshotTest : public Fixture
{
protected:
    void SetUp() override
    {
        folder = qEnvironmentVariable("VELQUOR_SCREENSHOT_DIR");
        if (folder.isEmpty())
            GTEST_SKIP() << "VELQUOR_SCREENSHOT_DIR is not set";
        QDir().mkpath(folder);
        Fixture::SetUp();
    }
    // The widget's own picture, once its pending paints have run.
    void Save(QWidget &widget, const QString &name)
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 30);
        const QPixmap picture = widget.grab();
        ASSERT_FALSE(picture.isNull());
        EXPECT_GT(picture.width(), 400);
        EXPECT_TRUE(picture.save(folder + u'/' + name + QStringLiteral(".png")));
    }
    // What the screen shows of the dialog and of a drop-down it has open (a window of its
    // own), as a person sees it; the widget's own picture where the platform has no screen.
    void SaveScreen(QWidget &dialog, const QString &name, QWidget *popup = nullptr)
    {
        for (int i = 0; i < 8; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 30);
        QRect area = dialog.frameGeometry();
        if (popup && popup->isVisible())
            area |= popup->window()->frameGeometry();
        area.adjust(-4, -4, 4, 4);
        QPixmap picture
            = dialog.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        if (picture.isNull() || QGuiApplication::platformName() == u"offscreen")
            picture = dialog.grab();
        ASSERT_FALSE(picture.isNull());
        EXPECT_TRUE(picture.save(folder + u'/' + name + QStringLiteral(".png")));
    }

    QString folder;
};
