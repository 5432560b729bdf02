// The pending comment edits of the local side (comments.vqr) and the comment labels.

#include "support/Files.h"
#include "support/TempInstallation.h"

#include "core/BizException.h"
#include "files/FileCommentManager.h"
#include "files/FileRecord.h"
#include "store/Archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <sys/resource.h>

namespace {

// The one message a damaged comments.vqr must produce.
const QString kDamaged
    = QStringLiteral("システムファイル（comments.vqr）が不正です。\r\n削除しました。");

// Builds a pending comment. updateName is always "yamada", and the defaults fix updater 7, the
// display name and 2024-03-01 09:30 for tests that do not care.
CFileCommentRecord Comment(qint32 folderId, const QString &path, const QString &text,
                           qint32 updateId = 7,
                           const QString &dispName = QStringLiteral("山田 太郎"),
                           CDateTimeValue time = CDateTimeValue::FromFields(2024, 3, 1, 9, 30))
{
    CFileCommentRecord r;
    r.workspaceId = folderId;
    r.path = path;
    r.text = text;
    r.updateId = updateId;
    r.updateName = QStringLiteral("yamada");
    r.updateDispName = dispName;
    r.updateTime = time;
    return r;
}

// Compares every stored field except base, which tests check on their own. Time is compared by
// status and by raw value, so a null time only matches another null time.
void ExpectSameComment(const CFileCommentRecord &a, const CFileCommentRecord &b)
{
    EXPECT_EQ(a.workspaceId, b.workspaceId);
    EXPECT_EQ(a.path, b.path);
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.updateId, b.updateId);
    EXPECT_EQ(a.updateName, b.updateName);
    EXPECT_EQ(a.updateDispName, b.updateDispName);
    EXPECT_EQ(a.updateTime.status, b.updateTime.status);
    EXPECT_EQ(a.updateTime.value, b.updateTime.value);
}

// Each test works on its own installation, with the manager's state file placed at
// data/login/comments.vqr inside it.
class LocalCommentsTest : public InstallationTest<>
{
protected:
    void SetUp() override
    {
        InstallationTest::SetUp();
        m_path = installation.path(QStringLiteral("data/login/comments.vqr"));
        comments.SetStatePath(m_path);
    }
    QString statePath() const { return m_path; }

    CLocalFileCommentManager comments{nullptr};

private:
    QString m_path;
};

} // namespace

// A pending comment is keyed by folder id and path together: the same path in folder 6 is a
// separate record from folder 5. Storing again for an existing key updates the record in place and
// returns the same pointer. RemovePending reports false when nothing matched.
TEST_F(LocalCommentsTest, StoreFindAndRemoveOnePendingCommentPerFile)
{
    EXPECT_EQ(comments.FindPending(5, QStringLiteral("/a.xlsx")), nullptr);
    CFileCommentRecord *first
        = comments.StorePending(Comment(5, QStringLiteral("/a.xlsx"), QStringLiteral("one")));
    ASSERT_NE(first, nullptr);
    comments.StorePending(Comment(5, QStringLiteral("/b.xlsx"), QStringLiteral("other file")));
    comments.StorePending(Comment(6, QStringLiteral("/a.xlsx"), QStringLiteral("other folder")));
    EXPECT_EQ(comments.pending().GetCount(), 3);

    // Storing again changes the pending record in place: entries that point at it stay valid.
    CFileCommentRecord *again
        = comments.StorePending(Comment(5, QStringLiteral("/a.xlsx"), QStringLiteral("two"), 9));
    EXPECT_EQ(again, first);
    EXPECT_EQ(comments.pending().GetCount(), 3);
    ASSERT_EQ(comments.FindPending(5, QStringLiteral("/a.xlsx")), first);
    EXPECT_EQ(first->text, u"two");
    EXPECT_EQ(first->updateId, 9);
    EXPECT_EQ(comments.FindPending(6, QStringLiteral("/a.xlsx"))->text, u"other folder");

    EXPECT_TRUE(comments.RemovePending(5, QStringLiteral("/a.xlsx")));
    EXPECT_EQ(comments.FindPending(5, QStringLiteral("/a.xlsx")), nullptr);
    EXPECT_FALSE(comments.RemovePending(5, QStringLiteral("/a.xlsx")));
    EXPECT_NE(comments.FindPending(5, QStringLiteral("/b.xlsx")), nullptr);
    EXPECT_NE(comments.FindPending(6, QStringLiteral("/a.xlsx")), nullptr);
    EXPECT_EQ(comments.pending().GetCount(), 2);
}

