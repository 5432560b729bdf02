/*
 * Turns file-list rows into the texts and colours shown in each column, and sorts rows by a
 * column. CellText and the colour functions switch on the column kind. Folder rows (those with a
 * folderItem) take their values from the folder record; file rows take them from the shared file
 * record when a dynamic cast finds one. The number, size and date formatters are shared by the
 * cells, the width samples and the count label, so every place formats the same way. SortFileRows
 * sorts only the kinds HasLocalComparison lists and takes the order from CompareFileColumn.
 */
#include "FileListCells.h"

#include "FileListColumns.h"
#include "files/FileRecord.h"
#include "folders/WorkspaceRecord.h"
#include "store/DateTimeValue.h"

#include <algorithm>

namespace {

// Returns null when the row is not a shared file record; each shared-only value below checks for
// this first.
const CSharedFileRecord *AsShared(const CFileRecord &row)
{
    return dynamic_cast<const CSharedFileRecord *>(&row);
}

bool LockedByAnother(const CFileRecord &row)
{
    // A row counts as locked by another user when it is shared, carries a lock key, and is not
    // flagged as locked by this user.
    const CSharedFileRecord *shared = AsShared(row);
    return shared && !shared->lockKey.isEmpty() && !row.lockedByMe;
}

bool HasUnsentComment(const CFileRecord &row)
{
    const CSharedFileRecord *shared = AsShared(row);
    return shared && shared->pendingComment != nullptr;
}

// A value the calendar cannot split would print as "Invalid DateTime"; the list shows
// nothing instead.
bool Printable(const CDateTimeValue &value)
{
    CDateTimeValue::SFields fields;
    return value.Split(&fields);
}

// Inserts a comma every three digits from the right, but never before a leading minus. For
// "-1234567" (size 8), i starts at 5 and gives "-1234,567", then 2 gives "-1,234,567", then -1
// stops. For "-123", i starts at 1, which is not above 1, so nothing is inserted.
QString Grouped(const QString &digits)
{
    const bool negative = digits.startsWith(QLatin1Char('-'));
    QString out = digits;
    for (qsizetype i = out.size() - 3; i > (negative ? 1 : 0); i -= 3)
        out.insert(i, QLatin1Char(','));
    return out;
}

} // namespace

namespace ListColour {
QColor Default()
{
    return QColor(0, 0, 0);
}
QColor Blue()
{
    return QColor(0, 39, 180);
}
QColor DarkGrey()
{
    return QColor(48, 48, 48);
}
QColor Grey()
{
    return QColor(96, 96, 96);
}
QColor Red()
{
    return QColor(232, 17, 35);
}
QColor FavoriteSelected()
{
    return QColor(204, 232, 255);
}
} // namespace ListColour

// Values the calendar cannot split give an empty cell rather than a formatted error.
QString ListDateText(const CDateTimeValue &value)
{
    if (!Printable(value))
        return QString();
    return FormatDate(value, true);
}

QString ListDateTimeText(const CDateTimeValue &value)
{
    if (!Printable(value))
        return QString();
    return FormatDateTime(value, true, true);
}

// Amounts and plain numbers share the same grouping, and both accept negatives.
QString GroupedAmount(qint64 amount)
{
    return Grouped(QString::number(amount));
}

QString GroupedNumber(qint64 number)
{
    return Grouped(QString::number(number));
}

