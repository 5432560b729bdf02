/*
 * Defines the two windows' column tables and the rules over them: which kinds a context shows, the
 * profile keys for widths, sort column and sort directions, the service's sort index, and the fit
 * of column widths to the list's width. The tables are built once as function statics and answered
 * by reference. VisibleColumns filters a table through IsColumnShown and retitles FileName, and
 * SortKindFallback then checks a stored sort kind against that filtered list. ProportionalWidths
 * runs WeightedWidths first, then raises columns to their floors by taking pixels from the name
 * and comment columns, then from the others, and last from the floored columns themselves.
 */
#include "FileListColumns.h"

#include <algorithm>

namespace {

// Floor in pixels for a non-fixed column in the fit, applied only when every such column can get
// it at once; ProportionalWidths also never takes a giving column below it.
constexpr int kMinimumWidth = 32;

// The profile stems of the width keys, indexed by kind; empty where no key exists.
QString WidthStem(int kind)
{
    // Favorite and the unused kinds fall to the default and get no stem, which makes WidthKey
    // answer empty for them.
    switch (kind) {
    case ColumnKind::FolderName:
        return QStringLiteral("FolderName");
    case ColumnKind::FileName:
        return QStringLiteral("FileName");
    case ColumnKind::AppName:
        return QStringLiteral("AppName");
    case ColumnKind::Status:
        return QStringLiteral("Status");
    case ColumnKind::TransacDate:
        return QStringLiteral("TransacDate");
    case ColumnKind::TransacClient:
        return QStringLiteral("TransacClient");
    case ColumnKind::TransacAmount:
        return QStringLiteral("TransacAmount");
    case ColumnKind::UpdateTime:
        return QStringLiteral("UpdateTime");
    case ColumnKind::UpdateName:
        return QStringLiteral("UpdateName");
    case ColumnKind::FileComment:
        return QStringLiteral("FileComment");
    case ColumnKind::FileSize:
        return QStringLiteral("FileSize");
    case ColumnKind::PathLen:
        return QStringLiteral("PathLen");
    default:
        return QString();
    }
}

// The three DataBox transaction columns, the only kinds that lose their width key in the online
// favourites view.
bool IsTransactionKind(int kind)
{
    return kind == ColumnKind::TransacDate || kind == ColumnKind::TransacClient
           || kind == ColumnKind::TransacAmount;
}

// Shared by the online width keys and both sort keys; the folder view adds nothing, so its keys
// are the bare names such as "sortColumn".
QString ViewKeySuffix(EListView view)
{
    switch (view) {
    case EListView::Folder:
        return QString();
    case EListView::Search:
        return QStringLiteral("Sm");
    case EListView::Favorites:
        return QStringLiteral("Fav");
    }
    // Reached only for a value outside the three enumerators, which falls through the switch
    // without returning.
    return QString();
}

} // namespace

// Built on the first call and answered by reference, so callers may keep the reference; the fields
// are kind, title string id, weight, right-aligned and fixed width. Favorite is the only fixed
// column here, and the control takes its weight 27 as pixels, not characters.
const QList<SColumnDef> &OnlineColumnTable()
{
    static const QList<SColumnDef> table = {
        {ColumnKind::Favorite, 18187, 27, true, true},
        {ColumnKind::FolderName, 18176, 20, false, false},
        {ColumnKind::FileName, 18177, 30, false, false},
        {ColumnKind::Status, 18179, 8, false, false},
        {ColumnKind::TransacDate, 18306, 8, false, false},
        {ColumnKind::TransacClient, 18308, 10, false, false},
        {ColumnKind::TransacAmount, 18307, 10, true, false},
        {ColumnKind::AppName, 18178, 6, false, false},
        {ColumnKind::UpdateTime, 18180, 10, false, false},
        {ColumnKind::FileSize, 18184, 6, true, false},
        {ColumnKind::UpdateName, 18181, 8, false, false},
        {ColumnKind::FileComment, 18182, 8, false, false},
        {ColumnKind::PathLen, 18185, 4, true, false},
    };
    return table;
}