// A Save and Load round trip must bring back every field of each record, in the order stored. That
// includes an empty text, texts at the length edges 254, 255 and 65534, the largest folder id, CR,
// LF and CRLF, a surrogate pair, and a null time.
TEST_F(LocalCommentsTest, SaveAndLoadKeepEveryField)
{
    // Texts at the archive's length boundaries, line ends and characters outside the BMP.
    const QList<CFileCommentRecord> records{
        Comment(1, QStringLiteral("/empty.txt"), QString()),
        Comment(2, QStringLiteral("/254.txt"), QString(254, u'あ')),
        Comment(2, QStringLiteral("/255.txt"), QString(255, u'x')),
        Comment(3, QStringLiteral("/65534.txt"), QString(65534, u'y')),
        Comment(0x7fffffff, QStringLiteral("/複数行 メモ.docx"),
                QStringLiteral("一行目\r\n二行目\n\U0001F600 三行目"), 42,
                QStringLiteral("鈴木 花子")),
        Comment(4, QStringLiteral("/null time.csv"), QStringLiteral("t"), 0, QString(),
                CDateTimeValue::NullValue()),
    };
    for (const CFileCommentRecord &r : records)
        comments.StorePending(r);
    ASSERT_TRUE(comments.Save());
    // The state file is created with mode 0600.
    EXPECT_EQ(FileMode(statePath()), 0600) << "readable by the user only";

    // A second manager reads what the first saved, so nothing is shared through memory.
    CLocalFileCommentManager loaded(nullptr);
    loaded.SetStatePath(statePath());
    // Whatever was pending in memory before is replaced by the file's contents.
    loaded.StorePending(Comment(9, QStringLiteral("/stale.txt"), QStringLiteral("stale")));
    ASSERT_TRUE(loaded.Load());
    ASSERT_EQ(loaded.pending().GetCount(), records.size());
    EXPECT_EQ(loaded.FindPending(9, QStringLiteral("/stale.txt")), nullptr);
    for (qsizetype i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(records.at(i).path.toStdString());
        const CFileCommentRecord *r
            = loaded.FindPending(records.at(i).workspaceId, records.at(i).path);
        ASSERT_NE(r, nullptr);
        ExpectSameComment(*r, records.at(i));
        // The file keeps the order the comments were stored in.
        EXPECT_EQ(loaded.pending().At(i), r);
    }
    EXPECT_TRUE(messages.isEmpty());
}

// The plain form is a 16-bit count and then, per record, the key string followed by the comment
// fields. The key is the folder id as eight hex digits, a slash and the path, so folder 0x1a and
// "/a" give "0000001a/a". Multi-byte numbers are little-endian.
TEST_F(LocalCommentsTest, ArchiveLayoutIsTheKeyThenTheCommentFields)
{
    comments.StorePending(Comment(0x1a, QStringLiteral("/a"), QStringLiteral("b"), 3,
                                  QStringLiteral("c"), CDateTimeValue::NullValue()));
    ASSERT_TRUE(comments.Save());
    const QByteArray expected
        = QByteArray::fromHex("0100"                                             // count
                              "fffeff0a300030003000300030003000310061002f006100" // key "0000001a/a"
                              "fffeff016200"                                     // text "b"
                              "03000000"                                         // updateId
                              "fffeff06790061006d00610064006100" // updateName "yamada"
                              "fffeff016300"                     // updateDispName "c"
                              "02000000"                         // time status: null
                              "0000000000000000");               // time value
    EXPECT_EQ(ReadFile(statePath()).toHex(), expected.toHex());
}

