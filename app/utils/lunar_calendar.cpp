/*
 * Turns a calendar date into a lunar year, month and day by counting days. The constructors pass
 * the date to _compute, which measures its distance from a fixed base day and takes off whole
 * lunar years, then whole months, until the rest lies inside one month. The lengths come from a
 * table with one packed number per year, read through info, which also enforces the range of
 * years. The text methods only read the fields that _compute has set.
 */
#include "utils/lunar_calendar.h"

#include <stdexcept>

namespace {

// The one range check of the table: 1900 gives index 0, 2049 gives 149, and other years throw, so
// the length methods and _compute throw with it.
int info(int year) {
    const int index = year - 1900;
    if (index < 0 || index >= int(LunarCalendar::lunarInfo().size()))
        throw std::out_of_range("lunar year out of range: " + std::to_string(year));
    return LunarCalendar::lunarInfo()[size_t(index)];
}

}  // namespace

const std::array<int, 150>& LunarCalendar::lunarInfo() {
    static const std::array<int, 150> table = {
        0x04bd8, 0x04ae0, 0x0a570, 0x054d5, 0x0d260, 0x0d950, 0x16554, 0x056a0, 0x09ad0, 0x055d2,  // 1900
        0x04ae0, 0x0a5b6, 0x0a4d0, 0x0d250, 0x1d255, 0x0b540, 0x0d6a0, 0x0ada2, 0x095b0, 0x14977,  // 1910
        0x04970, 0x0a4b0, 0x0b4b5, 0x06a50, 0x06d40, 0x1ab54, 0x02b60, 0x09570, 0x052f2, 0x04970,  // 1920
        0x06566, 0x0d4a0, 0x0ea50, 0x16a95, 0x05ad0, 0x02b60, 0x186e3, 0x092e0, 0x1c8d7, 0x0c950,  // 1930
        0x0d4a0, 0x1d8a6, 0x0b550, 0x056a0, 0x1a5b4, 0x025d0, 0x092d0, 0x0d2b2, 0x0a950, 0x0b557,  // 1940
        0x06ca0, 0x0b550, 0x15355, 0x04da0, 0x0a5b0, 0x14573, 0x052b0, 0x0a9a8, 0x0e950, 0x06aa0,  // 1950
        0x0aea6, 0x0ab50, 0x04b60, 0x0aae4, 0x0a570, 0x05260, 0x0f263, 0x0d950, 0x05b57, 0x056a0,  // 1960
        0x096d0, 0x04dd5, 0x04ad0, 0x0a4d0, 0x0d4d4, 0x0d250, 0x0d558, 0x0b540, 0x0b6a0, 0x195a6,  // 1970
        0x095b0, 0x049b0, 0x0a974, 0x0a4b0, 0x0b27a, 0x06a50, 0x06d40, 0x0af46, 0x0ab60, 0x09570,  // 1980
        0x04af5, 0x04970, 0x064b0, 0x074a3, 0x0ea50, 0x06b58, 0x05ac0, 0x0ab60, 0x096d5, 0x092e0,  // 1990
        0x0c960, 0x0d954, 0x0d4a0, 0x0da50, 0x07552, 0x056a0, 0x0abb7, 0x025d0, 0x092d0, 0x0cab5,  // 2000
        0x0a950, 0x0b4a0, 0x0baa4, 0x0ad50, 0x055d9, 0x04ba0, 0x0a5b0, 0x15176, 0x052b0, 0x0a930,  // 2010
        0x07954, 0x06aa0, 0x0ad50, 0x05b52, 0x04b60, 0x0a6e6, 0x0a4e0, 0x0d260, 0x0ea65, 0x0d530,  // 2020
        0x05aa0, 0x076a3, 0x096d0, 0x04afb, 0x04ad0, 0x0a4d0, 0x1d0b6, 0x0d250, 0x0d520, 0x0dd45,  // 2030
        0x0b5a0, 0x056d0, 0x055b2, 0x049b0, 0x0a577, 0x0a4b0, 0x0aa50, 0x1b255, 0x06d20, 0x0ada0,  // 2040
    };
    return table;
}

const QStringList& LunarCalendar::chineseNumber() {
    static const QStringList numbers = {
        QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"), QStringLiteral("四"),
        QStringLiteral("五"), QStringLiteral("六"), QStringLiteral("七"), QStringLiteral("八"),
        QStringLiteral("九"), QStringLiteral("十"), QStringLiteral("十一"), QStringLiteral("十二")};
    return numbers;
}

