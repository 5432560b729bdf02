/*
 * Tests the bulk-download settings record and the schedule functions built on it. The record's
 * defaults and Clear, its archive form (the destination text, then fifteen 32-bit integers), round
 * trips and cut-short reads are checked first. Then IsGarbled is checked on raw settings bytes,
 * BulkScheduleText on the text shown for a schedule, and IsScheduledBetween, which says whether a
 * start time falls between two timer ticks. The builders Timer, Monthly, Weekly and Off each start
 * from a default record or an earlier builder's result and change only the fields they name.
 */
#include "bulk/BulkDownloadConfig.h"

#include "core/BizException.h"
#include "store/Archive.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

using Config = CBulkDownloadConfigRecord;

// Every field a different value, so a swapped or skipped field shows.
Config DistinctConfig()
{
    // The values run 1 to 15 in the order the integers are archived, from datedFolders to the last
    // weekday, which the archive layout test relies on.
    Config config;
    config.destinationRoot = QStringLiteral("/home/yamada/一括");
    config.datedFolders = 1;
    config.timerEnabled = 2;
    config.hour = 3;
    config.minute = 4;
    config.second = 5;
    config.repeat = 6;
    config.repeatKind = 7;
    config.dayOfMonth = 8;
    // Seven weekday entries, indexed by Day, bring the integer count to fifteen.
    config.weekdays = {9, 10, 11, 12, 13, 14, 15};
    return config;
}

// The order Sun to Sat gives each day its index into weekdays: Weekly sets weekdays[size_t(day)],
// so Sun is entry 0 and Sat entry 6.
enum Day { Sun, Mon, Tue, Wed, Thu, Fri, Sat };

// Turns the timer on without any repeat; minute and second default to zero, so Timer(3) starts at
// 03:00:00.
Config Timer(int hour, int minute = 0, int second = 0)
{
    Config config;
    config.timerEnabled = 1;
    config.hour = hour;
    config.minute = minute;
    config.second = second;
    return config;
}

// day is a day number or Config::LastDayOfMonth; the start hour defaults to 3, so Monthly(15)
// starts at 03:00 on the 15th.
Config Monthly(int day, int hour = 3)
{
    Config config = Timer(hour);
    config.repeat = 1;
    config.repeatKind = Config::Monthly;
    config.dayOfMonth = day;
    return config;
}

// Only the listed days are set to 1. With an empty list no day is set, which the text tests show
// as a bare weekly repeat and the due tests as one that never fires.
Config Weekly(std::initializer_list<Day> days, int hour = 3, int minute = 0)
{
    Config config = Timer(hour, minute);
    config.repeat = 1;
    config.repeatKind = Config::Weekly;
    for (Day day : days)
        config.weekdays[size_t(day)] = 1;
    return config;
}

// Only the timer flag changes, so a test can show that the flag alone silences an otherwise
// complete schedule.
Config Off(Config config)
{
    config.timerEnabled = 0;
    return config;
}

// An unparsable text fails the test here instead of passing an invalid QDateTime on to the code
// under test.
QDateTime At(const char *text)
{
    const QDateTime value = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
    EXPECT_TRUE(value.isValid()) << text;
    return value;
}

} // namespace

// The default record counts as empty, repeats monthly on day 1 and has its timer off; Clear must
// bring a fully set record back to exactly that.
TEST(BulkDownloadConfig, DefaultsAndClear)
{
    const Config defaults;
    EXPECT_TRUE(defaults.IsEmpty());
    EXPECT_EQ(defaults.repeatKind, Config::Monthly);
    EXPECT_EQ(defaults.dayOfMonth, 1);
    EXPECT_EQ(defaults.timerEnabled, 0);

    Config config = DistinctConfig();
    EXPECT_FALSE(config.IsEmpty());
    config.Clear();
    EXPECT_EQ(config, defaults);
}