// A missing file loads as no comments and counts as success. Saving with nothing pending deletes
// the file rather than writing an empty one, so a comment already sent cannot be read back on the
// next start.
TEST_F(LocalCommentsTest, NoFileMeansNoneAndNothingPendingRemovesTheFile)
{
    EXPECT_TRUE(comments.Load());
    EXPECT_EQ(comments.pending().GetCount(), 0);

    comments.StorePending(Comment(1, QStringLiteral("/a.txt"), QStringLiteral("x")));
    ASSERT_TRUE(comments.Save());
    ASSERT_TRUE(QFileInfo::exists(statePath()));
    ASSERT_TRUE(comments.RemovePending(1, QStringLiteral("/a.txt")));
    ASSERT_TRUE(comments.Save());
    EXPECT_FALSE(QFileInfo::exists(statePath())) << "a sent comment must not come back";
    EXPECT_TRUE(comments.Load());
    EXPECT_EQ(comments.pending().GetCount(), 0);
    EXPECT_TRUE(messages.isEmpty());
}

// The parameter pairs a case name with the bytes to place in the state file.
class DamagedCommentsTest :
    public LocalCommentsTest,
    public ::testing::WithParamInterface<std::pair<const char *, QByteArray>>
{};

// Any damaged file makes Load return false, drop whatever was pending in memory, delete the file
// and report kDamaged once. The second Load finds no file and so neither fails nor reports again.
TEST_P(DamagedCommentsTest, IsReportedRemovedAndLeavesNoneAfterwards)
{
    // The state file's folder is not created by the fixture, and the test writes the file directly
    // rather than through Save.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(statePath()).absolutePath()));
    ASSERT_TRUE(WriteFile(statePath(), GetParam().second));
    comments.StorePending(Comment(1, QStringLiteral("/before.txt"), QStringLiteral("x")));
    EXPECT_FALSE(comments.Load());
    EXPECT_EQ(comments.pending().GetCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(statePath()));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.at(0), kDamaged);

    // The next start has nothing to read and nothing to report.
    EXPECT_TRUE(comments.Load());
    EXPECT_EQ(messages.size(), 1);
}

namespace {

// A valid file of one comment, to be damaged.
QByteArray OneComment(qint32 folderId = 0x10)
{
    // Encode gives the bytes Save would write, without touching the disk.
    CLocalFileCommentManager m(nullptr);
    m.StorePending(Comment(folderId, QStringLiteral("/a.txt"), QStringLiteral("text")));
    return m.Encode();
}

// The same with a time-only base: the versioned form, which ends with the base's kind (2)
// and time.
QByteArray OneCommentWithBase()
{
    // A time-only base has whole false, no text and updater 0.
    CLocalFileCommentManager m(nullptr);
    CFileCommentRecord r = Comment(0x10, QStringLiteral("/a.txt"), QStringLiteral("text"));
    r.base = SCommentBase{false, QString(), 0, CDateTimeValue::NullValue()};
    m.StorePending(r);
    return m.Encode();
}

} // namespace

