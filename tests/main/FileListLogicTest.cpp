// The file list's logic without widgets: columns, cell texts and colours, the order of the
// rows and the pager of long folder lists.
#include "ui/main/FileListCells.h"
#include "ui/main/FileListColumns.h"
#include "ui/main/Pager.h"

#include "core/Strings.h"
#include "files/FileCommentRecord.h"
#include "files/FileRecord.h"
#include "folders/WorkspaceRecord.h"
#include "store/DateTimeValue.h"

#include <QHash>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <vector>

namespace {

// A row together with what its record points at.
struct SRow
{
    // Members are destroyed in reverse order of declaration, so the record goes first. The
    // workspace and comment records that it points at are still alive while it is destroyed.
    std::unique_ptr<CWorkspaceRecord> folder;
    std::unique_ptr<CFileCommentRecord> pending;
    std::unique_ptr<CFileRecord> record;
};

using RowSetup = std::function<void(CSharedFileRecord &)>;

// Every row starts from the same shared file: workspace 7, "/見積書.xlsx" in "経理/2024". The setup
// runs after these defaults, so it can override any of them. The other fields keep whatever a
// default-constructed record holds, and cases such as AmountBlank and TransacDateZeroEmpty rely on
// that.
SRow SharedFile(const RowSetup &setup = {})
{
    SRow row;
    auto record = std::make_unique<CSharedFileRecord>();
    record->workspaceId = 7;
    record->path = QStringLiteral("/見積書.xlsx");
    record->folderPath = QStringLiteral("経理/2024");
    // An empty std::function throws when called, so the setup is only invoked when one was given.
    if (setup)
        setup(*record);
    row.record = std::move(record);
    return row;
}

// The size of 2048 is exactly two kilobytes, which the LocalFileSize case expects as "2.00 KB".
SRow LocalFile(const std::function<void(CLocalFileRecord &)> &setup = {})
{
    SRow row;
    auto record = std::make_unique<CLocalFileRecord>();
    record->path = QStringLiteral("/手順.docx");
    record->folderPath = QStringLiteral("総務");
    record->size = 2048;
    if (setup)
        setup(*record);
    row.record = std::move(record);
    return row;
}

// The row is taken by value and returned by move. The comment record lives on the heap behind a
// unique_ptr, so the pointer stored in the record stays valid when the row moves.
SRow WithPendingComment(SRow row, const QString &text)
{
    row.pending = std::make_unique<CFileCommentRecord>();
    row.pending->text = text;
    // The cast is unchecked: the row must have been built by SharedFile or Subfolder, whose
    // records are CSharedFileRecord.
    static_cast<CSharedFileRecord &>(*row.record).pendingComment = row.pending.get();
    return row;
}

// A subfolder entry; the record's own file fields are filled in so that a cell that took
// them instead of staying empty would show.
SRow Subfolder(const std::function<void(CWorkspaceRecord &)> &setup = {})
{
    // The folder path {経理, 請求} with ids {3, 9} makes "請求" the name the FileName cell shows. Its
    // update name, time and multi-line comment are the values the Subfolder cases expect to see
    // instead of the file fields below.
    SRow row;
    row.folder = std::make_unique<CWorkspaceRecord>(
        QList<qint32>{3, 9}, QStringList{QStringLiteral("経理"), QStringLiteral("請求")}, false);
    row.folder->updateName = QStringLiteral("佐藤");
    row.folder->updateTime = CDateTimeValue::FromFields(2023, 12, 1, 8, 5);
    row.folder->comment = QStringLiteral("月末締め\n[23/12/01 佐藤] 追記");
    if (setup)
        setup(*row.folder);
    auto record = std::make_unique<CSharedFileRecord>();
    // The record only points at the folder, so row.folder must outlive it; SRow's member order
    // keeps that.
    record->SetFolderItem(row.folder.get());
    record->folderPath = QStringLiteral("経理");
    record->size = 4096;
    record->pathLength = 40;
    record->transactionDate = CDateTimeValue::FromFields(2024, 1, 2);
    record->transactionName = QStringLiteral("取引先");
    record->transactionAmount = 500;
    record->amountBlank = false;
    record->updateDispName = QStringLiteral("ファイルの更新者");
    record->comment = QStringLiteral("ファイルのコメント");
    row.record = std::move(record);
    return row;
}

// --- cell texts ----------------------------------------------------------------------------

struct SCellCase
{
    // The case stores a factory rather than a row because SRow holds unique_ptrs and cannot be
    // copied, while gtest copies parameter values. Each run builds its own fresh row.
    const char *name;
    std::function<SRow()> make;
    int kind;
    QString text;
};

class FileCellTextTest : public ::testing::TestWithParam<SCellCase>
{};

TEST_P(FileCellTextTest, ShowsText)
{
    // Each cell is rendered from the record alone. For a subfolder row, that means through the
    // folder item the record was linked to.
    const SRow row = GetParam().make();
    EXPECT_EQ(CellText(*row.record, GetParam().kind), GetParam().text);
}

// amountBlank is cleared along with setting the amount. Without that, the AmountZeroShown case
// could not tell an amount of 0 from no amount at all.
RowSetup Amount(qint64 amount)
{
    return [amount](CSharedFileRecord &r) {
        r.transactionAmount = amount;
        r.amountBlank = false;
    };
}

RowSetup Comment(const QString &text)
{
    return [text](CSharedFileRecord &r) { r.comment = text; };
}

// The amount cases trace the grouping rule. -1234567 becomes "-1,234,567", and -123456 gives
// "-123,456" with no comma between the sign and the first group. qint64's maximum groups all
// nineteen digits.
INSTANTIATE_TEST_SUITE_P(
    FileListLogic, FileCellTextTest,
    ::testing::Values(
        SCellCase{"AmountNegativeGrouped", [] { return SharedFile(Amount(-1234567)); },
                  ColumnKind::TransacAmount, QStringLiteral("-1,234,567")},
        SCellCase{"AmountNoSeparatorAfterSign", [] { return SharedFile(Amount(-123456)); },
                  ColumnKind::TransacAmount, QStringLiteral("-123,456")},
        SCellCase{"AmountLargest",
                  [] { return SharedFile(Amount(std::numeric_limits<qint64>::max())); },
                  ColumnKind::TransacAmount, QStringLiteral("9,223,372,036,854,775,807")},
        SCellCase{"AmountZeroShown", [] { return SharedFile(Amount(0)); },
                  ColumnKind::TransacAmount, QStringLiteral("0")},
        SCellCase{"AmountBlank", [] { return SharedFile(); }, ColumnKind::TransacAmount, QString()},
        SCellCase{"TransacDateTwoDigitYear",
                  [] {
                      // The date shows a two-digit year and zero-padded month and day: 2024-03-05
                      // becomes "24/03/05".
                      return SharedFile([](CSharedFileRecord &r) {
                          r.transactionDate = CDateTimeValue::FromFields(2024, 3, 5);
                      });
                  },
                  ColumnKind::TransacDate, QStringLiteral("24/03/05")},
        SCellCase{"TransacDateZeroEmpty", [] { return SharedFile(); }, ColumnKind::TransacDate,
                  QString()},
        SCellCase{"TransacDateInvalidEmpty",
                  [] {
                      return SharedFile([](CSharedFileRecord &r) {
                          // A nonzero value whose status is Invalid still leaves the cell empty,
                          // the same as a zero or null date.
                          r.transactionDate = CDateTimeValue(45000.0, CDateTimeValue::Invalid);
                      });
                  },
                  ColumnKind::TransacDate, QString()},
        SCellCase{"TransacDateNullEmpty",
                  [] {
                      return SharedFile([](CSharedFileRecord &r) {
                          // A null date is the third way to get an empty date cell, beside zero
                          // and Invalid.
                          r.transactionDate = CDateTimeValue::NullValue();
                      });
                  },
                  ColumnKind::TransacDate, QString()},
        SCellCase{"UpdateTimeMinutes",
                  [] {
                      return SharedFile([](CSharedFileRecord &r) {
                          // Seconds are dropped, not rounded: 09:07:59 shows as "09:07".
                          r.updateTime = CDateTimeValue::FromFields(2024, 3, 5, 9, 7, 59);
                      });
                  },
                  ColumnKind::UpdateTime, QStringLiteral("24/03/05 09:07")},
        SCellCase{"UpdateTimeZeroEmpty", [] { return SharedFile(); }, ColumnKind::UpdateTime,
                  QString()},
        SCellCase{"UpdateNameDisplayName",
                  [] {
                      return SharedFile([](CSharedFileRecord &r) {
                          // Both the login and the display name are set. The cell picks the
                          // display name "山田 太郎".
                          r.updateName = QStringLiteral("yamada");
                          r.updateDispName = QStringLiteral("山田 太郎");
                      });
                  },
                  ColumnKind::UpdateName, QStringLiteral("山田 太郎")},
        SCellCase{"CommentHeaderOfLastLineRemoved",
                  [] {
                      // Only the last non-empty line is shown. Its bracketed header "[24/03/05
                      // 10:00 山田]" is cut through the closing bracket, and the space after it
                      // stays, giving " 確認済み".
                      return SharedFile(Comment(
                          QStringLiteral("初版です\r\n[24/03/05 10:00 山田] 確認済み\r\n")));
                  },
                  ColumnKind::FileComment, QStringLiteral(" 確認済み")},
        SCellCase{"CommentTrailingEmptyLinesSkipped",
                  [] { return SharedFile(Comment(QStringLiteral("一行目\n二行目\n\n\r\n"))); },
                  ColumnKind::FileComment, QStringLiteral("二行目")},
        SCellCase{"CommentCloseBeforeOpenKept",
                  [] { return SharedFile(Comment(QStringLiteral("a]b[c]d]e"))); },
                  ColumnKind::FileComment, QStringLiteral("d]e")},
        SCellCase{"CommentUnclosedBracketKept",
                  [] { return SharedFile(Comment(QStringLiteral("[未完 の行"))); },
                  ColumnKind::FileComment, QStringLiteral("[未完 の行")},
        SCellCase{"CommentPendingEditShown",
                  [] {
                      // A pending comment wins over the record's own "古い". Its header is cut the
                      // same way, leaving " 新しい".
                      return WithPendingComment(SharedFile(Comment(QStringLiteral("古い"))),
                                                QStringLiteral("[24/04/01 私] 新しい"));
                  },
                  ColumnKind::FileComment, QStringLiteral(" 新しい")},
        SCellCase{"SizeShortForm",
                  [] { return SharedFile([](CSharedFileRecord &r) { r.size = 1240; }); },
                  ColumnKind::FileSize, QStringLiteral("1.21 KB")},
        SCellCase{"PathLenUngrouped",
                  [] { return SharedFile([](CSharedFileRecord &r) { r.pathLength = 1234; }); },
                  ColumnKind::PathLen, QStringLiteral("1234")},
        SCellCase{"FileNameWithoutSlash", [] { return SharedFile(); }, ColumnKind::FileName,
                  QStringLiteral("見積書.xlsx")},
        SCellCase{"FavoriteCellIsName", [] { return SharedFile(); }, ColumnKind::Favorite,
                  QStringLiteral("見積書.xlsx")},
        SCellCase{"FolderNameIsPath", [] { return SharedFile(); }, ColumnKind::FolderName,
                  QStringLiteral("経理/2024")},
        SCellCase{"LocalFileHasNoUpdateTime", [] { return LocalFile(); }, ColumnKind::UpdateTime,
                  QString()},
        SCellCase{"LocalFileSize", [] { return LocalFile(); }, ColumnKind::FileSize,
                  QStringLiteral("2.00 KB")},
        SCellCase{"SubfolderName", [] { return Subfolder(); }, ColumnKind::FileName,
                  QStringLiteral("請求")},
        SCellCase{"SubfolderFolderNameIsRecordPath", [] { return Subfolder(); },
                  ColumnKind::FolderName, QStringLiteral("経理")},
        SCellCase{"SubfolderTransacDateEmpty", [] { return Subfolder(); }, ColumnKind::TransacDate,
                  QString()},
        SCellCase{"SubfolderTransacClientEmpty", [] { return Subfolder(); },
                  ColumnKind::TransacClient, QString()},
        SCellCase{"SubfolderAmountEmpty", [] { return Subfolder(); }, ColumnKind::TransacAmount,
                  QString()},
        SCellCase{"SubfolderSizeEmpty", [] { return Subfolder(); }, ColumnKind::FileSize,
                  QString()},
        SCellCase{"SubfolderPathLenEmpty", [] { return Subfolder(); }, ColumnKind::PathLen,
                  QString()},
        SCellCase{"SubfolderUpdateTimeOfFolder", [] { return Subfolder(); }, ColumnKind::UpdateTime,
                  QStringLiteral("23/12/01 08:05")},
        SCellCase{"SubfolderUpdateNameOfFolder", [] { return Subfolder(); }, ColumnKind::UpdateName,
                  QStringLiteral("佐藤")},
        SCellCase{"SubfolderCommentWhole", [] { return Subfolder(); }, ColumnKind::FileComment,
                  QStringLiteral("月末締め\n[23/12/01 佐藤] 追記")}),
    [](const auto &info) { return std::string(info.param.name); });

// bytes is unsigned 64-bit, so the gigabyte cases such as 2000 << 30 fit without overflow.
struct SSizeCase
{
    const char *name;
    quint64 bytes;
    QString text;
};

class ShortByteSizeTest : public ::testing::TestWithParam<SSizeCase>
{};

TEST_P(ShortByteSizeTest, ThreeSignificantDigits)
{
    EXPECT_EQ(ShortByteSize(GetParam().bytes), GetParam().text);
}

// More traces: 12600 bytes is 12.30 KB, shown as "12.3 KB", and 125952 is exactly 123 KB. 1000 *
// 1024 bytes is 1000 KB, which already switches to MB as 0.976, shown "0.97 MB". 1024 * 1024 - 1
// truncates to "0.99 MB". GB is the largest unit, so 2000 GB stays "2000 GB".
INSTANTIATE_TEST_SUITE_P(
    FileListLogic, ShortByteSizeTest,
    ::testing::Values(SSizeCase{"Zero", 0, QStringLiteral("0 bytes")},
                      SSizeCase{"BelowKilo", 1023, QStringLiteral("1023 bytes")},
                      SSizeCase{"OneKilo", 1024, QStringLiteral("1.00 KB")},
                      SSizeCase{"TruncatedNotRounded", 1239, QStringLiteral("1.20 KB")},
                      SSizeCase{"Hundredths", 1240, QStringLiteral("1.21 KB")},
                      SSizeCase{"Tenths", 12600, QStringLiteral("12.3 KB")},
                      SSizeCase{"Whole", 125952, QStringLiteral("123 KB")},
                      SSizeCase{"NineHundredNinetyNineKilo", 999 * 1024 + 1023,
                                QStringLiteral("999 KB")},
                      SSizeCase{"ThousandKiloIsMega", 1000 * 1024, QStringLiteral("0.97 MB")},
                      SSizeCase{"JustBelowMega", 1024 * 1024 - 1, QStringLiteral("0.99 MB")},
                      SSizeCase{"Giga", 5ull << 30, QStringLiteral("5.00 GB")},
                      SSizeCase{"LargestUnitGrows", 2000ull << 30, QStringLiteral("2000 GB")}),
    [](const auto &info) { return std::string(info.param.name); });

// The sizes are quint32 so that a single file can be set above 2^31, as in the past-four-giga
// case.
struct SCountCase
{
    const char *name;
    std::vector<quint32> sizes;
    bool supportMode;
    QString text;
};

class CountLabelTest : public ::testing::TestWithParam<SCountCase>
{};

// Each record is on the heap, so the raw pointers taken from rows.back() stay valid when the
// vector reallocates and moves its unique_ptrs.
TEST_P(CountLabelTest, CountsRows)
{
    std::vector<SRow> rows;
    QList<CFileRecord *> pointers;
    for (quint32 size : GetParam().sizes) {
        rows.push_back(SharedFile([size](CSharedFileRecord &r) { r.size = size; }));
        pointers.append(rows.back().record.get());
    }
    EXPECT_EQ(CountLabelText(pointers, GetParam().supportMode), GetParam().text);
}

// Outside support mode only the count is shown. In support mode the sizes are summed: 1024 + 216 =
// 1240 bytes gives "1.21 KB". Two files of 4000000000 bytes total 8000000000, about 7.45 GB. That
// total only holds if the sum is kept wider than 32 bits; wrapped, it would read about 3.45 GB.
INSTANTIATE_TEST_SUITE_P(
    FileListLogic, CountLabelTest,
    ::testing::Values(
        SCountCase{"Plain", {1, 2, 3}, false, QStringLiteral("3件の項目")},
        SCountCase{"SupportWithSizeTotal", {1024, 216}, true, QStringLiteral("2件 (1.21 KB)")},
        SCountCase{"SupportTotalPastFourGiga",
                   {4000000000u, 4000000000u},
                   true,
                   QStringLiteral("2件 (7.45 GB)")},
        SCountCase{"SupportEmpty", {}, true, QStringLiteral("0件 (0 bytes)")}),
    [](const auto &info) { return std::string(info.param.name); });

// --- colours -------------------------------------------------------------------------------

const QColor kListBackground(250, 250, 240);

// With online off, BaseCellColours is used and selected and rights are ignored. With it on,
// OnlineCellColours also gets kListBackground. A nullopt colour means the function leaves that
// colour unset.
struct SColourCase
{
    const char *name;
    std::function<SRow()> make;
    int kind;
    bool online;
    bool selected;
    SAdditionRights rights;
    std::optional<QColor> text;
    std::optional<QColor> background;
};

class FileCellColourTest : public ::testing::TestWithParam<SColourCase>
{};

// Each case builds its own row, so setups from one case never leak into another.
TEST_P(FileCellColourTest, Colours)
{
    const SColourCase &c = GetParam();
    const SRow row = c.make();
    const SCellColours colours
        = c.online ? OnlineCellColours(*row.record, c.kind, c.selected, c.rights, kListBackground)
                   : BaseCellColours(*row.record, c.kind);
    EXPECT_EQ(colours.text, c.text);
    EXPECT_EQ(colours.background, c.background);
}

// A lock held by this client, with the status text that the unsent state shows.
RowSetup LockedByMe()
{
    return [](CSharedFileRecord &r) {
        r.lockKey = QStringLiteral("this-pc");
        r.lockedByMe = true;
        r.statusText = QStringLiteral("未送信");
    };
}

// Another holder's lock, which also marks the record as read-only for this user.
RowSetup LockedByOther()
{
    return [](CSharedFileRecord &r) {
        r.lockKey = QStringLiteral("other-pc");
        r.readOnlyView = true;
        r.statusText = QStringLiteral("使用中（山田）");
    };
}

RowSetup ReadOnly()
{
    return [](CSharedFileRecord &r) { r.readOnlyView = true; };
}

// A subfolder row whose data-box and read-only flags come from the case, for the online
// folder-colour rules.
std::function<SRow()> FolderRow(bool dataBox, bool readOnly)
{
    return [dataBox, readOnly] {
        return Subfolder([dataBox, readOnly](CWorkspaceRecord &f) {
            f.isDataBox = dataBox;
            f.readOnly = readOnly;
        });
    };
}

// The setup is captured by value, so the factory stays valid after File returns and can run
// whenever gtest starts the case.
std::function<SRow()> File(RowSetup setup = {})
{
    return [setup] { return SharedFile(setup); };
}

// The cases below show how the three flags act. A read-only normal folder turns Default with the
// first flag, and the third alone does not do it. A writable data box turns Default with the
// second flag, not with the first and third. A read-only data box turns Default with the second
// and third together, but not with the first and second.
constexpr SAdditionRights kNoRights{};
constexpr SAdditionRights kReadonlyCreate{true, false, false};
constexpr SAdditionRights kDataBox{false, true, false};
constexpr SAdditionRights kDataBoxReadonly{false, true, true};
constexpr SAdditionRights kAllButDataBox{true, false, true};

// Rule precedence shown here: in either window a lock by this client beats read-only, keeping the
// name blue. Online, another user's lock turns the name and status red. An own lock's status is
// blue in the base rule but Default online. The star column sets only a background:
// FavoriteSelected when selected, otherwise the list background passed in.
INSTANTIATE_TEST_SUITE_P(
    FileListLogic, FileCellColourTest,
    ::testing::Values(
        // Both windows' rule.
        SColourCase{"BaseNameLockedByMeBlue", File(LockedByMe()), ColumnKind::FileName, false,
                    false, kNoRights, ListColour::Blue(), std::nullopt},
        SColourCase{"BaseNameLockedBeatsReadOnly", File([](CSharedFileRecord &r) {
                        LockedByMe()(r);
                        r.readOnlyView = true;
                    }),
                    ColumnKind::FileName, false, false, kNoRights, ListColour::Blue(),
                    std::nullopt},
        SColourCase{"BaseNameReadOnlyDarkGrey", File(ReadOnly()), ColumnKind::FileName, false,
                    false, kNoRights, ListColour::DarkGrey(), std::nullopt},
        SColourCase{"BaseNamePlainDefault", File(), ColumnKind::FileName, false, false, kNoRights,
                    ListColour::Default(), std::nullopt},
        SColourCase{"BaseAppReadOnlyGrey", File(ReadOnly()), ColumnKind::AppName, false, false,
                    kNoRights, ListColour::Grey(), std::nullopt},
        SColourCase{"BaseAppPlainDefault", File(), ColumnKind::AppName, false, false, kNoRights,
                    ListColour::Default(), std::nullopt},
        SColourCase{"BaseStatusLockedByMeBlue", File(LockedByMe()), ColumnKind::Status, false,
                    false, kNoRights, ListColour::Blue(), std::nullopt},
        SColourCase{"BaseStatusLockedByOtherDefault", File(LockedByOther()), ColumnKind::Status,
                    false, false, kNoRights, ListColour::Default(), std::nullopt},
        SColourCase{"BaseFolderNameReadOnlyDefault", File(ReadOnly()), ColumnKind::FolderName,
                    false, false, kNoRights, ListColour::Default(), std::nullopt},
        SColourCase{"BaseOtherKindGrey", File(LockedByMe()), ColumnKind::UpdateTime, false, false,
                    kNoRights, ListColour::Grey(), std::nullopt},
        SColourCase{"BaseSubfolderDefault", FolderRow(false, true), ColumnKind::UpdateTime, false,
                    false, kNoRights, ListColour::Default(), std::nullopt},
        // The online window's files.
        SColourCase{"OnlineNameLockedByOtherRed", File(LockedByOther()), ColumnKind::FileName, true,
                    false, kNoRights, ListColour::Red(), std::nullopt},
        SColourCase{"OnlineStatusLockedByOtherRed", File(LockedByOther()), ColumnKind::Status, true,
                    false, kNoRights, ListColour::Red(), std::nullopt},
        SColourCase{"OnlineNameLockedByMeBlue", File(LockedByMe()), ColumnKind::FileName, true,
                    false, kNoRights, ListColour::Blue(), std::nullopt},
        SColourCase{"OnlineStatusLockedByMeDefault", File(LockedByMe()), ColumnKind::Status, true,
                    false, kNoRights, ListColour::Default(), std::nullopt},
        SColourCase{"OnlineNameReadOnlyGrey", File(ReadOnly()), ColumnKind::FileName, true, false,
                    kNoRights, ListColour::Grey(), std::nullopt},
        SColourCase{"OnlineFolderNameReadOnlyDarkGrey", File(ReadOnly()), ColumnKind::FolderName,
                    true, false, kNoRights, ListColour::DarkGrey(), std::nullopt},
        SColourCase{"OnlineFolderNamePlainDefault", File(), ColumnKind::FolderName, true, false,
                    kNoRights, ListColour::Default(), std::nullopt},
        SColourCase{"OnlineCommentUnsentBlue",
                    [] { return WithPendingComment(SharedFile(), QStringLiteral("編集中")); },
                    ColumnKind::FileComment, true, false, kNoRights, ListColour::Blue(),
                    std::nullopt},
        SColourCase{"OnlineCommentSentGrey", File(Comment(QStringLiteral("送信済み"))),
                    ColumnKind::FileComment, true, false, kNoRights, ListColour::Grey(),
                    std::nullopt},
        SColourCase{"OnlineAppNameGrey", File(), ColumnKind::AppName, true, false, kNoRights,
                    ListColour::Grey(), std::nullopt},
        SColourCase{"OnlineStarSelected", File(), ColumnKind::Favorite, true, true, kNoRights,
                    std::nullopt, ListColour::FavoriteSelected()},
        SColourCase{"OnlineStarNotSelected", File(), ColumnKind::Favorite, true, false, kNoRights,
                    std::nullopt, kListBackground},
        // The online window's subfolders: grey where the user cannot add.
        SColourCase{"FolderWritable", FolderRow(false, false), ColumnKind::FileName, true, false,
                    kNoRights, ListColour::Default(), std::nullopt},
        SColourCase{"FolderReadOnlyGrey", FolderRow(false, true), ColumnKind::FileName, true, false,
                    kNoRights, ListColour::Grey(), std::nullopt},
        SColourCase{"FolderReadOnlyWithRight", FolderRow(false, true), ColumnKind::UpdateTime, true,
                    false, kReadonlyCreate, ListColour::Default(), std::nullopt},
        SColourCase{"FolderReadOnlyDataBoxRightNotEnough", FolderRow(false, true),
                    ColumnKind::FolderName, true, false, kDataBoxReadonly, ListColour::Grey(),
                    std::nullopt},
        SColourCase{"DataBoxWithoutRightGrey", FolderRow(true, false), ColumnKind::FileName, true,
                    false, kAllButDataBox, ListColour::Grey(), std::nullopt},
        SColourCase{"DataBoxWithRight", FolderRow(true, false), ColumnKind::FileName, true, false,
                    kDataBox, ListColour::Default(), std::nullopt},
        SColourCase{"DataBoxReadOnlyNormalRightNotEnough", FolderRow(true, true),
                    ColumnKind::FileName, true, false, SAdditionRights{true, true, false},
                    ListColour::Grey(), std::nullopt},
        SColourCase{"DataBoxReadOnlyWithRight", FolderRow(true, true), ColumnKind::FileName, true,
                    false, kDataBoxReadonly, ListColour::Default(), std::nullopt},
        SColourCase{"FolderStarSelected", FolderRow(false, true), ColumnKind::Favorite, true, true,
                    kNoRights, std::nullopt, ListColour::FavoriteSelected()}),
    [](const auto &info) { return std::string(info.param.name); });

// --- columns -------------------------------------------------------------------------------

SColumnContext Context(EListView view, const std::function<void(SColumnContext &)> &setup = {})
{
    // officeUser is true by default, so the UpdateName cases must turn it off to see the
    // other-user rule. Everything else keeps SColumnContext's defaults unless the setup changes
    // it.
    SColumnContext context;
    context.view = view;
    context.officeUser = true;
    if (setup)
        setup(context);
    return context;
}

struct SShownCase
{
    const char *name;
    SColumnContext context;
    int kind;
    bool shown;
};

class ColumnShownTest : public ::testing::TestWithParam<SShownCase>
{};

TEST_P(ColumnShownTest, Rule)
{
    // Each case checks whether one column kind is shown in the given context.
    EXPECT_EQ(IsColumnShown(GetParam().kind, GetParam().context), GetParam().shown);
}

// A data-box folder with the transaction option set as given, in the chosen view.
SColumnContext DataBox(EListView view, bool showTransacInfo)
{
    return Context(view, [showTransacInfo](SColumnContext &c) {
        c.dataBoxFolder = true;
        c.options.showTransacInfo = showTransacInfo;
    });
}

// All seven display options are off. Status and FileName must still be shown, while columns
// controlled by an option must not.
SColumnContext AllOptionsOff(EListView view)
{
    return Context(view, [](SColumnContext &c) {
        c.options = SDisplayOptions{false, false, false, false, false, false, false};
    });
}

// FolderName appears only in the search view. Transaction columns need a data-box folder, and in
// the search view they show even with the option off. UpdateName needs an office user as well as
// the option. PathLen needs both support mode and its option. The star is hidden in the favorites
// view and in send mode.
INSTANTIATE_TEST_SUITE_P(
    FileListLogic, ColumnShownTest,
    ::testing::Values(
        SShownCase{"FolderNameNotInFolderView", Context(EListView::Folder), ColumnKind::FolderName,
                   false},
        SShownCase{"FolderNameInSearchView", Context(EListView::Search), ColumnKind::FolderName,
                   true},
        SShownCase{
            "TransacNeverOutsideDataBox",
            Context(EListView::Search, [](SColumnContext &c) { c.options.showTransacInfo = true; }),
            ColumnKind::TransacDate, false},
        SShownCase{"TransacDataBoxOptionOn", DataBox(EListView::Folder, true),
                   ColumnKind::TransacClient, true},
        SShownCase{"TransacDataBoxOptionOffFolderView", DataBox(EListView::Folder, false),
                   ColumnKind::TransacAmount, false},
        SShownCase{"TransacDataBoxOptionOffSearchView", DataBox(EListView::Search, false),
                   ColumnKind::TransacAmount, true},
        SShownCase{
            "UpdateNameOfficeUser",
            Context(EListView::Folder, [](SColumnContext &c) { c.options.showUpdateName = true; }),
            ColumnKind::UpdateName, true},
        SShownCase{"UpdateNameNeverForOtherUser",
                   Context(EListView::Folder,
                           [](SColumnContext &c) {
                               c.options.showUpdateName = true;
                               c.officeUser = false;
                           }),
                   ColumnKind::UpdateName, false},
        SShownCase{"PathLenSupportMode",
                   Context(EListView::Folder,
                           [](SColumnContext &c) {
                               c.supportMode = true;
                               c.options.showPathLen = true;
                           }),
                   ColumnKind::PathLen, true},
        SShownCase{
            "PathLenNotOutsideSupportMode",
            Context(EListView::Folder, [](SColumnContext &c) { c.options.showPathLen = true; }),
            ColumnKind::PathLen, false},
        SShownCase{"PathLenSupportModeOptionOff",
                   Context(EListView::Folder, [](SColumnContext &c) { c.supportMode = true; }),
                   ColumnKind::PathLen, false},
        SShownCase{"FavoriteInFolderView", Context(EListView::Folder), ColumnKind::Favorite, true},
        SShownCase{"FavoriteNotInFavoritesView", Context(EListView::Favorites),
                   ColumnKind::Favorite, false},
        SShownCase{"FavoriteNotInSendMode",
                   Context(EListView::Search, [](SColumnContext &c) { c.sendMode = true; }),
                   ColumnKind::Favorite, false},
        SShownCase{"StatusAlways", AllOptionsOff(EListView::Favorites), ColumnKind::Status, true},
        SShownCase{"FileNameAlways", AllOptionsOff(EListView::Folder), ColumnKind::FileName, true},
        SShownCase{"AppNameByOption", AllOptionsOff(EListView::Search), ColumnKind::AppName, false},
        SShownCase{"UpdateTimeByOption", AllOptionsOff(EListView::Search), ColumnKind::UpdateTime,
                   false},
        SShownCase{"CommentByOption", AllOptionsOff(EListView::Search), ColumnKind::FileComment,
                   false},
        SShownCase{
            "SizeByOption",
            Context(EListView::Folder, [](SColumnContext &c) { c.options.showFileSize = true; }),
            ColumnKind::FileSize, true}),
    [](const auto &info) { return std::string(info.param.name); });

// Reduces column definitions to their kinds, so a whole visible list compares as one expected
// list.
QList<int> Kinds(const QList<SColumnDef> &columns)
{
    QList<int> kinds;
    for (const SColumnDef &c : columns)
        kinds.append(c.kind);
    return kinds;
}

struct SVisibleCase
{
    const char *name;
    bool offline;
    SColumnContext context;
    QList<int> kinds;
    QString fileNameTitle;
};

class VisibleColumnsTest : public ::testing::TestWithParam<SVisibleCase>
{};

// Only the FileName title changes with the view, to "ファイル名" in search and "名前" elsewhere. Every
// other visible definition must equal a table entry, which proves its title and flags came through
// unchanged.
TEST_P(VisibleColumnsTest, InTableOrderWithTitleByView)
{
    const SVisibleCase &c = GetParam();
    const QList<SColumnDef> &table = c.offline ? OfflineColumnTable() : OnlineColumnTable();
    const QList<SColumnDef> visible = VisibleColumns(table, c.context);
    EXPECT_EQ(Kinds(visible), c.kinds);
    for (const SColumnDef &column : visible) {
        if (column.kind == ColumnKind::FileName) {
            EXPECT_EQ(LoadString(column.titleId), c.fileNameTitle);
        } else { // the other titles stay those of the table
            EXPECT_TRUE(table.contains(column));
        }
    }
}

// The expected kinds follow table order, not numeric order. The offline table lists 3 before 2, so
// its search view yields {0, 1, 3, 2}. The favorites case with support mode and all options on
// still leaves out a table column.
INSTANTIATE_TEST_SUITE_P(
    FileListLogic, VisibleColumnsTest,
    ::testing::Values(SVisibleCase{"OnlineFolderDefaults",
                                   false,
                                   Context(EListView::Folder),
                                   {14, 1, 3, 7, 9},
                                   QStringLiteral("名前")},
                      SVisibleCase{"OnlineSearchDataBox",
                                   false,
                                   DataBox(EListView::Search, false),
                                   {14, 0, 1, 3, 4, 5, 6, 7, 9},
                                   QStringLiteral("ファイル名")},
                      SVisibleCase{"OnlineFavoritesEverything",
                                   false,
                                   Context(EListView::Favorites,
                                           [](SColumnContext &c) {
                                               c.supportMode = true;
                                               c.options = SDisplayOptions{true, true, true, true,
                                                                           true, true, true};
                                           }),
                                   {1, 3, 2, 7, 10, 8, 9, 11},
                                   QStringLiteral("名前")},
                      SVisibleCase{"OfflineSearch",
                                   true,
                                   Context(EListView::Search,
                                           [](SColumnContext &c) { c.options.showAppName = true; }),
                                   {0, 1, 3, 2},
                                   QStringLiteral("ファイル名")},
                      SVisibleCase{"OfflineFolderRenamesFileName",
                                   true,
                                   Context(EListView::Folder),
                                   {1, 3},
                                   QStringLiteral("名前")}),
    [](const auto &info) { return std::string(info.param.name); });

// Only the star keeps a fixed width. Amount, size, path length and the star are right-aligned.
// Every column but the star must have a non-empty title.
TEST(FileListLogic, ColumnTablesAsDesigned)
{
    EXPECT_EQ(OnlineColumnTable().size(), 13);
    EXPECT_EQ(Kinds(OfflineColumnTable()), (QList<int>{0, 1, 3, 2, 11}));
    // Only the star keeps its width in the fit; amounts, sizes and lengths are right-aligned.
    for (const SColumnDef &c : OnlineColumnTable()) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(c.fixedWidth, c.kind == ColumnKind::Favorite);
        EXPECT_EQ(c.rightAligned,
                  c.kind == ColumnKind::Favorite || c.kind == ColumnKind::TransacAmount
                      || c.kind == ColumnKind::FileSize || c.kind == ColumnKind::PathLen);
        if (c.kind != ColumnKind::Favorite) {
            EXPECT_FALSE(LoadString(c.titleId).isEmpty());
        }
    }
}