// The expected bytes are built by hand, so the test pins the layout itself and not just that
// writing and reading agree.
TEST(BulkDownloadConfig, ArchiveHoldsTheTextThenFifteenIntegers)
{
    const Config config = DistinctConfig();
    CBizArchiveWriter writer;
    config.Serialize(writer);

    CBizArchiveWriter expected;
    expected.WriteText(config.destinationRoot);
    for (qint32 value : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})
        expected.WriteInt32(value);
    // Comparing hex strings makes a failure show which bytes differ.
    EXPECT_EQ(writer.data().toHex(), expected.data().toHex());

    CBizArchiveWriter text;
    text.WriteText(config.destinationRoot);
    // Fifteen integers at four bytes each is 60 bytes, so nothing else, such as a count or a tag,
    // is written after the text.
    EXPECT_EQ(writer.size(), text.size() + 15 * 4);

    // Reading the hand-built bytes gives every field back in its place.
    CBizArchiveReader reader(expected.data());
    Config read;
    read.Deserialize(reader);
    // atEnd shows that Deserialize takes exactly the bytes Serialize writes, no more and no fewer.
    EXPECT_TRUE(reader.atEnd());
    EXPECT_EQ(read, config);
}

TEST(BulkDownloadConfig, RoundTripKeepsEveryField)
{
    // The records cover the all-default one, distinct values, weekdays at both ends of the array
    // with the latest time of day, and the last-day marker.
    for (const Config &config : {Config(), DistinctConfig(), Weekly({Sun, Sat}, 23, 59),
                                 Monthly(Config::LastDayOfMonth)}) {
        CBizArchiveWriter writer;
        config.Serialize(writer);
        CBizArchiveReader reader(writer.data());
        // The target starts with other values in every field, so a field that Deserialize skipped
        // would show in the comparison.
        Config read = DistinctConfig();
        read.destinationRoot = QStringLiteral("other");
        read.Deserialize(reader);
        EXPECT_TRUE(reader.atEnd());
        EXPECT_EQ(read, config);
    }
}

// Every length from empty to one byte short must throw EndOfFile. The target record must stay as
// it was, so a failed read never leaves a half-filled record.
TEST(BulkDownloadConfig, TruncatedArchiveEndsInEndOfFileAndKeepsTheRecord)
{
    CBizArchiveWriter writer;
    DistinctConfig().Serialize(writer);
    const QByteArray whole = writer.data();
    for (qsizetype length = 0; length < whole.size(); ++length) {
        CBizArchiveReader reader(whole.left(length));
        // The target holds a weekly schedule unlike the bytes being read, so a field assigned
        // before the throw would make it differ from before.
        Config config = Weekly({Tue});
        const Config before = config;
        try {
            config.Deserialize(reader);
            // Reached only when Deserialize returned normally on short input.
            ADD_FAILURE() << "no exception at length " << length;
        } catch (const CBizArchiveException &e) {
            EXPECT_EQ(e.cause(), CBizArchiveException::EndOfFile) << "length " << length;
        }
        EXPECT_EQ(config, before) << "length " << length;
    }
}

// Settings files as the settings window never writes them, each from a sound record.
struct SGarbledCase
{
    // Becomes the name of the test instance.
    const char *name;
    // Handed to IsGarbled unchanged; some cases are bytes that no record serializes to.
    QByteArray bytes;
};

// The bytes exactly as Serialize writes them for the record.
QByteArray Encoded(const Config &config)
{
    CBizArchiveWriter writer;
    config.Serialize(writer);
    return writer.data();
}

// A record that IsGarbled accepts, as the next test checks, with values away from the defaults: an
// absolute destination, Sunday and Saturday, 23:59:59.
Config Sound()
{
    Config config = Weekly({Sun, Sat}, 23, 59);
    config.destinationRoot = QStringLiteral("/home/yamada/一括");
    config.datedFolders = 1;
    config.second = 59;
    return config;
}

// Changes one field of Sound and encodes the result, so each garbled case differs from an accepted
// file in that field alone.
template<typename F>
QByteArray SoundWith(F &&change)
{
    Config config = Sound();
    change(config);
    return Encoded(config);
}

class BulkSettingsGarbled : public ::testing::TestWithParam<SGarbledCase>
{};

TEST_P(BulkSettingsGarbled, IsTold)
{
    // IsGarbled works on raw bytes, not on a record, so it can also judge bytes with noise or with
    // data after the record.
    EXPECT_TRUE(Config::IsGarbled(GetParam().bytes));
}