// Each case damages a valid encoding. "bad time status" replaces the last 12 bytes, the time's
// 4-byte status and 8-byte value, with status 7 and a zero value. "unknown version" swaps the
// leading mark and version 1 for version 2. "unknown base kind" overwrites the 4-byte kind before
// the final 12-byte time with 3. "base cut short" drops the last 4 bytes.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedCommentsTest,
    ::testing::Values(std::make_pair("truncated", OneComment().left(OneComment().size() - 3)),
                      std::make_pair("trailing", OneComment() + QByteArray("\x01", 1)),
                      std::make_pair("count beyond the data", QByteArray::fromHex("0500fffeff00")),
                      std::make_pair("key without a folder", OneComment(0)),
                      std::make_pair("bad time status", OneComment().left(OneComment().size() - 12)
                                                            + QByteArray::fromHex("07000000")
                                                            + QByteArray(8, '\0')),
                      std::make_pair("garbage", QByteArray(64, '\xab')),
                      std::make_pair("unknown version", QByteArray::fromHex("ffff02000000")
                                                            + OneCommentWithBase().mid(6)),
                      std::make_pair("unknown base kind",
                                     OneCommentWithBase().left(OneCommentWithBase().size() - 16)
                                         + QByteArray::fromHex("03000000")
                                         + OneCommentWithBase().right(12)),
                      std::make_pair("base cut short", OneCommentWithBase().chopped(4))),
    [](const auto &info) {
        // Spaces in the case names become underscores, since gtest accepts only letters, digits
        // and underscores in parameter names.
        std::string name = info.param.first;
        for (char &c : name)
            if (c == ' ')
                c = '_';
        return name;
    });

