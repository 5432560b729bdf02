/*
 * Handles file comments edited before the service has them. CFileCommentManager holds the label
 * text and the conflict test. CLocalFileCommentManager keeps pending comments in a keyed list,
 * saved to a per-login archive file. CSharedFileCommentManager records the service's comment when
 * an edit begins, and turns the finished edit into a pending record that carries this base. It
 * sends the record once the service's comment has not changed since that base, and it attaches
 * pending records to listed files. A pending record is removed only after the service answered the
 * create request.
 */
#include "FileCommentManager.h"

#include "FileRecord.h"
#include "FilesLog.h"
#include "ServiceRequests.h"

#include "account/LoginManager.h"
#include "core/BizException.h"
#include "core/BizFormat.h"
#include "core/Messages.h"
#include "store/Archive.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace {

const QString kStateFile = QStringLiteral("comments.vqr");

// The least a record takes in the archive: two empty texts, the id, two more empty texts
// and the date-time; in the versioned form also the kind of its base.
constexpr qsizetype kMinRecordBytes = 4 + 4 + 4 + 4 + 4 + 12;
constexpr qsizetype kMinBaseBytes = 4;

// The versioned form (with bases) starts with this word and the version.
constexpr quint16 kVersionMark = 0xFFFF;
// Decode accepts only this version after the mark.
constexpr qint32 kBaseVersion = 1;

// Stored in the file: changing a value would misread files already written.
enum EBaseKind : qint32 { NoBase = 0, WholeBase = 1, TimeOnlyBase = 2 };

// Whether data starts with the version mark: 0xFFFF followed by a 32-bit value below 0xFFFF,
// which as a count would have been written as a single word.
bool IsVersioned(const QByteArray &data)
{
    // Bytes 2 to 5 are read little-endian: FF FF 01 00 00 00 gives 1, so versioned; FF FF FF FF 00
    // 00 gives 0xFFFF, so not.
    if (data.size() < 6 || quint8(data.at(0)) != 0xFF || quint8(data.at(1)) != 0xFF)
        return false;
    const quint32 value = quint32(quint8(data.at(2))) | quint32(quint8(data.at(3))) << 8
                          | quint32(quint8(data.at(4))) << 16 | quint32(quint8(data.at(5))) << 24;
    return value < 0xFFFF;
}

// Fields are written in exactly the order ReadBase reads them; a time-only base stores only its
// time.
void WriteBase(CBizArchiveWriter &writer, const std::optional<SCommentBase> &base)
{
    if (!base) {
        writer.WriteInt32(NoBase);
    } else if (base->whole) {
        writer.WriteInt32(WholeBase);
        writer.WriteText(base->text);
        writer.WriteInt32(base->updateId);
        writer.WriteDateTime(base->updateTime);
    } else {
        writer.WriteInt32(TimeOnlyBase);
        writer.WriteDateTime(base->updateTime);
    }
}

std::optional<SCommentBase> ReadBase(CBizArchiveReader &reader)
{
    SCommentBase base;
    switch (reader.ReadInt32()) {
    case NoBase:
        return std::nullopt;
    case WholeBase:
        base.text = reader.ReadText();
        base.updateId = reader.ReadInt32();
        base.updateTime = reader.ReadDateTime();
        return base;
    case TimeOnlyBase:
        // Only this case sets whole to false; the WholeBase case keeps SCommentBase's default.
        base.whole = false;
        base.updateTime = reader.ReadDateTime();
        return base;
    default:
        reader.ThrowBadFormat();
    }
}

// Half a second as a day count: the service's times have whole seconds, and a time that went
// through its text and back may differ in the last bits.
constexpr double kHalfSecond = 0.5 / 86400.0;

// Two invalid values of the same status are equal. The tolerance is about 5.8e-6 days: times 0.3 s
// apart count as the same, 0.6 s apart do not.
bool SameTime(const CDateTimeValue &a, const CDateTimeValue &b)
{
    if (a.status != b.status)
        return false;
    return !a.isValid() || std::abs(a.value - b.value) < kHalfSecond;
}

} // namespace

// --- CFileCommentManager ----------------------------------------------------------------

CFileCommentManager::CFileCommentManager(CLoginManager *loginManager)
    : CHasLoginManager(loginManager)
{}