// No Favorite column, so nothing here is fixed and every column takes part in the weighted fit.
const QList<SColumnDef> &OfflineColumnTable()
{
    static const QList<SColumnDef> table = {
        {ColumnKind::FolderName, 18176, 22, false, false},
        {ColumnKind::FileName, 18177, 34, false, false},
        {ColumnKind::Status, 18179, 14, false, false},
        {ColumnKind::AppName, 18178, 14, false, false},
        {ColumnKind::PathLen, 18185, 4, true, false},
    };
    return table;
}

bool IsColumnShown(int kind, const SColumnContext &context)
{
    const SDisplayOptions &options = context.options;
    const bool search = context.view == EListView::Search;
    switch (kind) {
    case ColumnKind::FolderName:
        return search;
    case ColumnKind::AppName:
        return options.showAppName;
    case ColumnKind::Status:
        return true;
    case ColumnKind::TransacDate:
    case ColumnKind::TransacClient:
    case ColumnKind::TransacAmount:
        // In a DataBox folder the search view shows the transaction columns even with
        // showTransacInfo off; outside a DataBox folder they are never shown.
        return context.dataBoxFolder && (options.showTransacInfo || search);
    case ColumnKind::UpdateTime:
        return options.showUpdateTime;
    case ColumnKind::UpdateName:
        return options.showUpdateName && context.officeUser;
    case ColumnKind::FileComment:
        return options.showFileComment;
    case ColumnKind::FileSize:
        return options.showFileSize;
    case ColumnKind::PathLen:
        return context.supportMode && options.showPathLen;
    case ColumnKind::Favorite:
        return context.view != EListView::Favorites && !context.sendMode;
    default:
        return true;
    }
}

QList<SColumnDef> VisibleColumns(const QList<SColumnDef> &table, const SColumnContext &context)
{
    QList<SColumnDef> visible;
    // The loop variable is a copy, so the title can be changed without touching the static table.
    for (SColumnDef column : table) {
        if (!IsColumnShown(column.kind, context))
            continue;
        if (column.kind == ColumnKind::FileName)
            column.titleId = context.view == EListView::Search ? 18177 : 18186;
        visible.append(column);
    }
    return visible;
}

int SortKindFallback(int sortKind, const QList<SColumnDef> &visible, EListView view)
{
    // The search view falls back to FolderName and the others to FileName, columns that
    // IsColumnShown always shows in that view.
    const bool shown = std::any_of(visible.cbegin(), visible.cend(),
                                   [sortKind](const SColumnDef &c) { return c.kind == sortKind; });
    if (shown)
        return sortKind;
    return view == EListView::Search ? int(ColumnKind::FolderName) : int(ColumnKind::FileName);
}

bool IsSortableKind(int kind)
{
    // Rests on the fixed numbering: 0 to 11 covers every data kind and leaves out Unused (12) and
    // Favorite (14).
    return kind >= ColumnKind::FolderName && kind <= ColumnKind::PathLen;
}

int ServerSortKey(int kind)
{
    switch (kind) {
    case ColumnKind::FileName:
        return 0;
    case ColumnKind::UpdateName:
        return 1;
    case ColumnKind::UpdateTime:
        return 2;
    case ColumnKind::FolderName:
        return 3;
    case ColumnKind::AppName:
        return 4;
    case ColumnKind::Status:
        return 5;
    case ColumnKind::FileComment:
        return 6;
    case ColumnKind::FileSize:
        return 7;
    case ColumnKind::TransacDate:
        return 8;
    case ColumnKind::TransacClient:
        return 9;
    case ColumnKind::TransacAmount:
        return 10;
    default:
        return -1;
    }
}

QString ViewSuffix(EListView view, bool offline)
{
    // Online views reuse the sort keys' suffixes; offline views have their own, and the offline
    // favourites view gets the empty text.
    if (!offline)
        return ViewKeySuffix(view);
    switch (view) {
    case EListView::Folder:
        return QStringLiteral("Off");
    case EListView::Search:
        return QStringLiteral("OffSm");
    case EListView::Favorites:
        break; // the offline window has no favourites view
    }
    return QString();
}