// A save that fails partway must throw CBizFileException and leave the earlier file untouched,
// with no partial copy beside it. The 50 extra texts of 2000 UTF-16 characters take about 200,000
// bytes, well beyond the 64 KiB file-size limit set for the process.
TEST_F(LocalCommentsTest, AFailedSaveKeepsThePreviousFile)
{
    comments.StorePending(Comment(1, QStringLiteral("/kept.txt"), QStringLiteral("kept")));
    ASSERT_TRUE(comments.Save());
    const QByteArray previous = ReadFile(statePath());

    // The disk fills up in the middle of the write: the file may not grow beyond 64 KiB.
    for (int i = 0; i < 50; ++i)
        comments.StorePending(Comment(2, QStringLiteral("/big%1.txt").arg(i), QString(2000, u'z')));
    struct rlimit old
    {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Exceeding RLIMIT_FSIZE sends SIGXFSZ, which by default ends the process. Ignoring the signal
    // makes the write fail with an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = old;
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    bool raised = false;
    try {
        comments.Save();
    } catch (const CBizFileException &) {
        raised = true;
    }
    // The limit and the handler are put back before any further check, so later tests and the
    // reads below are not limited.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(raised);

    EXPECT_EQ(ReadFile(statePath()), previous);
    EXPECT_EQ(Listing(QFileInfo(statePath()).absolutePath()), QStringList{u"comments.vqr"_qs})
        << "no partial copy is left beside it";
    CLocalFileCommentManager reread(nullptr);
    reread.SetStatePath(statePath());
    ASSERT_TRUE(reread.Load());
    ASSERT_EQ(reread.pending().GetCount(), 1);
    EXPECT_EQ(reread.pending().At(0)->text, u"kept");
}

// Any record with a base switches the file to the versioned form, which starts with the mark and
// version 1. Records without a base stay without one on reload. A whole base with empty text,
// updater 0 and time 0.0 stands for a file that had no comment.
TEST_F(LocalCommentsTest, BasesMakeTheVersionedFormAndComeBackAsTheyWere)
{
    const SCommentBase whole{true, QStringLiteral("編集前の\r\nコメント"), 12,
                             CDateTimeValue::FromFields(2024, 2, 29, 23, 59, 58)};
    const SCommentBase timeOnly{false, QString(), 0,
                                CDateTimeValue::FromFields(2023, 12, 31, 8, 0, 1)};
    CFileCommentRecord a = Comment(1, QStringLiteral("/whole.txt"), QStringLiteral("a"));
    a.base = whole;
    CFileCommentRecord b = Comment(1, QStringLiteral("/time.txt"), QStringLiteral("b"));
    b.base = timeOnly;
    CFileCommentRecord c = Comment(2, QStringLiteral("/none.txt"), QStringLiteral("c"));
    CFileCommentRecord d = Comment(2, QStringLiteral("/empty.txt"), QStringLiteral("d"));
    d.base = SCommentBase{true, QString(), 0, CDateTimeValue(0.0)}; // a file without a comment
    for (const CFileCommentRecord &r : {a, b, c, d})
        comments.StorePending(r);
    ASSERT_TRUE(comments.Save());
    EXPECT_TRUE(ReadFile(statePath()).startsWith(QByteArray::fromHex("ffff01000000")));

    CLocalFileCommentManager loaded(nullptr);
    loaded.SetStatePath(statePath());
    ASSERT_TRUE(loaded.Load());
    ASSERT_EQ(loaded.pending().GetCount(), 4);
    for (const CFileCommentRecord &r : {a, b, c, d}) {
        SCOPED_TRACE(r.path.toStdString());
        const CFileCommentRecord *back = loaded.FindPending(r.workspaceId, r.path);
        ASSERT_NE(back, nullptr);
        ExpectSameComment(*back, r);
        ASSERT_EQ(back->base.has_value(), r.base.has_value());
        if (!r.base)
            continue;
        EXPECT_EQ(back->base->whole, r.base->whole);
        EXPECT_EQ(back->base->text, r.base->text);
        EXPECT_EQ(back->base->updateId, r.base->updateId);
        EXPECT_EQ(back->base->updateTime, r.base->updateTime);
    }
    EXPECT_TRUE(messages.isEmpty());
}

// In the versioned form every record is followed by a 4-byte base kind: 1 for a whole base with
// text, updater and time, 2 for a time-only base with only its time, and 0 when there is no base.
// The fields and nullTime parts repeat the same bytes for each of the three records.
TEST_F(LocalCommentsTest, VersionedLayoutPutsTheVersionAheadAndEachBaseAfterItsRecord)
{
    CFileCommentRecord r = Comment(0x1a, QStringLiteral("/a"), QStringLiteral("b"), 3,
                                   QStringLiteral("c"), CDateTimeValue::NullValue());
    r.base = SCommentBase{true, QStringLiteral("d"), 5, CDateTimeValue::NullValue()};
    comments.StorePending(r);
    CFileCommentRecord t = Comment(0x1a, QStringLiteral("/t"), QString(), 3, QStringLiteral("c"),
                                   CDateTimeValue::NullValue());
    t.base = SCommentBase{false, QString(), 0, CDateTimeValue::NullValue()};
    comments.StorePending(t);
    comments.StorePending(Comment(0x1a, QStringLiteral("/n"), QString(), 3, QStringLiteral("c"),
                                  CDateTimeValue::NullValue()));
    ASSERT_TRUE(comments.Save());
    const QByteArray fields = QByteArray::fromHex("03000000"                         // updateId
                                                  "fffeff06790061006d00610064006100" // "yamada"
                                                  "fffeff016300"                     // "c"
                                                  "020000000000000000000000");       // null time
    const QByteArray nullTime = QByteArray::fromHex("020000000000000000000000");
    const QByteArray expected
        = QByteArray::fromHex("ffff01000000" // the version mark and version 1
                              "0300")        // count
          + QByteArray::fromHex("fffeff0a300030003000300030003000310061002f006100" // "0000001a/a"
                                "fffeff016200")                                    // text "b"
          + fields
          + QByteArray::fromHex("01000000" // a whole base: its text, updater and time
                                "fffeff016400"
                                "05000000")
          + nullTime
          + QByteArray::fromHex("fffeff0a300030003000300030003000310061002f007400" // "0000001a/t"
                                "fffeff00")
          + fields + QByteArray::fromHex("02000000") + nullTime // a time-only base
          + QByteArray::fromHex("fffeff0a300030003000300030003000310061002f006e00" // "0000001a/n"
                                "fffeff00")
          + fields + QByteArray::fromHex("00000000"); // none
    EXPECT_EQ(ReadFile(statePath()).toHex(), expected.toHex());
}

// Files in the plain form, as well as plain counts from 0xFFFF upward, must load with no bases.
// With 0xFFFF records the leading 0xFFFF word is followed by the 32-bit count, in the place where
// the versioned form puts its version.
TEST_F(LocalCommentsTest, OldFilesLoadWithoutBasesWhateverTheirCount)
{
    // The original form, as every earlier version wrote it.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(statePath()).absolutePath()));
    ASSERT_TRUE(WriteFile(statePath(),
                          QByteArray::fromHex("0100"
                                              "fffeff0a300030003000300030003000310061002f006100"
                                              "fffeff016200"
                                              "03000000"
                                              "fffeff06790061006d00610064006100"
                                              "fffeff016300"
                                              "02000000"
                                              "0000000000000000")));
    ASSERT_TRUE(comments.Load());
    ASSERT_EQ(comments.pending().GetCount(), 1);
    const CFileCommentRecord *old = comments.FindPending(0x1a, QStringLiteral("/a"));
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->text, u"b");
    EXPECT_FALSE(old->base.has_value());

    // A count from 0xFFFF on starts with the same word as the version mark; what follows it
    // tells them apart.
    CLocalFileCommentManager many(nullptr);
    for (int i = 0; i < 0xFFFF; ++i)
        many.StorePending(Comment(1, QStringLiteral("/%1").arg(i), QString()));
    const QByteArray data = many.Encode();
    ASSERT_TRUE(data.startsWith(QByteArray::fromHex("ffffffff0000")));
    CLocalFileCommentManager reread(nullptr);
    // Decode reads the bytes directly, with no state file involved.
    reread.Decode(data);
    EXPECT_EQ(reread.pending().GetCount(), 0xFFFF);
    EXPECT_FALSE(reread.pending().At(0)->base.has_value());
}

