/*
 * Reads, writes, checks and interprets the bulk download settings record. Serialize, Deserialize
 * and IsGarbled all walk the same layout: one text, then fifteen int32 values in the order of
 * kFieldRanges, so a change to the record's fields must change all three and the table together.
 * BulkScheduleText turns the timer fields into the dialog's schedule text. IsScheduledBetween
 * walks the local days from the previous tick to now, at most 62 days back, and asks OccursOn
 * whether each day carries a start. IsScheduledStart adds the forbidden-hours check for the moment
 * now.
 */
#include "BulkDownloadConfig.h"

#include "account/UserRecord.h"
#include "core/BizException.h"
#include "core/OsUtils.h"
#include "store/Archive.h"

#include <QDate>
#include <QDir>
#include <QTime>

namespace {

// Weekday flags are stored Sunday first; the schedule text lists Monday first.
constexpr int kTextDayOrder[7] = {1, 2, 3, 4, 5, 6, 0};
// Indexed by the stored flag index (Sunday 0), so kTextDayOrder picks the names Monday first and
// Sunday last.
constexpr char16_t kDayNames[7] = {u'日', u'月', u'火', u'水', u'木', u'金', u'土'};

// A sleeping machine may wake after weeks: only the recent past can still start a run.
constexpr qint64 kMaxLookBackDays = 62;

// Without repeat every day counts, and a repeatKind other than Monthly or Weekly never occurs.
bool OccursOn(const CBulkDownloadConfigRecord &config, const QDate &date)
{
    if (!config.repeat)
        return true;
    switch (config.repeatKind) {
    // Sunday is 7 in Qt, and 7 % 7 gives flag 0; Monday 1 stays flag 1.
    case CBulkDownloadConfigRecord::Weekly:
        // Qt counts Monday 1 … Sunday 7; the flags count Sunday 0 … Saturday 6.
        return config.weekdays[size_t(date.dayOfWeek() % 7)] != 0;
    case CBulkDownloadConfigRecord::Monthly:
        if (config.dayOfMonth == CBulkDownloadConfigRecord::LastDayOfMonth)
            return date.day() == DaysInMonth(date.year(), date.month());
        // A plain day number is not clamped: 31 matches no day of a 30-day month, so only
        // LastDayOfMonth follows each month's length.
        return date.day() == config.dayOfMonth;
    default:
        return false;
    }
}

// An empty root is accepted because empty means "not set" (IsEmpty); any other root must be
// absolute, valid UTF-16, and free of control characters and U+FFFD, which appears where bytes
// failed to decode.
bool IsPlausibleRoot(const QString &root)
{
    if (root.isEmpty())
        return true;
    if (!root.isValidUtf16() || !QDir::isAbsolutePath(root))
        return false;
    for (const QChar c : root) {
        if (c.category() == QChar::Other_Control || c == QChar::ReplacementCharacter)
            return false;
    }
    return true;
}

// The ranges of the 15 integers in their stored order, as the settings dialog offers them.
struct SRange
{
    qint32 low;
    qint32 high;
};
constexpr SRange kFlag{0, 1};
// datedFolders, timerEnabled, hour, minute, second, repeat, repeatKind, dayOfMonth (or
// LastDayOfMonth), then the seven weekdays. The window stores -1 for a drop-down with no
// choice (an hour chosen in support mode that the list does not offer, for example).
constexpr SRange kFieldRanges[15] = {
    kFlag, kFlag, {-1, 23}, {-1, 59}, {-1, 59}, kFlag, {1, 2}, {-1, 31},
    kFlag, kFlag, kFlag,    kFlag,    kFlag,    kFlag, kFlag,
};
constexpr int kDayOfMonthField = 7;

bool IsPlausibleField(int index, qint32 value)
{
    // The stored 99 for LastDayOfMonth lies outside the field's {-1, 31} range and needs this
    // exception.
    if (index == kDayOfMonthField && value == CBulkDownloadConfigRecord::LastDayOfMonth)
        return true;
    return value >= kFieldRanges[index].low && value <= kFieldRanges[index].high;
}

} // namespace

// Reads the raw bytes in Serialize's order and checks each value against its range as soon as it
// is read.
bool CBulkDownloadConfigRecord::IsGarbled(const QByteArray &data)
{
    CBizArchiveReader reader(data);
    try {
        if (!IsPlausibleRoot(reader.ReadText()))
            return true;
        for (int i = 0; i < int(std::size(kFieldRanges)); ++i) {
            if (!IsPlausibleField(i, reader.ReadInt32()))
                return true;
        }
    } catch (const CBizArchiveException &e) {
        // Running out of bytes is not garbled, since the defaults cover the rest; any other
        // archive fault is.
        return e.cause() != CBizArchiveException::EndOfFile;
    }
    // Anything left after the last weekday flag counts as garbled.
    return !reader.atEnd();
}

