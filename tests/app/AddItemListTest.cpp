// The item list of an add: chosen files as they are, a dropped directory followed by its
// content (files always, subdirectories only with the right), hidden and temporary entries
// left out, and a link back up the tree followed once.

#include "support/Files.h"
#include "support/TempInstallation.h"

#include "app/AddItemList.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

class AddItemListTest : public InstallationTest<>
{
protected:
    QString Make(const QString &relative, bool dir = false)
    {
        const QString path = installation.path(QStringLiteral("drop/") + relative);
        if (dir)
            EXPECT_TRUE(QDir().mkpath(path));
        else
            EXPECT_TRUE(WriteFile(path, "x"));
        return path;
    }
    // The entries relative to the drop folder, directories marked with "/", each with the
    // index of the directory it lies in.
    QStringList Shown(const SAddItemList &list) const
    {
        const QString base = installation.path(QStringLiteral("drop/"));
        QStringList out;
        for (const SAddItem &item : list.items)
            out << QString(item.path).remove(base) + (item.isDir ? u"/" : u"") + u'@'
                       + QString::number(item.parent);
        return out;
    }
};

} // namespace

TEST_F(AddItemListTest, ADroppedDirectoryBringsItsContentByTheRight)
{
    const QString top = Make(QStringLiteral("月次"), true);
    Make(QStringLiteral("月次/a.txt"));
    Make(QStringLiteral("月次/b.csv"));
    Make(QStringLiteral("月次/.hidden.txt"));
    Make(QStringLiteral("月次/~$b.csv"));
    Make(QStringLiteral("月次/b.csv~"));
    Make(QStringLiteral("月次/内訳/c.txt"));
    const QString single = Make(QStringLiteral("single.txt"));

    const SAddItemList all = SAddItemList::FromDropped({single, top}, true);
    EXPECT_EQ(Shown(all), (QStringList{"single.txt@-1", "月次/@-1", "月次/a.txt@1", "月次/b.csv@1",
                                       "月次/内訳/@1", "月次/内訳/c.txt@4"}));
    EXPECT_EQ(all.fileCount, 4);
    EXPECT_TRUE(all.hasDirectories);
    EXPECT_FALSE(all.subfoldersLeftOut);

    const SAddItemList filesOnly = SAddItemList::FromDropped({top}, false);
    EXPECT_EQ(Shown(filesOnly), (QStringList{"月次/@-1", "月次/a.txt@0", "月次/b.csv@0"}));
    EXPECT_TRUE(filesOnly.subfoldersLeftOut);

    const SAddItemList chosen = SAddItemList::FromChosen({single});
    EXPECT_EQ(Shown(chosen), QStringList{"single.txt@-1"});
    EXPECT_FALSE(chosen.hasDirectories);
}

TEST_F(AddItemListTest, ALinkLoopEnds)
{
    const QString top = Make(QStringLiteral("loop"), true);
    Make(QStringLiteral("loop/a.txt"));
    Make(QStringLiteral("loop/sub"), true);
    ASSERT_TRUE(QFile::link(top, installation.path(QStringLiteral("drop/loop/sub/back"))));
    ASSERT_TRUE(QFile::link(installation.path(QStringLiteral("drop/loop/sub")),
                            installation.path(QStringLiteral("drop/loop/sub/self"))));
    const SAddItemList list = SAddItemList::FromDropped({top}, true);
    EXPECT_EQ(Shown(list), (QStringList{"loop/@-1", "loop/a.txt@0", "loop/sub/@0"}));
}