namespace {

// One case of ChangedOnService: the base stored with the edit, or none, the edit's own time, and
// the expected answer.
struct SChangeCase
{
    const char *name;
    std::optional<SCommentBase> base;
    CDateTimeValue editTime; // the pending edit's own update time
    bool changed;
};

// gtest prints a parameter through PrintTo, so failure output shows the case name rather than raw
// bytes.
void PrintTo(const SChangeCase &c, std::ostream *os)
{
    *os << c.name;
}

// The service's comment time. The edit time below is 30 minutes later.
const CDateTimeValue kBaseTime = CDateTimeValue::FromFields(2024, 3, 1, 9, 0, 0);
const CDateTimeValue kEditTime = CDateTimeValue::FromFields(2024, 3, 1, 9, 30, 0);

// The service's comment in every case: 鈴木 (id 12) wrote "service" at 09:00:00.
CSharedFileRecord ServiceFile()
{
    CSharedFileRecord file;
    file.workspaceId = 1;
    file.path = QStringLiteral("/a.txt");
    file.comment = QStringLiteral("service");
    file.commentUpdateId = 12;
    file.commentUpdateDispName = QStringLiteral("鈴木 花子");
    file.commentUpdateTime = kBaseTime;
    return file;
}

class CommentChange : public ::testing::TestWithParam<SChangeCase>
{};

} // namespace

// ChangedOnService tells whether the service's comment moved on from the point where the pending
// edit began.
TEST_P(CommentChange, IsTheServiceCommentMovedOnFromTheBase)
{
    const SChangeCase &c = GetParam();
    CFileCommentRecord pending = Comment(1, QStringLiteral("/a.txt"), QStringLiteral("mine"), 7,
                                         QStringLiteral("山田 太郎"), c.editTime);
    pending.base = c.base;
    EXPECT_EQ(CFileCommentManager::ChangedOnService(pending, ServiceFile()), c.changed);
}