void CBulkDownloadConfigRecord::Clear()
{
    *this = CBulkDownloadConfigRecord();
}

bool CBulkDownloadConfigRecord::operator==(const CBulkDownloadConfigRecord &other) const
{
    return destinationRoot == other.destinationRoot && datedFolders == other.datedFolders
           && timerEnabled == other.timerEnabled && hour == other.hour && minute == other.minute
           && second == other.second && repeat == other.repeat && repeatKind == other.repeatKind
           && dayOfMonth == other.dayOfMonth && weekdays == other.weekdays;
}

// The order here must match Deserialize and kFieldRanges, which IsGarbled relies on.
void CBulkDownloadConfigRecord::Serialize(CBizArchiveWriter &writer) const
{
    writer.WriteText(destinationRoot);
    for (qint32 value :
         {datedFolders, timerEnabled, hour, minute, second, repeat, repeatKind, dayOfMonth})
        writer.WriteInt32(value);
    for (qint32 flag : weekdays)
        writer.WriteInt32(flag);
}

void CBulkDownloadConfigRecord::Deserialize(CBizArchiveReader &reader)
{
    // Read into a copy so that a damaged file leaves the current settings untouched.
    CBulkDownloadConfigRecord read;
    read.destinationRoot = reader.ReadText();
    for (qint32 *field : {&read.datedFolders, &read.timerEnabled, &read.hour, &read.minute,
                          &read.second, &read.repeat, &read.repeatKind, &read.dayOfMonth})
        *field = reader.ReadInt32();
    for (qint32 &flag : read.weekdays)
        flag = reader.ReadInt32();
    *this = read;
}

QString BulkScheduleText(const CBulkDownloadConfigRecord &config, bool supportMode)
{
    if (!config.timerEnabled)
        return {};
    QString text = supportMode ? QString::asprintf("【開始時刻：%02d:%02d:%02d】", config.hour,
                                                   config.minute, config.second)
                               : QString::asprintf("【開始時刻：%02d時】", config.hour);
    if (!config.repeat)
        return text;
    text += u"　【繰り返し：";
    if (config.repeatKind == CBulkDownloadConfigRecord::Monthly) {
        if (config.dayOfMonth == CBulkDownloadConfigRecord::LastDayOfMonth)
            text += u"毎月 末日";
        else
            text += QString::asprintf("毎月 %2d日", config.dayOfMonth);
    } else if (config.repeatKind == CBulkDownloadConfigRecord::Weekly) {
        text += u"毎週";
        bool first = true;
        for (int day : kTextDayOrder) {
            if (!config.weekdays[size_t(day)])
                continue;
            text += first ? u' ' : u'、';
            text += QChar(kDayNames[day]);
            first = false;
        }
        if (!first)
            text += u"曜日";
    }
    text += u'】';
    return text;
}

bool IsScheduledBetween(const CBulkDownloadConfigRecord &config, const QDateTime &previous,
                        const QDateTime &now)
{
    if (!config.timerEnabled || !previous.isValid() || !now.isValid() || previous >= now)
        return false;
    const QTime startTime(config.hour, config.minute, config.second);
    // An hour, minute or second of -1 (a drop-down with no choice) makes the time invalid, so such
    // a schedule never fires.
    if (!startTime.isValid())
        return false;
    const QDateTime from = previous.toLocalTime();
    const QDateTime to = now.toLocalTime();
    const QDate last = to.date();
    // Example: previous on day 1 at 03:00:00, now on day 10 at 03:00:00, start 03:00:00: days 1 to
    // 10 are checked. Day 1's start equals from and is excluded, and day 10's start equals to and
    // is included, so each occurrence counts on one tick only.
    QDate date = std::max(from.date(), last.addDays(-kMaxLookBackDays));
    for (; date <= last; date = date.addDays(1)) {
        if (!OccursOn(config, date))
            continue;
        const QDateTime start(date, startTime, Qt::LocalTime);
        if (start.isValid() && start > from && start <= to)
            return true;
    }
    return false;
}

bool SBulkForbiddenHours::Forbids(const QDateTime &time) const
{
    const int hour = time.toLocalTime().time().hour();
    return IsHourInForbiddenPeriod(hour, from1, to1) || IsHourInForbiddenPeriod(hour, from2, to2);
}

bool IsScheduledStart(const CBulkDownloadConfigRecord &config, const SBulkForbiddenHours &forbidden,
                      const QDateTime &previous, const QDateTime &now)
{
    // Only the hour of now is checked, not the hour of the missed start, so a start made up late
    // can still fall in a forbidden hour and be refused.
    return IsScheduledBetween(config, previous, now) && !forbidden.Forbids(now);
}