QString ShortByteSize(quint64 bytes)
{
    // Below 1024 the exact count is shown in bytes, e.g. "1023 bytes".
    if (bytes < 1024)
        return QStringLiteral("%1 bytes").arg(bytes);
    static const char *const units[] = {"KB", "MB", "GB"};
    // The largest unit before GB in which the number stays below 1000.
    int unit = 0;
    // 128-bit arithmetic keeps 1000 * divisor and bytes * 100 from overflowing for sizes near the
    // 64-bit limit.
    unsigned __int128 divisor = 1024;
    // The unit rises while the value would reach 1000 of the current unit, and stops at GB, so
    // very large sizes read as, e.g., "5000 GB".
    while (unit < 2 && bytes >= 1000 * divisor) {
        divisor *= 1024;
        ++unit;
    }
    // Truncated in whole numbers, as the platform's short form does: 1023.9 KB never reads
    // as "1024 KB" or "1.00 MB".
    const unsigned __int128 hundredths = (unsigned __int128)bytes * 100 / divisor;
    QString number;
    // Below 10 units the number gets two decimals, below 100 it gets one, and otherwise none. For
    // 1536 bytes, hundredths is 150, giving "1.50 KB". For 10240 bytes, hundredths is 1000, so
    // tenths is 100, giving "10.0 KB". For 1023999 bytes the unit stays KB and hundredths is
    // 99999, giving "999 KB".
    if (hundredths < 1000) {
        number = QStringLiteral("%1.%2")
                     .arg(quint64(hundredths / 100))
                     .arg(quint64(hundredths % 100), 2, 10, QLatin1Char('0'));
    } else if (hundredths < 10000) {
        const quint64 tenths = quint64((unsigned __int128)bytes * 10 / divisor);
        number = QStringLiteral("%1.%2").arg(tenths / 10).arg(tenths % 10);
    } else {
        number = QString::number(quint64(bytes / divisor));
    }
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString CommentColumnText(const QString &comment)
{
    // Keeps the last line that is not empty after a trailing CR is dropped. A comment made only of
    // blank lines gives an empty result.
    QStringList lines = comment.split(QLatin1Char('\n'));
    QString line;
    while (!lines.isEmpty()) {
        line = lines.takeLast();
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!line.isEmpty())
            break;
    }
    // Comments carry a "[date name]" header written by the editor; the list shows what
    // follows it.
    const qsizetype open = line.indexOf(QLatin1Char('['));
    if (open >= 0) {
        const qsizetype close = line.indexOf(QLatin1Char(']'), open + 1);
        if (close >= 0)
            line.remove(0, close + 1);
    }
    return line;
}

QString CellText(const CFileRecord &row, int kind)
{
    const CWorkspaceRecord *folder = row.folderItem;
    const CSharedFileRecord *shared = AsShared(row);
    switch (kind) {
    case ColumnKind::FolderName:
        return row.folderPath;
    case ColumnKind::FileName:
    case ColumnKind::Favorite:
        return folder ? folder->name : row.FileName();
    case ColumnKind::AppName:
        return row.productName;
    case ColumnKind::Status:
        return row.statusText;
    case ColumnKind::TransacDate:
        // Transaction columns are empty for folder rows and for rows that are not shared records.
        return !folder && shared ? ListDateText(shared->transactionDate) : QString();
    case ColumnKind::TransacClient:
        return !folder && shared ? shared->transactionName : QString();
    case ColumnKind::TransacAmount:
        // amountBlank empties the cell even when an amount is stored, so a zero amount and a
        // missing amount stay distinct.
        if (folder || !shared || shared->amountBlank)
            return QString();
        return GroupedAmount(shared->transactionAmount);
    case ColumnKind::UpdateTime:
        if (folder)
            return ListDateTimeText(folder->updateTime);
        return shared ? ListDateTimeText(shared->updateTime) : QString();
    case ColumnKind::UpdateName:
        if (folder)
            return folder->updateName;
        if (!shared)
            return QString();
        // The display name is what the service shows for a person; the account name only
        // when it sent none.
        return shared->updateDispName.isEmpty() ? shared->updateName : shared->updateDispName;
    case ColumnKind::FileComment:
        if (folder)
            return folder->comment;
        return shared ? CommentColumnText(shared->DisplayComment()) : QString();
    case ColumnKind::FileSize:
        // Size and path length apply only to file rows.
        return folder ? QString() : ShortByteSize(row.size);
    case ColumnKind::PathLen:
        return folder ? QString() : QString::number(row.pathLength);
    default:
        return QString();
    }
}

QStringList WidestCellSamples(int kind)
{
    // A fixed late date plus the widest amount and size forms give texts formatted exactly as real
    // cells are. The size samples come out as "1023 bytes", "999 KB" and "999 GB".
    const CDateTimeValue late = CDateTimeValue::FromFields(2088, 12, 28, 20, 58);
    switch (kind) {
    case ColumnKind::UpdateTime:
        return {ListDateTimeText(late)};
    case ColumnKind::TransacDate:
        return {ListDateText(late)};
    case ColumnKind::TransacAmount:
        return {GroupedAmount(-888888888)};
    case ColumnKind::FileSize:
        return {ShortByteSize(1023), ShortByteSize(1000 * 1024 - 1),
                ShortByteSize(quint64(999) * 1024 * 1024 * 1024)};
    case ColumnKind::PathLen:
        return {QStringLiteral("888")};
    default:
        return {};
    }
}

