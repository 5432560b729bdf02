#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One entry of an add: a local file, or a directory that becomes a folder.
struct SAddItem
{
    QString path; // absolute, with "/" separators
    bool isDir = false;
    int parent = -1; // the index of the directory entry it lies in; -1: the target itself
};

// What a list of chosen or dropped paths adds. Chosen files (5140) are taken as they are; a
// dropped directory is followed by its content in directory order: its files always, each
// subdirectory (with its own content) only when subfolders may be added. Hidden, system and
// temporary entries are left out; a directory reached twice (a link back up the tree) is
// followed once, so a link loop ends.
struct SAddItemList
{
    QList<SAddItem> items;
    int fileCount = 0;              // the entries that are no directories (the add limit's count)
    bool hasDirectories = false;    // directories were given (dropped)
    bool subfoldersLeftOut = false; // directories came without the right to add their subfolders

    static SAddItemList FromChosen(const QStringList &files);
    static SAddItemList FromDropped(const QStringList &paths, bool subfoldersAllowed);
};