int LunarCalendar::leapMonthM(int year) { return info(year) & 0xF; }

int LunarCalendar::leapDays(int year) {
    // Bit 16 has a meaning only in a year with a leap month, so years without one are answered
    // first.
    if (leapMonthM(year) == 0) return 0;
    return (info(year) & 0x10000) ? 30 : 29;
}

// Month 1 tests 0x8000 and month 12 tests 0x10. The month is not checked: 0 would read the leap
// month's bit instead.
int LunarCalendar::monthDays(int year, int month) { return (info(year) & (0x10000 >> month)) ? 30 : 29; }

int LunarCalendar::yearDays(int year) {
    // 348 is twelve months of 29 days, and each set month bit adds a thirtieth day. For 1900,
    // 0x04bd8 has seven month bits set and a leap month 8 of 29 days: 348 + 7 + 29 = 384.
    int sum = 348;
    for (int bit = 0x8000; bit > 0x8; bit >>= 1)
        if (info(year) & bit) ++sum;
    return sum + leapDays(year);
}

LunarCalendar::LunarCalendar(const QDateTime& dateTime) { _compute(dateTime.toLocalTime().date()); }

LunarCalendar::LunarCalendar(const QDate& date) { _compute(date); }

void LunarCalendar::_compute(const QDate& date) {
    // Whole calendar days from lunar 1900-01-01 (31 January 1900). Counting calendar days
    // rather than elapsed hours keeps a daylight-saving shift from losing a day.
    static const QDate base(1900, 1, 31);
    qint64 offset = base.daysTo(date);

    int y = 1900;
    int daysOfYear = 0;
    // Ends with 0 on the first day of year y, or below 0 when the last year taken off was too
    // much. 19 February 1901 has offset 384, which 1900 uses up exactly, so y is 1901 and the day
    // is 1.
    for (; y < 2050 && offset > 0; ++y) {
        daysOfYear = yearDays(y);
        offset -= daysOfYear;
    }
    if (offset < 0) {
        offset += daysOfYear;
        --y;
    }
    year = y;

    // A date before the base leaves y at 1899 and one past the table leaves it at 2050, so this
    // lookup throws for both.
    const int leap = leapMonthM(y);
    isLeap = false;
    int m = 1;
    int daysOfMonth = 0;
    for (; m < 13 && offset > 0; ++m) {
        // The leap month follows the ordinary month of the same number. Stepping m back here makes
        // the loop's ++m arrive at leap + 1 a second time, now with isLeap set, so that month is
        // then counted as an ordinary one.
        if (leap > 0 && m == leap + 1 && !isLeap) {
            --m;
            isLeap = true;
            daysOfMonth = leapDays(y);
        } else {
            daysOfMonth = monthDays(y, m);
        }
        offset -= daysOfMonth;
        if (isLeap && m == leap + 1) isLeap = false;
    }
    // The rest ran out exactly at a month's end, so the date is the first of the next month. 22
    // March 2023 is day 59 of its year: 29 and 30 days go off, m is 3 and leap is 2, so the answer
    // is leap month 2, day 1.
    if (offset == 0 && leap > 0 && m == leap + 1) {
        if (isLeap) {
            isLeap = false;
        } else {
            isLeap = true;
            --m;
        }
    }
    if (offset < 0) {
        offset += daysOfMonth;
        --m;
    }
    month = m;
    day = int(offset) + 1;
}

QString LunarCalendar::getChinaMonthString() const { return chineseNumber().at(month - 1); }

QString LunarCalendar::getChinaDayString(int day) {
    static const QString prefixes[] = {QStringLiteral("初"), QStringLiteral("十"), QStringLiteral("廿"),
                                       QStringLiteral("卅")};
    // Also keeps the indexes below in range. The round tens need their own texts because day % 10
    // - 1 would be -1 for them; 23 gives "廿" and "三".
    if (day > 30 || day < 1) return QString();
    if (day == 10) return QStringLiteral("初十");
    if (day == 20) return QStringLiteral("二十");
    if (day == 30) return QStringLiteral("三十");
    return prefixes[day / 10] + chineseNumber().at(day % 10 - 1);
}

QString LunarCalendar::toString() const {
    return QString::number(year) + QStringLiteral("年") + (isLeap ? QStringLiteral("闰") : QString()) +
           chineseNumber().at(month - 1) + QStringLiteral("月") + getChinaDayString(day);
}
