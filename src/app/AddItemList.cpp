#include "AddItemList.h"

#include "core/FileStates.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace {

class CAddListBuilder
{
public:
    CAddListBuilder(SAddItemList &list, bool subfolders)
        : m_list(list)
        , m_subfolders(subfolders)
    {}

    void AddFile(const QFileInfo &info, int parent)
    {
        m_list.items.append({QDir::cleanPath(info.absoluteFilePath()), false, parent});
        ++m_list.fileCount;
    }

    // The directory and, after it, what it holds.
    void AddDirectory(const QFileInfo &info, int parent)
    {
        const QString canonical = info.canonicalFilePath();
        if (canonical.isEmpty() || m_followed.contains(canonical))
            return; // gone meanwhile, or a link back to a directory already taken
        m_followed.insert(canonical);
        m_list.hasDirectories = true;
        const int index = int(m_list.items.size());
        m_list.items.append({QDir::cleanPath(info.absoluteFilePath()), true, parent});
        // Hidden and system entries are no documents of the user; "." and ".." are no entries.
        const QFileInfoList entries
            = QDir(info.absoluteFilePath())
                  .entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                                 QDir::Name | QDir::DirsLast);
        for (const QFileInfo &entry : entries) {
            if (IsHiddenOrTemporaryName(entry.fileName()))
                continue;
            if (entry.isDir()) {
                if (m_subfolders)
                    AddDirectory(entry, index);
            } else if (entry.isFile()) {
                AddFile(entry, index);
            }
        }
    }

private:
    SAddItemList &m_list;
    bool m_subfolders;
    QSet<QString> m_followed;
};

} // namespace

SAddItemList SAddItemList::FromChosen(const QStringList &files)
{
    SAddItemList list;
    for (const QString &path : files) {
        list.items.append({QDir::cleanPath(QFileInfo(path).absoluteFilePath()), false, -1});
        ++list.fileCount;
    }
    return list;
}

SAddItemList SAddItemList::FromDropped(const QStringList &paths, bool subfoldersAllowed)
{
    SAddItemList list;
    CAddListBuilder builder(list, subfoldersAllowed);
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (info.isDir())
            builder.AddDirectory(info, -1);
        else if (info.exists())
            builder.AddFile(info, -1);
    }
    // The confirmation says so whenever directories come without the right to add theirs.
    list.subfoldersLeftOut = list.hasDirectories && !subfoldersAllowed;
    return list;
}
