#pragma once

#include "FileKey.h"
#include "store/DateTimeValue.h"
#include "store/Record.h"
#include "store/TypedLists.h"

#include <QString>

#include <optional>

// What the service held when a comment edit began: a pending comment goes over the
// service's comment only while the service still holds this.
struct SCommentBase
{
    // Whole: the comment, its updater and its update time. Otherwise only the time is known
    // (a comment pending from before bases were kept, edited again): a comment the service
    // updated after it counts as changed.
    bool whole = true;
    QString text;
    qint32 updateId = 0;
    CDateTimeValue updateTime;
};

// The comment of one file: the service's copy, or a pending local edit.
class CFileCommentRecord : public CRecord
{
public:
    bool IsEmpty() const override { return path.isEmpty(); }
    void Clear() override { *this = CFileCommentRecord(); }
    QString Key() const { return FileKey(workspaceId, path); }

    qint32 workspaceId = 0;
    QString path;
    QString text;
    qint32 updateId = 0;
    QString updateName;
    QString updateDispName;
    CDateTimeValue updateTime;
    // Of a pending edit. None: kept by a version that did not record it; the edit's own
    // update time (when the user confirmed it) then stands in as a time-only base.
    std::optional<SCommentBase> base;
};

// Keyed by FileKey.
using CFileCommentList = CBizTypedPtrMapList<QString, CFileCommentRecord>;