CFileCommentManager::~CFileCommentManager() = default;

QString CFileCommentManager::InfoLabel(const CSharedFileRecord &record, qint32 userId)
{
    // A pending comment's time and updater replace the service's; the updater's name is added only
    // when it is another user's.
    CDateTimeValue time = record.commentUpdateTime;
    qint32 updaterId = record.commentUpdateId;
    QString updater = record.commentUpdateDispName;
    if (const CFileCommentRecord *pending = record.pendingComment) {
        time = pending->updateTime;
        updaterId = pending->updateId;
        updater = pending->updateDispName;
    }
    QString label = BizFormat(QStringLiteral("コメント(%s)"), {FormatDateTime(time, true, true)});
    if (updaterId != userId && !updater.isEmpty())
        label += u' ' + updater;
    return label;
}

QString CFileCommentManager::LineCountLabel(const QString &text)
{
    // Line ends as an editor counts them: CR LF, LF or CR alone.
    qsizetype lines = 0;
    // Example: "a\r\nb\rc\n" counts 1, then 2 at the LF of CR LF, 3 at the lone CR, and 4 at the
    // final LF; a trailing line end adds an empty last line.
    if (!text.isEmpty()) {
        lines = 1;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text.at(i) == u'\n'
                || (text.at(i) == u'\r' && (i + 1 >= text.size() || text.at(i + 1) != u'\n')))
                ++lines;
        }
    }
    return BizFormat(QStringLiteral("コメント(%d行)"), {int(lines)});
}

QString CFileCommentManager::RemainingLabel(const QString &text, int limit)
{
    const int length = int(text.size());
    // The remaining count goes negative past the limit: 105 characters of 100 gives -5 (105/100).
    // Length counts UTF-16 units.
    return BizFormat(QStringLiteral("コメント残り%d文字(%d/%d)"), {limit - length, length, limit});
}

int CFileCommentManager::maxLength() const
{
    const CUserRecord *user = m_loginManager ? m_loginManager->currentUser() : nullptr;
    // Without a login manager or a current user, a fresh CUserRecord's default applies.
    return user ? user->maxFileCommentLength : CUserRecord().maxFileCommentLength;
}

SCommentBase CFileCommentManager::BaseOf(const CSharedFileRecord &current)
{
    SCommentBase base;
    base.text = current.comment;
    base.updateId = current.commentUpdateId;
    base.updateTime = current.commentUpdateTime;
    return base;
}

bool CFileCommentManager::ChangedOnService(const CFileCommentRecord &pending,
                                           const CSharedFileRecord &current)
{
    // A record without a base is judged as a time-only base at the pending edit's own time.
    const SCommentBase base
        = pending.base.value_or(SCommentBase{false, QString(), 0, pending.updateTime});
    if (base.whole)
        return current.comment != base.text || current.commentUpdateId != base.updateId
               || !SameTime(current.commentUpdateTime, base.updateTime);
    // Only when the edit was made is known: a comment the service updated later is a change
    // made after it.
    const CDateTimeValue &updated = current.commentUpdateTime;
    // An invalid or zero service time is never a change. With no valid base time, any valid
    // service time is. Otherwise, a base of 10:00:00 and a service time of 10:00:01 means changed.
    if (!updated.isValid() || updated.isZero())
        return false;
    return !base.updateTime.isValid() || updated.value > base.updateTime.value + kHalfSecond;
}

// --- CLocalFileCommentManager -----------------------------------------------------------

CLocalFileCommentManager::CLocalFileCommentManager(CLoginManager *loginManager)
    : CFileCommentManager(loginManager)
    , m_pending(std::make_unique<CFileCommentList>(true))
{}

CLocalFileCommentManager::~CLocalFileCommentManager() = default;

CFileCommentRecord *CLocalFileCommentManager::StorePending(const CFileCommentRecord &record)
{
    const QString key = record.Key();
    // Overwriting in place keeps pointers already handed out valid; the list owns every record.
    if (CFileCommentRecord *existing = m_pending->Lookup(key)) {
        *existing = record;
        return existing;
    }
    return m_pending->Add(key, std::make_unique<CFileCommentRecord>(record));
}