// A whole base is compared by text, updater and time, with times in days. 0.4/86400 is 0.4 s and
// counts as the same, while 1/86400 earlier does not. A time-only base compares its time with the
// service's 09:00: a base at 09:30 means unchanged, and one at 08:00 means changed. With no base
// the edit's own time decides in the same way, so 09:30 is unchanged and 08:59 is changed.
INSTANTIATE_TEST_SUITE_P(
    Files, CommentChange,
    ::testing::Values(
        SChangeCase{"same", SCommentBase{true, u"service"_qs, 12, kBaseTime}, kEditTime, false},
        SChangeCase{
            "same_within_half_a_second",
            SCommentBase{true, u"service"_qs, 12, CDateTimeValue(kBaseTime.value + 0.4 / 86400)},
            kEditTime, false},
        SChangeCase{"other_text", SCommentBase{true, u"before"_qs, 12, kBaseTime}, kEditTime, true},
        SChangeCase{"other_updater", SCommentBase{true, u"service"_qs, 7, kBaseTime}, kEditTime,
                    true},
        SChangeCase{
            "one_second_earlier",
            SCommentBase{true, u"service"_qs, 12, CDateTimeValue(kBaseTime.value - 1.0 / 86400)},
            kEditTime, true},
        SChangeCase{"none_before_and_now_one",
                    SCommentBase{true, QString(), 0, CDateTimeValue(0.0)}, kEditTime, true},
        SChangeCase{"time_only_updated_before", SCommentBase{false, {}, 0, kEditTime},
                    CDateTimeValue::NullValue(), false},
        SChangeCase{"time_only_updated_after",
                    SCommentBase{false, {}, 0, CDateTimeValue::FromFields(2024, 3, 1, 8, 0, 0)},
                    kEditTime, true},
        SChangeCase{"no_base_updated_before_the_edit", std::nullopt, kEditTime, false},
        SChangeCase{"no_base_updated_after_the_edit", std::nullopt,
                    CDateTimeValue::FromFields(2024, 3, 1, 8, 59, 0), true}),
    [](const auto &info) { return std::string(info.param.name); });

// CSharedFileCommentManager stores its pending edits in the local manager given to it. BeginEdit
// records the service comment an edit starts from, and StorePending attaches it as the base. The
// first base is kept through later edits until the pending record is removed. ForgetEdit drops a
// begun edit. A pending record that had no base keeps its own old time as a time-only base.
TEST(SharedComments, AnEditStoresTheBaseItBeganOnAndKeepsItUntilSent)
{
    CLocalFileCommentManager local(nullptr);
    CSharedFileCommentManager shared(nullptr, &local);
    const CSharedFileRecord file = ServiceFile();

    // Without a begun edit there is no base: the edit's own time stands in.
    CFileCommentRecord *stored = shared.StorePending(1, QStringLiteral("/b.txt"), u"x"_qs);
    ASSERT_NE(stored, nullptr);
    EXPECT_FALSE(stored->base.has_value());

    shared.BeginEdit(file);
    stored = shared.StorePending(1, file.path, u"first"_qs);
    ASSERT_NE(stored, nullptr);
    ASSERT_TRUE(stored->base.has_value());
    EXPECT_TRUE(stored->base->whole);
    EXPECT_EQ(stored->base->text, file.comment);
    EXPECT_EQ(stored->base->updateId, file.commentUpdateId);
    EXPECT_EQ(stored->base->updateTime, file.commentUpdateTime);
    EXPECT_FALSE(CFileCommentManager::ChangedOnService(*stored, file));

    // Edited again after another change on the service: the text still derives from the
    // first base, so the change stays visible.
    CSharedFileRecord changed = file;
    changed.comment = QStringLiteral("later");
    changed.commentUpdateTime = kEditTime;
    shared.BeginEdit(changed);
    stored = shared.StorePending(1, file.path, u"second"_qs);
    EXPECT_EQ(stored->text, u"second");
    EXPECT_EQ(stored->base->text, file.comment);
    EXPECT_TRUE(CFileCommentManager::ChangedOnService(*stored, changed));

    // A cancelled edit leaves nothing behind for the next one.
    local.RemovePending(1, file.path);
    shared.BeginEdit(changed);
    shared.ForgetEdit(1, file.path);
    EXPECT_FALSE(shared.StorePending(1, file.path, u"third"_qs)->base.has_value());

    // One pending from an older file (no base) edited again: its edit time is kept as a
    // time-only base, not the new edit's time.
    local.RemovePending(1, file.path);
    CFileCommentRecord old = Comment(1, file.path, u"old"_qs, 7, QStringLiteral("山田 太郎"),
                                     CDateTimeValue::FromFields(2024, 3, 1, 8, 0, 0));
    local.StorePending(old);
    shared.BeginEdit(file);
    stored = shared.StorePending(1, file.path, u"old, edited"_qs);
    ASSERT_TRUE(stored->base.has_value());
    EXPECT_FALSE(stored->base->whole);
    EXPECT_EQ(stored->base->updateTime, old.updateTime);
    EXPECT_TRUE(CFileCommentManager::ChangedOnService(*stored, file))
        << "the service's comment (09:00) is newer than the old edit (08:00)";
}