// Among the cases are a lone high surrogate (0xD800 without a following low one), a flag of 2
// where the window stores 0 or 1, values just past their range, and a single byte after a sound
// record.
INSTANTIATE_TEST_SUITE_P(
    Files, BulkSettingsGarbled,
    ::testing::Values(
        SGarbledCase{"RelativeDestination",
                     SoundWith([](Config &c) { c.destinationRoot = QStringLiteral("一括"); })},
        SGarbledCase{"ControlCharacter",
                     SoundWith([](Config &c) { c.destinationRoot += QChar(0x1b); })},
        SGarbledCase{"BrokenUtf16",
                     SoundWith([](Config &c) { c.destinationRoot += QChar(0xD800); })},
        SGarbledCase{"OldStyleTextOfNoise",
                     QByteArray("\x08\x8e\x01\x7fga\x9f\xfc\x81", 9) + QByteArray(60, '\0')},
        SGarbledCase{"FlagOfTwo", SoundWith([](Config &c) { c.timerEnabled = 2; })},
        SGarbledCase{"Hour24", SoundWith([](Config &c) { c.hour = 24; })},
        SGarbledCase{"Minute60", SoundWith([](Config &c) { c.minute = 60; })},
        SGarbledCase{"NegativeSecond", SoundWith([](Config &c) { c.second = -2; })},
        SGarbledCase{"RepeatKindZero", SoundWith([](Config &c) { c.repeatKind = 0; })},
        SGarbledCase{"DayOfMonth32", SoundWith([](Config &c) { c.dayOfMonth = 32; })},
        SGarbledCase{"WeekdayFlagNoise", SoundWith([](Config &c) { c.weekdays[6] = 0x5A5A5A5A; })},
        SGarbledCase{"BytesAfterTheRecord", Encoded(Sound()) + QByteArray(1, '\0')}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BulkDownloadConfig, SoundSettingsAndEveryCutOfThemAreNotGarbled)
{
    // -1 in the hour and day fields must pass, while the NegativeSecond case (-2) is refused.
    Config noChoice = Sound(); // drop-downs left without a choice, as the window stores them
    noChoice.hour = -1;
    noChoice.dayOfMonth = -1;
    for (const Config &config : {Config(), Sound(), Monthly(Config::LastDayOfMonth), Monthly(31, 0),
                                 Off(Weekly({Mon})), noChoice}) {
        // Each record must pass whole, and every shorter prefix must pass as well.
        const QByteArray whole = Encoded(config);
        EXPECT_FALSE(Config::IsGarbled(whole)) << qPrintable(config.destinationRoot);
        // A file cut short is no garbage as far as it goes: the defaults come without a word.
        for (qsizetype length = 0; length < whole.size(); ++length)
            EXPECT_FALSE(Config::IsGarbled(whole.left(length))) << "length " << length;
    }
}

// One schedule text case: supportMode selects the HH:MM:SS start form instead of the hour alone.
struct STextCase
{
    const char *name;
    Config config;
    bool supportMode;
    const char *expected; // UTF-8
};

class BulkScheduleTextTest : public ::testing::TestWithParam<STextCase>
{};

TEST_P(BulkScheduleTextTest, ComposesTheScheduleText)
{
    const STextCase &c = GetParam();
    // The cases show the rules: the hour is padded to two digits, weekdays are listed from Monday
    // with Sunday last in whatever order they were set, a one-digit day gets a leading space, and
    // the text is empty when the timer is off.
    EXPECT_EQ(BulkScheduleText(c.config, c.supportMode), QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BulkScheduleTextTest,
    ::testing::Values(
        STextCase{"WeeklyMondayThursday", Weekly({Thu, Mon}), false,
                  "【開始時刻：03時】　【繰り返し：毎週 月、木曜日】"},
        STextCase{"WeeklySundayComesLast", Weekly({Sun, Tue, Sat}, 22), false,
                  "【開始時刻：22時】　【繰り返し：毎週 火、土、日曜日】"},
        STextCase{"WeeklyWithoutDay", Weekly({}), false, "【開始時刻：03時】　【繰り返し：毎週】"},
        STextCase{"MonthlyLastDay", Monthly(Config::LastDayOfMonth, 1), false,
                  "【開始時刻：01時】　【繰り返し：毎月 末日】"},
        STextCase{"MonthlyPadsOneDigitDay", Monthly(5), false,
                  "【開始時刻：03時】　【繰り返し：毎月  5日】"},
        STextCase{"MonthlyTwoDigitDay", Monthly(25), false,
                  "【開始時刻：03時】　【繰り返し：毎月 25日】"},
        STextCase{"SupportModeShowsSeconds", Timer(3, 7, 9), true, "【開始時刻：03:07:09】"},
        STextCase{"SupportModeWithRepeat", Weekly({Fri}, 4, 30), true,
                  "【開始時刻：04:30:00】　【繰り返し：毎週 金曜日】"},
        STextCase{"HourOnlyOutsideSupportMode", Timer(3, 7, 9), false, "【開始時刻：03時】"},
        STextCase{"TimerOff", Off(Weekly({Mon})), true, ""}),
    [](const ::testing::TestParamInfo<STextCase> &info) { return info.param.name; });

// One due case: due says whether a start falls after previous and at or before now.
struct SDueCase
{
    const char *name;
    Config config;
    const char *previous; // local time
    const char *now;
    bool due;
};

class BulkScheduleDueTest : public ::testing::TestWithParam<SDueCase>
{};

TEST_P(BulkScheduleDueTest, AnswersWhetherAStartLiesInTheInterval)
{
    const SDueCase &c = GetParam();
    // The cases pin the interval as open at previous and closed at now. Empty and backward
    // intervals are never due, and a start on either side of midnight counts. A weekly start is
    // matched on its own date (Monday 23:30 falls before the Tuesday tick). Day 31 in April and
    // day 30 in February are never moved to another day.
    EXPECT_EQ(IsScheduledBetween(c.config, At(c.previous), At(c.now)), c.due);
}

// 2024-03-04 is a Monday; 2024 is a leap year.
INSTANTIATE_TEST_SUITE_P(
    Cases, BulkScheduleDueTest,
    ::testing::Values(SDueCase{"TickBeforeAndAfterTheSecond", Timer(3), "2024-03-05T02:59:59.900",
                               "2024-03-05T03:00:01.100", true},
                      SDueCase{"NextTickDoesNotFireAgain", Timer(3), "2024-03-05T03:00:01.100",
                               "2024-03-05T03:00:02.100", false},
                      SDueCase{"PreviousExactlyAtStart", Timer(3), "2024-03-05T03:00:00.000",
                               "2024-03-05T03:00:01.000", false},
                      SDueCase{"NowExactlyAtStart", Timer(3), "2024-03-05T02:59:59.000",
                               "2024-03-05T03:00:00.000", true},
                      SDueCase{"BeforeTheStart", Timer(3), "2024-03-05T02:59:58.000",
                               "2024-03-05T02:59:59.999", false},
                      SDueCase{"SecondsCount", Timer(3, 15, 30), "2024-03-05T03:15:29.500",
                               "2024-03-05T03:15:30.500", true},
                      SDueCase{"SecondsCountBefore", Timer(3, 15, 30), "2024-03-05T03:15:28.500",
                               "2024-03-05T03:15:29.500", false},
                      SDueCase{"EmptyInterval", Timer(3), "2024-03-05T03:00:00.000",
                               "2024-03-05T03:00:00.000", false},
                      SDueCase{"BackwardsInterval", Timer(3), "2024-03-05T03:00:01.000",
                               "2024-03-05T02:59:59.000", false},
                      SDueCase{"TimerOff", Off(Timer(3)), "2024-03-05T02:59:59.900",
                               "2024-03-05T03:00:01.100", false},
                      SDueCase{"AcrossMidnightStartOnLaterDay", Timer(0), "2024-03-04T23:59:59.500",
                               "2024-03-05T00:00:00.500", true},
                      SDueCase{"AcrossMidnightStartOnEarlierDay", Timer(23, 59, 59),
                               "2024-03-04T23:59:58.900", "2024-03-05T00:00:00.100", true},
                      SDueCase{"AcrossMidnightWeeklyDayBefore", Weekly({Mon}, 23, 30),
                               "2024-03-04T23:00:00", "2024-03-05T01:00:00", true},
                      SDueCase{"AcrossMidnightWeeklyOtherDay", Weekly({Tue}, 23, 30),
                               "2024-03-04T23:00:00", "2024-03-05T01:00:00", false},
                      SDueCase{"LongSleepStillSeesTheStart", Timer(3), "2024-02-01T04:00:00",
                               "2024-03-05T02:00:00", true},
                      SDueCase{"WeeklyMonday", Weekly({Mon, Thu}), "2024-03-04T02:59:59.900",
                               "2024-03-04T03:00:01.100", true},
                      SDueCase{"WeeklyThursday", Weekly({Mon, Thu}), "2024-03-07T02:59:59.900",
                               "2024-03-07T03:00:01.100", true},
                      SDueCase{"WeeklyTuesdayNot", Weekly({Mon, Thu}), "2024-03-05T02:59:59.900",
                               "2024-03-05T03:00:01.100", false},
                      SDueCase{"WeeklySundayNot", Weekly({Mon, Thu}), "2024-03-10T02:59:59.900",
                               "2024-03-10T03:00:01.100", false},
                      SDueCase{"WeeklySunday", Weekly({Sun}), "2024-03-10T02:59:59.900",
                               "2024-03-10T03:00:01.100", true},
                      SDueCase{"WeeklySaturday", Weekly({Sat}), "2024-03-09T02:59:59.900",
                               "2024-03-09T03:00:01.100", true},
                      SDueCase{"WeeklyWithoutDay", Weekly({}), "2024-03-04T00:00:00",
                               "2024-03-11T00:00:00", false},
                      SDueCase{"LastDayLeapYear", Monthly(Config::LastDayOfMonth),
                               "2024-02-29T02:59:59.900", "2024-02-29T03:00:01.100", true},
                      SDueCase{"LastDayCommonYear", Monthly(Config::LastDayOfMonth),
                               "2025-02-28T02:59:59.900", "2025-02-28T03:00:01.100", true},
                      SDueCase{"LastDayNotTheDayBeforeInLeapYear", Monthly(Config::LastDayOfMonth),
                               "2024-02-28T02:59:59.900", "2024-02-28T03:00:01.100", false},
                      SDueCase{"LastDayOfApril", Monthly(Config::LastDayOfMonth),
                               "2024-04-30T02:59:59.900", "2024-04-30T03:00:01.100", true},
                      SDueCase{"LastDayOfDecember", Monthly(Config::LastDayOfMonth),
                               "2024-12-31T02:59:59.900", "2024-12-31T03:00:01.100", true},
                      SDueCase{"DayOfMonth", Monthly(15), "2024-03-15T02:59:59.900",
                               "2024-03-15T03:00:01.100", true},
                      SDueCase{"OtherDayOfMonth", Monthly(15), "2024-03-14T02:59:59.900",
                               "2024-03-14T03:00:01.100", false},
                      SDueCase{"DayThirtyOneInMarch", Monthly(31), "2024-03-31T02:00:00",
                               "2024-04-01T04:00:00", true},
                      SDueCase{"DayThirtyOneMissingInApril", Monthly(31), "2024-04-30T02:00:00",
                               "2024-05-01T04:00:00", false},
                      SDueCase{"DayThirtyMissingInFebruary", Monthly(30), "2024-02-28T00:00:00",
                               "2024-03-01T23:00:00", false}),
    [](const ::testing::TestParamInfo<SDueCase> &info) { return info.param.name; });

// The parameter is the tick length in milliseconds.
class BulkScheduleTickTest : public ::testing::TestWithParam<int>
{};

// A timer that ticks about once a second, late or early, still starts the run exactly once.
TEST_P(BulkScheduleTickTest, FiresOncePerStartWhateverTheTickLength)
{
    const int stepMs = GetParam();
    const Config config = Timer(0, 0, 0);
    // Offsetting the first tick by a third of a step moves the ticks off whole seconds for most
    // lengths. With 1000 ms the ticks fall at .333, so only (23:59:59.333, 00:00:00.333] holds
    // midnight. With 3000 ms the offset is 1000, so a tick lands exactly on 00:00:00: that
    // interval is due, and the next one, which opens at midnight, is not.
    QDateTime previous = At("2024-03-04T23:59:50.000").addMSecs(stepMs / 3);
    // Twenty seconds around midnight hold exactly one start of Timer(0, 0, 0).
    const QDateTime end = At("2024-03-05T00:00:10.000");
    int fired = 0;
    // Each pass checks one tick's interval, and the next interval opens where this one closed, so
    // no instant is checked twice.
    while (previous < end) {
        const QDateTime now = previous.addMSecs(stepMs);
        if (IsScheduledBetween(config, previous, now))
            ++fired;
        previous = now;
    }
    EXPECT_EQ(fired, 1);
}

// Lengths just under, at and just over one second, along with much shorter and longer ones.
INSTANTIATE_TEST_SUITE_P(TickLengths, BulkScheduleTickTest,
                         ::testing::Values(250, 999, 1000, 1001, 1100, 1999, 3000));