QString WidthKey(int kind, EListView view, bool offline)
{
    const QString stem = WidthStem(kind);
    if (stem.isEmpty())
        return QString();
    // Offline, only six kinds keep widths and none in the favourites view; online, only the
    // transaction kinds lose their key, and only in the favourites view.
    if (offline) {
        static const int kept[]
            = {ColumnKind::FolderName, ColumnKind::FileName, ColumnKind::Status,
               ColumnKind::AppName,    ColumnKind::FileSize, ColumnKind::PathLen};
        if (view == EListView::Favorites
            || std::find(std::begin(kept), std::end(kept), kind) == std::end(kept))
            return QString();
    } else if (view == EListView::Favorites && IsTransactionKind(kind)) {
        return QString();
    }
    // For example FileSize in the offline search view gives "cxFileSizeOffSm".
    return QStringLiteral("cx") + stem + ViewSuffix(view, offline);
}

QString SortColumnKey(EListView view)
{
    return QStringLiteral("sortColumn") + ViewKeySuffix(view);
}

QString SortDownsKey(EListView view)
{
    return QStringLiteral("sortDowns") + ViewKeySuffix(view);
}

QString DirectionsText(const QList<bool> &flags)
{
    QStringList parts;
    // Writes exactly StoredDirections fields whatever the list's size, a missing flag as 0: flags
    // {true, false} give "1,0,0,0,0,0,0,0".
    for (int kind = 0; kind < ColumnKind::StoredDirections; ++kind)
        parts.append(kind < flags.size() && flags.at(kind) ? QStringLiteral("1")
                                                           : QStringLiteral("0"));
    return parts.join(QLatin1Char(','));
}

QList<bool> ParseDirections(const QString &text)
{
    // The result always has Count entries, so any kind can be indexed; only the first
    // StoredDirections are read from the text and the rest stay false.
    QList<bool> flags(ColumnKind::Count, false);
    const QStringList parts = text.split(QLatin1Char(','));
    // An empty text splits into one field, so it also gives all false.
    if (parts.size() != ColumnKind::StoredDirections)
        return flags;
    QList<bool> parsed = flags;
    for (int kind = 0; kind < ColumnKind::StoredDirections; ++kind) {
        bool ok = false;
        // Fields are trimmed, so " 1" parses, and any non-zero number counts as set.
        const int value = parts.at(kind).trimmed().toInt(&ok);
        if (!ok)
            return flags; // one bad field spoils the whole text
        parsed[kind] = value != 0;
    }
    return parsed;
}

namespace {

// The first pass gives the fixed columns their current widths, summed into F, and sums the others'
// weights.
QList<int> WeightedWidths(const QList<SColumnDef> &columns, const QList<int> &widths,
                          int clientWidth)
{
    QList<int> result(columns.size(), 0);
    qint64 fixedSum = 0;
    qint64 weightSum = 0;
    int others = 0;
    int firstOther = -1;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (columns.at(i).fixedWidth) {
            result[i] = i < widths.size() ? widths.at(i) : 0;
            fixedSum += result.at(i);
        } else {
            weightSum += std::max(0, columns.at(i).weight);
            ++others;
            if (firstOther < 0)
                firstOther = int(i);
        }
    }
    // With no weighted column there is nothing to share out; the fixed widths are answered as they
    // are, even when they do not fill the list.
    if (firstOther < 0)
        return result;