struct SFallbackCase
{
    const char *name;
    int sortKind;
    SColumnContext context;
    int expected;
};

class SortFallbackTest : public ::testing::TestWithParam<SFallbackCase>
{};

// A sort kind whose column is hidden falls back to FileName, or to FolderName in the search view.
// A visible kind, including the always-shown Status, is kept.
TEST_P(SortFallbackTest, HiddenKindFallsBack)
{
    const SFallbackCase &c = GetParam();
    const QList<SColumnDef> visible = VisibleColumns(OnlineColumnTable(), c.context);
    EXPECT_EQ(SortKindFallback(c.sortKind, visible, c.context.view), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    FileListLogic, SortFallbackTest,
    ::testing::Values(SFallbackCase{"HiddenInFolderView", ColumnKind::AppName,
                                    Context(EListView::Folder), ColumnKind::FileName},
                      SFallbackCase{"HiddenInSearchView", ColumnKind::AppName,
                                    Context(EListView::Search), ColumnKind::FolderName},
                      SFallbackCase{"HiddenInFavoritesView", ColumnKind::TransacDate,
                                    Context(EListView::Favorites), ColumnKind::FileName},
                      SFallbackCase{"FolderNameHiddenOutsideSearch", ColumnKind::FolderName,
                                    Context(EListView::Folder), ColumnKind::FileName},
                      SFallbackCase{"VisibleKept", ColumnKind::UpdateTime,
                                    Context(EListView::Search), ColumnKind::UpdateTime},
                      SFallbackCase{"StatusKept", ColumnKind::Status, Context(EListView::Folder),
                                    ColumnKind::Status}),
    [](const auto &info) { return std::string(info.param.name); });

struct SKindCase
{
    int kind;
    bool sortable;
    int serverKey;
    bool localComparison;
};

// A server key of -1 means the service cannot sort by that kind. PathLen is sortable yet has
// neither a server key nor a local comparison, and Unused and the star are not sortable at all.
TEST(FileListLogic, SortingByKind)
{
    const SKindCase cases[] = {
        {ColumnKind::FolderName, true, 3, true},      {ColumnKind::FileName, true, 0, true},
        {ColumnKind::Status, true, 5, true},          {ColumnKind::TransacDate, true, 8, false},
        {ColumnKind::TransacAmount, true, 10, false}, {ColumnKind::UpdateName, true, 1, true},
        {ColumnKind::FileSize, true, 7, true},        {ColumnKind::PathLen, true, -1, false},
        {ColumnKind::Unused, false, -1, false},       {ColumnKind::Favorite, false, -1, false},
    };
    for (const SKindCase &c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(IsSortableKind(c.kind), c.sortable);
        EXPECT_EQ(ServerSortKey(c.kind), c.serverKey);
        EXPECT_EQ(HasLocalComparison(c.kind), c.localComparison);
    }
}

// --- profile keys --------------------------------------------------------------------------

struct SWidthKeyCase
{
    const char *name;
    int kind;
    EListView view;
    bool offline;
    QString key;
};

class WidthKeyTest : public ::testing::TestWithParam<SWidthKeyCase>
{};

// Keys are "cx" plus the column name and a suffix: "Sm" for search, "Fav" for favorites, and "Off"
// before the view's suffix offline, as in "cxPathLenOffSm". An empty key means the width is not
// saved for that kind in that view.
TEST_P(WidthKeyTest, Key)
{
    EXPECT_EQ(WidthKey(GetParam().kind, GetParam().view, GetParam().offline), GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(
    FileListLogic, WidthKeyTest,
    ::testing::Values(
        SWidthKeyCase{"Folder", ColumnKind::FileName, EListView::Folder, false,
                      QStringLiteral("cxFileName")},
        SWidthKeyCase{"Search", ColumnKind::FileName, EListView::Search, false,
                      QStringLiteral("cxFileNameSm")},
        SWidthKeyCase{"Favorites", ColumnKind::UpdateTime, EListView::Favorites, false,
                      QStringLiteral("cxUpdateTimeFav")},
        SWidthKeyCase{"TransacInSearch", ColumnKind::TransacClient, EListView::Search, false,
                      QStringLiteral("cxTransacClientSm")},
        SWidthKeyCase{"NoTransacInFavorites", ColumnKind::TransacDate, EListView::Favorites, false,
                      QString()},
        SWidthKeyCase{"NoStarKey", ColumnKind::Favorite, EListView::Folder, false, QString()},
        SWidthKeyCase{"NoUnusedKey", ColumnKind::Unused, EListView::Folder, false, QString()},
        SWidthKeyCase{"OfflineFolder", ColumnKind::FolderName, EListView::Folder, true,
                      QStringLiteral("cxFolderNameOff")},
        SWidthKeyCase{"OfflineSearch", ColumnKind::PathLen, EListView::Search, true,
                      QStringLiteral("cxPathLenOffSm")},
        SWidthKeyCase{"OfflineSizeKept", ColumnKind::FileSize, EListView::Folder, true,
                      QStringLiteral("cxFileSizeOff")},
        SWidthKeyCase{"OfflineNoUpdateTime", ColumnKind::UpdateTime, EListView::Folder, true,
                      QString()},
        SWidthKeyCase{"OfflineNoComment", ColumnKind::FileComment, EListView::Search, true,
                      QString()},
        SWidthKeyCase{"OfflineNoTransac", ColumnKind::TransacAmount, EListView::Folder, true,
                      QString()}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FileListLogic, SortKeysByView)
{
    // The sort keys take the same view suffixes as the width keys: none for the folder view, "Sm"
    // for search and "Fav" for favorites.
    EXPECT_EQ(SortColumnKey(EListView::Folder), QStringLiteral("sortColumn"));
    EXPECT_EQ(SortColumnKey(EListView::Search), QStringLiteral("sortColumnSm"));
    EXPECT_EQ(SortDownsKey(EListView::Favorites), QStringLiteral("sortDownsFav"));
    EXPECT_EQ(SortDownsKey(EListView::Search), QStringLiteral("sortDownsSm"));
}

// The flags are indexed by kind. DirectionsText writes exactly the first eight as "1" or "0"
// joined by commas, so the three set kinds below eight appear at their positions.
TEST(FileListLogic, DirectionsRoundTrip)
{
    QList<bool> flags(ColumnKind::Count, false);
    flags[ColumnKind::FolderName] = true;
    flags[ColumnKind::Status] = true;
    flags[ColumnKind::UpdateTime] = true;
    // This flag sits past the eighth position, so it is dropped from the text and reads back as
    // false.
    flags[ColumnKind::FileComment] = true; // beyond the eight the profile keeps
    const QString text = DirectionsText(flags);
    EXPECT_EQ(text, QStringLiteral("1,0,0,1,0,0,0,1"));

    QList<bool> expected = flags;
    expected[ColumnKind::FileComment] = false;
    // Parsing the eight-field text restores every flag except the one that was dropped.
    EXPECT_EQ(ParseDirections(text), expected);
    // A short list is written as if the missing flags were off.
    EXPECT_EQ(DirectionsText({false, true}), QStringLiteral("0,1,0,0,0,0,0,0"));
}

// Any text that is not exactly eight comma-separated 0/1 fields falls back to all ascending. That
// covers empty, too few, a non-digit, nine fields, another separator and an empty field.
TEST(FileListLogic, MalformedDirectionsAllAscending)
{
    const QList<bool> allFalse(ColumnKind::Count, false);
    const QString texts[] = {QString(),
                             QStringLiteral("1,0,1"),
                             QStringLiteral("1,1,1,1,1,1,1,x"),
                             QStringLiteral("1,1,1,1,1,1,1,1,1"),
                             QStringLiteral("1;1;1;1;1;1;1;1"),
                             QStringLiteral("1,1,1,1,,1,1,1")};
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(ParseDirections(text), allFalse);
    }
}

// --- proportional layout ---------------------------------------------------------------------

const SColumnDef kStar{ColumnKind::Favorite, 18187, 27, true, true};

// A plain column with no title, not fixed and left-aligned; its third field serves as the weight.
SColumnDef Proportional(int kind, int weight)
{
    return SColumnDef{kind, 0, weight, false, false};
}

struct SLayoutCase
{
    const char *name;
    QList<SColumnDef> columns;
    QList<int> widths;
    int clientWidth;
    QList<int> expected;
};

class ProportionalWidthsTest : public ::testing::TestWithParam<SLayoutCase>
{};

// Whatever the case, the widths must add up to the client width exactly, pixel for pixel.
TEST_P(ProportionalWidthsTest, Widths)
{
    const SLayoutCase &c = GetParam();
    const QList<int> widths = ProportionalWidths(c.columns, c.widths, c.clientWidth);
    EXPECT_EQ(widths, c.expected);
    EXPECT_EQ(std::accumulate(widths.cbegin(), widths.cend(), 0), c.clientWidth);
}

// The star is fixed at its current 27. The three others weigh 1, 1 and 8, so for the layout only
// the width beyond 27 counts.
const QList<SColumnDef> kThree
    = {kStar, Proportional(1, 1), Proportional(3, 1), Proportional(9, 8)};

// With 96 pixels, 96 * 1/10 = 9.6 and 96 * 8/10 = 76.8 truncate to 9, 9 and 76. The 2 left over go
// to the first non-fixed column, giving 11, 9 and 76. At 97, more than 3 * 32, the light columns
// rise to 32 and the heavy one takes the other 33. The columns' current widths do not matter.
INSTANTIATE_TEST_SUITE_P(
    FileListLogic, ProportionalWidthsTest,
    ::testing::Values(
        // 96 pixels for three columns: no room for 32 each, the weights alone decide.
        SLayoutCase{"NoRoomAtTheLimit", kThree, {27, 0, 0, 0}, 27 + 96, {27, 11, 9, 76}},
        SLayoutCase{"NoRoomNarrow", kThree, {27, 50, 50, 50}, 27 + 60, {27, 6, 6, 48}},
        // One pixel more: the light columns are raised to 32 and the heavy one gives way.
        SLayoutCase{"RoomRaisesToMinimum", kThree, {27, 0, 0, 0}, 27 + 97, {27, 32, 32, 33}},
        SLayoutCase{"LeftoverToFirstNonFixed",
                    {kStar, Proportional(1, 3), Proportional(3, 3), Proportional(7, 3)},
                    {27, 10, 10, 10},
                    127,
                    {27, 34, 33, 33}},
        SLayoutCase{"FixedKeepsItsWidth",
                    {Proportional(1, 1), kStar, Proportional(7, 1)},
                    {5, 40, 5},
                    300,
                    {130, 40, 130}}),
    [](const auto &info) { return std::string(info.param.name); });

// A column of dates keeps its floor; the name column gives first, and only a list too
// narrow for every floor leaves one short.
TEST(FileListLogic, FloorsAreKeptAtTheNameColumnsCost)
{
    // The UpdateTime column has a floor of 110 and the name column weighs the most.
    const QList<SColumnDef> columns
        = {kStar, Proportional(ColumnKind::FileName, 30), Proportional(ColumnKind::Status, 8),
           Proportional(ColumnKind::UpdateTime, 10), Proportional(ColumnKind::FileComment, 8)};
    const QList<int> floors = {0, 0, 0, 110, 0};
    const QList<int> current = {27, 0, 0, 0, 0};
    // At 400, weights 30:8:10:8 give 214, 57, 71 and 57. The one pixel left goes to the name,
    // making 215, and the name then gives the 39 the date lacks: 176 and 110. At 1000 the date's
    // 178 is already above its floor. At 150, more than 4 * 32, the other three take 32 each and
    // the date keeps the 54 left, under its floor.
    const struct
    {
        int clientWidth;
        QList<int> expected;
    } cases[] = {
        {27 + 400, {27, 176, 57, 110, 57}},    // the name gives what the date lacks
        {27 + 1000, {27, 538, 142, 178, 142}}, // wide enough: the weights alone
        {27 + 150, {27, 32, 32, 54, 32}},      // too narrow: everything else at 32 first
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.clientWidth);
        const QList<int> widths = ProportionalWidths(columns, current, c.clientWidth, floors);
        EXPECT_EQ(widths, c.expected);
        EXPECT_EQ(std::accumulate(widths.cbegin(), widths.cend(), 0), c.clientWidth);
    }
}

// From the first width with room for every column's 32, which is 27 + 4 * 32 + 1, up to 1200 in
// steps of 7. The star stays at 27, no other column falls below 32, and the sum is exact. This
// holds even with a weight of 30 against weights of 1.
TEST(FileListLogic, WithRoomNoColumnBelowMinimum)
{
    const QList<SColumnDef> columns
        = {kStar, Proportional(1, 1), Proportional(3, 2), Proportional(9, 30), Proportional(10, 1)};
    const QList<int> current = {27, 0, 0, 0, 0};
    for (int width = 27 + 4 * 32 + 1; width < 1200; width += 7) {
        SCOPED_TRACE(width);
        const QList<int> widths = ProportionalWidths(columns, current, width);
        EXPECT_EQ(widths.at(0), 27);
        EXPECT_EQ(std::accumulate(widths.cbegin(), widths.cend(), 0), width);
        for (qsizetype i = 1; i < widths.size(); ++i)
            EXPECT_GE(widths.at(i), 32) << "column " << i;
    }
}

// --- sorting -------------------------------------------------------------------------------

struct SSortCase
{
    const char *name;
    int kind;
    bool descending;
    QStringList order;
};

// Both folders come from Subfolder and share the same names, so only their sortIndex can order
// them.
class SortFileRowsTest : public ::testing::TestWithParam<SSortCase>
{
protected:
    // Rows out of order: files and subfolders mixed, two files of the same name that only
    // a stable sort keeps in their order.
    SortFileRowsTest()
    {
        // Insertion order is b, F2, a1, F1, a2. The kUnsorted list below repeats it for the kinds
        // that must leave the rows alone.
        AddFile(QStringLiteral("b"), QStringLiteral("/b"), QString(), 5);
        AddFolder(QStringLiteral("F2"), 2);
        // 3000000000 is above 2^31. It sorts last ascending only if sizes are compared as
        // unsigned; read as signed 32-bit, it would come first.
        AddFile(QStringLiteral("a1"), QStringLiteral("/a"), QStringLiteral("未送信"), 3000000000u);
        AddFolder(QStringLiteral("F1"), 1);
        AddFile(QStringLiteral("a2"), QStringLiteral("/a"), QString(), 5);
    }

    // Each file gets its own workspace id, so records that share the path "/a" still differ in
    // something other than the fields under test.
    void AddFile(const QString &label, const QString &path, const QString &status, quint32 size)
    {
        auto record = std::make_unique<CSharedFileRecord>();
        record->workspaceId = int(m_rows.size()) + 1;
        record->path = path;
        record->statusText = status;
        record->size = size;
        // Labels are keyed by record address, which stays fixed because the record lives on the
        // heap and only the unique_ptr moves.
        m_labels.insert(record.get(), label);
        m_rows.push_back(SRow{nullptr, nullptr, std::move(record)});
    }

    // The folder's sortIndex is set before its record is labelled. Since both folders share their
    // names, it is what orders F1 before F2.
    void AddFolder(const QString &label, int sortIndex)
    {
        SRow row = Subfolder();
        row.folder->sortIndex = sortIndex;
        m_labels.insert(row.record.get(), label);
        m_rows.push_back(std::move(row));
    }

    QStringList Labels(const QList<CFileRecord *> &rows) const
    {
        QStringList labels;
        for (const CFileRecord *row : rows)
            labels.append(m_labels.value(row));
        return labels;
    }

    // Returns the records in insertion order, as the list the sort receives.
    QList<CFileRecord *> Rows() const
    {
        QList<CFileRecord *> rows;
        for (const SRow &row : m_rows)
            rows.append(row.record.get());
        return rows;
    }

    std::vector<SRow> m_rows;
    QHash<const CFileRecord *, QString> m_labels;
};

// SortFileRows works on the list in place, and the labels read back the order it produced.
TEST_P(SortFileRowsTest, Order)
{
    QList<CFileRecord *> rows = Rows();
    SortFileRows(rows, GetParam().kind, GetParam().descending);
    EXPECT_EQ(Labels(rows), GetParam().order);
}

const QStringList kUnsorted = {"b", "F2", "a1", "F1", "a2"};

// Subfolders always come first, in sortIndex order, which reverses when descending. Files with
// equal keys keep their insertion order in both directions: a1 before a2 by name, b before a2 by
// status and by size. Amount, path length, star and unused leave the list untouched, folders
// included.
INSTANTIATE_TEST_SUITE_P(
    FileListLogic, SortFileRowsTest,
    ::testing::Values(
        SSortCase{"NameAscending", ColumnKind::FileName, false, {"F1", "F2", "a1", "a2", "b"}},
        SSortCase{"NameDescendingFoldersStayFirst",
                  ColumnKind::FileName,
                  true,
                  {"F2", "F1", "b", "a1", "a2"}},
        SSortCase{"StatusDescending", ColumnKind::Status, true, {"F2", "F1", "a1", "b", "a2"}},
        SSortCase{"StatusAscending", ColumnKind::Status, false, {"F2", "F1", "b", "a2", "a1"}},
        SSortCase{
            "SizeAscendingUnsigned", ColumnKind::FileSize, false, {"F1", "F2", "b", "a2", "a1"}},
        SSortCase{"SizeDescending", ColumnKind::FileSize, true, {"F2", "F1", "a1", "b", "a2"}},
        SSortCase{"AmountUnchanged", ColumnKind::TransacAmount, true, kUnsorted},
        SSortCase{"PathLenUnchanged", ColumnKind::PathLen, false, kUnsorted},
        SSortCase{"StarUnchanged", ColumnKind::Favorite, false, kUnsorted},
        SSortCase{"UnusedUnchanged", ColumnKind::Unused, true, kUnsorted}),
    [](const auto &info) { return std::string(info.param.name); });

// --- pager ---------------------------------------------------------------------------------

const QChar kGap(0x3000);

// Each link's ID is its position in the window, counted from 1, while its text is the page number.
// Every link is preceded by an ideographic space.
QString PageLinks(int first, int count)
{
    QString links;
    for (int n = 1; n <= count; ++n)
        links += kGap + QStringLiteral("<A ID=\"%1\">%2</A>").arg(n).arg(first + n - 1);
    return links;
}

// The markup when all four arrows are present: first, previous, the page links, next and last,
// each separated by the same gap.
QString FullMarkup(int first, int count)
{
    return QStringLiteral("<A ID=\"first\">《</A>") + kGap + QStringLiteral("<A ID=\"prev\">〈</A>")
           + PageLinks(first, count) + kGap + QStringLiteral("<A ID=\"next\">〉</A>") + kGap
           + QStringLiteral("<A ID=\"last\">》</A>");
}

struct SPagerCase
{
    const char *name;
    int pageSize;
    int total;
    int page;
    int current;
    int firstShown;
    QString label;
    QString markup;
    QStringList disabled;
};

class PagerArithmeticTest : public ::testing::TestWithParam<SPagerCase>
{};

// Page size, then total, then page: GoToPage clamps against the page count, which needs both
// values set first.
TEST_P(PagerArithmeticTest, LabelAndLinks)
{
    const SPagerCase &c = GetParam();
    CPager pager;
    pager.SetPageSize(c.pageSize);
    pager.SetTotal(c.total);
    pager.GoToPage(c.page);
    EXPECT_EQ(pager.current(), c.current);
    EXPECT_EQ(pager.firstShown(), c.firstShown);
    EXPECT_EQ(pager.LabelText(), c.label);
    EXPECT_EQ(pager.LinkMarkup(), c.markup);
    EXPECT_EQ(pager.DisabledLinks(), c.disabled);
}

// 1234 items at 500 per page make three pages. Page 3 shows 1,001 to 1,234 and disables its own
// link plus next and last. With two pages there are no first or last arrows, so the markup opens
// with the gap before prev. With one page there is no markup at all. Page 9 is clamped to 3.
INSTANTIATE_TEST_SUITE_P(
    FileListLogic, PagerArithmeticTest,
    ::testing::Values(SPagerCase{"LastOfThreePages",
                                 500,
                                 1234,
                                 3,
                                 3,
                                 1,
                                 QStringLiteral("1,001－1,234 / 1,234 件（3 / 3 頁）"),
                                 FullMarkup(1, 3),
                                 {"3", "next", "last"}},
                      SPagerCase{"FirstOfThreePages",
                                 500,
                                 1234,
                                 1,
                                 1,
                                 1,
                                 QStringLiteral("1－500 / 1,234 件（1 / 3 頁）"),
                                 FullMarkup(1, 3),
                                 {"first", "prev", "1"}},
                      SPagerCase{"MiddlePageOnlyItsLink",
                                 500,
                                 1234,
                                 2,
                                 2,
                                 1,
                                 QStringLiteral("501－1,000 / 1,234 件（2 / 3 頁）"),
                                 FullMarkup(1, 3),
                                 {"2"}},
                      SPagerCase{"TwoPagesStartWithGap",
                                 500,
                                 600,
                                 2,
                                 2,
                                 1,
                                 QStringLiteral("501－600 / 600 件（2 / 2 頁）"),
                                 kGap + QStringLiteral("<A ID=\"prev\">〈</A>") + PageLinks(1, 2)
                                     + kGap + QStringLiteral("<A ID=\"next\">〉</A>"),
                                 {"2", "next"}},
                      SPagerCase{"OnePageNoLinks",
                                 500,
                                 10,
                                 1,
                                 1,
                                 1,
                                 QStringLiteral("1－10 / 10 件（1 / 1 頁）"),
                                 QString(),
                                 {}},
                      SPagerCase{"PastTheEndClamped",
                                 500,
                                 1234,
                                 9,
                                 3,
                                 1,
                                 QStringLiteral("1,001－1,234 / 1,234 件（3 / 3 頁）"),
                                 FullMarkup(1, 3),
                                 {"3", "next", "last"}},
                      SPagerCase{"WindowCentred",
                                 100,
                                 10000,
                                 50,
                                 50,
                                 48,
                                 QStringLiteral("4,901－5,000 / 10,000 件（50 / 100 頁）"),
                                 FullMarkup(48, 5),
                                 {"3"}},
                      SPagerCase{"WindowPulledBackAtEnd",
                                 100,
                                 10000,
                                 99,
                                 99,
                                 96,
                                 QStringLiteral("9,801－9,900 / 10,000 件（99 / 100 頁）"),
                                 FullMarkup(96, 5),
                                 {"4"}},
                      SPagerCase{"WindowAtStart",
                                 100,
                                 10000,
                                 2,
                                 2,
                                 1,
                                 QStringLiteral("101－200 / 10,000 件（2 / 100 頁）"),
                                 FullMarkup(1, 5),
                                 {"2"}},
                      SPagerCase{"WindowWhenPagesFitLinks",
                                 100,
                                 450,
                                 5,
                                 5,
                                 1,
                                 QStringLiteral("401－450 / 450 件（5 / 5 頁）"),
                                 FullMarkup(1, 5),
                                 {"5", "next", "last"}}),
    [](const auto &info) { return std::string(info.param.name); });

// The default page size is 500. The window holds five links.
TEST(FileListLogic, PagerMoves)
{
    CPager pager;
    EXPECT_EQ(pager.pageSize(), 500);
    pager.SetTotal(10000);
    pager.SetPageSize(100);
    pager.GoToPage(1);

    struct SStep
    {
        const char *move;
        bool changed;
        int current;
        int firstShown;
    };
    // A number is a position in the window, not a page. From window 3 to 7, "5" goes to page 7,
    // and the window recentres to 5 to 9. There "1" goes back to page 5. Moves that cannot go
    // further, "0" and "x" all return false and leave the page as it was. Near the end the window
    // stops at 96 to 100.
    const SStep steps[] = {
        {"prev", false, 1, 1},   {"first", false, 1, 1},   {"next", true, 2, 1},
        {"5", true, 5, 3},       {"5", true, 7, 5},        {"1", true, 5, 3},
        {"last", true, 100, 96}, {"next", false, 100, 96}, {"last", false, 100, 96},
        {"prev", true, 99, 96},  {"first", true, 1, 1},    {"0", false, 1, 1},
        {"x", false, 1, 1},      {"3", true, 3, 1},
    };
    for (const SStep &step : steps) {
        SCOPED_TRACE(step.move);
        EXPECT_EQ(pager.Follow(QString::fromLatin1(step.move)), step.changed);
        EXPECT_EQ(pager.current(), step.current);
        EXPECT_EQ(pager.firstShown(), step.firstShown);
    }

    // The named moves are the links' moves.
    EXPECT_TRUE(pager.Previous());
    // These named moves behave like the arrow links: Next is refused on the last page.
    EXPECT_TRUE(pager.Last());
    EXPECT_FALSE(pager.Next());
    EXPECT_TRUE(pager.First());
    EXPECT_EQ(pager.current(), 1);

    // Reset empties the pager: there are no pages and no links, and current goes back to 1.
    pager.Reset();
    EXPECT_EQ(pager.total(), 0);
    EXPECT_EQ(pager.current(), 1);
    EXPECT_EQ(pager.PageCount(), 0);
    EXPECT_EQ(pager.LinksShown(), 0);
    EXPECT_FALSE(pager.Next());
    // No items: no page, no links.
    pager.GoToPage(3);
    // With no items, asking for page 3 leaves current at 0, and no links or disabled ids are
    // produced.
    EXPECT_EQ(pager.current(), 0);
    EXPECT_TRUE(pager.LinkMarkup().isEmpty());
    EXPECT_TRUE(pager.DisabledLinks().isEmpty());

    // A page size of zero is clamped to one.
    pager.SetPageSize(0);
    EXPECT_EQ(pager.pageSize(), 1);
}

// The page count rounds up: 501 items at 500 per page make 2 pages. Zero or negative totals make 0
// pages.
TEST(FileListLogic, PageCountRoundsUp)
{
    const struct
    {
        int total, pageSize, pages;
    } cases[]
        = {{0, 500, 0}, {-3, 500, 0}, {1, 500, 1}, {500, 500, 1}, {501, 500, 2}, {1234, 500, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.total);
        CPager pager;
        pager.SetPageSize(c.pageSize);
        pager.SetTotal(c.total);
        EXPECT_EQ(pager.PageCount(), c.pages);
    }
}

} // namespace
