#pragma once

#include "FileCommentRecord.h"

#include "account/HasLoginManager.h"

#include <QHash>
#include <QString>

#include <memory>

class CFileList;
class CSharedFileRecord;

// The comments of files: what both sides share (the texts the editors and the information
// line show); the local side keeps the pending edits, the online side registers them.
class CFileCommentManager : public CHasLoginManager
{
public:
    explicit CFileCommentManager(CLoginManager *loginManager);
    ~CFileCommentManager() override;

    // "コメント(%s)" with the update time as "%y/%m/%d %H:%M"; the updater's display name
    // follows when the updater is not the signed-in user (userId). A pending edit shows its
    // own time and updater.
    static QString InfoLabel(const CSharedFileRecord &record, qint32 userId);
    // "コメント(%d行)": the lines of the text (an empty text has none).
    static QString LineCountLabel(const QString &text);
    // "コメント残り%d文字(%d/%d)": what is left of limit, the length, the limit.
    static QString RemainingLabel(const QString &text, int limit);
    // The signed-in user's maxFileCommentLength (the default without a user).
    int maxLength() const;

    // The service's comment of the file (current, its record) as the base of an edit.
    static SCommentBase BaseOf(const CSharedFileRecord &current);
    // Whether the service's comment (current) is no longer the one the pending edit began
    // on, so that registering the edit would overwrite a change the user never saw.
    static bool ChangedOnService(const CFileCommentRecord &pending,
                                 const CSharedFileRecord &current);
};

// The pending comment edits of the signed-in login, kept in comments.vqr until the service
// has them. The list owns its records; file entries point at them (pendingComment), so a
// record keeps its address while it is pending: storing again changes it in place.
class CLocalFileCommentManager : public CFileCommentManager
{
public:
    explicit CLocalFileCommentManager(CLoginManager *loginManager);
    ~CLocalFileCommentManager() override;

    // Stores record as the pending comment of its file (replacing the text and updater of one
    // already pending). Answers the stored record.
    CFileCommentRecord *StorePending(const CFileCommentRecord &record);
    CFileCommentRecord *FindPending(qint32 folderId, const QString &path) const;
    // Removes (and deletes) the pending comment; false when there was none. Entries that point
    // at it must have let go of it.
    bool RemovePending(qint32 folderId, const QString &path);
    const CFileCommentList &pending() const { return *m_pending; }

    // comments.vqr of the signed-in login; empty without a sign-in. A path set with
    // SetStatePath wins.
    QString StatePath() const;
    void SetStatePath(const QString &path) { m_statePath = path; }

    // Reads comments.vqr into the pending list (replacing it). No file: an empty list, true.
    // A damaged file shows 17956, is deleted and leaves the list empty (false).
    bool Load();
    // Writes the pending list to comments.vqr through a temporary file renamed into place,
    // so a failed or interrupted write keeps the previous file. Nothing pending removes the
    // file. Raises CBizFileException when it cannot be written.
    bool Save() const;

    // The archive form: the count, then per record the file key, text, updater id, name,
    // display name and update time. When a record carries its base, the versioned form:
    // the word 0xFFFF and the version as a 32-bit integer ahead of the count (a form no
    // count takes: one below 0xFFFF is a single word), and after each record its base: the
    // kind as a 32-bit integer (0 none, 1 whole, 2 time only), then for a whole base its
    // text, updater id and update time, for a time-only base its time. Without bases the
    // file keeps the original form, which every version reads.
    QByteArray Encode() const;
    // Raises CBizArchiveException for malformed data (the list is left untouched then).
    void Decode(const QByteArray &data, const QString &path = {});

private:
    std::unique_ptr<CFileCommentList> m_pending;
    QString m_statePath;
};

// The online side: registers pending comments with the service.
class CSharedFileCommentManager : public CFileCommentManager
{
public:
    CSharedFileCommentManager(CLoginManager *loginManager, CLocalFileCommentManager *local);
    ~CSharedFileCommentManager() override;

    CLocalFileCommentManager *local() const { return m_local; }

    // A comment edit of the file begins on current, the service's record fetched for it:
    // its comment is the base the confirmed text is stored with.
    void BeginEdit(const CSharedFileRecord &current);
    // The edit ended without a text to keep.
    void ForgetEdit(qint32 folderId, const QString &path);
    // A pending comment of the file from the text the user confirmed, updated by the
    // signed-in user now. A comment pending already keeps its base: the text was edited
    // from it, not from what the service may hold since.
    CFileCommentRecord *StorePending(qint32 folderId, const QString &path, const QString &text);

    enum class ESend {
        None,   // nothing pending, nothing sent
        Sent,   // registered: answered holds what the service stored, no longer pending
        Changed // the service's comment changed after the edit began: nothing sent, still
                // pending for the caller to set aside
    };
    // Sends the pending comment of the file whose service record is current (fetched while
    // this client holds the lock, so nobody changes the comment meanwhile) with the comment
    // create request. A refusal raises its fault and the comment stays pending.
    ESend SendPending(const CSharedFileRecord &current, CFileCommentRecord &answered);
    // Points every file entry of list that has a pending comment at it (and the others at
    // none). Answers the number attached.
    int AttachPending(CFileList &list) const;

private:
    CLocalFileCommentManager *m_local; // not owned
    // The bases of the edits under way, by file key, until their text is stored.
    QHash<QString, SCommentBase> m_editBases;
};