    // room is negative when the fixed columns are wider than the list; each share then comes out
    // negative and is clamped to 0 below, and roomForMinimum is false, so no minimum applies.
    const qint64 room = qint64(clientWidth) - fixedSum;
    const bool roomForMinimum = fixedSum + qint64(kMinimumWidth) * others < clientWidth;
    qint64 total = fixedSum;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (columns.at(i).fixedWidth)
            continue;
        // Worked: a fixed star of 27 px, FileName weight 300, Status 80, list 500: room 473,
        // FileName 300×473/380 = 373, Status 99, total 499, and the spare pixel makes FileName
        // 374.
        qint64 width = weightSum > 0 ? std::max(0, columns.at(i).weight) * room / weightSum : 0;
        if (roomForMinimum && width < kMinimumWidth)
            width = kMinimumWidth;
        width = std::max<qint64>(0, width);
        result[i] = int(width);
        total += width;
    }

    // Truncation leaves a small positive remainder, and all of it lands on the first weighted
    // column.
    qint64 leftover = qint64(clientWidth) - total;
    if (leftover >= 0) {
        result[firstOther] += int(leftover);
        return result;
    }
    // Raising narrow columns to the minimum can overshoot; the overshoot comes off the
    // first columns that can spare it, so no column drops below its floor.
    const int floor = roomForMinimum ? kMinimumWidth : 0;
    // For example list 100, weights 80, 10, 10: the shares 80, 10, 10 become 80, 32, 32, and the
    // overshoot of 44 comes off the first, giving 36, 32, 32.
    for (qsizetype i = firstOther; i < columns.size() && leftover < 0; ++i) {
        if (columns.at(i).fixedWidth)
            continue;
        const qint64 spare = result.at(i) - floor;
        if (spare <= 0)
            continue;
        const qint64 taken = std::min(spare, -leftover);
        result[i] -= int(taken);
        leftover += taken;
    }
    return result;
}

} // namespace

QList<int> ProportionalWidths(const QList<SColumnDef> &columns, const QList<int> &widths,
                              int clientWidth, const QList<int> &floors)
{
    QList<int> result = WeightedWidths(columns, widths, clientWidth);
    // A fixed column's floor counts as 0, so the floors never raise or trim a fixed column.
    const auto floorOf = [&](qsizetype i) {
        return i < floors.size() && !columns.at(i).fixedWidth ? std::max(0, floors.at(i)) : 0;
    };
    // missing totals the pixels the raised columns took, which must come off other columns so the
    // row still fits the list.
    qint64 missing = 0;
    for (qsizetype i = 0; i < result.size(); ++i) {
        if (result.at(i) < floorOf(i)) {
            missing += floorOf(i) - result.at(i);
            result[i] = floorOf(i);
        }
    }
    if (missing == 0)
        return result;
    // The name and the comment give first: they are the columns that read well cut.
    const auto give = [&](bool namesFirst) {
        for (qsizetype i = 0; i < result.size() && missing > 0; ++i) {
            const int kind = columns.at(i).kind;
            const bool name = kind == ColumnKind::FileName || kind == ColumnKind::FileComment
                              || kind == ColumnKind::FolderName;
            if (columns.at(i).fixedWidth || name != namesFirst)
                continue;
            // A giving column keeps at least the larger of 32 and its own floor; FileName at 200
            // with no floor can give up to 168.
            const qint64 spare = result.at(i) - std::max(kMinimumWidth, floorOf(i));
            if (spare <= 0)
                continue;
            const qint64 taken = std::min(spare, missing);
            result[i] -= int(taken);
            missing -= taken;
        }
    };
    // For example UpdateTime at 60 with a floor of 90 needs 30: FileName at 200 gives them and
    // ends at 170, and the non-name columns are not touched.
    give(true);
    give(false);
    // Too narrow a list for every floor: the floored columns give back the rest, from the
    // last one.
    for (qsizetype i = result.size() - 1; i >= 0 && missing > 0; --i) {
        // Here only floored columns give, and down to 32 rather than their floor; whatever is
        // still missing leaves the total wider than the list.
        if (floorOf(i) == 0)
            continue;
        const qint64 spare = result.at(i) - kMinimumWidth;
        if (spare <= 0)
            continue;
        const qint64 taken = std::min(spare, missing);
        result[i] -= int(taken);
        missing -= taken;
    }
    return result;
}