CFileCommentRecord *CLocalFileCommentManager::FindPending(qint32 folderId,
                                                          const QString &path) const
{
    return m_pending->Lookup(FileKey(folderId, path));
}

bool CLocalFileCommentManager::RemovePending(qint32 folderId, const QString &path)
{
    return m_pending->RemoveKey(FileKey(folderId, path));
}

QString CLocalFileCommentManager::StatePath() const
{
    // A set m_statePath takes precedence; without a current login there is no path.
    if (!m_statePath.isEmpty())
        return m_statePath;
    if (!m_loginManager || !m_loginManager->currentLogin())
        return {};
    return m_loginManager->UserDataFile(kStateFile);
}

QByteArray CLocalFileCommentManager::Encode() const
{
    CBizArchiveWriter writer;
    bool withBases = false;
    // The versioned header is written only when some record has a base, so a list without bases
    // keeps the older form.
    for (const CFileCommentRecord *r : *m_pending)
        withBases = withBases || r->base.has_value();
    if (withBases) {
        writer.WriteWord(kVersionMark);
        writer.WriteInt32(kBaseVersion);
    }
    writer.WriteCount(quint32(m_pending->GetCount()));
    for (const CFileCommentRecord *r : *m_pending) {
        writer.WriteText(r->Key());
        writer.WriteText(r->text);
        writer.WriteInt32(r->updateId);
        writer.WriteText(r->updateName);
        writer.WriteText(r->updateDispName);
        writer.WriteDateTime(r->updateTime);
        if (withBases)
            WriteBase(writer, r->base);
    }
    return writer.data();
}

void CLocalFileCommentManager::Decode(const QByteArray &data, const QString &path)
{
    CBizArchiveReader reader(data, path);
    auto list = std::make_unique<CFileCommentList>(true);
    const bool withBases = IsVersioned(data);
    if (withBases) {
        reader.ReadWord();
        if (reader.ReadInt32() != kBaseVersion)
            reader.ThrowBadFormat();
    }
    const quint32 count = reader.ReadCount(kMinRecordBytes + (withBases ? kMinBaseBytes : 0));
    for (quint32 i = 0; i < count; ++i) {
        auto r = std::make_unique<CFileCommentRecord>();
        // An unparsable key fails the whole file.
        if (!ParseFileKey(reader.ReadText(), r->workspaceId, r->path))
            reader.ThrowBadFormat();
        r->text = reader.ReadText();
        r->updateId = reader.ReadInt32();
        r->updateName = reader.ReadText();
        r->updateDispName = reader.ReadText();
        r->updateTime = reader.ReadDateTime();
        if (withBases)
            r->base = ReadBase(reader);
        const QString key = r->Key();
        // One pending comment per file: a later record of the same file wins.
        list->RemoveKey(key);
        list->Add(key, std::move(r));
    }
    // Trailing bytes fail the file as well. m_pending is replaced only after the whole file
    // decoded, so a failure leaves the current list.
    if (!reader.atEnd())
        reader.ThrowBadFormat();
    m_pending = std::move(list);
}

bool CLocalFileCommentManager::Load()
{
    const QString path = StatePath();
    // No login or no file gives an empty list and success.
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        m_pending = std::make_unique<CFileCommentList>(true);
        return true;
    }
    try {
        Decode(LoadArchiveFile(path), path);
    } catch (const CBizException &e) {
        qCWarning(lcFileRecords) << "pending comments unusable:" << e.ErrorMessage();
        ShowErrorMessage(17956, kStateFile);
        // An unusable file is reported, deleted and replaced by an empty list: its pending
        // comments are lost, and false tells the caller.
        QFile::remove(path);
        m_pending = std::make_unique<CFileCommentList>(true);
        return false;
    }
    qCDebug(lcFileRecords) << "loaded" << m_pending->GetCount() << "pending comments";
    return true;
}

bool CLocalFileCommentManager::Save() const
{
    const QString path = StatePath();
    if (m_pending->IsEmpty()) {
        // Nothing waits: an old file must not bring sent comments back.
        if (!path.isEmpty() && QFileInfo::exists(path) && !QFile::remove(path))
            throw CBizFileException(CBizFileException::AccessDenied, path);
        return true;
    }
    // Pending comments with no path to save them to throw BadPath.
    if (path.isEmpty())
        throw CBizFileException(CBizFileException::BadPath, path);
    SaveArchiveFile(path, Encode());
    qCDebug(lcFileRecords) << "saved" << m_pending->GetCount() << "pending comments";
    return true;
}