SCellColours BaseCellColours(const CFileRecord &row, int kind)
{
    SCellColours colours;
    // Rows that are folder entries keep the default text colour in every column.
    if (row.IsFolderEntry()) {
        colours.text = ListColour::Default();
        return colours;
    }
    switch (kind) {
    case ColumnKind::FileName:
        // The user's own lock wins over the read-only view. Columns not listed here fall to grey.
        colours.text = row.lockedByMe     ? ListColour::Blue()
                       : row.readOnlyView ? ListColour::DarkGrey()
                                          : ListColour::Default();
        break;
    case ColumnKind::AppName:
        colours.text = row.readOnlyView ? ListColour::Grey() : ListColour::Default();
        break;
    case ColumnKind::Status:
        colours.text = row.lockedByMe ? ListColour::Blue() : ListColour::Default();
        break;
    case ColumnKind::FolderName:
        colours.text = ListColour::Default();
        break;
    default:
        colours.text = ListColour::Grey();
        break;
    }
    return colours;
}

bool FolderAcceptsAdditions(bool isDataBox, bool readOnly, const SAdditionRights &rights)
{
    // A DataBox folder needs the DataBox right, and when it is read-only it also needs the right
    // to create in read-only DataBox folders. Any other folder needs the read-only create right
    // only when it is read-only. For example, a read-only DataBox folder with privDataBox but
    // without privReadonlyCreateDataBox refuses additions.
    if (isDataBox)
        return rights.privDataBox && (!readOnly || rights.privReadonlyCreateDataBox);
    return !readOnly || rights.privReadonlyCreate;
}

SCellColours OnlineCellColours(const CFileRecord &row, int kind, bool selected,
                               const SAdditionRights &rights, const QColor &listBackground)
{
    SCellColours colours;
    // The favourite column sets only the background; the text colour stays as SCellColours
    // initialises it.
    if (kind == ColumnKind::Favorite) {
        colours.background = selected ? ListColour::FavoriteSelected() : listBackground;
        return colours;
    }
    // Folder rows are greyed in every column except the favourite when the user could not add to
    // them.
    if (const CWorkspaceRecord *folder = row.folderItem) {
        colours.text = FolderAcceptsAdditions(folder->isDataBox != 0, folder->readOnly != 0, rights)
                           ? ListColour::Default()
                           : ListColour::Grey();
        return colours;
    }
    const bool lockedByAnother = LockedByAnother(row);
    switch (kind) {
    case ColumnKind::FolderName:
        colours.text = row.readOnlyView ? ListColour::DarkGrey() : ListColour::Default();
        break;
    case ColumnKind::FileName:
        // Another user's lock takes precedence over the user's own lock flag and over the
        // read-only view.
        colours.text = lockedByAnother    ? ListColour::Red()
                       : row.lockedByMe   ? ListColour::Blue()
                       : row.readOnlyView ? ListColour::Grey()
                                          : ListColour::Default();
        break;
    case ColumnKind::Status:
        colours.text = lockedByAnother ? ListColour::Red() : ListColour::Default();
        break;
    case ColumnKind::FileComment:
        // A comment not yet sent shows in blue; all other comments show in grey.
        colours.text = HasUnsentComment(row) ? ListColour::Blue() : ListColour::Grey();
        break;
    default:
        colours.text = ListColour::Grey();
        break;
    }
    return colours;
}

QString CountLabelText(const QList<CFileRecord *> &rows, bool supportMode)
{
    if (!supportMode)
        return QStringLiteral("%1件の項目").arg(rows.size());
    quint64 total = 0;
    for (const CFileRecord *row : rows) {
        if (row)
            total += row->size;
    }
    return QStringLiteral("%1件 (%2)").arg(rows.size()).arg(ShortByteSize(total));
}

// Only the kinds listed here have a local comparison; for every other kind SortFileRows leaves the
// order as it is.
bool HasLocalComparison(int kind)
{
    switch (kind) {
    case ColumnKind::FolderName:
    case ColumnKind::FileName:
    case ColumnKind::AppName:
    case ColumnKind::Status:
    case ColumnKind::UpdateTime:
    case ColumnKind::UpdateName:
    case ColumnKind::FileComment:
    case ColumnKind::FileSize:
        return true;
    default:
        return false;
    }
}

void SortFileRows(QList<CFileRecord *> &rows, int kind, bool descending)
{
    if (!HasLocalComparison(kind))
        return;
    // A stable sort keeps rows that compare equal in their previous order, so a sort by one column
    // after another keeps the earlier order as the tiebreaker.
    std::stable_sort(rows.begin(), rows.end(),
                     [kind, descending](const CFileRecord *a, const CFileRecord *b) {
                         // Subfolder entries lead in both directions; only the order within each
                         // group turns.
                         if (a->IsFolderEntry() != b->IsFolderEntry())
                             return a->IsFolderEntry();
                         const int order = CompareFileColumn(*a, *b, kind);
                         return descending ? order > 0 : order < 0;
                     });
}