// InfoLabel shows the comment's time to the minute as yy/MM/dd hh:mm, dropping the seconds. It
// adds the updater's display name only when that updater is not the given user id. When a pending
// edit is attached, both the time and the updater come from the edit.
TEST(CommentLabels, InfoLineNamesOnlyAnotherUpdater)
{
    CSharedFileRecord file;
    file.comment = QStringLiteral("service text");
    file.commentUpdateId = 12;
    file.commentUpdateDispName = QStringLiteral("鈴木 花子");
    file.commentUpdateTime = CDateTimeValue::FromFields(2024, 3, 5, 7, 8, 9);
    EXPECT_EQ(CFileCommentManager::InfoLabel(file, 7), u"コメント(24/03/05 07:08) 鈴木 花子");
    EXPECT_EQ(CFileCommentManager::InfoLabel(file, 12), u"コメント(24/03/05 07:08)");

    // A pending edit shows its own time and updater.
    CFileCommentRecord pending = Comment(1, QStringLiteral("/a"), QStringLiteral("mine"), 7);
    file.pendingComment = &pending;
    EXPECT_EQ(file.DisplayComment(), u"mine");
    EXPECT_EQ(CFileCommentManager::InfoLabel(file, 7), u"コメント(24/03/01 09:30)");
}

// CRLF counts as one line break, while a lone LF or CR each count as one. A trailing break adds an
// empty line, and an empty text counts 0 lines. RemainingLabel gives the limit minus the length
// and may go negative: 12 characters against 10 leave -2.
TEST(CommentLabels, LineCountAndRemainingCharacters)
{
    const QList<std::pair<QString, int>> lines{
        {QString(), 0},
        {QStringLiteral("one"), 1},
        {QStringLiteral("a\r\nb"), 2},
        {QStringLiteral("a\nb\rc"), 3},
        {QStringLiteral("a\r\n"), 2},
        {QStringLiteral("\n\n"), 3},
    };
    for (const auto &[text, count] : lines)
        EXPECT_EQ(CFileCommentManager::LineCountLabel(text),
                  QStringLiteral("コメント(%1行)").arg(count))
            << text.toStdString();
    EXPECT_EQ(CFileCommentManager::RemainingLabel(QString(), 5000),
              u"コメント残り5000文字(0/5000)");
    EXPECT_EQ(CFileCommentManager::RemainingLabel(QStringLiteral("あいう"), 10),
              u"コメント残り7文字(3/10)");
    EXPECT_EQ(CFileCommentManager::RemainingLabel(QString(12, u'x'), 10),
              u"コメント残り-2文字(12/10)");
}