// --- CSharedFileCommentManager ----------------------------------------------------------

CSharedFileCommentManager::CSharedFileCommentManager(CLoginManager *loginManager,
                                                     CLocalFileCommentManager *local)
    : CFileCommentManager(loginManager)
    , m_local(local)
{}

CSharedFileCommentManager::~CSharedFileCommentManager() = default;

void CSharedFileCommentManager::BeginEdit(const CSharedFileRecord &current)
{
    // A second BeginEdit for the same file replaces the first base.
    m_editBases.insert(FileKey(current.workspaceId, current.path), BaseOf(current));
}

void CSharedFileCommentManager::ForgetEdit(qint32 folderId, const QString &path)
{
    m_editBases.remove(FileKey(folderId, path));
}

CFileCommentRecord *CSharedFileCommentManager::StorePending(qint32 folderId, const QString &path,
                                                            const QString &text)
{
    // The begun base is taken and erased even when there is no local manager, so one BeginEdit
    // serves at most one StorePending.
    std::optional<SCommentBase> begun;
    if (const auto it = m_editBases.constFind(FileKey(folderId, path)); it != m_editBases.cend()) {
        begun = *it;
        m_editBases.erase(it);
    }
    if (!m_local)
        return nullptr;
    CFileCommentRecord record;
    if (const CFileCommentRecord *pending = m_local->FindPending(folderId, path)) {
        // Edited again before the service has it: the text still derives from the first
        // edit's base (or, kept without one, from the time of that edit).
        record.base
            = pending->base.value_or(SCommentBase{false, QString(), 0, pending->updateTime});
    } else {
        // Without a BeginEdit this stays empty, and ChangedOnService then falls back to the edit's
        // time.
        record.base = begun;
    }
    record.workspaceId = folderId;
    record.path = path;
    record.text = text;
    // Without a current user the updater fields keep their defaults.
    if (const CUserRecord *user = m_loginManager ? m_loginManager->currentUser() : nullptr) {
        record.updateId = user->id;
        record.updateName = user->name;
        record.updateDispName = user->dispName;
    }
    record.updateTime = CDateTimeValue::Now();
    return m_local->StorePending(record);
}

CSharedFileCommentManager::ESend
CSharedFileCommentManager::SendPending(const CSharedFileRecord &current,
                                       CFileCommentRecord &answered)
{
    if (!m_local || !m_loginManager)
        return ESend::None;
    const qint32 folderId = current.workspaceId;
    const QString &path = current.path;
    const CFileCommentRecord *pending = m_local->FindPending(folderId, path);
    if (!pending)
        return ESend::None;
    // Changed leaves the pending record in place for the caller to resolve.
    if (ChangedOnService(*pending, current)) {
        qCInfo(lcFileRecords) << "pending comment not registered: the service's changed since";
        return ESend::Changed;
    }
    CFileCommentRecord stored;
    CFileCommentCreateRequest request(m_loginManager->accessKey(), folderId, path, pending->text,
                                      &stored, progress());
    // A failed post keeps the pending record for a later try and leaves answered untouched.
    if (!request.ExecutePost())
        return ESend::None;
    answered = stored;
    // Only the in-memory list changes here; Save writes it to the file.
    m_local->RemovePending(folderId, path);
    qCDebug(lcFileRecords) << "pending comment registered";
    return ESend::Sent;
}

int CSharedFileCommentManager::AttachPending(CFileList &list) const
{
    int attached = 0;
    for (CFileRecord *entry : list) {
        auto *file = dynamic_cast<CSharedFileRecord *>(entry);
        // Folder entries and records that are not shared ones are skipped. Every other file's
        // pendingComment is set anew, to null when nothing is pending, and points into the local
        // manager's list.
        if (!file || file->IsFolderEntry())
            continue;
        file->pendingComment
            = m_local ? m_local->FindPending(file->workspaceId, file->path) : nullptr;
        if (file->pendingComment)
            ++attached;
    }
    return attached;
}
