// Conversion of calendar days into lunar dates.
#include <gtest/gtest.h>

#include <QDate>
#include <stdexcept>

#include "utils/lunar_calendar.h"

namespace {

// Checks the conversion of calendar days into lunar dates against known pairs, then the table
// behind it. The date cases sit on month and year changes, where a wrong month length shows at
// once, and on both ends of the supported range. Further tests cover days outside that range, the
// time of day, the table's lengths and the Chinese names.
struct LunarCase {
    QDate date;
    int year, month, day;
    bool leap;
    const char* text;
};

TEST(LunarCalendar, KnownDates) {
    // A leap month repeats the number of the month before it, so only the flag tells them apart:
    // 21 March 2023 is 2/30 and the next day is 2/1 with leap set. That leap month runs 29 days,
    // so 20 April is 3/1.
    const LunarCase cases[] = {
        {QDate(1900, 1, 31), 1900, 1, 1, false, "1900年一月初一"},           // first day of the table
        {QDate(1900, 9, 24), 1900, 8, 1, true, "1900年闰八月初一"},          // 1900's leap 8th month (29 days)
        {QDate(1900, 10, 23), 1900, 9, 1, false, "1900年九月初一"},
        {QDate(1906, 5, 23), 1906, 4, 1, true, "1906年闰四月初一"},          // a 30-day leap month
        {QDate(1906, 6, 21), 1906, 4, 30, true, "1906年闰四月三十"},
        {QDate(2020, 5, 23), 2020, 4, 1, true, "2020年闰四月初一"},
        {QDate(2023, 3, 21), 2023, 2, 30, false, "2023年二月三十"},
        {QDate(2023, 3, 22), 2023, 2, 1, true, "2023年闰二月初一"},
        {QDate(2023, 4, 19), 2023, 2, 29, true, "2023年闰二月廿九"},         // leap 2nd month has 29 days
        {QDate(2023, 4, 20), 2023, 3, 1, false, "2023年三月初一"},
        {QDate(2024, 2, 9), 2023, 12, 30, false, "2023年十二月三十"},
        {QDate(2024, 2, 10), 2024, 1, 1, false, "2024年一月初一"},
        {QDate(2025, 7, 25), 2025, 6, 1, true, "2025年闰六月初一"},
        {QDate(2025, 8, 23), 2025, 7, 1, false, "2025年七月初一"},
        {QDate(2050, 1, 22), 2049, 12, 29, false, "2049年十二月廿九"},       // last day of the table
    };
    for (const auto& c : cases) {
        const LunarCalendar lunar(c.date);
        // Adds the date to each failure message below, which would otherwise show only the
        // differing numbers.
        SCOPED_TRACE(c.date.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(lunar.year, c.year);
        EXPECT_EQ(lunar.month, c.month);
        EXPECT_EQ(lunar.day, c.day);
        EXPECT_EQ(lunar.isLeap, c.leap);
        EXPECT_EQ(lunar.toString(), QString::fromUtf8(c.text));
    }
}

TEST(LunarCalendar, OutsideTheTableFails) {
    // The first two dates lie one day outside either end, next to the first and last rows of
    // KnownDates.
    EXPECT_THROW(LunarCalendar(QDate(1900, 1, 30)), std::out_of_range);
    EXPECT_THROW(LunarCalendar(QDate(2050, 1, 23)), std::out_of_range);
    EXPECT_THROW(LunarCalendar(QDate(1800, 1, 1)), std::out_of_range);
}

TEST(LunarCalendar, TimeOfDayDoesNotChangeTheDay) {
    // The two moments are two seconds apart but fall in different lunar months, so any rounding of
    // the time would show.
    const LunarCalendar late(QDateTime(QDate(2023, 3, 21), QTime(23, 59, 59)));
    EXPECT_EQ(late.toString(), QStringLiteral("2023年二月三十"));
    const LunarCalendar early(QDateTime(QDate(2023, 3, 22), QTime(0, 0, 1)));
    EXPECT_EQ(early.toString(), QStringLiteral("2023年闰二月初一"));
}

TEST(LunarCalendar, TableRowsAndLengths) {
    const auto& t = LunarCalendar::lunarInfo();
    // One row for each year from 1900 to 2049, the same span the loop below adds up.
    EXPECT_EQ(t.size(), 150u);
    EXPECT_EQ(t[0], 0x04BD8);
    EXPECT_EQ(t[1], 0x04AE0);
    EXPECT_EQ(t[6], 0x16554);
    EXPECT_EQ(t[120], 0x07954);
    EXPECT_EQ(t[123], 0x05B52);
    EXPECT_EQ(t[125], 0x0A6E6);
    EXPECT_EQ(t[149], 0x0ADA0);
    EXPECT_EQ(LunarCalendar::leapMonthM(1900), 8);
    EXPECT_EQ(LunarCalendar::leapDays(1900), 29);
    EXPECT_EQ(LunarCalendar::leapDays(1906), 30);
    // A year without a leap month gives 0 for both the month and its days.
    EXPECT_EQ(LunarCalendar::leapMonthM(2049), 0);
    EXPECT_EQ(LunarCalendar::leapDays(2049), 0);
    // The years of the table add up to the days from 31 January 1900 to 23 January 2050.
    int total = 0;
    for (int y = 1900; y <= 2049; ++y) {
        const int days = LunarCalendar::yearDays(y);
        // Twelve lunar months make 353 to 355 days; a leap month of 29 or 30 days brings that to
        // 383 to 385.
        EXPECT_TRUE(days == 353 || days == 354 || days == 355 || days == 383 || days == 384 || days == 385) << y;
        total += days;
    }
    // The end date is not counted by daysTo, so 23 January 2050 is the first day past the table,
    // the same day that must throw above.
    EXPECT_EQ(total, QDate(1900, 1, 31).daysTo(QDate(2050, 1, 23)));
}

struct DayCase {
    int day;
    const char* text;
};

TEST(LunarCalendar, DayAndMonthNames) {
    // The prefix changes at the tens: 10 still starts with 初, 20 is written 二十, and 21 to 29 start
    // with 廿. A lunar month has at most 30 days, so 31 gives an empty text.
    const DayCase cases[] = {{1, "初一"}, {9, "初九"}, {10, "初十"}, {11, "十一"}, {19, "十九"}, {20, "二十"},
                             {21, "廿一"}, {29, "廿九"}, {30, "三十"}, {31, ""}};
    for (const auto& c : cases) EXPECT_EQ(LunarCalendar::getChinaDayString(c.day), QString::fromUtf8(c.text)) << c.day;
    LunarCalendar leap(QDate(2023, 3, 22));
    // The leap second month gets the same name as the ordinary one, so a caller that needs the
    // difference must use isLeap or toString().
    EXPECT_EQ(leap.getChinaMonthString(), QStringLiteral("二"));  // no leap mark
    LunarCalendar eleventh(QDate(2023, 12, 13));
    EXPECT_EQ(eleventh.getChinaMonthString(), QStringLiteral("十一"));
}

}  // namespace
